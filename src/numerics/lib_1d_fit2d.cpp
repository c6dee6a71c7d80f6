// Many-peak fit of a masked 2D window: copied areas about the peaks, the
// iteration with its time limit and progress panel, fitted matrices,
// volumes, rescaled parameters and the report (also into "fit.log").
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "data/fb_lib.h"
#include "data/region.h"
#include "numerics/fit_report.h"
#include "numerics/lib_1d_fit.h"
#include "numerics/lib_1d_lineshape.h"
#include "numerics/math_lib.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_msg_lib.h"

namespace {

constexpr char kProgressText[] = "2D deconvolution in progress";

// "fit.log" in the current folder, closed on every path.
struct FitLog {
    std::FILE* file = nullptr;
    // fopen gives null where the file can't be opened. The fit still runs then, and the destructor
    // and the heading in fit_peaks_2d both test the pointer first.
    FitLog() : file(std::fopen("fit.log", "a")) {}
    ~FitLog() {
        if (file) std::fclose(file);
    }
    // A copy would hold the same stream and close it a second time.
    FitLog(const FitLog&) = delete;
    FitLog& operator=(const FitLog&) = delete;
};

// first_row and first_col are 1-based in the full matrix, rows and cols count both ends of the
// region, and si1 is the row length of the full matrix. A window point is indexed with cols, a
// data point with si1.
struct Window2d {
    int first_row, first_col, rows, cols, si1;
};

// Checks what the later index arithmetic relies on: the region lies inside the matrix and each
// peak lies inside the region. Peak points are therefore used below as indices into the data and
// the window without another test.
bool fit2d_args_valid(const SpectrumHeader& h, const std::int32_t* data, const Fit2dArgs& a) {
    if (!data || !a.peak_points || !a.region || a.npeaks < 1 || a.code < 0 || a.code > 1) return false;
    const Region& r = *a.region;
    if (r.first_row < 1 || r.first_col < 1 || r.first_row > r.last_row || r.first_col > r.last_col) return false;
    if (r.last_row > h.SI[0] || r.last_col > h.SI[1]) return false;
    for (int k = 0; k < a.npeaks; ++k) {
        const int row = a.peak_points[2 * k], col = a.peak_points[2 * k + 1];
        if (row < r.first_row || row > r.last_row || col < r.first_col || col > r.last_col) return false;
    }
    // There must be more window points than parameters, five per peak: two peaks need at least 11
    // points.
    const long points = static_cast<long>(r.last_row - r.first_row + 1) * (r.last_col - r.first_col + 1);
    return points > 5L * a.npeaks;
}

// A non-zero scale from the caller wins. Otherwise the largest absolute data value at the peak
// points is taken, so scaled start heights lie within -1 to 1. The result is 0 if the data are
// zero at every peak, and the caller must test for that before dividing.
double fit2d_scale(const std::int32_t* data, const Fit2dArgs& a, int si1) {
    if (a.scale && *a.scale != 0.0) return *a.scale;
    double s = 0.0;
    for (int k = 0; k < a.npeaks; ++k) {
        const long i = static_cast<long>(a.peak_points[2 * k] - 1) * si1 + a.peak_points[2 * k + 1] - 1;
        s = std::max(s, std::fabs(static_cast<double>(data[i])));
    }
    return s;
}

// Copied areas (mask), start vectors and limits of every peak.
void fit2d_peak_starts(FitContext& ctx, const Fit2dArgs& a, const Window2d& w, double scale, double extent,
                       std::uint8_t* mask) {
    // Half the side of the copied area, rounded to whole points: a half width of 2.0 and an extent
    // of 3 give 6 points. With the default extent of 1000 the same width gives 2000, so the window
    // edges usually set the limits.
    const int h1 = static_cast<int>(a.widths[0] * extent + 0.5);
    const int h2 = static_cast<int>(a.widths[1] * extent + 0.5);
    for (int k = 0; k < a.npeaks; ++k) {
        const int row = a.peak_points[2 * k], col = a.peak_points[2 * k + 1];
        const int r = row - w.first_row, c = col - w.first_col;
        // The upper bounds are exclusive in the mask loops. For r = 4, h1 = 6 and 50 rows, rows 0
        // to 9 are marked. Areas of neighbouring peaks may overlap, since marking a point twice
        // changes nothing.
        const int lo1 = std::max(r - h1, 0), hi1 = std::min(w.rows, r + h1);
        const int lo2 = std::max(c - h2, 0), hi2 = std::min(w.cols, c + h2);
        fit_report("\nrel peak at:      %d,%d\n", r, c);
        fit_report("copied area:      %d-%d (%d), %d-%d (%d)\n", lo1, hi1, hi1 - lo1 + 1, lo2, hi2, hi2 - lo2 + 1);
        for (int i = lo1; i < hi1; ++i)
            for (int j = lo2; j < hi2; ++j) mask[static_cast<long>(i) * w.cols + j] = 1;
        // Given heights are in data units and are divided here, while ctx.y is already scaled. The
        // caller must therefore fill ctx.y before this call.
        const double h = a.heights ? a.heights[k] / scale : ctx.y[static_cast<long>(r) * w.cols + c];
        fit_report("rel peak %3d  %3d (%d), %d (%d), width = %.2f, %.2f, I = %10d\n", k, r, row, c, col, a.widths[0],
                   a.widths[1], static_cast<int>(saturate_int32(h * scale)));
        // Five parameters per peak: row and column counted from 0 at the window's corner, scaled
        // height, and the two half widths. The limits use the same layout.
        double* p = ctx.params + 5 * k;
        p[0] = r;
        p[1] = c;
        p[2] = h;
        p[3] = a.widths[0];
        p[4] = a.widths[1];
        // Without peak limits the wide bounds that fit_peaks_2d has already stored stay in force.
        if (!a.peak_limits) continue;
        // The absolute value keeps the lower bound below the upper one for negative peaks: h = -1
        // gives -1.8 to -0.2.
        const double d = std::fabs(0.8 * h);
        const double lo[5] = {r - 1.5, c - 1.5, h - d, a.widths[0] / 3.0, a.widths[1] / 3.0};
        const double hi[5] = {r + 1.5, c + 1.5, h + d, 3.0 * a.widths[0], 3.0 * a.widths[1]};
        std::copy(lo, lo + 5, ctx.lower + 5 * k);
        std::copy(hi, hi + 5, ctx.upper + 5 * k);
    }
}

// Factor from fitted to data units, chosen so that the model's largest absolute value becomes the
// scale: a scale of 50000 and a model maximum of 0.8 give 62500. It reads the current parameters,
// so it belongs after the iteration. A model that is zero everywhere gives 1 instead of a division
// by zero.
double fit2d_display_factor(const FitContext& ctx, const Window2d& w, double scale) {
    double m = 0.0;
    for (int r = 0; r < w.rows - 1; ++r)
        for (int c = 0; c < w.cols - 1; ++c) {
            const double pt[2] = {static_cast<double>(r), static_cast<double>(c)};
            m = std::max(m, std::fabs(ctx.model2d_fn(pt, ctx.params)));
        }
    return m == 0.0 ? 1.0 : scale / m;
}

// Rows and columns [lo, hi) of a peak's span; round adds 0.5 before the
// conversions.
struct Span2d {
    int r0, r1, c0, c1;
};
Span2d fit2d_span(const FitContext& ctx, const double* peak, const Window2d& w, double extent, bool round) {
    double pos[2] = {}, wd[2] = {};
    // Called for the positions and widths it stores in pos and wd; the returned count isn't
    // needed.
    lineshape2d_param_count(ctx.peak2d_fn, peak, pos, wd);
    const double add = round ? 0.5 : 0.0;
    // Clips to 0..limit before converting, because a double outside the int range must not be
    // cast. The negated test also sends NaN to 0. A bound of 4.7 becomes 5 with rounding and 4
    // without.
    auto bound = [add](double v, int limit) {
        if (!(v + add > 0.0)) return 0;
        return v + add >= limit ? limit : static_cast<int>(v + add);
    };
    return {bound(pos[0] - wd[0] * extent, w.rows), bound(pos[0] + wd[0] * extent, w.rows),
            bound(pos[1] - wd[1] * extent, w.cols), bound(pos[1] + wd[1] * extent, w.cols)};
}

void zero_region(std::int32_t* m, const Window2d& w) {
    for (int r = 0; r < w.rows - 1; ++r)
        std::fill_n(m + static_cast<long>(w.first_row - 1 + r) * w.si1 + w.first_col - 1, std::max(w.cols - 1, 0), 0);
}

void add_peak_span(std::int32_t* m, const FitContext& ctx, const double* peak, const Span2d& s, const Window2d& w,
                   double factor) {
    for (int r = s.r0; r < s.r1; ++r)
        for (int c = s.c0; c < s.c1; ++c) {
            const double pt[2] = {static_cast<double>(r), static_cast<double>(c)};
            std::int32_t& v = m[static_cast<long>(w.first_row - 1 + r) * w.si1 + w.first_col - 1 + c];
            // The sum is formed in double, so adding overlapping peaks can't overflow the 32-bit
            // integer before saturate_int32 is applied.
            v = saturate_int32(v + static_cast<double>(saturate_int32(ctx.peak2d_fn(pt, peak) * factor)));
        }
}

// Fitted matrices and volumes from the current parameters.
void fit2d_outputs(const FitContext& ctx, const Fit2dArgs& a, const Window2d& w, double extent, double factor,
                   long cells) {
    if (a.out_sum) {
        zero_region(a.out_sum, w);
        for (int k = 0; k < a.npeaks; ++k)
            add_peak_span(a.out_sum, ctx, ctx.params + 5 * k, fit2d_span(ctx, ctx.params + 5 * k, w, extent, true), w,
                          factor);
    }
    // Each peak has a whole data-sized matrix of its own, cells values apart. The spans are
    // truncated here but rounded for the sum, so the two can differ by a point at the edges.
    if (a.out_peaks)
        for (int k = 0; k < a.npeaks; ++k) {
            std::int32_t* m = a.out_peaks + k * cells;
            zero_region(m, w);
            add_peak_span(m, ctx, ctx.params + 5 * k, fit2d_span(ctx, ctx.params + 5 * k, w, extent, false), w,
                          factor);
        }
    if (!a.out_volumes) return;
    fit_report("\nresult:\n");
    for (int k = 0; k < a.npeaks; ++k) {
        const double* p = ctx.params + 5 * k;
        const Span2d s = fit2d_span(ctx, p, w, extent, true);
        // A peak that has moved far enough out of the window has an empty span and gets volume 0
        // without integrating.
        const double v = s.r0 < s.r1 && s.c0 < s.c1
                             ? integrate_2d_grid(ctx.peak2d_fn, p, s.r0, s.r1, s.c0, s.c1)
                             : 0.0;
        a.out_volumes[k] = v;
        fit_report("peak %2d, w1 = %.2f, w2 = %.2f, a1 = %.2f, a2 = %.2f, V = %f\n", k, w.first_row + p[0],
                   w.first_col + p[1], p[3], p[4], v);
        fit_report("pos0 = %f, width0 = %f, area0 points %d\n", p[0], p[3] * extent, w.rows);
        fit_report("pos1 = %f, width1 = %f, area1 points %d\n", p[1], p[4] * extent, w.cols);
        fit_report("region: %d-%d (%d), %d-%d (%d)\n", s.r0, s.r1, s.r1 - s.r0 + 1, s.c0, s.c1, s.c1 - s.c0 + 1);
    }
    fit_report("\n");
    // Scaled only after the loop, so the volumes in the report are in the fit's own units and the
    // caller's are in data units.
    for (int k = 0; k < a.npeaks; ++k) a.out_volumes[k] *= factor;
}

// Steps the fit until lm_iterate_2d returns something other than 1 or the time is used up. A mode
// of 5 allows 5000 ms; a mode of 30 allows 30 s and shows the progress panel as well.
int fit2d_iterate(FitContext& ctx, const Fit2dArgs& a) {
    const int limit_ms = a.mode > 1 ? a.mode * 1000 : 0;
    if (a.mode > 10) show_progress(kProgressText, 0, a.mode);
    show_attention("Hit ESC to abort");
    int last = fit_clock_ms();
    long elapsed = 0;
    int r = 1;
    while ((r = lm_iterate_2d(ctx)) == 1) {
        if (!limit_ms) continue;
        const int now = fit_clock_ms();
        elapsed += now - last;
        last = now;
        // The time is looked at between steps, so a running step is finished first and the fit may
        // exceed the limit by its length.
        if (elapsed > limit_ms) break;
        // A step of 0 seconds would start a second run: only whole seconds move the bar.
        const int seconds = static_cast<int>(elapsed / 1000.0);
        if (a.mode > 10 && seconds > 0) show_progress(kProgressText, seconds, a.mode);
    }
    // r is still 1 only after the time limit broke the loop. lm_end_fit then closes the fit and
    // supplies the result code.
    if (r == 1) r = lm_end_fit(ctx);
    restore_message_line();
    // Moves the bar to its end even when the fit finished early.
    if (a.mode > 10) show_progress(kProgressText, a.mode, a.mode);
    return r;
}

void fit2d_statistics(const FitContext& ctx) {
    fit_report_and_log(ctx.log_file, "\nfunction call statistics:\n");
    fit_report_and_log(ctx.log_file, "alpha matrix : %d\n", ctx.curvature_calls);
    fit_report_and_log(ctx.log_file, "calc chi     : %d\n", ctx.chi_calls);
    fit_report_and_log(ctx.log_file, "iterations   : %d\n", ctx.iterations);
}

}  // namespace

