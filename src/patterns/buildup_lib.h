#pragma once
// T2 fits of the peaks that a series of 2D spectra has in common: the
// volumes of each common peak over the series' mixing times are fitted with
// A exp(-R t); every fit is drawn, confirmed and written to a report.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/w_gr_lib.h"

struct Region;
struct SpectrumHeader;
struct UserPeak;
struct VolumeRecord;

inline constexpr int kBuildupMaxSpectra = 1024;
// Mixing times and second values stored in the parameter file.
inline constexpr int kBuildupStoredSpectra = 30;
inline constexpr int kBuildupFitT2 = 4;

struct BuildupFitParams {
    std::int32_t fit_type = 3;  // 4: T2 decay
    std::int32_t second = 1;    // stored and read back only
    std::int32_t spectra = 3;
    float w2_variation = 0.05f;  // ppm
    float w1_variation = 0.05f;  // ppm
    std::array<double, 3> stored{1650.0, 5.03, 3e-10};  // stored and read back only
    std::array<double, 3> initial{1.0, 0.5, 1.5};       // the T2 fit uses A and R
    std::array<double, kBuildupMaxSpectra> mixing_time{};  // seconds
    std::array<double, kBuildupMaxSpectra> second_value{};  // stored and read back only
};

// Every default (mixing time of spectrum k: k x 0.05 s; second values 1.0).
void buildup_fitpar_defaults(BuildupFitParams* params);
// The parameter file: the three ints, the two variations, the three stored
// values, 30 "%f %f" lines (mixing time, second value) and the initial
// parameters. 0, or -1 when the file cannot be opened. Reading leaves the
// spectra from 30 on at their defaults.
int buildup_fitpar_save(const BuildupFitParams* params, const char* file);
int buildup_fitpar_read(BuildupFitParams* params, const char* file);
// Reads "build_fitpar" of the session folder; every default when that fails.
void buildup_fitpar_load_or_default(BuildupFitParams* params);

// One common peak over the series: volume and intensity per spectrum
// (spectrum k at index k) and the normalisation factors.
struct PeakSeries {
    std::array<float, kBuildupMaxSpectra> volume{};
    std::array<float, kBuildupMaxSpectra> intensity{};
    double volume_factor = 0.0;
    double intensity_factor = 0.0;
};

// For each common peak i whose peak number peak_numbers[i] is not 0, stores
// volume x scale and intensity x scale of that volume record as spectrum k.
void collect_peak_values(const VolumeRecord* records, int records_size, int peaks, int k, const int* peak_numbers,
                         double scale, std::vector<PeakSeries>& table);
// Divides each peak's volumes and intensities by their largest magnitudes
// and keeps 1 / largest. 0, or -1 (process-file error 18) when a peak's
// volumes or intensities are all 0.
int normalise_peak_series(int peaks, int spectra, std::vector<PeakSeries>& table);

// A exp(-t R) with parameters (A, R).
double t2_decay_model(double t, const double* parameters);
// x = start + j x step, y = model(x), j = 0 .. count - 1.
void sample_model_curve(double (*model)(double, const double*), double* x, double* y, const double* parameters,
                        double x_start, double x_step, int count);

// The plot of one fit: the area {x + 5, y + 5, w / 2, h / 2} of the display
// rectangle, the times from their smallest to their largest plus half the
// span, and y over -1.25 .. 1.25 when a value is negative, else 0.0 .. 1.5.
struct T2Plot {
    GrRect area;
    double xmin, xmax, ymin, ymax;
};
T2Plot t2_plot_for(const GrRect* rect, const double* x, const double* y, int n);
// Pixel of (x, y): ((x - xmin) sx + area x, (y - ymin) sy + area y).
GrPoint t2_plot_point(const T2Plot& plot, double x, double y);
// The lines of the text block beside the plot.
std::array<std::string, 5> t2_text_lines(int number, const char* name, double w1_ppm, double w2_ppm, double t2);

// Asks for the report file ("results.dat", key "short_build_ups", append or
// overwrite), then fits, draws, confirms and reports every common peak in
// the order of reference_numbers (record numbers of reference, 1-based).
// choice: the confirmation choice (2 writes without asking). The report
// file name goes to result_path (result_size bytes).
void fit_and_report_t2(const BuildupFitParams* params, const std::vector<PeakSeries>& table, int peaks,
                       const int* reference_numbers, const UserPeak* reference, const SpectrumHeader* header,
                       const GrRect* rect, int pixmap, int* choice, char* result_path, int result_size);

// The command: the data sets (the first is the reference; at least 3), the
// region of the current data set, the display rectangle, the parameters,
// the pixmap slot (-1: the window), the confirmation choice and the result
// path buffer (result_size bytes). 0 when the series was processed, -1 when
// fewer than 3 data sets are given, a form is cancelled, a list cannot be
// read, a region cannot be mapped or the normalisation fails.
int buildup_fit(SpectrumHeader* const* data_sets, const Region* region, const GrRect* rect, int count,
                BuildupFitParams* params, int pixmap, int* choice, char* result_path, int result_size);
// The run buildup_fit hands its arguments to: a test may put in one that
// stands for the forms and the fits (same arguments and result); null puts
// the command back. Returns the run used before.
using BuildupFitRun = int (*)(SpectrumHeader* const* data_sets, const Region* region, const GrRect* rect, int count,
                              BuildupFitParams* params, int pixmap, int* choice, char* result_path, int result_size);
BuildupFitRun buildup_fit_set_run(BuildupFitRun run);

// --- the fit of one peak ---------------------------------------------------------

// Fits A exp(-R t) to the n normalised volumes y at the mixing times x from
// the initial A and R of p; params gets (A, R). false when the fit fails or
// gives no usable rate (R 0 or not finite).
bool fit_t2_decay(const BuildupFitParams& p, const double* x, const double* y, int n, double* params);
