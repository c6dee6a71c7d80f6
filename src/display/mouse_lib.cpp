/*
 * Runs the mouse dialogues of the drawing area: picking a window, waiting for clicks, dragging a
 * rubber band and turning its pixel box into region bounds. mouse_drag_box is the core; it keeps
 * its state in a DragBand and writes the corners through the caller's pointers. The region and
 * zoom commands wait for a left press, run that drag and convert the corners with the window's
 * scale factors. The band is erased by copying strips back from a background pixmap slot, so that
 * slot must hold the window's picture before a drag.
 */
#include "display/mouse_lib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "data/fb_lib.h"
#include "data/region.h"
#include "display/cursor_lib.h"
#include "display/multi_window.h"
#include "display/window_lib.h"
#include "toolkit/WShortHelp.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/checked_number.h"

int rect_index_at(const GrRect* rects, int count, int x, int y) {
    if (rects == nullptr) return -1;
    // Searched from the last to the first, so the later of two overlapping rectangles wins. Both
    // edges count as inside: with {0,0,10,10} and {10,0,10,10} a click at x = 10, y = 5 gives
    // index 1.
    for (int i = count - 1; i >= 0; --i) {
        const GrRect& r = rects[i];
        if (x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h) return i;
    }
    return -1;
}

int window_pick_rect(const GrRect* rects, int count, const char* prompt) {
    if (rects == nullptr || count <= 0) return -1;
    if (prompt != nullptr) show_attention(prompt);
    for (;;) {
        const int code = gr_wait_event(1);
        if (code == kEventEscape) return -1;
        if (gr_button1_down() || gr_button2_down() || gr_button3_down()) {
            // The position is read before the release is waited for, so the point of the press
            // counts and not where the button is let go.
            gr_pointer_refresh();
            const int x = gr_pointer_x();
            const int y = gr_pointer_y();
            if (gr_button1_down()) gr_wait_button1_up();
            if (gr_button2_down()) gr_wait_button2_up();
            if (gr_button3_down()) gr_wait_button3_up();
            return rect_index_at(rects, count, x, y);
        }
    }
}

void mouse_wait_event(int* x, int* y) {
    const GrRect area{g_draw_geometry.inner_x, g_draw_geometry.inner_y, g_draw_geometry.inner_width,
                      g_draw_geometry.inner_height};
    // The pointer is first brought into the drawing area. ESC does not end this wait, only a
    // button does.
    gr_pointer_into_rect(&area);
    for (;;) {
        gr_wait_event(1);
        if (gr_button1_down() || gr_button2_down() || gr_button3_down()) break;
    }
    gr_pointer_refresh();
    if (x) *x = gr_pointer_x();
    if (y) *y = gr_pointer_y();
    // Only the left button is waited out; a middle or right one can still be down on return.
    if (gr_button1_down()) gr_wait_button1_up();
}

// --- rubber bands ---------------------------------------------------------------

namespace {

constexpr const char kNoBackgroundCopy[] = "No suitable background copy available";
constexpr const char kBackgroundError[] = "Internal error in background memory handling";
constexpr const char kZoomPrompt[] = "Define region: Click left - keep clicked & drag box - release";
constexpr const char kClickInWindow[] = "Click left button in selected spectrum window";

GrPoint g_preset_start{0, 0};
bool g_region_prompt = false;

bool usable(const GrRect* rect) { return rect != nullptr && rect->w > 0 && rect->h > 0; }

bool inside(const GrRect& r, int x, int y) { return rect_contains_point(&r, x, y) != 0; }

// Truncation toward zero into the int range; non-finite values give 0.
int trunc_int(double v) {
    // std::clamp lets NaN through, so it is caught first. The limits of 2.0e9 lie inside the int
    // range, which ends at 2147483647.
    if (!std::isfinite(v)) return 0;
    return truncate_held<int>(std::clamp(v, -2.0e9, 2.0e9));
}

void restore_strip(const GrRect& strip, int slot) {
    if (slot >= 0 && slot < kPixmapSlots) gr_copy_area(&strip, &strip, slot, 0, 4);
}

// The status line of the interactive commands of a window.
GrRect status_line_of(const GrRect* rect) {
    GrRect status{};
    window_status_line_rect(rect, &status, kStatusLineChars * g_draw_geometry.char_width);
    return status;
}

void show_status(const GrRect& status, const char* text) {
    const int colour = gr_foreground_colour();
    gr_set_colour(colour);
    window_text_box(&status, text, colour);
}

// The moving corner follows the pointer inside the window; a pointer beyond
// its edges holds the corner on them.
GrPoint corner_in(const GrRect& rect, int x, int y) {
    return GrPoint{std::clamp(x, rect.x, rect.x + rect.w), std::clamp(y, rect.y, rect.y + rect.h)};
}

// Makes slot 0 the copy of the whole drawing area as it is shown. -1 when
// it cannot be made (the window keeps its picture).
int build_background_copy() {
    const GrRect all{0, 0, g_draw_geometry.width, g_draw_geometry.height};
    if (gr_pixmap_create(&all, 0) != 0) return -1;
    if (gr_copy_area(&all, &all, 0, 0, 2) == 0) return 0;
    gr_pixmap_free(0);
    return -1;
}

// Clearing the flag keeps the help from being popped twice: the right button may have closed it
// before the command ends.
void pop_help_if(bool& shown) {
    if (shown) pop_short_help();
    shown = false;
}

}  // namespace

