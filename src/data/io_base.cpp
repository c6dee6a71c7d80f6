/*
 * Reads and writes the 32-bit data files, converting between the byte order named in a data set's
 * header and that of the host. Transfers funnel into io_read_swapped and io_write_swapped, which
 * loop over short reads and writes and swap words only when the two orders differ; the variants
 * with an offset seek first, and the whole-file functions add opening, size checks and error
 * messages. Whole files are written through a replacement that is committed last, with rewriting
 * in place as the fallback. On top of this sit the 2D tile functions, which derive tile positions
 * from SI and XDIM and copy, convert or transpose matrices. Functions that take a descriptor leave
 * it open, and they move its file position.
 */
#include "data/io_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "platform/file_replace.h"
#include "toolkit/l_proc_lib.h"

namespace {

// Repeats an open interrupted by a signal and sets close-on-exec on each descriptor. The mode
// matters only when flags contain O_CREAT.
int open_retry(const char* name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// error_io access line of open flags: 0 read, 1 write, 2 read-write.
int access_code(int flags) {
    switch (flags & O_ACCMODE) {
        case O_WRONLY: return 1;
        case O_RDWR: return 2;
        default: return 0;
    }
}

}  // namespace

// Gives 0 when the low byte is stored first and 1 when the high byte is, the same coding that
// BYTORDP is compared with.
int io_host_byte_order() {
    std::uint32_t word = 0;
    unsigned char one = 1;
    std::memcpy(&word, &one, 1);  // 1 into the lowest-addressed byte
    return word == 1 ? 0 : 1;
}

// The mode argument is ignored. A file that already exists is emptied and keeps its present
// permissions.
int io_create_file_0600(const char* name, int /*mode*/) {
    if (!name || !*name) return -1;
    // A new file gets exactly 0600 whatever the creation mask; the process
    // mask itself is left alone (other threads may be creating files).
    int fd = open_retry(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        (void)::fchmod(fd, 0600);
        return fd;
    }
    // Only "already exists" leads on to the truncating open; another failure, such as a missing
    // folder, ends here.
    if (errno != EEXIST) return -1;
    return open_retry(name, O_RDWR | O_TRUNC, 0600);
}

// Opens an existing file with the caller's flags, or creates it first. The caller owns the
// returned descriptor; failures are already reported through error_io.
int io_open_create(const char* name, int flags) {
    if (!name || !*name) {
        error_io(7, name, access_code(flags));
        return -1;
    }
    int fd = open_retry(name, flags, 0600);
    if (fd >= 0) return fd;

    // Create it; a file that exists but did not open is never truncated here
    // (it may have appeared meanwhile: then only the reopen below decides).
    fd = open_retry(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    // EEXIST is let through: the file is there, so the reopen below settles whether it can be
    // used.
    if (fd < 0 && errno != EEXIST) {
        error_io(7, name, access_code(flags));
        return -1;
    }
    if (fd >= 0) {
        (void)::fchmod(fd, 0600);
        // The read-write descriptor just made serves a write-only request directly. Other requests
        // are closed and opened again, so that the descriptor carries the access asked for.
        if ((flags & O_ACCMODE) == O_WRONLY) return fd;
        ::close(fd);
    }
    fd = open_retry(name, flags, 0600);
    if (fd < 0) {
        error_io(2, name, access_code(flags));
        return -1;
    }
    return fd;
}

// --- byte order -------------------------------------------------------------------

namespace {

// A multiple of 4, so cutting a buffer into chunks of this size does not split a word between two
// chunks.
constexpr std::int64_t kStagingBytes = 262144;

// Any non-zero order counts as 1, so headers holding other non-zero values compare correctly.
int normalise_order(int order) { return order != 0 ? 1 : 0; }

bool foreign(int order) { return normalise_order(order) != io_host_byte_order(); }

// Reads until n bytes, end of file or an error: the bytes read, or -1 when an
// error came before any byte.
std::int64_t read_full(int fd, std::byte* p, std::int64_t n) {
    std::int64_t got = 0;
    while (got < n) {
        // A read may deliver less than asked for, so the rest is requested again at the advanced
        // pointer.
        const ssize_t k = ::read(fd, p + got, static_cast<std::size_t>(n - got));
        if (k < 0) {
            if (errno == EINTR) continue;
            // After some bytes have arrived an error shows only as a short count, so callers must
            // compare the result with n and not just test for -1.
            return got > 0 ? got : -1;
        }
        if (k == 0) break;
        got += k;
    }
    return got;
}

// Same contract as read_full: the bytes written, or -1 when an error came before any byte.
std::int64_t write_full(int fd, const std::byte* p, std::int64_t n) {
    std::int64_t put = 0;
    while (put < n) {
        const ssize_t k = ::write(fd, p + put, static_cast<std::size_t>(n - put));
        if (k < 0) {
            if (errno == EINTR) continue;
            return put > 0 ? put : -1;
        }
        // A write that accepts nothing ends the loop, which would otherwise spin.
        if (k == 0) break;
        put += k;
    }
    return put;
}

std::span<std::byte> as_bytes_span(std::span<std::int32_t> words) {
    return std::as_writable_bytes(words);
}

}  // namespace

// Reverses the bytes of each word in place, 0x01020304 becoming 0x04030201; a second call restores
// the values.
void io_swap_words(std::span<std::int32_t> words) {
    for (auto& w : words) w = static_cast<std::int32_t>(__builtin_bswap32(static_cast<std::uint32_t>(w)));
}

// Works byte by byte and so needs no alignment. Bytes after the last full word stay as they are:
// of 10 bytes, 8 are swapped.
void io_swap_bytes(std::span<std::byte> bytes) {
    const std::size_t n = bytes.size() / 4;
    for (std::size_t i = 0; i < n; ++i) {
        std::byte* p = bytes.data() + i * 4;
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    }
}

// Leaves the source untouched and stops at the shorter of the two spans.
void io_swap_copy(std::span<const std::int32_t> source, std::span<std::int32_t> destination) {
    const std::size_t n = std::min(source.size(), destination.size());
    for (std::size_t i = 0; i < n; ++i)
        destination[i] =
            static_cast<std::int32_t>(__builtin_bswap32(static_cast<std::uint32_t>(source[i])));
}

// Takes the source as low byte first on any host, with no alignment needed: bytes 0x34 0x12 give
// 0x1234.
void io_get_int16_host(const void* source, std::int16_t* destination) {
    const auto* b = static_cast<const unsigned char*>(source);
    *destination = static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | (b[1] << 8)));
}

