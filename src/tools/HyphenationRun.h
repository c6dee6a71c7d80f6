#pragma once
// Hyphenated LC-NMR-MS runs. Not part of this build yet: loading the display
// options logs "not available in this build" once and fails, leaving the
// state's options as they are.
#include <string>
#include <vector>

struct ViewerState;

// One collected fraction of a run.
struct HyphenationFraction {
    std::string name;
    double time_s = 0.0;  // retention time in seconds
};

// The run a tool shows (ViewerState::hyphenation, owned by the tool): the
// data-set names of its chromatogram, UV (diode-array) and MS data, and its
// fractions.
struct HyphenationRun {
    std::string chromatogram_name;
    std::string uv_name;
    std::string ms_name;
    std::vector<HyphenationFraction> fractions;
};

// Loads the hyphenation rack's display options into the state. 0, or -1.
int hyphenation_load_display_options(ViewerState* state);
