// Interactive measurements in a display window: the distance between two
// clicked points and the click-and-type calibration of an axis.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "data/fb_lib.h"
#include "data/korv_par_lib.h"
#include "data/region.h"
#include "display/cursor_lib.h"
#include "display/window_lib.h"
#include "toolkit/WShortHelp.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/w_gr_events.h"

namespace {

// Character code that asks for the backing store to be copied back.
constexpr int kEventBackingStore = 11;
constexpr std::size_t kReadoutSize = 256;

// Everything a measurement keeps while it runs.
struct MeasureView {
    SpectrumHeader* header = nullptr;
    const Region* region = nullptr;
    GrRect rect{};
    float y_origin = 0, x_origin = 0, y_step = 0, x_step = 0;
    float fx = 1, fy = 1;
    GrRect status{};
    char text[kReadoutSize] = "";
    int last_x = -1, last_y = -1;

    MeasureView(SpectrumHeader* h, const Region* r, const GrRect& window) : header(h), region(r), rect(window) {
        display_axis_transform(h, r, &rect, &y_origin, &x_origin, &y_step, &x_step);
        window_scale_factors(r, &rect, &fx, &fy);
        display_check_axis_pair(h);
        window_status_line_rect(&rect, &status, kStatusLineChars * g_draw_geometry.char_width);
    }

    // The values under a pixel: x on axis 2, y on axis 1.
    void values_at(int px, int py, float* x, float* y) const {
        pixel_to_value(header, region, 2, px, rect.x, fx, x);
        pixel_to_value(header, region, 1, py, rect.y, fy, y);
    }

    void show(const char* line) {
        if (line != text) str_copy_n(text, line, sizeof text);
        window_text_box(&status, text, gr_foreground_colour());
    }
    // The last read-out again (after the picture under it was restored).
    void show_again() {
        if (text[0] != '\0') show(text);
    }

    // Shows the short read-out of the pointer when it moved.
    void follow_readout(int px, int py) {
        if (px == last_x && py == last_y) return;
        last_x = px;
        last_y = py;
        float x = 0, y = 0;
        values_at(px, py, &x, &y);
        char line[kReadoutSize];
        cursor_text_short(header, line, sizeof line, x, y, nullptr);
        show(line);
    }
};

bool rect_usable(const Region* region, const GrRect* rect) {
    return region != nullptr && rect != nullptr && rect->w > 0 && rect->h > 0;
}

bool pointer_in(const GrRect& rect, int* px, int* py) {
    *px = gr_pointer_x();
    *py = gr_pointer_y();
    return *px >= 0 && *py >= 0 && rect_contains_point(&rect, *px, *py) != 0;
}

// The backing-store event: copies slot 0 back (a failure asks for a redraw)
// and shows the crosshair again.
void restore_backing_store() {
    if (gr_backing_store_restore() != 0) gr_redraw_needed = 1;
    crosshair_redraw();
}

// --- distance --------------------------------------------------------------------------

struct DistanceRun {
    MeasureView view;
    int slot;      // background of the window, -1 none
    int temp = -1; // copy of the rectangle made when there is no slot
    bool done = false;
    // The measurement line shown: from (x0, y0) to (x1, y1).
    bool line_shown = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float v0x = 0, v0y = 0;

    DistanceRun(SpectrumHeader* h, const Region* r, const GrRect& rect, int background)
        : view(h, r, rect), slot(background) {}

    int source_slot() const { return slot >= 0 ? slot : temp; }

    // Puts the picture back under the line and the start mark.
    void remove_line() {
        if (!line_shown) return;
        line_shown = false;
        const int src = source_slot();
        if (src < 0) return;
        // The start mark reaches 2 pixels and the wide pen 1 pixel past the
        // line's ends.
        const GrRect box{std::min(x0, x1) - 3, std::min(y0, y1) - 3, std::abs(x1 - x0) + 6, std::abs(y1 - y0) + 6};
        gr_copy_area(&box, &box, src, 0, 4);
    }

    void draw_line(int px, int py) {
        gr_set_colour(gr_highlight_colour());
        gr_fill_rect(x0 - 2, y0 - 3, x0 + 3, y0 + 2);
        gr_set_line_width(2);
        gr_move_to(x0, y0);
        gr_line_to(px, py);
        gr_set_colour(gr_foreground_colour());
        gr_set_line_width(0);
        x1 = px;
        y1 = py;
        line_shown = true;
    }

    void show_distance(int px, int py) {
        float v1x = 0, v1y = 0;
        view.values_at(px, py, &v1x, &v1y);
        char line[kReadoutSize];
        cursor_distance_text(view.header, line, sizeof line, v0x, v0y, v1x, v1y);
        view.show(line);
    }

