/*
 * Drives button windows with injected mouse and keyboard input, then compares the button's own
 * state with the notifications the host window recorded. Each test creates its Host first, because
 * make parents the new control to that host's window. Injected input takes effect when the message
 * loop runs: click and key run it themselves, while bare inject_ calls need run_until_idle before
 * the state is checked. The owner-draw tests also pass a DrawLog through the callback's data
 * pointer and read the last recorded draw.
 */
#include <gtest/gtest.h>

#include "platform/ctl_button.h"
#include "platform/ctl_fixture.h"
#include "platform/raster.h"

namespace {

using namespace plat;
using ctl_test::click;
using ctl_test::Host;
using ctl_test::key;

TEST(CtlButton, ClicksNotifyAndCheckBoxesToggle) {
    Host host;
    Window push = host.make(button_create, 10, 10, 80, 24, 11, 0, "OK");
    Window check = host.make(button_create, 10, 40, 80, 20, 12, kButtonCheckBox, "use");
    click(push, 10, 10);
    click(check, 5, 5);
    EXPECT_TRUE(button_checked(check));
    click(check, 5, 5);
    EXPECT_FALSE(button_checked(check));
    // Event has no equality operator, so the id and code are copied into pairs that can be
    // compared as one list, order included.
    std::vector<std::pair<int, int>> got;
    for (const auto& e : host.events) got.emplace_back(e.id, e.code);
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{11, kCtlClicked}, {12, kCtlClicked}, {12, kCtlClicked}}));
    EXPECT_EQ(focus_get(), check);
    // Space clicks the focused button.
    host.take();
    // The events were emptied just before, so the count of one below belongs to the space key
    // alone. The check box was off after its second click, so this third toggle turns it on.
    key(kKeyCharacter, ' ');
    EXPECT_TRUE(button_checked(check));
    EXPECT_EQ(host.events.size(), 1u);
}

TEST(CtlButton, DisabledButtonAndReleaseElsewhereDoNotClick) {
    Host host;
    Window b = host.make(button_create, 10, 10, 80, 24, 1, 0, "x");
    window_enable(b, false);
    click(b, 10, 10);
    EXPECT_TRUE(host.events.empty());
    window_enable(b, true);
    // Press and release are injected separately here, because click would send both to the same
    // window and the pressed state between them could not be seen.
    inject_button_at(b, 10, 10, kButtonLeft, true);
    run_until_idle();
    EXPECT_TRUE(button_pressed(b));
    inject_button_at(host.window, 300, 300, kButtonLeft, false);
    inject_mouse_move_at(b, 12, 12);
    run_until_idle();
    EXPECT_FALSE(button_pressed(b));
    EXPECT_TRUE(host.events.empty());
}

// Groups follow creation order: a1 to a3 come after the first box, b1 after the second, and c1
// opens a group of its own through kCtlGroup. Checking one radio button may therefore clear a1
// when a3 is clicked, but must leave b1 and c1 alone.
TEST(CtlButton, RadioButtonsUncheckOnlyTheirOwnGroup) {
    Host host;
    host.make(button_create, 5, 5, 200, 90, 0, kButtonGroupBox, "first");
    Window a1 = host.make(button_create, 10, 20, 100, 20, 1, kButtonRadio, "a1");
    Window a2 = host.make(button_create, 10, 45, 100, 20, 2, kButtonRadio, "a2");
    Window a3 = host.make(button_create, 10, 70, 100, 20, 3, kButtonRadio, "a3");
    host.make(button_create, 5, 100, 200, 90, 0, kButtonGroupBox, "second");
    Window b1 = host.make(button_create, 10, 120, 100, 20, 4, kButtonRadio, "b1");
    Window c1 = host.make(button_create, 10, 145, 100, 20, 5, kButtonRadio | kCtlGroup, "c1");
    button_check_set(a1, true);
    button_check_set(b1, true);
    button_check_set(c1, true);
    click(a3, 5, 5);
    EXPECT_FALSE(button_checked(a1));
    EXPECT_FALSE(button_checked(a2));
    EXPECT_TRUE(button_checked(a3));
    EXPECT_TRUE(button_checked(b1));
    EXPECT_TRUE(button_checked(c1));  // kCtlGroup started another group
    // Clicking a radio button that is already checked leaves it checked, unlike a check box, which
    // would toggle off.
    click(b1, 5, 5);
    EXPECT_TRUE(button_checked(b1));
    EXPECT_TRUE(button_checked(c1));
    click(c1, 5, 5);
    EXPECT_TRUE(button_checked(b1));
}

