// The Zanthe menu's commands around a verification and its results: open
// the input, reload, show and save results, select spectra by fragment,
// import external verdicts, verify, save the pattern file, search the
// reference spectra again, check overlap and select spectra for
// correction.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/io_base_2.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "patterns/pattern_menu_cmds.h"
#include "peaks/peak_define.h"
#include "platform/file_replace.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/WSelect.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/spectrum_name.h"
#include "verification/combichem.h"
#include "verification/dov_common.h"
#include "verification/dov_edit.h"
#include "verification/dov_io.h"
#include "verification/dov_menus.h"
#include "verification/dov_panel.h"
#include "verification/dov_util.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"

namespace {

namespace fs = std::filesystem;

ShellRecord* de_shell(void* client) { return static_cast<ShellRecord*>(client); }

// Each menu command in this file starts here. A null result, for a shell without state or with a
// run still in progress, makes the command return without a message. Commands that set busy must
// clear it on each way out, or later commands will do nothing.
DovState* de_idle(ShellRecord* shell) {
    DovState* s = dov_state_of(shell);
    return s && !s->busy ? s : nullptr;
}

// Bounds the count so that it can serve as a loop limit over the entries even if entry_count is
// negative or above kDovMaxEntries.
int de_count(const DovState* s) { return std::clamp(s->entry_count, 0, kDovMaxEntries); }

// The error_code overload keeps a failing lookup, such as a folder that may not be read, from
// throwing out of a menu callback. Such a path counts as absent, as does an empty one.
bool de_exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

// Runs of separators count as one, so no empty words result: "a, b" split at " ," gives "a" and
// "b". Text that is empty or holds nothing but separators gives an empty list.
std::vector<std::string> de_words(const std::string& text, const char* separators) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while ((i = text.find_first_not_of(separators, i)) != std::string::npos) {
        std::size_t e = text.find_first_of(separators, i);
        // The last word may end at the end of the text instead of at a separator.
        if (e == std::string::npos) e = text.size();
        out.push_back(text.substr(i, e - i));
        // Resumes on the separator itself, which the next find_first_not_of skips. At the end of
        // the text that search returns npos and ends the loop.
        i = e;
    }
    return out;
}

// The pool patterns whose names are words of text.
std::vector<Pattern*> de_patterns_named(const std::string& text, const char* separators) {
    // The result follows the order of the pool, not of the text, and a name repeated in the text
    // adds its pattern once. Names must match a whole word exactly. The pointers still belong to
    // the pool and go stale when it is cleared.
    std::vector<Pattern*> out;
    const std::vector<std::string> words = de_words(text, separators);
    Pattern** pool = pattern_pool_list();
    for (int k = 0; k < pattern_pool_count(); ++k)
        if (std::find(words.begin(), words.end(), pool[k]->name) != words.end()) out.push_back(pool[k]);
    return out;
}

// Every object whose first data set is one of names shows patterns.
void de_show_patterns_on(ViewerState* vs, const std::vector<std::string>& names, const std::vector<Pattern*>& patterns) {
    if (!vs) return;
    for (int k = 0; k < vs->object_count; ++k) {
        ViewerObject* o = vs->objects[k].get();
        // Only the first data set decides. Objects that are null, have no data set or have no name
        // for it keep their patterns.
        const char* first = o && o->data_set_count > 0 ? data_set_name(o, 0) : nullptr;
        // Replaces the object's list instead of adding to it, so an empty patterns list leaves the
        // object showing none.
        if (first && std::find(names.begin(), names.end(), first) != names.end()) o->patterns = patterns;
    }
}

// Empties the pattern pool; no object keeps showing a freed pattern.
void de_clear_pool(ShellRecord* shell) {
    // Objects hold plain pointers into the pool, so their lists have to be emptied before the pool
    // frees the patterns. Without viewer state only the pool is cleared.
    if (ViewerState* vs = shell_viewer_state(shell))
        for (int k = 0; k < vs->object_count; ++k)
            if (ViewerObject* o = vs->objects[k].get()) o->patterns.clear();
    pattern_pool_clear();
}

// The result-path form: a directory field.
int de_ask_result_path(const char* title, char* directory, std::size_t size) {
    // The folder field works on the caller's buffer, and the empty DialogField ends the table. The
    // caller takes a zero return as a cancelled form.
    DialogField table[] = {
        {"Path to results", nullptr, kDialogFolder, 50, DialogValue(directory, size)},
        DialogField{},
    };
    return AppDialogOpen(ToplevelGet(), title, nullptr, table);
}

