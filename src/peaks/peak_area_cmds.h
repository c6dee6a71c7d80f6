#pragma once
// Commands that edit a whole peak list at once: keep or remove the peaks in
// a box drawn with the mouse, remove the peaks without names, replace the
// peaks of a box by their centre, and undo the last of these edits. Each
// edit saves the data set's undo copy first and marks the lists it replaces
// as changed (Undo does not).
//
// The menu handlers take the tool window as client data; the cores below
// them take plain arguments.
//
// GUI thread only.
#include <span>

#include "data/shared_records.h"
#include "platform/win_types.h"

struct Region;
struct ShellRecord;
struct SpectrumHeader;
struct ViewerObject;
struct ViewerState;

inline constexpr const char kAllPlanesQuestion[] = "Apply this manipulation to all planes of same type ?";
inline constexpr const char kNoUndoForAll[] = "No undo needed (or possible) for all spectra";

// --- menu handlers ------------------------------------------------------------------

void keep_peaks_in_area_cb(plat::Window widget, void* shell, void* call_data);
void remove_peaks_in_area_cb(plat::Window widget, void* shell, void* call_data);
void remove_non_annotated_cb(plat::Window widget, void* shell, void* call_data);
void centre_of_gravity_from_area_cb(plat::Window widget, void* shell, void* call_data);
void centre_of_gravity_from_cluster_cb(plat::Window widget, void* shell, void* call_data);
void undo_peak_edit_cb(plat::Window widget, void* shell, void* call_data);

// --- keep and remove in a box ----------------------------------------------------------

// "Keep peaks in area" (keep 1) and "Remove peaks in area" (keep 0) on the
// object: a box dragged on its first shown data set, then the lists of the
// shown data sets chosen (that one, or all when asked) edited. The number
// of chosen data sets without a list, or -1 when nothing was done (no box,
// refused command state).
int edit_peaks_in_area(ShellRecord* shell, ViewerObject* object, int keep);
// The edit of one box: data set i takes the box as it is, the other shown
// data sets (with all) the box carried into their points. The number of
// chosen data sets without a list.
int edit_peaks_in_box(ViewerObject* object, int i, const Region& box, int all, int keep);
// Sets flags[k] (one per peak of data set i) to 1 for the peaks kept: a
// peak inside the region (strictly, by its truncated position) is kept
// when keep is 1, one outside when keep is 0. A plane of a 3D object asks
// kAllPlanesQuestion: yes tests the box in every plane of the current
// orientation, no only in the current plane. The number of flags set
// (also in *kept when not null), or -1 when flags is too small.
int mark_peaks_in_region(const Region* region, ViewerObject* object, int i, std::span<unsigned char> flags, int keep,
                         int* kept);

// --- names -----------------------------------------------------------------------------

// "Remove non-annotated peaks" on the current object (the cube allowed):
// the shown data sets chosen keep only the peaks whose name holds a letter
// or a digit. The number of chosen data sets without a list, or -1 when
// there is no object.
int remove_non_annotated_peaks(ViewerState* state, ViewerObject* object);
// The edit of data set i: 1 when it had a list (now edited), 0 when not.
int keep_annotated_peaks(ViewerObject* object, int i);

// --- centre of an area ---------------------------------------------------------------

// "Center of gravity from area" on the shell's current object.
void centre_of_gravity_from_area(ShellRecord* shell);
// The peaks of data set i strictly inside the box (by w2; for a 2D data set
// by w1 too) are replaced by one peak of type 4 at their mean position
// (row 1.0 unless 2D), its intensity read from the data. The number of
// peaks replaced (0: the list stays as it is).
int centre_of_box_peaks(ViewerObject* object, int i, const Region& box);

// --- centres of clusters ---------------------------------------------------------------

// The current object of the state when it is a spectrum a centre command
// works on (the command guard's refusal shown otherwise); null then.
ViewerObject* centre_command_object(ViewerState* state);

// "Center of gravity from cluster" on the shell's current object: the
// setting "peak_cluster_gravity" ("%f %d": the largest coupling in Hz,
// default 20.0, and the centre mode, default 0) edited, then the centres.
void centre_of_gravity_from_cluster(ShellRecord* shell);
// The cluster fields of the header: distances along both axes of the
// coupling in points (0 for an axis without a Hz scale), cluster mode 3,
// largest cluster 30, level 0.1.
void set_cluster_centre_parameters(SpectrumHeader* header, float max_coupling);
// Sorts the list of data set i by w1 and replaces it by one unnamed peak of
// type 0 per cluster: mode 0 the rounded mean position, mode 1 the rounded
// intensity-weighted centre, each with the cluster's largest intensity;
// mode 2 its most intense member. The number of peaks, or -1 ("Error: wrong
// clist" for a refused cluster list; the list then stays sorted by w1).
int centre_peaks_of_clusters(ViewerObject* object, int i, float max_coupling, int mode);

// --- undo ------------------------------------------------------------------------------

// Every data set with an undo copy gets that copy back (kept for another
// Undo); a data set without one keeps its list. The number of data sets
// without an undo copy.
int undo_peak_edits(ViewerObject* object);
