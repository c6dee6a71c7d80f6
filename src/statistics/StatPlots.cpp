// The PCA plots of the statistics tool and the plot set of a PCA model.
#include "statistics/StatPlots.h"

#include "statistics/StatTraces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "buckets/bucket_descriptors.h"
#include "vuvod/bucket_lib.h"
#include "display/graph_lib.h"
#include "forms/edit_lib_4.h"
#include "statistics/StatGroups.h"
#include "statistics/StatPca.h"
#include "statistics/StatPls.h"
#include "statistics/StatViewer.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/WMenu.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_input_mode.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

constexpr const char kCannotDisplayPoints[] = "can not display points";
// A tenth of the data range, added on both sides of the scores and loadings axes.
constexpr double kPlotMargin = 0.1;
constexpr int kPointDisplayOption = 6;
constexpr int kAxisCodePc = 16384;
constexpr int kAxisCodePercent = 32768;
constexpr int kUnitScores = 9;
constexpr int kUnitLoadings = 7;
constexpr int kUnitExplainedVariance = 5;
constexpr int kUnitLimits = 3;
// Upper limit for the entries taken from one typed PC list; later entries are dropped.
constexpr int kMaxPcItems = 32;
constexpr std::size_t kPcItemSize = 31;

// The n values of PC pc of a per-PC result array with ld rows per column;
// empty when the array is too short.
std::vector<double> plots_column(const std::vector<double>& m, int pc, int ld, int n) {
    if (pc < 1 || n < 1) return {};
    // Element 0 of each column is unused. PC 2 with ld 11 starts at 12, and n = 10 then reads 12
    // to 21, so the array needs at least 22 elements.
    const std::size_t first = static_cast<std::size_t>(pc - 1) * static_cast<std::size_t>(ld) + 1;
    // All or nothing: a short array gives an empty result rather than a partial column, and
    // callers take empty as "not calculated".
    if (m.size() < first + static_cast<std::size_t>(n)) return {};
    return std::vector<double>(m.begin() + static_cast<std::ptrdiff_t>(first),
                               m.begin() + static_cast<std::ptrdiff_t>(first) + n);
}
// The row count follows all spectra of the table, not those in use. Using nUsedSpectra here would
// shift every PC after the first.
int plots_ld_spectra(const statObject* s) { return s->bt->nSpectra + 1; }
int plots_ld_buckets(const statObject* s) { return s->bt->nBuckets + 1; }

// The labels of the spectra in use: the short names when the display option
// "additional info" is 2, else the full names.
std::vector<std::string> plots_spectrum_labels(const statObject* s) {
    const BucketTable* t = s->bt.get();
    const bool shorts = s->displayOptions.additionalInfo == 2;
    std::vector<std::string> labels;
    for (int i = 0; i < t->nUsedSpectra; ++i) {
        const std::vector<char*>& names = shorts ? t->usedShortNames : t->usedSpectrumPaths;
        // A missing or null name becomes an empty label, so the list has one entry per spectrum in
        // use and label i stays with point i.
        const char* n = static_cast<std::size_t>(i) < names.size() ? names[static_cast<std::size_t>(i)] : nullptr;
        labels.emplace_back(n != nullptr ? n : "");
    }
    return labels;
}

// A request with what every plot of this module shares.
StatPlotRequest plots_base_request(ShellRecord* window, statObject* s, const char* title, int sub_kind) {
    StatPlotRequest r;
    r.window = window;
    r.title = title;
    r.object_kind = kKindStatPlot;
    r.sub_kind = sub_kind;
    r.display_options = stat_plot_display_block(s->displayOptions);
    r.label_mode = stat_plot_label_mode(s->displayOptions);
    r.display_option = kPointDisplayOption;
    r.description_writer = stat_plot_description;
    // The workspace goes along as a plain pointer for the callbacks; the request does not own it.
    r.callback_object = s;
    return r;
}

// Creates the object of the request with the input mode "new object" (the
// old mode restored afterwards); "can not display points" when it fails.
ViewerObject* plots_create(ShellRecord* window, StatPlotRequest values, int visible = 1) {
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr) return nullptr;
    // The scope object restores the old input mode on each way out, including the failure below.
    InputModeScope mode(state, kInputNew);
    std::unique_ptr<StatPlotRequest> request = stat_display_request_new(std::move(values));
    // The request is moved into a heap copy, so the caller's values are used up; visible is set on
    // that copy.
    if (request) request->visible = visible;
    ViewerObject* o = request ? tool_window_create_object(request.get()) : nullptr;
    if (o == nullptr) msg_info(kCannotDisplayPoints);
    return o;
}

// Empty input gives the range 0 to 0, so callers get defined limits without a test of their own.
void plots_min_max(std::span<const double> v, double* min, double* max) {
    *min = *max = v.empty() ? 0.0 : v[0];
    for (double e : v) {
        *min = std::min(*min, e);
        *max = std::max(*max, e);
    }
}

// Widens min by margin of the range and max by margin of the widened range.
void plots_margins(double* min, double* max, double margin) {
    *min -= (*max - *min) * margin;
    *max += (*max - *min) * margin;
}

// One axis of a scores plot: symmetric about zero first, then the margins.
void plots_scores_axis(std::span<const double> v, double margin, double* min, double* max) {
    plots_min_max(v, min, max);
    const double a = std::fabs(*max), b = std::fabs(*min);
    // The side nearer to zero is pulled out to match the other. For -2 to 3, a is 3 and b is 2, so
    // min drops by 1 and the axis becomes -3 to 3.
    if (a > b) *min -= a - b;
    else if (a < b) *max -= a - b;
    // Continuing with -3 to 3 and a margin of 0.1: min becomes -3.6, then max grows by a tenth of
    // the widened 6.6 to 3.66. The upper margin is therefore slightly larger than the lower one.
    plots_margins(min, max, margin);
}

std::string plots_pc_text(int pc) {
    char text[32];
    std::snprintf(text, sizeof text, "PC%d", pc);
    return text;
}

// The title of a scores or loadings plot of the current PCs.
std::string plots_pair_title(const char* what, const statObject* s, bool three_d) {
    char title[96];
    // The third axis has no field of its own in the workspace; it is the PC after scoresPcY
    // throughout.
    if (!three_d)
        std::snprintf(title, sizeof title, "%s PC%d, PC%d ", what, s->scoresPcX, s->scoresPcY);
    else if (std::strcmp(what, "scores") == 0)
        std::snprintf(title, sizeof title, "scores PC%d, PC%d PC%d", s->scoresPcX, s->scoresPcY, s->scoresPcY + 1);
    else
        std::snprintf(title, sizeof title, "loadings PC%d, PC%d, PC%d", s->scoresPcX, s->scoresPcY,
                      s->scoresPcY + 1);
    return title;
}

// The request of a scores or loadings plot of the current PCs: title, PCs,
// axis texts and the point arrays (cut to the shorter of x and y).
StatPlotRequest plots_pair_request(ShellRecord* window, statObject* s, const char* what, int sub_kind,
                                   std::span<const double> x, std::span<const double> y, std::span<const double> z) {
    // x and y are cut to a common length so that each point has both coordinates.
    const std::size_t n = std::min(x.size(), y.size());
    StatPlotRequest r = plots_base_request(window, s, plots_pair_title(what, s, !z.empty()).c_str(), sub_kind);
    r.pc_x = s->scoresPcX;
    r.pc_y = s->scoresPcY;
    r.x_axis_text = plots_pc_text(s->scoresPcX);
    r.y_axis_text = plots_pc_text(s->scoresPcY);
    r.point_count = static_cast<int32_t>(n);
    r.x_values.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
    r.y_values.assign(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n));
    // Stays 2 with a z array as well; the third axis is carried by pc_z, its text and the z
    // values.
    r.dimension = 2;
    if (!z.empty()) {
        r.pc_z = s->scoresPcY + 1;
        r.z_axis_text = plots_pc_text(s->scoresPcY + 1);
        // z is cut to the point count but not padded, so it may be shorter than x and y.
        r.z_values.assign(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(std::min(n, z.size())));
        // The z range is the plain range of the values, without the margins x and y get from the
        // callers.
        plots_min_max(r.z_values, &r.z_min, &r.z_max);
    }
    return r;
}

