#pragma once
// The window operations that code below the viewer asks for besides the
// redraws of model_redraw.h: loading data sets into the window, setting the
// displayed region, the zoom by a region dragged with the mouse, the wheel
// scaling of data sets, the display set-up of new data sets, the release of
// their display state, the start hint, the data panels beside the window,
// the object popups, the reference scale, printing and the clipboard, the
// settings of the window, the planes and the peak names of cube views, the
// scans of hyphenated runs and the picture of a batch verification. The
// viewer window installs them once at start-up; before that (headless code
// without a window) every call does nothing and those with a result return
// -1 (null for an object).
//
// GUI thread only.
#include <string>
#include <vector>

#include "viewer/model/Viewer_objects.h"

struct BatchContext;
struct DataSetMS;
struct MatchRun;
struct MenuEntry;
struct Pattern;
struct Region;
struct ShellRecord;
struct SpectrumHeader;
struct ViewerObject;
struct ViewerState;

// One scan of an LC-MS run to load as a mass spectrum.
struct MsScanRef {
    const SpectrumHeader* run;
    int scan;
};
// Colours (one per name) and display region for new data sets; each may be
// null.
struct LoadOptions {
    const int* colours;
    const float* region;
};

// The button callback of a result panel's update button.
using PanelUpdateCallback = void (*)(plat::Window button, void* shell, void* call_data);

// The installed operations; a null slot is not called.
struct ModelWindow {
    void (*load_objects)(char** names, int count, char** origin_texts, int select_flags, int data_kind,
                         int dim_mask, int origin, int relayout, ShellRecord* window, const MsScanRef* scan_ref,
                         const LoadOptions* options) = nullptr;
    void (*load_object_names)(std::vector<std::string>& names, char** origin_texts, int select_flags,
                              int data_kind, int dim_mask, int origin, int relayout, ShellRecord* window,
                              const MsScanRef* scan_ref, const LoadOptions* options) = nullptr;
    void (*set_display_region)(ShellRecord* window, ViewerObject* object, const SpectrumHeader* header,
                               const Region* region, int i) = nullptr;
    void (*define_region_with_mouse)(ShellRecord* window) = nullptr;
    void (*wheel_scale_data_sets)(ViewerObject* object, int x, int y, int steps) = nullptr;
    void (*apply_display_options)(ViewerState* state, ViewerObject* object) = nullptr;
    int (*init_1d_trace)(ViewerState* state, ViewerObject* object, const int* colour, const float* range) = nullptr;
    int (*init_2d_display)(ViewerState* state, ViewerObject* object, const int* colour,
                           const float* range) = nullptr;
    int (*apply_ref_scale)(ShellRecord* window, ViewerObject* object, int index) = nullptr;
    int (*remove_data_sets)(ViewerObject* object, int which) = nullptr;
    void (*release_3d_data_set)(ViewerObject* object, int i) = nullptr;
    void (*clear_start_hint_once)(void) = nullptr;
    void (*mark_panel_items_of_current_object)(ViewerState* state) = nullptr;
    // --- data panels
    int (*show_verification_panel)(const char* const* names, int count, const char* const* infos,
                                   const int* const* colour_lists, ShellRecord* window, const char* title) = nullptr;
    int (*show_pattern_panel)(ShellRecord* window, int kind, const int* colours) = nullptr;
    int (*show_result_panel)(const char* const* names, int count, const char* const* second_names,
                             const char* const* third_names, const char* const* infos, const int* const* colour_lists,
                             const char* const* item_labels, const char* const* short_texts, const int* flags,
                             const float* values, const int* row_codes, const int* column_codes, ShellRecord* window,
                             int columns, int rows, int kind, int colour_count, const char* title,
                             PanelUpdateCallback update, const char* update_label, const char* source_path) = nullptr;
    void (*refresh_panels)(ViewerState* state, int mask) = nullptr;
    void (*close_panels_of_kind)(int mask) = nullptr;
    int (*panel_of_kind_open)(int mask) = nullptr;
    int (*panel_item_index)(int id, const char* name) = nullptr;
    int (*panel_with_path_open)(const char* path) = nullptr;
    int (*show_match_result_panel)(ShellRecord* window, const char* result_file, const char* master_path,
                                   const char* title, MatchRun* run, float threshold_green, float threshold_red,
                                   int from_file, int mode, int keep_count, float keep_threshold, int use_source_path,
                                   const void* extra) = nullptr;
    int (*show_match_master_panel)(ShellRecord* window, const char* const* names, int count,
                                   std::vector<MatchRunPtr> runs, const void* extra) = nullptr;
    int (*copy_panel_match_result)(int id, const MatchRun& run) = nullptr;
    int (*panel_item_value)(int id, int item, int slot) = nullptr;
    int (*set_panel_item_color)(int id, int colour, int item, int slot) = nullptr;
    void (*color_match_panel_items)(const MatchRun& run, int id) = nullptr;
    // --- popups, commands and settings of the window
    int (*overlay_legend_popup)(ShellRecord* window, ViewerObject* object, int x, int y) = nullptr;
    void (*show_object_popup)(ShellRecord* window, int x, int y, const MenuEntry* table, void* context,
                              const MenuEntry* extra) = nullptr;
    const MenuEntry* (*prediction_popup_menu)() = nullptr;
    void (*set_ref_scale_reference)(ShellRecord* window, ViewerObject* object, int i) = nullptr;
    void (*define_integral_reference)(ShellRecord* window) = nullptr;
    void (*print_window)(ShellRecord* window) = nullptr;
    void (*copy_window_to_clipboard)(ShellRecord* window) = nullptr;
    int (*save_viewer_settings)(ViewerState* state) = nullptr;
    int (*load_viewer_settings)(ViewerState* state) = nullptr;
    // --- cube views, hyphenated runs, batch pictures
    ViewerObject* (*read_plane_into_object)(ShellRecord* window, ViewerObject* cube_object, int k) = nullptr;
    int (*draw_3d_peak_cloud)(ViewerObject* object, int i) = nullptr;
    void (*load_ms_scan_into_object)(ShellRecord* window, ViewerObject* object, int j, int scan) = nullptr;
    void (*sync_hyphenation_cursor)(ShellRecord* window, DataSetMS* lcms, int scan) = nullptr;
    int (*plot_verification_emf)(BatchContext* context, const Pattern* pattern) = nullptr;
    // --- windows started from a tool
    int (*data_viewer_start)(int argc, char** argv, const char* title) = nullptr;
    // --- scaling of an object's overlays
    void (*scale_any_objects)(ShellRecord* window, ViewerObject* object, int r, int which, int redraw) = nullptr;
    // --- the object popups of the statistics cursor (kPopupFor*)
    void (*open_object_popup)(ShellRecord* window, int which, ViewerObject* object, int index, int x,
                              int y) = nullptr;
};

