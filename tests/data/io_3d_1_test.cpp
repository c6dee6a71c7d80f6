/*
 * Checks how 3D data sets stored in tiles are read into cubes, whole or as a region, at full or
 * reduced resolution, and how derived files are reused. Each test writes a real data set to a
 * temporary directory, plain or compressed and in a chosen byte order, and reads it back through
 * the code under test. Expected cubes come from a separate brute-force reduction that visits the
 * points in file order, because that order decides ties. The later tests set file times
 * explicitly: a derived file counts only while it is not older than the data.
 */
#include "data/io_3d_1.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "data/cpr_reader.h"
#include "data/io_3d_fixture.h"
#include "toolkit/l_proc_lib.h"

namespace {

using io3d_test::Dims;
using vexa_test::TempDir;

// Widening comes first because the magnitude of the smallest int32, 2147483648, does not fit in an
// int32.
std::int64_t mag(std::int32_t v) { return std::llabs(static_cast<long long>(v)); }

// Brute force: the maps of the reduction rule and, in file order, the value
// of largest magnitude per cell (the first read on ties).
std::vector<std::int32_t> reference_reduction(const Dims& d, const std::vector<std::int32_t>& data,
                                              const CubeRegion& r, const int reduced[3], std::int64_t c[3]) {
    std::vector<std::vector<int>> maps(3);
    for (int k = 0; k < 3; ++k) {
        // The cube is never longer than the region: 10 points with room for 128 give 10 cells, and
        // 12 points with room for 5 give 5.
        c[k] = std::min(reduced[k], r.limit[k]);
        maps[k].assign(static_cast<std::size_t>(d.s[k]), -1);
        const float ratio = static_cast<float>(reduced[k]) / static_cast<float>(r.limit[k]);
        // The cap at 1 keeps a small region from being stretched. Otherwise 8 points with room for
        // 128 would step by 16 and leave gaps.
        const float step = ratio > 1.0f ? 1.0f : ratio;
        float s = 0.0f;
        // The map entry is the running sum cut to an integer. With 5 cells for 12 points the step
        // is about 0.417, and the first points go to cells 0, 0, 0, 1. The sum is accumulated in
        // float; multiplying instead could round differently at a cell border and move a point to
        // the neighbouring cell. Points outside the region keep -1.
        for (int p = r.first[k] - 1; p <= r.last[k] - 1; ++p, s += step) maps[k][static_cast<std::size_t>(p)] = static_cast<int>(s);
    }
    std::vector<std::int32_t> cube(static_cast<std::size_t>(c[0] * c[1] * c[2]), 0);
    io3d_test::for_each_in_file_order(d, [&](int i0, int i1, int i2) {
        const int m0 = maps[0][static_cast<std::size_t>(i0)], m1 = maps[1][static_cast<std::size_t>(i1)],
                  m2 = maps[2][static_cast<std::size_t>(i2)];
        if (m0 < 0 || m1 < 0 || m2 < 0) return;
        // Axis 2 runs fastest in the cube, then axis 1, then axis 0.
        std::int32_t& cell = cube[static_cast<std::size_t>((m0 * c[1] + m1) * c[2] + m2)];
        const std::int32_t v = data[static_cast<std::size_t>(io3d_test::at(d, i0, i1, i2))];
        // The strict comparison keeps the earlier value when magnitudes are equal, so the result
        // depends on the visiting order. The cell takes the signed value, not its magnitude.
        if (mag(cell) < mag(v)) cell = v;
    });
    return cube;
}

// Builds a region from points that count from 1, with the last one included, so limit is the
// number of points: 3 to 14 gives 12.
CubeRegion region(int f0, int f1, int f2, int l0, int l1, int l2) {
    CubeRegion r{};
    const int f[3] = {f0, f1, f2}, l[3] = {l0, l1, l2};
    for (int k = 0; k < 3; ++k) {
        r.first[k] = f[k];
        r.last[k] = l[k];
        r.limit[k] = l[k] - f[k] + 1;
    }
    return r;
}

// A data set that exists only in compressed form has no plain file to open, so the reader gets -1
// and has to find the data through the header.
int open_data(const SpectrumHeader& h) {
    return (h.file_flags & kFbFileCompressedOnly) ? -1 : ::open(h.path, O_RDONLY);
}

struct ReadCase {
    const char* name;
    int order;
    bool compressed;
    CubeRegion region;
    int reduced[3];
};

// The reader must give the same cube for a plain and a compressed file and for either byte order.
// The partial regions start and end inside tiles of 4 points, so tiles that lie only partly in the
// region are covered too.
TEST(Cube3dRead, EqualsBruteForceReductionPlainCompressedAndSwapped) {
    const Dims d{{16, 12, 8}, {4, 4, 4}};
    const std::vector<std::int32_t> data = io3d_test::random_cube(d, 40, 7);
    const ReadCase cases[] = {
        {"plain whole", 0, false, region(1, 1, 1, 16, 12, 8), {8, 5, 8}},
        {"cpr whole", 0, true, region(1, 1, 1, 16, 12, 8), {8, 5, 8}},
        {"big-endian part", 1, false, region(3, 2, 1, 14, 11, 8), {4, 4, 3}},
        {"big-endian cpr part", 1, true, region(3, 2, 2, 14, 11, 7), {4, 4, 3}},
    };
    for (const ReadCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        TempDir t;
        io3d_test::Session session(t);
        SpectrumHeader h = io3d_test::header_3d(t.file("3rrr"), d, rc.order);
        for (int k = 0; k < 3; ++k) h.reduced_size[k] = rc.reduced[k];
        io3d_test::write_data_set(&h, d, data, rc.compressed);
        std::int64_t c[3];
        const std::vector<std::int32_t> want = reference_reduction(d, data, rc.region, rc.reduced, c);
        // Five extra words filled with 99 follow the cube, so a write past its end shows up.
        std::vector<std::int32_t> cube(want.size() + 5, 99);
        const int fd = open_data(h);
        EXPECT_EQ(cube3d_read(&h, &rc.region, fd, cube, nullptr), 0);
        if (fd >= 0) ::close(fd);
        EXPECT_EQ(std::vector<std::int32_t>(cube.begin(), cube.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
        EXPECT_EQ(cube.back(), 99);  // nothing written past the cube
    }
}

TEST(Cube3dRead, OnEqualMagnitudesTheValueReadFirstStays) {
    const Dims d{{4, 2, 2}, {2, 2, 2}};  // two tiles along axis 0
    // Both signs are tried, so a rule that prefers the positive or the later value would fail in
    // one of the two passes.
    for (const int first : {5, -5}) {
        TempDir t;
        io3d_test::Session session(t);
        std::vector<std::int32_t> data(16, 0);
        data[static_cast<std::size_t>(io3d_test::at(d, 1, 0, 0))] = first;   // tile 0
        data[static_cast<std::size_t>(io3d_test::at(d, 2, 0, 0))] = -first;  // tile 1
        SpectrumHeader h = io3d_test::header_3d(t.file("3rrr"), d, 0);
        // Four points into one cell make the step 0.25, and the sums 0, 0.25, 0.5 and 0.75 are all
        // cut to 0. Points 1 and 2 therefore meet in cell 0, although they come from different
        // tiles.
        h.reduced_size[0] = 1;  // all of axis 0 into one cell
        io3d_test::write_data_set(&h, d, data, false);
        const CubeRegion r = region(1, 1, 1, 4, 2, 2);
        std::vector<std::int32_t> cube(4, 0);
        const int fd = open_data(h);
        ASSERT_EQ(cube3d_read(&h, &r, fd, cube, nullptr), 0);
        ::close(fd);
        EXPECT_EQ(cube[0], first);
    }
}

TEST(Cube3dRead, ReductionMapsStepAndOutsidePoints) {
    SpectrumHeader h{};
    const int si[3] = {512, 20, 8};
    for (int k = 0; k < 3; ++k) h.SI[k] = si[k];
    h.reduced_size[0] = 256;
    h.reduced_size[1] = 128;
    h.reduced_size[2] = 8;
    const CubeRegion r = region(1, 3, 1, 512, 10, 8);
    // Each map has one entry per point of the whole axis, not of the region, so it can be indexed
    // directly with a data point.
    std::vector<std::int32_t> m0(512), m1(20), m2(8);
    cube_reduction_maps(&h, &r, m0, m1, m2);
    EXPECT_EQ(m0[0], 0);
    EXPECT_EQ(m0[1], 0);
    EXPECT_EQ(m0[2], 1);
    EXPECT_EQ(m0[3], 1);
    // The step is 256 / 512 = 0.5, so two points share a cell and the last one lands at 511 * 0.5
    // = 255.5, cut to 255.
    EXPECT_EQ(m0[511], 255);
    // Region 3..10 of 20 with room for 128: no reduction, -1 outside.
    const std::vector<std::int32_t> want1 = {-1, -1, 0, 1, 2, 3, 4, 5, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(m1, want1);
    EXPECT_EQ(m2, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// The first case has 131,072 points and is reduced, the second has 160,000 and fits as it is,
// which changes the title. The third has only 1,536 points and must stay silent, on the progress
// display as well as in the log.
TEST(Cube3dRead, ProgressTitlesAndSetUpTextOnlyForLargeRegions) {
    struct Case {
        Dims d;
        int reduced[3];
        const char* title;  // null: no progress
    } cases[] = {
        {{{512, 16, 16}, {64, 16, 16}}, {256, 16, 16}, "Reading and compressing from 3D file"},
        {{{100, 40, 40}, {10, 8, 8}}, {128, 128, 128}, "Reading from 3D file"},
        {{{16, 12, 8}, {4, 4, 4}}, {8, 8, 8}, nullptr},
    };
    for (const Case& c : cases) {
        TempDir t;
        io3d_test::Session session(t);
        SpectrumHeader h = io3d_test::header_3d(t.file("3rrr"), c.d, 0);
        for (int k = 0; k < 3; ++k) h.reduced_size[k] = c.reduced[k];
        io3d_test::write_data_set(&h, c.d, io3d_test::random_cube(c.d, 9, 3), false);
        const CubeRegion r = region(1, 1, 1, c.d.s[0], c.d.s[1], c.d.s[2]);
        // Room for the unreduced region is enough in all cases, because a reduction never makes
        // the cube larger.
        std::vector<std::int32_t> cube(static_cast<std::size_t>(c.d.s[0]) * c.d.s[1] * c.d.s[2]);
        const int fd = open_data(h);
        ASSERT_EQ(cube3d_read(&h, &r, fd, cube, nullptr), 0);
        ::close(fd);
        // The log is closed before it is read, so that buffered text has reached the file.
        log_close();
        const std::string log = vexa_test::read_file(t.file("vexalog.txt"));
        if (c.title) {
            EXPECT_EQ(io3d_test::Session::titles(), std::vector<std::string>{c.title});
            EXPECT_NE(log.find("Setting up parameters ...."), std::string::npos);
        } else {
            EXPECT_TRUE(io3d_test::Session::titles().empty());
            EXPECT_EQ(log.find("Setting up parameters"), std::string::npos);
        }
    }
}

TEST(Cube3dRead, TilesThatCannotMeetTheRegionAreNotRead) {
    const Dims d{{16, 12, 8}, {4, 4, 4}};
    TempDir t;
    io3d_test::Session session(t);
    SpectrumHeader h = io3d_test::header_3d(t.file("3rrr"), d, 0);
    io3d_test::write_data_set(&h, d, io3d_test::random_cube(d, 9, 5), false);
    struct Case {
        CubeRegion r;
        int tiles;
    } cases[] = {{region(6, 6, 6, 7, 7, 7), 1}, {region(1, 1, 1, 3, 3, 3), 1}, {region(1, 1, 1, 16, 12, 8), 24}};
    for (const Case& c : cases) {
        // One tile is 4 * 4 * 4 = 64 words, which gives 64 slots. That is more than the 24 tiles
        // of the data set, so no slot has to be reused and in_use equals the number of tiles read.
        std::vector<std::int32_t> slots(64 * 64);
        SubmatrixCache cache;
        ASSERT_EQ(smx_cache_init(&cache, slots, 64), 64);
        std::vector<std::int32_t> cube(16 * 12 * 8);
        const int fd = open_data(h);
        EXPECT_EQ(cube3d_read(&h, &c.r, fd, cube, &cache), 0);
        ::close(fd);
        EXPECT_EQ(cache.in_use, c.tiles);
    }
}

// The limits are approached from both sides: a last point of 2048 is accepted and 2049 is refused.
// A tile of 128 * 128 * 128 points takes 8,388,608 bytes, twice the 4 MB allowed. In the last case
// axis 2 has 6 points in tiles of 4, so its second tile starts at 4, past 6 - 4 = 2.
TEST(Cube3dRead, RefusedLayoutsAndRegions) {
    struct Case {
        const char* name;
        Dims d;
        CubeRegion r;
        int result;
        const char* logged;  // first line of the 3D error, or null
    } cases[] = {
        {"last point 2049", {{2048, 2, 2}, {256, 2, 2}}, region(1, 1, 1, 2049, 2, 2), -1,
         "A dimension exceeds maximum allowed value"},
        {"last point 2048", {{2048, 2, 2}, {256, 2, 2}}, region(1, 1, 1, 2048, 2, 2), 0, nullptr},
        {"tile above 4 MB", {{128, 128, 128}, {128, 128, 128}}, region(1, 1, 1, 8, 8, 8), -1,
         "Error while reading data"},
        {"tile past SI - XDIM", {{8, 4, 6}, {4, 4, 4}}, region(1, 1, 1, 8, 4, 6), -1,
         "Something (data set- or sub-cube dimensions) is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        io3d_test::Session session(t);
        SpectrumHeader h = io3d_test::header_3d(t.file("3rrr"), c.d, 0);
        h.reduced_size[0] = h.reduced_size[1] = h.reduced_size[2] = 128;
        // Only the accepted case gets its data written. For the others the open below may fail,
        // which is why the close is guarded.
        if (c.result == 0) io3d_test::write_data_set(&h, c.d, io3d_test::random_cube(c.d, 9, 1), false);
        // The accepted case reduces 2048 points to 128 and keeps the 2 points of the other axes,
        // so 128 * 2 * 2 words are enough.
        std::vector<std::int32_t> cube(128 * 2 * 2);
        const int fd = ::open(h.path, O_RDONLY);
        EXPECT_EQ(cube3d_read(&h, &c.r, fd, cube, nullptr), c.result);
        if (fd >= 0) ::close(fd);
        log_close();
        const std::string log = vexa_test::read_file(t.file("vexalog.txt"));
        if (c.logged) {
            // Error 2 is shown without a title.
            if (std::string(c.logged) != "Error while reading data") {
                EXPECT_NE(log.find("3D ERROR"), std::string::npos) << log;
            }
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("3D ERROR"), std::string::npos) << log;
        }
    }
}

TEST(Cube3dReadComplete, EqualsTheDataPlainAndCompressed) {
    const Dims d{{8, 12, 4}, {4, 4, 2}};
    const std::vector<std::int32_t> data = io3d_test::random_cube(d, 1000, 11);
    for (const bool compressed : {false, true}) {
        TempDir t;
        io3d_test::Session session(t);
        SpectrumHeader h = io3d_test::header_3d(t.file("3rrr"), d, 1);
        io3d_test::write_data_set(&h, d, data, compressed);
        std::vector<std::int32_t> cube(data.size());
        const int fd = open_data(h);
        EXPECT_EQ(cube3d_read_complete(&h, fd, cube), 0);
        if (fd >= 0) ::close(fd);
        // Without a region or a reduction the cube has to equal the source array word for word.
        // That also proves that tiles are put into axis order and big-endian words are swapped.
        EXPECT_EQ(cube, data);
        EXPECT_EQ(io3d_test::Session::titles(), std::vector<std::string>{"Reading complete 3D file"});  // 24 tiles
    }
}

TEST(Cube3dLoadWhole, PartialRegionAndFullResolutionTakeTheirReaders) {
    const Dims d{{8, 8, 8}, {4, 4, 4}};
    const std::vector<std::int32_t> data = io3d_test::random_cube(d, 50, 13);
    TempDir t;
    io3d_test::Session session(t);
    SpectrumHeader h = io3d_test::header_3d(t.file("3rrr"), d, 0);
    io3d_test::write_data_set(&h, d, data, false);
    const int fd = open_data(h);
    std::vector<std::int32_t> cube(data.size());
    // reduced_size = SI: the cube is the data, no cache file.
    const CubeRegion whole = region(1, 1, 1, 8, 8, 8);
    EXPECT_EQ(cube3d_load_whole(&h, &whole, fd, cube), 0);
    EXPECT_EQ(cube, data);
    // A nonzero answer from file_exists means that there is no such file.
    EXPECT_NE(file_exists(t.file("3rrr.cp4Mb").c_str()), 0);
    // A partial region: the reduced read.
    h.reduced_size[0] = 2;
    const CubeRegion part = region(2, 1, 1, 7, 8, 8);
    const int reduced[3] = {2, 8, 8};
    std::int64_t c[3];
    const std::vector<std::int32_t> want = reference_reduction(d, data, part, reduced, c);
    std::vector<std::int32_t> small(want.size());
    EXPECT_EQ(cube3d_load_whole(&h, &part, fd, small), 0);
    EXPECT_EQ(small, want);
    EXPECT_NE(file_exists(t.file("3rrr.cp4Mb").c_str()), 0);
    ::close(fd);
}

TEST(Cube3dLoadWhole, CacheFileIsUsedOnlyWhenItFitsAndIsNotOlder) {
    // 128 x 128 x 128 onto 128 x 128 x 64: a cube of exactly 4,194,304 bytes.
    const Dims d{{128, 128, 128}, {16, 16, 32}};
    const std::vector<std::int32_t> data = io3d_test::random_cube(d, 3000, 17);
    TempDir t;
    io3d_test::Session session(t);
    SpectrumHeader h = io3d_test::header_3d(t.file("3rrr"), d, 1);
    h.reduced_size[2] = 64;
    io3d_test::write_data_set(&h, d, data, false);
    const CubeRegion whole = region(1, 1, 1, 128, 128, 128);
    const int reduced[3] = {128, 128, 64};
    std::int64_t c[3];
    const std::vector<std::int32_t> want = reference_reduction(d, data, whole, reduced, c);
    ASSERT_EQ(want.size() * 4, 4194304u);
    const std::string cache = t.file("3rrr.cp4Mb");
    std::vector<std::int32_t> cube(want.size());
    const int fd = open_data(h);

    // Missing: computed and stored in the data set's byte order.
    ASSERT_EQ(cube3d_load_whole(&h, &whole, fd, cube), 0);
    EXPECT_EQ(cube, want);
    EXPECT_EQ(io3d_test::read_raw(cache, 1), want);

    struct Case {
        const char* name;
        std::size_t words_bytes;  // file size
        long cache_sec, cache_nsec;
        bool used;
    } cases[] = {
        {"fits and newer", 4194304, 2000, 0, true},
        {"fits, same time", 4194304, 1000, 500, true},
        {"one nanosecond older", 4194304, 1000, 499, false},
        {"one byte short", 4194303, 2000, 0, false},
        {"one byte long", 4194305, 2000, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A cache full of 7s cannot be mistaken for the computed cube, so the result shows which
        // source was taken.
        std::vector<std::int32_t> fill(want.size(), 7);
        io3d_test::write_raw(cache, fill, 1);
        if (k.words_bytes != 4194304) {
            // The size has to match exactly. The truncate call also lengthens: for 4194305 it adds
            // one zero byte.
            ASSERT_EQ(::truncate(cache.c_str(), static_cast<off_t>(k.words_bytes)), 0);
        }
        // The times are set after writing and cutting, because both would change them. The data
        // file is at 1000 s and 500 ns: a cache at 500 ns counts as valid and one at 499 ns does
        // not, so the comparison must include the nanoseconds.
        io3d_test::set_time(h.path, 1000, 500);
        io3d_test::set_time(cache, k.cache_sec, k.cache_nsec);
        // Emptying the cube keeps the previous pass from supplying the expected values.
        std::fill(cube.begin(), cube.end(), 0);
        // A used cache needs no data file: -1 shows that it is not read.
        ASSERT_EQ(cube3d_load_whole(&h, &whole, k.used ? -1 : fd, cube), 0);
        EXPECT_EQ(cube, k.used ? fill : want);
        // A refused cache is computed again and replaced at its full size, so the next load can
        // use it.
        EXPECT_EQ(vexa_test::read_file(cache).size(), 4194304u);
        if (!k.used) {
            EXPECT_EQ(io3d_test::read_raw(cache, 1), want);
        }
    }

    // A cache that cannot be stored: the cube is still given.
    ::unlink(cache.c_str());
    // A directory with the name of the cache file makes storing fail. The old file has to go
    // first, or the directory could not be created.
    ASSERT_EQ(::mkdir(cache.c_str(), 0755), 0);
    std::fill(cube.begin(), cube.end(), 0);
    EXPECT_EQ(cube3d_load_whole(&h, &whole, fd, cube), 0);
    EXPECT_EQ(cube, want);
    ::close(fd);
}

TEST(Cube3dCompressedFile, OpenAndShortReadFailures) {
    const Dims d{{4, 4, 4}, {4, 4, 4}};
    TempDir t;
    io3d_test::Session session(t);
    SpectrumHeader h = io3d_test::header_3d(t.file("3rrr"), d, 0);
    io3d_test::write_data_set(&h, d, io3d_test::random_cube(d, 9, 2), false);
    // The data file is dated 1000. The short file gets 2000 first, so it passes the age check and
    // fails only on reading, 100 bytes where 64 words need 256.
    io3d_test::set_time(h.path, 1000);
    std::vector<std::int32_t> cube(64);
    io3d_test::Capture capture;
    EXPECT_EQ(cube3d_read_compressed(&h, t.file("missing").c_str(), cube), -1);
    EXPECT_NE(io3d_test::Capture::all().find("I/O ERROR 2:"), std::string::npos);
    EXPECT_NE(io3d_test::Capture::all().find("could not be opened.\nFile must exist and access must be r"),
              std::string::npos)
        << io3d_test::Capture::all();

    io3d_test::Capture::texts().clear();
    const std::string shortfile = t.write("short", std::string(100, '\0'));
    io3d_test::set_time(shortfile, 2000);
    EXPECT_EQ(cube3d_read_compressed(&h, shortfile.c_str(), cube), -1);
    EXPECT_NE(io3d_test::Capture::all().find("I/O ERROR 4:"), std::string::npos) << io3d_test::Capture::all();
    EXPECT_NE(io3d_test::Capture::all().find("Reading from this file failed."), std::string::npos);

    // Older than the data: silently refused.
    io3d_test::Capture::texts().clear();
    io3d_test::set_time(shortfile, 10);
    // With time 10 the same file is refused on age alone, before any read that would have raised
    // error 4.
    EXPECT_EQ(cube3d_read_compressed(&h, shortfile.c_str(), cube), -1);
    EXPECT_EQ(io3d_test::Capture::all(), "");
}

TEST(Cube3dContours, StoredOnYesAndLoadedWhileNotOlder) {
    const Dims d{{4, 4, 4}, {4, 4, 4}};
    TempDir t;
    io3d_test::Session session(t);
    SpectrumHeader h = io3d_test::header_3d(t.file("3rrr"), d, 1);
    io3d_test::write_data_set(&h, d, io3d_test::random_cube(d, 9, 2), false);
    io3d_test::set_time(h.path, 1000);
    const std::string obj = t.file("3rrr.3dobj");
    std::vector<std::int32_t> object(static_cast<std::size_t>(kCube3dObjectWords));
    // Every word is different and the values run from negative to positive, so shifted, swapped or
    // unsigned words would be noticed.
    for (std::size_t i = 0; i < object.size(); ++i) object[i] = static_cast<std::int32_t>(i * 3) - 70000;
    io3d_test::Answers::install();

    // Windowless: no question, nothing written.
    EXPECT_EQ(cube3d_store_contours(&h, object), -1);
    EXPECT_TRUE(io3d_test::Answers::get().questions.empty());
    EXPECT_NE(file_exists(obj.c_str()), 0);
    {
        // The question is asked only while this capture is alive. Answering no gives the same -1
        // as the windowless call, and no file appears in either case.
        io3d_test::Capture capture;
        io3d_test::Answers::get().yes = 0;
        EXPECT_EQ(cube3d_store_contours(&h, object), -1);
        EXPECT_EQ(io3d_test::Answers::get().questions,
                  std::vector<std::string>{"Store contours for usage with other commands (yes) ?"});
        EXPECT_NE(file_exists(obj.c_str()), 0);

        io3d_test::Answers::get().yes = 1;
        EXPECT_EQ(cube3d_store_contours(&h, object), 0);
        // The empty second text clears the info line after the work is done.
        EXPECT_EQ(io3d_test::Capture::all(), "info:Storing 3D object to disk|info:");
        // The file holds the object words and nothing else: 657876 / 4 = 164,469 words, stored in
        // the byte order of the data set.
        EXPECT_EQ(vexa_test::read_file(obj).size(), 657876u);
        EXPECT_EQ(io3d_test::read_raw(obj, 1), object);

        io3d_test::Capture::texts().clear();
        std::vector<std::int32_t> back(object.size());
        EXPECT_EQ(cube3d_load_contours(&h, back), 0);
        EXPECT_EQ(back, object);
        EXPECT_EQ(io3d_test::Capture::all(), "info:Reading 3D object from disk|info:");
    }
    std::vector<std::int32_t> back(object.size());
    io3d_test::set_time(obj, 1000);  // as old as the data: still valid
    // Loading asks nothing, so it also works here, after the capture has ended. Equal times count
    // as valid and one second less gives -1, the same age rule as for the cached cube.
    EXPECT_EQ(cube3d_load_contours(&h, back), 0);
    io3d_test::set_time(obj, 999);
    EXPECT_EQ(cube3d_load_contours(&h, back), -1);
}

}  // namespace
