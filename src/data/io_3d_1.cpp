// 3D cubes: reduced and complete reads, the "cp4Mb" cube cache and the
// stored contour object.
#include "data/io_3d_1.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/cpr_reader.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "platform/file_replace.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/prompts.h"

namespace {

// Must stay a multiple of 4: cube3d_read_compressed turns byte offsets into word offsets by
// dividing by 4.
constexpr std::int64_t kPieceBytes = 262144;

// Widened to 64 bits first, because the magnitude of the smallest int32, 2,147,483,648, does not
// fit in 32.
std::int64_t magnitude(std::int32_t v) { return std::llabs(static_cast<long long>(v)); }

// Progress of a run over n steps; closed by the destructor when it was opened.
class RunProgress {
public:
    // Keeps the title pointer without copying the text, so the string must outlive this object.
    // With n of 0 nothing is ever shown.
    RunProgress(const char* title, std::int64_t n, bool show) : title_(title), n_(n), shown_(show && n > 0) {
        if (shown_) show_progress(title_, 0, static_cast<int>(n_));
    }
    ~RunProgress() { close(); }
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;
    // The first and last positions are left out, since the constructor shows 0 and close shows n.
    void step(std::int64_t done) {
        if (shown_ && done > 0 && done < n_) show_progress(title_, static_cast<int>(done), static_cast<int>(n_));
    }
    void close() {
        if (shown_) show_progress(title_, static_cast<int>(n_), static_cast<int>(n_));
        // Makes a second close do nothing, so an explicit call and the destructor can both run.
        shown_ = false;
    }

private:
    const char* title_;
    std::int64_t n_;
    bool shown_;
};

// Reader that is closed on every way out.
struct ReaderGuard {
    CprReader reader;
    // Runs after a failed cpr_reader_open too, so closing has to cope with a reader that never
    // opened.
    ~ReaderGuard() { cpr_reader_close(&reader); }
};

// A negative word count, as broken sizes can produce, is refused like a cube that is too small.
bool cube_fits(std::span<const std::int32_t> cube, std::int64_t words, const SpectrumHeader* header) {
    if (words < 0 || static_cast<std::int64_t>(cube.size()) < words) {
        file_error(kReadAreaTooSmall, header->path);
        return false;
    }
    return true;
}

bool whole_data_set(const SpectrumHeader* header, const CubeRegion* region) {
    for (int k = 0; k < 3; ++k)
        if (region->limit[k] != header->SI[k] || region->first[k] != 1 || region->last[k] != header->SI[k])
            return false;
    return true;
}

// Checks the tile size (3D error 2); sets submatrix_bytes.
bool tile_size_ok(SpectrumHeader* header) {
    const std::int64_t bytes = cube3d_set_tile_bytes(header);
    if (bytes > kCube3dMaxTileBytes) {
        error_3d(2);
        return false;
    }
    if (bytes < 1) {
        file_error(kReadBadLayout, header->path);
        return false;
    }
    return true;
}

// Every tile's position before any is read (3D error 7).
bool tile_positions_ok(const SpectrumHeader* header, std::int64_t count) {
    for (std::int64_t b = 0; b < count; ++b) {
        std::int64_t o[3];
        cube3d_tile_origin(header, b, o);
        if (cube_block_position_check(header, o) != 0) return false;
    }
    return true;
}

}  // namespace

// --- geometry ------------------------------------------------------------------------

std::int64_t cube3d_set_tile_bytes(SpectrumHeader* header) {
    std::int64_t words = 1;
    for (int k = 0; k < 3; ++k) {
        if (header->XDIM[k] < 1) return -1;
        words *= header->XDIM[k];
    }
    const std::int64_t bytes = words * 4;
    // The stored size is capped at the int32 maximum while the full value is returned, so
    // tile_size_ok still sees how large the tile really is. A dimension below 1 returns -1 and
    // leaves the old size in place.
    header->submatrix_bytes = bytes > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(bytes);
    return bytes;
}

std::int64_t cube3d_tile_count(const SpectrumHeader* header) {
    if (header->submatrix_bytes < 1) return 0;
    std::int64_t points = 4;
    for (int k = 0; k < 3; ++k) points *= std::max<std::int64_t>(header->SI[k], 0);
    // Data bytes divided by tile bytes: 128 x 128 x 128 points are 8,388,608 bytes, and tiles of
    // 64 x 64 x 64 take 1,048,576, which gives 8 tiles.
    return points / header->submatrix_bytes;
}

