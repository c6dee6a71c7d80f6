/*
 * Supplies the tool buttons and menus of the verification tool as tables that tie labels,
 * mnemonics and help texts to callbacks. The five public functions each hand back a pointer to a
 * table with static storage, built once, so repeated calls give the same table and the caller must
 * not free it. No count is returned: an empty last entry ends each table, and new rows belong
 * before it. Nested menus are static tables of their own, linked into their parent by dov_submenu.
 * No command logic is here; a choice goes straight to the callback named in its row.
 */
#include "verification/dov_menus.h"

#include "patterns/pattern_define.h"
#include "patterns/pattern_menu_cmds.h"
#include "peaks/Viewer_peak_trace.h"
#include "toolkit/WButtons.h"
#include "toolkit/WMenu.h"
#include "verification/dov_common.h"
#include "vuvod/Viewer_match.h"

namespace {

// A submenu item of a table.
MenuEntry dov_submenu(const char* label, int mnemonic, MenuEntry* entries) {
    // Starting from an empty entry leaves the fields not set below, such as a callback, at their
    // defaults. The entries pointer is stored, not copied, so the nested table must live as long
    // as the menu; that is why the callers pass static arrays.
    MenuEntry e{};
    e.label = label;
    e.kind = kMenuCommand;
    e.mnemonic = mnemonic;
    e.submenu = entries;
    return e;
}

}  // namespace

// --- tool buttons --------------------------------------------------------------------------

const ToolButton* dov_zanthe_tool_buttons(void) {
    // Labels are padded with blanks to seven characters, which gives the buttons equal text
    // lengths; keep this for a new label. The second column is not the row position: 36 stands
    // before 35 and 37 is skipped, so rows can be moved without renumbering. The row with a null
    // label ends the table.
    static const ToolButton buttons[] = {
        {"reload ", 34, 0x401, "reload previous calculated Zanthe result", dov_reload_results_cb},
        {"results", 36, 0x401, "show result file", dov_show_result_file_cb},
        {" panel ", 35, 0x401, "create new panel", dov_show_result_panel},
        {"select ", 38, 0x401, "select spectra by fragment name", dov_select_by_fragment_cb},
        {" next  ", 39, 0x401, "goto the next spectrum", dov_next_cb},
        {" prev  ", 40, 0x401, "goto the previous spectrum", dov_previous_cb},
        {" set  ?", 41, 0x401, "set active spectrum result: check! (yellow)", dov_set_unclear_cb},
        {" set  -", 42, 0x401, "set active spectrum result: - (red)", dov_set_negative_cb},
        {" set  +", 43, 0x401, "set active spectrum result: + (green)", dov_set_positive_cb},
        {" save  ", 44, 0x401, "save modified Zanthe result", dov_save_modified_results_cb},
        {nullptr, 0, 0, nullptr, nullptr},
    };
    return buttons;
}

// --- menus ---------------------------------------------------------------------------------

MenuEntry* dov_menu_options(void) {
    // The array is not const and is shared by all callers, so a change made to an entry through
    // the returned pointer is still there at the next call.
    static MenuEntry entries[] = {
        menu_command("Result display options", 'R', dov_result_display_options_cb, "configure result display"),
        menu_command("Button configuration", 'B', dov_button_configuration_cb, "configure buttons"),
        menu_command("Set pattern display options", 'o', pattern_display_options_cb, "configure pattern display"),
        MenuEntry{},
    };
    return entries;
}

// Two static tables are built here: the knowledge base commands first, because the main table
// takes their address through dov_submenu. Callers receive the main table only and reach the other
// through its submenu entry.
MenuEntry* dov_menu_drug_discovery(void) {
    static MenuEntry knowledge_base[] = {
        menu_command("Show Knowledge Base", 'N', quessa_kb_show_cb, " show knowledge base"),
        menu_command("Add compound to Knowledge Base", 'A', quessa_kb_add_cb, " add compound to knowledge base"),
        menu_command("Remove compound from Knowledge Base", 'R', quessa_kb_remove_cb,
                     " remove compound from knowledge base"),
        menu_command("Edit compound in Knowledge Base", 'E', quessa_kb_edit_cb, " edit compound in knowledge base"),
        menu_separator(),
        menu_command("Define compounds from VUVOD", 'S', quessa_kb_define_from_vuvod_cb,
                     " define compound automatically from spectra base"),
        MenuEntry{},
    };
    // The HSQC and STD match entries work in pairs with their results entries. A match stores the
    // path of its result file, and the results entry opens that path again; without a stored path
    // it shows a hint instead. The two pairs keep separate paths, so an STD match does not replace
    // the HSQC result. The peak trace entries form a group of their own between them.
    static MenuEntry entries[] = {
        menu_command("HSQC match", 'H', hsqc_match_cb, " verifies a Quessa run (STD, LOGSY, CPMG)"),
        menu_command("HSQC match results", 'm', hsqc_match_results_cb, " verifies a Quessa run (STD, LOGSY, CPMG)"),
        menu_separator(),
        menu_command("HSQC trace peaks", 't', trace_peaks_cb,
                     " trace all peaks of the current spectrum to other spectra"),
        menu_command("HSQC edit trace peaks", 'e', edit_trace_links_cb,
                     " Peak links of the latest Trace peaks command can be changed by hand"),
        menu_command("HSQC trace peaks results", 'l', show_latest_trace_cb, " Display results of the latest peak trace"),
        menu_separator(),
        menu_command("STD match", 'V', std_match_cb,
                     " compares a STD spectrum with ligand spectra to see which ones bind"),
        menu_command("STD match results", 'm', std_match_results_cb, " show results of previous STD match calculation"),
        menu_separator(),
        dov_submenu("Quessa: Knowledge base", 'K', knowledge_base),
        menu_command("Quessa: Verify", 'V', quessa_verify_cb, " verifies a Quessa run (STD, LOGSY, CPMG)"),
        menu_command("Quessa: Show results", 'r', quessa_show_results_cb, " show Quessa panel and result file"),
        MenuEntry{},
    };
    return entries;
}

