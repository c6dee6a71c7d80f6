#pragma once
// Object rectangles kept as fractions of a window, for layouts that scale
// with the window, and stacked plots of 2D regions.
#include <cstdint>
#include <span>

#include "toolkit/w_gr_lib.h"

// Each {x, y, w, h} as {x / W, y / H, w / W, h / H} of the window's width W
// and height H (no origin is subtracted); fractions holds 4 floats per
// rectangle. A window of zero width or height gives fractions of 0.
void rects_to_relative(const GrRect* window, const GrRect* rects, float* fractions, int count);

// The inverse: each value trunc(fraction x W or H + 0.5). With a colour
// other than 0 every rectangle is outlined in it.
void rects_from_relative(const GrRect* window, GrRect* rects, const float* fractions, int count, int colour);

// --- stacked plots ------------------------------------------------------------------
//
// The rows of a 2D region drawn as a pseudo-3D picture: every next row a
// little higher (and, in perspective, one point further right), the parts
// behind the rows drawn before hidden by a floating horizon (a second, lower
// one when both signs are shown).

// Sign modes: one horizon, both signs, positive part only, negative part only.
inline constexpr int kStackOneSign = 0;
inline constexpr int kStackBothSigns = 1;
inline constexpr int kStackPositive = 2;
inline constexpr int kStackNegative = 3;

// Drawing of one target (device 1 screen, any other the plot); replaceable by
// tests. The plot uses move_to, line_to and flush only.
struct StackDrawOps {
    void (*move_to)(int x, int y);
    void (*line_to)(int x, int y);
    void (*flush)();
    void (*set_colour)(int index);
    void (*set_clip)(int x1, int y1, int x2, int y2);
    void (*clip_off)(int x1, int y1, int x2, int y2);
    void (*draw_to_pixmap)(int slot);
    void (*pixmap_clear)(const GrRect* rect, int slot);
    void (*pixmap_show)(int slot);
    void (*draw_to_window)();
    void (*draw_rect)(const GrRect* rect);
};
inline constexpr int kStackScreen = 1;
inline constexpr int kStackPlot = 2;
// Installs the set of a device; returns the one installed before.
StackDrawOps stack_set_draw_ops(int device, const StackDrawOps& ops);

using StackMove = void (*)(int x, int y);

// One horizon: its level per x position and the last crossing found on each
// of its segments (x and value; x 0 means none).
struct StackHorizon {
    std::span<double> level;
    std::span<double> cross_value;
    std::span<double> cross_x;
};

// Draws the rows x columns block (row by row) as a stacked plot into rect
// {x, y, w, h}. scale (may be null): the y scale kept by the caller, 0 for
// "compute and store". The block is shifted in place to a smallest value of
// 0 (sign modes 2 and 3 first clear the other sign). pixmap: screen only, 0
// draws into the window clipped to the rectangle. Nothing is drawn for
// fewer than 2 columns, no rows, a block larger than data, or a factor that
// is 0 or not finite.
void stack_plot(const GrRect* rect, std::span<int32_t> data, int rows, int columns, double* scale, double factor,
                int perspective, int device, int pixmap, int sign_mode);

// The largest row range (max - min of a row) after clearing the sign the
// mode leaves out; the block is shifted so that its smallest value is 0
// (kept within the int32 range). rows x columns must fit data.
double stack_rows_extrema(std::span<int32_t> data, int rows, int columns, int sign_mode);

// Adds the constant to the first count entries.
void array_add_constant(std::span<double> values, int count, double constant);

// Draws one row (count points at x positions x with values) against the
// upper horizon and raises it; row point i meets horizon index i + offset;
// the last tail points are always drawn and set the horizon. Pixels:
// (trunc(sx x + origin x + 0.5), trunc(sy v + origin y + 0.5)).
void stack_trace_hidden(GrPoint origin, std::span<const double> x, StackHorizon upper, std::span<const double> values,
                        double sx, double sy, int count, int offset, int tail, StackMove move, StackMove line);
// The same against an upper and a lower horizon, moving both.
void stack_trace_hidden2(GrPoint origin, std::span<const double> x, StackHorizon upper, StackHorizon lower,
                         std::span<const double> values, double sx, double sy, int count, int offset, int tail,
                         StackMove move, StackMove line);

// The crossing (cx, cv) of the row segment from point i0 to i1 with the
// horizon segment from index j0 to j1 (through its stored crossing when it
// has one); stored as the segment's crossing. A zero denominator takes the
// row segment's end point.
void stack_line_intersect(StackHorizon horizon, std::span<const double> values, std::span<const double> x,
                          double* cx, double* cv, int j0, int j1, int i0, int i1);
