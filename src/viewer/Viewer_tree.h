#pragma once
// A small top-level window that shows a tree beside the viewer and reports
// clicks on its items to its owner.
//
// The owner keeps one TreeWindow record per window (all zero while the
// window is closed; it must outlive the window). A click on an item becomes
// a TreeSelection: the item, its text and the texts of up to 16 of its
// parents, nearest first. A left click calls the left-click handler and then
// expands or collapses the item; a right click calls the right-click
// handler. Button releases and clicks beside the items call nothing.
//
// GUI thread only.
#include <cstdint>
#include <span>

#include "platform/win_types.h"

struct ShellRecord;
namespace plat {
struct TreeItemTag;
using TreeItem = TreeItemTag*;
}  // namespace plat

inline constexpr int kTreeSelectionTextSize = 128;  // texts are cut to 127 characters
inline constexpr int kTreeSelectionParents = 16;

struct TreeSelection {
    plat::TreeItem item;  // the clicked item
    int32_t depth;        // parent texts stored, 0 to 16
    int32_t has_children; // 1 when the item has a child item
    char text[kTreeSelectionTextSize];
    char parents[kTreeSelectionParents][kTreeSelectionTextSize];  // parent, grandparent, ...
};

struct TreeWindow;
// Called with the window, the selection and the double-click switch.
using TreeClickHandler = void (*)(TreeWindow* window, TreeSelection* selection, int double_click);

struct TreeWindow {
    ShellRecord* shell;
    plat::Window tree;  // not null exactly while the window is open
    TreeClickHandler left_click;
    TreeClickHandler right_click;
};

// The window opens at (10, 10) with this size (menu bar and info line
// added), whatever size it had when it was last closed.
inline constexpr int kTreeWindowWidth = 150;
inline constexpr int kTreeWindowHeight = 600;
// Settings key of the size ("%d %d") the window had when it was closed.
inline constexpr const char kTreeWindowSizeKey[] = "treeview_size";

// Opens the window titled title (also its name) with one menu-bar button
// "Close" and the tree of the item arrays (as TreeViewCreate takes them:
// texts ended by null, levels, check boxes, images and selected images)
// filling its drawing area. unused is not used. Returns 0, also when the
// window is open already (nothing changes then), -1 when the window or its
// tree cannot be made.
int tree_window_create(TreeWindow* window, const char* title, std::span<const char* const> texts,
                       std::span<const int> levels, int check_boxes, std::span<const int> images,
                       std::span<const int> selected_images, int unused, TreeClickHandler left_click,
                       TreeClickHandler right_click);
// When open: stops the window's painting, destroys it (no size is stored),
// raises the application's top-level window and clears the record. A
// closed record is left as it is.
void tree_window_destroy(TreeWindow* window);
// Fills selection (cleared first) for the item at (x, y) of the window's
// drawing area: 0, or -1 when no item is there or a text cannot be read.
int tree_selection_at(TreeWindow* window, TreeSelection* selection, int x, int y);

// The window's button callback (client data: the TreeWindow record).
void tree_window_click(ShellRecord* shell, int double_click, int x, int y, int state, int buttons,
                       int wheel_steps);
// The user closes the window (its close box, its "Close" button): stores
// the current size under kTreeWindowSizeKey, deletes the items, clears the
// record, destroys the window and raises the application's top-level
// window. A window destroyed by other means only clears its record.
void tree_window_close(ShellRecord* shell);
