// The segmented deconvolution run: a large region is cut into overlapping
// column segments per row band; the segments of a band run on worker
// threads, each with its own scratch, and their peaks are merged in segment
// order, so the thread count never changes a result.
#include <algorithm>
#include <cmath>
#include <new>

#include "data/fb_lib.h"
#include "numerics/maxent/MaxEntInterface.h"
#include "numerics/maxent/maxent_region_run.h"
#include "numerics/maxent/setup.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"

namespace {

// Smallest positive normal double. merge_segments drops peaks whose absolute intensity lies below
// it, so those with zero intensity go, and it also writes the value into noise_found, because a
// segmented run has one level per segment and no single one.
constexpr double kSmallestNormal = 2.2250738585072014e-308;

// All three are in points: the core width, the margin added on each side of a core, and the
// smallest remainder that opens a span of its own.
struct Cut {
    int width, overlap, remainder;
};
constexpr Cut kColumns1d{1792, 128, 256};
constexpr Cut kColumns2d{96, 16, 32};
constexpr Cut kBands2d{32, 16, 32};

// Spans of width points from first to last; the remainder joins the last
// span unless it reaches the limit (bands: never).
std::vector<MaxEntSpan> cut_axis(int first, int last, const Cut& cut, bool own_remainder) {
    // The extent is one less than the number of points. Example for kColumns1d and a region 1 ..
    // 4096: extent 4095 gives two full widths and a remainder of 511, which is at least 256, so
    // there are three spans. Their cores are [1, 1793), [1793, 3585) and [3585, 4096], their
    // extended bounds 1 .. 1921, 1665 .. 3713 and 3457 .. 4096.
    const int extent = last - first;
    int count = extent / cut.width;
    if (own_remainder && extent % cut.width >= cut.remainder) ++count;
    // A region narrower than one width still needs a span, which is then the closed one and covers
    // the whole region.
    count = std::max(count, 1);
    std::vector<MaxEntSpan> spans(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        MaxEntSpan& s = spans[static_cast<std::size_t>(i)];
        s.core_first = first + i * cut.width;
        s.closed = i == count - 1;
        // One core ends where the next begins, so the cores cover the region without gap or double
        // point, also for fractional peak positions.
        s.core_end = s.closed ? last : first + (i + 1) * cut.width;
        s.first = std::max(s.core_first - cut.overlap, first);
        s.last = s.closed ? last : std::min(s.core_end + cut.overlap, last);
    }
    return spans;
}

// The caller's array gets the segment's core from the segment's scratch
// (the segment region's layout, rows of its column count).
void copy_core(std::span<const std::int32_t> scratch, const Region& segment, const MaxEntSpan& columns,
               const MaxEntSpan& rows, bool two_d, int row_length, std::span<std::int32_t> out) {
    // The scratch holds the extended segment, so its row length comes from the region and not from
    // the core.
    const int scratch_cols = segment.last_col - segment.first_col + 1;
    const int row_first = two_d ? rows.core_first : 1;
    // An open core excludes core_end, so its last whole point is core_end - 1; a closed one
    // includes it.
    const int row_last = two_d ? (rows.closed ? rows.core_end : rows.core_end - 1) : 1;
    const int col_last = columns.closed ? columns.core_end : columns.core_end - 1;
    for (int r = row_first; r <= row_last; ++r)
        for (int c = columns.core_first; c <= col_last; ++c) {
            // Scratch indices count from the segment's corner, output indices from point 1 of the
            // data set. Example: a segment of rows from 17 and columns 81 .. 209 has 129 columns,
            // so point (33, 97) is read at 16 x 129 + 16 = 2080 and, with a row length of 1024,
            // written at 32 x 1024 + 96 = 32864.
            const std::size_t from = static_cast<std::size_t>(two_d ? r - segment.first_row : 0) * scratch_cols +
                                     static_cast<std::size_t>(c - segment.first_col);
            const std::size_t to = static_cast<std::size_t>(two_d ? r - 1 : 0) * row_length +
                                   static_cast<std::size_t>(c - 1);
            if (from < scratch.size() && to < out.size()) out[to] = scratch[from];
        }
}

// Stores a result of the run into scratch of the segment region's size
// and copies its core into the caller's array.
void store_core(const maxent_detail::RegionRun& run, std::span<const double> values, const MaxEntSegmentJob& job,
                const Region& segment, const MaxEntSpan& columns, std::span<std::int32_t> out) {
    const bool two_d = job.dataset->dim_code == 2;
    // A copy of the header is cut down to the segment's size, so that maxent_store_result packs
    // the values densely and the caller's header stays unchanged. In 2D SI[0] is the number of
    // rows and SI[1] the row length; in 1D both are the number of columns.
    SpectrumHeader layout = *run.used_dataset;
    const Region local{1, segment.last_row - segment.first_row + 1, 1, segment.last_col - segment.first_col + 1};
    layout.dim_code = job.dataset->dim_code;
    layout.SI[0] = two_d ? local.last_row : local.last_col;
    layout.SI[1] = local.last_col;
    std::vector<std::int32_t> scratch(maxent_detail::layout_size(&layout));
    maxent_store_result(&layout, &local, values, scratch, values.size());
    const MaxEntSpan& rows = job.plan->bands[static_cast<std::size_t>(job.band)];
    copy_core(scratch, segment, columns, rows, two_d, job.dataset->SI[1], out);
}

// One segment: run, store the core, extract and keep the core's peaks.
int run_segment(MaxEntSegmentJob& job, int column) {
    const MaxEntSegmentPlan& plan = *job.plan;
    const MaxEntSpan& columns = plan.columns[static_cast<std::size_t>(column)];
    const MaxEntSpan& rows = plan.bands[static_cast<std::size_t>(job.band)];
    const bool two_d = job.dataset->dim_code == 2;
    // The slot of this segment in the per-segment vectors. Concurrent calls differ in column and
    // write only their own slot, and the cores they copy out do not overlap, so no lock is needed
    // here.
    const auto s = static_cast<std::size_t>(job.band) * plan.columns.size() + static_cast<std::size_t>(column);
    const Region segment{two_d ? rows.first : job.region.first_row, two_d ? rows.last : job.region.last_row,
                         columns.first, columns.last};
    maxent_detail::RegionRun run;
    const int rc = maxent_detail::run_region(job.dataset, &segment, job.widths, job.lorentz_fraction,
                                             job.negative_peaks, job.params, true, run);
    (*job.codes)[s] = rc;
    // Data without noise: a segment without peaks, its core left 0.
    if (rc == kMaxEntNoNoise) return 0;
    // Other codes fail the whole run; the code itself stays in the segment's slot of codes.
    if (rc != 0) return -1;
    if (!job.reconstruction.empty()) store_core(run, run.reconstruction, job, segment, columns, job.reconstruction);
    if (!job.mock_data.empty()) store_core(run, run.mock_data, job, segment, columns, job.mock_data);
    // Both arrays must be stored before this point; finish_region receives the run with them
    // emptied.
    run.reconstruction = {};
    run.mock_data = {};
    std::vector<PeakRecord>& peaks = (*job.segment_peaks)[s];
    MaxEntResult local;
    int count = 0;
    if (maxent_detail::finish_region(job.dataset, &segment, job.threshold_mode, job.noise_factor, job.threshold, run,
                                     &peaks, &count, &local) != 0)
        return -1;
    (*job.peak_counts)[s] = count;
    (*job.seconds)[s] = local.seconds;
    (*job.noise_found)[s] = local.noise_found;
    // Peaks inside the core only: each peak comes from one segment.
    const auto kept = std::stable_partition(peaks.begin(), peaks.end(), [&](const PeakRecord& p) {
        // A peak in an overlap can be found by two neighbours, and the core that holds its
        // position decides: w2 = 1792.6 belongs to [1, 1793), w2 = 1793.0 to the next segment. The
        // partition keeps the order and moves rejected peaks behind the kept ones, so readers of
        // the list must stop at the kept count.
        return columns.holds(p.w2) && (!two_d || rows.holds(p.w1));
    });
    (*job.kept)[s] = static_cast<int>(kept - peaks.begin());
    // Only the last column writes the shared record, so two workers of a band never write it at
    // once. A later band overwrites it, and merge_segments then replaces the time, noise, segment
    // and peak fields.
    if (column == static_cast<int>(plan.columns.size()) - 1 && job.result) *job.result = local;
    return 0;
}

// The merged peaks of all segments in segment order, and the result record.
int merge_segments(const MaxEntSegmentJob& job, std::vector<PeakRecord>* peaks, int* peak_count,
                   MaxEntResult* result) {
    // The sum of the kept counts is an upper bound for the merged list, so push_back never has to
    // allocate outside the try block.
    std::size_t total = 0;
    int seconds = 0;
    for (std::size_t s = 0; s < job.kept->size(); ++s) {
        total += static_cast<std::size_t>((*job.kept)[s]);
        seconds += (*job.seconds)[s];
    }
    std::vector<PeakRecord> merged;
    try {
        merged.reserve(total);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    for (std::size_t s = 0; s < job.kept->size(); ++s) {
        const std::vector<PeakRecord>& list = (*job.segment_peaks)[s];
        for (int i = 0; i < (*job.kept)[s]; ++i)
            if (std::fabs(list[static_cast<std::size_t>(i)].intensity) >= kSmallestNormal)
                merged.push_back(list[static_cast<std::size_t>(i)]);
    }
    result->seconds = seconds;
    result->noise_found = kSmallestNormal;
    // A segment that ended without noise still has its initial 0.0 here, so it takes part in the
    // smallest level.
    const auto [low, high] = std::minmax_element(job.noise_found->begin(), job.noise_found->end());
    result->segments = static_cast<std::int32_t>(job.noise_found->size());
    result->segment_noise_low = low == job.noise_found->end() ? 0.0 : *low;
    result->segment_noise_high = high == job.noise_found->end() ? 0.0 : *high;
    result->peaks = static_cast<int>(merged.size());
    if (peak_count) *peak_count = static_cast<int>(merged.size());
    // The list is moved away last, after its size has been read for both counts.
    if (peaks) *peaks = std::move(merged);
    return 0;
}

}  // namespace

// In 1D the single band is the region's row range without overlap. Example in 2D, columns 1 .. 200
// and rows 1 .. 70: the remainders 7 and 5 join the last spans, which gives columns [1, 97) and
// [97, 200], bands [1, 33) and [33, 70], and four segments.
MaxEntSegmentPlan maxent_segment_plan(int dimension, const Region& region) {
    MaxEntSegmentPlan plan;
    if (dimension == 1) {
        plan.columns = cut_axis(region.first_col, region.last_col, kColumns1d, true);
        MaxEntSpan band;
        band.first = band.core_first = region.first_row;
        band.last = band.core_end = region.last_row;
        band.closed = true;
        plan.bands.push_back(band);
    } else {
        plan.columns = cut_axis(region.first_col, region.last_col, kColumns2d, true);
        plan.bands = cut_axis(region.first_row, region.last_row, kBands2d, false);
    }
    return plan;
}

// Runs on worker threads that share the job. The first failing segment ends the item, and its
// remaining columns are not run.
int maxent_deconvolve_cb(void* argument, int first, int end) {
    auto& job = *static_cast<MaxEntSegmentJob*>(argument);
    for (int column = first; column < end; ++column)
        if (run_segment(job, column) != 0) return -1;
    return 0;
}

int maxent_deconvolve_segments(SpectrumHeader* dataset, const Region* region, const float* widths,
                               float lorentz_fraction, int negative_peaks, int threshold_mode, double noise_factor,
                               std::int32_t threshold, const MaxEntParams* params,
                               std::span<std::int32_t> mock_data, std::span<std::int32_t> reconstruction,
                               std::vector<PeakRecord>* peaks, int* peak_count, MaxEntResult* result) {
    if (peaks) peaks->clear();
    if (peak_count) *peak_count = 0;
    if (!dataset || !widths || !params || !maxent_detail::dimensions_of(dataset->dim_code) ||
        !maxent_detail::region_inside(dataset, region))
        return -1;
    const MaxEntSegmentPlan plan = maxent_segment_plan(dataset->dim_code, *region);
    // In 1D 2048 points still make one segment and 2049 make two; in 2D the cut starts at 129
    // columns or 65 rows.
    if (plan.segments() < 2)
        return maxent_deconvolve(dataset, region, widths, lorentz_fraction, negative_peaks, threshold_mode,
                                 noise_factor, threshold, params, mock_data, reconstruction, peaks, peak_count,
                                 result);
    // The arrays are sized for the whole data set, not for the region.
    const std::size_t size = maxent_detail::layout_size(dataset);
    if ((!mock_data.empty() && mock_data.size() < size) || (!reconstruction.empty() && reconstruction.size() < size))
        return -1;
    const auto n = static_cast<std::size_t>(plan.segments());
    std::vector<int> kept, seconds, counts, codes;
    std::vector<double> noise;
    std::vector<std::vector<PeakRecord>> segment_peaks;
    try {
        // All vectors get their full length before a worker starts, since growing one during the
        // run would move the slots the others write to.
        kept.assign(n, 0);
        seconds.assign(n, 0);
        counts.assign(n, 0);
        codes.assign(n, 0);
        noise.assign(n, 0.0);
        segment_peaks.resize(n);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    // Cores a segment does not fill (no noise) stay 0, as in a single run.
    std::fill_n(mock_data.begin(), mock_data.empty() ? 0 : size, 0);
    // This clears the whole data set's layout, including points outside the region.
    std::fill_n(reconstruction.begin(), reconstruction.empty() ? 0 : size, 0);
    MaxEntResult local;
    // The initializers are positional and must follow the member order of MaxEntSegmentJob.
    MaxEntSegmentJob job{&plan, 0, &kept, &seconds, &noise, &counts, &segment_peaks, &codes,
                         mock_data, reconstruction, dataset, *region, widths, lorentz_fraction,
                         negative_peaks, threshold_mode, noise_factor, threshold, &local, params};
    // Every worker reads job.band, so it may change only between two parallel calls: bands run one
    // after another, and only the columns of a band run in parallel.
    for (std::size_t b = 0; b < plan.bands.size(); ++b) {
        job.band = static_cast<int>(b);
        int sum = 0;
        if (AppParallelItems(maxent_deconvolve_cb, &job, 0, static_cast<int>(plan.columns.size()), nullptr, &sum) !=
                0 ||
            sum != 0)
            return -1;
    }
    if (const int rc = merge_segments(job, peaks, peak_count, &local); rc != 0) return rc;
    // The caller's record is written only after success.
    if (result) *result = local;
    return 0;
}
