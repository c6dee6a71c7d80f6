/*
 * Carries a match from the menu command to the displayed result. match_select_masters gathers
 * masters and parameters, match_run_and_show has match_masters ask for references and a result
 * file and match the masters in turn, and then one result panel or a master panel opens. One
 * working MatchRun passes through these steps, and a copy of it is stored per master for the table
 * and the master panel. A viewer object keeps its own MatchRun: match_select_masters stores it,
 * and match_current_spectrum needs it to repeat a match without the parameter form.
 */
#include "vuvod/match_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "forms/edit_lib_1.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pat_gr_lib.h"
#include "peaks/peak_auto_pick.h"
#include "peaks/peak_define.h"
#include "platform/file_replace.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"
#include "vuvod/hsqc_match.h"
#include "vuvod/match_files.h"
#include "vuvod/match_forms.h"
#include "vuvod/Viewer_match.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_panel_ops.h"
#include "vuvod/match_peaklist.h"
#include "vuvod/match_run.h"
#include "vuvod/mixture_match.h"
#include "vuvod/region_match_display.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/vuvod_select.h"

namespace {

constexpr const char* kCmdResultTitle = "Match result panel";
constexpr int kCmdMasterPanelKind = 32;
constexpr int kCmdNmrKind = 64;
constexpr int kCmdMasterDims = 0x403;
constexpr int kCmdMasterSource = 0x480B;
constexpr uint32_t kCmdMasterFlags = 0x899;

// The list of names ends at its first null entry, so cutting it at count takes one write. With
// count 3 the names 0 to 2 stay. A count outside the array, negative or equal to its size, changes
// nothing.
void cmd_terminate(MatchRun* run, int count) {
    if (run->names && count >= 0 && static_cast<std::size_t>(count) < run->names.size())
        run->names[static_cast<std::size_t>(count)] = nullptr;
}

// The header of a data path, or null after nothing could be read.
std::unique_ptr<SpectrumHeader> cmd_read_header(const char* path) {
    auto header = std::make_unique<SpectrumHeader>();
    if (!path || fb_read(header.get(), path) != 0) return nullptr;
    return header;
}

// Masters from the general data selection: the number chosen.
int cmd_choose_masters(std::vector<std::string>* masters) {
    // One entry more than the largest selection, so a null still follows a full list.
    std::vector<char*> list(kMatchMasterMax + 1, nullptr);
    std::vector<char> buffer(static_cast<std::size_t>(kMatchMasterMax) * kMatchNameSize, '\0');
    const int n = general_data_select(list.data(), buffer.data(), kMatchMasterMax, kCmdNmrKind, kCmdMasterDims,
                                      kCmdMasterSource, "Select master spectra", nullptr);
    masters->clear();
    if (n < 1) return 0;
    // The paths are copied into strings because list and buffer end with this function. The loop
    // also stops at a null entry, so the returned number can be smaller than n.
    for (int i = 0; i < n && list[static_cast<std::size_t>(i)]; ++i) masters->emplace_back(list[static_cast<std::size_t>(i)]);
    return static_cast<int>(masters->size());
}

// The displayed name of a reference: its compound inside a spectra base.
std::string cmd_reference_label(const char* path) {
    // A path without "/ref/", or one that yields no compound name, is shown whole; a null path
    // gives an empty label.
    if (path && std::strstr(path, "/ref/")) {
        std::string compound = vuvod_compound_of_path(path);
        if (!compound.empty()) return compound;
    }
    return path ? path : "";
}

// Asks the result file and checks that it can be written (the first
// master's results replace it): false when cancelled or when it cannot be.
bool cmd_result_file(MatchRun* run, float* threshold, int* keep) {
    int mode = 0;
    char file[kMatchNameSize] = {};
    // The form receives the number of references, so they are counted first; it is given at least
    // 1.
    match_count_spectra(run);
    if (match_settings(&run->threshold_high, &run->threshold_low, &mode, threshold, keep, std::max(run->count, 1),
                       &run->sort_results, nullptr, file, 0, 0, nullptr) != 0)
        return false;
    // The three conditions run in order: an existing file brings the overwrite question, and any
    // answer but yes brings the file dialog. The command is cancelled only when that dialog is not
    // confirmed either; otherwise work goes on with the name in file.
    if (file_exists(file) == 0 && ask_yes_no("file already exists\ndo you want to overwrite?") != 1 &&
        io_ask_file_name("save match results", file, 1, nullptr) != 1)
        return false;
    settings_save("match_dump", "%s", file);
    // The file can be replaced (a temp file beside it can be made); the old
    // results stay until the new ones are written.
    FileReplacement probe;
    if (probe.open(file) != 0) {
        file_error("error writing match results to file", file);
        return false;
    }
    // The run receives the name only after the probe succeeded, so a cancelled or unwritable
    // choice leaves its previous result file name in place.
    str_copy_n(run->result_file, file, sizeof run->result_file);
    return true;
}

// Declared ahead because cmd_engine_masters ends with it; match_masters also calls it after a peak
// list match.
int cmd_finish_masters(ShellRecord* viewer, const std::vector<std::unique_ptr<MatchRun>>& results,
                       const char* const* names, int count, const char* file, int fit_errors);

// The engine's match of each master. The discard after each master
// shortens the working run's list of references, so a later master is
// matched only against the references kept so far.
int cmd_engine_masters(ShellRecord* viewer, MatchRun* run, std::vector<std::unique_ptr<MatchRun>>* results,
                       const char* const* names, int count, float threshold, int keep) {
    ViewerState* state = shell_viewer_state(viewer);
    const std::string file = run->result_file;
    int fit_errors = 0;
    // This progress display counts masters, so it is used from two masters on; for a single one
    // match_masters sets kMatchProgress instead.
    const bool progress = count >= 2 && (run->method & 0x100) == 0;
    for (int i = 0; i < count; ++i) {
        if (progress) show_progress("match running", i, count);
        std::unique_ptr<SpectrumHeader> header = cmd_read_header(names[i]);
        // An unreadable master ends the loop but not the command: the masters done so far are
        // still reported, and the results of this and later ones stay null, which the table shows
        // as 0.
        if (!header) break;
        run->master = header.get();
        // The sub-spectra match with a displayed fit claims the viewer in a different mode from
        // the other matches.
        const int mode = run->method == kMatchSubSpectra && run->show_fit ? kCommandInteractive2 : kCommandInteractive;
        std::optional<MatchTextCallback> text;  // removed when this master's match ends
        if (run->method == kMatchSubSpectra && run->show_fit && state) {
            char* load[] = {const_cast<char*>(names[i]), nullptr};
            const int old_mode = state->input_mode;
            // The input mode is changed for this load alone: 0 for the first master, 1 for the
            // later ones. The viewer's own mode is put back right after loading.
            state->input_mode = i == 0 ? 0 : 1;
            model_load_objects(load, 1, nullptr, 0, 0, 0, 0, 0, viewer, nullptr, nullptr);
            state->input_mode = old_mode;
            redraw_viewer(nullptr, viewer, nullptr);
            // Taken after the load and redraw, so that the fit is drawn in the object that is
            // current then.
            run->fit_window = state->current;
            text.emplace(viewer);
        }
        // Declared after text, so at the end of each pass the claim is released before the text
        // callback is removed.
        CommandClaim claim(viewer, mode, 0);
        if (!claim.claimed()) {
            if (progress) show_progress("", count, count);
            return 0;
        }
        if (state && state->current) {
            // The engine is given the region of the first visible data set of the current object,
            // not of the whole overlay.
            const int k = match_first_visible(state->current);
            run->master_region = object_data_region(state->current, k);
        }
        // Three outcomes are told apart: 0 ends the command without a result, a negative value
        // means stopped by the user, and a positive one means finished. A stopped match still has
        // its scores sorted, cut and written below before the loop is left.
        const int r = run_bucket_match(run);
        if (r == 0) {
            if (progress) show_progress("", count, count);
            run->master = nullptr;
            return 0;
        }
        run->count = 0;
        match_count_spectra(run);
        if (run->sort_results) match_sort_results(run);
        // With kept = 5, names[5] becomes null and count becomes 5, so the next master meets five
        // references. A negative kept leaves the list uncut.
        const int kept = match_keep_top(run, nullptr, nullptr, keep, threshold);
        if (kept >= 0) {
            cmd_terminate(run, kept);
            run->count = kept;
        }
        // The first master replaces the file the user agreed to overwrite;
        // the later masters of this run follow it.
        if (write_match_results(header->path, run->names.get(), nullptr, run, file.c_str(), i == 0 ? "W" : "a") != 0) {
            if (progress) show_progress("", count, count);
            run->master = nullptr;
            return 0;
        }
        // The working run is overwritten by the next master, so its state is copied now, after
        // sorting and discarding. The copy's master pointer is cleared because the header it
        // points to is freed at the end of this pass.
        if (match_run_clone(run, &(*results)[static_cast<std::size_t>(i)]) != 0) {
            run->master = nullptr;
            return out_of_memory();
        }
        (*results)[static_cast<std::size_t>(i)]->master = nullptr;
        fit_errors += run->fit_errors;
        if (r < 0) {
            // Stopped with ESC: the later masters get zero scores.
            for (int j = 0; j < run->count; ++j) {
                // The scores are cleared after this master's copy was taken, so its own result
                // keeps them. With four masters and a stop at the second, results 0 and 1 hold
                // scores while 2 and 3 become copies with zeros. The later masters get no entry in
                // the result file.
                if (run->intensity) run->intensity[static_cast<std::size_t>(j)] = 0.0f;
                if (run->lineshape) run->lineshape[static_cast<std::size_t>(j)] = 0.0f;
            }
            for (int j = i + 1; j < count; ++j) {
                if (match_run_clone(run, &(*results)[static_cast<std::size_t>(j)]) == 0)
                    (*results)[static_cast<std::size_t>(j)]->master = nullptr;
            }
            break;
        }
    }
    run->master = nullptr;
    if (progress) show_progress("", count, count);
    return cmd_finish_masters(viewer, *results, names, count, file.c_str(), fit_errors);
}

// After the last master: the redraw, the resolution message, the table
// file and the result file in a text window. 1.
int cmd_finish_masters(ShellRecord* viewer, const std::vector<std::unique_ptr<MatchRun>>& results,
                       const char* const* names, int count, const char* file, int fit_errors) {
    // The layout is marked invalid before the redraw so that the redraw works it out again.
    if (ViewerState* state = shell_viewer_state(viewer)) invalidate_layout(state);
    redraw_viewer(nullptr, viewer, nullptr);
    // fit_errors is the sum over the masters matched, so the message appears once for the whole
    // command rather than per master.
    if (fit_errors != 0) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "The resolution of matched spectra is different\nin %d cases.\nResult may not be reliable!",
                      fit_errors);
        msg_info(text);
    }
    // A table that cannot be written is reported but does not fail the command: the result file
    // already exists and is still shown.
    if (write_match_table(results, names, count, file) != 0)
        file_error("error writing match results to file", (std::string(file) + ".table").c_str());
    show_text_window(file, 0, -1);
    return 1;
}

}  // namespace

