#pragma once
// Cursor read-outs and the status-line text box of the
// display windows, as the interactive commands use them.
//
// Not part of this build yet: every operation answers "not available in
// this build" (its outputs cleared) until its module lands.
//
// GUI thread only.
#include <cstddef>

#include "display/multi_window.h"
#include "toolkit/w_gr_lib.h"

struct SpectrumHeader;
struct Region;

// --- read-outs ----------------------------------------------------------------------

// The axis values at the rectangle's corner (the origins) and the change of
// value per pixel of the vertical and the horizontal axis; all four are set
// to 0 first. 0, or -1.
int display_axis_transform(const SpectrumHeader* header, const Region* region, const GrRect* rect,
                           float* y_origin, float* x_origin, float* y_step, float* x_step);
// The cursor read-out of the two axis values in all units of the data set
// into text (size bytes, terminated; empty while not built).
void cursor_text_full(const SpectrumHeader* header, char* text, std::size_t size, float x_value, float y_value,
                      const void* labels);

// --- status line ---------------------------------------------------------------------

// The one-line status text rectangle of a window, at most max_width wide.
void window_status_line_rect(const GrRect* window, GrRect* out, int max_width);
// Draws the text in the rectangle in the colour; returns the width used.
int window_text_box(const GrRect* rect, const char* text, int colour);
