/*
 * Connects match runs with the settings form, the result file and the result panel in the viewer.
 * The settings start from stored values, are edited as percentages and are stored again once
 * accepted. Results are reached either through an array of runs, which are filtered as copies, or
 * through the run owned by the viewer's current object, which is sorted and cut in place. Wherever
 * a list is shortened, the null entry ending names and the run's count must be set together, since
 * list readers stop at the null.
 */
#include "vuvod/match_panel_ops.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_series.h"
#include "platform/file_replace.h"
#include "toolkit/WMenu.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "peaks/peak_define.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"
#include "vuvod/match_concentration.h"
#include "vuvod/match_files.h"
#include "vuvod/match_forms.h"
#include "vuvod/match_result_text.h"
#include "vuvod/match_run.h"
#include "vuvod/perch_prediction.h"

namespace {

// Id of the panel last opened by show_object_match_panel or set through
// match_set_current_result_panel; -1 until then.
int g_current_result_panel = -1;

constexpr const char* kPanelOpsResultTitle = "Match result panel";
constexpr int kPanelOpsOriginMatched = 2;  // data sets an earlier display of matched spectra added

// The list end after count entries.
void panel_ops_terminate(MatchRun* run, int count) {
    // A count equal to the array size writes nothing, as there is no slot left for the null.
    if (run && run->names && count >= 0 && static_cast<std::size_t>(count) < run->names.size())
        run->names[static_cast<std::size_t>(count)] = nullptr;
}

// The data path of the header stored for a master name (the name itself
// when it cannot be read).
std::string panel_ops_master_path(const char* name) {
    if (!name || !name[0]) return {};
    auto header = std::make_unique<SpectrumHeader>();
    if (fb_read(header.get(), name) == 0) return header->path;
    return name;
}

// The table is static because viewer objects and panels are handed a pointer to it. The empty
// MenuEntry marks its end.
MenuEntry* panel_ops_table_256() {
    static MenuEntry entries[] = {
        menu_command("calc concentration ", 't', calc_scaffold_concentration, " "),
        menu_command("re-define result ", 'd', redefine_match_result, " "),
        menu_command("PERCH tools      ", 'P', prediction_1d_cb, " "),
        MenuEntry{},
    };
    return entries;
}

// Static and ended by an empty entry, like the table for the other method.
MenuEntry* panel_ops_table_16384() {
    static MenuEntry entries[] = {
        menu_command("re-define result ", 'd', redefine_match_result, " "),
        menu_command("PERCH tools      ", 'P', prediction_1d_cb, " "),
        menu_command("Dodad ovedu      ", 'P', multiplet_verification_cb, " "),
        menu_command("Calc concentrations ", 'C', calc_compound_concentration, " "),
        MenuEntry{},
    };
    return entries;
}

// Null means that the real form is used. It is atomic, so it can be exchanged and read from
// different threads.
std::atomic<MatchSettingsRun> g_match_settings_run{nullptr};

}  // namespace

// Returns the previous hook so that the caller can put it back.
MatchSettingsRun match_settings_set_run(MatchSettingsRun run) { return g_match_settings_run.exchange(run); }

