#pragma once
// Tree view: a tree control filling its parent window, with the program's
// 9 x 9 tree images, filled from parallel arrays that describe a tree of at
// most three levels in document order, and the item operations of the
// browser windows. Selection and notifications stay with the caller.
//
// Image ids: 202 the default picture (also for every id not listed), 203 to
// 209 their own pictures, 210 and 211 no picture.
//
// GUI thread only; the fill state is process-wide.
#include <cstdint>
#include <span>

#include "platform/win_types.h"

namespace plat {
struct TreeItemTag;
using TreeItem = TreeItemTag*;
}  // namespace plat

inline constexpr int kTreeImageDefault = 202;
inline constexpr int kTreeImageListSize = 10;
inline constexpr int kTreeTextSize = 512;  // texts compared by TreeFindChild

// Creates a tree control at 0, 0 with the parent's client size (window text
// "Tree View"; check boxes when check_boxes is non-zero), gives it the image
// list and fills it (TreeFill). texts ends at its first null entry; levels
// may be empty (all 0); the image spans hold one id per text. Null when the
// image list or the fill fails (the control is destroyed then).
plat::Window TreeViewCreate(plat::Window parent, int check_boxes, std::span<const char* const> texts,
                            std::span<const int> levels, std::span<const int> images,
                            std::span<const int> selected_images);
// TreeInsertRoot for each text. 1; 0 when an array is shorter than texts
// ("Developer" message, nothing inserted).
int TreeFill(plat::Window tree, std::span<const char* const> texts, std::span<const int> levels,
             std::span<const int> images, std::span<const int> selected_images);
// Inserts after the last inserted item: level 1 at the root, level 2 under
// the last level-1 item, any other level under the last level-2 item (the
// root when there is none). Above level 1 the parent takes the new item's
// images. The level is the item's parameter.
plat::TreeItem TreeInsertRoot(plat::Window tree, const char* text, int level, int image, int selected_image);
// A last child of parent (null: the root); param 0 means none.
plat::TreeItem TreeInsertItem(plat::Window tree, plat::TreeItem parent, const char* text, intptr_t param, int image,
                              int selected_image);
void TreeClear(plat::Window tree);
// Expands a collapsed item, collapses an expanded one.
void TreeToggle(plat::Window tree, plat::TreeItem item);
// Deletes the item with its subtree.
void TreeDeleteItem(plat::Window tree, plat::TreeItem item);
void TreeDeleteChildren(plat::Window tree, plat::TreeItem item);
// Copies the item's text into buffer (at most size - 1 characters). 0, or -1
// when the item has no text to give.
int TreeItemText(plat::Window tree, plat::TreeItem item, char* buffer, int size);
// The item at a client point of the tree (null: none), an item's first
// child and its parent (null for a top item, an item without children or an
// item that is not in the tree).
plat::TreeItem TreeHitTest(plat::Window tree, int x, int y);
plat::TreeItem TreeFirstChild(plat::Window tree, plat::TreeItem item);
plat::TreeItem TreeParent(plat::Window tree, plat::TreeItem item);
// Hands the tree's clicks to its parent: every button press and release is
// reported (kCtlTreeClick) and the tree no longer expands items by itself.
// A shell's drawing area turns the reports into calls of its button
// callback.
void TreeClicksToParent(plat::Window tree);
// The first child of parent whose text equals text, null when none.
plat::TreeItem TreeFindChild(plat::Window tree, plat::TreeItem parent, const char* text);
// Position of an image id in the tree's image list.
int TreeImageIndex(int image_id);
