#include "statistics/StatLoadingSearch.h"

#include <algorithm>

#include "display/graph_lib.h"
#include "display/multi_window.h"
#include "peaks/peak_cursor.h"
#include "peaks/peak_define.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_events.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

// The plot of the object's first statistics-plot data set and its index.
PointDisplay* picking_plot(ViewerObject* o, int* set) {
    if (o == nullptr) return nullptr;
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i)
        if (PointDisplay* d = stat_plot_record(o, i)) {
            *set = i;
            return d;
        }
    return nullptr;
}

bool holds(const GrRect& r, int x, int y) { return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h; }

// Draws the object again under the crosshair.
void redraw_under_crosshair(ShellRecord* window, ViewerState* state, ViewerObject* o) {
    crosshair_erase();
    if (const int k = object_index(state, o); k >= 0) draw_object(window, k);
    cursor_rebuild_backing_store(state);
    crosshair_redraw();
}

}  // namespace

void stat_pick_buckets(ShellRecord* window, const char* message) {
    ViewerState* state = shell_viewer_state(window);
    ViewerObject* o = state != nullptr ? state->current : nullptr;
    int set = -1;
    PointDisplay* d = picking_plot(o, &set);
    const GrRect* rect = d != nullptr ? object_data_rect(o, set) : nullptr;
    if (rect == nullptr || rect->w <= 0 || rect->h <= 0) return;
    if (gr_button3_down()) gr_wait_button3_up();
    ShellInputBlock input(window);
    point_display_clear_selection(d);
    if (const int k = object_index(state, o); k >= 0) draw_object(window, k);
    cursor_rebuild_backing_store(state);
    int x = gr_pointer_x(), y = gr_pointer_y();
    if (!holds(*rect, x, y)) {
        x = rect->x + rect->w / 2;
        y = rect->y + rect->h / 2;
    }
    MessageLinePrompt prompt(message);
    crosshair_start(rect, x, y, 0);
    for (;;) {
        const int code = gr_wait_event(1);
        if (code == kEventNone && gr_button3_down()) break;
        x = gr_pointer_x();
        y = gr_pointer_y();
        if (holds(*rect, x, y)) crosshair_move(rect, x, y);
        if (code != kEventNone || !gr_button1_down()) continue;
        gr_wait_button1_up();
        const int k = point_display_nearest(d, x - o->rect.x, y - o->rect.y);
        if (k < 0 || static_cast<std::size_t>(k) >= std::min(d->selection_flags.size(), d->selection_colours.size()))
            continue;
        const auto i = static_cast<std::size_t>(k);
        d->selection_colours[i] = gr_foreground_colour();
        d->selection_flags[i] = d->selection_flags[i] == 0 ? kPickedPoint : 0;
        redraw_under_crosshair(window, state, o);
    }
    crosshair_stop();
}

std::vector<int> stat_picked_points(ViewerObject* object) {
    int set = -1;
    const PointDisplay* d = picking_plot(object, &set);
    std::vector<int> out;
    if (d == nullptr) return out;
    for (std::size_t k = 0; k < d->selection_flags.size(); ++k)
        if (d->selection_flags[k] != 0) out.push_back(static_cast<int>(k));
    return out;
}
