/*
 * Translates a peak fit request into the arguments of the library's fit_peaks and brings its
 * results back into the layout the commands use. peak_fit_1d sends the call through a replaceable
 * function pointer, which peak_fit_1d_set swaps; the pointer is shared by all callers and has no
 * locking.
 */
#include "peaks/fit_adapter_1d.h"

#include <new>
#include <vector>

#include "data/fb_lib.h"
#include "numerics/lib_1d_fit.h"
#include "numerics/lib_1d_lineshape.h"

namespace {

int real_fit(const SpectrumHeader& header, const std::int32_t* data, const PeakFit1dRequest& r,
             const PeakFit1dOutputs& out) {
    if (data == nullptr || r.centres == nullptr || r.n < 1) return -1;
    const int p = lineshape_code_param_count(r.code);
    std::vector<std::int32_t> points;
    std::vector<double> heights;
    try {
        points.resize(static_cast<std::size_t>(r.n));
        // The fit gets its own copy of the start heights, so the caller's array cannot be altered.
        if (r.start_volumes != nullptr) heights.assign(r.start_volumes, r.start_volumes + r.n);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The library counts points from 1, the request from 0.
    for (int k = 0; k < r.n; ++k) points[static_cast<std::size_t>(k)] = r.centres[k] + 1;
    // Filled in by the fit through a.scale and needed afterwards to turn heights into data units.
    double scale = 0.0;
    Fit1dArgs a;
    a.peak_points = points.data();
    a.heights = heights.empty() ? nullptr : heights.data();
    a.groups = r.groups;
    a.npeaks = r.n;
    a.width = r.width < kMinStartHalfWidth ? kMinStartHalfWidth : r.width;
    a.first = r.first;
    a.last = r.last;
    a.code = r.code;
    a.fraction = r.fraction;
    a.out_params = out.params;
    a.out_sum = out.sum;
    a.out_curves = out.curves;
    a.out_integrals = out.volumes;
    a.out_integral_errors = out.volume_errors;
    a.out_region = out.extent;
    a.out_param_errors = out.errors;
    a.extent = r.extent;
    a.peak_limits = r.constraints;
    a.wide_limits = r.jres;
    a.show_progress = r.interactive;
    a.storage = r.algorithm;
    a.scale = &scale;
    const int result = fit_peaks(header, data, a);
    // Back into the commands' layout: 0-based positions, data-unit
    // intensities, half widths.
    if (out.params != nullptr && p > 0) {
        // Peak k starts at k * p, with p given by the line-shape code. A returned position of 101
        // and full width of 6 become index 100 and half width 3.
        for (int k = 0; k < r.n; ++k) {
            double* q = out.params + static_cast<std::ptrdiff_t>(k) * p;
            q[0] -= 1.0;
            q[1] *= scale;
            q[2] /= 2.0;
        }
    }
    if (out.errors != nullptr && p > 0)
        for (int k = 0; k < r.n; ++k) out.errors[static_cast<std::ptrdiff_t>(k) * p + 1] *= scale;
    return result;
}

// Null stands for real_fit.
PeakFit1dFn g_fit = nullptr;

}  // namespace

int peak_fit_1d(const SpectrumHeader& header, const std::int32_t* data, const PeakFit1dRequest& request,
                const PeakFit1dOutputs& out) {
    return g_fit != nullptr ? g_fit(header, data, request, out) : real_fit(header, data, request, out);
}

PeakFit1dFn peak_fit_1d_set(PeakFit1dFn fn) {
    // Reports real_fit by its address instead of null, so the returned pointer can be called
    // directly or passed back later to restore the state.
    PeakFit1dFn old = g_fit != nullptr ? g_fit : &real_fit;
    g_fit = (fn == &real_fit) ? nullptr : fn;
    return old;
}
