#pragma once
// The PCA of the statistics tool. Its numerical steps work on plain 1-based
// column-major arrays (see StatSvd.h for the storage): cross products, eigen
// sorting, loadings and scores, distances, Hotelling T2 and the critical
// limits. The entries on a statistics object call them with its arrays.
//
// Strides: the working matrix X has `rows` rows (stride rows + 1); score-like
// arrays (scores, distances, T2) have stride ld_s (all spectra + 1), loadings
// stride ld_l (all buckets + 1). No state outside the arguments.
#include <cstdint>

// Eigenvalues above this fraction of the first count as components.
inline constexpr double kPcaRankTolerance = 1e-10;

// The scaled cross product, computed in cache tiles on the worker threads:
// when p <= rows the p x p matrix X'X over the listed rows, otherwise the
// count x count matrix of the listed rows (row i of the list, or row i
// itself with all_rows set) over all p columns; divided by count - 1. C has
// stride m + 1 (m = p or count). 0, or -1 when scratch memory ran out.
int pca_cross_product(const double* x, double* c, int rows, int p, const std::int32_t* list, int count,
                       int all_rows);

// Sorts values[1 .. m] descending (equal values keep their order) and moves
// the columns of the m x m matrix vectors with them. 0 when the scratch
// memory cannot be allocated, else 1.
int eigen_sort_desc_pca(double* values, double* vectors, int m);

// The number of leading eigenvalues above kPcaRankTolerance times the first
// (at least 1, at most m).
int pca_rank(const double* values, int m);

// Loadings from the eigenvectors V (count x count, stride count + 1) of the
// small matrix over the listed rows: p(b, k) = sum_i X(r_i, b) V(i, k) /
// sqrt((count - 1) ev(k)), k = 1 .. ncomp.
void pca_loadings_from_vectors(double* loadings, int ld_l, const double* x, int rows, const double* v,
                               const double* ev, int p, int ncomp, const std::int32_t* list, int count);

// t(i, k) = sqrt(ev(k)) sqrt(n - 1) V(i, k) (V n x n, stride n + 1).
void pca_scores_from_vectors(double* scores, int ld_s, const double* v, const double* ev, int n, int ncomp);

// t(i, k) = sum over b of p(b, k) X(i, b) for i = 1 .. n, k = 1 .. ncomp.
void pca_scores_from_loadings(const double* x, int rows, double* scores, int ld_s, const double* loadings, int ld_l,
                              int n, int p, int ncomp);

// Distances to the model d(i, k) = sqrt(sum over j > k of t(i, j)^2) for the
// listed rows (list null: rows 1 .. n), their squares added to rsums[k]
// (rsums is not cleared here).
void pca_distances_rows(const double* scores, int ld_s, double* dist, const std::int32_t* list, int n, int maxpc,
                        double* rsums);

// T2(i, k) = sum over j <= k of t(i, j)^2 / ev(j), skipping (and leaving
// unchanged) the entries whose eigenvalue is not positive.
void pca_t2_rows(const double* scores, int ld_s, const double* ev, double* t2, const std::int32_t* list, int n,
                 int maxpc);

// Critical distance per k = 1 .. maxpc from the residual sums, -1 where a
// degree of freedom (p - k, n - k - 1) is below 1; the first is capped at
// 1000.
void pca_critical_dist_values(const double* rsums, int n, int p, int maxpc, double confidence, double* critical);

// Critical Hotelling T2 k (n - 1) / (n - k) F(confidence; k, n - k) per k,
// -1 for k >= n.
void pca_critical_t2_values(int n, int maxpc, double confidence, double* critical);

// Group of one spectrum: 0 in model, 1 T2 above its limit, 2 distance above,
// 3 both (a value on its limit is within; a limit of -1 is always exceeded).
int pca_group_of(double dist, double t2, double dist_limit, double t2_limit);
