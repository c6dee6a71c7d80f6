// The Levenberg-Marquardt engine: one accepted step per call, normal-mode
// evaluation by numeric derivatives, damping, step clamps and relations,
// and the iteration report.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "numerics/fit_report.h"
#include "numerics/lib_1d_lineshape.h"
#include "numerics/math_lib_fit.h"
#include "toolkit/err_lib.h"

namespace {

long full_size(const FitContext& c) { return static_cast<long>(c.nparams) * c.nparams; }
long block_size(const FitContext& c) { return static_cast<long>(c.peak_params) * c.peak_params * c.npeaks; }

// Doubles in alpha and in covar. Fast mode keeps per-peak blocks; the full
// matrix is kept whenever a full curvature can be written into it.
long matrix_elements(const FitContext& c) {
    // With 4 peaks of 3 parameters the blocks take 3 * 3 * 4 = 36 doubles, the full matrix 12 * 12
    // = 144.
    if (c.fast_mode && c.storage_kind != kStorageFull) return block_size(c);
    return std::max(full_size(c), c.block_storage ? block_size(c) : 0L);
}

// Chi-square of a 2D fit in normal mode over the masked points.
double chi_square_2d(const FitContext& c) {
    double chi = 0.0;
    for (int i = 0; i < c.npts; ++i) {
        if (c.mask && !c.mask[i]) continue;
        // In a 2D fit x holds a running pixel index, row by row. With ncols = 10, index 23 becomes
        // the point {2, 3}, row first.
        const int index = static_cast<int>(c.x[i]);
        const double point[2] = {static_cast<double>(index / c.ncols), static_cast<double>(index % c.ncols)};
        double r = c.y[i] - c.model2d_fn(point, c.params);
        // Points where the data lie below the model weigh more: the residual is multiplied by 4
        // before squaring, so it counts 16 times in chi.
        if ((c.weighting == kWeightAsymmetric || c.weighting == kWeightAsymmetricByData) && r < 0.0) r *= 4.0;
        chi += r * r;
    }
    return chi;
}

// Evaluates at whatever c.params holds at the moment. numeric_gradient and trial_chi rely on this:
// they change the parameters in place, call it and then put them back.
double engine_chi(FitContext& c, bool two_d) {
    double chi = 0.0;
    if (two_d) {
        if (c.fast_mode)
            fast_chi_square_2d(c, &chi);
        else
            chi = chi_square_2d(c);
    } else if (c.fast_mode) {
        fast_chi_square(c, c.line_fn, &chi);
    } else {
        chi_square(c.model_fn, c.x, c.y, c.params, c.npts, &chi);
    }
    return chi;
}

// Central-difference gradient of the normal-mode chi-square into beta.
void numeric_gradient(FitContext& c, bool two_d) {
    for (int j = c.nparams - 1; j >= 0; --j) {
        const double saved = c.params[j];
        const double h = c.steps[j];
        c.params[j] = saved + h;
        const double up = engine_chi(c, two_d);
        c.params[j] = saved - h;
        const double down = engine_chi(c, two_d);
        // Copies the saved value back instead of adding h again, which could leave a rounding
        // error in the parameter.
        c.params[j] = saved;
        // beta is minus half the derivative, which matches an alpha built from plain products of
        // derivatives without a factor 2. For chi = p^2 at p = 3 with h = 0.5: up = 12.25, down =
        // 6.25, and beta = -0.5 * 6 / 1 = -3, the full step to the minimum when alpha is 1.
        c.beta[j] = -0.5 * (up - down) / (2.0 * h);
    }
}

// A normal-mode 1D model that is a sum of lines (the peak list's sums):
// moving one parameter moves one line only, so the lines are computed once
// and the models with a parameter moved are put together from them, in the
// order the sum adds them; gradient and curvature come out as those of
// numeric_gradient and curvature_matrix, to the last bit.
struct LineSum {
    FitLineFn line = nullptr;
    int per = 0;
};

// Recognises the model by its function pointer. Any other model, or a parameter list that does not
// fit the pattern, returns false and takes the general way.
bool line_sum_of(const FitContext& c, LineSum* out) {
    static const struct {
        FitModelFn sum;
        FitLineFn line;
        int per;
    } sums[] = {{lorentz_sum, lorentz_line, 3}, {gauss_sum, gauss_line, 3}, {mixed_sum, mixed_line, 3},
                {mixed4_sum, mixed4_line, 4}};
    for (const auto& k : sums) {
        if (c.model_fn != k.sum) continue;
        // Reads one element past the fitted parameters, so params must hold nparams + 1 values
        // with the end mark last. The negated comparison also turns away a NaN there.
        if (c.npeaks < 1 || c.npts < 1 || c.nparams != k.per * c.npeaks || !(c.params[c.nparams] >= kPeakListEnd))
            return false;
        // Every line is summed, with its position moved either way too.
        for (int p = 0; p < c.npeaks; ++p) {
            // The position is the first parameter of each line. A position moved to kPeakListEnd
            // or beyond would read as the end mark, and the sum would no longer cover all the
            // lines.
            const double pos = c.params[p * k.per], h = std::fabs(c.steps[p * k.per]);
            if (!(pos + h < kPeakListEnd && pos - h < kPeakListEnd)) return false;
        }
        *out = LineSum{k.line, k.per};
        return true;
    }
    return false;
}

// alpha = D D^T of the nparams rows of d (npts each), every element summed
// over the points in order.
void products_of_rows(const double* d, int rows, int npts, double* alpha) {
    const auto at = [&](int i) { return d + static_cast<std::size_t>(i) * npts; };
    for (int i = 0; i < rows; ++i) {
        const double* di = at(i);
        int j = 0;
        // Four columns share one pass over the points, as long as the group stays within the lower
        // triangle. For i = 5, columns 0 to 3 go together and 4 and 5 fall to the loop below. Each
        // sum still adds its points in order, so grouping does not change the result.
        for (; j + 3 <= i; j += 4) {
            const double *d0 = at(j), *d1 = at(j + 1), *d2 = at(j + 2), *d3 = at(j + 3);
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            for (int k = 0; k < npts; ++k) {
                s0 += di[k] * d0[k];
                s1 += di[k] * d1[k];
                s2 += di[k] * d2[k];
                s3 += di[k] * d3[k];
            }
            const double sj[4] = {s0, s1, s2, s3};
            for (int q = 0; q < 4; ++q) {
                alpha[static_cast<long>(i) * rows + j + q] = sj[q];
                alpha[static_cast<long>(j + q) * rows + i] = sj[q];
            }
        }
        for (; j <= i; ++j) {
            const double* dj = at(j);
            double s = 0.0;
            for (int k = 0; k < npts; ++k) s += di[k] * dj[k];
            alpha[static_cast<long>(i) * rows + j] = s;
            alpha[static_cast<long>(j) * rows + i] = s;
        }
    }
}

// Curvature into alpha of a sum of lines, with gradient into beta when
// asked. false without memory (the caller takes the general way).
bool line_sum_gradient_and_curvature(FitContext& c, const LineSum& m, bool gradient) {
    const int N = c.npts, P = c.nparams, n = c.npeaks, per = m.per;
    std::vector<double> lines, prefix, d, up, down;
    try {
        // All memory is taken before alpha, beta or params is touched, so a false return leaves
        // nothing half done for the general way.
        lines.resize(static_cast<std::size_t>(n) * N);
        prefix.resize(static_cast<std::size_t>(n) * N);
        d.resize(static_cast<std::size_t>(P) * N);
        up.resize(static_cast<std::size_t>(N));
        down.resize(static_cast<std::size_t>(N));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const auto row = [N](std::vector<double>& v, int k) { return v.data() + static_cast<std::size_t>(k) * N; };
    // Each line, and the sum of the lines before it, at every point.
    for (int i = 0; i < N; ++i) {
        double s = 0.0;
        for (int k = 0; k < n; ++k) {
            // Stored before line k is added, because line k is the one that will be replaced by
            // its moved version.
            row(prefix, k)[i] = s;
            const double l = m.line(c.x[i], c.params + k * per);
            row(lines, k)[i] = l;
            s += l;
        }
    }
    for (int j = 0; j < P; ++j) {
        const int k = j / per;
        const double saved = c.params[j];
        const double h = c.steps[j];
        const double* before = row(prefix, k);
        c.params[j] = saved + h;
        for (int i = 0; i < N; ++i) up[static_cast<std::size_t>(i)] = before[i] + m.line(c.x[i], c.params + k * per);
        c.params[j] = saved - h;
        for (int i = 0; i < N; ++i) down[static_cast<std::size_t>(i)] = before[i] + m.line(c.x[i], c.params + k * per);
        c.params[j] = saved;
        for (int q = k + 1; q < n; ++q) {
            const double* l = row(lines, q);
            for (int i = 0; i < N; ++i) {
                up[static_cast<std::size_t>(i)] += l[i];
                down[static_cast<std::size_t>(i)] += l[i];
            }
        }
        double* dj = row(d, j);
        for (int i = 0; i < N; ++i)
            dj[i] = (up[static_cast<std::size_t>(i)] - down[static_cast<std::size_t>(i)]) / (2.0 * h);
        // final_curvature needs no gradient, so beta then keeps the values of the last iteration.
        if (!gradient) continue;
        double chi_up = 0.0, chi_down = 0.0;
        for (int i = 0; i < N; ++i) {
            const double ru = c.y[i] - up[static_cast<std::size_t>(i)];
            chi_up += ru * ru;
        }
        for (int i = 0; i < N; ++i) {
            const double rd = c.y[i] - down[static_cast<std::size_t>(i)];
            chi_down += rd * rd;
        }
        c.beta[j] = -0.5 * (chi_up - chi_down) / (2.0 * h);
    }
    products_of_rows(d.data(), P, N, c.alpha);
    return true;
}

void gradient_and_curvature(FitContext& c, bool two_d) {
    if (two_d) {
        if (c.fast_mode) {
            fast_gradient_2d(c);
            fast_curvature_2d(c);
        } else {
            numeric_gradient(c, true);
            curvature_matrix_2d(c);
        }
    } else if (c.fast_mode) {
        fast_gradient(c);
        fast_curvature(c);
    } else if (LineSum m; line_sum_of(c, &m) && line_sum_gradient_and_curvature(c, m, true)) {
        return;
    } else {
        // Reached for a model that is not a known sum of lines, and also when
        // line_sum_gradient_and_curvature found no memory.
        numeric_gradient(c, false);
        curvature_matrix(c.model_fn, c.x, c.params, c.steps, c.alpha, c.npts, c.nparams);
    }
}

// The undamped curvature at the current parameters (the end of a fit).
void final_curvature(FitContext& c, bool two_d) {
    // alpha still holds the matrix of the last iteration, with its diagonal damped and taken
    // before the last step. It has to be built again for the covariance to belong to the final
    // parameters.
    if (two_d) {
        if (c.fast_mode)
            fast_curvature_2d(c);
        else
            curvature_matrix_2d(c);
    } else if (c.fast_mode) {
        fast_curvature(c);
    } else if (LineSum m; !(line_sum_of(c, &m) && line_sum_gradient_and_curvature(c, m, false))) {
        curvature_matrix(c.model_fn, c.x, c.params, c.steps, c.alpha, c.npts, c.nparams);
    }
}

// Multiplies the diagonal (of every block) of alpha by 1 + lambda.
void damp(FitContext& c) {
    // Works in place, and a retry in lm_one_step does not rebuild alpha, so the factors multiply
    // up. With lambda 0.001, 0.01 and 0.1 in turn the diagonal has grown by 1.001 * 1.01 * 1.1 =
    // 1.112111.
    const double f = 1.0 + c.lambda;
    if (c.block_storage) {
        const int bs = c.peak_params;
        for (int p = 0; p < c.npeaks; ++p)
            for (int i = 0; i < bs; ++i) c.alpha[static_cast<long>(p) * bs * bs + i * bs + i] *= f;
    } else {
        for (int i = 0; i < c.nparams; ++i) c.alpha[static_cast<long>(i) * c.nparams + i] *= f;
    }
}

// dpar = covar x beta.
void step_product(FitContext& c) {
    if (c.block_storage) {
        const int bs = c.peak_params;
        for (int p = 0; p < c.npeaks; ++p) {
            // Blocks lie one after another, each row by row. Peaks do not mix here: the step of a
            // peak depends only on its own part of beta.
            const double* block = c.covar + static_cast<long>(p) * bs * bs;
            for (int i = 0; i < bs; ++i) {
                double s = 0.0;
                for (int k = 0; k < bs; ++k) s += c.beta[p * bs + k] * block[i * bs + k];
                c.dpar[p * bs + i] = s;
            }
        }
        return;
    }
    const int n = c.nparams;
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int k = 0; k < n; ++k) s += c.beta[k] * c.covar[static_cast<long>(k) * n + i];
        c.dpar[i] = s;
    }
}

