// Per-peak evaluation of the fits (fast mode) and the block storage of their
// matrices: each peak is evaluated in a window about its position and only
// the correlations inside one peak are kept.
#include <algorithm>
#include <cmath>
#include <vector>

#include "numerics/lib_1d_lineshape.h"
#include "numerics/math_lib_fit.h"
#include "toolkit/err_lib.h"

namespace {

// Points lo .. hi - 1 of a window of half size w x factor about pos on an
// axis of n points.
struct Span {
    // Both ends start at 0, so a default Span is empty and loops over it do nothing.
    int lo = 0;
    int hi = 0;
};
// Clips the window to the axis and truncates both ends; hi is exclusive. For pos 10.5, w 2 and
// factor 3 the limits 4.5 and 16.5 become points 4 .. 15.
Span window_of(double pos, double w, double factor, int n) {
    const double lo = std::max(0.0, pos - w * factor);
    const double hi = std::min(static_cast<double>(n), pos + w * factor);
    Span s;
    if (!(lo < hi)) return s;  // empty, also for NaN
    s.lo = static_cast<int>(lo);
    s.hi = static_cast<int>(hi);
    return s;
}

// One point's share of chi square. The asymmetric kinds multiply a negative residual by 4 before
// squaring, so a model above the data costs 16 times as much: y = 10 gives 64 for model 12 but 4
// for model 8. The kinds weighted by data divide by y and need it non-zero.
double weighted_term(double y, double model, int weighting) {
    double r = y - model;
    switch (weighting) {
        case kWeightByData: return r * r / y;
        case kWeightAsymmetric:
            if (r < 0.0) r *= 4.0;
            return r * r;
        case kWeightAsymmetricByData:
            if (r < 0.0) r *= 4.0;
            return r * r / y;
        default: return r * r;
    }
}

// The line shape itself reports which parameters are position and width. If it leaves both at 0,
// the window is empty.
Span peak_window(const FitContext& c, FitLineFn line, const double* peak) {
    double pos = 0.0, w = 0.0;
    lineshape_param_count(line, peak, &pos, &w);
    return window_of(pos, w, c.window_factor, c.npts);
}

// Row and column windows of a 2D peak.
bool peak_window_2d(const FitContext& c, const double* peak, Span* rows, Span* cols) {
    double pos[2] = {}, w[2] = {};
    if (lineshape2d_param_count(c.peak2d_fn, peak, pos, w) == 0) return false;
    *rows = window_of(pos[0], w[0], c.window_factor, c.nrows);
    *cols = window_of(pos[1], w[1], c.window_factor, c.ncols);
    return true;
}

// Blocks of bs x bs doubles lie one after another in peak order; with bs = 3, peak 2 starts at
// element 18.
double* block_of(double* m, int bs, int p) { return m + static_cast<long>(p) * bs * bs; }

// Central difference of f by parameter slot j of the peak at params + k.
template <class F>
double central_difference(FitContext& c, int index, F f) {
    // f must read its parameters through c.params, which is changed for the two calls. The saved
    // value is put back rather than recomputed, so no rounding drift builds up over many
    // derivatives.
    const double saved = c.params[index];
    const double h = c.steps[index];
    c.params[index] = saved + h;
    const double up = f();
    c.params[index] = saved - h;
    const double down = f();
    c.params[index] = saved;
    return (up - down) / (2.0 * h);
}

// Needed before each build because add_outer accumulates. A peak with an empty window keeps a
// block of zeros.
void zero_blocks(FitContext& c, int bs) { std::fill(c.alpha, c.alpha + static_cast<long>(bs) * bs * c.npeaks, 0.0); }

// Adds d d^T (lower triangle mirrored) into a block; decoupled keeps the
// first parameter apart.
void add_outer(double* block, int bs, const double* d, bool decoupled) {
    if (decoupled) {
        // Only the square of the first derivative is added; the rest of row and column 0 keeps the
        // zeros from zero_blocks, so that parameter is uncorrelated with the others.
        block[0] += d[0] * d[0];
        for (int j = 1; j < bs; ++j)
            for (int l = 1; l <= j; ++l) {
                block[j * bs + l] += d[j] * d[l];
                block[l * bs + j] = block[j * bs + l];
            }
        return;
    }
    for (int j = 0; j < bs; ++j)
        for (int l = 0; l <= j; ++l) {
            block[j * bs + l] += d[j] * d[l];
            block[l * bs + j] = block[j * bs + l];
        }
}

}  // namespace

