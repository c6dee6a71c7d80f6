// Spectrum reading: 1D whole, 2D whole or by region onto a display grid, the
// 256 x 256 overview cache, region statistics and ppm limits.
#include "data/io_read.h"
#include "data/io_read_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>

#include "data/axis_units.h"
#include "data/cpr_reader.h"
#include "data/cpress_lib.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_c.h"
#include "data/io_pipe.h"
#include "data/io_read_tiles.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

// Tiles up to this size skip the layout check; 64 x 64 points of 4 bytes reach it exactly.
constexpr int64_t kLayoutCheckTileBytes = 16384;
constexpr int64_t kProgressCompletePoints = 1048576;
constexpr int64_t kProgressRegionPoints = 1048576;
constexpr char kProgressComplete[] = "Reading complete 2D file";
constexpr char kProgressRegion[] = "Reading from 2D file";

bool is_2d(const SpectrumHeader& h) { return h.dim_code == 2 || h.dim_code == 64; }
bool is_compressed(const SpectrumHeader& h) { return (h.file_flags & kFbFileCompressedOnly) != 0; }

// Magnitude of a signed 32-bit value without overflow (|INT32_MIN| fits).
inline uint32_t magnitude(int32_t v) {
    // Negating in unsigned arithmetic is defined for the smallest value too: INT32_MIN gives
    // 2147483648, where a signed negation would overflow.
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// A usable 2D tile layout: sizes and tiles of at least one point, tiles
// dividing their axis, submatrix_bytes matching. Refused with a message.
bool layout_ok(const SpectrumHeader& h) {
    // The loop ends at the first failure, and XDIM is tested before the remainder is taken, so
    // there is no division by zero. Tiles of 256 x 128 points, for example, need submatrix_bytes
    // of 131072.
    bool ok = is_2d(h);
    for (int k = 0; ok && k < 2; ++k)
        ok = h.SI[k] >= 1 && h.XDIM[k] >= 1 && h.SI[k] % h.XDIM[k] == 0;
    ok = ok && static_cast<int64_t>(h.XDIM[0]) * h.XDIM[1] * 4 == h.submatrix_bytes;
    if (!ok) file_error(kReadBadLayout, h.path);
    return ok;
}

// Region limits count from 1 and include both ends. Code that indexes with them subtracts 1 from
// the first limit and uses the last one as an exclusive end.
bool region_inside(const SpectrumHeader& h, const Region& r) {
    return r.first_row >= 1 && r.first_row <= r.last_row && r.last_row <= h.SI[0] &&
           r.first_col >= 1 && r.first_col <= r.last_col && r.last_col <= h.SI[1];
}

bool region_is_whole(const SpectrumHeader& h, const Region& r) {
    return r.first_row == 1 && r.last_row == h.SI[0] && r.first_col == 1 && r.last_col == h.SI[1];
}

// Runs the layout check for large tiles. Returns false when the read must
// fail. The check itself gives 0 for a 2D data set that could not be
// re-tiled (its layout is unchanged and is read as it is), and -1 when the
// header or the reader's descriptor no longer describe the file.
bool layout_checked(SpectrumHeader* h, int fd) {
    // The check gets the header as writable and may re-tile the data set, so read_submatrices
    // tests the layout again afterwards.
    if (h->submatrix_bytes <= kLayoutCheckTileBytes) return true;
    return io_check_submatrix_layout(h, fd) >= 0;
}

// Map of one axis: per point the output cell, -1 outside first..last.
void axis_map(std::vector<int32_t>& map, int64_t points, int64_t first, int64_t last, int64_t grid,
              int64_t cells) {
    // The map spans the whole axis, so it can be indexed with the absolute point number counted
    // from 0.
    map.assign(static_cast<size_t>(points), -1);
    const int64_t length = last - first + 1;
    // A region of 1000 points on a grid of 256 advances 0.256 cells per point: points 0 to 3 fall
    // into cell 0, and point 4, at 1.024, into cell 1. A region no longer than the grid gets one
    // cell per point and is not stretched.
    const double step = length <= grid ? 1.0 : static_cast<double>(grid) / static_cast<double>(length);
    double acc = 0.0;
    for (int64_t p = first - 1; p <= last - 1; ++p) {
        // The limit keeps rounding errors in the running sum from reaching a cell past the end.
        map[static_cast<size_t>(p)] = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(acc), cells - 1));
        acc += step;
    }
}

