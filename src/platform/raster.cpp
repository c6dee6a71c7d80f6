/*
 * Draws lines, filled shapes, ellipses, masks and block copies into a Surface of 32-bit pixels,
 * and builds the Regions used for fills and clipping. Painter takes coordinates relative to its
 * area, while the writable box is in surface coordinates; set_target sets both and has to come
 * before drawing. Shapes are broken down into single pixels (apply) or row runs (apply_run), which
 * cut to the writable box and the clip and apply the raster operation. Several routines take care
 * to paint a pixel once per call, since under Xor a second hit would undo the first. Box edges and
 * runs are half-open: the right and bottom ends are left out.
 */
#include "platform/raster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "platform/memory_pages.h"

namespace plat {

// Negative sizes count as 0 and give a surface without pixels.
std::unique_ptr<Surface> new_surface(int w, int h, uint32_t fill) {
    auto s = std::make_unique<Surface>();
    s->width = w < 0 ? 0 : w;
    s->height = h < 0 ? 0 : h;
    const size_t n = static_cast<size_t>(s->width) * static_cast<size_t>(s->height);
    // Reserving first fixes the block's address, so the pages made present below are the ones that
    // assign fills; assign fits in the capacity and does not reallocate.
    s->pixels.reserve(n);
    // Only large blocks are made present ahead of the fill.
    constexpr size_t kLarge = 256u * 1024;
    // The limit is in bytes: 256 x 256 pixels of 4 bytes are exactly 262144 and qualify, 255 x 256
    // do not.
    if (n * sizeof(uint32_t) >= kLarge) make_pages_present(s->pixels.data(), n * sizeof(uint32_t));
    s->pixels.assign(n, fill);
    return s;
}

Box box_intersect(const Box& a, const Box& b) {
    Box r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
    // Boxes that do not meet give the default Box rather than an inverted one: columns [0, 10) and
    // [20, 30) would otherwise yield left 20 and right 10.
    if (r.empty()) return Box{};
    return r;
}

// --- Region -------------------------------------------------------------------

Region Region::from_box(const Box& b) {
    Region r;
    if (b.empty()) return r;
    r.top_ = b.top;
    r.rows_.assign(static_cast<size_t>(b.height()), std::vector<Run>{Run{b.left, b.right}});
    return r;
}

// Scan conversion by the even-odd rule: each edge leaves its crossing with every row centre it
// passes, and the sorted crossings are taken in pairs as inside spans. An area enclosed twice
// therefore becomes a hole. Fewer than three points, or points all on one row, give an empty
// region.
Region Region::from_polygon(std::span<const Point> pts) {
    Region r;
    if (pts.size() < 3) return r;
    int ymin = INT_MAX, ymax = INT_MIN;
    for (const Point& p : pts) {
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    if (ymax <= ymin) return r;
    // Rows whose centre y + 0.5 lies in [ymin, ymax).
    std::vector<std::vector<double>> xs(static_cast<size_t>(ymax - ymin));
    const size_t n = pts.size();
    for (size_t i = 0; i < n; ++i) {
        Point a = pts[i];
        // The modulo closes the polygon. A caller that repeats the first point at the end merely
        // adds an edge without height, which is skipped.
        Point b = pts[(i + 1) % n];
        // A horizontal edge crosses no row centre and would divide by zero in the slope.
        if (a.y == b.y) continue;
        // Putting the upper point first makes the direction of the edge irrelevant and lets the
        // row loop run downwards.
        if (a.y > b.y) std::swap(a, b);
        // Rows y with a.y <= y + 0.5 < b.y, i.e. a.y .. b.y - 1.
        const double slope = static_cast<double>(b.x - a.x) / static_cast<double>(b.y - a.y);
        for (int y = a.y; y < b.y; ++y) {
            const double yc = y + 0.5;
            // For the edge (0,0) to (4,4) the slope is 1, so row 0 records 0.5 and row 1 records
            // 1.5.
            xs[static_cast<size_t>(y - ymin)].push_back(a.x + (yc - a.y) * slope);
        }
    }
    r.top_ = ymin;
    r.rows_.resize(xs.size());
    for (size_t k = 0; k < xs.size(); ++k) {
        auto& row = xs[k];
        std::sort(row.begin(), row.end());
        std::vector<Run>& runs = r.rows_[k];
        for (size_t i = 0; i + 1 < row.size(); i += 2) {
            // Pixels whose centre lies in [xa, xb).
            const int x0 = static_cast<int>(std::ceil(row[i] - 0.5));
            const int x1 = static_cast<int>(std::ceil(row[i + 1] - 0.5));
            if (x1 <= x0) continue;
            // Touching runs are joined, so [0, 2) and [2, 5) become [0, 5). The runs of a row stay
            // sorted and disjoint, which bounds() and the Xor fills rely on.
            if (!runs.empty() && runs.back().x1 >= x0)
                runs.back().x1 = std::max(runs.back().x1, x1);
            else
                runs.push_back(Run{x0, x1});
        }
    }
    // A thin tip may contain no pixel centre, which leaves empty rows at the top or bottom.
    r.trim();
    return r;
}

// Afterwards the first and last rows hold at least one run, or there are no rows and the top is 0.
// Empty rows in between must stay, because a row is found by its distance from top_.
void Region::trim() {
    size_t first = 0;
    while (first < rows_.size() && rows_[first].empty()) ++first;
    size_t last = rows_.size();
    while (last > first && rows_[last - 1].empty()) --last;
    if (first == last) {
        rows_.clear();
        top_ = 0;
        return;
    }
    // The tail goes first: erasing the front would shift the rows and make the index last wrong.
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(last), rows_.end());
    rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(first));
    top_ += static_cast<int>(first);
}

