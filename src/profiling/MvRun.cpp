/*
 * Runs the profiling command from the wizard to the written results. mv_ProfileCB prepares the
 * window's state, lets the wizard pages fill it, and sets run_state to 1 before calling mv_run,
 * which takes that value as the sign of an interactive run. mv_run then loads the compounds,
 * checks the input, classifies if asked, identifies, quantifies and writes the result folder. The
 * steps share the one ProfilingState, and a step that fails ends the run with its own code, mostly
 * after a message through refuse.
 */
#include "profiling/MvRun.h"

#include "profiling/MvResultText.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "data/profiling_records.h"
#include "forms/edit_lib_DAvured.h"
#include "peaks/peak_define.h"
#include "profiling/DAvuredViewer.h"
#include "profiling/KbList.h"
#include "profiling/MvIdentify.h"
#include "profiling/MvIntegrate.h"
#include "profiling/MvPanels.h"
#include "profiling/MvResultText.h"
#include "profiling/MvRules.h"
#include "profiling/MvSetup.h"
#include "profiling/MvState.h"
#include "toolkit/WDialog.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/prompts.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

using WizardPage = int (*)(ProfilingState*, int);
constexpr WizardPage kPages[] = {mv_page_spectra,   mv_page_description,    mv_page_identification,
                                 mv_page_match_mode, mv_page_noise,         mv_page_quantification,
                                 mv_page_underground, mv_page_t1,           mv_page_report};
constexpr int kPageCount = static_cast<int>(std::size(kPages));
// Index of mv_page_match_mode in kPages; it must follow when pages are inserted or moved, since
// mv_run_wizard skips by this number.
constexpr int kMatchPage = 3;

constexpr char kOverwriteQuestion[] = "Result path %s\nalreay exists. Do you want to overwrite";
constexpr char kMassMissing[] =
    "Mass of %s is missing in knowledge base.\n%s\n \nCannot perform absolute quantification,\n"
    "relative quantification is done instead";
constexpr char k2dMissing[] =
    "2D identification / quantification was requestet but\n%s spectra can not be found\n"
    "Please check your configuration\n(Profile->Configure Vantor)";

// Shows the text and hands the code back, so that a caller can report and leave in one return
// statement.
int refuse(const char* text, int code) {
    msg_info(text);
    return code;
}

// Removes the window's objects and redraws it (nothing without objects).
void clear_window(ShellRecord* window) {
    ViewerState* viewer = shell_viewer_state(window);
    if (!viewer || viewer->object_count == 0) return;
    free_all_objects(viewer);
    invalidate_layout(viewer);
    redraw_viewer(nullptr, window, nullptr);
}

// The result folder: asked again while it exists and is not to be
// overwritten. false when cancelled.
bool confirm_result_path(ProfilingState* s) {
    // Only the result 1 leads to the question, so a path that does not exist yet is accepted
    // unasked. A newly entered name goes through the same test.
    while (path_is_directory(s->result_path) == 1) {
        char question[sizeof kOverwriteQuestion + kMvNameSize];
        std::snprintf(question, sizeof question, kOverwriteQuestion, s->result_path);
        if (prompt_yes_no(question)) return true;
        if (!prompt_line(s->result_path, 60, "Result path", "Analytic Vantor result path", sizeof s->result_path))
            return false;
    }
    return true;
}

// Every chosen compound a reference (type 0), the others normal (type 1).
int choose_references(ProfilingState* s) {
    KbCompoundList& list = s->compounds;
    // Borrowed pointers for the dialog; the list keeps ownership. Their order is the list's order,
    // which is what ties flags[j] to compound j below.
    std::vector<KbCompound*> pointers;
    for (int j = 0; j < list.count; ++j) pointers.push_back(list.compounds[static_cast<std::size_t>(j)].get());
    std::vector<int> flags;
    int chosen = 0;
    if (kb_select_compounds_dialog(pointers, &flags, &chosen, 0, "select reference compound(s)") < 0)
        return refuse("no compounds selected", kMvRunNoCompounds);
    if (chosen == 0) return refuse("no reference compound selected.", kMvRunNoCompounds);
    // A compound without a flag counts as not chosen. With three compounds and flags {0, 1} the
    // kinds become 1, 0, 1.
    for (std::size_t j = 0; j < pointers.size(); ++j) pointers[j]->kind = j < flags.size() && flags[j] ? 0 : 1;
    return 0;
}