// Loads the first entry after a command that read results.
void de_show_first(ShellRecord* shell, DovState* s) {
    // Entry numbers count from 1, and 0 means that no entry is current.
    s->current_number = de_count(s) > 0 ? 1 : 0;
    dov_show_current_entry(shell);
}

}  // namespace

// --- forms ---------------------------------------------------------------------------------

int dov_select_one(const char* title, const std::vector<std::string>& lines) {
    // Returns the index of the first flagged line, or -1 when the list is cancelled or nothing is
    // chosen. The items point into the strings of lines, so lines must stay unchanged while the
    // list is open; the closing null ends the array.
    std::vector<const char*> items;
    for (const std::string& l : lines) items.push_back(l.c_str());
    items.push_back(nullptr);
    // One flag for each item, including the closing null.
    std::vector<int> flags(lines.size() + 1, 0);
    int count = 1;
    if (SelectList(ToplevelGet(), title, nullptr, items, flags, &count, {}) != 0 || count < 1) return -1;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (flags[i] > 0) return static_cast<int>(i);
    return -1;
}

// --- dialogs----------------------------------------------------------------------

int dov_edit_reload_choice(int* choice) {
    // The value is the index of the label: 0 takes the original results and 1 the modified ones,
    // which is what dov_reload_results_cb tests for. Changing the order of the labels would also
    // change the meaning of the stored setting.
    static const char* const kChoices[] = {"original results      ", "user modified results ", nullptr};
    DialogField table[] = {
        {"reload previous results", nullptr, kDialogRadio, 0, choice, kChoices},
        DialogField{},
    };
    return AppDialogOpen(ToplevelGet(), "reload previous results", nullptr, table);
}

int dov_edit_fragment_selection(char* text, std::size_t size, int* and_or) {
    static const char* const kChoices[] = {"AND ", "OR  ", nullptr};
    DialogField table[] = {
        {"fragment name", nullptr, kDialogString, 20, DialogValue(text, size)},
        {"", nullptr, kDialogRadio, 20, and_or, kChoices},
        DialogField{},
    };
    return AppDialogOpen(ToplevelGet(), "Select spectra by fragment name", nullptr, table);
}

// The mode set here is passed on as the kind argument of dov_import_external_results, so the three
// labels must stay in the order of kinds 0 to 2. All values are edited in the caller's variables,
// and the caller stores them after a nonzero return.
int dov_edit_external_import(char* file, std::size_t file_size, int* mode, char* directory, std::size_t dir_size,
                             int* save, int* overwrite) {
    static const char* const kModes[] = {"struct codes       ", "spectra file names ", "sorted list        ", nullptr};
    DialogField table[] = {
        {"file containing extern results", nullptr, kDialogFileOpen, 50, DialogValue(file, file_size)},
        {"extern result file contains", nullptr, kDialogRadio, 0, mode, kModes},
        {"result path                   ", nullptr, kDialogFolder, 50, DialogValue(directory, dir_size)},
        {"save results to resultpath    ", nullptr, kDialogCheck, 0, save},
        {"overwrite existing files      ", nullptr, kDialogCheck, 0, overwrite},
        DialogField{},
    };
    return AppDialogOpen(ToplevelGet(), "Import extern results", nullptr, table);
}

// --- reload, show, save ------------------------------------------------------------------

