/*
 * Stores statistics plots as folders, reads them back as plot objects, and writes a correlation
 * table for loadings picked in a plot. The menu commands check the current object or ask for a
 * folder and pass the work to functions that take a directory. Those find the plot through the
 * first data set that has a point record, and its absence is the common failure case. A loaded
 * plot gets back what depends on the running session: its click callback, the units of the current
 * bucket table and the display options of the workspace. The correlation path goes from picked
 * points through the list of buckets in use to raw value columns, and from there to a text shown
 * in a window.
 */
#include "statistics/StatPlotFiles.h"

#include <cstdio>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/shared_records.h"
#include "display/graph_lib.h"
#include "forms/edit_lib_3.h"
#include "numerics/math_lib.h"
#include "platform/file_replace.h"
#include "statistics/StatLoadingSearch.h"
#include "statistics/StatObject.h"
#include "statistics/StatPlots.h"
#include "statistics/StatUnits.h"
#include "statistics/StatViewer.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/model/model_window.h"

namespace {

constexpr const char kNoPlot[] = "First left click to scores or influence plot";
constexpr const char kSaveTitle[] = "Store statistics object (scores, loadings, influence) to disk";
constexpr const char kLoadTitle[] = "Load statistics object (scores, loadings, influence) from disk";

// Returns the index of the first data set with a plot record, or -1. Callers use the -1 as their
// test for an object without a statistics plot.
int first_plot_set(ViewerObject* o) {
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i)
        if (stat_plot_record(o, i) != nullptr) return i;
    return -1;
}

// The folder the plot-folder form chose, empty after a cancel.
std::string plot_folder(int load) {
    // The load argument selects both the direction of the form and its title. A cancel comes back
    // as an empty string, which callers treat as the end of the command.
    DataLocation location;
    if (select_statistic_plot_location(&location, load, load ? kLoadTitle : kSaveTitle, nullptr) == 0) return {};
    return location.folder_name;
}

// The raw values of bucket b (1-based over all buckets) in every spectrum.
std::vector<double> bucket_column(const BucketTable& t, int b) {
    std::vector<double> out;
    const std::size_t rows = static_cast<std::size_t>(t.nSpectra) + 1;
    // Each bucket column has an unused element 0. With 4 spectra a column takes 5 elements, so
    // bucket 2 starts at 6 and covers 6 to 9. b has to be at least 1, since the subtraction is
    // done unsigned.
    const std::size_t start = static_cast<std::size_t>(b - 1) * rows + 1;
    for (std::size_t i = 0; i < static_cast<std::size_t>(t.nSpectra) && start + i < t.data.size(); ++i)
        out.push_back(t.data[start + i]);
    return out;
}

}  // namespace

int stat_save_plot_to(ShellRecord* window, const char* directory) {
    ViewerState* state = shell_viewer_state(window);
    ViewerObject* o = state != nullptr ? state->current : nullptr;
    // The kind is compared without its flag bit, so a plot object that carries the flag is still
    // accepted.
    const int set = o != nullptr && (o->kind & ~kKindFlag) == kKindStatPlot ? first_plot_set(o) : -1;
    if (set < 0) {
        msg_info(kNoPlot);
        return -1;
    }
    PointDisplay* d = stat_plot_record(o, set);
    // The sub-kind lives in the object, but only the record is written, so it is copied into the
    // record before the save.
    d->word_1 = o->sub_kind;
    return point_display_save(directory, d) == 0 ? 0 : -1;
}

int stat_link_plot_to_table(ViewerObject* object, const BucketTable* table) {
    const int set = object != nullptr ? first_plot_set(object) : -1;
    PointDisplay* d = set >= 0 ? stat_plot_record(object, set) : nullptr;
    // The points are matched to buckets by position alone, so a plot with a different number of
    // points must not be linked: its points would take the units of a table they do not come from.
    if (d == nullptr || table == nullptr || !table->b || d->mode != 1 || d->npoints != table->nUsedBuckets) return 0;
    d->x_unit = table->b->unitCode1;
    d->y_unit = table->b->unitCode2;
    return 1;
}

ViewerObject* stat_load_plot_from(ShellRecord* window, const char* directory) {
    ViewerObject* o = tool_window_create_external_object(directory, window);
    if (o == nullptr) return nullptr;
    const int set = first_plot_set(o);
    // A plot of spectra loads the spectrum of a clicked point.
    const PointDisplay* d = set >= 0 ? stat_plot_record(o, set) : nullptr;
    // The cast gives null for a record of another type, and the callback is then left unset.
    auto* data = set >= 0 ? dynamic_cast<StatPlotData*>(o->data_sets[set].record.get()) : nullptr;
    if (d != nullptr && data != nullptr && d->mode == 0) data->point_callback = stat_loaded_plot_point_cb;
    ViewerState* state = shell_viewer_state(window);
    // The result is ignored on purpose of the flow: a loadings plot that does not fit the current
    // table is still shown, just without the link.
    if (o->sub_kind == kStatPlotLoadings) stat_link_plot_to_table(o, stat_current_table(state));
    if (state != nullptr && state->stat_current != nullptr)
        stat_plot_apply_display_options(state->stat_current->displayOptions, o);
    redraw_viewer(nullptr, window, nullptr);
    return o;
}