// Rows outside the region give an empty span, so callers need no range check. The span points into
// the region and holds only while its rows are unchanged.
std::span<const Region::Run> Region::row(int y) const {
    if (y < top_ || y >= bottom()) return {};
    return rows_[static_cast<size_t>(y - top_)];
}

bool Region::contains(int x, int y) const {
    for (const Run& run : row(y))
        if (x >= run.x0 && x < run.x1) return true;
    return false;
}

// Takes top and bottom from the stored rows without looking for empty ones, as trim() has removed
// those at the ends. Since runs are sorted, the first and last of each row give its horizontal
// extent.
Box Region::bounds() const {
    if (rows_.empty()) return Box{};
    int l = INT_MAX, r = INT_MIN;
    for (const auto& row : rows_) {
        if (row.empty()) continue;
        l = std::min(l, row.front().x0);
        r = std::max(r, row.back().x1);
    }
    return Box{l, top_, r, bottom()};
}

Region Region::offset(int dx, int dy) const {
    Region r = *this;
    // Rows are stored relative to top_, so the vertical move is a single addition; the columns are
    // absolute and need changing run by run.
    r.top_ += dy;
    for (auto& row : r.rows_)
        for (Run& run : row) {
            run.x0 += dx;
            run.x1 += dx;
        }
    return r;
}

// --- Painter: basics ------------------------------------------------------------

void Painter::set_target(Surface* s, const Box& area, const std::optional<Box>& limit) {
    // The surface is borrowed by pointer and has to outlive its use here. Without one, both boxes
    // are emptied and the drawing calls do nothing.
    surface_ = s;
    if (!s) {
        area_ = writable_ = Box{};
        return;
    }
    // The area keeps its origin even where it lies off the surface.
    area_ = area;
    writable_ = box_intersect(area, Box{0, 0, s->width, s->height});
    // The limit is in surface coordinates, like writable_, and can only shrink what may be
    // written.
    if (limit) writable_ = box_intersect(writable_, *limit);
}

void Painter::set_pen(const Pen& p) {
    pen_ = p;
    // The upper bound is needed because stamp_for() uses the width as an index into a table of
    // kMaxPenWidth + 1 entries. Width 0 is kept here and drawn as 1.
    pen_.width = std::clamp(pen_.width, 0, kMaxPenWidth);
}

// The two tests use different coordinates: with the area's left at 10, x = 3 is checked as column
// 13 against writable_ but as 3 against the clip.
bool Painter::visible(int x, int y) const {
    if (!surface_ || !writable_.contains(area_.left + x, area_.top + y)) return false;
    return !clip_ || clip_->contains(x, y);
}

