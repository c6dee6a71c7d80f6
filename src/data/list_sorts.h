#pragma once
// The sorts of MS peak records, column peak lists and key arrays that the
// readers, the drawing code and the numerics rely on.
#include <cstdint>

#include "data/ms_records.h"  // MsPeakEntry
#include "data/plist_records.h"

// In-place quicksorts of MS peak records between the indexes first and last
// (inclusive); whole records move. Not stable.
// By intensity, largest first.
void qsort_ms_peaks_by_intensity(MsPeakEntry* records, int first, int last);
// By mass (the first field), ascending.
void qsort_ms_entries_by_first(MsPeakEntry* records, int first, int last);
// By retention time, ascending.
void qsort_ms_peaks_by_time(MsPeakEntry* records, int first, int last);

// Sorts the intensities from first to last (inclusive pointers into column 2
// of a ColumnPeakList) by falling magnitude; the entries 65,536 and 131,072
// words before each (columns 1 and 0) move along.
void clist_sort_members(std::int32_t* first, std::int32_t* last);

// Sorts keys[first .. last] (inclusive) in descending order and moves
// companion[i] along with keys[i]; equal keys in no defined order.
void qsort_int_desc_pair(std::int32_t* keys, std::int32_t* companion, int first, int last);

// Sorts keys[first .. last] (inclusive) in descending order and moves
// companion[i] along with keys[i].
void qsort_double_pair(double* keys, std::int32_t* companion, int first, int last);
// Sorts keys[first .. last] (inclusive) in ascending order.
void qsort_doubles(double* keys, int first, int last);
// Sorts the int32 values from first to last (inclusive pointers into one
// column of a list) ascending; the entries stride and 2 * stride words after
// each (the two following columns) move along. plist_sort(list, &list[n - 1],
// 65,536) sorts a whole peak-form list by w1 with its guards in place.
void plist_sort(std::int32_t* first, std::int32_t* last, long stride);
// Sorts the int32 values from first to last (inclusive pointers) ascending;
// n_after entries at +stride, +2 stride ... and n_before entries at -stride,
// -2 stride ... of each value move along (the other columns of a list:
// column 1 of a ColumnPeakList is sorted with n_after 1, n_before 1 and
// stride 65,536).
void qsort_int_columns(std::int32_t* first, std::int32_t* last, int n_after, int n_before, long stride);
// Removes, from entry start to entry *n - 1, every entry whose column 0 is
// not positive (0 or negative marks a deleted entry), keeping the others in
// order with their columns 1 and 2; *n drops by the number removed. A count
// outside 0 .. 65,536 or a start outside 0 .. *n leaves the list as it is.
void plist_compact(ColumnPeakList* list, int* n, int start);
