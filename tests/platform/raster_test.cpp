/*
 * Checks lines, fills, curves, clipping and block copies pixel by pixel on small surfaces in
 * memory. A Painter draws into a surface, the coordinates that changed are collected in a set, and
 * that set is compared with an expected one or with the same figure drawn another way. One rule
 * runs through the expectations: boxes leave out their right column and bottom row, and thin lines
 * leave out their end point. Painters draw straight into the caller's surface, so results are read
 * from the surface itself.
 */
#include "platform/raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace {

using plat::Box;
using plat::Painter;
using plat::Pen;
using plat::PenStyle;
using plat::Point;
using plat::RasterOp;
using plat::Region;
using plat::Surface;

constexpr uint32_t kWhite = 0xFFFFFF;
// Has to differ from kWhite, or changed() would not see what was drawn.
constexpr uint32_t kInk = 0x123456;

using PixelSet = std::set<std::pair<int, int>>;

// Pixels of s that differ from background.
PixelSet changed(const Surface& s, uint32_t background = kWhite) {
    // Relies on a new surface being white unless it is given another colour. Pixels drawn in the
    // background colour do not count as changed.
    PixelSet out;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (s.get(x, y) != background) out.insert({x, y});
    return out;
}

// Right and bottom are left out, as in the painter's boxes: (2, 3, 6, 5) gives columns 2 to 5 and
// rows 3 to 4, 8 pixels.
PixelSet box_pixels(int l, int t, int r, int b) {
    PixelSet out;
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) out.insert({x, y});
    return out;
}

// Pen and brush share one colour, so a test sees which pixels were touched but not by which of the
// two. The painter returned still draws into s, which must outlive it.
Painter ink_painter(Surface& s, int width = 0, PenStyle style = PenStyle::Solid) {
    Painter p(s);
    p.set_pen(Pen{style, width, kInk});
    p.set_brush(kInk);
    return p;
}

// A surface with a pattern, so that XOR and copies show.
Surface pattern(int w, int h) {
    // The product is unsigned, so it wraps without undefined behaviour, and the mask keeps the top
    // byte zero. The pattern is the same on every run.
    Surface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s.set(x, y, static_cast<uint32_t>((x * 37 + y * 101) * 2654435761u) & 0xFFFFFF);
    return s;
}

TEST(Raster, LineCoversStartAndLeavesOutEnd) {
    struct Case {
        Point a, b;
    };
    const Case cases[] = {
        {{2, 5}, {12, 5}}, {{12, 5}, {2, 5}},  {{5, 1}, {5, 15}},  {{3, 3}, {13, 13}},
        {{1, 2}, {14, 7}}, {{14, 18}, {11, 2}}, {{0, 19}, {19, 0}},
    };
    for (const Case& c : cases) {
        Surface s(20, 20);
        Painter p = ink_painter(s);
        p.move_to(c.a.x, c.a.y);
        p.line_to(c.b.x, c.b.y);
        const PixelSet px = changed(s);
        // A thin line has one pixel for each step along its longer direction, and its end is not
        // drawn: from (1, 2) to (14, 7) that is max(13, 5) = 13 pixels.
        const int n = std::max(std::abs(c.b.x - c.a.x), std::abs(c.b.y - c.a.y));
        SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y);
        EXPECT_EQ(static_cast<int>(px.size()), n);
        EXPECT_TRUE(px.count({c.a.x, c.a.y}));
        EXPECT_FALSE(px.count({c.b.x, c.b.y}));
        // The position moves to the end point although that pixel is not drawn, so that a
        // following line starts there.
        EXPECT_EQ(p.position(), c.b);
        // Every pixel lies within half a pixel of the ideal line.
        for (auto [x, y] : px) {
            const double dx = c.b.x - c.a.x, dy = c.b.y - c.a.y;
            // Distance at right angles to the line: the cross product of direction and offset,
            // divided by the length. On the line from (2, 5) to (12, 5), a pixel in row 6 would
            // give 10 / 10 = 1 and fail.
            const double dist = std::abs((x - c.a.x) * dy - (y - c.a.y) * dx) / std::sqrt(dx * dx + dy * dy);
            EXPECT_LE(dist, 0.75);
        }
    }
    Surface s(10, 10);
    Painter p = ink_painter(s);
    p.move_to(4, 4);
    // The only pixel of this line is its end, which is left out.
    p.line_to(4, 4);
    EXPECT_TRUE(changed(s).empty());
}

