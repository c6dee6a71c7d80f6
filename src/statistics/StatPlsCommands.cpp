// The PLS commands of the statistics tool window: Basic PLS, Save as PLS
// model, the validations, prediction with a stored model and the Y-table
// commands.
#include <cstdio>
#include <string>

#include "statistics/StatIO.h"
#include "statistics/StatObject.h"
#include "statistics/StatPls.h"
#include "statistics/StatViewer.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/prompts.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/model_redraw.h"

namespace {

ShellRecord* pls_cmd_window(void* window) { return static_cast<ShellRecord*>(window); }

// A Y table with at least one spectrum and one column in use.
bool pls_cmd_has_y_table(const statObject* s) {
    if (s->yTable && s->yTable->nUsedSpectra > 0 && s->yTable->nUsedBuckets > 0) return true;
    msg_info("open or create (new) Y table first");
    return false;
}

// The Y table takes the spectra in use of the bucket table, position by
// position (both tables hold the same spectra in the same order).
void pls_cmd_align_y_table(const BucketTable& t, BucketTable* y) {
    const std::size_t n = static_cast<std::size_t>(t.nUsedSpectra);
    y->nUsedSpectra = t.nUsedSpectra;
    y->usedSpectrumIndex.assign(t.usedSpectrumIndex.begin(), t.usedSpectrumIndex.end());
    const auto pick = [&](const std::vector<char*>& all, std::vector<char*>* used) {
        used->assign(n, nullptr);
        for (std::size_t k = 0; k < n; ++k) {
            const int spectrum = t.usedSpectrumIndex[k + 1];
            if (spectrum >= 1 && static_cast<std::size_t>(spectrum) <= all.size()) (*used)[k] = all[static_cast<std::size_t>(spectrum - 1)];
        }
    };
    pick(y->spectrumPaths, &y->usedSpectrumPaths);
    pick(y->shortNames, &y->usedShortNames);
    std::vector<char*> titles;
    for (const auto& title : y->titles) titles.push_back(title.get());
    pick(titles, &y->usedTitles);
    if (t.attributes && y->attributes) *y->attributes = *t.attributes;
}

}  // namespace

void stat_basic_pls(plat::Window widget, void* w, void* call_data) {
    ShellRecord* window = pls_cmd_window(w);
    statObject* s = stat_current(window);
    if (s == nullptr) {
        msg_info("Developper: statObject is zero !");
        return;
    }
    BucketTable* t = stat_check_context(s, 0, 0, 0);
    if (t == nullptr || !pls_cmd_has_y_table(s)) return;
    if (ViewerState* state = shell_viewer_state(window)) {
        stat_clear_window(state);
        invalidate_layout(state);
    }
    redraw_viewer(nullptr, window, nullptr);
    if (s->statContext != kStatContextPls) pls_cmd_align_y_table(*t, s->yTable.get());
    const int32_t current = s->currentStatAction, last = s->lastStatAction;
    s->lastStatAction = s->currentStatAction;
    s->currentStatAction = kStatActionBasicPls;
    if (pls_calculate(s) != 0) {
        s->currentStatAction = current;
        s->lastStatAction = last;
        return;
    }
    s->statContext = kStatContextPls;
    stat_view_pls_plots(widget, w, call_data);
}

void stat_save_pls_model(plat::Window, void* w, void*) {
    statObject* s = stat_current(pls_cmd_window(w));
    if (stat_check_context(s, kStatContextPls, 0, 0) == nullptr) return;
    if (write_pls_model(s) == 0) msg_info("PLS model saved");
}

void stat_ytable_open(plat::Window, void* w, void*) {
    statObject* s = stat_current(pls_cmd_window(w));
    if (stat_check_context(s, 0, 0, 0) == nullptr) return;
    char suffix[96] = {};
    if (y_table_load(s, suffix, sizeof suffix) == 0 && s->yTable) msg_info("Y-table loaded");
}

void stat_predict(plat::Window, void* w, void*) {
    ShellRecord* window = pls_cmd_window(w);
    const statObject* current = stat_current(window);
    if (current != nullptr && current->bt && ask_yes_no("Previously loaded data will be destroyed! Continue?") != 1) return;
    if (stat_object_create(window) != 0) return;
    statObject* s = stat_current(window);
    if (s == nullptr || pls_predict_stored_model(s, nullptr, nullptr, 0) != 0) return;
    write_prediction_report(s);
}
