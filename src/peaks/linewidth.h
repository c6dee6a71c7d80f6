#pragma once
// Line width of a spectrum from its own peaks: the peaks above an
// edge-noise threshold, each strong one fitted in a small window on worker
// threads, the narrowest fitted once more in a wider window.
#include <cstdint>
#include <span>
#include <vector>

#include "data/shared_records.h"

struct Region;
struct SpectrumHeader;

// Noise threshold from two edge regions: 1D the first and the last eighth
// (positive points, no largest-point floor), 2D the corners of the last
// rows with the first columns and of the first rows with the last columns
// (positive points, with the floor); the larger truncated value.
int estimate_edge_noise(SpectrumHeader* header, int fd, double factor);

// Keeps the records whose intensity is at least limit (signed), in order;
// none kept leaves an empty list. 0, or -1 without memory (list unchanged).
int keep_peaks_above(std::vector<PeakRecord>* peaks, int* count, double limit);

// Fits every peak (quality = weight: 0 skips it) in its own window on the
// worker threads; each thread writes only the entries of its own indices.
// Widths in Hz, -1.0 for a skipped peak (widths only) or a failed fit (all
// four). 0, or -1 when a thread cannot be started or the spectrum cannot
// be read.
int fit_peaks_parallel(const SpectrumHeader* header, int fd, const PeakRecord* peaks, int count, double* f1_width,
                       double* width, double* f1_fraction, double* fraction);

// The narrowest fitted peak: the smallest width above 0 (2D: the smallest
// product of the two widths, both above 0), the first on ties; -1 for none.
int narrowest_fitted_peak(int dim_code, std::span<const double> f1_width, std::span<const double> width);

// The window of the final fit around the chosen peak: ppm +- 0.05 along F2
// (the axis of a 1D spectrum), +- 3.0 along F1, as nearest points; bounds
// fewer than 10 points apart are widened by 5 on each side; ordered and
// clamped to the data.
void linewidth_final_window(const SpectrumHeader* header, const PeakRecord& peak, Region* window);

// The line width (Hz) and Lorentz fraction of the narrowest strong peak;
// a 1D data set writes only width and fraction. The header is unchanged
// afterwards, except for the tile layout of a 2D data set that its first
// read re-tiled on disk. 0, or -1.
int determine_linewidth(SpectrumHeader* header, int fd, double* f1_width, double* f1_fraction, double* width,
                        double* fraction);
