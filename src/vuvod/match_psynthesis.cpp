/*
 * Checks the products of a parallel synthesis: signals marked on the scaffold's 1D spectrum are
 * matched against product spectra listed in an input file, and the products' LC-MS runs are
 * searched for the expected molecules. verify_parallel_synthesis drives the steps and stops at the
 * first one that fails or is cancelled. The data passes through the MatchRun owned by the scaffold
 * object: set-up stores patterns and form settings there, psyn_match adds products and results,
 * and the writers and the result panel read them. The order matters, since the lists must be
 * allocated before products are read and the match must be done before anything is written.
 */
#include "vuvod/match_psynthesis.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chemistry/Viewer_MS.h"
#include "chemistry/ms_compound_search.h"
#include "data/io_panel.h"
#include "data/pattern_records.h"
#include "forms/edit_lib_1.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/pattern.h"
#include "patterns/pattern_define.h"
#include "platform/file_replace.h"
#include "peaks/peak_define.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_window.h"
#include "vuvod/Viewer_match.h"
#include "vuvod/match_forms.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_panel_ops.h"
#include "vuvod/match_run.h"
#include "vuvod/region_match_display.h"

namespace {

// The run's flags are replaced as a whole at three stages, not added up: these at set-up, the next
// before the lists are allocated and filled, the last just before run_bucket_match.
constexpr uint32_t kPsynDetailFlags = 0x811;
constexpr uint32_t kPsynReadFlags = 0x4;
constexpr uint32_t kPsynMatchFlags = 0x201C;

// Name counters of the two kinds of signal patterns (for the process).
int g_psyn_scaffold_counter = 0;
int g_psyn_disappear_counter = 0;

// Writes the file name whole through body, or leaves an older one as it was.
void psyn_write(const std::string& name, const std::function<void(std::FILE*)>& body) {
    (void)replace_file_with_stream(name, [&](std::FILE* f) {
        body(f);
        return true;
    });
}

// The product list of the input file put into the run: names, LC-MS runs,
// molecules, SD records and panel places. The number of products, or -1
// when the reader refused the file.
int psyn_read_products(MatchRun* run) {
    const int capacity = kPsynthesisProducts;
    const std::size_t slots = static_cast<std::size_t>(capacity) + 1;
    // Each text buffer has room for one full path per product.
    const std::size_t bytes = static_cast<std::size_t>(capacity) * kPanelPathSize;
    std::vector<char*> spectra(slots), lcms(slots), molecules(slots);
    std::vector<int> records(slots, 0), rows(slots, 0), cols(slots, 0);
    std::vector<char> sb(bytes), lb(bytes), mb(bytes);
    // Goes in as the capacity and comes back as the number of products read.
    int count = capacity;
    const std::string example = std::string(install_dir()) + "examples/Psynthesis.txt";
    const int rc = read_panel_input_file(run->input_file, spectra.data(), lcms.data(), molecules.data(),
                                         records.data(), &count, sb.data(), lb.data(), mb.data(), rows.data(),
                                         cols.data(), example.c_str());
    // A list without products is not a refusal of the reader.
    if (rc < 0 || (rc == 0 && count > 0)) return -1;
    if (count == 0) return 0;
    std::vector<const char*> names(spectra.begin(), spectra.begin() + count);
    match_run_set_names(run, names);
    for (int i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        match_run_set_slot_text(run->ms_names, run->ms_pool, i, lcms[k]);
        match_run_set_slot_text(run->mol_names, run->mol_pool, i, molecules[k]);
        // The SD record number travels in aux_values, from where verify_lcms_spectra passes it to
        // the compound search with the molecule file.
        run->aux_values[k] = records[k];
        if (run->panel_rows) run->panel_rows[k] = rows[k];
        if (run->panel_cols) run->panel_cols[k] = cols[k];
    }
    run->count = count;
    return count;
}

// The companion files beside the result file: the signals to disappear,
// the scaffold pattern and the matched areas.
void psyn_write_companions(const MatchRun& run) {
    // All companion names derive from the result file name as it stands at this call, so a change
    // of name in between would separate them from the results.
    const std::string result = run.result_file;
    if (run.check_disappearing && run.disappear_pattern) {
        // pattern_write_all takes pointers to non-const patterns, hence the cast.
        Pattern* list[] = {const_cast<Pattern*>(run.disappear_pattern)};
        psyn_write(make_companion_name(result, "signals_disapear"), [&](std::FILE* f) { pattern_write_all(list, f, 1); });
    }
    if (run.pattern) {
        Pattern* list[] = {const_cast<Pattern*>(run.pattern)};
        psyn_write(make_companion_name(result, "pattern"), [&](std::FILE* f) { pattern_write_all(list, f, 1); });
    }
    write_matched_areas_file(run, make_companion_name(result, "best_fw").c_str());
}

// Steps 1 and 2: the scaffold object (loaded when the viewer holds none)
// with a fresh run of the verification.
ViewerObject* psyn_scaffold_object(ShellRecord* viewer, ViewerState* state) {
    if (state->object_count < 1 || !state->current) {
        msg_info("Please load the 1D spectrum of the scaffold");
        const int old_mode = state->input_mode;
        // Mode 2 applies only while the file is opened; the old mode is put back before the check,
        // so a cancelled load does not leave it changed.
        state->input_mode = 2;
        model_open_1d_file(viewer);
        state->input_mode = old_mode;
        // Opening may have loaded nothing, so the same condition is tested again before
        // state->current is used.
        if (state->object_count < 1 || !state->current) return nullptr;
    }
    ViewerObject* object = check_current_object(state, state->current, kKind1D, kPlaneRuleNo3D, nullptr);
    if (!object) return nullptr;
    // The object's earlier run is given up here, before the signals and settings are asked.
    // Cancelling later does not bring its results back.
    match_run_free_of_panel(object);
    if (!match_run_alloc_of_panel(object)) {
        out_of_memory();
        return nullptr;
    }
    object->match_run->application = 2;
    return object;
}

// The signals of one kind with at least one item; null (after empty_text
// for a pattern without items) when there are none.
Pattern* psyn_signals(ShellRecord* viewer, int scaffold, int* counter, const char* empty_text) {
    // Null has two causes: the user gave no pattern, which passes silently, or the pattern is
    // empty, which is reported with empty_text.
    Pattern* p = define_verification_signals(viewer, scaffold, counter);
    if (p && p->count < 1) {
        msg_info(empty_text);
        return nullptr;
    }
    return p;
}

// Steps 3 to 6: the signals, the details and the run's set-up. false when
// the verification ends here.
bool psyn_set_up(ShellRecord* viewer, ViewerObject* object, MatchRun* run) {
    Pattern* scaffold = psyn_signals(viewer, 1, &g_psyn_scaffold_counter, "no scaffold signals defined");
    if (!scaffold) return false;
    run->pattern = scaffold;
    // The scaffold signals are shown on the object, without the pattern
    // panel.
    if (std::find(object->patterns.begin(), object->patterns.end(), scaffold) == object->patterns.end())
        object->patterns.push_back(scaffold);
    object->pattern_options.show_panel = 0;
    object->pattern_options.show_area_names = 1;
    // The form has to come before the code below, which relies on run->input_file and
    // run->check_disappearing.
    if (scaffold_verification_form(run) == 0) return false;
    // Provisional: psyn_match sets it back to 0 when the products come without LC-MS data.
    run->lcms_mode = 1;
    run->method = kMatchSubSpectra;
    run->flags = kPsynDetailFlags;
    // Data set 0 of the scaffold object is the master. The run refers to the object's own data
    // here, so the object must stay as long as the run is used.
    run->master = object_data_header(object, 0);
    run->master_region = object_data_region(object, 0);
    run->draw_rect = object_data_rect(object, 0);
    run->draw_layout = 0;
    run->fit_window = object;
    run->use_extern = 0;
    // file_exists returns 0 when the file is there, so a nonzero result means it is missing.
    if (file_exists(run->input_file) != 0) {
        msg_info("the selected file containing NMR,\nMS and MOL files does not exist");
        return false;
    }
    if (run->check_disappearing) {
        Pattern* gone = psyn_signals(viewer, 0, &g_psyn_disappear_counter, "no disappearing signals defined");
        if (!gone) return false;
        run->disappear_pattern = gone;
    }
    return true;
}

// Steps 8 to 12 under the claimed command state: the products, the match
// and the LC-MS check. false when the verification ends here.
bool psyn_match(MatchRun* run) {
    run->flags = kPsynReadFlags;
    // The lists must be allocated before psyn_read_products, which writes into aux_values by index
    // without checking the buffer.
    if (match_run_alloc_lists(run) != 1) {
        out_of_memory();
        return false;
    }
    const int products = psyn_read_products(run);
    if (products < 0) return false;
    if (products == 0) {
        msg_info("NMR spectra defined in input file could not be found");
        return false;
    }
    run->show_fit = 0;
    run->flags = kPsynMatchFlags;
    if (run_bucket_match(run) < 0) return false;
    // Mismatched resolution only warns; the verification goes on with the scores it has.
    if (run->fit_errors != 0) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "The resolution of scaffold and product\nspectra does not match in %d cases.\n"
                      "Verification results may not be reliable!",
                      run->fit_errors);
        msg_info(text);
    }
    match_count_spectra(run);
    // The first product decides for the whole list: if it has no LC-MS name the check is skipped,
    // and lcms_mode 0 later keeps the panel items uncoloured.
    if (run->count > 0 && run->ms_names && run->ms_names[0] && run->ms_names[0][0]) {
        // This includes a cancelled search form, which ends the verification before any result is
        // written.
        if (verify_lcms_spectra(run) != 0) return false;
    } else {
        run->lcms_mode = 0;
    }
    return true;
}

}  // namespace

