// The wheel, right-press and left-press paths of the drawing area's mouse
// callback.
#include <algorithm>

#include "chemistry/Viewer_MS.h"
#include "display/graph_lib.h"
#include "display/window_lib.h"
#include "peaks/Viewer_peak.h"
#include "statistics/StatViewer.h"
#include "toolkit/CommonShell.h"
#include "toolkit/w_gr_events.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_3d.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/Viewer_overlay.h"
#include "viewer/Viewer_popup.h"
#include "viewer/Viewer_popup_cmds.h"
#include "viewer/Viewer_window.h"

namespace {

constexpr int kStatisticsTool = 11;
constexpr int kCursorKinds = 0x7ffe;  // every kind but molecules

// Strips the flag bit so that a kind can be compared with == against a single kKind value.
int plain(const ViewerObject* o) { return o->kind & ~kKindFlag; }

bool holds(const ViewerObject* o, int x, int y) {
    return o != nullptr && o->visible && rect_contains_point(&o->rect, x, y) != 0;
}

// The drawing area's own input stays blocked while the left press runs.
class InputBlock {
public:
    // Input is enabled again in the destructor, so the early returns of mouse_left_press cannot
    // leave the window blocked. Copying is deleted because a copy would enable it a second time.
    explicit InputBlock(ShellRecord* shell) : shell_(shell) { ShellInputDisable(shell_); }
    ~InputBlock() { ShellInputEnable(shell_); }
    InputBlock(const InputBlock&) = delete;
    InputBlock& operator=(const InputBlock&) = delete;

private:
    ShellRecord* shell_;
};

// Object k becomes current with its marks and both scrollbars.
void make_current(ShellRecord* shell, ViewerState* s, int k) {
    select_object(s, k);
    draw_current_object_marks(s);
    update_hscrollbar(shell);
    update_vscrollbar(shell);
}

// Popup commands read their target from these two fields, so they are set before a popup is
// opened.
void record_popup_object(ViewerState* s, ViewerObject* o, int k) {
    s->popup.object = o;
    s->popup.object_index = k;
}

// The click command of the object the left press stopped at.
void run_click_command(ShellRecord* shell, ViewerState* s) {
    // Works on s->current, so left_press_on must have made the pressed object current before this
    // runs. A current object that does not pass the check ends the command quietly.
    ViewerObject* o = check_current_object(s, s->current, kCursorKinds, kPlaneRulePlanes, nullptr);
    if (o == nullptr) return;
    if (tool_id() == kStatisticsTool && s->stat_current != nullptr) stat_plot_command(shell);
    else peak_cursor(shell, o, 3, nullptr, 0);
}

// A left press on a point of a plot whose points carry a callback runs
// that callback with the point's index; false when there is none.
bool run_point_callback(ShellRecord* shell, ViewerState* s, ViewerObject* o, int x, int y) {
    int set = 0;
    while (set < o->data_set_count && !o->data_sets[set].visible) ++set;
    // Looks at the first visible data set. The cast gives null for a record that is no statistics
    // plot, and the caller then falls back to the click command.
    auto* d = set < o->data_set_count ? dynamic_cast<StatPlotData*>(o->data_sets[set].record.get()) : nullptr;
    if (d == nullptr || d->point_callback == nullptr || d->point_display == nullptr) return false;
    PointPick pick;
    // The pick works in coordinates relative to the object: a press at (130, 80) in a rectangle
    // starting at (100, 50) is looked up at (30, 30).
    if (point_display_pick(d->point_display.get(), x - o->rect.x, y - o->rect.y, &pick, 1) == 0 || pick.index < 0)
        return false;
    gr_wait_button1_up();
    d->point_callback(shell, o, pick.index);
    // The callback gets the shell and the object and may change what is shown, so the layout is
    // worked out again before the redraw.
    invalidate_layout(s);
    redraw_viewer(nullptr, shell, nullptr);
    return true;
}

// What the left press does with object k: 1 when it is done, 0 when the
// search stops at this object, -1 when it goes on with the next one below.
int left_press_on(ShellRecord* shell, ViewerState* s, int k, int x, int y) {
    ViewerObject* o = s->objects[k].get();
    // Selection and popup target are set before the kinds are told apart, because the handlers
    // below and run_click_command rely on the current object.
    make_current(shell, s, k);
    record_popup_object(s, o, k);
    if (selector_box_at(o, x, y) >= 0 && overlay_legend_popup(shell, o, x, y)) return 1;
    const int kind = plain(o);
    // A result of 0 from ms_spectrum_at_cursor means the press was used up there.
    if (kind == kKindMs1D && ms_spectrum_at_cursor(shell, o, x, y, 1) == 0) return 1;
    if (kind & kKindMolecule) {
        // An attached molecule normally fills a quarter of its parent; here it is given the
        // parent's whole rectangle before the rotation starts.
        if (o->attached_marker != 0)
            if (const ViewerObject* parent = parent_of_attached(s, o)) o->rect = parent->rect;
        mol_rotate_with_mouse(object_molecule(o, 0));
        draw_current_object_marks(s);
        draw_object(shell, k);
        return 1;
    }
    if (kind == kKindStatPlot) {
        if (stat_plot_has_data(o)) {
            PointDisplay* d = stat_plot_record(o, 0);
            // A null molecule is passed on when the plot has no display record. Plots without data
            // of their own try the point callback first and then the click command.
            mol_rotate_with_mouse(d != nullptr ? point_display_molecule(d) : nullptr);
        } else if (!run_point_callback(shell, s, o, x, y)) {
            run_click_command(shell, s);
        }
        return 1;
    }
    if ((kind & kKind3D) && current_plane(o, 0) == kPlaneCube) {
        rotate_3d_view(shell, o);
        draw_object(shell, s->current_index);
        // After the rotation the search goes on, so an object lying under the cube can still react
        // to the same press.
        return -1;
    }
    if (kind == kKindChromatogram && hyphenation_run_cursor(shell, o) != 0) return -1;
    return 0;
}

}  // namespace

