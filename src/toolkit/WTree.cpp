/*
 * Builds tree controls and wraps the item operations used on them. Creation loads the pictures,
 * then passes the parallel arrays through the fill to TreeInsertRoot, once per text. That function
 * places each item using a process-wide record of the last inserted item and the latest level-1
 * and level-2 items. Creation resets this record, but a separate TreeFill does not and carries on
 * from the last insertion. The remaining functions work directly on the handles they are given.
 */
#include "toolkit/WTree.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ctl_images.h"
#include "platform/ctl_tree.h"
#include "platform/surface.h"
#include "platform/win_system.h"
#include "toolkit/WButtons.h"
#include "toolkit/err_lib.h"

namespace {

using plat::TreeItem;
using plat::Window;

// Where TreeInsertRoot puts the next item.
struct FillState {
    TreeItem last = plat::kTreeFirst;
    TreeItem level1 = nullptr;
    TreeItem level2 = nullptr;
};
FillState g_fill;

// Tries the strip only when the default picture is missing. In the first branch, ids that fail to
// load are skipped, and success needs at least three images in the list.
bool load_image_list(plat::ImageList& list) {
    list.width = plat::kTreeImageSize;
    list.height = plat::kTreeImageSize;
    list.images.clear();
    plat::Surface picture;
    if (BitmapResourceLoad(kTreeImageDefault, picture)) {
        plat::image_list_add(list, picture);
        for (int id = kTreeImageDefault + 1; id <= plat::kTreeImageLast; ++id)
            if (BitmapResourceLoad(id, picture)) plat::image_list_add(list, picture);
    } else if (ToolbarStripLoad(picture)) {
        for (int i = 0; i < kTreeImageListSize; ++i) plat::image_list_add(list, picture);
    }
    return list.images.size() >= 3;
}

// Extra entries are accepted, and empty levels pass for any count. With 3 texts, 2 levels fail but
// 0 levels are fine.
bool arrays_fit(std::size_t count, std::span<const int> levels, std::span<const int> images,
                std::span<const int> selected) {
    if (!levels.empty() && levels.size() < count) return false;
    return images.size() >= count && selected.size() >= count;
}

std::size_t text_count(std::span<const char* const> texts) {
    std::size_t n = 0;
    while (n < texts.size() && texts[n]) ++n;
    return n;
}

}  // namespace

// Id 205 gives 3 and 211 gives 9; 201 or 212 falls back to 0, the default picture.
int TreeImageIndex(int image_id) {
    if (image_id >= kTreeImageDefault && image_id < kTreeImageDefault + kTreeImageListSize)
        return image_id - kTreeImageDefault;
    return 0;
}

Window TreeViewCreate(Window parent, int check_boxes, std::span<const char* const> texts, std::span<const int> levels,
                      std::span<const int> images, std::span<const int> selected_images) {
    if (!parent || !plat::window_valid(parent)) return nullptr;
    // Handles left from an earlier tree must not steer the first insertions into this one.
    g_fill = FillState{};
    const plat::WinRect client = plat::client_rect(parent);
    plat::CtlParams p;
    p.parent = parent;
    p.x = 0;
    p.y = 0;
    p.width = client.width;
    p.height = client.height;
    p.text = "Tree View";
    p.style = plat::kCtlTabStop | plat::kTreeButtons | plat::kTreeLines | (check_boxes ? plat::kTreeCheckBoxes : 0);
    p.window_style = plat::kStyleVisible | plat::kStyleBorder;
    Window tree = plat::tree_create(p);
    if (!tree) return nullptr;
    plat::ImageList list;
    // The short circuit means nothing is inserted when the images fail; either failure destroys
    // the new control.
    if (!load_image_list(list) || !TreeFill(tree, texts, levels, images, selected_images)) {
        plat::window_destroy(tree);
        return nullptr;
    }
    plat::tree_image_list_set(tree, list);
    return tree;
}