// Chi-square of params + dpar (after the clamps); the step is taken back.
double trial_chi(FitContext& c, bool two_d) {
    // Keeps a copy because subtracting dpar again would not restore the exact values. dpar itself
    // is not put back: the clamps that lm_apply_step wrote into it stay, and the accepted step
    // starts from them.
    const std::vector<double> saved(c.params, c.params + c.nparams);
    lm_apply_step(c);
    const double chi = engine_chi(c, two_d);
    std::copy(saved.begin(), saved.end(), c.params);
    return chi;
}

// The first call: work area, steps, start chi-square. 0 or -6.
int lm_start(FitContext& c, bool two_d) {
    if (c.fast_mode)
        fit_report("reduced storage, blocksize = %d, peaks = %d\n", c.peak_params * c.peak_params, c.npeaks);
    else
        fit_report("normal storage\n");
    const long s = matrix_elements(c);
    try {
        // One allocation holds alpha, covar, steps, dpar and beta in that order. With 6 parameters
        // and full storage this is 2 * 36 + 3 * 6 = 90 doubles. The pointers set below lead into
        // work, so resizing it would leave them dangling.
        c.work.assign(static_cast<std::size_t>(3L * c.nparams + 2 * s), 0.0);
    } catch (const std::bad_alloc&) {
        c.work.clear();
        return -6;
    }
    c.alpha = c.work.data();
    c.covar = c.alpha + s;
    c.steps = c.covar + s;
    c.dpar = c.steps + c.nparams;
    c.beta = c.dpar + c.nparams;
    for (int j = c.nparams - 1; j >= 0; --j) {
        // A parameter that starts at 0 still needs a usable step.
        const double h = c.params[j] != 0.0 ? c.params[j] / 100000.0 : 1e-5;
        // The derivative step is 1/100000 of the start value, 0.0025 for 250, and stays fixed for
        // the whole fit. A negative parameter gives a negative step, which cancels in the central
        // difference.
        c.dpar[j] = h;
        c.steps[j] = h;
    }
    c.tolerance = 1e-5;
    // dchi = 1 and chi_new = 1 are placeholders that keep both end tests in lm_run from firing
    // before the first step.
    c.dchi = 1.0;
    c.start_clock = fit_clock_ms();
    c.chi_old = 0.0;
    c.chi_new = 1.0;
    c.chi_old = engine_chi(c, two_d);
    c.lambda = 0.001;
    // Cleared only once everything is set up, so a call that returned -6 is followed by a fresh
    // start.
    c.first_call = 0;
    return 0;
}

