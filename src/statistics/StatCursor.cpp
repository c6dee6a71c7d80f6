/*
 * Runs the interactive crosshair over a viewer's current object and moves linked crosshairs in the
 * other visible objects that match it by axis unit or point kind. stat_plot_command starts
 * run_cursor, and starts it again after a region drag. Each run gathers a fresh link table,
 * prepares its pixel geometry and then handles events until the pointer leaves, a popup opens, a
 * drag begins or a point callback has run. The readout text and the plot context are process-wide
 * statics that outlast a run. Linked marks have to be erased with their old coordinates before new
 * ones are computed.
 */
#include "statistics/StatCursor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "data/shared_records.h"
#include "display/cursor_lib.h"
#include "display/graph_lib.h"
#include "display/multi_window.h"
#include "display/window_lib.h"
#include "peaks/peak_cursor.h"
#include "peaks/peak_define.h"
#include "peaks/peak_lists.h"
#include "statistics/StatObject.h"
#include "statistics/StatSelect.h"
#include "statistics/StatUnits.h"
#include "statistics/StatViewer.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/registry.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"

namespace {

constexpr int kMaxLinked = 256;
// The two spectrum masks differ in bit 0x200 alone, which is kKindGenericBit. An object with just
// that bit is handled as a spectrum by the cursor, but gather takes link units from it only when
// its sub_kind has one of the kStatSubKinds bits.
constexpr int kSpectrumKinds = 0x3e7e;     // the current object is a spectrum
constexpr int kSpectrumLinkKinds = 0x3c7e;  // a spectrum object for the link codes
constexpr int kTakingPartKinds = 0x7c7e;
constexpr int kStatSubKinds = 0x7ff80;
constexpr int kKindGenericBit = 0x200;
constexpr int kKindMsBits = 0x800 | 0x1000;
constexpr int kTraceTypes = 4 | 64 | 1024 | 0x100000;
// kSubClickable, 0x32, contains the scores bit 2 but not the loadings bit 8, so cursor_help can
// give the two plot types different texts.
constexpr int kSubScores = 2, kSubLoadings = 8, kSubClickable = 0x32;
constexpr int kCursorPpm = 4, kCursorMz = 64, kCursorMin = 128;
constexpr int kFixedColourFlag = 0x4000;
constexpr int kTableRetentionFlag = 0x2000;
// Any one of the three top bits is enough for the test in link; kTableRetentionFlag is one of
// them.
constexpr int kTableOneDLoadingFlags = 0xe000;
// Longest readout in characters; the buffers are declared one larger for the terminating zero.
constexpr std::size_t kReadoutMax = 271;

StatPlotContext& context() {
    static StatPlotContext c;
    return c;
}

// The text stays here after the cursor has ended, so stat_cursor_readout still returns the last
// one. stat_plot_command clears it before the first run.
std::string& readout() {
    static std::string text;
    return text;
}

int first_visible_set(const ViewerObject* o) {
    // The lowest visible index stands for the whole object: gather takes geometry, units and point
    // display from this one set. The second bound keeps the index inside the fixed array even if
    // the count is larger.
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i)
        if (o->data_sets[i].visible) return i;
    return -1;
}

// One object taking part in the cursor.
struct LinkEntry {
    // Not owned. The viewer state holds the object, so an entry is usable only while the object
    // list stays as it was when gather ran.
    ViewerObject* object = nullptr;
    DataSetGeometry g;
    PointDisplay* display = nullptr;  // statistics plots with a display
    // 0 means not linked. A spectrum whose axes are swapped against the current object gets x_link
    // 1 and y_link 2, so its column follows the current y and its row the current x.
    int x_link = 0, y_link = 0;       // 2 follows the current x, 1 the current y
    int kind = -1;                    // the object's kind for a statistics plot
    float y_step = 0, x_step = 0;     // value per pixel
    int x_max = 0, y_max = 0;         // right and top limits of positions
    bool trace = false;               // bucket boxes are drawn here
};

// The link table and the drawing state of the linked crosshairs and boxes.
struct StatPlotLinks {
    // The vectors below run parallel to this one and go as raw pointers with count() to the
    // multi-window drawing calls. Adding or removing an entry therefore requires prepare() again
    // before drawing.
    std::vector<LinkEntry> entries;
    int current = -1;
    // Stays -1 when the current object has no point display. gather and link compare it with the
    // mode of the other displays.
    int points_kind = -1;  // of the current object
    std::vector<GrRect> rects, h_strips, v_strips;
    std::vector<int> h_slots, v_slots, xs, ys, widths, heights, box_slots;
    // Bytes rather than bool, because vector<bool> has no data() to hand to the drawing calls.
    std::vector<uint8_t> linked, boxed;
    bool started = false, boxes_shown = false;

