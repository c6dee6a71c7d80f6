#include "profiling/DAvuredViewer.h"

#include "toolkit/unbuilt.h"

int mv_start_tool(int, char**) { return start_not_available_in_build("mv_start_tool"); }

// --- menu-bar entries ---

MenuEntry* mv_profile_menu(void) {
    not_available_in_build("mv_profile_menu");
    return nullptr;
}
