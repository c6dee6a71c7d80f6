// The crosshair of the current display window and the crosshairs and
// marker boxes of linked windows.
//
// Lines are drawn on the screen in the foreground colour and erased by
// copying back the one-pixel strips they cover, either from the common
// slot (a copy of the undisturbed window) or from one pixmap per strip.
#include <algorithm>
#include <cmath>

#include "data/region.h"
#include "data/fb_lib.h"
#include "display/cursor_lib.h"
#include "display/multi_window.h"
#include "display/window_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_events.h"

namespace {

// While active is 0, move, erase, redraw and stop return at once. The linked-window calls read
// common_slot from here too.
CrosshairState g_cross{0, 0, 0, 0, 0, 0, {}, {}, -1, -1, -1, 0, {}};

bool rect_usable(const GrRect* rect) { return rect != nullptr && rect->w > 0 && rect->h > 0; }

// Slot 0 is refused because the copies below use 0 for the screen; -1 marks a strip without a
// pixmap.
bool strip_slot_usable(int slot) { return slot > 0 && slot < kPixmapSlots && gr_pixmap_used(slot); }

// The rectangle a strip pixmap was made for: copies go to and come from its
// own origin, wherever the strip lies now.
GrRect slot_rect(int slot) {
    GrRect r{};
    gr_pixmap_rect(slot, &r);
    return r;
}

void copy_strip_in(const GrRect& strip, int slot) {
    if (!strip_slot_usable(slot)) return;
    const GrRect dst = slot_rect(slot);
    gr_copy_area(&strip, &dst, 0, slot, 2);
}

void copy_strip_out(const GrRect& strip, int slot) {
    if (!strip_slot_usable(slot)) return;
    const GrRect src = slot_rect(slot);
    gr_copy_area(&src, &strip, slot, 0, 4);
}

// The pixel of a value along one axis of a linked window. A 1D data set
// keeps its one axis in the header's first entries and its bounds in the
// columns of the region.
int32_t linked_pixel(const SpectrumHeader* header, const Region* region, int axis, int origin, float factor,
                     float value) {
    int32_t pixel = 0;
    // The 1D case is worked out here: point 120 with first_col 20, factor 2 and origin 50 gives
    // (120 - 20) * 2 + 50 = 250. A value that cannot be converted to a point gives 0, without the
    // origin.
    if (header->dim_code == 1 && axis == 2) {
        int32_t point = 0;
        if (unit_value_to_point_int(header, 1, value, &point) != 0) return 0;
        const double p = (point - static_cast<double>(region->first_col)) * factor;
        // The clamp keeps the cast within int32_t with room left for the origin; NaN and infinity
        // cannot be cast and become 0.
        return std::isfinite(p) ? static_cast<int32_t>(std::clamp(p, -2.0e9, 2.0e9)) + origin : 0;
    }
    value_to_pixel(header, region, axis, origin, factor, value, &pixel);
    return pixel;
}

void draw_in_foreground(const GrRect* rect, int x, int y) {
    gr_set_colour(gr_foreground_colour());
    crosshair_draw_lines(rect, x, y);
}

}  // namespace

const CrosshairState& crosshair_state() { return g_cross; }

// --- building blocks ---------------------------------------------------------------------

void crosshair_strips(const GrRect* rect, GrRect* h_strip, GrRect* v_strip, int x, int y) {
    if (rect == nullptr) return;
    if (h_strip) *h_strip = GrRect{rect->x + 1, y - 1, rect->w - 2, 1};
    if (v_strip) *v_strip = GrRect{x, rect->y + 1, 1, rect->h - 2};
}

// Makes the strip pixmaps but copies no pixels; crosshair_copy_background must follow before a
// line is drawn. The slots are overwritten without being freed, so they must hold no pixmap on
// entry. With a common slot they stay unchanged.
void crosshair_save_background(const GrRect* rect, GrRect* h_strip, GrRect* v_strip, int x, int y, int* h_slot,
                               int* v_slot) {
    if (rect == nullptr || h_strip == nullptr || v_strip == nullptr) return;
    crosshair_strips(rect, h_strip, v_strip, x, y);
    if (g_cross.common_slot >= 0) return;
    if (h_slot) *h_slot = gr_pixmap_create(h_strip, -1);
    if (v_slot) *v_slot = gr_pixmap_create(v_strip, -1);
}

