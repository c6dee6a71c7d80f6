// The drawing area: expose, button, motion and wheel callbacks, input off,
// scroll bars.
#include <gtest/gtest.h>

#include <vector>

#include "shell_fixture.h"
#include "toolkit/CommonShell.h"

namespace {

// Shared by the button and motion callbacks; motion leaves dbl, buttons and wheel at 0. The
// defaulted comparison covers all fields, so whole call lists can be compared at once.
struct ButtonCall {
    int dbl, x, y, state, buttons, wheel;
    bool operator==(const ButtonCall&) const = default;
};
// The callbacks are plain functions without a user pointer, so they record into globals. These
// outlive a test and must be cleared in SetUp.
std::vector<ButtonCall> g_buttons;
std::vector<ButtonCall> g_motion;  // x, y, state
std::vector<void*> g_expose;       // drawing child, record, call data
std::vector<int> g_scroll;

void on_button(ShellRecord*, int dbl, int x, int y, int state, int buttons, int wheel) {
    g_buttons.push_back({dbl, x, y, state, buttons, wheel});
}
void on_motion(ShellRecord*, int x, int y, int state) { g_motion.push_back({0, x, y, state, 0, 0}); }
// Assigns instead of appending: the vector holds the three pointers of the latest call, and a size
// of 3 means "called", not "called three times".
void on_expose(plat::Window child, ShellRecord* rec, void* call) { g_expose = {child, rec, call}; }
void on_scroll(ShellRecord*, int pos) { g_scroll.push_back(pos); }

class DrawingArea : public vexa_test::ShellTest {
protected:
    void SetUp() override {
        g_buttons.clear();
        g_motion.clear();
        g_expose.clear();
        g_scroll.clear();
        // The style asks for a drawing area with both scroll bars; without kShellGraphArea the
        // drawing_child used below would not be this area.
        rec = ShellOpen(nullptr, nullptr, "area", kShellGraphArea | kShellHScroll | kShellVScroll, 400, 300, nullptr);
        ASSERT_NE(rec, nullptr);
        rec->button_callback = on_button;
        rec->motion_callback = on_motion;
        rec->expose_callback = on_expose;
        rec->hscroll_callback = on_scroll;
        rec->vscroll_callback = on_scroll;
        // Opening leaves messages in the queue, a first paint among them. They are handled here
        // and the expose record is emptied, so a test sees just what it causes itself.
        plat::run_until_idle();
        g_expose.clear();
        area = rec->drawing_child;
    }
    // Posts the scroll message straight to the area, request in p1 and thumb position in p2, and
    // returns once it has been handled.
    void scroll(plat::Msg dir, int request, int thumb = 0) {
        plat::Message m;
        m.code = dir;
        m.p1 = request;
        m.p2 = thumb;
        plat::post(area, m);
        plat::run_until_idle();
    }
    ShellRecord* rec = nullptr;
    plat::Window area = nullptr;
};

TEST_F(DrawingArea, ButtonAndMotionCallbacksGetStateWords) {
    using plat::kButtonLeft, plat::kButtonMiddle, plat::kButtonRight;
    // The state word, as the rows below show, has 0x1 left, 0x2 right, 0x10 middle, 0x4 shift, 0x8
    // control, and 0x400 for a press or 0x800 for a release. The buttons word holds the buttons
    // down at a press, so middle pressed with right held gives 0x12. At a release it is 0, even
    // while another button stays down.
    plat::inject_button_at(area, 10, 20, kButtonLeft, true, plat::kStateShift);
    plat::inject_mouse_move_at(area, 11, 21, plat::kStateControl);
    plat::inject_button_at(area, 12, 22, kButtonLeft, false);
    plat::inject_button_at(area, 13, 23, kButtonRight, true);
    plat::inject_button_at(area, 14, 24, kButtonMiddle, true);
    plat::inject_button_at(area, 15, 25, kButtonMiddle, false);
    plat::inject_button_at(area, 15, 25, kButtonRight, false);
    plat::run_until_idle();
    const std::vector<ButtonCall> expected = {
        {0, 10, 20, 0x1 | 0x4 | 0x400, 0x1, 0},
        {0, 12, 22, 0x1 | 0x800, 0, 0},  // the released button's bit is added
        {0, 13, 23, 0x2 | 0x400, 0x2, 0},
        {0, 14, 24, 0x2 | 0x10 | 0x400, 0x12, 0},
        {0, 15, 25, 0x2 | 0x10 | 0x800, 0, 0},
        {0, 15, 25, 0x2 | 0x800, 0, 0},
    };
    EXPECT_EQ(g_buttons, expected);
    ASSERT_EQ(g_motion.size(), 1u);
    // The left button was still down during the move, so its bit is there beside the control bit.
    EXPECT_EQ(g_motion[0], (ButtonCall{0, 11, 21, 0x1 | 0x8, 0, 0}));
}

TEST_F(DrawingArea, WheelStepsTruncateTowardZeroAndReachTheAreaThroughTheShell) {
    plat::focus_set(rec->window);  // the shell passes wheel messages on
    // One step is 120 units: -240 gives -2 and 360 gives 3. -60 gives 0, where rounding down would
    // give -1, and the callback is still called.
    plat::inject_wheel_at(area, 30, 40, -240, plat::kStateControl);
    plat::inject_wheel_at(area, 30, 40, -60);
    plat::inject_wheel_at(area, 30, 40, 360);
    plat::run_until_idle();
    ASSERT_EQ(g_buttons.size(), 3u);
    // Wheel calls carry screen positions while button and motion calls carry positions within the
    // area, hence the conversion of 30, 40.
    int sx = 30, sy = 40;
    plat::client_to_screen(area, sx, sy);
    EXPECT_EQ(g_buttons[0], (ButtonCall{0, sx, sy, 0x8 | 0x1000, 0, -2}));  // screen position
    EXPECT_EQ(g_buttons[1].wheel, 0);
    EXPECT_EQ(g_buttons[1].state, 0x1000);
    EXPECT_EQ(g_buttons[2].wheel, 3);
}

TEST_F(DrawingArea, InputOffSkipsEveryCallback) {
    ShellInputDisable(rec);
    // With the focus on the area itself the wheel message does not depend on the shell passing it
    // on, so the area has to drop it.
    plat::focus_set(area);
    plat::inject_button_at(area, 1, 1, plat::kButtonLeft, true);
    plat::inject_mouse_move_at(area, 2, 2);
    plat::inject_button_at(area, 2, 2, plat::kButtonLeft, false);
    plat::inject_wheel_at(area, 2, 2, 120);
    plat::run_until_idle();
    EXPECT_TRUE(g_buttons.empty());
    EXPECT_TRUE(g_motion.empty());
    ShellInputEnable(rec);
    plat::inject_button_at(area, 1, 1, plat::kButtonLeft, true);
    plat::inject_button_at(area, 1, 1, plat::kButtonLeft, false);
    plat::run_until_idle();
    // The two new events alone: what came while input was off is dropped, not kept for later.
    EXPECT_EQ(g_buttons.size(), 2u);
    ShellInputDisable(nullptr);
    ShellInputEnable(nullptr);
}

TEST_F(DrawingArea, ExposeCallbackUnlessExposeOff) {
    plat::invalidate(area, false);
    plat::run_until_idle();
    // The call data of an expose is null; the callback gets the child window and the record.
    EXPECT_EQ(g_expose, (std::vector<void*>{area, rec, nullptr}));
    g_expose.clear();
    ShellExposeDisable(rec);
    plat::invalidate(area, false);
    plat::run_until_idle();
    EXPECT_TRUE(g_expose.empty());
    // Even with the callback off the area must be marked as painted, or the paint request would
    // stay pending.
    EXPECT_FALSE(plat::paint_pending(area));
    ShellExposeEnable(rec);
    plat::invalidate(area, false);
    plat::run_until_idle();
    EXPECT_EQ(g_expose.size(), 3u);
}

TEST_F(DrawingArea, ScrollRequestsClampAndCallBack) {
    struct Case {
        const char* what;
        int start;
        int request;
        int thumb;
        int expected;
    };
    // The bar is set to page 100 and range 0 to 800, so the highest position is 800 - 100 = 700.
    // Page down from 700 would give 800 and is cut to 700; page up from 50 would give -50 and is
    // cut to 0. The callback is made even when the position stays the same.
    const Case cases[] = {
        {"page down clamped to max - page", 700, plat::kScrollPageDown, 0, 700},
        {"page down", 100, plat::kScrollPageDown, 0, 200},
        {"page up below the minimum", 50, plat::kScrollPageUp, 0, 0},
        {"line up at the minimum", 0, plat::kScrollLineUp, 0, 0},
        {"line down", 5, plat::kScrollLineDown, 0, 6},
        {"thumb track", 0, plat::kScrollThumbTrack, 0, 0},
        {"thumb position", 0, plat::kScrollThumbPosition, 345, 345},
        {"thumb past the end", 0, plat::kScrollThumbPosition, 790, 700},
    };
    for (plat::Msg dir : {plat::Msg::HScroll, plat::Msg::VScroll}) {
        // ScrollBarSet and plat::ScrollBar number the bars alike, 0 horizontal and 1 vertical,
        // which is why the cast below works.
        const int bar = dir == plat::Msg::HScroll ? 0 : 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ScrollBarSet(rec, bar, c.start, 100, 0, 800);
            g_scroll.clear();
            scroll(dir, c.request, c.thumb);
            EXPECT_EQ(g_scroll, (std::vector<int>{c.expected}));
            // The value passed to the callback must also be the one stored in the bar.
            EXPECT_EQ(plat::scroll_info(area, static_cast<plat::ScrollBar>(bar)).position, c.expected);
        }
    }
    // Other requests do nothing.
    g_scroll.clear();
    scroll(plat::Msg::VScroll, plat::kScrollEnd);
    EXPECT_TRUE(g_scroll.empty());
    // No callback: nothing.
    rec->vscroll_callback = nullptr;
    scroll(plat::Msg::VScroll, plat::kScrollLineDown);
    EXPECT_TRUE(g_scroll.empty());
}