// The knowledge base and its compounds (steps up to the masses). 0 or a code.
int load_run_compounds(ShellRecord* window, ProfilingState* s, bool interactive) {
    std::string file;
    // A name alone is not enough: the file is opened once here so that an unreadable one is
    // refused before the compounds are loaded.
    if (kb_read(&s->kb_location, &file) != 0 || file.empty() || !std::ifstream(file).good())
        return refuse("no metabolites defined", kMvRunNoKnowledgeBase);
    // Kept with its full path: the result folder's settings name it, and a
    // reload from another working folder finds the same file.
    std::error_code ec;
    // The error_code form does not throw; on an error the name is kept as kb_read gave it.
    const std::filesystem::path full = std::filesystem::absolute(file, ec);
    std::snprintf(s->metabolite_file, sizeof s->metabolite_file, "%s", ec ? file.c_str() : full.c_str());
    s->kb_storage_kind = s->kb_location.kind;
    // This must come before need_reference is worked out. An interactive run with a non-zero
    // quantification_type gets scaling 0 and so need_reference 1, whatever scaling was chosen;
    // with type 0 and scaling 1 or 2 it gets 0.
    if (s->quantification_type != 0) s->scaling = 0;
    const int select = interactive ? 1 : 0;
    const int need_reference = !interactive || (s->scaling != 1 && s->scaling != 2) ? 1 : 0;
    if (!interactive) s->scaling = 1;
    // The frequency is an argument of the load below, so it is taken from the first spectrum
    // beforehand. Without a header the earlier value stays.
    if (SpectrumHeader* h = mv_header(s, 0)) s->frequency = h->SF[0];
    if (kb_load_compounds(window, &s->compounds, select, nullptr, "select compounds for profiling", need_reference,
                          s->metabolite_file, s->frequency, s->algorithm_1d == 4 ? 0.0 : 1.0) != 0)
        return refuse("no compounds defined", kMvRunNoKnowledgeBase);
    if (s->compounds.count == 0) return refuse("no compounds selected", kMvRunNoCompounds);
    std::string name;
    // The masses matter only for a non-zero quantification_type. One missing mass does not stop
    // the run but sets the type back to 0, with a message only in interactive runs. The scaling
    // set above is not restored.
    if (s->quantification_type != 0 && !kb_masses_defined(&s->compounds, &name)) {
        if (interactive) {
            char text[sizeof kMassMissing + kKbNameSize + sizeof s->metabolite_file];
            std::snprintf(text, sizeof text, kMassMissing, name.c_str(), s->metabolite_file);
            msg_info(text);
        }
        s->quantification_type = 0;
    }
    return 0;
}

// Checks and reference choice of interactive runs. 0 or a code.
int interactive_checks(ProfilingState* s) {
    std::string missing;
    // Tested before the reference dialog, so that nobody has to choose references for a run that
    // is refused anyway.
    if (mv_check_2d_data(s, &missing) != 0) {
        // The longest list, "HSQC,COSY,TOCSY,LCMS", has 20 characters, so the 64 extra bytes hold
        // it. A new kind in mv_check_2d_data adds to that length.
        char text[sizeof k2dMissing + 64];
        std::snprintf(text, sizeof text, k2dMissing, missing.c_str());
        return refuse(text, kMvRun2dMissing);
    }
    if (s->scaling == 1 && (s->quantify_1d || s->quantify_hsqc)) return choose_references(s);
    return 0;
}

// A 1D quantification that stopped on a spectrum names it and why.
int integration_refused(const ProfilingState* s) {
    // Without a recorded reason only the code is returned and no message appears.
    if (s->quantification_failure.empty()) return kMvRunQuantifyFailed;
    return refuse((std::string(kMvIntegrationFailed) + "\n" + s->quantification_failure).c_str(),
                  kMvRunQuantifyFailed);
}

// 1D and HSQC quantification. 0 or -7.
int quantify(ShellRecord* window, ProfilingState* s) {
    std::string message;
    if (s->quantify_1d) {
        // The regions are checked before the integration, the references after it, because the
        // second check judges the computed values.
        if (mv_check_reference_regions(s, &message) != 0) return refuse(message.c_str(), kMvRunQuantifyFailed);
        if (mv_quantify_1d(window, s) != 0) return integration_refused(s);
        // Values relative to a reference that no spectrum holds are all 0:
        // that is no result.
        if (mv_check_references(s, &message) != 0) {
            // Kept in the state as well as shown, so that the reason is still there after mv_run
            // has returned.
            s->run_failure = message;
            return refuse(message.c_str(), kMvRunQuantifyFailed);
        }
        // The check can pass and still leave a text, which is shown as a notice while the run goes
        // on.
        if (!message.empty()) msg_info(message.c_str());
        mv_set_reference_region(shell_viewer_state(window), s);
    }
    if (s->quantify_hsqc) {
        // Repeated here because HSQC can be quantified without 1D, and then the check above has
        // not run.
        if (mv_check_reference_regions(s, &message) != 0) return refuse(message.c_str(), kMvRunQuantifyFailed);
        if (mv_quantify_hsqc(window, s) != 0) return kMvRunQuantifyFailed;
    }
    return 0;
}

}  // namespace

// Returns 1 after the last page and 0 when a page ends the wizard. Answers 1 and 2 go forward, 3
// goes back, and another answer cancels, except 6, which repeats the previous answer and so passes
// a page in the direction of travel. A 6 from the very first page has no previous answer and
// cancels.
int mv_run_wizard(ProfilingState* s) {
    int page = 0, previous = 0;
    while (page < kPageCount) {
        int answer = kPages[page](s, page == 0 ? 1 : 2);
        if (answer == 6) answer = previous;
        if (answer == 1 || answer == 2) {
            ++page;
            // With identification off, page 2 leads to page 4, and going back from 4 leads to 2.
            // The switch is read again after each page, so a change made on a page takes effect at
            // once.
            if (page == kMatchPage && !s->identification) ++page;
        } else if (answer == 3) {
            --page;
            if (page == kMatchPage && !s->identification) --page;
            if (page < 0) page = 0;
        } else {
            return 0;
        }
        previous = answer;
    }
    return 1;
}

