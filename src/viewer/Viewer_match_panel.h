#pragma once
// Pattern and match panels: data panels that show the patterns of the
// pattern pool and the results of spectrum matching. A match master panel
// lists the master spectra of a match; clicking a master opens its result
// panel, which lists the matched reference spectra coloured by thresholds;
// clicking result items loads the references (and their molecules) beside
// the master; the update entry re-filters, re-sorts or discards results and
// rebuilds the result panel in place.
//
// Each match panel owns the MatchPanelRecord of its slot (Viewer_panel.h).
// GUI thread only.
#include <span>
#include <string>
#include <vector>

#include "vuvod/SampleRack.h"
#include "viewer/model/Viewer_objects.h"

struct HyphenationRun;
struct MatchRun;
struct ShellRecord;
struct ViewerState;

inline constexpr float kMatchThresholdGreen = 0.75f;
inline constexpr float kMatchThresholdRed = 0.5f;
inline constexpr char kMatchThresholdsKey[] = "match_thresholds";
inline constexpr int kMatchTextSize = 96;  // 95 characters and the terminator
inline constexpr char kNoMatchResults[] = "no match results available for current master spectrum";

// --- texts and colours -----------------------------------------------------------------

// The info text of result index: the run's value text when it has one,
// else "match: %f / %f" with the ratio, disappearance and concentration
// checks for two values per result, else "match: %f". At most 95
// characters.
std::string match_result_text(const MatchRun& run, int index);
// Colour slot 0 of a result item: the user result status (1 green, 2
// yellow, 3 red), else the value against the two thresholds; then the
// active checks turn results without a status red.
int match_result_colours(const MatchRun& run, int index, float threshold_green, float threshold_red);
// When the run has MS results: colour slot 0 by them (0 red, 1 green, 2
// yellow, other black) and slot 1 by match_result_colour, placed by the
// run's row and column codes.
void color_match_panel_items(const MatchRun& run, int id);
// Recolours the items of a result panel from its own run.
void colour_match_result_items(int id, float threshold_green, float threshold_red);

// --- pattern panel -------------------------------------------------------------------

// The pool's patterns as a panel of kind (after closing the pattern
// panels); -1 when the pattern display is off or the pool is empty.
int show_pattern_panel(ShellRecord* window, int kind, const int* colours);
// Shows the pool patterns named by the marked items on the current object.
void pattern_panel_click(SampleRack* rack, RackPosition* position);
// Colours, short texts and marks of the items of every open panel but the
// pattern and compound panels, by the names they contain.
void update_panel_items(ViewerState* state, const char* const* names, int n, const char* current_name,
                        const int* const* colour_lists, const char* const* short_texts);

// --- master panel ----------------------------------------------------------------------

// The master spectra as a "Match master panel" (kind 32), or the table of
// an LC-NMR-MS run. The panel takes the runs (one per master; deleted when
// the panel closes for good, also on failure). Its id, or -1.
int show_match_master_panel(ShellRecord* window, HyphenationRun* hyphenation, const char* const* names, int count,
                            std::vector<MatchRunPtr> runs, const void* extra);
// Click callback of a master panel: opens the result panel of each marked
// master that has none, loading the master first.
void match_master_click(SampleRack* rack, RackPosition* position);
// Close callback of master and result panels; a master asks first.
void match_panel_close(RackContainer* container);
// Marks the master items whose name is the filter text of a result panel.
void mark_match_master_items(void);
// Copies run into the first run of the panel's record. 0, or -1.
int copy_panel_match_result(int id, const MatchRun& run);
// The open result panel titled "<number>. Result panel", else -1.
int find_result_panel(int number);

// --- result panels -------------------------------------------------------------------

// The results of run (or of a result file when from_file is set) as a
// "Match result panel" (kind 16). mode 1 offers match_update_all, 2
// match_update_from_master. Thresholds 0 take the run's, then 0.75 and 0.5.
// The run is sorted and reduced in place. Its id, or -1.
int show_match_result_panel(ShellRecord* window, const char* result_file, const char* master_path,
                            const char* title, MatchRun* run, float threshold_green, float threshold_red,
                            int from_file, int mode, int keep_count, float keep_threshold, int use_source_path,
                            const void* extra);
// Click callbacks of result panels: plain matching, method matching.
void match_result_click(SampleRack* rack, RackPosition* position);
void match_result_click_for_method(SampleRack* rack, RackPosition* position);
// Sets or clears the object's popup table after a match display; a
// sub-spectra pattern that is not shown is reported once per process.
void check_subspectra_pattern(ViewerObject* object, const void* extra);

// --- updates ---------------------------------------------------------------------------

// The "Update" entries of result panels of mode 2 and mode 1.
void match_update_from_master(plat::Window widget, void* shell, void* call_data);
void match_update_all(plat::Window widget, void* shell, void* call_data);
// The settings form on run k of a master (or a result panel alone when
// master is null), then the filtered result panel k + 1 rebuilt in place.
// 0, or -1 when cancelled.
int match_update(RackContainer* master, RackContainer* result, ShellRecord* window, int all, int k);
// Drops the results whose item mark (1 or 0) differs from wanted, names
// appended to dropped. 1 when results were dropped, 0 when not.
int filter_run_by_marks(const SampleRack& rack, MatchRun* run, int wanted, std::vector<std::string>* dropped);
// Drops the results named in names. 1 when results were dropped.
int remove_names_from_run(MatchRun* run, const std::vector<std::string>& names);
