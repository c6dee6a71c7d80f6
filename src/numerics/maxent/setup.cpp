/*
 * Sizes, storage layout and noise level for a deconvolution run. setup_layout gives every area its
 * offset and length in one array, and maxent_area turns these into spans. setup_noise passes the
 * data and accuracy spans to setup_noise_values, which estimates sigma if the given level asks for
 * it. The estimate comes from two quantiles of the k-th differences, recomputed from the data on
 * every pass, so the data must not change meanwhile.
 */
#include "numerics/maxent/setup.h"

#include <cmath>
#include <limits>
#include <vector>

#include "numerics/maxent/memsys5.h"
#include "numerics/maxent/partition_quantile.h"
#include "numerics/maxent/psfsubs.h"

namespace {

constexpr int kMaxDifferenceOrder = 20;

// Binomial coefficients with alternating signs of the k-th forward
// difference: d_i = sum_j weight[j] x[i + j].
std::vector<double> difference_weights(int order) {
    std::vector<double> w(static_cast<std::size_t>(order) + 1, 0.0);
    double c = 1.0;
    for (int j = 0; j <= order; ++j) {
        // Order 3 gives -1, 3, -3, 1. Such a difference cancels any quadratic trend, so slowly
        // varying signal adds little to it and noise remains.
        w[static_cast<std::size_t>(j)] = ((order - j) % 2 ? -c : c);
        c = c * (order - j) / (j + 1);
    }
    return w;
}

// Calls fn(d) for every non-zero k-th difference of the data.
struct DifferenceVisitor {
    std::span<const double> data;
    std::vector<double> weights;
    template <class Fn>
    void operator()(Fn&& fn) const {
        const std::size_t k = weights.size() - 1;
        for (std::size_t i = 0; i + k < data.size(); ++i) {
            double d = 0.0;
            for (std::size_t j = 0; j <= k; ++j) d += weights[j] * data[i + j];
            // Exact zeros are left out, so constant stretches of data do not pull the quantiles
            // together.
            if (d != 0.0) fn(d);
        }
    }
};

}  // namespace

int transform_length(int n) {
    // 100 points give p = 128 and length 256. Two points of a line are then less than half the
    // length apart, so a zero-padded line is convolved without wrap-around. The bound on p keeps
    // the doubled result within int.
    int p = 1;
    while (p < n && p < (1 << 29)) p *= 2;
    return 2 * p;
}

int transform_sizes(int dimensions, const int* hidden_sizes, int* largest, int* sum) {
    if (dimensions < 1 || dimensions > 3 || !hidden_sizes) return kMaxEntBadDimension;
    int big = 0, total = 0;
    for (int d = 0; d < dimensions; ++d) {
        if (hidden_sizes[d] < 2) return kMaxEntBadDimension;
        const int l = transform_length(hidden_sizes[d]);
        big = l > big ? l : big;
        total += l;
    }
    // Results are written only once every dimension has passed, and either pointer may be null.
    if (largest) *largest = big;
    if (sum) *sum = total;
    return 0;
}

int difference_quantile(std::span<const double> data, int order, double q, double* value) {
    if (order < 1 || order > kMaxDifferenceOrder || !value) return -1;
    const DifferenceVisitor visit{data, difference_weights(order)};
    std::int64_t m = 0;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    visit([&](double d) {
        ++m;
        lo = d < lo ? d : lo;
        hi = d > hi ? d : hi;
    });
    *value = m > 0 ? maxent_detail::partition_quantile(visit, m, q, m - order, lo, hi) : 0.0;
    return 0;
}

int noise_estimate(std::span<const double> data, int order, double* estimate) {
    if (order < 1 || order > kMaxDifferenceOrder || !estimate) return -1;
    // The variance of a k-th difference of unit noise: the sum of the
    // squared binomial coefficients (20 for k = 3).
    double c = 1.0, s = 1.0;
    for (int j = 1; j <= order; ++j) {
        c = c * (order - j + 1) / j;
        s += c * c;
    }
    // The quantiles at minus and plus half a standard deviation.
    double q1 = 0.0, q2 = 0.0;
    // For normal noise these quantiles lie one standard deviation of the difference apart. A few
    // large differences at peaks hardly move them, unlike a sum of squares.
    difference_quantile(data, order, 0.3085, &q1);
    difference_quantile(data, order, 0.6915, &q2);
    *estimate = (q2 - q1) / std::sqrt(s);
    return 0;
}

int setup_noise_values(std::span<const double> data, std::span<double> accuracies, double noise_level,
                       double* sigma) {
    double estimate = 0.0;
    if (noise_level <= 0.0 && !data.empty()) {
        // Data of no more than order values has no difference at all, so the estimate stays 0.
        const int order = data.size() < 3 ? static_cast<int>(data.size()) : 3;
        noise_estimate(data, order, &estimate);
    }
    // A level of -2 means twice the estimate.
    const double s = noise_level > 0.0 ? noise_level : (noise_level < 0.0 ? -noise_level * estimate : estimate);
    if (sigma) *sigma = s;
    // The negated test also catches NaN. sigma has been stored by now, but the accuracies are left
    // untouched.
    if (!(s > 0.0) || !std::isfinite(s)) return kMaxEntNoNoise;
    for (double& a : accuracies) a = 1.0 / s;
    return 0;
}

int setup_layout(MemStorage& storage, std::int64_t n_hidden, std::int64_t n_data, std::int64_t work_size) {
    if (n_hidden < 0 || n_data < 0 || work_size < 0) return kMaxEntBadDimension;
    for (int a = 0; a <= kMemAreaCount; ++a) {
        storage.location[a] = 0;
        storage.offset[a] = 0;
        storage.length[a] = 0;
    }
    std::int64_t offset = 0;
    auto place = [&](int area, std::int64_t length) {
        storage.offset[area] = offset;
        storage.length[area] = length;
        offset += length;
    };
    // The order of these calls fixes the offsets. With n_hidden 8 and n_data 4, areas 1, 2, 4, 11
    // start at 0, 8, 16, 24, area 21 at 32 and area 30 at 64.
    for (int area : {1, 2, 4, 11}) place(area, n_hidden);
    for (int area = 21; area <= 28; ++area) place(area, n_data);
    place(30, work_size);
    // Empty areas sit at the end of the array.
    for (int a = 1; a <= kMemAreaCount; ++a)
        if (storage.length[a] == 0) storage.offset[a] = offset;
    storage.total = offset;
    return 0;
}

std::span<double> maxent_area(MemContext& ctx, int area) {
    if (!ctx.storage || area < 1 || area > kMemAreaCount) return {};
    MemStorage& s = *ctx.storage;
    const auto offset = static_cast<std::size_t>(s.offset[area]);
    const auto length = static_cast<std::size_t>(s.length[area]);
    // Offsets may be laid out before the array has its size; until storage.total elements exist,
    // an area reaching past the end comes back empty.
    if (offset + length > s.data.size()) return {};
    return std::span<double>(s.data).subspan(offset, length);
}

int setup_noise(MemContext& ctx, double noise_level, double* sigma) {
    // Area 21 must hold the data before this call.
    return setup_noise_values(maxent_area(ctx, 21), maxent_area(ctx, 22), noise_level, sigma);
}
