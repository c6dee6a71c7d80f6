// The tree window beside the viewer: opening, clicks turned into
// selections for the owner's handlers, and closing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "platform/ctl_tree.h"
#include "platform/menu_system.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShell.h"
#include "toolkit/WTree.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_tree.h"

namespace {

// What a handler was called with.
struct TreeWindowCall {
    TreeWindow* window;
    std::string text;
    int depth;
    int has_children;
    // Nearest parent first: a record for "L20" begins with "L19", as the test of the deep item
    // shows.
    std::vector<std::string> parents;
    int double_click;
    bool expanded_before;  // the item's state when the handler ran
};
// A handler gets the window, the selection and the double-click flag but no pointer to the test,
// so the calls are gathered in globals. SetUp empties both lists, because they outlive a single
// test.
std::vector<TreeWindowCall> g_tw_left, g_tw_right;

// Copies the selection into strings of its own, so a test can read it after the handler has
// returned. The expanded state has to be read here too, since a left click toggles the item once
// the handler is done.
TreeWindowCall tw_record(TreeWindow* w, TreeSelection* s, int double_click) {
    TreeWindowCall c{w, s->text, s->depth, s->has_children, {}, double_click,
                     plat::tree_expanded(w->tree, s->item)};
    // The first depth entries of parents are read and no more; a root item has depth 0 and gets an
    // empty list.
    for (int i = 0; i < s->depth; ++i) c.parents.push_back(s->parents[i]);
    return c;
}
void tw_left(TreeWindow* w, TreeSelection* s, int d) { g_tw_left.push_back(tw_record(w, s, d)); }
void tw_right(TreeWindow* w, TreeSelection* s, int d) { g_tw_right.push_back(tw_record(w, s, d)); }

class TreeWindowTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        g_tw_left.clear();
        g_tw_right.clear();
        // The application's top-level window that closing raises.
        main_ = ShellOpen(nullptr, nullptr, "viewer", kShellMessageLine, 400, 300, nullptr);
        ASSERT_NE(main_, nullptr);
        ToplevelSet(main_->window);
    }
    // The tree window goes first, while the main window still exists. Tests that have closed it
    // already need no special case, because destroying a cleared record does nothing. The
    // top-level pointer is reset last, so that it does not point to a gone window in the next
    // test.
    void TearDown() override {
        tree_window_destroy(&window_);
        close_new_windows();
        plat::run_until_idle();
        ToplevelSet(nullptr);
        GuiTest::TearDown();
    }
    // A tree "A" with the children "B" (with child "C") and "D".
    int open(TreeClickHandler left = tw_left, TreeClickHandler right = tw_right) {
        static const char* const texts[] = {"A", "B", "C", "D", nullptr};
        // Levels run parallel to the texts, and an item hangs under the nearest earlier item one
        // level higher. With 1, 2, 3, 2 the item "C" falls under "B", while "D" goes back to level
        // 2 and falls under "A".
        static const int levels[] = {1, 2, 3, 2};
        static const int images[] = {202, 202, 202, 202};
        const int r = tree_window_create(&window_, "Tree test", texts, levels, 0, images, images, 0, left, right);
        plat::run_until_idle();
        return r;
    }
    // Walks down from the root, which nullptr stands for: {"A", "B"} looks for "A" among the
    // roots, then for "B" among the children of "A". Texts are therefore matched level by level,
    // not across the whole tree.
    plat::TreeItem item(const std::vector<std::string>& path) {
        plat::TreeItem it = nullptr;
        for (const std::string& t : path) it = TreeFindChild(window_.tree, it, t.c_str());
        return it;
    }
    // A press and a release in the middle of the item's row (or at y).
    void click(plat::TreeItem it, plat::MouseButton button = plat::kButtonLeft, int y = -1) {
        // Given an item, the y argument is replaced by the middle of its row; y counts just for
        // clicks on empty space, with a null item. A failed assertion here leaves click() but not
        // the calling test, which then goes on without the click.
        if (it) {
            const plat::WinRect r = plat::tree_item_rect(window_.tree, it);
            ASSERT_FALSE(r.empty());
            y = r.y + r.height / 2;
        }
        // Press and release are both injected before the queue is run, so the handlers have been
        // called by the time click() returns.
        plat::inject_button_at(window_.tree, 5, y, button, true);
        plat::inject_button_at(window_.tree, 5, y, button, false);
        plat::run_until_idle();
    }

    ShellRecord* main_ = nullptr;
    // Starts zeroed because tree_window_create takes a record with an open window as already in
    // use and leaves it alone.
    TreeWindow window_{};
};