// Null pointers leave the matching fields out of the form. Returns 0 when accepted, or -1 on
// cancel or without both thresholds. The save flag and result_file are edited in place, so they
// may have changed even after a cancel.
int match_settings(float* green, float* yellow, int* discard_mode, float* discard_threshold, int* keep_count,
                   int keep_limit, int* sort, int* save, std::span<char> result_file, int offer_list,
                   int offer_three, int* apply_all) {
    // The hook takes over before any argument is checked or any setting is read.
    if (const MatchSettingsRun hook = g_match_settings_run.load())
        return hook(green, yellow, discard_mode, discard_threshold, keep_count, keep_limit, sort, save, result_file,
                    offer_list, offer_three, apply_all);
    if (!green || !yellow) return -1;
    int keep = 512;
    if (!result_file.empty()) {
        // The default name is put in first, and a stored name then replaces it.
        std::snprintf(result_file.data(), result_file.size(), "%s", "match_result.txt");
        settings_load("match_dump", "%s", result_file);
    }
    if (save) *save = settings_load_int("match_save_prot", 0);
    // Stored thresholds are consulted only when both values are 0. If the caller set either one,
    // both are taken as given.
    if (*green == 0.0f && *yellow == 0.0f) {
        *green = 0.75f;
        *yellow = 0.5f;
        settings_load("match_thresholds", "%f %f", green, yellow);
    }
    // A nonzero threshold from the caller goes before the stored one, which itself defaults to
    // 0.8.
    float threshold = discard_threshold && *discard_threshold != 0.0f
                          ? *discard_threshold
                          : static_cast<float>(settings_load_double("match_discard", 0.8));
    int sort_flag = settings_load_int("match_sort", 0);
    if (keep_count) {
        keep = *keep_count != 0 ? *keep_count : settings_load_int("match_max_files", keep_limit);
        // A stored 500 with a limit of 40 offers 40.
        keep = std::min(keep, keep_limit);
    }
    float green_pc = *green * 100.0f;
    float yellow_pc = *yellow * 100.0f;
    float threshold_pc = threshold * 100.0f;
    int mode = discard_mode ? *discard_mode : 0;
    // Modes 0 to 5 are valid with offer_three, otherwise 0 to 2; anything else falls back to 0.
    if (mode < 0 || mode > (offer_three ? 5 : 2)) mode = 0;
    int apply = 0;
    std::int32_t keep32 = keep;
    int result = 0;
    for (;;) {
        result = edit_result_panel_update(&green_pc, &yellow_pc, discard_mode ? &mode : nullptr, &threshold_pc,
                                          &keep32, sort ? &sort_flag : nullptr, save, result_file, offer_list,
                                          offer_three, apply_all ? &apply : nullptr);
        // Equal values are refused too: 75 and 75 bring the message and the form again, with the
        // typed values kept. A cancel leaves the loop in either case.
        if (green_pc > yellow_pc) break;
        msg_info("threshold green / yellow must be greater than\nthreshold yellow /red");
        if (result == 0) break;
    }
    if (result == 0) return -1;
    *green = green_pc / 100.0f;
    *yellow = yellow_pc / 100.0f;
    threshold = threshold_pc / 100.0f;
    keep = keep32;
    if (sort) {
        *sort = sort_flag;
        settings_save_int("match_sort", sort_flag);
    }
    if (!result_file.empty()) settings_save("match_dump", "%s", result_file.data());
    if (save) settings_save_int("match_save_prot", *save);
    settings_save_int("match_max_files", keep);
    // Stores the threshold from the form whatever the mode, so the next form can offer it again
    // even if it was not applied this time.
    if (discard_mode) settings_save_double("match_discard", threshold);
    settings_save("match_thresholds", "%f %f", *green, *yellow);
    if (apply_all) *apply_all = apply;
    if (discard_mode) {
        *discard_mode = mode;
        // The mode decides which limit reaches the caller, and the other becomes 0. Mode 2 with 20
        // files returns threshold 0 and keep count 20; modes other than 1 and 2 return 0 for both.
        const float out_threshold = mode == 1 ? threshold : 0.0f;
        const int out_keep = mode == 2 ? keep : 0;
        if (discard_threshold) *discard_threshold = out_threshold;
        if (keep_count) *keep_count = out_keep;
    }
    return 0;
}

