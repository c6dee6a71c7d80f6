// Block reader of tiled data files and their .cpr companions, and the tile
// cache.
#include "data/cpr_reader.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "data/cpress_lib.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

// Size of the stdio buffer of the .cpr stream.
constexpr int64_t kStreamBufferBytes = 512;
constexpr int64_t kOutputAlignBytes = 1024;
// Tiles up to this size are read whole, even when a region needs just a part of them.
constexpr int64_t kPartialReadTileBytes = 16384;

// Axes of a tiled data set by its dimension code; 0 for codes without tiles.
int tiled_axes(int dim_code) {
    switch (dim_code) {
    case 2:
    case 64:
        return 2;
    case 4:
        return 3;
    case 8:
        return 4;
    default:
        return 0;
    }
}

// Tile count of a usable layout, or -1: every axis at least one point, tiles
// dividing their axis, submatrix_bytes equal to the tile's bytes.
int64_t layout_tile_count(const SpectrumHeader& h, int axes) {
    // For SI 1024 x 1024 and XDIM 256 x 128 there are 4 x 8 = 32 tiles of 32768 words, so
    // submatrix_bytes has to be 131072.
    int64_t count = 1;
    int64_t tile_words = 1;
    for (int k = 0; k < axes; ++k) {
        if (h.SI[k] < 1 || h.XDIM[k] < 1 || h.SI[k] % h.XDIM[k] != 0) return -1;
        count *= h.SI[k] / h.XDIM[k];
        tile_words *= h.XDIM[k];
        // Checked after each factor, so the product stays small enough for the next one and the
        // tile's byte count fits 32 bits.
        if (tile_words > INT32_MAX / 4) return -1;
    }
    if (tile_words * 4 != h.submatrix_bytes) return -1;
    return count;
}

// Takes the slot for a missed key: the next unused one while there are any,
// then round robin.
int cache_take_slot(SubmatrixCache* cache) {
    // Needs slot_count above 0, which cache_usable has checked; the remainder below would
    // otherwise divide by zero. Hits do not change the order, so a tile in frequent use is
    // replaced in its turn like the others.
    if (cache->in_use < cache->slot_count) return cache->in_use++;
    const int slot = cache->next_reuse;
    cache->next_reuse = (cache->next_reuse + 1) % cache->slot_count;
    return slot;
}

int cache_find(const SubmatrixCache* cache, int64_t key) {
    // Keys are byte offsets in the file and not negative, so the -1 of an emptied slot matches no
    // lookup.
    for (int i = 0; i < cache->in_use; ++i)
        if (cache->keys[static_cast<size_t>(i)] == key) return i;
    return -1;
}

bool cache_usable(const SubmatrixCache* cache, const CprReader* reader) {
    // A slot may be larger than a tile but not smaller, as the whole tile is written into it.
    return cache && cache->slot_count > 0 && cache->slot_words >= reader->block_words;
}

// Seeks and reads one plain block into dest. 0, -1 failed seek, -2 short read.
int read_plain(CprReader* r, int64_t offset, std::span<int32_t> dest) {
    // Moves the position of the caller's descriptor.
    if (::lseek(r->fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(-1)) return -1;
    const int64_t got = io_read_swapped(r->fd, dest, r->block_bytes, static_cast<int>(r->byte_order));
    return got == r->block_bytes ? 0 : -2;
}

// Reads the coded block at offset (length bytes) into the input buffer and
// expands it into dest. 0; -1 read failure (reported, .cpr closed); -2 a
// stream that does not fit the block (reported).
int read_coded(CprReader* r, int64_t offset, int64_t length, std::span<int32_t> dest) {
    std::FILE* f = r->cpr_file.get();
    const int64_t words = length / 4;
    // The length comes from the file's table, so it is checked against the input buffer before
    // anything is read: whole words, and at most four words more than a tile.
    if (!f || length < 0 || length % 4 != 0 || words > static_cast<int64_t>(r->input.size()) ||
        ::fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0 ||
        std::fread(r->input.data(), 1, static_cast<size_t>(length), f) !=
            static_cast<size_t>(length)) {
        error_io(4, r->name.c_str(), 0);
        // With the stream gone, later coded reads fail at the test above until the reader is
        // opened again.
        r->cpr_file.reset();
        return -1;
    }
    std::span<int32_t> coded(r->input.data(), static_cast<size_t>(words));
    // The coded words are in the file's byte order and must be swapped before decoding.
    if (r->swap) io_swap_words(coded);
    const int64_t n = cpr_decode(coded, dest.first(static_cast<size_t>(r->block_words)));
    if (n < 0) {
        file_error(kCprIllegal2dFormat, r->name.c_str());
        return -2;
    }
    // Marks the end of what the stream delivered, before zeros are filled in: with 1000 of 1024
    // words decoded it points at word 1000.
    r->expand_end = dest.data() + n;
    if (n != r->block_words) {
        std::printf("blown up to %d\n", static_cast<int>(n));
        std::fflush(stdout);
        // The words the stream left out are zeros, not the previous tile.
        std::fill(dest.begin() + n, dest.begin() + r->block_words, 0);
    }
    return 0;
}

}  // namespace

