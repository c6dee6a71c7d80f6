// The Levenberg-Marquardt engine: protocol, damping, limits, relations,
// ESC, time limit, reports and the 2D variant.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fit_test_util.h"
#include "numerics/lib_1d_lineshape.h"
#include "numerics/math_lib_fit.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShell.h"
#include "toolkit/w_gr_events.h"

namespace {

// Two Lorentz lines on 100 points, the fit record filled for normal mode.
struct LmTwoLines {
    // ctx holds raw pointers into these vectors. Growing one of them afterwards, or copying the
    // struct, would leave ctx pointing at the wrong memory unless the pointers are set again.
    std::vector<double> x, y, params, lower, upper, model;
    FitContext ctx;
    const double truth[6] = {30.0, 1.0, 3.0, 60.0, 0.6, 4.0};
    explicit LmTwoLines(double offset = 1.05) {
        const int n = 100;
        for (int i = 0; i < n; ++i) {
            x.push_back(i);
            y.push_back(lorentz_line(i, truth) + lorentz_line(i, truth + 3));
        }
        // Positions are scaled too, so with 1.05 the first line starts at 31.5 instead of 30 and
        // the second at 63 instead of 60.
        for (double t : truth) params.push_back(t * offset);
        // The model sums walk the list up to this mark, so the vector has one value more than
        // nparams.
        params.push_back(kPeakListTerminator);
        lower.assign(6, -1e9);
        upper.assign(6, 1e9);
        model.assign(2 * n, 0.0);
        ctx.params = params.data();
        ctx.lower = lower.data();
        ctx.upper = upper.data();
        ctx.x = x.data();
        ctx.y = y.data();
        ctx.model = model.data();
        ctx.npts = n;
        ctx.dim = 1;
        ctx.nparams = 6;
        ctx.npeaks = 2;
        ctx.peak_params = 3;
        ctx.window_factor = 1000.0;
        ctx.model_fn = lorentz_sum;
        ctx.line_fn = lorentz_line;
        ctx.first_call = 1;
    }
    // Code 1 means that a step was accepted and another call is due; 0 is the regular end and
    // negative codes are errors. The call that ends the fit is counted as well.
    int run(int* calls = nullptr) {
        int r = 1, n = 0;
        while (r == 1) {
            r = lm_iterate(ctx);
            ++n;
        }
        if (calls) *calls = n;
        return r;
    }
};

TEST(LmEngine, TwoLorentzLinesConvergeWithOneReportLinePerStep) {
    fit_test::ReportCapture cap;
    LmTwoLines f;
    // A value set by the caller does not last: after the fit the tolerance reads 1e-5.
    f.ctx.tolerance = 0.5;
    int calls = 0;
    ASSERT_EQ(f.run(&calls), 0);
    EXPECT_EQ(f.ctx.tolerance, 1e-5);
    // The step of a parameter is its start value over 100000, here that of the first position, 30
    // * 1.05 = 31.5.
    EXPECT_DOUBLE_EQ(f.ctx.steps[0], 31.5 / 100000.0);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(f.params[i], f.truth[i], 1e-4 * f.truth[i]) << i;
    const std::string text = cap.text();
    EXPECT_EQ(text.rfind("normal storage\n", 0), 0u);
    // Every call but the last accepted a step; the last repeats the report.
    EXPECT_EQ(f.ctx.iterations, calls);
    EXPECT_EQ(fit_test::count_of(text, " cpu: "), calls);
    char last[128];
    std::snprintf(last, sizeof last, "%-3d: chi=%10.4f, dchi=%8.6f, lambda=%f", calls, f.ctx.chi_new, f.ctx.dchi,
                  f.ctx.lambda);
    EXPECT_NE(text.find(last), std::string::npos);
}

TEST(LmEngine, ReducedStorageLineAndBlockWorkArea) {
    fit_test::ReportCapture cap;
    LmTwoLines f;
    // A third line goes in before the end mark. The insertion and the resizing may move the
    // arrays, so the three pointers in ctx are set again.
    f.params.insert(f.params.begin() + 6, {90.0, 0.5, 3.0});
    f.lower.resize(9, -1e9);
    f.upper.resize(9, 1e9);
    f.ctx.params = f.params.data();
    f.ctx.lower = f.lower.data();
    f.ctx.upper = f.upper.data();
    f.ctx.nparams = 9;
    f.ctx.npeaks = 3;
    f.ctx.fast_mode = 1;
    f.ctx.storage_kind = kStorageBlocks;
    f.ctx.block_storage = 1;
    // A single step is enough, since the storage line and the work area are both settled on the
    // first call.
    EXPECT_EQ(lm_iterate(f.ctx), 1);
    EXPECT_EQ(cap.text().rfind("reduced storage, blocksize = 9, peaks = 3\n", 0), 0u);
    // Two sets of three 3 x 3 blocks, 27 values each, and three runs of nine values with one per
    // parameter: 81 in all. Two full 9 x 9 matrices alone would take 162.
    EXPECT_EQ(f.ctx.work.size(), 3u * 9 + 2 * 27);
}

// One point whose chi-square has a kink at the start p = 0: p above, -3 p
// below. (At a start of 1 the damped steps soon round away and the unchanged
// chi-square is accepted; at 0 every trial moves the parameter.)
double lm_kinked_model(double, const double* p) { return std::sqrt(p[0] >= 0.0 ? p[0] : -3.0 * p[0]); }

// With y = 0 the squared residual is the term under the root, so chi-square is 0 at the start and
// rises either way: a trial at 0.1 gives 0.1, one at -0.1 gives 0.3. No step can be accepted, and
// lambda grows until the engine gives up with -2.
TEST(LmEngine, KinkedChiSquareRaisesLambdaPastTheLimit) {
    fit_test::ReportCapture cap;
    std::vector<double> x{0.0}, y{0.0}, params{0.0}, lower{-10.0}, upper{10.0};
    FitContext ctx;
    ctx.params = params.data();
    ctx.lower = lower.data();
    ctx.upper = upper.data();
    ctx.x = x.data();
    ctx.y = y.data();
    ctx.npts = 1;
    ctx.nparams = 1;
    ctx.npeaks = 1;
    ctx.peak_params = 1;
    ctx.model_fn = lm_kinked_model;
    ctx.first_call = 1;
    EXPECT_EQ(lm_iterate(ctx), -2);
    EXPECT_GT(ctx.lambda, 1e200);
    // Rejected trials must not leave a trace in the parameters.
    EXPECT_EQ(params[0], 0.0);
    char line[128];
    // dpar still holds the last rejected step, so the expected line has to be built from it after
    // the call.
    std::snprintf(line, sizeof line, "%2d: guess=%11.4f, dpar = %9.4f\n", 0, 0.0, ctx.dpar[0]);
    EXPECT_EQ(cap.text(), std::string("normal storage\nerror = -2\n") + line);
}

TEST(LmEngine, ErrorListingOfManyParametersGoesOnlyToTheLog) {
    fit_test::ReportCapture cap;
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    // Thirty-two parameters are too many for the visible report, whereas the one parameter of the
    // test above is listed there.
    std::vector<double> params(32, 2.0), dpar(32, 0.5);
    FitContext ctx;
    ctx.params = params.data();
    ctx.dpar = dpar.data();
    ctx.nparams = 32;
    ctx.log_file = log;
    // Called without a fit: the report needs just the parameters, the steps and the log. It also
    // stores the error code in the context.
    lm_report(ctx, 1.0, 2.0, 3.0, 4.0, -2);
    EXPECT_EQ(cap.text(), "error = -2\n");
    const std::string logged = fit_test::ReportCapture::read_all(log);
    EXPECT_EQ(fit_test::count_of(logged, "guess="), 32);
    EXPECT_EQ(ctx.result_code, -2);
    std::fclose(log);
}

TEST(LmEngine, StepsAreClampedToLimitsAndRelations) {
    fit_test::ReportCapture cap;
    LmTwoLines f;
    f.lower[0] = 31.0;  // the first step towards 30 overshoots it
    f.ctx.relations.resize(6);
    // Ties parameter 1, the first height, to parameter 4, the second, times 1 / 0.6; the entry
    // with index -1 ends the list. The outer vector needs one list per parameter, empty where
    // there is no relation.
    f.ctx.relations[1] = {{4, 1.0 / 0.6}, {-1, 0.0}};
    ASSERT_EQ(lm_iterate(f.ctx), 1);
    // The start is 31.5 and the step aims at 30, so it has to stop exactly on the limit.
    EXPECT_EQ(f.params[0], 31.0);
    int r = 1;
    for (int step = 0; r == 1 && step < 200; ++step) {
        // Starts at 1.05 / (0.63 / 0.6) = 1. The relation is a band of 10 percent to either side,
        // not an equality, and it must hold after each step, not just at the end.
        const double ratio = f.params[1] / (f.params[4] / 0.6);
        EXPECT_GE(ratio, 0.9 - 1e-4);
        EXPECT_LE(ratio, 1.1 + 1e-4);
        EXPECT_GE(f.params[0], 31.0);
        r = lm_iterate(f.ctx);
    }
    EXPECT_EQ(r, 0);

    // A step past the upper limit lands on it; dpar holds the shortened step.
    std::vector<double> p{5.0}, lo{0.0}, hi{6.0}, d{3.0};
    FitContext c;
    c.params = p.data();
    c.lower = lo.data();
    c.upper = hi.data();
    c.dpar = d.data();
    c.nparams = 1;
    lm_apply_step(c);
    EXPECT_EQ(p[0], 6.0);
    EXPECT_EQ(d[0], 1.0);
}

TEST(LmEngine, TimeLimitEndsTheFitAfterTheAcceptedStep) {
    fit_test::ReportCapture cap;
    fit_test::TestClock clock;
    // Starting 20 percent off keeps the fit busy, so that the end comes from the clock and not
    // from convergence.
    LmTwoLines f(1.2);
    f.ctx.time_limit = 2500;
    ASSERT_EQ(lm_iterate(f.ctx), 1);
    clock.advance(2000);
    ASSERT_EQ(lm_iterate(f.ctx), 1);
    // 2000 + 501 makes 2501, one past the limit; the call at 2000 still had to go on.
    clock.advance(501);
    const int iterations = f.ctx.iterations;
    EXPECT_EQ(lm_iterate(f.ctx), 0);
    // The final report follows the last accepted step.
    EXPECT_EQ(f.ctx.iterations, iterations + 1);
    // The covariance is worked out on this way out too, so a caller can read errors from a fit cut
    // short.
    EXPECT_NE(f.ctx.covar[0], 0.0);
}

// Gives the engine a real window to take keys from. Without a focused drawing area an injected key
// would have no receiver.
class LmEscape : public ::testing::Test {
protected:
    void SetUp() override {
        rec = ShellOpen(nullptr, nullptr, "lm", kShellGraphArea, 200, 100, nullptr);
        // If this fails, the test body is skipped but TearDown still runs.
        ASSERT_NE(rec, nullptr);
        ToplevelSet(rec->window);
        DrawAreaSet(rec->drawing_child);
        CurrentWindowSet(rec);
        plat::focus_set(rec->drawing_child);
        plat::run_until_idle();
        // Empties the queue of the events that opening the window caused, so the injected key is
        // the next one read.
        while (gr_wait_event(2) != -1) {
        }
    }
    void TearDown() override {
        // Windows go first, then their pending events, and last the three global pointers, which
        // would otherwise lead later tests to destroyed windows.
        for (plat::Window w : plat::toplevel_windows()) plat::window_destroy(w);
        plat::run_until_idle();
        ToplevelSet(nullptr);
        DrawAreaSet(nullptr);
        CurrentWindowSet(nullptr);
    }
    ShellRecord* rec = nullptr;
};

TEST_F(LmEscape, QueuedEscapeEndsTheFitAsConverged) {
    fit_test::ReportCapture cap;
    LmTwoLines f;
    // Has to be queued before the call, because the fit looks for it while it runs.
    plat::inject_key(plat::kKeyEscape, 0, true, plat::kStateAlt);
    // Escape ends with the same code 0 as convergence; only the unchanged start values show that
    // no step was taken.
    EXPECT_EQ(lm_iterate(f.ctx), 0);
    EXPECT_EQ(f.params[0], 31.5);  // the start values
    EXPECT_EQ(f.ctx.iterations, 1);
    EXPECT_NE(f.ctx.covar[0], 0.0);
}

// A 2D grid of 12 x 14 points with one Gauss peak; a mask of the left part.
struct Lm2d {
    // The grid is stored row by row. x holds the running index and not a coordinate: row 2, column
    // 3 is 2 * 14 + 3 = 31.
    std::vector<double> x, y, params, lower, upper, model;
    std::vector<std::uint8_t> mask;
    FitContext ctx;
    const double truth[5] = {5.0, 6.0, 1.0, 2.0, 2.5};
    Lm2d() {
        const int rows = 12, cols = 14;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const double pt[2] = {double(r), double(c)};
                x.push_back(r * cols + c);
                y.push_back(gauss2d_peak(pt, truth));
                // Columns 0 .. 10 count and 11 .. 13 do not; the peak centre at row 5, column 6
                // lies inside.
                mask.push_back(c < 11);
            }
        for (double t : truth) params.push_back(t * 1.05);
        params.push_back(kPeakListTerminator);
        lower.assign(5, -1e9);
        upper.assign(5, 1e9);
        model.assign(2 * rows * cols, 0.0);
        ctx.params = params.data();
        ctx.lower = lower.data();
        ctx.upper = upper.data();
        ctx.x = x.data();
        ctx.y = y.data();
        ctx.mask = mask.data();
        ctx.model = model.data();
        ctx.npts = rows * cols;
        ctx.dim = 2;
        ctx.nrows = rows;
        ctx.ncols = cols;
        ctx.nparams = 5;
        ctx.npeaks = 1;
        ctx.peak_params = 5;
        ctx.window_factor = 1000.0;
        ctx.model2d_fn = gauss2d_sum;
        ctx.peak2d_fn = gauss2d_peak;
        ctx.first_call = 1;
    }
};

