// The match drawings: what the match methods compare, drawn while they run.
#include "vuvod/match_graphics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <cstdio>
#include <string>
#include <vector>

#include "data/axis_units.h"
#include "data/fb_lib.h"
#include "data/io_read.h"
#include "data/plot_params.h"
#include "data/region.h"
#include "display/contour_lib.h"
#include "display/cursor_lib.h"
#include "display/contour_trace.h"
#include "display/display_lib.h"
#include "display/display_types.h"
#include "display/h_gr_lib.h"
#include "display/plane_cache.h"
#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "display/window_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/palette_named.h"
#include "toolkit/w_gr_lib.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_run.h"
#include "vuvod/match_topo.h"

namespace {

// A panel with more buckets than this is skipped whole, not thinned out, so what stood there
// before stays visible.
constexpr int kBarsMaxBuckets = 16384;
// Lowest upper end of the score graph's pass axis. Further passes stretch the axis instead of
// running off it.
constexpr int kMatchPassesDrawn = 10;  // passes of the bucket match

// Never less than 10 pixels, so the layouts built on it keep room for text even when the character
// height is 0 or tiny.
int graphics_text_line() { return std::max(g_draw_geometry.char_height, 10); }

// The end of a text (a path's most telling part) that fits into width pixels.
std::string graphics_fitted_text(const char* text, int width) {
    const std::string t = text ? text : "";
    // Counts characters by a fixed width of at least 6 pixels: 100 pixels at a character width of
    // 8 give 12 characters. A negative width gives 0, and the substr below then returns an empty
    // string.
    const auto room = static_cast<std::size_t>(std::max(width / std::max(g_draw_geometry.char_width, 6), 0));
    return t.size() <= room ? t : t.substr(t.size() - room);
}

// std::clamp is undefined when hi lies below lo, which a very small rectangle can cause. Raising
// hi to lo makes the result lo in that case.
int graphics_clamp(int v, int lo, int hi) { return std::clamp(v, lo, std::max(lo, hi)); }

// The buckets of an output (1D: nBuckets1; 2D: both axes).
int graphics_bucket_count(const BucketParams& b) {
    // The cast comes before the product, so it is formed in long and not in int. The clamp below
    // holds the count to the size of output, which lets the bar drawing index it without a check
    // of its own.
    const long n = b.dimension == 2 ? static_cast<long>(b.nBuckets1) * b.nBuckets2 : b.nBuckets1;
    return static_cast<int>(std::clamp<long>(n, 0, static_cast<long>(b.output.size())));
}

// One panel of bucket bars.
void graphics_bars_panel(const SpectrumHeader* header, const GrRect& panel, const BucketParams& b, float scale) {
    const int n = graphics_bucket_count(b);
    // This and the next return come before gr_clear_rect, so a panel that cannot be drawn is left
    // untouched, not blanked.
    if (n < 1 || n > kBarsMaxBuckets) return;
    const auto [lo, hi] = std::minmax_element(b.output.begin(), b.output.begin() + n);
    // Equal lowest and highest values would make the divisor of ys zero.
    if (*lo == *hi) return;
    // The base line sits a tenth of the height above the lower edge, and the value range is scaled
    // to the eight tenths between the margins. With h 200, values 0 to 4 and scale 1, the base is
    // 20 up, ys is 40, and a value of 3 ends 120 pixels above the base.
    const int base = panel.y + panel.h / 10;
    const float ys = static_cast<float>(panel.h - 2 * (panel.h / 10)) / (*hi - *lo) * scale;
    const float step = static_cast<float>(panel.w) / static_cast<float>(n);
    gr_clear_rect(&panel);
    gr_set_colour(match_colours().dark_grey);
    std::vector<int16_t> pts(static_cast<std::size_t>(2 * n));
    for (int i = 0; i < n; ++i) {
        // Bar i stands at the right end of its step: with w 100 and four buckets the bars are at
        // 25, 50, 75 and 100.
        const int x = panel.x + static_cast<int>(static_cast<float>(i + 1) * step);
        // Values are measured from zero, not from the lowest value, so negative ones go below the
        // base. The clamp keeps them, and bars enlarged by scale, inside the panel.
        const int y = graphics_clamp(base + static_cast<int>(b.output[static_cast<std::size_t>(i)] * ys), panel.y,
                                     panel.y + panel.h);
        pts[static_cast<std::size_t>(2 * i)] = static_cast<int16_t>(x);
        pts[static_cast<std::size_t>(2 * i + 1)] = static_cast<int16_t>(y);
    }
    draw_bars(n, pts.data(), base);
    // Comes after the bars, so the bands paint over bars that lie in an excluded range.
    draw_excluded_ranges(header, &panel, &b);
}

// Pixel x of a ppm value over the region of a 1D display.
struct PpmAxis {
    // left is the ppm value at the left edge and px the pixels per ppm. The ppm value falls from
    // left to right, hence left - ppm in pixel().
    float left = 0.0f, px = 0.0f;
    int x0 = 0;
    // There is no clamp here: a value outside the region gives a pixel outside the rectangle, and
    // holding it back is left to the clipping of the caller.
    int pixel(float ppm) const { return x0 + static_cast<int>((left - ppm) * px); }
};

PpmAxis graphics_ppm_axis(const SpectrumHeader& h, const Region& r, const GrRect& rect) {
    PpmAxis a;
    // Columns are counted from 1 and both ends belong to the region; the lower limit of 1 keeps
    // the divisor of px above zero for a reversed region.
    const int points = std::max(r.last_col - r.first_col + 1, 1);
    const float step = h.step[0] != 0.0f ? h.step[0] : 1.0f;
    a.px = static_cast<float>(rect.w) / (static_cast<float>(points) * step);
    // The top of the whole spectrum less the columns skipped before the region. With width 10, low
    // edge -1, step 0.01 and columns 101 to 200, left is 8 and the region spans 1 ppm; in a
    // rectangle 500 wide, 7.5 ppm falls about 250 pixels from its left edge.
    a.left = h.width[0] + h.low_edge[0] - static_cast<float>(r.first_col - 1) * step;
    a.x0 = rect.x;
    return a;
}

// Screen or plot primitives of the signal markers.
struct MarkerPen {
    // Chooses the output for both methods, so the marker code is written once for screen and plot.
    bool plot = false;
    // On a plot the colour is dropped and the pen is reset instead, so markers there do not differ
    // by colour.
    void colour(int c) const {
        if (plot)
            plot_reset_pen();
        else
            gr_set_colour(c);
    }
    void line(int x1, int y1, int x2, int y2) const {
        if (plot) {
            plot_move_to(x1, y1);
            plot_line_to(x2, y2);
        } else {
            gr_move_to(x1, y1);
            gr_line_to(x2, y2);
        }
    }
};

// The scales and mark size of the topology drawings.
struct TopoScale {
    // sx and sy are pixels per axis unit, from1 and from2 the start values of axes 1 and 2, mw and
    // mh the pixel size of one bucket. ok stays false until the tables prove drawable; the callers
    // must test it before they touch rect or entry.
    float sx = 0, sy = 0, from1 = 0, from2 = 0;
    int mw = 0, mh = 0;
    bool ok = false;
};

TopoScale graphics_topo_scale(const TopoTables& t) {
    TopoScale s;
    if (!t.rect || !t.entry) return s;
    const BucketParams& b = *t.entry;
    // Each of these four values ends up in a divisor below, so zero or less is refused here.
    if (b.nBuckets1 < 1 || b.nBuckets2 < 1 || b.width <= 0.0f || b.height <= 0.0f) return s;
    // Axis 2 runs across and axis 1 upwards. With w 202 and 40 buckets of width 0.25, sx is 200 /
    // 10 = 20 pixels per unit and a mark is 5 pixels wide.
    s.sx = static_cast<float>(t.rect->w - 2) / (static_cast<float>(b.nBuckets2) * b.width);
    s.sy = static_cast<float>(t.rect->h - 2) / (static_cast<float>(b.nBuckets1) * b.height);
    s.mw = static_cast<int>(s.sx * b.width);
    s.mh = static_cast<int>(s.sy * b.height);
    s.from1 = b.from[0];
    s.from2 = b.from[1];
    s.ok = true;
    return s;
}

// Takes the horizontal position p2 before the vertical p1. Both are turned into distances below
// the start of their axis, so a larger position lies further left or further down.
void graphics_topo_mark(const TopoTables& t, const TopoScale& s, float p2, float p1, int colour, int shape) {
    draw_bucket_mark(t.rect, s.sx, s.sy, s.from2 - p2, s.from1 - p1, s.mw, s.mh, colour, shape);
}

float graphics_entry_position(const TopoTables& t, int index) {
    // index is not checked and must be valid for entry_diagonal. The diagonal number found there
    // is checked, and one out of range yields position 0.
    const int d = t.entry_diagonal[static_cast<std::size_t>(index)];
    return d >= 0 && d < kBucketMaxDiagonal ? t.entry->diagonalPosition[d] : 0.0f;
}

}  // namespace

