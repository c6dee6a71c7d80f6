/*
 * Evaluates Lorentz, Gauss and mixed peaks in one and two dimensions, with closed forms for their
 * derivatives, integrals and integral variances. Small helpers carry the formulas, and the public
 * functions scale them by the height or blend them with a Lorentz fraction. Two lookup functions
 * bundle the functions of one code into a table of pointers, so that a caller picks a shape once.
 * The shared signatures have no argument for a common fraction, so code 2 reads it from a
 * per-thread variable that must be set beforehand. The last two functions draw lines into int32
 * spectra with saturation.
 */
#include "numerics/lib_1d_lineshape.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "data/region.h"
#include "numerics/fit_report.h"
#include "numerics/math_lib.h"

namespace {

// Constants as the line shapes store them.
constexpr double kLn2 = 0.6931472;
constexpr double kTwoLn2 = 1.3862944;
constexpr double kSqrtLn2 = 0.8325546;
constexpr double kSqrtPi = 1.7724539;
constexpr double kTwoSqrtLn2 = 1.6651092;
constexpr double kGaussAreaFactor = 1.0644670631812014;

// Starts at 0 in a new thread, so the code 2 functions are pure Gauss there until
// set_lorentz_fraction is called in that same thread.
thread_local double t_fraction = 0.0;
// Belongs to one pair of x and p: cached_e returns it without looking at its arguments, so it has
// to be set again or cleared before a mixed derivative is taken at another point or for another
// peak.
thread_local double t_gauss_factor = 0.0;
thread_local bool t_gauss_valid = false;

// p[2] is the half width at half maximum: at a distance of p[2] the exponent is -ln 2 and the
// value 0.5. A width of 0 gives 0 / 0 at the centre, which is NaN.
double gauss_e(double x, const double* p) {
    const double d = x - p[0];
    return std::exp(-kLn2 * d * d / (p[2] * p[2]));
}

// Same width convention as gauss_e: d = p[2] gives 1 / (1 + 1) = 0.5. Both shapes meet at half
// height, so mixing them in any proportion keeps the half width.
double lorentz_l(double x, const double* p) {
    const double d = x - p[0];
    return 1.0 / (1.0 + d * d / (p[2] * p[2]));
}

// E from the cache when it is set.
double cached_e(double x, const double* p) { return t_gauss_valid ? t_gauss_factor : gauss_e(x, p); }

// Walks the list until a position reaches kPeakListEnd, so a list without terminator is read past
// its end and one holding only the terminator gives 0. A NaN position also stops the loop, because
// the comparison is then false. Stride must equal the parameters per peak, or heights and widths
// would be taken for positions.
template <double (*Line)(double, const double*), int Stride>
double sum_of(double x, const double* list) {
    double s = 0.0;
    for (const double* p = list; p[0] < kPeakListEnd; p += Stride) s += Line(x, p);
    return s;
}

// Five values per peak, and only position 1 is tested, so the terminator belongs in the first slot
// after the last vector.
template <double (*Peak)(const double*, const double*)>
double sum2d_of(const double* point, const double* list) {
    double s = 0.0;
    for (const double* p = list; p[0] < kPeakListEnd; p += 5) s += Peak(point, p);
    return s;
}

// Mixed derivatives with fraction f.
double mixed_dpos(double x, const double* p, double f) {
    const double d = x - p[0];
    const double w2 = p[2] * p[2];
    // The squared l comes from the chain rule on 1 / (1 + d * d / w2). The Gauss part keeps a
    // single factor, which may come from the cache.
    const double l = lorentz_l(x, p);
    return 2.0 * f * p[1] * (d / w2) * l * l + 2.0 * (1.0 - f) * kLn2 * p[1] * (d / w2) * cached_e(x, p);
}
// The height enters linearly, so its derivative is the unit-height line and does not depend on
// p[1].
double mixed_dheight(double x, const double* p, double f) { return f * lorentz_l(x, p) + (1.0 - f) * cached_e(x, p); }
double mixed_dwidth(double x, const double* p, double f) {
    const double d = x - p[0];
    const double w3 = p[2] * p[2] * p[2];
    const double l = lorentz_l(x, p);
    return 2.0 * f * p[1] * (d * d / w3) * l * l + 2.0 * (1.0 - f) * kLn2 * p[1] * (d * d / w3) * cached_e(x, p);
}

// Integral parts of one line of height A from a to b.
double lorentz_part(double x0, double a_height, double w, double a, double b) {
    // The antiderivative is height * w * atan((x - x0) / w). Height 2 and half width 3, taken from
    // one half width below the centre to one above, give 2 * 3 * (pi / 4 + pi / 4) = 9.42.
    return a_height * w * (std::atan((b - x0) / w) - std::atan((a - x0) / w));
}
double gauss_part(double x0, double a_height, double w, double a, double b) {
    // The ratio is about 1.0645, the area of a unit Gauss of half width 1 from its centre to
    // infinity, so a whole line covers about 2.129 * height * w.
    const double c = a_height * w * (kSqrtPi / kTwoSqrtLn2);
    return c * numerics::erf(kSqrtLn2 * (b - x0) / w) - c * numerics::erf(kSqrtLn2 * (a - x0) / w);
}
// d/dw of the parts.
double lorentz_dw(double x0, double a_height, double w, double a, double b) {
    // With z = (x - x0) / w this is the derivative of w * atan(z) by w; the second term appears
    // because z itself shrinks as w grows.
    auto f = [](double z) { return std::atan(z) - z / (1.0 + z * z); };
    return a_height * (f((b - x0) / w) - f((a - x0) / w));
}
double gauss_dw(double x0, double a_height, double w, double a, double b) {
    const double c = kSqrtPi / kTwoSqrtLn2;
    // The derivative of erf brings in a factor 1 / c, which cancels c and leaves the z * exp term
    // without a coefficient.
    auto f = [c](double z) { return c * numerics::erf(kSqrtLn2 * z) - z * std::exp(-kLn2 * z * z); };
    return a_height * (f((b - x0) / w) - f((a - x0) / w));
}

// g^T C g for an n-component gradient.
double quadratic_form(const double* g, const double* cov, int n) {
    // cov is stored row by row. Both triangles are summed, so a matrix filled on one side only
    // would count each cross term once instead of twice.
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) s += g[i] * cov[i * n + j] * g[j];
    return s;
}

