#pragma once
// A headless top-level window with a drawing child, attached as the drawing
// layer's target, for the tests of the screen drawing primitives.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>

#include "platform/surface.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_lib.h"

namespace vexa_test {

// Pixels as (x, y-up) pairs.
using UpSet = std::set<std::pair<int, int>>;

class GrWindowTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 100;
    static constexpr int kHeight = 100;
    static constexpr int kChildX = 7;
    static constexpr int kChildY = 5;

    void SetUp() override { open(kWidth, kHeight); }

    void TearDown() override {
        gr_detach_window(nullptr);
        gr_pixmaps_clear();
        gr_set_origin_xy(0, 0);
        DrawAreaSet(nullptr);
        if (top_) plat::window_destroy(top_);
        top_ = area_ = nullptr;
    }

    // A top-level window holding a drawing child of width x height at
    // (kChildX, kChildY), attached with background mode 3 (white).
    void open(int width, int height) {
        static const bool registered = [] {
            plat::WindowClass wc;
            wc.name = "GrTestArea";
            wc.proc = plat::default_proc;
            return plat::class_register(wc);
        }();
        (void)registered;
        plat::CreateParams top;
        top.class_name = "GrTestArea";
        top.x = 0;
        top.y = 0;
        top.width = width + 2 * kChildX;
        top.height = height + 2 * kChildY;
        top_ = plat::window_create(top);
        ASSERT_NE(top_, nullptr);
        plat::CreateParams child;
        child.class_name = "GrTestArea";
        child.style = plat::kStyleChild | plat::kStyleVisible;
        child.x = kChildX;
        child.y = kChildY;
        child.width = width;
        child.height = height;
        child.parent = top_;
        area_ = plat::window_create(child);
        ASSERT_NE(area_, nullptr);
        DrawAreaSet(area_);
        g_draw_geometry.font_size_class = 0;
        gr_set_background_mode(kBackgroundWhite);
        gr_attach_window(area_, 1);
        gr_clear_all(0xFFFFFF);
        gr_set_line_width(0);
        gr_set_line_style(0);
    }

    // Fills the whole area with one colour, around the drawing layer.
    void gr_clear_all(uint32_t rgb) {
        plat::DrawTarget t = plat::window_draw_target(area_);
        ASSERT_NE(t.surface, nullptr);
        for (int y = t.clip.y; y < t.clip.bottom(); ++y)
            for (int x = t.clip.x; x < t.clip.right(); ++x) t.surface->set(x, y, rgb);
    }

    plat::Surface shot() const { return plat::window_snapshot(area_); }

    // Pixels of the area that are not white, as (x, y-up).
    UpSet drawn() const {
        const plat::Surface s = shot();
        UpSet out;
        for (int r = 0; r < s.height; ++r)
            for (int x = 0; x < s.width; ++x)
                if (s.get(x, r) != 0xFFFFFF) out.insert({x, s.height - r});
        return out;
    }

    uint32_t at_up(int x, int y) const {
        const plat::Surface s = shot();
        return s.get(x, s.height - y);
    }

    plat::Window top_ = nullptr;
    plat::Window area_ = nullptr;
};

}  // namespace vexa_test
