#pragma once
// Line width of a spectrum from its own peaks: the peaks above an
// edge-noise threshold, each strong one fitted in a small window on worker
// threads, the narrowest fitted once more in a wider window.
#include <cstdint>
#include <vector>

#include "data/shared_records.h"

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

// The line width (Hz) and Lorentz fraction of the narrowest strong peak;
// a 1D data set writes only width and fraction. The header is unchanged
// afterwards. 0, or -1.
int determine_linewidth(SpectrumHeader* header, int fd, double* f1_width, double* f1_fraction, double* width,
                        double* fraction);
