// The PLS engine of the statistics tool: eigenvector-form PLS2, RMSEC,
// block cross validation, test-set validation and prediction.
#include "statistics/StatPls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <new>

#include "data/shared_records.h"
#include "forms/edit_lib_4.h"
#include "statistics/StatBlas.h"
#include "statistics/StatIO.h"
#include "statistics/StatLinAlgebra.h"
#include "statistics/StatModel.h"
#include "statistics/StatObject.h"
#include "statistics/StatPrep.h"
#include "toolkit/WReport.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"

namespace {

inline std::size_t pls_at(int i, int j, int rows) {
    return static_cast<std::size_t>(j - 1) * (static_cast<std::size_t>(rows) + 1) + static_cast<std::size_t>(i);
}
inline std::size_t pls_cells(int rows, int cols) {
    return static_cast<std::size_t>(std::max(cols, 0)) * (static_cast<std::size_t>(std::max(rows, 0)) + 1);
}
inline std::size_t pls_len(int n) { return static_cast<std::size_t>(std::max(n, 0)) + 1; }

// The n-row matrices of a model with their column counts.
struct PlsRowMatrix {
    std::vector<double>* data;
    int cols;
};
std::vector<PlsRowMatrix> pls_row_matrices(PlsModel* m, int a) {
    const int p = m->xColumnCount, q = m->yColumnCount;
    return {{&m->yFitted, q},       {&m->xResidual, p},     {&m->yResidual, q},
            {&m->xScores, a},       {&m->yScores, a},       {&m->xResidualNorm, a},
            {&m->yResidualNorm, a}, {&m->tDistance, a},     {&m->uDistance, a}};
}

// Every result array of a model (not the spectrum and bucket lists).
std::vector<std::vector<double>*> pls_result_arrays(PlsModel* m) {
    return {&m->yFitted,    &m->xTrain,        &m->yTrain,        &m->xResidual,         &m->yResidual,
            &m->xMean,      &m->yMean,         &m->xStdDev,       &m->yStdDev,           &m->xResidualFraction,
            &m->yResidualFraction, &m->tStdDev, &m->uStdDev,      &m->xResidualNorm,     &m->yResidualNorm,
            &m->tDistance,  &m->uDistance,     &m->yWeights,      &m->xWeights,          &m->xScores,
            &m->yScores,    &m->xLoadings,     &m->yLoadings,     &m->coefficients};
}

// The components the arrays of a model were allocated for.
int pls_allocated_components(const PlsModel& m) {
    return m.tStdDev.empty() ? 0 : static_cast<int>(m.tStdDev.size()) - 1;
}

// The rank of a table as the extraction sees it: after centring when the
// model centres (a centred table of n spectra has at most n - 1
// components). 0 when memory runs out.
int pls_table_rank(const double* x, int n, int p, int centre) {
    if (centre == 0) return mat_rank(x, n, p);
    std::vector<double> centred, means;
    try {
        centred.assign(x, x + pls_cells(n, p));
        means.assign(pls_len(p), 0.0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    mat_centre_columns(centred.data(), means.data(), n, p);
    return mat_rank(centred.data(), n, p);
}

bool pls_in_list(const std::vector<std::int32_t>& list, int count, int i) {
    for (int k = 1; k <= count; ++k)
        if (list[static_cast<std::size_t>(k)] == i) return true;
    return false;
}

}  // namespace

// --- model records ---------------------------------------------------------

void pls_model_delete(PlsModel* model) { delete model; }

bool pls_model_new(statObject* s) {
    s->plsModel.reset();
    PlsModel* m = new (std::nothrow) PlsModel();
    if (!m) return false;
    s->plsModel = PlsModelPtr(m, pls_model_delete);
    return true;
}

void pls_model_clear(PlsModel* model) {
    if (!model) return;
    for (std::vector<double>* v : pls_result_arrays(model)) std::fill(v->begin(), v->end(), 0.0);
    model->resultLocation = DataLocation();
    model->modelLocation = DataLocation();
    model->sourceLocation = DataLocation();
}

void pls_model_free_arrays(PlsModel* model) {
    if (!model) return;
    for (std::vector<double>* v : pls_result_arrays(model)) std::vector<double>().swap(*v);
    std::vector<double>().swap(model->rmsec);
    std::vector<double>().swap(model->rmsep);
    std::vector<std::int32_t>().swap(model->trainingList);
    std::vector<std::int32_t>().swap(model->testList);
    std::vector<std::int32_t>().swap(model->usedBucketList);
    model->xData = model->yData = nullptr;
}

bool pls_model_alloc(PlsModel* model, int n, int p, int q, int a) {
    try {
        model->yFitted.assign(pls_cells(n, q), 0.0);
        model->xResidual.assign(pls_cells(n, p), 0.0);
        model->yResidual.assign(pls_cells(n, q), 0.0);
        model->xMean.assign(pls_len(p), 0.0);
        model->yMean.assign(pls_len(q), 0.0);
        model->xStdDev.assign(pls_len(p), 0.0);
        model->yStdDev.assign(pls_len(q), 0.0);
        for (auto* v : {&model->xResidualFraction, &model->yResidualFraction, &model->tStdDev, &model->uStdDev})
            v->assign(pls_len(a), 0.0);
        for (auto* v : {&model->xResidualNorm, &model->yResidualNorm, &model->tDistance, &model->uDistance,
                        &model->xScores, &model->yScores})
            v->assign(pls_cells(n, a), 0.0);
        model->yWeights.assign(pls_cells(q, a), 0.0);
        model->xWeights.assign(pls_cells(p, a), 0.0);
        model->xLoadings.assign(pls_cells(p, a), 0.0);
        model->yLoadings.assign(pls_cells(q, a), 0.0);
        model->coefficients.assign(pls_cells(p, q), 0.0);
        model->rmsec.assign(pls_len(q), 0.0);
        model->rmsep.assign(pls_len(q), 0.0);
    } catch (const std::bad_alloc&) {
        pls_model_free_arrays(model);
        return false;
    }
    model->spectrumCount = n;
    model->xColumnCount = p;
    model->yColumnCount = q;
    model->componentCount = a;
    return true;
}

bool pls_model_set_rows(PlsModel* model, int new_n) {
    const int old_n = model->spectrumCount;
    for (const PlsRowMatrix& r : pls_row_matrices(model, pls_allocated_components(*model))) {
        std::vector<double> grown;
        try {
            grown.assign(pls_cells(new_n, r.cols), 0.0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        const int keep = std::min(old_n, new_n);
        if (r.data->size() >= pls_cells(old_n, r.cols))
            for (int j = 1; j <= r.cols; ++j)
                std::copy_n(r.data->data() + pls_at(0, j, old_n), keep + 1, grown.data() + pls_at(0, j, new_n));
        r.data->swap(grown);
    }
    model->spectrumCount = new_n;
    return true;
}

// --- engine ----------------------------------------------------------------

bool pls_prepare_table(BucketTable* t) {
    if (!t) return false;
    const int n = t->nUsedSpectra;
    int p = t->nUsedBuckets;
    try {
        // A working matrix of the same size is cleared in place.
        const std::size_t cells = pls_cells(t->nSpectra, t->nBuckets);
        if (t->usedData.size() == cells)
            std::fill(t->usedData.begin(), t->usedData.end(), 0.0);
        else
            t->usedData.assign(cells, 0.0);
        if (t->usedBucketIndex.size() < pls_len(t->nBuckets)) t->usedBucketIndex.resize(pls_len(t->nBuckets), 0);
    } catch (const std::bad_alloc&) {
        msg_info("out of memory error");
        return false;
    }
    double* x = t->usedData.data();
    std::vector<double> column_max;
    try {
        column_max.assign(pls_len(p), 0.0);
    } catch (const std::bad_alloc&) {
        msg_info("out of memory error");
        return false;
    }
    // Column by column on the worker threads, the largest absolute value
    // found while the column is in cache.
    const double* raw = t->data.data();
    const std::int32_t* spectra = t->usedSpectrumIndex.data();
    const std::int32_t* buckets = t->usedBucketIndex.data();
    const int rows_all = t->nSpectra;
    prep_for_columns(n, p, [&](int first, int last) {
        for (int k = first; k < last; ++k) {
            const double* src = raw + pls_at(0, buckets[k], rows_all);
            double* col = x + pls_at(0, k, n);
            double v = 0.0;
            for (int i = 1; i <= n; ++i) {
                col[i] = src[spectra[i]];
                v = std::max(v, std::fabs(col[i]));
            }
            column_max[static_cast<std::size_t>(k)] = v;
        }
    });
    const double largest = *std::max_element(column_max.begin(), column_max.end());
    if (!(largest > 0.0)) {
        msg_info("Calculation not possible: all table elements zero!");
        return false;
    }
    matrix_divide(x, largest, n, p);
    t->computedScale = largest;
    const bool flags = t->bucketExcluded.size() > static_cast<std::size_t>(t->nBuckets);
    const int norm = t->b ? t->b->uniqueNormPeak : -1;
    p = columns_drop_constant(x, t->varianceThreshold, t->usedBucketIndex.data(),
                              flags ? t->bucketExcluded.data() : nullptr, norm, n, p);
    if (p < 0) return false;
    t->nUsedBuckets = p;
    return true;
}

namespace {

// A score vector, or the Y residual, whose sum of squares has fallen to
// this share of that of the centred table is rounding noise: the
// extraction ends there.
constexpr double kPlsVanishedShare = 1e-24;
// The reduced form costs a few passes of the library over the table, a
// component of the own loops one of ours: it repays from n / 16
// components of n spectra on.
constexpr int kPlsReducedShare = 16;

// Module scratch of the extraction (the engine is not re-entrant).
struct PlsScratch {
    std::vector<double> e, f, mxy, s, values, vectors, c, u, w, t, pw, h, k, tq, partial, gpart, g;
    // The reduced form: the LQ decomposition of E (Q, n x p, written over
    // it), L (n x n), the weights and loadings on L and library scratch
    // (freed after every calculation).
    std::vector<double> lq, tau, red, wred, pred, work;
};

// Column blocks of one pass over a block of the extraction, run on the
// worker threads for large matrices. The blocks are the same whatever the
// number of threads, and sums over blocks are taken in block order, so
// that the results do not depend on which thread ran a block.
constexpr long long kPlsParallelCells = 1 << 18;
constexpr long long kPlsBlockCells = 1 << 15;  // elements a block holds at least
constexpr int kPlsBlocks = 32;                 // blocks of a pass at most
struct PlsBlocks {
    int cols = 0, per_block = 1, count = 0;
    const std::function<void(int, int, int)>* body = nullptr;
    std::vector<unsigned char> done;
};
PlsBlocks pls_blocks(int rows, int cols) {
    PlsBlocks b;
    b.cols = std::max(cols, 0);
    // Small passes use few blocks (and so few threads): starting a thread
    // costs more than the part of a small pass it would take.
    const long long cells = static_cast<long long>(std::max(rows, 0)) * b.cols;
    const int wanted = cells >= kPlsParallelCells
                           ? static_cast<int>(std::min<long long>({kPlsBlocks, cells / kPlsBlockCells, b.cols}))
                           : 1;
    b.per_block = wanted > 1 ? (b.cols + wanted - 1) / wanted : std::max(b.cols, 1);
    b.count = b.cols > 0 ? (b.cols + b.per_block - 1) / b.per_block : 0;
    return b;
}
int pls_block_items(void* argument, int from, int to) {
    PlsBlocks& b = *static_cast<PlsBlocks*>(argument);
    for (int k = from; k < to; ++k) {
        const int first = 1 + k * b.per_block;
        (*b.body)(k, first, std::min(b.cols + 1, first + b.per_block));
        b.done[static_cast<std::size_t>(k)] = 1;
    }
    return 0;
}
// Calls body(block, first, last) once for every block; blocks that no
// worker thread took run on this one.
void pls_run_blocks(PlsBlocks& b, const std::function<void(int, int, int)>& body) {
    b.body = &body;
    if (b.count <= 1 || AppThreadCount() < 2) {
        for (int k = 0; k < b.count; ++k) body(k, 1 + k * b.per_block, std::min(b.cols + 1, 1 + (k + 1) * b.per_block));
        return;
    }
    b.done.assign(static_cast<std::size_t>(b.count), 0);
    int result = 0;
    AppParallelItems(pls_block_items, &b, 0, b.count, nullptr, &result);
    for (int k = 0; k < b.count; ++k)
        if (!b.done[static_cast<std::size_t>(k)]) pls_block_items(&b, k, k + 1);
}
// Sums the count rows-long partial vectors of partial (n + 1 apart) in
// block order into out[1 .. n].
void pls_sum_partials(const std::vector<double>& partial, int count, int n, double* out) {
    const std::size_t ld = pls_len(n);
    for (int i = 1; i <= n; ++i) {
        double v = 0.0;
        for (int k = 0; k < count; ++k) v += partial[static_cast<std::size_t>(k) * ld + static_cast<std::size_t>(i)];
        out[i] = v;
    }
}

// G = E M (n x q), the product of the block E with its cross products
// M = E'F, gathered during the pass that computes M: each block adds
// E_j M(j, .) of its columns into its own part of gpart.
void pls_g_begin(std::vector<double>* gpart, int count, int n, int q) {
    gpart->assign(static_cast<std::size_t>(std::max(count, 1)) * pls_cells(n, q), 0.0);
}
void pls_g_add(std::vector<double>* gpart, int block, const double* col, const double* row, std::size_t ld, int n,
               int q) {
    double* gp = gpart->data() + static_cast<std::size_t>(block) * pls_cells(n, q);
    for (int c = 1; c <= q; ++c) vec_add_scaled(gp + pls_at(0, c, n), col, row[static_cast<std::size_t>(c - 1) * ld], n);
}
// Sums the blocks' parts in block order into g (n x q).
void pls_g_end(const std::vector<double>& gpart, int count, int n, int q, std::vector<double>* g) {
    g->assign(pls_cells(n, q), 0.0);
    const std::size_t cells = pls_cells(n, q);
    for (int k = 0; k < std::max(count, 1); ++k)
        for (std::size_t i = 0; i < cells; ++i) (*g)[i] += gpart[static_cast<std::size_t>(k) * cells + i];
}
PlsScratch& pls_scratch() {
    static PlsScratch scratch;
    return scratch;
}

// Copies, centres and optionally scales one block column by column (each
// column stays in cache), returning the sum of squares of the result.
// With f given (the preprocessed Y block of q columns) also the cross
// product row M(j, .) = m_j'F of every column j.
double pls_preprocess_block(const double* src, double* m, double* means, double* sds, int n, int cols, int centre,
                            int unit_variance, const double* f = nullptr, double* mxy = nullptr, int q = 0,
                            std::vector<double>* g = nullptr, std::vector<double>* gpart = nullptr) {
    // The sums of squares per column, added in column order afterwards.
    std::vector<double> column_ss(pls_len(cols), 0.0);
    PlsBlocks blocks = pls_blocks(n, cols);
    if (gpart != nullptr) pls_g_begin(gpart, blocks.count, n, q);
    pls_run_blocks(blocks, [&](int block, int first, int last) {
        for (int j = first; j < last; ++j) {
            const double* from = src + pls_at(0, j, n);
            double* col = m + pls_at(0, j, n);
            col[0] = 0.0;  // index 0 of every column carries no value
            double sum = 0.0;
            for (int i = 1; i <= n; ++i) {
                col[i] = from[i];
                sum += from[i];
            }
            const double mean = centre != 0 && n > 0 ? sum / n : 0.0;
            means[j] = mean;
            if (mean != 0.0) vec_add_scalar(col, -mean, n);
            if (unit_variance != 0) sds[j] = vec_std_dev(col, n, 1);
            column_ss[static_cast<std::size_t>(j)] = vec_dot_unordered(col, col, n);
            if (f != nullptr) {
                for (int k = 1; k <= q; ++k) mxy[pls_at(j, k, cols)] = vec_dot_unordered(col, f + pls_at(0, k, n), n);
                if (gpart != nullptr) pls_g_add(gpart, block, col, mxy + pls_at(j, 1, cols), pls_len(cols), n, q);
            }
        }
    });
    if (gpart != nullptr) pls_g_end(*gpart, blocks.count, n, q, g);
    double ss = 0.0;
    for (int j = 1; j <= cols; ++j) ss += column_ss[static_cast<std::size_t>(j)];
    return ss;
}

// E_j -= p_j t, adding the squares of the new values into sq; for q > 0
// then the cross products E_j'F_c (c = 1 .. q) into row[0], row[ld], ...
// (a row of M) while the column is in cache.
void pls_deflate_column(double* __restrict ej, const double* __restrict t, double pj, double* __restrict sq,
                        const double* f, double* row, int n, int q, std::size_t ld) {
    for (int i = 1; i <= n; ++i) {
        const double v = ej[i] - pj * t[i];
        ej[i] = v;
        sq[i] += v * v;
    }
    for (int c = 0; c < q; ++c)
        row[static_cast<std::size_t>(c) * ld] = vec_dot_unordered(ej, f + static_cast<std::size_t>(c) * pls_len(n), n);
}

// One pass over E per column j: p_j = E_j't / tt, E_j -= p_j t, the row
// sums of squares of the deflated E into norms and, when `next` is set, the
// next cross product row M(j, .) = E_j'F (F already deflated) with G = E M.
void pls_deflate_x(double* e, const double* t, double tt, double* load, double* norms, const double* f, double* mxy,
                   int n, int p, int q, bool next, bool with_g, PlsScratch& w) {
    PlsBlocks blocks = pls_blocks(n, p);
    w.partial.assign(static_cast<std::size_t>(std::max(blocks.count, 1)) * pls_len(n), 0.0);
    with_g = with_g && next;
    if (with_g) pls_g_begin(&w.gpart, blocks.count, n, q);
    pls_run_blocks(blocks, [&](int k, int first, int last) {
        double* sq = w.partial.data() + static_cast<std::size_t>(k) * pls_len(n);
        for (int j = first; j < last; ++j) {
            double* ej = e + pls_at(0, j, n);
            const double pj = vec_dot_unordered(ej, t, n) / tt;
            load[j] = pj;
            double* row = next ? mxy + pls_at(j, 1, p) : nullptr;
            pls_deflate_column(ej, t, pj, sq, f, row, n, next ? q : 0, pls_len(p));
            if (with_g) pls_g_add(&w.gpart, k, ej, row, pls_len(p), n, q);
        }
    });
    if (with_g) pls_g_end(w.gpart, blocks.count, n, q, &w.g);
    pls_sum_partials(w.partial, blocks.count, n, norms);
    for (int i = 1; i <= n; ++i) norms[i] = std::sqrt(norms[i]);
}

// Y weight of a component: the dominant eigenvector of M'M.
bool pls_y_weight(PlsScratch& w, int p, int q) {
    mat_t_mul(w.mxy.data(), w.mxy.data(), w.s.data(), p, q, q);
    if (!sym_eigen(w.s.data(), w.values.data(), w.vectors.data(), q, 1)) return false;
    vec_copy(w.vectors.data(), w.c.data(), q);
    return true;
}

// B = W pinv(P'W) Q' over the a extracted components.
bool pls_coefficients(PlsModel* m, PlsScratch& w, int p, int q, int a) {
    if (const StatBlas* b = stat_blas())
        stat_gemm(*b, 'T', 'N', a, a, p, 1.0, m->xLoadings.data() + 1, p + 1, m->xWeights.data() + 1, p + 1, 0.0,
                  w.pw.data() + 1, a + 1);
    else
        mat_t_mul(m->xLoadings.data(), m->xWeights.data(), w.pw.data(), p, a, a);
    if (!mat_pseudo_inverse(w.pw.data(), w.h.data(), a)) return false;
    // K = H Q' (a x q); Q is q x a.
    mat_mul_t(w.h.data(), m->yLoadings.data(), w.k.data(), a, q, a);
    mat_mul(m->xWeights.data(), w.k.data(), m->coefficients.data(), p, a, q);
    return true;
}

// Statistics of one extracted component c that both forms keep: the Y
// loading q_c = F't / tt with F deflated by it, the Y residual norms, the
// explained Y fraction and the score deviations and normalised scores.
void pls_component_y_side(PlsModel* m, PlsScratch& w, int c, int n, int q, double tt) {
    vec_copy(w.u.data(), m->yScores.data() + pls_at(0, c, n), n);
    vec_copy(w.t.data(), m->xScores.data() + pls_at(0, c, n), n);
    double* qa = m->yLoadings.data() + pls_at(0, c, q);
    mat_t_vec_mul(w.f.data(), w.t.data(), qa, n, q);
    vec_scale(qa, 1.0 / tt, q);
    mat_sub_outer(w.f.data(), w.t.data(), qa, n, q);
    mat_row_norms(w.f.data(), m->yResidualNorm.data() + pls_at(0, c, n), n, q);
    m->yResidualFraction[static_cast<std::size_t>(c)] = m->ssY > 0.0 ? tt / m->ssY * vec_sum_squares(qa, q) : 0.0;
    const double ts = n < 2 ? 0.0 : std::sqrt(tt / (n - 1));
    const double us = n < 2 ? 0.0 : std::sqrt(vec_sum_squares(w.u.data(), n) / (n - 1));
    m->tStdDev[static_cast<std::size_t>(c)] = ts;
    m->uStdDev[static_cast<std::size_t>(c)] = us;
    vec_scaled_copy(w.t.data(), m->tDistance.data() + pls_at(0, c, n), ts > 0.0 ? 1.0 / ts : 0.0, n);
    vec_scaled_copy(w.u.data(), m->uDistance.data() + pls_at(0, c, n), us > 0.0 ? 1.0 / us : 0.0, n);
}

// The extraction with E deflated column by column (the own loops), W and
// P into xw and xl (p rows): M = E'F (at hand for the first component) is
// kept up to date in the passes over E. The number of components
// extracted.
int pls_extract_deflating(PlsModel* m, PlsScratch& w, double* e, double* xw, double* xl, int n, int p, int q, int a,
                          bool via_g) {
    int extracted = 0;
    for (int c = 1; c <= a; ++c) {
        if (!pls_y_weight(w, p, q)) break;
        vec_copy(w.c.data(), m->yWeights.data() + pls_at(0, c, q), q);
        // u = F c and w = E'u = M c (E'F is at hand), normalised; the
        // scores t = E w, or G c / |M c| with G = E M of the last pass.
        mat_vec_mul(w.f.data(), w.c.data(), w.u.data(), n, q);
        mat_vec_mul(w.mxy.data(), w.c.data(), w.w.data(), p, q);
        const double norm = vec_norm(w.w.data(), p);
        vec_normalise(w.w.data(), p);
        if (via_g) {
            mat_vec_mul(w.g.data(), w.c.data(), w.t.data(), n, q);
            vec_scale(w.t.data(), norm > 0.0 ? 1.0 / norm : 0.0, n);
        } else {
            mat_vec_mul(e, w.w.data(), w.t.data(), n, p);
        }
        const double tt = vec_sum_squares(w.t.data(), n);
        // A vanishing score vector ends the extraction at this component.
        if (!(tt > kPlsVanishedShare * m->ssX) || !std::isfinite(tt)) break;
        vec_copy(w.w.data(), xw + pls_at(0, c, p), p);
        double* pa = xl + pls_at(0, c, p);
        pls_component_y_side(m, w, c, n, q, tt);
        pls_deflate_x(e, w.t.data(), tt, pa, m->xResidualNorm.data() + pls_at(0, c, n), w.f.data(), w.mxy.data(), n,
                      p, q, c < a, via_g, w);
        m->xResidualFraction[static_cast<std::size_t>(c)] = m->ssX > 0.0 ? tt / m->ssX * vec_sum_squares(pa, p) : 0.0;
        extracted = c;
        // Once Y is fitted, further components would be drawn from its
        // rounding noise and move the coefficients by rounding alone.
        if (!(mat_sum_squares(w.f.data(), n, q) > kPlsVanishedShare * m->ssY))
            break;
    }
    return extracted;
}

// The extraction on the reduced table of a table with fewer spectra than
// columns: E = L Q (L n x n lower triangular, Q n x p with orthonormal
// rows, by the library's LQ decomposition). Every step of the extraction
// reads E only through E'v and E v and changes it only by E <- E - t p',
// so it runs unchanged on L, with W = Q'W_L, P = Q'P_L and the residual
// E = L_A Q; the row norms of E are those of L. -1 when scratch memory or
// the decomposition fails, else the number of components extracted.
int pls_extract_reduced(const StatBlas& b, PlsModel* m, PlsScratch& w, double* e, int n, int p, int q, int a) {
    int info = 0, lwork = -1;
    double query = 0.0;
    const int ld = n;
    try {
        w.lq.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(p));
        w.tau.assign(static_cast<std::size_t>(n), 0.0);
        w.red.assign(pls_cells(n, n), 0.0);
        w.wred.assign(pls_cells(n, a), 0.0);
        w.pred.assign(pls_cells(n, a), 0.0);
        // The work space both routines ask for.
        b.dgelqf(&n, &p, w.lq.data(), &ld, w.tau.data(), &query, &lwork, &info);
        const int for_lq = static_cast<int>(query) + 1;
        b.dorglq(&n, &p, &n, w.lq.data(), &ld, w.tau.data(), &query, &lwork, &info);
        lwork = std::max(for_lq, static_cast<int>(query) + 1);
        w.work.assign(static_cast<std::size_t>(lwork), 0.0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The centred table, without the unused row 0, for the decomposition.
    prep_for_columns(n, p, [&](int first, int last) {
        for (int j = first; j < last; ++j)
            std::copy_n(e + pls_at(1, j, n), n, w.lq.data() + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld));
    });
    b.dgelqf(&n, &p, w.lq.data(), &ld, w.tau.data(), w.work.data(), &lwork, &info);
    if (info != 0) return -1;
    for (int j = 1; j <= n; ++j)
        for (int i = j; i <= n; ++i)
            w.red[pls_at(i, j, n)] = w.lq[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld) + static_cast<std::size_t>(i - 1)];
    b.dorglq(&n, &p, &n, w.lq.data(), &ld, w.tau.data(), w.work.data(), &lwork, &info);
    if (info != 0) return -1;
    // M = L'F for the first component.
    for (int j = 1; j <= n; ++j)
        for (int k = 1; k <= q; ++k)
            w.mxy[pls_at(j, k, n)] = vec_dot_unordered(w.red.data() + pls_at(0, j, n), w.f.data() + pls_at(0, k, n), n);
    const int extracted = pls_extract_deflating(m, w, w.red.data(), w.wred.data(), w.pred.data(), n, n, q, a, false);
    // Back to the columns of the table.
    const int ldn = n + 1, ldp = p + 1;
    if (extracted > 0) {
        stat_gemm(b, 'T', 'N', p, extracted, n, 1.0, w.lq.data(), ld, w.wred.data() + 1, ldn, 0.0,
                  m->xWeights.data() + 1, ldp);
        stat_gemm(b, 'T', 'N', p, extracted, n, 1.0, w.lq.data(), ld, w.pred.data() + 1, ldn, 0.0,
                  m->xLoadings.data() + 1, ldp);
    }
    stat_gemm(b, 'N', 'N', n, p, n, 1.0, w.red.data() + 1, ldn, w.lq.data(), ld, 0.0, e + 1, ldn);
    // The table-sized scratch is not kept for the next calculation.
    for (auto* v : {&w.lq, &w.red, &w.wred, &w.pred, &w.work}) std::vector<double>().swap(*v);
    return extracted;
}

}  // namespace

int pls_core(const double* x, const double* y, PlsModel* m, int n, int p, int q, int a, int as, int centre,
             int unit_variance) {
    PlsScratch& w = pls_scratch();
    // Fewer spectra than columns and enough components to repay the
    // decomposition: the extraction on the reduced table, with the
    // system's BLAS and LAPACK (when they are there).
    const StatBlas* blas = n < p && a >= 1 && kPlsReducedShare * a >= n ? stat_blas() : nullptr;
    try {
        // Every value of both is written below; storage of the last
        // calculation is reused as it is.
        // E lives in the model's X residual when that holds it.
        if (m->xResidual.size() < pls_cells(n, p)) w.e.resize(pls_cells(n, p));
        w.f.resize(pls_cells(n, q));
        w.mxy.assign(pls_cells(blas ? n : p, q), 0.0);
        w.s.assign(pls_cells(q, q), 0.0);
        w.values.assign(pls_len(q), 0.0);
        w.vectors.assign(pls_cells(q, q), 0.0);
        w.c.assign(pls_len(q), 0.0);
        w.u.assign(pls_len(n), 0.0);
        w.w.assign(pls_len(p), 0.0);
        w.t.assign(pls_len(n), 0.0);
        w.pw.assign(pls_cells(a, a), 0.0);
        w.h.assign(pls_cells(a, a), 0.0);
        w.k.assign(pls_cells(a, q), 0.0);
    } catch (const std::bad_alloc&) {
        w = PlsScratch();
        return 0;
    }
    double* e = m->xResidual.size() >= pls_cells(n, p) ? m->xResidual.data() : w.e.data();
    // Y first, so that the pass over X also gives the first cross product.
    m->ssY = pls_preprocess_block(y, w.f.data(), m->yMean.data(), m->yStdDev.data(), n, q, centre, unit_variance);
    int extracted = 0;
    if (blas) {
        m->ssX = pls_preprocess_block(x, e, m->xMean.data(), m->xStdDev.data(), n, p, centre, unit_variance);
        extracted = pls_extract_reduced(*blas, m, w, e, n, p, q, a);
        if (extracted < 0) {
            w = PlsScratch();
            return 0;
        }
    } else {
        // Large tables take the scores from G = E M, gathered in the passes
        // that compute M, instead of a pass of their own; small ones, whose
        // passes stay in cache, compute t = E w directly.
        const bool via_g = static_cast<long long>(n) * p >= kPlsParallelCells;
        m->ssX = pls_preprocess_block(x, e, m->xMean.data(), m->xStdDev.data(), n, p, centre, unit_variance,
                                      w.f.data(), w.mxy.data(), q, &w.g, via_g ? &w.gpart : nullptr);
        extracted = pls_extract_deflating(m, w, e, m->xWeights.data(), m->xLoadings.data(), n, p, q, a, via_g);
    }
    m->componentCount = extracted;
    m->selectedComponents = std::min(as, extracted);
    // Cumulative residual fractions and score distances.
    double cx = 0.0, cy = 0.0;
    for (int c = 1; c <= extracted; ++c) {
        cx += m->xResidualFraction[static_cast<std::size_t>(c)];
        cy += m->yResidualFraction[static_cast<std::size_t>(c)];
        m->xResidualFraction[static_cast<std::size_t>(c)] = 1.0 - cx;
        m->yResidualFraction[static_cast<std::size_t>(c)] = 1.0 - cy;
    }
    mat_cumsum_squares_cols(m->tDistance.data(), n, extracted);
    mat_sqrt(m->tDistance.data(), n, extracted);
    mat_cumsum_squares_cols(m->uDistance.data(), n, extracted);
    mat_sqrt(m->uDistance.data(), n, extracted);
    if (extracted > 0 && !pls_coefficients(m, w, p, q, extracted)) {
        w = PlsScratch();
        return 0;
    }
    // Fitted Y over the selected components, means added back.
    std::fill(m->yFitted.begin(), m->yFitted.begin() + static_cast<std::ptrdiff_t>(pls_cells(n, q)), 0.0);
    for (int c = 1; c <= m->selectedComponents; ++c)
        mat_add_outer(m->yFitted.data(), m->xScores.data() + pls_at(0, c, n), m->yLoadings.data() + pls_at(0, c, q), n, q);
    mat_add_to_columns(m->yFitted.data(), m->yMean.data(), n, q);
    if (e != m->xResidual.data()) std::copy_n(e, pls_cells(n, p), m->xResidual.data());
    std::copy_n(w.f.data(), pls_cells(n, q), m->yResidual.data());
    // The scratch keeps its storage for the next calculation.
    return 1;
}

void pls_compute_rmsec(PlsModel* m, const double* y) {
    const int n = m->spectrumCount, q = m->yColumnCount;
    for (int j = 1; j <= q; ++j) {
        double sum = 0.0;
        for (int i = 1; i <= n; ++i) {
            const double d = y[pls_at(i, j, n)] - m->yFitted[pls_at(i, j, n)];
            sum += d * d;
        }
        m->rmsec[static_cast<std::size_t>(j)] = n > 0 ? std::fabs(m->yScale) * std::sqrt(sum / n) : 0.0;
    }
}

void pls_predict_spectrum(const PlsModel& m, const double* x, const double* y, const PlsProjection& o) {
    const int p = m.xColumnCount, q = m.yColumnCount, as = m.selectedComponents;
    const int a_all = pls_allocated_components(m);
    vec_copy(m.yMean.data(), o.yhat, q);
    vec_sub(x, m.xMean.data(), o.e, p);
    if (y) vec_sub(y, m.yMean.data(), o.f, q);
    for (int k = 1; k <= a_all; ++k) o.t[k] = 0.0;
    double dist2 = 0.0, udist2 = 0.0;
    for (int a = 1; a <= as; ++a) {
        const double* wa = m.xWeights.data() + pls_at(0, a, p);
        const double ta = vec_dot(o.e, wa, p);
        o.t[a] = ta;
        vec_add_scaled(o.yhat, m.yLoadings.data() + pls_at(0, a, q), ta, q);
        vec_add_scaled(o.e, m.xLoadings.data() + pls_at(0, a, p), -ta, p);
        const double ts = m.tStdDev[static_cast<std::size_t>(a)];
        if (ts > 0.0) dist2 += (ta / ts) * (ta / ts);
        o.t_dist[a] = std::sqrt(dist2);
        o.x_norm[a] = vec_norm(o.e, p);
        if (y) {
            // u of the Y residual after a - 1 components, then the residual
            // of the prediction so far.
            const double ua = vec_dot(o.f, m.yWeights.data() + pls_at(0, a, q), q);
            o.u[a] = ua;
            vec_sub(y, o.yhat, o.f, q);
            o.y_norm[a] = vec_norm(o.f, q);
            const double us = m.uStdDev[static_cast<std::size_t>(a)];
            if (us > 0.0) udist2 += (ua / us) * (ua / us);
            o.u_dist[a] = std::sqrt(udist2);
        }
    }
}

namespace {

// Projects every row of m that is not in the training list into the same
// row of g.
void pls_predict_rows(const PlsModel& m, PlsModel* g, bool y_known, PlsProjection& o) {
    const int n = m.spectrumCount, p = m.xColumnCount, q = m.yColumnCount;
    const int a_all = std::min(pls_allocated_components(m), pls_allocated_components(*g));
    const int as = m.selectedComponents;
    std::vector<double> xrow(pls_len(p)), yrow(pls_len(q));
    for (int i = 1; i <= n; ++i) {
        if (pls_in_list(m.trainingList, m.trainingCount, i)) continue;
        mat_get_row(m.xData, xrow.data(), i, n, p);
        if (y_known) mat_get_row(m.yData, yrow.data(), i, n, q);
        pls_predict_spectrum(m, xrow.data(), y_known ? yrow.data() : nullptr, o);
        mat_set_row(g->yFitted.data(), o.yhat, i, n, q);
        mat_set_row(g->xResidual.data(), o.e, i, n, p);
        mat_set_row(g->xScores.data(), o.t, i, n, a_all);
        for (int a = 1; a <= a_all; ++a) {
            g->xResidualNorm[pls_at(i, a, n)] = a <= as ? o.x_norm[a] : 0.0;
            g->tDistance[pls_at(i, a, n)] = a <= as ? o.t_dist[a] : 0.0;
        }
        if (!y_known) continue;
        mat_set_row(g->yResidual.data(), o.f, i, n, q);
        for (int a = 1; a <= a_all; ++a) {
            g->yScores[pls_at(i, a, n)] = a <= as ? o.u[a] : 0.0;
            g->yResidualNorm[pls_at(i, a, n)] = a <= as ? o.y_norm[a] : 0.0;
            g->uDistance[pls_at(i, a, n)] = a <= as ? o.u_dist[a] : 0.0;
        }
    }
}

// Copies the listed rows (ascending) of the n-row matrix src into the
// count-row matrix dst.
void pls_gather_rows(const double* src, std::vector<double>* dst, const std::vector<std::int32_t>& list, int count,
                     int n, int cols) {
    dst->assign(pls_cells(count, cols), 0.0);
    for (int j = 1; j <= cols; ++j)
        for (int k = 1; k <= count; ++k)
            (*dst)[pls_at(k, j, count)] = src[pls_at(list[static_cast<std::size_t>(k)], j, n)];
}

// Moves training row k of every per-spectrum matrix (stride count + 1) to
// row list[k] (stride n + 1); every other row becomes 0.
void pls_spread_rows(PlsModel* m, int count, int n) {
    for (const PlsRowMatrix& r : pls_row_matrices(m, pls_allocated_components(*m))) {
        std::vector<double> spread(pls_cells(n, r.cols), 0.0);
        for (int j = 1; j <= r.cols; ++j)
            for (int k = 1; k <= count; ++k)
                spread[pls_at(m->trainingList[static_cast<std::size_t>(k)], j, n)] = (*r.data)[pls_at(k, j, count)];
        r.data->swap(spread);
    }
}

// Refit on the training rows of xData and yData: at the rank of the
// training table, or with `limit` > 0 at most that many components (the
// extraction still stops where the training table has no more). With
// `spread` the per-spectrum results move to the rows of their spectra.
bool pls_refit(PlsModel* m, int limit, bool spread) {
    const int n = m->spectrumCount, p = m->xColumnCount, q = m->yColumnCount, nt = m->trainingCount;
    const int allocated = pls_allocated_components(*m);
    pls_model_clear(m);
    try {
        pls_gather_rows(m->xData, &m->xTrain, m->trainingList, nt, n, p);
        pls_gather_rows(m->yData, &m->yTrain, m->trainingList, nt, n, q);
    } catch (const std::bad_alloc&) {
        msg_info("out of memory error");
        return false;
    }
    const int a = std::min(limit > 0 ? limit : pls_table_rank(m->xTrain.data(), nt, p, m->centre), allocated);
    m->selectedComponents = std::min(m->selectedComponents, a);
    if (pls_core(m->xTrain.data(), m->yTrain.data(), m, nt, p, q, a, m->selectedComponents, m->centre,
                 m->unitVariance) != 1)
        return false;
    if (!spread) return true;
    try {
        pls_spread_rows(m, nt, n);
    } catch (const std::bad_alloc&) {
        msg_info("out of memory error");
        return false;
    }
    return true;
}

}  // namespace

namespace {

// pls_refit_and_predict with the refit limited to `limit` components (0:
// the training table's rank); `spread` as for pls_refit.
int pls_refit_and_predict_upto(PlsModel* m, PlsModel* target, int limit, bool spread) {
    PlsModel* g = target ? target : m;
    if (m->refitMode == 1 && !pls_refit(m, limit, spread)) return 0;
    const int p = m->xColumnCount, q = m->yColumnCount, a = std::max(pls_allocated_components(*m), 1);
    std::vector<double> yhat, e, t, xn, td, f, u, yn, ud;
    try {
        for (auto* v : {&yhat, &f}) v->assign(pls_len(q), 0.0);
        e.assign(pls_len(p), 0.0);
        for (auto* v : {&t, &xn, &td, &u, &yn, &ud}) v->assign(pls_len(a), 0.0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    PlsProjection o{yhat.data(), e.data(), t.data(), xn.data(), td.data(), f.data(), u.data(), yn.data(), ud.data()};
    pls_predict_rows(*m, g, m->refitMode == 1 && m->yData != nullptr, o);
    return 1;
}

}  // namespace

int pls_refit_and_predict(PlsModel* m, PlsModel* target) { return pls_refit_and_predict_upto(m, target, 0, true); }

// --- operations on a workspace ---------------------------------------------

namespace {

// Borrows the working matrices of the object's tables for one operation
// and gives them back on every exit.
class PlsBorrow {
public:
    PlsBorrow(statObject* s, bool with_y) : m_(s->plsModel.get()) {
        m_->xData = s->bt ? s->bt->usedData.data() : nullptr;
        m_->yData = with_y && s->yTable ? s->yTable->usedData.data() : nullptr;
    }
    ~PlsBorrow() { m_->xData = m_->yData = nullptr; }
    PlsBorrow(const PlsBorrow&) = delete;
    PlsBorrow& operator=(const PlsBorrow&) = delete;

private:
    PlsModel* m_;
};

// Closes the progress window on every exit of a long operation. Opened
// with a text, it starts at step 0 of steps; without one the first step
// opens it (with the text of the steps).
class PlsProgress {
public:
    PlsProgress(const char* text, int steps) : steps_(steps) {
        if (text != nullptr) step(0, text);
    }
    ~PlsProgress() {
        // A run of 0 steps opens at 0 of 0; 1 of 1 is what closes it.
        if (open_) show_progress("", std::max(steps_, 1), std::max(steps_, 1));
    }
    void step(int i, const char* text = "") {
        if (i == 0 && open_) return;
        if (i == steps_ && steps_ > 0 && !open_) return;
        show_progress(text, i, steps_);
        open_ = i == 0 || (open_ && i != steps_);
    }
    PlsProgress(const PlsProgress&) = delete;
    PlsProgress& operator=(const PlsProgress&) = delete;

private:
    int steps_;
    bool open_ = false;
};

bool pls_tables_ready(statObject* s) {
    if (!s || !s->bt || !s->yTable) return false;
    if (s->bt->nUsedSpectra != s->yTable->nUsedSpectra) {
        msg_info("Bucket and Y table are inconsistent!\nUnable to load Y table");
        return false;
    }
    return true;
}

}  // namespace

int pls_calculate(statObject* s) {
    if (!pls_tables_ready(s)) return -1;
    if (!pls_prepare_table(s->bt.get()) || !pls_prepare_table(s->yTable.get())) return -1;
    BucketTable* x = s->bt.get();
    BucketTable* y = s->yTable.get();
    // The new model is built aside and replaces the old one only once the
    // user has confirmed the form.
    PlsModelPtr model(new (std::nothrow) PlsModel(), pls_model_delete);
    if (!model) {
        msg_info("out of memory error");
        return -1;
    }
    PlsProgress progress("PLS calculation in progress", 4);
    const int n = x->nUsedSpectra, p = x->nUsedBuckets, q = y->nUsedBuckets;
    const int a = pls_table_rank(x->usedData.data(), n, p, 1);
    progress.step(1);
    if (a < 1 || q < 1 || !pls_model_alloc(model.get(), n, p, q, a)) {
        msg_info(a < 1 || q < 1 ? "Calculation not possible: all table elements zero!" : "out of memory error");
        return -1;
    }
    PlsModel* m = model.get();
    m->xScale = x->computedScale;
    m->yScale = y->computedScale;
    m->centre = 1;
    m->unitVariance = 0;
    m->selectedComponents = std::min(settings_load_int(kPlsComponentsKey, 1), a);
    if (m->selectedComponents < 1) m->selectedComponents = 1;
    int chosen_components = m->selectedComponents;
    if (stat_batch_mode() == 0) {
        std::int32_t chosen = m->selectedComponents;
        if (show_bucket_table_info_2(&chosen, a, n, p, q, y->nBuckets - q) == 0) return -1;
        m->selectedComponents = std::clamp<int>(chosen, 1, a);
        chosen_components = m->selectedComponents;
    }
    settings_save_int(kPlsComponentsKey, m->selectedComponents);
    progress.step(2);
    if (pls_core(x->usedData.data(), y->usedData.data(), m, n, p, q, a, m->selectedComponents, m->centre,
                 m->unitVariance) != 1 ||
        m->componentCount < 1) {
        msg_info(m->componentCount < 1 ? "Calculation not possible: no PLS component could be extracted"
                                       : "out of memory error");
        s->plsModel.reset();
        return -1;
    }
    // The user hears of it when fewer components exist than were chosen.
    if (m->selectedComponents < std::min(chosen_components, a)) {
        char text[128];
        std::snprintf(text, sizeof text, "only %d PLS components could be extracted", m->componentCount);
        msg_info(text);
    }
    progress.step(3);
    pls_compute_rmsec(m, y->usedData.data());
    try {
        m->trainingList.assign(pls_len(n), 0);
        for (int i = 1; i <= n; ++i) m->trainingList[static_cast<std::size_t>(i)] = i;
    } catch (const std::bad_alloc&) {
        msg_info("out of memory error");
        s->plsModel.reset();
        return -1;
    }
    s->plsModel = std::move(model);
    return 0;
}

void pls_cv_groups(int n, int mode, int* size, int* groups) {
    const double share = mode == 0 ? 0.0 : mode == 1 ? 0.05 : 0.1;
    int sz = mode == 0 ? 1 : static_cast<int>(std::ceil(n * share - 1e-9));
    if (sz < 1) sz = 1;
    *size = sz;
    *groups = n > 0 ? (n + sz - 1) / sz : 0;
}

int pls_cross_validate(statObject* s) {
    if (!s || !s->plsModel) return 0;
    int mode = 2;  // opens on "leave out 10%" every time
    if (edit_cross_validation(&mode) == 0) return -1;
    return pls_cross_validate_mode(s, mode);
}

namespace {

// Moves the cross-validated per-spectrum values of g into m and turns the
// residual norms into predictive residual fractions.
void pls_take_validated(PlsModel* m, PlsModel* g) {
    m->yFitted.swap(g->yFitted);
    m->xResidualNorm.swap(g->xResidualNorm);
    m->yResidualNorm.swap(g->yResidualNorm);
    m->tDistance.swap(g->tDistance);
    m->uDistance.swap(g->uDistance);
    const int n = m->spectrumCount;
    const int a_all = std::min(g->componentCount, pls_allocated_components(*m));
    for (int a = 1; a <= a_all; ++a) {
        double sx = 0.0, sy = 0.0;
        for (int i = 1; i <= n; ++i) {
            sx += m->xResidualNorm[pls_at(i, a, n)] * m->xResidualNorm[pls_at(i, a, n)];
            sy += m->yResidualNorm[pls_at(i, a, n)] * m->yResidualNorm[pls_at(i, a, n)];
        }
        m->xResidualFraction[static_cast<std::size_t>(a)] = m->ssX > 0.0 ? sx / m->ssX : 0.0;
        m->yResidualFraction[static_cast<std::size_t>(a)] = m->ssY > 0.0 ? sy / m->ssY : 0.0;
    }
    m->componentCount = g->componentCount;
}

}  // namespace

int pls_cross_validate_mode(statObject* s, int mode) {
    if (!s || !s->plsModel || !pls_tables_ready(s)) return 0;
    PlsModel* m = s->plsModel.get();
    const int n = m->spectrumCount, p = m->xColumnCount, q = m->yColumnCount;
    if (n != s->bt->nUsedSpectra || static_cast<int>(m->trainingList.size()) < n + 1) return 0;
    PlsBorrow borrow(s, true);
    const int a = pls_table_rank(m->xData, n, p, m->centre);
    // The model's arrays are sized for the rank of the full table.
    PlsModel g;
    if (a < 1 || !pls_model_alloc(&g, n, p, q, a) || (a > pls_allocated_components(*m) && !pls_model_alloc(m, n, p, q, a))) {
        msg_info("out of memory error");
        return 0;
    }
    m->componentCount = a;
    int size = 1, groups = 1;
    pls_cv_groups(n, mode, &size, &groups);
    m->refitMode = 1;
    // The held-out predictions use the selected components only: every
    // group is refitted up to that count.
    const int limit = std::max(std::min(m->selectedComponents, a), 1);
    PlsProgress progress(nullptr, groups - 1);
    for (int k = 1; k <= groups; ++k) {
        progress.step(k - 1, "cross validation running");
        int count = 0;
        for (int i = 1; i <= n; ++i)
            if (i <= (k - 1) * size || i > k * size) m->trainingList[static_cast<std::size_t>(++count)] = i;
        m->trainingCount = count;
        if (pls_refit_and_predict_upto(m, &g, limit, false) != 1) return 0;
    }
    // The model of all spectra at the count of the last refit, with the
    // cross-validated values of g.
    if (pls_core(m->xData, m->yData, m, n, p, q, m->componentCount, m->selectedComponents, m->centre,
                 m->unitVariance) != 1)
        return 0;
    pls_take_validated(m, &g);
    return 1;
}

int pls_test_set_validate(statObject* s) {
    if (!s || !s->plsModel || !pls_tables_ready(s)) return 0;
    PlsModel* m = s->plsModel.get();
    if (m->spectrumCount != s->bt->nUsedSpectra) return 0;
    PlsBorrow borrow(s, true);
    m->refitMode = 1;
    return pls_refit_and_predict(m, m);
}

int pls_predict(statObject* s) {
    if (!s || !s->plsModel || !s->bt) return 0;
    PlsModel* m = s->plsModel.get();
    if (m->spectrumCount != s->bt->nUsedSpectra) return 0;
    PlsBorrow borrow(s, false);
    m->refitMode = 0;
    return pls_refit_and_predict(m, m);
}

namespace {

// Frees the object's contents after a failed prediction; -1.
int pls_stored_failed(statObject* s) {
    stat_object_free(s);
    return -1;
}

// The merged table works on the model's buckets, scaled like the model's
// table.
bool pls_rebuild_working(BucketTable* t, const PlsModel& m) {
    const int p = m.xColumnCount;
    try {
        t->usedBucketIndex.assign(std::max<std::size_t>(pls_len(t->nBuckets), m.usedBucketList.size()), 0);
        std::copy(m.usedBucketList.begin(), m.usedBucketList.end(), t->usedBucketIndex.begin());
        t->usedData.assign(pls_cells(t->nSpectra, std::max(t->nBuckets, p)), 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int j = 1; j <= p; ++j) {
        const int b = t->usedBucketIndex[static_cast<std::size_t>(j)];
        if (b < 1 || b > t->nBuckets) return false;
    }
    t->nUsedBuckets = p;
    bucket_submatrix(t->data.data(), t->usedData.data(), t->usedSpectrumIndex.data(), t->usedBucketIndex.data(),
                     t->nSpectra, t->nUsedSpectra, p);
    t->computedScale = m.xScale;
    mat_scale(t->usedData.data(), m.xScale != 0.0 ? 1.0 / m.xScale : 1.0, t->nUsedSpectra, p);
    return true;
}

}  // namespace

int pls_predict_stored_model(statObject* s, const char* location, const char* const* list, int count) {
    if (!s) return -1;
    s->lastStatAction = s->bt ? s->currentStatAction : 0;
    s->statContext = kStatContextPls;
    s->currentStatAction = kStatActionPrediction;
    stat_object_free(s);
    if (read_pls_model(s, location) != 1) return pls_stored_failed(s);
    // Model and training table stay aside while the new spectra are bucketed.
    PlsModelPtr model = std::move(s->plsModel);
    std::unique_ptr<BucketTable> trained = std::move(s->bt);
    DataLocation table_location;
    if (stat_classification_table(s, &table_location, &model->modelLocation, list, count) < 0 || !s->bt)
        return pls_stored_failed(s);
    std::unique_ptr<BucketTable> fresh = std::move(s->bt);
    const int nt = trained->nUsedSpectra, nn = fresh->nUsedSpectra;
    PlsModel& m = *model;
    try {
        m.trainingList.assign(pls_len(nt), 0);
        m.testList.assign(pls_len(nn), 0);
    } catch (const std::bad_alloc&) {
        msg_info("out of memory error");
        return pls_stored_failed(s);
    }
    for (int i = 1; i <= nt; ++i) m.trainingList[static_cast<std::size_t>(i)] = i;
    for (int i = 1; i <= nn; ++i) m.testList[static_cast<std::size_t>(i)] = nt + i;
    m.trainingCount = nt;
    m.testCount = nn;
    if (!pls_model_set_rows(&m, nt + nn) || merge_bucket_tables(&trained, &fresh, 0) != 0) {
        msg_info("out of memory error");
        return pls_stored_failed(s);
    }
    s->bt = std::move(trained);
    s->plsModel = std::move(model);
    if (s->bt->nUsedSpectra != nt + nn || !pls_rebuild_working(s->bt.get(), m)) {
        msg_info("Bucket table does not match the PLS model");
        return pls_stored_failed(s);
    }
    if (pls_predict(s) != 1) return pls_stored_failed(s);
    return 0;
}

int pls_predict_for_spectra(const char* location, const char* const* list, int count, int* q,
                            std::vector<double>* values) {
    std::unique_ptr<statObject> temp = stat_object_new();
    if (!temp) {
        msg_info("out of memory error");
        return -1;
    }
    temp->statContext = kStatContextPls;
    temp->lastStatAction = 0;
    temp->currentStatAction = kStatActionPrediction;
    const int rc = pls_predict_stored_model(temp.get(), location, list, count);
    if (rc != 0 || !temp->plsModel) {
        stat_object_delete(temp.release());
        return -1;
    }
    const PlsModel& m = *temp->plsModel;
    const int n = m.spectrumCount, nt = m.trainingCount, nn = m.testCount, qq = m.yColumnCount;
    try {
        values->assign(static_cast<std::size_t>(nn) * static_cast<std::size_t>(qq), 0.0);
    } catch (const std::bad_alloc&) {
        stat_object_delete(temp.release());
        return -1;
    }
    for (int c = 1; c <= qq; ++c)
        for (int i = 1; i <= nn; ++i)
            (*values)[static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(nn) + static_cast<std::size_t>(i - 1)] =
                m.yFitted[pls_at(nt + i, c, n)] * m.yScale;
    *q = qq;
    stat_object_delete(temp.release());
    return 0;
}
