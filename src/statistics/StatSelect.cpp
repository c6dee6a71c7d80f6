/*
 * Lets the user choose points in statistics plots by click, by box or from a list, and records the
 * choice in the caller's flag array. stat_select_points fills the one shared SelectionState, opens
 * a SelectionScope and then waits for events until a right click, the toolbar's end or an
 * interrupt. The toolbar callbacks get no data of their own and find window, flags and labels in
 * that state, so it has to be filled before the toolbar opens. On leaving, the scope puts the
 * window back and empties the state, while the flags keep what was chosen.
 */
#include "statistics/StatSelect.h"

#include <cstring>
#include <span>
#include <vector>

#include "data/axis_units.h"
#include "data/region.h"
#include "data/shared_records.h"
#include "display/graph_lib.h"
#include "display/mouse_lib.h"
#include "display/window_lib.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WButtons.h"
#include "toolkit/WSelect.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_events.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

// Squared normalised distance within which a click picks a point.
constexpr double kPickDistance = 0.0005;
constexpr int kButtonFlags = 0x401;

struct SelectionState {
    ShellRecord* window = nullptr;
    // Owned by the caller; entry k belongs to point k of the plots, both from 0. Null outside a
    // running choice, which is how the toolbar callbacks know that there is nothing to change.
    int32_t* flags = nullptr;
    // May be null, in which case stat_select_from_list does nothing.
    const char* const* labels = nullptr;
    // The length of flags, and of labels when given. Every write to the flags has to stay below
    // it.
    int count = 0;
    bool spectra = true;
    std::vector<int> objects;  // indices of the taking-part objects
    // Set by stat_selection_done and polled by the waiting loops, which do the actual leaving.
    int done = 0;
};

SelectionState& selection() {
    static SelectionState s;
    return s;
}

const char* needs_message(bool spectra) {
    return spectra ? "spectra selection needs influence, scores or hottelings plots"
                   : "bucket selection needs loadings plot";
}

// The index of the object's first visible data set, -1 when none.
int first_visible(const ViewerObject* o) {
    // Only the first visible data set counts: a statistics plot behind another visible data set is
    // not found.
    for (int i = 0; i < o->data_set_count; ++i)
        if (o->data_sets[i].visible) return i;
    return -1;
}

// The point display of the object's first visible data set, null when it is
// no statistics plot; index receives the data set.
PointDisplay* visible_plot(ViewerObject* o, int* index) {
    const int i = o != nullptr ? first_visible(o) : -1;
    if (index) *index = i;
    return i >= 0 ? stat_plot_record(o, i) : nullptr;
}

// Whether the object's plot takes part in the choice of the mode.
PointDisplay* taking_part(ViewerObject* o, bool spectra) {
    PointDisplay* p = visible_plot(o, nullptr);
    if (p == nullptr) return nullptr;
    // For spectra the plot's own mode decides and must be 0. For buckets that mode is not looked
    // at, only bit 8 of the object's sub_kind.
    if (spectra ? p->mode != 0 : (o->sub_kind & 8) == 0) return nullptr;
    return p;
}

// The point of axis value v, false when the axis cannot convert it.
bool value_point(const SpectrumHeader* h, int axis, double v, double* point) {
    // The conversion works in float, so the value is narrowed on the way in. On failure *point
    // keeps its old value.
    float p = 0.0f;
    if (unit_value_to_point(h, axis, static_cast<float>(v), &p) != 0) return false;
    *point = p;
    return true;
}

ShellRecord* selection_window() {
    return selection().window != nullptr ? selection().window : CurrentWindowGet();
}

// The taking-part object under the pointer (its first visible data set's
// rectangle holds it), null when none.
ViewerObject* listed_object_at(ShellRecord* window, int x, int y, int* k_out) {
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr) return nullptr;
    // Where plots overlap, the first in list order wins, unlike in flip_at_pointer, which goes on
    // to the others. Indices are checked against the current object count on every use.
    for (const int k : selection().objects) {
        if (k < 0 || k >= state->object_count) continue;
        ViewerObject* o = state->objects[k].get();
        int i = -1;
        if (visible_plot(o, &i) == nullptr) continue;
        const GrRect* r = object_data_rect(o, i);
        if (r != nullptr && rect_contains_point(r, x, y)) {
            if (k_out) *k_out = k;
            return o;
        }
    }
    return nullptr;
}

