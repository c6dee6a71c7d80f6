/*
 * Computes a principal component analysis of a bucket table without a screen and puts plots and
 * texts on one metafile page. batch_pca creates a hidden window with a workspace, reads the table
 * into it, sets the defaults, computes, places the plots and lets write_page draw everything. The
 * helpers for geometry, character height, placing and plotting also serve the classification page.
 * They share g_draw_geometry, which stat_batch_page_geometry has to fill before
 * stat_batch_place_plots reads it.
 */
#include "statistics/StatBatch.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "buckets/bucket_folder.h"
#include "buckets/bucket_table.h"
#include "data/io_base_2.h"
#include "display/plot_common.h"
#include "platform/file_replace.h"
#include "statistics/hidden_viewer_window.h"
#include "statistics/StatColumns.h"
#include "statistics/StatIO.h"
#include "statistics/StatPca.h"
#include "statistics/StatPlots.h"
#include "statistics/StatPrep.h"
#include "statistics/StatUnits.h"
#include "statistics/StatViewer.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_lib.h"
#include "forms/batch_context.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// The page in the plot layer's units: A4 landscape with its margins.
constexpr int kPageWidth = 2970, kPageHeight = 2100;
// About five percent of the page on each side, which leaves an inner area of 2674 x 1890 units.
constexpr int kPageMarginX = 148, kPageMarginY = 105;
// The boxes of the page, in a frame of 10000 x 10500 units laid over the
// metafile's drawing area (y up): the header on top, the plots below it,
// the variances under the plots and the statistics blocks of the positions
// side by side at the bottom.
constexpr double kFrameWidth = 10000.0, kFrameHeight = 10500.0;
// x, y, width and height: the plots reach from y 5300 to 9300, between the variances at 5100 and
// the header at 10200.
constexpr int kPlotsBox[4] = {800, 5300, 6800, 4000};
constexpr int kTextX = 1100, kHeaderY = 10200, kVarianceY = 5100, kPositionsY = 4400;
// Four blocks start at x 1100, 3300, 5500 and 7700, so the limit of four in print_positions keeps
// their starts inside the frame.
constexpr int kPositionStep = 2200;
// The character height of the page's texts on an A4 page; the twenty lines
// of a statistics block fit below the variances.
constexpr float kPageCharHeight = 0.55f;
constexpr double kPageWidthCm = 29.7;
constexpr double kBucketWindow = 0.02;
constexpr double kPositionConfidence = 0.05;
constexpr const char kPageTextFile[] = "spectrometer_test.txt";
constexpr const char kPageBuildDate[] = "Sun Oct 11 08:55:05 2009";

// Stores code -1 and the reason and returns -1. The code is the same for each failure here, so
// only the reason tells them apart. For a format without a placeholder name can be left out, as
// snprintf ignores surplus arguments.
int pca_fail(BatchContext* c, const char* format, const char* name = "") {
    c->error_code = -1;
    std::snprintf(c->reason, sizeof c->reason, format, name);
    return -1;
}

// Reads the table of folder into the workspace. 0, or -1 with the reason.
int read_table(BatchContext* c, statObject* s, const char* folder) {
    std::unique_ptr<BucketTable> t;
    try {
        t = bucket_table_new();
    } catch (const std::bad_alloc&) {
    }
    // An allocation that threw and one that returned null both end here.
    if (!t) return pca_fail(c, kBatchPcaNoMemory);
    std::string dir = folder;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // The file name is appended without a separator, which is why trailing slashes were removed:
    // "/a/b//" has become "/a/b". A lone "/" is kept.
    const std::string data = dir + kStatTableFileName;
    str_copy_n(t->location.folder_name, dir, sizeof t->location.folder_name);
    str_copy_n(t->location.file_name, data, sizeof t->location.file_name);
    t->location.current_file = t->location.file_name;
    t->location.current_folder = t->location.folder_name;
    t->location.target = 2;
    std::error_code ec;
    if (!std::filesystem::exists(data + ".pars", ec) || read_bucket_table(t.get()) != 0)
        return pca_fail(c, kBatchPcaUnreadable, folder);
    if (!t->b || t->nBuckets < 1) return pca_fail(c, kBatchPcaNoBuckets, folder);
    // The workspace receives the table only after all checks, so a refused table never reaches it.
    s->bt = std::move(t);
    return 0;
}

