// Noise estimates: region noise of 1D and 2D spectra, corner and edge noise,
// the largest point of a region.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/cpress_fixture.h"
#include "data/data_log.h"
#include "data/fb_lib.h"
#include "data/noise.h"
#include "toolkit/l_proc_lib.h"

namespace {

using namespace cpress_test;
using vexa_test::LoggedDir;
using Words = std::vector<std::int32_t>;

// ppm of the middle of 1-based point p on an axis of the header (10..0 ppm).
float mid_ppm(const SpectrumHeader& h, int axis, int p) {
    return 10.0f - (static_cast<float>(p) + 0.5f) * h.step[axis];
}

int open_fds() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

// Linear ppm axis: point SI -> low edge, point 0 -> low edge + width.
class Noise1d : public ::testing::Test {
protected:
    LoggedDir t_;
    SpectrumHeader h_ = header_1d(t_.file("1r"), 1000, 0);
    // Points 11..14 (1-based) as the ppm pair (higher, lower).
    float c_ = mid_ppm(h_, 0, 11);
    float d_ = mid_ppm(h_, 0, 14);
};

TEST_F(Noise1d, MeanPlusDeviationAndMaximum) {
    Words pts(1000, 50000);
    pts[10] = 1, pts[11] = 2, pts[12] = 3, pts[13] = 4;
    EXPECT_NEAR(data_region_noise_buf(&h_, pts, c_, d_, 0, 1.0, 0), 3.618034, 1e-6);
    EXPECT_EQ(h_.YMAX_p, 4);
    // preferMax: the maximum when it lies above the noise level.
    EXPECT_DOUBLE_EQ(data_region_noise_buf(&h_, pts, c_, d_, 0, 1.0, 1), 4.0);
    EXPECT_NEAR(data_region_noise_buf(&h_, pts, c_, d_, 0, 2.0, 1), 2.5 + 2 * 1.118034, 1e-6);
    // Three points give 0.0; no point above 0 leaves YMAX_p 0.
    EXPECT_EQ(data_region_noise_buf(&h_, pts, c_, mid_ppm(h_, 0, 13), 0, 1.0, 0), 0.0);
    for (int i = 10; i < 14; ++i) pts[i] = -i;
    data_region_noise_buf(&h_, pts, c_, d_, 0, 1.0, 0);
    EXPECT_EQ(h_.YMAX_p, 0);
}

TEST_F(Noise1d, RegionsOutsideMoveOntoTheEdgeStrip) {
    Words pts(1000);
    for (int i = 0; i < 1000; ++i) pts[i] = (i * 7919) % 1013 - 400;
    const double left = data_region_noise_buf(&h_, pts, 10.0f, 9.8f, 0, 1.0, 0);
    const double right = data_region_noise_buf(&h_, pts, 0.2f, 0.0f, 0, 1.0, 0);
    ASSERT_NE(left, right);
    EXPECT_EQ(data_region_noise_buf(&h_, pts, 12.0f, 11.0f, 0, 1.0, 0), left);
    EXPECT_EQ(data_region_noise_buf(&h_, pts, -1.0f, -2.0f, 0, 1.0, 0), right);
}

TEST_F(Noise1d, CallersPointsAndTheDataFileAgree) {
    Words pts(1000);
    for (int i = 0; i < 1000; ++i) pts[i] = (i * 31) % 97 - 20;
    write_words(h_.path, pts, 0);
    const double from_file = data_region_noise(&h_, 0, 0, 9.0f, 5.0f, 0, 3.0, -1, 0);
    EXPECT_GT(from_file, 0.0);
    SpectrumHeader missing = header_1d(t_.file("none/1r"), 1000, 0);
    EXPECT_EQ(data_region_noise_ex(&missing, pts, 0, 0, 9.0f, 5.0f, 0, 3.0, -1, 0), from_file);
    EXPECT_EQ(data_region_noise(&missing, 0, 0, 9.0f, 5.0f, 0, 3.0, -1, 0), 0.0);
}

TEST_F(Noise1d, RegionMaximum) {
    Words pts(1000, 0);
    pts[12] = 77;
    pts[20] = 900;  // outside the region
    write_words(h_.path, pts, 0);
    EXPECT_EQ(data_region_max(&h_, 0, 0, c_, d_, -1), 77);
    EXPECT_EQ(data_region_max(&h_, 0, 0, c_, mid_ppm(h_, 0, 13), -1), 0) << "3 points";
    ::unlink(h_.path);
    EXPECT_EQ(data_region_max(&h_, 0, 0, c_, d_, -1), 0);
}

TEST(NoiseEdge, FixedStretchOfTheSpectrum) {
    SpectrumHeader h = header_1d("/nonexistent/1r", 32768, 0);
    Words pts(32768, 1000000);
    for (int i = 981; i < 981 + 654; ++i) pts[i] = i % 2 ? 6 : 8;
    EXPECT_EQ(spectrum_edge_noise_level(&h, pts, 1.5), 8);  // 7 + 1.5 x 1, truncated
    SpectrumHeader small = header_1d("/nonexistent/1r", 99, 0);
    EXPECT_EQ(spectrum_edge_noise_level(&small, Words(99, 5), 1.0), 0);
}

class Noise2d : public ::testing::Test {
protected:
    void SetUp() override {
        m_.assign(64 * 64, -5);
        write_matrix();
    }
    void write_matrix() {
        const int fd = io_create_file_0600(h_.path, 0);
        ASSERT_EQ(smx_write_matrix(&h_, fd, m_), 0);
        ::close(fd);
    }
    std::int32_t& at(int r, int c) { return m_[static_cast<std::size_t>(r - 1) * 64 + (c - 1)]; }
    double region(int r1, int r2, int c1, int c2, int positive, double f, int prefer) {
        return data_region_noise(&h_, mid_ppm(h_, 0, r1), mid_ppm(h_, 0, r2), mid_ppm(h_, 1, c1),
                                 mid_ppm(h_, 1, c2), positive, f, -1, prefer);
    }

