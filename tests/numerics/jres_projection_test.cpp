// Projection of a synthetic tilted J-resolved spectrum and its multiplets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/region.h"
#include "data/shared_records.h"
#include "numerics/lib_1d_jres_projection.h"
#include "numerics/services.h"

namespace {

constexpr int kJpRows = 64;
constexpr int kJpCols = 256;
// Entry 0 of the line tables carries the number of lines in its type field, so 64 entries leave
// room for 63 lines.
constexpr int kJpCapacity = 64;

// Takes the place of the registered exclusion service, so that no region drops out of the
// synthetic data. The count has to be written: jp_one_exclusion returns the same 0, and the count
// is what tells the two apart.
int jp_no_exclusions(const SpectrumHeader*, int, int, const char*, int, ExclusionRegion*, int* count, char*) {
    *count = 0;
    return 0;
}

// A blob of height h centred at fractional row r0 and column c0.
void jp_add_blob(std::vector<std::int32_t>& m, double r0, int c0, double h) {
    // A blob covers all 64 rows but just nine columns, and the column range is not tested: c0 has
    // to lie in 4 .. 251, or the index falls into a neighbouring row or outside the matrix.
    for (int r = 0; r < kJpRows; ++r)
        for (int c = c0 - 4; c <= c0 + 4; ++c) {
            // A centre between two rows gives both the same share: for r0 = 31.5, rows 31 and 32
            // have dr = -0.5 and 0.5, so each gets h / (1 + 0.25 / 0.7), about 0.737 h.
            const double dr = r - r0, dc = c - c0;
            // Adds to what is there, so that lines sharing a column overlap and the noise stays
            // beneath them; the noise has to be filled in first.
            m[static_cast<std::size_t>(r) * kJpCols + c] +=
                static_cast<std::int32_t>(h / (1.0 + dr * dr / 0.7) / (1.0 + dc * dc / 0.7));
        }
}

// Zeroes columns 45 .. 55 wherever an exclusion region is given.
// Columns 45 .. 55 (w2 3.105 .. 2.995 ppm on the 3.56 ppm top, 0.01 ppm a
// point) over every row (a w1 pair far outside the axis).
int jp_one_exclusion(const SpectrumHeader*, int, int, const char*, int, ExclusionRegion* regions, int* count, char*) {
    // The w2 limits lie half a point outside the columns. By the position rule 3.56 - (c + 1) *
    // 0.01, column 45 is at 3.10 and column 44 at 3.11, so rounding cannot move the edge at 3.105
    // onto another column.
    regions[0] = {{3.105f, 2.995f, 1000.0f, -1000.0f}};
    *count = 1;
    return 0;
}

// Each test first writes a set, which also fills path and header, then adjusts settings or tables,
// then calls run. The return value is the number of multiplets, or -1 on failure; the details land
// in the vectors below, which tables points into.
class JresProjection : public ::testing::Test {
protected:
    void SetUp() override {
        // Copies the whole registered table and changes one entry, so the other services stay as
        // they were. Registering returns the table it replaces, which TearDown puts back for the
        // tests that follow.
        NumericsServices t = numerics_services_registered();
        t.get_auto_exclusions = jp_no_exclusions;
        previous = numerics_services_register(t);
        // Raw pointers into the member vectors: these must not be resized after this line.
        tables = {lines_2d.data(), intensities.data(), lines_1d.data(), integrals.data(), positions.data(),
                  counts.data(), line_multiplet.data(), kJpCapacity};
        // The 512 agrees with the length of the projection buffer and with the SI entry and the
        // 2048 bytes of the written result.
        settings.a12 = 512;
        // At 0.5 Hz a row the doublet spans 9 rows or 4.5 Hz and the triplet 13 rows or 6.5 Hz,
        // both well inside this limit.
        settings.max_coupling = 20.0;
        // Above the largest random value of 300, so the noise alone stays below this level.
        settings.noise = 1000;
    }
    void TearDown() override { numerics_services_register(previous); }

