// The Zanthe menu's commands that prepare a library for its verification:
// input files from the design, automatic patterns and the two pattern
// checks, with what the tool state keeps of them.
#include <string>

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
#include "verification/dov_prep_inp.h"
#include "verification/dov_util.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

ShellRecord* zc_shell(void* client) { return static_cast<ShellRecord*>(client); }

// The state of the calling window's tool, null while it is busy.
DovState* zc_idle_state(ShellRecord* shell) {
    DovState* s = dov_state_of(shell);
    return s && !s->busy ? s : nullptr;
}

void zc_prepare_input(void* client, int dimension) {
    DovState* s = zc_idle_state(zc_shell(client));
    if (!s) return;
    s->chosen_chemistry_pattern = -1;
    if (zanthe_prepare_input(dimension) != 0) return;
    combichem_parameter p;
    combichem_parameter_load(&p);
    if (!p.input_file[0]) return;
    s->input_file = p.input_file;
    if (dov_read_input_filelist(s) <= 0) {
        s->entry_count = 0;
        file_error("error loading Zanthe input file", p.input_file);
        return;
    }
    dov_set_all_verdicts(s, &DovResultEntry::overall_verdict, kVerdictNotVerified);
    dov_set_all_verdicts(s, &DovResultEntry::verdict, kVerdictNotVerified);
    if (pattern_pool_count() > 0 && s->entry_count > 1) dov_mark_reference_spectra(s);
}

}  // namespace

void zanthe_prepare_1d_input_cb(plat::Window, void* client, void*) { zc_prepare_input(client, 1); }

void zanthe_prepare_2d_input_cb(plat::Window, void* client, void*) { zc_prepare_input(client, 2); }

void zanthe_auto_define_patterns_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = zc_shell(client);
    DovState* s = zc_idle_state(shell);
    if (!s) return;
    CommandClaim claim(shell, kCommandBusy, 0);
    if (!claim.claimed()) return;
    s->busy = 1;
    s->checks_run = 0;
    s->chosen_chemistry_pattern = -1;
    if (s->input_file.empty()) {
        msg_info("open Zanthe input file first");
        s->busy = 0;
        return;
    }
    std::string input = s->input_file;
    if (combichem_define_patterns(shell, &input) != 0) {
        s->busy = 0;
        return;
    }
    s->input_file = input;
    if (dov_read_input_filelist(s) < 0) s->entry_count = 0;
    dov_mark_reference_spectra(s);
    dov_set_all_verdicts(s, &DovResultEntry::overall_verdict, kVerdictNotVerified);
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
        if (rc != -2) msg_info("error compare patterns to chemistry description");
        s->busy = 0;
        return;
    }
    if (dov_load_chemistry_table(s, descriptions.c_str(), input.c_str()) != 0) {
        file_error("error loading chemistry description", descriptions.c_str());
        s->busy = 0;
        return;
    }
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
    } else if (ViewerState* vs = shell_viewer_state(shell)) {
        drop_stale_displayed_patterns(vs);
    }
    s->checks_run |= kCheckChemistry;
    s->busy = 0;
    s->calculation_modes |= kCalcChemistry;
    draw_object(shell, kAllObjects);
}

void zanthe_check_integral_ratios_cb(plat::Window, void* client, void*) {
    DovState* s = zc_idle_state(zc_shell(client));
    if (!s) return;
    s->checks_run |= kCheckIntegrals;
    dov_check_relative_box_integrals(s);
}