void dov_reload_results_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = de_shell(client);
    DovState* s = de_idle(shell);
    if (!s) return;
    s->chosen_chemistry_pattern = -1;
    // Asks only when there is something to lose. Refusing leaves the loaded session as it is.
    if (s->entry_count > 0 || pattern_pool_count() > 0) {
        if (!ask_yes_no("open previous results")) return;
        // The argument is a mask of panel kinds, and -1 has all bits set, so panels of every kind
        // are closed before their entries and patterns go.
        model_close_panels_of_kind(-1);
        s->entry_count = 0;
        de_clear_pool(shell);
        // Drops all mode bits but kCalcDov.
        s->calculation_modes = s->calculation_modes & kCalcDov ? kCalcDov : 0;
    }
    combichem_parameter p;
    combichem_parameter_load(&p);
    char directory[kCombichemTextSize];
    std::snprintf(directory, sizeof directory, "%s", p.result_path);
    if (!de_ask_result_path("Open Zanthe results", directory, sizeof directory)) return;
    const std::string d = directory;
    // All file names derive from the chosen folder. For /data/run1 the table of results is
    // /data/run1/Zanthe_Result.all and the patterns are in /data/run1/Patterns.used.
    s->result_directory = d;
    s->input_file = d + "/Zanthe.input";
    s->pattern_file = d + "/Patterns.used";
    s->reload_result_file = d + "/Zanthe_Result.all";
    s->external_results_file = d + "/extern.results";
    // The copy that the external import leaves in the folder comes first; without it the table of
    // the run's own second verdicts is tried. Neither has to exist.
    if (!de_exists(s->external_results_file)) s->external_results_file = d + "/Zanthe_Result.ms";
    s->result_file = d + "/Result.all";
    s->parameter_file = d + "/Zanthe.parameter";
    // These four files are required, while Result.all and the external results are optional. The
    // check comes before the result path is stored, so a folder that lacks one of them does not
    // become the remembered path.
    for (const std::string* f : {&s->parameter_file, &s->input_file, &s->pattern_file, &s->reload_result_file})
        if (!de_exists(*f)) {
            file_error("unable to open file", f->c_str());
            return;
        }
    std::string summary;  // the table the verdicts come from; empty: the run's own
    // The same name that dov_save_modified_results_cb writes to, so the two have to change
    // together.
    const std::string modified = s->reload_result_file + ".modified";
    if (de_exists(modified)) {
        int choice = settings_load_int("dov_reload_modified_results", 1);
        if (!dov_edit_reload_choice(&choice)) return;
        settings_save_int("dov_reload_modified_results", choice);
        // Any other choice leaves summary empty, and the loader below then gets a null name.
        if (choice == 1) summary = modified;
    }
    std::snprintf(p.result_path, sizeof p.result_path, "%s", directory);
    combichem_parameter_save(&p);
    s->last_run_modes = kCalcZanthe;
    s->calculation_modes = kCalcZanthe;
    // A list that can't be read counts as no entries, which also skips the loading of results and
    // of external verdicts below.
    if (dov_read_input_filelist(s) < 0) s->entry_count = 0;
    if (s->entry_count > 0 &&
        dov_load_zanthe_results(s, summary.empty() ? nullptr : summary.c_str()) != 0)
        msg_info("error loading Zanthe results");
    if (!s->pattern_file.empty()) {
        pattern_pool_save_modified();
        de_clear_pool(shell);
        if (pattern_pool_read_file(s->pattern_file.c_str(), 0, 0) < 0)
            file_error("error loading Zanthe results", s->pattern_file.c_str());
    }
    if (dov_read_parameter_file(s) != 0) msg_info("error loading Zanthe results");
    // A missing Result.all is normal and passed over. Only a file that exists but can't be read
    // resets the state.
    if (de_exists(s->result_file) && dov_read_result_file(s) != 0) {
        s->results_present = 0;
        dov_state_init(s, 0);
    }
    if (s->entry_count > 0 && de_exists(s->external_results_file)) {
        // Entries that the external file doesn't mention stay unclear, so this has to come before
        // the import.
        dov_set_all_verdicts(s, &DovResultEntry::external_verdict, kVerdictUnclear);
        int sum = 0;
        // The file does not tell which of the three layouts it uses, so each is tried in turn and
        // the failures are added up.
        for (int kind = 0; kind < 3; ++kind) sum += dov_import_external_results(s, kind, 1);
        // With -1 for each failed attempt, three failures give -3 and count as an error, while two
        // failures and one success give -2 and are accepted.
        if (sum < -2) {
            msg_info("error getting extern results");
            return;
        }
        // Reached only when the import went through. The bit makes a later import ask before it
        // replaces these verdicts.
        s->calculation_modes |= kCalcExternal;
    }
    s->results_present = 1;
    s->calculation_modes |= kCalcVerify;
    dov_build_result_panel(shell);
    de_show_first(shell, s);
}

void dov_show_result_file_cb(plat::Window, void* client, void*) {
    DovState* s = de_idle(de_shell(client));
    if (!s) return;
    combichem_parameter p;
    combichem_parameter_load(&p);
    // Uses the result path from the stored parameters, not the folder of the results now loaded.
    const std::string file = std::string(p.result_path) + "/Zanthe_Result.all";
    if (!de_exists(file)) {
        msg_info("no results");
        return;
    }
    s->results_present = 1;
    s->calculation_modes |= kCalcVerify;
    s->chosen_chemistry_pattern = -1;
    display_text_file(file.c_str(), 0);
}