int TreeFill(Window tree, std::span<const char* const> texts, std::span<const int> levels,
             std::span<const int> images, std::span<const int> selected_images) {
    // Entries after the first null are ignored, so the other arrays need only cover the texts
    // before it.
    const std::size_t n = text_count(texts);
    if (!arrays_fit(n, levels, images, selected_images)) {
        std::string text = "Developer:\nTreeFill: ";
        text += std::to_string(n);
        text += " texts but shorter level or image arrays";
        msg_info(text.c_str());
        return 0;
    }
    for (std::size_t i = 0; i < n; ++i)
        TreeInsertRoot(tree, texts[i], levels.empty() ? 0 : levels[i], images[i], selected_images[i]);
    return 1;
}

TreeItem TreeInsertRoot(Window tree, const char* text, int level, int image, int selected_image) {
    TreeItem parent = nullptr;
    if (level == 1) parent = nullptr;
    else if (level == 2) parent = g_fill.level1;
    else parent = g_fill.level2;
    // The remembered item may have been deleted since, or belong to another tree; the new item
    // then goes to the root.
    if (parent && !plat::tree_item_valid(tree, parent)) parent = nullptr;
    const int index = TreeImageIndex(image), selected = TreeImageIndex(selected_image);
    TreeItem item = plat::tree_insert(tree, parent, g_fill.last, text ? text : "", level, index, selected);
    // Returning before the record is updated lets the next insertion continue from the last item
    // that succeeded.
    if (!item) return nullptr;
    g_fill.last = item;
    if (level == 1) g_fill.level1 = item;
    if (level == 2) g_fill.level2 = item;
    // Each later child overwrites the images again, so the parent ends up with those of its last
    // inserted child.
    if (level > 1 && parent) plat::tree_item_images_set(tree, parent, index, selected);
    return item;
}

TreeItem TreeInsertItem(Window tree, TreeItem parent, const char* text, intptr_t param, int image,
                        int selected_image) {
    // Leaves the fill record alone, so a later TreeInsertRoot still continues from its own last
    // item.
    return plat::tree_insert(tree, parent, plat::kTreeLast, text ? text : "", param, TreeImageIndex(image),
                             TreeImageIndex(selected_image));
}

void TreeClear(Window tree) { plat::tree_delete(tree, nullptr); }

void TreeToggle(Window tree, TreeItem item) { plat::tree_expand(tree, item, plat::TreeExpand::Toggle); }

void TreeDeleteItem(Window tree, TreeItem item) {
    // A null item would otherwise reach the call TreeClear uses to empty the whole tree.
    if (item) plat::tree_delete(tree, item);
}

void TreeDeleteChildren(Window tree, TreeItem item) {
    if (item && !plat::tree_item_valid(tree, item)) return;
    // Fetches the first child afresh after each deletion; stopping on a failed one avoids looping
    // forever on the same child.
    while (TreeItem child = plat::tree_child(tree, item))
        if (!plat::tree_delete(tree, child)) break;
}

int TreeItemText(Window tree, TreeItem item, char* buffer, int size) {
    std::string text;
    if (!buffer || size <= 0 || !item || !plat::tree_item_text(tree, item, text)) return -1;
    // Cuts long text and still reports success: "Folder" with size 5 gives "Fold". On -1 the
    // buffer is left untouched.
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", text.c_str());
    return 0;
}

TreeItem TreeHitTest(Window tree, int x, int y) { return plat::tree_item_at(tree, x, y); }

TreeItem TreeFirstChild(Window tree, TreeItem item) {
    // Null ends here, whereas TreeFindChild passes a null parent on to the control.
    if (!item) return nullptr;
    return plat::tree_child(tree, item);
}

TreeItem TreeParent(Window tree, TreeItem item) { return plat::tree_parent(tree, item); }

void TreeClicksToParent(Window tree) {
    // Adds the flag to the current style so that the other style bits survive.
    if (plat::window_valid(tree)) plat::ctl_style_set(tree, plat::ctl_style(tree) | plat::kTreeClicksToParent);
}

TreeItem TreeFindChild(Window tree, TreeItem parent, const char* text) {
    if (!text) return nullptr;
    char buffer[kTreeTextSize];
    for (TreeItem child = plat::tree_child(tree, parent); child; child = plat::tree_next(tree, child)) {
        // Children whose text can't be read are skipped. Item text is cut to 511 bytes before the
        // case-sensitive comparison.
        if (TreeItemText(tree, child, buffer, sizeof buffer) == 0 && std::strcmp(buffer, text) == 0) return child;
    }
    return nullptr;
}
