#pragma once
// Combo boxes.
// - Drop-down list (default): a field showing the selected item; a click or
//   F4 / Alt+Down opens the list of items below it (2 to 10 lines visible,
//   scrolling for more), a click on an item or Enter chooses it, ESC or a
//   click on the field closes it; Up / Down on the closed field choose the
//   previous / next item. The window text is the selected item's text.
// - Editable (kComboEditable): an edit field with an arrow button; the text
//   is the window text. The arrow (and F4 / Alt+Down) only sends
//   kCtlDropDown; no list opens.
// The window is the closed field (give it the field's height).
//
// Notifications (Msg::Command to the parent): kCtlDropDown when the list
// opens or the arrow is pressed; kCtlCloseUp when the list closes (the
// selection is already the new one); then kCtlSelChange when the user chose
// another item; kCtlEditChange, kCtlSetFocus, kCtlKillFocus.
#include <string>
#include <string_view>

#include "platform/ctl_base.h"

namespace plat {

inline constexpr uint32_t kComboEditable = 0x200;

Window combo_create(const CtlParams& params);

int combo_add(Window combo, std::string_view text);  // index of the new item, -1 on failure
void combo_clear(Window combo);
int combo_count(Window combo);
std::string combo_item_text(Window combo, int index);
// Selects an item (-1: none) without notification; false for a bad index.
bool combo_select(Window combo, int index);
int combo_selection(Window combo);
// Lines the open list shows, 2..10 (0: as many items as there are, 2..10).
void combo_visible_lines_set(Window combo, int lines);
int combo_visible_lines(Window combo);
// Opens or closes the list (closing sends kCtlCloseUp).
void combo_show_list(Window combo, bool show);
bool combo_dropped(Window combo);
// The open list's window (null when closed) and an item's rectangle in its
// client area (empty when the item is not shown).
Window combo_list_window(Window combo);
WinRect combo_list_item_rect(Window combo, int index);

}  // namespace plat