// The fraction is taken as exact, so the gradient has only a height and a width component. The
// height component is the integral divided by the height, which is NaN for a height of 0.
double mixed_variance(double a, double b, const double* p, const double* cov, double f) {
    const double il = lorentz_part(p[0], p[1], p[2], a, b);
    const double ig = gauss_part(p[0], p[1], p[2], a, b);
    const double g[2] = {(f * il + (1.0 - f) * ig) / p[1],
                         f * lorentz_dw(p[0], p[1], p[2], a, b) + (1.0 - f) * gauss_dw(p[0], p[1], p[2], a, b)};
    return quadratic_form(g, cov, 2);
}

// Gauss extent S of one axis and its width derivative D.
double gauss_axis_s(double lo, double hi, double pos, double w) {
    return w * (kSqrtPi / kTwoSqrtLn2) *
           (numerics::erf(kSqrtLn2 * (hi - pos) / w) - numerics::erf(kSqrtLn2 * (lo - pos) / w));
}
// Same expression as gauss_dw for height 1, with the ratio kSqrtPi / kTwoSqrtLn2 held in
// kGaussAreaFactor.
double gauss_axis_d(double lo, double hi, double pos, double w) {
    auto f = [](double t) { return kGaussAreaFactor * numerics::erf(kSqrtLn2 * t) - t * std::exp(-kLn2 * t * t); };
    return f((hi - pos) / w) - f((lo - pos) / w);
}

}  // namespace

void set_lorentz_fraction(double f) { t_fraction = f; }
double lorentz_fraction() { return t_fraction; }

// Goes through gauss_e and not cached_e, so a factor left from an earlier point cannot be stored
// again for the new one.
void gauss_factor_set(double x, const double* p) {
    t_gauss_factor = gauss_e(x, p);
    t_gauss_valid = true;
}
void gauss_factor_clear() {
    t_gauss_factor = 0.0;
    t_gauss_valid = false;
}
double gauss_factor_value() { return t_gauss_factor; }
bool gauss_factor_valid() { return t_gauss_valid; }

