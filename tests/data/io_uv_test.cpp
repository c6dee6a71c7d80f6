/*
 * Builds chromatogram and diode-array files byte by byte, imports them and compares the written
 * data words, the stored headers and the printed text with values worked out by hand. unt,
 * u2_header and ctx make the three kinds of input, with parameters that also allow malformed ones.
 * Binary imports run through run_stdout, and stored_fb then reads back the header saved beside the
 * data. The text importer instead returns its points directly, and its tests hold a Registered
 * object while they call it.
 */
#include "data/io_uv.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/foreign_fixture.h"
#include "data/services.h"
#include "display/display_register.h"
#include "toolkit/l_proc_lib.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using vexa_test::Bytes;
using vexa_test::read_file;
using vexa_test::TempDir;
using vexa_test::UiCapture;
using vexa_test::words_of;

namespace {

// The importers write their words in this machine's byte order, so the expected values are decoded
// with it.
const int kHost = Bytes::host_order();

// Reads record 0 of the .fb file that belongs to a data file. EXPECT is used because ASSERT cannot
// appear in a function that returns a value; after a failed open the caller gets a zeroed header.
SpectrumHeader stored_fb(const std::string& data_file) {
    SpectrumHeader h{};
    const int fd = ::open((data_file + ".fb").c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << data_file;
    if (fd >= 0) {
        EXPECT_EQ(fb_read_record(fd, &h, 0), 0);
        ::close(fd);
    }
    return h;
}

// One trace to be written by unt. The trailer stores first and first plus the number of values as
// the point range. In these tests types 16 and 32 carry axis times, 1 and 4 carry data, and 8 is
// skipped.
struct UntTrace {
    int16_t type;
    std::vector<float> values;
    int32_t first = 0;
};

// A trace file: data header, action records, then each trace's floats and
// its 40-byte trailer.
std::string unt(const std::vector<UntTrace>& traces, int actions = 1, int16_t count = -1) {
    // A count of -1 stands for the real number of traces; another value lets the header disagree
    // with the contents. One action record and one trace of three floats give 400 + 360 + 12 + 40
    // = 812 bytes.
    Bytes b(0);
    b.zeros(400);
    b.at(356, count >= 0 ? count : static_cast<int16_t>(traces.size()));
    b.at(364, static_cast<int32_t>(actions));
    b.zeros(360 * static_cast<std::size_t>(actions));
    for (const UntTrace& t : traces) {
        for (float v : t.values) b.put(v);
        Bytes h(0);
        h.zeros(40);
        h.at(0, t.type).at(16, t.first).at(20, static_cast<int32_t>(t.first + t.values.size()));
        b.raw(h.str());
    }
    return b.str();
}

std::string run_stdout(int* result, const std::function<int()>& f) {
    CaptureStdout();
    *result = f();
    return GetCapturedStdout();
}

}  // namespace

TEST(UvTraces, DataTracesBecomeChromatograms) {
    TempDir dir;
    // Axis times map to the indexes 2 3 5 6 ... 12 (mean step 1.001).
    std::vector<float> times = {2.5f, 3.5f, 5.5f, 6.5f, 7.5f, 8.5f, 9.5f, 10.5f, 11.5f, 12.5f};
    // The two data traces are treated differently: type 4 is placed on the axis indexes, while
    // type 1 keeps its own point positions.
    std::vector<float> four, one;
    for (int i = 0; i < 10; ++i) {
        four.push_back(100.0f * (i + 1));
        one.push_back(11.0f + i);
    }
    const std::string path = dir.write("run.unt", unt({{16, times}, {4, four}, {1, one}}));
    SpectrumHeader h{};
    int r = -2;
    const std::string out = run_stdout(&r, [&] { return uv_import_traces(&h, path.c_str()); });
    ASSERT_EQ(r, 0) << out;
    // Index 4 has no time of its own, so it gets 250, halfway between 200 at index 3 and 300 at
    // index 5. The ten words cover indexes 2 to 11; the value 1000 at index 12 is not written.
    EXPECT_EQ(words_of(read_file(path + ".2"), kHost),
              (std::vector<int32_t>{100, 200, 250, 300, 400, 500, 600, 700, 800, 900}));
    // The values 11 to 20 sit at positions 0 to 9. Output starts at position 2, the first axis
    // index, so 11 and 12 are left out and eight words remain.
    EXPECT_EQ(words_of(read_file(path + ".3"), kHost), (std::vector<int32_t>{13, 14, 15, 16, 17, 18, 19, 20}));
    EXPECT_EQ(read_file(path + ".1"), "");  // axis traces write nothing
    for (const auto& [name, si] : {std::pair{".2", 10}, std::pair{".3", 8}}) {
        const SpectrumHeader fb = stored_fb(path + name);
        EXPECT_EQ(fb.DataTypeCode, 1024) << name;
        EXPECT_EQ(fb.SI[0], si) << name;
        EXPECT_FLOAT_EQ(fb.width[0], 10.0f) << name;  // 2.5 ... 12.5 minutes
    }
    // The header ends up naming the first data trace written, not the last one. The suffix is the
    // trace's position in the file, counted from 1 with axis traces included.
    EXPECT_EQ(std::string(h.path), path + ".2");
}

TEST(UvTraces, LargeValuesScaledAndOtherTypesSkipped) {
    TempDir dir;
    const std::vector<float> times = {0.5f, 1.5f, 2.5f};
    const std::string path = dir.write(
        "big.UNT", unt({{32, times}, {1, {4294967296.0f, -2147483648.0f, 2.0f}}, {8, {1.0f, 2.0f, 3.0f}}}));
    SpectrumHeader h{};
    int r = -2;
    run_stdout(&r, [&] { return uv_import_file(&h, path.c_str()); });
    ASSERT_EQ(r, 0);
    // 4294967296 does not fit a 32-bit word, so the whole trace is divided by 4: it becomes
    // 1073741824, -2147483648 becomes -536870912, and 2 becomes 0.5, which is cut to 0.
    EXPECT_EQ(words_of(read_file(path + ".2"), kHost), (std::vector<int32_t>{1073741824, -536870912, 0}));
    EXPECT_EQ(file_exists((path + ".3").c_str()), -1);
}

TEST(UvTraces, InvalidCountsAndOffsetsAreRefused) {
    TempDir dir;
    const std::vector<float> t3 = {0.5f, 1.5f, 2.5f};
    // The last trailer occupies the final 40 bytes, so the end of its point range is at size - 40
    // + 20 and the start at size - 40 + 16. An end of 100000 asks for 400000 bytes of floats, far
    // more than come before the trailer.
    std::string overlap = unt({{16, t3}, {1, {1, 2, 3}}});
    // Point numbers that reach before the action records.
    overlap.replace(overlap.size() - 40 + 20, 4, Bytes(0).put(int32_t{100000}).str());
    std::string reversed = unt({{16, t3}});
    // The range now starts at 9 and still ends at 3.
    reversed.replace(reversed.size() - 40 + 16, 4, Bytes(0).put(int32_t{9}).str());
    std::vector<float> late(3, 40000.0f);
    const std::vector<std::string> bad = {
        unt({{16, t3}}, 1, 32),                  // more than 31 traces
        Bytes(0).zeros(400).at(364, int32_t{100}).str(),  // action records beyond the file
        std::string(300, '\0'),                  // no data header
        overlap,
        reversed,
        unt({{16, {100000.0f, 100001.0f, 100002.0f}}}),  // index beyond 16,384
        unt({{16, std::vector<float>(16385, 1.0f)}}),
    };
    // The wording of the message is left open; each refusal must return -1 and print something.
    for (std::size_t i = 0; i < bad.size(); ++i) {
        const std::string path = dir.write("bad" + std::to_string(i) + ".unt", bad[i]);
        SpectrumHeader h{};
        int r = 0;
        const std::string out = run_stdout(&r, [&] { return uv_import_traces(&h, path.c_str()); });
        EXPECT_EQ(r, -1) << i;
        EXPECT_FALSE(out.empty()) << i;
    }
    int r = 0;
    EXPECT_EQ(run_stdout(&r, [&] { SpectrumHeader h{}; return uv_import_traces(&h, dir.file("none.unt").c_str()); }),
              "Can't open " + dir.file("none.unt") + "\n");
    EXPECT_EQ(r, -1);
}

// --- diode-array spectra ---------------------------------------------------------

namespace {
// Writes the 1792-byte header: form 256 is plain and 512 compressed, n is the number of values per
// spectrum and m the number of spectra. The axis runs from 200 to 300, and per_second is the rate
// at which spectra follow each other.
std::string u2_header(int32_t form, int32_t n, int32_t m, double per_second = 2.0) {
    Bytes b(0);
    b.zeros(1792);
    b.at(32, form).at(36, n).at(40, 200.0).at(48, 300.0).at(56, per_second).at(340, m);
    return b.str();
}
}  // namespace

TEST(UvSpectra, PlainFormTransposedAndScaled) {
    TempDir dir;
    Bytes b(0);
    b.raw(u2_header(256, 3, 5));
    // Value j of spectrum s is s * 10 + j + 1, so each number shows where it came from after the
    // transposition.
    for (int s = 0; s < 5; ++s)
        for (int j = 0; j < 3; ++j) b.put(static_cast<float>(s * 10 + j + 1));
    const std::string path = dir.write("x.u2", b.str());
    SpectrumHeader h{};
    int r = -2;
    const std::string out = run_stdout(&r, [&] { return uv_import_file(&h, path.c_str()); });
    ASSERT_EQ(r, 0) << out;
    EXPECT_EQ(out, "n1 = 3 tn1 = 3  n2 = 3 tn2 = 3\n");
    const std::string conf = path + ".conf";
    // The first two spectra are dropped, and the rest are stored by wavelength: 21 31 41, 22 32
    // 42, 23 33 43. The largest, 43, is scaled to 1000000 and fractions are cut off, so 22 gives
    // 511627.9 and is stored as 511627.
    EXPECT_EQ(words_of(read_file(conf), kHost),
              (std::vector<int32_t>{488372, 720930, 953488, 511627, 744186, 976744, 534883, 767441, 1000000}));
    const SpectrumHeader fb = stored_fb(conf);
    EXPECT_EQ(fb.DataTypeCode, 2048);
    EXPECT_EQ(fb.SI[0], 3);
    EXPECT_EQ(fb.SI[1], 3);
    EXPECT_FLOAT_EQ(fb.width[0], 100.0f);
    // Three spectra at 2 per second last 1.5 seconds, which is 0.025 minutes.
    EXPECT_FLOAT_EQ(fb.width[1], 0.025f);
    // The levels start at half the maximum and grow by a factor of 1.2.
    EXPECT_EQ(fb.display_ints[0], 500000);
    EXPECT_EQ(fb.display_ints[1], 600000);
    EXPECT_EQ(fb.display_ints[2], 720000);

    // Imported once: the data set is read, nothing is written again.
    const std::string before = read_file(conf);
    // Overwriting the source proves that the second import takes its data from the existing .conf:
    // reading this text as a spectrum would fail.
    dir.write("x.u2", "no longer a spectrum file");
    SpectrumHeader again{};
    EXPECT_EQ(run_stdout(&r, [&] { return uv_import_spectra(&again, path.c_str()); }), "");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(read_file(conf), before);
    EXPECT_EQ(again.SI[1], 3);
    EXPECT_EQ(again.DataTypeCode, 2048);
}

TEST(UvSpectra, CompressedBlocksDecoded) {
    TempDir dir;
    Bytes b(0);
    b.raw(u2_header(512, 2, 4));
    // Padding puts block 2 at byte 18180, where the reader looks for it.
    b.zeros(18180 - b.size());  // spectra 0 and 1 (plain, dropped) and the gap to block 2
    // Block 2: 1000, then 100; escape with 5; the bytes 3 and 0x80; then -2.
    b.put(int16_t{14}).put(int32_t{100000}).put(int16_t{100}).put(static_cast<int16_t>(-32763));
    b.put(int8_t{3}).put(static_cast<uint8_t>(0x80)).put(int16_t{-2});
    // Block 3, four bytes later: 500 and 501, resampled onto 5 values.
    b.zeros(4).put(int16_t{8}).put(int32_t{50000}).put(int16_t{-100});
    const std::string path = dir.write("c.u2", b.str());
    SpectrumHeader h{};
    int r = -2;
    const std::string out = run_stdout(&r, [&] { return uv_import_spectra(&h, path.c_str()); });
    ASSERT_EQ(r, 0) << out;
    // n2 is the five values that block 2 decodes to, not the 2 in the header; n1 is the number of
    // spectra kept, 4 - 2.
    EXPECT_EQ(out, "n1 = 2 tn1 = 2  n2 = 5 tn2 = 5\n");
    const std::vector<int32_t> w = words_of(read_file(path + ".conf"), kHost);
    ASSERT_EQ(w.size(), 10u);  // 5 wavelengths x 2 spectra, factor 1000
    const double block2[] = {1000, 999, 998.95, 998.92, 998.94};
    // Words are stored by wavelength, so even indexes belong to block 2 and odd ones to block 3.
    // The maximum of 1000 becomes 1000000, hence the factor; the tolerance of 1 allows for cut
    // fractions.
    for (int j = 0; j < 5; ++j) EXPECT_NEAR(w[2 * j], block2[j] * 1000, 1.0) << j;
    EXPECT_EQ(w[1], 501000);
    EXPECT_EQ(w[3], 0);
}

TEST(UvSpectra, UnreadableFilesFail) {
    TempDir dir;
    Bytes chain(0);
    chain.raw(u2_header(512, 2, 6));
    chain.zeros(18180 - chain.size());
    // Of six spectra the last four are needed, but the chain ends after this block.
    chain.put(int16_t{8}).put(int32_t{100}).put(int16_t{1});  // only one block of four
    Bytes longblock(0);
    longblock.raw(u2_header(512, 2, 3));
    longblock.zeros(18180 - longblock.size());
    // The file does hold the 20000 bytes that this length claims, so it is not refused for being
    // short.
    longblock.put(int16_t{20000}).zeros(20000);
    // The header-only cases are an unknown form, no values per spectrum, only the two spectra that
    // are dropped, and a rate of zero, which could not give a time width.
    const std::vector<std::string> bad = {
        u2_header(300, 3, 5),   u2_header(256, 0, 5),         u2_header(256, 3, 2),
        u2_header(256, 3, 5, 0.0), u2_header(256, 3, 5),      // no spectra after the header
        chain.str(),            longblock.str(),
    };
    for (std::size_t i = 0; i < bad.size(); ++i) {
        const std::string path = dir.write("b" + std::to_string(i) + ".u2", bad[i]);
        SpectrumHeader h{};
        int r = 0;
        EXPECT_EQ(run_stdout(&r, [&] { return uv_import_spectra(&h, path.c_str()); }), "Can't read spectrum\n") << i;
        EXPECT_EQ(r, -1);
        // A failed import must leave no .conf behind, because a later call would take it for a
        // finished data set.
        EXPECT_EQ(file_exists((path + ".conf").c_str()), -1) << i;
    }
    const std::string short_file = dir.write("s.U2", "tiny");
    SpectrumHeader h{};
    int r = 0;
    EXPECT_EQ(run_stdout(&r, [&] { return uv_import_file(&h, short_file.c_str()); }), "Can't read first 1792 bytes\n");
    EXPECT_EQ(r, -1);
}

TEST(UvImport, NamesAreDispatched) {
    TempDir dir;
    // A file with no traces is valid and returns 0, so this shows that the upper-case suffix was
    // accepted.
    const std::string traces = dir.write("run.UNT", unt({}));
    SpectrumHeader h{};
    int r = -2;
    run_stdout(&r, [&] { return uv_import_file(&h, traces.c_str()); });
    EXPECT_EQ(r, 0);
    UiCapture ui;
    // The file does not exist; the name alone is enough for the refusal, which appears in a
    // message box.
    EXPECT_EQ(uv_import_file(&h, dir.file("x.txt").c_str()), -1);
    EXPECT_EQ(UiCapture::joined(UiCapture::boxes()), "This file name does not follow the Dramin nomenglature");
}

// --- text chromatograms ---------------------------------------------------------

namespace {

// old is filled in the initializer list, before display_register runs in the body, so the
// destructor can put the earlier services back.
struct Registered {
    Registered() : old(data_services_registered()) { display_register(); }
    ~Registered() { data_services_register(old); }
    DataServices old;
};

// range has to bring its own line ends, whereas points get theirs here. The sample name is just
// the quoted part, without the word after it.
std::string ctx(const std::string& count, const std::string& range, const std::vector<std::string>& points) {
    std::string t = "[Sample Name]\r\n\"Sample A\" more\r\n[Points per Chromatogram]\r\n" + count + "\r\n" +
                    "[Time Range]\r\n" + range + "[Chromatogram Data]\r\n";
    for (const auto& p : points) t += p + "\r\n";
    return t;
}

}  // namespace

TEST(UvTextChromatogram, GridScaleAndInterpolation) {
    TempDir dir;
    Registered reg;
    std::vector<std::string> pts;
    for (int k = 0; k <= 100; ++k) {
        char line[64];
        // Points run from 0.5 to 10.5 in steps of 0.1, with the value k except for a final 1000.
        // The loop below turns decimal points into commas, since semicolons separate the fields.
        std::snprintf(line, sizeof line, "%.1f;%d;", 0.5 + k * 0.1, k == 100 ? 1000 : k);
        for (char* c = line; *c; ++c)
            if (*c == '.') *c = ',';
        pts.push_back(line);
    }
    const std::string path = dir.write("a.ctx", ctx("101", "0,5\r\n10,5\r\n", pts));
    SpectrumHeader h{};
    char name[6];
    std::vector<int32_t> p;
    CaptureStdout();
    p = uv_import_text_chromatogram(&h, name, sizeof name, path.c_str());
    // 2147483647 / 1000 gives the first factor. The next power of two above it is 2^22, hence
    // NC_proc -22, and half of that, 2097152, is used: 1000 * 2097152 = 2097152000 still fits a
    // 32-bit word.
    EXPECT_EQ(GetCapturedStdout(),
              "factor = 2147483.647000, next2 = 4194304, NCProc = -22, new factor = 2097152.000000\n");
    ASSERT_EQ(p.size(), 100u);
    EXPECT_STREQ(name, "Sampl");  // cut to the buffer
    EXPECT_EQ(h.SI[0], 100);
    EXPECT_EQ(h.DataTypeCode, 1024);
    EXPECT_EQ(h.NC_proc, -22);
    EXPECT_FLOAT_EQ(h.width[0], 10.0f);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[3], 3 * 2097152);
    // The point at 10.5 would fall on index 100; it lands in the last slot instead and replaces
    // the 99 there.
    EXPECT_EQ(p[99], 1000 * 2097152);

