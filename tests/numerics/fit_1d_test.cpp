// Many-peak fits of 1D regions.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "fit_test_util.h"
#include "numerics/lib_1d_fit.h"
#include "numerics/lib_1d_lineshape.h"
#include "numerics/services.h"

namespace {

// Counts the progress displays; optionally advances the test clock.
struct Fit1dShown {
    int calls = 0;
    int without_curves = 0;
    int advance_ms = 0;
};
Fit1dShown g_fit1d_shown;
// Takes the place of the registered display. A call with both arrays null counts as one without
// curves, and adding advance_ms to the shared test clock lets a test spend fit time on each
// display.
void fit1d_show_double(const std::int32_t* sum, int, const std::int32_t* curves, int) {
    ++g_fit1d_shown.calls;
    if (!sum && !curves) ++g_fit1d_shown.without_curves;
    fit_test::test_clock_value() += g_fit1d_shown.advance_ms;
}

class Fit1d : public ::testing::Test {
protected:
    // Builds three overlapping Lorentz lines at the 0-based positions 500, 506 and 515, which are
    // the 1-based peak points 501, 507 and 516. The fixed seed gives each test the same noise,
    // with a standard deviation of 500 against heights of 6e5 and more.
    Fit1d() {
        header.SI[0] = 1024;
        std::mt19937 gen(1234);
        std::normal_distribution<double> noise(0.0, 500.0);
        data.resize(1024);
        for (int i = 0; i < 1024; ++i) {
            double v = 0.0;
            for (const auto& l : lines) v += lorentz_line(i, l);
            data[i] = static_cast<std::int32_t>(std::lround(v + noise(gen)));
        }
        // The registered set is copied and only its display function is replaced, so the other
        // services stay as they were; the destructor puts the returned set back.
        NumericsServices t = numerics_services_registered();
        t.show_fitted_peaks = fit1d_show_double;
        previous = numerics_services_register(t);
        // The counters are global and outlive the fixture, so they start from zero here.
        g_fit1d_shown = {};
        args.peak_points = points;
        args.npeaks = 3;
        args.width = 3.5;
        args.first = 470;
        args.last = 550;
        args.code = 0;
        args.out_params = params;
        args.out_sum = sum.data();
        args.out_curves = curves.data();
        args.out_integrals = integrals;
        args.out_integral_errors = integral_errors;
        args.out_region = &region;
        args.out_param_errors = errors;
    }
    ~Fit1d() override { numerics_services_register(previous); }

