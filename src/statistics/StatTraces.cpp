/*
 * Turns the results kept in a statObject (loadings, column means, bucket values and scores) into
 * plots, and loads the source spectrum behind a clicked score point. The point functions compute
 * the y values, show_trace puts them into the loading plot, and the scores overview builds a
 * request of its own. The traces share displayOptions.displayScale: the bucket spectrum sets it
 * and the mean and loadings traces divide by the value they find, so the bucket spectrum has to
 * come first for a common scale. stat_point_callback drives the whole sequence from one click and
 * reapplies the exclusion regions at the end.
 */
#include "statistics/StatTraces.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "vuvod/bucket_lib.h"
#include "data/fb_lib.h"
#include "data/io_ms.h"
#include "data/shared_records.h"
#include "display/graph_lib.h"
#include "forms/edit_lib_1.h"
#include "statistics/StatLoad.h"
#include "statistics/StatObject.h"
#include "statistics/StatPlots.h"
#include "statistics/StatViewer.h"
#include "statistics/stat_display_request.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_input_mode.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_tool_window.h"

namespace {

constexpr const char kNoLoadings[] = "no loadings data available";
constexpr const char kCannotDisplay[] = "can not display loadings spectrum";
// Sets the overview apart from other plots of kind kKindStatPlot, so that stat_scores_overview can
// ask for the removal of the previous overview by this sub kind.
constexpr int kOverviewSubKind = 4;
constexpr int kNmr2dKind = 4;
constexpr int kMsDataType = 0x80000;
// This name and the next double as tags: show_trace stores them as the trace's description and
// trace_description compares the info text with them, so both places must use the same constants.
constexpr const char kAverageTrace[] = "average";
constexpr const char kSpectrumTrace[] = "spectrum";

// The bucket numbers (1-based) of the buckets in use, in use order.
int used_bucket(const BucketTable* t, int k) {
    // usedBucketIndex is read from index 1. A k beyond its end gives 0, which no bucket has as its
    // number, and callers skip such an entry.
    return static_cast<std::size_t>(k) < t->usedBucketIndex.size() ? t->usedBucketIndex[static_cast<std::size_t>(k)] : 0;
}

// Places the values of the used buckets on the table's bucket points.
std::vector<double> place_used(const BucketTable* t, const std::vector<double>& used) {
    // Buckets not in use keep the value 0. With 5 buckets, of which 2 and 4 are in use, the values
    // {7, 9} become {0, 7, 0, 9, 0}.
    std::vector<double> points(static_cast<std::size_t>(std::max(t->nBuckets, 0)), 0.0);
    for (int k = 1; k <= t->nUsedBuckets && static_cast<std::size_t>(k) <= used.size(); ++k) {
        const int b = used_bucket(t, k);
        if (b >= 1 && b <= t->nBuckets) points[static_cast<std::size_t>(b - 1)] = used[static_cast<std::size_t>(k - 1)];
    }
    return points;
}

void divide_by_scale(const statObject* s, std::vector<double>* v) {
    const double scale = s->displayOptions.displayScale;
    // Scales of 1 or less change nothing, so small values are never enlarged; with a scale of 4 a
    // value of 2 becomes 0.5.
    if (scale > 1.0)
        for (double& e : *v) e /= scale;
}

// The description of a trace of the loading plot, told by the name it was
// made with: the mean and bucket spectra name themselves, a loadings trace
// gives its info text.
void trace_description(void* file, ViewerObject* o, int i) {
    auto* f = static_cast<std::FILE*>(file);
    if (f == nullptr || o == nullptr) return;
    const char* info_text = data_set_info(o, i);
    // A missing info text is treated as empty, matches neither tag and so ends in the last branch
    // as a blank line.
    const std::string info = info_text != nullptr ? info_text : "";
    if (info == kAverageTrace) {
        std::fputs("buckets of mean spectrum\n", f);
    } else if (info == kSpectrumTrace) {
        const char* label = data_set_label(o, i);
        if (label != nullptr && *label != '\0') std::fprintf(f, "buckets of spectrum %s\n", label);
        else std::fputs("buckets of spectrum\n", f);
    } else {
        std::fprintf(f, "%s\n", info.c_str());
    }
}

// Creates the trace in the first loading plot (made current) with input
// mode; the current object comes back when the creation fails.
int show_trace(ShellRecord* window, statObject* s, std::vector<double> points, const char* name, const std::string& legend,
               int mode) {
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr || !s->bt || !s->bt->b) return -1;
    ViewerObject* saved = state->current;
    StatPlotRequest r;
    r.window = window;
    r.object_kind = kKindLoading;
    // The count is taken before points is moved into the request; after the move the vector can no
    // longer be asked for its size.
    r.point_count = static_cast<int32_t>(points.size());
    r.y_values = std::move(points);
    stat_bucket_axis(*s->bt->b, &r.x_min, &r.x_max);
    r.description = name;
    r.data_title = legend;
    r.description_writer = trace_description;
    // The new trace goes by the current object, so the first loading plot is selected before the
    // creation. When there is none, the selection stays as it was.
    for (int k = 0; k < state->object_count; ++k)
        if (state->objects[k] && state->objects[k]->kind == kKindLoading) {
            select_object_ptr(state, state->objects[k].get());
            break;
        }
    // The scope is a named local so that it is still alive while tool_window_create_object runs
    // below.
    InputModeScope scope(state, mode);
    std::unique_ptr<StatPlotRequest> request = stat_display_request_new(std::move(r));
    ViewerObject* o = request ? tool_window_create_object(request.get()) : nullptr;
    if (o == nullptr) {
        msg_info(kCannotDisplay);
        if (saved != nullptr) select_object_ptr(state, saved);
        return -1;
    }
    return 0;
}

}  // namespace

