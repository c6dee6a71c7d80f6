#include "vuvod/Viewer_match.h"

#include <memory>

#include "toolkit/unbuilt.h"
#include "viewer/Viewer_objects.h"
#include "vuvod/match_run.h"

int match_run_alloc_of_panel(ViewerObject* object) {
    if (!object) return 0;
    if (!object->match_run) object->match_run.reset(std::make_unique<MatchRun>().release());
    return match_run_alloc(object->match_run.get());
}

void match_run_free_of_panel(ViewerObject* object) {
    if (!object) return;
    object->match_run.reset();
    object->match_defined = 0;
}

void match_run_release(MatchRun* run) { std::unique_ptr<MatchRun> owned(run); }

// --- menu-bar entries ---

MenuEntry* match_menu(void) {
    not_available_in_build("match_menu");
    return nullptr;
}
