#pragma once
// Defining, removing and naming peaks with the mouse, and the guards and
// messages every peak command shares: which object a peak command works
// on, whether it applies to all overlaid data sets, the reports of empty
// lists and whether edits go on to the spectra of other windows.
//
// GUI thread only.
#include "data/shared_records.h"
#include "platform/win_types.h"

struct ShellRecord;
struct ViewerObject;
struct ViewerState;

// --- texts ----------------------------------------------------------------------------

inline constexpr const char kLoadSpectrumFirst[] = "Load a spectrum first";
inline constexpr const char kOnlySpectra[] = "This command can only be applied to spectra";
inline constexpr const char kNotInCubeView[] = "Requested action not yet available\nfor spectrum in 3D view";
inline constexpr const char kApplyToAllQuestion[] = "Apply to all overlaid (and visible) spectra ?";
inline constexpr const char kNoPickedPeaks[] = "Current spectrum does not have picked peaks";
inline constexpr const char kCreatePeaksFirst[] = "You must first create peaks (e.g. Manual pick, Auto pick)";
inline constexpr const char kNoPeaksPickFirst[] = "no peaks found.\npeak pick first";
inline constexpr const char kAnnotatePrompt[] = "click left button near picked peak, click right to exit";

// Setting that says whether peak edits go on to the spectra of other
// windows: 0 no, 1 automatically (by position), 2 confirm (acts as 0 here).
inline constexpr const char kPeakListUpdateKey[] = "peaklist_update";
inline constexpr int kPeakListUpdateDefault = 1;

// Keys of the cursor loops.
inline constexpr int kKeyNamePeak = 'g';
inline constexpr int kKeyRemovePeak = 'd';

// Peak types of new peaks: defined with the mouse, centre of an area.
inline constexpr int kPeakTypeDefined = 2;
inline constexpr int kPeakTypeAreaCentre = 4;

// --- shown data sets --------------------------------------------------------------------

// 1 when data set i is shown (its visible and aligned flags both set).
int data_set_shown(const ViewerObject* object, int i);
// Index of the first shown data set, 0 when none is shown.
int first_shown_data_set(const ViewerObject* object);

// --- the object of a peak command -------------------------------------------------------

// 1 when the object takes peak commands: 1D NMR, 2D NMR, 2D UV, MS 1D and
// LC-MS; a 3D object with allow_cube or with a plane shown. A 3D object
// showing the cube says kNotInCubeView; one without a plane refuses
// silently.
int object_accepts_peak_command(const ViewerObject* object, int allow_cube);
// The current object when it takes peak commands, else the object it is
// attached to (or the one attached to it) when that one does. No current
// object: message (kLoadSpectrumFirst when null) and null; a molecule:
// kOnlySpectra and null; anything else null without a message.
ViewerObject* current_spectrum_object(ViewerState* state, int allow_cube, const char* message);

// --- shared questions and messages ---------------------------------------------------

// 1 at once for fewer than two data sets; 0 for a 3D object unless
// even_for_3d; else the answer to kApplyToAllQuestion.
int ask_apply_all(const ViewerObject* object, int even_for_3d);
// Nothing for empty <= 0; else kNoPickedPeaks for an object of one data
// set, "Peak list was empty in 1 case", or "Peak list was empty in %d (of
// %d) cases".
void report_empty_lists(const ViewerObject* object, int empty);
// kCreatePeaksFirst.
void msg_no_peaks();
// 1 when an object other than the current one is a spectrum (not a
// molecule) none of whose data sets has a peak list.
int other_object_without_peaks(const ViewerState* state);
// 1 when the current object is not a molecule and another object holds a
// data set of the same name as one of the current object's.
int other_object_same_name(ViewerState* state);
// The "peaklist_update" value (default 1). When another object shows peaks
// or has none at all the form asks for it and saves it; -1 when the form
// was cancelled (the calling command ends).
int ask_peaklist_update(ViewerState* state);
// Target bits of propagate_peak_edit for an edit: by position (and, with
// path_too, by path) when update is 1, and by path when a data set of the
// same name is loaded elsewhere.
int peak_edit_targets(int update, int same_name, int path_too);

