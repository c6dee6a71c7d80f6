#pragma once
// The preparation tool: its start, menu and toolbar, and the frame every
// preparation command shares (the working copy of the current data set, its
// single-level backup, the display refresh and the compressed companion),
// with the data services that other commands use: the working copy, the
// line-shape analysis and the T1-noise removal, each recorded in the
// object's command history.
//
// Working copy: a 2D NMR or 2D UV data set keeps 2 x SI[0] x SI[1] values in
// its matrix (the whole spectrum, row-major, then a backup of the same
// shape); a 1D data set (1D NMR, 1D UV, histogram, chromatogram) keeps a
// backup row of SI points beside its data row. GUI thread only.

struct ColumnPeakList;
struct Region;
struct ViewerObject;

// Starts the tool window; returns what the window start returns.
int prep_start_tool(int argc, char** argv);

// Makes the working copy of the object's current data set available: a 2D
// data set reads its whole matrix in one piece (once; a second call reads
// nothing) into an allocation with room for the backup; a 1D data set gets
// its backup row. 0; -1 for an object holding a data set made in memory
// (with that message), when memory runs out ("Error: not enough memory
// available...") or when the read fails: nothing is loaded then. Other kinds:
// 0 and nothing changed.
int prep_ensure_full_data(ViewerObject* object);

// The line-shape analysis of data set i with the cutoff: 1D NMR, 1D UV,
// chromatogram and MS 1D filter their data row; 2D NMR (whole matrix in
// memory, prep_ensure_full_data) filters its matrix, with count > 0 in the
// peak-list mode on list (factor 0.05; the filter's results land in list),
// otherwise with factor 0.001, storing the raised cutoff (never below the
// given one) as the data set's threshold. With record set appends
// "PREP_LINESHAPE" "CUTOFF=<cutoff after the filter>". Other kinds: no
// change, 0. 0, or -1 when the filter lacks memory (data unchanged, nothing
// recorded).
int prep_lineshape_analysis(ViewerObject* object, int i, int cutoff, ColumnPeakList* list, int count, int record);

// Removes T1 noise from the current 2D data set's matrix in memory: per
// column of the reference region (1-based rows and columns, ends included)
// a positive and a negative level (type 0: the truncated means of the
// positive and the other values; type 1: the running maximum and minimum) is
// taken off every row; columns outside the region keep their values. The
// region is clipped to the matrix. Records "PREP_REMOVE_T1" with the
// region's window items and " REMOVE_MODE=<type>". Nothing happens without a
// whole matrix in memory or for an empty region.
void prep_remove_t1_noise(ViewerObject* object, const Region* region, int type);

// The runs the three data services above hand their arguments to: a test may
// put in one that stands for the data (same arguments and result); null puts
// the service back. Each returns the run used before.
using PrepEnsureRun = int (*)(ViewerObject* object);
using PrepLineshapeRun = int (*)(ViewerObject* object, int i, int cutoff, ColumnPeakList* list, int count,
                                 int record);
using PrepRemoveT1Run = void (*)(ViewerObject* object, const Region* region, int type);
PrepEnsureRun prep_ensure_full_data_set_run(PrepEnsureRun run);
PrepLineshapeRun prep_lineshape_analysis_set_run(PrepLineshapeRun run);
PrepRemoveT1Run prep_remove_t1_noise_set_run(PrepRemoveT1Run run);

// Shows a data set's preparation history (the header of the data set it
// belongs to, the history, verbose): writes the readable list to the session
// file "command_history" and shows it in the text window. 0, or -1 when that
// file cannot be opened; an empty history with verbose set says so.
struct SpectrumHeader;
struct CommandHistory;
int prep_show_command_history(const SpectrumHeader* header, const CommandHistory* history, int verbose);

// --- the frame of the commands ---

#include <cstdint>
#include <span>

#include "platform/win_types.h"

struct ShellRecord;
struct ToolButton;
struct ViewerState;

// Object kinds the commands accept: 1D or 2D NMR, 2D NMR only, 1D NMR only.
inline constexpr int kPrepKinds = 0x2 | 0x4;
inline constexpr int kPrepKinds2D = 0x4;
inline constexpr int kPrepKinds1D = 0x2;

