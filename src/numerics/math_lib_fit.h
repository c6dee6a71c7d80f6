#pragma once
// Least-squares fitting services: the Levenberg-Marquardt engine with its
// fit record, per-peak (block) storage, parameter and integral errors, the
// small generic driver with its LU inverse, the singular value
// decomposition with the matrix helpers it needs, and the chi-square
// probability.
//
// Matrices are contiguous row-major double arrays; element (i, j) of an
// r x c matrix is at i x c + j. No routine here allocates its result.
// Console output goes to the report stream of numerics/fit_report.h.
#include <cstdint>
#include <cstdio>
#include <vector>

struct Region;

// --- callbacks ----------------------------------------------------------------

// Whole 1D model at x for the full parameter vector.
using FitModelFn = double (*)(double x, const double* params);
// One 1D peak (or one of its derivatives) at x for the peak's parameters.
using FitLineFn = double (*)(double x, const double* peak);
// Integral of one peak from a to b.
using FitIntegralFn = double (*)(double a, double b, const double* peak);
// Variance of that integral from the peak's covariance block without the
// position (row-major).
using FitIntegralVarFn = double (*)(double a, double b, const double* peak, const double* cov);
// 2D model or peak at point (row, column).
using Fit2dFn = double (*)(const double* point, const double* params);
// Volume of one 2D peak over rows r1[0]..r1[1] and columns r2[0]..r2[1].
using FitVolumeFn = double (*)(const double* r1, const double* r2, const double* peak);
using FitVolumeVarFn = double (*)(const double* r1, const double* r2, const double* peak, const double* cov);

// One entry of a parameter's relation list: keeps the parameter within
// +- 10 % of ratio x params[reference]. A negative reference ends a list.
struct RelationEntry {
    std::int32_t reference = -1;
    double ratio = 0.0;
};

// Weighting of the per-peak chi-square (r = y - model): 0 r^2, 1 r^2 / y,
// 2 (4 r for r < 0)^2, 3 that divided by y.
enum WeightingMode { kWeightPlain = 0, kWeightByData = 1, kWeightAsymmetric = 2, kWeightAsymmetricByData = 3 };
// Matrix storage for the inversion: 0 full, 1 per-peak blocks, 2 per-peak
// blocks with the position decoupled.
enum StorageKind { kStorageFull = 0, kStorageBlocks = 1, kStorageBlocksDecoupled = 2 };

// State of one Levenberg-Marquardt fit. The caller value-initialises it,
// fills its own fields, sets first_call 1 and calls lm_iterate (or
// lm_iterate_2d) while it returns 1; the engine owns work and the matrix
// pointers into it. Pointers to caller arrays are not owned, except those
// into param_block, which fit_work_free releases with the relations.
struct FitContext {
    std::vector<double> work;  // alpha, covar, steps, dpar, beta (engine)
    double* alpha = nullptr;
    double* covar = nullptr;
    double* steps = nullptr;
    double* dpar = nullptr;
    double* beta = nullptr;
    double tolerance = 0.0;
    double lambda = 0.0;
    double chi_old = 0.0;
    double chi_new = 0.0;
    double dchi = 0.0;
    double significance = 0.0;
    double chi_probability = 0.0;
    double* params = nullptr;
    double* param_errors = nullptr;
    double* integrals = nullptr;
    double* integral_errors = nullptr;
    double* lower = nullptr;
    double* upper = nullptr;
    double* x = nullptr;
    double* y = nullptr;
    const std::uint8_t* mask = nullptr;
    double* model = nullptr;
    double window_factor = 0.0;
    double caller_scale = 0.0;
    double chi_scale = 0.0;
    int weighting = 0;
    int fast_mode = 0;
    int storage_kind = 0;
    int block_storage = 0;
    int npts = 0;
    int dim = 0;
    int nrows = 0;
    int ncols = 0;
    int nparams = 0;
    int npeaks = 0;
    int peak_params = 0;
    int first_call = 0;
    int result_code = 0;
    int start_clock = 0;
    int iter_clock = 0;
    int time_limit = 0;
    int iterations = 0;
    int curvature_calls = 0;
    int chi_calls = 0;
    const Region* region = nullptr;
    std::FILE* log_file = nullptr;
    FitModelFn model_fn = nullptr;
    FitLineFn line_fn = nullptr;
    FitLineFn line_deriv_fn[4] = {};
    FitIntegralFn integral_fn = nullptr;
    FitIntegralVarFn integral_var_fn = nullptr;
    Fit2dFn model2d_fn = nullptr;
    Fit2dFn peak2d_fn = nullptr;
    Fit2dFn peak2d_deriv_fn[5] = {};
    FitVolumeFn volume2d_fn = nullptr;
    FitVolumeVarFn volume2d_var_fn = nullptr;
    // One list per parameter (empty: none); no lists at all: no relations.
    std::vector<std::vector<RelationEntry>> relations;
    // Caller arrays the record owns (parameters, limits, data): released by
    // fit_work_free.
    std::vector<double> param_block;
    std::vector<std::uint8_t> mask_block;
};

// Releases the engine's work area, the owned arrays and the relation lists.
void fit_work_free(FitContext& ctx);

// --- Levenberg-Marquardt engine -----------------------------------------------

