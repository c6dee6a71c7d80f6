#pragma once
// Peak lists and boxes for automatic patterns: picking a spectrum above the
// noise of a noise area, counting in how many lists a peak position occurs,
// clustering peaks into boxes, widening the boxes and making a pattern of
// them; and the automatic pattern of one spectrum.
//
// Peak lists are ColumnPeakLists with both guards (count 2 when empty; in
// 1D column 0 holds the point index). A box list holds four int columns of
// `stride` entries each: first-axis low, first-axis high, second-axis low,
// second-axis high index; entry i is the box of peak i of its peak list.
// Indices of entries at or past the stride have no box.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

struct ColumnPeakList;
struct Pattern;
struct SpectrumHeader;

inline constexpr int kBoxStride = 8192;
// The most items combichem_pattern_from_boxes stores.
inline constexpr int kCombichemMaxItems = 2046;

// A box list of stride entries per column, zeroed.
struct BoxList {
    explicit BoxList(int stride_ = kBoxStride) : stride(stride_), data(4 * static_cast<std::size_t>(stride_), 0) {}
    std::int32_t* columns() { return data.data(); }
    int stride;
    std::vector<std::int32_t> data;
};

// The entries of one spectrum picked with one noise threshold.
struct PeakCache {
    int count = 0;
    int threshold = -1;
    std::vector<std::int32_t> entries;  // (first, second, value) per entry, guards included
};

// Picks the spectrum above the noise threshold of the noise area (ppm; left,
// right on the second axis, bottom, top on the first); level 1 uses the
// factor 10.0, level 2 2.5, others the given factor (null: 15.0). cache may
// be null. The threshold used (0 or more), or -1 after a message.
int auto_peak_pick(SpectrumHeader* header, ColumnPeakList* list, int* count, int level, const double* factor,
                   PeakCache* cache, float noise_left, float noise_right, float noise_bottom, float noise_top);

// How many picks with a cache asked it, and how many it answered, since
// the last reset (GUI thread; for measurements).
void peak_cache_counts(long* lookups, long* hits);
void peak_cache_counts_reset(void);

// 1 when an entry 1 .. count - 2 lies at exactly (first, second).
int peak_list_has_position(const ColumnPeakList* list, int count, int first, int second);
// marks[i] = 1 for each entry 1 .. count - 2 within the tolerance on both
// axes, else 0 (marks holds count entries). 1 when any entry was marked.
int peak_list_mark_near(const ColumnPeakList* list, int count, int first, int second, const int tolerance[2],
                        std::uint8_t* marks);
// Counts the peaks of the new list into the counting list (see the counting
// rules of the automatic patterns); the new positions are appended with
// their boxes when box lists are given. 0, or -1 when the counting list is
// full (the entries that fit are kept).
int peak_list_count_add(ColumnPeakList* counting, const ColumnPeakList* added, int* counting_count, int added_count,
                        const int tolerance[2], std::int32_t* boxes_out, const std::int32_t* boxes_in, int stride);

// Lowers each counting entry near a peak of the new list by one, once per
// call; nothing is appended.
void peak_list_count_subtract(ColumnPeakList* counting, const ColumnPeakList* removed, int counting_count,
                              int removed_count, const int tolerance[2]);

// An exclusion box in ppm: left, right (second axis; the only axis in 1D),
// bottom, top (first axis).
using ExclusionBox = std::array<float, 4>;
// 1 when index lies strictly inside one of the n ranges (low, high).
int point_in_ranges(int index, const int* lows, const int* highs, int n);
// 1 when (first, second) lies strictly inside both ranges of one box.
int point_in_boxes(int first, int second, const int* second_lows, const int* second_highs, const int* first_lows,
                   const int* first_highs, int n);
// Drops the peaks strictly inside an exclusion box (1D: the range of left
// and right on the only axis); the kept ones move down.
void peak_list_drop_excluded(const SpectrumHeader* header, ColumnPeakList* list, int* count,
                             std::span<const ExclusionBox> boxes);
// Keeps the peaks whose value is at least minimum, moving their boxes
// (boxes may be null) along.
void peak_list_keep_counted(ColumnPeakList* list, int* count, int minimum, std::int32_t* boxes, int stride);

// What pick_and_count_peaks needs beside the lists: exclusion boxes,
// cluster distances and merge tolerances (ppm, first and second axis), the
// noise factor (null: the picker's default) and the noise area (ppm: left,
// right, bottom, top).
struct PeakCountSettings {
    std::span<const ExclusionBox> exclusions;
    float cluster[2] = {0.0f, 0.0f};
    float merge[2] = {0.0f, 0.0f};
    const double* noise_factor = nullptr;
    float noise[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
// Reads the spectrum's header into work, picks it (retried at the factors
// 10.0 and 2.5 while nothing is found), drops the excluded peaks, clusters
// them and counts them into the counting list. 0, or -1 when the header
// cannot be read or picking fails. A full counting list keeps what fits
// and names the spectrum in a warning line.
int pick_and_count_peaks(SpectrumHeader* work, const char* path, ColumnPeakList* pick, int* pick_count,
                         PeakCache* cache, const PeakCountSettings& settings, ColumnPeakList* counting,
                         int* counting_count);
// The same, ending with peak_list_count_subtract.
int pick_and_discount_peaks(SpectrumHeader* work, const char* path, ColumnPeakList* pick, int* pick_count,
                            PeakCache* cache, const PeakCountSettings& settings, ColumnPeakList* counting,
                            int* counting_count);

// Centre (integer parts) and bounding box {first low, first high, second
// low, second high} of the members of one cluster (n entries of the three
// columns, stride kPlistLength apart).
void cluster_centre_and_box(const std::int32_t* members, int n, int centre[2], int box[4]);
// Clusters the list into boxes (distances in points per axis); the list
// becomes one entry per cluster. 0, or -1 when clustering fails (the list
// as it was).
int peak_list_cluster_boxes(const SpectrumHeader* header, ColumnPeakList* list, int* count, std::int32_t* boxes,
                            int stride, const int distance[2]);
// Widens every box by the half sizes (ppm) of its region (aromatic above
// 5.5 ppm on the second axis, aliphatic at or below), clipped to the data.
// On a 1D spectrum the region and the first sizes come from the only axis
// and the absent axis's box columns stay as they are.
void boxes_widen(const SpectrumHeader* header, float aromatic_1, float aromatic_2, float aliphatic_1,
                 float aliphatic_2, std::int32_t* boxes, int stride, const ColumnPeakList* list, int count);
// A new pattern of the boxes (owned by the caller), or null.
Pattern* combichem_pattern_from_boxes(const SpectrumHeader* header, const ColumnPeakList* list, int count,
                                      const std::int32_t* boxes, int stride, const char* name,
                                      const char* description);

// Counts the picked peaks into a new counting list (tolerance = distance,
// points), sorts and clusters them into boxes, widens the boxes by the
// sizes (ppm, both regions alike) and makes the pattern of them with name as
// name and description. Null when no box is left.
Pattern* combichem_pattern_from_peaks(const SpectrumHeader* header, const ColumnPeakList* peaks, int n,
                                      const int distance[2], float size_1, float size_2, const char* name);

// The pattern of boxes around the peaks of a spectrum read from disk, every
// setting taken from its axes. Null when picking fails or no box is left.
Pattern* auto_pattern_from_spectrum(SpectrumHeader* header);