void stat_save_plot(plat::Window, void* w, void*) {
    auto* window = static_cast<ShellRecord*>(w);
    ViewerState* state = shell_viewer_state(window);
    // Tested before the form opens, so the user is not asked for a folder when there is nothing to
    // save. stat_save_plot_to repeats the test for its other callers.
    if (state == nullptr || state->current == nullptr || (state->current->kind & ~kKindFlag) != kKindStatPlot ||
        first_plot_set(state->current) < 0) {
        msg_info(kNoPlot);
        return;
    }
    const std::string folder = plot_folder(0);
    if (!folder.empty()) stat_save_plot_to(window, folder.c_str());
}

void stat_load_plot(plat::Window, void* w, void*) {
    auto* window = static_cast<ShellRecord*>(w);
    model_clear_start_hint_once();
    const std::string folder = plot_folder(1);
    if (folder.empty()) return;
    if (stat_load_plot_from(window, folder.c_str()) == nullptr)
        file_error("could not load statistic plot", folder.c_str());
}

void stat_loaded_plot_point_cb(ShellRecord* window, ViewerObject* object, int index) {
    ViewerState* state = shell_viewer_state(window);
    const int set = object != nullptr ? first_plot_set(object) : -1;
    const PointDisplay* d = set >= 0 ? stat_plot_record(object, set) : nullptr;
    // The label of the point serves as the name of the spectrum to load, so a point without a
    // label, or an index outside the labels, does nothing.
    if (state == nullptr || d == nullptr || index < 0 || static_cast<std::size_t>(index) >= d->labels.size() ||
        d->labels[static_cast<std::size_t>(index)].empty())
        return;
    std::vector<std::string> names{d->labels[static_cast<std::size_t>(index)]};
    model_load_objects(names, nullptr, 0, 0, 0, 0, 1, window, nullptr, nullptr);
    // The current object is read again after the load, because loading may have changed which
    // object is current.
    if (ViewerObject* current = state->current)
        if (const int i = first_current_data_set(current); i >= 0) model_set_ref_scale_reference(window, current, i);
}

std::string stat_variable_correlation_text(const BucketTable& t, const int* used, std::size_t count) {
    std::vector<double> positions;
    std::vector<std::vector<double>> columns;
    for (std::size_t k = 0; k < count; ++k) {
        // used counts from 0 while usedBucketIndex has its first entry at 1, so pick 0 reads
        // element 1.
        const auto slot = static_cast<std::size_t>(used[k]) + 1;
        const int b = slot < t.usedBucketIndex.size() ? t.usedBucketIndex[slot] : 0;
        // An unknown bucket is skipped before either list grows, which keeps positions and columns
        // at the same length and in the same order.
        if (b < 1 || b > static_cast<int>(t.descriptors.size())) continue;
        positions.push_back(t.descriptors[static_cast<std::size_t>(b - 1)].values[0]);
        columns.push_back(bucket_column(t, b));
    }
    std::string text = "        ";
    char cell[64];
    for (const double p : positions) {
        std::snprintf(cell, sizeof cell, "%5.2f ", p);
        text += cell;
    }
    text += "\n--------";
    for (std::size_t k = 0; k < positions.size(); ++k) text += "------";
    text += "\n";
    // Writes the full square, so each pair appears twice, and the diagonal compares a column with
    // itself.
    for (std::size_t a = 0; a < positions.size(); ++a) {
        std::snprintf(cell, sizeof cell, "%5.2f | ", positions[a]);
        text += cell;
        for (std::size_t b = 0; b < positions.size(); ++b) {
            // Columns can differ in length when the data array ends early; the comparison covers
            // the part they share.
            const int n = static_cast<int>(std::min(columns[a].size(), columns[b].size()));
            std::snprintf(cell, sizeof cell, "%5.2f ", match_cosine_score(columns[a].data(), columns[b].data(), n, 0));
            text += cell;
        }
        text += "\n";
    }
    return text;
}

void stat_variable_correlation(plat::Window, void* w, void*) {
    auto* window = static_cast<ShellRecord*>(w);
    ViewerState* state = shell_viewer_state(window);
    statObject* s = stat_current(window);
    if (state == nullptr || s == nullptr || !s->bt || state->current == nullptr) return;
    stat_pick_buckets(window, "click left to select a bucket, right to exit");
    // Redraws the object after the picking, before the picked points are counted.
    if (const int k = object_index(state, state->current); k >= 0) draw_object(window, k);
    const std::vector<int> picked = stat_picked_points(state->current);
    // A correlation needs a pair, so a single loading ends the command before a file is written.
    if (picked.size() < 2) {
        msg_info("at least 2 loadings must be selected");
        return;
    }
    char path[1024];
    if (session_file_path(path, sizeof path, "variable_correlation.txt") != 0) return;
    // The text is written to a file first because the window below shows a file, not a string.
    if (replace_file_atomically(path, stat_variable_correlation_text(*s->bt, picked.data(), picked.size())) != 0) {
        file_error("Can't open file for writing", path);
        return;
    }
    show_text_window(path, 0, 0);
}

void stat_name_key(char* out, std::size_t size, ViewerObject* object) {
    if (out == nullptr || size == 0) return;
    // Terminated before the lookup, so a caller gets an empty key when the object has no plot.
    out[0] = '\0';
    const int set = object != nullptr ? first_plot_set(object) : -1;
    if (set >= 0) str_copy_n(out, stat_plot_record(object, set)->link_key, size);
}
