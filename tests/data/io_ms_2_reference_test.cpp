/*
 * Stores library spectra as reference data sets and reads them back. Peaks arrive as text behind a
 * moving cursor and end up in a folder named after compound, polarity and ions, as pairs of
 * doubles with label, header and parameter files beside them. The tests check those files byte by
 * byte or through the readers, then spread the pairs over an even mass grid. Names that could lead
 * out of the base folder have to be refused before anything is created.
 */
#include <bit>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/fb_lib.h"
#include "data/io_ms_2.h"
#include "data/io_ms_2_fixture.h"
#include "toolkit/l_proc_lib.h"

namespace {

using vexa_test::read_file;

class ReferenceTest : public vexa_test::MsServicesTest {
protected:
    // For level 1 both ions are the same mass. Level 2 has a product ion of its own, and the
    // folder name then carries both.
    static MsLibraryEntry entry(int level, int peaks) {
        MsLibraryEntry e;
        e.compound = "glucose";
        e.polarity = '+';
        e.ionisation = "ESI";
        e.ms_level = level;
        e.product_ion = level < 2 ? 195.08765 : 138.06619;
        e.precursor_ion = 195.08765;
        e.retention_time = 2.5;
        e.mass_from = 50;
        e.mass_to = 1000;
        e.peak_count = peaks;
        return e;
    }
    // The file is a plain run of 8-byte doubles, mass then intensity, so even indexes are masses
    // and odd ones intensities. Copying the bytes avoids reading doubles from an unaligned string
    // buffer.
    static std::vector<double> pairs_of(const std::string& bytes) {
        std::vector<double> v(bytes.size() / 8);
        std::memcpy(v.data(), bytes.data(), v.size() * 8);
        return v;
    }
};

TEST_F(ReferenceTest, StoresAnMsSpectrum) {
    const std::string base = file("base");
    const std::string folder = base + "/ref/glucose/MS+195.08765";
    std::filesystem::create_directories(folder);
    write("base/ref/glucose/MS+195.08765/1rm.pl", "old");
    // Pairs may share a line or be split by a line break, as 300.125 and 20 are. Reading stops
    // after the three peaks of the entry, which use up three lines, and leaves the cursor at the
    // start of the fourth.
    const std::string text = "100.5 10\n200.25 40 300.125\n20\n400 99 500 1\nnext entry\n";
    const char* cursor = text.c_str();
    int lines = 0;
    ASSERT_EQ(ms_store_reference_spectrum(base.c_str(), entry(1, 3), &cursor, &lines), 0);
    EXPECT_EQ(lines, 3);
    EXPECT_STREQ(cursor, "400 99 500 1\nnext entry\n");

    const auto pairs = pairs_of(read_file(folder + "/1rm"));
    ASSERT_EQ(pairs.size(), 6u);
    EXPECT_EQ(pairs[0], 100.5);
    EXPECT_EQ(pairs[2], 200.25);
    // Intensities are scaled so that the largest, 40, becomes the top of the 32-bit range. The 20
    // becomes half of that and the 10 a quarter.
    EXPECT_EQ(pairs[3], 2147483647.0);
    EXPECT_EQ(pairs[4], 300.125);
    EXPECT_DOUBLE_EQ(pairs[5], 2147483647.0 / 2);
    EXPECT_NE(file_exists((folder + "/1rm.pl").c_str()), 0);

    const std::string inf = read_file(folder + "/1rm.inf");
    EXPECT_EQ(std::count(inf.begin(), inf.end(), '\n'), 3);
    // One "# %9.5f <label>" line per peak; the shift is the mass within 0.0001.
    const double masses[] = {100.5, 200.25, 300.125};
    std::size_t pos = 0;
    for (double m : masses) {
        ASSERT_EQ(inf.compare(pos, 2, "# "), 0);
        EXPECT_NEAR(std::stod(inf.substr(pos + 2, 9)), m, 1e-4);
        char label[32];
        std::snprintf(label, sizeof label, " %.5f\n", m);
        // The label begins at offset 11: two characters for "# " and nine for the mass.
        EXPECT_EQ(inf.compare(pos + 11, std::strlen(label), label), 0);
        pos = inf.find('\n', pos) + 1;
    }
    const std::string vl = read_file(folder + "/1rm.Arr.vl");
    ASSERT_EQ(vl.size(), 80u);
    std::int16_t head[2];
    std::memcpy(head, vl.data(), 4);
    EXPECT_EQ(head[0], 2);
    EXPECT_EQ(head[1], 3);

    const std::string pars = read_file(folder + "/1rm.pars");
    // A search with rfind from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(pars.rfind("1\n1\n0\nESI\n", 0), 0u) << pars;

    SpectrumHeader h{};
    h.DataTypeCode = kDataMsNew;
    ASSERT_EQ(fb_read_plain(&h, (folder + "/1rm").c_str()), 0);
    // 950 mass units at 100 points each make 95000 points. The edge holds the upper mass, and the
    // width leads down from it to 50.
    EXPECT_EQ(h.SI[0], 95000);
    EXPECT_EQ(h.DataTypeCode, kDataMsNew);
    EXPECT_EQ(h.low_edge[0], 1000.0f);
    EXPECT_EQ(h.width[0], 950.0f);
    EXPECT_TRUE(h.status_bits & kFbStatusHl);
    EXPECT_TRUE(h.status_bits & kFbStatusVl);

    const auto points = ms_read_1rm(&h, (folder + "/1rm").c_str());
    ASSERT_TRUE(points.has_value());
    ASSERT_EQ(points->size(), 95000u);
    EXPECT_EQ((*points)[15025], 2147483647);  // 200.25 at 100 points per unit from 50
    // Mass 100.5 gives (100.5 - 50) * 100 = 5050. The quarter of the top value is cut to a whole
    // number, as the cast here does.
    EXPECT_EQ((*points)[5050], static_cast<std::int32_t>(2147483647.0 / 4));
}

TEST_F(ReferenceTest, MsMsFolderZeroIntensitiesAndNoPeaks) {
    const std::string base = file("base");
    // With no intensity above zero there is no largest peak to scale by, and the stored values
    // have to stay 0.
    const std::string text = "60 0 70 0\n";
    const char* cursor = text.c_str();
    int lines = 0;
    ASSERT_EQ(ms_store_reference_spectrum(base.c_str(), entry(2, 2), &cursor, &lines), 0);
    const std::string folder = base + "/ref/glucose/MS+138.06619(195.08765)";
    const auto pairs = pairs_of(read_file(folder + "/1rm"));
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_EQ(pairs[1], 0.0);
    EXPECT_EQ(pairs[3], 0.0);
    const std::string pars = read_file(folder + "/1rm.pars");
    EXPECT_EQ(pars.rfind("1\n0\n1\nESI\n", 0), 0u) << pars;
    EXPECT_NE(pars.find("\n195.08765\n"), std::string::npos);

    const std::string empty_base = file("empty");
    // An entry with no peaks succeeds but leaves no trace on disk, not even the base folder.
    EXPECT_EQ(ms_store_reference_spectrum(empty_base.c_str(), entry(1, 0), &cursor, &lines), 0);
    EXPECT_FALSE(std::filesystem::exists(empty_base));
}

TEST_F(ReferenceTest, RefusesNamesThatLeaveTheBase) {
    const std::string base = file("base");
    // The compound becomes a folder name, so separators of both kinds, control characters, ".."
    // and an empty name are refused.
    for (const char* name : {"../evil", "a/b", "a\\b", "bad\tname", "..", ""}) {
        MsLibraryEntry e = entry(1, 1);
        e.compound = name;
        const std::string text = "100 1\n";
        const char* cursor = text.c_str();
        EXPECT_EQ(ms_store_reference_spectrum(base.c_str(), e, &cursor, nullptr), -1) << name;
    }
    MsLibraryEntry e = entry(1, 1);
    // The polarity is part of the folder name too, where a slash would add a path level.
    e.polarity = '/';
    const char* cursor = "100 1\n";
    EXPECT_EQ(ms_store_reference_spectrum(base.c_str(), e, &cursor, nullptr), -1);
    // Refusal comes before any folder is made, so the base must not exist after all these calls.
    EXPECT_FALSE(std::filesystem::exists(base));
    EXPECT_FALSE(std::filesystem::exists(file("evil")));
}

TEST_F(ReferenceTest, Read1rmKeepsTheLaterPairAndRefusesCutFiles) {
    SpectrumHeader h{};
    // 1000 points over 100 to 110 give 100 points per mass unit.
    fb_init_1d(&h, file("1rm").c_str(), kDataMsNew, 1000, 100.0f, 110.0f);
    // 101.0 and 101.004 both fall on point 100, where 7.9 is cut to 7. Masses 50 and 200 lie
    // outside the range and are dropped, and 100.0 lands on point 0.
    const std::vector<double> pairs = {101.0, 5.0, 101.004, 7.9, 50.0, 3.0, 200.0, 4.0, 100.0, 2.0};
    std::string bytes(reinterpret_cast<const char*>(pairs.data()), pairs.size() * 8);
    write("1rm", bytes);
    const auto v = ms_read_1rm(&h, file("1rm").c_str());
    ASSERT_TRUE(v.has_value());
    ASSERT_EQ(v->size(), 1000u);
    EXPECT_EQ((*v)[100], 7);  // both pairs on point 100: the later one
    EXPECT_EQ((*v)[0], 2);
    int nonzero = 0;
    for (auto x : *v) nonzero += x != 0;
    EXPECT_EQ(nonzero, 2);
    // Twenty bytes are one whole pair of 16 and a piece of the next, so the file is refused rather
    // than read in part.
    write("1rm", bytes.substr(0, 20));
    EXPECT_FALSE(ms_read_1rm(&h, file("1rm").c_str()).has_value());
    EXPECT_FALSE(ms_read_1rm(&h, file("none").c_str()).has_value());
}

}  // namespace
