#pragma once
// The event loop the magnifiers share: short help, crosshair, the status
// line with the read-out of data set 0, keys, pointer and buttons. Internal
// to the magnifier files.
#include <cmath>
#include <cstdio>
#include <functional>

#include "data/fb_lib.h"
#include "display/cursor_lib.h"
#include "display/multi_window.h"
#include "display/window_lib.h"
#include "toolkit/WShortHelp.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"

class MagnifierLoop {
public:
    // Shows the help, starts the crosshair at the window's centre, saves
    // the status line's background and waits for a held right button.
    MagnifierLoop(const GrRect& window, SpectrumHeader* header, const Region& region, int cursor,
                  std::function<void()> help)
        : window_(window), header_(header), help_(std::move(help)), region_(region) {
        (void)cursor;  // the crosshair has one look
        help_();
        window_status_line_rect(&window_, &status_, kStatusLineChars * g_draw_geometry.char_width);
        status_slot_ = gr_save_area(&status_);
        display_axis_transform(header_, &region_, &window_, &y_origin_, &x_origin_, &y_step_, &x_step_);
        crosshair_start(&window_, window_.x + window_.w / 2, window_.y + window_.h / 2, -1);
        if (gr_button3_down()) gr_wait_button3_up();
    }
    // Removes the crosshair, closes the help and puts the status line's
    // background back.
    ~MagnifierLoop() {
        crosshair_stop();
        pop_short_help();
        if (status_slot_ >= 0) gr_pixmap_restore_free(status_slot_);
        gr_flush();
    }
    MagnifierLoop(const MagnifierLoop&) = delete;
    MagnifierLoop& operator=(const MagnifierLoop&) = delete;

    // The help again (after the extents form).
    void show_help() {
        pop_short_help();
        help_();
    }
    void force_redraw() { redraw_ = true; }
    int x() const { return x_; }
    int y() const { return y_; }

    // key(code): false ends the loop; draw(x, y): the box at a new pointer
    // position; buttons(wheel steps): the left, middle and wheel actions.
    void run(const std::function<bool(int)>& key, const std::function<void(int, int)>& draw,
             const std::function<void(int)>& buttons) {
        for (;;) {
            const int code = gr_wait_event(1);
            const int wheel = gr_wheel_delta();
            if (code > 0 && code != kEventExpose && !key(code)) return;
            const int x = gr_pointer_x(), y = gr_pointer_y();
            if (!rect_contains_point(&window_, x, y)) continue;
            crosshair_move(&window_, x, y);
            if (redraw_ || !drawn_ || x != x_ || y != y_) {
                x_ = x;
                y_ = y;
                drawn_ = true;
                redraw_ = false;
                crosshair_erase();
                draw(x, y);
                show_status(x, y);
                crosshair_redraw();
            }
            buttons(wheel);
            if (redraw_) {
                crosshair_erase();
                draw(x_, y_);
                crosshair_redraw();
                redraw_ = false;
            }
            if (gr_button3_down()) {
                gr_wait_button3_up();
                return;
            }
        }
    }

private:
    void show_status(int x, int y) {
        char text[160];
        const float xv = x_origin_ - static_cast<float>(x - window_.x) * x_step_;
        const float yv = y_origin_ - static_cast<float>(y - window_.y) * y_step_;
        cursor_text_full(header_, text, sizeof text, xv, yv, nullptr);
        window_text_box(&status_, text, gr_foreground_colour());
    }

    GrRect window_;
    SpectrumHeader* header_;
    std::function<void()> help_;
    Region region_;
    GrRect status_{};
    int status_slot_ = -1;
    float y_origin_ = 0, x_origin_ = 0, y_step_ = 0, x_step_ = 0;
    int x_ = -1, y_ = -1;
    bool drawn_ = false;
    bool redraw_ = false;
};