// Reads the screen as it is now, so it has to run while no crosshair is drawn there; otherwise the
// lines are saved as background and reappear at the next restore.
void crosshair_copy_background(const GrRect* rect, GrRect* h_strip, GrRect* v_strip, int x, int y, int h_slot,
                               int v_slot) {
    if (rect == nullptr || h_strip == nullptr || v_strip == nullptr) return;
    crosshair_strips(rect, h_strip, v_strip, x, y);
    if (g_cross.common_slot >= 0) return;
    copy_strip_in(*h_strip, h_slot);
    copy_strip_in(*v_strip, v_slot);
}

void crosshair_restore_background(const GrRect* rect, GrRect* h_strip, GrRect* v_strip, int x, int y, int h_slot,
                                  int v_slot) {
    if (rect == nullptr || h_strip == nullptr || v_strip == nullptr) return;
    crosshair_strips(rect, h_strip, v_strip, x, y);
    if (g_cross.common_slot >= 0) {
        gr_copy_area(h_strip, h_strip, g_cross.common_slot, 0, 4);
        gr_copy_area(v_strip, v_strip, g_cross.common_slot, 0, 4);
        return;
    }
    copy_strip_out(*h_strip, h_slot);
    copy_strip_out(*v_strip, v_slot);
}

void crosshair_free_background(int* h_slot, int* v_slot) {
    // With a common slot the strips own no pixmaps, and the common one is left to whoever supplied
    // it.
    if (g_cross.common_slot >= 0) return;
    for (int* slot : {h_slot, v_slot}) {
        if (slot == nullptr) continue;
        if (*slot >= 0) gr_pixmap_free(*slot);
        *slot = -1;
    }
}

void crosshair_draw_lines(const GrRect* rect, int x, int y) {
    if (!rect_usable(rect)) return;
    // Each line has its own strict test, so a point on or beyond an edge drops just that line. For
    // rect {100, 50, 200, 100}, y = 80 draws from x = 102 to 296, while y = 50 or 150 draws no
    // horizontal line.
    if (y > rect->y && y < rect->y + rect->h) {
        gr_move_to(rect->x + 2, y);
        gr_line_to(rect->x + rect->w - 4, y);
    }
    if (x > rect->x && x < rect->x + rect->w) {
        gr_move_to(x, rect->y + 2);
        gr_line_to(x, rect->y + rect->h - 4);
    }
}

// --- the crosshair of the current window ------------------------------------------------------

void crosshair_start(const GrRect* rect, int x, int y, int slot) {
    if (!rect_usable(rect)) return;
    crosshair_stop();
    gr_warp_pointer(x, y);
    g_cross.x_min = rect->x + 2;
    g_cross.x_max = rect->x + rect->w - 4;
    g_cross.y_min = rect->y + 3;
    g_cross.y_max = rect->y + rect->h - 4;
    g_cross.x = x;
    g_cross.y = y;
    // Must be set before crosshair_save_background, which makes strip pixmaps only without a
    // common slot. A number outside the slot range counts as none.
    g_cross.common_slot = slot >= 0 && slot < kPixmapSlots ? slot : -1;
    g_cross.h_slot = -1;
    g_cross.v_slot = -1;
    g_cross.window = *rect;
    g_cross.active = 1;
    crosshair_save_background(rect, &g_cross.h_strip, &g_cross.v_strip, x, y, &g_cross.h_slot, &g_cross.v_slot);
    crosshair_copy_background(rect, &g_cross.h_strip, &g_cross.v_strip, x, y, g_cross.h_slot, g_cross.v_slot);
    draw_in_foreground(rect, x, y);
}

void crosshair_move(const GrRect* rect, int x, int y) {
    if (!g_cross.active || (x == g_cross.x && y == g_cross.y)) return;
    // The strips are recomputed from the stored window and position, so erasing after these change
    // would restore the wrong place. An unusable rect keeps the former window.
    crosshair_erase();
    if (rect_usable(rect)) g_cross.window = *rect;
    g_cross.x = x;
    g_cross.y = y;
    crosshair_redraw();
}

