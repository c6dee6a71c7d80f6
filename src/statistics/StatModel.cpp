// Class models and classification: Save as class model, Classify, the
// classification table of new spectra and the classification of spectrum
// lists for the profiling and batch tools.
#include "statistics/StatModel.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "buckets/bucket_driver.h"
#include "buckets/bucket_export.h"
#include "buckets/bucket_folder.h"
#include "vuvod/bucket_lib.h"
#include "buckets/bucket_pars.h"
#include "buckets/bucket_table.h"
#include "data/dump_lib.h"
#include "data/io_base_2.h"
#include "forms/edit_lib_1.h"
#include "statistics/StatIO.h"
#include "statistics/StatPca.h"
#include "statistics/StatPlots.h"
#include "statistics/StatViewer.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"

namespace {

constexpr const char kClassifyTableFolder[] = "classify_bucket_table";
constexpr const char kClassifyTmpModel[] = "classify_tmp_model";

// Offset in a matrix stored component by component: row i and component k count from 1, and ld is
// the number of rows plus one because row 0 is unused. With ld = 11, row 3 of component 2 lies at
// 1 * 11 + 3 = 14.
std::size_t model_at(int i, int k, int ld) { return static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(ld) + static_cast<std::size_t>(i); }

// A session folder path, or "".
std::string classify_session_folder(const char* name) {
    char path[kFileNameSize] = {};
    return session_file_path(path, sizeof path, name) == 0 ? std::string(path) : std::string();
}

// Frees the object's contents; -1.
int classify_failed(statObject* s, const char* text) {
    // The object itself stays allocated; only its contents go. Returning -1 lets callers fail in a
    // single statement, and a null text fails without a message.
    if (text != nullptr) msg_info(text);
    stat_object_free(s);
    return -1;
}

// Makes the used-spectra list of the table the spectra first .. first +
// count - 1 (1-based) and re-points the used names.
void classify_use_spectra(BucketTable* t, int first, int count) {
    t->nUsedSpectra = count;
    // Slot 0 is unused and the slots behind count stay 0. With 105 spectra, first = 101 and count
    // = 5, slots 1 to 5 hold 101 to 105. count must not exceed nSpectra, the size of the list.
    t->usedSpectrumIndex.assign(static_cast<std::size_t>(t->nSpectra) + 1, 0);
    for (int i = 1; i <= count; ++i) t->usedSpectrumIndex[static_cast<std::size_t>(i)] = first + i - 1;
    bucket_rebuild_used_names(t);
}

// The classification of new spectra against a model of an advanced-bucketed
// table: the classification table holds the model's training spectra first
// (recomputed with them, as bucketing moved), then the new_count new ones.
// A model of the training spectra in the new table's buckets goes to the
// session folder "classify_tmp_model"; the table keeps only the new spectra
// and is read back with that model. 0, or -1 with the contents freed.
int classify_advanced(statObject* s, int new_count) {
    BucketTable* t = s->bt.get();
    const ClassModel& model = *s->classModel;
    // The split rests on the order in the table: with 105 spectra and 5 new ones, 1 to 100 are
    // training and 101 to 105 are new.
    const int training = t->nSpectra - new_count;
    if (training < 1) return classify_failed(s, "PCA failed");
    classify_use_spectra(t, 1, training);
    // The PCA is repeated under the settings stored in the model, namely scaling, number of
    // components, minimum variance and fixed scale, so that the temporary model differs from the
    // given one in its buckets and not in its method.
    s->varianceScalingMode = model.modelScalingMode;
    s->nPc = model.modelNPc;
    t->minVariance = model.modelMinVariance;
    t->fixedScale = model.modelTableValue;
    s->changeNumberOfPcFlag = 0;
    if (pca_run(s, 0, 0) != 0) return classify_failed(s, "PCA failed");
    const std::string folder = classify_session_folder(kClassifyTmpModel);
    // The model has to be written while the used list still holds the training spectra alone;
    // after the switch below it would describe the wrong ones. Clearing the folder removes files
    // of an earlier classification.
    if (folder.empty() || io_make_dirs(folder.c_str(), io_default_mode()) != 0 || io_clear_dir(folder.c_str()) != 0 ||
        write_simca_model(s, folder.c_str()) != 0)
        return classify_failed(s, "unable to save temporary model");
    // Only the new spectra stay, written as the classification table again.
    classify_use_spectra(t, training + 1, new_count);
    // A copy of the location, because load_bucket_table below loads into the object that owns t.
    // After that call t must no longer be used.
    DataLocation table = t->location;
    const std::string table_folder = class_model_folder(table);
    if (io_clear_dir(table_folder.c_str()) != 0 ||
        write_bucket_table_data(t, &table, 1, 1, 0, "Classification bucket table") != 0 ||
        load_bucket_table(s, &table, 0) != 0)
        return classify_failed(s, "write temporary bucket table failed");
    // The object now holds the reloaded table of new spectra, and this puts the model in matching
    // buckets beside it, ready for stat_apply_class_model in the caller.
    if (read_simca_model(s, folder.c_str()) != 0) return classify_failed(s, "read model failed");
    return 0;
}

// The relative value of a result at working row i (1-based) and nPc.
double classify_ratio(const std::vector<double>& values, const std::vector<double>& limits, int i, int npc, int ld) {
    const std::size_t at = model_at(i, npc, ld);
    // limits is indexed by the number of components itself, without an offset. Anything out of
    // range gives 0.0, which class_group_of places in group 0. A value of 4.5 with a limit of 3.0
    // gives 1.5, beyond the limit.
    if (npc < 1 || at >= values.size() || static_cast<std::size_t>(npc) >= limits.size()) return 0.0;
    return values[at] / limits[static_cast<std::size_t>(npc)];
}

}  // namespace

