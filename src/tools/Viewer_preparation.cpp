#include "tools/Viewer_preparation.h"

#include "toolkit/unbuilt.h"

int prep_start_tool(int, char**) { return start_not_available_in_build("prep_start_tool"); }

// --- menu-bar entries ---

MenuEntry* preparation_menu(void) {
    not_available_in_build("preparation_menu");
    return nullptr;
}
