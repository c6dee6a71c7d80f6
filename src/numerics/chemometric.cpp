/*
 * Computes descriptive statistics from a sorted private copy of the sample and writes them through
 * an array of output pointers, one per slot. The full description and the box-whisker record share
 * that core and differ only in which pointers they set, and a group of results that nobody asked
 * for cannot make the call fail. Spread and quartiles rely on the copy running from largest to
 * smallest. The Kolmogorov-Smirnov part is separate and sorts the caller's arrays themselves.
 */
#include "numerics/chemometric.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "numerics/math_lib_fit.h"
#include "data/list_sorts.h"

namespace {

void put(double* const* outs, int slot, double v) {
    // A null pointer means the slot was not requested.
    if (outs[slot]) *outs[slot] = v;
}

bool any_of_slots(double* const* outs, int first, int last) {
    for (int i = first; i <= last; ++i)
        if (outs[i]) return true;
    return false;
}

// Slots 2 to 7 from the copy sorted from largest to smallest.
void put_spread(double* const* outs, const std::vector<double>& sorted, double mean, double sd) {
    const double n = static_cast<double>(sorted.size());
    put(outs, kStatMax, sorted.front());
    put(outs, kStatMin, sorted.back());
    put(outs, kStatRange, sorted.front() - sorted.back());
    put(outs, kStatVariance, sd * sd);
    // A mean within 1e-6 of zero gives 0 instead of a division by almost nothing.
    put(outs, kStatCoefVariation, std::fabs(mean) <= 1e-6 ? 0.0 : sd / mean);
    put(outs, kStatStdError, sd / std::sqrt(n));
}

// Slots 10 to 13.
void put_quartiles(double* const* outs, const std::vector<double>& sorted) {
    const int n = static_cast<int>(sorted.size());
    const double lower = sample_quantile(sorted.data(), n, 0.25);
    const double upper = sample_quantile(sorted.data(), n, 0.75);
    put(outs, kStatLowerQuartile, lower);
    put(outs, kStatMedian, sample_median(sorted.data(), n));
    put(outs, kStatUpperQuartile, upper);
    put(outs, kStatInterquartile, upper - lower);
}

}  // namespace

double sample_mean(const double* values, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += values[i];
    // n must be at least 1 here; describe_sample_core checks that before calling.
    return sum / n;
}

double sample_sdev(const double* values, int n, double mean) {
    // One value has no spread (0 / 0 otherwise).
    if (n < 2) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += (values[i] - mean) * (values[i] - mean);
    return std::sqrt(sum / (n - 1));
}

double sample_quantile(const double* sorted, int n, double p) {
    if (n < 1) return 0.0;
    // The order is descending, so p counts from the far end. For 8, 6, 4, 2 and p = 0.25, i is 3,
    // hi is 3 and lo is 2, giving (4 + 2) / 2 = 3.
    const double i = (1.0 - p) * n;
    const int hi = std::min(n - 1, static_cast<int>(i));
    // An odd count has a middle value of its own: n = 5 gives i = 2.5 and index 2.
    if (p == 0.5 && n % 2 == 1) return sorted[hi];
    const int lo = std::clamp(static_cast<int>(i - 0.5), 0, n - 1);
    return (sorted[lo] + sorted[hi]) / 2.0;
}

double sample_median(const double* sorted, int n) { return sample_quantile(sorted, n, 0.5); }

int sample_moments(const double* values, int n, double mean, double sd, double* skewness, double* kurtosis) {
    if (!skewness && !kurtosis) return 0;
    if (n < 3) return -1;
    // Equal values would otherwise divide 0 by 0 below.
    if (sd == 0.0) {
        if (skewness) *skewness = 0.0;
        if (kurtosis) *kurtosis = 0.0;
        return 0;
    }
    double s3 = 0.0, s4 = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = values[i] - mean;
        s3 += d * d * d;
        s4 += d * d * d * d;
    }
    const double dn = n;
    // For 0, 0, 3 the mean is 1, s3 is 6 and sd is 1.732, so the result is 6 / 5.196 * 3 / 2 / 1 =
    // 1.732.
    if (skewness) *skewness = s3 / (sd * sd * sd) * dn / (dn - 1.0) / (dn - 2.0);
    if (kurtosis) {
        // Three values leave the excess kurtosis undefined (n - 3 = 0).
        *kurtosis = n == 3 ? 0.0
                           : s4 / (sd * sd * sd * sd) * dn * (dn + 1.0) / ((dn - 1.0) * (dn - 2.0) * (dn - 3.0)) -
                                 3.0 * (dn - 1.0) * (dn - 1.0) / ((dn - 2.0) * (dn - 3.0));
    }
    return 0;
}