// Tiles are numbered with axis 2 running fastest and axis 0 slowest; the origin is counted from 0.
// For 128 points and tiles of 64 on each axis, t1 and t2 are 2, and tile 5 starts at (64, 0, 64).
// Both counts are kept at 1 or more so that the divisions hold.
void cube3d_tile_origin(const SpectrumHeader* header, std::int64_t b, std::int64_t origin[3]) {
    const std::int64_t t1 = header->XDIM[1] > 0 ? std::max<std::int64_t>(header->SI[1] / header->XDIM[1], 1) : 1;
    const std::int64_t t2 = header->XDIM[2] > 0 ? std::max<std::int64_t>(header->SI[2] / header->XDIM[2], 1) : 1;
    origin[0] = b / (t1 * t2) * header->XDIM[0];
    origin[1] = (b % (t1 * t2)) / t2 * header->XDIM[1];
    origin[2] = b % t2 * header->XDIM[2];
}

// A cube axis never gets longer than the region's limit: a reduced size of 128 gives 128 cells for
// a limit of 512, but 100 for a limit of 100.
void cube3d_sizes(const SpectrumHeader* header, const CubeRegion* region, std::int64_t c[3]) {
    for (int k = 0; k < 3; ++k)
        c[k] = std::max<std::int64_t>(0, std::min<std::int64_t>(header->reduced_size[k], region->limit[k]));
}

// first and last count from 1 and are both inclusive, unlike tile origins, which count from 0.
CubeRegion cube3d_whole_region(const SpectrumHeader* header) {
    CubeRegion r{};
    for (int k = 0; k < 3; ++k) {
        r.first[k] = 1;
        r.last[k] = header->SI[k];
        r.limit[k] = header->SI[k];
    }
    return r;
}