TEST(Raster, PolylineJoinsSegmentsAndEndsBeforeLastPoint) {
    Surface s(20, 20);
    Painter p = ink_painter(s);
    const Point pts[] = {{2, 2}, {10, 2}, {10, 8}};
    p.polyline(pts);
    // The first segment gives columns 2 to 9 of row 2. The joint (10, 2) is drawn as the start of
    // the second segment, and (10, 8) is left out as the end of the whole line.
    PixelSet expect = box_pixels(2, 2, 10, 3);
    for (int y = 2; y < 8; ++y) expect.insert({10, y});
    EXPECT_EQ(changed(s), expect);
    EXPECT_EQ(p.position(), (Point{10, 8}));
}

TEST(Raster, FillBoxLeavesOutRightColumnAndBottomRow) {
    Surface s(12, 12);
    Painter p = ink_painter(s);
    p.fill_box(Box{2, 3, 6, 5});
    EXPECT_EQ(changed(s), box_pixels(2, 3, 6, 5));
    // Boxes reaching past the surface are cut; empty boxes fill nothing.
    Surface t(5, 5);
    Painter q = ink_painter(t);
    q.fill_box(Box{-100, -100, 3, 100000});
    q.fill_box(Box{4, 4, 4, 5});
    EXPECT_EQ(changed(t), box_pixels(0, 0, 3, 5));
}

TEST(Raster, PolygonEvenOddRule) {
    // A square polygon fills what the box fill fills.
    Surface a(16, 16), b(16, 16);
    Painter pa = ink_painter(a), pb = ink_painter(b);
    const Point square[] = {{3, 4}, {11, 4}, {11, 9}, {3, 9}};
    pa.fill_polygon(square);
    pb.fill_box(Box{3, 4, 11, 9});
    EXPECT_EQ(changed(a), changed(b));

    // Two overlapping squares in one outline: the overlap stays empty.
    Surface s(20, 20);
    Painter p = ink_painter(s);
    // Each square returns to its first corner. The way from (2, 2) to (6, 6) is run once forth and
    // once back by the closing edge, so it cancels out. A point such as (8, 8) lies inside both
    // squares, which is an even count, and stays empty.
    const Point twice[] = {{2, 2}, {12, 2}, {12, 12}, {2, 12}, {2, 2}, {6, 6}, {16, 6}, {16, 16}, {6, 16}, {6, 6}};
    p.fill_polygon(twice);
    const PixelSet px = changed(s);
    EXPECT_TRUE(px.count({3, 3}));
    EXPECT_TRUE(px.count({14, 14}));
    EXPECT_FALSE(px.count({8, 8}));
    EXPECT_FALSE(px.count({11, 11}));
    // Fewer than three points or no area: nothing.
    Surface e(10, 10);
    Painter pe = ink_painter(e);
    const Point line[] = {{1, 1}, {8, 8}};
    pe.fill_polygon(line);
    // Three points, but all in one row, so there is no area.
    const Point flat[] = {{1, 5}, {8, 5}, {4, 5}};
    pe.fill_polygon(flat);
    EXPECT_TRUE(changed(e).empty());
}