// Writes the filtered results of all runs into one file, in the order of the array. Returns 0, or
// -1 on a cancelled question or a failure; runs that are null or have no names are passed over.
int save_match_results(const char* const* master_names, MatchRun* const* runs, int count, const char* file,
                       float discard_threshold, int keep_count) {
    if (!runs || count < 1) return -1;
    char name[kMatchNameSize] = {};
    std::snprintf(name, sizeof name, "%s", file ? file : "");
    // A missing or empty file name leads to a question, and cancelling it ends the call before
    // anything is written.
    if (name[0] == '\0' && io_ask_file_name("save match results", name, 1, nullptr) != 1) return -1;
    if (file_exists(name) == 0 && ask_yes_no("file already exists\ndo you want to overwrite?") != 1 &&
        io_ask_file_name("save match results", name, 1, nullptr) != 1)
        return -1;
    // The old results stay until the first master's are written; the later
    // masters are appended, each whole or not at all.
    FileReplacement probe;
    // Opened and abandoned at once, so a target that cannot be written is reported before any run
    // is copied and filtered.
    if (probe.open(name) != 0) {
        file_error("error writing match results to file", name);
        return -1;
    }
    probe.abandon();
    // Stays at W until one master has been written, which also tells the end of the function
    // whether anything was kept.
    const char* access = "W";  // the question was asked above
    for (int i = 0; i < count; ++i) {
        if (!runs[i] || !runs[i]->names) continue;
        // The filter works on a copy: the panels keep every result.
        std::unique_ptr<MatchRun> copy;
        if (match_run_clone(runs[i], &copy) != 0) {
            out_of_memory();
            return -1;
        }
        // The copy brings its old count along; clearing it lets match_count_spectra start from 0.
        copy->count = 0;
        match_count_spectra(copy.get());
        const int kept = match_keep_top(copy.get(), nullptr, nullptr, keep_count, discard_threshold);
        if (kept < 0) return -1;
        // The null entry and count both have to show the new length before the copy is written.
        panel_ops_terminate(copy.get(), kept);
        copy->count = kept;
        // Skipping leaves access unchanged, so if the first master keeps nothing, the next one
        // that does still replaces the old file.
        if (kept == 0) continue;
        const std::string master = panel_ops_master_path(master_names ? master_names[i] : nullptr);
        if (write_match_results(master.c_str(), copy->names.get(), nullptr, copy.get(), name, access) != 0) {
            file_error("error writing match results to file", name);
            return -1;
        }
        access = "a";
    }
    if (access[0] == 'W' && replace_file_atomically(name, "") != 0) {  // nothing kept: an empty file, as before
        file_error("error writing match results to file", name);
        return -1;
    }
    return 0;
}

int match_current_result_panel() { return g_current_result_panel; }
void match_set_current_result_panel(int id) { g_current_result_panel = id; }

// Methods other than these two have no popup and give null, which show_object_match_panel passes
// on to the panel.
const MenuEntry* match_popup_for_method(const MatchRun* run) {
    if (!run) return nullptr;
    if (run->method == kMatchSubSpectra) return panel_ops_table_256();
    if (run->method == kMatchConstant) return panel_ops_table_16384();
    return nullptr;
}

const void* match_panel_popup(const MatchRun* run) { return match_popup_for_method(run); }

// Stores the pointer alone, so the table has to outlive the object.
void set_object_result_popup(ViewerObject* object, const MenuEntry* table) {
    if (object) object->extra_popup = table;
}

// Works on the run owned by the current object. Unlike save_match_results it makes no copy, so
// sorting and cutting here also change what the panel has to show afterwards.
void write_object_match_results(plat::Window, void* toplevel, void*) {
    auto* shell = static_cast<ShellRecord*>(toplevel);
    ViewerState* state = shell_viewer_state(shell);
    if (!state || !state->current || state->object_count < 1) return;
    ViewerObject* object = state->current;
    MatchRun* run = object->match_run.get();
    if (!run || !run->names) return;
    match_count_spectra(run);
    char file[kMatchNameSize] = {};
    if (run->flags & kMatch2dList) {
        // For a 2D list only the file name is asked for, and the results are sorted in every case.
        if (ask_file_remembered("Match result file", "match_dump", file, sizeof file, nullptr) != 1) return;
        run->sort_results = 1;
        match_sort_results(run);
    } else if (run->application == 2) {
        // Here the form offers just the two thresholds. The file name comes from the run, and the
        // order of the list is kept.
        if (match_settings(&run->threshold_high, &run->threshold_low, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                           {}, 0, 0, nullptr) != 0)
            return;
        run->sort_results = 0;
        std::snprintf(file, sizeof file, "%s", run->result_file);
    } else {
        int mode = 0, keep = 0;
        float threshold = 0.0f;
        // Mode, threshold and keep start at 0, so the form opens with the stored limits. The upper
        // limit is at least 1, even for an empty list.
        if (match_settings(&run->threshold_high, &run->threshold_low, &mode, &threshold, &keep,
                           std::max(run->count, 1), &run->sort_results, nullptr, file, 0, 0, nullptr) != 0)
            return;
        if (run->sort_results) match_sort_results(run);
        const int kept = match_keep_top(run, nullptr, nullptr, keep, threshold);
        if (kept >= 0) {
            panel_ops_terminate(run, kept);
            run->count = kept;
        }
    }
    settings_save("match_dump", "%s", file);
    // Without a master in the run, the path comes from the object's own first data set.
    const SpectrumHeader* header = run->master ? run->master : object_data_header(object, 0);
    write_match_results(header ? header->path : "", run->names.get(), nullptr, run, file, "w");
    if (run->flags & kMatch2dList) show_text_window(run->result_file, 0, -1);
}

