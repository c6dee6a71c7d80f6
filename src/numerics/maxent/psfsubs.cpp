/*
 * Real Fourier transforms of power-of-two length, and the point-spread spectra made with them.
 * fft_init has to fill a table before fft_real accepts it, since fft_real checks the tag and
 * length in the first two elements. A real line is transformed as half as many complex points,
 * with one extra pass that splits or rejoins its spectrum. psf_setup lays a shape around element
 * 0, normalises it and transforms it in place, ready for spectrum_multiply. No state is kept
 * between calls; everything lies in the caller's spans.
 */
#include "numerics/maxent/psfsubs.h"

#include <cmath>
#include <utility>

#include "numerics/maxent/setup.h"

namespace {

bool power_of_two(int n) { return n >= 2 && (n & (n - 1)) == 0; }

// The pair of the angle half way between two pairs: their normalised sum.
// Fills the pairs of angle indices lo < k < hi of a table for length n
// (angle 2 pi k / n), pair k at elements 2k and 2k + 1.
void fill_twiddles(std::span<double> table, int lo, double c_lo, double s_lo, int hi, double c_hi, double s_hi) {
    // Nothing lies strictly between the ends. A span that is a power of two halves down to 1
    // without remainder, so each mid is the exact half-way index.
    if (hi - lo < 2) return;
    const int mid = lo + (hi - lo) / 2;
    // The sum of two unit vectors points along their bisector, and dividing by its length puts it
    // back on the circle. For table length 16 the first call joins (1, 0) and (0, 1) into (0.7071,
    // 0.7071) at index 2, 45 degrees; the recursion then fills 1 and 3.
    double c = c_lo + c_hi, s = s_lo + s_hi;
    const double norm = std::sqrt(c * c + s * s);
    c /= norm;
    s /= norm;
    table[2 * static_cast<std::size_t>(mid)] = c;
    table[2 * static_cast<std::size_t>(mid) + 1] = s;
    fill_twiddles(table, lo, c_lo, s_lo, mid, c, s);
    fill_twiddles(table, mid, c, s, hi, c_hi, s_hi);
}

// Cosine and sine of the angle 2 pi k / n for 0 <= k <= n / 2, n the
// table's length: the first quarter from the table, the second by symmetry.
struct Twiddles {
    std::span<const double> table;
    int quarter;
    std::pair<double, double> at(int k) const {
        // These pairs are not in the table: the place of pair 0 holds the tag and the length, and
        // fill_twiddles writes only between its ends.
        if (k == 0) return {1.0, 0.0};
        if (k == quarter) return {0.0, 1.0};
        if (k == 2 * quarter) return {-1.0, 0.0};
        if (k < quarter) return {table[2 * static_cast<std::size_t>(k)], table[2 * static_cast<std::size_t>(k) + 1]};
        // cos(pi - a) = -cos(a) and sin(pi - a) = sin(a). With quarter 4, k = 6 reads pair 2 (45
        // degrees) and returns 135 degrees.
        const int m = 2 * quarter - k;
        return {-table[2 * static_cast<std::size_t>(m)], table[2 * static_cast<std::size_t>(m) + 1]};
    }
};

// In-place complex transform of n points stored as (re, im) pairs;
// sign -1 forward, +1 inverse, unscaled.
void complex_transform(double* z, int n, int sign, const Twiddles& tw, int table_length) {
    // Bit-reversal order: j counts upwards with its bits mirrored, so for n = 8 the indices i = 1,
    // 2, 3 meet j = 4, 2, 6. Swapping only when i < j keeps a pair from being swapped back.
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(z[2 * i], z[2 * j]);
            std::swap(z[2 * i + 1], z[2 * j + 1]);
        }
    }
    for (int m = 2; m <= n; m *= 2) {
        const int half = m / 2;
        // A table made for a longer transform serves a shorter one by striding through it; j *
        // step stays below table_length / 2, the range at() covers.
        const int step = table_length / m;
        for (int j = 0; j < half; ++j) {
            const auto [c, s] = tw.at(j * step);
            const double wr = c, wi = sign * s;
            for (int a = j; a < n; a += m) {
                const int b = a + half;
                const double tr = wr * z[2 * b] - wi * z[2 * b + 1];
                const double ti = wr * z[2 * b + 1] + wi * z[2 * b];
                // Point b is written first because it needs the old value of point a, which the
                // next lines overwrite.
                z[2 * b] = z[2 * a] - tr;
                z[2 * b + 1] = z[2 * a + 1] - ti;
                z[2 * a] += tr;
                z[2 * a + 1] += ti;
            }
        }
    }
}

