#pragma once
// The 2D line-shape fit as the peak commands call it, mapped onto the
// many-peak fit of the line-shape library (numerics/lib_1d_fit.h).
//
// Arguments: integer peak positions (w1, w2) per peak, 1-based; start half
// widths in points (w1, w2); the fit region; line-shape code 0 Lorentz, 1
// Gauss; the Lorentz fraction; the margin in half widths; the algorithm
// value (0 normal storage, else per-peak blocks with a time limit of that
// many seconds and, above 10, the progress window). Outputs (any may be
// null): the parameters, 5 per peak (w1, w2 as 1-based points, intensity in
// data units, half width w1, half width w2 in points) and a terminator; the
// fitted-data matrix (data-set size); npeaks per-peak matrices; the
// volumes, their errors and the parameter errors.
//
// >= 0 on success, -1 ill-conditioned matrices, -2 convergence problems,
// other negative values internal problems.
#include <cstdint>

struct SpectrumHeader;
struct Region;

using PeakFit2dFn = int (*)(const SpectrumHeader& header, const std::int32_t* data,
                                  const std::int32_t* positions, int npeaks, const double half_widths[2],
                                  Region* region, int code, double fraction, double* params, std::int32_t* fitted,
                                  std::int32_t* peak_matrices, double* volumes, double* volume_errors,
                                  double* param_errors, double margin, int algorithm);

int peak_fit_2d(const SpectrumHeader& header, const std::int32_t* data, const std::int32_t* positions, int npeaks,
                const double half_widths[2], Region* region, int code, double fraction, double* params,
                std::int32_t* fitted, std::int32_t* peak_matrices, double* volumes, double* volume_errors,
                double* param_errors, double margin, int algorithm);

// Puts a replacement (a test double) in place of the fit that peak_fit_2d
// runs; null puts the library fit back. The previous one is returned.
PeakFit2dFn peak_fit_2d_set(PeakFit2dFn function);
