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
#include "statistics/StatPlots.h"
#include "statistics/StatPls.h"
#include "statistics/StatViewer.h"
#include "buckets/bucket_folder.h"
#include "vuvod/bucket_lib.h"
#include "buckets/bucket_table.h"
#include "data/dump_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_4.h"
#include "display/graph_lib.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShell.h"
#include "toolkit/help_lib.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

// Runs the PLS and Y-table commands on the current workspace of a tool window, and writes the text
// descriptions of statistics plots. The menu callbacks receive the window as an untyped pointer,
// look up its statObject and test what they need before they call the engine or the table
// functions. Basic PLS has to run before the validations, because they work on the model it
// attaches to the workspace. A finished calculation or validation sets the PLS context and shows
// the PLS plots, while a failed one puts the earlier action codes back. The description writers
// take the same statObject as const and only read it.
ShellRecord* pls_cmd_window(void* window) { return static_cast<ShellRecord*>(window); }

}  // namespace

// The message is given here, so callers simply return on false without a second one.
bool pls_has_y_table(const statObject* s) {
    if (s->yTable && s->yTable->nUsedSpectra > 0 && s->yTable->nUsedBuckets > 0) return true;
    msg_info("open or create (new) Y table first");
    return false;
}

// The index list can be taken over unchanged because both tables number their spectra alike. The
// used lists of paths, names and titles are then rebuilt from the Y table's own full lists.
void pls_align_y_table(const BucketTable& t, BucketTable* y) {
    const std::size_t n = static_cast<std::size_t>(t.nUsedSpectra);
    y->nUsedSpectra = t.nUsedSpectra;
    y->usedSpectrumIndex.assign(t.usedSpectrumIndex.begin(), t.usedSpectrumIndex.end());
    // Two numberings meet here: usedSpectrumIndex starts at slot 1 and holds 1-based spectrum
    // numbers, while the pointer lists start at 0. With usedSpectrumIndex[1] = 3, all[2] goes to
    // (*used)[0].
    const auto pick = [&](const std::vector<char*>& all, std::vector<char*>* used) {
        // Every slot starts as null, so a spectrum number outside the full list leaves a gap and
        // the later entries keep their positions.
        used->assign(n, nullptr);
        for (std::size_t k = 0; k < n; ++k) {
            const int spectrum = t.usedSpectrumIndex[k + 1];
            if (spectrum >= 1 && static_cast<std::size_t>(spectrum) <= all.size()) (*used)[k] = all[static_cast<std::size_t>(spectrum - 1)];
        }
    };
    pick(y->spectrumPaths, &y->usedSpectrumPaths);
    pick(y->shortNames, &y->usedShortNames);
    // The titles sit in owning pointers, so a plain pointer list is made for pick. usedTitles then
    // borrows from y->titles and must not outlive them.
    std::vector<char*> titles;
    for (const auto& title : y->titles) titles.push_back(title.get());
    pick(titles, &y->usedTitles);
    // Copies the value behind the pointer, not the pointer itself, and only when both tables have
    // one.
    if (t.attributes && y->attributes) *y->attributes = *t.attributes;
}