    int count() const { return static_cast<int>(entries.size()); }
    // Sizes all parallel arrays to the final entry table and resets the slots to -1 and the box
    // flags to 0. Call it once the entries are complete and before the first draw.
    void prepare() {
        const std::size_t n = entries.size();
        rects.resize(n);
        for (std::size_t i = 0; i < n; ++i) rects[i] = entries[i].g.rect;
        h_strips.assign(n, GrRect{});
        v_strips.assign(n, GrRect{});
        h_slots.assign(n, -1);
        v_slots.assign(n, -1);
        for (auto* v : {&xs, &ys, &widths, &heights}) v->assign(n, 0);
        box_slots.assign(n, 0);
        linked.assign(n, 1);
        boxed.assign(n, 0);
        for (std::size_t i = 0; i < n; ++i) reset_position(i);
    }
    void reset_position(std::size_t i) {
        xs[i] = rects[i].x + 2;
        ys[i] = rects[i].y + 2;
    }
    void operate(int op) {
        crosshair_multi_window(rects.data(), h_strips.data(), v_strips.data(), h_slots.data(), v_slots.data(),
                               xs.data(), ys.data(), current, count(), linked.data(), op);
    }
    void erase() {
        // The boxes are taken off first, with the positions, sizes and flags they were drawn with.
        // link() and bucket_box_size() overwrite those arrays, so the erase has to come before
        // both. Before the first draw this method does nothing.
        if (boxes_shown)
            mark_box_multi_window(rects.data(), xs.data(), ys.data(), widths.data(), heights.data(), box_slots.data(),
                                  count(), boxed.data(), 1);
        boxes_shown = false;
        if (started) operate(kLinkedErase);
    }
    void draw() {
        // The first draw of a run has to start the crosshairs; later ones only draw them again.
        // remove() clears the flag, so a later draw would start afresh.
        operate(started ? kLinkedDraw : kLinkedStart);
        started = true;
    }
    void remove() {
        erase();
        if (started) operate(kLinkedRemove);
        started = false;
    }
};

// The link codes of a spectrum-like object: its default units (y, x), the
// y unit cleared for a 1D object when asked.
void spectrum_units(const SpectrumHeader* h, bool clear_1d, int* x_unit, int* y_unit) {
    int first = 0, second = 0;
    // The unit of the first axis, y, comes back before that of the second, x, hence the crosswise
    // assignment below.
    display_default_units(h, &first, &second);
    *y_unit = first;
    *x_unit = second;
    if (clear_1d && h->dim_code == 1) *y_unit = 0;
}

// Gathers the objects that take part; false when the current one is not
// among them.
bool gather(ViewerState* state, StatPlotLinks& links) {
    ViewerObject* cur = state->current;
    if (cur == nullptr) return false;
    // An object without a visible data set cannot lead the cursor, so the run ends before anything
    // has been drawn.
    const int ci = first_visible_set(cur);
    if (ci < 0) return false;
    const PointDisplay* cd = stat_plot_record(cur, ci);
    int cur_x = 0, cur_y = 0;
    // A point display has priority as the source of the units; the spectrum header is used only
    // when there is none.
    if (cd != nullptr) {
        links.points_kind = cd->mode;
        cur_x = cd->x_unit;
        cur_y = cd->y_unit;
    } else if (((cur->kind & kSpectrumLinkKinds) || (cur->sub_kind & kStatSubKinds)) &&
               object_data_header(cur, ci) != nullptr) {
        spectrum_units(object_data_header(cur, ci), true, &cur_x, &cur_y);
    }
    for (int k = 0; k < state->object_count && links.count() < kMaxLinked; ++k) {
        ViewerObject* o = state->objects[k].get();
        if (o == nullptr || !o->visible) continue;
        if ((o->kind & kTakingPartKinds) == 0 && (o->sub_kind & kStatSubKinds) == 0) continue;
        const int i = first_visible_set(o);
        if (i < 0) continue;
        LinkEntry e;
        e.object = o;
        if (!object_data_geometry(o, i, &e.g)) continue;
        if ((o->kind & ~kKindFlag) == kKindStatPlot) {
            e.display = stat_plot_record(o, i);
            const int own = e.display != nullptr ? e.display->mode : -1;
            // Points of mode 0 are linked only to other displays of mode 0. A current object of
            // another mode lets every statistics plot in here, and link() decides for each pick
            // whether the two match.
            if (links.points_kind == 0 && (e.display == nullptr || own != 0)) continue;
            e.x_link = 2;
            e.y_link = 1;
            e.kind = o->kind;
        } else {
            if (links.points_kind == 0 || e.g.header == nullptr) continue;
            int xu = 0, yu = 0;
            spectrum_units(e.g.header, false, &xu, &yu);
            // One shared unit on either axis is enough to take part; an object sharing none would
            // have nothing to follow.
            if (yu != cur_x && yu != cur_y && xu != cur_x && xu != cur_y) continue;
            // y tries the current y first and x the current x first, so two objects with ppm (4)
            // on both axes link straight, not crossed. With a 1D current object of x 4 and y 0, a
            // 2D spectrum of 4 and 4 gets 2 for both, and its crosshair moves along the diagonal.
            e.y_link = yu == cur_y ? 1 : yu == cur_x ? 2 : 0;
            e.x_link = xu == cur_x ? 2 : xu == cur_y ? 1 : 0;
        }
        // Taken just before the push, so the count equals the index the entry is about to get. If
        // the current object was filtered out above, the index stays -1 and gather fails.
        if (o == cur) links.current = links.count();
        links.entries.push_back(e);
    }
    return links.current >= 0;
}

