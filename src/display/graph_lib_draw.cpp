// Drawing of point displays on the screen and the plot device.
#include <algorithm>
#include <string>

#include "data/fb_lib.h"
#include "display/graph_lib.h"
#include "display/plot_common.h"
#include "display/window_lib.h"
#include "display/curve_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_lib.h"

namespace {

// Draws one marker on the screen. Code 0 and codes without a case of their own end in the outline
// circle; -1 is the filled circle that marker_code asks for.
void screen_marker(int code, int x, int y, int s) {
    switch (code) {
        case kMarkerTriangleDown: gr_marker_triangle_down(x, y, s); break;
        case kMarkerCross: gr_marker_cross(x, y, s); break;
        case kMarkerPlus: gr_marker_plus(x, y, s); break;
        case kMarkerDiamond: gr_marker_diamond(x, y, s); break;
        case kMarkerAsterisk: gr_marker_asterisk(x, y, s); break;
        case kMarkerSquare: gr_marker_square(x, y, s); break;
        case kMarkerTriangleUp: gr_marker_triangle_up(x, y, s); break;
        case -1: gr_filled_circle(x, y, s); break;
        default: gr_circle_outline(x, y, s); break;
    }
}

// The plot device's counterpart of screen_marker, with the same codes, so a new marker needs a
// case in both. plot_circles takes coordinate arrays, hence the one-element arrays for a single
// circle.
void plot_marker(int code, int x, int y, int s) {
    switch (code) {
        case kMarkerTriangleDown: plot_marker_triangle_down(x, y, s); break;
        case kMarkerCross: plot_marker_cross(x, y, s); break;
        case kMarkerPlus: plot_marker_plus(x, y, s); break;
        case kMarkerDiamond: plot_marker_diamond(x, y, s); break;
        case kMarkerAsterisk: plot_marker_asterisk(x, y, s); break;
        case kMarkerSquare: plot_marker_square(x, y, s); break;
        case kMarkerTriangleUp: plot_marker_triangle_up(x, y, s); break;
        case -1: plot_filled_circle(x, y, s); break;
        default: {
            const int32_t xs[1] = {x}, ys[1] = {y};
            plot_circles(xs, ys, 1, s);
            break;
        }
    }
}

// The entries are matched to PointDrawOps by position, so this table and kPlotOps must follow the
// field order of that struct.
const PointDrawOps kScreenOps = {
    gr_set_colour,
    gr_set_line_width,
    [](int dashed) { gr_set_line_style(dashed != 0 ? 1 : 0); },
    gr_move_to,
    gr_line_to,
    gr_text,
    gr_fill_rect,
    screen_marker,
    [] { return static_cast<int>(g_draw_geometry.char_width); },
    [] { return static_cast<int>(g_draw_geometry.char_height); },
    gr_foreground_colour,
    gr_highlight_colour,
    [] { return 6; },
};

// Character height is converted from centimetres to device units, and the label offset is a third
// of it, so both follow the plot's text size. Foreground and highlight are both colour 0 here,
// which leaves the dashed style to set the extreme lines of draw_boxes apart from the box itself.
const PointDrawOps kPlotOps = {
    plot_set_colour,
    plot_set_line_width,
    [](int dashed) {
        if (dashed != 0) plot_pen_dotted();
        else plot_pen_solid();
    },
    plot_move_to,
    plot_line_to,
    plot_text,
    plot_fill_rect,
    plot_marker,
    [] { return static_cast<int>(plot_char_width()); },
    [] { return plot_cm_to_dev_y(static_cast<float>(plot_char_height())); },
    [] { return 0; },
    [] { return 0; },
    [] { return plot_cm_to_dev_y(static_cast<float>(plot_char_height())) / 3; },
};

// While this is set it replaces both tables, whatever plot_output says. Only the pointer is kept,
// so the table must outlive its use, and the drawing code calls its entries without testing them
// for null.
const PointDrawOps* g_override_ops = nullptr;

// Everything one drawing pass needs.
struct DrawPass {
    PointDisplay* d;
    const PointDrawOps* ops;
    int s = 0;          // marker size
    int off = 0;        // label offset
    int cw = 0, ch = 0; // character metrics
    // The colour last sent through colour(), which skips repeated settings; -1 means unknown. Code
    // that calls ops->set_colour directly must put this back to -1, or a later colour() could skip
    // a change that is needed.
    int last_colour = -1;
    void colour(int c) {
        if (c != last_colour) ops->set_colour(c);
        last_colour = c;
    }
    void line(int x1, int y1, int x2, int y2) const {
        ops->move_to(x1, y1);
        ops->line_to(x2, y2);
    }
};

// Turns the stored marker into the code the marker operation gets. A missing or unlisted code
// becomes a circle, filled when state[5] is set. For example, marker 64 in display mode 1 is first
// reduced to 0 and then gives -1 with state[5] = 1, or 0 without it.
int marker_code(const DrawPass& p, std::size_t i) {
    int code = i < p.d->markers.size() ? p.d->markers[i] : 0;
    if (code == kMarkerTriangleUp && p.d->display_mode != 6) code = 0;
    switch (code) {
        case kMarkerTriangleDown: case kMarkerCross: case kMarkerPlus: case kMarkerDiamond:
        case kMarkerAsterisk: case kMarkerSquare: case kMarkerTriangleUp: return code;
        default: return (p.d->state != nullptr && p.d->state[5] != 0) ? -1 : 0;
    }
}

// Writes the texts of one point in the colour its marker has just set. choose_labels makes the two
// label kinds exclusive and clears state[6] in mode 0, so the labels of mode 0 and the flag-driven
// texts of the other modes do not land on each other.
void draw_point_texts(DrawPass& p, std::size_t i) {
    PointDisplay* d = p.d;
    const int tx = d->px[i] + p.off, ty = d->py[i] + p.off;
    if (d->show_labels != 0 && i < d->labels.size() && !d->labels[i].empty()) p.ops->text(d->labels[i].c_str(), tx, ty);
    if (d->show_second_labels != 0 && i < d->second_labels.size() && !d->second_labels[i].empty())
        p.ops->text(d->second_labels[i].c_str(), tx, ty);
    const int flags = d->state != nullptr ? d->state[6] : 0;
    if ((flags & 1) != 0 && d->text_callback != nullptr) {
        std::string text;
        d->text_callback(d, static_cast<int>(i), text);
        if (!text.empty()) p.ops->text(text.c_str(), tx, ty);
    }
    // Bit 2 puts the label one character height further up, which keeps it clear of the callback
    // text that bit 1 writes at ty.
    if ((flags & 2) != 0 && i < d->labels.size() && !d->labels[i].empty()) p.ops->text(d->labels[i].c_str(), tx, ty + p.ch);
    // The highlight array is indexed without a length check, so it must hold an entry for each
    // point. The square is drawn in the foreground colour, and resetting last_colour makes the
    // next point send its own colour again.
    if (d->highlight_on != 0 && d->highlight != nullptr && d->highlight[i] != 0) {
        p.ops->set_colour(p.ops->foreground());
        p.last_colour = -1;
        p.ops->marker(kMarkerSquare, d->px[i], d->py[i], p.s);
    }
}

void draw_scatter(DrawPass& p) {
    PointDisplay* d = p.d;
    const std::size_t n = d->inside.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (d->inside[i] == 0) continue;
        p.colour(i < d->colours.size() ? d->colours[i] : 0);
        p.ops->marker(marker_code(p, i), d->px[i], d->py[i], p.s);
        draw_point_texts(p, i);
    }
    p.last_colour = -1;
    // A second pass, so that the selection marks lie on top of all points and their labels. Only
    // the length of selection_flags is tested; selection_colours must be at least as long.
    for (std::size_t i = 0; i < n && i < d->selection_flags.size(); ++i) {
        const int f = d->selection_flags[i];
        if (d->inside[i] == 0 || f == 0) continue;
        p.colour(d->selection_colours[i]);
        const int x = d->px[i], y = d->py[i];
        // The flags are bits and may be combined: 0x1080 draws both a square and a triangle. The
        // outlines are 2 larger than the point's marker so that they stay visible around it.
        if ((f & kSelectSquare) != 0) p.ops->marker(kMarkerSquare, x, y, p.s + 2);
        if ((f & kSelectTriangle) != 0) p.ops->marker(kMarkerTriangleDown, x, y, p.s + 2);
        if ((f & kSelectPlus) != 0) p.ops->marker(kMarkerPlus, x, y, p.s + 2);
        if ((f & kSelectFilled) != 0) p.ops->fill_rect(x - p.s, y - p.s, x + p.s, y + p.s);
    }
}

