/*
 * Scores the peak list of a master spectrum against reference spectra by loading each reference
 * into the master's object, comparing the two data sets and removing the reference again.
 * peaklist_match_masters does this for a list of masters and leaves a sorted, cut copy of the run
 * per master, also written to the result file; peaklist_match_current does it for the spectrum on
 * screen and keeps the scores in the run itself. Both go through peaklist_compare_references with
 * input mode 2 set. Peaks the user clicks replace the master's list for the comparison, and scope
 * objects put the list and the input mode back on early returns too.
 */
#include "vuvod/match_peaklist.h"

#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "forms/edit_lib_4.h"
#include "peaks/peak_define.h"
#include "peaks/peak_manual.h"
#include "peaks/peak_select_clicks.h"
#include "peaks/peak_similarity.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"
#include "vuvod/Viewer_match.h"
#include "vuvod/match_files.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_panel_ops.h"
#include "vuvod/match_run.h"
#include "vuvod/region_match_display.h"

namespace {

constexpr const char* kPeakListKey = "match.peaks";

// The peak filter of peak_list_similarity for a peak choice.
int plist_name_filter(int choice) {
    // All peaks and clicked peaks both give 0: a clicked choice has already replaced the master's
    // list, so it needs no name filter.
    if (choice == kPeakChoiceAnnotated) return kSimilarityNamedOnly;
    if (choice == kPeakChoiceUnannotated) return kSimilarityUnnamedOnly;
    return 0;
}

// Puts the data set's own peaks back after a comparison on clicked ones.
class PeakListRestore {
public:
    PeakListRestore(ViewerObject* object, int i) : object_(object), i_(i) {}
    ~PeakListRestore() {
        // The object must outlive this guard, which writes back through the plain pointer it was
        // given.
        if (active) set_peak_list(object_, i_, std::move(saved));
    }
    PeakListRestore(const PeakListRestore&) = delete;
    PeakListRestore& operator=(const PeakListRestore&) = delete;
    std::vector<PeakRecord> saved;
    // Set only once saved holds the original peaks. An exit before that must leave it false, or
    // the destructor would replace the list with an empty one.
    bool active = false;

private:
    ViewerObject* object_;
    int i_;
};

// The viewer's input mode for a scope.
class InputModeScope {
public:
    // old_ is read in the initialiser list, before the body overwrites the mode.
    InputModeScope(ViewerState* state, int mode) : state_(state), old_(state->input_mode) { state->input_mode = mode; }
    ~InputModeScope() { state_->input_mode = old_; }
    InputModeScope(const InputModeScope&) = delete;
    InputModeScope& operator=(const InputModeScope&) = delete;
    int old() const { return old_; }

private:
    ViewerState* state_;
    int old_;
};

// The index of the object in the viewer's list, or -1.
int plist_object_index(const ViewerState* state, const ViewerObject* object) {
    for (int k = 0; k < state->object_count; ++k)
        if (state->objects[k].get() == object) return k;
    return -1;
}

// The options of the first master, with the clicked peaks when chosen.
// 1, or 0 / -1 when the command ends.
int plist_first_master_options(ShellRecord* viewer, ViewerObject* object, int dimension, int single,
                               PeakListOptions* options, PeakListRestore* restore) {
    if (!peaklist_options_ask(options, dimension, single)) return 0;
    if (options->choice != kPeakChoiceSelect) return 1;
    // No peak chosen (0) and a refusal (-1) both come back as -1 here, while cancelling the
    // options gives 0; peaklist_match_masters hands the value on to its caller.
    const int r = peaklist_select_master_peaks(viewer, object, match_first_visible(object), &restore->saved);
    if (r != 1) return -1;
    restore->active = true;
    return 1;
}

// The results of master i: a copy of the run into results, sorted and
// filtered there, and written to the result file (the first master replaces
// it, the later ones are appended). 0, or -1 when they cannot be written.
int plist_store_master(MatchRun* run, std::unique_ptr<MatchRun>* result, const char* master, float threshold,
                       int keep, bool first) {
    run->count = 0;
    match_count_spectra(run);
    // Sorting and cutting work on the clone, so the run keeps its full reference list in the
    // original order for the next master.
    if (match_run_clone(run, result) != 0) return out_of_memory();
    MatchRun* copy = result->get();
    // run->master points to a header local to one pass of peaklist_match_masters. The copy
    // outlives that pass, so it must not keep the pointer.
    copy->master = nullptr;
    if (copy->sort_results) match_sort_results(copy);
    const int kept = match_keep_top(copy, nullptr, nullptr, keep, threshold);
    // A negative result leaves the copy uncut. Otherwise a null name marks the new end: with 3
    // kept, names[3] becomes null, provided the buffer has that slot.
    if (kept >= 0) {
        if (copy->names && static_cast<std::size_t>(kept) < copy->names.size()) copy->names[static_cast<std::size_t>(kept)] = nullptr;
        copy->count = kept;
    }
    return write_match_results(master, copy->names.get(), nullptr, copy, run->result_file, first ? "W" : "a") == 0
               ? 0
               : -1;
}

}  // namespace

