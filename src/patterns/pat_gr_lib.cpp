/*
 * Draws patterns over a spectrum: bars for dimension code 1, boxes for codes 2 and 64, nothing for
 * other codes. The two public functions without a DrawPrimitives argument pick the screen or plot
 * primitives, and one Pen carries them with the character size through the drawing helpers.
 * AxisMap turns ppm into device coordinates, and draw_one sets the clip or plot origin before it
 * dispatches on the dimension code. For a list, draw_patterns_through also assigns colours and,
 * once draw_one has lifted the clip, writes the legend and the 1D labels, whose row counter runs
 * on from pattern to pattern.
 */
#include "patterns/pat_gr_lib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "display/plot_common.h"
#include "patterns/pattern.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/checked_number.h"

namespace {

// Positions further out than this are drawn at this distance.
constexpr double kFarAway = 1.0e6;

// One axis: ppm at the region's first point and pixels per ppm.
struct AxisMap {
    double first_ppm = 0;
    double scale = 0;
    // Device coordinate of the region's first point.
    int origin = 0;
    // False when the span is zero or not finite; scale then stays 0 and callers must not draw with
    // the map.
    bool ok = false;

    // ppm falls as the coordinate grows, hence first_ppm - ppm. The clamp comes before the
    // conversion to int, so a position far outside the region still gives a modest coordinate on
    // the correct side.
    int at(float ppm) const {
        const double d = std::clamp((first_ppm - ppm) * scale, -kFarAway, kFarAway);
        return origin + truncate_held<int>(d);
    }
};

// low_edge + width is the ppm of point 0, and each point lies one step lower. With low edge 0,
// width 10, step 0.01, first 100 and 500 points over 1000 pixels, first_ppm is 9 and scale 200, so
// 8 ppm lands 200 pixels from the origin.
AxisMap axis_map(const SpectrumHeader& h, int axis, int first, int points, int origin, int pixels) {
    AxisMap m;
    const double step = h.step[axis];
    m.first_ppm = (static_cast<double>(h.low_edge[axis]) + h.width[axis]) - first * step;
    const double span = points * step;
    m.origin = origin;
    m.ok = span != 0 && std::isfinite(span);
    if (m.ok) m.scale = pixels / span;
    return m;
}

// The drawing set, font size and the flags of one call.
struct Pen {
    // A reference, so the primitives must outlive the Pen.
    const DrawPrimitives& ops;
    bool plot;
    int char_height;
    int char_width;

