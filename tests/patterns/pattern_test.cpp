/*
 * Checks that pattern_item_centres writes the midpoints of the item ranges into the caller's
 * buffer, item by item, choosing the axes by dimension and stopping when the buffer is full.
 */
#include "patterns/pattern.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

Pattern pattern_with(int dim, std::vector<PatternItem> items) {
    Pattern p{};
    p.dim = dim;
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
        // Item 0 has centres (5+3)/2 = 4, (8+2)/2 = 5 and (7+5)/2 = 6. Dimension 1 takes w2 alone,
        // 3 takes all three axes, and 0 and -1 count as 2D.
        std::vector<float> expected;
    } cases[] = {
        {2, {4, 5, 1, 2}},
        {0, {4, 5, 1, 2}},
        {-1, {4, 5, 1, 2}},
        {1, {5, 2}},
        {3, {4, 5, 6, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dim);
        const Pattern p = pattern_with(c.dim, {item(5, 3, 8, 2, 7, 5), item(2, 0, 3, 1, 4, 2)});
        std::vector<float> out(8, -99);
        EXPECT_EQ(pattern_item_centres(p, out), static_cast<int>(c.expected.size()));
        out.resize(c.expected.size());
        EXPECT_EQ(out, c.expected);
    }
    // Never past the output.
    const Pattern p = pattern_with(2, {item(5, 3, 8, 2), item(2, 0, 3, 1)});
    std::vector<float> small(3, -99);
    // Four centres are due but three fit, so the count returned is what was written.
    EXPECT_EQ(pattern_item_centres(p, small), 3);
    EXPECT_EQ(small, (std::vector<float>{4, 5, 1}));
}

}  // namespace