double lorentz_line(double x, const double* p) { return p[1] * lorentz_l(x, p); }
double gauss_line(double x, const double* p) { return p[1] * gauss_e(x, p); }
// Computes the Gauss part afresh even when a factor is cached; only the mixed derivatives read the
// cache.
double mixed_line(double x, const double* p) {
    const double f = t_fraction;
    return f * p[1] * lorentz_l(x, p) + (1.0 - f) * p[1] * gauss_e(x, p);
}
double mixed4_line(double x, const double* p) {
    return p[3] * p[1] * lorentz_l(x, p) + (1.0 - p[3]) * p[1] * gauss_e(x, p);
}
double lorentz_sum(double x, const double* list) { return sum_of<lorentz_line, 3>(x, list); }
double gauss_sum(double x, const double* list) { return sum_of<gauss_line, 3>(x, list); }
double mixed_sum(double x, const double* list) { return sum_of<mixed_line, 3>(x, list); }
double mixed4_sum(double x, const double* list) { return sum_of<mixed4_line, 4>(x, list); }

double lorentz2d_peak(const double* point, const double* p) {
    const double d1 = point[0] - p[0];
    const double d2 = point[1] - p[1];
    // A product of two axis lines: one half width off on a single axis gives half the height, one
    // half width off on both gives a quarter.
    return p[2] / (1.0 + d1 * d1 / (p[3] * p[3])) * (1.0 / (1.0 + d2 * d2 / (p[4] * p[4])));
}
double gauss2d_peak(const double* point, const double* p) {
    const double d1 = point[0] - p[0];
    const double d2 = point[1] - p[1];
    return p[2] * std::exp(-kLn2 * d1 * d1 / (p[3] * p[3])) * std::exp(-kLn2 * d2 * d2 / (p[4] * p[4]));
}
double lorentz2d_sum(const double* point, const double* list) { return sum2d_of<lorentz2d_peak>(point, list); }
double gauss2d_sum(const double* point, const double* list) { return sum2d_of<gauss2d_peak>(point, list); }

int lineshape_code_param_count(int code) {
    if (code >= 0 && code <= 2) return 3;
    return code == 3 ? 4 : 0;
}

// Recognises a shape by comparing function addresses, so a new line or sum function counts as 0
// parameters until it is listed here. Derivative functions and null give 0 as well.
int lineshape_fn_param_count(FitLineFn fn) {
    if (fn == lorentz_line || fn == gauss_line || fn == mixed_line || fn == lorentz_sum || fn == gauss_sum ||
        fn == mixed_sum)
        return 3;
    if (fn == mixed4_line || fn == mixed4_sum) return 4;
    return 0;
}

// The copy comes before the check, so p must hold three values even for an unknown fn. For a sum
// function p is a list, and the copied values are those of its first peak.
int lineshape_param_count(FitLineFn fn, const double* p, double* position, double* width) {
    *position = p[0];
    *width = p[2];
    return lineshape_fn_param_count(fn);
}

int lineshape2d_param_count(Fit2dFn fn, const double* p, double* position, double* width) {
    if (fn != lorentz2d_peak && fn != gauss2d_peak && fn != lorentz2d_sum && fn != gauss2d_sum) return 0;
    position[0] = p[0];
    position[1] = p[1];
    width[0] = p[3];
    width[1] = p[4];
    return 5;
}