TEST_F(DrawingArea, ScrollBarSetChangesOnlyWhatItIsGiven) {
    ScrollBarSet(rec, 1, 10, 100, 0, 620);
    // The position does change here, to 20, while 100 and 0 to 620 survive from the call above.
    ScrollBarSet(rec, 1, 20, 0, 5, 5);  // page 0 and an empty range are left alone
    plat::ScrollInfo si = plat::scroll_info(area, plat::kBarVertical);
    EXPECT_EQ(si.position, 20);
    EXPECT_EQ(si.page, 100);
    EXPECT_EQ(si.minimum, 0);
    EXPECT_EQ(si.maximum, 620);
    ScrollBarSet(rec, 2, 99, 1, 0, 1);  // no such bar
    EXPECT_EQ(plat::scroll_info(area, plat::kBarHorizontal).position, 0);
    EXPECT_EQ(plat::scroll_info(area, plat::kBarVertical).position, 20);

    plat::scroll_arrows_enable(area, plat::kBarHorizontal, false);
    plat::scroll_arrows_enable(area, plat::kBarVertical, false);
    // ScrollBarsEnable takes a bit mask and not the index of ScrollBarSet: 2 is the vertical bar
    // alone and 3 is both, whereas index 2 above names no bar.
    ScrollBarsEnable(rec, 2);
    EXPECT_FALSE(plat::scroll_arrows_enabled(area, plat::kBarHorizontal));
    EXPECT_TRUE(plat::scroll_arrows_enabled(area, plat::kBarVertical));
    ScrollBarsEnable(rec, 3);
    EXPECT_TRUE(plat::scroll_arrows_enabled(area, plat::kBarHorizontal));
    // A null record is accepted and ignored.
    ScrollBarSet(nullptr, 0, 1, 1, 0, 1);
}

}  // namespace
