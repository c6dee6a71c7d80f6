// Match result panels: building a panel from a run or a result file, and
// the two click callbacks that load the matched spectra.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "patterns/pattern.h"
#include "patterns/pat_gr_lib.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_loader.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_match_panel.h"
#include "viewer/Viewer_match_panel_internal.h"
#include "viewer/Viewer_panel.h"
#include "viewer/Viewer_window.h"
#include "vuvod/Viewer_match.h"
#include "vuvod/match_files.h"
#include "vuvod/match_panel_ops.h"
#include "vuvod/match_result_text.h"
#include "vuvod/match_run.h"

using namespace match_panel_detail;

namespace {

// An index that is negative or past the table gives null, as does an absent list, so a lookup
// result can be passed in without a check.
const char* list_text(const MatchBuffer<char*>& list, int index) {
    return list && index >= 0 && index < kMatchEntries ? list[static_cast<std::size_t>(index)] : nullptr;
}

// The lists of a result panel made from the kept results of a run.
struct ResultItems {
    // These two vectors own the storage that infos and colour_lists point into, while the other
    // pointers refer to the strings of the run. The lists are therefore usable only while both
    // this struct and the run live unchanged.
    std::vector<std::string> texts;
    std::vector<int> colours;
    std::vector<const char*> names, seconds, thirds, infos;
    std::vector<const int*> colour_lists;
};

ResultItems result_items(const MatchRun& run, int n, float green, float red) {
    ResultItems r;
    r.texts.reserve(static_cast<std::size_t>(n));
    r.colours.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        r.texts.push_back(match_result_text(run, i));
        r.colours.push_back(match_result_colours(run, i, green, red));
    }
    // Pointers are taken in a second pass, once texts and colours have their final size. Returning
    // the struct keeps them valid, since moving a vector hands over its buffer and does not
    // relocate the elements.
    for (int i = 0; i < n; ++i) {
        r.names.push_back(list_text(run.names, i));
        r.seconds.push_back(list_text(run.ms_names, i));
        r.thirds.push_back(list_text(run.mol_names, i));
        r.infos.push_back(r.texts[static_cast<std::size_t>(i)].c_str());
        r.colour_lists.push_back(&r.colours[static_cast<std::size_t>(i)]);
    }
    r.names.push_back(nullptr);
    return r;
}

// Modes other than 1 and 2 give a null callback.
RackUpdateCallback update_for_mode(int mode) {
    return mode == 1 ? match_update_all : mode == 2 ? match_update_from_master : nullptr;
}

// Fills the record of a new result panel; false when memory ran out.
bool fill_result_record(MatchPanelRecord& rec, MatchRun* run, const char* master_path, const void* extra,
                        int keep_count, float keep_threshold) {
    try {
        rec = MatchPanelRecord{};
        rec.count = 1;
        rec.threshold_green = run->threshold_high;
        rec.threshold_red = run->threshold_low;
        rec.keep_count = keep_count;
        rec.keep_threshold = keep_threshold;
        rec.extras.push_back(extra);
        std::string master = master_path ? master_path : "";
        // Cut to leave room for a terminator within kMatchNameSize.
        if (master.size() > kMatchNameSize - 1) master.resize(kMatchNameSize - 1);
        rec.names.push_back(std::move(master));
        MatchRunOwner clone;
        // The record gets its own copy, so the caller's run, or one read from a file and freed on
        // return, can go away while the panel stays open.
        if (match_run_clone(run, &clone) != 0) return false;
        rec.runs.emplace_back(clone.release());
        return true;
    } catch (const std::bad_alloc&) {
        rec = MatchPanelRecord{};
        return false;
    }
}

// A result file with several masters becomes a master panel.
int show_master_of_file(ShellRecord* window, std::vector<std::string>& paths, std::vector<MatchRunOwner>& runs,
                        const void* extra) {
    // The names point into paths, which the caller keeps alive until the master panel has been
    // built.
    std::vector<const char*> names;
    std::vector<MatchRunPtr> owned;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        names.push_back(i < paths.size() ? paths[i].c_str() : "");
        // Ownership passes from the reader's holders to the list that the master panel takes over,
        // so the entries of runs are empty afterwards.
        owned.emplace_back(runs[i].release());
    }
    names.push_back(nullptr);
    const int count = static_cast<int>(owned.size());
    return show_match_master_panel(window, nullptr, names.data(), count, std::move(owned), extra);
}

}  // namespace

