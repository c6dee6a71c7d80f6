// Bulk reads of plain tiled 2D data files: runs of whole tiles with one
// pread each, untiled straight into the output matrix.
#include "data/io_read_tiles.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"

namespace {

// Bytes of one pread: small enough that the run is still in the cache when
// it is untiled.
constexpr std::int64_t kRunBytes = std::int64_t{4} << 20;
// Complete reads of at least this many bytes use the worker threads.
constexpr std::int64_t kParallelBytes = std::int64_t{8} << 20;
// Buffers larger than this are not kept for reuse.
constexpr std::size_t kKeptBufferBytes = std::size_t{16} << 20;
constexpr std::size_t kKeptBuffers = 32;
constexpr std::int64_t kWholeTileReadBytes = 16384;

// Run buffers kept between reads, taken by one reader (thread) at a time.
class BufferPool {
public:
    std::vector<std::byte> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (free_.empty()) return {};
        std::vector<std::byte> b = std::move(free_.back());
        free_.pop_back();
        return b;
    }
    void give(std::vector<std::byte>&& b) {
        if (b.capacity() > kKeptBufferBytes) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (free_.size() < kKeptBuffers) free_.push_back(std::move(b));
    }

private:
    std::mutex mutex_;
    std::vector<std::vector<std::byte>> free_;
};

BufferPool& pool() {
    static BufferPool p;
    return p;
}

// A pool buffer for the duration of one reader's work.
class RunBuffer {
public:
    RunBuffer() : bytes_(pool().take()) {}
    ~RunBuffer() { pool().give(std::move(bytes_)); }
    RunBuffer(const RunBuffer&) = delete;
    RunBuffer& operator=(const RunBuffer&) = delete;
    // Room for n bytes; null without memory. A run larger than the pool
    // keeps goes into a buffer the thread keeps for its next read of that
    // size (fresh pages for every read cost more than the read).
    std::byte* room(std::int64_t n) {
        if (static_cast<std::size_t>(n) > kKeptBufferBytes) {
            thread_local std::vector<std::byte> large;
            try {
                if (large.size() < static_cast<std::size_t>(n)) large.resize(static_cast<std::size_t>(n));
            } catch (...) {
                return nullptr;
            }
            return large.data();
        }
        try {
            if (bytes_.size() < static_cast<std::size_t>(n)) bytes_.resize(static_cast<std::size_t>(n));
        } catch (...) {
            return nullptr;
        }
        return bytes_.data();
    }

private:
    std::vector<std::byte> bytes_;
};

// Reads n bytes at offset; true only when all of them came.
bool pread_all(int fd, std::byte* p, std::int64_t n, std::int64_t offset) {
    std::int64_t got = 0;
    while (got < n) {
        const ssize_t k = ::pread(fd, p + got, static_cast<std::size_t>(n - got),
                                  static_cast<off_t>(offset + got));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        got += k;
    }
    return true;
}

// Copies n words of file bytes into host words, reversing each when swap.
inline void copy_words(std::int32_t* dst, const std::byte* src, std::int64_t n, bool swap) {
    if (!swap) {
        std::memcpy(dst, src, static_cast<std::size_t>(n) * 4);
        return;
    }
    for (std::int64_t k = 0; k < n; ++k) {
        std::uint32_t w;
        std::memcpy(&w, src + k * 4, 4);
        dst[k] = static_cast<std::int32_t>(__builtin_bswap32(w));
    }
}

struct Layout {
    TileGeometry g;
    bool swap;
};

Layout layout_of(const SpectrumHeader& h) {
    return {smx_geometry(h), static_cast<int>(h.BYTORDP != 0) != io_host_byte_order()};
}

// Untiles tiles [s0, s1), held one after the other in run, into the
// row-ordered matrix out: per band, each output row is written left to
// right from the rows of the band's tiles.
void untile_run(const Layout& l, const std::byte* run, std::int64_t s0, std::int64_t s1,
                std::int32_t* out) {
    const TileGeometry& g = l.g;
    for (std::int64_t s = s0; s < s1;) {
        const std::int64_t band = s / g.tiles_per_band;
        const std::int64_t end = std::min(s1, (band + 1) * g.tiles_per_band);
        const std::int64_t row0 = band * g.tile_rows;
        const std::byte* first = run + (s - s0) * g.tile_bytes;
        for (std::int64_t i = 0; i < g.tile_rows; ++i) {
            std::int32_t* dst = out + (row0 + i) * g.cols + (s % g.tiles_per_band) * g.tile_cols;
            const std::byte* src = first + i * g.tile_cols * 4;
            for (std::int64_t t = s; t < end; ++t) {
                copy_words(dst, src, g.tile_cols, l.swap);
                dst += g.tile_cols;
                src += g.tile_bytes;
            }
        }
        s = end;
    }
}

