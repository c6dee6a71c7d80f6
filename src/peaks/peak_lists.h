#pragma once
// Operations on the peak list of a data set: the arrays, the undo copy,
// equality and region tests, the column form, the volume list, MS relative
// intensities, the peak under the pointer and the merging of two lists.
//
// A list is a std::vector<PeakRecord> whose size is its count; an empty
// vector is the list without peaks. Functions answering a PeakRecord* give
// the first record of the new list, or null when it is empty (or could not
// be made).
#include <cstdint>
#include <span>
#include <vector>

#include "data/shared_records.h"

struct GrRect;
struct Multiplet;
struct Region;
struct SpectrumHeader;
struct ViewerObject;
struct VolumeRecord;

// --- arrays --------------------------------------------------------------------------

// Replaces the slot by n zeroed records (n <= 0 or no memory: empty).
PeakRecord* peak_list_alloc(std::vector<PeakRecord>& slot, int n);
// Replaces the slot by a copy of source.
PeakRecord* peak_list_copy(std::vector<PeakRecord>& slot, std::span<const PeakRecord> source);
// The old records followed by copies of the new ones; without memory the
// list stays as it was (and the result is null).
PeakRecord* peak_list_append(std::vector<PeakRecord>& list, std::span<const PeakRecord> records);
// The list without record i (order kept); an index outside leaves it.
PeakRecord* peak_list_remove(std::vector<PeakRecord>& list, int i);
// The first `kept` records whose flag is set, in their order (kept 0: empty).
PeakRecord* peak_list_compact(std::vector<PeakRecord>& list, std::span<const unsigned char> keep_flags, int kept);
// Sorts records first..last (bounds included, clamped to the list) by w1
// ascending; equal keys have no defined order.
void peak_list_sort_w1(std::span<PeakRecord> list, int first, int last);

void set_peak_type(PeakRecord* peak, int type);
void set_peak_intensity(PeakRecord* peak, int32_t value);
void set_peak_volume(PeakRecord* peak, double volume);

// Undo copy of data set i. save 1: a fresh copy of a non-empty list becomes
// the undo copy (the copy, or null for an empty list, which keeps the older
// copy). save 0: the list becomes a fresh copy of the undo copy (kept for
// a second restore); without one the list is emptied and null answered.
PeakRecord* undo_swap_peak_list(ViewerObject* object, int i, int save);

// --- tests ----------------------------------------------------------------------------

// 1 when the three positions differ by less than 0.01 points each, or by
// less than tolerance[0..2] when a tolerance triple is given.
int peaks_equal(const PeakRecord& a, const PeakRecord& b, const float* tolerance = nullptr);
// 1D: first column < trunc(w2) < last column.
int peak_inside_range(const Region* region, const PeakRecord* peak);
// 2D: strictly inside the rows by trunc(w1) and the columns by trunc(w2).
int peak_inside_region_2d(const Region* region, const PeakRecord* peak);
// The in-plane pair of a 3D peak for the orientation (0: w1, w2 in plane
// w3; 1: w1, w3 in plane w2; 2: w2, w3 in plane w1). Without a region 1 and
// the pair; with one 1 (and the pair) when trunc of the plane coordinate is
// `plane` and the truncated pair lies strictly inside, else 0.
int peak_in_plane_region(const Region* region, const PeakRecord* peak, float* out_a, float* out_b, int plane,
                         int orientation);
// 1 when trunc of the multiplet's first and last line lie within the
// region's columns, bounds included.
int peak_region_inside(const Region* region, const Multiplet* multiplet);
// 1 when some data set of the object has a peak list.
int object_has_peak_list(const ViewerObject* object);

// --- conversions ----------------------------------------------------------------------

// Text shown when a list does not fit its column form.
inline constexpr const char kPeakListTooLargeForColumns[] = "peak list to large";

// Column form (three int32 columns of `stride` entries) into records 0..n-1
// from entries 1..n; swap exchanges the columns. type and w4 are left. n,
// or -1 when the forms are too small.
int clist_to_peaks(std::span<const int32_t> clist, int n, int stride, std::span<PeakRecord> records, int swap);
// Records into the column form with both guards and the count n + 2; more
// than stride - 2 peaks show "peak list to large" and are cut. The number
// of peaks converted, or -1 when the form is too small.
int peaks_to_clist(std::span<const PeakRecord> records, std::span<int32_t> clist, int stride);
// Copies the volume list's values into the records (1D and 2D headers: the
// intensity too); a list of another kind than 2 has its volumes scaled by
// the data set's intensity factor and reports "volumes re-scaled\n". The
// number of records filled.
int apply_vlist(SpectrumHeader* header, std::span<PeakRecord> records, std::span<const VolumeRecord> vlist);
// MS 1D data set i: every volume = 100 x intensity / the largest intensity.
void ms_relative_intensities(ViewerObject* object, int i);

// --- the peak under the pointer ----------------------------------------------------

inline constexpr const char kNoPeaksShown[] =
    "You must first create peaks (e.g. Manual pick, Auto pick)\nor if peaks exist, make them visible";
inline constexpr const char kMoveCursorCloser[] =
    "You must move cursor closer to an existing (visible) peak\nperhaps first zoom into the spectrum";
// Distance reported when no peak was counted.
inline constexpr float kNoPeakDistance = 1073741824.0f;

// 0 with the data set and index of the shown peak nearest to the pointer
// (window pixels), or -1 (with messages: the reason shown).
int find_nearest_peak(ViewerObject* object, int x, int y, int* data_set, int* index, int messages);
// The searches of one data set: index of the accepted peak or -1; the
// smallest distance (squared in 2D and in a plane) found, kNoPeakDistance
// when none was counted.
int nearest_peak_1d(const Region* region, const GrRect* rect, std::span<const PeakRecord> peaks, int x,
                    float* distance);
int nearest_peak_2d(const Region* region, const GrRect* rect, std::span<const PeakRecord> peaks, int x, int y,
                    float* distance);
int nearest_peak_in_plane(const Region* region, const GrRect* rect, std::span<const PeakRecord> peaks, int x, int y,
                          int orientation, int plane, float* distance);
// The search of data set i by its object's kind (1D, 2D or the shown plane
// of a cube): index of the accepted peak or -1; distance as above (may be
// null).
int nearest_peak_in_data_set(ViewerObject* object, int i, int x, int y, float* distance);

// --- merging ----------------------------------------------------------------------------

inline constexpr int kMergeIntersection = 3;
inline constexpr int kMergeUnion = 4;
// Mode 4: A followed by the peaks of B that no peak of A cancelled (each
// peak of A cancels the first uncancelled equal one); mode 3: the peaks of
// A with an equal one in B. Both lists become copies of the result. Its
// length, or -1 for another mode.
int merge_peak_lists(std::vector<PeakRecord>& list_a, std::vector<PeakRecord>& list_b, int mode,
                     const float* tolerance = nullptr);
