// The interactive row and column display of a 2D block.
#include "numerics/slice_display.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "display/cursor_lib.h"
#include "display/display_lib.h"
#include "display/window_lib.h"
#include "toolkit/WShortHelp.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_events.h"

namespace {

void slice_restore_window(int slot) { gr_copy_area(nullptr, nullptr, slot, 0, 4); }

// Filled by position: the order must follow the members of SliceDisplayOps, as several neighbours
// share a signature and a swap would still compile.
SliceDisplayOps g_slice_ops = {gr_wait_event,   gr_pointer_x,     gr_pointer_y,         gr_button1_down,
                               gr_button2_down, gr_button3_down,  draw_polyline_cb,     slice_restore_window,
                               help_slices,     pop_short_help};

// Code of the process-file error table shown for a block that is all 0.
constexpr int kSliceZeroError = 13;
// Width of the status line in average characters.
constexpr int kSliceStatusChars = 50;

// Widened to 64 bits before multiplying, so large blocks do not overflow int. The result is only
// meaningful for a block that passed slice_block_fits.
std::size_t slice_index(int r, int c, int row_stride, int column_stride) {
    return static_cast<std::size_t>(static_cast<int64_t>(r) * row_stride + static_cast<int64_t>(c) * column_stride);
}

// Whether every element of the block lies in data.
bool slice_block_fits(std::size_t size, int row_stride, int column_stride, int nrows, int ncols) {
    // With strides of 0 or more the last element has the largest offset, so testing it alone
    // covers the block. Example: 4 x 8 with strides 8 and 1 ends at 3 * 8 + 7 = 31 and needs 32
    // values. Callers make sure that nrows and ncols are at least 1.
    if (row_stride < 0 || column_stride < 0) return false;
    const int64_t last = static_cast<int64_t>(nrows - 1) * row_stride + static_cast<int64_t>(ncols - 1) * column_stride;
    return last >= 0 && static_cast<uint64_t>(last) < size;
}

// Everything the event loop keeps.
struct SliceState {
    SpectrumHeader* header;
    const Region* region;
    GrRect rect;
    std::span<const int32_t> data;
    int row_stride, column_stride, nrows, ncols, mode, pixmap;
    int s;
    std::size_t first = 0;  // start of the trace shown
    float y_origin = 0, x_origin = 0, y_step = 0, x_step = 0;
    GrRect status{};
    std::vector<int16_t> points{};
};

// A row is traced across its columns, so row mode has ncols points spaced by the column stride;
// column mode is the reverse.
int slice_count(const SliceState& st) { return st.mode == kSliceRows ? st.ncols : st.nrows; }
int slice_step(const SliceState& st) { return st.mode == kSliceRows ? st.column_stride : st.row_stride; }

void slice_draw_trace(SliceState& st) {
    slice_trace_points(&st.rect, st.data, st.first, slice_step(st), slice_count(st), st.mode, st.s, st.points);
    g_slice_ops.polyline(slice_count(st), st.points.data());
}

// Keys and buttons that change the scale: flatter ('-', 'd', left) or taller ('+', 'u', middle).
void slice_rescale(SliceState& st, int event) {
    if (event == '-' || event == 'd' || g_slice_ops.button1_down()) {
        // s divides the values, so a larger s flattens the trace: 100 becomes 150. Testing the
        // limit before multiplying keeps the result below 150,000,000, inside int.
        if (st.s < kSliceScaleMax) st.s = static_cast<int>(st.s * 1.5);
    } else if (event == '+' || event == 'u' || g_slice_ops.button2_down()) {
        // Truncates, so 100 becomes 66. The smallest s reduced here is 4, which gives 2, so the
        // divisor cannot reach 0.
        if (st.s > kSliceScaleMin) st.s = static_cast<int>(st.s / 1.5);
    }
}

// The pointer at (px, py) in the rectangle: the trace under it, the read-out
// and the redrawn picture.
void slice_follow_pointer(SliceState& st, int event, int px, int py) {
    const GrRect& r = st.rect;
    const float x_value = st.x_origin - static_cast<float>(px - r.x) * st.x_step;
    const float y_value = st.y_origin - static_cast<float>(py - r.y) * st.y_step;
    // Rounds to the nearest row; the clamp is needed at the far edge. With 100 rows on 200 pixels,
    // offset 51 gives 25.5 + 0.5 = 26, while offset 200 gives 100 and is held at 99.
    const int row = std::clamp(static_cast<int>(static_cast<double>(py - r.y) * st.nrows / r.h + 0.5), 0, st.nrows - 1);
    const int column =
        std::clamp(static_cast<int>(static_cast<double>(px - r.x) * st.ncols / r.w + 0.5), 0, st.ncols - 1);
    crosshair_move(&st.rect, px, py);
    st.first = st.mode == kSliceRows ? slice_index(row, 0, st.row_stride, st.column_stride)
                                     : slice_index(0, column, st.row_stride, st.column_stride);
    char text[256];
    cursor_text_full(st.header, text, sizeof text, x_value, y_value, nullptr);
    // The scale changes before the trace is drawn, so a key press shows in the same pass.
    slice_rescale(st, event);
    // The order matters: the crosshair comes off first, the saved picture then covers the old
    // trace, and the new trace and read-out go on top before the crosshair returns. Restoring
    // later would wipe the new trace.
    crosshair_erase();
    if (st.pixmap >= 0) g_slice_ops.restore_from_pixmap(st.pixmap);
    slice_draw_trace(st);
    window_text_box(&st.status, text, gr_foreground_colour());
    crosshair_redraw();
}

void slice_event_loop(SliceState& st) {
    for (;;) {
        const int event = g_slice_ops.wait_event(1);
        // Without a saved copy there is nothing to repaint the exposed window from, so the display
        // ends.
        if (event == kEventExpose && st.pixmap < 0) return;
        if (g_slice_ops.button3_down() || event == 'e' || event == kEventEscape) return;
        const int px = g_slice_ops.pointer_x(), py = g_slice_ops.pointer_y();
        // Events with the pointer outside the rectangle are dropped, scale keys included.
        if (rect_contains_point(&st.rect, px, py)) slice_follow_pointer(st, event, px, py);
    }
}

}  // namespace

