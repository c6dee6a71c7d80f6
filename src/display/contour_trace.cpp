// Contour tracing: marking the crossed edges of a level, walking the cells
// from crossing to crossing and emitting the polylines.
#include "display/contour_trace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "display/curve_lib.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_lib.h"

// Turns a grid of integers into contour polylines for one level at a time and hands them to
// screen, plot or capture stores. Tracing a block first writes one byte for each grid edge the
// level crosses, then walks from crossing to crossing, clearing marks on the way, and finally
// scales, optionally smooths and emits the points. Marks, walk buffers, skip counts and draw
// operations outlive a call: the caller's mark array must hold 0xFF throughout before the first
// trace, and a normal walk leaves it that way for the next level. A dead-end walk raises
// g_contour_errors, which makes the next trace reset its marks. Static buffers mean one trace at a
// time.
int32_t g_contour_errors = 0;

namespace {

// Cannot collide with a stored crossing, because crossing() yields 0 to 16.
constexpr uint8_t kNoMark = 0xFF;
// Polylines shorter than this are smoothed when asked.
constexpr int kSmoothLimit = 126;
constexpr int kSplineSteps = 3;
// The fast path draws long contours in pieces of this many points.
constexpr int kFastPiece = 16383;

// --- drawing operations -------------------------------------------------------------------

void screen_polygon(int n, const int16_t* points) {
    // The copy also protects the caller's points, which contour_smooth_spline still passes to the
    // 3D capture after drawing.
    static std::vector<int16_t> copy;  // gr_outline_polygon rewrites its y values
    copy.assign(points, points + 2 * static_cast<std::size_t>(n));
    gr_outline_polygon(n, copy.data());
}
// Fills the window-polyline slot of the plot operations; only the fast path uses that slot, and it
// runs for screen output alone.
void no_polyline(int, const int16_t*) {}

// Returns a reference to the live table, so contour_set_draw_ops can replace it in place. An
// output other than kContourPlot selects the screen table.
ContourDrawOps& ops_of(int output) {
    static ContourDrawOps screen{gr_polyline_short, screen_polygon, gr_polyline_window,
                                 gr_set_colour,     gr_set_line_style, gr_flush};
    static ContourDrawOps plot{plot_polyline_rel, plot_polyline_closed_rel, no_polyline,
                               plot_set_colour,   plot_set_line_style,      plot_flush};
    return output == kContourPlot ? plot : screen;
}

// Truncates toward zero and saturates: 40000.0 gives 32767. The negated comparison also sends NaN
// to -32768, so the cast is reached only with a value that fits.
int16_t clamp16(double v) {
    if (!(v > -32768.0)) return -32768;
    if (v > 32767.0) return 32767;
    return static_cast<int16_t>(v);
}

// --- skip counts --------------------------------------------------------------------------------

struct SkipCounts {
    // The four pointers below point into this pool, so it must not be resized once
    // contour_init_buffers has carved it.
    std::vector<uint16_t> pool = std::vector<uint16_t>(kContourSkipPool);
    uint16_t* row_lead = nullptr;
    uint16_t* row_trail = nullptr;
    uint16_t* column_lead = nullptr;
    uint16_t* column_trail = nullptr;
    // -1 matches no block, since make_block demands a difference of at least 1; the counts are
    // therefore ignored until they are carved.
    int rows = -1;  // last index minus first of the block they were carved for
    int columns = -1;
};

SkipCounts& skip_counts() {
    static SkipCounts counts;
    return counts;
}

// --- the block being traced -------------------------------------------------------------------

enum EdgeKind : uint8_t { kAlongY = 0, kAlongX = 1 };

// Names an edge by its lower node: kAlongY runs from (r, c) to (r + 1, c), kAlongX from (r, c) to
// (r, c + 1). Indices are absolute in the data, not relative to the block.
struct Edge {
    int r;
    int c;
    EdgeKind kind;
    bool operator==(const Edge&) const = default;
};

// Data is addressed with absolute rows and columns times the steps, while marks start at 0 for
// node (r0, c0). All four limits are inclusive.
struct Block {
    const int32_t* data;
    int row_step;
    int column_step;
    uint8_t* marks;
    int r0, c0, r1, c1;
    int width;  // nodes per row
    int32_t level;
    // Output units per sixteenth of a cell, because the walk delivers its coordinates in
    // sixteenths.
    float x_scale, y_scale;
    int output;
    char smoothing;
    bool skip;  // the screen form's skip counts apply

