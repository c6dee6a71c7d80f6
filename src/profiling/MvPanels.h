#pragma once
// The result displays of a profiling run: the compound panel and the
// spectrum panel (at most 512 spectra) coloured by match class, choosing a
// compound or spectra, the compound shown on the displayed spectra, the
// compound information text, and the concentration statistics with the
// p-value of every cell.
//
// GUI thread only; the panel callbacks run under the command guard.
#include <string>
#include <vector>

struct ProfilingResultCell;
struct ProfilingState;
struct RackPosition;
struct SampleRack;
struct ShellRecord;
struct ViewerObject;

inline constexpr int kMvPanelMaxSpectra = 512;
inline constexpr char kMvPanelHintKey[] = "again_mv_max_panel_items";
inline constexpr char kMvInfoFile[] = "metaboliteinfo.txt";

// Match classes of a cell and kind.
enum MvMatchClass : int { kMvClassNotTested, kMvClassMissing, kMvClassLow, kMvClassMedium, kMvClassHigh };
// The viewer colour of a class: light grey, white, red, yellow, green.
int mv_class_colour(int match_class);
// The panel columns: one label per requested identification kind ("1",
// "C", "T", "H", "B", "J", "M"); none with identification off.
std::vector<std::string> mv_panel_labels(const ProfilingState* state);
// The classes of a cell, one per panel column (one not-tested class when
// there are no columns).
std::vector<int> mv_cell_classes(const ProfilingState* state, const ProfilingResultCell& cell);

// Descriptive statistics of every compound's relative values over the
// spectra and the p-value of every cell (records zero with fewer than 4
// spectra). 0, or -1.
int mv_concentration_statistics(ProfilingState* state);
// The information text of compound j ("metaboliteinfo.txt").
std::string mv_compound_info_text(ProfilingState* state, int j);

// Opens the two panels after a run (and from the toolbar's panel button).
// 0, or -1 without cells or panels.
int mv_show_results(ShellRecord* window);
// The panels' ids, -1 when closed.
int mv_compound_panel_id();
int mv_spectrum_panel_id();
// Closes every open panel of the window and sets both ids to -1.
void mv_close_panels();
// Makes compound j current: the spectrum panel recoloured, the compound
// marked and handed to the displayed spectra. 1, or 0 when nothing changed
// (negative or already current).
int mv_set_current_compound(ShellRecord* window, int compound, int mark_displays, int with_cell);
// Shows the chosen spectra (spectrum is the panel item chosen; negative:
// nothing) with the current compound. names: the panel's selected spectra.
void mv_show_spectra(ShellRecord* window, int spectrum, const std::vector<std::string>& names);
// Titles of the displayed spectra by the current compound's matches.
void mv_mark_compound(ShellRecord* window, ProfilingState* state);
// Hands compound (-1: the current one) and, with with_cell, the current
// cell's 1D block to object (null: every object) for the overlay.
void mv_set_display_compound(ShellRecord* window, ProfilingState* state, ViewerObject* object, int compound,
                             int with_cell);

// --- panel callbacks ---
void mv_compound_chosen(SampleRack* rack, RackPosition* position);
void mv_compound_info(SampleRack* rack, RackPosition* position);
void mv_spectra_chosen(SampleRack* rack, RackPosition* position);
// Draw hook of a displayed spectrum: the identified regions with labels.
void mv_draw_identified_regions(ShellRecord* window, ViewerObject* object);
