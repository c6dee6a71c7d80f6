/*
 * Estimates the line width of a spectrum from its narrowest well-fitted peak. Noise at the edges
 * sets the pick threshold; picks in exclusion regions or below a tenth of the strongest are
 * dropped, and the rest are fitted in small windows by parallel workers. The narrowest result
 * picks one peak, which is fitted again in a wider window, and that last fit supplies the returned
 * values. Failed fits are marked with -1 in the shared arrays. Reading may change the header, so
 * the work runs on copies and just the tile layout goes back.
 */
#include "peaks/linewidth.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "data/fb_lib.h"
#include "data/io_read.h"
#include "data/noise.h"
#include "data/region.h"
#include "display/multi_window.h"
#include "display/window_lib.h"
#include "numerics/services.h"
#include "patterns/list_lib.h"
#include "peaks/peak_file_pick.h"
#include "peaks/peak_filters.h"
#include "peaks/peak_lists.h"
#include "peaks/peak_region_fit.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"

namespace {

constexpr double kStartWidth = 2.0;
constexpr double kStartFraction = 0.8;
// Points on each side of the centre: a peak at 100 is fitted over 95 to 105, 11 points.
constexpr int kWindowHalf = 5;

float point_value(const SpectrumHeader* h, int axis, double point) {
    float v = 0.0f;
    unit_point_to_value(h, axis, static_cast<float>(point), &v);
    return v;
}

// What the workers share; each writes only its own indices.
struct LinewidthJob {
    int fd = -1;
    // The four arrays belong to the caller and have one element per peak; the job just borrows
    // them, so they must outlive the parallel run.
    double* f1_width = nullptr;
    double* width = nullptr;
    double* f1_fraction = nullptr;
    double* fraction = nullptr;
    const PeakRecord* peaks = nullptr;
    const SpectrumHeader* header = nullptr;
    const std::int32_t* data = nullptr;  // 1D: the spectrum, read once
};

void fit_one_peak(const LinewidthJob& job, SpectrumHeader& header, int k) {
    const PeakRecord& p = job.peaks[k];
    // Quality 0 switches a peak off: its widths become -1, which narrowest_fitted_peak passes
    // over, and its fractions stay untouched.
    if (p.quality == 0.0) {
        job.f1_width[k] = job.width[k] = -1.0;
        return;
    }
    job.f1_fraction[k] = job.fraction[k] = kStartFraction;
    job.f1_width[k] = job.width[k] = kStartWidth;
    int result = -1;
    if (header.dim_code == 1) {
        // In 1D records w1 holds the point; adding 0.5 and taking the floor gives the nearest one,
        // 41.6 becoming 42.
        const int centre = static_cast<int>(std::floor(p.w1 + 0.5));
        Region window{1, 1, centre - kWindowHalf, centre + kWindowHalf};
        region_clamp(&header, &window);
        // Fills just width and fraction; after a 1D success the f1 arrays keep their start values.
        result = fit_peak_in_region_1d(&header, &window, job.data, 0.0, &job.fraction[k], &job.width[k]);
    } else {
        const int row = static_cast<int>(std::floor(p.w1 + 0.5));
        const int col = static_cast<int>(std::floor(p.w2 + 0.5));
        Region window{row - kWindowHalf, row + kWindowHalf, col - kWindowHalf, col + kWindowHalf};
        region_clamp(&header, &window);
        result = fit_peak_in_region_2d(&header, &window, p.w1, p.w2, &job.f1_fraction[k], &job.f1_width[k],
                                       &job.fraction[k], &job.width[k]);
    }
    // Clears start values or half-finished results that would otherwise look like a narrow peak.
    if (result != 0) job.f1_width[k] = job.width[k] = job.f1_fraction[k] = job.fraction[k] = -1.0;
}

int linewidth_chunk(void* argument, int from, int to) {
    const auto* job = static_cast<const LinewidthJob*>(argument);
    // A header of this thread's own: the readers change some of its fields.
    SpectrumHeader header = *job->header;
    for (int k = from; k < to; ++k) fit_one_peak(*job, header, k);
    // Failed fits show up in the arrays, not here, so one bad peak does not fail the run.
    return 0;
}

// The picks of the whole stored spectrum as records (1D: w1 holds the point).
int picked_records(SpectrumHeader* header, int fd, int threshold, std::vector<PeakRecord>* records) {
    auto list = std::make_unique<ColumnPeakList>();
    int n = 0;
    if (pick_peaks_from_data(nullptr, header, list.get(), &n, threshold, 0, fd, kPickBothSigns, 0, 0) != 0) return -1;
    // Two fewer records than the pick reports: n = 12 gives 10, and n below 2 gives none.
    const int entries = std::max(n - 2, 0);
    try {
        // Sized first, because the conversion below writes into the existing elements.
        records->assign(static_cast<std::size_t>(entries), PeakRecord{});
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    if (entries > 0 &&
        clist_to_peaks(std::span<const std::int32_t>(list->data, 3 * kPlistLength), entries, kPlistLength, *records,
                       0) < 0)
        return -1;
    return 0;
}

// Bounds lo .. hi (nearest points of two axis values), widened by 5 points
// on each side when fewer than 10 apart.
void window_bounds(const SpectrumHeader* h, int axis, float high_value, float low_value, std::int32_t* lo,
                   std::int32_t* hi) {
    unit_value_to_point_int(h, axis, high_value, lo);
    unit_value_to_point_int(h, axis, low_value, hi);
    // The points can come out in either order, so the widening goes outwards both ways: 100 and
    // 104 become 95 and 109, while 104 and 100 become 109 and 95.
    if (std::abs(*hi - *lo) < 10) {
        if (*lo <= *hi) {
            *lo -= 5;
            *hi += 5;
        } else {
            *lo += 5;
            *hi -= 5;
        }
    }
}

// The tile layout of from into to. A data set of large tiles is re-tiled on
// disk by its first read, and an older layout no longer reads it.
void keep_tile_layout(const SpectrumHeader& from, SpectrumHeader* to) {
    to->XDIM[0] = from.XDIM[0];
    to->XDIM[1] = from.XDIM[1];
    to->submatrix_bytes = from.submatrix_bytes;
}
struct LayoutBack {
    const SpectrumHeader& from;
    SpectrumHeader* to;
    // Being a destructor, it hands the layout back on each way out of the function, early errors
    // included.
    ~LayoutBack() { keep_tile_layout(from, to); }
};

}  // namespace

int narrowest_fitted_peak(int dim_code, std::span<const double> f1_width, std::span<const double> width) {
    int best = -1;
    double best_value = 0.0;
    for (std::size_t k = 0; k < width.size(); ++k) {
        const double f1 = k < f1_width.size() ? f1_width[k] : 0.0;
        // Written as a negated test so that NaN is refused along with zero and -1. In 2D both
        // widths must be positive, and a missing f1 width counts as 0.
        if (!(width[k] > 0.0) || (dim_code != 1 && !(f1 > 0.0))) continue;
        // 2D peaks compare by the product of the widths: 3 by 4 (12) beats 2 by 7 (14). On a tie
        // the earlier peak stays.
        const double v = dim_code == 1 ? width[k] : width[k] * f1;
        if (best < 0 || v < best_value) {
            best = static_cast<int>(k);
            best_value = v;
        }
    }
    return best;
}

void linewidth_final_window(const SpectrumHeader* h, const PeakRecord& peak, Region* window) {
    *window = Region{1, 1, 1, 1};
    if (h->dim_code == 1) {
        const float ppm = point_value(h, 1, peak.w1);
        // The window reaches 0.05 ppm to each side here and on axis 2 of a 2D spectrum, but 3 ppm
        // on its axis 1.
        window_bounds(h, 1, ppm + 0.05f, ppm - 0.05f, &window->first_col, &window->last_col);
    } else {
        const float ppm2 = point_value(h, 2, peak.w2);
        const float ppm1 = point_value(h, 1, peak.w1);
        window_bounds(h, 2, ppm2 + 0.05f, ppm2 - 0.05f, &window->first_col, &window->last_col);
        window_bounds(h, 1, ppm1 + 3.0f, ppm1 - 3.0f, &window->first_row, &window->last_row);
    }
    // Comes last because the bounds, above all after widening, can lie beyond the spectrum.
    region_clamp(h, window);
}

int estimate_edge_noise(SpectrumHeader* header, int fd, double factor) {
    if (header == nullptr) return 0;
    if (header->dim_code == 1) {
        const double n = header->SI[0];
        // Takes the outer eighth at each end: with 1024 points, 1 to 128 and 896 to 1024. The
        // larger noise wins, so the noisier end sets the threshold.
        const double eighth = 0.125 * n;
        const double a = data_region_noise(header, 0.0f, 0.0f, point_value(header, 1, 1.0),
                                           point_value(header, 1, eighth), 1, factor, fd, 0);
        const double b = data_region_noise(header, 0.0f, 0.0f, point_value(header, 1, n - eighth),
                                           point_value(header, 1, n), 1, factor, fd, 0);
        return std::max(noise_level_as_int(a), noise_level_as_int(b));
    }
    const double rows = header->SI[0], cols = header->SI[1];
    const double r8 = 0.125 * rows, c8 = 0.125 * cols;
    auto corner = [&](double r1, double r2, double c1, double c2) {
        const double v = data_region_noise(header, point_value(header, 1, r1), point_value(header, 1, r2),
                                           point_value(header, 2, c1), point_value(header, 2, c2), 1, factor, fd, 1);
        return noise_level_as_int(v);
    };
    // Two opposite corners: with 512 rows and 1024 columns, rows 448 to 512 by columns 1 to 128,
    // and rows 1 to 64 by columns 896 to 1024.
    return std::max(corner(rows - r8, rows, 1.0, c8), corner(1.0, r8, cols - c8, cols));
}

int keep_peaks_above(std::vector<PeakRecord>* peaks, int* count, double limit) {
    if (peaks == nullptr || count == nullptr) return -1;
    const int n = std::min<int>(*count, static_cast<int>(peaks->size()));
    // Collected apart and moved in at the end, so running out of memory leaves the caller's peaks
    // and count as they were. The order of the kept peaks does not change.
    std::vector<PeakRecord> kept;
    try {
        for (int k = 0; k < n; ++k)
            if ((*peaks)[static_cast<std::size_t>(k)].intensity >= limit) kept.push_back((*peaks)[static_cast<std::size_t>(k)]);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    *count = static_cast<int>(kept.size());
    *peaks = std::move(kept);
    return 0;
}

int fit_peaks_parallel(const SpectrumHeader* header, int fd, const PeakRecord* peaks, int count, double* f1_width,
                       double* width, double* f1_fraction, double* fraction) {
    if (header == nullptr || count < 0 || (count > 0 && (peaks == nullptr || f1_width == nullptr ||
                                                         width == nullptr || f1_fraction == nullptr ||
                                                         fraction == nullptr)))
        return -1;
    // No peaks is a success, and the pointers may then be null.
    if (count == 0) return 0;
    LinewidthJob job;
    job.fd = fd;
    job.f1_width = f1_width;
    job.width = width;
    job.f1_fraction = f1_fraction;
    job.fraction = fraction;
    job.peaks = peaks;
    job.header = header;
    // A 1D spectrum is read once for all workers.
    std::vector<std::int32_t> points;
    if (header->dim_code == 1) {
        // The read gets its own copy because the caller's header is const.
        SpectrumHeader copy = *header;
        try {
            points.resize(static_cast<std::size_t>(std::max(copy.SI[0], 0)));
        } catch (const std::bad_alloc&) {
            return out_of_memory();
        }
        if (points.empty() || io_read_1d(&copy, points) != 0) return -1;
        job.data = points.data();
    }
    int result = 0;
    // Reports trouble in running the chunks; whether a given peak was fitted has to be read from
    // its width.
    if (AppParallelChunks(&linewidth_chunk, &job, 0, count, &result) != 0 || result < 0) return -1;
    return 0;
}

int determine_linewidth(SpectrumHeader* header, int fd, double* f1_width, double* f1_fraction, double* width,
                        double* fraction) {
    if (header == nullptr || f1_width == nullptr || f1_fraction == nullptr || width == nullptr || fraction == nullptr)
        return -1;
    // The readers below change display fields of the header: work on a copy,
    // whose tile layout goes back to the caller.
    SpectrumHeader h = *header;
    // Declared after h, so it is destroyed before it and can still read h's layout.
    const LayoutBack layout_back{h, header};
    const int threshold = estimate_edge_noise(&h, fd, 5.0);
    std::vector<PeakRecord> peaks;
    if (picked_records(&h, fd, threshold, &peaks) != 0) return -1;
    int count = static_cast<int>(peaks.size());
    ExclusionRegion regions[kExclusionSlots] = {};
    int region_count = 0;
    if (numerics_get_auto_exclusions(&h, 1, 1, nullptr, 1, regions, &region_count, nullptr) >= 0 && region_count > 0)
        exclude_peaks_in_regions(&h, peaks.data(), &count, regions, std::min(region_count, kExclusionSlots));
    // Cuts off the records beyond the reduced count, so that the maximum below is taken from the
    // remaining peaks.
    peaks.resize(static_cast<std::size_t>(count));
    // A strongest intensity of 5000 gives a limit of 500. The comparison is signed, so negative
    // peaks fall below any positive limit.
    const double limit = 0.1 * max_abs_intensity(peaks);
    if (keep_peaks_above(&peaks, &count, limit) != 0) return -1;
    if (count == 0) return -1;
    // fit_one_peak skips peaks of quality 0, so each remaining one is switched on here.
    for (PeakRecord& p : peaks) p.quality = 1.0;
    std::vector<double> w1, w, f1, f;
    try {
        w1.assign(static_cast<std::size_t>(count), kStartWidth);
        w.assign(static_cast<std::size_t>(count), kStartWidth);
        f1.assign(static_cast<std::size_t>(count), kStartFraction);
        f.assign(static_cast<std::size_t>(count), kStartFraction);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    if (fit_peaks_parallel(&h, fd, peaks.data(), count, w1.data(), w.data(), f1.data(), f.data()) != 0) return -1;
    const int best = narrowest_fitted_peak(h.dim_code, w1, w);
    if (best < 0) return -1;
    const PeakRecord chosen = peaks[static_cast<std::size_t>(best)];
    // The final window around the chosen peak (2D: targets w1 and w2).
    Region window{};
    linewidth_final_window(&h, chosen, &window);
    // In 1D both targets are the same point, taken from w1.
    const double target_a = chosen.w1, target_b = h.dim_code == 1 ? chosen.w1 : chosen.w2;
    // A fresh copy for the last fit, with the tile layout the readers left.
    const SpectrumHeader read = h;
    h = *header;
    // The data on disk may have been re-tiled since the caller's header was filled. Without this
    // the last fit would read with the old layout, and layout_back would hand that old one back.
    keep_tile_layout(read, &h);
    // The first write to the caller's outputs, so earlier failures leave them unchanged.
    const int result = fit_peak_in_region(&h, &window, target_a, target_b, f1_fraction, f1_width, fraction, width);
    return result == 0 ? 0 : -1;
}
