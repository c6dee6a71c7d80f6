/*
 * Opens a top-level shell with a tree in it, turns clicks into selections for the owner's handlers
 * and takes the window down again. The owner's record and the shell point at each other: a shell
 * callback reaches the record through client_data, and the record reaches the shell through its
 * shell field. A click arrives at the button callback, is resolved by a hit test into a selection
 * and then goes to the left or right handler. Closing clears the record, and a cleared record lets
 * the next create open a new window.
 */
#include "viewer/Viewer_tree.h"

#include <cstring>

#include "platform/win_system.h"
#include "toolkit/CommonShell.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WMenu.h"
#include "toolkit/WShell.h"
#include "toolkit/WTree.h"
#include "toolkit/settings_store.h"

namespace {

// Placed at (10, 10), a drawing area, a menu bar and an info line.
constexpr uint32_t kTreeWindowStyle = kShellAt10 | kShellGraphArea | kShellMenuBar | kShellInfoLine;

// Null also when the shell has no client data, as after tree_window_close has unlinked it, so
// callers must test the result.
TreeWindow* tree_window_of(ShellRecord* shell) {
    return shell ? static_cast<TreeWindow*>(shell->client_data) : nullptr;
}

// The "Close" button closes the window as its close box does.
void close_button_cb(plat::Window, void* shell, void*) { tree_window_close(static_cast<ShellRecord*>(shell)); }

// The window went by other means (its owner destroyed it, the program
// ends): the record forgets it.
void forget_window(ShellRecord* shell) {
    // Resetting the whole record drops the handlers too, and the null tree marks it as closed.
    if (TreeWindow* window = tree_window_of(shell)) *window = TreeWindow{};
}

void ignore_motion(ShellRecord*, int, int, int) {}

// The menu bar with its one button; the bar keeps copies of the entries.
MenuEntry* const* close_button_bar() {
    // Static, so each call fills in the same values again and returns the same bar; the null
    // pointer ends the bar.
    static MenuEntry close{};
    close.label = "Close";
    close.kind = kMenuCommand;
    close.mnemonic = 'C';
    close.handler = close_button_cb;
    static MenuEntry* const bar[] = {&close, nullptr};
    return bar;
}

// Zeroing the text buffers as well makes unused parent texts read as empty strings and starts
// depth at 0.
void clear_selection(TreeSelection* selection) { std::memset(static_cast<void*>(selection), 0, sizeof *selection); }

}  // namespace

int tree_window_create(TreeWindow* window, const char* title, std::span<const char* const> texts,
                       std::span<const int> levels, int check_boxes, std::span<const int> images,
                       std::span<const int> selected_images, int, TreeClickHandler left_click,
                       TreeClickHandler right_click) {
    if (!window) return -1;
    // A record whose tree window no longer exists does not count as open; it is reset below and
    // filled anew.
    if (window->tree && plat::window_valid(window->tree)) return 0;
    *window = TreeWindow{};
    const char* name = title ? title : "";
    ShellRecord* shell = ShellOpen(ToplevelGet(), name, name, kTreeWindowStyle, kTreeWindowWidth, kTreeWindowHeight,
                                   close_button_bar());
    if (!shell || !plat::window_valid(shell->window)) return -1;
    ShellCloseRequestSet(shell, tree_window_close);
    shell->close_callback = forget_window;
    shell->button_callback = tree_window_click;
    shell->motion_callback = ignore_motion;
    shell->expose_callback = nullptr;
    ShellExposeEnable(shell);
    ShellInputEnable(shell);
    shell->client_data = window;
    // Set before the tree is made, because tree_window_destroy needs it to take down the
    // half-built window when the tree fails.
    window->shell = shell;
    plat::Window tree = TreeViewCreate(shell->drawing_child, check_boxes, texts, levels, images, selected_images);
    if (!tree) {
        tree_window_destroy(window);
        return -1;
    }
    TreeClicksToParent(tree);
    window->tree = tree;
    // The record was zeroed above, so a handler not given stays null, which tree_window_click
    // tests for.
    if (left_click) window->left_click = left_click;
    if (right_click) window->right_click = right_click;
    return 0;
}

void tree_window_destroy(TreeWindow* window) {
    if (!window || !window->shell) return;
    ShellRecord* shell = window->shell;
    ShellExposeDisable(shell);
    ShellDestroy(shell);
    WindowRaise(ToplevelGet());
    *window = TreeWindow{};
}

int tree_selection_at(TreeWindow* window, TreeSelection* selection, int x, int y) {
    if (!selection) return -1;
    clear_selection(selection);
    if (!window || !window->tree || !window->shell) return -1;
    // From the drawing area to the tree that fills it.
    int tx = x, ty = y;
    // Going through screen coordinates accounts for an offset between the two windows; without a
    // valid drawing area, x and y are taken as the tree's own.
    if (plat::window_valid(window->shell->drawing_child)) {
        plat::client_to_screen(window->shell->drawing_child, tx, ty);
        plat::screen_to_client(window->tree, tx, ty);
    }
    plat::TreeItem item = TreeHitTest(window->tree, tx, ty);
    if (!item) return -1;
    if (TreeItemText(window->tree, item, selection->text, kTreeSelectionTextSize) != 0) return -1;
    selection->item = item;
    selection->has_children = TreeFirstChild(window->tree, item) ? 1 : 0;
    // Stores the nearest parent first. For C under B under A, a click on C gives parents[0] = B,
    // parents[1] = A and depth 2. Parents beyond the sixteenth are dropped without an error.
    for (plat::TreeItem parent = TreeParent(window->tree, item);
         parent && selection->depth < kTreeSelectionParents; parent = TreeParent(window->tree, parent)) {
        // The selection is partly filled at this point, so callers must go by the return value.
        if (TreeItemText(window->tree, parent, selection->parents[selection->depth], kTreeSelectionTextSize) != 0)
            return -1;
        ++selection->depth;
    }
    return 0;
}

void tree_window_click(ShellRecord* shell, int double_click, int x, int y, int state, int, int) {
    TreeWindow* window = tree_window_of(shell);
    if (!window || !window->tree || (state & kButtonReleaseBit)) return;
    TreeSelection selection;
    if (tree_selection_at(window, &selection, x, y) != 0) return;
    // A handler may close or reopen the window: only the record is used after it.
    if ((state & 0x1) && window->left_click) {
        window->left_click(window, &selection, double_click);
        // A handler that closed the window has cleared the record, so its tree is null.
        if (!window->tree) return;
        TreeToggle(window->tree, selection.item);
        plat::invalidate(window->tree, false);
    } else if ((state & 0x2) && window->right_click) {
        window->right_click(window, &selection, double_click);
        if (window->tree) plat::invalidate(window->tree, false);
    }
}

void tree_window_close(ShellRecord* shell) {
    if (!shell || !plat::window_valid(shell->window)) return;
    // The size has to be read while the window still exists.
    const plat::WinRect size = plat::window_rect(shell->window);
    settings_save(kTreeWindowSizeKey, "%d %d", size.width, size.height);
    if (TreeWindow* window = tree_window_of(shell)) {
        if (window->tree && plat::window_valid(window->tree)) TreeClear(window->tree);
        *window = TreeWindow{};
    }
    // Unlinked before the window is destroyed, so that forget_window finds no record if the
    // destruction calls it.
    shell->client_data = nullptr;
    plat::window_destroy(shell->window);  // the record goes with its window
    WindowRaise(ToplevelGet());
}
