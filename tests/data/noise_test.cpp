// Noise estimates: region noise of 1D and 2D spectra, corner and edge noise,
// the largest point of a region.
#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/cpress_fixture.h"
#include "data/data_log.h"
#include "data/fb_lib.h"
#include "data/noise.h"
#include "data/services.h"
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
int linear_point_to_value(const SpectrumHeader* h, int axis, float point, float* value) {
    const int k = axis - 1;
    *value = h->low_edge[k] + h->width[k] * (static_cast<float>(h->SI[k]) - point) /
                                  static_cast<float>(h->SI[k]);
    return 0;
}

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
        DataServices s = data_services_registered();
        s.unit_point_to_value = linear_point_to_value;
        saved_ = data_services_register(s);
    }
    void TearDown() override { data_services_register(saved_); }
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
    DataServices saved_{};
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
    for (const bool swap : {false, true}) {
        // Corner 1: last rows, first columns; corner 2: first rows, last
        // columns (whole quadrants, so the corner bounds do not matter).
        for (int r = 1; r <= 64; ++r)
            for (int c = 1; c <= 64; ++c) {
                if (r > 32 && c <= 32) at(r, c) = swap ? 300 : 100;
                if (r <= 32 && c > 32) at(r, c) = swap ? 100 : 300;
            }
        write_matrix();
        EXPECT_EQ(spectrum_corner_noise(&h_, -1, 3.0), 300) << swap;
    }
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