// Both ends are shifted by the same half bucket, so the distance between them stays the table's
// range: from[0] = 10, to[0] = 0 and a height of 0.5 give 10.25 and 0.25. NMR tables take index 0
// and the height, other tables index 1 and the width.
void stat_bucket_axis(const BucketParams& b, double* first, double* last) {
    if ((b.dataType & kBucketNmrType) != 0) {
        *first = b.from[0] + b.height / 2.0;
        *last = b.to[0] + b.height / 2.0;
    } else {
        *first = b.to[1] + b.width / 2.0;
        *last = b.from[1] + b.width / 2.0;
    }
}

// Returns one value per bucket, or per grid step for an advanced table. An empty vector means
// there is nothing to show; when the loadings are missing or too short for pc, the message has
// already been given here, so callers just return.
std::vector<double> stat_loadings_points(statObject* s, int pc) {
    const BucketTable* t = s->bt.get();
    // Loadings lie component after component in columns of nBuckets + 1 values with the first one
    // unused, even when fewer buckets are in use. With 3 buckets the stride is 4, so the first
    // used bucket of component 2 is at index 5.
    const std::size_t ld = static_cast<std::size_t>(t->nBuckets) + 1;
    if (s->loadings.empty() || pc < 1 || s->loadings.size() < static_cast<std::size_t>(pc) * ld) {
        msg_info(kNoLoadings);
        return {};
    }
    std::vector<double> used;
    for (int k = 1; k <= t->nUsedBuckets; ++k) used.push_back(s->loadings[static_cast<std::size_t>(pc - 1) * ld + k]);
    const BucketParams& b = *t->b;
    std::vector<double> points;
    if ((b.format & kBucketAdvancedFormat) != 0) {
        // Buckets of a peak list lie on a grid of the axis's resolution.
        const bool lcms = b.dataType == kBucketLcmsType;
        const double resolution = b.dimension == 1 ? b.height : b.width;
        double first = 0, last = 0;
        stat_bucket_axis(b, &first, &last);
        // The number of steps follows from the range: 10 down to 0 at a resolution of 0.5 gives 20
        // points. A resolution of 0 or less gives none, which avoids the division and returns an
        // empty vector.
        const int n = resolution > 0 ? static_cast<int>(std::fabs(first - last) / resolution) : 0;
        points.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0);
        for (int k = 1; k <= t->nUsedBuckets; ++k) {
            const int bucket = used_bucket(t, k);
            if (bucket < 1 || static_cast<std::size_t>(bucket) > t->descriptors.size()) continue;
            const double position = t->descriptors[static_cast<std::size_t>(bucket - 1)].values[0];
            // The distance from the start of the axis is counted in steps, upwards for LC-MS and
            // downwards otherwise: from[0] = 10, position 7.5 and resolution 0.5 give index 5.
            const double at = lcms ? (position - b.from[1]) / resolution : (b.from[0] - position) / resolution;
            const auto index = static_cast<long>(at);
            // Positions outside the grid are dropped. When two buckets fall on the same step, the
            // later one in use order replaces the earlier.
            if (index >= 0 && index < n) points[static_cast<std::size_t>(index)] = used[static_cast<std::size_t>(k - 1)];
        }
    } else {
        points = place_used(t, used);
    }
    divide_by_scale(s, &points);
    return points;
}

