/*
 * Tests how exclusion regions, each four floats with the higher limit of a pair first, are read,
 * saved, chosen in a dialog flow, found automatically and applied to data. Text and pattern files
 * are written to a temporary folder and read back, and small made-up 1D and 2D data sets give the
 * solvent search known peaks to find. The solvent tests build on each other: names map to table
 * rows, rows give texts and search targets, and targets give regions. Message boxes are answered
 * from a script, so an answer has to be pushed before the call that opens the box.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "match_fixture.h"
#include "patterns/pattern.h"
#include "toolkit/settings_store.h"
#include "vuvod/exclusion_lib.h"
#include "vuvod/match_lib.h"

namespace {

using match_test::caught_texts;
using match_test::lines_1d;
using match_test::MatchTest;
using match_test::read_header;

using Region4 = std::array<float, 4>;
// Copies the limits into an array, which has the operator== that EXPECT_EQ needs. The comparison
// is exact, without a tolerance.
Region4 r4(const ExclusionRegion& r) { return {r.v[0], r.v[1], r.v[2], r.v[3]}; }

class ExclusionTest : public MatchTest {};

TEST_F(ExclusionTest, PlainFileRegions) {
    // Six lines give four regions: the blank line and the line with only a comment are skipped,
    // while "abc" still takes a slot. Pairs written low to high are swapped, so "1 2 4 3" becomes
    // 2, 1, 4, 3.
    std::string text = "7.5 7.3 # comment\n7.3 7.5\n\n# only a comment\nabc\n1 2 4 3\n";
    const std::string file = dir_.write("excl.txt", text);
    ExclusionRegion regions[32] = {};
    // Starts at -1 so that a count the reader never sets cannot pass for a result.
    int count = -1;
    ASSERT_EQ(exclusions_read_file(file.c_str(), &count, regions), 0);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(r4(regions[0]), (Region4{7.5f, 7.3f, 0, 0}));
    EXPECT_EQ(r4(regions[1]), (Region4{7.5f, 7.3f, 0, 0}));
    EXPECT_EQ(r4(regions[2]), (Region4{0, 0, 0, 0}));  // unreadable numbers stay 0
    EXPECT_EQ(r4(regions[3]), (Region4{2, 1, 4, 3}));
    // 40 lines give 32 regions, without a question.
    std::string many;
    // Line i holds "i+1 i", already high to low, so the last region kept, at index 31, must read
    // 32 31.
    for (int i = 0; i < 40; ++i) many += std::to_string(i + 1) + " " + std::to_string(i) + "\n";
    ASSERT_EQ(exclusions_read_file(dir_.write("many.txt", many).c_str(), &count, regions), 0);
    EXPECT_EQ(count, 32);
    EXPECT_EQ(r4(regions[31]), (Region4{32, 31, 0, 0}));
    // No file, no usable name.
    EXPECT_EQ(exclusions_read_file(dir_.file("none.txt").c_str(), &count, regions), -1);
    // A name of blanks only fails like a missing file.
    EXPECT_EQ(exclusions_read_file("  ", &count, regions), -1);
    // Written and read back equal.
    std::string name = dir_.file("saved.excl");
    char buffer[192];
    std::snprintf(buffer, sizeof buffer, "%s", name.c_str());
    // These values are exact in binary and need at most two decimals, so the round trip through
    // text can be compared without a tolerance.
    const ExclusionRegion two[2] = {{{9.5f, 9.25f, 0, 0}}, {{4.75f, 4.5f, 1.5f, 1.25f}}};
    ASSERT_EQ(exclusions_savefile(buffer, 0, 2, two), 0);
    ExclusionRegion back[32] = {};
    ASSERT_EQ(exclusions_read_file(name.c_str(), &count, back), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(r4(back[0]), r4(two[0]));
    EXPECT_EQ(r4(back[1]), r4(two[1]));
}

// Writes a pattern with the given number of areas and returns its path. The file name depends only
// on the number of areas, so a second call with the same number in the same folder replaces the
// first file.
std::string pattern_file(const vexa_test::TempDir& dir, int areas, bool version_last) {
    PatternPtr p(pattern_new(nullptr));
    std::snprintf(p->name, sizeof p->name, "solvent");
    for (int i = 0; i < areas; ++i) {
        // Area i runs from 50+i to 40+i in the first pair and from 8.0-0.1i to 7.95-0.1i in the
        // second. The reader puts the second pair first, so area 0 comes back as 8.0, 7.95, 50,
        // 40.
        const float c[4] = {50.0f + i, 40.0f + i, 8.0f - 0.1f * i, 7.95f - 0.1f * i};
        pattern_add_item(p.get(), c, "a");
    }
    const std::string path = dir.file("p" + std::to_string(areas) + ".pat");
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!version_last) std::fprintf(f, "$##980301\n\n");
    pattern_write(p.get(), f);
    if (version_last) std::fprintf(f, "\n$##980301\n");
    std::fclose(f);
    return path;
}

TEST_F(ExclusionTest, PatternFileRegions) {
    ExclusionRegion regions[32] = {};
    int count = 0;
    // The version line anywhere, even last, makes a pattern file.
    ASSERT_EQ(exclusions_read_file(pattern_file(dir_, 2, true).c_str(), &count, regions), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(r4(regions[0]), (Region4{8.0f, 7.95f, 50.0f, 40.0f}));
    // 40 areas: asked before the first 32 are used.
    const std::string forty = pattern_file(dir_, 40, false);
    // The answer must be queued before the read, because the question is asked and answered inside
    // that call.
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    ASSERT_EQ(exclusions_read_file(forty.c_str(), &count, regions), 0);
    EXPECT_EQ(count, 32);
    // Fatal on failure, since back() on an empty list is undefined.
    ASSERT_FALSE(shown().empty());
    EXPECT_NE(shown().back().text.find("maximum number of exclusion segments  reached."), std::string::npos);
    // The same file with the answer No gives -1 instead of a shortened list.
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    EXPECT_EQ(exclusions_read_file(forty.c_str(), &count, regions), -1);
}

TEST_F(ExclusionTest, LastRegionsAndTheDialogFlow) {
    ExclusionRegion table[32] = {};
    table[0] = {{7.5f, 7.25f, 0, 0}};
    // Slot 5 is used while 1 to 4 stay empty, which shows that the saved table keeps positions and
    // does not close gaps.
    table[5] = {{2.5f, 2.0f, 0, 0}};
    ASSERT_EQ(exclusions_save_last(table), 0);
    char path[kSessionPathSize];
    ASSERT_EQ(session_file_path(path, sizeof path, "exclusions_last"), 0);
    const std::string stored = vexa_test::read_file(path);
    int numbers = 0;
    // The file is one line with one space per number: 32 regions of 4 values make 128, empty slots
    // included.
    for (const char c : stored) numbers += c == ' ';
    EXPECT_EQ(numbers, 128);
    EXPECT_EQ(stored.find('\n'), std::string::npos);
    ExclusionRegion back[32];
    // Filled with ones so that the empty slots pass only if loading really writes their zeros.
    for (auto& r : back) r = {{1, 1, 1, 1}};
    ASSERT_EQ(exclusions_load_last(back), 0);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(r4(back[i]), r4(table[i])) << i;
    // Source 1: the last regions; count of the non-empty slots, slots kept.
    int count = 0, result = 0;
    char name[192] = "";
    // The fifth argument is the source. The sixth is 0 here, which runs the choice without opening
    // the editor.
    ASSERT_EQ(exclusions_load_save(back, &count, name, 1, 1, 0, &result), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(r4(back[5]), r4(table[5]));
    // Source 0: nothing.
    ASSERT_EQ(exclusions_load_save(back, &count, name, 1, 0, 0, nullptr), 0);
    EXPECT_EQ(count, 0);
    // Source 2: the file; a missing one is reported.
    std::snprintf(name, sizeof name, "%s", dir_.write("e.txt", "5.0 4.0\n3 2\n").c_str());
    ASSERT_EQ(exclusions_load_save(back, &count, name, 1, 2, 0, nullptr), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(r4(back[1]), (Region4{3, 2, 0, 0}));
    std::snprintf(name, sizeof name, "%s", dir_.file("missing.txt").c_str());
    EXPECT_EQ(exclusions_load_save(back, &count, name, 1, 2, 0, nullptr), -1);
    EXPECT_TRUE(shown_with("unable to open exclusion file"));
    // A cancelled editor: -1 without a message.
    caught_texts().clear();
    plat::script_push(plat::step_click("Cancel"));
    EXPECT_EQ(exclusions_load_save(back, &count, name, 1, 1, 1, &result), -1);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(caught_texts().empty());
}

// A name must match a whole table entry, with case ignored: "DIMETHYLSULFOXIDE-D6" finds row 1,
// but "h2o mix" finds nothing although it contains a known name. Row 0 means no solvent and is a
// valid result, so callers must test for -1 and not for zero.
TEST(SolventTable, IndexOfNames) {
    struct Case {
        const char* name;
        int index;
    };
    const Case cases[] = {{"dmso", 1},           {"DIMETHYLSULFOXIDE-D6", 1}, {"CD2Cl2", -1}, {"acetone-d6", 5},
                          {"90% H2O + 10% D2O", 2}, {"h2o mix", -1},             {"D2O", 2},     {"no solvent", 0},
                          {"MeOD", 8},           {"CDCl3", 3},                {"THF", -1},    {"unknown", -1}};
    for (const Case& c : cases) EXPECT_EQ(solvent_index(c.name), c.index) << c.name;
    EXPECT_STREQ(solvent_row(5).formula, "C3D6O");
}

// A data set with its acquisition nuclei and solvent.
std::string acquired_set(const vexa_test::TempDir& dir, const std::string& name, const std::vector<std::int32_t>& p,
                         const char* nucleus, const char* solvent) {
    const std::string path = bucket_test::write_1d_set(dir.path(), name, p);
    // Nucleus and solvent go into the acqus file of experiment folder 10. It has to exist before
    // the header is read, so the tests call read_header on the returned path afterwards.
    dir.write(name + "/10/acqus", std::string("##TITLE= t\n##JCAMPDX= 5.0\n##$NUC1= <") + nucleus +
                                      ">\n##$SOLVENT= <" + solvent + ">\n##END=\n");
    return path;
}

TEST_F(ExclusionTest, SolventTexts) {
    // The intensities are all zero because these texts depend on nucleus and solvent, not on
    // peaks.
    const std::vector<std::int32_t> flat(1024, 0);
    auto h1 = read_header(acquired_set(dir_, "h1", flat, "1H", "Acetone"));
    auto c13 = read_header(acquired_set(dir_, "c13", flat, "13C", "Acetone"));
    auto n15 = read_header(acquired_set(dir_, "n15", flat, "15N", "Acetone"));
    ASSERT_TRUE(h1 && c13 && n15);
    std::string text;
    ASSERT_EQ(solvent_info_text(h1.get(), "Acetone", &text), 0);
    // The two spaces after "qin," belong to the expected text, as the comparison is exact.
    EXPECT_EQ(text, "2.05 ppm, qin,  J(HD)=2.2 Hz residual water signal: 2.83 ppm");
    ASSERT_EQ(solvent_info_text(c13.get(), "acetone-d6", &text), 0);
    EXPECT_EQ(text, "29.92 ppm, sept, J(HD)=19.4 Hz; 206.68 ppm, m");
    ASSERT_EQ(solvent_info_text(h1.get(), "DMSO", &text), 0);
    EXPECT_EQ(text, "2.50 ppm, qin,  J(HD)=1.9 Hz residual water signal: 3.85 ppm");
    // Acetone is known, so this failure comes from the nucleus; in the next call the nucleus is
    // fine and the name is unknown.
    EXPECT_EQ(solvent_info_text(n15.get(), "Acetone", &text), -1);
    EXPECT_EQ(solvent_info_text(h1.get(), "CD2Cl2", &text), -1);
    // Emptied so that the comparison sees only what the next call produces.
    text.clear();
    hsqc_signal_text(&text, 2.5, 39.15, 21.9);
    EXPECT_EQ(text, "2.50, 39.15 ppm J(CD)=21.9 Hz");
}

TEST_F(ExclusionTest, TargetsOfTheAutomaticSearch) {
    const std::vector<std::int32_t> flat(1024, 0);
    auto h1 = read_header(acquired_set(dir_, "h1", flat, "1H", "Acetone"));
    auto c13 = read_header(acquired_set(dir_, "c13", flat, "13C", "Acetone"));
    auto n15 = read_header(acquired_set(dir_, "n15", flat, "15N", "Acetone"));
    AutoTargets t;
    std::string error;
    // The two flags after the header ask for the solvent and the reference. With a null name the
    // solvent comes from the data set, here Acetone, which gives its 1H line at 2.05 and the water
    // line at 2.83 ppm.
    ASSERT_EQ(auto_exclusion_targets(h1.get(), 1, 0, nullptr, 1, &t, &error), 0);  // the data set's solvent
    ASSERT_EQ(t.n, 2);
    EXPECT_DOUBLE_EQ(t.w2[0], 2.05);
    EXPECT_DOUBLE_EQ(t.hw[0], 0.1);
    EXPECT_DOUBLE_EQ(t.w2[1], 2.83);
    EXPECT_EQ(t.m2[1], 0);
    // The order is solvent lines first, reference last: 29.92, 206.68, then 0 ppm. The second line
    // has a half-width of 2.0 ppm, against 0.1 for the 1H line above.
    ASSERT_EQ(auto_exclusion_targets(c13.get(), 1, 1, "Acetone", 1, &t, &error), 0);
    ASSERT_EQ(t.n, 3);
    EXPECT_DOUBLE_EQ(t.w2[0], 29.92);
    EXPECT_DOUBLE_EQ(t.w2[1], 206.68);
    EXPECT_DOUBLE_EQ(t.hw[1], 2.0);
    EXPECT_DOUBLE_EQ(t.w2[2], 0.0);  // the reference, no water in 13C
    // The reference alone adds nothing in 1D.
    ASSERT_EQ(auto_exclusion_targets(h1.get(), 0, 1, nullptr, 1, &t, &error), 0);
    EXPECT_EQ(t.n, 0);
    EXPECT_EQ(auto_exclusion_targets(n15.get(), 1, 0, "Acetone", 1, &t, &error), -1);
    EXPECT_EQ(error, "automatic solvent extraction is available for 1H and 13C only");
    EXPECT_EQ(auto_exclusion_targets(h1.get(), 1, 0, "CD2Cl2", 1, &t, &error), -1);
    EXPECT_EQ(error, "Unknown solvent");
    // 2D: the reference alone gives (0, 0) with zero half-widths.
    SpectrumHeader plane = *h1;
    plane.dim_code = 2;
    plane.width[0] = plane.width[1] = 10.0f;
    ASSERT_EQ(auto_exclusion_targets(&plane, 0, 1, nullptr, 1, &t, &error), 0);
    ASSERT_EQ(t.n, 1);
    EXPECT_EQ(t.hw1, 0.0);
    EXPECT_EQ(t.hw2, 0.0);
}

TEST_F(ExclusionTest, AutomaticSearchOnAnAcetoneSpectrum) {
    // 16,384 points over 10 .. 0 ppm at 100 MHz: 0.00061 ppm a point.
    constexpr int n = 16384;
    // Converts ppm to a point index, with 10 ppm at point 0: 6.0 ppm gives 4/10 * 16384 = 6553.6.
    auto point = [](double ppm) { return (10.0 - ppm) / 10.0 * n; };
    // 2.2 Hz at 100 MHz is 0.022 ppm, or about 36 points between neighbouring lines.
    const double j_points = 2.2 / 100.0 / 10.0 * n;
    std::vector<std::array<double, 3>> lines;
    const double weights[5] = {1, 2, 3, 2, 1};
    // Five lines of relative height 1:2:3:2:1 around 2.05 ppm. The outer ones lie 0.044 ppm from
    // the centre, well inside the half-width of 0.1 ppm.
    for (int k = -2; k <= 2; ++k) lines.push_back({point(2.05) + k * j_points, 2e5 * weights[k + 2], 3});
    lines.push_back({point(2.83), 5e5, 4});
    // At 9e5 it is higher than the solvent's tallest line, 6e5, so a search that simply took the
    // strongest peak would be caught.
    lines.push_back({point(6.0), 9e5, 4});  // a signal of the sample
    auto h = read_header(acquired_set(dir_, "acetone", lines_1d(n, lines), "1H", "Acetone"));
    ASSERT_TRUE(h);
    ExclusionRegion regions[32] = {};
    int count = 1;
    regions[0] = {{9.9f, 9.8f, 0, 0}};  // kept
    // Holds a text beforehand to show that success empties it.
    char error[128] = "x";
    // The reference is asked for as well, but there is no line at 0 ppm; a region there would fail
    // the window check below.
    ASSERT_EQ(get_auto_exclusions(h.get(), 1, 1, nullptr, 1, regions, &count, error), 0);
    EXPECT_STREQ(error, "");
    ASSERT_GT(count, 2);
    bool solvent = false, water = false;
    for (int i = 1; i < count; ++i) {
        const ExclusionRegion& r = regions[i];
        EXPECT_GE(r.v[0], r.v[1]);
        // The windows are 0.11 ppm to each side of 2.05 and 2.83. For the solvent that is its
        // half-width of 0.1 plus a margin of 0.01.
        const bool in_solvent = r.v[0] <= 2.16f && r.v[1] >= 1.94f, in_water = r.v[0] <= 2.94f && r.v[1] >= 2.72f;
        EXPECT_TRUE(in_solvent || in_water) << r.v[0] << " " << r.v[1];
        // Lying in the window is not enough: at least one region must also cover the shift itself.
        solvent = solvent || (r.v[0] >= 2.05f && r.v[1] <= 2.05f);
        water = water || (r.v[0] >= 2.83f && r.v[1] <= 2.83f);
    }
    EXPECT_TRUE(solvent);
    EXPECT_TRUE(water);
    EXPECT_EQ(r4(regions[0]), (Region4{9.9f, 9.8f, 0, 0}));
    // A full table: refused at once, nothing added.
    count = 31;
    ASSERT_EQ(get_auto_exclusions(h.get(), 1, 0, "Acetone", 1, regions, &count, error), -1);
    EXPECT_STREQ(error, "too many exclusion regions");
    EXPECT_EQ(count, 31);
    // Neither solvent nor reference: nothing to do.
    EXPECT_EQ(get_auto_exclusions(h.get(), 0, 0, nullptr, 1, regions, &count, error), 0);
}

TEST_F(ExclusionTest, MaskOfPoints) {
    // Any non-zero filler works; a zero then marks an excluded point.
    std::vector<std::int32_t> data(100, 7);
    auto h = read_header(bucket_test::write_1d_set(root(), "mask", data));
    ASSERT_TRUE(h);
    // 10 .. 0 ppm over 100 points: 0.1 ppm a point.
    const ExclusionRegion r[2] = {{{9.0f, 8.5f, 0, 0}}, {{0.2f, -5.0f, 0, 0}}};
    regions_to_points_clamped(h.get(), data.data(), r, 2);
    int zero = 0;
    for (const std::int32_t v : data) zero += v == 0;
    EXPECT_EQ(data[9], 7);
    EXPECT_EQ(data[10], 0);
    EXPECT_EQ(data[14], 0);
    EXPECT_EQ(data[15], 7);
    EXPECT_EQ(data[97], 7);
    EXPECT_EQ(data[98], 0);
    EXPECT_EQ(data[99], 0);
    EXPECT_EQ(zero, 7);
}

TEST(StrongestPeakInBox, EntriesBetweenTheGuards) {
    // Columns w1, w2, intensity of five entries; entries 0 and 4 are the
    // guards, entry 2 ties with entry 3's intensity outside the box.
    const std::int32_t peaks[] = {0, 5, 6, 20, 5, /* w2 */ 0, 5, 6, 20, 5, /* values */ 0, 10, 30, 99, 500};
    int index = 0;
    std::int32_t intensity = 0;
    // In the box 4 to 7 on both axes lie entries 1 (10) and 2 (30); entry 3 with 99 is outside at
    // 20, so entry 2 wins.
    EXPECT_EQ(strongest_peak_in_box(peaks, 5, 5, 4, 7, 4, 7, &index, &intensity), 1);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(intensity, 30);
    // An empty box overwrites the earlier 2 and 30 with -1 and 0, so no old result is left
    // standing.
    EXPECT_EQ(strongest_peak_in_box(peaks, 5, 5, 30, 40, 0, 100, &index, &intensity), 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(intensity, 0);
}

}  // namespace

