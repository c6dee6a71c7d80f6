#pragma once
// Dense linear algebra on the statistics tool's 1-based arrays, used by the
// PLS engine.
//
// A vector of n values is n + 1 doubles used from index 1. A matrix of r
// rows and c columns is c columns of r + 1 doubles each; element (i, j) is at
// (j - 1)(r + 1) + i and index 0 of every column carries no value. The
// stride is always the row count the caller states. Counts below 1 make the
// loops run zero times. Every routine works on storage the caller owns; only
// the decompositions allocate scratch storage, freed before they return.
//
// No state outside the arguments but the scratch copy of mat_rank, kept
// per thread.

// --- vectors ---------------------------------------------------------------

void vec_sub(const double* a, const double* b, double* out, int n);            // out = a - b
void vec_add_scaled(double* a, const double* b, double s, int n);              // a += s b
double vec_dot(const double* a, const double* b, int n);
// The same sum in four interleaved partial sums (the order of additions
// differs from vec_dot), for the engine's inner loops.
double vec_dot_unordered(const double* a, const double* b, int n);
void vec_add_scalar(double* a, double s, int n);                               // a_i += s
void vec_scale(double* a, double s, int n);                                    // a_i *= s
void vec_copy(const double* src, double* dst, int n);
void vec_scaled_copy(const double* a, double* out, double s, int n);           // out = s a
double vec_sum_squares(const double* a, int n);
double vec_norm(const double* a, int n);
// Divides a by its norm and returns 1; 0 (a unchanged) when the norm is 0.
int vec_normalise(double* a, int n);
// The mean sum / n; with subtract set it is also taken off every value.
double vec_mean(double* a, int n, int subtract);
// sqrt(sum of squares / (n - 1)) without taking off a mean; with scale set
// and a positive result every value is divided by it. 0 for n < 2.
double vec_std_dev(double* a, int n, int scale);

// --- matrices --------------------------------------------------------------

void mat_get_row(const double* m, double* out, int row, int rows, int cols);
void mat_set_row(double* m, const double* v, int row, int rows, int cols);
// Copies all cols x (rows + 1) doubles, index 0 of each column included.
void mat_copy(const double* src, double* dst, int rows, int cols);
void mat_scale(double* m, double s, int rows, int cols);
void mat_sqrt(double* m, int rows, int cols);
double mat_sum_squares(const double* m, int rows, int cols);
// out_i = Euclidean norm of row i.
void mat_row_norms(const double* m, double* out, int rows, int cols);
// Running sums down every column.
void mat_cumsum_rows(double* m, int rows, int cols);
// M(i, k) = sum over j <= k of the former M(i, j) squared.
void mat_cumsum_squares_cols(double* m, int rows, int cols);
// means_j = mean of column j, taken off the column.
void mat_centre_columns(double* m, double* means, int rows, int cols);
// Column j plus values_j.
void mat_add_to_columns(double* m, const double* values, int rows, int cols);
// sds_j = vec_std_dev of column j with the scale flag set.
void mat_scale_columns_std(double* m, double* sds, int rows, int cols);
// y = M x (x of cols values, y of rows values).
void mat_vec_mul(const double* m, const double* x, double* y, int rows, int cols);
// y = M'x (x of rows values, y of cols values).
void mat_t_vec_mul(const double* m, const double* x, double* y, int rows, int cols);
// M(i, j) -= t_i v_j, and += for mat_add_outer.
void mat_sub_outer(double* m, const double* t, const double* v, int rows, int cols);
void mat_add_outer(double* m, const double* t, const double* v, int rows, int cols);
// C = A B with A m x k, B k x n, C m x n.
void mat_mul(const double* a, const double* b, double* c, int m, int k, int n);
// C = A'B with A k x m, B k x n, C m x n.
void mat_t_mul(const double* a, const double* b, double* c, int k, int m, int n);
// C = A B' with A m x k, B n x k, C m x n.
void mat_mul_t(const double* a, const double* b, double* c, int m, int n, int k);

// --- decompositions --------------------------------------------------------

// Numerical rank: the leading eigenvalues of the cross product on the
// smaller side above 1e-12 times the largest. 0 for an all-zero matrix and
// when scratch memory or the decomposition fails.
int mat_rank(const double* m, int rows, int cols);
// Eigenvalues (n values) and unit eigenvectors (n x n, one a column) of a
// symmetric positive semi-definite matrix, descending; the flag goes to the
// decomposition as its last argument (callers pass 1). false on failure,
// with values and vectors cleared.
bool sym_eigen(const double* s, double* values, double* vectors, int n, int flag);
// Sorts values descending (equal values keep their order) and moves the
// columns of the n x n vectors with them. false when scratch memory fails.
bool eigen_sort_desc(double* values, double* vectors, int n);
// out = the pseudo-inverse of the n x n matrix m; every positive singular
// value is inverted. false on failure (out unchanged).
bool mat_pseudo_inverse(const double* m, double* out, int n);
