// Text exports of loadings and scores plots.
#include "statistics/StatExport.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "data/dump_lib.h"
#include "data/io_base_2.h"
#include "display/graph_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_4.h"
#include "statistics/StatObject.h"
#include "statistics/StatPls.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// Writes the loadings or scores of the window's current plot to a text file. Both exports follow
// the same path: export_plot collects the plot and its two PC labels, the settings of the last
// export prefill the form, export_order fixes the line order, and write_export hands an open file
// to write_loadings or write_scores. Choices 0 to 2 print the plotted x values, y values or both
// from the point display; higher choices print a matrix of the statistics object instead. The
// pointers in ExportPlot are borrowed from the viewer state and are never freed here.
constexpr const char kLoadingsModeKey[] = "statistics_export_xy_mode";
constexpr const char kLoadingsFileKey[] = "statistics_export_xy_file";
constexpr const char kScoresModeKey[] = "statistics_export_xy_mode2";
constexpr int kExportPlsScores = 0x400000;  // the T-scores plots of a PLS model
constexpr std::size_t kFileBufferSize = kFormPathSize;

// The plot an export writes: the current object's first visible data set.
struct ExportPlot {
    ViewerObject* object = nullptr;
    PointDisplay* points = nullptr;
    statObject* stat = nullptr;
    char x_label[16] = {};
    char y_label[16] = {};
};

// Fills e and returns false when there is nothing to export, which the callers turn into a quiet
// 0. The table is checked here because the writers dereference stat->bt without a test of their
// own.
bool export_plot(ShellRecord* window, ExportPlot* e) {
    ViewerState* state = shell_viewer_state(window);
    e->object = state != nullptr ? state->current : nullptr;
    e->stat = state != nullptr ? state->stat_current : nullptr;
    if (e->object == nullptr || e->stat == nullptr || !e->stat->bt) return false;
    // A negative result, meaning no data set was found, falls back to index 0; the null checks
    // below then decide whether that record can be used.
    const int i = std::max(0, first_current_data_set(e->object));
    e->points = stat_plot_record(e->object, i);
    const int32_t* px = stat_plot_pc_x(e->object, i);
    const int32_t* py = stat_plot_pc_y(e->object, i);
    if (e->points == nullptr || px == nullptr || py == nullptr) return false;
    // 16 characters hold the longest possible label: "PC-2147483648" is 13 characters plus the
    // end.
    std::snprintf(e->x_label, sizeof e->x_label, "PC%d", *px);
    std::snprintf(e->y_label, sizeof e->y_label, "PC%d", *py);
    return true;
}

// Makes the file's folder and replaces the file whole by what write prints,
// noting it in the file history and showing it; 1, or 0 after the message of
// a failed write (the old file as it was).
int write_export(char* name, const char* note, const std::function<void(std::FILE*)>& write) {
    io_make_parent_dir(name);
    // Only a result of 1 goes on to the history entry and the text window, so a write that did not
    // happen is neither recorded nor shown.
    if (io_ask_replace_file("", name, 0, nullptr, [&](std::FILE* f) {
            write(f);
            return true;
        }) != 1)
        return 0;
    file_history_add(name, note);
    show_text_window(name, 0, 0);
    return 1;
}

// Reads 0.0 past the end, so vectors shorter than the point or row count still give complete
// lines.
double value_at(const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0; }

// The header of a matrix export: "PC1" .. "PC<count>".
void write_pc_header(std::FILE* f, int count) {
    for (int k = 1; k <= count; ++k) {
        char label[16];
        std::snprintf(label, sizeof label, "PC%d", k);
        std::fprintf(f, "%16s ", label);
    }
    std::fputc('\n', f);
}

// One row per entry 1..rows of a 1-based per-PC matrix of ld rows; after
// each row's values what tail writes for its entry (0-based), when given.
void write_matrix(std::FILE* f, const std::vector<double>& m, int rows, int ld, int count,
                  const std::function<void(std::size_t)>& tail = {}) {
    write_pc_header(f, count);
    for (int i = 1; i <= rows; ++i) {
        // Each PC column takes ld + 1 entries with entry 0 unused, so the stride comes from the
        // full table size and not from the rows printed. With ld = 10 and rows = 8, PC2 starts at
        // index 11: rows 1 to 8 read 12 to 19, and 20 and 21 are skipped. Passing the used count
        // as ld would shift every column after the first.
        for (int k = 1; k <= count; ++k)
            std::fprintf(f, "%16.5f ", value_at(m, static_cast<std::size_t>(k - 1) * (ld + 1) + i));
        if (tail) tail(static_cast<std::size_t>(i - 1));
        std::fputc('\n', f);
    }
}