std::vector<double> stat_average_points(statObject* s) {
    const BucketTable* t = s->bt.get();
    // Only columnMeans is read below, but missing loadings are taken as the sign that there is no
    // model yet, with the same message as for a loadings trace.
    if (s->loadings.empty()) {
        msg_info(kNoLoadings);
        return {};
    }
    std::vector<double> used;
    for (int k = 1; k <= t->nUsedBuckets; ++k)
        used.push_back(static_cast<std::size_t>(k) < s->columnMeans.size() ? s->columnMeans[static_cast<std::size_t>(k)] : 0.0);
    std::vector<double> points = place_used(t, used);
    divide_by_scale(s, &points);
    return points;
}

// Besides returning the values this sets displayScale, which stays in the options and is then used
// by the mean and loadings traces drawn after it.
std::vector<double> stat_bucket_spectrum_points(statObject* s, int i) {
    const BucketTable* t = s->bt.get();
    if (s->loadings.empty()) {
        msg_info(kNoLoadings);
        return {};
    }
    // The scale starts again at 1 for each spectrum; otherwise the maximum of an earlier, stronger
    // spectrum would survive.
    s->displayOptions.displayScale = 1.0;
    // i counts the used spectra from 0 while usedSpectrumIndex is read from 1, hence the + 1. An i
    // out of range gives o = 0, and every value then becomes 0.
    const int o = i >= 0 && static_cast<std::size_t>(i) + 1 < t->usedSpectrumIndex.size()
                      ? t->usedSpectrumIndex[static_cast<std::size_t>(i) + 1]
                      : 0;
    const double norm = t->computedScale != 0.0 ? t->computedScale : 1.0;
    std::vector<double> used;
    for (int k = 1; k <= t->nUsedBuckets; ++k) {
        const int b = used_bucket(t, k);
        // Each bucket has a column of nSpectra + 1 values with the first unused: with 4 spectra,
        // bucket 3 and spectrum 2 are at 2 * 5 + 2 = 12. For b = 0 the unsigned subtraction wraps
        // round, but the b >= 1 test below comes before the access.
        const std::size_t at = static_cast<std::size_t>(b - 1) * (static_cast<std::size_t>(t->nSpectra) + 1) +
                               static_cast<std::size_t>(o);
        const double v = b >= 1 && o >= 1 && at < t->data.size() ? t->data[at] / norm : 0.0;
        // The scale ends as the largest magnitude above 1, or 1 if there is none. Values of 0.5,
        // -3 and 2 give 3, so the strongest one is drawn as -1.
        if (std::fabs(v) > 1.0 && std::fabs(v) > s->displayOptions.displayScale) s->displayOptions.displayScale = std::fabs(v);
        used.push_back(v);
    }
    std::vector<double> points = place_used(t, used);
    divide_by_scale(s, &points);
    return points;
}

