/*
 * Feeds small generated files to import_ft2, import_tsv and export_tsv and checks the data sets,
 * headers and console text that come out. Ft2 builds a binary spectrum in either byte order, and
 * tsv builds a text one. The importers take a path buffer with its size and can replace the path
 * in place by that of the stored data, which goes into a sibling directory ending in _korvel. A
 * test therefore copies the source path into the buffer again before it repeats an import. Stored
 * data are compared as 32-bit words, and their parameters are read through the fb functions.
 */
#include "data/io_pipe.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/foreign_fixture.h"
#include "data/io_read.h"
#include "toolkit/l_proc_lib.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using vexa_test::Bytes;
using vexa_test::read_file;
using vexa_test::TempDir;
using vexa_test::words_of;

namespace {

// Has to be 0 or 1, because the tests form the opposite order as 1 - kHost.
const int kHost = Bytes::host_order();

// The defaults describe a valid file of 2 x 3 values, stored row by row; a test alters single
// fields before calling bytes. rows x cols must match the length of data unless a refusal is
// wanted.
struct Ft2 {
    int rows = 2, cols = 3;
    float sw[2] = {2000.0f, 4000.0f};     // axis 0 (F2 words), axis 1 (F1 words)
    float orig[2] = {-500.0f, 400.0f};
    float obs[2] = {100.0f, 400.0f};
    float magic = 0.0f, transposed = 0.0f;
    std::vector<float> data = {0.5f, 1.0f, -2.0f, 1.5f, 0.25f, 2.0f};

    std::string bytes(int order) const {
        Bytes b(order);
        // The header is 2048 / 4 = 512 words, and the offsets below are word index times 4. The
        // zeros come first so that the fields land inside them and the data follow directly after.
        b.zeros(2048);
        b.at(0, magic).at(4, uint32_t{0x4f6eeeef}).at(8, 2.345f);
        b.at(96 * 4, static_cast<float>(rows)).at(98 * 4, static_cast<float>(cols));
        b.at(100 * 4, sw[0]).at(101 * 4, orig[0]).at(119 * 4, obs[0]);
        b.at(229 * 4, sw[1]).at(249 * 4, orig[1]).at(218 * 4, obs[1]);
        b.at(221 * 4, transposed);
        for (float v : data) b.put(v);
        return b.str();
    }
};

// path is both input and output, and size is the capacity of that buffer, not the length of the
// text. The import's status goes to result because the return value carries the captured console
// output.
std::string import(char* path, std::size_t size, int* result) {
    CaptureStdout();
    *result = import_ft2(path, size);
    return GetCapturedStdout();
}

}  // namespace

TEST(ImportFt2, ConvertsIntoKorvelDataSet) {
    TempDir dir;
    const std::string in = dir.write("spec.ft2", Ft2().bytes(kHost));
    // A 2rr left without its fb (an earlier failed import) is converted again.
    ::mkdir(dir.file("spec_korvel").c_str(), 0755);
    dir.write("spec_korvel/2rr", "partial");
    char path[256];
    std::snprintf(path, sizeof path, "%s", in.c_str());
    // -2 is neither of the results the tests expect, so a status that was never set would show up.
    int r = -2;
    const std::string out = import(path, sizeof path, &r);
    ASSERT_EQ(r, 0) << out;
    const std::string data = dir.file("spec_korvel/2rr");
    EXPECT_EQ(std::string(path), data);
    EXPECT_NE(out.find("byte order            = 2.345000 same as local\n"), std::string::npos) << out;
    EXPECT_NE(out.find("floating point format = "), std::string::npos);
    EXPECT_NE(out.find("  IEEE\n"), std::string::npos);
    EXPECT_EQ(out.find("first element of header wrong"), std::string::npos);
    // The largest magnitude, 2.0, is scaled to 1000000, a factor of 500000 for the whole matrix:
    // 0.5 becomes 250000 and -2.0 becomes -1000000.
    EXPECT_EQ(words_of(read_file(data), kHost),
              (std::vector<int32_t>{250000, 500000, -1000000, 750000, 125000, 1000000}));
    // file_exists gives 0 for a file that is there and -1 for one that is not.
    for (const char* f : {"procs", "proc2s", "Arr.fb"}) EXPECT_EQ(file_exists(dir.file(std::string("spec_korvel/") + f).c_str()), 0) << f;

    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, data.c_str()), 0);
    EXPECT_EQ(h.SI[0], 2);
    EXPECT_EQ(h.SI[1], 3);
    EXPECT_EQ(h.XDIM[0], 2);
    EXPECT_EQ(h.XDIM[1], 3);
    // Width and low edge are sw and orig divided by obs: 2000 / 100 = 20 and -500 / 100 = -5 on
    // axis 0, 4000 / 400 = 10 and 400 / 400 = 1 on axis 1.
    EXPECT_NEAR(h.width[0], 20.0f, 1e-4);
    EXPECT_NEAR(h.low_edge[0], -5.0f, 1e-4);
    EXPECT_NEAR(h.width[1], 10.0f, 1e-4);
    EXPECT_NEAR(h.low_edge[1], 1.0f, 1e-4);
    EXPECT_NEAR(h.SF[0], 100.0f, 1e-3);
    EXPECT_NEAR(h.SF[1], 400.0f, 1e-3);
    EXPECT_EQ(static_cast<int>(h.BYTORDP), kHost);

    // A second import finds the data set and converts nothing.
    dir.write("spec.ft2", "changed");
    std::snprintf(path, sizeof path, "%s", in.c_str());
    import(path, sizeof path, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(std::string(path), data);
    // The source now holds only "changed", too short for a header, so success and an unchanged
    // last word show that the stored data set was used without reading the source.
    EXPECT_EQ(words_of(read_file(data), kHost)[5], 1000000);
}

