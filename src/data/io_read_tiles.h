#pragma once
// Bulk reads of plain tiled 2D data files: runs of whole tiles, each run read
// with one pread into a buffer kept for reuse, and untiled straight into a
// row-ordered matrix (bytes swapped in the same copy for the other byte
// order). Used by the spectrum readers for plain files without a tile cache;
// compressed data sets go through the block reader.
#include <cstdint>
#include <span>

#include "data/region.h"

struct SpectrumHeader;

// The whole SI[0] x SI[1] matrix of a plain data file into output (room for
// SI[0] x SI[1] words; the layout checked by the caller). Large files are
// read on several threads. 0, or -1 when the file is short or cannot be read
// (reported with the data file's name as a failed read) or memory is short.
int tiles_read_complete(const SpectrumHeader& header, int fd, std::span<std::int32_t> output);

// The region at full resolution into output (rows x columns of the region,
// row-ordered), band of tiles by band of tiles: each band's tiles that meet
// the region in one pread. before_band(b) is called before band b (every
// band of the file, met or not). 0 or -1 (reported as above).
using TileBandHook = void (*)(void* context, std::int64_t band);
int tiles_read_region(const SpectrumHeader& header, const Region& region, int fd,
                      std::span<std::int32_t> output, TileBandHook before_band, void* context);

// Whether tiles_read_region reads at most about twice the bytes that a read
// of only the region's rows of each tile would (always true for tiles of
// 16,384 bytes or less, which are read whole anyway).
bool tiles_region_read_pays(const SpectrumHeader& header, const Region& region);

// One warning "<file> holds N of M points" for a data file of `bytes` bytes
// whose header promises `points` points, once per file and size.
void warn_short_data_file(const char* path, std::int64_t bytes, std::int64_t points);