MatchColours match_colours() {
    // The palette is read anew on each call, so a changed palette takes effect with the next
    // drawing. The values below are matched to the fields of MatchColours by position, so both
    // orders must change together.
    const NamedColours& c = g_named_colours;
    return MatchColours{c.red,       c.yellow,  c.cyan, kColourDarkYellow, kColourLightGreen,
                        c.dark_grey, kColourDarkSlateGrey, c.white};
}

void draw_excluded_ranges(const SpectrumHeader* header, const GrRect* rect, const BucketParams* b) {
    // Besides the null checks, a size below 1 is refused because it is the divisor of f.
    if (!header || !rect || !b || b->nExclusions == 0 || header->SI[0] < 1) return;
    // Exclusions are given in data points and scaled over the full spectrum, not over a displayed
    // region: with w 500 and 1000 points, the range 200 to 300 covers pixels 100 to 150.
    const float f = static_cast<float>(rect->w) / static_cast<float>(header->SI[0]);
    gr_set_colour(match_colours().cyan);
    // The stored count is limited to the length of exclusionPoints, so a bad count cannot read
    // past the array; a negative one draws nothing.
    const int n = std::clamp(b->nExclusions, 0, kBucketMaxExclusions);
    for (int k = 0; k < n; ++k) {
        const int x1 = rect->x + static_cast<int>(static_cast<float>(b->exclusionPoints[k][0]) * f);
        const int x2 = rect->x + static_cast<int>(static_cast<float>(b->exclusionPoints[k][1]) * f);
        // The band ends one text line below the top of the rectangle.
        gr_fill_rect(x1, rect->y, x2, rect->y + rect->h - graphics_text_line());
    }
}

void draw_bucket_bars(const SpectrumHeader* mixture, const SpectrumHeader* test, const GrRect* rect,
                      const BucketParams* lower, const BucketParams* upper, float scale) {
    if (!rect || !lower) return;
    GrRect low = *rect;
    // Without upper buckets the lower panel takes the full height, and mixture is then not used at
    // all.
    if (upper) low.h = rect->h / 2;
    graphics_bars_panel(test, low, *lower, scale);
    if (upper) {
        // The upper panel gets what the lower one leaves, so an odd height is shared without a
        // gap: 101 becomes 50 and 51.
        const GrRect up{rect->x, rect->y + low.h, rect->w, rect->h - low.h};
        graphics_bars_panel(mixture, up, *upper, scale);
    }
}

