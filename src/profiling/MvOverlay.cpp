/*
 * Draws the compounds selected on a viewer object over its spectrum, as coloured boxes or strips
 * at their regions, and writes the measured values next to the trace. The drawing entry point
 * takes the first shown data set, builds one pattern per compound, hands these to the pattern
 * drawing and then adds the quantified traces of the first compound. The builders return an empty
 * pointer when a compound has nothing to show, which is how the fallback from two-dimensional
 * boxes to one-dimensional strips works. Boxes hold the w1 pair first and the w2 pair second, each
 * with its high value leading.
 */
#include "profiling/MvOverlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/axis_units.h"
#include "data/pattern_records.h"
#include "data/profiling_records.h"
#include "display/multi_window.h"
#include "patterns/pat_gr_lib.h"
#include "profiling/MvPeaks.h"
#include "profiling/profile_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// Every loop over regions takes its limit from here, so a damaged count cannot run past the fixed
// region arrays.
int overlay_regions(const KbCompound* c) { return std::clamp(c->region_count, 0, kKbMaxRegions); }

// A new pattern of the engine for the compound, named with the suffix.
PatternPtr overlay_pattern(const KbCompound* c, int count, const char* suffix) {
    Pattern header;
    mv_pattern_template(c, count, &header);
    // The third argument is the room left after the present name, less one for the terminator, so
    // a long suffix is cut and does not overflow.
    if (suffix) std::strncat(header.name, suffix, sizeof header.name - std::strlen(header.name) - 1);
    return PatternPtr(pattern_new(&header));
}

// The proton (w2) or carbon (w1) pair of region r: its bounds widened by
// tolerance, or a box around its centre.
void proton_pair(const KbCompound* c, int r, int use_centres, double tolerance, float* high, float* low) {
    // The centre box ignores the tolerance. Otherwise x1 is the upper bound and x2 the lower, so a
    // tolerance of 0.05 turns 3.20 to 3.10 into 3.25 to 3.05.
    if (use_centres) {
        *high = static_cast<float>(c->centre_x[r] + kMvCentreHalfWidth);
        *low = static_cast<float>(c->centre_x[r] - kMvCentreHalfWidth);
    } else {
        *high = static_cast<float>(c->region_x1[r] + tolerance);
        *low = static_cast<float>(c->region_x2[r] - tolerance);
    }
}
void carbon_pair(const KbCompound* c, int r, int use_centres, double tolerance, float* high, float* low) {
    if (use_centres) {
        *high = static_cast<float>(c->centre_y[r] + kMvCentreHalfWidth);
        *low = static_cast<float>(c->centre_y[r] - kMvCentreHalfWidth);
    } else {
        *high = static_cast<float>(c->region_y1[r] + tolerance);
        *low = static_cast<float>(c->region_y2[r] - tolerance);
    }
}

// Appends a box (w1 pair, w2 pair) in the region's colour. False when the
// pattern cannot grow.
bool overlay_add_box(Pattern* p, const float box[4], const char* name, int colour) {
    if (!pattern_add_item(p, std::span<const float>(box, 4), name)) return false;
    // The new item is the last one, so its colour can be set only after the append has succeeded.
    p->items[static_cast<std::size_t>(p->count - 1)].colour = colour;
    return true;
}

// Turns a pattern without items into an empty pointer, so callers have one test for nothing to
// draw.
PatternPtr overlay_non_empty(PatternPtr p) { return p && p->count > 0 ? std::move(p) : PatternPtr(); }

int first_shown_data_set(const ViewerObject& o) {
    for (int i = 0; i < std::clamp(o.data_set_count, 0, kMaxDataSets); ++i)
        if (o.data_sets[i].visible && o.data_sets[i].record) return i;
    return -1;
}

