// STD match and HSQC match of the screening menu and the commands that show
// their last results again.
#include "verification/dov_match.h"

#include <cstdio>
#include <string>

#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/settings_store.h"
#include "verification/dov_menus.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"
#include "vuvod/Viewer_match.h"
#include "vuvod/match_commands.h"
#include "vuvod/match_forms.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_run.h"

namespace {

// A null slot means the viewer's own function. The dm_ helpers test their slot at each use, so a
// table installed by dov_match_install takes effect from the next call, without a restart.
DovMatchCalls g_calls;
// Empty means that no path is held yet; dm_show_results then tries the stored setting before it
// gives up. The HSQC string works the same way.
std::string g_std_result;
std::string g_hsqc_result;

// The type reaches a replaced match call only: dm_engine_match leaves that parameter unnamed and
// works from the mode.
constexpr int kStdMatchType = 24;
constexpr int kStdMatchMode = 16;
constexpr int kHsqcMatchMode = 272;

int dm_select(MatchRun* run, int dimension) {
    return g_calls.select_files ? g_calls.select_files(run, dimension) : select_files_to_match(run, dimension);
}

// The viewer's match of the current spectrum on the run the command set up
// on the current object: the run counts as the object's match parameters
// (the engine takes the match type from the mode). 0 when a result file
// was written, else -1.
int dm_engine_match(ShellRecord* window, void* call_data, int mode, int first, int second, MatchRun* run, int,
                    int, int* different) {
    // The engine call takes no run, so it works on whatever object is current. The run must still
    // belong to that object here, because the forms shown before the match may have left another
    // one current.
    ViewerState* vs = shell_viewer_state(window);
    ViewerObject* o = vs ? vs->current : nullptr;
    if (!o || o->match_run.get() != run) return -1;
    o->match_defined = 1;
    // An empty path is the mark for failure, since the engine call hands back no status here.
    // Without this reset, the path of an earlier match on the same object would pass as a new
    // success.
    run->result_file[0] = '\0';
    // The engine adds its count to the run, and the sum goes out through different. Starting at 0
    // keeps the cases of an earlier match out of the STD message.
    run->fit_errors = 0;
    match_current_spectrum(nullptr, window, call_data, mode, first, second);
    if (different) *different = run->fit_errors;
    return run->result_file[0] != '\0' ? 0 : -1;
}

int dm_match(ShellRecord* window, void* call_data, int mode, MatchRun* run, int type, int parameter, int* different) {
    const auto match = g_calls.match_current_spectrum ? g_calls.match_current_spectrum : dm_engine_match;
    return match(window, call_data, mode, 0, 1, run, type, parameter, different);
}

// The 2D match parameters (the second wizard) on the header: 1 when
// confirmed, 0 when cancelled.
int dm_parameter_dialog(const SpectrumHeader* header, MatchRun* run, int mode) {
    if (g_calls.match_parameter_dialog) return g_calls.match_parameter_dialog(header, run, mode);
    return match_parameter_dialog(header, nullptr, nullptr, nullptr, run, mode, nullptr);
}

// The first visible data set's name of the object, "" none.
std::string dm_first_name(ViewerObject* o) {
    // A missing object, an object without data sets and a null name all end as the empty string,
    // so that the caller can take c_str() without a test.
    const char* n = o && o->data_set_count > 0 ? data_set_name(o, 0) : nullptr;
    return n ? n : "";
}

// The match of the current object: the panel's run, the result path
// remembered under key.
void dm_after_match(ShellRecord* window, ViewerObject* o, const char* title, std::string* remembered,
                    const char* key) {
    // Must run after a successful match only: it takes the path and both thresholds from the run
    // as the match left them. The path is kept twice, in the string for this process and under key
    // in the settings, where dm_show_results looks when the string is empty.
    MatchRun* run = o->match_run.get();
    draw_object(window, kAllObjects);
    model_show_match_result_panel(window, run->result_file, dm_first_name(o).c_str(), title, run,
                                  run->threshold_high, run->threshold_low, 0, 0, 0, 0.0f, 1, nullptr);
    *remembered = run->result_file;
    settings_save(key, "%s", remembered->c_str());
}

void dm_show_results(ShellRecord* window, std::string* remembered, const char* key, const char* hint,
                     const char* title) {
    // The string wins over the setting. After dov_match_forget_results the string is empty but the
    // setting remains, so the last saved path is found again here.
    if (remembered->empty()) {
        char text[kSettingsTextSize] = "";
        if (settings_load(key, "%s", text) == 0) *remembered = text;
    }
    if (remembered->empty()) {
        // This return comes before begin_command, so it needs no end_command.
        msg_info(hint);
        return;
    }
    if (!begin_command(window, kCommandBusy, 0)) return;
    // A panel that already shows this path is left as it is instead of opening a second one. The
    // text window below is shown in both cases.
    if (!model_panel_with_path_open(remembered->c_str())) {
        // No run exists for a remembered file, so fixed values of 0.75 and 0.5 take the places
        // where dm_after_match passes the run's high and low thresholds.
        model_show_match_result_panel(window, remembered->c_str(), nullptr, title, nullptr, 0.75f, 0.5f, 1, 1, 0,
                                      0.0f, 1, nullptr);
    }
    show_text_window(remembered->c_str(), 0, 0);
    end_command(window);
}

}  // namespace

