#pragma once
// Small numerical services: the 3 x 3 and 4 x 4 view matrices and a column
// standard deviation (the curve helpers are in display/curve_lib.h). Pure
// functions on caller arrays; nothing here keeps state or draws.
#include <span>

// --- view matrices ----------------------------------------------------------------
//
// Row-major float matrices; 4 x 4 ones take a point as a row (x, y, z, 1)
// from the left, so an affine matrix has the last column (0, 0, 0, 1).
// Products are formed in double from all inputs before anything is written.

void matrix3_identity(std::span<float, 9> m);
// a = a x b (b unchanged).
void matrix3_multiply(std::span<float, 9> a, std::span<const float, 9> b);
void matrix4_identity(std::span<float, 16> m);
// t = m x r; columns 0..2 of m become those of t, column 3 that of r.
void matrix4_rotate(std::span<float, 16> m, std::span<const float, 16> r);
// Rotations by angle_degrees (rx, ry, rz) and by minus the angle (the
// inverses rxi, ryi, rzi) about the x, y and z axes.
void matrix4_axis_rotations(double angle_degrees, std::span<float, 16> rx, std::span<float, 16> ry,
                            std::span<float, 16> rz, std::span<float, 16> rxi, std::span<float, 16> ryi,
                            std::span<float, 16> rzi);
// A uniform scaling m = diag(f, f, f, 1) and its inverse diag(1/f, 1/f,
// 1/f, 1), all other elements 0 (f = 0 gives infinite inverse elements).
void matrix4_scale(float factor, std::span<float, 16> m, std::span<float, 16> m_inverse);
// The identity with the translation (tx, ty, tz) in the last row.
void matrix4_translation(std::span<float, 16> m, float tx, float ty, float tz);

// --- statistics -----------------------------------------------------------------

// Sample standard deviation (divisor rows - 1) of m[k x stride + col],
// k < rows. Fewer than 2 values, or indices outside m, give 0.0.
double column_sdev(std::span<const double> m, int rows, int stride, int col);

// Cosine of two vectors of n doubles: sum(a b) / (sqrt(sum b^2) sqrt(sum a^2)),
// in [0, 1]. 0 when either sum of squares is 0 or sum(a b) is not positive;
// with strict set also 0 as soon as exactly one of a[i] and b[i] is 0.
double match_cosine_score(const double* a, const double* b, int n, int strict);

// --- error function and grid integration (line-shape integrals) -----------------

namespace numerics {
// The error function (fdlibm's rational approximations), within a few ulp of
// std::erf.
double erf(double x);
}  // namespace numerics

// Callback of integrate_2d_grid: f(point (x, y), data).
using Grid2dFn = double (*)(const double* point, const double* data);
// Sum of f x dx x dy over the grid x = x0, x0 + dx, ... <= x1 and y = y0,
// y0 + dy, ... <= y1 with dx = (x1 - x0) / 100 (1.0 when 0) and
// dy = (y1 - y0) / 100; 0 when dx x dy is 0.
double integrate_2d_grid(Grid2dFn f, const double* data, double x0, double x1, double y0, double y1);