// Points the taking-part plots' marks at the flags (null clears them).
void show_flags(ShellRecord* window, const int32_t* flags) {
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr) return;
    for (const int k : selection().objects)
        if (k >= 0 && k < state->object_count)
            if (PointDisplay* p = visible_plot(state->objects[k].get(), nullptr)) point_display_set_highlight(p, flags);
}

void redraw_listed(ShellRecord* window) {
    const std::vector<int>& list = selection().objects;
    stat_redraw_objects(window, list.data(), static_cast<int>(list.size()));
}

// A left click: every listed plot under the pointer becomes current and
// flips the flag of its point nearest the pointer.
void flip_at_pointer(ShellRecord* window) {
    SelectionState& s = selection();
    ViewerState* state = shell_viewer_state(window);
    const int x = gr_pointer_x(), y = gr_pointer_y();
    // Runs over a copy, so that the loop stays valid even if the shared list changes during the
    // calls inside it.
    for (const int k : std::vector<int>(s.objects)) {
        if (state == nullptr || k < 0 || k >= state->object_count) continue;
        ViewerObject* o = state->objects[k].get();
        int i = -1;
        if (visible_plot(o, &i) == nullptr) continue;
        const GrRect* r = object_data_rect(o, i);
        if (r == nullptr || !rect_contains_point(r, x, y)) continue;
        select_object(state, k);
        const int point = stat_nearest_plot_point(window, o, x, y);
        // The limit matters because a plot may hold more points than there are flags.
        if (point >= 0 && point < s.count) s.flags[point] = s.flags[point] ? 0 : 1;
    }
    redraw_listed(window);
}

// The scoped changes of a running choice: command state, mouse callback,
// message line, toolbar and the plots' marks.
class SelectionScope {
public:
    // The old mouse callback is saved by the initialiser before the body replaces it. While the
    // choice runs the window's own callback does nothing, and stat_select_points reads the buttons
    // itself.
    SelectionScope(ShellRecord* window, bool spectra) : window_(window), saved_mouse_(window->button_callback) {
        window_->button_callback = stat_ignore_mouse;
        show_attention(spectra ? "click (left) at toolbar icons  or  spectrum objects"
                               : "click (left) at toolbar icons  or  loadings");
        // Each table ends with a null entry. Both modes share the two area callbacks, which take
        // the mode from selection(); only spectra can also be picked from a list.
        static const ToolButton spectra_buttons[] = {
            {"cb", 116, kButtonFlags, "select from list", stat_select_from_list},
            {"cb", 117, kButtonFlags, "select spectra in area", stat_select_in_area},
            {"cb", 118, kButtonFlags, "unselect spectra in area", stat_unselect_in_area},
            {nullptr, 0, 0, nullptr, nullptr}};
        static const ToolButton bucket_buttons[] = {
            {"cb", 117, kButtonFlags, "select buckets in area", stat_select_in_area},
            {"cb", 118, kButtonFlags, "unselect buckets in area", stat_unselect_in_area},
            {nullptr, 0, 0, nullptr, nullptr}};
        toolbar_ = spectra ? ButtonShellOpen(window, "Select spectra", spectra_buttons, nullptr, stat_selection_done)
                           : ButtonShellOpen(window, "Select loadings", bucket_buttons, nullptr, stat_selection_done);
    }
    ~SelectionScope() {
        // Closed only while it is still the current toolbar, so that another one opened since is
        // left alone.
        if (toolbar_ != nullptr && ButtonShellGet() == toolbar_) ButtonShellClose();
        window_->button_callback = saved_mouse_ != nullptr ? saved_mouse_ : viewer_mouse_cb;
        restore_message_line();
        show_flags(window_, nullptr);
        redraw_listed(window_);
        // Must come last: show_flags and redraw_listed above still read the object list from the
        // state.
        selection() = SelectionState{};
    }
    // A copy would restore the window and empty the state a second time.
    SelectionScope(const SelectionScope&) = delete;
    SelectionScope& operator=(const SelectionScope&) = delete;

private:
    ShellRecord* window_;
    ShellButtonCallback saved_mouse_;
    ShellRecord* toolbar_ = nullptr;
};

}  // namespace