    // Each node owns two bytes, one per edge kind. With width 3, node (r0 + 1, c0 + 2) has its
    // kAlongY byte at 2 * (1 * 3 + 2) = 10 and its kAlongX byte at 11. The byte is both flag and
    // position: kNoMark, or the crossing in sixteenths.
    uint8_t& mark(const Edge& e) const {
        return marks[2 * (static_cast<std::size_t>(e.r - r0) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(e.c - c0)) +
                     e.kind];
    }
    // An edge is on the border when it lies along the block's outline; an edge that merely touches
    // the outline with one end is not.
    bool on_border(const Edge& e) const {
        return e.kind == kAlongX ? (e.r == r0 || e.r == r1) : (e.c == c0 || e.c == c1);
    }
    // The crossing of a marked edge in 1/16 units.
    void point(const Edge& e, int m, int32_t& x16, int32_t& y16) const {
        // Results are relative to the block's first node. An edge along x at c0 + 2 with mark 8
        // gives x16 = 40, that is 2.5 columns.
        x16 = 16 * (e.c - c0) + (e.kind == kAlongX ? m : 0);
        y16 = 16 * (e.r - r0) + (e.kind == kAlongY ? m : 0);
    }
};

// The three other edges of the cell entered through (r, c) in direction d,
// clockwise from the entry edge.
std::array<Edge, 3> cell_candidates(int r, int c, int d) {
    // Direction 0 goes to higher rows, 1 to higher columns, 2 to lower rows, 3 to lower columns.
    // For 0 and 1 the entered cell has (r, c) as its lower corner; for 2 it is one row back and
    // for 3 one column back. walk_cells derives the next direction from the position in this list,
    // so the order must not change.
    switch (d) {
        case 0: return {Edge{r, c, kAlongY}, Edge{r + 1, c, kAlongX}, Edge{r, c + 1, kAlongY}};
        case 1: return {Edge{r + 1, c, kAlongX}, Edge{r, c + 1, kAlongY}, Edge{r, c, kAlongX}};
        case 2: return {Edge{r - 1, c + 1, kAlongY}, Edge{r - 1, c, kAlongX}, Edge{r - 1, c, kAlongY}};
        default: return {Edge{r, c - 1, kAlongX}, Edge{r, c - 1, kAlongY}, Edge{r + 1, c - 1, kAlongX}};
    }
}

// --- marking ------------------------------------------------------------------------------------------

// The crossing of an edge from value a to value v whose ends lie on two
// sides of the level, in sixteenths from a.
uint8_t crossing(int64_t a, int64_t v, int32_t level) {
    // From a = 100 to v = 200, level 150 gives 50 * 16 / 100 = 8. The result reaches 16 when the
    // far value equals the level, as with a = 200, v = 100, level 100. The ends differ because
    // they lie on different sides, so the divisor is not 0; 64-bit operands keep v - a from
    // overflowing.
    return static_cast<uint8_t>(static_cast<double>(level - a) * 16.0 / static_cast<double>(v - a));
}

// Marks the crossed edges of one line of count nodes (value(i) node i,
// mark(i) the byte of the edge from node i to i + 1). With skip counts the
// leading and trailing nodes known to lie on the near side are passed over
// and the counts updated.
template <class Value, class Mark>
void mark_line(int count, Value value, Mark mark, int32_t level, uint16_t* lead, uint16_t* trail) {
    // Only edges a to b - 1 are examined. With 10 nodes of which 3 to 6 were on the far side, lead
    // and trail are both 3, so a = 2 and b = 7: one near node is kept at each end, since the
    // crossing lies between it and the far node.
    int a = 0, b = count - 1;
    if (lead != nullptr) {
        if (*lead >= count) return;  // the whole line lies on the near side
        a = *lead > 0 ? *lead - 1 : 0;
        b = *trail > 0 ? std::max(count - *trail, a) : count - 1;
    }
    // The far side is above a positive level, and at or below a zero or negative one. Nodes once
    // found near stay skipped, so successive levels must keep their sign and move away from zero
    // until the counts are cleared; otherwise crossings are missed.
    const bool positive = level > 0;
    int first_far = -1, last_far = -1;
    int64_t prev = value(a);
    bool prev_above = prev > level;
    if (prev_above == positive) first_far = last_far = a;
    for (int i = a; i < b; ++i) {
        const int64_t v = value(i + 1);
        // A value equal to the level counts as not above, here as in mark_along_y_by_rows. The two
        // must agree, or a cell could get an odd number of crossings and strand a walk.
        const bool above = v > level;
        if (above != prev_above) mark(i) = crossing(prev, v, level);
        if (above == positive) {
            if (first_far < 0) first_far = i + 1;
            last_far = i + 1;
        }
        prev = v;
        prev_above = above;
    }
    if (lead != nullptr) {
        // Without a far node both counts become the node count, which makes later levels return at
        // once and walk_block pass over the row.
        if (first_far < 0) {
            *lead = *trail = static_cast<uint16_t>(count);
        } else {
            *lead = static_cast<uint16_t>(first_far);
            *trail = static_cast<uint16_t>(count - 1 - last_far);
        }
    }
}

// Edges along y without skip counts, two rows at a time (the same marks as
// the column passes, in memory order).
void mark_along_y_by_rows(const Block& b) {
    // Stops before the last row, whose nodes have no edge to a next row; their kAlongY bytes exist
    // but stay unmarked.
    for (int r = b.r0; r < b.r1; ++r) {
        const int32_t* lo = b.data + static_cast<std::ptrdiff_t>(r) * b.row_step;
        const int32_t* hi = lo + b.row_step;
        // Starts at the kAlongY byte; steps of 2 pass over the kAlongX byte between neighbouring
        // nodes.
        uint8_t* m = &b.mark(Edge{r, b.c0, kAlongY});
        for (int c = b.c0; c <= b.c1; ++c, m += 2) {
            const int64_t a = lo[static_cast<std::ptrdiff_t>(c) * b.column_step];
            const int64_t v = hi[static_cast<std::ptrdiff_t>(c) * b.column_step];
            if ((a > b.level) != (v > b.level)) *m = crossing(a, v, b.level);
        }
    }
}

// Writes only crossed edges and does not clear the others, so the block's marks must be kNoMark on
// entry. walk_block relies on the row counts updated here, so marking has to come first.
void mark_block(const Block& b) {
    SkipCounts& s = skip_counts();
    const int rows = b.r1 - b.r0 + 1, columns = b.c1 - b.c0 + 1;
    if (!b.skip) mark_along_y_by_rows(b);
    // Runs only with skip counts, which are kept per column and therefore need a pass down each
    // column.
    for (int c = b.c0; c <= b.c1 && b.skip; ++c) {
        const int32_t* col = b.data + static_cast<std::ptrdiff_t>(c) * b.column_step;
        const int k = c - b.c0;
        mark_line(
            rows, [&](int i) { return col[static_cast<std::ptrdiff_t>(b.r0 + i) * b.row_step]; },
            [&](int i) -> uint8_t& { return b.mark(Edge{b.r0 + i, c, kAlongY}); }, b.level,
            b.skip ? &s.column_lead[k] : nullptr, b.skip ? &s.column_trail[k] : nullptr);
    }
    // Covers the edges along x in both modes; without skip counts the null pointers make mark_line
    // scan the full row.
    for (int r = b.r0; r <= b.r1; ++r) {
        const int32_t* row = b.data + static_cast<std::ptrdiff_t>(r) * b.row_step;
        const int k = r - b.r0;
        mark_line(
            columns, [&](int i) { return row[static_cast<std::ptrdiff_t>(b.c0 + i) * b.column_step]; },
            [&](int i) -> uint8_t& { return b.mark(Edge{r, b.c0 + i, kAlongX}); }, b.level,
            b.skip ? &s.row_lead[k] : nullptr, b.skip ? &s.row_trail[k] : nullptr);
    }
}

// --- emitting -------------------------------------------------------------------------------------------

struct WalkBuffers {
    std::vector<int32_t> x16 = std::vector<int32_t>(kContourWalkPoints + 1);
    std::vector<int32_t> y16 = std::vector<int32_t>(kContourWalkPoints + 1);
    std::vector<int16_t> points = std::vector<int16_t>(2 * (kContourWalkPoints + 1));
    // Spline work: control points (+3 for the closed form) and output.
    std::vector<float> cx = std::vector<float>(kSmoothLimit + 3);
    std::vector<float> cy = std::vector<float>(kSmoothLimit + 3);
    std::vector<float> sx = std::vector<float>(kSplineSteps * kSmoothLimit);
    std::vector<float> sy = std::vector<float>(kSplineSteps * kSmoothLimit);
    std::vector<int16_t> window = std::vector<int16_t>(2 * (kContourWalkPoints + 2));
};

// One set serves all walks and both sinks, so a polyline must be emitted before the next one
// starts.
WalkBuffers& walk_buffers() {
    static WalkBuffers w;
    return w;
}

// Replaces the n control points in cx, cy by their cubic B-spline into sx,
// sy; the new count, or 0 when the polyline is kept as traced.
int smooth_points(WalkBuffers& w, int n, int kind) {
    // The repeated end point would be a doubled control point in the closed spline, so it is left
    // out. A closed walk of 5 points has 4 control points and is the shortest that gets smoothed.
    int count = kind == kContourClosed ? n - 1 : n;  // a closed polyline repeats its first point
    if (n >= kSmoothLimit || count < 4) return 0;
    if (kind == kContourClosed) {
        bspline_closed_curve(w.cx, w.cy, count, kSplineSteps, w.sx, w.sy);
    } else {
        bspline_open_curve(std::span<const float>(w.cx), std::span<const float>(w.cy), count, kSplineSteps, w.sx,
                           w.sy);
    }
    return count;
}

// Window rows of n y-up points into w.window.
const int16_t* to_window(WalkBuffers& w, int n, const int16_t* points) {
    // Changes y from counting upward to counting downward: in a window 600 high, y = 100 becomes
    // 500. The result lives in w.window until the next call.
    const int h = gr_window_height();
    for (int i = 0; i < n; ++i) {
        w.window[2 * i] = points[2 * i];
        w.window[2 * i + 1] = clamp16(static_cast<double>(h) - points[2 * i + 1]);
    }
    return w.window.data();
}

// Screen form of one polyline of n traced points.
void contour_smooth_spline(const Block& b, int n, int kind) {
    // Fewer than three points are dropped, for drawing and capture alike.
    if (n < 3) return;
    WalkBuffers& w = walk_buffers();
    const int ox = g_gr_origin_x, oy = g_gr_origin_y;
    int m = 0;
    // The length is tested before the copy because cx and cy hold only kSmoothLimit + 3 values. m
    // stays 0 when smoothing is off or declined, and the traced points are then used.
    if (b.smoothing == 'y' && n < kSmoothLimit) {
        for (int i = 0; i < n; ++i) {
            w.cx[i] = static_cast<float>(w.x16[i]) * b.x_scale + static_cast<float>(ox);
            w.cy[i] = static_cast<float>(w.y16[i]) * b.y_scale + static_cast<float>(oy);
        }
        m = smooth_points(w, n, kind);
        for (int i = 0; i < m; ++i) {
            w.points[2 * i] = clamp16(w.sx[i]);
            w.points[2 * i + 1] = clamp16(w.sy[i]);
        }
    }
    if (m == 0) {
        m = n;
        for (int i = 0; i < n; ++i) {
            // Truncation happens before the origin is added, so moving the origin shifts a contour
            // by whole pixels without changing its shape.
            w.points[2 * i] = clamp16(std::trunc(static_cast<float>(w.x16[i]) * b.x_scale) + ox);
            w.points[2 * i + 1] = clamp16(std::trunc(static_cast<float>(w.y16[i]) * b.y_scale) + oy);
        }
    }
    const bool closed = kind == kContourClosed;
    // Output other than the screen skips drawing here, and the 3D capture below still sees the
    // points. A polyline capture that is on replaces drawing on the screen.
    if (b.output == kContourScreen) {
        if (contour_polyline_capture().on) {
            contour_emit_polyline(m, w.points.data(), closed ? 1 : 0, 1);
        } else {
            const ContourDrawOps& ops = ops_of(kContourScreen);
            (closed ? ops.polygon : ops.polyline)(m, w.points.data());
        }
    }
    // The 3D store expects window rows, hence the conversion; the capture turns them back into
    // upward coordinates.
    if (contour_capture_3d_store().on) contour_capture_3d(m, to_window(w, m, w.points.data()), kind);
}

// Plot form of one polyline of n traced points.
void contour_smooth_spline2(const Block& b, int n, int kind) {
    if (n < 3) return;
    WalkBuffers& w = walk_buffers();
    int m = 0;
    if (b.smoothing == 'y' && n < kSmoothLimit) {
        for (int i = 0; i < n; ++i) {
            // No origin is added, unlike the screen form, because the plot operations take
            // relative coordinates.
            w.cx[i] = static_cast<float>(w.x16[i]) * b.x_scale;
            w.cy[i] = static_cast<float>(w.y16[i]) * b.y_scale;
        }
        m = smooth_points(w, n, kind);
    }
    int kept = 0;
    const int total = m > 0 ? m : n;
    for (int i = 0; i < total; ++i) {
        const double fx = m > 0 ? w.sx[i] : static_cast<double>(static_cast<float>(w.x16[i]) * b.x_scale);
        const double fy = m > 0 ? w.sy[i] : static_cast<double>(static_cast<float>(w.y16[i]) * b.y_scale);
        // Adding 0.5 before truncating rounds to the nearest device unit: 4.6 becomes 5.
        const int16_t x = clamp16(std::trunc(fx + 0.5)), y = clamp16(std::trunc(fy + 0.5));
        // Neighbours that round to the same device point are merged, for example x = 4.6 and 5.2
        // at equal y. The length test below therefore counts distinct steps, not traced points.
        if (kept > 0 && w.points[2 * kept - 2] == x && w.points[2 * kept - 1] == y) continue;
        w.points[2 * kept] = x;
        w.points[2 * kept + 1] = y;
        ++kept;
    }
    if (kept <= 3) return;
    const ContourDrawOps& ops = ops_of(kContourPlot);
    (kind == kContourClosed ? ops.polygon : ops.polyline)(kept, w.points.data());
}

void emit(const Block& b, int n, int kind) {
    // A negative output traces and consumes the marks without producing a polyline.
    if (b.output < 0) return;
    if (b.output == kContourPlot) contour_smooth_spline2(b, n, kind);
    else contour_smooth_spline(b, n, kind);
}

// --- walking ---------------------------------------------------------------------------------------------

// Where the general walk keeps its points: 1/16 units in the walk buffers.
struct SixteenthsSink {
    const Block& b;
    WalkBuffers& w;
    int n = 0;
    bool split = false;
    void add(int32_t x16, int32_t y16) {
        // Repeating the last point as the first of the next piece keeps the line unbroken. After a
        // split all pieces go out as open, since closing one would draw a chord between its own
        // ends.
        if (n == kContourWalkPoints) {  // full: emit a piece, the next one starts at its last point
            emit(b, n, kContourOpenColumns);
            w.x16[0] = w.x16[n - 1];
            w.y16[0] = w.y16[n - 1];
            n = 1;
            split = true;
        }
        w.x16[n] = x16;
        w.y16[n] = y16;
        ++n;
    }
    void finish(int kind) { emit(b, n, split ? kContourOpenColumns : kind); }
};

// Where the fast path keeps its points: window pixels at once.
struct PixelSink {
    // Scales and flips each point on arrival and writes it straight to w.points, bypassing
    // smoothing and the 3D capture.
    const Block& b;
    WalkBuffers& w;
    int height;
    int n = 0;
    bool split = false;
    void draw(bool closed) {
        // Contours of three points or fewer are dropped.
        if (n <= 3) return;
        // The points are already window rows, so the capture is told not to flip them again.
        if (contour_polyline_capture().on) contour_emit_polyline(n, w.points.data(), closed ? 1 : 0, 0);
        else ops_of(kContourScreen).polyline_window(n, w.points.data());
    }
    void add(int32_t x16, int32_t y16) {
        // Carries the last point over as the first of the next piece; split then stops finish from
        // closing the remainder.
        if (n == kFastPiece) {
            draw(false);
            w.points[0] = w.points[2 * n - 2];
            w.points[1] = w.points[2 * n - 1];
            n = 1;
            split = true;
        }
        const double x = std::trunc(static_cast<float>(x16) * b.x_scale) + g_gr_origin_x;
        const double y = std::trunc(static_cast<float>(y16) * b.y_scale) + g_gr_origin_y;
        w.points[2 * n] = clamp16(x);
        w.points[2 * n + 1] = clamp16(height - y);
        ++n;
    }
    void finish(int) { draw(!split); }
};

// Walks one contour from a start edge in direction d and emits it. The
// start point is already in the sink; open walks have consumed the start.
template <class Sink>
void walk_cells(const Block& b, Edge start, int d, int kind, Sink& sink) {
    // Each step leaves the current cell through a marked edge and enters the neighbour behind it.
    // Stopping at border edges keeps cell_candidates inside the block, so start and d must point
    // inward.
    Edge cur = start;
    for (;;) {
        const std::array<Edge, 3> cand = cell_candidates(cur.r, cur.c, d);
        // Takes the first marked candidate. When all four edges of a cell are crossed this picks a
        // fixed turn, and the two edges left over belong to another pass through the cell.
        int k = 0;
        while (k < 3 && b.mark(cand[k]) == kNoMark) ++k;
        if (k == 3) {
            // A walk that enters a cell must be able to leave it; no marked exit means the marks
            // do not fit together. The points so far are still emitted, and the count triggers a
            // reset at the next trace.
            std::printf(" k0=%3d, k1=%3d, ilp=%3d\n", cur.r, cur.c, d + 3);
            ++g_contour_errors;
            break;
        }
        const Edge e = cand[k];
        // Candidate 0 turns one direction back, 1 goes straight on, 2 turns one forward. Heading 1
        // and leaving by candidate 0 gives (1 + 3) % 4 = 0, towards higher rows.
        d = (d + (k == 0 ? 3 : k == 1 ? 0 : 1)) % 4;
        int32_t x16 = 0, y16 = 0;
        // The position has to be read before the mark is cleared, as both share one byte.
        b.point(e, b.mark(e), x16, y16);
        sink.add(x16, y16);
        cur = e;
        // A closed walk meeting the border can only follow stale marks; it ends there too.
        if ((kind == kContourClosed && e == start) || b.on_border(e)) break;
        b.mark(e) = kNoMark;
    }
    // The break above skips the clearing inside the loop, so the final edge is consumed here; for
    // a closed walk this is the start edge.
    b.mark(cur) = kNoMark;
    sink.finish(kind);
}

// The start mark is read first and then cleared for open walks only. A closed walk keeps it, since
// finding that mark again is how the loop closes.
void contour_trace_cells(const Block& b, Edge start, int d, int kind) {
    SixteenthsSink sink{b, walk_buffers()};
    int32_t x16 = 0, y16 = 0;
    b.point(start, b.mark(start), x16, y16);
    sink.add(x16, y16);
    if (kind != kContourClosed) b.mark(start) = kNoMark;
    walk_cells(b, start, d, kind, sink);
}

// Starts in direction 0, so the start must be a marked inner edge along x.
void contour_trace_cells2(const Block& b, Edge start) {
    PixelSink sink{b, walk_buffers(), gr_window_height()};
    int32_t x16 = 0, y16 = 0;
    b.point(start, b.mark(start), x16, y16);
    sink.add(x16, y16);
    walk_cells(b, start, 0, kContourClosed, sink);
}

// Open walks from the border crossings, then closed walks from the inner ones.
void walk_block(const Block& b) {
    // Each border side starts walks into the block: 1 from the first column, 3 from the last, 0
    // from the first row, 2 from the last. A walk also consumes the border edge it ends on, so the
    // same contour is not started again from its other end.
    for (int r = b.r0; r < b.r1; ++r)
        if (b.mark(Edge{r, b.c0, kAlongY}) != kNoMark) contour_trace_cells(b, Edge{r, b.c0, kAlongY}, 1, kContourOpenColumns);
    for (int r = b.r0; r < b.r1; ++r)
        if (b.mark(Edge{r, b.c1, kAlongY}) != kNoMark) contour_trace_cells(b, Edge{r, b.c1, kAlongY}, 3, kContourOpenColumns);
    for (int c = b.c0; c < b.c1; ++c)
        if (b.mark(Edge{b.r0, c, kAlongX}) != kNoMark) contour_trace_cells(b, Edge{b.r0, c, kAlongX}, 0, kContourOpenRows);
    for (int c = b.c0; c < b.c1; ++c)
        if (b.mark(Edge{b.r1, c, kAlongX}) != kNoMark) contour_trace_cells(b, Edge{b.r1, c, kAlongX}, 2, kContourOpenRows);
    const bool fast = b.output == kContourScreen && b.r0 == 0 && b.c0 == 0 && b.smoothing != 'y' &&
                      !contour_capture_3d_store().on;
    const SkipCounts& s = skip_counts();
    const int columns = b.c1 - b.c0 + 1;
    // By now the contours reaching the border are gone. A closed contour surrounds at least one
    // inner node and so crosses an edge along x on that node's row; scanning those edges of the
    // inner rows is enough to find it.
    for (int r = b.r0 + 1; r < b.r1; ++r) {
        int from = b.c0, to = b.c1 - 1;
        if (b.skip) {
            const int lead = s.row_lead[r - b.r0], trail = s.row_trail[r - b.r0];
            if (lead >= columns) continue;
            // Narrows the scan to edges that can be crossed. With c0 = 0, c1 = 9 and far nodes 3
            // to 6, lead = trail = 3 gives columns 2 to 6, where edge 6 joins nodes 6 and 7.
            from = b.c0 + std::max(lead - 1, 0);
            to = trail > 0 ? b.c1 - trail : b.c1 - 1;
        }
        for (int c = from; c <= to; ++c) {
            const Edge e{r, c, kAlongX};
            if (b.mark(e) == kNoMark) continue;
            if (fast) contour_trace_cells2(b, e);
            else contour_trace_cells(b, e, 0, kContourClosed);
        }
    }
}

// Checks the arguments and describes the block; false when it cannot be traced.
bool make_block(Block& b, std::span<const int32_t> data, int row_step, int column_step, std::span<uint8_t> marks,
                int first_row, int first_column, int last_row, int last_column) {
    // At least two nodes are needed along each axis, so that there is a cell to walk through.
    if (first_row < 0 || first_column < 0 || last_row - first_row < 1 || last_column - first_column < 1) return false;
    if (row_step < 0 || column_step < 0) return false;
    // The steps are not negative, so the last node has the highest index and one test covers the
    // block. 64-bit arithmetic keeps the products from overflowing.
    const int64_t last = int64_t{last_row} * row_step + int64_t{last_column} * column_step;
    if (last >= static_cast<int64_t>(data.size())) return false;
    const int64_t nodes = int64_t{last_row - first_row + 1} * (last_column - first_column + 1);
    if (2 * nodes > static_cast<int64_t>(marks.size())) return false;
    b.data = data.data();
    b.row_step = row_step;
    b.column_step = column_step;
    b.marks = marks.data();
    b.r0 = first_row;
    b.c0 = first_column;
    b.r1 = last_row;
    b.c1 = last_column;
    b.width = last_column - first_column + 1;
    return true;
}

// Resets the marks of the block after a walk found stale marks.
void reset_after_errors(const Block& b) {
    // Runs before marking, so leftovers of the previous trace do not mix with the new level. The
    // reset covers two bytes per node of the present block.
    if (g_contour_errors == 0) return;
    std::printf("ferr = %d\n", g_contour_errors);
    std::memset(b.marks, kNoMark, 2 * static_cast<std::size_t>(b.r1 - b.r0 + 1) * static_cast<std::size_t>(b.width));
    g_contour_errors = 0;
}

int trace_block(Block& b, int32_t level, float x_scale, float y_scale, int output, char smoothing) {
    b.level = level;
    b.x_scale = x_scale;
    b.y_scale = y_scale;
    b.output = output;
    b.smoothing = smoothing;
    reset_after_errors(b);
    mark_block(b);
    walk_block(b);
    return 0;
}

}  // namespace