std::vector<std::string> tw_bar_labels(const ShellRecord* r) {
    std::vector<std::string> out;
    for (const plat::MenuItemInfo& i : plat::menu_items(r->menu_bar)) out.push_back(plat::menu_label_text(i.label));
    return out;
}

TEST_F(TreeWindowTest, CreateOpensOneWindowWithTheTree) {
    ASSERT_EQ(open(), 0);
    ASSERT_NE(window_.shell, nullptr);
    ASSERT_NE(window_.tree, nullptr);
    EXPECT_EQ(window_.left_click, tw_left);
    EXPECT_EQ(window_.right_click, tw_right);
    const plat::Window w = window_.shell->window;
    EXPECT_EQ(plat::window_text(w), "Tree test");
    // The tree window has no owner, so it stands as a top-level window of its own beside the
    // viewer.
    EXPECT_EQ(plat::window_owner(w), nullptr);
    const plat::WinRect r = plat::window_rect(w);
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, 10);
    EXPECT_EQ(r.width, kTreeWindowWidth);
    // The height constant covers the tree area alone; the bar and the info line are added to it,
    // while the width is taken as it is.
    EXPECT_EQ(r.height, kTreeWindowHeight + kShellToolbarHeight + kShellMessageHeight);  // menu bar, info line
    EXPECT_EQ(tw_bar_labels(window_.shell), std::vector<std::string>{"Close"});
    EXPECT_EQ(plat::window_parent(window_.tree), window_.shell->drawing_child);
    EXPECT_EQ(plat::window_rect(window_.tree).height, plat::client_rect(window_.shell->drawing_child).height);
    EXPECT_EQ(plat::tree_count(window_.tree), 4);

    // A second create while open changes nothing.
    const plat::Window tree = window_.tree;
    // Counted before the second call, so that an extra window would show up in the comparison
    // below.
    const std::size_t windows = plat::toplevel_windows().size();
    static const char* const other[] = {"X", nullptr};
    static const int one[] = {202};
    // Returns 0 although nothing is made. The new text and the null handlers are dropped: the tree
    // keeps its 4 items and its first left handler.
    EXPECT_EQ(tree_window_create(&window_, "again", other, {}, 0, one, one, 0, nullptr, nullptr), 0);
    EXPECT_EQ(window_.tree, tree);
    EXPECT_EQ(window_.left_click, tw_left);
    EXPECT_EQ(plat::tree_count(tree), 4);
    EXPECT_EQ(plat::toplevel_windows().size(), windows);
}

TEST_F(TreeWindowTest, FailingShellGivesMinusOne) {
    // A title too long for the window class of its name: the class and the
    // window cannot be made (each failure in an error box).
    plat::script_push({plat::step_answer(plat::BoxResult::Ok), plat::step_answer(plat::BoxResult::Ok)});
    // A record of its own keeps the failure away from window_, which TearDown destroys.
    TreeWindow failed{};
    const std::string title(300, 't');
    static const char* const texts[] = {"A", nullptr};
    static const int one[] = {202};
    EXPECT_EQ(tree_window_create(&failed, title.c_str(), texts, {}, 0, one, one, 0, tw_left, nullptr), -1);
    EXPECT_EQ(failed.tree, nullptr);
    // One box for the class and one for the window, matching the two answers queued above.
    EXPECT_EQ(shown().size(), 2u);
    // With no record to fill, the result is the same -1 as for a shell that fails.
    EXPECT_EQ(tree_window_create(nullptr, "x", texts, {}, 0, one, one, 0, nullptr, nullptr), -1);
}

