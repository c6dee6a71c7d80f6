#pragma once
// The peak fields of a data set and the fit record of a 1D data set.
// Records only.
#include <cstdint>
#include <utility>
#include <vector>

#include "data/shared_records.h"

// Peak list of a data set with its undo copy. The counts are the sizes of
// the two arrays.
struct PeakBlock {
    std::vector<PeakRecord> peaks;       // the peak list
    std::vector<PeakRecord> undo_peaks;  // the list before the last edit command
};

// One entry of the fit record: a fitted peak with its half-height extent and
// running integral.
struct FitEntry {
    PeakRecord peak;
    int32_t first = 0;                   // first point of the half-height extent
    int32_t last = 0;                    // last point of the extent
    int32_t points = 0;                  // points of the extent, at least 1
    double volume = 0.0;
    std::vector<double> running;         // one value per point of the extent
};

// Fit record (integral records) of a 1D NMR or 1D UV data set.
struct FitRecord {
    int32_t count = 0;                   // entries (one per peak)
    int32_t valid = 0;                   // 1 when the entries are filled
    std::vector<FitEntry> entries;
    float scale_factor = 0.0f;           // curve scale; 0 is taken as 1
    double largest_value = 0.0;          // largest curve value of the last drawing
    int32_t normalised = 0;              // 1 after the integrals were normalised to a reference
};

// Releases the integral records of a data set and clears the record
// (count, valid switch, entries, scale and largest value). Null is ignored.
inline void free_fit_records(FitRecord* fits) {
    if (!fits) return;
    // Swapping with a fresh record releases the entries and their arrays.
    FitRecord cleared;
    std::swap(*fits, cleared);
}
