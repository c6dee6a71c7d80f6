/*
 * Checks spline curves, small matrix operations, the deviation of a strided column and ellipse
 * outlines against values worked out by hand. The curve and ellipse functions write into buffers
 * sized by the caller and report the number of points through a reference argument. For the
 * splines that argument is also the input length, so controls that have been through a successful
 * call no longer carry their original count. Several buffers and counts are first filled with
 * values the result cannot have, so that an output left alone shows up.
 */
#include "numerics/math_lib.h"
#include "display/curve_lib.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

// count is the number of real control points, three less than the length of x and y when
// spline_controls builds it. The curve functions replace it with the number of points written.
struct SplineCurve {
    std::vector<float> x, y;
    int count;
};

// Control points with room for the three the closed curve appends.
SplineCurve spline_controls(std::initializer_list<std::array<float, 2>> points) {
    SplineCurve c;
    for (const auto& p : points) {
        c.x.push_back(p[0]);
        c.y.push_back(p[1]);
    }
    c.count = static_cast<int>(c.x.size());
    // count is taken before this resize, so the spare slots are not mistaken for control points.
    // The -1 filler shows whether the closed curve really wrote its copies there.
    c.x.resize(c.x.size() + 3, -1.0f);
    c.y.resize(c.y.size() + 3, -1.0f);
    return c;
}

TEST(BSpline, OpenCurveOfCollinearPointsStepsAlongTheLine) {
    SplineCurve c = spline_controls({{0, 0}, {3, 0}, {6, 0}, {9, 0}});
    // oy starts at 7 so that the zeros expected below can only come from the call.
    std::vector<float> ox(64), oy(64, 7.0f);
    bspline_open_curve(c.x, c.y, c.count, 3, ox, oy);
    // Four points give three spans of 3 steps plus the end point: 3 * 3 + 1 = 10.
    ASSERT_EQ(c.count, 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(ox[i], static_cast<float>(i), 1e-5f) << i;
        EXPECT_EQ(oy[i], 0.0f) << i;
    }
}

TEST(BSpline, ClosedCurveAppendsTheFirstThreePoints) {
    SplineCurve c = spline_controls({{0, 0}, {6, 0}, {6, 6}, {0, 6}});
    std::vector<float> ox(64), oy(64);
    bspline_closed_curve(c.x, c.y, c.count, 3, ox, oy);
    // A closed curve has one segment per control point and no extra end point: 4 * 3 = 12. Its
    // first point is (P0 + 4 * P1 + P2) / 6, so x = (0 + 24 + 6) / 6 = 5 and y = (0 + 0 + 6) / 6 =
    // 1.
    ASSERT_EQ(c.count, 12);
    EXPECT_NEAR(ox[0], 5.0f, 1e-6f);
    EXPECT_NEAR(oy[0], 1.0f, 1e-6f);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(c.x[4 + k], c.x[k]);
        EXPECT_EQ(c.y[4 + k], c.y[k]);
    }
    // The square's curve is symmetric: the point of every segment's start
    // turns by a quarter around the centre (3, 3).
    for (int seg = 0; seg < 4; ++seg) {
        const float dx = ox[seg * 3] - 3.0f;
        const float dy = oy[seg * 3] - 3.0f;
        // Only the distance from the centre is compared, not the angle. The first start (5, 1) is
        // (2, -2) from the centre, so each must lie sqrt(8), about 2.83, away.
        EXPECT_NEAR(std::hypot(dx, dy), std::hypot(2.0f, -2.0f), 1e-5f) << seg;
    }
}

