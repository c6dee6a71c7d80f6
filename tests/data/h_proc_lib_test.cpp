/*
 * Converts small foreign raw files with io_convert_raw_file and compares the resulting int32 files
 * word by word. Inputs are built in a chosen byte order, written to a temporary directory and
 * converted, and the output is decoded in the same order, since a conversion keeps the order of
 * its input. Message boxes and status texts are collected in static lists, so a test that counts
 * them clears them between steps. Questions for file names are answered from a scripted queue that
 * is installed for the life of one object.
 */
#include "data/h_proc_lib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/foreign_fixture.h"
#include "toolkit/prompts.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"

using vexa_test::Bytes;
using vexa_test::read_file;
using vexa_test::TempDir;
using vexa_test::UiCapture;
using vexa_test::words_of;

namespace {

// The converter takes writable name buffers with their sizes, because it asks for a name that is
// empty and stores the answer there. The copies keep the callers' strings out of its reach.
int convert(const std::string& in, const std::string& out, int kind, int header, int order) {
    char a[256], b[256];
    std::snprintf(a, sizeof a, "%s", in.c_str());
    std::snprintf(b, sizeof b, "%s", out.c_str());
    return io_convert_raw_file(a, sizeof a, b, sizeof b, kind, header, order);
}

// Byte orders are 0 for little and 1 for big, so 1 - kHost is the order that is foreign to this
// machine.
const int kHost = Bytes::host_order();

}  // namespace

TEST(ConvertRaw, FloatsScaledToOneMillionWithStatusTexts) {
    TempDir dir;
    UiCapture ui;
    for (int order : {0, 1}) {
        Bytes b(order);
        for (float v : {2.5f, -2.5f, 1.25f, 0.0f, -0.001f}) b.put(v);
        const std::string in = dir.write("f.raw", b.str()), out = dir.file("f.korv");
        UiCapture::infos().clear();
        ASSERT_EQ(convert(in, out, kRawFloat32, 0, order), 0);
        // The largest magnitude, 2.5, is mapped to 1,000,000, which makes the factor 400,000. So
        // 1.25 becomes 500,000 and -0.001 becomes -400; signs are kept.
        EXPECT_EQ(words_of(read_file(out), order), (std::vector<int32_t>{1000000, -1000000, 500000, 0, -400}));
        // Two passes are needed, one to find the largest value and one to write. Each sets its
        // status text and then an empty one, which shows up here as the doubled and the trailing
        // bar.
        EXPECT_EQ(UiCapture::joined(UiCapture::infos()), "Scanning file||Writing (new) file|");
    }
    const std::string zeros = dir.write("z.raw", std::string(16, '\0'));
    ASSERT_EQ(convert(zeros, dir.file("z.korv"), kRawFloat32, 0, kHost), 0);
    // With only zeros there is no largest value to scale by, and the output must still be plain
    // zeros.
    EXPECT_EQ(read_file(dir.file("z.korv")), std::string(16, '\0'));
    EXPECT_TRUE(UiCapture::boxes().empty());
}

TEST(ConvertRaw, DoublesOverSeveralBlocksAfterAHeader) {
    TempDir dir;
    for (int order : {0, 1}) {
        Bytes b(order);
        // A header of 100 bytes is not a multiple of 8, so reading from a wrong multiple of the
        // element size would garble every double.
        b.zeros(100);
        const int n = 65544 / 8;  // 8,193 doubles: one whole block and a partial one
        // Magnitudes grow to the end, so the maximum, 8192 / 4 = 2048, is the one element of the
        // second block. A scan that missed that block would scale by 8191 / 4 and turn w[8191]
        // into -1000000.
        for (int i = 0; i < n; ++i) b.put(static_cast<double>(i % 2 ? -i : i) / 4.0);
        const std::string in = dir.write("d.raw", b.str()), out = dir.file("d.korv");
        ASSERT_EQ(convert(in, out, kRawFloat64, 100, order), 0);
        const std::vector<int32_t> w = words_of(read_file(out), order);
        ASSERT_EQ(w.size(), 8193u);
        EXPECT_EQ(w[8192], 1000000);   // the largest, in the partial last block
        EXPECT_EQ(w[8191], -999877);   // -8191/8192 of a million, truncated
        EXPECT_EQ(w[0], 0);
    }
}

TEST(ConvertRaw, IntegersInEitherByteOrder) {
    TempDir dir;
    const std::vector<int16_t> shorts = {1, -1, 32767, -32768, 300};
    for (int order : {0, 1}) {
        Bytes b(order);
        for (int16_t v : shorts) b.put(v);
        b.raw("x");  // an incomplete last element is dropped
        const std::string in = dir.write("s.raw", b.str()), out = dir.file("s.korv");
        ASSERT_EQ(convert(in, out, kRawInt16, 0, order), 0);
        // Integers are widened with their sign and not scaled, unlike the floating-point kinds.
        EXPECT_EQ(words_of(read_file(out), order), (std::vector<int32_t>{1, -1, 32767, -32768, 300}));
    }
    // int32 data are copied and stay in the foreign file's byte order.
    Bytes w(1 - kHost);
    for (int32_t v : {7, -9, 123456789}) w.put(v);
    const std::string in = dir.write("i.raw", "HEAD" + w.str());
    ASSERT_EQ(convert(in, dir.file("i.korv"), kRawInt32, 4, 1 - kHost), 0);
    EXPECT_EQ(read_file(dir.file("i.korv")), w.str());
}

