// Drawing operations of the plot device (see plot_common.h).
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "display/plot_colours.h"
#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "toolkit/l_gr_common.h"

namespace {

// Null while no device is open; the drawing calls test for that and then do nothing.
plat::PrintDevice* dev() { return plot_device().dc.get(); }

int dev_y(int y) { return plot_device().page_height - y; }

// Device points of one polyline or polygon call.
std::array<plat::DevicePoint, kPlotPointBuffer>& point_buffer() {
    // One buffer serves every call, so its points must be handed over before the next polyline or
    // polygon is built; plot_polygon fills first and outlines afterwards.
    static std::array<plat::DevicePoint, kPlotPointBuffer> buffer;
    return buffer;
}

// The polyline through points[0..n) (and back to points[0] when closed),
// offset by (ox, oy), handed over in joined pieces of at most
// kPlotPointBuffer points.
void draw_polyline(int n, const int16_t* points, int ox, int oy, bool closed) {
    plat::PrintDevice* d = dev();
    if (!d || n < 2 || !points) return;
    auto& buf = point_buffer();
    // Closing adds one step, which i % n brings back to point 0.
    const long total = closed ? static_cast<long>(n) + 1 : n;
    std::size_t used = 0;
    for (long i = 0; i < total; ++i) {
        const long k = i % n;
        buf[used++] = plat::DevicePoint{points[2 * k] + ox, dev_y(points[2 * k + 1] + oy)};
        // Flushes only when more points follow, so a last point that just fills the buffer goes
        // out in the final call. An open line of 20000 points is sent as 16384 points and then
        // 3617: the repeated joint and the remaining 3616.
        if (used == buf.size() && i + 1 < total) {
            plat::print_polyline(d, std::span<const plat::DevicePoint>(buf.data(), used));
            buf[0] = buf[used - 1];  // the next piece starts where this one ended
            used = 1;
        }
    }
    plat::print_polyline(d, std::span<const plat::DevicePoint>(buf.data(), used));
}

void circle_device(int x, int y, int r, bool filled) {
    plat::PrintDevice* d = dev();
    if (!d) return;
    plat::print_ellipse(d, x - r, dev_y(y - r), x + r, dev_y(y + r), filled);
}

void seg(int x0, int y0, int x1, int y1) {
    plot_move_to(x0, y0);
    plot_line_to(x1, y1);
}

int horizontal_resolution() {
    const PlotDevice& d = plot_device();
    if (!d.dc || d.is_metafile) return kPlotDefaultDpi;
    const int r = plat::print_device_cap(d.dc.get(), plat::DeviceCap::ResolutionX);
    return r > 0 ? r : kPlotDefaultDpi;
}

}  // namespace

// --- units and geometry -------------------------------------------------------------------

int plot_default_dpi() { return kPlotDefaultDpi; }

// Affects the _rel operations, plot_text and plot_label; the other drawing calls do not add it
// themselves.
void plot_set_origin(int x, int y) {
    plot_device().origin_x = x;
    plot_device().origin_y = y;
}

void plot_move_to(int x, int y) {
    if (plat::PrintDevice* d = dev()) plat::print_move_to(d, x, dev_y(y));
}

void plot_line_to(int x, int y) {
    if (plat::PrintDevice* d = dev()) plat::print_line_to(d, x, dev_y(y));
}

void plot_move_to_rel(int x, int y) { plot_move_to(x + plot_device().origin_x, y + plot_device().origin_y); }
void plot_line_to_rel(int x, int y) { plot_line_to(x + plot_device().origin_x, y + plot_device().origin_y); }

void plot_rect(int x0, int y0, int x1, int y1) {
    plot_move_to(x0, y0);
    plot_line_to(x1, y0);
    plot_line_to(x1, y1);
    plot_line_to(x0, y1);
    plot_line_to(x0, y0);
}

void plot_rect_rel(int x0, int y0, int x1, int y1) {
    const int ox = plot_device().origin_x, oy = plot_device().origin_y;
    plot_rect(x0 + ox, y0 + oy, x1 + ox, y1 + oy);
}

void plot_fill_rect(int x0, int y0, int x1, int y1) {
    plot_rect(x0, y0, x1, y1);
    if (plat::PrintDevice* d = dev()) plat::print_rectangle(d, x0, dev_y(y0), x1, dev_y(y1));
}

void plot_circle(int x, int y, float radius_cm) {
    // One centimetre is truncated to whole units first: at 300 dpi it is 118, so a radius of 0.5
    // gives 59. The horizontal resolution serves both directions. NaN, infinite or huge radii
    // become 0.
    const double r = static_cast<double>(plot_cm_to_dev_x(1.0f)) * radius_cm;
    circle_device(x, y, std::isfinite(r) && std::fabs(r) < 1e9 ? static_cast<int>(r) : 0, false);
}

