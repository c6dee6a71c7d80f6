#pragma once
// The peak table of a mixture spectrum that every compound of a run shares:
// picked peaks (peak-shape integration and line fits) or maximum-entropy
// lines (advanced peak-shape analysis), and the height-to-area factor.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/profiling_records.h"

struct MaxEntParams;
struct Pattern;
struct PeakRecord;

// Builds the table of the list's current spectrum for the 1D algorithm
// (replacing an earlier one). 0, or -1 with the message text filled in (the
// caller shows it; empty when there is nothing to show).
int mv_peak_table(KbCompoundList* list, SpectrumHeader* header, std::span<const std::int32_t> data,
                  int threshold, int algorithm, double reference_ppm, double* height_to_area, std::string* message);
// Sorts by ascending position.
void mv_sort_peaks(std::span<ProfilingPeak> table);

// The header of the engine's patterns: origin 1, dimension 2, room for
// count items, the module as author and, with a compound, its name.
void mv_pattern_template(const KbCompound* compound, int count, Pattern* header);
// One item per quantified region of every compound (LINESHAPE and "R"
// regions only when asked for): w1 200 .. -20 ppm, w2 the region widened
// by tolerance on both sides; with merge, overlapping ranges joined into
// one. A new pattern (the caller frees it), or null when there is none.
Pattern* mv_regions_pattern(const KbCompoundList* list, double tolerance, bool lineshape, bool plain, bool merge);

// What the maximum-entropy workers of one spectrum share; each writes only
// the lines of the ranges it takes.
struct MvDeconvolveContext {
    const SpectrumHeader* header = nullptr;
    const Pattern* ranges = nullptr;
    std::span<const int> order;  // work list: range indices
    float width = 1.0f;          // Hz
    float fraction = 1.0f;       // Lorentz fraction
    std::int32_t threshold = 0;
    const MaxEntParams* params = nullptr;
    std::string folder;          // the run's own work folder
    std::vector<std::vector<PeakRecord>>* lines = nullptr;  // per range
};
// The item function of AppParallelItems over positions of the work list.
// 0, or -1 when a range cannot be deconvolved.
int mv_deconvolve_ranges(void* context, int first, int last);
// Wide and narrow ranges alternating: indices by descending width, then
// positions i and n - i exchanged for odd i below n / 2.
std::vector<int> mv_range_work_order(const Pattern* ranges);
