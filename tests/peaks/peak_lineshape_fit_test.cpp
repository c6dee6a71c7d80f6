// Line-shape fits of picked peaks: multiplet models, independent lines with
// further peaks, and the shape integral.
#include "peaks/peak_lineshape_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "data/fb_lib.h"
#include "numerics/lib_1d_lineshape.h"
#include "peaks/fit_adapter_1d.h"

namespace {

// At d = 0 this gives a whatever f is, and at d = w both parts fall to half of a, since
// exp(-0.6931472) is one half. So w is the half width at half height in points, and f shifts
// weight between the Lorentzian and the Gaussian part without moving that width.
double mixed(double d, double a, double w, double f) {
    const double q = d * d / (w * w);
    return f * a / (1.0 + q) + (1.0 - f) * a * std::exp(-0.6931472 * q);
}

// The position is an index into the generated data and may lie between two points; the height is
// the line's own, before its neighbours' tails are added.
struct Line {
    double pos, height;
};

// With 0.5 Hz per point, the default half width of 2 points in lines_data becomes a full width of
// 4 points or 2 Hz. The tests rely on that when they check the fitted widths.
SpectrumHeader header_of(int si) {
    SpectrumHeader h{};
    h.dim_code = 1;
    for (int a = 0; a < 2; ++a) {
        h.SI[a] = si;
        h.hz_per_point[a] = 0.5f;
    }
    return h;
}

// The lines are summed at each point, so a value read at a centre is higher than the line's own
// height. For 1e5, 2e5, 1e5 at 93, 100, 107 the middle point holds about 213589, because each
// neighbour adds about 6794.
std::vector<std::int32_t> lines_data(int si, const std::vector<Line>& lines, double w = 2.0, double f = 0.9) {
    std::vector<std::int32_t> d(static_cast<std::size_t>(si));
    for (int k = 0; k < si; ++k) {
        double v = 0.0;
        for (const Line& l : lines) v += mixed(k - l.pos, l.height, w, f);
        d[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(std::lround(v));
    }
    return d;
}

// Read just the plain fields of this copy after a fit; what the request points to is copied into
// the vectors below.
PeakFit1dRequest g_seen;
std::vector<int> g_centres;  // the request's centres (its array does not outlive the call)
std::vector<double> g_starts;
std::vector<std::int32_t> g_groups;  // empty: none given
int g_calls = 0;
PeakFit1dFn g_real = nullptr;
// Stands in for the fit function: it notes the request first, then hands the same arguments to
// g_real, so the tests see both what was asked for and a true fit result. g_real must be set
// before the first call.
int recording(const SpectrumHeader& h, const std::int32_t* d, const PeakFit1dRequest& r, const PeakFit1dOutputs& o) {
    g_seen = r;
    g_centres.assign(r.centres, r.centres + r.n);
    // Without start volumes the range is null plus 0, which is empty, so the vector is cleared
    // rather than left with an earlier call's values.
    g_starts.assign(r.start_volumes, r.start_volumes + (r.start_volumes != nullptr ? r.n : 0));
    g_groups.assign(r.groups, r.groups + (r.groups != nullptr ? r.n : 0));
    ++g_calls;
    return g_real(h, d, r, o);
}

// Puts the recorder in front of the independent-line fit for each test. A g_calls of 0 then proves
// that the fit took the model path, and 1 that it fell back to independent lines.
class LineshapeFitTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls = 0;
        // The setter returns the function it replaces, and the recorder forwards to that one.
        g_real = peak_fit_1d_set(&recording);
    }
    // The recorder has to be taken out after each test. Otherwise the next SetUp would get the
    // recorder itself back as g_real, and it would call itself without end.
    void TearDown() override { peak_fit_1d_set(nullptr); }
};

TEST(LineshapeStartWidth, FromTheGivenWidth) {
    // (3.4 - 0.4) / 0.5 = 6 points of half width. A negative width means none was given and starts
    // at 1.6 points here, while 0.3 - 0.4 is below zero and takes the lower limit.
    EXPECT_DOUBLE_EQ(lineshape_start_width(3.4, 0.5), 6.0);
    EXPECT_DOUBLE_EQ(lineshape_start_width(-1.0, 0.5), 1.6);
    // A width that would give no line at all starts at half a point.
    EXPECT_DOUBLE_EQ(lineshape_start_width(0.3, 0.5), 0.5);
}

