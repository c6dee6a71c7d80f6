/*
 * Counts the buckets of a given width in a range, rounding a remainder up without letting
 * floating-point error add a bucket.
 */
#include "buckets/bucket_lib.h"

#include <cmath>

int bucket_count_for_width(double range, double size) {
    if (size == 0.0) return 0;
    const double a = std::fabs(range);
    if (a == 0.0 || !std::isfinite(a) || !std::isfinite(size)) return 0;
    const double q = a / size;
    if (!(std::fabs(q) < 2147483647.0)) return 0;
    const int n = static_cast<int>(q);  // toward zero
    if (std::fabs(n * size - a) / a > 0.0001) return n + 1;
    return n;
}