SliceDisplayOps slice_set_display_ops(const SliceDisplayOps& ops) {
    const SliceDisplayOps before = g_slice_ops;
    g_slice_ops = ops;
    return before;
}

int slice_scale(std::span<const int32_t> data, int row_stride, int column_stride, int nrows, int ncols, int width) {
    if (nrows < 1 || ncols < 1 || !slice_block_fits(data.size(), row_stride, column_stride, nrows, ncols)) return 0;
    // Element (0, 0) is at index 0 whatever the strides, so the search starts from a value of the
    // block.
    int32_t lo = data[0], hi = data[0];
    for (int r = 0; r < nrows; ++r)
        for (int c = 0; c < ncols; ++c) {
            const int32_t v = data[slice_index(r, c, row_stride, column_stride)];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    // The difference is taken in double because two int32 extremes can lie further apart than
    // int32 holds. Example: values from -1000 to 4000 at width 500 give 5000 / 100 = 50, so the
    // whole span covers 100 pixels, a fifth of the width.
    const double span = hi == lo ? std::fabs(static_cast<double>(hi)) : static_cast<double>(hi) - lo;
    const int fifth = std::max(width / 5, 1);  // a rectangle narrower than 5 pixels counts as 5
    return static_cast<int>(std::min(span / fifth, static_cast<double>(INT32_MAX)));
}

void slice_trace_points(const GrRect* rect, std::span<const int32_t> data, std::size_t first, int step, int n,
                        int mode, int s, std::span<int16_t> points) {
    // Two int16 values are written per point, and s is used as a divisor below.
    if (rect == nullptr || n < 1 || s == 0 || points.size() < 2 * static_cast<std::size_t>(n)) return;
    const bool rows = mode == kSliceRows;
    const int length = rows ? rect->w : rect->h;
    const int start = rows ? rect->x : rect->y;
    const int baseline = rows ? rect->y + rect->h / 2 : rect->x + rect->w / 2;
    const int lo = rows ? rect->y : rect->x;
    const int hi = lo + (rows ? rect->h : rect->w);
    for (int i = 0; i < n; ++i) {
        const std::size_t at = first + static_cast<std::size_t>(i) * static_cast<std::size_t>(step);
        // An index past the end of data reads as 0 and is drawn on the baseline.
        const int32_t v = at < data.size() ? data[at] : 0;
        // A single point has no spacing: it stands at the rectangle's edge.
        const double along = n > 1 ? start + 0.5 + static_cast<double>(i) * length / (n - 1) : start + 0.5;
        // Added in 64 bits, then held inside the rectangle, which also bounds extreme values. With
        // y 0, height 200 and s 50 the baseline is 100: 3000 lands at 160, and -9000 would land at
        // -80 and is held at 0.
        const int across = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(baseline) + v / s, lo, hi));
        const auto p = static_cast<int16_t>(static_cast<int>(along));
        const auto q = static_cast<int16_t>(across);
        // The polyline takes x before y in both modes, so column mode swaps the two coordinates.
        points[2 * static_cast<std::size_t>(i)] = rows ? p : q;
        points[2 * static_cast<std::size_t>(i) + 1] = rows ? q : p;
    }
}

void draw_rows_columns(SpectrumHeader* header, const Region* region, const GrRect* rect,
                       std::span<const int32_t> data, int row_stride, int column_stride, int nrows, int ncols,
                       int mode, int pixmap) {
    if (rect == nullptr || nrows < 1 || ncols < 1 || rect->w <= 0 || rect->h <= 0) return;
    if (mode != kSliceRows && mode != kSliceColumns) return;
    if (!slice_block_fits(data.size(), row_stride, column_stride, nrows, ncols)) return;
    // The size check has to come first, since slice_scale also answers 0 for a block that does not
    // fit, and 0 is reported as an error below.
    SliceState st{header, region, *rect, data, row_stride, column_stride, nrows, ncols, mode, pixmap,
                  slice_scale(data, row_stride, column_stride, nrows, ncols, rect->w)};
    if (st.s == 0) {
        error_process_file(kSliceZeroError);
        return;
    }
    try {
        // Sized for the longer axis, so the buffer serves either mode. A failed allocation returns
        // before the help is shown, leaving nothing to undo.
        st.points.assign(2 * static_cast<std::size_t>(std::max(nrows, ncols)), 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    g_slice_ops.help_show();
    gr_set_colour(gr_foreground_colour());
    // Shows row or column 0 until the first pointer event inside the rectangle selects another.
    slice_draw_trace(st);
    // The origins and steps must be set before the event loop, which computes the read-out from
    // them.
    display_axis_transform(header, region, rect, &st.y_origin, &st.x_origin, &st.y_step, &st.x_step);
    window_status_line_rect(rect, &st.status, kSliceStatusChars * g_draw_geometry.char_width);
    crosshair_start(rect, rect->x + rect->w / 2, rect->y + rect->h / 2, pixmap);
    slice_event_loop(st);
    crosshair_stop();
    // Puts the saved picture back over the last trace once the crosshair has stopped.
    if (pixmap >= 0) g_slice_ops.restore_from_pixmap(pixmap);
    g_slice_ops.help_close();
}
