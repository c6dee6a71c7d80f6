#pragma once
// Peak lists written as commented text tables and as XEASY peak files, and
// the table of the biggest peak of a region over a series of 1D spectra.
#include <cstdint>
#include <cstdio>

#include "data/shared_records.h"
#include "platform/win_types.h"

struct SpectrumHeader;

// The version text of the peak-list reports.
inline constexpr const char kPeakReportVersion[] = "Sun Oct 11 08:55:05 2009";

inline constexpr const char kStorePeakListKey[] = "store_peaklist";
inline constexpr const char kBiggestRegionKey[] = "baseline_region_1d";
inline constexpr const char kBiggestNeedsTwo[] =
    "Attention\nThis command should be used as follows:\n1. load at least 2 spectra in overlay\n"
    "2. apply this command to get a table of biggest peak positions";

// "Save peaks to text file": the peak lists of the current data set (or of
// all overlaid ones) into a chosen text file, which is then shown.
void save_peaks_to_text_cb(plat::Window widget, void* window, void* call_data);
// One block of the text peak list: the comment header, the spectrum line,
// the intensity note of NMR data, the column line and one row per peak by
// the header's dimension code (1, 2 or 4; others: the comment lines only),
// then two empty lines. 0, or -1 without file or header.
int write_peak_list_text(std::FILE* file, SpectrumHeader* header, const PeakRecord* peaks, int count);
// The value part of a row: intensity x factor, volume, with distances the
// two fit distances, then the name and the line end.
void write_peak_values(const PeakRecord* peak, double factor, int with_distances, std::FILE* file);
// The XEASY peak list of a 3D header (dimension code 4); other headers write
// nothing. 0, or -1 when nothing was written.
int write_xeasy_peaks(std::FILE* file, const SpectrumHeader* header, const PeakRecord* peaks, int count);
// "HN", "N" or "C" by the spectrometer frequencies of the three axes; "?"
// for an axis other than 1 to 3.
const char* xeasy_axis_name(const SpectrumHeader* header, int axis);

// "Find position of biggest peaks (1D NMR)".
void find_biggest_peaks_cb(plat::Window widget, void* window, void* call_data);
// Index of the peak of largest intensity whose w2 lies in [first, last]
// (points), -1 when none has an intensity above 0. A peak of intensity 0
// first takes the data value at its rounded position (the record changes).
// The first of equal peaks wins.
int biggest_peak_in_range(PeakRecord* peaks, int count, int first, int last, const int32_t* data, int points);
