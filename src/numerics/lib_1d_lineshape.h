#pragma once
// Line-shape models of the peak fits: Lorentz, Gauss and mixed lines in 1D,
// Lorentz x Lorentz and Gauss x Gauss peaks in 2D, with their derivatives,
// integrals, integral variances and the synthesis of lines into int32
// spectra.
//
// Abscissae, positions and widths are in data points. A peak vector is
// (position, height, half width[, Lorentz fraction]) in 1D and (position 1,
// position 2, height, half width 1, half width 2) in 2D. A peak list stores
// the vectors one after another and ends at the first position of at least
// kPeakListEnd; writers store kPeakListTerminator there.
//
// The code 2 functions read a Lorentz fraction and the code 2 and 3
// derivatives may read a cached Gauss factor; both are per thread.
#include <cstdint>

#include "numerics/math_lib_fit.h"

struct Region;

inline constexpr double kPeakListEnd = 1e299;
inline constexpr double kPeakListTerminator = 1e300;

// Line-shape codes: 0 Lorentz, 1 Gauss, 2 mixed with the common fraction,
// 3 mixed with a fraction per peak. 2D codes: 0 Lorentz, 1 Gauss.
enum LineShapeCode { kLineLorentz = 0, kLineGauss = 1, kLineMixed = 2, kLineMixed4 = 3 };

// --- common Lorentz fraction and Gauss factor cache (per thread) --------------

void set_lorentz_fraction(double f);
double lorentz_fraction();
// Caches exp(-0.6931472 (x - p[0])^2 / p[2]^2) for the code 2 and 3
// derivatives called next.
void gauss_factor_set(double x, const double* p);
void gauss_factor_clear();
// The cache as it stands (tests): the factor and its flag.
double gauss_factor_value();
bool gauss_factor_valid();
// The same cache under the names the least-squares engine uses.
inline void lineshape_cache_point(double x, const double* p) { gauss_factor_set(x, p); }
inline void lineshape_cache_clear() { gauss_factor_clear(); }

// --- line and sum functions ---------------------------------------------------

double lorentz_line(double x, const double* p);
double gauss_line(double x, const double* p);
double mixed_line(double x, const double* p);
double mixed4_line(double x, const double* p);
double lorentz_sum(double x, const double* list);
double gauss_sum(double x, const double* list);
double mixed_sum(double x, const double* list);
double mixed4_sum(double x, const double* list);

double lorentz2d_peak(const double* point, const double* p);
double gauss2d_peak(const double* point, const double* p);
double lorentz2d_sum(const double* point, const double* list);
double gauss2d_sum(const double* point, const double* list);

// --- counting by function identity --------------------------------------------

int lineshape_code_param_count(int code);
// 3 for the line and sum functions of codes 0-2, 4 for code 3, else 0.
int lineshape_fn_param_count(FitLineFn fn);
// The same, copying p[0] into position and p[2] into width whatever fn is.
int lineshape_param_count(FitLineFn fn, const double* p, double* position, double* width);
// 5 for the four 2D functions (copying p[0], p[1] and p[3], p[4]); else 0,
// copying nothing.
int lineshape2d_param_count(Fit2dFn fn, const double* p, double* position, double* width);

// --- derivatives ----------------------------------------------------------------

double lorentz_d_position(double x, const double* p);
double lorentz_d_height(double x, const double* p);
double lorentz_d_width(double x, const double* p);
double gauss_d_position(double x, const double* p);
double gauss_d_height(double x, const double* p);
double gauss_d_width(double x, const double* p);
double mixed_d_position(double x, const double* p);
double mixed_d_height(double x, const double* p);
double mixed_d_width(double x, const double* p);
double mixed4_d_position(double x, const double* p);
double mixed4_d_height(double x, const double* p);
double mixed4_d_width(double x, const double* p);
double mixed4_d_fraction(double x, const double* p);
// 2D derivatives in slot order (position 1, position 2, height, width 1,
// width 2).
double lorentz2d_d_position1(const double* point, const double* p);
double lorentz2d_d_position2(const double* point, const double* p);
double lorentz2d_d_height(const double* point, const double* p);
double lorentz2d_d_width1(const double* point, const double* p);
double lorentz2d_d_width2(const double* point, const double* p);
double gauss2d_d_position1(const double* point, const double* p);
double gauss2d_d_position2(const double* point, const double* p);
double gauss2d_d_height(const double* point, const double* p);
double gauss2d_d_width1(const double* point, const double* p);
double gauss2d_d_width2(const double* point, const double* p);

// --- integrals and their variances -------------------------------------------

double lorentz_integral(double a, double b, const double* p);
double gauss_integral(double a, double b, const double* p);
double mixed_integral(double a, double b, const double* p);
double mixed4_integral(double a, double b, const double* p);
double mixed_line_integral(double x0, double height, double width, double fraction, double a, double b);
// g^T C g with C the covariance block without the position (2 x 2 height,
// width; 3 x 3 with the fraction for code 3).
double lorentz_integral_variance(double a, double b, const double* p, const double* cov);
double gauss_integral_variance(double a, double b, const double* p, const double* cov);
double mixed_integral_variance(double a, double b, const double* p, const double* cov);
double mixed4_integral_variance(double a, double b, const double* p, const double* cov);

double gauss_2d_volume(const double* r1, const double* r2, const double* p);
// Writes one report line per gradient component.
double gauss2d_volume_variance(const double* r1, const double* r2, const double* p, const double* cov);

// --- the functions of one code ------------------------------------------------

struct LineShapeFunctions {
    FitModelFn sum = nullptr;
    FitLineFn line = nullptr;
    int per_peak = 0;
    FitLineFn deriv[4] = {};
    FitIntegralFn integral = nullptr;
    FitIntegralVarFn variance = nullptr;
};
// All null with per_peak 0 for a code outside 0..3.
LineShapeFunctions lineshape_functions(int code);

struct LineShape2dFunctions {
    Fit2dFn sum = nullptr;
    Fit2dFn peak = nullptr;
    Fit2dFn deriv[5] = {};
    FitVolumeFn volume = nullptr;
    FitVolumeVarFn volume_variance = nullptr;
};
LineShape2dFunctions lineshape2d_functions(int code);

// --- synthesis into int32 spectra ---------------------------------------------

// (int) of a model value, or of a sum with one, saturated at the int32 range
// (NaN gives 0).
std::int32_t saturate_int32(double v);

// Adds one line (Lorentz for fraction 1, Gauss for 0, mixed otherwise) from
// position - full_width x extent to position + full_width x extent (clamped
// to 0 .. n) into out.
void peaks_to_spectrum(std::int32_t* out, int n, double position, double height, double full_width,
                       double fraction, double extent);
// Adds (mode 0) or subtracts (mode 1) the lines of the selected peaks over the
// region's columns [first_col, last_col) (clamped to 0 .. n); the height is
// data[peak_points[k]]. Returns 0.
int fit_peak_list_prepare(const Region& region, int mode, const std::int32_t* data, const std::int32_t* peak_points,
                          int count, const std::int32_t* selected, int code, double fraction, const double* params,
                          std::int32_t* out, int n);
