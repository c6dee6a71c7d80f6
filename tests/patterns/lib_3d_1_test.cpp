#include "patterns/lib_3d_1.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_log.h"
#include "data/fb_lib.h"
#include "patterns/list_lib.h"
#include "../display/interactive_window_fixture.h"

namespace {

using vexa_test::LoggedDir;
using vexa_test::read_file;

using Matrix = std::vector<std::int32_t>;

SpectrumHeader header_2d(const std::string& path, int rows, int cols, int xrows, int xcols, int order = 0) {
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    h.dim_code = 2;
    h.DataTypeCode = kDataNmr;
    h.BYTORDP = static_cast<std::uint32_t>(order);
    h.SI[0] = rows;
    h.SI[1] = cols;
    h.XDIM[0] = xrows;
    h.XDIM[1] = xcols;
    h.submatrix_bytes = xrows * xcols * 4;
    return h;
}

std::string word(std::int32_t v, int order) {
    const auto u = static_cast<std::uint32_t>(v);
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(order ? 3 - i : i)] = static_cast<char>((u >> (8 * i)) & 0xff);
    return b;
}

// Tile-order bytes of a row-ordered matrix (written here, not by the code
// under test).
std::string tiled(const Matrix& m, const SpectrumHeader& h) {
    std::string out;
    for (int b = 0; b < h.SI[0] / h.XDIM[0]; ++b)
        for (int t = 0; t < h.SI[1] / h.XDIM[1]; ++t)
            for (int r = 0; r < h.XDIM[0]; ++r)
                for (int c = 0; c < h.XDIM[1]; ++c)
                    out += word(m[static_cast<std::size_t>((b * h.XDIM[0] + r) * h.SI[1] + t * h.XDIM[1] + c)],
                                static_cast<int>(h.BYTORDP));
    return out;
}

Matrix untiled(const std::string& bytes, const SpectrumHeader& h) {
    Matrix m(static_cast<std::size_t>(h.SI[0]) * h.SI[1]);
    std::size_t pos = 0;
    for (int b = 0; b < h.SI[0] / h.XDIM[0]; ++b)
        for (int t = 0; t < h.SI[1] / h.XDIM[1]; ++t)
            for (int r = 0; r < h.XDIM[0]; ++r)
                for (int c = 0; c < h.XDIM[1]; ++c, pos += 4) {
                    std::uint32_t u = 0;
                    for (int i = 0; i < 4; ++i)
                        u |= static_cast<std::uint32_t>(static_cast<unsigned char>(
                                 bytes[pos + static_cast<std::size_t>(h.BYTORDP ? 3 - i : i)]))
                             << (8 * i);
                    m[static_cast<std::size_t>((b * h.XDIM[0] + r) * h.SI[1] + t * h.XDIM[1] + c)] =
                        static_cast<std::int32_t>(u);
                }
    return m;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// 40 x 16 points: a positive cone of 1000 at (8, 5) and a negative one of
// -800 at (31, 11) (falling by 97 and 83 per step), on noise of +-20.
Matrix two_cones() {
    Matrix m(40 * 16);
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 16; ++c) {
            const int d1 = std::abs(r - 8) + std::abs(c - 5), d2 = std::abs(r - 31) + std::abs(c - 11);
            m[static_cast<std::size_t>(r * 16 + c)] =
                std::max(0, 1000 - 97 * d1) - std::max(0, 800 - 83 * d2) + ((r * 7 + c * 13) % 41) - 20;
        }
    return m;
}

