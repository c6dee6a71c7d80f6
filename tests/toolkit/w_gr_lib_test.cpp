/*
 * Drives the gr_ drawing calls against a real window, 100 pixels square unless a test reopens it,
 * and checks the pixels that arrive. Most calls take y counted upwards, so y-up is the height less
 * the window row; drawn() gives the painted spots in that form, while shot() is read by window
 * row. Colour, line width, style, clip and origin are state that lasts from call to call, so the
 * order of lines within a test matters. A test that paints several figures clears to white between
 * them, or their pixel sets would add up.
 */
#include "toolkit/w_gr_lib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "platform/win_system.h"
#include "toolkit/err_lib.h"
#include "toolkit/gr_test_window.h"
#include "toolkit/l_gr_common.h"

namespace {

using vexa_test::UpSet;

class GrLib : public vexa_test::GrWindowTest {};

constexpr int kBlack = 27;
constexpr int kWhiteIndex = 26;

// Builds an expected set in the same y-up form as drawn(). Both ends count, so rect_up(5, 6, 9,
// 10) holds 5 * 5 = 25 spots.
UpSet rect_up(int x0, int y0, int x1, int y1) {  // inclusive bounds
    UpSet out;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) out.insert({x, y});
    return out;
}

TEST_F(GrLib, AttachFillsGeometryAndFontMetrics) {
    EXPECT_EQ(gr_window(), area_);
    EXPECT_EQ(g_draw_geometry.width, 100);
    EXPECT_EQ(g_draw_geometry.height, 100);
    EXPECT_EQ(g_draw_geometry.inner_x, 1);
    EXPECT_EQ(g_draw_geometry.inner_width, 98);
    EXPECT_EQ(gr_window_height(), 100);
    struct Case {
        int cls, w, h, row, box, inset, base;
    };
    // Class 7 expects the same six numbers as class 0: a class outside the known ones falls back
    // to the smallest font.
    for (Case c : {Case{0, 8, 13, 20, 18, 4, 4}, Case{1, 9, 15, 26, 22, 5, 4}, Case{2, 10, 20, 28, 26, 5, 5},
                   Case{7, 8, 13, 20, 18, 4, 4}}) {
        gr_set_font_size(c.cls);  // metrics change at once
        EXPECT_EQ(g_draw_geometry.char_width, c.w) << c.cls;
        EXPECT_EQ(g_draw_geometry.char_height, c.h) << c.cls;
        EXPECT_EQ(g_draw_geometry.row_height, c.row) << c.cls;
        EXPECT_EQ(g_draw_geometry.text_box_height, c.box) << c.cls;
        EXPECT_EQ(g_draw_geometry.text_x_inset, c.inset) << c.cls;
        EXPECT_EQ(g_draw_geometry.text_baseline_inset, c.base) << c.cls;
    }
    // The mode lives in the shared geometry, so it is put back to the screen once the print case
    // has been read.
    g_draw_geometry.device_mode = kDeviceScreen;
    EXPECT_EQ(is_print_output(), 0);
    g_draw_geometry.device_mode = kDevicePrint;
    EXPECT_EQ(is_print_output(), 1);
    g_draw_geometry.device_mode = kDeviceScreen;
    EXPECT_EQ(g_named_colours.white, 26);
    EXPECT_EQ(g_named_colours.dark_grey, 34);
}

TEST_F(GrLib, DrawingLandsInTheAreaWithYUp) {
    gr_set_colour(kBlack);
    // The rectangle sticks out on all four sides, so it must be cut to the child: 100 * 100 pixels
    // painted, and none beyond.
    gr_fill_rect(-50, -50, 500, 500);
    // The top-level window around the child is untouched.
    const plat::Surface top = plat::window_snapshot(top_);
    for (int y = 0; y < top.height; ++y)
        for (int x = 0; x < top.width; ++x) {
            // The child's own square is left out of the check, since the fill is meant to blacken
            // it.
            const bool inside = x >= kChildX && x < kChildX + 100 && y >= kChildY && y < kChildY + 100;
            if (!inside) {
                // ASSERT stops at the first bad pixel, where EXPECT would report thousands.
                ASSERT_NE(top.get(x, y), 0u) << x << "," << y;
            }
        }
    EXPECT_EQ(drawn().size(), 100u * 100u);
}

