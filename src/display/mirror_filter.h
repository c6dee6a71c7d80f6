#pragma once
// Mirror-partner filter of peak lists picked on narrow 2D data sets (axis 1
// narrow and centred): the lines of a multiplet lie in one column of axis 2,
// placed symmetrically about the centre of axis 1, so a picked position is
// kept only when a partner lies at the mirrored axis-1 position in the same
// column.
//
// The list is a ColumnPeakList in its peak form (column 0 the axis-1 point,
// column 1 the axis-2 point, column 2 an index) whose count includes the
// start and end guards.
#include <cstdint>

struct ColumnPeakList;
struct SpectrumHeader;

// Largest distance (exclusive, in points) between an axis-1 point and the
// mirror image of its partner.
inline constexpr int kMirrorTolerance = 4;

// Filters the list in place: entries without a mirror partner in their
// axis-2 column are removed. With min_distance above 0 a second pass drops
// every column whose axis-1 points come closer than min_distance to the
// axis-1 point of the entry that follows the column. The list ends sorted by
// the axis-1 point and *count is lowered by the removed entries. A count
// below 3 or above 65,536 leaves the list unchanged.
void extrema_drop_close(const SpectrumHeader* header, ColumnPeakList* list, int* count, int min_distance);

// 1 when some value e in [first, end) has |e + p - size| < 4, else 0.
int extrema_near(const std::int32_t* first, const std::int32_t* end, int p, int size);

// 1 when the smallest |e - *end| over the values e in [first, end) is at
// least limit (an empty range has the distance 2^30), else 0.
int extrema_min_distance_ok(const std::int32_t* first, const std::int32_t* end, int limit);
