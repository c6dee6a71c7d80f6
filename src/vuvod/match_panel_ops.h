#pragma once
// What the match result panels share once a match has run: the result
// settings form, saving and discarding results, writing and showing the
// results of the current object's run, and the popup tables by method.
//
// GUI thread only.
#include <span>
#include <string>
#include <vector>

#include "platform/win_types.h"

struct MatchRun;
struct MenuEntry;
struct ViewerObject;

// The form "Update result panel" with its remembered settings. Every
// pointer but the two thresholds (fractions) may be null. With a discard
// mode, mode 1 hands back (threshold, 0), mode 2 (0, keep count) and every
// other mode (0, 0). 0 confirmed, -1 cancelled.
int match_settings(float* green, float* yellow, int* discard_mode, float* discard_threshold, int* keep_count,
                   int keep_limit, int* sort, int* save, std::span<char> result_file, int offer_list,
                   int offer_three, int* apply_all);
// Replaces the run of match_settings (null: the form of this module) and returns the
// one before; tests of the commands that call it use it.
using MatchSettingsRun = int (*)(float* green, float* yellow, int* discard_mode, float* discard_threshold,
                                 int* keep_count, int keep_limit, int* sort, int* save, std::span<char> result_file,
                                 int offer_list, int offer_three, int* apply_all);
MatchSettingsRun match_settings_set_run(MatchSettingsRun run);

// Writes the results of the runs that pass the discard filter to file,
// the runs themselves unchanged. 0, or -1.
int save_match_results(const char* const* master_names, MatchRun* const* runs, int count, const char* file,
                       float discard_threshold, int keep_count);

// The popup table of a result panel for the run's method, null for none.
const MenuEntry* match_popup_for_method(const MatchRun* run);
// The same as the panels' service slot.
const void* match_panel_popup(const MatchRun* run);
// Sets the object's result popup table.
void set_object_result_popup(ViewerObject* object, const MenuEntry* table);

// The viewer's current result panel (-1 none): the one the last match
// opened; its popup commands work on it.
int match_current_result_panel();
void match_set_current_result_panel(int id);

// Writes the results of the current object's run (asking the settings).
void write_object_match_results(plat::Window widget, void* toplevel, void* call_data);
// Shows the current object's run in the result panel.
void show_object_match_panel(plat::Window widget, void* toplevel, void* call_data);

// The check list of results to discard; the removed names are appended to
// removed (may be null). 1 when results were removed, 0 when none, -1 when
// cancelled or nothing to show.
int discard_matches(MatchRun* run, std::vector<std::string>* removed);