int class_group_of(double d, double t) {
    if (d < 1.0 && t > 1.0) return 1;
    if (d > 1.0 && t < 1.0) return 2;
    if (d > 1.0 && t > 1.0) return 3;
    return 0;
}

void stat_class_group(const statObject* s, int i, int* group, double* d, double* t) {
    double dv = 0.0, tv = 0.0;
    if (s != nullptr && s->bt) {
        // The row length must match the one the arrays were built with, so this reads nSpectra of
        // the current table; stat_merge_model_spectra therefore widens arrays and table together.
        // Without a table both ratios stay 0 and so does the group.
        const int ld = s->bt->nSpectra + 1;
        dv = classify_ratio(s->distToModel, s->criticalDist, i + 1, s->nPc, ld);
        tv = classify_ratio(s->t2, s->criticalT2, i + 1, s->nPc, ld);
    }
    if (d != nullptr) *d = dv;
    if (t != nullptr) *t = tv;
    if (group != nullptr) *group = class_group_of(dv, tv);
}

void stat_class_model_free(statObject* s) {
    if (s != nullptr) s->classModel.reset();
}

int stat_classification_table(statObject* s, DataLocation* location, const DataLocation* model_table,
                              const char* const* list, int count) {
    // The output: "classify_bucket_table" of the session folder.
    const std::string folder = classify_session_folder(kClassifyTableFolder);
    if (folder.empty()) return -1;
    *location = DataLocation();
    str_copy_n(location->folder_name, folder, sizeof location->folder_name);
    str_copy_n(location->file_name, folder + kStatTableFileName, sizeof location->file_name);
    location->kind = 0;
    std::int32_t data_type = 0, dimension = 0, format = 0, lcms_source = 0;
    // The kind of the model's table is needed to offer the user suitable spectra, and reading it
    // also stops the run early when that table cannot be read.
    if (bucket_pars_read_kind(model_table, &data_type, &dimension, &format, &lcms_source) != 0) return -1;
    std::vector<std::string> paths;
    std::vector<std::int32_t> ids;
    if (list != nullptr) {
        for (int i = 0; i < count; ++i) {
            // A null name becomes an empty one instead of being skipped, so that result i still
            // belongs to list[i].
            paths.emplace_back(list[i] != nullptr ? list[i] : "");
            ids.push_back(0);
        }
    } else {
        stat_choose_new_spectra(data_type, dimension, lcms_source, &paths, &ids);
    }
    const int n = static_cast<int>(paths.size());
    if (n < 1) return -1;
    std::vector<const char*> names;
    // These pointers borrow from paths, which must not change until the bucketing has returned.
    for (const std::string& p : paths) names.push_back(p.c_str());
    if (io_make_dirs(folder.c_str(), io_default_mode()) != 0) return -1;
    io_clear_dir(folder.c_str());
    if (recalculate_bucket_table(model_table, names.data(), ids.data(), 0, n, location, 0) != 0) return -1;
    if (load_bucket_table(s, location, 0) != 0) return -1;
    s->displayOptions.zoneGrouping = 0;
    // The number of new spectra, not the size of the table: classify_advanced subtracts it from
    // nSpectra to find the training spectra in front.
    return n;
}

