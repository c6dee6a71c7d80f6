#pragma once
// Curves the drawing code traces: cubic B-spline smoothing of polylines and
// the polygon of a rotated ellipse. Pure functions on caller arrays; nothing
// here keeps state or draws.
#include <span>

// --- cubic B-spline smoothing ---------------------------------------------------
//
// Coordinates are float arrays of x and y; count is the number of control
// points on entry and the number of output points on return. With fewer
// than 4 control points the points are copied unchanged and the count stays.
// An output span smaller than the result (or input spans shorter than the
// count, or steps below 1) writes nothing and leaves the count.

// Closed uniform cubic B-spline: count x steps points. The first three
// control points are appended after the last one in x and y, which must
// hold count + 3 points.
void bspline_closed_curve(std::span<float> x, std::span<float> y, int& count, int steps,
                          std::span<float> out_x, std::span<float> out_y);

// Open cubic B-spline whose end segments start exactly on the first and end
// exactly on the last control point: steps x (count - 1) + 1 points.
void bspline_open_curve(std::span<const float> x, std::span<const float> y, int& count, int steps,
                        std::span<float> out_x, std::span<float> out_y);

// --- ellipse polygon --------------------------------------------------------------

// Most points ellipse_points writes.
inline constexpr int kEllipseMaxPoints = 256;

// The polygon of the ellipse with centre (cx, cy) and semi-axes a, b turned
// by angle (radians): the upper half from u = -a to a, then the lower half
// back, in steps of a / 60 (about 242 points). count is the number written,
// at most kEllipseMaxPoints and the spans' size; a <= 0 or a non-finite a
// writes no point.
void ellipse_points(double cx, double cy, double a, double b, double angle, std::span<double> xs,
                    std::span<double> ys, int& count);
