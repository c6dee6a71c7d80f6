#pragma once
// The bucket nearest to a plot position, the buckets around a position, the
// classes of the axis-unit codes of statistics plots and the check of an MS
// table's bucket masses.
//
// Bucket descriptors are read as [0] centre on the first axis, [1] and [2]
// its bounds, [3] centre on the second axis, [4] and [5] its bounds.
#include <vector>

#include "platform/win_types.h"

struct BucketTable;
struct ViewerState;

// The 0-based position in the table's list of used buckets of the bucket
// nearest to (x, y); -1 when none qualifies or the table kind has no rule.
// y below 0 compares the first axis alone for LC-MS tables. Without a
// distance window and unless ranges are ignored, only buckets whose bounds
// hold the position strictly qualify; with a window (two values) a bucket
// is left out only when it is at least the window away on every compared
// axis. marks (one int per used bucket, may be null) receives 1 for every
// candidate of the one-axis NMR and LC-MS rules.
int find_nearest_bucket(const BucketTable* table, double y, double x, int ignore_ranges, int* marks,
                        const double* window);

// The bucket nearest to position (entry 0, an index into all buckets) and
// its neighbours up to n steps away, in the order -n .. n. NMR and POINT
// tables must be 1D ("NMR or POINT tables must have 1D origin", -1); LC-MS
// tables take the nearest bucket of each mass step and end the list with
// -1; other kinds "Not yet implemented ", 0. The number of entries.
int stat_buckets_near(const BucketTable* table, double position, std::vector<int>* list, int n);

// The four classes of the unit codes 0 .. 11 (c and c + 6 are the 1D and
// 2D forms of one unit): {0, 1, 6, 7}, {2, 8}, {3, 4, 9, 10}, {5, 11}.
bool stat_unit_class0(int code);
bool stat_unit_is_class2(int code);
bool stat_unit_is_class3(int code);
bool stat_unit_is_class5(int code);
// Whether b is in the class of a; false for a outside 0 .. 11.
bool stat_units_compatible(int a, int b);

// The table of the current workspace, null when there is none.
BucketTable* stat_current_table(ViewerState* state);

// Special Tools > "Check MS Buckets": the bucket masses of an MS table for
// which no sum formula exists, written to "impossible_masses" in the
// session folder and offered for taking out.
void stat_check_ms_buckets(plat::Window widget, void* window, void* call_data);
