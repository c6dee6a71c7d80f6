#pragma once
// Report list: rows of texts under a row of column headers; the selection is
// shown whether or not the list has the focus.
//
// Mouse and keys: a click selects the line and deselects the others; with
// several selections allowed, Ctrl+click toggles a line, Shift+click selects
// the range from the anchor (the last line clicked without Shift) to the
// line, Ctrl+Shift+click adds that range; a click below the lines deselects
// everything; Up / Down / Home / End / Page Up / Page Down move like clicks
// (Shift: range, Ctrl: only the focus), Space selects the focused line
// (Ctrl+Space toggles it).
//
// Every state change of a line (selected, focused), by the user or by
// list_item_state_set(), is sent to the parent as kMsgNotify with a
// ListNotify: kCtlListChanging first (a non-zero return refuses it: the line
// keeps its state and no kCtlListChanged follows), then kCtlListChanged.
// When a click moves the selection, the lines that lose state are notified
// first, in line order, then the lines that gain it. After a click the
// parent gets kCtlListClick (item -1 below the lines).
#include <string>
#include <string_view>

#include "platform/ctl_base.h"

namespace plat {

inline constexpr uint32_t kListSingleSel = 0x100;  // at most one selected line
inline constexpr uint32_t kListNoHeader = 0x200;

inline constexpr uint32_t kListStateSelected = 0x1;
inline constexpr uint32_t kListStateFocused = 0x2;

struct ListNotify : CtlNotify {
    int item = -1;
    uint32_t old_state = 0;
    uint32_t new_state = 0;
    uint32_t keys = 0;  // kCtlListClick: modifiers of the click
};

// Column widths computed from the contents.
inline constexpr int kListWidthOfTexts = -1;
inline constexpr int kListWidthOfHeader = -2;

Window list_create(const CtlParams& params);

int list_column_add(Window list, std::string_view header, int width);  // index of the column
int list_column_count(Window list);
void list_column_width_set(Window list, int column, int width);
int list_column_width(Window list, int column);

// A new line with the text of column 0 (index < 0 or past the end: at the
// end); returns its index, -1 on failure.
int list_item_insert(Window list, int index, std::string_view text);
bool list_item_delete(Window list, int index);
void list_clear(Window list);
int list_count(Window list);
bool list_item_text_set(Window list, int item, int column, std::string_view text);
std::string list_item_text(Window list, int item, int column);

uint32_t list_item_state(Window list, int item);
// Sets the bits of mask to those of state, for one line or every line
// (item -1), through the notifications; false when a change was refused.
bool list_item_state_set(Window list, int item, uint32_t state, uint32_t mask);
int list_selected_count(Window list);
// The next selected line after index after (-1: from the start); -1: none.
int list_next_selected(Window list, int after);
int list_focused(Window list);

// Line at a client point, -1 when none; rectangle of a line (empty when it
// is scrolled out of view).
int list_item_at(Window list, int x, int y);
WinRect list_item_rect(Window list, int item);
// Where line n is shown, in the list's client coordinates (the middle of its
// first column); false when the line is not shown. Used by scripted input.
bool list_line_locate(Window list, int line, int& client_x, int& client_y);
void list_ensure_visible(Window list, int item);
int list_top_index(Window list);

}  // namespace plat