int stat_loadings_spectrum(ShellRecord* window, statObject* s, int pc, int add) {
    BucketTable* t = stat_check_context(s, 0, 0, 0);
    if (t == nullptr || !t->b) return -1;
    const BucketParams& b = *t->b;
    const bool lcms = b.dataType == kBucketLcmsType;
    if (b.dimension != 1 && !lcms) {
        msg_info("1D Loadings only available for 1D or LC_MS data");
        return -1;
    }
    // An axis 1 range smaller than one bucket width is refused, for example 0.5 with a width of 1.
    // loadings1dFlag is cleared too, so the option does not stay switched on for a table that
    // cannot show it.
    if (lcms && std::fabs(b.to[1] - b.from[1]) < b.width) {
        s->displayOptions.loadings1dFlag = 0;
        msg_info("1D loadings only available if no bucketing along time axis");
        return -1;
    }
    std::vector<double> points = stat_loadings_points(s, pc);
    if (points.empty()) return -1;
    char name[32], legend[64];
    std::snprintf(name, sizeof name, "loadings PC %d", pc);
    std::snprintf(legend, sizeof legend, "   \nloading spectrum of PC %d (orange)\n", pc);
    // A nonzero add does not add a trace but passes kInputReplaceLast; 0 passes kInputAddSameKind,
    // which is what extended_traces uses.
    if (show_trace(window, s, std::move(points), name, legend, add ? kInputReplaceLast : kInputAddSameKind) != 0)
        return -1;
    if (lcms) {
        ViewerState* state = shell_viewer_state(window);
        ViewerObject* o = state != nullptr ? state->current : nullptr;
        // This relies on show_trace leaving the plot it drew into as the current object, with the
        // new trace as its last data set.
        if (o != nullptr && o->data_set_count > 0)
            if (SpectrumHeader* h = object_data_header(o, o->data_set_count - 1)) {
                h->DataTypeCode = kMsDataType;
                // The header gets the full range as its width, and as its low edge the same value
                // that stat_bucket_axis returns as the first end for LC-MS tables. A change to one
                // formula has to be made in both places.
                h->width[0] = h->width[1] = b.to[1] - b.from[1];
                h->low_edge[0] = h->low_edge[1] = b.to[1] + b.width / 2.0f;
            }
    }
    return 0;
}

int stat_average_spectrum(ShellRecord* window, statObject* s) {
    if (stat_check_context(s, 0, 0, 0) == nullptr) return -1;
    std::vector<double> points = stat_average_points(s);
    if (points.empty()) return -1;
    return show_trace(window, s, std::move(points), kAverageTrace, "   \naverage bucket spectrum (red)\n", kInputAddSameKind);
}

int stat_bucket_spectrum(ShellRecord* window, statObject* s, int i) {
    BucketTable* t = stat_check_context(s, 0, 0, 0);
    if (t == nullptr) return -1;
    std::vector<double> points = stat_bucket_spectrum_points(s, i);
    if (points.empty()) return -1;
    // usedSpectrumPaths is indexed from 0, unlike usedSpectrumIndex. A missing or null entry gives
    // an empty label, so the legend is still built.
    const char* label = static_cast<std::size_t>(i) < t->usedSpectrumPaths.size() && t->usedSpectrumPaths[static_cast<std::size_t>(i)]
                            ? t->usedSpectrumPaths[static_cast<std::size_t>(i)]
                            : "";
    return show_trace(window, s, std::move(points), kSpectrumTrace,
                      std::string("   \nbucket spectrum of ") + label + " (green)\n", kInputAddSameKind);
}

void stat_overview_range(const std::vector<double>& y, double margin, double* low, double* high) {
    // Both limits start at 0, so zero is always inside the range. The values 2 and 5 with a margin
    // of 0.1 span 0 to 5 and give -0.5 to 5.5; an empty list gives 0 and 0.
    double lo = 0.0, hi = 0.0;
    for (const double v : y) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const double w = hi - lo;
    *low = lo - margin * w;
    *high = hi + margin * w;
}

