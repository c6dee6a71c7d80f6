#include "viewer/Viewer_generic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "display/graph_lib.h"
#include "numerics/math_lib.h"
#include "statistics/StatColumns.h"
#include "statistics/stat_display_request.h"
#include "toolkit/err_lib.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/transfer_data.h"
#include "viewer/Viewer_tools.h"
#include "viewer/Viewer_window.h"

namespace {

constexpr const char kCannotDisplayText[] = "can not display loaded data";
constexpr int32_t kPointDisplayFlagX = 0x4000;
constexpr int32_t kPointDisplayFlagY = 0x8000;
constexpr int32_t kGenericPointDisplayType = 9;
constexpr int32_t kGenericMarker = 6;
constexpr int32_t kObjectModeWord = 2;
constexpr int32_t kSubKindCorrelation = 0x80000;

// The deferral of StatDspColumn's redraws (GUI thread).
int g_generic_redraw_deferrals = 0;
bool g_generic_redraw_owed = false;

void generic_redraw(ShellRecord* shell) {
    if (g_generic_redraw_deferrals > 0) {
        g_generic_redraw_owed = true;
        return;
    }
    redraw_viewer(nullptr, shell, nullptr);
}

// The statistics display-state block: 496 bytes of zero but its first three
// words 1, 5 and 1.
std::vector<int32_t> generic_display_state() {
    std::vector<int32_t> block(496 / sizeof(int32_t), 0);
    block[0] = 1;
    block[1] = 5;
    block[2] = 1;
    return block;
}

// The y range of the column: plain values, or the whiskers of box data.
void column_y_range(const TransferData& t, bool boxes, double* low, double* high) {
    double lo = boxes ? t.box_whiskers[0].l_whisker : t.values[0];
    double hi = boxes ? t.box_whiskers[0].u_whisker : t.values[0];
    const std::size_t n = t.values.size();
    for (std::size_t i = 0; i < n; ++i) {
        lo = std::min(lo, boxes ? t.box_whiskers[i].l_whisker : t.values[i]);
        hi = std::max(hi, boxes ? t.box_whiskers[i].u_whisker : t.values[i]);
    }
    const double m = std::fabs(hi - lo) / 5.0;
    *low = lo - m;
    *high = hi + m;
}

// --- box-whisker plots of several groups ----------------------------------------------

// The x of bucket i's box in pass k (0-based) of passes: bucket i at x = i
// as the column's values are, the passes' boxes side by side within it, so
// that boxes of the display's width never touch.
double box_x(std::size_t i, int k, int passes) {
    return static_cast<double>(i) + (k - (passes - 1) / 2.0) / passes;
}

// A plot to make: the values of its passes one after the other (a plain
// column or a single box plot is one pass), the pass (0-based) of each
// value, the number of passes, and the values and bucket labels of one pass.
struct BoxPlot {
    TransferData data;
    std::vector<int> pass_of;
    int passes = 1;
    std::size_t per = 0;
    std::vector<std::optional<std::string>> buckets;
};

BoxPlot single_pass(const TransferData& t) {
    BoxPlot p;
    p.data = t;
    p.per = t.values.size();
    p.pass_of.assign(p.per, 0);
    p.buckets = t.info_texts;
    p.buckets.resize(p.per);
    return p;
}

// The box plot of the last group pass (GUI thread): the object it made, the
// pass and the plot's data.
struct BoxSeries {
    const ViewerObject* object = nullptr;
    int pass = 0;
    BoxPlot plot;
};
BoxSeries g_box_series;

// The object the series' last pass made, when it is still shown as it was
// made (one data set); else null.
ViewerObject* series_object(ShellRecord* shell) {
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr || g_box_series.object == nullptr) return nullptr;
    for (int i = 0; i < s->object_count; ++i) {
        ViewerObject* o = s->objects[i].get();
        if (o != g_box_series.object) continue;
        const PointDisplay* p = o->data_set_count == 1 ? stat_plot_record(o, 0) : nullptr;
        const bool as_made = p != nullptr && p->boxes_on != 0 &&
                             p->box_values.size() == g_box_series.plot.data.values.size();
        return as_made ? o : nullptr;
    }
    return nullptr;
}

