#pragma once
// Carrying a peak edit of one spectrum into the other spectra on screen:
// the other data sets of the same object and every data set of the other
// objects, chosen by their data-set path or by the peak's chemical shift.
#include "data/shared_records.h"

struct ViewerObject;
struct ViewerState;

// Edit codes.
inline constexpr int kPeakEditAdd = 1;
inline constexpr int kPeakEditRemove = 2;
inline constexpr int kPeakEditIntersect = 3;
inline constexpr int kPeakEditMerge = 4;
inline constexpr int kPeakEditRename = 5;
inline constexpr int kPeakEditCopyList = 6;
// Target selection bits.
inline constexpr int kPeakTargetByPosition = 1;
inline constexpr int kPeakTargetByPath = 2;

// Runs the edit op of data set i of object on every selected target (the
// other data sets of the object, then those of the other objects of the
// viewer); ops 1 to 5 set the target's peaks_changed. With redraw each other
// object's overlay is redrawn. record may be null for ops 3, 4 and 6 (then
// only the path selects). 1 when a target was edited, else 0.
int propagate_peak_edit(ViewerState* state, ViewerObject* object, int i, const PeakRecord* record, int op,
                        int redraw, int flags);

// The per-target edits. Each answers the target's list after the edit, or
// null when nothing was done (a removal that empties the list answers null
// too).
PeakRecord* add_peak_copy(ViewerObject* object, int j, const PeakRecord& record);
PeakRecord* remove_equal_peak(ViewerObject* object, int j, const PeakRecord& record);
PeakRecord* rename_equal_peak(ViewerObject* object, int j, const PeakRecord& record);
// Ops 3 and 4: both data sets hold the merged list of data set i of
// object_a and data set j of object_b.
PeakRecord* merge_data_set_lists(ViewerObject* object_a, ViewerObject* object_b, int i, int j, int op);

// Which target axes (bit 1 axis 1, bit 2 axis 2) the source's axis 1 and
// axis 2 map to, from the first visible data sets of both objects.
void axis_relation(ViewerObject* object_a, ViewerObject* object_b, int* mask_w1, int* mask_w2);
// The record carried through the ppm axes into data set j of object_b
// (w1 and w2 replaced, everything else kept). 1, or 0 when it falls
// outside the target's points or a header is missing.
int map_peak_to_data_set(ViewerObject* object_a, int i, const PeakRecord& record, ViewerObject* object_b, int j,
                         PeakRecord* mapped);