// The given intensities include the neighbours' tails, about 115389 and 213589, a ratio of 1.85.
// The fitted heights still have to come out at 2.0, the ratio of the lines themselves.
TEST_F(LineshapeFitTest, TripletModelKeepsItsLinesEquallySpaced) {
    const SpectrumHeader h = header_of(256);
    const auto data = lines_data(256, {{93, 1e5}, {100, 2e5}, {107, 1e5}});
    const int pos[] = {93, 100, 107};
    const int in[] = {data[93], data[100], data[107]};
    // Weights are the reciprocals of the expected relative intensities, so 1 : 2 : 1 is written as
    // 1, 0.5, 1.
    const double weights[] = {1.0, 0.5, 1.0};
    double lp[3], li[3], lw[3], lf[3];
    const double integral = peak_lineshape_fit(&h, pos, in, weights, 3, data.data(), nullptr, 80, 120, -1.0, -1.0,
                                               kLineshapeModeFit, 3, lp, li, lw, lf, nullptr, 0);
    EXPECT_EQ(g_calls, 0);  // the model fit, no independent lines
    EXPECT_NEAR(lp[1] - lp[0], 7.0, 0.05);
    EXPECT_NEAR(lp[2] - lp[1], 7.0, 0.05);
    EXPECT_NEAR(li[1] / li[0], 2.0, 0.02);
    EXPECT_NEAR(li[1] / li[2], 2.0, 0.02);
    double expect = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double w = lw[k] / 0.5 / 2.0;  // Hz full width to half width in points
        // The span of 1000 points to either side is 500 half widths. A Lorentzian still has about
        // 0.1 per cent of its area beyond that, far more than the 1e-6 allowed below, so the span
        // itself is part of the check.
        expect += mixed_line_integral(lp[k], li[k], w, lf[k], lp[k] - 1000.0, lp[k] + 1000.0);
    }
    EXPECT_NEAR(integral, expect, 1e-6 * expect);
    EXPECT_NEAR(lw[0], 2.0 * 2.0 * 0.5, 0.05);
}

// The weights stand for 1 : 3 : 3 : 1. The centre is taken from the outer lines and the coupling
// from the first two, so the outer distance is compared with a coupling measured elsewhere: 1.5 *
// 10 = 15 points.
TEST_F(LineshapeFitTest, QuartetOuterLinesSitAtOneAndAHalfCouplings) {
    const SpectrumHeader h = header_of(256);
    const auto data = lines_data(256, {{85, 1e5}, {95, 3e5}, {105, 3e5}, {115, 1e5}});
    const int pos[] = {85, 95, 105, 115};
    const int in[] = {data[85], data[95], data[105], data[115]};
    const double weights[] = {1.0, 1.0 / 3, 1.0 / 3, 1.0};
    double lp[4], li[4], lw[4], lf[4];
    peak_lineshape_fit(&h, pos, in, weights, 4, data.data(), nullptr, 70, 130, -1.0, -1.0, kLineshapeModeFit, 4, lp,
                       li, lw, lf, nullptr, 0);
    const double c = (lp[0] + lp[3]) / 2.0, j = lp[1] - lp[0];
    EXPECT_NEAR(c, 100.0, 0.05);
    // The fitted values may be off by 0.05, but this relation must hold to 1e-9, because the model
    // derives the outer positions from centre and coupling instead of fitting them one by one.
    EXPECT_NEAR(lp[3] - c, 1.5 * j, 1e-9);
    EXPECT_NEAR(j, 10.0, 0.05);
}