void crosshair_erase() {
    if (!g_cross.active) return;
    crosshair_restore_background(&g_cross.window, &g_cross.h_strip, &g_cross.v_strip, g_cross.x, g_cross.y,
                                 g_cross.h_slot, g_cross.v_slot);
}

// Copies the background again before drawing, so anything drawn in the window since
// crosshair_erase is kept in the strip pixmaps. A common slot is not refreshed here.
void crosshair_redraw() {
    if (!g_cross.active) return;
    crosshair_copy_background(&g_cross.window, &g_cross.h_strip, &g_cross.v_strip, g_cross.x, g_cross.y,
                              g_cross.h_slot, g_cross.v_slot);
    draw_in_foreground(&g_cross.window, g_cross.x, g_cross.y);
}

// Records the position without drawing. Erase first: with the lines still visible, the next erase
// would restore strips at the new point and leave the old lines standing.
void crosshair_set_position(int x, int y) {
    g_cross.x = x;
    g_cross.y = y;
}

void crosshair_stop() {
    if (!g_cross.active) return;
    // Erasing needs active still set and common_slot still in place, so both are cleared only
    // afterwards.
    crosshair_erase();
    crosshair_free_background(&g_cross.h_slot, &g_cross.v_slot);
    g_cross.common_slot = -1;
    g_cross.active = 0;
}

// --- linked windows ---------------------------------------------------------------------------

void crosshair_multi_window(const GrRect* rects, GrRect* h_strips, GrRect* v_strips, int* h_slots, int* v_slots,
                            const int* xs, const int* ys, int current, int count, const uint8_t* linked,
                            int operation) {
    if (!rects || !h_strips || !v_strips || !h_slots || !v_slots || !xs || !ys || !linked) return;
    for (int i = 0; i < count; ++i) {
        if (i == current || !linked[i] || !rect_usable(&rects[i])) continue;
        const GrRect* r = &rects[i];
        switch (operation) {
            case kLinkedStart:
                crosshair_save_background(r, &h_strips[i], &v_strips[i], xs[i], ys[i], &h_slots[i], &v_slots[i]);
                crosshair_copy_background(r, &h_strips[i], &v_strips[i], xs[i], ys[i], h_slots[i], v_slots[i]);
                draw_in_foreground(r, xs[i], ys[i]);
                break;
            case kLinkedErase:
                crosshair_restore_background(r, &h_strips[i], &v_strips[i], xs[i], ys[i], h_slots[i], v_slots[i]);
                break;
            case kLinkedDraw:
                crosshair_copy_background(r, &h_strips[i], &v_strips[i], xs[i], ys[i], h_slots[i], v_slots[i]);
                crosshair_draw_lines(r, xs[i], ys[i]);
                break;
            case kLinkedRemove:
                crosshair_restore_background(r, &h_strips[i], &v_strips[i], xs[i], ys[i], h_slots[i], v_slots[i]);
                crosshair_free_background(&h_slots[i], &v_slots[i]);
                break;
            default:
                break;
        }
    }
}

// Prepares the arrays that multi_window_positions reads. Skipped windows keep their old entries
// except for relations, which is zeroed first and stays 0 without a current header.
void multi_window_setup(SpectrumHeader* const* headers, const Region* regions, const GrRect* rects,
                        const uint8_t* linked, uint8_t* relations, float* fx, float* fy, float* y_steps,
                        float* x_steps, int* x_max, int* y_max, int* x_min, int* y_min, int current, int count) {
    if (!headers || !regions || !rects || !linked || !relations || !fx || !fy || !y_steps || !x_steps || !x_max ||
        !y_max || !x_min || !y_min)
        return;
    const bool has_current = current >= 0 && current < count && headers[current] != nullptr;
    for (int i = 0; i < count; ++i) {
        relations[i] = 0;
        if (!linked[i] || headers[i] == nullptr) continue;
        const GrRect& r = rects[i];
        window_scale_factors(&regions[i], &r, &fx[i], &fy[i]);
        float y_origin = 0.0f, x_origin = 0.0f;
        display_axis_transform(headers[i], &regions[i], &r, &y_origin, &x_origin, &y_steps[i], &x_steps[i]);
        x_max[i] = r.x + r.w;
        y_max[i] = r.y + r.h;
        x_min[i] = r.x + 5;
        y_min[i] = r.y + 5;
        if (has_current) relations[i] = static_cast<uint8_t>(dataset_axis_relation(headers[current], headers[i]));
    }
}