// One damped solve, step and trial. false when the solve failed.
bool solve_and_try(FitContext& c, bool two_d) {
    damp(c);
    // On failure chi_new keeps its former value and no step is tried.
    if (lm_solve(c.alpha, c.covar, c.nparams, c.npeaks, c.storage_kind, c.block_storage) != 0) return false;
    step_product(c);
    c.chi_new = trial_chi(c, two_d);
    return true;
}

// One iteration up to the acceptance of a step: 1 accepted, or the
// negative result of the call (reported).
int lm_one_step(FitContext& c, bool two_d) {
    gradient_and_curvature(c, two_d);
    if (!solve_and_try(c, two_d)) {
        if (two_d) fit_report("Error: matrix inversion failed 1\n");
        lm_report(c, c.lambda, c.chi_old, c.chi_new, c.dchi, -1);
        return -1;
    }
    // A trial whose chi-square is not a number counts as worse.
    while (!(c.chi_new <= c.chi_old)) {
        c.lambda *= 10.0;
        // Each rejected trial raises lambda tenfold, which shortens the step. From 0.001 it takes
        // a little over 200 rejections to get here.
        if (c.lambda > 1e200) {
            if (two_d) fit_report("Error: lamda too large\n");
            lm_report(c, c.lambda, c.chi_old, c.chi_new, c.dchi, -2);
            return -2;
        }
        if (!solve_and_try(c, two_d)) {
            if (two_d) fit_report("Error: matrix inversion failed 2\n");
            lm_report(c, c.lambda, c.chi_old, c.chi_new, c.dchi, -2);
            return -1;
        }
    }
    // Lowers the damping for the next call. A step accepted at once takes lambda from 0.001 to
    // 0.0001; after one rejection it goes to 0.01 and back to 0.001.
    c.lambda /= 10.0;
    // Reached when repeated division has underflowed to 0. The call returns before the step is
    // applied, so the parameters stay as they were.
    if (c.lambda == 0.0) {
        restore_message_line();
        return -4;
    }
    // Takes the step for good, since trial_chi had put the parameters back.
    lm_apply_step(c);
    c.dchi = std::fabs(c.chi_old - c.chi_new);
    c.chi_old = c.chi_new;
    return 1;
}