    // Singlet at column 50, doublet at 120 (rows 27/36), triplet at 200
    // (rows 25, 31/32, 38) over seeded noise below 300; written as 2rr.
    struct Blob {
        double row;
        int col;
        double height;
    };
    void write_set(int bytordp) {
        // The rows mirror each other about 31.5, the middle of rows 0 .. 63: 27 + 36 and 25 + 38
        // both make 63. The triplet has heights 1:2:1.
        write_blobs(bytordp, {{31.5, 50, 8e5}, {27, 120, 6e5}, {36, 120, 6e5}, {25, 200, 3e5}, {31.5, 200, 6e5},
                              {38, 200, 3e5}});
    }
    void write_blobs(int bytordp, const std::vector<Blob>& blobs) {
        path = dir.path() + "/jres/1/pdata/1/2rr";
        std::filesystem::create_directories(dir.path() + "/jres/1/pdata/1");
        fb_init_2d_plain(&header, path.c_str(), kDataNmr, kJpRows, kJpCols, 0.0f, 0.0f, 0.0f, 0.0f);
        header.SF[0] = header.SF[1] = 500.0f;
        // The axis values have to agree with each other: 0.5 Hz at 500 MHz is 0.001 ppm a row, and
        // 5 Hz is 0.01 ppm a column, which over 256 columns gives the width of 2.56.
        header.hz_per_point[0] = 0.5f;
        header.step[0] = 0.5f / 500.0f;
        header.width[0] = header.step[0] * kJpRows;
        header.width[1] = 2.56f;
        header.low_edge[1] = 1.0f;
        header.step[1] = 0.01f;
        header.hz_per_point[1] = 5.0f;
        header.BYTORDP = static_cast<std::uint32_t>(bytordp);
        std::vector<std::int32_t> m(static_cast<std::size_t>(kJpRows) * kJpCols);
        // The fixed seed repeats the same noise on each run, so a failure can be reproduced.
        std::mt19937 rng(29);
        std::uniform_int_distribution<int> noise(0, 300);
        for (auto& v : m) v = noise(rng);
        for (const Blob& b : blobs) jp_add_blob(m, b.row, b.col, b.height);
        // A failed assertion here leaves this helper only; the calling test goes on and fails
        // later in run. The expected size is 64 * 256 * 4 = 65536 bytes.
        ASSERT_EQ(io_write_data_file(&header, path.c_str(), std::span<const std::int32_t>(m),
                                     static_cast<std::int64_t>(m.size()) * 4, 0),
                  static_cast<std::int64_t>(m.size()) * 4);
    }
    // Standard output is captured around the call even if the caller passes no string, which keeps
    // the report out of the test log. No assertion may come between capture and release, as an
    // early return would leave the capture open.
    int run(std::string* out = nullptr) {
        testing::internal::CaptureStdout();
        // Region limits count from one and include the last point, so this is the full matrix.
        const Region region{1, kJpRows, 1, kJpCols};
        const int n = project_Jresolved(&header, nullptr, &region, result_path, sizeof result_path, tables, settings,
                                        projection.data());
        const std::string text = testing::internal::GetCapturedStdout();
        if (out) *out = text;
        return n;
    }

