#include "profiling/mv_batch.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "data/io_base_2.h"
#include "display/graph_lib.h"
#include "display/plot_common.h"
#include "statistics/StatBatch.h"
#include "statistics/StatModel.h"
#include "statistics/StatViewer.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/settings_store.h"
#include "tools/cmd_lib.h"
#include "toolkit/ShellManager.h"
#include "viewer/model/Viewer_objects.h"

HiddenViewerWindow::~HiddenViewerWindow() {
    if (state) stat_free_all_workspaces(state.get());
    free_viewer_state(&state);
    g_draw_geometry = geometry;
    if (CurrentWindowGet() == &shell) CurrentWindowSet(previous);
}

std::unique_ptr<HiddenViewerWindow> make_hidden_viewer_window() {
    std::unique_ptr<HiddenViewerWindow> w;
    try {
        w = std::make_unique<HiddenViewerWindow>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    w->state = new_viewer_state();
    if (!w->state) return nullptr;
    w->shell.client_data = w->state.get();
    w->previous = CurrentWindowGet();
    w->geometry = g_draw_geometry;
    CurrentWindowSet(&w->shell);
    return w;
}

namespace {

constexpr const char kClassPropFile[] = "class_prop.txt";
constexpr float kClassifyCharHeight = 0.6f;
constexpr int kSelectedColour = 138;

int classify_fail(BatchContext* c, int code, const char* format, const char* name) {
    c->error_code = code;
    std::snprintf(c->reason, sizeof c->reason, format, name);
    return -1;
}

// The statistics code without dialogs for the life of the scope.
struct StatBatchModeScope {
    bool set = stat_batch_mode() == 0;
    StatBatchModeScope() { stat_set_batch_mode(); }
    ~StatBatchModeScope() {
        if (set) stat_clear_batch_mode();
    }
    StatBatchModeScope(const StatBatchModeScope&) = delete;
    StatBatchModeScope& operator=(const StatBatchModeScope&) = delete;
};

// The session file "class_prop.txt": the model and the input spectra.
void write_class_prop(const char* path, const BatchContext& c) {
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr) return;
    std::fprintf(f, "\n Model   : %s\n", c.classifier);
    for (int i = 0; i < c.input_count; ++i)
        std::fprintf(f, i == 0 ? " Spectra : %s\n" : "          %s\n", c.input_list[i]);
    std::fclose(f);
}

// The input spectra marked in the window's statistics plots.
void select_inputs(ViewerState* state, const BatchContext& c) {
    for (int k = 0; k < state->object_count; ++k) {
        ViewerObject* o = state->objects[k].get();
        for (int i = 0; o != nullptr && i < o->data_set_count; ++i) {
            auto* d = dynamic_cast<StatPlotData*>(o->data_sets[i].record.get());
            if (d == nullptr || d->point_display == nullptr) continue;
            for (int s = 0; s < c.input_count; ++s)
                point_display_select_by_name(d->point_display.get(), c.input_list[s], kSelectedColour, 1);
        }
    }
}

// The classification drawn into "<output>.emf" from a hidden window, the
// model and the spectra printed below it. 0, or -1 when the classification
// failed (nothing is left at the page's path).
int classify_onto_page(BatchContext* c, std::vector<double>& t2, std::vector<double>& d, std::vector<int>& groups) {
    const char* const* list = c->input_list;
    std::unique_ptr<HiddenViewerWindow> w = make_hidden_viewer_window();
    const std::string page = std::string(c->output_file) + ".emf";
    GrRect area{};
    const bool open =
        w && io_make_parent_dir(page.c_str()) == 0 && plot_open_metafile(&area, page.c_str()) == 0;
    if (!open)  // no page: the spectra are still classified for the report
        return stat_classify_spectra(nullptr, c->classifier, list, c->input_count, 0, t2.data(), d.data(),
                                     groups.data());
    stat_batch_page_geometry(w->state.get());
    w->state->plot_params.x_offset = area.x;
    w->state->plot_params.y_offset = area.y + area.h / 3;
    w->state->plot_params.plot_width = area.w - area.x;
    w->state->plot_params.plot_height = area.h - area.h / 3 - area.y;
    plot_select_font(0);
    plot_set_char_height(stat_batch_char_height(kClassifyCharHeight, area.w));
    if (stat_classify_spectra(&w->shell, c->classifier, list, c->input_count, 1, t2.data(), d.data(),
                              groups.data()) != 0) {
        plot_abandon_metafile();
        return -1;
    }
    stat_batch_place_plots(w->state.get());
    select_inputs(w->state.get(), *c);
    stat_batch_plot_objects(&w->shell);
    char prop[kFileNameSize];
    if (session_file_path(prop, sizeof prop, kClassPropFile) == 0) {
        write_class_prop(prop, *c);
        print_text_file(prop, area.x + area.w / 20, w->state->plot_params.y_offset, area.w,
                        w->state->plot_params.y_offset - area.y);
    }
    w.reset();
    plot_close_metafile();
    return 0;
}

}  // namespace

int batch_nmr_classify(BatchContext* context) {
    if (context == nullptr) return -1;
    BatchContext* c = context;
    std::error_code ec;
    if (c->classifier[0] == '\0' || !std::filesystem::exists(c->classifier, ec))
        return classify_fail(c, -1, "classifier %s is not existing", c->classifier);
    const StatBatchModeScope quiet;
    const int n = std::max(c->input_count, 0);
    std::vector<double> t2(static_cast<std::size_t>(n) + 1), d(static_cast<std::size_t>(n) + 1);
    std::vector<int> groups(static_cast<std::size_t>(n) + 1);
    if (n == 0 || classify_onto_page(c, t2, d, groups) != 0)
        return classify_fail(c, -1, "%s", "classification failed");
    const std::string report = std::string(c->output_file) + ".classification";
    std::FILE* f = std::fopen(report.c_str(), "w");
    if (f == nullptr) return classify_fail(c, -2, "output file %s can not be opened for write", report.c_str());
    write_text_header(f, "Classification result", report.c_str());
    std::fprintf(f, "! Classifier = %s\n\n", c->classifier);
    for (int i = 0; i < n; ++i)
        std::fprintf(f, "%s   d = %.2f   t2 = %.2f   group = %d\n", c->input_list[i], d[static_cast<std::size_t>(i)],
                     t2[static_cast<std::size_t>(i)], groups[static_cast<std::size_t>(i)]);
    if (std::fclose(f) != 0) return classify_fail(c, -2, "output file %s can not be opened for write", report.c_str());
    return 0;
}
