#pragma once
// Many-peak least-squares fits of a 1D region (fit_peaks) and of a masked
// 2D window (fit_peaks_2d), with their curves, integrals and reports.
//
// Point numbers are 1-based (first, last, peak points); report lines go to
// the report stream of numerics/fit_report.h.
#include <cstdint>

struct SpectrumHeader;
struct Region;

// Inputs and outputs of a 1D fit beyond the data (any output may be null).
struct Fit1dArgs {
    const std::int32_t* peak_points = nullptr;  // 1-based point of each peak
    double* heights = nullptr;                  // start heights (divided by the scale in place) or null
    const std::int32_t* groups = nullptr;       // link group per peak or null
    int npeaks = 0;
    double width = 0.0;  // start half width in points
    int first = 0;       // region, 1-based, inclusive
    int last = 0;
    int code = 0;  // line-shape code 0..3
    double fraction = 0.0;
    double* out_params = nullptr;        // n + 1
    std::int32_t* out_sum = nullptr;     // SI points
    std::int32_t* out_curves = nullptr;  // npeaks rows of SI points
    double* out_integrals = nullptr;
    double* out_integral_errors = nullptr;
    Region* out_region = nullptr;
    double* out_param_errors = nullptr;  // n
    double extent = 0.0;                 // half widths each side; 0 means 1000
    int peak_limits = 0;
    int wide_limits = 0;
    int show_progress = 0;
    int storage = 0;  // 0 normal, 1 per-peak blocks, > 1 also a time limit in seconds
    double* scale = nullptr;
};

// 0, the engine's negative code, the error step's negative result, or -1
// for bad arguments (nothing allocated, printed or written) or no memory.
int fit_peaks(const SpectrumHeader& header, const std::int32_t* data, const Fit1dArgs& args);
// The same for callers without a header (si data points); its report adds
// a "jni:" list.
int fit_peaks_jni(int si, const std::int32_t* data, const Fit1dArgs& args);

// Inputs and outputs of a 2D fit.
struct Fit2dArgs {
    const std::int32_t* peak_points = nullptr;  // (row, column) pairs, 1-based
    const double* heights = nullptr;
    int npeaks = 0;
    double widths[2] = {0.0, 0.0};  // start half widths (dimension 1, 2)
    Region* region = nullptr;
    int code = 0;  // 0 Lorentz, 1 Gauss
    double fraction = 0.0;
    double* out_params = nullptr;     // 5 npeaks + 1
    std::int32_t* out_sum = nullptr;  // data-sized matrix
    std::int32_t* out_peaks = nullptr;
    double* out_volumes = nullptr;
    double* out_volume_errors = nullptr;
    double* out_param_errors = nullptr;
    double extent = 0.0;
    int peak_limits = 0;
    int unused = 0;
    int mode = 0;  // 0 normal; non-zero blocks; > 1 time limit (s); > 10 progress window
    double* scale = nullptr;
};

int fit_peaks_2d(const SpectrumHeader& header, const std::int32_t* data, const Fit2dArgs& args);
