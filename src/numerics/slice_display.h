#pragma once
// The interactive row and column display of a 2D spectrum: the trace of the
// row (or column) under the pointer drawn over the 2D picture, taller or
// flatter on keys and buttons, until the user ends it.
//
// GUI thread only; runs its own event loop.
#include <cstdint>
#include <span>

#include "toolkit/w_gr_lib.h"

struct SpectrumHeader;
struct Region;

// Modes of draw_rows_columns.
inline constexpr int kSliceColumns = 1;
inline constexpr int kSliceRows = 2;

// Limits of the slice scale: enlarged only below the first, reduced only
// above the second.
inline constexpr int kSliceScaleMax = 100000000;
inline constexpr int kSliceScaleMin = 3;

// Shows the rows (mode 2) or columns (mode 1) of the nrows x ncols block in
// data (element (r, c) at r x row_stride + c x column_stride) one at a time
// over the rectangle, following the pointer. header and region are the data
// set's and its displayed region (for the read-outs); pixmap is the slot
// holding a copy of the window, or negative for none. A block that is all 0
// shows "Can't calculate 1d slices, data matrix probably 0"; an empty block,
// a rectangle without area or a block larger than data returns at once.
void draw_rows_columns(SpectrumHeader* header, const Region* region, const GrRect* rect,
                       std::span<const int32_t> data, int row_stride, int column_stride, int nrows, int ncols,
                       int mode, int pixmap);

// The scale of a block: trunc(|max - min| / (width / 5)), |max| when the
// block is flat (a width below 5 counts as 5).
int slice_scale(std::span<const int32_t> data, int row_stride, int column_stride, int nrows, int ncols, int width);

// The trace of n values (step apart in data, starting at first) as polyline
// points: along x for rows (mode 2), along y for columns (mode 1), each value
// at baseline + v / s clamped to the rectangle. Writes 2 n int16 values.
void slice_trace_points(const GrRect* rect, std::span<const int32_t> data, std::size_t first, int step, int n,
                        int mode, int s, std::span<int16_t> points);

// The event source and drawing of the slice display, replaceable by tests.
struct SliceDisplayOps {
    int (*wait_event)(int mode);
    int (*pointer_x)();
    int (*pointer_y)();
    int (*button1_down)();
    int (*button2_down)();
    int (*button3_down)();
    void (*polyline)(int n, const int16_t* points);
    // Copies the pixmap slot back into the window.
    void (*restore_from_pixmap)(int slot);
    void (*help_show)();
    void (*help_close)();
};
// Installs a set; returns the one installed before.
SliceDisplayOps slice_set_display_ops(const SliceDisplayOps& ops);
