/*
 * Checks the default contour colours, the shrinking of a region or data set to a display size, the
 * conversion of rectangles to window fractions and back, and the search for the rectangle under a
 * point. The tests work on local structures and open no window, so they do not depend on each
 * other's order. Expected sizes are literals, so a change in rounding shows up here.
 */
#include <gtest/gtest.h>

#include "display/h_gr_lib.h"
#include "display/mouse_lib.h"
#include "display/stack_lib.h"

namespace {

TEST(HGrLib, DefaultContourColours) {
    ContourColours c;
    // A value other than 0 in a word beyond the named colours shows that the defaults overwrite
    // it.
    c.words[20] = 99;
    contour_colours_default(&c);
    const int named[] = {24, 24, 31, 31, 22, 22, 23, 23, 20, 20, 21, 21, 28, 28, 25, 25};
    EXPECT_EQ(c.words[0], 17);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(c.words[k + 1], named[k]);
    EXPECT_EQ(c.words[20], 0);
}

TEST(HGrLib, DisplayReduction) {
    struct Case {
        int first_row, last_row, first_col, last_col, limit, rows, columns;
    };
    // The limit counts pixels, rows times columns. For 512 x 300 the factor is sqrt(65536 /
    // 153600) = 0.653, giving 334.4 and 195.96; both are cut to whole numbers, so the product
    // stays within the limit.
    const Case regions[] = {
        {1, 512, 1, 300, 65536, 334, 195},     // aspect kept
        {10, 109, 21, 220, 65536, 100, 200},   // fits: unchanged
        {1, 2, 1, 100000, 65536, 4, 16384},    // very flat: at least 4 rows
        {1, 1024, 1, 2048, 262144, 362, 724},  // batch plot limit
    };
    for (const Case& c : regions) {
        SpectrumHeader h{};
        const Region r{c.first_row, c.last_row, c.first_col, c.last_col};
        int rows = 0, columns = 0;
        ASSERT_EQ(region_display_reduce(&h, &r, c.limit, &rows, &columns), 0);
        EXPECT_EQ(rows, c.rows) << c.last_row << "x" << c.last_col;
        EXPECT_EQ(columns, c.columns) << c.last_row << "x" << c.last_col;
        EXPECT_EQ(h.reduced_size[0], c.rows);
        EXPECT_EQ(h.reduced_size[1], c.columns);
    }
    struct Sizes {
        int si0, si1, limit, rows, columns;
    };
    // With both sizes above 256 a data set becomes 256 x 256 and loses its aspect. For 512 x 300
    // at limit 10000 that square would not fit, so a common factor of 0.255 gives 130 x 76.
    const Sizes sets[] = {
        {1024, 2048, 65536, 256, 256},
        {512, 300, 65536, 256, 256},
        {300, 200, 65536, 300, 200},
        {2048, 100, 65536, 1158, 56},  // only one size above 256
        {512, 300, 10000, 130, 76},
    };
    for (const Sizes& c : sets) {
        SpectrumHeader h{};
        h.SI[0] = c.si0;
        h.SI[1] = c.si1;
        ASSERT_EQ(dataset_display_reduce(&h, c.limit), 0);
        EXPECT_EQ(h.reduced_size[0], c.rows) << c.si0 << "x" << c.si1;
        EXPECT_EQ(h.reduced_size[1], c.columns) << c.si0 << "x" << c.si1;
    }
    SpectrumHeader h{};
    EXPECT_EQ(dataset_display_reduce(&h, 0), -1);
    EXPECT_EQ(region_display_reduce(&h, nullptr, 65536), -1);
}

TEST(StackLib, RelativeRectsScaleWithTheWindow) {
    const GrRect window{0, 0, 800, 600};
    const GrRect rects[2] = {{0, 300, 399, 299}, {400, 300, 400, 299}};
    float f[8];
    rects_to_relative(&window, rects, f, 2);
    EXPECT_FLOAT_EQ(f[1], 0.5f);
    EXPECT_FLOAT_EQ(f[4], 0.5f);
    GrRect back[2];
    rects_from_relative(&window, back, f, 2, 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(back[i].x, rects[i].x);
        EXPECT_EQ(back[i].y, rects[i].y);
        EXPECT_EQ(back[i].w, rects[i].w);
        EXPECT_EQ(back[i].h, rects[i].h);
    }
    const GrRect big{5, 5, 1600, 1200};  // no origin is subtracted or added
    rects_from_relative(&big, back, f, 2, 0);
    // The fractions carry over to a window twice as large: 300 of 600 gives 600 of 1200, and a
    // width of 399 of 800 gives 798 of 1600.
    EXPECT_EQ(back[0].y, 600);
    EXPECT_EQ(back[0].w, 798);
    EXPECT_EQ(back[1].x, 800);
    EXPECT_EQ(back[1].h, 598);
    const GrRect empty{0, 0, 0, 0};
    // An empty window has no size to divide by; the fractions add up to 0 instead of becoming
    // infinite or NaN.
    rects_to_relative(&empty, rects, f, 1);
    EXPECT_FLOAT_EQ(f[0] + f[1] + f[2] + f[3], 0.0f);
}

TEST(MouseLib, RectangleUnderAPoint) {
    const GrRect rects[3] = {{0, 0, 100, 100}, {50, 50, 100, 100}, {300, 300, 10, 10}};
    EXPECT_EQ(rect_index_at(rects, 3, 60, 60), 1);   // overlapping: the later one
    EXPECT_EQ(rect_index_at(rects, 3, 10, 10), 0);
    EXPECT_EQ(rect_index_at(rects, 3, 100, 0), 0);   // edges belong to the rectangle
    EXPECT_EQ(rect_index_at(rects, 3, 200, 200), -1);
    EXPECT_EQ(rect_index_at(rects, 0, 10, 10), -1);
    EXPECT_EQ(window_pick_rect(rects, 0, nullptr), -1);
}

}  // namespace