// Forward: the line as n / 2 complex points, transformed, then split into
// the spectrum of the real line.
void real_forward(double* x, int length, const Twiddles& tw, int table_length) {
    const int n = length / 2;
    complex_transform(x, n, -1, tw, table_length);
    // After the complex transform these are the sums of the even and of the odd elements. Their
    // sum is the zero-frequency term and their difference the term at length / 2.
    const double r0 = x[0], i0 = x[1];
    x[0] = r0 + i0;
    x[1] = r0 - i0;
    const int step = table_length / length;
    // Coefficients k and n - k each depend on both stored points, so all four values are read
    // before any is written. At k = n / 2 the two coincide and are written once.
    for (int k = 1; 2 * k <= n; ++k) {
        const int j = n - k;
        const double ar = x[2 * k], ai = x[2 * k + 1], br = x[2 * j], bi = x[2 * j + 1];
        // (er, ei) is coefficient k of the even elements and (orr, oi) that of the odd ones. The
        // odd part is turned by the angle -2 pi k / length before it is added.
        const double er = (ar + br) / 2, ei = (ai - bi) / 2;
        const double orr = (ai + bi) / 2, oi = -(ar - br) / 2;
        const auto [c, s] = tw.at(k * step);
        const double wr = c * orr + s * oi, wi = c * oi - s * orr;
        x[2 * k] = er + wr;
        x[2 * k + 1] = ei + wi;
        if (j != k) {
            x[2 * j] = er - wr;
            x[2 * j + 1] = -(ei - wi);
        }
    }
}

// Inverse of the scaled forward: the line whose scaled spectrum x holds.
void real_inverse(double* x, int length, const Twiddles& tw, int table_length) {
    const int n = length / 2;
    const double y0 = x[0], yn = x[1];
    x[0] = y0 + yn;
    x[1] = y0 - yn;
    const int step = table_length / length;
    for (int k = 1; 2 * k <= n; ++k) {
        const int j = n - k;
        const double ar = x[2 * k], ai = x[2 * k + 1], br = x[2 * j], bi = x[2 * j + 1];
        const double er = (ar + br) / 2, ei = (ai - bi) / 2;
        const double dr = (ar - br) / 2, di = (ai + bi) / 2;
        const auto [c, s] = tw.at(k * step);
        const double orr = c * dr - s * di, oi = c * di + s * dr;
        x[2 * k] = er - oi;
        x[2 * k + 1] = ei + orr;
        if (j != k) {
            x[2 * j] = er + oi;
            x[2 * j + 1] = -ei + orr;
        }
    }
    complex_transform(x, n, 1, tw, table_length);
}

void scale_spectrum(double* x, int length) {
    const double edge = 1.0 / length, inner = 2.0 / length;
    x[0] *= edge;
    x[1] *= edge;
    for (int i = 2; i < length; ++i) x[i] *= inner;
}

}  // namespace

int fft_init(std::span<double> table, int length) {
    if (!power_of_two(length)) return kMaxEntBadLength;
    if (table.size() < static_cast<std::size_t>(length)) return kMaxEntBadTable;
    // Pairs fill only elements 2 to length / 2 - 1; the rest of the table stays zero.
    for (int i = 0; i < length; ++i) table[static_cast<std::size_t>(i)] = 0.0;
    table[0] = kFftTableTag;
    table[1] = length;
    // Pairs of the first quarter circle, halving from (1, 0) and (0, 1).
    fill_twiddles(table, 0, 1.0, 0.0, length / 4, 0.0, 1.0);
    return 0;
}

int fft_real(int mode, std::span<double> line, std::span<const double> table, int length) {
    if (!power_of_two(length)) return kMaxEntBadLength;
    if (table.size() < 2 || table[0] != kFftTableTag || table[1] < length ||
        table.size() < static_cast<std::size_t>(table[1]) || !power_of_two(static_cast<int>(table[1])))
        return kMaxEntBadTable;
    if (mode != kFftForward && mode != kFftForwardScaled && mode != kFftInverse && mode != kFftInverseScaled)
        return kMaxEntBadMode;
    if (line.size() < static_cast<std::size_t>(length)) return kMaxEntBadLength;
    const int table_length = static_cast<int>(table[1]);
    const Twiddles tw{table, table_length / 4};
    double* x = line.data();
    if (mode == kFftForward || mode == kFftForwardScaled) {
        real_forward(x, length, tw, table_length);
        if (mode == kFftForwardScaled) scale_spectrum(x, length);
    } else {
        if (mode == kFftInverseScaled) scale_spectrum(x, length);
        real_inverse(x, length, tw, table_length);
    }
    return 0;
}

