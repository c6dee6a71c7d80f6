#include "viewer/Viewer_config.h"

#include <cstring>
#include <vector>

#include "forms/edit_lib_2.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_file.h"
#include "viewer/Viewer_layout.h"
#include "viewer/Viewer_manager.h"
#include "viewer/Viewer_menu.h"
#include "viewer/Viewer_misc.h"
#include "viewer/Viewer_objects.h"
#include "viewer/Viewer_startup.h"
#include "viewer/Viewer_window.h"

namespace {

constexpr int kDefaultRackRows = 12;
constexpr int kDefaultRackColumns = 8;
constexpr int kGeometryHorizontal = 5;

bool is_soap_server_state(const ViewerState* state) {
    return std::strstr(state->name, kDataViewerStateName) != nullptr;
}

// A layout template is installed that the user may not replace: every
// template but the hyphenated run's, which marks itself as changeable.
bool layout_fixed_by_template(const ViewerState* state) {
    return special_layout(state) != nullptr && state->hyphenation_layout == 0;
}

// The settings, toolbar, menu bar and palette after a confirmed change.
void rebuild_after_change(ViewerState* state) {
    save_viewer_settings(state);
    build_toolbar_list(state);
    build_menu_bar_list(state->menu_ids);
    gr_palette_create();
}

}  // namespace

void input_options(ShellRecord* window) {
    ViewerState* state = shell_viewer_state(window);
    if (!state || begin_command(window, 1, 0) != 1) return;
    int mode = state->input_mode;
    const int confirmed = edit_input_options(&mode);
    end_command(window);
    if (!confirmed) return;
    state->input_mode = mode;
    if (!is_soap_server_state(state)) rebuild_after_change(state);
}

void geometry_options(ShellRecord* window) {
    ViewerState* state = shell_viewer_state(window);
    if (!state || begin_command(window, 1, 0) != 1) return;
    if (state->geometry_rows == 0) state->geometry_rows = kDefaultRackRows;
    if (state->geometry_columns == 0) state->geometry_columns = kDefaultRackColumns;
    if (layout_fixed_by_template(state)) {
        msg_info("Layout of objects on screen can currently not\nbe changed !");
        end_command(window);
        return;
    }
    int mode = state->geometry_mode;
    const int confirmed = edit_layout_options(&mode, &state->geometry_rows, &state->geometry_columns);
    end_command(window);
    if (!confirmed) return;
    state->geometry_mode = mode;
    if (mode == kGeometryHorizontal) choose_horizontal_objects(state);
    clear_special_layout(state);
    place_new_object(window, -1);
    invalidate_layout(state);
    settings_save("viewer_geo_rack_info", "%d %d", state->geometry_rows, state->geometry_columns);
    rebuild_after_change(state);
    redraw_viewer(nullptr, window, nullptr);
}

void choose_horizontal_objects(ViewerState* state) {
    if (state == nullptr || state->object_count <= 0) return;
    std::vector<int> flags(kPickFlags, 0);
    if (pick_objects(state, flags, "Select objects to be shown horizontaly", 0) == 0) return;
    for (int k = 0; k < state->object_count && k + 1 < kPickFlags; ++k)
        if (state->objects[k]) state->objects[k]->split = flags[static_cast<std::size_t>(k) + 1] != 0 ? 1 : 0;
}
