// Per-peak evaluation and block storage of the engine; parameter and
// integral errors.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fit_test_util.h"
#include "numerics/lib_1d_lineshape.h"
#include "numerics/math_lib_fit.h"
#include "toolkit/err_lib.h"

namespace {

// Three well separated lines of one code on 200 points.
struct BlockFit {
    // ctx holds raw pointers into these vectors, so they must not be resized after the
    // constructor, and a copy of the struct would still point into the vectors of its source.
    std::vector<double> x, y, params, lower, upper, model, errors, integral_errors;
    std::vector<double> truth;
    FitContext ctx;
    BlockFit(int code, bool fast) {
        const LineShapeFunctions fns = lineshape_functions(code);
        const int pp = fns.per_peak;
        // The lines lie 60 points apart with widths of at most 4, so they hardly overlap. A code
        // with three parameters per peak drops the last column of this table.
        const double peaks[3][4] = {{40.0, 1.0, 3.0, 0.7}, {100.0, 0.6, 4.0, 0.4}, {160.0, 0.8, 2.5, 0.5}};
        for (const auto& p : peaks) truth.insert(truth.end(), p, p + pp);
        truth.push_back(kPeakListTerminator);
        const int n = 200;
        for (int i = 0; i < n; ++i) {
            x.push_back(i);
            // The data come from the same sum function that the fit uses, so truth is an exact
            // solution with a chi-square of 0.
            y.push_back(fns.sum(i, truth.data()));
        }
        // The start values lie 3 % above the truth, 41.2 for a position of 40. The fourth
        // parameter of a peak, if there is one, starts at its true value; with three parameters i
        // % pp never reaches 3 and all nine are shifted.
        for (int i = 0; i < 3 * pp; ++i) params.push_back(truth[i] * (i % pp == 3 ? 1.0 : 1.03));
        params.push_back(kPeakListTerminator);
        lower.assign(3 * pp, -1e9);
        upper.assign(3 * pp, 1e9);
        model.assign(2 * n, 0.0);
        errors.assign(3 * pp, 0.0);
        integral_errors.assign(3, 0.0);
        ctx.params = params.data();
        ctx.lower = lower.data();
        ctx.upper = upper.data();
        ctx.x = x.data();
        ctx.y = y.data();
        ctx.model = model.data();
        ctx.param_errors = errors.data();
        ctx.integral_errors = integral_errors.data();
        ctx.npts = n;
        ctx.dim = 1;
        ctx.nparams = 3 * pp;
        ctx.npeaks = 3;
        ctx.peak_params = pp;
        // A window is the width times this factor. Even the narrowest line, 2.5, gets 2500 points
        // to either side, more than the 200 points of data, so no line is cut off.
        ctx.window_factor = 1000.0;
        ctx.model_fn = fns.sum;
        ctx.line_fn = fns.line;
        for (int k = 0; k < 4; ++k) ctx.line_deriv_fn[k] = fns.deriv[k];
        ctx.integral_fn = fns.integral;
        ctx.integral_var_fn = fns.variance;
        ctx.first_call = 1;
        if (fast) {
            ctx.fast_mode = 1;
            ctx.block_storage = 1;
            // Three parameters per peak give blocks of 9 values, four give blocks of 16 in which
            // the position is decoupled from the other three.
            ctx.storage_kind = pp == 4 ? kStorageBlocksDecoupled : kStorageBlocks;
        }
    }
    // Iterates while the engine answers 1 and hands back the last answer: 0 for a finished fit, -1
    // for a refused one. A result of 1 means that 500 iterations were not enough.
    int run() {
        int r = 1;
        for (int i = 0; r == 1 && i < 500; ++i) r = lm_iterate(ctx);
        return r;
    }
};

TEST(BlockStorage, FastAndNormalModeAgreeOnSeparatedPeaks) {
    fit_test::ReportCapture cap;
    BlockFit normal(0, false), fast(0, true);
    ASSERT_EQ(normal.run(), 0);
    ASSERT_EQ(fast.run(), 0);
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(fast.params[i], normal.params[i], 1e-4 * std::fabs(normal.params[i])) << i;
        EXPECT_NEAR(fast.params[i], fast.truth[i], 1e-3 * fast.truth[i]) << i;
    }
    // Matching parameters do not tell which routines ran, so the counters are checked too;
    // fast_chi_square raises chi_calls by one per call.
    EXPECT_GT(fast.ctx.chi_calls, 0);
    EXPECT_GT(fast.ctx.curvature_calls, 0);
}

