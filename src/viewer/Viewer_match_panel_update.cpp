// The update entries of match result panels: the settings form, filtering
// a run by the item marks or by names, and rebuilding a result panel in
// place under its old id.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/win_system.h"
#include "toolkit/WShell.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_match_panel.h"
#include "viewer/Viewer_match_panel_internal.h"
#include "viewer/Viewer_panel.h"
#include "vuvod/match_files.h"
#include "vuvod/match_panel_ops.h"
#include "vuvod/match_run.h"

using namespace match_panel_detail;

namespace {

// Keeps the results for which keep(i) holds, in order, with their scores;
// the names of the others are appended to dropped. 1 when any was dropped.
template <class Keep>
int compact_run(MatchRun* run, Keep keep, std::vector<std::string>* dropped) {
    // The run is compacted in place: i reads, j writes, and since j never passes i an entry is
    // moved before its old slot is reused. With names A, B, C, D and B refused, the moves are 0 to
    // 0, 2 to 1 and 3 to 2, and the new count is 3.
    if (!run || !run->names) return 0;
    match_count_spectra(run);
    const int n = std::min(run->count, kMatchMaxNames);
    int j = 0;
    for (int i = 0; i < n; ++i) {
        const char* name = run->names[static_cast<std::size_t>(i)];
        if (!name) break;
        if (keep(i, name)) {
            match_move_entry(run, j++, *run, i);
        } else if (dropped) {
            dropped->emplace_back(name);
        }
    }
    const bool any = j < n;
    // The name list is ended by a null pointer. When nothing is dropped j equals n, so the array
    // needs one slot beyond its last name.
    run->names[static_cast<std::size_t>(j)] = nullptr;
    run->count = j;
    return any ? 1 : 0;
}

// The mark of the item that shows a result (its name), 0 when none does.
bool item_marked(const SampleRack& rack, const char* name) {
    // The first position with this name decides, so a later duplicate is not looked at. Positions
    // without a name are passed over, and a zero or negative mark counts as unmarked.
    for (const RackPosition& p : rack.positions)
        if (p.name[0] && std::strcmp(p.name, name) == 0) return p.mark > 0;
    return false;
}

// Borrowed pointer to run k, counted from 0; the record keeps ownership. An index outside the runs
// gives null, which match_update turns into -1.
MatchRun* master_run(MatchPanelRecord* rec, int k) {
    if (!rec || k < 0 || static_cast<std::size_t>(k) >= rec->runs.size()) return nullptr;
    return rec->runs[static_cast<std::size_t>(k)].get();
}

// The index is checked against extras itself, not against runs, so a record with fewer extras than
// runs gives null for the missing ones.
const void* master_extra(const MatchPanelRecord* rec, int k) {
    if (!rec || k < 0 || static_cast<std::size_t>(k) >= rec->extras.size()) return nullptr;
    return rec->extras[static_cast<std::size_t>(k)];
}

// Builds a result panel for run in place of old_id, which keeps its id
// and filter text. The id, or -1 (the old panel then stays).
int rebuild_result_panel(int old_id, ShellRecord* window, MatchRun* run, const MatchPanelRecord& rec, int mode,
                         const void* extra, int use_source) {
    RackContainer* old = panel_by_id(old_id);
    if (!old) return -1;
    const std::string filter = old->racks[0].filter_text;
    std::string title = old->window && plat::window_valid(old->window->window)
                            ? plat::window_text(old->window->window)
                            : std::string();
    // A record without names falls back to the filter text of the old panel as the master name.
    const std::string master = rec.names.empty() ? filter : rec.names[0];
    // Mode 1 shows the run as it stands: it passes zero for both keep values, whatever the record
    // holds.
    const int keep_count = mode == 1 ? 0 : rec.keep_count;
    const float keep_threshold = mode == 1 ? 0.0f : rec.keep_threshold;
    const int id = show_match_result_panel(window, nullptr, master.c_str(), title.empty() ? nullptr : title.c_str(),
                                           run, rec.threshold_green, rec.threshold_red, 0, mode, keep_count,
                                           keep_threshold, use_source, extra);
    if (id < 0) return -1;
    if (RackContainer* now = panel_by_id(id)) str_copy_n(now->racks[0].filter_text, filter, sizeof now->racks[0].filter_text);
    // The old panel goes before the new one takes its id; the other way round two panels would
    // carry old_id when close_panel looks it up. Pointers to the old container are stale from here
    // on, so callers look the panel up again by id.
    close_panel(old_id);
    set_panel_id(id, old_id);
    return old_id;
}

// Accepts null and panels whose window is gone, so the result of panel_by_id can be passed
// straight in.
void enable_panel(RackContainer* c, bool on) {
    if (c && c->window && plat::window_valid(c->window->window)) plat::window_enable(c->window->window, on);
}

}  // namespace

