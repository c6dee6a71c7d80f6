// The Zanthe menu's commands that prepare a library for its verification:
// input files from the design, automatic patterns and the two pattern
// checks, with what the tool state keeps of them.
#include <algorithm>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "forms/edit_lib_4.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/pattern.h"
#include "peaks/peak_define.h"
#include "toolkit/err_lib.h"
#include "toolkit/spectrum_name.h"
#include "verification/combichem.h"
#include "verification/dov_common.h"
#include "verification/dov_io.h"
#include "verification/dov_menus.h"
#include "verification/dov_panel.h"
#include "verification/dov_plot.h"
#include "verification/dov_prep_inp.h"
#include "verification/dov_util.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"

namespace {

// These menu commands prepare a library for verification: they write or read the input file,
// define patterns, run checks and plot. Each callback turns its client pointer into the window
// record, fetches the tool state through zc_idle_state and does nothing when that returns null.
// The plot, auto-define and chemistry commands raise busy while they work and must lower it on
// every way out, or later commands would stay shut off. They pass results on through the shared
// state: entries, verdicts, checks_run and calculation_modes, which are set before the result
// panel and the drawing are refreshed.
ShellRecord* zc_shell(void* client) { return static_cast<ShellRecord*>(client); }

// The state of the calling window's tool, null while it is busy.
DovState* zc_idle_state(ShellRecord* shell) {
    // A window without tool state and a busy tool look the same to the callers: both give null,
    // and the command ends without a message.
    DovState* s = dov_state_of(shell);
    return s && !s->busy ? s : nullptr;
}

void zc_prepare_input(void* client, int dimension) {
    DovState* s = zc_idle_state(zc_shell(client));
    if (!s) return;
    // The choice is dropped before the preparation runs, so it is gone even when
    // zanthe_prepare_input ends with a nonzero code.
    s->chosen_chemistry_pattern = -1;
    if (zanthe_prepare_input(dimension) != 0) return;
    combichem_parameter p;
    // The parameters are loaded only after the preparation has succeeded, because the name of the
    // file to read is taken from them. An empty name ends the command quietly, with the old
    // entries untouched.
    combichem_parameter_load(&p);
    if (!p.input_file[0]) return;
    s->input_file = p.input_file;
    // Zero entries count as a failure here, unlike in the auto-define command, which accepts an
    // empty list and only treats a negative result as an error.
    if (dov_read_input_filelist(s) <= 0) {
        s->entry_count = 0;
        file_error("error loading Zanthe input file", p.input_file);
        return;
    }
    dov_set_all_verdicts(s, &DovResultEntry::overall_verdict, kVerdictNotVerified);
    dov_set_all_verdicts(s, &DovResultEntry::verdict, kVerdictNotVerified);
    // This must follow the two resets above, since marking writes the entries' own verdicts and a
    // later reset would wipe the marks. A single entry or an empty pool leaves all entries at not
    // verified.
    if (pattern_pool_count() > 0 && s->entry_count > 1) dov_mark_reference_spectra(s);
}

// The spectra and codes of a pattern-check plot: each spectrum with its
// structure code, a reference spectrum of chosen patterns followed by their
// names. False when the input file holds no spectra.
bool zc_plot_job(const combichem_parameter& p, const std::vector<Pattern*>& chosen, std::vector<std::string>* spectra,
                 std::vector<std::string>* codes) {
    CombiInput in;
    // Both lists are requested because the loop below reads paths and structure codes by the same
    // index.
    in.want_paths = in.want_structure_codes = true;
    in.path_capacity = kDovMaxEntries;
    combi_input_read(p.input_file, &in);
    if (in.path_count < 1) return false;
    for (int i = 0; i < in.path_count; ++i) {
        const std::string& path = in.paths[static_cast<std::size_t>(i)];
        std::string code = in.structure_codes[static_cast<std::size_t>(i)];
        char short_name[kVuvodPathSize] = "";
        // A spectrum without a short name keeps its plain code. Otherwise every chosen pattern
        // whose description equals the short name adds its name: code "A B" with patterns p1 and
        // p2 becomes "A B p1 p2 ", with a trailing blank.
        if (spectrum_short_name(path.c_str(), short_name) == 0) {
            std::string names;
            for (const Pattern* pattern : chosen)
                if (short_name == std::string(pattern->description)) names += std::string(pattern->name) + " ";
            if (!names.empty()) code += " " + names;
        }
        spectra->push_back(path);
        codes->push_back(code);
    }
    return true;
}

// Steps of the plot command that may end it: patterns, plot-path form,
// choice of patterns, the job and the plots. True when they all ran.
bool zc_plot_steps() {
    if (pattern_pool_count() < 1) {
        msg_info("No patterns loaded or defined");
        return false;
    }
    combichem_parameter p;
    combichem_parameter_load(&p);
    if (ask_plot_path(&p) != 1) return false;
    // The form's values are saved as soon as it is accepted, so they are kept even when the user
    // then picks no patterns or the input file can't be read.
    combichem_parameter_save(&p);
    const int max = std::min(pattern_pool_count(), kRunMaxPatterns);
    // The list has one null slot more than can be selected, and is then cut to the n patterns
    // really picked, so that the loops over it meet no null pointer.
    std::vector<Pattern*> chosen(static_cast<std::size_t>(max) + 1, nullptr);
    const int n = select_patterns(pattern_pool_list(), max, chosen.data(), max);
    if (n < 1) return false;
    chosen.resize(static_cast<std::size_t>(n));
    std::vector<std::string> spectra, codes;
    if (!zc_plot_job(p, chosen, &spectra, &codes)) {
        file_error("error reading Zanthe input file", p.input_file);
        return false;
    }
    // Plot option 0 skips the plotting and the history entry but still counts as a full run.
    if (p.plot_option != 0) {
        if (combichem_plot_patterns(&p, spectra, codes, chosen, nullptr) != 0) return false;
        file_history_add(p.plot_path, "ZANTHE directory containing pattern check plots");
    }
    return true;
}

}  // namespace