// The parent values of the buckets in use: centres on the first and the
// second axis from the table's bucket descriptors (0 without them).
void plots_bucket_parents(BucketTable* t, std::vector<double>* px, std::vector<double>* py) {
    // The descriptors are loaded on demand, when the table has fewer of them than buckets.
    // Functions that read them afterwards, such as pls_bucket_names, profit from this call having
    // run first.
    if (t->descriptors.size() < static_cast<std::size_t>(t->nBuckets)) bucket_descriptors_load(t);
    for (int k = 1; k <= t->nUsedBuckets; ++k) {
        const int b = static_cast<std::size_t>(k) < t->usedBucketIndex.size() ? t->usedBucketIndex[k] : 0;
        // An index outside the descriptors gives 0,0 instead of skipping the bucket, so parent k
        // keeps belonging to point k.
        const bool known = b >= 1 && static_cast<std::size_t>(b) <= t->descriptors.size();
        px->push_back(known ? t->descriptors[static_cast<std::size_t>(b - 1)].values[0] : 0.0);
        py->push_back(known ? t->descriptors[static_cast<std::size_t>(b - 1)].values[3] : 0.0);
    }
}

ViewerState* plots_state(ShellRecord* window) { return shell_viewer_state(window); }

}  // namespace

// --- scores and loadings -----------------------------------------------------------

std::vector<int32_t> stat_plot_display_block(const StatDisplayOptions& o) {
    // Eight words; 4 and 7 are not set and stay 0. Word 0 is the axis mode here, while
    // stat_plot_apply_display_options puts the label mode into word 0 of an existing plot.
    std::vector<int32_t> block(8, 0);
    // A radius of 0 or less means not set and is replaced by 5.
    const int radius = o.symbolRadius > 0 ? o.symbolRadius : 5;
    block[0] = o.axisMode;
    block[1] = radius;
    block[2] = radius;
    block[3] = o.showGrid;
    block[5] = o.showSolidBalls;
    // Only the two low bits belong to the unit annotation.
    block[6] = o.unitAnnotationBits & 3;
    return block;
}

// Clamped because the value comes from the options unchecked: 7 becomes 3 and -1 becomes 0.
int stat_plot_label_mode(const StatDisplayOptions& o) { return std::clamp(o.additionalInfo, 0, 3); }

void stat_plot_apply_display_options(const StatDisplayOptions& options, ViewerObject* object) {
    // The kind is compared without its flag bit, and objects that are no statistics plot are left
    // untouched.
    if (object == nullptr || (object->kind & ~kKindFlag) != kKindStatPlot) return;
    const std::vector<int32_t> block = stat_plot_display_block(options);
    for (int i = 0; i < object->data_set_count && i < kMaxDataSets; ++i) {
        auto* d = dynamic_cast<StatPlotData*>(object->data_sets[i].record.get());
        if (d == nullptr) continue;
        int32_t* w = d->display_state;
        // Words 4 and 7 are left out, so the plot keeps its own state there; word 0 and word 6
        // need different treatment and follow below.
        for (const int k : {1, 2, 3, 5}) w[k] = block[static_cast<std::size_t>(k)];
        w[0] = stat_plot_label_mode(options);
        // Replaces the two low bits and keeps the rest: 14 with new bits 1 becomes 12 + 1 = 13.
        w[6] = (w[6] & ~3) | (options.unitAnnotationBits & 3);
        // The axes mode belongs to the whole object, so just one data set, the first current one,
        // may set it.
        if (i == first_current_data_set(object)) object->axes_mode = w[1] < 1 ? 4 : block[0];
        // Without this the point display could go on using what it prepared from the old words.
        if (d->point_display) point_display_invalidate(d->point_display.get());
    }
}

bool stat_pc_extension_possible(const statObject& s, const char* plot) {
    // The third axis would be PC scoresPcY + 1, which does not exist when the plot already shows
    // the last PC. With nPc 4 a plot of PC 3 and PC 4 cannot be extended, one of PC 2 and PC 3
    // can.
    if (s.scoresPcY != s.nPc) return true;
    char text[160];
    std::snprintf(text, sizeof text,
                  "current number of principal components: %d\nCurrent %s plot shows PC %d \nextension not possible",
                  s.scoresPcY, plot, s.scoresPcY);
    msg_info(text);
    return false;
}

void stat_scores_plot_ranges(std::span<const double> x, std::span<const double> y, double margin, double* x_min,
                             double* x_max, double* y_min, double* y_max) {
    // Each axis is made symmetric by its own values, so x and y can end up with different scales.
    plots_scores_axis(x, margin, x_min, x_max);
    plots_scores_axis(y, margin, y_min, y_max);
}

void stat_scores_plot(ShellRecord* window, std::span<const double> x, std::span<const double> y,
                      std::span<const double> z) {
    statObject* s = stat_current(window);
    if (s == nullptr || !s->bt) return;
    // Picks up the PCs from scoresPcX and scoresPcY, so callers have to set these before they pass
    // the matching columns.
    StatPlotRequest r = plots_pair_request(window, s, "scores", kStatPlotScores, x, y, z);
    s->displayOptions.scoresMargin = kPlotMargin;
    // The ranges come from the request's arrays, not from the arguments, because the request has
    // cut them to a common length.
    stat_scores_plot_ranges(r.x_values, r.y_values, kPlotMargin, &r.x_min, &r.x_max, &r.y_min, &r.y_max);
    r.point_labels = plots_spectrum_labels(s);
    // One label per point: surplus names are dropped and missing ones become empty.
    r.point_labels.resize(r.x_values.size());
    r.unit_code = kUnitScores;
    r.point_callback = stat_point_callback;
    ViewerObject* o = plots_create(window, std::move(r));
    // The data set just created is the last one of the object. The request was moved away above
    // and must not be read any more.
    PointDisplay* p = o != nullptr && o->data_set_count > 0 ? stat_plot_record(o, o->data_set_count - 1) : nullptr;
    if (p == nullptr) return;
    // The ellipses that are switched on, inside the plot.
    stat_draw_hotelling_ellipse(s, p, 0);
    stat_draw_group_ellipses(s, p, 0);
    // An ellipse can reach beyond the range taken from the points, so the plot is fitted again
    // when one of them is switched on.
    if (s->displayOptions.hotellingSwitch || s->displayOptions.groupEllipseSwitch) stat_fit_scores_plot(p, kPlotMargin);
}

void stat_loadings_plot(ShellRecord* window, std::span<const double> x, std::span<const double> y,
                        std::span<const double> z) {
    statObject* s = stat_current(window);
    BucketTable* t = s != nullptr ? s->bt.get() : nullptr;
    if (t == nullptr || t->nUsedSpectra < 1 || t->nUsedBuckets < 1) return;
    StatPlotRequest r = plots_pair_request(window, s, "loadings", kStatPlotLoadings, x, y, z);
    s->displayOptions.loadingsMargin = kPlotMargin;
    // Unlike the scores, the loadings axes are not made symmetric about zero; they follow the data
    // plus margins.
    plots_min_max(r.x_values, &r.x_min, &r.x_max);
    plots_min_max(r.y_values, &r.y_min, &r.y_max);
    plots_margins(&r.x_min, &r.x_max, kPlotMargin);
    plots_margins(&r.y_min, &r.y_max, kPlotMargin);
    plots_bucket_parents(t, &r.parent_x, &r.parent_y);
    // The parents are counted per bucket in use, the points by the arrays passed in; padding with
    // 0 keeps the two in step.
    r.parent_x.resize(r.x_values.size(), 0.0);
    r.parent_y.resize(r.x_values.size(), 0.0);
    if (t->b) {
        r.x_unit = t->b->unitCode1;
        // A one-dimensional table has no second axis, so its unit is given as 0.
        r.y_unit = t->b->dimension == 2 ? t->b->unitCode2 : 0;
    }
    r.unit_code = kUnitLoadings;
    // The points show the buckets' units and annotations.
    if (ViewerObject* o = plots_create(window, std::move(r)); o != nullptr && o->data_set_count > 0)
        stat_loadings_texts(stat_plot_record(o, o->data_set_count - 1), t);
}

