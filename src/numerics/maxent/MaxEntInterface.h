#pragma once
// Maximum-entropy peak deconvolution of a region of a 1D or 2D data set:
// the parameter record and its settings, one run over a region, the
// segmented run on worker threads, the storing of result arrays in the data
// set's integer layout, the peak extraction, the error texts and the result
// report.
//
// Calling order of a picking command: maxent_parameters; maxent_deconvolve
// or maxent_deconvolve_segments; maxent_error_text (shown when it returns 1)
// and maxent_result_report.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "data/region.h"
#include "data/shared_records.h"
#include "numerics/maxent/deconvn.h"
#include "numerics/maxent/psfsubs.h"

struct SpectrumHeader;

// The parameters of one run.
struct MaxEntParams {
    double noise_level = 0.0;   // 0: determined by the run; below 0: that many times the estimate
    double background = 0.01;   // default model as a fraction of the mean absolute data value
    double aim = 1.0;
    double rate = 1.0;          // the calculation speed
    double utol = 0.03;         // the precision
    std::int32_t negative_peaks = 0;
    std::int32_t max_iterations = 999;
    std::int32_t n_samples = 10;
    std::int32_t message_level = 10;
    std::int32_t line_shape = 0;      // 0 Lorentz, 1 Gauss, 2 mixed with lorentz_fraction
    double lorentz_fraction = 1.0;
    const char* peak_file = nullptr;  // filled by profiling runs; not read here
    const char* log_file = nullptr;   // filled by profiling runs; not read here
    SpectrumHeader* reference_data_set = nullptr;  // the region is mapped onto its points
    const double* const* shape_samples = nullptr;  // per dimension: sampled line shapes
    const std::int32_t* shape_counts = nullptr;    // per dimension: their counts
};

// The result of a successful run, for the report.
struct MaxEntResult {
    std::int32_t dimension = 0;
    std::int32_t seconds = 0;
    std::int32_t status = 0;  // the kernel's status bits AND 31
    std::int32_t peaks = 0;
    double evidence = 0.0;
    double noise_found = 0.0;
    double noise_given = 0.0;  // 0 when it was determined
    MaxEntLineShape shape;
    // A segmented run: the number of segments and the smallest and largest
    // noise level found in them (noise_found then holds no level).
    std::int32_t segments = 0;
    double segment_noise_low = 0.0;
    double segment_noise_high = 0.0;
};

// Speed, background and precision classes of the parameter form.
int maxent_rate_class(double rate);
double maxent_rate_value(int index);
int maxent_background_class(double background);
double maxent_background_value(int index);

// Loads the settings key of the dimension code ("maxent_par_1d" for 1,
// "maxent_par_2d" otherwise), shows the parameter form with the caller's
// widths (widths[0] w2, widths[1] w1), fraction, threshold mode (may be
// null), noise factor and threshold, and saves the key. 0, or -1 when the
// user cancels (nothing saved).
int maxent_parameters(MaxEntParams* params, int dimension, float* widths, float* lorentz_fraction,
                      int* threshold_mode, float* noise_factor, std::int32_t* threshold);

void maxent_defaults(MaxEntParams* params);

// The data set and region a run uses (a reference data set's, region
// mapped with region_align_2d), the run's parameters (params when given,
// else the defaults with the flag, the fraction and, for dimension code 1,
// the mixed shape) and the line shape from the widths (in the unit of the
// point spacing). 0, or -1 when the region cannot be mapped or a spacing
// is not above 0.
int maxent_setup_region(const SpectrumHeader* dataset, const Region* region, const SpectrumHeader** used_dataset,
                        Region* used_region, MaxEntLineShape* shape, const float* widths, MaxEntParams* run_params,
                        const MaxEntParams* params, int negative_peaks, double lorentz_fraction);

// One run over a region. mock_data and reconstruction (empty for none)
// have the data set's layout and size; peaks (null for none) receives the
// peak records. 0, -1, or the negative value of the driver.
int maxent_deconvolve(SpectrumHeader* dataset, const Region* region, const float* widths, float lorentz_fraction,
                      int negative_peaks, int threshold_mode, double noise_factor, std::int32_t threshold,
                      const MaxEntParams* params, std::span<std::int32_t> mock_data,
                      std::span<std::int32_t> reconstruction, std::vector<PeakRecord>* peaks, int* peak_count,
                      MaxEntResult* result);

