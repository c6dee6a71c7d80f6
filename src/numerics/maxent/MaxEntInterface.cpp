/*
 * Runs a maximum entropy deconvolution on one region of a 1D or 2D spectrum and turns the outcome
 * into integer spectra, a peak list and a text report. A run checks the region, derives the line
 * shape in points, reads the data, calls the iteration driver, stores the reconstruction and mock
 * data, and extracts the peaks last. A RegionRun carries the state between the running and
 * finishing steps, so they must be called in that order. Separate functions load and edit the
 * parameters beforehand, and format the report from the result record afterwards.
 */
#include "numerics/maxent/MaxEntInterface.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "data/io_read.h"
#include "display/multi_window.h"
#include "forms/edit_lib_2.h"
#include "numerics/maxent/maxent_region_run.h"
#include "numerics/maxent/setup.h"
#include "toolkit/err_lib.h"
#include "toolkit/file_replace.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"

namespace {

// Used for both loading and saving, so the argument order in maxent_parameters must match it in
// both calls.
constexpr const char kSettingsFormat[] = "%F %F %d %d %d %d %F %F";
// Ascending, while the background table below descends; the two class functions search accordingly
// and rely on this order.
constexpr double kRateValues[] = {0.25, 0.5, 1.0, 2.0, 4.0};
constexpr double kBackgroundValues[] = {0.1, 0.01, 0.001, 0.0001};
constexpr double kHighPrecision = 0.01;
constexpr double kNormalPrecision = 0.03;
constexpr double kPi = 3.14159265358979323846;

}  // namespace

namespace maxent_detail {

// Number of points in the whole spectrum. Each size is widened before multiplying, since 65536 x
// 65536 would overflow an int, and a negative size counts as 0.
std::size_t layout_size(const SpectrumHeader* ds) {
    if (ds->dim_code == 1) return static_cast<std::size_t>(std::max(ds->SI[0], 0));
    return static_cast<std::size_t>(std::max(ds->SI[0], 0)) * static_cast<std::size_t>(std::max(ds->SI[1], 0));
}

// Gives 0 for an unsupported code, which maxent_deconvolve treats as an error.
int dimensions_of(int dim_code) { return dim_code == 1 ? 1 : (dim_code == 2 ? 2 : 0); }

// Region bounds are 1-based and inclusive. SI[0] holds the columns of a 1D spectrum but the rows
// of a 2D one, whose columns are in SI[1]; the row bounds of a 1D region are ignored.
bool region_inside(const SpectrumHeader* ds, const Region* r) {
    if (!r) return false;
    const int cols = ds->dim_code == 1 ? ds->SI[0] : ds->SI[1];
    if (r->first_col < 1 || r->first_col > r->last_col || r->last_col > cols) return false;
    if (ds->dim_code == 1) return true;
    return r->first_row >= 1 && r->first_row <= r->last_row && r->last_row <= ds->SI[0];
}

// Both ends count, so columns 10 to 19 are 10 points. The region must be ordered, because a
// negative difference would become a huge unsigned size.
std::size_t region_points(int dims, const Region& r) {
    const auto cols = static_cast<std::size_t>(r.last_col - r.first_col + 1);
    return dims == 2 ? cols * static_cast<std::size_t>(r.last_row - r.first_row + 1) : cols;
}

}  // namespace maxent_detail

