#pragma once
// Short help: small "Short Help" popups beside the tool window that list
// the mouse buttons and keys of an interactive mode. A mode opens its popup
// with one of the help calls when it starts and closes it with
// pop_short_help when it ends; popups form a stack.
//
// GUI thread only.
#include <cstdint>

#include "platform/win_types.h"

// Height the layer gives a window caption (the popups' placement counts it).
inline constexpr int kShortHelpCaptionHeight = 20;
// The popup's text stops growing at this many characters.
inline constexpr int kShortHelpTextMax = 16384;
// Popups the stack holds at most; further help calls show nothing.
inline constexpr int kShortHelpStackSize = 1024;
// Placement mode: relative to the application's top-level window.
inline constexpr int kShortHelpRelative = 8;

struct ShortHelpPlacement {
    int32_t mode;  // kShortHelpRelative, or any other value: absolute
    int16_t x, y;
    int16_t width, height;
};

struct ShortHelpWindow {
    plat::Window owner;
    plat::Window window;
    int32_t reserved[2];
    ShortHelpPlacement placement;
    plat::Window owner2;
};

// Only in the interactive mode (ui_mode 1): a new popup with line 0, then
// an empty line when blank_line is set, then lines 1 to n - 1; shown beside
// the top-level window without taking the keyboard focus.
void show_short_help(const char* const* lines, int n, int blank_line);
// A new, empty popup owned by the top-level window, on the stack; null (and
// nothing pushed) when there is no top-level window or the stack is full.
ShortHelpWindow* push_short_help(void);
// Unless ui_mode is 8: destroys the newest popup; then processes pending
// events.
void pop_short_help(void);
// Empties the stack (the windows stay) and clears the progress flags.
void reset_short_help(void);

// The popup record; placement mode 8 at (0, 0), 32 wide, caption height +
// 32 high. Null when the window cannot be made.
ShortHelpWindow* ShortHelpOpen(plat::Window owner, plat::Window owner2);
// Appends text; the popup grows to (length + 1) character widths + 16 when
// that is wider and one character height for text with a line feed.
void ShortHelpAddLine(ShortHelpWindow* popup, const char* text);
// Places the popup by placement, or by its own when null.
void ShortHelpShow(ShortHelpWindow* popup, const ShortHelpPlacement* placement);
// Shows it and gives the keyboard focus back to the window that had it.
void ShortHelpFocus(ShortHelpWindow* popup);
// Hides and destroys the window and frees the record.
void ShortHelpDestroy(ShortHelpWindow* popup);

// Help texts of the interactive modes.
void help_drag_area(int spectral_region);   // 0: rectangle, otherwise spectral region
void help_area_scale(int with_scaling_keys);  // 1: with the scaling keys
void help_measure(void);
void help_calibrate(void);
void help_slices(void);
void help_peak_define(void);
void help_box_editor(void);
void help_box_move(void);
void help_overlay(void);
void help_area_info(int with_name_transfer);  // 1: with the name transfer keys
void help_exit_only(void);
void help_scale(int with_peak_names);         // 1: with the peak-name key
void help_levels_2d(int with_symmetry);       // 1: with symmetry and overlay
void help_levels_magnify(int with_symmetry);  // 1: with symmetry and overlay