// Nanoseconds since the epoch, or 0 when the file cannot be examined, so a missing file compares
// as older than any normal one.
std::int64_t cube3d_file_time(const char* path) {
    struct stat st {};
    if (!path || ::stat(path, &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::int64_t cube3d_data_time(const SpectrumHeader* header) {
    // When only the compressed form exists, its time is the one that caches have to be compared
    // with.
    if (header->file_flags & kFbFileCompressedOnly)
        return cube3d_file_time(make_companion_name(header->path, "cpr").c_str());
    return cube3d_file_time(header->path);
}

// Fills one table per axis that gives the cube index of each data point, or -1 for points outside
// the region. With limit 256 and reduced size 128 the step is 0.5, so the region's points go to
// cells 0, 0, 1, 1, 2, 2 and so on, starting at 0 wherever the region begins.
void cube_reduction_maps(const SpectrumHeader* header, const CubeRegion* region, std::span<std::int32_t> map0,
                         std::span<std::int32_t> map1, std::span<std::int32_t> map2) {
    std::int64_t c[3];
    cube3d_sizes(header, region, c);
    std::span<std::int32_t> maps[3] = {map0, map1, map2};
    for (int k = 0; k < 3; ++k) {
        std::span<std::int32_t> map = maps[k];
        const std::int64_t n = std::min<std::int64_t>(header->SI[k], static_cast<std::int64_t>(map.size()));
        std::fill(map.begin(), map.begin() + std::max<std::int64_t>(n, 0), -1);
        const float ratio = region->limit[k] > 0
                                ? static_cast<float>(header->reduced_size[k]) / static_cast<float>(region->limit[k])
                                : 1.0f;
        // Capped at 1, so a region smaller than the reduced size is copied point by point and
        // never stretched.
        const float step = ratio > 1.0f ? 1.0f : ratio;
        float s = 0.0f;
        for (std::int64_t p = std::max(region->first[k] - 1, 0); p <= region->last[k] - 1 && p < n; ++p) {
            // Single-precision sums stay below c_k; the clamp only guards the cube.
            map[static_cast<std::size_t>(p)] =
                static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(s), c[k] - 1));
            s += step;
        }
    }
}

// first counts from 0, so the tile covers points first + 1 to first + XDIM. A tile that begins
// right behind the region (origin 64, last 64) still passes as touching it; it is read, but its
// map entries are -1 and add nothing to the cube.
bool cube_block_outside_region(const SpectrumHeader* header, const CubeRegion* region,
                               const std::int64_t first[3]) {
    for (int k = 0; k < 3; ++k)
        if (first[k] > region->last[k] || first[k] + header->XDIM[k] < region->first[k]) return true;
    return false;
}

// Rejects a tile that would reach past the end of the data set. cube3d_read depends on this, since
// its maps hold just SI entries per axis and are indexed by origin plus offset.
int cube_block_position_check(const SpectrumHeader* header, const std::int64_t first[3]) {
    for (int k = 0; k < 3; ++k)
        if (first[k] > static_cast<std::int64_t>(header->SI[k]) - header->XDIM[k]) {
            error_3d(7);
            return -1;
        }
    return 0;
}

// --- cubes ------------------------------------------------------------------------------

int cube3d_read(SpectrumHeader* header, const CubeRegion* region, int fd, std::span<std::int32_t> cube,
                SubmatrixCache* cache) {
    if (!header || !region) return -1;
    if (!tile_size_ok(header)) return -1;
    for (int k = 0; k < 3; ++k)
        if (region->last[k] > kCube3dMaxPoint) {
            error_3d(13);
            return -1;
        }
    for (int k = 0; k < 3; ++k)
        if (region->first[k] < 1 || region->last[k] < region->first[k] || region->last[k] > header->SI[k] ||
            region->limit[k] < 1) {
            file_error(kReadBadRegion, header->path);
            return -1;
        }
    std::int64_t c[3];
    cube3d_sizes(header, region, c);
    if (!cube_fits(cube, c[0] * c[1] * c[2], header)) return -1;

    const std::int64_t region_points =
        static_cast<std::int64_t>(region->limit[0]) * region->limit[1] * region->limit[2];
    // Small regions are read without messages or a progress display.
    const bool announce = region_points > kCube3dSetupInfoPoints;
    if (announce) morvena_info("Setting up parameters ....");
    std::vector<std::int32_t> maps[3];
    try {
        for (int k = 0; k < 3; ++k) maps[k].assign(static_cast<std::size_t>(header->SI[k]), -1);
    } catch (...) {
        return out_of_memory();
    }
    cube_reduction_maps(header, region, maps[0], maps[1], maps[2]);

    const std::int64_t count = cube3d_tile_count(header);
    if (!tile_positions_ok(header, count)) return -1;

    // Zero is the starting value for the magnitude comparison below; old contents would otherwise
    // win over smaller data points.
    std::fill(cube.begin(), cube.begin() + c[0] * c[1] * c[2], 0);
    ReaderGuard guard;
    if (cpr_reader_open(header, &guard.reader, fd) != 0) return -1;
    if (announce) clear_info_line();
    bool reducing = false;
    for (int k = 0; k < 3; ++k)
        if (region->limit[k] > header->reduced_size[k]) reducing = true;
    RunProgress progress(reducing ? "Reading and compressing from 3D file" : "Reading from 3D file", count, announce);

    const std::int64_t x0 = header->XDIM[0], x1 = header->XDIM[1], x2 = header->XDIM[2];
    for (std::int64_t b = 0; b < count; ++b) {
        std::int64_t o[3];
        cube3d_tile_origin(header, b, o);
        if (cube_block_position_check(header, o) != 0) return -1;
        // Tiles without a share in the region are not read at all, which is what makes small
        // regions of large files quick.
        if (!cube_block_outside_region(header, region, o)) {
            if (cpr_read_block(&guard.reader, b, cache) != 0) return -1;
            const std::span<const std::int32_t> tile = cpr_reader_block(&guard.reader);
            const std::int32_t* m0 = maps[0].data() + o[0];
            const std::int32_t* m1 = maps[1].data() + o[1];
            const std::int32_t* m2 = maps[2].data() + o[2];
            // Position in the tile, whose points are stored with axis 2 fastest. Every skipped
            // plane or row must still move it on, by x1 * x2 or x2 points, or later values would
            // land in wrong cells.
            std::size_t at = 0;
            for (std::int64_t a0 = 0; a0 < x0; ++a0) {
                if (m0[a0] < 0) {
                    at += static_cast<std::size_t>(x1 * x2);
                    continue;
                }
                for (std::int64_t a1 = 0; a1 < x1; ++a1) {
                    if (m1[a1] < 0) {
                        at += static_cast<std::size_t>(x2);
                        continue;
                    }
                    // The cube is laid out like the tile, with axis 2 fastest, but with the
                    // reduced lengths c[1] and c[2].
                    const std::int64_t row = (m0[a0] * c[1] + m1[a1]) * c[2];
                    for (std::int64_t a2 = 0; a2 < x2; ++a2, ++at) {
                        if (m2[a2] < 0) continue;
                        const std::int32_t v = tile[at];
                        std::int32_t& cell = cube[static_cast<std::size_t>(row + m2[a2])];
                        // Of all points that fall into one cell the one with the largest magnitude
                        // stays, with its sign: 5, -9 and 7 leave -9. Narrow and negative peaks
                        // thus survive the reduction, which averaging would flatten.
                        if (magnitude(cell) < magnitude(v)) cell = v;
                    }
                }
            }
        }
        progress.step(b + 1);
    }
    return 0;
}

// Here the cube has the full data size, so no maps are needed and whole rows are copied. The cube
// is not cleared first.
int cube3d_read_complete(SpectrumHeader* header, int fd, std::span<std::int32_t> cube) {
    if (!header) return -1;
    if (!tile_size_ok(header)) return -1;
    const std::int64_t s0 = header->SI[0], s1 = header->SI[1], s2 = header->SI[2];
    if (!cube_fits(cube, s0 * s1 * s2, header)) return -1;
    const std::int64_t count = cube3d_tile_count(header);
    if (!tile_positions_ok(header, count)) return -1;
    ReaderGuard guard;
    if (cpr_reader_open(header, &guard.reader, fd) != 0) return -1;
    RunProgress progress("Reading complete 3D file", count, count > 4);
    const std::int64_t x0 = header->XDIM[0], x1 = header->XDIM[1], x2 = header->XDIM[2];
    for (std::int64_t b = 0; b < count; ++b) {
        std::int64_t o[3];
        cube3d_tile_origin(header, b, o);
        if (cpr_read_block(&guard.reader, b, nullptr) != 0) return -1;
        const std::span<const std::int32_t> tile = cpr_reader_block(&guard.reader);
        std::size_t at = 0;
        for (std::int64_t a0 = 0; a0 < x0; ++a0)
            for (std::int64_t a1 = 0; a1 < x1; ++a1, at += static_cast<std::size_t>(x2)) {
                // Cube index of the row's first point. In a cube of 128 points per axis, the first
                // row of the tile at (64, 0, 64) starts at (64 * 128 + 0) * 128 + 64 = 1,048,640.
                const std::int64_t to = ((o[0] + a0) * s1 + o[1] + a1) * s2 + o[2];
                std::copy_n(tile.begin() + static_cast<std::ptrdiff_t>(at), x2,
                            cube.begin() + static_cast<std::ptrdiff_t>(to));
            }
        progress.step(b + 1);
    }
    return 0;
}

int cube3d_read_compressed(SpectrumHeader* header, const char* path, std::span<std::int32_t> cube) {
    if (!header || !path) return -1;
    const CubeRegion whole = cube3d_whole_region(header);
    std::int64_t c[3];
    cube3d_sizes(header, &whole, c);
    const std::int64_t bytes = c[0] * c[1] * c[2] * 4;
    if (!cube_fits(cube, bytes / 4, header)) return -1;
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) {
        error_io(2, path, 0);
        return -1;
    }
    const std::int64_t data_time = cube3d_data_time(header);
    // A cache older than the data is refused, as is one whose data file cannot be found; equal
    // times pass. No message is given, because cube3d_load_whole then simply reads the data
    // itself.
    if (data_time == 0 || cube3d_file_time(path) < data_time) {
        ::close(fd);
        return -1;
    }
    char title[128];
    std::snprintf(title, sizeof title, "Reading compressed 3D file (%d x %d x %d points)", static_cast<int>(c[0]),
                  static_cast<int>(c[1]), static_cast<int>(c[2]));
    // Rounded up, so a shorter last piece counts: 1,000,000 bytes make 3 full pieces and one of
    // 213,568 bytes.
    const std::int64_t pieces = (bytes + kPieceBytes - 1) / kPieceBytes;
    RunProgress progress(title, pieces, true);
    std::int64_t done = 0;
    for (std::int64_t i = 0; done < bytes; ++i) {
        const std::int64_t n = std::min(kPieceBytes, bytes - done);
        std::span<std::int32_t> piece = cube.subspan(static_cast<std::size_t>(done / 4), static_cast<std::size_t>(n / 4));
        // Uses the same byte order field as cube3d_store_compressed, so the two must stay in step.
        if (io_read_swapped(fd, piece, n, static_cast<int>(header->BYTORDP)) != n) {
            error_io(4, path, 0);
            ::close(fd);
            return -1;
        }
        done += n;
        progress.step(i + 1);
    }
    ::close(fd);
    return 0;
}

