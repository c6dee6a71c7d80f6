#pragma once
// The peak cursor: the interactive cursor loop that the viewer's cursor
// command and several peak commands run inside one object (peak_cursor in
// Viewer_peak.h), and its parts that other cursors share: the information
// text of a peak, the legend highlight, the drag start, the MS test and the
// pairwise difference marks.
//
// GUI thread only.
#include <string>
#include <vector>

struct GrRect;
struct PeakRecord;
struct Region;
struct ShellRecord;
struct SpectrumHeader;
struct ViewerObject;
struct ViewerState;

// Modes of peak_cursor: plain cursor, select a picked peak, select a peak
// and go back to a molecule, select without a prompt.
inline constexpr int kPeakCursorPlain = 0;
inline constexpr int kPeakCursorSelect = 1;
inline constexpr int kPeakCursorSelectMolecule = 2;
inline constexpr int kPeakCursorSelectQuiet = 3;
// Results of peak_cursor besides a selected index.
inline constexpr int kPeakCursorNone = -1;
inline constexpr int kPeakCursorCancelled = -2;

inline constexpr const char kPeakCursorSelectPrompt[] = "move to a picked peak, click left button ";
inline constexpr const char kPeakCursorMoleculePrompt[] = "move to peak, click left button then move back to molecule";
inline constexpr const char kPeakCursorAnnotatePrompt[] = "move cursor, enter g to annotate peak";
inline constexpr const char kPeakCursorPlainPrompt[] = "move cursor, to stop just move out of the window";
inline constexpr const char kDifferencePrompt[] = "move to peaks, click left button, to exit click right button ";

// Keys of the cursor loop besides "g" (peak_define.h).
inline constexpr int kKeyDifference = 'f';
inline constexpr int kKeyNameMultiplet = 'm';

// Tool number of the multi-integration tool, whose index data sets the
// read-out labels with its sample names.
inline constexpr int kMultiIntegrateToolId = 4;
// Reads the multi-integration tool's sample names (0, or -1 without a running
// tool); that tool installs its reader when the program starts. Without one
// the read-out shows no names.
using MultiIntSampleNames = int (*)(std::vector<std::string>* names);
void install_multi_int_sample_names(MultiIntSampleNames reader);

// --- the information box ---------------------------------------------------------------

// Lines of the box at most (the empty end entry included) and characters of
// a line at most.
inline constexpr int kPeakInfoLines = 8;
inline constexpr int kPeakInfoLineChars = 80;
// The lines of the information box on the peak (name, position in the axis
// units by the object's kind, intensity times 2^NC_proc and the volume),
// each cut at 80 characters, then an empty entry; at most 8 entries.
void peak_info_text(ViewerObject* object, SpectrumHeader* header, const PeakRecord* peak,
                    std::vector<std::string>* lines);

// --- legend highlight -----------------------------------------------------------------

// Index of the data set whose legend rectangle holds (x, y), edges
// included; -1 when none does or the object holds fewer than two.
int data_set_at_legend_point(const ViewerObject* object, int x, int y);
// 1D objects: highlights the data set whose legend entry lies under (x, y)
// (the highlight colour, or the foreground colour for a data set drawn in
// another colour), gives the one highlighted before its colour back and
// redraws the object when that changed. A change of the object's data-set
// count forgets the highlight.
void peak_cursor_select_data_set(ShellRecord* shell, ViewerObject* object, int x, int y);
// Forgets the remembered highlight without giving colours back.
void peak_cursor_forget_highlight();
// Gives the object's highlighted data set its colours back (redrawing the
// object) and forgets the highlight.
void peak_cursor_end_highlight(ShellRecord* shell, ViewerObject* object);

// --- background copy -------------------------------------------------------------------

// Composes the whole-window background copy (slot 0) from the shown
// pixmaps of the visible objects.
void cursor_rebuild_backing_store(ViewerState* state);

// --- drag start ------------------------------------------------------------------------

// Mode 0 with the left button down: 1 when the pointer reached a sixth new
// position while the button was held (the next rubber band then starts at
// (x, y) with its prompt in the message line), 0 after a release before.
int peak_cursor_drag_start(int mode, int x, int y);

// --- MS spectra ------------------------------------------------------------------------

// True for an MS 1D object some data set of which shows a current entry of
// its list of spectra.
bool object_has_ms_spectra(const ViewerObject* object);

// --- difference marks -------------------------------------------------------------------

// Clicks and pairs of the difference tool at most.
inline constexpr int kDifferenceClicks = 8;
inline constexpr int kDifferencePairs = kDifferenceClicks * (kDifferenceClicks - 1) / 2;
// 2D data sets: up to 8 left clicks in the rectangle, each marked by a
// filled circle of radius 6 in the highlight colour (the right button or
// leaving the rectangle stops). For every pair i < j the mark (x of click
// i, the pixel on axis 1 of the difference of their axis-2 values) goes
// into xs, ys (room for kDifferencePairs) and both lines onto the console.
// The number of pairs (0 for other data sets).
int peak_difference_marks(SpectrumHeader* header, const Region* region, const GrRect* rect, int* xs, int* ys,
                          int* count);
// Restores the window from the pixmap, then draws the marks moved so that
// the first lies at (x, y): each as the lines through it inside the
// rectangle, in the foreground colour; "x = %d, y = %d\n" per mark onto the
// console.
void draw_difference_marks(const GrRect* rect, int pixmap, int x, int y, const int* xs, const int* ys, int count);