// Transfer t of a group pass as values of the plot: labels that name the
// group, the colours padded with 0.
void append_pass(BoxPlot* p, const TransferData& t, const TransferGroupPass& g) {
    const std::size_t n = t.values.size();
    p->data.values.insert(p->data.values.end(), t.values.begin(), t.values.end());
    p->data.box_whiskers.insert(p->data.box_whiskers.end(), t.box_whiskers.begin(), t.box_whiskers.begin() + n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string bucket = i < t.info_texts.size() && t.info_texts[i] ? *t.info_texts[i] : std::string();
        p->data.info_texts.push_back(bucket + (bucket.empty() ? "" : ", ") + "group " + std::to_string(g.id));
        p->data.integers.push_back(i < t.integers.size() ? t.integers[i] : 0);
    }
    p->pass_of.insert(p->pass_of.end(), n, g.pass - 1);
}

// The plot of box transfer t of a group pass: t alone, or, when t is a
// later pass over the same buckets than the series' last one, the series
// with t after it (*joins is then the series' object).
BoxPlot group_plot_of(ShellRecord* shell, const TransferData& t, const TransferGroupPass& g, ViewerObject** joins) {
    const BoxPlot& last = g_box_series.plot;
    ViewerObject* previous = g.pass > 1 ? series_object(shell) : nullptr;
    std::vector<std::optional<std::string>> buckets = t.info_texts;
    buckets.resize(t.values.size());
    *joins = previous != nullptr && last.passes == g.passes && g_box_series.pass < g.pass && last.buckets == buckets
                 ? previous
                 : nullptr;
    BoxPlot p;
    if (*joins != nullptr) {
        p = last;
    } else {
        p.data = t;
        p.data.values.clear();
        p.data.box_whiskers.clear();
        p.data.info_texts.clear();
        p.data.integers.clear();
        p.passes = g.passes;
        p.per = t.values.size();
        p.buckets = std::move(buckets);
    }
    p.data.title = t.title;
    append_pass(&p, t, g);
    return p;
}

// The x positions of a plot's values and its x range: plain values by
// index over -0.5 .. n - 0.5; boxes by their bucket over -0.5 .. buckets -
// 0.5, the passes side by side.
void column_x_axis(const BoxPlot& p, bool boxes, StatPlotRequest* r) {
    const std::size_t n = p.data.values.size();
    const std::size_t slots = boxes && p.per > 0 ? p.per : n;
    r->x_values.resize(n);
    for (std::size_t k = 0; k < n; ++k)
        r->x_values[k] = boxes && p.per > 0 ? box_x(k % p.per, p.pass_of[k], p.passes) : static_cast<double>(k);
    r->x_min = -0.5;
    r->x_max = static_cast<double>(slots) - 0.5;
}

StatPlotRequest column_request(ShellRecord* shell, const BoxPlot& plot, bool boxes) {
    const TransferData& t = plot.data;
    const std::size_t n = t.values.size();
    StatPlotRequest r;
    r.window = shell;
    r.title = boxes ? "Box Whisker Plot" : "Generic data object";
    r.description = "Data from column of original bucket table as obtained from bucketing";
    r.data_title = t.title.value_or("");
    column_x_axis(plot, boxes, &r);
    column_y_range(t, boxes, &r.y_min, &r.y_max);
    r.point_count = static_cast<int32_t>(n);
    r.y_values.assign(t.values.begin(), t.values.end());
    if (!t.info_texts.empty()) {
        r.point_labels.resize(n);
        for (std::size_t i = 0; i < n && i < t.info_texts.size(); ++i)
            if (t.info_texts[i]) r.point_labels[i] = *t.info_texts[i];
    }
    r.display_options = generic_display_state();
    r.dimension = kObjectModeWord;
    r.object_kind = kKindStatPlot;
    r.sub_kind = t.sub_type;
    r.x_axis_code = kPointDisplayFlagX;
    r.y_axis_code = kPointDisplayFlagY;
    r.unit_code = kGenericPointDisplayType;
    r.display_option = kGenericMarker;
    r.description_writer = boxes ? box_whisker_info_text : generic_data_info_text;
    r.extra_flag = 1;
    return r;
}

