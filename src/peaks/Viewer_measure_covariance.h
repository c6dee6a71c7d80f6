#pragma once
// The indirect covariance tool: the unsymmetrical indirect covariance X * Y'
// of two 2D spectra, or the symmetrical covariance X * X' or X' * X of one,
// optionally followed by a matrix square root; the result is shown as a new
// 2D object and can be stored as a 2D data set. GUI thread only.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/win_types.h"

struct SpectrumHeader;

inline constexpr const char kCovarianceKey[] = "save_2d_indirect_covariance";
inline constexpr const char kCovarianceFormat[] = "%d %d %d %d %d %d %d %s";

inline constexpr const char kCovariancePairQuestion[] = "Calculate indirect covariance from spectra on screen ?";
inline constexpr const char kCovariancePairClick1[] = "click left button to first 2D spectrum";
inline constexpr const char kCovariancePairClick2[] = "click left button to second 2D spectrum";
inline constexpr const char kCovariancePairLoad1[] = "please load the first 2D spectrum";
inline constexpr const char kCovariancePairLoad2[] = "please load the second 2D spectrum";
inline constexpr const char kCovarianceOneQuestion[] = "Calculate covariance from spectrum on screen ?";
inline constexpr const char kCovarianceOneClick[] = "click left button to 2D spectrum";
inline constexpr const char kCovarianceOneLoad[] = "please load the a 2D spectrum";

inline constexpr const char kCovarianceInProgress[] = "Calculation in progress, please wait";
inline constexpr const char kCovarianceSvdInProgress[] = "SVD Calculation in progress, please wait";
inline constexpr const char kCovarianceMapSameSize[] =
    "The number of points in F2 is identical\nin the selected spectra but there are.\ndifferenced in sweep "
    "width/calibration.\nWithout mapping result do not make sense.\nMap now ?";
inline constexpr const char kCovarianceMapOtherSize[] =
    "Number of data points in F2 is different in\nthe selected spectra. Must perform a mapping\nin any "
    "case.\nContinue with the calculation ?";
inline constexpr const char kCovarianceMapFailed[] = "Mapping failed due to insufficient memory.\nCalculation aborted.";
inline constexpr const char kCovarianceOnlyXX[] = "covariance of type X' * Y only allowed if X = Y";
inline constexpr const char kCovarianceNoMemory[] = "Calculation aborted due to insuffient memory.";
inline constexpr const char kCovarianceNumerical[] = "Calculation failed due to numerical problems.";
inline constexpr const char kCovarianceNoDisplayMemory[] =
    "Indirect covariance was succesfully calulated\nbut no memory left to display the result.";
inline constexpr const char kCovarianceFinished[] = "Calculation finished";
inline constexpr const char kCovarianceTimeLine[] = "indirect covariance: %6.1f\n";
inline constexpr const char kCovarianceFolderFailed[] = "Error creating file/folder";
inline constexpr const char kCovarianceWriteFailed[] = "Error writing %d bytes to\n%s";
inline constexpr const char kCovarianceFbFailed[] = "Error writing storing 1r.fb to\n%s";
inline constexpr const char kCovarianceProcsFailed[] = "Error creating procs, proc2s in\n%s";
inline constexpr const char kCovarianceTitleText[] = "indirect covariance calculated from\n%s\n%s";
inline constexpr const char kCovarianceHistoryNote[] = "Covariance matrix (2D NMR format)";

inline constexpr const char kCovarianceTitleXY[] = "unsymmetrical indirect covariance X * Y'";
inline constexpr const char kCovarianceTitleXXt[] = "symmetrical covariance type X * X'";
inline constexpr const char kCovarianceTitleXXtSqrt[] = "symmetrical covariance type X * X' [sqrt]";
inline constexpr const char kCovarianceTitleXtX[] = "symmetrical covariance type X' * X";
inline constexpr const char kCovarianceTitleXtXSqrt[] = "symmetrical covariance type X' * X [sqrt]";

// Computation modes.
inline constexpr int kCovarianceIndirect = 0;  // X * Y'
inline constexpr int kCovarianceF2 = 1;        // X * X'
inline constexpr int kCovarianceF1 = 2;        // X' * X

// The stored settings of the command.
struct CovarianceSettings {
    int square_root = 0;
    int mode = kCovarianceF2;
    int mean_centring = 1;
    int equalise = 1;
    int t1_noise = 0;
    int line_shape = 0;
    int save = 0;
    std::string folder;  // processed-data folder of the result
};

// "<home>/cov/1/pdata/1".
std::string covariance_default_folder();
// The key's values, or the defaults when it cannot be read.
CovarianceSettings covariance_settings_load();
void covariance_settings_save(const CovarianceSettings& settings);

// What the F2 (modes 0, 1) or F1 (mode 2) axes of the two headers allow:
// 0 compute as they are, 1 ask the same-size mapping question, 2 ask the
// other-size one, -1 refuse (mode 2 with unequal axes).
int covariance_axes_check(int mode, const SpectrumHeader* first, const SpectrumHeader* second);

// Maps the F2 axes of both row-major matrices (F1 x F2 int32 each) onto a
// common axis from the smaller low edge to the larger high end, with the F2
// size of the spectrum whose ppm per point is larger (the second on a tie).
// Values whose column falls outside are dropped; two values on one column
// leave the later point. 0, or -1 without memory (outputs empty).
int map_f2_axes(const SpectrumHeader* first, const SpectrumHeader* second, std::span<const std::int32_t> first_data,
                std::span<const std::int32_t> second_data, std::vector<std::int32_t>* first_mapped,
                std::vector<std::int32_t>* second_mapped, int* f2_points);

// The result computed from X (x_rows x columns) and, for mode 0, Y (y_rows
// x columns): out, its sizes and the title. The largest absolute value (0,
// negative or not a number: failed). mean_centring and equalise flag the
// centring and the normalising of the products (not of the square root);
// equalise -1 takes the one of the mode (1 for X * Y', else 0).
double covariance_compute(int mode, int square_root, std::vector<double>& x, int x_rows, std::vector<double>& y,
                          int y_rows, int columns, std::vector<double>* out, int* out_rows, int* out_cols,
                          const char** title, int mean_centring = 1, int equalise = -1);

// Values scaled to integers: trunc(v x (1,000,000 / largest)).
std::vector<std::int32_t> covariance_scale(std::span<const double> values, double largest);

// The result header: modes 0 and 1 a copy of first with axis 2 taking the
// axis-1 values of second; mode 2 a copy of second with axis 1 taking the
// axis-2 values of first; the sizes become rows and columns.
SpectrumHeader covariance_result_header(int mode, const SpectrumHeader* first, const SpectrumHeader* second, int rows,
                                        int columns);

// Stores the result as "<folder>/2rr" with its fb, procs, proc2s and title
// file (title names the two data-set paths). Each failure is shown and ends
// the save. 0 or -1.
int covariance_save(const SpectrumHeader* result, std::span<const std::int32_t> matrix, const char* folder,
                    const char* first_path, const char* second_path);

// "Indirect Covariance Tool (2D NMR)".
void indirect_covariance_tool_cb(plat::Window widget, void* window, void* call_data);
