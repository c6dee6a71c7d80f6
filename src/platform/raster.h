#pragma once
// Software rasteriser over plat::Surface.
//
// Pixel rules (all coordinates are pixels of the target, rows top to bottom):
// - a line from A to B covers A and leaves out B; a line from A to A is empty;
// - a filled box leaves out its right column and bottom row (Box is
//   half-open);
// - polygons fill the pixels whose centres lie inside by the even-odd rule,
//   which also leaves out right and bottom edges;
// - ellipse, arc and pie are fitted into a half-open bounding box; arc and
//   pie run counter-clockwise (as seen on the screen) from the radius through
//   the start point to the radius through the end point;
// - pens are 0..10 pixels wide (0 and 1 are the thinnest line), solid or
//   dotted; brushes are solid;
// - copy or XOR raster operation: XOR with white inverts; one call (a line
//   segment, a fill, an ellipse, arc or pie, a text) touches each of its
//   pixels once, so drawing it twice restores the target;
// - an optional clip region confines everything drawn, including block
//   copies into the target.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/pen_style.h"
#include "platform/surface.h"

namespace plat {

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// Half-open rectangle: columns left..right-1, rows top..bottom-1.
struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const Box&) const = default;
};

Box box_intersect(const Box& a, const Box& b);

// A set of pixels held as sorted, disjoint runs [x0, x1) per row.
class Region {
public:
    struct Run {
        int x0;
        int x1;
    };

    Region() = default;
    static Region from_box(const Box& b);
    // Even-odd rule over the closed polygon through pts (pixel-centre sampling).
    static Region from_polygon(std::span<const Point> pts);

    bool empty() const { return rows_.empty(); }
    int top() const { return top_; }
    int bottom() const { return top_ + static_cast<int>(rows_.size()); }
    bool contains(int x, int y) const;
    // Runs of row y, empty when the row holds no pixel.
    std::span<const Run> row(int y) const;
    Box bounds() const;
    Region offset(int dx, int dy) const;

private:
    int top_ = 0;
    std::vector<std::vector<Run>> rows_;  // rows_[y - top_]
    void trim();
};

enum class RasterOp { Copy, Xor };

struct Pen {
    PenStyle style = PenStyle::Solid;
    int width = 0;  // 0..10
    uint32_t colour = 0;
};

inline constexpr int kMaxPenWidth = 10;

// Drawing state over an area of a surface, like a device context: target,
// pen, brush, raster operation, clip region and current point. Coordinates
// are relative to the top-left corner of the target area; nothing outside
// the area is touched.
class Painter {
public:
    Painter() = default;
    explicit Painter(Surface& s) { set_target(&s, Box{0, 0, s.width, s.height}); }

    // area in surface pixels: its top-left corner is target (0, 0). Writes
    // stay inside area, the surface and limit (surface pixels, when given).
    // Null surface: no target.
    void set_target(Surface* s, const Box& area, const std::optional<Box>& limit = std::nullopt);
    bool has_target() const { return surface_ != nullptr; }
    Surface* surface() const { return surface_; }
    const Box& area() const { return area_; }
    int width() const { return area_.width(); }
    int height() const { return area_.height(); }

    void set_pen(const Pen& p);
    const Pen& pen() const { return pen_; }
    void set_brush(uint32_t colour) { brush_ = colour; }
    uint32_t brush() const { return brush_; }
    void set_op(RasterOp op) { op_ = op; }
    RasterOp op() const { return op_; }
    // In target coordinates; nullopt removes clipping.
    void set_clip(std::optional<Region> clip) { clip_ = std::move(clip); }
    const std::optional<Region>& clip() const { return clip_; }

    // Lines with the pen.
    void move_to(int x, int y);
    void line_to(int x, int y);
    Point position() const { return pos_; }
    // Moves to pts[0], then lines through the rest (ends at the last point).
    void polyline(std::span<const Point> pts);
    // Lines from the current point through all pts.
    void polyline_to(std::span<const Point> pts);

    // Fills with the brush.
    void fill_box(const Box& b);
    void fill_region(const Region& r);
    void fill_polygon(std::span<const Point> pts);

    // Ellipse filled with the brush and outlined with the pen.
    void ellipse(const Box& b);
    // Outline only; start and end on one radius give the whole ellipse.
    void arc(const Box& b, Point start, Point end);
    // Slice filled with the brush, outlined (arc and both radii) with the pen.
    void pie(const Box& b, Point start, Point end);

    // Sets one pixel to colour (copy, clipped).
    void set_pixel(int x, int y, uint32_t colour);
    // One pixel in colour with the raster operation (clipped).
    void plot(int x, int y, uint32_t colour);
    // Pixels of a mask (w x h bytes, non-zero = set) at (x, y) in colour with
    // the raster operation.
    void plot_mask(int x, int y, int w, int h, std::span<const uint8_t> mask, uint32_t colour);
    // Pixels x0 .. x1 - 1 of row y in colour with the raster operation (clipped).
    void plot_run(int y, int x0, int x1, uint32_t colour) { apply_run(y, x0, x1, colour); }
    // Sets pixels x .. x + size - 1 of row y to the given colours (copy,
    // clipped), as set_pixel does one by one.
    void copy_row(int y, int x, std::span<const uint32_t> pixels);

    // Target pixels that drawing may change lie inside this box (target
    // coordinates; empty without a target).
    Box visible_bounds() const;

    // Colour of a target pixel (0 outside the target).
    uint32_t get(int x, int y) const;

private:
    Surface* surface_ = nullptr;
    Box area_;
    Box writable_;  // surface pixels that may change
    Pen pen_;
    uint32_t brush_ = 0;
    RasterOp op_ = RasterOp::Copy;
    std::optional<Region> clip_;
    Point pos_;
    long dot_phase_ = 0;

    bool visible(int x, int y) const;
    void apply(int x, int y, uint32_t colour);
    void apply_run(int y, int x0, int x1, uint32_t colour);
    void segment(Point a, Point b);
    enum class Figure { Ellipse, Arc, Pie };
    void ellipse_figure(const Box& b, Figure kind, Point start, Point end);
};

// Copies a w x h block from (sx, sy) of src's target to (dx, dy) of dst's
// target; pixels outside either target are skipped, dst's clip applies.
// src and dst may share a surface.
void blit(Painter& dst, int dx, int dy, int w, int h, const Painter& src, int sx, int sy);

}  // namespace plat