struct DrawLog {
    std::vector<ButtonDrawState> calls;
};

// The data argument is the DrawLog address given to button_draw_set. Pressed and raised buttons
// get different fill colours, so a single pixel tells which state was painted.
void draw_red(Window, Painter& p, const ButtonDrawState& s, void* data) {
    static_cast<DrawLog*>(data)->calls.push_back(s);
    p.set_brush(s.pressed ? 0x0000FF : 0xFF0000);
    p.fill_box(Box{0, 0, s.width, s.height});
}

TEST(CtlButton, APressedButtonHoldsThePointerUntilTheRelease) {
    Host host;
    Window b = host.make(button_create, 10, 10, 60, 20, 3, kButtonOwnerDraw, "own");
    DrawLog log;
    button_draw_set(b, draw_red, &log);
    // Released outside: no click, the button comes up at once.
    inject_button_at(b, 5, 5, kButtonLeft, true);
    inject_mouse_move_at(host.window, 300, 300, 0);
    run_until_idle();
    // Two states differ here: button_pressed stays true while the button holds the pointer, but
    // the state handed to the draw callback follows whether the pointer is over the button.
    EXPECT_TRUE(button_pressed(b));
    EXPECT_FALSE(log.calls.back().pressed);  // shown up while the pointer is away
    inject_button_at(host.window, 300, 300, kButtonLeft, false);
    run_until_idle();
    EXPECT_FALSE(button_pressed(b));
    EXPECT_TRUE(host.events.empty());
    // Dragged out and back in: the release clicks.
    inject_button_at(b, 5, 5, kButtonLeft, true);
    inject_mouse_move_at(host.window, 300, 300);
    inject_mouse_move_at(b, 6, 6);
    run_until_idle();
    EXPECT_TRUE(log.calls.back().pressed);
    inject_button_at(b, 6, 6, kButtonLeft, false);
    run_until_idle();
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].code, kCtlClicked);
}

TEST(CtlButton, OwnerDrawnButtonDrawsThroughItsCallbackWithPressedAndFocusState) {
    Host host;
    Window b = host.make(button_create, 10, 10, 60, 20, 3, kButtonOwnerDraw, "own");
    DrawLog log;
    button_draw_set(b, draw_red, &log);
    run_until_idle();
    ASSERT_FALSE(log.calls.empty());
    EXPECT_FALSE(log.calls.back().pressed);
    EXPECT_EQ(log.calls.back().width, 60);
    // The point (30, 10) is the middle of the 60 by 20 button, well inside the filled box.
    EXPECT_EQ(window_snapshot(b).get(30, 10), 0xFF0000u);
    inject_button_at(b, 5, 5, kButtonLeft, true);
    run_until_idle();
    EXPECT_TRUE(log.calls.back().pressed);
    EXPECT_TRUE(log.calls.back().focused);
    EXPECT_EQ(window_snapshot(b).get(30, 10), 0x0000FFu);
    inject_button_at(b, 5, 5, kButtonLeft, false);
    run_until_idle();
    EXPECT_FALSE(log.calls.back().pressed);
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].code, kCtlClicked);
    window_enable(b, false);
    // The next check reads the last recorded draw, so a repaint is requested explicitly instead of
    // counting on window_enable to cause one.
    invalidate(b, false);
    run_until_idle();
    EXPECT_TRUE(log.calls.back().disabled);
}

TEST(CtlButton, NotificationHandlerMayDestroyTheButton) {
    Host host;
    Window b = host.make(button_create, 10, 10, 60, 20, 3, 0, "bye");
    // The handler runs inside the button's own click processing, so the button code must not use
    // its state after sending the notification. The host stores the event before calling the
    // handler, which is why one event is still counted.
    host.on_event = [&](const ctl_test::Event& e) {
        if (e.code == kCtlClicked) window_destroy(e.control);
    };
    click(b, 5, 5);
    EXPECT_FALSE(window_valid(b));
    EXPECT_EQ(host.events.size(), 1u);
}

}  // namespace
