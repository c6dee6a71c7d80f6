// Spectrum reading: 1D whole, 2D regions reduced onto the display grid, the
// block reader over plain and compressed tiles, the tile cache, the cp256
// overview cache, region statistics and ppm limits.
//
// Fixtures are written here by hand (tile order, byte order and the .cpr
// coding), independent of the writers of the program.
#include "data/io_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/cpr_reader.h"
#include "data/cpress_lib.h"
#include "data/data_log.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "toolkit/WReport.h"
#include "toolkit/l_proc_lib.h"

namespace {

using vexa_test::LoggedDir;
using vexa_test::read_file;

// Control words of the coded stream: kMarker is followed by the length of a zero run, kEnd closes
// a block. Data equal to either would be taken for control, so matrices that go through encode
// must not hold them. INT32_MAX in the tie test equals kMarker and is fine there because that set
// is written plain.
constexpr int32_t kMarker = 0x7fffffff;
constexpr int32_t kEnd = 0x7ffffffe;

uint32_t bswap(int32_t v) { return __builtin_bswap32(static_cast<uint32_t>(v)); }

// Words as file bytes in byte order `order` (0 little, 1 big; the host is
// little-endian in CI, the test asserts it).
std::string file_bytes(const std::vector<int32_t>& words, int order) {
    std::string out(words.size() * 4, '\0');
    for (size_t i = 0; i < words.size(); ++i) {
        // On a little-endian host the word 1 becomes 01 00 00 00 for order 0 and 00 00 00 01 for
        // order 1. The memcpy below then stores the bits as they lie in memory.
        const uint32_t w = order == 1 ? bswap(words[i]) : static_cast<uint32_t>(words[i]);
        std::memcpy(&out[i * 4], &w, 4);
    }
    return out;
}

void write_bytes(const std::string& path, const std::string& bytes) {
    // Mode "wb" empties an existing file, so a test can call this again to replace a fixture. The
    // ASSERT below leaves this helper and not the calling test.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// v = r * 1000 + c with alternating signs (0-based r, c): all magnitudes differ.
std::vector<int32_t> test_matrix(int rows, int cols) {
    std::vector<int32_t> m(static_cast<size_t>(rows) * cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // The + 1 keeps the first point from being 0, so no point can be mistaken for an empty
            // cell of a reduction. Row 2, column 3 gives 2004, and as 2 + 3 is odd it is stored as
            // -2004.
            const int32_t v = r * 1000 + c + 1;
            m[static_cast<size_t>(r) * cols + c] = (r + c) % 2 ? -v : v;
        }
    return m;
}

// Row-ordered matrix in tile order.
std::vector<int32_t> tile_order(const std::vector<int32_t>& m, int rows, int cols, int xr, int xc) {
    // Walks the tiles row by row and copies the points of a tile row by row. A 4 x 4 matrix in 2 x
    // 2 tiles comes out as indices 0, 1, 4, 5, then 2, 3, 6, 7 and so on. The tile sides must
    // divide rows and cols, or the inner loops would index past the matrix.
    std::vector<int32_t> out;
    out.reserve(m.size());
    for (int br = 0; br < rows; br += xr)
        for (int bc = 0; bc < cols; bc += xc)
            for (int r = br; r < br + xr; ++r)
                for (int c = bc; c < bc + xc; ++c) out.push_back(m[static_cast<size_t>(r) * cols + c]);
    return out;
}

// Lossless coding of one block (no reserved values in the data): zero runs
// of two or more become marker + count, a single zero stays literal.
std::vector<int32_t> encode(const int32_t* w, size_t n) {
    // {7, 0, 0, 0, 5, 0} becomes 7, kMarker, 3, 5, 0, kEnd. The result is in host order;
    // file_bytes swaps it later together with the header.
    std::vector<int32_t> out;
    for (size_t i = 0; i < n;) {
        if (w[i] != 0) {
            out.push_back(w[i++]);
            continue;
        }
        size_t j = i;
        while (j < n && w[j] == 0) ++j;
        // A marker and its count take two words, so a run of two costs the same as literals and a
        // single zero would grow.
        if (j - i >= 2) {
            out.push_back(kMarker);
            out.push_back(static_cast<int32_t>(j - i));
        } else {
            out.push_back(0);
        }
        // Continues behind the run that has just been coded; j is past i here because w[i] was
        // zero, so the loop moves on.
        i = j;
    }
    out.push_back(kEnd);
    return out;
}

std::vector<int32_t> cpr_header() {
    // Sixteen words make the 64 bytes that precede the block table of a 2D companion or the stream
    // of a 1D one. The first word is the tag; a companion without it is refused, as the tests with
    // a zeroed tag show.
    std::vector<int32_t> h(16, 0);
    h[0] = 0x7ffffffb;
    h[1] = h[2] = h[3] = 1024;
    return h;
}

// Tiled companion: header, table {offset, length}, blocks back to back.
std::vector<int32_t> cpr_2d(const std::vector<int32_t>& tiled, size_t tile_words) {
    const size_t n = tiled.size() / tile_words;
    std::vector<int32_t> out = cpr_header();
    // The table must have its full size before the first block is appended, because the loop fills
    // its entries by index while the blocks grow the vector behind them.
    out.resize(16 + 2 * n);
    // Offsets count bytes from the start of the file: 64 for the header and 8 for each table
    // entry. Two tiles put the first block at 64 + 16 = 80.
    int64_t offset = 64 + 8 * static_cast<int64_t>(n);
    for (size_t s = 0; s < n; ++s) {
        const std::vector<int32_t> b = encode(&tiled[s * tile_words], tile_words);
        out[16 + 2 * s] = static_cast<int32_t>(offset);
        // The length is in bytes and includes the kEnd word, so the next offset follows directly
        // from it.
        out[17 + 2 * s] = static_cast<int32_t>(b.size() * 4);
        offset += static_cast<int64_t>(b.size()) * 4;
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

void make_dirs(const std::string& dir) { std::filesystem::create_directories(dir); }

// A 2D data set <tmp>/exp/1/pdata/1/2rr of rows x cols with tiles xr x xc.
struct Set2d {
    // Builds the header by hand in place of fb_read and then writes the fixture. The remaining
    // header fields stay zero from the initializer of h. Two sets made from the same LoggedDir
    // share their path, so the later one overwrites the files of the earlier.
    Set2d(const LoggedDir& t, int rows, int cols, int xr, int xc, int order = 0,
          bool compressed = false)
        : matrix(test_matrix(rows, cols)) {
        dir = t.file("exp/1/pdata/1");
        make_dirs(dir);
        path = dir + "/2rr";
        h.version = 4719;
        std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
        h.dim_code = 2;
        h.DataTypeCode = 64;
        h.BYTORDP = static_cast<uint32_t>(order);
        h.SI[0] = rows;
        h.SI[1] = cols;
        h.XDIM[0] = xr;
        h.XDIM[1] = xc;
        h.submatrix_bytes = xr * xc * 4;
        // The grid starts as large as the spectrum, which means full resolution until a test or
        // read_region sets something smaller.
        h.reduced_size[0] = rows;
        h.reduced_size[1] = cols;
        // The flag has to be set before write(), which chooses between the plain file and the
        // companion by it.
        if (compressed) h.file_flags |= kFbFileCompressedOnly;
        write();
    }
    ~Set2d() {
        if (fd >= 0) ::close(fd);
    }
    // (Re)writes the data file, or the companion of a compressed data set.
    void write() {
        // Tiles the matrix as it is now, so a test that edits matrix must call write() again
        // before reading, or the file keeps the old values.
        const std::vector<int32_t> tiled = tile_order(matrix, h.SI[0], h.SI[1], h.XDIM[0], h.XDIM[1]);
        if (h.file_flags & kFbFileCompressedOnly) {
            // A compressed set gets its companion and no 2rr, so a read that succeeds must have
            // taken its data from Arr.cpr.
            write_bytes(dir + "/Arr.cpr",
                        file_bytes(cpr_2d(tiled, static_cast<size_t>(h.XDIM[0]) * h.XDIM[1]),
                                   static_cast<int>(h.BYTORDP)));
        } else {
            write_bytes(path, file_bytes(tiled, static_cast<int>(h.BYTORDP)));
        }
    }
    int open() {
        // Opened at first use and kept for later calls; the destructor closes it. A compressed set
        // has no plain file, so -1 is returned for it, which its readers are expected to accept.
        if (fd < 0 && !(h.file_flags & kFbFileCompressedOnly)) fd = ::open(path.c_str(), O_RDONLY);
        return fd;
    }
    // Reference reduction: largest magnitude per cell (no ties in the test
    // matrix), the maps built the way the reader documents them.
    std::vector<int32_t> reduce(const Region& r, int grid_rows, int grid_cols) const {
        // Appends the output cell of each point from first to last and returns the number of cells
        // used. With 20 points and a grid of 256 the step is 1 and 20 cells result; with 1000
        // points and a grid of 100 the step is 0.1 and 100 cells result.
        const auto map = [](int first, int last, int grid, std::vector<int>& cells) {
            const int len = last - first + 1;
            const double step = len <= grid ? 1.0 : static_cast<double>(grid) / len;
            double acc = 0.0;
            // The step is added up and not multiplied, because rounding decides which cell a point
            // falls in. Ten additions of 0.1 give slightly less than 1, so point 10 still lands in
            // cell 0; 10 * 0.1 would put it in cell 1.
            for (int p = first; p <= last; ++p, acc += step) cells.push_back(static_cast<int>(acc));
            return std::min(grid, len);
        };
        std::vector<int> rm, cm;
        const int orows = map(r.first_row, r.last_row, grid_rows, rm);
        const int ocols = map(r.first_col, r.last_col, grid_cols, cm);
        std::vector<int32_t> out(static_cast<size_t>(orows) * ocols, 0);
        for (int i = r.first_row; i <= r.last_row; ++i)
            for (int j = r.first_col; j <= r.last_col; ++j) {
                // Regions count from 1 and the matrix from 0, hence the - 1 on both axes.
                const int32_t v = matrix[static_cast<size_t>(i - 1) * h.SI[1] + (j - 1)];
                int32_t& cell = out[static_cast<size_t>(rm[i - r.first_row]) * ocols + cm[j - r.first_col]];
                // The strict comparison keeps the earlier of two equal magnitudes. It is done in
                // 64 bits because the magnitude of INT32_MIN does not fit in 32.
                if (std::abs(static_cast<int64_t>(cell)) < std::abs(static_cast<int64_t>(v))) cell = v;
            }
        return out;
    }
    // Bounds count from 1 and include both ends, so the last row is SI[0] itself.
    Region whole() const { return Region{1, h.SI[0], 1, h.SI[1]}; }

    std::vector<int32_t> matrix;
    std::string dir;
    std::string path;
    SpectrumHeader h{};
    int fd = -1;
};

std::vector<int32_t> read_region(Set2d& d, const Region& r, int grid_rows, int grid_cols,
                                 SubmatrixCache* cache = nullptr, int* rc = nullptr) {
    // The grid stays in d.h after the call. A test that calls a reader directly afterwards works
    // with these sizes unless it sets its own.
    d.h.reduced_size[0] = grid_rows;
    d.h.reduced_size[1] = grid_cols;
    int64_t rows = 0, cols = 0;
    EXPECT_EQ(region_output_size(&d.h, &r, &rows, &cols), 0);
    // The fill value differs from zero, so a cell the reader forgets to write shows up in the
    // comparison with the reference.
    std::vector<int32_t> out(static_cast<size_t>(rows * cols), 0x5a5a5a5a);
    // Without rc a failure is reported here and the test goes on with the returned vector; a test
    // that expects a failure passes rc and checks the code itself.
    const int result = io_read_2d_submatrices(&d.h, &r, d.open(), out, cache);
    if (rc)
        *rc = result;
    else
        EXPECT_EQ(result, 0);
    return out;
}

// Collects show_progress calls.
std::vector<std::pair<std::string, std::pair<int, int>>> g_progress;
// A null text is stored as an empty string, since building a std::string from a null pointer is
// undefined.
void observe_progress(const char* text, int i, int n) { g_progress.push_back({text ? text : "", {i, n}}); }
struct ProgressLog {
    // Clears what an earlier log left before it starts to observe. The list is global, so two logs
    // must not live at the same time; the tests give each its own scope.
    ProgressLog() {
        g_progress.clear();
        show_progress_observer_set(observe_progress);
    }
    // Takes the observer out again so that reads after this scope add nothing to the list.
    ~ProgressLog() { show_progress_observer_set(nullptr); }
};


// ------------------------------------------------------------------ maps

TEST(IoReadMaps, ThousandPointsOntoHundredCellsAccumulateTheStep) {
    SpectrumHeader h{};
    h.dim_code = 2;
    h.SI[0] = h.SI[1] = 1000;
    // One tenth of the points on both axes makes the step 0.1, which has no exact binary form.
    // That is what gives the cells their uneven widths below.
    h.reduced_size[0] = h.reduced_size[1] = 100;
    const Region r{1, 1000, 1, 1000};
    RegionMaps maps;
    ASSERT_EQ(region_point_maps(&h, &r, &maps), 0);
    EXPECT_EQ(maps.out_rows, 100);
    EXPECT_EQ(maps.out_cols, 100);
    for (const auto* map : {&maps.rows, &maps.cols}) {
        std::map<int, int> count;
        for (int32_t cell : *map) ++count[cell];
        ASSERT_EQ(count.size(), 100u);
        for (const auto& [cell, n] : count) {
            // Three cells of 11, three of 9 and 94 of 10 make up the 1000 points. The exceptions
            // come from the rounding error of the running sum, so a map computed as index * 0.1 or
            // in single precision need not give them.
            const int want = (cell == 0 || cell == 4 || cell == 75) ? 11
                             : (cell == 1 || cell == 18 || cell == 99) ? 9
                                                                       : 10;
            EXPECT_EQ(n, want) << "cell " << cell;
        }
    }
    // Points outside the region map to -1; a region that fits keeps 1:1.
    h.reduced_size[0] = h.reduced_size[1] = 256;
    // The maps are indexed by the 0-based point of the whole spectrum, while their values are
    // cells of the output. Rows 11..20 are therefore entries 10..19 with cells 0..9, and column
    // 700 is entry 699 with cell 200, the last of 201.
    const Region small{11, 20, 500, 700};
    ASSERT_EQ(region_point_maps(&h, &small, &maps), 0);
    EXPECT_EQ(maps.out_rows, 10);
    EXPECT_EQ(maps.out_cols, 201);
    EXPECT_EQ(maps.rows[9], -1);
    EXPECT_EQ(maps.rows[10], 0);
    EXPECT_EQ(maps.rows[19], 9);
    EXPECT_EQ(maps.rows[20], -1);
    EXPECT_EQ(maps.cols[699], 200);
}

TEST(IoReadMaps, BadSizesAndRegionsAreRefusedNamingTheDataFile) {
    LoggedDir t;
    SpectrumHeader h{};
    // The file need not exist: the maps are worked out from the header alone, and the path serves
    // for the message.
    std::snprintf(h.path, sizeof h.path, "/data/x/2rr");
    h.dim_code = 2;
    h.SI[0] = 100;
    h.SI[1] = 100;
    h.reduced_size[0] = h.reduced_size[1] = 10;
    const struct {
        Region r;
        int si1;
        int grid;
    } cases[] = {
        {{0, 10, 1, 10}, 100, 10},       // first row below 1
        {{1, 101, 1, 10}, 100, 10},      // past SI[0]
        {{5, 4, 1, 10}, 100, 10},        // first above last
        {{1, 10, 8, 7}, 100, 10},        // columns exchanged
        {{1, 10, 1, 10}, 0, 10},         // SI of 0
        {{1, 10, 1, 10}, 262145, 10},    // more than the maps hold
        {{1, 10, 1, 10}, 100, 0},        // no grid
    };
    for (const auto& c : cases) {
        // Just the second axis changes from case to case. The last three cases have a valid
        // region, so their refusal must come from the size or the grid.
        h.SI[1] = c.si1;
        h.reduced_size[1] = c.grid;
        RegionMaps maps;
        EXPECT_EQ(region_point_maps(&h, &c.r, &maps), -1)
            << c.r.first_row << ".." << c.r.last_row << " x " << c.r.first_col << ".." << c.r.last_col;
    }
    EXPECT_NE(t.log().find("/data/x/2rr"), std::string::npos);
}

// ------------------------------------------------------- region reads

TEST(IoReadRegion, ReducedReadKeepsTheLargestMagnitudePerCell) {
    LoggedDir t;
    // Cells of about 10 points do not line up with tiles of 8, so a cell collects values from
    // several tiles and must carry its largest magnitude from one tile to the next.
    Set2d d(t, 1000, 1000, 8, 8);
    const std::vector<int32_t> out = read_region(d, d.whole(), 100, 100);
    EXPECT_EQ(out, d.reduce(d.whole(), 100, 100));
    // Cell (0, 0) covers rows and columns 0..10: the largest is at (10, 10).
    EXPECT_EQ(out[0], 10 * 1000 + 10 + 1);

    // A region starting inside tiles, reduced on one axis only.
    const Region r{37, 290, 13, 99};
    // 254 rows shrink to 64, while the 87 columns fit the grid of 100 and stay as they are. Row 37
    // is index 36, in the middle of the tile that holds 32..39.
    EXPECT_EQ(read_region(d, r, 64, 100), d.reduce(r, 64, 100));
}

TEST(IoReadRegion, TiesKeepTheFirstValueMetAndZeroCellsStayZero) {
    // Two rows onto one: the first row of the pair is met first.
    const struct {
        // The last pair needs a 64-bit magnitude: 2147483648 for INT32_MIN beats 2147483647 for
        // INT32_MAX, whereas a 32-bit abs would overflow.
        int32_t first, second, want;
    } cases[] = {{5, -5, 5}, {-5, 5, -5}, {0, 0, 0}, {3, -4, -4}, {INT32_MIN, INT32_MAX, INT32_MIN}};
    LoggedDir t;
    for (const auto& c : cases) {
        Set2d d(t, 2, 8, 2, 8);
        std::fill(d.matrix.begin(), d.matrix.end(), 0);
        // Index 2 and index 8 + 2 are column 2 of the two rows, which a grid of one row merges
        // into a single cell.
        d.matrix[2] = c.first;
        d.matrix[8 + 2] = c.second;
        d.write();
        const std::vector<int32_t> out = read_region(d, d.whole(), 1, 8);
        ASSERT_EQ(out.size(), 8u);
        EXPECT_EQ(out[2], c.want) << c.first << " then " << c.second;
        EXPECT_EQ(out[3], 0);

        // The same reduction from a matrix in memory.
        SpectrumHeader target = d.h;
        // The sizes of the matrix come from the first header and the grid from the second, so the
        // target is a copy with its own reduced_size.
        target.reduced_size[0] = 1;
        target.reduced_size[1] = 8;
        // Filled with 77 so that the cells without data prove they are set to zero and not merely
        // left alone.
        std::vector<int32_t> mem(8, 77);
        const Region r = d.whole();
        ASSERT_EQ(reduce_2d_region_maxabs(&d.h, &target, &r, d.matrix, mem), 0);
        EXPECT_EQ(mem, out);
    }
}

TEST(IoReadRegion, SmallRegionComesBackAtFullResolutionInItsOwnSize) {
    LoggedDir t;
    Set2d d(t, 128, 128, 32, 32);
    // The region crosses a tile border on both axes, at row index 32 and column index 64, so it is
    // pieced together from four tiles. It fits the 256 x 256 grid and comes back as 10 x 20, not
    // padded to the grid.
    const Region r{30, 39, 60, 79};
    const std::vector<int32_t> out = read_region(d, r, 256, 256);
    ASSERT_EQ(out.size(), 10u * 20u);
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 20; ++j)
            ASSERT_EQ(out[static_cast<size_t>(i) * 20 + j], d.matrix[static_cast<size_t>(29 + i) * 128 + 59 + j]);
}

TEST(IoReadRegion, TilesOutsideTheRegionAreNeverRead) {
    LoggedDir t;
    Set2d d(t, 128, 128, 64, 64);
    // Cut the file right after the first band of tiles.
    ASSERT_EQ(::truncate(d.path.c_str(), 2 * 64 * 64 * 4), 0);
    const Region band{1, 64, 1, 128};
    // The file now ends after tiles 0 and 1, at byte 32,768. Any attempt to read tile 2 or 3 would
    // fail, so success shows that they were left alone.
    EXPECT_EQ(read_region(d, band, 64, 128), d.reduce(band, 64, 128));
    // A single point, the last one of tile 0.
    const Region corner{64, 64, 64, 64};
    EXPECT_EQ(read_region(d, corner, 8, 8), d.reduce(corner, 8, 8));

    int rc = 0;
    // Rows 60..65 reach one row into the second band, whose tiles lie behind the end of the file.
    // The failure is expected, so the code is taken through rc.
    const Region next{60, 65, 1, 10};
    read_region(d, next, 8, 8, nullptr, &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_NE(t.log().find("I/O ERROR"), std::string::npos);
}

TEST(IoReadRegion, PartialTileReadsEqualWholeTileReadsInBothByteOrders) {
    LoggedDir t;
    for (int order : {0, 1}) {
        Set2d d(t, 256, 512, 64, 128, order);  // 32,768-byte tiles
        // Four slots of one tile each, shared by the regions. The cache object itself is made anew
        // for each region, because its keys are file offsets and tiles of the other byte order's
        // file have the same ones.
        std::vector<int32_t> slots(4 * 64 * 128);
        // Besides the whole spectrum these cover a region that starts and ends inside tiles, the 2
        // x 2 points where four tiles meet, and the far corner.
        for (const Region& r : {Region{1, 256, 1, 512}, Region{5, 70, 100, 300}, Region{64, 65, 128, 129},
                                Region{200, 256, 400, 512}}) {
            SubmatrixCache cache;
            ASSERT_EQ(smx_cache_init(&cache, slots, 64 * 128), 4);
            const std::vector<int32_t> partial = read_region(d, r, 50, 60);
            const std::vector<int32_t> whole = read_region(d, r, 50, 60, &cache);
            EXPECT_EQ(partial, whole) << "order " << order;
            EXPECT_EQ(partial, d.reduce(r, 50, 60)) << "order " << order;
        }
    }
}

TEST(IoReadRegion, OutputAreaTooSmallIsRefusedUntouched) {
    LoggedDir t;
    Set2d d(t, 64, 64, 16, 16);
    d.h.reduced_size[0] = d.h.reduced_size[1] = 32;
    const Region r = d.whole();
    // One word less than the 32 x 32 cells needed. The fill of 9 shows that the size is checked
    // before anything is written.
    std::vector<int32_t> out(32 * 32 - 1, 9);
    EXPECT_EQ(io_read_2d_submatrices(&d.h, &r, d.open(), out, nullptr), -1);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int32_t v) { return v == 9; }));
    std::vector<int32_t> full(64 * 64 - 1);
    EXPECT_EQ(io_read_2d_complete(&d.h, d.open(), full), -1);

    // Tiles that do not divide the size.
    d.h.XDIM[1] = 24;
    // Kept in step with the new XDIM, so the tile size agrees with itself and what remains to
    // refuse is that 24 does not divide 64.
    d.h.submatrix_bytes = 16 * 24 * 4;
    std::vector<int32_t> big(64 * 64);
    EXPECT_EQ(io_read_2d_submatrices(&d.h, &r, d.open(), big, nullptr), -1);
}

// ------------------------------------------------------ complete reads

TEST(IoReadComplete, TileLayoutsAndByteOrdersGiveTheMatrix) {
    LoggedDir t;
    // The layouts are 32 square tiles, tiles as wide as the spectrum, one tile for the whole
    // spectrum, and many small tiles in the swapped order.
    const struct {
        int xr, xc, order;
    } cases[] = {{64, 64, 0}, {32, 256, 1}, {512, 256, 0}, {16, 32, 1}};
    for (const auto& c : cases) {
        Set2d d(t, 512, 256, c.xr, c.xc, c.order);
        std::vector<int32_t> out(512 * 256);
        ASSERT_EQ(io_read_2d_complete(&d.h, d.open(), out), 0);
        EXPECT_EQ(out, d.matrix) << c.xr << " x " << c.xc << " order " << c.order;
    }
}

// The bulk reads (runs of whole tiles, untiled in one copy) against the
// tile-by-tile read through a cache, whole and by full-resolution regions.
TEST(IoReadComplete, RunReadsEqualTileByTileReads) {
    LoggedDir t;
    const struct {
        int rows, cols, xr, xc;
    } layouts[] = {
        {96, 120, 32, 24},     // 3 x 5 tiles, not square
        {48, 96, 48, 16},      // 1 x 6: one band
        {160, 40, 16, 40},     // 10 x 1: tiles span the rows
        {96, 256, 96, 64},     // 98,304-byte tiles: region reads by tile part
        {1536, 1536, 96, 64},  // 9 MiB: read on the worker threads
    };
    for (const auto& l : layouts)
        for (int order : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << l.rows << " x " << l.cols << " tiles " << l.xr << " x "
                                              << l.xc << " order " << order);
            Set2d d(t, l.rows, l.cols, l.xr, l.xc, order);
            std::vector<int32_t> out(d.matrix.size(), 0x5a5a5a5a);
            ASSERT_EQ(io_read_2d_complete(&d.h, d.open(), out), 0);
            EXPECT_TRUE(out == d.matrix);

            // One slot for one tile: each tile read through this cache replaces the one before,
            // which makes a plain reference to compare the bulk reads with.
            std::vector<int32_t> slots(static_cast<size_t>(l.xr) * l.xc);
            // With 96 x 120 points the regions are the whole, {2, 95, 3, 60} with ragged edges,
            // rows 32 and 33 on either side of a tile border, and the last point alone.
            for (const Region& r : {d.whole(), Region{2, l.rows - 1, 3, l.cols / 2},
                                    Region{l.rows / 3, l.rows / 3 + 1, 1, l.cols},
                                    Region{l.rows, l.rows, l.cols, l.cols}}) {
                SubmatrixCache cache;
                ASSERT_EQ(smx_cache_init(&cache, slots, l.xr * l.xc), 1);
                // The grid equals the spectrum, so nothing is reduced and a region comes back in
                // its own size. Differences can then come from the untiling alone.
                const std::vector<int32_t> runs = read_region(d, r, l.rows, l.cols);
                EXPECT_TRUE(runs == read_region(d, r, l.rows, l.cols, &cache)) << r.first_row << ".." << r.last_row;
                EXPECT_TRUE(runs == d.reduce(r, l.rows, l.cols));
            }
        }
}

