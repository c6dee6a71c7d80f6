#pragma once
// Forms of the series tools: the sample-run protocol's user and disc unit,
// spectra algebra, quantification, result panels and hyphenated runs.
//
// Each returns the dialog's result (1 confirmed, 0 cancelled); text
// destinations are bounded by their span and keep their value on Cancel.
#include <cstdint>
#include <span>

// "Update KWEL protocol file": the new user and the new disc unit of a
// sample-run protocol whose spectra were not found on disc.
int edit_kwel_protocol_user(std::span<char> user, std::span<char> disc_unit);

// --- spectra algebra, quantification, result panels and hyphenated runs -------------
// (src/forms/edit_lib_series_algebra.cpp)

// The options of a spectra-algebra calculation under the caller's title:
// the minimum ratio of data points (0 .. 1, when given), "use
// normalization" with the normalise-mixture box (when given) and the
// region it enables (left, right; bottom and top for dimension 2), and the
// save box with the folder it enables when save_spectrum and spectrum_path
// are given; with saving_forbidden the save rows are left out and
// save_spectrum is set to 0 before the dialog.
int edit_normalization_statistics(int saving_forbidden, int* save_spectrum, std::span<char> spectrum_path,
                                  double* min_ratio, int* use_normalisation, int* normalise_mixture, float* region,
                                  int dimension, const char* title);

// "set indiviual values": one double per spectrum with its name as note
// under the header "%10s    spectrum" of quantity. -1 without a dialog when
// the table cannot be made.
int edit_individual_values(const char* const* names, int count, double* values, const char* quantity);

// "set parameters for statistic calculation": 0 a single spectrum, 1 mean
// and standard deviation of a set, whose factor only choice 1 enables.
int edit_statistic_calculation(int* mode, double* factor);

// "quantify result": keep the result, normalise the factors (when given)
// with the factor it enables, and the factor file and spectrum folder each
// enabled by its save box.
int edit_quantify_result(int* keep_result, int* normalise_factors, float* factor, int* save_factors,
                         std::span<char> factor_file, int* save_spectrum, std::span<char> spectrum_path);

// "Update result panel": the two colour thresholds (0 .. 100 %), the
// discard mode (when given; a mode outside 0 .. 2 opens as 0) with its
// threshold (1 .. 100 %, choice 1) and match count (at least 1, choice 2),
// the choices with selection (selection_choices) or with list (list_choice)
// or the short ones; then, each when given, sorting, saving the current
// result (a value outside 0 .. 1 opens as 0) with its file, and applying to
// all other result panels.
int edit_result_panel_update(float* green_yellow, float* yellow_red, int* discard_mode, float* discard_threshold,
                             std::int32_t* max_matches, int* sort_results, int* save_result,
                             std::span<char> file_name, int list_choice, int selection_choices, int* apply_to_all);

// "save regions to pattern file": the pattern name and the pattern file.
int ask_save_regions_pattern(std::span<char> pattern_file, std::span<char> pattern_name);

// "Multi integrate display options": relate the ball size to the integral.
int edit_multi_integrate_display(int* relate_ball_size);

// "Manage pattern explore results": display (0 clean, 1 leave), saving (0
// none, 1 text file) and, only when saving, the file and the mode for an
// existing one (0 append, 1 overwrite).
int edit_result_output(int* display, int* save, std::span<char> output_file, int* if_exists);

// "Set type of result": 0 OK, 1 not OK, 2 unclear.
int ask_options(int* result_type);
// The scope of a preparation command under the caller's title: 0 the
// complete spectrum, 1 the selected region.
int ask_apply_region(int* scope, const char* title);
// "remove artifacts": 0 line, 1 peak fit, 2 symmetrize, 3 fit and remove
// peaks, 4 Bezier interpolation.
int ask_remove_artifacts(int* method);

// "Load yphenation index file": the index file and the check of the files
// on disk.
int ask_hyphenation_index_file(std::span<char> file_name, int* check_files);
// "Add molecule to hyphenation run": the fraction (1 .. fraction_count) and
// the molecule file.
int ask_fraction_molecule(std::int32_t* fraction, int fraction_count, std::span<char> molecule_file);
