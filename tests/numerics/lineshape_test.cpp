// Line-shape models: derivatives, integrals, variances, lists, counting and
// synthesis into int32 spectra.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <vector>

#include "data/region.h"
#include "fit_test_util.h"
#include "numerics/lib_1d_lineshape.h"

namespace {

// Adaptive Simpson quadrature.
double ls_simpson(const std::function<double(double)>& f, double a, double b, double eps, int depth,
                  double fa, double fm, double fb) {
    // Compares one Simpson step over a .. b with two over the halves. Their difference is about 15
    // times the error of the finer sum, which gives both the stopping test and the correction of a
    // fifteenth. The three known function values are handed down, so each level evaluates just two
    // new points; depth ends the recursion if the tolerance is never met.
    const double m = 0.5 * (a + b);
    const double lm = 0.5 * (a + m), rm = 0.5 * (m + b);
    const double flm = f(lm), frm = f(rm);
    const double whole = (b - a) / 6.0 * (fa + 4 * fm + fb);
    const double left = (m - a) / 6.0 * (fa + 4 * flm + fm);
    const double right = (b - m) / 6.0 * (fm + 4 * frm + fb);
    if (depth <= 0 || std::fabs(left + right - whole) < 15 * eps) return left + right + (left + right - whole) / 15;
    return ls_simpson(f, a, m, eps / 2, depth - 1, fa, flm, fm) + ls_simpson(f, m, b, eps / 2, depth - 1, fm, frm, fb);
}
double ls_quad(const std::function<double(double)>& f, double a, double b) {
    return ls_simpson(f, a, b, 1e-13, 40, f(a), f(0.5 * (a + b)), f(b));
}

TEST(LineShape, DerivativesEqualCentralDifferences) {
    // Global state read by the mixed shape with three parameters. It has to equal the fourth value
    // of p, which the four-parameter shape uses instead.
    set_lorentz_fraction(0.3);
    const double xs[] = {44.0, 49.5, 50.0, 53.0, 61.0};
    for (int code = 0; code <= 3; ++code) {
        const LineShapeFunctions fns = lineshape_functions(code);
        for (double x : xs)
            for (int slot = 0; slot < fns.per_peak; ++slot) {
                double p[4] = {50.0, 2.0, 3.0, 0.3};
                // The step scales with the parameter but not below 1e-6: position 50 moves by
                // 5e-5, the fraction 0.3 by 1e-6.
                const double h = 1e-6 * std::max(1.0, std::fabs(p[slot]));
                p[slot] += h;
                const double up = fns.line(x, p);
                p[slot] -= 2 * h;
                const double down = fns.line(x, p);
                // Back to the start value before the analytic derivative is taken, or the two
                // would belong to different points.
                p[slot] += h;
                const double numeric = (up - down) / (2 * h);
                const double analytic = fns.deriv[slot](x, p);
                // Relative tolerance with a floor of 1e-9, needed where the derivative vanishes,
                // as the one for position does at x = 50.
                EXPECT_NEAR(analytic, numeric, 1e-6 * std::max(1e-3, std::fabs(numeric)))
                    << "code " << code << " x " << x << " slot " << slot;
                if (code >= 2) {
                    // With the Gauss factor stored beforehand the derivative must be the same to
                    // the last bit. The factor belongs to this x and p, so it is cleared before
                    // either changes.
                    gauss_factor_set(x, p);
                    EXPECT_EQ(fns.deriv[slot](x, p), analytic);
                    gauss_factor_clear();
                }
            }
    }
    for (int code = 0; code <= 1; ++code) {
        const LineShape2dFunctions fns = lineshape2d_functions(code);
        for (double x : xs)
            for (int slot = 0; slot < 5; ++slot) {
                // Two positions, the height, then two widths. None is near zero, so the step below
                // needs no lower bound.
                double p[5] = {50.0, 48.0, 2.0, 3.0, 4.0};
                const double pt[2] = {x, x - 1.0};
                const double h = 1e-6 * std::fabs(p[slot]);
                p[slot] += h;
                const double up = fns.peak(pt, p);
                p[slot] -= 2 * h;
                const double down = fns.peak(pt, p);
                p[slot] += h;
                const double numeric = (up - down) / (2 * h);
                EXPECT_NEAR(fns.deriv[slot](pt, p), numeric, 1e-6 * std::max(1e-3, std::fabs(numeric)));
            }
    }
    gauss_factor_set(50.0, std::vector<double>{49.0, 1.0, 2.0}.data());
    EXPECT_TRUE(gauss_factor_valid());
    gauss_factor_clear();
    EXPECT_FALSE(gauss_factor_valid());
    EXPECT_EQ(gauss_factor_value(), 0.0);
}

TEST(LineShape, IntegralsAndTheirVariances) {
    set_lorentz_fraction(0.3);
    const double p[4] = {50.0, 2.0, 3.0, 0.3};
    // Two half widths to the left and three to the right: uneven limits, so an error in one half
    // cannot cancel against the other.
    const double a = 50.0 - 6.0, b = 50.0 + 9.0;
    for (int code = 0; code <= 3; ++code) {
        const LineShapeFunctions fns = lineshape_functions(code);
        const double expected = ls_quad([&](double x) { return fns.line(x, p); }, a, b);
        // The Gauss integral uses the stored 7-digit constants (sqrt(ln 2) =
        // 0.8325546 against ln 2 = 0.6931472 in the line): 5e-8 apart.
        EXPECT_NEAR(fns.integral(a, b, p), expected, (code == 0 ? 1e-9 : 1e-7) * expected) << code;
    }
    // A million half widths on each side. The missing tails are about 2 / (pi * 1e6) = 6.4e-7 of
    // the full area height * width * pi, well within the tolerance.
    EXPECT_NEAR(lorentz_integral(50.0 - 3e6, 50.0 + 3e6, p), 2.0 * 3.0 * M_PI, 1e-5 * 6.0 * M_PI);
    EXPECT_NEAR(gauss_integral(20.0, 80.0, p), 2.0 * 3.0 * 1.7724539 / 0.8325546, 1e-6 * 12.8);
    // The same integral through two argument orders; equality is exact.
    EXPECT_EQ(mixed_line_integral(50.0, 2.0, 3.0, 0.3, a, b), mixed4_integral(a, b, p));

    // Row by row over height and width, and for the larger matrix the fraction too. The position
    // has no row, which is why the size is one less than the number of parameters per peak.
    const double c2[4] = {0.04, 0.01, 0.01, 0.09};
    const double c3[9] = {0.04, 0.01, 0.0, 0.01, 0.09, 0.02, 0.0, 0.02, 0.05};
    for (int code = 0; code <= 3; ++code) {
        const LineShapeFunctions fns = lineshape_functions(code);
        const int m = fns.per_peak - 1;
        double g[3] = {};
        for (int k = 0; k < m; ++k) {
            double q[4] = {50.0, 2.0, 3.0, 0.3};
            // Index k + 1 skips the position. q is set up afresh for each k, since it is left
            // displaced after the second evaluation.
            const double h = 1e-6 * q[k + 1];
            q[k + 1] += h;
            const double up = fns.integral(a, b, q);
            q[k + 1] -= 2 * h;
            g[k] = (up - fns.integral(a, b, q)) / (2 * h);
        }
        const double* cov = m == 2 ? c2 : c3;
        double expected = 0.0;
        // Error propagation: the gradient is multiplied into the covariance from both sides,
        // off-diagonal terms included.
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) expected += g[i] * cov[i * m + j] * g[j];
        EXPECT_NEAR(fns.variance(a, b, p, cov), expected, 1e-7 * expected) << code;  // difference error
    }
}

