#pragma once
// Line-shape filter of 1D rows and the moving-average kernel.
#include <cstdint>

struct ColumnPeakList;

// Keeps the parts of row (n points, changed in place) that belong to peaks
// and sets the rest to 0, then softens the edges of the kept parts. Extrema
// above the threshold grow regions downhill over levels from 0.9 down to the
// cutoff. A cutoff of 0.0, or one not below 0.9, leaves the row unchanged.
// threshold 0 asks for the automatic threshold (5 x the smallest standard
// deviation of window points; window 0 means 100, at most 512); a row too
// short for that window is left unchanged. 0, or -1 without work memory
// (the row then unchanged).
int lineshape_filter_row(std::int32_t* row, int n, int threshold, int window, float cutoff);

// Mean of the 2w + 1 values centred on point[0] (point[-w] .. point[w]),
// truncated toward zero; the sum is formed without overflow.
std::int32_t moving_average_at(const std::int32_t* point, int w);

// The automatic threshold of a row: 5 x the smallest truncated population
// standard deviation of w points over every centre from w / 2 to
// n - w / 2 - 1 (w = window, 0 meaning 100, at most 512). -1 when the row has
// no such centre.
std::int64_t row_auto_threshold(const std::int32_t* row, int n, int window);

// Edge smoothing of a filtered row in place: at the right end of each kept
// part points i - 1 .. i + 3, at its left end points i + 1 down to i - 3,
// are replaced one after another by the 7-point moving average.
void smooth_feature_edges(std::int32_t* row, int n);

// --- the line-shape filter of given peaks ------------------------------------------

// The line-shape filter with the extrema taken from list (position in
// column 1, intensity in column 2, peaks in entries 1 .. peaks), which is
// reordered in place by falling magnitude. No cutoff test; the regions grow
// on a work copy whose points 6 .. n - 7 below the threshold hold their
// 13-point moving average. Peaks at positions outside 0 .. n - 1 are
// skipped. threshold 0 asks for the automatic threshold. 0, or -1 without
// work memory (the row then unchanged).
int lineshape_filter_row_peaks(std::int32_t* row, int n, int threshold, ColumnPeakList* list, int peaks, int window,
                               float cutoff);
