#pragma once
// Forms of the peak-picking, noise-threshold, exclusion-region, integration,
// time-slice and cluster-centre commands. Each edits the caller's variables
// and returns 1 when confirmed, 0 when cancelled (nothing changes then).
//
// Threshold modes: 0 a level typed in, 1 computed from a noise region times
// a factor, 2 defined interactively, 3 an intensity ratio in per cent of the
// biggest point.
#include <cstddef>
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

// --- spectra-base selection ------------------------------------------------------
//
// The forms work on the user's spectra-base choice (a VuvodSelection, kept in
// the session file "morvena.sbfdef"): they fill its slots from the
// registered spectra bases and write it back when the user confirms.
// Services of the data-selection layer are reached through the
// FormDataServices table; a form whose service is not registered shows "not
// available in this build" and returns 0.

struct VuvodSelection;
class FormTable;

inline constexpr int kSbaseListMax = 32;
inline constexpr std::size_t kSbaseNameSize = 192;

// The names of the spectra bases listed for one form: the texts (each cut
// to 191 characters) and pointers at them ended by null. Lives as long as
// the form.
struct SbaseNameList {
    char texts[kSbaseListMax][kSbaseNameSize] = {};
    char* names[kSbaseListMax + 1] = {};
    int count = 0;
};

// Lists the spectra bases into list (database_list: the database lists, from
// the registry when disk_list is set; else the registry), stores the count
// and the names in the selection's slots and clears the flags of the slots
// from the count on. Then, with at least one name, appends a separator and
// the rows from the last name to the first, the names padded to the longest
// plus 2 in the table's label store: one base as its name and a blank line
// (labels of width 32; its flag set), 2 to 4 as check boxes on the flags,
// more as check boxes with the names as notes; fewer than 5 end with a
// separator. Returns the number of records appended (0: no base).
int vuvod_rows_add(VuvodSelection* selection, FormTable& table, SbaseNameList& list, int disk_list,
                   int database_list);

// Appends a separator and the requested property rows: "evaluate keys",
// "evaluate peaks" (only with its flag), "evaluate molecule", and "evaluate
// spectrum title" with the search-string label and field that it enables.
// The case request sets *case_sensitive to 0 (no record). mode_group >= 0:
// every row is disabled under the "name" choice of that group. Returns the
// table's new count.
int vuvod_property_rows_add(FormTable& table, int mode_group, int case_request, int* case_sensitive,
                            int molecule_request, int* molecule, int peaks_request, int* peaks, int keys_request,
                            int title_request, int* keys, int* title, std::span<char> title_text);

// "Select from spectra bases": the spectra-base rows (show_sbases), the
// choice by name, properties or both over selectBy (1, 2, 3; mapped back
// also after Cancel), the two patterns and the property rows. The dialog
// result (the selection saved when confirmed); -1 with "There are no
// registered spectra bases !" when the rows were asked for and none exists.
int select_from_sbases(VuvodSelection* selection, int keys_request, int title_request, int molecule_request,
                       int peaks_request, int case_request, int show_sbases, int disk_list, int database_list);

// The registered spectra bases to work on (selection given; single: exactly
// one) or, with only a folder, the folder in which a new spectra base is
// created (remembered under "vuvod_create_path", also after Cancel). 1
// confirmed, 0 cancelled or no spectra base ("There does not exist any
// spectra base").
int select_sbases(std::span<char> folder, VuvodSelection* selection, const char* title, int single, int disk_list,
                  int database_list);

// The form of select_sbases over the slots as listed: the folder field, the
// check boxes of several bases or the list of one. Confirmed: trailing '/'
// cut from the folder, the chosen single base flagged and made current, the
// selection saved; 1. Cancel 0 (nothing saved).
int select_sbases_form(std::span<char> folder, VuvodSelection* selection, const char* title, int single);

// "Select compounds from spectra base": one registered base, the compound
// pattern and the molecule flag. 0 at once without disk_list. 1 confirmed
// (the selection saved), 0 otherwise.
int select_vuvod_compounds(VuvodSelection* selection, int disk_list, int database_list);

// "rename in <base>": the compound and experiment patterns. 1 confirmed
// (the selection saved), 0 cancelled.
int ask_rename_compound(VuvodSelection* selection, const char* sbase_name);

// "add spectrum to VUVOD": what is attached to a spectrum put into a
// spectra base (molfile may be null). The dialog result.
int edit_vuvod_add_spectrum(int* edit_info, int* attach_keys, int* molfile);

// "Details for automated spectrum preparation". region: left, right,
// bottom, top (the last two only for dimension 2). With storage_choice the
// base is chosen on disk (registry list) or in the database (db_names,
// null-ended, at *db_index) and its name copied into chosen_name; without
// it the spectra-base rows are shown. 1 confirmed (the selection saved), 0
// cancelled, -1 with "There are no registered spectra bases !" (rows
// variant, no base).
int edit_vuvod_noise(int* storage_choice, VuvodSelection* selection, const char* const* db_names, int* db_index,
                     std::span<char> chosen_name, int* noise_definition, float* region, float* noise_factor,
                     std::int32_t* user_noise_level, float* intensity_ratio, int* neglect_solvent,
                     int* neglect_reference, int* remove_negative, int* edit_compound_file, int* attach_keys,
                     int* attach_molecule, int* exclusion_mode, std::span<char> exclusion_file, int dimension);

inline constexpr int kAlternativeNames = 32;
inline constexpr std::size_t kAlternativeNameSize = 512;

// A compound's name and its alternative names.
struct AlternativeNames {
    char name[kAlternativeNameSize];
    char alternatives[kAlternativeNames][kAlternativeNameSize];
};

// "alternative names": the 32 alternative names of the compound. The
// dialog result.
int edit_alternative_names(AlternativeNames* names);

// --- peak display, multiplets and fit confirmation ------------------------------------
// (src/forms/edit_vexa_peaks.cpp)

// "Peak display options": the peak-info, peak, integration and 1D multiplet
// switches; "show peaks" enables the peak names, "show 1D multiplet" the
// multiplet names and couplings; apply_to_all (may be null) adds "apply to
// all spectra ?      ". Confirmed or not, show_integral_value is copied into
// integral_value_copy afterwards.
int edit_peak_display_options(int* info_at_cursor, int* show_peaks, int* show_peak_names, int* integral_value_copy,
                              int* show_integration_curve, int* show_integral_value, int* show_multiplet,
                              int* show_multiplet_name, int* show_multiplet_couplings, int* apply_to_all);

// "Select multiplet analysis": 0 dublets, 1 AX multiplets.
int ask_multiplet_type(int* analysis);

// "Multiplet report": the report format (0 .. 6), the file, the copy to the
// spectrum location, the line format (0 single, 1 multiple lines) and the
// line break (20 .. 2000), which only multiple lines enable.
int edit_multiplet_report(int* report_format, std::span<char> file_name, int* copy_to_spectrum, int* line_format,
                          std::int32_t* line_break);

// "Multiplet search": the largest coupling, the coupling and the intensity
// tolerances (at least 0; shown in that order) and, when given, the
// replace-peaklist box.
int edit_multiplet_search(double* intensity_tolerance, double* coupling_tolerance, double* max_coupling,
                          int* replace_peak_list);

// "Multiplet properties": the multiplet name and, with definition_label, the
// box that takes the definition's name instead (checked, it locks the name).
int edit_multiplet_properties(std::span<char> name, int* use_definition, const char* definition_label);

// "Confirm": 0 discard, 1 accept, 2 accept this and all further fitted peaks.
int ask_confirm_select(int* decision);