// Installs ops in place of the installed ones and returns those.
ModelWindow install_model_window(const ModelWindow& ops);
// The viewer's loader (load_objects of viewer/Viewer.h and
// viewer/Viewer_loader.h): loads the names (null: asks through the data
// selection) into the window by its input mode and sets the new data sets
// up for display; it never redraws.
void model_load_objects(char** names, int count, char** origin_texts, int select_flags, int data_kind,
                        int dim_mask, int origin, int relayout, ShellRecord* window, const MsScanRef* scan_ref,
                        const LoadOptions* options);
// The same on caller-owned names (rewrites of a name are made in the
// vector's strings).
void model_load_objects(std::vector<std::string>& names, char** origin_texts, int select_flags, int data_kind,
                        int dim_mask, int origin, int relayout, ShellRecord* window, const MsScanRef* scan_ref,
                        const LoadOptions* options);
// The viewer's set_display_region (viewer/Viewer_view_cmds.h): makes region
// the displayed region of data set i of object, aligns its other data sets,
// spreads it to the other objects by the zoom correlation, updates both
// scrollbars and redraws every object.
void model_set_display_region(ShellRecord* window, ViewerObject* object, const SpectrumHeader* header,
                              const Region* region, int i);
// The viewer's toolbar zoom " zoom ": the region dragged with the mouse.
void model_define_region_with_mouse(ShellRecord* window);
// The viewer's popups of an object (viewer/Viewer_popup.h) at (x, y): the
// statistics popup of a generic object, the scores, loadings or MS popup.
inline constexpr int kPopupForStatPlot = 0;
inline constexpr int kPopupForScores = 1;
inline constexpr int kPopupForLoadings = 2;
inline constexpr int kPopupForMs = 3;
void model_open_object_popup(ShellRecord* window, int which, ViewerObject* object, int index, int x, int y);
// The viewer's wheel_scale_data_sets (viewer/Viewer_popup.h): scales the
// data sets of the object under (x, y, y up) by |steps| x 1.1 (only the one
// whose selector box holds the point, when there is one).
void model_wheel_scale_data_sets(ViewerObject* object, int x, int y, int steps);