    LoggedDir t_;
    SpectrumHeader h_ = header_2d(t_.file("2rr"), 64, 64, 16, 16, 1);
    Words m_;
};

TEST_F(Noise2d, PositiveOnlyRegion) {
    // Region rows 10..13, columns 20..24: 20 points, 6 of them above 0.
    const Words positive{10, 20, 30, 40, 50, 60};
    for (int i = 0; i < 6; ++i) at(10 + i / 3, 20 + i % 3) = positive[i];
    at(13, 24) = 0;
    write_matrix();
    h_.reduced_size[0] = 17;
    h_.reduced_size[1] = 19;
    const int fds = open_fds();

    EXPECT_NEAR(region(10, 13, 20, 24, 1, 2.0, 0),
                int_array_noise_level(positive.data(), 6, 2.0), 1e-9);
    EXPECT_EQ(h_.YMAX_p, 60);
    Words all;
    for (int r = 10; r <= 13; ++r)
        for (int c = 20; c <= 24; ++c) all.push_back(at(r, c));
    EXPECT_NEAR(region(10, 13, 20, 24, 0, 2.0, 0), int_array_noise_level(all.data(), 20, 2.0), 1e-9);
    EXPECT_EQ(region(10, 13, 20, 24, 0, 2.0, 1), 60.0) << "preferMax";
    EXPECT_EQ(region(30, 40, 30, 40, 1, 2.0, 0), 0.0) << "no positive point";
    EXPECT_EQ(region(10, 10, 20, 22, 0, 2.0, 0), 0.0) << "3 points";

    EXPECT_EQ(h_.reduced_size[0], 17);
    EXPECT_EQ(h_.reduced_size[1], 19);
    EXPECT_EQ(open_fds(), fds) << "a file opened here is closed";
}

TEST_F(Noise2d, CornersTakeTheLarger) {
    // With SI = 64 the corners are rows 57..64 x columns 1..6 (corner 1) and
    // rows 1..6 x columns 57..64 (corner 2). Each holds a base value, a
    // larger point at its inner edge (its maximum, which preferMax returns)
    // and a strong negative point that positive-only leaves out; a strong
    // strip runs just outside each corner.
    for (const bool swap : {false, true}) {
        m_.assign(64 * 64, -5);
        const int base1 = swap ? 300 : 100;
        const int base2 = swap ? 100 : 300;
        for (int r = 57; r <= 64; ++r)
            for (int c = 1; c <= 6; ++c) at(r, c) = base1;
        for (int r = 1; r <= 6; ++r)
            for (int c = 57; c <= 64; ++c) at(r, c) = base2;
        at(57, 6) = base1 + 50;
        at(6, 57) = base2 + 50;
        at(60, 3) = at(3, 60) = -1000000;
        for (int i = 1; i <= 8; ++i) {
            at(56, std::min(i, 7)) = at(56 + std::min(i, 8), 7) = 5000;
            at(7, 56 + std::min(i, 8)) = at(std::min(i, 7), 56) = 5000;
        }
        write_matrix();
        EXPECT_EQ(spectrum_corner_noise(&h_, -1, 3.0), 350) << swap;
    }
}

// The noise arithmetic as it was written first (compact the kept values,
// then the sum, the mean and int_array_stddev over them): the results stay
// the same to the bit.
double reference_noise(Words v, bool positive_only, double factor, std::int32_t* max) {
    if (positive_only)
        v.erase(std::remove_if(v.begin(), v.end(), [](std::int32_t x) { return x <= 0; }), v.end());
    *max = 0;
    for (const std::int32_t x : v) *max = std::max(*max, x);
    if (v.empty()) return 0.0;
    const int n = static_cast<int>(v.size());
    const double mean = int_array_sum(v.data(), n) / n;
    return mean + factor * int_array_stddev(v.data(), n);
}

TEST_F(Noise2d, RegionNoiseIsTheSameToTheBitAsTheReference) {
    std::uint32_t seed = 12345;
    for (std::int32_t& x : m_) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<std::int32_t>(seed % 2000000001u) - 1000000000;
    }
    write_matrix();
    struct Box {
        int r1, r2, c1, c2;
    };
    for (const Box& b : {Box{1, 64, 1, 64}, Box{3, 40, 7, 61}, Box{20, 21, 5, 9}})
        for (const int positive : {0, 1}) {
            Words v;
            for (int r = b.r1; r <= b.r2; ++r)
                for (int c = b.c1; c <= b.c2; ++c) v.push_back(at(r, c));
            std::int32_t max = 0;
            const double expected = reference_noise(v, positive != 0, 2.5, &max);
            const double got = region(b.r1, b.r2, b.c1, b.c2, positive, 2.5, 0);
            EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
                << b.r1 << ".." << b.r2 << " positive " << positive << ": " << got << " vs " << expected;
            EXPECT_EQ(h_.YMAX_p, max);
        }
}