// Data kinds and sources of the tool's data selections.
inline constexpr int kPrepSelectKinds = 1579135;
inline constexpr int kPrepSelectSources = 2063;

// Title and version of the history files the tool writes.
inline constexpr char kPrepHistoryTitle[] = "VEXA_PREPARATION";
inline constexpr char kPrepHistoryVersion[] = "Sun Oct 11 08:55:05 2009";

// The current data set of the object (the first selected one, else 0); -1
// without data sets.
int prep_current_index(const ViewerObject* object);
// The viewer state of the window and its current object when that fits the
// kind mask (else null after the kind check's message).
ViewerObject* prep_check_object(ShellRecord* shell, int kind_mask);

// The working data of data set i: a 1D data row (rows 1) or the whole 2D
// matrix in memory (SI[0] rows of SI[1] columns); empty otherwise.
struct PrepData {
    std::span<int32_t> values;
    int rows = 0;
    int cols = 0;
    int dim = 0;  // 1, 2, or 0 without data
};
PrepData prep_working_data(ViewerObject* object, int i);

// save 1 copies the current data set's data to its backup, 0 back again;
// nothing without a backup or for kinds without a working copy.
void prep_backup_data(ViewerObject* object, int save);
// Refreshes the display copy of the current data set (1D: the trace is
// recomputed; 2D: the display block is rebuilt from the matrix), or of data
// set i.
void prep_refresh_display(ViewerObject* object);
void prep_refresh_data_set(ViewerObject* object, int i);
// Redraws the object in the window (nothing without a window).
void prep_draw_object(ShellRecord* shell, ViewerObject* object);
// The single-spectrum attention for an object of several data sets.
void prep_warn_single_spectrum(const ViewerObject* object);
// Writes data set i to its compressed companion; quiet suppresses the 2D
// compression message. 0, or -1 when it could not be written.
int prep_update_compressed(ViewerObject* object, int i, int quiet);
// True when the ".cpr" companion of the data file exists.
bool prep_compressed_exists(const char* data_file);
// Writes the object's history beside the data file of data set i. 0 or -1.
int prep_write_history_file(ViewerObject* object, int i);

// The menu handlers (client data: the window).
void prep_repeat_history_cb(plat::Window widget, void* shell, void* call_data);
void prep_batch_cb(plat::Window widget, void* shell, void* call_data);
void prep_define_noise_cb(plat::Window widget, void* shell, void* call_data);
void prep_lineshape_cb(plat::Window widget, void* shell, void* call_data);
void prep_keep_area_cb(plat::Window widget, void* shell, void* call_data);
void prep_delete_area_cb(plat::Window widget, void* shell, void* call_data);
void prep_delete_positive_cb(plat::Window widget, void* shell, void* call_data);
void prep_delete_negative_cb(plat::Window widget, void* shell, void* call_data);
void prep_baseline_cb(plat::Window widget, void* shell, void* call_data);
void prep_remove_artifacts_cb(plat::Window widget, void* shell, void* call_data);
void prep_remove_t1_cb(plat::Window widget, void* shell, void* call_data);
void prep_symmetrize_cosy_cb(plat::Window widget, void* shell, void* call_data);
void prep_symmetrize_jres_cb(plat::Window widget, void* shell, void* call_data);
void prep_undo_cb(plat::Window widget, void* shell, void* call_data);
void prep_update_cb(plat::Window widget, void* shell, void* call_data);
void prep_save_to_vuvod_cb(plat::Window widget, void* shell, void* call_data);
void prep_auto_prepare_save_cb(plat::Window widget, void* shell, void* call_data);

// The T1-noise command: reference box dragged, mean-row type asked.
void prep_remove_t1_command(ShellRecord* shell);
// Undo, Update and Save to spectra base of the current object.
void prep_undo(ShellRecord* shell);
void prep_update(ShellRecord* shell);
void prep_save_to_vuvod(ShellRecord* shell);

// --- menu-bar entries and toolbar ---

struct MenuEntry;
// The "Preparation" menu of the menu bar: its entries, ended by a null-label
// record; the spectra-bases cascade at its end when that menu exists.
MenuEntry* preparation_menu(void);
// The toolbar, ended by a null-label record.
const ToolButton* preparation_tool_buttons(void);
