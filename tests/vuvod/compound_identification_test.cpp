/*
 * Exercises compound identification and the description check on small synthetic 1D spectra
 * written to disk. The fixture builds a mixture as master, attaches one reference file and
 * describes up to two signal ranges in ppm; each test then calls the matcher or the checker and
 * reads scores, regions, message boxes or the report file. The signal search is also driven
 * directly on a plain data array, without files or fixture. Steps for the report window are queued
 * before the call that opens it.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "buckets/bucket_data_sets.h"
#include "match_fixture.h"
#include "platform/script_queue.h"
#include "toolkit/settings_store.h"
#include "vuvod/compound_identification.h"
#include "vuvod/match_run.h"

namespace {

using match_test::lines_1d;
using match_test::make_run;
using match_test::MatchTest;
using match_test::read_header;

constexpr int kIdPoints = 4096;
constexpr double kIdStep = 10.0 / kIdPoints;

// The ppm value falls as the point index rises: point 0 is 10 ppm and point 2048 is 5 ppm. A range
// given as rising points therefore becomes a falling ppm range.
double id_ppm_of(int point) { return 10.0 - point * kIdStep; }

class IdentificationTest : public MatchTest {
protected:
    std::string set(const std::string& name, const std::vector<std::array<double, 3>>& lines, int n = kIdPoints) {
        return bucket_test::write_1d_set(root(), name, lines_1d(n, lines));
    }
    // The mixture as master, the reference as the list, two described signals.
    std::unique_ptr<MatchRun> run_of(const std::string& reference, std::vector<int> use) {
        // The run keeps only a raw pointer to this header, and a further call replaces the header,
        // so only the run made last may be used.
        master_ = read_header(set("mix", {{{1000, 1e6, 4}, {2000, 2e6, 4}, {3000, 1e6, 4}}}));
        auto run = make_run({reference});
        run->master = master_.get();
        run->min_linewidth = 5.0f;
        // The mixture's signals at 1000 and 2000 fall inside these ranges, the one at 3000 in
        // neither. Points 950 to 1060 become about 7.68 to 7.41 ppm. With two rows here, use may
        // hold at most two entries.
        const int ranges[][2] = {{950, 1060}, {1950, 2050}};
        run->desc_count = static_cast<int>(use.size());
        for (int k = 0; k < run->desc_count; ++k) {
            run->desc_from[k] = id_ppm_of(ranges[k][0]);
            run->desc_to[k] = id_ppm_of(ranges[k][1]);
            run->desc_use[k] = use[static_cast<std::size_t>(k)];
        }
        return run;
    }
    std::unique_ptr<SpectrumHeader> master_;
};

TEST_F(IdentificationTest, ScoresOfOneAndOfTwoSignals) {
    // The reference lies 4 and 3 points off the mixture's signals, about 0.01 ppm, so a high score
    // needs the match to tolerate a small shift.
    const std::string reference = set("ref", {{{1004, 1e6, 4}, {2003, 1e6, 4}}});
    auto run = run_of(reference, {1, 0});
    testing::internal::CaptureStdout();
    EXPECT_EQ(match_identify_compounds(run.get()), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GT(run->intensity[0], 0.95f);
    EXPECT_FLOAT_EQ(run->intensity[0], static_cast<float>(run->region_values_entry[0]));
    // One used signal yields no second score; this value rises above 0.9 only when both signals
    // are used, as in the second run below.
    EXPECT_EQ(run->lineshape[0], 0.0f);
    EXPECT_NE(out.find("p-match = "), std::string::npos);
    // The window found lies on the mixture's signal.
    const Region w = run->master_regions[0];
    // The tolerance of 3 points shuts out the reference's own position at 1004, which proves that
    // the window is given in the mixture's points.
    EXPECT_NEAR((w.first_col + w.last_col) / 2.0, 1000.0, 3.0);
    run = run_of(reference, {1, 1});
    testing::internal::CaptureStdout();
    match_identify_compounds(run.get());
    testing::internal::GetCapturedStdout();
    EXPECT_GT(run->intensity[0], 0.95f);
    EXPECT_GT(run->lineshape[0], 0.9f);
    EXPECT_EQ(run->region_counts[0], 2);
}

TEST_F(IdentificationTest, MissingMasterUnreadableReferenceAndReportedMismatch) {
    auto run = run_of(root() + "/none/10/pdata/1/1r", {1});
    // A non-zero start value shows that an unreadable reference has its score reset to 0, while
    // the call still returns 1.
    run->intensity[0] = 0.5f;
    testing::internal::CaptureStdout();
    EXPECT_EQ(match_identify_compounds(run.get()), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(shown_with("error reading fb parameters"));
    EXPECT_EQ(run->intensity[0], 0.0f);
    // A reference without the second signal, reported.
    // The second signal runs far past its range: not found.
    run = run_of(set("ref", {{{1004, 1e6, 4}, {2000, 1e6, 80}}}), {1, 1});
    run->report_mismatch = 1;
    testing::internal::CaptureStdout();
    match_identify_compounds(run.get());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(shown_with("Error, mismatch between vuvod and description\n \nno signal found between"));
    run->master = nullptr;
    // Without a master both functions return 0 before touching the scores, so this value has to
    // survive.
    run->intensity[0] = 0.5f;
    EXPECT_EQ(match_identify_compounds(run.get()), 0);
    EXPECT_EQ(check_vuvod_description(run.get()), 0);
    EXPECT_EQ(run->intensity[0], 0.5f);
}

TEST(DescribedSignal, SearchCases) {
    SpectrumHeader h{};
    h.SI[0] = 100;
    h.width[0] = 1.0f;
    h.step[0] = 0.01f;  // point p at 1 - p / 100 ppm
    // The half point keeps float rounding from slipping to a neighbouring index: point 40 becomes
    // 0.595 ppm, which is 40.5 steps below 1 ppm.
    const auto ppm = [](int p) { return static_cast<float>(1.0 - (p + 0.5) * 0.01); };
    std::vector<std::int32_t> data(100, 0);
    Region r{1, 1, 0, 0};
    int threshold = -1;
    // All zeros: found as the whole range, threshold 0.
    EXPECT_EQ(find_described_signal(h, &r, data, ppm(40), ppm(60), 3, 0.1f, 0.05f, &threshold), 1);
    EXPECT_EQ(threshold, 0);
    EXPECT_EQ(r.first_col, 40);
    EXPECT_EQ(r.last_col, 60);
    // A signal over both ends within the tolerance: shrunk to the range.
    for (int i = 35; i <= 65; ++i) data[static_cast<std::size_t>(i)] = 1000;
    ASSERT_EQ(find_described_signal(h, &r, data, ppm(40), ppm(60), 3, 0.1f, 0.05f, &threshold), 1);
    EXPECT_LE(r.last_col - r.first_col + 1, 21);
    EXPECT_GE(r.first_col, 40);
    EXPECT_LE(r.last_col, 60);
    // Beyond the range by more than the tolerance: not found.
    for (int i = 20; i <= 65; ++i) data[static_cast<std::size_t>(i)] = 1000;
    EXPECT_EQ(find_described_signal(h, &r, data, ppm(40), ppm(60), 3, 0.1f, 0.05f, &threshold), 0);
    // A range above the axis and past its end reads only the data.
    std::fill(data.begin(), data.end(), 0);
    for (int i = 2; i <= 10; ++i) data[static_cast<std::size_t>(i)] = 500;
    // Unclipped, 3 and -2 ppm would be points -200 and 300 of an array that holds 0 to 99.
    EXPECT_EQ(find_described_signal(h, &r, data, 3.0f, -2.0f, 3, 0.5f, 0.05f, &threshold), 1);
    EXPECT_GE(r.first_col, 0);
    EXPECT_LE(r.last_col, 99);
}

// The text browser of the check's report, closed by the script.
void browse_closed() {
    plat::script_push(plat::step_run([](const plat::ScriptContext& c) { EXPECT_EQ(c.title, "File Display"); }));
    plat::script_push(plat::step_close());
}

TEST_F(IdentificationTest, DescriptionCheckReportsResolutionAndCutsLines) {
    // The reference at twice the resolution: every signal found, one line.
    const std::string reference = set("ref", {{{2008, 1e6, 8}, {4006, 1e6, 8}}}, 2 * kIdPoints);
    auto run = run_of(reference, {1, 1});
    // A name of 300 characters forces the cut: snprintf limits it to the field, and the report
    // must still keep each line within 255 characters.
    const std::string name(300, 'n');
    std::snprintf(run->compound_name, sizeof run->compound_name, "%s", name.c_str());
    browse_closed();
    EXPECT_EQ(check_vuvod_description(run.get()), 1);
    char path[512];
    ASSERT_EQ(session_file_path(path, sizeof path, "mo_text_browse"), 0);
    const std::string text = bucket_test::read_text_file(path);
    EXPECT_NE(text.find("res = "), std::string::npos);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 255u);
    // A missing signal adds its line.
    run = run_of(set("one", {{{1004, 1e6, 4}, {2000, 1e6, 80}}}), {1, 1});
    browse_closed();
    EXPECT_EQ(check_vuvod_description(run.get()), 1);
    EXPECT_NE(bucket_test::read_text_file(path).find("no signal found between"), std::string::npos);
}

}  // namespace
