// Multiplet trees above 1D traces: sticks from the lines joined level by
// level, with names and coupling texts at the top of each tree.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "data/region.h"
#include "display/display_types.h"
#include "display/window_lib.h"
#include "patterns/Viewer_multiplet.h"
#include "data/multiplet_records.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_draw.h"
#include "peaks/peak_draw_common.h"
#include "peaks/peak_lists.h"
#include "toolkit/w_gr_lib.h"

namespace {

// The lines of a record that its positions array really holds.
int line_count(const Multiplet& m) {
    // Without a positions array there are no lines. Otherwise the count is held between 0 and the
    // array's size: n_peaks 8 with 4 stored positions gives 4.
    if (!m.s) return 0;
    return std::clamp<int>(m.n_peaks, 0, static_cast<int>(m.s->size()));
}

int component_count(const Multiplet& m) {
    return std::clamp<int>(m.n_multiplet, 0, static_cast<int>(m.sub.size()));
}

std::string text_of(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// Maps a point position to a rounded pixel column. With first 100, ppp 2.5 and left 40, position
// 103 gives 7.5 + 0.5 = 8 and so x = 48. Stems and joins share this mapping, so they meet exactly.
struct TreeGeometry {
    int first;
    float ppp;
    int left;
    int x(double p) const { return peak_draw_pixel(std::trunc((p - first) * ppp + 0.5)) + left; }
};

void segment(PeakDrawMove move_to, PeakDrawLine line_to, int x1, int y1, int x2, int y2) {
    move_to(x1, y1);
    line_to(x2, y2);
}

void put_text(PeakDrawText text, const std::string& s, int x, int y) {
    if (!s.empty() && text) text(s.c_str(), x, y);
}

}  // namespace

void multiplet_tree_draw(const Multiplet& m, const int32_t* options, int b, int h, int u, int first, float ppp,
                         int left, PeakDrawLine line_to, PeakDrawMove move_to, PeakDrawText text, int labels) {
    if (!options || !line_to || !move_to) return;
    const TreeGeometry g{first, ppp, left};
    const int xc = g.x(m.center);
    const std::string name = text_of(m.name, sizeof m.name);
    const std::string j_info = text_of(m.j_info, sizeof m.j_info);
    // A tree without sublevels takes three steps of h: sticks from b to b + h, slanted joins to b
    // + 2h and the stem to b + 3h.
    if (m.depth <= 0) {
        const int y1 = b + h, y2 = b + 2 * h, y3 = b + 3 * h;
        segment(move_to, line_to, xc, y2, xc, y3);
        if (labels) {
            if (options[1]) put_text(text, name, xc, y3 + u);
            if (options[2] && !j_info.empty()) put_text(text, "J = " + j_info + " Hz", xc, y3);
        }
        for (int k = 0; k < line_count(m); ++k) {
            const int x = g.x((*m.s)[static_cast<std::size_t>(k)]);
            // Each line is one stroke of two segments that ends at the centre, so the pen has to
            // be moved back to the base for the next one.
            move_to(x, b);
            line_to(x, y1);
            line_to(xc, y2);
        }
        return;
    }
    // A component one level lower ends its stem at b + (2 * depth + 1) * h, which is where the
    // joins start. With b 100, h 10 and depth 1 the component stems end at 130, the joins reach
    // 140 and the stem 150.
    const int yb = b + (2 * m.depth + 1) * h, y4 = yb + h, y5 = yb + 2 * h;
    segment(move_to, line_to, xc, y4, xc, y5);
    if (labels) {
        if (options[1]) put_text(text, name, xc, y5 + u);
        // An empty coupling text at this level suppresses the whole line, whatever the components
        // hold. The unit is added only after the collecting call, so it stands once at the end.
        if (options[2] && !j_info.empty()) {
            std::string coupling = "J = " + j_info;
            multiplet_collect_j_info(m, &coupling);
            put_text(text, coupling + " Hz", xc, y5);
        }
    }
    const int n = component_count(m);
    for (int k = 0; k < n; ++k)
        segment(move_to, line_to, g.x(m.sub[static_cast<std::size_t>(k)].center), yb, xc, y4);
    // Components get the same base and step, so the sticks of the whole tree start at one height.
    // labels is 0 for them.
    for (int k = 0; k < n; ++k)
        multiplet_tree_draw(m.sub[static_cast<std::size_t>(k)], options, b, h, u, first, ppp, left, line_to, move_to,
                            text, 0);
}

void multiplet_envelope_top(const Multiplet& m, const TraceView* trace, int* height, int first, float e) {
    if (!height || !trace) return;
    const int n = component_count(m);
    // Only the lowest records carry the sticks that stand over the trace, so the search descends
    // to them. A record with a depth but no components is measured by its own lines.
    if (m.depth > 0 && n > 0) {
        for (int k = 0; k < n; ++k)
            multiplet_envelope_top(m.sub[static_cast<std::size_t>(k)], trace, height, first, e);
        return;
    }
    for (int k = 0; k < line_count(m); ++k) {
        const double p = (*m.s)[static_cast<std::size_t>(k)];
        // Half a point is added before scaling: position 101 with first 0 and scale 0.5 gives
        // 50.75, column 50 and j = 201.
        const long long j = static_cast<long long>(peak_draw_pixel(std::trunc((p - first + 0.5) * e))) * 4 + 1;
        bool found = false;
        const int v = peak_envelope_height(trace, j, &found);
        // found tells a real height from the 0 returned when no entry was inside, which would
        // otherwise raise a negative *height.
        if (found && v > *height) *height = v;
    }
}

void draw_multiplet_with(const PeakDrawOps& ops, const Region* region, const GrRect* rect, const TraceView* trace,
                         const Multiplet* multiplets, int count, int colour, const int32_t* options,
                         int top_margin) {
    if (!region || !rect || !multiplets || count <= 0 || !options) return;
    if (ops.begin) ops.begin();
    if (ops.set_colour) ops.set_colour(colour);
    if (ops.clip) ops.clip(rect->x, rect->y, rect->x + rect->w, rect->y + rect->h);
    const int u = ops.unit;
    const int margin = top_margin > 0 ? top_margin + 2 * u : 3 * u;
    const int top = rect->y + rect->h - margin;
    const int first = region->first_col;
    const float e = peak_envelope_scale(*region, *rect);
    float ppp = 1.0f;
    window_scale_factors(region, rect, &ppp, nullptr);
    for (int k = 0; k < count; ++k) {
        const Multiplet& m = multiplets[k];
        if (!peak_region_inside(region, &m)) continue;
        // Starts from the trace's baseline, so the tree does not sink below it where the envelope
        // is lower; the next call can only raise it.
        int b = trace ? peak_draw_pixel(std::trunc(static_cast<double>(trace->rect[1]) + trace->baseline)) : 0;
        multiplet_envelope_top(m, trace, &b, first, e);
        // Must agree with the heights in multiplet_tree_draw, whose stem ends at b + (2 * depth +
        // 3) * h. Negative depths count as 0, as they do there.
        const int levels = 2 * std::max(m.depth, 0) + 3;
        int h = 2 * u;
        int t = levels * h;
        // A tree too tall for the space gets a smaller step. With u 12 and depth 1, 5 levels of 24
        // need 120; if top is 100, t becomes 88 and h 17, so 85 are drawn.
        if (t > top) {
            t = top - u;
            h = t / levels;
        }
        b += u;
        // Near the upper edge the tree moves down over the trace so that its top and labels stay
        // visible: with top 364 and t 120, a base of 300 becomes 244.
        if (b + t > top) b = top - t;
        multiplet_tree_draw(m, options, b, h, u, first, ppp, rect->x, ops.line_to, ops.move_to, ops.text, 1);
    }
    if (ops.clip_off) ops.clip_off();
}

void draw_multiplet(const Region* region, const GrRect* rect, const TraceView* trace, const Multiplet* multiplets,
                    int count, int colour, const int32_t* options, int top_margin, int plot_flag) {
    draw_multiplet_with(peak_draw_ops(plot_flag), region, rect, trace, multiplets, count, colour, options,
                        top_margin);
}