// Used for display modes other than 6: markers joined by lines, without selection marks.
void draw_joined(DrawPass& p) {
    PointDisplay* d = p.d;
    for (std::size_t i = 0; i < d->inside.size(); ++i) {
        if (d->inside[i] == 0) continue;
        p.colour(i < d->colours.size() ? d->colours[i] : 0);
        p.ops->marker(marker_code(p, i), d->px[i], d->py[i], p.s);
        draw_point_texts(p, i);
        // A segment needs both neighbours inside, so an outside point leaves a gap instead of
        // being bridged. With inside = 1, 1, 0, 1 only the first two points are joined.
        if (i > 0 && d->inside[i - 1] != 0) p.line(d->px[i - 1], d->py[i - 1], d->px[i], d->py[i]);
    }
}

// Draws the mean line solid, relying on the solid style set at the start of the pass, then the
// band edges and limit lines dashed. It leaves the foreground colour set, which draw_titles uses
// without setting one itself.
void draw_mean_and_limits(DrawPass& p) {
    PointDisplay* d = p.d;
    const GrRect& r = *d->rect;
    p.ops->set_colour(p.ops->foreground());
    p.last_colour = -1;
    if (d->mean_on != 0 && d->mean_inside != 0) {
        p.line(r.x, d->mean_py, r.x + r.w, d->mean_py);
        if (d->band_on != 0) {
            p.ops->set_line_style(1);
            // The mean being inside says nothing about the band edges, so each is tested on its
            // own. With mean_py = 100, band_half = 30 and a rectangle from 80 to 280, the edge at
            // 130 is drawn and the one at 70 is dropped.
            for (int y : {d->mean_py + d->band_half, d->mean_py - d->band_half})
                if (y >= r.y && y <= r.y + r.h) p.line(r.x, y, r.x + r.w, y);
            p.ops->set_line_style(0);
        }
    }
    p.ops->set_line_style(1);
    if (d->hline_on != 0 && d->hline_inside != 0) p.line(r.x, d->hline_pos, r.x + r.w, d->hline_pos);
    if (d->vline_on != 0 && d->vline_inside != 0) p.line(d->vline_pos, r.y, d->vline_pos, r.y + r.h);
    p.ops->set_line_style(0);
}

