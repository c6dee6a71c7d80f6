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

// Lists the names of a registry lister (the spectra bases or the data
// projects of the registry; each name cut to 191 characters) into list;
// the count, 0 when lister is null.
int sbase_names_list(SbaseNameList& list, int (*lister)(char** names, char* buffer));

// --- spectra-base location, database connection and user keys ------------------------
#include "platform/win_types.h"

struct DialogRecord;

//
// (src/forms/edit_vexa_keys.cpp) Each form returns the dialog's result (1
// confirmed, 0 cancelled) unless stated otherwise. Text destinations are
// bounded by their span; an empty span leaves an optional row out.

// The remembered choice of a user key: the session file "KEY_SETTINGS_<key>"
// holding "<mode> <value>" with no line end. load sets mode 0 and an empty
// value, then reads the first line of the file (at most 256 characters):
// the mode is the number before the first blank, the value the rest after
// it. Both return 0, or a negative value when the file cannot be read or
// written or the key name is empty or not a plain file name (nothing is
// read or written then).
int user_key_settings_load(const char* key_name, int* mode, std::span<char> value);
int user_key_settings_save(const char* key_name, int mode, const char* value);

// The keys and values of a selection by user keys. Per key i: its radio
// group (key_names[i]) on modes[i] with the choices of new_value_mode ("do
// not use ", "use existing value " with a list, "new value "), else of
// edit_value_mode (the same with "edit value "), else "do not use ", "use
// existing value ", "evaluate range "; the drop-down of value_lists[i] (a
// null-ended list, or null) on value_index[i] under "use existing value ";
// the text values[i] under the last choice (and under choice 1 without a
// list). More than four keys take two columns. define_new_key (may be null)
// adds the check box with the new key's name and value; filter (may be null)
// the "AND"/"OR" group when the form holds more than one group, else filter
// becomes 1. Each key opens on its remembered choice; after the dialog a key
// at "do not use " has an empty value and one at "use existing value " the
// chosen list entry, confirmed or not; a confirmation remembers every key.
// 1 at once without keys and new-key box, 0 when the tables cannot be made.
int edit_user_keys(const char* const* key_names, const char* const* const* value_lists,
                   const std::span<char>* values, int* modes, int* value_index, int count, int* define_new_key,
                   std::span<char> new_key_name, std::span<char> new_key_value, int new_value_mode,
                   int edit_value_mode, int* filter, const char* title);

// "key name " over count key names: radio buttons up to 10 names, a drop-down
// list from 11 on. Title from the caller.
int ask_key_name(const char* const* key_names, int count, int* choice, const char* title);

// "Select data source": "old key name: <old_name>" and the new name.
int edit_key_rename(const char* old_name, std::span<char> new_name);

// The registered spectra base to use: with with_sql_spectra the "Data
// source" (two choices with no_disk, else three), else, with source and
// sql_names given and connected set, the "VUVOD location" (without a
// connection source becomes 1, disk); the database list (sql_names, only
// when connected) and the disk list (disk_names, with source and without
// no_disk), each enabled under its location. After the dialog, confirmed or
// not, the chosen list entry (empty for an index outside its list or the
// spectra of the database) goes into chosen_name. title null: "select
// VUVOD". 0 without a dialog when no row results.
int select_vuvod_data_source(int* source, int* sql_index, const char* const* sql_names, int* disk_index,
                             const char* const* disk_names, int with_sql_spectra, int no_disk,
                             std::span<char> chosen_name, const char* title, int connected);

inline constexpr std::size_t kDbNameSize = 64;
inline constexpr std::size_t kDbUserSize = 64;
inline constexpr std::size_t kDbPasswordSize = 64;
inline constexpr std::size_t kDbServerSize = 128;
inline constexpr std::size_t kDbPortSize = 64;
inline constexpr int kDbConnectionsMax = 32;

// A database connection. Lists of connections are arrays of pointers ended
// by a connection whose database name is empty (at most 32 connections).
struct DatabaseConnection {
    char database[kDbNameSize] = {};
    char user[kDbUserSize] = {};
    char password[kDbPasswordSize] = {};
    char server[kDbServerSize] = {};
    std::int32_t number = 0;
    char port[kDbPortSize] = {};
};

// What the "select from list" button of edit_database_connection works on:
// the list, the number and database name of the connection last picked
// (at first the edited connection's own) and the fields of the five
// controls (database, user, password, server, port).
struct DatabasePickContext {
    const DatabaseConnection* const* connections = nullptr;
    std::int32_t number = 0;
    char database[kDbNameSize] = {};
    int database_field = -1;
    int user_field = -1;
    int password_field = -1;
    int server_field = -1;
    int port_field = -1;
};

// User, password, database, server and port of connection and the button
// "select from list" (database_connection_pick over connections). After the
// form the connection takes the number of the connection picked last when
// its database name is that one's. The password is shown masked and never
// logged or written anywhere. Title from the caller.
int edit_database_connection(DatabaseConnection* connection, const DatabaseConnection* const* connections,
                             const char* title);

// The click callback of "select from list" (data: a DatabasePickContext):
// lists the connections as "%-15s (%-15s %s)" of database, user and server
// under "select a data base connection" (nothing opens for an empty list);
// the chosen one fills the five controls and is remembered in the context.
void database_connection_pick(plat::Window button, DialogRecord* dialog, void* data);

// Forms that no command opens.

// "Select VUVOD name": the location (0 disk: the directory, 1 database: the
// name).
int ask_vuvod_store_location(int* location, std::span<char> sql_name, std::span<char> directory);
// "Import VUVOD into SQL database": the directory on disk and the name.
int ask_vuvod_sql_import(std::span<char> sql_name, std::span<char> directory);
// "Register VEXA VUVOD": the location (0 disk: the directory, 1 SQL: the
// name); unused is not looked at.
int ask_vuvod_registration(int* location, int unused, std::span<char> sql_name, std::span<char> directory);
// The spectra base and the options of a new entry: with location the choice
// between the first list (disk) and the second (database), else only the
// second; the compound name and experiment type when both are given; the
// option boxes that are given. Title from the caller.
int edit_vuvod_entry_options(int* location, int* second_index, const char* const* second_names, int* first_index,
                             const char* const* first_names, std::span<char> compound_name,
                             std::span<char> experiment_type, int* attach_keys, int* edit_info_file,
                             int* add_molfile, const char* title);
// "Select individual mol files": the spectrum names as labels beside one
// input-file field per molfile. 1 at once for count 0, 0 when the table
// cannot be made.
int select_individual_molfiles(const char* const* spectrum_names, const std::span<char>* molfiles, int count);
// "Select spectrum properties": where molfiles come from and the keys box.
int ask_spectrum_properties(int* molfile_source, int* attach_keys);
// The source of a new key and its name: the source and the spectra-base list
// when names are given, the name when key_name is given. Title from the
// caller.
int ask_new_key_source(int* source, const char* const* names, int* index, std::span<char> key_name,
                       const char* title);
// One check box per text (the text as its note). 0 when the table cannot be
// made. Title from the caller.
int ask_check_list(const char* const* texts, int* flags, int count, const char* title);
// "Select destination for export": the partition folder.
int ask_export_partition(std::span<char> partition);
// The lines given and the choice between cancelling, overwriting and
// skipping all conflicts. Title from the caller.
int ask_conflict_action(int* action, const char* title, const char* first_line, const char* second_line);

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