// --- capture stores -------------------------------------------------------------------------------------

ContourCapture3D& contour_capture_3d_store() {
    static ContourCapture3D store = [] {
        ContourCapture3D s;
        for (auto& a : s.axis) a.assign(kContour3DMax, 0.0f);
        s.edges.assign(2 * static_cast<std::size_t>(kContour3DMax), 0);
        return s;
    }();
    return store;
}

ContourPolylineCapture& contour_polyline_capture() {
    static ContourPolylineCapture capture;
    return capture;
}

// Appends the point count and then x, y pairs: a closed polyline of 3 points stores count 4 and
// takes 9 values. A polyline that does not fit, or whose count exceeds 16 bits, is dropped whole
// and the write position stays put.
void contour_emit_polyline(int n, const int16_t* points, int close, int flip) {
    ContourPolylineCapture& c = contour_polyline_capture();
    if (n <= 0 || points == nullptr) return;
    const int count = close ? n + 1 : n;
    const std::size_t end = std::min(c.end, c.buffer.size());
    if (count > 32767 || c.write > end || end - c.write < 1 + 2 * static_cast<std::size_t>(count)) return;
    const int h = gr_window_height();
    std::size_t at = c.write;
    c.buffer[at++] = static_cast<int16_t>(count);
    for (int i = 0; i < count; ++i) {
        // The extra index of a closed polyline maps back to point 0.
        const int k = i < n ? i : 0;
        c.buffer[at++] = points[2 * k];
        c.buffer[at++] = flip ? clamp16(static_cast<double>(h) - points[2 * k + 1]) : points[2 * k + 1];
    }
    c.write = at;
}