// The run is first obtained, then sorted, then reduced, and only then turned into item lists,
// because the lists index the kept results. The record and callbacks are attached after the panel
// exists, since both belong to its slot.
int show_match_result_panel(ShellRecord* window, const char* result_file, const char* master_path,
                            const char* title, MatchRun* run, float threshold_green, float threshold_red,
                            int from_file, int mode, int keep_count, float keep_threshold, int use_source_path,
                            const void* extra) {
    // Owns a run read from a file until the function returns; run then merely points to it.
    MatchRunOwner read_run;
    std::string master = master_path ? master_path : "";
    if (from_file) {
        std::vector<std::string> paths;
        std::vector<MatchRunOwner> runs;
        const int n = read_match_results(&paths, &runs, kPanelMaxItems, result_file, nullptr);
        // With several masters in the file, the title, thresholds and keep limits of this call are
        // not used.
        if (n > 1 && runs.size() > 1) return show_master_of_file(window, paths, runs, extra);
        if (n < 1 || runs.empty() || !runs[0]) return -1;
        read_run = std::move(runs[0]);
        run = read_run.get();
        // A master path given by the caller takes precedence over the one in the file.
        if (master.empty() && !paths.empty()) master = paths[0];
    } else {
        if (!run) return -1;
        match_count_spectra(run);
        if (run->count <= 0) return msg_info(kNoMatchResults), -1;
        match_set_value_function(run);
        // Only a run passed in directly gets a default popup table; for a result file extra stays
        // as given.
        if (!extra) extra = match_panel_popup(run);
    }
    // Sorting has to come before the reduction, which works on the order of the results. Without a
    // keep limit the existing order is left alone.
    if (run->sort_results && (keep_count != 0 || keep_threshold != 0.0f)) match_sort_results(run);
    // Zero means "not given", so 0 cannot be asked for as a threshold. With an argument of 0 and
    // 0.8 in the run, green is 0.8; with 0 in both it is 0.75, which is also written to the run.
    // An explicit argument is not written to the run.
    float green = threshold_green != 0.0f ? threshold_green : run->threshold_high;
    if (green == 0.0f) green = run->threshold_high = kMatchThresholdGreen;
    float red = threshold_red != 0.0f ? threshold_red : run->threshold_low;
    if (red == 0.0f) red = run->threshold_low = kMatchThresholdRed;
    const int kept = match_keep_top(run, run->lineshape.get(), run->intensity.get(), keep_count, keep_threshold);
    if (kept <= 0) {
        // Only a result of exactly 0 is reported as "no results"; a negative one returns without
        // this message.
        if (kept == 0) msg_info(kNoMatchResults);
        return -1;
    }
    const int n = std::min(kept, kPanelMaxItems);
    // Must outlive the call that builds the panel, because the pointers passed there lead into it.
    ResultItems items = result_items(*run, n, green, red);
    const char* source = use_source_path && run->result_file[0] ? run->result_file : nullptr;
    const int id = show_result_panel(items.names.data(), n, items.seconds.data(), items.thirds.data(),
                                     items.infos.data(), items.colour_lists.data(), nullptr, nullptr, nullptr, nullptr,
                                     run->panel_rows.get(), run->panel_cols.get(), window, 0, 0, kPanelMatchResult, 0,
                                     title, update_for_mode(mode), "Update", source);
    const int k = id < 0 ? -1 : panel_slot_by_id(id);
    if (k < 0) return -1;
    MatchPanelRecord& rec = match_panel_records[k];
    RackContainer* c = panel_slots[k].panel;
    SampleRack& rack = c->racks[0];
    // The close callback is not set yet, so closing the half-built panel on failure does not go
    // through match_panel_close.
    if (!fill_result_record(rec, run, master.c_str(), extra, keep_count, keep_threshold)) {
        close_panel(id);
        out_of_memory();
        return -1;
    }
    // The record was filled with the thresholds of the run, which lack explicit arguments, so the
    // values really used for colouring replace them.
    rec.threshold_green = green;
    rec.threshold_red = red;
    rack.match_record = &rec;
    // The method click later finds or loads its master by this path; an empty text makes it look
    // for a 1D object instead.
    str_copy_n(rack.filter_text, master, sizeof rack.filter_text);
    c->close_callback = match_panel_close;
    // Method 0 and the constant method count as plain matching, where the matched spectra are not
    // tied to a master object and the items lose their short labels and numbering.
    if (run->method != 0 && run->method != kMatchConstant) {
        rack.select_callback = match_result_click_for_method;
    } else {
        rack.select_callback = match_result_click;
        for (RackPosition& p : rack.positions) p.short_label[0] = '\0';
        rack.names_flag = 0;
        rack.numbering_flag = 0;
    }
    // Reached only when the panel was opened completely, so a failed call leaves the stored
    // thresholds as they were.
    settings_save(kMatchThresholdsKey, "%f %f", static_cast<double>(green), static_cast<double>(red));
    return id;
}

