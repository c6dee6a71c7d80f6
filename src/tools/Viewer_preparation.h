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

#include "peaks/prep_data.h"
#include "peaks/prep_history_text.h"

struct ColumnPeakList;
struct Region;
struct ViewerObject;

// Starts the tool window; returns what the window start returns.
int prep_start_tool(int argc, char** argv);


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
