#pragma once
// The multi-integration tool's state and computation: one region pattern
// integrated over up to 6,144 spectra, optional normalisation regions, the
// comparison with up to three reference spectra and the statistics of every
// column. The tool window and the batch command share the state record.
//
// Spectra are integrated on the worker threads, one spectrum at a time per
// worker (only its points in memory); each spectrum's values go to its own
// column of the result, so the results equal those of a single-threaded run.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data/io_seg_int.h"
#include "patterns/pattern.h"

inline constexpr int kMultiIntMaxSpectra = 6144;
inline constexpr int kMultiIntMaxReferences = 3;
inline constexpr int kMultiIntMaxRegions = 2048;
inline constexpr int kMultiIntMaxNormRegions = 8;
inline constexpr int kMultiIntNameSize = 192;
// Data kind of the selection when the regions are 2D.
inline constexpr int kMultiIntKind2d = 1027;
inline constexpr int kMultiIntStatCount = 15;

inline constexpr char kMultiIntAuthor[] = "VEXA multi integration tool";

// Descriptive statistics of one column, in this order: mean, standard
// deviation, maximum, minimum, confidence level (0.95), range (95%),
// variance, relative standard deviation, standard error, skewness,
// kurtosis, lower quartile, median, upper quartile, quartile range.
struct MultiIntStats {
    std::array<double, kMultiIntStatCount> v{};
};
enum MultiIntStat {
    kMiMean = 0,
    kMiSdev,
    kMiMax,
    kMiMin,
    kMiConfidence,
    kMiRange,
    kMiVariance,
    kMiRelSdev,
    kMiStdError,
    kMiSkewness,
    kMiKurtosis,
    kMiLowerQuartile,
    kMiMedian,
    kMiUpperQuartile,
    kMiQuartileRange,
};

struct MultiIntNormRegion {
    float left = 0.0f, right = 0.0f, bottom = 0.0f, top = 0.0f;  // ppm
};

// The integration parameters as this tool stores them (settings and
// reload-info file); mapped to IntegrationParams for a run.
struct MultiIntParams {
    char protocol_name[kMultiIntNameSize] = "multi_vol.txt";
    char result_dir[kMultiIntNameSize] = "result_path";
    char text3[kMultiIntNameSize] = "";
    char open_mode[4] = "a";  // "w" with the write flag, else "a"
    char short_text[4] = "";
    float level = 0.001f;  // segmentation level (line-shape threshold)
    float multiplier = 1.0f;
    float noise_left = 2.0f, noise_right = 0.0f, noise_bottom = 120.0f, noise_top = 100.0f;
    float noise_factor = 3.5f;
    float norm_left = 2.0f, norm_right = 0.0f, norm_bottom = 120.0f, norm_top = 100.0f;
    int scale_choice = 0;
    // The five integer fields: the second defaults to 1, the third is the
    // protocol display flag, the fifth is use positive.
    std::array<int, 5> ints{0, 1, 0, 0, 0};
    float extra_real = 0.0f;
    int extra_int = 0;
    char text4[kMultiIntNameSize] = "";
    int stop = 0;  // integration refuses to run while not 0
    int extra_int2 = 0;
    int write_flag = 0;  // 1 protocol rewritten, 0 appended
};

struct MultiIntState {
    int dimension = 0;
    std::vector<std::string> spectrum_names;  // spectrum_count entries
    int spectrum_count = 0;
    std::vector<std::int16_t> status;
    std::vector<double> total;
    std::vector<double> relative_total;
    std::vector<std::vector<double>> relative_values;  // [spectrum][region]
    std::vector<std::vector<double>> values;           // [spectrum][region]
    MultiIntStats total_stats;
    std::vector<MultiIntStats> region_stats;
    std::vector<std::string> reference_names;  // reference_count entries
    int reference_count = 0;
    std::array<double, kMultiIntMaxReferences> reference_totals{};
    std::array<double, kMultiIntMaxReferences> reserved{};
    std::vector<double> reference_means;
    std::vector<std::vector<double>> reference_values;  // [reference][region]
    int integration_mode = 0;  // 0 sum all points, 1 line shape analysis
    double significance_level = 0.0;
    int use_noise_level = 1;
    int region_count = 0;
    PatternPtr region_pattern;
    double reference_integral = 1.0;
    double calc_significance_level = 0.0;
    std::string result_file_path;
    std::string region_file_name = "regions.txt";
    MultiIntParams params;
    int calculation_mode = 0;  // 0 simple, 1 quantify, 2 interval check
    int compare = 0;
    int line_shape = 0;
    double lower_threshold = 0.5, upper_threshold = 1.0;
    double calc_lower = 0.0, calc_upper = 0.0;
    int green_code = 1, yellow_code = 0, red_code = -1;
    int apply_normalization = 0;
    std::array<MultiIntNormRegion, kMultiIntMaxNormRegions> norm_regions{};
    int norm_count = 0;
    int display_option = 1;
    bool results = false;  // result arrays allocated
};