void io_get_int32_host(const void* source, std::int32_t* destination) {
    const auto* b = static_cast<const unsigned char*>(source);
    std::uint32_t v = 0;
    // Runs from the highest byte down, so each shift makes room for the next lower one: bytes 1,
    // 2, 0, 0 give 2 * 256 + 1 = 513.
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[i];
    *destination = static_cast<std::int32_t>(v);
}

void io_get_int64_host(const void* source, std::int64_t* destination) {
    const auto* b = static_cast<const unsigned char*>(source);
    std::uint64_t v = 0;
    // The value is built unsigned, so shifting into the top bit is well defined, and is converted
    // to signed only at the end.
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
    *destination = static_cast<std::int64_t>(v);
}

// A short read is returned as its count when no swap is needed, but as -1 when the order is
// foreign. If 4096 bytes are asked for and 1000 arrive, the result is 1000 or -1. Comparing with
// nbytes covers both cases.
std::int64_t io_read_swapped(int fd, std::span<std::byte> buffer, std::int64_t nbytes, int order) {
    if (nbytes < 0 || static_cast<std::uint64_t>(nbytes) > buffer.size()) return -1;
    const std::int64_t got = read_full(fd, buffer.data(), nbytes);
    if (!foreign(order)) return got;
    if (got != nbytes) return -1;
    io_swap_bytes(buffer.first(static_cast<std::size_t>(nbytes)));
    return nbytes;
}

std::int64_t io_read_swapped(int fd, std::span<std::int32_t> buffer, std::int64_t nbytes,
                             int order) {
    return io_read_swapped(fd, as_bytes_span(buffer), nbytes, order);
}

