#pragma once
// Column peak lists of 2D and 3D spectra and the sorts their users rely on.
//
// A ColumnPeakList is one block of three int32 columns of 65,536 entries:
// entry i of column c is element c * 65,536 + i. In the peak form column 0
// holds the w1 position (row), column 1 the w2 position (column) and column 2
// the signed intensity. Entry 0 is the start guard (-65,536, -65,536, 0), the
// entry after the last peak the end guard (65,536, 65,536, 0); the entry
// count, both guards included, travels beside the block.
#include <cstddef>
#include <cstdint>
#include <span>

#include "data/list_sorts.h"
#include "data/ms_records.h"  // MsPeakEntry
#include "data/plist_records.h"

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

// --- layout checks, sorts, filtering, counted blocks and the coordinate recorder ---

// Checks the guards of a peak-form list of n entries: col0 = col1 in entries
// 0 and n - 1 and col0[0] = -col0[n - 1]. A count outside 2 .. 65,536 fails
// at once. On failure prints "Error, list layout wrong !", the count and
// entries 0, n - 2, n - 1 and n (those inside the block) to the console. 0 or
// -1.
int plist_check_layout(const ColumnPeakList* list, int n);
// Checks that column (0, 1 or 2) is non-decreasing over entries 1 .. n - 1,
// the end guard included; lists of fewer than 3 entries pass. On failure a
// console line with n. 0 or -1 (also for a column or count out of range).
int plist_check_sorted(const ColumnPeakList* list, int n, int column);

// Quicksorts of keys[first .. last] (inclusive), not stable; companion[i]
// moves along with keys[i] (the keys alone are sorted when it is null).
void qsort_int_asc_pair(std::int32_t* keys, std::int32_t* companion, int first, int last);
void qsort_ints(std::int32_t* keys, int first, int last);
void qsort_float_asc_pair(float* keys, std::int32_t* companion, int first, int last);
void qsort_float_desc_pair(float* keys, std::int32_t* companion, int first, int last);
// Texts in byte-wise descending order (the greatest first); the text
// pointers move, the texts stay where they are. A null pointer counts as the
// empty text.
void qsort_strings(const char** keys, std::int32_t* companion, int first, int last);
void qsort_strings(char** keys, std::int32_t* companion, int first, int last);
// Sorts entries first .. last of the list by column (0, 1 or 2) ascending;
// the other columns and companion[i] (when given) move along.
void plist_sort_by_column(ColumnPeakList* list, std::int32_t* companion, int first, int last, int column);

// Keeps the peaks (entries 1 .. *n - 2) of a list with the given column
// stride whose (col0, col1) lies inside at least one of the n_areas areas
// (four floats each: w1 low, w1 high, w2 low, w2 high, points, bounds
// inclusive), in order, all three columns moving; writes the end guard
// after the last kept peak and sets *n to kept + 2. A count outside
// 2 .. stride leaves the list as it is.
void plist_filter(const float* areas, int n_areas, std::int32_t* list, long stride, int* n);
void plist_filter(const float* areas, int n_areas, ColumnPeakList* list, int* n);

// Reads the counted block of the companion file with extension ext into the
// list and sets *n. A file that cannot be read, or a block whose count lies
// outside 2 .. 65,536 or whose content is shorter than 4 + 12 n bytes
// ("I/O ERROR" code 4 for the last two), gives -1 with the list and *n
// untouched. 0 on success.
int read_plist_block(const SpectrumHeader* header, const char* ext, ColumnPeakList* list, int* n);
// Reads the block ext_a into the list (-1 on failure) and ext_b into a
// second one (-2), then writes b's entries 1 .. count_b - 1 (its end guard
// included) from a's end guard on: *count_a becomes count_a + count_b - 2.
// A join past 65,536 entries takes fewer of b's entries and ends with the
// end guard at entry 65,533. 0.
int read_and_join_plist_blocks(const SpectrumHeader* header, ColumnPeakList* list, int* count_a, int* count_b,
                               const char* ext_a, const char* ext_b);

// The recorder of drawn coordinate runs is the contour polyline capture of
// the display (runs of a count k and k (x, y) int16 pairs in its buffer).
// Switches it off and clears its buffer and its three positions.
void coord_pairs_reset();
// Adds dx to every x and dy to every y of the runs from word offset `from`
// to the write position (16-bit wrap-around); stops at a run that would
// pass the write position.
void coord_pairs_shift(std::size_t from, int dx, int dy);
// Adds dx and dy to each of the k (x, y) pairs of pairs (16-bit wrap-around).
void coord_pairs_add(std::int16_t* pairs, int dx, int dy, int k);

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
// The run clist_build_clusters hands its arguments to: a test may put in one
// that stands for the clustering (same arguments and result); null puts the
// builder back. Returns the run used before.
using ClusterBuildRun = int (*)(const SpectrumHeader* header, ColumnPeakList* plist, int n, ColumnPeakList* clist,
                                int* cn, int show_info);
ClusterBuildRun clist_build_clusters_set_run(ClusterBuildRun run);

// Numbers the clusters of a cluster list of cn entries -1, -2, ... in list
// order, sorts each cluster's members by falling |intensity| and fills
// infos[1 ..] (infos[0].members gets the count). At most kClusterMax - 1
// clusters (LIST ERROR 5 beyond) and no more than infos holds; the walk
// stops at the first broken header. Returns the count.
int clist_cluster_stats(ColumnPeakList* clist, int cn, std::span<ClusterInfo> infos);

// Read-outs of the cluster whose header is entry h. A header outside the
// block, or one whose members would pass it, gives 0 with the positions
// unchanged.
// Intensity-weighted centre; the mean intensity. When intensities of mixed
// sign cancel so far that the centre leaves the box of the members (or sum
// to 0), the position of the member of largest magnitude (the first of
// equals) instead: a centre always lies among the members.
double clist_cluster_centre(const ColumnPeakList* clist, int h, double* w1, double* w2);
// Mean position; the mean intensity.
double clist_cluster_mean(const ColumnPeakList* clist, int h, double* w1, double* w2);
// Position of the most intense positive member (the first of equal ones);
// its intensity, or 0 with the positions unchanged when none is positive.
int clist_cluster_max(const ColumnPeakList* clist, int h, int* w1, int* w2);
// The largest member intensity, at least 0 for clusters of more than one.
int clist_cluster_max_intensity(const ColumnPeakList* clist, int h);


// Clusters the data set's stored peak lists p1l and p2l into c1l and c2l
// (single-peak clusters when both distances are below 1; the info line
// while a list of more than 3,000 entries is clustered), then joins both
// into c1l and leaves c2l with the guards only. 1, or the code of the step
// that failed: reading p1l -1, clustering it -2 (single clusters -3),
// writing c1l -4; the same for p2l -5 .. -8; joining -9, writing the joined
// c1l -10, the empty c2l -11.
int cluster_two_regions(SpectrumHeader* header, ColumnPeakList* plist, ColumnPeakList* clist);
// The run cluster_two_regions hands its arguments to (a test's stand-in for
// the stored lists and the clustering); null puts the analysis back. Returns
// the run used before.
using ClusterRegionsRun = int (*)(SpectrumHeader* header, ColumnPeakList* plist, ColumnPeakList* clist);
ClusterRegionsRun cluster_two_regions_set_run(ClusterRegionsRun run);
