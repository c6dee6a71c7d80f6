// Pointer and keyboard events of the drawing layer with injected input.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shell_fixture.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"

namespace {

// Opens a real shell with a drawing area for each test and makes it the current one, so that
// injected input takes the same way through the queue as a user's input.
class Events : public vexa_test::ShellTest {
protected:
    void SetUp() override {
        rec = ShellOpen(nullptr, nullptr, "events", kShellGraphArea, 300, 200, nullptr);
        // Has to stand before the next line, which reads through rec. A fatal failure in SetUp
        // makes gtest skip the test body.
        ASSERT_NE(rec, nullptr);
        area = rec->drawing_child;
        ToplevelSet(rec->window);
        DrawAreaSet(area);
        CurrentWindowSet(rec);
        // Injected keys name no window, so the area needs the focus to get them. After that the
        // events caused by opening the shell are worked off, since the tests count on an empty
        // queue at the start.
        plat::focus_set(area);
        plat::run_until_idle();
    }
    void TearDown() override {
        // Leave no button down in the recorded key state.
        for (plat::MouseButton b : {plat::kButtonLeft, plat::kButtonRight, plat::kButtonMiddle})
            plat::inject_button_at(area, 1, 1, b, false);
        // Mode 2 polls, so this cannot hang when nothing is queued. The skip flag and the attached
        // window are state that outlives a test, hence the resets after it.
        gr_wait_event(2);
        gr_skip_next_paint_set(0);
        gr_detach_window(nullptr);
    }
    ShellRecord* rec = nullptr;
    plat::Window area = nullptr;
};

TEST_F(Events, PollOnAnEmptyQueueGivesMinusOne) {
    EXPECT_EQ(gr_wait_event(2), -1);
}

// A key of this table gives its code straight from the key-down, here with Alt held, which must
// not change the code.
TEST_F(Events, SpecialKeysReturnCodesWithoutCharacterMessages) {
    const struct {
        plat::Key key;
        int code;
    } keys[] = {
        {plat::kKeyReturn, 13}, {plat::kKeyEscape, 27}, {plat::kKeyInsert, 127}, {plat::kKeyLeft, 1024},
        {plat::kKeyRight, 1025}, {plat::kKeyDown, 1026}, {plat::kKeyUp, 1027}, {plat::kKeyDelete, 1029},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.code);
        plat::inject_key(k.key, 0, true, plat::kStateAlt);
        EXPECT_EQ(gr_wait_event(0), k.code);
        // The key was not translated: no character follows.
        EXPECT_EQ(gr_wait_event(2), -1);
    }
}

// An ordinary key takes three events: the key-down gives -1, the character made from it gives 65,
// and the key-up gives -1 again. A caller must therefore not take -1 for the end of input.
TEST_F(Events, OrdinaryKeyGivesMinusOneThenItsCharacter) {
    plat::inject_key_press(plat::kKeyCharacter, 'A');
    EXPECT_EQ(gr_wait_event(0), -1);
    EXPECT_EQ(gr_wait_event(0), 65);
    EXPECT_EQ(gr_wait_event(2), -1);  // the key-up
    plat::inject_char('x');
    EXPECT_EQ(gr_next_event(), 'x');
}

// In mode 3 a paint of the attached area is reported as 9, and the drawing geometry then has the
// size of the client area.
TEST_F(Events, ExposeOfTheDrawingAreaAndTheSkipNextPaintFlag) {
    gr_attach_window(area, 1);
    plat::invalidate(area, false);
    EXPECT_EQ(gr_wait_event(3), 9);
    EXPECT_EQ(g_draw_geometry.width, plat::client_rect(area).width);
    EXPECT_EQ(g_draw_geometry.height, plat::client_rect(area).height);

    // The flag works once: the next paint gives -1 and sets the flag back to 0, and the paint
    // after that is reported as 9 again.
    gr_skip_next_paint_set(1);
    plat::invalidate(area, false);
    EXPECT_EQ(gr_wait_event(3), -1);
    EXPECT_EQ(gr_skip_next_paint(), 0);
    plat::invalidate(area, false);
    EXPECT_EQ(gr_wait_event(3), 9);
    // Paints of other windows are no exposes.
    plat::invalidate(rec->window, false);
    // Takes the area out of the pending paints, so that the outer window is the one left to paint
    // and a 9 could not come from the area.
    plat::validate(area);
    EXPECT_EQ(gr_wait_event(2), -1);
}