// The buffer is const, so foreign-order data is swapped in a staging copy and the caller's words
// keep their values. In that case a partial write gives -1, even though earlier chunks may already
// be in the file.
std::int64_t io_write_swapped(int fd, std::span<const std::byte> buffer, std::int64_t nbytes,
                              int order) {
    if (nbytes < 0 || static_cast<std::uint64_t>(nbytes) > buffer.size()) return -1;
    if (!foreign(order)) return write_full(fd, buffer.data(), nbytes);

    // One staging area per thread, made on first use.
    thread_local std::unique_ptr<std::byte[]> staging;
    if (!staging) {
        // The non-throwing form turns a lack of memory into the -1 that callers already handle.
        staging.reset(new (std::nothrow) std::byte[kStagingBytes]);
        if (!staging) return -1;
    }
    std::int64_t done = 0;
    while (done < nbytes) {
        // 600000 bytes go out as chunks of 262144, 262144 and 75712.
        const std::int64_t chunk = std::min(kStagingBytes, nbytes - done);
        std::memcpy(staging.get(), buffer.data() + done, static_cast<std::size_t>(chunk));
        io_swap_bytes(std::span<std::byte>(staging.get(), static_cast<std::size_t>(chunk)));
        if (write_full(fd, staging.get(), chunk) != chunk) return -1;
        done += chunk;
    }
    return nbytes;
}

std::int64_t io_write_swapped(int fd, std::span<const std::int32_t> buffer, std::int64_t nbytes,
                              int order) {
    return io_write_swapped(fd, std::as_bytes(buffer), nbytes, order);
}

std::int64_t io_read_at(const SpectrumHeader*, const char*, int fd, std::span<std::byte> buffer,
                        std::int64_t nbytes, off_t offset, int order) {
    // The seek changes the position belonging to the descriptor, so two threads must not run these
    // calls on one descriptor at the same time.
    if (offset < 0 || ::lseek(fd, offset, SEEK_SET) < 0) return -1;
    return io_read_swapped(fd, buffer, nbytes, order);
}

std::int64_t io_read_at(const SpectrumHeader* dataset, const char* name, int fd,
                        std::span<std::int32_t> buffer, std::int64_t nbytes, off_t offset,
                        int order) {
    return io_read_at(dataset, name, fd, as_bytes_span(buffer), nbytes, offset, order);
}

std::int64_t io_write_at(const SpectrumHeader*, const char*, int fd,
                         std::span<const std::byte> buffer, std::int64_t nbytes, off_t offset,
                         int order) {
    if (offset < 0) return -1;
    // Offset 0 makes no seek: the bytes go to the current position. For the file that
    // io_write_data_file has just opened this is the start.
    if (offset != 0 && ::lseek(fd, offset, SEEK_SET) < 0) return -1;
    return io_write_swapped(fd, buffer, nbytes, order);
}

std::int64_t io_write_at(const SpectrumHeader* dataset, const char* name, int fd,
                         std::span<const std::int32_t> buffer, std::int64_t nbytes, off_t offset,
                         int order) {
    return io_write_at(dataset, name, fd, std::as_bytes(buffer), nbytes, offset, order);
}

// --- whole files ----------------------------------------------------------------

int io_create_temp_beside(const char* name, std::string* temp_path) {
    // errno is set because no system call has failed here to set it for the caller.
    if (!name || !*name) {
        errno = EINVAL;
        return -1;
    }
    return create_temp_beside(name, temp_path);
}

// Reads from the start of the file and succeeds only when all nbytes arrive. Passing nbytes 0 asks
// for the whole file.
std::int64_t io_read_data_file(const SpectrumHeader* dataset, const char* name,
                               std::span<std::byte> buffer, std::int64_t nbytes, int host_order) {
    if (!name || !*name || nbytes < 0) return -1;
    if (nbytes == 0) {
        nbytes = file_size(name);
        if (nbytes < 0) return -1;
    }
    // nbytes is not negative at this point, so the unsigned comparison keeps its value.
    if (static_cast<std::uint64_t>(nbytes) > buffer.size()) {
        error_io(4, name, 0);  // would not fit: nothing is read
        return -1;
    }
    const int fd = open_retry(name, O_RDONLY, 0);
    if (fd < 0) {
        error_io(2, name, 0);
        return -1;
    }
    // Naming the host's own order switches swapping off; this is done on request or when there is
    // no header to name an order.
    const int order = (host_order || !dataset) ? io_host_byte_order()
                                               : static_cast<int>(dataset->BYTORDP);
    const std::int64_t got = io_read_at(dataset, name, fd, buffer, nbytes, 0, order);
    ::close(fd);
    // Catches the -1 of a failed read as well as a short count.
    if (got < nbytes) {
        error_io(4, name, 0);
        return -1;
    }
    return nbytes;
}