// --- clicks -----------------------------------------------------------------------------

namespace {

// What a click collects: the spectra to load with their origin texts and
// the two lists of companion files.
struct ClickLoads {
    // spectra and texts run in parallel: each spectrum needs its text at the same index. The other
    // two lists have no texts.
    std::vector<std::string> spectra, texts, seconds, thirds;
    std::vector<ViewerObject*> kept;
};

// Besides answering whether the path is already loaded, this records the holder in kept, which
// protects the object from remove_unkept.
bool keep_holder(ViewerState* state, const char* path, ClickLoads* loads) {
    ViewerObject* o = find_object_by_data_path(state, path);
    if (!o) return false;
    loads->kept.push_back(o);
    return true;
}

void collect_companions(ViewerState* state, const RackPosition& p, ClickLoads* loads) {
    if (p.second_text[0] && !keep_holder(state, p.second_text, loads)) loads->seconds.emplace_back(p.second_text);
    if (p.third_text[0] && !keep_holder(state, p.third_text, loads)) loads->thirds.emplace_back(p.third_text);
}

// Removes the candidates that no item kept, last first.
void remove_unkept(ViewerState* state, const std::vector<ViewerObject*>& candidates,
                   const std::vector<ViewerObject*>& kept) {
    // The candidates are bare pointers collected earlier, so each is looked up among the objects
    // the state still holds before it is removed. The pointer is only compared until then, never
    // followed.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        if (std::find(kept.begin(), kept.end(), *it) != kept.end()) continue;
        for (int k = 0; k < state->object_count; ++k)
            if (state->objects[k].get() == *it) {
                remove_object(state, *it);
                break;
            }
    }
}

void load_list(ShellRecord* window, std::vector<std::string>& names, std::vector<std::string>* texts, int origin) {
    if (names.empty()) return;
    std::vector<char*> origin_texts;
    if (texts) {
        // The pointers lead into the caller's strings, which stay unchanged during the load. The
        // list ends with a null, like the name lists of the panels.
        for (std::string& t : *texts) origin_texts.push_back(t.data());
        origin_texts.push_back(nullptr);
    }
    load_objects(names, texts ? origin_texts.data() : nullptr, 0, 0, 0, origin, 1, window, nullptr, nullptr);
}

// The two companion lists go into new objects.
bool load_companions(ShellRecord* window, ViewerState* state, ClickLoads& loads) {
    if (loads.seconds.empty() && loads.thirds.empty()) return false;
    // Set again before each list so that the second load does not depend on what the first left
    // behind. The callers restore the user's mode afterwards.
    state->input_mode = kInputNew;
    load_list(window, loads.seconds, nullptr, 2);
    state->input_mode = kInputNew;
    load_list(window, loads.thirds, nullptr, 2);
    return true;
}

// A click that changed nothing skips the layout and the redraw. The panels are refreshed only
// after a load, not after a mere removal.
void finish_click(ShellRecord* window, ViewerState* state, bool loaded, bool removed) {
    if (!loaded && !removed) return;
    place_new_object(window, loaded ? 1 : -1);
    invalidate_layout(state);
    redraw_viewer(nullptr, window, nullptr);
    if (loaded) refresh_panels(state, -1);
}

// The pointers are a snapshot and own nothing. Taken before loading, it keeps newly loaded objects
// out of the removal candidates.
std::vector<ViewerObject*> all_objects(ViewerState* state) {
    std::vector<ViewerObject*> all;
    for (int k = 0; k < state->object_count; ++k) all.push_back(state->objects[k].get());
    return all;
}

}  // namespace

