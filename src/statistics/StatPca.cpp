/*
 * Computes the principal component analysis of a workspace's bucket table, its outlier limits, its
 * cross validation and the use of a stored class model. pca_run leads the main path: it copies and
 * prepares the table in usedData, decomposes the smaller cross product, chooses the number of PCs,
 * then derives distances, T2, limits and group ids. Later steps read what earlier ones left in the
 * workspace, so their order matters. usedData has columns of nUsedSpectra + 1 entries, while the
 * result arrays are spaced by the full spectrum or bucket count plus one. The large products run
 * as cache tiles on worker threads.
 */
#include "statistics/StatPca.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "statistics/StatBlas.h"
#include "statistics/StatDist.h"
#include "toolkit/WUtils.h"

namespace {

// Must stay a multiple of four: the kernel works in groups of four, and a partial tile rounded up
// to the next four still has to fit the buffers.
constexpr int kPcaTile = 32;      // columns of C per tile side
// A gathered buffer holds kPcaTile x kPcaChunk doubles, here 32 x 1024 x 8 bytes = 256 KiB. Longer
// sums are split into chunks whose partial results add up in the tile accumulator.
constexpr int kPcaChunk = 1024;   // summation length gathered at a time

// Offset of row i in column j. With ld = 5, entry (2, 3) is at 2 x 5 + 2 = 12. Passing i = 0 gives
// a column base that can be indexed with 1-based rows. The factors are widened before multiplying
// so that a large table does not overflow int.
inline std::size_t pca_at(int i, int j, int ld) {
    return static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld) + static_cast<std::size_t>(i);
}

// A family of vectors of one length read out of a 1-based column-major
// matrix: with columns set vector v is column v (entries at the rows of the
// list, or rows 1 .. length), otherwise row v (list[v] when a list is given)
// across columns 1 .. length.
struct PcaSide {
    // Points at the unused entry 0 of column 1, not at the first value.
    const double* base;
    int ld;
    bool columns;
    // Null for none; otherwise 1-based with entry 0 unread. With columns set it selects the
    // entries summed over, without columns it selects which rows are the vectors.
    const std::int32_t* list;
};

// The dot products of every vector a of side A with every vector b of side
// B, in cache tiles on the worker threads: out[(b - 1) ld_out + a] =
// dot(a, b) scale[b] / divisor (scale may be null; with transpose set the
// value goes to out[(a - 1) ld_out + b]). With symmetric (A = B) only
// b >= a is computed.
struct PcaDotJob {
    PcaSide a, b;
    int na, nb, length;
    // The caller must pass the same side and count as A and B; the untouched half of out is left
    // for the caller to fill.
    bool symmetric;
    double* out;
    int ld_out;
    // 1-based like the vectors of side B, so it needs nb + 1 entries.
    const double* scale;
    double divisor;
    // Filled in by pca_dot_run from na and nb; the job initialisers pass 0.
    int tiles_a, tiles_b;
    bool transpose;
};

// Four lanes of doubles (two SSE2 registers, or one AVX2 register in the
// AVX2 version of the kernel).
typedef double PcaLanes __attribute__((vector_size(32)));

// acc[a][b] += dot(a, b) over len entries for a < na, b < nb (both
// multiples of four): entry s of vector a is ap[a][s * stride], the
// b-vectors are interleaved in groups of four (entry s of vector 4 g + q at
// gb[g 4 kPcaChunk + 4 s + q]). Every lane sums its own dot product over s
// in order, so each sum is the plain sequential one.
__attribute__((target_clones("avx2", "default")))
void pca_tile_kernel(const double* const* ap, std::size_t stride, int na, const double* gb, int nb, int len,
                     double* acc) {
    for (int a = 0; a < na; a += 4) {
        // Four a-vectors against four b-lanes give sixteen running sums in one pass over s, so the
        // interleaved b data is loaded once for four vectors of side A.
        const double *a0 = ap[a], *a1 = ap[a + 1], *a2 = ap[a + 2], *a3 = ap[a + 3];
        for (int b = 0; b < nb; b += 4) {
            const double* g = gb + static_cast<std::size_t>(b) * kPcaChunk;
            PcaLanes s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0;
            for (int s = 0; s < len; ++s) {
                PcaLanes v;
                // memcpy loads the lanes without needing 32-byte alignment, which the storage of a
                // std::vector<double> does not promise.
                std::memcpy(&v, g + 4 * static_cast<std::size_t>(s), sizeof v);
                const std::size_t k = static_cast<std::size_t>(s) * stride;
                s0 += a0[k] * v;
                s1 += a1[k] * v;
                s2 += a2[k] * v;
                s3 += a3[k] * v;
            }
            // acc is a kPcaTile-wide row-major tile, so the four a-vectors land in four
            // consecutive rows, kPcaTile entries apart.
            double* r = acc + static_cast<std::size_t>(a) * kPcaTile + b;
            for (int q = 0; q < 4; ++q) {
                // The sums are added to acc, not stored, because a long product arrives in several
                // chunks. The caller therefore zeroes acc before the first chunk.
                r[q] += s0[q];
                r[kPcaTile + q] += s1[q];
                r[2 * kPcaTile + q] += s2[q];
                r[3 * kPcaTile + q] += s3[q];
            }
        }
    }
}

// Entries [s0, s0 + len) of the vectors v0 .. v0 + count - 1 interleaved in
// groups of four (see pca_tile_kernel). Rows of the column-major matrix are
// read four at a time from each column.
void pca_gather(const PcaSide& side, int v0, int count, int s0, int len, double* out) {
    const std::size_t ld = static_cast<std::size_t>(side.ld);
    for (int g = 0; g < count; g += 4) {
        // A last group of fewer than four vectors writes w lanes and leaves the others as they
        // were. The caller has to zero those lanes or not read them.
        const int w = std::min(4, count - g);
        double* dst = out + static_cast<std::size_t>(g) * kPcaChunk;
        if (side.columns) {
            for (int q = 0; q < w; ++q) {
                const double* col = side.base + pca_at(0, v0 + g + q, side.ld);
                if (!side.list) {
                    // s0 and s count from 0 while the matrix rows and the list count from 1, hence
                    // the + 1.
                    for (int s = 0; s < len; ++s) dst[4 * s + q] = col[s0 + s + 1];
                } else {
                    for (int s = 0; s < len; ++s) dst[4 * s + q] = col[side.list[s0 + s + 1]];
                }
            }
        } else if (!side.list) {
            // src is row v0 + g in column s0 + 1. Adding q moves to the neighbouring row and
            // adding s x ld to the next column, so four rows are picked up from adjacent memory
            // per column.
            const double* src = side.base + static_cast<std::size_t>(s0) * ld + (v0 + g);
            for (int s = 0; s < len; ++s)
                for (int q = 0; q < w; ++q) dst[4 * s + q] = src[s * ld + q];
        } else {
            // Listed rows need not be adjacent, so src stays at the column base and the list
            // supplies the row for each lane.
            const double* src = side.base + static_cast<std::size_t>(s0) * ld;
            for (int s = 0; s < len; ++s)
                for (int q = 0; q < w; ++q) dst[4 * s + q] = src[s * ld + side.list[v0 + g + q]];
        }
    }
}