std::int64_t io_read_data_file(const SpectrumHeader* dataset, const char* name,
                               std::span<std::int32_t> buffer, std::int64_t nbytes,
                               int host_order) {
    return io_read_data_file(dataset, name, as_bytes_span(buffer), nbytes, host_order);
}

// Writes a complete new file under name and returns nbytes, or -1 after a message. The normal
// route goes through FileReplacement and commit; rewriting in place is used only when permission
// for the replacement is refused.
std::int64_t io_write_data_file(const SpectrumHeader* dataset, const char* name,
                                std::span<const std::byte> buffer, std::int64_t nbytes,
                                int host_order) {
    if (!name || !*name || nbytes < 0 || static_cast<std::uint64_t>(nbytes) > buffer.size()) {
        error_io(5, name, 1);
        return -1;
    }
    const int order = (host_order || !dataset) ? io_host_byte_order()
                                               : static_cast<int>(dataset->BYTORDP);

    // A replaced file keeps its mode and owner; a new one gets 0600.
    ReplaceOptions options;
    options.new_file_mode = 0600;
    FileReplacement replacement;
    if (replacement.open(name, options) != 0) {
        // errno still describes the failed open here, so nothing that could change it may be put
        // in between.
        if (errno == EINVAL) {  // a folder, device or pipe is never replaced
            error_io(7, name, 1);
            return -1;
        }
        // No temporary file possible here (for instance a folder that only
        // lets us rewrite existing files): write the file itself. Any other
        // failure (a full disk) leaves the file as it is.
        if (errno != EACCES && errno != EPERM) {
            error_io(7, name, 1);
            return -1;
        }
        // The new length is reserved first, so that a full disk fails before
        // anything is overwritten; the old rest is cut once all is written.
        const int fd = io_open_create(name, O_RDWR);
        if (fd < 0) return -1;
        struct stat old {};
        // Three outcomes: -1 when the old size is unknown, 0 when the space is reserved, and a
        // positive error number, which posix_fallocate returns directly instead of setting errno.
        // Only 0 lets the write go ahead.
        const int reserved = ::fstat(fd, &old) != 0 ? -1
                             : nbytes > 0        ? ::posix_fallocate(fd, 0, static_cast<off_t>(nbytes))
                                                 : 0;
        if (reserved > 0) (void)::ftruncate(fd, old.st_size);  // a part reserved goes again
        const std::int64_t put = reserved == 0 ? io_write_at(dataset, name, fd, buffer, nbytes, 0, order) : -1;
        // Cuts what remains of a longer old file: when 400 bytes replace 1000, the file ends at
        // 400. It is done only after a full write.
        if (put == nbytes && ::ftruncate(fd, static_cast<off_t>(nbytes)) != 0) {
            ::close(fd);
            error_io(5, name, 1);
            return -1;
        }
        ::close(fd);
        if (put < nbytes) {
            error_io(5, name, 1);
            return -1;
        }
        return nbytes;
    }
    const std::int64_t put = io_write_at(dataset, name, replacement.fd(), buffer, nbytes, 0, order);
    // Returning here skips the commit, so an incomplete file is not put in place of the old one.
    if (put != nbytes) {
        error_io(5, name, 1);
        return -1;
    }
    if (replacement.commit() != 0) {
        error_io(12, name, 1);
        return -1;
    }
    return nbytes;
}

std::int64_t io_write_data_file(const SpectrumHeader* dataset, const char* name,
                                std::span<const std::int32_t> buffer, std::int64_t nbytes,
                                int host_order) {
    return io_write_data_file(dataset, name, std::as_bytes(buffer), nbytes, host_order);
}

// Returns an open descriptor that the caller must close, or -1. A data set held compressed only
// opens its "cpr" companion instead of the data file.
int io_open_2d_data(SpectrumHeader* dataset, int /*unused*/) {
    if (!dataset || !dataset->path[0]) return -1;
    const bool compressed = (dataset->file_flags & kFbFileCompressedOnly) != 0;
    const std::string name =
        compressed ? make_companion_name(dataset->path, "cpr") : std::string(dataset->path);
    // The size in the header is the fallback; a valid XDIM pair overrides it.
    std::int64_t tile_bytes = dataset->submatrix_bytes;
    if (dataset->XDIM[0] > 0 && dataset->XDIM[1] > 0)
        tile_bytes = std::int64_t{dataset->XDIM[0]} * dataset->XDIM[1] * 4;

    // Compressed data and tiles above 16384 bytes are tried read-write first, smaller tiles are
    // opened read-only straight away. A 64 x 64 tile has exactly 16384 bytes and opens read-only,
    // 128 x 64 has 32768 and tries read-write.
    if (compressed || tile_bytes > 16384) {
        int fd = open_retry(name.c_str(), O_RDWR, 0);
        if (fd >= 0) return fd;
        fd = open_retry(name.c_str(), O_RDONLY, 0);
        if (fd >= 0) {
            // Records that only the read-only open worked, so code holding the header can tell
            // that this descriptor cannot write.
            dataset->status_bits |= kFbStatusUnwritable;
            return fd;
        }
    } else {
        const int fd = open_retry(name.c_str(), O_RDONLY, 0);
        if (fd >= 0) return fd;
    }
    error_io(2, name.c_str(), 0);
    return -1;
}