int stat_scores_overview(ShellRecord* window, statObject* s, int i) {
    BucketTable* t = stat_check_context(s, 0, 0, 0);
    ViewerState* state = shell_viewer_state(window);
    if (t == nullptr || state == nullptr) return -1;
    const int mp = s->maxPc;
    const std::size_t ld = static_cast<std::size_t>(t->nSpectra) + 1;
    // The scores must hold all maxPc columns, because the plot covers every calculated component
    // and not just the nPc in use. i counts the used spectra from 0.
    if (s->scores.empty() || mp < 1 || s->scores.size() < static_cast<std::size_t>(mp) * ld || i < 0 || i >= t->nUsedSpectra) {
        msg_info("no scores data available");
        return -1;
    }
    StatPlotRequest r;
    r.window = window;
    r.title = "scores overview";
    r.object_kind = kKindStatPlot;
    r.sub_kind = kOverviewSubKind;
    r.dimension = 2;
    r.point_count = mp;
    for (int k = 1; k <= mp; ++k) {
        r.x_values.push_back(k);
        // Scores are stored by component in columns of nSpectra + 1 values with the first unused.
        // With 10 spectra, component 3 of spectrum i = 2 is at 2 * 11 + 3 = 25.
        r.y_values.push_back(s->scores[static_cast<std::size_t>(k - 1) * ld + static_cast<std::size_t>(i) + 1]);
    }
    // The margin is stored before stat_plot_display_block reads the options, so the request
    // carries the same 0.1 as the two ranges computed next.
    s->displayOptions.scoresMargin = 0.1;
    stat_overview_range(r.y_values, 0.1, &r.y_min, &r.y_max);
    stat_overview_range({0.0, static_cast<double>(mp)}, 0.1, &r.x_min, &r.x_max);
    r.x_axis_text = "PC";
    r.display_options = stat_plot_display_block(s->displayOptions);
    r.label_mode = stat_plot_label_mode(s->displayOptions);
    const char* name = static_cast<std::size_t>(i) < t->usedSpectrumPaths.size() && t->usedSpectrumPaths[static_cast<std::size_t>(i)]
                           ? t->usedSpectrumPaths[static_cast<std::size_t>(i)]
                           : "";
    r.description = name;
    char counts[256];
    // The cumulated variance is looked up at nPc itself, not nPc - 1; a vector too short for that
    // is reported as 0%.
    const double explained = static_cast<std::size_t>(s->nPc) < s->cumExplainedVariance.size()
                                 ? s->cumExplainedVariance[static_cast<std::size_t>(s->nPc)]
                                 : 0.0;
    std::snprintf(counts, sizeof counts,
                  "number of spectra: %d\nnumber of buckets: %d\n    \nPCA model info: \nnumber of considered spectra   "
                  ": %d\nnumber of considered buckets   : %d\nnumber of Principal components : %d\ntotal explained "
                  "variance       : %.2f%%",
                  t->nSpectra, t->nBuckets, t->nUsedSpectra, t->nUsedBuckets, s->nPc, explained);
    r.data_title = std::string("   \nplot of all scores of spectrum ") + name + "\n   \nnumber of PC (x-axis), scores (y-axis)\n   \n" +
                   "bucket table info:\nbucket table name: " + t->location.file_name + "\n" + counts;
    // The old objects go before the new one is created, so a failed creation leaves no overview at
    // all. Callers holding object pointers must expect them to be gone after this call.
    stat_remove_objects(state, kKindStatPlot, kOverviewSubKind);
    stat_remove_objects(state, kNmr2dKind, -1);
    InputModeScope scope(state, kInputNew);
    std::unique_ptr<StatPlotRequest> request = stat_display_request_new(std::move(r));
    ViewerObject* o = request ? tool_window_create_object(request.get()) : nullptr;
    if (o == nullptr) {
        msg_info("can not display points");
        return -1;
    }
    // The point of the PCs in use is marked.
    PointDisplay* p = o->data_set_count > 0 ? stat_plot_record(o, o->data_set_count - 1) : nullptr;
    // Point k of the plot belongs to component k + 1, so nPc = 3 marks index 2. For nPc = 0 the
    // cast wraps round, and the nPc >= 1 test below rejects it.
    const auto mark = static_cast<std::size_t>(s->nPc - 1);
    if (p != nullptr && s->nPc >= 1 && mark < p->selection_flags.size() && mark < p->selection_colours.size()) {
        p->selection_flags[mark] = kSelectSquare;
        p->selection_colours[mark] = gr_foreground_colour();
    }
    return 0;
}

// --- the point callback ------------------------------------------------------------

