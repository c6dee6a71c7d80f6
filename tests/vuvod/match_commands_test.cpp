// The table file of a match over several masters and the master list checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "match_fixture.h"
#include "viewer/model/Viewer_objects.h"
#include "vuvod/match_commands.h"
#include "vuvod/match_run.h"

namespace {

// Lines keep their newline, which is why the expected rows end in one. A file that cannot be
// opened gives an empty list.
std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> out;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        char line[8192];
        while (std::fgets(line, sizeof line, f)) out.emplace_back(line);
        std::fclose(f);
    }
    return out;
}

TEST(MatchTable, ColumnsAreTheFirstMastersReferences) {
    std::vector<std::unique_ptr<MatchRun>> results;
    results.push_back(match_test::make_run({"/d/a/1r", "/d/b/1r"}));
    // This run knows only the second reference. Its score has to reach column b by path; placing
    // it by index would put it under column a, which must read 0 for this master.
    results.push_back(match_test::make_run({"/d/b/1r"}));
    results[0]->intensity[0] = 0.5f;
    results[0]->intensity[1] = 0.25f;
    results[1]->intensity[0] = 0.75f;
    results[1]->lineshape[0] = 0.25f;
    results[1]->lineshape_mode = 1;  // the mean of both scores
    const char* masters[] = {"/m/one/1r", "/m/two/1r", nullptr};
    vexa_test::TempDir dir;
    const std::string file = dir.file("result.txt");
    ASSERT_EQ(write_match_table(results, masters, 2, file.c_str()), 0);
    char head[512], row1[512], row2[512];
    std::snprintf(head, sizeof head, "\"%-64s\"\t\"%s\"\t\"%s\"\n", " ", "/d/a/1r", "/d/b/1r");
    std::snprintf(row1, sizeof row1, "\"%-64s\"\t%8.5f\t%8.5f\n", "/m/one/1r", 0.5, 0.25);
    std::snprintf(row2, sizeof row2, "\"%-64s\"\t%8.5f\t%8.5f\n", "/m/two/1r", 0.0, 0.5);
    // The suffix is added to the given result name. The second row shows 0.5, the mean of 0.75 and
    // 0.25, while the first run keeps its plain intensities.
    EXPECT_EQ(lines_of(file + ".table"), (std::vector<std::string>{head, row1, row2}));
    // No folder for the table: -1.
    EXPECT_EQ(write_match_table(results, masters, 2, dir.file("none/r.txt").c_str()), -1);
}

// The last path component must be 2rr as a whole, in either case and after either kind of slash.
// "2rrx" is too long, and "rr" is shorter than the name sought, so a comparison from the end must
// not run past its start. Each list ends with a null pointer.
TEST(MatchMasters, ProcessedTwoDimensionalPathsAreFound) {
    const struct {
        std::vector<const char*> names;
        int found;
    } cases[] = {
        {{"/a/1r", "/b/2rr", nullptr}, 1}, {{"/a/2RR", nullptr}, 1}, {{"c:\\x\\2rr", nullptr}, 1},
        {{"/a/1r", "/a/2rrx", nullptr}, 0}, {{"rr", nullptr}, 0},     {{nullptr}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(paths_include_2rr(c.names.data()), c.found) << (c.names[0] ? c.names[0] : "");
    EXPECT_EQ(paths_include_2rr(nullptr), 0);
}

// An unknown path and a null path both give -1, so the result has to be checked before it is used
// as an index.
TEST(MatchMasters, PathIndexComparesPaths) {
    auto run = match_test::make_run({"/d/a/1r", "/d/b/1r"});
    EXPECT_EQ(match_run_path_index(*run, "/d/b/1r"), 1);
    EXPECT_EQ(match_run_path_index(*run, "/d/c/1r"), -1);
    EXPECT_EQ(match_run_path_index(*run, nullptr), -1);
}

}  // namespace

namespace {

TEST(MatchMasters, PredictedSignalsAndExclusionsAreShownOnTheObject) {
    auto run = match_test::make_run({"/ref/a/1r"});
    std::unique_ptr<ViewerObject> object = new_object(kKind1D);
    // Without predictions or exclusions nothing is switched on.
    match_show_prediction_markers(object.get(), *run);
    EXPECT_EQ(object->signal_marker_switch, 0);
    EXPECT_EQ(object->region_bar_switch, 0);
    // Each prediction takes three floats and each exclusion four, so counts of 2 and 1 must copy
    // exactly 6 and 4 values, in order. The rising numbers would reveal a shifted or shortened
    // copy.
    run->prediction_count = 2;
    for (int k = 0; k < 6; ++k) run->predictions[static_cast<std::size_t>(k)] = static_cast<float>(k + 1);
    run->exclusion_count = 1;
    for (int k = 0; k < 4; ++k) run->exclusions[static_cast<std::size_t>(k)] = 10.0f + static_cast<float>(k);
    match_show_prediction_markers(object.get(), *run);
    EXPECT_EQ(object->signal_marker_switch, 1);
    EXPECT_EQ(object->signal_markers, (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(object->region_bar_switch, 1);
    EXPECT_EQ(object->region_bars, (std::vector<float>{10, 11, 12, 13}));
}

}  // namespace