// Compares the last four characters, separator included, so "/data/1/2rr" counts while
// "/data/12rr" does not. Both slash forms are accepted, in all lower or all upper case for the
// letters. The list must end with a null entry; a null list gives 0.
int paths_include_2rr(const char* const* names) {
    for (int i = 0; names && names[i]; ++i) {
        const std::size_t n = std::strlen(names[i]);
        if (n < 4) continue;
        const char* tail = names[i] + n - 4;
        if (std::strcmp(tail, "/2rr") == 0 || std::strcmp(tail, "/2RR") == 0 || std::strcmp(tail, "\\2rr") == 0 ||
            std::strcmp(tail, "\\2RR") == 0)
            return 1;
    }
    return 0;
}

int match_run_path_index(const MatchRun& run, const char* path) {
    if (!path) return -1;
    return match_find_spectrum(run, path);
}

// One row per master and one column per reference of the first result. The columns are looked up
// by path in each run, since sorting and discarding can put the same reference at another index or
// drop it. A reference missing from a run, or a null run, gives 0.00000. Without a first result
// there are no columns to build, and the call returns -1.
int write_match_table(const std::vector<std::unique_ptr<MatchRun>>& results, const char* const* names, int count,
                      const char* result_file) {
    if (!result_file || results.empty() || !results[0]) return -1;
    const std::string table = std::string(result_file) + ".table";
    const MatchRun& first = *results[0];
    const std::vector<std::string> columns = match_run_names(first);
    // The table replaces the old one whole, or the old one stays.
    return replace_file_with_stream(table, [&](std::FILE* f) {
        // The empty corner cell is padded to 64 characters like the master names below it, which
        // keeps the tab-separated columns lined up for names up to that length.
        std::fprintf(f, "\"%-64s\"", " ");
        for (const std::string& c : columns) std::fprintf(f, "\t\"%s\"", cmd_reference_label(c.c_str()).c_str());
        std::fprintf(f, "\n");
        for (int i = 0; i < count && static_cast<std::size_t>(i) < results.size(); ++i) {
            std::fprintf(f, "\"%-64s\"", names && names[i] ? names[i] : "");
            const MatchRun* run = results[static_cast<std::size_t>(i)].get();
            for (const std::string& c : columns) {
                const int k = run ? match_run_path_index(*run, c.c_str()) : -1;
                const double value = k >= 0 ? match_entry_value(*run, k) : 0.0;
                std::fprintf(f, "\t%8.5f", value);
            }
            std::fprintf(f, "\n");
        }
        return true;
    });
}