int fit_peaks_2d(const SpectrumHeader& header, const std::int32_t* data, const Fit2dArgs& a) {
    if (!fit2d_args_valid(header, data, a)) return -1;
    const Region& reg = *a.region;
    const Window2d w{reg.first_row, reg.first_col, reg.last_row - reg.first_row + 1, reg.last_col - reg.first_col + 1,
                     header.SI[1]};
    const double scale = fit2d_scale(data, a, w.si1);
    // The data are divided by the scale below, so zero must be turned away here, before anything
    // is allocated or the log is opened.
    if (scale == 0.0) return -1;
    const int n = 5 * a.npeaks;
    const long cells = static_cast<long>(header.SI[0]) * header.SI[1];
    const long points = static_cast<long>(w.rows) * w.cols;
    FitContext ctx;
    try {
        // One block holds four vectors of n + 1 values (parameters, start values, lower and upper
        // limits), then 2 * points for the model and one run of points each for x and y. Two peaks
        // and 100 points need 44 + 400 = 444 doubles. The pointers set below must keep to this
        // division.
        ctx.param_block.assign(4 * static_cast<std::size_t>(n + 1) + 4 * static_cast<std::size_t>(points), 0.0);
        ctx.mask_block.assign(static_cast<std::size_t>(points), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    FitLog log;
    const LineShape2dFunctions fns = lineshape2d_functions(a.code);
    set_lorentz_fraction(a.fraction);
    double* b = ctx.param_block.data();
    ctx.params = b;
    double* start = b + (n + 1);
    ctx.lower = b + 2 * (n + 1);
    ctx.upper = b + 3 * (n + 1);
    ctx.model = b + 4 * (n + 1);
    ctx.x = ctx.model + 2 * points;
    ctx.y = ctx.x + points;
    ctx.mask = ctx.mask_block.data();
    ctx.model2d_fn = fns.sum;
    ctx.peak2d_fn = fns.peak;
    ctx.volume2d_fn = fns.volume;
    ctx.volume2d_var_fn = fns.volume_variance;
    ctx.peak_params = 5;
    if (a.mode != 0) ctx.fast_mode = ctx.storage_kind = ctx.block_storage = 1;
    ctx.dim = 2;
    ctx.first_call = 1;
    ctx.npeaks = a.npeaks;
    ctx.nparams = n;
    ctx.npts = static_cast<int>(points);
    ctx.nrows = w.rows;
    ctx.ncols = w.cols;
    ctx.integrals = a.out_volumes;
    ctx.integral_errors = a.out_volume_errors;
    ctx.param_errors = a.out_param_errors;
    ctx.region = a.region;
    ctx.window_factor = a.extent != 0.0 ? a.extent : 1000.0;
    ctx.log_file = log.file;
    ctx.caller_scale = scale;
    // A caller who passed 0 gets the scale that was used, which is needed to read the heights in
    // out_params.
    if (a.scale && *a.scale == 0.0) *a.scale = scale;
    if (!a.peak_limits) {
        std::fill(ctx.lower, ctx.lower + n, -1073741824.0);
        std::fill(ctx.upper, ctx.upper + n, 1073741824.0);
    }
    for (long k = 0; k < points; ++k) {
        const long r = k / w.cols, c = k % w.cols;
        // k runs through the window row by row, and x simply holds k. Window coordinates are
        // turned into an index of the full matrix here.
        ctx.y[k] = data[(w.first_row + r - 1) * w.si1 + w.first_col + c - 1] / scale;
        ctx.x[k] = static_cast<double>(k);
    }
    const double extent = ctx.window_factor;
    fit2d_peak_starts(ctx, a, w, scale, extent, ctx.mask_block.data());
    ctx.params[n] = kPeakListTerminator;
    std::copy(ctx.params, ctx.params + n + 1, start);
    char now[kTimeStringSize];
    time_string(now, sizeof now);
    fit_report("\n%s\n fitting %d peaks\n-------------------------\n", now, a.npeaks);
    if (log.file) std::fprintf(log.file, "\n%s \nfitting %d peaks\n--------------------\n", now, a.npeaks);

    const int code = fit2d_iterate(ctx, a);
    const double factor = fit2d_display_factor(ctx, w, scale);
    // Matrices and volumes are written before the result code is tested, so they are filled from
    // the last parameters even when the fit ends with an error. Parameters and their errors are
    // handed out only on success.
    fit2d_outputs(ctx, a, w, extent, factor, cells);
    if (code != 0) {
        fit_work_free(ctx);
        return code;
    }
    if (a.out_params) {
        std::copy(ctx.params, ctx.params + n, a.out_params);
        a.out_params[n] = kPeakListTerminator;
        // Converts to the caller's terms: positions become 1-based matrix points and half widths
        // become full widths. With first_row = 100, a row of 12.4 becomes 112.4, and a half width
        // of 2.5 becomes 5.0. Heights stay divided by the scale.
        for (int k = 0; k < a.npeaks; ++k) {
            a.out_params[5 * k] += w.first_row;
            a.out_params[5 * k + 1] += w.first_col;
            a.out_params[5 * k + 3] *= 2.0;
            a.out_params[5 * k + 4] *= 2.0;
        }
    }
    const int errors = fit_parameter_errors(ctx);
    // The errors get the same factor as the volumes, so the two can be compared.
    if (a.out_volume_errors)
        for (int k = 0; k < a.npeaks; ++k) a.out_volume_errors[k] *= factor;
    fit2d_statistics(ctx);
    fit_work_free(ctx);
    // A positive result of the error step counts as success.
    return errors < 0 ? errors : 0;
}