TEST_F(GrLib, FillRectOrdersCornersAndLeavesOutRightColumnAndBottomRow) {
    gr_set_colour(kBlack);
    // The corners come in reversed order. With y-up 10 on row 90 and y-up 5 on row 95, the fill
    // takes rows 90 to 94 and columns 5 to 9; row 95 and column 10 stay white.
    gr_fill_rect(10, 10, 5, 5);
    const UpSet a = drawn();
    // Columns 5..9, rows 90..94: y-up 6..10.
    EXPECT_EQ(a, rect_up(5, 6, 9, 10));
    gr_clear_all(0xFFFFFF);
    gr_fill_rect(5, 5, 10, 10);
    EXPECT_EQ(drawn(), a);
    gr_clear_all(0xFFFFFF);
    // This form takes a corner and a size: 5 + 5 = 10 gives the same opposite corner as the two
    // calls above.
    const GrRect r{5, 5, 5, 5};
    gr_fill_rect_wh(&r);
    EXPECT_EQ(drawn(), a);
}

TEST_F(GrLib, HeightFlipsRows) {
    // A second height shows that the flip follows the attached window and isn't fixed at 100.
    open(60, 400);
    EXPECT_EQ(gr_window_height(), 400);
    gr_set_colour(kBlack);
    gr_move_to(0, 400);  // the top row
    gr_line_to(0, 0);    // ends on row 400, below the last row
    const plat::Surface s = shot();
    for (int r = 0; r < 400; ++r) EXPECT_EQ(s.get(0, r), 0u) << r;
    // The line is one pixel wide and its end point isn't painted, so 400 rows give exactly 400
    // pixels.
    EXPECT_EQ(drawn().size(), 400u);
}

TEST_F(GrLib, XorDrawingTwiceRestoresAndColourEndsIt) {
    gr_set_colour(20);
    gr_fill_rect(10, 10, 60, 60);
    const plat::Surface before = shot();
    gr_set_colour(kXorColour);
    EXPECT_EQ(gr_xor_on(), 1);
    EXPECT_EQ(gr_colour(), kWhiteIndex);
    gr_set_line_width(3);  // remaking the pen keeps XOR
    gr_move_to(0, 0);
    gr_line_to(90, 90);
    // The spot lies on the diagonal and inside the red square. XOR with white turns 0xFF0000 into
    // 0x00FFFF.
    EXPECT_EQ(at_up(20, 20), 0xFFFFFFu ^ 0xFF0000u);  // inverted red
    // The second pass must repeat the path, width and colour of the first, because only a pixel
    // flipped twice returns to its old value.
    gr_move_to(0, 0);
    gr_line_to(90, 90);
    EXPECT_EQ(shot().pixels, before.pixels);
    gr_set_colour(5);
    EXPECT_EQ(gr_xor_on(), 0);
    gr_set_colour(kBlack);
    // Column 70 is to the right of the filled square, which ends at 59. Were XOR still on, the two
    // passes would cancel out and leave it white.
    gr_move_to(0, 50);
    gr_line_to(90, 50);
    gr_move_to(0, 50);
    gr_line_to(90, 50);
    EXPECT_EQ(at_up(70, 50), 0u);  // copy mode: stays black
}