// Returns 1 when the cache was stored and 0 otherwise. cube3d_load_whole ignores the result, since
// without a cache the cube is only read again next time.
int cube3d_store_compressed(SpectrumHeader* header, const char* path, std::span<const std::int32_t> cube) {
    if (!header || !path) return 0;
    const CubeRegion whole = cube3d_whole_region(header);
    std::int64_t c[3];
    cube3d_sizes(header, &whole, c);
    const std::int64_t row_words = c[1] * c[2];
    if (static_cast<std::int64_t>(cube.size()) < c[0] * row_words) return 0;
    // The cache is replaced whole: a file of another layout never survives.
    ReplaceOptions options;
    options.new_file_mode = 0600;
    FileReplacement replacement;
    if (replacement.open(path, options) != 0) {
        error_io(7, path, 2);
        return 0;
    }
    const int fd = replacement.fd();
    RunProgress progress("Storing compressed 3D cube", c[0], true);
    // One write per step of axis 0, each holding c[1] * c[2] words. A short write returns before
    // commit is reached.
    for (std::int64_t i = 0; i < c[0]; ++i) {
        std::span<const std::int32_t> piece =
            cube.subspan(static_cast<std::size_t>(i * row_words), static_cast<std::size_t>(row_words));
        if (io_write_swapped(fd, piece, row_words * 4, static_cast<int>(header->BYTORDP)) != row_words * 4) {
            error_io(5, path, 1);
            return 0;
        }
        progress.step(i + 1);
    }
    if (replacement.commit() != 0) {
        error_io(5, path, 1);
        return 0;
    }
    return 1;
}

