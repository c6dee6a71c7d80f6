/*
 * Exercises what edits, buttons and labels share as controls: moving the focus by Tab, pointer
 * hooks, creation with a style, and fonts. Each test makes controls in a Host window, drives them
 * with injected input or direct calls, and reads the state back. Where messages or painting are
 * pending, run_until_idle has to come before the check. In the Tab tests each step starts from the
 * focus the previous one left.
 */
#include <gtest/gtest.h>

#include "platform/ctl_button.h"
#include "platform/ctl_edit.h"
#include "platform/ctl_label.h"
#include "platform/ctl_fixture.h"

namespace {

using namespace plat;
using ctl_test::Host;
using ctl_test::key;

TEST(CtlTab, WrapsFromTheLastStopAndSkipsDisabledHiddenAndPlainControls) {
    Host host;
    Window e1 = host.make(edit_create, 10, 10, 100, 22, 1, kCtlTabStop, "one");
    Window e2 = host.make(edit_create, 10, 40, 100, 22, 2, kCtlTabStop);
    Window b3 = host.make(button_create, 10, 70, 100, 22, 3, kCtlTabStop, "three");
    host.make(label_create, 10, 100, 100, 22, 4, kCtlTabStop, "label");
    Window e5 = host.make(edit_create, 10, 130, 100, 22, 5, kCtlTabStop);
    Window plain = host.make(edit_create, 10, 160, 100, 22, 6, 0);
    Window b7 = host.make(button_create, 10, 190, 100, 22, 7, kCtlTabStop, "seven");
    window_enable(e2, false);
    window_show(e5, false);
    run_until_idle();

    focus_set(e1);
    std::vector<Window> order;
    for (int i = 0; i < 4; ++i) {
        key(kKeyTab);
        order.push_back(focus_get());
    }
    // From e1 Tab passes the disabled e2 to b3, then the label, the hidden e5 and the edit without
    // a tab stop to b7, and wraps to e1. The label is passed over although its style asks for a
    // stop.
    EXPECT_EQ(order, (std::vector<Window>{b3, b7, e1, b3}));
    key(kKeyTab, 0, kStateShift);
    EXPECT_EQ(focus_get(), e1);
    key(kKeyTab, 0, kStateShift);
    EXPECT_EQ(focus_get(), b7);
    // A control that is no tab stop still passes the focus on in order.
    focus_set(plain);
    key(kKeyTab);
    EXPECT_EQ(focus_get(), b7);
    // An edit reached by Tab has its text selected.
    focus_set(b7);
    key(kKeyTab);
    int s = -1, t = -1;
    edit_selection(e1, s, t);
    EXPECT_EQ(s, 0);
    // The text "one" has three characters, so 0 to 3 covers all of it.
    EXPECT_EQ(t, 3);
    // Enabled again, it is a stop again.
    window_enable(e2, true);
    key(kKeyTab);
    EXPECT_EQ(focus_get(), e2);
}

TEST(CtlTab, ScopeKeepsTheFocusInsideAndLoopsCanNavigate) {
    Host host;
    Window outer = host.make(edit_create, 10, 10, 100, 22, 1, kCtlTabStop);
    Window pane = host.make(label_create, 10, 40, 300, 100, 2);
    ctl_tab_scope_set(pane, true);
    CtlParams p;
    p.parent = pane;
    p.width = 80;
    p.height = 22;
    p.style = kCtlTabStop;
    p.id = 3;
    Window a = edit_create(p);
    // The parameters are reused, so b differs from a only in place, id and control type.
    p.x = 100;
    p.id = 4;
    Window b = button_create(p);
    run_until_idle();
    focus_set(b);
    key(kKeyTab);
    // b is the last stop in the pane; the scope makes Tab wrap to a instead of leaving for outer.
    EXPECT_EQ(focus_get(), a);

    Message tab;
    tab.window = a;
    tab.code = Msg::KeyDown;
    tab.p1 = kKeyTab;
    // True means the message was used up and the focus moved. Below, a window outside the pane or
    // a key such as Return gives false, leaving the message to the calling loop.
    EXPECT_TRUE(ctl_dialog_navigate(pane, tab));
    EXPECT_EQ(focus_get(), b);
    tab.window = outer;
    EXPECT_FALSE(ctl_dialog_navigate(pane, tab));
    tab.window = b;
    tab.p1 = kKeyReturn;
    EXPECT_FALSE(ctl_dialog_navigate(pane, tab));
}

// data is the pointer given to ctl_pointer_hook_set, so it must point to exactly this vector type
// and stay valid while the hook is set.
void record_move(Window w, int x, int y, uint32_t keys, void* data) {
    static_cast<std::vector<std::tuple<Window, int, int, uint32_t>>*>(data)->emplace_back(w, x, y, keys);
}

TEST(CtlHook, SeesThePointerMovesOfTheControl) {
    Host host;
    Window b = host.make(button_create, 20, 20, 100, 30, 1, 0, "b");
    std::vector<std::tuple<Window, int, int, uint32_t>> moves;
    ctl_pointer_hook_set(b, record_move, &moves);
    inject_mouse_move_at(b, 5, 7, kStateShift);
    // This move goes to the host window, away from the button, and must not be recorded.
    inject_mouse_move_at(host.window, 300, 300);
    run_until_idle();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], std::make_tuple(b, 5, 7, kStateShift));
    ctl_pointer_hook_set(b, nullptr, nullptr);
    inject_mouse_move_at(b, 6, 7);
    run_until_idle();
    EXPECT_EQ(moves.size(), 1u);
}

