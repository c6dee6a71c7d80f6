#pragma once
// Rows of the covariance matrix of an NMR bucket table compared with the
// reference spectra of spectra bases: the row under the cursor searched as a
// pattern of areas, or every reference spectrum of a selection tested
// against all rows, optionally continued with an MS bucket table of the same
// samples to find the mass of every identified compound.
//
// GUI thread only; the results go to the search state of the statistics
// searches (StatLoadingSearch.h).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/win_types.h"

struct Region;
struct SpectrumHeader;
struct VuvodSearch;
struct VuvodSearchRegion;

// The covariance popup entries "search VUVOD at current row" and "search
// VUVOD using all rows".
void stat_search_vuvod_row(plat::Window widget, void* window, void* call_data);
void stat_search_vuvod_all_rows(plat::Window widget, void* window, void* call_data);

// The int form of a computed row: every value divided by the larger
// magnitude of the row's minimum and maximum over 1,000,000, truncated (all
// 0 for a row of zeros).
void stat_row_to_int(std::span<const double> row, std::span<int32_t> out);
// The strongest half of a row: the values (magnitudes with absolute) above
// the threshold, largest first, the first size / 2 of them at their
// positions of out, every other position 0.
void stat_strongest_half(std::span<const int32_t> row, std::span<int32_t> out, double threshold, int absolute);
// 1 when the row (on the matrix's second axis) holds a non-zero value in
// every signal segment of the reference spectrum, 0 when a segment lies
// outside the matrix or holds none.
int stat_row_has_signals(const SpectrumHeader& matrix, const SpectrumHeader& reference,
                         std::span<const Region> segments, std::span<const int32_t> row);
// The search areas of the row's points first .. last (0-based): every run
// of points above 10 % of the largest value (truncated), as ppm on the
// matrix's second axis; at most 64.
std::vector<VuvodSearchRegion> stat_row_areas(const SpectrumHeader& matrix, std::span<const int32_t> row, int first,
                                              int last);
// The selected reference spectra of the compounds named in a profiling
// result file ("COMPOUND= " and the name in double quotes or up to the next
// blank): each spectrum whose path holds the name and that has a molecule,
// once, at most most. Their number, or -1 when the file cannot be read.
int stat_compound_spectra(std::vector<std::string>* paths, int most, const char* result_file, VuvodSearch* search);
