#pragma once
// Peak-region filter of 2D spectra: every extremum above a noise threshold
// grows a region downhill over levels from 0.9 of its height down to a
// cutoff; points reached by no region become 0. Regions may be rescaled to a
// standard height, and regions that are too small (spikes) or too large
// (broad peaks) removed.
#include <cstdint>

#include "data/region.h"
#include "toolkit/w_gr_lib.h"

struct ColumnPeakList;
struct SpectrumHeader;

// A 2D display on which the file form marks the rows of each window before
// it processes them (a filled box in the foreground colour over columns 1
// to C): the displayed region of the data set (points from 1, rows along
// w1) and its drawing rectangle (pixels, y up) on the current drawing
// target.
struct PeakRegionDisplay {
    Region region{};
    GrRect rect{};
};

// Regions removed by one run, counted per call so that runs never mix.
struct PeakRemovalCounters {
    std::int32_t removed_spikes = 0;
    std::int32_t removed_broad = 0;
};

// Result record of one file run.
struct PeakRemovalResult {
    std::int32_t weakest;         // smallest magnitude among the picked peaks
    PeakRemovalCounters removed;  // regions removed over all windows of the run
};

// Picks the strict extrema of the rows first_row .. end_row - 1 and the
// columns 1 .. columns - 2 of a row-ordered matrix (neighbour rows
// first_row - 1 and end_row must exist): above threshold a strict maximum of
// its eight neighbours, below -threshold a strict minimum. The list gets the
// head guard, the peaks from entry 1 (at most 65,533; later ones overwrite
// the last) and the end guard; *count the entries with both guards. Rows and
// columns are 0-based. Returns the smallest magnitude picked (positive and
// negative peaks tracked apart, the smaller returned), 1,073,741,824 when
// none.
std::int32_t pick_block_extrema(ColumnPeakList* list, int* count, const std::int32_t* matrix, int first_row,
                                int end_row, int columns, int threshold);

// Grows and finishes the regions of the peaks 1 .. count - 2 of list over the
// rows first_row .. end_row - 1 of matrix (changed in place); labels and
// visited hold one int32 per matrix point. The list is reordered by falling
// magnitude. scale_value not 0 rescales each region (top of a peak stronger
// than it to 1000); spike_limit / broad_limit above 0 remove regions of fewer
// / at least that many points; each removal is added to *removed when it is
// not null.
void peak_regions_fill_2d(std::int32_t* matrix, std::int32_t* labels, std::int32_t* visited, int first_row,
                          int end_row, int columns, ColumnPeakList* list, int count, int scale_value,
                          int spike_limit, int broad_limit, float cutoff, PeakRemovalCounters* removed = nullptr);

// The file form: reads the input data set's data file block by block (one
// band of tiles, XDIM[0] rows by all columns), filters windows of up to
// three blocks and writes the filtered blocks into the output data set's
// data file at the same places (created when missing), in the output's byte
// order. window (null: none) is a PeakRegionDisplay whose rows are marked
// while they are processed. The result (may be null) gets the
// weakest magnitude and the removal counts of this run. 0 or -1.
int keep_peak_regions_2d_file(const SpectrumHeader* input, const SpectrumHeader* output, void* window,
                              int noise_threshold, int scale_value, int spike_limit, int broad_limit, float cutoff,
                              PeakRemovalResult* result);

// Runs keep_peak_regions_2d_file with fresh removal counters and, when a
// spike or broad limit is non-zero, shows the statistics of removals; then
// hands back the weakest magnitude (weakest may be null). 0 or -1.
int peak_removal_statistics(const SpectrumHeader* input, const SpectrumHeader* output, void* window,
                            int noise_threshold, int scale_value, int spike_limit, int broad_limit, float cutoff,
                            int* weakest);

// --- the peak-region filter of a matrix in memory -------------------------------------

// Filters the SI[0] x SI[1] matrix of the header in place (no rescaling, no
// removals). count 0 picks the peaks of rows 1 .. SI[0] - 2 into list (an
// own list when list is null) and hands back the weakest picked magnitude
// in *weakest (may be null); otherwise list holds count entries with both
// guards and is used as it is. 0, or -1 ("Can't get enough memory"; the
// matrix then unchanged).
int lineshape_filter_2d(const SpectrumHeader* header, std::int32_t* matrix, int noise_threshold, float cutoff,
                        std::int32_t* weakest, ColumnPeakList* list, int count);