namespace {

// One pixel in colour with the raster operation.
inline void put_pixel(uint32_t& px, uint32_t colour, RasterOp op) {
    // Both branches keep the low 24 bits and clear the top byte. Xor with the same colour twice
    // restores them: 0x123456 with 0xFFFFFF gives 0xEDCBA9, and again gives 0x123456.
    if (op == RasterOp::Xor)
        px = (px ^ colour) & 0xFFFFFFu;
    else
        px = colour & 0xFFFFFFu;
}

}  // namespace

void Painter::apply(int x, int y, uint32_t colour) {
    if (!visible(x, y)) return;
    put_pixel(surface_->pixels[static_cast<size_t>(area_.top + y) * surface_->width + (area_.left + x)], colour, op_);
}

// Paints the columns x0 up to but not including x1 of row y, in area coordinates. Cutting the
// whole run once spares the per-pixel test of visible().
void Painter::apply_run(int y, int x0, int x1, uint32_t colour) {
    if (!surface_) return;
    const Box& vis = writable_;
    const int sy = area_.top + y;
    if (sy < vis.top || sy >= vis.bottom) return;
    // The writable box is moved into area coordinates here, so that the run can then be compared
    // directly with the clip's runs.
    x0 = std::max(x0, vis.left - area_.left);
    x1 = std::min(x1, vis.right - area_.left);
    if (x1 <= x0) return;
    auto paint = [&](int a, int b) {
        uint32_t* row = &surface_->pixels[static_cast<size_t>(sy) * surface_->width + area_.left];
        for (int x = a; x < b; ++x) put_pixel(row[x], colour, op_);
    };
    if (!clip_) {
        paint(x0, x1);
        return;
    }
    // The clip's runs in a row are disjoint, so no pixel is painted twice, which Xor would make
    // visible.
    for (const Region::Run& run : clip_->row(y)) {
        const int a = std::max(x0, run.x0), b = std::min(x1, run.x1);
        if (a < b) paint(a, b);
    }
}

uint32_t Painter::get(int x, int y) const {
    // Reading is bounded by the area alone; the clip and the limit given to set_target do not hide
    // pixels from it.
    if (!surface_ || !area_.contains(area_.left + x, area_.top + y)) return 0;
    return surface_->get(area_.left + x, area_.top + y);
}

void Painter::set_pixel(int x, int y, uint32_t colour) {
    // Replaces the pixel whatever the current operation is, by switching to Copy for this one
    // call; plot() is the variant that respects the operation. Clipping applies to both.
    const RasterOp saved = op_;
    op_ = RasterOp::Copy;
    apply(x, y, colour);
    op_ = saved;
}

void Painter::plot(int x, int y, uint32_t colour) { apply(x, y, colour); }

// Copies the colours as they are, without the raster operation, but within the writable box and
// the clip.
void Painter::copy_row(int y, int x, std::span<const uint32_t> pixels) {
    if (!surface_ || pixels.empty()) return;
    const Box& vis = writable_;
    const int sy = area_.top + y;
    if (sy < vis.top || sy >= vis.bottom) return;
    // The end is added up in long and cut to the writable box before it is narrowed back to int.
    const long end = static_cast<long>(x) + static_cast<long>(pixels.size());
    const int x0 = std::max(x, vis.left - area_.left);
    const int x1 = static_cast<int>(std::min<long>(end, vis.right - area_.left));
    if (x1 <= x0) return;
    uint32_t* row = &surface_->pixels[static_cast<size_t>(sy) * surface_->width + area_.left];
    auto copy = [&](int a, int b) {
        // The source moves along with the cut: for x = -3 with the first writable column at 0,
        // copying starts at source pixel 3.
        const uint32_t* from = pixels.data() + (a - x);
        for (int i = a; i < b; ++i) row[i] = from[i - a] & 0xFFFFFFu;
    };
    if (!clip_) {
        copy(x0, x1);
        return;
    }
    for (const Region::Run& run : clip_->row(y)) {
        const int a = std::max(x0, run.x0), b = std::min(x1, run.x1);
        if (a < b) copy(a, b);
    }
}

