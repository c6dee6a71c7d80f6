#include "viewer/Viewer_generic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "display/graph_lib.h"
#include "numerics/math_lib.h"
#include "statistics/StatColumns.h"
#include "statistics/stat_display_request.h"
#include "toolkit/err_lib.h"
#include "viewer/model/Viewer_objects.h"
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

StatPlotRequest column_request(ShellRecord* shell, const TransferData& t, bool boxes) {
    const std::size_t n = t.values.size();
    StatPlotRequest r;
    r.window = shell;
    r.title = boxes ? "Box Whisker Plot" : "Generic data object";
    r.description = "Data from column of original bucket table as obtained from bucketing";
    r.data_title = t.title.value_or("");
    r.x_min = -0.5;
    r.x_max = static_cast<double>(n) - 0.5;
    column_y_range(t, boxes, &r.y_min, &r.y_max);
    r.point_count = static_cast<int32_t>(n);
    r.x_values.resize(n);
    for (std::size_t i = 0; i < n; ++i) r.x_values[i] = static_cast<double>(i);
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

// The Data-model fields of a new generic data object.
void finish_generic_object(ViewerObject* o, const TransferData& t, bool boxes) {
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
    std::unique_ptr<StatPlotRequest> request = stat_display_request_new(column_request(shell, t, boxes));
    ViewerObject* o = request ? create_tool_object(request.get()) : nullptr;
    if (!o) {
        msg_info(kCannotDisplayText);
        return 0;
    }
    finish_generic_object(o, t, boxes);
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
