/*
 * Turns results computed by tools, and point plots loaded from a directory, into viewer objects,
 * and draws those objects on screen and on paper. Both creators get an object from the viewer,
 * fill its newest data set, have the window laid out and then install handlers; a step that fails
 * takes the new data set out again. The data set owns the header, region, state words and relative
 * rectangle, while its point display only points at them, so both draw handlers set these pointers
 * again before drawing. Layout has to come before the display is built, because the display's
 * rectangle is derived from the placed data set. Loading plots leave this path early and become 1D
 * traces.
 */
#include "viewer/Viewer_tools.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "chemistry/mol_lib_1.h"
#include "chemistry/mol_lib_2.h"
#include "chemistry/mol_manager.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "display/graph_lib.h"
#include "display/plot_common.h"
#include "data/plot_params.h"
#include "display/window_lib.h"
#include "statistics/StatGroups.h"
#include "statistics/stat_display_request.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/w_gr_lib.h"
#include "toolkit/unbuilt.h"
#include "viewer/Viewer_info.h"
#include "viewer/Viewer_layout.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/Viewer_overlay.h"
#include "viewer/Viewer_plot.h"
#include "viewer/Viewer_window.h"

namespace {

// With one point per millionth of a unit, this limit is reached at a range of about 1073.74 units
// and still fits an int32_t.
constexpr double kAxisLimit = 1073741824.0;  // 2^30 millionths
constexpr int kDataTypePoints = 16384;
constexpr int kDataTypeTrace = 64;

// One axis of a point header over min .. max (axis 1 y, 2 x).
int set_point_axis(SpectrumHeader& h, int axis, double min, double max) {
    // The axis gets one point per millionth of its range, between 1 and 2^30 points. For 0 .. 2.5
    // that is SI 2500000, width 2.5 and step 0.000001. low_edge takes the maximum, here 2.5, not
    // the minimum. For a range of 5000 the count stops at 2^30 and the step grows to about
    // 0.0000047; normalise_point_axes later rescales such an axis.
    const double range = max - min;
    double n = std::trunc(1000000.0 * range);
    // Written as a negated comparison so that a NaN also ends at the limit; casting a NaN to
    // int32_t below would be undefined.
    if (!(n < kAxisLimit)) n = kAxisLimit;
    if (n < 1.0) n = 1.0;
    const int k = axis - 1;
    h.SI[k] = static_cast<int32_t>(n);
    h.XDIM[k] = h.SI[k];
    h.width[k] = static_cast<float>(range);
    h.step[k] = static_cast<float>(range / n);
    h.low_edge[k] = static_cast<float>(max);
    return h.SI[k];
}

void point_header_base(SpectrumHeader& h, const std::string& name, int dim_code, int type) {
    // The runtime part has to outlive the reset of the header on the next line, so it is set aside
    // and put back.
    const SpectrumRuntime runtime = h.runtime;
    h = SpectrumHeader{};
    h.runtime = runtime;
    str_copy_n(h.path, name.c_str(), sizeof h.path);
    h.path_length = static_cast<int32_t>(std::strlen(h.path));
    h.version = kToolHeaderVersion;
    h.dim_code = dim_code;
    h.status_bits = 0;
    h.BYTORDP = static_cast<uint32_t>(io_host_byte_order());
    h.DataTypeCode = type;
    h.NC_proc = 0;
    h.D1 = 1.0f;
    // Both axes start with a single point, so an axis the caller does not fill still has a
    // non-zero size.
    h.XDIM[0] = h.XDIM[1] = 1;
    h.SI[0] = h.SI[1] = 1;
}

// Null when the object has no data set or when its newest one is not a statistics plot; callers
// treat both as a failed creation.
StatPlotData* last_plot(ViewerObject* o) {
    const int last = o->data_set_count - 1;
    return last >= 0 ? dynamic_cast<StatPlotData*>(o->data_sets[last].record.get()) : nullptr;
}

// Takes the new last data set out again, and the object when it is empty.
void drop_new_tool_data_set(ViewerState* state, ViewerObject* o) {
    // The object may have held data sets before the failed creation, so it is removed only if
    // nothing is left in it.
    remove_last_data_set(o);
    if (o->data_set_count > 0) return;
    for (int i = 0; i < state->object_count; ++i) {
        if (state->objects[i].get() != o) continue;
        // Cleared before the object is freed, so that current never points at a destroyed object.
        if (state->current == o) state->current = nullptr;
        free_object(&state->objects[i]);
        for (int k = i; k + 1 < state->object_count; ++k) state->objects[k] = std::move(state->objects[k + 1]);
        --state->object_count;
        // Keeps the index inside the shortened list: with three objects and index 2, dropping one
        // gives index 1. Dropping the last remaining object gives -1.
        if (state->current_index >= state->object_count) state->current_index = state->object_count - 1;
        return;
    }
}

// Runs before any object is made, so a rejected request leaves the viewer unchanged. The axis
// bounds and the point coordinates are tested here; the parents' ranges are tested in
// parent_header when they are needed.
bool finite_request(const StatPlotRequest& r) {
    const double bounds[] = {r.x_min, r.x_max, r.y_min, r.y_max};
    for (double v : bounds)
        if (!std::isfinite(v)) return false;
    for (const auto* v : {&r.x_values, &r.y_values, &r.z_values})
        for (double e : *v)
            if (!std::isfinite(e)) return false;
    return true;
}

// The plot data set's rectangle relative to the object, kept in the data
// set for its point display.
const GrRect* relative_plot_rect(const ViewerObject* o, int i, StatPlotData* d) {
    // An object at (100, 50) with its data set at (120, 80) gives a relative origin of (20, 30).
    // The returned pointer refers to a member of d and is valid as long as d is.
    const GrRect& r = o->data_sets[i].rect;
    d->plot_rect = GrRect{r.x - o->rect.x, r.y - o->rect.y, r.w, r.h};
    return &d->plot_rect;
}

int unit_class_with_molecule(int unit) { return unit == 3 || unit == 4 || unit == 9 || unit == 10; }

// The point display of a statistics plot from the request.
// The point arrays are moved out of the request.
PointDisplay* build_point_display(ViewerObject* o, StatPlotData* d, StatPlotRequest& r) {
    // Created before anything is moved, so on failure the request still holds its arrays. After
    // success its x, y, z and label vectors must not be read any more; the parent values are only
    // copied.
    PointDisplay* p = createPointDisplay(d->point_count, r.extra_flag != 0 ? 1 : 0);
    if (p == nullptr) return nullptr;
    p->unit_code = r.unit_code;
    p->x_unit = r.x_unit;
    p->y_unit = r.y_unit;
    PointDisplayInit in;
    in.header = &d->header;
    in.region = &d->region;
    // Reads the rectangle of the newest data set, so the window must have been laid out before
    // this function is called.
    in.rect = relative_plot_rect(o, o->data_set_count - 1, d);
    in.state = d->display_state;
    in.x_axis_code = r.x_axis_code;
    in.y_axis_code = r.y_axis_code;
    in.z_axis_code = r.z_axis_code;
    in.x_title = r.x_axis_text;
    in.y_title = r.y_axis_text;
    in.z_title = r.z_axis_text;
    in.parent_x = r.parent_x;
    in.parent_y = r.parent_y;
    in.parent_z = r.parent_z;
    in.axis_index_x = r.pc_x;
    in.axis_index_y = r.pc_y;
    in.axis_index_z = r.pc_z;
    in.x = std::move(r.x_values);
    in.y = std::move(r.y_values);
    in.z = std::move(r.z_values);
    in.labels = std::move(r.point_labels);
    in.colour = o->data_sets[o->data_set_count - 1].colour;
    point_display_init(p, std::move(in));
    point_display_set_kind(p, o->kind);
    point_display_set_mode(p, unit_class_with_molecule(r.unit_code) ? 0 : 1);
    point_display_set_display_mode(p, r.display_option);
    p->state[4] = o->line_width;
    return p;
}

// A loading plot's points: trunc(2^31 - 1 x value), scaled into -1 .. 1
// first when a value lies outside.
std::vector<int32_t> trace_points(const std::vector<double>& values) {
    double peak = 0.0;
    for (double v : values) peak = std::max(peak, std::fabs(v));
    // Values already within -1 .. 1 keep their size and are not stretched. For 0.5 and -2 the peak
    // is 2, so they become 0.25 and -1 and are stored as 536870911 and -2147483647. Dividing by
    // the peak keeps every product inside the int32_t range.
    const double scale = peak > 1.0 ? peak : 1.0;
    std::vector<int32_t> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        out[i] = static_cast<int32_t>(std::trunc(2147483647.0 * (values[i] / scale)));
    return out;
}

ViewerObject* create_loading_plot(ViewerState* state, ShellRecord* shell, ViewerObject* o, StatPlotRequest* r) {
    layout_place_new_object(shell, 1);
    // Works on a copy, so the request keeps its y values.
    std::vector<double> values = r->y_values;
    // The request's point count decides the length: 5 values with a count of 8 get three zeros,
    // and surplus values are cut off. A count of zero or less leaves the list empty, which
    // create_line_object refuses.
    values.resize(static_cast<std::size_t>(std::max(0, r->point_count)), 0.0);
    if (create_line_object(state, o, r->description, r->data_title, r->text_6, r->x_min, r->x_max, values) != 0) {
        drop_new_tool_data_set(state, o);
        return nullptr;
    }
    apply_display_options(state, o);
    o->visible = r->visible;
    layout_place_new_object(shell, 0);
    invalidate_layout(state);
    o->draw_handler = draw_traces;
    o->plot_handler = plot_object_1d;
    o->summary_handler = r->description_writer != nullptr ? r->description_writer : nmr_info;
    return o;
}

}  // namespace

