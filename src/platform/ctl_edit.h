#pragma once
// Edit field: one line with horizontal scrolling, or several lines
// (kEditMultiLine; give the window kStyleHScroll / kStyleVScroll for scroll
// bars), optionally masked or read-only. The text is the window text:
// window_text_set() and edit_text_set() replace it and clear the modify
// flag; typing sets the flag.
//
// Notifications (Msg::Command to the parent): kCtlSetFocus, kCtlKillFocus,
// kCtlEditChange (after every change the user makes).
// Keys: characters, Backspace, Delete, arrows (Shift extends the selection),
// Home / End (Ctrl: whole text), Page Up / Down, Ctrl+A selects all; Enter
// starts a new line in a multi-line field only; Tab moves the focus.
#include <string>
#include <string_view>

#include "platform/ctl_base.h"

namespace plat {

inline constexpr uint32_t kEditMultiLine = 0x100;
inline constexpr uint32_t kEditPassword = 0x200;  // shows the mask character for every character
inline constexpr uint32_t kEditReadOnly = 0x400;
inline constexpr char kEditDefaultMask = '*';

Window edit_create(const CtlParams& params);

void edit_text_set(Window edit, std::string_view text);
std::string edit_text(Window edit);
bool edit_modified(Window edit);
void edit_modified_set(Window edit, bool modified);
// Selection from start to end (end < 0: the end of the text); the caret is
// at end.
void edit_select(Window edit, int start, int end);
void edit_select_all(Window edit);
void edit_selection(Window edit, int& start, int& end);
// Replaces the selection with text (the modify flag is not changed).
void edit_replace_selection(Window edit, std::string_view text);
void edit_read_only_set(Window edit, bool read_only);
bool edit_read_only(Window edit);
void edit_mask_set(Window edit, char mask);
int edit_caret(Window edit);
int edit_line_count(Window edit);
// Line of a character position (< 0: of the caret).
int edit_line_from_char(Window edit, int position);
int edit_first_visible_line(Window edit);
// First character column shown (horizontal scrolling).
int edit_first_visible_column(Window edit);

}  // namespace plat
