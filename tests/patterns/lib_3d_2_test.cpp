#include "patterns/lib_3d_2.h"

#include <climits>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A triangle of height 1000 falling by 47 per point around point 30.
std::vector<std::int32_t> single_peak() {
    std::vector<std::int32_t> row(60);
    for (int i = 0; i < 60; ++i) row[static_cast<std::size_t>(i)] = std::max(0, 1000 - 47 * std::abs(i - 30));
    return row;
}

TEST(LineshapeFilterRow, CutoffsThatLeaveTheRowUnchanged) {
    for (float cutoff : {0.0f, 0.95f, 2.0f}) {  // 0.9f lies below 0.9 in double
        std::vector<std::int32_t> row = single_peak();
        row[3] = 400;  // would be cleared by a run
        const std::vector<std::int32_t> before = row;
        EXPECT_EQ(lineshape_filter_row(row.data(), 60, 10, 0, cutoff), 0);
        EXPECT_EQ(row, before) << cutoff;
    }
}

TEST(LineshapeFilterRow, SinglePeakKeepsItsDownhillPartWithSmoothedEdges) {
    std::vector<std::int32_t> row = single_peak();
    row[3] = 40;  // below the threshold: no extremum, cleared
    ASSERT_EQ(lineshape_filter_row(row.data(), 60, 50, 0, 0.3f), 0);
    // Eleven passes, the last at the cutoff (0.3f in double): points 16..44
    // are kept (342 and up), then the 5 points at each end are averaged over 7.
    const std::vector<std::int32_t> expected = {
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    0,   0,   0,   65,  96,  138, 224, 311, 436, 483,
        530, 577, 624, 671, 718, 765, 812, 859, 906, 953,  1000, 953, 906, 859, 812, 765, 718, 671, 624, 577,
        530, 483, 436, 311, 224, 138, 96,  65,  0,   0,    0,   0,   0,   0,   0,   0,   0,   0,   0,   0};
    EXPECT_EQ(row, expected);
}

TEST(LineshapeFilterRow, NeighbouringPeaksKeepTheirTopsAndTheDip) {
    // Peaks of 1000 at 20 and 600 at 32 with a dip of 400 at 28 between.
    std::vector<std::int32_t> row(60, 0);
    for (int i = 12; i <= 28; ++i) row[static_cast<std::size_t>(i)] = 1000 - 75 * std::abs(i - 20);
    for (int i = 29; i <= 40; ++i) row[static_cast<std::size_t>(i)] = 600 - 50 * std::abs(i - 32);
    row[28] = 400;
    const std::vector<std::int32_t> before = row;
    ASSERT_EQ(lineshape_filter_row(row.data(), 60, 100, 0, 0.2f), 0);
    // Between the two kept parts' edges (smoothed) everything is as before.
    for (int i = 16; i <= 34; ++i) EXPECT_EQ(row[static_cast<std::size_t>(i)], before[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(row[20], 1000);
    EXPECT_EQ(row[32], 600);
    EXPECT_EQ(row[5], 0);
    EXPECT_EQ(row[50], 0);
}

TEST(LineshapeFilterRow, NegativePeakIsKeptLikeAPositiveOne) {
    std::vector<std::int32_t> row = single_peak();
    for (auto& v : row) v = -v;
    ASSERT_EQ(lineshape_filter_row(row.data(), 60, 50, 0, 0.3f), 0);
    std::vector<std::int32_t> positive = single_peak();
    ASSERT_EQ(lineshape_filter_row(positive.data(), 60, 50, 0, 0.3f), 0);
    for (auto& v : positive) v = -v;
    EXPECT_EQ(row, positive);
}

TEST(LineshapeFilterRow, OnlyTheFirst65534ExtremaTakePart) {
    // Maxima of 100 at every odd point: the 65,534th lies at 131,067.
    const int n = 140000;
    std::vector<std::int32_t> row(n, 0);
    for (int i = 1; i < n - 1; i += 2) row[static_cast<std::size_t>(i)] = 100;
    ASSERT_EQ(lineshape_filter_row(row.data(), n, 10, 0, 0.5f), 0);
    // Each maximum is a kept part of its own; the edge smoothing around the
    // last one gives these values (with 65,533 maxima: 43 42 26 15 11).
    const std::vector<std::int32_t> tail(row.begin() + 131064, row.begin() + 131069);
    EXPECT_EQ(tail, (std::vector<std::int32_t>{57, 58, 45, 37, 20}));
    int nonzero_after = 0;
    for (int i = 131069; i < n; ++i) nonzero_after += row[static_cast<std::size_t>(i)] != 0;
    EXPECT_EQ(nonzero_after, 0);
}

// Alternating +-a around 0: a population standard deviation of exactly a
// over any even number of points.
void alternate(std::vector<std::int32_t>& row, int from, int to, int a) {
    for (int i = from; i < to; ++i) row[static_cast<std::size_t>(i)] = (i % 2 ? a : -a);
}

TEST(LineshapeFilterRow, AutomaticThreshold) {
    std::vector<std::int32_t> row(400);
    alternate(row, 0, 400, 40);
    alternate(row, 100, 260, 10);  // 160 quiet points: room for a 100-point window only
    EXPECT_EQ(row_auto_threshold(row.data(), 400, 0), 50);    // window 0 means 100
    EXPECT_EQ(row_auto_threshold(row.data(), 400, 100), 50);
    EXPECT_EQ(row_auto_threshold(row.data(), 400, 200), 100);  // at best 160 quiet and 40 loud points
    EXPECT_EQ(row_auto_threshold(row.data(), 400, 600), -1);  // capped at 512, still longer than the row
    EXPECT_EQ(row_auto_threshold(row.data(), 99, 0), -1);

    // Threshold 0 filters like the computed threshold.
    std::vector<std::int32_t> a = row, b = row;
    for (int i = 320; i <= 340; ++i) a[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i)] = 900 - 40 * std::abs(i - 330);
    ASSERT_EQ(lineshape_filter_row(a.data(), 400, 0, 0, 0.1f), 0);
    ASSERT_EQ(lineshape_filter_row(b.data(), 400, 50, 0, 0.1f), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[330], 900);
    EXPECT_EQ(a[20], 0);

    // A row too short for the window is left unchanged.
    std::vector<std::int32_t> short_row(a.begin(), a.begin() + 80);
    const std::vector<std::int32_t> before = short_row;
    EXPECT_EQ(lineshape_filter_row(short_row.data(), 80, 0, 0, 0.1f), 0);
    EXPECT_EQ(short_row, before);
}

TEST(LineshapeFilterRow, MovingAverageTruncatesTowardZeroWithoutOverflow) {
    struct Case {
        std::vector<std::int32_t> values;
        int w;
        std::int32_t mean;
    } cases[] = {
        {{-3, -3, -3}, 1, -3},
        {{-1, 0, 0}, 1, 0},
        {{1, 1, 0}, 1, 0},
        {{INT_MAX, INT_MAX, INT_MAX}, 1, INT_MAX},
        {{INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN}, 2, INT_MIN},
        {{1, 2, 3, 4, 5, 6, 8}, 3, 4},
        {{9}, 0, 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(moving_average_at(c.values.data() + c.w, c.w), c.mean) << c.values.size();
}

}  // namespace