void replace_heap_string(std::string& field, const char* text) {
    if (text == nullptr) return;
    field = text;
}

// Expects the new data set to be the last one of object, since slot origin and colour are written
// there. It must run before build_point_display, which empties the request's labels, and before
// create_tool_object reads display_options[0], which may be changed here.
void init_stat_plot_header(ViewerState* state, ViewerObject* object, StatPlotData* d, StatPlotRequest* r) {
    point_header_base(d->header, r->title, 2, kDataTypePoints);
    const int ny = set_point_axis(d->header, 1, r->y_min, r->y_max);
    const int nx = set_point_axis(d->header, 2, r->x_min, r->x_max);
    // Covers the whole plot, y range first and x range second, both counted from 1.
    d->region = Region{1, ny, 1, nx};
    DataSetSlot& slot = object->data_sets[object->data_set_count - 1];
    slot.origin = kOriginToolObject;
    // The colour follows the data set's position in the object; positions beyond the table share
    // its last entry.
    slot.colour = state->colour_table[std::clamp(object->data_set_count - 1, 0, 255)];
    std::fill(std::begin(d->display_state), std::end(d->display_state), 0);
    // At most 32 words are taken over; a shorter option list leaves the remaining words at the
    // zero set just above.
    std::copy_n(r->display_options.begin(), std::min<std::size_t>(r->display_options.size(), 32), d->display_state);
    if (d->display_state[1] < 1) d->display_state[0] = 4;
    // create_tool_object later takes this first option as the object's axes mode. The value 4 lies
    // outside the modes 1 .. 3 that the ruler functions accept, so such a plot is drawn without
    // rulers.
    if (!r->display_options.empty() && r->display_options.size() > 1 && r->display_options[1] < 1)
        r->display_options[0] = 4;
    // The block's first word is the object's axes mode; the point display
    // keeps its label mode in the same word of its own state.
    d->display_state[0] = std::clamp(r->label_mode, 0, 3);
    d->point_count = r->point_count;
    d->labels = r->point_labels;
    d->pc_x = r->pc_x;
    d->pc_y = r->pc_y;
    d->pc_z = r->pc_z;
    // c_str() is never null, so an empty text in the request clears the field instead of leaving
    // the old one.
    replace_heap_string(d->info, r->description.c_str());
    replace_heap_string(d->info_2, r->data_title.c_str());
    replace_heap_string(d->description, r->text_6.c_str());
    str_copy_n(d->label, r->title.c_str(), sizeof d->label);
}