TEST(BlockStorage, DecoupledKindKeepsZerosBesideThePosition) {
    fit_test::ReportCapture cap;
    BlockFit f(3, true);
    ASSERT_EQ(f.run(), 0);
    for (int p = 0; p < 3; ++p) {
        // The covariance holds one 4 x 4 block after another, so block p starts at 16 * p: 0, 16
        // and 32.
        const double* block = f.ctx.covar + p * 16;
        for (int k = 1; k < 4; ++k) {
            // Indices 1 to 3 are the rest of the first row, 4, 8 and 12 the rest of the first
            // column. The comparison is exact because decoupled elements have to be true zeros,
            // not merely small numbers.
            EXPECT_EQ(block[k], 0.0);
            EXPECT_EQ(block[4 * k], 0.0);
        }
        EXPECT_GT(block[0], 0.0);
        // Index 5 is the second diagonal element of a 4 x 4 block.
        EXPECT_GT(block[5], 0.0);
    }
}

// Calls the chi-square routine directly on two points, one on each side of a model that is 0
// everywhere because its second parameter is 0.
TEST(BlockStorage, AsymmetricWeightingCostsSixteenTimesAbove) {
    std::vector<double> x{0.0, 1.0}, y{0.0, 0.0}, model(4, 0.0);
    // A flat model through a line far away: model value at the points ~ 0.
    std::vector<double> params{0.5, 0.0, 1.0, kPeakListTerminator};
    FitContext c;
    c.x = x.data();
    c.y = y.data();
    c.model = model.data();
    c.params = params.data();
    c.npts = 2;
    c.npeaks = 1;
    c.window_factor = 1000.0;
    c.weighting = kWeightAsymmetric;
    double chi = 0.0;
    y = {-1.0, 1.0};  // model 1 above the first point, 1 below the second
    params[1] = 0.0;
    fast_chi_square(c, lorentz_line, &chi);
    // The point below the model has residual -1, which is multiplied by 4 before squaring and
    // gives 16. The point above has residual 1 and gives 1, so the sum is 17.
    EXPECT_DOUBLE_EQ(chi, 16.0 + 1.0);
    EXPECT_EQ(c.chi_calls, 1);
}

TEST(BlockStorage, RefusedCombinationsAndBlockLimits) {
    fit_test::ReportCapture cap;
    const unsigned long before = messages_put_out();
    BlockFit f(0, true);
    // Fast mode stays on while its block storage is switched off. The engine refuses this pair,
    // and run() stops at once because -1 is not 1.
    f.ctx.block_storage = 0;
    EXPECT_EQ(f.run(), -1);
    EXPECT_GT(messages_put_out(), before);
    EXPECT_NE(cap.text().find("error = -1\n"), std::string::npos);

    std::vector<double> a(49, 1.0), inv(49, 0.0);
    const unsigned long quiet = messages_put_out();
    // A 7 x 7 block is turned down with -1. Unlike the refused fit above, this puts out no
    // message, which the next line checks.
    EXPECT_EQ(lm_solve(a.data(), inv.data(), 7, 1, kStorageBlocks, 1), -1);
    EXPECT_EQ(messages_put_out(), quiet);

    // 2D fast mode without block storage: the message, curvature untouched.
    FitContext c;
    std::vector<double> alpha(25, 7.0);
    c.alpha = alpha.data();
    c.fast_mode = 1;
    c.storage_kind = kStorageBlocks;
    fast_curvature_2d(c);
    // The matrix was filled with 7, so a curvature routine that cleared or wrote it before
    // refusing would show here.
    EXPECT_EQ(alpha[0], 7.0);
    EXPECT_EQ(messages_put_out(), quiet + 1);
}

TEST(BlockStorage, ThreeByThreeInverseAndSingularBlock) {
    // Two blocks of a stride-3 matrix; the second one is inverted.
    const double m[18] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 4, 1, 0.5, 1, 3, 0.2, 0.5, 0.2, 2};
    double inv[18] = {};
    // Offset 9 and stride 3 pick m[9] to m[17]. Success is 1 here, not 0 as in most of the fit
    // routines.
    ASSERT_EQ(invert_3x3_symmetric(m, inv, 9, 3), 1);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            // Row i of the block times column j of the inverse has to give the identity matrix.
            for (int k = 0; k < 3; ++k) s += m[9 + i * 3 + k] * inv[9 + k * 3 + j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
        }
    EXPECT_EQ(inv[0], 0.0);  // the first block is not touched
    // The rows are 1, 2 and 3 times (1, 2, 3), so the determinant is 0 and no inverse exists.
    const double singular[9] = {1, 2, 3, 2, 4, 6, 3, 6, 9};
    EXPECT_EQ(invert_3x3_symmetric(singular, inv, 0, 3), -1);
}

