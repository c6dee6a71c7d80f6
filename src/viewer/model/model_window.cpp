/*
 * Lets model and tool code reach the viewer window's loading, scaling, panel, popup and settings
 * functions through one process-wide table. A wrapper reads its slot, calls it with the arguments
 * unchanged and hands back the result. With an empty slot the void calls do nothing, and the
 * others answer -1, 0 or null depending on what the caller can take as "not done". Opening a 1D
 * file is the exception: it combines several steps and also uses the separate table of
 * model_redraw.h, so both tables must be installed for it to have its full effect.
 */
#include "viewer/model/model_window.h"

#include "viewer/model/Viewer_manager.h"
#include "toolkit/unbuilt.h"
#include "viewer/model/model_redraw.h"

namespace {

// The one table shared by the wrappers below. It is built at first use, which keeps it independent
// of the order in which other files' static objects are set up.
ModelWindow& installed_window() {
    static ModelWindow ops;
    return ops;
}

}  // namespace

ModelWindow install_model_window(const ModelWindow& ops) {
    // The old table is copied out before the assignment replaces it. Installation swaps the whole
    // table, so a slot left empty in ops becomes empty even if it was filled before.
    const ModelWindow previous = installed_window();
    installed_window() = ops;
    return previous;
}


// The overload for a plain array of names; count goes with names and is passed on unchecked, so
// the two must agree.
void model_load_objects(char** names, int count, char** origin_texts, int select_flags, int data_kind,
                        int dim_mask, int origin, int relayout, ShellRecord* window, const MsScanRef* scan_ref,
                        const LoadOptions* options) {
    if (auto f = installed_window().load_objects)
        f(names, count, origin_texts, select_flags, data_kind, dim_mask, origin, relayout, window, scan_ref, options);
}

// This overload has its own slot, load_object_names, so installing only load_objects leaves it
// without effect. It takes names by non-const reference, so the installed function is able to
// change the caller's list.
void model_load_objects(std::vector<std::string>& names, char** origin_texts, int select_flags, int data_kind,
                        int dim_mask, int origin, int relayout, ShellRecord* window, const MsScanRef* scan_ref,
                        const LoadOptions* options) {
    if (auto f = installed_window().load_object_names)
        f(names, origin_texts, select_flags, data_kind, dim_mask, origin, relayout, window, scan_ref, options);
}

void model_set_display_region(ShellRecord* window, ViewerObject* object, const SpectrumHeader* header,
                              const Region* region, int i) {
    if (auto f = installed_window().set_display_region) f(window, object, header, region, i);
}

void model_define_region_with_mouse(ShellRecord* window) {
    if (auto f = installed_window().define_region_with_mouse) f(window);
}

void model_open_object_popup(ShellRecord* window, int which, ViewerObject* object, int index, int x, int y) {
    if (auto f = installed_window().open_object_popup) f(window, which, object, index, x, y);
}

void model_wheel_scale_data_sets(ViewerObject* object, int x, int y, int steps) {
    if (auto f = installed_window().wheel_scale_data_sets) f(object, x, y, steps);
}

void model_apply_display_options(ViewerState* state, ViewerObject* object) {
    if (auto f = installed_window().apply_display_options) f(state, object);
}

// An empty slot gives -1, so a caller that checks the result sees that the trace was not set up.
// colour and range are passed on as they are, null included.
int model_init_1d_trace(ViewerState* state, ViewerObject* object, const int* colour, const float* range) {
    auto f = installed_window().init_1d_trace;
    return f ? f(state, object, colour, range) : -1;
}

int model_init_2d_display(ViewerState* state, ViewerObject* object, const int* colour, const float* range) {
    auto f = installed_window().init_2d_display;
    return f ? f(state, object, colour, range) : -1;
}

int model_apply_ref_scale(ShellRecord* window, ViewerObject* object, int index) {
    auto f = installed_window().apply_ref_scale;
    return f ? f(window, object, index) : -1;
}

// Goes to a slot of its own, apart from remove_data_set in model_redraw.h, which takes the viewer
// state as well. Filling one does not fill the other.
int model_remove_data_sets(ViewerObject* object, int which) {
    auto f = installed_window().remove_data_sets;
    return f ? f(object, which) : -1;
}

// Goes through the table, whereas release_3d_data_set of model_cube.h works on the object's heap
// block directly. With an empty slot the cube state therefore stays and its data file remains
// open.
void model_release_3d_data_set(ViewerObject* object, int i) {
    if (auto f = installed_window().release_3d_data_set) f(object, i);
}

