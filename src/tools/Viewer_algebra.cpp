#include "tools/Viewer_algebra.h"

#include "toolkit/unbuilt.h"

int algebra_start_tool(int, char**) { return start_not_available_in_build("algebra_start_tool"); }

// --- menu-bar entries ---

MenuEntry* algebra_menu(void) {
    not_available_in_build("algebra_menu");
    return nullptr;
}

int algebra_linear_combination(ViewerObject*, ViewerObject*, const float*, float*) {
    return not_available_in_build("algebra_linear_combination");
}
void algebra_format_values(std::string*, const float*, int) { not_available_in_build("algebra_format_values"); }
