/*
 * Supplies what the profiling tool window is started with and answers two of its toolbar buttons.
 * mv_start_tool hands the button table, the accepted names and the header's constants to the
 * viewer start; the menus are static tables, because callers get pointers into them. Both button
 * commands receive the shell as their window argument and look up its profiling state. They refuse
 * with a message while there is nothing to show, otherwise they open the result report or the
 * panels.
 */
#include "profiling/DAvuredViewer.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "data/profiling_records.h"
#include "profiling/KbCommands.h"
#include "profiling/MvPanels.h"
#include "profiling/MvResultText.h"
#include "profiling/MvRules.h"
#include "profiling/MvRun.h"
#include "profiling/MvSetup.h"
#include "profiling/MvState.h"
#include "profiling/profiling_register.h"
#include "toolkit/WButtons.h"
#include "toolkit/WMenu.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/registry.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_tool_window.h"

namespace {

const char* const kMvAcceptedFiles[] = {"1r", "2rr", ".mol", ".hist", ".hdx", ".ascii", ".cdf", nullptr};

const ToolButton kMvButtons[] = {
    {"reload ", 34, 0x401, "reload", mv_read_results},
    {"result file ", 36, 0x401, " show result file", mv_show_result_file},
    {"panel ", 35, 0x401, " show panel", mv_show_panel},
    {nullptr, 0, 0, nullptr, nullptr},
};

MenuEntry* kb_menu() {
    // Static, so the table outlives the call: kb_submenu keeps the pointer in its entry. The empty
    // entry at the end closes the table.
    static MenuEntry entries[] = {
        menu_command("Show Knowledge Base", 'N', kb_cmd_show),
        menu_command("Add reference to Knowledge Base", 'A', kb_cmd_add_reference),
        menu_command("Add compound to Knowledge Base", 'c', kb_cmd_add_compound),
        menu_command("Remove compound from Knowledge Base", 'R', kb_cmd_remove),
        menu_command("Edit compound in Knowledge Base", 'E', kb_cmd_edit),
        menu_separator(),
        menu_command("Create new Knowledge Base from VUVOD", 'D', kb_cmd_create_from_vuvod),
        menu_separator(),
        menu_command("Store Knowledge Base as Pattern", 'D', kb_cmd_store_as_pattern),
        MenuEntry{},
    };
    return entries;
}

MenuEntry kb_submenu() {
    // The entry has no command of its own, it only opens the submenu.
    MenuEntry e = menu_command("Knowledge Base", 'K', nullptr);
    e.submenu = kb_menu();
    return e;
}

// The first line of the text holding name (0 without one).
int line_of_name(const std::string& path, const char* name) {
    // Without a name the file is not even opened; 0 also stands for a name that is not found.
    if (!name || !name[0]) return 0;
    std::ifstream in(path);
    std::string line;
    for (int n = 0; std::getline(in, line); ++n)
        if (line.find(name) != std::string::npos) return n;
    return 0;
}

}  // namespace

const char* const* mv_accepted_files(void) { return kMvAcceptedFiles; }

const ToolButton* mv_tool_buttons(void) { return kMvButtons; }

int mv_start_tool(int argc, char** argv) {
    return tool_window_start(argc, argv, kMvMenuIds, kMvMenuPairs, kMvButtons, kMvShownGroups, kMvAvailableGroups,
                             kMvButtonKey, kMvAcceptedFiles, nullptr, nullptr, kMvTitle, kMvViewerKey, kMvPatternKey);
}

MenuEntry* mv_profile_menu(void) {
    static MenuEntry entries[] = {
        menu_command("Configure Vantor", 'C', mv_configure),
        kb_submenu(),
        menu_separator(),
        menu_command("Profile", 'P', mv_ProfileCB),
        MenuEntry{},
    };
    return entries;
}


void mv_show_result_file(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ProfilingState* s = mv_window_state(shell_viewer_state(shell));
    if (!s) {
        msg_info("calculate first");
        return;
    }
    const MvResultPaths paths = mv_result_paths(s);
    // The HTML report, when switched on, takes the place of the text, and no line is searched for.
    if (s->html_report) {
        profiling_url_open(paths.html.c_str());
        return;
    }
    const std::string& text = paths.txt;
    const char* current = nullptr;
    // The index is checked on both sides before the names are read; outside the range current
    // stays null and line_of_name answers 0.
    if (s->current_spectrum >= 0 && s->current_spectrum < s->spectrum_count)
        current = s->spectrum_names[s->current_spectrum];
    display_text_file(text.c_str(), line_of_name(text, current));
}

void mv_show_panel(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ProfilingState* s = mv_window_state(shell_viewer_state(shell));
    // A state alone is not enough for the panels: its cells must be there too.
    if (!s || !s->cells) {
        msg_info("Profile first");
        return;
    }
    mv_show_results(shell);
}
