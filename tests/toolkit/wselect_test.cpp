// The selection list driven by scripted clicks: picking order and marks,
// the maximum, fixed and preselected lines, the button row, results and the
// window around the list.
#include "common/list_line_locator.h"
#include "toolkit/WSelect.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "platform/ctl_listview.h"
#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"

namespace {

using plat::ScriptContext;
using plat::ScriptStep;
using plat::Window;

// Child ids by which the steps find the list and the header inside the selection window. They have
// to match the ids that SelectList gives them.
constexpr int kListId = 100;
constexpr int kHeaderId = 101;

// SelectList runs until its window is closed, so each test queues its clicks and checks first and
// then makes the call. The steps run while the list is open, and results are read after it
// returns. The line locator is installed here because a click on a line needs the line's place
// within the list.
class SelectListTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        vexa_test::GuiTest::SetUp();
        plat::script_line_locator_set(plat::kCtlReportList, vexa_test::locate_list_line);
    }
    void TearDown() override {
        vexa_test::GuiTest::TearDown();
        close_new_windows();
        plat::run_until_idle();
    }
};

// The null entry ends the list, so this makes ten lines, and the flags arrays beside it hold ten
// entries.
const char* const kTen[] = {"line 0", "line 1", "line 2", "line 3", "line 4", "line 5",
                            "line 6", "line 7", "line 8", "line 9", nullptr};

Window list_of(const ScriptContext& c) { return plat::window_child_by_id(c.window, kListId); }

// The marks of all lines of the open list.
std::vector<std::string> marks(const ScriptContext& c) {
    std::vector<std::string> out;
    Window list = list_of(c);
    for (int i = 0; i < plat::list_count(list); ++i) out.push_back(plat::list_item_text(list, i, 1));
    return out;
}

// Wraps a check as a script step. A failed ASSERT leaves only the inner function, so fn never runs
// with a null list, and the failure is still recorded. Checks passed in must end without closing
// the window; a later step has to do that, or SelectList would not return.
ScriptStep check(std::function<void(const ScriptContext&)> fn) {
    return plat::step_run([fn](const ScriptContext& c) {
        ASSERT_NE(list_of(c), nullptr);
        fn(c);
    });
}

// With Control held a click toggles one line and keeps the other picks, whereas a plain click
// replaces them.
ScriptStep ctrl_click(int line) { return plat::step_click_line(line, plat::kStateControl); }

using Marks = std::vector<std::string>;

// Called several times in one run, so the class may already be registered. The result of
// class_register is therefore not checked. The caller destroys the window or leaves it to the
// fixture.
Window make_parent(int height) {
    plat::WindowClass wc;
    wc.name = "SelectTestParent";
    wc.proc = plat::default_proc;
    plat::class_register(wc);
    plat::CreateParams p;
    p.class_name = "SelectTestParent";
    p.style = plat::kStyleVisible;
    p.x = 100;
    p.y = 20;
    p.width = 800;
    p.height = height;
    Window w = plat::window_create(p);
    plat::run_until_idle();
    return w;
}

TEST_F(SelectListTest, SingleChoiceMovesTheOnlyMark) {
    int flags[10] = {};
    // On entry count is the largest number of picks allowed, and on return it is the number
    // chosen.
    int count = 1;
    plat::script_push({check([](const ScriptContext& c) {
                           // Without a header text the window has no header child at all.
                           EXPECT_EQ(plat::window_child_by_id(c.window, kHeaderId), nullptr);
                           EXPECT_EQ(c.title, "Pick one");
                       }),
                       plat::step_click_line(2), plat::step_click_line(4), check([](const ScriptContext& c) {
                           const Marks m = marks(c);
                           EXPECT_EQ(m[2], "");
                           EXPECT_EQ(m[4], "1");
                       }),
                       plat::step_click("OK")});
    // The result is 0 for OK and 1 when the list is cancelled, closed or refused. The empty last
    // argument means that no picking order is wanted.
    EXPECT_EQ(SelectList(nullptr, "Pick one", nullptr, kTen, flags, &count, {}), 0);
    EXPECT_EQ(count, 1);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(flags[i], i == 4 ? 1 : 0) << i;
}