int stat_classify(statObject* s, const char* model, const char* const* list, int count) {
    if (s == nullptr) return -1;
    // Must come before stat_object_free and before the new action is set: it keeps the action that
    // was current, or 0 if the object had no table.
    s->lastStatAction = s->bt ? s->currentStatAction : 0;
    s->statContext = kStatContextPca;
    s->currentStatAction = kStatActionClassification;
    stat_object_free(s);
    if (read_simca_model(s, model) != 0) return classify_failed(s, nullptr);
    // The model stays while the table is made: keep it aside.
    ClassModelPtr kept = std::move(s->classModel);
    DataLocation table_location;
    const int n = stat_classification_table(s, &table_location, &kept->classModelLocation, list, count);
    // When this fails, kept is still owned here and is released on return, so the object ends up
    // without a model.
    if (n < 0) return classify_failed(s, nullptr);
    s->classModel = std::move(kept);
    // Returns a plain -1 because classify_advanced has already freed the contents. On success it
    // has replaced the model just put back by one computed in the new table's buckets, and that
    // one is applied below.
    if (s->bt->b && (s->bt->b->format & kBucketAdvancedFormat) != 0 && classify_advanced(s, n) != 0) return -1;
    if (stat_apply_class_model(s) != 0) return classify_failed(s, nullptr);
    return 0;
}