// Per entry: the value steps per pixel, the limits and the trace flag.
void setup_entries(StatPlotLinks& links) {
    for (LinkEntry& e : links.entries) {
        float yo = 0, xo = 0;
        // Only the steps are kept. A step of 0 later tells link_cursor_position to leave that
        // coordinate alone.
        display_axis_transform(e.g.header, &e.g.region, &e.g.rect, &yo, &xo, &e.y_step, &e.x_step);
        // The limits lie 4 pixels inside the right and bottom edges; link() clamps the linked
        // crosshairs to them.
        e.x_max = e.g.rect.x + e.g.rect.w - 4;
        e.y_max = e.g.rect.y + e.g.rect.h - 4;
        e.trace = e.g.header != nullptr && (e.g.header->DataTypeCode & kTraceTypes) != 0;
    }
    links.prepare();
}

// The pixel of a value on an axis of an entry.
int entry_pixel(const LinkEntry& e, int axis, double v) {
    int32_t p = 0;
    // Axis 1 is the rows, thus the vertical pixel, and axis 2 the columns. This numbering holds
    // for all value and pixel conversions here.
    const bool rows = axis == 1;
    value_to_pixel(e.g.header, &e.g.region, axis, rows ? e.g.rect.y : e.g.rect.x, rows ? e.g.fy : e.g.fx,
                   static_cast<float>(v), &p);
    return p;
}

void link_cursor_position(const LinkEntry& e, double vx, double vy, int* x, int* y) {
    // A coordinate without a link becomes 0, which the clamp in link() then moves to the top or
    // left edge of the entry's rectangle.
    if (e.y_step != 0) *y = e.y_link == 1 ? entry_pixel(e, 1, vy) : e.y_link == 2 ? entry_pixel(e, 1, vx) : 0;
    if (e.x_step != 0) *x = e.x_link == 2 ? entry_pixel(e, 2, vx) : e.x_link == 1 ? entry_pixel(e, 2, vy) : 0;
}

// The position in display d of the picked point (rectangle origin added).
bool link_same_point(const LinkEntry& e, int points_kind, const PointPick& pick, int* x, int* y) {
    const PointDisplay* d = e.display;
    if (d == nullptr || pick.index < 0) return false;
    const auto k = static_cast<std::size_t>(pick.index);
    const int origin_x = e.object->rect.x, origin_y = e.object->rect.y;
    // With the same mode the index names the same point in both displays, so both coordinates are
    // taken over. Otherwise an axis is copied only if its code equals that of the pick, and the
    // other coordinate keeps the caller's value.
    if (d->mode == points_kind) {
        if (k >= d->px.size() || k >= d->py.size()) return false;
        *x = d->px[k] + origin_x;
        *y = d->py[k] + origin_y;
        return true;
    }
    const bool same_x = d->x_axis_code == pick.x_axis_code, same_y = d->y_axis_code == pick.y_axis_code;
    if (same_x && k < d->px.size()) *x = d->px[k] + origin_x;
    if (same_y && k < d->py.size()) *y = d->py[k] + origin_y;
    return same_x || same_y;
}

