#pragma once
// Regions of the quantification engine that need no line picking: plain
// integration windows ("R") and regions quantified with the compound's own
// reference line shape ("LINESHAPE"); and the look-ups every quantification
// step shares (global region number to compound and region, ppm bounds to
// data points).
#include <cstdint>
#include <span>
#include <vector>

#include "data/profiling_records.h"

struct MaxEntParams;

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
// Every quantified "LINESHAPE" region among global numbers first .. last - 1:
// the mixture around the region deconvolved by maximum entropy with the
// compound's reference signal as line shape; the largest line inside the
// region is its value (0 when there is none). 0, or -1 when one cannot be
// quantified.
int mv_quantify_lineshape_regions(const SpectrumHeader* header, ProfilingState* state,
                                  std::span<std::int32_t> explained, double scale, double height_to_area, int first,
                                  int last);
// The points of the compound's 1D reference spectrum (first enabled spectra
// base that has one) under its first signal area that overlaps the region.
// 0, or -1 (no reference, no such area, fewer than 4 points, unreadable).
int mv_reference_lineshape(const ProfilingState* state, const KbCompound* compound, int region,
                           std::vector<double>* points);

// The maximum-entropy parameters of a LINESHAPE region: the reference's
// Lorentz fraction and its signal (samples, counts: one dimension) as line
// shape.
void mv_lineshape_maxent_params(MaxEntParams* params, double fraction, const double* const* samples,
                                const std::int32_t* counts);

// The context of mv_lineshape_worker, the item function of AppParallelItems
// over global region numbers.
struct MvLineshapeContext {
    const SpectrumHeader* header = nullptr;
    ProfilingState* state = nullptr;
    std::span<std::int32_t> explained;
    double scale = 1.0;
    double height_to_area = 1.0;
};
int mv_lineshape_worker(void* context, int first, int last);