namespace {

TEST_F(ExclusionTest, AutomaticSearchOnACosyPlane) {
    // 128 x 128 points over 10 .. 0 ppm on both axes: the DMSO line on the
    // diagonal at 2.50 ppm, water at 3.85 ppm and a sample peak at 7 ppm.
    auto blob = [](int r, int c, double at, double height) {
        // Both axes share one scale, so one shift gives row and column: 2.5 ppm is point 96. The
        // peak is a Gaussian with a standard deviation of 2 points, about 0.16 ppm.
        const double p = (10.0 - at) / 10.0 * 128.0, dr = r - p, dc = c - p;
        return height * std::exp(-(dr * dr + dc * dc) / 8.0);
    };
    const std::string path = bucket_test::write_2d_set(root(), "cosy", 128, 16, [&](int r, int c) {
        // The remainder adds a repeatable background of 0 to 10, tiny against peaks of millions,
        // so each run sees the same data.
        return static_cast<std::int32_t>(blob(r, c, 2.5, 4e6) + blob(r, c, 3.85, 2e6) + blob(r, c, 7.0, 3e6) +
                                         ((r * 7 + c * 13) % 11));
    });
    // No solvent is stored here, so the calls below must name DMSO themselves.
    dir_.write("cosy/10/acqus", "##TITLE= t\n##JCAMPDX= 5.0\n##$NUC1= <1H>\n##$NUC2= <1H>\n##END=\n");
    auto h = read_header(path);
    ASSERT_TRUE(h);
    ExclusionRegion regions[32] = {};
    int count = 0;
    char error[128] = "";
    ASSERT_EQ(get_auto_exclusions(h.get(), 1, 0, "DMSO", 1, regions, &count, error), 0) << error;
    ASSERT_GE(count, 2);
    // True if a single region holds the shift on both axes. One number is enough because the peaks
    // lie on the diagonal.
    auto covers = [&](double ppm) {
        for (int i = 0; i < count; ++i) {
            const ExclusionRegion& r = regions[i];
            if (r.v[0] >= ppm && r.v[1] <= ppm && r.v[2] >= ppm && r.v[3] <= ppm) return true;
        }
        return false;
    };
    EXPECT_TRUE(covers(2.5));
    EXPECT_TRUE(covers(3.85));
    // The sample peak is higher than the water peak, so it must be left out for its position, not
    // its height.
    EXPECT_FALSE(covers(7.0));
    // 31 regions are accepted in 2D, 32 are not.
    count = 31;
    // Only one slot is free. The return value is left open, but the table must end full, and a
    // failure must carry the text that names the solvent.
    const int rc = get_auto_exclusions(h.get(), 1, 0, "DMSO", 1, regions, &count, error);
    EXPECT_EQ(count, 32);
    if (rc != 0) {
        EXPECT_STREQ(error, "too many exclusion regions from solvent");
    }
    // Now the count is 32, so the call is refused with the general text and the count stays as it
    // is.
    EXPECT_EQ(get_auto_exclusions(h.get(), 1, 0, "DMSO", 1, regions, &count, error), -1);
    EXPECT_STREQ(error, "too many exclusion regions");
    EXPECT_EQ(count, 32);
}

}  // namespace
