#pragma once
// Drives the viewer on a virtual X server as a user would: button presses on
// the menu bar, keys in the menus and dialogs, the path of a data set typed
// into the file dialog, and the tool window's picture read back from the
// server. The viewer runs its X11 back end on the test's main thread; a
// driver thread with a connection of its own sends the events once the
// windows they are meant for are mapped.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/xvfb_fixture.h"
#include "platform/menu_system.h"
#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "viewer/Viewer.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_requests.h"
#include "viewer/viewer_test_fixture.h"

// After the project's headers: Xlib's macros (None, Bool, ...) clash with their names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace peak_x11_test {

using Clock = std::chrono::steady_clock;
inline constexpr auto kXRoadWait = std::chrono::seconds(30);

// The tool window of the running viewer, set by its start callback.
inline std::atomic<plat::Window> g_x_road_tool{nullptr};
inline void x_road_start_cb(int, char**, ShellRecord* shell) { g_x_road_tool = shell->window; }

// What the viewer holds after a command, read on its main loop.
struct XRoadPeaks {
    int count = -1;
    std::vector<PeakRecord> peaks;
    std::int32_t d8 = 0;
    int changed = -1;
    int flags[3] = {-1, -1, -1};
    int default_flag = -1;
};

// Sends X events to the viewer's windows through its own connection and
// reads the viewer's state only on the viewer's main loop (service
// requests). Every wait is bounded; the first failure is kept.
class XRoadDriver {
public:
    explicit XRoadDriver(Display* peer) : peer_(peer) {}

    std::atomic<bool> ended{false};  // set when viewer_start has returned
    std::string failure;             // driver thread only until it is joined

    // File > Open, the path typed into the file dialog.
    bool open(const std::string& path) {
        if (!wait_viewer([](ViewerState* s) { return s->object_count == 0; }, "an empty viewer")) return false;
        if (!choose("File", "Open")) return false;
        const ::Window dialog = wait_window(titled("Select file for display"), "the file dialog");
        if (!dialog) return false;
        key(dialog, XK_a, ControlMask);  // the proposed name goes
        type(dialog, path);
        key(dialog, XK_Return);
        return wait_gone(dialog, "the file dialog") &&
               wait_viewer([](ViewerState* s) { return s->object_count == 1; }, "the loaded trace");
    }

    // Analysis > "Auto peak pick", its form confirmed with Return.
    bool auto_pick() {
        if (!choose("Analysis", "Auto peak pick")) return false;
        const ::Window form = wait_window(titled("Peak picking parameters"), "the picking form");
        if (!form) return false;
        key(form, XK_Return);
        return wait_gone(form, "the picking form");
    }

    // The peaks of the first data set, read once no command holds the viewer.
    bool read_peaks(XRoadPeaks* out) {
        return wait_viewer(
            [out](ViewerState* s) {
                if (s->object_count != 1) return false;
                ViewerObject* o = s->objects[0].get();
                out->count = peak_count(o, 0);
                const PeakRecord* p = peak_list(o, 0);
                out->peaks.assign(p, p + std::max(0, out->count));
                out->d8 = object_data_header(o, 0)->D8;
                out->changed = o->data_sets[0].peaks_changed;
                for (int k = 0; k < 3; ++k) out->flags[k] = o->data_sets[0].peak_flags[k];
                out->default_flag = s->peak_flags[0];
                return true;
            },
            "the peak list");
    }

    // File > Exit; true once the viewer has ended.
    bool exit_viewer() {
        if (!choose("File", "Exit")) return false;
        return until([this] { return ended.load(); }, "the viewer's end");
    }

