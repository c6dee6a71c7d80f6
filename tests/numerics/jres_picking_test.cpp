// FFT routines, deconvolution, Burg's method, the local-maximum search and
// the two resolution-enhanced peak pickers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "numerics/lib_1d_jres.h"
#include "numerics/lib_1d_lineshape.h"

namespace {

// Reference transform by direct summation. The sign is that of the exponent and nothing is scaled,
// so a forward and a backward pass together multiply the input by n.
std::vector<std::complex<double>> jr_naive_dft(const std::vector<std::complex<double>>& x, int sign) {
    const int n = static_cast<int>(x.size());
    std::vector<std::complex<double>> out(n);
    for (int k = 0; k < n; ++k) {
        std::complex<double> s = 0.0;
        for (int j = 0; j < n; ++j) s += x[j] * std::polar(1.0, sign * 2.0 * M_PI * j * k / n);
        out[k] = s;
    }
    return out;
}

TEST(JresFft, ComplexAndRealTransformsEqualTheNaiveDft) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int n = 8; n <= 4096; n *= 2) {
        SCOPED_TRACE(n);
        std::vector<std::complex<double>> x(n);
        // The tested routines use 1-based arrays, so element 0 stays unused; complex value j has
        // its real part at 2j + 1 and its imaginary part at 2j + 2.
        std::vector<double> packed(2 * n + 1), real(n + 1);
        for (int j = 0; j < n; ++j) {
            x[j] = {u(gen), u(gen)};
            packed[2 * j + 1] = x[j].real();
            packed[2 * j + 2] = x[j].imag();
            real[j + 1] = x[j].real();
        }
        const std::vector<double> original = packed, original_real = real;
        const auto f = jr_naive_dft(x, +1);
        double largest = 0.0;
        for (const auto& v : f) largest = std::max(largest, std::abs(v));
        fft_complex(packed, n, 1);
        for (int k = 0; k < n; ++k) {
            ASSERT_NEAR(packed[2 * k + 1], f[k].real(), 1e-9 * largest);
            ASSERT_NEAR(packed[2 * k + 2], f[k].imag(), 1e-9 * largest);
        }
        fft_complex(packed, n, -1);
        // Neither direction scales, so the round trip returns n times the input.
        for (int i = 1; i <= 2 * n; ++i) ASSERT_NEAR(packed[i] / n, original[i], 1e-12);

        std::vector<std::complex<double>> xr(n);
        for (int j = 0; j < n; ++j) xr[j] = x[j].real();
        const auto fr = jr_naive_dft(xr, +1);
        fft_real_half(real, n, 1);
        // For real input the values at the frequencies 0 and n / 2 are purely real and share the
        // first pair of elements. The frequencies between them follow as pairs of real and
        // imaginary parts.
        EXPECT_NEAR(real[1], fr[0].real(), 1e-9 * largest);
        EXPECT_NEAR(real[2], fr[n / 2].real(), 1e-9 * largest);
        for (int k = 1; k < n / 2; ++k) {
            ASSERT_NEAR(real[2 * k + 1], fr[k].real(), 1e-9 * largest);
            ASSERT_NEAR(real[2 * k + 2], fr[k].imag(), 1e-9 * largest);
        }
        fft_real_half(real, n, -1);
        // The round trip of the real transform returns n / 2 times the input, not n times.
        for (int i = 1; i <= n; ++i) ASSERT_NEAR(real[i] * 2.0 / n, original_real[i], 1e-12);
    }
}