// The display set-up of the viewer window (viewer/Viewer_window.h) for a new
// data set: its display options, its 1D trace, its 2D display, and the
// reference scale (viewer/Viewer_ref_scale.h) of data set index. The int
// calls answer -1 when nothing is installed.
void model_apply_display_options(ViewerState* state, ViewerObject* object);
int model_init_1d_trace(ViewerState* state, ViewerObject* object, const int* colour, const float* range);
int model_init_2d_display(ViewerState* state, ViewerObject* object, const int* colour, const float* range);
int model_apply_ref_scale(ShellRecord* window, ViewerObject* object, int index);
// The window's remove_data_sets (viewer/Viewer_window.h): writes back and
// removes the data sets of the object by which.
int model_remove_data_sets(ViewerObject* object, int which);
// Frees the plane buffers of 3D data set i and its cube state (open data
// file, cube picture, submatrix cache).
void model_release_3d_data_set(ViewerObject* object, int i);
// The start hint of the window goes at the first command.
void model_clear_start_hint_once(void);
// Marks the items of the open panels that belong to the current object.
void model_mark_panel_items_of_current_object(ViewerState* state);

// The File menu's 1D item: under the command guard one 1D spectrum asked
// for through the data selection is loaded into the window, which is then
// redrawn.
void model_open_1d_file(ShellRecord* window);

// --- data panels (viewer/Viewer_panel.h, viewer/Viewer_match_panel.h) ---------------------

// What a panel shows (bits of the kind masks).
enum PanelKind : int {
    kPanelData = 1,
    kPanelDovResult = 2,
    kPanelPattern = 4,
    kPanelCompoundResult = 8,
    kPanelMatchResult = 16,
    kPanelMatchSpectra = 32,
    kPanelFragment = 64,
    kPanelMultiIntegrate = 128,
    kPanelHyphenation = 256,
    kPanelScreening = 512,
};

// A result panel of the MS batch verification (kind 2, one colour list per
// item, title as given): the items carry the run as name and its molecule
// file as info, and a click loads both of every marked item. Its id, or -1.
int model_show_verification_panel(const char* const* names, int count, const char* const* infos,
                                  const int* const* colour_lists, ShellRecord* window, const char* title);
// The pool's patterns as a panel of kind (after closing the pattern
// panels); -1 when the pattern display is off or the pool is empty.
int model_show_pattern_panel(ShellRecord* window, int kind, const int* colours);
// A result panel of the lists (show_result_panel of viewer/Viewer_panel.h):
// the items with their infos, colour lists, labels and values, an update
// button when update is given, built from the file at source_path. Its id,
// or -1.
int model_show_result_panel(const char* const* names, int count, const char* const* second_names,
                            const char* const* third_names, const char* const* infos, const int* const* colour_lists,
                            const char* const* item_labels, const char* const* short_texts, const int* flags,
                            const float* values, const int* row_codes, const int* column_codes, ShellRecord* window,
                            int columns, int rows, int kind, int colour_count, const char* title,
                            PanelUpdateCallback update, const char* update_label, const char* source_path);
// Marks the items of the open panels of the kinds in mask (-1: all) that
// show loaded data sets.
void model_refresh_panels(ViewerState* state, int mask);
// Closes every open panel whose kind has a bit of mask (-1: all).
void model_close_panels_of_kind(int mask);
// 1 when a panel of a kind in mask is open, else 0 (also without a window).
int model_panel_of_kind_open(int mask);
// First item of panel id whose name equals name exactly; -1 when none.
int model_panel_item_index(int id, const char* name);
// 1 when an open panel was built from the file at path, else 0.
int model_panel_with_path_open(const char* path);
// The results of run as a "Match result panel" (show_match_result_panel of
// viewer/Viewer_match_panel.h). Its id, or -1.
int model_show_match_result_panel(ShellRecord* window, const char* result_file, const char* master_path,
                                  const char* title, MatchRun* run, float threshold_green, float threshold_red,
                                  int from_file, int mode, int keep_count, float keep_threshold, int use_source_path,
                                  const void* extra);