// Builds the full n x n matrix with numerical derivatives of the whole model, which costs two
// model calls per parameter at every unmasked point. Just the lower triangle is summed; it is
// mirrored once at the end.
void curvature_matrix_2d(FitContext& c) {
    const int n = c.nparams;
    std::vector<double> d(static_cast<std::size_t>(n));
    std::fill(c.alpha, c.alpha + static_cast<long>(n) * n, 0.0);
    for (int k = 0; k < c.npts; ++k) {
        if (c.mask && !c.mask[k]) continue;
        const int index = static_cast<int>(c.x[k]);
        // x holds a running cell index: with 64 columns, 130 becomes row 2, column 2.
        const double point[2] = {static_cast<double>(index / c.ncols), static_cast<double>(index % c.ncols)};
        for (int i = 0; i < n; ++i)
            d[i] = central_difference(c, i, [&] { return c.model2d_fn(point, c.params); });
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) c.alpha[static_cast<long>(i) * n + j] += d[i] * d[j];
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) c.alpha[static_cast<long>(j) * n + i] = c.alpha[static_cast<long>(i) * n + j];
}

int storage_check(int storage_kind, int block_storage) {
    // Full storage passes with or without blocks; the other kinds need block storage.
    if (storage_kind != kStorageFull && block_storage == 0) {
        msg_info("DEVELOPER: THIS combination not handled anymore");
        return -1;
    }
    return 0;
}

// Reads an element by global parameter numbers in either layout. With blocks, i and j must belong
// to the same peak, since the block is chosen from i alone: for bs = 3, i = 4 and j = 5 the
// element is 9 + 3 + 2 = 14.
double covariance_element(const FitContext& c, const double* covar, int i, int j) {
    if (c.block_storage) {
        const int bs = c.peak_params;
        return covar[static_cast<long>(i / bs) * bs * bs + (i % bs) * bs + (j % bs)];
    }
    return covar[static_cast<long>(i) * c.nparams + j];
}

// Sums the peaks into c.model, each within its own window, then compares with the data over all
// points. Window limits are used as indices while the line is evaluated at c.x[i], so positions
// must be in point units.
void fast_chi_square(FitContext& c, FitLineFn line, double* chi) {
    std::fill(c.model, c.model + c.npts, 0.0);
    const double* peak = c.params;
    for (int k = 0; k < c.npeaks; ++k) {
        double pos = 0.0, w = 0.0;
        const int pc = lineshape_param_count(line, peak, &pos, &w);
        // Without a parameter count the start of the next peak is unknown, so the walk ends here.
        if (pc == 0) break;
        const Span s = window_of(pos, w, c.window_factor, c.npts);
        for (int i = s.lo; i < s.hi; ++i) c.model[i] += line(c.x[i], peak);
        peak += pc;
    }
    double sum = 0.0;
    for (int i = 0; i < c.npts; ++i) sum += weighted_term(c.y[i], c.model[i], c.weighting);
    *chi = sum;
    ++c.chi_calls;
}

