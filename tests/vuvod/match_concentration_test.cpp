// Short names, water contents, verdicts and the compound verification table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/temp_dir.h"
#include "match_fixture.h"
#include "vuvod/match_concentration.h"
#include "vuvod/match_run.h"

namespace {

namespace fs = std::filesystem;

// Appends by the count fread returns, so a short last block is taken correctly. An unopened file
// gives empty text.
std::string slurp(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// The first path has the data-set name "cmpd_12_1_1"; cutting two parts leaves "cmpd_12", with its
// own underscore kept. A name without underscores passes unchanged.
TEST(CompoundShortName, CutsTheLastTwoUnderscoreParts) {
    // Data-set names of data-tree paths end in "_<expno>_<procno>".
    EXPECT_STREQ(compound_short_name("/data/nmr/cmpd_12/1/pdata/1/1r"), "cmpd_12");
    EXPECT_STREQ(compound_short_name("/data/nmr/one_two/1/pdata/1/1r"), "one_two");
    EXPECT_STREQ(compound_short_name("/data/plain"), "plain");
}

// The value is read from watercontent.txt in the spectrum's folder. A missing file and a text
// without a colon both give 0, so callers cannot tell them from a true zero.
TEST(WaterContent, IsTheNumberAfterTheFirstColon) {
    vexa_test::TempDir dir;
    const std::string spectrum = dir.file("s/1r");
    fs::create_directories(dir.file("s"));
    EXPECT_DOUBLE_EQ(compound_water_content(spectrum.c_str()), 0.0);  // no file
    dir.write("s/watercontent.txt", "water:1.25\nother:9\n");
    EXPECT_DOUBLE_EQ(compound_water_content(spectrum.c_str()), 1.25);
    dir.write("s/watercontent.txt", "water 1.25\n");
    EXPECT_DOUBLE_EQ(compound_water_content(spectrum.c_str()), 0.0);
}

TEST(Verdicts, SetScoresVerdictAndManualMark) {
    auto run = match_test::make_run({"a", "b"});
    struct Case {
        int choice;
        float score;
        int verdict;
    };
    // Choice and verdict do not run in parallel: 0, 1, 2 give 1, 3, 2. The same entry is redefined
    // three times and its mixture count stays 1, so this is a mark and not a counter.
    for (const Case& c : {Case{0, 1.0f, 1}, Case{1, 0.0f, 3}, Case{2, 0.501f, 2}}) {
        redefine_entry(run.get(), 1, c.choice);
        EXPECT_FLOAT_EQ(run->intensity[1], c.score);
        EXPECT_FLOAT_EQ(run->lineshape[1], c.score);
        EXPECT_EQ(run->user_results[1], c.verdict);
        EXPECT_EQ(run->mixture_counts[1], 1);
    }
    EXPECT_EQ(run->mixture_counts[0], 0);
}

TEST(VerificationTable, RowsAreWrittenInTheirFormat) {
    vexa_test::TempDir dir;
    fs::create_directories(dir.file("cmpd_12/1/pdata/1"));
    dir.write("cmpd_12/1/pdata/1/watercontent.txt", "water:1.25\n");
    const std::string spectrum = dir.file("cmpd_12/1/pdata/1/1r");
    auto run = match_test::make_run({spectrum});
    match_run_alloc_lists(run.get());
    run->values[0] = 2.5;
    run->ext_values_a[0] = 3;
    const float shift = 7.25f;
    // The bytes of the float are copied into the element instead of converting its value; the
    // table has to read them back the same way to print 7.25.
    std::memcpy(&run->ext_values_b[0], &shift, sizeof shift);
    run->lineshape[0] = 1.0f;
    run->ms_results[0] = -1;
    std::snprintf(run->result_file, sizeof run->result_file, "%s", dir.file("verification.txt").c_str());
    ASSERT_EQ(write_compound_verification_table(*run), 0);
    const std::string text = slurp(run->result_file);
    EXPECT_NE(text.find("! TITLE = compound verification"), std::string::npos);
    char head[256], row[256];
    std::snprintf(head, sizeof head, "%-30s\t%s\t%s\t%s\t%s\t%s\t%s\n", "spectrum", "concentration", "water", "proton",
                  "shift", "NMR", "MS");
    // The row ends in a tab before the newline while the heading does not, and the name column
    // holds the short name, not the path.
    std::snprintf(row, sizeof row, "%-30s\t%3.2f\t%5.3f\t%d\t%3.2f\t%3.2f\t%d\t\n", "cmpd_12", 2.5, 1.25, 3, 7.25, 1.0,
                  -1);
    EXPECT_NE(text.find(std::string(head) + row), std::string::npos) << text;
    // A file that cannot be opened: -1 and nothing written.
    std::snprintf(run->result_file, sizeof run->result_file, "%s", dir.file("none/v.txt").c_str());
    EXPECT_EQ(write_compound_verification_table(*run), -1);
    // The failed write must not create the folder either.
    EXPECT_FALSE(fs::exists(dir.file("none")));
}

}  // namespace