// Time of a file's last modification; false when it cannot be taken.
bool modification_time(const char* path, timespec* t) {
    struct stat st{};
    if (::stat(path, &st) != 0) return false;
    *t = st.st_mtim;
    return true;
}

// Equal times count as not earlier, so a cache written in the same clock tick as its data is
// accepted.
bool not_earlier(const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// Progress of a read: shown only when wanted; always closed at the end.
class Progress {
public:
    // The text is kept as a pointer and must outlive the object. With wanted false the other
    // methods show nothing.
    Progress(const char* text, int64_t n, bool wanted) : text_(text), n_(n), on_(wanted) {}
    ~Progress() { close(); }
    // Reaching the total closes the display, and later steps are ignored.
    void step(int64_t i) {
        if (!on_ || closed_) return;
        show_progress(text_, static_cast<int>(i), static_cast<int>(n_));
        started_ = true;
        if (i >= n_) closed_ = true;
    }
    void close() {
        // Shows the end state only if something was shown and the total was not reached. Since the
        // destructor calls this, a read that returns early with an error still closes its display.
        if (on_ && started_ && !closed_) show_progress(text_, static_cast<int>(n_), static_cast<int>(n_));
        closed_ = true;
    }

private:
    const char* text_;
    int64_t n_;
    bool on_;
    bool started_ = false;
    bool closed_ = false;
};

// One warning when the plain data file holds fewer points than the header
// promises (the reads of the missing tiles fail as before).
void warn_if_short(const SpectrumHeader& h, int fd) {
    struct stat st{};
    // Without a usable descriptor there is no warning; the read that follows reports its own
    // errors.
    if (fd < 0 || ::fstat(fd, &st) != 0) return;
    warn_short_data_file(h.path, static_cast<int64_t>(st.st_size),
                         static_cast<int64_t>(h.SI[0]) * h.SI[1]);
}

// Progress steps of the region read: tile 0 and every fourth tile.
struct BandProgress {
    // Handed through the void pointer of the band callback, so it must live until
    // tiles_read_region returns.
    Progress* progress;
    int64_t tiles_per_band;
};

// Turns a finished band into tile steps: band 3 with 8 tiles per band covers tiles 24 to 31 and
// reports 24 and 28.
void band_progress(void* context, int64_t band) {
    const auto* p = static_cast<const BandProgress*>(context);
    for (int64_t s = band * p->tiles_per_band; s < (band + 1) * p->tiles_per_band; ++s)
        if (s % 4 == 0) p->progress->step(s);
}

// Closes the reader on every path.
struct ReaderGuard {
    // Declared before the reader is opened, so the close also runs when opening fails;
    // cpr_reader_close must accept a reader in that state.
    CprReader reader;
    ~ReaderGuard() { cpr_reader_close(&reader); }
};

}  // namespace

// ----------------------------------------------------------------------- 1D