TEST(LineShape, GaussVolumeAndItsVariance) {
    fit_test::ReportCapture cap;
    const double p[5] = {20.0, 30.0, 5.0, 2.0, 3.0};
    // Limits at 16 / 2 = 8 and 24 / 3 = 8 half widths, so the volume is practically the full
    // height * pi * w1 * w2 / ln 2, about 136.
    const double r1[2] = {20.0 - 16.0, 20.0 + 16.0}, r2[2] = {30.0 - 24.0, 30.0 + 24.0};
    const double v = gauss_2d_volume(r1, r2, p);
    EXPECT_NEAR(v, 5.0 * M_PI * 2.0 * 3.0 / std::log(2.0), 1e-6 * v);
    const double c[9] = {0.04, 0.01, 0.0, 0.01, 0.09, 0.02, 0.0, 0.02, 0.05};
    const double s = v / 5.0;
    // Over +- 8 half widths the width derivatives are V / w.
    const double g[3] = {s, v / 2.0, v / 3.0};
    double expected = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) expected += g[i] * c[i * 3 + j] * g[j];
    EXPECT_NEAR(gauss2d_volume_variance(r1, r2, p, c), expected, 1e-5 * expected);
    EXPECT_EQ(fit_test::count_of(cap.text(), "\n"), 3);
}

