// The patterns displayed on viewer objects: the displayed list with its
// colours, the zoom to the patterns ("auto resize spectrum") and the
// drawing hook of the overlay redraw.
#include <algorithm>
#include <span>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "display/display_lib.h"
#include "display/multi_window.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/pattern.h"
#include "patterns/pattern_geometry.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_display_read.h"
#include "viewer/model/model_redraw.h"

namespace {

// Tested with a bitwise and, so a kind passes when it has either bit, whatever other bits, such as
// kKindFlag, it carries.
constexpr ObjectKind kPatternObjectKinds = kKind1D | kKind2D;

// The stored count and the item vector can disagree, so loops and index checks go by the smaller:
// a count of 5 with 3 items gives 3, a negative count gives 0.
int display_item_count(const Pattern& p) { return std::clamp<int>(p.count, 0, static_cast<int>(p.items.size())); }

// The ppm box around every item of the displayed patterns.
struct PpmBox {
    // High is the larger ppm value. The w1 pair selects rows and the w2 pair columns; zoom_1d
    // reads the w2 pair alone.
    float w1_high, w1_low, w2_high, w2_low;
};

// Returns false and leaves the box untouched when no displayed pattern has an item, so callers
// must check the result before using the box.
bool displayed_box(const ViewerObject& o, PpmBox* box) {
    bool started = false;
    for (const Pattern* p : o.patterns) {
        if (p == nullptr) continue;
        for (int k = 0; k < display_item_count(*p); ++k) {
            const PatternItem& it = p->items[static_cast<std::size_t>(k)];
            // The first item seeds the box. Starting from zeros instead would pull the low edges
            // down to 0 ppm. Items 8.0 to 7.5 and 9.0 to 8.2 give 9.0 to 7.5.
            if (!started) {
                *box = PpmBox{it.w1_high, it.w1_low, it.w2_high, it.w2_low};
                started = true;
                continue;
            }
            box->w1_high = std::max(box->w1_high, it.w1_high);
            box->w1_low = std::min(box->w1_low, it.w1_low);
            box->w2_high = std::max(box->w2_high, it.w2_high);
            box->w2_low = std::min(box->w2_low, it.w2_low);
        }
    }
    return started;
}

// Rows and columns of a 2D data set from the box, then its display data
// read again; with columns_only the rows stay.
void zoom_2d(DataSet2D* d, const PpmBox& b, int column_axis, bool columns_only) {
    Region& r = d->region;
    if (!columns_only) {
        // High ppm gives the first point and low ppm the last, because the ppm scale falls as the
        // point index rises.
        r.first_row = pattern_point_of_ppm(&d->header, 1, b.w1_high);
        r.last_row = pattern_point_of_ppm(&d->header, 1, b.w1_low);
    }
    r.first_col = pattern_point_of_ppm(&d->header, column_axis, b.w2_high);
    r.last_col = pattern_point_of_ppm(&d->header, column_axis, b.w2_low);
    int rows = 0, cols = 0;
    region_display_size(&d->header, &r, &rows, &cols);
    // The widened box can reach past the spectrum, so the region is clamped before the display
    // data is read with it.
    region_clamp(&d->header, &r);
    read_2d_display_data(d);
}

void zoom_1d(DataSet1D* d, const PpmBox& b) {
    Region& r = d->region;
    // A 1D data set has its only axis as number 1, yet its range comes from the w2 pair, where
    // patterns keep the column range.
    r.first_col = pattern_point_of_ppm(&d->header, 1, b.w2_high);
    r.last_col = pattern_point_of_ppm(&d->header, 1, b.w2_low);
    region_clamp(&d->header, &r);
    trace_set_region(&r, &d->trace);
}

// Compares addresses without dereferencing p, so it can be asked about a pattern that has already
// been freed. A null pool counts as not containing it.
bool in_pool(const Pattern* p) {
    Pattern** pool = pattern_pool_list();
    const int n = pattern_pool_count();
    return pool != nullptr && std::find(pool, pool + n, p) != pool + n;
}

// The object's options as the pattern drawing takes them.
PatternDrawOptions draw_options(const ViewerObject& o) {
    const ObjectPatternOptions& po = o.pattern_options;
    PatternDrawOptions d;
    d.show_legend = po.show_name_in_title;
    d.show_pattern_name = po.show_name_at_areas;
    d.show_item_names = po.show_area_names;
    d.stagger_bars = po.staggered;
    d.show_1d_labels = po.show_as_peak;
    d.fill_boxes = po.filled_boxes;
    d.show_bar_frames = po.data_movement_drawing;
    d.show_diagonals = po.editing_drawing;
    d.item_colours = 0;
    d.has_selection = 0;
    // The span covers the shown patterns, capped at the size of the colour array. It points into
    // the object, so the options must not outlive it.
    const std::size_t n = std::min(o.patterns.size(), std::size(po.colours));
    d.pattern_colours = std::span<const int32_t>(po.colours, n);
    return d;
}

// Position k of the highlighted pattern in the displayed list and the item
// index, or false when the highlight is off or refers to nothing shown.
bool highlighted(const ViewerObject& o, int* k, int* item) {
    const PatternHighlight& h = o.pattern_highlight;
    if (!o.pattern_options.highlight || h.pattern == nullptr) return false;
    const auto at = std::find(o.patterns.begin(), o.patterns.end(), h.pattern);
    // The item index is checked against the pattern found in the displayed list, so h.pattern
    // itself is never dereferenced. On false, k and item keep their old values.
    if (at == o.patterns.end() || h.item < 0 || h.item >= display_item_count(**at)) return false;
    *k = static_cast<int>(at - o.patterns.begin());
    *item = h.item;
    return true;
}

// The colour draw_patterns gives position k.
int shown_colour(const ViewerObject& o, int k) {
    std::vector<int> cycle(o.patterns.size(), 0);
    gr_colour_cycle(cycle.data(), static_cast<int>(cycle.size()));
    const int own = o.pattern_options.colours[k];
    // Colour 0 means the pattern has none of its own and takes the cycle entry of its position.
    // With own colours 0, 5, 0, position 1 gets 5 and position 2 gets cycle[2].
    return own != 0 ? own : cycle[static_cast<std::size_t>(k)];
}

int first_visible_data_set(const ViewerObject& o) {
    for (int i = 0; i < std::clamp(o.data_set_count, 0, kMaxDataSets); ++i)
        if (o.data_sets[i].visible && o.data_sets[i].record) return i;
    return -1;
}

}  // namespace