// --- state ---------------------------------------------------------------------------

// Creates the region pattern (DIM 2, room for 2,048 items named "1" ..),
// clears the results and counts, loads the settings and the display
// option and empties the region pattern. 0, or -1 with nothing allocated.
int multi_int_state_init(MultiIntState* state);
void multi_int_state_free(MultiIntState* state);
// Frees the old results, then sizes the result arrays by the spectrum,
// region and reference counts. All or nothing: 0 or -1.
int multi_int_alloc_results(MultiIntState* state);
void multi_int_free_results(MultiIntState* state);
// Name " ", the tool as author, origin 1, DIM 2, no items.
void multi_int_reset_region_pattern(Pattern* pattern);
// Copies the pattern into the region list (at most 2,048 items; more are
// dropped with a message). Empty item names get their number.
void multi_int_take_pattern(MultiIntState* state, const Pattern* pattern);
// 1 when a region has equal w1 bounds, else 2.
void multi_int_guess_dimension(MultiIntState* state);
// 1, 2, or 0 for an empty list.
int multi_int_region_dimension(const MultiIntState* state);
// The normalisation regions whose left and right differ, moved to the
// front in their order; the count follows.
void multi_int_compact_norm_regions(MultiIntState* state);

// Test hook: while set, the allocations of the result arrays and of the
// work matrix ask it first and fail when it answers true.
using MultiIntAllocHook = bool (*)();
void multi_int_alloc_hook_set(MultiIntAllocHook hook);
bool multi_int_alloc_refused();

// --- computation -----------------------------------------------------------------------

// The IntegrationParams of a run from the tool's parameters, with the
// protocol file (rewritten with the write flag, else appended to).
IntegrationParams multi_int_integration_params(const MultiIntParams& params);
// Integrates every item of pattern over the count spectra of names into out
// (item count x count values, region k of spectrum j at k x count + j). 0
// at once for count < 1; -1 with "error integrating spectra" on failure.
// A series of 1D spectra is integrated on the workers; its protocol then
// holds what one call over the whole series writes.
int multi_int_integrate_spectra(const char* const* names, int count, const Pattern* pattern,
                                const IntegrationParams* params, std::vector<double>* out);

// The core of a run without references: integrates the regions (and, with
// apply normalization and normalisation regions, divides each spectrum's
// values by its normalisation sum when that is not 0), fills values and
// totals, the statistics and status 0. Results must be allocated. 0; -1
// (messages shown) when the integration failed; -2 out of memory.
int multi_int_compute(MultiIntState* state);
// The core of a compare run: references first, then the test spectra;
// relative values and totals, statistics and the classification. 0, -1
// or -2 as above.
int multi_int_compute_compare(MultiIntState* state);

// Fills the statistics of the totals and of every region.
void multi_int_statistics(MultiIntState* state);
// The record of the count values (cleared when describe_sample fails).
MultiIntStats multi_int_describe(const double* values, int count);

void multi_int_classify_simple(MultiIntState* state);
void multi_int_classify_two_thresholds(MultiIntState* state);
// By the calculation mode: 1 and 2 two thresholds, others simple.
void multi_int_classify(MultiIntState* state);

// --- settings --------------------------------------------------------------------------

void multi_int_set_defaults(MultiIntState* state);
void multi_int_load_settings(MultiIntState* state);
void multi_int_save_settings(MultiIntState* state);
// The parameter keys; apply_normalization gets its value of the set key.
void multi_int_load_int_params(MultiIntParams* params, int* apply_normalization);
void multi_int_save_int_params(MultiIntParams* params);
void multi_int_load_norm_regions(MultiIntState* state);
void multi_int_save_norm_regions(const MultiIntState* state);
void multi_int_load_display_option(MultiIntState* state);
void multi_int_save_display_option(const MultiIntState* state);
