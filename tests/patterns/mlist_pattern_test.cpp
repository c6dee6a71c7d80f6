/*
 * Checks which stored peaks count as inside a region and how a pattern's items are reduced to
 * centre positions. Peaks are compared with the region by truncated coordinates and strict
 * borders. Patterns are built from limit pairs by two small helpers, and their centres go item by
 * item into an output vector whose size limits the result.
 */
#include <vector>

#include <gtest/gtest.h>

#include "patterns/mlist_lib.h"
#include "patterns/pattern.h"

namespace {

TEST(MlistLib, UserPeakInRegionIsStrict) {
    const Region r{10, 20, 100, 200};
    struct Case {
        float w1, w2;
        int inside;
    } cases[] = {
        {10.0f, 150.0f, 0},   // on the first w1 point
        {10.9f, 150.0f, 0},   // truncates onto it
        {11.0f, 150.0f, 1},   // strictly inside
        {19.99f, 199.5f, 1},
        {15.0f, 200.0f, 0},   // on the last column
        {15.0f, 100.5f, 0},
        {-1e30f, 150.0f, 0},
    };
    for (const Case& c : cases) {
        UserPeak p{};
        p.w1 = c.w1;
        p.w2 = c.w2;
        EXPECT_EQ(user_peak_in_region(r, p), c.inside) << c.w1 << ", " << c.w2;
    }
}

Pattern pattern_with(int dim, std::vector<PatternItem> items) {
    Pattern p{};
    p.dim = dim;
    // The count is read before items is moved from, since a moved vector need not keep its size.
    p.count = static_cast<int>(items.size());
    p.capacity = p.count;
    p.items = std::move(items);
    return p;
}

PatternItem item(float a, float b, float c, float d, float e = 0, float f = 0) {
    PatternItem it{};
    it.w1_high = a;
    it.w1_low = b;
    it.w2_high = c;
    it.w2_low = d;
    it.w3_high = e;
    it.w3_low = f;
    return it;
}

TEST(Pattern, ItemCentresPerDimension) {
    struct Case {
        int dim;
        std::vector<float> expected;
    } cases[] = {
        {2, {4, 5, 1, 2}},
        {0, {4, 5, 1, 2}},
        {-1, {4, 5, 1, 2}},
        {1, {4, 1}},
        {3, {4, 5, 6, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dim);
        // The first item gives (5 + 3) / 2 = 4, (8 + 2) / 2 = 5 and (7 + 5) / 2 = 6. Dimensions 0
        // and -1 are treated as 2.
        const Pattern p = pattern_with(c.dim, {item(5, 3, 8, 2, 7, 5), item(2, 0, 3, 1, 4, 2)});
        std::vector<float> out(8, -99);
        EXPECT_EQ(pattern_item_centres(p, out), static_cast<int>(c.expected.size()));
        out.resize(c.expected.size());
        EXPECT_EQ(out, c.expected);
    }
    // Never past the output.
    const Pattern p = pattern_with(2, {item(5, 3, 8, 2), item(2, 0, 3, 1)});
    // Room for three values ends the output inside the second item: its w1 centre 1 fits, its w2
    // centre 2 does not.
    std::vector<float> small(3, -99);
    EXPECT_EQ(pattern_item_centres(p, small), 3);
    EXPECT_EQ(small, (std::vector<float>{4, 5, 1}));
}

}  // namespace
