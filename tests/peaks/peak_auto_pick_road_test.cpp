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

#include "peaks/peak_pick_fixture.h"
#include "peaks/peak_road_fixture.h"
#include "platform/ctl_button.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/WDialog.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_file.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_requests.h"
#include "viewer/viewer_test_fixture.h"

namespace {

// The start callback has no argument for test data, so the body travels through this global. It is
// set before viewer_start and cleared afterwards, because the body captures locals of the test by
// reference.
std::function<void(ShellRecord*)> g_road_exit_body;
void road_exit_start_cb(int, char**, ShellRecord* shell) {
    // The lambda looks the body up when it runs, not when it is posted, so a request that runs
    // after the global was cleared does nothing.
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
        // argv points into the strings of args, which therefore has to outlive the viewer_start
        // call. The closing null is not counted in the argument count of 1.
        std::vector<char*> argv = {args[0].data(), nullptr};
        // A non-fatal check, so that a failed start still reaches the line that clears the global
        // body.
        EXPECT_EQ(viewer_start(1, argv.data(), nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr,
                               road_exit_start_cb, kViewerTitleStem, nullptr, nullptr),
                  0);
        g_road_exit_body = nullptr;
    }
    // Opens, picks, exits, and opens again: the picks come back.
    void run_road();
    // File > Open answered with path.
    static void open_path(ShellRecord* w, const std::string& path) {
        // The answer has to be queued before the dialog is opened. The step holds its own copy of
        // path, so it does not depend on the caller's string.
        plat::script_push(plat::step_file([path](const plat::FileDialogRequest&) {
            return std::optional<std::string>(path);
        }));
        open_file_dialog(nullptr, w, nullptr);
    }
};

// The index of the form field whose label starts with prefix, -1 when none.
int road_field(const DialogRecord* d, const std::string& prefix) {
    // A null record gives -1 and fields without a label are skipped. The two readers below accept
    // that -1, so a missing field shows up as a failed comparison and not as a bad index.
    for (std::size_t i = 0; d != nullptr && i < d->field_table.size(); ++i)
        if (d->field_table[i].label != nullptr && std::string(d->field_table[i].label).starts_with(prefix))
            return static_cast<int>(i);
    return -1;
}

// The text of the field and the checked choice of a radio field.
std::string road_field_text(const DialogRecord* d, int i) {
    return i < 0 ? "" : plat::window_text(d->controls[static_cast<std::size_t>(i)]);
}
// Choices count from 0. The result is -1 both for a missing field and for a field with no button
// checked.
int road_checked_choice(const DialogRecord* d, int i) {
    if (i < 0) return -1;
    const auto& buttons = d->radio_buttons[static_cast<std::size_t>(i)];
    for (std::size_t k = 0; k < buttons.size(); ++k)
        if (plat::button_checked(buttons[k])) return static_cast<int>(k);
    return -1;
}

using peak_road_test::kRoadPicks;

void AutoPickRoadTest::run_road() {
    const peak_road_test::RoadData road = peak_road_test::prepare_road(dir_.file("road"));
    ASSERT_FALSE(road.path.empty());
    const std::string& path = road.path;
    const std::vector<std::int32_t>& points = road.points;
    const std::int32_t biggest = road.biggest;

    // A failed ASSERT inside the lambda leaves the lambda alone, not this method. The flag then
    // stays false, and the check after the viewer stops the test before it looks at the stored
    // files.
    bool exited = false;
    with_exiting_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        ASSERT_EQ(s->object_count, 0);
        open_path(w, path);
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        std::string title, ratio;
        int threshold_mode = -1;
        // Both steps are queued before the menu entry runs. The first copies the form's values out
        // while the form is still up, the second closes it with OK. The start value -1 of
        // threshold_mode reveals a step that never ran.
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
            // Positions count points from 1 while the vector counts from 0, so a pick at point k
            // has its intensity in points[k - 1].
            EXPECT_EQ(p[k].w2, static_cast<float>(kRoadPicks[k]));
            EXPECT_EQ(p[k].intensity, points[kRoadPicks[k] - 1]);
        }
        // The form's ratio is a percentage: 5 means 0.05 times the biggest point, cut to an
        // integer, and the pick leaves that threshold in the header.
        EXPECT_EQ(object_data_header(o, 0)->D8, static_cast<std::int32_t>(0.05 * biggest));
        EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
        EXPECT_EQ(o->data_sets[0].peak_flags[0], 1);
        EXPECT_EQ(o->data_sets[0].peak_flags[1], 0);
        EXPECT_EQ(o->data_sets[0].peak_flags[2], 0);
        EXPECT_EQ(s->peak_flags[0], 1);
        EXPECT_EQ(s->command_state, 0);
        // The handle is copied first, so that the check after the exit needs nothing from the
        // shell record.
        const plat::Window window = w->window;
        exit_viewer_cmd(nullptr, w, nullptr);
        exited = !plat::window_valid(window);
    });
    ASSERT_TRUE(exited);

    namespace fs = std::filesystem;
    bool line_form = false;
    EXPECT_EQ(peak_road_test::read_names_file(path, &line_form), 4);
    EXPECT_TRUE(line_form);
    EXPECT_FALSE(fs::exists(path + ".pl"));
    const peak_road_test::ValuesFileHead vl = peak_road_test::read_values_head(path);
    EXPECT_EQ(vl.size, 100u);
    EXPECT_EQ(vl.kind, 2);
    EXPECT_EQ(vl.count, 4);

    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        open_path(w, path);
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        ASSERT_EQ(peak_count(o, 0), 4);
        const PeakRecord* p = peak_list(o, 0);
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            // The position has been through the stored files, so it is compared with a tolerance,
            // unlike the exact match right after picking. The type differs too: 1 on a fresh pick,
            // 0 on a loaded one.
            EXPECT_NEAR(p[k].w2, kRoadPicks[k], 0.02);
            EXPECT_EQ(p[k].intensity, points[kRoadPicks[k] - 1]);
            EXPECT_EQ(p[k].type, 0);
        }
    });
}

TEST_F(AutoPickRoadTest, OpenPickExitAndOpenAgain) { run_road(); }

}  // namespace