// Mouse events return -1 and leave their result in a recorded state, which the button and wheel
// functions read afterwards.
TEST_F(Events, MouseEventsRecordStateAndWheel) {
    plat::inject_button_at(area, 10, 10, plat::kButtonLeft, true);
    EXPECT_EQ(gr_next_event(), -1);
    EXPECT_EQ(gr_button1_down(), 1);
    EXPECT_EQ(gr_button3_down(), 0);
    plat::inject_button_at(area, 10, 10, plat::kButtonRight, true);
    plat::inject_button_at(area, 10, 10, plat::kButtonLeft, false);
    // Two events are queued here, right down and left up. The wait must handle both: it ends on
    // the release of the left button, and the right one is still recorded as down.
    gr_wait_button1_up();
    EXPECT_EQ(gr_button1_down(), 0);
    EXPECT_EQ(gr_button3_down(), 1);
    plat::inject_button_at(area, 10, 10, plat::kButtonRight, false);
    gr_wait_button3_up();

    plat::inject_wheel_at(area, 5, 5, -240);
    EXPECT_EQ(gr_next_event(), -1);
    // A wheel movement of -240 counts as -2, that is 120 units a step. Reading the value resets
    // it, so the second call gives 0.
    EXPECT_EQ(gr_wheel_delta(), -2);
    EXPECT_EQ(gr_wheel_delta(), 0);
    // Mode 1 handles everything queued behind the mouse event first.
    plat::inject_mouse_move_at(area, 1, 1);
    plat::inject_char('q');
    EXPECT_EQ(gr_next_event(), 'q');
}

TEST_F(Events, MiddleButtonWithThreeButtons) {
    if (plat::mouse_button_count() < 3) GTEST_SKIP() << "the process was started with fewer buttons";
    // With three real buttons, Shift and the left button must not count as the middle one; that
    // combination is kept for mice with two buttons.
    plat::inject_button_at(area, 1, 1, plat::kButtonLeft, true, plat::kStateShift);
    gr_next_event();
    EXPECT_EQ(gr_button2_down(), 0);
    plat::inject_button_at(area, 1, 1, plat::kButtonMiddle, true);
    gr_next_event();
    EXPECT_EQ(gr_button2_down(), 1);
    plat::inject_button_at(area, 1, 1, plat::kButtonMiddle, false);
    plat::inject_button_at(area, 1, 1, plat::kButtonLeft, false);
    gr_wait_event(2);
    EXPECT_EQ(gr_button2_down(), 0);
}

// Middle-button emulation on a two-button mouse; exits with the number of
// wrong answers.
[[noreturn]] void check_two_button_emulation(plat::Window area) {
    // Must come before the first button event, because the button count is asked once and then
    // kept.
    plat::headless_mouse_buttons_set(2);
    struct Case {
        plat::MouseButton button;
        uint32_t mods;
        int middle;
    };
    // Left with Shift or Control stands for the middle button. Left alone does not, and neither
    // does right with Shift.
    const Case cases[] = {
        {plat::kButtonLeft, 0, 0},
        {plat::kButtonLeft, plat::kStateShift, 1},
        {plat::kButtonLeft, plat::kStateControl, 1},
        {plat::kButtonRight, plat::kStateShift, 0},
    };
    int bad = 0;
    for (const Case& c : cases) {
        plat::inject_button_at(area, 1, 1, c.button, true, c.mods);
        gr_next_event();
        bad += gr_button2_down() != c.middle;
        // Releases the button without modifiers, so the next case starts with no button down.
        plat::inject_button_at(area, 1, 1, c.button, false);
        gr_next_event();
    }
    // Ends the child process here, as EXPECT_EXIT demands; a return would count as a failure. Code
    // 0 means that no case was wrong.
    std::exit(bad);
}

