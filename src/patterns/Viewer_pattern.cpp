#include "patterns/Viewer_pattern.h"

#include "toolkit/unbuilt.h"

int pattern_pool_count(void) { return 0; }

Pattern** pattern_pool_list(void) { return nullptr; }

void pattern_free(Pattern* pattern) {
    if (pattern) not_available_in_build("pattern_free");
}

// --- menu-bar entries ---

MenuEntry* pattern_menu(void) {
    not_available_in_build("pattern_menu");
    return nullptr;
}