// The result is relative to the area. A clip contributes just its bounding box, so pixels inside
// the result may still be clipped away.
Box Painter::visible_bounds() const {
    if (!surface_) return Box{};
    Box b = box_intersect(writable_, area_);
    b = Box{b.left - area_.left, b.top - area_.top, b.right - area_.left, b.bottom - area_.top};
    if (clip_) b = box_intersect(b, clip_->bounds());
    return b.empty() ? Box{} : b;
}

void Painter::plot_mask(int x, int y, int w, int h, std::span<const uint8_t> mask, uint32_t colour) {
    // The mask holds one byte per pixel, row after row, and any nonzero byte is set. If it is
    // shorter than w * h, nothing is drawn at all.
    if (!surface_ || w <= 0 || h <= 0 || mask.size() < static_cast<size_t>(w) * static_cast<size_t>(h)) return;
    // Row by row over the writable columns and the clip's runs: the pixels
    // apply() would change, each set mask pixel once.
    const Box& vis = writable_;
    // These bounds also keep the mask index px - x within 0 to w - 1.
    const int x_lo = std::max(x, vis.left - area_.left), x_hi = std::min(x + w, vis.right - area_.left);
    if (x_hi <= x_lo) return;
    for (int j = 0; j < h; ++j) {
        const int sy = area_.top + y + j;
        if (sy < vis.top || sy >= vis.bottom) continue;
        const uint8_t* bits = mask.data() + static_cast<size_t>(j) * w;
        uint32_t* row = &surface_->pixels[static_cast<size_t>(sy) * surface_->width + area_.left];
        auto paint = [&](int a, int b) {
            for (int px = a; px < b; ++px)
                if (bits[px - x]) put_pixel(row[px], colour, op_);
        };
        if (!clip_) {
            paint(x_lo, x_hi);
            continue;
        }
        for (const Region::Run& run : clip_->row(y + j)) {
            const int a = std::max(x_lo, run.x0), b = std::min(x_hi, run.x1);
            if (a < b) paint(a, b);
        }
    }
}

// --- lines ----------------------------------------------------------------------

namespace {

// The pixels of the thin line from a to b, b left out.
template <typename F>
void line_pixels(Point a, Point b, F&& emit) {
    // The longer axis gives the number of steps and moves by one pixel each time. With b left out,
    // joined segments do not paint their common point twice; if a equals b, nothing is emitted.
    const long dx = static_cast<long>(b.x) - a.x;
    const long dy = static_cast<long>(b.y) - a.y;
    const long n = std::max(std::labs(dx), std::labs(dy));
    for (long i = 0; i < n; ++i) {
        // Minor offset rounded half away from the start: round(i * d / n).
        auto step = [&](long d) {
            // Integer rounding on the magnitude, with the sign put back after, so mirrored lines
            // match. From (0,0) to (4,2), n is 4 and the y offsets for i = 0 to 3 are 0, 1, 1, 2.
            const long m = (2 * i * std::labs(d) + n) / (2 * n);
            return d < 0 ? -m : m;
        };
        emit(static_cast<int>(a.x + step(dx)), static_cast<int>(a.y + step(dy)), i);
    }
}

// Row extents of the round stamp of a pen of width w (w >= 2): for each
// row offset lo..lo+w-1 the column offsets [first, last].
struct Stamp {
    int lo = 0;
    std::vector<std::pair<int, int>> rows;
};

// Each width is computed on first use and kept in the static table, so later calls return the same
// entry. The index needs a width of at most kMaxPenWidth, which set_pen() ensures.
const Stamp& stamp_for(int w) {
    static Stamp stamps[kMaxPenWidth + 1];
    Stamp& s = stamps[w];
    if (!s.rows.empty()) return s;
    // The division truncates toward zero, so an even width reaches one pixel further right and
    // down: width 4 covers -1 to 2, width 3 covers -1 to 1.
    s.lo = -(w - 1) / 2;
    const double c = s.lo + (w - 1) / 2.0;
    // The small addition keeps pixels lying exactly on the circle despite rounding. For width 4
    // the centre is 0.5 and the squared radius 4: a corner at distance 1.5, 1.5 gives 4.5 and
    // drops out, so the rows are [0, 1], [-1, 2], [-1, 2], [0, 1].
    const double r2 = (w / 2.0) * (w / 2.0) + 1e-9;
    for (int j = 0; j < w; ++j) {
        const double dy = s.lo + j - c;
        int first = INT_MAX, last = INT_MIN;
        for (int i = 0; i < w; ++i) {
            const double dx = s.lo + i - c;
            if (dx * dx + dy * dy <= r2) {
                first = std::min(first, s.lo + i);
                last = std::max(last, s.lo + i);
            }
        }
        s.rows.emplace_back(first, last);
    }
    return s;
}

}  // namespace