// The batch defaults of the workspace for n PCs.
void set_batch_defaults(statObject* s, int n) {
    s->svdDoneFlag = 0;
    s->statContext = kStatContextBucketing;
    s->currentStatAction = kStatActionBasicPca;
    s->varianceScalingMode = 0;
    s->confidenceUsed = s->confidence = 0.95;
    s->ellipseConfidence = 0.95;
    // The table is written to here, so read_table must have succeeded before.
    s->bt->minVariance = 0.0;
    s->scoresPcX = 1;
    s->scoresPcY = 2;
    s->nPc = n;
    StatDisplayOptions& o = s->displayOptions;
    o.symbolRadius = 6;
    o.showSolidBalls = 1;
    o.scoresPlots = o.loadingsPlots = 1;
    o.pairFlags = {1, 0, 0, 0, 0};
    s->groupIdSettings[2] = 2;
}

// A box of the page frame on the metafile's area.
struct PageFrame {
    int x = 0, y = 0, w = 0, h = 0;
    // Positions include the origin of the area, so a length is px(v) - x. With x 100 and w 5000,
    // px(800) is 500, and a width of 6800 becomes 3400.
    int px(int v) const { return x + static_cast<int>(v * w / kFrameWidth); }
    int py(int v) const { return y + static_cast<int>(v * h / kFrameHeight); }
};

// Writes the session text file anew through write and prints it at (x, y).
template <class Write>
void print_page_text(const PageFrame& f, int x, int y, Write write) {
    char path[kFileNameSize];
    if (session_file_path(path, sizeof path, kPageTextFile) != 0) return;
    // The texts of the page share one session file, so each is printed before the next call
    // replaces it. A text that cannot be written is left out and the page goes on.
    if (replace_file_with_stream(path, write) == 0) print_text_file(path, f.px(x), f.py(y), f.w, f.h);
}

// The statistics of the buckets at the given positions, one block each.
void print_positions(const BatchContext* c, const statObject* s, const PageFrame& f) {
    const BucketTable& t = *s->bt;
    const int n = std::min(c->bucket_statistics_count, 4);
    const double window[2] = {kBucketWindow, kBucketWindow};
    std::vector<double> values(static_cast<std::size_t>(t.nSpectra) + 1);
    for (int k = 0, block = 0; k < n; ++k) {
        const int used = find_nearest_bucket(&t, -1.0, c->bucket_statistics_values[k], 0, nullptr, window);
        if (used < 0) continue;
        // The list is read one entry further on and holds bucket numbers counted from 1: used 4
        // reads entry 5, and a 9 found there means bucket 8 counted from 0.
        const int bucket = t.usedBucketIndex[static_cast<std::size_t>(used) + 1] - 1;
        const std::size_t end = (static_cast<std::size_t>(bucket) + 1) * (static_cast<std::size_t>(t.nSpectra) + 1);
        // Checked before the data is read: each bucket takes nSpectra + 1 values, so bucket 8 with
        // 20 spectra needs 9 * 21 = 189 of them.
        if (bucket < 0 || end > t.data.size()) continue;
        const int count = matrix_column_values(t.data.data(), t.nSpectra, bucket + 1, nullptr, 0, values.data());
        char label[32];
        std::snprintf(label, sizeof label, "%.4f", t.descriptors[static_cast<std::size_t>(bucket)].values[0]);
        print_page_text(f, kTextX + block * kPositionStep, kPositionsY, [&](std::FILE* file) {
            return stat_column_statistics_text(file, values.data(), count, kPositionConfidence, label) == 0;
        });
        // Advances only for a bucket that was found, so a skipped position leaves no gap in the
        // row.
        ++block;
    }
}

// The page: the plots of the window, header, variances and positions.
void write_page(const BatchContext* c, HiddenViewerWindow& w, const statObject* s, bool with_variances,
                const GrRect& area) {
    const PageFrame f{area.x, area.y, area.w, area.h};
    ViewerState* state = w.state.get();
    state->plot_params.x_offset = f.px(kPlotsBox[0]);
    state->plot_params.y_offset = f.py(kPlotsBox[1]);
    state->plot_params.plot_width = f.px(kPlotsBox[2]) - f.x;
    state->plot_params.plot_height = f.py(kPlotsBox[3]) - f.y;
    plot_set_origin(0, 0);
    plot_select_font(0);
    plot_set_char_height(stat_batch_char_height(kPageCharHeight, f.w));
    plot_text_colour_default();
    stat_batch_plot_objects(&w.shell);
    print_page_text(f, kTextX, kHeaderY, [](std::FILE* file) {
        char now[kTimeStringSize];
        time_string(now, sizeof now);
        std::fprintf(file, "\n VEXA version: %s\n page created: %s\n", kPageBuildDate, now);
        return true;
    });
    // The variances exist only after a usable analysis; the header and the position blocks do not
    // need one and are printed regardless.
    if (with_variances) {
        print_page_text(f, kTextX, kVarianceY, [s](std::FILE* file) {
            for (const int pc : {s->scoresPcX, s->scoresPcY})
                std::fprintf(file, " variance explained by PC%d      : %.2f%%\n", pc,
                             s->explainedVariance[static_cast<std::size_t>(pc)]);
            return true;
        });
    }
    print_positions(c, s, f);
}

}  // namespace

