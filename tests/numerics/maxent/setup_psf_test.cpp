// Problem set-up of the deconvolution: transform lengths, the real FFT,
// point-spread functions, the forward and transposed transforms, and the
// noise estimate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "numerics/maxent/opus.h"
#include "numerics/maxent/psfsubs.h"
#include "numerics/maxent/setup.h"

namespace {

// A transform work area for the hidden sizes: table, line buffer, spectra.
struct SetupPsfWork {
    std::vector<double> work;
    int largest = 0;
    SetupPsfWork(int dims, const int* hidden, const MaxEntLineShape& shape, const double* const* samples = nullptr,
                 const std::int32_t* counts = nullptr) {
        int sum = 0;
        EXPECT_EQ(transform_sizes(dims, hidden, &largest, &sum), 0);
        work.assign(2 * static_cast<std::size_t>(largest) + static_cast<std::size_t>(sum), 0.0);
        EXPECT_EQ(fft_init(work, largest), 0);
        EXPECT_EQ(psf_setup(dims, hidden, samples, counts, shape, work), 0);
    }
    // The view points into work, so it is valid only while that vector is not resized.
    std::span<double> line() { return std::span<double>(work).subspan(static_cast<std::size_t>(largest), largest); }
};

// Both half widths and both fractions of a dimension get the same value, which makes the peak
// symmetric. Index 0 is the first dimension and index 1 the second.
MaxEntLineShape setup_psf_shape(double w0, double f0, double w1 = 1.0, double f1 = 1.0) {
    MaxEntLineShape s;
    s.half_width[0] = s.half_width_2[0] = w0;
    s.lorentz_fraction[0] = s.lorentz_fraction_2[0] = f0;
    s.half_width[1] = s.half_width_2[1] = w1;
    s.lorentz_fraction[1] = s.lorentz_fraction_2[1] = f1;
    return s;
}

std::vector<double> setup_psf_random(std::size_t n, unsigned seed) {
    // A fixed seed gives the same values on every run, so a failure can be reproduced.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = u(gen);
    return v;
}

TEST(MaxentSetup, TransformSizes) {
    // The length is the smallest power of two that is at least twice the size: 5 needs 10 and gets
    // 16, while 1025 needs 2050 and gets 4096.
    EXPECT_EQ(transform_length(2), 4);
    EXPECT_EQ(transform_length(5), 16);
    EXPECT_EQ(transform_length(8), 16);
    EXPECT_EQ(transform_length(1024), 2048);
    EXPECT_EQ(transform_length(1025), 4096);
    const int sizes[] = {5, 1024};
    int largest = 0, sum = 0;
    EXPECT_EQ(transform_sizes(2, sizes, &largest, &sum), 0);
    EXPECT_EQ(largest, 2048);
    // 16 for size 5 plus 2048 for size 1024.
    EXPECT_EQ(sum, 2064);
    // A dimension of one point is refused even when the other is valid, and so is a dimension
    // count of 0.
    const int one[] = {4, 1};
    EXPECT_EQ(transform_sizes(2, one, &largest, &sum), kMaxEntBadDimension);
    EXPECT_EQ(transform_sizes(0, sizes, &largest, &sum), kMaxEntBadDimension);
}

TEST(MaxentSetup, FftTableAndErrors) {
    std::vector<double> table(64);
    EXPECT_EQ(fft_init(table, 64), 0);
    // The first two entries hold a tag and the table length in place of the pair for k = 0, so the
    // check of the pairs starts at 1. The tag is what lets fft_real refuse the all-zero table
    // further down.
    EXPECT_EQ(table[0], 1254.0);
    EXPECT_EQ(table[1], 64.0);
    // The pairs of the table are points of the unit circle.
    for (std::size_t k = 1; k < 16; ++k) {
        EXPECT_NEAR(table[2 * k], std::cos(2 * M_PI * k / 64), 1e-15);
        EXPECT_NEAR(table[2 * k + 1], std::sin(2 * M_PI * k / 64), 1e-15);
    }
    std::vector<double> line(64, 1.0);
    EXPECT_EQ(fft_real(3, line, table, 64), kMaxEntBadMode);
    // 12 is not a power of two, and 1 is too short although it is one.
    EXPECT_EQ(fft_real(1, line, table, 12), kMaxEntBadLength);
    EXPECT_EQ(fft_real(1, line, table, 1), kMaxEntBadLength);
    std::vector<double> untagged(64, 0.0);
    EXPECT_EQ(fft_real(1, line, untagged, 64), kMaxEntBadTable);
    std::vector<double> short_table(32);
    ASSERT_EQ(fft_init(short_table, 32), 0);
    // A table serves lines up to its own length, so one built for 32 cannot transform 64 points.
    EXPECT_EQ(fft_real(1, line, short_table, 64), kMaxEntBadTable);
    EXPECT_EQ(fft_init(table, 48), kMaxEntBadLength);
    EXPECT_EQ(fft_init(short_table, 64), kMaxEntBadTable);
}

TEST(MaxentSetup, FftConvolutionAndCorrelationAgainstDirectSums) {
    for (int length : {2, 4, 64}) {
        SCOPED_TRACE(length);
        std::vector<double> table(256);
        ASSERT_EQ(fft_init(table, 256), 0);  // a larger table serves shorter lines
        const std::vector<double> x = setup_psf_random(static_cast<std::size_t>(length), 7);
        const std::vector<double> p = setup_psf_random(static_cast<std::size_t>(length), 8);
        std::vector<double> ps = p;
        // The kernel goes through mode 2 and the data line through mode 1. Their product followed
        // by mode 8 gives the plain circular sum with no leftover factor, whereas mode 9 is the
        // inverse of mode 1 alone.
        ASSERT_EQ(fft_real(2, ps, table, length), 0);
        for (int sign : {1, -1}) {
            std::vector<double> y = x;
            ASSERT_EQ(fft_real(1, y, table, length), 0);
            spectrum_multiply(sign, y, ps, length);
            ASSERT_EQ(fft_real(8, y, table, length), 0);
            for (int k = 0; k < length; ++k) {
                // Sign 1 is convolution, with kernel index k - j, and sign -1 is correlation, with
                // j - k. Adding length before the second remainder wraps negative indices: for
                // length 4, k = 0 and j = 1, the index -1 becomes 3.
                double direct = 0.0;
                for (int j = 0; j < length; ++j)
                    direct += x[static_cast<std::size_t>(j)] *
                              p[static_cast<std::size_t>(((sign > 0 ? k - j : j - k) % length + length) % length)];
                EXPECT_NEAR(y[static_cast<std::size_t>(k)], direct, 1e-12) << sign << " " << k;
            }
        }
        // Mode 9 undoes mode 1.
        std::vector<double> back = x;
        ASSERT_EQ(fft_real(1, back, table, length), 0);
        ASSERT_EQ(fft_real(9, back, table, length), 0);
        for (int k = 0; k < length; ++k) EXPECT_NEAR(back[static_cast<std::size_t>(k)], x[static_cast<std::size_t>(k)], 1e-13);
    }
}

TEST(MaxentSetup, PointSpreadShapesBeforeNormalisation) {
    // psf_shape replaces the distances in the array with the peak heights at those distances.
    std::vector<double> d = {0, 1, 2, 4};
    EXPECT_EQ(psf_shape(d, 0, 2.0, 1.0, 2.0, 1.0), 0);
    // A fraction of 1 is a pure Lorentzian, 1 / (1 + (d / w)^2): with w = 2 and d = 4 it gives 1 /
    // 5.
    const double lorentz[] = {1.0, 0.8, 0.5, 0.2};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(d[static_cast<std::size_t>(i)], lorentz[i], 1e-14);
    std::vector<double> g = {0, 3, 6};
    // A fraction of 0 is a pure Gaussian that halves at the half width, 2^-((d / w)^2): with w = 3
    // and d = 6 it gives 2^-4 = 0.0625.
    psf_shape(g, 0, 3.0, 0.0, 3.0, 0.0);
    EXPECT_NEAR(g[0], 1.0, 1e-15);
    EXPECT_NEAR(g[1], 0.5, 1e-15);
    EXPECT_NEAR(g[2], 0.0625, 1e-15);
    // Every fraction is 0.5 at the half width.
    for (double f : {0.25, 0.5, 0.75}) {
        std::vector<double> h = {1.5};
        psf_shape(h, 0, 1.5, f, 1.5, f);
        EXPECT_NEAR(h[0], 0.5, 1e-14) << f;
    }
}

TEST(MaxentSetup, PointSpreadFromSamplesAndNormalised) {
    const int hidden[] = {4};  // transform length 8
    const double samples[] = {1, 2, 5, 2, 1};
    const double* arrays[] = {samples};
    const std::int32_t counts[] = {5};
    SetupPsfWork w(1, hidden, setup_psf_shape(1.0, 1.0), arrays, counts);
    std::vector<double> table(w.work.begin(), w.work.begin() + 8);
    // The spectrum follows the table and the line buffer, each 8 long, so it starts at 16.
    std::vector<double> p(w.work.begin() + 16, w.work.begin() + 24);
    ASSERT_EQ(fft_real(8, p, table, 8), 0);  // back to the shape
    // The middle sample moves to index 0 and one side of the peak wraps round to the end of the
    // line. Dividing by 11, the sum of the samples, normalises it.
    const double expected[] = {5, 2, 1, 0, 0, 0, 1, 2};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(p[static_cast<std::size_t>(i)], expected[i] / 11.0, 1e-15) << i;

    // A model shape sums to 1 in magnitude too.
    const int hidden2[] = {20};
    SetupPsfWork m(1, hidden2, setup_psf_shape(2.0, 0.5));
    std::vector<double> t2(m.work.begin(), m.work.begin() + 64);
    std::vector<double> p2(m.work.begin() + 128, m.work.begin() + 192);
    ASSERT_EQ(fft_real(8, p2, t2, 64), 0);
    double sum = 0.0;
    for (double v : p2) sum += std::fabs(v);
    EXPECT_NEAR(sum, 1.0, 1e-13);
    // The half width is 2 points, so the value at index 2 is half the peak; normalising does not
    // change the ratio.
    EXPECT_NEAR(p2[2] / p2[0], 0.5, 1e-12);
}

double setup_psf_dot(std::span<const double> a, std::span<const double> b) {
    return std::inner_product(a.begin(), a.end(), b.begin(), 0.0);
}

TEST(MaxentSetup, TransposedIsTheAdjointIn1dAnd2d) {
    struct Case {
        int dims;
        int hidden[2];
        int data[2];
    };
    // The hidden grid is twice as fine as the data in each dimension. In two dimensions the sizes,
    // widths and fractions all differ between the axes, so mixing up the axes would show.
    for (const Case& c : {Case{1, {40, 0}, {20, 0}}, Case{2, {24, 16}, {12, 8}}}) {
        SCOPED_TRACE(c.dims);
        SetupPsfWork w(c.dims, c.hidden, setup_psf_shape(1.5, 0.7, 2.5, 0.3));
        const std::size_t nh = static_cast<std::size_t>(c.hidden[0]) * (c.dims > 1 ? c.hidden[1] : 1);
        const std::size_t nd = static_cast<std::size_t>(c.data[0]) * (c.dims > 1 ? c.data[1] : 1);
        const std::vector<double> x = setup_psf_random(nh, 11), y = setup_psf_random(nd, 12);
        // The forward transform gets a copy, so x still holds the original values for the second
        // dot product whatever happens to the input.
        std::vector<double> scratch = x, fx(nd), ty(nh);
        ASSERT_EQ(convolve_forward(c.dims, c.hidden, c.data, w.work, w.line(), scratch, fx), 0);
        ASSERT_EQ(convolve_transposed(c.dims, c.hidden, c.data, w.work, w.line(), y, ty), 0);
        // Two transforms are adjoint when (F x) . y equals x . (T y). Random vectors test this
        // without knowing either matrix.
        const double a = setup_psf_dot(fx, y), b = setup_psf_dot(x, ty);
        EXPECT_NEAR(a, b, 1e-12 * std::fabs(a));
    }
}

TEST(MaxentSetup, UnitPointSpreadReturnsTheInputAndBadGrids) {
    const int hidden[] = {10};
    // A single sample becomes a spike of height 1 at index 0, so convolving in either direction
    // changes nothing.
    const double one[] = {1.0};
    const double* arrays[] = {one};
    const std::int32_t counts[] = {1};
    SetupPsfWork w(1, hidden, setup_psf_shape(1.0, 1.0), arrays, counts);
    const std::vector<double> x = setup_psf_random(10, 3);
    std::vector<double> scratch = x, fx(10), back(10);
    ASSERT_EQ(convolve_forward(1, hidden, hidden, w.work, w.line(), scratch, fx), 0);
    ASSERT_EQ(convolve_transposed(1, hidden, hidden, w.work, w.line(), fx, back), 0);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_NEAR(back[i], x[i], 1e-14);

    // 6 hidden points are not a whole multiple of 4 data points, and both directions must refuse
    // such a grid.
    const int six[] = {6}, four[] = {4};
    SetupPsfWork w6(1, six, setup_psf_shape(1.0, 1.0));
    std::vector<double> h(6, 1.0), dd(4);
    EXPECT_EQ(convolve_forward(1, six, four, w6.work, w6.line(), h, dd), kMaxEntBadDimension);
    EXPECT_EQ(convolve_transposed(1, six, four, w6.work, w6.line(), dd, h), kMaxEntBadDimension);
    const int tiny[] = {1};
    std::vector<double> work(64);
    EXPECT_EQ(psf_setup(1, tiny, nullptr, nullptr, setup_psf_shape(1.0, 1.0), work), kMaxEntBadDimension);
}

TEST(MaxentSetup, NoiseEstimateAndDifferenceQuantile) {
    const std::vector<double> ramp = {0, 1, 3, 6, 10, 15};
    double v = 0.0;
    EXPECT_EQ(difference_quantile(ramp, 1, 0.5, &v), 0);
    // The neighbouring differences are 1, 2, 3, 4 and 5. The 0.5 quantile falls halfway between
    // the second and the third, not on the middle value 3.
    EXPECT_DOUBLE_EQ(v, 2.5);
    EXPECT_EQ(difference_quantile(ramp, 0, 0.5, &v), -1);
    EXPECT_EQ(difference_quantile(ramp, 21, 0.5, &v), -1);

    std::mt19937 gen(2024);
    std::normal_distribution<double> noise(0.0, 2.5);
    std::vector<double> data(4096);
    // The constant level of 1000 cancels in differences, so it must not affect the estimate.
    for (double& x : data) x = 1000.0 + noise(gen);
    double estimate = 0.0;
    ASSERT_EQ(noise_estimate(data, 3, &estimate), 0);
    EXPECT_NEAR(estimate, 2.5, 0.05 * 2.5);

    std::vector<double> acc(data.size());
    double sigma = 0.0;
    // A negative argument is a factor on the estimated noise, a positive one is the noise itself,
    // and 0 takes the estimate as it is.
    ASSERT_EQ(setup_noise_values(data, acc, -2.0, &sigma), 0);
    EXPECT_DOUBLE_EQ(sigma, 2.0 * estimate);
    ASSERT_EQ(setup_noise_values(data, acc, 0.5, &sigma), 0);
    EXPECT_EQ(sigma, 0.5);
    // The accuracy is the reciprocal of the noise: 1 / 0.5 = 2.
    EXPECT_EQ(acc.front(), 2.0);
    EXPECT_EQ(acc.back(), 2.0);
    ASSERT_EQ(setup_noise_values(data, acc, 0.0, &sigma), 0);
    EXPECT_DOUBLE_EQ(sigma, estimate);

    // Constant data have no differences: no noise, no accuracies.
    const std::vector<double> flat(100, 7.0);
    // The -1 marks the accuracies as untouched, so the test can tell that a failed call leaves
    // them alone, though it does set sigma to 0.
    std::vector<double> flat_acc(100, -1.0);
    EXPECT_EQ(setup_noise_values(flat, flat_acc, 0.0, &sigma), kMaxEntNoNoise);
    EXPECT_EQ(sigma, 0.0);
    EXPECT_EQ(flat_acc[0], -1.0);
    // A factor does not help, because 3 times an estimate of 0 is still 0.
    EXPECT_EQ(setup_noise_values(flat, flat_acc, -3.0, &sigma), kMaxEntNoNoise);
}

}  // namespace