int stat_merge_model_spectra(const DataLocation* model, statObject* s) {
    if (model == nullptr || s == nullptr || !s->bt) return -1;
    std::unique_ptr<BucketTable> training = bucket_table_new();
    if (!training) return out_of_memory();
    training->location = *model;
    if (read_bucket_table(training.get()) != 0) return -1;
    // Taken before the merge, since the old row length n + 1 is needed to read the object's
    // arrays. The model's arrays use m + 1 and the joined ones n + m + 1.
    const int n = s->bt->nSpectra, m = training->nSpectra, mp = s->maxPc;
    std::vector<double> dist, t2;
    if (class_model_read_spectrum_stats(*model, &dist, &t2, m, mp) != 0) return -1;
    // The results for n + m spectra: the object's first, the model's behind.
    std::vector<double> wide_dist, wide_t2, wide_scores, t2_at;
    try {
        // New arrays are filled aside and swapped in only after the tables are merged, so a
        // failure up to that point leaves the object's old results in place.
        const std::size_t cells = static_cast<std::size_t>(mp) * static_cast<std::size_t>(n + m + 1);
        wide_dist.assign(cells, 0.0);
        wide_t2.assign(cells, 0.0);
        wide_scores.assign(cells, 0.0);
        t2_at.assign(static_cast<std::size_t>(n + m) + 1, 0.0);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    for (int k = 1; k <= mp; ++k) {
        for (int i = 1; i <= n; ++i) {
            // Each component moves because the rows get longer. With n = 2 and m = 3, row 2 of
            // component 2 goes from 1 * 3 + 2 = 5 to 1 * 6 + 2 = 8.
            const std::size_t from = model_at(i, k, n + 1), to = model_at(i, k, n + m + 1);
            if (from < s->distToModel.size()) wide_dist[to] = s->distToModel[from];
            if (from < s->t2.size()) wide_t2[to] = s->t2[from];
            if (from < s->scores.size()) wide_scores[to] = s->scores[from];
        }
        for (int i = 1; i <= m; ++i) {
            // Continues the example: model row 1 of component 2 is read at 1 * 4 + 1 = 5 and lands
            // at 1 * 6 + 3 = 9, right behind the object's two rows. The scores of the model's
            // spectra are not filled and remain 0.
            wide_dist[model_at(n + i, k, n + m + 1)] = dist[model_at(i, k, m + 1)];
            wide_t2[model_at(n + i, k, n + m + 1)] = t2[model_at(i, k, m + 1)];
        }
    }
    if (merge_bucket_tables(&s->bt, &training, 0) != 0) return -1;
    s->distToModel.swap(wide_dist);
    s->t2.swap(wide_t2);
    s->scores.swap(wide_scores);
    s->t2AtNpc.swap(t2_at);
    if (SpectrumAttributeColumns* a = s->bt->attributes.get()) {
        // n still means the count before the merge, so the mark goes to the object's own spectra
        // and not to the training spectra behind them.
        for (int i = 0; i < n; ++i) {
            if (static_cast<std::size_t>(i) < a->values[0].size()) a->values[0][static_cast<std::size_t>(i)] = 1;
            if (static_cast<std::size_t>(i) < a->usedValues[0].size()) a->usedValues[0][static_cast<std::size_t>(i)] = 1;
        }
    }
    if (s->classModel) s->classModel->joinedFlag = 1;
    return 0;
}

namespace {

// While the statistics code runs without dialogs, the bucketing it calls
// does too (for the life of the guard).
struct QuietBucketing {
    // True only if this guard is the one that switches the dialogs off. If they were off already,
    // the destructor leaves them off, so nested guards and a caller in batch mode are not
    // disturbed.
    bool set = stat_batch_mode() != 0 && bucket_dialogs_enabled() != 0;
    QuietBucketing() {
        if (set) bucket_set_batch_mode();
    }
    ~QuietBucketing() {
        if (set) bucket_clear_batch_mode();
    }
    QuietBucketing(const QuietBucketing&) = delete;
    QuietBucketing& operator=(const QuietBucketing&) = delete;
};

}  // namespace

int stat_classify_spectra(ShellRecord* window, const char* model, const char* const* list, int count, int display,
                          double* relative_t2, double* relative_dist, int* groups) {
    const QuietBucketing quiet;
    DataLocation location;
    // Located first so that an unreadable model fails before any bucketing; the location is used
    // again for the merge with the training spectra.
    if (class_model_locate(&location, model) != 0) return -1;
    std::unique_ptr<statObject> s = stat_object_new();
    if (!s) return out_of_memory();
    s->statContext = kStatContextPca;
    s->lastStatAction = 0;
    s->currentStatAction = kStatActionClassification;
    // list must be given here: with a null list the user would choose the spectra, and the loop
    // below, which reads count rows, might not match them.
    if (stat_classify(s.get(), model, list, count) != 0) return -1;
    // The ratios are read before the merge, so callers get the same numbers with or without a
    // window. Each output array must have room for count entries.
    for (int i = 0; i < count; ++i) {
        int group = 0;
        double d = 0.0, t = 0.0;
        stat_class_group(s.get(), i, &group, &d, &t);
        if (groups != nullptr) groups[i] = group;
        if (relative_t2 != nullptr) relative_t2[i] = t;
        if (relative_dist != nullptr) relative_dist[i] = d;
    }
    if (window != nullptr) {
        if (stat_merge_model_spectra(&location, s.get()) != 0) return -1;
        stat_display_options_read(&s->displayOptions);
        s->groupIdSettings[0] = 1;
        stat_influence_plot(window, s.get(), 1, display, 0);
    }
    return 0;
}

// --- menu commands ----------------------------------------------------------------

namespace {

// Kept apart from the menu command so that an early return here still reaches its end_command;
// classify_in_window is arranged in the same way.
void save_class_model(ShellRecord* window) {
    statObject* s = stat_current(window);
    if (stat_check_context(s, kStatContextPca, 0, kStatActionClassification) == nullptr) return;
    write_simca_model(s, nullptr);
}

void classify_in_window(ShellRecord* window) {
    statObject* current = stat_current(window);
    if (current != nullptr && current->bt && !ask_yes_no("Previously loaded data will be destroyed! Continue?")) return;
    if (stat_object_create(window) != 0) return;
    // Fetched again because stat_object_create has just run; current must not be used beyond that
    // call.
    statObject* s = stat_current(window);
    if (stat_classify(s, nullptr, nullptr, 0) != 0) return;
    // The results: the plots of the classification, then its report. The
    // plots join the model's training spectra behind the classified ones;
    // the report lists only the classified spectra.
    const int classified = s->bt->nUsedSpectra;
    stat_view_class_results(nullptr, window, nullptr);
    write_classification_report(s, classified);
}

}  // namespace

void stat_save_class_model(plat::Window, void* w, void*) {
    ShellRecord* window = static_cast<ShellRecord*>(w);
    // If the state is refused, the command returns without end_command, as there is nothing of its
    // own to give back.
    if (!begin_command(window, kCommandBusy, 0)) return;
    save_class_model(window);
    end_command(window);
}

void stat_classify_cmd(plat::Window, void* w, void*) {
    ShellRecord* window = static_cast<ShellRecord*>(w);
    if (!begin_command(window, kCommandBusy, 0)) return;
    classify_in_window(window);
    end_command(window);
}
