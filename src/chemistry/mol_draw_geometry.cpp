// Bond geometry, name forms and the drawing table of molecule drawing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "chemistry/mol_draw.h"
#include "display/cursor_lib.h"

namespace {

// Computes in floating point where bonds, wedges and labels go, then cuts the results to whole
// coordinates, and keeps one replaceable table of drawing functions. The geometry functions draw
// nothing themselves: they hand back points, segments, texts or factors computed from their
// arguments alone. The shared state is the table behind current_ops, read through mol_draw_ops and
// swapped by mol_draw_ops_set. DrawPass copies that table when constructed, so a swap affects
// later passes and not one already running.
void text_box_op(const GrRect* rect, const char* text, int colour) { window_text_box(rect, text, colour); }

void copy_area_op(const GrRect* src, const GrRect* dst, int src_slot, int dst_slot, int mode) {
    gr_copy_area(src, dst, src_slot, dst_slot, mode);
}

// The table is built from the defaults on the first call, so it needs no start-up order among
// static objects.
MolDrawOps& current_ops() {
    static MolDrawOps ops = mol_draw_ops_default();
    return ops;
}

MolPointF lerp(MolPointF a, MolPointF b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

double distance(MolPointF a, MolPointF b) { return std::hypot(a.x - b.x, a.y - b.y); }

int32_t trunc32(double v) {
    // NaN is the one value unequal to itself. It must be caught here, because clamp would pass it
    // on to a cast with undefined behaviour.
    if (!(v == v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

MolDrawOps mol_draw_ops_default() {
    MolDrawOps o{};
    o.set_colour = gr_set_colour;
    o.set_xor_mode = gr_set_xor_mode;
    o.set_line_style = gr_set_line_style;
    o.set_clip = gr_set_clip;
    o.clip_off = gr_clip_off;
    o.clear_rect = gr_clear_rect;
    o.draw_rect = gr_draw_rect;
    o.move_to = gr_move_to;
    o.line_to = gr_line_to;
    o.segments = gr_segments;
    o.points = gr_points;
    o.polyline_window = gr_polyline_window;
    o.fill_polygon = gr_fill_polygon;
    o.circle_outline = gr_circle_outline;
    o.filled_circle = gr_filled_circle;
    o.marker_cross = gr_marker_cross;
    o.marker_plus = gr_marker_plus;
    o.marker_asterisk = gr_marker_asterisk;
    o.marker_triangle_up = gr_marker_triangle_up;
    o.marker_triangle_down = gr_marker_triangle_down;
    o.marker_diamond = gr_marker_diamond;
    o.marker_square = gr_marker_square;
    o.text = gr_text;
    o.text_box = text_box_op;
    o.draw_to_pixmap = gr_draw_to_pixmap;
    o.draw_to_window = gr_draw_to_window;
    o.pixmap_clear = gr_pixmap_clear;
    o.pixmap_show = gr_pixmap_show;
    o.pixmap_rect = gr_pixmap_rect;
    o.copy_area = copy_area_op;
    o.target_height = gr_window_height;
    return o;
}

const MolDrawOps& mol_draw_ops() { return current_ops(); }

MolDrawOps mol_draw_ops_set(const MolDrawOps& ops) {
    // Copied before the assignment, so the caller can hand the result back later to restore the
    // earlier table.
    const MolDrawOps before = current_ops();
    current_ops() = ops;
    return before;
}

// Saturates at 32 bits but then keeps just the low 16, so large values wrap: 40000.7 becomes 40000
// and then -25536.
int16_t mol_trunc16(double v) { return static_cast<int16_t>(trunc32(v)); }

// Puts two points at distance w on either side of (at_x, at_y), across the line's direction.
// Swapping the line's ends leaves the slope, and so both corners, unchanged. Vertical and
// horizontal lines have their own branches because the slope or its negative reciprocal would
// divide by zero.
void mol_base_corners(double x1, double y1, double x2, double y2, double at_x, double at_y, double w, MolPointF* plus,
                      MolPointF* minus) {
    const double dx = x2 - x1;
    if (dx == 0.0) {
        *plus = {at_x + w, at_y};
        *minus = {at_x - w, at_y};
    } else if (y2 == y1) {
        *plus = {at_x + 1.0, at_y + w};
        *minus = {at_x - 1.0, at_y - w};
    } else {
        const double s = (y2 - y1) / dx;
        const double p = -1.0 / s;
        // With s the tangent of the line's angle, (e, e * p) is w * (sin, -cos), a perpendicular
        // of length w. For (0,0) to (3,4) and w 5, e is 4 and p is -0.75, giving the offset (4,
        // -3).
        const double e = w * std::sin(std::atan(s));
        *plus = {at_x + e, at_y + e * p};
        *minus = {at_x - e, at_y - e * p};
    }
}

// The shift points from (x, y) towards (ox, oy), scaled by cw across and ch down; equal points
// give 0, 0.
void mol_label_shift(int x, int y, int ox, int oy, int cw, int ch, int* sx, int* sy) {
    const int dx = ox - x, dy = oy - y;
    const int sign_x = (dx > 0) - (dx < 0), sign_y = (dy > 0) - (dy < 0);
    if (dx != 0 && dy != 0) {
        // atan of the quotient loses the quadrant, so the signs are put back separately. With dx
        // 10, dy -10, cw 8 and ch 12 the shift is 5, -8.
        const double a = std::atan(static_cast<double>(dy) / static_cast<double>(dx));
        *sx = trunc32(std::cos(a) * sign_x * cw);
        *sy = trunc32(std::sin(std::fabs(a)) * sign_y * ch);
    } else {
        *sx = sign_x * cw;
        *sy = sign_y * ch;
    }
}

void mol_double_lines(int x1, int y1, int x2, int y2, int d, MolSegment out[2]) {
    if (x1 == x2) {
        out[0] = {x1 - d, y1, x1 - d, y2};
        out[1] = {x1 + d, y1, x1 + d, y2};
        return;
    }
    if (y1 == y2) {
        out[0] = {x1, y1 + d, x2, y1 + d};
        out[1] = {x1, y1 - d, x2, y1 - d};
        return;
    }
    // Vertical lines have returned above, so the divisor is not zero.
    const double a = std::atan(static_cast<double>(y2 - y1) / static_cast<double>(x2 - x1));
    const double ox = d * std::sin(a), oy = d * std::cos(a);
    // Truncation goes towards zero, so the two lines may differ slightly in offset: (0,0) to
    // (10,10) with d 3 gives (-2,2)-(7,12) and (2,-2)-(12,7).
    out[0] = {mol_trunc16(x1 - ox), mol_trunc16(y1 + oy), mol_trunc16(x2 - ox), mol_trunc16(y2 + oy)};
    out[1] = {mol_trunc16(x1 + ox), mol_trunc16(y1 - oy), mol_trunc16(x2 + ox), mol_trunc16(y2 - oy)};
}

std::vector<MolSegment> mol_hashed_strokes(MolPointF a, MolPointF bp, MolPointF bm, double w) {
    // The stroke count follows the side's length: 25 long with w 5 gives 6 strokes.
    const int n = std::clamp(trunc32(distance(a, bm) / w) + 1, 2, 20);
    std::vector<MolSegment> out;
    out.reserve(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        // t stops at (n - 1) / n, so the first stroke is a single point at a and none lies on the
        // base bp-bm itself.
        const double t = static_cast<double>(k) / n;
        const MolPointF p = lerp(a, bp, t), q = lerp(a, bm, t);
        out.push_back({mol_trunc16(p.x), mol_trunc16(p.y), mol_trunc16(q.x), mol_trunc16(q.y)});
    }
    return out;
}

std::vector<MolSegment> mol_wavy_segments(MolPointF ap, MolPointF am, MolPointF bp, MolPointF bm, int ex, int ey,
                                          double w, int* steps) {
    const int n = std::clamp(trunc32(distance(ap, bp) / w) + 1, 2, 10);
    std::vector<MolSegment> out;
    out.reserve(static_cast<std::size_t>(n) + 1);
    int px = mol_trunc16(ap.x), py = mol_trunc16(ap.y);
    for (int k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) / n;
        // Even steps land on the line ap-bp and odd ones on am-bm, which makes the zigzag. Step 0
        // lands on ap again, so the first segment has no length.
        const MolPointF next = (k % 2 == 1) ? lerp(am, bm, t) : lerp(ap, bp, t);
        const int nx = mol_trunc16(next.x), ny = mol_trunc16(next.y);
        out.push_back({px, py, nx, ny});
        px = nx;
        py = ny;
    }
    // Joins the last zigzag point to the given end, so the result holds n + 1 segments while steps
    // reports n.
    out.push_back({px, py, mol_trunc16(ex), mol_trunc16(ey)});
    if (steps != nullptr) *steps = n;
    return out;
}

std::string mol_label_text(const char* name, uint32_t atom_flags, int32_t label_mask) {
    const std::string full = name != nullptr ? std::string(name) : std::string();
    // Keeps the leading characters above '9', so "CA12" becomes "CA". The unsigned cast keeps
    // bytes from 0x80 up from comparing as negative.
    auto cut = [&full] {
        std::size_t i = 0;
        while (i < full.size() && static_cast<unsigned char>(full[i]) > '9') ++i;
        return full.substr(0, i);
    };
    // This bit is tested first and wins when both are set.
    if (label_mask & 0x40000000) return cut();
    if (label_mask & 0x20000000) {
        if ((atom_flags & 0x2002u) == 0) return cut();
        std::size_t i = 0;
        while (i < full.size() && full[i] >= 'A' && full[i] <= 'Z') ++i;
        // Drops the leading capitals instead, so "CA12" becomes "12".
        return full.substr(i);
    }
    return full;
}

std::string mol_charge_text(int32_t charge) {
    if (charge == 0) return {};
    const char* sign = charge > 0 ? "+" : "-";
    if (charge == 1 || charge == -1) return sign;
    // Widened before negating, since the smallest int32_t has no positive counterpart in 32 bits.
    // The number precedes the sign: -2 gives "2-".
    const long long q = charge < 0 ? -static_cast<long long>(charge) : charge;
    return std::to_string(q) + sign;
}

// The first matching flag decides, so the order matters for an atom with several flags; 0 means
// none matched.
float mol_marker_factor(uint32_t f) {
    if (f & kAtomHydrogen) return 1.0f;
    if (f & kAtomCarbon) return 1.7f;
    if (f & kAtomOxygen) return 1.5f;
    if (f & kAtomNitrogen) return 1.6f;
    if (f & (kAtomSulfur | kAtomPhosphorus | kAtomBromine)) return 1.8f;
    if (f & kAtomChlorine) return 1.5f;
    if (f & kAtomFluorine) return 1.0f;
    return 0.0f;
}

// Bits outside the mask from bond_mask_all do not count, so a set holding just such bits gives 0.
int mol_bond_drawn(const BondSet& bits) {
    BondSet mask;
    bond_mask_all(&mask);
    return ((bits.word[0] & mask.word[0]) | (bits.word[1] & mask.word[1])) != 0 ? 1 : 0;
}