void contour_capture_3d(int n, const int16_t* points, int kind) {
    ContourCapture3D& s = contour_capture_3d_store();
    if (n <= 0 || points == nullptr) return;
    // n points add at most n vertices and n edges, including the closing one, so this single test
    // covers the writes below. On overflow the capture switches itself off and keeps what it
    // already holds.
    if (s.vertex_count + n >= kContour3DMax || s.edge_count + n >= kContour3DMax) {
        error_3d(1);
        s.on = 0;
        return;
    }
    const float ox = static_cast<float>(g_gr_origin_x);
    // Undoes the window flip: height - origin - (height - y) leaves y - origin, counting upward.
    const float top = static_cast<float>(gr_window_height() - g_gr_origin_y);
    const int first = s.vertex_count;
    for (int i = 0; i < n; ++i) {
        if (i > 0 && points[2 * i] == points[2 * i - 2] && points[2 * i + 1] == points[2 * i - 1]) continue;
        const float u = static_cast<float>(points[2 * i]) - ox;
        const float v = top - static_cast<float>(points[2 * i + 1]);
        const float p = s.plane;
        // The constant plane coordinate goes to the first axis for orientation 0, the third for 1
        // and the second otherwise.
        const std::array<float, 3> xyz = s.orientation == 0   ? std::array<float, 3>{p, v, u}
                                         : s.orientation == 1 ? std::array<float, 3>{u, v, p}
                                                              : std::array<float, 3>{u, p, v};
        const int k = s.vertex_count++;
        for (int a = 0; a < 3; ++a) s.axis[a][static_cast<std::size_t>(k)] = xyz[static_cast<std::size_t>(a)];
        // Joins each new vertex to the one before it, but not the first, which would link to the
        // previous polyline.
        if (k > first) {
            s.edges[2 * static_cast<std::size_t>(s.edge_count)] = k - 1;
            s.edges[2 * static_cast<std::size_t>(s.edge_count) + 1] = k;
            ++s.edge_count;
        }
    }
    if (kind == kContourClosed && s.vertex_count - 1 > first) {
        s.edges[2 * static_cast<std::size_t>(s.edge_count)] = s.vertex_count - 1;
        s.edges[2 * static_cast<std::size_t>(s.edge_count) + 1] = first;
        ++s.edge_count;
    }
}