// The descriptor of used bucket index, null when there is none.
const BucketDescriptor* used_descriptor(const BucketTable* t, int index) {
    if (t == nullptr || index < 0) return nullptr;
    // usedBucketIndex is read from element 1 on and its entries count from 1. For index 0, element
    // 1 is read, and a 7 there selects descriptors[6]. Every step is range-checked, so an unusable
    // index gives null.
    const auto slot = static_cast<std::size_t>(index) + 1;
    if (slot >= t->usedBucketIndex.size()) return nullptr;
    const int b = t->usedBucketIndex[slot] - 1;
    if (b < 0 || b >= static_cast<int>(t->descriptors.size())) return nullptr;
    return &t->descriptors[static_cast<std::size_t>(b)];
}

// The marker boxes of a bucket: one bucket wide, a fifth of the height in
// 1D entries, the bucket's second-axis size in 2D ones.
void bucket_box_size(const BucketTable* t, int index, StatPlotLinks& links) {
    const BucketDescriptor* d = used_descriptor(t, index);
    for (std::size_t i = 0; i < links.entries.size(); ++i) {
        const LinkEntry& e = links.entries[i];
        // Cleared first, so that a box flagged for an earlier pick is not drawn again when this
        // pick has no descriptor.
        links.boxed[i] = 0;
        if (d == nullptr || !e.trace || static_cast<int>(i) == links.current) continue;
        // The width is the pixel distance between the value 0 and the bucket's extent, so it does
        // not depend on where the bucket lies. abs covers axes that run from high to low, as ppm
        // axes do.
        links.widths[i] = std::abs(entry_pixel(e, 2, d->values[1] - d->values[2]) - entry_pixel(e, 2, 0.0));
        links.heights[i] = e.g.header->dim_code == 1
                               ? e.g.rect.h / 5
                               : std::abs(entry_pixel(e, 1, d->values[4] - d->values[5]) - entry_pixel(e, 1, 0.0));
        links.boxed[i] = 1;
    }
}

// Returns the buffer so that callers can build their std::string in the return statement; the copy
// is made before their local buffer ends. Text longer than n - 1 characters is cut.
char* format(char* buf, std::size_t n, const char* f, auto... v) {
    std::snprintf(buf, n, f, v...);
    return buf;
}

// The text of a picked spectrum by the workspace's cursor-label option.
std::string spectrum_readout(const statObject* s, const PointDisplay* d, const PointPick& pick) {
    const BucketTable* t = s != nullptr ? s->bt.get() : nullptr;
    if (t == nullptr || pick.index < 0 || pick.index >= t->nUsedSpectra) return {};
    const auto k = static_cast<std::size_t>(pick.index);
    if (k >= d->labels.size() || d->labels[k].empty()) return {};
    switch (s->displayOptions.cursorLabel) {
        case 0: return d->labels[k];
        case 1: {
            char name[256] = {};
            dataset_name_from_path(d->labels[k].c_str(), name, sizeof name);
            return name;
        }
        case 2: return k < d->second_labels.size() ? d->second_labels[k] : std::string();
        default: return {};
    }
}

// What one run of the cursor ended with.
enum class Ending { Left, Popup, Drag, Callback };

// The state of one run. ce points into links.entries, so the table must not grow once run_cursor
// has set it.
struct CursorRun {
    ShellRecord* shell = nullptr;
    ViewerState* state = nullptr;
    statObject* stat = nullptr;
    StatPlotLinks links;
    ViewerObject* cur = nullptr;
    LinkEntry* ce = nullptr;
    GrRect status{};
    bool at_pointer = false;
    bool spectrum = false;
    std::vector<std::string> box_lines;

    void show_readout(int x, int y, bool peak_box);
    void link(int x, int y, double vx, double vy, const PointPick& pick);
    Ending event_loop();
};

void CursorRun::show_readout(int x, int y, bool peak_box) {
    if (peak_box) {
        if (!box_lines.empty()) box_lines[0] = readout();
        const GrRect at{x + 5, y - g_draw_geometry.char_height - 5, 0, 0};
        text_box_lines(&at, box_lines, gr_foreground_colour(), gr_background_colour());
        return;
    }
    if (at_pointer) {
        const GrRect at{x + 5, y - g_draw_geometry.char_height - 5, 0, 0};
        window_text_box(&at, readout().c_str(), gr_foreground_colour());
    } else {
        window_text_box(&status, readout().c_str(), gr_foreground_colour());
    }
}