// Draws from a up to but not including b, and leaves pos_ to the caller.
void Painter::segment(Point a, Point b) {
    const uint32_t colour = pen_.colour;
    const bool dotted = pen_.style == PenStyle::Dotted;
    const int w = std::max(1, pen_.width);
    const long phase = dot_phase_;
    const long steps = std::max(std::labs(static_cast<long>(b.x) - a.x), std::labs(static_cast<long>(b.y) - a.y));
    // The phase advances by the full length, even for solid pens, so a dotted pattern runs on
    // through the corners of a polyline. After a segment of 3 steps that painted pixels 0 and 2,
    // the next one skips its first pixel and paints its second.
    dot_phase_ += steps;
    if (w == 1) {
        line_pixels(a, b, [&](int x, int y, long i) {
            if (!dotted || ((phase + i) % 2) == 0) apply(x, y, colour);
        });
        return;
    }
    const Stamp& st = stamp_for(w);
    if (dotted) {
        // Round dots of the pen's width, one pen width apart.
        line_pixels(a, b, [&](int x, int y, long i) {
            // Dots start 2 * w steps apart along the longer axis: for width 4 at steps 0, 8 and
            // 16.
            if ((phase + i) % (2L * w) != 0) return;
            for (int j = 0; j < w; ++j)
                for (int k = st.rows[j].first; k <= st.rows[j].second; ++k) apply(x + k, y + st.lo + j, colour);
        });
        return;
    }
    // Solid wide line: the union of the stamps along the line is one run per row.
    if (steps == 0) return;
    // The band covers each row a stamp can reach, with one spare row at either end. Rows no stamp
    // touches keep first > last and are skipped when painting.
    const int y0 = std::min(a.y, b.y) + st.lo - 1;
    const int y1 = std::max(a.y, b.y) + st.lo + w + 1;
    std::vector<std::pair<int, int>> rows(static_cast<size_t>(y1 - y0), {INT_MAX, INT_MIN});
    // Collecting the extents first paints each pixel once; neighbouring stamps overlap heavily,
    // and painting them one by one would cancel out under Xor.
    line_pixels(a, b, [&](int x, int y, long) {
        for (int j = 0; j < w; ++j) {
            auto& r = rows[static_cast<size_t>(y + st.lo + j - y0)];
            r.first = std::min(r.first, x + st.rows[j].first);
            r.second = std::max(r.second, x + st.rows[j].second);
        }
    });
    for (size_t k = 0; k < rows.size(); ++k)
        if (rows[k].first <= rows[k].second)
            apply_run(y0 + static_cast<int>(k), rows[k].first, rows[k].second + 1, colour);
}

void Painter::move_to(int x, int y) {
    pos_ = Point{x, y};
    // A new figure starts its dotted pattern afresh, with a dot.
    dot_phase_ = 0;
}

// The pixel at the end point stays unpainted until a following segment starts there.
void Painter::line_to(int x, int y) {
    const Point to{x, y};
    segment(pos_, to);
    pos_ = to;
}

// The last point is not painted, so a single point draws nothing, and a closed polyline paints its
// starting point once. The position ends at the last point.
void Painter::polyline(std::span<const Point> pts) {
    if (pts.empty()) return;
    move_to(pts[0].x, pts[0].y);
    polyline_to(pts.subspan(1));
}