TEST(IoReadComplete, ShortFileIsRefusedAndWarnedAboutOnce) {
    LoggedDir t;
    Set2d d(t, 64, 96, 32, 32);
    // Five of the six tiles stay, 5 x 1024 = 5120 of the 6144 points that the warning names.
    ASSERT_EQ(::truncate(d.path.c_str(), 5 * 32 * 32 * 4), 0);
    std::vector<int32_t> out(64 * 96);
    const std::string warning = d.path + " holds 5120 of 6144 points";
    // Both reads must be refused, while the log checks below find the warning text a single time.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(io_read_2d_complete(&d.h, d.open(), out), -1);
    const std::string log = t.log();
    EXPECT_NE(log.find("I/O ERROR"), std::string::npos);
    ASSERT_NE(log.find(warning), std::string::npos);
    EXPECT_EQ(log.find(warning, log.find(warning) + 1), std::string::npos) << "one warning";
    // The tiles the file holds still read.
    const Region first_band{1, 32, 1, 96};
    // The first band is tiles 0 to 2, so this region does not touch the lost sixth tile and a
    // region read is not held back by it.
    EXPECT_EQ(read_region(d, first_band, 32, 96), d.reduce(first_band, 32, 96));
}

// ------------------------------------------------------- compressed

TEST(IoReadCompressed, CompressedDataSetReadsLikeItsPlainFile) {
    LoggedDir t;
    for (int order : {0, 1}) {
        // A directory of its own, because both sets use the same relative path and would otherwise
        // lie side by side, with the plain file within reach of the packed set.
        LoggedDir t2;
        Set2d plain(t, 256, 256, 32, 64, order);
        Set2d packed(t2, 256, 256, 32, 64, order, true);
        // Zero areas, so runs of zeros are coded.
        for (Set2d* d : {&plain, &packed}) {
            // The pattern gives zero runs of five or more within a row. Column 100 adds zeros that
            // stand alone, in row 0 for example, so the stream holds coded runs as well as literal
            // zeros.
            for (int r = 0; r < 256; ++r)
                for (int c = 0; c < 256; ++c)
                    if ((r / 7 + c / 5) % 3 == 0 || c == 100) d->matrix[static_cast<size_t>(r) * 256 + c] = 0;
            d->write();
        }
        ASSERT_FALSE(std::filesystem::exists(packed.path));
        std::vector<int32_t> full(256 * 256);
        // No descriptor is passed: the reader finds and opens the companion by the path in the
        // header.
        ASSERT_EQ(io_read_2d_complete(&packed.h, -1, full), 0);
        EXPECT_EQ(full, plain.matrix);
        for (const Region& r : {Region{1, 256, 1, 256}, Region{3, 77, 50, 200}}) {
            // 256 leaves both regions at full resolution, 40 reduces them, so both ways of using
            // an expanded block are compared with the plain file.
            for (int grid : {256, 40}) {
                EXPECT_EQ(read_region(packed, r, grid, grid), read_region(plain, r, grid, grid))
                    << "order " << order << " grid " << grid;
            }
        }
        // Through the cache as well.
        std::vector<int32_t> slots(16 * 32 * 64);
        // 16 slots for a spectrum of 8 x 4 = 32 tiles.
        SubmatrixCache cache;
        smx_cache_init(&cache, slots, 32 * 64);
        const Region r{10, 200, 10, 200};
        EXPECT_EQ(read_region(packed, r, 30, 30, &cache), plain.reduce(r, 30, 30));
        // The region touches 7 x 4 = 28 tiles, more than the 16 slots, so tiles are replaced
        // during both reads. The repeat starts from a filled cache and must still give the same
        // cells.
        EXPECT_EQ(read_region(packed, r, 30, 30, &cache), plain.reduce(r, 30, 30));
    }
}

