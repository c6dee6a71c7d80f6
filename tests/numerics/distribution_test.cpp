/*
 * Tests the Student t functions from the incomplete beta function up to the probabilities of a
 * whole sample. Tail probabilities rest on the beta function, quantiles are found by a fit to the
 * tail model, and the sample routines turn values into t with a mean and a deviation. Refused
 * arguments must give -1 and leave the output untouched.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "numerics/math_lib_fit.h"

namespace {

TEST(StudentT, IncompleteBetaBoundsAndEnds) {
    double r = 42.0;
    EXPECT_EQ(beta_incomplete(2.0, 3.0, 1.5, &r), -1);
    EXPECT_EQ(beta_incomplete(2.0, 3.0, -0.1, &r), -1);
    EXPECT_EQ(r, 42.0);
    ASSERT_EQ(beta_incomplete(2.0, 3.0, 0.0, &r), 0);
    EXPECT_EQ(r, 0.0);
    ASSERT_EQ(beta_incomplete(2.0, 3.0, 1.0, &r), 0);
    EXPECT_EQ(r, 1.0);
    // I_x(1, 1) = x and I_x(2, 1) = x^2 on both branches of the fraction.
    for (double x : {0.1, 0.4, 0.8}) {
        ASSERT_EQ(beta_incomplete(1.0, 1.0, x, &r), 0);
        EXPECT_NEAR(r, x, 1e-6);
        ASSERT_EQ(beta_incomplete(2.0, 1.0, x, &r), 0);
        EXPECT_NEAR(r, x * x, 1e-6);
    }
}

TEST(StudentT, TwoSidedProbabilities) {
    double p = 0.0;
    for (double dof : {1.0, 5.0, 30.0}) {
        ASSERT_EQ(student_t_probability(0.0, dof, &p), 0);
        // At t = 0 the two tails cover the whole distribution, whatever the degrees of freedom.
        EXPECT_EQ(p, 1.0);
    }
    ASSERT_EQ(student_t_probability(2.228139, 10, &p), 0);
    EXPECT_NEAR(p, 0.05, 1e-6);
    ASSERT_EQ(student_t_probability(1.0, 1, &p), 0);
    EXPECT_NEAR(p, 0.5, 1e-6);
    p = 7.0;
    EXPECT_EQ(student_t_probability(1.0, 0, &p), -1);
    EXPECT_EQ(p, 7.0);

    const double params[1] = {2.228139};
    const double minus[1] = {-2.228139};
    EXPECT_NEAR(t_tail_model(10, params), 0.05, 1e-6);
    // The model is two-sided, so the sign of t must not matter.
    EXPECT_NEAR(t_tail_model(10, minus), 0.05, 1e-6);
}

TEST(StudentT, QuantilesFromTheFit) {
    struct Case {
        int dof;
        double level;
        int two_sided;
        double t, tolerance;
    };
    const Case cases[] = {
        {10, 0.05, 1, 2.228139, 1e-5},
        {1, 0.05, 1, 12.7062, 1e-4},
        {7, 0.05, 1, 2.364624, 1e-5},
        {10, 0.10, 0, 2.228139, 1e-5},  // one-sided level halved
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dof);
        double t = -1.0;
        EXPECT_EQ(t_quantile(c.dof, c.level, &t, c.two_sided), 0);
        EXPECT_NEAR(t, c.t, c.tolerance);
    }
    double t = 3.0;
    EXPECT_EQ(t_quantile(0, 0.05, &t, 1), -1);
    EXPECT_EQ(t, 3.0);
}

TEST(StudentT, ProbabilitiesOfASample) {
    const double values[2] = {4.0, 6.0};
    double p[2] = {-1.0, -1.0};
    // A deviation of 0 would mean dividing by zero, so the call fails before it writes a
    // probability.
    EXPECT_EQ(t_probabilities_ms(values, p, 2, 5.0, 0.0), -1);
    EXPECT_EQ(p[0], -1.0);
    EXPECT_EQ(p[1], -1.0);
    ASSERT_EQ(t_probabilities_ms(values, p, 2, 5.0, 1.414214), 0);
    // Both values lie 1 from the mean 5 and the standard error is 1.414214 / sqrt(2) = 1. This
    // gives t = 1 with one degree of freedom, and so 0.5.
    EXPECT_NEAR(p[0], 0.5, 1e-6);
    EXPECT_NEAR(p[1], 0.5, 1e-6);
    // This form takes mean and deviation packed in one array, in that order, and must give
    // identical results.
    const double stats[2] = {5.0, 1.414214};
    double q[2] = {};
    ASSERT_EQ(t_probabilities(values, q, 2, stats), 0);
    EXPECT_EQ(q[0], p[0]);
    EXPECT_EQ(q[1], p[1]);
}

}  // namespace
