// Item boxes against data points, point-in-box tests, peaks in items, the
// item under the pointer and patterns made from point rectangles.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "data/shared_records.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/pattern.h"
#include "toolkit/registry.h"

namespace {

// SI 1024, width 10 ppm, low edge 0 on every axis of dim: 102.4 points per ppm.
SpectrumHeader geometry_header(int dim) {
    // Both axes are filled even for dim 1; only dim_code differs. Points run against ppm: a
    // position p lies at (10 - p) * 102.4, so 8 ppm is point 204.8 and 5 ppm is point 512.
    SpectrumHeader h{};
    h.DataTypeCode = kDataNmr;
    h.dim_code = dim;
    for (int a = 0; a < 2; ++a) {
        h.SI[a] = 1024;
        h.SF[a] = 400.0f;
        h.width[a] = 10.0f;
        h.low_edge[a] = 0.0f;
        h.step[a] = 10.0f / 1024.0f;
    }
    return h;
}

struct GeometryBox {
    // The order matters, because the tests fill this by position: w1 pair, w2 pair, then an
    // optional hidden flag.
    float w1_high, w1_low, w2_high, w2_low;
    int hidden = 0;
};

PatternPtr geometry_pattern(std::initializer_list<GeometryBox> boxes, int dim = 2) {
    Pattern templ{};
    std::snprintf(templ.name, sizeof templ.name, "geo");
    templ.dim = dim;
    // The count in the template makes pattern_new supply the items, which the loop then fills by
    // index.
    templ.count = static_cast<int>(boxes.size());
    PatternPtr p(pattern_new(&templ));
    int k = 0;
    for (const GeometryBox& b : boxes) {
        PatternItem& it = p->items[static_cast<std::size_t>(k++)];
        // Bounds go in as given, without pattern_add_item, so a test must list the larger one
        // first.
        it.w1_high = b.w1_high;
        it.w1_low = b.w1_low;
        it.w2_high = b.w2_high;
        it.w2_low = b.w2_low;
        it.hidden = static_cast<std::int16_t>(b.hidden);
    }
    return p;
}

TEST(PatternGeometry, BoxesToPointsOnTwoAxes) {
    const SpectrumHeader h = geometry_header(2);
    const PatternPtr p = geometry_pattern({{5.0f, 4.0f, 8.0f, 7.0f}});
    float f[4] = {};
    // The last two arguments widen the box by 0.1 ppm on each side of each axis: w1 5.1 to 3.9
    // gives 501.76 and 624.64, w2 8.1 to 6.9 gives 194.56 and 317.44. The high ppm bound comes
    // first and yields the smaller point.
    pattern_to_points(&h, f, p.get(), 0.1f, 0.1f);
    EXPECT_NEAR(f[0], 501.76f, 1e-3);
    EXPECT_NEAR(f[1], 624.64f, 1e-3);
    EXPECT_NEAR(f[2], 194.56f, 1e-3);
    EXPECT_NEAR(f[3], 317.44f, 1e-3);
    int32_t n[4] = {};
    // No margin here, and the points are rounded to the nearest whole one: 614.4 becomes 614,
    // 204.8 becomes 205 and 307.2 becomes 307.
    pattern_item_to_points(&h, n, p.get(), 0);
    EXPECT_EQ((std::vector<int32_t>(n, n + 4)), (std::vector<int32_t>{512, 614, 205, 307}));
    int32_t rects[4] = {};
    int count = -1;
    pattern_items_to_points(p.get(), &h, rects, &count, nullptr, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ((std::vector<int32_t>(rects, rects + 4)), (std::vector<int32_t>{512, 614, 205, 307}));
}

TEST(PatternGeometry, ItemPointsLeftAloneAndOneDimensionalForms) {
    const SpectrumHeader h2 = geometry_header(2);
    const PatternPtr p = geometry_pattern({{5.0f, 4.0f, 8.0f, 7.0f, 1}});
    // -7 marks slots that were not written. The three calls below must leave all four alone, and
    // the dim 1 check further down relies on the same marks still being there.
    int32_t out[4] = {-7, -7, -7, -7};
    pattern_item_to_points(&h2, out, p.get(), 0);  // hidden
    pattern_item_to_points(&h2, out, p.get(), 1);  // out of range
    pattern_item_to_points(&h2, out, p.get(), -1);
    EXPECT_EQ((std::vector<int32_t>(out, out + 4)), (std::vector<int32_t>{-7, -7, -7, -7}));

    // A dim-1 pattern keeps its pair in w2: the rows stay untouched.
    const PatternPtr one = geometry_pattern({{0.0f, 0.0f, 8.0f, 7.0f}}, 1);
    pattern_item_to_points(&h2, out, one.get(), 0);
    EXPECT_EQ((std::vector<int32_t>(out, out + 4)), (std::vector<int32_t>{-7, -7, 205, 307}));

    const SpectrumHeader h1 = geometry_header(1);
    // With a 1D header the w1 pair is ignored even in a dim 2 pattern, and the row slots are set
    // to 0. The second box runs from 716.8, rounded to 717, to 768.
    const PatternPtr q = geometry_pattern({{1.0f, 0.5f, 8.0f, 7.0f}, {1.0f, 0.5f, 3.0f, 2.5f}});
    std::vector<int32_t> rects(8, -1);
    int count = 0;
    pattern_items_to_points(q.get(), &h1, rects.data(), &count, nullptr, nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(rects, (std::vector<int32_t>{0, 0, 205, 307, 0, 0, 717, 768}));
    std::vector<int32_t> untouched(8, -1);
    float high[2] = {}, low[2] = {};
    // Passing the high and low arrays switches the output: they receive the w2 bounds in ppm and
    // the point array is not written.
    pattern_items_to_points(q.get(), &h1, untouched.data(), &count, high, low);
    EXPECT_EQ(untouched, std::vector<int32_t>(8, -1));
    EXPECT_EQ((std::vector<float>{high[0], low[0], high[1], low[1]}), (std::vector<float>{8.0f, 7.0f, 3.0f, 2.5f}));
}

TEST(PatternGeometry, PatternsFromPointRectangles) {
    const SpectrumHeader h1 = geometry_header(1);
    const SpectrumHeader h2 = geometry_header(2);
    const int32_t rects[8] = {0, 0, 205, 307, 512, 614, 103, 154};
    // A count outside the accepted range gives null instead of a pattern. Zero is within it, as
    // the empty pattern below shows.
    for (const int bad : {-1, 2047})
        EXPECT_EQ(pattern_from_boxes(&h2, rects, bad, nullptr, nullptr, "x", "y"), nullptr) << bad;
    // The bounds must come from somewhere: either a header with point rectangles or the two ppm
    // arrays.
    EXPECT_EQ(pattern_from_boxes(nullptr, rects, 1, nullptr, nullptr, "x", "y"), nullptr);  // no header, no arrays

    const PatternPtr empty(pattern_from_boxes(&h2, nullptr, 0, nullptr, nullptr, "none", ""));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count, 0);

    // Even from a 1D header the pattern gets dim 2, with the fixed w1 pair 1.0 to 0.5 in place of
    // the rectangle's rows. Point 205 becomes 10 - 205 * 10 / 1024, about 7.998 ppm, as the high
    // bound.
    const PatternPtr one_d(pattern_from_boxes(&h1, rects, 1, nullptr, nullptr, "name", "about"));
    ASSERT_NE(one_d, nullptr);
    EXPECT_STREQ(one_d->name, "name");
    EXPECT_STREQ(one_d->description, "about");
    EXPECT_STREQ(one_d->author, user_name());
    EXPECT_EQ(one_d->dim, 2);
    EXPECT_EQ(one_d->count, 1);
    EXPECT_EQ(one_d->modified, 1);
    const PatternItem& a = one_d->items[0];
    EXPECT_NEAR(a.w2_high, 10.0 - 205 * 10.0 / 1024, 1e-5);
    EXPECT_NEAR(a.w2_low, 10.0 - 307 * 10.0 / 1024, 1e-5);
    EXPECT_EQ(a.w1_high, 1.0f);
    EXPECT_EQ(a.w1_low, 0.5f);
    EXPECT_EQ(a.hidden, 0);
    EXPECT_EQ(a.value, 0.0f);
    EXPECT_EQ(a.name[0], '\0');

    const float high[2] = {8.5f, 3.0f}, low[2] = {8.0f, 2.0f};
    // With ppm arrays neither header nor rectangles are needed; the values go straight into w2 and
    // w1 gets the same fixed pair.
    const PatternPtr from_arrays(pattern_from_boxes(nullptr, nullptr, 2, high, low, "ppm", ""));
    ASSERT_NE(from_arrays, nullptr);
    EXPECT_EQ(from_arrays->items[1].w2_high, 3.0f);
    EXPECT_EQ(from_arrays->items[1].w2_low, 2.0f);
    EXPECT_EQ(from_arrays->items[1].w1_high, 1.0f);

    const PatternPtr two_d(pattern_from_boxes(&h2, rects, 2, nullptr, nullptr, "2d", ""));
    ASSERT_NE(two_d, nullptr);
    // Item 1 comes from the second group of four: rows 512 to 614, columns 103 to 154. Row 512 is
    // exactly 5 ppm.
    const PatternItem& b = two_d->items[1];
    EXPECT_NEAR(b.w1_high, 5.0, 1e-5);
    EXPECT_NEAR(b.w1_low, 10.0 - 614 * 10.0 / 1024, 1e-5);
    EXPECT_NEAR(b.w2_high, 10.0 - 103 * 10.0 / 1024, 1e-5);
    EXPECT_NEAR(b.w2_low, 10.0 - 154 * 10.0 / 1024, 1e-5);
    // Back to the same points.
    int32_t back[4] = {};
    pattern_item_to_points(&h2, back, two_d.get(), 1);
    EXPECT_EQ((std::vector<int32_t>(back, back + 4)), (std::vector<int32_t>{512, 614, 103, 154}));
}

TEST(PatternGeometry, PointInItemAndDimensionGuess) {
    PatternItem box{};
    box.w1_high = 5.0f;
    box.w1_low = 4.0f;
    box.w2_high = 8.0f;
    box.w2_low = 7.0f;
    struct Case {
        float w1, w2;
        int inside;
    };
    // All four edges count as outside: only a point strictly between both pairs is in the box.
    for (const Case& c : {Case{4.5f, 7.5f, 1}, Case{4.0f, 7.5f, 0}, Case{5.0f, 7.5f, 0}, Case{4.5f, 7.0f, 0},
                          Case{4.5f, 8.0f, 0}, Case{6.0f, 7.5f, 0}})
        EXPECT_EQ(point_in_pattern_item(c.w1, c.w2, box), c.inside) << c.w1 << " " << c.w2;
    PatternItem flat = box;
    // A box without height holds nothing, not even a point with exactly its w1, because the
    // comparison is strict.
    flat.w1_high = flat.w1_low = 0.0f;
    EXPECT_EQ(point_in_pattern_item(0.0f, 7.5f, flat), 0);

    EXPECT_EQ(pattern_guess_dimension(nullptr), -1);
    EXPECT_EQ(pattern_guess_dimension(geometry_pattern({}).get()), -1);
    // One item with a zero w1 pair is enough for the answer 1, although the first box has a real
    // w1 range. Null and empty patterns give -1.
    EXPECT_EQ(pattern_guess_dimension(geometry_pattern({{5, 4, 8, 7}, {0, 0, 3, 2}}).get()), 1);
    // Boxes drawn with the mouse on 1D carry the column range in both pairs.
    EXPECT_EQ(pattern_guess_dimension(geometry_pattern({{8, 7, 8, 7}}).get()), 2);
}

TEST(PatternGeometry, PeaksCountForEveryItemHoldingThem) {
    const SpectrumHeader h = geometry_header(2);
    // Two overlapping boxes and one elsewhere.
    const PatternPtr p = geometry_pattern({{5.0f, 4.0f, 8.0f, 7.0f}, {5.0f, 3.0f, 8.0f, 6.0f}, {2.0f, 1.0f, 2.0f, 1.0f}});
    std::vector<PeakRecord> peaks(3);
    // Peak positions are in points, not ppm: 10 * 102.4 * 0.55 is point 563.2, and 10 - 5.5 gives
    // 4.5 ppm.
    peaks[0].w1 = 10.0f * 102.4f * 0.55f;  // 4.5 ppm
    peaks[0].w2 = 10.0f * 102.4f * 0.25f;  // 7.5 ppm
    peaks[0].volume = -3.0;
    peaks[1].w1 = 102.4f * 6.5f;           // 3.5 ppm
    peaks[1].w2 = 102.4f * 3.5f;           // 6.5 ppm
    peaks[1].volume = 5.0;
    peaks[2].w1 = 10.0f;                   // outside every box
    peaks[2].w2 = 10.0f;
    peaks[2].volume = 100.0;
    // Filled with 9 to show that the function clears its outputs first; the box without peaks must
    // end at 0.
    int32_t counts[3] = {9, 9, 9};
    double sums[3] = {9, 9, 9};
    std::vector<std::vector<int32_t>> lists(3);
    pattern_item_peak_sums(&h, p.get(), peaks.data(), 3, counts, sums, lists.data());
    // The first peak lies in both overlapping boxes and is added to each with its sign, so the
    // second box sums -3 + 5 = 2. The lists hold indices into the peak array.
    EXPECT_EQ((std::vector<int32_t>(counts, counts + 3)), (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ((std::vector<double>(sums, sums + 3)), (std::vector<double>{-3.0, 2.0, 0.0}));
    EXPECT_EQ(lists[1], (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(lists[2].empty());
}

TEST(PatternGeometry, ItemUnderThePointer) {
    const SpectrumHeader h1 = geometry_header(1);
    // 1 pixel per column from point 1 on.
    const Region region{1, 1, 1, 1025};
    const GrRect rect{100, 0, 1024, 200};
    // Columns 410..614 and the narrower 461..563.
    const PatternPtr p = geometry_pattern({{6.0f, 4.0f, 6.0f, 4.0f}, {5.5f, 4.5f, 5.5f, 4.5f, 1}});
    // Pixel 499 from the left edge is column 1 + 499 = 500, which lies in both boxes; the narrower
    // one wins although it comes second. Column 430 is only in the wide one, and column 800 is in
    // neither.
    EXPECT_EQ(pattern_item_at_pointer(&h1, &region, &rect, 100 + 499, 50, p.get()), 1);  // col 500
    EXPECT_EQ(pattern_item_at_pointer(&h1, &region, &rect, 100 + 429, 50, p.get()), 0);  // col 430
    EXPECT_EQ(pattern_item_at_pointer(&h1, &region, &rect, 100 + 799, 50, p.get()), -1);
    // Between boxes of equal size the first in the list wins.
    const PatternPtr twins = geometry_pattern({{6.0f, 4.0f, 6.0f, 4.0f}, {6.0f, 4.0f, 6.0f, 4.0f}});
    EXPECT_EQ(pattern_item_at_pointer(&h1, &region, &rect, 100 + 499, 50, twins.get()), 0);

    // 2D: the pointer's row counts as well.
    const SpectrumHeader h2 = geometry_header(2);
    const Region r2{1, 1025, 1, 1025};
    const GrRect rect2{0, 0, 1024, 1024};
    const PatternPtr q = geometry_pattern({{5.0f, 4.0f, 8.0f, 7.0f}});
    // The box covers columns 205 to 307 and rows 512 to 614. Both pointers share column 250, so
    // only the row decides between a hit and -1.
    EXPECT_EQ(pattern_item_at_pointer(&h2, &r2, &rect2, 249, 549, q.get()), 0);   // col 250, row 550
    EXPECT_EQ(pattern_item_at_pointer(&h2, &r2, &rect2, 249, 699, q.get()), -1);  // row 700
}

}  // namespace
