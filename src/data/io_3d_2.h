#pragma once
// 3D planes and projections: one full-resolution plane of a "3rrr" data file
// (plain or ".cpr") along any axis, and the projections onto the w1w2, w1w3
// and w2w3 planes, kept beside the data in "P12", "P13" and "P23".
//
// Planes and projections are row-ordered int32:
//   w2w3 (index along axis 0, P23): SI[1] rows of SI[2] values
//   w1w3 (index along axis 1, P13): SI[0] rows of SI[2] values
//   w1w2 (index along axis 2, P12): SI[0] rows of SI[1] values
#include <cstdint>
#include <span>

struct SpectrumHeader;
struct SubmatrixCache;

// Request codes of proj3d_calculate.
inline constexpr int kProj3dP12 = 6;
inline constexpr int kProj3dP13 = 7;
inline constexpr int kProj3dP23 = 8;
// Projection types ("proj3d_type").
inline constexpr int kProj3dPositive = 0;
inline constexpr int kProj3dNegative = 1;
inline constexpr int kProj3dAbsolute = 2;

// The plane at index (from 0) along axis 0, 1 or 2. fd: the open data file
// (-1 for a compressed-only data set); block_output: room for one tile or
// empty; cache: a SubmatrixCache or null. 0 or -1.
int read_3d_plane_axis1(SpectrumHeader* header, int index, int fd, std::span<std::int32_t> plane,
                        std::span<std::int32_t> block_output, SubmatrixCache* cache);
int read_3d_plane_axis2(SpectrumHeader* header, int index, int fd, std::span<std::int32_t> plane,
                        std::span<std::int32_t> block_output, SubmatrixCache* cache);
int read_3d_plane_axis3(SpectrumHeader* header, int index, int fd, std::span<std::int32_t> plane,
                        std::span<std::int32_t> block_output, SubmatrixCache* cache);

// Values in a projection of a request code (0 for another code).
std::int64_t proj3d_size(const SpectrumHeader* header, int code);

// The projection of code 6, 7 or 8: the stored file when it is newer than
// the data and the user does not ask to re-calculate, else computed and
// written. 0 or -1.
int proj3d_calculate(SpectrumHeader* header, int fd, int code, std::span<std::int32_t> projection,
                     std::span<std::int32_t> block_output);

// One pass over all tiles with the type chosen in the "Projection type"
// form (preset from and saved under "proj3d_type"). The buffer holds the
// start values (zero for a new projection). 0 or -1.
int proj3d_compute(SpectrumHeader* header, int fd, std::span<std::int32_t> projection,
                   std::span<std::int32_t> block_output, int code);

// Merges tile layers first..last along the projection axis (2 for w12, 1
// for w13, 0 for w23) into the projection at corner (the index of the tile's
// first point in the projection). Rows outside the buffer are not touched.
void proj3d_merge_block_w12(const SpectrumHeader* header, std::span<std::int32_t> projection, std::int64_t corner,
                            int first, int last, std::span<const std::int32_t> tile, int type);
void proj3d_merge_block_w13(const SpectrumHeader* header, std::span<std::int32_t> projection, std::int64_t corner,
                            int first, int last, std::span<const std::int32_t> tile, int type);
void proj3d_merge_block_w23(const SpectrumHeader* header, std::span<std::int32_t> projection, std::int64_t corner,
                            int first, int last, std::span<const std::int32_t> tile, int type);