void stat_loadings_extend_3d(plat::Window, void* w, void*) {
    auto* window = static_cast<ShellRecord*>(w);
    ViewerState* state = plots_state(window);
    statObject* s = stat_current(window);
    if (state == nullptr || s == nullptr || !s->bt || state->current == nullptr) return;
    // Without a current data set the lookup gives a negative index; the first data set is used
    // instead.
    const int i = std::max(0, first_current_data_set(state->current));
    const int32_t* px = stat_plot_pc_x(state->current, i);
    const int32_t* py = stat_plot_pc_y(state->current, i);
    if (px == nullptr || py == nullptr) return;
    // The PCs come from the plot the user is looking at, since the workspace may still hold those
    // of the plot built last. The extension test below reads scoresPcY, so it has to follow these
    // lines.
    s->scoresPcX = *px;
    s->scoresPcY = *py;
    if (!stat_pc_extension_possible(*s, "loadings")) return;
    // PCA loadings, or the X-loadings of a basic PLS model.
    const bool pls = s->currentStatAction == kStatActionBasicPls;
    if (pls && !s->plsModel) return;
    const std::vector<double>& source = pls ? s->plsModel->xLoadings : s->loadings;
    const int n = pls ? s->plsModel->xColumnCount : s->bt->nUsedBuckets;
    // PLS loadings are stored with the model's own column count plus 1, PCA loadings with all
    // buckets of the table plus 1. Mixing the two would read from the wrong component.
    const int ld = pls ? n + 1 : plots_ld_buckets(s);
    const std::vector<double> x = plots_column(source, s->scoresPcX, ld, n);
    const std::vector<double> y = plots_column(source, s->scoresPcY, ld, n);
    const std::vector<double> z = plots_column(source, s->scoresPcY + 1, ld, n);
    // One missing column is enough to give up, as stat_loadings_plot would take an empty z for a
    // plain 2D plot.
    if (x.empty() || y.empty() || z.empty()) return;
    stat_loadings_plot(window, x, y, z);
    redraw_viewer(nullptr, window, nullptr);
}

// Picks the source by the current action: the X-scores for a basic PLS, else the cross-validated
// scores for cross_validated 1 and the fitted ones for other values. The PCs are those in
// scoresPcX and scoresPcY.
void stat_scores_plot_current(ShellRecord* window, int cross_validated) {
    statObject* s = stat_current(window);
    if (s == nullptr || !s->bt) return;
    if (s->currentStatAction == kStatActionBasicPls) {
        // The X block of the PLS model: its X-scores.
        const PlsModel* m = s->plsModel.get();
        // Without a model n is 0 and the columns stay empty, so this case ends in the same message
        // as missing scores.
        const int n = m != nullptr ? m->spectrumCount : 0;
        const std::vector<double> x = m != nullptr ? plots_column(m->xScores, s->scoresPcX, n + 1, n) : std::vector<double>{};
        const std::vector<double> y = m != nullptr ? plots_column(m->xScores, s->scoresPcY, n + 1, n) : std::vector<double>{};
        if (s->bt->nUsedBuckets < 1 || x.empty() || y.empty()) {
            msg_info("no X-scores calculated");
            return;
        }
        stat_scores_plot(window, x, y);
        return;
    }
    const std::vector<double>& source = cross_validated == 1 ? s->cvScores : s->scores;
    // The fitted scores are required even when the cross-validated ones are drawn.
    if (s->bt->nUsedBuckets < 1 || s->scores.empty() || source.empty()) {
        msg_info("no scores calculated");
        return;
    }
    const int n = s->bt->nUsedSpectra, ld = plots_ld_spectra(s);
    const std::vector<double> x = plots_column(source, s->scoresPcX, ld, n);
    // The column helper returns empty for a PC below 1 or beyond the array, so an unusable PC is
    // reported as missing scores.
    const std::vector<double> y = plots_column(source, s->scoresPcY, ld, n);
    if (x.empty() || y.empty()) {
        msg_info("no scores calculated");
        return;
    }
    stat_scores_plot(window, x, y);
}

// The counterpart of stat_scores_plot_current for loadings, with the same PCs, so calling both
// draws a matching pair of plots.
void stat_loadings_plot_current(ShellRecord* window) {
    statObject* s = stat_current(window);
    if (s == nullptr || !s->bt) return;
    if (s->currentStatAction == kStatActionBasicPls) {
        const PlsModel* m = s->plsModel.get();
        // The rows are the model's X columns, not its spectra as for the X-scores.
        const int n = m != nullptr ? m->xColumnCount : 0;
        const std::vector<double> x = m != nullptr ? plots_column(m->xLoadings, s->scoresPcX, n + 1, n) : std::vector<double>{};
        const std::vector<double> y = m != nullptr ? plots_column(m->xLoadings, s->scoresPcY, n + 1, n) : std::vector<double>{};
        if (s->bt->nUsedBuckets < 1 || x.empty() || y.empty()) {
            msg_info("no X-loadings calculated");
            return;
        }
        stat_loadings_plot(window, x, y);
        return;
    }
    if (s->bt->nUsedBuckets < 1 || s->loadings.empty()) {
        msg_info("no scores calculated");
        return;
    }
    // n counts the buckets in use, which sit at the front of a column; ld counts all buckets, as
    // the columns are spaced by that.
    const int n = s->bt->nUsedBuckets, ld = plots_ld_buckets(s);
    const std::vector<double> x = plots_column(s->loadings, s->scoresPcX, ld, n);
    const std::vector<double> y = plots_column(s->loadings, s->scoresPcY, ld, n);
    if (x.empty() || y.empty()) {
        msg_info("no scores calculated");
        return;
    }
    stat_loadings_plot(window, x, y);
}

// --- explained variance, Hotelling T2 and influence ---------------------------------

void stat_limit_plot_range(double* min, double* max, double step) {
    *min -= 0.05 * (*max - *min);
    *max += 0.1 * (*max - *min);
    // Checked after the margins, since a flat range has none: 5 to 5 with step 0.01 becomes 4.99
    // to 5.01 and avoids an axis of zero length. A normal range of 0 to 10 has become -0.5 to
    // 11.05 by now and is left alone.
    if ((std::fabs(*min) < 1e-8 && std::fabs(*max) < 1e-8) || std::fabs(*min - *max) < 1e-6) {
        *min -= step;
        *max += step;
    }
}

