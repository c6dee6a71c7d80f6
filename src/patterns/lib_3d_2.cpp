/*
 * Computes one Savitzky-Golay value at a time from integer coefficient tables that are built once,
 * on first use. A caller fetches the coefficients and factor of a window code and hands both to
 * the kernel, which returns the unsmoothed point when the table is too short for the window.
 */
#include "patterns/lib_3d_2.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

namespace {

// Quadratic smoothing coefficients of the window codes 2 .. 12 from the
// centre outward, c_k = 3m^2 + 3m - 1 - 5k^2 over (2m + 1)(4m^2 + 4m - 3) / 3,
// both divided by their common divisor as in the published tables.
struct SavgolTable {
    std::array<std::int32_t, 13> coefficients{};
    double factor = 1.0;
};

std::array<SavgolTable, 13> make_savgol_tables() {
    std::array<SavgolTable, 13> tables{};
    for (int m = 2; m <= 12; ++m) {
        SavgolTable& t = tables[static_cast<std::size_t>(m)];
        // The division by 3 is exact: 4m^2 + 4m - 3 = (2m - 1)(2m + 3), so the product has three
        // consecutive odd factors. For m = 3 the norm is 105 and 35, 30, 15, -10 share the divisor
        // 5, leaving 7, 6, 3, -2 over 21.
        std::int64_t norm = (2 * m + 1) * (4 * m * m + 4 * m - 3) / 3;
        std::int64_t g = norm;
        for (int k = 0; k <= m; ++k) {
            t.coefficients[static_cast<std::size_t>(k)] = 3 * m * m + 3 * m - 1 - 5 * k * k;
            g = std::gcd(g, static_cast<std::int64_t>(t.coefficients[static_cast<std::size_t>(k)]));
        }
        for (int k = 0; k <= m; ++k) t.coefficients[static_cast<std::size_t>(k)] /= static_cast<std::int32_t>(g);
        norm /= g;
        t.factor = 1.0 / static_cast<double>(norm);
    }
    return tables;
}

}  // namespace

std::span<const std::int32_t> savgol_coefficients(int code, double* factor) {
    static const std::array<SavgolTable, 13> kTables = make_savgol_tables();
    if (code < 0 || code > 12) return {};
    if (factor) *factor = code < 2 ? 1.0 : kTables[static_cast<std::size_t>(code)].factor;
    if (code < 2) return {};
    return std::span<const std::int32_t>(kTables[static_cast<std::size_t>(code)].coefficients.data(),
                                         static_cast<std::size_t>(code) + 1);
}

// Reads m points on both sides of point, so the caller must keep that margin to the ends of the
// row.
std::int32_t savgol_at(const std::int32_t* point, int m, double factor, std::span<const std::int32_t> coefficients) {
    if (!point || m < 0 || coefficients.size() < static_cast<std::size_t>(m) + 1) return point ? point[0] : 0;
    double sum = static_cast<double>(coefficients[0]) * point[0];
    for (int k = 1; k <= m; ++k)
        sum += static_cast<double>(coefficients[static_cast<std::size_t>(k)]) *
               (static_cast<double>(point[k]) + static_cast<double>(point[-k]));
    const double v = std::trunc(factor * sum);
    // NaN differs from itself and becomes 0; the clamp below keeps the cast defined for sums
    // beyond int32.
    if (!(v == v)) return 0;
    return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}
