#pragma once
// Regions of the quantification engine that need no line picking: plain
// integration windows ("R") and regions quantified with the compound's own
// reference line shape ("LINESHAPE"); and the look-ups every quantification
// step shares (global region number to compound and region, ppm bounds to
// data points).
#include <cstdint>
#include <span>

#include "data/profiling_records.h"

// 0 and the compound slot and region index of global region number g, or -1
// when no region carries it.
int mv_find_region(const KbCompoundList* list, int g, int* compound, int* region);
// The nearest data points of the region's left and right ppm bound, in
// ascending order; a bound below 0 becomes 0, one at or beyond SI becomes
// SI - 3.
void mv_region_points(const SpectrumHeader* header, const KbCompound* compound, int region, int* left, int* right);
// The peak-shape block of the cell of the list's current spectrum and
// compound slot c.
QuantBlock* mv_shape_block(ProfilingState* state, int c);
// Stores raw as the region's raw integral, and raw x scale / INTENSITY as
// its per-proton value (0 when INTENSITY is not positive).
void mv_store_region_value(QuantBlock* block, const KbCompound* compound, int region, double raw, double scale);

// Every quantified "R" region: sum of the points left .. right - 1, each
// also added to the explained spectrum; raw integral = sum x factor. 0.
int mv_quantify_plain_regions(const SpectrumHeader* header, std::span<const std::int32_t> data,
                              ProfilingState* state, std::span<std::int32_t> explained, double scale,
                              double height_to_area);
// Every quantified "LINESHAPE" region among global numbers first .. last - 1.
// 0, or -1 when one cannot be quantified (the reference line shapes they
// need are not part of this build: -1 for any).
int mv_quantify_lineshape_regions(const SpectrumHeader* header, ProfilingState* state,
                                  std::span<std::int32_t> explained, double scale, double height_to_area, int first,
                                  int last);
