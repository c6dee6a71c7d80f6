#include "tools/HyphenationRun.h"

#include "toolkit/unbuilt.h"

int hyphenation_load_display_options(ViewerState*) {
    return not_available_in_build("hyphenation_load_display_options");
}
