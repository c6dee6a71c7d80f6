#pragma once
// A headless tool window with a drawing area attached as the drawing
// layer's target, a checkered background picture and scripted pointer
// input for the interactive display commands.
//
// Pointer steps run one at a time when the command's event wait finds the
// queue empty, so the pointer is where the step put it when the command
// reads it. Positions are drawing-area pixels, y up.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "common/gui_fixture.h"
#include "display/multi_window.h"
#include "platform/script_queue.h"
#include "platform/surface.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShell.h"
#include "toolkit/WShortHelp.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"

namespace vexa_test {

// Pixels as (x, y-up) pairs.
using PixelSet = std::set<std::pair<int, int>>;

class InteractiveWindowTest : public GuiTest {
protected:
    static constexpr int kAreaWidth = 1000;
    static constexpr int kAreaHeight = 600;

    void SetUp() override {
        GuiTest::SetUp();
        saved_geometry_ = g_draw_geometry;
        reset_short_help();
        rec_ = ShellOpen(nullptr, nullptr, "interactive", kShellGraphArea, kAreaWidth, kAreaHeight, nullptr);
        ASSERT_NE(rec_, nullptr);
        area_ = rec_->drawing_child;
        ToplevelSet(rec_->window);
        DrawAreaSet(area_);
        CurrentWindowSet(rec_);
        plat::focus_set(area_);
        plat::run_until_idle();
        while (gr_wait_event(2) != -1) {
        }
        g_draw_geometry.font_size_class = 1;
        gr_set_background_mode(kBackgroundWhite);
        gr_attach_window(area_, 1);
        gr_font_metrics(&g_draw_geometry);
        height_ = plat::client_rect(area_).height;
        paint_background();
        message_line_text().clear();
        const MessageOutput out{nullptr, nullptr, [](const char* text) { message_line_text() = text; }};
        message_output_set(&out);
    }

    void TearDown() override {
        crosshair_stop();
        message_output_set(nullptr);
        for (plat::MouseButton b : {plat::kButtonLeft, plat::kButtonRight, plat::kButtonMiddle})
            plat::inject_button_at(area_, 1, 1, b, false);
        while (gr_wait_event(2) != -1) {
        }
        gr_skip_next_paint_set(0);
        reset_short_help();
        gr_pixmaps_clear();
        gr_detach_window(nullptr);
        ToplevelSet(nullptr);
        DrawAreaSet(nullptr);
        CurrentWindowSet(nullptr);
        close_new_windows();
        plat::run_until_idle();
        g_draw_geometry = saved_geometry_;
        GuiTest::TearDown();
    }

    // What the message line of the tool window shows.
    static std::string& message_line_text() {
        static std::string text;
        return text;
    }

    // Two colours that are neither the background nor the foreground.
    static int background_colour(int k) {
        int found = 0;
        const uint32_t fg = gr_palette_rgb(gr_foreground_colour());
        for (int c = 1; c < 256; ++c) {
            const uint32_t rgb = gr_palette_rgb(c);
            if (rgb == fg || rgb == 0xFFFFFF) continue;
            if (found++ == k) return c;
        }
        return 2;
    }

    // A checkerboard of 6 x 6 pixel cells over the whole area.
    void paint_background() {
        const int a = background_colour(0), b = background_colour(3);
        for (int y = 0; y <= height_; y += 6)
            for (int x = 0; x <= kAreaWidth; x += 6) {
                gr_set_colour(((x + y) / 6) % 2 ? a : b);
                gr_fill_rect(x, y, x + 6, y + 6);
            }
        gr_set_colour(gr_foreground_colour());
    }

    // The whole area copied into slot 0, as the backing store holds it.
    void store_background() {
        const GrRect all{0, 0, g_draw_geometry.width, g_draw_geometry.height};
        ASSERT_EQ(gr_store_area(&all, 0), 0);
    }

    plat::Surface shot() const { return plat::window_snapshot(area_); }

    // Pixels where two pictures differ, as (x, y-up).
    PixelSet diff(const plat::Surface& a, const plat::Surface& b) const {
        PixelSet out;
        for (int r = 0; r < a.height; ++r)
            for (int x = 0; x < a.width; ++x)
                if (a.get(x, r) != b.get(x, r)) out.insert({x, a.height - r});
        return out;
    }

    uint32_t pixel(const plat::Surface& s, int x, int y) const { return s.get(x, s.height - y); }

    // Slots that hold a bitmap.
    static int used_slots() {
        int n = 0;
        for (int i = 0; i < kPixmapSlots; ++i) n += gr_pixmap_used(i);
        return n;
    }

    // --- scripted input -------------------------------------------------------------

    void queue(plat::ScriptFunction f) { plat::script_push(plat::step_run(std::move(f))); }
    void move(int x, int y) {
        queue([this, x, y](const plat::ScriptContext&) { plat::inject_mouse_move_at(area_, x, height_ - y); });
    }
    void press(int x, int y, plat::MouseButton b = plat::kButtonLeft) {
        queue([this, x, y, b](const plat::ScriptContext&) { plat::inject_button_at(area_, x, height_ - y, b, true); });
    }
    void release(int x, int y, plat::MouseButton b = plat::kButtonLeft) {
        queue(
            [this, x, y, b](const plat::ScriptContext&) { plat::inject_button_at(area_, x, height_ - y, b, false); });
    }
    void click(int x, int y, plat::MouseButton b) {
        press(x, y, b);
        release(x, y, b);
    }
    void escape() {
        queue([](const plat::ScriptContext&) { plat::inject_key(plat::kKeyEscape, 0, true); });
    }
    // Puts the pointer at (x, y) now.
    void warp(int x, int y) { gr_warp_pointer(x, y); }

    static std::vector<std::string> help_texts() {
        std::vector<std::string> out;
        for (plat::Window w : plat::toplevel_windows())
            if (plat::window_class_name(w) == "ShortHelpWindow" && plat::window_visible(w))
                out.push_back(plat::window_text(plat::window_children(w).at(0)));
        return out;
    }

    ShellRecord* rec_ = nullptr;
    plat::Window area_ = nullptr;
    int height_ = 0;
    DrawGeometry saved_geometry_{};
};

}  // namespace vexa_test
