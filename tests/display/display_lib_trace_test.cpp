/*
 * Checks how a data set's points become a drawn trace: the points are folded into a high and a low
 * value per pixel column, those values are scaled to pixels, and the result goes out through a
 * table of drawing functions. Many tests build a trace whose points are already in memory, call
 * one step and read the view's fields afterwards. The drawing tests install a recorder for the
 * screen and plot targets, so that calls can be compared as text instead of pixels. Point ranges
 * are 1-based and include both ends, and refused ranges or layouts are expected to return -1.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <cstdio>

#include "common/temp_dir.h"
#include "data/data_log.h"
#include "data/fb_lib.h"
#include "data/region.h"
#include "display/display_lib.h"
#include "display/display_types.h"
#include "toolkit/w_gr_lib.h"

namespace {

// Every drawing call of the trace routines, as text.
struct Recorder {
    // Static because the functions put into the drawing table carry no object. A second Recorder
    // alive at the same time would therefore clear the first one's calls.
    static inline std::vector<std::string> calls;
    static inline int target = 0;  // 1 screen, 2 plot: prefixes "s " / "p "
    static void add(const std::string& s) { calls.push_back((target == kTraceScreen ? "s " : "p ") + s); }
    template <int T>
    struct Ops {
        // The comma operator stores T before add reads target, so the prefix matches the table
        // that was called.
        static void move_to(int x, int y) { target = T, add("move " + xy(x, y)); }
        static void line_to(int x, int y) { target = T, add("line " + xy(x, y)); }
        static void set_colour(int c) { target = T, add("colour " + std::to_string(c)); }
        static void set_line_style(int s) { target = T, add("style " + std::to_string(s)); }
        static void polyline(int n, const int16_t*) { target = T, add("polyline " + std::to_string(n)); }
        static void rect(int x1, int y1, int x2, int y2) { target = T, add("rect " + xy(x1, y1) + " " + xy(x2, y2)); }
        static void fill_rect(int x1, int y1, int x2, int y2) {
            target = T, add("fill " + xy(x1, y1) + " " + xy(x2, y2));
        }
        static void circle(int x, int y, int r) { target = T, add("circle " + xy(x, y) + " " + std::to_string(r)); }
        static void flush() { target = T, add("flush"); }
        static TraceDrawOps table() {
            return TraceDrawOps{move_to, line_to, set_colour, set_line_style, polyline, rect, fill_rect, circle, flush};
        }
    };
    static std::string xy(int x, int y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }

    TraceDrawOps screen_before, plot_before;
    // Swaps in both tables at once and keeps the previous ones, so a call sent to the wrong target
    // is still recorded, under the other prefix.
    Recorder() {
        calls.clear();
        screen_before = trace_set_draw_ops(kTraceScreen, Ops<kTraceScreen>::table());
        plot_before = trace_set_draw_ops(kTracePlot, Ops<kTracePlot>::table());
    }
    // Puts the saved tables back even when an ASSERT leaves the test early, so later tests don't
    // draw into the recorder.
    ~Recorder() {
        trace_set_draw_ops(kTraceScreen, screen_before);
        trace_set_draw_ops(kTracePlot, plot_before);
    }
    static int count(const std::string& prefix) {
        int n = 0;
        // rfind with position 0 can only match at the start of the string, which makes this a
        // prefix test.
        for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    static bool has(const std::string& call) {
        for (const std::string& c : calls)
            if (c == call) return true;
        return false;
    }
};

// Fills both axes alike over a zeroed header. The step is the width divided by the point count:
// 1000 points over 10.0 give 0.01.
SpectrumHeader header_1d(int32_t si, float sf = 400.0f) {
    SpectrumHeader h;
    std::memset(&h, 0, sizeof h);
    h.DataTypeCode = 1;
    h.dim_code = 1;
    for (int k = 0; k < 2; ++k) {
        h.SI[k] = si;
        h.width[k] = 10.0f;
        h.low_edge[k] = 0.0f;
        h.step[k] = 10.0f / static_cast<float>(si);
        h.SF[k] = sf;
    }
    return h;
}

// A loaded trace over its data set's points in the rectangle.
struct Trace {
    SpectrumHeader header;
    std::vector<int32_t> data;
    TraceView t;
    // The header takes its size from points before the body moves them away. The view keeps
    // pointers into data and header, so a Trace must not be copied and data must not be resized.
    // EXPECT is used because gtest's ASSERT macros can't return from a constructor.
    Trace(std::vector<int32_t> points, GrRect r) : header(header_1d(static_cast<int32_t>(points.size()))) {
        data = std::move(points);
        EXPECT_EQ(trace_create(&t, data.data()), 0);
        t.loaded = 1;
        t.data_set = &header;
        t.orientation = 1;
        t.mode = 1;
        const int32_t q[4] = {r.x, r.y, r.w, r.h};
        std::memcpy(t.rect, q, sizeof q);
        std::memcpy(t.trace_rect, q, sizeof q);
    }
    ~Trace() { trace_free(&t); }
    // The envelope interleaves two floats per column, the high value at 2c and the low value at 2c
    // + 1.
    float hi(int c) const { return t.envelope[2 * c]; }
    float lo(int c) const { return t.envelope[2 * c + 1]; }
};

// Point p, counted from 1, has the value (p - 1) * 10, so expected highs and lows can be read off
// a point range.
std::vector<int32_t> ramp(int n) {
    std::vector<int32_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = i * 10;
    return v;
}

TEST(TraceEnvelope, OneColumnPerPointWhenRoomy) {
    Trace tr(ramp(500), {0, 0, 1000, 300});
    const Region r{1, 1, 1, 500};
    ASSERT_EQ(trace_set_region(&r, &tr.t), 0);
    // The rectangle is 1000 wide but there are only 500 points, so the column count stops at the
    // points and high equals low in each column.
    EXPECT_EQ(tr.t.columns, 500);
    for (int c = 0; c < 500; ++c) {
        ASSERT_EQ(tr.hi(c), tr.lo(c));
        ASSERT_EQ(tr.hi(c), c * 10.0f);
    }
    EXPECT_EQ(tr.t.maximum, 4990.0f);
    EXPECT_EQ(tr.t.minimum, 0.0f);
}

TEST(TraceEnvelope, FourPointsPerPixelEachInOneColumn) {
    std::vector<int32_t> v = ramp(4000);
    v[3999] = 1000000;  // the last point lands in the last column
    Trace tr(v, {0, 0, 1000, 300});
    // The range and column count are set by hand because the envelope is computed directly,
    // without trace_set_region. 4000 points over 1000 columns give 4 per column.
    tr.t.first = 1;
    tr.t.last = 4000;
    tr.t.columns = 1000;
    ASSERT_EQ(trace_compute_envelope(&tr.t), 0);
    // Column c holds points 4c + 1 .. 4c + 4.
    EXPECT_EQ(tr.lo(0), 0.0f);
    // Points 1 to 4 hold 0, 10, 20 and 30; the next column starts at point 5 with 40, so no value
    // is shared between neighbours.
    EXPECT_EQ(tr.hi(0), 30.0f);
    EXPECT_EQ(tr.lo(1), 40.0f);
    EXPECT_EQ(tr.hi(1), 70.0f);
    EXPECT_EQ(tr.lo(999), 39960.0f);
    EXPECT_EQ(tr.hi(999), 1000000.0f);
    EXPECT_EQ(tr.t.maximum, 1000000.0f);
}

TEST(TraceEnvelope, TheLastPointIsInTheLastColumnAtAnyWidth) {
    // A falling trace whose last point is its maximum, like a spectrum with a
    // strong signal at its right end.
    std::vector<int32_t> v(16384);
    for (int i = 0; i < 16384; ++i) v[static_cast<std::size_t>(i)] = 1000 - i % 1000;
    v.back() = 50000;
    // Widths cover uneven divisions such as 16384 / 800 = 20.48 points per column, one column
    // fewer than the points, and exactly one point per column.
    for (int width : {800, 1000, 1200, 4096, 16383, 16384}) {
        SCOPED_TRACE(width);
        Trace tr(v, {0, 0, width, 300});
        const Region r{1, 1, 1, 16384};
        ASSERT_EQ(trace_set_region(&r, &tr.t), 0);
        ASSERT_EQ(tr.t.columns, width);
        EXPECT_EQ(tr.hi(width - 1), 50000.0f);
        EXPECT_EQ(tr.t.maximum, 50000.0f);
        // Every point counted once: the columns' ranges tile the points.
        float low = 2.0e9f;
        // The smallest value, 1, first occurs at i = 999, well inside the data, and has to survive
        // as some column's low.
        for (int c = 0; c < width; ++c) low = std::min(low, tr.lo(c));
        EXPECT_EQ(low, 1.0f);
        for (int c = 0; c < width; ++c) ASSERT_GE(tr.hi(c), tr.lo(c)) << c;
    }
}

TEST(TraceEnvelope, FirstPointBelowOneIsReported) {
    Trace tr(ramp(100), {0, 0, 200, 100});
    tr.t.first = 0;
    tr.t.last = 99;
    tr.t.columns = 100;
    // Standard output is captured around the call because the out-of-range start is reported
    // there, while the call itself still succeeds.
    testing::internal::CaptureStdout();
    ASSERT_EQ(trace_compute_envelope(&tr.t), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Problem: fcol = 0\n");
    EXPECT_EQ(tr.hi(0), 0.0f);  // the walk starts at point 1
}

TEST(TraceEnvelope, BuffersGrowToTheColumnsAndNoDataMeansNoEnvelope) {
    Trace tr(ramp(5000), {0, 0, 3000, 300});
    tr.t.first = 1;
    tr.t.last = 5000;
    tr.t.columns = 3000;
    ASSERT_EQ(trace_compute_envelope(&tr.t), 0);
    EXPECT_EQ(tr.t.capacity, 3000);
    // Two envelope floats per column make 6000. The pixel buffer needs four values per column, an
    // x and y pair for both the high and the low, hence 12000.
    EXPECT_GE(tr.t.envelope.size(), 6000u);
    EXPECT_GE(tr.t.points.size(), 12000u);
    // The loaded flag alone decides here: the points are still in memory, yet the envelope is
    // refused.
    tr.t.loaded = 0;
    EXPECT_EQ(trace_compute_envelope(&tr.t), -1);
}

TEST(TraceScale, KeptUntilAutoscale) {
    Trace flat(std::vector<int32_t>(50, 7), {0, 0, 100, 100});
    Region r{1, 1, 1, 50};
    ASSERT_EQ(trace_set_region(&r, &flat.t), 0);
    // All points are 7, so the value range is zero; the scale falls back to 1 instead of becoming
    // 0.
    EXPECT_EQ(flat.t.scale, 1.0f);

    Trace tr(ramp(1000), {0, 0, 500, 110});
    tr.t.baseline = 10.0f;
    r = Region{1, 1, 1, 1000};
    ASSERT_EQ(trace_set_region(&r, &tr.t), 0);
    // The scale is in data units per pixel: the range 9990 - 0 over the 100 pixels left above the
    // baseline, 110 - 10.
    EXPECT_FLOAT_EQ(tr.t.scale, 9990.0f / 100.0f);  // two points a column, the last included
    const float kept = tr.t.scale;
    r = Region{1, 1, 101, 300};
    ASSERT_EQ(trace_set_region_keep_scale(&r, &tr.t), 0);
    EXPECT_EQ(tr.t.scale, kept);
    // Moves 101..300 to 151..350 with the old scale still in force; only the autoscale below
    // adapts it to the values 1500 to 3490.
    ASSERT_EQ(trace_shift(&r, &tr.t, 50), 0);
    EXPECT_EQ(tr.t.scale, kept);
    trace_autoscale(&tr.t);
    EXPECT_FLOAT_EQ(tr.t.scale, (3490.0f - 1500.0f) / 100.0f);  // points 151..350

    const float s = tr.t.scale, mx = tr.t.maximum, mn = tr.t.minimum;
    // Maximum and minimum change along with the scale, so the three stay in proportion and
    // multiplying by the same factor undoes the step.
    trace_scale_divide(&tr.t, 2.0f);
    EXPECT_FLOAT_EQ(tr.t.scale, s / 2);
    EXPECT_FLOAT_EQ(tr.t.maximum, mx / 2);
    EXPECT_FLOAT_EQ(tr.t.minimum, mn / 2);
    trace_scale_multiply(&tr.t, 2.0f);
    EXPECT_FLOAT_EQ(tr.t.scale, s);

    trace_value_range(&tr.t);
    // The baseline is cut to a whole pixel, 13.75 to 13, which leaves 110 - 13 = 97 pixels for the
    // value range.
    EXPECT_EQ(tr.t.baseline, 13.0f);  // 110 / 8
    EXPECT_FLOAT_EQ(tr.t.scale, (3490.0f - 1500.0f) / 97.0f);
}

TEST(TraceScale, ValuesOutsideTheRectangleAreClipped) {
    const int32_t rect[4] = {0, 20, 100, 50};
    const std::vector<float> values = {1000.0f, -1000.0f, 10.0f, 0.0f};
    std::vector<int16_t> points(8, -1);
    // Pixels are x, y pairs, so y values land at odd indices. The value 10 gives 20 + 5 + 10 / 1 =
    // 35, with y growing upwards from the rectangle's lower edge; 1000 is held at 20 + 50 = 70.
    trace_y_pixels(rect, values, 1.0f, 5.0f, points, 4);
    EXPECT_EQ(points[1], 70);  // top edge
    EXPECT_EQ(points[3], 20);  // bottom edge
    EXPECT_EQ(points[5], 35);
    EXPECT_EQ(points[7], 25);
    trace_x_pixels(rect, values, 1.0f, 5.0f, points, 4);
    EXPECT_EQ(points[0], 0);    // large values extend to the left: clipped
    EXPECT_EQ(points[2], 100);
}

TEST(TraceRanges, ShiftAndZoom) {
    Trace tr(ramp(1000), {0, 0, 500, 100});
    Region r{1, 1, 101, 500};
    ASSERT_EQ(trace_set_region(&r, &tr.t), 0);
    // The region is updated together with the view, so the caller's copy keeps matching what is
    // shown.
    ASSERT_EQ(trace_shift(&r, &tr.t, 100), 0);
    EXPECT_EQ(tr.t.first, 201);
    EXPECT_EQ(tr.t.last, 600);
    EXPECT_EQ(r.first_col, 201);
    EXPECT_EQ(r.last_col, 600);

    // Shifts that would reach point 1 or SI are refused as a whole.
    EXPECT_EQ(trace_shift(&r, &tr.t, 400), -1);
    // 600 + 400 lands on SI = 1000 and 201 - 200 lands on 1; both end points count as out of
    // reach, and view and region stay as they were.
    EXPECT_EQ(trace_shift(&r, &tr.t, -200), -1);
    EXPECT_EQ(tr.t.first, 201);
    EXPECT_EQ(r.last_col, 600);

    // Zoom out passing an end: refused, not clamped.
    r = Region{1, 1, 50, 549};
    ASSERT_EQ(trace_set_region(&r, &tr.t), 0);
    // Doubling 500 points adds 250 on each side, which would start at -200.
    EXPECT_EQ(trace_zoom_out(&r, &tr.t, 2), -1);
    EXPECT_EQ(r.first_col, 50);
    EXPECT_EQ(r.last_col, 549);
    // The view still shows 50..549 here; the result 300..699 follows from the region passed in,
    // widened by 100 on each side.
    r = Region{1, 1, 400, 599};
    ASSERT_EQ(trace_zoom_out(&r, &tr.t, 2), 0);
    EXPECT_EQ(r.first_col, 300);
    EXPECT_EQ(r.last_col, 699);

    // Zoom in with factor 1 on 1..5: d = 1.
    r = Region{1, 1, 1, 5};
    ASSERT_EQ(trace_set_region(&r, &tr.t), 0);
    ASSERT_EQ(trace_zoom_in(&r, &tr.t, 1), 0);
    EXPECT_EQ(r.first_col, 2);
    EXPECT_EQ(r.last_col, 4);
    EXPECT_EQ(tr.t.first, 2);

    // Two points are too few to show.
    r = Region{1, 1, 10, 11};
    EXPECT_EQ(trace_set_region(&r, &tr.t), -1);
    EXPECT_EQ(tr.t.first, 2);

    // The _10 form steps by 10 when the step comes out 0, on a region alone.
    r = Region{1, 1, 100, 139};
    // A null view is accepted and only the region changes: 100 + 10 and 139 - 10.
    ASSERT_EQ(trace_zoom_in_10(&r, nullptr, 20), 0);
    EXPECT_EQ(r.first_col, 110);
    EXPECT_EQ(r.last_col, 129);
}

TEST(TraceLayout, BesideATwoDimensionalDisplay) {
    SpectrumHeader ref;
    std::memset(&ref, 0, sizeof ref);
    ref.DataTypeCode = 64;
    ref.dim_code = 2;
    for (int k = 0; k < 2; ++k) {
        ref.SI[k] = 1000;
        ref.width[k] = 10.0f;
        ref.step[k] = 0.01f;
    }
    const Region g{1, 1000, 1, 1000};
    const GrRect q{10, 20, 400, 100};
    // The two SF values sit on either side of the point where the orientation flips, with
    // everything else equal.
    for (float sf : {199.99f, 200.0f}) {
        Trace tr(ramp(1000), {0, 0, 0, 0});
        // Assigning into the existing header keeps the view's data_set pointer valid.
        tr.header = header_1d(1000, sf);
        ASSERT_EQ(trace_on_2d(&ref, &tr.header, &g, &q, &tr.t, kTraceComputeOnly), 0);
        if (sf < 200.0f) {
            EXPECT_EQ(tr.t.orientation, 2);
            EXPECT_EQ(tr.t.baseline, 200.0f);  // rect w / 2
        } else {
            EXPECT_EQ(tr.t.orientation, 1);
            EXPECT_EQ(tr.t.baseline, 49.0f);  // (h - 1) / 2
            EXPECT_EQ(tr.t.columns, 400);
            EXPECT_EQ(tr.t.first, 1);
            EXPECT_EQ(tr.t.last, 1000);
        }
    }
    // A fixed orientation stays.
    Trace fixed(ramp(1000), {0, 0, 0, 0});
    fixed.header = header_1d(1000, 100.0f);
    // SF 100 would otherwise give orientation 2, as the 199.99 case above shows.
    fixed.t.orientation_fixed = 1;
    ASSERT_EQ(trace_on_2d(&ref, &fixed.header, &g, &q, &fixed.t, kTraceComputeOnly), 0);
    EXPECT_EQ(fixed.t.orientation, 1);

    // Too few or too many columns.
    Trace narrow(ramp(1000), {0, 0, 0, 0});
    const GrRect thin{0, 0, 2, 100};
    EXPECT_EQ(trace_on_2d(nullptr, &narrow.header, nullptr, &thin, &narrow.t, kTraceComputeOnly), -1);
    Trace wide(ramp(40000), {0, 0, 0, 0});
    // 32768 is one more than an int16_t pixel coordinate can hold; 40000 points make sure the
    // width, not the data, sets the column count.
    const GrRect huge{0, 0, 32768, 100};
    EXPECT_EQ(trace_on_2d(nullptr, &wide.header, nullptr, &huge, &wide.t, kTraceComputeOnly), -1);

    // A reference range of zero width, and a 3D reference.
    const Region flat{1, 1, 5, 5};
    EXPECT_EQ(trace_on_2d(&ref, &narrow.header, &flat, &q, &narrow.t, kTraceComputeOnly), -1);
    SpectrumHeader cube = ref;
    cube.dim_code = 4;
    EXPECT_EQ(trace_on_2d(&cube, &narrow.header, &g, &q, &narrow.t, kTraceComputeOnly), -1);
}

TEST(TraceLayout, UnreadablePointsStayUnloaded) {
    vexa_test::LoggedDir logged;
    std::vector<int32_t> data(100);
    SpectrumHeader h = header_1d(100);
    std::strcpy(h.path, "/nonexistent/1r");
    TraceView t;
    ASSERT_EQ(trace_create(&t, data.data()), 0);
    const GrRect q{0, 0, 100, 100};
    EXPECT_EQ(trace_on_2d(nullptr, &h, nullptr, &q, &t, kTraceComputeOnly), -1);
    EXPECT_EQ(t.loaded, 0);
    Recorder rec;
    // Drawing an unloaded view has to return before its first drawing call, so not even a colour
    // change is recorded.
    trace_draw(&q, &t, kTraceScreen);
    EXPECT_TRUE(Recorder::calls.empty());
    trace_free(&t);
}

TEST(TraceDraw, ModesOnScreenAndPlot) {
    struct Case {
        int mode, target;
        const char* expect;  // a call that must be there
        int expect_count;    // how many calls start with prefix
        const char* prefix;
    };
    // Ten points give ten columns and so 20 pixel positions, which is where the counts of 20 come
    // from. The baseline lies at 0.05 * 100 = 5 and runs to the right edge at x = 70.
    const Case cases[] = {
        {1, kTraceScreen, "s polyline 20", 1, "s polyline"},
        {5, kTraceScreen, "s style 2", 1, "s polyline"},
        {2, kTraceScreen, "s colour 22", 20, "s rect"},
        {3, kTracePlot, "p colour 22", 20, "p fill"},
        {4, kTracePlot, "p line (70,5)", 21, "p line"},  // 20 sticks and the baseline
        {6, kTraceScreen, "s colour 22", 20, "s circle"},
        {6, kTracePlot, "p colour 22", 20, "p circle"},
        {7, kTraceScreen, "s colour 22", 0, "s line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " target " << c.target);
        Trace tr(ramp(10), {0, 0, 0, 0});
        tr.t.mode = c.mode;
        tr.t.first = 1;
        tr.t.last = 10;
        tr.t.baseline_fraction = 0.05f;
        Recorder rec;
        const GrRect q{0, 0, 70, 100};
        trace_draw(&q, &tr.t, c.target);
        EXPECT_TRUE(Recorder::has(c.expect));
        EXPECT_EQ(Recorder::count(c.prefix), c.expect_count);
        if (c.mode == 6) {
            // Call 0 sets the colour, so call 1 is the first circle, whose text ends with the
            // radius.
            EXPECT_EQ(Recorder::calls[1].back(), c.target == kTraceScreen ? '1' : '2');  // radius
        }
    }
}

TEST(TraceDraw, ZeroLineAndColours) {
    Trace tr(ramp(10), {0, 0, 0, 0});
    tr.t.first = 1;
    tr.t.last = 10;
    tr.t.zero_line = 1;
    tr.t.colour = 5;
    tr.t.baseline_fraction = 0.1f;
    Recorder rec;
    const GrRect q{3, 4, 50, 100};
    trace_draw(&q, &tr.t, kTraceScreen);
    // The whole sequence is compared because order matters: the zero line comes after the trace,
    // and style 0 is restored before the flush. Its height is 4 + 0.1 * 100 = 14, from x = 3 to 3
    // + 50.
    const std::vector<std::string> want = {"s colour 5", "s polyline 20", "s colour 24", "s style 2",
                                           "s move (3,14)", "s line (53,14)", "s style 0", "s flush"};
    EXPECT_EQ(Recorder::calls, want);
}

TEST(TraceDraw, LaysOutAgainOnlyAfterAResize) {
    Trace tr(ramp(100), {0, 0, 0, 0});
    tr.t.first = 1;
    tr.t.last = 100;
    tr.t.baseline_default = 30.0f;
    Recorder rec;
    GrRect q{0, 0, 50, 100};
    trace_draw(&q, &tr.t, kTraceScreen);
    EXPECT_EQ(tr.t.columns, 50);
    EXPECT_EQ(tr.t.baseline, 30.0f);
    int lo = 0, hi = 0;
    // With -1 for both columns the results come back as 100000 and 0; a low above the high means
    // that nothing was covered.
    polyline_y_range(&tr.t, -1, -1, &lo, &hi);
    EXPECT_EQ(lo, 100000);
    EXPECT_EQ(hi, 0);

    q = GrRect{40, 40, 50, 100};  // moved only: no new layout
    tr.t.baseline_default = 10.0f;
    trace_draw(&q, &tr.t, kTraceScreen);
    EXPECT_EQ(tr.t.baseline, 30.0f);
    EXPECT_EQ(tr.t.rect[0], 0);

    q = GrRect{0, 0, 80, 40};  // resized: new columns and baseline (40 / 2 < 10? no)
    trace_draw(&q, &tr.t, kTraceScreen);
    EXPECT_EQ(tr.t.columns, 80);
    EXPECT_EQ(tr.t.baseline, 10.0f);
    tr.t.baseline_default = 30.0f;  // 40 / 2 < 30: h / 6
    // The size is unchanged, so without this call the new default would go unnoticed. 40 / 6 is
    // then cut to 6.
    trace_invalidate(&tr.t);
    trace_draw(&q, &tr.t, kTraceScreen);
    EXPECT_EQ(tr.t.baseline, 6.0f);

    // Too narrow a rectangle draws nothing.
    Recorder::calls.clear();
    const GrRect thin{0, 0, 1, 40};
    trace_draw(&thin, &tr.t, kTraceScreen);
    EXPECT_TRUE(Recorder::calls.empty());
}

TEST(TraceLayout, ReadsThePointsOnceAndDrawsOnTheTarget) {
    vexa_test::TempDir dir;
    std::vector<int32_t> file_points(100);
    for (int i = 0; i < 100; ++i) file_points[i] = (i % 10) * 100;
    const std::string path = dir.write(
        "1r", std::string(reinterpret_cast<const char*>(file_points.data()), file_points.size() * sizeof(int32_t)));
    SpectrumHeader h = header_1d(100);
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    // Filled with -1, a value the file doesn't contain, so equality with the file's points shows
    // that they were read.
    std::vector<int32_t> data(100, -1);
    TraceView t;
    ASSERT_EQ(trace_create(&t, data.data()), 0);
    t.baseline_default = 10.0f;
    Recorder rec;
    const GrRect q{0, 0, 200, 101};
    ASSERT_EQ(trace_on_2d(nullptr, &h, nullptr, &q, &t, kTraceScreen), 0);
    EXPECT_EQ(t.loaded, 1);
    EXPECT_EQ(data, file_points);
    EXPECT_EQ(t.data_set, &h);
    EXPECT_EQ(t.first, 1);
    EXPECT_EQ(t.last, 100);
    // The 200 pixel width exceeds the 100 points, so there are 100 columns and a polyline of 200
    // positions.
    EXPECT_EQ(t.columns, 100);
    EXPECT_EQ(t.rect[3], 100);  // Q.h - 1
    EXPECT_EQ(t.baseline, 10.0f);
    const std::vector<std::string> want = {"s colour 22", "s polyline 200", "s flush"};
    EXPECT_EQ(Recorder::calls, want);
    // The plot target draws by moves and lines.
    Recorder::calls.clear();
    ASSERT_EQ(trace_on_2d(nullptr, &h, nullptr, &q, &t, kTracePlot), 0);
    // The same 200 positions as on screen: one move to the first, then 199 lines.
    EXPECT_EQ(Recorder::count("p move"), 1);
    EXPECT_EQ(Recorder::count("p line"), 199);
    EXPECT_EQ(t.baseline, 12.0f);  // plot scale: rect h / 8
    trace_free(&t);
}

}  // namespace
