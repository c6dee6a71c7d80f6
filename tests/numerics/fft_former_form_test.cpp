// The FFT routines against the trigonometric-recurrence transforms they
// replaced (kept here as the reference): the same values within 1e-12 of
// the largest magnitude, for every power of two up to 65,536, both signs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "numerics/lib_1d_jres.h"

namespace {

constexpr double fftr_kTwoPi = 6.28318530717959;

// A power of two has one bit set, so n & (n - 1) clears it to 0: 8 & 7 is 0, 12 & 11 is 8. A
// length of 1 is refused here, and the complex transform lets it through by itself.
bool fftr_is_power_of_two(int n) { return n >= 2 && (n & (n - 1)) == 0; }

// In-place complex transform of nn values, with real and imaginary parts alternating from element
// 1 on; element 0 is not used. Nothing is scaled, so a transform with one sign followed by the
// other returns nn times the input. Unsuitable lengths and short spans leave the data unchanged.
void fftr_complex(std::span<double> data, int nn, int isign) {
    if (!fftr_is_power_of_two(nn) && nn != 1) return;
    const long n = 2L * nn;
    if (static_cast<long>(data.size()) < n + 1) return;
    long j = 1;
    for (long i = 1; i < n; i += 2) {
        // Puts the values in bit-reversed order. j is the reversed partner of i, and the test j >
        // i swaps each pair once; without it the second visit would undo the swap. With four
        // values only the second and third change places.
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        long m = nn;
        // Adds one to j from the top bit downwards: leading set bits are cleared until a clear one
        // is found, which is then set.
        while (m >= 2 && j > m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
    // Joins transforms of length mmax / 2 into ones of twice that length until a single one of
    // length nn is left.
    long mmax = 2;
    while (n > mmax) {
        const long istep = mmax << 1;
        const double theta = isign * (fftr_kTwoPi / mmax);
        double wtemp = std::sin(0.5 * theta);
        // This is cos(theta) - 1, written with the half angle so that no digits are lost for small
        // angles.
        const double wpr = -2.0 * wtemp * wtemp;
        const double wpi = std::sin(theta);
        double wr = 1.0, wi = 0.0;
        for (long m = 1; m < mmax; m += 2) {
            for (long i = m; i <= n; i += istep) {
                const long k = i + mmax;
                const double tempr = wr * data[k] - wi * data[k + 1];
                const double tempi = wr * data[k + 1] + wi * data[k];
                data[k] = data[i] - tempr;
                data[k + 1] = data[i + 1] - tempi;
                data[i] += tempr;
                data[i + 1] += tempi;
            }
            // The old real part is kept because the line for wi still needs it after wr has
            // changed.
            wtemp = wr;
            wr = wr * wpr - wi * wpi + wr;
            wi = wi * wpr + wtemp * wpi + wi;
        }
        mmax = istep;
    }
}

// Transforms n real values as n / 2 complex ones and separates the mixed spectra afterwards. For
// the other sign the steps run in reverse: the spectra are mixed first and the complex transform
// comes last.
void fftr_real_half(std::span<double> data, int n, int isign) {
    if (!fftr_is_power_of_two(n) || static_cast<long>(data.size()) < n + 1L) return;
    const double c1 = 0.5;
    double c2 = 0.0;
    double theta = M_PI / static_cast<double>(n >> 1);
    if (isign == 1) {
        c2 = -0.5;
        fftr_complex(data, n >> 1, 1);
    } else {
        c2 = 0.5;
        theta = -theta;
    }
    double wtemp = std::sin(0.5 * theta);
    const double wpr = -2.0 * wtemp * wtemp;
    const double wpi = std::sin(theta);
    double wr = 1.0 + wpr, wi = wpi;
    const int np3 = n + 3;
    for (int i = 2; i <= (n >> 2); ++i) {
        // Pairs each frequency with its mirror image. For n = 8 only i = 2 occurs and joins
        // elements 3, 4 with 7, 8; the middle pair 5, 6 is its own mirror and stays as it is.
        const int i1 = i + i - 1, i2 = 1 + i1, i3 = np3 - i2, i4 = 1 + i3;
        const double h1r = c1 * (data[i1] + data[i3]);
        const double h1i = c1 * (data[i2] - data[i4]);
        const double h2r = -c2 * (data[i2] + data[i4]);
        const double h2i = c2 * (data[i1] - data[i3]);
        data[i1] = h1r + wr * h2r - wi * h2i;
        data[i2] = h1i + wr * h2i + wi * h2r;
        data[i3] = h1r - wr * h2r + wi * h2i;
        data[i4] = -h1i + wr * h2i + wi * h2r;
        wtemp = wr;
        wr = wr * wpr - wi * wpi + wr;
        wi = wi * wpr + wtemp * wpi + wi;
    }
    const double h1r = data[1];
    if (isign == 1) {
        // The lowest and highest frequencies have no imaginary part, so their real parts share
        // elements 1 and 2. The other branch takes them apart again with a factor of one half.
        data[1] = h1r + data[2];
        data[2] = h1r - data[2];
    } else {
        data[1] = c1 * (h1r + data[2]);
        data[2] = c1 * (h1r - data[2]);
        fftr_complex(data, n >> 1, -1);
    }
}

double fftr_largest(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

void fftr_expect_same(const std::vector<double>& now, const std::vector<double>& before) {
    // The tolerance follows the largest reference value, since rounding errors spread over the
    // whole result and small elements cannot be held to their own size.
    const double tolerance = 1e-12 * fftr_largest(before);
    for (std::size_t i = 1; i < now.size(); ++i) ASSERT_NEAR(now[i], before[i], tolerance) << "element " << i;
}

TEST(FftAgainstFormerForm, ComplexAndRealTransformsBothSigns) {
    std::mt19937 gen(17);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int n = 1; n <= 65536; n *= 2) {
        SCOPED_TRACE(n);
        std::vector<double> complex(2 * static_cast<std::size_t>(n) + 1), real(static_cast<std::size_t>(n) + 1);
        for (std::size_t i = 1; i < complex.size(); ++i) complex[i] = u(gen);
        for (std::size_t i = 1; i < real.size(); ++i) real[i] = u(gen);
        for (int sign : {1, -1}) {
            std::vector<double> now = complex, before = complex;
            fft_complex(now, n, sign);
            fftr_complex(before, n, sign);
            fftr_expect_same(now, before);
            // A length of 1 is valid for the complex transform but not for the real one.
            if (n < 2) continue;
            now = real;
            before = real;
            fft_real_half(now, n, sign);
            fftr_real_half(before, n, sign);
            fftr_expect_same(now, before);
        }
    }
}

// The transform on aligned storage (read in place) and on a plain vector
// (through an aligned copy): the same values bit for bit, and within 1e-12
// of the largest magnitude of a direct sum in long double.
TEST(FftAgainstFormerForm, AlignedStorageGivesTheDirectSum) {
    std::mt19937 gen(23);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (int n : {8, 256, 1024}) {
        SCOPED_TRACE(n);
        FftValues aligned(2 * static_cast<std::size_t>(n) + 1);
        for (std::size_t i = 1; i < aligned.size(); ++i) aligned[i] = 100.0 * std::sin(0.3 * i) + noise(gen);
        // The first value used is element 1, so it is this one, not element 0, that has to lie on
        // a 64-byte boundary.
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(aligned.data() + 1) % 64, 0u);
        for (int sign : {1, -1}) {
            std::vector<double> plain(aligned.begin(), aligned.end());
            FftValues now = aligned;
            fft_complex(now, n, sign);
            fft_complex(plain, n, sign);
            // Element 0 is left out; the others must be equal exactly, so the way the data are
            // stored may not influence the arithmetic.
            EXPECT_TRUE(std::equal(now.begin() + 1, now.end(), plain.begin() + 1));
            std::vector<double> direct(now.size());
            for (int k = 0; k < n; ++k) {
                long double re = 0.0L, im = 0.0L;
                for (int j = 0; j < n; ++j) {
                    // j * k is reduced modulo n first, which keeps the angle within one turn and
                    // the sine and cosine accurate.
                    const long double angle = sign * 2.0L * std::acos(-1.0L) * ((static_cast<long long>(j) * k) % n) / n;
                    const long double x = aligned[2 * j + 1], y = aligned[2 * j + 2];
                    re += x * std::cos(angle) - y * std::sin(angle);
                    im += x * std::sin(angle) + y * std::cos(angle);
                }
                direct[2 * k + 1] = static_cast<double>(re);
                direct[2 * k + 2] = static_cast<double>(im);
            }
            fftr_expect_same(std::vector<double>(now.begin(), now.end()), direct);
        }
    }
}

TEST(FftAgainstFormerForm, RefusedSizesLeaveTheDataAlone) {
    // 26 elements would be enough for 12 complex values, which need 25, so the first call below
    // can be refused for its length alone. The 16 complex and the 32 real values both need 33.
    std::vector<double> data(26, 1.5);
    const std::vector<double> original = data;
    fft_complex(data, 12, 1);   // not a power of two
    fft_complex(data, 16, 1);   // span too short for 16 values
    fft_real_half(data, 0, 1);
    fft_real_half(data, 32, -1);
    EXPECT_EQ(data, original);
}

// Without FFTW the transforms run by the recurrence (the former form, bit
// for bit); with it they agree to 1e-12. The sizes are used by no other test,
// so that they are planned here first.
TEST(FftAgainstFormerForm, WithoutTheFftwLibraryTheOwnTransformRuns) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    auto values = [&](int n) {
        std::vector<double> v(2 * static_cast<std::size_t>(n) + 1);
        for (std::size_t i = 1; i < v.size(); ++i) v[i] = u(gen);
        return v;
    };
    // The name has to be set before the first transform below, which is when the missing library
    // shows.
    fft_library_name_set("libvexa_missing_fftw.so.3");
    const int n_missing = 1 << 17;
    std::vector<double> now = values(n_missing), before = now;
    fft_complex(now, n_missing, 1);
    fftr_complex(before, n_missing, 1);
    EXPECT_FALSE(fft_library_loaded());
    // An exact comparison: the built-in transform has to perform the same operations in the same
    // order as the reference.
    EXPECT_EQ(now, before);
    std::vector<double> real_now = values(n_missing), real_before = real_now;
    // values() supplies more elements than a real transform of this length touches; the rest must
    // stay unchanged and is compared as well.
    fft_real_half(real_now, n_missing, -1);
    fftr_real_half(real_before, n_missing, -1);
    EXPECT_EQ(real_now, real_before);

    // Null goes back to the default name, and the following transform must find the library
    // although the earlier attempt failed. The test therefore needs FFTW to be installed.
    fft_library_name_set(nullptr);
    const int n_loaded = 1 << 18;
    now = values(n_loaded);
    before = now;
    fft_complex(now, n_loaded, -1);
    fftr_complex(before, n_loaded, -1);
    EXPECT_TRUE(fft_library_loaded());
    fftr_expect_same(now, before);
}

}  // namespace
