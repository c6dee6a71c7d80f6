#pragma once
// Tree view: items with a text, a parameter, an image and a selected image
// (positions in the tree's image list), shown indented under their parents
// with expand buttons, connecting lines and check boxes as the style says.
//
// Mouse and keys: a click on an item selects it, on its button expands or
// collapses it, on its check box toggles it; a double click toggles
// expansion; Up / Down / Home / End move the selection, Left collapses or
// goes to the parent, Right expands or goes to the first child, Space
// toggles the check box.
// Notifications (kMsgNotify with a TreeNotify to the parent):
// kCtlTreeSelChanged, kCtlTreeExpanded, kCtlTreeChecked (by the user),
// kCtlTreeDeleteItem (each item before it goes), kCtlTreeRightClick,
// kCtlTreeDoubleClick.
//
// With kTreeClicksToParent the parent decides what a click does: every
// button press and release is sent as kCtlTreeClick (the item under the
// pointer, the client position, the button and the state word), and the
// control itself then only takes the focus and, on a press, selects the item
// under the pointer (no expansion, no check box toggled, no double-click
// notification).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ctl_base.h"
#include "platform/surface.h"

namespace plat {

struct TreeItemTag;
using TreeItem = TreeItemTag*;  // null: the root (the invisible parent of the top items)

// Insert positions besides an item of the same parent.
inline TreeItem const kTreeFirst = reinterpret_cast<TreeItem>(~static_cast<uintptr_t>(0));
inline TreeItem const kTreeLast = reinterpret_cast<TreeItem>(~static_cast<uintptr_t>(1));

inline constexpr uint32_t kTreeButtons = 0x100;
inline constexpr uint32_t kTreeLines = 0x200;
inline constexpr uint32_t kTreeCheckBoxes = 0x400;
inline constexpr uint32_t kTreeClicksToParent = 0x800;

struct TreeNotify : CtlNotify {
    TreeItem item = nullptr;
    TreeItem old_item = nullptr;  // kCtlTreeSelChanged: the previous selection
    intptr_t param = 0;
    bool expanded = false;
    bool checked = false;
    // kCtlTreeClick: client position, button, state word, and whether the
    // button went up or was pressed a second time in quick succession.
    int x = 0;
    int y = 0;
    MouseButton button = kButtonLeft;
    uint32_t keys = 0;
    bool released = false;
    bool double_click = false;
};

// Pictures of one size; a tree draws image i of its list.
struct ImageList {
    int width = 0;
    int height = 0;
    std::vector<Surface> images;
};
// Cuts a strip (left to right, images of the list's size) into the list;
// returns the position of the first image added, -1 when none fits.
int image_list_add(ImageList& list, const Surface& strip);

Window tree_create(const CtlParams& params);
void tree_image_list_set(Window tree, const ImageList& images);
int tree_image_count(Window tree);

// Inserts under parent after an item of parent (or kTreeFirst / kTreeLast;
// an item that is not a child of parent counts as kTreeLast). Null on
// failure (parent not in this tree).
TreeItem tree_insert(Window tree, TreeItem parent, TreeItem after, std::string_view text, intptr_t param, int image,
                     int selected_image);
// Deletes an item with its subtree; null deletes every item.
bool tree_delete(Window tree, TreeItem item);
bool tree_item_valid(Window tree, TreeItem item);
int tree_count(Window tree);

enum class TreeExpand { Expand, Collapse, Toggle };
// No notification; false for an unknown item.
bool tree_expand(Window tree, TreeItem item, TreeExpand action);
bool tree_expanded(Window tree, TreeItem item);

TreeItem tree_child(Window tree, TreeItem parent);  // first child
TreeItem tree_next(Window tree, TreeItem item);     // next sibling
TreeItem tree_parent(Window tree, TreeItem item);

bool tree_item_text(Window tree, TreeItem item, std::string& text);
bool tree_item_text_set(Window tree, TreeItem item, std::string_view text);
bool tree_item_param(Window tree, TreeItem item, intptr_t& param);
bool tree_item_images(Window tree, TreeItem item, int& image, int& selected_image);
bool tree_item_images_set(Window tree, TreeItem item, int image, int selected_image);
bool tree_checked(Window tree, TreeItem item);
bool tree_check_set(Window tree, TreeItem item, bool checked);

// Selection (no notification); null clears it.
bool tree_select(Window tree, TreeItem item);
TreeItem tree_selection(Window tree);

// Item at a client point (null: none, also left or right of the client
// area) and an item's row (empty when it is not shown).
TreeItem tree_item_at(Window tree, int x, int y);
WinRect tree_item_rect(Window tree, TreeItem item);
// Parts of a shown item's row, client coordinates (empty when absent).
WinRect tree_button_rect(Window tree, TreeItem item);
WinRect tree_check_rect(Window tree, TreeItem item);

}  // namespace plat