void CursorRun::link(int x, int y, double vx, double vy, const PointPick& pick) {
    const int n = links.count();
    const PointDisplay* cd = ce->display;
    for (int i = 0; i < n; ++i) {
        if (i == links.current) continue;
        LinkEntry& e = links.entries[static_cast<std::size_t>(i)];
        int px = 0, py = 0;
        if (spectrum) {
            if (e.display == nullptr && e.kind == -1) {
                // For a table with one of the one-dimensional loading flags this object gets no
                // position from the cursor; px and py stay 0 and the crosshair rests in the
                // corner.
                const bool loading_1d = (e.object->kind & ~kKindFlag) == kKindLoading && stat != nullptr &&
                                        stat->bt && stat->bt->b &&
                                        (stat->bt->b->format & kTableOneDLoadingFlags) != 0;
                if (!loading_1d) link_cursor_position(e, vx, vy, &px, &py);
            } else if (e.display != nullptr && stat_unit_class0(e.display->unit_code)) {
                // A spectrum position has no point index, so the nearest bucket supplies it. The
                // plot's crosshair moves there only if that point is marked as inside the plot.
                const int b = stat_cursor_nearest_bucket(stat, vx, vy);
                const auto k = static_cast<std::size_t>(b);
                if (b >= 0 && k < e.display->px.size() && k < e.display->inside.size() && e.display->inside[k]) {
                    px = e.display->px[k] + e.object->rect.x;
                    py = e.display->py[k] + e.object->rect.y;
                }
            }
        } else if (cd != nullptr && pick.index >= 0 &&
                   (e.display == nullptr || stat_units_compatible(cd->unit_code, e.display->unit_code))) {
            // Mode 1 displays share the bucket index and are matched directly; other displays need
            // point_display_match_link. Both give pixels relative to the object, so the rectangle
            // origin is added, in the first case by link_same_point itself.
            if (e.kind != -1 && e.display != nullptr && e.display->mode == 1) {
                link_same_point(e, links.points_kind, pick, &px, &py);
            } else if (e.kind != -1 && e.display != nullptr) {
                if (point_display_match_link(ce->display, pick.index, e.display, &px, &py)) {
                    px += e.object->rect.x;
                    py += e.object->rect.y;
                }
            } else if (e.kind == -1 && (e.object->kind & kSpectrumKinds)) {
                // A spectrum has no matching point, so its crosshair goes to the axis values of
                // the picked point instead of the pointer position.
                link_cursor_position(e, pick.parent_x, pick.parent_y, &px, &py);
            }
        }
        // std::clamp needs its lower bound not above the upper one. For a rectangle at x 10 and 3
        // pixels wide, x_max is 9, and the inner max raises the bound to 10.
        links.xs[static_cast<std::size_t>(i)] = std::clamp(px, e.g.rect.x, std::max(e.g.rect.x, e.x_max));
        links.ys[static_cast<std::size_t>(i)] = std::clamp(py, e.g.rect.y, std::max(e.g.rect.y, e.y_max));
    }
    (void)x;
    (void)y;
}

