/*
 * Reconstructs an image from data with the maximum-entropy kernel and measures its peaks with
 * error estimates. maxent_iterate checks the sizes, prepares the problem, iterates the kernel and
 * then splits the image into basins, whose volumes and positions are measured on the image and
 * again on random samples. The steps share one MaxEntRun and exchange arrays through numbered
 * areas of its storage: 21 holds the data, 11 the image, 27 the mock data and 30 the transform
 * table with the point-spread spectra. Their order is fixed, because each works on what the one
 * before left in these areas. A negative code from any step ends the run and leaves the peak
 * outputs empty.
 */
#include "numerics/maxent/deconvn.h"

#include <algorithm>
#include <memory>
#include <new>
#include <ostream>
#include <vector>

#include "numerics/maxent/memsys5.h"
#include "numerics/maxent/opus.h"
#include "numerics/maxent/setup.h"

namespace {

constexpr double kQuartileSpread = 1.34902;  // q75 - q25 of a unit normal distribution
constexpr int kProgressLevel = 10;

// Everything one run owns.
struct MaxEntRun {
    MemStorage storage;
    MemSettings settings;
    MemResults results;
    MemCallbacks callbacks;
    MemMessageSettings messages;
    MemDimensions dims;
    MemContext ctx;
    // Both counts start at 1 because fill_run multiplies the sizes into them; it may therefore run
    // only once per object.
    std::size_t n_hidden = 1, n_data = 1;
    // Set by setup_noise; take_state multiplies it by the kernel's scale to get the noise found.
    double sigma = 0.0;

