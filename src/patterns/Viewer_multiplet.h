#pragma once
// Multiplet trees of 1D spectra: the kind table, the list operations on a
// data set's multiplets, the tree queries, the stored item "multiplet"
// beside the data file (first line "$$#020930"), multiplets of multiplets,
// the classification of a peak selection and the multiplet at the cursor.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/multiplet_records.h"

struct GrRect;
struct PeakRecord;
struct Region;
struct SpectrumHeader;
struct ViewerObject;

// --- the stored item ----------------------------------------------------------------

// Marker line of the item and the item's companion extension.
inline constexpr char kMultipletItemMarker[] = "$$#020930";
inline constexpr char kMultipletItemName[] = "multiplet";

// Appends the multiplets of the item "<data file>.multiplet" to *list and
// sets *count to the list's new size. 0 (also when there is no item or it is
// empty), or -1 when the item lacks the marker line, cannot be read or memory
// runs out (nothing added then).
int read_multiplets(const SpectrumHeader* header, std::vector<Multiplet>* list, int* count);
// Stores the first count records of list as the item (one write replacing
// the file). The number of bytes written; -1 when writing fails or count is
// below 1 (the item is deleted then).
int write_multiplets(const SpectrumHeader* header, int count, const Multiplet* list);

// The item text of count records: the marker line, then one block per
// record. 0, or -1 ("out of memory") with *text unchanged.
int format_multiplets(const Multiplet* list, int count, std::string* text);
// Appends the block of one record (and of its components) to *text.
void format_multiplet(std::string* text, const Multiplet& multiplet);
// Reads the next block from text at *pos into *out (which starts all zero).
// 1 with a record, 0 when no record is yielded (no further block, a block
// without lines or with bad counts), -1 when memory runs out.
int parse_multiplet(std::string_view text, std::size_t* pos, Multiplet* out);
// The next non-empty line of text at *pos (without its newline); *pos moves
// past it. false at the end of the text.
bool next_line(std::string_view text, std::size_t* pos, std::string_view* line);

// Item limits of the reader: counts above this, or below 0, and trees
// nested deeper than kMultipletMaxDepth end the reading.
inline constexpr int32_t kMultipletMaxCount = 65536;
inline constexpr int kMultipletMaxDepth = 16;

// --- kinds ---------------------------------------------------------------------------

enum class MultipletKindId : int {
    singulet,
    doublet,
    triplet,
    quartet,
    quintett,
    hexett,
    septett,
    doublet_of_doublets,
};
inline constexpr int kMultipletKindCount = 8;
inline constexpr int kMultipletSearchKindCount = 7;

// One of the eight kind descriptors (they live as long as the program).
const MultipletKind* multiplet_kind(MultipletKindId id);
// Sets up the eight descriptors (again, with the same values). With table
// given: *table becomes the search kind table, septett, hexett, quintett,
// quartet, triplet, doublet, singulet, and *count 7. Returns 0.
int init_multiplet_kinds(std::vector<const MultipletKind*>* table, int* count);
// Item kind code: singulet 0, doublet 1, triplet 2, quartet 3, quintett 4,
// any other kind and none -1.
int multiplet_kind_code(const MultipletKind* kind);
// The kind of an item code, or none.
const MultipletKind* multiplet_kind_for_code(int code);

// --- list operations ----------------------------------------------------------------

// True when b is a component made from a (or the other way round): both hold
// the same positions array (the same array, not equal values).
bool multiplet_shares_positions(const Multiplet& a, const Multiplet& b);
// Appends a copy of record to the list (sharing its arrays); with
// replace_components set, first removes every entry that shares a
// component's positions array. *count becomes the list's size. 0, or -1 when
// memory runs out (list unchanged).
int add_multiplet(std::vector<Multiplet>* list, int* count, const Multiplet& record, int replace_components);
// Releases the multiplets of data set i; its list is empty afterwards.
void clear_multiplets(ViewerObject* object, int i);

// --- tree queries -------------------------------------------------------------------

// distance x SF x spectral width (ppm) / SI of the spectrum's axis, in Hz.
double points_to_hz(const SpectrumHeader* header, float distance);
// Sum (ideal_k - measured_k)^2 / sum measured_k^2 over k < n (0 when the
// measured values are all 0).
double multiplet_lsq(const double* ideal, const double* measured, int n);
// Sets j_info from the couplings ("%3.2f", ", " between class means).
void multiplet_build_j_info(Multiplet* multiplet);
// n plus the components at every depth below the n records.
int multiplet_count_total(const Multiplet* list, int n);
// *sum = the volumes of the peaks nearest (within 200 points) to the leaf
// positions of the tree. Returns 0.
int multiplet_volume_sum(const Multiplet& multiplet, const PeakRecord* peaks, int peak_count, double* sum);
// Appends the peak indices and positions of the leaves, depth first,
// components in order (either output may be null). The number of leaf lines.
int multiplet_collect_peaks(const Multiplet& multiplet, std::vector<int32_t>* indices,
                            std::vector<double>* positions);