// The end of a fit: final report and covariance. 0, or -2 (result_code 1).
int lm_finish(FitContext& c, bool two_d) {
    // Reports before solving, so the result_code of 0 set by lm_report can still be replaced by 1
    // when the covariance fails.
    lm_report(c, c.lambda, c.chi_old, c.chi_new, c.dchi, 0);
    final_curvature(c, two_d);
    if (lm_solve(c.alpha, c.covar, c.nparams, c.npeaks, c.storage_kind, c.block_storage) != 0) {
        c.result_code = 1;
        return -2;
    }
    return 0;
}

// Returns 1 while the caller should call again, 0 when the fit has ended, and a negative value on
// failure. State between calls lives in the context, so the caller may read the parameters after
// each step.
int lm_run(FitContext& c, bool two_d) {
    if (two_d) show_attention("Hit ESC to abort");
    if (c.first_call) {
        if (const int r = lm_start(c, two_d); r != 0) return r;
    }
    c.iter_clock = fit_clock_ms();
    // Judges the step of the previous call. A 1D fit also ends when chi-square changed by at most
    // 1 percent: dchi = 0.4 at chi_new = 50 gives 0.008. A 2D fit has to reach the absolute
    // tolerance. The escape key is asked only if neither test has ended the fit.
    const bool ended = c.dchi <= c.tolerance || (!two_d && c.dchi / c.chi_new <= 0.01) || fit_escape_pressed();
    if (ended) return lm_finish(c, two_d);
    const int r = lm_one_step(c, two_d);
    if (r != 1) return r;
    // Tested after an accepted step, so that step is kept and a single iteration can overrun the
    // limit. A limit of 0 means none.
    if (c.time_limit != 0 && fit_clock_ms() - c.start_clock > c.time_limit) return lm_finish(c, two_d);
    lm_report(c, c.lambda, c.chi_old, c.chi_new, c.dchi, 1);
    return 1;
}

}  // namespace