TEST(LmEngine, TwoDimensionalFitIgnoresMaskedOutPoints) {
    fit_test::ReportCapture cap;
    Lm2d a, b;
    // Both fits carry the same mask, and the 12 * 3 = 36 points outside it differ grossly between
    // them. A single one of them entering the sums would spoil the exact comparison of the
    // parameters below.
    for (std::size_t i = 0; i < b.y.size(); ++i)
        if (!b.mask[i]) b.y[i] = 1e6;  // outside the mask: no effect
    int ra = 1, rb = 1;
    while (ra == 1) ra = lm_iterate_2d(a.ctx);
    while (rb == 1) rb = lm_iterate_2d(b.ctx);
    EXPECT_EQ(ra, 0);
    EXPECT_EQ(rb, 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(a.params[i], a.truth[i], 1e-4 * a.truth[i]);
        EXPECT_EQ(a.params[i], b.params[i]);
    }
    // 2D stops only on the absolute change: dchi within the tolerance.
    EXPECT_LE(a.ctx.dchi, 1e-5);
}

TEST(LmEngine, TwoDimensionalFailureLines) {
    fit_test::ReportCapture cap;
    Lm2d a;
    a.params[2] = 0.0;  // a zero height makes the position columns zero
    a.params[3] = a.params[4] = 1e-30;
    a.ctx.storage_kind = kStorageBlocks;  // refused: the solve fails
    // A failed solve ends with -1, unlike the -2 for a lambda that has grown too large.
    EXPECT_EQ(lm_iterate_2d(a.ctx), -1);
    EXPECT_NE(cap.text().find("Error: matrix inversion failed 1\n"), std::string::npos);
    EXPECT_NE(cap.text().find("error = -1\n"), std::string::npos);
}

}  // namespace