    NumericsServices previous{};
    vexa_test::TempDir dir;
    std::string path;
    SpectrumHeader header{};
    std::vector<PeakRecord> lines_2d = std::vector<PeakRecord>(kJpCapacity);
    std::vector<PeakRecord> lines_1d = std::vector<PeakRecord>(kJpCapacity);
    std::vector<JresLineIntensity> intensities = std::vector<JresLineIntensity>(kJpCapacity);
    std::vector<double> integrals = std::vector<double>(kJpCapacity);
    std::vector<double> positions = std::vector<double>(kJpCapacity);
    std::vector<int> counts = std::vector<int>(kJpCapacity);
    std::vector<int> line_multiplet = std::vector<int>(kJpCapacity);
    std::vector<std::int32_t> projection = std::vector<std::int32_t>(512);
    char result_path[512] = {};
    JresTables tables;
    JresSettings settings;
};

TEST_F(JresProjection, FindsNamesAndProjectsSingletDoubletTriplet) {
    write_set(0);
    // The three modes share one set and one group of tables; the lines, names and counts must come
    // out the same in each, and the projection is scaled alike.
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        settings.mode = mode;
        settings.line_width = 2.0;
        std::string text;
        ASSERT_EQ(run(&text), 3);
        EXPECT_EQ(text.rfind("noise = 1000\n", 0), 0u);
        EXPECT_EQ(lines_2d[0].type, 6);
        EXPECT_EQ(lines_1d[0].type, 6);
        EXPECT_EQ(intensities[0].value, 6.0f);
        // A pair of lines takes the multiplet number and a letter, with a prime on the mirror
        // line; the centre line of the triplet has the bare number and follows its pair. A singlet
        // has an S in front.
        const char* names[] = {"S1", "2a", "2a'", "3a", "3a'", "3"};
        const int mult[] = {1, 2, 2, 3, 3, 3};
        // One-based, where the blobs are zero-based: blob row 27 in column 120 is found as 28 and
        // 121. The centre at 31.5 is reported as 32, that is zero-based row 31.
        const float rows[] = {32, 28, 37, 26, 39, 32};
        const float cols[] = {51, 121, 121, 201, 201, 201};
        for (int i = 0; i < 6; ++i) {
            EXPECT_STREQ(lines_2d[i + 1].name, names[i]);
            EXPECT_STREQ(lines_1d[i + 1].name, names[i]);
            EXPECT_EQ(line_multiplet[i + 1], mult[i]);
            EXPECT_EQ(lines_2d[i + 1].w1, rows[i]);
            EXPECT_EQ(lines_2d[i + 1].w2, cols[i]);
            EXPECT_EQ(lines_2d[i + 1].quality, 1.0f);
        }
        const int cs[] = {50, 120, 200};
        double top = 0.0;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(counts[k], k + 1);
            // Column 50 gives 3.56 - 51 * 0.01 = 3.05: positions fall from the top of the axis as
            // columns rise.
            EXPECT_NEAR(positions[k], 1.0 + 2.56 - (cs[k] + 1) * 0.01, 1e-5);
            EXPECT_GT(integrals[k], 0.0);
            EXPECT_LE(integrals[k], 1.0);
            top = std::max(top, integrals[k]);
        }
        // Integrals are relative to the largest multiplet, which gets exactly 1; which of the
        // three that is stays open here.
        EXPECT_EQ(top, 1.0);
        EXPECT_NE(text.find("\nproject_Jresolved:\n"), std::string::npos);
        char line[128];
        // The expected line is built from the returned values, so the report and the tables must
        // agree to the printed digits.
        std::snprintf(line, sizeof line, "multiplet %2d (count=%2d) integral %5.3f, pos = %5.3f  %s\n", 3, 3,
                      integrals[2], positions[2], "triplet");
        EXPECT_NE(text.find(line), std::string::npos);
        EXPECT_NE(text.find("  singlet\n"), std::string::npos);
        EXPECT_NE(text.find("  doublet\n"), std::string::npos);
        int big = 0;
        for (std::int32_t v : projection) big = std::max(big, std::abs(v));
        EXPECT_EQ(big, 1000000);
    }
}

TEST_F(JresProjection, SkipsMultipletsBeyondTheDoubletLimit) {
    write_set(0);
    // The doublet spans 4.5 Hz and the triplet 6.5 Hz, so both go and the singlet, which has no
    // coupling, is left. The messages give zero-based columns.
    settings.max_coupling = 2.0;
    std::string text;
    EXPECT_EQ(run(&text), 1);
    EXPECT_NE(text.find("skipping multiplet at column 120\n"), std::string::npos);
    EXPECT_NE(text.find("skipping multiplet at column 200\n"), std::string::npos);
    EXPECT_EQ(lines_2d[0].type, 1);
    EXPECT_STREQ(lines_2d[1].name, "S1");
}

TEST_F(JresProjection, TablesStopAtTheirCapacity) {
    write_set(0);
    tables.t = 3;  // the count entry and two lines
    // The return value still counts all three multiplets, although only two of the six lines fit
    // into the tables.
    ASSERT_EQ(run(), 3);
    EXPECT_EQ(lines_2d[0].type, 2);
    EXPECT_STREQ(lines_2d[2].name, "2a");
    EXPECT_STREQ(lines_2d[3].name, "");  // beyond the table, untouched
}