TEST_F(LineshapeFitTest, UnknownModelFallsBackToIndependentLines) {
    const SpectrumHeader h = header_of(256);
    const auto data = lines_data(256, {{93, 1e5}, {100, 2e5}, {107, 1e5}});
    const int pos[] = {93, 100, 107};
    const int in[] = {data[93], data[100], data[107]};
    const double weights[] = {1.0, 0.5, 1.0};
    // Neither number selects a multiplet model for three lines, so the same data must reach the
    // recorder once per model.
    for (int model : {2, 8}) {
        g_calls = 0;
        double lp[3], li[3], lw[3], lf[3];
        const double integral = peak_lineshape_fit(&h, pos, in, weights, 3, data.data(), nullptr, 80, 120, -1.0, -1.0,
                                                   kLineshapeModeFit, model, lp, li, lw, lf, nullptr, 0);
        ASSERT_EQ(g_calls, 1) << model;
        EXPECT_EQ(g_seen.n, 3);
        EXPECT_EQ(g_seen.code, 3);
        EXPECT_EQ(g_seen.constraints, 1);
        EXPECT_EQ(g_seen.jres, 0);
        EXPECT_EQ(g_seen.interactive, 0);
        EXPECT_EQ(g_seen.algorithm, 1);
        // The range 80 to 120 reaches the fit as 61 to 121. Points to the left of the asked range
        // therefore take part, which is how a peak in the left margin can matter.
        EXPECT_EQ(g_seen.first, 61);
        EXPECT_EQ(g_seen.last, 121);
        EXPECT_DOUBLE_EQ(g_seen.extent, 20.0);
        EXPECT_NEAR(lp[1], 100.0, 0.05);
        EXPECT_NEAR(lw[1], 2.0, 0.04);  // full width 4 points at 0.5 Hz per point, as the model fit gives
        // The whole areas of the lines, not only their 20 half widths.
        double truth = 0.0;
        // The truth reaches 1000 half widths to either side. Stopping at 20 half widths would lose
        // about 3 per cent of each area, well outside the 0.5 per cent allowed.
        for (double p : {93.0, 100.0, 107.0})
            truth += mixed_line_integral(p, p == 100.0 ? 2e5 : 1e5, 2.0, 0.9, p - 2000.0, p + 2000.0);
        EXPECT_NEAR(integral, truth, 0.005 * truth) << model;
    }
}

// Twice the start half width is 38.4 points and the margin peak is 23 points from the first line,
// so it counts as close in both cases. Its height alone then decides between model fit and
// independent lines.
TEST_F(LineshapeFitTest, ACloseFurtherPeakRefusesTheModelFit) {
    const SpectrumHeader h = header_of(256);
    const int pos[] = {93, 100, 107};
    const double weights[] = {1.0, 0.5, 1.0};
    // Start half width (10 - 0.4) / 0.5 = 19.2 points: the margin peak at 70
    // lies within 2 of them from the first line.
    struct Case {
        double margin_height;
        int independent_fits;
    } cases[] = {{1e5, 1}, {4e4, 0}};  // trunc(I / I_margin) 1 refuses, 2 allows
    for (const Case& c : cases) {
        const auto data = lines_data(256, {{70, c.margin_height}, {93, 1e5}, {100, 2e5}, {107, 1e5}});
        // The ratio uses summed data, tails included. For the first line it is about 116064 /
        // 101734 = 1.14, cut to 1, in the first case and about 115659 / 41734 = 2.77, cut to 2, in
        // the second.
        const int in[] = {data[93], data[100], data[107]};
        g_calls = 0;
        double lp[3], li[3], lw[3], lf[3];
        peak_lineshape_fit(&h, pos, in, weights, 3, data.data(), nullptr, 80, 120, 10.0, -1.0, kLineshapeModeFit, 3, lp,
                           li, lw, lf, nullptr, 0);
        EXPECT_EQ(g_calls, c.independent_fits) << c.margin_height;
    }
}