#include "data/fb_lib.h"
#include "numerics/lib_1d_fit.h"

namespace {

TEST_F(LmEscape, QueuedEscapeGivesTheStartParametersOfAOneDimensionalFit) {
    fit_test::ReportCapture cap;
    SpectrumHeader header{};
    header.SI[0] = 200;
    std::vector<std::int32_t> data(200);
    // The true centre is 99 while the peak point is 101, so a fit that took a step would move away
    // from the values expected below.
    const double line[3] = {99.0, 1e6, 3.0};
    for (int i = 0; i < 200; ++i) data[i] = static_cast<std::int32_t>(lorentz_line(i, line));
    const std::int32_t points[1] = {101};
    double params[4] = {};
    Fit1dArgs a;
    a.peak_points = points;
    a.npeaks = 1;
    a.width = 4.0;
    // Just part of the data is fitted, and positions inside the fit count from here: point 101
    // becomes 41, and 60 is added again on the way out.
    a.first = 60;
    a.last = 140;
    a.out_params = params;
    plat::inject_key(plat::kKeyEscape, 0, true, plat::kStateAlt);
    ASSERT_EQ(fit_peaks(header, data.data(), a), 0);
    EXPECT_EQ(params[0], 60.0 + 41.0);  // first + x0
    EXPECT_EQ(params[2], 8.0);          // the start width doubled
    EXPECT_DOUBLE_EQ(params[1], 1.0);  // the height divided by the scale
}

// The same sums as functions the engine does not know: it takes the general
// way (every model evaluated in full) for them.
double lm_general_lorentz(double x, const double* p) { return lorentz_sum(x, p); }
double lm_general_gauss(double x, const double* p) { return gauss_sum(x, p); }
double lm_general_mixed(double x, const double* p) { return mixed_sum(x, p); }
double lm_general_mixed4(double x, const double* p) { return mixed4_sum(x, p); }

// A normal-mode fit of `lines` lines of one shape on 600 noisy points; the
// lines put together from their parts give the fit of the full models bit
// for bit: parameters, chi-square, steps taken and covariance.
TEST(LmEngine, SumsOfLinesFitAsTheFullModels) {
    fit_test::ReportCapture cap;
    // Each shape comes as a pair of functions with equal results; only the address differs, and
    // that decides which way the engine takes.
    struct Shape {
        const char* name;
        FitModelFn known, general;
        int per;
    } shapes[] = {{"lorentz", lorentz_sum, lm_general_lorentz, 3},
                  {"gauss", gauss_sum, lm_general_gauss, 3},
                  {"mixed", mixed_sum, lm_general_mixed, 3},
                  {"mixed4", mixed4_sum, lm_general_mixed4, 4}};
    // The fraction is global, so it is kept here and put back at the end for the tests that
    // follow.
    const double fraction = lorentz_fraction();
    set_lorentz_fraction(0.7);
    for (const Shape& shape : shapes) {
        for (int lines : {1, 6}) {
            SCOPED_TRACE(::testing::Message() << shape.name << ", " << lines << " lines");
            const int npts = 600, n = shape.per * lines;
            std::vector<double> x, y, truth;
            for (int k = 0; k < lines; ++k) {
                // Centres lie 90.3 points apart, the sixth at 511.5, so six lines fit on the 600
                // points. Heights and widths vary, so that mixed-up lines would show.
                truth.insert(truth.end(), {60.0 + 90.0 * k + 0.3 * k, 1.0 + 0.25 * k, 3.0 + 0.5 * (k % 3)});
                if (shape.per == 4) truth.push_back(0.6);
            }
            truth.push_back(kPeakListTerminator);
            for (int i = 0; i < npts; ++i) {
                x.push_back(i);
                // A sine in place of random noise: the same on each run, and it keeps chi-square
                // from reaching zero at the solution.
                y.push_back(shape.known(i, truth.data()) + 0.01 * std::sin(1.7 * i));
            }
            struct Run {
                std::vector<double> params, lower, upper, model;
                FitContext ctx;
                int code = 1;
            } runs[2];
            for (int r = 0; r < 2; ++r) {
                // Filled in place through a reference, since the context points into the vectors
                // of this very element.
                Run& run = runs[r];
                run.params = truth;
                for (int k = 0; k < lines; ++k) {
                    // Every line starts displaced in position, height and width. The fourth value
                    // of the mixed4 shape keeps its true 0.6 at the start but is fitted as well.
                    run.params[static_cast<std::size_t>(k * shape.per)] += 0.8;
                    run.params[static_cast<std::size_t>(k * shape.per + 1)] *= 0.9;
                    run.params[static_cast<std::size_t>(k * shape.per + 2)] *= 1.2;
                }
                run.lower.assign(static_cast<std::size_t>(n), -1e9);
                run.upper.assign(static_cast<std::size_t>(n), 1e9);
                run.model.assign(2 * npts, 0.0);
                FitContext& c = run.ctx;
                c.params = run.params.data();
                c.lower = run.lower.data();
                c.upper = run.upper.data();
                c.x = x.data();
                c.y = y.data();
                c.model = run.model.data();
                c.npts = npts;
                c.dim = 1;
                c.nparams = n;
                c.npeaks = lines;
                c.peak_params = shape.per;
                c.window_factor = 1000.0;
                // The one difference between the two runs.
                c.model_fn = r == 0 ? shape.known : shape.general;
                c.first_call = 1;
                // The bound ends a fit that never settles; its code then stays 1 and the check
                // below fails.
                for (int step = 0; run.code == 1 && step < 200; ++step) run.code = lm_iterate(c);
            }
            ASSERT_EQ(runs[0].code, 0);
            EXPECT_EQ(runs[1].code, 0);
            // Whole vectors compared without tolerance: even a changed order of additions, which
            // alters the last bits, would fail here.
            EXPECT_EQ(runs[0].params, runs[1].params);
            EXPECT_EQ(runs[0].ctx.chi_old, runs[1].ctx.chi_old);
            EXPECT_EQ(runs[0].ctx.iterations, runs[1].ctx.iterations);
            EXPECT_EQ(runs[0].ctx.work, runs[1].ctx.work);  // curvature, covariance, steps and gradient
        }
    }
    set_lorentz_fraction(fraction);
}

}  // namespace