void stat_explained_variance_plot(ShellRecord* window) {
    statObject* s = stat_current(window);
    if (stat_check_context(s, 0, 0, 0) == nullptr) return;
    const int m = s->maxPc;
    // Element 0 is not a PC, so m components need m + 1 entries.
    if (s->explainedVariance.empty() || m < 1 || s->cumExplainedVariance.size() < static_cast<std::size_t>(m) + 1) {
        msg_info("no explained variance data available");
        return;
    }
    StatPlotRequest r = plots_base_request(window, s, "explained variance", kStatPlotExplainedVariance);
    // The plot runs up to maxPc, not nPc, so it also shows what further components would add.
    // Point i stands for PC i + 1.
    for (int i = 0; i < m; ++i) {
        r.x_values.push_back(i + 1);
        r.y_values.push_back(s->cumExplainedVariance[static_cast<std::size_t>(i) + 1]);
    }
    r.parent_y = r.y_values;
    r.point_count = m;
    r.x_min = 0.0;
    // Leaves a tenth free on the right: 10 components give an axis from 0 to 11.
    r.x_max = 1.1 * m;
    r.y_min = 0.0;
    // The values are percentages, so the fixed limit leaves room above 100.
    r.y_max = 121.0;
    r.dimension = 1;
    r.x_axis_code = kAxisCodePc;
    r.y_axis_code = kAxisCodePercent;
    r.unit_code = kUnitExplainedVariance;
    // Removed only after the data has been checked, so a call without data leaves the existing
    // plot in place.
    stat_remove_objects(plots_state(window), kKindStatPlot, kStatPlotExplainedVariance);
    plots_create(window, std::move(r));
}

void stat_hotelling_t2_plot(ShellRecord* window) {
    statObject* s = stat_current(window);
    if (stat_check_context(s, 0, 0, 0) == nullptr) return;
    const int n = s->bt->nUsedSpectra;
    // Takes the column of the current nPc, so the plot has to be rebuilt when nPc changes.
    const std::vector<double> y = plots_column(s->t2, s->nPc, plots_ld_spectra(s), n);
    if (s->t2.empty() || y.empty()) {
        msg_info("no hotelling's t2 plot data available");
        return;
    }
    StatPlotRequest r = plots_base_request(window, s, "hotelling's t2 plot", kStatPlotHotelling);
    // x is just the position among the spectra in use, counted from 0.
    for (int i = 0; i < n; ++i) r.x_values.push_back(i);
    r.y_values = y;
    r.point_count = n;
    plots_min_max(r.x_values, &r.x_min, &r.x_max);
    plots_min_max(r.y_values, &r.y_min, &r.y_max);
    // The limit line stays inside the plot when no spectrum reaches it.
    const double limit = static_cast<std::size_t>(s->nPc) < s->criticalT2.size() ? s->criticalT2[s->nPc] : 0.0;
    r.y_max = std::max(r.y_max, limit);
    // With a single spectrum the x range is 0 to 0; the step of 0.01 then gives it a width.
    stat_limit_plot_range(&r.x_min, &r.x_max, 0.01);
    stat_limit_plot_range(&r.y_min, &r.y_max, 0.01);
    stat_remove_objects(plots_state(window), kKindStatPlot, kStatPlotHotelling);
    s->displayOptions.t2LimitFlag = 1;
    // The first two values are the limit on x, which is off here; only y has a limit line.
    r.limit_lines = PlotLimitLines{0, 0.0, s->displayOptions.t2LimitFlag, limit};
    r.point_labels = plots_spectrum_labels(s);
    r.dimension = 1;
    r.unit_code = kUnitLimits;
    r.point_callback = stat_point_callback;
    plots_create(window, std::move(r));
}

// Plots the T2 values at nPc against the distance to the model, with a limit line on each axis.
// Callers can suppress the description, create the object hidden, or keep an older influence plot.
void stat_influence_plot(ShellRecord* window, statObject* s, int no_description, int visible, int replace) {
    if (stat_check_context(s, 0, 0, 0) == nullptr) return;
    const int n = s->bt->nUsedSpectra;
    if (s->t2AtNpc.empty() || s->distToModel.empty() || s->t2.empty()) {
        msg_info("no influence plot data available");
        return;
    }
    // Has to run before t2AtNpc is read for the x values, and its size is tested again afterwards.
    pca_t2_at_npc(s);
    const std::vector<double> y = plots_column(s->distToModel, s->nPc, plots_ld_spectra(s), n);
    if (y.empty() || s->t2AtNpc.size() < static_cast<std::size_t>(n) + 1) {
        msg_info("no influence plot data available");
        return;
    }
    const auto k = static_cast<std::size_t>(s->nPc);
    // The x axis uses T2 divided by n - 1, so the limit is scaled the same way: 12 with 25 spectra
    // becomes 0.5. The test for n > 1 also avoids a division by zero.
    const double t2_limit = (k < s->criticalT2.size() && n > 1) ? s->criticalT2[k] / (n - 1) : 0.0;
    const double dist_limit = k < s->criticalDist.size() ? s->criticalDist[k] : 0.0;
    StatPlotRequest r = plots_base_request(window, s, "influence plot", kStatPlotInfluence);
    // Element 0 is unused, so the values start at 1.
    r.x_values.assign(s->t2AtNpc.begin() + 1, s->t2AtNpc.begin() + 1 + n);
    r.y_values = y;
    r.point_count = n;
    // The lower limits found here are thrown away, as both axes start from 0 before the margins
    // are added.
    double lo = 0.0;
    plots_min_max(r.x_values, &lo, &r.x_max);
    plots_min_max(r.y_values, &lo, &r.y_max);
    r.x_min = r.y_min = 0.0;
    // The limit lines are included in the range, so they are visible even when the points all lie
    // within them.
    r.x_max = std::max(r.x_max, t2_limit);
    r.y_max = std::max(r.y_max, dist_limit);
    stat_limit_plot_range(&r.x_min, &r.x_max, 0.01);
    // Only matters for a range of almost no width; the step is smaller than on the x axis.
    stat_limit_plot_range(&r.y_min, &r.y_max, 0.0001);
    if (replace) stat_remove_objects(plots_state(window), kKindStatPlot, kStatPlotInfluence);
    s->displayOptions.distLimitFlag = 1;
    s->displayOptions.t2LimitFlag = 1;
    r.limit_lines = PlotLimitLines{s->displayOptions.t2LimitFlag, t2_limit, s->displayOptions.distLimitFlag,
                                   dist_limit};
    r.point_labels = plots_spectrum_labels(s);
    r.dimension = 2;
    r.unit_code = kUnitLimits;
    r.callback_object = s;
    r.point_callback = stat_point_callback;
    r.extra_flag = no_description;
    plots_create(window, std::move(r), visible);
}

void stat_influence_plot_default(ShellRecord* window) { stat_influence_plot(window, stat_current(window), 0, 1, 1); }

// --- the PCA model plot set ------------------------------------------------------------

const LayoutPair kStatLayoutTemplate[] = {
    {0x4000, 0x200000},  {0x4000, 0x20000000}, {0x4000, 0x40000000}, {0x4000, 0x8000000},
    {0x4000, 0x10000000}, {0x4000, 0x4000000}, {kLayoutRowBreak, kLayoutRowBreak},
    {0x4000, 0x400000},  {0x4000, 0x1000000},  {0x4000, 0x800000},   {0x4000, 0x2000000},
    {kLayoutRowBreak, kLayoutRowBreak},
    {0x4000, kStatPlotInfluence}, {0x4000, kStatPlotHotelling}, {0x4000, kStatPlotExplainedVariance},
    {kLayoutRowBreak, kLayoutRowBreak},
    {0x4000, kStatPlotScores}, {0x4000, kStatPlotLoadings}, {kLayoutRowBreak, kLayoutRowBreak},
    {0x4000, 4}, {0x2000, 0}, {2, 0}, {4, 0}, {1024, 0}, {0, 0},
};

