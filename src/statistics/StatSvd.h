#pragma once
// The statistics tool's singular value decomposition: Householder reduction
// to bidiagonal form, accumulation of both transformations and implicit-shift
// QR diagonalisation (Golub-Reinsch), on 1-based matrices stored column by
// column.
//
// Storage: an r x c matrix is an array of c (r + 1) doubles; element (i, j)
// (1 <= i <= r, 1 <= j <= c) is at (j - 1)(r + 1) + i and index 0 of every
// column is unused. Vectors are n + 1 doubles used from index 1.
//
// No state outside the arguments: safe on a worker thread.

// Why svd_decompose failed.
enum class SvdFailure { kNone = 0, kOutOfMemory = 1, kNoConvergence = 2 };

// Text the callers show for a failure ("out of memory error" or "SVD did not
// converge").
const char* svd_failure_text(SvdFailure failure);

// Decomposes the m x n matrix a (m >= n; a is not modified) into
// U diag(q) V': q gets the n singular values (each >= 0, unsorted), u the m x n
// left vectors when with_u is 1, v the n x n right vectors when with_v is 1
// (any other value: not computed; u still serves as the working matrix and
// must hold m x n). Returns 1, or 0 when the work vector cannot be allocated
// or a singular value needs more than 75 QR sweeps (values that are not
// finite); *failure, when given, says which.
int svd_decompose(const double* a, double* q, double* u, double* v, int m, int n, int with_u, int with_v,
                  SvdFailure* failure = nullptr);