void pattern_options_from_viewer(ObjectPatternOptions* out, const ViewerState* state) {
    if (out == nullptr || state == nullptr) return;
    // The viewer keeps the options in the order of its settings key.
    const PeakDisplaySettings& v = state->peak_display;
    // The indices are the contract with the settings key: changing the order here would assign
    // saved values to the wrong options. The colours are not touched; set_displayed_patterns fills
    // them.
    out->show_name_in_title = v.pattern_ints[0];
    out->show_name_at_areas = v.pattern_ints[1];
    out->show_area_names = v.pattern_ints[2];
    out->staggered = v.pattern_ints[3];
    out->show_as_peak = v.pattern_ints[4];
    out->filled_boxes = v.pattern_ints[5];
    out->highlight = v.pattern_ints[6];
    out->show_panel = v.pattern_ints[7];
    out->names_in_panel = v.pattern_ints[8];
    out->horizontal_items = v.pattern_ints[9];
    out->vertical_items = v.pattern_ints[10];
    out->auto_resize = v.pattern_ints_2[0];
    out->margin_w2 = state->pattern_margin_w2;
    out->margin_w1 = state->pattern_margin_w1;
}

void set_displayed_patterns(ViewerObject* o, Pattern* const* list, int auto_resize, float margin_w2,
                            float margin_w1) {
    if (o == nullptr) return;
    // The old list is emptied before the new one is read, so list must not point into o->patterns.
    // A null or empty list leaves nothing displayed.
    o->patterns.clear();
    // Only the first 255 patterns have a slot; the rest are not shown.
    for (int k = 0; list != nullptr && list[k] != nullptr && k < kMaxDisplayedPatterns; ++k) {
        o->patterns.push_back(list[k]);
        // The colour goes into the slot with the pattern's list position, which is how
        // draw_options and shown_colour look it up.
        o->pattern_options.colours[k] = pattern_colour(list[k]);
    }
    if (auto_resize) zoom_to_patterns(o, margin_w2, margin_w1);
}

