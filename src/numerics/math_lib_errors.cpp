// Parameter and integral errors from the covariance of a converged fit.
#include <algorithm>
#include <cmath>

#include "numerics/fit_report.h"
#include "numerics/lib_1d_lineshape.h"
#include "numerics/math_lib_fit.h"

namespace {

// Turns the covariance of a finished fit into error estimates, entered through
// fit_parameter_errors. The matrices are first rescaled in place where the weighting asks for it,
// over as many elements as the storage form holds; only then are parameter variances read from the
// diagonal and per-peak blocks handed to the integral hooks. The context keeps the rescaled
// values. A second call finds chi_old equal to the degrees of freedom, so it scales by 1 and sets
// chi_scale to 1.
long stored_elements(const FitContext& c) {
    if (c.block_storage) return static_cast<long>(c.peak_params) * c.peak_params * c.npeaks;
    return static_cast<long>(c.nparams) * c.nparams;
}

// Scales covar and alpha by the residual variance when the data carry no
// individual errors (weighting 0 or 2).
void scale_by_residuals(FitContext& c) {
    if (c.weighting != kWeightPlain && c.weighting != kWeightAsymmetric) return;
    // A chi-square of 50 from 105 points and 5 parameters gives 0.5.
    const double s2 = c.chi_old / (c.npts - c.nparams);
    const long n = stored_elements(c);
    for (long i = 0; i < n; ++i) {
        c.covar[i] *= s2;
        // Divided where covar is multiplied, so the two stay inverse to each other.
        c.alpha[i] /= s2;
    }
    const double old_chi = c.chi_old;
    c.chi_scale = s2;
    c.chi_old = c.npts - c.nparams;
    fit_report("No individual y[i] errors => \n");
    fit_report("covariance matrix scaled with %f, chi set from %f to to %f\n", s2, old_chi, c.chi_old);
    if (c.log_file) {
        std::fprintf(c.log_file, "No individual y[i] errors => \n");
        std::fprintf(c.log_file, "covariance matrix scaled with %f, chi set from %f to %f\n", s2, old_chi,
                     c.chi_old);
    }
}

// The covariance block of peak p without its first `skip` rows and columns.
void sub_block(const FitContext& c, int p, int skip, double* out) {
    // Indices are global: peak 2 with 4 parameters and skip 1 starts at 9. The result is packed
    // with row length m, not bs.
    const int bs = c.peak_params;
    const int m = bs - skip;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j)
            out[i * m + j] = covariance_element(c, c.covar, p * bs + skip + i, p * bs + skip + j);
}

// Integral variance of peak p (0 for full storage; 2D: hook only, 0).
double integral_variance(const FitContext& c, int p) {
    if (c.storage_kind == kStorageFull) return 0.0;
    const double* peak = c.params + static_cast<long>(p) * c.peak_params;
    // Room for a 6 x 6 block, the largest peak_params that fit_parameter_errors lets through.
    double sub[36] = {};
    if (c.dim == 2) {
        double pos[2] = {}, w[2] = {};
        if (lineshape2d_param_count(c.peak2d_fn, peak, pos, w) == 0 || c.peak_params < 3) return 0.0;
        const double r1[2] = {std::max(0.0, pos[0] - w[0] * c.window_factor),
                              std::min(static_cast<double>(c.nrows), pos[0] + w[0] * c.window_factor)};
        const double r2[2] = {std::max(0.0, pos[1] - w[1] * c.window_factor),
                              std::min(static_cast<double>(c.ncols), pos[1] + w[1] * c.window_factor)};
        sub_block(c, p, 2, sub);
        if (c.volume2d_var_fn) c.volume2d_var_fn(r1, r2, peak, sub);
        return 0.0;
    }
    if (!c.integral_var_fn || c.peak_params < 2) return 0.0;
    double pos = 0.0, w = 0.0;
    lineshape_param_count(c.line_fn, peak, &pos, &w);
    w *= c.window_factor;
    // The window is cut to the data range: position 5 and a scaled width of 12 give 0 to 17.
    const double lo = std::max(0.0, pos - w);
    const double hi = std::min(static_cast<double>(c.npts), pos + w);
    sub_block(c, p, 1, sub);
    return c.integral_var_fn(lo, hi, peak, sub);
}

}  // namespace

int fit_parameter_errors(FitContext& c) {
    fit_report_and_log(c.log_file, "\nparameters and error calculation \n");
    if (storage_check(c.storage_kind, c.block_storage) != 0) return -1;
    if (c.peak_params < 1 || c.peak_params > 6 || !c.covar) return -1;
    scale_by_residuals(c);
    int result = 0;
    for (int p = 0; p < c.npeaks; ++p) {
        for (int k = 0; k < c.peak_params; ++k) {
            const int i = p * c.peak_params + k;
            const double v = covariance_element(c, c.covar, i, i);
            // A variance of 0.02 gives an error of 0.2. A negative or NaN variance leaves -1 here
            // and makes the final result -1, but the remaining parameters and peaks are still
            // processed.
            double error = -1.0;
            if (v >= 0.0)
                error = std::sqrt(2.0 * v);
            else
                result = -1;
            if (c.param_errors) c.param_errors[i] = error;
        }
        const double variance = integral_variance(c, p);
        // A negative variance has no error: marked like a parameter's.
        const double error = variance >= 0.0 ? std::sqrt(variance) : -1.0;
        // A failed integral error shows only in this array; the returned result does not change.
        if (c.integral_errors) c.integral_errors[p] = error;
    }
    c.significance = 0.05;
    chisq_probability(c.npts - c.nparams, c.chi_new, &c.chi_probability);
    return result;
}