// For a positive height the result is positive right of the centre, since moving the peak towards
// x raises the line there. Height 1, half width 2 and d = 2 give 2 * (2 / 4) * 0.25 = 0.25.
double lorentz_d_position(double x, const double* p) {
    const double d = x - p[0];
    const double l = lorentz_l(x, p);
    return 2.0 * p[1] * (d / (p[2] * p[2])) * l * l;
}
double lorentz_d_height(double x, const double* p) { return lorentz_l(x, p); }
double lorentz_d_width(double x, const double* p) {
    const double d = x - p[0];
    const double l = lorentz_l(x, p);
    return 2.0 * p[1] * (d * d / (p[2] * p[2] * p[2])) * l * l;
}
double gauss_d_position(double x, const double* p) {
    const double d = x - p[0];
    // kTwoLn2 comes from differentiating the squared distance in the exponent. The code 1
    // derivatives do not use the cached factor.
    return kTwoLn2 * p[1] * (d / (p[2] * p[2])) * gauss_e(x, p);
}
double gauss_d_height(double x, const double* p) { return gauss_e(x, p); }
double gauss_d_width(double x, const double* p) {
    const double d = x - p[0];
    return kTwoLn2 * p[1] * (d * d / (p[2] * p[2] * p[2])) * gauss_e(x, p);
}
double mixed_d_position(double x, const double* p) { return mixed_dpos(x, p, t_fraction); }
double mixed_d_height(double x, const double* p) { return mixed_dheight(x, p, t_fraction); }
double mixed_d_width(double x, const double* p) { return mixed_dwidth(x, p, t_fraction); }
double mixed4_d_position(double x, const double* p) { return mixed_dpos(x, p, p[3]); }
double mixed4_d_height(double x, const double* p) { return mixed_dheight(x, p, p[3]); }
double mixed4_d_width(double x, const double* p) { return mixed_dwidth(x, p, p[3]); }
// Zero at the centre and at half height, where both shapes agree. At half a half width the
// difference is 0.8 - 0.84, at two half widths 0.2 - 0.0625, so a larger fraction lowers the
// shoulders and raises the tails.
double mixed4_d_fraction(double x, const double* p) { return p[1] * (lorentz_l(x, p) - cached_e(x, p)); }

namespace {

// Axis factors of the 2D peaks: value and derivatives by position and width.
struct Axis2d {
    // Unit-height values of one axis; the peak height and the factor of the other axis are
    // multiplied in by peak2d_derivative.
    double v, dpos, dwidth;
};
Axis2d lorentz_axis(double x, double pos, double w) {
    const double d = x - pos;
    const double l = 1.0 / (1.0 + d * d / (w * w));
    return {l, 2.0 * (d / (w * w)) * l * l, 2.0 * (d * d / (w * w * w)) * l * l};
}
Axis2d gauss_axis(double x, double pos, double w) {
    const double d = x - pos;
    const double e = std::exp(-kLn2 * d * d / (w * w));
    return {e, kTwoLn2 * (d / (w * w)) * e, kTwoLn2 * (d * d / (w * w * w)) * e};
}

// Slot is the index in p of the parameter to differentiate by. The peak is height * v1 * v2, so
// each case replaces just one of the three factors by its derivative; for the height that
// derivative is 1, which is why case 2 has no p[2].
template <Axis2d (*F)(double, double, double), int Slot>
double peak2d_derivative(const double* point, const double* p) {
    const Axis2d a1 = F(point[0], p[0], p[3]);
    const Axis2d a2 = F(point[1], p[1], p[4]);
    switch (Slot) {
        case 0: return p[2] * a1.dpos * a2.v;
        case 1: return p[2] * a1.v * a2.dpos;
        case 2: return a1.v * a2.v;
        case 3: return p[2] * a1.dwidth * a2.v;
        default: return p[2] * a1.v * a2.dwidth;
    }
}

}  // namespace

double lorentz2d_d_position1(const double* pt, const double* p) { return peak2d_derivative<lorentz_axis, 0>(pt, p); }
double lorentz2d_d_position2(const double* pt, const double* p) { return peak2d_derivative<lorentz_axis, 1>(pt, p); }
double lorentz2d_d_height(const double* pt, const double* p) { return peak2d_derivative<lorentz_axis, 2>(pt, p); }
double lorentz2d_d_width1(const double* pt, const double* p) { return peak2d_derivative<lorentz_axis, 3>(pt, p); }
double lorentz2d_d_width2(const double* pt, const double* p) { return peak2d_derivative<lorentz_axis, 4>(pt, p); }
double gauss2d_d_position1(const double* pt, const double* p) { return peak2d_derivative<gauss_axis, 0>(pt, p); }
double gauss2d_d_position2(const double* pt, const double* p) { return peak2d_derivative<gauss_axis, 1>(pt, p); }
double gauss2d_d_height(const double* pt, const double* p) { return peak2d_derivative<gauss_axis, 2>(pt, p); }
double gauss2d_d_width1(const double* pt, const double* p) { return peak2d_derivative<gauss_axis, 3>(pt, p); }
double gauss2d_d_width2(const double* pt, const double* p) { return peak2d_derivative<gauss_axis, 4>(pt, p); }

