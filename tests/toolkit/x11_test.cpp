// A shell under a virtual X server started by the test: the window maps
// with its size, its pixels read back from the server equal the surface, and
// a button press sent through the server reaches the button callback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/xvfb_fixture.h"
#include "shell_fixture.h"
#include "toolkit/CommonShell.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct Press {
    int x, y, state, buttons;
};
std::vector<Press> g_presses;
void on_button(ShellRecord*, int, int x, int y, int state, int buttons, int) {
    g_presses.push_back({x, y, state, buttons});
}

class X11Shell : public vexa_test::ShellTest {
protected:
    void TearDown() override {
        for (plat::Window w : plat::toplevel_windows()) plat::window_destroy(w);
        plat::backend_use_headless();
        if (peer_) XCloseDisplay(peer_);
        peer_ = nullptr;
    }
    // Dispatches messages until done() holds; a guard thread wakes the wait
    // should the awaited event never come.
    template <typename Done>
    void pump_until(Done done) {
        if (!plat::class_registered("x11 waker")) {
            plat::WindowClass wc;
            wc.name = "x11 waker";
            wc.proc = plat::default_proc;
            plat::class_register(wc);
        }
        plat::CreateParams p;
        p.class_name = "x11 waker";
        p.width = p.height = 1;
        const plat::Window waker = plat::window_create(p);
        std::atomic<bool> finished{false};
        std::thread guard([&finished, waker] {
            for (int i = 0; i < 200 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            plat::Message wake;
            wake.code = plat::Msg::User;
            plat::post(waker, wake);
        });
        while (!done()) {
            plat::Message m;
            if (!plat::message_get(m) || (m.code == plat::Msg::User && m.window == waker)) break;
            plat::message_translate(m);
            plat::message_dispatch(m);
        }
        finished = true;
        guard.join();
        plat::window_destroy(waker);
    }
    // Starts the server, the layer's X11 backend on it and a peer
    // connection; the server's problem when it does not run.
    std::string start_server() {
        server_ = std::make_unique<vexa_test::VirtualServer>();
        if (!server_->problem().empty()) return server_->problem();
        if (!plat::backend_use_x11(server_->display().c_str())) return "the X11 backend does not start";
        peer_ = XOpenDisplay(server_->display().c_str());
        return peer_ ? std::string() : "no peer connection";
    }
    // Pixels of the X window that differ from the surface, outside skip
    // (-1 when the server gives none).
    int server_pixels_differing(::Window xwin, const plat::WinRect& outer, const plat::Surface& surface,
                                const plat::WinRect& skip = {}) {
        XImage* img = XGetImage(peer_, xwin, 0, 0, static_cast<unsigned>(outer.width),
                                static_cast<unsigned>(outer.height), AllPlanes, ZPixmap);
        if (img == nullptr) return -1;
        int different = 0;
        for (int y = 0; y < outer.height; ++y)
            for (int x = 0; x < outer.width; ++x)
                if (!skip.contains(x, y)) different += (XGetPixel(img, x, y) & 0xFFFFFF) != surface.get(x, y);
        XDestroyImage(img);
        return different;
    }
    Display* peer_ = nullptr;
    std::unique_ptr<vexa_test::VirtualServer> server_;  // outlives the connections closed in TearDown
};

TEST_F(X11Shell, ShellShowsItsSurfaceAndTakesButtonsThroughTheServer) {
    if (const std::string why = start_server(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(plat::backend_is_x11());

    ShellRecord* rec = ShellOpen(nullptr, nullptr, "x11", kShellGraphArea | kShellInfoLine | kShellAt10, 240, 160,
                                 nullptr);
    ASSERT_NE(rec, nullptr);
    ASSERT_TRUE(plat::window_valid(rec->window));
    rec->button_callback = on_button;
    plat::run_until_idle();

    const ::Window xwin = static_cast<::Window>(plat::native_window_id(rec->window));
    ASSERT_NE(xwin, 0u);
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(peer_, xwin, &attrs));
    const plat::WinRect outer = plat::window_rect(rec->window);
    EXPECT_EQ(attrs.width, outer.width);
    EXPECT_EQ(attrs.height, outer.height);
    EXPECT_EQ(attrs.map_state, IsViewable);

    // A test pattern in the drawing area.
    plat::DrawTarget t = plat::window_draw_target(rec->drawing_child);
    ASSERT_NE(t.surface, nullptr);
    for (int y = t.clip.y; y < t.clip.bottom(); ++y)
        for (int x = t.clip.x; x < t.clip.right(); ++x)
            t.surface->set(x, y, static_cast<uint32_t>(((x * 7) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 | ((x ^ y) & 0xFF)));
    plat::run_until_idle();  // shows the changed pixels

    auto pixels_differing = [&] { return server_pixels_differing(xwin, outer, *t.surface); };
    EXPECT_EQ(pixels_differing(), 0);
    // Small changes on a few rows apart, one a single pixel: the server
    // gets each of them.
    for (int x = t.clip.x; x < t.clip.x + 9; ++x) t.surface->set(x, t.clip.y + 3, 0x00FF00);
    t.surface->set(t.clip.right() - 1, t.clip.bottom() - 2, t.surface->get(t.clip.right() - 1, t.clip.bottom() - 2) ^ 1u);
    plat::run_until_idle();
    EXPECT_EQ(pixels_differing(), 0);

    // A button press sent through the server.
    int cx = 30, cy = 40;
    plat::client_to_screen(rec->drawing_child, cx, cy);
    XEvent ev{};
    ev.xbutton.type = ButtonPress;
    ev.xbutton.display = peer_;
    ev.xbutton.window = xwin;
    ev.xbutton.root = DefaultRootWindow(peer_);
    ev.xbutton.x = cx - outer.x;
    ev.xbutton.y = cy - outer.y;
    ev.xbutton.x_root = cx;
    ev.xbutton.y_root = cy;
    ev.xbutton.button = Button1;
    ev.xbutton.state = ShiftMask;
    ev.xbutton.same_screen = True;
    ASSERT_NE(XSendEvent(peer_, xwin, False, ButtonPressMask, &ev), 0);
    XSync(peer_, False);

    g_presses.clear();
    pump_until([] { return !g_presses.empty(); });
    ASSERT_EQ(g_presses.size(), 1u);
    EXPECT_EQ(g_presses[0].x, 30);
    EXPECT_EQ(g_presses[0].y, 40);
    EXPECT_EQ(g_presses[0].state, 0x1 | 0x4 | kButtonPressBit);
    EXPECT_EQ(g_presses[0].buttons, 0x1);

    // The server's close request closes the shell.
    vexa_test::send_close_request(peer_, xwin);
    const plat::Window shell = rec->window;
    pump_until([shell] { return !plat::window_valid(shell); });
    EXPECT_FALSE(plat::window_valid(shell));
}

// A window made visible is on the server, mapped, when its create work runs.
Display* g_create_peer = nullptr;
int g_map_state_at_create = -1;
int64_t map_probe_proc(plat::Window w, plat::Message& m) {
    if (m.code == plat::Msg::Create) {
        XWindowAttributes attrs;
        const auto xwin = static_cast<::Window>(plat::native_window_id(w));
        if (xwin != 0 && XGetWindowAttributes(g_create_peer, xwin, &attrs)) g_map_state_at_create = attrs.map_state;
    }
    return plat::default_proc(w, m);
}

TEST_F(X11Shell, VisibleWindowIsMappedBeforeItsCreateWork) {
    if (const std::string why = start_server(); !why.empty()) GTEST_SKIP() << why;
    g_create_peer = peer_;
    if (!plat::class_registered("x11 map probe")) {
        plat::WindowClass wc;
        wc.name = "x11 map probe";
        wc.proc = map_probe_proc;
        ASSERT_TRUE(plat::class_register(wc));
    }
    plat::CreateParams p;
    p.class_name = "x11 map probe";
    p.width = 120;
    p.height = 80;
    for (const bool visible : {true, false}) {
        SCOPED_TRACE(visible);
        g_map_state_at_create = -1;
        p.style = visible ? plat::kStyleVisible : 0;
        const plat::Window w = plat::window_create(p);
        ASSERT_NE(w, nullptr);
        // (A hidden window may not have reached the server yet.)
        if (visible)
            EXPECT_EQ(g_map_state_at_create, IsViewable);
        else
            EXPECT_NE(g_map_state_at_create, IsViewable);
        EXPECT_EQ(plat::window_shown(w), visible);
        plat::window_destroy(w);
    }
}

// While a window's pixels are held back the server keeps the picture it
// had; the hold ends when released, when another window is shown, or after
// its time limit.
TEST_F(X11Shell, HeldWindowShowsItsPixelsOnlyWhenTheHoldEnds) {
    if (const std::string why = start_server(); !why.empty()) GTEST_SKIP() << why;
    ShellRecord* rec = ShellOpen(nullptr, nullptr, "held", kShellGraphArea | kShellAt10, 200, 120, nullptr);
    ASSERT_NE(rec, nullptr);
    plat::run_until_idle();
    const ::Window xwin = static_cast<::Window>(plat::native_window_id(rec->window));
    const plat::WinRect outer = plat::window_rect(rec->window);
    plat::DrawTarget t = plat::window_draw_target(rec->drawing_child);
    ASSERT_NE(t.surface, nullptr);
    plat::WinRect covered{};  // by another window, in the window's pixels
    auto server_differs = [&] { return server_pixels_differing(xwin, outer, *t.surface, covered); };
    auto paint = [&](uint32_t colour) {
        for (int y = t.clip.y; y < t.clip.bottom(); ++y)
            for (int x = t.clip.x; x < t.clip.right(); ++x) t.surface->set(x, y, colour);
    };
    ASSERT_EQ(server_differs(), 0);
    // Held pixels stay back, unless the machine took longer than the hold's
    // limit to get here.
    std::chrono::steady_clock::time_point held;
    auto hold = [&](uint32_t colour) {
        held = std::chrono::steady_clock::now();
        plat::window_present_hold(rec->window);
        paint(colour);
        plat::run_until_idle();
        plat::window_present(rec->window);
        const int differing = server_differs();
        if (std::chrono::steady_clock::now() - held < std::chrono::milliseconds(plat::kPresentHoldLimitMs))
            EXPECT_GT(differing, 0);
    };

    hold(0x3366CC);
    plat::window_present_hold(nullptr);
    plat::run_until_idle();
    EXPECT_EQ(server_differs(), 0);

    hold(0xCC6633);
    ShellRecord* other = ShellOpen(nullptr, nullptr, "other", kShellGraphArea, 80, 60, nullptr);
    ASSERT_NE(other, nullptr);
    covered = plat::window_rect(other->window);
    covered.x -= outer.x;
    covered.y -= outer.y;
    plat::run_until_idle();
    EXPECT_EQ(server_differs(), 0);
    plat::window_destroy(other->window);
    plat::run_until_idle();
    covered = plat::WinRect{};

    hold(0x66CC33);
    std::this_thread::sleep_until(held + std::chrono::milliseconds(plat::kPresentHoldLimitMs + 10));
    plat::run_until_idle();
    EXPECT_EQ(server_differs(), 0);
}

}  // namespace

#include "platform/ctl_base.h"
#include "platform/ctl_button.h"

namespace {

// The server's pixels of a window's outer rectangle.
std::vector<unsigned long> server_pixels(Display* peer, ::Window xwin, const plat::WinRect& outer) {
    std::vector<unsigned long> out;
    XImage* img = XGetImage(peer, xwin, 0, 0, static_cast<unsigned>(outer.width), static_cast<unsigned>(outer.height),
                            AllPlanes, ZPixmap);
    if (img == nullptr) return out;
    for (int y = 0; y < outer.height; ++y)
        for (int x = 0; x < outer.width; ++x) out.push_back(XGetPixel(img, x, y) & 0xFFFFFF);
    XDestroyImage(img);
    return out;
}

// Disabling a field greys it on the X server at once, and enabling it
// brings its first look back, as on the headless layer.
TEST_F(X11Shell, EnablingAFieldRepaintsIt) {
    if (const std::string why = start_server(); !why.empty()) GTEST_SKIP() << why;
    ShellRecord* rec = ShellOpen(nullptr, nullptr, "fields", kShellGraphArea | kShellAt10, 240, 120, nullptr);
    ASSERT_NE(rec, nullptr);
    plat::CtlParams p;
    p.parent = rec->window;
    p.x = 10;
    p.y = 10;
    p.width = 160;
    p.height = 24;
    p.text = "threshold by level";
    p.style = plat::kButtonRadio;
    p.window_style = plat::kStyleVisible;
    const plat::Window field = plat::ctl_create(plat::kCtlButton, p);
    ASSERT_NE(field, nullptr);
    plat::ctl_font_set(field, plat::kDialogFontSize);
    plat::run_until_idle();
    const ::Window xwin = static_cast<::Window>(plat::native_window_id(rec->window));
    const plat::WinRect outer = plat::window_rect(rec->window);
    const std::vector<unsigned long> enabled = server_pixels(peer_, xwin, outer);
    ASSERT_FALSE(enabled.empty());
    plat::window_enable(field, false);
    plat::run_until_idle();
    const std::vector<unsigned long> disabled = server_pixels(peer_, xwin, outer);
    EXPECT_NE(disabled, enabled);
    plat::window_enable(field, true);
    plat::run_until_idle();
    EXPECT_EQ(server_pixels(peer_, xwin, outer), enabled);
}

}  // namespace