TEST(ConvertRaw, SameFileOtherKindsAndShortInputs) {
    TempDir dir;
    UiCapture ui;
    const std::string data = Bytes().put(1.5f).put(-3.0f).str();
    const std::string in = dir.write("a.raw", data);
    // Kind 1 without header into itself: untouched.
    EXPECT_EQ(convert(in, in, kRawInt32, 0, kHost), 0);
    EXPECT_EQ(read_file(in), data);
    EXPECT_TRUE(UiCapture::boxes().empty());
    // Any other conversion into the file being read is refused.
    EXPECT_EQ(convert(in, in, kRawFloat32, 0, kHost), -1);
    // The refusal has to come before the output is opened for writing, or the input would already
    // be cut.
    EXPECT_EQ(read_file(in), data);
    EXPECT_EQ(UiCapture::boxes().size(), 1u);
    // Unknown kinds convert nothing.
    EXPECT_EQ(convert(in, dir.file("k.korv"), 5, 0, kHost), 0);
    // An unknown kind also returns 0, so a 0 alone does not prove that data were written.
    EXPECT_EQ(read_file(dir.file("k.korv")), "");
    // A longer old output loses its tail.
    const std::string old = dir.write("old.korv", std::string(100, 'x'));
    EXPECT_EQ(convert(in, old, kRawFloat32, 0, kHost), 0);
    EXPECT_EQ(read_file(old).size(), 8u);
    // Shorter than its header: -1 without a message.
    UiCapture::boxes().clear();
    EXPECT_EQ(convert(in, dir.file("h.korv"), kRawInt32, 9, kHost), -1);
    EXPECT_TRUE(UiCapture::boxes().empty());
    // Unreadable input: I/O error code 2.
    EXPECT_EQ(convert(dir.file("missing"), dir.file("m.korv"), kRawInt32, 0, kHost), -1);
    ASSERT_EQ(UiCapture::boxes().size(), 1u);
    EXPECT_NE(UiCapture::boxes()[0].find("I/O ERROR 2:"), std::string::npos);
    EXPECT_NE(UiCapture::boxes()[0].find("could not be opened."), std::string::npos);
    // Output that cannot be opened.
    UiCapture::boxes().clear();
    EXPECT_EQ(convert(in, dir.file("no/dir/x"), kRawInt32, 0, kHost), -1);
    ASSERT_EQ(UiCapture::boxes().size(), 1u);
    EXPECT_NE(UiCapture::boxes()[0].find("access must be rw"), std::string::npos);
}

namespace {
struct AskedText {
    std::string prompt, title, proposal;
    int width;
};
// Stands in for the text prompt while it is alive and then puts the previous table back. The lists
// are static because ask is a static function with no object to reach; the constructor empties
// them for each test.
struct ScriptedText {
    static inline std::vector<AskedText> asked;
    static inline std::vector<std::string> answers;  // "" = Cancel
    // Gives 1 with the next answer copied out, or 0 for Cancel. An exhausted queue also cancels,
    // so an unexpected question ends instead of waiting.
    static int ask(const char* prompt, const char* title, const char* def, char* out, int width, std::size_t size) {
        asked.push_back({prompt, title, def, width});
        const std::string a = answers.empty() ? "" : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        if (a.empty()) return 0;
        std::snprintf(out, size, "%s", a.c_str());
        return 1;
    }
    ScriptedText() {
        PromptTable t{};
        t.ask_text = &ask;
        old = prompts_register(t);
        asked.clear();
        answers.clear();
    }
    ~ScriptedText() { prompts_register(old); }
    PromptTable old;
};
}  // namespace

TEST(ConvertRaw, EmptyNamesAreAskedFor) {
    TempDir dir;
    vexa_test::ScopedEnv home("ANALYSIS_HOME_D", dir.path().c_str());
    registry_reset_cache();
    ScriptedText forms;
    const std::string in = dir.write("2rr", Bytes().put(int16_t{5}).str());
    ScriptedText::answers = {in, dir.file("out")};
    char a[256] = "", b[256] = "";
    EXPECT_EQ(io_convert_raw_file(a, sizeof a, b, sizeof b, kRawInt16, 0, kHost), 0);
    ASSERT_EQ(ScriptedText::asked.size(), 2u);
    EXPECT_EQ(ScriptedText::asked[0].prompt, "Input file name : ");
    EXPECT_EQ(ScriptedText::asked[0].title, "Convert file into Korvel format");
    EXPECT_EQ(ScriptedText::asked[0].proposal, "???");
    EXPECT_EQ(ScriptedText::asked[0].width, 70);
    EXPECT_EQ(ScriptedText::asked[1].prompt, "Output file name : ");
    EXPECT_EQ(ScriptedText::asked[1].title, "Store file in Korvel format");
    EXPECT_EQ(ScriptedText::asked[1].proposal, dir.file("Arr.korv"));
    EXPECT_EQ(std::string(b), dir.file("out"));
    char stored[kSettingsTextSize] = {};
    ASSERT_EQ(settings_load("non_korvel_file", "%s", stored), 0);
    EXPECT_EQ(std::string(stored), in);

    // The remembered name is the next proposal; kind 1 without header
    // proposes the input itself; Cancel writes nothing.
    ScriptedText::asked.clear();
    ScriptedText::answers = {in, ""};
    // The first call left its answer in b, and only empty names are asked for.
    a[0] = b[0] = '\0';
    EXPECT_EQ(io_convert_raw_file(a, sizeof a, b, sizeof b, kRawInt32, 0, kHost), -1);
    ASSERT_EQ(ScriptedText::asked.size(), 2u);
    EXPECT_EQ(ScriptedText::asked[0].proposal, in);
    EXPECT_EQ(ScriptedText::asked[1].proposal, in);
    EXPECT_EQ(read_file(in), Bytes().put(int16_t{5}).str());
    // Later tests must not find settings cached from this temporary directory.
    registry_reset_cache();
}