namespace {

using maxent_detail::dimensions_of;
using maxent_detail::layout_size;
using maxent_detail::region_inside;
using maxent_detail::region_points;

// The region's values as doubles, rows one after the other. 0 or -1.
int read_region(SpectrumHeader* dataset, int dims, const Region& region, std::vector<double>& values) {
    // A private copy of the header: the reader may note things in it, and
    // a 2D read takes its target grid from the reduced sizes.
    SpectrumHeader copy = *dataset;
    std::vector<std::int32_t> raw;
    // The 1D reader fills the whole spectrum, from which the region is then cut. The index first +
    // i stays in range only because region_inside was checked before; values must already have the
    // region's size.
    if (dims == 1) {
        try {
            raw.assign(static_cast<std::size_t>(dataset->SI[0]), 0);
        } catch (const std::bad_alloc&) {
            return out_of_memory();
        }
        if (io_read_1d(&copy, raw) != 0) return -1;
        const auto first = static_cast<std::size_t>(region.first_col - 1);
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = raw[first + i];
        return 0;
    }
    try {
        raw.assign(values.size(), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Setting the reduced sizes to the region's own rows and columns asks for one output value per
    // data point, which matches the size of raw.
    copy.reduced_size[0] = region.last_row - region.first_row + 1;
    copy.reduced_size[1] = region.last_col - region.first_col + 1;
    const int fd = io_open_2d_data(&copy);
    if (fd < 0) return -1;
    // The result is kept until the descriptor is closed, so that a failed read does not leak it.
    const int rc = io_read_2d_submatrices(&copy, &region, fd, raw, nullptr);
    ::close(fd);
    if (rc != 0) return -1;
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = raw[i];
    return 0;
}

}  // namespace

namespace maxent_detail {

// Set-up, read and driver run of one region. 0, -1 or the driver's value.
int run_region(SpectrumHeader* dataset, const Region* region, const float* widths, float lorentz_fraction,
               int negative_peaks, const MaxEntParams* params, bool want_peaks, RegionRun& run) {
    // Expects a region that already passed region_inside, with a dimension code of 1 or 2.
    const int dims = dimensions_of(dataset->dim_code);
    if (maxent_setup_region(dataset, region, &run.used_dataset, &run.used_region, &run.shape, widths, &run.params,
                            params, negative_peaks, lorentz_fraction) != 0)
        return -1;
    MaxEntIterateSetup setup;
    setup.dimensions = dims;
    // Data sizes come from the region of the measured spectrum, hidden sizes from the region used
    // for the reconstruction. They can differ when a reference data set supplies another grid.
    // Index 0 is the column direction, index 1 the rows.
    setup.data_sizes[0] = region->last_col - region->first_col + 1;
    setup.hidden_sizes[0] = run.used_region.last_col - run.used_region.first_col + 1;
    if (dims == 2) {
        setup.data_sizes[1] = region->last_row - region->first_row + 1;
        setup.hidden_sizes[1] = run.used_region.last_row - run.used_region.first_row + 1;
    }
    std::vector<double> data;
    try {
        // The mock data is compared with the measurement and so has its size, while the
        // reconstruction has the size of the hidden grid.
        data.assign(region_points(dims, *region), 0.0);
        run.reconstruction.assign(region_points(dims, run.used_region), 0.0);
        run.mock_data.assign(data.size(), 0.0);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    if (read_region(dataset, dims, *region, data) != 0) return -1;
    // The run's own copy of the parameters is used from here on, not the caller's pointer, which
    // may be null.
    const MaxEntParams& p = run.params;
    setup.shape_samples = p.shape_samples;
    setup.shape_counts = p.shape_counts;
    setup.shape = run.shape;
    setup.noise_level = p.noise_level;
    setup.background = p.background;
    setup.aim = p.aim;
    setup.rate = p.rate;
    setup.utol = p.utol;
    setup.negative_peaks = p.negative_peaks;
    setup.max_iterations = p.max_iterations;
    setup.n_samples = p.n_samples;
    setup.message_level = p.message_level;
    const std::time_t start = std::time(nullptr);
    // Without a request for peaks the driver gets no peak arrays. Its return value goes back
    // unchanged, so callers may see values other than 0 and -1.
    const int rc = maxent_iterate(setup, data, run.reconstruction, run.mock_data, &run.out, nullptr,
                                  want_peaks ? &run.arrays : nullptr, &run.peak_count);
    // Wall-clock time in whole seconds; a run shorter than a second can show as 0.
    run.seconds = static_cast<int>(std::time(nullptr) - start);
    return rc;
}

// Extraction of the run's peaks with the threshold of the mode, and the
// result record. 0 or -1.
int finish_region(SpectrumHeader* dataset, const Region* region, int threshold_mode, double noise_factor,
                  std::int32_t threshold, RegionRun& run, std::vector<PeakRecord>* peaks, int* peak_count,
                  MaxEntResult* result) {
    // Mode 0 ties the threshold to the noise the run found: factor 3 and noise 150.7 give 452
    // after truncation. A product below 1 becomes 0, and extraction then falls back to the noise
    // level itself. Other modes keep the caller's threshold.
    if (threshold_mode == 0) threshold = static_cast<std::int32_t>(noise_factor * run.out.noise_found);
    int rc = 0, count = 0;
    if (peaks)
        rc = maxent_extract_peaks(dataset, region, run.arrays, run.peak_count, threshold, run.out.noise_found,
                                  run.params.shape_samples, run.params.shape_counts, run.shape, peaks, &count);
    // Freed before rc is looked at, so the arrays go on failure as well.
    maxent_free(&run.arrays);
    if (peak_count) *peak_count = peaks ? count : 0;
    // After a failed extraction the caller's result record is left untouched.
    if (rc == 0 && result) {
        result->dimension = dataset->dim_code;
        result->seconds = run.seconds;
        result->status = run.out.status;
        result->peaks = peaks ? count : 0;
        result->evidence = run.out.evidence;
        result->noise_found = run.out.noise_found;
        // Keeps the level that was asked for next to the one found. The report reads 0 here as an
        // automatically determined noise level.
        result->noise_given = run.params.noise_level;
        result->shape = run.shape;
    }
    return rc;
}

}  // namespace maxent_detail

using maxent_detail::RegionRun;
using maxent_detail::finish_region;
using maxent_detail::run_region;

// ------------------------------------------------------------ parameters

int maxent_rate_class(double rate) {
    for (int i = 0; i < 4; ++i)
        if (rate <= kRateValues[i]) return i;
    return 4;
}

// An index outside the table gives the middle rate, 1.0.
double maxent_rate_value(int index) { return index >= 0 && index < 5 ? kRateValues[index] : 1.0; }

// Searches from the smallest value upwards: 0.005 is above 0.001 but not above 0.01, so it gives
// class 1. Values above 0.01 give class 0.
int maxent_background_class(double background) {
    for (int i = 3; i > 0; --i)
        if (background <= kBackgroundValues[i]) return i;
    return 0;
}

double maxent_background_value(int index) { return index >= 0 && index < 4 ? kBackgroundValues[index] : 0.01; }

void maxent_defaults(MaxEntParams* params) {
    if (params) *params = MaxEntParams{};
}

// Fills the parameters in three layers: built-in defaults, stored settings, then the user's edits.
// Settings are saved only when the dialog is accepted; a cancelled dialog returns -1 but leaves
// params already changed.
int maxent_parameters(MaxEntParams* params, int dimension, float* widths, float* lorentz_fraction,
                      int* threshold_mode, float* noise_factor, std::int32_t* threshold) {
    if (!params || !widths || !lorentz_fraction || !noise_factor || !threshold) return -1;
    // 1D and 2D runs remember their settings separately.
    const char* key = dimension == 1 ? "maxent_par_1d" : "maxent_par_2d";
    maxent_defaults(params);
    double noise = 1.0;
    int automatic = 1;
    int iterations = params->max_iterations;
    if (settings_load(key, kSettingsFormat, &noise, &params->rate, &params->negative_peaks, &iterations, &automatic,
                      &params->line_shape, &params->utol, &params->background) == 0)
        params->max_iterations = iterations;
    // Takes the count back from params, so after a failed load the dialog starts from the default
    // whatever the loader did to the local variable.
    iterations = params->max_iterations;
    int speed = maxent_rate_class(params->rate);
    int background = maxent_background_class(params->background);
    // The dialog offers precision as a switch. A stored tolerance of 0.01 or less turns it on,
    // anything larger turns it off.
    int high_precision = params->utol <= kHighPrecision ? 1 : 0;
    if (!edit_line_shape_properties(dimension, &widths[1], &widths[0], &automatic, &noise, &speed,
                                    &params->negative_peaks, &iterations, &params->line_shape, &background,
                                    &high_precision, lorentz_fraction, threshold_mode, noise_factor, threshold))
        return -1;
    // The dialog works with class numbers, so rate, background and tolerance come back rounded to
    // table values: a stored background of 0.005 becomes 0.01, and that is what gets saved.
    params->rate = maxent_rate_value(speed);
    params->background = maxent_background_value(background);
    params->utol = high_precision ? kHighPrecision : kNormalPrecision;
    settings_save(key, kSettingsFormat, noise, params->rate, static_cast<int>(params->negative_peaks),
                  static_cast<int>(iterations), automatic, static_cast<int>(params->line_shape), params->utol,
                  params->background);
    params->max_iterations = iterations;
    params->lorentz_fraction = *lorentz_fraction;
    // Zero tells the run to find the noise itself. The entered level is still saved above, so it
    // reappears when the user switches automatic mode off.
    params->noise_level = automatic ? 0.0 : noise;
    // This path supplies no sampled line shape, so the analytic shape built from the widths
    // applies.
    params->shape_samples = nullptr;
    params->shape_counts = nullptr;
    // Keeps a manual threshold positive, since extraction takes 0 or less as a request to use the
    // noise level.
    if (*threshold < 1) *threshold = 1;
    return 0;
}

// Prepares one run: chooses the grid for the reconstruction, settles the parameters and converts
// line widths from Hz to points. By default the reconstruction uses the measured spectrum's own
// grid and region.
int maxent_setup_region(const SpectrumHeader* dataset, const Region* region, const SpectrumHeader** used_dataset,
                        Region* used_region, MaxEntLineShape* shape, const float* widths, MaxEntParams* run_params,
                        const MaxEntParams* params, int negative_peaks, double lorentz_fraction) {
    if (!dataset || !region || !used_dataset || !used_region || !shape || !widths || !run_params) return -1;
    *used_dataset = dataset;
    *used_region = *region;
    if (params && params->reference_data_set) {
        *used_dataset = params->reference_data_set;
        // With a reference data set the result is laid out on its grid, so the region must first
        // be translated to the matching one there.
        if (region_align_2d(dataset, params->reference_data_set, region, used_region) != 0) return -1;
    }
    // These assignments are fallbacks for a call without params; a given params replaces the whole
    // record further down.
    maxent_defaults(run_params);
    if (negative_peaks) run_params->negative_peaks = 1;
    run_params->lorentz_fraction = lorentz_fraction;
    // Shape 2 is the mixed one, the only shape that uses lorentz_fraction.
    if (dataset->dim_code == 1) run_params->line_shape = 2;
    if (params) *run_params = *params;
    *shape = MaxEntLineShape{};
    const SpectrumHeader* used = *used_dataset;
    // The column direction is index 0 in a 1D header but index 1 in a 2D header.
    const double direct = used->dim_code == 1 ? used->hz_per_point[0] : used->hz_per_point[1];
    // The negated test rejects zero, negative and NaN resolutions before they are used as a
    // divisor.
    if (!(direct > 0.0)) return -1;
    // A width of 20 Hz at 0.5 Hz per point is 40 points, so each side gets 20. widths[0] belongs
    // to the columns and widths[1] to the rows.
    shape->half_width[0] = widths[0] / direct / 2;
    if (dataset->dim_code == 2) {
        const double indirect = dataset->hz_per_point[0];
        if (!(indirect > 0.0)) return -1;
        shape->half_width[1] = widths[1] / indirect / 2;
    }
    // Shape 1 has no Lorentzian part, shape 2 takes the given fraction, and other values are fully
    // Lorentzian.
    const double fraction = run_params->line_shape == 1   ? 0.0
                            : run_params->line_shape == 2 ? run_params->lorentz_fraction
                                                          : 1.0;
    for (int d = 0; d < 3; ++d) {
        // Both sides of the line get the same width, so the line is symmetric and the two halves
        // add up to the full width.
        shape->half_width_2[d] = shape->half_width[d];
        shape->lorentz_fraction[d] = shape->lorentz_fraction_2[d] = fraction;
    }
    return 0;
}

// ------------------------------------------------------------ one run

int maxent_deconvolve(SpectrumHeader* dataset, const Region* region, const float* widths, float lorentz_fraction,
                      int negative_peaks, int threshold_mode, double noise_factor, std::int32_t threshold,
                      const MaxEntParams* params, std::span<std::int32_t> mock_data,
                      std::span<std::int32_t> reconstruction, std::vector<PeakRecord>* peaks, int* peak_count,
                      MaxEntResult* result) {
    // Outputs are emptied first, so an early error never leaves peaks from a former call.
    if (peaks) peaks->clear();
    if (peak_count) *peak_count = 0;
    if (!dataset || !widths || !dimensions_of(dataset->dim_code) || !region_inside(dataset, region)) return -1;
    const std::size_t size = layout_size(dataset);
    // An empty span means that output is not wanted. Others must hold the whole spectrum, not just
    // the region, and are checked before the run is started.
    if ((!mock_data.empty() && mock_data.size() < size) || (!reconstruction.empty() && reconstruction.size() < size))
        return -1;
    RegionRun run;
    const int rc = run_region(dataset, region, widths, lorentz_fraction, negative_peaks, params, peaks != nullptr,
                              run);
    if (rc != 0) return rc;
    if (!reconstruction.empty())
        maxent_store_result(run.used_dataset, &run.used_region, run.reconstruction, reconstruction,
                            run.reconstruction.size());
    if (!mock_data.empty())
        maxent_store_result(run.used_dataset, &run.used_region, run.mock_data, mock_data, run.mock_data.size());
    run.reconstruction = {};
    run.mock_data = {};
    // Comes after both spectra are stored; it needs the run's noise level and peak arrays.
    return finish_region(dataset, region, threshold_mode, noise_factor, threshold, run, peaks, peak_count, result);
}

// ------------------------------------------------------------ storing

int maxent_scale_exponent(std::span<const double> values) {
    // NaN values do not affect the maximum, because a comparison with NaN is false and m is kept.
    double m = 0.0;
    for (double v : values) m = std::max(m, std::fabs(v));
    // Finds the power of two that brings the largest magnitude into the range from 2^28 up to
    // 2^29, leaving headroom in 32 bits. A maximum of 2^33 gives v = 32, five halvings and
    // exponent 5.
    double v = m / 268435456.0;  // 2^28
    // With nothing but zeros the doubling loop below would never end.
    if (v == 0.0) return -32;
    int exponent = 0;
    while (v >= 2.0) {
        v /= 2;
        ++exponent;
    }
    while (v < 1.0) {
        v *= 2;
        --exponent;
    }
    return exponent;
}

void maxent_to_int(std::span<const double> values, int exponent, std::span<std::int32_t> out,
                   std::int32_t* largest, std::int32_t* smallest) {
    // A positive exponent scales down, so the original value is about the stored one times
    // 2^exponent.
    const double factor = std::ldexp(1.0, -exponent);
    std::int32_t hi = 0, lo = 0;
    const std::size_t n = std::min(values.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) {
        double v = std::trunc(values[i] * factor);
        // Converting NaN or an out-of-range double to an integer is undefined, so both are handled
        // before the cast.
        v = std::isnan(v) ? 0.0 : std::clamp(v, -2147483648.0, 2147483647.0);
        out[i] = static_cast<std::int32_t>(v);
        // The first value seeds both extremes, so an all-negative array reports a negative maximum
        // instead of 0.
        if (i == 0 || out[i] > hi) hi = out[i];
        if (i == 0 || out[i] < lo) lo = out[i];
    }
    if (largest) *largest = hi;
    if (smallest) *smallest = lo;
}

// Writes a region's values into a full-size integer spectrum, with zeros outside the region. For
// 2D, values holds the region's rows one after the other.
int maxent_store_result(const SpectrumHeader* dataset, const Region* region, std::span<const double> values,
                        std::span<std::int32_t> out, std::size_t count, int* exponent) {
    if (!dataset || !region) return -1;
    count = std::min(count, values.size());
    values = values.first(count);
    double lo = 0.0, hi = 0.0;
    double_array_min_max(values.data(), &lo, &hi, static_cast<int>(count));
    // Values are scaled only if some do not fit into 32 bits; otherwise the exponent is 0 and
    // fractions are simply cut off.
    const int e = count > 0 && (hi > 2147483647.0 || lo < -2147483648.0) ? maxent_scale_exponent(values) : 0;
    if (exponent) *exponent = e;
    std::vector<std::int32_t> ints(count);
    maxent_to_int(values, e, ints, nullptr, nullptr);
    // Other dimension codes report success without touching out, though the exponent has been set.
    if (dataset->dim_code != 1 && dataset->dim_code != 2) return 0;
    const std::size_t size = layout_size(dataset);
    if (out.size() < size) return -1;
    std::fill_n(out.begin(), size, 0);
    if (dataset->dim_code == 1) {
        const auto first = static_cast<std::size_t>(std::max(region->first_col - 1, 0));
        for (std::size_t i = 0; i < count && first + i < size; ++i) out[first + i] = ints[i];
        return 0;
    }
    const auto row_length = static_cast<std::size_t>(dataset->SI[1]);
    const auto width = static_cast<std::size_t>(std::max(region->last_col - region->first_col + 1, 0));
    const auto first_col = static_cast<std::size_t>(std::max(region->first_col - 1, 0));
    std::size_t next = 0;
    for (int r = region->first_row; r <= region->last_row && next < count; ++r) {
        // A row outside the spectrum still uses up its share of the values; without this skip the
        // following rows would be shifted.
        if (r < 1 || r > dataset->SI[0]) {
            next += width;
            continue;
        }
        const std::size_t base = static_cast<std::size_t>(r - 1) * row_length + first_col;
        // next advances even for columns past the right edge, so clipping a row does not disturb
        // the one after it.
        for (std::size_t c = 0; c < width && next < count; ++c, ++next)
            if (first_col + c < row_length) out[base + c] = ints[next];
    }
    return 0;
}

// ------------------------------------------------------------ peaks

void maxent_free(MaxEntPeakArrays* arrays) {
    if (arrays) *arrays = MaxEntPeakArrays{};
}

// Converts the driver's peak arrays into records in three passes: drop peaks near the border,
// derive intensities from volumes, then apply the threshold. Survivors are moved to the front of
// the vector, which is cut to length at the end.
int maxent_extract_peaks(const SpectrumHeader* dataset, const Region* region, const MaxEntPeakArrays& arrays,
                         int peak_count, std::int32_t threshold, double noise_found,
                         const double* const* shape_samples, const std::int32_t* shape_counts,
                         const MaxEntLineShape& shape, std::vector<PeakRecord>* peaks, int* count) {
    if (!dataset || !region || !peaks || !count) return -1;
    const int dims = dataset->dim_code == 2 ? 2 : 1;
    const auto n = static_cast<std::size_t>(std::max(peak_count, 0));
    // The arrays must hold at least peak_count entries, since the loops below index them without
    // further checks.
    if (arrays.volume.size() < n || arrays.volume_error.size() < n || arrays.position[0].size() < n ||
        (dims == 2 && arrays.position[1].size() < n))
        return -1;
    try {
        peaks->assign(n, PeakRecord{});
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const double columns = region->last_col - region->first_col + 1;
    const double rows = region->last_row - region->first_row + 1;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // kept advances only when a peak is accepted, so a rejected one leaves its data in this
        // slot and the next peak must start from a fresh record.
        PeakRecord& p = (*peaks)[kept];
        p = PeakRecord{};
        p.type = 3;
        p.volume = arrays.volume[i];
        // The volume error in percent: volume 200 with error 10 gives 5. Zero volume gives 0
        // instead of a division by zero.
        p.quality = p.volume != 0.0 ? static_cast<float>(100.0 * arrays.volume_error[i] / p.volume) : 0.0f;
        const double x = arrays.position[0][i];
        // Positions count from 0 at the region's first column. In a region of 100 columns only
        // those between 1 and 98, both excluded, are kept; the negated form also drops NaN.
        if (!(x > 1.0 && x < columns - 2)) continue;
        if (dims == 2 && !(arrays.position[1][i] > 1.0 && arrays.position[1][i] < rows - 2)) continue;
        // Turns the offset into a 1-based spectrum coordinate: offset 4.5 in a region starting at
        // column 101 is 105.5.
        p.w2 = static_cast<float>(region->first_col + x);
        if (dims == 2) p.w1 = static_cast<float>(region->first_row + arrays.position[1][i]);
        ++kept;
    }
    // Volume to intensity: the height of a line of unit volume.
    double factor = 1.0;
    // A sampled line shape is used only for 1D runs with a non-empty table; everything else goes
    // by the analytic widths.
    if (shape_samples && shape_samples[0] && shape_counts && shape_counts[0] > 0 && dims == 1) {
        double sum = 0.0, top = 0.0;
        for (int i = 0; i < shape_counts[0]; ++i) {
            sum += shape_samples[0][i];
            top = std::max(top, shape_samples[0][i]);
        }
        factor = top != 0.0 ? sum / top : 1.0;
    } else {
        double product = 1.0;
        for (int d = 0; d < dims; ++d) {
            // The two halves add up to the full line width in points; for 2D both directions are
            // multiplied together.
            const double full = shape.half_width[d] + shape.half_width_2[d];
            const double k = shape.kind[d];
            product *= (k * kPi + (1 - k) * std::sqrt(kPi)) * full * std::sqrt(2.0) / (kPi / 2);
        }
        factor = product != 0.0 ? 1.0 / product : 1.0;
    }
    for (std::size_t i = 0; i < kept; ++i) (*peaks)[i].intensity = factor * (*peaks)[i].volume;
    // Without a usable threshold the noise level serves instead, truncated to an integer: 0.8
    // becomes 0 and lets every remaining peak pass.
    if (threshold <= 0) threshold = static_cast<std::int32_t>(noise_found);
    if (threshold >= 0) {
        std::size_t passed = 0;
        // Magnitudes are compared, so strong negative peaks survive too. passed never overtakes i,
        // which makes copying within the same vector possible.
        for (std::size_t i = 0; i < kept; ++i)
            if (std::fabs((*peaks)[i].intensity) >= threshold) (*peaks)[passed++] = (*peaks)[i];
        kept = passed;
    }
    peaks->resize(kept);
    *count = static_cast<int>(kept);
    return 0;
}

// ------------------------------------------------------------ texts

int maxent_error_text(const MaxEntResult* result, char* text, std::size_t size) {
    // Clears the buffer first, so the caller has a valid empty string even when there is nothing
    // to report.
    if (text && size > 0) text[0] = '\0';
    if (!result || result->status == 0) return 0;
    struct BitText {
        int bit;
        const char* text;
    };
    // Table order is priority: status 3 has bits 2 and 1 set and gives only the text for 2. A
    // status with none of these bits counts as no message.
    static constexpr BitText kTexts[] = {
        {16,
         "MAXENT: could not determine a reliable result\nPlease decrease the calculation speed and increase the "
         "number of iterations."},
        {8, "MAXENT: Alpha control changes alpha"},
        {4, "MAXENT: Beta control imposes distance penalty"},
        {2,
         "MAXENT: could not determine a reliable result\nPlease check your lineshape settings, decrease\nthe "
         "calculation speed and increase the number of iterations."},
        {1, "MAXENT: could not determine a reliable result\nPlease check your lineshape settings"},
    };
    for (const BitText& t : kTexts)
        if (result->status & t.bit) {
            if (text && size > 0) str_copy_n(text, t.text, size);
            return 1;
        }
    return 0;
}

namespace {

// Warns when a line covers too few points. The halves add up to the full width at half height, so
// 6 Hz at 2 Hz per point gives 3 points and a warning. Index 0 is w2, index 1 is w1, and 1D
// results have only w2.
void write_width_check(std::FILE* f, const MaxEntResult& r) {
    constexpr int kMinimumWidth = 4;
    static constexpr char kAttention[] =
        "\nAttention: MAXENT needs at least %d points for line width\nat half height to generate a reliable "
        "result!\n";
    const double w2 = r.shape.half_width[0] + r.shape.half_width_2[0];
    if (r.dimension != 2) {
        if (w2 < kMinimumWidth) {
            std::fprintf(f, kAttention, kMinimumWidth);
            std::fprintf(f, "There are only %.4f points for line width at half height\n", w2);
        }
        return;
    }
    const double w1 = r.shape.half_width[1] + r.shape.half_width_2[1];
    if (w1 >= kMinimumWidth && w2 >= kMinimumWidth) return;
    std::fprintf(f, kAttention, kMinimumWidth);
    if (w2 > kMinimumWidth)
        std::fprintf(f, "There are only %.4f points for line width at half height in w1\n", w1);
    else if (w1 > kMinimumWidth)
        std::fprintf(f, "There are only %.4f points for line width at half height in w2\n", w2);
    else
        std::fprintf(f, "There are only %.4f points for line width at half height in w1\nand %4f points in w2\n", w1,
                     w2);
}

void write_report(std::FILE* f, const MaxEntResult& r, const char* path) {
    write_text_header(f, "MAXENT Deconvolution result", path);
    std::fputs("\n\n", f);
    std::fprintf(f, "Number of peaks found   : %d\n", r.peaks);
    char error[256];
    if (maxent_error_text(&r, error, sizeof error) == 1) std::fprintf(f, "\nError occured           : %s\n\n", error);
    // A segmented run found a level per segment: their range.
    if (r.segments > 0 && r.segment_noise_low != r.segment_noise_high)
        std::fprintf(f, "statistical noise level : %.5f - %.5f ", r.segment_noise_low, r.segment_noise_high);
    else
        std::fprintf(f, "statistical noise level : %.5f ", r.segments > 0 ? r.segment_noise_low : r.noise_found);
    // Compares with exactly 0 because that value is assigned, not calculated, when the noise level
    // is automatic.
    std::fputs(r.noise_given == 0.0 ? "(calculated by MAXENT)\n" : "(user defined)\n", f);
    std::fprintf(f, "time elapsed            : %d s\n", r.seconds);
    std::fprintf(f, "Evidence                : %.5f\n", r.evidence);
    write_width_check(f, r);
    std::fputs("\n\nExplanation of parameter\n\nEvidence:\nEvidence describes the reliability of the deconvolution\n"
               "result. It can be used to compare calculations with\ndifferent parameter / line shapes. The highest "
               "value\nindicates the most propable and most reliable result\n",
               f);
}

}  // namespace

// Returns 0 once the report is in place and -1 on any failure. An existing report is not touched
// until the new text is complete.
int maxent_result_report(const MaxEntResult* result, const char* path) {
    if (!result || !path || !*path) return -1;
    if (io_make_parent_dir(path) != 0) return -1;
    // The report is formatted in memory and replaces the file in one step.
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* f = ::open_memstream(&text, &size);
    if (!f) return -1;
    write_report(f, *result, path);
    // The error flag has to be read before fclose, which ends the stream's life.
    const bool written = std::ferror(f) == 0;
    // Closing flushes the stream and makes text and size final; before that they may be out of
    // date.
    const bool closed = std::fclose(f) == 0;
    // The caller must free an open_memstream buffer. Taking ownership only after the close catches
    // the final pointer, and doing so before the check below frees it on the error path too.
    const std::unique_ptr<char, decltype(&std::free)> own(text, &std::free);
    if (!written || !closed) return -1;
    return replace_file_atomically(path, std::string_view(text, size)) == 0 ? 0 : -1;
}