    // Points more than one index apart are joined by a straight line.
    const std::string sparse = dir.write("s.ctx", ctx("4", "0,5\r\n10,5\r\n",
                                                      {"0,5;0;", "0,6;100;", "1,0;500;", "10,5;1000;"}));
    char n2[32];
    p = uv_import_text_chromatogram(&h, n2, sizeof n2, sparse.c_str());
    // The size does not follow the point count: a range of 10 at the 0.1 spacing of the first two
    // points gives 100 slots, for 4 points as for 101.
    ASSERT_EQ(p.size(), 100u);
    EXPECT_STREQ(n2, "Sample A");
    // Index 1 holds 100 and index 5 holds 500, so indexes 2 to 4 become 200, 300 and 400, each
    // multiplied by 2097152.
    EXPECT_EQ(p[1], 209715200);
    EXPECT_EQ(p[2], 419430400);
    EXPECT_EQ(p[3], 629145600);
    EXPECT_EQ(p[4], 838860800);
    EXPECT_EQ(p[5], 1048576000);
}

TEST(UvTextChromatogram, FilesWithoutAUsableTraceGiveNothing) {
    TempDir dir;
    Registered reg;
    const std::string range = "0\r\n10\r\n";
    // The first four are a count of zero, a time range of no length, fewer points than announced,
    // and a trace of zeros, which has no maximum to scale by.
    const std::vector<std::string> bad = {
        ctx("0", range, {"1;2;"}),
        ctx("2", "0\r\n0\r\n", {"1;2;", "2;3;"}),
        ctx("3", range, {"1;2;", "2;3;"}),
        ctx("2", range, {"1;0;", "2;0;"}),
        ctx("2", range, {"1;5;", "1;6;"}),   // two points at one time
        "[Sample Name]",
        "",
    };
    for (std::size_t i = 0; i < bad.size(); ++i) {
        const std::string path = dir.write("b.ctx", bad[i]);
        SpectrumHeader h{};
        char name[32];
        CaptureStdout();
        EXPECT_TRUE(uv_import_text_chromatogram(&h, name, sizeof name, path.c_str()).empty()) << i;
        GetCapturedStdout();
    }
}