// Matches text anywhere in the name, with case, and returns the first hit in pool order:
// "scaffold" finds "scaffold-3". The pool keeps the pattern.
Pattern* find_pool_pattern(const char* text) {
    if (!text) return nullptr;
    Pattern** list = pattern_pool_list();
    for (int i = 0; list && i < pattern_pool_count(); ++i)
        if (list[i] && std::strstr(list[i]->name, text)) return list[i];
    return nullptr;
}

Pattern* define_verification_signals(ShellRecord* viewer, int scaffold, int* counter) {
    // The same word is the search key and the start of the new name, so its spelling must stay the
    // same in both places or defined signals would not be found again.
    const char* kind = scaffold ? "scaffold" : "disapearing signals";
    if (Pattern* found = find_pool_pattern(kind)) {
        if (ask_yes_no(scaffold ? "Scaffold resonances are already defined.\nUse them?"
                                : "Disappearing resonances are already defined.\nUse them?") == 1)
            return found;
        // Any answer but yes discards the old pattern. Objects hold plain pointers to displayed
        // patterns, so the stale ones are dropped right after the removal.
        pattern_pool_remove(found);
        if (ViewerState* state = shell_viewer_state(viewer)) drop_stale_displayed_patterns(state);
    }
    msg_info(scaffold ? "Now define one or more resonances of the scaffold\nwhich are not affected by the reaction"
                      : "Now define one or more resonances which will disappear\nin the product spectra");
    Pattern* p = define_pattern(viewer, kDefineGraphically, 1,
                                scaffold ? "Define scaffold signals" : "Define signals to disappear", 1, 1);
    if (!p) return nullptr;
    // The counter advances only when a pattern was really defined: the first is "scaffold-0", the
    // next "scaffold-1". Without a counter the number is 0.
    const int number = counter ? (*counter)++ : 0;
    std::snprintf(p->name, sizeof p->name, "%s-%d", kind, number);
    for (int i = 0; i < p->count && static_cast<std::size_t>(i) < p->items.size(); ++i)
        std::snprintf(p->items[static_cast<std::size_t>(i)].name, sizeof p->items[0].name, "%d", i);
    return p;
}

