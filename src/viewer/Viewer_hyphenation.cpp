#include "viewer/Viewer_hyphenation.h"

#include "toolkit/unbuilt.h"

int load_hyphenation_run(ShellRecord*, const char*, int) { return not_available_in_build("load_hyphenation_run"); }

int hyphenation_fraction_peaks(const HyphenationRun*, ViewerObject*, int) {
    return not_available_in_build("hyphenation_fraction_peaks");
}
