// The pattern file: exact bytes of the writer, read-back, the reading rules
// and the update of a file in place.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/gui_fixture.h"
#include "data/dump_lib.h"
#include "patterns/pattern.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/err_lib.h"

namespace {

// A stream over text, closed on scope exit.
struct PfStream {
    // Owned by this object, which closes it on destruction; a copied PfStream would close the same
    // stream twice, so keep it to a plain local.
    std::FILE* f;
    // std::tmpfile opens for binary update, so CR LF text reaches the reader unchanged. The rewind
    // is needed both to start at the first byte and because C requires a repositioning between
    // writing and reading one stream.
    explicit PfStream(const std::string& text) : f(std::tmpfile()) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::rewind(f);
    }
    ~PfStream() { std::fclose(f); }
};

// Builds a pattern through pattern_new and pattern_add_item; the caller owns the result. Each
// inner vector holds one item's bounds, w1 pair first for dim 2, and a names list shorter than
// items leaves the rest with "".
PatternPtr pf_pattern(const char* name, int dim, std::vector<std::vector<float>> items,
                      std::vector<const char*> names = {}) {
    Pattern t{};
    str_copy_n(t.name, name, sizeof t.name);
    t.dim = dim;
    PatternPtr p(pattern_new(&t));
    for (std::size_t i = 0; i < items.size(); ++i) {
        pattern_add_item(p.get(), items[i], i < names.size() ? names[i] : "");
        // Set here so that the value column of the written text doesn't depend on what
        // pattern_add_item stores.
        p->items[i].value = 0;
    }
    p->modified = 0;
    return p;
}

// The list must hold at least n patterns. A failed write is reported as a test failure but still
// returns whatever text was produced, so the caller's comparison runs as well.
std::string pf_written(Pattern* const* list, int n) {
    std::string text;
    EXPECT_EQ(pattern_write_all_text(list, n, &text), 1);
    return text;
}

// The patterns belong to the returned vector and outlive the stream, which closes on return. Pass
// complete only to learn whether pattern_read_every reported a full read.
std::vector<PatternPtr> pf_read(const std::string& text, bool* complete = nullptr) {
    PfStream s(text);
    std::vector<PatternPtr> out;
    bool done = false;
    pattern_read_every(&out, s.f, &done);
    if (complete) *complete = done;
    return out;
}

// Binary mode keeps the comparison byte for byte. A missing file gives "", the same as an empty
// one.
std::string pf_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces earlier contents. The temporary stream is destroyed at the end of the statement, so the
// text is flushed and the file closed before the next call opens it.
void pf_put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(PatternFile, WritesTheExactFormatWithThreeDigitExponents) {
    PatternPtr p = pf_pattern("A", 2, {{5, 3, 8, 2}}, {"x y"});
    str_copy_n(p->group, "g", sizeof p->group);
    str_copy_n(p->description, "d", sizeof p->description);
    str_copy_n(p->author, "u", sizeof p->author);
    // The expected text below has no COOR-FILE line: the writer leaves this field out, although
    // the reader accepts the key.
    str_copy_n(p->coor_file, "never.written", sizeof p->coor_file);
    p->origin = 1;
    p->items[0].value = 300;
    Pattern* list[] = {p.get()};
    // 300 with two significant digits needs exponent form, since its exponent 2 is not below the
    // precision. It becomes 3e+002 and is padded on the left to eight characters.
    EXPECT_EQ(pf_written(list, 1),
              "$##980301\n\nPATTERN       = A\nGROUP         = g\nDESCRIPTION   = d\nAUTHOR        = u\n"
              "DIM           = 2\nORIGIN        = 1\nITEMS         = 1\n"
              "  5.0000   3.0000   8.0000   2.0000   3e+002 x y\n\n\n");
    // The arguments are value, width and significant digits. 0.0012 stays in fixed form because
    // its exponent is -3, and %g changes over only below -4; width 0 means no padding; 1e+300
    // already has three exponent digits and gets no extra zero.
    EXPECT_EQ(pattern_number_text(300, 8, 2), "  3e+002");
    EXPECT_EQ(pattern_number_text(0.0012, 8, 2), "  0.0012");
    EXPECT_EQ(pattern_number_text(1.5e-7, 8, 2), "1.5e-007");
    EXPECT_EQ(pattern_number_text(2, 0, 6), "2");
    EXPECT_EQ(pattern_number_text(1e300, 8, 2), "  1e+300");
}