// Picks one of three ways: a partial region is read with reduction, a data set that needs no
// reduction is copied whole, and a reduced whole data set goes through the cp4Mb cache.
int cube3d_load_whole(SpectrumHeader* header, const CubeRegion* region, int fd, std::span<std::int32_t> cube) {
    if (!header || !region) return -1;
    if (!whole_data_set(header, region)) return cube3d_read(header, region, fd, cube, nullptr);
    if (header->SI[0] == header->reduced_size[0] && header->SI[1] == header->reduced_size[1] &&
        header->SI[2] == header->reduced_size[2])
        return cube3d_read_complete(header, fd, cube);
    std::int64_t c[3];
    cube3d_sizes(header, region, c);
    const std::string cache = make_companion_name(header->path, "cp4Mb");
    const std::int64_t size = file_size(cache.c_str());
    // The file must have the one accepted cache size and also match this cube, so a cache of
    // another shape is passed over. If reading it fails midway, cube3d_read clears the cube and
    // starts afresh.
    if (size == kCube3dCacheBytes && size == c[0] * c[1] * c[2] * 4 &&
        cube3d_read_compressed(header, cache.c_str(), cube) == 0)
        return 0;
    if (cube3d_read(header, region, fd, cube, nullptr) != 0) return -1;
    cube3d_store_compressed(header, cache.c_str(), cube);
    return 0;
}

// --- contour object -----------------------------------------------------------------

int cube3d_store_contours(SpectrumHeader* header, std::span<const std::int32_t> object) {
    if (!header || static_cast<std::int64_t>(object.size()) < kCube3dObjectWords) return -1;
    // The question is asked only when ui_mode is 1. Both a refusal and a failed write return -1,
    // so a caller cannot tell them apart.
    if (ui_mode != 1 || prompt_yes_no("Store contours for usage with other commands (yes) ?") != 1) return -1;
    morvena_info("Storing 3D object to disk");
    const std::string name = make_companion_name(header->path, "3dobj");
    const std::int64_t n = io_write_data_file(header, name.c_str(), object, kCube3dObjectBytes, 0);
    clear_info_line();
    return n == kCube3dObjectBytes ? 0 : -1;
}

int cube3d_load_contours(SpectrumHeader* header, std::span<std::int32_t> object) {
    if (!header || static_cast<std::int64_t>(object.size()) < kCube3dObjectWords) return -1;
    const std::string name = make_companion_name(header->path, "3dobj");
    // Contours older than the data no longer describe it and are refused. A missing object has
    // time 0, so it is turned away here without an error message as long as the data file exists.
    if (cube3d_file_time(name.c_str()) < cube3d_data_time(header)) return -1;
    morvena_info("Reading 3D object from disk");
    const std::int64_t n = io_read_data_file(header, name.c_str(), object, kCube3dObjectBytes, 0);
    clear_info_line();
    return n == kCube3dObjectBytes ? 0 : -1;
}
