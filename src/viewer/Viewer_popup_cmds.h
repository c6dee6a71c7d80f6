#pragma once
// Commands behind the object and overlay popup entries that act on the
// popup context of the window (handler(widget, window as client data, call
// data)), and the calls the mouse handling makes into the object commands.
//
// Not part of this build yet: each logs "not available in this build" once
// and does nothing (the mouse calls answer -1).
//
// GUI thread only.
#include "platform/win_types.h"

struct ShellRecord;
struct ViewerObject;

// --- object and overlay popup commands -------------------------------------------
void toggle_object_cmd(plat::Window widget, void* window, void* call_data);
void recalculate_3d_object_cmd(plat::Window widget, void* window, void* call_data);
void reset_3d_display_cmd(plat::Window widget, void* window, void* call_data);
void color_by_group_cmd(plat::Window widget, void* window, void* call_data);
void color_by_attribute_cmd(plat::Window widget, void* window, void* call_data);
void overlay_scale_vertically_cmd(plat::Window widget, void* window, void* call_data);
void overlay_scale_by_region_cmd(plat::Window widget, void* window, void* call_data);
void overlay_shift_horizontally_cmd(plat::Window widget, void* window, void* call_data);
void overlay_shift_vertically_cmd(plat::Window widget, void* window, void* call_data);
void data_set_visible_cmd(plat::Window widget, void* window, void* call_data);
void data_set_invisible_cmd(plat::Window widget, void* window, void* call_data);
void data_set_peaks_visible_cmd(plat::Window widget, void* window, void* call_data);
void data_set_peaks_invisible_cmd(plat::Window widget, void* window, void* call_data);

// --- attached molecules and compound look-ups -------------------------------------
void search_pubchem_cmd(plat::Window widget, void* window, void* call_data);
void search_hmdb_cmd(plat::Window widget, void* window, void* call_data);
void load_molecule_in_overlay_cmd(plat::Window widget, void* window, void* call_data);
void show_attached_molecule_cmd(plat::Window widget, void* window, void* call_data);
void load_prediction_molecule_cmd(plat::Window widget, void* window, void* call_data);

// --- hyphenated runs --------------------------------------------------------------
void show_uv_row_cmd(plat::Window widget, void* window, void* call_data);
void show_ms_spectrum_at_cursor_cmd(plat::Window widget, void* window, void* call_data);
// The run cursor of a loaded hyphenated run on a chromatogram: 1 when it
// ran, 0 when it refuses (no run loaded, no matching object).
int hyphenation_run_cursor(ShellRecord* shell, ViewerObject* object);

// --- getting started --------------------------------------------------------------
void how_to_start_cmd(plat::Window widget, void* window, void* call_data);

