#include "statistics/StatDist.h"

#include <cmath>
#include <memory>
#include <new>
#include <vector>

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

// P(F(a, b) <= x) for one pair of degrees of freedom, by the recurrences of
// f_beta_integral carried normalised (every term multiplied by the
// 1 / B of its step), so that nothing underflows for large degrees of
// freedom. What depends on a and b alone is computed once, so that the
// bisection of f_quantile pays only the multiplications per x.
//
// Odd a starts from a = 1 (the recurrence in b: sum of w_i norm_(i+2) /
// (j - 1), w shrinking by 1 / (1 + t)), even a from a = 2 (closed form);
// a >= 3 then goes on with I(k + 2) = I(k) - T(k), T(k) =
// 2 t^(k/2) (1 + t)^(-(k + b)/2) / ((k + b) B((k + 2)/2, b/2)) and
// T(k + 2) = T(k) r (k + b) / (k + 2), r = t / (1 + t). T(k) is kept as a
// mantissa and a count of factors e^-600, so that terms far below the
// smallest double neither underflow nor cost a logarithm each.
class FdistCurve {
public:
    FdistCurve(int a, int b) : a_(a), b_(b) {
        odd_ = a % 2 != 0;
        if (odd_) {
            // Coefficients of the recurrence in b.
            double norm = std::exp(f_log_norm(1, b % 2 != 0 ? 1 : 2));
            start_norm_ = norm;
            double j = b % 2 != 0 ? 2.0 : 2.5;
            for (int i = b % 2 != 0 ? 1 : 2; i < b; i += 2) {
                norm *= (i + 1.0) / i;
                b_coef_.push_back(norm / (j - 1.0));
                j += 1.0;
            }
        }
        if (a >= 3) {
            const int k0 = odd_ ? 1 : 2;
            lt_const_ = std::log(2.0) + f_log_norm(k0 + 2, b) - std::log(static_cast<double>(k0 + b));
            for (int k = k0; k < a; k += 2) rho_.push_back(static_cast<double>(k + b) / (k + 2.0));
            for (std::size_t j = 0; j + 3 < rho_.size(); ++j)
                rho4_.push_back(rho_[j] * rho_[j + 1] * rho_[j + 2] * rho_[j + 3]);
        }
    }

    double operator()(double x) const {
        if (!(x > 0.0)) return 0.0;
        const double t = (a_ * x) / b_;
        double value = odd_ ? start_a1(t) : -std::expm1(-0.5 * b_ * std::log1p(t));
        if (a_ >= 3) value = recurrence_a(t, value);
        return value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
    }

private:
    double start_a1(double t) const {
        const double q = 1.0 + t, inv_q = 1.0 / q;
        double w = std::sqrt(t), sum = 0.0;
        if (b_ % 2 != 0) {
            sum = 2.0 * std::atan(w) * start_norm_;
        } else {
            w /= std::sqrt(q);
            sum = 2.0 * w * start_norm_;
        }
        // sum += w_i coef_i with w_i = w (1/q)^(i + 1), in two chains.
        const std::size_t nc = b_coef_.size();
        const double iq2 = inv_q * inv_q;
        double wa = w * inv_q, wb = wa * inv_q, other = 0.0;
        std::size_t i = 0;
        for (; i + 2 <= nc; i += 2) {
            sum += wa * b_coef_[i];
            other += wb * b_coef_[i + 1];
            wa *= iq2;
            wb *= iq2;
        }
        for (; i < nc; ++i) {
            sum += wa * b_coef_[i];
            wa *= inv_q;
        }
        return sum + other;
    }

    double recurrence_a(double t, double value) const {
        constexpr double kChunk = 600.0;
        const double big = std::exp(kChunk), small = std::exp(-kChunk);
        const int k0 = odd_ ? 1 : 2;
        double lt = lt_const_ + 0.5 * k0 * std::log(t) - 0.5 * (b_ + k0) * std::log1p(t);
        int scale = 0;
        while (lt < -kChunk) {
            lt += kChunk;
            --scale;
        }
        double term = std::exp(lt);
        const double r = t / (1.0 + t);
        const std::size_t count = rho_.size();
        std::size_t j = 0;
        // While the terms lie below e^-600 they do not count: only their
        // scale is followed.
        for (; j < count && scale < 0; ++j) {
            const double ratio = r * rho_[j];
            term *= ratio;
            if (term > big) {
                term *= small;
                ++scale;
            } else if (term < small) {
                if (ratio < 1.0) return value;  // the rest stays below e^-600
                term *= big;
                --scale;
            }
        }
        if (scale < 0) return value;
        // term = T(j): the remaining terms in four chains, T(j + 4) =
        // T(j) r^4 rho_j rho_j+1 rho_j+2 rho_j+3.
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        if (j + 8 <= count) {
            const double r4 = r * r * r * r;
            double t0 = term, t1 = t0 * r * rho_[j], t2 = t1 * r * rho_[j + 1], t3 = t2 * r * rho_[j + 2];
            for (; j + 8 <= count; j += 4) {
                s0 += t0;
                s1 += t1;
                s2 += t2;
                s3 += t3;
                const double f0 = r4 * rho4_[j];
                if (f0 < 1.0 && t0 < 1e-300 && t3 < 1e-300) return value - ((s0 + s1) + (s2 + s3));
                t0 *= f0;
                t1 *= r4 * rho4_[j + 1];
                t2 *= r4 * rho4_[j + 2];
                t3 *= r4 * rho4_[j + 3];
            }
            s0 += t0;
            s1 += t1;
            s2 += t2;
            s3 += t3;
            term = t3 * r * rho_[j + 3];
            j += 4;
        }
        for (; j < count; ++j) {
            s0 += term;
            term *= r * rho_[j];
        }
        value -= (s0 + s1) + (s2 + s3);
        return value;
    }

    int a_, b_;
    bool odd_ = false;
    double start_norm_ = 0.0;
    double lt_const_ = 0.0;
    std::vector<double> b_coef_;
    std::vector<double> rho_;
    std::vector<double> rho4_;  // products of four consecutive rho
};

// P(F(a, b) <= x) from the plain beta integral (no scratch memory).
double fdist_cdf_plain(double x, int a, int b) {
    const double j = f_beta_integral((a * x) / b, a, b);
    if (!(j > 0.0)) return 0.0;
    const double p = std::exp(std::log(j) + f_log_norm(a, b));
    return p > 1.0 ? 1.0 : p;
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
    try {
        return FdistCurve(a, b)(x);
    } catch (const std::bad_alloc&) {
        return fdist_cdf_plain(x, a, b);
    }
}

double f_quantile(double p, int a, int b) {
    if (a <= 0 || b <= 0) return -1.0;
    std::unique_ptr<FdistCurve> curve;
    try {
        curve = std::make_unique<FdistCurve>(a, b);
    } catch (const std::bad_alloc&) {
        curve.reset();
    }
    double lo = kFdistLo, hi = kFdistHi, x = std::sqrt(lo * hi);
    while (hi / lo > kFdistStopRatio) {
        const double cdf = curve ? (*curve)(x) : fdist_cdf_plain(x, a, b);
        if (cdf < p)
            lo = x;
        else
            hi = x;
        x = std::sqrt(lo * hi);
    }
    return x;
}
