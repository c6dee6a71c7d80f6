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
#include <span>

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

// Statistics of one cluster of a cluster-form list (40 bytes), in an array
// indexed from 1; element 0 carries only the cluster count in `members`.
// The symmetry search writes the partner cluster's number into reserved[0]
// (0 when none).
struct ClusterInfo {
    std::int32_t header_index;    // index of the cluster's header entry
    std::int32_t members;         // member count
    std::int32_t seed_intensity;  // intensity of the seeding peak
    std::int32_t reserved[3];
    float centre_w1;  // centre of the bounding range, points
    float centre_w2;
    float half_w1;  // half extent, (max - min + 1) / 2
    float half_w2;
};
static_assert(sizeof(ClusterInfo) == 40);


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

struct SpectrumHeader;
// Writes entries 0 .. n-1 of the list as the counted block (n, then the
// three columns, padded to whole 1,024-byte blocks with one more block when
// the content ends on a boundary) in the data set's byte order, as the
// companion file with extension ext. The writer's result (negative on
// failure).
long write_plist_block(const SpectrumHeader* header, const char* ext, const ColumnPeakList* list, int n);
// Most clusters a cluster list numbers.
inline constexpr int kClusterMax = 16382;
// One cluster per peak of a peak-form list of n entries (guards included):
// start guard, a header (-1, 1, intensity) and the peak for each of at most
// 16,380 peaks (LIST ERROR 5 beyond), end guard; *cn = 2 x peaks + 2. 0, or
// -1 when the result's layout is wrong.
int clist_single_clusters(const ColumnPeakList* plist, int n, ColumnPeakList* clist, int* cn);

// --- raw peak picking ----------------------------------------------------------------
//
// Every point above threshold that is a strict local maximum and every point
// below -threshold that is a strict local minimum, as a peak-form list with
// both guards: (w1 point, w2 point, value), 1-based, 1D peaks with w2 = 1.
// The picking stops when the list holds 65,535 entries.

struct DataSetMSView;

// Sign modes of the pickers.
inline constexpr int kPickBothSigns = 0;
inline constexpr int kPickPositive = 1;
inline constexpr int kPickNegative = 2;

// Picks a 2D data set (the whole matrix at full resolution, read through fd;
// the outermost rows and columns are never peaks; with diagonal_gap > 0 the
// points with c * SI[0] / SI[1] - gap < r < c * SI[0] / SI[1] + gap are
// passed over); a 1D data set goes to pick_peaks_1d (ms: the data set's MS
// view for mass spectra, may be null). With ask set, more than 1,000 entries
// in the interactive mode ask whether the noise area is right: No gives -1
// with the list filled. 0 or -1 (memory or read failures, with a console
// line).
int pick_peaks_from_data(DataSetMSView* ms, SpectrumHeader* header, ColumnPeakList* list, int* n, int threshold,
                         int diagonal_gap, int fd, int sign_mode, int level2, int ask);

// Picks a 1D trace: data (SI[0] values) when given, else the mass
// spectrum's current scan row (DataTypeCode 4, dominance window 0) or the
// data set's trace. A peak must dominate the window of w points to its right
// and w - 1 to its left (w = window, 0 meaning 1); with level2 above the
// threshold, positive peaks at or below level2 must be the largest of 7
// points. 0 or -1.
int pick_peaks_1d(DataSetMSView* ms, SpectrumHeader* header, const std::int32_t* data, ColumnPeakList* list,
                  int* n, int sign_mode, int window, int threshold, int level2);

// 1 when no value of the 2r + 1 points centred on point is greater than it.
int is_max_within(const std::int32_t* point, int r);

// --- peak clustering -------------------------------------------------------------------
//
// Clustering turns a peak-form list into the cluster form: between the same
// guards, one header (-cluster number, member count, seed intensity) per
// cluster followed by its members. The parameters come from the data set's
// header: neighbour half widths D2 (w1) and D3 (w2), the mode D4 by which
// later passes tighten them (1 level, 2 distances, 3 both), the maximum
// cluster size D10 and the level D11, the fraction of the seed's intensity a
// member must exceed.

// Checks the guards and the header walk of a cluster-form list of n entries.
// On a fault it prints the entries around it to standard output, waits for
// return on standard input and gives -1; else 0.
int clist_check_layout(const ColumnPeakList* clist, int n);

// Level and half widths of clustering pass p (0 .. 8) for the header's
// parameters.
struct ClusterPass {
    float level;
    int d1;
    int d2;
};
ClusterPass cluster_pass_parameters(const SpectrumHeader* header, int pass);

// Clusters a peak-form list of n entries sorted by w1 into clist (*cn
// entries, guards included). The peak list is consumed: taken peaks get
// w1 = 0, dissolved clusters are put back into it. show_info shows
// "Calculating clusters ..." on the info line while it runs. 0, or -1 for a
// corrupt or unsorted input (nothing written) or a cluster list that would
// overflow.
int clist_build_clusters(const SpectrumHeader* header, ColumnPeakList* plist, int n, ColumnPeakList* clist, int* cn,
                         int show_info);

// Numbers the clusters of a cluster list of cn entries -1, -2, ... in list
// order, sorts each cluster's members by falling |intensity| and fills
// infos[1 ..] (infos[0].members gets the count). At most kClusterMax - 1
// clusters (LIST ERROR 5 beyond) and no more than infos holds; the walk
// stops at the first broken header. Returns the count.
int clist_cluster_stats(ColumnPeakList* clist, int cn, std::span<ClusterInfo> infos);

// Read-outs of the cluster whose header is entry h. A header outside the
// block, or one whose members would pass it, gives 0 with the positions
// unchanged.
// Intensity-weighted centre (the unweighted mean when the intensities sum to
// 0); the mean intensity.
double clist_cluster_centre(const ColumnPeakList* clist, int h, double* w1, double* w2);
// Mean position; the mean intensity.
double clist_cluster_mean(const ColumnPeakList* clist, int h, double* w1, double* w2);
// Position of the most intense positive member (the first of equal ones);
// its intensity, or 0 with the positions unchanged when none is positive.
int clist_cluster_max(const ColumnPeakList* clist, int h, int* w1, int* w2);
// The largest member intensity, at least 0 for clusters of more than one.
int clist_cluster_max_intensity(const ColumnPeakList* clist, int h);