// The search settings are asked once and hold for all products. The result is 0 once the loop has
// run, even if no product could be checked; -1 means missing lists or a cancelled form.
int verify_lcms_spectra(MatchRun* run) {
    if (!run || !run->ms_names || !run->mol_names || !run->ms_results) return -1;
    match_count_spectra(run);
    const int n = run->count;
    const auto text = [](const MatchBuffer<char*>& list, int i) -> const char* {
        // Empty and null entries are treated alike, so the callers below need to test for null
        // only.
        const char* t = list[static_cast<std::size_t>(i)];
        return t && t[0] ? t : nullptr;
    };
    std::vector<const char*> runs;
    for (int i = 0; i < n; ++i) runs.push_back(text(run->ms_names, i));
    double ppm = 0.0, start = 0.0, end = 0.0, noise = 0.0;
    int auto_noise = 0, adduct_count = 0;
    std::vector<MsAdduct> adducts;
    if (ms_compound_search_settings(&ppm, &start, &end, &auto_noise, &noise, &adducts, &adduct_count,
                                    common_ms_polarity(runs.data(), n)) != 0)
        return -1;
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Set before the checks, so a product that is skipped for a missing name or file reads -1
        // and not an older result.
        run->ms_results[k] = -1;
        show_progress("verifing LC-MS spectra", i, n);
        const char* lcms = text(run->ms_names, i);
        const char* mol = text(run->mol_names, i);
        // Both file tests return 0 for a file that is present.
        if (!lcms || !mol || file_exists_sdf(mol) != 0 || file_exists(lcms) != 0) continue;
        const int found = ms_compound_search_in_file(lcms, mol, run->aux_values[k], ppm, 1, start, end, auto_noise,
                                                     noise, adducts.data(), adduct_count);
        // Only 0 and 1 are kept as answers; any other result, such as 2 or an error code, is
        // stored as -1.
        run->ms_results[k] = found == 0 ? 0 : found == 1 ? 1 : -1;
    }
    show_progress("", n, n);
    return 0;
}

