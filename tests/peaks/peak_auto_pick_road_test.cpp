// "Auto peak pick" in a started viewer: File > Open, the picking form, the
// picks stored at Exit and loaded again with the spectrum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/xvfb_fixture.h"
#include "peaks/peak_pick_fixture.h"
#include "platform/ctl_button.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/WDialog.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_file.h"
#include "viewer/Viewer_manager.h"
#include "viewer/Viewer_objects.h"
#include "viewer/Viewer_requests.h"
#include "viewer/viewer_test_fixture.h"

namespace {

using peak_pick_test::PointLine;

std::function<void(ShellRecord*)> g_road_exit_body;
void road_exit_start_cb(int, char**, ShellRecord* shell) {
    service_request_post(shell->window, [](ShellRecord* w) {
        if (g_road_exit_body) g_road_exit_body(w);
    });
}

class AutoPickRoadTest : public viewer_test::LoaderTest {
protected:
    void TearDown() override {
        g_road_exit_body = nullptr;
        LoaderTest::TearDown();
    }
    // Runs body in a viewer that the body ends itself (File > Exit).
    void with_exiting_viewer(std::function<void(ShellRecord*)> body) {
        g_road_exit_body = std::move(body);
        std::vector<std::string> args = {"viewer"};
        std::vector<char*> argv = {args[0].data(), nullptr};
        EXPECT_EQ(viewer_start(1, argv.data(), nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr,
                               road_exit_start_cb, kViewerTitleStem, nullptr, nullptr),
                  0);
        g_road_exit_body = nullptr;
    }
    // Opens, picks, exits, and opens again: the picks come back.
    void run_road();
    // File > Open answered with path.
    static void open_path(ShellRecord* w, const std::string& path) {
        plat::script_push(plat::step_file([path](const plat::FileDialogRequest&) {
            return std::optional<std::string>(path);
        }));
        open_file_dialog(nullptr, w, nullptr);
    }
};

// The index of the form field whose label starts with prefix, -1 when none.
int road_field(const DialogRecord* d, const std::string& prefix) {
    for (std::size_t i = 0; d != nullptr && i < d->field_table.size(); ++i)
        if (d->field_table[i].label != nullptr && std::string(d->field_table[i].label).starts_with(prefix))
            return static_cast<int>(i);
    return -1;
}

// The text of the field and the checked choice of a radio field.
std::string road_field_text(const DialogRecord* d, int i) {
    return i < 0 ? "" : plat::window_text(d->controls[static_cast<std::size_t>(i)]);
}
int road_checked_choice(const DialogRecord* d, int i) {
    if (i < 0) return -1;
    const auto& buttons = d->radio_buttons[static_cast<std::size_t>(i)];
    for (std::size_t k = 0; k < buttons.size(); ++k)
        if (plat::button_checked(buttons[k])) return static_cast<int>(k);
    return -1;
}

const std::vector<PointLine> kRoadLines = {
    {3001, 1.0e6}, {6001, 5.0e5}, {9001, 2.0e5}, {12001, 1.0e5}, {14001, 3.0e4}};
const int kRoadPicks[4] = {3001, 6001, 9001, 12001};

void AutoPickRoadTest::run_road() {
    const std::vector<std::int32_t> points = peak_pick_test::trace_points(16384, kRoadLines, 11);
    const std::string path = peak_pick_test::write_trace(dir_.file("road"), points, 400.13, 4001.3, 10.0);
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(settings_save("viewer_peakpick", "%d %d %d %f %f %f %f %f %f %d", 0, 0, 3, 2.0, 1.0, 120.0, 100.0,
                            3.5, 5.0, 0),
              0);
    ASSERT_EQ(settings_save("viewer_peakpick_2", "%d %d %d %F %F", 0, 0, 0, 0.0, 0.0), 0);
    write_back_register_defaults();
    const std::int32_t biggest = *std::max_element(points.begin(), points.end());

    bool exited = false;
    with_exiting_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        ASSERT_EQ(s->object_count, 0);
        open_path(w, path);
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        std::string title, ratio;
        int threshold_mode = -1;
        plat::script_push({plat::step_run([&](const plat::ScriptContext& c) {
                               const auto* d = static_cast<const DialogRecord*>(c.record);
                               ASSERT_NE(d, nullptr);
                               title = plat::window_text(d->shell);
                               ratio = road_field_text(d, road_field(d, "intensity ratio"));
                               threshold_mode = road_checked_choice(d, road_field(d, "peak picking threshold"));
                           }),
                           plat::step_click("OK")});
        ASSERT_TRUE(peak_pick_test::run_analysis_entry("Auto peak pick", w));
        EXPECT_EQ(title, "Peak picking parameters");
        EXPECT_DOUBLE_EQ(std::atof(ratio.c_str()), 5.0) << ratio;
        EXPECT_EQ(threshold_mode, 3);
        ASSERT_EQ(peak_count(o, 0), 4);
        const PeakRecord* p = peak_list(o, 0);
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(p[k].type, 1);
            EXPECT_EQ(p[k].w2, static_cast<float>(kRoadPicks[k]));
            EXPECT_EQ(p[k].intensity, points[kRoadPicks[k] - 1]);
        }
        EXPECT_EQ(object_data_header(o, 0)->D8, static_cast<std::int32_t>(0.05 * biggest));
        EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
        EXPECT_EQ(o->data_sets[0].peak_flags[0], 1);
        EXPECT_EQ(o->data_sets[0].peak_flags[1], 0);
        EXPECT_EQ(o->data_sets[0].peak_flags[2], 0);
        EXPECT_EQ(s->peak_flags[0], 1);
        EXPECT_EQ(s->command_state, 0);
        const plat::Window window = w->window;
        exit_viewer_cmd(nullptr, w, nullptr);
        exited = !plat::window_valid(window);
    });
    ASSERT_TRUE(exited);

    namespace fs = std::filesystem;
    ASSERT_TRUE(fs::exists(path + ".inf"));
    EXPECT_FALSE(fs::exists(path + ".pl"));
    ASSERT_TRUE(fs::exists(path + ".vl"));
    EXPECT_EQ(fs::file_size(path + ".vl"), 100u);
    std::vector<char> vl(100);
    FILE* f = std::fopen((path + ".vl").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(vl.data(), 1, vl.size(), f), vl.size());
    std::fclose(f);
    std::int16_t kind = 0, count = 0;
    std::memcpy(&kind, vl.data(), 2);
    std::memcpy(&count, vl.data() + 2, 2);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(count, 4);

    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        open_path(w, path);
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        ASSERT_EQ(peak_count(o, 0), 4);
        const PeakRecord* p = peak_list(o, 0);
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(p[k].w2, kRoadPicks[k], 0.02);
            EXPECT_EQ(p[k].intensity, points[kRoadPicks[k] - 1]);
            EXPECT_EQ(p[k].type, 0);
        }
    });
}

TEST_F(AutoPickRoadTest, OpenPickExitAndOpenAgain) { run_road(); }

// The same road with the X11 back end on a virtual server.
TEST_F(AutoPickRoadTest, TheSameRoadUnderAVirtualXServer) {
    vexa_test::VirtualServer server;
    if (!server.problem().empty()) GTEST_SKIP() << server.problem();
    ASSERT_TRUE(plat::backend_use_x11(server.display().c_str()));
    run_road();
    for (plat::Window w : plat::toplevel_windows()) plat::window_destroy(w);
    plat::backend_use_headless();
}

}  // namespace