// Under the boxes of every bucket its position as its label gives it (the
// label's first word, "3.5000" of "3.5000 ppm"): the first and last value
// of the bucket over the passes.
std::vector<PointAxisMark> bucket_marks(const BoxPlot& plot) {
    std::vector<PointAxisMark> marks;
    const std::size_t n = plot.data.values.size();
    for (std::size_t i = 0; i < plot.per && i < plot.buckets.size(); ++i) {
        if (!plot.buckets[i]) continue;
        const std::string& label = *plot.buckets[i];
        const std::size_t from = label.find_first_not_of(' ');
        if (from == std::string::npos) continue;
        const std::size_t to = label.find_first_of(" ,", from);
        const std::size_t last = i + (n - 1 - i) / plot.per * plot.per;
        marks.push_back({static_cast<int32_t>(i), static_cast<int32_t>(last),
                         label.substr(from, to == std::string::npos ? std::string::npos : to - from)});
    }
    return marks;
}

// The Data-model fields of a new generic data object.
void finish_generic_object(ViewerObject* o, const BoxPlot& plot, bool boxes) {
    const TransferData& t = plot.data;
    const std::size_t n = t.values.size();
    o->info = 0;
    o->title = 1;
    o->data_sets[0].origin = kOriginSoapClient;
    o->summary_handler = boxes ? box_whisker_info_text : generic_data_info_text;
    PointDisplay* p = stat_plot_record(o, o->data_set_count - 1);
    if (!p) return;
    std::vector<int32_t> colours(n, 0);
    for (std::size_t i = 0; i < n && i < t.integers.size(); ++i) colours[i] = t.integers[i];
    p->colours = std::move(colours);
    point_display_set_mode(p, 0);
    if (boxes) {
        std::vector<PointBox> values;
        values.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const TransferBoxWhisker& b = t.box_whiskers[i];
            values.push_back({b.l_quartile, b.median, b.u_quartile, b.l_whisker, b.u_whisker, b.min, b.max});
        }
        point_display_set_boxes(p, values.data());
        p->boxes_on = 1;
        p->x_marks = bucket_marks(plot);
        point_display_set_mode(p, 1);
    } else {
        point_display_show_mean(p);
    }
    if (t.info_correspondence) {
        std::snprintf(p->link_key, sizeof p->link_key, "%s", t.info_correspondence->c_str());
        point_display_load_links(p);
    }
    p->origin_x = t.x_origin;
    p->origin_y = t.y_origin;
}

// The object of a plot; a joined plot takes the place of the object it
// joins, which goes (kept when the new one cannot be made).
ViewerObject* make_column_object(ShellRecord* shell, const BoxPlot& plot, bool boxes, ViewerObject* joins) {
    std::unique_ptr<StatPlotRequest> request = stat_display_request_new(column_request(shell, plot, boxes));
    ViewerState* s = shell_viewer_state(shell);
    if (!request || s == nullptr) return nullptr;
    if (joins == nullptr) return create_tool_object(request.get());
    const int mode = s->input_mode;
    s->input_mode = kInputNew;
    ViewerObject* o = create_tool_object(request.get());
    s->input_mode = mode;
    if (o == nullptr) return nullptr;
    int from = -1, to = -1;
    for (int i = 0; i < s->object_count; ++i) {
        if (s->objects[i].get() == joins) from = i;
        if (s->objects[i].get() == o) to = i;
    }
    if (from >= 0 && to >= 0) std::swap(s->objects[from], s->objects[to]);
    remove_object(s, joins);
    invalidate_layout(s);
    place_new_object(shell, -1);  // the objects laid out again, as after a close
    return o;
}

