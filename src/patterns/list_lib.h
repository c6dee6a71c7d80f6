#pragma once
// Column peak lists of 2D and 3D spectra and the sorts their users rely on.
//
// A ColumnPeakList is one block of three int32 columns of 65,536 entries:
// entry i of column c is element c * 65,536 + i. In the peak form column 0
// holds the w1 position (row), column 1 the w2 position (column) and column 2
// the signed intensity. Entry 0 is the start guard (-65,536, -65,536, 0), the
// entry after the last peak the end guard (65,536, 65,536, 0); the entry
// count, both guards included, travels beside the block.
#include <cstdint>

#include "data/ms_records.h"  // MsPeakEntry

inline constexpr int kPlistLength = 65536;
inline constexpr std::int32_t kPlistGuard = 65536;

struct ColumnPeakList {
    std::int32_t data[3 * kPlistLength];

    std::int32_t* column(int c) { return data + c * kPlistLength; }
    const std::int32_t* column(int c) const { return data + c * kPlistLength; }
    std::int32_t& at(int c, int i) { return data[c * kPlistLength + i]; }
    std::int32_t at(int c, int i) const { return data[c * kPlistLength + i]; }
};
static_assert(sizeof(ColumnPeakList) == 786432);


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
