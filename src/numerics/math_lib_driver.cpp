// The generic least-squares driver (one model, numeric derivatives, LU
// inverse of the damped curvature) and the LU inverse.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "numerics/fit_report.h"
#include "numerics/math_lib_fit.h"

namespace {

// Fits by trial steps: fit_driver gets the gradient from chi-squares on both sides of each
// parameter, then damped_step and add_step propose a move that chi_square judges. A worse result
// raises lambda tenfold and retries from the same point; otherwise the move is kept and lambda
// falls tenfold. The caller's params array is the working point throughout, so each probe or trial
// must be undone before the next. matrix_invert destroys its input, so damped_step works on a
// copy.
constexpr double kOverflowLimit = 1.7976931348623147e302;
constexpr int kInvertLimit = 1024;

// The damped copy of the curvature, inverted, and the step dpar = inv x g.
bool damped_step(const std::vector<double>& curvature, double lambda, int n, double* damped, double* inverse,
                 const double* gradient, double* dpar) {
    // Copied afresh for each lambda, because the previous inversion left LU factors in damped.
    std::copy(curvature.begin(), curvature.end(), damped);
    // Only the diagonal grows: with lambda 0.001 an element 4 becomes 4.004. A large lambda
    // shortens the step and turns it towards the gradient.
    for (int i = 0; i < n; ++i) damped[i * n + i] *= 1.0 + lambda;
    if (matrix_invert(damped, inverse, n, nullptr) != 0) return false;
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int k = 0; k < n; ++k) s += inverse[i * n + k] * gradient[k];
        dpar[i] = s;
    }
    return true;
}

// Adds dpar to params with the overflow test: false at the first overflow
// (parameters above it already moved).
bool add_step(double* params, const double* dpar, int n) {
    for (int j = n - 1; j >= 0; --j) {
        if (std::fabs(params[j]) > kOverflowLimit - dpar[j]) return false;
        params[j] += dpar[j];
    }
    return true;
}

}  // namespace

int fit_driver(FitModelFn model, const double* x, const double* y, double* params, int nparams, int npts,
               double seconds) {
    const int n = nparams;
    std::vector<double> area;
    try {
        // One block holds three n x n matrices, then three vectors of n: for n = 3 that is 36
        // doubles, with steps at 27, dpar at 30 and beta at 33.
        area.assign(3 * static_cast<std::size_t>(n) * n + 3 * static_cast<std::size_t>(n), 0.0);
    } catch (const std::bad_alloc&) {
        return -6;
    }
    double* alpha = area.data();
    double* inverse = alpha + static_cast<long>(n) * n;
    double* damped = inverse + static_cast<long>(n) * n;
    double* steps = damped + static_cast<long>(n) * n;
    double* dpar = steps + n;
    double* beta = dpar + n;
    const bool timed = seconds != 0.0;
    int last = timed ? fit_clock_ms() : 0;
    const double limit = seconds * 1000.0;
    double elapsed = 0.0;
    for (int j = n - 1; j >= 0; --j) {
        // The probe distance is relative, 0.0025 for a parameter of 250, and stays fixed for the
        // whole fit. Zero needs its own value, as beta divides by the step.
        steps[j] = params[j] != 0.0 ? params[j] / 100000.0 : 1e-5;
        dpar[j] = steps[j];
    }
    const double tol = 1e-9;
    // dchi and chi_new start at 1 so that the first loop test passes.
    double dchi = 1.0, chi_old = 0.0, chi_new = 1.0, lambda = 0.001;
    chi_square(model, x, y, params, npts, &chi_old);
    std::vector<double> curvature(static_cast<std::size_t>(n) * n);
    // Both conditions must hold to go on: a drop from 100 to 99.5 is about 0.5 % of the new
    // chi-square and ends the fit.
    while (dchi > tol && dchi / chi_new > 0.01) {
        for (int j = 0; j < n; ++j) {
            const double saved = params[j];
            double up = 0.0, down = 0.0;
            params[j] = saved + steps[j];
            chi_square(model, x, y, params, npts, &up);
            params[j] = saved - steps[j];
            chi_square(model, x, y, params, npts, &down);
            params[j] = saved;
            // Minus half the central difference: up 10, down 6 and step 0.5 give -2, so a positive
            // beta points downhill.
            beta[j] = -0.5 * (up - down) / (2.0 * steps[j]);
        }
        curvature_matrix(model, x, params, steps, alpha, npts, n);
        std::copy(alpha, alpha + static_cast<long>(n) * n, curvature.begin());
        for (;;) {
            if (!damped_step(curvature, lambda, n, damped, inverse, beta, dpar)) return -1;
            if (!add_step(params, dpar, n)) return -3;
            chi_square(model, x, y, params, npts, &chi_new);
            // Taken back even when the trial was good; the accepted dpar is added again after the
            // loop.
            for (int j = 0; j < n; ++j) params[j] -= dpar[j];
            if (chi_new <= chi_old) break;  // a NaN chi-square counts as worse
            lambda *= 10.0;
            if (lambda > 1e200) return -2;
        }
        lambda /= 10.0;
        // Multiplying by ten could never raise a lambda of 0 again. The accepted step is not
        // applied on this return.
        if (lambda == 0.0) return -4;
        if (!add_step(params, dpar, n)) return -3;
        dchi = std::fabs(chi_old - chi_new);
        chi_old = chi_new;
        if (timed) {
            const int now = fit_clock_ms();
            // Milliseconds, checked only after an accepted step, so retries with a growing lambda
            // are not interrupted and params keep that step at a time-out.
            elapsed += now - last;
            if (elapsed > limit) return -5;
            last = now;
        }
    }
    return 0;
}