// Sum of intensity_sum over the leaves.
double multiplet_total_intensity(const Multiplet& multiplet);
// Largest and smallest theoretical line weight of the tree as fractions of
// the weight sum; returns the largest, or -1.0 (outputs undivided) when the
// weights cannot be formed.
double multiplet_weight_extremes(const Multiplet& multiplet, double* largest, double* smallest);
// Lowers *lowest and raises *highest to the extreme positions of the tree.
void multiplet_extent(const Multiplet& multiplet, float* lowest, float* highest);
// While the record has components and a kind with equal couplings: appends
// ", " and the first component's j_info, then goes on with that component.
void multiplet_collect_j_info(const Multiplet& multiplet, std::string* text);
// Sorts keys[lo..hi] descending (quicksort, middle pivot), moving a and b
// along (either may be empty).
void multiplet_sort_range(std::span<double> keys, std::span<int32_t> a, std::span<int32_t> b, int lo, int hi);

// --- shape tests and overlap resolution of the 1D search ----------------------------
// Defined with the 1D search; multiplets of multiplets use them again.

// Gaps in points against the candidate's kind, within tol points.
bool coupling_pattern_fits(const Multiplet& candidate, std::span<const float> gaps, int tolerance);
// Relative intensities (first 1) against the kind's ratios within the
// fraction tolerance (negative: no test).
bool intensity_pattern_fits(const Multiplet& candidate, std::span<const double> relative, double tolerance);
// Keeps the preferred non-overlapping multiplets of one depth of *list.
// cluster_peaks: the peak indices of the cluster (empty: none); with peaks,
// the cluster's unclaimed peaks are appended as singlets. 0, or -1 when
// memory runs out.
int resolve_multiplet_overlaps(std::span<const int32_t> cluster_peaks, std::vector<Multiplet>* list, int* count,
                               int depth, const PeakRecord* peaks, int peak_count);

// --- multiplets of multiplets -------------------------------------------------------

// True when both have the same number of couplings and each pair differs by
// at most tolerance Hz.
bool couplings_match(const Multiplet& a, const Multiplet& b, double tolerance);
// The second stage of the search: combines multiplets of one kind and equal
// couplings whose centres are spaced like a kind's lines, level by level.
// window and tolerance in points as the search derives them. 0, or -1
// ("out of memory"; the list keeps what was added so far).
int combine_multiplets(const SpectrumHeader* header, std::vector<Multiplet>* list, int* count, float window,
                       int tolerance_points, double coupling_tolerance, double intensity_tolerance,
                       std::span<const MultipletKind* const> kinds);

// --- classification of a peak selection ----------------------------------------------

// Default name of a multiplet without kind.
inline constexpr char kMultipletNoKindName[] = "m";
inline constexpr char kMultipletCreateFailed[] = "internal error occured in multipletCreateFromPeaklist()";

// Classifies the selected peaks (selection: one flag per peak, non-zero
// selects) as one multiplet. Always 0; *found 1 with *result when built.
int multiplet_classify(const SpectrumHeader* header, const PeakRecord* peaks, int peak_count,
                       const int32_t* selection, double tolerance, Multiplet* result, int* found);
// Fewer than 3 positions pass; else every gap within the tolerance
// (converted to whole points, rounded half up) of the first gap.
bool equally_spaced(const SpectrumHeader* header, const float* positions, int n, double tolerance);
// A depth-0 multiplet of the n peaks (positions ascending) with their peak
// indices; kind may be null ("m").
std::optional<Multiplet> make_multiplet_from_peaks(const SpectrumHeader* header, const MultipletKind* kind,
                                                   const PeakRecord* peaks, const int32_t* indices, int n);
// A multiplet whose components are the n records moved out of components.
std::optional<Multiplet> make_multiplet_of_multiplets(const SpectrumHeader* header, const MultipletKind* kind,
                                                      Multiplet* components, int n);
// Adds multiplets to data set i: mode 1 classifies the selection as one
// multiplet, mode 0 searches the selected (or all) peaks. The number added,
// or -1.
int multipletCreateFromPeaklist(ViewerObject* object, int i, const int32_t* selection, double j_max,
                                double coupling_tolerance, double intensity_tolerance, int mode);

// --- the multiplet at the cursor ------------------------------------------------------

inline constexpr char kMoveCursorCloserMultiplet[] = "You must move cursor closer to an existing multiplet";
inline constexpr char kNoMultipletsShown[] =
    "You must first create multiplets (e.g. Search for Multiplets)\nor if multiplets exist, make them visible";
inline constexpr float kNoMultipletDistance = 1073741824.0f;

// 0 with the data set and multiplet nearest to the pointer column x of the
// object's shown 1D data sets, or -1 (with a message for a 1D object).
int find_nearest_multiplet(ViewerObject* object, int x, int* data_set, int* index);
// Index of the multiplet nearest to column x within the data set's displayed
// region and rectangle, or -1; *distance the nearest distance in points.
int nearest_multiplet_in_data_set(const Region* region, const GrRect* rect, const Multiplet* list, int count, int x,
                                  float* distance);
// Asks for a new name of the multiplet at column x and hands out a copy of
// it. The data set index, or -1.
int name_multiplet_at_cursor(ViewerObject* object, int x, Multiplet* copy);