DovMatchCalls dov_match_install(const DovMatchCalls& calls) {
    // The old table is copied before it is overwritten, so a test can pass the returned value back
    // in to restore it.
    const DovMatchCalls old = g_calls;
    g_calls = calls;
    return old;
}

// The pointer refers to the string's own buffer: it holds until the next successful match, a
// reload from the settings or dov_match_forget_results changes the string. Copy the text to keep
// it longer.
const char* dov_std_match_result(void) { return g_std_result.c_str(); }
const char* dov_hsqc_match_result(void) { return g_hsqc_result.c_str(); }
void dov_match_forget_results(void) {
    g_std_result.clear();
    g_hsqc_result.clear();
}

// Needs a 1D object with a run, lets the user select the ligand spectra, then matches. Every early
// return before dm_after_match leaves the remembered result, the setting and the panel as they
// were.
void std_match_cb(plat::Window, void* client, void* call_data) {
    ShellRecord* window = static_cast<ShellRecord*>(client);
    ViewerState* vs = shell_viewer_state(window);
    if (!vs || !begin_command(window, kCommandBusy, 0)) return;
    ViewerObject* o = check_current_object(
        vs, vs->current, kKind1D, kPlaneRuleNo3D,
        "First load a STD spectrum to be matched to ligand spectra\n(e.g. File / Open MERIDAL 1D)");
    if (!o || !match_run_alloc_of_panel(o)) {
        end_command(window);
        return;
    }
    MatchRun* run = o->match_run.get();
    run->method = kMatchLineshape;
    // From here on the later returns need no end_command. The selection and the match run outside
    // this begin and end pair.
    end_command(window);
    if (dm_select(run, 1) < 1) return;
    int different = 0;
    if (dm_match(window, call_data, kStdMatchMode, run, kStdMatchType, 1, &different) < 0) return;
    // A stopped match can still have a result file and so return 0; the flag keeps that partial
    // result from being shown or remembered.
    if (run->stop_requested) return;
    dm_after_match(window, o, "STD match result", &g_std_result, "std_match_result");
    // The result is already displayed and stored at this point, so the message only warns. With
    // different at 3 it reads "in 3 cases".
    if (different > 0) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "The resolution of matched spectra is different\nin %d cases.\nResult may may not be reliable!",
                      different);
        msg_info(text);
    }
    show_text_window(g_std_result.c_str(), 0, 0);
}

// Differs from the STD command in its steps: a parameter form takes the place of the file
// selection, and the result opens in the panel without a text window.
void hsqc_match_cb(plat::Window, void* client, void* call_data) {
    ShellRecord* window = static_cast<ShellRecord*>(client);
    ViewerState* vs = shell_viewer_state(window);
    if (!vs || !begin_command(window, kCommandBusy, 0)) return;
    ViewerObject* o =
        check_current_object(vs, vs->current, kKind2D, kPlaneRuleNo3D,
                             "First load the HSQC spectrum of the protein \n(e.g. File / Open MERIDAL 2D)");
    if (!o || !match_run_alloc_of_panel(o)) {
        end_command(window);
        return;
    }
    MatchRun* run = o->match_run.get();
    // The form's answer has two uses: 0 or less cancels, and a positive word is handed on to
    // dm_match as its parameter. An object without data sets gives the form a null header.
    const int parameter = dm_parameter_dialog(o->data_set_count > 0 ? object_data_header(o, 0) : nullptr, run, 2);
    end_command(window);
    if (parameter <= 0) return;  // cancelled: nothing is matched
    int different = 0;
    if (dm_match(window, call_data, kHsqcMatchMode, run, 0, parameter, &different) < 0) return;
    dm_after_match(window, o, "HSQC match result", &g_hsqc_result, "hsqc_match_result");
}

void std_match_results_cb(plat::Window, void* client, void*) {
    dm_show_results(static_cast<ShellRecord*>(client), &g_std_result, "std_match_result",
                    "No previous STD match result found\nHint: Execute the STD match command first",
                    "STD match results");
}

void hsqc_match_results_cb(plat::Window, void* client, void*) {
    dm_show_results(static_cast<ShellRecord*>(client), &g_hsqc_result, "hsqc_match_result",
                    "No previous HSQC match result found\nHint: Execute the HSQC match command first",
                    "HSQC match results");
}
