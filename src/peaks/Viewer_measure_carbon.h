#pragma once
// The carbon count from an HSQC and an HMBC spectrum: every distinct 13C
// shift of the HSQC is a carbon with H, every further 13C shift seen only in
// the HMBC a carbon without H. Axis 1 (rows) of both spectra is 13C, axis 2
// (columns) 1H. GUI thread only.
#include <span>
#include <vector>

#include "data/shared_records.h"
#include "platform/win_types.h"

struct SpectrumHeader;

inline constexpr const char kCarbonCountQuestion[] = "Perform carbon count with the 2D spectra on screen ?";
inline constexpr const char kCarbonCountHsqcClick[] = "click left button to HSQC spectrum";
inline constexpr const char kCarbonCountHmbcClick[] = "click left button to HMBC spectrum";
inline constexpr const char kCarbonCountHsqcLoad[] = "please load the HSQC spectrum";
inline constexpr const char kCarbonCountHmbcLoad[] = "please load the HMBC spectrum";
inline constexpr const char kCarbonCountPickFailed[] = "peak picking failed";
inline constexpr const char kCarbonCountResult[] = "%d C atoms found (%d CH, %d quart. C)\n%d C-H found (%d aromatic)\n";
inline constexpr const char kCarbonCountHelp[] = "determines number of carbons using HSQC and HMBC spectra";

// Tolerances in Hz of the 13C axis, turned into ppm by SF of axis 1.
inline constexpr float kCarbonHsqcToleranceHz = 40.0f;
inline constexpr float kCarbonHmbcToleranceHz = 60.0f;

// The working lists (ppm of the 13C axis) and the counts of one run.
struct CarbonCount {
    std::vector<float> with_h;     // one entry per carbon with H (HSQC)
    std::vector<float> without_h;  // carbons seen only in the HMBC
    int correlations = 0;          // HSQC peaks
    int aromatic = 0;              // HSQC peaks in 80..140 ppm (13C) and 6..9 ppm (1H)
};

// HSQC peaks in list order: each one closer than tol_hsqc (strictly) to a
// collected carbon replaces the first such carbon by the mean of the two;
// otherwise it is appended. Every peak counts as a correlation.
void collect_hsqc_carbons(const SpectrumHeader* header, std::span<const PeakRecord> peaks, float tol_hsqc,
                          CarbonCount* count);
// HMBC peaks in list order: the first HSQC carbon closer than tol_hmbc, else
// the first carbon without H closer than tol_hsqc, is replaced by the mean;
// else the value is appended to the carbons without H.
void merge_hmbc_carbons(const SpectrumHeader* header, std::span<const PeakRecord> peaks, float tol_hsqc,
                        float tol_hmbc, CarbonCount* count);
// Both steps with the tolerances of the two headers (40 Hz and 60 Hz over
// SF of axis 1). count is reset first.
void carbon_count_combine(const SpectrumHeader* hsqc, const SpectrumHeader* hmbc,
                          std::span<const PeakRecord> hsqc_peaks, std::span<const PeakRecord> hmbc_peaks,
                          CarbonCount* count);

// The preset of the minimum DBE from the aromatic C-H count a: 0 for 0,
// 3.0 for 1..4, else 3.0 x (a / 4 + 1) with integer division.
double carbon_aromatic_preset(int aromatic);

// The file pick of one spectrum over 11.0..0.1 ppm (1H) x 250.0..1.0 ppm
// (13C), clamped to the data set, with its automatic exclusions. 0, or -1
// after "peak picking failed" (*peaks then untouched).
int carbon_count_pick(const SpectrumHeader* header, std::vector<PeakRecord>* peaks);
// Picks the HSQC, then the HMBC (not when the HSQC fails), and combines the
// lists. The outputs are set only on success. 0 or -1.
int carbon_count_pick_pair(const SpectrumHeader* hsqc, const SpectrumHeader* hmbc,
                           std::vector<PeakRecord>* hsqc_peaks, std::vector<PeakRecord>* hmbc_peaks,
                           int* carbons_with_h, int* carbons_without_h, int* correlations, int* aromatic);

// "13C count".
void carbon_count_cb(plat::Window widget, void* window, void* call_data);