// Worker item: one tile tb of side B (the largest rows of a symmetric job
// first) against every tile ta of side A (with symmetric: ta <= tb), so
// that side B is gathered once per chunk. Side A is read in place when it is
// a set of whole columns, else gathered like side B. Returns 1 when its
// scratch memory could not be allocated.
int pca_dot_tile(void* argument, int from, int to) {
    const PcaDotJob& j = *static_cast<const PcaDotJob*>(argument);
    constexpr std::size_t kTileCells = static_cast<std::size_t>(kPcaTile) * kPcaTile;
    std::vector<double> ga, gb, acc, zeros;
    try {
        ga.resize(static_cast<std::size_t>(kPcaTile) * kPcaChunk);
        gb.resize(static_cast<std::size_t>(kPcaTile) * kPcaChunk);
        // One accumulator tile per tile of side A, because all of them stay open while the chunks
        // of the sum go by.
        acc.resize(kTileCells * static_cast<std::size_t>(j.tiles_a));
        zeros.assign(4 * static_cast<std::size_t>(kPcaChunk), 0.0);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    // Whole unlisted columns are already contiguous, so the kernel can step through them with
    // stride 1. Gathered vectors are interleaved by four and need stride 4.
    const bool in_place = j.a.columns && !j.a.list;
    const std::size_t stride = in_place ? 1 : 4;
    const double* ap[kPcaTile];
    for (int item = from; item < to; ++item) {
        // Item numbers run against tile numbers in a symmetric job: with three tiles, item 0 takes
        // tb = 2 with three partner tiles and item 2 takes tb = 0 with one. Handing out the long
        // items first helps to keep the threads evenly busy.
        const int tb = j.symmetric ? j.tiles_b - 1 - item : item;
        const int tiles = j.symmetric ? tb + 1 : j.tiles_a;
        // For 70 vectors on side B the last tile has b0 = 65, nb = 6 and nb4 = 8, so two padding
        // lanes go through the kernel.
        const int b0 = tb * kPcaTile + 1, nb = std::min(kPcaTile, j.nb - b0 + 1), nb4 = (nb + 3) / 4 * 4;
        std::fill_n(acc.begin(), kTileCells * static_cast<std::size_t>(tiles), 0.0);
        // Padding lanes stay zero.
        if (nb < nb4) std::fill_n(gb.data() + static_cast<std::size_t>(nb4 - 4) * kPcaChunk, 4 * kPcaChunk, 0.0);
        // Side B is packed once per chunk and reused for the tiles of side A. Swapping these two
        // loops would repeat the packing for each ta.
        for (int s0 = 0; s0 < j.length; s0 += kPcaChunk) {
            const int len = std::min(kPcaChunk, j.length - s0);
            pca_gather(j.b, b0, nb, s0, len, gb.data());
            for (int ta = 0; ta < tiles; ++ta) {
                const int a0 = ta * kPcaTile + 1, na = std::min(kPcaTile, j.na - a0 + 1), na4 = (na + 3) / 4 * 4;
                if (in_place) {
                    // Points at row s0 + 1 of the column, so the kernel's index s = 0 is the first
                    // entry of this chunk.
                    for (int a = 0; a < na; ++a) ap[a] = j.a.base + pca_at(s0 + 1, a0 + a, j.a.ld);
                } else {
                    pca_gather(j.a, a0, na, s0, len, ga.data());
                    for (int a = 0; a < na; ++a)
                        ap[a] = ga.data() + static_cast<std::size_t>(a / 4) * 4 * kPcaChunk + a % 4;
                }
                // Missing vectors of the last group of four read zeros. The zero buffer holds 4 x
                // kPcaChunk entries because at stride 4 the kernel reaches index 4 x (len - 1).
                for (int a = na; a < na4; ++a) ap[a] = zeros.data();
                pca_tile_kernel(ap, stride, na4, gb.data(), nb4, len, acc.data() + kTileCells * static_cast<std::size_t>(ta));
            }
        }
        for (int ta = 0; ta < tiles; ++ta) {
            const int a0 = ta * kPcaTile + 1, na = std::min(kPcaTile, j.na - a0 + 1);
            const double* tile = acc.data() + kTileCells * static_cast<std::size_t>(ta);
            for (int a = 0; a < na; ++a)
                for (int b = 0; b < nb; ++b) {
                    // A diagonal tile is computed in full by the kernel, but its cells with b < a
                    // are not written.
                    if (j.symmetric && b0 + b < a0 + a) continue;
                    const double f = j.scale ? j.scale[b0 + b] : 1.0;
                    const std::size_t at =
                        j.transpose ? pca_at(b0 + b, a0 + a, j.ld_out) : pca_at(a0 + a, b0 + b, j.ld_out);
                    // An item writes results for its own b range, so threads never share an output
                    // cell. The value is assigned rather than added, which means out needs no
                    // zeroing and an item may be run again.
                    j.out[at] = tile[static_cast<std::size_t>(a) * kPcaTile + b] * f / j.divisor;
                }
        }
    }
    return 0;
}

// Runs the tiles of a job on the worker threads (serially when no thread
// can be started). 0, or -1 when scratch memory ran out.
int pca_dot_run(PcaDotJob& job) {
    // An empty side is a success with nothing written; the tile counts below would otherwise be
    // zero.
    if (job.na < 1 || job.nb < 1) return 0;
    job.tiles_a = (job.na + kPcaTile - 1) / kPcaTile;
    job.tiles_b = (job.nb + kPcaTile - 1) / kPcaTile;
    const int items = job.tiles_b;
    int failed = 0;
    // The serial fallback starts again from item 0. That is harmless even after some items ran,
    // since the tiles overwrite their cells.
    if (AppParallelItems(pca_dot_tile, &job, 0, items, nullptr, &failed) != 0) failed = pca_dot_tile(&job, 0, items);
    return failed != 0 ? -1 : 0;
}

}  // namespace

// Builds the covariance-like matrix of the smaller side: p x p over the columns when p <= rows,
// else count x count over the listed rows. With 20 rows, 18 of them listed, and 300 columns, c is
// 18 x 18 with columns spaced 19 apart. count must be at least 2 because of the division by count
// - 1. Returns 0, or -1 when scratch memory runs out.
int pca_cross_product(const double* x, double* c, int rows, int p, const std::int32_t* list, int count,
                      int all_rows) {
    // With all_rows set the list is ignored, and the caller passes count = rows so that the
    // lengths and the divisor agree.
    const std::int32_t* rows_list = all_rows != 0 ? nullptr : list;
    // The side is chosen from rows, not from count. pca_cv_block sizes its buffers with the same
    // test, so changing one means changing the other.
    const bool columns = p <= rows;
    const int m = columns ? p : count;
    // X'X: the columns of X over the listed rows; else the listed rows
    // across all columns.
    const PcaSide side{x, rows + 1, columns, rows_list};
    PcaDotJob job{side, side, m, m, columns ? count : p, true, c, m + 1, nullptr, count - 1.0, 0, 0, false};
    if (pca_dot_run(job) != 0) return -1;
    // The tiles wrote the half with row <= column. It is mirrored here because the decomposition
    // receives a full square matrix.
    for (int b = 1; b <= m; ++b)
        for (int a = b + 1; a <= m; ++a) c[pca_at(a, b, m + 1)] = c[pca_at(b, a, m + 1)];
    return 0;
}