// The pattern of compound k on the data set of header.
PatternPtr compound_overlay_pattern(const KbCompound* c, const SpectrumHeader* header, bool two_d, int quantified,
                                    int other) {
    // A symmetric 2D spectrum shows coupled region pairs, other 2D spectra show proton-carbon
    // boxes widened by 0.05 on the proton axis. If that yields nothing, as for a compound without
    // 2D centres, the strips of the 1D pattern are used.
    PatternPtr p;
    if (two_d)
        p = dataset_is_symmetric_2d(header) ? mv_topology_pattern(c, 0, quantified, other)
                                            : mv_compound_pattern(c, nullptr, 0, quantified, other, 0.0, 0.05);
    else
        p = mv_compound_pattern(c, nullptr, 0, quantified, other, 0.0, 0.0);
    return p ? std::move(p) : mv_compound_pattern_1d(c, 0, quantified, other);
}

// The first compound's trace over its quantified regions with their values.
void draw_quantification_traces(ViewerObject* o, int i, const GrRect& r) {
    const DataSetSlot& slot = o->data_sets[i];
    auto* d = dynamic_cast<DataSet1D*>(slot.record.get());
    if (!d || !slot.quant_block || o->compounds.empty() || !o->compounds[0]) return;
    // A trace stored with the quantification takes precedence over the data set's own points.
    const std::vector<int32_t>& trace = slot.quant_trace.empty() ? d->points : slot.quant_trace;
    const Region& shown = d->region;
    // The displayed points, 1-based in the region.
    const int first = std::max(shown.first_col - 1, 0);
    const int last = std::min(shown.last_col - 1, static_cast<int>(trace.size()) - 1);
    if (last < first) return;
    // Starting at 0 means a trace without positive points reports 0, which mv_trace_geometry
    // treats as a case of its own.
    double largest = 0.0;
    for (int k = first; k <= last; ++k) largest = std::max(largest, static_cast<double>(trace[static_cast<std::size_t>(k)]));
    const int offset = static_cast<int>(d->trace.baseline_fraction * static_cast<float>(r.h));
    const MvTraceGeometry g = mv_trace_geometry(r.h, offset, r.y, largest);
    // Pixels per point, as a fraction: 1000 points in 500 pixels give 0.5, so neighbouring points
    // may share a column.
    const double step = static_cast<double>(r.w) / static_cast<double>(last - first + 1);
    const KbCompound* c = o->compounds[0];
    gr_set_colour(gr_foreground_colour());
    for (int q = 0; q < overlay_regions(c); ++q) {
        if (!c->quantify[q]) continue;
        int32_t left = 0, right = 0;
        if (unit_value_to_point_int(&d->header, 1, static_cast<float>(c->region_x1[q]), &left) != 0 ||
            unit_value_to_point_int(&d->header, 1, static_cast<float>(c->region_x2[q]), &right) != 0)
            continue;
        if (left > last || right < first) continue;
        int x = 0, y = 0;
        // The two bounds may convert to points in either order, so the smaller one starts the
        // loop, and both are clipped to the displayed range.
        for (int k = std::max(std::min(left, right), first); k <= std::min(std::max(left, right), last); ++k) {
            x = static_cast<int>((k - first) * step) + r.x;
            y = static_cast<int>(trace[static_cast<std::size_t>(k)] * g.scale + g.base);
            if (k == std::max(std::min(left, right), first)) gr_move_to(x, y);
            else gr_line_to(x, y);
        }
        char value[32];
        // The stored integral is shown times 100, so 0.1234 reads 12.34. The text goes to the last
        // point drawn.
        std::snprintf(value, sizeof value, "%.2f", 100.0 * slot.quant_block->region_integral[q]);
        gr_text(value, x, y);
    }
}

}  // namespace

// A centre of exactly 0 on either axis means that the region has no 2D position.
int mv_region_has_2d(const KbCompound* c, int r) { return c->centre_x[r] != 0.0 && c->centre_y[r] != 0.0 ? 1 : 0; }