// The spectrum name of score point i as the other choices write it.
void write_name(std::FILE* f, const PointDisplay& p, std::size_t i) {
    // The name is padded to 20 characters but not cut, and a point without a label adds nothing,
    // not even the tab.
    if (i < p.labels.size() && !p.labels[i].empty()) std::fprintf(f, "\t %-20s", p.labels[i].c_str());
}

// The bucket position of loading i in parentheses, then its annotation
// copied as it is.
void write_position(std::FILE* f, const PointDisplay& p, std::size_t i, const BucketParams& b) {
    const char* u1 = stat_export_unit_text(b.unitCode1);
    // Only two-dimensional buckets have a second coordinate; for others parent_y and unitCode2 are
    // not read. A ppm position of 1.25 prints as "(1.25000ppm)".
    if (b.dimension == 2)
        std::fprintf(f, "(%.5f%s, %.5f%s)", value_at(p.parent_x, i), u1, value_at(p.parent_y, i),
                     stat_export_unit_text(b.unitCode2));
    else
        std::fprintf(f, "(%.5f%s)", value_at(p.parent_x, i), u1);
    if (i < p.labels.size() && !p.labels[i].empty()) std::fputs(p.labels[i].c_str(), f);
}

// The order list matters only for choices 0 to 2; a matrix is printed in row order. Choice 3 stops
// at nPc columns, higher ones go to maxPc.
void write_loadings(std::FILE* f, const ExportPlot& e, int choice, const std::vector<int>& order, int position) {
    const PointDisplay& p = *e.points;
    const BucketTable& t = *e.stat->bt;
    if (choice >= 3) {
        // The matrix rows are the used buckets in the order of the plot's
        // points: each gets its position when it was asked for.
        const int count = choice == 3 ? e.stat->nPc : e.stat->maxPc;
        const auto tail = [&](std::size_t i) {
            // Rows beyond the plotted points keep their numbers but get no position.
            if (static_cast<int>(i) < p.npoints) write_position(f, p, i, *t.b);
        };
        // Without a position request or bucket parameters an empty function is passed, which
        // write_matrix skips; that also keeps *t.b from being dereferenced when it is null.
        write_matrix(f, e.stat->loadings, t.nUsedBuckets, t.nBuckets, count,
                     position && t.b ? std::function<void(std::size_t)>(tail) : nullptr);
        return;
    }
    const bool both = choice == 2;
    if (both) std::fprintf(f, "%16s %16s\n", e.x_label, e.y_label);
    else std::fprintf(f, "%16s\n", choice == 0 ? e.x_label : e.y_label);
    for (int k : order) {
        const auto i = static_cast<std::size_t>(k);
        // The position variants end in blanks because write_position starts directly with its
        // parenthesis.
        if (both) std::fprintf(f, position ? "%16.5f %16.5f " : "%16.5f %16.5f", value_at(p.x, i), value_at(p.y, i));
        else std::fprintf(f, position ? "%16.5f  " : "%16.5f", choice == 0 ? value_at(p.x, i) : value_at(p.y, i));
        if (position && t.b) write_position(f, p, i, *t.b);
        std::fputc('\n', f);
    }
}

void write_scores(std::FILE* f, const ExportPlot& e, int choice, const std::vector<int>& order, int names, bool pls) {
    const PointDisplay& p = *e.points;
    const BucketTable& t = *e.stat->bt;
    if (choice >= 3) {
        // A PLS plot takes its matrix from the model, not from the PCA scores.
        const PlsModel* m = pls ? e.stat->plsModel.get() : nullptr;
        if (pls && m == nullptr) return;
        // The rows are the used spectra in the order of the plot's points.
        const auto tail = [&](std::size_t i) {
            if (static_cast<int>(i) < p.npoints) write_name(f, p, i);
        };
        const std::function<void(std::size_t)> named = names ? std::function<void(std::size_t)>(tail) : nullptr;
        // The model's matrix has spectrumCount as both row count and column length, while the PCA
        // scores print nUsedSpectra rows out of columns sized for nSpectra. For a PLS, choices 3
        // and up all print componentCount columns.
        if (m != nullptr) write_matrix(f, m->xScores, m->spectrumCount, m->spectrumCount, m->componentCount, named);
        else write_matrix(f, e.stat->scores, t.nUsedSpectra, t.nSpectra, choice == 3 ? e.stat->nPc : e.stat->maxPc, named);
        return;
    }
    if (choice == 2) std::fprintf(f, "%16s %16s\n", e.x_label, e.y_label);
    else std::fprintf(f, "%16s\n", choice == 0 ? e.x_label : e.y_label);
    for (int k : order) {
        const auto i = static_cast<std::size_t>(k);
        if (choice == 2) std::fprintf(f, "%16.5f %16.5f", value_at(p.x, i), value_at(p.y, i));
        else std::fprintf(f, "%16.5f", choice == 0 ? value_at(p.x, i) : value_at(p.y, i));
        // write_name brings its own tab, so the value formats above need no trailing blank.
        if (names) write_name(f, p, i);
        std::fputc('\n', f);
    }
}