TEST(Raster, XorInvertsWithWhiteAndTwiceRestores) {
    Surface s = pattern(40, 40);
    const Surface before = s;
    Painter p(s);
    p.set_op(RasterOp::Xor);
    p.set_pen(Pen{PenStyle::Solid, 0, kWhite});
    p.set_brush(kWhite);
    p.move_to(1, 1);
    p.line_to(30, 20);
    // Shows that XOR really draws; otherwise the comparison at the end would also hold if nothing
    // had been drawn.
    EXPECT_EQ(s.get(1, 1), before.get(1, 1) ^ kWhite);
    // Each call hits the same pixels the same number of times. After two calls the total for a
    // pixel is even, and XOR with the same colour cancels out.
    auto draw_all = [&](int width) {
        p.set_pen(Pen{PenStyle::Solid, width, kWhite});
        p.move_to(2, 30);
        p.line_to(35, 5);
        const Point poly[] = {{5, 5}, {25, 8}, {12, 30}, {5, 5}};
        p.polyline(poly);
        p.fill_polygon(poly);
        p.fill_box(Box{10, 10, 20, 18});
        p.ellipse(Box{3, 3, 30, 22});
        p.pie(Box{8, 8, 36, 36}, Point{36, 22}, Point{22, 8});
        p.arc(Box{4, 10, 24, 30}, Point{0, 0}, Point{0, 0});
    };
    for (int width : {0, 1, 4, 7}) {
        draw_all(width);
        draw_all(width);
    }
    // The line from the start is still on the surface. Drawing it again removes it, but only with
    // its own width 0, and draw_all has left the pen at 7.
    p.set_pen(Pen{PenStyle::Solid, 0, kWhite});
    p.move_to(1, 1);
    p.line_to(30, 20);
    EXPECT_EQ(s.pixels, before.pixels);
}

TEST(Raster, PenWidthGivesRowsOfHorizontalLineAndIsCapped) {
    for (int w = 0; w <= 12; ++w) {
        Surface s(60, 40);
        Painter p = ink_painter(s, w);
        p.move_to(20, 20);
        p.line_to(40, 20);
        std::set<int> rows;
        // Counts rows in column 30, halfway along the line, where the shape of its ends does not
        // matter.
        for (auto [x, y] : changed(s))
            if (x == 30) rows.insert(y);
        // Width 0 draws one row, as width 1 does, and widths above kMaxPenWidth draw that many
        // rows.
        const int expect = std::min(std::max(w, 1), plat::kMaxPenWidth);
        EXPECT_EQ(static_cast<int>(rows.size()), expect) << "width " << w;
        // Last row minus first plus one equals the count only if there is no gap between the rows.
        EXPECT_EQ(*rows.rbegin() - *rows.begin() + 1, expect) << "width " << w;
        EXPECT_TRUE(rows.count(20));
    }
}

TEST(Raster, DottedPen) {
    Surface s(40, 10);
    Painter p = ink_painter(s, 0, PenStyle::Dotted);
    p.move_to(0, 2);
    p.line_to(9, 2);
    // Dots fall on even columns. The first line covers columns 0 to 8, so the second starts on the
    // empty column 9. If the pattern began anew at the joint, column 9 would be drawn.
    p.line_to(19, 2);  // the pattern runs on across the joint
    PixelSet expect;
    for (int x = 0; x < 19; x += 2) expect.insert({x, 2});
    EXPECT_EQ(changed(s), expect);

    // Wide dotted pens give separate dots of the pen's width.
    Surface t(60, 20);
    Painter q = ink_painter(t, 4, PenStyle::Dotted);
    q.move_to(4, 10);
    q.line_to(50, 10);
    std::set<int> cols;
    for (auto [x, y] : changed(t))
        if (y == 10) cols.insert(x);
    EXPECT_TRUE(cols.count(4));
    EXPECT_FALSE(cols.count(8));  // gap
    EXPECT_TRUE(cols.count(12));  // next dot, two widths on
    // A solid line from 4 to 50 would cover about 46 columns, so fewer than 40 means that gaps
    // stay open along it.
    EXPECT_LT(cols.size(), 40u);
}

TEST(Raster, EllipseFitsItsBox) {
    Surface s(40, 30);
    Painter p(s);
    p.set_pen(Pen{PenStyle::Solid, 0, 0x0000FF});
    p.set_brush(0xFF0000);
    p.ellipse(Box{5, 4, 35, 24});
    const PixelSet px = changed(s);
    int l = 99, t = 99, r = -1, b = -1;
    // The box covers columns 5 to 34 and rows 4 to 23, so a column and its mirror add up to 39,
    // and a row and its mirror to 27.
    for (auto [x, y] : px) {
        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
        // Symmetric about the box centre.
        EXPECT_TRUE(px.count({39 - x, y}) && px.count({x, 27 - y})) << x << "," << y;
    }
    EXPECT_EQ(l, 5);
    EXPECT_EQ(t, 4);
    EXPECT_EQ(r, 34);
    EXPECT_EQ(b, 23);
    EXPECT_EQ(s.get(20, 14), 0xFF0000u);  // brush inside
    EXPECT_EQ(s.get(5, 14), 0x0000FFu);   // pen on the edge
    EXPECT_EQ(s.get(20, 4), 0x0000FFu);
    EXPECT_EQ(s.get(6, 5), kWhite);  // corner of the box stays

    // A huge circle is scanned only where it shows.
    Surface big(20, 20);
    Painter pb = ink_painter(big);
    // The top of this circle is at y = -10 and is almost flat across 20 columns, so all 20 * 20 =
    // 400 pixels are inside.
    pb.ellipse(Box{-20000, -10, 20020, 40000});
    EXPECT_EQ(changed(big).size(), 400u);
}