namespace {

// These two are the msSource values that need a conversion before display; for other values
// stat_spectrum_source returns the path unchanged.
constexpr int kSourceXmlPeakList = 0;
constexpr int kSourceAsciiSpectra = 1;
constexpr double kDefaultDspThreshold = 200.0;
constexpr double kZeroThresholdValue = 1500.0;
constexpr int kNmrObjectKinds = kKind1D | kKind2D | kKind3D | kKind4D;

// The intensity threshold of ASCII mass spectra: the bucketing threshold of
// an advanced table, else the one stored with the table, else the
// spectrum's peak threshold file or the user's answer (then stored with the
// table). False when the form is cancelled.
bool ascii_threshold(BucketTable* t, const char* path, double* threshold) {
    if ((t->b->format & kBucketAdvancedFormat) != 0) {
        *threshold = t->b->trMin;
    } else if (t->msThreshold != 0.0) {
        *threshold = t->msThreshold;
    } else {
        float from_file = 0.0f;
        if (ms_read_peak_threshold(path, &from_file, nullptr, nullptr, nullptr, nullptr) == 0) {
            *threshold = from_file;
        } else {
            int kind = 0;
            double value = kDefaultDspThreshold;
            // The previous answer is offered as the default. When it cannot be read, both
            // variables are set again so that a partly read setting does not mix with the
            // defaults.
            if (settings_load(kDspSourceKey, "%d %F", &kind, &value) != 0) {
                kind = 0;
                value = kDefaultDspThreshold;
            }
            // Cancelling returns before msThreshold is set, so the question comes again at the
            // next click.
            if (!ask_double("absolute intensity threshold for peak display", &value)) return false;
            // kind is written back as it was read, because both values share one setting and only
            // the threshold was asked for here.
            settings_save(kDspSourceKey, "%d %F", kind, value);
            *threshold = value;
        }
        // The value is stored before the replacement of 0 below. A stored 0 means "not known yet"
        // to the test above, so the next call looks for a threshold again.
        t->msThreshold = *threshold;
    }
    // This applies to all the sources above: a threshold of exactly 0 is replaced by 1500 for the
    // import, while other values pass through unchanged.
    if (*threshold == 0.0) *threshold = kZeroThresholdValue;
    return true;
}

// The last NMR object (1D to 4D) of the window, or null.
ViewerObject* last_nmr_object(ViewerState* state) {
    for (int k = state->object_count - 1; k >= 0; --k) {
        ViewerObject* o = state->objects[k].get();
        // kKindFlag is masked out first so that this bit alone cannot make an object count as NMR.
        // Searching from the end finds the object added last.
        if (o != nullptr && (o->kind & ~kKindFlag & kNmrObjectKinds) != 0) return o;
    }
    return nullptr;
}

// The colour of the clicked point of the object's first data set, or -1.
int point_colour(ViewerObject* object, int index) {
    const PointDisplay* p = object != nullptr && object->data_set_count > 0 ? stat_plot_record(object, 0) : nullptr;
    return p != nullptr && static_cast<std::size_t>(index) < p->colours.size() ? p->colours[static_cast<std::size_t>(index)]
                                                                               : -1;
}

// The traces of a PCA's extended display for spectrum i.
void extended_traces(ShellRecord* window, statObject* s, ViewerState* state, int i) {
    // Old loading plots go first, so the new traces do not pile up on those of the previous click.
    // The bucket spectrum must then be drawn before the other two because it sets displayScale.
    // Results are ignored on purpose of independence: one trace that cannot be shown does not stop
    // the rest.
    stat_remove_objects(state, kKindLoading, -1);
    if (s->bt->b->dimension == 1) {
        stat_bucket_spectrum(window, s, i);
        stat_average_spectrum(window, s);
        stat_loadings_spectrum(window, s, 1, 0);
    }
    stat_scores_overview(window, s, i);
}

}  // namespace

// There are three outcomes to keep apart: no value means the user cancelled the threshold form, an
// empty string means there is no path or the conversion failed, and anything else is the path to
// load. The callback stops on the first but still draws the traces on the second.
std::optional<std::string> stat_spectrum_source(statObject* s, int i) {
    BucketTable* t = s->bt.get();
    const char* path = static_cast<std::size_t>(i) < t->usedSpectrumPaths.size() ? t->usedSpectrumPaths[static_cast<std::size_t>(i)]
                                                                                  : nullptr;
    if (path == nullptr || path[0] == '\0') return std::string();
    char converted[kFbPathSize] = {};
    if (t->msSource == kSourceXmlPeakList)
        return ms_xml_peaklist_to_2rr(path, converted, sizeof converted) == 0 ? std::string(converted) : std::string();
    if (t->msSource == kSourceAsciiSpectra) {
        double threshold = 0.0;
        if (!ascii_threshold(t, path, &threshold)) return std::nullopt;
        return ms_import_ascii_dir(path, converted, sizeof converted, threshold, t->b->cleanUp) == 0
                   ? std::string(converted)
                   : std::string();
    }
    return std::string(path);
}