TEST_F(SelectListTest, PickingOrderIsNumberedAndLimitedByTheMaximum) {
    int flags[10] = {};
    int count = 3;
    int order[3] = {};
    plat::script_push({ctrl_click(5), ctrl_click(2), ctrl_click(7), check([](const ScriptContext& c) {
                           // The marks follow the order of the clicks, not of the lines: 5 was
                           // first, 2 second, 7 third.
                           EXPECT_EQ(marks(c), (Marks{"", "", "2", "", "", "1", "", "3", "", ""}));
                       }),
                       ctrl_click(8), check([](const ScriptContext& c) {
                           EXPECT_EQ(marks(c)[8], "");  // a fourth pick is refused
                           EXPECT_EQ(plat::list_selected_count(list_of(c)), 3);
                       }),
                       plat::step_click("OK")});
    EXPECT_EQ(SelectList(nullptr, "Pick", nullptr, kTen, flags, &count, order), 0);
    EXPECT_EQ(count, 3);
    // The same picks in two forms: flags holds a pick number for each line, so flags[5] is 1, and
    // order holds a line index for each pick, so order[0] is 5.
    EXPECT_EQ(std::vector<int>(flags, flags + 10), (std::vector<int>{0, 0, 1, 0, 0, 2, 0, 3, 0, 0}));
    EXPECT_EQ(std::vector<int>(order, order + 3), (std::vector<int>{5, 2, 7}));
}

TEST_F(SelectListTest, DeselectingRenumbersAndLaterFlagsAreCleared) {
    // Line 8 comes preselected; the user drops it and the maximum is reached
    // before the scan gets to it: it must not read as chosen.
    int flags[10] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    int count = 2;
    plat::script_push({check([](const ScriptContext& c) { EXPECT_EQ(marks(c)[8], "1"); }), ctrl_click(3),
                       ctrl_click(8), check([](const ScriptContext& c) {
                           EXPECT_EQ(marks(c)[8], "");
                           EXPECT_EQ(marks(c)[3], "1");  // was 2
                       }),
                       ctrl_click(0), plat::step_click("OK")});
    EXPECT_EQ(SelectList(nullptr, "Pick", nullptr, kTen, flags, &count, {}), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::vector<int>(flags, flags + 10), (std::vector<int>{1, 0, 0, 2, 0, 0, 0, 0, 0, 0}));
}