// ------------------------------------------------------------ tile cache

int smx_cache_init(SubmatrixCache* cache, int32_t* buffer, int64_t buffer_words,
                   int64_t slot_words) {
    // Divides the caller's buffer into slots of equal size and returns how many fit, up to
    // kSmxCacheMaxSlots: 1000 words with slots of 300 give 3. The buffer is not copied, so it must
    // outlive the cache. Calling this again forgets the tiles held so far.
    if (!cache) return 0;
    *cache = SubmatrixCache{};
    if (!buffer || buffer_words < 1 || slot_words < 1) return 0;
    cache->buffer = buffer;
    cache->buffer_words = buffer_words;
    cache->slot_words = slot_words;
    int64_t n = 0;
    while (n < kSmxCacheMaxSlots && (n + 1) * slot_words <= buffer_words) ++n;
    cache->slot_count = static_cast<int>(n);
    cache->keys.assign(static_cast<size_t>(n), -1);
    cache->fds.assign(static_cast<size_t>(n), -1);
    return cache->slot_count;
}

int smx_cache_init(SubmatrixCache* cache, std::span<int32_t> buffer, int64_t slot_words) {
    return smx_cache_init(cache, buffer.data(), static_cast<int64_t>(buffer.size()), slot_words);
}

std::span<int32_t> smx_cache_slot(const SubmatrixCache* cache, int i) {
    // A bad index gives an empty span.
    if (!cache || i < 0 || i >= cache->slot_count) return {};
    return {cache->buffer + static_cast<int64_t>(i) * cache->slot_words,
            static_cast<size_t>(cache->slot_words)};
}

// ----------------------------------------------------------- block reader

void CprFileCloser::operator()(std::FILE* f) const {
    if (f) std::fclose(f);
}

