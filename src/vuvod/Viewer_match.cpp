/*
 * Ties match runs to the viewer objects that own them. A run is made on first use, kept in the
 * object's match_run pointer and dropped together with the match_defined mark. The rest supplies
 * the Match menu table and a window callback that forwards to the synthesis check.
 */
#include "vuvod/Viewer_match.h"

#include <memory>

#include "peaks/Viewer_peak_assign.h"
#include "toolkit/WMenu.h"
#include "viewer/model/Viewer_objects.h"
#include "vuvod/match_commands.h"
#include "vuvod/match_psynthesis.h"
#include "vuvod/match_run.h"

int match_run_alloc_of_panel(ViewerObject* object) {
    if (!object) return 0;
    // An existing run is kept, so a repeated call goes through match_run_alloc with the same run.
    // A new one is owned by the object from here on.
    if (!object->match_run) object->match_run.reset(std::make_unique<MatchRun>().release());
    return match_run_alloc(object->match_run.get());
}

void match_run_free_of_panel(ViewerObject* object) {
    if (!object) return;
    object->match_run.reset();
    object->match_defined = 0;
}

int match_first_visible(const ViewerObject* object) {
    // A null object ends the loop at once. The 0 that follows therefore does not prove that data
    // set 0 is visible.
    for (int i = 0; object && i < object->data_set_count; ++i)
        if (object->data_sets[i].visible) return i;
    return 0;
}

// --- menu-bar entries ---

MenuEntry* match_menu(void) {
    // The match commands go before the peak assignment.
    static MenuEntry entries[] = {
        menu_command("Match", 'M', match_cb, " spectra match match calculation"),
        menu_separator(),
        menu_command("Open previous result file", 'O', open_previous_match_results_cb,
                     " load results (stored in a text file) from a previous match calculation"),
        menu_separator(),
        menu_command("HSQC Match", 'K', hsqc_spectra_match_cb,
                     " perform spectra matching of HSQC spectra and auto assign peaks"),
        menu_separator(),
        menu_command("Assign by Match", 0, assign_by_match_cb, "perform spectra matching and auto assign peaks"),
        MenuEntry{},
    };
    // The table is static, so the pointer stays valid after the call and is shared by all callers.
    return entries;
}

void verify_parallel_synthesis_cb(plat::Window, void* window, void*) {
    verify_parallel_synthesis(static_cast<ShellRecord*>(window));
}
