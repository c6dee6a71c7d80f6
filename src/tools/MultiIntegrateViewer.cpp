#include "tools/MultiIntegrateViewer.h"

#include "toolkit/unbuilt.h"

int multi_int_start_tool(int, char**) { return start_not_available_in_build("multi_int_start_tool"); }

int multi_int_sample_names(std::vector<std::string>* names) {
    if (names != nullptr) names->clear();
    return start_not_available_in_build("multi_int_sample_names");
}

// --- menu-bar entries ---

MenuEntry* multi_int_menu_integration(void) {
    not_available_in_build("multi_int_menu_integration");
    return nullptr;
}
MenuEntry* multi_int_menu_options(void) {
    not_available_in_build("multi_int_menu_options");
    return nullptr;
}