void draw_match_overlay(const SpectrumHeader* mixture, const SpectrumHeader* test, const GrRect* rect,
                        const BucketParams* mixture_buckets, const BucketParams* test_buckets,
                        TraceView* mixture_trace, TraceView* test_trace) {
    if (!rect || !test || test->dim_code != 1) return;
    const bool bars = mixture_buckets && test_buckets;
    // Opens the buffer that gr_buffer_end closes below; a return added in between would leave it
    // open.
    gr_buffer_begin(bars ? nullptr : rect);
    if (bars)
        draw_bucket_bars(mixture, test, rect, test_buckets, mixture_buckets, 1.0f);
    const int line = graphics_text_line();
    const int half = rect->h / 2;
    // Each half gives up one text line at its top for the title. With h 400 and a line of 16 the
    // traces take 0 to 184 and 200 to 384, and the titles stand at 186 and 386.
    const GrRect panels[2] = {{rect->x, rect->y, rect->w, half - line}, {rect->x, rect->y + half, rect->w, half - line}};
    const int white = match_colours().white;
    char title[256];
    if (test_trace) {
        // These settings are written into the caller's trace and stay there after the call.
        test_trace->orientation = 1;
        test_trace->orientation_fixed = 1;
        test_trace->scale = 0.0f;
        trace_on_2d(nullptr, const_cast<SpectrumHeader*>(test), nullptr, &panels[0], test_trace, 1);
        std::snprintf(title, sizeof title, "%s (spectrum to test)", test->path);
        gr_set_colour(white);
        gr_text(title, rect->x + 5, rect->y + half - line + 2);
    }
    if (mixture_trace && mixture) {
        // Unlike for the test trace, scale is not reset here: the mixture trace is drawn with the
        // value it came with.
        mixture_trace->orientation = 1;
        mixture_trace->orientation_fixed = 1;
        trace_on_2d(nullptr, const_cast<SpectrumHeader*>(mixture), nullptr, &panels[1], mixture_trace, 1);
        std::snprintf(title, sizeof title, "%s (mixture or prediction)", mixture->path);
        gr_set_colour(white);
        gr_text(title, rect->x + 5, rect->y + rect->h - line + 2);
    }
    gr_buffer_end(0, rect);
    gr_flush();
}

void draw_xy_plot(const GrRect* rect, const float* x, const float* y, const float x_range[2], const float y_range[2],
                  int n, const char* title, const char* label, int colour, int axes, int bars) {
    if (!rect || !x || !y || n < 1) return;
    // A missing range is treated like 0 to 0, which stands for "take it from the data". A caller
    // therefore cannot ask for a real range of 0 to 0.
    float x0 = x_range ? x_range[0] : 0.0f, x1 = x_range ? x_range[1] : 0.0f;
    float y0 = y_range ? y_range[0] : 0.0f, y1 = y_range ? y_range[1] : 0.0f;
    if (y0 == 0.0f && y1 == 0.0f) {
        const auto [lo, hi] = std::minmax_element(y, y + n);
        y0 = *lo;
        y1 = *hi;
    }
    // A flat curve has no vertical scale. With axes an empty buffer is still opened and closed;
    // without them nothing is touched.
    if (y0 == y1) {
        if (axes) {
            gr_buffer_begin(rect);
            gr_buffer_end(0, rect);
        }
        return;
    }
    if (x0 == 0.0f && x1 == 0.0f) {
        const auto [lo, hi] = std::minmax_element(x, x + n);
        x0 = *lo;
        x1 = *hi;
    }
    // If the x values are all equal, sx is 0 and the points fall on the left edge, which avoids a
    // division by zero.
    const float sx = x1 != x0 ? static_cast<float>(rect->w) / (x1 - x0) : 0.0f;
    const float sy = static_cast<float>(rect->h) / (y1 - y0);
    // With axes the plot is made anew in the buffer; without, it is drawn
    // over what the window shows.
    if (axes) {
        gr_buffer_begin(rect);
        // The scales are drawn relative to the corner of the rectangle. The origin must go back to
        // 0,0 before the texts and the curve, since both add rect->x and rect->y themselves.
        gr_set_origin_xy(rect->x, rect->y);
        gr_set_colour(match_colours().cyan);
        if (bars) {
            axis_draw_scale(x0, x1, 2, rect->w, rect->h, 1, 1, 0, 0.0);
        } else {
            axis_draw_scale(x0, x1, 4, rect->w, rect->h, 1, 1, 0, 0.0);
            axis_draw_scale(y0, y1, 3, rect->w, rect->h, 1, 1, 0, 0.0);
        }
        gr_set_origin_xy(0, 0);
        const int line = graphics_text_line();
        if (title) gr_text(title, rect->x + 5, rect->y + rect->h - line + 2);
        if (label) {
            // Right-aligns the label, 3 pixels from the edge, on the assumption that each
            // character is char_width wide.
            const int width = static_cast<int>(std::char_traits<char>::length(label)) * g_draw_geometry.char_width;
            gr_text(label, rect->x + rect->w - 3 - width, rect->y + 3);
        }
    }
    std::vector<int16_t> pts(static_cast<std::size_t>(2 * n));
    for (int i = 0; i < n; ++i) {
        pts[static_cast<std::size_t>(2 * i)] = static_cast<int16_t>(rect->x + static_cast<int>((x[i] - x0) * sx));
        // Only y is held inside the rectangle: with a range of 0 to 2 and h 100, a value of 3
        // gives 150 and is drawn at 100. x values outside a given x range are not held back.
        pts[static_cast<std::size_t>(2 * i + 1)] = static_cast<int16_t>(
            rect->y + graphics_clamp(static_cast<int>((y[i] - y0) * sy), 0, rect->h));
    }
    gr_set_colour(colour);
    if (bars)
        draw_bars(n, pts.data(), rect->y);
    else
        gr_polyline(n, pts.data());
    // Must stay under the same condition as gr_buffer_begin above, so the two calls remain paired.
    if (axes) gr_buffer_end(0, rect);
    gr_flush();
}

