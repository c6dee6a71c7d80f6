#include "vuvod/match_lib.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(MatchCosineScore, StrictAndPlainScores) {
    struct Case {
        std::vector<double> a, b;
        int strict;
        double score;
    };
    const Case cases[] = {
        {{1, 0}, {1, 1}, 1, 0.0},                 // one vector zero where the other is not
        {{1, 0}, {1, 1}, 0, 0.70710678118654752},
        {{0, 0}, {1, 1}, 0, 0.0},                 // zero vector
        {{1, 2}, {-1, -2}, 0, 0.0},               // opposite: sum(a b) not positive
        {{1, 2, 3}, {2, 4, 6}, 1, 1.0},
        {{0, 2}, {0, 3}, 1, 1.0},                 // both zero at the same place is allowed
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(match_cosine_score(c.a.data(), c.b.data(), static_cast<int>(c.a.size()), c.strict), c.score,
                    1e-8);
    }
    EXPECT_EQ(match_cosine_score(nullptr, nullptr, 3, 0), 0.0);
}

}  // namespace
