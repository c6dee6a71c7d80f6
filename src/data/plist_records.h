#pragma once
// Column peak lists of 2D and 3D spectra and the statistics of their
// clusters. Records only.
//
// A ColumnPeakList is one block of three int32 columns of 65,536 entries:
// entry i of column c is element c * 65,536 + i. In the peak form column 0
// holds the w1 position (row), column 1 the w2 position (column) and column 2
// the signed intensity. Entry 0 is the start guard (-65,536, -65,536, 0), the
// entry after the last peak the end guard (65,536, 65,536, 0); the entry
// count, both guards included, travels beside the block.
#include <cstdint>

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