// Sets the global drawing geometry to the page and resets the window's plot parameters. Callers
// must set their offsets and sizes afterwards, or they are lost.
void stat_batch_page_geometry(ViewerState* state) {
    DrawGeometry& g = g_draw_geometry;
    g.x = g.y = 0;
    g.width = kPageWidth;
    g.height = kPageHeight;
    g.inner_x = kPageMarginX;
    g.inner_y = kPageMarginY;
    g.inner_width = kPageWidth - 2 * kPageMarginX;
    g.inner_height = kPageHeight - 2 * kPageMarginY;
    state->plot_params = PlotParams{};
    state->plot_params.orientation = 'p';
    state->input_mode = 0;
}

// Scales a height meant for A4 landscape to the real page width. The device units of 2.54 cm
// convert the width to centimetres: at 1000 units, a width of 5846 is about 14.85 cm, half of
// 29.7, so 0.6 becomes 0.3. The lower limit of 1 prevents a division by zero.
float stat_batch_char_height(float a4_height_cm, int width) {
    const double width_cm = width * 2.54 / std::max(plot_cm_to_dev_x(2.54f), 1);
    return static_cast<float>(a4_height_cm * width_cm / kPageWidthCm);
}

// Shares the inner width equally among the objects present: two of them get 1337 units each, at x
// 0 and 1337. Empty slots are counted out first so that they take no space, and a window without
// objects returns before the division. Data sets take over the rectangle of their object.
void stat_batch_place_plots(ViewerState* state) {
    const DrawGeometry& g = g_draw_geometry;
    int count = 0;
    for (int k = 0; k < state->object_count; ++k) count += state->objects[k] != nullptr ? 1 : 0;
    if (count == 0) return;
    const int width = g.inner_width / count;
    for (int k = 0, placed = 0; k < state->object_count; ++k) {
        ViewerObject* o = state->objects[k].get();
        if (o == nullptr) continue;
        o->rect = GrRect{placed * width, 0, width, g.inner_height};
        for (int i = 0; i < o->data_set_count; ++i) o->data_sets[i].rect = o->rect;
        ++placed;
    }
}

void stat_batch_plot_objects(ShellRecord* window) {
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr) return;
    for (int k = 0; k < state->object_count; ++k) {
        ViewerObject* o = state->objects[k].get();
        if (o != nullptr && o->plot_handler != nullptr) o->plot_handler(window, o, kOutputPlot);
    }
    // A handler may have moved the origin, and the page texts that follow are placed from 0, 0.
    plot_set_origin(0, 0);
}

// A failed computation still gives a page, with header and position blocks but no plots or
// variances, and the failure is reported after the metafile is closed. Failures of the window, the
// table, the folder or the metafile return before anything is drawn.
int batch_pca(BatchContext* context) {
    if (context == nullptr) return -1;
    BatchContext* c = context;
    std::unique_ptr<HiddenViewerWindow> w = make_hidden_viewer_window();
    if (!w) return pca_fail(c, kBatchPcaNoMemory);
    stat_batch_page_geometry(w->state.get());
    if (stat_object_create(&w->shell) != 0) return pca_fail(c, kBatchPcaNoMemory);
    statObject* s = stat_current(&w->shell);
    if (read_table(c, s, c->input_dir) != 0) return -1;
    set_batch_defaults(s, c->number_of_PCs);
    const bool computed = pca_choose_npc(s) == 0 && pca_run(s, 0, 0) == 0;
    s->statContext = kStatContextPca;
    // The plots pair PC1 with PC2, and explainedVariance is indexed by the PC number itself, so
    // reading index 2 takes at least three entries.
    const bool shown = computed && s->maxPc >= 2 && static_cast<int>(s->explainedVariance.size()) > 2;
    tool_window_set_layout(w->state.get(), kStatLayoutTemplate);
    if (shown) {
        stat_scores_plot_current(&w->shell, 0);
        stat_loadings_plot_current(&w->shell);
        stat_apply_group_colours(&w->shell, s->displayOptions.showExclusionAreas);
        stat_batch_place_plots(w->state.get());
    }
    const std::string page = std::string(c->output_file) + ".emf";
    // The folder has to exist before the metafile can be opened in it.
    if (io_make_parent_dir(page.c_str()) != 0) return pca_fail(c, kBatchPcaNoPage, page.c_str());
    GrRect area{};
    if (plot_open_metafile(&area, page.c_str()) != 0) return pca_fail(c, kBatchPcaNoPage, page.c_str());
    write_page(c, *w, s, shown, area);
    plot_close_metafile();
    if (!computed) return pca_fail(c, kBatchPcaFailed);
    return 0;
}