void draw_bucket_grid(const SpectrumHeader* header, const Region* region, const GrRect* view, const BucketParams* b) {
    if (!header || !region || !view || !b || header->dim_code != 2) return;
    gr_set_colour(match_colours().light_green);
    // Axis 1: horizontal lines at the row borders.
    const int rows = std::max(region->last_row - region->first_row + 1, 1);
    // The axis value at the start of the first shown row; p1 below is pixels per unit over the
    // shown rows.
    const float t1 = header->width[0] + header->low_edge[0] - static_cast<float>(region->first_row - 1) * header->step[0];
    const float p1 = static_cast<float>(view->h) / (static_cast<float>(rows) * header->step[0]);
    // Lines are left out once there is a bucket for every two pixels or more, as they would merge
    // into a solid area. With h 400, 199 buckets get lines and 200 do not. The count is that of
    // the whole bucket set, even if the region shows a part of it.
    if (b->nBuckets1 < view->h / 2) {
        // Distance from the region's start to the start of the buckets, negative when these begin
        // before the region. With t1 8, from 9 and height 0.5 it starts at -1, so the first two
        // borders fall on or outside the edge and are skipped.
        float offset = t1 - b->from[0];
        // Starts at 1 and stops before nBuckets1, so inner borders are drawn and the two outer
        // ones are not.
        for (int k = 1; k < b->nBuckets1; ++k) {
            offset += b->height;
            const int y = static_cast<int>(offset * p1);
            if (y > 0 && y < view->h) {
                // The offset counts from the upper edge, while y grows upwards, so it is
                // subtracted from the top of the view.
                gr_move_to(view->x, view->y + view->h - y);
                gr_line_to(view->x + view->w, view->y + view->h - y);
            }
        }
    }
    // Axis 2: vertical lines at the column borders.
    const int cols = std::max(region->last_col - region->first_col + 1, 1);
    // The same reckoning for axis 2, but counted from the left edge, so x is added directly.
    const float t2 = header->width[1] + header->low_edge[1] - static_cast<float>(region->first_col - 1) * header->step[1];
    const float p2 = static_cast<float>(view->w) / (static_cast<float>(cols) * header->step[1]);
    if (b->nBuckets2 < view->w / 2) {
        float offset = t2 - b->from[1];
        for (int k = 1; k < b->nBuckets2; ++k) {
            offset += b->width;
            const int x = static_cast<int>(offset * p2);
            if (x > 0 && x < view->w) {
                gr_move_to(view->x + x, view->y);
                gr_line_to(view->x + x, view->y + view->h);
            }
        }
    }
    // The frame comes last so that grid lines do not cut through it.
    gr_set_colour(match_colours().red);
    gr_draw_rect(view->x, view->y, view->x + view->w, view->y + view->h);
}

void draw_bucket_mark(const GrRect* rect, float sx, float sy, float dx, float dy, int w, int h, int colour,
                      int shape) {
    if (!rect) return;
    // Adding 0.5 rounds a positive offset to the nearest pixel: 7.6 becomes 8. The mark then
    // extends right and up from this corner.
    const int x = rect->x + static_cast<int>(sx * dx + 0.5f);
    const int y = rect->y + static_cast<int>(sy * dy + 0.5f);
    gr_set_colour(colour);
    // Shape 0 is a full rectangle and never reaches its divisor of 0. Shapes 1 to 3 are ever
    // smaller circles: for a 20 by 20 mark the radii are 10, 6 and 4, so a later mark can lie on
    // an earlier one without hiding it. Other shapes draw nothing.
    const int divisors[4] = {0, 2, 3, 5};
    if (shape == 0) {
        gr_fill_rect(x, y, x + w, y + h);
    } else if (shape >= 1 && shape <= 3) {
        gr_filled_circle(x + w / 2, y + h / 2, (w / 2 + h / 2) / divisors[shape]);
    }
}

void topo_draw_topology(const TopoTables& t) {
    const TopoScale s = graphics_topo_scale(t);
    if (!s.ok) return;
    const MatchColours c = match_colours();
    const int line = graphics_text_line();
    // Diagonal marks have the same position on both axes. The entry goes first with the larger
    // shapes, so the smaller grey marks of the master stay visible on top of it.
    for (std::size_t k = 0; k < t.entry_diagonal.size(); ++k) {
        const float p = graphics_entry_position(t, static_cast<int>(k));
        graphics_topo_mark(t, s, p, p, c.red, 0);
    }
    // Entry pairs hold indices into entry_diagonal and need a lookup.
    for (const auto& pr : t.entry_pairs)
        graphics_topo_mark(t, s, graphics_entry_position(t, pr[0]), graphics_entry_position(t, pr[1]), c.red, 1);
    gr_set_colour(c.red);
    gr_text("ref-topology", t.rect->x + 10, t.rect->y + t.rect->h - line);
    for (float q : t.master_positions) graphics_topo_mark(t, s, q, q, c.slate_grey, 2);
    // Master pairs hold positions, not indices, and their second value goes across, the reverse of
    // the entry pairs above.
    for (const auto& pr : t.master_pairs) graphics_topo_mark(t, s, pr[1], pr[0], c.slate_grey, 2);
    gr_set_colour(c.slate_grey);
    gr_text("mix-diag/cross", t.rect->x + 10, t.rect->y + t.rect->h - 2 * line);
    gr_flush();
}

