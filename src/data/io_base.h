#pragma once
// Data files: headerless arrays of int32 words in either byte order (BYTORDP
// 0 little-endian, 1 big-endian). Memory always holds host order; words of a
// file in the other order are swapped on every read and write.
//
// 2D data files are stored in tiles of XDIM[0] rows x XDIM[1] points. Tile s
// (from 0) starts at row (s / tilesPerBand) * XDIM[0] and column
// (s % tilesPerBand) * XDIM[1], tilesPerBand = SI[1] / XDIM[1], and lies at
// byte s * XDIM[0] * XDIM[1] * 4. In memory a matrix is row-ordered.
//
// Byte counts and offsets are 64-bit. Readers take their destination as a
// span and never write past it: a read that would not fit is refused.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "toolkit/l_proc_lib.h"

struct SpectrumHeader;
struct Region;

// --- opening and modes ----------------------------------------------------------

// Opens name with the open(2) flags; when that fails, creates the file with
// mode 0600 and opens it again with the flags (a write-only caller keeps the
// creation's descriptor). Failures are reported through error_io (code 7
// when it cannot be created, code 2 when the reopen fails). Descriptor or -1.
int io_open_create(const char* name, int flags);

// Creates (or truncates) name for reading and writing, readable and writable
// by its owner only (0600). The mode argument is not used. Descriptor or -1.
int io_create_file_0600(const char* name, int mode);

// --- byte order -------------------------------------------------------------------

// 0 on a little-endian host, 1 on a big-endian one (BYTORDP codes).
int io_host_byte_order();

// Reverses the four bytes of every word in place.
void io_swap_words(std::span<std::int32_t> words);
// Same on raw bytes (any alignment): size / 4 words, a remainder is left.
void io_swap_bytes(std::span<std::byte> bytes);
// Copies min(source, destination) words, reversing each.
void io_swap_copy(std::span<const std::int32_t> source, std::span<std::int32_t> destination);

// Little-endian 2-, 4- and 8-byte fields of a file buffer into host values.
void io_get_int16_host(const void* source, std::int16_t* destination);
void io_get_int32_host(const void* source, std::int32_t* destination);
void io_get_int64_host(const void* source, std::int64_t* destination);

// Reads nbytes into buffer (nbytes above buffer.size() or below 0: -1,
// nothing read). order != host: a complete read is swapped and gives nbytes,
// a short one -1; host order: the read's own count (-1 on an error).
std::int64_t io_read_swapped(int fd, std::span<std::byte> buffer, std::int64_t nbytes, int order);
std::int64_t io_read_swapped(int fd, std::span<std::int32_t> buffer, std::int64_t nbytes, int order);

// Writes nbytes of buffer (nbytes above buffer.size(): -1). Host order: one
// plain write, its count. Otherwise chunks of 262,144 bytes are swap-copied
// into a staging area of the calling thread and written; a short write gives
// -1, success nbytes. The caller's buffer is not changed.
std::int64_t io_write_swapped(int fd, std::span<const std::byte> buffer, std::int64_t nbytes,
                              int order);
std::int64_t io_write_swapped(int fd, std::span<const std::int32_t> buffer, std::int64_t nbytes,
                              int order);

// Seeks to offset from the start, then io_read_swapped; a failed seek gives -1.
// dataset and name are not needed on disk (either may be null).
std::int64_t io_read_at(const SpectrumHeader* dataset, const char* name, int fd,
                        std::span<std::byte> buffer, std::int64_t nbytes, off_t offset, int order);
std::int64_t io_read_at(const SpectrumHeader* dataset, const char* name, int fd,
                        std::span<std::int32_t> buffer, std::int64_t nbytes, off_t offset,
                        int order);

// Seeks unless offset is 0 (then the current position is used), then
// io_write_swapped; a failed seek gives -1.
std::int64_t io_write_at(const SpectrumHeader* dataset, const char* name, int fd,
                         std::span<const std::byte> buffer, std::int64_t nbytes, off_t offset,
                         int order);
std::int64_t io_write_at(const SpectrumHeader* dataset, const char* name, int fd,
                         std::span<const std::int32_t> buffer, std::int64_t nbytes, off_t offset,
                         int order);

// --- whole files ----------------------------------------------------------------

// Reads the whole data file name; nbytes 0 means the file's size (a size that
// cannot be taken gives -1 without a message). Words are taken in host order
// when host_order is non-zero (or dataset is null), else in dataset->BYTORDP;
// they arrive in host order. A file that does not open: error_io code 2 (read
// access line); fewer bytes than nbytes, or more than the buffer holds:
// error_io code 4. Byte count or -1.
std::int64_t io_read_data_file(const SpectrumHeader* dataset, const char* name,
                               std::span<std::byte> buffer, std::int64_t nbytes, int host_order);
std::int64_t io_read_data_file(const SpectrumHeader* dataset, const char* name,
                               std::span<std::int32_t> buffer, std::int64_t nbytes,
                               int host_order);