void model_clear_start_hint_once(void) {
    if (auto f = installed_window().clear_start_hint_once) f();
}

void model_mark_panel_items_of_current_object(ViewerState* state) {
    if (auto f = installed_window().mark_panel_items_of_current_object) f(state);
}

// The load runs between begin_command and end_command, and the window is redrawn only after the
// command has ended. When begin_command refuses, nothing is loaded or drawn, and end_command must
// not be called because no command was begun.
void model_open_1d_file(ShellRecord* window) {
    if (!begin_command(window, kCommandBusy, 0)) return;
    // No names are given: the list is null and its count 0. The numbers after the null origin
    // texts are select_flags 16385, data_kind 64, dim_mask 1, origin 1 and relayout 1. The null
    // first argument can only match the array overload, since a vector reference cannot bind to
    // it.
    model_load_objects(nullptr, 0, nullptr, 16385, 64, 1, 1, 1, window, nullptr, nullptr);
    end_command(window);
    // Runs even if the load did nothing, because model_load_objects returns no result to test.
    redraw_viewer(nullptr, window, nullptr);
}

// --- data panels ---------------------------------------------------------------------------

int model_show_verification_panel(const char* const* names, int count, const char* const* infos,
                                  const int* const* colour_lists, ShellRecord* window, const char* title) {
    auto f = installed_window().show_verification_panel;
    return f ? f(names, count, infos, colour_lists, window, title) : -1;
}

int model_show_pattern_panel(ShellRecord* window, int kind, const int* colours) {
    auto f = installed_window().show_pattern_panel;
    return f ? f(window, kind, colours) : -1;
}

// The arguments are forwarded by position, and many neighbours share a type: names, second_names,
// third_names and infos are all text lists, and columns, rows, kind and colour_count are all int.
// The compiler does not notice a swap, so a change of order must be made in the slot's type, here
// and at the callers together.
int model_show_result_panel(const char* const* names, int count, const char* const* second_names,
                            const char* const* third_names, const char* const* infos, const int* const* colour_lists,
                            const char* const* item_labels, const char* const* short_texts, const int* flags,
                            const float* values, const int* row_codes, const int* column_codes, ShellRecord* window,
                            int columns, int rows, int kind, int colour_count, const char* title,
                            PanelUpdateCallback update, const char* update_label, const char* source_path) {
    auto f = installed_window().show_result_panel;
    return f ? f(names, count, second_names, third_names, infos, colour_lists, item_labels, short_texts, flags, values,
                 row_codes, column_codes, window, columns, rows, kind, colour_count, title, update, update_label,
                 source_path)
             : -1;
}

void model_refresh_panels(ViewerState* state, int mask) {
    if (auto f = installed_window().refresh_panels) f(state, mask);
}

void model_close_panels_of_kind(int mask) {
    if (auto f = installed_window().close_panels_of_kind) f(mask);
}

// 0 stands for "none open", which also fits a program that has no panels installed.
int model_panel_of_kind_open(int mask) {
    auto f = installed_window().panel_of_kind_open;
    return f ? f(mask) : 0;
}

int model_panel_with_path_open(const char* path) {
    auto f = installed_window().panel_with_path_open;
    // A null path answers 0 without reaching the installed function, which therefore need not
    // handle null from here.
    return f && path ? f(path) : 0;
}

// -1 rather than 0 for an empty slot, so that the answer is not mistaken for the first item.
int model_panel_item_index(int id, const char* name) {
    auto f = installed_window().panel_item_index;
    return f ? f(id, name) : -1;
}

// keep_count and keep_threshold travel as separate arguments of int and float type; since these
// convert into each other silently, their order has to be kept. extra is passed on as an untyped
// pointer, so caller and installed function must agree on what it points to.
int model_show_match_result_panel(ShellRecord* window, const char* result_file, const char* master_path,
                                  const char* title, MatchRun* run, float threshold_green, float threshold_red,
                                  int from_file, int mode, int keep_count, float keep_threshold, int use_source_path,
                                  const void* extra) {
    auto f = installed_window().show_match_result_panel;
    return f ? f(window, result_file, master_path, title, run, threshold_green, threshold_red, from_file, mode,
                 keep_count, keep_threshold, use_source_path, extra)
             : -1;
}

// --- popups, commands and settings -----------------------------------------------------------

const MenuEntry* model_prediction_popup_menu() {
    // Null means there is no menu table, so a caller has to test the result before reading entries
    // from it.
    auto f = installed_window().prediction_popup_menu;
    return f ? f() : nullptr;
}