TEST_F(GrLib, LineWidthThicknessAndStyle) {
    // Widths stop at 10. Thickness has the same top, but isn't kept as given: 3 reads back as
    // width 4, while 0 stays 0.
    gr_set_line_width(25);
    EXPECT_EQ(gr_line_width(), 10);
    gr_set_line_thickness(0);
    EXPECT_EQ(gr_line_width(), 0);
    gr_set_line_thickness(3);
    EXPECT_EQ(gr_line_width(), 4);
    gr_set_line_thickness(30);
    EXPECT_EQ(gr_line_width(), 10);

    gr_set_colour(kBlack);
    gr_set_line_width(25);
    gr_move_to(10, 50);
    gr_line_to(90, 50);
    // Counts the rows painted in column 50, far from both ends, so the shape of the line's ends
    // can't change the result.
    std::set<int> rows;
    for (auto [x, y] : drawn())
        if (x == 50) rows.insert(y);
    EXPECT_EQ(rows.size(), 10u);

    gr_clear_all(0xFFFFFF);
    // Width 0 brings the line back to a single row; the ten rows from before would not match the
    // expected dots.
    gr_set_line_width(0);
    gr_set_line_style(2);
    EXPECT_EQ(gr_line_style(), 1);
    gr_move_to(10, 20);
    gr_line_to(30, 20);
    UpSet dots;
    // Every second pixel from 10 to 28, ten in all. The end point 30 is not painted.
    for (int x = 10; x < 30; x += 2) dots.insert({x, 20});
    EXPECT_EQ(drawn(), dots);
    gr_clear_all(0xFFFFFF);
    // Style 3 reads back as 0, the solid line: columns 10 to 29 make 20 pixels.
    gr_set_line_style(3);
    EXPECT_EQ(gr_line_style(), 0);
    gr_move_to(10, 20);
    gr_line_to(30, 20);
    EXPECT_EQ(drawn().size(), 20u);
}

TEST_F(GrLib, PolylineNeedsTwoPointsAndLeavesTargetRows) {
    gr_set_colour(kBlack);
    // A single point paints nothing, and its y must also stay unconverted.
    int16_t one[] = {5, 5};
    gr_polyline(1, one);
    EXPECT_TRUE(drawn().empty());
    EXPECT_EQ(one[1], 5);

    int16_t pts[] = {0, 10, 5, 20};
    // The call rewrites the caller's y values to window rows, 100 - 10 = 90 and 100 - 20 = 80, and
    // keeps x. An array that is to be used again as y-up has to be filled anew.
    gr_polyline(2, pts);
    EXPECT_EQ(pts[0], 0);
    EXPECT_EQ(pts[1], 90);
    EXPECT_EQ(pts[2], 5);
    EXPECT_EQ(pts[3], 80);
    EXPECT_TRUE(drawn().count({0, 10}));
    EXPECT_FALSE(drawn().count({5, 20}));

    // The short form draws the same and leaves the array alone.
    const UpSet lines = drawn();
    gr_clear_all(0xFFFFFF);
    // The array is const here, and its y still reads 10 afterwards, so it can be passed again as
    // it is.
    const int16_t again[] = {0, 10, 5, 20};
    gr_polyline_short(2, again);
    EXPECT_EQ(drawn(), lines);
    EXPECT_EQ(again[1], 10);

    // Polygon: outline closed, the caller's array converted as well.
    gr_clear_all(0xFFFFFF);
    int16_t tri[] = {20, 20, 60, 20, 40, 60};
    gr_polygon(3, tri, 1);
    EXPECT_EQ(tri[1], 80);
    EXPECT_EQ(tri[5], 40);
    const UpSet poly = drawn();
    EXPECT_TRUE(poly.count({40, 30}));  // filled
    EXPECT_TRUE(poly.count({20, 20}));  // outline
    // The left edge runs from (20, 20) to (40, 60) and is at x 35 when y is 50, so x 25 lies
    // outside.
    EXPECT_FALSE(poly.count({25, 50}));
}