double lorentz_integral(double a, double b, const double* p) { return lorentz_part(p[0], p[1], p[2], a, b); }
double gauss_integral(double a, double b, const double* p) { return gauss_part(p[0], p[1], p[2], a, b); }
double mixed_integral(double a, double b, const double* p) {
    return mixed_line_integral(p[0], p[1], p[2], t_fraction, a, b);
}
double mixed4_integral(double a, double b, const double* p) {
    return mixed_line_integral(p[0], p[1], p[2], p[3], a, b);
}
// Swapping a and b changes the sign. The fraction is not clamped, so a value outside 0 to 1 gives
// one of the shapes a negative weight.
double mixed_line_integral(double x0, double height, double width, double fraction, double a, double b) {
    return fraction * lorentz_part(x0, height, width, a, b) + (1.0 - fraction) * gauss_part(x0, height, width, a, b);
}

double lorentz_integral_variance(double a, double b, const double* p, const double* cov) {
    const double g[2] = {lorentz_part(p[0], p[1], p[2], a, b) / p[1], lorentz_dw(p[0], p[1], p[2], a, b)};
    return quadratic_form(g, cov, 2);
}
double gauss_integral_variance(double a, double b, const double* p, const double* cov) {
    const double g[2] = {gauss_part(p[0], p[1], p[2], a, b) / p[1], gauss_dw(p[0], p[1], p[2], a, b)};
    return quadratic_form(g, cov, 2);
}
double mixed_integral_variance(double a, double b, const double* p, const double* cov) {
    return mixed_variance(a, b, p, cov, t_fraction);
}
double mixed4_integral_variance(double a, double b, const double* p, const double* cov) {
    const double f = p[3];
    const double il = lorentz_part(p[0], p[1], p[2], a, b);
    const double ig = gauss_part(p[0], p[1], p[2], a, b);
    // Here the fraction is a fitted parameter, so the gradient gets a third component, il - ig,
    // and cov has to be 3 x 3 in the order height, width, fraction.
    const double g[3] = {(f * il + (1.0 - f) * ig) / p[1],
                         f * lorentz_dw(p[0], p[1], p[2], a, b) + (1.0 - f) * gauss_dw(p[0], p[1], p[2], a, b),
                         il - ig};
    return quadratic_form(g, cov, 3);
}

// r1 and r2 each hold the lower and upper limit of one axis. The Gauss peak is separable, so the
// volume is the height times two one-dimensional extents.
double gauss_2d_volume(const double* r1, const double* r2, const double* p) {
    return p[2] * gauss_axis_s(r1[0], r1[1], p[0], p[3]) * gauss_axis_s(r2[0], r2[1], p[1], p[4]);
}

double gauss2d_volume_variance(const double* r1, const double* r2, const double* p, const double* cov) {
    const double s1 = gauss_axis_s(r1[0], r1[1], p[0], p[3]);
    const double s2 = gauss_axis_s(r2[0], r2[1], p[1], p[4]);
    const double d1 = gauss_axis_d(r1[0], r1[1], p[0], p[3]);
    const double d2 = gauss_axis_d(r2[0], r2[1], p[1], p[4]);
    // Order height, width 1, width 2, which the rows of cov must follow. Nothing is divided by the
    // height, so a height of 0 is allowed here.
    const double g[3] = {s1 * s2, p[2] * s2 * d1, p[2] * s1 * d2};
    for (int i = 0; i < 3; ++i)
        fit_report("volume gradient %d: %f, covariance row %f %f %f\n", i, g[i], cov[i * 3], cov[i * 3 + 1],
                   cov[i * 3 + 2]);
    return quadratic_form(g, cov, 3);
}

// The derivatives stand in the order of the peak vector, so deriv[k] belongs to p[k], and deriv[3]
// is null where a peak has three parameters.
LineShapeFunctions lineshape_functions(int code) {
    switch (code) {
        case 0:
            return {lorentz_sum, lorentz_line, 3, {lorentz_d_position, lorentz_d_height, lorentz_d_width, nullptr},
                    lorentz_integral, lorentz_integral_variance};
        case 1:
            return {gauss_sum, gauss_line, 3, {gauss_d_position, gauss_d_height, gauss_d_width, nullptr},
                    gauss_integral, gauss_integral_variance};
        case 2:
            return {mixed_sum, mixed_line, 3, {mixed_d_position, mixed_d_height, mixed_d_width, nullptr},
                    mixed_integral, mixed_integral_variance};
        case 3:
            return {mixed4_sum, mixed4_line, 4,
                    {mixed4_d_position, mixed4_d_height, mixed4_d_width, mixed4_d_fraction}, mixed4_integral,
                    mixed4_integral_variance};
        default: return {};
    }
}