// --- tiles and reshaping ----------------------------------------------------------

TileGeometry smx_geometry(const SpectrumHeader& h) {
    // Starts zeroed, so an invalid layout returns with its derived counts at 0, which smx_tile_row
    // and smx_tile_col test before dividing.
    TileGeometry g{};
    g.rows = h.SI[0];
    g.cols = h.SI[1];
    g.tile_rows = h.XDIM[0];
    g.tile_cols = h.XDIM[1];
    // The tests for positive sizes come first, so the modulo is not reached with a zero tile size.
    g.valid = g.rows > 0 && g.cols > 0 && g.tile_rows > 0 && g.tile_cols > 0 &&
              g.rows % g.tile_rows == 0 && g.cols % g.tile_cols == 0;
    if (!g.valid) return g;
    // For 1024 x 2048 points in tiles of 64 x 128 there are 16 tiles per band, 16 bands, 256 tiles
    // and 32768 bytes per tile.
    g.tiles_per_band = g.cols / g.tile_cols;
    g.bands = g.rows / g.tile_rows;
    g.tile_count = g.bands * g.tiles_per_band;
    g.tile_words = g.tile_rows * g.tile_cols;
    g.tile_bytes = g.tile_words * 4;
    return g;
}

// First matrix row of tile s, from 0. With 16 tiles of 64 rows per band, tile 35 is in band 2 and
// starts at row 128.
std::int64_t smx_tile_row(const TileGeometry& g, std::int64_t s) {
    return g.tiles_per_band > 0 ? (s / g.tiles_per_band) * g.tile_rows : 0;
}

// First matrix column of tile s, from 0. With 16 tiles per band of 128 columns each, tile 35 is
// the fourth in its band and starts at column 384.
std::int64_t smx_tile_col(const TileGeometry& g, std::int64_t s) {
    return g.tiles_per_band > 0 ? (s % g.tiles_per_band) * g.tile_cols : 0;
}

// Tiles follow each other without gaps or a file header, so the number alone gives the position.
off_t smx_tile_offset(const TileGeometry& g, std::int64_t s) {
    return static_cast<off_t>(s * g.tile_bytes);
}

// Accepts only whole tiles on both axes and at most kIoMaxAxisPoints per axis; anything else is
// reported with the sizes found.
int io_check_2d_header(const SpectrumHeader* h) {
    if (!h) return -1;
    const TileGeometry g = smx_geometry(*h);
    if (g.valid && g.rows <= kIoMaxAxisPoints && g.cols <= kIoMaxAxisPoints) return 0;
    char text[160];
    std::snprintf(text, sizeof text,
                  "Illegal data size %d x %d or submatrix size %d x %d of data file",
                  h->SI[0], h->SI[1], h->XDIM[0], h->XDIM[1]);
    file_error(text, h->path);
    return -1;
}

int io_check_2d_region(const SpectrumHeader* h, const Region& r) {
    if (!h) return -1;
    // Rows and columns count from 1 and both ends are included, so a region of a single point has
    // first equal to last.
    if (r.first_row >= 1 && r.first_row <= r.last_row && r.last_row <= h->SI[0] &&
        r.first_col >= 1 && r.first_col <= r.last_col && r.last_col <= h->SI[1])
        return 0;
    char text[160];
    std::snprintf(text, sizeof text, "Illegal region %d..%d x %d..%d of data file",
                  r.first_row, r.last_row, r.first_col, r.last_col);
    file_error(text, h->path);
    return -1;
}