// Continues from the current position and dot phase, without painting a first point of its own.
void Painter::polyline_to(std::span<const Point> pts) {
    for (const Point& p : pts) line_to(p.x, p.y);
}

// --- fills ----------------------------------------------------------------------

void Painter::fill_box(const Box& b) {
    if (b.empty()) return;
    // Cutting the rows here avoids looping over a box far taller than the target; the columns are
    // cut in apply_run().
    const int top = std::max(b.top, 0), bottom = std::min(b.bottom, height());
    for (int y = top; y < bottom; ++y) apply_run(y, b.left, b.right, brush_);
}

void Painter::fill_region(const Region& r) {
    if (!surface_) return;
    for (int y = std::max(r.top(), 0); y < std::min(r.bottom(), height()); ++y)
        for (const Region::Run& run : r.row(y)) apply_run(y, run.x0, run.x1, brush_);
}

// Fills with the brush and draws no outline; the pen plays no part.
void Painter::fill_polygon(std::span<const Point> pts) {
    if (surface_) fill_region(Region::from_polygon(pts));
}

// --- ellipse, arc, pie ------------------------------------------------------------

void Painter::ellipse_figure(const Box& b, Figure kind, Point start, Point end) {
    // Sorts the pixels into a mask first and paints at the end, so a pixel that belongs to both
    // the outline and a radius is painted once.
    if (!surface_ || b.empty()) return;
    // Only the part of the box that can show is scanned; the shape tests
    // below are exact, so cutting the box changes no pixel.
    const Box scan = box_intersect(
        b, Box{writable_.left - area_.left, writable_.top - area_.top, writable_.right - area_.left,
               writable_.bottom - area_.top});
    if (scan.empty()) return;
    // Radii and centre may be halves: a box 5 pixels wide from 0 has radius 2.5 and its centre at
    // 2.5, the middle of pixel 2.
    const double a = b.width() / 2.0, bb = b.height() / 2.0;
    const double cx = b.left + a, cy = b.top + bb;
    auto inside = [&](int x, int y) {
        if (!b.contains(x, y)) return false;
        const double u = (x + 0.5 - cx) / a, v = (y + 0.5 - cy) / bb;
        return u * u + v * v <= 1.0 + 1e-9;
    };
    constexpr double two_pi = 2.0 * std::numbers::pi;
    auto norm = [&](double t) {
        t = std::fmod(t, two_pi);
        return t < 0 ? t + two_pi : t;
    };
    // Angles counter-clockwise on the screen, i.e. with y pointing up.
    const double t_start = std::atan2(cy - start.y, start.x - cx);
    const double sweep = norm(std::atan2(cy - end.y, end.x - cx) - t_start);
    // Start and end in the same direction mean the whole figure, not an empty one.
    const bool full = kind == Figure::Ellipse || sweep < 1e-12;
    auto in_sweep = [&](int x, int y) {
        if (full) return true;
        // Angles are measured from the start, so a sweep across the jump of atan2 works. From -pi
        // / 2 to pi / 2 the sweep is pi, and a pixel at angle 0 lies pi / 2 into it.
        return norm(std::atan2(cy - (y + 0.5), (x + 0.5) - cx) - t_start) <= sweep + 1e-12;
    };
    auto shape = [&](int x, int y) {
        if (!inside(x, y)) return false;
        // An arc is tested as the whole ellipse, otherwise the straight sides of its sector would
        // count as outline; in_sweep() cuts its outline later.
        return kind == Figure::Arc || in_sweep(x, y);
    };
    const int pw = std::max(1, pen_.width);
    const bool dotted = pen_.style == PenStyle::Dotted;
    // 0 nothing, 1 brush, 2 pen.
    const int W = scan.width(), H = scan.height();
    std::vector<uint8_t> mask(static_cast<size_t>(W) * static_cast<size_t>(H), 0);
    for (int y = scan.top; y < scan.bottom; ++y)
        for (int x = scan.left; x < scan.right; ++x) {
            if (!shape(x, y)) continue;
            // A pixel is outline when a step of one pen width in any of the four directions leaves
            // the shape. The pen thus grows inwards and stays within the box.
            const bool edge = !(shape(x - pw, y) && shape(x + pw, y) && shape(x, y - pw) && shape(x, y + pw));
            uint8_t v = 0;
            if (edge && (kind != Figure::Arc || in_sweep(x, y)))
                v = (!dotted || ((x + y) % 2) == 0) ? 2 : (kind == Figure::Arc ? 0 : 1);
            else if (kind != Figure::Arc && !edge)
                v = 1;
            mask[static_cast<size_t>(y - scan.top) * W + (x - scan.left)] = v;
        }
    if (kind == Figure::Pie) {
        // Both radii, from the centre pixel to the ellipse along the radius.
        const Point c{static_cast<int>(std::floor(cx)), static_cast<int>(std::floor(cy))};
        // Draws thin solid lines whatever the pen's width or style. In a full pie both angles
        // agree, so a single radius shows.
        for (double t : {t_start, t_start + sweep}) {
            const Point e{static_cast<int>(std::lround(cx + a * std::cos(t))),
                          static_cast<int>(std::lround(cy - bb * std::sin(t)))};
            line_pixels(c, e, [&](int x, int y, long) {
                // The mask covers the scanned part alone, while a radius can run outside it, so
                // each point is checked before indexing.
                if (scan.contains(x, y) && b.contains(x, y))
                    mask[static_cast<size_t>(y - scan.top) * W + (x - scan.left)] = 2;
            });
        }
    }
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) {
            const uint8_t v = mask[static_cast<size_t>(j) * W + i];
            // Pixels marked 0 keep what the surface held; the others still pass the clip and the
            // raster operation in apply().
            if (v) apply(scan.left + i, scan.top + j, v == 2 ? pen_.colour : brush_);
        }
}

