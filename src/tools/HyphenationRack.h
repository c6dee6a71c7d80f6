#pragma once
// The hyphenation rack window: the panel (kind 256, "Hyphenation") that
// shows a run as a table, one row for its run files ("all") and one per
// fraction with an Event cell, its MS, NMR and molecule cells and an Info
// cell. Marking cells loads their items into the owner viewer with origin
// code 8 and removes the hyphenation data sets that are no longer marked;
// an Event cell stands for every item of its fraction (as the display
// options allow) and the run files, an Info cell shows the fraction's
// description. hyphenation_build_rack and hyphenation_build_table are
// declared in tools/HyphenationRun.h.
//
// GUI thread only.
#include <string>
#include <vector>

#include "viewer/model/Viewer_objects.h"

struct HyphenationRun;
struct RackContainer;
struct RackPosition;
struct SampleRack;
struct ShellRecord;

// The origin code of the data sets the rack loads.
inline constexpr int kOriginHyphenation = 8;

// The spectra and molecules a selection wants shown.
struct RackLists {
    std::vector<std::string> nmr_1d, nmr_2d, ms, molecules;
};

// The rack's select callback (every button release over it).
void hyphenation_rack_select(SampleRack* rack, RackPosition* position);
// The rack's close callback: closes the setup after the question.
void hyphenation_panel_close_ask(RackContainer* panel);
// Closes the setup without the question (the viewer installs it before it
// closes hyphenation panels itself).
void hyphenation_panel_closed(RackContainer* panel);
// Frees the panel, then (after the question when ask is 1; "no" builds the
// rack again) frees the run, removes the hyphenation data sets and offers
// to reset the layout.
void hyphenation_close_setup(RackContainer* panel, int ask);
// Removes every data set of origin code 8.
void hyphenation_remove_data(ViewerState* state);
// Closes the run's panel (without closing the setup) and builds it again.
int hyphenation_rebuild_rack(ShellRecord* window, HyphenationRun* run);

// The items of fraction number by the display options (7 MS, 8 NMR, 9
// molecules) join the lists; a path containing an entry already there is
// not added.
void hyphenation_add_event_items(const ViewerState* state, const HyphenationRun* run, int number,
                                 RackLists* lists);
// In every object of exactly that kind, from the last backwards, each
// hyphenation data set whose name contains an entry of wanted stays (the
// entry leaves the list); the others are written back and removed, except,
// for MS objects, the one showing the LC-MS series. The number removed.
int hyphenation_remove_deselected(ViewerState* state, ObjectKind kind, std::vector<std::string>* wanted,
                                  const char* lcms_file);
// The 64-character labels "%s (%d. NMR)" / "MS" / "molecule" (by kind) with
// the title of the fraction holding each path and its place there.
std::vector<std::string> hyphenation_labels(const HyphenationRun* run, const std::vector<std::string>& paths,
                                            ObjectKind kind);
// Loads the paths as data sets of kind into the window (origin code 8). The
// number of paths.
int hyphenation_load_list(ShellRecord* window, const HyphenationRun* run, ObjectKind kind,
                          const std::vector<std::string>& paths);
// Writes "hyphenation_info" in the session folder for the fractions of
// those numbers and shows it in the text window.
void hyphenation_show_info(const HyphenationRun* run, const std::vector<int>& numbers);