// Returns 1 with run->pattern set, or 0 when the user cancels or no pattern is available. The
// pattern is a pointer from the selection and is not copied here.
int select_match_pattern(ShellRecord* viewer, MatchRun* run) {
    if (!run) return 0;
    if (pattern_pool_count() == 0) {
        if (ask_yes_no("No patterns, defined or loaded, load from file ?") == 1) pattern_pool_read_file(nullptr, 1, 0);
    } else {
        // The last choice is offered again; 0 uses the patterns in memory and 1 reads a file
        // first. Cancelling leaves the stored choice as it was.
        int choice = settings_load_int("match_pattern_selection", 0);
        if (ask_two_choices("Pattern match", "Patterns already in memory", "Select pattern from memory",
                            "Read pattern from file", &choice) == 0)
            return 0;
        settings_save_int("match_pattern_selection", choice);
        if (choice == 1) pattern_pool_read_file(nullptr, 1, 0);
    }
    // Counted again because the question may have been declined or the file may have brought
    // nothing.
    if (pattern_pool_count() == 0) return 0;
    // Room for one choice and a closing null, as show_selected_patterns takes the array without a
    // count.
    Pattern* chosen[2] = {};
    if (select_patterns(nullptr, pattern_pool_count(), chosen, 1) < 1 || !chosen[0]) return 0;
    run->pattern = chosen[0];
    if (viewer) show_selected_patterns(viewer, chosen);
    return 1;
}