    // The context points at sibling members, so a copied or moved run would still refer to the old
    // object. maxent_iterate keeps it in place behind a unique_ptr.
    MaxEntRun() {
        ctx.storage = &storage;
        ctx.settings = &settings;
        ctx.results = &results;
        ctx.callbacks = &callbacks;
        ctx.messages = &messages;
        ctx.dims = &dims;
    }
};

// The settings, callbacks, message settings and dimensions of a run; -194
// for sizes that do not make a problem.
int fill_run(const MaxEntIterateSetup& setup, std::ostream* stream, MaxEntRun& run) {
    if (setup.dimensions < 1 || setup.dimensions > 3) return kMaxEntBadDimension;
    run.dims.count = setup.dimensions;
    for (int d = 0; d < setup.dimensions; ++d) {
        const int n = setup.hidden_sizes[d], m = setup.data_sizes[d];
        // Each hidden size must be a whole multiple of its data size: 1024 over 512 is accepted,
        // 1000 over 512 is not.
        if (n < 2 || m < 2 || n % m != 0) return kMaxEntBadDimension;
        run.dims.hidden[d] = n;
        run.dims.data[d] = m;
        run.n_hidden *= static_cast<std::size_t>(n);
        run.n_data *= static_cast<std::size_t>(m);
    }
    MemSettings& s = run.settings;
    // A positive noise level is taken as known and its reciprocal becomes the accuracy, so a level
    // of 4 gives Acc = 0.25. With zero or a negative level, Bayes is 2 and Acc 0.
    s.Bayes = setup.noise_level > 0.0 ? 1 : 2;
    s.Entropy = setup.negative_peaks ? 2 : 1;
    s.Gauss = 1;
    s.Linear = 1;
    s.Nrand = 1;
    // The seed is fixed, so repeating a run with the same input repeats its random samples and
    // thus its error estimates.
    s.Seed = 4321;
    s.Aim = setup.aim;
    s.Rate = setup.rate;
    s.Acc = setup.noise_level > 0.0 ? 1.0 / setup.noise_level : 0.0;
    s.Utol = setup.utol;
    run.callbacks.forward = opus_forward;
    run.callbacks.transposed = opus_transposed;
    // A plain copy is its own transpose, so one function serves both directions.
    run.callbacks.icf = icf_identity;
    run.callbacks.icf_transposed = icf_identity;
    run.callbacks.message = maxent_message;
    run.messages.stream = stream;
    run.messages.level = setup.message_level;
    return 0;
}

// Layout, storage, transform table and point-spread spectra, the data, the
// noise and the default model.
int prepare_problem(const MaxEntIterateSetup& setup, std::span<const double> data, MaxEntRun& run) {
    int largest = 0, sum = 0;
    if (const int rc = transform_sizes(setup.dimensions, setup.hidden_sizes, &largest, &sum); rc < 0) return rc;
    // Computed in 64 bits, so that doubling the largest size cannot overflow an int.
    const std::int64_t work = 2 * static_cast<std::int64_t>(largest) + sum;
    if (const int rc = setup_layout(run.storage, static_cast<std::int64_t>(run.n_hidden),
                                    static_cast<std::int64_t>(run.n_data), work);
        rc < 0)
        return rc;
    try {
        // setup_layout has to come first, as it determines the total. Spans from maxent_area point
        // into this vector, so they are taken only after it has its final size.
        run.storage.data.assign(static_cast<std::size_t>(run.storage.total), 0.0);
    } catch (const std::bad_alloc&) {
        return kMaxEntNoMemory;
    }
    const std::span<double> area30 = maxent_area(run.ctx, 30);
    // The table goes in first; psf_setup then works on the same area.
    if (const int rc = fft_init(area30, largest); rc < 0) return rc;
    if (const int rc = psf_setup(setup.dimensions, setup.hidden_sizes, setup.shape_samples, setup.shape_counts,
                                 setup.shape, area30);
        rc < 0)
        return rc;
    // The data must be in area 21 before setup_noise, which is given only the context and the
    // level.
    std::copy_n(data.begin(), run.n_data, maxent_area(run.ctx, 21).begin());
    if (const int rc = setup_noise(run.ctx, setup.noise_level, &run.sigma); rc < 0) return rc;
    // The kernel's pass state starts here: the element operations below
    // already go through it.
    if (const int rc = MemInit(run.ctx); rc < 0) return rc;
    // The default model: background x the mean absolute data value per hidden point.
    double total = 0.0;
    // Squaring and taking the root gives absolute values, so that positive and negative data do
    // not cancel: -3 and 4 total 7.
    if (const int rc = MemElMul(run.ctx, 21, 21, 26); rc < 0) return rc;
    if (const int rc = MemElSqrt(run.ctx, 26, 26); rc < 0) return rc;
    if (const int rc = MemElTotal(run.ctx, 26, total); rc < 0) return rc;
    // Example: 512 data values with a mean magnitude of 100 total 51200; with background 0.01 and
    // 1024 hidden points the default is 0.5. It must be set before the first MemStep5.
    run.settings.Def = setup.background * total / static_cast<double>(run.n_hidden);
    return MemMessage(run.ctx, kProgressLevel, " MAXENT: noise sigma = %g\n", run.sigma);
}

// Status, evidence and noise found of the last kernel call; the visible
// image into the reconstruction.
void take_state(MaxEntRun& run, int code, std::span<double> reconstruction, MaxEntIterateOutput& out) {
    // Keeps the five lowest bits: a code of 34 gives status 2.
    out.status = code & 31;
    out.evidence = (run.results.Log10Pr[0] + run.results.Log10Pr[1]) / 2;
    out.noise_found = run.results.Scale * run.sigma;
    // Copied after each kernel step, so the caller's array always holds the image that belongs to
    // the latest status.
    std::copy_n(maxent_area(run.ctx, 11).begin(), run.n_hidden, reconstruction.begin());
}

// Iterates MemStep5 to convergence or the limit, then the final statistics.
int iterate_kernel(const MaxEntIterateSetup& setup, MaxEntRun& run, std::span<double> reconstruction,
                   std::span<double> mock_data, MaxEntIterateOutput& out) {
    // At least one iteration runs even for a limit of 0, because the final call needs a started
    // run.
    const int limit = std::max(setup.max_iterations, 1);
    for (int iteration = 1; iteration <= limit; ++iteration) {
        if (const int rc = MemMessage(run.ctx, kProgressLevel, " MAXENT: iteration %d\n", iteration); rc < 0)
            return rc;
        // The first pass starts the kernel with 1, later ones continue with 2.
        const int code = MemStep5(run.ctx, iteration == 1 ? 1 : 2);
        if (code < 0) return code;
        take_state(run, code, reconstruction, out);
        // Status 0 means converged. Reaching the limit instead is not an error, and the run goes
        // on to the final call.
        if (out.status == 0) break;
    }
    // Runs after convergence and after the limit alike; its status, evidence and image replace
    // those of the loop. The mock data are read only afterwards, so that they belong to the same
    // state.
    const int code = MemStep5(run.ctx, 4);
    if (code < 0) return code;
    take_state(run, code, reconstruction, out);
    std::copy_n(maxent_area(run.ctx, 27).begin(), run.n_data, mock_data.begin());
    return MemMessage(run.ctx, kProgressLevel, " MAXENT: good %g, evidence %g, noise %g\n", run.results.Good[0],
                      out.evidence, out.noise_found);
}

// The members of every basin in increasing index order, with the range of
// each basin's coordinates along every dimension.
struct Basins {
    // Basin i owns members[start[i]] up to, but not including, members[start[i + 1]]. With these
    // lists a measurement visits each hidden point once per pass instead of searching all labels
    // for every basin.
    int count = 0;
    std::vector<std::int64_t> start;    // count + 1 offsets into members
    std::vector<std::int64_t> members;
    std::vector<int> low[3], high[3];   // per dimension and basin
};

void build_basins(const std::vector<std::int32_t>& labels, int count, const MemDimensions& dims, Basins& b) {
    b.count = count;
    // A counting sort; labels must lie in 0 .. count - 1, as they are used as indices unchecked.
    // Example: labels 0, 1, 0, 1, 1 give the offsets 0, 2, 5 and the members 0, 2, 1, 3, 4.
    b.start.assign(static_cast<std::size_t>(count) + 1, 0);
    for (std::int32_t l : labels) ++b.start[static_cast<std::size_t>(l) + 1];
    for (int i = 0; i < count; ++i) b.start[static_cast<std::size_t>(i) + 1] += b.start[static_cast<std::size_t>(i)];
    b.members.resize(labels.size());
    // A separate write position per basin, so that start keeps its offsets.
    std::vector<std::int64_t> next(b.start.begin(), b.start.end() - 1);
    for (std::size_t i = 0; i < labels.size(); ++i)
        b.members[static_cast<std::size_t>(next[static_cast<std::size_t>(labels[i])]++)] = static_cast<std::int64_t>(i);
    std::int64_t stride = 1;
    for (int d = 0; d < dims.count; ++d) {
        // An impossible range to begin with: the first member sets both ends.
        b.low[d].assign(static_cast<std::size_t>(count), dims.hidden[d]);
        b.high[d].assign(static_cast<std::size_t>(count), -1);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            // Dimension 0 varies fastest. With sizes 8 x 4, index 19 has coordinate 19 % 8 = 3
            // along the first and (19 % 32) / 8 = 2 along the second dimension.
            const int k = static_cast<int>((static_cast<std::int64_t>(i) % (stride * dims.hidden[d])) / stride);
            const auto l = static_cast<std::size_t>(labels[i]);
            b.low[d][l] = std::min(b.low[d][l], k);
            b.high[d][l] = std::max(b.high[d][l], k);
        }
        stride *= dims.hidden[d];
    }
}