TEST(BSpline, FourStepsUseTheGeneralBasis) {
    SplineCurve closed = spline_controls({{0, 0}, {6, 0}, {6, 6}, {0, 6}});
    std::vector<float> ox(64), oy(64);
    bspline_closed_curve(closed.x, closed.y, closed.count, 4, ox, oy);
    EXPECT_EQ(closed.count, 16);
    EXPECT_NEAR(ox[0], 5.0f, 1e-6f);  // t = 0 is the same point for every step count
    EXPECT_NEAR(oy[0], 1.0f, 1e-6f);

    SplineCurve open = spline_controls({{0, 0}, {6, 0}, {6, 6}, {0, 6}});
    bspline_open_curve(open.x, open.y, open.count, 4, ox, oy);
    // Three spans of 4 steps and the end point make 13. The open curve begins and ends on its
    // outer control points, here (0, 0) and (0, 6).
    ASSERT_EQ(open.count, 13);
    EXPECT_EQ(ox[0], 0.0f);
    EXPECT_EQ(oy[0], 0.0f);
    EXPECT_NEAR(ox[12], 0.0f, 1e-6f);
    EXPECT_NEAR(oy[12], 6.0f, 1e-6f);
}

TEST(BSpline, ThreeStepsAgreeWithTheGeneralBasisFormula) {
    // The fixed weights are the basis at t = 0, 1/3, 2/3: a curve of 6 steps
    // passes through every point of the curve of 3 steps.
    SplineCurve a = spline_controls({{0, 0}, {5, 1}, {7, 6}, {2, 9}, {-3, 4}, {-1, -2}});
    // Copied before the first call, because that call replaces a.count with 16.
    SplineCurve b = a;
    std::vector<float> ax(64), ay(64), bx(64), by(64);
    bspline_open_curve(a.x, a.y, a.count, 3, ax, ay);
    bspline_open_curve(b.x, b.y, b.count, 6, bx, by);
    ASSERT_EQ(a.count, 16);
    ASSERT_EQ(b.count, 31);
    for (int i = 0; i < a.count; ++i) {
        // Step i / 3 equals step 2i / 6, so point i of the coarse curve meets point 2i of the fine
        // one; the last pair is 15 and 30.
        EXPECT_NEAR(ax[i], bx[2 * i], 1e-5f) << i;
        EXPECT_NEAR(ay[i], by[2 * i], 1e-5f) << i;
    }
}

TEST(BSpline, FewPointsShortSpansAndBadSteps) {
    SplineCurve c = spline_controls({{1, 2}, {3, 4}, {5, 6}});
    std::vector<float> ox(8, 0.0f), oy(8, 0.0f);
    // Three points are too few for a curve: both functions are expected to pass the control points
    // through and keep count at 3.
    bspline_closed_curve(c.x, c.y, c.count, 3, ox, oy);
    EXPECT_EQ(c.count, 3);
    EXPECT_EQ(ox[2], 5.0f);
    EXPECT_EQ(oy[2], 6.0f);
    // The closed call left the same points in ox; clearing it makes the next check depend on the
    // open call.
    std::fill(ox.begin(), ox.end(), 0.0f);
    bspline_open_curve(c.x, c.y, c.count, 3, ox, oy);
    EXPECT_EQ(c.count, 3);
    EXPECT_EQ(ox[1], 3.0f);

    // Output too small for the 12 closed points: nothing written, count kept.
    SplineCurve d = spline_controls({{0, 0}, {6, 0}, {6, 6}, {0, 6}});
    std::vector<float> small_x(11, -9.0f), small_y(11, -9.0f);
    bspline_closed_curve(d.x, d.y, d.count, 3, small_x, small_y);
    EXPECT_EQ(d.count, 4);
    EXPECT_EQ(small_x[0], -9.0f);
    // The open curve needs 3 * 3 + 1 = 10 places, one more than given.
    std::vector<float> nine_x(9, -9.0f), nine_y(9, -9.0f);
    bspline_open_curve(d.x, d.y, d.count, 3, nine_x, nine_y);
    EXPECT_EQ(d.count, 4);
    EXPECT_EQ(nine_x[0], -9.0f);
    // Input without room for the appended points.
    std::vector<float> tight_x = {0, 6, 6, 0}, tight_y = {0, 0, 6, 6};
    // The closed curve needs 4 + 3 = 7 input slots and finds 4. The output is ample, so it cannot
    // be the reason for the refusal.
    std::vector<float> big_x(64), big_y(64);
    int n = 4;
    bspline_closed_curve(tight_x, tight_y, n, 3, big_x, big_y);
    EXPECT_EQ(n, 4);
    bspline_open_curve(d.x, d.y, d.count, 0, big_x, big_y);
    EXPECT_EQ(d.count, 4);
}

