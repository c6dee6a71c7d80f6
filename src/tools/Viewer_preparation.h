#pragma once
// The preparation tool: its start (not part of this build: it logs "not
// available in this build" once and fails) and the data services that other
// commands use: the working copy of a data set, the line-shape analysis and
// the T1-noise removal, each recorded in the object's command history.
//
// Working copy: a 2D NMR or 2D UV data set keeps 2 x SI[0] x SI[1] values in
// its matrix (the whole spectrum, row-major, then a backup of the same
// shape); a 1D data set (1D NMR, 1D UV, histogram, chromatogram) keeps a
// backup row of SI points beside its data row. GUI thread only.

struct ColumnPeakList;
struct Region;
struct ViewerObject;

// Starts the tool window; returns what the window start returns
// (kNotAvailableInBuild here).
int prep_start_tool(int argc, char** argv);

// Makes the working copy of the object's current data set available: a 2D
// data set reads its whole matrix in one piece (once; a second call reads
// nothing) into an allocation with room for the backup; a 1D data set gets
// its backup row. 0; -1 for an object holding a data set made in memory
// (with that message), when memory runs out ("Error: not enough memory
// available...") or when the read fails: nothing is loaded then. Other kinds:
// 0 and nothing changed.
int prep_ensure_full_data(ViewerObject* object);

// The line-shape analysis of data set i with the cutoff: 1D NMR, 1D UV,
// chromatogram and MS 1D filter their data row; 2D NMR (whole matrix in
// memory, prep_ensure_full_data) filters its matrix, with count > 0 in the
// peak-list mode on list (factor 0.05; the filter's results land in list),
// otherwise with factor 0.001, storing the raised cutoff (never below the
// given one) as the data set's threshold. With record set appends
// "PREP_LINESHAPE" "CUTOFF=<cutoff after the filter>". Other kinds: no
// change, 0. 0, or -1 when the filter lacks memory (data unchanged, nothing
// recorded).
int prep_lineshape_analysis(ViewerObject* object, int i, int cutoff, ColumnPeakList* list, int count, int record);

// Removes T1 noise from the current 2D data set's matrix in memory: per
// column of the reference region (1-based rows and columns, ends included)
// a positive and a negative level (type 0: the truncated means of the
// positive and the other values; type 1: the running maximum and minimum) is
// taken off every row; columns outside the region keep their values. The
// region is clipped to the matrix. Records "PREP_REMOVE_T1" with the
// region's window items and " REMOVE_MODE=<type>". Nothing happens without a
// whole matrix in memory or for an empty region.
void prep_remove_t1_noise(ViewerObject* object, const Region* region, int type);

// Shows a data set's preparation history (the header of the data set it
// belongs to, the history, verbose): writes the readable list to the session
// file "command_history" and shows it in the text window. 0, or -1 when that
// file cannot be opened; an empty history with verbose set says so.
struct SpectrumHeader;
struct CommandHistory;
int prep_show_command_history(const SpectrumHeader* header, const CommandHistory* history, int verbose);

// --- menu-bar entries ---

struct MenuEntry;
// The "Preparation" menu of the menu bar: its entries, ended by a null-label
// record; null while its commands are not part of this build.
MenuEntry* preparation_menu(void);