TEST(PeakRemoval, BlockWindowsGiveTheResultOfOneBlock) {
    LoggedDir t;
    const Matrix input = two_cones();
    const std::string in_path = t.file("2rr");

    Matrix one_block;
    struct Case {
        int xrows, xcols, in_order, out_order;
    } cases[] = {{40, 8, 0, 0}, {20, 8, 0, 1}, {8, 8, 1, 0}, {8, 16, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.xrows) + " x " + std::to_string(c.xcols));
        const SpectrumHeader in = header_2d(in_path, 40, 16, c.xrows, c.xcols, c.in_order);
        write_file(in_path, tiled(input, in));
        const std::string out_path = t.file("out" + std::to_string(c.xrows) + "_" + std::to_string(c.xcols));
        const SpectrumHeader out = header_2d(out_path, 40, 16, c.xrows, c.xcols, c.out_order);
        int weakest = 0;
        ASSERT_EQ(peak_removal_statistics(&in, &out, nullptr, 50, 0, 0, 0, 0.2f, &weakest), 0);
        EXPECT_EQ(weakest, std::min(std::abs(input[8 * 16 + 5]), std::abs(input[31 * 16 + 11])));
        const std::string bytes = read_file(out_path);  // created when missing
        ASSERT_EQ(bytes.size(), 40u * 16 * 4);
        const Matrix result = untiled(bytes, out);
        if (one_block.empty()) {
            one_block = result;
            continue;
        }
        EXPECT_EQ(result, one_block);
    }

    // One block: region points keep their values, all others are 0; the
    // region of each cone reaches about 0.2 of its height, never row 0.
    int kept = 0;
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 16; ++c) {
            const std::size_t p = static_cast<std::size_t>(r * 16 + c);
            const int d1 = std::abs(r - 8) + std::abs(c - 5), d2 = std::abs(r - 31) + std::abs(c - 11);
            if (one_block[p] != 0) {
                ++kept;
                EXPECT_EQ(one_block[p], input[p]) << r << "," << c;
            }
            if ((d1 <= 7 || d2 <= 6) && r > 0 && c > 0) {
                EXPECT_EQ(one_block[p], input[p]) << r << "," << c;
            }
            if (d1 >= 10 && d2 >= 10) {
                EXPECT_EQ(one_block[p], 0) << r << "," << c;
            }
        }
    EXPECT_GT(kept, 150);
    EXPECT_EQ(one_block[0 * 16 + 5], 0);  // first row: never entered
}

// 7 x 7 zeros with a peak of 50 at (3, 3) and two points of 30 beside it:
// a region of three points at the cutoff 0.5.
Matrix small_peak() {
    Matrix m(49, 0);
    m[3 * 7 + 3] = 50;
    m[3 * 7 + 4] = 30;
    m[2 * 7 + 3] = 30;
    return m;
}

void filter_in_memory(Matrix& m, int rows, int cols, int scale, int spike, int broad, float cutoff,
                      PeakRemovalCounters* removed = nullptr) {
    auto list = std::make_unique<ColumnPeakList>();
    std::vector<std::int32_t> labels(m.size()), visited(m.size());
    int n = 0;
    pick_block_extrema(list.get(), &n, m.data(), 1, rows - 1, cols, 10);
    peak_regions_fill_2d(m.data(), labels.data(), visited.data(), 0, rows, cols, list.get(), n, scale, spike, broad,
                         cutoff, removed);
}

TEST(PeakRemoval, ScaleValueMapsTopsTo1000) {
    Matrix m = small_peak();
    filter_in_memory(m, 7, 7, 100, 0, 0, 0.5f);
    EXPECT_EQ(m[3 * 7 + 3], 500);  // factor 2000 / 100, (50 - 25) x 20
    EXPECT_EQ(m[3 * 7 + 4], 100);
    EXPECT_EQ(m[2 * 7 + 3], 100);
    EXPECT_EQ(m[4 * 7 + 4], 0);

    // A ridge: 1000 at (3, 3) and 600 at (3, 7) with a saddle of 500 at
    // (3, 5). The weaker peak reaches the saddle at the higher level and keeps
    // it; both tops map to 1000.
    Matrix r(7 * 11, 0);
    const int ridge[] = {0, 0, 300, 1000, 800, 500, 550, 600, 300, 0, 0};
    for (int c = 0; c < 11; ++c) r[static_cast<std::size_t>(3 * 11 + c)] = ridge[c];
    filter_in_memory(r, 7, 11, 100, 0, 0, 0.2f);
    EXPECT_EQ(r[3 * 11 + 3], 1000);
    EXPECT_EQ(r[3 * 11 + 7], 1000);
    EXPECT_EQ(r[3 * 11 + 5], static_cast<std::int32_t>((500 - 300) * (2000.0 / 600)));
    EXPECT_EQ(r[3 * 11 + 4], 600);  // (800 - 500) x 2
}

