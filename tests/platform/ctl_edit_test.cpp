/*
 * Types into edit controls and checks text, selection, caret, scrolling and the modified flag,
 * with a short label test at the end. Input reaches the control that has the focus, so a test
 * first clicks the edit or calls focus_set before using key or type. Appearance is checked by
 * comparing window snapshots, behaviour by the control's queries and the events the host recorded.
 */
#include <gtest/gtest.h>

#include "platform/ctl_edit.h"
#include "platform/ctl_label.h"
#include "platform/ctl_fixture.h"

namespace {

using namespace plat;
using ctl_test::click;
using ctl_test::Host;
using ctl_test::key;
using ctl_test::type;

// Width and height are compared as well as the pixels, because a 2 by 3 and a 3 by 2 surface could
// hold equal pixel lists.
bool same_pixels(Window a, Window b) {
    const Surface sa = window_snapshot(a), sb = window_snapshot(b);
    return sa.width == sb.width && sa.height == sb.height && sa.pixels == sb.pixels;
}

TEST(CtlEdit, MaskedEditShowsMaskCharactersAndReadsBackTheTypedText) {
    Host host;
    Window masked = host.make(edit_create, 10, 10, 120, 22, 1, kEditPassword);
    // An ordinary edit holding three asterisks is the reference picture for the masked one. The
    // third edit shows the typed letters openly and proves that the comparison can fail.
    Window stars = host.make(edit_create, 10, 40, 120, 22, 2, 0, "***");
    Window plain = host.make(edit_create, 10, 70, 120, 22, 3, 0, "abc");
    click(masked, 5, 5);
    type("abc");
    EXPECT_EQ(edit_text(masked), "abc");
    EXPECT_EQ(window_text(masked), "abc");
    // Without the focus no caret is drawn, so the pixels compare exactly.
    focus_set(host.window);
    run_until_idle();
    EXPECT_TRUE(same_pixels(masked, stars));
    EXPECT_FALSE(same_pixels(masked, plain));
}

TEST(CtlEdit, ReadOnlyEditIgnoresTypingButSelects) {
    Host host;
    Window e = host.make(edit_create, 10, 10, 120, 22, 5, kEditReadOnly, "xyz");
    click(e, 60, 5);
    host.take();
    type("q");
    // Backspace is tried with text before the caret and Delete again after Home with text behind
    // it, so each key would have something to remove if the edit were writable.
    key(kKeyBackspace);
    key(kKeyDelete);
    key(kKeyHome);
    key(kKeyDelete);
    EXPECT_EQ(edit_text(e), "xyz");
    EXPECT_FALSE(edit_modified(e));
    for (const auto& ev : host.events) EXPECT_NE(ev.code, kCtlEditChange);
    // Ctrl+A selects the text and is not typed as a letter, even in a read-only edit.
    key(kKeyCharacter, 'a', kStateControl);
    int s = -1, t = -1;
    edit_selection(e, s, t);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(t, 3);
    // Switching read-only off makes it editable.
    edit_read_only_set(e, false);
    // The whole text is still selected from Ctrl+A, so the typed letter replaces "xyz" instead of
    // being inserted.
    type("k");
    EXPECT_EQ(edit_text(e), "k");
}

TEST(CtlEdit, TypingSetsModifyFlagAndSettingTextClearsIt) {
    Host host;
    Window e = host.make(edit_create, 10, 10, 150, 22, 7, kCtlTabStop, "start");
    Window other = host.make(edit_create, 10, 40, 150, 22, 8, kCtlTabStop);
    EXPECT_FALSE(edit_modified(e));
    click(e, 140, 5);  // caret at the end
    type("ed");
    EXPECT_EQ(edit_text(e), "started");
    EXPECT_TRUE(edit_modified(e));
    edit_text_set(e, "new");
    EXPECT_FALSE(edit_modified(e));
    EXPECT_EQ(window_text(e), "new");
    // Typing after edit_text_set shows that the flag was cleared and not switched off for good.
    type("!");
    EXPECT_TRUE(edit_modified(e));
    // Text set through the window system counts the same.
    window_text_set(e, "other");
    EXPECT_FALSE(edit_modified(e));
    EXPECT_EQ(edit_text(e), "other");
    EXPECT_EQ(edit_caret(e), 0);

    host.take();
    key(kKeyTab);
    EXPECT_EQ(focus_get(), other);
    std::vector<std::pair<Window, int>> seen;
    for (const auto& ev : host.events) seen.emplace_back(ev.control, ev.code);
    // The order matters: the edit losing the focus reports before the one gaining it.
    EXPECT_EQ(seen, (std::vector<std::pair<Window, int>>{{e, kCtlKillFocus}, {other, kCtlSetFocus}}));
    host.take();
    type("z");
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].code, kCtlEditChange);
    EXPECT_EQ(host.events[0].id, 8);
}

