#pragma once
// The result-panel commands that turn a match into a quantity or a verdict:
// the concentration of a matched compound, the verdict of a matched
// spectrum, and the compound verification table.
//
// GUI thread only.
#include "platform/win_types.h"

struct MatchRun;

// Popup commands of the result panels (client data: the viewer window).
void calc_scaffold_concentration(plat::Window widget, void* toplevel, void* call_data);
void calc_compound_concentration(plat::Window widget, void* toplevel, void* call_data);
void redefine_match_result(plat::Window widget, void* toplevel, void* call_data);
void multiplet_verification_cb(plat::Window widget, void* toplevel, void* call_data);

// Sets the verdict of entry k: choice 0 OK (scores 1.0, verdict 1), 1 NOT
// OK (0.0, 3), 2 unclear (0.501, 2); the entry is marked as set by hand.
void redefine_entry(MatchRun* run, int k, int choice);

// Writes the compound verification table of the run to its result file.
// 0, or -1 when the file cannot be opened (nothing written).
int write_compound_verification_table(const MatchRun& run);
// The data-set name of path without its last two "_" parts (a static
// buffer the next call overwrites).
const char* compound_short_name(const char* path);
// The water content stored beside the data file of path: the number after
// the first ':' of the first line of "watercontent.txt"; 0 when missing.
double compound_water_content(const char* path);