TEST(PeakRemoval, SpikeAndBroadLimits) {
    struct Case {
        int spike, broad;
        bool removed;
        int spikes, broad_count;
    } cases[] = {
        {4, 0, true, 1, 0}, {3, 0, false, 0, 0}, {0, 3, true, 0, 1}, {0, 4, false, 0, 0}, {4, 3, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.spike) + "/" + std::to_string(c.broad));
        PeakRemovalCounters removed;
        Matrix m = small_peak();
        filter_in_memory(m, 7, 7, 0, c.spike, c.broad, 0.5f, &removed);
        EXPECT_EQ(m[3 * 7 + 3], c.removed ? 0 : 50);
        EXPECT_EQ(m[2 * 7 + 3], c.removed ? 0 : 30);
        EXPECT_EQ(removed.removed_spikes, c.spikes);
        EXPECT_EQ(removed.removed_broad, c.broad_count);
        // Without a record the removal happens all the same.
        Matrix quiet = small_peak();
        filter_in_memory(quiet, 7, 7, 0, c.spike, c.broad, 0.5f);
        EXPECT_EQ(quiet, m);
    }
}

TEST(PeakRemoval, OnlyTheFirst65533ExtremaTakePart) {
    const int cols = 131200;  // maxima at every even column 2 .. 131,198
    Matrix m(3 * static_cast<std::size_t>(cols), 0);
    for (int c = 2; c <= cols - 2; c += 2) m[static_cast<std::size_t>(cols + c)] = 100;
    m[static_cast<std::size_t>(cols + cols - 2)] = 60;  // the last one, overwritten, still counts as weakest
    auto list = std::make_unique<ColumnPeakList>();
    int n = 0;
    EXPECT_EQ(pick_block_extrema(list.get(), &n, m.data(), 1, 2, cols, 10), 60);
    EXPECT_EQ(n, 65535);
    EXPECT_EQ(list->at(0, 0), -65536);
    EXPECT_EQ(list->at(1, 1), 2);
    EXPECT_EQ(list->at(1, 65533), 2 * 65533);
    EXPECT_EQ(list->at(2, 65533), 100);
    EXPECT_EQ(list->at(0, 65534), 65536);
    EXPECT_EQ(list->at(1, 65534), 65536);
    EXPECT_EQ(list->at(2, 65534), 0);
}

TEST(PeakRemoval, StatisticsWindowOnlyWithLimits) {
    LoggedDir t;
    vexa_test::ScopedEnv home("HOME", t.dir.path().c_str());
    const SpectrumHeader in = header_2d(t.file("2rr"), 7, 7, 7, 7);
    write_file(in.path, tiled(small_peak(), in));
    const SpectrumHeader out = header_2d(t.file("out"), 7, 7, 7, 7);
    int weakest = 0;
    ASSERT_EQ(peak_removal_statistics(&in, &out, nullptr, 10, 0, 0, 0, 0.5f, &weakest), 0);
    EXPECT_EQ(weakest, 50);
    const std::string list = t.file("MO_SESSION/mo_text_browse");
    EXPECT_EQ(read_file(list), "");

    ASSERT_EQ(peak_removal_statistics(&in, &out, nullptr, 10, 0, 4, 0, 0.5f, nullptr), 0);
    EXPECT_EQ(untiled(read_file(out.path), out), Matrix(49, 0));
    const std::string report = read_file(list);
    EXPECT_EQ(report.rfind("statistics of peak removals\n", 0), 0u);
    EXPECT_NE(report.find("Removed spikes        : 1"), std::string::npos);
    EXPECT_NE(report.find("Removed broad peaks   : 0"), std::string::npos);

    // Each file run counts its own removals: a second run starts from 0.
    for (int run = 0; run < 2; ++run) {
        PeakRemovalResult result{0, {7, 7}};
        ASSERT_EQ(keep_peak_regions_2d_file(&in, &out, nullptr, 10, 0, 0, 3, 0.5f, &result), 0);
        EXPECT_EQ(result.weakest, 50);
        EXPECT_EQ(result.removed.removed_spikes, 0);
        EXPECT_EQ(result.removed.removed_broad, 1);
    }
}