void mouse_preset_start(int x, int y) { g_preset_start = GrPoint{x, y}; }

void mouse_region_prompt_on() { g_region_prompt = true; }

// For dim_code 1 the horizontal edges are drawn in line style 2 and the vertical ones in style 0;
// the last switch leaves style 0 for later drawing.
void mouse_draw_box(int dim_code, int x1, int y1, int x2, int y2) {
    const bool dotted = dim_code == 1;
    gr_move_to(x1, y1);
    if (dotted) gr_set_line_style(2);
    gr_line_to(x2, y1);
    if (dotted) gr_set_line_style(0);
    gr_line_to(x2, y2);
    if (dotted) gr_set_line_style(2);
    gr_line_to(x1, y2);
    if (dotted) gr_set_line_style(0);
    gr_line_to(x1, y1);
}

// Restores four strips one pixel thick, in whatever order the corners come. For (10,20) and
// (30,50) these are {10,19,20,1}, {10,49,20,1}, {10,20,1,30} and {30,20,1,30}; the horizontal ones
// lie one pixel above the corner's y.
void mouse_erase_box(int x1, int y1, int x2, int y2, int slot) {
    const int lx = std::min(x1, x2), ly = std::min(y1, y2);
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    restore_strip(GrRect{lx, ly - 1, dx, 1}, slot);
    restore_strip(GrRect{lx, std::max(y1, y2) - 1, dx, 1}, slot);
    restore_strip(GrRect{lx, ly, 1, dy}, slot);
    restore_strip(GrRect{std::max(x1, x2), ly, 1, dy}, slot);
}

void mouse_erase_line(int x1, int y1, int x2, int y2, int slot) {
    restore_strip(GrRect{std::min(x1, x2), std::min(y1, y2) - 1, std::abs(x2 - x1), 1}, slot);
}

namespace {

// One rubber band in progress.
struct DragBand {
    SpectrumHeader* header;
    const GrRect& rect;
    const GrRect* status;
    float y_origin, x_origin, y_step, x_step;
    int slot;
    int dim_code;
    // The caller's corners, updated while the drag runs: x1, y1 stay fixed and x2, y2 follow the
    // pointer, until a left click in click mode swaps them.
    int *x1, *y1, *x2, *y2;
    GrPoint start{-1, -1};
    bool begun = false;  // a corner may lie at -1 near the area's edge
    bool moved = false;
    float x_value = 0.0f, y_value = 0.0f;

    bool started() const { return begun; }

    // The fixed corner is set 2 pixels up and left of the moving one, so the first box has a size.
    // It may therefore lie outside the window.
    void begin_at(GrPoint corner) {
        *x2 = corner.x;
        *y2 = corner.y;
        *x1 = corner.x - 2;
        *y1 = corner.y - 2;
        start = corner;
        begun = true;
    }

    void show_read_out(GrPoint corner) {
        if (status == nullptr) return;
        // With positive steps the values fall from the origin as pixels grow: x_origin 10, x_step
        // 0.01 and a corner 100 pixels into the window read 9. Where the corner lines up with the
        // fixed one, the last value is kept.
        if (corner.x != *x1) x_value = x_origin - static_cast<float>(corner.x - rect.x) * x_step;
        if (corner.y != *y1) y_value = y_origin - static_cast<float>(corner.y - rect.y) * y_step;
        char text[128];
        cursor_text_full(header, text, sizeof text, x_value, y_value, nullptr);
        show_status(*status, text);
    }

