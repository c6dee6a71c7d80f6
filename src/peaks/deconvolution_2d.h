#pragma once
// 2D deconvolution: line shapes fitted to the picked peaks of the displayed
// region of a 2D NMR data set, volumes written back into the peak list, the
// fitted spectrum (and, for fewer than 20 peaks, each fitted peak) shown as
// derived data sets and the report "deconvolution_result_2d.txt" written
// into the session folder. GUI thread.
#include <span>
#include <string>

#include "platform/win_types.h"

struct Region;
struct ShellRecord;
struct SpectrumHeader;
struct ViewerObject;


inline constexpr int kDeconvolution2dMaxPeaks = 512;
inline constexpr int kDeconvolution2dMaxShownPeaks = 19;
inline constexpr char kDeconvolution2dReport[] = "deconvolution_result_2d.txt";

// Deconvolves the displayed region of data set i. 0, or -1 when the form is
// cancelled, no peak lies in the region (interactive mode), the matrix
// cannot be had or the fit stops. Batch mode opens no form, shows no
// per-peak data sets and answers 0 when there is no peak.
int deconvolve_2d(ShellRecord* viewer, ViewerObject* object, int i, int batch);

// "linefit_2d_par" ("%d %F %F %d": line shape, widths w1 and w2 in Hz,
// algorithm; defaults 1, 3.0, 3.0, 0), the form "Selection of fit
// functions", saved after OK. 0, or -1 when cancelled.
int linefit_2d_settings(int* line_shape, double widths[2], int* algorithm);

// Batch widths (Hz, w1 and w2) by the kind of spectrum.
void default_widths_2d(const SpectrumHeader* header, double widths[2]);

// The report, 5 parameters per peak (w1, w2, intensity in data units, half
// widths in points) with their errors, volumes and their errors, a label
// per peak. Written into the session folder and shown. 0, or -1 when the
// file cannot be written.
int write_deconvolution_report_2d(const SpectrumHeader* header, const Region* region, std::span<const double> params,
                                  std::span<const double> param_errors, std::span<const double> volumes,
                                  std::span<const double> volume_errors, std::span<const std::string> labels,
                                  int line_shape, int n);
// The text of that report (what the file receives).
std::string deconvolution_report_2d_text(const SpectrumHeader* header, const Region* region,
                                         std::span<const double> params, std::span<const double> param_errors,
                                         std::span<const double> volumes, std::span<const double> volume_errors,
                                         std::span<const std::string> labels, int line_shape, int n);

// Shows the last report in the file browser.
void show_deconvolution_result_2d();

// Menu handlers (client data: the viewer's shell).
void deconvolution_2d_cb(plat::Window widget, void* client_data, void* call_data);
void show_deconvolution_2d_cb(plat::Window widget, void* client_data, void* call_data);
