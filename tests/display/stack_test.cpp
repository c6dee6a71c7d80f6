/*
 * Checks the stacked plot, which draws the rows of a data block one behind another and hides what
 * lies behind earlier rows. A StackRecorder replaces the drawing functions of screen and plot and
 * turns each call into a short text, so a whole drawing can be compared as a list of strings. As
 * its list is static, a new recorder starts it afresh. Besides whole plots, the tests call the
 * steps beneath them directly: the shift of the data to zero, the two horizon tracers and the
 * search for crossings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "display/stack_lib.h"
#include "toolkit/w_gr_lib.h"

namespace {

// Every call of the stacked plot on both devices, as text.
struct StackRecorder {
    // Shared by both outputs, and the texts do not say which one was used; the test tells that
    // from the device it passes to stack_plot.
    static inline std::vector<std::string> calls;
    static std::string xy(int x, int y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }
    static void move_to(int x, int y) { calls.push_back("move " + xy(x, y)); }
    static void line_to(int x, int y) { calls.push_back("line " + xy(x, y)); }
    static void flush() { calls.push_back("flush"); }
    static void set_colour(int c) { calls.push_back("colour " + std::to_string(c)); }
    static void set_clip(int x1, int y1, int x2, int y2) { calls.push_back("clip " + xy(x1, y1) + xy(x2, y2)); }
    static void clip_off(int, int, int, int) { calls.push_back("clip off"); }
    static void draw_to_pixmap(int n) { calls.push_back("to pixmap " + std::to_string(n)); }
    static void pixmap_clear(const GrRect*, int n) { calls.push_back("clear pixmap " + std::to_string(n)); }
    static void pixmap_show(int n) { calls.push_back("show pixmap " + std::to_string(n)); }
    static void draw_to_window() { calls.push_back("to window"); }
    static void draw_rect(const GrRect* r) { calls.push_back("rect " + xy(r->x, r->y) + xy(r->w, r->h)); }

    StackDrawOps screen_before, plot_before;
    StackRecorder() {
        calls.clear();
        // One table serves both outputs. It is filled by position, so the order must be that of
        // the members of StackDrawOps.
        const StackDrawOps ops{move_to,        line_to,      flush,       set_colour,     set_clip, clip_off,
                               draw_to_pixmap, pixmap_clear, pixmap_show, draw_to_window, draw_rect};
        screen_before = stack_set_draw_ops(kStackScreen, ops);
        plot_before = stack_set_draw_ops(kStackPlot, ops);
    }
    ~StackRecorder() {
        stack_set_draw_ops(kStackScreen, screen_before);
        stack_set_draw_ops(kStackPlot, plot_before);
    }
    // The drawing calls only (moves and lines), flushes left out.
    static std::vector<std::string> strokes() {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.rfind("move", 0) == 0 || c.rfind("line", 0) == 0) out.push_back(c);
        return out;
    }
};

TEST(StackPlot, SecondRowHiddenBehindThePeakAndScaleKept) {
    StackRecorder rec;
    std::vector<int32_t> data = {0, 10, 0, 0, 0, 0};
    const GrRect r{0, 0, 100, 100};
    double scale = 0.0;
    // The peak of 10 fills the height of 100, and the second row starts 50 higher, at 100 / 2
    // rows. The flank from (0,0) to (50,100) reaches 50 at x = 25 and the other falls below it at
    // x = 75, so the flat row is broken between these points.
    stack_plot(&r, data, 2, 3, &scale, 1.0, 0, kStackPlot, 0, kStackOneSign);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"move (0,0)", "line (50,100)", "line (100,0)", "move (0,50)",
                                                  "line (25,50)", "move (75,50)", "line (100,50)", "flush"}));
    EXPECT_DOUBLE_EQ(scale, 10.0);
    // The stored scale is used again: a block twice as high draws twice as high.
    StackRecorder again;
    std::vector<int32_t> taller = {0, 20, 0, 0, 0, 0};
    // The scale of 10 left by the first call gives 10 pixels per unit, so the value 20 reaches
    // 200, beyond the rectangle. A scale of 0, as in the first call, is replaced by the block's
    // own.
    stack_plot(&r, taller, 2, 3, &scale, 1.0, 0, kStackPlot, 0, kStackOneSign);
    EXPECT_EQ(again.strokes()[1], "line (50,200)");
    EXPECT_DOUBLE_EQ(scale, 10.0);
}

TEST(StackPlot, ShiftToZeroAndTheSignModes) {
    std::vector<int32_t> block = {-50, 0, 50, 10, -20, 0};
    std::vector<int32_t> shifted = block;
    // The block is rewritten in place and its span returned. With both signs kept, the minimum -50
    // moves to 0, so 50 becomes 100 and -20 becomes 30.
    EXPECT_DOUBLE_EQ(stack_rows_extrema(shifted, 2, 3, kStackOneSign), 100.0);
    EXPECT_EQ(shifted, (std::vector<int32_t>{0, 50, 100, 60, 30, 50}));
    std::vector<int32_t> positive = block;
    EXPECT_DOUBLE_EQ(stack_rows_extrema(positive, 2, 3, kStackPositive), 50.0);
    EXPECT_EQ(positive, (std::vector<int32_t>{0, 0, 50, 10, 0, 0}));
    std::vector<int32_t> negative = block;
    // Positive values are cut to 0 before the shift by 50. That is why 50, 10 and 0 all end at 50,
    // while -20 becomes 30.
    EXPECT_DOUBLE_EQ(stack_rows_extrema(negative, 2, 3, kStackNegative), 50.0);
    EXPECT_EQ(negative, (std::vector<int32_t>{0, 50, 50, 50, 30, 50}));
    // Values past the int32 range after the shift stay at its end.
    std::vector<int32_t> wide = {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    // The shifted maximum would be 2^32 - 1, about twice what an int32 holds; without the limit it
    // would wrap around to a negative height.
    stack_rows_extrema(wide, 1, 2, kStackOneSign);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(wide[1], std::numeric_limits<int32_t>::max());
}

TEST(StackPlot, PerspectiveNarrowsTheTraceAndShiftsEveryRow) {
    StackRecorder rec;
    std::vector<int32_t> data(8 * 32, 0);  // flat rows: each one above the one before, drawn in one stroke
    const GrRect rect{0, 0, 500, 400};
    stack_plot(&rect, data, 8, 32, nullptr, 1.0, 1, kStackPlot, 0, kStackOneSign);
    // In perspective the trace takes 1 / 1.25 of the width: 400 pixels over 31 gaps, or 12.9 per
    // point. This leaves room for the shift of the later rows.
    const double sx = std::trunc(500 / 1.25) / 31;
    // Every row is one move and its lines; the last row starts 7 points right of the first.
    std::vector<int> starts;
    for (const auto& c : rec.strokes())
        if (c.rfind("move", 0) == 0) starts.push_back(std::stoi(c.substr(6)));
    ASSERT_EQ(starts.size(), 8u);
    EXPECT_EQ(starts.front(), 0);
    // Seven points of 12.9 pixels are 90.3, which rounds to 90.
    EXPECT_EQ(starts[7], static_cast<int>(sx * 7 + 0.5));
    // The first row ends at the trace width, not the rectangle's.
    EXPECT_EQ(rec.strokes()[31], "line (" + std::to_string(static_cast<int>(sx * 31 + 0.5)) + ",0)");
}

TEST(StackPlot, RowBelowEverythingDrawsNoLineInModeZero) {
    std::vector<double> x = {0, 1, 2, 3};
    std::vector<double> level = {10, 10, 10, 10}, cv(4, 0.0), cx(4, 0.0);
    const std::vector<double> row = {1, 2, 3, 2};
    StackRecorder rec;
    // The horizon of 10 is above all values of the row. The pen is still placed at the first
    // point, with 1 + 0.5 cut to 1, but no line follows and the horizon must stay as it was.
    stack_trace_hidden({0, 0}, x, {level, cv, cx}, row, 10.0, 1.0, 4, 0, 0, StackRecorder::move_to,
                       StackRecorder::line_to);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"move (0,1)"}));
    EXPECT_EQ(level, (std::vector<double>{10, 10, 10, 10}));
}

TEST(StackPlot, ModeOneSegmentFromBelowToAbove) {
    // Upper horizon at 10, lower at 0; the segment runs from -10 to 20.
    std::vector<double> x = {0, 1};
    std::vector<double> up = {10, 10}, ucv(2, 0.0), ucx(2, 0.0);
    std::vector<double> lo = {0, 0}, lcv(2, 0.0), lcx(2, 0.0);
    const std::vector<double> row = {-10, 20};
    StackRecorder rec;
    // The x scale of 30 turns the crossings at 1/3 and 2/3 into pixels 10 and 20. The part between
    // the horizons is hidden, so the pen is lifted there, and the end at 20 becomes the new upper
    // horizon.
    stack_trace_hidden2({0, 0}, x, {up, ucv, ucx}, {lo, lcv, lcx}, row, 30.0, 1.0, 2, 0, 0, StackRecorder::move_to,
                        StackRecorder::line_to);
    // Crossings at x = 1/3 (value 0) and 2/3 (value 10); -10 + 0.5 truncates to -9.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"move (0,-9)", "line (10,0)", "move (20,10)", "line (30,20)"}));
    EXPECT_DOUBLE_EQ(up[1], 20.0);
    EXPECT_DOUBLE_EQ(lo[1], 0.0);
}

TEST(StackPlot, CrossingsThroughAStoredBendAndParallelSegments) {
    // Horizon 0 -> 10 on segment 0 with a stored bend at (0.5, 2).
    std::vector<double> x = {0, 1};
    std::vector<double> level = {0, 10}, cv = {2, 0}, cx = {0.5, 0};
    const std::vector<double> row = {1, 1};
    double ox = 0, ov = 0;
    // The bend splits the horizon segment into a part of slope 4 and a part of slope 16. Each part
    // has to be tried, as a crossing counts only within its own range of x; the accepted one then
    // replaces the stored bend position.
    stack_line_intersect({level, cv, cx}, row, x, &ox, &ov, 0, 1, 0, 1);
    // The part after the bend: 2 + 16 (x - 0.5) = 1 gives x < 0.5, refused; the
    // part before it: 4 x = 1 at x = 0.25.
    EXPECT_DOUBLE_EQ(ox, 0.25);
    EXPECT_DOUBLE_EQ(ov, 1.0);
    EXPECT_DOUBLE_EQ(cx[0], 0.25);
    // A row segment parallel to the horizon segment: its end point.
    std::vector<double> flat = {3, 3}, fcv(2, 0.0), fcx(2, 0.0);
    const std::vector<double> same = {5, 5};
    // Parallel lines have no crossing and would lead to a division by zero, so the row's end point
    // (1, 5) is returned instead.
    stack_line_intersect({flat, fcv, fcx}, same, x, &ox, &ov, 0, 1, 0, 1);
    EXPECT_DOUBLE_EQ(ox, 1.0);
    EXPECT_DOUBLE_EQ(ov, 5.0);
}

TEST(StackPlot, ScreenClipsOrDrawsIntoThePixmap) {
    std::vector<int32_t> data = {0, 10, 0, 0, 0, 0};
    const GrRect r{20, 30, 100, 100};
    {
        StackRecorder rec;
        stack_plot(&r, data, 2, 3, nullptr, 1.0, 0, kStackScreen, 0, kStackOneSign);
        ASSERT_GE(rec.calls.size(), 4u);
        // The clip takes two corners and not a size: 20 + 100 and 30 + 100.
        EXPECT_EQ(rec.calls[1], "clip (20,30)(120,130)");
        EXPECT_EQ(rec.calls[2], "move (20,30)");
        const size_t n = rec.calls.size();
        EXPECT_EQ(rec.calls[n - 4], "clip off");
        EXPECT_EQ(rec.calls[n - 2], "rect (20,30)(100,100)");
        EXPECT_EQ(rec.calls[n - 1], "flush");
    }
    {
        std::vector<int32_t> again = {0, 10, 0, 0, 0, 0};
        StackRecorder rec;
        // A pixmap number other than 0 selects drawing off the window. The strokes then count from
        // the pixmap's own corner, while the frame comes after the return to the window and uses
        // window coordinates again.
        stack_plot(&r, again, 2, 3, nullptr, 1.0, 0, kStackScreen, 5, kStackOneSign);
        EXPECT_EQ(rec.calls[1], "to pixmap 5");
        EXPECT_EQ(rec.calls[2], "clear pixmap 5");
        EXPECT_EQ(rec.calls[3], "move (0,0)");  // the pixmap's origin
        const size_t n = rec.calls.size();
        EXPECT_EQ(rec.calls[n - 5], "show pixmap 5");
        EXPECT_EQ(rec.calls[n - 4], "to window");
        EXPECT_EQ(rec.calls[n - 2], "rect (20,30)(100,100)");
    }
}

TEST(StackPlot, BadInputDrawsNothing) {
    const GrRect r{0, 0, 100, 100};
    std::vector<int32_t> data(64, 1);
    struct Case {
        int rows, columns;
        double factor;
    };
    // In order: a single column, no rows, a factor of 0, a NaN factor, and 9 * 8 = 72 values asked
    // of a block of 64. The two factor cases have a size that fits, so the factor alone must stop
    // them.
    const Case cases[] = {{4, 1, 1.0}, {0, 8, 1.0}, {4, 8, 0.0}, {4, 8, std::nan("")}, {9, 8, 1.0}};
    for (const Case& c : cases) {
        StackRecorder rec;
        stack_plot(&r, data, c.rows, c.columns, nullptr, c.factor, 1, kStackPlot, 0, kStackBothSigns);
        EXPECT_TRUE(rec.calls.empty()) << c.rows << " x " << c.columns;
    }
    // A flat block, and a block wider than the old fixed working arrays, draw
    // inside their arrays.
    StackRecorder rec;
    std::vector<int32_t> flat(3 * 5, 7);
    // Equal values have a span of 0, which cannot serve as a divisor for the height, yet the rows
    // still have to appear.
    stack_plot(&r, flat, 3, 5, nullptr, 1.0, 1, kStackPlot, 0, kStackOneSign);
    EXPECT_FALSE(rec.calls.empty());
    std::vector<int32_t> wide(40 * 3000);
    // Spreads the values over -500 to 499 in a fixed, uneven order, so the rows cross one another
    // often and the result is the same in each run.
    for (size_t k = 0; k < wide.size(); ++k) wide[k] = static_cast<int32_t>((k * 7919) % 1000) - 500;
    stack_plot(&r, wide, 40, 3000, nullptr, 2.0, 1, kStackPlot, 0, kStackBothSigns);
}

}  // namespace