TEST(ImportFt2, OtherByteOrderTransposedAndWrongMagic) {
    TempDir dir;
    Ft2 f;
    f.transposed = 1.0f;
    // A wrong first word is reported on the console but does not stop the import.
    f.magic = 1.0f;
    const std::string in = dir.write("t.ft2", f.bytes(1 - kHost));
    char path[256];
    std::snprintf(path, sizeof path, "%s", in.c_str());
    int r = -2;
    const std::string out = import(path, sizeof path, &r);
    ASSERT_EQ(r, 0) << out;
    EXPECT_NE(out.find("first element of header wrong\n"), std::string::npos);
    EXPECT_NE(out.find(" different from local\n"), std::string::npos);
    // Columns became rows; the words stay in the file's byte order.
    EXPECT_EQ(words_of(read_file(path), 1 - kHost),
              (std::vector<int32_t>{250000, 750000, 500000, 125000, -1000000, 1000000}));
    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, path), 0);
    EXPECT_EQ(static_cast<int>(h.BYTORDP), 1 - kHost);
    // The axis parameters are swapped along with the data: SI turns from 2 x 3 into 3 x 2, and
    // axis 0 now has the width 4000 / 400 = 10 and the frequency 400.
    EXPECT_EQ(h.SI[0], 3);
    EXPECT_EQ(h.SI[1], 2);
    EXPECT_NEAR(h.width[0], 10.0f, 1e-4);
    EXPECT_NEAR(h.width[1], 20.0f, 1e-4);
    EXPECT_NEAR(h.SF[0], 400.0f, 1e-3);
}

TEST(ImportFt2, RefusedInputsCreateNothing) {
    TempDir dir;
    // A name without the .ft2 ending is not an error here: the result is 0 and the path stays as
    // it was.
    char path[256] = "/d/spec.txt";
    int r = -2;
    import(path, sizeof path, &r);
    EXPECT_EQ(r, 0);
    EXPECT_STREQ(path, "/d/spec.txt");

    std::snprintf(path, sizeof path, "%s", dir.write("short.ft2", std::string(100, '\0')).c_str());
    EXPECT_EQ(import(path, sizeof path, &r), "Cannot read 2048 bytes from header\n");
    EXPECT_EQ(r, -1);

    Ft2 f;
    f.data.pop_back();  // one value short of 2 x 3
    std::snprintf(path, sizeof path, "%s", dir.write("cut.ft2", f.bytes(kHost)).c_str());
    std::string out = import(path, sizeof path, &r);
    EXPECT_EQ(r, -1);
    EXPECT_NE(out.find("cut.ft2: sizes 2 x 3"), std::string::npos) << out;
    // The length is checked before anything is created, so a refused file leaves no directory that
    // a later import could mistake for a data set.
    EXPECT_EQ(file_exists(dir.file("cut_korvel").c_str()), -1);

    Ft2 z;
    z.rows = 0;
    // Without data the length agrees with 0 x 3, so a length comparison alone would let this file
    // pass; the zero size itself has to be refused.
    z.data.clear();
    std::snprintf(path, sizeof path, "%s", dir.write("zero.ft2", z.bytes(kHost)).c_str());
    import(path, sizeof path, &r);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(file_exists(dir.file("zero_korvel").c_str()), -1);
}

// --- text spectra ----------------------------------------------------------------

namespace {
// Points are given as text so that a test can place tabs, trailing blanks or a carriage return
// inside a line and fix the exact decimals.
std::string tsv(const std::vector<std::pair<const char*, const char*>>& points) {
    std::string t = "ppm     intensity\n";
    for (const auto& [x, y] : points) t += std::string(x) + " " + y + "\n";
    return t;
}
}  // namespace

