#pragma once
// Forms of the mass-spectrometry commands: isotope distributions and
// sum-formula searches, MS peak picking and traces, the search for a
// molecule's mass in LC-MS runs and MS spectra, and the macros of a
// hyphenation index file.
//
// Each returns the dialog's result (1 confirmed, 0 cancelled; inside a
// wizard also 2 Next and 3 Back); the variables stay as they were after
// Cancel. Text destinations are bounded by their span; an empty span
// leaves an optional row out.
#include <cstdint>
#include <span>

// "Hyphenation display options": flags[0..4] the general spectra, flags[7],
// flags[6] and flags[8] the spectra of fractions (NMR, MS, molecules);
// flags[5] is not shown. flags holds at least nine entries (0 otherwise).
int edit_hyphenation_display_options(std::span<std::int32_t> flags);

// "Calculate isotopic distribution": the source (0 mol file, 1 sum formula;
// each enables its own field), the charge and the result file.
int edit_isotope_source(int* source, std::span<char> mol_file, std::span<char> sum_formula, std::int32_t* charge,
                        std::span<char> result_file);

// The first page of the sum-formula search, titled by the caller: mass and
// its accuracy, the intensity accuracy (with show_intensity_accuracy), ion
// charge, the elements (when given), the added ion (when add_ion is given;
// its name only while checked), electron parity, DBE range, the ratio check,
// the cross-check (when given) and the result file. Sets rule_flag to 1
// first; the double fields show four decimals while the form is open.
int edit_isotope_search(int show_intensity_accuracy, double* mass, double* mass_accuracy, std::int32_t* ion_charge,
                        std::span<char> elements, double* intensity_accuracy, int* electron_parity,
                        double* minimum_dbe, double* maximum_dbe, int* rule_flag, int* unusual_ratio_check,
                        int* cross_check, int* add_ion, std::span<char> added_ion_name, std::span<char> result_file,
                        const char* title);

// "min and max number of each element": for the j-th selected element
// (j < number_selected) whose maxima[j] is not 0, its minimum under the
// element's name in the first column and its maximum in the second.
// 0 without a dialog when the table cannot be made.
int edit_element_limits(const int* selected, const char* const* names, int n, int number_selected,
                        std::int32_t* minima, std::int32_t* maxima);

// "threshold for MS peak picking": the mode (0 a number of peaks, 1 a
// threshold in per cent of the largest peak; each enables its own field).
int edit_ms_peak_picking(int* mode, std::int32_t* maximum_peaks, double* threshold);

// "Edit Hyphenation macros": for each of the n macros with a description,
// the description, "Example: " with the example and the value (a folder
// field when the name contains "HOST", else a text field); then the
// overwrite box and the index file. values holds at least n buffers.
// 0 without a dialog when the table cannot be made.
int edit_hyphenation_macros(const char* const* names, std::span<const std::span<char>> values,
                            const char* const* descriptions, const char* const* examples, int n,
                            std::span<char> index_file, std::int32_t* overwrite);

// "Select MS trace": by trace number (0 .. traces) or by time (start .. end
// minutes), each field enabled under its own choice.
int select_ms_trace(int* select_by, std::int32_t* trace, std::int32_t traces, double start_time, double end_time,
                    double* time);

// "Search molecule": by mass, sum formula or mol file, each field enabled
// under its own choice.
int edit_molecule_search_source(int* source, double* mass, std::span<char> sum_formula, std::span<char> mol_file);

// "Search for molecule in LC-MS": the mass source (sum formula or file),
// search radius, for an LC-MS run (dimension_code above 1; a noise mode
// outside 0..1 opens as 0) the neighbouring-traces box, time range and
// noise, the adduct file (enabled while the standard file is not used) and
// the result file.
int edit_lcms_molecule_search(int* mass_source, double* search_radius, int* neighbouring_traces, int* time_range,
                              double* start_time, double* end_time, int* noise_mode, double* noise_level,
                              std::span<char> sum_formula, std::span<char> file_name, std::span<char> result_file,
                              int* use_standard_adducts, std::span<char> adduct_file, int dimension_code);

// "Search for molecule in LC-MS" of the structure verification: mass
// accuracy, noise and the adduct file.
int edit_molecule_ms_search(double* mass_accuracy, int* noise_mode, double* noise_level, int* use_standard_adducts,
                            std::span<char> adduct_file);

// The MS peak options of the compound search and the molecular-weight
// determination, titled by the caller: mass accuracy, noise, the retention
// time frame (dimension_code above 1), the adduct file and, when given, the
// result file.
int edit_ms_peak_options(int dimension_code, double* mass_accuracy, int* noise_mode, double* noise_level,
                         double* start_time, double* end_time, int* use_standard_adducts, std::span<char> adduct_file,
                         std::span<char> result_file, const char* title);
