#pragma once
// Quantification of the knowledge-base compounds in one 1D mixture
// spectrum by line-shape analysis (peak-shape integration, line fits,
// advanced peak-shape analysis): preparation of the spectrum, the regions
// of every compound in a fixed global order, the explained spectrum
// "<data file>.qy", and one value with a spread per compound.
#include <atomic>
#include <cstdint>
#include <span>

#include "data/multiplet_records.h"
#include "data/profiling_records.h"

// Quantifies the list's current spectrum, the data file at path. jres_header
// and jres are the J-resolved partner and its multiplets (both may be
// absent); cancel (or null) ends the subset searches early. 0, or -1.
int mv_quantify_spectrum(const SpectrumHeader* jres_header, const char* path, ProfilingState* state,
                         std::span<const Multiplet> jres, const std::atomic<int>* cancel = nullptr);

// Underground removal in place (1D, when switched on).
void mv_remove_underground(const ProfilingState* state, SpectrumHeader* header, std::span<std::int32_t> data);
// The picking threshold (0 none). data may be empty (read here then).
std::int32_t mv_pick_threshold(const ProfilingState* state, SpectrumHeader* header, std::span<const std::int32_t> data);
// Global region numbers: regions with couplings first, then those with
// defined ratios, then the rest, each in compound and region order.
void mv_number_regions(KbCompoundList* list);
// A cleared table of explained spectra and peak tables for the list's
// spectrum count; and freeing it.
void mv_explained_reset(KbCompoundList* list);
void mv_explained_free(KbCompoundList* list);
// Per compound of spectrum i: the sum of the raw region integrals, the
// INT_FAC and T1 corrections (once per cell), mean and spread.
void mv_compound_statistics(const SpectrumHeader* header, ProfilingState* state, int spectrum);
double mv_raw_integral_sum(const QuantBlock* block, int region_count);
// Mean and spread of the per-proton values of the regions with QUANTIFY set
// (see the rules in the implementation); corrects the values first unless
// *corrected is set, then sets it.
void mv_region_statistics(int region_count, const std::int32_t* quantify, const double* t1, const double* int_fac,
                          double tr, double* values, double* mean, double* spread, std::int32_t* corrected);
// 0.03 + D1 + P0 x 1e-6 + TD x DW seconds, or -1 when the flag is not 1 or
// acqus cannot be read.
double mv_repetition_time(const SpectrumHeader* header, int t1_correction);
// Hz: the widest multiplet of the quantified regions.
double mv_max_multiplet_width(const KbCompoundList* list);