    // The box follows the pointer to corner.
    void follow(GrPoint corner) {
        if (!started()) begin_at(corner);
        show_read_out(corner);
        // The old box must be erased before x2 and y2 change, since they tell where it was drawn.
        mouse_erase_box(*x1, *y1, *x2, *y2, slot);
        *x2 = corner.x;
        *y2 = corner.y;
        if (corner.x != start.x || corner.y != start.y) moved = true;
        mouse_draw_box(dim_code, *x1, *y1, *x2, *y2);
    }

    // Click mode: 0 goes on, else the result.
    int click_buttons() {
        if (gr_button2_down()) {
            gr_wait_button2_up();
            return kDragAborted;
        }
        if (gr_button1_down()) {
            gr_wait_button1_up();
            // The fixed and the moving corner change places, and the pointer is warped to the new
            // moving one, so the next event does not make the box jump.
            std::swap(*x1, *x2);
            std::swap(*y1, *y2);
            gr_warp_pointer(*x2, *y2);
            return 0;
        }
        if (gr_button3_down()) {
            gr_wait_button3_up();
            return kDragAccepted;
        }
        return 0;
    }
};

}  // namespace

// Returns kDragAccepted or kDragAborted, with the corners left at the last box. In kDragMove mode
// the left button has to be down on entry, as the first event that finds it up ends the drag;
// other modes go by click_buttons.
int mouse_drag_box(SpectrumHeader* header, const GrRect* rect, const GrRect* status_rect, float y_origin,
                   float x_origin, float y_step, float x_step, int* x1, int* y1, int* x2, int* y2, int slot,
                   int mode) {
    if (!usable(rect) || !x1 || !y1 || !x2 || !y2) return kDragAborted;
    DragBand band{header, *rect, status_rect, y_origin, x_origin, y_step, x_step, slot,
                  header ? header->dim_code : 0, x1, y1, x2, y2};
    *x1 = *y1 = -1;
    const int px = gr_pointer_x(), py = gr_pointer_y();
    // A pointer outside the window starts no box yet; follow begins it on a later event, at the
    // nearest point of the edge.
    if (inside(*rect, px, py)) {
        GrPoint corner{px, py};
        // A preset start is used once and then cleared; an x of 0 means that none is set.
        if (g_preset_start.x != 0) {
            corner = g_preset_start;
            g_preset_start = GrPoint{0, 0};
        }
        band.begin_at(corner);
        gr_set_colour(gr_foreground_colour());
        mouse_draw_box(band.dim_code, *x1, *y1, *x2, *y2);
        gr_warp_pointer(corner.x, corner.y);
    }
    int result = 0;
    while (result == 0) {
        if (gr_wait_event(1) == kEventEscape) {
            result = kDragAborted;
            break;
        }
        const int x = gr_pointer_x(), y = gr_pointer_y();
        if (x >= 0 && y >= 0) {
            gr_set_colour(gr_foreground_colour());
            band.follow(corner_in(*rect, x, y));
        }
        if (mode == kDragMove) {
            if (!gr_button1_down()) result = kDragAccepted;
        } else {
            result = band.click_buttons();
        }
    }
    if (band.started()) mouse_erase_box(*x1, *y1, *x2, *y2, slot);
    // A press and release without movement counts as a plain click, not as a box.
    if (mode == kDragMove && !band.moved) result = kDragAborted;
    gr_flush();
    return result;
}

namespace {

// Help popup of mouse_define_region by help mode; true when one is shown.
bool show_region_help(int help_mode, const GrRect* rect) {
    switch (help_mode) {
        case 0:
        case 1:
            help_drag_area(help_mode);
            gr_pointer_into_rect(rect);
            return true;
        case 3:
            help_drag_area(1);
            return true;
        default:
            return false;
    }
}

// Waits, event by event, until the left button is down; false for ESC.
bool wait_left_press() {
    for (;;) {
        // Tested before the wait, so a button already held when the call starts counts at once.
        if (gr_button1_down()) return true;
        if (gr_wait_event(1) == kEventEscape) return false;
    }
}

// The bound of a pixel along one axis of the old region.
int pixel_bound(int pixel, int edge, float factor, int first) {
    // With pixel 150, edge 50, factor 2 and first 11 this is 50 + 11 + 0.5, cut to 61. The factor
    // must have passed factor_ok.
    return trunc_int((pixel - edge) / static_cast<double>(factor) + first + 0.5);
}

bool factor_ok(float f) { return std::isfinite(f) && f != 0.0f; }

}  // namespace

