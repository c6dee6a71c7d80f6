// `viewer <path>` under a virtual X server: the program maps its tool window
// with the X11 back end and the picture read back from the server shows the
// trace of the data set where the same start draws it headless.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/artifacts.h"
#include "common/temp_dir.h"
#include "common/xvfb_fixture.h"
#include "demo_data.h"
#include "display/window_lib.h"
#include "platform/png_write.h"
#include "platform/surface.h"
#include "platform/win_system.h"
#include "toolkit/WShell.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_startup.h"
#include "viewer/viewer_test_fixture.h"

// After the project's headers: Xlib's macros (None, Bool, ...) clash with their names.
#include <X11/Xlib.h>

extern char** environ;

namespace {

// The title stem composed with the build time stamp.
const std::string kTitle = std::string("Vexa-Viewer, version: ") + kBuildDate;
// The shell's size; its menu bar, message line and info line come on top.
constexpr int kWidth = 800;
constexpr int kHeight = 620;

// Where the trace of the 4.7 ppm line must show in the top-level window.
struct Expected {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;   // data-set rectangle in window pixels, y down
    int line_x = 0;                       // point_to_pixel of the line, window pixels
    uint32_t rgb = 0;                     // colour-table entry 0
    int area_width = 0, area_height = 0;  // the drawing area
};

struct TraceFound {
    int count = 0;
    int top_x = -1;  // x of the highest trace pixel
};

// Trace pixels inside the rectangle (off its frame) of a window picture.
TraceFound find_trace(const plat::Surface& s, const Expected& e) {
    TraceFound f;
    int top_y = 1 << 30;
    for (int y = e.y0 + 2; y < e.y1 - 1; ++y)
        for (int x = e.x0 + 2; x < e.x1 - 2; ++x) {
            if (s.get(x, y) != e.rgb) continue;
            ++f.count;
            if (y < top_y) {
                top_y = y;
                f.top_x = x;
            }
        }
    return f;
}

std::string artifact(const vexa_test::TempDir& dir, const char* name) {
    return vexa_test::artifact_path(dir, name);
}

// The viewer executable as a child process with its own home, settings and
// working folder on the given display; stopped with the object.
class ViewerProcess {
public:
    ViewerProcess(const vexa_test::TempDir& dir, const std::string& display, const std::string& data_path) {
        const std::string run = dir.file("x11run");
        std::filesystem::create_directories(run + "/home");
        log_ = run + "/output.txt";
        std::vector<std::string> env;
        auto replaced = [](const std::string& v) {
            for (const char* name :
                 {"DISPLAY=", "ANALYSIS_HOME_D=", "HOMEDRIVE=", "HOMEPATH=", "KORVEL_REGISTRY_FILE="})
                if (v.rfind(name, 0) == 0) return true;
            return false;
        };
        for (char** e = environ; *e; ++e)
            if (!replaced(*e)) env.push_back(*e);
        env.push_back("DISPLAY=" + display);
        env.push_back("ANALYSIS_HOME_D=" + run + "/home");
        env.push_back("KORVEL_REGISTRY_FILE=" + run + "/korvel.ini");
        std::vector<char*> envp;
        for (std::string& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string bin = VEXA_VIEWER_BIN;
        std::string arg = data_path;
        char* argv[] = {bin.data(), arg.data(), nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, run.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ViewerProcess() { stop(); }
    ViewerProcess(const ViewerProcess&) = delete;
    ViewerProcess& operator=(const ViewerProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // True once the process has ended (within the given time).
    bool ended_within(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                status_ = status;
                break;
            }
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // The program's output and how it ended.
    std::string output() const {
        return vexa_test::read_file(log_) + "\n(wait status " + std::to_string(status_) + ")";
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string log_;
};

std::string window_title(Display* dpy, ::Window w) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(dpy, w, &name) && name) title = name;
    if (name) XFree(name);
    return title;
}

// The window's picture as the server holds it.
plat::Surface window_picture(Display* dpy, ::Window w, int width, int height) {
    plat::Surface s(width, height, 0);
    XImage* img =
        XGetImage(dpy, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!img) return plat::Surface();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) s.set(x, y, static_cast<uint32_t>(img->f.get_pixel(img, x, y) & 0xFFFFFF));
    img->f.destroy_image(img);  // Xutil's XDestroyImage (its Region clashes with ours)
    return s;
}

class ViewerX11Test : public viewer_test::LoaderTest {
protected:
    void TearDown() override {
        if (peer_) XCloseDisplay(peer_);
        peer_ = nullptr;
        server_.reset();  // after the connection
        LoaderTest::TearDown();
    }

    // The same command line started headless in this process: where the
    // line lies and what the window surface shows.
    void headless_reference(const std::string& path, Expected& e, plat::Surface& picture) {
        with_viewer(
            [&](ShellRecord* w) {
                ViewerState* s = shell_viewer_state(w);
                ASSERT_NE(s, nullptr);
                ASSERT_EQ(s->object_count, 1);
                ViewerObject* o = s->objects[0].get();
                const SpectrumHeader* h = object_data_header(o, 0);
                float point = 0;
                ASSERT_EQ(unit_value_to_point(h, 2, 4.7f, &point), 0);
                const GrRect rect = o->data_sets[0].rect;
                int32_t line_x = 0;
                point_to_pixel(object_data_region(o, 0), &rect, kAlongX, static_cast<int>(std::lround(point)), &line_x);
                const plat::DrawTarget target = plat::window_draw_target(w->drawing_child);
                ASSERT_NE(target.surface, nullptr);
                const int height = g_draw_geometry.height;  // rectangles count y upwards
                e.x0 = target.origin_x + rect.x;
                e.x1 = target.origin_x + rect.x + rect.w;
                e.y0 = target.origin_y + height - (rect.y + rect.h);
                e.y1 = target.origin_y + height - rect.y;
                e.line_x = target.origin_x + line_x;
                e.rgb = gr_palette_rgb(s->colour_table[0]);
                picture = *target.surface;
                const plat::WinRect area = plat::window_rect(w->drawing_child);
                e.area_width = area.width;
                e.area_height = area.height;
            },
            {path});
    }

    std::unique_ptr<vexa_test::VirtualServer> server_;
    Display* peer_ = nullptr;
};

TEST_F(ViewerX11Test, CommandLineDataSetIsShownInTheMappedWindow) {
    server_ = std::make_unique<vexa_test::VirtualServer>();
    if (!server_->problem().empty()) GTEST_SKIP() << server_->problem();
    const std::string path = vexa_demo::write_demo(dir_.path());
    ASSERT_FALSE(path.empty());

    Expected e;
    plat::Surface headless;
    headless_reference(path, e, headless);
    EXPECT_EQ(e.area_width, kWidth);
    // The toolbar rows take their share of the height.
    EXPECT_LT(e.area_height, kHeight);
    EXPECT_GT(e.area_height, kHeight - 100);
    ASSERT_EQ(headless.width, kWidth);
    ASSERT_GT(headless.height, kHeight);
    EXPECT_EQ(plat::png_write(headless, artifact(dir_, "viewer_command_line_headless.png")), 0);
    const TraceFound drawn = find_trace(headless, e);
    ASSERT_GT(drawn.count, 100);
    EXPECT_NEAR(drawn.top_x, e.line_x, 2);

    peer_ = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(peer_, nullptr);
    ViewerProcess viewer(dir_, server_->display(), path);
    ASSERT_TRUE(viewer.started());

    // Wait for the tool window to show the trace; boxes on the way (the
    // start's notices) are closed.
    ::Window main = 0;
    XWindowAttributes attrs{};
    plat::Surface picture;
    TraceFound shown;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until && !viewer.ended_within(std::chrono::milliseconds(0))) {
        ::Window root_return = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XSync(peer_, False);
        if (XQueryTree(peer_, DefaultRootWindow(peer_), &root_return, &parent, &children, &count)) {
            std::vector<::Window> others;
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes a{};
                if (!XGetWindowAttributes(peer_, children[i], &a) || a.map_state != IsViewable) continue;
                if (children[i] == main || window_title(peer_, children[i]) == kTitle) {
                    main = children[i];
                    attrs = a;
                } else {
                    others.push_back(children[i]);
                }
            }
            // The tool window maps before it gets its title: boxes are told
            // apart only once it is known.
            if (main)
                for (::Window w : others) vexa_test::send_close_request(peer_, w);
            if (children) XFree(children);
        }
        if (main) {
            picture = window_picture(peer_, main, attrs.width, attrs.height);
            shown = find_trace(picture, e);
            if (shown.count > 100 && std::abs(shown.top_x - e.line_x) <= 2) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(main, 0u) << viewer.output();
    EXPECT_EQ(window_title(peer_, main), kTitle);
    EXPECT_EQ(attrs.width, headless.width);
    EXPECT_EQ(attrs.height, headless.height);
    EXPECT_EQ(attrs.map_state, IsViewable);
    if (picture.width > 0) {
        EXPECT_EQ(plat::png_write(picture, artifact(dir_, "viewer_command_line_x11.png")), 0);
    }
    EXPECT_GT(shown.count, 100) << viewer.output();
    EXPECT_NEAR(shown.top_x, e.line_x, 2);
    EXPECT_EQ(picture.get(e.x0 + 5, (e.y0 + e.y1) / 2), 0xFFFFFFu);  // white background

    // The server's close request ends the program.
    vexa_test::send_close_request(peer_, main);
    EXPECT_TRUE(viewer.ended_within(std::chrono::seconds(20))) << viewer.output();
    viewer.stop();
}

}  // namespace
