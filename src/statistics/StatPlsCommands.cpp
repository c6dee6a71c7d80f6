// The PLS commands of the statistics tool window: Basic PLS, Save as PLS
// model, the validations, prediction with a stored model and the Y-table
// commands.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <span>
#include <string>

#include "statistics/StatEdit.h"
#include "statistics/StatIO.h"
#include "statistics/StatObject.h"
#include "statistics/StatPls.h"
#include "statistics/StatViewer.h"
#include "buckets/bucket_folder.h"
#include "buckets/bucket_table.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_4.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/model_redraw.h"

namespace {

ShellRecord* pls_cmd_window(void* window) { return static_cast<ShellRecord*>(window); }

}  // namespace

bool pls_has_y_table(const statObject* s) {
    if (s->yTable && s->yTable->nUsedSpectra > 0 && s->yTable->nUsedBuckets > 0) return true;
    msg_info("open or create (new) Y table first");
    return false;
}

void pls_align_y_table(const BucketTable& t, BucketTable* y) {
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

namespace {

// The action codes of a workspace, kept to be given back.
struct PlsCmdActions {
    int32_t current = 0;
    int32_t last = 0;
    void restore(statObject* s) const {
        s->currentStatAction = current;
        s->lastStatAction = last;
    }
};

// The start both validations share: a PLS model with a Y table, the
// validation display flag, the action codes (kept in *before) and a zeroed
// training list of the model's spectra. False after a message.
bool pls_cmd_validation_start(statObject* s, PlsCmdActions* before) {
    if (stat_check_context(s, kStatContextPls, 0, 0) == nullptr) return false;
    if (!s->plsModel) {
        msg_info("do PLS first");
        return false;
    }
    if (!pls_has_y_table(s)) return false;
    s->displayOptions.plsValidationFlag = 1;
    *before = PlsCmdActions{s->currentStatAction, s->lastStatAction};
    s->lastStatAction = s->currentStatAction;
    s->currentStatAction = kStatActionBasicPls;
    try {
        s->plsModel->trainingList.assign(static_cast<std::size_t>(std::max(s->plsModel->spectrumCount, 0)) + 1, 0);
    } catch (const std::bad_alloc&) {
        msg_info("out of memory error");
        return false;
    }
    return true;
}

// After a validation: regroup by the critical zones when grouped so, and
// show the PLS plots in the PLS context.
void pls_cmd_validation_show(statObject* s, plat::Window widget, void* w, void* call_data) {
    if (s->displayOptions.zoneGrouping == 2) stat_set_critical_groups(pls_cmd_window(w));
    s->statContext = kStatContextPls;
    stat_view_pls_plots(widget, w, call_data);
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
    if (t == nullptr || !pls_has_y_table(s)) return;
    if (ViewerState* state = shell_viewer_state(window)) {
        stat_clear_window(state);
        invalidate_layout(state);
    }
    redraw_viewer(nullptr, window, nullptr);
    if (s->statContext != kStatContextPls) pls_align_y_table(*t, s->yTable.get());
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

void stat_pls_cross_validation(plat::Window widget, void* w, void* call_data) {
    statObject* s = stat_current(pls_cmd_window(w));
    PlsCmdActions before;
    if (!pls_cmd_validation_start(s, &before)) return;
    const int rc = pls_cross_validate(s);
    if (rc < 0) {
        before.restore(s);
    } else if (rc == 0) {
        // A validation that could not run is not reported as done.
        before.restore(s);
        msg_info("PLS cross-validation failed");
    } else {
        msg_info("PLS cross-validation done");
    }
    pls_cmd_validation_show(s, widget, w, call_data);
}

void stat_pls_test_set_validation(plat::Window widget, void* w, void* call_data) {
    ShellRecord* window = pls_cmd_window(w);
    statObject* s = stat_current(window);
    PlsCmdActions before;
    if (!pls_cmd_validation_start(s, &before)) return;
    // The chosen spectra, in table order, are the training spectra.
    std::vector<int32_t> flags;
    if (stat_choose_spectra(window, s->bt.get(), &s->displayOptions, &flags) < 0) return;
    PlsModel& m = *s->plsModel;
    int count = 0;
    const int n = std::min(m.spectrumCount, static_cast<int>(flags.size()));
    for (int i = 1; i <= n; ++i)
        if (flags[static_cast<std::size_t>(i - 1)] == 1) m.trainingList[static_cast<std::size_t>(++count)] = i;
    m.trainingCount = count;
    m.testCount = m.spectrumCount - count;
    if (count < 10) {
        msg_info("too few spectra selected");
        return;
    }
    if (pls_test_set_validate(s) != 1) {
        before.restore(s);
        msg_info("PLS test set validation failed");
        return;
    }
    msg_info("PLS test set validation done");
    pls_cmd_validation_show(s, widget, w, call_data);
}

// --- Y tables ----------------------------------------------------------------

namespace {

constexpr const char kYTableDescriptionKey[] = "y_table_description";

// The spectrum names of a table as the Y-table editor's row labels.
std::vector<const char*> pls_cmd_row_names(const BucketTable& t) {
    std::vector<const char*> names;
    for (int i = 0; i < t.nSpectra; ++i) {
        const auto k = static_cast<std::size_t>(i);
        names.push_back(k < t.shortNames.size() && t.shortNames[k] ? t.shortNames[k] : "");
    }
    return names;
}

// The Y table's values in the editor; false when cancelled.
bool pls_cmd_edit_values(BucketTable* y) {
    const std::vector<const char*> names = pls_cmd_row_names(*y);
    return edit_y_table(names.data(), y->data.data(), y->nSpectra, y->nBuckets) != 0;
}

}  // namespace

void stat_ytable_new(plat::Window, void* w, void*) {
    statObject* s = stat_current(pls_cmd_window(w));
    if (s == nullptr || !s->bt || s->bt->nUsedBuckets < 1 || s->bt->nUsedSpectra < 1) {
        msg_info("open or create (new) bucket table first");
        return;
    }
    const BucketTable& t = *s->bt;
    std::array<char, 96> version{};
    if (settings_load(kYTableDescriptionKey, "%s", std::span<char>(version)) != 0 || version[0] == '\0')
        str_copy_n(version.data(), "ytable", version.size());
    std::int32_t columns = 1;
    if (edit_y_table_info(&columns, version) == 0) return;
    // The version name becomes part of the file's path.
    if (!y_table_version_valid(version.data())) {
        msg_info("invalid Y table name");
        return;
    }
    settings_save(kYTableDescriptionKey, "%s", version.data());
    DataLocation location;
    y_table_location(t, version.data(), &location);
    std::error_code ec;
    if (std::filesystem::exists(location.file_name, ec) &&
        ask_yes_no("A Y table with this description\nalready exists for current bucket table.\nDo you want to overwrite?") != 1)
        return;
    if (s->yTable) bucket_table_delete(&s->yTable);
    const bool whole = columns == y_table_largest_initial_id(t) + 1;
    const bool copy = ask_yes_no(columns == 1 || whole ? "copy initial group ID's into Y table"
                                                       : "copy initial group ID's into first column of Y table") == 1;
    std::unique_ptr<BucketTable> y = y_table_build(t, columns, copy);
    if (!y) {
        msg_info("out of memory");
        return;
    }
    y_table_location(t, version.data(), &y->location);
    if (!pls_cmd_edit_values(y.get())) return;
    set_info_line("storing Y table");
    write_bucket_table_data(y.get(), &y->location, 0, 0, 0, "New Y table created");
    set_info_line("");
    // The table is what its file holds.
    bucket_table_free(y.get());
    y = bucket_table_new();
    if (y) {
        y_table_location(t, version.data(), &y->location);
        if (read_bucket_table(y.get()) == 0) {
            s->yTable = std::move(y);
            msg_info("Y table created");
            return;
        }
        bucket_table_delete(&y);
    }
    msg_info("reading Y table from disk failed");
}

void stat_ytable_edit(plat::Window, void* w, void*) {
    statObject* s = stat_current(pls_cmd_window(w));
    if (s == nullptr || !s->yTable || s->yTable->nSpectra < 1 || s->yTable->nBuckets < 1) {
        msg_info("open or create (new) Y table first");
        return;
    }
    if (s->bt && s->bt->nUsedSpectra != s->bt->nSpectra)
        msg_info("Attention:\nThe number of spectra in bucket table has changed\nUse 'PCA/Number of Spectra/Save modified "
                 "table' for\nsynchronization of all tables.");
    if (!pls_cmd_edit_values(s->yTable.get())) return;
    write_bucket_table_data(s->yTable.get(), nullptr, 0, 0, 0, "Y table edited");
}