// Clears the matches shown earlier, loads the first listed match beside the spectrum and opens the
// result panel for the run.
void show_object_match_panel(plat::Window, void* toplevel, void*) {
    auto* shell = static_cast<ShellRecord*>(toplevel);
    ViewerState* state = shell_viewer_state(shell);
    if (!state || !state->current) {
        msg_info("First load the spectrum which was matched ('File')");
        return;
    }
    CommandClaim claim(shell, kCommandBusy, 0);
    if (!claim.claimed()) return;
    ViewerObject* object = state->current;
    MatchRun* run = object->match_run.get();
    if (!run) return;
    // Runs downwards so that a removal does not move the sets still to be visited. It stops at 1
    // because set 0 is the object's own spectrum.
    for (int i = object->data_set_count - 1; i >= 1; --i)
        if (data_set_origin(object, i) == kPanelOpsOriginMatched) remove_data_set(state, object, i);
    // Has to come before the first match is loaded, whose label is made by value_text.
    if (!run->value_text) match_set_value_function(run);
    const int old_mode = state->input_mode;
    if (run->names && run->names[0]) {
        char text[kMatchNameSize] = {};
        if (run->value_text) run->value_text(*run, 0, std::span<char>(text, sizeof text));
        char* names[] = {run->names[0], nullptr};
        char* texts[] = {text, nullptr};
        // Temporary mode for loading the match; the old one returns after the panel has been
        // opened.
        state->input_mode = 2;
        // The origin value marks the loaded set, so the loop above finds and removes it on the
        // next call.
        model_load_objects(names, 1, texts, 0, 0, 0, kPanelOpsOriginMatched, 0, shell, nullptr, nullptr);
    }
    const SpectrumHeader* header = object_data_header(object, 0);
    const int mode = run->method == 0 || run->method == kMatchConstant ? 0 : 1;
    match_set_current_result_panel(model_show_match_result_panel(shell, nullptr, header ? header->path : "",
                                                                 kPanelOpsResultTitle, run, run->threshold_high,
                                                                 run->threshold_low, 0, mode, 0, 0.0f, 0,
                                                                 match_popup_for_method(run)));
    state->input_mode = old_mode;
    invalidate_layout(state);
    redraw_viewer(nullptr, shell, nullptr);
}

// Returns 1 when entries were removed, 0 when all were kept, and -1 on cancel or failure. The
// names of dropped entries are appended to removed if it is given.
int discard_matches(MatchRun* run, std::vector<std::string>* removed) {
    if (!run || !run->names) return -1;
    match_count_spectra(run);
    const int n = run->count;
    std::vector<int> marks;
    try {
        // All entries start marked, and a mark means keep. At least one element is allocated, so
        // data() is usable for an empty list.
        marks.assign(static_cast<std::size_t>(std::max(n, 1)), 1);
    } catch (const std::bad_alloc&) {
        out_of_memory();
        return -1;
    }
    const int chosen = match_select_entries("Discard matches (will be removed)", "DELETED", run->names.get(),
                                            run->intensity.get(), run->lineshape.get(), marks.data(), n,
                                            kSelectCheckBoxes);
    if (chosen != 1) return -1;
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (marks[static_cast<std::size_t>(i)]) {
            // Closes the gaps in order: with marks 1, 0, 1, 0, entry 2 moves to place 1 and kept
            // ends at 2. Since kept does not pass i, no unvisited entry is overwritten.
            if (kept != i) match_move_entry(run, kept, *run, i);
            ++kept;
        } else if (removed && run->names[static_cast<std::size_t>(i)]) {
            // Copied as a string now, because a later move may overwrite this place in the list.
            removed->emplace_back(run->names[static_cast<std::size_t>(i)]);
        }
    }
    if (kept == n) return 0;
    // Ends the list behind the last kept entry, hiding the stale ones that the moves left there.
    panel_ops_terminate(run, kept);
    run->count = kept;
    return 1;
}