TEST_F(TreeWindowTest, LeftClickCallsTheHandlerThenToggles) {
    ASSERT_EQ(open(), 0);
    plat::TreeItem a = item({"A"});
    click(a);
    ASSERT_EQ(g_tw_left.size(), 1u);
    const TreeWindowCall& c = g_tw_left[0];
    EXPECT_EQ(c.window, &window_);
    EXPECT_EQ(c.text, "A");
    EXPECT_EQ(c.depth, 0);
    EXPECT_EQ(c.has_children, 1);
    EXPECT_EQ(c.double_click, 0);
    // "A" starts collapsed, so false here and true in the next check prove the order: handler
    // first, toggle second.
    EXPECT_FALSE(c.expanded_before);  // the handler runs before the toggle
    EXPECT_TRUE(plat::tree_expanded(window_.tree, a));
    EXPECT_TRUE(g_tw_right.empty());

    // A leaf under an item; two clicks at once make the second a double click.
    plat::TreeItem d = item({"A", "D"});
    // "D" has a row to click because the first click has expanded "A"; under a collapsed parent
    // there would be nothing to aim at.
    const plat::WinRect r = plat::tree_item_rect(window_.tree, d);
    // Injected directly instead of through click(), which would run the queue after the first
    // pair. The handler is called for both clicks, so the count goes from 1 to 3, with the flag 0
    // and then 1.
    for (int i = 0; i < 2; ++i) {
        plat::inject_button_at(window_.tree, 5, r.y + 2, plat::kButtonLeft, true);
        plat::inject_button_at(window_.tree, 5, r.y + 2, plat::kButtonLeft, false);
    }
    plat::run_until_idle();
    ASSERT_EQ(g_tw_left.size(), 3u);
    EXPECT_EQ(g_tw_left[1].text, "D");
    EXPECT_EQ(g_tw_left[1].has_children, 0);
    EXPECT_EQ(g_tw_left[1].parents, std::vector<std::string>{"A"});
    EXPECT_EQ(g_tw_left[1].double_click, 0);
    EXPECT_EQ(g_tw_left[2].double_click, 1);

    // The right button calls the right handler and toggles nothing.
    plat::TreeItem b = item({"A", "B"});
    // "B" is used because it has a child and is still collapsed, so a wrong toggle would be seen;
    // on the leaf "D" it could go unnoticed.
    click(b, plat::kButtonRight);
    ASSERT_EQ(g_tw_right.size(), 1u);
    EXPECT_EQ(g_tw_right[0].text, "B");
    EXPECT_FALSE(plat::tree_expanded(window_.tree, b));
    EXPECT_EQ(g_tw_left.size(), 3u);
}

TEST_F(TreeWindowTest, ClicksThatCallNothing) {
    // A null handler is a valid argument and means that clicks of that button are ignored.
    ASSERT_EQ(open(tw_left, nullptr), 0);
    plat::TreeItem a = item({"A"});
    // Right click without a right handler.
    click(a, plat::kButtonRight);
    EXPECT_TRUE(g_tw_left.empty());
    EXPECT_FALSE(plat::tree_expanded(window_.tree, a));
    // Below the last item.
    click(nullptr, plat::kButtonLeft, plat::tree_item_rect(window_.tree, a).y + 200);
    // A button release alone.
    const plat::WinRect r = plat::tree_item_rect(window_.tree, a);
    // The position is inside the row of "A", so the missing press is the one reason why nothing is
    // called or toggled.
    plat::inject_button_at(window_.tree, 5, r.y + 2, plat::kButtonLeft, false);
    plat::run_until_idle();
    EXPECT_TRUE(g_tw_left.empty());
    EXPECT_TRUE(g_tw_right.empty());
    EXPECT_FALSE(plat::tree_expanded(window_.tree, a));
}

TEST_F(TreeWindowTest, DeepItemKeepsItsSixteenNearestParents) {
    static const char* const none[] = {nullptr};
    // Empty lists give an open window with an empty tree, which the loop below fills item by item.
    ASSERT_EQ(tree_window_create(&window_, "Deep", none, {}, 0, {}, {}, 0, tw_left, nullptr), 0);
    plat::TreeItem it = nullptr;
    // Builds a chain of 21 items, "L0" to "L20", each the child of the one before, so the last has
    // 20 ancestors.
    for (int level = 0; level <= 20; ++level) {
        const std::string text = "L" + std::to_string(level);
        it = TreeInsertItem(window_.tree, it, text.c_str(), 0, 202, 202);
        ASSERT_NE(it, nullptr);
    }
    // Every ancestor has to be expanded, or "L20" would have no row to click. The walk ends at
    // "L0", whose parent is null.
    for (plat::TreeItem p = TreeParent(window_.tree, it); p; p = TreeParent(window_.tree, p))
        plat::tree_expand(window_.tree, p, plat::TreeExpand::Expand);
    plat::run_until_idle();
    click(it);
    ASSERT_EQ(g_tw_left.size(), 1u);
    EXPECT_EQ(g_tw_left[0].text, "L20");
    // The depth is capped as well: 20 ancestors are reported as 16, so it always matches the
    // number of parents stored.
    EXPECT_EQ(g_tw_left[0].depth, 16);
    std::vector<std::string> expected;
    // Counting from 19 down to 4 gives 16 names. The farthest ancestors, "L3" to "L0", are the
    // ones left out.
    for (int level = 19; level >= 4; --level) expected.push_back("L" + std::to_string(level));
    EXPECT_EQ(g_tw_left[0].parents, expected);

    // Texts of the selection are cut to 127 characters.
    const std::string long_text(300, 'x');
    plat::TreeItem top = TreeInsertItem(window_.tree, nullptr, long_text.c_str(), 0, 202, 202);
    TreeSelection s;
    const plat::WinRect r = plat::tree_item_rect(window_.tree, top);
    // The lookup can be called without a click; it takes a point in the tree window and gives 0
    // when an item is there.
    ASSERT_EQ(tree_selection_at(&window_, &s, 5, r.y + 2), 0);
    EXPECT_EQ(std::string(s.text), long_text.substr(0, 127));
    EXPECT_EQ(s.depth, 0);
    // The same selection is used again after a hit, so the null item below shows that a miss
    // resets it rather than leaving the old one.
    EXPECT_EQ(tree_selection_at(&window_, &s, 5, r.y + r.height + 40), -1);
    EXPECT_EQ(s.item, nullptr);
}