    // After a failure: Escape and close requests to every window until the
    // viewer has ended, so that the test never waits for input.
    void rescue() {
        const auto end = Clock::now() + kXRoadWait;
        while (!ended && Clock::now() < end) {
            for (::Window w : mapped_windows()) {
                key(w, XK_Escape);
                vexa_test::send_close_request(peer_, w);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    // The tool window's picture as the server holds it; empty when the
    // window is not known or does not read.
    plat::Surface picture() {
        const plat::Window tool = g_x_road_tool.load();
        if (tool == nullptr) return plat::Surface();
        const auto w = static_cast<::Window>(plat::native_window_id(tool));
        XSync(peer_, False);
        XWindowAttributes a{};
        if (!XGetWindowAttributes(peer_, w, &a)) return plat::Surface();
        XImage* img = XGetImage(peer_, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                                AllPlanes, ZPixmap);
        if (!img) return plat::Surface();
        plat::Surface s(a.width, a.height, 0);
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                s.set(x, y, static_cast<uint32_t>(img->f.get_pixel(img, x, y) & 0xFFFFFF));
        img->f.destroy_image(img);  // Xutil's XDestroyImage (its Region clashes with ours)
        return s;
    }

    // Waits (bounded) until done holds; false and a failure when it does not.
    template <typename Done>
    bool until(Done done, const char* what) {
        const auto end = Clock::now() + kXRoadWait;
        while (!done()) {
            if (Clock::now() >= end) return fail(std::string("timed out waiting for ") + what);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Runs test on the viewer's main loop until it holds; it runs only when
    // no modal loop is open.
    bool wait_viewer(std::function<bool(ViewerState*)> test, const char* what) {
        return wait_shell([test](ShellRecord* w) { return test(shell_viewer_state(w)); }, what);
    }

    // The same with the tool window's record (its state is set).
    bool wait_shell(std::function<bool(ShellRecord*)> test, const char* what) {
        if (!until([] { return g_x_road_tool.load() != nullptr; }, "the viewer's start")) return false;
        const auto end = Clock::now() + kXRoadWait;
        for (;;) {
            auto answer = std::make_shared<std::atomic<int>>(-1);
            service_request_post(g_x_road_tool.load(), [test, answer](ShellRecord* w) {
                *answer = shell_viewer_state(w) != nullptr && plat::modal_depth() == 0 && test(w) ? 1 : 0;
            });
            while (*answer < 0 && Clock::now() < end && !ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (*answer == 1) return true;
            if (Clock::now() >= end || ended) return fail(std::string("timed out waiting for ") + what);
        }
    }

private:
    using WindowTest = std::function<bool(::Window, const std::string& title)>;

    bool fail(const std::string& what) {
        if (failure.empty()) failure = what;
        return false;
    }

    // Where a menu entry is: the bar item's centre in the tool window and
    // the Down presses that highlight the entry in its menu.
    struct MenuTarget {
        ::Window tool = 0;
        int x = -1, y = -1;
        int downs = 0;
    };

    bool locate(const char* bar, const char* entry, MenuTarget* t) {
        return wait_viewer(
            [bar, entry, t](ViewerState*) {
                const plat::Window w = g_x_road_tool.load();
                const std::vector<plat::MenuItemInfo> items = plat::menu_items(plat::window_menu(w));
                for (std::size_t b = 0; b < items.size(); ++b) {
                    if (plat::menu_label_text(items[b].label) != bar) continue;
                    int downs = 0;
                    for (const plat::MenuItemInfo& e : plat::menu_items(items[b].submenu)) {
                        if (e.kind == plat::MenuItemKind::Separator) continue;
                        ++downs;
                        if (plat::menu_label_text(e.label) != entry) continue;
                        const plat::WinRect item = plat::menu_bar_item_rect(w, static_cast<int>(b));
                        const plat::WinRect outer = plat::window_rect(w);
                        t->tool = static_cast<::Window>(plat::native_window_id(w));
                        t->x = item.x + item.width / 2 - outer.x;
                        t->y = item.y + item.height / 2 - outer.y;
                        t->downs = downs;
                        return true;
                    }
                }
                return false;
            },
            entry);
    }

    // Clicks the bar item, waits for its menu and picks the entry with the keys.
    bool choose(const char* bar, const char* entry) {
        MenuTarget t;
        if (!locate(bar, entry, &t)) return false;
        const std::vector<::Window> before = mapped_windows();
        // Two clicks on one spot within the double-click time would be a
        // double click: the point moves from side to side of the item.
        side_ = -side_;
        click(t.tool, t.x + 6 * side_, t.y);
        const ::Window menu = wait_window(
            [&before](::Window w, const std::string&) {
                return std::find(before.begin(), before.end(), w) == before.end();
            },
            bar);
        if (!menu) return false;
        for (int k = 0; k < t.downs; ++k) key(menu, XK_Down);
        key(menu, XK_Return);
        return wait_gone(menu, bar);
    }

    static WindowTest titled(std::string title) {
        return [title](::Window, const std::string& t) { return t == title; };
    }

    std::vector<::Window> mapped_windows() {
        std::vector<::Window> out;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XSync(peer_, False);
        if (!XQueryTree(peer_, DefaultRootWindow(peer_), &root, &parent, &children, &count)) return out;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(peer_, children[i], &a) && a.map_state == IsViewable) out.push_back(children[i]);
        }
        if (children) XFree(children);
        return out;
    }

    std::string title_of(::Window w) {
        char* name = nullptr;
        std::string title;
        if (XFetchName(peer_, w, &name) && name) title = name;
        if (name) XFree(name);
        return title;
    }

    ::Window wait_window(const WindowTest& test, const char* what) {
        ::Window found = 0;
        const bool shown = until(
            [&] {
                for (::Window w : mapped_windows())
                    if (test(w, title_of(w))) found = w;
                return found != 0;
            },
            what);
        if (!shown) {
            failure += "; shown:";
            for (::Window w : mapped_windows()) failure += " \"" + title_of(w) + "\"";
        }
        return found;
    }

    bool wait_gone(::Window w, const char* what) {
        return until(
            [&] {
                const std::vector<::Window> shown = mapped_windows();
                return std::find(shown.begin(), shown.end(), w) == shown.end();
            },
            what);
    }

    void click(::Window w, int x, int y) {
        for (const int type : {ButtonPress, ButtonRelease}) {
            XEvent ev{};
            ev.xbutton.type = type;
            ev.xbutton.display = peer_;
            ev.xbutton.window = w;
            ev.xbutton.root = DefaultRootWindow(peer_);
            ev.xbutton.x = x;
            ev.xbutton.y = y;
            ev.xbutton.button = Button1;
            ev.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            ev.xbutton.same_screen = True;
            XSendEvent(peer_, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
        }
        XSync(peer_, False);
    }

    void key(::Window w, KeySym sym, unsigned state = 0) {
        const KeyCode code = XKeysymToKeycode(peer_, sym);
        if (code == 0) {
            fail("no key for keysym " + std::to_string(sym));
            return;
        }
        // Upper case and the other shifted characters need Shift.
        int per = 0;
        KeySym* syms = XGetKeyboardMapping(peer_, code, 1, &per);
        if (syms && per > 1 && syms[0] != sym && syms[1] == sym) state |= ShiftMask;
        if (syms) XFree(syms);
        for (const int type : {KeyPress, KeyRelease}) {
            XEvent ev{};
            ev.xkey.type = type;
            ev.xkey.display = peer_;
            ev.xkey.window = w;
            ev.xkey.root = DefaultRootWindow(peer_);
            ev.xkey.keycode = code;
            ev.xkey.state = state;
            ev.xkey.same_screen = True;
            XSendEvent(peer_, w, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
        }
        XSync(peer_, False);
    }

    // Printable ASCII: the keysym is the character.
    void type(::Window w, const std::string& text) {
        for (const char c : text) key(w, static_cast<KeySym>(static_cast<unsigned char>(c)));
    }

    Display* peer_;
    int side_ = 1;
};

class X11RoadTest : public viewer_test::LoaderTest {
protected:
    void TearDown() override {
        for (plat::Window w : plat::toplevel_windows()) plat::window_destroy(w);
        plat::backend_use_headless();
        if (peer_) XCloseDisplay(peer_);
        peer_ = nullptr;
        server_.reset();  // after the connections
        g_x_road_tool = nullptr;
        LoaderTest::TearDown();
    }

    // Starts the viewer on this thread and drives it with steps on a driver
    // thread until it has ended; the driver's first failure, "" for none.
    std::string drive(const std::function<bool(XRoadDriver&)>& steps) {
        g_x_road_tool = nullptr;
        XRoadDriver driver(peer_);
        std::thread thread([&] {
            if (!steps(driver)) driver.rescue();
        });
        std::vector<std::string> args = {"viewer"};
        std::vector<char*> argv = {args[0].data(), nullptr};
        const int rc = viewer_start(1, argv.data(), nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                    x_road_start_cb, kViewerTitleStem, nullptr, nullptr);
        driver.ended = true;
        thread.join();
        g_x_road_tool = nullptr;
        EXPECT_EQ(rc, 0);
        return driver.failure;
    }

    // Starts the virtual server, switches to the X11 back end and opens the
    // driver's connection; the reason when the server cannot start ("" when
    // it runs). Failures after the start are test failures.
    std::string start_x11() {
        XInitThreads();  // the viewer's connection and the driver's live on two threads
        server_ = std::make_unique<vexa_test::VirtualServer>();
        if (!server_->problem().empty()) return server_->problem();
        EXPECT_TRUE(plat::backend_use_x11(server_->display().c_str()));
        peer_ = XOpenDisplay(server_->display().c_str());
        EXPECT_NE(peer_, nullptr);
        return "";
    }

    std::unique_ptr<vexa_test::VirtualServer> server_;
    Display* peer_ = nullptr;
};

}  // namespace peak_x11_test