// 0 means bad arguments, no background copy, ESC or an aborted drag. 1 means an accepted drag,
// also when the box has no width or height or a scale factor is unusable; the region then stays as
// it was.
int mouse_define_region(SpectrumHeader* header, Region* region, const GrRect* rect, int help_mode, int slot) {
    if (!header || !region || !usable(rect)) return 0;
    // The band is erased from a background copy, so without one the shown picture is copied into
    // slot 0 first.
    if (slot < 0) {
        msg_info(kNoBackgroundCopy);
        if (build_background_copy() != 0) return 0;
        slot = 0;
    }
    bool help_shown = show_region_help(help_mode, rect);
    gr_set_colour(gr_foreground_colour());
    if (!wait_left_press()) {
        pop_help_if(help_shown);
        return 0;
    }
    float y_origin = 0.0f, x_origin = 0.0f, y_step = 0.0f, x_step = 0.0f;
    GrRect status{};
    const GrRect* status_rect = nullptr;
    if (help_mode != 0) {
        display_axis_transform(header, region, rect, &y_origin, &x_origin, &y_step, &x_step);
        status = status_line_of(rect);
        status_rect = &status;
    }
    int x1 = -1, y1 = -1, x2 = -1, y2 = -1;
    const int result = mouse_drag_box(header, rect, status_rect, y_origin, x_origin, y_step, x_step, &x1, &y1, &x2,
                                      &y2, slot, kDragMove);
    pop_help_if(help_shown);
    if (result != kDragAccepted) return 0;
    // The fixed corner starts 2 pixels off the press point and can lie outside the window.
    x1 = std::clamp(x1, rect->x, rect->x + rect->w);
    x2 = std::clamp(x2, rect->x, rect->x + rect->w);
    y1 = std::clamp(y1, rect->y, rect->y + rect->h);
    y2 = std::clamp(y2, rect->y, rect->y + rect->h);
    if (x1 == x2 || y1 == y2) return 1;
    float fx = 1.0f, fy = 1.0f;
    window_scale_factors(region, rect, &fx, &fy);
    if (!factor_ok(fx) || !factor_ok(fy)) return 1;
    // first_col is overwritten before last_col is worked out, so both must be computed from the
    // old bounds; the rows likewise.
    const Region old = *region;
    region->first_col = pixel_bound(x1, rect->x, fx, old.first_col);
    region->last_col = pixel_bound(x2, rect->x, fx, old.first_col);
    if (header->dim_code == 1) {
        // A 1D region keeps its rows and its columns stay within the points.
        region_clamp(header, region);
        return 1;
    }
    region->first_row = pixel_bound(y1, rect->y, fy, old.first_row);
    region->last_row = pixel_bound(y2, rect->y, fy, old.first_row);
    region_normalize(header, region);
    return 1;
}