TEST_F(GrLib, LongPointArraysAreDrawnInPieces) {
    // 16,384 points on one spot, then the rest further on: the segment that
    // crosses the piece boundary must be drawn, and every y converted.
    const int n = 20000;
    std::vector<int16_t> pts(2 * n);
    for (int i = 0; i < n; ++i) {
        // The only visible segment joins the last point of the first piece to the first point of
        // the next. If the pieces didn't share a point, nothing would be painted.
        pts[2 * i] = static_cast<int16_t>(i < kMaxDrawPoints ? 10 : 90);
        pts[2 * i + 1] = 30;
    }
    gr_set_colour(kBlack);
    gr_polyline(n, pts.data());
    EXPECT_EQ(drawn(), rect_up(10, 30, 89, 30));
    EXPECT_EQ(pts[2 * (n - 1) + 1], 70);

    gr_clear_all(0xFFFFFF);
    // A rectangle whose corners lie past the first piece.
    std::vector<int16_t> poly(2 * n);
    // The corners follow from the index: (10, 30) up to 16,383, (90, 30) up to 17,999, (90, 40) up
    // to 18,999, then (10, 40). Filling each piece as a polygon of its own could not give this
    // rectangle.
    for (int i = 0; i < n; ++i) {
        const bool right = i >= kMaxDrawPoints && i < 19000;
        poly[2 * i] = static_cast<int16_t>(right ? 90 : 10);
        poly[2 * i + 1] = static_cast<int16_t>(i < 18000 ? 30 : 40);
    }
    gr_polygon(n, poly.data(), 1);
    // The outline is painted too, so column 90 and both border rows belong to the result, unlike
    // in gr_fill_rect.
    EXPECT_EQ(drawn(), rect_up(10, 30, 90, 40));
    EXPECT_EQ(poly[2 * (n - 1) + 1], 60);

    gr_clear_all(0xFFFFFF);
    std::vector<int32_t> segs;
    for (int i = 0; i < n; ++i) {
        // Four numbers make a segment. The x runs from 10 to 89 and starts over every 80 segments;
        // row 12 is the end point and stays white.
        const int x = 10 + i % 80;
        segs.insert(segs.end(), {x, 10, x, 12});
    }
    gr_segments(segs.data(), n);  // window coordinates: rows 10 and 11
    const plat::Surface s = shot();
    EXPECT_EQ(s.get(89, 11), 0u);
    EXPECT_EQ(s.get(10, 10), 0u);
    EXPECT_EQ(s.get(10, 12), 0xFFFFFFu);
}

TEST_F(GrLib, ClearRectShrinksByOneAndLeavesBackgroundCurrent) {
    gr_set_colour(kBlack);
    // Reaching past the edges blackens the whole window, because the fill leaves out its right
    // column and bottom row.
    gr_fill_rect(-1, -1, 101, 101);
    // XOR is switched on beforehand to show that clearing ends it.
    gr_set_colour(kXorColour);
    // One pixel in from each side, the corners are 1 and 9. The right column and bottom row then
    // drop out as in a fill, which leaves columns 1 to 8 and y-up 2 to 9.
    const GrRect r{0, 0, 10, 10};
    gr_clear_rect(&r);
    EXPECT_EQ(gr_colour(), gr_background_colour());
    EXPECT_EQ(gr_xor_on(), 0);
    const plat::Surface s = shot();
    std::set<int> cols, ys;
    for (int row = 0; row < 100; ++row)
        for (int x = 0; x < 100; ++x)
            if (s.get(x, row) == 0xFFFFFF) {
                cols.insert(x);
                ys.insert(100 - row);
            }
    EXPECT_EQ(*cols.begin(), 1);
    EXPECT_EQ(*cols.rbegin(), 8);
    EXPECT_EQ(cols.size(), 8u);
    EXPECT_EQ(*ys.begin(), 2);
    EXPECT_EQ(*ys.rbegin(), 9);
}

TEST_F(GrLib, TextVerticalStepsByCharacterHeightLessOne) {
    gr_set_font_size(0);
    gr_attach_window(area_, 0);  // the new font takes effect at attach
    gr_set_colour(kBlack);
    gr_text_vertical("ab", 5, 50);
    const UpSet vertical = drawn();
    gr_clear_all(0xFFFFFF);
    gr_text("a", 5, 50);
    // Characters of class 0 are 13 high, so the step is 12 and the second letter stands at 50 - 12
    // = 38.
    gr_text("b", 5, 38);
    EXPECT_EQ(drawn(), vertical);
    EXPECT_FALSE(vertical.empty());
    // Left and centred baselines.
    gr_clear_all(0xFFFFFF);
    // Three characters of width 8 take 24 pixels, so the centred text starts 12 to the left of x
    // 50.
    gr_text("xyz", 50 - 12, 20);
    const UpSet left = drawn();
    gr_clear_all(0xFFFFFF);
    gr_text_centred("xyz", 50, 20);
    EXPECT_EQ(drawn(), left);
    gr_text(nullptr, 5, 5);  // ignored
}

