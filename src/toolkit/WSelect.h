#pragma once
// The selection list: a modal window for choosing one or several lines of a
// list. The order in which the lines are picked is shown as a number beside
// each chosen line; lines can be preselected, and preselected lines can be
// fixed so that the user cannot change them.
//
// GUI thread only.
#include <span>

#include "platform/win_types.h"

inline constexpr int kSelectListWidth = 700;

// parent: the owner (null: the top-level window with the keyboard focus),
// disabled while the list is open. items ends at its first null entry.
//
// flags, one per item. In: > 0 preselects the line, < 0 preselects it fixed
// without a number. Out (OK only): the rank among the chosen numbered lines
// in list order (1, 2, ...), 0 for every other line.
// count: in the maximum number of lines that may be chosen (1 or less: one);
// out the number of chosen numbered lines after OK, 0 after Cancel.
// order (may be empty): in up to maximum 1-based line numbers to preselect
// (negative: fixed, with number), 0 nothing; out (OK only): order[k - 1] is
// the 0-based index of the line that carries number k.
//
// 0 for OK, 1 for Cancel (also a close request). A flags span shorter than
// the items, or no count, is refused with a "Developer" message (1).
int SelectList(plat::Window parent, const char* title, const char* header, std::span<const char* const> items,
               std::span<int> flags, int* count, std::span<int> order);
