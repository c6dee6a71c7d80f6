// View matrices and column standard deviation.
#include "numerics/math_lib.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

// --- view matrices --------------------------------------------------------------

void matrix3_identity(std::span<float, 9> m) {
    // The diagonal of a row-major 3 x 3 matrix lies at 0, 4 and 8.
    for (int i = 0; i < 9; ++i) m[static_cast<std::size_t>(i)] = (i % 4 == 0) ? 1.0f : 0.0f;
}

void matrix3_multiply(std::span<float, 9> a, std::span<const float, 9> b) {
    // The product is collected in t because a is both input and output; writing into a directly
    // would spoil elements that later sums still read.
    double t[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) {
                sum += static_cast<double>(a[static_cast<std::size_t>(i * 3 + k)]) *
                       static_cast<double>(b[static_cast<std::size_t>(k * 3 + j)]);
            }
            t[i * 3 + j] = sum;
        }
    }
    for (int i = 0; i < 9; ++i) a[static_cast<std::size_t>(i)] = static_cast<float>(t[i]);
}

void matrix4_identity(std::span<float, 16> m) {
    // The diagonal of a 4 x 4 matrix lies at 0, 5, 10 and 15.
    for (int i = 0; i < 16; ++i) m[static_cast<std::size_t>(i)] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void matrix4_scale(float factor, std::span<float, 16> m, std::span<float, 16> m_inverse) {
    std::fill(m.begin(), m.end(), 0.0f);
    std::fill(m_inverse.begin(), m_inverse.end(), 0.0f);
    // The zero case is chosen explicitly, so it gives positive infinity for -0.0 as well.
    const float inverse = factor == 0.0f ? std::numeric_limits<float>::infinity()
                                         : static_cast<float>(1.0 / static_cast<double>(factor));
    for (std::size_t i = 0; i < 3; ++i) {
        m[i * 5] = factor;
        m_inverse[i * 5] = inverse;
    }
    // The last diagonal element stays 1 in both matrices, so scaling leaves the fourth coordinate
    // of a point alone.
    m[15] = m_inverse[15] = 1.0f;
}

void matrix4_translation(std::span<float, 16> m, float tx, float ty, float tz) {
    matrix4_identity(m);
    // Points are rows multiplied from the left, so the shift sits in row 3, elements 12 to 14.
    m[12] = tx;
    m[13] = ty;
    m[14] = tz;
}

void matrix4_rotate(std::span<float, 16> m, std::span<const float, 16> r) {
    double t[16];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) {
                sum += static_cast<double>(m[static_cast<std::size_t>(i * 4 + k)]) *
                       static_cast<double>(r[static_cast<std::size_t>(k * 4 + j)]);
            }
            t[i * 4 + j] = sum;
        }
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) m[static_cast<std::size_t>(i * 4 + j)] = static_cast<float>(t[i * 4 + j]);
        // The last column is copied from r instead of taken from the product, so rounding cannot
        // disturb an affine (0, 0, 0, 1) column.
        m[static_cast<std::size_t>(i * 4 + 3)] = r[static_cast<std::size_t>(i * 4 + 3)];
    }
}

void matrix4_axis_rotations(double angle_degrees, std::span<float, 16> rx, std::span<float, 16> ry,
                            std::span<float, 16> rz, std::span<float, 16> rxi, std::span<float, 16> ryi,
                            std::span<float, 16> rzi) {
    // Degrees to radians; the factor is pi / 180.
    const double a = angle_degrees * 0.017453292519943295;
    const float c = static_cast<float>(std::cos(a));
    const float s = static_cast<float>(std::sin(a));
    // One axis: the fixed diagonal entry, the cosines and the two sine
    // entries at (r1, c1) = sign and (r2, c2) = -sign.
    auto fill = [c](std::span<float, 16> m, int fixed, int a0, int a1, float s01) {
        // Elements are at row * 4 + column, so the diagonal is a * 5. For rx the sine goes to
        // element 6 and its negative to element 9.
        std::fill(m.begin(), m.end(), 0.0f);
        m[static_cast<std::size_t>(fixed * 5)] = 1.0f;
        m[15] = 1.0f;
        m[static_cast<std::size_t>(a0 * 5)] = c;
        m[static_cast<std::size_t>(a1 * 5)] = c;
        m[static_cast<std::size_t>(a0 * 4 + a1)] = s01;
        m[static_cast<std::size_t>(a1 * 4 + a0)] = -s01;
    };
    // At 90 degrees, apart from rounding, rx takes (0, 1, 0) to (0, 0, 1), ry takes (1, 0, 0) to
    // (0, 0, 1) and rz takes (1, 0, 0) to (0, -1, 0). Note the opposite sign passed for rz; each
    // inverse flips the sign of its partner, which makes it the transpose.
    fill(rx, 0, 1, 2, s);
    fill(ry, 1, 0, 2, s);
    fill(rz, 2, 0, 1, -s);
    fill(rxi, 0, 1, 2, -s);
    fill(ryi, 1, 0, 2, -s);
    fill(rzi, 2, 0, 1, s);
}

// --- statistics -----------------------------------------------------------------

double column_sdev(std::span<const double> m, int rows, int stride, int col) {
    if (rows < 2 || stride < 0 || col < 0) return 0.0;
    // Highest index that will be read: 4 rows, stride 3 and column 1 give 10, so m needs at least
    // 11 elements.
    const long last = static_cast<long>(rows - 1) * stride + col;
    if (static_cast<std::size_t>(last) >= m.size()) return 0.0;
    auto at = [&](int k) { return m[static_cast<std::size_t>(static_cast<long>(k) * stride + col)]; };
    double mean = 0.0;
    for (int k = 0; k < rows; ++k) mean += at(k);
    mean /= rows;
    // The second pass sums squared distances from the finished mean. The values 1, 2, 3 have mean
    // 2 and squares 2, giving sqrt(2 / 2) = 1.
    double squares = 0.0;
    for (int k = 0; k < rows; ++k) {
        const double d = at(k) - mean;
        squares += d * d;
    }
    return std::sqrt(squares / (rows - 1));
}

double match_cosine_score(const double* a, const double* b, int n, int strict) {
    if (!a || !b || n <= 0) return 0.0;
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < n; ++i) {
        // With strict set, (1, 1) against (1, 0) ends here at the second element; without it the
        // score is 1 / sqrt(2), about 0.71.
        if (strict && ((a[i] == 0.0) != (b[i] == 0.0))) return 0.0;
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    // Written as a negation so that a NaN sum also gives 0.
    if (aa == 0.0 || bb == 0.0 || !(ab > 0.0)) return 0.0;
    // Taking the two roots separately avoids forming aa * bb, which could overflow for large
    // inputs.
    return ab / (std::sqrt(bb) * std::sqrt(aa));
}