int describe_sample_core(const double* values, int n, double level, double* const* outs) {
    if (n < 1 || !values) return -1;
    std::vector<double> sorted;
    std::vector<std::int32_t> index;
    try {
        sorted.assign(values, values + n);
        index.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int i = 0; i < n; ++i) index[static_cast<std::size_t>(i)] = i;
    // The pair sort carries the index array along; only the sorted values are read afterwards.
    qsort_double_pair(sorted.data(), index.data(), 0, n - 1);

    const double mean = sample_mean(sorted.data(), n);
    const double sd = sample_sdev(sorted.data(), n, mean);
    put(outs, kStatMean, mean);
    put(outs, kStatSdev, sd);
    put_spread(outs, sorted, mean, sd);
    // With both pointers null this returns 0 for any n, which lets a box-whisker record be built
    // from one or two values.
    if (sample_moments(sorted.data(), n, mean, sd, outs[kStatSkewness], outs[kStatKurtosis]) != 0) return -1;
    put_quartiles(outs, sorted);

    // The t value is looked up only when an interval slot is requested, so the level of 0.0 passed
    // for a box-whisker record is never used.
    if (any_of_slots(outs, kStatHalfWidth, kStatUpperBound)) {
        double t = 0.0;
        if (t_quantile(n - 1, level, &t, 1) < 0) return -1;
        const double half = sd / std::sqrt(static_cast<double>(n)) * t;
        put(outs, kStatHalfWidth, half);
        put(outs, kStatLowerBound, mean - half);
        put(outs, kStatUpperBound, mean + half);
    }
    return 0;
}

int describe_sample(const double* values, int n, double level, double* out) {
    if (!out) return -1;
    double* outs[kSampleStatCount];
    for (int i = 0; i < kSampleStatCount; ++i) outs[i] = &out[i];
    return describe_sample_core(values, n, level, outs);
}

int ChemoCreateBoxWhisker(const double* values, int n, BoxWhisker* record) {
    // Null values are caught only in the core, so in that case the record has already been zeroed
    // when -1 is returned.
    if (n < 1 || !record) return -1;
    *record = BoxWhisker{};
    double stats[kSampleStatCount] = {};
    double* outs[kSampleStatCount] = {};
    for (int slot : {kStatMax, kStatMin, kStatLowerQuartile, kStatMedian, kStatUpperQuartile, kStatInterquartile})
        outs[slot] = &stats[slot];
    if (describe_sample_core(values, n, 0.0, outs) != 0) return -1;
    const double iqr = stats[kStatInterquartile];
    record->lQuartile = stats[kStatLowerQuartile];
    record->median = stats[kStatMedian];
    record->uQuartile = stats[kStatUpperQuartile];
    // Quartiles 2 and 6 give a range of 4 and whiskers at -4 and 12, which may lie beyond min and
    // max.
    record->lWhisker = record->lQuartile - 1.5 * iqr;
    record->uWhisker = record->uQuartile + 1.5 * iqr;
    record->min = stats[kStatMin];
    record->max = stats[kStatMax];
    return 0;
}

double ks_probability(double lambda) {
    const double a2 = -2.0 * lambda * lambda;
    double fac = 2.0, sum = 0.0, previous = 0.0;
    for (int j = 1; j <= 100; ++j) {
        const double term = fac * std::exp(a2 * j * j);
        sum += term;
        // The signs alternate and the terms shrink fast: lambda = 1 stops at the third term with
        // about 0.27. For lambda = 0 the terms stay at 2 and -2, neither test passes and the loop
        // runs out to 1.0.
        if (std::fabs(term) <= 0.001 * previous || std::fabs(term) <= 1e-8 * sum) return sum;
        fac = -fac;
        previous = std::fabs(term);
    }
    return 1.0;
}

void ks_two_sample(double* a, int na, double* b, int nb, double* probability, double* d_out) {
    if (na > 0) qsort_doubles(a, 0, na - 1);
    if (nb > 0) qsort_doubles(b, 0, nb - 1);
    double d = 0.0;
    if (na < 1 || nb < 1) {
        // Nothing to compare: no evidence against one distribution.
        if (probability) *probability = 1.0;
        if (d_out) *d_out = d;
        return;
    }
    const double en_a = na, en_b = nb;
    int ja = 0, jb = 0;
    double fa = 0.0, fb = 0.0;
    while (ja < na && jb < nb) {
        const double da = a[ja], db = b[jb];
        // On a tie both samples step before the distance is taken. For a = {1, 2} and b = {2, 3}
        // the fractions go 0.5 and 0, then 1 and 0.5, so d is 0.5. Once one sample is used up its
        // fraction is 1, and the rest of the other can only narrow the gap.
        if (da <= db) fa = ++ja / en_a;
        if (db <= da) fb = ++jb / en_b;
        d = std::max(d, std::fabs(fb - fa));
    }
    // Effective sample size: two samples of 8 give en = 2 and a factor of 2.175 on d.
    const double en = std::sqrt(en_a * en_b / (en_a + en_b));
    if (probability) *probability = ks_probability((en + 0.12 + 0.11 / en) * d);
    if (d_out) *d_out = d;
}
