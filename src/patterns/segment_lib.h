#pragma once
// Segmentation integration of 2D peaks: the integration area is cut into
// segments, one per local extremum, each grown from its extremum over
// decreasing intensity levels; the volume of a hypothesis is the sum of the
// segments of its own peaks.
#include <cstdint>
#include <span>

// Point list of an integration area: three int32 columns (row, column,
// intensity) of 16,384 entries. Entry 0 is the head guard (-65536, -65536, 0),
// entries 1..N the area's points in row-major order with absolute row and
// column numbers (points at or below the list threshold are empty: 0, 0, 0),
// entry N + 1 the end guard (65536, 65536, 0).
inline constexpr int kSegmentListLength = 16384;
inline constexpr int kSegmentMaxPoints = 16382;
// Seed points recorded at most (the 1,024th is an overflow).
inline constexpr int kSegmentMaxSeeds = 1023;

struct SegmentPointList {
    std::int32_t data[3 * kSegmentListLength];

    std::int32_t* column(int c) { return data + c * kSegmentListLength; }
    const std::int32_t* column(int c) const { return data + c * kSegmentListLength; }
};

// A seed point: its list entry and intensity (for ordering).
struct SegmentSeed {
    std::int32_t entry;
    std::int32_t intensity;
};

// How a growth finds the neighbours of a point: through the grid index
// where the list holds its area's points at their grid places (else by
// scanning), or always by scanning the rows around it. Both give the same
// segments.
enum class SegmentNeighbours { indexed, scanned };

// Sums of the counted points: intensities of 1 and above, and the others.
struct SegmentSums {
    float positive;
    float negative;
};

// Builds the point list and the seed points of one hypothesis.
//   area          rows x columns intensities, row after row
//   first_row/col the area's first point in the spectrum's 1-based numbers
//   own_entry     list entry (1..N) of the hypothesis's own position
//   cluster       the cluster's header entry inside a ColumnPeakList block
//                 (column 0 of that entry; columns 1 and 2 lie 65,536 and
//                 131,072 words on; its members follow it)
//   member_flags  one byte per cluster member (the UserPeak attributes),
//                 non-zero for the members that make up the hypothesis
//   show_errors   the run's message switch (1 at the start of a run)
// Outputs: the list and *count (N + 2), the seeds ordered by falling
// magnitude with their member flags, the sector flags (one per entry).
// 0, or -1: error 28 (more than 16,382 points, 1,024 seeds), a member that is
// no strict extremum, a stored intensity that does not fit the data, or
// unusable arguments.
int segment_prepare_2d(std::span<const std::int32_t> area, int rows, int columns, int first_row, int first_column,
                       int own_entry, const std::int32_t* cluster, SegmentPointList* list, int* count,
                       std::span<SegmentSeed> seeds, int* seed_count, float fraction,
                       std::span<const std::uint8_t> member_flags, int* show_errors,
                       std::span<std::uint8_t> seed_member_flags, std::span<std::int32_t> sector_flags);

// Grows all segments over levels 1.0 down to fraction (levels + 1 passes,
// seeds from the weakest to the strongest, a seed growing once its magnitude
// reaches |trunc(reference x level)|) and sums the points of the segments
// whose seed has its member flag set (labels of the others become -1).
// labels receives one seed number (0-based) or -1 per entry. sums may be null.
void segment_region_driver(const SegmentPointList* list, std::span<const SegmentSeed> seeds,
                           std::span<const std::int32_t> sector_flags, int count, int seed_count, int levels,
                           std::span<std::int32_t> labels, float fraction, SegmentSums* sums,
                           std::span<const std::uint8_t> seed_member_flags, int reference, int columns,
                           SegmentNeighbours neighbours = SegmentNeighbours::indexed);

// The reduced growth without connectivity rules: levels passes from
// 1 - step down to fraction, every seed growing in each pass with its own
// intensity as reference; sums every labelled point. The columns hold
// column_length entries each (16,384 for a SegmentPointList). sums may be
// null.
void segment_by_levels(const std::int32_t* rows, const std::int32_t* cols, const std::int32_t* values,
                       int column_length, std::span<const SegmentSeed> seeds, int count, int seed_count, int levels,
                       std::span<std::int32_t> labels, float fraction, SegmentSums* sums,
                       SegmentNeighbours neighbours = SegmentNeighbours::indexed);

// --- 3D segmentation --------------------------------------------------------------
//
// One seed, the centre of a cube, grown with the reduced growth in three
// dimensions; the volume is the sum of the magnitudes of its segment.

// Points listed at most (the entry count is the points plus both guards).
inline constexpr int kSegment3dMaxPoints = 16381;

// Point list of a cube: four int32 columns (plane, row, column, intensity) of
// 16,384 entries, 1-based local coordinates. Entry 0 is the head guard
// (-65536, -65536, -65536, 0), then only the points whose intensity
// magnitude exceeds the list threshold, plane by plane and row by row, then
// the end guard (65536, 65536, 65536, 0).
struct SegmentPointList3D {
    std::int32_t data[4 * kSegmentListLength];

    std::int32_t* column(int c) { return data + c * kSegmentListLength; }
    const std::int32_t* column(int c) const { return data + c * kSegmentListLength; }
};

// Sizes of a cube of intensities stored plane after plane, row after row.
struct SegmentCube {
    int planes;
    int rows;
    int columns;
};

// Lists the points of cube above |trunc(reference x fraction)| and takes the
// centre (planes / 2 + 1, rows / 2 + 1, columns / 2 + 1) as the only seed when
// it is above the threshold too (else there is no seed). 0, or -1: more than
// 16,381 points (error 28), a centre that is no strict extremum among its
// neighbours (message and question under the run's message switch
// show_errors), or unusable arguments.
int segment_prepare_3d(std::span<const std::int32_t> cube, const SegmentCube& shape, int reference,
                       SegmentPointList3D* list, int* count, std::span<SegmentSeed> seeds, int* seed_count,
                       float fraction, int* show_errors);

// The reduced growth of the seeds over the levels from 1.0 down to fraction;
// labels receives one seed number or -1 per entry, volume the sum of the
// magnitudes of all labelled intensities (0 without seeds).
void segment_levels_3d(const SegmentPointList3D* list, std::span<const SegmentSeed> seeds, int count,
                       int seed_count, int levels, std::span<std::int32_t> labels, float fraction, float* volume);