void topo_draw_assignment(const TopoTables& t) {
    const TopoScale s = graphics_topo_scale(t);
    if (!s.ok) return;
    const MatchColours c = match_colours();
    const int line = graphics_text_line();
    // best_assignment is read no further than kTopoAssignments, however many diagonals the entry
    // has.
    const int n = static_cast<int>(std::min<std::size_t>(t.entry_diagonal.size(), kTopoAssignments));
    // An index that is negative or past the master positions counts as position 0, so its mark is
    // still drawn, at that position.
    auto master_at = [&](int k) -> float {
        const int m = t.best_assignment[k];
        return m >= 0 && static_cast<std::size_t>(m) < t.master_positions.size()
                   ? t.master_positions[static_cast<std::size_t>(m)]
                   : 0.0f;
    };
    for (int k = 0; k < n; ++k) {
        const float q = master_at(k);
        graphics_topo_mark(t, s, q, q, c.cyan, 3);
    }
    gr_set_colour(c.cyan);
    gr_text("ok diag buckets", t.rect->x + 10, t.rect->y + line + 10);
    for (const auto& pr : t.entry_pairs) {
        if (pr[0] >= n || pr[1] >= n) continue;
        // Sorting the two assigned indices makes the mark independent of the order within the
        // pair: assignments 2 and 5 or 5 and 2 both give position 5 across and position 2 upwards.
        const int hi = std::max(t.best_assignment[pr[0]], t.best_assignment[pr[1]]);
        const int lo = std::min(t.best_assignment[pr[0]], t.best_assignment[pr[1]]);
        // Testing the smaller index against zero and the larger against the size covers both. A
        // pair with an unassigned partner is skipped here, not placed at 0.
        if (lo < 0 || static_cast<std::size_t>(hi) >= t.master_positions.size()) continue;
        graphics_topo_mark(t, s, t.master_positions[static_cast<std::size_t>(hi)],
                           t.master_positions[static_cast<std::size_t>(lo)], c.dark_yellow, 3);
    }
    gr_set_colour(c.dark_yellow);
    gr_text("ok cross buckets", t.rect->x + 10, t.rect->y + 10);
    gr_flush();
}

void topo_draw_diagonal_profile(const TopoTables& t) {
    if (!t.rect || !t.entry) return;
    const BucketParams& b = *t.entry;
    // The stored count is limited to the array length before diagonalSum is searched.
    const int n = std::clamp(b.nDiagonal, 0, kBucketMaxDiagonal);
    if (n < 1) return;
    const auto [lo, hi] = std::minmax_element(b.diagonalSum, b.diagonalSum + n);
    if (*lo == *hi) return;
    // The profile takes a band half as high as the rectangle, starting 50 pixels above its lower
    // edge.
    const GrRect r{t.rect->x, t.rect->y + 50, t.rect->w, t.rect->h / 2};
    // n points have n - 1 gaps, so the first and last points lie on the edges: with w 300 and four
    // points they are at 0, 100, 200 and 300.
    const float sx = n > 1 ? static_cast<float>(r.w) / static_cast<float>(n - 1) : 0.0f;
    const float sy = static_cast<float>(r.h) / (*hi - *lo);
    std::vector<int16_t> pts(static_cast<std::size_t>(2 * n));
    for (int k = 0; k < n; ++k) {
        pts[static_cast<std::size_t>(2 * k)] = static_cast<int16_t>(r.x + static_cast<int>(static_cast<float>(k) * sx));
        // The lowest sum is subtracted, so it lies on the bottom of the band and the highest
        // reaches its top.
        pts[static_cast<std::size_t>(2 * k + 1)] =
            static_cast<int16_t>(r.y + graphics_clamp(static_cast<int>((b.diagonalSum[k] - *lo) * sy), 0, r.h));
    }
    gr_set_colour(match_colours().cyan);
    gr_polyline(n, pts.data());
}

void draw_signal_markers_in(const SpectrumHeader* header, const Region* region, const GrRect* rect,
                            PlotParams* plot_options, int count, const float* signals, int plot_flag) {
    // signals must hold three floats for each of the count signals: shift, half-width and number.
    if (!header || !region || !signals || count < 1) return;
    const MarkerPen pen{plot_flag != 0};
    GrRect r{};
    if (pen.plot) {
        // A plot takes its rectangle from the options and cannot go on without them; rect is
        // ignored then.
        if (!plot_options) return;
        r = GrRect{plot_options->x_offset, plot_options->y_offset, plot_options->plot_width, plot_options->plot_height};
    } else {
        // Without a rectangle the whole drawing area is used. The clip set here holds back markers
        // of signals outside the region and is taken off again at the end.
        r = rect ? *rect : GrRect{0, 0, g_draw_geometry.width, g_draw_geometry.height};
        gr_set_clip(r.x, r.y, r.x + r.w, r.y + r.h);
    }
    const PpmAxis axis = graphics_ppm_axis(*header, *region, r);
    const int base = r.y + r.h / 6 + 20;
    // Three units of a signal's number fill the height. With h 310 the scale is 100, so numbers 1,
    // 2 and 3 end at 110, 210 and 310 above the lower edge, the last one at the top; the base is
    // at 71.
    const float count_scale = static_cast<float>(r.h - 10) / 3.0f;
    const MatchColours c = match_colours();
    int bar = base;
    for (int k = 0; k < count; ++k) {
        const float shift = signals[3 * k], width = signals[3 * k + 1], n = signals[3 * k + 2];
        const int x = axis.pixel(shift);
        pen.colour(c.red);
        pen.line(x, base, x, r.y + 10 + static_cast<int>(n * count_scale));
        // The width counts to both sides of the shift, so the bar is twice as long as the stored
        // value.
        const int xa = axis.pixel(shift - width), xb = axis.pixel(shift + width);
        pen.colour(c.cyan);
        pen.line(xa, bar, xb, bar);
        // A bar longer than 10 pixels moves the following ones up by 8, so overlapping wide ranges
        // remain distinguishable. Short bars leave the height as it is.
        if (std::abs(xb - xa) > 10) bar += 8;
    }
    if (!pen.plot) gr_clip_off(r.x, r.y, r.x + r.w, r.y + r.h);
}

