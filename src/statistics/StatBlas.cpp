// The system's BLAS and LAPACK routines of the statistics tool and its
// blocked products on the worker threads.
#include "statistics/StatBlas.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "numerics/math_lib_fit.h"
#include "toolkit/WUtils.h"

namespace {

// Read at each stat_blas call, so a switch takes effect from the next call on; a pointer handed
// out earlier stays usable.
std::atomic<bool> g_own_loops{false};

// Elements of a result tile side: large enough that a library call is
// efficient, small enough that a product spreads over the threads.
constexpr int kBlasTile = 256;

// Each lookup uses the Fortran name with its trailing underscore, and the cast gives the address
// the signature declared in StatBlas.h. A lookup that yields null leaves a null member, which
// stat_blas tests for.
StatBlas blas_load() {
    StatBlas b;
    b.dgemm = reinterpret_cast<StatDgemmFn>(lapack_symbol("dgemm_"));
    b.dsyrk = reinterpret_cast<StatDsyrkFn>(lapack_symbol("dsyrk_"));
    b.dgelqf = reinterpret_cast<StatDgelqfFn>(lapack_symbol("dgelqf_"));
    b.dorglq = reinterpret_cast<StatDorglqFn>(lapack_symbol("dorglq_"));
    b.dsyevr = reinterpret_cast<StatDsyevrFn>(lapack_symbol("dsyevr_"));
    b.dgesdd = reinterpret_cast<StatDgesddFn>(lapack_symbol("dgesdd_"));
    return b;
}

// One tile of a blocked operation: rows [i0, i0 + ni), columns [j0, j0 + nj).
struct BlasTile {
    int i0, ni, j0, nj;
};

// Covers an m x n result with tiles that do not overlap, so threads can write them without locks.
// m = 600 and n = 300 give rows of 256, 256 and 88 by columns of 256 and 44, six tiles; an empty
// result gives none.
std::vector<BlasTile> blas_tiles(int m, int n, bool upper_only) {
    std::vector<BlasTile> tiles;
    for (int j0 = 0; j0 < n; j0 += kBlasTile)
        for (int i0 = 0; i0 < m; i0 += kBlasTile) {
            // Drops the tiles wholly below the diagonal and keeps those on it whole; n = 600
            // leaves six of nine tiles.
            if (upper_only && i0 > j0) continue;
            tiles.push_back({i0, std::min(kBlasTile, m - i0), j0, std::min(kBlasTile, n - j0)});
        }
    return tiles;
}

// Runs body(tile) for every tile, on the worker threads when there are
// several (serially when no thread can be started).
template <class Body>
void blas_run(const std::vector<BlasTile>& tiles, const Body& body) {
    struct Job {
        const std::vector<BlasTile>* tiles;
        const Body* body;
        // One byte per tile rather than vector<bool>, whose packed bits would make threads that
        // finish neighbouring tiles write to the same byte.
        std::vector<unsigned char> done;
    } job{&tiles, &body, std::vector<unsigned char>(tiles.size(), 0)};
    const auto items = [](void* argument, int from, int to) {
        Job& j = *static_cast<Job*>(argument);
        for (int k = from; k < to; ++k) {
            (*j.body)((*j.tiles)[static_cast<std::size_t>(k)]);
            j.done[static_cast<std::size_t>(k)] = 1;
        }
        return 0;
    };
    const int count = static_cast<int>(tiles.size());
    int result = 0;
    if (count > 1 && AppThreadCount() > 1) AppParallelItems(items, &job, 0, count, nullptr, &result);
    // Runs every tile still unmarked: all of them when no threads were used, the remainder when
    // only some items ran. The marks matter because a second run of a stat_gemm tile with beta
    // other than 0 would add to C twice.
    for (int k = 0; k < count; ++k)
        if (!job.done[static_cast<std::size_t>(k)]) items(&job, k, k + 1);
}

// Widens before multiplying, since j ld can exceed an int: column 50000 with ld 50001 starts near
// element 2.5e9.
inline std::size_t blas_at(int i, int j, int ld) {
    return static_cast<std::size_t>(j) * static_cast<std::size_t>(ld) + static_cast<std::size_t>(i);
}

}  // namespace

// The lookup runs once, on the first call, even when several threads arrive together. One missing
// routine rejects the whole set, so callers need no test per routine.
const StatBlas* stat_blas() {
    static const StatBlas loaded = blas_load();
    static const bool complete = loaded.dgemm && loaded.dsyrk && loaded.dgelqf && loaded.dorglq &&
                                 loaded.dsyevr && loaded.dgesdd;
    return complete && !g_own_loops.load() ? &loaded : nullptr;
}

