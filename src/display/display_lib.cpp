/*
 * Draws point markers and turns one-dimensional spectra into screen or plot traces. A TraceView
 * carries the state between calls: the point range, a maximum and minimum per column, the pixel
 * points, the scale and the baseline. trace_create comes first, then trace_on_2d lays the view out
 * and loads its data. Zoom, shift and region calls change the range and rebuild the envelope, and
 * trace_draw converts it to pixels and draws. Drawing goes through two tables of functions shared
 * by all views, one for the screen and one for other targets.
 */
#include "display/display_lib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_read.h"
#include "data/region.h"
#include "display/display_types.h"
#include "display/plot_common.h"
#include "toolkit/w_gr_lib.h"

namespace {

// trunc() of a pixel offset, kept in a range where the integer sums cannot
// overflow.
int trunc_pixels(float v) {
    // 2^28 is exact in a float and leaves room to add rectangle origins and marker sizes within 32
    // bits.
    constexpr float kLimit = 1 << 28;
    // NaN passes through std::clamp unchanged, and converting it to int is undefined, so it is
    // caught first.
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(v, -kLimit, kLimit));
}

}  // namespace

// Rows lie in points[0..], columns from points[kPointMarkerStride]. Entries 0 and n - 1 get no
// marker, so n below 3 draws none, and a negative flag skips its entry. Each marker covers one
// data cell at the given scale: with sx = 4, a point 10 columns from first_col starts at rect->x +
// 40 - 2 and is 4 wide.
int draw_point_markers(const GrRect* rect, const int32_t* points, const int32_t* flags, int n, int first_row,
                       int first_col, int colour, float sx, float sy) {
    if (!rect || !points || !flags) return 0;
    // A larger n would run from the rows into the column half and read columns past the end of the
    // array layout.
    n = std::min(n, kPointMarkerStride);
    // Below two pixels per cell the marker stops shrinking, so it stays visible on a strongly
    // reduced picture.
    const int bw = std::max(trunc_pixels(sx), 2);
    const int bh = std::max(trunc_pixels(sy), 2);
    const int x0 = rect->x - trunc_pixels(sx * 0.5f);
    const int y0 = rect->y - trunc_pixels(sy * 0.5f);
    gr_set_colour(colour);
    for (int i = 1; i < n - 1; ++i) {
        if (flags[i] < 0) continue;
        // The difference of two 32-bit values can overflow, so it is taken in 64 bits.
        const int64_t dr = static_cast<int64_t>(points[i]) - first_row;
        const int64_t dc = static_cast<int64_t>(points[kPointMarkerStride + i]) - first_col;
        int px = trunc_pixels(static_cast<float>(dc) * sx) + x0;
        int py = trunc_pixels(static_cast<float>(dr) * sy) + y0;
        // Points outside the rectangle are moved to its edge, not dropped. The outer max is
        // applied last, so the left edge wins when the rectangle is narrower than a marker.
        px = std::max(rect->x, std::min(px, rect->x + rect->w - bw));
        py = std::max(rect->y, std::min(py, rect->y + rect->h - bh));
        gr_fill_rect(px, py, px + bw, py + bh);
    }
    gr_flush();
    return 0;
}

// --- trace view ------------------------------------------------------------------