void mv_ProfileCB(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    CommandClaim claim(shell, kCommandBusy, 0);
    if (!claim.claimed()) return;
    ViewerState* viewer = shell_viewer_state(shell);
    ProfilingState* s = mv_window_state(viewer);
    // A state with run_state 1 is reset and used again, and s must stay valid through that reset.
    // Otherwise a new state with rule-base values takes the place of what the window had.
    if (s && s->run_state == 1) {
        mv_state_reset(shell);
    } else {
        std::unique_ptr<ProfilingState> fresh = mv_state_new();
        if (!fresh) return;
        mv_rulebase_defaults(fresh.get());
        s = mv_window_state_set(viewer, std::move(fresh));
        if (!s) return;
    }
    AppWizardOn();
    // Switches the classification step of mv_run off unless a wizard page turns it on again.
    s->nmr_classification = 0;
    const int finished = mv_run_wizard(s);
    AppWizardOff();
    // Cancelling the wizard or the path question leaves before the setup is saved.
    if (!finished || !confirm_result_path(s)) return;
    // Must precede mv_run, which would otherwise skip the compound selection and the interactive
    // checks. The setup is saved and the window cleared whatever mv_run returns.
    s->run_state = 1;
    mv_run(shell, s);
    mv_setup_save(s);
    clear_window(shell);
}

// One spectrum with a matching experiment is enough for a kind; not every spectrum needs it. If
// HSQC and TOCSY are wanted and neither is found, missing becomes "HSQC,TOCSY" and the result is
// -1.
int mv_check_2d_data(ProfilingState* s, std::string* missing) {
    struct Need {
        bool wanted;
        int kind;
        const char* name;
    };
    // The kinds are a bit mask that counts only while identification is on; HSQC is asked for by
    // its own quantification switch.
    const int kinds = s->identification ? s->identification_kinds : 0;
    const Need needs[] = {{s->quantify_hsqc != 0, kMvKindHsqc, "HSQC,"},
                          {(kinds & kMvKindCosy) != 0, kMvKindCosy, "COSY,"},
                          {(kinds & kMvKindTocsy) != 0, kMvKindTocsy, "TOCSY,"},
                          {(kinds & kMvKindLcms) != 0, kMvKindLcms, "LCMS,"}};
    missing->clear();
    for (const Need& n : needs) {
        if (!n.wanted) continue;
        bool found = false;
        char path[kMvNameSize];
        for (int i = 0; i < s->spectrum_count && !found; ++i)
            found = mv_find_experiment(s, s->spectrum_names[i], n.kind, path) == 1;
        if (!found) *missing += n.name;
    }
    if (missing->empty()) return 0;
    missing->pop_back();
    return -1;
}

int mv_run(void* window, ProfilingState* s) {
    auto* shell = static_cast<ShellRecord*>(window);
    s->run_failure.clear();
    // Leaves before the window is cleared, so a run without spectra changes nothing on the screen.
    if (s->spectrum_count < 1) return kMvRunNoSpectra;
    ViewerState* viewer = shell_viewer_state(shell);
    const bool interactive = s->run_state == 1;
    if (viewer) viewer->geometry_mode = 3;
    clear_window(shell);
    std::snprintf(s->compounds.result_folder, sizeof s->compounds.result_folder, "%s", s->result_path);
    mv_clear_compounds(shell, &s->compounds);
    if (const int r = load_run_compounds(shell, s, interactive); r != 0) return r;
    if (interactive)
        if (const int r = interactive_checks(s); r != 0) return r;
    // All slots start at 1, and these values stand when the classification below is skipped.
    for (int i = 0; i < kMvMaxSpectra; ++i) s->nmr_not_in_model[i] = s->ms_classification[i] = 1;
    if (s->nmr_classification) {
        const int r = mv_classify_spectra(shell, s);
        // -2 has to be tested first, as the general test for negative results would take it too.
        if (r == -2) return kMvRunMsClassFailed;
        if (r < 0) return kMvRunNmrClassFailed;
    }
    if (mv_identify(shell, s) < 0) return refuse("Out of memory, must stop", kMvRunIdentifyFailed);
    if (const int r = quantify(shell, s); r != 0) return r;
    if (s->show_result_panel) mv_show_results(shell);
    if (viewer) viewer->geometry_mode = 0;
    // The result is held back until the end, so that the window is redrawn even when the folder
    // could not be written.
    const int written = mv_write_result_dir(shell);
    s->current_compound = 0;
    if (viewer) {
        invalidate_layout(viewer);
        redraw_viewer(nullptr, shell, nullptr);
    }
    return written == 0 ? 0 : kMvRunResultsUnwritten;
}