// --- single-peak edits ----------------------------------------------------------------

// Fills record for the point (row, col) of data set i (position by
// set_peak_plane_position, empty name, volume 0, the type; intensity the
// data value at the rounded position: the point of a 1D trace, the centre
// of the 3 x 3 block of a 2D data set, of the 3 x 3 x 3 block of a cube,
// each block clamped to the data; an MS 1D peak is named by its axis
// value) and appends it to the data set's list. The new list, or null
// when it could not be made (the list is left as it was).
PeakRecord* add_peak_at(ViewerObject* object, int i, float row, float col, PeakRecord* record, int type);
// Removes the peak of data set i nearest to the pointer (window pixels)
// and copies it to removed. 1 when a peak was removed (also when the list
// became empty), else 0.
int remove_nearest_peak(ViewerObject* object, int i, int x, int y, PeakRecord* removed);
// Asks for the name of the shown peak nearest to the pointer ("enter peak
// name :  ", titled "Give peak name"), sets it, copies the record to named
// and sets the data set's changed flag and show-names word. The data
// set's index, or -1 (no peak near: the message of find_nearest_peak;
// form cancelled: nothing changed).
int name_nearest_peak(ViewerObject* object, int x, int y, PeakRecord* named);

// --- planes of 3D spectra -------------------------------------------------------------

// Peak names of the current object, a plane taken out of a 3D spectrum,
// into that spectrum's list; and of the current 3D object's shown plane
// into the 2D object made from it. Both redraw what they changed.
void transfer_plane_peaks_to_3d(ShellRecord* shell);
void transfer_3d_peaks_to_plane(ShellRecord* shell);

// --- the cursor loops ------------------------------------------------------------------

// The peak definition loop on the object: left button adds a peak, middle
// button or "d" removes the nearest one, "g" names the nearest one, the
// wheel scales the data sets; the right button (or ESC) ends. Edits go on
// to other spectra as "peaklist_update" says.
void define_peaks_interactively(ShellRecord* shell, ViewerObject* object);
// "Annotate peaks": names peaks by left clicks (or "g") until the right
// button.
void annotate_peaks_cb(plat::Window widget, void* shell, void* call_data);
// The work of "Annotate peaks" on the shell's viewer.
void annotate_peaks(ShellRecord* shell);

// --- scoped claims of the interactive commands -----------------------------------------

// Holds the command state for the scope: begin_command on construction,
// on leaving end_command (or reset_command when reset is set) if claimed.
class CommandClaim {
public:
    CommandClaim(ShellRecord* shell, int mask, int allowed, bool reset = false);
    ~CommandClaim();
    CommandClaim(const CommandClaim&) = delete;
    CommandClaim& operator=(const CommandClaim&) = delete;
    bool claimed() const { return claimed_; }

private:
    ShellRecord* shell_;
    bool claimed_;
    bool reset_;
};

// Shows a prompt in the message line for the scope (show_attention, then
// restore_message_line).
class MessageLinePrompt {
public:
    explicit MessageLinePrompt(const char* text);
    ~MessageLinePrompt();
    MessageLinePrompt(const MessageLinePrompt&) = delete;
    MessageLinePrompt& operator=(const MessageLinePrompt&) = delete;
};

// Blocks the window's own mouse handling for the scope
// (ShellInputDisable, then ShellInputEnable).
class ShellInputBlock {
public:
    explicit ShellInputBlock(ShellRecord* shell);
    ~ShellInputBlock();
    ShellInputBlock(const ShellInputBlock&) = delete;
    ShellInputBlock& operator=(const ShellInputBlock&) = delete;

private:
    ShellRecord* shell_;
};