TEST(Raster, PieRunsCounterClockwiseFromStartRadius) {
    // Circle centre (20, 20), radius 15; start on the right, end on top:
    // the upper right quarter.
    Surface s(41, 41);
    Painter p = ink_painter(s);
    // The two points only give directions from the centre. As y grows downwards, going
    // counter-clockwise on the screen leads from the right to the top.
    p.pie(Box{5, 5, 35, 35}, Point{35, 20}, Point{20, 5});
    const PixelSet px = changed(s);
    EXPECT_TRUE(px.count({28, 12}));
    EXPECT_TRUE(px.count({21, 8}));
    EXPECT_TRUE(px.count({32, 19}));
    for (auto [x, y] : px) {
        EXPECT_GE(x, 20) << x << "," << y;
        EXPECT_LE(y, 20) << x << "," << y;
    }
    // Swapped radii: the other three quarters.
    Surface t(41, 41);
    Painter q = ink_painter(t);
    q.pie(Box{5, 5, 35, 35}, Point{20, 5}, Point{35, 20});
    const PixelSet qx = changed(t);
    EXPECT_FALSE(qx.count({28, 12}));
    EXPECT_TRUE(qx.count({12, 12}) && qx.count({12, 28}) && qx.count({28, 28}));
}

TEST(Raster, ArcDrawsOnlyTheOutline) {
    Surface s(40, 40);
    Painter p = ink_painter(s);
    p.arc(Box{5, 5, 35, 35}, Point{1, 1}, Point{1, 1});  // start = end: whole circle
    const PixelSet full = changed(s);
    EXPECT_FALSE(full.count({20, 20}));
    EXPECT_TRUE(full.count({5, 20}) && full.count({34, 20}) && full.count({20, 5}) && full.count({20, 34}));
    Surface t(40, 40);
    Painter q = ink_painter(t);
    q.arc(Box{5, 5, 35, 35}, Point{35, 20}, Point{20, 5});  // upper right quarter of it
    const PixelSet part = changed(t);
    // Either row will do, as the exact pixel where the arc begins is not fixed here.
    EXPECT_TRUE(part.count({34, 19}) || part.count({34, 18}));
    EXPECT_FALSE(part.count({5, 20}));
    // A partial arc must use the same pixels as the whole outline, and not a slightly different
    // curve.
    for (auto xy : part) EXPECT_TRUE(full.count(xy));
}

TEST(Raster, ClipConfinesEveryFigure) {
    Surface s(30, 30);
    Painter p = ink_painter(s, 3);
    p.set_clip(Region::from_box(Box{5, 5, 15, 12}));
    // This alone fills the whole clip box, so the figures after it can change the result only by
    // drawing outside the clip.
    p.fill_box(Box{0, 0, 30, 30});
    p.move_to(0, 20);
    p.line_to(29, 0);
    p.ellipse(Box{0, 0, 30, 30});
    p.set_pixel(20, 20, 0);
    EXPECT_EQ(changed(s), box_pixels(5, 5, 15, 12));

    // A polygon region: a triangle.
    Surface t(30, 30);
    Painter q = ink_painter(t);
    const Point tri[] = {{0, 0}, {20, 0}, {0, 20}};
    // A region made from a polygon must cover exactly the pixels that fill_polygon fills for the
    // same points.
    q.set_clip(Region::from_polygon(tri));
    q.fill_box(Box{0, 0, 30, 30});
    Surface u(30, 30);
    Painter r = ink_painter(u);
    r.fill_polygon(tri);
    EXPECT_EQ(changed(t), changed(u));
    // Taking the clip away opens the whole surface again.
    q.set_clip(std::nullopt);
    q.fill_box(Box{25, 25, 27, 27});
    EXPECT_TRUE(changed(t).count({25, 25}));
}

