#include "statistics/StatPca.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#include "statistics/StatDist.h"
#include "toolkit/WUtils.h"

namespace {

constexpr int kPcaTile = 32;      // columns of C per tile side
constexpr int kPcaChunk = 1024;   // summation length gathered at a time

inline std::size_t pca_at(int i, int j, int ld) {
    return static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld) + static_cast<std::size_t>(i);
}

// One cross product: C(a, b) for 1 <= a <= b <= m, tiled.
struct PcaCrossJob {
    const double* x;
    double* c;
    int rows, p, count, m;
    const std::int32_t* list;
    bool all_rows;
    bool columns;  // true: C = X'X (vectors are columns of X); false: rows
    int tiles;     // tiles per side
    double divisor;
};

// Gathers summation entries [s0, s0 + len) of vector v (1-based) into out.
void pca_gather(const PcaCrossJob& j, int v, int s0, int len, double* out) {
    const int ld = j.rows + 1;
    if (j.columns) {
        const double* col = j.x + pca_at(0, v, ld);
        if (j.all_rows) {
            std::copy(col + s0 + 1, col + s0 + 1 + len, out);
        } else {
            for (int s = 0; s < len; ++s) out[s] = col[j.list[s0 + s + 1]];
        }
    } else {
        const int r = j.all_rows ? v : j.list[v];
        for (int s = 0; s < len; ++s) out[s] = j.x[pca_at(r, s0 + s + 1, ld)];
    }
}

// acc[a][b] += dot(ga[a], gb[b]) over len entries, in 2 x 4 register blocks.
void pca_tile_kernel(const double* ga, int na, const double* gb, int nb, int len, double* acc) {
    int a = 0;
    for (; a + 1 < na; a += 2) {
        const double* a0 = ga + static_cast<std::size_t>(a) * kPcaChunk;
        const double* a1 = a0 + kPcaChunk;
        int b = 0;
        for (; b + 3 < nb; b += 4) {
            const double* b0 = gb + static_cast<std::size_t>(b) * kPcaChunk;
            const double* b1 = b0 + kPcaChunk;
            const double* b2 = b1 + kPcaChunk;
            const double* b3 = b2 + kPcaChunk;
            double s00 = 0, s01 = 0, s02 = 0, s03 = 0, s10 = 0, s11 = 0, s12 = 0, s13 = 0;
            for (int s = 0; s < len; ++s) {
                const double x0 = a0[s], x1 = a1[s];
                s00 += x0 * b0[s];
                s01 += x0 * b1[s];
                s02 += x0 * b2[s];
                s03 += x0 * b3[s];
                s10 += x1 * b0[s];
                s11 += x1 * b1[s];
                s12 += x1 * b2[s];
                s13 += x1 * b3[s];
            }
            double* r0 = acc + static_cast<std::size_t>(a) * kPcaTile + b;
            double* r1 = r0 + kPcaTile;
            r0[0] += s00, r0[1] += s01, r0[2] += s02, r0[3] += s03;
            r1[0] += s10, r1[1] += s11, r1[2] += s12, r1[3] += s13;
        }
        for (; b < nb; ++b) {
            const double* b0 = gb + static_cast<std::size_t>(b) * kPcaChunk;
            double s0 = 0, s1 = 0;
            for (int s = 0; s < len; ++s) {
                s0 += a0[s] * b0[s];
                s1 += a1[s] * b0[s];
            }
            acc[static_cast<std::size_t>(a) * kPcaTile + b] += s0;
            acc[static_cast<std::size_t>(a + 1) * kPcaTile + b] += s1;
        }
    }
    for (; a < na; ++a) {
        const double* a0 = ga + static_cast<std::size_t>(a) * kPcaChunk;
        for (int b = 0; b < nb; ++b) {
            const double* b0 = gb + static_cast<std::size_t>(b) * kPcaChunk;
            double s0 = 0;
            for (int s = 0; s < len; ++s) s0 += a0[s] * b0[s];
            acc[static_cast<std::size_t>(a) * kPcaTile + b] += s0;
        }
    }
}

