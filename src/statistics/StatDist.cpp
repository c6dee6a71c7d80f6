#include "statistics/StatDist.h"

#include <cmath>
#include <algorithm>
#include <new>
#include <vector>

namespace {

constexpr double kFdistPi = 3.141592653589;  // Gamma(1/2) = sqrt of this
constexpr double kFdistLo = 1e-6, kFdistHi = 1e6;
constexpr double kFdistStopRatio = 1.00000001;

// f_log_norm in constant time: -ln B(a/2, b/2) from the logarithm of the
// gamma function (lgamma_r leaves no sign in a global), with Gamma(1/2) from
// the same decimal value of pi as f_log_norm for every odd number among a,
// b and a + b, so that the two agree to rounding.
double fdist_log_norm(int a, int b) {
    static const double pi_shift = 0.5 * std::log(kFdistPi / 3.14159265358979323846);
    int sign = 0;
    const int odd = (a + b) % 2 - a % 2 - b % 2;
    return lgamma_r(0.5 * (a + b), &sign) - lgamma_r(0.5 * a, &sign) - lgamma_r(0.5 * b, &sign) + odd * pi_shift;
}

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
    FdistCurve(int a, int b) : a_(a), b_(b), log_norm_(fdist_log_norm(a, b)) {
        odd_ = a % 2 != 0;
        if (odd_) {
            // Coefficients of the recurrence in b.
            double norm = std::exp(f_log_norm(1, b % 2 != 0 ? 1 : 2));
            start_norm_ = norm;
            double j = b % 2 != 0 ? 2.0 : 2.5;
            b_coef_.reserve(static_cast<std::size_t>(b / 2 + 1));
            for (int i = b % 2 != 0 ? 1 : 2; i < b; i += 2) {
                norm *= (i + 1.0) / i;
                b_coef_.push_back(norm / (j - 1.0));
                j += 1.0;
            }
        }
        if (a >= 3) {
            const int k0 = odd_ ? 1 : 2;
            lt_const_ = std::log(2.0) + fdist_log_norm(k0 + 2, b) - std::log(static_cast<double>(k0 + b));
            // Indexed loops without a chain between the elements, so that
            // the divisions and products go several at a time.
            const int count = (a - k0 + 1) / 2;
            rho_.resize(static_cast<std::size_t>(count));
            double* rho = rho_.data();
            const double first = static_cast<double>(k0);
            for (int j = 0; j < count; ++j) {
                const double k = first + 2.0 * j;
                rho[j] = (k + b) / (k + 2.0);
            }
            rho4_.resize(static_cast<std::size_t>(std::max(0, count - 3)));
            double* rho4 = rho4_.data();
            for (int j = 0; j + 3 < count; ++j) rho4[j] = rho[j] * rho[j + 1] * rho[j + 2] * rho[j + 3];
        }
    }

    double operator()(double x) const {
        if (!(x > 0.0)) return 0.0;
        const double t = (a_ * x) / b_;
        double value = odd_ ? start_a1(t) : -std::expm1(-0.5 * b_ * std::log1p(t));
        if (a_ >= 3) value = recurrence_a(t, value);
        return value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
    }