TEST_F(GrLib, FontSizeTakesEffectAtNextAttach) {
    gr_set_colour(kBlack);
    gr_set_font_size(2);
    gr_text("M", 10, 50);
    const UpSet small = drawn();
    gr_clear_all(0xFFFFFF);
    gr_attach_window(area_, 0);
    // Set again so that the second letter is black whatever attaching does to the current colour.
    gr_set_colour(kBlack);
    gr_text("M", 10, 50);
    const UpSet large = drawn();
    // Both letters stand at the same y, so the higher top row shows the larger font.
    int top_small = 0, top_large = 0;
    for (auto [x, y] : small) top_small = std::max(top_small, y);
    for (auto [x, y] : large) top_large = std::max(top_large, y);
    EXPECT_GT(top_large, top_small);
}

TEST_F(GrLib, PieCoversTwelveToThreeOClock) {
    gr_set_colour(kBlack);
    // Angles are in degrees, clockwise from twelve o'clock, so 0 to 90 is the upper right quarter.
    gr_pie(50, 50, 30, 0.0, 90.0, nullptr);
    const UpSet pie = drawn();
    EXPECT_TRUE(pie.count({65, 65}));  // upper right
    EXPECT_TRUE(pie.count({52, 78}));  // near twelve o'clock
    EXPECT_TRUE(pie.count({78, 52}));  // near three o'clock
    for (auto [x, y] : pie) {
        EXPECT_GE(x, 50) << x << "," << y;
        // One row below the centre is allowed for the edge of the sector.
        EXPECT_GE(y, 49) << x << "," << y;
    }
    // 90..360 is the rest of the circle.
    gr_clear_all(0xFFFFFF);
    gr_pie(50, 50, 30, 90.0, 360.0, "x");
    const UpSet rest = drawn();
    EXPECT_FALSE(rest.count({65, 65}));
    EXPECT_TRUE(rest.count({35, 35}) && rest.count({35, 65}) && rest.count({65, 35}));
    EXPECT_EQ(gr_colour(), g_named_colours.blue);  // the label's colour
}

TEST_F(GrLib, CirclesFitTheirBoxes) {
    gr_set_colour(kBlack);
    gr_filled_circle(50, 50, 10);
    UpSet c = drawn();
    int l = 999, r = -1, b = 999, t = -1;
    // The start values lie outside the window, so the first pixel replaces them. A radius of 10
    // about 50 gives columns 40 to 59, and rows 40 to 59 are y-up 60 down to 41.
    for (auto [x, y] : c) l = std::min(l, x), r = std::max(r, x), b = std::min(b, y), t = std::max(t, y);
    EXPECT_EQ(l, 40);
    EXPECT_EQ(r, 59);
    EXPECT_EQ(b, 41);  // rows 40..59
    EXPECT_EQ(t, 60);
    EXPECT_TRUE(c.count({50, 50}));
    gr_clear_all(0xFFFFFF);
    gr_circle_outline(50, 50, 10);
    c = drawn();
    EXPECT_FALSE(c.count({50, 50}));
    EXPECT_TRUE(c.count({40, 50}));
    gr_clear_all(0xFFFFFF);
    // The two arrays are read in pairs, giving centres (20, 20) and (80, 80). With radius 5 the
    // first outline passes through (15, 20).
    const int32_t xs[] = {20, 80}, ys[] = {20, 80};
    gr_filled_circles(xs, ys, 2, 5);
    EXPECT_TRUE(drawn().count({20, 20}) && drawn().count({80, 80}));
    gr_clear_all(0xFFFFFF);
    gr_circles(xs, ys, 2, 5);
    EXPECT_FALSE(drawn().count({20, 20}));
    EXPECT_TRUE(drawn().count({15, 20}));
}