TEST(CtlCreate, NeedsAParentAndKeepsItsStyle) {
    CtlParams p;
    // Fresh parameters have no parent, so creation returns null and sets the error code.
    EXPECT_EQ(edit_create(p), nullptr);
    EXPECT_EQ(last_error(), kErrInvalidArgument);
    Host host;
    Window e = host.make(edit_create, 0, 0, 50, 20, 9, kEditReadOnly | kCtlTabStop);
    EXPECT_TRUE(ctl_is_control(e));
    EXPECT_FALSE(ctl_is_control(host.window));
    EXPECT_EQ(ctl_style(e), kEditReadOnly | kCtlTabStop);
    EXPECT_EQ(window_control_id(e), 9);
    ctl_font_set(e, kDialogFontSize);
    EXPECT_EQ(ctl_font(e).cell_height, 14);
    EXPECT_EQ(window_font_metrics(e).average_width, 8);
    EXPECT_TRUE(ctl_font(e).bold);
    EXPECT_TRUE(window_font_metrics(e).bold);
    window_destroy(e);
    EXPECT_FALSE(ctl_is_control(e));
    EXPECT_EQ(edit_text(e), "");
}

TEST(CtlFont, DialogFontsDrawTheBoldFaceInTheSameCells) {
    Host host;
    auto ink = [](Window w) {
        int n = 0;
        const Surface s = window_snapshot(w);
        for (uint32_t px : s.pixels) n += px == kCtlColourText ? 1 : 0;
        return n;
    };
    // The dialog font is bold (weight 700); the small font of multi-line
    // fields has normal weight (400).
    EXPECT_FALSE(kSmallFontSize.bold);
    // Runs once for the dialog font and once for the small font with bold forced on. Labels a and
    // b show the same text in equal cells, so only the weight can account for the extra ink.
    for (CtlFontSize bold : {kDialogFontSize, CtlFontSize{kSmallFontSize.cell_width, kSmallFontSize.cell_height, true}}) {
        ASSERT_TRUE(bold.bold);
        Window a = host.make(label_create, 10, 10, 200, 20, 1, 0, "Spectrum width");
        Window b = host.make(label_create, 10, 40, 200, 20, 2, 0, "Spectrum width");
        ctl_font_set(a, CtlFontSize{bold.cell_width, bold.cell_height, false});
        ctl_font_set(b, bold);
        run_until_idle();
        EXPECT_EQ(ctl_font(b).cell_width, bold.cell_width);
        EXPECT_EQ(ctl_font(b).cell_height, bold.cell_height);
        EXPECT_GT(ink(b), ink(a) + 10);
        // The next round puts labels with the same ids in the same places.
        window_destroy(a);
        window_destroy(b);
    }
}

}  // namespace
