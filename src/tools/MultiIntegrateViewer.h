#pragma once
// The multi-integration tool window: its start, menus, toolbar, commands,
// result panel and display options. The window operations of the viewer
// (window start, result panels, loading) are those of the object model's
// window seam (viewer/model/model_window.h).
#include <string>
#include <vector>

#include "peaks/peak_cursor.h"
#include "platform/win_types.h"
#include "vuvod/SampleRack.h"

struct MultiIntState;
struct ShellRecord;
struct ToolButton;
struct ViewerState;

// Starts the tool window; returns the viewer's exit code (-1 when the state
// cannot be made).
int multi_int_start_tool(int argc, char** argv);

// Panel kind of the tool's result panel.
inline constexpr int kMultiIntPanelKind = 128;

// The sample names of the tool's spectra, the first for point 1 of its
// index data sets (the cursor read-out shows them). 0, or -1 without a
// running tool (names left empty).
int multi_int_sample_names(std::vector<std::string>* names);

// --- menu-bar entries ---

struct MenuEntry;
// The "Integration" menu of the menu bar: its entries, ended by a null-label
// record.
MenuEntry* multi_int_menu_integration(void);
// The "Options" menu of the menu bar: its entries, ended by a null-label
// record.
MenuEntry* multi_int_menu_options(void);

using MultiIntSetupCallback = void (*)(int argc, char** argv, ShellRecord* shell);

// --- commands (window record as client data) ---

void multi_int_run_cb(plat::Window widget, void* window, void* call_data);
void multi_int_compare_cb(plat::Window widget, void* window, void* call_data);
void multi_int_open_region_file_cb(plat::Window widget, void* window, void* call_data);
void multi_int_save_region_file_cb(plat::Window widget, void* window, void* call_data);
void multi_int_edit_regions_cb(plat::Window widget, void* window, void* call_data);
void multi_int_reload_cb(plat::Window widget, void* window, void* call_data);
void multi_int_show_panel(plat::Window widget, void* window, void* call_data);
void multi_int_show_result_file_cb(plat::Window widget, void* window, void* call_data);
void multi_int_show_histogram_cb(plat::Window widget, void* window, void* call_data);
void multi_int_display_options_cb(plat::Window widget, void* window, void* call_data);

// The window setup: the new-objects hook and the pattern display options.
void multi_int_viewer_setup(int argc, char** argv, ShellRecord* window);
// Shows the region pattern on every 1D or 2D NMR object with data and no
// pattern yet.
void multi_int_attach_regions(ShellRecord* window);
// -1 red, 1 green, 2 blue, 3 white, others yellow (colour indices).
int multi_int_status_colour(int code);
// Ball sizes of the result panel: references 1.0, spectra total / largest
// total (0 for a negative result, every one 0 when the largest is 0 or
// below).
std::vector<float> multi_int_ball_sizes(const MultiIntState* state);
// The state of the tool window (null when none runs).
MultiIntState* multi_int_current_state(void);
// Sets the state the commands work on (tests and the tool start).
void multi_int_current_state_set(MultiIntState* state);

// The parts of the commands that do not need a window.
// The selection of spectra: count chosen (0 when none), dimension updated.
int multi_int_select_spectra(std::vector<std::string>* names, int max, int* dimension, const char* title,
                             bool for_references);
// 1 when regions exist afterwards (possibly taken from the pattern pool).
int multi_int_ensure_regions(MultiIntState* state);
// The run-settings forms. 0 to go on, -1 cancelled.
int multi_int_ask_run_settings(MultiIntState* state);
// The histograms: list, paths, threshold lines, load. 0 or -1.
int multi_int_show_histograms(ShellRecord* window, MultiIntState* state);
