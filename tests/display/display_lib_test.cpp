#include "display/display_lib.h"

#include <gtest/gtest.h>

#include <vector>

#include "toolkit/gr_test_window.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_lib.h"

namespace {

using vexa_test::UpSet;

constexpr int kColour = 25;

// A point list with guard entries 0 and n - 1 around the given (row, column)
// points, all flags 0.
struct PointList {
    std::vector<int32_t> points = std::vector<int32_t>(2 * kPointMarkerStride, 0);
    std::vector<int32_t> flags;
    int n = 0;

    explicit PointList(std::initializer_list<std::pair<int, int>> rc) {
        n = static_cast<int>(rc.size()) + 2;
        flags.assign(static_cast<size_t>(n), 0);
        int i = 1;
        for (auto [r, c] : rc) {
            points[static_cast<size_t>(i)] = r;
            points[static_cast<size_t>(kPointMarkerStride + i)] = c;
            ++i;
        }
        // Guards that would be visible if they were drawn.
        points[0] = points[static_cast<size_t>(n - 1)] = 3;
        points[kPointMarkerStride] = points[static_cast<size_t>(kPointMarkerStride + n - 1)] = 3;
    }
};

class PointMarkers : public vexa_test::GrWindowTest {
protected:
    // What the given boxes {x1, y1, x2, y2} look like when filled directly.
    UpSet boxes(std::initializer_list<GrRect> corners) {
        gr_clear_all(0xFFFFFF);
        gr_set_colour(kColour);
        for (const GrRect& b : corners) gr_fill_rect(b.x, b.y, b.w, b.h);
        UpSet out = drawn();
        gr_clear_all(0xFFFFFF);
        return out;
    }
};

TEST_F(PointMarkers, BoxesAreCentredOnTheirGridPositions) {
    const GrRect rect{10, 10, 80, 80};
    PointList list({{53, 102}, {50, 100}});
    // sx 4.6, sy 2.2: boxes 4 x 2 from x - 2 + trunc(dc * 4.6), y - 1 + trunc(dr * 2.2).
    const UpSet want = boxes({{8 + 9, 9 + 6, 8 + 9 + 4, 9 + 6 + 2}, {10, 10, 14, 12}});
    ASSERT_EQ(draw_point_markers(&rect, list.points.data(), list.flags.data(), list.n, 50, 100, kColour, 4.6f, 2.2f),
              0);
    const UpSet got = drawn();
    EXPECT_EQ(got, want);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(at_up(got.begin()->first, got.begin()->second), gr_palette_rgb(kColour));
}

TEST_F(PointMarkers, SmallFactorsGiveTwoPixelBoxes) {
    const GrRect rect{10, 10, 50, 50};
    PointList list({{20, 20}});
    const UpSet want = boxes({{24, 24, 26, 26}});  // 10 + trunc(20 * 0.7)
    draw_point_markers(&rect, list.points.data(), list.flags.data(), list.n, 0, 0, kColour, 0.7f, 0.7f);
    const UpSet got = drawn();
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(got, want);
}

TEST_F(PointMarkers, BoxesOutsideTheRectangleAreKeptAtItsEdges) {
    const GrRect rect{10, 10, 50, 40};
    // Left of and below the rectangle; right of and above it.
    PointList list({{-5, -5}, {100, 100}});
    const UpSet want = boxes({{10, 10, 13, 13}, {57, 47, 60, 50}});
    draw_point_markers(&rect, list.points.data(), list.flags.data(), list.n, 0, 0, kColour, 3.0f, 3.0f);
    EXPECT_EQ(drawn(), want);
}

TEST_F(PointMarkers, GuardsAndNegativeFlagsAreNotDrawn) {
    const GrRect rect{0, 0, 90, 90};
    {
        PointList list({{10, 10}});  // with n = 2 entry 1 is the closing guard
        draw_point_markers(&rect, list.points.data(), list.flags.data(), 2, 0, 0, kColour, 3.0f, 3.0f);
        EXPECT_TRUE(drawn().empty());
    }
    PointList list({{10, 10}, {20, 20}, {30, 30}});
    list.flags[2] = -1;
    const UpSet want = boxes({{10, 10, 12, 12}, {30, 30, 32, 32}});
    draw_point_markers(&rect, list.points.data(), list.flags.data(), list.n, 0, 0, kColour, 1.0f, 1.0f);
    EXPECT_EQ(drawn(), want);
}

}  // namespace
