#pragma once
// The mixture ("sub spectra") match, method 256: the signal regions of one
// 1D spectrum are searched, possibly shifted, in another; the scores are the
// mean region correlation and the cosine of the region integrals, with the
// concentration, ratio, minimum-shift and disappearance checks on top.
//
// The fit keeps its working state in one record per process, shared with the
// compound identification and read by the region display. GUI thread only;
// one fit at a time.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"

struct MatchRun;
struct Pattern;

inline constexpr int kMixtureRegions = 64;

// The working state of the region fit.
struct MixtureFitState {
    const MatchRun* run = nullptr;
    SpectrumHeader master{};
    SpectrumHeader entry{};
    Region entry_region{};
    std::array<Region, kMixtureRegions> entry_regions{};   // found in the entry (entry points)
    std::array<Region, kMixtureRegions> master_regions{};  // found in the master (master points)
    std::array<Region, kMixtureRegions> windows{};         // matched windows
    // Points of both spectra: clipped below their noise, and unclipped.
    std::vector<std::int32_t> master_points, master_raw, entry_points, entry_raw;
    std::vector<float> master_samples, entry_samples;       // resampling buffers
    std::array<double, kMixtureRegions> corr{};             // A: region correlations
    std::array<double, kMixtureRegions> master_values{};    // B: master integrals of the regions
    std::array<double, kMixtureRegions> master_integrals{}; // M
    std::array<double, kMixtureRegions> entry_integrals{};  // S
    float step = 0.0f;
    int master_noise = 0, entry_noise = 0;
    int region_count = 0;
    int mismatch_count = 0;   // this entry
    int mismatch_total = 0;   // the whole run
    double score = 0.0, integral_score = 0.0;
    double conc_master = 0.0, concentration = 0.0;
    float max_ratio_dev = 0.0f;
    int disappeared = 0;
    // Options of the run.
    int projection_mode = 0, area_mode = 0, concentration_mode = 0, which_norm = 0;
    float max_coupling = 0.0f, min_linewidth = 0.0f, shift_variation = 0.0f, min_shift = 0.0f;
    float ref_signal_ppm = 0.0f, ref_signal_percentage = 0.0f;
    double user_factor = 0.0;
    const Pattern* pattern = nullptr;
    const Pattern* disappear_pattern = nullptr;
    int check_ratios = 0, check_disappearing = 0;
    // The compound description of the identification.
    std::array<double, kMixtureRegions> desc_from{}, desc_to{};
    std::array<int, kMixtureRegions> desc_use{};
    int desc_count = 0, report_mismatch = 0, threshold = 0;
    char compound_name[192] = {};
    // Display values: regions shown, the current one (-1 all), target, flag.
    int display_count = 0, display_current = 0;
    void* fit_window = nullptr;
    int show_fit = 0;
};

// The one fit state of the process.
MixtureFitState& mixture_fit_state();

// Redraw of the region display, filled by the display module (null: none).
using MixtureFitRedraw = void (*)(const MixtureFitState& state);
void mixture_set_fit_redraw(MixtureFitRedraw redraw);
// Redraws the display when the state names a target and a redraw is set.
void mixture_redraw_fit(const MixtureFitState& state);

// Runs the mixture match of the run: the count with flag 0x1 (else 0), 0
// without master, -1 for a master that is not 1D, a failing master trace or
// selection, or after three errors.
int match_mixture(MatchRun* run);
// The run match_mixture hands its run to: a test may put in one that stands
// for the fits (same argument and result); null puts the method back.
// Returns the run used before.
using MixtureMatchRun = int (*)(MatchRun* run);
MixtureMatchRun match_mixture_set_run(MixtureMatchRun run);

// Fits the current entry of the fit state: 0, -1 (area mode 1 without a
// pattern) or -2 (point-count mismatch).
int mixture_region_fit();

// Copies the run's options and master into the fit state (both services).
void mixture_fit_init(MixtureFitState* st, const MatchRun& run);

// --- services of the fit, shared with the identification ------------------------------

// The whole 1D data of a spectrum (sized from its header) with its trace. 0 or -1.
int mixture_read_trace(SpectrumHeader* header, std::vector<std::int32_t>* points);
// Points the window search moves after a correlation: 3 below 0.2, 2 below 0.5, else 1.
inline int mixture_step_factor(double last_corr) { return last_corr < 0.2 ? 3 : last_corr < 0.5 ? 2 : 1; }
// The names of the run's list before its null entry.
int mixture_list_length(const MatchRun& run);

// The ppm value of point 0 of the first axis.
inline double spectrum_top(const SpectrumHeader& h) {
    return static_cast<double>(h.width[0]) + static_cast<double>(h.low_edge[0]);
}

// Samples data from the from ppm downward in steps of step while above the
// to ppm: sample j is the point under from - j x step when greater than the
// noise, else 0 (positions outside the data give 0). Fills out.
void resample_region(const SpectrumHeader& header, std::span<const std::int32_t> data, double from, double to,
                     double step, std::vector<float>* out, int noise);
// Sum of data[first] .. data[last - 1] (clamped to the data).
double region_integral(std::span<const std::int32_t> data, int first, int last);
// Normalised dot product over the count of a (b as long): 0 when a sum of
// squares is 0 or the dot is not positive; skip_zero leaves out a's zeros.
double resampled_correlation(std::span<const float> a, std::span<const float> b, int skip_zero);
// Every point below noise becomes 0.
void clip_below_noise(std::span<std::int32_t> data, int noise);
// The largest point within 0.1 ppm of ppm, times percentage / 100.
int reference_signal_noise(const SpectrumHeader& header, std::span<const std::int32_t> data, float ppm,
                           float percentage);
// Sets the points of the n ppm regions (four floats each, the first two the
// ppm range) to 0.
void zero_excluded_points(const SpectrumHeader& header, std::span<std::int32_t> data, int n, const float* regions);
// The 1D point ranges (w2 pair) of the pattern's items: the item count.
int mixture_pattern_regions(const SpectrumHeader& header, const Pattern* pattern, Region* regions, int max);
// The concentration of the current entry from the region integrals.
void mixture_concentration(MixtureFitState* st, std::span<const double> master_integrals,
                           std::span<const double> entry_integrals);
// The first earlier window (of 0 .. k - 1) that overlaps window, or -1.
int windows_overlap(std::span<const Region> windows, int k, const Region& window);
// 1 when some region moved by at least min_shift ppm between the master
// region and its window.
int min_shift_reached(const SpectrumHeader& master, const SpectrumHeader& entry, std::span<const Region> regions,
                      std::span<const Region> windows, int n, float min_shift);
// 0 when some window k >= 1 lies within tolerance of window 0 at both ends.
int windows_distinct(std::span<const Region> windows, int n, int tolerance);
