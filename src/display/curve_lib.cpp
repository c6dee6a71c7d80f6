// Cubic B-spline smoothing of polylines and the polygon of a rotated ellipse.
#include "display/curve_lib.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace {

// --- B-spline steps -------------------------------------------------------------

// Weights of up to four consecutive control points.
struct SplineWeights {
    double w0, w1, w2, w3;
};

// Writes the weighted sum of the four control points from `first` into the
// output position `at` (in double, stored as float).
void spline_put(std::span<const float> x, std::span<const float> y, std::size_t first, int terms,
                const SplineWeights& w, std::span<float> out_x, std::span<float> out_y, int at) {
    const double weight[4] = {w.w0, w.w1, w.w2, w.w3};
    double sx = 0.0;
    double sy = 0.0;
    for (int k = 0; k < terms; ++k) {
        sx += weight[k] * static_cast<double>(x[first + static_cast<std::size_t>(k)]);
        sy += weight[k] * static_cast<double>(y[first + static_cast<std::size_t>(k)]);
    }
    out_x[static_cast<std::size_t>(at)] = static_cast<float>(sx);
    out_y[static_cast<std::size_t>(at)] = static_cast<float>(sy);
}

// Uniform cubic basis at t.
SplineWeights spline_uniform(double t) {
    const double u = 1.0 - t;
    return {u * u * u / 6.0, t * t * (t / 2.0 - 1.0) + 2.0 / 3.0, t * (t * (1.0 - t) + 1.0) / 2.0 + 1.0 / 6.0,
            t * t * t / 6.0};
}

// End-segment basis at t (on Q0, Q1, Q2): Q0 at t = 0.
SplineWeights spline_end(double t) {
    const double t3 = t * t * t;
    return {1.0 - t + t3 / 6.0, t - t3 / 3.0, t3 / 6.0, 0.0};
}

// The uniform basis at t = 0, 1/3 and 2/3 as fixed weights.
constexpr SplineWeights kUniformThirds[3] = {
    {1.0 / 6.0, 4.0 / 6.0, 1.0 / 6.0, 0.0},
    {4.0 / 81.0, 31.0 / 54.0, 10.0 / 27.0, 1.0 / 162.0},
    {1.0 / 162.0, 10.0 / 27.0, 31.0 / 54.0, 4.0 / 81.0},
};

// Copies count points unchanged (the curve of fewer than 4 points).
void spline_copy(std::span<const float> x, std::span<const float> y, int count, std::span<float> out_x,
                 std::span<float> out_y) {
    for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k) {
        out_x[k] = x[k];
        out_y[k] = y[k];
    }
}

// Whether the arrays can take the call: inputs of `need_in` points, outputs of `need_out`.
bool spline_fits(std::size_t in_x, std::size_t in_y, long need_in, std::span<float> out_x,
                 std::span<float> out_y, long need_out) {
    const auto in = static_cast<std::size_t>(need_in);
    const auto out = static_cast<std::size_t>(need_out);
    return in_x >= in && in_y >= in && out_x.size() >= out && out_y.size() >= out;
}

// The uniform segments on P[i-1] .. P[i+2] for i = first .. last, `steps`
// points each, starting at output position `at`; returns the next position.
int spline_uniform_segments(std::span<const float> x, std::span<const float> y, int first, int last, int steps,
                            bool float_parameter, std::span<float> out_x, std::span<float> out_y, int at) {
    for (int i = first; i <= last; ++i) {
        const auto base = static_cast<std::size_t>(i - 1);
        if (steps == 3) {
            for (const SplineWeights& w : kUniformThirds) spline_put(x, y, base, 4, w, out_x, out_y, at++);
            continue;
        }
        float tf = 0.0f;
        for (int s = 0; s < steps; ++s) {
            const double t = float_parameter ? static_cast<double>(tf) : static_cast<double>(s) / steps;
            spline_put(x, y, base, 4, spline_uniform(t), out_x, out_y, at++);
            tf += 1.0f / static_cast<float>(steps);
        }
    }
    return at;
}

}  // namespace

