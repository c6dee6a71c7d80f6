#pragma once
// The verification of a parallel synthesis: the scaffold signals (and the
// signals that must disappear) marked on the scaffold spectrum are matched
// by the sub-spectra match against every product spectrum of an input
// file; products naming an LC-MS run and a molecule are also searched in
// their run. The results go to the result folder and the result panel.
//
// GUI thread only.
#include "platform/win_types.h"

struct MatchRun;
struct Pattern;
struct ShellRecord;

// Capacity of the product list of the input file.
inline constexpr int kPsynthesisProducts = 6142;

// The whole verification on the viewer's current object.
void verify_parallel_synthesis(ShellRecord* viewer);
// The signals of the verification: scaffold 1 the scaffold signals, 0 the
// signals to disappear; counter is the name counter of that kind, raised
// for a new pattern. The pattern (in the pool), or null.
Pattern* define_verification_signals(ShellRecord* viewer, int scaffold, int* counter);
// The first pool pattern whose name contains text, or null.
Pattern* find_pool_pattern(const char* text);
// The compound search of each product in its LC-MS run: 0, or -1 when the
// search settings were cancelled.
int verify_lcms_spectra(MatchRun* run);
// The matched areas of every product ("best_fw"); nothing when the file
// cannot be created.
void write_matched_areas_file(const MatchRun& run, const char* name);