int lm_iterate(FitContext& ctx) { return lm_run(ctx, false); }
// Ends the fit from outside, whatever dchi is. The work area of an earlier iteration must still be
// there, because the final solve writes into it.
int lm_end_fit(FitContext& ctx) { return lm_finish(ctx, ctx.dim == 2); }
int lm_iterate_2d(FitContext& ctx) { return lm_run(ctx, true); }

// Stores its arguments in the context as well as printing them, so result_code is set here for
// accepted, finished and failed iterations alike.
void lm_report(FitContext& c, double lambda, double chi_old, double chi_new, double dchi, int code) {
    restore_message_line();
    c.lambda = lambda;
    c.chi_old = chi_old;
    c.chi_new = chi_new;
    c.dchi = dchi;
    c.result_code = code;
    if (code >= 0) {
        // The closing report with code 0 counts as an iteration too, not only the accepted steps.
        ++c.iterations;
        const double seconds = (fit_clock_ms() - c.start_clock) / 1000.0;
        fit_report_and_log(c.log_file, "%-3d: chi=%10.4f, dchi=%8.6f, lambda=%f", c.iterations, chi_new, dchi,
                           lambda);
        fit_report_and_log(c.log_file, " cpu: %8.1f s", seconds);
        fit_report_and_log(c.log_file, "\n");
        return;
    }
    fit_report("error = %d\n", code);
    // The listing on screen is left out from 32 parameters on; the log file gets every parameter.
    if (c.nparams < 32)
        for (int i = 0; i < c.nparams; ++i)
            fit_report("%2d: guess=%11.4f, dpar = %9.4f\n", i, c.params[i], c.dpar ? c.dpar[i] : 0.0);
    if (c.log_file) {
        std::fprintf(c.log_file, "error = %d\n", code);
        for (int i = 0; i < c.nparams; ++i)
            std::fprintf(c.log_file, "%2d: guess=%11.4f, dpar = %9.4f\n", i, c.params[i], c.dpar ? c.dpar[i] : 0.0);
    }
}

