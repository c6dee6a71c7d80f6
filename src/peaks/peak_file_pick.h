#pragma once
// Peak picking of a stored 2D spectrum straight from its data file, for the
// tools that need its peaks as numbers: no display, no viewer object, no
// viewer state. Every output peak stands for one cluster of raw maxima: the
// rounded intensity-weighted centre, the truncated sum of the member
// intensities and the cluster's volume by segmentation (scaled by
// 2^NC_proc). Runs on its caller's thread; every call keeps its own lists
// and its own copy of the header, so calls may run side by side. Messages go
// through msg_info (silent while workers run).
#include <span>
#include <vector>

#include "data/shared_records.h"

struct Region;
struct SpectrumHeader;

// Filter bits of file_peak_pick; kFilePickAllFilters switches all three on.
inline constexpr int kFilePickNoiseBand = 1;     // not above the noise band of the traces through the peak
inline constexpr int kFilePickWeakPeaks = 8;     // below the lower 99 % bound of the mean |intensity|
inline constexpr int kFilePickNoiseStripes = 16; // weak peaks of a column filled with peaks over the rows
inline constexpr int kFilePickAllFilters = kFilePickNoiseBand | kFilePickWeakPeaks | kFilePickNoiseStripes;

// Filter weights kept at least this.
inline constexpr float kFilePickKeepWeight = 0.8f;

// Failure texts.
inline constexpr char kFilePickCannotOpen[] = "unable to open spectrum";
inline constexpr char kFilePickNoFb[] = "Cannot read fb parameters";
inline constexpr char kFilePickPickFailed[] = "peak picking failed";
inline constexpr char kFilePickWrongClist[] = "Error: wrong clist";

// Picks the peaks of the data set whose data file is path (its ".cpr"
// companion when the file itself does not open).
//   area                  point bounds (inclusive) the peaks must lie in, or null
//   threshold_from_noise  non-zero: the threshold is the noise level (mean +
//                         noise_factor x sd over all points, at least the
//                         region's largest point) of the ppm region
//                         f1_low..f1_high (rows) x f2_low..f2_high (columns);
//                         zero: threshold is used
//   exclusions            regions whose picks are dropped (exclusion_count 0: none)
//   f1_cluster_hz/f2_...  neighbour distances of the clustering in Hz; either
//                         of them 0 or negative: one cluster per raw peak
//   filter_flags          kFilePick... bits, 0: no filter
// Writes "tr = %d, npeaks = %d\n" (threshold, raw entries with both guards)
// to the peak report stream. On success *peaks (then owned by the caller)
// and *count hold the result and 0 is answered; -1 otherwise, *peaks
// untouched. The data file is closed on every return.
int file_peak_pick(const char* path, const Region* area, int threshold_from_noise, int threshold, float f2_high,
                   float f2_low, float f1_high, float f1_low, float noise_factor, const ExclusionRegion* exclusions,
                   int exclusion_count, float f1_cluster_hz, float f2_cluster_hz, int filter_flags,
                   std::vector<PeakRecord>* peaks, int* count);

// The rejection filters, on peaks whose quality field is their weight (1.0
// keep, 0.0 rejected). Each only clears weights and answers the number of
// peaks it rejected.
// Stripes (lists of at least 20 peaks): a column window of more than 20
// peaks within 1 point of a seed's column that spans more than 90 % of the
// rows loses its members below mean + 5 sd of the window's intensities.
// The list comes back sorted by w1.
int reject_noise_stripes(const SpectrumHeader* header, std::span<PeakRecord> peaks);
// Noise band: per peak the row and the column through it are read (fd: the
// open data file); a positive peak below the higher upper end, a negative
// one above the lower lower end of the bands median +- 3.5 x h / 2 (h the
// 99 % half-width of the mean) is rejected. Intensity 0 and unreadable
// traces keep the peak.
int reject_noise_band(const SpectrumHeader* header, int fd, std::span<PeakRecord> peaks);
// Weak peaks: with more than 3 weighted peaks, those whose |intensity| is
// below the lower 99 % confidence bound of the mean |intensity|.
int reject_weak_peaks(std::span<PeakRecord> peaks);

// Largest absolute volume and intensity of the list (0.0 for an empty one).
double max_abs_volume(std::span<const PeakRecord> peaks);
double max_abs_intensity(std::span<const PeakRecord> peaks);