// One iteration: 1 call again; 0 ended (converged, ESC, time limit) with the
// covariance in covar; -1 singular damped matrix; -2 lambda beyond 1e200 or
// final covariance failed (result_code 1); -4 lambda reached 0; -6 no memory.
int lm_iterate(FitContext& ctx);
int lm_iterate_2d(FitContext& ctx);
// Ends a fit as at convergence (the caller's own stop, e.g. its time limit):
// the final report and the undamped covariance. 0, or -2 (result_code 1).
int lm_end_fit(FitContext& ctx);
// Inverse of the damped curvature into covar: 0 or -1.
int lm_solve(const double* alpha, double* covar, int nparams, int npeaks, int storage_kind, int block_storage);
void lm_report(FitContext& ctx, double lambda, double chi_old, double chi_new, double dchi, int code);
void lm_apply_step(FitContext& ctx);
void chi_square(FitModelFn model, const double* x, const double* y, double* params, int npts, double* chi);
void curvature_matrix(FitModelFn model, const double* x, double* params, const double* steps, double* alpha,
                      int npts, int nparams);
// The same for a 2D context over its masked points (model2d_fn).
void curvature_matrix_2d(FitContext& ctx);

// --- block storage and per-peak evaluation -------------------------------------

// 0, or -1 with "DEVELOPER: THIS combination not handled anymore" when kind
// is non-zero without block storage.
int storage_check(int storage_kind, int block_storage);
double covariance_element(const FitContext& ctx, const double* covar, int i, int j);
void fast_chi_square(FitContext& ctx, FitLineFn line, double* chi);
void fast_gradient(FitContext& ctx);
void fast_curvature(FitContext& ctx);
void fast_chi_square_2d(FitContext& ctx, double* chi);
void fast_gradient_2d(FitContext& ctx);
void fast_curvature_2d(FitContext& ctx);
// Inverts the symmetric 3 x 3 sub-matrix at first (row stride) into inverse
// (same layout): 1, or -1 when it is singular.
int invert_3x3_symmetric(const double* matrix, double* inverse, int first, int stride);

// --- errors --------------------------------------------------------------------

// Parameter and integral errors after a converged fit: 0 or -1.
int fit_parameter_errors(FitContext& ctx);

// --- generic driver and LU inverse ---------------------------------------------

// Fits model(x, params) to npts points: 0 converged, -1 singular, -2 lambda
// beyond 1e200, -3 parameter overflow, -4 lambda 0, -5 time limit (seconds,
// 0 none), -6 no memory.
int fit_driver(FitModelFn model, const double* x, const double* y, double* params, int nparams, int npts,
               double seconds);
// Inverse of the n x n matrix a (destroyed) by LU decomposition: 0 or -1
// (zero row, zero pivot, n outside 1..1024). *determinant receives 1.0.
int matrix_invert(double* a, double* inverse, int n, double* determinant);

// --- singular value decomposition and matrix helpers ---------------------------

// A routine of the system's LAPACK (or of the BLAS below it), loaded on
// first use with a threaded BLAS set to one thread per call; null when the
// library or the routine is missing.
void* lapack_symbol(const char* name);
// a (m x n, m >= n) becomes U; w the n singular values (unsorted); vt V^T.
// 0, or -1 (m < n with a message, no convergence, no memory).
int svd(double* a, int m, int n, double* w, double* vt);
// Pseudo-inverse of the n x n matrix a (unchanged) into inverse: 0 or -1.
int svd_solve(const double* a, double* inverse, int n);
void matrix_multiply(const double* a, int m, int k, const double* b, int n, double* c);
void matrix_copy(const double* source, double* destination, int rows, int cols);
void matrix_scale_columns(double* m, int rows, int cols, const double* v);
void matrix_transpose_square(double* m, int n);
void matrix_print(const char* title, const double* data, int rows, int cols);
void matrix_print_stack(const char* name, const double* data, int rows, int cols, int count);

// --- chi-square probability ------------------------------------------------------

double gamma_ln(double x);
int gser(double* result, double a, double x, double* gln);
int gcf(double* result, double a, double x, double* gln);
double gammq(double a, double x);
// q = Q(dof / 2, chi / 2); returns 0.0, or -1.0 when q is negative.
double chisq_probability(int dof, double chi, double* q);

// --- Student t probabilities ------------------------------------------------------

// Regularised incomplete beta function I_x(a, b): 0, or -1 for x outside
// 0..1 or a continued fraction that does not converge (result unchanged).
int beta_incomplete(double a, double b, double x, double* result);
// Its continued fraction (modified Lentz): 0, or -1 after 100 steps.
int beta_cf(double a, double b, double x, double* result);
// Two-sided tail probability of t with dof degrees of freedom: 0, or -1
// (dof below 1, or the beta function fails; p unchanged).
int student_t_probability(double t, double dof, double* p);
// p[i] = two-sided probability of (values[i] - mean) * sqrt(n) / sd with
// n - 1 degrees of freedom: 0, or -1 when sd is 0 or a probability fails.
int t_probabilities_ms(const double* values, double* p, int n, double mean, double sd);
// The same with mean = statistics[0] and sd = statistics[1].
int t_probabilities(const double* values, double* p, int n, const double* statistics);
// The t >= 0 whose two-sided probability with dof degrees of freedom is level
// (halved first when two_sided is 0), found by fit_driver from t = 2.5; the
// driver's result (0 converged), or -1 for dof below 1 (t unchanged).
int t_quantile(int dof, double level, double* t, int two_sided);
// The model fitted by t_quantile: I_{dof / (t^2 + dof)}(dof / 2, 1/2) with
// t = params[0].
double t_tail_model(double dof, const double* params);