    // The inner loop: the line from the start point follows the pointer
    // until a middle or right press, ESC, or an event that ends it.
    void measure_from(int px, int py) {
        x0 = px;
        y0 = py;
        view.values_at(px, py, &v0x, &v0y);
        for (;;) {
            const int code = gr_wait_event(1);
            if (code == kEventBackingStore) {
                restore_backing_store();
                break;
            }
            if (code == kEventExpose) {
                gr_redraw_needed = 1;
                if (slot < 0) {
                    done = true;
                    break;
                }
            }
            if (code == kEventEscape) break;
            int x = 0, y = 0;
            if (pointer_in(view.rect, &x, &y)) {
                crosshair_erase();
                remove_line();
                draw_line(x, y);
                crosshair_set_position(x, y);
                crosshair_redraw();
                show_distance(x, y);
            }
            if (gr_button2_down()) {
                gr_wait_button2_up();
                break;
            }
            if (gr_button3_down()) {
                gr_wait_button3_up();
                break;
            }
        }
        crosshair_erase();
        remove_line();
        crosshair_redraw();
    }

    // The outer loop: the crosshair follows the pointer until the right
    // button is down; a left press starts a line.
    void run() {
        while (!done) {
            const int code = gr_wait_event(1);
            if (gr_button3_down()) break;
            if (code == kEventBackingStore) {
                restore_backing_store();
                continue;
            }
            if (code == kEventExpose) {
                gr_redraw_needed = 1;
                if (slot < 0) break;
                continue;
            }
            int x = 0, y = 0;
            if (!pointer_in(view.rect, &x, &y)) continue;
            crosshair_move(&view.rect, x, y);
            view.follow_readout(x, y);
            if (gr_button1_down()) measure_from(x, y);
        }
    }
};

}  // namespace

int mouse_distance(SpectrumHeader* header, const Region* region, const GrRect* rect, int slot) {
    if (header == nullptr || !rect_usable(region, rect)) return 0;
    DistanceRun run(header, region, *rect, slot);
    if (slot < 0) run.temp = gr_save_area(rect);
    help_measure();
    crosshair_start(rect, rect->x + rect->w / 2, rect->y + rect->h / 2, slot);
    run.run();
    crosshair_stop();
    if (run.temp >= 0) gr_pixmap_restore_free(run.temp);
    run.view.show_again();
    pop_short_help();
    return 0;
}

// --- calibration at a click ----------------------------------------------------------------

namespace {

constexpr const char kFitPrompt[] = "click left button at peak to be used for fit";
constexpr const char kFitQuestion[] = "fitted peak maximum will be set to ppm given below";
constexpr int kFitMode = -1;

// Waits for the left click; false when cancelled (right press, expose).
bool wait_for_click(MeasureView& view, float* x_value, float* y_value) {
    for (;;) {
        const int code = gr_wait_event(1);
        if (code == kEventExpose || gr_button3_down()) return false;
        int x = 0, y = 0;
        if (!pointer_in(view.rect, &x, &y)) continue;
        crosshair_move(&view.rect, x, y);
        view.follow_readout(x, y);
        if (gr_button1_down()) {
            view.values_at(x, y, x_value, y_value);
            gr_wait_button1_up();
            return true;
        }
    }
}

// The typed values and what they do to the outputs and the header.
int apply_typed_values(SpectrumHeader* h, float x, float y, float* first, float* second, int mode, int* update) {
    const bool one_d = h->dim_code == 1;
    float typed_x = x, typed_y = y;
    int ok = 0;
    if (one_d && mode == kFitMode) ok = prompt_float("ppm", &typed_x, kFitQuestion);
    else if (one_d) ok = prompt_edit_calibration_ppm(&typed_x, nullptr);
    else ok = prompt_edit_calibration_ppm(&typed_y, &typed_x);
    if (ok == 0) return 0;
    if (mode == kFitMode) {
        *first = one_d ? x : typed_y;
        *second = typed_x;
        return 1;
    }
    if (one_d) {
        const float shift = typed_x - x;
        *first = *second = shift;
        h->low_edge[1] += shift;
        h->low_edge[0] = h->low_edge[1];
    } else {
        *first = typed_y - y;
        *second = typed_x - x;
        h->low_edge[0] += *first;
        h->low_edge[1] += *second;
    }
    par_update_offset(h, 0, update);
    return 1;
}

}  // namespace

int mouse_fit_peak(SpectrumHeader* header, const Region* region, const GrRect* rect, float* first, float* second,
                   int mode, int* update) {
    if (header == nullptr || first == nullptr || second == nullptr || !rect_usable(region, rect)) return 0;
    MeasureView view(header, region, *rect);
    if (mode == kFitMode) show_attention(kFitPrompt);
    else help_calibrate();
    crosshair_start(rect, rect->x + rect->w / 2, rect->y + rect->h / 2, -1);
    float x = 0, y = 0;
    int result = 0;
    if (wait_for_click(view, &x, &y)) {
        crosshair_erase();
        result = apply_typed_values(header, x, y, first, second, mode, update);
    }
    crosshair_stop();
    view.show_again();
    if (mode == kFitMode) restore_message_line();
    else pop_short_help();
    return result;
}