// Writes the number of products, then one line per product: its area count followed by four bounds
// per area. One area over rows 3 to 3 and columns 10 to 20 gives "1 3 3 10 20 ".
void write_matched_areas_file(const MatchRun& run, const char* name) {
    if (!name || !name[0]) return;
    psyn_write(name, [&](std::FILE* f) {
        std::fprintf(f, "%d\n", run.count);
        for (int i = 0; i < run.count; ++i) {
            const auto k = static_cast<std::size_t>(i);
            // The count is clamped because each product owns a block of kMatchRegions areas; a
            // larger one would run into the next product's block.
            const int n = run.region_counts ? std::clamp(run.region_counts[k], 0, kMatchRegions) : 0;
            std::fprintf(f, "%d ", n);
            for (int j = 0; j < n; ++j) {
                // Area j of product k lies at k * kMatchRegions + j, so area 1 of product 2 is at
                // 2 * kMatchRegions + 1.
                const std::size_t at = k * kMatchRegions + static_cast<std::size_t>(j);
                if (!run.master_regions || at >= run.master_regions.size()) break;
                const Region& r = run.master_regions[at];
                std::fprintf(f, "%d %d %d %d ", r.first_row, r.last_row, r.first_col, r.last_col);
            }
            std::fprintf(f, "\n");
        }
    });
}

void verify_parallel_synthesis(ShellRecord* viewer) {
    ViewerState* state = shell_viewer_state(viewer);
    if (!state) return;
    ViewerObject* object = psyn_scaffold_object(viewer, state);
    if (!object) return;
    // The object owns the run; this plain pointer is good only while the object keeps it.
    MatchRun* run = object->match_run.get();
    if (!psyn_set_up(viewer, object, run)) return;
    {
        // Every end from here on releases the state and removes the
        // text callback.
        CommandClaim claim(viewer, kCommandInteractive2, 0);
        if (!claim.claimed()) return;
        MatchTextCallback text(viewer);
        // The claim and the text callback end with this block, before the result settings are
        // asked and the panel is opened.
        if (!psyn_match(run)) return;
    }
    // The result folder is made when it does not exist yet.
    if (run->result_folder[0]) io_make_dirs(run->result_folder, io_default_mode());
    // Runs after the folder is made, since the result file may lie in it, and before the
    // companions, which take their names from the result file.
    write_object_match_results(nullptr, viewer, nullptr);
    psyn_write_companions(*run);
    set_object_result_popup(object, match_popup_for_method(run));
    // Without a named product there is nothing to show, though the files have been written by now.
    if (!run->names || !run->names[0]) return;
    show_object_match_panel(nullptr, viewer, nullptr);
    // Colouring needs the id of the panel just opened, so it has to follow
    // show_object_match_panel. lcms_mode is still 1 only if the LC-MS check was run.
    if (run->lcms_mode == 1) model_color_match_panel_items(*run, match_current_result_panel());
}