void dov_save_modified_results_cb(plat::Window, void* client, void*) {
    DovState* s = de_idle(de_shell(client));
    if (!s || s->entry_count < 1) return;
    // Without kCalcVerify there are no verdicts to write. Opening an input file clears that bit,
    // so a fresh list can't be saved before it has been verified or reloaded.
    if (!(s->calculation_modes & kCalcVerify)) {
        msg_info("No results");
        return;
    }
    // Set again from the result folder, so that the modified table lands next to the original one,
    // where a reload looks for it. The original table is not touched.
    s->reload_result_file = s->result_directory + "/Zanthe_Result.all";
    const std::string modified = s->reload_result_file + ".modified";
    char question[512];
    // A very long path is cut in the question only; the file itself is written under its full
    // name.
    std::snprintf(question, sizeof question, "write modified results to file: %s", modified.c_str());
    if (!ask_yes_no(question)) return;
    if (write_new_zanthe_result(modified.c_str(), "w", s) != 0)
        file_error("error writing modified results", modified.c_str());
}

// --- select by fragment ----------------------------------------------------------------------

void dov_select_by_fragment_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = de_shell(client);
    DovState* s = de_idle(shell);
    if (!s) return;
    s->chosen_chemistry_pattern = -1;
    s->checks_run = 0;
    if (s->entry_count < 1) {
        msg_info("open Zanthe input file first");
        return;
    }
    char text[kSettingsTextSize] = "";
    settings_load("select_files_by_structcode", "%s", text);
    int and_or = settings_load_int("select_structcode_and_or", 0);
    if (!dov_edit_fragment_selection(text, sizeof text, &and_or)) return;
    // The text and the AND/OR choice are stored before the test for empty text, so clearing the
    // field is remembered too.
    settings_save("select_files_by_structcode", "%s", static_cast<const char*>(text));
    settings_save_int("select_structcode_and_or", and_or);
    if (!text[0]) return;
    DovSelection found;
    if (dov_select_entries_by_structcode(s, text, and_or, &found) < 1) {
        msg_info("Fragment not found");
        return;
    }
    // A separate copy for the loader, since the list in found is needed again for the patterns and
    // the panel.
    std::vector<std::string> load = found.spectra;
    model_load_objects(load, nullptr, 0, 0, 0, 4, 1, shell, nullptr, nullptr);
    // Works on objects already in the viewer, so it has to follow the loading. The text may name
    // several fragments, separated by blanks, commas or tabs.
    de_show_patterns_on(shell_viewer_state(shell), found.spectra, de_patterns_named(text, " ,\t"));
    DovEntryPanel p;
    p.kind = kPanelDovResult;
    p.title = text;
    p.names = found.spectra;
    p.labels = found.labels;
    p.colours = found.colours;
    p.colour_count = (s->calculation_modes & kCalcExternal) ? 2 : 1;
    p.click = dov_entry_list_select_cb;
    dov_build_entry_panel(shell, s, p);
    dov_update_result_panel(shell);
    draw_object(shell, kAllObjects);
}

// --- input file ---------------------------------------------------------------------------------

void zanthe_open_input_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = de_shell(client);
    DovState* s = de_idle(shell);
    if (!s) return;
    s->chosen_chemistry_pattern = -1;
    // Refusing here leaves entries, panels and patterns unchanged.
    if (s->entry_count > 0 && !ask_yes_no("overwrite already loaded Zanthe input file")) return;
    model_close_panels_of_kind(kPanelDovResult | kPanelPattern | kPanelFragment);
    de_clear_pool(shell);
    combichem_parameter p;
    combichem_parameter_load(&p);
    char file[kCombichemTextSize];
    std::snprintf(file, sizeof file, "%s", p.input_file);
    if (!ask_file_remembered("Zanthe input file", "zanthe_input_file", file, sizeof file, nullptr)) return;
    s->input_file = file;
    // The name goes into the stored parameters as well, because zanthe_verify_cb and
    // zanthe_check_overlap_cb take the input file from there.
    std::snprintf(p.input_file, sizeof p.input_file, "%s", file);
    combichem_parameter_save(&p);
    // Here an empty list is an error as well, unlike in the reload and verify commands, which
    // react only to a negative return.
    if (dov_read_input_filelist(s) <= 0) {
        s->entry_count = 0;
        msg_info("error loading Zanthe input file");
        return;
    }
    dov_find_entry_molecules(s);
    // All three verdicts of the newly read entries are reset, so nothing from an earlier list
    // shows against them. This has to follow the reading of the list.
    dov_set_all_verdicts(s, &DovResultEntry::overall_verdict, kVerdictNotVerified);
    dov_set_all_verdicts(s, &DovResultEntry::verdict, kVerdictNotVerified);
    dov_set_all_verdicts(s, &DovResultEntry::external_verdict, kVerdictNotVerified);
    // With all bits clear, saving modified results is refused and an external import runs without
    // asking about results already loaded.
    s->calculation_modes = 0;
    if (pattern_pool_count() > 0 && s->entry_count > 1) dov_mark_reference_spectra(s);
    display_text_file(file, 0);
}