void show_selected_patterns(ShellRecord* window, Pattern* const* list) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr || s->object_count <= 0 || s->current == nullptr) return;
    // Resize flag and margins come from the viewer's settings, whereas show_pool_patterns_named
    // takes them from the object's own options.
    set_displayed_patterns(s->current, list, s->peak_display.pattern_ints_2[0], s->pattern_margin_w2,
                           s->pattern_margin_w1);
    // The scrollbars follow the call above because it may have zoomed and so changed the visible
    // region.
    update_hscrollbar(window);
    update_vscrollbar(window);
    draw_object(window, kAllObjects);
}

void drop_stale_displayed_patterns(ViewerState* state) {
    if (state == nullptr) return;
    // Every object's list loses them, so that none keeps a freed pattern.
    for (int k = 0; k < std::clamp(state->object_count, 0, kMaxObjects); ++k) {
        ViewerObject* o = state->objects[k].get();
        if (o == nullptr) continue;
        std::erase_if(o->patterns, [](const Pattern* p) { return !in_pool(p); });
    }
}

void clear_patterns(ShellRecord* window) {
    ViewerState* s = shell_viewer_state(window);
    if (s != nullptr)
        for (int k = 0; k < std::clamp(s->object_count, 0, kMaxObjects); ++k)
            if (ViewerObject* o = s->objects[k].get()) o->patterns.clear();
    // The pool is cleared after the objects' lists, so no list is left holding a pointer to a
    // pattern the pool has released.
    if (pattern_pool_count() >= 1) pattern_pool_clear();
}

void zoom_to_patterns(ViewerObject* o, float margin_w2, float margin_w1) {
    if (o == nullptr || (o->kind & kPatternObjectKinds) == 0 || o->patterns.empty()) return;
    PpmBox b{};
    if (!displayed_box(*o, &b)) return;
    // The margins widen the box on both sides: 8.0 to 7.5 ppm with a margin of 0.1 becomes 8.1 to
    // 7.4.
    b.w2_high += margin_w2;
    b.w2_low -= margin_w2;
    b.w1_high += margin_w1;
    b.w1_low -= margin_w1;
    // The flag bit is stripped so that the comparisons below can test for equality; the flag
    // itself is kept separately and takes precedence over the kind.
    const ObjectKind kind = o->kind & ~kKindFlag;
    const bool flagged = (o->kind & kKindFlag) != 0;
    for (int i = 0; i < std::clamp(o->data_set_count, 0, kMaxDataSets); ++i) {
        DataSet* record = o->data_sets[i].record.get();
        if (flagged) {
            // Flagged objects have only their columns zoomed, so the row range stays as it was. A
            // null record or one of another type fails the cast and is skipped.
            if (auto* d = dynamic_cast<DataSet2D*>(record)) zoom_2d(d, b, 2, true);
        } else if (kind == kKind2D || kind == kKindUv2D) {
            if (auto* d = dynamic_cast<DataSet2D*>(record)) zoom_2d(d, b, 2, false);
        } else if (kind == kKind1D || kind == kKindUv1D) {
            if (auto* d = dynamic_cast<DataSet1D*>(record)) zoom_1d(d, b);
        }
    }
}

