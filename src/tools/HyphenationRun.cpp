#include "tools/HyphenationRun.h"

#include "toolkit/unbuilt.h"
#include "viewer/model/model_owners.h"

void hyphenation_free_run(HyphenationRun** run) {
    if (run == nullptr || *run == nullptr) return;
    std::unique_ptr<HyphenationRun> owned(*run);
    *run = nullptr;
    for (std::unique_ptr<HyphenationFraction>& f : owned->fractions) hyphenation_free_fraction(&f);
}

namespace {
// The state frees its run through this file.
const bool g_release_installed = (install_hyphenation_release(hyphenation_free_run), true);
}  // namespace

void hyphenation_free_fraction(std::unique_ptr<HyphenationFraction>* fraction) {
    if (fraction != nullptr) fraction->reset();
}

std::unique_ptr<HyphenationRun> hyphenation_open_run(char*, int) {
    not_available_in_build("hyphenation_open_run");
    return nullptr;
}

int hyphenation_build_rack(ShellRecord*, HyphenationRun*) { return not_available_in_build("hyphenation_build_rack"); }

int hyphenation_build_table(ShellRecord*, HyphenationRun*, int, int, int, const int*) {
    return not_available_in_build("hyphenation_build_table");
}

int hyphenation_load_display_options(ViewerState*) {
    return not_available_in_build("hyphenation_load_display_options");
}