    // x f(x), f the density of F(a, b): the derivative of the distribution
    // with respect to ln x; y = ln x.
    double log_slope(double x, double y) const {
        const double t = (a_ * x) / b_;
        return std::exp(log_norm_ + 0.5 * a_ * (y + log_ratio_) - 0.5 * (a_ + b_) * std::log1p(t));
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
    double log_norm_;
    double log_ratio_ = std::log(static_cast<double>(a_) / b_);  // ln(a / b)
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

namespace {

// What is known of the quantile: cdf(below) < p <= cdf(above) at points
// where the distribution was evaluated (0 and infinity: nothing known).
struct FdistBracket {
    double below = 0.0, above = HUGE_VAL;
    void add(double x, bool is_below) {
        if (is_below)
            below = std::max(below, x);
        else
            above = std::min(above, x);
    }
};

// ln of an approximate quantile as the start of the search: the cube-root
// normal approximation of the F distribution with a rational approximation
// of the normal quantile (a few per cent off); 0 where it does not apply.
double fdist_start(double p, int a, int b) {
    if (!(p > 0.0 && p < 1.0)) return 0.0;
    const double q = p > 0.5 ? 1.0 - p : p, t = std::sqrt(-2.0 * std::log(q));
    double z = t - (2.515517 + t * (0.802853 + t * 0.010328)) / (1.0 + t * (1.432788 + t * (0.189269 + t * 0.001308)));
    if (p < 0.5) z = -z;
    const double ca = 2.0 / (9.0 * a), cb = 2.0 / (9.0 * b), ua = 1.0 - ca, ub = 1.0 - cb;
    const double den = ub * ub - z * z * cb, disc = ua * ua * ub * ub - den * (ua * ua - z * z * ca);
    if (!(den > 0.0) || !(disc >= 0.0)) return 0.0;
    const double w = (ua * ub + (z > 0.0 ? 1.0 : -1.0) * std::sqrt(disc)) / den;
    if (!(w > 0.0)) return 0.0;
    const double y = 3.0 * std::log(w);
    return std::isfinite(y) ? std::clamp(y, std::log(kFdistLo), std::log(kFdistHi)) : 0.0;
}

// Narrows the bracket around the quantile by Newton steps on ln x (the
// derivative there is x f(x)), falling back to halving the bracket where a
// step leaves it; the steps stay within [kFdistLo, kFdistHi]. Ends with the
// bracket a little wider than a step of the bisection's last interval, or
// after kFdistNewtonSteps evaluations.
template <class Cdf, class Slope>
void fdist_narrow(FdistBracket& br, double p, double start, const Cdf& cdf, const Slope& slope) {
    constexpr int kFdistNewtonSteps = 40;
    constexpr double kFdistNear = 1e-9;  // half width of the final bracket in ln x
    const double ylo = std::log(kFdistLo), yhi = std::log(kFdistHi);
    double y = start;
    double lo = ylo, hi = yhi;  // ln of the bracket's ends within the interval
    for (int step = 0; step < kFdistNewtonSteps; ++step) {
        // The ends exactly (exp of their logarithm may fall just inside).
        const double x = y >= yhi ? kFdistHi : (y <= ylo ? kFdistLo : std::exp(y)), c = cdf(x);
        br.add(x, c < p);
        if (x >= kFdistHi && c < p) return;   // above the search interval
        if (x <= kFdistLo && !(c < p)) return;  // below it
        if (c < p)
            lo = std::max(lo, y);
        else
            hi = std::min(hi, y);
        if (br.below > 0.0 && br.above < HUGE_VAL && hi - lo <= 2.0 * kFdistNear) return;
        const double d = slope(x, y);
        double next = y - (c - p) / d;
        if (!(next > lo && next < hi)) {
            // Outside what is known: towards the interval's end, or halving.
            next = br.below == 0.0 && !(c < p) ? std::max(ylo, std::min(next, y - 1.0))
                 : br.above == HUGE_VAL && c < p ? std::min(yhi, std::max(next, y + 1.0))
                 : 0.5 * (lo + hi);
            if (!(next >= ylo)) next = ylo;
            if (!(next <= yhi)) next = yhi;
        } else if (std::fabs(next - y) < kFdistNear) {
            // Converged: the point on the other side just past the root.
            next = c < p ? std::min(next + kFdistNear, hi) : std::max(next - kFdistNear, lo);
        }
        y = next;
    }
}

// The bisection of f_quantile; a midpoint is evaluated only where the
// bracket does not already decide on which side it lies.
template <class Cdf>
double fdist_bisect(FdistBracket& br, double p, const Cdf& cdf) {
    double lo = kFdistLo, hi = kFdistHi, x = std::sqrt(lo * hi);
    while (hi / lo > kFdistStopRatio) {
        bool below = false;
        if (x <= br.below) {
            below = true;
        } else if (x >= br.above) {
            below = false;
        } else {
            below = cdf(x) < p;
            br.add(x, below);
        }
        if (below)
            lo = x;
        else
            hi = x;
        x = std::sqrt(lo * hi);
    }
    return x;
}

}  // namespace

double f_quantile(double p, int a, int b) {
    if (a <= 0 || b <= 0) return -1.0;
    FdistBracket bracket;
    try {
        const FdistCurve curve(a, b);
        const auto cdf = [&curve](double x) { return curve(x); };
        fdist_narrow(bracket, p, fdist_start(p, a, b), cdf, [&curve](double x, double y) { return curve.log_slope(x, y); });
        return fdist_bisect(bracket, p, cdf);
    } catch (const std::bad_alloc&) {
        return fdist_bisect(bracket, p, [a, b](double x) { return fdist_cdf_plain(x, a, b); });
    }
}
