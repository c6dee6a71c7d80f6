#include "data/noise.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "data/axis_units.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "toolkit/checked_number.h"
#include "data/io_read_check.h"
#include "data/region.h"
#include "data/services.h"
#include "toolkit/WUtils.h"
#include "toolkit/l_proc_lib.h"

namespace {

bool is_2d(const SpectrumHeader* h) { return h->dim_code == 2 || h->dim_code == 64; }

// The 2D data file: the caller's descriptor, or one opened here and closed
// with the object.
class DataFile {
public:
    DataFile(SpectrumHeader* h, int fd) : fd_(fd) {
        if (fd_ < 0) {
            fd_ = io_open_2d_data(h);
            own_ = fd_ >= 0;
        }
    }
    ~DataFile() {
        if (own_) ::close(fd_);
    }
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
    bool own_ = false;
};

// Regions up to this many points are read into a buffer that the thread
// keeps for its next measurement; larger ones get a buffer of their own.
constexpr std::size_t kKeptRegionPoints = std::size_t{16} << 20;

// Room for n points, kept for reuse when it is not too large. Empty without
// memory.
std::span<std::int32_t> region_room(std::size_t n, std::unique_ptr<std::int32_t[]>* own) {
    thread_local std::unique_ptr<std::int32_t[]> kept;
    thread_local std::size_t kept_size = 0;
    try {
        if (n <= kept_size) return {kept.get(), n};
        if (n <= kKeptRegionPoints) {
            kept.reset();
            kept_size = 0;
            kept = std::make_unique_for_overwrite<std::int32_t[]>(n);
            kept_size = n;
            return {kept.get(), n};
        }
        *own = std::make_unique_for_overwrite<std::int32_t[]>(n);
        return {own->get(), n};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// Reads a 2D region at full resolution: the header's grid is set to the
// region's size for the read and put back afterwards. own holds the buffer
// of a region too large to keep. Empty when the region cannot be read.
std::span<const std::int32_t> read_region_2d(SpectrumHeader* h, const Region& region, int fd,
                                             std::unique_ptr<std::int32_t[]>* own) {
    const std::int64_t rows = static_cast<std::int64_t>(region.last_row) - region.first_row + 1;
    const std::int64_t cols = static_cast<std::int64_t>(region.last_col) - region.first_col + 1;
    if (rows < 1 || cols < 1) return {};
    const std::span<std::int32_t> out = region_room(static_cast<std::size_t>(rows * cols), own);
    if (out.empty()) return {};
    const std::int32_t saved[2] = {h->reduced_size[0], h->reduced_size[1]};
    h->reduced_size[0] = static_cast<std::int32_t>(rows);
    h->reduced_size[1] = static_cast<std::int32_t>(cols);
    const int rc = get_data_2d(h, &region, fd, out, nullptr);
    h->reduced_size[0] = saved[0];
    h->reduced_size[1] = saved[1];
    if (rc != 0) return {};
    return out;
}

// Noise level and largest positive value of a set of points (with
// positive_only, of its values above 0 in their order). The arithmetic is
// that of mean + factor x int_array_stddev over the kept values: the sum
// is taken exactly in 64 bits (equal to the running double sum while the
// magnitudes add up to no more than 2^53, else the running double sum is
// taken), and the squared deviations are added in order in double.
struct NoiseResult {
    double noise = 0.0;
    std::int32_t max = 0;
    bool any = false;  // some value was kept
};

// Exact integer sums of a run of points (any order gives the same result).
struct PointSums {
    std::int64_t positives = 0, sum = 0, sum_positive = 0;
    std::uint64_t magnitudes = 0;
    std::int32_t max = 0;  // largest value above 0, else 0
};

PointSums sums_of(const std::int32_t* v, std::size_t n) {
    PointSums p;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t x = v[i];
        const bool pos = x > 0;
        p.positives += pos;
        p.sum += x;
        p.sum_positive += pos ? x : 0;
        p.magnitudes += static_cast<std::uint64_t>(x < 0 ? -static_cast<std::int64_t>(x) : x);
        p.max = std::max(p.max, x);
    }
    return p;
}

// Regions of at least this many points are summed on the worker threads.
constexpr std::size_t kParallelSumPoints = std::size_t{1} << 20;
constexpr int kSumPieces = 32;

struct SumJob {
    std::span<const std::int32_t> v;
    PointSums piece[kSumPieces];
};

int sum_pieces(void* argument, int from, int to) {
    auto* job = static_cast<SumJob*>(argument);
    const std::size_t n = job->v.size();
    for (int k = from; k < to; ++k) {
        const std::size_t a = n * static_cast<std::size_t>(k) / kSumPieces;
        const std::size_t b = n * static_cast<std::size_t>(k + 1) / kSumPieces;
        job->piece[k] = sums_of(job->v.data() + a, b - a);
    }
    return 0;
}

PointSums sums_of(std::span<const std::int32_t> v) {
    if (v.size() < kParallelSumPoints) return sums_of(v.data(), v.size());
    SumJob job{v, {}};
    int result = 0;
    if (AppParallelChunks(sum_pieces, &job, 0, kSumPieces, &result) != 0) return sums_of(v.data(), v.size());
    PointSums all;
    for (const PointSums& p : job.piece) {
        all.positives += p.positives;
        all.sum += p.sum;
        all.sum_positive += p.sum_positive;
        all.magnitudes += p.magnitudes;
        all.max = std::max(all.max, p.max);
    }
    return all;
}

NoiseResult noise_of(std::span<const std::int32_t> v, bool positive_only, double factor) {
    const PointSums p = sums_of(v);
    std::int64_t kept = p.positives;
    const std::int64_t sum = p.sum, sum_pos = p.sum_positive;
    const std::uint64_t magnitudes = p.magnitudes;
    const std::int32_t max = p.max;
    NoiseResult r;
    r.max = max;
    if (!positive_only) kept = static_cast<std::int64_t>(v.size());
    if (kept == 0) return r;
    r.any = true;
    const int n = static_cast<int>(kept);
    const bool exact = v.size() <= (std::size_t{1} << 31) && magnitudes <= (std::uint64_t{1} << 53);
    double total = static_cast<double>(positive_only ? sum_pos : sum);
    if (!exact) {
        total = 0.0;
        for (const std::int32_t x : v)
            if (!positive_only || x > 0) total += x;
    }
    const double mean = total / n;
    double sq = 0.0;
    if (positive_only) {
        for (const std::int32_t x : v) {
            // Adding 0.0 for a value left out keeps the sum as it was.
            const double d = x > 0 ? x - mean : 0.0;
            sq += d * d;
        }
    } else {
        for (const std::int32_t x : v) sq += (x - mean) * (x - mean);
    }
    r.noise = mean + factor * std::sqrt(sq / n);
    return r;
}

// Moves a ppm pair (higher, lower) that lies wholly outside an axis onto a
// strip at its edge.
void move_onto_axis(const SpectrumHeader* h, int axis, float strip, float* hi, float* lo) {
    const float low = h->low_edge[axis];
    const float left = low + h->width[axis];
    if (left < *lo) {
        *hi = left;
        *lo = left - strip;
    } else if (*hi < low) {
        *hi = low + strip;
        *lo = low;
    }
}

std::int64_t region_points(const SpectrumHeader* h, const Region& r) {
    const std::int64_t cols = static_cast<std::int64_t>(r.last_col) - r.first_col + 1;
    if (!is_2d(h)) return cols;
    return (static_cast<std::int64_t>(r.last_row) - r.first_row + 1) * cols;
}

}  // namespace

double data_region_noise_ex(SpectrumHeader* dataset, std::span<const std::int32_t> points,
                            float a, float b, float c, float d, int positive_only,
                            double factor, int fd, int prefer_max) {
    if (!dataset) return 0.0;
    Region region{1, 1, 1, 1};
    double noise = 0.0;
    double max = 0.0;
    if (dataset->dim_code == 1) {
        move_onto_axis(dataset, 0, 0.2f, &c, &d);
        region_ppm_to_points(dataset, &region, a, b, c, d);
        const std::int64_t n = region_points(dataset, region);
        if (n < 4) return 0.0;
        std::vector<std::int32_t> own;
        if (points.empty()) {
            if (io_check_1d_size(dataset) != 0) return 0.0;
            try {
                own.resize(static_cast<std::size_t>(std::max(dataset->SI[0], 0)));
            } catch (const std::bad_alloc&) {
                return 0.0;
            }
            if (io_read_1d(dataset, own) != 0) return 0.0;
            points = own;
        }
        if (static_cast<std::int64_t>(points.size()) < region.last_col) return 0.0;
        const auto v = points.subspan(static_cast<std::size_t>(region.first_col - 1),
                                      static_cast<std::size_t>(n));
        const NoiseResult r = noise_of(v, false, factor);
        noise = r.noise;
        max = r.max;
        dataset->YMAX_p = r.max;
    } else if (is_2d(dataset)) {
        move_onto_axis(dataset, 1, 0.5f, &c, &d);
        move_onto_axis(dataset, 0, 0.5f, &a, &b);
        region_ppm_to_points(dataset, &region, a, b, c, d);
        // The box's limits may come in either order.
        if (region.first_row > region.last_row) std::swap(region.first_row, region.last_row);
        if (region.first_col > region.last_col) std::swap(region.first_col, region.last_col);
        DataFile file(dataset, fd);
        if (file.fd() < 0) return 0.0;
        if (region_points(dataset, region) < 4) return 0.0;
        std::unique_ptr<std::int32_t[]> own;
        const auto v = read_region_2d(dataset, region, file.fd(), &own);
        if (!v.empty()) {
            const NoiseResult r = noise_of(v, positive_only != 0, factor);
            noise = r.any ? r.noise : 0.0;
            max = r.max;
            dataset->YMAX_p = r.max;
        }
    } else {
        return 0.0;
    }
    return prefer_max && max > noise ? max : noise;
}

double data_region_noise(SpectrumHeader* dataset, float a, float b, float c, float d,
                         int positive_only, double factor, int fd, int prefer_max) {
    return data_region_noise_ex(dataset, {}, a, b, c, d, positive_only, factor, fd, prefer_max);
}

double data_region_noise_buf(SpectrumHeader* dataset, std::span<const std::int32_t> points,
                             float c, float d, int positive_only, double factor,
                             int prefer_max) {
    if (points.empty()) return 0.0;
    return data_region_noise_ex(dataset, points, 0.0f, 0.0f, c, d, positive_only, factor, -1,
                                prefer_max);
}

int noise_level_as_int(double level) { return truncate_held<int>(level); }

int spectrum_corner_noise(SpectrumHeader* dataset, int fd, double factor) {
    if (!dataset || !is_2d(dataset)) return 0;
    const float r = 0.1f * static_cast<float>(dataset->SI[0]);
    const float c = 0.1f * static_cast<float>(dataset->SI[1]);
    const float si0 = static_cast<float>(dataset->SI[0]);
    const float si1 = static_cast<float>(dataset->SI[1]);
    auto value = [&](int axis, float point) {
        float v = 0.0f;
        unit_point_to_value(dataset, axis, point, &v);
        return v;
    };
    auto corner = [&](float r1, float r2, float c1, float c2) {
        const double n = data_region_noise(dataset, value(1, r1), value(1, r2), value(2, c1),
                                           value(2, c2), 1, factor, fd, 1);
        return noise_level_as_int(n);
    };
    const int first = corner(si0 - r, si0, 1.0f, c);
    const int second = corner(1.0f, r, si1 - c, si1);
    return std::max(first, second);
}

int spectrum_edge_noise_level(const SpectrumHeader* dataset, std::span<const std::int32_t> points,
                              double factor) {
    if (!dataset || dataset->SI[0] < 100) return 0;
    const std::int64_t k = dataset->SI[0] / 100;
    if (static_cast<std::int64_t>(points.size()) < 5 * k) return 0;
    const double level = int_array_noise_level(points.data() + 3 * k, static_cast<int>(2 * k), factor);
    return noise_level_as_int(level);
}

int data_region_max(SpectrumHeader* dataset, float a, float b, float c, float d, int fd) {
    if (!dataset) return 0;
    Region region{1, 1, 1, 1};
    region_ppm_to_points(dataset, &region, a, b, c, d);
    if (dataset->dim_code == 1) {
        const std::int64_t n = region_points(dataset, region);
        if (n < 4) return 0;
        std::vector<std::int32_t> v;
        if (io_check_1d_size(dataset) != 0) return 0;
        try {
            v.resize(static_cast<std::size_t>(std::max(dataset->SI[0], 0)));
        } catch (const std::bad_alloc&) {
            return 0;
        }
        if (io_read_1d(dataset, v) != 0 || static_cast<std::int64_t>(v.size()) < region.last_col)
            return 0;
        return int_array_max(v.data() + region.first_col - 1, static_cast<int>(n));
    }
    if (!is_2d(dataset)) return 0;
    DataFile file(dataset, fd);
    if (file.fd() < 0 || region_points(dataset, region) < 4) return 0;
    std::unique_ptr<std::int32_t[]> own;
    const auto v = read_region_2d(dataset, region, file.fd(), &own);
    if (v.empty()) return 0;
    return int_array_max(v.data(), static_cast<int>(v.size()));
}
