#pragma once
// Menus of the window-system layer: menu bars and popup menus with command,
// submenu and separator items, the menu band of a top-level window (in its
// frame above the client area), and popup tracking.
//
// Messages to the owner window:
// - kMsgMenuSelect when an item is highlighted: p1 the item's id (for a
//   submenu item its position in its menu), p2 kMenuSelectSubmenu for a
//   submenu item, ptr the menu holding the item; when the menu closes:
//   p1 0, p2 kMenuSelectClosing, ptr null. Sent at once (message_send).
// - Msg::Command when a command item is chosen: p1 the id, p2 0, no
//   control. Posted.
//
// Labels carry '&' before the mnemonic character ("&&" is a plain '&');
// the '&' is not shown, its character is underlined.
//
// GUI thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_system.h"

namespace plat {

struct ScriptStep;

inline constexpr Msg kMsgMenuSelect = static_cast<Msg>(0x3F0);
inline constexpr int64_t kMenuSelectSubmenu = 0x1;
inline constexpr int64_t kMenuSelectClosing = 0x2;

// Item flags.
inline constexpr uint32_t kMenuItemRight = 0x1;  // right-justified on a bar (with all items after it)
inline constexpr uint32_t kMenuItemDisabled = 0x2;

enum class MenuItemKind : int { Command = 0, Submenu = 1, Separator = 2 };

struct MenuItemInfo {
    MenuItemKind kind = MenuItemKind::Command;
    int id = 0;
    std::string label;  // as appended, with its '&'
    uint32_t flags = 0;
    Menu submenu = nullptr;
};

Menu menu_bar_create();
Menu menu_popup_create();
// False for an invalid menu (or submenu, or a submenu that already belongs
// to a menu). An appended submenu belongs to the menu and goes with it.
bool menu_append_command(Menu menu, int id, std::string_view label, uint32_t flags = 0);
bool menu_append_submenu(Menu menu, Menu submenu, std::string_view label, uint32_t flags = 0);
bool menu_append_separator(Menu menu);
void menu_enable_all(Menu menu, bool enable);
std::vector<MenuItemInfo> menu_items(Menu menu);
// The menu a submenu was appended to (null for a root).
Menu menu_parent(Menu menu);
Menu menu_root(Menu menu);
// Destroys the menu with its submenus (a bar is taken off its window
// first). False for an invalid menu.
bool menu_free(Menu menu);

// The label as shown ('&' removed) and its mnemonic character (0 none).
std::string menu_label_text(std::string_view label);
int menu_label_mnemonic(std::string_view label);

// The menu band of a top-level window: draws the items of its bar into the
// frame (window_menu_redraw, then the labels).
void menu_bar_redraw(Window window);
// Draws only the labels into the band (for the layer's frame painting).
void menu_bar_paint(Window window);
// Item position under a point of the window's outer rectangle, -1 none.
int menu_bar_item_at(Window window, int outer_x, int outer_y);
// The screen rectangle of bar item index (empty when there is none).
WinRect menu_bar_item_rect(Window window, int index);
// Opens bar item index as a click would: a command item is chosen at once,
// a submenu item is tracked below the item. Returns the chosen id, 0 none.
int menu_bar_track(Window window, int index);

// Shows the popup with its top-left corner at a screen point (kept on the
// screen) for owner and tracks it until an item is chosen or the menu is
// dismissed (ESC, a click elsewhere, a close request). Returns the chosen
// command id, 0 when none. Refused (0) while another menu is tracked.
int menu_track_popup(Menu menu, Window owner, int screen_x, int screen_y);

// While a menu is tracked: the popup window of each open level, outermost
// first; else empty.
std::vector<Window> menu_tracked_windows();
// The menus of those levels, in the same order.
std::vector<Menu> menu_tracked_menus();

// A scripted menu step outside any modal window: works on the menu bar of
// the foreground window (else of the topmost window that has one). False
// when no bar holds the item.
bool menu_script_bar_step(const ScriptStep& step);

}  // namespace plat