TEST(FitErrors, ResidualScalingAndErrorsFromTheCovariance) {
    fit_test::ReportCapture cap;
    std::FILE* log = std::tmpfile();
    BlockFit f(0, true);
    // Noise so that chi-square is not 0.
    for (int i = 0; i < 200; ++i) f.y[i] += 0.001 * ((i * 37) % 11 - 5);
    f.ctx.log_file = log;
    ASSERT_EQ(f.run(), 0);
    // fit_parameter_errors scales the covariance in place and overwrites chi_old, so both are
    // saved before the call.
    const std::vector<double> covar(f.ctx.covar, f.ctx.covar + 27);
    const double chi = f.ctx.chi_old;
    ASSERT_EQ(fit_parameter_errors(f.ctx), 0);
    // 200 points less 9 fitted parameters leave 191 degrees of freedom; chi-square divided by them
    // estimates the variance of the data.
    const double s2 = chi / (200 - 9);
    EXPECT_DOUBLE_EQ(f.ctx.chi_scale, s2);
    // After the scaling chi-square equals the degrees of freedom. A repeated call therefore finds
    // 191 / 191 = 1 as its factor, which is what the end of this test relies on.
    EXPECT_EQ(f.ctx.chi_old, 191.0);
    for (int i = 0; i < 27; ++i) EXPECT_DOUBLE_EQ(f.ctx.covar[i], covar[i] * s2);
    // In a 3 x 3 block the diagonal lies at 0, 4 and 8, hence k * 4. The error is the root of
    // twice the variance.
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(f.errors[p * 3 + k], std::sqrt(2.0 * f.ctx.covar[p * 9 + k * 4]));
    // The integral error of the block: the variance function of the sub-block.
    const double* peak = f.params.data();
    // The half window is about 3000 points, so the integration limits below are clipped to 0 and
    // 200, the number of points.
    const double w = peak[2] * 1000.0;
    // Elements 4, 5, 7 and 8 are the block without its first row and column. The position is left
    // out of the integral's variance.
    const double sub[4] = {f.ctx.covar[4], f.ctx.covar[5], f.ctx.covar[7], f.ctx.covar[8]};
    EXPECT_DOUBLE_EQ(f.integral_errors[0],
                     std::sqrt(lorentz_integral_variance(std::max(0.0, peak[0] - w), std::min(200.0, peak[0] + w),
                                                         peak, sub)));
    EXPECT_EQ(f.ctx.significance, 0.05);
    double q = 0.0;
    chisq_probability(191, f.ctx.chi_new, &q);
    EXPECT_EQ(f.ctx.chi_probability, q);
    char line[160];
    std::snprintf(line, sizeof line, "covariance matrix scaled with %f, chi set from %f to to %f\n", s2, chi, 191.0);
    EXPECT_NE(cap.text().find(std::string("No individual y[i] errors => \n") + line), std::string::npos);
    std::snprintf(line, sizeof line, "covariance matrix scaled with %f, chi set from %f to %f\n", s2, chi, 191.0);
    EXPECT_NE(fit_test::ReportCapture::read_all(log).find(line), std::string::npos);

    // A second call scales with 1: nothing changes.
    const std::vector<double> once(f.ctx.covar, f.ctx.covar + 27);
    ASSERT_EQ(fit_parameter_errors(f.ctx), 0);
    for (int i = 0; i < 27; ++i) EXPECT_DOUBLE_EQ(f.ctx.covar[i], once[i]);
    std::fclose(log);
}

TEST(FitErrors, NegativeVarianceAndFullStorage) {
    fit_test::ReportCapture cap;
    BlockFit f(0, false);
    // The noise is the same on each run: (i * 37) % 11 - 5 lies between -5 and 5, so y moves by at
    // most 0.005. Point 1 gives 37 % 11 = 4 and moves by -0.001.
    for (int i = 0; i < 200; ++i) f.y[i] += 0.001 * ((i * 37) % 11 - 5);
    ASSERT_EQ(f.run(), 0);
    ASSERT_EQ(fit_parameter_errors(f.ctx), 0);
    // With full storage no integral errors are worked out, and the zeros set by the constructor
    // remain.
    for (double e : f.integral_errors) EXPECT_EQ(e, 0.0);
    // Full storage is one 9 x 9 matrix, so this is the variance of parameter 1. The call above
    // left a scale of 1, and the value stays at -1.
    f.ctx.covar[1 * 9 + 1] = -1.0;
    EXPECT_EQ(fit_parameter_errors(f.ctx), -1);
    // A negative variance marks its own parameter with -1 and makes the call fail, but the
    // parameters after it still get their errors.
    EXPECT_EQ(f.errors[1], -1.0);
    EXPECT_GT(f.errors[2], 0.0);
}

}  // namespace