void draw_titles(DrawPass& p) {
    PointDisplay* d = p.d;
    const GrRect& r = *d->rect;
    if (d->y_title[0] != '\0') p.ops->text(d->y_title, r.x + 5, r.y + r.h - p.ch - 5);
    if (d->x_title[0] != '\0') {
        // The x title is right-aligned by its character count: in a rectangle with x = 0 and w =
        // 400, 5 characters of width 8 start at 400 - 5 - 40 = 355.
        const int len = static_cast<int>(std::char_traits<char>::length(d->x_title));
        p.ops->text(d->x_title, r.x + r.w - 5 - len * p.cw, r.y + 5);
    }
}

// A value pair as a pixel clamped into the rectangle.
void ellipse_pixel(const DrawPass& p, double vx, double vy, int& x, int& y) {
    const PointDisplay* d = p.d;
    const GrRect& r = *d->rect;
    float ux = 1.0f, uy = 1.0f;
    // A failed conversion (nonzero result) or a point below 1 falls back to point 1, the lowest
    // position used on either axis.
    if (unit_value_to_point(d->header, 2, static_cast<float>(vx), &ux) != 0 || ux < 1.0f) ux = 1.0f;
    if (unit_value_to_point(d->header, 1, static_cast<float>(vy), &uy) != 0 || uy < 1.0f) uy = 1.0f;
    // Offset from the first visible point times pixels per point: ux = 11, first_col = 1, scale_x
    // = 4 and r.x = 50 give 90.
    const double fx = (ux - d->region->first_col) * d->scale_x + r.x;
    const double fy = (uy - d->region->first_row) * d->scale_y + r.y;
    // Clamping happens before the cast to int, so a far-off value cannot overflow it. Parts of an
    // ellipse outside the rectangle therefore run along its edge. std::clamp needs w and h not to
    // be negative.
    x = static_cast<int>(std::clamp(fx, static_cast<double>(r.x), static_cast<double>(r.x + r.w)));
    y = static_cast<int>(std::clamp(fy, static_cast<double>(r.y), static_cast<double>(r.y + r.h)));
}

