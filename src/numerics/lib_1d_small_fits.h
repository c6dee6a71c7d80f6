#pragma once
// Fits of one line at a time (single-peak width, reference peak, mixture
// profile) and peak symmetrisation. Point indices are 0-based.
#include <cstdint>

struct SpectrumHeader;

// Half width in points of the single peak of trace (n doubles, cut in place
// at the valleys beside the peak); flags & 1 Lorentz, else Gauss. -1.0 for
// n outside 3..4095, no peak, a peak more than 5 points from n / 2, or a
// failed fit.
double fit_single_peak_width(double* trace, int n, int flags);

// Fits the largest local maximum of data[first .. last - 1] (flags & 2
// Gauss, else Lorentz); position receives its fitted position and out_line
// (when given) the fitted line scaled to the peak's height over the window.
// 0, or -1 (bad range, no peak, no memory, failed fit).
int fit_reference_peak(const SpectrumHeader& header, const std::int32_t* data, std::int32_t* out_line, int first,
                       int last, int flags, double* position);

// Fits each listed peak's width and adds the line (height data[c]) into out
// (n points); sum (may be null) receives the sum of the added values. Peaks
// k >= max_added (when max_added > 0) are fitted but not added; peaks outside
// [0, n) or whose point holds 0 add nothing. 0, or -1 without memory.
int fit_profile_spectrum(const std::int32_t* data, int n, const std::int32_t* peak_points, int npeaks, double width,
                         int code, double fraction, std::int32_t* out, double* sum, int max_added);

// Copies data into out and mirrors one flank of each peak onto the other
// (side 0 the left flank, side 1 the right one). Returns 1.
int fit_region_extent(const std::int32_t* data, int n, const std::int32_t* peak_points, int npeaks, int side,
                      std::int32_t* out);
