#pragma once
// Shared pieces of the viewer's loader and redraw tests: a generated 1D data
// set written with the project's own writers, and a fixture that runs a
// body from the main loop of a started headless viewer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "demo_data.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/WShell.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_loader.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_requests.h"
#include "viewer/Viewer_startup.h"

namespace viewer_test {

inline std::function<void(ShellRecord*)> g_body;
inline void start_cb(int, char**, ShellRecord* shell) {
    service_request_post(shell->window, [](ShellRecord* w) {
        if (g_body) g_body(w);
        plat::Message m;
        m.code = plat::Msg::Close;
        m.window = w->window;
        plat::post(w->window, m);
    });
}

// A 1D data set of our own (tools/demo_data.h) in "<root>/demo/10/pdata/1/1r";
// its path, "" when it cannot be written.
using Line = vexa_demo::Line1d;
inline std::string write_1d(const std::string& root, int si, double sf, double sw_p, double offset,
                            const std::vector<Line>& lines, unsigned seed = 7) {
    const std::string path = root + "/demo/10/pdata/1/1r";
    return vexa_demo::write_1d(path, si, sf, sw_p, offset, lines, seed) == 0 ? path : "";
}

inline std::string write_demo(const std::string& root) { return vexa_demo::write_demo(root); }

// Headless GUI test with the viewer's services registered and its
// process-wide state (service queue, object root, tool id) reset before and
// after each test.
class ViewerGuiTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        viewer_register_services();
        service_requests_clear();
        service_target_set(nullptr);
        clear_viewer_root();
        set_tool_id(0);
    }
    void TearDown() override {
        service_requests_clear();
        service_target_set(nullptr);
        clear_viewer_root();
        close_new_windows();
        GuiTest::TearDown();
    }
};

class LoaderTest : public ViewerGuiTest {
protected:
    void SetUp() override {
        ViewerGuiTest::SetUp();
        g_body = nullptr;
    }
    void TearDown() override {
        g_body = nullptr;
        ViewerGuiTest::TearDown();
    }
    // Runs body from the main loop of a started viewer, then closes it.
    void with_viewer(std::function<void(ShellRecord*)> body, std::vector<std::string> args = {}) {
        g_body = std::move(body);
        args.insert(args.begin(), "viewer");
        args_ = std::move(args);
        argv_.clear();
        for (std::string& a : args_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
        ASSERT_EQ(viewer_start(static_cast<int>(args_.size()), argv_.data(), nullptr, nullptr, nullptr, 0, 0,
                               nullptr, nullptr, nullptr, start_cb, kViewerTitleStem, nullptr, nullptr),
                  0);
    }
    static void load(ShellRecord* w, std::vector<std::string> names, int origin = 1) {
        load_objects(names, nullptr, 0, 0, 0, origin, 1, w, nullptr, nullptr);
    }
    bool box_with(const std::string& part) const {
        for (const plat::ShownRecord& r : shown())
            if (r.text.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> args_;
    std::vector<char*> argv_;
};

}  // namespace viewer_test