// Sample s of every basin's volume and positions, measured on area 11.
void measure_basins(MaxEntRun& run, const Basins& b, int s, int samples, std::vector<double>& volumes,
                    std::vector<double> (&positions)[3], std::vector<double>& profile) {
    const std::span<double> image = maxent_area(run.ctx, 11);
    // Each basin has one row of samples + 1 cells: with 10 samples, sample 3 of basin 2 lies in
    // cell 2 x 11 + 3 = 25.
    const auto per = static_cast<std::size_t>(samples) + 1;
    for (int basin = 0; basin < b.count; ++basin) {
        const auto first = static_cast<std::size_t>(b.start[static_cast<std::size_t>(basin)]);
        const auto last = static_cast<std::size_t>(b.start[static_cast<std::size_t>(basin) + 1]);
        double volume = 0.0;
        for (std::size_t m = first; m < last; ++m) volume += image[static_cast<std::size_t>(b.members[m])];
        volumes[static_cast<std::size_t>(basin) * per + static_cast<std::size_t>(s)] = volume;
        std::int64_t stride = 1;
        for (int d = 0; d < run.dims.count; ++d) {
            // The basin's profile along d over the coordinates it covers.
            const int low = b.low[d][static_cast<std::size_t>(basin)];
            // The buffer is reused for each basin and dimension, so it must be cleared as well as
            // resized.
            profile.assign(static_cast<std::size_t>(b.high[d][static_cast<std::size_t>(basin)] - low + 1), 0.0);
            for (std::size_t m = first; m < last; ++m) {
                const std::int64_t index = b.members[m];
                const auto k = static_cast<std::size_t>((index % (stride * run.dims.hidden[d])) / stride - low);
                profile[k] += image[static_cast<std::size_t>(index)];
            }
            double position = 0.0;
            maxent_median_position(profile, &position);
            // The median counts from the start of the profile, so the offset is added back: a
            // basin over 40 .. 46 with a median of 2.5 lies at 42.5.
            positions[d][static_cast<std::size_t>(basin) * per + static_cast<std::size_t>(s)] = position + low;
            stride *= run.dims.hidden[d];
        }
    }
}

// The value (sample 0) and the error from the quartiles of samples 1 .. n.
void value_and_error(const std::vector<double>& all, int basin, int samples, double* value, double* error) {
    const auto per = static_cast<std::size_t>(samples) + 1;
    const std::span<const double> row(all.data() + static_cast<std::size_t>(basin) * per, per);
    *value = row[0];
    *error = 0.0;
    // Without samples there is no spread to measure, and the error stays 0.
    if (samples < 1) return;
    double q25 = 0.0, q75 = 0.0;
    // The reconstruction's own value in cell 0 is left out of the spread. Quartiles depend little
    // on a few stray samples. Example: 9 and 11.69804 differ by 2.69804, which gives an error of
    // 2.
    maxent_quantile(row.subspan(1), 0.25, 0.0, &q25);
    maxent_quantile(row.subspan(1), 0.75, 0.0, &q75);
    *error = (q75 - q25) / kQuartileSpread;
}