// --- verify ---------------------------------------------------------------------------------------

void zanthe_verify_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = de_shell(client);
    DovState* s = de_idle(shell);
    if (!s) return;
    s->chosen_chemistry_pattern = -1;
    // Keeps the other commands out during the run, as de_idle returns null while this is set. Each
    // return below clears it first.
    s->busy = 1;
    if (pattern_pool_count() < 1) {
        msg_info("no patterns defined");
        s->busy = 0;
        s->results_present = 1;
        return;
    }
    std::vector<Pattern*> chosen;
    Pattern** pool = pattern_pool_list();
    // Leaves out patterns with "chem_" anywhere in the name, not just at the start: both "chem_a"
    // and "x_chem_a" are skipped.
    for (int k = 0; k < pattern_pool_count(); ++k)
        if (!std::strstr(pool[k]->name, "chem_")) chosen.push_back(pool[k]);
    ZantheRunResult run;
    // A run that fails or is given up leaves the earlier entries and verdicts in place.
    if (combichem_verify(chosen.data(), static_cast<int>(chosen.size()), &run) != 0) {
        s->busy = 0;
        return;
    }
    if (run.spectrum_count > 0) {
        char path[kSessionPathSize];
        std::string text;
        // Writes the patterns selected by the run to the session's pat_tmp file. A failed write is
        // reported but does not stop the command, since the verdicts do not depend on it. If no
        // session path can be formed, the step is skipped without a message.
        if (session_file_path(path, sizeof path, "pat_tmp") == 0 &&
            (pattern_write_all_text(run.selected.data(), static_cast<int>(run.selected.size()), &text) != 1 ||
             replace_file_atomically(path, text) != 0))
            file_error("unable to open file for writing", path);
    }
    // The verdicts are matched to the entries by position. If the counts differ, the loaded list
    // is not the one the run used, so it is read again from the input file in the stored
    // parameters.
    if (run.spectrum_count != s->entry_count) {
        combichem_parameter p;
        combichem_parameter_load(&p);
        if (!p.input_file[0]) {
            s->busy = 0;
            return;
        }
        s->input_file = p.input_file;
        if (dov_read_input_filelist(s) < 0) s->entry_count = 0;
    }
    // Limited by both counts, so neither the entries nor the run's vectors are read past their end
    // if the lists still differ.
    for (int i = 0; i < std::min(de_count(s), run.spectrum_count); ++i) {
        DovResultEntry& e = s->entries[static_cast<std::size_t>(i)];
        const int v = run.verdicts[static_cast<std::size_t>(i)];
        // Translates the run's codes to the entry's numbers: not verified becomes 0, verified 1,
        // and everything else 2.
        e.verdict = v == kRunNotVerified ? 0 : v == kRunVerified ? 1 : 2;
        if (run.ms_done) {
            const int m = run.ms_verdicts[static_cast<std::size_t>(i)];
            // The same numbers as above, with 5 added for spectra on which this check was not
            // tried.
            e.external_verdict = m == kRunNotTried ? 5 : m == kRunNotVerified ? 0 : m == kRunVerified ? 1 : 2;
            // An empty name means the run has none for this spectrum, so the entry keeps the file
            // it already had. The same holds for the second data set.
            if (!run.molecule_files[static_cast<std::size_t>(i)].empty())
                e.molecule = run.molecule_files[static_cast<std::size_t>(i)];
            if (!run.ms_files[static_cast<std::size_t>(i)].empty())
                e.second_data_set = run.ms_files[static_cast<std::size_t>(i)];
        }
    }
    if (run.ms_done) s->calculation_modes |= kCalcExternal;
    combichem_parameter p;
    combichem_parameter_load(&p);
    // The paths are set before the results are loaded, because the loader gets nothing but the
    // state to find them by. After a run both file names point to the same table.
    s->result_directory = p.result_path;
    s->reload_result_file = s->result_directory + "/Zanthe_Result.all";
    s->result_file = s->reload_result_file;
    file_history_add(p.result_path, "ZANTHE result path");
    dov_load_zanthe_results(s);
    s->calculation_modes |= kCalcVerify | kCalcZanthe;
    // Comes after both kinds of verdicts and the mode bits are in place, since the combination has
    // only the state to work from.
    dov_combine_entry_verdicts(s);
    s->busy = 0;
    s->results_present = 1;
    de_show_first(shell, s);
    dov_build_result_panel(shell);
}