// The submenus follow the course of a run: get the input file, get patterns, improve them, then
// verify. All three nested tables have to be declared before the main table that links them.
MenuEntry* dov_menu_zanthe(void) {
    static MenuEntry input_files[] = {
        menu_command("Open Zanthe input file", 'O', zanthe_open_input_cb, "load Zanthe input file"),
        menu_separator(),
        menu_command("Prepare 1D Zanthe input file", '1', zanthe_prepare_1d_input_cb,
                     "create an Zanthe input file (1D NMR spectra)"),
        menu_command("Prepare 2D Zanthe input file", '2', zanthe_prepare_2d_input_cb,
                     "create an Zanthe input file (2D NMR spectra)"),
        menu_command("Prepare chemistry description", 'c', zanthe_prepare_chemistry_cb,
                     "create chemical description input file"),
        menu_separator(),
        menu_command("Assign chemistry to Zanthe input", 'A', zanthe_assign_chemistry_cb,
                     "assign a chemical description file to an Zanthe input file"),
        MenuEntry{},
    };
    // Two ways to obtain patterns: read them from a file, or have them calculated. Both lead on to
    // the same set of commands in the next submenu.
    static MenuEntry get_patterns[] = {
        menu_command("Open pattern file", 'R', open_pattern_file_cb, "read pattern file from disk"),
        menu_command("Auto define patterns", 'A', zanthe_auto_define_patterns_cb,
                     "program will calculate patterns automatically"),
        MenuEntry{},
    };
    // The checks come before the editing commands because they mark what needs attention: by the
    // functions declared in dov_io.h, the integral check names failing boxes "-", and the
    // chemistry check names items "+", "-" or "?". The patterns can then be corrected by hand and
    // saved. "Show Panel" uses the same callback as the " panel " tool button, so a change to that
    // callback affects both.
    static MenuEntry improve_patterns[] = {
        menu_command("Show Panel", 'P', dov_show_result_panel, "display result panel"),
        menu_separator(),
        menu_command("Check chemistry", 'C', zanthe_check_chemistry_cb, "check chemistry"),
        menu_command("Check integral ratios", 'i', zanthe_check_integral_ratios_cb, "check intensity ratios"),
        menu_command("Check overlap", 'o', zanthe_check_overlap_cb, "check for overlapping patterns"),
        menu_separator(),
        menu_command("Select spectra for correction", 'S', zanthe_select_for_correction_cb,
                     "select spectra for correction"),
        menu_command("Edit pattern", 'E', edit_pattern_cb, "edit a pattern in memory"),
        menu_command("Define new pattern", 'D', define_new_pattern_cb, "define new pattern"),
        menu_command("Save pattern file", 'v', zanthe_save_pattern_file_cb, "save patterns to file"),
        menu_separator(),
        menu_command("Repeat ref spec", 'R', zanthe_repeat_ref_spec_cb, "find current reference spectra for all patterns"),
        menu_command("Plot", 'l', zanthe_plot_cb, "plot result"),
        MenuEntry{},
    };
    // Verification and the import of external results stand at the top level, outside the
    // submenus. The import reads verdicts from a text file as a separate source: dov_io.h keeps
    // external verdicts apart from the entries' own ones, so the command does not stand in for
    // "Verify".
    static MenuEntry entries[] = {
        dov_submenu("Get input files", 'G', input_files),
        menu_separator(),
        dov_submenu("Get patterns", 'p', get_patterns),
        dov_submenu("Improve patterns", 'm', improve_patterns),
        menu_command("Verify", 'V', zanthe_verify_cb, "automatic verification"),
        menu_separator(),
        menu_command("Import external results", 'I', zanthe_import_external_results_cb,
                     "load extern results from a text file (containing \"+\", \"-\" or \"?\")"),
        MenuEntry{},
    };
    return entries;
}

// Even with a single command the table needs its empty last entry, since the caller gets no
// length. Further commands go between the two.
MenuEntry* dov_menu_verify(void) {
    static MenuEntry entries[] = {
        menu_command("Verify compounds in parallel synthesis", 'p', verify_parallel_synthesis_cb,
                     "automated verification of parallel synthesis"),
        MenuEntry{},
    };
    return entries;
}
