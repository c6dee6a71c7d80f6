#pragma once
// Forms of the peak-picking, noise-threshold, exclusion-region, integration,
// time-slice and cluster-centre commands. Each edits the caller's variables
// and returns 1 when confirmed, 0 when cancelled (nothing changes then).
//
// Threshold modes: 0 a level typed in, 1 computed from a noise region times
// a factor, 2 defined interactively, 3 an intensity ratio in per cent of the
// biggest point.
#include <cstdint>
#include <span>

// "Peak picking parameters". half_gap and threshold_mode may be null (their
// rows are then left out); dimension 2 adds the bottom and top limits of the
// noise area. exclusion_file is the text buffer of the exclusion file field.
int edit_peak_picking(int dimension, std::int32_t* half_gap, int* pick_mode, int* threshold_mode, float* noise_left,
                      float* noise_right, float* noise_bottom, float* noise_top, float* noise_factor,
                      std::int32_t* noise_level, float* intensity_ratio, int* exclusion_mode,
                      std::span<char> exclusion_file, int* exclude_solvent, int* exclude_reference, int* use_maxent);

// "Noise level calculation".
int edit_noise_level(int dimension, int* threshold_mode, float* noise_left, float* noise_right, float* noise_bottom,
                     float* noise_top, float* noise_factor, std::int32_t* noise_level, float* intensity_ratio,
                     int* neglect_solvent, int* neglect_reference);

// The region table: one column of count float fields per coordinate (left,
// right, and for dimension 2 bottom, top) of regions[0 .. count - 1], the
// "save exclusions" box under the first column when save_flag is given, and
// a column "peaks" of peak-type lists (0 any, 1 singulet, 2 doublet, 3
// triplet, 4 quartet) when peak_types is given. 0 without a dialog when the
// table cannot be allocated.
int edit_exclusions(int dimension, float (*regions)[4], int* peak_types, int count, int* save_flag,
                    const char* title);
// edit_exclusions of 32 regions without peak types, titled "Edit exclusions".
int ask_edit_exclusions(int dimension, float (*regions)[4], int* save_flag);

// "Integration parameter". source counts 0 loaded patterns, 1 pattern file,
// 2 new interactive definition; without loaded patterns only the last two
// are offered. Cancel leaves source as it was.
int edit_pattern_integration(int patterns_loaded, int* source, std::span<char> pattern_file, int* normalise,
                             int* save_results, std::span<char> results_file);

// "Integrate peak area": for dimension 1 the one size field edits w2_area;
// otherwise both areas. The results field only when results_file is given
// (non-empty span).
int edit_peak_area_integration(float* w1_area, float* w2_area, int dimension, std::span<char> results_file);

// "Time slice": the box and the seconds (0 .. 60) it enables.
int edit_time_slice(int* use_time_slice, std::int32_t* seconds);

// "Center of gravity from cluster": the largest coupling (at least 0) and
// the method (0 geometric center, 1 center of gravity).
int edit_cluster_centre(float* max_coupling, int* method);