TEST(PatternFile, WrittenPatternsReadBackAndBothExponentFormsRead) {
    PatternPtr two = pf_pattern("two", 2, {{5.12345f, 3, 8, 2}, {1, 2, 3, 4}}, {"a b  c", ""});
    str_copy_n(two->author, "me", sizeof two->author);
    // Only two significant digits survive the file: 1234 is written as 1.2e+003 and reads back as
    // 1200.
    two->items[0].value = 1234;
    PatternPtr three = pf_pattern("three", 3, {{9, 8, 7, 6, 5, 4}}, {"H"});
    three->origin = 7;
    Pattern* list[] = {two.get(), three.get()};
    const std::vector<PatternPtr> back = pf_read(pf_written(list, 2));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_STREQ(back[0]->author, "me");
    ASSERT_EQ(back[0]->count, 2);
    EXPECT_FLOAT_EQ(back[0]->items[0].w1_high, 5.1234f);  // four decimals
    EXPECT_FLOAT_EQ(back[0]->items[0].value, 1200);        // "%8.2g"
    EXPECT_STREQ(back[0]->items[0].name, "a b  c");
    EXPECT_STREQ(back[0]->items[1].name, "");
    EXPECT_FLOAT_EQ(back[0]->items[1].w1_high, 2);  // normalised: larger bound first
    EXPECT_EQ(back[1]->dim, 3);
    EXPECT_EQ(back[1]->origin, 7);
    EXPECT_FLOAT_EQ(back[1]->items[0].w3_low, 4);

    // CR LF lines, COOR-FILE, both exponent forms.
    const std::vector<PatternPtr> crlf =
        pf_read("$##980301\r\n\r\nPATTERN = P\r\nCOOR-FILE = c.mol\r\nITEMS = 2\r\n"
                "1 0 2 1 3e+02 n1\r\n1 0 2 1 3e+002 n2\r\n");
    // Names are compared without a trailing CR, so the reader has to strip it from header values
    // and item names alike.
    ASSERT_EQ(crlf.size(), 1u);
    EXPECT_STREQ(crlf[0]->name, "P");
    EXPECT_STREQ(crlf[0]->coor_file, "c.mol");
    EXPECT_FLOAT_EQ(crlf[0]->items[0].value, 300);
    EXPECT_FLOAT_EQ(crlf[0]->items[1].value, 300);
    EXPECT_STREQ(crlf[0]->items[1].name, "n2");
}

// A dim 1 item line carries one pair, the value and the name. "4 5 0 peak" is stored as w2 5 to 4
// with w1 left at 0, and the writer puts out only that pair again.
TEST(PatternFile, OneDimensionalItemsKeepTheirPairInW2) {
    const std::vector<PatternPtr> back = pf_read("PATTERN = one\nDIM = 1\nITEMS = 1\n4 5 0 peak\n");
    ASSERT_EQ(back.size(), 1u);
    const PatternItem& it = back[0]->items[0];
    EXPECT_FLOAT_EQ(it.w2_high, 5);
    EXPECT_FLOAT_EQ(it.w2_low, 4);
    EXPECT_FLOAT_EQ(it.w1_high, 0);
    Pattern* list[] = {back[0].get()};
    EXPECT_NE(pf_written(list, 1).find("\n  5.0000   4.0000        0 peak\n"), std::string::npos);
    // The position sits in the second slot: 4.5 lies between 4 and 5, and the zero w1 pair must
    // not keep the item from being found.
    const float point[2] = {0, 4.5f};
    EXPECT_EQ(pattern_item_at(back[0].get(), point, 1), 0);
}

