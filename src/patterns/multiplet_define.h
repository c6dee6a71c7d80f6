#pragma once
// Hand-made multiplets of one 1D data set: the definition mode with its
// "Multiplet 1D" button window and six tools (automatic search in a dragged
// region, definition by clicks, by a dragged region, multiplet of
// multiplets, deleting one, deleting all in a region), and the helpers the
// tools share.
//
// GUI thread only: the definition mode and its tools wait in nested event
// loops, and the definition state is one process-wide record.
#include <cstdint>
#include <span>
#include <vector>

#include "data/multiplet_records.h"
#include "platform/win_types.h"

struct PeakRecord;
struct Region;
struct ShellRecord;
struct ToolButton;
struct ViewerObject;

// --- texts and keys --------------------------------------------------------------------

inline constexpr char kMultipletDefineTitle[] = "Multiplet 1D";
inline constexpr char kMultipletNameKey[] = "multiplet_1d_name";
inline constexpr char kMultipletNameFormat[] = "%s";
inline constexpr char kMultipletDefaultName[] = "multiplet";
inline constexpr char kMoveCloserToPeak[] = "move closer to an existing peak";
inline constexpr char kNoPeaksInRegion[] = "no peaks in region";
inline constexpr char kNoMultipletsDefined[] = "no multiplets defined";
inline constexpr char kTwoMultipletsNeeded[] =
    "at least 2 multiplets are necessary to create a multiplet of multiplets";
inline constexpr char kMultipletDepthMismatch[] = "multiplet depth does not match";
inline constexpr char kDeleteMultipletPrompt[] = "click left to delete multiplet, right button to cancel command";
inline constexpr char kOverwriteInRegion[] =
    "this command will overwrite already existing multiplets in current region\n continue?";

// --- the definition state --------------------------------------------------------------

// One per program; a definition mode fills it and empties it at its end.
struct MultipletDefinition {
    int done = 0;                          // set when the button window closes
    std::vector<unsigned char> selection;  // one byte per peak, non-zero selected
    int peak_count = 0;
    const PeakRecord* peaks = nullptr;
    int create_request = 0;                // the selection is to become a multiplet
    int delete_index = -1;                 // multiplet to delete, -1 none
    std::vector<Multiplet>* multiplets = nullptr;  // the data set's list
    int multiplet_count = 0;
    ViewerObject* object = nullptr;        // null: no definition mode
    int data_set = 0;
    ShellRecord* viewer = nullptr;         // the tool window
};

MultipletDefinition& multiplet_definition();
// Fills the state for data set i of object: selection cleared, no create
// request, no delete index, the data set's list and count. 0, or -1
// ("out of memory"; the state is then empty).
int multiplet_definition_fill(ShellRecord* viewer, ViewerObject* object, int i);
// Takes the data set's list and count into the state again.
void multiplet_definition_refresh();
// Empties the state (no definition mode).
void multiplet_definition_clear();
// The work the definition loop does after each event: builds the multiplet
// of a pending create request from the selected peaks, deletes the
// multiplet of a pending delete index. 0, or -1 when memory ran out (the
// list is as before; the mode has to end).
int multiplet_definition_apply();

// --- the command and its tools ---------------------------------------------------------

// " Interactive multiplet define (1D NMR)" (handler(widget, tool window,
// call data)).
void interactive_multiplet_define(plat::Window widget, void* client_data, void* call_data);
// The six buttons of "Multiplet 1D" and the end record.
std::span<const ToolButton> multiplet_define_buttons();

// The tools (button handlers; they act on the definition mode's object and
// data set and do nothing without a definition mode).
void define_multiplets_in_region(plat::Window widget, void* client_data, void* call_data);
void define_multiplet_by_click(plat::Window widget, void* client_data, void* call_data);
void define_multiplet_by_region(plat::Window widget, void* client_data, void* call_data);
void define_multiplet_of_multiplets(plat::Window widget, void* client_data, void* call_data);
void delete_multiplet(plat::Window widget, void* client_data, void* call_data);
void delete_multiplets_in_region(plat::Window widget, void* client_data, void* call_data);

// --- helpers of the tools ---------------------------------------------------------------

// Names a hand-made multiplet: the kind by its number of lines (1 to 5),
// the default name from "multiplet_1d_name" ("multiplet" without it), the
// form "Multiplet properties" with the kind's toggle. Confirmed: a ticked
// toggle gives the kind's short name and the kind; the name is saved and
// the result is that of the save. Cancelled: empty name, 0.
int ask_multiplet_name(Multiplet* multiplet);
// 0 when no multiplet of data set i has its centre in the region's columns
// (bounds included) or the user agrees to remove them (then removed, stored
// and redrawn); -1 when the user declines or memory runs out.
int confirm_overwrite_in_region(ShellRecord* viewer, ViewerObject* object, int i, const Region& region);
// Releases the multiplets whose centre lies between the region's first and
// last column (bounds included); the others keep their order; the count
// becomes the list's size. 0, or -1 without a list.
int remove_multiplets_in_region(std::vector<Multiplet>* list, int* count, const Region& region);
// A depth-0 multiplet of the given peaks of data set i (indices in any
// order): lines in ascending position, centre their mean, line
// intensities by a line-shape fit over the rounded position +/- 50 points,
// couplings in Hz between consecutive lines; no name or kind yet.
Multiplet multiplet_from_peaks(ViewerObject* object, int i, std::span<const int32_t> indices);
// A multiplet of the components (shallow copies, in the given order): depth
// their depth + 1, lines at their centres, intensities their intensity
// sums, couplings in Hz between consecutive centres; no name or kind yet.
Multiplet multiplet_of_components(ViewerObject* object, int i, std::span<const Multiplet> components);