void mouse_wheel_turn(ShellRecord* shell, int steps) {
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr || steps == 0) return;
    const int x = gr_pointer_x();
    const int y = gr_pointer_y();
    if (x < 0 || y < 0) return;
    // Objects later in the list lie on top, so the search runs backwards and the topmost visible
    // object under the pointer takes the whole turn.
    for (int k = s->object_count - 1; k >= 0; --k) {
        ViewerObject* o = s->objects[k].get();
        if (!holds(o, x, y)) continue;
        select_object(s, k);
        draw_current_object_marks(s);
        wheel_scale_data_sets(o, x, y, steps);
        draw_object(shell, k);
        return;
    }
}

void mouse_right_press(ShellRecord* shell, int x, int y) {
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return;
    for (int k = s->object_count - 1; k >= 0; --k) {
        ViewerObject* o = s->objects[k].get();
        if (!holds(o, x, y)) continue;
        make_current(shell, s, k);
        // A spectrum press that is handled returns before the popup target is recorded, so the
        // earlier target stays in place.
        if (plain(o) == kKindMs1D && ms_spectrum_at_cursor(shell, o, x, y, 1) == 0) return;
        record_popup_object(s, o, k);
        if (overlay_legend_popup(shell, o, x, y)) return;
        open_object_popup(shell, o, k, x, y);
        return;
    }
}

void mouse_left_press(ShellRecord* shell, int x, int y) {
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return;
    if (s->popup.active) {
        // While a popup is up, a left press just dismisses it and does not reach the objects
        // below.
        s->popup.active = 0;
        return;
    }
    InputBlock block(shell);
    ViewerObject* stopped = nullptr;
    for (int k = s->object_count - 1; k >= 0 && stopped == nullptr; --k) {
        if (!holds(s->objects[k].get(), x, y)) continue;
        const int step = left_press_on(shell, s, k, x, y);
        if (step == 1) return;
        if (step == 0) stopped = s->objects[k].get();
    }
    // Nothing is left to do when no object lies under the pointer or when those hit passed the
    // press on.
    if (stopped == nullptr) return;
    if (stopped->cursor_v_on) {
        // The standing vertical cursor is switched off and erased before the click command starts
        // its own.
        stopped->cursor_v_on = 0;
        redraw_overlay(shell, stopped);
    }
    run_click_command(shell, s);
}