void stat_blas_force_own_loops(bool on) { g_own_loops.store(on); }

void stat_gemm(const StatBlas& b, char ta, char tb, int m, int n, int k, double alpha, const double* a, int lda,
               const double* bm, int ldb, double beta, double* c, int ldc) {
    if (m < 1 || n < 1) return;
    const bool at = ta == 'T', bt = tb == 'T';
    blas_run(blas_tiles(m, n, false), [&](const BlasTile& t) {
        // Rows i0.. of op(A) and columns j0.. of op(B).
        const double* ap = at ? a + blas_at(0, t.i0, lda) : a + blas_at(t.i0, 0, lda);
        // With 'T' the offset moves to the other index: column j0 of op(B) is row j0 of B.
        const double* bp = bt ? bm + blas_at(t.j0, 0, ldb) : bm + blas_at(0, t.j0, ldb);
        b.dgemm(&ta, &tb, &t.ni, &t.nj, &k, &alpha, ap, &lda, bp, &ldb, &beta, c + blas_at(t.i0, t.j0, ldc), &ldc, 1,
                1);
    });
}

void stat_syrk_upper(const StatBlas& b, char trans, int n, int k, double alpha, const double* a, int lda, double* c,
                     int ldc, bool mirror) {
    if (n < 1) return;
    const bool t = trans == 'T';
    const double zero = 0.0;
    blas_run(blas_tiles(n, n, true), [&](const BlasTile& tile) {
        const double* ai = t ? a + blas_at(0, tile.i0, lda) : a + blas_at(tile.i0, 0, lda);
        const double* aj = t ? a + blas_at(0, tile.j0, lda) : a + blas_at(tile.j0, 0, lda);
        double* out = c + blas_at(tile.i0, tile.j0, ldc);
        // A diagonal tile is symmetric, so dsyrk computes just its upper triangle; a tile above
        // the diagonal is a full rectangle of two different blocks and needs dgemm.
        if (tile.i0 == tile.j0) {
            const char up = 'U';
            b.dsyrk(&up, &trans, &tile.ni, &k, &alpha, ai, &lda, &zero, out, &ldc, 1, 1);
        } else {
            const char first = t ? 'T' : 'N', second = t ? 'N' : 'T';
            b.dgemm(&first, &second, &tile.ni, &tile.nj, &k, &alpha, ai, &lda, aj, &lda, &zero, out, &ldc, 1, 1);
        }
    });
    if (!mirror) return;
    // Must follow blas_run, because it copies from finished tiles. Without mirror the elements
    // below the diagonal keep their old content.
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i) c[blas_at(i, j, ldc)] = c[blas_at(j, i, ldc)];
}

bool stat_syev(const StatBlas& b, int n, double* a, int lda, double* w, double* z, int ldz, bool vectors) {
    if (n < 1) return true;
    const char jobz = vectors ? 'V' : 'N', range = 'A', uplo = 'U';
    const double none = 0.0, abstol = 0.0;
    const int zero = 0;
    int found = 0, info = 0, lwork = -1, liwork = -1, iquery = 0;
    double query = 0.0, zdummy = 0.0;
    std::vector<int> isuppz, iwork;
    std::vector<double> work;
    // Without vectors z may be null: LAPACK does not reference it for 'N' but still demands a
    // leading dimension of at least 1.
    double* zp = vectors ? z : &zdummy;
    const int ldzp = vectors ? ldz : 1;
    try {
        isuppz.assign(2 * static_cast<std::size_t>(n), 0);
        // With lwork and liwork at -1 this call only reports the workspace sizes, in query and
        // iquery.
        b.dsyevr(&jobz, &range, &uplo, &n, a, &lda, &none, &none, &zero, &zero, &abstol, &found, w, zp, &ldzp,
                 isuppz.data(), &query, &lwork, &iquery, &liwork, &info, 1, 1, 1);
        if (info != 0) return false;
        // The size comes back as a double; the extra element covers a fraction lost in the cast.
        lwork = static_cast<int>(query) + 1;
        liwork = iquery + 1;
        work.assign(static_cast<std::size_t>(lwork), 0.0);
        iwork.assign(static_cast<std::size_t>(liwork), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    b.dsyevr(&jobz, &range, &uplo, &n, a, &lda, &none, &none, &zero, &zero, &abstol, &found, w, zp, &ldzp,
             isuppz.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1, 1);
    // Range 'A' asks for all eigenvalues, so fewer than n found counts as a failure too.
    return info == 0 && found == n;
}
