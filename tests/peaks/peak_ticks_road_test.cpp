// The picked peaks seen on the screen: File > Open, Analysis > "Auto peak
// pick" answered OK, and the overlay shows one tick per pick in the data
// set's colour; a new start with the same file shows them again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/artifacts.h"
#include "display/display_types.h"
#include "display/window_lib.h"
#include "peaks/peak_pick_fixture.h"
#include "peaks/peak_road_fixture.h"
#include "platform/png_write.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/WShell.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_file.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_requests.h"
#include "viewer/viewer_test_fixture.h"

namespace {

std::function<void(ShellRecord*)> g_ticks_exit_body;
void ticks_exit_start_cb(int, char**, ShellRecord* shell) {
    service_request_post(shell->window, [](ShellRecord* w) {
        if (g_ticks_exit_body) g_ticks_exit_body(w);
    });
}

std::string ticks_artifact(const vexa_test::TempDir& dir, const char* name) {
    return vexa_test::artifact_path(dir, name);
}

// The drawing area's pixels and where the object's rectangle lies on them.
struct TicksPicture {
    plat::Surface surface;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // data set's rectangle, surface pixels, end exclusive
    std::vector<int> tick_columns;        // where the ticks of the peak list belong
    std::vector<std::pair<int, int>> tick_rows;  // their first and last surface row
    uint32_t rgb = 0;                     // the data set's colour
};

// The surface now, with the columns computed from the displayed region, the
// data set's rectangle and the pixels per point.
TicksPicture ticks_picture(ShellRecord* w) {
    TicksPicture t;
    ViewerState* s = shell_viewer_state(w);
    ViewerObject* o = s->objects[0].get();
    const plat::DrawTarget target = plat::window_draw_target(w->drawing_child);
    if (target.surface == nullptr) return t;
    t.surface = *target.surface;
    const int height = g_draw_geometry.height;  // rectangles count y upwards
    const GrRect& d = o->data_sets[0].rect;
    t.x0 = target.origin_x + d.x;
    t.x1 = t.x0 + d.w;
    t.y0 = target.origin_y + height - (d.y + d.h);
    t.y1 = target.origin_y + height - d.y;
    // The data set's rectangle in the object's overlay pixmap.
    GrRect r = d;
    r.x -= o->rect.x;
    r.y -= o->rect.y;
    const Region* region = object_data_region(o, 0);
    float p = 0.0f;
    window_scale_factors(region, &r, &p, nullptr);
    DrawGeometry g = g_draw_geometry;
    gr_font_metrics(&g);
    const int u = g.char_height;
    const int top = r.y + r.h - 3 * u;
    const float n = static_cast<float>(region->last_col - region->first_col + 1);
    const float e = std::min(static_cast<float>(r.w) / n, 1.0f);
    const TraceView* trace = object_1d_data(o, 0);
    const PeakRecord* peaks = peak_list(o, 0);
    for (int k = 0; k < peak_count(o, 0); ++k) {
        const double offset = peaks[k].w2 - region->first_col;
        const int x = static_cast<int>(std::trunc(offset * p + 0.5)) + r.x;
        t.tick_columns.push_back(target.origin_x + o->rect.x + x);
        // The envelope's height under the peak and its neighbours.
        const int j = static_cast<int>(std::trunc(offset * e + 0.5)) * 4 + 1;
        int h0 = 0;
        for (const int i : {j - 4, j, j + 4})
            if (i >= 0 && i < static_cast<int>(trace->points.size()) && i < 4 * trace->columns)
                h0 = std::max<int>(h0, trace->points[static_cast<std::size_t>(i)]);
        int y1 = h0 + u, y2 = y1 + 2 * u;
        if (y2 > top) y2 = top;
        if (y1 > top) y1 = top - u;
        const int row = target.origin_y + height - o->rect.y;
        t.tick_rows.emplace_back(row - y2, row - y1);
    }
    t.rgb = gr_palette_rgb(data_set_color(o, 0));
    return t;
}

// Columns of the data set's rectangle where after shows something drawn
// that before did not (a pixel changed to another colour than the white
// background), and whether all of it is in the colour rgb.
std::set<int> changed_columns(const TicksPicture& before, const TicksPicture& after, bool* in_colour) {
    constexpr uint32_t kBackground = 0xFFFFFF;
    std::set<int> columns;
    *in_colour = true;
    for (int y = after.y0; y < after.y1; ++y)
        for (int x = after.x0; x < after.x1; ++x) {
            const uint32_t now = after.surface.get(x, y);
            if (before.surface.get(x, y) == now || now == kBackground) continue;
            columns.insert(x);
            if (now != after.rgb) *in_colour = false;
        }
    return columns;
}

class PeakTicksRoadTest : public viewer_test::LoaderTest {
protected:
    void TearDown() override {
        g_ticks_exit_body = nullptr;
        LoaderTest::TearDown();
    }
    void with_exiting_viewer(std::function<void(ShellRecord*)> body) {
        g_ticks_exit_body = std::move(body);
        std::vector<std::string> args = {"viewer"};
        std::vector<char*> argv = {args[0].data(), nullptr};
        EXPECT_EQ(viewer_start(1, argv.data(), nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr,
                               ticks_exit_start_cb, kViewerTitleStem, nullptr, nullptr),
                  0);
        g_ticks_exit_body = nullptr;
    }
    static void open_path(ShellRecord* w, const std::string& path) {
        plat::script_push(plat::step_file([path](const plat::FileDialogRequest&) {
            return std::optional<std::string>(path);
        }));
        open_file_dialog(nullptr, w, nullptr);
    }
};

TEST_F(PeakTicksRoadTest, PickedPeaksShowAsTicksAndComeBackAfterARestart) {
    const peak_road_test::RoadData road = peak_road_test::prepare_road(dir_.file("road"));
    ASSERT_FALSE(road.path.empty());

    TicksPicture before, after;
    with_exiting_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        open_path(w, road.path);
        ASSERT_EQ(s->object_count, 1);
        before = ticks_picture(w);
        ASSERT_GT(before.surface.width, 0);
        EXPECT_TRUE(before.tick_columns.empty());
        plat::script_push(plat::step_click("OK"));
        ASSERT_TRUE(peak_pick_test::run_analysis_entry("Auto peak pick", w));
        ASSERT_EQ(peak_count(s->objects[0].get(), 0), 4);
        after = ticks_picture(w);
        exit_viewer_cmd(nullptr, w, nullptr);
    });
    EXPECT_EQ(plat::png_write(before.surface, ticks_artifact(dir_, "peak_ticks_before_pick.png")), 0);
    EXPECT_EQ(plat::png_write(after.surface, ticks_artifact(dir_, "peak_ticks_after_pick.png")), 0);

    // The four ticks stand in the data set's colour; nothing else of the
    // picture changed (a tick on a trace that reaches the top changes no
    // pixel).
    ASSERT_EQ(after.tick_columns.size(), 4u);
    bool in_colour = false;
    const std::set<int> changed = changed_columns(before, after, &in_colour);
    const std::set<int> ticks(after.tick_columns.begin(), after.tick_columns.end());
    EXPECT_TRUE(std::includes(ticks.begin(), ticks.end(), changed.begin(), changed.end()));
    EXPECT_GE(changed.size(), 3u);
    EXPECT_TRUE(in_colour);
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const auto [from, to] = after.tick_rows[k];
        EXPECT_GT(to - from, 8);
        for (int y = from + 1; y < to; ++y) EXPECT_EQ(after.surface.get(after.tick_columns[k], y), after.rgb) << y;
    }

    // A new start opens the stored picks and draws the same picture.
    TicksPicture again;
    with_viewer([&](ShellRecord* w) {
        open_path(w, road.path);
        ASSERT_EQ(shell_viewer_state(w)->object_count, 1);
        again = ticks_picture(w);
    });
    EXPECT_EQ(plat::png_write(again.surface, ticks_artifact(dir_, "peak_ticks_after_restart.png")), 0);
    EXPECT_EQ(again.tick_columns, after.tick_columns);
    bool again_in_colour = false;
    EXPECT_EQ(changed_columns(before, again, &again_in_colour), changed);
    EXPECT_TRUE(again_in_colour);
}

}  // namespace