// Asks for what the match needs in a fixed order: pattern, references, then thresholds and result
// file. Returns 1 when the masters were matched and reported, -1 for unusable arguments, and for
// the engine's match 0 when something was cancelled or failed. Only 1 leads match_run_and_show to
// open a panel.
int match_masters(ShellRecord* viewer, MatchRun* run, std::vector<std::unique_ptr<MatchRun>>* results,
                  const char* const* names, int count) {
    if (!run || !results || !names || count < 1) return -1;
    run->draw_rect = nullptr;
    run->flags |= kMatchQuiet | kMatchEscFails;
    if (count == 1) run->flags |= kMatchProgress;
    // The pattern match asks each time, even if run->pattern is already set; the sub-spectra match
    // in area mode 1 asks only while none is set.
    if (run->method == kMatchPattern || (run->method == kMatchSubSpectra && run->area_mode == 1 && !run->pattern)) {
        if (select_match_pattern(viewer, run) != 1) {
            msg_info("A spectral pattern must be selected");
            return 0;
        }
    }
    // The first master alone is read here, to learn the dimension that the reference selection
    // needs. The later masters are opened one by one during the match.
    std::unique_ptr<SpectrumHeader> first = cmd_read_header(names[0]);
    if (!first) return 0;
    if (run->method == kMatchSubSpectra && first->dim_code != 1) {
        msg_info("Sub spectra match can only be applied to 1D NMR data");
        return 0;
    }
    run->master = nullptr;
    if (select_files_to_match(run, first->dim_code) < 1) return 0;
    match_count_spectra(run);
    float threshold = 0.0f;
    int keep = 0;
    if (!cmd_result_file(run, &threshold, &keep)) return 0;
    // The peak list match has its own loop over the masters but shares the closing steps. It
    // passes 0 fit errors, so no resolution message appears.
    if (run->method == kMatchPeakList) {
        const std::string file = run->result_file;
        const int r = peaklist_match_masters(viewer, run, results, names, count, threshold, keep);
        return r == 1 ? cmd_finish_masters(viewer, *results, names, count, file.c_str(), 0) : r;
    }
    return cmd_engine_masters(viewer, run, results, names, count, threshold, keep);
}

