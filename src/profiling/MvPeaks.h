#pragma once
// The peak table of a mixture spectrum that every compound of a run shares:
// picked peaks (peak-shape integration and line fits) or maximum-entropy
// lines (advanced peak-shape analysis), and the height-to-area factor.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/profiling_records.h"

// Builds the table into *table for the 1D algorithm. 0, or -1 with the
// message text filled in (the caller shows it).
int mv_peak_table(std::vector<ProfilingPeak>* table, SpectrumHeader* header, std::span<const std::int32_t> data,
                  int threshold, int algorithm, double reference_ppm, double* height_to_area, std::string* message);
// Sorts by ascending position.
void mv_sort_peaks(std::span<ProfilingPeak> table);