namespace {

// Start values of a column's maximum and minimum, deliberately the wrong way round so that the
// first data value replaces both. Both are powers of two and therefore exact as floats.
constexpr float kEnvelopeLow = -2147483648.0f;
constexpr float kEnvelopeHigh = 2147483648.0f;

// A coordinate as int16, saturated (the drawing layers take 16-bit points).
int16_t to_i16(double v) {
    // Infinity also becomes 0 here; only finite values saturate.
    if (!std::isfinite(v)) return 0;
    v = std::trunc(v);
    if (v > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
    if (v < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
    return static_cast<int16_t>(v);
}

int32_t to_i32(double v) {
    // The limit of 2^30 leaves headroom for the rectangle origin that callers add to the result.
    constexpr double kLimit = 1 << 30;
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -kLimit, kLimit));
}

// n counts points, not array elements: points holds n pairs of x and y.
void screen_polyline(int n, const int16_t* points) {
    if (n < 1 || !points) return;
    gr_move_to(points[0], points[1]);
    gr_polyline_short(n, points);
}

// Both tables start out as the screen functions, so plot output also goes to the screen until
// trace_set_draw_ops installs another table.
TraceDrawOps g_ops[2] = {trace_screen_ops(), trace_screen_ops()};

// Any target other than kTraceScreen shares the second slot.
TraceDrawOps& trace_ops_of(int target) { return g_ops[target == kTraceScreen ? 0 : 1]; }

// The view only borrows the header that trace_on_2d was given, so that header must outlive the use
// of the view.
const SpectrumHeader* header_of(const TraceView* t) { return static_cast<const SpectrumHeader*>(t->data_set); }

// Points of the data set, 0 while none is known.
int32_t points_of(const TraceView* t) {
    const SpectrumHeader* h = header_of(t);
    return h ? h->SI[0] : 0;
}

int colour_of(const TraceView* t) { return t->colour != 0 ? t->colour : kTraceDefaultColour; }

// Both work buffers for exactly n columns; the old ones stay on failure.
int make_buffers(TraceView* t, int32_t n) {
    // The new vectors are complete before the swap, so a failed allocation leaves the view as it
    // was. A column needs two floats (maximum, minimum) and two x, y pairs: 100 columns give 200
    // floats and 400 int16 values. The new contents are zero; nothing is carried over.
    try {
        std::vector<float> envelope(static_cast<size_t>(n) * 2);
        std::vector<int16_t> points(static_cast<size_t>(n) * 4);
        t->envelope.swap(envelope);
        t->points.swap(points);
        t->capacity = n;
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// Points in use: 2 per column, as far as the buffers hold them.
int point_count(const TraceView* t) {
    // 100 columns give 200 points. The caps keep later loops inside both vectors when columns has
    // been raised before the buffers have grown.
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(std::max(t->columns, 0)) * 2,
                                        static_cast<int64_t>(t->points.size() / 2));
    return static_cast<int>(std::min<int64_t>(n, static_cast<int64_t>(t->envelope.size())));
}

void draw_polyline_on(int target, int count, const int16_t* points) {
    if (target == kTraceScreen) draw_polyline_cb(count, points);
    else plot_polyline_cb(count, points);
}

// Outlines adjoining bars from level b to each point's y. The offset d comes from points 0 and 2
// alone and serves every bar, so even spacing is assumed. With x = 10, 20, 30, d is 9 and the bars
// run 10 to 11, 11 to 21 and 21 to 30.
void bars_on(const TraceDrawOps& ops, int count, const int16_t* p, int b) {
    // The offset reads point 2, so fewer than three points cannot be drawn.
    if (count < 3 || !p) return;
    auto x = [&](int i) { return p[2 * i]; };
    auto y = [&](int i) { return p[2 * i + 1]; };
    const int d = (x(2) - x(0) - 2) / 2;
    ops.rect(x(0), b, x(1) - d, y(0));
    for (int i = 1; i < count - 1; ++i) ops.rect(x(i) - d, b, x(i + 1) - d, y(i));
    ops.rect(x(count - 1) - d, b, x(count - 1), y(count - 1));
}

void bars_filled_on(const TraceDrawOps& ops, int count, const int16_t* p, int b) {
    if (count < 1 || !p) return;
    for (int i = 0; i < count; ++i) {
        // The last point has no right neighbour; its own x stands in, which keeps the read inside
        // the array.
        const int next = i + 1 < count ? p[2 * (i + 1)] : p[2 * i];
        ops.fill_rect(p[2 * i] + 1, b, next - 1, p[2 * i + 1]);
    }
}

// Joins level b to each point with a vertical line. The two points of a column share one x, so its
// maximum and minimum each get a line there.
void sticks_on(const TraceDrawOps& ops, int count, const int16_t* p, int b) {
    if (!p) return;
    for (int i = 0; i < count; ++i) {
        ops.move_to(p[2 * i], b);
        ops.line_to(p[2 * i], p[2 * i + 1]);
    }
}

void circles_on(const TraceDrawOps& ops, int count, const int16_t* p, int r) {
    if (!p) return;
    for (int i = 0; i < count; ++i) ops.circle(p[2 * i], p[2 * i + 1], r);
}

}  // namespace

// The initialiser is positional, so its order must follow the member order of TraceDrawOps.
TraceDrawOps trace_screen_ops() {
    return TraceDrawOps{gr_move_to,   gr_line_to,   gr_set_colour,     gr_set_line_style, screen_polyline,
                        gr_draw_rect, gr_fill_rect, gr_circle_outline, gr_flush};
}

// Replaces the table for all views at once. The previous table is returned so that a caller can
// put it back after its own drawing.
TraceDrawOps trace_set_draw_ops(int target, const TraceDrawOps& ops) {
    TraceDrawOps& slot = trace_ops_of(target);
    const TraceDrawOps before = slot;
    slot = ops;
    return before;
}

TraceDrawOps trace_draw_ops(int target) { return trace_ops_of(target); }

// Resets the whole view and keeps the data pointer without copying, so the array must live as long
// as the view uses it. Nothing is read here; trace_on_2d fills the array on its first successful
// load.
int trace_create(TraceView* trace, int32_t* data) {
    if (!trace) return -1;
    *trace = TraceView{};
    trace->data = data;
    if (make_buffers(trace, kTraceInitialCapacity) != 0) {
        trace_free(trace);
        return -1;
    }
    return 0;
}

int trace_grow_buffers(TraceView* trace) {
    if (!trace) return -1;
    // The buffers are kept only while columns is strictly below the capacity and both vectors
    // really have that size; the second test catches a view whose capacity and vectors disagree.
    if (trace->columns < trace->capacity && trace->envelope.size() >= static_cast<size_t>(trace->capacity) * 2 &&
        trace->points.size() >= static_cast<size_t>(trace->capacity) * 4)
        return 0;
    // New buffers discard the old contents, so the envelope and the pixel points must be filled
    // again afterwards.
    return make_buffers(trace, std::max(trace->columns, 1));
}

void trace_clear_envelope(TraceView* trace) {
    if (!trace) return;
    const size_t n = std::min(static_cast<size_t>(std::max(trace->columns, 0)), trace->envelope.size() / 2);
    for (size_t i = 0; i < n; ++i) {
        trace->envelope[2 * i] = kEnvelopeLow;
        trace->envelope[2 * i + 1] = kEnvelopeHigh;
    }
}

// Reduces points first..last to a maximum and a minimum per column, and derives the scale if it is
// 0. The range, columns, rect and baseline must be set beforehand. It leaves the pixel points to
// the coordinate functions, which callers run next.
int trace_compute_envelope(TraceView* trace) {
    if (!trace || trace->columns <= 0) return -1;
    const int32_t count = trace->last - trace->first + 1;
    if (count <= 0) return -1;
    // Only the local start is raised to 1; trace->first keeps its value.
    int32_t start = trace->first;
    if (start < 1) {
        std::printf("Problem: fcol = %d\n", trace->first);
        std::fflush(stdout);
        start = 1;
    }
    // Growing comes before clearing, because the clearing covers only the columns that the buffers
    // hold.
    if (trace_grow_buffers(trace) != 0) return -1;
    trace_clear_envelope(trace);
    // At this point the envelope is already reset, so a view without data keeps the start values
    // and not an old curve.
    if (!trace->data || !trace->loaded) return -1;
    // Never past the data set's points.
    int32_t stop = trace->last;
    // A size of 0 means that no data set is attached yet, and then the range is not cut.
    const int32_t si = points_of(trace);
    if (si > 0) stop = std::min(stop, si);
    // With room for every point, point k goes to column k. Otherwise column c
    // takes the points from c * n / columns up to the next column's first, in
    // integers, so every point of the range falls in exactly one column and
    // the last column ends at the last point.
    const int64_t n = static_cast<int64_t>(trace->last) - start + 1;
    // Example with start 1, 10 points and 4 columns: the columns take points 1-2, 3-5, 6-7 and
    // 8-10. With 3 points and 5 columns only three columns are filled and the rest keep their
    // start values.
    const int64_t columns = std::min<int64_t>(trace->columns, std::max<int64_t>(n, 0));
    float maximum = kEnvelopeLow, minimum = kEnvelopeHigh;
    for (int64_t c = 0; c < columns; ++c) {
        const int64_t from = start + c * n / columns;
        const int64_t to = std::min<int64_t>(start + (c + 1) * n / columns - 1, stop);
        float& hi = trace->envelope[2 * c];
        float& lo = trace->envelope[2 * c + 1];
        for (int64_t p = from; p <= to; ++p) {
            // Points are numbered from 1, the array from 0.
            const float v = static_cast<float>(trace->data[p - 1]);
            if (v > hi) {
                hi = v;
                // Testing the overall maximum only here is enough, since the largest value must
                // also raise its own column's maximum.
                if (v > maximum) maximum = v;
            }
            // This is not an else branch: the first value of a column has to set both the maximum
            // and the minimum.
            if (v < lo) {
                lo = v;
                if (v < minimum) minimum = v;
            }
        }
    }
    // Scale 0 is the request for automatic scaling; any other scale is left alone. Scale is data
    // units per pixel: height 200, baseline 50 and values from -100 to 2900 give 3000 / 150 = 20.
    if (trace->scale == 0.0f) {
        const float below = static_cast<float>(trace->rect[3]) - trace->baseline;
        if (below != 0.0f) {
            const double span = std::fabs(static_cast<double>(maximum) - minimum);
            double s = 0.0;
            if (trace->orientation == 1) s = span / below;
            else if (trace->rect[2] != 0) s = span / trace->rect[2];
            if (std::isfinite(s)) trace->scale = static_cast<float>(s);
        }
        // A flat curve has no span and yields 0; 1 takes its place because the scale is a divisor.
        if (trace->scale == 0.0f) trace->scale = 1.0f;
    }
    trace->maximum = maximum;
    trace->minimum = minimum;
    return 0;
}

// Overwrites baseline and scale, whatever they were, to fit the envelope: the baseline goes to an
// eighth of the height and the value span fills the rest. With height 800 the baseline is 100, and
// a span of 1400 gives scale 2.
void trace_value_range(TraceView* trace) {
    if (!trace) return;
    float largest = kEnvelopeLow, smallest = kEnvelopeHigh;
    const int n = point_count(trace);
    for (int i = 0; i < n; ++i) {
        largest = std::max(largest, trace->envelope[i]);
        smallest = std::min(smallest, trace->envelope[i]);
    }
    trace->baseline = static_cast<float>(trace->rect[3] / 8);
    const double below = static_cast<double>(trace->rect[3]) - trace->baseline;
    const double s = below != 0.0 ? std::fabs(static_cast<double>(largest) - smallest) / below : 0.0;
    trace->scale = (std::isfinite(s) && s != 0.0) ? static_cast<float>(s) : 1.0f;
}

void trace_x_coords(const int32_t trace_rect[4], std::span<int16_t> points, int columns) {
    if (!trace_rect || columns <= 0) return;
    columns = std::min<int>(columns, static_cast<int>(points.size() / 4));
    // Dividing by columns - 1 puts the last column on the right edge: x 100, width 300 and 4
    // columns give 100, 200, 300 and 400. A single column has no spacing and stays at the left.
    const float dx = columns > 1 ? static_cast<float>(trace_rect[2]) / static_cast<float>(columns - 1) : 0.0f;
    // The half pixel makes the later truncation round to the nearest pixel for positive
    // coordinates.
    float position = static_cast<float>(trace_rect[0]) + 0.5f;
    for (int i = 0; i < columns; ++i) {
        const int16_t x = to_i16(position);
        // Both points of a column get the same x, so a polyline draws the column as a vertical
        // stroke from maximum to minimum.
        points[4 * i] = x;
        points[4 * i + 2] = x;
        position += dx;
    }
}

void trace_y_coords(const int32_t trace_rect[4], std::span<int16_t> points, int columns) {
    if (!trace_rect || columns <= 0) return;
    columns = std::min<int>(columns, static_cast<int>(points.size() / 4));
    const float dy = columns > 1 ? static_cast<float>(trace_rect[3]) / static_cast<float>(columns - 1) : 0.0f;
    for (int i = 0; i < columns; ++i) {
        // Each position is computed from the origin, so rounding errors do not add up along the
        // trace.
        const int16_t y = to_i16(static_cast<float>(trace_rect[1]) + 0.5f + static_cast<float>(i) * dy);
        points[4 * i + 1] = y;
        points[4 * i + 3] = y;
    }
}

// Writes only the y of each pair; trace_x_coords supplies the x. Value i belongs to point i, so
// count is two per column. With scale 20, rect[1] = 10 and baseline 50, the value 400 lands at 20
// + 10 + 50 = 80.
void trace_y_pixels(const int32_t rect[4], std::span<const float> values, float scale, float baseline,
                    std::span<int16_t> points, int count) {
    if (!rect) return;
    const float s = scale != 0.0f ? scale : 1.0f;
    count = std::min<int>({count, static_cast<int>(values.size()), static_cast<int>(points.size() / 2)});
    const float bottom = static_cast<float>(rect[1]);
    const float top = static_cast<float>(rect[1]) + static_cast<float>(rect[3]);
    for (int i = 0; i < count; ++i) {
        float y = values[i] / s + bottom + baseline;
        // Values beyond the rectangle are flattened onto its edge, so the curve never leaves it.
        if (y > top) y = top;
        if (y < bottom) y = bottom;
        points[2 * i + 1] = to_i16(y);
    }
}

void trace_x_pixels(const int32_t rect[4], std::span<const float> values, float scale, float baseline,
                    std::span<int16_t> points, int count) {
    if (!rect) return;
    const float s = scale != 0.0f ? scale : 1.0f;
    count = std::min<int>({count, static_cast<int>(values.size()), static_cast<int>(points.size() / 2)});
    const float left = static_cast<float>(rect[0]);
    const float right = static_cast<float>(rect[0]) + static_cast<float>(rect[2]);
    for (int i = 0; i < count; ++i) {
        // The value is subtracted, so larger values lie further left: left 100, baseline 40, scale
        // 2 and value 30 give 125. The y of each pair comes from trace_y_coords.
        float x = left + baseline - values[i] / s;
        if (x > right) x = right;
        if (x < left) x = left;
        points[2 * i] = to_i16(x);
    }
}

// Lines the spectrum up with the part of a reference spectrum shown in rect, loads its points if
// needed, and draws it as a polyline whatever its mode. Without a reference the whole spectrum is
// shown horizontally. A -1 return can leave the orientation, rectangles and range already changed.
int trace_on_2d(const SpectrumHeader* reference, SpectrumHeader* header, const Region* reference_region,
                const GrRect* rect, TraceView* trace, int target) {
    if (!header || !rect || !trace) return -1;
    // The record's values are 32-bit floats, and so is this arithmetic.
    const SpectrumHeader* d = header;
    const float wd = d->width[0], ed = d->low_edge[0], sd = d->step[0];
    // Point p lies at width + low_edge - p * step, so this is the coordinate of point 1.
    // Coordinates fall as point numbers rise when the step is positive.
    const float d_top = wd + ed - sd;
    float a = 0, b = 0, f = 0, l = 0;
    const bool ref_2d = reference && reference_region && reference->dim_code == 2;
    if (!reference || !reference_region) {
        trace->orientation = 1;
        a = f = d_top;
        b = l = ed;
    } else {
        int axis = 1;  // header index of the reference axis
        int32_t first = reference_region->first_col, last = reference_region->last_col;
        if (reference->dim_code == 2) {
            // A fixed orientation survives; otherwise it is chosen again from SF[0] on each call
            // with a two-dimensional reference. Orientation 2 follows the rows of the region
            // instead of its columns.
            if (!trace->orientation_fixed) trace->orientation = d->SF[0] >= 200.0f ? 1 : 2;
            if (trace->orientation == 2) {
                axis = 0;
                first = reference_region->first_row;
                last = reference_region->last_row;
            }
        } else if (reference->dim_code == 1) {
            axis = 0;
        } else {
            return -1;
        }
        // a and b are the coordinates at the two ends of the region; f and l cut that range to
        // what the spectrum itself covers.
        const float hr = reference->width[axis] + reference->low_edge[axis];
        a = hr - static_cast<float>(first) * reference->step[axis];
        b = hr - static_cast<float>(last) * reference->step[axis];
        f = std::min(a, d_top);
        l = std::max(b, ed);
    }
    if (trace->orientation != 2) trace->orientation = 1;
    const bool horizontal = trace->orientation == 1;
    // An empty or non-finite range has no pixel scale, and dividing by a - b would fail.
    if (a == b || !std::isfinite(a - b) || rect->w < 0 || rect->h < 0) return -1;
    const float k = static_cast<float>(horizontal ? rect->w : rect->h) / (a - b);
    if (horizontal) {
        // trace_rect is the part that the data covers, rect the whole area. With a = 900, b = 400
        // and w = 500, k is 1; data from f = 800 to l = 400 then starts 100 pixels in and is 400
        // wide.
        const int32_t tr[4] = {rect->x + to_i32((a - f) * k), rect->y, to_i32(std::fabs((l - f) * k)), rect->h - 1};
        std::copy(tr, tr + 4, trace->trace_rect);
        const int32_t r[4] = {rect->x, rect->y, rect->w, rect->h - 1};
        std::copy(r, r + 4, trace->rect);
    } else {
        const int32_t tr[4] = {rect->x, rect->y + to_i32((a - f) * k), rect->w, to_i32(std::fabs((l - f) * k))};
        std::copy(tr, tr + 4, trace->trace_rect);
        // In the vertical case rect itself shrinks to the covered stretch, so the column count
        // below follows that stretch.
        const int32_t r[4] = {rect->x, tr[1], rect->w, tr[3]};
        std::copy(r, r + 4, trace->rect);
    }
    const int32_t si = d->SI[0];
    // Loading happens once per view; while loaded is set, later calls reuse the array whichever
    // header they pass.
    if (!trace->loaded) {
        if (!trace->data || si <= 0) return -1;
        // The buffer handed to trace_create is the data set's own, SI points long.
        std::span<int32_t> buffer(trace->data, static_cast<size_t>(si));
        if (io_read_1d_display(header, buffer) != 0) return -1;
        trace->loaded = 1;
    }
    // The step is the divisor when coordinates are turned back into point numbers.
    if (sd == 0.0f) return -1;
    int32_t first = to_i32((wd + ed - f) / sd);
    int32_t last = to_i32((wd + ed - l) / sd);
    first = std::max(first, 1);
    last = std::min(last, si);
    trace->first = first;
    trace->last = last;
    const int64_t extent = horizontal ? trace->rect[2] : trace->rect[3];
    // At most one column per point and one per pixel.
    const int64_t columns = std::min<int64_t>(static_cast<int64_t>(last) - first + 1, extent);
    // A zero-width rectangle is let through so that a view can be laid out and loaded without
    // being drawn.
    if (rect->w != 0 && (columns < 3 || columns >= kTraceMaxColumns)) return -1;
    trace->columns = static_cast<int32_t>(std::max<int64_t>(columns, 0));
    // Must precede trace_compute_envelope, which takes the size of the data from this header.
    trace->data_set = d;
    trace->reserved[0] = trace->reserved[1] = 0;
    if (!ref_2d) {
        if (trace->baseline == 0.0f) trace->baseline = trace->baseline_default;
        // A baseline above half the height would leave the curve little room: height 60 with
        // baseline 40 is moved to 10.
        if (static_cast<float>(trace->rect[3] / 2) < trace->baseline)
            trace->baseline = static_cast<float>(trace->rect[3] / 6);
    } else {
        // Over a two-dimensional reference the baseline is put in the middle again on each call.
        trace->baseline = static_cast<float>(horizontal ? trace->rect[3] / 2 : trace->rect[2] / 2);
    }
    trace->first_value = static_cast<float>(f);
    trace->last_value = static_cast<float>(l);
    if (trace->columns < 3) return 0;  // laid out only: nothing to show in a zero-width rectangle
    if (trace_compute_envelope(trace) != 0) return -1;
    // The plot replaces the scale just used, so this has to run before the values become pixels.
    if (target == kTracePlot) trace_value_range(trace);
    const int n = point_count(trace);
    if (horizontal) {
        trace_x_coords(trace->trace_rect, trace->points, n / 2);
        trace_y_pixels(trace->rect, trace->envelope, trace->scale, trace->baseline, trace->points, n);
    } else {
        trace_y_coords(trace->trace_rect, trace->points, n / 2);
        trace_x_pixels(trace->rect, trace->envelope, trace->scale, trace->baseline, trace->points, n);
    }
    if (target == kTraceScreen) {
        const TraceDrawOps& ops = trace_ops_of(kTraceScreen);
        ops.set_colour(colour_of(trace));
        draw_polyline_cb(n, trace->points.data());
        ops.flush();
    } else if (target == kTracePlot) {
        plot_polyline_cb(n, trace->points.data());
    }
    return 0;
}

// Needs a view that is already laid out, since the columns come from its rect. The x positions are
// refreshed here, the y positions only by the next trace_layout. The return is 0 even when no
// envelope could be computed.
int trace_set_region(const Region* region, TraceView* trace) {
    if (!region || !trace) return -1;
    const int64_t n = static_cast<int64_t>(region->last_col) - region->first_col + 1;
    if (n < 3) return -1;
    trace->first = region->first_col;
    trace->last = region->last_col;
    trace->columns = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(n, trace->rect[2]), 0));
    if (trace_compute_envelope(trace) == 0) trace_x_coords(trace->trace_rect, trace->points, point_count(trace) / 2);
    return 0;
}

