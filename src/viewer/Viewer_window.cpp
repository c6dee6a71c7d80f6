#include "viewer/Viewer_window.h"

#include "toolkit/err_lib.h"
#include "viewer/Viewer_objects.h"
#include "viewer/Viewer_stub.h"

namespace {
// Never set: every call restores the message line (the hint shown at start
// is gone after the first one; later calls change nothing visible).
bool g_start_hint_cleared = false;
}  // namespace

void invalidate_layout(ViewerState* state) {
    if (state) state->layout_valid = 0;
}

int place_new_object(ShellRecord*, int) { return not_available_in_build("place_new_object"); }

void redraw_viewer(plat::Window, ShellRecord*, void*) { not_available_in_build("redraw_viewer"); }

void apply_display_options(ViewerState*, ViewerObject*) { not_available_in_build("apply_display_options"); }

void viewer_mouse_cb(ShellRecord*, int, int, int, int, int, int) {
    clear_start_hint_once();
    not_available_in_build("viewer_mouse_cb");
}

void clear_start_hint_once(void) {
    if (!g_start_hint_cleared) restore_message_line();
}

void hscroll_cb(ShellRecord*, int) { not_available_in_build("hscroll_cb"); }
void vscroll_cb(ShellRecord*, int) { not_available_in_build("vscroll_cb"); }

void drop_files(ShellRecord*, char**) { not_available_in_build("drop_files"); }
void focus_lost(plat::Window, ShellRecord*, void*) { not_available_in_build("focus_lost"); }

int remove_data_sets(ViewerObject*, int) { return not_available_in_build("remove_data_sets"); }

int init_1d_trace(ViewerState*, ViewerObject*, const int*, const float*) {
    return not_available_in_build("init_1d_trace");
}
int init_2d_display(ViewerState*, ViewerObject*, const int*, const float*) {
    return not_available_in_build("init_2d_display");
}