// The click brings the display in line with all marks of the rack, not just the clicked item.
// Marked spectra and companions that are missing get loaded, and objects present before the click
// that no marked item refers to are removed. Removal comes first, then the spectra, then the
// companions.
void match_result_click(SampleRack* rack, RackPosition*) {
    if (!rack) return;
    ShellRecord* window = rack->owner;
    ViewerState* state = shell_viewer_state(window);
    if (!state) return;
    MatchPanelRecord* rec = record_of_rack(rack);
    const MatchRun* run = first_run(rec);
    const std::vector<ViewerObject*> candidates = all_objects(state);
    ClickLoads loads;
    for (const RackPosition& p : rack->positions) {
        if (!p.filled || p.mark <= 0 || !p.name[0]) continue;
        if (!keep_holder(state, p.name, &loads)) {
            loads.spectra.emplace_back(p.name);
            loads.texts.push_back(p.owned_text);
            const char* alt = run ? list_text(run->alt_names, match_find_spectrum(*run, p.name)) : nullptr;
            if (alt && *alt && file_exists(alt) == 0) {
                // The alternative file shares the item's text, which is pushed a second time to
                // keep both lists equally long.
                loads.spectra.emplace_back(alt);
                loads.texts.push_back(p.owned_text);
            }
        }
        collect_companions(state, p, &loads);
    }
    const int before = state->object_count;
    remove_unkept(state, candidates, loads.kept);
    const bool removed = state->object_count != before;
    const int saved_mode = state->input_mode;
    bool loaded = false;
    if (!loads.spectra.empty()) {
        state->input_mode = kInputAddSameKind;
        load_list(window, loads.spectra, &loads.texts, 2);
        loaded = true;
        if (ViewerObject* o = state->current) {
            // An object that already has a run with names keeps it, so its own match results are
            // not overwritten by those of this panel.
            if (run && (!o->match_run || !o->match_run->names)) give_object_run(o, *run, first_extra(rec));
            o->extra_popup = first_extra(rec);
        }
    }
    // The call stands on the left of the "or" on purpose: the other way round, a successful
    // spectrum load would skip the companions.
    loaded = load_companions(window, state, loads) || loaded;
    state->input_mode = saved_mode;
    finish_click(window, state, loaded, removed);
}

namespace {

bool shows_pattern(const ViewerObject* object, const char* name) {
    if (!object || !name || !*name) return false;
    for (const Pattern* p : object->patterns)
        if (p && std::strncmp(p->name, name, sizeof p->name) == 0) return true;
    return false;
}

std::string run_pattern_name(const MatchRun& run) {
    // A pattern held by the run takes precedence over the stored pattern file name.
    if (run.pattern) return run.pattern->name;
    return run.pattern_file;
}

// The master object of a method click (step one of the click).
ViewerObject* method_master(ShellRecord* window, ViewerState* state, SampleRack* rack, const MatchRun* run,
                            const void* extra) {
    // A filter text settles the matter: its object is used or loaded, and if that fails the result
    // is null with no fallback. Only an empty filter leads to the first 1D object, and failing
    // that to the first marked item, which is loaded and becomes the master itself.
    const char* filter = rack->filter_text;
    ViewerObject* master = *filter ? find_object_by_data_path(state, filter) : nullptr;
    if (!master && *filter) {
        master = find_or_load_object(window, filter);
        if (master && run) give_object_run(master, *run, extra);
    }
    if (master || *filter) return master;
    if ((master = first_object_of_kind(state, kKind1D)) != nullptr) return master;
    for (const RackPosition& p : rack->positions)
        if (p.filled && p.mark > 0 && p.name[0]) {
            std::vector<std::string> names{p.name};
            load_objects(names, nullptr, 0, 0, 0, 2, 1, window, nullptr, nullptr);
            master = state->current;
            check_subspectra_pattern(master, extra);
            break;
        }
    return master;
}

}  // namespace

