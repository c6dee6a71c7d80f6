// The generic least-squares driver, the error function, the grid integral
// and the chi-square probability.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fit_test_util.h"
#include "numerics/lib_1d_lineshape.h"
#include "numerics/math_lib.h"
#include "numerics/math_lib_fit.h"

namespace {

// The squared error against 0 is p for positive p and -3p for negative p, so every step away from
// p = 0 makes the fit worse. Started there, the driver finds nothing better, returns -2 and leaves
// p as it was.
double drv_kinked(double, const double* p) { return std::sqrt(p[0] >= 0.0 ? p[0] : -3.0 * p[0]); }
double drv_linear(double x, const double* p) { return p[0] * x; }

TEST(FitDriver, GaussLineFromStartsTenPercentOff) {
    const double truth[3] = {25.0, 1000.0, 4.0};
    std::vector<double> x, y;
    for (int i = 0; i < 50; ++i) {
        x.push_back(i);
        y.push_back(gauss_line(i, truth));
    }
    double p[3] = {27.5, 1100.0, 4.4};
    ASSERT_EQ(fit_driver(gauss_line, x.data(), y.data(), p, 3, 50, 0.0), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], truth[i], 1e-4 * truth[i]) << i;
}

TEST(FitDriver, FailureCodesAndTheSmallestFit) {
    const double x0 = 0.0, y0 = 0.0;
    double p = 0.0;
    EXPECT_EQ(fit_driver(drv_kinked, &x0, &y0, &p, 1, 1, 0.0), -2);
    EXPECT_EQ(p, 0.0);

    const double x1 = 2.0, y1 = 6.0;
    double slope = 1.0;
    // One point and one parameter leave no degrees of freedom; the slope 6 / 2 = 3 matches the
    // point exactly.
    EXPECT_EQ(fit_driver(drv_linear, &x1, &y1, &slope, 1, 1, 0.0), 0);
    EXPECT_NEAR(slope, 3.0, 0.05);

    // Each clock read advances the test clock by a second: past 1 s.
    fit_test::TestClock clock;
    // The counter is static because a lambda converts to a plain function pointer only without
    // captures. Setting it to 0 separately covers repeated runs in one process.
    static int reads = 0;
    reads = 0;
    FitClockFn ticking = [] { return 1000 * ++reads; };
    const FitClockFn previous = fit_clock_set(ticking);
    const double truth[3] = {25.0, 1000.0, 4.0};
    std::vector<double> x, y;
    for (int i = 0; i < 50; ++i) {
        x.push_back(i);
        y.push_back(gauss_line(i, truth));
    }
    double q[3] = {27.5, 1100.0, 4.4};
    EXPECT_EQ(fit_driver(gauss_line, x.data(), y.data(), q, 3, 50, 1.5), -5);
    // Puts the function of the TestClock back before its destructor restores the one from before
    // the test.
    fit_clock_set(previous);
}

TEST(ErfAndGrid, ErrorFunctionValues) {
    EXPECT_EQ(numerics::erf(0.0), 0.0);
    EXPECT_EQ(numerics::erf(6.0), 1.0);
    EXPECT_EQ(numerics::erf(-std::numeric_limits<double>::infinity()), -1.0);
    for (double x = -7.0; x <= 7.0; x += 0.00731) {
        // The odd symmetry must hold exactly, while the values may differ from std::erf by 1e-14.
        EXPECT_EQ(numerics::erf(-x), -numerics::erf(x));
        EXPECT_NEAR(numerics::erf(x), std::erf(x), 1e-14) << x;
    }
    for (double x : {1e-11, 0.84375, 1.25, 1.0 / 0.35, 5.999}) EXPECT_NEAR(numerics::erf(x), std::erf(x), 1e-14);
}

double grid_gauss(const double* pt, const double* p) { return gauss2d_peak(pt, p); }
double grid_one(const double*, const double*) { return 1.0; }

TEST(ErfAndGrid, GridIntegral) {
    // An empty second range gives steps of 0 and so a sum of 0.
    EXPECT_EQ(integrate_2d_grid(grid_one, nullptr, 0.0, 4.0, 2.0, 2.0), 0.0);
    // Zero width: one column of 101 points, each weighted 1 x dy.
    EXPECT_NEAR(integrate_2d_grid(grid_one, nullptr, 3.0, 3.0, 0.0, 10.0), 101 * 0.1, 1e-9);
    const double p[5] = {20.0, 30.0, 5.0, 2.0, 3.0};
    // The window reaches eight half widths to each side (16 = 8 x 2, 24 = 8 x 3), so the missing
    // tails do not disturb the comparison with the full volume of about 136.
    const double v = integrate_2d_grid(grid_gauss, p, 20.0 - 16.0, 20.0 + 16.0, 30.0 - 24.0, 30.0 + 24.0);
    EXPECT_NEAR(v, 5.0 * M_PI * 2.0 * 3.0 / std::log(2.0), 1e-6 * v);
}

TEST(ErfAndGrid, ChiSquareProbability) {
    double q = 0.0;
    EXPECT_EQ(chisq_probability(10, 10.0, &q), 0.0);
    EXPECT_NEAR(q, 0.440493, 1e-6);
    EXPECT_EQ(chisq_probability(2, 0.0, &q), 0.0);
    EXPECT_EQ(q, 1.0);
    EXPECT_EQ(chisq_probability(4, -1.0, &q), -1.0);
    // With a first argument of 1 the function equals exp(-x), which gives a reference in closed
    // form.
    for (double x : {0.5, 1.5, 2.5, 3.0, 6.0, 8.0}) EXPECT_NEAR(gammq(1.0, x), std::exp(-x), 3e-7 * std::exp(-x));
}

}  // namespace