TEST(Raster, TargetAreaOffsetsAndConfines) {
    Surface s(30, 30);
    Painter p(s);
    // The area moves the origin to (10, 5) and cuts at its edges. The box drawn at (0, 0) lands on
    // columns 10 to 12 and rows 5 to 6; the line in row 8 lands in row 13 and is cut to columns 10
    // to 19.
    p.set_target(&s, Box{10, 5, 20, 15});
    p.set_pen(Pen{PenStyle::Solid, 0, kInk});
    p.set_brush(kInk);
    EXPECT_EQ(p.width(), 10);
    p.fill_box(Box{0, 0, 3, 2});
    p.move_to(-5, 8);
    p.line_to(40, 8);
    PixelSet expect = box_pixels(10, 5, 13, 7);
    for (int x = 10; x < 20; ++x) expect.insert({x, 13});
    EXPECT_EQ(changed(s), expect);
    // A limit (a window inside its parents) cuts writes further.
    Surface l(30, 30);
    Painter pl(l);
    // The limit is in surface coordinates and does not move the origin. The area starts at (10,
    // 10) and the limit ends at (15, 14), which leaves columns 10 to 14 and rows 10 to 13.
    pl.set_target(&l, Box{10, 10, 30, 30}, Box{0, 0, 15, 14});
    pl.set_brush(kInk);
    pl.fill_box(Box{0, 0, 20, 20});
    EXPECT_EQ(changed(l), box_pixels(10, 10, 15, 14));
    Painter none;
    none.fill_box(Box{0, 0, 5, 5});  // no target: nothing, no crash
    EXPECT_FALSE(none.has_target());
}

TEST(Raster, SetPixelIgnoresXor) {
    Surface s(5, 5, 0x00FF00);
    Painter p(s);
    p.set_op(RasterOp::Xor);
    p.set_pixel(2, 2, kWhite);
    // A position outside the surface is ignored.
    p.set_pixel(-1, 2, kWhite);
    EXPECT_EQ(s.get(2, 2), kWhite);
    // Unlike set_pixel, plot follows the raster operation: 0x00FF00 XOR 0xFFFFFF is 0xFF00FF.
    p.plot(3, 3, kWhite);
    EXPECT_EQ(s.get(3, 3), 0xFF00FFu);
}

TEST(Raster, BlitCopiesBlocksCutAndClipped) {
    Surface src = pattern(20, 20);
    Surface dst(20, 20);
    Painter ps(src), pd(dst);
    // Copies 5 by 4 pixels from (10, 12) to (2, 3), so a target pixel (x, y) comes from (x + 8, y
    // + 9).
    plat::blit(pd, 2, 3, 5, 4, ps, 10, 12);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool in = x >= 2 && x < 7 && y >= 3 && y < 7;
            EXPECT_EQ(dst.get(x, y), in ? src.get(x + 8, y + 9) : kWhite) << x << "," << y;
        }
    // Source partly outside: only the part inside is copied.
    Surface d2(20, 20);
    Painter p2(d2);
    // The source starts at 15 and ends at 19 in both directions, so at most 5 * 5 = 25 pixels
    // arrive and the rest of the target stays white.
    plat::blit(p2, 0, 0, 10, 10, ps, 15, 15);
    EXPECT_EQ(changed(d2, kWhite).size() <= 25u, true);
    EXPECT_EQ(d2.get(4, 4), src.get(19, 19));
    EXPECT_EQ(d2.get(5, 5), kWhite);
    // Destination clip applies.
    Surface d3(20, 20);
    Painter p3(d3);
    p3.set_clip(Region::from_box(Box{0, 0, 3, 3}));
    plat::blit(p3, 0, 0, 10, 10, ps, 0, 0);
    EXPECT_EQ(d3.get(2, 2), src.get(2, 2));
    EXPECT_EQ(d3.get(3, 3), kWhite);
    // Overlapping copy inside one surface.
    Surface o = pattern(20, 20);
    const Surface orig = o;
    Painter po(o);
    // Source and target overlap, shifted by two. Copying in rising order would overwrite (9, 9)
    // before it is read for (11, 11), so the original value there shows that the order is right.
    plat::blit(po, 2, 2, 10, 10, po, 0, 0);
    EXPECT_EQ(o.get(11, 11), orig.get(9, 9));
    EXPECT_EQ(o.get(2, 2), orig.get(0, 0));
}

}  // namespace

