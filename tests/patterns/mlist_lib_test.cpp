#include "patterns/mlist_lib.h"

#include <gtest/gtest.h>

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

}  // namespace