// trace_set_region alters the scale only while it is 0, so forwarding already keeps a scale that
// is set.
int trace_set_region_keep_scale(const Region* region, TraceView* trace) { return trace_set_region(region, trace); }

namespace {

// Cuts a quarter of the range, divided by factor, from each end: 1..400 with factor 1 becomes
// 101..300. With need_trace false a null trace is accepted and only the region changes.
int zoom_in(Region* region, TraceView* trace, int factor, int fallback, bool need_trace) {
    if (!region || factor == 0 || (need_trace && !trace)) return -1;
    int32_t f = region->first_col, l = region->last_col;
    int32_t d = ((l - f + 1) / factor) / 4;
    // Short ranges round to a step of 0 and would never change; 1..10 with factor 4 and fallback 2
    // becomes 3..8.
    if (d == 0) d = fallback;
    // The ends must not meet or cross; a refused zoom leaves the region untouched.
    if (!(f + d < l - d)) return -1;
    f += d;
    l -= d;
    region->first_col = f;
    region->last_col = l;
    return trace ? trace_set_region(region, trace) : 0;
}

// Adds the range divided by factor at each end: 101..300 with factor 4 becomes 51..350.
int zoom_out(Region* region, TraceView* trace, int factor, int fallback, bool need_trace) {
    if (!region || factor == 0 || (need_trace && !trace) || !trace) return -1;  // the data's size comes from the trace
    const int32_t si = points_of(trace);
    int32_t f = region->first_col, l = region->last_col;
    int32_t d = (l - f + 1) / factor;
    if (d == 0) d = fallback;
    // A step past either end of the data is refused as a whole, not shortened. Without a data set
    // the size is 0, so the zoom is refused too.
    if (!(f - d >= 1 && static_cast<int64_t>(l) + d <= si)) return -1;
    region->first_col = f - d;
    region->last_col = l + d;
    return trace_set_region(region, trace);
}

}  // namespace