// The request of the correlation object: a's values (x) against b's (y),
// with a's labels, parents, axis indices and titles.
StatPlotRequest correlation_request(ShellRecord* shell, const PointDisplay& a, std::vector<double> x,
                                    std::vector<double> y) {
    StatPlotRequest r;
    r.window = shell;
    r.title = "Generic data object";
    r.description = "data from column of bucket table";
    r.data_title = "graphical correlation of selected distributions";
    r.x_min = r.y_min = -1.1;
    r.x_max = r.y_max = 1.1;
    r.point_count = a.npoints;
    r.x_values = std::move(x);
    r.y_values = std::move(y);
    r.point_labels = a.labels;
    r.display_options = generic_display_state();
    r.dimension = kObjectModeWord;
    r.object_kind = kKindStatPlot;
    r.sub_kind = kSubKindCorrelation;
    r.x_axis_code = kPointDisplayFlagX;
    r.y_axis_code = kPointDisplayFlagY;
    r.parent_x = a.parent_x;
    r.parent_y = a.parent_y;
    r.x_unit = a.axis_index_x;
    r.y_unit = a.axis_index_y;
    r.x_axis_text = a.x_title;
    r.y_axis_text = a.y_title;
    r.unit_code = kGenericPointDisplayType;
    r.display_option = kGenericMarker;
    r.description_writer = generic_data_info_text;
    r.extra_flag = 1;
    return r;
}

// The largest magnitude and the smallest of the values (both 0 when empty).
void column_scale(const std::vector<double>& v, double* scale, double* low) {
    if (v.empty()) {
        *scale = *low = 0.0;
        return;
    }
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    *scale = std::max(std::fabs(*lo), std::fabs(*hi));
    *low = *lo;
}

}  // namespace

int show_column_correlation(ShellRecord* shell, PointDisplay* a, PointDisplay* b) {
    if (a == nullptr || b == nullptr) return 0;
    const int n = a->npoints;
    if (b->npoints != n || a->y.size() < static_cast<std::size_t>(std::max(n, 0)) ||
        b->y.size() < static_cast<std::size_t>(std::max(n, 0))) {
        msg_info("columns have different numbers of values, can't calculate correlation");
        return 0;
    }
    const double st1 = column_sdev(a->y, n, 1, 0);
    const double st2 = column_sdev(b->y, n, 1, 0);
    if (st1 == 0.0 || st2 == 0.0 || !std::isfinite(st1) || !std::isfinite(st2)) {
        msg_info("column is zero, can't calculate correlation");
        return 0;
    }
    double scale_a = 0, min_a = 0, scale_b = 0, min_b = 0;
    const std::vector<double> ya(a->y.begin(), a->y.begin() + n), yb(b->y.begin(), b->y.begin() + n);
    column_scale(ya, &scale_a, &min_a);
    column_scale(yb, &scale_b, &min_b);
    std::vector<double> x(ya.size()), y(yb.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = ya[i] / scale_a;
        y[i] = yb[i] / scale_b;
    }
    std::printf("xmax = %f, xmin = %f, ymax = %f, ymin = %f, st1 = %f, st2 = %f\n", scale_a, min_a, scale_b, min_b,
                st1, st2);
    std::fflush(stdout);
    std::unique_ptr<StatPlotRequest> request =
        stat_display_request_new(correlation_request(shell, *a, std::move(x), std::move(y)));
    ViewerObject* o = request ? create_tool_object(request.get()) : nullptr;
    if (o == nullptr) {
        msg_info(kCannotDisplayText);
        return 0;
    }
    o->info = 0;
    o->title = 1;
    o->data_sets[0].origin = kOriginSoapClient;
    o->summary_handler = generic_data_info_text;
    if (PointDisplay* p = stat_plot_record(o, o->data_set_count - 1)) {
        p->colours = a->colours;
        p->colours.resize(static_cast<std::size_t>(p->npoints), 0);
        point_display_set_mode(p, 0);
        point_display_show_mean(p);
        if (a->link_key[0] != '\0') {
            std::snprintf(p->link_key, sizeof p->link_key, "%s", a->link_key);
            point_display_load_links(p);
        }
    }
    redraw_viewer(nullptr, shell, nullptr);
    return 1;
}

int generic_data_values_usable(const TransferData& t) {
    if (t.values.empty()) return 0;
    for (double v : t.values)
        if (!std::isfinite(v)) return 0;
    for (const TransferBoxWhisker& b : t.box_whiskers)
        for (double v : {b.l_quartile, b.median, b.u_quartile, b.l_whisker, b.u_whisker, b.min, b.max})
            if (!std::isfinite(v)) return 0;
    return 1;
}