// The matched spectra are data sets of the master object here, so unmarking an item removes a data
// set and not an object. If no master can be found, all lists stay empty and nothing is loaded or
// removed.
void match_result_click_for_method(SampleRack* rack, RackPosition*) {
    if (!rack) return;
    ShellRecord* window = rack->owner;
    ViewerState* state = shell_viewer_state(window);
    if (!state) return;
    MatchPanelRecord* rec = record_of_rack(rack);
    const MatchRun* run = first_run(rec);
    const void* extra = first_extra(rec);
    const int saved_mode = state->input_mode;
    const bool filtered = rack->filter_text[0] != '\0';
    ViewerObject* master = method_master(window, state, rack, run, extra);
    ClickLoads loads;
    std::vector<ViewerObject*> candidates;
    std::vector<int> drop_sets;
    // The master already carries results of a different method. Its run and data sets are then
    // left untouched and all marked spectra are loaded, into new objects when the panel has a
    // filter text.
    const bool other_method = master && run && master->match_run && master->match_run->method != run->method;
    if (other_method) {
        for (const RackPosition& p : rack->positions)
            if (p.filled && p.mark > 0 && p.name[0]) {
                loads.spectra.emplace_back(p.name);
                loads.texts.push_back(p.owned_text);
            }
        if (filtered) state->input_mode = kInputNew;
    } else if (master) {
        // The master is made current before the loads further down, which add to an object of the
        // same kind when the panel has a filter text.
        select_object_ptr(state, master);
        if (filtered) state->input_mode = kInputAddSameKind;
        if (run) give_object_run(master, *run, extra);
        // The order matters: check_subspectra_pattern reads the object's run and its shown
        // patterns, so both must be in place before it is called.
        if (run && (run->pattern || run->pattern_file[0])) show_pool_patterns_named(master, run_pattern_name(*run).c_str());
        check_subspectra_pattern(master, extra);
        for (ViewerObject* o : all_objects(state)) {
            const ObjectKind kind = o->kind & ~kKindFlag;
            if (kind == kKindMolecule || kind == 0x800 || kind == 0x1000) candidates.push_back(o);
        }
        for (const RackPosition& p : rack->positions) {
            if (!p.filled || !p.name[0]) continue;
            bool shown = false;
            // Data set 0 is skipped, so the master's own spectrum can never be dropped, even if a
            // result has the same name.
            for (int i = 1; i < master->data_set_count; ++i) {
                const char* n = data_set_name(master, i);
                // Data sets with an origin other than 2 are passed over, so they are neither
                // dropped nor taken as the display of this item.
                if (!n || std::strcmp(n, p.name) != 0 || data_set_origin(master, i) != 2) continue;
                if (p.mark > 0)
                    shown = true;
                else if (std::find(drop_sets.begin(), drop_sets.end(), i) == drop_sets.end())
                    drop_sets.push_back(i);
            }
            if (p.mark <= 0) continue;
            if (!shown) {
                loads.spectra.emplace_back(p.name);
                loads.texts.push_back(p.owned_text);
            }
            collect_companions(state, p, &loads);
        }
        // Removal runs from the highest index down so that the remaining indices stay right. For 2
        // and 5, removing 2 first would move data set 5 to index 4.
        std::sort(drop_sets.rbegin(), drop_sets.rend());
        for (int i : drop_sets) remove_data_set(state, master, i);
        remove_unkept(state, candidates, loads.kept);
    }
    bool loaded = false;
    if (!loads.spectra.empty()) {
        // The master's first data set is switched on so that the references appear beside it.
        if (master && master->data_set_count > 0) master->data_sets[0].visible = 1;
        load_list(window, loads.spectra, &loads.texts, 2);
        loaded = true;
        if (state->current) state->current->extra_popup = extra;
    }
    loaded = load_companions(window, state, loads) || loaded;
    state->input_mode = saved_mode;
    finish_click(window, state, loaded, !drop_sets.empty());
}

// Decides by method: without a run, or with method 0 or the constant method, a given table is
// simply set. A sub-spectra run sets it only while its pattern is shown on the object. In the
// remaining cases the table is cleared.
void check_subspectra_pattern(ViewerObject* object, const void* extra) {
    if (!object) return;
    const MatchRun* run = object->match_run.get();
    const int method = run ? run->method : 0;
    if (extra && (method == 0 || method == kMatchConstant)) {
        object->extra_popup = extra;
        return;
    }
    // A run counts as using a pattern when it holds one or when its pattern mode is 3; in the
    // second case the name comes from the pattern file text.
    const bool pattern_option = run && (run->pattern || run->pattern_mode == 3);
    if (method == kMatchSubSpectra && pattern_option && shows_pattern(object, run_pattern_name(*run).c_str())) {
        object->extra_popup = extra;
        return;
    }
    object->extra_popup = nullptr;
    // Static, so the message appears once for the whole process and not once per object or panel.
    static bool reported = false;
    if (method != kMatchSubSpectra || !pattern_option || reported) return;
    reported = true;
    char text[400];
    // A long pattern name is cut at the buffer size, which may also cut off the end of the
    // message.
    std::snprintf(text, sizeof text,
                  "Subspectra match calculation used a spectral pattern\n%s\nwhich is currently not loaded and selected",
                  run_pattern_name(*run).c_str());
    msg_info(text);
}