TEST(PeakRemoval, FileFailures) {
    LoggedDir t;
    const SpectrumHeader in = header_2d(t.file("2rr"), 16, 8, 4, 8);
    const SpectrumHeader out = header_2d(t.file("out"), 16, 8, 4, 8);
    int weakest = -7;

    // No input: -1 without a message.
    EXPECT_EQ(peak_removal_statistics(&in, &out, nullptr, 10, 0, 0, 0, 0.5f, &weakest), -1);
    EXPECT_EQ(t.log(), "");
    EXPECT_EQ(weakest, -7);

    // An input cut inside block 2 of 4.
    write_file(in.path, std::string(2 * 4 * 8 * 4 + 10, '\0'));
    EXPECT_EQ(peak_removal_statistics(&in, &out, nullptr, 10, 0, 0, 0, 0.5f, nullptr), -1);
    EXPECT_NE(t.log().find("Error while reading data\n" + std::string(in.path)), std::string::npos);

    // An output that takes no data.
    write_file(in.path, std::string(16 * 8 * 4, '\0'));
    const SpectrumHeader full = header_2d("/dev/full", 16, 8, 4, 8);
    EXPECT_EQ(peak_removal_statistics(&in, &full, nullptr, 10, 0, 0, 0, 0.5f, nullptr), -1);
    EXPECT_NE(t.log().find("Error while writing data\n/dev/full"), std::string::npos);

    // An output that cannot be created: reported by the file layer.
    const SpectrumHeader nowhere = header_2d(t.file("no/such/out"), 16, 8, 4, 8);
    EXPECT_EQ(peak_removal_statistics(&in, &nowhere, nullptr, 10, 0, 0, 0, 0.5f, nullptr), -1);
    EXPECT_NE(t.log().find("I/O ERROR"), std::string::npos);

    // A header whose tiles do not divide the matrix.
    const SpectrumHeader odd = header_2d(in.path, 16, 8, 5, 8);
    EXPECT_EQ(peak_removal_statistics(&odd, &out, nullptr, 10, 0, 0, 0, 0.5f, nullptr), -1);
}

}  // namespace

namespace {

// The file form with a display: each window's rows are marked with a filled
// box in the foreground colour before it is processed, so that after the
// run the box covers every row of the data set over all its columns, and
// nothing outside the data set's rectangle changed.
class PeakRemovalDisplay : public vexa_test::InteractiveWindowTest {};

TEST_F(PeakRemovalDisplay, ProcessedRowsAreMarked) {
    LoggedDir t;
    const std::string in_path = t.file("2rr");
    const SpectrumHeader in = header_2d(in_path, 40, 16, 8, 8);  // five blocks
    write_file(in_path, tiled(two_cones(), in));
    const SpectrumHeader out = header_2d(t.file("out"), 40, 16, 8, 8);
    PeakRegionDisplay display;
    display.region = Region{1, 40, 1, 16};
    display.rect = GrRect{100, 100, 150, 390};
    const plat::Surface before = shot();
    ASSERT_EQ(keep_peak_regions_2d_file(&in, &out, &display, 50, 0, 0, 0, 0.2f, nullptr), 0);
    const plat::Surface after = shot();
    const std::uint32_t fg = gr_palette_rgb(gr_foreground_colour());
    // Rows 1 (y 100) to 40 (y 490), columns 1 (x 100) to 16 (x 250).
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{101, 102}, {247, 488}, {175, 300}, {101, 488}, {247, 102}})
        EXPECT_EQ(pixel(after, x, y), fg) << x << ", " << y;
    for (const auto& [x, y] : diff(before, after)) {
        ASSERT_TRUE(x >= 100 && x <= 250 && y >= 100 && y <= 490) << x << ", " << y;
        EXPECT_EQ(pixel(after, x, y), fg);
    }
    // Without a display nothing is drawn.
    const plat::Surface marked = shot();
    ASSERT_EQ(keep_peak_regions_2d_file(&in, &out, nullptr, 50, 0, 0, 0, 0.2f, nullptr), 0);
    EXPECT_TRUE(diff(marked, shot()).empty());
}

}  // namespace
