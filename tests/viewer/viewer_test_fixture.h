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
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/WShell.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_loader.h"
#include "viewer/Viewer_objects.h"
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

// A 1D data set of our own: seeded noise and Lorentzian lines, written with
// the project's writers into "<root>/demo/10/pdata/1/1r".
struct Line {
    double ppm;
    double height;
};
inline std::string write_1d(const std::string& root, int si, double sf, double sw_p, double offset,
                     const std::vector<Line>& lines, unsigned seed = 7) {
    const std::string dir = root + "/demo/10/pdata/1";
    std::filesystem::create_directories(dir);
    SpectrumHeader h{};
    const std::string path = dir + "/1r";
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    h.BYTORDP = static_cast<uint32_t>(io_host_byte_order());
    h.SF[0] = static_cast<float>(sf);
    h.SI[0] = si;
    const double width = sw_p / sf;
    h.width[0] = static_cast<float>(width);
    h.low_edge[0] = static_cast<float>(offset - width);
    if (par_write_reduced(&h) != 0) return "";
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 200.0);
    std::vector<int32_t> points(static_cast<std::size_t>(si));
    const double step = width / si;
    for (int k = 0; k < si; ++k) {
        const double ppm = offset - k * step;  // point k + 1
        double v = noise(rng);
        for (const Line& l : lines) {
            const double d = (ppm - l.ppm) / (3 * step);
            v += l.height / (1.0 + d * d);
        }
        points[static_cast<std::size_t>(k)] = static_cast<int32_t>(std::lround(v));
    }
    const std::int64_t bytes = static_cast<std::int64_t>(points.size() * sizeof(int32_t));
    if (io_write_data_file(&h, path.c_str(), std::span<const int32_t>(points), bytes, 1) != bytes) return "";
    return path;
}

inline std::string write_demo(const std::string& root) {
    return write_1d(root, 16384, 400.13, 4001.3, 10.0, {{4.7, 1.0e6}});
}

class LoaderTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        viewer_register_services();
        service_requests_clear();
        service_target_set(nullptr);
        clear_viewer_root();
        set_tool_id(0);
        g_body = nullptr;
    }
    void TearDown() override {
        g_body = nullptr;
        service_requests_clear();
        service_target_set(nullptr);
        clear_viewer_root();
        close_new_windows();
        GuiTest::TearDown();
    }
    // Runs body from the main loop of a started viewer, then closes it.
    void with_viewer(std::function<void(ShellRecord*)> body, std::vector<std::string> args = {}) {
        g_body = std::move(body);
        args.insert(args.begin(), "viewer");
        args_ = std::move(args);
        argv_.clear();
        for (std::string& a : args_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // the DDE placeholder's box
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