// Writes nbytes of buffer as the whole file name (created 0600 when missing),
// in host order when host_order is non-zero (or dataset is null), else in
// dataset->BYTORDP. The data go to a temporary file in the same folder that
// is synced and renamed over name (a replaced file keeps its mode); where no
// temporary file can be made, or name is a symbolic link, name itself is
// truncated and written. Open failures are reported by io_open_create; a
// short write: error_io code 5. nbytes or -1 (name unchanged when the
// temporary file was used).
std::int64_t io_write_data_file(const SpectrumHeader* dataset, const char* name,
                                std::span<const std::byte> buffer, std::int64_t nbytes,
                                int host_order);
std::int64_t io_write_data_file(const SpectrumHeader* dataset, const char* name,
                                std::span<const std::int32_t> buffer, std::int64_t nbytes,
                                int host_order);

// Creates a new empty file (mode 0600, read-write) in the folder of name for
// a write that replaces name by rename; *temp_path receives its path. The
// descriptor, or -1 (errno set, no message).
int io_create_temp_beside(const char* name, std::string* temp_path);

// Opens the data file of a 2D data set (its .cpr companion when file_flags
// has 0x1000). Read-write for tiles above 16,384 bytes and for the .cpr,
// else read-only; when read-write is refused the unwritable bit 26 is set and
// the file opened read-only. Both failing: error_io code 2 (read), -1.
// The second argument is not used.
int io_open_2d_data(SpectrumHeader* dataset, int unused = 0);

// --- tiles and reshaping ----------------------------------------------------------

// 0 when SI[0], SI[1], XDIM[0], XDIM[1] are at least 1, each XDIM divides its
// SI and no axis has more than kIoMaxAxisPoints points; else a message naming
// the data file and -1.
inline constexpr std::int64_t kIoMaxAxisPoints = 262144;
int io_check_2d_header(const SpectrumHeader* header);
// 0 when 1 <= first <= last <= SI on both axes (rows on axis 0, columns on
// axis 1); else a message naming the data file and -1.
int io_check_2d_region(const SpectrumHeader* header, const Region& region);

// Tile geometry of a 2D header; all 64-bit. valid is false for SI or XDIM
// below 1 or XDIM not dividing SI.
struct TileGeometry {
    bool valid;
    std::int64_t rows, cols;            // SI[0], SI[1]
    std::int64_t tile_rows, tile_cols;  // XDIM[0], XDIM[1]
    std::int64_t tiles_per_band;        // SI[1] / XDIM[1]
    std::int64_t bands;                 // SI[0] / XDIM[0]
    std::int64_t tile_count;
    std::int64_t tile_words;            // XDIM[0] * XDIM[1]
    std::int64_t tile_bytes;
};
TileGeometry smx_geometry(const SpectrumHeader& header);
// First row and column (from 0) and byte offset of tile s.
std::int64_t smx_tile_row(const TileGeometry& g, std::int64_t s);
std::int64_t smx_tile_col(const TileGeometry& g, std::int64_t s);
off_t smx_tile_offset(const TileGeometry& g, std::int64_t s);

// Copies a contiguous tile (XDIM[0] x XDIM[1] words) into a row-ordered
// matrix of SI[1]-word rows; destination starts at the tile's first point.
// smx_extract is the reverse. 0, or -1 (nothing copied) when a span is too
// short for the tile.
int smx_insert(const SpectrumHeader& header, std::span<const std::int32_t> tile,
               std::span<std::int32_t> destination);
int smx_extract(const SpectrumHeader& header, std::span<const std::int32_t> source,
                std::span<std::int32_t> tile);

// Writes a row-ordered SI[0] x SI[1] matrix to fd in tile order and BYTORDP
// order, from the start of the file. 0 or -1 (reported).
int smx_write_matrix(const SpectrumHeader* dataset, int fd, std::span<const std::int32_t> matrix);

// Re-tiles the open 2D data file fd in place from R x C tiles to r x c tiles
// (r divides R, c divides C), one band at a time, with the progress text
// "smx conversion %d x %d --> %d x %d". A row-ordered file (C == SI[1]) uses
// r as its band height. XDIM and the header are the caller's business.
// 0 or -1 (reported).
int smx_convert_layout(const SpectrumHeader* dataset, int fd, int R, int C, int r, int c);

// Transposes a row-ordered 2D data file: every column becomes a row. The
// header's SI, XDIM, width, low_edge and SF of axes 0 and 1 are exchanged;
// with write_header set the fb is written and its result returned. The new
// file replaces the old one by rename. 0 or -1 (no message).
int io_transpose_2d_file(SpectrumHeader* dataset, int write_header);

// Columns region.first_col..last_col of every row of a row-ordered 2D data
// file, stored row after row into output. 0; -1 bad region or output too
// short (nothing read); -2 short read.
int io_read_2d_columns(const SpectrumHeader* dataset, const Region& region, int fd,
                       std::span<std::int32_t> output);

// Database key of a data file: the last component lower-cased, a final ".cpr"
// removed, the part after the last '/' or '\' (or, with neither, after the
// last blank).
std::string io_data_file_key(const char* path);
