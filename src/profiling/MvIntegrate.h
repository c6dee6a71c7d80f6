#pragma once
// Integration and quantification of a profiling run: reference integrals
// of whole spectra, the 1D area integration and the engine's peak-shape
// quantification of every spectrum, values relative to the reference, and
// concentrations from the weights.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/shared_records.h"

struct ProfilingState;
struct KbCompoundList;
struct ShellRecord;
struct Pattern;
struct SpectrumHeader;

// The integral of a whole spectrum after the underground removal, summed
// in 64 bits and scaled by the intensity scale. 0, or -1 after "could not
// find spectrum", "file is empty" or "error reading spectrum" with the path.
int mv_reference_integral(ProfilingState* state, const char* path, double* out);
// The status text of a failed 1D integration.
inline constexpr char kMvIntegrationFailed[] = "error integrating spectra";
// 1D quantification of every spectrum by the state's 1D algorithm, then
// normalisation and concentrations. 0, or -1 after the status text
// kMvIntegrationFailed (quantification_failure names the spectrum it
// stopped on and why, when it stopped on one).
int mv_quantify_1d(ShellRecord* window, ProfilingState* state);
// HSQC quantification of every spectrum with an HSQC data set by the
// state's HSQC algorithm (0 area, 1 picked peaks, 2 stored peak lists),
// then normalisation and concentrations. 0, or -1.
int mv_quantify_hsqc(ShellRecord* window, ProfilingState* state);
// HSQC algorithm 0 for every compound with a pattern (patterns by compound
// slot, null none) in every spectrum with an HSQC data set: the items
// integrated by segmentation (negative integrals count 0; protocol file
// appended); the block's integral -1 where that is not possible. 0.
int mv_hsqc_area(ProfilingState* state, std::span<Pattern* const> patterns, const char* protocol);
// HSQC algorithms 1 (picked peaks) and 2 (stored peak lists) on every
// spectrum with an HSQC data set; its peaks are stored as its peak list. 0.
int mv_hsqc_peak_shape(ProfilingState* state, std::span<Pattern* const> patterns);
// The peak-shape step on the peaks of spectrum i's HSQC data set: with
// automated picking (algorithm 1) peaks below 10 % of the largest of their
// merged item dropped; then per compound with a pattern (patterns by
// compound slot, null none) its items' integrals from the largest peaks
// (at most the reference's count), each such peak named after it.
void mv_hsqc_assign_peaks(ProfilingState* state, int i, const SpectrumHeader* header,
                          std::span<Pattern* const> patterns, std::vector<PeakRecord>* peaks);
// The peaks of an HSQC reference per item of its pattern: counts and
// volume sums. 0 or -1.
int mv_hsqc_reference_peaks(const char* reference, const Pattern* pattern, std::int32_t* found, double* weights);
// Algorithms 0 (all points) and 1 (points above the noise threshold) for
// every compound of spectrum i into the area blocks. 0, or -1.
int mv_integrate_1d_area(ProfilingState* state, int i);
// The quantification bounds of compound j in spectrum i: the region found
// by identification (when use_identified and its two bounds differ), else
// cleared.
void mv_region_bounds(ProfilingState* state, int i, int j, int use_identified);
// The peaks of spectrum i's peak table (only those carrying a compound name
// when named_only) as peak records; their number.
int mv_fitted_lines(const KbCompoundList* list, int i, int named_only, std::vector<PeakRecord>* out);
// Values of every block relative to the reference of the state's scaling.
void mv_normalise(ProfilingState* state);
// After the 1D quantification: the spectra whose reference integral (of the
// state's scaling) is not positive, one line "reference compound not found
// in <spectrum>" each (at most ten, then how many more), into message. 0
// while at least one spectrum holds the reference (message empty when all
// do), -1 when none does (message then begins with the reference's name).
int mv_check_references(ProfilingState* state, std::string* message);
// Concentrations from the weights and masses (absolute quantification only).
void mv_concentrations(ProfilingState* state);
