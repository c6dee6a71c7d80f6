// Toolkit start-up values, the event loop and its quit handling, window
// placement and the control callback convention.
#include <gtest/gtest.h>

#include <vector>

#include "shell_fixture.h"

namespace {

using vexa_test::ShellTest;

std::vector<int64_t> g_user;  // p1 of the user messages dispatched

// Notes user messages and passes each message on to the default handling, so the window otherwise
// behaves as usual.
int64_t counting_proc(plat::Window w, plat::Message& m) {
    if (m.code == plat::Msg::User) g_user.push_back(m.p1);
    return plat::default_proc(w, m);
}

plat::Window counting_window(uint32_t style = plat::kStyleVisible, plat::Window owner = nullptr) {
    // Several windows are made per test, so the class is registered just the first time.
    if (!plat::class_registered("counting")) {
        plat::WindowClass wc;
        wc.name = "counting";
        wc.proc = counting_proc;
        plat::class_register(wc);
    }
    plat::CreateParams p;
    p.class_name = "counting";
    p.style = style;
    p.x = 0;
    p.y = 0;
    p.width = 100;
    p.height = 100;
    // The window does not have a child style, so the parent given here acts as its owner; the last
    // part of the placement test relies on that.
    p.parent = owner;
    return plat::window_create(p);
}

// The number travels in p1, which lets a test check the order of handling as well as the count.
void post_user(plat::Window w, int64_t n) {
    plat::Message m;
    m.code = plat::Msg::User;
    m.p1 = n;
    plat::post(w, m);
}

TEST_F(ShellTest, GlobalsAreStoredAndReturned) {
    int data = 0;
    plat::Window w = counting_window();
    ToplevelSet(w);
    DrawAreaSet(w);
    DrawWidgetSet(&data);
    InstanceSet(&data);
    EXPECT_EQ(ToplevelGet(), w);
    EXPECT_EQ(DrawAreaGet(), w);
    EXPECT_EQ(DrawWidgetGet(), &data);
    EXPECT_EQ(InstanceGet(), &data);
}

TEST_F(ShellTest, WaitDispatchHandlesOneMessageAndDrainsTheRest) {
    g_user.clear();
    plat::Window w = counting_window();
    // Takes the messages left by creating the window out of the queue, so the wait below meets the
    // posted ones first.
    plat::run_until_idle();
    post_user(w, 1);
    post_user(w, 2);
    post_user(w, 3);
    // A single call is enough for three messages: it waits for the first and then drains what else
    // is queued.
    EventWaitDispatch();
    EXPECT_EQ(g_user, (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(ShellTest, QuitEndsTheProcessInTheWaitAndInTheMainLoopDrain) {
    plat::Window w = counting_window();
    // The statement runs in a child process, so the exit does not end the test program. Exit code
    // 3 is reached if the call returns, and it differs from the expected 0.
    EXPECT_EXIT(
        {
            plat::post_quit(0);
            EventWaitDispatch();
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    // The quit was posted with 5 but the process ends with 0, so the posted code is not passed on.
    EXPECT_EXIT(
        {
            post_user(w, 1);
            plat::post_quit(5);
            EventWaitDispatch();  // the quit comes through the drain
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    // The plain drain ends the process too, unlike EventsProcessPending in the next test.
    EXPECT_EXIT(
        {
            plat::post_quit(0);
            EventsDrain();
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ShellTest, QuitWhileProcessingPendingEventsIsLost) {
    g_user.clear();
    plat::Window w = counting_window();
    post_user(w, 1);
    // Placed between two messages to show that processing does not stop at the quit: both 1 and 2
    // are handled.
    plat::post_quit(0);
    post_user(w, 2);
    EventsProcessPending();
    EXPECT_EQ(g_user, (std::vector<int64_t>{1, 2}));
    plat::Message m;
    // The queue is empty, so the quit was taken out and dropped, not left for the main loop to
    // find.
    EXPECT_FALSE(plat::message_peek(m, false));
}

int g_hook_calls = 0;
void hook() { ++g_hook_calls; }

TEST_F(ShellTest, PendingEventsHookReplacesTheDrain) {
    g_user.clear();
    g_hook_calls = 0;
    plat::Window w = counting_window();
    // Without this the queue would still hold the messages from creating the window when the hook
    // is tried.
    plat::run_until_idle();
    post_user(w, 1);
    PendingEventsHookSet(hook);
    EventsProcessPending();
    EXPECT_EQ(g_hook_calls, 1);
    EXPECT_TRUE(g_user.empty());  // still queued
    // Null brings the built-in drain back, and the message left queued by the hook is handled
    // then.
    PendingEventsHookSet(nullptr);
    EventsProcessPending();
    EXPECT_EQ(g_user, (std::vector<int64_t>{1}));
}

// owner_rect counts only when owner is set; expected is the outer rectangle after placing.
struct PlaceCase {
    const char* what;
    bool owner;
    plat::WinRect owner_rect;
    int width, height;
    plat::WinRect expected;
};

// Centre on screen: (1280 - 400) / 2 = 440 and (1024 - 300) / 2 = 362. The small owner has its
// centre at 200, 200, giving 0, 50. A height of 974 is cut to 954, while y still comes from the
// height asked for, (1024 - 974) / 2 = 25. In the last row the centre 1250, 950 gives 1100, 850,
// which is pushed back to 1280 - 300 = 980 and 1024 - 200 = 824.
TEST_F(ShellTest, WindowPlaceCentresShrinksAndKeepsOnScreen) {
    // Screen 1280 x 1024.
    const PlaceCase cases[] = {
        {"screen centre", false, {}, 400, 300, {440, 362, 400, 300}},
        {"owner centre", true, {100, 100, 200, 200}, 400, 300, {0, 50, 400, 300}},
        {"larger than the screen", false, {}, 1400, 1100, {0, 0, 1280, 960}},
        {"height at screen - 50", false, {}, 200, 974, {540, 25, 200, 954}},
        {"off the right and bottom", true, {1200, 900, 100, 100}, 300, 200, {980, 824, 300, 200}},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        plat::Window owner = nullptr;
        if (c.owner) {
            owner = counting_window();
            plat::window_move(owner, c.owner_rect.x, c.owner_rect.y, c.owner_rect.width, c.owner_rect.height, false);
        }
        // Created without the visible style, so the later check proves that placing also shows the
        // window.
        plat::Window w = counting_window(0);
        WindowPlace(w, owner, c.width, c.height);
        const plat::WinRect r = plat::window_rect(w);
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.width, c.expected.width);
        EXPECT_EQ(r.height, c.expected.height);
        EXPECT_TRUE(plat::window_shown(w));
        plat::window_destroy(w);
        if (owner) plat::window_destroy(owner);
    }
    // Without an owner argument the window's own owner is used.
    plat::Window owner = counting_window();
    // Same numbers as the "owner centre" row, so the result must again be 0, 50.
    plat::window_move(owner, 100, 100, 200, 200, false);
    plat::Window w = counting_window(0, owner);
    WindowPlace(w, nullptr, 400, 300);
    EXPECT_EQ(plat::window_rect(w).x, 0);
    EXPECT_EQ(plat::window_rect(w).y, 50);
}

TEST_F(ShellTest, RaiseRestoresIconifiedWindows) {
    plat::Window a = counting_window();
    plat::Window b = counting_window();
    plat::window_minimize(a);
    WindowRaise(a);
    EXPECT_FALSE(plat::window_iconic(a));
    EXPECT_EQ(plat::foreground_get(), a);
    // Hidden is a different state from minimized; raising has to undo either one and bring the
    // window to the front.
    plat::window_show(b, false);
    WindowRaise(b);
    EXPECT_TRUE(plat::window_shown(b));
    EXPECT_EQ(plat::foreground_get(), b);
    WindowRaise(nullptr);
}

std::vector<void*> g_callback_args;
void control_cb(plat::Window control, void* data, void* call) {
    g_callback_args = {control, data, call};
}

TEST_F(ShellTest, WidgetHelpersAndControlCallbacks) {
    plat::Window w = counting_window();
    // Handles the first paint, as a request left over from creation would make the redraw check
    // pass by itself.
    plat::run_until_idle();
    WidgetDisable(w);
    EXPECT_FALSE(plat::window_enabled(w));
    WidgetEnable(w);
    EXPECT_TRUE(plat::window_enabled(w));
    WidgetRedraw(w);
    // The redraw is merely requested; painting waits until messages are handled.
    EXPECT_TRUE(plat::paint_pending(w));
    WidgetEnable(nullptr);
    WidgetDisable(nullptr);
    WidgetRedraw(nullptr);

    EXPECT_EQ(ControlCallbackInvoke(w), 0);  // no "Callback": nothing
    int data = 0;
    // The callback lives in a window property as a bare pointer, so the compiler cannot check its
    // signature. It must take the window, the client data and the call data, as control_cb does.
    plat::prop_set(w, "Callback", reinterpret_cast<void*>(&control_cb));
    CallbackDataSet(w, &data);
    EXPECT_EQ(ControlCallbackInvoke(w), 1);
    // The call data is null for a plain invocation; the data pointer is the one set with
    // CallbackDataSet.
    EXPECT_EQ(g_callback_args, (std::vector<void*>{w, &data, nullptr}));
}

}  // namespace
