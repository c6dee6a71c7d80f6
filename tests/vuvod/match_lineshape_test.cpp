/*
 * Checks lineshape matching, which shifts a region of the master along an entry and keeps the best
 * score in run->intensity at the entry's index. Synthetic spectra with known line positions make
 * the expected shift and the printed point range computable by hand. The tests cover identical and
 * moved entries, the limits of the shift range, refused masters, unreadable entries and a stop
 * requested by the user. The fixture swaps the event poll for one that returns 0, so pending
 * events do not influence a run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buckets/bucket_data_sets.h"
#include "data/fb_lib.h"
#include "data/region.h"
#include "match_fixture.h"
#include "platform/script_queue.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_lineshape.h"
#include "vuvod/match_run.h"

namespace {

using bucket_test::write_1d_set;
using match_test::lines_1d;
using match_test::make_run;
using match_test::MatchTest;
using match_test::read_header;

class LineshapeMatch : public MatchTest {
protected:
    void SetUp() override {
        MatchTest::SetUp();
        // The setter hands back the previous poll, which is kept because the setting outlives a
        // single test.
        saved_poll_ = match_set_event_poll([] { return 0; });
    }
    void TearDown() override {
        // Restored before the base class cleans up, in reverse order of SetUp; otherwise later
        // tests in the same process would inherit the stub.
        match_set_event_poll(saved_poll_);
        MatchTest::TearDown();
    }
    // 10,000 points over 10 .. 0 ppm (0.001 ppm per point), lines moved by
    // shift points.
    std::string spectrum(const std::string& name, int shift) {
        return write_1d_set(root(), name,
                            lines_1d(10000, {{{3000.0 + shift, 4e6, 4.0}},
                                             {{3040.0 + shift, 2e6, 3.0}},
                                             {{6000.0 + shift, 3e6, 5.0}}}));
    }
    MatchEventPoll saved_poll_ = nullptr;
};

TEST_F(LineshapeMatch, IdentityAndMovedEntryAndRunMembers) {
    const std::string master = spectrum("m", 0);
    const std::string moved = spectrum("moved", 50);  // 0.05 ppm upfield
    auto h = read_header(master);
    ASSERT_TRUE(h);
    auto run = make_run({master, moved});
    ASSERT_TRUE(run);
    run->master = h.get();
    // The last two values are the column bounds; 2500 to 6500 encloses all three lines, also after
    // the move by 50 points.
    const Region region{1, 1, 2500, 6500};
    run->master_region = &region;
    run->method = kMatchLineshape;
    testing::internal::CaptureStdout();
    EXPECT_EQ(match_lineshape(run.get()), 2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NEAR(run->intensity[0], 1.0f, 1e-6f);
    EXPECT_GT(run->intensity[1], 0.95f);  // bucket borders fall on other fractions of a point
    EXPECT_EQ(run->lineshape[1], 0.0f);
    // The identical entry at shift 0, the moved one at the shift undoing the move.
    EXPECT_NE(out.find(" 1.00 (2500 - 6500)"), std::string::npos) << out;
    // Moving the lines by 50 points moves the matching range with them: 2500 + 50 and 6500 + 50.
    EXPECT_NE(out.find("(2550 - 6550)"), std::string::npos) << out;
    EXPECT_NE(out.find("complete turn : 2 spectra"), std::string::npos);
    EXPECT_EQ(run->count, 2);
    EXPECT_TRUE(run->flags & kMatchInteractive);
    EXPECT_EQ(run->projection_mode, 1);
    EXPECT_EQ(run->zero_if_no_intensity, 1);
}

TEST_F(LineshapeMatch, ShiftRangeAndColumnZeroMeansWholeMaster) {
    // A master whose only line sits 199 points below the entry's is still
    // found (shifts -200 .. 199); column 0 in master_region uses the whole master.
    const std::string master = write_1d_set(root(), "m", lines_1d(10000, {{{5000.0, 4e6, 4.0}}}));
    const std::string up = write_1d_set(root(), "up", lines_1d(10000, {{{5199.0, 4e6, 4.0}}}));
    // This line is 260 points away, 61 more than the largest shift of 199, so the two lines cannot
    // be brought together and the score stays clearly lower.
    const std::string far = write_1d_set(root(), "far", lines_1d(10000, {{{5260.0, 4e6, 4.0}}}));
    auto h = read_header(master);
    auto run = make_run({up, far});
    run->master = h.get();
    const Region region{1, 1, 0, 500};
    run->master_region = &region;
    testing::internal::CaptureStdout();
    EXPECT_EQ(match_lineshape(run.get()), 2);
    const std::string out = testing::internal::GetCapturedStdout();
    // The whole master, points 1 to 10000, moved by 199 gives 200 to 10199; the printed range may
    // run past the entry's last point.
    EXPECT_NE(out.find("(200 - 10199)"), std::string::npos) << out;
    EXPECT_GT(run->intensity[0], run->intensity[1] + 0.3f);
}

TEST_F(LineshapeMatch, RefusalsAndUnreadableEntry) {
    const std::string master = spectrum("m", 0);
    auto h = read_header(master);
    auto run = make_run({root() + "/missing/10/pdata/1/1r", master});
    EXPECT_EQ(match_lineshape(run.get()), 0);  // no master
    SpectrumHeader two = *h;
    // Only the dimension differs from the valid header, so the refusal can come from nothing else.
    two.dim_code = 2;
    run->master = &two;
    EXPECT_EQ(match_lineshape(run.get()), 0);
    run->master = h.get();
    run->intensity[1] = 0.3f;
    testing::internal::CaptureStdout();
    // An unreadable entry counts towards the result and scores 0, and the run goes on to the next
    // one.
    EXPECT_EQ(match_lineshape(run.get()), 2);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(shown_with("error reading  fb parameters"));
    EXPECT_EQ(run->intensity[0], 0.0f);
    EXPECT_NEAR(run->intensity[1], 1.0f, 1e-6f);
}

TEST_F(LineshapeMatch, UnalignableRegionAsksAndStopKeepsLaterScores) {
    const std::string master = spectrum("m", 0);
    // An entry 40 .. 30 ppm: the master region has no place in it.
    const std::string elsewhere = write_1d_set(root(), "x", lines_1d(10000, {{{3000.0, 4e6, 4.0}}}), 40.0, 10.0);
    auto h = read_header(master);
    auto run = make_run({elsewhere, master});
    run->master = h.get();
    // The second entry is the master itself and would score about 1, so an unchanged 0.25 shows
    // that the run stopped before reaching it.
    run->intensity[1] = 0.25f;
    run->count = 0;
    // The answer has to be queued before the call, because the question is asked while the match
    // is running.
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));  // stop now: yes
    testing::internal::CaptureStdout();
    // A stopped run returns 0 rather than the number of entries handled so far, and run->count
    // stays as it was.
    EXPECT_EQ(match_lineshape(run.get()), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run->stop_requested, 1);
    EXPECT_EQ(run->intensity[1], 0.25f);
    EXPECT_EQ(run->count, 0);
}

}  // namespace