bool peaklist_options_ask(PeakListOptions* o, int dimension, int offer_select) {
    // The load and save formats must list the same fields in the same order, since the stored text
    // is read back by position. Fields not loaded keep what the caller put into them, which then
    // serves as the default in the form.
    settings_load(kPeakListKey, "%f %f %f %d %d %d %d", &o->tolerances[0], &o->tolerances[1], &o->tolerances[2],
                  &o->missing, &o->intensity, &o->choice, &o->find);
    if (edit_peak_match_options(o->tolerances, &o->missing, &o->find, &o->intensity, &o->choice, dimension,
                                offer_select) == 0)
        return false;
    settings_save(kPeakListKey, "%f %f %f %d %d %d %d", o->tolerances[0], o->tolerances[1], o->tolerances[2],
                  o->missing, o->intensity, o->choice, o->find);
    // This comes after the save, so the stored setting keeps the user's own number and not
    // INT_MAX.
    if (o->find == 0 || o->find == 1) o->missing = INT_MAX;
    return true;
}

int peaklist_select_master_peaks(ShellRecord* viewer, ViewerObject* object, int i, std::vector<PeakRecord>* saved) {
    std::vector<PeakRecord> chosen;
    const int n = define_multiplet_by_clicks(viewer, object, i, &chosen);
    if (n < 0) return -1;
    if (n == 0) {
        msg_info("you must select at least one peak");
        return 0;
    }
    // The old list has to be copied before set_peak_list replaces it. On the two returns above
    // neither the object nor saved is touched.
    const PeakRecord* own = peak_list(object, i);
    saved->assign(own, own + peak_count(object, i));
    set_peak_list(object, i, std::move(chosen));
    return 1;
}

// The run's score buffers need a slot for each name, as they are indexed by reference position.
// The names are copied first, so the loop does not depend on the run's own list.
int peaklist_compare_references(ShellRecord* viewer, ViewerObject* object, MatchRun* run,
                                const PeakListOptions& options, int number) {
    ViewerState* state = shell_viewer_state(viewer);
    if (!state || !object || !run) return 0;
    const std::vector<std::string> references = match_run_names(*run);
    const int filter = plist_name_filter(options.choice);
    for (std::size_t j = 0; j < references.size(); ++j) {
        // Both scores start at 0, so a reference that fails to load shows 0 and not a value from
        // the previous master.
        run->intensity[j] = 0.0f;
        run->lineshape[j] = 0.0f;
        // The reference joins the object as its last data set.
        store_all_peak_lists(state, references[j].c_str());
        const int before = object->data_set_count;
        std::vector<std::string> one{references[j]};
        model_load_objects(one, nullptr, 0, 0, 0, 0, 0, viewer, nullptr, nullptr);
        // The loader's result is not used; a grown data set count is the sign that the reference
        // joined this object. If it did not grow there is nothing to compare or remove.
        if (object->data_set_count <= before) continue;
        if (j == 0)
            redraw_viewer(nullptr, viewer, nullptr);
        else
            draw_object(viewer, plist_object_index(state, object));
        char info[kMatchNameSize + 16];
        // With number 0 the references count themselves, so j = 2 shows "3.";
        // peaklist_match_masters passes i + 1, so all references of its second master show "2.".
        std::snprintf(info, sizeof info, "%d. %s", number > 0 ? number : static_cast<int>(j) + 1,
                      references[j].c_str());
        set_info_line(info);
        const int last = object->data_set_count - 1;
        float cosine = 0.0f;
        // Without intensity matching the cosine is not requested, and lineshape stays at the 0 set
        // above.
        run->intensity[j] = static_cast<float>(peak_list_similarity(object, object, 0, last, options.tolerances,
                                                                    options.find, options.missing,
                                                                    options.intensity ? &cosine : nullptr, filter));
        if (options.intensity) run->lineshape[j] = cosine;
        // Removing the reference before the next load keeps the object from growing with the list
        // and leaves the master as data set 0.
        remove_data_set(state, object, last);
    }
    return static_cast<int>(references.size());
}