// --- external results ------------------------------------------------------------------------------

void zanthe_import_external_results_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = de_shell(client);
    DovState* s = de_idle(shell);
    if (!s) return;
    s->chosen_chemistry_pattern = -1;
    if (s->entry_count < 1) {
        msg_info("open spectra first");
        return;
    }
    if (s->calculation_modes & kCalcExternal) {
        int choice = settings_load_int("extern_results_overwrite", 0);
        if (!ask_two_choices("Import external results", "External results are already loaded",
                             "keep current external results", "overwrite them with new external results", &choice))
            return;
        settings_save_int("extern_results_overwrite", choice);
        // Choosing to keep the current results ends the command, with the choice stored as the
        // next default.
        if (choice == 0) return;
    }
    int save = settings_load_int("extern.results.save", 1);
    int mode = settings_load_int("extern_result_mode", 1);
    char file[kSettingsTextSize] = "extern_results.txt";
    settings_load("extern_result_list", "%s", file);
    // Decides where the folder comes from and where it is stored: the dov_result_path setting if
    // kCalcDov is set, the result path of the combichem parameters otherwise.
    const bool dov = (s->calculation_modes & kCalcDov) != 0;
    combichem_parameter p;
    combichem_parameter_load(&p);
    char directory[kSettingsTextSize];
    std::snprintf(directory, sizeof directory, "%s", p.result_path);
    // A nonzero return means that no folder was stored, so a default name takes its place.
    if (dov && settings_load("dov_result_path", "%s", directory) != 0)
        std::snprintf(directory, sizeof directory, "verification.txt");
    int overwrite = s->overwrite_results;
    if (!dov_edit_external_import(file, sizeof file, &mode, directory, sizeof directory, &save, &overwrite)) return;
    // A cut folder name would name another folder.
    if (!dov && std::strlen(directory) >= sizeof p.result_path) {
        file_error("result folder name too long", directory);
        return;
    }
    s->overwrite_results = overwrite;
    if (dov) {
        settings_save("dov_result_path", "%s", static_cast<const char*>(directory));
    } else {
        str_copy_n(p.result_path, directory, sizeof p.result_path);  // its length checked above
        combichem_parameter_save(&p);
    }
    settings_save_int("extern.results.save", save);
    settings_save_int("extern_result_mode", mode);
    settings_save("extern_result_list", "%s", static_cast<const char*>(file));
    s->external_results_file = file;
    // The form's choices are already stored here, so a failed import offers the same values next
    // time. The mode bits change only on success.
    if (dov_import_external_results(s, mode, 0) != 0) {
        msg_info("error getting extern results");
        return;
    }
    s->calculation_modes |= kCalcExternal;
    dov_combine_entry_verdicts(s);
    dov_build_result_panel(shell);
    // The verdicts are in use by now; what follows only keeps a copy of the external file.
    if (!save) return;
    std::string target_dir = directory;
    // The mode is octal: the owner may write, others may read and enter the folder.
    if (io_make_dirs(target_dir.c_str(), 0755) != 0) {
        char text[512];
        std::snprintf(text, sizeof text, "Error: can not create %s", target_dir.c_str());
        msg_info(text);
        return;
    }
    // Asks only if a copy exists and overwriting was not ticked. Declining leads to a form for
    // another folder, and cancelling that one ends the command without a copy but keeps the
    // imported verdicts.
    if (de_exists(target_dir + "/extern.results") && !overwrite && !ask_yes_no("overwrite existing result files")) {
        char other[kSettingsTextSize];
        std::snprintf(other, sizeof other, "%s", target_dir.c_str());
        if (!ask_file_remembered("new result path", "new_result_path", other, sizeof other, nullptr)) return;
        target_dir = other;
        s->result_directory = target_dir;
    }
    file_history_add(target_dir.c_str(), "ZANTHE result directory + external results");
    // The copy gets a fixed name whatever the source was called, because the reload command looks
    // for extern.results first.
    io_copy_file(file, (target_dir + "/extern.results").c_str());
}