int trace_zoom_in(Region* region, TraceView* trace, int factor) { return zoom_in(region, trace, factor, 2, true); }
int trace_zoom_in_10(Region* region, TraceView* trace, int factor) {
    return zoom_in(region, trace, factor, 10, false);
}
int trace_zoom_out(Region* region, TraceView* trace, int factor) { return zoom_out(region, trace, factor, 2, true); }
int trace_zoom_out_10(Region* region, TraceView* trace, int factor) {
    return zoom_out(region, trace, factor, 10, false);
}

int trace_shift(Region* region, TraceView* trace, int n) {
    if (!region || !trace) return -1;
    const int32_t si = points_of(trace);
    // The range stops one point short of the end: with 1024 points and last = 1000, a shift of 23
    // is accepted and 24 is refused.
    if (n > 0 && static_cast<int64_t>(trace->last) + n >= si) return -1;
    if (n <= 0 && static_cast<int64_t>(trace->first) + n < 2) return -1;
    const float scale = trace->scale;
    trace->first += n;
    trace->last += n;
    // The region's columns are taken from the trace, so any difference between the two is lost;
    // its rows are not touched.
    region->first_col = trace->first;
    region->last_col = trace->last;
    if (trace_compute_envelope(trace) == 0) trace_x_coords(trace->trace_rect, trace->points, point_count(trace) / 2);
    // This matters when the scale was 0: the envelope has just replaced it, and putting 0 back
    // keeps automatic scaling requested.
    trace->scale = scale;
    return 0;
}