TEST(ViewMatrix, IdentitiesAndProducts) {
    std::array<float, 9> i3;
    matrix3_identity(i3);
    EXPECT_EQ(i3, (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    std::array<float, 16> i4;
    matrix4_identity(i4);
    EXPECT_EQ(i4, (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));

    std::array<float, 9> a = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    const std::array<float, 9> b = {-2, 1, 0, 3, 0.5f, 1, 4, -1, 2};
    std::array<float, 9> expected{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) expected[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
    const std::array<float, 9> b_before = b;
    // The product replaces a, so expected has to be summed before the call. The values are small
    // multiples of a half, which float holds exactly, so no tolerance is needed; the first entry
    // is 1 * -2 + 2 * 3 + 3 * 4 = 16.
    matrix3_multiply(a, b);
    EXPECT_EQ(a, expected);
    EXPECT_EQ(b, b_before);
    std::array<float, 9> c = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    matrix3_multiply(c, i3);
    EXPECT_EQ(c, (std::array<float, 9>{1, 2, 3, 4, 5, 6, 7, 8, 10}));
}

TEST(ViewMatrix, RotateKeepsAnAffineMatrixAffine) {
    const float an = 0.6f;
    const float co = std::cos(an), si = std::sin(an);
    // Rotation about z, row-vector convention.
    const std::array<float, 16> r = {co, -si, 0, 0, si, co, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Scale 2 and translation (5, -3, 1).
    std::array<float, 16> m = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, -3, 1, 1};
    matrix4_rotate(m, r);
    for (int row = 0; row < 4; ++row) EXPECT_EQ(m[row * 4 + 3], row == 3 ? 1.0f : 0.0f) << row;
    EXPECT_NEAR(m[0], 2 * co, 1e-6f);
    EXPECT_NEAR(m[1], -2 * si, 1e-6f);
    // m becomes m * r, so the translation row is turned as well: x = 5 * co + (-3) * si and y = 5
    // * -si + (-3) * co.
    EXPECT_NEAR(m[12], 5 * co - 3 * si, 1e-5f);
    EXPECT_NEAR(m[13], -5 * si - 3 * co, 1e-5f);
    EXPECT_EQ(m[14], 1.0f);
    // Column 3 comes from r even when m's is not affine.
    std::array<float, 16> odd = {1, 0, 0, 7, 0, 1, 0, 7, 0, 0, 1, 7, 0, 0, 0, 7};
    // A full 4x4 product would put 7 in every row of column 3, since 7 * r[15] = 7; r's own 0, 0,
    // 0, 1 is expected instead.
    matrix4_rotate(odd, r);
    for (int row = 0; row < 4; ++row) EXPECT_EQ(odd[row * 4 + 3], r[row * 4 + 3]);
}

TEST(ColumnSdev, SampleDeviationOfAStridedColumn) {
    const std::vector<double> m = {0, 1, 0, 3, 0, 5};
    // The arguments after the data are row count, stride and column. Column 1 holds 1, 3, 5 with
    // mean 3, so the result is sqrt((4 + 0 + 4) / 2) = 2, with n - 1 as divisor.
    EXPECT_DOUBLE_EQ(column_sdev(m, 3, 2, 1), 2.0);
    EXPECT_DOUBLE_EQ(column_sdev(m, 3, 2, 0), 0.0);
    const std::vector<double> v = {2, 4, 4, 4, 5, 5, 7, 9};
    EXPECT_DOUBLE_EQ(column_sdev(v, 8, 1, 0), std::sqrt(32.0 / 7.0));
    // One value: 0, not NaN; indices past the array: 0.
    EXPECT_EQ(column_sdev(m, 1, 2, 1), 0.0);
    EXPECT_EQ(column_sdev(m, 0, 1, 0), 0.0);
    // Row 3 of column 1 would be index 3 * 2 + 1 = 7 in an array of 6.
    EXPECT_EQ(column_sdev(m, 4, 2, 1), 0.0);
}

TEST(EllipsePoints, CircleStartsLeftAndRunsOverTheTopFirst) {
    std::vector<double> xs(300), ys(300);
    int count = -1;
    ellipse_points(50, 50, 10, 10, 0, xs, ys, count);
    EXPECT_GE(count, 240);
    EXPECT_LE(count, 242);
    EXPECT_DOUBLE_EQ(xs[0], 40.0);
    EXPECT_DOUBLE_EQ(ys[0], 50.0);
    int top = -1;
    for (int i = 0; i < count; ++i) {
        if (std::abs(xs[i] - 50.0) < 1e-9 && std::abs(ys[i] - 60.0) < 1e-9) top = i;
        EXPECT_NEAR(std::hypot(xs[i] - 50, ys[i] - 50), 10.0, 1e-9) << i;
    }
    // The top point (50, 60) must be hit, and within the first half, which fixes the direction of
    // travel.
    EXPECT_GE(top, 0);
    EXPECT_LT(top, count / 2);
    for (int i = 1; i < count / 2; ++i) EXPECT_GE(ys[i], 50.0) << i;
}

TEST(EllipsePoints, RotationBoundsAndBadAxes) {
    std::vector<double> xs(300), ys(300);
    int count = 0;
    ellipse_points(0, 0, 10, 4, M_PI / 2, xs, ys, count);
    ASSERT_GT(count, 0);
    EXPECT_NEAR(xs[0], 0.0, 1e-9);  // (-a, 0) turned by 90 degrees: (0, a)
    EXPECT_NEAR(ys[0], 10.0, 1e-9);
    std::vector<double> big_x(1000), big_y(1000);
    // The buffers hold 1000, so kEllipseMaxPoints is the bound tested here; in the next call the
    // 20 places are.
    ellipse_points(0, 0, 1.0, 1.0, 0.3, big_x, big_y, count);
    EXPECT_LE(count, kEllipseMaxPoints);
    std::vector<double> few_x(20), few_y(20);
    ellipse_points(0, 0, 3, 3, 0, few_x, few_y, count);
    EXPECT_EQ(count, 20);
    for (double a : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
        // Reset each round so that the 0 must come from the call.
        count = 5;
        ellipse_points(0, 0, a, 1, 0, xs, ys, count);
        EXPECT_EQ(count, 0) << a;
    }
}

}  // namespace

// Angle 0 gives six identities; 90 degrees turns the axes as laid down,
// and each inverse undoes its rotation.
TEST(ViewMatrix, AxisRotationsAndTheirInverses) {
    std::array<std::array<float, 16>, 6> m{};
    // The outputs are rx, ry, rz and then their inverses, so m[a + 3] undoes m[a]. The angle is in
    // degrees.
    matrix4_axis_rotations(0.0, m[0], m[1], m[2], m[3], m[4], m[5]);
    std::array<float, 16> id{};
    matrix4_identity(id);
    for (const auto& r : m)
        for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(r[static_cast<std::size_t>(k)], id[static_cast<std::size_t>(k)]);
    matrix4_axis_rotations(90.0, m[0], m[1], m[2], m[3], m[4], m[5]);
    EXPECT_NEAR(m[0][1 * 4 + 2], 1.0f, 1e-6);   // rx [1][2] = s
    EXPECT_NEAR(m[0][2 * 4 + 1], -1.0f, 1e-6);
    EXPECT_NEAR(m[1][0 * 4 + 2], 1.0f, 1e-6);   // ry [0][2] = s
    EXPECT_NEAR(m[2][0 * 4 + 1], -1.0f, 1e-6);  // rz [0][1] = -s
    EXPECT_NEAR(m[2][1 * 4 + 0], 1.0f, 1e-6);
    EXPECT_NEAR(m[5][0 * 4 + 1], 1.0f, 1e-6);   // its inverse
    for (int a = 0; a < 3; ++a) {
        std::array<float, 16> p = m[static_cast<std::size_t>(a)];
        matrix4_rotate(p, m[static_cast<std::size_t>(a + 3)]);
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(p[static_cast<std::size_t>(k)], id[static_cast<std::size_t>(k)], 1e-6);
    }
}
