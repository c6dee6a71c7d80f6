/*
 * Checks the matching of 1D spectra against strips of rows in an LC-NMR run. The helpers are
 * tested first on tiny inputs: averaging rows into a projection, choosing the next step from a
 * score, and turning a 2D header into a 1D one. The fixture tests then write data sets under
 * root(), point a run at the master's header and call lc_strip_match. Scores come back in
 * run->intensity at the entry's list index, while printed text is captured from stdout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "buckets/bucket_data_sets.h"
#include "data/fb_lib.h"
#include "match_fixture.h"
#include "vuvod/match_lc_strip.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_run.h"

namespace {

using bucket_test::write_1d_set;
using bucket_test::write_2d_set;
using match_test::lines_1d;
using match_test::make_run;
using match_test::MatchTest;
using match_test::read_header;

TEST(StripProjection, TruncatedColumnMeans) {
    const std::vector<std::int32_t> m = {1, 2, 3,  //
                                         4, 5, 6,  //
                                         7, 9, -8};
    std::vector<std::int32_t> strip(6), proj(3);
    // Rows 1 and 2 are copied out and averaged per column: (4 + 7) / 2 = 5.5 is cut to 5, and (6 -
    // 8) / 2 gives -1.
    strip_projection(m, 3, 1, 2, strip, proj);
    EXPECT_EQ(strip, (std::vector<std::int32_t>{4, 5, 6, 7, 9, -8}));
    EXPECT_EQ(proj, (std::vector<std::int32_t>{5, 7, -1}));  // 5.5, 7, -1 toward zero
}

TEST(StripStep, ThresholdsTakeTheLowerStep) {
    const int h = 8, shift = 1;
    EXPECT_EQ(lc_strip_next_step(0.9, h, shift), 1);
    EXPECT_EQ(lc_strip_next_step(0.75, h, shift), 2);
    EXPECT_EQ(lc_strip_next_step(0.5, h, shift), 4);
    // Steps grow as the score falls, but stop at 7 for a height of 8, so consecutive strips still
    // share one row.
    EXPECT_EQ(lc_strip_next_step(0.25, h, shift), 7);
    EXPECT_EQ(lc_strip_next_step(0.0, h, shift), 7);
}

TEST(StripHeader, SecondAxisAsFirst) {
    SpectrumHeader h{};
    h.dim_code = 2;
    h.SI[0] = 100;
    h.SI[1] = 512;
    h.width[1] = 12.0f;
    h.low_edge[1] = -1.0f;
    h.step[1] = 12.0f / 512.0f;
    SpectrumHeader one{};
    header_row_as_1d(&h, &one);
    EXPECT_EQ(one.dim_code, 1);
    EXPECT_EQ(one.SI[0], 512);
    EXPECT_EQ(one.width[0], 12.0f);
    EXPECT_EQ(one.low_edge[0], -1.0f);
    EXPECT_EQ(one.step[0], h.step[1]);
}

class LcStrip : public MatchTest {};

// An LC-NMR run of 64 rows of 64 points: the compound elutes in rows 30 .. 37.
std::int32_t chromatogram(int r, int c) {
    // The eluting rows are identical, so a strip only partly over them has a lower projection of
    // the same shape.
    if (r < 30 || r > 37) return 0;
    const double d1 = c - 16.0, d2 = c - 40.0;
    return static_cast<std::int32_t>(4e5 * std::exp(-0.5 * d1 * d1 / 2.0) + 2e5 * std::exp(-0.5 * d2 * d2 / 2.0));
}

TEST_F(LcStrip, FindsTheElutingCompoundAndKeepsItsBest) {
    const std::string master = write_2d_set(root(), "lc", 64, 16, chromatogram);
    const std::string compound = write_1d_set(root(), "c", lines_1d(64, {{{16.0, 4e5, 1.4}}, {{40.0, 2e5, 1.4}}}));
    // Column 28 lies 12 columns from both compound lines, so the overlap is negligible and the
    // score must stay low.
    const std::string other = write_1d_set(root(), "o", lines_1d(64, {{{28.0, 4e5, 1.4}}}));
    auto h = read_header(master);
    ASSERT_TRUE(h);
    auto run = make_run({compound, other, master, root() + "/none/10/pdata/1/1r"});
    run->master = h.get();
    run->method = kMatchLcStrip;
    run->flags = kMatchQuiet | kMatchCompleteTurn;
    run->strip_height = 4;
    run->strip_shift = 1;
    run->strip_first_row = 0;
    run->strip_last_row = 100;  // beyond the rows: the master's size
    testing::internal::CaptureStdout();
    // The result counts all four entries, including the skipped 2D one and the unreadable one.
    EXPECT_EQ(lc_strip_match(run.get()), 4);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GT(run->intensity[0], 0.9f) << out;
    EXPECT_LT(run->intensity[1], 0.5f) << out;
    EXPECT_EQ(run->intensity[2], 0.0f);  // a listed 2D spectrum is skipped
    EXPECT_TRUE(shown_with("error reading fb parameters"));
    // The first position is scored twice (rows 0 - 3 before the first move).
    EXPECT_NE(out.find("(  0 -   3)"), std::string::npos) << out;
}

TEST_F(LcStrip, ShortChromatogramAndRefusals) {
    const std::string master = write_2d_set(root(), "lc", 64, 16, chromatogram);
    const std::string compound = write_1d_set(root(), "c", lines_1d(64, {{{16.0, 4e5, 1.4}}}));
    auto h = read_header(master);
    auto run = make_run({compound});
    run->master = h.get();
    run->method = kMatchLcStrip;
    run->flags = kMatchQuiet | kMatchCompleteTurn;
    run->strip_height = 8;
    run->strip_first_row = 2;
    // Rows 2 to 9 are exactly the 8 rows of one strip, which leaves no room for a move.
    run->strip_last_row = 9;  // the strip ends on the last row: nothing scored
    // A stale score is planted to prove that the call overwrites it with 0 even when nothing is
    // scored.
    run->intensity[0] = 0.6f;
    testing::internal::CaptureStdout();
    EXPECT_EQ(lc_strip_match(run.get()), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run->intensity[0], 0.0f);
    SpectrumHeader one = *h;
    one.dim_code = 1;
    run->master = &one;
    EXPECT_EQ(lc_strip_match(run.get()), 0);
    EXPECT_TRUE(shown_with("Sorry, this method works only with 2D spectra"));
}

}  // namespace
