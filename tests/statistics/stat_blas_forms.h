#pragma once
// Helpers of the tests that hold the statistics tool's library forms (the
// system BLAS/LAPACK) against its own loops: noisy full-rank tables, the
// own loops or a number of threads forced for one call, and relative
// differences of 1-based matrices.
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "platform/sys_threads.h"
#include "statistics/StatBlas.h"
#include "statistics/stat_pca_fixture.h"
#include "toolkit/WUtils.h"

namespace stat_test {

// A noisy table: a few latent directions plus noise of sd `noise`, all
// positive, full rank.
inline std::unique_ptr<BucketTable> noisy_table(int n, int cols, double noise, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> nd(0.0, 1.0);
    constexpr int kLatent = 4;
    std::vector<double> l(static_cast<std::size_t>(n) * kLatent), f(static_cast<std::size_t>(cols) * kLatent),
        e(static_cast<std::size_t>(n) * cols);
    for (double& v : l) v = nd(gen);
    for (double& v : f) v = nd(gen);
    for (double& v : e) v = noise * nd(gen);
    return make_table(n, cols, [&](int i, int j) {
        double s = 20.0;
        for (int k = 0; k < kLatent; ++k)
            s += (kLatent - k) * l[static_cast<std::size_t>(i - 1) * kLatent + k] * f[static_cast<std::size_t>(j - 1) * kLatent + k];
        return s + e[static_cast<std::size_t>(i - 1) * cols + j - 1];
    });
}

inline std::unique_ptr<statObject> noisy_pls_object(int n, int p, unsigned seed) {
    auto s = make_object(noisy_table(n, p, 0.6, seed), 0);
    s->yTable = noisy_table(n, 3, 0.3, seed + 1);
    return s;
}

// Runs f with the own loops forced on (restored on every exit).
template <class F>
inline void with_own_loops(F f) {
    struct Restore {
        ~Restore() { stat_blas_force_own_loops(false); }
    } restore;
    stat_blas_force_own_loops(true);
    f();
}

// Runs f on `threads` worker threads (all processors with 0).
inline int g_forced_processors = 1;
inline int forced_processors() { return g_forced_processors; }
template <class F>
inline void on_threads(int threads, F f) {
    struct Restore {
        ~Restore() {
            plat::processor_count_set(nullptr);
            AppProcessorsReserve(0);
        }
    } restore;
    g_forced_processors = threads;
    if (threads > 0) plat::processor_count_set(forced_processors);
    AppProcessorsReserve(0);
    f();
}

// Largest |ours - theirs| over the largest |theirs| (or over `scale` when
// given) of columns 1 .. cols of two matrices of `rows` rows, column k of
// ours times sign[k] (sign empty: no signs).
inline double rel_error(const std::vector<double>& ours, const std::vector<double>& theirs, int rows, int cols,
                 const std::vector<double>& sign, double scale = 0.0) {
    double err = 0.0, big = scale;
    for (int k = 1; k <= cols; ++k)
        for (int i = 1; i <= rows; ++i) {
            const std::size_t at0 = static_cast<std::size_t>(k - 1) * (rows + 1) + i;
            const double sg = sign.empty() ? 1.0 : sign[static_cast<std::size_t>(k)];
            err = std::max(err, std::fabs(sg * ours[at0] - theirs[at0]));
            if (scale == 0.0) big = std::max(big, std::fabs(theirs[at0]));
        }
    return big > 0.0 ? err / big : err;
}

// Column signs that make ours agree with theirs (by the first rows of a
// per-component matrix).
inline std::vector<double> column_signs(const std::vector<double>& ours, const std::vector<double>& theirs, int rows, int cols) {
    std::vector<double> sign(static_cast<std::size_t>(cols) + 1, 1.0);
    for (int k = 1; k <= cols; ++k) {
        double dot = 0.0;
        for (int i = 1; i <= rows; ++i) {
            const std::size_t at0 = static_cast<std::size_t>(k - 1) * (rows + 1) + i;
            dot += ours[at0] * theirs[at0];
        }
        sign[static_cast<std::size_t>(k)] = dot < 0.0 ? -1.0 : 1.0;
    }
    return sign;
}

}  // namespace stat_test
