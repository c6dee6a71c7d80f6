/*
 * Passes a 2D peak fit to the library's fit_peaks_2d and converts its heights and widths to the
 * units the callers expect. Calls reach it through a shared function pointer that peak_fit_2d_set
 * can replace, so a substitute has to deliver data-unit heights and half widths itself.
 */
#include "peaks/fit_adapter_2d.h"

#include "numerics/lib_1d_fit.h"

namespace {

int library_fit_2d(const SpectrumHeader& header, const std::int32_t* data, const std::int32_t* positions, int npeaks,
                   const double half_widths[2], Region* region, int code, double fraction, double* params,
                   std::int32_t* fitted, std::int32_t* peak_matrices, double* volumes, double* volume_errors,
                   double* param_errors, double margin, int algorithm) {
    double scale = 0.0;
    Fit2dArgs a;
    a.peak_points = positions;
    // No start heights are handed over; the positions and widths are the starting values given.
    a.heights = nullptr;
    a.npeaks = npeaks;
    a.widths[0] = half_widths[0];
    a.widths[1] = half_widths[1];
    a.region = region;
    a.code = code;
    a.fraction = fraction;
    a.out_params = params;
    a.out_sum = fitted;
    a.out_peaks = peak_matrices;
    a.out_volumes = volumes;
    a.out_volume_errors = volume_errors;
    a.out_param_errors = param_errors;
    a.extent = margin;
    a.peak_limits = 1;
    a.mode = algorithm;
    a.scale = &scale;
    const int result = fit_peaks_2d(header, data, a);
    // After a failure the outputs are left as the library wrote them, without conversion.
    if (result < 0 || params == nullptr) return result;
    // The library returns full widths and scaled heights.
    for (int k = 0; k < npeaks; ++k) {
        // Five values per peak: two positions, height, two widths. A full width of 6 points
        // becomes a half width of 3.
        double* p = params + 5 * k;
        p[2] *= scale;
        p[3] *= 0.5;
        p[4] *= 0.5;
        if (param_errors != nullptr) param_errors[5 * k + 2] *= scale;
    }
    return result;
}

PeakFit2dFn g_fit_2d = &library_fit_2d;

}  // namespace

int peak_fit_2d(const SpectrumHeader& header, const std::int32_t* data, const std::int32_t* positions, int npeaks,
                const double half_widths[2], Region* region, int code, double fraction, double* params,
                std::int32_t* fitted, std::int32_t* peak_matrices, double* volumes, double* volume_errors,
                double* param_errors, double margin, int algorithm) {
    return g_fit_2d(header, data, positions, npeaks, half_widths, region, code, fraction, params, fitted,
                    peak_matrices, volumes, volume_errors, param_errors, margin, algorithm);
}

PeakFit2dFn peak_fit_2d_set(PeakFit2dFn function) {
    const PeakFit2dFn old = g_fit_2d;
    // The pointer is never null, so peak_fit_2d can call it without a test.
    g_fit_2d = function != nullptr ? function : &library_fit_2d;
    return old;
}