TEST(ImportTsv, RegularSpectrum) {
    TempDir dir;
    // The comment line, the column titles and the closing "x 1 2" must add no points; the blanks
    // and the carriage returns around numbers must not spoil the five that count.
    const std::string in = dir.write("a.tsv", "# comment\r\n" + tsv({{"10.0", "1"}, {"9.75", "1.23456"},
                                                                    {"\t 9.5", "-2\r"}, {"9.25", "0"},
                                                                    {"9.0", "4  "}}) + "x 1 2\n");
    char path[256];
    std::snprintf(path, sizeof path, "%s", in.c_str());
    SpectrumHeader h{};
    std::vector<int32_t> p;
    ASSERT_EQ(import_tsv(&h, path, sizeof path, 0, &p), 0);
    EXPECT_EQ(h.SI[0], 5);
    EXPECT_EQ(h.SI[1], 5);
    // The width runs from the first to the last point, 10.0 - 9.0 = 1.0, which is four steps of
    // 0.25 for five points.
    EXPECT_FLOAT_EQ(h.width[0], 1.0f);
    EXPECT_FLOAT_EQ(h.low_edge[0], 9.0f);
    EXPECT_FLOAT_EQ(h.step[0], 0.25f);
    EXPECT_FLOAT_EQ(h.step[1], 0.25f);
    // The text holds no frequency, so this value is supplied by the importer.
    EXPECT_FLOAT_EQ(h.SF[0], 600.13f);
    EXPECT_EQ(h.dim_code, 1);
    EXPECT_TRUE(h.file_flags & kFbFileTextTable);
    EXPECT_STREQ(h.path, in.c_str());
    // Intensities are multiplied by 1000 and cut, not rounded: 1.23456 becomes 1234.
    EXPECT_EQ(p, (std::vector<int32_t>{1000, 1234, -2000, 0, 4000}));
    EXPECT_EQ(file_exists(dir.file("a_korvel").c_str()), -1);  // not stored
}

TEST(ImportTsv, IrregularStepsLandOnNearestGridPoint) {
    TempDir dir;
    const std::string in = dir.write("i.tsv", tsv({{"10.0", "1"}, {"9.9", "2"}, {"9.7", "3"}, {"9.6", "4"}}));
    char path[256];
    std::snprintf(path, sizeof path, "%s", in.c_str());
    SpectrumHeader h{};
    std::vector<int32_t> p;
    ASSERT_EQ(import_tsv(&h, path, sizeof path, 0, &p), 0);
    EXPECT_EQ(h.SI[0], 5);
    // The smallest step, 0.1, sets the grid 10.0, 9.9, 9.8, 9.7, 9.6. No line exists for 9.8, so
    // it gets the value halfway between its neighbours, (2000 + 3000) / 2 = 2500.
    EXPECT_EQ(p, (std::vector<int32_t>{1000, 2000, 2500, 3000, 4000}));
    // Shrinking steps are still seen as irregular.
    const std::string s = dir.write("s.tsv", tsv({{"10.0", "1"}, {"9.5", "2"}, {"9.25", "3"}}));
    std::snprintf(path, sizeof path, "%s", s.c_str());
    ASSERT_EQ(import_tsv(&h, path, sizeof path, 0, &p), 0);
    EXPECT_EQ(h.SI[0], 4);
    // Here the smallest step is the last one, 0.25, so 9.75 is filled in with (1000 + 2000) / 2 =
    // 1500.
    EXPECT_EQ(p, (std::vector<int32_t>{1000, 1500, 2000, 3000}));
}

TEST(ImportTsv, UnusableTextsGiveNothing) {
    TempDir dir;
    // A single point gives no step. In the last case the smallest step is 1e-9 over a span of 10,
    // which would need about 10^10 grid points.
    const std::vector<std::string> bad = {
        "",                                           // empty
        tsv({{"10.0", "1"}}),                         // one point
        tsv({{"9.0", "1"}, {"9.5", "2"}, {"10.0", "3"}}),  // rising ppm
        tsv({{"10.0", "1"}, {"10.0", "2"}, {"9.0", "3"}}), // zero step
        tsv({{"10.0", "1"}, {"0.0", "1"}, {"-1e-9", "2"}}),  // far too many grid points
    };
    for (std::size_t i = 0; i < bad.size(); ++i) {
        // Each text gets its own name, so the check for a stored 1r cannot be affected by another
        // case.
        const std::string in = dir.write("b" + std::to_string(i) + ".tsv", bad[i]);
        char path[256];
        std::snprintf(path, sizeof path, "%s", in.c_str());
        SpectrumHeader h{};
        std::vector<int32_t> p;
        EXPECT_EQ(import_tsv(&h, path, sizeof path, 1, &p), -1) << i;
        EXPECT_EQ(file_exists(dir.file("b" + std::to_string(i) + "_korvel/1r").c_str()), -1) << i;
    }
    char other[64] = "/d/x.txt";
    // Another file ending gives -1 here, whereas import_ft2 answers 0. It is refused even with
    // null for the header and the points.
    EXPECT_EQ(import_tsv(nullptr, other, sizeof other, 1, nullptr), -1);
}