// Two kinds of failure differ. Bad items drop only their own pattern, with a message giving name
// and count, and reading resumes at the next PATTERN: after "ITEMS = 2" and an empty line, A is
// lost, the stray number line is skipped and B is read. A broken header, either PATTERN without
// "=" or text ending before ITEMS, stops the reading silently, so the well-formed C is not
// returned either.
TEST(PatternFile, ReadingRules) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> names;  // patterns read, in order
        std::string message;             // on standard output
    } cases[] = {
        {"version only", "$##980301", {}, ""},
        {"header keys in any order, unknown lines skipped",
         "junk\nPATTERN = A\nwhat = ever\nAUTHOR = z\nGROUP = g\nITEMS = 0\n", {"A"}, ""},
        {"negative count", "PATTERN = A\nITEMS = -1\nPATTERN = B\nITEMS = 0\n", {"B"},
         "Pattern read failed for A -1 \n"},
        {"empty line after ITEMS", "PATTERN = A\nITEMS = 2\n\n1 2 3 4 5\nPATTERN = B\nITEMS = 0\n", {"B"},
         "Pattern read failed for A 2 \n"},
        {"too few numbers", "PATTERN = A\nITEMS = 1\n1 2 3\nPATTERN = B\nITEMS = 0\n", {"B"},
         "Pattern read failed for A 1 \n"},
        {"PATTERN without =", "PATTERN = A\nITEMS = 0\nPATTERN A2\nITEMS = 0\nPATTERN = C\nITEMS = 0\n", {"A"},
         ""},
        {"end inside a header", "PATTERN = A\nITEMS = 0\nPATTERN = B\nDIM = 2\n", {"A"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // gtest allows one stdout capture at a time, so each pass must fetch the output before the
        // next one starts; don't put an early exit between the two calls.
        testing::internal::CaptureStdout();
        const std::vector<PatternPtr> got = pf_read(c.text);
        const std::string out = testing::internal::GetCapturedStdout();
        std::vector<std::string> names;
        for (const PatternPtr& p : got) names.emplace_back(p->name);
        EXPECT_EQ(names, c.names);
        // Without an expected message only the failure text is ruled out; other output may appear.
        if (c.message.empty()) EXPECT_EQ(out.find("Pattern read failed"), std::string::npos) << out;
        else EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

TEST(PatternFile, HeaderValuesAndItemNames) {
    // 60 characters are cut to 47, for pattern and item names alike. The text also shows DIMENSION
    // accepted for DIM, and fractions dropped from whole-number keys: 4.9 gives 4 and 2.9 gives 2.
    const std::string long_name(60, 'n');
    const std::vector<PatternPtr> got =
        pf_read("PATTERN   =   " + long_name + "\nDIMENSION = 3\nORIGIN = 4.9\nITEMS = 0\n"
                "PATTERN = B\nDIM = 2.9\nITEMS = 2\n1 2 3 4 5 " + long_name + "\n  3   4 1 2 0\n");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::string(got[0]->name), std::string(47, 'n'));
    EXPECT_EQ(got[0]->dim, 3);
    EXPECT_EQ(got[0]->origin, 4);
    EXPECT_EQ(got[0]->count, 0);
    EXPECT_EQ(got[1]->dim, 2);
    EXPECT_EQ(std::string(got[1]->items[0].name), std::string(47, 'n'));
    EXPECT_STREQ(got[1]->items[1].name, "");
    // Bounds given low first are exchanged.
    EXPECT_FLOAT_EQ(got[1]->items[0].w1_high, 2);
    EXPECT_FLOAT_EQ(got[1]->items[0].w2_high, 4);
    EXPECT_FLOAT_EQ(got[1]->items[1].w1_high, 4);

    // The limit of 2 stops the read before C. This form hands out raw pointers, so the caller
    // frees each one.
    PfStream s("PATTERN = A\nITEMS = 0\nPATTERN = B\nITEMS = 0\nPATTERN = C\nITEMS = 0\n");
    Pattern* out[3] = {};
    EXPECT_EQ(pattern_read_all(out, 2, s.f), 2);
    EXPECT_STREQ(out[1]->name, "B");
    pattern_free(out[0]);
    pattern_free(out[1]);
    Pattern h{};
    EXPECT_EQ(pattern_read_header(&h, nullptr), -2);
    EXPECT_EQ(pattern_write(nullptr, nullptr), -1);
}

TEST(PatternFile, AStreamErrorIsNoSavedFile) {
    PatternPtr p = pf_pattern("A", 2, {{1, 0, 1, 0}});
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    // Unbuffered, so the device's "no space" error arises during the write itself. With a buffer
    // this short text could wait until fclose, after the result was returned. setvbuf must precede
    // any other operation on the stream.
    std::setvbuf(full, nullptr, _IONBF, 0);
    Pattern* list[] = {p.get()};
    EXPECT_EQ(pattern_write_all(list, full, 1), -1);
    std::fclose(full);
}

// A private home (the file history) and messages on standard output.
class PatternFileUpdate : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        vexa_test::GuiTest::SetUp();
        // Set after the base set-up so that this value is the one in force during the test; the
        // tests below capture the messages from stdout.
        ui_mode = 8;
    }
    // dir_ comes from the base class, which is constructed first, so it is ready for this
    // initialiser.
    std::string path_ = dir_.file("p.pat");
};