TEST(JresFft, ConvolutionWithAUnitResponseIsTheWindowedData) {
    const int n = 64;
    std::mt19937 gen(8);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> data(n + 1), response(n + 1, 0.0), ans(2 * n + 1);
    for (int i = 1; i <= n; ++i) data[i] = u(gen);
    // A response of 1 at the first point leaves the data as they are, so only the window changes
    // the result.
    response[1] = 1.0;
    ASSERT_EQ(convlv(data, n, response, 1, 1, ans, 3, 0.0), 0);
    // Reference: the packed transform, windowed element by element, inverted.
    std::vector<std::complex<double>> x(n);
    for (int j = 0; j < n; ++j) x[j] = data[j + 1];
    const auto f = jr_naive_dft(x, +1);
    std::vector<double> packed(n + 3);
    for (int k = 0; k <= n / 2; ++k) {
        packed[2 * k + 1] = f[k].real();
        packed[2 * k + 2] = f[k].imag();
    }
    // The window runs over array elements, not over frequencies, so the two parts of one value get
    // different weights: with n = 64, elements 3 and 4 are scaled by cos(2 pi / 128) and cos(3 pi
    // / 128). The pair for frequency n / 2 lies past the loop and stays unchanged.
    for (int k = 0; k < n; ++k) packed[k + 1] *= std::cos(k * M_PI / (2.0 * n));
    std::vector<std::complex<double>> spectrum(n);
    for (int k = 0; k <= n / 2; ++k) spectrum[k] = {packed[2 * k + 1], packed[2 * k + 2]};
    // The mirrored conjugates make the inverse transform real, as the data are.
    for (int k = 1; k < n / 2; ++k) spectrum[n - k] = std::conj(spectrum[k]);
    spectrum[n / 2] = spectrum[n / 2].real();
    const auto back = jr_naive_dft(spectrum, -1);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(ans[i + 1], back[i].real() / n, 1e-10) << i;

    std::vector<double> zero(n + 1, 0.0);
    // Direction -1 divides by the spectrum of the response, which is zero here. The calls after it
    // pass direction 0, the response lengths 2 and 65 with n = 64, and a 1 in place of the 3 used
    // before.
    EXPECT_EQ(convlv(data, n, zero, 1, -1, ans, 3, 0.0), -1);
    EXPECT_EQ(convlv(data, n, response, 1, 0, ans, 3, 0.0), -1);
    EXPECT_EQ(convlv(data, n, response, 2, 1, ans, 3, 0.0), -1);
    EXPECT_EQ(convlv(data, n, response, 65, 1, ans, 3, 0.0), -1);
    EXPECT_EQ(convlv(data, n, response, 1, 1, ans, 1, 0.0), -1);
}