void stat_ignore_mouse(ShellRecord*, int, int, int, int, int, int) {}

// Applies the same test as taking_part does for spectra, but needs no running choice.
int stat_has_spectra_plot(ViewerState* state) {
    if (state == nullptr) return 0;
    for (int k = 0; k < state->object_count; ++k) {
        const PointDisplay* p = visible_plot(state->objects[k].get(), nullptr);
        if (p != nullptr && p->mode == 0) return 1;
    }
    return 0;
}

int stat_nearest_plot_point(ShellRecord*, ViewerObject* object, int x, int y) {
    int i = -1;
    const PointDisplay* p = visible_plot(object, &i);
    if (p == nullptr || p->npoints < 1) return -1;
    DataSetGeometry g;
    if (!object_data_geometry(object, i, &g)) return -1;
    // Turns the pixel into a fractional column of the shown region: with first_col 100, the
    // rectangle at x 50 and fx 4, a pointer at 90 gives column 110.
    const double c = g.region.first_col + static_cast<double>(x - g.rect.x) / g.fx;
    const double r = g.region.first_row + static_cast<double>(y - g.rect.y) / g.fy;
    // A plot of one point, or of equal values, has no span: it counts as 1.
    double col_span = g.region.last_col - g.region.first_col;
    double row_span = g.region.last_row - g.region.first_row;
    if (col_span == 0) col_span = 1;
    if (row_span == 0) row_span = 1;
    // The shortest of the three lengths, so that neither coordinate vector is read past its end.
    const std::size_t n = std::min({static_cast<std::size_t>(p->npoints), p->x.size(), p->y.size()});
    int best = -1;
    // Starting from the limit makes points too far away lose at once, and -1 remains when none is
    // near. Offsets of 0.01 of the span both ways give 0.0002 and can be picked; 0.02 both ways
    // give 0.0008 and cannot.
    double smallest = kPickDistance;
    for (std::size_t k = 0; k < n; ++k) {
        double ck = 0, rk = 0;
        // Axis 2 runs along the columns and axis 1 along the rows. A point that cannot be
        // converted is skipped without shifting the numbers of those after it.
        if (!value_point(g.header, 2, p->x[k], &ck) || !value_point(g.header, 1, p->y[k], &rk)) continue;
        const double dc = (ck - c) / col_span, dr = (rk - r) / row_span;
        const double d = dc * dc + dr * dr;
        // Strictly smaller, so of two points equally near the one with the lower index is taken.
        if (d < smallest) {
            smallest = d;
            best = static_cast<int>(k);
        }
    }
    return best;
}

void stat_redraw_objects(ShellRecord* window, const int* indices, int count) {
    if (indices == nullptr) return;
    for (int i = 0; i < count; ++i) draw_object(window, indices[i]);
}

// flags must have an entry for every used spectrum or bucket of the table and stay valid until the
// return. Changes go straight into it, and no way of leaving takes them back.
void stat_select_points(ShellRecord* window, const BucketTable* table, int32_t* flags, const char* const* labels,
                        int spectra_mode) {
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr || table == nullptr || flags == nullptr) return;
    // Asked before the shared state is touched, so a refusal leaves everything as it was.
    if (!begin_command(window, kCommandInteractive2, 0)) return;
    SelectionState& s = selection();
    s = SelectionState{};
    s.window = window;
    s.spectra = spectra_mode != 0;
    s.flags = flags;
    s.labels = labels;
    s.count = s.spectra ? table->nUsedSpectra : table->nUsedBuckets;
    for (int k = 0; k < state->object_count; ++k)
        if (taking_part(state->objects[k].get(), s.spectra)) s.objects.push_back(k);
    // Done once for the whole choice; later changes of the flags need only a redraw.
    show_flags(window, flags);
    {
        // The inner block makes the scope end before end_command, so the window is restored while
        // the command is still running.
        SelectionScope scope(window, s.spectra);
        while (gr_button1_down() || gr_button3_down()) gr_next_event();
        // Together with the wait above this keeps the click that started the choice from counting
        // as its first pick or as its end.
        stat_forget_right_presses();
        while (!stat_right_button()) {
            if (state->interrupt) {
                // Cleared here because leaving the loop is the answer to it.
                state->interrupt = 0;
                break;
            }
            gr_wait_event(1);
            if (selection().done || stat_right_button()) break;
            if (gr_button1_down()) {
                // Waiting for the release makes one press flip a point only once. The pointer is
                // read after it, so the place of release counts.
                gr_wait_button1_up();
                flip_at_pointer(window);
            }
        }
    }
    end_command(window);
}

