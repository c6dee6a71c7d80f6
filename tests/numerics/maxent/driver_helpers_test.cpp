// The driver's message filter, basins, median positions and quantiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "numerics/maxent/deconvn.h"
#include "numerics/maxent/memsys5.h"

namespace {

TEST(MaxentDriverHelpers, MessageLevels) {
    struct Case {
        int message_level;
        std::string passed;
    };
    // The cases fit tens and units acting as separate limits. Level 21 passes <1> and <20>, but
    // stops <2> because 2 > 1 and <30> because 3 > 2, although 2 is less than 21.
    for (const Case& c : {Case{10, "<0><10>"}, Case{21, "<0><1><10><20>"}, Case{0, "<0>"}}) {
        std::ostringstream out;
        MemMessageSettings settings;
        settings.stream = &out;
        settings.level = c.message_level;
        MemContext ctx;
        ctx.messages = &settings;
        for (const char* text : {"<0>", "<1>", "<2>", "<10>", "<20>", "<30>"}) {
            const int level = std::atoi(text + 1);
            // A message held back is not an error: the call returns 0 either way.
            EXPECT_EQ(maxent_message(ctx, text, level), 0);
        }
        EXPECT_EQ(out.str(), c.passed) << c.message_level;
    }
    MemContext silent;  // no message settings, no stream: nothing, no failure
    EXPECT_EQ(maxent_message(silent, "x", 0), 0);
}

TEST(MaxentDriverHelpers, BasinsOfFlatAndTwoPeakImages) {
    const std::vector<double> flat(7, 3.0);
    std::vector<std::int32_t> labels(7, -1);
    int basins = 0;
    const int size7[] = {7};
    // A plateau must come out as one basin labelled 0; the -1 filler shows points left unlabelled.
    ASSERT_EQ(maxent_label_peaks(flat, 1, size7, labels, &basins), 0);
    EXPECT_EQ(basins, 1);
    EXPECT_EQ(labels, std::vector<std::int32_t>(7, 0));

    // Two separated maxima in 2D (columns fastest).
    const int cols = 9, rows = 6;
    std::vector<double> image(static_cast<std::size_t>(cols * rows));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            image[static_cast<std::size_t>(r * cols + c)] =
                10.0 / (1 + (r - 1) * (r - 1) + (c - 2) * (c - 2)) + 6.0 / (1 + (r - 4) * (r - 4) + (c - 7) * (c - 7));
    std::vector<std::int32_t> l2(image.size(), -1);
    // The column count comes first, matching the index r * cols + c. The peaks are at row 1,
    // column 2 and row 4, column 7.
    const int sizes[] = {cols, rows};
    ASSERT_EQ(maxent_label_peaks(image, 2, sizes, l2, &basins), 0);
    ASSERT_EQ(basins, 2);
    EXPECT_EQ(l2[1 * cols + 2], 0);
    EXPECT_EQ(l2[4 * cols + 7], 1);
    double sums[2] = {0, 0}, total = 0;
    for (std::size_t i = 0; i < image.size(); ++i) {
        // Stops the test before a stray label could index outside sums.
        ASSERT_TRUE(l2[i] == 0 || l2[i] == 1);
        sums[l2[i]] += image[i];
        total += image[i];
    }
    EXPECT_NEAR(sums[0] + sums[1], total, 1e-12 * total);
    EXPECT_GT(sums[0], sums[1]);

    // A tie of two equal neighbours goes to the earlier point.
    const std::vector<double> tie = {0, 5, 5, 0, 1};
    std::vector<std::int32_t> lt(5);
    const int size5[] = {5};
    // The 0 at index 3 lies between 5 and 1 and joins the larger neighbour, while the final 1 is a
    // peak of its own and opens basin 1.
    ASSERT_EQ(maxent_label_peaks(tie, 1, size5, lt, &basins), 0);
    EXPECT_EQ(basins, 2);
    EXPECT_EQ(lt, (std::vector<std::int32_t>{0, 0, 0, 0, 1}));
    // size7 claims 7 points for 5 values.
    EXPECT_EQ(maxent_label_peaks(tie, 1, size7, lt, &basins), -194);
}

TEST(MaxentDriverHelpers, MedianPositions) {
    struct Case {
        std::vector<double> profile;
        double position;
    };
    // The positions fit each value being spread evenly from i - 0.5 to i + 0.5. For {1, 2, 1} half
    // the sum is 2: index 0 supplies 1 and half of index 1 the rest, giving 0.5 + 0.5 = 1.
    // Negating every value changes nothing.
    for (const Case& c : {Case{{1, 2, 1}, 1.0}, Case{{0, 4}, 1.0}, Case{{4}, 0.0}, Case{{1, 1}, 0.5},
                          Case{{-1, -2, -1}, 1.0}}) {
        double p = -9;
        EXPECT_EQ(maxent_median_position(c.profile, &p), 0);
        EXPECT_DOUBLE_EQ(p, c.position) << c.profile.size();
    }
}

TEST(MaxentDriverHelpers, QuantilesWithoutSorting) {
    const std::vector<double> shuffled = {7, 3, 10, 1, 5, 9, 2, 8, 6, 4};
    struct Case {
        double q, value;
    };
    // With n = 10, q = 0.25 gives rank 10 * 0.25 + 0.5 = 3, while q = 0.3 gives 3.5, so ranks 3
    // and 4 are averaged. A q outside 0 to 1 yields the smallest or largest value.
    for (const Case& c : {Case{0.25, 3}, Case{0.75, 8}, Case{0.3, 3.5}, Case{0.0, 1}, Case{1.0, 10}, Case{-1, 1},
                          Case{2, 10}}) {
        double v = 0;
        EXPECT_EQ(maxent_quantile(shuffled, c.q, 0.0, &v), 0);
        EXPECT_DOUBLE_EQ(v, c.value) << c.q;
    }
    // Against a sorted reference, with repeated values too.
    std::mt19937 gen(99);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int n : {1, 2, 10, 37, 500}) {
        std::vector<double> x(static_cast<std::size_t>(n));
        // Rounding for n = 37 is what brings in the repeated values.
        for (double& v : x) v = n == 37 ? std::round(normal(gen) * 2) : normal(gen);
        std::vector<double> sorted = x;
        std::sort(sorted.begin(), sorted.end());
        for (double q : {0.0, 0.1, 0.25, 0.5, 0.6915, 0.75, 1.0}) {
            const double r = n * q + 0.5;
            auto at = [&](double rank) {
                // Ranks count from 1. q = 0 gives a floor of 0 and q = 1 a ceiling of n + 1; the
                // clamp brings both back into the array.
                const int k = std::clamp(static_cast<int>(rank), 1, n);
                return sorted[static_cast<std::size_t>(k - 1)];
            };
            const double expected = (at(std::floor(r)) + at(std::ceil(r))) / 2;
            double v = 0;
            maxent_quantile(x, q, 0.0, &v);
            EXPECT_DOUBLE_EQ(v, expected) << n << " " << q;
        }
    }
}

}  // namespace