TEST_F(GrLib, MarkersGiveTheirPixelSets) {
    gr_set_colour(kBlack);
    // Clears before each marker, so that every set holds one marker at (50, 50) with reach 2.
    auto marker = [&](void (*f)(int, int, int)) {
        gr_clear_all(0xFFFFFF);
        f(50, 50, 2);
        return drawn();
    };
    // Both ends of a marker's strokes are painted, 48 as well as 52, although a plain line leaves
    // out its end point.
    EXPECT_EQ(marker(gr_marker_plus), (UpSet{{50, 48}, {50, 49}, {50, 50}, {50, 51}, {50, 52},
                                             {48, 50}, {49, 50}, {51, 50}, {52, 50}}));
    EXPECT_EQ(marker(gr_marker_cross), (UpSet{{48, 48}, {49, 49}, {50, 50}, {51, 51}, {52, 52},
                                              {52, 48}, {51, 49}, {49, 51}, {48, 52}}));
    // Y counts upwards, so this marker has a full bar, one stem above it and two slanting arms
    // below.
    EXPECT_EQ(marker(gr_marker_asterisk), (UpSet{{48, 50}, {49, 50}, {50, 50}, {51, 50}, {52, 50},
                                                 {50, 52}, {50, 51}, {48, 48}, {49, 49}, {52, 48}, {51, 49}}));
    EXPECT_EQ(marker(gr_marker_diamond), (UpSet{{50, 48}, {51, 49}, {52, 50}, {51, 51}, {50, 52},
                                                {49, 51}, {48, 50}, {49, 49}}));
    // The outline is the 5 by 5 block without its 3 by 3 inside, 16 pixels.
    UpSet square = rect_up(48, 48, 52, 52);
    for (auto p : rect_up(49, 49, 51, 51)) square.erase(p);
    EXPECT_EQ(marker(gr_marker_square), square);
    for (auto f : {gr_marker_triangle_up, gr_marker_triangle_down}) {
        const UpSet t = marker(f);
        EXPECT_EQ(t.size(), 12u);  // three edges of four pixels
        for (auto [x, y] : t) {
            EXPECT_GE(x, 48);
            EXPECT_LE(x, 52);
            EXPECT_GE(y, 48);
            EXPECT_LE(y, 52);
        }
    }
    const UpSet up = marker(gr_marker_triangle_up);
    EXPECT_TRUE(up.count({48, 48}) && up.count({52, 48}) && up.count({50, 52}));
    const UpSet down = marker(gr_marker_triangle_down);
    EXPECT_TRUE(down.count({48, 52}) && down.count({52, 52}) && down.count({50, 48}));
}

TEST_F(GrLib, ClipConfinesFillsAndLinesUntilSwitchedOff) {
    gr_set_colour(kBlack);
    gr_set_clip(20, 20, 40, 40);
    gr_fill_rect(0, 0, 100, 100);
    // A wide diagonal from corner to corner would leave black on both sides of the clip square if
    // lines ignored it.
    gr_set_line_width(5);
    gr_move_to(0, 0);
    gr_line_to(99, 99);
    // Columns 20..39, rows 60..79: y-up 21..40.
    EXPECT_EQ(drawn(), rect_up(20, 21, 39, 40));
    gr_clip_off(0, 0, 0, 0);
    // This patch lies wholly outside the former clip, so any pixel here shows that it has ended.
    gr_fill_rect(90, 0, 100, 10);
    EXPECT_TRUE(drawn().count({95, 5}));
}

TEST_F(GrLib, PointsUseWindowRowsAndOffsetFormsTheOrigin) {
    gr_set_colour(kBlack);
    // Taken as window rows, (10, 0) is on the top row. Taken as y-up it would be row 100, just
    // outside.
    const int16_t pts[] = {3, 4, 10, 0};
    gr_points(pts, 2);
    const plat::Surface s = shot();
    EXPECT_EQ(s.get(3, 4), 0u);
    EXPECT_EQ(s.get(10, 0), 0u);
    EXPECT_EQ(drawn().size(), 2u);

    gr_clear_all(0xFFFFFF);
    gr_set_origin_xy(20, 30);
    EXPECT_EQ(g_gr_origin_x, 20);
    EXPECT_EQ(g_gr_origin_y, 30);
    gr_move_to_offset(0, 0);
    // The offset is added to the origin: from (20, 30) to (25, 30), with the end point left
    // unpainted.
    gr_line_to_offset(5, 0);
    EXPECT_EQ(drawn(), rect_up(20, 30, 24, 30));
    // The origin is a global and would shift later offset calls if it stayed at (20, 30).
    gr_set_origin(GrPoint{0, 0});

    gr_clear_all(0xFFFFFF);
    const int16_t win[] = {1, 1, 6, 1};
    gr_polyline_window(2, win);
    gr_polyline_to_window(2, win);
    const plat::Surface w = shot();
    EXPECT_EQ(w.get(1, 1), 0u);
    EXPECT_EQ(w.get(5, 1), 0u);
    EXPECT_EQ(w.get(6, 1), 0xFFFFFFu);
}