// Sorts values[1..m] into descending order and moves the vector columns along with them. Returns 1
// on success and 0 when memory runs out, unlike the 0 / -1 convention of most functions here; on 0
// nothing has been changed.
int eigen_sort_desc_pca(double* values, double* vectors, int m) {
    std::vector<int> from;
    std::vector<double> scratch;
    try {
        from.resize(static_cast<std::size_t>(m) + 1);
        scratch.resize(static_cast<std::size_t>(m) * (m + 1));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // from[k] is the original column of the value now in place k. Values 2, 5, 3 end as 5, 3, 2
    // with from = 2, 3, 1.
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
    // The columns go through a scratch copy, because writing the permutation directly would
    // overwrite columns that are still to be read.
    const int ld = m + 1;
    for (int k = 1; k <= m; ++k)
        std::copy(vectors + pca_at(1, from[k], ld), vectors + pca_at(1, from[k], ld) + m, scratch.data() + pca_at(1, k, ld));
    for (int k = 1; k <= m; ++k)
        std::copy(scratch.data() + pca_at(1, k, ld), scratch.data() + pca_at(1, k, ld) + m, vectors + pca_at(1, k, ld));
    return 1;
}

// Counts the eigenvalues that stand out against the largest, so the test does not depend on the
// scale of the data. values must be sorted in descending order for the result to mean the leading
// ranks. With m >= 1 the result is at least 1, even when values[1] is zero.
int pca_rank(const double* values, int m) {
    int rank = m >= 1 ? 1 : 0;
    for (int k = 2; k <= m; ++k)
        if (values[k] > kPcaRankTolerance * values[1]) ++rank;
    return rank;
}

// Turns eigenvectors of the row-side matrix into loadings, p_k = X'v_k / s_k. ev[1..ncomp] must be
// positive, which is why callers pass the rank as ncomp. v has columns of count + 1 entries and
// holds the kept rows in list order. Returns 0, or -1 when memory runs out.
int pca_loadings_from_vectors(double* loadings, int ld_l, const double* x, int rows, const double* v,
                              const double* ev, int p, int ncomp, const std::int32_t* list, int count) {
    std::vector<double> inv;
    try {
        inv.assign(static_cast<std::size_t>(ncomp) + 1, 0.0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The cross product was divided by count - 1, so the singular value of X is sqrt((count - 1) x
    // ev). With count = 5 and ev = 4 it is 4 and the factor is 0.25.
    for (int k = 1; k <= ncomp; ++k) inv[static_cast<std::size_t>(k)] = 1.0 / std::sqrt((count - 1) * ev[k]);
    // p(b, k) = dot(column b of X over the listed rows, column k of V) / s_k
    PcaDotJob job{PcaSide{x, rows + 1, true, list}, PcaSide{v, count + 1, true, nullptr}, p, ncomp, count, false,
                  loadings, ld_l, inv.data(), 1.0, 0, 0, false};
    return pca_dot_run(job);
}

// Scores without another pass over the table: t_k = s_k v_k, with the same singular value as in
// pca_loadings_from_vectors. With n = 5 and ev = 4, f = 2 x 2 = 4. It holds for row-side
// eigenvectors of n entries, so it serves the n < p case.
void pca_scores_from_vectors(double* scores, int ld_s, const double* v, const double* ev, int n, int ncomp) {
    const int ldv = n + 1;
    for (int k = 1; k <= ncomp; ++k) {
        const double f = std::sqrt(ev[k]) * std::sqrt(n - 1.0);
        for (int i = 1; i <= n; ++i) scores[pca_at(i, k, ld_s)] = f * v[pca_at(i, k, ldv)];
    }
}

// Computes T = X P. The loadings are side A because whole columns can be read in place, and the
// transpose flag then puts PC k of row i at the usual (k - 1) x ld_s + i. Returns 0, or -1 when
// scratch memory runs out.
int pca_scores_from_loadings(const double* x, int rows, double* scores, int ld_s, const double* loadings, int ld_l,
                             int n, int p, int ncomp) {
    // t(i, k) = dot(column k of the loadings, row i of X) over the p buckets
    // (the loadings read in place, the rows of X four at a time)
    PcaDotJob job{PcaSide{loadings, ld_l, true, nullptr}, PcaSide{x, rows + 1, false, nullptr}, ncomp, n, p, false,
                  scores, ld_s, nullptr, 1.0, 0, 0, true};
    return pca_dot_run(job);
}

// Rows per pass of the diagnostics: each pass runs PC by PC over its rows
// (column segments instead of one element per column), keeping the sums of
// its rows here.
constexpr int kPcaRowPass = 256;

// Sets dist(i, k) to the root of the squared scores of PCs k + 1 .. maxpc, the part of the row a
// k-PC model misses. Scores 3, 2, 1 give sqrt(5), 1 and 0. Variation outside the maxpc components
// is not counted. A list is 1-based and names the rows to treat.
void pca_distances_rows(const double* scores, int ld_s, double* dist, const std::int32_t* list, int n, int maxpc,
                        double* rsums) {
    // The part the first k PCs leave out, summed from the last PC down. Each
    // row and each residual sum adds its terms in the same order as row by
    // row.
    std::array<double, kPcaRowPass> tail{};
    for (int r0 = 1; r0 <= n; r0 += kPcaRowPass) {
        const int count = std::min(kPcaRowPass, n - r0 + 1);
        std::fill_n(tail.begin(), count, 0.0);
        for (int k = maxpc; k >= 1; --k) {
            const double* sk = scores + pca_at(0, k, ld_s);
            double* dk = dist + pca_at(0, k, ld_s);
            // The sums continue from what rsums holds, so several calls can build one total. The
            // caller zeroes them before the first call.
            double rs = rsums[k];
            for (int c = 0; c < count; ++c) {
                const int i = list ? list[r0 + c] : r0 + c;
                // Stored before PC k joins the tail, so the distance at k excludes PC k itself and
                // is 0 at k = maxpc.
                dk[i] = std::sqrt(tail[c]);
                rs += tail[c];
                tail[c] += sk[i] * sk[i];
            }
            rsums[k] = rs;
        }
    }
}

// Builds T2 as a running sum over the PCs of score squared divided by eigenvalue. Scores 2 and 3
// with eigenvalues 4 and 9 give 1 at PC 1 and 2 at PC 2.
void pca_t2_rows(const double* scores, int ld_s, const double* ev, double* t2, const std::int32_t* list, int n,
                 int maxpc) {
    std::array<double, kPcaRowPass> sum{};
    for (int r0 = 1; r0 <= n; r0 += kPcaRowPass) {
        const int count = std::min(kPcaRowPass, n - r0 + 1);
        std::fill_n(sum.begin(), count, 0.0);
        for (int k = 1; k <= maxpc; ++k) {
            // The negated test skips zero, negative and NaN eigenvalues, which would spoil the
            // sum. The t2 cells of a skipped PC are not written and keep their former content.
            if (!(ev[k] > 0.0)) continue;
            const double* sk = scores + pca_at(0, k, ld_s);
            double* tk = t2 + pca_at(0, k, ld_s);
            for (int c = 0; c < count; ++c) {
                const int i = list ? list[r0 + c] : r0 + c;
                sum[c] += sk[i] * sk[i] / ev[k];
                tk[i] = sum[c];
            }
        }
    }
}

namespace {

// The critical values of k = 1 .. maxpc, one F quantile each, computed on
// the worker threads.
struct PcaLimitJob {
    // Residual sums per PC, read for the distance limits; the T2 job passes null.
    const double* rsums;
    int n, p;
    double confidence;
    double* critical;
    bool t2;
};

// Handles k in the half-open range from .. to - 1. A PC without enough degrees of freedom gets -1,
// which pca_group_of treats as a limit that nothing meets.
int pca_limit_items(void* argument, int from, int to) {
    const PcaLimitJob& j = *static_cast<const PcaLimitJob*>(argument);
    for (int k = from; k < to; ++k) {
        if (j.t2) {
            if (j.n <= k) {
                j.critical[k] = -1.0;
                continue;
            }
            const double f = f_quantile(j.confidence, k, j.n - k);
            // The limit is k (n - 1) / (n - k) times the F quantile with k and n - k degrees of
            // freedom. For n = 20 and k = 2 the factor is 2 x 19 / 18, about 2.11.
            j.critical[k] = static_cast<double>(k) * (j.n - 1) / (j.n - k) * f;
            continue;
        }
        // For n = 20, p = 50 and k = 3 this gives d1 = 47 and d2 = 16. Both shrink as k grows, so
        // the higher PCs of a small table are the ones left without a limit.
        const int d1 = j.p - k, d2 = j.n - k - 1;
        if (d1 < 1 || d2 < 1) {
            j.critical[k] = -1.0;
            continue;
        }
        // The numerator degrees of freedom are capped at 1000, beyond which the F quantile hardly
        // changes.
        const double f = f_quantile(j.confidence, std::min(d1, 1000), d2);
        // residual sum / d2 acts as the mean squared distance and the root brings the limit to the
        // scale of distToModel. A residual sum of 0 gives limit 0, which a distance of 0 still
        // meets.
        j.critical[k] = std::sqrt(f * j.rsums[k] / d2);
    }
    return 0;
}

// The end is exclusive, hence maxpc + 1. Running everything again in the fallback is harmless, as
// the items assign their values independently.
void pca_limits_run(PcaLimitJob& job, int maxpc) {
    if (maxpc < 1) return;
    int failed = 0;
    if (AppParallelChunks(pca_limit_items, &job, 1, maxpc + 1, &failed) != 0) pca_limit_items(&job, 1, maxpc + 1);
}

}  // namespace

void pca_critical_dist_values(const double* rsums, int n, int p, int maxpc, double confidence, double* critical) {
    PcaLimitJob job{rsums, n, p, confidence, critical, false};
    pca_limits_run(job, maxpc);
}

// p and the residual sums play no part in the T2 branch, so placeholders are passed for them.
void pca_critical_t2_values(int n, int maxpc, double confidence, double* critical) {
    PcaLimitJob job{nullptr, n, 0, confidence, critical, true};
    pca_limits_run(job, maxpc);
}

// Returns 0 when both values are within their limits, 1 when the distance alone is, 2 when T2
// alone is, and 3 when neither is. A value equal to its limit counts as within. A limit of -1 puts
// its value outside, even a distance of 0.
int pca_group_of(double dist, double t2, double dist_limit, double t2_limit) {
    const bool dist_in = dist_limit >= 0.0 && dist <= dist_limit;
    const bool t2_in = t2_limit >= 0.0 && t2 <= t2_limit;
    if (dist_in) return t2_in ? 0 : 1;
    return t2_in ? 2 : 3;
}

// --- the PCA of a statistics workspace -------------------------------------

#include <cstring>

#include "forms/edit_lib_4.h"
#include "statistics/StatObject.h"
#include "statistics/StatPrep.h"
#include "statistics/StatSvd.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"

namespace {

constexpr char kPcaProgressText[] = "PCA running";
constexpr char kCvProgressText[] = "cross validation running";
// Step 15 is the closing step; pca_run reports it on success and on its failures after the
// progress display has started.
constexpr int kPcaSteps = 15;
// Applied after the matrix has been normalised by its largest element, so it does not follow the
// units of the raw table.
constexpr double kPcaConstantThreshold = 1e-4;

void pca_step(int quiet, int step) {
    if (!quiet) show_progress(kPcaProgressText, step, kPcaSteps);
}

// v becomes n zeroed doubles: zeroed in place (on the worker threads, in
// columns of 4096) when it has that size, else a fresh vector.
void pca_fresh(std::vector<double>& v, std::size_t n) {
    // The old storage is released before the new is requested, which keeps the peak memory down.
    // If the allocation throws, v is left empty.
    if (v.size() != n) {
        std::vector<double>().swap(v);
        std::vector<double>(n, 0.0).swap(v);
        return;
    }
    constexpr std::size_t kSlice = 4096;
    double* d = v.data();
    // For n = 10000 there are three slices, and the last is cut from 12288 to 10000. Slices are
    // 1-based and last is exclusive, as in the other prep_for_columns callers.
    prep_for_columns(static_cast<int>(kSlice), static_cast<int>((n + kSlice - 1) / kSlice), [d, n](int first, int last) {
        const std::size_t from = static_cast<std::size_t>(first - 1) * kSlice;
        std::fill(d + from, d + std::min(n, static_cast<std::size_t>(last - 1) * kSlice), 0.0);
    });
}

// Based on the full spectrum count, so result offsets do not depend on how many spectra are in
// use. Do not use it for usedData, whose columns are nUsedSpectra + 1 long.
int pca_ld_s(const statObject* s) { return s->bt->nSpectra + 1; }
int pca_ld_l(const statObject* s) { return s->bt->nBuckets + 1; }

// The usable number of PCs for indexing the per-PC arrays (1 .. maxPc).
int pca_npc_index(const statObject* s) { return std::clamp(s->nPc, 1, std::max(1, s->maxPc)); }

// Makes sure the working matrix and the lists of the table can hold what
// the PCA writes.
void pca_table_arrays(BucketTable* t) {
    // Room for the whole table, which covers whatever subset of spectra and buckets is chosen
    // later. The vectors are grown but not shrunk.
    const std::size_t cells = static_cast<std::size_t>(t->nBuckets) * (static_cast<std::size_t>(t->nSpectra) + 1);
    if (t->usedData.size() < cells) t->usedData.resize(cells, 0.0);
    if (t->usedBucketIndex.size() < static_cast<std::size_t>(t->nBuckets) + 1)
        t->usedBucketIndex.resize(static_cast<std::size_t>(t->nBuckets) + 1, 0);
    if (t->usedSpectrumIndex.size() < static_cast<std::size_t>(t->nSpectra) + 1)
        t->usedSpectrumIndex.resize(static_cast<std::size_t>(t->nSpectra) + 1, 0);
}

// Divides column j by sd[j] (mode 1) or sqrt(sd[j]) (mode 2) where sd[j] is
// positive; other modes leave the matrix alone.
void pca_apply_scaling(double* x, int rows, int p, const double* sd, int mode) {
    if (mode != 1 && mode != 2) return;
    for (int j = 1; j <= p; ++j) {
        // A standard deviation of 4 divides the column by 4 in mode 1 and by 2 in mode 2.
        const double d = mode == 2 ? std::sqrt(sd[j]) : sd[j];
        // Zero and NaN deviations leave the column unscaled, which avoids a division by zero.
        if (!(d > 0.0)) continue;
        double* c = x + pca_at(0, j, rows + 1);
        for (int i = 1; i <= rows; ++i) c[i] /= d;
    }
}

}  // namespace

// Matches the deleter type of ClassModelPtr. It is defined where ClassModel is a complete type,
// which delete needs to run the destructor.
void class_model_delete(ClassModel* model) { delete model; }

// Releases the result arrays alone; the tables, models, codes and counts stay, unlike with
// stat_object_free.
void pca_free_results(statObject* s) {
    for (std::vector<double>* v :
         {&s->scores, &s->cvScores, &s->loadings, &s->columnMeans, &s->columnStdDevs, &s->eigenvalues,
          &s->explainedVariance, &s->cumExplainedVariance, &s->distToModel, &s->t2AtNpc, &s->t2, &s->residualSums,
          &s->criticalT2, &s->criticalDist})
        std::vector<double>().swap(*v);
}

// Prepares zeroed result arrays for a new run. Returns 1, or 0 when there is no table or memory
// runs out; in both failure cases the arrays are left empty, so sizes from two runs cannot mix.
int pca_alloc_results(statObject* s) {
    // Arrays of the right size are zeroed in place (no fresh pages to fault
    // in); the others, and those not allocated here, are freed first.
    std::vector<double>().swap(s->cvScores);
    if (!s->bt) {
        pca_free_results(s);
        return 0;
    }
    const std::size_t n = static_cast<std::size_t>(std::max(0, s->bt->nSpectra));
    const std::size_t b = static_cast<std::size_t>(std::max(0, s->bt->nBuckets));
    // The rank cannot exceed the smaller table dimension, so m PC columns are enough for whatever
    // maxPc turns out to be.
    const std::size_t m = std::min(n, b);
    try {
        pca_fresh(s->scores, m * (n + 1));
        pca_fresh(s->loadings, m * (b + 1));
        pca_fresh(s->columnMeans, b + 1);
        pca_fresh(s->columnStdDevs, b + 1);
        for (std::vector<double>* v : {&s->eigenvalues, &s->explainedVariance, &s->cumExplainedVariance,
                                       &s->residualSums, &s->criticalT2, &s->criticalDist})
            pca_fresh(*v, m + 1);
        pca_fresh(s->distToModel, m * (n + 1));
        pca_fresh(s->t2, m * (n + 1));
        pca_fresh(s->t2AtNpc, n + 1);
    } catch (const std::bad_alloc&) {
        pca_free_results(s);
        return 0;
    }
    return 1;
}

// Copies codes, options, counts and settings, and names the destination "Copy". The destination's
// own tables, arrays and models are freed and stay empty.
void stat_object_copy(statObject* destination, const statObject* source) {
    // Copying a record onto itself is turned away here, because the free below would destroy the
    // source.
    if (!destination || !source || destination == source) return;
    stat_object_free(destination);
    destination->statObjectName = {};
    // The name was just zeroed and the copy stops one short of its size, so it ends in a null
    // character.
    std::strncpy(destination->statObjectName.data(), "Copy", destination->statObjectName.size() - 1);
    destination->objectType = source->objectType;
    destination->statContext = source->statContext;
    destination->lastStatAction = source->lastStatAction;
    destination->currentStatAction = source->currentStatAction;
    destination->svdDoneFlag = source->svdDoneFlag;
    destination->changeNumberOfPcFlag = source->changeNumberOfPcFlag;
    destination->displayOptions = source->displayOptions;
    destination->groupIdSettings = source->groupIdSettings;
    destination->maxPc = source->maxPc;
    destination->nPc = source->nPc;
    destination->ellipseConfidence = source->ellipseConfidence;
    destination->confidence = source->confidence;
    destination->confidenceUsed = source->confidenceUsed;
    destination->scoresPcX = source->scoresPcX;
    destination->scoresPcY = source->scoresPcY;
    destination->selectedSpectrum = source->selectedSpectrum;
    destination->varianceScalingMode = source->varianceScalingMode;
}

// Subtracts the mean from each column and stores it in means[j], which pca_project_table and a
// class model need to treat other rows alike. spectra must be at least 1. Columns are independent,
// so the threads share no cell.
void pca_center_columns(double* matrix, double* means, int spectra, int columns) {
    prep_for_columns(spectra, columns, [&](int first, int last) {
        for (int j = first; j < last; ++j) {
            double* c = matrix + pca_at(0, j, spectra + 1);
            double sum = 0.0;
            for (int i = 1; i <= spectra; ++i) sum += c[i];
            const double mean = sum / spectra;
            means[j] = mean;
            for (int i = 1; i <= spectra; ++i) c[i] -= mean;
        }
    });
}

// Applies the workspace's scaling mode to the centred matrix. Mode 0 may reduce *p; modes 1 and 2
// keep the number of columns. Returns 0, or -1 on failure.
int pca_scale_columns(statObject* s, int n, int* p) {
    BucketTable* t = s->bt.get();
    double* x = t->usedData.data();
    const int mode = s->varianceScalingMode;
    if (mode == 0) {
        // The means and the bucket index go along with the matrix, because entry j of these lists
        // must keep describing column j after columns are dropped.
        const int kept = columns_drop_low_variance(x, s->columnStdDevs.data(), t->minVariance, s->columnMeans.data(),
                                                   t->usedBucketIndex.data(), n, *p);
        if (kept < 0) return -1;
        *p = kept;
        return 0;
    }
    if (mode == 1 || mode == 2) {
        if (columns_scale_std(x, s->columnStdDevs.data(), n, *p, mode) != 0) {
            msg_info(mode == 1 ? "Unit variance scaling failed" : "Pareto variance scaling failed");
            return -1;
        }
        // Notes the applied mode in the table itself, where such a sub-record exists.
        if (t->b) t->b->columnScaling = mode;
    }
    return 0;
}

// Fills usedData from the raw table and brings it to the form the decomposition expects:
// normalised, without constant columns, centred, scaled. nUsedBuckets and usedBucketIndex describe
// the remaining columns afterwards. Returns 0, or -1.
int pca_preprocess(statObject* s, int quiet) {
    BucketTable* t = s->bt.get();
    if (!t) return -1;
    pca_table_arrays(t);
    const int n = t->nUsedSpectra;
    int p = t->nUsedBuckets;
    t->varianceThreshold = kPcaConstantThreshold;
    pca_step(quiet, 1);
    double* x = t->usedData.data();
    bucket_submatrix(t->data.data(), x, t->usedSpectrumIndex.data(), t->usedBucketIndex.data(), t->nSpectra, n, p);
    pca_step(quiet, 2);
    const double largest = matrix_normalise_max(x, n, p, 1);
    // -1.0 is a return code of the normalisation, not a computed value, so the exact comparison is
    // intended.
    if (largest == -1.0) {
        msg_info("Calculation not possible: all table elements zero!");
        return -1;
    }
    // Kept so that pca_project_table can divide by the same number later instead of normalising
    // afresh.
    t->computedScale = largest;
    pca_step(quiet, 3);
    // The exclusion flags are 1-based and need nBuckets + 1 entries; a shorter vector is passed on
    // as null.
    const bool flags = t->bucketExcluded.size() > static_cast<std::size_t>(t->nBuckets);
    const int norm = t->b ? t->b->uniqueNormPeak : -1;
    // Constant columns go before centring and scaling, since their standard deviation would be
    // zero. The means computed next then already follow the reduced bucket index.
    p = columns_drop_constant(x, t->varianceThreshold, t->usedBucketIndex.data(),
                              flags ? t->bucketExcluded.data() : nullptr, norm, n, p);
    if (p < 0) return -1;
    t->nUsedBuckets = p;
    if (p < 1) {
        msg_info("Calculation not possible: no column of the table varies!");
        return -1;
    }
    pca_step(quiet, 4);
    pca_center_columns(x, s->columnMeans.data(), n, p);
    if (pca_scale_columns(s, n, &p) != 0) return -1;
    // Low-variance columns may have been dropped in mode 0, so the count is stored and tested a
    // second time.
    t->nUsedBuckets = p;
    if (p < 1) {
        msg_info("Calculation not possible: no column of the table varies!");
        return -1;
    }
    return 0;
}

namespace {

// The decomposition by the library: the cross product from the blocked
// product, its eigen decomposition (eigenvalues ascending, sorted like the
// singular values) and the products with the table. The same steps and
// results as the own loops below.
int pca_svd_blas(statObject* s, int quiet, const StatBlas& b) {
    // Uses the same case split as pca_svd: the n x n matrix of rows when n < p, else the p x p
    // matrix of columns. The division by n - 1 relies on pca_run having refused tables with fewer
    // than four spectra.
    BucketTable* t = s->bt.get();
    const int n = t->nUsedSpectra, p = t->nUsedBuckets;
    const int m = n < p ? n : p;
    const double* x = t->usedData.data();
    std::vector<double> c, v;
    try {
        const std::size_t cells = static_cast<std::size_t>(m) * (m + 1);
        c.assign(cells, 0.0);
        v.assign(cells, 0.0);
    } catch (const std::bad_alloc&) {
        msg_info("out of memory error");
        return -1;
    }
    pca_step(quiet, 6);
    // The library counts from 0, so the pointers skip the unused first entry while the leading
    // dimensions still include it. The upper half is enough for stat_syev.
    stat_syrk_upper(b, n < p ? 'N' : 'T', m, n < p ? p : n, 1.0 / (n - 1.0), x + 1, n + 1, c.data() + 1, m + 1, false);
    pca_step(quiet, 7);
    double* ev = s->eigenvalues.data();
    if (!stat_syev(b, m, c.data() + 1, m + 1, ev + 1, v.data() + 1, m + 1, true)) {
        msg_info(svd_failure_text(SvdFailure::kNoConvergence));
        return -1;
    }
    // The cross product is no longer needed; releasing it lowers the memory in use during the
    // products below.
    std::vector<double>().swap(c);
    // Singular values of the positive semi-definite matrix: the magnitudes.
    for (int k = 1; k <= m; ++k) ev[k] = std::fabs(ev[k]);
    pca_step(quiet, 8);
    // Reverses the ascending order of the library, so that PC 1 carries the largest eigenvalue and
    // pca_rank sees the order it needs.
    if (!eigen_sort_desc_pca(ev, v.data(), m)) {
        msg_info("out of memory error");
        return -1;
    }
    s->maxPc = pca_rank(ev, m);
    const int ld_s = pca_ld_s(s), ld_l = pca_ld_l(s), k = s->maxPc;
    if (n < p) {
        // p(b, k) = (X'V)(b, k) / sqrt((n - 1) ev(k)).
        stat_gemm(b, 'T', 'N', p, k, n, 1.0, x + 1, n + 1, v.data() + 1, m + 1, 0.0, s->loadings.data() + 1, ld_l);
        // The product gave X'V; this division by the singular values makes the columns unit-length
        // loadings.
        prep_for_columns(p, k, [&](int first, int last) {
            for (int c = first; c < last; ++c) {
                const double inv = 1.0 / std::sqrt((n - 1) * ev[c]);
                double* col = s->loadings.data() + pca_at(0, c, ld_l);
                for (int r = 1; r <= p; ++r) col[r] *= inv;
            }
        });
        pca_step(quiet, 10);
        pca_scores_from_vectors(s->scores.data(), ld_s, v.data(), ev, n, k);
    } else {
        // With p <= n the eigenvectors are already the loadings and just need the wider column
        // spacing. The scores then follow as X times the loadings.
        for (int c = 1; c <= k; ++c)
            std::copy(v.data() + pca_at(1, c, m + 1), v.data() + pca_at(1, c, m + 1) + p, s->loadings.data() + pca_at(1, c, ld_l));
        pca_step(quiet, 10);
        stat_gemm(b, 'N', 'N', n, k, p, 1.0, x + 1, n + 1, s->loadings.data() + 1, ld_l, 0.0, s->scores.data() + 1, ld_s);
    }
    return 0;
}

}  // namespace

// Decomposes usedData into eigenvalues, loadings and scores and sets maxPc to the numerical rank.
// The library path is taken when stat_blas returns one, else the loops below run. Needs
// pca_preprocess and allocated result arrays. Returns 0, or -1 after a message.
int pca_svd(statObject* s, int quiet) {
    if (const StatBlas* b = stat_blas()) return pca_svd_blas(s, quiet, *b);
    BucketTable* t = s->bt.get();
    const int n = t->nUsedSpectra, p = t->nUsedBuckets;
    const int m = n < p ? n : p;
    const double* x = t->usedData.data();
    std::vector<double> c, v, r;
    try {
        const std::size_t cells = static_cast<std::size_t>(m) * (m + 1);
        c.assign(cells, 0.0);
        v.assign(cells, 0.0);
        r.assign(cells, 0.0);
    } catch (const std::bad_alloc&) {
        msg_info("out of memory error");
        return -1;
    }
    pca_step(quiet, 6);
    if (pca_cross_product(x, c.data(), n, p, nullptr, n, 1) != 0) {
        msg_info("out of memory error");
        return -1;
    }
    pca_step(quiet, 7);
    SvdFailure why = SvdFailure::kNone;
    double* ev = s->eigenvalues.data();
    // Only the side that is read is accumulated (n < p: the left vectors,
    // else the right ones); each side comes out as with both.
    if (svd_decompose(c.data(), ev, v.data(), r.data(), m, m, n < p ? 1 : 0, n < p ? 0 : 1, &why) != 1) {
        msg_info(svd_failure_text(why));
        return -1;
    }
    pca_step(quiet, 8);
    // The matrix is symmetric, so either side of the decomposition holds eigenvectors; this picks
    // the side that was requested above.
    double* vectors = n < p ? v.data() : r.data();
    if (!eigen_sort_desc_pca(ev, vectors, m)) {
        msg_info("out of memory error");
        return -1;
    }
    s->maxPc = pca_rank(ev, m);
    const int ld_s = pca_ld_s(s), ld_l = pca_ld_l(s);
    if (n < p) {
        if (pca_loadings_from_vectors(s->loadings.data(), ld_l, x, n, v.data(), ev, p, s->maxPc, nullptr, n) != 0) {
            msg_info("out of memory error");
            return -1;
        }
        pca_step(quiet, 10);
        // In this branch the scores come from the eigenvectors alone, while the else branch has to
        // multiply the table by the loadings first copied into place.
        pca_scores_from_vectors(s->scores.data(), ld_s, v.data(), ev, n, s->maxPc);
    } else {
        for (int k = 1; k <= s->maxPc; ++k)
            std::copy(r.data() + pca_at(1, k, m + 1), r.data() + pca_at(1, k, m + 1) + p,
                      s->loadings.data() + pca_at(1, k, ld_l));
        pca_step(quiet, 10);
        if (pca_scores_from_loadings(x, n, s->scores.data(), ld_s, s->loadings.data(), ld_l, n, p, s->maxPc) != 0) {
            msg_info("out of memory error");
            return -1;
        }
    }
    return 0;
}

void pca_distances(statObject* s) {
    // pca_distances_rows adds to the sums, so without this reset a second call would count the
    // residuals twice.
    for (int k = 1; k <= s->maxPc; ++k) s->residualSums[k] = 0.0;
    pca_distances_rows(s->scores.data(), pca_ld_s(s), s->distToModel.data(), nullptr, s->bt->nUsedSpectra, s->maxPc,
                       s->residualSums.data());
}

// Reads residualSums, so it must follow pca_distances or the last cross-validation block.
void pca_critical_dist(statObject* s) {
    pca_critical_dist_values(s->residualSums.data(), s->bt->nUsedSpectra, s->bt->nUsedBuckets, s->maxPc,
                             s->confidenceUsed, s->criticalDist.data());
}

void pca_critical_t2(statObject* s) {
    pca_critical_t2_values(s->bt->nUsedSpectra, s->maxPc, s->confidence, s->criticalT2.data());
}

void pca_t2(statObject* s) {
    pca_critical_t2(s);
    pca_t2_rows(s->scores.data(), pca_ld_s(s), s->eigenvalues.data(), s->t2.data(), nullptr, s->bt->nUsedSpectra,
                s->maxPc);
}

// Takes the T2 column of the PCs in use and divides it by n - 1. It reads t2, so T2 must have been
// computed first.
void pca_t2_at_npc(statObject* s) {
    const int n = s->bt->nUsedSpectra, k = pca_npc_index(s), ld = pca_ld_s(s);
    for (int i = 1; i <= n; ++i) s->t2AtNpc[i] = s->t2[pca_at(i, k, ld)] / (n - 1);
}

// Classifies the used spectra at the PCs in use and writes the result to group-id column 1, so
// distances, T2 and both limits must be ready. Spectra that are not in use keep their earlier
// value in the full-length column.
void pca_group_spectra(statObject* s) {
    BucketTable* t = s->bt.get();
    const int n = t->nUsedSpectra, k = pca_npc_index(s), ld = pca_ld_s(s);
    // The group-id columns, every one of them as long as the table (their
    // writers rely on that).
    if (!t->attributes) t->attributes = std::make_unique<SpectrumAttributeColumns>();
    for (int c = 0; c < 4; ++c) {
        std::vector<std::int32_t>& v = t->attributes->values[c];
        std::vector<std::int32_t>& u = t->attributes->usedValues[c];
        if (v.size() < static_cast<std::size_t>(t->nSpectra)) v.resize(static_cast<std::size_t>(t->nSpectra), 0);
        if (u.size() < static_cast<std::size_t>(n)) u.resize(static_cast<std::size_t>(n), 0);
    }
    std::vector<std::int32_t>& all = t->attributes->values[1];
    std::vector<std::int32_t>& used = t->attributes->usedValues[1];
    for (int i = 1; i <= n; ++i) {
        // Row i of the working matrix is spectrum o of the table. If row 2 is spectrum 5, the
        // group goes to used[1] and all[4], since these columns count from 0.
        const int o = t->usedSpectrumIndex[i];
        const int g = pca_group_of(s->distToModel[pca_at(i, k, ld)], s->t2[pca_at(i, k, ld)], s->criticalDist[k],
                                   s->criticalT2[k]);
        used[static_cast<std::size_t>(i - 1)] = g;
        if (o >= 1 && o <= t->nSpectra) all[static_cast<std::size_t>(o - 1)] = g;
    }
}

// Recomputes scores and diagnostics for the current spectrum selection with the loadings of an
// earlier PCA. The scale, means and deviations are the stored ones, because new ones would put the
// rows in a different coordinate system from the loadings. Returns -1 when no usable model is
// present or memory runs out.
int pca_project_table(statObject* s) {
    BucketTable* t = s->bt.get();
    if (!t || s->maxPc < 1 || s->loadings.empty() || !(t->computedScale != 0.0)) return -1;
    pca_table_arrays(t);
    const int n = t->nUsedSpectra, p = t->nUsedBuckets;
    double* x = t->usedData.data();
    bucket_submatrix(t->data.data(), x, t->usedSpectrumIndex.data(), t->usedBucketIndex.data(), t->nSpectra, n, p);
    matrix_divide(x, t->computedScale, n, p);
    for (int j = 1; j <= p; ++j) {
        double* c = x + pca_at(0, j, n + 1);
        // columnMeans[j] belongs to working column j, not to table bucket j; this works because
        // usedBucketIndex is unchanged since the PCA.
        for (int i = 1; i <= n; ++i) c[i] -= s->columnMeans[j];
    }
    pca_apply_scaling(x, n, p, s->columnStdDevs.data(), s->varianceScalingMode);
    if (pca_scores_from_loadings(x, n, s->scores.data(), pca_ld_s(s), s->loadings.data(), pca_ld_l(s), n, p,
                                 s->maxPc) != 0)
        return out_of_memory();
    // The order inside matters: the distances refresh the residual sums that the distance limits
    // are made from.
    if (s->nPc <= s->maxPc) {
        pca_distances(s);
        pca_critical_dist(s);
        pca_t2(s);
    }
    pca_group_spectra(s);
    return 0;
}

// Runs the whole analysis on the used spectra. set_change_flag makes pca_choose_npc ask for the
// number of PCs; quiet suppresses the progress display but not the messages. Returns 0, or -1,
// also when the form is not accepted.
int pca_run(statObject* s, int set_change_flag, int quiet) {
    BucketTable* t = s ? s->bt.get() : nullptr;
    if (!t || t->nUsedSpectra < 4) {
        msg_info("Too few spectra for PCA");
        return -1;
    }
    if (!pca_alloc_results(s)) return out_of_memory();
    pca_step(quiet, 0);
    const auto fail = [&]() {
        pca_step(quiet, kPcaSteps);
        return -1;
    };
    pca_table_arrays(t);
    // Starts from the full bucket list, because an earlier run shortened it when it dropped
    // columns.
    t->nUsedBuckets = t->nBuckets;
    for (int k = 0; k <= t->nBuckets; ++k) t->usedBucketIndex[static_cast<std::size_t>(k)] = k;
    if (pca_preprocess(s, quiet) != 0) return fail();
    pca_step(quiet, 5);
    if (pca_svd(s, quiet) != 0) return fail();
    // Explained variance relative to the computed components.
    const int mp = s->maxPc;
    s->explainedVariance[1] = s->cumExplainedVariance[1] = s->eigenvalues[1];
    for (int k = 2; k <= mp; ++k) {
        s->explainedVariance[k] = s->eigenvalues[k];
        s->cumExplainedVariance[k] = s->cumExplainedVariance[k - 1] + s->eigenvalues[k];
    }
    // The sum is divided by 100 so that the next divisions yield percent. Eigenvalues 6, 3, 1 give
    // 0.1, thus 60, 30, 10 and cumulatively 60, 90, 100.
    const double total = s->cumExplainedVariance[mp] / 100.0;
    for (int k = 1; k <= mp; ++k) {
        s->explainedVariance[k] /= total;
        s->cumExplainedVariance[k] /= total;
    }
    // Set once scores and loadings exist; the cross validation checks it to avoid repeating this
    // run.
    s->svdDoneFlag = 1;
    if (set_change_flag) s->changeNumberOfPcFlag = 1;
    pca_step(quiet, 11);
    // Needs the cumulative variance, from which the number of PCs may be chosen, and must come
    // before the grouping, which reads nPc.
    if (pca_choose_npc(s) != 0) return fail();
    pca_step(quiet, 12);
    pca_distances(s);
    pca_step(quiet, 13);
    pca_critical_dist(s);
    pca_step(quiet, 14);
    pca_t2(s);
    pca_group_spectra(s);
    pca_step(quiet, kPcaSteps);
    return 0;
}

// Multiplies listed rows of usedData by the loadings with plain loops. It takes no scratch memory
// and therefore has no failure to report. Row j of the table is written to row j of the scores,
// whatever its place in the 1-based list.
void pca_project_scores(statObject* s, const double* loadings, const std::int32_t* list, int count) {
    const BucketTable* t = s->bt.get();
    const int n = t->nUsedSpectra, p = t->nUsedBuckets, ld_s = pca_ld_s(s), ld_l = pca_ld_l(s);
    const double* x = t->usedData.data();
    for (int r = 1; r <= count; ++r) {
        const int j = list ? list[r] : r;
        for (int k = 1; k <= s->maxPc; ++k) {
            const double* pk = loadings + pca_at(0, k, ld_l);
            double sum = 0.0;
            for (int b = 1; b <= p; ++b) sum += pk[b] * x[pca_at(j, b, n + 1)];
            s->scores[pca_at(j, k, ld_s)] = sum;
        }
    }
}

// Adds to residualSums without clearing them and leaves the critical limits alone, so a class
// model keeps its own limits.
void pca_project_diagnostics(statObject* s, const double* eigenvalues, const std::int32_t* list, int count) {
    const int ld_s = pca_ld_s(s);
    pca_distances_rows(s->scores.data(), ld_s, s->distToModel.data(), list, count, s->maxPc, s->residualSums.data());
    pca_t2_rows(s->scores.data(), ld_s, eigenvalues, s->t2.data(), list, count, s->maxPc);
}

// Classifies the used spectra with a stored model: its means, deviations, loadings, eigenvalues
// and limits replace the workspace results, and the spectra are projected onto them. The fit is
// checked before anything is changed. Returns 0, or -1; running out of memory frees the results.
int stat_apply_class_model(statObject* s) {
    if (!s || !s->bt || !s->classModel) return -1;
    BucketTable* t = s->bt.get();
    ClassModel& model = *s->classModel;
    const int pm = model.modelUsedBucketCount;
    const std::size_t cols = static_cast<std::size_t>(std::max(0, pm)) + 1;
    const std::size_t pcs = static_cast<std::size_t>(std::max(0, model.modelMaxPc));
    // A model whose arrays are shorter than its counts cannot be applied.
    const bool whole = pm >= 1 && model.modelBucketList.size() >= cols && model.modelMeans.size() >= cols &&
                       model.modelStdDevs.size() >= cols && model.modelLoadings.size() >= pcs * cols &&
                       model.modelEigenvalues.size() > pcs;
    if (!whole) {
        msg_info("classification table does not fit the model");
        return -1;
    }
    // Every model bucket must exist in the table before anything changes.
    for (int j = 1; j <= pm; ++j) {
        const std::int32_t b = j < static_cast<int>(model.modelBucketList.size()) ? model.modelBucketList[j] : 0;
        if (b < 1 || b > t->nBuckets) {
            msg_info("classification table does not fit the model");
            return -1;
        }
    }
    const int mp = model.modelMaxPc;
    const std::size_t ns = static_cast<std::size_t>(t->nSpectra) + 1;
    const std::size_t nb = static_cast<std::size_t>(t->nBuckets) + 1;
    try {
        pca_free_results(s);
        s->columnMeans.assign(nb, 0.0);
        s->columnStdDevs.assign(nb, 0.0);
        s->loadings.assign(static_cast<std::size_t>(mp) * nb, 0.0);
        for (int j = 1; j <= pm; ++j) {
            s->columnMeans[static_cast<std::size_t>(j)] = model.modelMeans[static_cast<std::size_t>(j)];
            s->columnStdDevs[static_cast<std::size_t>(j)] = model.modelStdDevs[static_cast<std::size_t>(j)];
            // The loadings change their column spacing from pm + 1 to nBuckets + 1. With 50 model
            // buckets in a table of 200, bucket 1 of PC 2 moves from offset 52 to 202.
            for (int k = 1; k <= mp; ++k)
                s->loadings[pca_at(j, k, static_cast<int>(nb))] = model.modelLoadings[pca_at(j, k, pm + 1)];
        }
        s->eigenvalues = model.modelEigenvalues;
        s->explainedVariance = model.modelExplained;
        s->cumExplainedVariance = model.modelCumExplained;
        s->criticalT2 = model.modelCriticalT2;
        s->criticalDist = model.modelCriticalDist;
        // Vectors per PC as long as the model's PCs (a missing limit: none).
        for (std::vector<double>* v : {&s->explainedVariance, &s->cumExplainedVariance})
            if (v->size() < pcs + 1) v->resize(pcs + 1, 0.0);
        // Missing entries become -1, so the spectra count as outside that limit; a filler of 0
        // would act as a real limit.
        for (std::vector<double>* v : {&s->criticalT2, &s->criticalDist})
            if (v->size() < pcs + 1) v->resize(pcs + 1, -1.0);
        pca_fresh(s->scores, static_cast<std::size_t>(mp) * ns);
        pca_fresh(s->distToModel, static_cast<std::size_t>(mp) * ns);
        pca_fresh(s->t2, static_cast<std::size_t>(mp) * ns);
        pca_fresh(s->t2AtNpc, ns);
        pca_fresh(s->residualSums, static_cast<std::size_t>(mp) + 1);
        pca_fresh(t->usedData, static_cast<std::size_t>(t->nBuckets) * ns);
        pca_table_arrays(t);
    } catch (const std::bad_alloc&) {
        msg_info("out of memory error");
        pca_free_results(s);
        return -1;
    }
    // The working matrix takes the model's buckets in the model's order, so that column j meets
    // mean, deviation and loading j.
    for (int j = 0; j <= pm; ++j) t->usedBucketIndex[static_cast<std::size_t>(j)] = j == 0 ? 0 : model.modelBucketList[j];
    t->nUsedBuckets = pm;
    // The model's scale is used instead of the table's own maximum, so the spectra are treated
    // like those the model was made from.
    t->computedScale = model.modelScaleFactor;
    s->varianceScalingMode = model.modelScalingMode;
    s->nPc = model.modelNPc;
    s->maxPc = mp;
    const int n = t->nUsedSpectra;
    double* x = t->usedData.data();
    bucket_submatrix(t->data.data(), x, t->usedSpectrumIndex.data(), t->usedBucketIndex.data(), t->nSpectra, n, pm);
    // A scale of zero means no division rather than a division by zero.
    if (model.modelScaleFactor != 0.0) matrix_divide(x, model.modelScaleFactor, n, pm);
    for (int j = 1; j <= pm; ++j) {
        double* c = x + pca_at(0, j, n + 1);
        for (int i = 1; i <= n; ++i) c[i] -= s->columnMeans[static_cast<std::size_t>(j)];
    }
    pca_apply_scaling(x, n, pm, s->columnStdDevs.data(), s->varianceScalingMode);
    pca_project_scores(s, s->loadings.data(), nullptr, n);
    pca_project_diagnostics(s, s->eigenvalues.data(), nullptr, n);
    pca_t2_at_npc(s);
    pca_group_spectra(s);
    return 0;
}

// --- number of components and cross validation -----------------------------

void npc_settings_load(int* mode, double* percent) {
    int m = 0;
    double pc = 95.0;
    // A failed read may already have filled one of the two values, so both defaults are set again.
    if (settings_load("stat_n_pc_calc_settings", "%d %F", &m, &pc) != 0) {
        m = 0;
        pc = 95.0;
    }
    if (mode) *mode = m;
    if (percent) *percent = pc;
}

void npc_settings_save(const int* mode, const double* percent) {
    int m = 0;
    double pc = 0.0;
    // Loads the stored pair first, so that a null argument keeps its saved value.
    npc_settings_load(&m, &pc);
    if (mode) m = *mode;
    if (percent) pc = *percent;
    settings_save("stat_n_pc_calc_settings", "%d %f", m, pc);
}

// Picks the first PC count that reaches the percentage, but at least 2. Cumulative values 60, 90,
// 100 give 2 for 85 percent, and also for 50 percent, where k = 1 is raised. If none of the first
// maxPc - 1 counts reaches it, nPc keeps the value set before the call.
int pca_npc_from_variance(statObject* s, double percent) {
    for (int k = 1; k <= s->maxPc - 1; ++k) {
        if (s->cumExplainedVariance[static_cast<std::size_t>(k)] >= percent) {
            s->nPc = k;
            break;
        }
    }
    if (s->nPc < 2) s->nPc = 2;
    return s->nPc;
}

// Opens the form when the change flag is 1, otherwise keeps nPc and just stores it. Returns -1
// when the form is not accepted or nPc exceeds the used spectra.
int pca_choose_npc(statObject* s) {
    if (s->changeNumberOfPcFlag == 1) {
        std::int32_t npc = settings_load_int("n_pc", 10);
        if (npc < 2) npc = 2;
        // The cap comes after the lower bound, so a table with a single PC ends with 1 rather than
        // 2.
        if (npc > s->maxPc) npc = s->maxPc;
        int mode = 0;
        double percent = 95.0;
        npc_settings_load(&mode, &percent);
        const BucketTable* t = s->bt.get();
        if (!show_bucket_table_info(&mode, &npc, &percent, s->varianceScalingMode, s->maxPc, t->nUsedSpectra,
                                    t->nBuckets, t->nUsedBuckets))
            return -1;
        npc_settings_save(&mode, &percent);
        s->nPc = npc;
        // In mode 1 the percentage decides, and the number from the form serves as the fallback if
        // the percentage is not reached.
        if (mode == 1) pca_npc_from_variance(s, percent);
        if (s->nPc > t->nUsedSpectra) {
            msg_info("Error: more principal components than spectra!");
            return -1;
        }
    }
    settings_save_int("n_pc", s->nPc);
    return 0;
}

// Room for one PC per bucket, the most a block can yield. Returns 1, or 0 when memory runs out.
int cv_alloc_scores(statObject* s) {
    try {
        pca_fresh(s->cvScores,
                  (static_cast<std::size_t>(s->bt->nSpectra) + 1) * static_cast<std::size_t>(s->bt->nBuckets));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

// Mode 0 leaves out one spectrum at a time, mode 1 five percent and other modes ten percent,
// rounded up. For n = 45 that is 45 blocks of 1, 15 blocks of 3 or 9 blocks of 5.
void pca_cv_blocks(int mode, int n, int* block, int* blocks) {
    int b = 1;
    if (mode == 1)
        b = static_cast<int>(std::ceil(0.05 * n));
    else if (mode != 0)
        b = static_cast<int>(std::ceil(0.1 * n));
    if (b < 1) b = 1;
    *block = b;
    *blocks = (n + b - 1) / b;
}

namespace {

// One block of the cross validation: the model of the kept rows and the
// projection of the left-out rows first .. last. 0, or -1 after its message.
struct CvWork {
    // Sized once by pca_cross_validate_mode for a model of the whole table; a block works on fewer
    // rows and reuses the space.
    std::vector<double> c, v, l, ev;
    std::vector<std::int32_t> kept;
};

// The kept rows retain the centring and scaling of the full table; these are not recomputed per
// block. The block overwrites the left-out rows in cvScores, distToModel and t2.
int pca_cv_block(statObject* s, CvWork& w, int first, int last) {
    const BucketTable* t = s->bt.get();
    const int n = t->nUsedSpectra, p = t->nUsedBuckets;
    const double* x = t->usedData.data();
    int c = 0;
    for (int i = 1; i <= n; ++i)
        if (i < first || i > last) w.kept[static_cast<std::size_t>(++c)] = i;
    // Must follow the side that pca_cross_product picks from n and p: the kept rows when n < p,
    // else the columns.
    const int m = n < p ? c : p;
    if (pca_cross_product(x, w.c.data(), n, p, w.kept.data(), c, 0) != 0) {
        msg_info("out of memory error");
        return -1;
    }
    SvdFailure why = SvdFailure::kNone;
    if (svd_decompose(w.c.data(), w.ev.data(), w.v.data(), w.l.data(), m, m, n < p ? 1 : 0, n < p ? 0 : 1, &why) != 1) {
        msg_info(svd_failure_text(why));
        return -1;
    }
    if (!eigen_sort_desc_pca(w.ev.data(), n < p ? w.v.data() : w.l.data(), m)) {
        msg_info("out of memory error");
        return -1;
    }
    const int rank = pca_rank(w.ev.data(), m);
    // With n < p the loadings are derived from the row vectors. Otherwise w.l already holds them
    // from the decomposition, and as m = p there, both cases end with columns of p + 1 entries.
    if (n < p && pca_loadings_from_vectors(w.l.data(), p + 1, x, n, w.v.data(), w.ev.data(), p, rank, w.kept.data(), c) != 0) {
        msg_info("out of memory error");
        return -1;
    }
    // Project the left-out rows onto this block's loadings.
    const int ld_s = pca_ld_s(s);
    for (int i = first; i <= last; ++i)
        for (int k = 1; k <= rank; ++k) {
            const double* lk = w.l.data() + pca_at(0, k, p + 1);
            double sum = 0.0;
            for (int b = 1; b <= p; ++b) sum += lk[b] * x[pca_at(i, b, n + 1)];
            s->cvScores[pca_at(i, k, ld_s)] = sum;
        }
    std::vector<std::int32_t> rows;
    for (int i = first; i <= last; ++i) rows.push_back(i);
    // The row lists are 1-based, so a dummy entry goes in front of the left-out rows.
    rows.insert(rows.begin(), 0);
    // Residual sums build up over the blocks, which is why they are zeroed once before the first
    // block and not here.
    pca_distances_rows(s->cvScores.data(), ld_s, s->distToModel.data(), rows.data(), last - first + 1, rank,
                       s->residualSums.data());
    pca_t2_rows(s->cvScores.data(), ld_s, w.ev.data(), s->t2.data(), rows.data(), last - first + 1, rank);
    return 0;
}

}  // namespace

// Refits the model without each block of spectra in turn and projects that block onto it. It
// replaces the workspace's distances, T2 values and limits with the cross-validated ones; scores,
// loadings and eigenvalues stay. Returns 0, or -1.
int pca_cross_validate_mode(statObject* s, StatDisplayOptions* options, int mode) {
    if (!s || !s->bt) return -1;
    // An existing PCA is reused, which relies on usedData still holding its preprocessed matrix.
    // Otherwise a full run, including the choice of PCs, comes first.
    if (s->svdDoneFlag == 0 && pca_run(s, 1, 0) != 0) return -1;
    s->changeNumberOfPcFlag = 0;
    if (options) options->resultDisplay = 0;
    if (!cv_alloc_scores(s)) {
        msg_info("out of memory error");
        return -1;
    }
    const BucketTable* t = s->bt.get();
    const int n = t->nUsedSpectra, p = t->nUsedBuckets;
    const int m = n < p ? n : p;
    CvWork w;
    try {
        const std::size_t cells = static_cast<std::size_t>(m) * (m + 1);
        w.c.assign(cells, 0.0);
        w.v.assign(cells, 0.0);
        w.ev.assign(static_cast<std::size_t>(m) + 1, 0.0);
        w.l.assign(static_cast<std::size_t>(std::max(m, n < p ? n : p)) * (static_cast<std::size_t>(p) + 1), 0.0);
        w.kept.assign(static_cast<std::size_t>(n) + 1, 0);
    } catch (const std::bad_alloc&) {
        msg_info("out of memory error");
        return -1;
    }
    int b = 1, g_count = 1;
    pca_cv_blocks(mode, n, &b, &g_count);
    for (int k = 0; k <= s->maxPc; ++k) s->residualSums[static_cast<std::size_t>(k)] = 0.0;
    for (int g = 1; g <= g_count; ++g) {
        if (g - 1 < g_count - 1) show_progress(kCvProgressText, g - 1, g_count - 1);
        // The last block may be shorter: 23 spectra in blocks of 3 make 8 blocks, the last being
        // 22 .. 23.
        const int first = (g - 1) * b + 1, last = std::min(n, g * b);
        if (pca_cv_block(s, w, first, last) != 0) {
            show_progress(kCvProgressText, g_count - 1, g_count - 1);
            return -1;
        }
    }
    show_progress(kCvProgressText, g_count - 1, g_count - 1);
    // The distance limits use the residual sums over the left-out rows of all blocks, so they
    // cannot be computed before the loop has ended.
    pca_critical_dist(s);
    pca_critical_t2(s);
    return 0;
}

// Asks for the mode, with ten percent blocks as the default, and stores it once the form is
// accepted. A form that is not accepted returns -1 and changes nothing in the workspace.
int pca_cross_validate(statObject* s, StatDisplayOptions* options) {
    int mode = settings_load_int("stat_cv_mode", 2);
    if (!edit_cross_validation(&mode)) return -1;
    settings_save_int("stat_cv_mode", mode);
    return pca_cross_validate_mode(s, options, mode);
}
