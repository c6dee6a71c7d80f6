/*
 * Converts rectangles between pixels and window fractions, and draws a 2D block as stacked traces
 * with hidden parts left out. A plot first shifts its data to a smallest value of 0, fixes the
 * scales and draws the first row whole. That row sets the horizons, and each later row is lifted,
 * cut against them segment by segment and then merged into them. Horizons are passed as spans over
 * shared working arrays, so a trace's changes reach the next row, which makes front-to-back row
 * order essential. Output goes through a per-device table of function pointers.
 */
#include "display/stack_lib.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "display/plot_common.h"
#include "toolkit/l_gr_common.h"

// A 200 x 100 window and a rectangle {50, 25, 100, 50} give 0.25, 0.25, 0.5, 0.5. The position is
// scaled like the size, so it has to be relative to the window already.
void rects_to_relative(const GrRect* window, const GrRect* rects, float* fractions, int count) {
    if (window == nullptr || rects == nullptr || fractions == nullptr) return;
    const float w = static_cast<float>(window->w);
    const float h = static_cast<float>(window->h);
    for (int i = 0; i < count; ++i) {
        float* f = fractions + 4 * i;
        const GrRect& r = rects[i];
        f[0] = w != 0.0f ? static_cast<float>(r.x) / w : 0.0f;
        f[1] = h != 0.0f ? static_cast<float>(r.y) / h : 0.0f;
        f[2] = w != 0.0f ? static_cast<float>(r.w) / w : 0.0f;
        f[3] = h != 0.0f ? static_cast<float>(r.h) / h : 0.0f;
    }
}

void rects_from_relative(const GrRect* window, GrRect* rects, const float* fractions, int count, int colour) {
    if (window == nullptr || rects == nullptr || fractions == nullptr) return;
    const float w = static_cast<float>(window->w);
    const float h = static_cast<float>(window->h);
    for (int i = 0; i < count; ++i) {
        const float* f = fractions + 4 * i;
        GrRect& r = rects[i];
        // Adding 0.5 before the truncating cast rounds non-negative values to the nearest pixel:
        // 0.25 of a width of 201 is 50.25, which becomes 50.75 and then 50.
        r.x = static_cast<int32_t>(f[0] * w + 0.5f);
        r.y = static_cast<int32_t>(f[1] * h + 0.5f);
        r.w = static_cast<int32_t>(f[2] * w + 0.5f);
        r.h = static_cast<int32_t>(f[3] * h + 0.5f);
        if (colour != 0) {
            gr_set_colour(colour);
            gr_draw_rect_wh(&r);
        }
    }
}

// --- stacked plots ------------------------------------------------------------------