// Companion of a 2 x 1 tile layout (two 2 x 2 tiles) with hand-made blocks.
std::string two_tile_companion(const std::vector<int32_t>& b0, const std::vector<int32_t>& b1) {
    std::vector<int32_t> w = cpr_header();
    // 16 header words and two table entries of two words make 20 words, or 80 bytes, where the
    // first block begins.
    w.resize(20);
    w[16] = 80;
    w[17] = static_cast<int32_t>(b0.size() * 4);
    // The second block follows the first directly, so its offset depends on the length of b0: with
    // three words it is 80 + 12 = 92.
    w[18] = 80 + w[17];
    w[19] = static_cast<int32_t>(b1.size() * 4);
    w.insert(w.end(), b0.begin(), b0.end());
    w.insert(w.end(), b1.begin(), b1.end());
    return file_bytes(w, 0);
}

TEST(IoReadCompressed, BlocksThatDoNotFitTheTileAreHandledSafely) {
    LoggedDir t;
    Set2d d(t, 4, 2, 2, 2, 0, true);
    // Tile 0 expands to 2 words of 4: used, the rest is 0, and the note
    // names the count. Tile 1 runs past the tile: refused.
    write_bytes(d.dir + "/Arr.cpr", two_tile_companion({7, 8, kEnd}, {kMarker, 5, kEnd}));
    CprReader reader;
    ASSERT_EQ(cpr_reader_open(&d.h, &reader, -1), 0);
    // The note about the short block goes to standard output, so it is captured around this one
    // read.
    testing::internal::CaptureStdout();
    ASSERT_EQ(cpr_read_block(&reader, 0, nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "blown up to 2\n");
    const std::span<const int32_t> b = cpr_reader_block(&reader);
    // The block has the full tile size of four words, though the stream gave only two.
    EXPECT_EQ(std::vector<int32_t>(b.begin(), b.end()), (std::vector<int32_t>{7, 8, 0, 0}));
    // A run of five zeros does not fit a tile of four words and must be refused before it is
    // written out.
    EXPECT_EQ(cpr_read_block(&reader, 1, nullptr), -1);
    EXPECT_EQ(cpr_read_block(&reader, 2, nullptr), -1);  // no such tile

    // After closing there is no input buffer: an internal error.
    cpr_reader_close(&reader);
    EXPECT_EQ(cpr_read_block(&reader, 0, nullptr), -1);
    EXPECT_NE(t.log().find("stupid developer, inbuffer is 0"), std::string::npos);
}

TEST(IoReadCompressed, ReaderRefuses1dAndClosesOnlyItsOwnFile) {
    LoggedDir t;
    Set2d d(t, 64, 64, 32, 32, 0, true);
    CprReader reader;
    // A copy with another dim_code, so the set itself stays usable for the rest of the test.
    SpectrumHeader one = d.h;
    one.dim_code = 1;
    EXPECT_EQ(cpr_reader_open(&one, &reader, -1), -1);

    const auto open_fds = [] {
        // The listing includes the descriptor that reads the directory, the same one more in each
        // call. Only differences between two counts mean anything.
        int n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
        return n;
    };
    // This descriptor refers to a directory and holds no spectrum data. The block read below can
    // succeed only from the companion that the reader opens itself.
    const int caller_fd = ::open(d.dir.c_str(), O_RDONLY);
    ASSERT_GE(caller_fd, 0);
    const int before = open_fds();
    ASSERT_EQ(cpr_reader_open(&d.h, &reader, caller_fd), 0);
    // One more descriptor is open, the companion. After closing the reader the count is back,
    // which shows that it is released.
    EXPECT_EQ(open_fds(), before + 1);
    ASSERT_EQ(cpr_read_block(&reader, 3, nullptr), 0);
    cpr_reader_close(&reader);
    EXPECT_EQ(open_fds(), before);
    // fcntl returns -1 for a closed descriptor, so this proves the caller's own is still open and
    // the caller remains the one to close it.
    EXPECT_NE(::fcntl(caller_fd, F_GETFD), -1);
    ::close(caller_fd);

    // Without the tag the companion is not read.
    write_bytes(d.dir + "/Arr.cpr", std::string(64 + 8 * 4, '\0'));
    // The 96 bytes are enough for the header and the table of four tiles, so the size gives no
    // reason for the refusal.
    EXPECT_EQ(cpr_reader_open(&d.h, &reader, -1), -1);
}

// ------------------------------------------------------------ tile cache

TEST(IoReadCache, SlotsAreCarvedAndReusedRoundRobin) {
    std::vector<int32_t> buffer(10);
    SubmatrixCache cache;
    // Ten words hold three slots of three words, and one word is left over. Slot 2 starts at word
    // 6, and asking for slot 3 gives an empty span.
    EXPECT_EQ(smx_cache_init(&cache, buffer, 3), 3);
    EXPECT_EQ(smx_cache_slot(&cache, 2).data(), buffer.data() + 6);
    EXPECT_TRUE(smx_cache_slot(&cache, 3).empty());
    std::vector<int32_t> many(20000);
    // The buffer has room for 20000 slots of one word, so 16384 is the upper limit of the cache
    // itself.
    EXPECT_EQ(smx_cache_init(&cache, many, 1), 16384);
    // A tile size of 0 gives no slots.
    EXPECT_EQ(smx_cache_init(&cache, many, 0), 0);

    LoggedDir t;
    Set2d d(t, 64, 192, 32, 32);  // 12 tiles of 4,096 bytes
    // The extra 100 words are too few for a fifth tile and stay unused.
    std::vector<int32_t> slots(4 * 1024 + 100);
    ASSERT_EQ(smx_cache_init(&cache, slots, 1024), 4);
    CprReader reader;
    ASSERT_EQ(cpr_reader_open(&d.h, &reader, d.open()), 0);
    for (int s : {0, 1, 2, 3}) ASSERT_EQ(cpr_read_block(&reader, s, &cache), 0);
    // A key is the byte offset of the tile in the file, 4096 times its number here, with its
    // position in keys being the slot.
    EXPECT_EQ(cache.keys, (std::vector<int64_t>{0, 4096, 8192, 12288}));
    ASSERT_EQ(cpr_read_block(&reader, 4, &cache), 0);  // replaces slot 0
    EXPECT_EQ(cache.keys, (std::vector<int64_t>{16384, 4096, 8192, 12288}));
    // Tile 0 was pushed out by tile 4. The next slot in turn is 1, so tile 1 goes, although tile 0
    // used to live in slot 0.
    ASSERT_EQ(cpr_read_block(&reader, 0, &cache), 0);  // misses, replaces slot 1
    EXPECT_EQ(cache.keys, (std::vector<int64_t>{16384, 0, 8192, 12288}));
    // The block is a view into the caller's buffer and not a copy, so slots must outlive the
    // reader's use of it and a later replacement changes what the view shows.
    EXPECT_EQ(cpr_reader_block(&reader).data(), slots.data() + 1024);
    // Tile 0 holds rows 0..31, columns 0..31.
    EXPECT_EQ(cpr_reader_block(&reader)[33], d.matrix[192 + 1]);
    // A hit reads nothing: the slot keeps what it holds.
    slots[1024] = 4242;
    // The word changed in the buffer survives this read. A reader that went back to the file would
    // have restored the original value.
    ASSERT_EQ(cpr_read_block(&reader, 0, &cache), 0);
    EXPECT_EQ(cpr_reader_block(&reader)[0], 4242);
    cpr_reader_close(&reader);
}

// ------------------------------------------------------ get_data_2d

TEST(IoReadGetData, RoutesFullGridCompleteAndRejectsAPlainSetWithoutFile) {
    LoggedDir t;
    Set2d d(t, 128, 64, 16, 16);
    std::vector<int32_t> out(128 * 64);
    const Region r = d.whole();
    // A plain set has no companion to fall back on, so -1 in place of a descriptor is an error
    // here, unlike for a compressed set.
    EXPECT_EQ(get_data_2d(&d.h, &r, -1, out, nullptr), -1);
    ASSERT_EQ(get_data_2d(&d.h, &r, d.open(), out, nullptr), 0);
    EXPECT_EQ(out, d.matrix);
    d.h.reduced_size[0] = 20;
    // 56 rows shrink to 20 and the 38 columns fit the grid of 64, so the output is 20 x 38.
    const Region part{5, 60, 3, 40};
    std::vector<int32_t> small(20 * 38);
    ASSERT_EQ(get_data_2d(&d.h, &part, d.open(), small, nullptr), 0);
    EXPECT_EQ(small, d.reduce(part, 20, 64));
    // None of these reads was a whole spectrum reduced to 256 x 256, so no overview may appear.
    EXPECT_FALSE(std::filesystem::exists(d.dir + "/Arr.cp256"));
}

void set_mtime(const std::string& path, const timespec& t) {
    // utimensat takes the access time first and the modification time second; both get the same
    // value. It keeps nanoseconds, which the freshness test needs.
    const timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(IoReadGetData, WholeSpectrumOnto256UsesAndRefreshesTheOverviewCache) {
    LoggedDir t;
    // Byte order 1 makes the order of the cache file visible: one written in host order would not
    // match file_bytes(want, 1).
    Set2d d(t, 512, 512, 64, 64, 1);
    d.h.reduced_size[0] = d.h.reduced_size[1] = 256;
    const Region r = d.whole();
    const std::string cache = d.dir + "/Arr.cp256";
    const std::string old_cache = d.dir + "/Arr.cpress";
    // A leftover file under another name; the read that writes the new cache is expected to remove
    // it.
    write_bytes(old_cache, "old");
    const std::vector<int32_t> want = d.reduce(r, 256, 256);

    std::vector<int32_t> out(256 * 256);
    ASSERT_EQ(get_data_2d(&d.h, &r, d.open(), out, nullptr), 0);
    EXPECT_EQ(out, want);
    EXPECT_EQ(read_file(cache), file_bytes(want, 1));  // BYTORDP order
    EXPECT_FALSE(std::filesystem::exists(old_cache));

    // The next read comes from the cache (marked to tell).
    std::vector<int32_t> marked = want;
    // A value the spectrum does not contain at this cell, so finding it in the output proves that
    // the cache was read and the data file was not reduced again.
    marked[0] = 123456;
    write_bytes(cache, file_bytes(marked, 1));
    set_mtime(d.path, timespec{1000, 5});
    // Equal times count as fresh. Both are set by hand, since the times of the real writes would
    // leave the outcome to the clock.
    set_mtime(cache, timespec{1000, 5});
    ASSERT_EQ(get_data_2d(&d.h, &r, d.open(), out, nullptr), 0);
    EXPECT_EQ(out[0], 123456);

    // A data file one nanosecond newer: ignored and rewritten.
    set_mtime(d.path, timespec{1000, 6});
    ASSERT_EQ(get_data_2d(&d.h, &r, d.open(), out, nullptr), 0);
    EXPECT_EQ(out, want);
    EXPECT_EQ(read_file(cache), file_bytes(want, 1));

    // A cache of the wrong size is stale.
    write_bytes(cache, "short");
    // The cache has just been written and is newer than the data file with its time of 1000
    // seconds, so its size of 5 bytes is what makes it stale.
    ASSERT_EQ(get_data_2d(&d.h, &r, d.open(), out, nullptr), 0);
    EXPECT_EQ(out, want);
    // 256 x 256 points of 4 bytes.
    EXPECT_EQ(read_file(cache).size(), 262144u);

    // Unwritable data file: nothing is written.
    std::filesystem::remove(cache);
    // Set in the header alone; the directory can still be written. That no cache appears is thus
    // due to this bit and not to a failed open.
    d.h.status_bits |= kFbStatusUnwritable;
    ASSERT_EQ(get_data_2d(&d.h, &r, d.open(), out, nullptr), 0);
    EXPECT_EQ(out, want);
    EXPECT_FALSE(std::filesystem::exists(cache));
}

TEST(IoReadGetData, CompressedDataSetAlwaysUsesAnExistingCache) {
    LoggedDir t;
    Set2d d(t, 256, 512, 64, 64, 0, true);
    d.h.reduced_size[0] = d.h.reduced_size[1] = 256;
    const Region r = d.whole();
    std::vector<int32_t> out(256 * 256);
    ASSERT_EQ(get_data_2d(&d.h, &r, -1, out, nullptr), 0);
    EXPECT_EQ(out, d.reduce(r, 256, 256));
    const std::string cache = d.dir + "/Arr.cp256";
    // 5 in every cell cannot come from the test matrix, so the output tells which source was used.
    std::vector<int32_t> marked(256 * 256, 5);
    write_bytes(cache, file_bytes(marked, 0));
    // The cache is made older than the companion. For a plain set that would make it stale; here
    // it must be used all the same.
    set_mtime(cache, timespec{10, 0});
    set_mtime(d.dir + "/Arr.cpr", timespec{20, 0});
    ASSERT_EQ(get_data_2d(&d.h, &r, -1, out, nullptr), 0);
    EXPECT_EQ(out, marked);
}

TEST(IoReadGetData, SpectrumSmallerThanTheOverviewWritesNoCache) {
    LoggedDir t;
    Set2d d(t, 128, 512, 64, 64);
    d.h.reduced_size[0] = d.h.reduced_size[1] = 256;
    const Region r = d.whole();
    // 128 rows fit the grid and are not reduced, so the output has 128 x 256 cells. It cannot fill
    // an overview of 256 x 256, hence no file.
    std::vector<int32_t> out(128 * 256);
    ASSERT_EQ(get_data_2d(&d.h, &r, d.open(), out, nullptr), 0);
    EXPECT_EQ(out, d.reduce(r, 256, 256));
    EXPECT_FALSE(std::filesystem::exists(d.dir + "/Arr.cp256"));
}

// ------------------------------------------------------------- progress

TEST(IoReadProgress, LargeReadsShowProgressAndCloseItAlsoAfterAFailure) {
    LoggedDir t;
    // 1026 is 9 x 114, and 1026 x 1026 is 1,052,676 points.
    Set2d d(t, 1026, 1026, 114, 114);  // 81 tiles, more than 1,048,576 points
    const Region r = d.whole();
    {
        ProgressLog log;
        std::vector<int32_t> out(1026 * 1026);
        ASSERT_EQ(io_read_2d_complete(&d.h, d.open(), out), 0);
        // The complete read reports each tile by its index with the last index as the end, from
        // (0, 80) to (80, 80). The region read below uses the number of tiles, 81, as its end.
        ASSERT_EQ(g_progress.size(), 81u);
        EXPECT_EQ(g_progress.front().first, "Reading complete 2D file");
        EXPECT_EQ(g_progress.front().second, std::make_pair(0, 80));
        EXPECT_EQ(g_progress.back().second, std::make_pair(80, 80));
    }
    {
        ProgressLog log;
        read_region(d, r, 100, 100);
        // Tiles 0, 4, ..., 80, then the end.
        ASSERT_EQ(g_progress.size(), 22u);
        // Every fourth tile is reported, which makes 21 calls for tiles 0 to 80, and a final (81,
        // 81) closes the display: 22 in all.
        EXPECT_EQ(g_progress[0], std::make_pair(std::string("Reading from 2D file"), std::make_pair(0, 81)));
        EXPECT_EQ(g_progress[1].second, std::make_pair(4, 81));
        EXPECT_EQ(g_progress.back().second, std::make_pair(81, 81));
    }
    {
        ProgressLog log;  // with a cache no progress is shown
        std::vector<int32_t> slots(114 * 114);
        SubmatrixCache cache;
        smx_cache_init(&cache, slots, 114 * 114);
        read_region(d, r, 100, 100, &cache);
        EXPECT_TRUE(g_progress.empty());
    }
    // Keeps 20 of the 81 tiles. The descriptor opened by the earlier reads sees the cut too, so
    // both readers start normally and fail on the way.
    ASSERT_EQ(::truncate(d.path.c_str(), 20 * 114 * 114 * 4), 0);
    for (int complete : {1, 0}) {
        ProgressLog log;
        std::vector<int32_t> out(1026 * 1026);
        // A full grid for the complete read, a reduced one for the region read; the loop runs each
        // once on the same cut file.
        d.h.reduced_size[0] = d.h.reduced_size[1] = complete ? 1026 : 100;
        EXPECT_EQ(complete ? io_read_2d_complete(&d.h, d.open(), out)
                           : io_read_2d_submatrices(&d.h, &r, d.open(), out, nullptr),
                  -1);
        ASSERT_FALSE(g_progress.empty());
        // The last call must have reached its end value even though the read failed, or the
        // display would stay open.
        EXPECT_EQ(g_progress.back().second.first, g_progress.back().second.second) << complete;
    }
}

// ----------------------------------------------------------- statistics

TEST(IoReadStatistics, RegionStatisticsCountOnlyTheRegionsPoints) {
    LoggedDir t;
    Set2d d(t, 64, 64, 16, 16);
    std::fill(d.matrix.begin(), d.matrix.end(), 0);
    // Index 10 is row and column 11, the first corner of the region. The value at index 20 is its
    // last corner, so both ends are shown to be included.
    d.matrix[10 * 64 + 10] = 500;
    d.matrix[11 * 64 + 12] = -300;
    d.matrix[20 * 64 + 20] = 1;
    d.matrix[40 * 64 + 40] = 99999;   // outside
    d.matrix[9 * 64 + 10] = -99999;   // outside, the row before
    d.write();
    const Region r{11, 21, 11, 21};
    int32_t max = 0, min = 0;
    double sum = 0.0;
    ASSERT_EQ(io_region_statistics_2d(&d.h, &r, d.open(), &max, &min, &sum), 0);
    EXPECT_EQ(max, 500);
    EXPECT_EQ(min, -300);
    // The sum adds magnitudes: 500 + 300 + 1 = 801. With signs it would be 201.
    EXPECT_DOUBLE_EQ(sum, 801.0);
    // Running values are only raised or lowered.
    max = 1000;
    min = -1000;
    // The three results are inputs as well. The limits of 1000 and -1000 lie outside the data and
    // stay, and the sum grows by another 801 to 1602.
    ASSERT_EQ(io_region_statistics_2d(&d.h, &r, d.open(), &max, &min, &sum), 0);
    EXPECT_EQ(max, 1000);
    EXPECT_EQ(min, -1000);
    EXPECT_DOUBLE_EQ(sum, 1602.0);
}

// ---------------------------------------------------------------- 1D

struct Set1d {
    // Sets up the header and the directory but writes no file; each test writes the plain file,
    // companion or table it needs.
    Set1d(const LoggedDir& t, std::vector<int32_t> points, int order = 0) : points(std::move(points)) {
        dir = t.file("exp/1/pdata/1");
        make_dirs(dir);
        path = dir + "/1r";
        std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
        h.dim_code = 1;
        h.BYTORDP = static_cast<uint32_t>(order);
        // this-> is needed because the parameter hides the member and has already been moved from,
        // so its size would be wrong.
        h.SI[0] = h.SI[1] = static_cast<int32_t>(this->points.size());
    }
    std::vector<int32_t> points;
    std::string dir, path;
    SpectrumHeader h{};
};

TEST(IoRead1d, PlainAndCompressedFilesArriveInHostOrder) {
    LoggedDir t;
    // Holds a run of five zeros, a run of two and a zero on its own, so the coded form uses
    // markers as well as a literal zero. The 14 points become a stream of 12 words including the
    // end word.
    const std::vector<int32_t> pts{5, 0, 0, 0, 0, 0, 7, -3, 0, 12, 0, 0, -70000, 1};
    for (int order : {0, 1}) {
        Set1d s(t, pts, order);
        write_bytes(s.path, file_bytes(pts, order));
        std::vector<int32_t> buf(pts.size(), 99);
        ASSERT_EQ(io_read_1d(&s.h, buf), 0);
        EXPECT_EQ(buf, pts);

        // With the plain file gone the second read can take its points only from the companion.
        std::filesystem::remove(s.path);
        std::vector<int32_t> c = cpr_header();
        const std::vector<int32_t> stream = encode(pts.data(), pts.size());
        // A 1D companion has no block table; the single stream starts right after the 64-byte
        // header.
        c.insert(c.end(), stream.begin(), stream.end());
        write_bytes(s.dir + "/1r.cpr", file_bytes(c, order));
        s.h.file_flags |= kFbFileCompressedOnly;
        // Refilled so that the points of the first read cannot make the second one pass.
        std::fill(buf.begin(), buf.end(), 99);
        ASSERT_EQ(io_read_1d(&s.h, buf), 0);
        EXPECT_EQ(buf, pts) << "order " << order;
    }
}

TEST(IoRead1d, FilesThatDoNotFitAreRefused) {
    LoggedDir t;
    const std::vector<int32_t> pts{1, 2, 3, 4};
    Set1d s(t, pts);
    // Twice as long as the spectrum: the value at index 4, the first behind the four points, tells
    // whether a read goes beyond SI[0].
    std::vector<int32_t> buf(8, 99);

    // Larger than SI[0] points: refused, buffer untouched.
    write_bytes(s.path, file_bytes({1, 2, 3, 4, 5}, 0));
    EXPECT_EQ(io_read_1d(&s.h, buf), -1);
    EXPECT_NE(t.log().find("I/O ERROR"), std::string::npos);
    EXPECT_EQ(buf[4], 99);
    // Buffer smaller than SI[0].
    write_bytes(s.path, file_bytes(pts, 0));
    std::vector<int32_t> tiny(3);
    EXPECT_EQ(io_read_1d(&s.h, tiny), -1);
    // A shorter file: refused; the display's read leaves zeros.
    write_bytes(s.path, file_bytes({1, 2}, 0));
    EXPECT_EQ(io_read_1d(&s.h, buf), -1);
    ASSERT_EQ(io_read_1d_display(&s.h, buf), 0);
    // The two points from the file come first, the remaining two of the spectrum are cleared, and
    // index 4 keeps its 99 as it lies outside the spectrum.
    EXPECT_EQ(std::vector<int32_t>(buf.begin(), buf.begin() + 5), (std::vector<int32_t>{1, 2, 0, 0, 99}));
    // Missing file.
    std::filesystem::remove(s.path);
    EXPECT_EQ(io_read_1d(&s.h, buf), -1);

    s.h.file_flags |= kFbFileCompressedOnly;
    const std::string cpr = s.dir + "/1r.cpr";
    // Writes a 1D companion around a hand-made stream. With tag set to false the first header word
    // is cleared, which makes the format illegal.
    const auto companion = [&](std::vector<int32_t> stream, bool tag = true) {
        std::vector<int32_t> c = cpr_header();
        if (!tag) c[0] = 0;
        c.insert(c.end(), stream.begin(), stream.end());
        write_bytes(cpr, file_bytes(c, 0));
    };
    // The log keeps growing during the test, so the search for the new message starts where the
    // old text ends.
    const size_t log_before = t.log().size();
    companion({1, 2, kEnd}, false);
    EXPECT_EQ(io_read_1d(&s.h, buf), -1);
    EXPECT_NE(t.log().find(kCprIllegal1dFormat, log_before), std::string::npos);
    // Runs or literals past SI[0] points.
    companion({1, kMarker, 4, kEnd});
    EXPECT_EQ(io_read_1d(&s.h, buf), -1);
    companion({1, 2, 3, 4, 5, kEnd});
    EXPECT_EQ(io_read_1d(&s.h, buf), -1);
    // The number of points is right here; the missing end word alone must cause the refusal.
    companion({1, 2, 3, 4});  // no end word
    EXPECT_EQ(io_read_1d(&s.h, buf), -1);
    EXPECT_EQ(buf[4], 99);
    // An expansion of fewer than SI[0] points: refused, naming the
    // companion; the display's read leaves zeros.
    companion({1, 2, kEnd});
    EXPECT_EQ(io_read_1d(&s.h, buf), -1);
    EXPECT_NE(t.log().find(cpr + " holds 2 of 4 points"), std::string::npos);
    ASSERT_EQ(io_read_1d_display(&s.h, buf), 0);
    EXPECT_EQ(std::vector<int32_t>(buf.begin(), buf.begin() + 5), (std::vector<int32_t>{1, 2, 0, 0, 99}));
    // Larger than the 1,048,576-byte reading area.
    write_bytes(cpr, std::string(1048580, '\0'));
    EXPECT_EQ(io_read_1d(&s.h, buf), -1);
}

TEST(IoRead1d, ShortFileIsRefusedAndTheDisplayShowsItWithOneWarning) {
    LoggedDir t;
    Set1d s(t, {1, 2, 3, 4, 5, 6});
    write_bytes(s.path, file_bytes({7, 8}, 0));
    std::vector<int32_t> buf(6, 99);
    const std::string text = s.path + " holds 2 of 6 points";
    // Every refusal is shown and counted.
    for (int i = 0; i < 2; ++i) {
        // The counter goes on for the whole process and may already be above zero from other
        // tests, so the test compares differences.
        const std::uint64_t before = incomplete_data_refusals(nullptr);
        EXPECT_EQ(io_read_1d(&s.h, buf), -1);
        std::string latest;
        EXPECT_EQ(incomplete_data_refusals(&latest), before + 1);
        EXPECT_EQ(latest, text);
    }
    const std::string refused = t.log();
    // Searching again from one character after the first hit finds a second copy, which shows that
    // both refusals were written.
    EXPECT_NE(refused.find(text, refused.find(text) + 1), std::string::npos) << "shown each time";

    const std::uint64_t before = incomplete_data_refusals(nullptr);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(io_read_1d_display(&s.h, buf), 0);
        EXPECT_EQ(buf, (std::vector<int32_t>{7, 8, 0, 0, 0, 0}));
    }
    EXPECT_EQ(incomplete_data_refusals(nullptr), before) << "the display refuses nothing";
    const std::string log = t.log();
    // Starts behind the refusals, which contain the same text, so that just the warnings of the
    // display's reads are counted.
    const std::size_t warning = log.find(text, refused.size());
    ASSERT_NE(warning, std::string::npos);
    EXPECT_EQ(log.find(text, warning + 1), std::string::npos) << "one warning";
    write_bytes(s.path, file_bytes({1, 2, 3, 4, 5, 6}, 0));
    ASSERT_EQ(io_read_1d(&s.h, buf), 0);
    ASSERT_EQ(io_read_1d_display(&s.h, buf), 0);
    // Looks at the part of the log added by the last two reads.
    EXPECT_EQ(t.log().find(" of 6 points", log.size()), std::string::npos) << "a whole file says nothing";
}

TEST(IoRead1d, TextTablePointsAreCopiedUpToSi) {
    LoggedDir t;
    Set1d s(t, std::vector<int32_t>(5));
    const std::string table = s.dir + "/three.tsv";
    // The intensities 0.0041, -0.0051 and 0.0061 are expected as the whole numbers 4, -5 and 6.
    // The first line holds the column names and gives no point.
    write_bytes(table, "ppm intensity\n10.0 0.0041\n9.5 -0.0051\n9.0 0.0061\n");
    std::snprintf(s.h.path, sizeof s.h.path, "%s", table.c_str());
    s.h.file_flags |= kFbFileTextTable;
    std::vector<int32_t> buf(5, 99);
    // Three of five points: refused; the display's read leaves zeros.
    EXPECT_EQ(io_read_1d(&s.h, buf), -1);
    EXPECT_NE(t.log().find(table + " holds 3 of 5 points"), std::string::npos);
    ASSERT_EQ(io_read_1d_display(&s.h, buf), 0);
    EXPECT_EQ(buf, (std::vector<int32_t>{4, -5, 6, 0, 0}));
    // With SI at 2 the table has more points than needed and is cut to the first two. A plain 1r
    // longer than SI is refused instead.
    s.h.SI[0] = 2;
    std::vector<int32_t> two(2);
    ASSERT_EQ(io_read_1d(&s.h, two), 0);
    EXPECT_EQ(two, (std::vector<int32_t>{4, -5}));
}

// ---------------------------------------------------------- ppm limits

TEST(IoReadPpm, LimitsBecomePointsClampedToTheSpectrum) {
    SpectrumHeader h{};
    h.dim_code = 1;
    h.SI[0] = h.SI[1] = 1000;
    h.width[0] = h.width[1] = 10.0f;
    h.low_edge[0] = h.low_edge[1] = 0.0f;
    h.step[0] = h.step[1] = 0.01f;
    const struct {
        double c, d;
        // The scale runs downwards from 10 ppm, so 8.0 becomes (10 - 8) / 0.01 = 200 and 2.0
        // becomes 800. In 1D the two limits may come in either order, and limits outside the
        // spectrum end at 1 or 1000.
        int first, last;
    } one_d[] = {{8.0, 2.0, 200, 800}, {2.0, 8.0, 200, 800}, {12.0, -3.0, 1, 1000}, {-1.0, 11.0, 1, 1000}};
    for (const auto& c : one_d) {
        // The rows start as 7 so the checks can show that a 1D conversion leaves them alone.
        Region r{7, 7, 0, 0};
        region_ppm_to_points(&h, &r, 0, 0, c.c, c.d);
        EXPECT_EQ(r.first_col, c.first) << c.c << " " << c.d;
        EXPECT_EQ(r.last_col, c.last) << c.c << " " << c.d;
        EXPECT_EQ(r.first_row, 7);
        EXPECT_EQ(r.last_row, 7);
    }
    // 2D: rows from axis 1, columns from axis 2, not exchanged.
    h.dim_code = 2;
    h.SI[1] = 500;
    h.width[1] = 125.0f;
    h.low_edge[1] = 50.0f;
    h.step[1] = 0.25f;
    Region r{};
    // The rows give (10 - 2) / 0.01 = 800 and 200. The columns give (175 - 140) / 0.25 = 35 / 0.25
    // = 140, while 200 lies above the upper edge of 175 and is clamped to 1. First may end up
    // above last, so a caller has to order the limits itself.
    region_ppm_to_points(&h, &r, 2.0, 8.0, 140.0, 200.0);
    EXPECT_EQ(r.first_row, 800);
    EXPECT_EQ(r.last_row, 200);
    EXPECT_EQ(r.first_col, 140);
    EXPECT_EQ(r.last_col, 1);
    // Other codes leave the region.
    h.dim_code = 4;
    Region same{1, 2, 3, 4};
    region_ppm_to_points(&h, &same, 2.0, 8.0, 140.0, 200.0);
    EXPECT_EQ(same.last_col, 4);
}

// ---------------------------------------------- read_spectrum_and_params

TEST(IoReadSpectrumParams, TellsWhetherTheRangeLiesBelowZero) {
    LoggedDir t;
    const std::string dir = t.file("exp/1/pdata/1");
    make_dirs(dir);
    write_bytes(dir + "/procs",
                "##TITLE= Parameter file\r\n##JCAMPDX= 5.0\r\n##$SI= 16\r\n##$SW_p= 1600.0\r\n"
                "##$SF= 100.0\r\n##$OFFSET= 20.0\r\n##$BYTORDP= 0\r\n##$NC_proc= 0\r\n##END=\r\n");
    const std::string path = dir + "/1r";
    std::vector<int32_t> pts(16, 50);
    for (int i = 4; i < 8; ++i) pts[static_cast<size_t>(i)] = -10;
    write_bytes(path, file_bytes(pts, 0));
    SpectrumHeader h{};
    // Read to get the edge, width and step that the ppm lambda below needs, so the limits are
    // built on the same scale the function derives from procs.
    ASSERT_EQ(fb_read(&h, path.c_str()), 0);
    // The ppm value of (1-based) point p + 0.5.
    const auto ppm = [&](double p) { return h.low_edge[0] + h.width[0] - (p + 0.5) * h.step[0]; };

    EXPECT_EQ(read_spectrum_and_params(path.c_str(), ppm(4), ppm(8)), 1);  // indices 4..7
    EXPECT_EQ(read_spectrum_and_params(path.c_str(), ppm(4), ppm(9)), 0);  // index 8 is 50
    EXPECT_EQ(read_spectrum_and_params(path.c_str(), ppm(6), ppm(6)), 1);  // the point p1 alone
    // A single zero inside the range turns the answer to 0: a point must lie below zero to count.
    pts[6] = 0;
    write_bytes(path, file_bytes(pts, 0));
    EXPECT_EQ(read_spectrum_and_params(path.c_str(), ppm(4), ppm(8)), 0);

    // Points far outside clamp to the spectrum.
    EXPECT_EQ(read_spectrum_and_params(path.c_str(), ppm(-100), ppm(100)), 0);

    // 17 points against an SI of 16 make the file too large, so the parameters still read but the
    // spectrum does not.
    write_bytes(path, file_bytes(std::vector<int32_t>(17, 0), 0));
    EXPECT_EQ(read_spectrum_and_params(path.c_str(), ppm(4), ppm(8)), -1);
    EXPECT_NE(t.log().find("Error reading spectrum"), std::string::npos);
    EXPECT_EQ(read_spectrum_and_params(t.file("none/1r").c_str(), 1.0, 2.0), -1);
    EXPECT_NE(t.log().find("Error reading parameter information"), std::string::npos);
}

// The ppm value of a stored point (OFFSET - index x step) selects that
// point and not a neighbour: one negative point among positive ones.
TEST(IoReadSpectrumParams, ThePpmOfAStoredPointSelectsThatPoint) {
    LoggedDir t;
    const std::string dir = t.file("one/1/pdata/1");
    make_dirs(dir);
    // 16 points of 1 ppm from 20 ppm (index 0) down to 5 ppm (index 15).
    write_bytes(dir + "/procs",
                "##TITLE= Parameter file\r\n##JCAMPDX= 5.0\r\n##$SI= 16\r\n##$SW_p= 1600.0\r\n"
                "##$SF= 100.0\r\n##$OFFSET= 20.0\r\n##$BYTORDP= 0\r\n##$NC_proc= 0\r\n##END=\r\n");
    const std::string path = dir + "/1r";
    // The first, a middle and the last point, because a limit on the edge of the scale is where
    // clamping and rounding could shift the choice.
    for (int k : {0, 5, 15}) {
        std::vector<int32_t> pts(16, 50);
        pts[static_cast<size_t>(k)] = -10;
        write_bytes(path, file_bytes(pts, 0));
        const double at = 20.0 - k;
        // Equal limits select one point. For k = 5 that is 15 ppm, and the answer 1 needs the
        // negative point itself to be chosen.
        EXPECT_EQ(read_spectrum_and_params(path.c_str(), at, at), 1) << k;
        // The neighbours on both sides are 50 and must give 0. At the ends one neighbour does not
        // exist, and its ppm would be clamped back to the negative point, so it is left out.
        if (k > 0) EXPECT_EQ(read_spectrum_and_params(path.c_str(), at + 1.0, at + 1.0), 0) << k;
        if (k < 15) EXPECT_EQ(read_spectrum_and_params(path.c_str(), at - 1.0, at - 1.0), 0) << k;
    }
}

}  // namespace