// Worker item: tile number -> (tile row ta <= tile column tb). Returns 1
// when its scratch memory could not be allocated.
int pca_cross_tile(void* argument, int from, int to) {
    const PcaCrossJob& j = *static_cast<const PcaCrossJob*>(argument);
    std::vector<double> ga, gb, acc;
    try {
        ga.resize(static_cast<std::size_t>(kPcaTile) * kPcaChunk);
        gb.resize(static_cast<std::size_t>(kPcaTile) * kPcaChunk);
        acc.resize(static_cast<std::size_t>(kPcaTile) * kPcaTile);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    const int length = j.columns ? j.count : j.p;
    const int ld = j.m + 1;
    for (int item = from; item < to; ++item) {
        int ta = 0, rest = item;
        while (rest >= j.tiles - ta) {
            rest -= j.tiles - ta;
            ++ta;
        }
        const int tb = ta + rest;
        const int a0 = ta * kPcaTile + 1, b0 = tb * kPcaTile + 1;
        const int na = std::min(kPcaTile, j.m - a0 + 1), nb = std::min(kPcaTile, j.m - b0 + 1);
        std::fill(acc.begin(), acc.end(), 0.0);
        for (int s0 = 0; s0 < length; s0 += kPcaChunk) {
            const int len = std::min(kPcaChunk, length - s0);
            for (int a = 0; a < na; ++a) pca_gather(j, a0 + a, s0, len, ga.data() + static_cast<std::size_t>(a) * kPcaChunk);
            const double* gbp = ga.data();
            if (tb != ta) {
                for (int b = 0; b < nb; ++b)
                    pca_gather(j, b0 + b, s0, len, gb.data() + static_cast<std::size_t>(b) * kPcaChunk);
                gbp = gb.data();
            }
            pca_tile_kernel(ga.data(), na, gbp, nb, len, acc.data());
        }
        for (int a = 0; a < na; ++a)
            for (int b = 0; b < nb; ++b)
                if (b0 + b >= a0 + a) j.c[pca_at(a0 + a, b0 + b, ld)] = acc[static_cast<std::size_t>(a) * kPcaTile + b] / j.divisor;
    }
    return 0;
}

}  // namespace

int pca_cross_product(const double* x, double* c, int rows, int p, const std::int32_t* list, int count,
                      int all_rows) {
    PcaCrossJob job{};
    job.x = x;
    job.c = c;
    job.rows = rows;
    job.p = p;
    job.count = count;
    job.list = list;
    job.all_rows = all_rows != 0 || list == nullptr;
    job.columns = p <= rows;
    job.m = job.columns ? p : count;
    job.tiles = (job.m + kPcaTile - 1) / kPcaTile;
    job.divisor = count - 1;
    const int items = job.tiles * (job.tiles + 1) / 2;
    int failed = 0;
    if (AppParallelItems(pca_cross_tile, &job, 0, items, nullptr, &failed) != 0) failed = pca_cross_tile(&job, 0, items);
    if (failed != 0) return -1;
    const int ld = job.m + 1;
    for (int b = 1; b <= job.m; ++b)
        for (int a = b + 1; a <= job.m; ++a) c[pca_at(a, b, ld)] = c[pca_at(b, a, ld)];
    return 0;
}

