// The error function and a fixed-grid 2D integral.
#include <cmath>
#include <limits>

#include "numerics/math_lib.h"

namespace {

// Centre value for the middle range, where the rational in s = z - 1 is added to it. At z = 1, s
// is 0 and the result is kErx + kPa[0] = 0.8450629 - 0.0023621 = 0.8427008.
constexpr double kErx = 8.45062911510467529297e-01;
// |x| < 0.84375
constexpr double kPp[5] = {1.28379167095512558561e-01, -3.25042107247001499370e-01, -2.84817495755985104766e-02,
                           -5.77027029648944159157e-03, -2.37630166566501626084e-05};
constexpr double kQq[5] = {3.97917223959155352819e-01, 6.50222499887672944485e-02, 5.08130628187576562776e-03,
                           1.32494738004321644526e-04, -3.96022827877536812320e-06};
// 0.84375 <= |x| < 1.25
constexpr double kPa[7] = {-2.36211856075265944077e-03, 4.14856118683748331666e-01, -3.72207876035701323847e-01,
                           3.18346619901161753674e-01, -1.10894694282396677476e-01, 3.54783043256182359371e-02,
                           -2.16637559486879084300e-03};
constexpr double kQa[6] = {1.06420880400844228286e-01, 5.40397917702171048937e-01, 7.18286544141962662868e-02,
                           1.26171219808761642112e-01, 1.36370839120290507362e-02, 1.19844998467991074170e-02};
// 1.25 <= |x| < 1 / 0.35
constexpr double kRa[8] = {-9.86494403484714822705e-03, -6.93858572707181764372e-01, -1.05586262253232909814e+01,
                           -6.23753324503260060396e+01, -1.62396669462573470355e+02, -1.84605092906711035994e+02,
                           -8.12874355063065934246e+01, -9.81432934416914548592e+00};
constexpr double kSa[8] = {1.96512716674392571292e+01, 1.37657754143519042600e+02, 4.34565877475229228821e+02,
                           6.45387271733267880336e+02, 4.29008140027567833386e+02, 1.08635005541779435134e+02,
                           6.57024977031928170135e+00, -6.04244152148580987438e-02};
// 1 / 0.35 <= |x| < 6
constexpr double kRb[7] = {-9.86494292470009928597e-03, -7.99283237680523006574e-01, -1.77579549177547519889e+01,
                           -1.60636384855821916062e+02, -6.37566443368389627722e+02, -1.02509513161107724954e+03,
                           -4.83519191608651397019e+02};
constexpr double kSb[7] = {3.03380607434824582924e+01, 3.25792512996573918826e+02, 1.53672958608443695994e+03,
                           3.19985821950859553908e+03, 2.55305040643316442583e+03, 4.74528541206955367215e+02,
                           -2.24409524465858183362e+01};

// c[0] + c[1] s + ... by Horner's rule.
template <int N>
double poly(const double (&c)[N], double s) {
    // Starts at the highest coefficient, so each pass costs one multiplication and one addition
    // and no power of s is formed.
    double r = c[N - 1];
    for (int i = N - 2; i >= 0; --i) r = c[i] + s * r;
    return r;
}
// 1 + s q[0] + s^2 q[1] + ...
template <int N>
double poly1(const double (&q)[N], double s) {
    // The leading 1 is not stored in the q tables, so q[0] belongs to s and not to the constant
    // term.
    return 1.0 + s * poly(q, s);
}

// Needs z >= 0: a negative z would be taken by the z < 1e-10 branch whatever its size.
// numerics::erf therefore passes the absolute value and puts the sign back.
double erf_positive(double z) {
    if (z >= std::numeric_limits<double>::max()) return 1.0;
    if (z < 1e-10) return 2.0 * z / std::sqrt(M_PI);
    if (z < 0.84375) {
        const double s = z * z;
        return z + z * (poly(kPp, s) / poly1(kQq, s));
    }
    if (z < 1.25) {
        const double s = z - 1.0;
        return kErx + poly(kPa, s) / poly1(kQa, s);
    }
    // 1e-300 is far below the spacing of doubles near 1, so this returns exactly 1.0.
    if (z >= 6.0) return 1.0 - 1e-300;
    const double s = 1.0 / (z * z);
    // 1 / 0.35 is about 2.857. Both table pairs are polynomials in 1 / z^2, so s stays below 1
    // here.
    const double ratio = z < 1.0 / 0.35 ? poly(kRa, s) / poly1(kSa, s) : poly(kRb, s) / poly1(kSb, s);
    return 1.0 - std::exp(-z * z - 0.5625 + ratio) / z;
}

}  // namespace

double numerics::erf(double x) {
    if (std::isnan(x)) return x;
    const double r = erf_positive(std::fabs(x));
    return x < 0.0 ? -r : r;
}

double integrate_2d_grid(Grid2dFn f, const double* data, double x0, double x1, double y0, double y1) {
    double dx = (x1 - x0) / 100.0;
    // Equal x limits give a step of 1, so the single column at x0 is summed with width 1 and the
    // result is a sum along y only.
    if (dx == 0.0) dx = 1.0;
    const double dy = (y1 - y0) / 100.0;
    const double area = dx * dy;
    // Equal y limits end here with 0 and without a call of f; unlike dx, dy gets no substitute
    // step.
    if (area == 0.0) return 0.0;
    // At most 102 points per axis, also where a step is lost in rounding.
    constexpr int kMaxSteps = 102;
    double sum = 0.0;
    int i = 0;
    // Both limits are inclusive: 0 to 100 gives a step of 1 and 101 points. Reversed limits never
    // enter the loop, so the result is 0.
    for (double x = x0; x <= x1 && i < kMaxSteps; x += dx, ++i) {
        int j = 0;
        for (double y = y0; y <= y1 && j < kMaxSteps; y += dy, ++j) {
            const double point[2] = {x, y};
            sum += f(point, data) * area;
        }
    }
    return sum;
}