void draw_ellipses(DrawPass& p) {
    PointDisplay* d = p.d;
    p.ops->set_line_style(1);
    std::vector<double> xs(kEllipseMaxPoints), ys(kEllipseMaxPoints);
    for (int e = 0; e < kPointEllipses; ++e) {
        // A zero first axis marks an unused slot; used slots need not be contiguous.
        if (d->ellipse_a[e] == 0.0) continue;
        int count = 0;
        ellipse_points(d->ellipse_x[e], d->ellipse_y[e], d->ellipse_a[e], d->ellipse_b[e], d->ellipse_angle[e], xs, ys,
                       count);
        if (count <= 0) continue;
        p.ops->set_colour(d->ellipse_colour[e]);
        p.last_colour = -1;
        int x0 = 0, y0 = 0, x = 0, y = 0;
        ellipse_pixel(p, xs[0], ys[0], x0, y0);
        p.ops->move_to(x0, y0);
        for (int k = 1; k < count; ++k) {
            ellipse_pixel(p, xs[static_cast<std::size_t>(k)], ys[static_cast<std::size_t>(k)], x, y);
            p.ops->line_to(x, y);
        }
        // Returns to the first pixel to close the outline.
        p.ops->line_to(x0, y0);
    }
    p.ops->set_line_style(0);
}

// Draws the box-whiskers in two passes: solid boxes and whiskers first, then dashed lines to the
// extremes in the highlight colour. The indices of y follow the field order of PointBox: 0 to 2
// are q1, median and q3, 3 and 4 the whiskers, 5 and 6 minimum and maximum.
void draw_boxes(DrawPass& p) {
    PointDisplay* d = p.d;
    const std::size_t n = std::min({d->inside.size(), d->box_pixels.size(), d->box_values.size()});
    std::size_t first = n;
    for (std::size_t i = 0; i < n; ++i)
        if (d->inside[i] != 0) {
            first = i;
            break;
        }
    if (first == n) return;
    p.ops->set_colour(p.ops->foreground());
    // The inset of the whisker caps comes from the first inside box and serves for all of them. A
    // box 40 pixels wide gives 10, so its caps are 20 wide.
    const int a = (d->box_pixels[first].right - d->box_pixels[first].left) / 4;
    for (std::size_t i = first; i < n; ++i) {
        if (d->inside[i] == 0) continue;
        const PointBoxPixels& b = d->box_pixels[i];
        for (int k : {0, 1, 2}) p.line(b.left, b.y[k], b.right, b.y[k]);
        p.line(b.left, b.y[0], b.left, b.y[2]);
        p.line(b.right, b.y[0], b.right, b.y[2]);
        p.line(b.left + a, b.y[3], b.right - a, b.y[3]);
        p.line(b.left + a, b.y[4], b.right - a, b.y[4]);
        p.line(d->px[i], b.y[3], d->px[i], b.y[4]);
    }
    p.ops->set_colour(p.ops->highlight());
    p.last_colour = -1;
    p.ops->set_line_style(1);
    for (std::size_t i = first; i < n; ++i) {
        if (d->inside[i] == 0) continue;
        const PointBoxPixels& b = d->box_pixels[i];
        const PointBox& v = d->box_values[i];
        const int bb = (b.right - b.left) / 6;
        // The values are compared, not the pixels, so an extreme that equals its whisker draws
        // nothing extra. The cap inset is a sixth of the box's own width: 6 for a width of 40,
        // giving a cap of 28.
        if (v.maximum > v.upper_whisker) {
            p.line(d->px[i], b.y[4], d->px[i], b.y[6]);
            p.line(b.left + bb, b.y[6], b.right - bb, b.y[6]);
        }
        if (v.minimum < v.lower_whisker) {
            p.line(d->px[i], b.y[3], d->px[i], b.y[5]);
            p.line(b.left + bb, b.y[5], b.right - bb, b.y[5]);
        }
    }
    p.ops->set_line_style(0);
}