namespace {

// Bounds of at least 6 points: a narrower span grows by the same number of
// points on each side.
void widen_span(int32_t& first, int32_t& last) {
    // k is negative below 6 points. For 10..11 it is 1 - 3 = -2, which gives 8..13; for 10..12 it
    // is also -2, which gives 8..14.
    const int k = (last - first + 1) / 2 - 3;
    if (k >= 0) return;
    first += k;
    last -= k;
}

// Before the press of a zoom box: the read-out under the pointer, the
// middle button or ESC give up, the right button closes the help. false
// when the user gave up.
bool wait_zoom_press(SpectrumHeader* header, const Region* region, const GrRect& rect, const GrRect& status,
                     float fx, float fy, bool& help_shown) {
    for (;;) {
        if (gr_wait_event(1) == kEventEscape) return false;
        const int x = gr_pointer_x(), y = gr_pointer_y();
        const bool in = inside(rect, x, y);
        if (in) {
            float vx = 0.0f, vy = 0.0f;
            if (header->dim_code == 1) {
                // The one axis of a 1D data set: the header's first entries, the region's columns.
                const double point = (x - rect.x) / static_cast<double>(fx) + region->first_col;
                if (std::isfinite(point)) unit_point_to_value(header, 1, static_cast<float>(point), &vx);
            } else {
                pixel_to_value(header, region, 2, x, rect.x, fx, &vx);
                pixel_to_value(header, region, 1, y, rect.y, fy, &vy);
            }
            char text[128];
            cursor_text_short(header, text, sizeof text, vx, vy, nullptr);
            show_status(status, text);
        }
        if (gr_button2_down()) {
            gr_wait_button2_up();
            return false;
        }
        if (gr_button3_down()) {
            gr_wait_button3_up();
            pop_help_if(help_shown);
            continue;
        }
        if (gr_button1_down() && in) return true;
    }
}

// The new bounds of a zoom box, widened to the minimum size and clamped;
// false when a span stays too small.
bool zoom_bounds(const SpectrumHeader* header, Region* region) {
    // Widening comes first and clamping last, so a box at the border of the data can end with
    // fewer than 6 points.
    widen_span(region->first_col, region->last_col);
    if (header->dim_code == 1) {
        if (region->last_col - region->first_col < 4) return false;
        // At least 1, because std::clamp needs a lower limit that is not above the upper one.
        const int32_t n = std::max(header->SI[0], 1);
        region->first_col = std::clamp(region->first_col, 1, n);
        region->last_col = std::clamp(region->last_col, 1, n);
        return true;
    }
    widen_span(region->first_row, region->last_row);
    if (header->dim_code != 2) return true;
    if (region->last_col - region->first_col < 4 || region->last_row - region->first_row < 4) return false;
    const int32_t rows = std::max(header->SI[0], 1), cols = std::max(header->SI[1], 1);
    region->first_row = std::clamp(region->first_row, 1, rows);
    region->last_row = std::clamp(region->last_row, 1, rows);
    region->first_col = std::clamp(region->first_col, 1, cols);
    region->last_col = std::clamp(region->last_col, 1, cols);
    return true;
}

}  // namespace

// Returns 1 with the new bounds, or 0 with the region as it was. Unlike mouse_define_region it
// makes no background copy of its own and refuses a negative slot.
int mouse_define_zoom_region(SpectrumHeader* header, Region* region, const GrRect* rect, int slot) {
    if (!header || !region || !usable(rect)) return 0;
    if (slot < 0) {
        msg_info(kBackgroundError);
        return 0;
    }
    const Region old = *region;
    bool help_shown = false;
    // The flag stays set once mouse_region_prompt_on was called, so later zooms also show the
    // message line in place of the help popup.
    if (g_region_prompt) {
        show_attention(kZoomPrompt);
    } else {
        help_drag_area(1);
        help_shown = true;
    }
    float y_origin = 0.0f, x_origin = 0.0f, y_step = 0.0f, x_step = 0.0f;
    display_axis_transform(header, region, rect, &y_origin, &x_origin, &y_step, &x_step);
    display_check_axis_pair(header);
    float fx = 1.0f, fy = 1.0f;
    window_scale_factors(region, rect, &fx, &fy);
    const GrRect status = status_line_of(rect);
    int result = 0;
    if (wait_zoom_press(header, region, *rect, status, fx, fy, help_shown)) {
        int x1 = -1, y1 = -1, x2 = -1, y2 = -1;
        result = mouse_drag_box(header, rect, &status, y_origin, x_origin, y_step, x_step, &x1, &y1, &x2, &y2, slot,
                                kDragMove);
        if (result == kDragAccepted && factor_ok(fx) && factor_ok(fy)) {
            // min and max put the corners in order whichever way the box was dragged. A box edge
            // at 150 with rect->x 50, fx 2 and old.first_col 11 gives 50.5, cut to 50, plus 11 is
            // 61.
            region->first_col = trunc_int((std::min(x1, x2) - rect->x) / static_cast<double>(fx) + 0.5) + old.first_col;
            region->last_col = trunc_int((std::max(x1, x2) - rect->x) / static_cast<double>(fx) + 0.5) + old.first_col;
            if (header->dim_code != 1) {
                region->first_row =
                    trunc_int((std::min(y1, y2) - rect->y) / static_cast<double>(fy) + 0.5) + old.first_row;
                region->last_row =
                    trunc_int((std::max(y1, y2) - rect->y) / static_cast<double>(fy) + 0.5) + old.first_row;
            }
            result = zoom_bounds(header, region) ? 1 : 0;
        } else {
            result = 0;
        }
    }
    pop_help_if(help_shown);
    if (g_region_prompt) restore_message_line();
    // Bounds may already have been written when zoom_bounds refuses them, so the saved ones are
    // put back.
    if (result != 1) *region = old;
    return result;
}