int StatDspColumn(ShellRecord* shell, const TransferData& t) {
    if (!generic_data_values_usable(t)) {
        msg_info(kCannotDisplayText);
        return 0;
    }
    // Box-whisker data only when every value has its record.
    const bool boxes = !t.box_whiskers.empty() && t.box_whiskers.size() >= t.values.size();
    const std::size_t n = t.values.size();
    std::printf("\nStatDspColumn: ndata = %d, title = %s, last = (%f,%f)\n", static_cast<int>(n),
                t.title.value_or("").c_str(), static_cast<double>(n - 1), t.values[n - 1]);
    std::fflush(stdout);
    // A later group pass of a box plot joins the plot of the passes before.
    const std::optional<TransferGroupPass> group = boxes ? transfer_group_pass(t) : std::nullopt;
    ViewerObject* joins = nullptr;
    const BoxPlot plot = group ? group_plot_of(shell, t, *group, &joins) : single_pass(t);
    ViewerObject* o = make_column_object(shell, plot, boxes, joins);
    if (!o) {
        msg_info(kCannotDisplayText);
        return 0;
    }
    finish_generic_object(o, plot, boxes);
    if (group) g_box_series = {o, group->pass, plot};
    generic_redraw(shell);
    return 1;
}

GenericRedrawDeferral::GenericRedrawDeferral() { ++g_generic_redraw_deferrals; }
GenericRedrawDeferral::~GenericRedrawDeferral() { --g_generic_redraw_deferrals; }

bool generic_redraw_take_owed() {
    const bool owed = g_generic_redraw_owed;
    g_generic_redraw_owed = false;
    return owed;
}

void generic_data_info_text(void* file, ViewerObject* object, int) {
    auto* out = static_cast<std::FILE*>(file);
    PointDisplay* p = object ? stat_plot_record(object, 0) : nullptr;
    if (!out || !p) return;
    std::fprintf(out, "\n");
    const int e = p->header ? p->header->NC_proc : 0;
    if (e != 0) {
        std::fprintf(out, "%56s%d\n", "", e);
        std::fprintf(out, "Attention: Data was scaled for display by a factor of 10\n");
    }
    const int n = std::min<int>(p->npoints, static_cast<int>(p->y.size()));
    if (n > 0) stat_column_statistics_text(out, p->y.data(), n, 0.05, "Y");
}

void box_whisker_info_text(void* file, ViewerObject* object, int) {
    auto* out = static_cast<std::FILE*>(file);
    PointDisplay* p = object ? stat_plot_record(object, 0) : nullptr;
    if (!out || !p) return;
    std::fprintf(out, "\nnumber of buckets   : %d\nmeaning of box whisker plot items\n\n", p->npoints);
    static const char* const kLegend[] = {
        "   ---    <-- largest outlier\n", "    |     \n", "    |     \n",
        " -------  <-- 75% quartile + 1.5*interquatile range\n", "    |     \n", " _______  <-- 75% quartile\n",
        "|       | \n", "|   o   | <-- median value\n", "|       | \n", "|_______| <-- 25% quartile\n", "    |     \n",
        " -------  <-- 25% quartile - 1.5*interquatile range\n", "    |     \n", "    |     \n",
        "   ---    <-- smallest outlier\n"};
    for (const char* line : kLegend) std::fputs(line, out);
    std::fputs("\n\n", out);
    int width = 1;
    for (const std::string& label : p->labels) width = std::max(width, static_cast<int>(label.size()));
    if (p->labels.empty()) width = 1;
    std::fprintf(out, "%*s   l.quart.   median   u.quart.  l.whisker u.whisker   min.      max.   \n", width, " ");
    for (int i = 0; i < p->npoints && i < static_cast<int>(p->box_values.size()); ++i) {
        const std::string label =
            i < static_cast<int>(p->labels.size()) && !p->labels[i].empty() ? p->labels[i] : " ";
        const PointBox& b = p->box_values[static_cast<std::size_t>(i)];
        std::fprintf(out, "%-*s  %8.5f  %8.5f  %8.5f  %8.5f  %8.5f  %8.5f  %8.5f\n", width, label.c_str(), b.q1,
                     b.median, b.q3, b.lower_whisker, b.upper_whisker, b.minimum, b.maximum);
    }
}