// --- draw operations, skip counts and the block tracers ------------------------------------------

ContourDrawOps contour_set_draw_ops(int output, const ContourDrawOps& ops) {
    ContourDrawOps& slot = ops_of(output);
    const ContourDrawOps before = slot;
    slot = ops;
    return before;
}

ContourDrawOps contour_draw_ops(int output) { return ops_of(output); }

// n and m are last index minus first of rows and columns. For n = 3, m = 5 the arrays start at 0,
// 6, 12 and 20. Call this before the first level of a series, and again when data, region or sign
// of the level changes, since the counts describe the levels already traced.
int contour_init_buffers(int n, int m) {
    SkipCounts& s = skip_counts();
    if (n < 0 || m < 0 || 2 * (int64_t{n} + 3) + 2 * (int64_t{m} + 3) >= kContourSkipPool) {
        // Invalidates earlier counts too, so later blocks are traced in full instead of with the
        // wrong limits.
        s.rows = s.columns = -1;
        return -1;
    }
    uint16_t* p = s.pool.data();
    s.row_lead = p;
    s.row_trail = p + (n + 3);
    s.column_lead = p + 2 * (n + 3);
    s.column_trail = p + 2 * (n + 3) + (m + 3);
    std::fill(s.row_lead, s.row_lead + n + 2, uint16_t{0});
    std::fill(s.row_trail, s.row_trail + n + 2, uint16_t{0});
    std::fill(s.column_lead, s.column_lead + m + 2, uint16_t{0});
    std::fill(s.column_trail, s.column_trail + m + 2, uint16_t{0});
    s.rows = n;
    s.columns = m;
    return 0;
}