// Basins of the reconstruction measured on it and on posterior samples.
int find_peaks(const MaxEntIterateSetup& setup, MaxEntRun& run, MaxEntPeakArrays* peaks, int* peak_count) {
    const int samples = std::max(setup.n_samples, 0);
    std::vector<std::int32_t> labels(run.n_hidden);
    int count = 0;
    // The labels come from the reconstruction, so this must precede the first MemMovie5. They then
    // stay fixed for all samples, and basin i means the same peak in each.
    if (const int rc = maxent_label_peaks(maxent_area(run.ctx, 11), run.dims.count, run.dims.hidden, labels, &count);
        rc < 0)
        return rc;
    if (const int rc = MemMessage(run.ctx, kProgressLevel, " MAXENT: %d basins\n", count); rc < 0) return rc;
    Basins b;
    build_basins(labels, count, run.dims, b);
    const std::size_t cells = static_cast<std::size_t>(count) * (static_cast<std::size_t>(samples) + 1);
    std::vector<double> volumes(cells), positions[3], profile;
    for (int d = 0; d < run.dims.count; ++d) positions[d].assign(cells, 0.0);
    // Pass 0 measures the reconstruction itself, before any sample is drawn.
    for (int s = 0; s <= samples; ++s) {
        if (s > 0) {
            const int rc = MemMovie5(run.ctx, 1);
            if (rc < 0) return rc;
            if (const int m = MemMessage(run.ctx, kProgressLevel, " MAXENT: sample %d: code %d, Ntrans %d\n", s, rc,
                                         static_cast<int>(run.results.Ntrans));
                m < 0)
                return m;
        }
        measure_basins(run, b, s, samples, volumes, positions, profile);
    }
    if (peak_count) *peak_count = count;
    if (!peaks) return 0;
    const auto n = static_cast<std::size_t>(count);
    peaks->volume.assign(n, 0.0);
    peaks->volume_error.assign(n, 0.0);
    for (int d = 0; d < 3; ++d) {
        // Dimensions the problem does not have get empty arrays, so a 1D run fills only
        // position[0].
        peaks->position[d].assign(d < run.dims.count ? n : 0, 0.0);
        peaks->position_error[d].assign(d < run.dims.count ? n : 0, 0.0);
    }
    for (int basin = 0; basin < count; ++basin) {
        const auto i = static_cast<std::size_t>(basin);
        value_and_error(volumes, basin, samples, &peaks->volume[i], &peaks->volume_error[i]);
        for (int d = 0; d < run.dims.count; ++d)
            value_and_error(positions[d], basin, samples, &peaks->position[d][i], &peaks->position_error[d][i]);
    }
    return 0;
}

}  // namespace

int maxent_iterate(const MaxEntIterateSetup& setup, std::span<const double> data,
                   std::span<double> reconstruction, std::span<double> mock_data, MaxEntIterateOutput* out,
                   std::ostream* stream, MaxEntPeakArrays* peaks, int* peak_count) {
    // Cleared on entry, so that early returns also leave no old peaks behind.
    if (peaks) *peaks = MaxEntPeakArrays{};
    if (peak_count) *peak_count = 0;
    try {
        auto run = std::make_unique<MaxEntRun>();
        if (const int rc = fill_run(setup, stream, *run); rc < 0) return rc;
        // fill_run must come first, since it computes the counts compared here. Larger arrays are
        // accepted, and only their leading part is used.
        if (data.size() < run->n_data || reconstruction.size() < run->n_hidden || mock_data.size() < run->n_data)
            return kMaxEntBadDimension;
        MaxEntIterateOutput result;
        int rc = prepare_problem(setup, data, *run);
        if (rc >= 0) rc = iterate_kernel(setup, *run, reconstruction, mock_data, result);
        if (rc >= 0) rc = find_peaks(setup, *run, peaks, peak_count);
        if (rc < 0) {
            if (peaks) *peaks = MaxEntPeakArrays{};
            if (peak_count) *peak_count = 0;
            return rc;
        }
        // Written only after full success, whereas reconstruction and mock_data may already have
        // been overwritten when a later step fails.
        if (out) *out = result;
        return 0;
    } catch (const std::bad_alloc&) {
        // An allocation can fail after find_peaks has set the count or part of the arrays, so both
        // are reset here again.
        if (peaks) *peaks = MaxEntPeakArrays{};
        if (peak_count) *peak_count = 0;
        return kMaxEntNoMemory;
    }
}

int icf_identity(MemContext& ctx, int input_area, int output_area) { return MemCopy(ctx, input_area, output_area); }