TEST_F(Events, TwoButtonMouseEmulatesTheMiddleButton) {
    // The button count is asked once per process: check it in a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(check_two_button_emulation(area), ::testing::ExitedWithCode(0), "");
}

// The pointer functions count y from the bottom of the area, while client coordinates count from
// the top: 10 pixels below the top edge reads as height - 10.
TEST_F(Events, PointerPositionIsYUpAndMinusOneOutside) {
    const plat::WinRect cr = plat::client_rect(area);
    int sx = 5, sy = 10;
    plat::client_to_screen(area, sx, sy);
    plat::pointer_warp(sx, sy);
    EXPECT_EQ(gr_pointer_x(), 5);
    EXPECT_EQ(gr_pointer_y(), cr.height - 10);
    // sx belongs to client x 5, so 6 less is client x -1, the first column outside. Both
    // coordinates then read -1, although y alone would still be inside.
    plat::pointer_warp(sx - 6, sy);  // left of the area
    EXPECT_EQ(gr_pointer_x(), -1);
    EXPECT_EQ(gr_pointer_y(), -1);

    gr_warp_pointer(20, 30);
    EXPECT_EQ(gr_pointer_x(), 20);
    EXPECT_EQ(gr_pointer_y(), 30);
    // The centre is 100 + 40 / 2 = 120 and 50 + 20 / 2 = 60. A pointer already inside, as at
    // 101,51, must not jump.
    const GrRect box{100, 50, 40, 20};
    gr_pointer_into_rect(&box);  // outside: moved to the centre
    EXPECT_EQ(gr_pointer_x(), 120);
    EXPECT_EQ(gr_pointer_y(), 60);
    gr_warp_pointer(101, 51);
    gr_pointer_into_rect(&box);  // inside: stays
    EXPECT_EQ(gr_pointer_x(), 101);
    EXPECT_EQ(gr_pointer_y(), 51);
}

// Mode 1 blocks until a key arrives. It does not matter whether the worker posts before or after
// the wait begins, since the key stays in the queue.
TEST_F(Events, PostedKeyFromAWorkerWakesTheWait) {
    std::thread worker([] { gr_post_key(nullptr, "E"); });
    EXPECT_EQ(gr_wait_event(1), 69);
    worker.join();
}

// gr_wait_key works off the user message in front but leaves the character in the queue, which the
// peek without removal shows.
TEST_F(Events, WaitKeyStopsBeforeACharacter) {
    plat::Message other;
    other.code = plat::Msg::User;
    plat::post(rec->window, other);
    plat::inject_char('k');
    plat::inject_char('l');
    gr_wait_key();
    plat::Message m;
    ASSERT_TRUE(plat::message_peek(m, false));
    EXPECT_EQ(m.code, plat::Msg::Char);
    EXPECT_EQ(m.p1, 'k');
    // As the pending-events hook it leaves typed characters for the next wait.
    PendingEventsHookSet(gr_wait_key);
    EventsProcessPending();
    EXPECT_EQ(gr_wait_event(2), 'k');
    EXPECT_EQ(gr_wait_event(2), 'l');
    gr_wait_key();  // empty queue: returns
}

// Each block runs in a child process. If the wait returned instead of ending the process, _Exit(3)
// would give a code other than the expected 0. The second block has a paint pending as well, and
// the quit must still get through.
TEST_F(Events, QuitInsideAWaitEndsTheProcess) {
    EXPECT_EXIT(
        {
            plat::post_quit(0);
            gr_wait_event(1);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            plat::invalidate(rec->window, false);
            plat::post_quit(0);
            gr_wait_key();
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

// The drawing child counts as a graph area, the shell window around it does not, and null is a
// valid argument that gives 0.
TEST_F(Events, GraphAreaTest) {
    EXPECT_EQ(gr_is_graph_area(area), 1);
    EXPECT_EQ(gr_is_graph_area(rec->window), 0);
    EXPECT_EQ(gr_is_graph_area(nullptr), 0);
}

}  // namespace