// Checks the layout, sets up the output buffer and, for data stored just in compressed form, opens
// the .cpr companion and loads its table. Returns 0 or -1. The descriptor stays the caller's:
// cpr_reader_close does not close it. The header is kept by pointer and must live as long as the
// reader is used.
int cpr_reader_open(SpectrumHeader* dataset, CprReader* reader, int fd, std::span<int32_t> output) {
    if (!reader) return -1;
    // An earlier stream and its buffers are released before the fields are reset, so a reader can
    // be opened again.
    cpr_reader_close(reader);
    *reader = CprReader{};
    if (!dataset) return -1;
    const int axes = tiled_axes(dataset->dim_code);
    if (axes == 0) return -1;  // 1D is read whole by io_read_1d
    reader->dataset = dataset;
    reader->expand = 1;
    reader->byte_order = dataset->BYTORDP;
    reader->name = dataset->path;
    const int64_t count = layout_tile_count(*dataset, axes);
    if (count < 1) {
        file_error(kReadBadLayout, dataset->path);
        return -1;
    }
    reader->block_bytes = dataset->submatrix_bytes;
    reader->block_words = reader->block_bytes / 4;
    reader->block_count = count;
    // Tiles side by side along the second axis, 8 for SI 1024 and XDIM 128.
    reader->tiles_per_band = dataset->SI[1] / dataset->XDIM[1];

    if (!output.empty()) {
        // A buffer supplied by the caller has to hold one whole tile.
        if (static_cast<int64_t>(output.size()) < reader->block_words) return -1;
        reader->output = output;
    } else {
        // Reserves 256 words more than a tile, so that a start on a 1024-byte boundary with a
        // whole tile behind it can be found inside the vector.
        const int64_t extra = kOutputAlignBytes / 4;
        try {
            reader->own_output.assign(static_cast<size_t>(reader->block_words + extra), 0);
        } catch (...) {
            return -1;
        }
        void* p = reader->own_output.data();
        size_t space = reader->own_output.size() * sizeof(int32_t);
        if (!std::align(kOutputAlignBytes, static_cast<size_t>(reader->block_bytes), p, space))
            return -1;
        // Points into own_output, which must not be resized while output is in use.
        reader->output = {static_cast<int32_t*>(p), static_cast<size_t>(reader->block_words)};
    }
    // Used for coded blocks; plain reads pass byte_order on to the read call instead.
    reader->swap = static_cast<int>(dataset->BYTORDP) != io_host_byte_order();

    // Plain tiles are read through fd, so neither table nor input buffer is needed.
    if (!(dataset->file_flags & kFbFileCompressedOnly)) {
        reader->fd = fd;
        return 0;
    }

    reader->compressed = 1;
    reader->fd = fd;
    reader->name = make_companion_name(dataset->path, "cpr");
    reader->cpr_file.reset(std::fopen(reader->name.c_str(), "rb"));
    if (!reader->cpr_file) {
        error_io(2, reader->name.c_str(), 0);
        cpr_reader_close(reader);
        return -1;
    }
    reader->stream_buffer.assign(kStreamBufferBytes, 0);
    // Must come before the first read from the stream, and the buffer must exist until the stream
    // is closed.
    std::setvbuf(reader->cpr_file.get(), reader->stream_buffer.data(), _IOFBF,
                 reader->stream_buffer.size());
    // A table with another tile count than the layout is refused, since block numbers are checked
    // against the layout's count.
    if (cpr_read_table(dataset, reader->name.c_str(), reader->cpr_file.get(), &reader->table) != 0 ||
        reader->table.tile_count != count) {
        cpr_reader_close(reader);
        return -1;
    }
    try {
        // Four words more than a tile, for streams that come out slightly longer than the plain
        // data.
        reader->input.assign(static_cast<size_t>(reader->block_words + 4), 0);
    } catch (...) {
        cpr_reader_close(reader);
        return -1;
    }
    return 0;
}

// Makes tile s (from 0) available through reader->block: plain or coded, read into a cache slot
// when the cache is usable, otherwise into output. Returns 0 or -1. The pointer holds until the
// next read overwrites output or the slot is taken for another tile.
int cpr_read_block(CprReader* reader, int64_t s, SubmatrixCache* cache) {
    if (!reader || s < 0 || s >= reader->block_count) return -1;
    if (!reader->compressed) {
        if (!cache_usable(cache, reader)) {
            if (reader->output.empty() || read_plain(reader, s * reader->block_bytes, reader->output) != 0) {
                error_io(4, reader->name.c_str(), 0);
                return -1;
            }
            reader->block = reader->output.data();
            return 0;
        }
        // Plain tiles lie one after another, so the offset serves as key: tile 3 of 131072 bytes
        // has key 393216.
        const int64_t key = s * reader->block_bytes;
        const int hit = cache_find(cache, key);
        if (hit >= 0) {
            reader->block = smx_cache_slot(cache, hit).data();
            return 0;
        }
        const int slot = cache_take_slot(cache);
        const auto i = static_cast<size_t>(slot);
        // The key is entered before the read, so it has to be taken back on failure; otherwise the
        // next lookup would hit a slot without the tile.
        cache->keys[i] = key;
        cache->fds[i] = reader->fd;
        const int rc = read_plain(reader, key, smx_cache_slot(cache, slot));
        if (rc == -1) {
            cache->keys[i] = -1;
            return -1;
        }
        if (rc != 0) {
            error_io(4, reader->name.c_str(), 0);
            cache->keys[i] = -1;
            cache->fds[i] = -1;
            return -1;
        }
        reader->block = smx_cache_slot(cache, slot).data();
        return 0;
    }

    // The state after cpr_reader_close, which empties the buffer but leaves the compressed flag
    // set.
    if (reader->input.empty()) {
        msg_info("stupid developer, inbuffer is 0");
        return -1;
    }
    int64_t offset = 0;
    int64_t length = 0;
    if (cpr_table_entry(reader->table, s, &offset, &length) != 0) {
        file_error(kCprIllegal2dFormat, reader->name.c_str());
        return -1;
    }
    if (!cache_usable(cache, reader)) {
        if (read_coded(reader, offset, length, reader->output) != 0) return -1;
        reader->block = reader->output.data();
        return 0;
    }
    // Coded tiles differ in length, so their key is the offset from the table, not a multiple of
    // the tile size.
    const int hit = cache_find(cache, offset);
    if (hit >= 0) {
        reader->block = smx_cache_slot(cache, hit).data();
        return 0;
    }
    const int slot = cache_take_slot(cache);
    const auto i = static_cast<size_t>(slot);
    cache->keys[i] = offset;
    cache->fds[i] = reader->fd;
    if (read_coded(reader, offset, length, smx_cache_slot(cache, slot)) != 0) {
        cache->keys[i] = -1;
        cache->fds[i] = -1;
        return -1;
    }
    reader->block = smx_cache_slot(cache, slot).data();
    return 0;
}

