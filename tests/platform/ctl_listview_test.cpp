/*
 * Checks the list control's selection rules, its notifications and its column and scrolling
 * behaviour. A state change is offered to the host as kCtlListChanging, and only if that is not
 * refused is it applied and reported as kCtlListChanged. Selection also depends on the focused
 * line and on an anchor from which Shift ranges are measured, so the order of the clicks in a test
 * is part of its meaning.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/ctl_listview.h"
#include "platform/ctl_fixture.h"

namespace {

using namespace plat;
using ctl_test::click;
using ctl_test::Host;
using ctl_test::key;

constexpr uint32_t kSel = kListStateSelected;
constexpr uint32_t kFoc = kListStateFocused;

// Column 0 gets a fixed width, while column 1 takes the width of its header of five blanks.
// Inserting at -1 appends, so line i carries the text "line i".
Window make_list(Host& host, uint32_t style, int lines) {
    Window l = host.make(list_create, 10, 10, 300, 250, 40, style);
    list_column_add(l, "     ", 200);
    list_column_add(l, "     ", kListWidthOfHeader);
    for (int i = 0; i < lines; ++i) list_item_insert(l, -1, "line " + std::to_string(i));
    run_until_idle();
    return l;
}

// Returns void because ASSERT_FALSE needs it. A line scrolled out of view has an empty rectangle
// and cannot be clicked, so the helper stops there.
void click_line(Window l, int i, uint32_t mods = 0) {
    const WinRect r = list_item_rect(l, i);
    ASSERT_FALSE(r.empty());
    click(l, r.x + 20, r.y + r.height / 2, mods);
}

// The list notifications as (code, item, old state, new state).
std::vector<std::tuple<int, int, uint32_t, uint32_t>> changes(const Host& host) {
    std::vector<std::tuple<int, int, uint32_t, uint32_t>> out;
    for (const auto& e : host.events)
        if (e.code == kCtlListChanging || e.code == kCtlListChanged)
            out.emplace_back(e.code, e.item, e.old_state, e.new_state);
    return out;
}

// Starting from -1, each call returns the next selected line after the given one; a negative
// result ends the walk.
std::set<int> selected(Window l) {
    std::set<int> s;
    for (int i = list_next_selected(l, -1); i >= 0; i = list_next_selected(l, i)) s.insert(i);
    return s;
}

TEST(CtlList, VetoedChangeLeavesTheLineAndSendsNoChanged) {
    Host host;
    Window l = make_list(host, 0, 6);
    host.list_changing = [](const ListNotify& n) -> int64_t { return n.item == 3 ? 1 : 0; };
    click_line(l, 3);
    EXPECT_EQ(list_item_state(l, 3), 0u);
    EXPECT_EQ(changes(host), (std::vector<std::tuple<int, int, uint32_t, uint32_t>>{
                                 {kCtlListChanging, 3, 0, kSel | kFoc}}));
    host.take();
    // Programmatic changes are offered the same way.
    EXPECT_FALSE(list_item_state_set(l, 3, kSel, kSel));
    EXPECT_EQ(list_item_state(l, 3), 0u);
    EXPECT_EQ(changes(host).size(), 1u);
    EXPECT_TRUE(list_item_state_set(l, 2, kSel, kSel));
    EXPECT_EQ(list_item_state(l, 2), kSel);
    EXPECT_EQ(std::get<0>(changes(host).back()), kCtlListChanged);
}

TEST(CtlList, SingleSelectionNotifiesTheOldLinesDeselectionFirst) {
    Host host;
    Window l = make_list(host, kListSingleSel, 6);
    click_line(l, 1);
    host.take();
    click_line(l, 4);
    // The old line is deselected and reported completely before the new one is offered. A handler
    // reacting to the first pair thus sees no two lines selected at once.
    EXPECT_EQ(changes(host), (std::vector<std::tuple<int, int, uint32_t, uint32_t>>{
                                 {kCtlListChanging, 1, kSel | kFoc, 0},
                                 {kCtlListChanged, 1, kSel | kFoc, 0},
                                 {kCtlListChanging, 4, 0, kSel | kFoc},
                                 {kCtlListChanged, 4, 0, kSel | kFoc},
                             }));
    EXPECT_EQ(selected(l), (std::set<int>{4}));
    // Ctrl and Shift do not make a single-selection list hold two lines.
    click_line(l, 2, kStateControl);
    click_line(l, 5, kStateShift);
    EXPECT_EQ(selected(l), (std::set<int>{5}));
    EXPECT_EQ(list_focused(l), 5);
    // The last click is reported.
    ASSERT_FALSE(host.events.empty());
    EXPECT_EQ(host.events.back().code, kCtlListClick);
    EXPECT_EQ(host.events.back().item, 5);
}

TEST(CtlList, MultipleSelectionWithCtrlAndShift) {
    struct Step {
        int line;
        uint32_t mods;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::set<int> want;
    } cases[] = {
        {"plain clicks move", {{1, 0}, {3, 0}}, {3}},
        {"ctrl adds and toggles", {{1, 0}, {3, kStateControl}, {5, kStateControl}, {1, kStateControl}}, {3, 5}},
        {"shift selects a range from the anchor", {{2, 0}, {5, kStateShift}}, {2, 3, 4, 5}},
        {"shift range replaces, anchor stays", {{4, 0}, {6, kStateShift}, {1, kStateShift}}, {1, 2, 3, 4}},
        {"ctrl+shift adds a range", {{0, 0}, {4, kStateControl}, {6, kStateControl | kStateShift}}, {0, 4, 5, 6}},
        {"ctrl click moves the anchor", {{1, 0}, {5, kStateControl}, {7, kStateShift}}, {5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        Window l = make_list(host, 0, 9);
        for (const Step& s : c.steps) click_line(l, s.line, s.mods);
        EXPECT_EQ(selected(l), c.want);
        // The focus follows the last click even if that click deselected the line.
        EXPECT_EQ(list_focused(l), c.steps.back().line);
    }
}

TEST(CtlList, ClickBelowTheLinesAndKeys) {
    Host host;
    Window l = make_list(host, 0, 4);
    click_line(l, 1);
    click_line(l, 2, kStateControl);
    click(l, 50, 240);  // below the lines
    EXPECT_TRUE(selected(l).empty());
    EXPECT_EQ(list_focused(l), 2);
    key(kKeyDown);
    EXPECT_EQ(selected(l), (std::set<int>{3}));
    key(kKeyUp, 0, kStateShift);
    key(kKeyUp, 0, kStateShift);
    EXPECT_EQ(selected(l), (std::set<int>{1, 2, 3}));
    // Ctrl+Home moves the focus without changing the selection, and Ctrl+Space then adds the
    // focused line to it.
    key(kKeyHome, 0, kStateControl);
    EXPECT_EQ(list_focused(l), 0);
    key(kKeyCharacter, ' ', kStateControl);
    EXPECT_EQ(selected(l), (std::set<int>{0, 1, 2, 3}));
}

TEST(CtlList, TextsColumnsAndScrolling) {
    Host host;
    Window l = make_list(host, 0, 30);
    EXPECT_EQ(list_column_count(l), 2);
    EXPECT_EQ(list_column_width(l, 1), 5 * ctl_font(l).cell_width + 12);
    list_item_text_set(l, 7, 1, "12");
    EXPECT_EQ(list_item_text(l, 7, 0), "line 7");
    EXPECT_EQ(list_item_text(l, 7, 1), "12");
    EXPECT_EQ(list_item_text(l, 8, 1), "");
    // An index past the last line gives an empty text, the same answer as a cell that was never
    // filled.
    EXPECT_EQ(list_item_text(l, 99, 0), "");
    list_column_width_set(l, 0, kListWidthOfTexts);
    EXPECT_EQ(list_column_width(l, 0), 7 * ctl_font(l).cell_width + 12);
    // Thirty lines do not fit: a scroll bar appears and the focus stays in view.
    EXPECT_TRUE(window_style(l) & kStyleVScroll);
    focus_set(l);
    key(kKeyEnd);
    EXPECT_EQ(list_focused(l), 29);
    EXPECT_GT(list_top_index(l), 0);
    EXPECT_FALSE(list_item_rect(l, 29).empty());
    EXPECT_TRUE(list_item_rect(l, 0).empty());
    list_clear(l);
    EXPECT_EQ(list_count(l), 0);
    EXPECT_FALSE(window_style(l) & kStyleVScroll);
}

TEST(CtlList, HandlerDeletingLinesDuringANotificationIsSafe) {
    Host host;
    Window l = make_list(host, 0, 5);
    click_line(l, 4);
    host.on_event = [&](const ctl_test::Event& e) {
        if (e.code == kCtlListChanged && e.item == 4) list_clear(l);
    };
    click_line(l, 0);
    EXPECT_EQ(list_count(l), 0);
}

}  // namespace