void draw_labelled_regions(const TraceView* trace, const Region* region, const GrRect* rect, int pixmap, int colour,
                           const Region* windows, int count, const char* const* labels) {
    if (!trace || !region || !rect || !windows || count < 1) return;
    float fx = 1.0f, fy = 1.0f;
    window_scale_factors(region, rect, &fx, &fy);
    // Must be read before the switch to the pixmap, because the end of the function uses it to
    // return to the previous target. A negative slot there means going back to the window.
    const int saved_slot = gr_drawing_slot();
    if (pixmap >= 0) gr_draw_to_pixmap(pixmap);
    gr_set_colour(colour);
    for (int k = 0; k < count; ++k) {
        // With the region starting at column 101 and fx 0.5, a window from 201 to 301 covers
        // pixels 50 to 100. A window wholly outside the region is clamped to the same edge twice
        // and skipped below.
        const int x1 = std::clamp(static_cast<int>(static_cast<float>(windows[k].first_col - region->first_col) * fx),
                                  0, rect->w);
        const int x2 = std::clamp(static_cast<int>(static_cast<float>(windows[k].last_col - region->first_col) * fx),
                                  0, rect->w);
        if (x1 == x2) continue;
        // Start values that are the wrong way round on purpose: if no point of the trace lies in
        // the window, lowest stays above highest, and the box falls back to 20 pixels inside the
        // rectangle.
        int lowest = 100000, highest = 0;
        // The pixel limits are sorted first, as a window may have its columns in reverse order.
        polyline_y_range(trace, std::min(x1, x2), std::max(x1, x2), &lowest, &highest);
        int bottom = lowest - 5, top = highest + 5;
        if (lowest > highest) {
            bottom = 20;
            top = rect->h - 20;
        }
        gr_draw_rect(rect->x + x1, rect->y + bottom, rect->x + x2, rect->y + top);
        if (labels && labels[k]) gr_text(labels[k], rect->x + x1, rect->y + top + 3);
    }
    if (pixmap >= 0) {
        if (saved_slot >= 0)
            gr_draw_to_pixmap(saved_slot);
        else
            gr_draw_to_window();
    }
}

int match_trace_master(const MatchRun& run, TraceView* trace, const GrRect* area) {
    if (!run.master || !trace || !area || run.master->dim_code != 1) return -1;
    // The whole spectrum, unless the run has a region of its own.
    Region r{1, 1, 1, run.master->SI[0]};
    if (run.master_region) r = *run.master_region;
    // The lower half is left free for the bucket bars.
    const GrRect upper{area->x, area->y + area->h / 2, area->w, area->h - area->h / 2};
    trace->orientation = 1;
    trace->scale = 0.0f;
    return trace_on_2d(nullptr, const_cast<SpectrumHeader*>(run.master), &r, &upper, trace, 0);
}

namespace {

// The layout of the run's drawing rectangle (it must have one).
MatchDrawLayout run_layout(const MatchRun& run) {
    // Dereferenced without a check, so each caller tests draw_rect first.
    const GrRect& r = *run.draw_rect;
    const int rect[4] = {r.x, r.y, r.w, r.h};
    return match_draw_layout(rect, run.draw_layout, graphics_text_line(), std::max(g_draw_geometry.char_width, 6));
}

// The lower half of a spectrum's area, under its trace and ruler.
GrRect bars_area(const int a[4]) {
    // Two text lines are left free for the ruler that match_draw_entry puts under its trace. With
    // a height of 200 and a line of 16 the bars take 0 to 68, the ruler 68 to 100, and the trace
    // starts at 100. The minimum of 1 keeps a tiny area from going negative.
    return GrRect{a[0], a[1], a[2], std::max(a[3] / 2 - 2 * graphics_text_line(), 1)};
}

}  // namespace

void match_draw_pass_buckets(const MatchRun& run, const BucketParams& master, const BucketParams& entry) {
    if (!run.draw_rect) return;
    const MatchDrawLayout l = run_layout(run);
    const GrRect left = bars_area(l.left), right = bars_area(l.right);
    // With no upper buckets the header serves just to scale the excluded ranges, so those of the
    // entry are placed by the master's size as well. Only the bar areas are cleared; the traces
    // above them stay.
    draw_bucket_bars(run.master, run.master, &left, &master, nullptr, 1.0f);
    draw_bucket_bars(run.master, run.master, &right, &entry, nullptr, 1.0f);
    gr_flush();
}