TEST_F(TreeWindowTest, ClosingStoresTheSizeAndClearsTheRecord) {
    ASSERT_EQ(open(), 0);
    // The handle is kept aside because closing clears window_.shell, and the checks below still
    // need it.
    const plat::Window w = window_.shell->window;
    ASSERT_TRUE(plat::inject_resize(w, 300, 400));
    plat::run_until_idle();
    // Puts the tree window in front, so that finding the main window there at the end can be
    // credited to the closing.
    plat::foreground_set(w);
    ASSERT_TRUE(plat::inject_close(w));
    plat::run_until_idle();
    EXPECT_FALSE(plat::window_valid(w));
    EXPECT_EQ(window_.shell, nullptr);
    EXPECT_EQ(window_.tree, nullptr);
    EXPECT_EQ(window_.left_click, nullptr);
    int width = 0, height = 0;
    ASSERT_EQ(settings_load(kTreeWindowSizeKey, "%d %d", &width, &height), 0);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 400);
    EXPECT_EQ(plat::foreground_get(), main_->window);

    // A new window still opens at the first size; its "Close" button closes it.
    ASSERT_EQ(open(), 0);
    // The stored 300 is not read back on opening: the window has its first width again.
    EXPECT_EQ(plat::window_rect(window_.shell->window).width, kTreeWindowWidth);
    const std::vector<plat::MenuItemInfo> bar = plat::menu_items(window_.shell->menu_bar);
    ASSERT_EQ(bar.size(), 1u);
    // The command id is taken from the bar instead of being written into the test, so it follows
    // the button wherever it is numbered.
    ShellCommand(window_.shell->window, bar[0].id, nullptr, 0);
    plat::run_until_idle();
    EXPECT_EQ(window_.tree, nullptr);
    ASSERT_EQ(settings_load(kTreeWindowSizeKey, "%d %d", &width, &height), 0);
    // Closing by the button stores the size too, and replaces the 300 left by the first close.
    EXPECT_EQ(width, kTreeWindowWidth);
}

TEST_F(TreeWindowTest, DestroyClosesAnOpenWindowOnly) {
    TreeWindow closed{};
    // A record that was never opened and a null pointer are both accepted and leave the settings
    // untouched.
    tree_window_destroy(&closed);
    tree_window_destroy(nullptr);
    int width = 0, height = 0;
    EXPECT_NE(settings_load(kTreeWindowSizeKey, "%d %d", &width, &height), 0);  // nothing stored

    ASSERT_EQ(open(), 0);
    // Both handles are copied first, since the record is null after the call and could not be used
    // to check that the windows are gone.
    const plat::Window w = window_.shell->window;
    const plat::Window tree = window_.tree;
    tree_window_destroy(&window_);
    EXPECT_FALSE(plat::window_valid(w));
    EXPECT_FALSE(plat::window_valid(tree));
    EXPECT_EQ(window_.shell, nullptr);
    EXPECT_EQ(window_.tree, nullptr);
    EXPECT_EQ(plat::foreground_get(), main_->window);
    EXPECT_NE(settings_load(kTreeWindowSizeKey, "%d %d", &width, &height), 0);  // only closing stores it

    // A window destroyed by others leaves no stale record.
    ASSERT_EQ(open(), 0);
    // This goes round tree_window_destroy. The record is expected to be clear as soon as the call
    // returns, with no run of the event queue in between; otherwise TearDown would work on a dead
    // window.
    plat::window_destroy(window_.shell->window);
    EXPECT_EQ(window_.shell, nullptr);
    EXPECT_EQ(window_.tree, nullptr);
}

}  // namespace