// Returns -1 when the match did not complete and 0 otherwise, also when the discard left nothing
// to show. The run is still needed after the match, for the file name, thresholds and popup of the
// panel.
int match_run_and_show(ShellRecord* viewer, const char* const* names, int count, MatchRun* run) {
    std::vector<std::unique_ptr<MatchRun>> results;
    try {
        results.resize(static_cast<std::size_t>(std::max(count, 1)));
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    if (match_masters(viewer, run, &results, names, count) != 1) return -1;
    // An empty first name means that the list was cut to length 0.
    if (!run->names || !run->names[0]) {
        msg_info("\"Discard\" option applied to match results:\nno spectra left");
        return 0;
    }
    // A single master is shown from the result file just written; several masters are shown from
    // the run copies in memory.
    if (count == 1) {
        match_set_current_result_panel(model_show_match_result_panel(
            viewer, run->result_file, names[0], kCmdResultTitle, nullptr, run->threshold_high, run->threshold_low, 1,
            2, 0, 0.0f, 0, match_popup_for_method(run)));
        return 0;
    }
    // Ownership moves from results to the master panel; release leaves null pointers behind, so
    // nothing is freed twice. Entries for masters that were not reached are passed on as null.
    std::vector<MatchRunPtr> owned;
    for (auto& r : results) owned.emplace_back(r.release());
    model_show_match_master_panel(viewer, names, count, std::move(owned), match_popup_for_method(run));
    return 0;
}

// A signal takes three consecutive values and an excluded region four. The counts are clamped to
// the array sizes before copying, so two signals copy six values and a negative count copies none.
// The object gets its own copies, independent of the run's lifetime.
void match_show_prediction_markers(ViewerObject* object, const MatchRun& run) {
    if (!object) return;
    const std::size_t signals = static_cast<std::size_t>(std::clamp(run.prediction_count, 0, kMatchPredictionWords / 3));
    if (signals > 0 && run.predictions) {
        object->signal_marker_switch = 1;
        object->signal_markers.assign(run.predictions.get(), run.predictions.get() + 3 * signals);
    }
    const std::size_t regions = static_cast<std::size_t>(std::clamp(run.exclusion_count, 0, kMatchExclusions));
    if (regions > 0 && run.exclusions) {
        object->region_bar_switch = 1;
        object->region_bars.assign(run.exclusions.get(), run.exclusions.get() + 4 * regions);
    }
}

// Masters come from the caller or, if none were given, from the data selection. Returns -1 when a
// step is cancelled or does not apply, otherwise what the memory failure or match_run_and_show
// returns. Names past kMatchMasterMax are ignored.
int match_select_masters(ShellRecord* viewer, ViewerObject* object, const char* const* names, int count) {
    auto run = std::make_unique<MatchRun>();
    if (match_run_alloc(run.get()) != 1) return out_of_memory();
    std::vector<std::string> masters;
    for (int i = 0; names && i < count && i < kMatchMasterMax; ++i)
        if (names[i]) masters.emplace_back(names[i]);
    const bool given = !masters.empty();
    if (!given && cmd_choose_masters(&masters) < 1) return -1;
    // Several masters end in a master panel, so an open one blocks the command before the user
    // fills in the form. A single master does not need it.
    if (masters.size() > 1 && model_panel_of_kind_open(kCmdMasterPanelKind)) {
        msg_info("you must close Match master panel first");
        return -1;
    }
    int use_flist = settings_load_int("match.use_flist", 0);
    const SpectrumHeader* header = object ? object_data_header(object, match_first_visible(object)) : nullptr;
    // The list option is offered only if masters were given, as otherwise they have just been
    // selected by hand.
    if (match_parameter_dialog(header, nullptr, nullptr, nullptr, run.get(), 0, given ? &use_flist : nullptr) == 0)
        return -1;
    settings_save_int("match.use_flist", use_flist);
    // The new selection replaces the given masters rather than adding to them.
    if (given && use_flist == 1 && cmd_choose_masters(&masters) < 1) return -1;
    // The pointers refer to the strings in masters, which must therefore stay unchanged until the
    // match returns.
    std::vector<const char*> list;
    for (const std::string& m : masters) list.push_back(m.c_str());
    list.push_back(nullptr);
    // Without a displayed object there is no kind to test, so 2D data are recognised by the file
    // name; with an object its kind decides below.
    if (!object && run->method == kMatchSubSpectra && paths_include_2rr(list.data())) {
        msg_info("sub spectra matching can only be applied to 1D NMR");
        return -1;
    }
    if (object) {
        if (run->method == kMatchSubSpectra && (object->kind & ~kKindFlag) != kKind1D) {
            msg_info("sub spectra matching can only be applied to 1D NMR");
            return -1;
        }
        if ((run->method == kMatchPositional || run->method == kMatchJres || run->method == kMatchSubSpectra) &&
            run->noise_mode == 3) {
            // One level per data set is prepared for the interactive setting, and the level of the
            // first visible one becomes the run's noise level. The max keeps the array from being
            // empty.
            std::vector<std::int32_t> levels(static_cast<std::size_t>(std::max(object->data_set_count, 1)), 0);
            if (define_threshold_interactively(viewer, object, match_first_visible(object), levels, 0) != 0)
                return -1;
            run->noise_level = levels[static_cast<std::size_t>(match_first_visible(object))];
        }
        if (run->method == kMatchPrediction) match_show_prediction_markers(object, *run);
        // The object keeps the parameters for later matches of its spectrum.
        if (match_run_alloc_of_panel(object)) {
            *object->match_run = *run;
            object->match_defined = 1;
        }
    }
    // Set after the object took its copy, so these flags belong to this run alone. The assignment
    // replaces earlier flags, and match_masters adds its own bits afterwards.
    run->flags = kCmdMasterFlags;
    const int rc = match_run_and_show(viewer, list.data(), static_cast<int>(masters.size()), run.get());
    return rc;
}

// With a 1D or 2D object displayed, its data sets marked current become the masters. If none is
// marked the list is empty, and match_select_masters opens the data selection as it does without
// an object. The path pointers borrow from the headers and are copied there before anything else
// is asked.
void match_cb(plat::Window, void* toplevel, void*) {
    auto* shell = static_cast<ShellRecord*>(toplevel);
    ViewerState* state = shell_viewer_state(shell);
    ViewerObject* object = state ? state->current : nullptr;
    if (object && (object->kind & (kKind1D | kKind2D)) != 0) {
        std::vector<const char*> names;
        for (int i = 0; i < object->data_set_count; ++i)
            if (object->data_sets[i].current) {
                const SpectrumHeader* h = object_data_header(object, i);
                if (h) names.push_back(h->path);
            }
        match_select_masters(shell, object, names.data(), static_cast<int>(names.size()));
        return;
    }
    match_select_masters(shell, nullptr, nullptr, 0);
}

void open_previous_match_results_cb(plat::Window, void* toplevel, void*) {
    match_set_current_result_panel(model_show_match_result_panel(static_cast<ShellRecord*>(toplevel), nullptr,
                                                                 nullptr, kCmdResultTitle, nullptr, 0.0f, 0.0f, 1, 2,
                                                                 0, 0.0f, 0, nullptr));
}

// Repaints the overlay of the fit object and draws the match text with it. Does nothing while no
// display window or fit window is set.
void match_fit_redraw(const MixtureFitState& state) {
    ShellRecord* shell = region_match_display().window;
    if (!shell || !state.fit_window) return;
    auto* object = static_cast<ViewerObject*>(state.fit_window);
    redraw_overlay_with(shell, object, [shell] { match_result_text(nullptr, shell, nullptr); });
}

// Matches the displayed object with the parameters stored in it, without showing the parameter
// form. The results go into the object's own run and are then written and shown as a panel or as
// an overlay, depending on show_panel.
void match_current_spectrum(plat::Window widget, void* toplevel, void* call_data, int flags, int show_panel, int) {
    auto* shell = static_cast<ShellRecord*>(toplevel);
    ViewerState* state = shell_viewer_state(shell);
    if (!state) return;
    const int kinds = (flags & kMatch2dList) ? kKind2D : (kKind1D | kKind2D);
    ViewerObject* object = check_current_object(state, state->current, kinds, kPlaneRuleNo3D, nullptr);
    if (!object) return;
    if (!object->match_defined || !object->match_run) {
        msg_info((flags & kMatch2dList) ? "No match parameters defined since the current\nspectrum was loaded\n"
                                          "Use: Set match parameters"
                                        : "No match parameters defined since the current\nspectrum was loaded\n"
                                          "Use Vexa-Tools / Match / set parameters");
        return;
    }
    // This is the object's run, not a copy: a method, master or region set below stays in it after
    // the call.
    MatchRun* run = object->match_run.get();
    // Assigned, not added, so bits from an earlier match of this object do not carry over.
    run->flags = static_cast<uint32_t>(flags) | kMatchCompleteTurn | kMatchInteractive;
    // Compares the whole value, so 16 combined with another flag does not take this branch.
    if (flags == 16) {
        // The STD match of the verification tools: the lineshape match.
        run->method = kMatchLineshape;
        run->flags |= 24;
        run->stop_requested = 0;
    }
    run->master = object_data_header(object, 0);
    run->master_region = object_data_region(object, 0);
    run->draw_rect = object_data_rect(object, 0);
    run->draw_layout = 0;
    // Answering no matches data set 0 alone. The sub-spectra match is never offered for the
    // overlay and goes on with data set 0.
    if (object->data_set_count > 1 && run->method != kMatchSubSpectra &&
        ask_yes_no("Apply to all overlaid spectra") == 1) {
        std::vector<std::string> masters;
        for (int i = 0; i < object->data_set_count; ++i)
            if (object->data_sets[i].current)
                if (const SpectrumHeader* h = object_data_header(object, i)) masters.emplace_back(h->path);
        std::vector<const char*> list;
        for (const std::string& m : masters) list.push_back(m.c_str());
        list.push_back(nullptr);
        match_run_and_show(shell, list.data(), static_cast<int>(masters.size()), run);
        return;
    }
    if (run->method == kMatchPeakList) {
        if (!peaklist_match_current(shell, object, run)) return;
        {
            // The block limits the claim to writing and redrawing; it is released before the panel
            // or overlay is shown.
            CommandClaim claim(shell, kCommandInteractive, 0);
            if (!claim.claimed()) return;
            write_object_match_results(widget, toplevel, call_data);
            redraw_viewer(nullptr, shell, nullptr);
        }
        if (show_panel)
            show_object_match_panel(widget, toplevel, call_data);
        else
            redraw_overlay(shell, object);
        return;
    }
    if (run->method == kMatchPattern) {
        // This claim ends with the enclosing block, before the match below makes its own claim on
        // the same viewer.
        CommandClaim claim(shell, kCommandBusy, 0);
        if (!claim.claimed()) return;
        if (select_match_pattern(shell, run) != 1) {
            msg_info("A spectral pattern must be selected");
            return;
        }
    }
    const bool fit = run->method == kMatchSubSpectra && run->show_fit;
    int result = 0;
    {
        // The block ends the claim and the text callback as soon as the engine returns, so both
        // are gone before results are written or a panel opens. If the claim is refused, the
        // return removes the callback too.
        std::optional<MatchTextCallback> text;
        if (fit) {
            run->fit_window = object;
            text.emplace(shell);
        }
        CommandClaim claim(shell, fit ? kCommandInteractive2 : kCommandInteractive, 0);
        if (!claim.claimed()) return;
        result = run_bucket_match(run);
    }
    // A negative result, a match stopped early, is written as well; only 0 skips this.
    if (result != 0) write_object_match_results(widget, toplevel, call_data);
    if (run->method == kMatchSubSpectra) {
        if (run->fit_errors != 0) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "The resolution of matched spectra is different\nin %d cases.\nResult may may not be reliable!",
                          run->fit_errors);
            msg_info(text);
        }
        set_object_result_popup(object, match_popup_for_method(run));
    }
    // An empty list of names is treated like a failed match: neither panel nor overlay is drawn.
    if (result == 0 || !run->names || !run->names[0]) return;
    if (show_panel)
        show_object_match_panel(widget, toplevel, call_data);
    else
        redraw_overlay(shell, object);
}

void hsqc_spectra_match_cb(plat::Window widget, void* toplevel, void* call_data) {
    hsqc_match_run(widget, toplevel, call_data);
}