void fast_gradient(FitContext& c) {
    if (!c.line_deriv_fn[0]) {
        // Without a derivative for the first parameter, the gradient comes from chi square itself.
        // The factor -0.5 turns d chi / d p into the sum of residual times derivative that the
        // analytic branch forms.
        for (int j = c.nparams - 1; j >= 0; --j)
            c.beta[j] = -0.5 * central_difference(c, j, [&] {
                double chi = 0.0;
                fast_chi_square(c, c.line_fn, &chi);
                return chi;
            });
        return;
    }
    const int pc = lineshape_fn_param_count(c.line_fn);
    if (pc == 0) return;
    // The derivative is kept behind the model values, so c.model must have room for 2 x npts
    // doubles.
    double* derivative = c.model + c.npts;
    for (int j = 0; j < c.nparams; ++j) {
        const int p = j / pc;
        const double* peak = c.params + static_cast<long>(p) * pc;
        std::fill(c.model, c.model + c.npts, 0.0);
        const Span s = peak_window(c, c.line_fn, peak);
        FitLineFn df = c.line_deriv_fn[j % pc];
        // A missing derivative function counts as 0, which makes this parameter's gradient 0.
        for (int i = s.lo; i < s.hi; ++i) derivative[i] = df ? df(c.x[i], peak) : 0.0;
        // The model inside p's window from every peak whose window overlaps it.
        for (int q = 0; q < c.npeaks; ++q) {
            const double* other = c.params + static_cast<long>(q) * pc;
            const Span t = peak_window(c, c.line_fn, other);
            // Neighbours are added only where the windows overlap, since the residual is needed
            // nowhere outside p's window.
            for (int i = std::max(s.lo, t.lo); i < std::min(s.hi, t.hi); ++i) c.model[i] += c.line_fn(c.x[i], other);
        }
        double sum = 0.0;
        for (int i = s.lo; i < s.hi; ++i) sum += (c.y[i] - c.model[i]) * derivative[i];
        c.beta[j] = sum;
    }
}

void fast_curvature(FitContext& c) {
    if (c.storage_kind == kStorageFull) {
        curvature_matrix(c.model_fn, c.x, c.params, c.steps, c.alpha, c.npts, c.nparams);
        return;
    }
    if (storage_check(c.storage_kind, c.block_storage) != 0) return;
    const int bs = lineshape_fn_param_count(c.line_fn);
    // The block size from the line shape must match the one used to lay out the parameters and
    // alpha; otherwise alpha is left unchanged.
    if (bs == 0 || bs != c.peak_params) return;
    zero_blocks(c, bs);
    const bool decoupled = c.storage_kind == kStorageBlocksDecoupled;
    double d[6] = {};
    for (int p = 0; p < c.npeaks; ++p) {
        const int k = p * bs;
        double* peak = c.params + k;
        double* block = block_of(c.alpha, bs, p);
        const Span s = peak_window(c, c.line_fn, peak);
        for (int i = s.lo; i < s.hi; ++i) {
            // Called for each point before the derivatives are evaluated at that point; the cache
            // is cleared after the last peak.
            lineshape_cache_point(c.x[i], peak);
            for (int j = 0; j < bs; ++j)
                d[j] = c.line_deriv_fn[j] ? c.line_deriv_fn[j](c.x[i], peak)
                                          : central_difference(c, k + j, [&] { return c.line_fn(c.x[i], peak); });
            add_outer(block, bs, d, decoupled);
        }
    }
    ++c.curvature_calls;
    lineshape_cache_clear();
}

void fast_chi_square_2d(FitContext& c, double* chi) {
    const long cells = static_cast<long>(c.nrows) * c.ncols;
    std::fill(c.model, c.model + cells, 0.0);
    // The parameter stride is fixed here, so a peak without a usable shape can be skipped and the
    // next one still found, unlike in the 1D version.
    for (int k = 0; k < c.npeaks; ++k) {
        const double* peak = c.params + static_cast<long>(k) * c.peak_params;
        Span rows, cols;
        if (!peak_window_2d(c, peak, &rows, &cols)) continue;
        for (int r = rows.lo; r < rows.hi; ++r)
            for (int col = cols.lo; col < cols.hi; ++col) {
                const double point[2] = {static_cast<double>(r), static_cast<double>(col)};
                c.model[static_cast<long>(r) * c.ncols + col] += c.peak2d_fn(point, peak);
            }
    }
    // Limits the sum to cells that exist in both the data and the model grid.
    const long n = std::min<long>(c.npts, cells);
    double sum = 0.0;
    for (long i = 0; i < n; ++i) sum += weighted_term(c.y[i], c.model[i], c.weighting);
    *chi = sum;
    ++c.chi_calls;
}

