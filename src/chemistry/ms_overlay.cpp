/*
 * Marks, on the trace of a mass spectrum, the points that have an MS/MS scan, and loads the scan
 * behind a mark near the pointer. Drawing and hit testing both take their positions from
 * ms_precursor_mark_position, so a mark is found where it was drawn. Positions are relative to the
 * object, as its pixmap needs; the hit test adds the object's origin before comparing with the
 * pointer. Records that are not MS and marks outside the displayed region are passed over.
 */
#include "chemistry/ms_overlay.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "chemistry/Viewer_MS.h"
#include "display/display_lib.h"
#include "display/window_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"

namespace {

// The cast also yields null for a record of another type, so callers test one pointer for a bad
// index and a foreign record alike.
DataSetMS* ms_record(ViewerObject* object, int i) {
    if (object == nullptr || i < 0 || i >= object->data_set_count || i >= kMaxDataSets) return nullptr;
    return dynamic_cast<DataSetMS*>(object->data_sets[i].record.get());
}

// Keeps the loops inside msms_children even when the stored count is negative or too large.
int mark_count(const DataSetMS* d) { return std::clamp(d->scans.msms_child_count, 0, kMsMaxMsmsChildren); }

// The data set's rectangle relative to its object (where the pixmap draws).
GrRect area_in_object(const ViewerObject* object, int i) {
    GrRect r = object->data_sets[i].rect;
    r.x -= object->rect.x;
    r.y -= object->rect.y;
    return r;
}

}  // namespace

int ms_precursor_mark_position(ViewerObject* object, int i, int k, const GrRect& area, int mark_size, int* x,
                               int* y) {
    DataSetMS* d = ms_record(object, i);
    if (d == nullptr || k < 0 || k >= mark_count(d)) return -1;
    const Region& region = d->region;
    const int point = d->scans.msms_children[k].point;
    if (point < region.first_col || point > region.last_col) return -1;
    const int offset = point - region.first_col;
    float fx = 1.0f, fy = 1.0f;
    // Two scales are in play: this one divides the width by last minus first column, the trace's
    // one by the number of points. With columns 100 to 199 in 500 pixels, point 150 has offset 50,
    // which lands at 252 on the first scale and 250 on the second.
    window_scale_factors(&region, &area, &fx, &fy);
    const int column = static_cast<int>(static_cast<float>(offset) * fx) + area.x;
    // The trace's own columns: pixels per displayed point, at least one.
    const int points = region.last_col - region.first_col + 1;
    const float per_point = std::max(1.0f, static_cast<float>(area.w) / static_cast<float>(std::max(points, 1)));
    const int trace_column = d->trace.trace_rect[0] + static_cast<int>(static_cast<float>(offset) * per_point);
    int lowest = 0, row = 0;
    polyline_y_range(&d->trace, trace_column - 1, trace_column + 1, &lowest, &row);
    // Keeps marks out of the strip of three text heights at the top. With area y 0, height 300 and
    // text height 12, top is 264, and a row of 280 becomes 258 for mark size 3.
    const int top = area.y + area.h - 3 * g_draw_geometry.char_height;
    if (row > top) row = top - 2 * mark_size;
    if (x) *x = column;
    if (y) *y = row;
    return 0;
}

void ms_draw_precursor_marks(ViewerObject* object, int i, int colour) {
    DataSetMS* d = ms_record(object, i);
    if (d == nullptr || mark_count(d) == 0) return;
    const GrRect area = area_in_object(object, i);
    gr_set_colour(colour);
    for (int k = 0; k < mark_count(d); ++k) {
        int x = 0, y = 0;
        if (ms_precursor_mark_position(object, i, k, area, kMsMarkSize, &x, &y) != 0) continue;
        gr_fill_rect(x - kMsMarkSize, y - kMsMarkSize, x + kMsMarkSize, y + kMsMarkSize);
    }
}

void draw_ms_overlays(ViewerObject* object) {
    if (object == nullptr) return;
    for (int i = 0; i < object->data_set_count && i < kMaxDataSets; ++i) {
        DataSetMS* d = ms_record(object, i);
        if (d == nullptr || mark_count(d) == 0) continue;
        // Sets without marks leave the loop pass before this switch, so each redirection is paired
        // with the return to the window below.
        gr_draw_to_pixmap(object->shown_pixmap >= 0 ? object->shown_pixmap : object->bgr_spec);
        ms_draw_precursor_marks(object, i, data_set_color(object, i));
        gr_draw_to_window();
    }
}

int ms_spectrum_at_cursor(ShellRecord* shell, ViewerObject* object, int x, int y, int redraw) {
    if (object == nullptr || (object->kind & kKindMs1D) == 0) return -1;
    gr_wait_button1_up();
    // The nearest mark of the visible data sets, below 10 pixels (squared
    // distance below 100); the first of equals wins.
    int best_set = -1, best_mark = -1;
    long best = 100;
    for (int i = 0; i < object->data_set_count && i < kMaxDataSets; ++i) {
        DataSetMS* d = ms_record(object, i);
        if (d == nullptr || !object->data_sets[i].visible) continue;
        const GrRect area = area_in_object(object, i);
        for (int k = 0; k < mark_count(d); ++k) {
            int mx = 0, my = 0;
            if (ms_precursor_mark_position(object, i, k, area, kMsMarkSize, &mx, &my) != 0) continue;
            const long dx = mx + object->rect.x - x, dy = my + object->rect.y - y;
            // Offsets of 6 and 7 pixels give 85 and count as a hit; 6 and 8 give exactly 100 and
            // do not.
            if (dx * dx + dy * dy < best) {
                best = dx * dx + dy * dy;
                best_set = i;
                best_mark = k;
            }
        }
    }
    if (best_set < 0) return -1;
    DataSetMS* d = ms_record(object, best_set);
    auto run = std::make_unique<SpectrumHeader>();
    str_copy_n(run->path, d->header.path, sizeof run->path);
    strip_companion_suffix(run->path, "2rr");
    // The scan reference holds only a pointer to run, so run has to live until the load returns.
    const MsScanRef scan{run.get(), d->scans.msms_children[best_mark].scan};
    const int origin = data_set_origin(object, best_set) == 8 ? 8 : 32;
    std::vector<std::string> names;
    model_load_objects(names, nullptr, 0, 0, 0, origin, 1, shell, &scan, nullptr);
    if (redraw) redraw_viewer(nullptr, shell, nullptr);
    return 0;
}