// The line at 92 lies outside the range 98 to 118 but its tail reaches into it. It has to join the
// fit as a second line to keep the given peak right, yet must not add to the results.
TEST_F(LineshapeFitTest, LeftMarginMaximumBecomesAFurtherPeak) {
    const SpectrumHeader h = header_of(256);
    const auto data = lines_data(256, {{92, 1e5}, {100, 1e5}});
    const int pos[] = {100};
    const int in[] = {data[100]};
    // The curve buffer has 118 - 98 = 20 entries, and entry 0 belongs to point 98.
    std::vector<std::int32_t> sum(20, 0);
    const double integral = peak_lineshape_fit(&h, pos, in, nullptr, 1, data.data(), sum.data(), 98, 118, -1.0, -1.0,
                                               kLineshapeModeFit, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    ASSERT_EQ(g_calls, 1);
    EXPECT_EQ(g_seen.n, 2);
    EXPECT_EQ(g_centres[1], 92);
    // Only the given peak's volume and curve count.
    const double one = mixed_line_integral(100, 1e5, 2.0, 0.9, 60, 140);
    EXPECT_NEAR(integral, one, 0.05 * one);  // two volumes would double it
    EXPECT_NEAR(sum[2], 1e5, 0.01 * 1e5);  // point 100 of the range 98 ..
}

TEST_F(LineshapeFitTest, DoubletOfDoubletsWithGivenIntensities) {
    // A roofed doublet of doublets, 0.8 : 1.2 : 1.2 : 0.8, J1 7 and J2 26.
    const SpectrumHeader h = header_of(256);
    const auto data = lines_data(256, {{80, 0.8e5}, {87, 1.2e5}, {113, 1.2e5}, {120, 0.8e5}});
    const int pos[] = {80, 87, 113, 120};
    const int in[] = {data[80], data[87], data[113], data[120]};
    // Reciprocals of the roofed intensities, so the inner lines should come out 1.2 / 0.8 = 1.5
    // times as high as the outer ones under model 9.
    const double weights[] = {1.0 / 0.8, 1.0 / 1.2, 1.0 / 1.2, 1.0 / 0.8};
    // Model 9 keeps the weights' ratio; model 5 ties all four lines to one
    // intensity.
    for (const auto& [model, ratio] : {std::pair{9, 1.5}, std::pair{5, 1.0}}) {
        SCOPED_TRACE(model);
        double lp[4], li[4], lw[4], lf[4];
        peak_lineshape_fit(&h, pos, in, weights, 4, data.data(), nullptr, 70, 130, -1.0, -1.0, kLineshapeModeFit,
                           model, lp, li, lw, lf, nullptr, 0);
        // The counter is not reset between the two models, so this holds for every fit made so far
        // in the test.
        EXPECT_EQ(g_calls, 0);
        EXPECT_NEAR(li[1] / li[0], ratio, 0.01 * ratio);
        EXPECT_NEAR(li[2] / li[3], ratio, 0.01 * ratio);
        // Model 5 forces equal heights onto unequal lines, so its positions are not held to the
        // same tolerance.
        if (model == 9)
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(lp[k], pos[k], 0.05) << k;
    }
}

TEST_F(LineshapeFitTest, GivenPeaksOffTheirWeightsAreTiedIntoOneGroup) {
    // Three equal lines that the weights call 1 : 2 : 1, a further peak in
    // the left margin, and model 2 (no model fit).
    const SpectrumHeader h = header_of(256);
    const auto data = lines_data(256, {{70, 1e5}, {93, 1e5}, {100, 1e5}, {107, 1e5}});
    const int pos[] = {93, 100, 107};
    const double weights[] = {1.0, 0.5, 1.0};
    // A given intensity times its weight should be the same for each line. A middle of 1.0 gives 1
    // * 0.5 against 1 and is off, so the lines are grouped; 2.0 gives 2 * 0.5 = 1 and agrees. In
    // these cases a given fraction changes the code to 2 just when the lines are grouped.
    struct Case {
        double middle;  // the middle line's given intensity as a multiple of the first
        double fraction;
        std::vector<std::int32_t> groups;
        int code, algorithm;
    } cases[] = {{1.0, 0.8, {1, 1, 1, 2}, 2, 0}, {1.0, -1.0, {1, 1, 1, 2}, 3, 0}, {2.0, 0.8, {}, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.middle + c.fraction);
        const int in[] = {data[93], static_cast<int>(c.middle * data[93]), data[107]};
        g_calls = 0;
        peak_lineshape_fit(&h, pos, in, weights, 3, data.data(), nullptr, 80, 120, -1.0, c.fraction,
                           kLineshapeModeFit, 2, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        ASSERT_EQ(g_calls, 1);
        // Three given peaks and the margin peak at 70, which comes last and, when groups are used,
        // has a group of its own.
        ASSERT_EQ(g_seen.n, 4);
        EXPECT_EQ(g_groups, c.groups);
        EXPECT_EQ(g_seen.code, c.code);
        EXPECT_EQ(g_seen.algorithm, c.algorithm);
        ASSERT_EQ(g_starts.size(), 4u);
        // Grouped: every given start is the first's divided by its weight;
        // otherwise the given intensities.
        const bool grouped = !c.groups.empty();
        EXPECT_DOUBLE_EQ(g_starts[0], in[0]);
        // Grouped, the middle start is twice the first line's intensity, as the weight 0.5
        // demands, even though the given middle intensity equals the first.
        EXPECT_DOUBLE_EQ(g_starts[1], grouped ? in[0] / 0.5 : in[1]);
        EXPECT_DOUBLE_EQ(g_starts[2], grouped ? in[0] : in[2]);
        EXPECT_DOUBLE_EQ(g_starts[3], data[70]);
    }
}

// The four result arrays are all filled or all left alone. Each round withholds one of them, with
// -1 meaning none, and the integral must be returned either way.
TEST_F(LineshapeFitTest, LineResultsOnlyWithAllFourArrays) {
    const SpectrumHeader h = header_of(256);
    const auto data = lines_data(256, {{93, 1e5}, {100, 2e5}, {107, 1e5}});
    const int pos[] = {93, 100, 107};
    const int in[] = {data[93], data[100], data[107]};
    const double weights[] = {1.0, 0.5, 1.0};
    // The model fit (3) and the independent lines (2).
    for (int model : {3, 2}) {
        for (int missing = -1; missing < 4; ++missing) {
            SCOPED_TRACE(model * 10 + missing);
            double out[4][3];
            // -7 marks an untouched entry; the fitted values of these lines are far from it.
            for (auto& row : out) std::fill(std::begin(row), std::end(row), -7.0);
            double* p[4] = {out[0], out[1], out[2], out[3]};
            if (missing >= 0) p[missing] = nullptr;
            const double integral = peak_lineshape_fit(&h, pos, in, weights, 3, data.data(), nullptr, 80, 120, -1.0,
                                                       -1.0, kLineshapeModeFit, model, p[0], p[1], p[2], p[3],
                                                       nullptr, 0);
            EXPECT_GT(integral, 0.0);
            for (int a = 0; a < 4; ++a) {
                if (a == missing) continue;
                // Both directions are checked: the mark stays when an array is missing and is gone
                // when none is.
                EXPECT_EQ(out[a][1] == -7.0, missing >= 0) << a;
            }
            if (missing < 0) EXPECT_NEAR(out[0][1], 100.0, 0.05);
        }
    }
}

// The returned value must equal the sum of the curve written to the buffer. Whole numbers of this
// size add up exactly in a double, so the comparison needs no tolerance.
TEST(LineshapeShape, PositivePointsOfThePeaksOnly) {
    const SpectrumHeader h = header_of(128);
    auto data = lines_data(128, {{60, 1e4}});
    std::vector<std::int32_t> buffer(100, 0);
    const double s = peak_lineshape_fit_single(&h, 60, data[60], data.data(), buffer.data(), 10, 110, 0);
    double expect = 0.0;
    for (std::int32_t v : buffer) expect += v;
    EXPECT_EQ(s, expect);
    EXPECT_GT(s, 0.5 * mixed_line_integral(60, 1e4, 2.0, 0.9, 10, 110));
    // With the sign turned round the peak has no positive points, so nothing is left to add and
    // the result is exactly 0.
    for (auto& v : data) v = -v;
    EXPECT_EQ(peak_lineshape_fit_single(&h, 60, data[60], data.data(), buffer.data(), 10, 110, 0), 0.0);
    // A range past the end is clamped to the last point.
    std::vector<std::int32_t> tail(100, 0);
    auto again = lines_data(128, {{120, 1e4}});
    EXPECT_GT(peak_lineshape_fit_single(&h, 120, again[120], again.data(), tail.data(), 70, 170, 0), 0.0);
}

}  // namespace