// An empty slot answers 0 here, not -1 as in most int wrappers, so a test for a negative result
// would not detect it.
int model_overlay_legend_popup(ShellRecord* window, ViewerObject* object, int x, int y) {
    auto f = installed_window().overlay_legend_popup;
    return f ? f(window, object, x, y) : 0;
}

void model_show_object_popup(ShellRecord* window, int x, int y, const MenuEntry* table, void* context,
                             const MenuEntry* extra) {
    if (auto f = installed_window().show_object_popup) f(window, x, y, table, context, extra);
}

void model_set_ref_scale_reference(ShellRecord* window, ViewerObject* object, int i) {
    if (auto f = installed_window().set_ref_scale_reference) f(window, object, i);
}

void model_scale_any_objects(ShellRecord* window, ViewerObject* object, int r, int which, int redraw) {
    if (auto f = installed_window().scale_any_objects) f(window, object, r, which, redraw);
}

void model_define_integral_reference(ShellRecord* window) {
    if (auto f = installed_window().define_integral_reference) f(window);
}

void model_print_window(ShellRecord* window) {
    if (auto f = installed_window().print_window) f(window);
}

void model_copy_window_to_clipboard(ShellRecord* window) {
    if (auto f = installed_window().copy_window_to_clipboard) f(window);
}

int model_save_viewer_settings(ViewerState* state) {
    auto f = installed_window().save_viewer_settings;
    return f ? f(state) : -1;
}

// -1 with an empty slot leaves state as it was, so the settings already in it stay in force.
int model_load_viewer_settings(ViewerState* state) {
    auto f = installed_window().load_viewer_settings;
    return f ? f(state) : -1;
}

// --- cube views, hyphenated runs, batch pictures -------------------------------------------

ViewerObject* model_read_plane_into_object(ShellRecord* window, ViewerObject* cube_object, int k) {
    // Null is the only sign that no plane was read; nothing is logged for an empty slot.
    auto f = installed_window().read_plane_into_object;
    return f ? f(window, cube_object, k) : nullptr;
}

int model_draw_3d_peak_cloud(ViewerObject* object, int i) {
    auto f = installed_window().draw_3d_peak_cloud;
    return f ? f(object, i) : -1;
}

void model_load_ms_scan_into_object(ShellRecord* window, ViewerObject* object, int j, int scan) {
    if (auto f = installed_window().load_ms_scan_into_object) f(window, object, j, scan);
}

void model_sync_hyphenation_cursor(ShellRecord* window, DataSetMS* lcms, int scan) {
    if (auto f = installed_window().sync_hyphenation_cursor) f(window, lcms, scan);
}

int model_plot_verification_emf(BatchContext* context, const Pattern* pattern) {
    auto f = installed_window().plot_verification_emf;
    return f ? f(context, pattern) : -1;
}

int model_data_viewer_start(int argc, char** argv, const char* title) {
    auto f = installed_window().data_viewer_start;
    // Unlike the other wrappers, a missing start is reported, and the report's result is returned
    // as the start's result.
    if (!f) return start_not_available_in_build("data_viewer_start");
    return f(argc, argv, title);
}

// runs is taken by value, so the caller gives up its vector by moving it in. With an empty slot
// the vector is destroyed on return and the runs are not handed back, even though the result is
// -1.
int model_show_match_master_panel(ShellRecord* window, const char* const* names, int count,
                                  std::vector<MatchRunPtr> runs, const void* extra) {
    auto f = installed_window().show_match_master_panel;
    return f ? f(window, names, count, std::move(runs), extra) : -1;
}

int model_copy_panel_match_result(int id, const MatchRun& run) {
    auto f = installed_window().copy_panel_match_result;
    return f ? f(id, run) : -1;
}

// -1 is also the answer for an empty slot, so a stored value of -1 could not be told apart from
// it.
int model_panel_item_value(int id, int item, int slot) {
    auto f = installed_window().panel_item_value;
    return f ? f(id, item, slot) : -1;
}

// colour comes before item and slot here, while model_panel_item_value takes item and slot
// straight after id. All four are int, so arguments copied over in the wrong order still compile.
int model_set_panel_item_color(int id, int colour, int item, int slot) {
    auto f = installed_window().set_panel_item_color;
    return f ? f(id, colour, item, slot) : -1;
}

// The run comes before the panel id, the reverse of model_copy_panel_match_result. With no result
// to check, a caller cannot tell whether the items were coloured.
void model_color_match_panel_items(const MatchRun& run, int id) {
    if (auto f = installed_window().color_match_panel_items) f(run, id);
}
