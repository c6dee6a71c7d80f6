/*
 * Exercises the combo box in its closed, dropped and editable forms, checking selection, text and
 * the order of notifications. The dropped list is a separate window that exists while the list is
 * open, so tests fetch it with combo_list_window after opening and treat the handle as dead after
 * closing. Calls to host.take separate the notifications of the setup from those of the step being
 * tested.
 */
#include <gtest/gtest.h>

#include "platform/ctl_combo.h"
#include "platform/ctl_fixture.h"

namespace {

using namespace plat;
using ctl_test::click;
using ctl_test::Host;
using ctl_test::key;
using ctl_test::type;

// Returns a closed combo with three items and the first one selected, so tests can rely on valid
// indexes 0 to 2 and a starting selection of 0.
Window make_drop_list(Host& host) {
    Window c = host.make(combo_create, 20, 20, 150, 22, 30);
    for (const char* t : {"alpha", "beta", "gamma"}) combo_add(c, t);
    combo_select(c, 0);
    run_until_idle();
    return c;
}

TEST(CtlCombo, ChoosingFromTheListNotifiesCloseUpThenSelChange) {
    Host host;
    Window c = make_drop_list(host);
    EXPECT_EQ(window_text(c), "alpha");
    click(c, 10, 10);
    ASSERT_TRUE(combo_dropped(c));
    Window list = combo_list_window(c);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(window_parent(list), host.window);  // above the other controls
    host.take();
    const WinRect r = combo_list_item_rect(c, 2);
    ASSERT_FALSE(r.empty());
    // The start value differs from the expected 2, so the check fails if kCtlCloseUp never
    // arrives.
    int selection_at_close = -2;
    host.on_event = [&](const ctl_test::Event& e) {
        // Reading the selection inside the handler proves that the new choice is already stored
        // when the close-up is sent, even though kCtlSelChange comes afterwards.
        if (e.code == kCtlCloseUp) selection_at_close = combo_selection(c);
    };
    click(list, r.x + 5, r.y + r.height / 2);
    EXPECT_FALSE(combo_dropped(c));
    EXPECT_FALSE(window_valid(list));
    EXPECT_EQ(combo_selection(c), 2);
    EXPECT_EQ(window_text(c), "gamma");
    EXPECT_EQ(selection_at_close, 2);
    EXPECT_EQ(host.codes(), (std::vector<int>{kCtlCloseUp, kCtlSelChange}));
}

TEST(CtlCombo, EscapeClosesWithoutChangeAndArrowsStepTheClosedList) {
    Host host;
    Window c = make_drop_list(host);
    click(c, 10, 10);
    host.take();
    // With the list open, Down does not commit a selection. Escape then drops the move, so the
    // selection stays 0 and no kCtlSelChange is sent.
    key(kKeyDown);
    key(kKeyEscape);
    EXPECT_FALSE(combo_dropped(c));
    EXPECT_EQ(combo_selection(c), 0);
    EXPECT_EQ(host.codes(), (std::vector<int>{kCtlCloseUp}));
    host.take();
    key(kKeyDown);
    key(kKeyDown);
    key(kKeyDown);  // already the last item: nothing
    EXPECT_EQ(combo_selection(c), 2);
    EXPECT_EQ(host.codes(), (std::vector<int>{kCtlSelChange, kCtlSelChange}));
    // Losing the focus closes an open list.
    click(c, 10, 10);
    EXPECT_TRUE(combo_dropped(c));
    // No run_until_idle follows, so the list has to close within the focus change itself.
    focus_set(host.window);
    EXPECT_FALSE(combo_dropped(c));
}

TEST(CtlCombo, VisibleLinesAreHeldBetweenTwoAndTen) {
    Host host;
    Window c = host.make(combo_create, 20, 20, 150, 22, 30);
    for (int i = 0; i < 15; ++i) combo_add(c, "item " + std::to_string(i));
    // Requests are limited to 2 to 10, so 1 becomes 2 and 15 becomes 10. Zero is a special case:
    // it gives the maximum of 10 rather than the minimum.
    struct Case {
        int asked, shown;
    } cases[] = {{1, 2}, {2, 2}, {7, 7}, {10, 10}, {15, 10}, {0, 10}};
    for (const Case& k : cases) {
        combo_visible_lines_set(c, k.asked);
        EXPECT_EQ(combo_visible_lines(c), k.shown) << k.asked;
    }
    combo_visible_lines_set(c, 4);
    combo_select(c, 12);
    combo_show_list(c, true);
    Window list = combo_list_window(c);
    ASSERT_NE(list, nullptr);
    // A row is the font height plus two pixels, and the list adds two more in total. A font 16
    // pixels high would give rows of 18 and a client height of 4 * 18 + 2 = 74.
    const int row = ctl_font(c).cell_height + 2;
    EXPECT_EQ(client_rect(list).height, 4 * row + 2);
    // The list opens scrolled to the selected item.
    EXPECT_FALSE(combo_list_item_rect(c, 12).empty());
    EXPECT_TRUE(combo_list_item_rect(c, 0).empty());
    // Fifteen items have indexes 0 to 14, so 15 is refused.
    EXPECT_FALSE(combo_select(c, 15));
    combo_show_list(c, false);
    EXPECT_EQ(combo_list_window(c), nullptr);
}

TEST(CtlCombo, EditableComboArrowOnlySendsDropDown) {
    Host host;
    Window c = host.make(combo_create, 20, 20, 200, 22, 31, kComboEditable, "/tmp/a");
    combo_add(c, "/tmp/a");
    combo_select(c, 0);
    click(c, 195, 10);  // the arrow
    EXPECT_FALSE(combo_dropped(c));
    EXPECT_EQ(combo_list_window(c), nullptr);
    std::vector<int> codes = host.codes();
    // Only this code is counted, because the click also gives the combo the focus and may record
    // other notifications.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kCtlDropDown), 1);
    EXPECT_EQ(focus_get(), c);
    host.take();
    // End puts the caret after the last character, so the typed letters are appended. Each letter
    // reports one kCtlEditChange.
    key(kKeyEnd);
    type("bc");
    EXPECT_EQ(window_text(c), "/tmp/abc");
    EXPECT_EQ(host.codes(), (std::vector<int>{kCtlEditChange, kCtlEditChange}));
    // A text set from outside is what the field edits next.
    window_text_set(c, "x");
    key(kKeyEnd);
    type("y");
    EXPECT_EQ(window_text(c), "xy");
}

}  // namespace