// The marks along the x axis, centred under their points a line above the
// ruler's numbers at the bottom (y grows upwards); a mark that would run into the one drawn before it, or
// whose points lie outside, is left out.
void draw_x_marks(DrawPass& p) {
    PointDisplay* d = p.d;
    const auto n = static_cast<int32_t>(std::min(d->inside.size(), d->px.size()));
    p.ops->set_colour(p.ops->foreground());
    p.last_colour = -1;
    bool any = false;
    int left_free = 0, right_free = 0;  // the span taken by the last mark drawn
    for (const PointAxisMark& m : d->x_marks) {
        if (m.first < 0 || m.last < m.first || m.last >= n || m.text.empty()) continue;
        // Only the two end points are tested; points between them may lie outside.
        if (d->inside[static_cast<std::size_t>(m.first)] == 0 || d->inside[static_cast<std::size_t>(m.last)] == 0)
            continue;
        const int centre = (d->px[static_cast<std::size_t>(m.first)] + d->px[static_cast<std::size_t>(m.last)]) / 2;
        // The width is estimated as bytes times character width. End points at 100 and 140 with a
        // 3-character text of width 8 give centre 120 and a span from 108 to 132.
        const int width = static_cast<int>(m.text.size()) * p.cw;
        const int left = centre - width / 2, right = left + width;
        // Requires a gap of at least one character width to the last mark drawn, on either side,
        // so the marks may run in either direction. After a span of 108 to 132 with width 8, a
        // mark from 138 to 162 is skipped because 138 < 140. The flag any keeps the initial zero
        // span from rejecting the first mark.
        if (any && left < right_free + p.cw && right + p.cw > left_free) continue;
        p.ops->text(m.text.c_str(), left, d->rect->y + 2 * p.ch + 5);
        any = true;
        left_free = left;
        right_free = right;
    }
}

// The label flags for this drawing, from the mode and the state.
void choose_labels(PointDisplay* d) {
    if (d->mode == 0) {
        const int label_mode = d->state != nullptr ? d->state[0] : 0;
        d->show_labels = (label_mode == 1 || label_mode == 2) ? 1 : 0;
        d->show_second_labels = label_mode == 3 ? 1 : 0;
        if (d->state != nullptr) d->state[6] = 0;
    } else {
        d->show_labels = 0;
        d->show_second_labels = 0;
    }
}

}  // namespace

void point_display_set_draw_ops(const PointDrawOps* ops) { g_override_ops = ops; }

// Runs one drawing pass. A pending layout comes first because the steps below read the pixel
// positions and inside flags. Points are drawn before lines, titles, ellipses, boxes and marks, so
// the later items lie on top. Without a rectangle or region nothing is drawn, since the helpers
// dereference both.
void point_display_draw(PointDisplay* d) {
    if (d == nullptr || d->rect == nullptr || d->region == nullptr) return;
    if (d->layout_invalid != 0) point_display_layout(d);
    choose_labels(d);
    DrawPass p{d, g_override_ops != nullptr ? g_override_ops : (d->plot_output == 1 ? &kPlotOps : &kScreenOps)};
    const int size = d->state != nullptr ? d->state[2] : 0;
    // Markers are three times as large on the plot device: size 4 becomes 12.
    p.s = d->plot_output == 1 ? 3 * size : size;
    p.off = p.ops->label_offset();
    p.cw = p.ops->char_width();
    p.ch = p.ops->char_height();
    // These plot calls depend on plot_output alone, so plot_set_origin runs even when a
    // replacement table is in force.
    if (d->plot_output == 1) {
        plot_set_origin(0, 0);
        p.ops->set_colour(plot_text_colour_default());
        p.ops->set_colour(0);
    }
    p.ops->set_line_style(0);
    p.ops->set_line_width(d->state != nullptr ? d->state[4] : 0);
    if (d->display_mode == 6) draw_scatter(p);
    else draw_joined(p);
    draw_mean_and_limits(p);
    draw_titles(p);
    draw_ellipses(p);
    if (d->boxes_on != 0) draw_boxes(p);
    if (!d->x_marks.empty()) draw_x_marks(p);
    // Puts the screen's line width back to 0 so that state[4] does not carry over into later
    // drawing; on the plot device the width stays as set.
    if (d->plot_output != 1) p.ops->set_line_width(0);
}
