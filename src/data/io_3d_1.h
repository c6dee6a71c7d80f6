#pragma once
// 3D cubes: a region of a "3rrr" data file (plain or ".cpr") reduced onto a
// grid of at most reduced_size points per axis, keeping in every cell the
// value of largest magnitude; the whole data set at full resolution; the
// reduced whole cube cached beside the data ("cp4Mb") and the 3D contour
// object of the display ("3dobj").
//
// Axes: axis 0 (w1) is the slowest axis of the file, axis 2 (w3) the
// fastest. Tiles of XDIM[0] x XDIM[1] x XDIM[2] points follow each other
// with the axis-2 tile index fastest; inside a tile axis 2 runs fastest. A
// cube of c0 x c1 x c2 values holds (m0, m1, m2) at (m0 * c1 + m1) * c2 + m2.
// All sizes and offsets are 64-bit.
#include <cstdint>
#include <span>

struct SpectrumHeader;
struct SubmatrixCache;

inline constexpr std::int64_t kCube3dMaxTileBytes = 4194304;
inline constexpr int kCube3dMaxPoint = 2048;
// Exact size of the compressed cube file "cp4Mb".
inline constexpr std::int64_t kCube3dCacheBytes = 4194304;
// The 3D contour object: 164,469 words, stored whole.
inline constexpr std::int64_t kCube3dObjectWords = 164469;
inline constexpr std::int64_t kCube3dObjectBytes = kCube3dObjectWords * 4;
// Regions above this many points show "Setting up parameters ...." while
// the maps are built.
inline constexpr std::int64_t kCube3dSetupInfoPoints = 100000;

// Region of a cube: entries 0..2 used, like the header's region_first,
// region_last (1-based, inclusive) and region_limit (points per axis).
struct CubeRegion {
    std::int32_t first[6];
    std::int32_t last[6];
    std::int32_t limit[6];
};

// --- geometry shared by the cube, plane and projection readers ------------------

// Sets header->submatrix_bytes = XDIM[0] x XDIM[1] x XDIM[2] x 4 and returns
// it (64-bit; -1 for an XDIM below 1).
std::int64_t cube3d_set_tile_bytes(SpectrumHeader* header);
// SI[0] x SI[1] x SI[2] x 4 / submatrix_bytes (0 when submatrix_bytes < 1).
std::int64_t cube3d_tile_count(const SpectrumHeader* header);
// First point (from 0) per axis of tile b.
void cube3d_tile_origin(const SpectrumHeader* header, std::int64_t b, std::int64_t origin[3]);
// Cube sizes c_k = min(reduced_size[k], region limit[k]).
void cube3d_sizes(const SpectrumHeader* header, const CubeRegion* region, std::int64_t c[3]);
// A region of the whole data set (first 1, last = limit = SI).
CubeRegion cube3d_whole_region(const SpectrumHeader* header);

// Modification time of a file in nanoseconds; 0 when it cannot be read.
std::int64_t cube3d_file_time(const char* path);
// The time of the data set's data: the data file, or its ".cpr" companion
// for a data set held compressed only. 0 when it cannot be read.
std::int64_t cube3d_data_time(const SpectrumHeader* header);

// --- cubes -------------------------------------------------------------------------

// Reads and reduces the region into cube (at least c0 x c1 x c2 values).
// fd: the open data file (-1 for a compressed-only data set). cache: a
// SubmatrixCache or null. 0 or -1 (3D errors 2, 7, 13; reader failures).
int cube3d_read(SpectrumHeader* header, const CubeRegion* region, int fd, std::span<std::int32_t> cube,
                SubmatrixCache* cache);

// A region that may be the whole data set: partial regions by cube3d_read;
// SI equal to reduced_size by cube3d_read_complete; otherwise the "cp4Mb"
// companion when it fits (exactly 4,194,304 bytes = c0 x c1 x c2 x 4, not
// older than the data), else cube3d_read and a new "cp4Mb". 0 or -1 (a
// failed store still gives 0).
int cube3d_load_whole(SpectrumHeader* header, const CubeRegion* region, int fd, std::span<std::int32_t> cube);

// The compressed cube file of the whole data set: c0 x c1 x c2 words in
// BYTORDP order. Read: 0, or -1 (I/O error 2 or 4; silently when it is
// older than the data). Store: 1 stored, 0 not (written to a temporary
// file and renamed into place).
int cube3d_read_compressed(SpectrumHeader* header, const char* path, std::span<std::int32_t> cube);
int cube3d_store_compressed(SpectrumHeader* header, const char* path, std::span<const std::int32_t> cube);

// The whole data set at full resolution (cube sizes = SI). 0 or -1.
int cube3d_read_complete(SpectrumHeader* header, int fd, std::span<std::int32_t> cube);

// The 3D contour object in the companion "3dobj" (kCube3dObjectWords words,
// BYTORDP order). Store asks first; load refuses a file older than the data.
// 0 or -1.
int cube3d_store_contours(SpectrumHeader* header, std::span<const std::int32_t> object);
int cube3d_load_contours(SpectrumHeader* header, std::span<std::int32_t> object);

// Per axis one entry per point (SI[k] entries): the cube index, -1 outside
// the region. Maps shorter than SI[k] are filled as far as they go.
void cube_reduction_maps(const SpectrumHeader* header, const CubeRegion* region, std::span<std::int32_t> map0,
                         std::span<std::int32_t> map1, std::span<std::int32_t> map2);
// True when a tile with these first points (from 0) cannot meet the region.
bool cube_block_outside_region(const SpectrumHeader* header, const CubeRegion* region,
                               const std::int64_t first[3]);
// 0, or 3D error 7 and -1 for a tile lying past SI - XDIM on some axis.
int cube_block_position_check(const SpectrumHeader* header, const std::int64_t first[3]);