// The points are placeholders: a full ellipse includes every angle.
void Painter::ellipse(const Box& b) { ellipse_figure(b, Figure::Ellipse, {}, {}); }
void Painter::arc(const Box& b, Point start, Point end) { ellipse_figure(b, Figure::Arc, start, end); }
void Painter::pie(const Box& b, Point start, Point end) { ellipse_figure(b, Figure::Pie, start, end); }

// --- block copies -------------------------------------------------------------------

void blit(Painter& dst, int dx, int dy, int w, int h, const Painter& src, int sx, int sy) {
    if (!dst.has_target() || !src.has_target() || w <= 0 || h <= 0) return;
    // Cut the block to the source target and the source surface.
    const Surface* ss = src.surface();
    const Box& sa = src.area();
    Box sb = box_intersect(Box{sa.left + sx, sa.top + sy, sa.left + sx + w, sa.top + sy + h},
                           box_intersect(sa, Box{0, 0, ss->width, ss->height}));
    if (sb.empty()) return;
    // The destination moves by as much as was cut at the left and top: with sx = -2 and the source
    // area at column 0, two columns are lost and the copy starts at dx + 2.
    const int ox = dx + (sb.left - (sa.left + sx));
    const int oy = dy + (sb.top - (sa.top + sy));
    // Row by row; through a buffer when both share a surface, so that
    // overlapping copies work.
    const int bw = sb.width(), bh = sb.height();
    auto source_row = [&](int y) { return ss->pixels.data() + static_cast<size_t>(sb.top + y) * ss->width + sb.left; };
    if (ss != dst.surface()) {
        for (int y = 0; y < bh; ++y) dst.copy_row(oy + y, ox, std::span<const uint32_t>(source_row(y), static_cast<size_t>(bw)));
        return;
    }
    // The whole block is read before the first write. Moving a block down by one row directly
    // would overwrite row 1 with row 0 before row 1 had been read.
    std::vector<uint32_t> buf(static_cast<size_t>(bw) * bh);
    for (int y = 0; y < bh; ++y) std::copy_n(source_row(y), bw, buf.begin() + static_cast<std::ptrdiff_t>(y) * bw);
    for (int y = 0; y < bh; ++y)
        dst.copy_row(oy + y, ox, std::span<const uint32_t>(buf.data() + static_cast<size_t>(y) * bw, static_cast<size_t>(bw)));
}

}  // namespace plat