void lm_apply_step(FitContext& c) {
    // A relations table shorter than the parameter list is ignored as a whole, which keeps the
    // index j below within it.
    const bool related = static_cast<int>(c.relations.size()) >= c.nparams;
    // Runs from the last parameter to the first. A reference with a higher index has therefore
    // already moved in this call, while one with a lower index still has its old value.
    for (int j = c.nparams - 1; j >= 0; --j) {
        if (related && !c.relations[j].empty()) {
            // Taken once, so every relation is tested against the unclamped target; where several
            // of them clamp, the last one decides dpar.
            const double t = c.params[j] + c.dpar[j];
            for (const RelationEntry& e : c.relations[j]) {
                // A negative reference ends the list, while one beyond the parameters is merely
                // skipped.
                if (e.reference < 0) break;
                if (e.reference >= c.nparams) continue;
                const double p = c.params[e.reference];
                const double r = e.ratio;
                if (p == 0.0 || r == 0.0) continue;
                // Keeps the parameter within 10 percent of ratio times reference. With reference
                // 100, ratio 0.5 and target 60, q is 1.2, so the step is cut to end at 1.1 * 0.5 *
                // 100 = 55.
                const double q = t / p / r;
                double candidate = 0.0;
                if (q > 1.1)
                    candidate = 1.1 * r * p - c.params[j];
                else if (q < 0.9)
                    candidate = 0.9 * r * p - c.params[j];
                else
                    continue;
                if (std::fabs(candidate) > 1e-5) c.dpar[j] = candidate;
            }
        }
        // Computed again because a relation may have changed dpar. The limits come last and so win
        // over the relations. dpar is rewritten to the move really made: from 2 with a step of -5
        // and a lower limit of 0 it becomes -2.
        const double t = c.params[j] + c.dpar[j];
        if (t < c.lower[j])
            c.dpar[j] = c.lower[j] - c.params[j];
        else if (t > c.upper[j])
            c.dpar[j] = c.upper[j] - c.params[j];
        c.params[j] += c.dpar[j];
    }
}

void chi_square(FitModelFn model, const double* x, const double* y, double* params, int npts, double* chi) {
    double s = 0.0;
    for (int i = 0; i < npts; ++i) {
        const double r = y[i] - model(x[i], params);
        s += r * r;
    }
    *chi = s;
}