namespace {

constexpr const char kDefaultUserPairs[] = "1 2, 2 3";
constexpr const char kThirteenInts[] = "%d %d %d %d %d %d %d %d %d %d %d %d %d";

// The thirteen choice fields in the order of the settings line.
std::array<int32_t*, 13> plots_choice_fields(StatDisplayOptions& o) {
    // The order is the layout of the stored settings line and is shared by load and save. A change
    // would make existing settings load into the wrong fields. The pointers refer into o and must
    // not outlive it.
    return {&o.influencePlot, &o.hotellingPlot, &o.explainedVariancePlot, &o.scoresPlots, &o.loadingsPlots,
            &o.pairA,         &o.pairB,         &o.userPairs,             &o.pairFlags[0], &o.pairFlags[1],
            &o.pairFlags[2],  &o.pairFlags[3],  &o.pairFlags[4]};
}

void plots_copy_text(std::array<char, 128>& field, const char* text) {
    // Text that is too long is cut to 127 characters and still terminated.
    std::snprintf(field.data(), field.size(), "%s", text);
}

// Scores (with scores) and loadings (with loadings) plots of the PC pair.
void plots_pair(ShellRecord* window, statObject* s, int a, int b, const StatDisplayOptions& o) {
    // The plot functions take their PCs from the workspace, so the pair is stored there first; it
    // stays there as the last pair shown.
    s->scoresPcX = a;
    s->scoresPcY = b;
    if (o.scoresPlots) stat_scores_plot_current(window, 0);
    if (o.loadingsPlots) stat_loadings_plot_current(window);
}

// Every plot of the set from the choice in o.
void plots_build_set(ShellRecord* window, statObject* s, StatDisplayOptions& o) {
    ViewerState* state = shell_viewer_state(window);
    // The switch and the function of each diagnostic plot, in the same order as sub_kinds below.
    // The functions replace an older plot themselves; a plot that is switched off is removed here.
    const std::pair<int32_t, void (*)(ShellRecord*)> diagnostics[] = {
        {o.influencePlot, stat_influence_plot_default},
        {o.hotellingPlot, stat_hotelling_t2_plot},
        {o.explainedVariancePlot, stat_explained_variance_plot},
    };
    const int sub_kinds[] = {kStatPlotInfluence, kStatPlotHotelling, kStatPlotExplainedVariance};
    for (std::size_t k = 0; k < 3; ++k) {
        if (diagnostics[k].first) diagnostics[k].second(window);
        else stat_remove_objects(state, kKindStatPlot, sub_kinds[k]);
    }
    if (!o.scoresPlots) stat_remove_objects(state, kKindStatPlot, kStatPlotScores);
    if (!o.loadingsPlots) stat_remove_objects(state, kKindStatPlot, kStatPlotLoadings);
    if (o.scoresPlots || o.loadingsPlots) {
        // There are five pair flags, and a pair needs two PCs: nPc 7 gives 3 pairs, 1,2 to 5,6,
        // and nPc 12 is held at 5.
        const int pairs = std::min(s->nPc / 2, 5);
        // Done once before the loop; inside it, each pair would remove the plots of the pair
        // before.
        if (o.scoresPlots) stat_remove_plots_if_replacing(window, kStatPlotScores);
        if (o.loadingsPlots) stat_remove_plots_if_replacing(window, kStatPlotLoadings);
        for (int k = 0; k < pairs; ++k)
            if (o.pairFlags[static_cast<std::size_t>(k)]) plots_pair(window, s, 2 * k + 1, 2 * k + 2, o);
    }
    // The typed pairs are drawn in addition to the flagged ones. Items that do not parse are
    // skipped without a message.
    if (o.userPairs)
        for (const std::string& item : stat_split_pc_pairs(o.userPcText.data())) {
            int a = 0, b = 0;
            if (stat_parse_pc_pair(item.c_str(), &a, &b) == 0 && a < s->maxPc && b < s->maxPc)
                plots_pair(window, s, a, b, o);
        }
    // The loadings spectra are removed whether or not the option is on, so switching it off clears
    // them too.
    stat_remove_objects(state, kKindLoading, -1);
    o.loadings1dPcs.fill(0);
    if (o.loadings1dFlag) {
        const std::vector<int> pcs = stat_loadings_1d_pcs(o.loadings1dText.data(), s->nPc);
        for (std::size_t k = 0; k < pcs.size(); ++k) {
            // Records which PCs are shown, in order; the entries after them stay 0 from the fill
            // above.
            o.loadings1dPcs[k] = pcs[k];
            stat_loadings_spectrum(window, s, pcs[k], k == 0 ? 0 : 1);
        }
    }
}

}  // namespace

void stat_remove_objects(ViewerState* state, int kind, int sub_kind) {
    const auto remove = tool_window_services().remove_object;
    if (state == nullptr || remove == nullptr) return;
    // Goes backwards because removing an object can move the later ones down; a forward loop would
    // then skip the next object.
    for (int i = state->object_count - 1; i >= 0; --i) {
        ViewerObject* o = state->objects[i].get();
        if (o == nullptr || o->kind != kind) continue;
        // The sub-kind is compared only for statistics plots, and a negative one matches them all.
        if (kind == kKindStatPlot && sub_kind >= 0 && o->sub_kind != sub_kind) continue;
        remove(state, o);
    }
}

void stat_remove_plots_if_replacing(ShellRecord* window, int sub_kind) {
    const statObject* s = stat_current(window);
    // With replacement switched off the older plots stay beside the new ones.
    if (s != nullptr && s->displayOptions.replacePlots)
        stat_remove_objects(shell_viewer_state(window), kKindStatPlot, sub_kind);
}

std::vector<std::string> stat_split_pc_pairs(const char* text) {
    std::vector<std::string> items;
    if (text == nullptr) return items;
    std::string item;
    for (const char* c = text;; ++c) {
        // The end of the text closes an item just like a separator, so the last item needs no
        // separator behind it.
        if (*c == '\0' || std::strchr(";,|", *c) != nullptr) {
            // Empty items, as from two commas in a row, are skipped. "1 2, 2 3" gives "1 2" and "
            // 2 3"; the leading blank stays and is skipped by stat_parse_pc_pair.
            if (!item.empty() && items.size() < kMaxPcItems) items.push_back(item.substr(0, kPcItemSize));
            item.clear();
            if (*c == '\0') break;
            continue;
        }
        item += *c;
    }
    return items;
}

int stat_parse_pc_pair(const char* item, int* a, int* b) {
    if (item == nullptr) return -1;
    while (*item == ' ') ++item;
    char* end = nullptr;
    const long first = std::strtol(item, &end, 10);
    // The first number has to be followed by a blank or the end, so "1-2" is rejected rather than
    // read as 1 and -2.
    if (end == item || (*end != ' ' && *end != '\0')) return -1;
    const char* rest = end;
    const long second = std::strtol(rest, &end, 10);
    // No second number was found, as for "3". a and b are written only after this test, so they
    // keep their values on failure; text after the second number is ignored.
    if (end == rest) return -1;
    *a = static_cast<int>(first);
    *b = static_cast<int>(second);
    return 0;
}

std::vector<int> stat_loadings_1d_pcs(const char* text, int n_pc) {
    std::vector<int> pcs;
    if (text == nullptr) return pcs;
    for (const char* c = text; *c != '\0' && pcs.size() < kMaxPcItems;) {
        // atoi gives 0 for text that is no number, and the range test then drops it. With n_pc 5,
        // "1,3,9" gives 1 and 3. Repeated numbers are kept.
        const int p = std::atoi(c);
        if (p > 0 && p <= n_pc) pcs.push_back(p);
        const char* comma = std::strchr(c, ',');
        if (comma == nullptr) break;
        c = comma + 1;
    }
    return pcs;
}