void plot_circle_rel(int x, int y, float radius_cm) {
    plot_circle(x + plot_device().origin_x, y + plot_device().origin_y, radius_cm);
}

void plot_circles(const int32_t* xs, const int32_t* ys, int n, int radius) {
    if (!xs || !ys) return;
    // The radius is already in device units: drawn as given rather than
    // through centimetres and back, which can lose a unit.
    for (int i = 0; i < n; ++i) circle_device(xs[i], ys[i], radius, false);
}

void plot_filled_circle(int x, int y, int radius) { circle_device(x, y, radius, true); }

void plot_filled_circles(const int32_t* xs, const int32_t* ys, int n, int radius) {
    if (!xs || !ys) return;
    for (int i = 0; i < n; ++i) plot_filled_circle(xs[i], ys[i], radius);
}

void plot_polygon(int n, const int16_t* points, int fill) {
    plat::PrintDevice* d = dev();
    if (!d || n < 2 || !points) return;
    if (fill) {
        auto& buf = point_buffer();
        // An outline can be drawn in joined pieces, but a fill has to be handed over whole, so
        // more than 16384 points need storage of their own.
        std::vector<plat::DevicePoint> big;  // only for a polygon longer than the buffer
        std::span<plat::DevicePoint> out;
        if (n <= kPlotPointBuffer) {
            out = std::span<plat::DevicePoint>(buf.data(), static_cast<std::size_t>(n));
        } else {
            big.resize(static_cast<std::size_t>(n));
            out = big;
        }
        for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = plat::DevicePoint{points[2 * i], dev_y(points[2 * i + 1])};
        plat::print_polygon(d, out);
    }
    draw_polyline(n, points, 0, 0, true);
    // Puts the current position on the first point, so that a following plot_line_to starts there
    // whatever the polyline call did to it.
    plat::print_move_to(d, points[0], dev_y(points[1]));
}

void plot_fill_polygon(int n, int16_t* points) { plot_polygon(n, points, 1); }

void plot_polyline_closed_rel(int n, const int16_t* points) {
    plat::PrintDevice* d = dev();
    if (!d || n < 2 || !points) return;
    const int ox = plot_device().origin_x, oy = plot_device().origin_y;
    draw_polyline(n, points, ox, oy, true);
    plat::print_move_to(d, points[0] + ox, dev_y(points[1] + oy));
}

void plot_polyline_rel(int n, const int16_t* points) {
    plat::PrintDevice* d = dev();
    if (!d || n < 2 || !points) return;
    const int ox = plot_device().origin_x, oy = plot_device().origin_y;
    draw_polyline(n, points, ox, oy, false);
    // An open line ends at its last point: with n = 3 that is points[4] and points[5].
    plat::print_move_to(d, points[2 * (n - 1)] + ox, dev_y(points[2 * (n - 1) + 1] + oy));
}

// --- pens -----------------------------------------------------------------------------------------

void plot_set_line_width(int n) {
    // From 200 dpi the width doubles: 3 becomes 6 at 300 dpi and stays 3 at 96. A metafile, or no
    // device, counts as 300. plot_reset_pen follows each change of width, style or colour in these
    // setters.
    plot_device().pen_width = horizontal_resolution() >= 200 ? 2 * n : n;
    plot_reset_pen();
}

void plot_set_line_width_f(float width) {
    // Doubles at any resolution and truncates: 1.7 gives 3. Zero, negative and NaN widths are
    // taken as 0.1, which ends as width 0.
    const double w = width > 0.0f ? width : 0.1;
    const double v = 2.0 * w;
    plot_device().pen_width = v < 2147483647.0 ? static_cast<int32_t>(v) : 2147483647;
    plot_reset_pen();
}

void plot_set_line_width_level(int level) {
    // Level 0 stores width 0 directly; level 1 goes on as plot_set_line_width(2), which is 4 units
    // at 300 dpi.
    if (level == 0) {
        plot_device().pen_width = 0;
        plot_reset_pen();
        return;
    }
    plot_set_line_width(level + 1);
}

void plot_set_line_style(int style) {
    plot_device().line_style = (style == 1 || style == 2) ? style : 0;
    plot_reset_pen();
}

void plot_pen_solid() { plot_set_line_style(0); }
void plot_pen_dotted() { plot_set_line_style(1); }

// --- text and fonts -----------------------------------------------------------------------------

void plot_text(const char* text, int x, int y) {
    plot_text_at(text, x + plot_device().origin_x, y + plot_device().origin_y);
}

// Adds no origin: the text starts wherever the last move or text left the position.
void plot_text_here(const char* text) {
    if (plat::PrintDevice* d = dev(); d && text) plat::print_text_here(d, text);
}

void plot_label(int, int x, int y, const char* text) { plot_text(text, x, y); }

