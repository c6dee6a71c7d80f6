/*
 * Checks how a row of integer intensities is cut into signal regions. The tests place small peaks
 * in a row of zeros, so every expected edge can be worked out by hand from the gap, minimum width
 * and margin, which are given in Hz. With the header set to 1 Hz per point these are also numbers
 * of points; the last test leaves that value at 0 and has it computed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "vuvod/signal_segments.h"

namespace {

// An hz_per_point of 0 stands for unknown; the width in ppm and the frequency are there for
// computing it.
SpectrumHeader row_header(int n, float hz_per_point) {
    SpectrumHeader h{};
    h.dim_code = 1;
    h.SI[0] = n;
    h.hz_per_point[0] = hz_per_point;
    h.width[0] = 10.0f;
    h.SF[0] = 400.0f;
    return h;
}

// A peak of three points (1, 5, 1) starting at first.
void put_peak(std::vector<std::int32_t>& d, int first) {
    d[static_cast<std::size_t>(first)] = 1;
    d[static_cast<std::size_t>(first + 1)] = 5;
    d[static_cast<std::size_t>(first + 2)] = 1;
}

struct SegmentCase {
    const char* name;
    std::vector<int> peaks;  // first points of (1, 5, 1) peaks
    float gap, min_width, margin;
    int max_count;
    std::vector<Region> expected;
};

// A peak put at 10 covers points 10 to 12 and gives the region 10 to 13, so last_col is the first
// point after the signal. In "gap below joins" the zeros at 13 and 14 are fewer than 3 and the
// peaks join; a third zero splits them.
TEST(RowSignalSegments, GapsMarginsWidthsAndCount) {
    // A margin of 4 turns 20 to 23 into 16 to 27. It is left out completely where it does not fit:
    // a start at 4 stays 4 while 5 becomes 1, and the end 98 stays because 102 is beyond the row.
    // In "too narrow" a width equal to the minimum is already refused.
    const SegmentCase cases[] = {
        {"zeros", {}, 2, 0, 0, 8, {}},
        {"gap below joins", {10, 15}, 3, 0, 0, 8, {{1, 1, 10, 18}}},      // 2 zeros between
        {"gap at splits", {10, 16}, 3, 0, 0, 8, {{1, 1, 10, 13}, {1, 1, 16, 19}}},  // 3 zeros
        {"margin both sides", {20}, 0, 0, 4, 8, {{1, 1, 16, 27}}},
        // Starting within the margin: the segment starts at its first point.
        {"margin cut at start", {2}, 0, 0, 4, 8, {{1, 1, 2, 9}}},
        {"start at the margin", {4}, 0, 0, 4, 8, {{1, 1, 4, 11}}},
        {"start past the margin", {5}, 0, 0, 4, 8, {{1, 1, 1, 12}}},
        {"no margin at row end", {95}, 0, 0, 4, 8, {{1, 1, 91, 98}}},
        {"too narrow", {20}, 0, 3, 0, 8, {}},
        {"max count one", {10, 40, 70}, 0, 0, 0, 1, {{1, 1, 10, 13}}},
    };
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int32_t> d(100, 0);
        for (int p : c.peaks) put_peak(d, p);
        SpectrumHeader h = row_header(100, 1.0f);
        Region r[8] = {};
        const int n = row_signal_segments(&h, r, c.max_count, d, c.gap, c.min_width, c.margin);
        ASSERT_EQ(n, static_cast<int>(c.expected.size()));
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(r[k].first_col, c.expected[static_cast<std::size_t>(k)].first_col) << k;
            EXPECT_EQ(r[k].last_col, c.expected[static_cast<std::size_t>(k)].last_col) << k;
            EXPECT_EQ(r[k].first_row, 1);
        }
        // Counting without regions gives the same number.
        EXPECT_EQ(row_signal_segments(&h, nullptr, c.max_count, d, c.gap, c.min_width, c.margin), n);
    }
}

TEST(RowSignalSegments, PlateauWithoutMaximumIsRejected) {
    std::vector<std::int32_t> d(50, 0);
    // Six equal points have an intensity but no point higher than both its neighbours, so they do
    // not count as a signal.
    for (int k = 10; k < 16; ++k) d[static_cast<std::size_t>(k)] = 7;
    SpectrumHeader h = row_header(50, 1.0f);
    EXPECT_EQ(row_signal_segments(&h, nullptr, 4, d, 0, 0, 0), 0);
    d[12] = 8;  // one strict maximum makes it a signal
    EXPECT_EQ(row_signal_segments(&h, nullptr, 4, d, 0, 0, 0), 1);
}

TEST(RowSignalSegments, HzPerPointComputedAndStored) {
    // 10 ppm x 400 MHz over 1000 points: 4 Hz per point; a 12 Hz gap is 3 points.
    std::vector<std::int32_t> d(1000, 0);
    put_peak(d, 100);
    put_peak(d, 105);  // two zeros between: joined
    SpectrumHeader h = row_header(1000, 0.0f);
    Region r[2] = {};
    // The two zeros between the peaks are 2 x 4 = 8 Hz, less than 12, so one region ends at 105 +
    // 3 = 108. The header is written to as well: the computed 4 Hz stays in it for later calls.
    EXPECT_EQ(row_signal_segments(&h, r, 2, d, 12.0f, 0, 0), 1);
    EXPECT_FLOAT_EQ(h.hz_per_point[0], 4.0f);
    EXPECT_EQ(r[0].last_col, 108);
}

}  // namespace