    void rect_outline(int x1, int y1, int x2, int y2) const {
        ops.move_to(x1, y1);
        ops.line_to(x2, y1);
        ops.line_to(x2, y2);
        ops.line_to(x1, y2);
        ops.line_to(x1, y1);
    }
    void line(int x1, int y1, int x2, int y2) const {
        ops.move_to(x1, y1);
        ops.line_to(x2, y2);
    }
    // The selected item: filled in XOR (screen) or the highlight colour
    // (plot), then outlined dotted one unit inside in the drawing colour.
    void highlight(int x1, int y1, int x2, int y2, int colour, int highlight_colour) const {
        ops.set_colour(plot ? highlight_colour : kXorColour);
        ops.fill_rect(x1, y1, x2, y2);
        ops.set_colour(colour);
        ops.set_line_style(1);
        // The signs move the dotted outline inwards whichever way the corners are ordered: 10 and
        // 50 become 11 and 49, 50 and 10 become 49 and 11.
        const int dx = x1 <= x2 ? 1 : -1;
        const int dy = y1 <= y2 ? 1 : -1;
        rect_outline(x1 + dx, y1 + dy, x2 - dx, y2 - dy);
        // Back to line style 0, so that later outlines are not dotted.
        ops.set_line_style(0);
    }
};

Pen make_pen(const DrawPrimitives& ops, bool plot) {
    if (plot)
        return Pen{ops, true, plot_cm_to_dev_y(static_cast<float>(plot_char_height())),
                   plot_cm_to_dev_x(static_cast<float>(plot_char_width()))};
    // Measured into a copy, which leaves the shared geometry as it is.
    DrawGeometry g = g_draw_geometry;
    gr_font_metrics(&g);
    return Pen{ops, false, g.char_height, g.char_width};
}

struct ItemColours {
    int draw;
    int highlight;
};

// With item colours on, an item's colour 0 means it has none and takes the pattern's; the
// highlight then uses that same colour. The highlight colour matters for plots only, as the screen
// fills in XOR.
ItemColours colours_of(const PatternItem& it, int colour, const PatternDrawOptions* o) {
    if (o && o->item_colours) {
        const int own = it.colour ? it.colour : colour;
        return {own, own};
    }
    return {colour, gr_highlight_colour()};
}

bool selected(const PatternDrawOptions* o, int j) { return o && o->has_selection && o->selected_item == j; }

// Holds count between 0 and the number of stored items, so loops over it cannot index past the
// vector.
int used(const Pattern& p) { return std::clamp<int>(p.count, 0, static_cast<int>(p.items.size())); }

void draw_bars_1d(const Pen& pen, const SpectrumHeader& h, const Region& r, const GrRect& rect, const Pattern& p,
                  int index, int colour, const PatternDrawOptions* o) {
    // Both end columns count as whole points here, so columns 0 to 99 spread 100 steps over the
    // width.
    const AxisMap xm = axis_map(h, 0, r.first_col, r.last_col - r.first_col + 1, rect.x, rect.w);
    if (!xm.ok) return;
    const int H = pen.char_height;
    // Each pattern index gets its own row. With H = 12 the first bar starts 24 below the top, the
    // next rows follow every 6, and bars are 4 high, which leaves a gap of 2.
    const int y1 = rect.y + 2 * H + index * (H / 2);
    const int y2 = y1 + H / 3;
    for (int j = 0; j < used(p); ++j) {
        const PatternItem& it = p.items[static_cast<std::size_t>(j)];
        if (it.hidden) continue;
        const int x1 = xm.at(it.w2_high), x2 = xm.at(it.w2_low);
        const ItemColours c = colours_of(it, colour, o);
        if (selected(o, j)) {
            pen.highlight(x1, y1, x2, y2, c.draw, c.highlight);
            continue;
        }
        // Neighbouring items step through four offsets so that overlapping bars can be told apart:
        // 0, 2, 4, 6 for H = 12. Hidden items still advance j, so hiding one does not move the
        // others.
        const int dy = o && o->stagger_bars ? std::max(H / 12, 2) * (j % 4) : 0;
        pen.ops.set_colour(c.draw);
        pen.ops.fill_rect(x1, y1 + dy, x2, y2 + dy);
        if (o && o->show_bar_frames) pen.rect_outline(x1, y1 - 10, x2, y1);
    }
}

// Pattern name at x1, item name from x2 + 1, the label after them.
void box_texts(const Pen& pen, const Pattern& p, const PatternItem& it, int x1, int x2, int y,
               const PatternDrawOptions& o) {
    if (o.show_pattern_name) pen.ops.draw_text(p.name, x1, y);
    int x = x2 + 1;
    if (o.show_item_names && it.name[0]) {
        pen.ops.draw_text(it.name, x, y);
        // Advances by character count times character width, so the label follows the item name
        // directly.
        x += pen.char_width * static_cast<int>(std::strlen(it.name));
    }
    if (!it.label.empty()) pen.ops.draw_text(it.label.c_str(), x, y);
}

// 2D boxes (boxes_64 false) or the boxes of dimension code 64, whose height
// is fixed.
void draw_boxes(const Pen& pen, const SpectrumHeader& h, const Region& r, const GrRect& rect, const Pattern& p,
                int colour, const PatternDrawOptions* o, bool boxes_64) {
    // Here axis 1 runs horizontally, unlike the 1D case. Plain 2D boxes count steps between the
    // first and last point, so the last column falls on the right edge and a region one column
    // wide has no span and draws nothing.
    const AxisMap xm = boxes_64 ? axis_map(h, 1, r.first_col, r.last_col - r.first_col + 1, rect.x, rect.w)
                                : axis_map(h, 1, r.first_col, r.last_col - r.first_col, rect.x, rect.w);
    const AxisMap ym = axis_map(h, 0, r.first_row, r.last_row - r.first_row, rect.y, rect.h);
    // Code 64 takes its heights from the rectangle, so an unusable vertical map does not stop it.
    // The return comes before the line width is changed.
    if (!xm.ok || (!boxes_64 && !ym.ok)) return;
    pen.ops.set_line_width(2);
    for (int j = 0; j < used(p); ++j) {
        const PatternItem& it = p.items[static_cast<std::size_t>(j)];
        if (it.hidden) continue;
        const int x1 = xm.at(it.w2_high), x2 = xm.at(it.w2_low);
        const int y1 = boxes_64 ? rect.y + 2 * pen.char_height : ym.at(it.w1_high);
        const int y2 = boxes_64 ? rect.y + rect.h / 2 : ym.at(it.w1_low);
        const ItemColours c = colours_of(it, colour, o);
        pen.ops.set_colour(c.draw);
        // Without options a box is just its outline: no texts, selection, fill or diagonals.
        if (!o) {
            pen.rect_outline(x1, y1, x2, y2);
            continue;
        }
        box_texts(pen, p, it, x1, x2, y2 + 1, *o);
        if (selected(o, j)) {
            pen.highlight(x1, y1, x2, y2, c.draw, c.highlight);
            continue;
        }
        pen.ops.set_colour(c.draw);
        if (o->fill_boxes && !boxes_64) pen.ops.fill_rect(x1, y1, x2, y2);
        else pen.rect_outline(x1, y1, x2, y2);
        if (o->show_diagonals && !boxes_64) {
            pen.ops.set_line_width(0);
            pen.line(x1, y1, x2, y2);
            pen.line(x1, y2, x2, y1);
            // Diagonals are thin; the next box needs the wide line again.
            pen.ops.set_line_width(2);
        }
    }
    pen.ops.set_line_width(0);
}

void draw_one(const Pen& pen, const SpectrumHeader* h, const Region* r, const GrRect* rect, const Pattern* p,
              int index, int colour, const PatternDrawOptions* o) {
    if (!p || !h || !r || !rect) return;
    // The clip set here also cuts off coordinates clamped far outside the rectangle. The early
    // returns of the draw functions come back to this function, so the clip is lifted at the end
    // in those cases too.
    if (pen.plot) plot_set_origin(0, 0);
    else gr_set_clip(rect->x, rect->y, rect->x + rect->w, rect->y + rect->h);
    pen.ops.set_colour(colour);
    if (h->dim_code == 1) draw_bars_1d(pen, *h, *r, *rect, *p, index, colour, o);
    else if (h->dim_code == 2) draw_boxes(pen, *h, *r, *rect, *p, colour, o, false);
    else if (h->dim_code == 64) draw_boxes(pen, *h, *r, *rect, *p, colour, o, true);
    if (!pen.plot) gr_clip_off(0, 0, g_draw_geometry.width, g_draw_geometry.height);
}

// Rows of 1D labels: where they start, their height and number.
struct LabelLayout {
    int row_height;
    // Distance from the rectangle's bottom up to the lowest label row.
    int band;
    int rows;
    int tick_end;
};

LabelLayout label_layout(const Pen& pen, const GrRect& rect, int label_band) {
    LabelLayout l;
    l.row_height = pen.char_height + 2;
    // A label_band of 0, or one of at least half the height, is replaced by five text rows.
    l.band = label_band != 0 && label_band < rect.h / 2 ? label_band + pen.char_height + 2 : 5 * (pen.char_height + 2);
    // Rows fill 80 per cent of the height above the band. Height 400, character height 12 and
    // label_band 0 give a band of 70 and 330 * 0.8 / 14, so 18 rows. At least 1, because the row
    // counter is taken modulo this number.
    l.rows = std::max(1, truncate_held<int>((rect.h - l.band) * 0.8 / l.row_height));
    l.tick_end = rect.y + rect.h / 6;
    return l;
}

// A labelled tick for every unhidden item inside the rectangle; k counts
// the label rows of the whole call.
void draw_labels_1d(const Pen& pen, const SpectrumHeader& h, const Region& r, const GrRect& rect, const Pattern& p,
                    int colour, const PatternDrawOptions& o, const LabelLayout& l, int* k) {
    const AxisMap xm = axis_map(h, 0, r.first_col, r.last_col - r.first_col + 1, rect.x, rect.w);
    if (!xm.ok) return;
    const int right = rect.x + rect.w;
    for (int j = 0; j < used(p); ++j) {
        const PatternItem& it = p.items[static_cast<std::size_t>(j)];
        if (it.hidden) continue;
        const int x = xm.at((it.w2_high + it.w2_low) / 2);
        if (x < rect.x || x > right) continue;
        pen.ops.set_colour(o.item_colours && it.colour ? it.colour : colour);
        // Rows climb from the band upwards and start again at the bottom after l.rows labels,
        // which keeps close neighbours from writing over each other.
        const int y = rect.y + rect.h - l.band - l.row_height * (*k % l.rows);
        ++*k;
        pen.line(x, y, x, l.tick_end);
        std::string text = o.show_pattern_name ? p.name : "";
        if (o.show_item_names && it.name[0]) {
            if (o.show_pattern_name && p.name[0]) text += ":";
            text += it.name;
        }
        while (!text.empty() && x + pen.char_width * static_cast<int>(text.size()) > right) text.pop_back();
        if (!text.empty()) pen.ops.draw_text(text.c_str(), x + 1, y + 1);
        if (!it.label.empty()) {
            pen.ops.draw_text(it.label.c_str(), x + 1, y - l.row_height);
            // The label took the row above, so it is counted too: an item on row 3 with a label
            // sends the next one to row 5.
            ++*k;
        }
    }
}

}  // namespace