// Reads and untiles tiles [s0, s1) run by run. false on a short read or
// without memory.
bool read_tiles(const Layout& l, int fd, std::int64_t s0, std::int64_t s1, std::int32_t* out) {
    const std::int64_t per_run = std::max<std::int64_t>(1, kRunBytes / l.g.tile_bytes);
    RunBuffer buffer;
    for (std::int64_t s = s0; s < s1;) {
        const std::int64_t n = std::min(per_run, s1 - s);
        std::byte* run = buffer.room(n * l.g.tile_bytes);
        if (!run || !pread_all(fd, run, n * l.g.tile_bytes, s * l.g.tile_bytes)) return false;
        untile_run(l, run, s, s + n, out);
        s += n;
    }
    return true;
}

struct CompleteJob {
    Layout layout;
    int fd;
    std::int32_t* out;
    std::int64_t pieces;
    std::atomic<bool> failed{false};
};

// Worker of the parallel complete read: pieces [from, to) of the tile range.
int complete_pieces(void* argument, int from, int to) {
    auto* job = static_cast<CompleteJob*>(argument);
    const std::int64_t count = job->layout.g.tile_count;
    const std::int64_t s0 = count * from / job->pieces;
    const std::int64_t s1 = count * to / job->pieces;
    if (!job->failed.load() && !read_tiles(job->layout, job->fd, s0, s1, job->out)) job->failed = true;
    return 0;
}

// Copies the region's part of tiles [s0, s1) of one band (held in run) into
// out (the region at full resolution, row-ordered).
void copy_band_part(const Layout& l, const Region& r, const std::byte* run, std::int64_t s0,
                    std::int64_t s1, std::int32_t* out) {
    const TileGeometry& g = l.g;
    const std::int64_t out_cols = static_cast<std::int64_t>(r.last_col) - r.first_col + 1;
    const std::int64_t row0 = (s0 / g.tiles_per_band) * g.tile_rows;
    const std::int64_t i0 = std::max<std::int64_t>(r.first_row - 1, row0);
    const std::int64_t i1 = std::min<std::int64_t>(r.last_row, row0 + g.tile_rows);
    for (std::int64_t s = s0; s < s1; ++s) {
        const std::int64_t col0 = (s % g.tiles_per_band) * g.tile_cols;
        const std::int64_t j0 = std::max<std::int64_t>(r.first_col - 1, col0);
        const std::int64_t j1 = std::min<std::int64_t>(r.last_col, col0 + g.tile_cols);
        const std::byte* tile = run + (s - s0) * g.tile_bytes;
        for (std::int64_t i = i0; i < i1; ++i)
            copy_words(out + (i - (r.first_row - 1)) * out_cols + (j0 - (r.first_col - 1)),
                       tile + ((i - row0) * g.tile_cols + (j0 - col0)) * 4, j1 - j0, l.swap);
    }
}

// Tiles as wide as the matrix and a region of whole rows: the region's rows
// of a band lie one after the other in the file as in the output.
bool spans_whole_rows(const TileGeometry& g, const Region& r) {
    return g.tiles_per_band == 1 && r.first_col == 1 && r.last_col == g.cols;
}

// Reads the region's rows of band b (tiles as wide as the matrix) straight
// into their place in out, turning the words after the read when the byte
// order differs. false on a short read.
bool read_band_rows(const Layout& l, const Region& r, int fd, std::int64_t b, std::int32_t* out) {
    const TileGeometry& g = l.g;
    const std::int64_t row0 = b * g.tile_rows;
    const std::int64_t i0 = std::max<std::int64_t>(r.first_row - 1, row0);
    const std::int64_t i1 = std::min<std::int64_t>(r.last_row, row0 + g.tile_rows);
    if (i1 <= i0) return true;
    std::int32_t* dst = out + (i0 - (r.first_row - 1)) * g.cols;
    const std::int64_t words = (i1 - i0) * g.cols;
    if (!pread_all(fd, reinterpret_cast<std::byte*>(dst), words * 4, b * g.tile_bytes + (i0 - row0) * g.cols * 4))
        return false;
    if (l.swap)
        for (std::int64_t k = 0; k < words; ++k)
            dst[k] = static_cast<std::int32_t>(__builtin_bswap32(static_cast<std::uint32_t>(dst[k])));
    return true;
}

// First and one-past-last tile column of a band that meet the region.
std::pair<std::int64_t, std::int64_t> region_tile_cols(const TileGeometry& g, const Region& r) {
    return {(r.first_col - 1) / g.tile_cols, (r.last_col - 1) / g.tile_cols + 1};
}

}  // namespace