int eigen_sort_desc_pca(double* values, double* vectors, int m) {
    std::vector<int> from;
    std::vector<double> scratch;
    try {
        from.resize(static_cast<std::size_t>(m) + 1);
        scratch.resize(static_cast<std::size_t>(m) * (m + 1));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (int i = 1; i <= m; ++i) from[i] = i;
    // Insertion sort: a value passes its predecessor only while that one is
    // strictly smaller, so equal values keep their order.
    for (int i = 2; i <= m; ++i) {
        const double v = values[i];
        const int f = from[i];
        int k = i;
        while (k > 1 && values[k - 1] < v) {
            values[k] = values[k - 1];
            from[k] = from[k - 1];
            --k;
        }
        values[k] = v;
        from[k] = f;
    }
    const int ld = m + 1;
    for (int k = 1; k <= m; ++k)
        std::copy(vectors + pca_at(1, from[k], ld), vectors + pca_at(1, from[k], ld) + m, scratch.data() + pca_at(1, k, ld));
    for (int k = 1; k <= m; ++k)
        std::copy(scratch.data() + pca_at(1, k, ld), scratch.data() + pca_at(1, k, ld) + m, vectors + pca_at(1, k, ld));
    return 1;
}

int pca_rank(const double* values, int m) {
    int rank = m >= 1 ? 1 : 0;
    for (int k = 2; k <= m; ++k)
        if (values[k] > kPcaRankTolerance * values[1]) ++rank;
    return rank;
}

void pca_loadings_from_vectors(double* loadings, int ld_l, const double* x, int rows, const double* v,
                               const double* ev, int p, int ncomp, const std::int32_t* list, int count) {
    const int ldx = rows + 1, ldv = count + 1;
    for (int k = 1; k <= ncomp; ++k) {
        const double sk = std::sqrt((count - 1) * ev[k]);
        const double* vk = v + pca_at(0, k, ldv);
        double* pk = loadings + pca_at(0, k, ld_l);
        for (int b = 1; b <= p; ++b) {
            const double* xb = x + pca_at(0, b, ldx);
            double s = 0.0;
            for (int i = 1; i <= count; ++i) s += xb[list ? list[i] : i] * vk[i];
            pk[b] = s / sk;
        }
    }
}

void pca_scores_from_vectors(double* scores, int ld_s, const double* v, const double* ev, int n, int ncomp) {
    const int ldv = n + 1;
    for (int k = 1; k <= ncomp; ++k) {
        const double f = std::sqrt(ev[k]) * std::sqrt(n - 1.0);
        for (int i = 1; i <= n; ++i) scores[pca_at(i, k, ld_s)] = f * v[pca_at(i, k, ldv)];
    }
}

void pca_scores_from_loadings(const double* x, int rows, double* scores, int ld_s, const double* loadings, int ld_l,
                              int n, int p, int ncomp) {
    const int ldx = rows + 1;
    for (int k = 1; k <= ncomp; ++k) {
        double* tk = scores + pca_at(0, k, ld_s);
        const double* pk = loadings + pca_at(0, k, ld_l);
        for (int i = 1; i <= n; ++i) tk[i] = 0.0;
        for (int b = 1; b <= p; ++b) {
            const double w = pk[b];
            const double* xb = x + pca_at(0, b, ldx);
            for (int i = 1; i <= n; ++i) tk[i] += w * xb[i];
        }
    }
}

void pca_distances_rows(const double* scores, int ld_s, double* dist, const std::int32_t* list, int n, int maxpc,
                        double* rsums) {
    for (int r = 1; r <= n; ++r) {
        const int i = list ? list[r] : r;
        // The part the first k PCs leave out, summed from the last PC down.
        double tail = 0.0;
        for (int k = maxpc; k >= 1; --k) {
            dist[pca_at(i, k, ld_s)] = std::sqrt(tail);
            rsums[k] += tail;
            const double t = scores[pca_at(i, k, ld_s)];
            tail += t * t;
        }
    }
}

void pca_t2_rows(const double* scores, int ld_s, const double* ev, double* t2, const std::int32_t* list, int n,
                 int maxpc) {
    for (int r = 1; r <= n; ++r) {
        const int i = list ? list[r] : r;
        double sum = 0.0;
        for (int k = 1; k <= maxpc; ++k) {
            if (!(ev[k] > 0.0)) continue;
            const double t = scores[pca_at(i, k, ld_s)];
            sum += t * t / ev[k];
            t2[pca_at(i, k, ld_s)] = sum;
        }
    }
}

void pca_critical_dist_values(const double* rsums, int n, int p, int maxpc, double confidence, double* critical) {
    for (int k = 1; k <= maxpc; ++k) {
        const int d1 = p - k, d2 = n - k - 1;
        if (d1 < 1 || d2 < 1) {
            critical[k] = -1.0;
            continue;
        }
        const double f = f_quantile(confidence, std::min(d1, 1000), d2);
        critical[k] = std::sqrt(f * rsums[k] / d2);
    }
}

void pca_critical_t2_values(int n, int maxpc, double confidence, double* critical) {
    for (int k = 1; k <= maxpc; ++k) {
        if (n <= k) {
            critical[k] = -1.0;
            continue;
        }
        const double f = f_quantile(confidence, k, n - k);
        critical[k] = static_cast<double>(k) * (n - 1) / (n - k) * f;
    }
}

int pca_group_of(double dist, double t2, double dist_limit, double t2_limit) {
    const bool dist_in = dist_limit >= 0.0 && dist <= dist_limit;
    const bool t2_in = t2_limit >= 0.0 && t2 <= t2_limit;
    if (dist_in) return t2_in ? 0 : 1;
    return t2_in ? 2 : 3;
}
