// The picked peaks seen on a virtual X server: the same steps as the
// headless road (File > Open, Analysis > "Auto peak pick" answered OK, Exit,
// a new start and File > Open), sent as X events; the window's picture read
// back from the server equals the headless surface inside the object's
// rectangle after the pick and after the restart.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/artifacts.h"
#include "peaks/peak_pick_fixture.h"
#include "peaks/peak_road_fixture.h"
#include "peaks/peak_x11_driver.h"
#include "platform/png_write.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/l_gr_common.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_file.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_requests.h"

// Last, as the driver has it; it also keeps this file in a unit of its own.
#include <X11/Xlib.h>

namespace {

using peak_x11_test::XRoadDriver;

std::function<void(ShellRecord*)> g_ticks_x11_exit_body;
void ticks_x11_exit_start_cb(int, char**, ShellRecord* shell) {
    service_request_post(shell->window, [](ShellRecord* w) {
        if (g_ticks_x11_exit_body) g_ticks_x11_exit_body(w);
    });
}

// The object's rectangle in the tool window's pixels, end exclusive.
struct TicksX11Rect {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool operator==(const TicksX11Rect&) const = default;
};

// Read on the viewer's main loop: the first object's rectangle on the
// window surface (rectangles count y upwards from the drawing area's foot).
bool ticks_x11_object_rect(ShellRecord* w, TicksX11Rect* out) {
    ViewerState* s = shell_viewer_state(w);
    if (s == nullptr || s->object_count != 1) return false;
    const plat::DrawTarget target = plat::window_draw_target(w->drawing_child);
    if (target.surface == nullptr) return false;
    const GrRect& r = s->objects[0]->rect;
    const int height = g_draw_geometry.height;
    out->x0 = target.origin_x + r.x;
    out->x1 = out->x0 + r.w;
    out->y0 = target.origin_y + height - (r.y + r.h);
    out->y1 = target.origin_y + height - r.y;
    return true;
}

plat::Surface ticks_x11_surface(ShellRecord* w) {
    const plat::DrawTarget target = plat::window_draw_target(w->drawing_child);
    return target.surface ? *target.surface : plat::Surface();
}

// Pixels inside rect where a and b differ (a pixel outside either counts).
int ticks_x11_differences(const plat::Surface& a, const plat::Surface& b, const TicksX11Rect& rect) {
    int n = 0;
    for (int y = rect.y0; y < rect.y1; ++y)
        for (int x = rect.x0; x < rect.x1; ++x) {
            const bool in_a = x >= 0 && y >= 0 && x < a.width && y < a.height;
            const bool in_b = x >= 0 && y >= 0 && x < b.width && y < b.height;
            if (!in_a || !in_b || a.get(x, y) != b.get(x, y)) ++n;
        }
    return n;
}

// The server's picture once it equals want inside rect, or the last one
// read when it does not within the bound (the redraw may still be on its way).
plat::Surface ticks_x11_settled(XRoadDriver& d, const plat::Surface& want, const TicksX11Rect& rect) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    plat::Surface shown = d.picture();
    while (ticks_x11_differences(shown, want, rect) != 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shown = d.picture();
    }
    return shown;
}

// What the headless road shows: before and after the pick, after a restart.
struct TicksX11Reference {
    TicksX11Rect rect;
    plat::Surface before, picked, again;
};

class PeakTicksX11RoadTest : public peak_x11_test::X11RoadTest {
protected:
    void TearDown() override {
        g_ticks_x11_exit_body = nullptr;
        X11RoadTest::TearDown();
    }

    static void open_headless(ShellRecord* w, const std::string& path) {
        plat::script_push(plat::step_file([path](const plat::FileDialogRequest&) {
            return std::optional<std::string>(path);
        }));
        open_file_dialog(nullptr, w, nullptr);
    }