TEST(NoiseReference, SumsBeyondTwoToThe53AreTakenAsBefore) {
    // 4,300,000 points near the int32 limit, each 1 more than a multiple of
    // 4: past 2^53 the running double sum rounds every addition down.
    const int n = 4300000;
    SpectrumHeader h = header_1d("/nonexistent/1r", n, 0);
    Words pts(n);
    std::uint32_t seed = 7;
    for (std::int32_t& x : pts) {
        seed = seed * 1664525u + 1013904223u;
        x = 2147483001 - 4 * static_cast<std::int32_t>(seed % 250);
    }
    std::int32_t max = 0;
    const double expected = reference_noise(pts, false, 1.5, &max);
    const double got = data_region_noise_buf(&h, pts, 10.0f, 0.0f, 0, 1.5, 0);
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << got << " vs " << expected;
    EXPECT_EQ(h.YMAX_p, max);
}

TEST_F(Noise2d, RegionMaximum) {
    at(5, 6) = 123;
    at(40, 40) = 999;
    write_matrix();
    EXPECT_EQ(data_region_max(&h_, mid_ppm(h_, 0, 4), mid_ppm(h_, 0, 8), mid_ppm(h_, 1, 4),
                              mid_ppm(h_, 1, 8), -1),
              123);
}

}  // namespace