namespace {

// Gradients of three Lorentz lines whose start values lie 3 % off, so the
// model exceeds the data at some points.
struct GradientProbe {
    BlockFit f{0, true};
    std::vector<double> beta, steps;
    GradientProbe() {
        beta.assign(static_cast<std::size_t>(f.ctx.nparams), 0.0);
        steps.assign(static_cast<std::size_t>(f.ctx.nparams), 0.0);
        // A step is a millionth of the parameter plus 1e-9, so it is never 0. A position of 41.2
        // gives about 4.12e-5.
        for (int j = 0; j < f.ctx.nparams; ++j) steps[static_cast<std::size_t>(j)] = std::fabs(f.params[j]) * 1e-6 + 1e-9;
        f.ctx.beta = beta.data();
        f.ctx.steps = steps.data();
    }
    // Null derivative functions force the engine to difference chi-square using the steps. They
    // are put back afterwards so that later calls can take the analytic way again; the weighting
    // stays as set. The result is a copy of beta, which the next call overwrites.
    std::vector<double> gradient(int weighting, bool numeric) {
        f.ctx.weighting = weighting;
        FitLineFn saved[4];
        std::copy(std::begin(f.ctx.line_deriv_fn), std::end(f.ctx.line_deriv_fn), saved);
        if (numeric) std::fill(std::begin(f.ctx.line_deriv_fn), std::end(f.ctx.line_deriv_fn), nullptr);
        fast_gradient(f.ctx);
        std::copy(saved, saved + 4, f.ctx.line_deriv_fn);
        return beta;
    }
};

TEST(BlockStorage, AnalyticGradientUsesPlainResidualsNumericTheWeightedChiSquare) {
    GradientProbe g;
    const std::vector<double> plain = g.gradient(kWeightPlain, false);
    for (int w : {kWeightByData, kWeightAsymmetric, kWeightAsymmetricByData}) EXPECT_EQ(g.gradient(w, false), plain) << w;

    // Unweighted, the numeric gradient of -chi/2 is the analytic one.
    const std::vector<double> numeric = g.gradient(kWeightPlain, true);
    for (std::size_t j = 0; j < plain.size(); ++j)
        EXPECT_NEAR(numeric[j], plain[j], 1e-4 * std::max(1.0, std::fabs(plain[j]))) << j;
    // Asymmetric: residuals below the model count four times, so the two differ.
    const std::vector<double> asymmetric = g.gradient(kWeightAsymmetric, true);
    double largest = 0.0;
    for (std::size_t j = 0; j < plain.size(); ++j) largest = std::max(largest, std::fabs(asymmetric[j] - plain[j]));
    // The bound lies far above the tolerance used for the unweighted comparison, so rounding in
    // the differences cannot pass for an effect of the weighting.
    EXPECT_GT(largest, 0.1);
}

TEST(FitErrors, AsymmetricWeightingScalesLikePlainAndKeepsChiNew) {
    fit_test::ReportCapture cap;
    BlockFit f(0, true);
    for (int i = 0; i < 200; ++i) f.y[i] += 0.001 * ((i * 37) % 11 - 5);
    ASSERT_EQ(f.run(), 0);
    // The weighting changes after the fit has ended, so covariance and chi-square are those of a
    // plain fit and only the error calculation sees the new mode.
    f.ctx.weighting = kWeightAsymmetric;
    const std::vector<double> covar(f.ctx.covar, f.ctx.covar + 27);
    const double chi = f.ctx.chi_old, chi_new = f.ctx.chi_new;
    ASSERT_EQ(fit_parameter_errors(f.ctx), 0);
    const double s2 = chi / (200 - 9);
    for (int i = 0; i < 27; ++i) EXPECT_DOUBLE_EQ(f.ctx.covar[i], covar[i] * s2);
    // chi_old is replaced during the scaling, whereas chi_new must keep its value because the
    // probability is computed from it.
    EXPECT_EQ(f.ctx.chi_new, chi_new);
    double q = 0.0;
    chisq_probability(191, chi_new, &q);
    EXPECT_EQ(f.ctx.chi_probability, q);
}

}  // namespace
