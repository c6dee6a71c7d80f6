#pragma once
// Symmetry partners of 2D peaks across the diagonal of a data set whose axes
// may differ in size: the diagonal is w1 = r * w2 with r = SI(w1) / SI(w2),
// and mirroring maps (w1, w2) to (r * w2, w1 / r).
//
// Column lists are three int32 columns of a fixed stride (65,536 for peak
// lists, 16,384 in the build-up fit): column 0 w1, column 1 w2, column 2 a
// value (here the index of the peak in the list it came from).
#include <cstdint>

struct SpectrumHeader;
struct Region;
struct ClusterInfo;

// The region moved across the diagonal with the size of each axis' range
// kept, clamped to the data set.
void sym_mirror_region(const SpectrumHeader* header, const Region* region, Region* mirrored);
// Splits entries 1 .. count-2 of a peak-form list (stride 65,536) into
// "below" (w1 > r * w2, unchanged) and "above" (mirrored), column 2 the entry
// index; both get their guards, are sorted by column 0 and hold their count
// (entries + 2) in entry 0 of column 0. 0, or -1 when a side is empty or the
// list has fewer than 3 entries.
int sym_split_column_list(const SpectrumHeader* header, const std::int32_t* list, int count, std::int32_t* below,
                          std::int32_t* above);
// The same for records 1 .. n of a cluster statistics list (positions
// truncated, column 2 the record number); the lower list's count goes to
// *below_count. 0 or -1.
int sym_split_cluster_list(const SpectrumHeader* header, const ClusterInfo* infos, std::int32_t* below,
                           std::int32_t* above, int* below_count);
// Among the entries of list b from window_start up to (not including)
// window_end whose column 1 differs from entry a's by less than tolerance,
// the nearest to a (the first on equal squared distance; none at 2^30 or
// more): its column 2 value, or 0 when there is none. All three point at
// column-0 entries of lists of the given stride.
int sym_nearest_partner(const std::int32_t* a, const std::int32_t* window_start, const std::int32_t* window_end,
                        int tolerance, long stride);
// Fills partners[0 .. count-2] (0 = none, else the partner's entry index)
// for a peak-form list, with the search radius in ppm.
void sym_find_partners(const SpectrumHeader* header, const std::int32_t* list, int count, int* partners,
                       float radius_ppm);
// Links the symmetry partners of a cluster statistics list (15 points both
// ways): each linked record gets the other's number in reserved[0].
void sym_link_cluster_partners(const SpectrumHeader* header, ClusterInfo* infos);
// matches[k] = column 2 of the nearest entry of b for entry k of a (0 =
// none); both lists (stride 16,384) hold their count in entry 0 of column 0
// and their entries from 1 on, sorted by column 0.
void sym_match_peaks(const std::int32_t* a, const std::int32_t* b, int* matches, int tolerance_w2, int tolerance_w1);