// Only the Gauss code has volume functions; for code 0 both pointers are null and must be tested
// before a call.
LineShape2dFunctions lineshape2d_functions(int code) {
    if (code == 0)
        return {lorentz2d_sum,
                lorentz2d_peak,
                {lorentz2d_d_position1, lorentz2d_d_position2, lorentz2d_d_height, lorentz2d_d_width1,
                 lorentz2d_d_width2},
                nullptr,
                nullptr};
    if (code == 1)
        return {gauss2d_sum,
                gauss2d_peak,
                {gauss2d_d_position1, gauss2d_d_position2, gauss2d_d_height, gauss2d_d_width1, gauss2d_d_width2},
                gauss_2d_volume,
                gauss2d_volume_variance};
    return {};
}

std::int32_t saturate_int32(double v) {
    // Tested first because NaN fails both comparisons below and would reach the cast, which is
    // undefined for it. Values in range are cut towards zero, so 2.9 gives 2 and -2.9 gives -2.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

void peaks_to_spectrum(std::int32_t* out, int n, double position, double height, double full_width,
                       double fraction, double extent) {
    const double p[4] = {position, height, full_width / 2.0, fraction};
    // The fraction stays set in this thread after the return and applies to later code 2 calls.
    set_lorentz_fraction(fraction);
    FitLineFn model = mixed_line;
    if (fraction == 1.0)
        model = lorentz_line;
    else if (fraction == 0.0)
        model = gauss_line;
    const double lo_d = position - full_width * extent;
    const double hi_d = position + full_width * extent;
    // The bounds are limited as doubles before the cast, since casting a value outside the int
    // range is undefined. Position 100, full width 4 and extent 10 give 60 to 140, so points 60 to
    // 139 are changed; a line wholly outside the data leaves an empty range.
    const int lo = lo_d <= 0.0 ? 0 : static_cast<int>(std::min(lo_d, static_cast<double>(n)));
    const int hi = hi_d >= n ? n : static_cast<int>(std::max(hi_d, 0.0));
    for (int i = lo; i < hi; ++i) out[i] = saturate_int32(static_cast<double>(out[i]) + model(i, p));
}

int fit_peak_list_prepare(const Region& region, int mode, const std::int32_t* data, const std::int32_t* peak_points,
                          int count, const std::int32_t* selected, int code, double fraction, const double* params,
                          std::int32_t* out, int n) {
    set_lorentz_fraction(fraction);
    const LineShapeFunctions fns = lineshape_functions(code);
    // An unknown code yields a null line pointer. Nothing is written in that case, though the
    // common fraction has already been changed.
    if (!fns.line || (mode != 0 && mode != 1)) return 0;
    const int stride = code == 3 ? 4 : 3;
    const int lo = std::max(region.first_col, 0);
    const int hi = std::min(region.last_col, n);
    for (int k = 0; k < count; ++k) {
        const double* q = params + static_cast<long>(k) * stride;
        if (!selected[k] || peak_points[k] < 0 || peak_points[k] >= n) continue;
        // The fitted height q[1] is replaced by the data value at the peak point. It is read when
        // the peak's turn comes, so if out shares storage with data, lines already drawn alter
        // later heights.
        const double p[4] = {q[0], static_cast<double>(data[peak_points[k]]), q[2], code == 3 ? q[3] : 0.0};
        for (int i = lo; i < hi; ++i) {
            // The line is cut to an integer before it is combined, so mode 1 takes away exactly
            // what mode 0 added for the same heights, unless a sum saturated. With -5 in out and a
            // line value of 2.7 this gives -3, where peaks_to_spectrum would give -2.
            const double v = static_cast<double>(saturate_int32(fns.line(i, p)));
            out[i] = saturate_int32(mode == 0 ? out[i] + v : out[i] - v);
        }
    }
    return 0;
}