Ending CursorRun::event_loop() {
    const GrRect& rect = ce->g.rect;
    for (;;) {
        const int code = gr_wait_event(1);
        const int wheel = gr_wheel_delta();
        const int x = gr_pointer_x(), y = gr_pointer_y();
        peak_cursor_select_data_set(shell, cur, x, y);
        if (x < rect.x || x > rect.x + rect.w || y < rect.y || y > rect.y + rect.h) return Ending::Left;
        crosshair_move(&rect, x, y);
        // A held button counts as a click only when the wait returned no event of its own.
        const bool left = code == kEventNone && gr_button1_down() != 0;
        const bool right = code == kEventNone && stat_right_button();
        double vx = 0, vy = 0;
        bool peak_box = false;
        PointPick pick;
        if (spectrum) {
            if (wheel != 0) {
                model_wheel_scale_data_sets(cur, x, y, wheel);
                // Rescaling changes the picture under the crosshair, so the object is drawn again
                // and the backing store rebuilt before the crosshair returns. The linked
                // crosshairs stay untouched, because the pointer has not moved to another value.
                if (const int k = object_index(state, cur); k >= 0) draw_object(shell, k);
                cursor_rebuild_backing_store(state);
                crosshair_redraw();
                continue;
            }
            float fx = 0, fy = 0;
            pixel_to_value(ce->g.header, &ce->g.region, 2, x, rect.x, ce->g.fx, &fx);
            pixel_to_value(ce->g.header, &ce->g.region, 1, y, rect.y, ce->g.fy, &fy);
            vx = fx;
            vy = fy;
            int set = -1, index = -1;
            if (object_has_peak_list(cur) && find_nearest_peak(cur, x, y, &set, &index, 0) == 0 && set >= 0 &&
                cur->data_sets[set].peak_flags[0]) {
                box_lines.clear();
                peak_info_text(cur, object_data_header(cur, set), &peak_list(cur, set)[index], &box_lines);
                peak_box = true;
            } else {
                char text[kReadoutMax + 1] = {};
                cursor_text_short(ce->g.header, text, sizeof text, fx, fy, nullptr);
                readout() = text;
            }
            if (right && (cur->kind & kKindGenericBit) && (cur->sub_kind & kStatSubKinds)) {
                if (gr_button3_down()) gr_wait_button3_up();
                reset_command(shell);
                // The last two values are the fractional row and column. With first_row 100, the
                // pointer 30 pixels below the top edge and fy 2 pixels per row, the row is 115.
                cur->last_cursor = PeakCursorPosition{x, y, fy, fx,
                                                      static_cast<float>(ce->g.region.first_row + (y - rect.y) / ce->g.fy),
                                                      static_cast<float>(ce->g.region.first_col + (x - rect.x) / ce->g.fx)};
                model_open_object_popup(shell, kPopupForStatPlot, cur, object_index(state, cur), x, y);
            }
        }
        // Must come before link() below, which overwrites the coordinates needed for erasing.
        links.erase();
        if (!spectrum) {
            const PointDisplay* cd = ce->display;
            const bool picked = cd != nullptr && point_display_pick(ce->display, x - cur->rect.x, y - cur->rect.y,
                                                                    &pick, left, right) != 0;
            if (!picked) pick = PointPick{};
            // The drag is tested before the click callback, so a press that turns into a drag does
            // not also open the point. Displays with z values skip this test.
            if (cd != nullptr && cd->z.empty() && left && peak_cursor_drag_start(0, x, y)) return Ending::Drag;
            if (picked && pick.right_button && (cur->sub_kind & (kSubScores | kSubLoadings))) {
                reset_command(shell);
                // The popup's object, table and position are set before it opens, so that they
                // belong to this click and not to the start of the run.
                stat_plot_set_context(shell, x, y);
                const int which = (cur->sub_kind & kSubScores) ? kPopupForScores : kPopupForLoadings;
                model_open_object_popup(shell, which, cur, object_index(state, cur), x, y);
                return Ending::Popup;
            }
            const int set = first_visible_set(cur);
            const auto* d = set >= 0 ? dynamic_cast<const StatPlotData*>(cur->data_sets[set].record.get()) : nullptr;
            if (picked && pick.left_button && d != nullptr && d->point_callback != nullptr) {
                // Message line, linked marks, crosshair and text box are all cleaned up before the
                // callback, which may draw on its own. run_cursor therefore leaves out its cleanup
                // for Ending::Callback.
                restore_message_line();
                links.remove();
                crosshair_stop();
                window_text_box(&status, readout().c_str(), gr_foreground_colour());
                text_box_clear();
                d->point_callback(shell, cur, pick.index);
                invalidate_layout(state);
                redraw_viewer(nullptr, shell, nullptr);
                return Ending::Callback;
            }
            if (pick.index < 0) readout().clear();
            else if (cd->mode == 0) readout() = spectrum_readout(stat, cd, pick);
            else readout() = stat_bucket_readout(stat != nullptr ? stat->bt.get() : nullptr, cd, pick);
            // Labels can be longer than the readout allows, unlike the texts formatted in a fixed
            // buffer.
            if (readout().size() > kReadoutMax) readout().resize(kReadoutMax);
        } else {
            if (right && (cur->kind & kKindMsBits)) {
                reset_command(shell);
                model_open_object_popup(shell, kPopupForMs, cur, object_index(state, cur), x, y);
                return Ending::Popup;
            }
            if (left && peak_cursor_drag_start(0, x, y)) return Ending::Drag;
        }
        show_readout(x, y, peak_box);
        link(x, y, vx, vy, pick);
        links.draw();
        if (!spectrum && ce->display != nullptr && ce->display->mode == 1 && pick.index >= 0) {
            // The boxes use the positions link() has just set, so this comes after it. They appear
            // only for a picked point of a mode 1 display, and in the entries whose trace flag is
            // set.
            bucket_box_size(stat != nullptr ? stat->bt.get() : nullptr, pick.index, links);
            mark_box_multi_window(links.rects.data(), links.xs.data(), links.ys.data(), links.widths.data(),
                                  links.heights.data(), links.box_slots.data(), links.count(), links.boxed.data(), 2);
            links.boxes_shown = true;
        }
    }
}

const char* cursor_help(const ViewerObject* o) {
    if ((o->kind & ~kKindFlag) == kKindStatPlot && (o->sub_kind & kSubClickable))
        return "click left at items to get spectra";
    if ((o->kind & ~kKindFlag) == kKindStatPlot && (o->sub_kind & kSubLoadings))
        return "additional options via right click";
    return "to exit cursor just move out of window";
}

