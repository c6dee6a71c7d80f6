/*
 * Measures the line width and shape fraction of one peak by fitting the peaks found in a region
 * together and keeping the fitted one nearest to a target position. fit_peak_in_region chooses the
 * 1D or 2D path from the header. Both paths load the data, set a threshold relative to the
 * region's largest value, collect start positions, run the fit and convert the chosen widths from
 * points to Hz. The 1D path takes its start values from the caller's width and fraction, the 2D
 * path from default_widths_2d.
 */
#include "peaks/peak_region_fit.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/noise.h"
#include "data/region.h"
#include "display/window_lib.h"
#include "peaks/deconvolution_1d.h"
#include "peaks/deconvolution_2d.h"
#include "peaks/fit_adapter_1d.h"
#include "peaks/fit_adapter_2d.h"
#include "peaks/peak_file_pick.h"
#include "toolkit/err_lib.h"

#include <unistd.h>

namespace {

// Bounds are 1-based and the region must span at least two points, which keeps the length computed
// from it above zero.
bool region_in_1d_data(const SpectrumHeader& h, const Region& r) {
    return r.first_col >= 1 && r.first_col < r.last_col && r.last_col <= h.SI[0];
}

bool region_in_2d_data(const SpectrumHeader& h, const Region& r) {
    return r.first_row >= 1 && r.first_row < r.last_row && r.last_row <= h.SI[0] && r.first_col >= 1 &&
           r.first_col < r.last_col && r.last_col <= h.SI[1];
}

// Points strictly above the threshold and the two points on either side,
// moved to their local maximum.
std::vector<int> region_candidates(const std::int32_t* data, int si, int first, int n, double threshold) {
    std::vector<int> out;
    // The margin of 3 keeps the neighbours two points away inside the region, so a span below 7
    // gives no candidates. The scan simply stops once the maximum number is reached.
    for (int i = 3; i < n - 3 && static_cast<int>(out.size()) < kRegionFitMaxCandidates; ++i) {
        const int p = first + i;
        const std::int32_t v = data[p];
        // The comparisons are strict, so a flat top of two equal points yields no candidate.
        if (!(v > threshold && v > data[p - 1] && v > data[p - 2] && v > data[p + 1] && v > data[p + 2])) continue;
        out.push_back(find_local_maximum(data, si, p));
    }
    return out;
}

// Closes a descriptor on every return.
struct FdCloser {
    int fd;
    // A negative descriptor marks a failed open and is left alone.
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// On entry width (in Hz) and fraction hold the start values, and on success they are replaced by
// the fitted ones; a failure leaves both untouched. When data is null the spectrum is read from
// file.
int fit_peak_in_region_1d(SpectrumHeader* header, const Region* region, const std::int32_t* data, double target,
                          double* fraction, double* width) {
    if (header == nullptr || region == nullptr || fraction == nullptr || width == nullptr) return -1;
    // The negated comparison also refuses a NaN, which would spoil the conversion to points.
    if (!region_in_1d_data(*header, *region) || !(header->hz_per_point[0] > 0.0f)) return -1;
    const double hz = header->hz_per_point[0];
    // Whole points; a truncated 0 would make the line functions divide by 0.
    int default_points = static_cast<int>(*width / hz);
    if (default_points < 1) default_points = 1;
    std::vector<std::int32_t> own;
    if (data == nullptr) {
        try {
            own.resize(static_cast<std::size_t>(header->SI[0]));
        } catch (const std::bad_alloc&) {
            return out_of_memory();
        }
        if (io_read_1d(header, own) != 0) return -1;
        // The buffer belongs to this function, so the pointer stays valid through the fit.
        data = own.data();
    }
    const int first = region->first_col, last = region->last_col;
    const int n = last - first;
    // The region test above guarantees n >= 1, so the range is not empty and the result can be
    // dereferenced.
    const std::int32_t largest = *std::max_element(data + first, data + first + n);
    // With a largest value of 20000, a candidate must exceed 1000.
    const double threshold = 0.05 * largest;
    std::vector<int> centres;
    try {
        centres = region_candidates(data, header->SI[0], first, n, threshold);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    if (centres.empty()) {
        msg_info(kNoPeaksInSearchRegion);
        return -1;
    }
    const int count = static_cast<int>(centres.size());
    std::vector<double> params;
    try {
        // Each peak takes four values; those read back below are the position at offset 0, the
        // width in points at 2 and the fraction at 3.
        params.assign(4 * static_cast<std::size_t>(count) + 1, 0.0);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    PeakFit1dRequest request;
    request.centres = centres.data();
    request.n = count;
    request.width = default_points;
    request.first = first;
    request.last = last;
    request.code = 3;
    request.fraction = *fraction;
    request.extent = 20.0;
    request.constraints = 1;
    request.algorithm = 0;
    PeakFit1dOutputs out;
    out.params = params.data();
    if (peak_fit_1d(*header, data, request, out) < 0) return -1;
    // The fitted peak nearest the target (positions as 1-based points).
    int best = 0;
    double best_distance = 0.0;
    for (int k = 0; k < count; ++k) {
        // Fitted positions count from 0 and the target from 1: a fit at 511.2 becomes 512.2 and
        // lies 0.2 from a target of 512.
        const double d = std::fabs(target - (params[4 * static_cast<std::size_t>(k)] + 1.0));
        if (k == 0 || d < best_distance) {
            best = k;
            best_distance = d;
        }
    }
    *width = params[4 * static_cast<std::size_t>(best) + 2] * hz;
    *fraction = params[4 * static_cast<std::size_t>(best) + 3];
    return 0;
}

// Unlike in the 1D path, the widths and fractions are outputs only and their values on entry are
// not read. Both fractions are set to 0.
int fit_peak_in_region_2d(SpectrumHeader* header, const Region* region, double targetW1, double targetW2,
                          double* fractionW1, double* widthW1, double* fractionW2, double* widthW2) {
    if (header == nullptr || region == nullptr || fractionW1 == nullptr || widthW1 == nullptr ||
        fractionW2 == nullptr || widthW2 == nullptr)
        return -1;
    if (!region_in_2d_data(*header, *region)) return -1;
    const double hz1 = header->hz_per_point[0], hz2 = header->hz_per_point[1];
    if (!(hz1 > 0.0) || !(hz2 > 0.0)) return -1;
    // The whole matrix, read in one piece.
    std::vector<std::int32_t> matrix;
    {
        // Lives in its own block so that the descriptor is closed before file_peak_pick is given
        // the same data set's path.
        FdCloser file{io_open_2d_data(header)};
        if (file.fd < 0) return -1;
        try {
            matrix.resize(static_cast<std::size_t>(header->SI[0]) * static_cast<std::size_t>(header->SI[1]));
        } catch (const std::bad_alloc&) {
            return out_of_memory();
        }
        const Region all{1, header->SI[0], 1, header->SI[1]};
        std::int32_t reduced[4];
        // The read takes its output size from reduced_size, so the header is set to the full
        // matrix for this one call. The old values go back before the result is checked, so a
        // failed read does not leave the header altered.
        std::copy(std::begin(header->reduced_size), std::end(header->reduced_size), reduced);
        header->reduced_size[0] = header->SI[0];
        header->reduced_size[1] = header->SI[1];
        const int read = get_data_2d(header, &all, file.fd, matrix, nullptr);
        std::copy(reduced, reduced + 4, header->reduced_size);
        if (read != 0) return -1;
    }
    // Picks above a tenth of the region's largest point.
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
    // data_region_max is given axis values rather than points, so the four region limits are
    // converted first.
    unit_point_to_value(header, 1, static_cast<float>(region->first_row), &a);
    unit_point_to_value(header, 1, static_cast<float>(region->last_row), &b);
    unit_point_to_value(header, 2, static_cast<float>(region->first_col), &c);
    unit_point_to_value(header, 2, static_cast<float>(region->last_col), &d);
    // The fraction is cut off: a maximum of 12345 gives a threshold of 1234.
    const int threshold = static_cast<int>(0.1 * data_region_max(header, a, b, c, d, -1));
    std::vector<PeakRecord> picks;
    int count = 0;
    if (file_peak_pick(header->path, region, 0, threshold, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, nullptr, 0, 0.0f, 0.0f, 0,
                       &picks, &count) != 0)
        return -1;
    // Too many picks are refused outright, whereas the 1D path stops collecting at its limit and
    // fits what it has.
    if (count < 1 || count > kRegionFitMax2dPeaks || static_cast<int>(picks.size()) < count) return -1;
    // Laid out as w1, w2 pairs in whole points: a pick at 100.8 and 45.3 is stored as 100, 45.
    std::vector<std::int32_t> positions(2 * static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        positions[2 * static_cast<std::size_t>(k)] = static_cast<std::int32_t>(picks[static_cast<std::size_t>(k)].w1);
        positions[2 * static_cast<std::size_t>(k) + 1] =
            static_cast<std::int32_t>(picks[static_cast<std::size_t>(k)].w2);
    }
    double widths[2];
    default_widths_2d(header, widths);
    // Hz become points here: a width of 20 Hz at 2.5 Hz per point gives 8.
    const double half[2] = {widths[0] / hz1, widths[1] / hz2};
    // Each peak takes five values; used below are the positions at offsets 0 and 1 and the widths
    // in points at 3 and 4.
    std::vector<double> params(5 * static_cast<std::size_t>(count) + 1, 0.0);
    // The fit takes a pointer to a region it may modify, so it gets a copy and the caller's stays
    // as it was.
    Region fit_region = *region;
    const int result = peak_fit_2d(*header, matrix.data(), positions.data(), count, half, &fit_region, 1, 0.0,
                                   params.data(), nullptr, nullptr, nullptr, nullptr, nullptr, 5.0, 0);
    // Swapping with an empty vector gives the memory back at once; clear would keep the capacity.
    std::vector<std::int32_t>().swap(matrix);
    if (result < 0) return -1;
    *fractionW1 = 0.0;
    *fractionW2 = 0.0;
    int best = 0;
    double best_product = 0.0;
    for (int k = 0; k < count; ++k) {
        const double* p = params.data() + 5 * static_cast<std::size_t>(k);
        // Distances of 2 and 3 points give 6 and distances of 1 and 5 give 5, so the second peak
        // is chosen; a tie keeps the earlier one.
        const double product = std::fabs(p[0] - targetW1) * std::fabs(p[1] - targetW2);
        if (k == 0 || product < best_product) {
            best = k;
            best_product = product;
        }
    }
    // A fit that reports success without usable widths is no measurement.
    const double h1 = params[5 * static_cast<std::size_t>(best) + 3], h2 = params[5 * static_cast<std::size_t>(best) + 4];
    // Written in negated form so that a NaN width is refused as well.
    if (!(h1 > 0.0) || !(h2 > 0.0)) return -1;
    *widthW1 = h1 * hz1;
    *widthW2 = h2 * hz2;
    return 0;
}

// In the 2D case fraction2D and width1 receive axis 1 while fraction and width receive axis 2. The
// 1D case uses targetB, fraction and width and ignores the others. Null outputs are refused by the
// function called.
int fit_peak_in_region(SpectrumHeader* header, const Region* region, double targetA, double targetB,
                       double* fraction2D, double* width1, double* fraction, double* width) {
    if (header == nullptr || region == nullptr) return -1;
    switch (header->dim_code) {
        case 1:
            return fit_peak_in_region_1d(header, region, nullptr, targetB, fraction, width);
        case 2:
            return fit_peak_in_region_2d(header, region, targetA, targetB, fraction2D, width1, fraction, width);
        default:
            return -1;
    }
}
