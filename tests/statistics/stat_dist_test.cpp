// The F distribution and its quantile: table values, the ends of the search
// interval, the degenerate degrees of freedom, and a grid over every parity
// combination against scipy.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "statistics/StatDist.h"
#include "statistics/stat_reference.h"

namespace {

const std::string kScript = VEXA_TEST_DATA_DIR "/../statistics/stat_reference.py";

TEST(StatDist, TableValuesAndDegenerateDegrees) {
    EXPECT_NEAR(f_quantile(0.95, 1, 1), 161.4476, 1e-3);
    EXPECT_NEAR(f_quantile(0.95, 2, 10), 4.1028, 1e-4);
    EXPECT_EQ(f_quantile(0.95, 0, 5), -1.0);
    EXPECT_EQ(f_quantile(0.95, 5, 0), -1.0);
    EXPECT_EQ(f_quantile(0.95, -2, 5), -1.0);
    EXPECT_EQ(f_log_norm(0, 3), -1.0);
    for (int a : {1, 2, 3, 8})
        for (int b : {1, 2, 5, 12}) EXPECT_EQ(f_cdf(0.0, a, b), 0.0);
    // -ln B(1/2, 1/2) = -ln pi; -ln B(1, 1) = 0; -ln B(3/2, 2) = ln(15/4).
    EXPECT_NEAR(f_log_norm(1, 1), -std::log(3.141592653589), 1e-15);
    EXPECT_NEAR(f_log_norm(2, 2), 0.0, 1e-15);
    EXPECT_NEAR(f_log_norm(3, 4), std::log(15.0 / 4.0), 1e-14);
}

TEST(StatDist, NormalisedCdfEqualsTheBetaIntegral) {
    for (int a : {1, 2, 3, 4, 7, 10})
        for (int b : {1, 2, 3, 6, 9})
            for (double x : {0.1, 1.0, 3.5}) {
                const double t = a * x / b;
                EXPECT_NEAR(f_cdf(x, a, b), std::exp(std::log(f_beta_integral(t, a, b)) + f_log_norm(a, b)), 1e-13)
                    << a << " " << b << " " << x;
            }
}

TEST(StatDist, SearchIntervalEndsAfterThirtyTwoSteps) {
    // Every step moves the lower end: after 32 halvings of the logarithm of
    // the ratio 1e12 the midpoint sits 2^-33 of it below 1e6.
    const double top = 1e6 * std::exp(-std::log(1e12) / std::pow(2.0, 33));
    EXPECT_NEAR(f_quantile(0.99999999, 2, 2), top, 1e-12 * top);
    EXPECT_NEAR(f_quantile(0.99999999, 2, 2), 1e6, 1e-8 * 1e6);
    const double bottom = 1e-6 * std::exp(std::log(1e12) / std::pow(2.0, 33));
    EXPECT_NEAR(f_quantile(1e-9, 2, 2), bottom, 1e-12 * bottom);
}

TEST(StatDist, GridMatchesScipy) {
    if (!stat_test::reference_available()) GTEST_SKIP() << "python3 with scipy not available";
    vexa_test::TempDir dir;
    std::ostringstream grid;
    std::vector<std::vector<double>> cases;
    for (double p : {0.05, 0.5, 0.95, 0.99})
        for (int a : {1, 2, 3, 4, 9, 10, 51, 100, 999, 1000})
            for (int b : {1, 2, 5, 6, 25, 40, 333, 1000, 9000}) {
                grid << p << " " << a << " " << b << "\n";
                cases.push_back({p, static_cast<double>(a), static_cast<double>(b)});
            }
    const std::string in = dir.write("grid.txt", grid.str()), out = dir.file("ppf.txt");
    const std::vector<double> ref = stat_test::run_reference(kScript, {"fppf", in, out}, out);
    ASSERT_EQ(ref.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const double got = f_quantile(cases[i][0], static_cast<int>(cases[i][1]), static_cast<int>(cases[i][2]));
        if (ref[i] > 1e6 || ref[i] < 1e-6) continue;  // outside the search interval
        EXPECT_NEAR(got, ref[i], 1e-7 * ref[i]) << cases[i][0] << " " << cases[i][1] << " " << cases[i][2];
    }
}

// The quantile evaluates the distribution only where the bracket it has
// found does not decide a bisection step; it ends where the plain 32-step
// bisection over f_cdf ends (within its last step). Closer to 0 or 1 the
// computed distribution is not monotonic at the rounding level, and both
// searches end somewhere in that band.
TEST(StatDist, QuantileEndsWhereThePlainBisectionEnds) {
    const auto bisection = [](double p, int a, int b) {
        double lo = 1e-6, hi = 1e6, x = std::sqrt(lo * hi);
        while (hi / lo > 1.00000001) {
            if (f_cdf(x, a, b) < p)
                lo = x;
            else
                hi = x;
            x = std::sqrt(lo * hi);
        }
        return x;
    };
    for (double p : {0.001, 0.05, 0.5, 0.9, 0.95, 0.99, 0.999})
        for (int a : {1, 2, 3, 6, 25, 100, 999, 1000})
            for (int b : {1, 2, 3, 8, 61, 200, 1001, 9000}) {
                const double want = bisection(p, a, b);
                EXPECT_NEAR(f_quantile(p, a, b), want, 1e-8 * want) << p << " " << a << " " << b;
            }
}

}  // namespace