    // The road's steps on the headless back end; its files are moved away
    // afterwards so that the X11 road starts from the same fresh data set.
    void headless_reference(TicksX11Reference* ref) {
        const peak_road_test::RoadData road = peak_road_test::prepare_road(dir_.file("road"));
        ASSERT_FALSE(road.path.empty());
        g_ticks_x11_exit_body = [&](ShellRecord* w) {
            open_headless(w, road.path);
            ASSERT_TRUE(ticks_x11_object_rect(w, &ref->rect));
            ref->before = ticks_x11_surface(w);
            plat::script_push(plat::step_click("OK"));
            ASSERT_TRUE(peak_pick_test::run_analysis_entry("Auto peak pick", w));
            ASSERT_EQ(peak_count(shell_viewer_state(w)->objects[0].get(), 0), 4);
            ref->picked = ticks_x11_surface(w);
            exit_viewer_cmd(nullptr, w, nullptr);
        };
        std::vector<std::string> args = {"viewer"};
        std::vector<char*> argv = {args[0].data(), nullptr};
        EXPECT_EQ(viewer_start(1, argv.data(), nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr,
                               ticks_x11_exit_start_cb, kViewerTitleStem, nullptr, nullptr),
                  0);
        g_ticks_x11_exit_body = nullptr;
        with_viewer([&](ShellRecord* w) {
            open_headless(w, road.path);
            ref->again = ticks_x11_surface(w);
        });
        std::error_code ec;
        std::filesystem::rename(dir_.file("road"), dir_.file("road_headless"), ec);
        ASSERT_FALSE(ec) << ec.message();
    }

    void keep(const plat::Surface& s, const char* name) {
        if (s.width > 0) {
            EXPECT_EQ(plat::png_write(s, vexa_test::artifact_path(dir_, name)), 0);
        }
    }
};

TEST_F(PeakTicksX11RoadTest, ServerPictureEqualsHeadlessAfterPickAndRestart) {
    TicksX11Reference ref;
    ASSERT_NO_FATAL_FAILURE(headless_reference(&ref));
    ASSERT_GT(ref.picked.width, 0);
    // The ticks lie inside the compared rectangle.
    ASSERT_GT(ticks_x11_differences(ref.before, ref.picked, ref.rect), 0);

    const std::string problem = start_x11();
    if (!problem.empty()) GTEST_SKIP() << problem;
    ASSERT_NE(peer_, nullptr);
    const peak_road_test::RoadData road = peak_road_test::prepare_road(dir_.file("road"));
    ASSERT_FALSE(road.path.empty());

    // Open, pick and read the picture back; then exit, which stores the picks.
    TicksX11Rect rect, rect_again;
    plat::Surface picked, again;
    std::string failure = drive([&](XRoadDriver& d) {
        if (!d.open(road.path) || !d.auto_pick()) return false;
        if (!d.wait_shell([&](ShellRecord* w) { return ticks_x11_object_rect(w, &rect); }, "the object"))
            return false;
        picked = ticks_x11_settled(d, ref.picked, rect);
        return d.exit_viewer();
    });
    ASSERT_EQ(failure, "");
    keep(picked, "peak_ticks_x11_after_pick.png");
    EXPECT_EQ(rect, ref.rect);
    EXPECT_EQ(ticks_x11_differences(picked, ref.picked, ref.rect), 0);

    // A new start opens the stored picks and shows the same picture.
    failure = drive([&](XRoadDriver& d) {
        if (!d.open(road.path)) return false;
        if (!d.wait_shell([&](ShellRecord* w) { return ticks_x11_object_rect(w, &rect_again); }, "the object"))
            return false;
        again = ticks_x11_settled(d, ref.again, rect_again);
        return d.exit_viewer();
    });
    ASSERT_EQ(failure, "");
    keep(again, "peak_ticks_x11_after_restart.png");
    EXPECT_EQ(rect_again, ref.rect);
    EXPECT_EQ(ticks_x11_differences(again, ref.again, ref.rect), 0);
}

}  // namespace
