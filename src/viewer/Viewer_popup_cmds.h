#pragma once
// Commands behind the object and overlay popup entries that act on the
// popup context of the window (handler(widget, window as client data, call
// data)), and the calls the mouse handling makes into the object commands.
// Every handler first clears the popup-active flag and then works on the
// popup object and data set the mouse callback recorded.
//
// GUI thread only.
#include <array>
#include <vector>

#include "data/io_title.h"
#include "platform/win_types.h"

struct ShellRecord;
struct ViewerObject;
struct ViewerState;

// --- colours by group and by attribute table ----------------------------------------

// The colour-table entry of a colour group: the group modulo 256, taken
// non-negative (-1 gives 255).
int colour_group_entry(int group);
// Every data set of the object and its trace take the colour-table entry of
// its colour group.
void colour_data_sets_by_group(ViewerState* state, ViewerObject* object);

// An attribute table with the keys, values and combination the user chose.
struct AttributeChoice {
    AttributeTable table;
    std::vector<const char*> keys;                       // the column names
    std::vector<std::vector<const char*>> value_lists;   // per key, null-ended
    std::vector<const char* const*> value_pointers;
    std::vector<std::array<char, kAttrTextSize>> value_buffers;
    std::vector<char*> values;                           // the chosen value of each key
    std::vector<int> modes;                              // 1 exact value, 2 pattern, else no test
    int use_or = 0;                                      // any test instead of all
};
// Loads the table file (title_format extra header lines); on failure
// "Requested table could not be loaded" with the name, and -1.
int load_attribute_table(const char* file, int title_format, AttributeTable* table);
// The attribute-table form (setting "attribute_table_fname"), the table and
// the key/value form. 0 on OK, -1 on Cancel or when the table cannot be
// loaded.
int color_by_attribute_table(AttributeChoice* choice);
// Data sets whose names pass the choice get colour group 1, the others 0,
// and are coloured by group. When none passes, a message and nothing
// changes. The number of data sets that passed.
// The attribute-table choice applied to names: matched[i] 1 for a name
// that passes, else 0. The number passing, or -1 after Cancel.
int attribute_table_matches(const char* const* names, int n, int* matched);
int colour_by_attribute_matches(ViewerState* state, ViewerObject* object, const AttributeChoice& choice);

// The object display mode after "toggle": 0 -> 1 (saved 0), 1 -> the saved
// mode, 2 -> 1 (saved 2).
void toggle_object_display(ViewerState* state);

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

// --- hyphenated runs (Viewer_hyphenation.h) ---------------------------------------
void show_uv_row_cmd(plat::Window widget, void* window, void* call_data);
void show_ms_spectrum_cmd(plat::Window widget, void* window, void* call_data);
// The run cursor of a loaded hyphenated run on a chromatogram: 1 when it
// ran, 0 when it refuses (no run loaded, no matching object).
int hyphenation_run_cursor(ShellRecord* shell, ViewerObject* object);

// --- getting started --------------------------------------------------------------
void how_to_start_cmd(plat::Window widget, void* window, void* call_data);

