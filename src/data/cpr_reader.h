#pragma once
// Block reader of 2D, 3D and 4D data sets: one tile (submatrix) at a time
// from the plain tiled data file or from the compressed ".cpr" companion,
// in host order, optionally through a cache of tiles (SubmatrixCache).
//
// A reader lives for one reading: cpr_reader_open, any number of
// cpr_read_block calls in any order, cpr_reader_close. The plain data file
// belongs to the caller (io_open_2d_data) and is never closed here.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "data/cpress_lib.h"
#include "data/region.h"

struct SpectrumHeader;

// ------------------------------------------------------------ tile cache

inline constexpr int kSmxCacheMaxSlots = 16384;

// Slots carved from one caller-owned buffer, each holding one expanded
// tile. Keys: a plain file's tile byte offset (tile number x tile bytes), a
// compressed file's block offset in the .cpr (from its table); -1 empty.
// Keys do not name the data set: re-initialise when moving to another one.
struct SubmatrixCache {
    int32_t* buffer = nullptr;     // caller's
    int64_t buffer_words = 0;
    int64_t slot_words = 0;
    int slot_count = 0;
    int in_use = 0;                // slots taken so far (filled in order)
    int next_reuse = 0;            // once all are in use: round robin
    std::vector<int64_t> keys;     // per slot, -1 empty
    std::vector<int> fds;          // per slot, -1 empty
};

// Carves slots of slot_words from buffer while a whole slot still fits and
// fewer than 16,384 exist; all empty, none in use, next reuse 0. Returns the
// slot count (0 when buffer is null or slot_words < 1).
int smx_cache_init(SubmatrixCache* cache, int32_t* buffer, int64_t buffer_words,
                   int64_t slot_words);
int smx_cache_init(SubmatrixCache* cache, std::span<int32_t> buffer, int64_t slot_words);

// Words of slot i (empty span for a bad index).
std::span<int32_t> smx_cache_slot(const SubmatrixCache* cache, int i);

// ----------------------------------------------------------- block reader

struct CprFileCloser {
    void operator()(std::FILE* f) const;
};

struct CprReader {
    SpectrumHeader* dataset = nullptr;
    uint32_t byte_order = 0;        // BYTORDP of the file
    int swap = 0;                   // file order differs from the host's
    int64_t block_bytes = 0;        // submatrix_bytes
    int64_t block_words = 0;
    int expand = 0;                 // set for every reader
    int fd = -1;                    // the caller's plain data file
    int compressed = 0;             // reading the .cpr companion

    // The .cpr companion (binary, 512-byte stream buffer) and the name read.
    std::unique_ptr<std::FILE, CprFileCloser> cpr_file;
    std::vector<char> stream_buffer;
    std::string name;               // data path or companion name

    // Header and table of the .cpr companion in host order (cpr_read_table).
    CprTable table;
    int64_t block_count = 0;
    int64_t tiles_per_band = 0;     // 2D

    std::vector<int32_t> input;     // one coded block: block bytes + 16
    std::vector<int32_t> own_output;  // own output allocation (+1,024 bytes)
    std::span<int32_t> output;      // caller's or own (1,024-byte aligned)
    int32_t* expand_end = nullptr;  // end of the last expansion
    int32_t* block = nullptr;       // the block last read
};

// Sets up a reader. fd: the open plain data file (ignored for a compressed
// data set). output: room for one block, or empty for an own allocation.
// dim_code 1 is refused (1D data is read whole by io_read_1d); so are
// layouts whose sizes or tiles do not fit (message naming the data file).
// 0 or -1 (the reader is closed again on failure).
int cpr_reader_open(SpectrumHeader* dataset, CprReader* reader, int fd,
                    std::span<int32_t> output = {});

// Reads tile s (0 .. block_count - 1), through cache when given.
// 0 or -1; then cpr_reader_block gives the tile's words in host order.
int cpr_read_block(CprReader* reader, int64_t s, SubmatrixCache* cache);

// The block last read (block_words words; empty before the first read).
std::span<const int32_t> cpr_reader_block(const CprReader* reader);

// Frees what the reader allocated and closes the .cpr file (never the
// caller's descriptor or output buffer). Safe to call twice.
void cpr_reader_close(CprReader* reader);

// Reads the part of tile s that lies in the region (plain data files of
// dim_code 2 with tiles over 16,384 bytes and no cache), else the whole tile
// through cpr_read_block. row0, col0: the tile's first row and column
// (0-based). 0 or -1.
int io_read_submatrix_part(CprReader* reader, const Region* region, int64_t row0, int64_t col0,
                           int64_t s, SubmatrixCache* cache);
