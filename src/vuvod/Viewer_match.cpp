#include "vuvod/Viewer_match.h"
#include "toolkit/unbuilt.h"

// No panel run can be allocated in this build, so there is nothing to free.
void match_run_free_of_panel(MatchRun*) {}

// --- menu-bar entries ---

MenuEntry* match_menu(void) {
    not_available_in_build("match_menu");
    return nullptr;
}