// One run of the cursor from start to its ending.
Ending run_cursor(ShellRecord* shell, ViewerState* state) {
    CursorRun run;
    run.shell = shell;
    run.state = state;
    run.stat = state->stat_current;
    if (!gather(state, run.links)) return Ending::Left;
    setup_entries(run.links);
    run.cur = state->current;
    // Taken after gather has finished, since a further push_back could move the entries.
    run.ce = &run.links.entries[static_cast<std::size_t>(run.links.current)];
    run.spectrum = (run.cur->kind & kSpectrumKinds) != 0;
    run.at_pointer = run.cur->cursor_text != 0;
    cursor_rebuild_backing_store(state);
    while (gr_button1_down()) gr_next_event();
    stat_forget_right_presses();
    // The linked crosshairs and boxes lie in other objects' rectangles, so drawing must not be
    // clipped to the current one.
    gr_clip_off(0, 0, g_draw_geometry.width, g_draw_geometry.height);
    gr_set_line_width(0);
    if (run.ce->g.header != nullptr) display_check_axis_pair(run.ce->g.header);
    const GrRect& rect = run.ce->g.rect;
    window_status_line_rect(&rect, &run.status, kStatusLineChars * g_draw_geometry.char_width);
    int x = gr_pointer_x(), y = gr_pointer_y();
    // A pointer outside the rectangle only moves the starting position to the centre. The loop
    // reads the real pointer with its first event and ends the run if it is still outside.
    if (x < rect.x || x > rect.x + rect.w || y < rect.y || y > rect.y + rect.h) {
        x = rect.x + rect.w / 2;
        y = rect.y + rect.h / 2;
    }
    stat_plot_set_context(shell, x, y);
    std::optional<Ending> ending;
    {
        // The input block and the prompt last until the inner scope closes, so both are gone
        // before the final readout is written.
        ShellInputBlock input(shell);
        MessageLinePrompt prompt(cursor_help(run.cur));
        crosshair_start(&rect, x, y, 0);
        ending = run.event_loop();
        if (*ending != Ending::Callback) {
            run.links.remove();
            crosshair_stop();
        }
    }
    if (*ending != Ending::Callback) {
        if (run.at_pointer) text_box_clear();
        // Writes the last readout to the status line, also when it was shown at the pointer during
        // the run.
        window_text_box(&run.status, readout().c_str(), gr_foreground_colour());
    }
    return *ending;
}

}  // namespace

const StatPlotContext& stat_plot_context() { return context(); }
const std::string& stat_cursor_readout() { return readout(); }

void stat_plot_set_context(ShellRecord* shell, int x, int y) {
    ViewerState* state = shell_viewer_state(shell);
    StatPlotContext& c = context();
    // Plain pointers into the viewer state, null when there is no state or no current item. They
    // are not refreshed when the state changes, only by the next call.
    c.object = state != nullptr ? state->current : nullptr;
    c.table = state != nullptr && state->stat_current != nullptr ? state->stat_current->bt.get() : nullptr;
    c.x = x;
    c.y = y;
}

int stat_plot_has_data(ViewerObject* object) {
    if (object == nullptr || (object->kind & ~kKindFlag) != kKindStatPlot) return 0;
    // Looks at data set 0, whether visible or not, unlike the cursor, which takes the first
    // visible set.
    PointDisplay* d = stat_plot_record(object, 0);
    return d != nullptr && point_display_molecule(d) != nullptr ? 1 : 0;
}

namespace {

std::atomic<StatPlotCommandRun> g_stat_plot_command_run{nullptr};

}  // namespace

// Returns the handler that was set before, so a caller can put it back. Null restores the built-in
// cursor.
StatPlotCommandRun stat_plot_command_set_run(StatPlotCommandRun run) { return g_stat_plot_command_run.exchange(run); }

void stat_plot_command(ShellRecord* shell) {
    if (const StatPlotCommandRun run = g_stat_plot_command_run.load()) return run(shell);
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr || state->current == nullptr) return;
    // When the command cannot begin, the readout and the drawing stay as they are.
    if (!begin_command(shell, kCommandInteractive2, kCommandBusy | kCommandInteractive)) return;
    readout().clear();
    while (run_cursor(shell, state) == Ending::Drag) model_define_region_with_mouse(shell);
    // Reached after every ending but a drag, which loops. Everything is then redrawn, so no cursor
    // marks remain.
    reset_command(shell);
    draw_object(shell, kAllObjects);
}

