#pragma once
// The viewer's match commands: the master spectra, the match of each
// master against the chosen reference spectra, the result and table files,
// the result panels, the match of the current spectrum with the parameters
// set on its object and the re-opening of a stored result file.
//
// GUI thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/win_types.h"

struct MatchRun;
struct MenuEntry;
struct ShellRecord;
struct ViewerObject;

inline constexpr int kMatchMasterMax = 256;

// The match against predicted shifts on an object: its signal markers show
// the run's predicted signals (shift, width, count each) and its region
// bars the exclusion regions, each when the run holds any.
void match_show_prediction_markers(ViewerObject* object, const MatchRun& run);
// The "Match" command (client data: the viewer window).
void match_cb(plat::Window widget, void* toplevel, void* call_data);
// Chooses the master spectra (the given names, else through the data
// selection), asks the match parameters and runs the match. object and
// names may be null. 0, or -1 when the command ended early.
int match_select_masters(ShellRecord* viewer, ViewerObject* object, const char* const* names, int count);
// 1 when a path of the null-terminated list ends in "/2rr" (any case of
// "rr", either separator), else 0.
int paths_include_2rr(const char* const* names);
// Matches the masters and opens the panels. 0, or -1.
int match_run_and_show(ShellRecord* viewer, const char* const* names, int count, MatchRun* run);
// The match of each master: 1 when all were matched, 0 or -1 when the
// command stopped. results gets one run per master.
int match_masters(ShellRecord* viewer, MatchRun* run, std::vector<std::unique_ptr<MatchRun>>* results,
                  const char* const* names, int count);
// Lets the user choose the pattern of a pattern match: 1 with the pattern
// stored in the run, else 0.
int select_match_pattern(ShellRecord* viewer, MatchRun* run);
// The table file "<result file>.table" with the references of the first
// run as columns. 0, or -1.
int write_match_table(const std::vector<std::unique_ptr<MatchRun>>& results, const char* const* names, int count,
                      const char* result_file);
// The entry of the run whose path equals path, or -1.
int match_run_path_index(const MatchRun& run, const char* path);
// Matches the current spectrum with the parameters set on its object
// (flags 16: the STD match, 0x110: the HSQC match of the verification
// tools). The last argument is accepted for the verification tools' calls.
void match_current_spectrum(plat::Window widget, void* toplevel, void* call_data, int flags, int show_panel,
                            int caller_word = 1);
// "Open previous result file".
void open_previous_match_results_cb(plat::Window widget, void* toplevel, void* call_data);
// "HSQC Match" (the verification tool has a command of its own named
// hsqc_match_cb).
void hsqc_spectra_match_cb(plat::Window widget, void* toplevel, void* call_data);

// Redraws the fit display of a sub-spectra match on its object.
struct MixtureFitState;
void match_fit_redraw(const MixtureFitState& state);
