// Chi-square probability through the incomplete gamma function.
#include <cmath>

#include "numerics/math_lib_fit.h"
#include "toolkit/err_lib.h"

namespace {

constexpr int kIterationLimit = 100;
constexpr double kAccuracy = 3e-7;
constexpr double kTiny = 1e-30;

}  // namespace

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
