#include "tools/HyphenationRun.h"

#include "viewer/Viewer_stub.h"

int hyphenation_load_display_options(ViewerState*) {
    return not_available_in_build("hyphenation_load_display_options");
}