int trace_shift2(Region* region, TraceView* trace, int n) { return trace_shift(region, trace, n); }

void trace_autoscale(TraceView* trace) {
    if (!trace) return;
    // Zero makes trace_compute_envelope derive a new scale; should that fail, the pixel functions
    // treat 0 as 1.
    trace->scale = 0.0f;
    trace_compute_envelope(trace);
}

// Fewer data units per pixel make the curve taller: scale 20 divided by 2 draws the value 400 at
// 40 pixels instead of 20. The stored maximum and minimum take the same factor until the next
// envelope sets them from the data.
void trace_scale_divide(TraceView* trace, float factor) {
    if (!trace || factor == 0.0f || !std::isfinite(factor)) return;
    trace->scale /= factor;
    trace->maximum /= factor;
    trace->minimum /= factor;
}

void trace_scale_multiply(TraceView* trace, float factor) {
    if (!trace || factor == 0.0f || !std::isfinite(factor)) return;
    trace->scale *= factor;
    trace->maximum *= factor;
    trace->minimum *= factor;
}

void trace_invalidate(TraceView* trace) {
    // trace_layout rejects heights below 2, so a stored height of 0 can never match and the next
    // call lays the view out afresh.
    if (trace) trace->rect[3] = 0;
}

// Brings the pixel points up to date for rect and returns how many to draw, 0 for none. The
// envelope and x positions are rebuilt only when the size differs from the stored one; a change of
// position alone needs trace_invalidate first.
int trace_layout(const GrRect* rect, TraceView* trace, int target) {
    if (!rect || !trace || !trace->loaded) return 0;
    if (rect->w < 2 || rect->h < 2) return 0;
    const bool screen = target == kTraceScreen;
    if (rect->w != trace->rect[2] || rect->h != trace->rect[3]) {
        const int32_t r[4] = {rect->x, rect->y, rect->w, rect->h};
        std::copy(r, r + 4, trace->rect);
        std::copy(r, r + 4, trace->trace_rect);
        // A set fraction takes precedence over the default baselines and is not limited to half
        // the height.
        if (trace->baseline_fraction != 0.0f) {
            trace->baseline = static_cast<float>(rect->h) * trace->baseline_fraction;
        } else {
            trace->baseline = screen ? trace->baseline_default
                                     : static_cast<float>(3 * plot_cm_to_dev_y(static_cast<float>(plot_char_height())));
            if (static_cast<float>(rect->h / 2) < trace->baseline) trace->baseline = static_cast<float>(rect->h / 6);
        }
        trace->columns = static_cast<int32_t>(
            std::max<int64_t>(std::min<int64_t>(static_cast<int64_t>(trace->last) - trace->first + 1, rect->w), 0));
        if (trace_compute_envelope(trace) != 0) return 0;
        trace_x_coords(trace->trace_rect, trace->points, point_count(trace) / 2);
    }
    const int n = point_count(trace);
    if (n <= 0) return 0;
    // The y positions are converted on every call, because the scale can change while the size
    // stays the same.
    trace_y_pixels(trace->rect, trace->envelope, trace->scale, trace->baseline, trace->points, n);
    return n;
}