TEST_F(GrLib, ShutdownRestoresDefaults) {
    const GrRect r{0, 0, 5, 5};
    ASSERT_EQ(gr_pixmap_create(&r, 1023), 1023);
    // Shutdown runs while the pixmap is the drawing target, so it has to leave it, slot -1, as
    // well as free it.
    gr_draw_to_pixmap(1023);
    gr_set_origin_xy(4, 5);
    // The argument is the font class that stays set afterwards, here 2 with its height of 20.
    EXPECT_EQ(gr_shutdown(2), 0);
    EXPECT_EQ(gr_background_mode(), kBackgroundBlack);
    EXPECT_EQ(gr_drawing_slot(), -1);
    EXPECT_EQ(gr_pixmap_used(1023), 0);
    EXPECT_EQ(g_draw_geometry.font_size_class, 2);
    EXPECT_EQ(g_draw_geometry.char_height, 20);
    EXPECT_EQ(g_gr_origin_x, 0);
    EXPECT_EQ(gr_window_height(), 100);
}

TEST_F(GrLib, ScreenPrimitivesAreTheScreenFunctions) {
    const DrawPrimitives p = gr_screen_primitives();
    EXPECT_EQ(p.move_to, &gr_move_to);
    EXPECT_EQ(p.set_colour, &gr_set_colour);
    EXPECT_EQ(p.fill_polygon, &gr_fill_polygon);
    EXPECT_EQ(p.filled_circles, &gr_filled_circles);
    EXPECT_EQ(p.marker_asterisk, &gr_marker_asterisk);
}

TEST_F(GrLib, NothingIsDrawnWithoutAWindow) {
    gr_set_colour(kBlack);
    gr_fill_rect(10, 10, 20, 20);
    const plat::Surface before = shot();
    gr_detach_window(nullptr);
    EXPECT_EQ(gr_window(), nullptr);
    // Captures nothing, so the same calls can run first with no window attached and then with a
    // destroyed one.
    auto draw_everything = [] {
        gr_set_colour(kBlack);
        gr_fill_rect(0, 0, 100, 100);
        gr_move_to(0, 0);
        gr_line_to(99, 99);
        int16_t pts[] = {1, 1, 50, 50, 90, 10};
        gr_polygon(3, pts, 1);
        gr_polyline(3, pts);
        gr_text("text", 10, 10);
        gr_filled_circle(50, 50, 20);
        gr_pie(50, 50, 20, 0, 180, "p");
        gr_marker_cross(30, 30, 5);
        gr_clear_window();
        gr_set_clip(0, 0, 10, 10);
        gr_flush();
    };
    draw_everything();
    EXPECT_EQ(shot().pixels, before.pixels);

    // A window destroyed while attached: nothing is drawn, nothing breaks.
    gr_attach_window(area_, 0);
    plat::window_destroy(top_);
    // Destroying the top window took its child along, so neither handle may be used again.
    top_ = area_ = nullptr;
    draw_everything();

    // Attaching an invalid window reports it and stays detached.
    vexa_test::TempDir dir;
    // Declared after the directory, so it is destroyed first, before the directory itself goes.
    vexa_test::ScopedCwd cwd(dir.path());
    // Closing the log makes the next message open it anew, in the directory just entered.
    log_close();
    DrawAreaSet(nullptr);
    plat::CreateParams cp;
    cp.class_name = "GrTestArea";
    cp.width = 10;
    cp.height = 10;
    plat::Window w = plat::window_create(cp);
    // Creating a window and destroying it at once yields a handle that was real but is no longer
    // valid.
    plat::window_destroy(w);
    gr_attach_window(w, 0);
    EXPECT_EQ(gr_window(), nullptr);
    log_close();
    EXPECT_NE(vexa_test::read_file(dir.file("vexalog.txt")).find("Cannot create DC"), std::string::npos);
}

}  // namespace