void stat_plot_choice_load(StatDisplayOptions* options) {
    StatDisplayOptions& o = *options;
    // A failed load is answered with the default text, so the form has something valid to show on
    // the first use.
    if (settings_load(kUserPcPairsKey, "%s", std::span<char>(o.userPcText)) != 0)
        plots_copy_text(o.userPcText, kDefaultUserPairs);
    if (settings_load(kLoadings1dTextKey, "%s", std::span<char>(o.loadings1dText)) != 0)
        plots_copy_text(o.loadings1dText, "1");
    o.loadings1dFlag = settings_load_int(kLoadings1dFlagKey, 0);
    std::array<int, 13> v{};
    // The thirteen values are taken together or not at all. The defaults switch on the three
    // diagnostic plots, scores and loadings, for the flagged pair 1,2 only, without typed pairs.
    if (settings_load(kPcaModelPlotKey, kThirteenInts, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8],
                      &v[9], &v[10], &v[11], &v[12]) != 0)
        v = {1, 1, 1, 1, 1, 1, 2, 0, 1, 0, 0, 0, 0};
    std::array<int32_t*, 13> f = plots_choice_fields(o);
    for (std::size_t i = 0; i < f.size(); ++i) *f[i] = v[i];
}

void stat_plot_choice_save(const StatDisplayOptions& options) {
    // A copy, because plots_choice_fields hands out writable pointers and the options here are
    // const.
    StatDisplayOptions o = options;
    std::array<int32_t*, 13> f = plots_choice_fields(o);
    settings_save_int(kLoadings1dFlagKey, o.loadings1dFlag);
    settings_save(kPcaModelPlotKey, kThirteenInts, *f[0], *f[1], *f[2], *f[3], *f[4], *f[5], *f[6], *f[7], *f[8], *f[9],
                  *f[10], *f[11], *f[12]);
    settings_save(kUserPcPairsKey, "%s", o.userPcText.data());
    settings_save(kLoadings1dTextKey, "%s", o.loadings1dText.data());
}

// Loads the stored plot choice, lets the user change it when askPlots is 1, and builds the whole
// set from it. The new choice goes into the workspace only after the form is accepted.
void stat_pca_model_plots(ShellRecord* window) {
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr) return;
    tool_window_set_layout(state, kStatLayoutTemplate);
    statObject* s = stat_current(window);
    if (stat_check_context(s, kStatContextPca, 0, 0) == nullptr) return;
    // The plot set is built from PC pairs, so a model with a single component is refused.
    if (s->maxPc < 2) {
        msg_info("one dimension only!\ncan not display 2D plots");
        return;
    }
    if (s->scores.empty()) {
        msg_info("nothing to display");
        return;
    }
    // The form works on a copy, so a cancel leaves the workspace's options as they were.
    StatDisplayOptions o = s->displayOptions;
    stat_plot_choice_load(&o);
    // A stored pair can come from a model with more PCs. With nPc 3, the pair 4,5 is replaced by
    // the last two, 2,3.
    if (o.pairA > s->nPc || o.pairB > s->nPc) {
        o.pairA = s->nPc - 1;
        o.pairB = s->nPc;
    }
    // Remembered because the replot path below forces replacement for this one call.
    const int32_t replace = o.replacePlots;
    const bool ask = o.askPlots == 1;
    if (ask) {
        if (!edit_pca_plot_kind(s->nPc, o.pairFlags.data(), &o.userPairs, std::span<char>(o.userPcText),
                                &o.influencePlot, &o.hotellingPlot, &o.explainedVariancePlot, &o.scoresPlots,
                                &o.loadingsPlots, &o.replacePlots, &o.loadings1dFlag, std::span<char>(o.loadings1dText)))
            return;
        stat_plot_choice_save(o);
    } else {
        // A replot without the form redraws the same set, so the old plots have to go.
        o.replacePlots = 1;
    }
    // Stored before the plots are built, because the plot functions read the options from the
    // workspace and not from o.
    s->displayOptions = o;
    plots_build_set(window, s, s->displayOptions);
    // Colours and display options are applied once the objects exist, as both work on the plots of
    // the window.
    stat_apply_group_colours(window, 0);
    stat_apply_display_options(window, s);
    place_new_object(window, 1);
    invalidate_layout(state);
    redraw_viewer(nullptr, window, nullptr);
    // Puts back the user's own setting after the forced replacement. After the form the new
    // setting is meant to stay.
    if (!ask) s->displayOptions.replacePlots = replace;
}

// --- PLS plots ---------------------------------------------------------------

const int kPlsPlotKinds[9] = {0x20000000, 0x40000000, 0x8000000, 0x10000000, 0x400000,
                              0x1000000,  0x800000,   0x2000000, 0x4000000};

namespace {

constexpr const char kPlsNineInts[] = "%d %d %d %d %d %d %d %d %d";

// The selection's texts with their keys and defaults.
struct PlsPlotText {
    const char* key;
    const char* fallback;
    // A pointer to the member, so load and save can run over one table instead of handling each
    // text separately.
    std::array<char, 256> PlsPlotSelection::*text;
};
constexpr PlsPlotText kPlsPlotTexts[] = {{kPlsUserTtKey, "1 2", &PlsPlotSelection::tt},
                                         {kPlsUserTuKey, "1", &PlsPlotSelection::tu},
                                         {kPlsUserUuKey, "1 2", &PlsPlotSelection::uu},
                                         {kPlsUserXlKey, "1 2", &PlsPlotSelection::xl},
                                         {kPlsUserYyKey, "1", &PlsPlotSelection::yy}};

// The pairs (or, with pairs false, the single numbers twice) of a text.
std::vector<std::pair<int, int>> pls_plot_items(const char* text, bool pairs) {
    std::vector<std::pair<int, int>> out;
    for (const std::string& item : stat_split_pc_pairs(text)) {
        int a = 0, b = 0;
        // With pairs an item needs two numbers. Otherwise the first number is used for both
        // indices, so "2" becomes 2,2. Range checks are left to pls_plot_list_build.
        if (pairs) {
            if (stat_parse_pc_pair(item.c_str(), &a, &b) == 0) out.emplace_back(a, b);
        } else if (std::sscanf(item.c_str(), "%d", &a) == 1) {
            out.emplace_back(a, a);
        }
    }
    return out;
}

// The switch, unit code and title of an entry.
struct PlsPlotKind {
    // An index into kPlsPlotKinds and into the nine switches, not an object sub-kind itself.
    int kind;
    int unit;
    std::string title;
};
PlsPlotKind pls_plot_kind(const PlsPlotEntry& e) {
    // Builds titles such as "T-scores 1,2" from the two indices.
    const auto pair = [&](const char* name) { return name + std::to_string(e.x_index) + "," + std::to_string(e.y_index); };
    // Code 8 on x means a running number instead of model data, so y_code alone tells these plots
    // apart.
    if (e.x_code == 8) {
        switch (e.y_code) {
            case 13: return {PlsPlotSelection::kDModX, 3, "DModX"};
            case 14: return {PlsPlotSelection::kDModY, 4, "DModY"};
            case 15: return {PlsPlotSelection::kR2X, 5, "R2X"};
            default: return {PlsPlotSelection::kR2Y, 5, "R2Y"};
        }
    }
    // Has to come before the plain test for x code 9 below, which stands for T against U; in the
    // other order the T-scores plots would get the wrong title and sub-kind.
    if (e.x_code == 9 && e.y_code == 9) return {PlsPlotSelection::kTScores, 9, pair("T-scores ")};
    if (e.x_code == 10) return {PlsPlotSelection::kUScores, 10, pair("U-scores ")};
    if (e.x_code == 9) return {PlsPlotSelection::kTUScores, 10, "T/U-scores " + std::to_string(e.x_index)};
    if (e.x_code == 11) return {PlsPlotSelection::kXLoadings, 7, pair("X-loadings ")};
    return {PlsPlotSelection::kYYstar, 10, "Y,Ystar " + std::to_string(e.x_index)};
}

}  // namespace

