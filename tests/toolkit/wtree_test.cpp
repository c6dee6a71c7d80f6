// The tree view: filling from level arrays, image ids, item operations and
// the failures of creation.
#include "toolkit/WTree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ctl_images.h"
#include "platform/ctl_tree.h"
#include "platform/surface.h"
#include "shell_fixture.h"
#include "toolkit/CommonShell.h"
#include "toolkit/WButtons.h"

namespace {

using plat::TreeItem;
using plat::Window;

// Gives each test a visible parent window of 300 by 400 for its trees. The constructor runs once
// per test, so the window class is registered again under the same name each time and the result
// is not looked at.
class TreeTest : public vexa_test::ShellTest {
protected:
    TreeTest() {
        plat::WindowClass wc;
        wc.name = "TreeTestParent";
        wc.proc = plat::default_proc;
        plat::class_register(wc);
        plat::CreateParams p;
        p.class_name = "TreeTestParent";
        p.style = plat::kStyleVisible;
        p.x = 50;
        p.y = 50;
        p.width = 300;
        p.height = 400;
        parent_ = plat::window_create(p);
    }
    // Puts the default bitmap loader back even when a test stops at a failed ASSERT, so a loader
    // set for a failure case can't reach the next test.
    ~TreeTest() override { BitmapResourceLoaderSet(nullptr); }