void trace_draw(const GrRect* rect, TraceView* trace, int target) {
    const int n = trace_layout(rect, trace, target);
    if (n <= 0) return;
    const bool screen = target == kTraceScreen;
    const TraceDrawOps& ops = trace_ops_of(screen ? kTraceScreen : kTracePlot);
    ops.set_colour(colour_of(trace));
    const int16_t* p = trace->points.data();
    // The level from which bars and sticks rise; the line modes and circles do not use it.
    const int b = to_i32(static_cast<double>(trace->trace_rect[1]) + trace->baseline);
    const int drawing = screen ? kTraceScreen : kTracePlot;
    switch (trace->mode) {
        case 1: draw_polyline_on(drawing, n, p); break;
        case 5:
            // The style is set back to 0 afterwards so that later drawing does not inherit it.
            ops.set_line_style(2);
            draw_polyline_on(drawing, n, p);
            ops.set_line_style(0);
            break;
        case 2: screen ? draw_bars(n, p, b) : plot_bars(n, p, b); break;
        case 3: screen ? draw_bars_filled(n, p, b) : plot_bars_filled(n, p, b); break;
        case 4:
            sticks_on(ops, n, p, b);
            ops.move_to(rect->x, b);
            ops.line_to(rect->x + rect->w, b);
            break;
        case 6: screen ? draw_circles_trace(n, p, b) : plot_circles_trace(n, p, b); break;
        default: break;
    }
    if ((trace->mode == 1 || trace->mode == 5) && trace->zero_line) {
        const int y0 = to_i32(static_cast<double>(rect->y) + trace->baseline);
        ops.set_colour(kTraceZeroLineColour);
        ops.set_line_style(2);
        ops.move_to(rect->x, y0);
        ops.line_to(rect->x + rect->w, y0);
        ops.set_line_style(0);
    }
    // Only the screen is flushed here; a plot table's flush is left to the caller.
    if (screen) ops.flush();
}

