#pragma once
// Hyphenated LC-NMR-MS runs in the viewer: loading a run from its index
// file and the run's fractions as chromatogram peaks.
//
// Not part of this build yet: each call logs "not available in this build"
// once and fails (-1), changing nothing.
//
// GUI thread only.
struct HyphenationRun;
struct ShellRecord;
struct ViewerObject;

// Loads the run of the index file (".hdx") into the window. 0, or -1.
int load_hyphenation_run(ShellRecord* shell, const char* name, int option);
// Makes the run's fractions the peak list of data set i (a chromatogram).
// 0, or -1.
int hyphenation_fraction_peaks(const HyphenationRun* run, ViewerObject* object, int i);