void match_plot_pass_score(const MatchRun& run, int pass, double score, int kind) {
    if (!run.draw_rect) return;
    // The pass scores so far of this entry (a new entry starts at pass 0).
    static std::vector<float> scores[2];
    // Kind 1 has a series of its own and any other kind shares the first. Both outlive the call
    // and are common to all runs, so a series must begin with pass 0 or it continues the previous
    // one.
    std::vector<float>& s = scores[kind == 1 ? 1 : 0];
    if (pass == 0) s.clear();
    s.push_back(static_cast<float>(score));
    std::vector<float> x(s.size());
    // x is the place in the series, not the pass number, so passes must be reported in order and
    // without gaps.
    for (std::size_t k = 0; k < x.size(); ++k) x[k] = static_cast<float>(k);
    const MatchDrawLayout l = run_layout(run);
    const GrRect graph{l.lower[0], l.lower[1], l.lower[2], l.lower[3]};
    // The axis stays at 0 to 10 through pass 9, and pass 10 makes it 0 to 11.
    const float xr[2] = {0.0f, static_cast<float>(std::max(kMatchPassesDrawn, pass + 1))};
    // The margin keeps scores of 0 and 1 off the edges. Giving the range outright also lets a
    // single or constant score be drawn, which draw_xy_plot would otherwise take for a flat curve
    // and leave out.
    const float yr[2] = {-0.1f, 1.1f};
    const MatchColours c = match_colours();
    // Kind 1 is laid over the graph without axes, while the other kind rebuilds the graph and
    // wipes it. Within a pass the other kind must therefore be drawn first.
    if (kind == 1)
        draw_xy_plot(&graph, x.data(), s.data(), xr, yr, static_cast<int>(s.size()), nullptr, nullptr, c.red, 0, 0);
    else
        draw_xy_plot(&graph, x.data(), s.data(), xr, yr, static_cast<int>(s.size()), "m", "bw", c.yellow, 1, 0);
}

void match_draw_result_text(const MatchRun& run, const char* text) {
    if (!run.draw_rect || !text) return;
    const MatchDrawLayout l = run_layout(run);
    const GrRect line{l.text[0], l.text[1], l.text[2], l.text[3]};
    window_text_box(&line, text, gr_foreground_colour());
    gr_flush();
}

bool match_layout_framed(const MatchRun& run, MatchDrawLayout* layout) {
    // On false the caller's layout is left unchanged.
    if (!run.draw_rect || !layout) return false;
    *layout = run_layout(run);
    gr_set_colour(gr_foreground_colour());
    // The text strip of the layout gets no frame.
    for (const int* a : {layout->left, layout->right, layout->lower}) {
        const GrRect box{a[0], a[1], a[2], a[3]};
        gr_draw_rect_wh(&box);
    }
    gr_flush();
    return true;
}

namespace {

// The rows x columns block reduced by whole factors per axis until it holds
// at most capacity values: each cell of the reduced block keeps the value of
// largest magnitude of the cells it stands for, so no signal is lost.
void reduce_block(std::span<const std::int32_t> block, int* rows, int* columns, std::int64_t capacity,
                  std::vector<std::int32_t>* out) {
    // fr and fc are the numbers of rows and columns merged into one cell. Divisions round up, so
    // an incomplete last group still gets a cell.
    int fr = 1, fc = 1;
    const auto size = [&] {
        return static_cast<std::int64_t>((*rows + fr - 1) / fr) * ((*columns + fc - 1) / fc);
    };
    // Ends for any capacity of at least 1, since the block can shrink to a single cell. For 100
    // rows, 300 columns and a capacity of 10000, fc goes to 2 (15000 cells) and then 3, which
    // gives 100 by 100.
    while (size() > capacity) {
        // The axis with more cells left is reduced first.
        if ((*rows + fr - 1) / fr >= (*columns + fc - 1) / fc)
            ++fr;
        else
            ++fc;
    }
    const int nr = (*rows + fr - 1) / fr, nc = (*columns + fc - 1) / fc;
    out->assign(static_cast<std::size_t>(nr) * static_cast<std::size_t>(nc), 0);
    for (int r = 0; r < *rows; ++r)
        for (int c = 0; c < *columns; ++c) {
            const std::int32_t v = block[static_cast<std::size_t>(r) * static_cast<std::size_t>(*columns) +
                                         static_cast<std::size_t>(c)];
            std::int32_t& cell = (*out)[static_cast<std::size_t>(r / fr) * static_cast<std::size_t>(nc) +
                                        static_cast<std::size_t>(c / fc)];
            // The sign is kept: -7 replaces 5. llabs works in a wider type, so the most negative
            // 32-bit value has a valid magnitude too. On a tie the value met first stays.
            if (std::llabs(v) > std::llabs(cell)) cell = v;
        }
    *rows = nr;
    *columns = nc;
}

}  // namespace