TEST_F(JresProjection, WritesBigEndianResultBesideTheSet) {
    write_set(1);
    settings.procno = 2;
    ASSERT_EQ(run(), 3);
    const std::string folder = dir.path() + "/jres/1/pdata/2";
    EXPECT_EQ(std::string(result_path), folder + "/1r");
    const std::string bytes = vexa_test::read_file(folder + "/1r");
    ASSERT_EQ(bytes.size(), 2048u);
    for (int i = 0; i < 512; ++i) {
        // Unsigned bytes put together by shifts give the same value on a host of either byte
        // order, and bytes above 127 do not extend their sign.
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * i;
        const auto v = static_cast<std::int32_t>((std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                                 (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]});
        ASSERT_EQ(v, projection[i]) << i;
    }
    const std::string procs = vexa_test::read_file(folder + "/procs");
    EXPECT_NE(procs.find("##$SI= 512\n"), std::string::npos);
    EXPECT_NE(procs.find("##$BYTORDP= 1\n"), std::string::npos);
}

TEST_F(JresProjection, RefusesItsOwnProcessingNumberAndUnwritableFolders) {
    write_set(0);
    const std::string before = vexa_test::read_file(path);
    // Processing number 1 is the folder of the source set itself. The call must fail before it
    // writes: 2rr keeps its bytes and no 1r appears.
    settings.procno = 1;
    std::string text;
    EXPECT_EQ(run(&text), -1);
    EXPECT_EQ(vexa_test::read_file(path), before);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/jres/1/pdata/1/1r"));
    // a file where the result folder should be: nothing can be written
    dir.write("jres/1/pdata/3", "x");
    settings.procno = 3;
    EXPECT_EQ(run(), -1);
}

TEST_F(JresProjection, MissingDataFileFails) {
    write_set(0);
    std::filesystem::remove(path);
    EXPECT_EQ(run(), -1);
}

TEST_F(JresProjection, ExcludedRegionsHoldNoMultiplet) {
    write_set(0);
    NumericsServices t = numerics_services_registered();
    t.get_auto_exclusions = jp_one_exclusion;
    // Replaces the fixture's service for this test; TearDown restores the table saved before
    // either registration. Without the singlet at column 50 the doublet becomes multiplet 1, hence
    // the name 1a.
    numerics_services_register(t);
    EXPECT_EQ(run(), 2);
    EXPECT_STREQ(lines_2d[1].name, "1a");
}

TEST_F(JresProjection, WeakHalfLineIsCutAndTwoHalfLinesMakeADubOfDub) {
    // half-lines 1e6, 5e5 and 2e4 (ratio above 10 after the second) and
    // their mirrors; no centre line
    write_blobs(0, {{14, 120, 1e6}, {49, 120, 1e6}, {20, 120, 5e5}, {43, 120, 5e5}, {28, 120, 2e4}, {35, 120, 2e4}});
    std::string text;
    // From 5e5 to 2e4 the ratio is 25, so the third pair is dropped, while 1e6 to 5e5 is only 2.
    // The outermost pair, 17.5 Hz apart, still lies within the limit of 20.
    ASSERT_EQ(run(&text), 1);
    EXPECT_EQ(lines_2d[0].type, 4);
    const char* names[] = {"1a", "1a'", "1b", "1b'"};
    const float rows[] = {15, 50, 21, 44};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(lines_2d[i + 1].name, names[i]);
        EXPECT_EQ(lines_2d[i + 1].w1, rows[i]);
    }
    EXPECT_EQ(counts[0], 4);
    EXPECT_NE(text.find("  dub of dub\n"), std::string::npos);
}

TEST(JresNormalise, LargestMagnitudeBecomesAMillionWithItsSignDividedOut) {
    const std::vector<double> negative = {10.0, -40.0, 20.0, 0.0};
    std::vector<std::int32_t> out(4);
    // The factor is 1e6 / -40 = -25000, so 10 becomes -250000 and 20 becomes -500000.
    jres_normalise_projection(negative, out);
    EXPECT_EQ(out[1], 1000000);  // the negative extreme, its sign divided out
    EXPECT_NEAR(out[0], -250000, 1);
    EXPECT_NEAR(out[2], -500000, 1);
    EXPECT_EQ(out[3], 0);
    const std::vector<double> zero(3, 0.0);
    // Filled with 7 to show that zeros are really written when there is no extreme to divide by.
    std::vector<std::int32_t> out0(3, 7);
    jres_normalise_projection(zero, out0);
    EXPECT_EQ(out0, (std::vector<std::int32_t>(3, 0)));
}

}  // namespace