int mv_count_2d_regions(const KbCompound* c) {
    int n = 0;
    for (int r = 0; r < overlay_regions(c); ++r) n += mv_region_has_2d(c, r);
    return n;
}

// A region counts as coupled to itself, which yields the diagonal boxes. The table is read in the
// order i, j and is not assumed to be symmetric.
int mv_regions_coupled(const KbCompound* c, int i, int j) { return i == j || c->topology[i][j] != 0 ? 1 : 0; }

// Counts ordered pairs: two regions coupled in both directions give 4, the two diagonal ones
// included. The loops must use the same test as mv_topology_pattern, which sizes its pattern with
// this number.
int mv_count_coupled_pairs(const KbCompound* c) {
    int n = 0;
    for (int i = 0; i < overlay_regions(c); ++i)
        for (int j = 0; j < overlay_regions(c); ++j) n += mv_regions_coupled(c, i, j);
    return n;
}

PatternPtr mv_compound_pattern(const KbCompound* c, const char* suffix, int use_centres, int quantified_colour,
                               int other_colour, double w1_tolerance, double w2_tolerance) {
    if (!c || mv_count_2d_regions(c) == 0) return nullptr;
    PatternPtr p = overlay_pattern(c, mv_count_2d_regions(c), suffix);
    if (!p) return nullptr;
    for (int r = 0; r < overlay_regions(c); ++r) {
        if (!mv_region_has_2d(c, r)) continue;
        float box[4];
        carbon_pair(c, r, use_centres, w1_tolerance, &box[0], &box[1]);
        proton_pair(c, r, use_centres, w2_tolerance, &box[2], &box[3]);
        // Leaving here gives no pattern at all rather than a partial one; the owning pointer
        // releases what was built.
        if (!overlay_add_box(p.get(), box, c->region_name[r], c->quantify[r] ? quantified_colour : other_colour)) return nullptr;
    }
    return overlay_non_empty(std::move(p));
}

PatternPtr mv_topology_pattern(const KbCompound* c, int use_centres, int quantified_colour, int other_colour) {
    if (!c || mv_count_coupled_pairs(c) == 0) return nullptr;
    PatternPtr p = overlay_pattern(c, mv_count_coupled_pairs(c), nullptr);
    if (!p) return nullptr;
    for (int i = 0; i < overlay_regions(c); ++i) {
        for (int j = 0; j < overlay_regions(c); ++j) {
            if (!mv_regions_coupled(c, i, j)) continue;
            // The carbon axis of a symmetric spectrum is the protons of region j.
            float box[4];
            proton_pair(c, j, use_centres, 0.0, &box[0], &box[1]);
            proton_pair(c, i, use_centres, 0.0, &box[2], &box[3]);
            char name[kPatternTextSize];
            std::snprintf(name, sizeof name, "%s:%s", c->region_name[i], c->region_name[j]);
            // Region i lies on the w2 axis, comes first in the name and decides the colour, so the
            // two boxes of a coupled pair can differ in colour.
            if (!overlay_add_box(p.get(), box, name, c->quantify[i] ? quantified_colour : other_colour)) return nullptr;
        }
    }
    return overlay_non_empty(std::move(p));
}

PatternPtr mv_compound_pattern_1d(const KbCompound* c, int use_centres, int quantified_colour, int other_colour) {
    if (!c || overlay_regions(c) == 0) return nullptr;
    PatternPtr p = overlay_pattern(c, overlay_regions(c), nullptr);
    if (!p) return nullptr;
    for (int r = 0; r < overlay_regions(c); ++r) {
        // The w1 pair is fixed at 200 to -20, so the box becomes a strip across that whole range
        // and only the proton bounds vary.
        float box[4] = {200.0f, -20.0f, 0.0f, 0.0f};
        proton_pair(c, r, use_centres, 0.0, &box[2], &box[3]);
        if (!overlay_add_box(p.get(), box, c->region_name[r], c->quantify[r] ? quantified_colour : other_colour)) return nullptr;
    }
    return overlay_non_empty(std::move(p));
}