TEST(LineShape, PeakListsAndCounting) {
    const double empty[3] = {kPeakListTerminator, 0.0, 0.0};
    EXPECT_EQ(lorentz_sum(3.0, empty), 0.0);
    EXPECT_EQ(gauss2d_sum(std::vector<double>{1.0, 2.0}.data(), empty), 0.0);
    // A position of 1e299 already ends the list, even with a height and width behind it; only the
    // first peak counts, which at its centre gives its height of 1.
    const double ends[7] = {5.0, 1.0, 2.0, 1e299, 1.0, 1.0, 0.0};
    EXPECT_EQ(lorentz_sum(5.0, ends), 1.0);
    const double still[7] = {5.0, 1.0, 2.0, 9.99e298, 1.0, 1.0, kPeakListTerminator};
    EXPECT_GT(gauss_sum(5.0, still), 1.0 - 1e-15);
    // The square overflows to infinity, so the first peak adds 0 and the expected sum is exactly
    // 1. A position just below the bound is thus still an ordinary peak.
    EXPECT_EQ(lorentz_sum(9.99e298, still), 1.0 + 1.0 / (1.0 + 9.99e298 * 9.99e298 / 4.0));

    const double p[5] = {7.0, 1.0, 2.5, 0.4, 9.0};
    double pos = 0.0, w = 0.0;
    EXPECT_EQ(lineshape_param_count(mixed4_sum, p, &pos, &w), 4);
    EXPECT_EQ(lineshape_param_count(gauss_line, p, &pos, &w), 3);
    // Reset so that the next call is seen to fill them: a derivative function counts 0 parameters
    // but still reports position and width.
    pos = w = 0.0;
    EXPECT_EQ(lineshape_param_count(mixed_d_height, p, &pos, &w), 0);
    EXPECT_EQ(pos, 7.0);
    EXPECT_EQ(w, 2.5);
    double pos2[2] = {-1, -1}, w2[2] = {-1, -1};
    // Unlike the 1D call, a derivative in 2D leaves the outputs untouched, so the -1 marks remain.
    EXPECT_EQ(lineshape2d_param_count(gauss2d_d_height, p, pos2, w2), 0);
    EXPECT_EQ(pos2[0], -1.0);
    EXPECT_EQ(w2[1], -1.0);
    EXPECT_EQ(lineshape2d_param_count(lorentz2d_sum, p, pos2, w2), 5);
    EXPECT_EQ(pos2[1], 1.0);
    EXPECT_EQ(w2[0], 0.4);
    EXPECT_EQ(w2[1], 9.0);
    const int counts[6] = {3, 3, 3, 4, 0, 0};
    // The last round replaces 5 by -1, so an unknown code is tried on both sides of the valid 0 ..
    // 3.
    for (int code = 0; code < 6; ++code) EXPECT_EQ(lineshape_code_param_count(code == 5 ? -1 : code), counts[code]);
}