// ------------------------------------------------------------------ column stack

TEST(IoReadColumnStack, WholeColumnsOfEveryLayoutAtTheirStride) {
    LoggedDir t;
    for (int order : {0, 1}) {
        for (bool compressed : {false, true}) {
            LoggedDir t2;
            Set2d d(t2, 12, 16, 4, 4, order, compressed);
            // A stack of columns 6..13 spans three tile columns, starting and
            // ending inside a tile.
            std::vector<int32_t> stack(12 * 8, 0x5a5a5a5a);
            // The plain layout is read through the open file, the compressed one through its
            // companion without a descriptor.
            const int fd = compressed ? -1 : d.open();
            ASSERT_EQ(read_column_stack(&d.h, 6, 13, fd, stack), 0) << order << compressed;
            for (int r = 0; r < 12; ++r)
                for (int c = 0; c < 8; ++c)
                    ASSERT_EQ(stack[static_cast<size_t>(r) * 8 + c], d.matrix[static_cast<size_t>(r) * 16 + 5 + c])
                        << "row " << r << " column " << 6 + c;
            // The caller's grid stays as it was.
            EXPECT_EQ(d.h.reduced_size[0], 12);
            EXPECT_EQ(d.h.reduced_size[1], 16);
        }
    }
    // One column and all columns.
    Set2d d(t, 12, 16, 4, 4);
    std::vector<int32_t> one(12);
    // Equal bounds give a stack one column wide, so the values lie next to each other. Column 16
    // is index 15 of each row.
    ASSERT_EQ(read_column_stack(&d.h, 16, 16, d.open(), one), 0);
    for (int r = 0; r < 12; ++r) EXPECT_EQ(one[static_cast<size_t>(r)], d.matrix[static_cast<size_t>(r) * 16 + 15]);
    std::vector<int32_t> all(12 * 16);
    // The full width gives the matrix itself in row order.
    ASSERT_EQ(read_column_stack(&d.h, 1, 16, d.open(), all), 0);
    EXPECT_EQ(all, d.matrix);
}