namespace {

// The action codes of a workspace, kept to be given back.
struct PlsCmdActions {
    int32_t current = 0;
    int32_t last = 0;
    // Both codes go back as a pair, since a command overwrites both when it starts.
    void restore(statObject* s) const {
        s->currentStatAction = current;
        s->lastStatAction = last;
    }
};

// The start both validations share: a PLS model with a Y table, the
// validation display flag, the action codes (kept in *before) and a zeroed
// training list of the model's spectra. False after a message.
bool pls_cmd_validation_start(statObject* s, PlsCmdActions* before) {
    // Context, model and Y table are tested in this order, and this function changes nothing in
    // the workspace until all three tests have passed.
    if (stat_check_context(s, kStatContextPls, 0, 0) == nullptr) return false;
    if (!s->plsModel) {
        msg_info("do PLS first");
        return false;
    }
    if (!pls_has_y_table(s)) return false;
    s->displayOptions.plsValidationFlag = 1;
    *before = PlsCmdActions{s->currentStatAction, s->lastStatAction};
    // The current code has to move to last before it is overwritten. If the pair was current 5 and
    // last 3, last becomes 5, while *before still holds 5 and 3 for restore.
    s->lastStatAction = s->currentStatAction;
    s->currentStatAction = kStatActionBasicPls;
    try {
        // Rows are numbered from 1, so slot 0 stays unused and 20 spectra need 21 entries, the
        // size pls_cross_validate relies on. The max keeps a negative count from turning into a
        // huge unsigned size.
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
    // The groups are set before the plots are made, so the plots can show the new grouping.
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
    // The old plots are removed before the calculation starts, and the failure path below does not
    // bring them back.
    if (ViewerState* state = shell_viewer_state(window)) {
        stat_clear_window(state);
        invalidate_layout(state);
    }
    redraw_viewer(nullptr, window, nullptr);
    // PLS pairs the rows of X and Y by position, so both tables must list the same spectra. In the
    // PLS context the Y table is left as it stands; coming from another context, its selection is
    // replaced by that of the bucket table.
    if (s->statContext != kStatContextPls) pls_align_y_table(*t, s->yTable.get());
    // Both codes are kept before the next two lines overwrite them, for the case that the
    // calculation is cancelled or fails.
    const int32_t current = s->currentStatAction, last = s->lastStatAction;
    s->lastStatAction = s->currentStatAction;
    s->currentStatAction = kStatActionBasicPls;
    // Non-zero covers a cancelled form as well as a failure. The context is not yet changed here,
    // so the workspace stays in the one it had.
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
    // Only success is reported here; any other result ends the command without a message from this
    // function.
    if (write_pls_model(s) == 0) msg_info("PLS model saved");
}

void stat_ytable_open(plat::Window, void* w, void*) {
    statObject* s = stat_current(pls_cmd_window(w));
    if (stat_check_context(s, 0, 0, 0) == nullptr) return;
    // The buffer is needed for the call only; its content is not used afterwards.
    char suffix[96] = {};
    if (y_table_load(s, suffix, sizeof suffix) == 0 && s->yTable) msg_info("Y-table loaded");
}

void stat_predict(plat::Window, void* w, void*) {
    ShellRecord* window = pls_cmd_window(w);
    const statObject* current = stat_current(window);
    // The question is asked only when a bucket table is loaded. Any answer but 1 ends the command
    // with that data untouched.
    if (current != nullptr && current->bt && ask_yes_no("Previously loaded data will be destroyed! Continue?") != 1) return;
    if (stat_object_create(window) != 0) return;
    // The workspace is looked up again because the pointer fetched above may belong to the object
    // that stat_object_create replaced.
    statObject* s = stat_current(window);
    // With a null location and a null list, the model and the spectra are both asked from the
    // user. The report is written only after a prediction that returned 0.
    if (s == nullptr || pls_predict_stored_model(s, nullptr, nullptr, 0) != 0) return;
    write_prediction_report(s);
}

void stat_pls_cross_validation(plat::Window widget, void* w, void* call_data) {
    statObject* s = stat_current(pls_cmd_window(w));
    PlsCmdActions before;
    if (!pls_cmd_validation_start(s, &before)) return;
    // The result has three cases: -1 for a cancelled form, 0 for a failure and 1 for success. The
    // action codes go back in the first two, and only the failure and the success give a message.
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
    // Reached in all three cases, so the plots are shown again after a cancelled or failed run
    // too.
    pls_cmd_validation_show(s, widget, w, call_data);
}

void stat_pls_test_set_validation(plat::Window widget, void* w, void* call_data) {
    ShellRecord* window = pls_cmd_window(w);
    statObject* s = stat_current(window);
    PlsCmdActions before;
    if (!pls_cmd_validation_start(s, &before)) return;
    // The chosen spectra, in table order, are the training spectra.
    std::vector<int32_t> flags;
    // A negative result ends the command before the training list is filled.
    if (stat_choose_spectra(window, s->bt.get(), &s->displayOptions, &flags) < 0) return;
    PlsModel& m = *s->plsModel;
    int count = 0;
    // The shorter of the two lengths is the limit, so neither flags nor trainingList, which has
    // spectrumCount + 1 entries, is read or written past its end.
    const int n = std::min(m.spectrumCount, static_cast<int>(flags.size()));
    // Packs the chosen rows to the front of the list. Flags 1, 0, 1 give trainingList[1] = 1,
    // trainingList[2] = 3 and a count of 2; the entries behind them keep the 0 set at the start.
    for (int i = 1; i <= n; ++i)
        if (flags[static_cast<std::size_t>(i - 1)] == 1) m.trainingList[static_cast<std::size_t>(++count)] = i;
    m.trainingCount = count;
    // Every spectrum that was not chosen belongs to the test set: 30 spectra with 18 chosen leave
    // 12.
    m.testCount = m.spectrumCount - count;
    // Ten spectra are the smallest training set accepted; with nine the command ends before the
    // refit.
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

// Under this key the last accepted Y-table name is kept, to be offered as the default for the next
// new table.
constexpr const char kYTableDescriptionKey[] = "y_table_description";

// The spectrum names of a table as the Y-table editor's row labels.
std::vector<const char*> pls_cmd_row_names(const BucketTable& t) {
    // The labels are borrowed from shortNames, so the table must not change while they are in use.
    // A missing name becomes an empty text instead of being skipped, which keeps label i on row i.
    std::vector<const char*> names;
    for (int i = 0; i < t.nSpectra; ++i) {
        const auto k = static_cast<std::size_t>(i);
        names.push_back(k < t.shortNames.size() && t.shortNames[k] ? t.shortNames[k] : "");
    }
    return names;
}

// The Y table's values in the editor; false when cancelled.
bool pls_cmd_edit_values(BucketTable* y) {
    // The editor gets a pointer into the table's own data with the full sizes, nSpectra by
    // nBuckets, not just the part in use. The label vector is a named local so that its pointers
    // live through the call.
    const std::vector<const char*> names = pls_cmd_row_names(*y);
    return edit_y_table(names.data(), y->data.data(), y->nSpectra, y->nBuckets) != 0;
}

}  // namespace

void stat_ytable_new(plat::Window, void* w, void*) {
    statObject* s = stat_current(pls_cmd_window(w));
    // The new Y table is built from the bucket table, so at least one spectrum and one bucket must
    // be in use.
    if (s == nullptr || !s->bt || s->bt->nUsedBuckets < 1 || s->bt->nUsedSpectra < 1) {
        msg_info("open or create (new) bucket table first");
        return;
    }
    const BucketTable& t = *s->bt;
    std::array<char, 96> version{};
    // A setting that cannot be read and an empty one are treated alike: the name falls back to
    // "ytable".
    if (settings_load(kYTableDescriptionKey, "%s", std::span<char>(version)) != 0 || version[0] == '\0')
        str_copy_n(version.data(), "ytable", version.size());
    std::int32_t columns = 1;
    if (edit_y_table_info(&columns, version) == 0) return;
    // The version name becomes part of the file's path.
    if (!y_table_version_valid(version.data())) {
        msg_info("invalid Y table name");
        return;
    }
    // Saved only after the name has passed the check, so an invalid one is not offered next time.
    settings_save(kYTableDescriptionKey, "%s", version.data());
    DataLocation location;
    y_table_location(t, version.data(), &location);
    std::error_code ec;
    // The overload with an error code does not throw. If the path cannot be examined, it counts as
    // not existing and no question is asked.
    if (std::filesystem::exists(location.file_name, ec) &&
        ask_yes_no("A Y table with this description\nalready exists for current bucket table.\nDo you want to overwrite?") != 1)
        return;
    if (s->yTable) bucket_table_delete(&s->yTable);
    // True when there is one column for each group ID from 0 to the largest: a largest ID of 3
    // gives 4 columns. It decides the wording of the question below, as otherwise only the first
    // column can take the IDs.
    const bool whole = columns == y_table_largest_initial_id(t) + 1;
    const bool copy = ask_yes_no(columns == 1 || whole ? "copy initial group ID's into Y table"
                                                       : "copy initial group ID's into first column of Y table") == 1;
    // A null table is the builder's failure result; it is reported as lack of memory.
    std::unique_ptr<BucketTable> y = y_table_build(t, columns, copy);
    if (!y) {
        msg_info("out of memory");
        return;
    }
    y_table_location(t, version.data(), &y->location);
    // On cancel the new table is dropped here, before anything has been written to disk.
    if (!pls_cmd_edit_values(y.get())) return;
    set_info_line("storing Y table");
    write_bucket_table_data(y.get(), &y->location, 0, 0, 0, "New Y table created");
    set_info_line("");
    // The table is what its file holds.
    bucket_table_free(y.get());
    // The table is read back into a fresh record with the same location. It is handed to the
    // workspace only when reading succeeds, so a half-read table never becomes s->yTable.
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
    // This is a notice only; editing goes on afterwards with all rows of the Y table.
    if (s->bt && s->bt->nUsedSpectra != s->bt->nSpectra)
        msg_info("Attention:\nThe number of spectra in bucket table has changed\nUse 'PCA/Number of Spectra/Save modified "
                 "table' for\nsynchronization of all tables.");
    // A cancelled edit returns before the write, so the stored file stays as it was.
    if (!pls_cmd_edit_values(s->yTable.get())) return;
    write_bucket_table_data(s->yTable.get(), nullptr, 0, 0, 0, "Y table edited");
}

// --- plot descriptions and prediction errors -------------------------------------

namespace {

// These are bits of BucketParams::format. Several can be set together, so desc_method depends on
// the order in which it tests them.
constexpr int kDescRectangular = 0x2;
constexpr int kDescVariableSize = 0x4000;
constexpr int kDescPointwise = 0x8000;

// The axis texts of a plot's data set, "%s (x-axis)" and so on.
void desc_axis_texts(std::FILE* f, const PointDisplay* d) {
    if (d == nullptr) return;
    const char* texts[] = {d->x_title, d->y_title, d->z_title};
    const char* axes[] = {"x", "y", "z"};
    // Remembers whether a text has been printed, for the comma and the line end. Titles "PC1",
    // "PC2" and an empty z title give "PC1 (x-axis), PC2 (y-axis)"; three empty titles give no
    // line at all.
    bool written = false;
    for (int k = 0; k < 3; ++k) {
        if (texts[k][0] == '\0') continue;
        std::fprintf(f, "%s%s (%s-axis)", written ? ", " : "", texts[k], axes[k]);
        written = true;
    }
    if (written) std::fputc('\n', f);
}

// The explained variance of the PCs the plot shows.
void desc_pc_variances(std::FILE* f, ViewerObject* o, int index, const statObject& s) {
    // The third entry stays null unless the plot has z values, so a 2D plot reports two PCs at
    // most.
    const int32_t* pcs[] = {stat_plot_pc_x(o, index), stat_plot_pc_y(o, index), nullptr};
    const PointDisplay* d = stat_plot_record(o, index);
    if (d != nullptr && !d->z.empty()) pcs[2] = stat_plot_pc_z(o, index);
    for (const int32_t* pc : pcs) {
        // PC numbers index explainedVariance directly, with slot 0 not used for a PC. For PC3 the
        // vector therefore needs at least four entries; numbers outside it are skipped.
        if (pc == nullptr || *pc < 1 || static_cast<std::size_t>(*pc) >= s.explainedVariance.size()) continue;
        std::fprintf(f, "variance explained by PC%d      : %.2f%%\n", *pc,
                     s.explainedVariance[static_cast<std::size_t>(*pc)]);
    }
}

// The first matching bit wins. A format of 0xC000 has both the variable-size and the pointwise bit
// and is reported as variable sized.
const char* desc_method(const BucketParams& b) {
    if (b.format & kBucketAdvancedFormat) return "Advanced bucketing\n";
    if (b.format & kDescVariableSize) return "variable sized bucketing\n";
    if (b.format & kDescPointwise) return "pointwise bucketing\n";
    if (b.format & kDescRectangular) return "normal rectangular bucketing\n";
    return "?\n";
}

void desc_row_scaling(std::FILE* f, const BucketParams& b) {
    switch (b.scaleMode) {
        case 0: std::fputs("scaling of rows in bucket table: to biggest bucket\n", f); break;
        case 1:
            std::fprintf(f, "scaling of rows in bucket table: to reference region: %.2f-%.2f",
                         static_cast<double>(b.normRegion[0]), static_cast<double>(b.normRegion[1]));
            // normRegion holds two from-to pairs; the second one is printed for two-dimensional
            // bucketing only.
            if (b.dimension == 2)
                std::fprintf(f, "  %.2f-%.2f", static_cast<double>(b.normRegion[2]), static_cast<double>(b.normRegion[3]));
            std::fputc('\n', f);
            break;
        case 2: std::fputs("scaling of rows in bucket table: to total intensity\n", f); break;
        case 3: std::fputs("scaling of rows in bucket table: none\n", f); break;
        default: break;
    }
}

void desc_table(std::FILE* f, const statObject& s) {
    const BucketTable& t = *s.bt;
    std::fputs("\nbucket table info\n", f);
    std::fprintf(f, "bucket table name              : %s\n",
                 t.location.kind == 1 ? t.location.entry_name : t.location.folder_name);
    if (t.b) std::fprintf(f, "method of creation             : %s", desc_method(*t.b));
    std::fprintf(f, "number of spectra              : %d\n", t.nSpectra);
    std::fprintf(f, "number of spectra used         : %d\n", t.nUsedSpectra);
    std::fprintf(f, "number of buckets              : %d\n", t.nBuckets);
    std::fprintf(f, "number of buckets used         : %d\n", t.nUsedBuckets);
    if (t.b) {
        const BucketParams& b = *t.b;
        const auto d = [](float v) { return static_cast<double>(v); };
        if (b.dimension == 2)
            std::fprintf(f, "bucketing from - to, height    : %.2f, %.2f, %.3f\n", d(b.from[0]), d(b.to[0]), d(b.height));
        // In two dimensions index 0 belongs to the height line above and index 1 to the width. In
        // one dimension index 0 is the only range, and its bucket width is taken from b.height.
        const int w = b.dimension == 2 ? 1 : 0;
        std::fprintf(f, "bucketing from - to, width     : %.2f, %.2f, %.3f\n", d(b.from[w]), d(b.to[w]),
                     d(b.dimension == 2 ? b.width : b.height));
        // The combined line needs both flags. Deisotoping without cleanUp prints nothing.
        if (b.cleanUp && b.deisotoping) std::fputs("isotope peaks /adducts removed : yes\n", f);
        else if (b.cleanUp) std::fputs("isotope peaks removed          : yes\n", f);
        if (b.spikeRemoval) std::fprintf(f, "spikes removed                 : delta mass: %.4f u\n", b.dmass);
        desc_row_scaling(f, b);
    }
    static const char* const kColumns[] = {"none", "to unit variance", "Pareto"};
    // The mode indexes the three texts, so a value outside 0 to 2 leaves the line out instead of
    // reading past the array.
    if (s.varianceScalingMode >= 0 && s.varianceScalingMode <= 2)
        std::fprintf(f, "scaling of columns in table    : %s\n", kColumns[s.varianceScalingMode]);
    std::fputc('\n', f);
    bucket_info_history_show(f, t.location.folder_name);
}

// The counts of spectra, buckets and y variables come from the current tables, while the
// components, the RMSEC and the variances come from the stored model.
void desc_pls_model(std::FILE* f, const statObject& s) {
    const PlsModel& m = *s.plsModel;
    const int a = m.selectedComponents;
    std::fputs("\nPLS model info\n", f);
    std::fprintf(f, "number of considered spectra   : %d\n", s.bt->nUsedSpectra);
    std::fprintf(f, "number of considered buckets   : %d\n", s.bt->nUsedBuckets);
    std::fprintf(f, "number of y-variables          : %d\n", s.yTable ? s.yTable->nUsedBuckets : 0);
    std::fprintf(f, "number of PLS Components       : %d\n", a);
    std::fputc('\n', f);
    // rmsec is 1-based like the model's other arrays, so the loop ends at its size even if
    // yColumnCount is larger.
    for (int j = 1; j <= m.yColumnCount && static_cast<std::size_t>(j) < m.rmsec.size(); ++j)
        std::fprintf(f, "RMSEC for y-variable %d         : %3.5f\n", j, m.rmsec[static_cast<std::size_t>(j)]);
    // The fractions hold the residual share after each component, so the explained part is 1 minus
    // the entry: 0.25 prints as 75.00%. Without a valid component number the result is 1.0, which
    // prints as 0.00%.
    const auto at = [a](const std::vector<double>& v) {
        return a >= 1 && static_cast<std::size_t>(a) < v.size() ? v[static_cast<std::size_t>(a)] : 1.0;
    };
    std::fprintf(f, "total explained X-variance     : %5.2f%%\n", 100.0 * (1.0 - at(m.xResidualFraction)));
    std::fprintf(f, "total explained Y-variance     : %5.2f%%\n", 100.0 * (1.0 - at(m.yResidualFraction)));
}

void desc_pca_model(std::FILE* f, const statObject& s) {
    const BucketTable& t = *s.bt;
    std::fputs("PCA model info\n", f);
    std::fprintf(f, "number of considered spectra   : %d\n", t.nUsedSpectra);
    std::fprintf(f, "number of considered buckets   : %d ", t.nUsedBuckets);
    // The remark appears only when columns have been dropped. A minVariance of exactly 0 means
    // that just the zero columns went.
    if (t.nUsedBuckets < t.nBuckets)
        std::fputs(t.minVariance == 0.0 ? "(zero columns removed)\n" : "(zero/small variance columns removed)\n", f);
    else
        std::fputc('\n', f);
    std::fprintf(f, "number of Principal Components : %d\n", s.nPc);
    // The entry for nPc already holds the sum over the first nPc components as a percentage. The
    // confidence below is a fraction, so it is multiplied: 0.95 prints as 95.00%.
    const double total = s.nPc >= 0 && static_cast<std::size_t>(s.nPc) < s.cumExplainedVariance.size()
                             ? s.cumExplainedVariance[static_cast<std::size_t>(s.nPc)]
                             : 0.0;
    std::fprintf(f, "total explained variance       : %.2f%%\n", total);
    std::fprintf(f, "confidence level               : %.2f%%\n", 100.0 * s.confidence);
}

// The workspace a plot was made from, while the tool window still holds it.
const statObject* desc_owner(ViewerObject* o, int index) {
    if (o == nullptr || index < 0 || index >= o->data_set_count) return nullptr;
    // The cast gives null for an empty record and for one of another type, so plots that do not
    // come from the statistics tool have no owner.
    const auto* d = dynamic_cast<const StatPlotData*>(o->data_sets[index].record.get());
    const ViewerState* state = shell_viewer_state(CurrentWindowGet());
    if (d == nullptr || state == nullptr || d->callback_object == nullptr) return nullptr;
    // The stored pointer is only compared with the window's live workspaces, not followed. A plot
    // that has outlived its workspace thus yields null instead of a read of freed memory.
    for (const statObject* s : state->stat_objects)
        if (s != nullptr && s == d->callback_object) return s;
    return nullptr;
}

}  // namespace

// The description grows with what is available: axis texts need only the plot, PC variances need a
// workspace, and the table and model parts also need a bucket table.
void stat_write_plot_description(std::FILE* f, ViewerObject* o, int index, const statObject* s) {
    if (f == nullptr || o == nullptr || index < 0 || index >= o->data_set_count) return;
    desc_axis_texts(f, stat_plot_record(o, index));
    if (s == nullptr) return;
    if (!s->explainedVariance.empty()) desc_pc_variances(f, o, index, *s);
    if (!s->bt) return;
    desc_table(f, *s);
    // In the PLS context without a model neither branch applies, and the description ends after
    // the table part.
    if (s->statContext == kStatContextPls && s->plsModel) desc_pls_model(f, *s);
    else if (s->statContext == kStatContextPca) desc_pca_model(f, *s);
}

void stat_plot_description(void* file, ViewerObject* object, int index) {
    stat_write_plot_description(static_cast<std::FILE*>(file), object, index, desc_owner(object, index));
}

// Returns 0 only when the file was written. Values that are missing or differ in number give -1
// before any file is touched.
int pls_write_prediction_errors(const char* file, const statObject& s, int j) {
    const std::vector<double> given = pls_plot_data(s, 20, j);
    const std::vector<double> fitted = pls_plot_data(s, 21, j);
    if (given.empty() || given.size() != fitted.size()) return -1;
    char path[kFileNameSize] = {};
    str_copy_n(path, file, sizeof path);
    const auto write = [&](std::FILE* f) {
        std::fprintf(f, "Spectrum                       %10s  %10s  %10s\n", "given", "predicted", "difference");
        const BucketTable& t = *s.bt;
        // The shorter of the selection and the value list sets the number of rows, so neither is
        // read past its end.
        const std::size_t n = std::min(static_cast<std::size_t>(std::max(t.nUsedSpectra, 0)), given.size());
        for (std::size_t i = 0; i < n; ++i) {
            const char* name = i < t.usedShortNames.size() && t.usedShortNames[i] ? t.usedShortNames[i] : "";
            // The difference is predicted minus given: 2.0 given and 2.5 predicted print 0.50000,
            // so a positive value means too high a prediction.
            std::fprintf(f, "%-30s  %10.5f  %10.5f  %10.5f\n", name, given[i], fitted[i], fitted[i] - given[i]);
        }
        return true;
    };
    return io_ask_replace_file("", path, 0, nullptr, write) == 1 ? 0 : -1;
}

void pls_show_prediction_error(plat::Window, void* w, void*) {
    ShellRecord* window = pls_cmd_window(w);
    ViewerState* state = shell_viewer_state(window);
    const statObject* s = stat_current(window);
    ViewerObject* o = state != nullptr ? state->current : nullptr;
    // The y variable of the Y/Ystar plot, from its data set's name.
    const char* title = o != nullptr && o->data_set_count > 0 ? data_set_name(o, 0) : nullptr;
    int j = 0;
    // A name such as "Y,Ystar 2" gives j = 2. Any name that does not fit the pattern ends the
    // command silently, which keeps it to the Y/Ystar plots.
    if (s == nullptr || !s->bt || title == nullptr || std::sscanf(title, "Y,Ystar %d", &j) != 1) return;
    char name[kFileNameSize] = {};
    if (session_file_path(name, sizeof name, kPlsPredictionErrorFile) != 0) return;
    // The text window opens only after the file was written, so an older file is not shown in its
    // place.
    if (pls_write_prediction_errors(name, *s, j) == 0) show_text_window(name, 0, -1);
}
