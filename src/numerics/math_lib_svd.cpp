// Singular value decomposition (LAPACK's divide-and-conquer driver, loaded
// on first use), the pseudo-inverse built on it, and the dense matrix
// helpers of the fits.
#include <dlfcn.h>
#include <lapack.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "numerics/fit_report.h"
#include "numerics/math_lib_fit.h"

namespace {

// LAPACK is loaded on the first decomposition, not with the program (its
// BLAS starts worker threads when it is loaded). The decomposition runs on
// the caller's thread: a threaded BLAS below LAPACK (OpenBLAS) is told to
// use one thread, so that it does not compete with the program's own
// worker threads.
using DgesddFn = decltype(&LAPACK_dgesdd_base);

DgesddFn lapack_dgesdd() {
    static const auto fn = reinterpret_cast<DgesddFn>(lapack_symbol("dgesdd_"));
    return fn;
}

}  // namespace

void* lapack_symbol(const char* name) {
    static void* const handle = [] {
        void* h = dlopen("liblapack.so.3", RTLD_NOW | RTLD_LOCAL);
        using SetThreads = void (*)(int);
        if (h != nullptr)
            if (auto set = reinterpret_cast<SetThreads>(dlsym(h, "openblas_set_num_threads"))) set(1);
        return h;
    }();
    return handle != nullptr && name != nullptr ? dlsym(handle, name) : nullptr;
}

int svd(double* a, int m, int n, double* w, double* vt) {
    if (m < n) {
        fit_report("less rows (%d) than columns *%d), no SVD\n", m, n);
        return -1;
    }
    if (n < 1) return 0;
    // LAPACK's divide-and-conquer SVD on the column-major view of a, which
    // is A^T (n x m) = V S U^T: its right vectors, written over a, are the
    // rows of U, and its left vectors the rows of V^T.
    const DgesddFn dgesdd = lapack_dgesdd();
    if (dgesdd == nullptr) {
        fit_report("LAPACK library liblapack.so.3 not found, no SVD\n");
        return -1;
    }
    const char jobz = 'O';
    const lapack_int rows = n, cols = m, lda = n, ldu = n, ldvt = n;
    lapack_int info = 0, lwork = -1;
    double query = 0.0;
    std::vector<lapack_int> iwork;
    std::vector<double> work;
    try {
        iwork.assign(8 * static_cast<std::size_t>(n), 0);
        dgesdd(&jobz, &rows, &cols, a, &lda, w, vt, &ldu, vt, &ldvt, &query, &lwork, iwork.data(), &info, 1);
        if (info != 0) return -1;
        lwork = static_cast<lapack_int>(query) + 1;
        work.assign(static_cast<std::size_t>(lwork), 0.0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    dgesdd(&jobz, &rows, &cols, a, &lda, w, vt, &ldu, vt, &ldvt, work.data(), &lwork, iwork.data(), &info, 1);
    if (info != 0) return -1;
    // A square matrix keeps its left vectors in a and the right ones in vt.
    if (m == n) std::swap_ranges(a, a + static_cast<long>(n) * n, vt);
    return 0;
}

int svd_solve(const double* a, double* inverse, int n) {
    if (n < 1) return -1;
    std::vector<double> space;
    try {
        space.assign(2 * static_cast<std::size_t>(n) * n + n, 0.0);
    } catch (const std::bad_alloc&) {
        fit_report("not enough mem\n");
        return -1;
    }
    double* u = space.data();
    double* v = u + static_cast<std::size_t>(n) * n;
    double* w = v + static_cast<std::size_t>(n) * n;
    matrix_copy(a, u, n, n);
    if (svd(u, n, n, w, v) != 0) {
        fit_report("SVD failed\n");
        return -1;
    }
    matrix_transpose_square(u, n);
    matrix_transpose_square(v, n);
    for (int i = 0; i < n; ++i)
        if (w[i] != 0.0) w[i] = 1.0 / w[i];
    matrix_scale_columns(v, n, n, w);
    matrix_multiply(v, n, n, u, n, inverse);
    return 0;
}

void matrix_multiply(const double* a, int m, int k, const double* b, int n, double* c) {
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int l = 0; l < k; ++l) s += a[static_cast<long>(i) * k + l] * b[static_cast<long>(l) * n + j];
            c[static_cast<long>(i) * n + j] = s;
        }
}

void matrix_copy(const double* source, double* destination, int rows, int cols) {
    std::copy(source, source + static_cast<long>(rows) * cols, destination);
}

void matrix_scale_columns(double* m, int rows, int cols, const double* v) {
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) m[static_cast<long>(i) * cols + j] *= v[j];
}

void matrix_transpose_square(double* m, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) std::swap(m[static_cast<long>(i) * n + j], m[static_cast<long>(j) * n + i]);
}

void matrix_print(const char* title, const double* data, int rows, int cols) {
    if (title)
        fit_report("\n%s\n", title);
    else
        fit_report("\nMatrix: %d x %d \n", rows, cols);
    if (rows > 60 && cols > 6) return;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) fit_report("%20.15f", data[static_cast<long>(i) * cols + j]);
        fit_report("\n");
    }
}

void matrix_print_stack(const char* name, const double* data, int rows, int cols, int count) {
    if (rows > 60 && cols > 6) return;
    const long size = static_cast<long>(rows) * cols;
    for (int b = 0; b < count; ++b) {
        fit_report("\n%s [%d]: %d x %d \n", name, b, rows, cols);
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < cols; ++j) fit_report("%15.9f", data[b * size + static_cast<long>(i) * cols + j]);
            fit_report("\n");
        }
    }
}
