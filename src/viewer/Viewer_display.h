#pragma once
// Display commands of the tool windows: the one dispatcher behind the
// toolbar's scale, shift and overview buttons and the window's scrollbars,
// and the per-data-set operations it applies (also used by the interactive
// view commands). The correlation settings of the viewer state say whether
// a command is repeated in the other objects of the window.
//
// GUI thread only.
#include <span>

#include "platform/win_types.h"

struct GrRect;
struct Region;
struct ShellRecord;
struct SpectrumHeader;
struct ToolButton;
struct ViewerObject;
struct ViewerState;

// Codes of display_command.
inline constexpr int kDisplayScaleUp = 0;      // scale up by 2
inline constexpr int kDisplayScaleDown = 1;    // scale down by 2
inline constexpr int kDisplayResetScale = 2;   // reset the vertical scale
inline constexpr int kDisplayShiftRight = 3;   // step 0: a quarter of the shown columns
inline constexpr int kDisplayShiftLeft = 4;
inline constexpr int kDisplayOverview = 5;     // whole spectrum
inline constexpr int kDisplayHScroll = 6;      // horizontal scrollbar moved by step points
inline constexpr int kDisplayVScroll = 7;      // vertical scrollbar moved by step points

// The display-correlation settings of the state (0 the active object only,
// 1 all objects where possible, 2 with both at 2 only objects of the current
// object's kind): zoom_correlation for shift, overview and scrollbar moves,
// scale_correlation for scale up, scale down and reset.
int& zoom_correlation(ViewerState* state);
int& scale_correlation(ViewerState* state);

// Runs display command code on the current object and, by the correlation
// settings, on the other objects of the window.
void display_command(ShellRecord* window, int code, int step);

// Alignment context of an operation on a data set other than the one the
// command was given for: the reference's header, region and rectangle, and
// the target's aligned flag (may be null).
struct DisplayAlignContext {
    SpectrumHeader* header = nullptr;
    Region* region = nullptr;
    GrRect* rect = nullptr;
    int* aligned = nullptr;
};

// Per-data-set operations (kind with the 0x80 flag masked off by the
// callee). 0, or -1 when the data set has nothing to change.
int scale_up(int kind, int sub_kind, ViewerObject* object, int i, double factor);
int scale_down(int kind, int sub_kind, ViewerObject* object, int i, double factor);
int reset_vertical_scale(int kind, ViewerObject* object, int i);
// After a region change of data set i of a 2D or LC-MS object: the display
// sizes and the display block (or the LC-MS map) of the new region.
void reread_2d_region(ViewerObject* object, int i);
int shift_data_set(const DisplayAlignContext* context, ViewerObject* object, int i, GrRect* rect, int step,
                   int left);
int show_overview(ViewerObject* object, const DisplayAlignContext* context, int i, int other);
int move_to_scrollbar(const DisplayAlignContext* context, ViewerObject* object, int i, int delta, int vertical,
                      int other);

// Toolbar and menu handlers (widget, window as client data, call data):
// codes 0 .. 5.
void scale_up_cmd(plat::Window widget, void* window, void* call_data);
void scale_down_cmd(plat::Window widget, void* window, void* call_data);
void reset_scale_cmd(plat::Window widget, void* window, void* call_data);
void shift_right_cmd(plat::Window widget, void* window, void* call_data);
void shift_left_cmd(plat::Window widget, void* window, void* call_data);
void overview_cmd(plat::Window widget, void* window, void* call_data);

// The six view commands as toolbar buttons (" *2 ", " /2 ", "reset",
// "--> ", "<-- ", " all "), general view commands (0x401).
std::span<const ToolButton> display_command_buttons();