int matrix_invert(double* a, double* inverse, int n, double* determinant) {
    if (determinant) *determinant = 1.0;
    if (n < 1 || n > kInvertLimit) return -1;
    std::vector<double> scale;
    std::vector<int> index;
    try {
        scale.assign(static_cast<std::size_t>(n), 0.0);
        index.assign(static_cast<std::size_t>(n), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    auto at = [a, n](int i, int j) -> double& { return a[static_cast<long>(i) * n + j]; };
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(at(i, j)));
        if (big == 0.0) return -1;
        // Pivots are compared relative to their row's largest element: 10 in a row reaching 1000
        // scores 0.01 and loses to 0.5 in a row reaching 1.
        scale[i] = 1.0 / big;
    }
    // Crout's LU decomposition with implicit pivoting.
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < j; ++i) {
            double sum = at(i, j);
            for (int k = 0; k < i; ++k) sum -= at(i, k) * at(k, j);
            at(i, j) = sum;
        }
        double big = 0.0;
        int imax = j;
        for (int i = j; i < n; ++i) {
            double sum = at(i, j);
            for (int k = 0; k < j; ++k) sum -= at(i, k) * at(k, j);
            at(i, j) = sum;
            if (scale[i] * std::fabs(sum) >= big) {
                big = scale[i] * std::fabs(sum);
                imax = i;
            }
        }
        if (imax != j) {
            // The whole row moves, including the multipliers already stored left of column j, and
            // its scale must follow it.
            for (int k = 0; k < n; ++k) std::swap(at(imax, k), at(j, k));
            std::swap(scale[imax], scale[j]);
        }
        index[j] = imax;
        if (at(j, j) == 0.0) return -1;
        const double dum = 1.0 / at(j, j);
        for (int i = j + 1; i < n; ++i) at(i, j) *= dum;
    }
    // Column j of the inverse: L U x = e_j.
    std::vector<double> b(static_cast<std::size_t>(n));
    for (int col = 0; col < n; ++col) {
        std::fill(b.begin(), b.end(), 0.0);
        b[col] = 1.0;
        int first = -1;
        for (int i = 0; i < n; ++i) {
            // Replays the row exchanges on b while substituting forward; first skips the leading
            // zeros of the unit vector.
            const int ip = index[i];
            double sum = b[ip];
            b[ip] = b[i];
            if (first >= 0)
                for (int j = first; j < i; ++j) sum -= at(i, j) * b[j];
            else if (sum != 0.0)
                first = i;
            b[i] = sum;
        }
        for (int i = n - 1; i >= 0; --i) {
            double sum = b[i];
            for (int j = i + 1; j < n; ++j) sum -= at(i, j) * b[j];
            b[i] = sum / at(i, i);
        }
        // The factors in a are still needed for the next columns, so inverse must not overlap a.
        for (int i = 0; i < n; ++i) inverse[static_cast<long>(i) * n + col] = b[i];
    }
    return 0;
}
