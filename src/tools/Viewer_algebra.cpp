#include "tools/Viewer_algebra.h"

#include "toolkit/unbuilt.h"

int algebra_start_tool(int, char**) { return start_not_available_in_build("algebra_start_tool"); }

// --- menu-bar entries ---

MenuEntry* algebra_menu(void) {
    not_available_in_build("algebra_menu");
    return nullptr;
}
