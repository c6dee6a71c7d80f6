#include "statistics/StatDist.h"

#include <cmath>

namespace {

constexpr double kFdistPi = 3.141592653589;  // Gamma(1/2) = sqrt of this
constexpr double kFdistLo = 1e-6, kFdistHi = 1e6;
constexpr double kFdistStopRatio = 1.00000001;

// J(t; 1, b) by the recurrence in b.
double fdist_j_a1(double t, int b) {
    const double q = 1.0 + t;
    double w = std::sqrt(t), j = 0.0, jv = 0.0;
    int i = 0;
    if (b % 2 != 0) {
        jv = 2.0 * std::atan(std::sqrt(t));
        j = 2.0;
        i = 1;
    } else {
        jv = 2.0 * std::sqrt(t) / std::sqrt(q);
        j = 2.5;
        w = w / std::sqrt(q);
        i = 2;
    }
    while (i < b) {
        jv = jv * (j - 1.5) / (j - 1.0);
        w = w / q;
        jv = jv + w / (j - 1.0);
        j += 1.0;
        i += 2;
    }
    return jv;
}

// J(t; 2, b) in closed form (b = 1 included).
double fdist_j_a2(double t, int b) { return (std::pow(1.0 + t, -0.5 * b) - 1.0) / (-0.5 * b); }

// P(F(1, b) <= x) with t = x / b: the recurrence in b carried normalised
// (every term multiplied by 1 / B(1/2, i/2) of its step), so that no value
// underflows for large b.
double fdist_cdf_a1(double t, int b) {
    const double q = 1.0 + t;
    double w = std::sqrt(t), j = 0.0, sum = 0.0, norm = 0.0;
    int i = 0;
    if (b % 2 != 0) {
        norm = std::exp(f_log_norm(1, 1));
        sum = 2.0 * std::atan(std::sqrt(t)) * norm;
        j = 2.0;
        i = 1;
    } else {
        norm = std::exp(f_log_norm(1, 2));
        w = w / std::sqrt(q);
        sum = 2.0 * w * norm;
        j = 2.5;
        i = 2;
    }
    while (i < b) {
        // 1 / B(1/2, (i + 2)/2) = 1 / B(1/2, i/2) (i + 1) / i
        norm *= (i + 1.0) / i;
        w = w / q;
        sum += w * norm / (j - 1.0);
        j += 1.0;
        i += 2;
    }
    return sum;
}

// P(F(a, b) <= x), a >= 3, from the a = 1 or a = 2 value by the recurrence
// in a, normalised: I(k + 2) = I(k) - T(k) with
// T(k) = 2 t^(k/2) (1 + t)^(-(k + b)/2) / ((k + b) B((k + 2)/2, b/2)) and
// T(k + 2) = T(k) r (k + b) / (k + 2), r = t / (1 + t). T(k) is kept as a
// mantissa and a count of factors e^-600, so that terms far below the
// smallest double neither underflow nor cost a logarithm each.
double fdist_cdf_recurrence_a(double t, int a, int b) {
    constexpr double kChunk = 600.0;
    const double big = std::exp(kChunk), small = std::exp(-kChunk);
    const bool odd = a % 2 != 0;
    int k = odd ? 1 : 2;
    double value = odd ? fdist_cdf_a1(t, b) : -std::expm1(-0.5 * b * std::log1p(t));
    double lt = std::log(2.0) + 0.5 * k * std::log(t) - 0.5 * (b + k) * std::log1p(t) + f_log_norm(k + 2, b) -
                std::log(static_cast<double>(k + b));
    int scale = 0;
    while (lt < -kChunk) {
        lt += kChunk;
        --scale;
    }
    double term = std::exp(lt);
    const double r = t / (1.0 + t);
    while (k < a) {
        if (scale == 0) value -= term;
        const double ratio = r * (k + b) / (k + 2.0);
        term *= ratio;
        if (scale < 0 && term > big) {
            term *= small;
            ++scale;
        } else if (term < small) {
            if (scale < 0 && ratio < 1.0) break;  // the rest stays below e^-600
            term *= big;
            --scale;
        }
        k += 2;
    }
    return value;
}

}  // namespace

double f_log_norm(int a, int b) {
    if (a <= 0 || b <= 0) return -1.0;
    const auto start = [](int v) { return v % 2 != 0 ? 0.5 : 1.0; };
    const auto base = [](int v) { return v % 2 != 0 ? std::sqrt(kFdistPi) : 1.0; };
    const int ab = a + b;
    double l = std::log(base(ab) / base(a) / base(b));
    if (ab > 2)
        for (double j = start(ab); j < ab / 2; j += 1.0) l += std::log(j);
    if (a > 2)
        for (double j = start(a); j < a / 2; j += 1.0) l -= std::log(j);
    if (b > 2)
        for (double j = start(b); j < b / 2; j += 1.0) l -= std::log(j);
    return l;
}

double f_beta_integral(double t, int a, int b) {
    if (a == 1) {
        if (b == 1) return 2.0 * std::atan(std::sqrt(t));
        if (b == 2) return 2.0 * std::sqrt(t) / std::sqrt(1.0 + t);
        return fdist_j_a1(t, b);
    }
    if (a == 2) {
        if (b == 1) return 2.0 * (1.0 - 1.0 / std::sqrt(1.0 + t));
        return fdist_j_a2(t, b);
    }
    const bool odd = a % 2 != 0;
    int k = odd ? 1 : 2;
    double m = odd ? b + 1.0 : b + 2.0;
    double j = odd ? fdist_j_a1(t, b) : fdist_j_a2(t, b);
    double w = odd ? std::sqrt(t) * std::pow(1.0 + t, -(b + 1.0) / 2.0) : t * std::pow(1.0 + t, -(b + 2.0) / 2.0);
    const double r = t / (1.0 + t);
    while (k < a) {
        j = (k / m) * j - 2.0 * w / m;
        w = w * r;
        k += 2;
        m += 2.0;
    }
    return j;
}

double f_cdf(double x, int a, int b) {
    if (a <= 0 || b <= 0 || !(x > 0.0)) return 0.0;
    const double t = (a * x) / b;
    double p = 0.0;
    if (a == 1)
        p = fdist_cdf_a1(t, b);
    else if (a == 2)
        p = -std::expm1(-0.5 * b * std::log1p(t));
    else
        p = fdist_cdf_recurrence_a(t, a, b);
    return p < 0.0 ? 0.0 : (p > 1.0 ? 1.0 : p);
}

double f_quantile(double p, int a, int b) {
    if (a <= 0 || b <= 0) return -1.0;
    double lo = kFdistLo, hi = kFdistHi, x = std::sqrt(lo * hi);
    while (hi / lo > kFdistStopRatio) {
        if (f_cdf(x, a, b) < p)
            lo = x;
        else
            hi = x;
        x = std::sqrt(lo * hi);
    }
    return x;
}
