// Many-peak fit of a 1D region: problem set-up, iteration with progress and
// time limit, curves, integrals, rescaled parameters and the report.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "numerics/fit_report.h"
#include "numerics/lib_1d_fit.h"
#include "numerics/lib_1d_lineshape.h"
#include "numerics/services.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_msg_lib.h"

namespace {

// Views into the one parameter allocation of a 1D fit.
struct Fit1dArrays {
    // The first four arrays have n + 1 entries each, the extra one leaving room for the list
    // terminator; work has 2 * si entries, x and y have si each.
    double* params;
    double* start;
    double* lower;
    double* upper;
    double* work;
    double* x;
    double* y;
};

bool fit_args_valid(int si, const std::int32_t* data, const Fit1dArgs& a) {
    if (!data || !a.peak_points || a.npeaks < 1 || a.code < 0 || a.code > 3) return false;
    // Points are 1-based and the window includes both ends.
    if (a.first < 1 || a.last > si || a.first > a.last) return false;
    for (int k = 0; k < a.npeaks; ++k)
        if (a.peak_points[k] < a.first || a.peak_points[k] > a.last) return false;
    // More points than parameters, or the error step divides by zero.
    const int n = lineshape_code_param_count(a.code) * a.npeaks;
    // The engine is given last - first points, so two peaks of four parameters each need a
    // difference of at least 9.
    return a.last - a.first > n;
}

// The normalisation scale: the caller's non-zero value, else the largest
// data value at the peak points, else their largest magnitude; 0 when all
// peak points hold 0.
double fit_scale(const std::int32_t* data, const Fit1dArgs& a) {
    if (a.scale && *a.scale != 0.0) return *a.scale;
    double s = 0.0, magnitude = 0.0;
    for (int k = 0; k < a.npeaks; ++k) {
        const double v = data[a.peak_points[k] - 1];
        s = std::max(s, v);
        magnitude = std::max(magnitude, std::fabs(v));
    }
    // Peak points holding -5 and -9 leave s at 0 and give 9. The scale stays positive, so negative
    // peaks remain negative after the division.
    return s != 0.0 ? s : magnitude;
}

// Start vector and limits of peak k.
void fit_peak_start(const Fit1dArgs& a, const Fit1dArrays& r, int k, int nper) {
    // The fit counts x from 0 at the first window point, while peak points are 1-based positions
    // in the whole spectrum.
    const int x0 = a.peak_points[k] - a.first;
    // Both sources are already divided by the scale, because fit_prepare normalises them before it
    // calls this.
    const double h = a.heights ? a.heights[k] : r.y[x0];
    const double w = a.width;
    double* p = r.params + k * nper;
    p[0] = x0;
    p[1] = h;
    p[2] = w;
    if (nper == 4) p[3] = a.fraction;
    // Without peak limits the common range set in fit_prepare stays in force.
    if (!a.peak_limits) return;
    const double reach = a.wide_limits ? 8.0 : 2.0;
    // The magnitude keeps lower below upper for negative peaks too. With the narrow limits h = 1
    // may move from 0.2 to 5, and h = -1 from -1.8 to 3.
    const double d = (a.wide_limits ? 0.99 : 0.8) * std::fabs(h);
    double* lo = r.lower + k * nper;
    double* hi = r.upper + k * nper;
    lo[0] = x0 - reach;
    hi[0] = x0 + reach;
    lo[1] = h - d;
    hi[1] = h + 5.0 * d;
    lo[2] = w / 3.0;
    hi[2] = 3.0 * w;
    if (nper == 4) {
        lo[3] = 0.0;
        hi[3] = 1.0;
    }
}

// Links the height, width and fraction of peaks that share a group number.
void fit_link_groups(FitContext& ctx, const Fit1dArgs& a, int nper, const double* params) {
    // One list per parameter; an empty list leaves that parameter free.
    ctx.relations.assign(static_cast<std::size_t>(ctx.nparams), {});
    std::vector<int> seen;
    for (int k = 0; k < a.npeaks; ++k) {
        const int g = a.groups[k];
        // A negative group number means not linked, and each group is handled once, at its first
        // member.
        if (g < 0 || std::find(seen.begin(), seen.end(), g) != seen.end()) continue;
        seen.push_back(g);
        std::vector<int> members;
        for (int m = 0; m < a.npeaks; ++m)
            if (a.groups[m] == g) members.push_back(m);
        if (members.size() < 2) continue;
        for (int own : members)
            for (int slot = 1; slot < nper; ++slot) {
                auto& list = ctx.relations[own * nper + slot];
                for (int partner : members) {
                    if (partner == own) continue;
                    // Heights keep the ratio of their start values: for starts of 1.0 and 0.5 the
                    // first peak's list stores 2 and the second's 0.5. Widths and fractions use 1,
                    // as does a height whose partner starts at 0.
                    const double ratio = slot == 1 && params[partner * nper + 1] != 0.0
                                             ? params[own * nper + 1] / params[partner * nper + 1]
                                             : 1.0;
                    list.push_back({partner * nper + slot, ratio});
                }
                // Partner -1 ends the list.
                list.push_back({-1, 0.0});
            }
    }
}

// scale / the largest magnitude of the fitted sum, 1.0 when that is 0.
double fit_display_factor(const FitContext& ctx, double scale) {
    double m = 0.0;
    // The maximum is taken over the fitted sum at the window's points. With scale 1000 and a
    // largest magnitude of 0.8 the factor is 1250, so the scaled curve peaks at 1000.
    for (int i = 0; i < ctx.npts; ++i) m = std::max(m, std::fabs(ctx.model_fn(i, ctx.params)));
    return m == 0.0 ? 1.0 : scale / m;
}

// Points [lo, hi) of peak p's curve inside the window.
void fit_peak_span(const FitContext& ctx, const double* peak, double extent, double* lo, double* hi) {
    double x0 = 0.0, w = 0.0;
    // Called for the centre and width it stores through the pointers; the returned count is not
    // needed. For a peak lying wholly outside the window lo is not below hi, and the loops over
    // its points do nothing.
    lineshape_param_count(ctx.line_fn, peak, &x0, &w);
    *lo = std::max(x0 - w * extent, 0.0);
    *hi = std::min(x0 + w * extent, static_cast<double>(ctx.npts));
}

void fit_sum_to_spectrum(const FitContext& ctx, const Fit1dArgs& a, int nper, double extent, double factor) {
    // The peaks are added one by one, so old values have to be cleared first; points outside the
    // window keep what the caller had there.
    std::fill(a.out_sum + a.first - 1, a.out_sum + a.last, 0);
    for (int k = 0; k < a.npeaks; ++k) {
        const double* peak = ctx.params + k * nper;
        double lo = 0.0, hi = 0.0;
        fit_peak_span(ctx, peak, extent, &lo, &hi);
        for (int j = static_cast<int>(lo); j < static_cast<int>(hi); ++j) {
            std::int32_t& v = a.out_sum[a.first + j - 1];
            // The addition is done in double because two large int32 values could overflow before
            // the result is limited.
            v = saturate_int32(v + static_cast<double>(saturate_int32(ctx.line_fn(j, peak) * factor)));
        }
    }
}

void fit_peaks_to_rows(const FitContext& ctx, const Fit1dArgs& a, int si, int nper, double extent, double factor) {
    for (int k = 0; k < a.npeaks; ++k) {
        // Each peak has a row of full spectrum length si; the index is widened before the
        // multiplication.
        std::int32_t* row = a.out_curves + static_cast<long>(k) * si;
        std::fill(row + a.first - 1, row + a.last, 0);
        const double* peak = ctx.params + k * nper;
        double lo = 0.0, hi = 0.0;
        fit_peak_span(ctx, peak, extent, &lo, &hi);
        for (int j = static_cast<int>(lo); j < static_cast<int>(hi); ++j)
            row[a.first + j - 1] = saturate_int32(ctx.line_fn(j, peak) * factor);
    }
}

void fit_peak_integrals(const FitContext& ctx, const Fit1dArgs& a, int nper, double extent, double factor) {
    for (int k = 0; k < a.npeaks; ++k) {
        const double* peak = ctx.params + k * nper;
        double lo = 0.0, hi = 0.0;
        fit_peak_span(ctx, peak, extent, &lo, &hi);
        // The same factor as for the curves, so integrals and drawn peaks are on one scale.
        a.out_integrals[k] = ctx.integral_fn(lo, hi, peak) * factor;
    }
}

// Output parameters: 1-based positions and full widths.
void fit_param_rescale(const FitContext& ctx, const Fit1dArgs& a, int nper) {
    std::copy(ctx.params, ctx.params + ctx.nparams, a.out_params);
    // The caller's array therefore needs nparams + 1 entries.
    a.out_params[ctx.nparams] = kPeakListTerminator;
    for (int k = 0; k < a.npeaks; ++k) {
        // x = 4 in a window starting at 101 becomes position 105. Only the copy changes, so
        // ctx.params can still be used with the line functions afterwards.
        a.out_params[k * nper] += a.first;
        a.out_params[k * nper + 2] *= 2.0;
    }
}

void fit_progress(FitContext& ctx, const Fit1dArgs& a, int si, int nper, double extent, double scale) {
    // Recomputed at each update, since the height of the sum changes with the parameters.
    const double factor = fit_display_factor(ctx, scale);
    if (a.out_sum) fit_sum_to_spectrum(ctx, a, nper, extent, factor);
    if (a.out_curves) fit_peaks_to_rows(ctx, a, si, nper, extent, factor);
    numerics_show_fitted_peaks(a.out_sum, si, a.out_curves, a.npeaks);
}

void fit_report_values(const FitContext& ctx, const Fit1dArgs& a, const double* start, int nper, bool jni) {
    // Larger matrices are not printed: two peaks of four parameters print, three do not.
    if (ctx.nparams < 12) {
        if (ctx.block_storage) {
            matrix_print_stack("alpha", ctx.alpha, nper, nper, ctx.npeaks);
            matrix_print_stack("inv  ", ctx.covar, nper, nper, ctx.npeaks);
        } else {
            matrix_print("alpha", ctx.alpha, ctx.nparams, ctx.nparams);
            matrix_print("inv", ctx.covar, ctx.nparams, ctx.nparams);
        }
    }
    if (a.out_param_errors && a.out_integrals && a.out_integral_errors) {
        fit_report("\n");
        for (int i = 0; i < ctx.nparams; ++i) {
            fit_report("%-3d: initial=%8.3f  fit=%8.3f", i, start[i], ctx.params[i]);
            // A negative value marks an error that is not known.
            if (a.out_param_errors[i] < 0.0)
                fit_report("  error=  ???  ");
            else
                fit_report("  error=%7.3f", a.out_param_errors[i]);
            // The first parameter of each peak also carries that peak's integral on its line.
            if (i % nper == 0)
                fit_report("  integral = %9.3f +/- %7.3f\n", a.out_integrals[i / nper],
                           a.out_integral_errors[i / nper]);
            else
                fit_report("\n");
        }
    }
    if (jni)
        for (int i = 0; i < ctx.nparams; ++i) {
            fit_report("jni: %-3d: initial=%8.2f  fit=%8.2f", i, start[i], ctx.params[i]);
            if (a.out_param_errors) fit_report("(%.3f)", a.out_param_errors[i]);
            fit_report("\n");
        }
    fit_report("\nfunction call statistics:\n");
    fit_report("alpha matrix : %d\n", ctx.curvature_calls);
    fit_report("calc chi     : %d\n", ctx.chi_calls);
    fit_report("iterations   : %d\n", ctx.iterations);
}

// Fills the record and its arrays: false without memory.
bool fit_prepare(FitContext& ctx, Fit1dArrays& r, int si, const std::int32_t* data, const Fit1dArgs& a,
                 double scale) {
    const LineShapeFunctions fns = lineshape_functions(a.code);
    const int nper = fns.per_peak;
    const int n = nper * a.npeaks;
    try {
        // One zero-filled block serves all arrays. With n = 8 and si = 1024 it has 36 + 4096
        // entries, and y starts at 36 + 3072. The views point into it, so it must not be resized
        // while the fit uses them.
        ctx.param_block.assign(4 * static_cast<std::size_t>(n + 1) + 4 * static_cast<std::size_t>(si), 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    double* b = ctx.param_block.data();
    r = {b, b + (n + 1), b + 2 * (n + 1), b + 3 * (n + 1), b + 4 * (n + 1), b + 4 * (n + 1) + 2L * si,
         b + 4 * (n + 1) + 3L * si};
    ctx.model_fn = fns.sum;
    ctx.line_fn = fns.line;
    ctx.peak_params = nper;
    std::copy(fns.deriv, fns.deriv + 4, ctx.line_deriv_fn);
    ctx.integral_fn = fns.integral;
    ctx.integral_var_fn = fns.variance;
    // Any non-zero storage value selects block storage; values above 1 also act as a time limit in
    // fit_iterate.
    if (a.storage) {
        ctx.fast_mode = 1;
        ctx.block_storage = 1;
        ctx.storage_kind = a.code == 3 ? kStorageBlocksDecoupled : kStorageBlocks;
    }
    ctx.params = r.params;
    ctx.lower = r.lower;
    ctx.upper = r.upper;
    ctx.model = r.work;
    ctx.x = r.x;
    ctx.y = r.y;
    ctx.dim = 1;
    ctx.first_call = 1;
    ctx.npeaks = a.npeaks;
    ctx.nparams = n;
    ctx.npts = a.last - a.first;
    ctx.integrals = a.out_integrals;
    ctx.integral_errors = a.out_integral_errors;
    ctx.param_errors = a.out_param_errors;
    // An extent of 0 means 1000 widths to each side, which fit_peak_span then cuts to the window.
    ctx.window_factor = a.extent != 0.0 ? a.extent : 1000.0;
    ctx.caller_scale = scale;
    // With peak limits, fit_peak_start fills these arrays peak by peak instead.
    if (!a.peak_limits) {
        std::fill(r.lower, r.lower + n, 1e-4);
        std::fill(r.upper, r.upper + n, 1073741824.0);
    }
    // Runs one point beyond npts, so a peak on the last window point still finds its start height
    // in y.
    for (int i = 0; i <= a.last - a.first; ++i) {
        r.x[i] = i;
        r.y[i] = data[a.first - 1 + i] / scale;
    }
    // This changes the caller's array, which holds normalised heights afterwards. It has to
    // precede fit_peak_start, which reads them.
    if (a.heights)
        for (int k = 0; k < a.npeaks; ++k) a.heights[k] /= scale;
    for (int k = 0; k < a.npeaks; ++k) fit_peak_start(a, r, k, nper);
    // The ratios are taken from the start heights, so the start vector must be complete by now.
    if (a.groups) fit_link_groups(ctx, a, nper, r.params);
    r.params[n] = kPeakListTerminator;
    // The engine works on params; this copy keeps the start values for the report.
    std::copy(r.params, r.params + n + 1, r.start);
    return true;
}

// Calls the engine until it stops; progress and time limit between calls.
int fit_iterate(FitContext& ctx, const Fit1dArgs& a, int si, double extent, double scale) {
    // A storage value of 5 gives 5000 ms; 0 and 1 set no limit.
    const int limit_ms = a.storage > 1 ? a.storage * 1000 : 0;
    int last = fit_clock_ms();
    long elapsed = 0;
    int r = 1;
    while ((r = lm_iterate(ctx)) == 1) {
        // The time limit is checked only in runs that show progress.
        if (!a.show_progress) continue;
        fit_progress(ctx, a, si, ctx.peak_params, extent, scale);
        if (limit_ms) {
            const int now = fit_clock_ms();
            elapsed += now - last;
            last = now;
            if (elapsed > limit_ms) break;
        }
    }
    // A fit stopped by the time limit ends like a converged one.
    if (r == 1) r = lm_end_fit(ctx);
    return r;
}

int fit_peaks_common(int si, const std::int32_t* data, const Fit1dArgs& a, bool jni) {
    if (!fit_args_valid(si, data, a)) return -1;
    const double scale = fit_scale(data, a);
    // Refused here because every data value is about to be divided by the scale.
    if (scale == 0.0) return -1;
    FitContext ctx;
    set_lorentz_fraction(a.fraction);
    Fit1dArrays r{};
    if (!fit_prepare(ctx, r, si, data, a, scale)) return -1;
    // A caller that passes 0 gets the chosen scale back and can use it again to normalise another
    // fit the same way.
    if (a.scale && *a.scale == 0.0) *a.scale = scale;
    const int nper = ctx.peak_params;
    const double extent = ctx.window_factor;
    char now[kTimeStringSize];
    time_string(now, sizeof now);
    fit_report("\n%s\n fitting %d peaks\n-------------------------\n", now, a.npeaks);
    show_attention("Hit ESC to abort");
    const int code = fit_iterate(ctx, a, si, extent, scale);

    restore_message_line();
    if (a.show_progress) numerics_show_fitted_peaks(nullptr, si, nullptr, a.npeaks);
    // The factor and the outputs below use the last parameters and are written whatever code the
    // iteration returned.
    const double factor = fit_display_factor(ctx, scale);
    if (a.out_sum) fit_sum_to_spectrum(ctx, a, nper, extent, factor);
    if (a.out_curves) fit_peaks_to_rows(ctx, a, si, nper, extent, factor);
    if (a.out_integrals) fit_peak_integrals(ctx, a, nper, extent, factor);
    if (a.out_params) fit_param_rescale(ctx, a, nper);
    if (a.out_region) *a.out_region = Region{1, 1, a.first, a.last};
    // After a non-zero code the parameter errors and the value report are left out.
    if (code != 0) {
        fit_work_free(ctx);
        return code;
    }
    const int errors = fit_parameter_errors(ctx);
    // The integrals were scaled above; their errors, reached through ctx.integral_errors, need the
    // same factor once they have been computed.
    if (a.out_integral_errors)
        for (int k = 0; k < a.npeaks; ++k) a.out_integral_errors[k] *= factor;
    // r.start points into the block owned by ctx, so the report comes before the work is freed.
    fit_report_values(ctx, a, r.start, nper, jni);
    fit_work_free(ctx);
    // Only negative results are passed on; others count as success.
    return errors < 0 ? errors : 0;
}

}  // namespace

// The length of the first dimension serves as the number of data points.
int fit_peaks(const SpectrumHeader& header, const std::int32_t* data, const Fit1dArgs& args) {
    return fit_peaks_common(header.SI[0], data, args, false);
}

int fit_peaks_jni(int si, const std::int32_t* data, const Fit1dArgs& args) {
    return fit_peaks_common(si, data, args, true);
}