    const double lines[3][3] = {{500.0, 1e6, 3.0}, {506.0, 6e5, 3.0}, {515.0, 8e5, 3.0}};
    SpectrumHeader header{};
    std::vector<std::int32_t> data;
    std::int32_t points[3] = {501, 507, 516};
    double params[13] = {};
    // The fill value 7 marks elements that a fit leaves alone; the tests look for it outside the
    // fitted range and after refused calls.
    std::vector<std::int32_t> sum = std::vector<std::int32_t>(1024, 7);
    std::vector<std::int32_t> curves = std::vector<std::int32_t>(3 * 1024, 7);
    double integrals[3] = {}, integral_errors[3] = {}, errors[12] = {};
    Region region{};
    Fit1dArgs args;
    NumericsServices previous{};
};

TEST_F(Fit1d, ThreeLorentzLinesWithCurvesIntegralsAndReport) {
    fit_test::ReportCapture cap;
    ASSERT_EQ(fit_peaks(header, data.data(), args), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(params[3 * k], points[k], 0.05) << k;
        // Widths come back as full widths, so the half width 3.0 in lines is expected as 6.0.
        EXPECT_NEAR(params[3 * k + 2], 6.0, 0.12) << k;
        const double l[3] = {lines[k][0] - 469.0, lines[k][1], 3.0};
        const double truth = lorentz_integral(0.0, 80.0, l);
        EXPECT_NEAR(integrals[k], truth, 0.02 * truth) << k;
        EXPECT_EQ(integral_errors[k], 0.0);  // full storage has no integral errors
        for (int i = 0; i < 3; ++i) EXPECT_GT(errors[3 * k + i], 0.0);
    }
    EXPECT_EQ(params[9], kPeakListTerminator);
    EXPECT_EQ(region.first_row, 1);
    EXPECT_EQ(region.last_row, 1);
    EXPECT_EQ(region.first_col, 470);
    EXPECT_EQ(region.last_col, 550);
    for (int i = 0; i < 1024; ++i) {
        // Points 470 to 550 are the indices 469 to 549; elements on either side must keep their
        // fill value.
        if (i < 469 || i > 549) {
            ASSERT_EQ(sum[i], 7) << i;
            for (int k = 0; k < 3; ++k) ASSERT_EQ(curves[k * 1024 + i], 7);
        }
    }
    // Row k holds peak k alone: its maximum sits at its own position.
    for (int k = 0; k < 3; ++k) {
        const auto row = curves.begin() + k * 1024;
        EXPECT_EQ(std::max_element(row + 469, row + 550) - row, points[k] - 1) << k;
    }
    EXPECT_NEAR(sum[500], data[500], 0.02 * data[500]);

    const std::string text = cap.text();
    EXPECT_NE(text.find(" fitting 3 peaks\n-------------------------\n"), std::string::npos);
    EXPECT_NE(text.find("\nalpha\n"), std::string::npos);
    EXPECT_NE(text.find("\ninv\n"), std::string::npos);
    EXPECT_NE(text.find("  integral = "), std::string::npos);
    EXPECT_EQ(fit_test::count_of(text, ": initial="), 9);
    EXPECT_EQ(fit_test::count_of(text, " +/- "), 3);
    EXPECT_NE(text.find("\nfunction call statistics:\nalpha matrix : "), std::string::npos);
    EXPECT_NE(text.find("calc chi     : "), std::string::npos);
    EXPECT_NE(text.find("iterations   : "), std::string::npos);
    EXPECT_EQ(g_fit1d_shown.calls, 0);
}

TEST_F(Fit1d, MixedWithFractionOneAndBlockStorageMatchTheLorentzFit) {
    fit_test::ReportCapture cap;
    ASSERT_EQ(fit_peaks(header, data.data(), args), 0);
    const std::vector<double> lorentz(params, params + 9);
    args.code = 2;
    args.fraction = 1.0;
    ASSERT_EQ(fit_peaks(header, data.data(), args), 0);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(params[i], lorentz[i], 1e-9 * std::fabs(lorentz[i])) << i;
    // Per-peak blocks leave out the correlation of these overlapping lines:
    // the steps are shorter and the 1 % rule stops the fit a little earlier.
    args.code = 0;
    args.storage = 1;
    ASSERT_EQ(fit_peaks(header, data.data(), args), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(params[3 * k], points[k], 0.05) << k;
        EXPECT_NEAR(params[3 * k + 2], 6.0, 0.06 * 6.0) << k;
        const double l[3] = {lines[k][0] - 469.0, lines[k][1], 3.0};
        const double truth = lorentz_integral(0.0, 80.0, l);
        EXPECT_NEAR(integrals[k], truth, 0.07 * truth) << k;
        EXPECT_GT(integral_errors[k], 0.0);
    }
    // Block storage prints one 3 x 3 matrix per peak, so the last alpha index for three peaks is
    // 2. The capture also holds the two earlier fits, whose full matrices have a heading without
    // an index.
    EXPECT_NE(cap.text().find("\nalpha [2]: 3 x 3 \n"), std::string::npos);
    EXPECT_NE(cap.text().find("\ninv   [0]: 3 x 3 \n"), std::string::npos);
}

TEST_F(Fit1d, BadArgumentsAreRefusedBeforeAnything) {
    fit_test::ReportCapture cap;
    struct Case {
        int npeaks, code, first, last, point0;
    } cases[] = {
        {0, 0, 470, 550, 501},  {3, 4, 470, 550, 501},  {3, -1, 470, 550, 501}, {3, 0, 0, 550, 501},
        {3, 0, 470, 1025, 501}, {3, 0, 551, 550, 501}, {3, 0, 470, 550, 469},  {3, 0, 500, 509, 501},
        {1, 0, 501, 501, 501},
    };
    // In order, the cases give no peaks, the codes 4 and -1, a range starting at 0, one ending
    // past the 1024 points, a reversed range, a first peak left of the range, a third peak at 516
    // beyond the end 509, and a range of a single point.
    for (const Case& c : cases) {
        Fit1dArgs a = args;
        std::int32_t p[3] = {c.point0, 507, 516};
        if (c.npeaks == 1) p[0] = 501;
        a.peak_points = p;
        a.npeaks = c.npeaks;
        a.code = c.code;
        a.first = c.first;
        a.last = c.last;
        EXPECT_EQ(fit_peaks(header, data.data(), a), -1);
    }
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(sum[500], 7);
    // All peak points 0: no scale.
    std::vector<std::int32_t> zeros(1024, 0);
    EXPECT_EQ(fit_peaks(header, zeros.data(), args), -1);
    EXPECT_EQ(cap.text(), "");
}

TEST_F(Fit1d, FourPeaksPrintNoMatricesAndNegativeDataUseTheirMagnitude) {
    fit_test::ReportCapture cap;
    // No line was generated at point 530, so the fourth peak has only tails and noise to fit; the
    // check below therefore accepts results down to -2.
    std::int32_t four[4] = {501, 507, 516, 530};
    args.peak_points = four;
    args.npeaks = 4;
    double p4[13], e4[12], i4[4], ie4[4];
    args.out_params = p4;
    args.out_param_errors = e4;
    args.out_integrals = i4;
    args.out_integral_errors = ie4;
    args.out_curves = nullptr;
    EXPECT_GE(fit_peaks(header, data.data(), args), -2);
    EXPECT_EQ(cap.text().find("\nalpha\n"), std::string::npos);

    // Negative lines: the scale is the largest magnitude.
    std::vector<std::int32_t> negative(data);
    for (auto& v : negative) v = -v;
    double scale = 0.0;
    args = Fit1dArgs{};
    args.peak_points = points;
    args.npeaks = 3;
    args.width = 3.5;
    args.first = 470;
    args.last = 550;
    args.out_params = params;
    // A scale of 0 on entry makes the fit pick one and write it back.
    args.scale = &scale;
    args.peak_limits = 1;
    args.wide_limits = 1;
    EXPECT_EQ(fit_peaks(header, negative.data(), args), 0);
    // At index 500 the first line gives 1e6, the second 6e5 x 9 / (36 + 9) = 1.2e5 and the third
    // about 0.3e5, so the largest magnitude is near 1.15e6.
    EXPECT_NEAR(scale, 1.15e6, 0.05e6);
    EXPECT_LT(params[1], 0.0);
    EXPECT_NEAR(params[0], 501.0, 0.05);
}

TEST_F(Fit1d, LinkedHeightsAndTheCallersScale) {
    fit_test::ReportCapture cap;
    // Peaks with the same group number have their height ratio tied to the starting one, while -1
    // leaves the third peak free. The start ratio is 3e5 / 1e6 = 0.3 against 0.6 in the data, so
    // the fitted ratio has to stay between 0.27 and 0.33.
    const std::int32_t groups[3] = {0, 0, -1};
    args.groups = groups;
    double heights[3] = {1e6, 3e5, 8e5};  // a start ratio far from the data's
    args.heights = heights;
    ASSERT_EQ(fit_peaks(header, data.data(), args), 0);
    const double ratio = params[4] / params[1];
    EXPECT_GE(ratio, 0.3 * 0.9 - 1e-3);
    EXPECT_LE(ratio, 0.3 * 1.1 + 1e-3);

    double given = 2e6;
    args.groups = nullptr;
    args.heights = nullptr;
    args.scale = &given;
    ASSERT_EQ(fit_peaks(header, data.data(), args), 0);
    EXPECT_EQ(given, 2e6);
    // With a scale from the caller, heights are reported in its units: 1e6 / 2e6 = 0.5.
    EXPECT_NEAR(params[1], lines[0][1] / 2e6, 0.01);
}

TEST_F(Fit1d, ProgressDisplaysAndTheTimeLimit) {
    fit_test::ReportCapture cap;
    fit_test::TestClock clock;
    args.show_progress = 1;
    args.storage = 5;
    g_fit1d_shown.advance_ms = 2000;
    ASSERT_EQ(fit_peaks(header, data.data(), args), 0);
    // Three accepted steps (2 s each) pass the 5 s limit; then the final
    // display without curves.
    EXPECT_EQ(g_fit1d_shown.calls, 4);
    EXPECT_EQ(g_fit1d_shown.without_curves, 1);

    // The reset also clears advance_ms, so it is set again. With no display called the test clock
    // stands still, and the time limit cannot end this fit.
    g_fit1d_shown = {};
    g_fit1d_shown.advance_ms = 2000;
    args.show_progress = 0;
    ASSERT_EQ(fit_peaks(header, data.data(), args), 0);
    EXPECT_EQ(g_fit1d_shown.calls, 0);
}

TEST_F(Fit1d, JniListAndIterationFailure) {
    fit_test::ReportCapture cap;
    ASSERT_EQ(fit_peaks_jni(1024, data.data(), args), 0);
    EXPECT_EQ(fit_test::count_of(cap.text(), "jni: "), 9);
    EXPECT_NE(cap.text().find("jni: 0  : initial="), std::string::npos);

    // A zero width everywhere: the engine fails; curves, parameters and the
    // region are still written, only the heading is printed.
    fit_test::ReportCapture fail;
    // A constant 5 instead of 0 gets past the check for all-zero peak points, so the failure comes
    // from the fit itself.
    std::vector<std::int32_t> flat(1024, 5);
    std::fill(sum.begin(), sum.end(), 7);
    region = Region{};
    args.width = 0.0;
    args.peak_limits = 1;
    const int r = fit_peaks(header, flat.data(), args);
    EXPECT_LT(r, 0);
    EXPECT_EQ(region.first_col, 470);
    EXPECT_EQ(fail.text().find("function call statistics"), std::string::npos);
    EXPECT_NE(fail.text().find(" fitting 3 peaks\n"), std::string::npos);
}

}  // namespace
