/*
 * Forwards window operations to function pointers held in one process-wide table, so model code
 * can ask for redraws without linking to the window code. A call looks up its slot at that moment,
 * so a newly installed table takes effect with the next call. An empty slot makes a call do
 * nothing or return -1.
 */
#include "viewer/model/model_redraw.h"

namespace {

ModelRedraw& installed() {
    // Made at first use with null slots, so calls before any installation are harmless.
    static ModelRedraw ops;
    return ops;
}

}  // namespace

ModelRedraw install_model_redraw(const ModelRedraw& ops) {
    // Copied first, because installed() is a reference and the assignment below overwrites what it
    // refers to.
    const ModelRedraw previous = installed();
    installed() = ops;
    return previous;
}

void redraw_viewer(plat::Window widget, ShellRecord* window, void* call_data) {
    if (auto f = installed().redraw_viewer) f(widget, window, call_data);
}

void draw_object(ShellRecord* window, int k) {
    if (auto f = installed().draw_object) f(window, k);
}

void redraw_overlay(ShellRecord* window, ViewerObject* object) {
    if (auto f = installed().redraw_overlay) f(window, object);
}

void redraw_overlay_with(ShellRecord* window, ViewerObject* object, const std::function<void()>& draw) {
    if (auto f = installed().redraw_overlay_with) f(window, object, draw);
}

void draw_attached_object(ShellRecord* window, ViewerObject* parent) {
    if (auto f = installed().draw_attached_object) f(window, parent);
}

int place_new_object(ShellRecord* window, int new_flag) {
    auto f = installed().place_new_object;
    return f ? f(window, new_flag) : -1;
}

int remove_data_set(ViewerState* state, ViewerObject* object, int i) {
    auto f = installed().remove_data_set;
    return f ? f(state, object, i) : -1;
}

void viewer_mouse_cb(ShellRecord* window, int double_click, int x, int y, int state, int buttons,
                     int wheel_steps) {
    if (auto f = installed().mouse) f(window, double_click, x, y, state, buttons, wheel_steps);
}
