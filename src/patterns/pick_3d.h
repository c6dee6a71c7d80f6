#pragma once
// Peak picking of 3D and pseudo 3D data sets from the data file, submatrix
// by submatrix, and the volumes of the picked peaks by box segmentation.
//
// plist: four int32 columns (w1, w2, w3, intensity) of `stride` entries,
// column c at plist[c * stride + k]; word 0 holds n + 1 for n peaks, the
// peaks are entries 1..n with 1-based cube points. At most stride - 3 peaks.
#include <cstdint>
#include <span>

struct CubeRegion;
struct HypothesisEntry;
struct SpectrumHeader;
struct VolumeRecord;

// Picks the data set after asking its parameters (batch 0; batch set: the
// batch mode, no gaps, no exclusion, no form) into the buffer of columns x
// stride int32 and stores the pl and hl lists. 0 when done or when the data
// set is neither 3D nor pseudo 3D; -1 when a form is cancelled or picking
// fails (nothing written).
int pick_3d_peaks_cb(SpectrumHeader* header, int fd, std::int32_t* buffer, int columns, int stride, int batch,
                     int batch_mode);

// Picks the local extrema above the header's threshold (D8) from the data
// file into plist and cleans the list (adjacent candidates, submatrix
// faces). mode 0 all, 1 positive, 2 negative; gaps in points, 0 = off.
// exclusion may be null (no exclusion). 0, or -1 (3D error 2 for blocks
// that are too large, reader failures; the list is then not usable).
int pick_3d_peaks_from_file(SpectrumHeader* header, const CubeRegion* exclusion, int fd, std::span<std::int32_t> plist,
                            int stride, int mode, int gap_w1w2, int gap_w1w3, int gap_w2w3);

// Volumes of the data set's 3D hypothesis list inside region (bounds
// included), written as its volume list (bit 19). 0 after success and after
// Cancel of the form; -1 without lists, out of memory or after a failure
// (bit 19 then cleared).
int integrate_3d_hlist(SpectrumHeader* header, const CubeRegion* region, int fd);

// The segmentation form, then one box per hypothesis record i (1..count of
// records[0]) inside region into volumes[i]. 0 done, -2 form cancelled, -1
// failure (out of memory, unusable arguments).
int integrate_3d_segmentation(SpectrumHeader* header, const CubeRegion* region, int fd,
                              std::span<const HypothesisEntry> records, std::span<const std::int32_t> plist,
                              int stride, std::span<VolumeRecord> volumes);

// The boxes of integrate_3d_segmentation without its form: the header's
// bottom level (D19), widths in Hz (D12-D14) and level count (D20). 0, or -1.
int integrate_3d_boxes(SpectrumHeader* header, const CubeRegion* region, int fd, std::span<const HypothesisEntry> records,
                       std::span<const std::int32_t> plist, int stride, std::span<VolumeRecord> volumes);

// --- steps of the picker ---------------------------------------------------------

// Most bytes of one submatrix and most points of the bordered work block.
inline constexpr std::int64_t kPick3dMaxSubmatrixBytes = 4194304;
inline constexpr std::int64_t kPick3dMaxWorkPoints = 2097152;
// Points of a box that integration refuses.
inline constexpr std::int64_t kPick3dMaxBoxPoints = 262144;

// 1 when any coordinate is 1 or the size of its dimension.
int on_cube_border(const SpectrumHeader* header, int w1, int w2, int w3);
// 1 when first <= w <= last in all three dimensions; an all-zero area
// (or null) excludes nothing.
int in_exclusion_area(const CubeRegion* area, int w1, int w2, int w3);

// Offsets and ratios of the three diagonals in points (single precision).
struct Diagonals3D {
    float d12 = 0.0f, d13 = 0.0f, d23 = 0.0f;
    float r12 = 0.0f, r13 = 0.0f, r23 = 0.0f;
};
Diagonals3D diagonal_geometry(const SpectrumHeader* header);
// 1 when the point lies closer than a non-zero gap to a diagonal.
int near_diagonal(const Diagonals3D& d, int gap_w1w2, int gap_w1w3, int gap_w2w3, int w1, int w2, int w3);

// Offsets of the neighbours in the bordered work block ended by 9999: 26
// for dimension code 4, the 8 in-plane ones otherwise. offsets holds 27
// words. The number of offsets.
int neighbour_offsets_3d(const SpectrumHeader* header, std::span<std::int32_t, 27> offsets);
// Copies a submatrix into the interior of the bordered work block. 0, or -1
// when a span is too short.
int copy_block_bordered(const SpectrumHeader* header, std::span<const std::int32_t> submatrix,
                        std::span<std::int32_t> work);
// Pass 1 on a list sorted by w1: of two adjacent candidates of one sign the
// one of smaller magnitude gets w1 = 0 (the first one when equal). The
// number of entries marked.
int merge_adjacent_candidates(std::span<std::int32_t> plist, int columns, int stride);
// Drops the entries whose w1 is 0, keeping the order; word 0 becomes the
// new n + 1. The new n.
int remove_marked_entries(std::span<std::int32_t> plist, int columns, int stride);
// Pass 2: entries on a submatrix face are read again with their 26
// neighbours and marked unless still a strict extremum. The number marked.
int clean_submatrix_faces(SpectrumHeader* header, std::span<std::int32_t> plist, int stride, int fd);

// What the last pick_3d_peaks_from_file did: submatrices read, their bytes
// and the neighbourhoods read again by pass 2.
struct Pick3dStats {
    std::int64_t submatrices = 0;
    std::int64_t bytes_read = 0;
    std::int64_t face_reads = 0;
};
Pick3dStats pick_3d_last_stats();