TEST(JresPicking, LocalMaximaGuardsPlateausAndCapacity) {
    // The list is three columns of kClistLength laid end to end: c0 below holds 1-based points and
    // c2 the intensities. The first and last entries are the markers -65536 and 65536 and are
    // included in count, so peaks occupy the entries 1 to count - 2.
    std::vector<std::int32_t> clist(3 * kClistLength, 7);
    int count = 0;
    // Points 0..19 (d[i + 1]); threshold 10.
    std::vector<double> d(22, 0.0);
    auto at = [&](int i, double v) { d[i + 1] = v; };
    at(3, 50);  // the first possible candidate with half 3 and first 0
    at(6, 20);
    at(7, 20);  // a plateau: no peak
    at(10, 30);
    at(12, 30);  // an equal value two points away does not prevent one
    at(15, 10);  // equal to the threshold
    at(16, 60);  // last - 4 with last 20
    clist_local_maxima(clist, &count, 0, 20, 3, 10, d, nullptr);
    const std::int32_t* c0 = clist.data();
    const std::int32_t* c1 = c0 + kClistLength;
    const std::int32_t* c2 = c1 + kClistLength;
    EXPECT_EQ(c0[0], -65536);
    EXPECT_EQ(c1[0], -65536);
    EXPECT_EQ(c2[0], 0);
    std::vector<int> found;
    for (int i = 1; i < count - 1; ++i) found.push_back(c0[i]);
    EXPECT_EQ(found, (std::vector<int>{4, 11, 13, 17}));
    EXPECT_EQ(c1[1], 1);
    EXPECT_EQ(c2[1], 50);
    EXPECT_EQ(c0[count - 1], 65536);
    EXPECT_EQ(c1[count - 1], 65536);
    // The point at threshold: 15 with value 10 is lower than 16, no peak;
    // alone it is accepted.
    std::vector<double> t(12, 0.0);
    t[6] = 10;
    clist_local_maxima(clist, &count, 0, 11, 1, 10, t, nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(c0[1], 6);

    // Alternating values: more maxima than the list holds.
    std::vector<double> zig(2 * 70000 + 4, 0.0);
    for (std::size_t i = 2; i < zig.size(); i += 2) zig[i] = 5;
    clist_local_maxima(clist, &count, 0, 2 * 70000, 1, 1, zig, nullptr);
    // With the list full, the closing marker still takes the last entry, which leaves room for
    // 65534 peaks.
    EXPECT_EQ(count, 65536);
    EXPECT_EQ(c0[65535], 65536);
}

TEST(JresPicking, BurgRecoversAnAr2ProcessAndWindowsApply) {
    std::mt19937 gen(17);
    std::normal_distribution<double> e(0.0, 1.0);
    const int n = 4096;
    std::vector<double> x(n + 1, 0.0);
    double x1 = 0.0, x2 = 0.0;
    // Each value depends on the two before it plus unit noise. The first 200 are dropped so that
    // the effect of starting from zeros has died away.
    for (int i = 1; i <= n + 200; ++i) {
        const double v = 1.5 * x1 - 0.75 * x2 + e(gen);
        x2 = x1;
        x1 = v;
        if (i > 200) x[i - 200] = v;
    }
    std::vector<double> d(n + 1, 0.0);
    int order = 2;
    double xms = 0.0;
    ASSERT_EQ(burg_coefficients(x, n, &order, &xms, d, 0), 0);
    // d[1] and d[2] estimate the weights of the two previous values, and xms the variance of the
    // noise.
    EXPECT_NEAR(d[1], 1.5, 0.03);
    EXPECT_NEAR(d[2], -0.75, 0.03);
    EXPECT_NEAR(xms, 1.0, 0.05);
    ASSERT_EQ(burg_coefficients(x, n, &order, &xms, d, 1), 0);
    EXPECT_GE(order, 2);
    EXPECT_LE(order, 6);
    // The power of the model is xms over the squared size of 1 - 1.5 z + 0.75 z^2. At frequency 0
    // that is about 1 / 0.25^2 = 16, at 0.5 about 1 / 3.25^2 = 0.09.
    EXPECT_GT(burg_power(0.0, d, order, xms), burg_power(0.5, d, order, xms));

    const int N = 16;
    for (int code = 0; code <= 7; ++code) {
        std::vector<double> v(N + 1, 2.0);
        apodise(v, N, code);
        for (int k = 0; k < N; ++k) {
            // The windows of codes 1 to 6 are laid over N - 1 = 15 intervals, which makes them
            // symmetric: in case 1 both k = 7 and k = 8 give 14 / 15. Code 0 uses N instead and
            // only falls.
            const double m = N - 1;
            double w = 0.0;
            switch (code) {
                case 0: w = std::cos(k * M_PI / (2.0 * N)); break;
                case 1: w = 2.0 * k / m <= 1.0 ? 2.0 * k / m : 2.0 - 2.0 * k / m; break;
                case 2: w = 0.42 - 0.5 * std::cos(2 * M_PI * k / m) + 0.08 * std::cos(4 * M_PI * k / m); break;
                case 3:
                    w = 0.35875 - 0.48829 * std::cos(2 * M_PI * k / m) + 0.14128 * std::cos(4 * M_PI * k / m) -
                        0.01168 * std::cos(6 * M_PI * k / m);
                    break;
                case 4: w = 0.54 - 0.46 * std::cos(2 * M_PI * k / m); break;
                case 5: w = 0.5 - 0.5 * std::cos(2 * M_PI * k / m); break;
                // Unlike case 1, this triangle does not reach zero at its ends: k = 0 gives t =
                // -7.5 / 8.5 and a weight of about 0.12.
                case 6: {
                    const double t = (k - m / 2.0) / (m / 2.0 + 1.0);
                    w = t <= 0.0 ? 1.0 + t : 1.0 - t;
                    break;
                }
                default: w = 2.0; break;  // unchanged: 2.0 = 0.5 x w x 2 with w 2
            }
            // For codes 0 to 6 the routine also halves the data, so an input of 2.0 comes back as
            // the bare weight w.
            EXPECT_NEAR(v[k + 1], code == 7 ? 2.0 : 2.0 * 0.5 * w, 1e-15) << code << " " << k;
        }
    }
}

// The three largest list entries (by intensity) as 1-based points.
std::vector<int> jr_top_three(const std::vector<std::int32_t>& clist, int count, double* fourth_ratio) {
    // The intensity comes first in each pair, so the reverse sort puts the strongest peak in
    // front. The loop below leaves out the two end markers of the list.
    std::vector<std::pair<int, int>> peaks;
    for (int i = 1; i < count - 1; ++i) peaks.push_back({clist[2 * kClistLength + i], clist[i]});
    std::sort(peaks.rbegin(), peaks.rend());
    std::vector<int> top;
    for (int i = 0; i < 3 && i < static_cast<int>(peaks.size()); ++i) top.push_back(peaks[i].second);
    std::sort(top.begin(), top.end());
    *fourth_ratio = peaks.size() > 3 ? static_cast<double>(peaks[3].first) / peaks[0].first : 0.0;
    return top;
}

TEST(JresPicking, FourierSelfDeconvolutionFindsTheLines) {
    const int n = 1024;
    std::vector<std::int32_t> data(n);
    const double lines[3][4] = {{300, 1e6, 4, 0.5}, {320, 6e5, 4, 0.5}, {700, 8e5, 4, 0.5}};
    for (int i = 0; i < n; ++i) {
        double v = 0.0;
        for (const auto& l : lines) v += mixed4_line(i, l);
        data[i] = static_cast<std::int32_t>(v);
    }
    const std::int32_t largest = *std::max_element(data.begin() + 100, data.begin() + 900);
    std::vector<std::int32_t> clist(3 * kClistLength), out(n);
    int count = 0;
    ASSERT_EQ(fit_jres_spectrum(data.data(), n, 100, 900, static_cast<int>(0.005 * largest), 0.5, 4.0, 0, 3, clist,
                                &count, out.data()),
              0);
    double fourth = 1.0;
    EXPECT_EQ(jr_top_three(clist, count, &fourth), (std::vector<int>{301, 321, 701}));
    // The weakest true line has 60 % of the strongest height, so a fourth peak below 5 % cannot be
    // confused with one of the three.
    EXPECT_LT(fourth, 0.05);
    // The enhanced spectrum is scaled so that its maximum within the range matches that of the
    // input.
    EXPECT_NEAR(*std::max_element(out.begin() + 100, out.begin() + 900), largest, 1.0);
    // The length 1000 is not a power of two and is refused.
    EXPECT_EQ(fit_jres_spectrum(data.data(), 1000, 100, 900, 0, 0.5, 4.0, 0, 3, clist, &count, nullptr), -1);
}

TEST(JresPicking, BurgEstimateFindsTheLinesOnTheInputGrid) {
    const int n = 512;
    std::vector<std::int32_t> data(n);
    const double lines[3][3] = {{100, 1e6, 3}, {250, 6e5, 3}, {400, 8e5, 3}};
    for (int i = 0; i < n; ++i) {
        double v = 0.0;
        for (const auto& l : lines) v += lorentz_line(i, l);
        data[i] = static_cast<std::int32_t>(v);
    }
    std::vector<std::int32_t> clist(3 * kClistLength), out(n, 9);
    int count = 0, range[2] = {-1, -1};
    ASSERT_EQ(fit_jres_minimum(data.data(), n, 0, 512, 3, 0, 3, clist, &count, range, out.data(), n), 0);
    EXPECT_EQ(range[0], 0);
    EXPECT_EQ(range[1], 512);
    double fourth = 1.0;
    EXPECT_EQ(jr_top_three(clist, count, &fourth), (std::vector<int>{101, 251, 401}));
    std::vector<std::int32_t> out2(n, 9);
    ASSERT_EQ(fit_jres_minimum(data.data(), n, 50, 450, 3, 0, 3, clist, &count, range, out2.data(), n), 0);
    // Outside the range 50 to 450 the output is set to 0; elements left alone would still show the
    // fill value 9.
    EXPECT_EQ(out2[10], 0);
    EXPECT_EQ(out2[480], 0);
    // A single data point is refused, and so is a range that ends past the 512 points.
    EXPECT_EQ(fit_jres_minimum(data.data(), 1, 0, 1, 3, 0, 3, clist, &count, range, nullptr, 1), -1);
    EXPECT_EQ(fit_jres_minimum(data.data(), n, 0, 513, 3, 0, 3, clist, &count, range, nullptr, n), -1);
}

}  // namespace