// Splits the height above the offset into thirds and lets the largest value rise by half a third.
// Height 340 with offset 40 gives thirds of 100; a largest value of 1000 then gives a scale of
// 0.05, so that point lies 50 pixels from the base at 140 + rect_y.
MvTraceGeometry mv_trace_geometry(int height, int offset, int rect_y, double largest) {
    const int third = (height - offset) / 3;
    // A trace without a positive point keeps its own scale.
    const double scale = largest != 0.0 ? ((height - offset) - 2.0 * third) / largest * 0.5 : 1.0;
    return {static_cast<double>(third + offset + rect_y), scale};
}

void mv_draw_compound_overlay(ViewerObject* o) {
    if (!o || o->compounds.empty()) return;
    const ObjectKind kind = o->kind & ~kKindFlag;
    if (kind != kKind1D && kind != kKind2D) {
        // Other kinds of object cannot show an overlay, so the selection is dropped and later
        // calls return at once.
        o->compounds.clear();
        return;
    }
    const int i = first_shown_data_set(*o);
    if (i < 0) return;
    const int n = std::min(static_cast<int>(o->compounds.size()), kMvMaxOverlayPatterns);
    std::vector<int> colours(static_cast<std::size_t>(n), 0);
    if (n > 1) gr_colour_cycle(colours.data(), n);
    const SpectrumHeader* header = object_data_header(o, i);
    // The drawing call takes plain pointers, while owned keeps the patterns alive until it is
    // done. Moving an owner does not move its pattern, so the pointer stored just before stays
    // valid.
    std::vector<PatternPtr> owned;
    std::vector<Pattern*> list;
    for (int k = 0; k < n; ++k) {
        const KbCompound* c = o->compounds[static_cast<std::size_t>(k)];
        if (!c) continue;
        // The first compound has fixed colours that separate quantified regions from the rest;
        // further ones use a single colour each to tell the compounds apart.
        const int quantified = k == 0 ? g_named_colours.light_red : colours[static_cast<std::size_t>(k)];
        const int other = k == 0 ? gr_highlight_colour() : colours[static_cast<std::size_t>(k)];
        if (PatternPtr p = compound_overlay_pattern(c, header, kind == kKind2D, quantified, other)) {
            list.push_back(p.get());
            owned.push_back(std::move(p));
        }
    }
    GrRect r = o->data_sets[i].rect;
    // Makes the rectangle relative to the object's own corner, the origin that the drawing below
    // counts from.
    r.x -= o->rect.x;
    r.y -= o->rect.y;
    // The last early return: it must stay ahead of the switch to the pixmap, or later drawing
    // would keep going there.
    if (list.empty() && !o->data_sets[i].quant_block) return;
    if (o->bgr_ppl >= 0 && gr_pixmap_used(o->bgr_ppl)) gr_draw_to_pixmap(o->bgr_ppl);
    if (!list.empty()) {
        DrawGeometry g = g_draw_geometry;
        gr_font_metrics(&g);
        PatternDrawOptions options;
        options.show_item_names = 1;
        // Several compounds need a legend to be told apart. A single one shows just its pattern
        // name, and only if its first item has a label.
        if (n > 1) {
            options.show_legend = 1;
            options.show_pattern_name = 1;
        } else if (!list[0]->items.empty() && !list[0]->items[0].label.empty()) {
            options.show_pattern_name = 1;
        }
        options.item_colours = 1;
        draw_patterns(header, object_data_region(o, i), &r, list.data(), static_cast<int>(list.size()), &options,
                      nullptr, legend_height(o, 0) + 2 * g.row_height, 0);
    }
    draw_quantification_traces(o, i, r);
    // Drawing goes back to the window and the clip to the full area, so that neither setting leaks
    // into whatever is drawn next.
    gr_draw_to_window();
    gr_set_clip(0, 0, g_draw_geometry.width, g_draw_geometry.height);
}