// Turns a data code and a 1-based index into plain values without the unused element 0. An unknown
// code, a missing model or missing data gives an empty vector, which pls_plot_show takes as
// nothing to draw.
std::vector<double> pls_plot_data(const statObject& s, int code, int index) {
    if (!s.plsModel) return {};
    const PlsModel& m = *s.plsModel;
    const int n = m.spectrumCount;
    const auto column = [&](const std::vector<double>& v, int rows, double factor) {
        std::vector<double> out;
        // Index 2 with 10 rows starts at 1 * 11 + 1 = 12. An index below 1 never reaches the
        // array, because the loop tests it. Unlike plots_column, a short array gives a shorter
        // result.
        const std::size_t first = static_cast<std::size_t>(index - 1) * (static_cast<std::size_t>(rows) + 1) + 1;
        for (int i = 0; i < rows && index >= 1 && first + static_cast<std::size_t>(i) < v.size(); ++i)
            out.push_back(v[first + static_cast<std::size_t>(i)] * factor);
        return out;
    };
    const auto fractions = [&](const std::vector<double>& v) {
        std::vector<double> out;
        // One value per selected component, from element 1 on; the index argument plays no part
        // for these codes.
        for (int k = 1; k <= m.selectedComponents && static_cast<std::size_t>(k) < v.size(); ++k)
            out.push_back(v[static_cast<std::size_t>(k)]);
        return out;
    };
    switch (code) {
        case 9: return column(m.xScores, n, 1.0);
        case 10: return column(m.yScores, n, 1.0);
        case 11: return column(m.xLoadings, m.xColumnCount, 1.0);
        case 13: return column(m.xResidualNorm, n, 1.0);
        case 14: return column(m.yResidualNorm, n, 1.0);
        case 15: return fractions(m.xResidualFraction);
        case 16: return fractions(m.yResidualFraction);
        // The measured and the fitted Y values are multiplied by the same scale, so they can be
        // compared in one plot.
        case 20: return s.yTable ? column(s.yTable->usedData, n, m.yScale) : std::vector<double>{};
        case 21: return column(m.yFitted, n, m.yScale);
        default: return {};
    }
}

void pls_plot_settings_load(PlsPlotSelection* selection) {
    PlsPlotSelection& p = *selection;
    std::array<int, 9>& v = p.on;
    // When the stored line cannot be read completely, all nine plots are switched on.
    if (settings_load(kPlsPlotsKey, kPlsNineInts, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]) != 0)
        v.fill(1);
    // Each text falls back on its own default, independent of the switches and of the other texts.
    for (const PlsPlotText& t : kPlsPlotTexts)
        if (settings_load(t.key, "%s", std::span<char>(p.*t.text)) != 0) str_copy_n((p.*t.text).data(), t.fallback, (p.*t.text).size());
}