int window_drag_box(GrRect* rect, int colour, int slot, int help_mode) {
    if (!usable(rect)) return 0;
    // A pseudo data set of one point per pixel.
    auto pixels = std::make_unique<SpectrumHeader>();
    // The sizes are the last pixel row and column, so pixel positions serve directly as points. A
    // rect of {100,50,200,80} gives rows 50 to 129 and columns 100 to 299.
    pixels->dim_code = 2;
    pixels->SI[0] = rect->y + rect->h - 1;
    pixels->SI[1] = rect->x + rect->w - 1;
    Region region{rect->y, rect->y + rect->h - 1, rect->x, rect->x + rect->w - 1};
    if (mouse_define_region(pixels.get(), &region, rect, help_mode, slot) != 1) return 0;
    *rect = GrRect{region.first_col, region.first_row, region.last_col - region.first_col,
                   region.last_row - region.first_row};
    if (colour != 0) {
        gr_set_colour(colour);
        gr_draw_rect_wh(rect);
        gr_flush();
    }
    return 1;
}

// --- click waits ----------------------------------------------------------------------

void mouse_wait_click_in_window(const GrRect* rect, const char* text) {
    if (rect == nullptr) return;
    show_attention(kClickInWindow);
    for (;;) {
        gr_wait_event(1);
        // Only a left press inside the window ends the wait; ESC does not. The release is not
        // waited for here.
        if (gr_button1_down() && inside(*rect, gr_pointer_x(), gr_pointer_y())) break;
    }
    char line[kMessageLineSize];
    std::snprintf(line, sizeof line, "%s,  release left button to exit", text ? text : "");
    show_attention(line);
}

// Gives 0 while the left button is down and 1 otherwise; a right button is waited out before the
// return.
int mouse_poll_button() {
    gr_wait_event(2);
    if (gr_button1_down()) return 0;
    if (gr_button3_down()) gr_wait_button3_up();
    return 1;
}

// --- region boxes ------------------------------------------------------------------------

namespace {

// The pixel box of the bounds in the window of the shown region, drawn
// outlined or filled.
GrRect draw_bounds_box(const Region* shown, const GrRect* rect, const Region& box, int colour, bool filled) {
    if (shown == nullptr || rect == nullptr) return GrRect{};
    float fx = 1.0f, fy = 1.0f;
    window_scale_factors(shown, rect, &fx, &fy);
    // The way back from pixel to point: box.first_col 61, shown->first_col 11, fx 2 and rect->x 50
    // give 50 * 2 + 50 = 150. Nothing is clipped here, so bounds beyond the shown region give
    // pixels outside the window.
    const int x1 = trunc_int((box.first_col - shown->first_col) * static_cast<double>(fx)) + rect->x;
    const int y1 = trunc_int((box.first_row - shown->first_row) * static_cast<double>(fy)) + rect->y;
    const int x2 = trunc_int((box.last_col - shown->first_col) * static_cast<double>(fx)) + rect->x;
    const int y2 = trunc_int((box.last_row - shown->first_row) * static_cast<double>(fy)) + rect->y;
    gr_set_colour(colour);
    if (filled) gr_fill_rect(x1, y1, x2, y2);
    else gr_draw_rect(x1, y1, x2, y2);
    gr_flush();
    return GrRect{x1, y1, x2 - x1, y2 - y1};
}

}  // namespace

void window_draw_region(const Region* shown, const Region* box, const GrRect* rect, GrRect* out, int colour,
                        int mode) {
    if (box == nullptr) return;
    const GrRect r = draw_bounds_box(shown, rect, *box, colour, mode == kRegionFilled);
    if (out) *out = r;
}

GrRect window_draw_region_box(const Region* shown, const GrRect* rect, int first_w1, int last_w1, int first_w2,
                              int last_w2, int colour, int mode) {
    const Region box{first_w1, last_w1, first_w2, last_w2};
    // Colour 0 means the foreground colour here, whereas window_draw_region passes it on as given,
    // and the filled mode is tested against a constant of its own.
    return draw_bounds_box(shown, rect, box, colour != 0 ? colour : gr_foreground_colour(), mode == kRegionBoxFilled);
}
