#pragma once
// The commands of the "Spectra bases" menu that change a base's tree or
// report on it: removing, copying and moving spectra, renaming compounds,
// exporting reference spectra back into the data tree, the statistics
// report, information and molecule files, alternative names and the
// preparation history of a spectrum.
//
// Commands mark in their VuvodSelection the bases they changed; the menu
// handler rebuilds the contents of the marked bases afterwards
// (vuvod_update). Messages are shown here; results are 0 or a count, -1
// refused or cancelled, -2 files not written.
//
// GUI thread only.
#include <string>

#include "platform/win_types.h"

struct VuvodSelection;
struct SpectrumHeader;
struct CommandHistory;

// Most spectra one command works on.
inline constexpr int kVuvodCommandMost = 6144;

// Confirmations of vuvod_delete_entries.
inline constexpr int kDeleteNoConfirm = 0;
inline constexpr int kDeleteConfirmEach = 1;
inline constexpr int kDeleteAsk = 2;  // the two-choice form decides

// Removes the entries (spectra, molecule files) from the last to the first.
// A spectrum at <base>/ref/<compound>/<spectrum>/<file> removes its
// spectrum folder; any other entry removes only its file. A compound left
// without spectra is removed afterwards (vuvod_delete_compound_if_empty).
// Bases that held an entry are marked. 0, or -1 when cancelled.
int vuvod_delete_entries(VuvodSelection* selection, char** paths, int count, int confirm);
// Removes <base>/ref/<compound> when no "*/*" file is left below it (with
// confirm after asking). 0 removed or kept, -1 refused.
int vuvod_delete_compound_if_empty(const char* base, const char* compound, int confirm);
// "Remove spectra": 1, or -1 when the selection was cancelled.
int vuvod_delete_command(VuvodSelection* selection);

// Copies every spectrum folder (the part from "/ref/" on) into target. 0,
// or -2 when a spectrum could not be copied.
int vuvod_copy_spectra(char** paths, int count, const char* target);
// The compound's own files (info, molecule, names) and then its spectra.
int vuvod_copy_compound(const char* target, const char* source, const char* compound, char** paths, int count);
int vuvod_copy_spectra_command(VuvodSelection* selection);
int vuvod_copy_compound_command(VuvodSelection* selection);

// "Rename spectra": one spectrum moved to a new compound and experiment
// name. 0, -1 or -2 (cancelled).
int vuvod_move_spectrum(VuvodSelection* selection, const char* path);
int vuvod_move_spectrum_command(VuvodSelection* selection);

// Renames <base>/ref/<old> to <base>/ref/<new>. 0 or -1.
int vuvod_rename_compound(const char* base, const char* old_name, const char* new_name);
int vuvod_rename_compound_command(VuvodSelection* selection);

// "Export to MERIDAL": the spectra written as data sets of the data tree.
// 0, -1 (cancelled) or -2.
int vuvod_export_entries(char** paths, int count);
int vuvod_export_command(VuvodSelection* selection);
// One spectrum folder source written as the processed-data folder target
// (header: the spectrum's parameter block). 0 or -1.
int vuvod_export_one(SpectrumHeader* header, const char* source, const char* target);

// --- information, molecule and name commands ----------------------------------

// Totals of one base.
struct VuvodStatistics {
    int count_1d;
    double size_1d;
    double original_1d;
    int count_2d;
    double size_2d;
    double original_2d;
};

// "Info": the report "morvena.sbdir" of the marked bases (the user's own
// choice without a selection), shown in the text window. 0, or -1.
int vuvod_statistics(VuvodSelection* selection);
// The report's text of one base into totals and text (no window). 0, or -1
// when the base has no contents ("Error : %s does not exist.").
int vuvod_statistics_of_base(const char* base, VuvodStatistics* totals, std::string* text);

// One compound chosen from the user's bases: base (kVuvodPathSize), the
// compound (kVuvodPathSize), *sql 1 for a base held in the database. 0 or -1.
int vuvod_choose_compound(char* base, char* compound, int* sql, int flags);
int vuvod_import_info_file();
int vuvod_view_info_file();
int vuvod_import_coordinate_file();
// True when the molecule file may be imported: not an SD file of several
// records, or the user goes on after the question.
bool vuvod_confirm_sd_import(const char* source);
// The molecule files chosen are removed; the base of the last one is
// rebuilt. 0, or the negative count of files that could not be removed.
int vuvod_remove_coordinate_files();
// The removal itself: every file removed, the base of the last removed one
// rebuilt; failures counted and reported ("%d molecule files could not be
// removed"). 0, or minus the count of failures.
int vuvod_remove_molecule_files(char** paths, int count);
int vuvod_edit_compound_names();
// The edited fields of the names form as the compound's alternative names
// (empty, duplicate and punctuation-only fields drop out), replacing the
// old ones. 0, or -1 after "could not save compound names to disk".
struct AlternativeNames;
int vuvod_save_alternative_names(const char* base, const char* compound, AlternativeNames* form);

// Shows a data set's history; the preparation tool's viewer by default.
using HistoryShower = int (*)(const SpectrumHeader* header, const CommandHistory* history, int verbose);
// "View command history" of one chosen spectrum (window: the viewer).
void vuvod_show_command_history(plat::Window widget, void* window);
// The part after the choice: the history of the spectrum at path shown with
// show. 0, or -1 after "No preparation command history available for
// selected spectrum".
int vuvod_show_history_of(const char* path, HistoryShower show);