// The order of the written points; false when memory runs out.
bool export_order(const PointDisplay& p, int choice, bool sort, std::vector<int>* order) {
    try {
        // Choice 1 ranks by the y values, the others by x.
        const std::vector<double>& v = choice == 1 ? p.y : p.x;
        // Limits the list to npoints, with a negative count taken as 0: 12 stored values and
        // npoints = 10 give 10 lines.
        std::vector<double> values(v.begin(), v.begin() + std::min<std::size_t>(v.size(), std::max(0, p.npoints)));
        *order = stat_export_order(values, sort);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Closes the file and shows it.
}  // namespace

const char* stat_export_unit_text(int unit_code) {
    switch (unit_code) {
        case 4: return "ppm";
        case 64: return "m/z";
        case 128: return "min";
        default: return "";
    }
}

// Returns indices and leaves the values untouched, so the caller can apply one order to x, y and
// labels alike. Values 0.2, -0.9, 0.5 give 1, 2, 0 when sorted. Equal magnitudes come out in no
// guaranteed order, since std::sort is not stable.
std::vector<int> stat_export_order(std::span<const double> values, bool sort) {
    std::vector<int> order(values.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    if (sort)
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            return std::fabs(values[static_cast<std::size_t>(a)]) > std::fabs(values[static_cast<std::size_t>(b)]);
        });
    return order;
}

int stat_export_loadings(ShellRecord* window) {
    ExportPlot e;
    if (!export_plot(window, &e)) return 0;
    int choice = 0, sort = 0, position = 1;
    // All three are set again on failure because a partial read may already have changed some of
    // them.
    if (settings_load(kLoadingsModeKey, "%d %d %d", &choice, &sort, &position) != 0) choice = 0, sort = 0, position = 1;
    char name[kFileBufferSize] = {};
    // The file name has its own key here, so a missing name does not reset the three choices.
    if (settings_load(kLoadingsFileKey, "%s", name) != 0 || name[0] == '\0')
        std::snprintf(name, sizeof name, "%s", "loadings_export.txt");
    if (edit_loadings_export(&choice, std::span<char>(name), e.x_label, e.y_label, &sort, &position, nullptr, 0,
                             "Export loadings as text file") == 0)
        return 0;
    // Saved once the form is confirmed but before writing, so the choices are remembered even if
    // the write fails.
    settings_save(kLoadingsModeKey, "%d %d %d", choice, sort, position);
    settings_save(kLoadingsFileKey, "%s", name);
    std::vector<int> order;
    // Sorting applies to the single-column choices only; with both columns the lines stay in table
    // order, unlike in the scores export.
    if (!export_order(*e.points, choice, sort != 0 && choice <= 1, &order)) return out_of_memory();
    return write_export(name, "Export loading values in text format",
                        [&](std::FILE* f) { write_loadings(f, e, choice, order, position); });
}

int stat_export_scores(ShellRecord* window) {
    ExportPlot e;
    if (!export_plot(window, &e)) return 0;
    const bool pls = (e.object->sub_kind & kExportPlsScores) != 0;
    int choice = 0, sort = 0, position = 1, names = 0;
    char name[kFileBufferSize] = {};
    // One key holds the four numbers and the name, so a failed load or an empty name puts all five
    // back to their defaults.
    if (settings_load(kScoresModeKey, "%d %d %d %d %s", &choice, &sort, &position, &names, name) != 0 ||
        name[0] == '\0') {
        choice = 0, sort = 0, position = 1, names = 0;
        std::snprintf(name, sizeof name, "%s", "scores_export.txt");
    }
    // The form gets no position field for scores; position is only carried along so that the saved
    // line keeps its four numbers.
    if (edit_loadings_export(&choice, std::span<char>(name), e.x_label, e.y_label, &sort, nullptr, &names,
                             pls ? 1 : 0, "Export scores as text file") == 0)
        return 0;
    settings_save(kScoresModeKey, "%d %d %d %d %s", choice, sort, position, names, name);
    std::vector<int> order;
    // Sorting is also allowed for choice 2, where passing 0 makes the x component decide the order
    // of the pairs.
    if (!export_order(*e.points, choice == 1 ? 1 : 0, sort != 0 && choice <= 2, &order)) return out_of_memory();
    return write_export(name, "Export scores values in text format",
                        [&](std::FILE* f) { write_scores(f, e, choice, order, names, pls); });
}