    // A null item yields the top-level items, which is how the tests fetch the roots.
    std::vector<TreeItem> children(Window tree, TreeItem item) {
        std::vector<TreeItem> out;
        for (TreeItem c = plat::tree_child(tree, item); c; c = plat::tree_next(tree, c)) out.push_back(c);
        return out;
    }
    // A failed read becomes a marker string, so a comparison fails with readable text instead of
    // using an unfilled buffer.
    std::string text(Window tree, TreeItem item) {
        char buffer[64];
        return TreeItemText(tree, item, buffer, sizeof buffer) == 0 ? buffer : "<none>";
    }
    // The log is closed first so that buffered lines are in the file before it is read.
    std::string log_text() {
        log_close();
        std::ifstream in(dir_.file("vexalog.txt"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    Window parent_ = nullptr;
};

TEST_F(TreeTest, FillNestsByLevelAndParentsShowTheirLastChildsImages) {
    const char* const texts[] = {"A", "B", "C", nullptr};
    const int levels[] = {1, 2, 2};
    const int images[] = {203, 204, 205};
    const int selected[] = {206, 207, 208};
    Window tree = TreeViewCreate(parent_, 0, texts, levels, images, selected);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(plat::window_text(tree), "Tree View");
    const plat::WinRect r = plat::window_rect(tree), pc = plat::client_rect(parent_);
    EXPECT_EQ(r.width, pc.width);
    EXPECT_EQ(r.height, pc.height);
    EXPECT_FALSE(plat::ctl_style(tree) & plat::kTreeCheckBoxes);

    const std::vector<TreeItem> top = children(tree, nullptr);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(text(tree, top[0]), "A");
    const std::vector<TreeItem> under = children(tree, top[0]);
    ASSERT_EQ(under.size(), 2u);
    EXPECT_EQ(text(tree, under[0]), "B");
    EXPECT_EQ(text(tree, under[1]), "C");
    // A was filled with 203 and 206, but once its children are in, it shows the pictures of the
    // last one, C: 205 and, when selected, 208.
    int image = -1, sel = -1;
    ASSERT_TRUE(plat::tree_item_images(tree, top[0], image, sel));
    EXPECT_EQ(image, TreeImageIndex(205));
    EXPECT_EQ(sel, TreeImageIndex(208));
    intptr_t param = 0;
    ASSERT_TRUE(plat::tree_item_param(tree, under[1], param));
    EXPECT_EQ(param, 2);  // the level
}

TEST_F(TreeTest, DeepEntriesGoUnderTheLastLevelTwoItemOfTheSameFill) {
    const int images[] = {202, 202, 202, 202};
    {
        const char* const texts[] = {"A", "B", "C", "D", nullptr};
        // B is the last level-2 item when D arrives, so D goes under B although the level-1 item C
        // came in between.
        const int levels[] = {1, 2, 1, 3};
        Window tree = TreeViewCreate(parent_, 0, texts, levels, images, images);
        ASSERT_NE(tree, nullptr);
        const std::vector<TreeItem> top = children(tree, nullptr);
        ASSERT_EQ(top.size(), 2u);
        const std::vector<TreeItem> b = children(tree, top[0]);
        ASSERT_EQ(b.size(), 1u);
        const std::vector<TreeItem> d = children(tree, b[0]);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(text(tree, d[0]), "D");
        EXPECT_TRUE(children(tree, top[1]).empty());
        plat::window_destroy(tree);
    }
    // A new tree starts a new fill: no level-2 item yet, so D is a root.
    const char* const texts[] = {"A", "D", nullptr};
    const int levels[] = {1, 3};
    Window tree = TreeViewCreate(parent_, 0, texts, levels, images, images);
    ASSERT_NE(tree, nullptr);
    const std::vector<TreeItem> top = children(tree, nullptr);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(text(tree, top[1]), "D");
}

TEST_F(TreeTest, ItemOperations) {
    // A list holding only the terminator makes an empty tree; the levels and image arrays can then
    // be empty.
    const char* const none[] = {nullptr};
    Window tree = TreeViewCreate(parent_, 1, none, {}, {}, {});
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(plat::ctl_style(tree) & plat::kTreeCheckBoxes);
    EXPECT_GE(plat::tree_image_count(tree), 3);

    TreeItem root = TreeInsertItem(tree, nullptr, "root", 0, 203, 203);
    TreeItem first = TreeInsertItem(tree, root, "same", 7, 999, 210);
    TreeItem second = TreeInsertItem(tree, root, "same", 0, 204, 204);
    TreeInsertItem(tree, root, "other", 0, 204, 204);
    ASSERT_NE(second, nullptr);
    // Two siblings may share a text. TreeFindChild then returns the one inserted first, and it
    // compares whole texts, so sam does not find same.
    EXPECT_EQ(TreeFindChild(tree, root, "same"), first);
    EXPECT_EQ(TreeFindChild(tree, root, "sam"), nullptr);
    int image = -1, sel = -1;
    ASSERT_TRUE(plat::tree_item_images(tree, first, image, sel));
    EXPECT_EQ(image, TreeImageIndex(kTreeImageDefault));  // unknown id: the default picture
    EXPECT_EQ(sel, 8);                                    // 210: a position without picture

    EXPECT_FALSE(plat::tree_expanded(tree, root));
    TreeToggle(tree, root);
    EXPECT_TRUE(plat::tree_expanded(tree, root));
    TreeToggle(tree, root);
    EXPECT_FALSE(plat::tree_expanded(tree, root));

    // Room for two characters and the terminator: root is cut to ro and the call still reports 0.
    char small[3];
    EXPECT_EQ(TreeItemText(tree, root, small, sizeof small), 0);
    EXPECT_STREQ(small, "ro");

    TreeDeleteChildren(tree, root);
    EXPECT_EQ(plat::tree_child(tree, root), nullptr);
    // first is now the handle of a deleted item, and reading it reports -1 rather than the old
    // text.
    EXPECT_EQ(TreeItemText(tree, first, small, sizeof small), -1);
    TreeDeleteItem(tree, root);
    EXPECT_EQ(plat::tree_count(tree), 0);
}

TEST_F(TreeTest, HitTestFirstChildAndParent) {
    const char* const texts[] = {"A", "B", "C", nullptr};
    const int levels[] = {1, 2, 1};
    const int images[] = {202, 202, 202};
    Window tree = TreeViewCreate(parent_, 0, texts, levels, images, images);
    ASSERT_NE(tree, nullptr);
    const std::vector<TreeItem> top = children(tree, nullptr);
    ASSERT_EQ(top.size(), 2u);
    TreeItem b = TreeFirstChild(tree, top[0]);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(text(tree, b), "B");
    EXPECT_EQ(TreeFirstChild(tree, top[1]), nullptr);
    // A null item has no first child here, whereas plat::tree_child with null returns the first
    // root.
    EXPECT_EQ(TreeFirstChild(tree, nullptr), nullptr);
    EXPECT_EQ(TreeParent(tree, b), top[0]);
    EXPECT_EQ(TreeParent(tree, top[0]), nullptr);

    const plat::WinRect row = plat::tree_item_rect(tree, top[1]);
    EXPECT_EQ(TreeHitTest(tree, 30, row.y + 1), top[1]);
    EXPECT_EQ(TreeHitTest(tree, 30, row.y + row.height + 2), nullptr);  // below the last item
    TreeDeleteItem(tree, top[0]);
    EXPECT_EQ(TreeParent(tree, b), nullptr);  // gone with its parent
}

// A tree in a shell's drawing area that hands its clicks on: they reach the
// shell's button callback with the area's position and the press and
// release bits, and the tree does not expand by itself.
struct TreeButtonCall {
    int double_click, x, y, state;
};
// The callback gets no test context, so calls are gathered in a global that the test clears before
// each round of clicks.
std::vector<TreeButtonCall> g_tree_button_calls;
void record_tree_button(ShellRecord*, int double_click, int x, int y, int state, int, int) {
    g_tree_button_calls.push_back({double_click, x, y, state});
}

TEST_F(TreeTest, ClicksReachTheDrawingAreaButtonCallback) {
    ShellRecord* shell = ShellOpen(nullptr, nullptr, "tree", kShellGraphArea, 200, 300, nullptr);
    ASSERT_NE(shell, nullptr);
    ASSERT_NE(shell->drawing_child, nullptr);
    shell->button_callback = record_tree_button;
    const char* const texts[] = {"A", "B", nullptr};
    const int levels[] = {1, 2};
    const int images[] = {202, 202};
    Window tree = TreeViewCreate(shell->drawing_child, 0, texts, levels, images, images);
    ASSERT_NE(tree, nullptr);
    TreeClicksToParent(tree);
    EXPECT_TRUE(plat::ctl_style(tree) & plat::kTreeClicksToParent);
    TreeItem a = children(tree, nullptr).at(0);
    // The click goes to the expand button of A, the spot that would normally open the item. An
    // item that stays closed therefore shows that the click was handed on and not handled by the
    // tree.
    const plat::WinRect button = plat::tree_button_rect(tree, a);
    ASSERT_FALSE(button.empty());
    g_tree_button_calls.clear();
    plat::inject_button_at(tree, button.x + 4, button.y + 4, plat::kButtonLeft, true);
    plat::inject_button_at(tree, button.x + 4, button.y + 4, plat::kButtonLeft, false);
    // The injected clicks are worked off here, so the recorded calls are complete once the loop is
    // idle.
    plat::run_until_idle();
    EXPECT_FALSE(plat::tree_expanded(tree, a));
    ASSERT_EQ(g_tree_button_calls.size(), 2u);
    int ax = button.x + 4, ay = button.y + 4;  // the tree's point in the area
    // Tree and drawing area are separate windows with their own client origins, so the point goes
    // through screen coordinates to get the position the callback should see.
    plat::client_to_screen(tree, ax, ay);
    plat::screen_to_client(shell->drawing_child, ax, ay);
    EXPECT_EQ(g_tree_button_calls[0].x, ax);
    EXPECT_EQ(g_tree_button_calls[0].y, ay);
    EXPECT_EQ(g_tree_button_calls[0].double_click, 0);
    // Bit 0x1 stands for the left button and 0x2, tested below, for the right; the press or
    // release bit is combined with it.
    EXPECT_EQ(g_tree_button_calls[0].state & (kButtonPressBit | 0x1), kButtonPressBit | 0x1);
    EXPECT_TRUE(g_tree_button_calls[1].state & kButtonReleaseBit);

    // Blocked input of the shell blocks the tree's clicks too.
    g_tree_button_calls.clear();
    ShellInputDisable(shell);
    plat::inject_button_at(tree, 20, 2, plat::kButtonRight, true);
    plat::run_until_idle();
    EXPECT_TRUE(g_tree_button_calls.empty());
    ShellInputEnable(shell);
    // Only the release comes after input is allowed again. Exactly one call shows that the blocked
    // press was dropped and not kept for later delivery.
    plat::inject_button_at(tree, 20, 2, plat::kButtonRight, false);
    plat::run_until_idle();
    ASSERT_EQ(g_tree_button_calls.size(), 1u);
    EXPECT_TRUE(g_tree_button_calls[0].state & 0x2);
}

TEST_F(TreeTest, ImageIdsMapToListPositions) {
    // The ids from 202 to 211 map to id minus 202, so 208 gives 6. Ids outside that range, such as
    // 0 and 212, give 0, the position of 202.
    const std::pair<int, int> cases[] = {{202, 0}, {203, 1}, {208, 6}, {209, 7}, {210, 8}, {211, 9}, {0, 0}, {212, 0}};
    for (const auto& [id, index] : cases) EXPECT_EQ(TreeImageIndex(id), index) << id;
}

// Bitmaps for the failure cases: only the toolbar strip, or nothing.
bool strip_only(int id, plat::Surface& out) {
    // Refusing the other ids takes the tree's own pictures away, which forces creation to fall
    // back to the strip, here a plain 40 by 9 surface.
    if (id != plat::kToolbarStripId) return false;
    out = plat::Surface(40, 9, 0x123456);
    return true;
}
bool nothing(int, plat::Surface&) { return false; }

TEST_F(TreeTest, CreationFailsWithoutImagesOrWithShortArrays) {
    const char* const texts[] = {"A", "B", nullptr};
    const int two[] = {202, 202};
    const int one[] = {1};

    BitmapResourceLoaderSet(strip_only);  // the strip stands in for the tree images
    // An empty levels array is accepted, whereas the one-entry array used later is refused for
    // being shorter than the two texts.
    Window tree = TreeViewCreate(parent_, 0, texts, {}, two, two);
    ASSERT_NE(tree, nullptr);
    EXPECT_GE(plat::tree_image_count(tree), 3);
    plat::window_destroy(tree);

    BitmapResourceLoaderSet(nothing);
    EXPECT_EQ(TreeViewCreate(parent_, 0, texts, {}, two, two), nullptr);
    // A failed creation must leave no half-made child window in the parent.
    EXPECT_TRUE(plat::window_children(parent_).empty());

    // With the default pictures back, the following failures can only come from the short arrays.
    BitmapResourceLoaderSet(nullptr);
    EXPECT_EQ(TreeViewCreate(parent_, 0, texts, one, two, two), nullptr);
    EXPECT_EQ(TreeViewCreate(parent_, 0, texts, {}, two, one), nullptr);
    EXPECT_TRUE(plat::window_children(parent_).empty());
    EXPECT_NE(log_text().find("Developer"), std::string::npos);
}

}  // namespace