namespace {

// A 1D data file or expansion that gave `held` of the header's `si` points:
// the display reads it with the rest set to 0 (a plain file warned about
// once); every other reader refuses it.
bool short_points_ok(const char* file, int64_t held, int64_t si, bool display, std::span<int32_t> points) {
    if (held >= si) return true;
    if (!display) {
        refuse_short_data_file(file, held, si);
        return false;
    }
    // points must be exactly si long, as its caller arranges, so the fill covers just the missing
    // tail.
    std::fill(points.begin() + held, points.end(), 0);
    return true;
}

// Reads from one of three sources: the text table, the "cpr" companion file or the plain data
// file. They share the entry checks, and short_points_ok decides in each case what happens to a
// spectrum with too few points.
int read_1d_points(SpectrumHeader* dataset, std::span<int32_t> buffer, bool display) {
    if (!dataset) return -1;
    const int64_t si = dataset->SI[0];
    if (si < 1) {
        file_error(kReadBadLayout, dataset->path);
        return -1;
    }
    if (static_cast<int64_t>(buffer.size()) < si) {
        file_error(kReadAreaTooSmall, dataset->path);
        return -1;
    }
    // Cut to the header's size, so that a larger buffer is left untouched beyond it.
    std::span<int32_t> points = buffer.first(static_cast<size_t>(si));

    if (dataset->file_flags & kFbFileTextTable) {
        // import_tsv fills the header it is given, so it gets a copy and the caller's header stays
        // as it is. With store 0 no files are written.
        SpectrumHeader copy = *dataset;
        char path[kFbPathSize];
        str_copy_n(path, dataset->path, sizeof path);
        std::vector<int32_t> table;
        if (import_tsv(&copy, path, sizeof path, 0, &table) != 0 || table.empty()) return -1;
        // The file may now give another number of points than the header says; extra ones are
        // dropped and missing ones are left to short_points_ok.
        const size_t n = std::min(table.size(), points.size());
        std::copy_n(table.begin(), n, points.begin());
        return short_points_ok(path, static_cast<int64_t>(n), si, display, points) ? 0 : -1;
    }

    if (is_compressed(*dataset)) {
        const std::string name = make_companion_name(dataset->path, "cpr");
        const int64_t size = file_size(name.c_str());
        if (size < 0) {
            error_io(2, name.c_str(), 0);
            return -1;
        }
        if (size > kCpr1dAreaBytes) {
            error_io(4, name.c_str(), 0);
            return -1;
        }
        // At least one word must follow the header, and the file must consist of whole 4-byte
        // words, because it is read into an int32_t array.
        if (size < kCprHeaderBytes + 4 || size % 4 != 0) {
            file_error(kCprIllegal1dFormat, name.c_str());
            return -1;
        }
        std::vector<int32_t> area(static_cast<size_t>(size / 4));
        if (io_read_data_file(dataset, name.c_str(), std::span<int32_t>(area), size, 0) != size) return -1;
        // The first word must be the tag; otherwise the words that follow are not decoded.
        if (area[0] != kCprTag) {
            file_error(kCprIllegal1dFormat, name.c_str());
            return -1;
        }
        // The result is the number of points decoded, or negative for bad data. It can be lower
        // than si, which is why it goes through the same check as the other sources.
        const int64_t n = cpr_decode(std::span<const int32_t>(area).subspan(kCprHeaderWords), points);
        if (n < 0) {
            file_error(kCprIllegal1dFormat, name.c_str());
            return -1;
        }
        return short_points_ok(name.c_str(), n, si, display, points) ? 0 : -1;
    }

    // One open; the size comes from the open file and the points are read
    // from its start in one go.
    int fd;
    // An open interrupted by a signal is tried again.
    do {
        fd = ::open(dataset->path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        error_io(2, dataset->path, 0);
        return -1;
    }
    const int64_t size = static_cast<int64_t>(st.st_size);
    // A file larger than the header promises is refused, since its points would not fit into the
    // span: 65536 points allow 262144 bytes at most. A smaller file goes on to short_points_ok.
    if (size > si * 4 || size % 4 != 0) {
        ::close(fd);
        error_io(4, dataset->path, 0);
        return -1;
    }
    // An empty file skips the read and passes the comparison below; the display then shows it as
    // zeros, while other readers refuse it.
    const int64_t got = size > 0 ? io_read_swapped(fd, points, size, static_cast<int>(dataset->BYTORDP)) : 0;
    ::close(fd);
    if (got != size) {
        error_io(4, dataset->path, 0);
        return -1;
    }
    if (!short_points_ok(dataset->path, size / 4, si, display, points)) return -1;
    warn_short_data_file(dataset->path, size, si);
    return 0;
}

}  // namespace

// Tests the length of a plain file against the header without reading its points, with the same
// refusal as a non-display read. Text tables and compressed sets return 0 untested, because their
// point count does not follow from the size of a plain file.
int io_check_1d_size(const SpectrumHeader* dataset) {
    if (!dataset) return -1;
    if (dataset->file_flags & (kFbFileTextTable | kFbFileCompressedOnly)) return 0;
    const int64_t si = dataset->SI[0];
    if (si < 1) {
        file_error(kReadBadLayout, dataset->path);
        return -1;
    }
    const int64_t size = file_size(dataset->path);
    if (size < 0) {
        error_io(2, dataset->path, 0);
        return -1;
    }
    if (size / 4 >= si) return 0;
    refuse_short_data_file(dataset->path, size / 4, si);
    return -1;
}

int io_read_1d(SpectrumHeader* dataset, std::span<int32_t> buffer) { return read_1d_points(dataset, buffer, false); }

int io_read_1d_display(SpectrumHeader* dataset, std::span<int32_t> buffer) {
    return read_1d_points(dataset, buffer, true);
}

// ------------------------------------------------------------ maps and sizes

int region_output_size(const SpectrumHeader* dataset, const Region* region, int64_t* rows,
                       int64_t* cols) {
    if (!dataset || !region) return -1;
    const SpectrumHeader& h = *dataset;
    // The grid sizes must be at least 1 as well, because they become the output sizes below.
    if (h.SI[0] < 1 || h.SI[1] < 1 || h.SI[0] > kReadMaxAxisPoints || h.SI[1] > kReadMaxAxisPoints ||
        h.reduced_size[0] < 1 || h.reduced_size[1] < 1) {
        file_error(kReadBadLayout, h.path);
        return -1;
    }
    if (!region_inside(h, *region)) {
        file_error(kReadBadRegion, h.path);
        return -1;
    }
    // Widened before subtracting, so the length is computed in 64 bits.
    const int64_t r = static_cast<int64_t>(region->last_row) - region->first_row + 1;
    const int64_t c = static_cast<int64_t>(region->last_col) - region->first_col + 1;
    // The output is never larger than the region: 100 rows on a grid of 256 give 100 rows.
    if (rows) *rows = std::min<int64_t>(h.reduced_size[0], r);
    if (cols) *cols = std::min<int64_t>(h.reduced_size[1], c);
    return 0;
}

int region_point_maps(const SpectrumHeader* dataset, const Region* region, RegionMaps* maps) {
    if (!maps) return -1;
    int64_t rows = 0;
    int64_t cols = 0;
    // This call checks the header and the region first, so the maps below are built only from
    // limits inside their axis.
    if (region_output_size(dataset, region, &rows, &cols) != 0) return -1;
    const SpectrumHeader& h = *dataset;
    axis_map(maps->rows, h.SI[0], region->first_row, region->last_row, h.reduced_size[0], rows);
    axis_map(maps->cols, h.SI[1], region->first_col, region->last_col, h.reduced_size[1], cols);
    maps->out_rows = rows;
    maps->out_cols = cols;
    return 0;
}

// ----------------------------------------------------------------------- 2D

int io_read_2d_complete(SpectrumHeader* dataset, int fd, std::span<int32_t> output) {
    if (!dataset || !layout_ok(*dataset)) return -1;
    const TileGeometry g = smx_geometry(*dataset);
    // The output takes the matrix row by row at full size, without reduction.
    if (static_cast<int64_t>(output.size()) < g.rows * g.cols) {
        file_error(kReadAreaTooSmall, dataset->path);
        return -1;
    }
    const int64_t count = g.tile_count;
    // A data set with a single tile would have a total of 0, so the total is raised to 1.
    Progress progress(kProgressComplete, std::max<int64_t>(count - 1, 1),
                      g.rows * g.cols > kProgressCompletePoints);
    if (!is_compressed(*dataset)) {
        // Plain files: runs of whole tiles, untiled straight into the output.
        warn_if_short(*dataset, fd);
        progress.step(0);
        if (tiles_read_complete(*dataset, fd, output) != 0) return -1;
        // The plain read happens in one call, so the remaining steps follow only when it is done.
        for (int64_t s = 1; s < count; ++s) progress.step(s);
        return 0;
    }
    ReaderGuard guard;
    if (cpr_reader_open(dataset, &guard.reader, fd) != 0) return -1;
    for (int64_t s = 0; s < count; ++s) {
        progress.step(s);
        if (cpr_read_block(&guard.reader, s, nullptr) != 0) return -1;
        // Position of the tile's first point in the output. With 1024 columns and tiles of 256 x
        // 256, tile 5 starts at row 256, column 256, so at 256 * 1024 + 256 = 262400.
        const int64_t start = smx_tile_row(g, s) * g.cols + smx_tile_col(g, s);
        if (smx_insert(*dataset, cpr_reader_block(&guard.reader), output.subspan(static_cast<size_t>(start))) != 0)
            return -1;
    }
    return 0;
}

namespace {

// Reads a region onto the display grid. With check false the caller must have run layout_checked
// already, as get_data_2d does, so that the check is not run twice for one read.
int read_submatrices(SpectrumHeader* dataset, const Region* region, int fd,
                     std::span<int32_t> output, SubmatrixCache* cache, bool check) {
    if (!dataset || !region || !layout_ok(*dataset)) return -1;
    if (check && !layout_checked(dataset, fd)) return -1;
    // Tested again because the layout check may have changed the sizes in the header.
    if (!layout_ok(*dataset)) return -1;
    int64_t out_rows = 0, out_cols = 0;
    if (region_output_size(dataset, region, &out_rows, &out_cols) != 0) return -1;
    const int64_t words = out_rows * out_cols;
    if (static_cast<int64_t>(output.size()) < words) {
        file_error(kReadAreaTooSmall, dataset->path);
        return -1;
    }
    const Region& rg = *region;
    const int64_t count = smx_geometry(*dataset).tile_count;
    // Progress is shown only for large regions of plain files read without a cache.
    const bool show = static_cast<int64_t>(rg.last_row - rg.first_row) * (rg.last_col - rg.first_col) >=
                          kProgressRegionPoints &&
                      count >= 2 && !is_compressed(*dataset) && cache == nullptr;
    Progress progress(kProgressRegion, count, show);
    if (!is_compressed(*dataset)) warn_if_short(*dataset, fd);

    // At full resolution every cell takes its one point: plain files without
    // a cache are copied band by band.
    const bool full = out_rows == static_cast<int64_t>(rg.last_row) - rg.first_row + 1 &&
                      out_cols == static_cast<int64_t>(rg.last_col) - rg.first_col + 1;
    if (full && !is_compressed(*dataset) && cache == nullptr && tiles_region_read_pays(*dataset, rg)) {
        // The callback counts in bands, so it needs the number of tiles side by side in one band.
        BandProgress bp{&progress, dataset->SI[1] / dataset->XDIM[1]};
        return tiles_read_region(*dataset, rg, fd, output, band_progress, &bp);
    }
    // Other reads put the points through the per-axis maps of the grid.
    RegionMaps maps;
    if (region_point_maps(dataset, region, &maps) != 0) return -1;
    // Cells collect the value of largest magnitude, so they must start at 0; old contents of the
    // output would otherwise win over smaller points.
    std::fill_n(output.begin(), words, 0);

    ReaderGuard guard;
    if (cpr_reader_open(dataset, &guard.reader, fd) != 0) return -1;
    CprReader& reader = guard.reader;
    const int64_t xr = dataset->XDIM[0];
    const int64_t xc = dataset->XDIM[1];
    const int64_t tpb = reader.tiles_per_band;

    for (int64_t s = 0; s < count; ++s) {
        if (s % 4 == 0) progress.step(s);
        // Tiles are numbered band by band: with 4 tiles per band, tile 5 lies in band 1 at
        // position 1. Both offsets count points from 0.
        const int64_t row0 = (s / tpb) * xr;
        const int64_t col0 = (s % tpb) * xc;
        // Tiles that hold no point of the region are not read.
        if (row0 >= rg.last_row || col0 >= rg.last_col || row0 + xr < rg.first_row ||
            col0 + xc < rg.first_col)
            continue;
        // Must come before the block is used, as it brings this tile, or the part the region
        // needs, into the reader.
        if (io_read_submatrix_part(&reader, region, row0, col0, s, cache) != 0) return -1;
        const int32_t* tile = cpr_reader_block(&reader).data();
        // The overlap of tile and region, counted from 0 with an exclusive end. Rows 300 to 600
        // and a tile covering points 256 to 511 give i0 = 299 and i1 = 512.
        const int64_t i0 = std::max<int64_t>(rg.first_row - 1, row0);
        const int64_t i1 = std::min<int64_t>(rg.last_row, row0 + xr);
        const int64_t j0 = std::max<int64_t>(rg.first_col - 1, col0);
        const int64_t j1 = std::min<int64_t>(rg.last_col, col0 + xc);
        for (int64_t i = i0; i < i1; ++i) {
            // i lies inside the region, so the map entry cannot be -1 here; the same holds for the
            // column below.
            int32_t* out_row = output.data() + maps.rows[static_cast<size_t>(i)] * out_cols;
            const int32_t* in_row = tile + (i - row0) * xc;
            for (int64_t j = j0; j < j1; ++j) {
                const int32_t v = in_row[j - col0];
                int32_t& cell = out_row[maps.cols[static_cast<size_t>(j)]];
                // The largest magnitude wins and keeps its sign, so negative peaks survive the
                // reduction: 40, -90, 90 leaves -90, because an equal magnitude does not replace
                // the first.
                if (magnitude(cell) < magnitude(v)) cell = v;
            }
        }
    }
    return 0;
}

}  // namespace

int io_read_2d_submatrices(SpectrumHeader* dataset, const Region* region, int fd,
                           std::span<int32_t> output, SubmatrixCache* cache) {
    return read_submatrices(dataset, region, fd, output, cache, true);
}

int get_data_2d(SpectrumHeader* dataset, const Region* region, int fd, std::span<int32_t> output,
                SubmatrixCache* cache) {
    if (!dataset || !region) return -1;
    // A plain data set needs an open descriptor. A compressed one is let through without.
    if (!is_compressed(*dataset) && fd < 0) return -1;
    // Runs once, before the route is chosen, so the sizes compared below are those left by the
    // check.
    if (!layout_checked(dataset, fd)) return -1;
    const SpectrumHeader& h = *dataset;
    const bool whole = region_is_whole(h, *region);
    if (whole && h.reduced_size[0] == h.SI[0] && h.reduced_size[1] == h.SI[1])
        return io_read_2d_complete(dataset, fd, output);
    // The overview cache holds a true 256 x 256 reduction only.
    if (whole && h.reduced_size[0] == kCp256Side && h.reduced_size[1] == kCp256Side &&
        h.SI[0] >= kCp256Side && h.SI[1] >= kCp256Side) {
        // Only a complete cache counts. A failed or short read may leave part of the output
        // filled, which the region read then overwrites.
        if (cp256_read(dataset, output) == kCp256Bytes) return 0;
        if (read_submatrices(dataset, region, fd, output, cache, false) != 0) return -1;
        // The result is ignored on purpose: the matrix is already in output, and a cache that
        // cannot be written must not fail the read.
        cp256_write(dataset, output);
        return 0;
    }
    return read_submatrices(dataset, region, fd, output, cache, false);
}

int read_column_stack(SpectrumHeader* dataset, int first, int last, int fd, std::span<int32_t> stack) {
    if (!dataset || first < 1 || last < first || last > dataset->SI[1] || dataset->SI[0] < 1) return -1;
    const int64_t columns = static_cast<int64_t>(last) - first + 1;
    // The stack holds one row per point of axis 0: row i, column j, both from 0, is at i * columns
    // + j.
    if (static_cast<int64_t>(stack.size()) < columns * dataset->SI[0]) return -1;
    // A reading grid as large as the block reads it at full resolution.
    SpectrumHeader reading = *dataset;
    // The grid is set in a copy, so the display size of the caller's header stays. Columns 11 to
    // 20 give a grid width of 10, so no points are merged.
    reading.reduced_size[0] = dataset->SI[0];
    reading.reduced_size[1] = static_cast<int32_t>(columns);
    const Region block{1, dataset->SI[0], first, last};
    const int r = io_read_2d_submatrices(&reading, &block, fd, stack, nullptr);
    return r < 0 ? r : 0;
}

// ----------------------------------------------------------- overview cache

int64_t cp256_read(SpectrumHeader* dataset, std::span<int32_t> output) {
    // Returns the number of bytes read, or -1 if there is no usable cache; callers compare the
    // result with kCp256Bytes.
    if (!dataset || static_cast<int64_t>(output.size()) * 4 < kCp256Bytes) return -1;
    const std::string name = make_companion_name(dataset->path, "cp256");
    if (file_exists(name.c_str()) != 0) return -1;
    // A cache of another size is stale.
    if (file_size(name.c_str()) != kCp256Bytes) return -1;
    // For plain data the cache must not be older than the data file, or it could show an earlier
    // state of the spectrum. If the cache's time cannot be taken it counts as 0, so the cache
    // loses against data of a later date.
    if (!is_compressed(*dataset)) {
        timespec data_time{};
        timespec cache_time{};
        if (!modification_time(dataset->path, &data_time)) return -1;
        if (!modification_time(name.c_str(), &cache_time)) cache_time = timespec{};
        if (!not_earlier(cache_time, data_time)) return -1;
    }
    return io_read_data_file(dataset, name.c_str(), output.first(kCp256Bytes / 4), kCp256Bytes, 0);
}

int64_t cp256_write(SpectrumHeader* dataset, std::span<const int32_t> matrix) {
    // Data sets marked as unwritable get no cache.
    if (!dataset || (dataset->status_bits & kFbStatusUnwritable)) return -1;
    if (static_cast<int64_t>(matrix.size()) * 4 < kCp256Bytes) return -1;
    const std::string old_name = make_companion_name(dataset->path, "cpress");
    // Writing the cache also removes a "cpress" companion file of the same data set.
    if (file_exists(old_name.c_str()) == 0) ::unlink(old_name.c_str());
    const std::string name = make_companion_name(dataset->path, "cp256");
    return io_write_data_file(dataset, name.c_str(), matrix.first(kCp256Bytes / 4), kCp256Bytes, 0);
}

// --------------------------------------------------------------- statistics

int io_region_statistics_2d(SpectrumHeader* dataset, const Region* region, int fd, int32_t* max,
                            int32_t* min, double* sum) {
    // max, min and sum are updated, not reset: the caller sets their start values and can gather
    // several regions in them. After a failed tile read they may already contain the tiles before
    // it.
    if (!dataset || !region || !max || !min || !sum || !layout_ok(*dataset)) return -1;
    // Full resolution: the grid of a copy equals the data set's size.
    SpectrumHeader full = *dataset;
    full.reduced_size[0] = full.SI[0];
    full.reduced_size[1] = full.SI[1];
    int64_t rows = 0;
    int64_t cols = 0;
    // Called for its checks of region and axis sizes; the two output sizes are not used further.
    if (region_output_size(&full, region, &rows, &cols) != 0) return -1;
    ReaderGuard guard;
    if (cpr_reader_open(dataset, &guard.reader, fd) != 0) return -1;
    const TileGeometry g = smx_geometry(*dataset);
    const Region& rg = *region;
    for (int64_t s = 0; s < guard.reader.block_count; ++s) {
        const int64_t row0 = smx_tile_row(g, s);
        const int64_t col0 = smx_tile_col(g, s);
        // A tile covers rows row0 + 1 to row0 + tile_rows in region counting, so it is skipped
        // only when it lies entirely before or after the region.
        if (row0 >= rg.last_row || col0 >= rg.last_col || row0 + g.tile_rows < rg.first_row ||
            col0 + g.tile_cols < rg.first_col)
            continue;
        if (cpr_read_block(&guard.reader, s, nullptr) != 0) return -1;
        const int32_t* tile = cpr_reader_block(&guard.reader).data();
        const int64_t i1 = std::min<int64_t>(rg.last_row, row0 + g.tile_rows);
        const int64_t j1 = std::min<int64_t>(rg.last_col, col0 + g.tile_cols);
        for (int64_t i = std::max<int64_t>(rg.first_row - 1, row0); i < i1; ++i) {
            for (int64_t j = std::max<int64_t>(rg.first_col - 1, col0); j < j1; ++j) {
                const int32_t v = tile[(i - row0) * g.tile_cols + (j - col0)];
                if (v > *max) *max = v;
                if (v < *min) *min = v;
                // Adds magnitudes, so 5 and -3 give 8. Working in double keeps large sums, and the
                // negation of the smallest int32_t, from overflowing.
                if (v > 0)
                    *sum += v;
                else
                    *sum -= v;
            }
        }
    }
    return 0;
}

int reduce_2d_region_maxabs(const SpectrumHeader* source, const SpectrumHeader* target,
                            const Region* region, std::span<const int32_t> matrix,
                            std::span<int32_t> output) {
    if (!source || !target || !region) return -1;
    // The matrix is laid out by the source's grid, so its row length is the source's reduced
    // width, not SI.
    const int64_t row_words = source->reduced_size[1];
    // The last row of the region must lie completely inside the matrix, because the loops index it
    // with the region's own limits.
    if (row_words < 1 || region->last_col > row_words ||
        static_cast<int64_t>(matrix.size()) < static_cast<int64_t>(region->last_row) * row_words) {
        file_error(kReadAreaTooSmall, source->path);
        return -1;
    }
    RegionMaps maps;
    // The region is checked against the target's sizes here, which also ensures that its first row
    // and column are at least 1 before the loops start.
    if (region_point_maps(target, region, &maps) != 0) return -1;
    const int64_t words = maps.out_rows * maps.out_cols;
    if (static_cast<int64_t>(output.size()) < words) {
        file_error(kReadAreaTooSmall, target->path);
        return -1;
    }
    std::fill_n(output.begin(), words, 0);
    for (int64_t i = region->first_row - 1; i < region->last_row; ++i) {
        const int32_t* in_row = matrix.data() + i * row_words;
        int32_t* out_row = output.data() + maps.rows[static_cast<size_t>(i)] * maps.out_cols;
        for (int64_t j = region->first_col - 1; j < region->last_col; ++j) {
            int32_t& cell = out_row[maps.cols[static_cast<size_t>(j)]];
            // Same rule as in read_submatrices: the largest magnitude is kept with its sign, and
            // the first of equal ones stays.
            if (magnitude(in_row[j]) > magnitude(cell)) cell = in_row[j];
        }
    }
    return 0;
}

// --------------------------------------------------------------- ppm limits

namespace {

// trunc((left edge - ppm) / step) of header axis k, clamped to 1..points.
int32_t ppm_point(const SpectrumHeader& h, int k, double ppm, int32_t points) {
    // ppm values fall from the left edge. With a low edge of 0, a width of 10 and a step of 0.5, 7
    // ppm gives (10 - 7) / 0.5 = point 6.
    const double left = static_cast<double>(h.low_edge[k]) + h.width[k];
    const double p = std::trunc((left - ppm) / static_cast<double>(h.step[k]));
    if (!(p >= 1.0)) return 1;  // also NaN
    // Clamped before the cast, which also covers an infinite quotient from a zero step. An axis
    // without points still gives 1.
    if (p >= static_cast<double>(points)) return std::max(points, 1);
    return static_cast<int32_t>(p);
}

}  // namespace

void region_ppm_to_points(const SpectrumHeader* dataset, Region* region, double a, double b, double c,
                          double d) {
    if (!dataset || !region) return;
    const SpectrumHeader& h = *dataset;
    if (h.dim_code == 1) {
        region->first_col = ppm_point(h, 0, c, h.SI[0]);
        region->last_col = ppm_point(h, 0, d, h.SI[0]);
        // Only 1D limits are put in order. For 2D, a and c must be the larger ppm values, because
        // region_inside accepts a region only if first is not above last. Other dimension codes
        // leave the region unchanged.
        if (region->first_col > region->last_col) std::swap(region->first_col, region->last_col);
    } else if (is_2d(h)) {
        region->first_row = ppm_point(h, 0, a, h.SI[0]);
        region->last_row = ppm_point(h, 0, b, h.SI[0]);
        region->first_col = ppm_point(h, 1, c, h.SI[1]);
        region->last_col = ppm_point(h, 1, d, h.SI[1]);
    }
}

// Tells whether the spectrum is negative throughout a ppm range: 1 if its highest point there is
// below 0, 0 otherwise, and -1 if reading or unit conversion fails.
int read_spectrum_and_params(const char* path, double ppm1, double ppm2) {
    SpectrumHeader h{};
    if (!path || fb_read(&h, path) != 0) {
        msg_info("Error reading parameter information");
        return -1;
    }
    // A spectrum with more points than this buffer is refused by io_read_1d.
    std::vector<int32_t> points(kReadSpectrumPoints);
    if (io_read_1d(&h, points) != 0) {
        msg_info("Error reading spectrum");
        return -1;
    }
    float f1 = 0.0f;
    float f2 = 0.0f;
    if (unit_value_to_point(&h, 1, static_cast<float>(ppm1), &f1) != 0 ||
        unit_value_to_point(&h, 1, static_cast<float>(ppm2), &f2) != 0)
        return -1;
    const int64_t n = std::min<int64_t>(h.SI[0], kReadSpectrumPoints);
    const auto clamp = [](double v, int64_t lo, int64_t hi) {
        // Written so that NaN gives the lower limit, and placed before the cast so that
        // out-of-range values never reach it.
        if (!(v >= static_cast<double>(lo))) return lo;
        if (v > static_cast<double>(hi)) return hi;
        return static_cast<int64_t>(v);
    };
    const int64_t p1 = clamp(std::trunc(f1), 0, n - 1);
    const int64_t p2 = clamp(std::trunc(f2), 0, n);
    // The range runs from p1 up to, but without, p2 and holds at least one point: 100.7 and 100.9
    // both truncate to 100, so only point 100 is examined. As p1 is at most n - 1 and p2 at most
    // n, the end stays inside the points read.
    const int64_t end = p2 <= p1 + 1 ? p1 + 1 : p2;
    int32_t top = points[static_cast<size_t>(p1)];
    for (int64_t i = p1 + 1; i < end; ++i) top = std::max(top, points[static_cast<size_t>(i)]);
    return top < 0 ? 1 : 0;
}
