#pragma once
// The 1D deconvolution: the peaks of the visible region of a 1D NMR
// spectrum (picked, newly defined, found by FFT or linear prediction,
// projected from a J-resolved spectrum, or from a maximum-entropy run)
// fitted at once; the fitted lines shown as traces, the volumes written
// into the peak list and the report "deconvolution_result.txt" written.
// Also the line-fit settings shared by the other line-fit commands.
//
// GUI thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/shared_records.h"
#include "peaks/fit_adapter_1d.h"
#include "platform/win_types.h"

struct Region;
struct SpectrumHeader;
struct ViewerObject;
struct ViewerState;

// Methods of the "Deconvolution" form (6: the data set's own peaks, batch).
enum DeconvolutionMethod : int {
    kDeconMarquardt = 0,
    kDeconFft = 1,
    kDeconLp = 2,
    kDeconJres = 3,
    kDeconMaxent = 4,
    kDeconMaxentMarquardt = 5,
    kDeconGivenPeaks = 6
};

inline constexpr const char kDeconResultFile[] = "deconvolution_result.txt";
inline constexpr const char kDeconQuantifyResultFile[] = "decon_quantify_result.txt";
inline constexpr const char kMaxentResultFile[] = "maxent_result.txt";
// Per-peak traces are kept for fewer peaks than this.
inline constexpr int kMaxPeakTraces = 254;
// Peaks a deconvolution handles at most.
inline constexpr int kMaxDeconPeaks = 65536;

// Runs the deconvolution of data set i of a 1D NMR object over its shown
// region. batch: fixed settings, no dialogs, traces, normalisation or
// report. 0 when done, when no peaks were found or their collection was
// given up; -1 for a cancelled form, no memory, a failed fit or a cancelled
// or refused normalisation.
int deconvolve_1d(ViewerState* state, ViewerObject* object, int i, int batch);

// "linefit_par": copies the values into the non-null pointers, asks
// "Selection of fit functions" and saves them. 0, or -1 when cancelled.
int linefit_settings(int* line_shape, double* fraction, double* width_hz, double* gwidth, int* algorithm,
                     int* constraints);
// "symline_par" (default 2), "Selection of symmetrization mode", saved. 0 or -1.
int symline_settings(int* mode);

// The peaks of a method. The saved list is the data set's list on entry;
// the fit list the peaks fitted when they are not the data set's own (a
// list defined anew, the maximum-entropy peaks; none for the finders).
struct DeconPeaks {
    std::vector<PeakRecord> saved;   // the data set's list on entry
    bool saved_taken = false;        // the data set's list was detached for a new definition
    bool own_list = false;           // the data set's own list is fitted
    std::vector<PeakRecord> fit;     // the fit list when it is not the data set's own
    int count = 0;
    std::vector<int> centres;           // 0-based data index of each peak
    std::vector<double> start_volumes;  // empty for none
    std::vector<std::string> labels;    // "" for none
};
// Puts data set i's saved list back when it was detached for another list.
void restore_saved_list(ViewerObject* object, int i, DeconPeaks* peaks);

int get_deconvolution_peaks(ViewerState* state, ViewerObject* object, int i, int method, int exclusion_mode,
                            char* exclusion_file, double width_points, double fraction, DeconPeaks* peaks);

// Chooses the peaks to fit: the data set's list, or after "Use already
// picked peaks (in current region) ? " no (or an empty list, or
// use_current 0) a list defined anew, when manual is set. Peaks strictly
// inside the region, centred on the local maximum. 0, or -1.
int get_peaks_to_process(ViewerState* state, ViewerObject* object, int i, const std::int32_t* data,
                         int use_current, int manual, DeconPeaks* peaks, bool want_labels);

// The first j of i - 2 .. i + 1 strictly above both neighbours (both inside
// the row of n points), else i.
int find_local_maximum(const std::int32_t* row, int n, int i);

// The zeroed buffers of one fit: the sum trace (si points), p n + 1
// parameters and errors, n volumes and errors, per-peak traces (n si
// points) for n below kMaxPeakTraces or when forced. 0, or -1 ("out of
// memory", nothing kept). A failed per-peak allocation leaves them empty
// with "Fit will be done but without full display".
struct FitBuffers {
    std::vector<std::int32_t> sum;
    std::vector<double> params;
    std::vector<double> errors;
    std::vector<double> volumes;
    std::vector<double> volume_errors;
    std::vector<std::int32_t> curves;
};
int fit_buffers_alloc(const SpectrumHeader* header, int n, int p, FitBuffers* buffers, int force_curves);
// The fit outputs that write into the buffers (no per-peak traces when
// they are empty).
PeakFit1dOutputs fit_outputs(FitBuffers& buffers);

// Writes "deconvolution_result.txt" and shows it. 0, or -1 when it cannot
// be written.
// Replaces the report file path by text and shows it; a file that cannot be
// written gives "<path> could not be opened for write access" and -1.
int store_shown_report(const char* path, std::string_view text);

int write_deconvolution_report(const SpectrumHeader* header, const Region* region, const double* params,
                               const double* errors, const double* volumes, const double* volume_errors,
                               const std::vector<std::string>& labels, int line_shape, int n, int normalise);
// The report text itself (without the comment header).
std::string deconvolution_report_body(const SpectrumHeader* header, const Region* region, const double* params,
                                      const double* errors, const double* volumes, const double* volume_errors,
                                      const std::vector<std::string>& labels, int line_shape, int n,
                                      int normalise);

// Divides values[start], values[start + stride], ... (n of them) by their
// largest absolute value when that is not 0.
void normalize_column_to_max(double* values, int n, int start, int stride);

void show_deconvolution_result();
void show_decon_quantify_result();

// Axis value of a 1D point (second axis); 0 when it has no unit.
double decon_axis_value(const SpectrumHeader* header, double point);

// The line-shape text of the info line (returned as well).
std::string show_linefit_params(int line_shape, double fraction, const double* params);

// Copies positions (points), intensities x scale, half widths (Hz) and,
// for p above 3, fractions; with errors, their errors (position x ppm per
// point, intensity x scale, width x Hz per point). Any array may be null. n.
int unpack_fit_params(const SpectrumHeader* header, int n, int p, double scale, const double* params,
                      const double* errors, double* positions, double* position_errors, double* intensities,
                      double* intensity_errors, double* widths, double* width_errors, double* fractions,
                      double* fraction_errors);

// Menu handlers: "1D deconvolution " and "show last 1D deconvolution".
void deconvolution_1d_cb(plat::Window widget, void* window, void* call_data);
void show_deconvolution_result_cb(plat::Window widget, void* window, void* call_data);
