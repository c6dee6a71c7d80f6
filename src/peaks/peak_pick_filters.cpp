// Rejection filters of the file-based peak picking and the list maxima.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_read.h"
#include "data/region.h"
#include "numerics/chemometric.h"
#include "peaks/peak_file_pick.h"
#include "peaks/peak_lists.h"

namespace {

// Significance level of the filters' confidence intervals.
constexpr double kFilterLevel = 0.01;
// Stripe filter: smallest list it looks at, window size it must pass, share
// of the rows a stripe spans, the width of the window around a seed and the
// standard deviations above the mean a member must reach to stay.
constexpr int kStripeMinPeaks = 20;
// The count must exceed this value: a window of 20 peaks is left alone, one of 21 goes on to the
// row-span test.
constexpr int kStripeWindowPeaks = 20;
constexpr double kStripeRowShare = 0.9;
// Reaches to both sides of the seed, ends included, so a window covers at most two columns in
// width.
constexpr float kStripeHalfWidth = 1.0f;
constexpr double kStripeSdevs = 5.0;
// Noise band: half-widths of the mean's confidence interval around the median.
constexpr double kBandHalfWidths = 3.5;
// Weak-peak filter: fewest weighted peaks it judges.
constexpr int kWeakMinPeaks = 4;

}  // namespace

// --- rejection filters ------------------------------------------------------------

int reject_noise_stripes(const SpectrumHeader* header, std::span<PeakRecord> peaks) {
    const int n = static_cast<int>(peaks.size());
    // A list too short to judge returns here in the order it came; from here on the list is
    // re-ordered in place, so indices held by the caller no longer fit.
    if (header == nullptr || n < kStripeMinPeaks) return 0;
    // Brings equal columns together, which both the seed skip and the outward scans for the window
    // rely on.
    std::sort(peaks.begin(), peaks.end(), [](const PeakRecord& a, const PeakRecord& b) { return a.w2 < b.w2; });
    // The fallback to 1 keeps the division by the row count defined.
    const double rows = header->SI[0] > 0 ? header->SI[0] : 1;
    int rejected = 0;
    bool have_seed = false;
    float seed_column = 0.0f;
    std::vector<double> values;
    for (int s = 0; s < n; ++s) {
        const float column = peaks[static_cast<std::size_t>(s)].w2;
        // Peaks with the same w2 share one window, so only the first of such a run acts as seed.
        // The have_seed flag is needed because a first column of 0 would otherwise match the
        // initial seed_column.
        if (have_seed && column == seed_column) continue;
        have_seed = true;
        seed_column = column;
        // The window is contiguous in column order.
        int first = s, last = s;
        while (first > 0 && column - peaks[static_cast<std::size_t>(first - 1)].w2 <= kStripeHalfWidth) --first;
        while (last + 1 < n && peaks[static_cast<std::size_t>(last + 1)].w2 - column <= kStripeHalfWidth) ++last;
        if (last - first + 1 <= kStripeWindowPeaks) continue;
        float low = peaks[static_cast<std::size_t>(s)].w1, high = low;
        values.clear();
        for (int k = first; k <= last; ++k) {
            low = std::min(low, peaks[static_cast<std::size_t>(k)].w1);
            high = std::max(high, peaks[static_cast<std::size_t>(k)].w1);
            // Peaks already rejected through an earlier window still enter the statistics of this
            // one.
            values.push_back(peaks[static_cast<std::size_t>(k)].intensity);
        }
        // With 1024 rows, peaks from row 10 to 950 span 940 / 1024 = 0.918 and count as a stripe;
        // from 10 to 900 they span 0.869 and are left alone.
        if ((high - low) / rows <= kStripeRowShare) continue;
        double stats[kSampleStatCount] = {};
        if (describe_sample(values.data(), static_cast<int>(values.size()), kFilterLevel, stats) != 0) continue;
        // With a mean of 100 and a standard deviation of 20 the limit is 200: a member of 150 is
        // rejected, one of exactly 200 stays.
        const double limit = stats[kStatMean] + kStripeSdevs * stats[kStatSdev];
        for (int k = first; k <= last; ++k) {
            PeakRecord& p = peaks[static_cast<std::size_t>(k)];
            // Windows of neighbouring seeds overlap, so the quality test keeps a peak from being
            // counted twice.
            if (p.intensity < limit && p.quality != 0.0f) {
                p.quality = 0.0f;
                ++rejected;
            }
        }
    }
    peak_list_sort_w1(peaks, 0, n - 1);
    return rejected;
}