// --- patterns --------------------------------------------------------------------------------------

void zanthe_save_pattern_file_cb(plat::Window, void* client, void*) {
    DovState* s = de_idle(de_shell(client));
    if (!s) return;
    if (pattern_pool_count() < 1) {
        msg_info("no patterns defined");
        return;
    }
    char file[kSettingsTextSize] = "pattern.txt";
    settings_load("viewer_pat_write", "%s", file);
    // The question edits the name in place; zero or less means that nothing is to be written.
    if (ask_update_pattern_file(file) <= 0) return;
    settings_save("viewer_pat_write", "%s", static_cast<const char*>(file));
    if (pattern_file_update(pattern_pool_list(), pattern_pool_count(), file) != 0)
        file_error("unable to update the pattern file", file);
}

void zanthe_repeat_ref_spec_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = de_shell(client);
    DovState* s = de_idle(shell);
    if (!s) return;
    s->chosen_chemistry_pattern = -1;
    s->busy = 1;
    if (pattern_pool_count() < 1) {
        msg_info("No patterns defined");
        s->busy = 0;
        return;
    }
    // Takes the whole pool, including the "chem_" patterns that zanthe_verify_cb leaves out. On
    // failure the entries keep their present reference marks.
    if (zanthe_overlap_analysis(pattern_pool_list(), pattern_pool_count()) != 0) {
        s->busy = 0;
        return;
    }
    dov_mark_reference_spectra(s);
    s->busy = 0;
    s->results_present = 1;
    // Only sets the number; unlike de_show_first, it does not load the entry into the viewer.
    s->current_number = de_count(s) > 0 ? 1 : 0;
    s->calculation_modes |= kCalcRepeatRef;
    // A negative id means that no result panel is open, so one has to be built instead of
    // refreshed.
    if (dov_result_panel_id() >= 0)
        dov_update_result_panel(shell);
    else
        dov_build_result_panel(shell);
    draw_object(shell, kAllObjects);
}

void zanthe_check_overlap_cb(plat::Window, void* client, void*) {
    DovState* s = de_idle(de_shell(client));
    if (!s) return;
    s->checks_run |= kCheckOverlap;
    if (pattern_pool_count() < 1) {
        msg_info("no patterns defined");
        return;
    }
    char output[kSettingsTextSize] = "overlap_analysis.txt";
    settings_load("overlap_file", "%s", output);
    combichem_parameter p;
    combichem_parameter_load(&p);
    int overwrite = p.overwrite;
    if (!edit_fragment_overlap_check(p.input_file, output, &overwrite)) return;
    combichem_parameter_save(&p);
    settings_save("overlap_file", "%s", static_cast<const char*>(output));
    CombiInput in;
    in.want_codes = in.want_paths = in.want_structure_codes = true;
    // Limits the number of paths read to what the entry table can hold.
    in.path_capacity = kDovMaxEntries;
    combi_input_read(p.input_file, &in);
    // Success is judged by the paths found, so a file that opens but lists no spectra is reported
    // as an error too.
    if (in.path_count < 1) {
        file_error("error reading Zanthe input file", p.input_file);
        return;
    }
    if (de_exists(output) && !overwrite && !ask_yes_no("overwrite existing result files")) {
        if (!ask_file_remembered("new output file name", "overlap_file_new", output, sizeof output, nullptr)) return;
        settings_save("overlap_file", "%s", static_cast<const char*>(output));
    }
    std::string report;
    // Only the first fragment_count codes are in use, so the rest of the container must not reach
    // the report.
    const std::vector<std::string> fragments(in.codes.begin(), in.codes.begin() + in.fragment_count);
    const std::vector<int> results = pattern_overlap_report(fragments, pattern_pool_list(), pattern_pool_count(), &report);
    if (replace_file_atomically(output, report) != 0) {
        msg_info("unable to open file for writing");
        return;
    }
    file_history_add(output, "ZANTHE overlap analysis");
    // Brings the status records in line with the pool before they are looked up by name below.
    dov_sync_pattern_status(s);
    // Clears the results of an earlier check, so that patterns absent from this input file don't
    // keep an old one.
    for (PatternCheckStatus& c : s->checks) c.overlap_result = 0;
    for (std::size_t k = 0; k < fragments.size(); ++k) {
        const int i = dov_pattern_status_index(s, fragments[k].c_str());
        // A fragment without a status record has nowhere to store its result and is passed over.
        if (i < 0) continue;
        PatternCheckStatus& c = s->checks[static_cast<std::size_t>(i)];
        // The results run parallel to the fragments; a fragment beyond their end gets 0.
        c.overlap_result = k < results.size() ? results[k] : 0;
        // Adds the bit without losing the marks of other checks done on the pattern.
        c.checks |= kCheckOverlap;
    }
    display_text_file(output, 0);
}

