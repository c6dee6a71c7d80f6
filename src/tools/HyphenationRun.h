#pragma once
// Hyphenated LC-NMR-MS runs. Not part of this build yet: loading the display
// options logs "not available in this build" once and fails, leaving the
// state's options as they are.
struct ViewerState;

// Loads the hyphenation rack's display options into the state. 0, or -1.
int hyphenation_load_display_options(ViewerState* state);
