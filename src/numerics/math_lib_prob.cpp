// Chi-square probability through the incomplete gamma function.
#include <cmath>

#include "numerics/math_lib_fit.h"
#include "toolkit/err_lib.h"

namespace {

constexpr int kIterationLimit = 100;
constexpr double kAccuracy = 3e-7;
constexpr double kTiny = 1e-30;

}  // namespace

// Lanczos approximation of ln Gamma(x) for x > 0. Working in logarithms keeps large arguments from
// overflowing; zero or a negative x would break the division and the logarithm below.
double gamma_ln(double x) {
    static constexpr double kCoefficients[6] = {76.18009172947146,     -86.50532032941677,
                                                24.01409824083091,     -1.231739572450155,
                                                0.001208650973866179, -5.395239384953e-06};
    double tmp = x + 5.5;
    tmp -= (x + 0.5) * std::log(tmp);
    double ser = 1.000000000190015;
    double y = x;
    for (double c : kCoefficients) {
        y += 1.0;
        ser += c / y;
    }
    return -tmp + std::log(2.5066282746310005 * ser / x);
}

// Lower incomplete gamma P(a, x), summed as a power series in which each term is the last one
// times x / (a + n). It needs a > 0, which gammq checks, and leaves *result unset if the sum does
// not settle within the iteration limit.
int gser(double* result, double a, double x, double* gln) {
    *gln = gamma_ln(a);
    if (x <= 0.0) {
        *result = 0.0;
        if (x < 0.0) {
            msg_info("x less than 0 in routine gser");
            return -1;
        }
        return 0;
    }
    double k = a;
    double del = 1.0 / a;
    double sum = del;
    for (int n = 0; n < kIterationLimit; ++n) {
        k += 1.0;
        del *= x / k;
        sum += del;
        if (std::fabs(del) < std::fabs(sum) * kAccuracy) {
            *result = sum * std::exp(-x + a * std::log(x) - *gln);
            return 0;
        }
    }
    msg_info("a too large, ITMAX too small in routine gser");
    return -1;
}

// Upper incomplete gamma Q(a, x) as a continued fraction by Lentz's method. The kTiny replacements
// keep a vanishing denominator from causing a division by zero.
int gcf(double* result, double a, double x, double* gln) {
    *gln = gamma_ln(a);
    double b = x + 1.0 - a;
    double c = 1.0 / kTiny;
    double d = 1.0 / b;
    double h = d;
    for (int i = 1; i <= kIterationLimit; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < kTiny) d = kTiny;
        c = b + an / c;
        if (std::fabs(c) < kTiny) c = kTiny;
        d = 1.0 / d;
        const double del = d * c;
        h *= del;
        if (std::fabs(del - 1.0) < kAccuracy) {
            *result = std::exp(-x + a * std::log(x) - *gln) * h;
            return 0;
        }
    }
    msg_info("a too large, ITMAX too small in gcf");
    return -1;
}

// The series converges fast below a + 1 and the fraction above it, so x picks the routine. With 4
// degrees of freedom and chi-square 10, a = 2 and x = 5, so gcf runs and gives about 0.040. Errors
// return -1, which no probability can equal.
double gammq(double a, double x) {
    if (x < 0.0 || a <= 0.0) return -1.0;
    double r = 0.0, gln = 0.0;
    if (x < a + 1.0) {
        if (gser(&r, a, x, &gln) != 0) return -1.0;
        return 1.0 - r;
    }
    if (gcf(&r, a, x, &gln) != 0) return -1.0;
    return r;
}

double chisq_probability(int dof, double chi, double* q) {
    *q = gammq(dof / 2.0, chi / 2.0);
    return *q < 0.0 ? -1.0 : 0.0;
}

// --- incomplete beta function and Student t ---------------------------------------

namespace {

double lentz_guard(double v) { return std::fabs(v) < kTiny ? kTiny : v; }

}  // namespace

