#pragma once
// The settings record of the fragment-based verification (load, save and
// the form round trip), the box integrals of patterns in 1D and 2D spectra,
// and the parameter file a verification run leaves in its result path.
//
// GUI thread only for the settings and the file; the integrals touch only
// their arguments.
#include <span>

#include "data/combichem_records.h"

struct Pattern;
struct SpectrumHeader;
struct SubmatrixCache;

// --- parameter record ----------------------------------------------------------------

// Fills the record from the settings store: `cc_par_result` ("result_path"),
// `cc_par_input` ("combi.txt") and the thirteen items of
// `combichem_parameter` (their defaults when the key cannot be read);
// then the open mode, the intensity scale and the plot path.
void combichem_parameter_load(combichem_parameter* parameters);
// Stores the three keys; derived fields are not stored.
void combichem_parameter_save(const combichem_parameter* parameters);
// Load, the result-output form (form 0) or the plot-path form (1), save.
// 1 after OK, 0 after Cancel (nothing stored).
int combichem_edit_parameters(int form);

// --- box integrals ---------------------------------------------------------------------

// The most points of one 2D box.
inline constexpr int kBoxIntegralMaxPoints = 66560;

// The scale and noise threshold of a data set: the record's intensity
// scale times 2^NC, and (noise factor not 0) the noise of the record's
// noise area.
void spectrum_scale_and_noise(SpectrumHeader* header, int fd, const combichem_parameter* parameters, double* scale,
                              double* noise);
// One integral per box of the pattern into out (at most out.size()): the
// points of the box above the truncated noise threshold (with positive
// signals only: at or above it; else at or beyond +/- it) times scale. 2D
// boxes of a plain data file are summed from the tiles of cache (the slots
// of match_cache_spectra, set up before fd was opened), each tile read once
// per spectrum; without a cache, or for a compressed file, every box is
// read on its own through the 2D reader. A 1D spectrum is read once. 1, or -1 when a 1D spectrum cannot be read
// (every integral 0).
int pattern_box_integrals(SpectrumHeader* header, int fd, const Pattern* pattern,
                          const combichem_parameter* parameters, double scale, double noise, std::span<double> out,
                          SubmatrixCache* cache);
// The sum of the pattern's box integrals in the spectrum at path with the
// fixed settings (scale 1.0, noise area 2.0 / 0.0 / 120.0 / 100.0, factor
// 3.0, all signals); 0 when the spectrum cannot be opened.
double pattern_total_integral(const Pattern* pattern, const char* path);
// Sets the name of every box of the pattern to text (cut to fit).
void pattern_set_item_names(Pattern* pattern, const char* text);

// --- parameter file of a run -------------------------------------------------------------

// Writes "Zanthe.parameter" into the stored result path: the header block,
// the run's keys and, for dimension 1 or 2, the stored automatic-pattern
// settings. 0, or -1 when the file cannot be created.
int zanthe_parameter_write(int dimension);