int tiles_read_complete(const SpectrumHeader& h, int fd, std::span<std::int32_t> output) {
    const Layout l = layout_of(h);
    if (!l.g.valid || static_cast<std::int64_t>(output.size()) < l.g.rows * l.g.cols) return -1;
    const std::int64_t bytes = l.g.tile_count * l.g.tile_bytes;
    bool ok = true;
    if (bytes >= kParallelBytes && l.g.tile_count >= 2) {
        CompleteJob job{l, fd, output.data(), std::min<std::int64_t>(AppThreadCount(), l.g.tile_count)};
        int result = 0;
        ok = AppParallelChunks(complete_pieces, &job, 0, static_cast<int>(job.pieces), &result) == 0 &&
             !job.failed.load();
    } else {
        ok = read_tiles(l, fd, 0, l.g.tile_count, output.data());
    }
    if (!ok) error_io(4, h.path, 0);
    return ok ? 0 : -1;
}

bool tiles_region_read_pays(const SpectrumHeader& h, const Region& r) {
    const TileGeometry g = smx_geometry(h);
    if (!g.valid) return false;
    if (g.tile_bytes <= kWholeTileReadBytes || spans_whole_rows(g, r)) return true;
    const auto [c0, c1] = region_tile_cols(g, r);
    const std::int64_t bands = (r.last_row - 1) / g.tile_rows - (r.first_row - 1) / g.tile_rows + 1;
    const std::int64_t whole = bands * g.tile_rows * (c1 - c0) * g.tile_cols;
    const std::int64_t part = (static_cast<std::int64_t>(r.last_row) - r.first_row + 1) *
                              (static_cast<std::int64_t>(r.last_col) - r.first_col + 1);
    return whole <= 2 * part;
}

int tiles_read_region(const SpectrumHeader& h, const Region& r, int fd, std::span<std::int32_t> output,
                      TileBandHook before_band, void* context) {
    const Layout l = layout_of(h);
    const std::int64_t words = (static_cast<std::int64_t>(r.last_row) - r.first_row + 1) *
                               (static_cast<std::int64_t>(r.last_col) - r.first_col + 1);
    if (!l.g.valid || static_cast<std::int64_t>(output.size()) < words) return -1;
    const TileGeometry& g = l.g;
    const auto [c0, c1] = region_tile_cols(g, r);
    const std::int64_t per_run = std::max<std::int64_t>(1, kRunBytes / g.tile_bytes);
    const std::int64_t b0 = (r.first_row - 1) / g.tile_rows;
    const std::int64_t b1 = (r.last_row - 1) / g.tile_rows + 1;
    const bool whole_rows = spans_whole_rows(g, r);
    RunBuffer buffer;
    for (std::int64_t b = 0; b < g.bands; ++b) {
        if (before_band) before_band(context, b);
        if (b < b0 || b >= b1) continue;
        if (whole_rows) {
            if (!read_band_rows(l, r, fd, b, output.data())) {
                error_io(4, h.path, 0);
                return -1;
            }
            continue;
        }
        for (std::int64_t s = b * g.tiles_per_band + c0; s < b * g.tiles_per_band + c1;) {
            const std::int64_t n = std::min(per_run, b * g.tiles_per_band + c1 - s);
            std::byte* run = buffer.room(n * g.tile_bytes);
            if (!run || !pread_all(fd, run, n * g.tile_bytes, s * g.tile_bytes)) {
                error_io(4, h.path, 0);
                return -1;
            }
            copy_band_part(l, r, run, s, s + n, output.data());
            s += n;
        }
    }
    return 0;
}

std::string short_data_text(const char* path, std::int64_t held, std::int64_t points) {
    char text[kFbPathSize + 64];
    std::snprintf(text, sizeof text, "%s holds %lld of %lld points", path ? path : "",
                  static_cast<long long>(held), static_cast<long long>(points));
    return text;
}

void warn_short_data_file(const char* path, std::int64_t bytes, std::int64_t points) {
    if (!path || bytes < 0 || bytes / 4 >= points) return;
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::int64_t>> warned;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!warned.emplace(path, bytes).second) return;
    }
    msg_info(short_data_text(path, bytes / 4, points).c_str());
}

namespace {

// Refusals of incomplete data files, from any thread.
struct IncompleteRefusals {
    std::mutex mutex;
    std::uint64_t count = 0;
    std::string latest;
};

IncompleteRefusals& incomplete_refusals() {
    static IncompleteRefusals refusals;
    return refusals;
}

}  // namespace

std::string refuse_short_data_file(const char* path, std::int64_t held, std::int64_t points) {
    std::string text = short_data_text(path, held, points);
    IncompleteRefusals& r = incomplete_refusals();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        ++r.count;
        r.latest = text;
    }
    msg_info(text.c_str());
    return text;
}

std::uint64_t incomplete_data_refusals(std::string* latest) {
    IncompleteRefusals& r = incomplete_refusals();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (latest) *latest = r.latest;
    return r.count;
}