// Empty before the first successful read and after closing. A failed read leaves the old pointer
// in place, so the return code has to be checked first.
std::span<const int32_t> cpr_reader_block(const CprReader* reader) {
    if (!reader || !reader->block) return {};
    return {reader->block, static_cast<size_t>(reader->block_words)};
}

void cpr_reader_close(CprReader* reader) {
    if (!reader) return;
    // The stream goes first, because it uses stream_buffer until it is closed.
    reader->cpr_file.reset();
    reader->stream_buffer.clear();
    reader->stream_buffer.shrink_to_fit();
    reader->table = CprTable{};
    reader->input.clear();
    reader->input.shrink_to_fit();
    reader->own_output.clear();
    reader->own_output.shrink_to_fit();
    reader->output = {};
    reader->block = nullptr;
    reader->expand_end = nullptr;
}

// For large plain 2D tiles without a cache, reads just the rows and columns that the region shares
// with tile s; other cases go to cpr_read_block. row0 and col0 are the 0-based first row and
// column of the tile. Words of output outside the shared part keep what they held before.
int io_read_submatrix_part(CprReader* reader, const Region* region, int64_t row0, int64_t col0,
                           int64_t s, SubmatrixCache* cache) {
    if (!reader || !region || !reader->dataset) return -1;
    const SpectrumHeader& h = *reader->dataset;
    if (reader->compressed || h.dim_code != 2 || reader->block_bytes <= kPartialReadTileBytes ||
        cache != nullptr)
        return cpr_read_block(reader, s, cache);
    if (s < 0 || s >= reader->block_count || reader->output.empty()) return -1;
    const int64_t xr = h.XDIM[0];
    const int64_t xc = h.XDIM[1];
    // The region is 1-based with inclusive ends; r_first and c0 are 0-based, r_end is exclusive
    // and c1 inclusive. For a 256 x 128 tile at row 256, column 128 and a region of rows 300 to
    // 400, columns 100 to 200, this gives rows 299 to 399 and columns 128 to 199, so n is 72.
    const int64_t r_first = std::max<int64_t>(region->first_row - 1, row0);
    const int64_t r_end = std::min<int64_t>(region->last_row, row0 + xr);
    const int64_t c0 = std::max<int64_t>(region->first_col - 1, col0);
    const int64_t c1 = std::min<int64_t>(region->last_col, col0 + xc) - 1;
    const int64_t n = c1 - c0 + 1;
    // When region and tile share nothing, no read takes place and the result is still 0.
    for (int64_t row = r_first; row < r_end && n > 0; ++row) {
        // Word position within the tile: row 299 is tile row 43, so with 128 columns and c0 = 128
        // it is 43 x 128 + 0 = 5504.
        const int64_t at = (row % xr) * xc + (c0 % xc);
        const int64_t offset = s * reader->block_bytes + at * 4;
        // Each piece lands where a full read would have put it, so callers can index the block in
        // the same way.
        std::span<int32_t> dest = reader->output.subspan(static_cast<size_t>(at), static_cast<size_t>(n));
        if (io_read_at(&h, reader->name.c_str(), reader->fd, dest, n * 4, static_cast<off_t>(offset),
                       static_cast<int>(reader->byte_order)) != n * 4) {
            error_io(4, reader->name.c_str(), 0);
            return -1;
        }
    }
    reader->block = reader->output.data();
    return 0;
}