void draw_object_patterns(ViewerObject* o) {
    if (o == nullptr || o->patterns.empty()) return;
    if ((o->kind & kPatternObjectKinds) == 0) {
        // The list is dropped for good here, so an object of another kind does not come back to
        // this test on each redraw.
        o->patterns.clear();
        return;
    }
    const int i = first_visible_data_set(*o);
    if (i < 0) return;
    GrRect r = o->data_sets[i].rect;
    // Makes the rectangle relative to the object's own origin: a data set at x 120 in an object at
    // x 100 is drawn at x 20.
    r.x -= o->rect.x;
    r.y -= o->rect.y;
    if (o->bgr_ppl >= 0 && gr_pixmap_used(o->bgr_ppl)) gr_draw_to_pixmap(o->bgr_ppl);
    DrawGeometry g = g_draw_geometry;
    gr_font_metrics(&g);
    const int legend_offset = legend_height(o, 0) + g.row_height;
    const SpectrumHeader* header = object_data_header(o, i);
    const Region* region = object_data_region(o, i);
    PatternDrawOptions options = draw_options(*o);
    const int n = static_cast<int>(o->patterns.size());
    draw_patterns(header, region, &r, o->patterns.data(), n, &options, nullptr, legend_offset, 0);
    int k = -1, item = -1;
    if (highlighted(*o, &k, &item)) {
        // The highlighted pattern is drawn a second time over the others, now with its item
        // selected. shown_colour keeps its colour the same as in the first pass.
        options.has_selection = 1;
        options.selected_item = item;
        draw_pattern(header, region, &r, o->patterns[static_cast<std::size_t>(k)], k, shown_colour(*o, k), &options,
                     0);
    }
    // Restores the window as target and the full drawing area as clip, so that later drawing does
    // not inherit the state used here.
    gr_draw_to_window();
    gr_set_clip(0, 0, g_draw_geometry.width, g_draw_geometry.height);
}

// Draws into the caller's rectangle as given, with no shift to the object's origin, no legend
// offset and no highlight pass. Unlike draw_object_patterns it leaves the list alone for
// unsuitable kinds.
void plot_object_patterns_in(ViewerObject* o, const GrRect& rect) {
    if (o == nullptr || o->patterns.empty() || (o->kind & kPatternObjectKinds) == 0) return;
    const int i = first_visible_data_set(*o);
    if (i < 0) return;
    const PatternDrawOptions options = draw_options(*o);
    draw_patterns(object_data_header(o, i), object_data_region(o, i), &rect, o->patterns.data(),
                  static_cast<int>(o->patterns.size()), &options, nullptr, 0, 1);
}

void show_patterns_on_current_object(ViewerState* state, std::span<Pattern* const> patterns) {
    if (state == nullptr) return;
    std::vector<Pattern*> list(patterns.begin(), patterns.end());
    // The list is null-terminated for the functions below, so a null in the middle would cut off
    // what follows: A, null, B becomes A, B and the closing null.
    std::erase(list, nullptr);
    list.push_back(nullptr);
    const ViewerRoot* root = get_viewer_root();
    // When the state belongs to the viewer's own window, the path with scrollbar update and redraw
    // is taken.
    if (root != nullptr && root->shell != nullptr && root->state.get() == state) {
        show_selected_patterns(root->shell, list.data());
        return;
    }
    // A state without its window: the list alone.
    if (state->object_count > 0 && state->current != nullptr)
        set_displayed_patterns(state->current, list.data(), state->peak_display.pattern_ints_2[0],
                               state->pattern_margin_w2, state->pattern_margin_w1);
}

void show_pool_patterns_named(ViewerObject* object, const char* name) {
    if (object == nullptr || name == nullptr) return;
    Pattern** pool = pattern_pool_list();
    const int n = pattern_pool_count();
    // One entry more than the pool holds, all null, so the list stays terminated even when every
    // pattern matches the name.
    std::vector<Pattern*> list(static_cast<std::size_t>(std::max(n, 0)) + 1, nullptr);
    if (pool != nullptr && n > 0) patterns_collect_by_name(pool, n, name, list.data(), n);
    const ObjectPatternOptions& o = object->pattern_options;
    // Without a match the list is empty and the object ends up displaying no patterns. Nothing is
    // redrawn here; that is left to the caller.
    set_displayed_patterns(object, list.data(), o.auto_resize, o.margin_w2, o.margin_w1);
}