void multi_window_positions(SpectrumHeader* const* headers, const Region* regions, const GrRect* rects,
                            const float* fx, const float* fy, const float* y_steps, const float* x_steps, int* xs,
                            int* ys, const int* x_max, const int* y_max, const uint8_t* linked,
                            const uint8_t* relations, float x_value, float y_value, int count) {
    if (!headers || !regions || !rects || !fx || !fy || !y_steps || !x_steps || !xs || !ys || !x_max || !y_max ||
        !linked || !relations)
        return;
    for (int i = 0; i < count; ++i) {
        if (!linked[i] || headers[i] == nullptr) continue;
        // Which of the current window's values lands on each axis.
        float along_x = x_value, along_y = y_value;
        // With x_value 8.2 and y_value 120, relation 1 swaps them, 2 and 4 use 8.2 on both axes, 3
        // uses 120 on both, and other values keep each on its own axis.
        switch (relations[i]) {
            case 1: along_x = y_value; along_y = x_value; break;
            case 2:
            case 4: along_x = along_y = x_value; break;
            case 3: along_x = along_y = y_value; break;
            default: break;
        }
        const GrRect& r = rects[i];
        // An axis with step 0 gets pixel 0, which the clamp below turns into the window's near
        // edge when the origin is not negative; crosshair_draw_lines then leaves that line out.
        const int32_t py = y_steps[i] != 0.0f ? linked_pixel(headers[i], &regions[i], 1, r.y, fy[i], along_y) : 0;
        const int32_t px = x_steps[i] != 0.0f ? linked_pixel(headers[i], &regions[i], 2, r.x, fx[i], along_x) : 0;
        // std::max keeps the upper bound from falling below the lower one, which std::clamp does
        // not allow.
        xs[i] = std::clamp<int>(px, r.x, std::max(r.x, x_max[i]));
        ys[i] = std::clamp<int>(py, r.y, std::max(r.y, y_max[i]));
    }
}

// --- marker boxes ----------------------------------------------------------------------------------

void window_mark_box(const GrRect* rect, int x, int y, int width, int height, int slot, int operation) {
    if (!rect_usable(rect) || width <= 0 || height <= 0) return;
    // The far edges are taken from the unclipped start, so clipping one side does not shift the
    // other. Rect {100, 50, 200, 100} with a 20 by 10 box at (105, 80) gives x 100 to 115 and y 75
    // to 85.
    int x1 = std::max(x - width / 2, rect->x);
    int y1 = std::max(y - height / 2, rect->y);
    const int x2 = std::min(x - width / 2 + width, rect->x + rect->w);
    const int y2 = std::min(y - height / 2 + height, rect->y + rect->h);
    if (x2 <= x1 || y2 <= y1) return;
    if (operation == 1) {
        // One row more above and below the box, {100, 74, 15, 12} in that example. The slot is
        // read at screen coordinates, so its content must be laid out that way.
        const GrRect area{x1, y1 - 1, x2 - x1, y2 - y1 + 2};
        gr_copy_area(&area, &area, slot, 0, 4);
    } else if (operation == 2) {
        gr_set_colour(gr_foreground_colour());
        gr_draw_rect(x1, y1, x2, y2);
    }
}

void mark_box_multi_window(const GrRect* rects, const int* xs, const int* ys, const int* widths, const int* heights,
                           const int* slots, int count, const uint8_t* linked, int operation) {
    if (!rects || !xs || !ys || !widths || !heights || !slots || !linked) return;
    for (int i = 0; i < count; ++i)
        if (linked[i]) window_mark_box(&rects[i], xs[i], ys[i], widths[i], heights[i], slots[i], operation);
}