void fast_gradient_2d(FitContext& c) {
    // Each parameter costs two full chi square evaluations, so c.chi_calls grows by 2 x nparams
    // and c.model is left holding a shifted model.
    for (int j = 0; j < c.nparams; ++j)
        c.beta[j] = -0.5 * central_difference(c, j, [&] {
            double chi = 0.0;
            fast_chi_square_2d(c, &chi);
            return chi;
        });
}

void fast_curvature_2d(FitContext& c) {
    if (c.storage_kind == kStorageFull) {
        curvature_matrix_2d(c);
        return;
    }
    if (c.block_storage == 0) {
        msg_info("Developer: fastmode needs M_STORAGE_BSEQUENCE");
        return;
    }
    const int bs = c.peak_params;
    // d has room for six derivatives, which bounds the parameters per peak.
    if (bs < 1 || bs > 6) return;
    zero_blocks(c, bs);
    double d[6] = {};
    for (int p = 0; p < c.npeaks; ++p) {
        const int k = p * bs;
        double* peak = c.params + k;
        double* block = block_of(c.alpha, bs, p);
        Span rows, cols;
        if (!peak_window_2d(c, peak, &rows, &cols)) continue;
        for (int r = rows.lo; r < rows.hi; ++r)
            for (int col = cols.lo; col < cols.hi; ++col) {
                const double point[2] = {static_cast<double>(r), static_cast<double>(col)};
                for (int j = 0; j < bs; ++j)
                    d[j] = c.peak2d_deriv_fn[j] && j < 5
                               ? c.peak2d_deriv_fn[j](point, peak)
                               : central_difference(c, k + j, [&] { return c.peak2d_fn(point, peak); });
                // The first parameter stays coupled to the others here, whatever block storage
                // kind is set.
                add_outer(block, bs, d, false);
            }
    }
    ++c.curvature_calls;
}

// Inverts through cofactors a 3 x 3 part of a larger row-major matrix, beginning at element first
// with rows stride apart. inverse must not overlap m, because m is still read after the first
// results are written. For diag(2, 4, 5), det is 40 and the result is diag(0.5, 0.25, 0.2).
int invert_3x3_symmetric(const double* m, double* inverse, int first, int stride) {
    auto a = [&](int i, int j) { return m[first + i * stride + j]; };
    const double c00 = a(1, 1) * a(2, 2) - a(2, 1) * a(1, 2);
    const double c01 = a(1, 0) * a(2, 2) - a(2, 0) * a(1, 2);
    const double c02 = a(1, 0) * a(2, 1) - a(2, 0) * a(1, 1);
    const double det = a(0, 0) * c00 - a(0, 1) * c01 + a(0, 2) * c02;
    // Only an exact zero counts as singular; inverse is then left untouched. A nearly singular
    // matrix passes and gives very large elements.
    if (det == 0.0) return -1;
    auto out = [&](int i, int j) -> double& { return inverse[first + i * stride + j]; };
    out(0, 0) = c00 / det;
    out(1, 0) = -c01 / det;
    out(2, 0) = c02 / det;
    out(1, 1) = (a(0, 0) * a(2, 2) - a(2, 0) * a(0, 2)) / det;
    out(2, 1) = -(a(0, 0) * a(2, 1) - a(2, 0) * a(0, 1)) / det;
    out(2, 2) = (a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1)) / det;
    // The upper triangle is copied from the lower one, so the result is exactly symmetric.
    out(0, 1) = out(1, 0);
    out(0, 2) = out(2, 0);
    out(1, 2) = out(2, 1);
    return 1;
}