TEST_F(SelectListTest, FixedLinesStayAndOnlyNumberedOnesCount) {
    // A flag of -1 fixes a line without a number: it stays selected, cannot be clicked off and is
    // not counted.
    int flags[10] = {0, 0, 0, 0, -1, 0, 0, 0, 0, 0};
    int count = 3;
    // On entry order counts lines from 1, and a negative entry fixes its line: -3 is line index 2,
    // shown as "1 ". A 0 names no line. On return the entries are indexes from 0, so the same line
    // comes back as 2.
    int order[3] = {-3, 0, 0};
    plat::script_push({check([](const ScriptContext& c) {
                           EXPECT_EQ(marks(c)[2], "1 ");
                           EXPECT_EQ(marks(c)[4], " ");
                       }),
                       ctrl_click(4), ctrl_click(2), ctrl_click(6), check([](const ScriptContext& c) {
                           const Marks m = marks(c);
                           EXPECT_EQ(m[2], "1 ");
                           EXPECT_EQ(m[4], " ");
                           EXPECT_EQ(m[6], "2");
                           EXPECT_TRUE(plat::list_item_state(list_of(c), 4) & plat::kListStateSelected);
                       }),
                       plat::step_click("OK")});
    EXPECT_EQ(SelectList(nullptr, "Pick", nullptr, kTen, flags, &count, order), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::vector<int>(flags, flags + 10), (std::vector<int>{0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(order[0], 2);
    EXPECT_EQ(order[1], 6);
}

TEST_F(SelectListTest, HeaderButtonsAutoSelectUnselectAndCancel) {
    int flags[10] = {0, 0, 0, 0, 0, -1, 0, 0, 0, 0};
    int count = 2;
    int order[2] = {0, 0};
    plat::script_push({check([](const ScriptContext& c) {
                           Window header = plat::window_child_by_id(c.window, kHeaderId);
                           ASSERT_NE(header, nullptr);
                           EXPECT_EQ(plat::window_text(header),
                                     "hold <Ctrl> for multiple selection\n     <Shift> for area selection\nH");
                           std::vector<std::string> buttons;
                           // The buttons are grandchildren of the window: they sit in a row of
                           // their own, which is whatever child is neither header nor list.
                           for (Window w : plat::window_children(c.window)) {
                               if (w == header || w == list_of(c)) continue;
                               for (Window b : plat::window_children(w)) buttons.push_back(plat::window_text(b));
                           }
                           EXPECT_EQ(buttons, (std::vector<std::string>{"OK", "AutoSelect", "Unselect", "Cancel"}));
                       }),
                       plat::step_click("AutoSelect"), check([](const ScriptContext& c) {
                           const Marks m = marks(c);
                           EXPECT_EQ(m[0], "1");
                           EXPECT_EQ(m[1], "2");
                           EXPECT_EQ(m[5], " ");
                       }),
                       plat::step_click("Unselect"), check([](const ScriptContext& c) {
                           EXPECT_EQ(marks(c), (Marks{"", "", "", "", "", " ", "", "", "", ""}));
                       }),
                       ctrl_click(3), plat::step_click("Cancel")});
    EXPECT_EQ(SelectList(nullptr, "Pick", "H", kTen, flags, &count, order), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(flags[5], -1);
    EXPECT_EQ(flags[3], 0);
    EXPECT_EQ(order[0], 0);
}

TEST_F(SelectListTest, WindowIsSizedOverItsParentWhichIsDisabledMeanwhile) {
    struct Case {
        int parent_height;
        int height;
    };
    // The height is 350 where the parent has room, and shrinks to the parent's 300 where it has
    // not. The width is 700 in both cases.
    for (const Case k : {Case{600, 350}, Case{300, 300}}) {
        Window parent = make_parent(k.parent_height);
        const plat::WinRect pr = plat::window_rect(parent);
        int flags[10] = {};
        int count = 1;
        plat::script_push({check([&](const ScriptContext& c) {
                               const plat::WinRect r = plat::window_rect(c.window);
                               EXPECT_EQ(r.width, 700);
                               EXPECT_EQ(r.height, k.height);
                               // Compares centres: the parent spans 100 to 900, so its centre is
                               // 500 and the window starts at 500 - 350 = 150.
                               EXPECT_EQ(r.x + r.width / 2, pr.x + pr.width / 2);
                               EXPECT_EQ(r.y + r.height / 2, pr.y + pr.height / 2);
                               EXPECT_EQ(plat::window_owner(c.window), parent);
                               EXPECT_FALSE(plat::window_enabled(parent));
                           }),
                           plat::step_click_line(1), plat::step_close()});
        EXPECT_EQ(SelectList(parent, "Sized", nullptr, kTen, flags, &count, {}), 1) << k.parent_height;
        EXPECT_EQ(count, 0);
        EXPECT_EQ(flags[1], 0);
        EXPECT_TRUE(plat::window_enabled(parent));
        plat::window_destroy(parent);
    }
}

TEST_F(SelectListTest, ShortFlagsAreRefusedAndOrderBeyondTheLinesIsIgnored) {
    const char* const five[] = {"a", "b", "c", "d", "e", nullptr};
    Window top = make_parent(600);
    ToplevelSet(top);  // owner of the message box
    // Three flags for five lines: the call must refuse before it writes, or it would run past the
    // array. The sevens show that nothing was touched.
    int short_flags[3] = {7, 7, 7};
    int count = 2;
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(SelectList(nullptr, "Short", nullptr, five, short_flags, &count, {}), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(short_flags[0], 7);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_NE(shown()[0].text.find("Developer"), std::string::npos);
    EXPECT_NE(shown()[0].text.find("Short"), std::string::npos);
    ToplevelSet(nullptr);

    int flags[5] = {};
    int order[2] = {12, 2};
    count = 2;
    plat::script_push({check([](const ScriptContext& c) { EXPECT_EQ(marks(c), (Marks{"", "1", "", "", ""})); }),
                       plat::step_click("OK")});
    EXPECT_EQ(SelectList(nullptr, "Order", nullptr, five, flags, &count, order), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 2);  // no second number: left as it was
}

}  // namespace