// Fills the object's last data set, which must be a 1D one. Returns 0, or -1 when the data set has
// another type, there are no values, memory runs out or the trace cannot be set up; the caller
// then has to remove the data set.
int create_line_object(ViewerState* state, ViewerObject* o, const std::string& description,
                       const std::string& data_title, const std::string& text_6, double bound_1, double bound_2,
                       const std::vector<double>& values) {
    const int last = o->data_set_count - 1;
    auto* d = last >= 0 ? dynamic_cast<DataSet1D*>(o->data_sets[last].record.get()) : nullptr;
    if (d == nullptr || values.empty()) return -1;
    point_header_base(d->header, description, 1, kDataTypeTrace);
    const int n = static_cast<int>(values.size());
    // Both axis slots get the same scale. create_loading_plot passes x_min as bound_1 and x_max as
    // bound_2, so 0 and 10 with 5 values give width -10, step -2 and low_edge 10.
    for (int k = 0; k < 2; ++k) {
        d->header.SI[k] = d->header.XDIM[k] = n;
        d->header.width[k] = static_cast<float>(bound_1 - bound_2);
        d->header.step[k] = static_cast<float>((bound_1 - bound_2) / n);
        d->header.low_edge[k] = static_cast<float>(bound_2);
    }
    d->source_index = -1;
    o->data_sets[last].origin = kOriginToolObject;
    try {
        d->points = trace_points(values);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The points must be in place by now. A failure here leaves header and points filled, and
    // create_loading_plot discards them with the data set.
    if (init_1d_trace(state, o, nullptr, nullptr) != 0) return -1;
    d->trace.mode = 2;
    d->trace.loaded = 1;
    d->trace.colour = state->colour_table[std::clamp(last, 0, 255)];
    d->info = description;
    d->info_2 = data_title;
    d->description = text_6;
    return 0;
}

// Works on the display's own x and y vectors, so it can run only after the request's points were
// moved there. Without a display both the values and x_exponent stay untouched and 0 is returned.
int normalise_point_axes(PointDisplay* p, double x_min, double x_max, double y_min, double y_max, int* x_exponent) {
    if (p == nullptr) return 0;
    int exponents[2] = {0, 0};
    // Index 0 is the y axis and index 1 the x axis, the reverse of the parameter order but the
    // same as the header's slots.
    const double mins[2] = {y_min, x_min}, maxs[2] = {y_max, x_max};
    for (int a = 0; a < 2; ++a) {
        double range = maxs[a] - mins[a];
        double factor = 1.0;
        int e = 0;
        // A range of 200000 gives 2e11 millionths and needs three divisions to reach 2e8, so e is
        // 3 and factor 1000. The finite test ends the loop for an infinite range, which no
        // division would reduce.
        while (std::isfinite(range) && 1000000.0 * range > kAxisLimit) {
            range /= 10.0;
            factor *= 10.0;
            ++e;
        }
        exponents[a] = e;
        if (e <= 0) continue;
        std::vector<double>& v = a == 0 ? p->y : p->x;
        for (double& x : v) x /= factor;
        if (p->header != nullptr) {
            SpectrumHeader& h = *p->header;
            const int k = a;  // axis 1 (y) is slot 0, axis 2 (x) slot 1
            // set_point_axis had capped the point count for this axis; with the reduced range the
            // count is exact again and the step is back to about one millionth.
            const double n = std::max(1.0, std::trunc(1000000.0 * range));
            h.SI[k] = h.XDIM[k] = static_cast<int32_t>(n);
            h.width[k] = static_cast<float>(range);
            h.step[k] = static_cast<float>(range / n);
            h.low_edge[k] = static_cast<float>(maxs[a] / factor);
        }
        p->layout_invalid = 1;
    }
    // The y exponent travels with the header, while the x exponent is only handed to the caller.
    if (p->header != nullptr) p->header->NC_proc = exponents[0];
    if (x_exponent != nullptr) *x_exponent = exponents[1];
    return exponents[0];
}

ViewerObject* create_tool_object(StatPlotRequest* r) {
    if (r == nullptr) return nullptr;
    ViewerState* state = shell_viewer_state(r->window);
    if (state == nullptr || !finite_request(*r)) return nullptr;
    // Any kind other than a loading plot is treated as a statistics plot.
    const ObjectKind kind = r->object_kind == kKindLoading ? kKindLoading : kKindStatPlot;
    ViewerObject* o = object_for_input_mode(state, kind);
    if (o == nullptr) return nullptr;
    o->sub_kind = r->sub_kind;
    o->display_switch = r->dimension;
    o->layout_group = 1;  // the tool-object mark
    if (kind == kKindLoading) return create_loading_plot(state, r->window, o, r);
    StatPlotData* d = last_plot(o);
    if (d == nullptr) {
        drop_new_tool_data_set(state, o);
        return nullptr;
    }
    init_stat_plot_header(state, o, d, r);
    apply_display_options(state, o);
    o->axes_mode = r->display_options.empty() ? 0 : r->display_options[0];
    o->visible = r->visible;
    // Placing the object comes before build_point_display, which derives the display's rectangle
    // from the data set's position.
    layout_place_new_object(r->window, 1);
    invalidate_layout(state);
    // Noted now because build_point_display moves the z values out and the vector can no longer
    // tell.
    const bool cloud = !r->z_values.empty();
    PointDisplay* p = build_point_display(o, d, *r);
    if (p == nullptr) {
        drop_new_tool_data_set(state, o);
        return nullptr;
    }
    // Points with z values are shown as a rotatable cloud in the data set's
    // rectangle; a cloud that cannot be made leaves the flat display.
    if (cloud) {
        const GrRect& v = o->data_sets[o->data_set_count - 1].rect;
        const std::int32_t view[4] = {v.x, v.y, v.w, v.h};
        point_display_attach_molecule(p, view);
    }
    int x_exponent = 0;
    const int y_exponent = normalise_point_axes(p, r->x_min, r->x_max, r->y_min, r->y_max, &x_exponent);
    // Entry 0 belongs to the x axis and becomes a vertical line, entry 1 to the y axis and becomes
    // a horizontal one.
    const StatAxisLimit* limits = d->axis_limits;
    if (limits[1].fixed != 0) point_display_set_hline(p, limits[1].low);
    if (limits[0].fixed != 0) point_display_set_vline(p, limits[0].low);
    // The request's limit lines, in the units of the normalised axes.
    if (r->limit_lines) {
        // The points were divided by the same power of ten, so a line at 5000 with a y exponent of
        // 1 is drawn at 500.
        if (r->limit_lines->y_line == 1) point_display_set_hline(p, r->limit_lines->y_value / std::pow(10.0, y_exponent));
        if (r->limit_lines->x_line == 1) point_display_set_vline(p, r->limit_lines->x_value / std::pow(10.0, x_exponent));
    }
    point_display_invalidate(p);
    // Ownership of the display passes to the data set here. Until this call p is a plain pointer,
    // so an early return added above would have to free it.
    set_stat_plot_record(o, o->data_set_count - 1, PointDisplayPtr(p));
    d->point_callback = r->point_callback;
    // With a source object the points are coloured by its groups.
    if (r->source != nullptr) stat_plot_group_colours(r->window, r->source, o, o->data_set_count - 1);
    o->summary_handler = r->description_writer;
    d->callback_object = r->callback_object;
    o->heap_block = {nullptr, nullptr};
    o->draw_handler = draw_point_plot;
    o->plot_handler = draw_stat_plot_object;
    return o;
}

namespace {

// Whether the plot's x axis is labelled by marks (a box plot's buckets)
// instead of its ruler.
bool x_marked(const StatPlotData* d) { return d->point_display != nullptr && !d->point_display->x_marks.empty(); }

// The rulers of a point plot on paper by the object's axes mode (1 inner,
// 2 outer, 3 centred), with the grid when the plot's state asks for it.
void plot_point_plot_scales(const ViewerObject* o, StatPlotData* d, PlotParams& opts) {
    static constexpr char kRulerLetters[] = {'n', 'i', 'y', 'c'};
    const int mode = o->axes_mode;
    // Also keeps the index into the letter table in range, since axes_mode can be 4 when it comes
    // from the request's options.
    if (mode < 1 || mode > 3) return;
    opts.options[kScaleFirstRuler] = opts.options[kScaleSecondRuler] = kRulerLetters[mode];
    if (x_marked(d)) opts.options[kScaleSecondRuler] = 'n';
    opts.options[kScaleGrid] = d->display_state[3] != 0 ? 'y' : 'n';
    opts.output = kOutputPlot;
    plot_set_origin(opts.x_offset, opts.y_offset);
    plot_text_colour_default();
    display_draw_scales(&d->header, &d->region, &opts);
    opts.options[kScaleFirstRuler] = opts.options[kScaleSecondRuler] = kRulerLetters[0];
}

}  // namespace

// Draws with the same point display that the screen uses: its rectangle and output mode are
// swapped for the plot and put back before the next data set.
void draw_stat_plot_object(ShellRecord* shell, ViewerObject* o, int) {
    if (o == nullptr) return;
    plot_object_begin(o);
    for (int i = 0; i < o->data_set_count; ++i) {
        DataSetSlot& slot = o->data_sets[i];
        auto* d = dynamic_cast<StatPlotData*>(slot.record.get());
        if (d == nullptr || d->point_display == nullptr || slot.visible == 0) continue;
        // The data set's place on the plot, in absolute plot units.
        PlotParams opts{};
        plot_data_set_rect(shell, o, &opts, i);
        GrRect rect{opts.x_offset, opts.y_offset, opts.plot_width, opts.plot_height};
        PointDisplay* p = d->point_display.get();
        p->header = &d->header;
        p->region = &d->region;
        // Points at a local variable of this loop pass, so it must be set back to the data set's
        // own rectangle before the pass ends.
        p->rect = &rect;
        p->state = d->display_state;
        if (!d->labels.empty() && p->own_texts == 0) p->labels = d->labels;
        const int output = p->plot_output;
        point_display_set_plot_output(p, 1);
        point_display_invalidate(p);
        point_display_draw(p);
        // Back to the screen: the next redraw lays the display out again.
        point_display_set_plot_output(p, output);
        p->rect = &d->plot_rect;
        point_display_invalidate(p);
        // On paper each drawn data set gets its own rulers, whereas draw_point_plot draws them for
        // one data set per object.
        plot_point_plot_scales(o, d, opts);
        if (o->frame) plot_rect(rect.x, rect.y, rect.x + rect.w, rect.y + rect.h);
    }
    // plot_point_plot_scales moves the plot origin to the data set's place, so it is reset for
    // whatever is plotted next.
    plot_set_origin(0, 0);
}

// An external point plot tells what every statistics plot tells.
void external_object_info(void* file, ViewerObject* o, int i) { stat_plot_info(file, o, i); }

namespace {

// Named colour of the outer rulers' lines; their margin takes the drawing
// area's background.
constexpr int kPointScaleLines = 19;

// The header of a point plot with its axes over the parents' value ranges
// (axis 1 the y parents, axis 2 the x parents). False without parents.
bool parent_header(const PointDisplay& p, const SpectrumHeader& base, SpectrumHeader* out) {
    // On a false result out may already hold a copy of base, so callers must not use it then.
    if (p.parent_x.empty() || p.parent_y.empty()) return false;
    *out = base;
    const auto [x_lo, x_hi] = std::minmax_element(p.parent_x.begin(), p.parent_x.end());
    const auto [y_lo, y_hi] = std::minmax_element(p.parent_y.begin(), p.parent_y.end());
    if (!std::isfinite(*x_lo) || !std::isfinite(*x_hi) || !std::isfinite(*y_lo) || !std::isfinite(*y_hi)) return false;
    set_point_axis(*out, 1, *y_lo, *y_hi);
    set_point_axis(*out, 2, *x_lo, *x_hi);
    return true;
}

// The rulers of a point plot by the object's axes mode: 1 inner rulers in
// the frame colour, 2 the margins cleared and outer rulers, 3 outer rulers
// over the parents' ranges.
void draw_point_plot_scales(ViewerObject* o, StatPlotData* d) {
    const int mode = o->axes_mode;
    if (mode < 1 || mode > 3) return;
    const GrRect& rel = d->plot_rect;
    SpectrumHeader parents{};
    SpectrumHeader* header = &d->header;
    Region region = d->region;
    if (mode == 3) {
        // Leaves before the drawing origin is changed, so there is nothing to restore on this
        // path.
        if (!parent_header(*d->point_display, d->header, &parents)) return;
        header = &parents;
        // SI[0] counts the y points and SI[1] the x points: parents over 0 .. 2 in y and 0 .. 3 in
        // x give 1 .. 2000000 and 1 .. 3000000.
        region = Region{1, parents.SI[0], 1, parents.SI[1]};
    }
    const int origin_x = g_gr_origin_x, origin_y = g_gr_origin_y;
    gr_set_origin_xy(rel.x, rel.y);
    // Marks along the x axis take the place of its ruler.
    const int rulers = x_marked(d) ? 1 : 0;
    if (mode == 1) {
        display_draw_scales_screen(header, &region, &rel, object_frame_color(o), rulers);
    } else {
        // Changes a copy, so the position and output set below do not reach the data set's stored
        // axis record.
        ScaleOptions options = d->axis_record ? *d->axis_record : ScaleOptions{};
        options.x_offset = rel.x;
        options.y_offset = rel.y;
        options.plot_width = rel.w;
        options.plot_height = rel.h;
        options.output = kOutputScreen;
        scale_options_outer(&options, rulers);
        gr_set_colour(gr_background_colour());
        gr_fill_rect(0, 0, o->rect.w, rel.y);                   // below the rectangle
        gr_fill_rect(rel.x + rel.w, 0, o->rect.w, o->rect.h);  // to its right
        gr_set_colour(kPointScaleLines);
        display_draw_scales(header, &region, &options);
    }
    gr_set_origin_xy(origin_x, origin_y);
}

}  // namespace

// Skips data sets that are hidden, not aligned or without a point display. The relative rectangle
// is computed anew on each draw, so it follows an object that was moved or resized.
void draw_point_plot(ShellRecord*, ViewerObject* o, int) {
    if (o == nullptr) return;
    StatPlotData* scaled = nullptr;
    for (int i = 0; i < o->data_set_count; ++i) {
        DataSetSlot& slot = o->data_sets[i];
        auto* d = dynamic_cast<StatPlotData*>(slot.record.get());
        if (d == nullptr || d->point_display == nullptr || slot.visible == 0 || slot.aligned == 0) continue;
        PointDisplay* p = d->point_display.get();
        // The display draws into the object's own layer.
        d->plot_rect = GrRect{slot.rect.x - o->rect.x, slot.rect.y - o->rect.y, slot.rect.w, slot.rect.h};
        p->header = &d->header;
        p->region = &d->region;
        p->rect = &d->plot_rect;
        p->state = d->display_state;
        if (!d->labels.empty() && p->own_texts == 0) p->labels = d->labels;
        point_display_invalidate(p);
        // A point cloud draws as its molecule view, in the data set's place.
        if (MoMolManager* m = point_display_molecule(p)) {
            // The molecule view is placed with the data set's own rectangle, not the one relative
            // to the object. Leaving the pass here also means that an object holding only clouds
            // gets no rulers.
            mol_manager_set_placement(m, &slot.rect, 0);
            draw_molecule_window(m);
            continue;
        }
        point_display_draw(p);
        // The first flat plot supplies the rulers for the whole object; later data sets add only
        // their points.
        if (scaled == nullptr) scaled = d;
    }
    if (o->frame) {
        gr_set_colour(object_frame_color(o));
        gr_draw_rect(0, 0, o->rect.w, o->rect.h);
    }
    if (scaled != nullptr) draw_point_plot_scales(o, scaled);
    gr_set_line_width(0);
    draw_object_legend(o);
}

ViewerObject* create_external_object(const char* directory, ShellRecord* shell) {
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr || directory == nullptr) return nullptr;
    // Mode 0 is forced for this one call, so the loaded plot does not depend on the current input
    // mode. The old mode is restored before the null test, so it returns on failure too.
    const int saved = state->input_mode;
    state->input_mode = 0;
    ViewerObject* o = object_for_input_mode(state, kKindStatPlot);
    state->input_mode = saved;
    if (o == nullptr) return nullptr;
    StatPlotData* d = last_plot(o);
    // The load writes straight into the data set's header, region and state. A missing data set
    // and a failed load both end as a null p and share one clean-up.
    PointDisplay* p = d != nullptr ? point_display_load(directory, &d->header, &d->region, d->display_state) : nullptr;
    if (p == nullptr) {
        drop_new_tool_data_set(state, o);
        return nullptr;
    }
    d->point_count = p->npoints;
    o->sub_kind = p->word_1;
    o->display_switch = p->word_5;
    o->layout_group = 0;  // not a tool object
    DataSetSlot& slot = o->data_sets[o->data_set_count - 1];
    slot.origin = kOriginExternalObject;
    slot.colour = state->colour_table[std::clamp(o->data_set_count - 1, 0, 255)];
    d->labels = p->labels;
    d->info = "external object";
    apply_display_options(state, o);
    o->visible = 1;
    layout_place_new_object(shell, 1);
    invalidate_layout(state);
    p->header = &d->header;
    p->region = &d->region;
    // Needs the placement made just above, as the rectangle is taken from the data set's position
    // in the laid-out window.
    p->rect = relative_plot_rect(o, o->data_set_count - 1, d);
    p->state = d->display_state;
    point_display_invalidate(p);
    // From here the data set owns the display; the pointers set above lead into that same data
    // set.
    set_stat_plot_record(o, o->data_set_count - 1, PointDisplayPtr(p));
    // Only the summary handler differs from a computed statistics plot; drawing and plotting use
    // the same two functions.
    o->summary_handler = external_object_info;
    o->draw_handler = draw_point_plot;
    o->plot_handler = draw_stat_plot_object;
    return o;
}
