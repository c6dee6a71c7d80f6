#include "viewer/Viewer_menu.h"

#include <algorithm>

#include "patterns/Viewer_pattern.h"
#include "statistics/StatViewer.h"
#include "toolkit/CommonShell.h"
#include "toolkit/WShell.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_lib.h"
#include "tools/HyphenationRun.h"
#include "viewer/Viewer_dde.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_misc.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_panel.h"
#include "viewer/Viewer_requests.h"

namespace {

constexpr int kHelpMenuId = 0x40;

// The teardown of the exit, on a window whose viewer root holds its state.
void tear_down(ShellRecord* window, ViewerRoot* root) {
    ViewerState* state = root->state.get();
    // No more drawing or input.
    ShellExposeDisable(window);
    window->button_callback = nullptr;
    window->focus_callback = nullptr;
    // Data panels (the hyphenation rack without its question: the run goes
    // with the state), settings and the font class.
    if (state->hyphenation != nullptr) set_panel_owner(free_panel, state->hyphenation->panel);
    close_panels_of_kind(-1);
    save_viewer_settings(state);
    settings_save_int(kFontClassFile, g_draw_geometry.font_size_class);
    // Every object of the window.
    for (int i = 0; i < state->object_count && i < kMaxObjects; ++i) release_object(&state->objects[i]);
    state->object_count = 0;
    state->current = nullptr;
    state->current_index = -1;
    // The guard taken for the exit goes with the state.
    reset_command(window);
    // Statistics workspaces and the state.
    stat_free_all_workspaces(state);
    window->client_data = nullptr;
    free_viewer_state(&root->state);
    // Every pattern of the pool.
    pattern_pool_clear();
    stop_dde_server();
    // Service requests no longer reach this window.
    service_target_set(nullptr);
}

}  // namespace

// --- menu-id lists ------------------------------------------------------------------------

void add_menu_id(int* list, int capacity, int id) {
    if (!list || capacity < 2 || list[0] == 0) return;
    int n = 0;
    while (n < capacity && list[n] != 0) {
        if (list[n] == id) return;
        ++n;
    }
    if (n >= capacity - 1) return;  // no room for one more and the 0
    if (list[n - 1] == kHelpMenuId) {
        list[n - 1] = id;
        list[n] = kHelpMenuId;
    } else {
        list[n] = id;
    }
    list[n + 1] = 0;
}

void remove_menu_id(int* list, int id) {
    if (!list) return;
    int w = 0;
    for (int r = 0; list[r] != 0; ++r)
        if (list[r] != id) list[w++] = list[r];
    list[w] = 0;
}

// --- assembly -------------------------------------------------------------------------------

void mark_unavailable_groups(ViewerState* state, int available_mask) {
    if (!state) return;
    struct Bit {
        ButtonGroup group;
        int bit;
    };
    for (const Bit b : {Bit{kGroupEdit, 2}, Bit{kGroupEditAdvanced, 4}, Bit{kGroup3DEdit, 8},
                        Bit{kGroupMolecule, 16}, Bit{kGroupToolButtons, 32}})
        if (!(available_mask & b.bit)) state->button_place[b.group] = kGroupUnavailable;
}

// --- exit ---------------------------------------------------------------------------------------

void exit_viewer(void*, ShellRecord* window) {
    ViewerRoot* root = get_viewer_root();
    if (!window || !root || root->shell != window || !root->state) return;
    // Refused while a command runs.
    if (!begin_command(window, kCommandBusy, 0)) return;
    tear_down(window, root);
    // The window closes without calling back.
    window->close_callback = nullptr;
    ShellCloseRequestSet(window, nullptr);
    root->shell = nullptr;
    ShellClose(window);
}

void viewer_close_cb(ShellRecord* window) {
    ViewerRoot* root = get_viewer_root();
    if (!window || !root || root->shell != window || !root->state) return;
    // The window is being destroyed: nothing can keep it, so nothing is
    // refused, and it is not closed again.
    tear_down(window, root);
    window->close_callback = nullptr;
    root->shell = nullptr;
}

void viewer_close_request(ShellRecord* window) { exit_viewer(nullptr, window); }
