// A plain 2D data file cut to nothing after its header was read: every way
// of reading a region fails with an I/O error instead of handing on zeros.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/cpr_reader.h"
#include "data/data_log.h"
#include "data/fb_lib.h"
#include "data/io_read.h"

namespace {

// A 2rr of rows x cols in tiles of xr x xc, every word 77 (any order reads
// alike), with its header as fb_read would have left it.
struct CutDataSet {
    CutDataSet(const vexa_test::LoggedDir& t, int rows, int cols, int xr, int xc, int order) {
        const std::string dir = t.file("exp/1/pdata/1");
        std::filesystem::create_directories(dir);
        path = dir + "/2rr";
        std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
        h.version = 4719;
        h.dim_code = 2;
        h.DataTypeCode = 64;
        h.BYTORDP = static_cast<std::uint32_t>(order);
        h.SI[0] = rows;
        h.SI[1] = cols;
        h.XDIM[0] = xr;
        h.XDIM[1] = xc;
        h.submatrix_bytes = xr * xc * 4;
        // 77 * 0x01010101 is 0x4D4D4D4D, four equal bytes, so a word keeps its value when its
        // bytes are swapped and its place in the file does not matter.
        const std::vector<std::int32_t> words(static_cast<std::size_t>(rows) * cols, 77 * 0x01010101);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
            std::fwrite(words.data(), 4, words.size(), f);
            std::fclose(f);
        }
        // Opened before the test cuts the file: the descriptor follows the same file through the
        // later truncate, so the reader gets a valid descriptor with nothing behind it.
        fd = ::open(path.c_str(), O_RDONLY);
    }
    ~CutDataSet() {
        if (fd >= 0) ::close(fd);
    }
    // The destructor closes fd, so a copy would close the same descriptor a second time.
    CutDataSet(const CutDataSet&) = delete;
    CutDataSet& operator=(const CutDataSet&) = delete;

    std::string path;
    SpectrumHeader h{};
    int fd = -1;
};

TEST(IoReadShortFile, EmptiedDataFileFailsEveryRegionRead) {
    struct Case {
        const char* what;
        int rows, cols, xr, xc;
        Region region;
        int grid_rows, grid_cols;
        bool cached;
    };
    const std::vector<Case> cases = {
        {"whole, full grid", 64, 64, 16, 16, {1, 64, 1, 64}, 64, 64, false},
        {"whole onto 256", 512, 512, 64, 64, {1, 512, 1, 512}, 256, 256, false},
        {"region, full resolution", 128, 128, 32, 32, {10, 50, 20, 90}, 128, 128, false},
        {"region, reduced", 128, 128, 32, 32, {1, 128, 1, 128}, 20, 30, false},
        {"3 x 3 block, large tiles", 256, 512, 64, 128, {99, 101, 199, 201}, 256, 512, false},
        {"region reduced, large tiles", 256, 512, 64, 128, {5, 200, 7, 400}, 50, 60, false},
        {"region through a tile cache", 128, 128, 32, 32, {1, 128, 1, 128}, 20, 30, true},
    };
    for (const Case& c : cases) {
        for (const int order : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.what << ", byte order " << order);
            vexa_test::LoggedDir t;
            CutDataSet d(t, c.rows, c.cols, c.xr, c.xc, order);
            ASSERT_GE(d.fd, 0);
            ASSERT_EQ(::truncate(d.path.c_str(), 0), 0);
            // The constructor leaves the grid at zero, so it is set here before region_output_size
            // needs it. A 41 x 71 region such as {10, 50, 20, 90} fits the 128 x 128 grid and
            // keeps its own size, while {1, 128, 1, 128} shrinks to 20 x 30.
            d.h.reduced_size[0] = c.grid_rows;
            d.h.reduced_size[1] = c.grid_cols;
            std::int64_t rows = 0, cols = 0;
            ASSERT_EQ(region_output_size(&d.h, &c.region, &rows, &cols), 0);
            std::vector<std::int32_t> out(static_cast<std::size_t>(rows * cols), 5);
            // Room for four tiles, 4 x 32 x 32 = 4096 words in the cached case, which is why
            // smx_cache_init must report 4 slots.
            std::vector<std::int32_t> slots(4 * static_cast<std::size_t>(c.xr) * c.xc);
            SubmatrixCache cache;
            if (c.cached) {
                ASSERT_EQ(smx_cache_init(&cache, slots, c.xr * c.xc), 4);
            }
            EXPECT_EQ(get_data_2d(&d.h, &c.region, d.fd, out, c.cached ? &cache : nullptr), -1);
            EXPECT_NE(t.log().find("I/O ERROR"), std::string::npos);
            // The 512 x 512 case onto 256 x 256 is the kind of read that stores an overview, so a
            // failed one must leave no Arr.cp256 behind; later reads could take it for good data.
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(d.path).parent_path() / "Arr.cp256"));
        }
    }
}

}  // namespace
