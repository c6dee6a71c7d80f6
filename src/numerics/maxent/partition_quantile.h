#pragma once
// Quantiles of a sequence of values found by repeated partition passes over
// the values, without sorting and without a copy: each pass counts the
// values of the current bracket below a guess and narrows the bracket to
// the side that holds the wanted rank. The values come from a visitor,
// visit(fn) calling fn(v) for every value in a fixed order, so a caller can
// recompute its values (differences of data, say) in every pass.
#include <cmath>
#include <cstdint>
#include <limits>

namespace maxent_detail {

// The k-th smallest (1-based, 1 <= k <= count) of the values.
template <class Visit>
double kth_smallest(const Visit& visit, std::int64_t count, std::int64_t k, double first_guess,
                    double tolerance = 0.0) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    double sum = 0.0;
    visit([&](double v) {
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
        sum += v;
    });
    std::int64_t below_lo = 0;    // values smaller than lo
    std::int64_t in_bracket = count;
    double mean = sum / static_cast<double>(count);
    double guess = first_guess;
    bool halve = false;
    while (lo < hi) {
        // A guess must lie in (lo, hi] so that each pass moves an end.
        if (halve || !(guess > lo && guess <= hi)) guess = halve ? lo + (hi - lo) / 2 : mean;
        if (!(guess > lo && guess <= hi)) guess = hi;
        // Within the tolerance of an end the guess is good enough.
        if (tolerance > 0.0 && (lo + tolerance >= guess || hi - tolerance <= guess)) return guess;
        std::int64_t n_below = 0;
        double max_below = lo, min_above = hi, sum_below = 0.0, sum_above = 0.0;
        visit([&](double v) {
            if (v < lo || v > hi) return;
            if (v < guess) {
                ++n_below;
                sum_below += v;
                max_below = v > max_below ? v : max_below;
            } else {
                sum_above += v;
                min_above = v < min_above ? v : min_above;
            }
        });
        const std::int64_t before = in_bracket;
        if (below_lo + n_below >= k) {
            hi = max_below;
            in_bracket = n_below;
            mean = sum_below / static_cast<double>(n_below);
        } else {
            below_lo += n_below;
            lo = min_above;
            in_bracket -= n_below;
            mean = sum_above / static_cast<double>(in_bracket);
        }
        // A pass that kept most of the bracket halves it next time.
        halve = 2 * in_bracket > before && !halve;
        guess = mean;
    }
    return lo;
}

// The value at rank r = n q + 0.5 (1-based, q clamped to [0, 1]) of count
// values, the midpoint of the two neighbouring ranks when r falls between
// them, ranks clamped to 1 .. count; 0 for no values. rank_count is the
// count the rank is computed from (the value count unless a caller says).
template <class Visit>
double partition_quantile(const Visit& visit, std::int64_t count, double q, std::int64_t rank_count,
                          double min_value, double max_value, double tolerance = 0.0) {
    if (count < 1) return 0.0;
    q = q < 0.0 ? 0.0 : (q > 1.0 ? 1.0 : q);
    const double r = static_cast<double>(rank_count) * q + 0.5;
    auto clamp_rank = [count](double x) {
        const auto k = static_cast<std::int64_t>(x);
        return k < 1 ? std::int64_t{1} : (k > count ? count : k);
    };
    const std::int64_t r_lo = clamp_rank(std::floor(r));
    const std::int64_t r_hi = clamp_rank(std::ceil(r));
    const double guess = q * max_value + (1.0 - q) * min_value;
    const double a = kth_smallest(visit, count, r_lo, guess, tolerance);
    if (r_hi == r_lo) return a;
    const double b = kth_smallest(visit, count, r_hi, guess, tolerance);
    return a + (b - a) / 2;
}

}  // namespace maxent_detail