TEST_F(PatternFileUpdate, ReplacesSameNamedPatternsAndAppendsNewOnes) {
    PatternPtr x = pf_pattern("x", 2, {{1, 0, 1, 0}});
    PatternPtr y_old = pf_pattern("y", 2, {{2, 0, 2, 0}});
    PatternPtr y_new = pf_pattern("y", 2, {{3, 0, 3, 0}, {4, 0, 4, 0}});
    PatternPtr z = pf_pattern("z", 2, {{5, 0, 5, 0}});
    Pattern* old_list[] = {x.get(), y_old.get()};
    pf_put(path_, pf_written(old_list, 2));
    Pattern* given[] = {y_new.get(), z.get()};
    EXPECT_EQ(pattern_file_update(given, 2, path_.c_str()), 1);
    // The new y takes the old one's place between x and z even though it has two items instead of
    // one; z, whose name is not in the file, goes to the end.
    Pattern* expected[] = {x.get(), y_new.get(), z.get()};
    EXPECT_EQ(pf_file(path_), pf_written(expected, 3));
    std::ifstream history(file_history_path());
    std::stringstream h;
    h << history.rdbuf();
    EXPECT_NE(h.str().find(path_ + "\t (Pattern file updated)"), std::string::npos) << h.str();

    // A missing file gets the whole list.
    const std::string fresh = dir_.path() + "/new.pat";
    EXPECT_EQ(pattern_file_update(given, 2, fresh.c_str()), 1);
    EXPECT_EQ(pf_file(fresh), pf_written(given, 2));
}

TEST_F(PatternFileUpdate, AFileReadOnlyInPartStaysAsItWas) {
    // Reading stops at "PATTERN y", so y and w would be lost if the file were rewritten from what
    // was read. In the second text x is dropped for its short item line while w still reads.
    // Either way the update must return 0, name the path and leave every byte alone.
    const std::string broken = "$##980301\n\nPATTERN = x\nITEMS = 0\n\n\nPATTERN y\nITEMS = 0\n"
                               "PATTERN = w\nITEMS = 0\n";
    const std::string dropped = "$##980301\n\nPATTERN = x\nITEMS = 1\n1 2\nPATTERN = w\nITEMS = 0\n";
    PatternPtr z = pf_pattern("z", 2, {{5, 0, 5, 0}});
    Pattern* given[] = {z.get()};
    for (const std::string& text : {broken, dropped}) {
        pf_put(path_, text);
        testing::internal::CaptureStdout();
        EXPECT_EQ(pattern_file_update(given, 1, path_.c_str()), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(path_), std::string::npos) << out;
        EXPECT_EQ(pf_file(path_), text);
    }
    // A file that cannot be written: 0, and nothing changes.
    const std::string under_a_file = dir_.write("plain", "x") + "/p.pat";
    testing::internal::CaptureStdout();
    EXPECT_EQ(pattern_file_update(given, 1, under_a_file.c_str()), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(pf_file(dir_.file("plain")), "x");
}

}  // namespace
