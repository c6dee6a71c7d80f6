#pragma once
// Marks on the 2D display (grid points shown as small filled boxes) and the
// 1D trace view.
#include <cstdint>
#include <span>

struct GrRect;

// Entries per column of a point list (the row of entry i is points[i], its
// column points[kPointMarkerStride + i]).
inline constexpr int kPointMarkerStride = 16384;

// Draws entries 1 .. n - 2 of the point list (entries 0 and n - 1 are
// guards; n is taken as at most kPointMarkerStride) whose flag is >= 0 as
// boxes of max(trunc(sx), 2) x max(trunc(sy), 2) pixels in colour, centred
// on the grid position: x - trunc(sx * 0.5) + trunc((column - first_col) *
// sx), the same along y with the row; each box is kept inside rect. Then
// the drawing is flushed. points holds 2 * kPointMarkerStride values,
// flags n values. 0.
int draw_point_markers(const GrRect* rect, const int32_t* points, const int32_t* flags, int n, int first_row,
                       int first_col, int colour, float sx, float sy);

// --- trace view ------------------------------------------------------------------
//
// A TraceView (display_types.h) draws a 1D data set as one vertical stroke
// per column: the largest and smallest value of the points that fall into
// it. Coordinates are integers with y up; conversions truncate.
struct TraceView;
struct SpectrumHeader;
struct Region;

inline constexpr int kTraceInitialCapacity = 2048;
inline constexpr int kTraceDefaultColour = 22;   // named colour used for colour 0
inline constexpr int kTraceZeroLineColour = 24;
inline constexpr int kTraceMaxColumns = 32768;

// Drawing targets.
inline constexpr int kTraceComputeOnly = 0;
inline constexpr int kTraceScreen = 1;
inline constexpr int kTracePlot = 2;

// The operations the trace routines draw with, one set per target. The
// screen set draws through the screen layer; the plot set draws through the
// screen set too until the plot device's operations are installed with
// trace_set_draw_ops(kTracePlot, ...): move_to, line_to, set_colour,
// set_line_style, polyline (16-bit (x, y) pairs), rect (outline), fill_rect,
// circle (outline, radius in device units), flush.
struct TraceDrawOps {
    void (*move_to)(int x, int y);
    void (*line_to)(int x, int y);
    void (*set_colour)(int index);
    void (*set_line_style)(int style);
    void (*polyline)(int n, const int16_t* points);
    void (*rect)(int x1, int y1, int x2, int y2);
    void (*fill_rect)(int x1, int y1, int x2, int y2);
    void (*circle)(int x, int y, int r);
    void (*flush)();
};
// Installs the set of a target (kTraceScreen or kTracePlot) and returns the
// one installed before.
TraceDrawOps trace_set_draw_ops(int target, const TraceDrawOps& ops);
TraceDrawOps trace_draw_ops(int target);
// The screen layer's set.
TraceDrawOps trace_screen_ops();

// Clears the record, keeps data (the data set's point buffer, not owned,
// SI points), capacity 2048 with both work buffers. 0, or -1 when memory
// runs out (no buffer stays).
int trace_create(TraceView* trace, int32_t* data);

// Lays the trace out against a reference display (reference header and
// region, or none), reads the points when not loaded, computes envelope and
// points and draws on the target (0 compute only, 1 screen, 2 plot). 0, or
// -1 (unreadable points, a reference neither 1D nor 2D, a reference range
// of zero width, fewer than 3 or 32768 and more columns in a rectangle of
// nonzero width).
int trace_on_2d(const SpectrumHeader* reference, SpectrumHeader* header, const Region* reference_region,
                const GrRect* rect, TraceView* trace, int target);

// Shows the region's w2 bounds; -1 when they hold fewer than 3 points.
int trace_set_region(const Region* region, TraceView* trace);
int trace_set_region_keep_scale(const Region* region, TraceView* trace);

// Narrow (widen) the w2 range of the region and show it. A widening past
// either end of the data is refused as a whole. The _10 forms step by 10
// points when the computed step is 0 and may be given no trace (then only
// the region changes). 0, or -1 when refused.
int trace_zoom_in(Region* region, TraceView* trace, int factor);
int trace_zoom_in_10(Region* region, TraceView* trace, int factor);
int trace_zoom_out(Region* region, TraceView* trace, int factor);
int trace_zoom_out_10(Region* region, TraceView* trace, int factor);
// Moves the range by n points, kept within points 2..SI - 1 (refused as a
// whole otherwise); the scale stays. 0, or -1 when refused.
int trace_shift(Region* region, TraceView* trace, int n);
int trace_shift2(Region* region, TraceView* trace, int n);

void trace_autoscale(TraceView* trace);
// Vertical zoom: scale, maximum and minimum divided (multiplied) by factor.
void trace_scale_divide(TraceView* trace, float factor);
void trace_scale_multiply(TraceView* trace, float factor);
// The next trace_draw lays the trace out anew.
void trace_invalidate(TraceView* trace);

// Lays the trace out in rect for the target as trace_draw does (anew when
// the rectangle's size changed), without drawing: the number of points in
// trace->points, 0 when there is nothing to draw.
int trace_layout(const GrRect* rect, TraceView* trace, int target);
// Draws the trace horizontally in its mode and colour (target 1 screen,
// otherwise plot); lays it out anew when the rectangle's size changed.
void trace_draw(const GrRect* rect, TraceView* trace, int target);

// y range of the drawn points with x in [x_low, x_high]; lowest starts at
// 100000 and highest at 0.
void polyline_y_range(const TraceView* trace, int x_low, int x_high, int* lowest, int* highest);

// Envelope, maximum, minimum and (when 0) the scale of the current range
// and columns. 0, or -1 (no points loaded, no columns, buffers could not
// grow).
int trace_compute_envelope(TraceView* trace);
// Plot form of the vertical scale: baseline rect h / 8, scale from the
// envelope's extremes.
void trace_value_range(TraceView* trace);
// Both work buffers anew for exactly columns columns when columns reaches
// the capacity; the old ones stay until both new ones exist. 0 or -1.
int trace_grow_buffers(TraceView* trace);
void trace_clear_envelope(TraceView* trace);

// Column positions of the 2 * columns points along x (y).
void trace_x_coords(const int32_t trace_rect[4], std::span<int16_t> points, int columns);
void trace_y_coords(const int32_t trace_rect[4], std::span<int16_t> points, int columns);
// Value coordinates of count points, clipped to the rectangle.
void trace_y_pixels(const int32_t rect[4], std::span<const float> values, float scale, float baseline,
                    std::span<int16_t> points, int count);
void trace_x_pixels(const int32_t rect[4], std::span<const float> values, float scale, float baseline,
                    std::span<int16_t> points, int count);

// Polyline through count 16-bit points on the screen or the plot.
void draw_polyline_cb(int count, const int16_t* points);
void plot_polyline_cb(int count, const int16_t* points);
// The mode routines of trace_draw (baseline_y: the baseline's y).
void draw_bars(int count, const int16_t* points, int baseline_y);
void plot_bars(int count, const int16_t* points, int baseline_y);
void draw_bars_filled(int count, const int16_t* points, int baseline_y);
void plot_bars_filled(int count, const int16_t* points, int baseline_y);
void draw_sticks(int count, const int16_t* points, int baseline_y);
void draw_circles_trace(int count, const int16_t* points, int baseline_y);
void plot_circles_trace(int count, const int16_t* points, int baseline_y);