// With wanted 1 the marked results stay, with 0 the unmarked ones. Returns 1 when the run got
// shorter, 0 when it did not, and -1 when memory ran out.
int filter_run_by_marks(const SampleRack& rack, MatchRun* run, int wanted, std::vector<std::string>* dropped) {
    try {
        return compact_run(
            run, [&](int, const char* name) { return (item_marked(rack, name) ? 1 : 0) == wanted; }, dropped);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int remove_names_from_run(MatchRun* run, const std::vector<std::string>& names) {
    if (names.empty()) return 0;
    return compact_run(
        run, [&](int, const char* name) { return std::find(names.begin(), names.end(), name) == names.end(); },
        nullptr);
}

// Updates run k (from 0) of the master panel. Without a master, or with one that has no runs, the
// result panel's own record and first run take its place and k is not used. Returns 0, or -1 when
// there is no run or the settings form is not confirmed.
int match_update(RackContainer* master, RackContainer* result, ShellRecord* window, int all, int k) {
    MatchPanelRecord* mrec = master ? record_of(master) : nullptr;
    if (mrec && mrec->runs.empty()) mrec = nullptr;
    MatchPanelRecord* rrec = result ? record_of(result) : nullptr;
    MatchPanelRecord* rec = mrec ? mrec : rrec;
    MatchRun* run = mrec ? master_run(mrec, k) : first_run(rrec);
    if (!rec || !run) return -1;
    // The form writes its keep values straight into the record. The earlier ones are held here and
    // put back after the rebuild, so a confirmed change of them serves this update only, while the
    // thresholds and the sort switch stay changed.
    const int keep_count = rec->keep_count;
    const float keep_threshold = rec->keep_threshold;
    int mode = 0, save = 0, apply_all = all;
    char file[kMatchNameSize] = {};
    match_count_spectra(run);
    if (match_settings(&rec->threshold_green, &rec->threshold_red, &mode, &rec->keep_threshold, &rec->keep_count,
                           std::max(run->count, 1), &rec->sort, &save, file, 1, 1, &apply_all) < 0)
        return -1;
    // The results dropped from the panel's own run.
    std::vector<std::string> dropped;
    // With a master, shown and run are different runs: the choice is made on the panel's run, and
    // the collected names are then taken out of the master's run k. Without a master both are the
    // same run.
    MatchRun* shown = first_run(rrec);
    if (mode == 3 && shown) discard_matches(shown, &dropped);
    // Mode 5 keeps the marked results and mode 4 the unmarked ones.
    if ((mode == 4 || mode == 5) && shown) filter_run_by_marks(result->racks[0], shown, mode == 5 ? 1 : 0, &dropped);
    // Run k again: recounted, sorted, kept and without the dropped names.
    run->count = 0;
    match_count_spectra(run);
    if (rec->sort) match_sort_results(run);
    match_keep_top(run, run->lineshape.get(), run->intensity.get(), rec->keep_count, rec->keep_threshold);
    remove_names_from_run(run, dropped);
    run->threshold_high = rec->threshold_green;
    run->threshold_low = rec->threshold_red;
    // Result panels are numbered from 1 and runs from 0, so run 0 belongs to result panel 1.
    const int panel = mrec ? find_result_panel(k + 1) : panel_id_of(result);
    if (panel >= 0) {
        // Mode 0 without sorting leaves the items where they are and only recolours them by the
        // new thresholds; other choices build the panel again.
        if (mode != 0 || rec->sort)
            rebuild_result_panel(panel, window, run, *rec, 2, mrec ? master_extra(mrec, k) : first_extra(rrec), 0);
        else
            colour_match_result_items(panel, rec->threshold_green, rec->threshold_red);
    }
    rec->keep_count = keep_count;
    rec->keep_threshold = keep_threshold;
    if (save && mrec) {
        std::vector<const char*> names;
        std::vector<MatchRun*> runs;
        // The lists borrow pointers from the record for the length of the save. A run without a
        // name of its own gets an empty one, so both lists keep the same length.
        for (std::size_t i = 0; i < mrec->runs.size(); ++i) {
            names.push_back(i < mrec->names.size() ? mrec->names[i].c_str() : "");
            runs.push_back(mrec->runs[i].get());
        }
        save_match_results(names.data(), runs.data(), static_cast<int>(runs.size()), file, keep_threshold,
                               keep_count);
    }
    return 0;
}

void match_update_from_master(plat::Window, void* shell, void*) {
    RackContainer* result = panel_of_shell(shell);
    if (!result) return;
    const int number = result_panel_number(result);
    ShellRecord* window = result->racks[0].owner;
    // Once the guard is taken, the code below leaves the loop with break and not with return, so
    // that end_command is reached.
    if (!begin_command(window, kCommandBusy, 0)) return;
    bool updated = false;
    for (int s = 0; s < kPanelSlots; ++s) {
        if (!panel_slots[s].panel || !data_panel_alive(panel_slots[s].panel) || panel_slots[s].kind != kPanelMatchSpectra)
            continue;
        if (match_panel_records[s].runs.empty()) break;
        // Looked up again in each pass, because match_update may have replaced the container under
        // the same id.
        const int id = find_result_panel(number);
        RackContainer* current = id >= 0 ? panel_by_id(id) : nullptr;
        if (!current) break;
        enable_panel(current, false);
        match_update(panel_slots[s].panel, current, window, 0, number - 1);
        // The panel is found by id and not through current, which a rebuild has closed.
        enable_panel(panel_by_id(id), true);
        updated = true;
    }
    // No master panel took part, so the result panel is updated from its own record.
    if (!updated && data_panel_alive(result)) {
        const int id = panel_id_of(result);
        enable_panel(result, false);
        match_update(nullptr, result, window, 0, 0);
        enable_panel(panel_by_id(id), true);
    }
    end_command(window);
}

void match_update_all(plat::Window, void* shell, void*) {
    RackContainer* result = panel_of_shell(shell);
    MatchPanelRecord* rec = result ? record_of(result) : nullptr;
    MatchRun* run = first_run(rec);
    if (!run) return;
    int mode = 0, save = 0, apply_all = 0, keep_count = rec->keep_count;
    float keep_threshold = rec->keep_threshold;
    char file[kMatchNameSize] = {};
    match_count_spectra(run);
    if (match_settings(&run->threshold_high, &run->threshold_low, &mode, &keep_threshold, &keep_count,
                           std::max(run->count, 1), &run->sort_results, &save, file, 1, 1, &apply_all) < 0)
        return;
    // The form worked on the run's thresholds; the record takes them over so that the rebuilt
    // panel gets the same ones.
    rec->threshold_green = run->threshold_high;
    rec->threshold_red = run->threshold_low;
    std::vector<std::string> dropped;
    if (mode == 3) {
        discard_matches(run, &dropped);
    } else {
        run->count = 0;
        match_count_spectra(run);
        if (run->sort_results) match_sort_results(run);
        match_keep_top(run, run->lineshape.get(), run->intensity.get(), keep_count, keep_threshold);
    }
    const int old_id = panel_id_of(result);
    // The rebuild closes the panel this record belongs to, so the values needed during and after
    // it are copied first. The runs are left empty in the copy, and run is passed on its own.
    const MatchPanelRecord copy_of_rec = MatchPanelRecord{{}, rec->extras, rec->threshold_green, rec->threshold_red,
                                                          rec->count, rec->sort, rec->keep_count, rec->keep_threshold,
                                                          rec->names};
    const int id = rebuild_result_panel(old_id, result->racks[0].owner, run, copy_of_rec, 1, first_extra(rec), 1);
    if (id < 0) return;
    // The run held so far belonged to the closed panel. The new panel's run is fetched through the
    // slot of its id before anything is coloured or written.
    const int k = panel_slot_by_id(id);
    MatchRun* now = k < 0 ? nullptr : first_run(&match_panel_records[k]);
    if (!now) return;
    if (now->ms_results) color_match_panel_items(*now, id);
    if (!save) return;
    const std::string master = copy_of_rec.names.empty() ? std::string() : copy_of_rec.names[0];
    if (copy_of_rec.count <= 1) {
        write_match_results(master.c_str(), now->names.get(), nullptr, now, file, "w");
    } else {
        const char* names[] = {master.c_str(), nullptr};
        MatchRun* runs[] = {now};
        save_match_results(names, runs, 1, file, 0.0f, 0);
    }
}
