/*
 * Checks the tree control through windows made by a Host, which records each notification in
 * host.events. The tests build small trees with tree_insert, act on them by direct calls or by
 * clicks at rectangles the control reports, and compare the resulting state and the order of
 * events. Where the exact event list matters, host.take() comes first, so that events of earlier
 * steps don't count. Each test has its own Host and windows, so nothing carries over from one to
 * the next.
 */
#include <gtest/gtest.h>

#include "platform/ctl_images.h"
#include "platform/ctl_tree.h"
#include "platform/ctl_fixture.h"

namespace {

using namespace plat;
using ctl_test::click;
using ctl_test::Host;

// Goes from tree_child along tree_next until a null handle, so the texts come in sibling order and
// from one level only. A null parent gives the top-level items.
std::vector<std::string> children(Window t, TreeItem parent) {
    std::vector<std::string> out;
    for (TreeItem i = tree_child(t, parent); i; i = tree_next(t, i)) {
        std::string s;
        EXPECT_TRUE(tree_item_text(t, i, s));
        out.push_back(s);
    }
    return out;
}

TEST(CtlTree, InsertPositionsAndChildWalk) {
    Host host;
    Window t = host.make(tree_create, 10, 10, 300, 300, 1, kTreeButtons | kTreeLines);
    TreeItem a = tree_insert(t, nullptr, kTreeLast, "A", 7, 1, 2);
    TreeItem b = tree_insert(t, a, kTreeFirst, "B", 0, 0, 0);
    // The position can be a sibling as well as kTreeFirst or kTreeLast: C goes right behind B. The
    // next insert goes in front of both, which gives first, B, C.
    tree_insert(t, a, b, "C", 0, 0, 0);
    tree_insert(t, a, kTreeFirst, "first", 0, 0, 0);
    TreeItem z = tree_insert(t, nullptr, a, "Z", 0, 0, 0);
    // z is a top-level item and so no position among A's children. The insert still succeeds and
    // falls back to the end of the list.
    tree_insert(t, a, z, "not a child: last", 0, 0, 0);
    tree_insert(t, nullptr, kTreeFirst, "top", 0, 0, 0);
    EXPECT_EQ(children(t, nullptr), (std::vector<std::string>{"top", "A", "Z"}));
    EXPECT_EQ(children(t, a), (std::vector<std::string>{"first", "B", "C", "not a child: last"}));
    EXPECT_EQ(tree_parent(t, b), a);
    EXPECT_EQ(tree_parent(t, a), nullptr);
    intptr_t param = 0;
    int image = -1, sel = -1;
    EXPECT_TRUE(tree_item_param(t, a, param));
    EXPECT_EQ(param, 7);
    EXPECT_TRUE(tree_item_images(t, a, image, sel));
    EXPECT_EQ(image, 1);
    EXPECT_EQ(sel, 2);
    // Items of all levels count: top, A and Z, and the four under A.
    EXPECT_EQ(tree_count(t), 7);
    // An item of another tree is no parent here.
    Window other = host.make(tree_create, 320, 10, 100, 100, 2);
    EXPECT_EQ(tree_insert(other, a, kTreeLast, "x", 0, 0, 0), nullptr);
}

TEST(CtlTree, DeleteTakesTheSubtreeAndNotifiesEachItem) {
    Host host;
    Window t = host.make(tree_create, 10, 10, 300, 300, 1);
    TreeItem a = tree_insert(t, nullptr, kTreeLast, "A", 0, 0, 0);
    TreeItem b = tree_insert(t, a, kTreeLast, "B", 0, 0, 0);
    TreeItem c = tree_insert(t, b, kTreeLast, "C", 0, 0, 0);
    TreeItem d = tree_insert(t, nullptr, kTreeLast, "D", 0, 0, 0);
    // The selection sits two levels below A, inside the subtree but not on the item that is
    // deleted, so deleting B has to clear it as well.
    tree_select(t, c);
    EXPECT_TRUE(tree_delete(t, b));
    std::vector<TreeItem> gone;
    for (const auto& e : host.events)
        if (e.code == kCtlTreeDeleteItem) gone.push_back(e.tree_item);
    // Children are reported before their parent. A and D lie outside the subtree and get no event.
    EXPECT_EQ(gone, (std::vector<TreeItem>{c, b}));
    // Preset to show that a failed lookup leaves the caller's string untouched.
    std::string text = "kept";
    EXPECT_FALSE(tree_item_text(t, b, text));
    EXPECT_FALSE(tree_item_text(t, c, text));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(tree_selection(t), nullptr);
    EXPECT_EQ(tree_child(t, a), nullptr);
    EXPECT_FALSE(tree_delete(t, b));
    EXPECT_TRUE(tree_item_valid(t, d));
    // A null item stands for the whole tree, here A and D.
    EXPECT_TRUE(tree_delete(t, nullptr));
    EXPECT_EQ(tree_count(t), 0);
}

TEST(CtlTree, ButtonsToggleExpansionAndCheckBoxesToggle) {
    Host host;
    Window t = host.make(tree_create, 10, 10, 300, 300, 1, kTreeButtons | kTreeLines | kTreeCheckBoxes);
    TreeItem a = tree_insert(t, nullptr, kTreeLast, "A", 0, 0, 0);
    TreeItem b = tree_insert(t, a, kTreeLast, "B", 0, 0, 0);
    TreeItem leaf = tree_insert(t, nullptr, kTreeLast, "leaf", 0, 0, 0);
    EXPECT_TRUE(tree_item_rect(t, b).empty());  // collapsed
    // Only an item with children has a button; for others the rectangle is empty.
    EXPECT_TRUE(tree_button_rect(t, leaf).empty());
    const WinRect btn = tree_button_rect(t, a);
    ASSERT_FALSE(btn.empty());
    // Both clicks use the rectangle measured here. A is the first row and expanding it only adds
    // rows below, so its button does not move.
    click(t, btn.x + 4, btn.y + 4);
    EXPECT_TRUE(tree_expanded(t, a));
    EXPECT_FALSE(tree_item_rect(t, b).empty());
    ASSERT_FALSE(host.events.empty());
    EXPECT_EQ(host.events.back().code, kCtlTreeExpanded);
    click(t, btn.x + 4, btn.y + 4);
    EXPECT_FALSE(tree_expanded(t, a));
    EXPECT_TRUE(tree_expand(t, a, TreeExpand::Toggle));
    EXPECT_TRUE(tree_expanded(t, a));

    // B must be showing before its box can be clicked, which is why A was expanded again just
    // above.
    const WinRect box = tree_check_rect(t, b);
    ASSERT_FALSE(box.empty());
    click(t, box.x + 3, box.y + 3);
    EXPECT_TRUE(tree_checked(t, b));
    EXPECT_EQ(host.events.back().code, kCtlTreeChecked);

    host.take();
    const WinRect row = tree_item_rect(t, leaf);
    // This far to the right the click misses the check box, so it selects the row and toggles
    // nothing.
    click(t, 150, row.y + row.height / 2);
    EXPECT_EQ(tree_selection(t), leaf);
    ASSERT_EQ(host.codes(), (std::vector<int>{kCtlTreeSelChanged}));
    EXPECT_EQ(host.events[0].tree_item, leaf);
    // Collapsing a parent of the selection moves the selection to it.
    tree_select(t, b);
    tree_expand(t, a, TreeExpand::Collapse);
    EXPECT_EQ(tree_selection(t), a);
}

TEST(CtlTree, HandlerDeletingTheItemItWasToldAboutIsSafe) {
    Host host;
    Window t = host.make(tree_create, 10, 10, 300, 300, 1, kTreeButtons);
    TreeItem a = tree_insert(t, nullptr, kTreeLast, "A", 0, 0, 0);
    tree_insert(t, a, kTreeLast, "B", 0, 0, 0);
    // The deletion happens inside the tree's own handling of the click, between its selection
    // change and its next notification. The null check matters because tree_delete with a null
    // item would empty the whole tree.
    host.on_event = [&](const ctl_test::Event& e) {
        if (e.code == kCtlTreeSelChanged && e.tree_item) tree_delete(t, e.tree_item);
    };
    const WinRect r = tree_item_rect(t, a);
    click(t, 150, r.y + 2, 0, kButtonRight);
    EXPECT_FALSE(tree_item_valid(t, a));
    // The right press first selects A, the handler then deletes it, and the click event that
    // follows carries null instead of the dead handle.
    EXPECT_EQ(host.events.back().code, kCtlTreeRightClick);
    EXPECT_EQ(host.events.back().tree_item, nullptr);
    TreeItem c = tree_insert(t, nullptr, kTreeLast, "C", 0, 0, 0);
    tree_insert(t, c, kTreeLast, "D", 0, 0, 0);
    inject_button_at(t, 150, tree_item_rect(t, c).y + 2, kButtonLeft, true);
    inject_button_at(t, 150, tree_item_rect(t, c).y + 2, kButtonLeft, false);
    run_until_idle();
    // A took B along in the first half, and C takes D, so nothing is left.
    EXPECT_EQ(tree_count(t), 0);
}

// Clicks handed to the parent: presses and releases are reported with the
// item under the pointer and its position; the tree only selects.
TEST(CtlTree, ClicksGoToTheParentWhenAsked) {
    Host host;
    Window t = host.make(tree_create, 10, 10, 300, 300, 1, kTreeButtons | kTreeCheckBoxes | kTreeClicksToParent);
    TreeItem a = tree_insert(t, nullptr, kTreeLast, "A", 5, 0, 0);
    tree_insert(t, a, kTreeLast, "B", 0, 0, 0);
    const WinRect btn = tree_button_rect(t, a);
    ASSERT_FALSE(btn.empty());
    host.take();
    // Aimed at A's button, which would expand it without kTreeClicksToParent.
    click(t, btn.x + 4, btn.y + 4);
    EXPECT_FALSE(tree_expanded(t, a));
    EXPECT_FALSE(tree_checked(t, a));
    EXPECT_EQ(tree_selection(t), a);
    // The selection change is reported ahead of the press, so the press is event 1 and the release
    // event 2.
    ASSERT_EQ(host.codes(), (std::vector<int>{kCtlTreeSelChanged, kCtlTreeClick, kCtlTreeClick}));
    // Refers into host.events, so it must not be used after the next host.take().
    const TreeNotify& press = host.events[1].tree;
    EXPECT_EQ(press.item, a);
    EXPECT_EQ(press.param, 5);
    EXPECT_EQ(press.x, btn.x + 4);
    EXPECT_EQ(press.y, btn.y + 4);
    EXPECT_EQ(press.button, kButtonLeft);
    EXPECT_FALSE(press.released);
    EXPECT_FALSE(press.double_click);
    EXPECT_TRUE(host.events[2].tree.released);

    // A second press at once is a double click; it does not expand either.
    host.take();
    click(t, btn.x + 4, btn.y + 4);
    // A is already selected, so no kCtlTreeSelChanged comes this time.
    ASSERT_EQ(host.codes(), (std::vector<int>{kCtlTreeClick, kCtlTreeClick}));
    EXPECT_TRUE(host.events[0].tree.double_click);
    EXPECT_FALSE(tree_expanded(t, a));

    // Below the last item and right-button presses are reported too.
    host.take();
    click(t, 20, 250, 0, kButtonRight);
    ASSERT_EQ(host.codes(), (std::vector<int>{kCtlTreeClick, kCtlTreeClick}));
    EXPECT_EQ(host.events[0].tree.item, nullptr);
    EXPECT_EQ(host.events[0].tree.button, kButtonRight);
}

TEST(CtlTree, HitTestKeepsToTheClientArea) {
    Host host;
    Window t = host.make(tree_create, 10, 10, 200, 100, 1);
    TreeItem a = tree_insert(t, nullptr, kTreeLast, "A", 0, 0, 0);
    const WinRect row = tree_item_rect(t, a);
    const int y = row.y + row.height / 2;
    const int width = client_rect(t).width;
    // A row can be hit over the full client width, not just on its text: columns 0 to width - 1
    // belong to it, while -1 and width are outside.
    EXPECT_EQ(tree_item_at(t, 0, y), a);
    EXPECT_EQ(tree_item_at(t, width - 1, y), a);
    EXPECT_EQ(tree_item_at(t, width, y), nullptr);
    EXPECT_EQ(tree_item_at(t, -1, y), nullptr);
    EXPECT_EQ(tree_item_at(t, 5, row.y + row.height + 1), nullptr);
}

TEST(CtlTree, ImageListsCutFromBitmaps) {
    ImageList list;
    list.width = kTreeImageSize;
    list.height = kTreeImageSize;
    for (int id = kTreeImageFirst; id <= kTreeImageLast; ++id) {
        Surface s;
        ASSERT_TRUE(bitmap_resource(id, s));
        // image_list_add returns the index of the new image. The ids are consecutive, so the first
        // gives 0, the next 1 and so on.
        EXPECT_EQ(image_list_add(list, s), id - kTreeImageFirst);
    }
    Surface strip;
    ASSERT_TRUE(bitmap_resource(kToolbarStripId, strip));
    // A surface of 4 by 4 is refused with -1 and adds nothing, as the count of 8 below confirms.
    EXPECT_EQ(image_list_add(list, Surface(4, 4)), -1);
    Host host;
    Window t = host.make(tree_create, 10, 10, 200, 100, 1);
    tree_image_list_set(t, list);
    EXPECT_EQ(tree_image_count(t), 8);
    TreeItem a = tree_insert(t, nullptr, kTreeLast, "A", 3, 3, 3);
    // Lets the window paint before its snapshot is taken.
    run_until_idle();
    // Image 3 (bitmap 205) is drawn in A's row.
    const WinRect r = tree_item_rect(t, a);
    const Surface shot = window_snapshot(t);
    const Surface& img = list.images[3];
    // Tries each offset in the row, so the test does not depend on where the control indents the
    // image. The loop bounds keep the 9 by 9 block inside the row. One differing pixel rejects an
    // offset, and the first full match ends the search.
    bool found = false;
    for (int x = 0; x + 9 <= r.width && !found; ++x)
        for (int y = r.y; y + 9 <= r.y + r.height && !found; ++y) {
            bool same = true;
            for (int yy = 0; yy < 9 && same; ++yy)
                for (int xx = 0; xx < 9 && same; ++xx) same = shot.get(x + xx, y + yy) == img.get(xx, yy);
            found = same;
        }
    EXPECT_TRUE(found);
}

}  // namespace
