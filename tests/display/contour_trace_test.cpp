/*
 * Runs the contour tracer over small generated integer blocks and compares what it emits with
 * crossings worked out by hand or with a second trace by another route. A trace takes values, a
 * marks array and a level, and must hand the marks back unmarked, so several tests reuse one marks
 * object. Output goes to recording draw operations, to a polyline buffer or to the 3D store. These
 * outputs, the skip counts, the error count and the drawing origin are process-wide state, which
 * the fixture resets around each test. Coordinates at scale 1 are sixteenths of a node spacing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "display/contour_test_support.h"
#include "display/contour_trace.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_lib.h"

namespace {

using contour_test::DrawRecorder;
using contour_test::Points;

// Marks area for one block, two bytes per node: byte 2 * node is the edge along y, byte 2 * node +
// 1 the edge along x. 0xFF means no crossing. It has to start out this way, because a leftover
// mark is reported as an error by the tracer.
struct TraceMarks {
    std::vector<uint8_t> bytes;
    explicit TraceMarks(std::size_t nodes) : bytes(2 * nodes, 0xFF) {}
    bool clean() const { return contour_test::all_unmarked(bytes.data(), bytes.size()); }
};

// Traces a whole row-major block on the screen.
void trace_screen(const std::vector<int32_t>& v, int rows, int columns, TraceMarks& m, int32_t level, float xs,
                  float ys, char smoothing = 'n') {
    // ASSERT_EQ returns from this helper only, so a failed trace is recorded but the calling test
    // goes on. The row and column limits passed are inclusive, hence rows - 1 and columns - 1.
    ASSERT_EQ(contour_display_block(v, columns, 1, m.bytes, 0, 0, rows - 1, columns - 1, level, xs, ys,
                                    kContourScreen, smoothing),
              0);
}

// Gives each test a known tracer state. The recorder member is constructed before SetUp and
// destroyed after TearDown, so the real drawing operations are out of reach for the whole test and
// are put back at the end.
class ContourTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_contour_errors = 0;
        contour_init_buffers(-1, -1);  // no skip counts from an earlier test
        gr_set_origin_xy(0, 0);
    }
    // Runs after the test body has returned, when buffers local to the test are already gone. The
    // polyline capture may still refer to one of them, so it must be replaced here before another
    // test traces anything.
    void TearDown() override {
        contour_polyline_capture() = ContourPolylineCapture{};
        ContourCapture3D& s = contour_capture_3d_store();
        s.on = 0;
        s.vertex_count = s.edge_count = 0;
        g_contour_errors = 0;
    }
    DrawRecorder rec_;
};

TEST_F(ContourTraceTest, MarksHoldTheCrossingInSixteenths) {
    TraceMarks m(4);
    // Row 0 is 0, 0 and row 1 is 0, 100. Level 50 lies halfway on the two edges that end at the
    // 100, so both marks are 16 * 50 / 100 = 8. They sit at byte 2 (node 1, along y) and byte 5
    // (node 2, along x).
    const std::vector<int32_t> v{0, 0, 0, 100};
    ASSERT_EQ(contour_mark_edges(v, 2, 1, m.bytes, 0, 0, 1, 1, 50), 0);
    // Node (0,1) along y and node (1,0) along x end at the 100.
    const std::vector<uint8_t> want{0xFF, 0xFF, 8, 0xFF, 0xFF, 8, 0xFF, 0xFF};
    EXPECT_EQ(m.bytes, want);

    struct Case {
        int32_t a, b, level;
        int mark;
    };
    // The mark counts from the first node: 100 to 50 at level 50 is crossed at the far end, giving
    // 16, while 50 to 100 is crossed at the near end, giving 0. Two values equal to the level make
    // no crossing. From -1 to 100, level 0 lies at 16 / 101 of a sixteenth, which is stored as 0.
    for (const Case& c : {Case{50, 50, 50, 0xFF}, Case{100, 50, 50, 16}, Case{0, 100, 0, 0}, Case{-1, 100, 0, 0},
                          Case{50, 100, 50, 0}, Case{10, 20, 30, 0xFF}}) {
        TraceMarks e(2);
        const std::vector<int32_t> col{c.a, c.b};
        ASSERT_EQ(contour_mark_edges(col, 1, 1, e.bytes, 0, 0, 1, 0, c.level), -1);  // one column: no cell
        // Each value fills a whole row, so byte 0, the edge along y from node (0,0), runs from a
        // to b.
        const std::vector<int32_t> block{c.a, c.a, c.b, c.b};
        TraceMarks f(4);
        ASSERT_EQ(contour_mark_edges(block, 2, 1, f.bytes, 0, 0, 1, 1, c.level), 0);
        EXPECT_EQ(f.bytes[0], c.mark) << c.a << " " << c.b << " " << c.level;
    }
}

TEST_F(ContourTraceTest, TwoPointContourIsDrawnNowhere) {
    // Level 50 cuts off a single corner and crosses just two edges. Such a path is too short to
    // draw, yet its marks still have to be reset to 0xFF.
    const std::vector<int32_t> v{0, 0, 0, 100};
    for (int output : {kContourScreen, kContourPlot}) {
        TraceMarks m(4);
        ASSERT_EQ(contour_display_block(v, 2, 1, m.bytes, 0, 0, 1, 1, 50, 4.0f, 4.0f, output, 'n'), 0);
        EXPECT_TRUE(m.clean());
    }
    EXPECT_TRUE(DrawRecorder::lines.empty());
    // Blocks below 2 x 2 and short marks areas are refused.
    TraceMarks small(3);
    // Three nodes give 6 mark bytes, while a 2 x 2 block needs 8.
    EXPECT_EQ(contour_display_block(v, 2, 1, small.bytes, 0, 0, 1, 1, 50, 1, 1, kContourScreen, 'n'), -1);
    EXPECT_EQ(contour_display_block(v, 2, 1, small.bytes, 0, 0, 2, 1, 50, 1, 1, kContourScreen, 'n'), -1);
}

TEST_F(ContourTraceTest, SaddleEnteredFromBelowTurnsLeft) {
    // Highs on the anti-diagonal of the saddle cell (rows 1-2, columns 1-2);
    // the first closed walk enters it from below and takes the left crossing
    // first, so one contour joins both highs (the right one would part them).
    std::vector<int32_t> v(16, 0);
    v[1 * 4 + 2] = 100;
    v[2 * 4 + 1] = 100;
    TraceMarks m(16);
    ASSERT_EQ(contour_plot_block(v, 4, 1, m.bytes, 0, 0, 3, 3, 50, 1.0f, 1.0f, kContourPlot, 'n'), 0);
    ASSERT_EQ(DrawRecorder::lines.size(), 1u);
    const Points& p = DrawRecorder::lines[0].points;
    // Each high has four crossed edges around it, none shared, so the joined contour has 8
    // crossings plus the repeated first point. Parted contours would have 5 points each.
    ASSERT_EQ(p.size(), 9u);
    // x = 24 is column 1.5 and y = 16 is row 1, the edge between the 0 at (1,1) and the 100 at
    // (1,2). The next point, (16, 24), lies on column 1 at row 1.5.
    EXPECT_EQ(p[0], std::make_pair(24, 16));  // the bottom crossing
    EXPECT_EQ(p[1], std::make_pair(16, 24));  // then the left one
    EXPECT_EQ(p[8], p[0]);
    EXPECT_TRUE(m.clean());
}

TEST_F(ContourTraceTest, CentralPeakGivesOneClosedContourAndItsSpline) {
    // Half height lies at radius 4 * sqrt(2 ln 2), about 4.7 nodes, so the contour cuts ten rows
    // and ten columns twice each. That makes about 40 crossings, well below the 126 points at
    // which smoothing stops.
    const auto v = contour_test::gaussian_block(64, 64, {{31.5, 31.5, 4.0, 10000.0}});
    TraceMarks m(64 * 64);
    trace_screen(v, 64, 64, m, 5000, 2.0f, 2.0f);
    ASSERT_EQ(DrawRecorder::lines.size(), 1u);
    const Points traced = DrawRecorder::lines[0].points;
    const std::size_t n = traced.size();
    ASSERT_GT(n, 4u);
    ASSERT_LT(n, 126u);
    EXPECT_EQ(traced.front(), traced.back());
    EXPECT_TRUE(m.clean());

    DrawRecorder::clear();
    trace_screen(v, 64, 64, m, 5000, 2.0f, 2.0f, 'y');
    ASSERT_EQ(DrawRecorder::lines.size(), 1u);
    EXPECT_EQ(DrawRecorder::lines[0].kind, 'g');
    // The last traced point only repeats the first, so n points span n - 1 segments, and the
    // spline yields three points for each: 41 traced points would become 120.
    EXPECT_EQ(DrawRecorder::lines[0].points.size(), 3 * (n - 1));

    // A contour of 126 points or more is drawn as traced.
    const auto wide = contour_test::gaussian_block(128, 128, {{63.5, 63.5, 30.0, 10000.0}});
    // Here the half-height radius is about 35 nodes, which gives roughly 280 crossings and still
    // leaves the contour closed inside the block.
    TraceMarks mw(128 * 128);
    DrawRecorder::clear();
    trace_screen(wide, 128, 128, mw, 5000, 1.0f, 1.0f);
    ASSERT_EQ(DrawRecorder::lines.size(), 1u);
    const std::size_t long_n = DrawRecorder::lines[0].points.size();
    ASSERT_GE(long_n, 126u);
    DrawRecorder::clear();
    trace_screen(wide, 128, 128, mw, 5000, 1.0f, 1.0f, 'y');
    ASSERT_EQ(DrawRecorder::lines.size(), 1u);
    EXPECT_EQ(DrawRecorder::lines[0].points.size(), long_n);
}

// A one-node-wide serpentine ridge through a 512 x 512 block.
std::vector<int32_t> serpentine_512() {
    constexpr int n = 512;
    std::vector<int32_t> v(n * n, 0);
    // Ridges lie on rows 2, 6, 10 and so on, three zero rows apart so that their outlines stay
    // separate. The connectors alternate between column 509 and column 2, joining everything into
    // one ridge with a single outline. The zero border keeps that outline closed.
    for (int r = 2; r < n - 2; r += 4) {
        for (int c = 2; c < n - 2; ++c) v[r * n + c] = 100;
        const int turn = ((r - 2) / 4) % 2 == 0 ? n - 3 : 2;
        for (int k = 1; k < 4 && r + k < n - 2; ++k) v[(r + k) * n + turn] = 100;
    }
    return v;
}

TEST_F(ContourTraceTest, LongContourComesInJoinedPieces) {
    const auto v = serpentine_512();
    for (int output : {kContourScreen, kContourPlot}) {
        SCOPED_TRACE(output);
        DrawRecorder::clear();
        TraceMarks m(512 * 512);
        ASSERT_EQ(contour_display_block(v, 512, 1, m.bytes, 0, 0, 511, 511, 50, 1.0f, 1.0f, output, 'n'), 0);
        ASSERT_GT(DrawRecorder::lines.size(), 2u);
        std::size_t total = 0;
        for (std::size_t i = 0; i < DrawRecorder::lines.size(); ++i) {
            const Points& p = DrawRecorder::lines[i].points;
            total += p.size();
            // Each piece must start on the last point of the one before, otherwise the drawn line
            // would have a gap. These shared points are counted twice in total.
            if (i > 0) EXPECT_EQ(DrawRecorder::lines[i - 1].points.back(), p.front()) << i;
        }
        EXPECT_GT(total, 16384u);
        EXPECT_EQ(DrawRecorder::lines.front().points.front(), DrawRecorder::lines.back().points.back());
        EXPECT_TRUE(m.clean());
    }
}

TEST_F(ContourTraceTest, SkipCountsAndFastPathChangeNothing) {
    constexpr int rows = 96, columns = 80;
    const auto v = contour_test::gaussian_block(rows, columns,
                                                {{30.0, 25.0, 6.0, 80000.0}, {60.0, 55.0, 7.0, -60000.0}});
    std::vector<int32_t> levels;
    for (int k = 1; k <= 8; ++k) levels.push_back(5000 * k + 900);
    for (int k = 1; k <= 8; ++k) levels.push_back(-4000 * k - 700);
    TraceMarks m(rows * columns);
    // Each level alone through the general walk: the block at offset (1, 1) of a larger one.
    std::vector<int32_t> framed((rows + 2) * (columns + 2), 0);
    for (int r = 0; r < rows; ++r)
        std::copy_n(v.begin() + r * columns, columns, framed.begin() + (r + 1) * (columns + 2) + 1);
    std::vector<std::vector<Points>> alone;
    for (int32_t level : levels) {
        DrawRecorder::clear();
        // Fresh skip counts for every other level, none for the rest.
        const bool fresh = alone.size() % 2 == 0;
        ASSERT_EQ(contour_init_buffers(fresh ? rows - 1 : -1, columns - 1), fresh ? 0 : -1);
        ASSERT_EQ(contour_display_block(framed, columns + 2, 1, m.bytes, 1, 1, rows, columns, level, 0.7f, 0.9f,
                                        kContourScreen, 'n'),
                  0);
        alone.push_back(DrawRecorder::screen_window_lines());
        EXPECT_FALSE(alone.back().empty()) << level;
        for (const auto& l : DrawRecorder::lines) EXPECT_EQ(l.kind, 'g');
    }
    // All in one direction per sign with skip counts and the fast path.
    for (int sign = 0; sign < 2; ++sign) {
        // The levels move away from zero within one sign, 5900 up to 40900 and then -4700 down to
        // -32700, and the skip counts carry over from call to call. A change of sign reverses the
        // direction, so they are set up again here.
        ASSERT_EQ(contour_init_buffers(rows - 1, columns - 1), 0);
        for (int k = 0; k < 8; ++k) {
            // The second pass traces a level with the skip counts already used for that same
            // level, which must not lose any contour.
            for (int twice = 0; twice < 2; ++twice) {
                DrawRecorder::clear();
                trace_screen(v, rows, columns, m, levels[sign * 8 + k], 0.7f, 0.9f);
                for (const auto& l : DrawRecorder::lines) EXPECT_EQ(l.kind, 'w');
                // The reference came as y-up points and this trace as window rows, so both are
                // compared after conversion to window rows. Order of contours and order of points
                // must match too. For sign 1 and k 0 the index is 8, level -4700.
                EXPECT_EQ(DrawRecorder::screen_window_lines(), alone[sign * 8 + k]) << levels[sign * 8 + k];
                EXPECT_TRUE(m.clean());
            }
        }
    }
}

TEST_F(ContourTraceTest, SkipCountPoolLimit) {
    // The arguments are the last row and last column, not counts. One more row than in this
    // accepted pair is refused.
    EXPECT_EQ(contour_init_buffers(16380, 16381), 0);
    EXPECT_EQ(contour_init_buffers(16381, 16381), -1);
    EXPECT_EQ(contour_init_buffers(-1, 3), -1);
}

TEST_F(ContourTraceTest, PolylineCaptureStoresCountAndWindowPoints) {
    const auto v = contour_test::gaussian_block(32, 32, {{15.5, 15.5, 3.0, 10000.0}});
    TraceMarks m(32 * 32);
    trace_screen(v, 32, 32, m, 5000, 3.0f, 3.0f);
    ASSERT_EQ(DrawRecorder::lines.size(), 1u);
    const Points drawn = DrawRecorder::screen_window_lines()[0];
    const std::size_t n = drawn.size();

    // A record is one count followed by x, y pairs. Starting at index 2, the record for n + 1
    // points ends at 2n + 5 of 2n + 8 values, leaving 3 free, too few for a second contour.
    std::vector<int16_t> buffer(1 + 2 * (n + 1) + 5, 0);
    ContourPolylineCapture& c = contour_polyline_capture();
    c.on = 1;
    c.buffer = buffer;
    c.start = c.write = 2;
    c.end = buffer.size();
    DrawRecorder::clear();
    trace_screen(v, 32, 32, m, 5000, 3.0f, 3.0f);
    EXPECT_TRUE(DrawRecorder::lines.empty());
    // The drawn contour already ends on its first point, and the capture appends that point once
    // more, hence n + 1 points.
    ASSERT_EQ(c.write, 2 + 1 + 2 * (n + 1));
    EXPECT_EQ(buffer[2], static_cast<int16_t>(n + 1));
    for (std::size_t i = 0; i <= n; ++i) {
        const auto& want = drawn[i < n ? i : 0];
        EXPECT_EQ(buffer[3 + 2 * i], want.first) << i;
        EXPECT_EQ(buffer[4 + 2 * i], want.second) << i;
    }
    // The next one does not fit: left out, the write position stays.
    const std::size_t write = c.write;
    trace_screen(v, 32, 32, m, 5000, 3.0f, 3.0f);
    EXPECT_EQ(c.write, write);
    // The emitter itself: close appends the first point, flip turns y over.
    std::vector<int16_t> small(9, 0);
    c.buffer = small;
    c.start = c.write = 0;
    c.end = small.size();
    const int16_t pts[6] = {1, 2, 3, 4, 5, 6};
    contour_emit_polyline(3, pts, 1, 0);
    const std::vector<int16_t> want{4, 1, 2, 3, 4, 5, 6, 1, 2};
    EXPECT_EQ(small, want);
    contour_emit_polyline(1, pts, 0, 0);
    EXPECT_EQ(c.write, 9u);
}

TEST_F(ContourTraceTest, CaptureInThreeDimensions) {
    ContourCapture3D& s = contour_capture_3d_store();
    const int h = gr_window_height();
    gr_set_origin_xy(10, 20);
    // Window points of (u, v) = (1, 2), (1, 2) repeated, (3, 4).
    const int16_t pts[6] = {11, static_cast<int16_t>(h - 22), 11, static_cast<int16_t>(h - 22), 13,
                            static_cast<int16_t>(h - 24)};
    struct Case {
        int orientation;
        float want[2][3];
    };
    // Orientation selects the axis that receives the plane value 7: axis 0 for orientation 0,
    // where v comes before u, axis 2 for orientation 1 and axis 1 for orientation 2.
    for (const Case& c : {Case{0, {{7, 2, 1}, {7, 4, 3}}}, Case{1, {{1, 2, 7}, {3, 4, 7}}},
                          Case{2, {{1, 7, 2}, {3, 7, 4}}}}) {
        s.on = 1;
        s.orientation = c.orientation;
        s.plane = 7.0f;
        s.vertex_count = s.edge_count = 0;
        contour_capture_3d(3, pts, kContourClosed);
        ASSERT_EQ(s.vertex_count, 2);
        for (int k = 0; k < 2; ++k)
            for (int a = 0; a < 3; ++a) EXPECT_EQ(s.axis[a][k], c.want[k][a]) << c.orientation << k << a;
        ASSERT_EQ(s.edge_count, 2);  // the segment and the closing edge
        EXPECT_EQ(s.edges[0], 0);
        EXPECT_EQ(s.edges[1], 1);
        EXPECT_EQ(s.edges[2], 1);
        EXPECT_EQ(s.edges[3], 0);
    }
    // The counts are not reset here, so the open polyline adds its one segment to the two edges
    // already stored, with no closing edge.
    contour_capture_3d(3, pts, kContourOpenColumns);
    EXPECT_EQ(s.edge_count, 3);
    // Reaching the limit: the "3D ERROR" message, capture off, nothing stored.
    const unsigned long before = messages_put_out();
    // Three incoming points, the repeat included, would bring the count exactly to kContour3DMax.
    // That already counts as full, and the polyline is refused as a whole.
    s.vertex_count = kContour3DMax - 3;
    const int edges = s.edge_count;
    testing::internal::CaptureStdout();
    contour_capture_3d(3, pts, kContourOpenColumns);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(messages_put_out(), before + 1);
    EXPECT_EQ(s.on, 0);
    EXPECT_EQ(s.vertex_count, kContour3DMax - 3);
    EXPECT_EQ(s.edge_count, edges);
    gr_set_origin_xy(0, 0);
}

TEST_F(ContourTraceTest, ThreeDCaptureFollowsTheScreenContours) {
    const auto v = contour_test::gaussian_block(32, 32, {{15.5, 15.5, 3.0, 10000.0}});
    TraceMarks m(32 * 32);
    ContourCapture3D& s = contour_capture_3d_store();
    s.on = 1;
    s.orientation = 1;
    s.vertex_count = s.edge_count = 0;
    ASSERT_EQ(contour_display_block(v, 32, 1, m.bytes, 0, 0, 31, 31, 5000, 1.0f, 1.0f, kContourCapture3D, 'n'), 0);
    EXPECT_TRUE(DrawRecorder::lines.empty());  // output 0 draws nothing
    EXPECT_GT(s.vertex_count, 8);
    // A closed ring has as many edges as vertices. Each further separate open piece would leave
    // one edge fewer.
    EXPECT_EQ(s.edge_count, s.vertex_count);  // one closed contour
}

TEST_F(ContourTraceTest, StaleMarkIsReportedAndResetByTheNextCall) {
    const auto v = contour_test::gaussian_block(32, 32, {{15.5, 15.5, 3.0, 10000.0}});
    TraceMarks m(32 * 32);
    trace_screen(v, 32, 32, m, 5000, 1.0f, 1.0f);
    const auto clean = DrawRecorder::lines;
    DrawRecorder::clear();
    // Byte 199 is node (3,3) along x. A mark of 5 claims a crossing that no neighbouring edge
    // continues, so a walk starting there cannot get anywhere.
    m.bytes[2 * (3 * 32 + 3) + 1] = 5;  // an inner edge along x far from the peak
    testing::internal::CaptureStdout();
    trace_screen(v, 32, 32, m, 5000, 1.0f, 1.0f);
    const std::string first = testing::internal::GetCapturedStdout();
    EXPECT_NE(first.find(" k0=  3, k1=  3, ilp=  3\n"), std::string::npos) << first;
    EXPECT_EQ(g_contour_errors, 1);
    DrawRecorder::clear();
    testing::internal::CaptureStdout();
    trace_screen(v, 32, 32, m, 5000, 1.0f, 1.0f);
    // The call after a failure prints the pending error count and sets it back to 0. It must then
    // draw the same contour as before the stale mark.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ferr = 1\n");
    EXPECT_EQ(g_contour_errors, 0);
    ASSERT_EQ(DrawRecorder::lines.size(), clean.size());
    EXPECT_EQ(DrawRecorder::lines[0].points, clean[0].points);
    EXPECT_TRUE(m.clean());
}

TEST_F(ContourTraceTest, PlotFormRoundsDropsRepeatsAndClosesRelative) {
    const auto v = contour_test::gaussian_block(64, 64, {{31.5, 31.5, 4.0, 10000.0}});
    TraceMarks m(64 * 64);
    // At scale 1 the plot points are the crossings themselves, as on the screen.
    trace_screen(v, 64, 64, m, 5000, 1.0f, 1.0f);
    ASSERT_EQ(DrawRecorder::lines.size(), 1u);
    Points crossings = DrawRecorder::lines[0].points;  // window rows of the fast path
    // The fast path delivers window rows while the plot operations use y upwards, so the rows are
    // turned over before comparing.
    for (auto& xy : crossings) xy.second = gr_window_height() - xy.second;
    DrawRecorder::clear();
    ASSERT_EQ(contour_plot_block(v, 64, 1, m.bytes, 0, 0, 63, 63, 5000, 1.0f, 1.0f, kContourPlot, 'n'), 0);
    ASSERT_EQ(DrawRecorder::lines.size(), 1u);
    EXPECT_EQ(DrawRecorder::lines[0].output, kContourPlot);
    EXPECT_EQ(DrawRecorder::lines[0].kind, 'g');
    EXPECT_EQ(DrawRecorder::lines[0].points, crossings);
    // At a small scale points round together; repeats are dropped.
    DrawRecorder::clear();
    const float s = 0.05f;
    ASSERT_EQ(contour_plot_block(v, 64, 1, m.bytes, 0, 0, 63, 63, 5000, s, s, kContourPlot, 'n'), 0);
    ASSERT_EQ(DrawRecorder::lines.size(), 1u);
    const Points& p = DrawRecorder::lines[0].points;
    EXPECT_LT(p.size(), crossings.size());
    for (std::size_t i = 1; i < p.size(); ++i) EXPECT_NE(p[i], p[i - 1]);
    // Adding 0.5 and truncating rounds to nearest because the coordinates are not negative. For
    // example 432 * 0.05 = 21.6 becomes 22.
    const auto round = [s](int v16) { return static_cast<int>(static_cast<float>(v16) * s + 0.5); };
    EXPECT_EQ(p[0], std::make_pair(round(crossings[0].first), round(crossings[0].second)));
    // So small that at most 3 points are kept: not drawn.
    DrawRecorder::clear();
    // The contour spans about 429 to 579 sixteenths on both axes, which scales to about 1.7 to
    // 2.3. Every point rounds to (2, 2), so only one is left after dropping repeats.
    ASSERT_EQ(contour_plot_block(v, 64, 1, m.bytes, 0, 0, 63, 63, 5000, 0.004f, 0.004f, kContourPlot, 'n'), 0);
    EXPECT_TRUE(DrawRecorder::lines.empty());
    EXPECT_TRUE(m.clean());
}

}  // namespace