void draw_pattern(const SpectrumHeader* header, const Region* region, const GrRect* rect, const Pattern* p,
                  int index, int colour, const PatternDrawOptions* options, int plot) {
    // ops lives until the call returns, as the Pen refers to it.
    const DrawPrimitives ops = plot ? plot_draw_primitives() : gr_screen_primitives();
    draw_one(make_pen(ops, plot != 0), header, region, rect, p, index, colour, options);
}

void draw_patterns(const SpectrumHeader* header, const Region* region, const GrRect* rect, Pattern* const* list,
                   int n, const PatternDrawOptions* options, const std::int32_t* visible, int label_band, int plot) {
    const DrawPrimitives ops = plot ? plot_draw_primitives() : gr_screen_primitives();
    draw_patterns_through(ops, header, region, rect, list, n, options, visible, label_band, plot);
}

void draw_patterns_through(const DrawPrimitives& ops, const SpectrumHeader* header, const Region* region,
                           const GrRect* rect, Pattern* const* list, int n, const PatternDrawOptions* options,
                           const std::int32_t* visible, int label_band, int plot) {
    if (!header || !region || !rect || !list) return;
    // n = 0 means the list ends with a null pointer and is counted here. With a given n, null
    // entries are skipped, and visible, if passed, needs n entries.
    if (n == 0)
        while (list[n]) ++n;
    if (n <= 0) return;
    const Pen pen = make_pen(ops, plot != 0);
    // Plots keep black for every pattern. On screen the colour cycle replaces it, and non-zero
    // entries of pattern_colours override that; a shorter list leaves the rest on the cycle.
    std::vector<int> colours(static_cast<std::size_t>(n), g_named_colours.black);
    if (!plot) {
        gr_colour_cycle(colours.data(), n);
        if (options)
            for (int i = 0; i < n && i < static_cast<int>(options->pattern_colours.size()); ++i)
                if (options->pattern_colours[static_cast<std::size_t>(i)])
                    colours[static_cast<std::size_t>(i)] = options->pattern_colours[static_cast<std::size_t>(i)];
    }
    const LabelLayout labels = label_layout(pen, *rect, label_band);
    DrawGeometry screen = g_draw_geometry;
    gr_font_metrics(&screen);
    int legend_x = rect->x + pen.char_width;
    const int legend_y = rect->y + rect->h - 2 * screen.row_height;
    bool legend_full = false;
    int label_rows = 0;
    for (int i = 0; i < n; ++i) {
        const Pattern* p = list[i];
        if (!p || (visible && !visible[i])) continue;
        const int colour = colours[static_cast<std::size_t>(i)];
        // i counts skipped patterns as well, so a pattern keeps its bar row and colour when others
        // are switched off.
        draw_one(pen, header, region, rect, p, i, colour, options);
        // Drawing the items may have left another colour set, and the legend name must have the
        // pattern's own.
        ops.set_colour(colour);
        if (options && options->show_legend && !legend_full) {
            // Tested before each name, so the last one may run past the edge; after that a single
            // " ..." closes the legend while the patterns themselves go on being drawn.
            if (legend_x > rect->x + rect->w - 10) {
                legend_full = true;
                ops.draw_text(" ...", legend_x, legend_y);
            } else {
                ops.draw_text(p->name, legend_x, legend_y);
                legend_x += (pen.char_width + 1) * static_cast<int>(std::strlen(p->name));
            }
        }
        if (options && options->show_1d_labels && header->dim_code == 1)
            draw_labels_1d(pen, *header, *region, *rect, *p, colour, *options, labels, &label_rows);
    }
}