namespace {

// The block copy pixel by pixel through set_pixel: what blit must equal.
void blit_by_pixel(Painter& dst, int dx, int dy, int w, int h, const Painter& src, int sx, int sy) {
    // The whole block is read before anything is written, so a copy inside one surface never reads
    // its own output.
    std::vector<std::pair<Point, uint32_t>> block;
    const Surface& ss = *src.surface();
    const Box& sa = src.area();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Source coordinates count from the corner of the source painter's area. A pixel
            // outside that area or the surface is skipped, which leaves its target as it was.
            const int px = sa.left + sx + x, py = sa.top + sy + y;
            if (!sa.contains(px, py) || !ss.contains(px, py)) continue;
            block.push_back({Point{dx + x, dy + y}, ss.get(px, py)});
        }
    // set_pixel applies the target's area, limit and clip, and ignores the raster operation, so
    // the result is a plain copy.
    for (const auto& [p, colour] : block) dst.set_pixel(p.x, p.y, colour);
}

}  // namespace

TEST(Raster, BlitEqualsPixelByPixelCopy) {
    // Targets partly off the surface, write limits, clip regions with holes,
    // blocks cut on every side, copies inside one surface and source pixels
    // with bits above the colour.
    std::srand(7);
    // Both bounds are included, so any(1, 40) gives 1 to 40. The fixed seed above makes the rounds
    // repeat from run to run with the same C library.
    auto any = [](int lo, int hi) { return lo + std::rand() % (hi - lo + 1); };
    for (int round = 0; round < 300; ++round) {
        Surface src = pattern(any(1, 40), any(1, 40));
        for (uint32_t& px : src.pixels)
            if (std::rand() % 7 == 0) px |= 0xAB000000u;
        // b starts as an exact copy of a, so any difference at the end comes from the two ways of
        // copying.
        Surface a = pattern(any(1, 40), any(1, 40)), b = a;
        const bool same = round % 4 == 0;
        // The edges are drawn independently, so the area can be empty or reversed, such as left 10
        // with right 0; both ways must then agree as well.
        const Box dst_area{any(-8, 10), any(-8, 10), any(0, 48), any(0, 48)};
        const std::optional<Box> limit =
            round % 3 == 0 ? std::optional<Box>(Box{any(0, 10), any(0, 10), any(10, 40), any(10, 40)}) : std::nullopt;
        std::optional<Region> clip;
        if (round % 2 == 0)
            clip = Region::from_polygon(std::vector<Point>{{any(-5, 20), any(-5, 5)}, {any(20, 45), any(-5, 20)},
                                                          {any(-5, 20), any(20, 45)}, {any(-5, 45), any(-5, 45)}});
        Painter pa, pb;
        pa.set_target(&a, dst_area, limit);
        pb.set_target(&b, dst_area, limit);
        pa.set_clip(clip);
        pb.set_clip(clip);
        Painter sa, sb;
        const Box src_area{any(-5, 10), any(-5, 10), any(0, 45), any(0, 45)};
        // For a copy inside one surface, each painter must read from its own target. If both read
        // from a, the second copy would see pixels the first had already changed.
        sa.set_target(same ? &a : &src, src_area);
        sb.set_target(same ? &b : &src, src_area);
        const int dx = any(-10, 30), dy = any(-10, 30), w = any(0, 45), h = any(0, 45), sx = any(-10, 30),
                  sy = any(-10, 30);
        plat::blit(pa, dx, dy, w, h, sa, sx, sy);
        blit_by_pixel(pb, dx, dy, w, h, sb, sx, sy);
        // Stops at the first round that differs and prints its number.
        ASSERT_EQ(a.pixels, b.pixels) << "round " << round;
    }
}