// The master spectra as a "Match master panel" (kind 32) that takes the
// runs, one per master. Its id, or -1.
int model_show_match_master_panel(ShellRecord* window, const char* const* names, int count,
                                  std::vector<MatchRunPtr> runs, const void* extra);
// Copies run into the stored run of result panel id. 0, or -1.
int model_copy_panel_match_result(int id, const MatchRun& run);
// Colour slot of an item of panel id (-1 none), and setting it. 0, or -1.
int model_panel_item_value(int id, int item, int slot);
int model_set_panel_item_color(int id, int colour, int item, int slot);
// Colours the items of result panel id by the run's MS results.
void model_color_match_panel_items(const MatchRun& run, int id);

// --- popups, commands and settings of the window ------------------------------------------

// The overlay popup of the data set whose selector box holds (x, y): 1 when
// one was hit and its popup shown, else 0.
int model_overlay_legend_popup(ShellRecord* window, ViewerObject* object, int x, int y);
// The popup table of an object that shows a predicted spectrum ("load
// molecule used for prediction"); null when no window code is installed.
const MenuEntry* model_prediction_popup_menu();
// Opens the object popup of table (then extra) at (x, y, y up) of the
// drawing area with context as its callback data.
void model_show_object_popup(ShellRecord* window, int x, int y, const MenuEntry* table, void* context,
                             const MenuEntry* extra);
// Makes data set i of the object the reference of its class and scales the
// objects of its kind to it (set_ref_scale_reference of
// viewer/Viewer_ref_scale.h).
void model_set_ref_scale_reference(ShellRecord* window, ViewerObject* object, int i);
// Scales the data sets of one object (which: an index or kAllObjects) to
// its data set r with the object's own scaling mode and regions; redraws
// it when redraw is set (scale_any_objects of viewer/Viewer_ref_scale.h).
void model_scale_any_objects(ShellRecord* window, ViewerObject* object, int r, int which, int redraw);
// The Analysis command that normalises the integrals against a clicked one.
void model_define_integral_reference(ShellRecord* window);
// Every object of the window to the printer, or to the clipboard.
void model_print_window(ShellRecord* window);
void model_copy_window_to_clipboard(ShellRecord* window);
// Writes the viewer's settings of the state. 0, or -1.
int model_save_viewer_settings(ViewerState* state);
// Reads the viewer's settings into the state (as a new window takes them).
// 0, or -1.
int model_load_viewer_settings(ViewerState* state);

// --- cube views, hyphenated runs, batch pictures --------------------------------------

// Plane k of the current orientation of the cube object's last data set as
// a 2D object placed by the input mode; null when not made.
ViewerObject* model_read_plane_into_object(ShellRecord* window, ViewerObject* cube_object, int k);
// The peak cloud of cube data set i with its names drawn: the number of
// names drawn, -1 none.
int model_draw_3d_peak_cloud(ViewerObject* object, int i);
// Scan `scan` of the LC-MS run into the MS data sets of the object (j: one
// data set, 257 all), and the cursors of the run's objects to that scan.
void model_load_ms_scan_into_object(ShellRecord* window, ViewerObject* object, int j, int scan);
void model_sync_hyphenation_cursor(ShellRecord* window, DataSetMS* lcms, int scan);
// The picture of a 2D pattern verification of the batch mode
// (batch_plot_verification_emf of viewer/Viewer_batch_plot.h). 0, or -1.
int model_plot_verification_emf(BatchContext* context, const Pattern* pattern);

// --- windows started from a tool -------------------------------------------------------

// The data viewer's window (data_viewer_start of viewer/Viewer_startup.h,
// without a start callback) with title as its whole title: its result, or
// kNotAvailableInBuild after logging it when no window code is installed.
int model_data_viewer_start(int argc, char** argv, const char* title);