namespace {

// Span bounds of one tile copy: the tile's words and the matrix words from
// its first point to its last.
bool tile_fits(const SpectrumHeader& h, std::size_t tile_size, std::size_t matrix_size) {
    // A stride shorter than the tile's width is refused, because consecutive rows would overlap in
    // the matrix.
    const std::int64_t rows = h.XDIM[0], cols = h.XDIM[1], stride = h.SI[1];
    if (rows < 1 || cols < 1 || stride < cols) return false;
    const auto tile_words = static_cast<std::uint64_t>(rows * cols);
    // The last row needs only its own columns, not a full stride. A 2 x 3 tile in a matrix of 10
    // columns reaches 10 + 3 = 13 words, so a tile at the lower right corner still fits.
    const auto reach = static_cast<std::uint64_t>((rows - 1) * stride + cols);
    return tile_size >= tile_words && matrix_size >= reach;
}

}  // namespace

// destination must begin at the tile's first point inside the matrix, not at the matrix start; the
// rows then step by SI[1].
int smx_insert(const SpectrumHeader& h, std::span<const std::int32_t> tile,
               std::span<std::int32_t> destination) {
    if (!tile_fits(h, tile.size(), destination.size())) return -1;
    const std::size_t rows = static_cast<std::size_t>(h.XDIM[0]);
    const std::size_t cols = static_cast<std::size_t>(h.XDIM[1]);
    const std::size_t stride = static_cast<std::size_t>(h.SI[1]);
    for (std::size_t i = 0; i < rows; ++i)
        std::copy_n(tile.data() + i * cols, cols, destination.data() + i * stride);
    return 0;
}

// Reverse of smx_insert, with source likewise beginning at the tile's first point.
int smx_extract(const SpectrumHeader& h, std::span<const std::int32_t> source,
                std::span<std::int32_t> tile) {
    if (!tile_fits(h, tile.size(), source.size())) return -1;
    const std::size_t rows = static_cast<std::size_t>(h.XDIM[0]);
    const std::size_t cols = static_cast<std::size_t>(h.XDIM[1]);
    const std::size_t stride = static_cast<std::size_t>(h.SI[1]);
    for (std::size_t i = 0; i < rows; ++i)
        std::copy_n(source.data() + i * stride, cols, tile.data() + i * cols);
    return 0;
}

// Writes a row-ordered matrix as tiles from the start of the file. The descriptor must allow
// writing and stays open.
int smx_write_matrix(const SpectrumHeader* dataset, int fd, std::span<const std::int32_t> matrix) {
    if (!dataset || io_check_2d_header(dataset) < 0) return -1;
    const TileGeometry g = smx_geometry(*dataset);
    if (matrix.size() < static_cast<std::uint64_t>(g.rows * g.cols)) {
        file_error("Matrix smaller than the data set", dataset->path);
        return -1;
    }
    std::vector<std::int32_t> tile;
    try {
        tile.resize(static_cast<std::size_t>(g.tile_words));
    } catch (const std::bad_alloc&) {
        char text[kFbPathSize + 64];
        std::snprintf(text, sizeof text, "Error: not enough memory for storing %s", dataset->path);
        msg_info(text);
        return -1;
    }
    // The tiles are written one after the other without further seeks, so the position has to be
    // at the start once.
    if (::lseek(fd, 0, SEEK_SET) < 0) {
        error_io(13, dataset->path, 2);
        return -1;
    }
    const int order = static_cast<int>(dataset->BYTORDP);
    for (std::int64_t s = 0; s < g.tile_count; ++s) {
        const std::int64_t first = smx_tile_row(g, s) * g.cols + smx_tile_col(g, s);
        // The result needs no test: the header check and the matrix size above guarantee that each
        // tile of the grid fits.
        smx_extract(*dataset, matrix.subspan(static_cast<std::size_t>(first)), tile);
        if (io_write_swapped(fd, std::span<const std::int32_t>(tile), g.tile_bytes, order) !=
            g.tile_bytes) {
            error_io(5, dataset->path, 2);
            return -1;
        }
    }
    return 0;
}