void curvature_matrix(FitModelFn model, const double* x, double* params, const double* steps, double* alpha,
                      int npts, int nparams) {
    // The derivative of every parameter at every point, once; the products
    // are the same as when each is evaluated afresh.
    std::vector<double> d(static_cast<std::size_t>(nparams) * npts);
    for (int i = 0; i < nparams; ++i) {
        const double saved = params[i];
        const double h = steps[i];
        for (int k = 0; k < npts; ++k) {
            // Set anew for every point and restored after it, so the caller's params are unchanged
            // on return.
            params[i] = saved + h;
            const double up = model(x[k], params);
            params[i] = saved - h;
            const double down = model(x[k], params);
            params[i] = saved;
            d[static_cast<std::size_t>(i) * npts + k] = (up - down) / (2.0 * h);
        }
    }
    for (int i = 0; i < nparams; ++i)
        for (int j = 0; j <= i; ++j) {
            const double* di = d.data() + static_cast<std::size_t>(i) * npts;
            const double* dj = d.data() + static_cast<std::size_t>(j) * npts;
            double s = 0.0;
            for (int k = 0; k < npts; ++k) s += di[k] * dj[k];
            // The matrix is symmetric, so the lower triangle is computed and mirrored. Only first
            // derivatives enter it.
            alpha[static_cast<long>(i) * nparams + j] = s;
            alpha[static_cast<long>(j) * nparams + i] = s;
        }
}

int lm_solve(const double* alpha, double* covar, int nparams, int npeaks, int storage_kind, int block_storage) {
    if (storage_check(storage_kind, block_storage) != 0) return -1;
    if (npeaks < 1 || nparams < 1) return -1;
    // Block storage relies on nparams being a multiple of npeaks, as the integer division drops
    // any remainder.
    const int bs = nparams / npeaks;
    // Bounds the block for the 25-element buffers below: 6 parameters less the first leave 5 x 5.
    // The test comes before the choice of storage, so it holds for the full matrix too.
    if (bs > 6) return -1;
    if (storage_kind == kStorageFull) return svd_solve(alpha, covar, nparams);
    if (storage_kind == kStorageBlocks) {
        std::fill(covar, covar + static_cast<long>(bs) * bs * npeaks, 0.0);
        for (int p = 0; p < npeaks; ++p) {
            const long base = static_cast<long>(p) * bs * bs;
            // The 3 x 3 routine takes the whole arrays with an offset and a row stride, and
            // signals failure by a negative value. The 0 of svd_solve is mapped to 1 so that one
            // test serves both.
            const int r = bs == 3 ? invert_3x3_symmetric(alpha, covar, static_cast<int>(base), 3)
                                  : (svd_solve(alpha + base, covar + base, bs) == 0 ? 1 : -1);
            if (r < 0) return -1;
        }
        return 0;
    }
    if (storage_kind == kStorageBlocksDecoupled) {
        for (int p = 0; p < npeaks; ++p) {
            const long base = static_cast<long>(p) * bs * bs;
            const double a = alpha[base];
            if (a == 0.0) return -1;
            // The first parameter of each peak is inverted alone, as if unrelated to the others.
            // The elements linking it to them are not written here, yet step_product reads the
            // whole block; they rely on the zero fill of lm_start.
            covar[base] = 1.0 / a;
            if (bs == 4) {
                // Offset bs + 1 = 5 with stride 4 selects rows and columns 1 to 3 of the block.
                // For the second peak that starts at element 16 + 5 = 21.
                if (invert_3x3_symmetric(alpha, covar, static_cast<int>(base + bs + 1), bs) < 0) return -1;
            } else if (bs > 1) {
                const int m = bs - 1;
                // Other sizes are copied out without their first row and column, because svd_solve
                // takes a dense m x m matrix and no stride.
                double sub[25] = {};
                double inv[25] = {};
                for (int i = 0; i < m; ++i)
                    for (int j = 0; j < m; ++j) sub[i * m + j] = alpha[base + (i + 1) * bs + j + 1];
                if (svd_solve(sub, inv, m) != 0) return -1;
                for (int i = 0; i < m; ++i)
                    for (int j = 0; j < m; ++j) covar[base + (i + 1) * bs + j + 1] = inv[i * m + j];
            }
        }
    }
    return 0;
}

void fit_work_free(FitContext& ctx) {
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<double>().swap(ctx.work);
    // These pointed into work. lm_report tests dpar for null, so it can still print afterwards.
    // first_call is not touched here, and it must be set before the context serves another fit.
    ctx.alpha = ctx.covar = ctx.steps = ctx.dpar = ctx.beta = nullptr;
    std::vector<double>().swap(ctx.param_block);
    std::vector<std::uint8_t>().swap(ctx.mask_block);
    std::vector<std::vector<RelationEntry>>().swap(ctx.relations);
}