// Continued fraction of the incomplete beta function; each pass applies one even and one odd term.
// Only the odd term's factor is tested for convergence, and *result is written only on success.
int beta_cf(double a, double b, double x, double* result) {
    const double qab = a + b, qap = a + 1.0, qam = a - 1.0;
    double c = 1.0;
    double d = 1.0 / lentz_guard(1.0 - qab * x / qap);
    double h = d;
    for (int m = 1; m <= kIterationLimit; ++m) {
        const int m2 = 2 * m;
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1.0 / lentz_guard(1.0 + aa * d);
        c = lentz_guard(1.0 + aa / c);
        h *= d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1.0 / lentz_guard(1.0 + aa * d);
        c = lentz_guard(1.0 + aa / c);
        const double del = d * c;
        h *= del;
        if (std::fabs(del - 1.0) < kAccuracy) {
            *result = h;
            return 0;
        }
    }
    return -1;
}

int beta_incomplete(double a, double b, double x, double* result) {
    // Written as a negated range test so that NaN is rejected too.
    if (!(x >= 0.0 && x <= 1.0)) return -1;
    // At the end points a logarithm would be infinite, so the prefactor is set to 0, giving
    // exactly 0 at x = 0 and 1 at x = 1.
    const double bt = (x == 0.0 || x == 1.0)
                          ? 0.0
                          : std::exp(gamma_ln(a + b) - gamma_ln(a) - gamma_ln(b) + a * std::log(x) +
                                     b * std::log(1.0 - x));
    double cf = 0.0;
    // The fraction converges quickly only below this bound. Above it the symmetry I_x(a, b) = 1 -
    // I_(1-x)(b, a) is used.
    if (x < (a + 1.0) / (a + b + 2.0)) {
        if (beta_cf(a, b, x, &cf) != 0) return -1;
        *result = bt * cf / a;
        return 0;
    }
    if (beta_cf(b, a, 1.0 - x, &cf) != 0) return -1;
    *result = 1.0 - bt * cf / b;
    return 0;
}

// Two-sided probability: t enters only squared, so its sign is lost. t = 0 gives x = 1 and p = 1.
int student_t_probability(double t, double dof, double* p) {
    if (!(dof >= 1.0)) return -1;
    double r = 0.0;
    if (beta_incomplete(dof / 2.0, 0.5, dof / (dof + t * t), &r) != 0) return -1;
    *p = r;
    return 0;
}

// With n = 1 the degrees of freedom are 0 and the first call fails. After a failure, entries of p
// before the failing one are already written.
int t_probabilities_ms(const double* values, double* p, int n, double mean, double sd) {
    if (sd == 0.0 || n < 1) return -1;
    const double root_n = std::sqrt(static_cast<double>(n));
    for (int i = 0; i < n; ++i) {
        if (student_t_probability((values[i] - mean) * root_n / sd, n - 1, &p[i]) != 0) return -1;
    }
    return 0;
}

int t_probabilities(const double* values, double* p, int n, const double* statistics) {
    return t_probabilities_ms(values, p, n, statistics[0], statistics[1]);
}

double t_tail_model(double dof, const double* params) {
    const double t = params[0];
    double r = 0.0;
    beta_incomplete(dof / 2.0, 0.5, dof / (t * t + dof), &r);
    return r;
}

// Inverts the tail probability by fitting t_tail_model to the single point (dof, level), with t as
// the one parameter, starting at 2.5. The model sees only t squared, so the fit may end on a
// negative t; hence the absolute value.
int t_quantile(int dof, double level, double* t, int two_sided) {
    if (dof < 1) return -1;
    if (two_sided == 0) level /= 2.0;
    const double x = dof;
    double params[1] = {2.5};
    const int result = fit_driver(t_tail_model, &x, &level, params, 1, 1, 0.0);
    *t = std::fabs(params[0]);
    return result;
}