// Rewrites a file in place from tiles of R x C to smaller or equal tiles of r x c, one band of old
// tiles at a time. The header is const here, so setting XDIM to the new sizes is left to the
// caller.
int smx_convert_layout(const SpectrumHeader* dataset, int fd, int R, int C, int r, int c) {
    if (!dataset) return -1;
    const std::int64_t rows = dataset->SI[0], cols = dataset->SI[1];
    // Taking the new height also keeps the band buffer small and makes the test of R against r
    // hold.
    if (C == cols) R = r;  // row-ordered: any band height gives the same bytes
    // The new tile must divide the old one on both axes; then the new tiles of a band fill exactly
    // the bytes of the old ones, and no other band is touched.
    if (rows < 1 || cols < 1 || R < 1 || C < 1 || r < 1 || c < 1 || rows % R || cols % C ||
        R % r || C % c) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Illegal submatrix sizes %d x %d --> %d x %d for data size %d x %d of",
                      R, C, r, c, dataset->SI[0], dataset->SI[1]);
        file_error(text, dataset->path);
        return -1;
    }
    const std::int64_t bands = rows / R;
    const std::int64_t old_per_band = cols / C;
    const std::int64_t old_words = std::int64_t{R} * C;
    const std::int64_t old_bytes = old_words * 4;
    const std::int64_t band_bytes = old_bytes * old_per_band;
    const std::int64_t new_words = std::int64_t{r} * c;
    // Number of new tiles inside an old one, down and across.
    const std::int64_t sub_rows = R / r, sub_cols = C / c;

    std::vector<std::int32_t> band, tile;
    try {
        band.resize(static_cast<std::size_t>(old_words * old_per_band));
        tile.resize(static_cast<std::size_t>(old_words));
    } catch (const std::bad_alloc&) {
        error_process_file(16);
        return -1;
    }

    char text[96];
    std::snprintf(text, sizeof text, "smx conversion %d x %d --> %d x %d", R, C, r, c);
    const int steps = static_cast<int>(std::min<std::int64_t>(bands, INT32_MAX));
    show_progress(text, 0, steps);
    const int order = static_cast<int>(dataset->BYTORDP);
    // Ends the progress display before the message, so each error exit after the first progress
    // call closes it.
    auto fail = [&](int code) {
        show_progress(text, steps, steps);
        error_io(code, dataset->path, 2);
        return -1;
    };

    for (std::int64_t b = 0; b < bands; ++b) {
        const off_t band_at = static_cast<off_t>(b * band_bytes);
        for (std::int64_t j = 0; j < old_per_band; ++j) {
            if (io_read_at(dataset, dataset->path, fd, std::span<std::int32_t>(tile), old_bytes,
                           band_at + static_cast<off_t>(j * old_bytes), order) != old_bytes)
                return fail(4);
            for (std::int64_t i = 0; i < sub_rows; ++i) {
                for (std::int64_t k = 0; k < sub_cols; ++k) {
                    // Number of the new tile within the band. From 64 x 64 to 32 x 32 with 4 old
                    // tiles per band, the lower left part (i 1, k 0) of old tile 3 becomes 1 * 2 *
                    // 4 + 3 * 2 + 0 = 14.
                    const std::int64_t index = i * sub_cols * old_per_band + j * sub_cols + k;
                    std::int32_t* out = band.data() + index * new_words;
                    // Row y of the new tile comes from row i * r + y of the old one, starting at
                    // column k * c.
                    for (std::int64_t y = 0; y < r; ++y)
                        std::copy_n(tile.data() + (i * r + y) * C + k * c, c, out + y * c);
                }
            }
        }
        // The whole band has been read and rearranged in memory by now; writing earlier would
        // overwrite old tiles not yet read.
        if (::lseek(fd, band_at, SEEK_SET) < 0 ||
            io_write_swapped(fd, std::span<const std::int32_t>(band), band_bytes, order) !=
                band_bytes)
            return fail(5);
        show_progress(text, static_cast<int>(std::min<std::int64_t>(b + 1, steps)), steps);
    }
    return 0;
}