// Waits for its own left press, whose position selects the plot. A right click or the toolbar's
// end before that leaves the flags unchanged.
void stat_mark_points_in_area(ShellRecord* window, int value) {
    SelectionState& s = selection();
    if (window == nullptr || s.flags == nullptr) return;
    while (!gr_button1_down()) {
        gr_wait_event(1);
        if (s.done || stat_right_button()) return;
    }
    ViewerObject* o = listed_object_at(window, gr_pointer_x(), gr_pointer_y(), nullptr);
    int i = -1;
    PointDisplay* p = o != nullptr ? visible_plot(o, &i) : nullptr;
    DataSetGeometry g;
    if (p == nullptr || !object_data_geometry(o, i, &g)) {
        msg_info(needs_message(s.spectra));
        return;
    }
    // A click without a drag gives back the shown region: no box.
    Region box = g.region;
    if (mouse_define_region(g.header, &box, &g.rect, 2, 0) != 1 || std::memcmp(&box, &g.region, sizeof box) == 0)
        return;
    // s.count joins the limits because flags is written at k. A negative count is raised to 0
    // first, as the cast would turn it into a huge number.
    const std::size_t n = std::min({static_cast<std::size_t>(p->npoints), p->x.size(), p->y.size(),
                                    static_cast<std::size_t>(std::max(s.count, 0))});
    for (std::size_t k = 0; k < n; ++k) {
        double ck = 0, rk = 0;
        if (!value_point(g.header, 2, p->x[k], &ck) || !value_point(g.header, 1, p->y[k], &rk)) continue;
        // Points on the border count as inside. Comparing point positions rather than axis values
        // makes the test independent of the direction in which the axis runs.
        if (rk >= box.first_row && rk <= box.last_row && ck >= box.first_col && ck <= box.last_col)
            s.flags[k] = value;
    }
}

// Redraws even when no box was drawn; the callback below differs only in clearing the flags.
void stat_select_in_area(plat::Window, void*, void*) {
    ShellRecord* w = selection_window();
    stat_mark_points_in_area(w, 1);
    redraw_listed(w);
}

void stat_unselect_in_area(plat::Window, void*, void*) {
    ShellRecord* w = selection_window();
    stat_mark_points_in_area(w, 0);
    redraw_listed(w);
}

void stat_select_from_list(plat::Window, void*, void*) {
    SelectionState& s = selection();
    if (s.flags == nullptr || s.labels == nullptr || s.count < 1) return;
    std::vector<const char*> items(s.labels, s.labels + s.count);
    // The list of names has to end with a null pointer, so it is copied and extended here.
    items.push_back(nullptr);
    // The dialog works on a copy, so cancelling leaves the caller's flags untouched. Only a result
    // of 0 copies them back, as 0 or 1.
    std::vector<int> flags(s.flags, s.flags + s.count);
    int count = s.count;
    const int cancelled = SelectList(ToplevelGet(), "spectra ignored", nullptr, items, flags, &count, {});
    if (cancelled == 0)
        for (int k = 0; k < s.count; ++k) s.flags[k] = flags[static_cast<std::size_t>(k)] != 0 ? 1 : 0;
    redraw_listed(selection_window());
}

void stat_selection_done(ShellRecord*) {
    selection().done = 1;
    redraw_viewer(nullptr, selection_window(), nullptr);
}

// Asking uses up the counted presses: once the button is up, a second call returns false. A right
// click that ends the wait for a box therefore ends the whole choice only if the button is still
// held afterwards.
bool stat_right_button() {
    // The press is taken also while the button is held, so that it counts once.
    const bool pressed = gr_take_button_presses(static_cast<int>(plat::kStateRight)) != 0;
    return gr_button3_down() != 0 || pressed;
}

// The number taken is dropped on purpose, as only the emptying of the count is wanted.
void stat_forget_right_presses() { gr_take_button_presses(static_cast<int>(plat::kStateRight)); }