TEST(IoReadColumnStack, BadBoundsSmallStacksAndReaderFailuresAreRefused) {
    LoggedDir t;
    Set2d d(t, 12, 16, 4, 4);
    std::vector<int32_t> stack(12 * 16, 7);
    const std::vector<int32_t> untouched = stack;
    struct Case {
        int first, last;
        size_t size;
    };
    // First column below 1, last column past 16, bounds exchanged, and room for 47 of the 48
    // points that four columns of 12 rows need.
    for (const Case& c : {Case{0, 4, 12 * 16}, Case{5, 17, 12 * 16}, Case{9, 8, 12 * 16}, Case{1, 4, 12 * 4 - 1}}) {
        EXPECT_EQ(read_column_stack(&d.h, c.first, c.last, d.open(), std::span(stack).first(c.size)), -1)
            << c.first << ".." << c.last;
        // Refusal has to come before the first write, so the whole buffer still holds its 7s.
        EXPECT_EQ(stack, untouched);
    }
    // A plain data set without its open file: the reader's own refusal.
    EXPECT_LT(read_column_stack(&d.h, 1, 4, -1, stack), 0);
    // A null header is answered with an error code and must not be dereferenced.
    EXPECT_LT(read_column_stack(nullptr, 1, 4, d.open(), stack), 0);
}