// Treats the file as a row-ordered matrix and does not look at XDIM for its layout, so tiled data
// must be converted first. The whole matrix is held in memory.
int io_transpose_2d_file(SpectrumHeader* dataset, int write_header) {
    if (!dataset || !dataset->path[0]) return -1;
    const std::int64_t rows = dataset->SI[0], cols = dataset->SI[1];
    if (rows < 1 || cols < 1) return -1;
    const std::int64_t bytes = rows * cols * 4;
    const int order = static_cast<int>(dataset->BYTORDP);
    std::vector<std::int32_t> matrix, column;
    try {
        matrix.resize(static_cast<std::size_t>(rows * cols));
        column.resize(static_cast<std::size_t>(rows));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const int in = open_retry(dataset->path, O_RDONLY, 0);
    if (in < 0) return -1;
    const std::int64_t got =
        io_read_at(dataset, dataset->path, in, std::span<std::int32_t>(matrix), bytes, 0, order);
    ::close(in);
    // A short read stops before the replacement is opened, leaving the file unchanged.
    if (got != bytes) return -1;

    // The replacement keeps the old file's mode and owner.
    FileReplacement replacement;
    if (replacement.open(dataset->path) != 0) return -1;
    const int out = replacement.fd();
    bool ok = true;
    for (std::int64_t j = 0; ok && j < cols; ++j) {
        // Column j of the old matrix becomes row j of the new one, so each row written has the old
        // number of rows as its length.
        for (std::int64_t i = 0; i < rows; ++i)
            column[static_cast<std::size_t>(i)] = matrix[static_cast<std::size_t>(i * cols + j)];
        ok = io_write_swapped(out, std::span<const std::int32_t>(column), rows * 4, order) ==
             rows * 4;
    }
    // The header is changed only after the commit succeeds, so on failure it still describes the
    // old file.
    if (!ok || replacement.commit() != 0) return -1;

    // The paired per-axis values have to change together with the data, or sizes and scales would
    // belong to the wrong axis.
    std::swap(dataset->SI[0], dataset->SI[1]);
    std::swap(dataset->XDIM[0], dataset->XDIM[1]);
    std::swap(dataset->width[0], dataset->width[1]);
    std::swap(dataset->low_edge[0], dataset->low_edge[1]);
    std::swap(dataset->SF[0], dataset->SF[1]);
    // With write_header 0 the change exists only in memory, and storing the header is up to the
    // caller.
    if (write_header) return fb_write(dataset);
    return 0;
}

// Reads a range of columns from all rows of a row-ordered file into packed rows of n values; the
// row limits of the region are ignored. Bad arguments give -1, a failed read gives -2.
int io_read_2d_columns(const SpectrumHeader* dataset, const Region& region, int fd,
                       std::span<std::int32_t> output) {
    if (!dataset) return -1;
    const std::int64_t rows = dataset->SI[0], cols = dataset->SI[1];
    if (rows < 1 || cols < 1 || region.first_col < 1 || region.first_col > region.last_col ||
        region.last_col > cols) {
        char text[128];
        std::snprintf(text, sizeof text, "Illegal columns %d..%d of data file", region.first_col,
                      region.last_col);
        file_error(text, dataset->path);
        return -1;
    }
    // Both column limits count from 1 and are included: columns 101 to 200 are 100 values.
    const std::int64_t n = std::int64_t{region.last_col} - region.first_col + 1;
    if (output.size() < static_cast<std::uint64_t>(rows * n)) return -1;
    const int order = static_cast<int>(dataset->BYTORDP);
    for (std::int64_t r = 0; r < rows; ++r) {
        // With 1024 columns, row 2 and first column 101 the read starts at 2 * 4096 + 100 * 4 =
        // 8592 bytes.
        const off_t at = static_cast<off_t>(r * cols * 4 + (region.first_col - 1) * std::int64_t{4});
        if (io_read_at(dataset, dataset->path, fd,
                       output.subspan(static_cast<std::size_t>(r * n), static_cast<std::size_t>(n)),
                       n * 4, at, order) != n * 4)
            return -2;
    }
    return 0;
}

// Reduces a path to a key made of its last component without ".cpr", so a data file and its
// compressed companion share one key. Files of the same name in different folders share it too.
// Null gives an empty key.
std::string io_data_file_key(const char* path) {
    if (!path) return {};
    const std::size_t len = std::strlen(path);
    std::vector<char> buf(len + 1, '\0');
    copy_line_lower_filename(buf.data(), buf.size(), path);
    std::string key = buf.data();
    // A name consisting of ".cpr" alone is kept, since cutting it would leave nothing.
    if (key.size() > 4 && key.compare(key.size() - 4, 4, ".cpr") == 0) key.resize(key.size() - 4);
    const std::size_t sep = key.find_last_of("/\\");
    if (sep != std::string::npos) return key.substr(sep + 1);
    // Without a folder separator the part after the last blank is taken: "re 2rr" gives "2rr".
    const std::size_t blank = key.find_last_of(' ');
    if (blank != std::string::npos) return key.substr(blank + 1);
    return key;
}
