/*
 * Turns a range and a bucket width into a bucket count, and looks up single values in a bucket
 * table, giving none for positions outside it.
 */
#include "data/bucket_values.h"

#include <cmath>
#include <cstdint>

#include "data/shared_records.h"

int bucket_count_for_width(double range, double size) {
    if (size == 0.0) return 0;
    const double a = std::fabs(range);
    if (a == 0.0 || !std::isfinite(a) || !std::isfinite(size)) return 0;
    const double q = a / size;
    // Keeps the cast and the n + 1 below within int.
    if (!(std::fabs(q) < 2147483647.0)) return 0;
    const int n = static_cast<int>(q);  // toward zero
    // For 0.3 / 0.1 the quotient falls just below 3 and n is 2; the gap of a third of the range
    // makes it 3.
    if (std::fabs(n * size - a) / a > 0.0001) return n + 1;
    return n;
}

std::optional<double> bucket_table_value(const BucketTable& table, int b, int s) {
    if (b < 0 || s < 0 || b >= table.nBuckets || s >= table.nSpectra) return std::nullopt;
    const int64_t k = int64_t{b} * (int64_t{table.nSpectra} + 1) + s + 1;
    if (k >= static_cast<int64_t>(table.data.size())) return std::nullopt;
    return table.data[static_cast<std::size_t>(k)];
}