void bspline_closed_curve(std::span<float> x, std::span<float> y, int& count, int steps, std::span<float> out_x,
                          std::span<float> out_y) {
    const int n = count;
    if (n < 0 || steps < 1) return;
    if (n < 4) {
        if (spline_fits(x.size(), y.size(), n, out_x, out_y, n)) spline_copy(x, y, n, out_x, out_y);
        return;
    }
    const long total = static_cast<long>(n) * steps;
    if (!spline_fits(x.size(), y.size(), static_cast<long>(n) + 3, out_x, out_y, total)) return;
    // The curve closes over the first three points again.
    for (std::size_t k = 0; k < 3; ++k) {
        x[static_cast<std::size_t>(n) + k] = x[k];
        y[static_cast<std::size_t>(n) + k] = y[k];
    }
    spline_uniform_segments(x, y, 1, n, steps, true, out_x, out_y, 0);
    count = static_cast<int>(total);
}

void bspline_open_curve(std::span<const float> x, std::span<const float> y, int& count, int steps,
                        std::span<float> out_x, std::span<float> out_y) {
    const int n = count;
    if (n < 0 || steps < 1) return;
    if (n < 4) {
        if (spline_fits(x.size(), y.size(), n, out_x, out_y, n)) spline_copy(x, y, n, out_x, out_y);
        return;
    }
    const long total = static_cast<long>(steps) * (n - 1) + 1;
    if (!spline_fits(x.size(), y.size(), n, out_x, out_y, total)) return;
    int at = 0;
    const auto tail = static_cast<std::size_t>(n - 3);
    if (steps == 3) {
        // Start segment, interior, end segment with the fixed weights of t = 0, 1/3, 2/3.
        spline_put(x, y, 0, 1, {1.0, 0.0, 0.0, 0.0}, out_x, out_y, at++);
        spline_put(x, y, 0, 3, {109.0 / 162.0, 52.0 / 162.0, 1.0 / 162.0, 0.0}, out_x, out_y, at++);
        spline_put(x, y, 0, 3, {62.0 / 162.0, 92.0 / 162.0, 8.0 / 162.0, 0.0}, out_x, out_y, at++);
        at = spline_uniform_segments(x, y, 1, n - 3, 3, false, out_x, out_y, at);
        spline_put(x, y, tail, 3, {1.0 / 6.0, 4.0 / 6.0, 1.0 / 6.0, 0.0}, out_x, out_y, at++);
        spline_put(x, y, tail, 3, {8.0 / 162.0, 92.0 / 162.0, 62.0 / 162.0, 0.0}, out_x, out_y, at++);
        spline_put(x, y, tail, 3, {1.0 / 162.0, 52.0 / 162.0, 109.0 / 162.0, 0.0}, out_x, out_y, at++);
        spline_put(x, y, tail + 2, 1, {1.0, 0.0, 0.0, 0.0}, out_x, out_y, at++);
    } else {
        for (int s = 0; s < steps; ++s) {
            spline_put(x, y, 0, 3, spline_end(static_cast<double>(s) / steps), out_x, out_y, at++);
        }
        at = spline_uniform_segments(x, y, 1, n - 3, steps, false, out_x, out_y, at);
        // The end segment runs backwards so that it ends on the last point.
        for (int s = steps; s >= 0; --s) {
            const SplineWeights e = spline_end(static_cast<double>(s) / steps);
            spline_put(x, y, tail, 3, {e.w2, e.w1, e.w0, 0.0}, out_x, out_y, at++);
        }
    }
    count = static_cast<int>(total);
}

// --- ellipse polygon ------------------------------------------------------------

void ellipse_points(double cx, double cy, double a, double b, double angle, std::span<double> xs,
                    std::span<double> ys, int& count) {
    count = 0;
    if (!std::isfinite(a) || a <= 0.0) return;
    const double c = (angle == 0.0) ? 1.0 : std::cos(angle);
    const double s = (angle == 0.0) ? 0.0 : std::sin(angle);
    std::size_t room = xs.size() < ys.size() ? xs.size() : ys.size();
    if (room > static_cast<std::size_t>(kEllipseMaxPoints)) room = kEllipseMaxPoints;
    std::size_t n = 0;
    auto put = [&](double u, double v) {
        if (n >= room) return;
        xs[n] = cx + (c * u + s * v);
        ys[n] = cy + (-s * u + c * v);
        ++n;
    };
    auto half_height = [&](double u) {
        const double t = 1.0 - u * u / (a * a);
        return t > 0.0 ? b * std::sqrt(t) : 0.0;
    };
    const double step = a / 60.0;
    // Upper half left to right, then the lower half back.
    for (double u = -a; u <= a && n < room; u += step) put(u, half_height(u));
    for (double u = a; u >= -a && n < room; u -= step) put(u, -half_height(u));
    count = static_cast<int>(n);
}