// results must already hold count elements, since each master's copy is stored by index.
int peaklist_match_masters(ShellRecord* viewer, MatchRun* run, std::vector<std::unique_ptr<MatchRun>>* results,
                           const char* const* names, int count, float threshold, int keep) {
    ViewerState* state = shell_viewer_state(viewer);
    if (!state) return 0;
    PeakListOptions options;
    for (int i = 0; i < count; ++i) {
        SpectrumHeader header{};
        if (fb_read(&header, names[i]) != 0) return 0;
        // The run borrows this pass's header; the pointer is cleared after storing, before the
        // header goes out of scope.
        run->master = &header;
        CommandClaim claim(viewer, kCommandInteractive, 0);
        if (!claim.claimed()) return 0;
        // The master is loaded unless the current object shows it already.
        ViewerObject* current = state->current;
        const char* shown = current ? data_set_name(current, 0) : nullptr;
        // A master is loaded only in input mode 0. In another mode the current object is used as
        // it is.
        if (state->input_mode == 0 && !(shown && path_equal(shown, names[i]))) {
            std::vector<std::string> one{names[i]};
            model_load_objects(one, nullptr, 0, 0, 0, 0, 0, viewer, nullptr, nullptr);
            redraw_viewer(nullptr, viewer, nullptr);
        }
        // Read again because loading the master may have changed the current object.
        ViewerObject* object = state->current;
        if (!object) return 0;
        // Set only after the master is loaded, so mode 2 covers the references but not the master.
        InputModeScope mode(state, 2);
        run->fit_window = object;
        MatchTextCallback text(viewer);
        PeakListRestore restore(object, match_first_visible(object));
        // The options are asked once, with the first master's dimension, and then hold for all
        // masters. Clicking peaks is offered only for a single master, as the clicked peaks belong
        // to that one spectrum.
        if (i == 0) {
            const int r = plist_first_master_options(viewer, object, header.dim_code, count == 1, &options, &restore);
            if (r != 1) return r;
        }
        peaklist_compare_references(viewer, object, run, options, i + 1);
        if (restore.active) {
            set_peak_list(object, match_first_visible(object), std::move(restore.saved));
            // Cleared because saved has been moved from; otherwise the guard would write that list
            // over the restored peaks at the end of the pass.
            restore.active = false;
        }
        draw_object(viewer, plist_object_index(state, object));
        const int stored = plist_store_master(run, &(*results)[static_cast<std::size_t>(i)], header.path, threshold,
                                              keep, i == 0);
        run->master = nullptr;
        if (stored != 0) return -1;
    }
    clear_info_line();
    return 1;
}

bool peaklist_match_current(ShellRecord* viewer, ViewerObject* object, MatchRun* run) {
    ViewerState* state = shell_viewer_state(viewer);
    if (!state || !object || !run) return false;
    const int i = match_first_visible(object);
    if (peak_count(object, i) < 1) {
        msg_info("The current spectrum needs to be peak picked first");
        return false;
    }
    const SpectrumHeader* header = object_data_header(object, i);
    const int dimension = header ? header->dim_code : 1;
    PeakListOptions options;
    // Replaces the defaults of the struct: with nothing stored, the form starts with all peaks and
    // find mode 0 here, not with annotated peaks and find mode 1.
    options.missing = options.intensity = options.choice = options.find = 0;
    // Declared outside the block so that mode 2 lasts through the comparison, while the command
    // claim ends with the questions.
    std::optional<InputModeScope> mode;
    {
        CommandClaim claim(viewer, kCommandInteractive, 0);
        if (!claim.claimed()) return false;
        if (select_files_to_match(run, dimension) < 1) return false;
        mode.emplace(state, 2);
        if (!peaklist_options_ask(&options, dimension, 1)) return false;
    }
    // Declared after mode, so on leaving the peaks are put back first and the input mode second.
    PeakListRestore restore(object, i);
    if (options.choice == kPeakChoiceSelect) {
        if (peaklist_select_master_peaks(viewer, object, i, &restore.saved) != 1) return false;
        restore.active = true;
    }
    const int n = peaklist_compare_references(viewer, object, run, options, 0);
    clear_info_line();
    run->count = n;
    if (run->sort_results) match_sort_results(run);
    return true;
}