int match_draw_contours(const SpectrumHeader* header, std::span<const std::int32_t> block, int rows, int columns,
                        const GrRect* area, const char* title, const ContourLevels* levels, ContourLevels* used) {
    // Two rows and two columns are the least that enclose an interval; one alone would make a
    // divisor below zero-valued.
    if (!header || !area || rows < 2 || columns < 2 || area->w < 2 || area->h < 2) return -1;
    const auto cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    // A capacity of at least 4 guarantees that a reduced block of 2 by 2 still fits.
    if (block.size() < cells || !g_plane_cache.current || g_plane_cache.capacity < 4) return -1;
    // A block larger than the plane cache is drawn reduced to fit it.
    if (static_cast<std::int64_t>(rows) * columns > g_plane_cache.capacity) {
        std::vector<std::int32_t> reduced;
        // Copies, because reduce_block overwrites the sizes with the reduced ones. The reduced
        // block fits the cache, so the call below does not come back here.
        int r = rows, c = columns;
        reduce_block(block.first(cells), &r, &c, g_plane_cache.capacity, &reduced);
        if (r < 2 || c < 2) return -1;
        return match_draw_contours(header, reduced, r, c, area, title, levels, used);
    }
    // Levels of the block; the caller's header keeps its own.
    ContourLevels chosen;
    // Given levels are used unchanged, which lets several drawings share one set. Otherwise they
    // are worked out from the block in hand, which may be the reduced one.
    if (levels) {
        chosen = *levels;
    } else {
        SpectrumHeader own = *header;
        if (contour_levels_init(&own, block.data(), &chosen, rows, columns) != 0) return -1;
    }
    // Set before drawing, so the caller has the levels even if the drawing then fails.
    if (used) *used = chosen;
    ContourColours colours;
    contour_colours_default(&colours);
    gr_clear_rect(area);
    // The scale counts the intervals between points, columns - 1, so the outermost points fall on
    // the edges of the area.
    const float xs = static_cast<float>(area->w) / (static_cast<float>(columns - 1) * 16.0f);
    const float ys = static_cast<float>(area->h) / (static_cast<float>(rows - 1) * 16.0f);
    // The contours are drawn relative to the area. The earlier origin is put back before the frame
    // and the title, which use absolute coordinates.
    const std::int32_t old_x = g_gr_origin_x, old_y = g_gr_origin_y;
    gr_set_origin_xy(area->x, area->y);
    const int rc = contour_draw_levels(block.first(cells), columns, 1, 0, 0, rows - 1, columns - 1, &chosen, &colours,
                                       xs, ys, kContourScreen, 'n');
    gr_set_origin_xy(old_x, old_y);
    gr_set_colour(gr_foreground_colour());
    gr_draw_rect_wh(area);
    if (title && title[0]) {
        const int line = graphics_text_line();
        gr_text(graphics_fitted_text(title, area->w - 10).c_str(), area->x + 5, area->y + area->h - line + 2);
    }
    gr_flush();
    return rc;
}

void match_draw_strip_box(const Region* shown, int first_row, int last_row, int first_col, int last_col,
                          const GrRect* area) {
    if (!shown || !area) return;
    // Intervals, not points, as in match_draw_contours, so the box lines up with the contours.
    // With columns 101 to 201 in an area 500 wide, px is 5 and column 121 lies 100 pixels in.
    const int rows = shown->last_row - shown->first_row, columns = shown->last_col - shown->first_col;
    if (rows < 1 || columns < 1) return;
    const float px = static_cast<float>(area->w) / static_cast<float>(columns);
    const float py = static_cast<float>(area->h) / static_cast<float>(rows);
    const auto x_of = [&](int c) {
        // A column outside the shown region is drawn at its edge, so a strip that is partly
        // visible still gets a closed box.
        return area->x + static_cast<int>(static_cast<float>(std::clamp(c, shown->first_col, shown->last_col) -
                                                             shown->first_col) * px);
    };
    const auto y_of = [&](int r) {
        return area->y + static_cast<int>(static_cast<float>(std::clamp(r, shown->first_row, shown->last_row) -
                                                             shown->first_row) * py);
    };
    gr_set_colour(match_colours().dark_yellow);
    // The limits may come in either order; sorting them gives the box its lower left corner first.
    gr_draw_rect(x_of(std::min(first_col, last_col)), y_of(std::min(first_row, last_row)),
                 x_of(std::max(first_col, last_col)), y_of(std::max(first_row, last_row)));
    gr_flush();
}

int match_draw_region_2d(const SpectrumHeader* header, int fd, const Region* region, const GrRect* area,
                         const char* title, ContourLevels* used) {
    if (!header || !region || !area) return -1;
    const int rows = region->last_row - region->first_row + 1, columns = region->last_col - region->first_col + 1;
    if (rows < 2 || columns < 2) return -1;
    std::vector<std::int32_t> grid;
    // The region may be very large, so a failed allocation becomes the ordinary -1 instead of an
    // exception.
    try {
        grid.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The reader gets a copy of the header, so the caller's const one cannot be changed by it.
    SpectrumHeader own = *header;
    if (get_data_2d(&own, region, fd, grid, nullptr) != 0) return -1;
    return match_draw_contours(header, grid, rows, columns, area, title, nullptr, used);
}

int match_draw_entry(const SpectrumHeader* entry, std::span<const std::int32_t> points, const Region* region,
                     const GrRect* area, const GrRect* title) {
    // points must cover the whole spectrum, not just the region, because SI[0] values are copied
    // below.
    if (!entry || !region || !area || entry->dim_code != 1 || points.size() < static_cast<std::size_t>(std::max(entry->SI[0], 0)))
        return -1;
    const int line = graphics_text_line();
    const GrRect upper{area->x, area->y + area->h / 2, area->w, area->h - area->h / 2 - line};
    gr_clear_rect(area);
    SpectrumHeader own = *entry;
    // The trace needs writable data while points is const. The copy has to live until trace_on_2d
    // returns, as the trace merely points to it.
    std::vector<std::int32_t> copy(points.begin(), points.begin() + own.SI[0]);
    TraceView trace;
    trace.data = copy.data();
    trace.loaded = 1;
    trace.orientation = 1;
    trace.orientation_fixed = 1;
    trace.scale = 0.0f;
    const int rc = trace_on_2d(&own, &own, region, &upper, &trace, 1);
    // The ppm ruler under the trace.
    const GrRect ruler{upper.x, upper.y - 2 * line, upper.w, 2 * line};
    display_draw_scales_screen(&own, region, &ruler, gr_foreground_colour(), 1);
    if (title) {
        gr_clear_rect(title);
        gr_set_colour(gr_foreground_colour());
        gr_text(graphics_fitted_text(entry->path, title->w - 10).c_str(), title->x + 5, title->y + 2);
    }
    // The frame is drawn last, so the trace and the ruler cannot paint over it.
    gr_set_colour(gr_foreground_colour());
    gr_draw_rect_wh(area);
    gr_flush();
    return rc;
}