void stat_point_callback(ShellRecord* window, ViewerObject* object, int index) {
    ViewerState* state = shell_viewer_state(window);
    statObject* s = state != nullptr ? state->stat_current : nullptr;
    BucketTable* t = stat_check_context(s, 0, 0, 0);
    if (t == nullptr || !t->b || index < 0 || index >= t->nUsedSpectra) return;
    // The colour is read from the clicked plot now, because extended_traces may remove that plot.
    const int colour = point_colour(object, index);
    const std::optional<std::string> source = stat_spectrum_source(s, index);
    // A cancelled threshold form ends the click here, before the selection, the plots or the input
    // mode have changed.
    if (!source) return;
    ViewerObject* saved = state->current;
    InputModeScope mode(state);
    // selectedSpectrum counts from 1, while index and the path list count from 0.
    s->selectedSpectrum = index + 1;
    if (s->statContext == kStatContextPca && s->displayOptions.extendedDisplay) extended_traces(window, s, state, index);
    // A source that could not be converted loads nothing.
    if (!source->empty()) {
        // The spectrum joins the window's last NMR object when there is one; otherwise the input
        // mode is switched so that a new object is made for it.
        if (ViewerObject* nmr = last_nmr_object(state)) select_object_ptr(state, nmr);
        else state->input_mode = kInputNew;
        std::vector<std::string> names{*source};
        std::vector<int> colours;
        // colours stays empty when the option is off or the point has no colour (-1), so no colour
        // is passed on.
        if (s->displayOptions.usePointColour && colour >= 0) colours.push_back(colour);
        stat_load_data_sets(window, s, names, colours);
    }
    // This runs after the load so that the object just loaded also receives the exclusion regions.
    if (!t->exclusionCopy.empty() && s->displayOptions.showExclusionAreas) stat_apply_display_options(window, s);
    // The clicked plot stays current when the traces did not remove it.
    for (int k = 0; k < state->object_count; ++k)
        if (state->objects[k].get() == saved) select_object_ptr(state, saved);
}

// --- display options ---------------------------------------------------------------

void stat_show_exclusions(ViewerState* state, const statObject* s) {
    const BucketTable* t = s->bt.get();
    const bool show = t != nullptr && s->displayOptions.showExclusionAreas && !t->exclusionCopy.empty();
    for (int i = 0; i < state->object_count && i < kMaxObjects; ++i) {
        ViewerObject* o = state->objects[i].get();
        if (o == nullptr || o->kind == kKindStatPlot || o->kind == kKindLoading) continue;
        // The bars are cleared before show is tested, so switching the option off, or having no
        // exclusions, also removes those drawn earlier.
        o->region_bars.clear();
        o->region_bar_switch = show ? 1 : 0;
        if (!show) continue;
        // Whole regions only: four values each, as the viewer draws them.
        const std::size_t whole = t->exclusionCopy.size() / 4 * 4;
        // With 10 stored values, 10 / 4 * 4 = 8 are copied and the incomplete rest is left out.
        // Each object holds its own copy, so a change to exclusionCopy shows only after this
        // function has run again.
        o->region_bars.assign(t->exclusionCopy.begin(), t->exclusionCopy.begin() + static_cast<std::ptrdiff_t>(whole));
    }
}

void stat_apply_display_options(ShellRecord* window, statObject* s) {
    ViewerState* state = shell_viewer_state(window);
    // A null s is accepted and does nothing; the test has to stay ahead of stat_show_exclusions,
    // which dereferences both pointers unchecked.
    if (state == nullptr || s == nullptr) return;
    for (int k = 0; k < state->object_count && k < kMaxObjects; ++k)
        stat_plot_apply_display_options(s->displayOptions, state->objects[k].get());
    stat_show_exclusions(state, s);
}
