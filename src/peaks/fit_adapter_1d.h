#pragma once
// The 1D line-shape fit as the peak commands call it: peaks by their 0-based
// centre index, start volumes, a constraints, a J-resolved and an
// interactive flag and an algorithm, with the results in the commands'
// parameter layout (positions as fractional 0-based data indices,
// intensities in data units, half widths in points). It runs fit_peaks of
// the numerical library.
#include <cstdint>

struct Region;
struct SpectrumHeader;

struct PeakFit1dRequest {
    const int* centres = nullptr;          // 0-based data index of each peak
    const double* start_volumes = nullptr; // start heights in data units, or null (copied)
    const std::int32_t* groups = nullptr;  // link group per peak, or null
    int n = 0;
    double width = 0.0;   // start half width in points (below 0.5 taken as 0.5)
    int first = 0;        // region points, 1-based, passed as they are
    int last = 0;
    int code = 0;         // line-shape code 0..3
    double fraction = 0.0;
    double extent = 20.0;  // line range in half widths
    int constraints = 0;
    int jres = 0;
    int interactive = 0;
    int algorithm = 0;     // 0 normal storage, 1 per-peak blocks
};

// Any output may be null: params and errors hold p n + 1 and p n doubles,
// sum SI points, curves n rows of SI points, volumes and volume errors n.
struct PeakFit1dOutputs {
    double* params = nullptr;
    double* errors = nullptr;
    std::int32_t* sum = nullptr;
    std::int32_t* curves = nullptr;
    double* volumes = nullptr;
    double* volume_errors = nullptr;
    Region* extent = nullptr;  // the fit's region
};

// 0 or more on success, -1 failed (also bad arguments), -2 problematic
// results, or another negative code of the engine.
int peak_fit_1d(const SpectrumHeader& header, const std::int32_t* data, const PeakFit1dRequest& request,
                const PeakFit1dOutputs& out);

// The function peak_fit_1d runs (tests install a double); null restores the
// real fit. The previous one.
using PeakFit1dFn = int (*)(const SpectrumHeader& header, const std::int32_t* data, const PeakFit1dRequest& request,
                            const PeakFit1dOutputs& out);
PeakFit1dFn peak_fit_1d_set(PeakFit1dFn fn);

// Smallest start half width (points) the fits are given.
inline constexpr double kMinStartHalfWidth = 0.5;
