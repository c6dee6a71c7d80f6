#pragma once
// Measurement commands on the spectra of the current object: calibration
// and the cursor read-outs, the T2 fit check, baseline offsets, text export
// of 1D series and the removal of the broad underground of 1D spectra.
//
// GUI thread only.
#include <cstdint>
#include <span>

#include "platform/win_types.h"

struct SpectrumHeader;
struct ViewerObject;

// --- texts ------------------------------------------------------------------------------

inline constexpr const char kUpdateSpectraQuestion[] = "Update spectra to disk ?";
inline constexpr const char kUndergroundFormTitle[] = "Underground removal by special filter";
inline constexpr const char kUndergroundKey[] = "rm_underground";
inline constexpr const char kUndergroundWriteFailed[] =
    "Could not update all spectra to disk\nReason: %d compressed spectra, %d failures";
inline constexpr const char kFilterWidthTooSmall[] = "Filter width too small: at least %.2f Hz";

inline constexpr const char kBaselineKey[] = "baseline_region_1d";
inline constexpr const char kBaselineFormTitle[] = "Define region of flat base line";
inline constexpr const char kBaselineWriteFailed[] =
    "Could not update all spectra to disk\n%d compressed sepctra, %d failures";
inline constexpr const char kT2TooFewSpectra[] = "Fit requires at least 3 ovaerlaid (and visible)\nspectra.";
inline constexpr const char kT2NotIntegrated[] = "Peaks need to be picked and integrated.";
inline constexpr const char kTsvOneFromBase[] = "Spectrum is from a spectra base, not saved";
inline constexpr const char kTsvManyFromBase[] = "%d spectra are from a spectra base, not saved";

inline constexpr const char kCalibrationModeKey[] = "calibration_mode";
inline constexpr const char kCalibrationTitle[] = "Calibration";
inline constexpr const char kCalibrationText[] = "Select Calibration reference";
inline constexpr const char kCalibrationChoice0[] = "Select Peak and ppm value";
inline constexpr const char kCalibrationChoice1[] = "Use first spectrum as reference and update on disk";
inline constexpr const char kUpdateParametersQuestion[] = "Update parameters on disk ?";
inline constexpr const char kParametersNotUpdated[] =
    "Could not update paramters on disk\nPlease check if the spectra are readonly";
inline constexpr const char kReferenceNotFitted[] = "Reference peak could not be fitted in %d spectra";
inline constexpr const char kNotFor3d[] = "command not available for 3D spectra";

// Header status bit 19: the peaks were picked and integrated.
inline constexpr std::uint32_t kStatusPeaksIntegrated = 1u << 19;
// Storage flag of a data set taken from a spectra base.
inline constexpr std::uint32_t kFileFromSpectraBase = 0x2000;

// --- shared steps -----------------------------------------------------------------------

// The indices of the object's data sets whose visible flag is set, in order.
int visible_data_sets(const ViewerObject* object, std::span<int> out);
// Writes the points of 1D data set i back into its data file in the data
// set's byte order (through a temporary file renamed into place). 1 when it
// is stored compressed and was not written, 0 when written, -1 on failure.
int write_back_1d_points(ViewerObject* object, int i);

// --- underground removal --------------------------------------------------------------

// The moving-minimum filter: out[i] = data[i] outside [first, last); inside,
// data[i] minus the smallest of data[i - half_window] .. data[i + half_window
// - 1], less the truncated mean of out over [noise_first, noise_last) (0 for
// an empty noise region). Indices must leave the window inside the data
// (first >= half_window, last <= size - half_window, half_window >= 1) and
// the noise region inside [0, size]; out holds data.size() points.
void moving_minimum_filter(std::span<const std::int32_t> data, int first, int last, std::span<std::int32_t> out,
                           int noise_first, int noise_last, int half_window);
// Removes the underground of a 1D row in place: width in Hz, the region and
// the noise region in ppm of axis 1. The region is cut to keep the window
// inside the data and every border is clamped to the data. 0, or -1 (data
// unchanged) when the half window is below 1 point or a border has no
// point.
int underground_remove_row(const SpectrumHeader* header, std::span<std::int32_t> data, double width, double left,
                           double right, double noise_left, double noise_right);
// "Underground Removal Tool (1D NMR)".
void underground_removal_cb(plat::Window widget, void* window, void* call_data);

// --- T2 fit, baseline offset and text export ---------------------------------------------

void t2_fit_command(plat::Window widget, void* window, void* call_data);
void baseline_offset_check(plat::Window widget, void* window, void* call_data);
void save_spectra_as_text(plat::Window widget, void* window, void* call_data);

// --- calibration and read-outs -----------------------------------------------------------

// Half width in points of the reference search: 0.2 ppm over the ppm per
// point of the direct axis, truncated, at least 50.
int reference_search_half_width(const SpectrumHeader* header);
void simple_calibration(plat::Window widget, void* window, void* call_data);
void advanced_calibration(plat::Window widget, void* window, void* call_data);
void distance_readout_cb(plat::Window widget, void* window, void* call_data);
void intensity_readout_cb(plat::Window widget, void* window, void* call_data);
// Checks that each 1D data set of paths has its reference line (fitted near
// reference_ppm) within tolerance ppm: fitted and within receive the
// counts, outside (n entries, or null) 1 for a fitted spectrum outside the
// tolerance. With update 1 the edges of each fitted spectrum move by its
// difference and are written. 0 when all n were fitted and within, else -1.
int calibration_check(const char* const* paths, int n, float reference_ppm, float tolerance, int update,
                      int* outside, int* fitted, int* within);
