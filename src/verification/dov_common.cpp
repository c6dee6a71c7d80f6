#include "verification/dov_common.h"

#include "toolkit/unbuilt.h"

int dov_start_tool(int, char**, int) { return start_not_available_in_build("dov_start_tool"); }

// --- menu-bar entries ---

MenuEntry* dov_menu_options(void) {
    not_available_in_build("dov_menu_options");
    return nullptr;
}
MenuEntry* dov_menu_drug_discovery(void) {
    not_available_in_build("dov_menu_drug_discovery");
    return nullptr;
}
MenuEntry* dov_menu_zanthe(void) {
    not_available_in_build("dov_menu_zanthe");
    return nullptr;
}
MenuEntry* dov_menu_verify(void) {
    not_available_in_build("dov_menu_verify");
    return nullptr;
}
