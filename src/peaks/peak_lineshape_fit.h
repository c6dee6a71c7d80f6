#pragma once
// Integrals of picked peaks of a 1D spectrum inside a range of points:
// by a line-shape fit (one multiplet model with fixed line intensities, or
// independent lines with nearby further peaks) or by shape (the positive
// points that belong to the peaks).
#include <cstdint>

struct SpectrumHeader;

// Fit mode and shape mode of peak_lineshape_fit.
inline constexpr int kLineshapeModeShape = 0;
inline constexpr int kLineshapeModeFit = 1;

// Positions are 0-based data indices, intensities data values; weights
// (or null) the reciprocals of the relative line intensities. width_hz and
// fraction -1.0 when not given. sum_out (last - first ints, or null)
// receives the given peaks' fitted curves added in (fit mode) or the points
// that belong to the peaks (shape mode). The four result arrays (n doubles:
// positions as data indices, intensities, widths in Hz, fractions) are
// filled only when all four are given. extra_positions (or null) are
// further peaks for the fit. The integral.
double peak_lineshape_fit(const SpectrumHeader* header, const int* positions, const int* intensities,
                          const double* weights, int n, const std::int32_t* data, std::int32_t* sum_out, int first,
                          int last, double width_hz, double fraction, int mode, int model,
                          double* line_positions_out, double* line_intensities_out, double* line_widths_out,
                          double* line_fractions_out, const int* extra_positions, int extra_count);
double peak_lineshape_fit_simple(const SpectrumHeader* header, const int* positions, const int* intensities, int n,
                                 const std::int32_t* data, std::int32_t* sum_out, int first, int last, int mode,
                                 const int* extra_positions, int extra_count);
double peak_lineshape_fit_single(const SpectrumHeader* header, int position, int intensity,
                                 const std::int32_t* data, std::int32_t* sum_out, int first, int last, int mode);

// Models: 1 singlet, 3 triplet, 4 quartet, 5 doublet of doublets, 6
// doublet of triplets, 7 doublet of quartets, 9 doublet of doublets with
// the given intensities (1 / weight). Line outputs hold n doubles (the
// first n lines): position, intensity, full width 2 w and fraction. 0, or
// -1 (unknown model, a range whose largest value is 0, a failed fit).
int multiplet_model_fit(int model, const int* positions, const int* intensities, const double* weights, int n,
                        const std::int32_t* data, std::int32_t* sum, int first, int last, double width_points,
                        double fraction, double* line_positions_out, double* line_intensities_out,
                        double* line_widths_out, double* line_fractions_out, double* integral);

// The start half width in points of a fit of width_hz (-1: not given) at
// hz_per_point, at least half a point.
double lineshape_start_width(double width_hz, double hz_per_point);