std::string stat_axis_readout(int code, double v, int index, const char* text) {
    // A null title and an empty one are treated alike and select the form without text. For index
    // 2, code 4096 then gives "3" and code 16384 "3 PC"; for the value 12.3, code 32768 gives
    // "12.30 %". Codes 2, 1024 and 2048 cut the value to a whole number, so 7.9 reads "7".
    const bool has_text = text != nullptr && text[0] != '\0';
    char buf[kReadoutMax + 1] = {};
    switch (code) {
        case 2:
        case 1024:
        case 2048:
            return has_text ? format(buf, sizeof buf, "%d %s", static_cast<int>(v), text)
                            : format(buf, sizeof buf, "%d", static_cast<int>(v));
        case 4096:
        case 8192:
            return has_text ? format(buf, sizeof buf, "%d %s", index + 1, text)
                            : format(buf, sizeof buf, "%d", index + 1);
        case 16384:
            return has_text ? format(buf, sizeof buf, "%d %s", index + 1, text)
                            : format(buf, sizeof buf, "%d PC", index + 1);
        case 32768:
            return has_text ? format(buf, sizeof buf, "%3.2f %s", v, text) : format(buf, sizeof buf, "%3.2f %%", v);
        default: return {};
    }
}

std::string stat_bucket_readout(const BucketTable* t, const PointDisplay* d, const PointPick& pick) {
    if (d == nullptr || pick.index < 0) return {};
    char buf[kReadoutMax + 1] = {};
    const int xu = d->x_unit, yu = d->y_unit;
    // Axes without ppm, m/z or minutes are described by their titles and codes. If the x part is
    // empty the whole readout is empty, even when y has text.
    if ((xu & (kCursorPpm | kCursorMz | kCursorMin)) == 0) {
        const std::string a = stat_axis_readout(pick.x_axis_code, pick.parent_x, pick.index, d->x_title);
        const std::string b = stat_axis_readout(pick.y_axis_code, pick.parent_y, pick.index, d->y_title);
        return !a.empty() && !b.empty() ? a + ", " + b : a;
    }
    if ((d->word_5 & kFixedColourFlag) != 0) {
        if (xu != 0 && yu != 0) return format(buf, sizeof buf, "bucket: %3.2f, %3.2f", pick.parent_y, pick.parent_x);
        return format(buf, sizeof buf, "bucket: %3.2f", pick.parent_x);
    }
    const BucketDescriptor* bd = used_descriptor(t, pick.index);
    // A null table also ends here, because used_descriptor returns null for it; the lines below
    // can use t freely.
    if (bd == nullptr || !t->b) return {};
    const double* v = bd->values;
    if (t->b->dimension != 1) {
        if (xu == kCursorPpm && yu == kCursorPpm)
            return format(buf, sizeof buf, "bucket: %3.2f - %3.2f ppm, %3.2f - %3.2f ppm", v[1], v[2], v[4], v[5]);
        if (xu == kCursorMz && yu == kCursorMin) {
            // Tables with this flag show single values instead of ranges: values[3] as the time
            // and values[0] as the mass. The number counts from 1, so index 4 reads "bucket:5".
            if (t->b->format & kTableRetentionFlag)
                return format(buf, sizeof buf, "bucket:%d, %6.4f min, %8.5f m/z", pick.index + 1, v[3], v[0]);
            return format(buf, sizeof buf, "bucket: %3.2f - %3.2f m/z, %3.2f - %3.2f min", v[1], v[2], v[4], v[5]);
        }
        return {};
    }
    if (xu == kCursorPpm) return format(buf, sizeof buf, "bucket: %3.2f - %3.2f ppm", v[1], v[2]);
    // Equal limits would print the same mass twice, so they fall through to the single form: 180.5
    // and 180.5 give "bucket: 180.50000 m/z".
    if (xu == kCursorMz && v[1] != v[2]) return format(buf, sizeof buf, "bucket: %.5f - %.5f m/z", v[1], v[2]);
    if (xu == kCursorMz) return format(buf, sizeof buf, "bucket: %.5f m/z", v[1]);
    if (xu == kCursorMin) return format(buf, sizeof buf, "bucket: %3.2f - %3.2f min", v[1], v[2]);
    return {};
}

int stat_cursor_nearest_bucket(const statObject* s, double x, double y) {
    if (s == nullptr || !s->bt) return -1;
    // The search takes y before x, the reverse of this function's own parameters.
    return find_nearest_bucket(s->bt.get(), y, x, 0, nullptr, nullptr);
}