TEST(CtlEdit, KeySequences) {
    struct Case {
        const char* name;
        uint32_t style;
        const char* start;
        std::vector<std::tuple<Key, int, uint32_t>> keys;
        const char* text;
        int sel_start, sel_end;
    } cases[] = {
        {"enter ignored in one line", 0, "ab", {{kKeyEnd, 0, 0}, {kKeyReturn, 0, 0}, {kKeyCharacter, 'c', 0}}, "abc", 3, 3},
        {"enter breaks lines", kEditMultiLine, "ab", {{kKeyEnd, 0, 0}, {kKeyReturn, 0, 0}, {kKeyCharacter, 'c', 0}},
         "ab\nc", 4, 4},
        {"shift selects, typing replaces", 0, "hello",
         {{kKeyHome, 0, 0}, {kKeyRight, 0, kStateShift}, {kKeyRight, 0, kStateShift}, {kKeyCharacter, 'J', 0}},
         "Jllo", 1, 1},
        {"backspace at start does nothing", 0, "x", {{kKeyHome, 0, 0}, {kKeyBackspace, 0, 0}}, "x", 0, 0},
        {"up keeps the column", kEditMultiLine, "abc\nde",
         {{kKeyCharacter, 'a', kStateControl}, {kKeyEnd, 0, kStateControl}, {kKeyUp, 0, 0}, {kKeyCharacter, '#', 0}},
         "ab#c\nde", 3, 3},
        {"select all and delete", kEditMultiLine, "l1\nl2", {{kKeyCharacter, 'a', kStateControl}, {kKeyDelete, 0, 0}},
         "", 0, 0},
        {"control characters are not typed", 0, "", {{kKeyCharacter, 7, 0}, {kKeyCharacter, 'v', kStateControl}}, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each case keeps text, focus and events from leaking into the next one. It
        // is destroyed at the end of the loop body, before the next is built.
        Host host;
        Window e = host.make(edit_create, 10, 10, 200, 60, 1, c.style, c.start);
        // The focus is set directly because a click would also move the caret.
        focus_set(e);
        for (auto [k, ch, mods] : c.keys) key(k, ch, mods);
        EXPECT_EQ(edit_text(e), c.text);
        int s = -1, t = -1;
        edit_selection(e, s, t);
        EXPECT_EQ(s, c.sel_start);
        EXPECT_EQ(t, c.sel_end);
    }
}

TEST(CtlEdit, OneLineScrollsHorizontallyToTheCaret) {
    Host host;
    // Room for six columns if a character cell is 8 pixels wide, plus 4 pixels that the text area
    // does not use.
    Window e = host.make(edit_create, 10, 10, 8 * 6 + 4, 22, 1);
    focus_set(e);
    type("abcdefghijklmnop");
    EXPECT_EQ(edit_text(e), "abcdefghijklmnop");
    const int cols = (client_rect(e).width - 4) / ctl_font(e).cell_width;
    // The caret stands at column 16, after the last letter, and must itself be visible. With six
    // columns the first visible one is 16 - 6 + 1 = 11, so columns 11 to 16 are shown.
    EXPECT_EQ(edit_first_visible_column(e), 16 - cols + 1);
    key(kKeyHome);
    EXPECT_EQ(edit_first_visible_column(e), 0);
}

TEST(CtlEdit, MultiLineScrollBarsFollowTheText) {
    Host host;
    // The parameters are filled by hand because Host::make has no argument for window_style, which
    // carries the scroll bar bits.
    CtlParams p;
    p.parent = host.window;
    p.x = 10;
    p.y = 10;
    p.width = 200;
    p.height = 80;
    p.style = kEditMultiLine;
    p.window_style = kStyleVisible | kStyleBorder | kStyleHScroll | kStyleVScroll;
    Window e = edit_create(p);
    ASSERT_NE(e, nullptr);
    focus_set(e);
    for (int i = 0; i < 12; ++i) {
        type("line");
        key(kKeyReturn);
    }
    // Twelve Returns leave an empty thirteenth line holding the caret, so its index and the scroll
    // maximum are both 12.
    EXPECT_EQ(edit_line_count(e), 13);
    // Passing -1 asks for the line of the caret instead of a given character.
    EXPECT_EQ(edit_line_from_char(e, -1), 12);
    const ScrollInfo v = scroll_info(e, kBarVertical);
    EXPECT_EQ(v.maximum, 12);
    EXPECT_GT(edit_first_visible_line(e), 0);
    EXPECT_EQ(v.position, edit_first_visible_line(e));
    Message top;
    top.code = Msg::VScroll;
    top.p1 = kScrollTop;
    // The message goes straight to the edit and is handled before the call returns, so the new
    // position can be checked at once.
    message_send(e, top);
    EXPECT_EQ(edit_first_visible_line(e), 0);
}

TEST(CtlLabel, DrawsTextLinesAndNothingForEmptyText) {
    Host host;
    Window a = host.make(label_create, 10, 10, 100, 40, 0, 0, "one\ntwo");
    Window b = host.make(label_create, 10, 60, 100, 40, 0, 0, "");
    const Surface sa = window_snapshot(a), sb = window_snapshot(b);
    // Counts text-coloured pixels in rows y0 up to but not including y1, so neighbouring text
    // lines can be measured without overlap.
    auto dark = [](const Surface& s, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < s.width; ++x)
                if (s.get(x, y) == kCtlColourText) ++n;
        return n;
    };
    const int lh = ctl_font(a).cell_height;
    EXPECT_GT(dark(sa, 0, lh), 0);
    EXPECT_GT(dark(sa, lh, 2 * lh), 0);
    EXPECT_EQ(dark(sb, 0, sb.height), 0);
    EXPECT_FALSE(ctl_tab_move(a, false));  // labels are no tab stops
}

}  // namespace