namespace {

void stack_screen_draw_rect(const GrRect* r) { gr_draw_rect_wh(r); }

// Entry 0 is the screen, entry 1 the plot, and the initialisers follow the field order of
// StackDrawOps. Null entries are tested before use, but move_to and line_to are called without a
// test, so a replacement set must supply both.
StackDrawOps g_stack_ops[2] = {
    {gr_move_to, gr_line_to, gr_flush, gr_set_colour, gr_set_clip, gr_clip_off, gr_draw_to_pixmap, gr_pixmap_clear,
     gr_pixmap_show, gr_draw_to_window, stack_screen_draw_rect},
    {plot_move_to, plot_line_to, plot_flush, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

StackDrawOps& stack_ops_of(int device) { return g_stack_ops[device == kStackScreen ? 0 : 1]; }

// The pixel of a value at x position x.
GrPoint stack_pixel(GrPoint origin, double sx, double sy, double x, double v) {
    // The origin is added before the truncation. With sx 2.5, x 3 and origin 10 the sum is 7.5 +
    // 10 + 0.5 = 18, so the pixel is 18.
    return {static_cast<int32_t>(sx * x + origin.x + 0.5), static_cast<int32_t>(sy * v + origin.y + 0.5)};
}

void stack_move_to(StackMove op, GrPoint p) { op(p.x, p.y); }

// Clears the crossing stored for a horizon segment (when it exists).
void stack_clear_crossing(StackHorizon& h, int segment) {
    // Callers pass j - 1 without checking it, so index -1 can arrive for the first point and is
    // ignored here.
    if (segment < 0 || static_cast<std::size_t>(segment) >= h.cross_x.size()) return;
    h.cross_x[static_cast<std::size_t>(segment)] = 0.0;
    h.cross_value[static_cast<std::size_t>(segment)] = 0.0;
}

// The crossing pixel of the row segment ending at point i with horizon segment j - 1 .. j.
GrPoint stack_crossing(GrPoint origin, StackHorizon h, std::span<const double> values, std::span<const double> x,
                       double sx, double sy, int i, int j) {
    // Finding the crossing also records it: the horizon is a copy, but its spans point at the
    // shared arrays. Call this only for a horizon the segment really crosses, or a stored crossing
    // is overwritten.
    double cx = 0.0, cv = 0.0;
    stack_line_intersect(h, values, x, &cx, &cv, j - 1, j, i - 1, i);
    return stack_pixel(origin, sx, sy, cx, cv);
}

// The tail points: always drawn, they set the horizons (crossings cleared).
void stack_draw_tail(GrPoint origin, std::span<const double> x, StackHorizon* horizons, int n_horizons,
                     std::span<const double> values, double sx, double sy, int count, int offset, int tail,
                     StackMove line) {
    // In perspective the last point of a row lands on a horizon index no earlier row has reached,
    // where the level is still the initial 0. Comparing against it would be meaningless, so the
    // point is drawn and its value becomes the level. Both segments touching that index lose their
    // crossings because their end has moved.
    for (int i = count - tail; i < count; ++i) {
        if (i < 0) continue;
        const auto si = static_cast<std::size_t>(i);
        stack_move_to(line, stack_pixel(origin, sx, sy, x[si], values[si]));
        const int j = i + offset;
        for (int k = 0; k < n_horizons; ++k) {
            horizons[k].level[static_cast<std::size_t>(j)] = values[si];
            stack_clear_crossing(horizons[k], j - 1);
            stack_clear_crossing(horizons[k], j);
        }
    }
}

// Whether the spans hold count row points and horizon indices up to count - 1 + offset.
bool stack_trace_fits(std::span<const double> x, const StackHorizon& h, std::span<const double> values, int count,
                      int offset) {
    // The highest horizon index is count - 1 + offset, hence the size of count + offset: 5 points
    // at offset 2 reach index 6 and need 7 entries.
    if (count < 1 || offset < 0) return false;
    const auto n = static_cast<std::size_t>(count);
    const auto m = n + static_cast<std::size_t>(offset);
    return x.size() >= n && values.size() >= n && h.level.size() >= m && h.cross_x.size() >= m &&
           h.cross_value.size() >= m;
}

// Position of a value against the two horizons at index j.
enum class StackSide { kAbove, kBelow, kBetween };
StackSide stack_side(const StackHorizon& u, const StackHorizon& l, double v, int j) {
    const auto sj = static_cast<std::size_t>(j);
    // The comparisons are strict, so a value exactly on a horizon counts as between the two and is
    // treated as hidden.
    if (v > u.level[sj]) return StackSide::kAbove;
    if (v < l.level[sj]) return StackSide::kBelow;
    return StackSide::kBetween;
}

// One segment of stack_trace_hidden2 by the positions of its two ends.
void stack_segment2(GrPoint origin, std::span<const double> x, StackHorizon u, StackHorizon l,
                    std::span<const double> values, double sx, double sy, int i, int j, StackMove move,
                    StackMove line) {
    // Both ends are classified against the levels left by earlier rows, so the caller must not
    // merge this row until its segments are drawn. Each branch leaves the pen at the segment's end
    // point, visible or not, which lets the next segment start with a plain line.
    const StackSide start = stack_side(u, l, values[static_cast<std::size_t>(i - 1)], j - 1);
    const StackSide end = stack_side(u, l, values[static_cast<std::size_t>(i)], j);
    const GrPoint p = stack_pixel(origin, sx, sy, x[static_cast<std::size_t>(i)], values[static_cast<std::size_t>(i)]);
    // The crossings are computed on demand because computing one also stores it; a horizon that is
    // not crossed must keep what it has.
    auto cu = [&] { return stack_crossing(origin, u, values, x, sx, sy, i, j); };
    auto cl = [&] { return stack_crossing(origin, l, values, x, sx, sy, i, j); };
    using S = StackSide;
    if (start == S::kAbove && end == S::kAbove) {
        stack_move_to(line, p);
        // The new row will replace the upper horizon along this whole segment, so an old bend in
        // it no longer applies. The lower horizon is untouched and keeps its crossing.
        stack_clear_crossing(u, j - 1);
    } else if (start == S::kBelow && end == S::kBelow) {
        stack_move_to(line, p);
        stack_clear_crossing(l, j - 1);
    } else if (start == S::kBetween && end == S::kBetween) {
        stack_move_to(move, p);
    } else if (end == S::kBetween) {
        stack_move_to(line, start == S::kAbove ? cu() : cl());
        stack_move_to(move, p);
    } else if (start == S::kBetween) {
        stack_move_to(move, end == S::kAbove ? cu() : cl());
        stack_move_to(line, p);
    } else if (start == S::kBelow) {  // below to above
        // A segment that passes through the whole hidden band meets the lower horizon first. It is
        // drawn up to there, skipped with a move to the upper crossing, and drawn again to its
        // end.
        stack_move_to(line, cl());
        stack_move_to(move, cu());
        stack_move_to(line, p);
    } else {  // above to below
        stack_move_to(line, cu());
        stack_move_to(move, cl());
        stack_move_to(line, p);
    }
}

// Working arrays of one stacked plot: x positions and values of the current
// row, and both horizons with their crossings, sized for columns plus the
// perspective shift of every row.
struct StackWork {
    std::vector<double> x, values;
    std::vector<double> upper, upper_cv, upper_cx, lower, lower_cv, lower_cx;
    // The order is level, crossing value, crossing x, as in StackHorizon. The spans stay valid
    // only while these vectors are not resized.
    StackHorizon upper_horizon() { return {upper, upper_cv, upper_cx}; }
    StackHorizon lower_horizon() { return {lower, lower_cv, lower_cx}; }
};

bool stack_work_make(StackWork& w, int rows, int columns) {
    try {
        const auto n = static_cast<std::size_t>(columns);
        // The last row's offset is at most rows - 1, so the highest index used is columns + rows -
        // 2, inside this size.
        const auto m = n + static_cast<std::size_t>(rows);
        w.x.assign(n, 0.0);
        w.values.assign(n, 0.0);
        for (auto* v : {&w.upper, &w.upper_cv, &w.upper_cx, &w.lower, &w.lower_cv, &w.lower_cx}) v->assign(m, 0.0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Screen set-up: clipping to the rectangle, or drawing into the cleared pixmap
// at origin (0, 0).
GrPoint stack_screen_begin(const StackDrawOps& ops, const GrRect& r, int pixmap) {
    // Returns the origin the traces must use. stack_screen_end has to follow with the same pixmap
    // value, since that decides whether clipping or a drawing redirection is undone.
    if (ops.set_colour) ops.set_colour(gr_foreground_colour());
    if (pixmap == 0) {
        if (ops.set_clip) ops.set_clip(r.x, r.y, r.x + r.w, r.y + r.h);
        return {r.x, r.y};
    }
    if (ops.draw_to_pixmap) ops.draw_to_pixmap(pixmap);
    if (ops.pixmap_clear) ops.pixmap_clear(nullptr, pixmap);
    return {0, 0};
}

void stack_screen_end(const StackDrawOps& ops, const GrRect& r, int pixmap) {
    if (pixmap == 0) {
        // Clipping is widened to the whole drawing area before the outline is drawn, so the
        // rectangle's border is not cut by its own clip.
        if (ops.clip_off) ops.clip_off(0, 0, g_draw_geometry.width, g_draw_geometry.height);
    } else {
        if (ops.pixmap_show) ops.pixmap_show(pixmap);
        if (ops.draw_to_window) ops.draw_to_window();
    }
    if (ops.set_colour) ops.set_colour(gr_highlight_colour());
    if (ops.draw_rect) ops.draw_rect(&r);
    if (ops.flush) ops.flush();
}

}  // namespace

StackDrawOps stack_set_draw_ops(int device, const StackDrawOps& ops) {
    StackDrawOps& slot = stack_ops_of(device);
    const StackDrawOps before = slot;
    slot = ops;
    return before;
}

void array_add_constant(std::span<double> values, int count, double constant) {
    // A negative count acts as 0 and a count beyond the span is cut to its size.
    const std::size_t n = std::min(values.size(), static_cast<std::size_t>(std::max(count, 0)));
    for (std::size_t k = 0; k < n; ++k) values[k] += constant;
}

// The range is taken per row but the shift from the whole block. Rows {1, 5} and {-3, 0} have
// ranges 4 and 3, so 4 is returned, and with both signs kept the block becomes {4, 8} and {0, 3}.
double stack_rows_extrema(std::span<int32_t> data, int rows, int columns, int sign_mode) {
    if (rows < 1 || columns < 1) return 0.0;
    const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    if (n > data.size()) return 0.0;
    // Clearing comes first so that the removed sign affects neither the range nor the smallest
    // value.
    for (std::size_t k = 0; k < n; ++k) {
        if (sign_mode == kStackPositive && data[k] < 0) data[k] = 0;
        if (sign_mode == kStackNegative && data[k] > 0) data[k] = 0;
    }
    double range = 0.0;
    int64_t smallest = INT64_MAX;
    for (int r = 0; r < rows; ++r) {
        const auto row = data.subspan(static_cast<std::size_t>(r) * static_cast<std::size_t>(columns),
                                      static_cast<std::size_t>(columns));
        const auto [lo, hi] = std::minmax_element(row.begin(), row.end());
        // Subtracting as doubles avoids int32 overflow when a row spans both signs widely.
        range = std::max(range, static_cast<double>(*hi) - static_cast<double>(*lo));
        smallest = std::min<int64_t>(smallest, *lo);
    }
    for (std::size_t k = 0; k < n; ++k) {
        // The difference is formed in 64 bits and capped: a value of INT32_MAX with a smallest
        // value of -5 would otherwise not fit.
        const int64_t v = static_cast<int64_t>(data[k]) - smallest;
        data[k] = static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
    }
    return range;
}

void stack_line_intersect(StackHorizon horizon, std::span<const double> values, std::span<const double> x,
                          double* cx, double* cv, int j0, int j1, int i0, int i1) {
    const auto a = static_cast<std::size_t>(i0), b = static_cast<std::size_t>(i1);
    const auto h0 = static_cast<std::size_t>(j0), h1 = static_cast<std::size_t>(j1);
    const double x0 = x[a], v0 = values[a];
    // Slopes are per point, which holds because neighbouring x positions lie exactly 1 apart, as
    // stack_plot sets them up.
    const double t = values[b] - v0;  // rise per point
    const double stored_x = horizon.cross_x[h0], stored_v = horizon.cross_value[h0];
    // A zero denominator takes the row segment's end point.
    double rx = x[b], rv = values[b];
    if (stored_x == 0.0) {
        const double den = (horizon.level[h1] - horizon.level[h0]) - t;
        if (den != 0.0) {
            // Solves v0 + t d = level0 + (level1 - level0) d for the distance d from x0. With v0 =
            // 2, an end value of 6 and both levels 4, t is 4, den is -4 and d is 0.5, so the
            // crossing lies halfway at value 4.
            rx = x0 + (v0 - horizon.level[h0]) / den;
            rv = horizon.level[h0] + (rx - x0) * (horizon.level[h1] - horizon.level[h0]);
        }
    } else {
        // The horizon bends at its stored crossing: try the part after it first.
        auto through = [&](double k, double* out) {
            // Intersects the row with a line of slope k through the stored crossing. Parallel
            // lines and the NAN slope of a piece without width are rejected.
            if (k - t == 0.0 || !std::isfinite(k)) return false;
            *out = (k * stored_x - t * x0 + v0 - stored_v) / (k - t);
            return std::isfinite(*out);
        };
        double c = 0.0;
        const double k_after = x[b] != stored_x ? (horizon.level[h1] - stored_v) / (x[b] - stored_x) : NAN;
        const double k_before = stored_x != x0 ? (stored_v - horizon.level[h0]) / (stored_x - x0) : NAN;
        // The later piece counts only if the result lies between the stored crossing and the
        // segment's end. Otherwise the earlier piece is used, without such a range test; if that
        // fails too, the end point stands.
        const bool after = through(k_after, &c) && c >= std::min(stored_x, x[b]) && c <= std::max(stored_x, x[b]);
        if (after || through(k_before, &c)) {
            rx = c;
            rv = v0 + t * (c - x0);
        }
    }
    // The stored point lets the next row see this segment as two pieces instead of a straight line
    // between its levels.
    horizon.cross_x[h0] = rx;
    horizon.cross_value[h0] = rv;
    *cx = rx;
    *cv = rv;
}

void stack_trace_hidden(GrPoint origin, std::span<const double> x, StackHorizon upper, std::span<const double> values,
                        double sx, double sy, int count, int offset, int tail, StackMove move, StackMove line) {
    if (!stack_trace_fits(x, upper, values, count, offset) || tail < 0 || tail > count) return;
    stack_move_to(move, stack_pixel(origin, sx, sy, x[0], values[0]));
    // The tail points are left out of the comparison: with 5 points and a tail of 1 the loop ends
    // at point 3, and point 4 goes to stack_draw_tail.
    const int last = count - tail - 1;
    for (int i = 1; i <= last; ++i) {
        const int j = i + offset;
        const auto si = static_cast<std::size_t>(i), sj = static_cast<std::size_t>(j);
        const double v = values[si], v_prev = values[si - 1];
        const double hz = upper.level[sj], hz_prev = upper.level[sj - 1];
        const GrPoint p = stack_pixel(origin, sx, sy, x[si], v);
        // Wholly visible: the pen already stands at the previous point, so one line is enough.
        if (v > hz && v_prev > hz_prev) {
            stack_move_to(line, p);
            stack_clear_crossing(upper, j - 1);
        } else if (v < hz && v_prev < hz_prev) {
            // behind the rows drawn before
        } else {
            const GrPoint c = stack_crossing(origin, upper, values, x, sx, sy, i, j);
            if (v_prev <= hz_prev) {
                stack_move_to(move, c);  // out from behind
                stack_move_to(line, p);
            } else {
                // The pen stays at the crossing while the row is hidden; coming out again starts
                // with a move, so no line bridges the gap.
                stack_move_to(line, c);  // going behind
            }
        }
    }
    // The horizon is raised in a second pass because segment i + 1 still needs the old level at
    // point i. Raising it during drawing would compare the row with itself.
    for (int i = 1; i <= last; ++i) {
        double& h = upper.level[static_cast<std::size_t>(i + offset)];
        h = std::max(h, values[static_cast<std::size_t>(i)]);
    }
    stack_draw_tail(origin, x, &upper, 1, values, sx, sy, count, offset, tail, line);
}

void stack_trace_hidden2(GrPoint origin, std::span<const double> x, StackHorizon upper, StackHorizon lower,
                         std::span<const double> values, double sx, double sy, int count, int offset, int tail,
                         StackMove move, StackMove line) {
    if (!stack_trace_fits(x, upper, values, count, offset) || !stack_trace_fits(x, lower, values, count, offset) ||
        tail < 0 || tail > count)
        return;
    stack_move_to(move, stack_pixel(origin, sx, sy, x[0], values[0]));
    const int last = count - tail - 1;
    for (int i = 1; i <= last; ++i) stack_segment2(origin, x, upper, lower, values, sx, sy, i, i + offset, move, line);
    // As with one horizon, the levels move only after the last segment has been classified, and
    // here the band can only widen.
    for (int i = 1; i <= last; ++i) {
        const auto sj = static_cast<std::size_t>(i + offset);
        const double v = values[static_cast<std::size_t>(i)];
        upper.level[sj] = std::max(upper.level[sj], v);
        lower.level[sj] = std::min(lower.level[sj], v);
    }
    // The copies share their spans with upper and lower, so the tail sets the real levels of both.
    StackHorizon both[2] = {upper, lower};
    stack_draw_tail(origin, x, both, 2, values, sx, sy, count, offset, tail, line);
}

void stack_plot(const GrRect* rect, std::span<int32_t> data, int rows, int columns, double* scale, double factor,
                int perspective, int device, int pixmap, int sign_mode) {
    // At least two columns are needed because the x scale divides by columns - 1.
    if (rect == nullptr || rows < 1 || columns < 2 || factor == 0.0 || !std::isfinite(factor)) return;
    if (static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) > data.size()) return;
    StackWork w;
    // The memory is taken before the data is shifted or the screen touched, so running out leaves
    // both as they were.
    if (!stack_work_make(w, rows, columns)) return;
    const StackDrawOps& ops = stack_ops_of(device);
    const bool screen = device == kStackScreen;
    const int shift = perspective ? 1 : 0;
    // The trace is narrowed to leave room for the shifts. With w 300, 50 rows and 100 columns it
    // is 300 / 1.5 = 200 pixels wide; 49 shifts of 200 / 99 add about 99, which stays within 300.
    const double trace_width =
        perspective ? std::trunc(rect->w / (static_cast<double>(rows) / columns + 1.0)) : rect->w;
    const GrPoint origin = screen ? stack_screen_begin(ops, *rect, pixmap) : GrPoint{rect->x, rect->y};
    for (int k = 0; k < columns; ++k) w.x[static_cast<std::size_t>(k)] = k;
    double range = stack_rows_extrema(data, rows, columns, sign_mode);
    if (range == 0.0) range = 1.0;  // a flat block keeps a finite scale
    const double sx = trace_width / (columns - 1);
    double sy = (scale != nullptr && *scale != 0.0) ? *scale : rect->h / range;
    // The scale is stored before the factor is applied, so a caller that passes both again does
    // not multiply the factor in twice.
    if (scale != nullptr && *scale == 0.0) *scale = sy;
    sy *= factor;
    // The lift is in data units, so dividing by sy makes it come out as h / rows pixels whatever
    // the factor: 200 pixels and 50 rows give 4 pixels per row.
    const double row_step = (static_cast<double>(rect->h) / rows) / sy;
    auto value_at = [&](int r, int k) {
        return static_cast<double>(data[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) +
                                        static_cast<std::size_t>(k)]);
    };
    // The first row, and the horizons it sets.
    for (int k = 0; k < columns; ++k) {
        // Nothing lies in front of the first row, so it is drawn without any test and its values
        // become the starting horizons.
        const auto sk = static_cast<std::size_t>(k);
        w.values[sk] = value_at(0, k);
        const int px = static_cast<int>(sx * k + 0.5) + origin.x;
        const int py = static_cast<int>(sy * w.values[sk] + 0.5) + origin.y;
        (k == 0 ? ops.move_to : ops.line_to)(px, py);
        w.upper[sk] = w.values[sk];
        w.lower[sk] = w.values[sk] - 0.0001;
    }
    int offset = 0;
    for (int r = 1; r < rows; ++r) {
        // The row moves right with the perspective, and its horizon index with it.
        array_add_constant(w.x, columns, shift);
        // Point k now has x = k + offset, equal to its horizon index. That keeps crossings stored
        // by earlier rows valid in x for later ones.
        offset += shift;
        for (int k = 0; k < columns; ++k) w.values[static_cast<std::size_t>(k)] = value_at(r, k) + r * row_step;
        // The positive and negative modes also take the two-horizon branch; only kStackOneSign
        // uses a single one. The shift doubles as the tail length: one new point per row in
        // perspective, none without.
        if (sign_mode == kStackOneSign)
            stack_trace_hidden(origin, w.x, w.upper_horizon(), w.values, sx, sy, columns, offset, shift, ops.move_to,
                               ops.line_to);
        else
            stack_trace_hidden2(origin, w.x, w.upper_horizon(), w.lower_horizon(), w.values, sx, sy, columns, offset,
                                shift, ops.move_to, ops.line_to);
        // The plot is flushed after each later row, the screen once in stack_screen_end.
        if (!screen && ops.flush) ops.flush();
    }
    if (screen) stack_screen_end(ops, *rect, pixmap);
}
