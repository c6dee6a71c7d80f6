#pragma once
// Scores shared by the match methods, and the exclusion-region services
// that the match, bucketing and peak tools call.
#include <cstdint>

#include "data/shared_records.h"  // ExclusionRegion
#include "numerics/math_lib.h"        // match_cosine_score

struct SpectrumHeader;

// The automatic exclusion regions of a data set (solvent, reference and
// water signals), appended after the count regions already held (32 slots).
// Not available in this build: logs "not available in this build" and
// returns -1 (error_text, when given, receives the same text; 128 bytes).
int get_auto_exclusions(const SpectrumHeader* header, int solvent, int reference, const char* solvent_name,
                        int water, ExclusionRegion* regions, int* count, char* error_text);

// Sets every point of the int32 data that lies inside one of the n regions
// to 0 (1D: point ranges; 2D: rows by columns, end bounds excluded). Not
// available in this build: the data are left untouched and the text "not
// available in this build" is logged.
void regions_to_points_clamped(const SpectrumHeader* header, std::int32_t* data, const ExclusionRegion* regions,
                               int n);

// --- exclusion files ---------------------------------------------------------------
// Fills regions (32 slots) with the last regions (mode 1) or those of the
// file (mode 2), lets the user edit them when edit is set and may write them
// to the file; out, when given, receives the count as well. 0, or -1 when the
// file cannot be used or the form is cancelled. Not available in this build:
// logs "not available in this build" and returns -1.
int exclusions_load_save(ExclusionRegion* regions, int* count, char* file_name, int dimension, int mode, int edit,
                         int* out);
