#pragma once
// The statistics tool started by its option through the real window start,
// with a body run from the main loop; the batch viewer of this build and
// the entries of the built menus.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/viewer_run.h"
#include "forms/forms_fixture.h"
#include "stat_fixture.h"
#include "statistics/StatViewer.h"
#include "toolkit/WDialog.h"
#include "toolkit/WMenu.h"
#include "toolkit/WShell.h"
#include "toolkit/registry.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_menu.h"
#include "viewer/Viewer_requests.h"
#include "viewer/Viewer_startup.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/model_tool_window.h"

namespace stat_test {

// Runs "<viewer> -c <args>" in dir (the test file passes VEXA_VIEWER_BIN,
// the viewer of this build); its exit code.
inline int run_batch(const char* viewer, const std::string& dir, const std::vector<std::string>& args) {
    return vexa_test::run_viewer_command({viewer, dir, false, {}}, args);
}

// The entry of a menu table by its labels, or null.
inline MenuEntry* find_entry(MenuEntry* table, std::vector<std::string> path) {
    MenuEntry* e = table;
    for (std::size_t k = 0; e != nullptr && k < path.size(); ++k) {
        MenuEntry* hit = nullptr;
        for (MenuEntry* i = e; i->label != nullptr; ++i)
            if (path[k] == i->label) hit = i;
        if (hit == nullptr) return nullptr;
        if (k + 1 == path.size()) return hit;
        e = hit->submenu;
    }
    return nullptr;
}

// "Bucket table" → "Open" on the table folder tab, then "PCA" → "Basic
// PCA" with its three forms confirmed; false when no table was opened.
inline bool open_table_and_run_basic_pca(ShellRecord* w, const std::string& tab) {
    plat::script_push({forms_test::set_text(1, tab), plat::step_click("OK")});
    MenuCommandDispatch(w->window, find_entry(stat_menu_title(), {"Bucket table", "Open"})->command_id);
    if (shell_viewer_state(w)->stat_current == nullptr) return false;
    for (int k = 0; k < 3; ++k) plat::script_push(plat::step_click("OK"));
    MenuCommandDispatch(w->window, find_entry(stat_menu_title(), {"PCA", "Basic PCA"})->command_id);
    return true;
}

// The window's last statistics plot of the sub-kind, or null.
inline ViewerObject* stat_plot_of_sub_kind(ViewerState* s, int sub_kind) {
    ViewerObject* found = nullptr;
    for (int i = 0; i < s->object_count; ++i)
        if (s->objects[i]->kind == kKindStatPlot && s->objects[i]->sub_kind == sub_kind) found = s->objects[i].get();
    return found;
}

// The data selection answered with a FILELIST file: the source "input
// file", the file, and no next pass.
inline std::vector<plat::ScriptStep> select_from_list(const std::string& list) {
    return {forms_test::check([](DialogRecord* d) {
                const auto& choices = d->radio_buttons[0];
                ASSERT_GT(choices.size(), 3u);
                plat::button_click(choices[3]);
            }),
            plat::step_click("OK"),
            forms_test::check([list](DialogRecord* d) {
                for (std::size_t i = 0; i < d->field_table.size(); ++i)
                    if (d->field_table[i].type == kDialogFileOpen || d->field_table[i].type == kDialogFileSave) {
                        ButtonTextSet(d->controls[i], list.c_str());
                        return;
                    }
                ADD_FAILURE() << "no file field";
            }),
            plat::step_click("OK"), plat::step_answer(plat::BoxResult::No)};
}

// The cascade of the built menu bar labelled label, or null.
inline const MenuEntry* bar_cascade(const char* label) {
    for (const MenuEntry* const* e = viewer_menu_bar_list(); e && *e; ++e)
        if (std::string((*e)->label) == label) return *e;
    return nullptr;
}

class StatToolTest : public stat_test::StatTest {
protected:
    void SetUp() override {
        StatTest::SetUp();
        viewer_register_services();
        service_requests_clear();
        service_target_set(nullptr);
        clear_viewer_root();
    }
    void TearDown() override {
        service_requests_clear();
        service_target_set(nullptr);
        clear_viewer_root();
        set_tool_id(0);
        StatTest::TearDown();
    }
    // Starts the tool by its option through the real window start; body
    // runs from the main loop, then the window gets a close request. The
    // start's result.
    int run_tool(const char* option, std::function<void(ShellRecord*)> body) {
        g_body = std::move(body);
        ToolWindowServices t = tool_window_services();
        t.start = body_start;
        const ToolWindowServices old = install_tool_window_services(t);
        const ToolOption* o = tool_option_find(option);
        EXPECT_NE(o, nullptr);
        set_tool_id(o->tool);
        char name[] = "viewer";
        std::string arg = option;
        char* argv[] = {name, arg.data(), nullptr};
        const int rc = o->start(2, argv);
        install_tool_window_services(old);
        g_body = nullptr;
        return rc;
    }
    static inline std::function<void(ShellRecord*)> g_body;
    // After the window is up: the body, then a close request.
    static void run_body(int, char**, ShellRecord* shell) {
        service_request_post(shell->window, [](ShellRecord* w) {
            if (g_body) g_body(w);
            plat::Message m;
            m.code = plat::Msg::Close;
            m.window = w->window;
            plat::post(w->window, m);
        });
    }
    // A table folder <dir>/tab written by the batch bucketing of viewer (the
    // test file passes VEXA_VIEWER_BIN) from one seeded spectrum per seed;
    // its path.
    std::string batch_table(const char* viewer, const std::vector<unsigned>& seeds) {
        std::vector<std::vector<std::int32_t>> spectra;
        for (unsigned seed : seeds) spectra.push_back(stat_test::seeded_points(seed));
        return batch_table_of(viewer, spectra);
    }
    // The same of the given spectra (their list is <dir>/list.txt), with
    // the row scaling and its normalisation region.
    std::string batch_table_of(const char* viewer, const std::vector<std::vector<std::int32_t>>& spectra,
                               int row_scaling = 0, const std::string& norm_left = "0",
                               const std::string& norm_right = "0") {
        std::string list = "FILELIST\n";
        for (std::size_t i = 0; i < spectra.size(); ++i)
            list += bucket_test::write_1d_set(dir_.file("spectra"), "s" + std::to_string(i), spectra[i]) + "\n";
        list += "END\n";
        dir_.write("list.txt", list);
        const std::string tab = dir_.file("tab");
        EXPECT_EQ(run_batch(viewer, dir_.path(), {"command=nmr_1d_bucket_table", "input_file=" + dir_.file("list.txt"),
                                                  "output_dir=" + tab, "bucket_width=0.04", "left_ppm=10",
                                                  "right_ppm=0.5", "bucket_mode=0",
                                                  "bucket_scale_mode=" + std::to_string(row_scaling),
                                                  "normalization_region_left=" + norm_left,
                                                  "normalization_region_right=" + norm_right}),
                  0);
        return tab;
    }
    // viewer_start with what the tool passes; the tool itself passes no
    // start callback.
    static int body_start(int argc, char** argv, const int* menus, const int* file_menu, const ToolButton* buttons,
                          int shown, int available, const char* button_key, const char* const* files, void* record,
                          ToolWindowReady ready, const char* title, const char* viewer_key, const char* pattern_key) {
        EXPECT_EQ(ready, nullptr);
        return viewer_start(argc, argv, menus, file_menu, buttons, shown, available, button_key, files, record,
                            run_body, title, viewer_key, pattern_key);
    }
};

}  // namespace stat_test