namespace {

// The band median +- 3.5 x h / 2 of one trace, ends truncated. false when
// the trace does not read or has no statistics.
bool trace_band(const SpectrumHeader& header, int fd, const Region& trace, std::vector<std::int32_t>& points,
                std::vector<double>& values, std::int64_t* low, std::int64_t* high) {
    // Works on a copy because the read takes the trace's size from reduced_size, and the caller's
    // header must keep its own.
    SpectrumHeader reader = header;
    reader.reduced_size[0] = trace.last_row - trace.first_row + 1;
    reader.reduced_size[1] = trace.last_col - trace.first_col + 1;
    const std::size_t length = static_cast<std::size_t>(reader.reduced_size[0]) * reader.reduced_size[1];
    // Sizes the buffer before the read; a trace no longer than the reserved capacity needs no new
    // allocation.
    points.assign(length, 0);
    if (get_data_2d(&reader, &trace, fd, points, nullptr) != 0) return false;
    values.assign(points.begin(), points.end());
    double stats[kSampleStatCount] = {};
    if (describe_sample(values.data(), static_cast<int>(values.size()), kFilterLevel, stats) != 0) return false;
    // A half-width of 40 gives 3.5 * 40 / 2 = 70, so a median of 10 yields the band -60 to 80.
    const double half = kBandHalfWidths * stats[kStatHalfWidth] / 2.0;
    // Converting a value that is not finite to an integer would be undefined.
    if (!std::isfinite(half)) return false;
    *low = static_cast<std::int64_t>(std::trunc(stats[kStatMedian] - half));
    *high = static_cast<std::int64_t>(std::trunc(stats[kStatMedian] + half));
    return true;
}

}  // namespace

// Tests each peak against the noise of the whole column and the whole row that run through it. The
// result is the number of peaks newly rejected; it is also 0 when the header is unusable or the
// buffers cannot be reserved.
int reject_noise_band(const SpectrumHeader* header, int fd, std::span<PeakRecord> peaks) {
    if (header == nullptr || header->SI[0] < 1 || header->SI[1] < 1) return 0;
    std::vector<std::int32_t> points;
    std::vector<double> values;
    try {
        // A column trace has SI[0] points and a row trace SI[1], so room for the longer one serves
        // both. Reserving here keeps a failed allocation inside this try, as the later assigns fit
        // the capacity.
        const std::size_t longer = static_cast<std::size_t>(std::max(header->SI[0], header->SI[1]));
        points.reserve(longer);
        values.reserve(longer);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    int rejected = 0;
    for (PeakRecord& p : peaks) {
        // A zero intensity has no sign by which to choose an edge of the band.
        if (p.quality == 0.0f || p.intensity == 0.0) continue;
        // Positions are cut to whole points: a w1 of 12.7 reads row 12.
        const std::int32_t row = static_cast<std::int32_t>(p.w1), column = static_cast<std::int32_t>(p.w2);
        if (row < 1 || row > header->SI[0] || column < 1 || column > header->SI[1]) continue;
        std::int64_t low_c = 0, high_c = 0, low_r = 0, high_r = 0;
        // When either trace gives no band the peak keeps its quality, as there is nothing to judge
        // it by.
        if (!trace_band(*header, fd, Region{1, header->SI[0], column, column}, points, values, &low_c, &high_c) ||
            !trace_band(*header, fd, Region{row, row, 1, header->SI[1]}, points, values, &low_r, &high_r))
            continue;
        // The outer edges of both bands count. Bands of -60 to 80 and -90 to 50 give -90 to 80:
        // peaks of 75 and -85 are rejected, while one of exactly 80 stays.
        const double upper = static_cast<double>(std::max(high_c, high_r));
        const double lower = static_cast<double>(std::min(low_c, low_r));
        const bool reject = p.intensity > 0.0 ? p.intensity < upper : p.intensity > lower;
        if (reject) {
            p.quality = 0.0f;
            ++rejected;
        }
    }
    return rejected;
}

// Compares magnitudes with the lower confidence bound of the same magnitudes. Only peaks that
// still have a quality enter the sample, so the filters run before this one influence its bound.
// The bound is fixed before the first rejection and is not recomputed as peaks drop out.
int reject_weak_peaks(std::span<PeakRecord> peaks) {
    std::vector<double> values;
    for (const PeakRecord& p : peaks)
        if (p.quality != 0.0f) values.push_back(std::fabs(p.intensity));
    if (static_cast<int>(values.size()) < kWeakMinPeaks) return 0;
    double stats[kSampleStatCount] = {};
    if (describe_sample(values.data(), static_cast<int>(values.size()), kFilterLevel, stats) != 0) return 0;
    int rejected = 0;
    for (PeakRecord& p : peaks) {
        if (p.quality != 0.0f && std::fabs(p.intensity) < stats[kStatLowerBound]) {
            p.quality = 0.0f;
            ++rejected;
        }
    }
    return rejected;
}

// --- list maxima -------------------------------------------------------------------

double max_abs_volume(std::span<const PeakRecord> peaks) {
    // The start value is also the answer for an empty list.
    double largest = 0.0;
    for (const PeakRecord& p : peaks) largest = std::max(largest, std::fabs(p.volume));
    return largest;
}

// Signs are dropped, so -500 and 300 give 500. Rejected peaks take part too, since quality is not
// looked at.
double max_abs_intensity(std::span<const PeakRecord> peaks) {
    double largest = 0.0;
    for (const PeakRecord& p : peaks) largest = std::max(largest, std::fabs(p.intensity));
    return largest;
}
