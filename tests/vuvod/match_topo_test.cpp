#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "buckets/bucket_data_sets.h"
#include "match_fixture.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_run.h"
#include "vuvod/match_topo.h"

namespace {

using bucket_test::write_2d_set;
using match_test::make_run;
using match_test::MatchTest;
using match_test::read_header;

constexpr int kSide = 12;

// Position (ppm) of bucket c on a grid of 1 ppm buckets from 12 ppm: its centre.
float at(int c) { return 11.5f - static_cast<float>(c); }

// A bucketed 2D output with diagonal buckets (index, sum) and cross peaks
// (column bucket ci, row bucket cj, value) below the diagonal.
BucketParams grid(const std::vector<std::array<int, 2>>& diagonal, const std::vector<std::array<int, 3>>& cross) {
    BucketParams b;
    b.dimension = 2;
    b.nBuckets1 = b.nBuckets2 = kSide;
    b.from[0] = b.from[1] = 12.0f;
    b.height = b.width = 1.0f;
    b.output.assign(static_cast<std::size_t>(kSide * kSide) + 1, 0.0f);
    b.nDiagonal = kSide;
    for (int c = 0; c < kSide; ++c) b.diagonalPosition[c] = at(c);
    for (const auto& d : diagonal) b.diagonalSum[d[0]] = static_cast<float>(d[1]);
    for (const auto& x : cross) b.output[static_cast<std::size_t>(x[1] * kSide + x[0])] = static_cast<float>(x[2]);
    return b;
}

double pass(const BucketParams& entry, const BucketParams& master, float shift) {
    double s = -1, l = -1;
    topo_pass_score(nullptr, nullptr, nullptr, entry, master, nullptr, nullptr, 0, 0, shift, &s, &l);
    EXPECT_EQ(l, 0.0);  // no spectra to compare boxes of
    return s;
}

TEST(TopoPass, IdentityUnequalCrossPeaksScoresOneAndStops) {
    const BucketParams b = grid({{1, 9}, {4, 9}, {7, 9}}, {{1, 4, 10}, {1, 7, 5}});
    EXPECT_NEAR(pass(b, b, 0.5f), 1.0, 1e-12);
    TopoTables t;
    ASSERT_TRUE(topo_build_tables(&t, b, b, 0.5f));
    topo_entry_vector(&t);
    std::fill_n(t.assignment, kTopoAssignments, -1);
    topo_search(&t, 0, 3);
    EXPECT_TRUE(t.stop);
    EXPECT_EQ(t.best_assignment[0], 0);
    EXPECT_EQ(t.best_assignment[2], 2);
}

TEST(TopoPass, ZeroScores) {
    // A single pair centres to zeros; one position without a cross peak has
    // no pairs; an entry with more pairs than the master scores 0.
    const BucketParams one_pair = grid({{1, 9}, {4, 9}}, {{1, 4, 10}});
    EXPECT_EQ(pass(one_pair, one_pair, 0.5f), 0.0);
    const BucketParams lone = grid({{3, 9}}, {});
    EXPECT_EQ(pass(lone, lone, 0.5f), 0.0);
    const BucketParams two_pairs = grid({{1, 9}, {4, 9}, {7, 9}}, {{1, 4, 10}, {1, 7, 5}});
    TopoTables t;
    EXPECT_FALSE(topo_build_tables(&t, two_pairs, one_pair, 0.5f));
    EXPECT_EQ(pass(two_pairs, one_pair, 0.5f), 0.0);
}

TEST(TopoTablesTest, ShiftWindowBoundsIncluded) {
    const BucketParams entry = grid({{4, 9}}, {});
    const BucketParams master = grid({{3, 9}, {4, 9}, {5, 9}}, {});
    TopoTables t;
    ASSERT_TRUE(topo_build_tables(&t, entry, master, 1.0f));  // 6.5 and 8.5 lie exactly at p -+ 1
    EXPECT_EQ(t.master_positions, (std::vector<float>{at(3), at(4), at(5)}));
    ASSERT_TRUE(topo_build_tables(&t, entry, master, 0.0f));
    EXPECT_EQ(t.master_positions, (std::vector<float>{at(4)}));
    // The window test itself includes its bounds.
    ASSERT_TRUE(topo_build_tables(&t, entry, master, 1.0f));
    t.assignment[0] = 0;
    EXPECT_TRUE(topo_in_windows(t, 0));
}

TEST(TopoTablesTest, ShiftedMasterIsAssignedInOrder) {
    // The master's spin system sits one bucket further upfield.
    const BucketParams entry = grid({{1, 9}, {4, 9}, {7, 9}}, {{1, 4, 10}, {1, 7, 5}});
    const BucketParams master = grid({{2, 9}, {5, 9}, {8, 9}}, {{2, 5, 20}, {2, 8, 10}});
    EXPECT_NEAR(pass(entry, master, 1.2f), 1.0, 1e-12);
    EXPECT_EQ(pass(entry, master, 0.5f), 0.0);
}

TEST(TopoSearch, StepBudgetEndsTheSearch) {
    const BucketParams b = grid({{1, 9}, {4, 9}, {7, 9}}, {{1, 4, 10}, {1, 7, 5}});
    TopoTables t;
    ASSERT_TRUE(topo_build_tables(&t, b, b, 0.5f));
    topo_entry_vector(&t);
    std::fill_n(t.assignment, kTopoAssignments, -1);
    t.step_budget = 2;
    topo_search(&t, 0, 3);
    EXPECT_TRUE(t.budget_hit);
    EXPECT_EQ(t.best, 0.0);
}

TEST(TopoVectors, CentringAndScore) {
    double v[4] = {10, 5, 0, -4};  // mean 2.75
    centre_values(v, 4);
    EXPECT_DOUBLE_EQ(v[0], 7.25);
    EXPECT_DOUBLE_EQ(v[1], 2.25);
    EXPECT_EQ(v[2], 0.0);
    EXPECT_DOUBLE_EQ(v[3], -6.75);
    const double a[2] = {1, 0}, b[2] = {0, 1}, c[2] = {2, 0};
    EXPECT_EQ(topo_vector_score(a, b, 2), 0.0);
    EXPECT_DOUBLE_EQ(topo_vector_score(a, c, 2), 1.0);
    EXPECT_EQ(topo_vector_score(a, c, 0), 0.0);
}

class TopoRun : public MatchTest {};

// A COSY-like 64 x 64 spectrum over 10 .. 0 ppm: three diagonal peaks, the
// first coupled to the other two with unequal cross peaks.
std::int32_t cosy(int r, int c) {
    auto peak = [&](int pr, int pc, double h) {
        const double dr = r - pr, dc = c - pc;
        return h * std::exp(-0.5 * (dr * dr + dc * dc) / 1.5);
    };
    double v = peak(10, 10, 8e5) + peak(30, 30, 8e5) + peak(50, 50, 8e5);
    v += peak(10, 30, 4e5) + peak(30, 10, 4e5) + peak(10, 50, 2e5) + peak(50, 10, 2e5);
    return static_cast<std::int32_t>(v);
}

TEST_F(TopoRun, IdentityRunAndRefusals) {
    const std::string master = write_2d_set(root(), "m", 64, 16, cosy);
    auto h = read_header(master);
    ASSERT_TRUE(h);
    auto run = make_run({master, root() + "/none/10/pdata/1/2rr"});
    run->master = h.get();
    run->method = kMatchTopological;
    run->flags = kMatchQuiet | kMatchCompleteTurn;
    run->shift_variation = 0.3f;
    testing::internal::CaptureStdout();
    EXPECT_EQ(topological_match(run.get()), 2);
    const std::string out = testing::internal::GetCapturedStdout();
    // The lines' tails make diagonal positions of their own in the coarse
    // passes, where a poor first assignment can end the search early.
    EXPECT_GT(run->intensity[0], 0.8f) << out;
    EXPECT_GT(run->lineshape[0], 0.7f) << out;
    EXPECT_EQ(run->intensity[1], 0.0f);
    EXPECT_TRUE(shown_with("error reading fb parameters"));
    // A 1D master is refused with the message.
    SpectrumHeader one = *h;
    one.dim_code = 1;
    run->master = &one;
    EXPECT_EQ(topological_match(run.get()), 0);
    EXPECT_TRUE(shown_with("Sorry, this method works only with 2D spectra"));
    run->master = h.get();
    run->method = kMatchPositional;
    EXPECT_EQ(topological_match(run.get()), 0);
}

}  // namespace