void polyline_y_range(const TraceView* trace, int x_low, int x_high, int* lowest, int* highest) {
    // With no point inside x_low..x_high, both ends included, these values come back unchanged, so
    // lowest above highest means nothing was found.
    int lo = 100000, hi = 0;
    if (trace) {
        const int n = point_count(trace);
        for (int i = 0; i < n; ++i) {
            const int x = trace->points[2 * i], y = trace->points[2 * i + 1];
            if (x < x_low || x > x_high) continue;
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        }
    }
    if (lowest) *lowest = lo;
    if (highest) *highest = hi;
}

void draw_polyline_cb(int count, const int16_t* points) {
    if (count < 1 || !points) return;
    trace_ops_of(kTraceScreen).polyline(count, points);
}

// Builds the line from move_to and line_to, so the polyline entry of the plot table is not used.
void plot_polyline_cb(int count, const int16_t* points) {
    if (count < 1 || !points) return;
    const TraceDrawOps& ops = trace_ops_of(kTracePlot);
    ops.move_to(points[0], points[1]);
    for (int i = 1; i < count; ++i) ops.line_to(points[2 * i], points[2 * i + 1]);
}

void draw_bars(int count, const int16_t* points, int baseline_y) {
    bars_on(trace_ops_of(kTraceScreen), count, points, baseline_y);
}
void plot_bars(int count, const int16_t* points, int baseline_y) {
    bars_on(trace_ops_of(kTracePlot), count, points, baseline_y);
}
void draw_bars_filled(int count, const int16_t* points, int baseline_y) {
    bars_filled_on(trace_ops_of(kTraceScreen), count, points, baseline_y);
}
void plot_bars_filled(int count, const int16_t* points, int baseline_y) {
    bars_filled_on(trace_ops_of(kTracePlot), count, points, baseline_y);
}
void draw_sticks(int count, const int16_t* points, int baseline_y) {
    sticks_on(trace_ops_of(kTraceScreen), count, points, baseline_y);
}
// The baseline is accepted only to match the bar functions. Circles have radius 1 here and 2 on
// the plot.
void draw_circles_trace(int count, const int16_t* points, int /*baseline_y*/) {
    circles_on(trace_ops_of(kTraceScreen), count, points, 1);
}
void plot_circles_trace(int count, const int16_t* points, int /*baseline_y*/) {
    circles_on(trace_ops_of(kTracePlot), count, points, 2);
}
