/*
 * Runs the mixture method of the bucket match on small synthetic 1D spectra and checks the scores,
 * counts and printed lines it leaves in a MatchRun. A test writes its spectra to disk with set(),
 * builds a run with run_of(), changes the fields it is about, and starts it with run_quiet(),
 * which keeps the printed text in out_ for the checks. Signal positions are given in points while
 * the search limits of the run are in ppm, so the expected results rest on converting one into the
 * other. The last test calls the window and resampling helpers directly, without a run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "data/pattern_records.h"
#include "match_fixture.h"
#include "patterns/pattern.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_run.h"
#include "vuvod/mixture_match.h"
#include "vuvod/region_match_display.h"

namespace {

using match_test::caught_texts;
using match_test::lines_1d;
using match_test::make_run;
using match_test::MatchTest;
using match_test::read_header;

constexpr int kMixPoints = 4096;           // 10 .. 0 ppm at 100 MHz
constexpr double kMixStep = 10.0 / kMixPoints;  // ppm per point
constexpr std::uint32_t kMixQuietTurn = kMatchQuiet | kMatchCompleteTurn;

int mix_shift_points(double ppm) { return static_cast<int>(std::lround(ppm / kMixStep)); }

class MixtureMatchTest : public MatchTest {
protected:
    // Each line is {position, height, width}, position and width in points. offset is the ppm
    // value where the axis starts, so a lower one moves the same points to lower ppm.
    std::string set(const std::string& name, const std::vector<std::array<double, 3>>& lines, double offset = 10.0) {
        return bucket_test::write_1d_set(root(), name, lines_1d(kMixPoints, lines), offset);
    }
    // A run of the mixture method with the master at path.
    std::unique_ptr<MatchRun> run_of(const std::string& master, const std::vector<std::string>& list) {
        // The fixture owns the header and the run only points at it. The next run_of() frees the
        // previous header, so start a run before building another one.
        master_ = read_header(master);
        auto run = make_run(list);
        run->master = master_.get();
        run->method = kMatchSubSpectra;
        run->flags = kMixQuietTurn;
        run->max_coupling = 2.0f;
        run->min_linewidth = 1.0f;
        // 0.05 ppm is 20.5 points, room enough for the 8-point offsets of the tests but not for
        // reaching a neighbouring signal.
        run->shift_variation = 0.05f;
        // Negative, so that a shift of 0 passes as well; several tests match a spectrum with
        // itself.
        run->min_shift = -1.0f;
        return run;
    }
    // out_ holds the text of the latest call only. The capture ends before returning, because
    // gtest allows just one stdout capture at a time and the caller may start another run.
    int run_quiet(MatchRun* run) {
        testing::internal::CaptureStdout();
        const int rc = run_bucket_match(run);
        out_ = testing::internal::GetCapturedStdout();
        return rc;
    }
    std::unique_ptr<SpectrumHeader> master_;
    std::string out_;
};

// The compound's signals sit at 792 and 1492, 8 points before those of the mixture, and both have
// half the mixture's height. The equal ratio of 2 is why the second score, lineshape, is expected
// at 1 along with intensity. The mixture's extra signal at 3000 must not lower either score.
TEST_F(MixtureMatchTest, ShiftedCompoundFoundInMixture) {
    const int d = mix_shift_points(0.02);
    const std::string mixture = set("mix", {{{800, 2e6, 4}, {1500, 1e6, 3}, {3000, 3e6, 5}}});
    const std::string compound = set("cmp", {{{800.0 - d, 1e6, 4}, {1500.0 - d, 5e5, 3}}});
    // The nearest mixture signals are 700 and 800 points away, far beyond the 20 points of the
    // search, so this entry has to score low.
    const std::string other = set("other", {{{2200, 1e6, 4}}});
    auto run = run_of(mixture, {compound, other});
    run->projection_mode = 1;  // regions of the compounds searched in the mixture
    ASSERT_EQ(run_quiet(run.get()), 2) << out_;
    EXPECT_NEAR(run->intensity[0], 1.0f, 0.01f) << out_;
    EXPECT_NEAR(run->lineshape[0], 1.0f, 0.01f);
    EXPECT_EQ(run->region_counts[0], 2);
    // The matched window lies d points after the compound's own region.
    const Region w = run->master_regions[0];
    EXPECT_NEAR((w.first_col + w.last_col) / 2.0, 800.0, 3.0);
    EXPECT_LT(run->intensity[1], 0.5f);
    EXPECT_NE(out_.find("regions =  2, name = " + compound), std::string::npos);
    // A mixture at twice the resolution: its windows are resampled.
    const std::string fine = bucket_test::write_1d_set(
        root(), "fine", lines_1d(2 * kMixPoints, {{{1600, 2e6, 8}, {3000, 1e6, 6}, {6000, 3e6, 10}}}));
    // On the fine axis the signals at 1600 and 3000 are the same ppm as 800 and 1500 on the coarse
    // one. The tolerance is wider here because resampled points differ slightly from the
    // compound's own.
    auto finer = run_of(fine, {compound});
    finer->projection_mode = 1;
    ASSERT_EQ(run_quiet(finer.get()), 1);
    EXPECT_NEAR(finer->intensity[0], 1.0f, 0.02f) << out_;
}

// Here the regions come from the master and are looked for in the entry. A match counts only if
// its shift lies between min_shift and shift_variation; otherwise both scores are 0.
TEST_F(MixtureMatchTest, MasterDirectionShiftTestsAndCoincidentWindows) {
    const int d = mix_shift_points(0.02);
    const std::string compound = set("cmp", {{{1000, 1e6, 4}}});
    const std::string mixture = set("mix", {{{1000.0 + d, 1e6, 4}, {3000, 2e6, 4}}});
    struct Case {
        float min_shift, shift_variation, intensity;
    };
    // The signal is 8 points or 0.0195 ppm off. That passes a minimum of 0.01, fails a minimum of
    // 0.03, and cannot be reached at all when shift_variation is 0.
    for (const Case c : {Case{0.01f, 0.05f, 1.0f}, Case{0.03f, 0.05f, 0.0f}, Case{-1.0f, 0.0f, 0.0f}}) {
        auto run = run_of(compound, {mixture});
        run->min_shift = c.min_shift;
        run->shift_variation = c.shift_variation;
        ASSERT_EQ(run_quiet(run.get()), 1);
        EXPECT_NEAR(run->intensity[0], c.intensity, 0.01f) << c.min_shift << " " << c.shift_variation;
        if (c.intensity == 0.0f) {
            EXPECT_EQ(run->lineshape[0], 0.0f);
        }
    }
    // Two master signals that both land on the one signal of the entry.
    const std::string pair = set("pair", {{{1000, 1e6, 4}, {1100, 1e6, 4}}});
    const std::string single = set("single", {{{1050, 1e6, 4}}});
    auto run = run_of(pair, {single});
    // 0.2 ppm is 82 points, so the signals at 1000 and 1100 can both move the 50 points to 1050.
    // Two regions on the same window must not score as a full match, hence 0.501 instead of 1.
    run->shift_variation = 0.2f;
    ASSERT_EQ(run_quiet(run.get()), 1);
    EXPECT_FLOAT_EQ(run->intensity[0], 0.501f) << out_;
    EXPECT_FLOAT_EQ(run->lineshape[0], 0.501f);
}

TEST_F(MixtureMatchTest, MismatchOfOneEntryLeavesTheOthers) {
    // Near the top of the axis an entry starting lower cuts the search
    // window short: a point-count mismatch for that entry only.
    const std::string master = set("m", {{{400, 1e6, 4}}});
    // The signal at point 400 of the master lies at 10 - 400 x 0.00244 = 9.02 ppm. Searching 0.3
    // ppm upwards needs data from 9.32 ppm on, which an axis starting at 9.3 does not have.
    const std::string low = set("low", {{{400, 1e6, 4}}}, 9.3);
    // The short entry stands between good ones, so the checks on entries 2 and 3 would notice an
    // error state carried over from it.
    auto run = run_of(master, {master, low, master, master});
    run->shift_variation = 0.3f;
    ASSERT_EQ(run_quiet(run.get()), 4);
    EXPECT_NEAR(run->intensity[0], 1.0f, 1e-4f);
    EXPECT_EQ(run->intensity[1], 0.0f);
    EXPECT_EQ(run->fit_errors, 1);
    EXPECT_NEAR(run->intensity[2], 1.0f, 1e-4f);
    EXPECT_NEAR(run->intensity[3], 1.0f, 1e-4f);
    EXPECT_NE(out_.find("Error: number of points to bucket occured"), std::string::npos);
}

// Separates the ways a run can end: 0 without a master, -1 for a 2D master or an empty list, and
// -1 after too many unreadable entries. The first three show no message to the user, which is
// checked before the later runs add one.
TEST_F(MixtureMatchTest, RefusalsErrorsAndNoise) {
    const std::string master = set("m", {{{1000, 1e6, 4}}});
    auto run = run_of(master, {master});
    run->master = nullptr;
    EXPECT_EQ(run_quiet(run.get()), 0);
    const std::string plane = bucket_test::write_2d_set(root(), "plane", 64, 16, [](int r, int c) { return r == c ? 1000 : 0; });
    auto run2 = run_of(plane, {master});
    EXPECT_EQ(run_quiet(run2.get()), -1);
    auto empty = run_of(master, {});
    EXPECT_EQ(run_quiet(empty.get()), -1);
    EXPECT_TRUE(caught_texts().empty());
    // Entries of another dimension are skipped without an error; three
    // unreadable ones stop the run.
    auto skipped = run_of(master, {plane, plane, plane, master});
    // The skipped 2D entries still count in the result: 4 for a list of four, although only the
    // last one was compared.
    EXPECT_EQ(run_quiet(skipped.get()), 4);
    EXPECT_NEAR(skipped->intensity[3], 1.0f, 1e-4f);
    const std::string missing = root() + "/none/10/pdata/1/1r";
    auto failing = run_of(master, {missing, missing, missing, master});
    // A marker value: finding 0.25 unchanged afterwards proves that the run stopped before it
    // reached the fourth entry, which would have scored 1.
    failing->intensity[3] = 0.25f;
    EXPECT_EQ(run_quiet(failing.get()), -1);
    EXPECT_TRUE(shown_with("Too many errors occured !\nMust stop calculation"));
    EXPECT_EQ(failing->intensity[3], 0.25f);
    // Noise mode 1 without a factor takes 30.
    auto noisy = run_of(master, {master});
    noisy->noise_mode = 1;
    run_quiet(noisy.get());
    EXPECT_EQ(noisy->noise_factor, 30.0f);
    EXPECT_NE(out_.find("mixt noise mode = 1, factor = 30.000000"), std::string::npos);
}

TEST_F(MixtureMatchTest, RegionFitFillsTheResultPicture) {
    const int d = mix_shift_points(0.02);
    const std::string mixture = set("mix", {{{800, 2e6, 4}, {1500, 1e6, 3}, {3000, 3e6, 5}}});
    const std::string compound = set("cmp", {{{800.0 - d, 1e6, 4}, {1500.0 - d, 5e5, 3}}});
    // The picture is shared by the whole process. It is cleared first, so that nothing left by an
    // earlier test can satisfy the checks.
    region_match_display() = RegionMatchDisplay{};
    auto run = run_of(mixture, {compound});
    run->projection_mode = 1;
    ASSERT_EQ(run_quiet(run.get()), 1) << out_;
    const RegionMatchDisplay& shown = region_match_display();
    ASSERT_TRUE(shown.has_second);
    ASSERT_NE(shown.first, nullptr);
    EXPECT_EQ(shown.first->SI[0], kMixPoints);
    // The second spectrum of the picture is the list entry; the first is the master, here the
    // mixture.
    EXPECT_NE(std::string(shown.second.path).find("cmp"), std::string::npos);
    EXPECT_EQ(shown.region_count, 2);
    ASSERT_EQ(shown.scores.size(), 2u);
    EXPECT_NEAR(shown.scores[0], 1.0, 0.01);
    // The picture must show the same total as the run reports, so the two values are compared with
    // each other and not with a fixed number.
    EXPECT_NEAR(shown.overall, run->intensity[0], 1e-6);
    // The regions in the mixture are the matched windows, d points off the
    // compound's own.
    ASSERT_EQ(shown.first_regions[0].size(), 2u);
    // Both region lists keep the same order: entry 0 is the window around 800 in the mixture and
    // the region around 792 in the compound.
    const Region& w = shown.first_regions[0][0];
    EXPECT_NEAR((w.first_col + w.last_col) / 2.0, 800.0, 3.0);
    const Region& c = shown.second_regions[0];
    EXPECT_NEAR((c.first_col + c.last_col) / 2.0, 800.0 - d, 3.0);
}

int g_mix_polls = 0;
// Reports key code 27, ESC, at the second poll only and -1 at the others. The count is a global
// because the hook is a plain function pointer, and it must go back to 0 before each run, or the
// value 2 is never met again.
int mix_esc_at_second() { return ++g_mix_polls == 2 ? 27 : -1; }

TEST_F(MixtureMatchTest, CompleteTurnLineAndEscape) {
    const std::string master = set("m", {{{1000, 1e6, 4}}});
    auto run = run_of(master, {master, master, master});
    EXPECT_EQ(run_quiet(run.get()), 3);
    EXPECT_NE(out_.find("complete turn : 3 spectra, time = "), std::string::npos) << out_;
    EXPECT_EQ(run->count, 3);
    // Without the complete-turn flag the same successful run returns 0 rather than the number of
    // spectra, and prints only the plain time line.
    run->flags = kMatchQuiet;
    EXPECT_EQ(run_quiet(run.get()), 0);
    EXPECT_EQ(out_.find("complete turn"), std::string::npos);
    EXPECT_NE(out_.find("time = "), std::string::npos);
    // ESC before the second entry: n, or -1 with 0x1000, and no line then.
    struct Case {
        std::uint32_t flags;
        int result;
    };
    for (const Case c : {Case{kMixQuietTurn | kMatchInteractive, 3},
                         Case{kMixQuietTurn | kMatchInteractive | kMatchEscFails, -1}}) {
        auto stopped = run_of(master, {master, master, master});
        stopped->flags = c.flags;
        g_mix_polls = 0;
        const MatchEventPoll old = match_set_event_poll(&mix_esc_at_second);
        EXPECT_EQ(run_quiet(stopped.get()), c.result);
        // Puts the previous hook back before the next run. The check above is an EXPECT, which
        // does not leave the function, so this line is reached even when it fails.
        match_set_event_poll(old);
        EXPECT_NEAR(stopped->intensity[0], 1.0f, 1e-4f);
        // The second entry was never compared: its score is still 0, though it is the same
        // spectrum as the first, which scored 1.
        EXPECT_EQ(stopped->intensity[1], 0.0f);
        EXPECT_EQ(out_.find("complete turn") == std::string::npos, c.result < 0) << out_;
    }
}

// Regions from a pattern (one per item, the w2 pair in ppm).
PatternPtr mix_ranges(const std::vector<std::pair<float, float>>& items) {
    PatternPtr p(pattern_new(nullptr));
    p->dim = 1;
    // The high ppm value comes first in each pair. As ppm falls with rising point number, that is
    // the end with the lower point: 980 gives 7.61 ppm and 1020 gives 7.51.
    for (const auto& [high, low] : items) {
        const float c[2] = {high, low};
        pattern_add_item(p.get(), c, "r");
    }
    return p;
}

// The reverse of the axis used by set() at its default offset: point 3000 is 10 - 3000 x 0.00244 =
// 2.68 ppm.
float mix_ppm_of(int point) { return static_cast<float>(10.0 - point * kMixStep); }

TEST_F(MixtureMatchTest, ConcentrationAndRatioChecks) {
    const std::string compound = set("cmp", {{{1000, 1e6, 4}, {2000, 1e6, 4}}});
    // The mixture holds the first signal, a reference signal at 3000, and
    // lacks the second.
    const std::string mixture = set("mix", {{{1000, 5e5, 4}, {3000, 1e6, 4}}});
    // Three regions around points 1000, 2000 and 2500. Both spectra have a signal in the first,
    // only the compound has one in the second, and neither has one in the third.
    PatternPtr p = mix_ranges({{mix_ppm_of(980), mix_ppm_of(1020)}, {mix_ppm_of(1980), mix_ppm_of(2020)}, {mix_ppm_of(2480), mix_ppm_of(2520)}});
    struct Case {
        int which_norm;
        bool computed;
    };
    for (const Case c : {Case{0, true}, Case{2, false}}) {
        auto run = run_of(compound, {mixture});
        run->area_mode = 1;
        run->pattern = p.get();
        run->concentration_mode = 1;
        run->which_norm = c.which_norm;
        run->ref_signal_ppm = mix_ppm_of(3000);
        run->user_factor = 2.0;
        run->check_ratios = 1;
        ASSERT_EQ(run_quiet(run.get()), 1);
        // Compares two truth values: the message has to be absent when a concentration is computed
        // and present when it is not.
        EXPECT_EQ(out_.find("can't calculate concentration (zero integrals occured\n") == std::string::npos,
                  c.computed);
        if (c.computed) {
            // Half the reference's height in the first region: 0.5 x 2.
            EXPECT_NEAR(run->concentrations[0], 1.0, 0.02);
            EXPECT_GT(run->values[0], 0.0);
        } else {
            EXPECT_EQ(run->concentrations[0], 0.0);
        }
        EXPECT_EQ(run->ratio_diffs[0], -1.0f);  // the entry lacks a region's signal
    }
    // A single region in the entry direction: integral match 1.
    auto single = run_of(mixture, {set("one", {{{1000, 1e6, 4}}})});
    single->projection_mode = 1;
    ASSERT_EQ(run_quiet(single.get()), 1);
    EXPECT_NEAR(single->lineshape[0], 1.0f, 1e-6f);
}

TEST_F(MixtureMatchTest, WindowInsideAnEarlierWindowIsDropped) {
    // A broad and a narrow signal of the compound; the mixture has only the
    // broad one, where the narrow region finds its best window too.
    const std::string compound = set("cmp", {{{1000, 1e6, 20}, {1150, 1e6, 2}}});
    const std::string mixture = set("mix", {{{1000, 1e6, 20}}});
    auto run = run_of(mixture, {compound});
    run->projection_mode = 1;
    // 0.4 ppm is 164 points, just enough for the narrow region at 1150 to reach the broad signal
    // 150 points away.
    run->shift_variation = 0.4f;
    // The per-region results are optional and the caller provides the room, for the full number of
    // entries and regions. Only this test reads them.
    ASSERT_TRUE(run->region_results_a.allocate(static_cast<std::size_t>(kMatchEntries) * kMatchRegions));
    ASSERT_TRUE(run->region_results_b.allocate(static_cast<std::size_t>(kMatchEntries) * kMatchRegions));
    ASSERT_EQ(run_quiet(run.get()), 1) << out_;
    // The count is still 2 after the drop: the region keeps its place and has 0 in both result
    // arrays.
    ASSERT_EQ(run->region_counts[0], 2);
    EXPECT_NEAR(run->region_results_a[0], 1.0, 1e-3);
    EXPECT_EQ(run->region_results_a[1], 0.0);
    EXPECT_EQ(run->region_results_b[1], 0.0);
    // The dropped region's correlation still counts in the mean.
    EXPECT_GT(run->intensity[0], 0.5f + 0.05f);
}

TEST(MixtureServices, WindowOverlapAndDistinct) {
    // The second argument is the place in the list, and only windows before it are compared; the
    // result is the index of the one hit, or -1. Window 3 shares points 180 to 200 with window 0,
    // a quarter of its own length.
    const std::vector<Region> w = {{1, 1, 100, 200}, {1, 1, 300, 400}, {1, 1, 120, 180}, {1, 1, 180, 260}, {1, 1, 195, 300}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(windows_overlap(w, 0, w[0]), -1);
    EXPECT_EQ(windows_overlap(w, 1, w[1]), -1);
    EXPECT_EQ(windows_overlap(w, 2, w[2]), 0);  // inside
    EXPECT_EQ(windows_overlap(w, 3, w[3]), 0);  // a large shared part
    testing::internal::GetCapturedStdout();
    // The first two windows are 100 points apart, more than the 25 asked for. Adding the third,
    // 120 to 180, fails because it lies inside the first.
    EXPECT_EQ(windows_distinct(w, 2, 25), 1);
    EXPECT_EQ(windows_distinct(w, 3, 25), 0);
    // Resampling outside the data gives zeros, not reads past it.
    SpectrumHeader h{};
    h.SI[0] = 10;
    h.width[0] = 1.0f;
    h.step[0] = 0.1f;
    std::vector<std::int32_t> data(10, 5);
    std::vector<float> out;
    // From 1.3 down to 0.75 ppm in steps of 0.1 there are six values, 1.3 to 0.8. The first lies
    // outside the data and becomes 0, the last lies inside and keeps the 5.
    resample_region(h, data, 1.3, 0.75, 0.1, &out, 0);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[5], 5.0f);
    // The range runs past the end: only points 8 and 9 exist, so the sum is 2 x 5 = 10.
    EXPECT_EQ(region_integral(data, 8, 20), 10.0);
    EXPECT_EQ(resampled_correlation(std::vector<float>{1, 0}, std::vector<float>{0, 1}, 0), 0.0);
}

}  // namespace