// The conjugate turns the convolution into a correlation, which is its transpose. A line or
// spectrum shorter than length leaves the line unchanged.
void spectrum_multiply(int sign, std::span<double> line, std::span<const double> psf, int length) {
    if (length < 2 || line.size() < static_cast<std::size_t>(length) || psf.size() < static_cast<std::size_t>(length))
        return;
    // Two separate real terms share this pair, so a complex product would mix them.
    line[0] *= psf[0];
    line[1] *= psf[1];
    const double conj = sign < 0 ? -1.0 : 1.0;
    for (std::size_t k = 2; k + 1 < static_cast<std::size_t>(length); k += 2) {
        const double ar = line[k], ai = line[k + 1];
        const double br = psf[k], bi = conj * psf[k + 1];
        line[k] = ar * br - ai * bi;
        line[k + 1] = ar * bi + ai * br;
    }
}

// With a = (2^f - 1) / (f w^2) and u = f a x^2, the shape (1 + u)^(-1/f) equals exp(-a x^2
// log1p(u) / u), which stays finite as f goes to 0. For f = 1 and x = w, u is 1 and the result
// exp(-ln 2) = 0.5.
int psf_shape(std::span<double> values, int /*kind*/, double half_width, double fraction, double /*half_width_2*/,
              double /*fraction_2*/) {
    // Only the symmetric shape is built: every kind takes it.
    constexpr double kTiny = 2.220446049250313e-16;
    const double ln2 = std::log(2.0);
    const double f = fraction < 0.0 ? 0.0 : fraction;
    // The floor keeps a zero half width from dividing by zero below.
    const double w2 = half_width * half_width < kTiny ? kTiny : half_width * half_width;
    const double fl = f * ln2;
    // t is (2^f - 1) / (f ln 2). Near f = 0 that is 0 / 0, so the first two terms of its series
    // stand in; g below is treated the same way.
    const double t = fl * fl <= kTiny ? 1.0 + fl / 2 : std::expm1(fl) / fl;
    const double a = ln2 * t / w2;
    for (double& x : values) {
        const double u = f * a * x * x;
        double g;
        if (u * u <= kTiny)
            g = 1.0 - u / 2;
        else if (1.0 + u > 0.0)
            g = std::log1p(u) / u;
        else {
            x = 0.0;
            continue;
        }
        x = std::exp(-a * x * x * g);
    }
    return 0;
}

// fft_init must already have filled the start of work with a table for at least the largest
// transform length, otherwise fft_real returns kMaxEntBadTable.
int psf_setup(int dimensions, const int* hidden_sizes, const double* const* shape_samples,
              const std::int32_t* shape_counts, const MaxEntLineShape& shape, std::span<double> work) {
    int largest = 0, total = 0;
    if (const int rc = transform_sizes(dimensions, hidden_sizes, &largest, &total); rc < 0) return rc;
    if (work.size() < 2 * static_cast<std::size_t>(largest) + static_cast<std::size_t>(total)) return kMaxEntBadTable;
    const std::span<const double> table = work.subspan(0, static_cast<std::size_t>(largest));
    std::size_t offset = 2 * static_cast<std::size_t>(largest);
    for (int d = 0; d < dimensions; ++d) {
        const int length = transform_length(hidden_sizes[d]);
        const std::span<double> p = work.subspan(offset, static_cast<std::size_t>(length));
        offset += static_cast<std::size_t>(length);
        const double* samples = shape_samples ? shape_samples[d] : nullptr;
        const int count = samples && shape_counts ? shape_counts[d] : 0;
        if (samples && count > 0) {
            // The sampled shape, centred at count / 2, wrapped around 0.
            for (double& v : p) v = 0.0;
            // With 5 samples and length 8 the centre is 2: samples 2, 3, 4 go to elements 0, 1, 2,
            // and samples 1, 0 to elements 7, 6. Samples beyond half the length on either side are
            // dropped.
            const int centre = count / 2;
            for (int i = 0; i < length / 2 && centre + i < count; ++i) p[static_cast<std::size_t>(i)] = samples[centre + i];
            for (int j = 1; j <= length / 2 && centre - j >= 0; ++j)
                p[static_cast<std::size_t>(length - j)] = samples[centre - j];
        } else {
            // Distances from element 0 round the circle, 0 1 2 3 4 3 2 1 for length 8, which
            // psf_shape then replaces by shape values.
            for (int i = 0; i < length; ++i) p[static_cast<std::size_t>(i)] = i < length / 2 ? i : length - i;
            psf_shape(p, shape.kind[d], shape.half_width[d], shape.lorentz_fraction[d], shape.half_width_2[d],
                      shape.lorentz_fraction_2[d]);
        }
        // Unit sum, taken before the transform, lets a non-negative shape spread a line without
        // changing its total. A shape of zeros stays as it is.
        double sum = 0.0;
        for (double v : p) sum += std::fabs(v);
        if (sum > 0.0)
            for (double& v : p) v /= sum;
        // The spectrum carries the scaling, so a line transformed with kFftForward, multiplied by
        // it and returned with kFftInverse needs no further factor.
        if (const int rc = fft_real(kFftForwardScaled, p, table, length); rc < 0) return rc;
    }
    return 0;
}