TEST(ImportTsv, StoredAsOrdinaryDataSetAndReadBackThroughService) {
    TempDir dir;
    const std::string in = dir.write("st.tsv", tsv({{"10.0", "1"}, {"9.75", "2"}, {"9.5", "3"}}));
    char path[256];
    std::snprintf(path, sizeof path, "%s", in.c_str());
    SpectrumHeader h{};
    std::vector<int32_t> p;
    ASSERT_EQ(import_tsv(&h, path, sizeof path, 1, &p), 0);
    // Storing does not redirect the caller's header: it keeps the path of the text and the
    // text-table flag, which the read at the end of this test relies on.
    EXPECT_STREQ(h.path, in.c_str());
    EXPECT_TRUE(h.file_flags & kFbFileTextTable);
    const std::string data = dir.file("st_korvel/1r");
    EXPECT_EQ(words_of(read_file(data), kHost), (std::vector<int32_t>{1000, 2000, 3000}));
    EXPECT_EQ(file_exists(dir.file("st_korvel/procs").c_str()), 0);
    // The fb of the stored data set has the text-table flag clear.
    const int fd = ::open(dir.file("st_korvel/1r.fb").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    SpectrumHeader stored{};
    // Reads record 0 straight from the fb file, so the flag is seen as stored and not as the
    // importer's header reports it.
    EXPECT_EQ(fb_read_record(fd, &stored, 0), 0);
    ::close(fd);
    EXPECT_FALSE(stored.file_flags & kFbFileTextTable);
    EXPECT_EQ(static_cast<int>(stored.BYTORDP), kHost);
    EXPECT_EQ(stored.SI[0], 3);

    // Without a header only the stored path comes back.
    std::snprintf(path, sizeof path, "%s", in.c_str());
    ASSERT_EQ(import_tsv(nullptr, path, sizeof path, 1, nullptr), 0);
    EXPECT_EQ(std::string(path), data);

    // The spectrum reader re-reads the text.
    std::vector<int32_t> buffer(8, -1);
    // h still names the text, since the import just above was given no header. The buffer is
    // larger than the spectrum, so only its first three values are compared.
    EXPECT_EQ(io_read_1d(&h, buffer), 0);
    EXPECT_EQ(std::vector<int32_t>(buffer.begin(), buffer.begin() + 3), (std::vector<int32_t>{1000, 2000, 3000}));
}

TEST(ExportTsv, WritesPpmAndIntensityLines) {
    TempDir dir;
    SpectrumHeader h{};
    // Points run from high to low ppm and the last one lies on the low edge: the first is 1.0 + 3
    // x 0.5 = 2.5.
    h.SI[0] = 4;
    h.width[0] = 2.0f;
    h.low_edge[0] = 1.0f;
    h.step[0] = 0.5f;
    std::snprintf(h.path, sizeof h.path, "%s", dir.file("1r").c_str());
    const std::vector<int32_t> p = {5, -6, 7, 8};
    CaptureStdout();
    // The target folder "tsv" is created next to the data file named in h.path.
    ASSERT_EQ(export_tsv(&h, p), 0);
    const std::string target = dir.file("tsv/1r.tsv");
    EXPECT_EQ(GetCapturedStdout(), "target = " + target + "\n");
    EXPECT_EQ(read_file(target),
              "ppm     intensity\n2.500000 5.000000\n2.000000 -6.000000\n1.500000 7.000000\n1.000000 8.000000\n");
    // The export reads back as the same spectrum.
    char path[256];
    std::snprintf(path, sizeof path, "%s", target.c_str());
    SpectrumHeader back{};
    std::vector<int32_t> q;
    ASSERT_EQ(import_tsv(&back, path, sizeof path, 0, &q), 0);
    // The export writes the integers unscaled and the import multiplies by 1000, so 5 comes back
    // as 5000: the shape is kept, not the absolute values.
    EXPECT_EQ(q, (std::vector<int32_t>{5000, -6000, 7000, 8000}));
    // A folder that cannot be made.
    std::snprintf(h.path, sizeof h.path, "%s", (dir.write("plain", "x") + "/1r").c_str());
    CaptureStdout();
    EXPECT_EQ(export_tsv(&h, p), -1);
    GetCapturedStdout();
}