TEST(LineShape, PeaksToSpectrumDrawsTheChosenModelAndSaturates) {
    struct Case {
        double fraction;
        // A fraction of exactly 1 or 0 draws the pure line; 0.999999 must still go through the
        // mixed model.
        FitLineFn model;
    } cases[] = {{1.0, lorentz_line}, {0.0, gauss_line}, {0.999999, mixed_line}};
    for (const Case& c : cases) {
        std::vector<std::int32_t> out(100, 0);
        peaks_to_spectrum(out.data(), 100, 50.0, 1e6, 8.0, c.fraction, 3.0);
        // The drawing takes the fraction as an argument, but mixed_line reads the global value, so
        // the comparison needs it set here.
        set_lorentz_fraction(c.fraction);
        const double p[3] = {50.0, 1e6, 4.0};
        // The window reaches 3 * 8 = 24 points from the centre, with the lower end included and
        // the upper one not: 26 .. 73. The width of 8 is the full one, so the model gets 4.
        for (int i = 26; i < 74; ++i) EXPECT_EQ(out[i], static_cast<std::int32_t>(c.model(i, p))) << i;
        EXPECT_EQ(out[25], 0);
        EXPECT_EQ(out[74], 0);
    }
    // A window beyond both ends writes 0..n-1 only (the vector is exact).
    std::vector<std::int32_t> out(10, 0);
    // The window would be -10 .. 14 and has to be cut to 0 .. 9.
    peaks_to_spectrum(out.data(), 10, 2.0, 100.0, 4.0, 1.0, 3.0);
    EXPECT_GT(out[9], 0);
    // Truncation towards zero of the sum, and saturation.
    std::vector<std::int32_t> t{-5, 0, INT32_MAX - 1, INT32_MIN + 1};
    const double big = 2.9;
    const double p[3] = {0.0, big, 1e12};  // flat: 2.9 everywhere
    (void)p;
    peaks_to_spectrum(t.data(), 2, 0.0, 2.9, 2e12, 1.0, 3.0);
    // -5 + 2.9 = -2.1 is cut to -2. Cutting the 2.9 before adding would give -3.
    EXPECT_EQ(t[0], -2);
    EXPECT_EQ(t[1], 2);
    std::vector<std::int32_t> s{INT32_MAX - 1, INT32_MIN + 1};
    // One point long, so the second element must keep its value; the next call starts at that
    // element to try the lower end.
    peaks_to_spectrum(s.data(), 1, 0.0, 1e12, 2e12, 1.0, 3.0);
    EXPECT_EQ(s[0], INT32_MAX);
    EXPECT_EQ(s[1], INT32_MIN + 1);
    peaks_to_spectrum(s.data() + 1, 1, 0.0, -1e12, 2e12, 1.0, 3.0);
    EXPECT_EQ(s[1], INT32_MIN);
}

TEST(LineShape, PeakListPrepareAddsSubtractsOrLeaves) {
    const std::int32_t data[20] = {0, 0, 0, 0, 0, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 500, 0, 0, 0, 0, 0};
    const std::int32_t points[2] = {5, 14};
    const std::int32_t selected[2] = {0, 1};
    // Code 3: four values per peak; the unselected first peak still advances.
    const double params[8] = {5.0, 9.0, 1.0, 0.5, 14.0, 9.0, 2.0, 1.0};
    // The last two numbers bound the points that change, with the end excluded: 2 .. 17.
    const Region region{1, 1, 2, 18};
    std::vector<std::int32_t> out(20, 100);
    fit_peak_list_prepare(region, 0, data, points, 2, selected, 3, 0.5, params, out.data(), 20);
    // The height is the data value at point 14, not the 9.0 in params; width and fraction do come
    // from params.
    const double p[4] = {14.0, 500.0, 2.0, 1.0};
    for (int i = 0; i < 20; ++i) {
        const int expected = i >= 2 && i < 18 ? 100 + static_cast<int>(mixed4_line(i, p)) : 100;
        EXPECT_EQ(out[i], expected) << i;
    }
    std::vector<std::int32_t> down(20, 100);
    fit_peak_list_prepare(region, 1, data, points, 2, selected, 3, 0.5, params, down.data(), 20);
    // At its centre the line has the full height of 500, and mode 1 takes it away from the 100
    // already there. Mode 2 below leaves the output as it is.
    EXPECT_EQ(down[14], 100 - 500);
    std::vector<std::int32_t> same(20, 100);
    fit_peak_list_prepare(region, 2, data, points, 2, selected, 3, 0.5, params, same.data(), 20);
    EXPECT_EQ(same, std::vector<std::int32_t>(20, 100));
}

}  // namespace
