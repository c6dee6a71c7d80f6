/*
 * Checks the bucket count for a range and a size: 1.01 / 0.04 = 25.25 rounds up to 26, 1.00001 /
 * 0.04 stays 25, and zero gives 0.
 */
#include "vuvod/bucket_lib.h"

#include <gtest/gtest.h>

#include "data/services.h"

TEST(BucketCountForWidth, RoundsUpUnlessWholeMultiple) {
    struct Case {
        double range, size;
        int expected;
    };
    const Case cases[] = {
        {1.0, 0.04, 25},      {1.00001, 0.04, 25}, {1.01, 0.04, 26}, {-1.0, 0.04, 25},
        {1.0, 0.0, 0},        {0.0, 0.04, 0},      {10.0, 1.0, 10},  {9.5, 1.0, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bucket_count_for_width(c.range, c.size), c.expected) << c.range << " / " << c.size;
}
