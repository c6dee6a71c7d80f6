#pragma once
// A started verification tool window (headless) that runs a test body from
// its main loop and closes afterwards, and the look-ups the window tests
// share: menu rows, the viewer's panels, the messages shown.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "patterns/Viewer_pattern.h"
#include "platform/menu_system.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/WMenu.h"
#include "toolkit/WShell.h"
#include "vuvod/SampleRack.h"
#include "verification/dov_common.h"
#include "viewer/Viewer_requests.h"
#include "viewer/Viewer_startup.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/viewer_test_fixture.h"

namespace dov_window_test {

inline ToolWindowReady g_ready = nullptr;
inline std::function<void(ShellRecord*)> g_body;

inline void ready_then_run(int argc, char** argv, ShellRecord* shell) {
    if (g_ready) g_ready(argc, argv, shell);
    service_request_post(shell->window, [](ShellRecord* w) {
        if (g_body) g_body(w);
        plat::Message m;
        m.code = plat::Msg::Close;
        m.window = w->window;
        plat::post(w->window, m);
    });
}

inline int start_wrapper(int argc, char** argv, const int* menus, const int* groups, const ToolButton* buttons,
                         int shown, int available, const char* button_key, const char* const* files, void* record,
                         ToolWindowReady ready, const char* title, const char* viewer_key, const char* pattern_key) {
    g_ready = ready;
    return viewer_start(argc, argv, menus, groups, buttons, shown, available, button_key, files, record,
                        ready_then_run, title, viewer_key, pattern_key);
}

// The command id of the row label anywhere below menu, 0 when none.
inline int row_id(plat::Menu menu, const std::string& label) {
    for (const plat::MenuItemInfo& i : plat::menu_items(menu)) {
        if (plat::menu_label_text(i.label) == label) return i.id;
        if (i.submenu)
            if (const int id = row_id(i.submenu, label)) return id;
    }
    return 0;
}

// Chooses the row of the named menu of the window's menu bar.
inline void choose_row(ShellRecord* w, const std::string& menu, const std::string& label) {
    plat::Menu m = nullptr;
    for (const plat::MenuItemInfo& i : plat::menu_items(w->menu_bar))
        if (plat::menu_label_text(i.label) == menu) m = i.submenu;
    ASSERT_NE(m, nullptr) << menu;
    const int id = row_id(m, label);
    ASSERT_NE(id, 0) << label;
    MenuCommandDispatch(w->window, id);
}

// The open panel of an id and its first rack, null when none.
inline SampleRack* panel_rack(int id) {
    const auto by_id = tool_window_services().panel_by_id;
    RackContainer* c = by_id && id >= 0 ? by_id(id) : nullptr;
    return c ? &c->racks[0] : nullptr;
}

// The title of the panel's window, "" when none.
inline std::string panel_title(int id) {
    const auto by_id = tool_window_services().panel_by_id;
    RackContainer* c = by_id && id >= 0 ? by_id(id) : nullptr;
    return c && c->window ? plat::window_text(c->window->window) : "";
}

class ToolWindowTest : public viewer_test::ViewerGuiTest {
protected:
    void SetUp() override {
        ViewerGuiTest::SetUp();
        ToolWindowServices t = tool_window_services();
        t.start = start_wrapper;
        old_ = install_tool_window_services(t);
        g_body = nullptr;
        pattern_pool_clear();
    }
    void TearDown() override {
        g_body = nullptr;
        pattern_pool_clear();
        install_tool_window_services(old_);
        ViewerGuiTest::TearDown();
    }
    // Starts the tool window of mode and runs body from its loop.
    void run_in(int mode, std::function<void(ShellRecord*)> body) {
        bool ran = false;
        g_body = [&](ShellRecord* w) {
            body(w);
            ran = true;
        };
        set_tool_id(2);
        char name[] = "viewer";
        char* argv[] = {name, nullptr};
        EXPECT_EQ(dov_start_tool(1, argv, mode), 0);
        EXPECT_TRUE(ran);
    }
    ToolWindowServices old_;
};

}  // namespace dov_window_test