// The segmented run: overlapping segments of each row band on worker
// threads, their peaks merged; small regions run as one. Needs params.
int maxent_deconvolve_segments(SpectrumHeader* dataset, const Region* region, const float* widths,
                               float lorentz_fraction, int negative_peaks, int threshold_mode, double noise_factor,
                               std::int32_t threshold, const MaxEntParams* params,
                               std::span<std::int32_t> mock_data, std::span<std::int32_t> reconstruction,
                               std::vector<PeakRecord>* peaks, int* peak_count, MaxEntResult* result);

// One span of the segment plan along an axis (columns of a segment, rows
// of a band), 1-based data-set points: the extended bounds first .. last
// (inclusive) and the core [core_first, core_end), or [core_first,
// core_end] when closed (the last segment or band).
struct MaxEntSpan {
    int first = 0, last = 0;
    int core_first = 0, core_end = 0;
    bool closed = false;
    bool holds(double position) const {
        return position >= core_first && (closed ? position <= core_end : position < core_end);
    }
};

// The cut of a region into column segments and row bands.
struct MaxEntSegmentPlan {
    std::vector<MaxEntSpan> columns;
    std::vector<MaxEntSpan> bands;
    int segments() const { return static_cast<int>(columns.size() * bands.size()); }
};
MaxEntSegmentPlan maxent_segment_plan(int dimension, const Region& region);

// The shared record of one row band of a segmented run.
struct MaxEntSegmentJob {
    const MaxEntSegmentPlan* plan = nullptr;
    int band = 0;
    // Per segment (band x column count + column):
    std::vector<int>* kept = nullptr;
    std::vector<int>* seconds = nullptr;
    std::vector<double>* noise_found = nullptr;
    std::vector<int>* peak_counts = nullptr;
    std::vector<std::vector<PeakRecord>>* segment_peaks = nullptr;
    std::vector<int>* codes = nullptr;
    // The caller's arrays and what each run is given.
    std::span<std::int32_t> mock_data, reconstruction;
    SpectrumHeader* dataset = nullptr;
    Region region{};
    const float* widths = nullptr;
    float lorentz_fraction = 1.0f;
    int negative_peaks = 0, threshold_mode = 0;
    double noise_factor = 0.0;
    std::int32_t threshold = 0;
    MaxEntResult* result = nullptr;
    const MaxEntParams* params = nullptr;
};

// Work item of AppParallelItems: the column segments [first, end) of the
// job's band. 0 or -1.
int maxent_deconvolve_cb(void* job, int first, int end);

// Stores count values of the region into out in the data set's layout
// (1D: all points; 2D: rows x row length), scaled by 2^-exponent when they
// do not fit int32. 0, or -1 when out is too small. exponent may be null.
int maxent_store_result(const SpectrumHeader* dataset, const Region* region, std::span<const double> values,
                        std::span<std::int32_t> out, std::size_t count, int* exponent = nullptr);
// The power of two with 2^e <= max|v| / 2^28 < 2^(e+1); -32 for zeros.
int maxent_scale_exponent(std::span<const double> values);
// out := trunc(v x 2^-exponent); the largest and smallest converted value.
void maxent_to_int(std::span<const double> values, int exponent, std::span<std::int32_t> out,
                   std::int32_t* largest, std::int32_t* smallest);

// Peak records of the driver's peaks that lie inside the region's border,
// with their intensities, filtered by the threshold. 0, or -1 when the
// records cannot be allocated.
int maxent_extract_peaks(const SpectrumHeader* dataset, const Region* region, const MaxEntPeakArrays& arrays,
                         int peak_count, std::int32_t threshold, double noise_found,
                         const double* const* shape_samples, const std::int32_t* shape_counts,
                         const MaxEntLineShape& shape, std::vector<PeakRecord>* peaks, int* count);

void maxent_free(MaxEntPeakArrays* arrays);

// 1 when the status word names a problem (its text copied, at most size - 1
// characters, into text when given), else 0.
int maxent_error_text(const MaxEntResult* result, char* text, std::size_t size);

// Writes the result report to path (through a temporary file beside it).
// 0, or -1 when it cannot be written (an old report stays).
int maxent_result_report(const MaxEntResult* result, const char* path);