void zanthe_plot_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = zc_shell(client);
    DovState* s = zc_idle_state(shell);
    if (!s) return;
    s->chosen_chemistry_pattern = -1;
    s->busy = 1;
    // The outcome is not used: marking, flags, panel and drawing below are brought up to date even
    // if the user cancelled a step.
    zc_plot_steps();
    dov_mark_reference_spectra(s);
    s->busy = 0;
    s->results_present = 1;
    // The current entry is counted from 1, and 0 stands for no entry.
    s->current_number = s->entry_count > 0 ? 1 : 0;
    s->calculation_modes |= kCalcPlot;
    if (dov_result_panel_id() >= 0) dov_update_result_panel(shell);
    draw_object(shell, kAllObjects);
}

void zanthe_prepare_1d_input_cb(plat::Window, void* client, void*) { zc_prepare_input(client, 1); }

void zanthe_prepare_2d_input_cb(plat::Window, void* client, void*) { zc_prepare_input(client, 2); }

void zanthe_auto_define_patterns_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = zc_shell(client);
    DovState* s = zc_idle_state(shell);
    if (!s) return;
    // The claim is taken before busy is raised, so a refused claim can return without anything to
    // undo.
    CommandClaim claim(shell, kCommandBusy, 0);
    if (!claim.claimed()) return;
    s->busy = 1;
    // New patterns make the earlier check results meaningless, so no check counts as run from here
    // on. This happens before the input file is tested and therefore also holds after an early
    // return.
    s->checks_run = 0;
    s->chosen_chemistry_pattern = -1;
    if (s->input_file.empty()) {
        msg_info("open Zanthe input file first");
        s->busy = 0;
        return;
    }
    // The definition step works on a copy of the name; the state takes it over only on success, so
    // a failed run leaves the old input file in place.
    std::string input = s->input_file;
    if (combichem_define_patterns(shell, &input) != 0) {
        s->busy = 0;
        return;
    }
    s->input_file = input;
    if (dov_read_input_filelist(s) < 0) s->entry_count = 0;
    dov_mark_reference_spectra(s);
    // Only the overall verdict is reset, because the marks just set live in the entries' own
    // verdicts.
    dov_set_all_verdicts(s, &DovResultEntry::overall_verdict, kVerdictNotVerified);
    // An open pattern panel lists the new pool; the result panel takes the
    // new reference spectra's colours.
    if (model_panel_of_kind_open(kPanelPattern)) model_show_pattern_panel(shell, kPanelPattern, nullptr);
    if (dov_result_panel_id() >= 0) dov_update_result_panel(shell);
    s->calculation_modes |= kCalcAutoDefine | kCalcZanthe;
    s->busy = 0;
    s->results_present = 1;
    if (ViewerState* vs = shell_viewer_state(shell)) drop_stale_displayed_patterns(vs);
    draw_object(shell, kAllObjects);
}

void zanthe_check_chemistry_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = zc_shell(client);
    DovState* s = zc_idle_state(shell);
    if (!s) return;
    s->chosen_chemistry_pattern = -1;
    s->busy = 1;
    std::string descriptions, input;
    const int rc = dov_check_chemistry(s, pattern_pool_list(), pattern_pool_count(), &descriptions, &input);
    if (rc != 0) {
        // Code -2 ends the command without a message; any other nonzero code is reported.
        if (rc != -2) msg_info("error compare patterns to chemistry description");
        s->busy = 0;
        return;
    }
    if (dov_load_chemistry_table(s, descriptions.c_str(), input.c_str()) != 0) {
        file_error("error loading chemistry description", descriptions.c_str());
        s->busy = 0;
        return;
    }
    // Without entries the command sets up the list and the result panel itself, from the input
    // file named in the stored parameters. With entries it keeps them and only tidies the
    // displayed patterns.
    if (s->entry_count < 1) {
        combichem_parameter p;
        combichem_parameter_load(&p);
        s->input_file = p.input_file;
        if (dov_read_input_filelist(s) < 0) s->entry_count = 0;
        dov_mark_reference_spectra(s);
        dov_set_all_verdicts(s, &DovResultEntry::verdict, kVerdictNotVerified);
        s->calculation_modes |= kCalcAutoDefine | kCalcZanthe;
        s->results_present = 1;
        s->current_number = s->entry_count > 0 ? 1 : 0;
        dov_build_result_panel(shell);
        const ViewerState* vs = shell_viewer_state(shell);
        // The first entry is shown only in an empty viewer, so objects the user already has on
        // display are not disturbed.
        if (s->current_number > 0 && vs && vs->object_count == 0) dov_show_current_entry(shell);
    } else if (ViewerState* vs = shell_viewer_state(shell)) {
        drop_stale_displayed_patterns(vs);
    }
    // The bit is added only after both the check and the table load succeeded, and the OR keeps
    // the bit of an integral check run earlier.
    s->checks_run |= kCheckChemistry;
    s->busy = 0;
    s->calculation_modes |= kCalcChemistry;
    if (dov_result_panel_id() >= 0) dov_update_result_panel(shell);
    draw_object(shell, kAllObjects);
}

void zanthe_check_integral_ratios_cb(plat::Window, void* client, void*) {
    DovState* s = zc_idle_state(zc_shell(client));
    if (!s) return;
    // The bit is set before the call, so anything the check does that looks at checks_run already
    // counts integrals as checked.
    s->checks_run |= kCheckIntegrals;
    dov_check_relative_box_integrals(s);
}