void zanthe_select_for_correction_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = de_shell(client);
    DovState* s = de_idle(shell);
    if (!s) return;
    std::vector<Pattern*> collected;
    Pattern** pool = pattern_pool_list();
    for (int k = 0; k < pattern_pool_count(); ++k)
        for (int p = 0; p < std::min(s->position_count, kDovMaxPositions); ++p) {
            // A pattern is offered if its name occurs among the fragments of at least one
            // position. The break after the first hit keeps a pattern used at several positions
            // from being listed twice.
            const auto& names = s->fragment_names[static_cast<std::size_t>(p)];
            if (std::find(names.begin(), names.end(), pool[k]->name) != names.end()) {
                collected.push_back(pool[k]);
                break;
            }
        }
    if (collected.empty()) {
        msg_info("no patterns defined");
        return;
    }
    // Fills the status texts that the loop below reads, so it has to run first.
    dov_pattern_status_texts(s);
    std::vector<std::string> lines;
    for (Pattern* pat : collected) {
        const int i = dov_pattern_status_index(s, pat->name);
        const std::string status = i >= 0 ? s->checks[static_cast<std::size_t>(i)].status_text : "no quality check";
        std::string chemistry;
        if (s->calculation_modes & 1) {
            // Stays as it is if no record belongs to the pattern. If several do, the last one
            // supplies the text.
            chemistry = "no chemistry";
            for (const DovChemistryRecord& r : s->chemistry)
                if (r.pattern == pat) chemistry = r.description;
        }
        // The name, status and gaps take at least 20 + 1 + 36 + 2 = 59 characters, which leaves at
        // most 196 for the chemistry before the closing null. Longer text is cut in the list only.
        char line[256];
        std::snprintf(line, sizeof line, "%-20s %-36s  %s", pat->name, status.c_str(), chemistry.c_str());
        lines.emplace_back(line);
    }
    // The lines are in the same order as collected, so the chosen index also picks the pattern.
    const int chosen = dov_select_one("Select a pattern", lines);
    // Cancelling refreshes the panel and keeps the earlier chosen pattern, record and fragment
    // panels.
    if (chosen < 0 || chosen >= static_cast<int>(collected.size())) {
        dov_update_result_panel(shell);
        return;
    }
    model_close_panels_of_kind(kPanelFragment);
    s->chosen_chemistry_pattern = -1;
    // Stays -1 if the pattern has no chemistry record. Otherwise the loop below keeps the last
    // match, the same record whose description the list showed.
    s->chosen_chemistry_record = -1;
    Pattern* pat = collected[static_cast<std::size_t>(chosen)];
    for (std::size_t r = 0; r < s->chemistry.size(); ++r)
        if (s->chemistry[r].pattern == pat) s->chosen_chemistry_record = static_cast<int>(r);
    std::vector<std::string> spectra;
    if (dov_select_spectra_for_correction(shell, pat->name, &spectra) < 1) {
        msg_info("Fragment not found");
        draw_object(shell, kAllObjects);
        return;
    }
    // Runs after the selection, which supplies the names of the spectra to mark. For a name
    // without blanks, only patterns with exactly that name are shown on them.
    de_show_patterns_on(shell_viewer_state(shell), spectra, de_patterns_named(pat->name, " \t"));
    if (dov_result_panel_id() < 0)
        dov_build_result_panel(shell);
    else
        dov_update_result_panel(shell);
    draw_object(shell, kAllObjects);
}
