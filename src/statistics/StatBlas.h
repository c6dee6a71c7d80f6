#pragma once
// The system's BLAS and LAPACK routines of the statistics tool's dense
// products and decompositions, loaded on first use (the library the rest
// of the program loads), and blocked products on the worker threads.
//
// Matrices here are plain column-major (Fortran) matrices: element (i, j),
// 0-based, at j ld + i. A 1-based matrix of the tool with r rows (columns
// of r + 1 doubles) is the column-major matrix at base + 1 with ld r + 1.
//
// The blocked products split the result into tiles of a fixed size, one
// library call per tile over the whole summed dimension, so every element
// comes out the same whichever thread computed it and however many there
// are. The library itself runs on one thread per call.

// Routines of the library, Fortran calling convention (hidden lengths of
// the character arguments last).
using StatDgemmFn = void (*)(const char*, const char*, const int*, const int*, const int*, const double*,
                             const double*, const int*, const double*, const int*, const double*, double*,
                             const int*, unsigned long, unsigned long);
using StatDsyrkFn = void (*)(const char*, const char*, const int*, const int*, const double*, const double*,
                             const int*, const double*, double*, const int*, unsigned long, unsigned long);
using StatDgelqfFn = void (*)(const int*, const int*, double*, const int*, double*, double*, const int*, int*);
using StatDorglqFn = void (*)(const int*, const int*, const int*, double*, const int*, const double*, double*,
                              const int*, int*);
using StatDgesddFn = void (*)(const char*, const int*, const int*, double*, const int*, double*, double*, const int*,
                              double*, const int*, double*, const int*, int*, int*, unsigned long);
using StatDsyevrFn = void (*)(const char*, const char*, const char*, const int*, double*, const int*,
                              const double*, const double*, const int*, const int*, const double*, int*, double*,
                              double*, const int*, int*, double*, const int*, int*, const int*, int*,
                              unsigned long, unsigned long, unsigned long);

struct StatBlas {
    StatDgemmFn dgemm = nullptr;
    StatDsyrkFn dsyrk = nullptr;
    StatDgelqfFn dgelqf = nullptr;
    StatDorglqFn dorglq = nullptr;
    StatDsyevrFn dsyevr = nullptr;
    StatDgesddFn dgesdd = nullptr;
};

// The routines, or null when the library or one of them is missing (the
// callers then use their own loops) or while the own loops are forced.
const StatBlas* stat_blas();
// Forces the own loops (on) or lets the library be used again (off); for
// tests that compare both forms.
void stat_blas_force_own_loops(bool on);

// C (m x n) = alpha op(A) op(B) + beta C with op 'N' or 'T', in tiles on
// the worker threads.
void stat_gemm(const StatBlas& b, char ta, char tb, int m, int n, int k, double alpha, const double* a, int lda,
               const double* bm, int ldb, double beta, double* c, int ldc);
// The upper triangle of C (n x n) = alpha op(A) op(A)' (trans 'N': A is
// n x k; 'T': A is k x n), in tiles on the worker threads; with mirror set
// the lower triangle is filled from the upper one.
void stat_syrk_upper(const StatBlas& b, char trans, int n, int k, double alpha, const double* a, int lda, double* c,
                     int ldc, bool mirror);
// Eigenvalues (ascending) into w and, with vectors set, the eigenvectors
// into z (n x n, ld ldz) of the symmetric n x n matrix a (upper triangle
// read; a is destroyed). false when scratch memory or the routine fails.
bool stat_syev(const StatBlas& b, int n, double* a, int lda, double* w, double* z, int ldz, bool vectors);