void pls_plot_settings_save(const PlsPlotSelection& p) {
    const std::array<int, 9>& v = p.on;
    settings_save(kPlsPlotsKey, kPlsNineInts, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    for (const PlsPlotText& t : kPlsPlotTexts) settings_save(t.key, "%s", (p.*t.text).data());
}

// Turns the switches and typed texts into entries in drawing order. a limits the component numbers
// and q the Y column numbers.
std::vector<PlsPlotEntry> pls_plot_list_build(const PlsPlotSelection& p, int a, int q) {
    std::vector<PlsPlotEntry> list;
    using S = PlsPlotSelection;
    const int index_codes[] = {13, 14, 15, 16};
    // The first two codes read the column of component a, so they show the residuals at the chosen
    // model size. The last two hold one value per component and need no index.
    for (int k = 0; k < 4; ++k)
        if (p.on[static_cast<std::size_t>(k)]) list.push_back({8, index_codes[k], 0, k < 2 ? a : 0});
    // The texts in list order: T-scores, U-scores, T/U-scores, X-loadings, Y/Ystar.
    struct Text {
        int on;
        const char* text;
        bool pairs;
        // The highest index the text may name: a for components, q for Y columns.
        int x_code, y_code, limit;
    };
    const Text texts[] = {{p.on[S::kTScores], p.tt.data(), true, 9, 9, a},
                          {p.on[S::kUScores], p.uu.data(), true, 10, 10, a},
                          {p.on[S::kTUScores], p.tu.data(), false, 9, 10, a},
                          {p.on[S::kXLoadings], p.xl.data(), true, 11, 11, a},
                          {p.on[S::kYYstar], p.yy.data(), false, 20, 21, q}};
    for (const Text& t : texts) {
        if (!t.on) continue;
        // Numbers outside 1 to the limit are dropped without a message. With a = 2, "1 2, 2 3"
        // leaves only 1,2.
        for (const auto& [x, y] : pls_plot_items(t.text, t.pairs))
            if (x >= 1 && y >= 1 && x <= t.limit && y <= t.limit) list.push_back({t.x_code, t.y_code, x, y});
    }
    return list;
}

void pls_plot_range(std::span<const double> v, double* min, double* max) {
    plots_min_max(v, min, max);
    // Taken before any widening, so both margins are equal: 0 to 10 becomes -1 to 11. A range
    // narrower than 0.001 first gets 0.001 on each side, so 5 to 5 becomes 4.999 to 5.001.
    const double diff = *max - *min;
    if (diff < 0.001) {
        *min -= 0.001;
        *max += 0.001;
    }
    *min -= 0.1 * diff;
    *max += 0.1 * diff;
}

namespace {

// The read-outs of an X-loadings point's parents by the table's data type.
std::string pls_readout(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}
double pls_parent(const std::vector<double>& v, int i) {
    // A point without a parent value reads as 0 instead of reaching past the array.
    return i >= 0 && static_cast<std::size_t>(i) < v.size() ? v[static_cast<std::size_t>(i)] : 0.0;
}
void pls_readout_ms(PointDisplay* d, int i, std::string& out) { out = pls_readout("%.5f", pls_parent(d->parent_x, i)); }
void pls_readout_nmr(PointDisplay* d, int i, std::string& out) { out = pls_readout("%3.2f", pls_parent(d->parent_x, i)); }
void pls_readout_nmr_2d(PointDisplay* d, int i, std::string& out) {
    // For a 2D table the second axis is printed first.
    out = pls_readout("%3.2f", pls_parent(d->parent_y, i)) + ", " + pls_readout("%3.2f", pls_parent(d->parent_x, i));
}
void pls_readout_hplc(PointDisplay* d, int i, std::string& out) { out = pls_readout("%.2f", pls_parent(d->parent_x, i)); }
void pls_readout_lcms(PointDisplay* d, int i, std::string& out) { out = pls_readout("%.4f", pls_parent(d->parent_x, i)); }

// Chooses the number of decimals by data type; only the NMR type has a separate form for 2D
// tables. Other types give null.
PointTextCallback pls_readout_for(const BucketParams& b) {
    switch (b.dataType) {
        case kBucketMsType: return pls_readout_ms;
        case kBucketNmrType: return b.dimension == 2 ? pls_readout_nmr_2d : pls_readout_nmr;
        case kBucketHplcType: return pls_readout_hplc;
        case kBucketLcmsType: return pls_readout_lcms;
        default: return nullptr;
    }
}

// The name texts of the buckets in use.
std::vector<std::string> pls_bucket_names(const BucketTable& t) {
    std::vector<std::string> names;
    for (int k = 1; k <= t.nUsedBuckets; ++k) {
        const int b = static_cast<std::size_t>(k) < t.usedBucketIndex.size() ? t.usedBucketIndex[static_cast<std::size_t>(k)] : 0;
        // Same lookup as in plots_bucket_parents, so name k and parent k belong to the same
        // bucket. An unknown bucket gets an empty name rather than being left out.
        const bool known = b >= 1 && static_cast<std::size_t>(b) <= t.descriptors.size();
        names.emplace_back(known ? t.descriptors[static_cast<std::size_t>(b - 1)].label : "");
    }
    return names;
}

// A click on an R2X or R2Y point: the loadings spectrum of that component
// of a 1D table. The trace reads the workspace's loadings, which the PLS
// X-loadings replace during the call.
void pls_r2_point_cb(ShellRecord* window, ViewerObject*, int index) {
    statObject* s = stat_current(window);
    // Loadings spectra are drawn for one-dimensional tables only; a click on an R2 point of
    // another table does nothing.
    if (s == nullptr || !s->plsModel || !s->bt || !s->bt->b || s->bt->b->dimension != 1) return;
    const PlsModel& m = *s->plsModel;
    const std::size_t ld = static_cast<std::size_t>(s->bt->nBuckets) + 1;
    const int p = std::min(m.xColumnCount, s->bt->nUsedBuckets);
    // Copies the X-loadings into the layout of the workspace, with nBuckets + 1 rows per
    // component. With 100 buckets and 90 X columns, the first loading of component 2 moves from
    // element 92 to 102.
    std::vector<double> loadings(ld * static_cast<std::size_t>(std::max(m.componentCount, 0)), 0.0);
    for (int c = 1; c <= m.componentCount; ++c)
        for (int k = 1; k <= p; ++k)
            loadings[static_cast<std::size_t>(c - 1) * ld + static_cast<std::size_t>(k)] =
                m.xLoadings[static_cast<std::size_t>(c - 1) * (static_cast<std::size_t>(m.xColumnCount) + 1) + k];
    // Swapped in for the one call below and swapped back after it. A return between the two swaps
    // would leave the PLS loadings in place of the workspace's own.
    std::swap(s->loadings, loadings);
    // The clicked point counts from 0, the component from 1.
    stat_loadings_spectrum(window, s, index + 1, 0);
    std::swap(s->loadings, loadings);
}

// Static storage, because the objects keep a plain pointer to it; the empty entry marks the end.
MenuEntry g_pls_yystar_popup[] = {menu_separator(), menu_command("show prediction error ", 'e', pls_show_prediction_error),
                                  MenuEntry{}};

}  // namespace

const MenuEntry* pls_yystar_popup_menu(void) { return g_pls_yystar_popup; }

// Draws one entry of the list: fetches the values of both axes, then adds names, units and click
// behaviour by the kind of plot. An entry without usable data is skipped quietly.
void pls_plot_show(ShellRecord* window, const PlsPlotEntry& e) {
    statObject* s = stat_current(window);
    if (s == nullptr || !s->plsModel) {
        msg_info(" no valid PLS data available ");
        return;
    }
    // y is fetched first, because the running numbers on x take their count from it.
    std::vector<double> y = pls_plot_data(*s, e.y_code, e.y_index);
    std::vector<double> x;
    if (e.x_code == 8) {
        for (std::size_t i = 0; i < y.size(); ++i) x.push_back(static_cast<double>(i) + 1.0);
    } else {
        x = pls_plot_data(*s, e.x_code, e.x_index);
    }
    // Two axes of different length cannot be paired into points, for example when one array ended
    // early.
    if (y.empty() || x.size() != y.size()) return;
    const PlsPlotKind kind = pls_plot_kind(e);
    StatPlotRequest r = plots_base_request(window, s, kind.title.c_str(), kPlsPlotKinds[kind.kind]);
    pls_plot_range(x, &r.x_min, &r.x_max);
    pls_plot_range(y, &r.y_min, &r.y_max);
    r.point_count = static_cast<int32_t>(y.size());
    // Plots of spectra carry the spectrum names.
    if (kind.unit == 3 || kind.unit == 4 || kind.unit == 9 || kind.unit == 10) r.point_labels = plots_spectrum_labels(s);
    const bool loadings = e.x_code == 11;
    BucketTable* t = s->bt.get();
    // X-loadings points carry their buckets' positions and names.
    if (loadings && t != nullptr) {
        plots_bucket_parents(t, &r.parent_x, &r.parent_y);
        r.parent_x.resize(y.size(), 0.0);
        r.parent_y.resize(y.size(), 0.0);
        if (t->b) {
            r.x_unit = t->b->unitCode1;
            r.y_unit = t->b->unitCode2;
        }
        r.point_labels = pls_bucket_names(*t);
    }
    // Labels are matched by position, so a list of another length is dropped altogether rather
    // than shown against the wrong points. Without labels the point callback below is not set
    // either.
    if (r.point_labels.size() != y.size()) r.point_labels.clear();
    // A click on a spectrum's point loads that spectrum.
    if (!loadings && !r.point_labels.empty()) r.point_callback = stat_point_callback;
    r.x_values = std::move(x);
    r.y_values = std::move(y);
    // Only T-scores plots carry their component numbers in the request.
    if (e.x_code == 9 && e.y_code == 9) {
        r.pc_x = e.x_index;
        r.pc_y = e.y_index;
    }
    // Index plots have one data axis and a display option of their own; the other plots are 2D
    // point plots.
    r.dimension = e.x_code == 8 ? 1 : 2;
    r.unit_code = kind.unit;
    r.display_option = e.x_code == 8 ? 1 : 6;
    // These plots carry no labels, so no callback has been set above; a click leads to the
    // loadings spectrum of the component.
    if (kind.unit == kUnitExplainedVariance) r.point_callback = pls_r2_point_cb;  // R2X, R2Y
    ViewerObject* o = plots_create(window, std::move(r));
    if (o == nullptr) return;
    if (loadings && t != nullptr && t->b) {
        o->display_switch = t->b->dimension;
        // The read-out is attached to the new record, so it can only be set once the object
        // exists. It formats the parent positions stored in the request above.
        point_display_set_parent(stat_plot_record(o, o->data_set_count - 1), pls_readout_for(*t->b));
    }
    // x code 20 is the plot of measured against fitted Y values, the only one given the prediction
    // error entry.
    if (e.x_code == 20) o->extra_popup = g_pls_yystar_popup;
}

// Asks for the selection, stores it, and replaces the PLS plots of the window by the entries built
// from it.
void stat_view_pls_plots(plat::Window, void* w, void*) {
    ShellRecord* window = static_cast<ShellRecord*>(w);
    statObject* s = stat_current(window);
    if (stat_check_context(s, kStatContextPls, 0, 0) == nullptr) return;
    if (!s->plsModel) {
        msg_info("do PLS first");
        return;
    }
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr) return;
    s->displayOptions.displayFlag2 = 1;
    tool_window_set_layout(state, kStatLayoutTemplate);
    PlsPlotSelection p;
    pls_plot_settings_load(&p);
    using S = PlsPlotSelection;
    // A cancel returns before anything is saved or removed, so the plots on screen stay.
    if (edit_pls_plot({&p.on[S::kTScores], p.tt}, {&p.on[S::kTUScores], p.tu}, {&p.on[S::kUScores], p.uu},
                      {&p.on[S::kXLoadings], p.xl}, {&p.on[S::kYYstar], p.yy}, &p.on[S::kDModX], &p.on[S::kDModY],
                      &p.on[S::kR2X], &p.on[S::kR2Y]) == 0)
        return;
    pls_plot_settings_save(p);
    const PlsModel& m = *s->plsModel;
    // Component numbers are limited by the selected components, not by all calculated ones.
    const std::vector<PlsPlotEntry> list = pls_plot_list_build(p, m.selectedComponents, m.yColumnCount);
    // The window shows the new selection only.
    for (int kind : kPlsPlotKinds) stat_remove_objects(state, kKindStatPlot, kind);
    for (const PlsPlotEntry& e : list) pls_plot_show(window, e);
    // Applied after the loop, so the colours reach all the new plots in one go before the redraw.
    stat_apply_group_colours(window, 0);
    invalidate_layout(state);
    redraw_viewer(nullptr, window, nullptr);
}