int contour_display_block(std::span<const int32_t> data, int row_step, int column_step, std::span<uint8_t> marks,
                          int first_row, int first_column, int last_row, int last_column, int32_t level,
                          float x_scale, float y_scale, int output, char smoothing) {
    Block b{};
    if (!make_block(b, data, row_step, column_step, marks, first_row, first_column, last_row, last_column)) return -1;
    const SkipCounts& s = skip_counts();
    // Only the extents are compared; a block of equal size at another place or with other data
    // would also use the counts.
    b.skip = s.rows == last_row - first_row && s.columns == last_column - first_column;
    return trace_block(b, level, x_scale, y_scale, output == kContourCapture3D ? kContourCapture3D : output,
                       smoothing);
}

int contour_plot_block(std::span<const int32_t> data, int row_step, int column_step, std::span<uint8_t> marks,
                       int first_row, int first_column, int last_row, int last_column, int32_t level, float x_scale,
                       float y_scale, int output, char smoothing) {
    Block b{};
    if (!make_block(b, data, row_step, column_step, marks, first_row, first_column, last_row, last_column)) return -1;
    // Full scans neither read nor change the skip counts, so a plot leaves those of a running
    // screen series intact.
    b.skip = false;
    return trace_block(b, level, x_scale, y_scale, output, smoothing);
}

// Marks without walking, so the marks remain for the caller, who must set them back to 0xFF before
// tracing with the same array.
int contour_mark_edges(std::span<const int32_t> data, int row_step, int column_step, std::span<uint8_t> marks,
                       int first_row, int first_column, int last_row, int last_column, int32_t level) {
    Block b{};
    if (!make_block(b, data, row_step, column_step, marks, first_row, first_column, last_row, last_column)) return -1;
    b.skip = false;
    b.level = level;
    mark_block(b);
    return 0;
}