void plot_select_font(int choice) {
    PlotDevice& d = plot_device();
    const char* face = nullptr;
    switch (choice) {
        case 0: face = kPlotFixedFace; d.font_weight = 0; d.font_italic = 0; break;
        case 1: face = kPlotDefaultFace; d.font_weight = 0; d.font_italic = 0; break;
        case 2: face = kPlotDefaultFace; d.font_weight = 0; d.font_italic = 1; break;
        case 3: face = kPlotDefaultFace; d.font_weight = 700; d.font_italic = 0; break;
        case 4: face = kPlotDefaultFace; d.font_weight = 700; d.font_italic = 1; break;
        // Weight and slant stay untouched and face stays null, the same argument
        // plot_set_char_height passes to rebuild the font at a new size.
        default: break;
    }
    plot_create_font(face);
}

void plot_set_char_height(float height_cm) {
    PlotDevice& d = plot_device();
    // Only exactly zero selects the defaults; otherwise the width keeps their proportion, so 0.7
    // cm high gives 0.3 cm wide.
    if (height_cm != 0.0f) {
        d.char_height = height_cm;
        d.char_width = height_cm * kPlotDefaultCharWidth / kPlotDefaultCharHeight;
    } else {
        d.char_height = kPlotDefaultCharHeight;
        d.char_width = kPlotDefaultCharWidth;
    }
    plot_create_font(nullptr);
}

double plot_char_width() { return plot_device().char_width; }

// --- colours -------------------------------------------------------------------------------------

void plot_set_colour(int id) {
    PlotDevice& d = plot_device();
    const PlotRgb c = plot_colour_get_rgb(id);
    // Red 255, green 128 and blue 0 pack to 0xFF8000. The colour is stored even with no device
    // open; the text colour is sent only to an open one.
    d.colour = (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue;
    if (d.dc) plat::print_text_colour_set(d.dc.get(), d.colour);
    plot_reset_pen();
}

int plot_text_colour_default() {
    // The named black is a palette entry handed over as an id. The default palette's 176 lies
    // outside 1 to 8, so it is looked up without the id map.
    plot_set_colour(g_named_colours.black);
    return 0;
}

// --- markers -------------------------------------------------------------------------------------

void plot_marker_triangle_up(int x, int y, int s) {
    // Takes absolute coordinates, like the other markers, and closes the outline by returning to
    // the first corner.
    plot_move_to(x - s, y - s);
    plot_line_to(x + s, y - s);
    plot_line_to(x, y + s);
    plot_line_to(x - s, y - s);
}

void plot_marker_triangle_down(int x, int y, int s) {
    plot_move_to(x - s, y + s);
    plot_line_to(x + s, y + s);
    plot_line_to(x, y - s);
    plot_line_to(x - s, y + s);
}

void plot_marker_diamond(int x, int y, int s) {
    plot_move_to(x, y - s);
    plot_line_to(x + s, y);
    plot_line_to(x, y + s);
    plot_line_to(x - s, y);
    plot_line_to(x, y - s);
}

void plot_marker_square(int x, int y, int s) { plot_rect(x - s, y - s, x + s, y + s); }

void plot_marker_plus(int x, int y, int s) {
    // The far ends go one unit further than the near ones: at (100, 100) with s = 4 both strokes
    // run from 96 to 105.
    seg(x, y - s, x, y + s + 1);
    seg(x - s, y, x + s + 1, y);
}

void plot_marker_cross(int x, int y, int s) {
    seg(x - s, y - s, x + s + 1, y + s + 1);
    seg(x + s, y - s, x - s - 1, y + s + 1);
}

void plot_marker_asterisk(int x, int y, int s) {
    seg(x - s, y, x + s + 1, y);
    // The other three arms run from outside to the centre: from above, lower left and lower right,
    // since y points up.
    seg(x, y + s, x, y);
    seg(x - s, y - s, x, y);
    seg(x + s, y - s, x, y);
}

// --- stubs ---------------------------------------------------------------------------------------

int plot_font_bold() { return 0; }
int plot_font_normal() { return 0; }
int plot_font_italic() { return 0; }
int plot_set_char_height_in_plot(float) { return 0; }
void plot_text_mode_stub(int, const char*) {}
void plot_fill_mode_stub(int) {}

// Nothing is held back between calls: draw_polyline and plot_polygon hand over their buffered
// points before they return.
void plot_flush() {}

// The initialisers are positional and several entries share a signature, so swapping plot_move_to
// and plot_line_to, for instance, would still compile. plot_text is the one entry that adds the
// origin.
DrawPrimitives plot_draw_primitives() {
    return DrawPrimitives{plot_move_to,      plot_line_to,     plot_set_colour,      plot_set_line_width,
                          plot_set_line_style, plot_text,      plot_fill_rect,       plot_fill_polygon,
                          plot_filled_circles, plot_marker_cross, plot_marker_plus, plot_marker_asterisk};
}
