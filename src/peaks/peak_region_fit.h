#pragma once
// Line width (and, in 1D, Lorentz fraction) of the peak nearest a target in
// a small search region, without a display. Positions are points; widths
// are half widths in Hz. Keeps no global state (safe on worker threads, the
// messages then stay silent).
#include <cstdint>

struct Region;
struct SpectrumHeader;

inline constexpr int kRegionFitMaxCandidates = 65536;
inline constexpr int kRegionFitMax2dPeaks = 512;
inline constexpr char kNoPeaksInSearchRegion[] = "no peaks found in search region";

// By the header's dimension code: 1 the 1D fit (targetB, fraction, width in
// Hz in and out), 2 the 2D fit; any other code, a region outside the data
// or first >= last: -1 before anything is read.
int fit_peak_in_region(SpectrumHeader* header, const Region* region, double targetA, double targetB,
                       double* fraction2D, double* width1, double* fraction, double* width);

// data: the SI points, or null to read them here. fraction: the start Lorentz
// fraction in, the fitted one out; width: the default half width (Hz) in,
// the fitted one out. Outputs unchanged on failure. 0 or -1.
int fit_peak_in_region_1d(SpectrumHeader* header, const Region* region, const std::int32_t* data, double target,
                          double* fraction, double* width);

// Gauss fit of the picks in the region; the widths of the peak with the
// smallest product of the two target distances, both fractions 0. 0 or -1.
int fit_peak_in_region_2d(SpectrumHeader* header, const Region* region, double targetW1, double targetW2,
                          double* fractionW1, double* widthW1, double* fractionW2, double* widthW2);
