/*
 * Combines a list of spectra point by point into one result and stores it as a new spectrum. The
 * first spectrum of the list is the reference: its axes become those of the result, and its
 * weighted points are the starting values. algebra_weights reads the headers and derives the
 * weights, algebra_compute folds the other spectra into an array of doubles, and
 * algebra_write_result scales that array to 32-bit integers with a power-of-two exponent. Spectra
 * on the reference's axes are combined directly in blocks, while the others are resampled first;
 * the point loops are split over ranges for parallel work. Names, weights and headers are parallel
 * lists, so one index must mean the same spectrum in each.
 */
#include "tools/algebra_engine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "data/io_base.h"
#include "data/io_base_2.h"
#include "data/io_read.h"
#include "data/korv_par_lib.h"
#include "display/multi_window.h"
#include "display/window_lib.h"
#include "platform/file_replace.h"
#include "toolkit/WReport.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"

namespace {

// Largest stored value, kept as a double so that scaled intensities can be compared and clamped
// before they are narrowed to int32_t.
constexpr double kAlgMaxInt = 2147483647.0;
// Bytes of stored points held at once while spectra on the reference's axes
// are combined in blocks.
constexpr int64_t kAlgBlockBytes = int64_t{64} << 20;
// Cap on the spectra per block when the points are few: 65536 points take 256 KiB, so 256 spectra
// would fit into kAlgBlockBytes, but 64 are held.
constexpr int kAlgBlockMost = 64;

// Number of the allocation that is to fail next, 0 for none. It is atomic because the test and the
// reset must be one step.
std::atomic<int> g_alg_fail_next{0};

bool alg_is_2d(const SpectrumHeader& h) { return h.dim_code == 2 || h.dim_code == 64; }

void alg_unable_to_read(const char* path) {
    char text[kAlgebraPathSize + 32];
    std::snprintf(text, sizeof text, kAlgebraUnableToRead, path);
    msg_info(text);
}

// The combine functions R = f(R, X).
enum class AlgCombine { kAdd, kMax, kMin, kSimilarity };

// Linear combination, sum, mean and statistics share the additive pass; they differ in their
// weights and in what algebra_compute does after the pass.
AlgCombine alg_combine_of(int op) {
    switch (op) {
        case kAlgebraUpper: return AlgCombine::kMax;
        case kAlgebraLower: return AlgCombine::kMin;
        case kAlgebraSimilarity: return AlgCombine::kSimilarity;
        default: return AlgCombine::kAdd;
    }
}

// r1 and r2 matter for similarity alone and depend on the spectrum being combined, so they are set
// in a job's own copy of these parameters.
struct AlgCombineParams {
    AlgCombine kind = AlgCombine::kAdd;
    double r1 = 0.0, r2 = 0.0, min_ratio = 0.0;
};

// r is the running result and x the value with its weight already applied. For similarity the
// return value is a ratio, which becomes r for the next spectrum.
inline double alg_apply(const AlgCombineParams& p, double r, double x) {
    switch (p.kind) {
        case AlgCombine::kAdd: return r + x;
        case AlgCombine::kMax: return x > r ? x : r;
        case AlgCombine::kMin: return x < r ? x : r;
        case AlgCombine::kSimilarity: return algebra_similarity(r, x, p.r1, p.r2, p.min_ratio);
    }
    return r;
}

// A block of spectra on the reference's axes combined into R over point
// ranges, spectrum by spectrum within each point.
struct AlgBlockJob {
    AlgCombineParams params;
    double* result = nullptr;
    double* deviations = nullptr;  // statistics: D += (R - x)^2 instead
    const std::vector<std::vector<int32_t>>* points = nullptr;
    // Indexed by position within the block, like points, not by position in the list of spectra.
    const double* weights = nullptr;
    int count = 0;
};

// Writes only the elements from..to-1, so workers on separate ranges need no lock. The additions
// at one point follow the list order however the range is split, which keeps the rounding
// independent of the number of chunks.
int alg_block_range(void* argument, int from, int to) {
    const AlgBlockJob& b = *static_cast<const AlgBlockJob*>(argument);
    for (int s = 0; s < b.count; ++s) {
        const int32_t* x = (*b.points)[static_cast<std::size_t>(s)].data();
        const double w = b.weights[s];
        // Tested before the kind, because statistics also runs as kAdd: without this branch the
        // second pass would add the spectra to the finished mean again.
        if (b.deviations != nullptr) {
            for (int j = from; j < to; ++j) {
                const double d = b.result[j] - w * x[j];
                b.deviations[j] += d * d;
            }
        } else if (b.params.kind == AlgCombine::kAdd) {
            for (int j = from; j < to; ++j) b.result[j] += w * x[j];
        } else {
            for (int j = from; j < to; ++j) b.result[j] = alg_apply(b.params, b.result[j], w * x[j]);
        }
    }
    return 0;
}

// Reading of a block's spectra, one item per spectrum.
struct AlgReadJob {
    SpectrumHeader* headers = nullptr;
    const int* indices = nullptr;
    std::vector<std::vector<int32_t>>* points = nullptr;
};

// A failed spectrum does not stop the rest of the range; the caller learns only that something
// failed and finds out which one itself.
int alg_read_item(void* argument, int from, int to) {
    AlgReadJob& r = *static_cast<AlgReadJob*>(argument);
    int failed = 0;
    for (int s = from; s < to; ++s) {
        SpectrumHeader& h = r.headers[r.indices[s]];
        std::vector<int32_t>& p = (*r.points)[static_cast<std::size_t>(s)];
        // io_read_1d fills a buffer that must already hold SI[0] points, so a buffer that is too
        // short counts as a failure before anything is read.
        if (static_cast<int64_t>(p.size()) < h.SI[0] || io_read_1d(&h, p) != 0) failed = 1;
    }
    return failed ? -1 : 0;
}

// A spectrum on other axes resampled onto reference points over a range.
struct AlgResampleJob {
    AlgCombineParams params;
    const SpectrumHeader* reference = nullptr;
    const SpectrumHeader* header = nullptr;
    std::span<const double> data;
    double* result = nullptr;
    double* deviations = nullptr;
    // First row, end row, first column, end column on the reference, 0-based with the ends
    // excluded, as algebra_overlap_range fills it.
    int range[4] = {};
    // Length of a result row, the stride from one row to the next.
    int columns = 0;
    bool two_d = false;
};

double alg_resampled(const AlgResampleJob& job, int row, int col) {
    return job.two_d ? algebra_resample_2d(job.reference, job.header, row, col, job.data)
                     : algebra_resample_1d(job.reference, job.header, col, job.data);
}

// Rows (2D) or columns (1D) from..to of the range.
int alg_resample_range(void* argument, int from, int to) {
    const AlgResampleJob& job = *static_cast<const AlgResampleJob*>(argument);
    auto one = [&job](int row, int col) {
        // Widened before the multiplication so that row times columns cannot overflow an int. In
        // 1D the row is 0 and the index is the column.
        const int64_t j = static_cast<int64_t>(row) * job.columns + col;
        const double v = alg_resampled(job, row, col);
        if (job.deviations != nullptr) {
            const double d = job.result[j] - v;
            job.deviations[j] += d * d;
        } else {
            job.result[j] = alg_apply(job.params, job.result[j], v);
        }
    };
    for (int i = from; i < to; ++i) {
        if (job.two_d) {
            for (int c = job.range[2]; c < job.range[3]; ++c) one(i, c);
        } else {
            one(0, i);
        }
    }
    return 0;
}

// Splits the rows in 2D and the points in 1D, so that each result element belongs to one chunk. A
// failure to run the chunks gives -1, otherwise their own code is returned.
int alg_run_resampled(AlgResampleJob& job) {
    int rc = 0;
    if (job.two_d) return AppParallelChunks(alg_resample_range, &job, job.range[0], job.range[1], &rc) == 0 ? rc : -1;
    return AppParallelChunks(alg_resample_range, &job, job.range[2], job.range[3], &rc) == 0 ? rc : -1;
}

// Sums A (result) and B (resampled) over the range, for similarity.
void alg_similarity_sums(const AlgResampleJob& job, double* a, double* b) {
    *a = 0.0;
    *b = 0.0;
    // A 1D spectrum counts as one row. This pass must finish before the combination starts,
    // because that overwrites the result values summed here.
    const int r0 = job.two_d ? job.range[0] : 0;
    const int r1 = job.two_d ? job.range[1] : 1;
    for (int r = r0; r < r1; ++r) {
        for (int c = job.range[2]; c < job.range[3]; ++c) {
            *a += job.result[static_cast<int64_t>(r) * job.columns + c];
            *b += alg_resampled(job, r, c);
        }
    }
}

// Ratios that bring the two spectra to the same total: sums of 4 and 2 give r1 = 2 and r2 = 0.5. A
// zero sum gives a ratio of 0 in place of a division by zero.
void alg_ratios(double a, double b, AlgCombineParams* p) {
    p->r1 = b != 0.0 ? a / b : 0.0;
    p->r2 = a != 0.0 ? b / a : 0.0;
}

// Sizes and zeroes a vector, turning lack of memory into false so that the caller can choose its
// message. The number which identifies the call for algebra_fail_next_allocation: 1 is the result,
// 2 the squared deviations, 3 the integers to store.
template <class T>
bool alg_assign(std::vector<T>* v, std::size_t n, int which) {
    if (algebra_allocation_fails(which)) return false;
    try {
        v->assign(n, T{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Sum of the stored points inside the normalisation region.
int alg_region_sum(SpectrumHeader* h, const float* region, double* sum) {
    std::vector<int32_t> points;
    if (algebra_read_ints(h, &points) != 0) return -1;
    Region r{1, 1, 1, 1};
    *sum = 0.0;
    if (alg_is_2d(*h)) {
        // The region holds the column limits in elements 0 and 1 and the row limits in 2 and 3, so
        // the pairs are passed in swapped order.
        region_ppm_to_points(h, &r, region[2], region[3], region[0], region[1]);
        // The converted limits are 1-based and inclusive and may come in either order; sorting
        // them keeps the loops from being empty.
        const int r0 = std::min(r.first_row, r.last_row), r1 = std::max(r.first_row, r.last_row);
        const int c0 = std::min(r.first_col, r.last_col), c1 = std::max(r.first_col, r.last_col);
        for (int row = r0; row <= r1; ++row)
            for (int c = c0; c <= c1; ++c) *sum += points[static_cast<std::size_t>(row - 1) * h->SI[1] + (c - 1)];
    } else {
        region_ppm_to_points(h, &r, 0.0, 0.0, region[0], region[1]);
        for (int c = r.first_col; c <= r.last_col; ++c) *sum += points[static_cast<std::size_t>(c - 1)];
    }
    return 0;
}

// Fractional point of the other header's axis for a reference point.
bool alg_map_point(const SpectrumHeader* reference, const SpectrumHeader* header, int axis, float point,
                   double* out) {
    // The way leads through the axis unit: reference point to value, then value to point on the
    // other axis. A failed conversion leaves *out unset, and the resampling functions then return
    // 0.
    float value = 0.0f, other = 0.0f;
    if (unit_point_to_value(reference, axis, point, &value) != 0) return false;
    if (unit_value_to_point(header, axis, value, &other) != 0) return false;
    *out = other;
    return true;
}

// Weight of index m (0-based) of an axis for the cell [lo, hi] given in
// 1-based fractional points: the overlap of [m + 0.5, m + 1.5] with it.
double alg_cell_weight(int m, double lo, double hi) {
    // For a cell from 2.2 to 3.8, index 1 covers 1.5 to 2.5 and gets 0.3, index 2 gets 1.0 and
    // index 3 gets 0.3; together they give the cell width of 1.6.
    const double a = std::max(lo, m + 0.5), b = std::min(hi, m + 1.5);
    return b > a ? b - a : 0.0;
}

}  // namespace

// --- names and jobs -----------------------------------------------------------------

const char* algebra_op_name(int code) {
    // Names more operations than algebra_compute accepts: the two quantifications and the random
    // combination are refused there. An unknown code gives a single blank, never null.
    switch (code) {
        case kAlgebraLinear: return "linear combination";
        case kAlgebraSum: return "sum spectra";
        case kAlgebraMean: return "mean spectrum calculation";
        case kAlgebraUpper: return "upper envelope";
        case kAlgebraLower: return "lower envelope";
        case kAlgebraStatistics: return "statistics";
        case kAlgebraSimilarity: return "similarity calculation";
        case kAlgebraQuantify: return "quantify";
        case kAlgebraAutoQuantify: return "automatic quantification";
        case kAlgebraRandom: return "random combination of NMR and MS";
        default: return " ";
    }
}

int algebra_job_alloc(AlgebraJob* job) {
    if (job == nullptr) return -1;
    try {
        job->names.clear();
        // Room for the full list is reserved at once, so adding up to that many names does not
        // move the strings already stored.
        job->names.reserve(kAlgebraMaxSpectra + 1);
    } catch (const std::bad_alloc&) {
        msg_info(kAlgebraNoMemory);
        return -1;
    }
    return 0;
}

// Empties the name list and asks for its memory back; the other settings of the job stay as they
// are, and null is accepted.
void algebra_job_free(AlgebraJob* job) {
    if (job == nullptr) return;
    job->names.clear();
    job->names.shrink_to_fit();
}

void algebra_fail_next_allocation(int which) { g_alg_fail_next = which; }

bool algebra_allocation_fails(int which) {
    int expected = which;
    // The exchange succeeds only when the armed number equals which, and it resets the number to
    // 0, so one arming causes one failure. Number 0 is excluded because it would match the unarmed
    // state.
    return which != 0 && g_alg_fail_next.compare_exchange_strong(expected, 0);
}

// --- axes -----------------------------------------------------------------------------

int64_t algebra_point_count(const SpectrumHeader* h) {
    if (h == nullptr) return -1;
    switch (h->dim_code) {
        case 1: return h->SI[0];
        case 2:
        // The cast makes the product 64-bit: 65536 x 65536 points would not fit into an int. An
        // unknown dimension code gives -1, which callers treat as unreadable.
        case 64: return static_cast<int64_t>(h->SI[0]) * h->SI[1];
        case 4: return static_cast<int64_t>(h->SI[0]) * h->SI[1] * h->SI[2];
        default: return -1;
    }
}

// Returns 0 for equal axes and -1 otherwise. Widths and edges are compared exactly, so even a tiny
// difference sends a spectrum down the resampling path.
int algebra_same_axes(const SpectrumHeader* h, const SpectrumHeader* ref) {
    if (h == nullptr || ref == nullptr) return -1;
    const int axes = h->dim_code == 1 ? 1 : alg_is_2d(*h) ? 2 : h->dim_code == 4 ? 3 : 1;
    for (int a = 0; a < axes; ++a) {
        if (h->SI[a] != ref->SI[a] || h->width[a] != ref->width[a] || h->low_edge[a] != ref->low_edge[a]) return -1;
    }
    return 0;
}

int algebra_overlap_range(const SpectrumHeader* ref, const SpectrumHeader* h, int range[4]) {
    const bool two_d = alg_is_2d(*ref);
    // Regions are 1-based rows and columns. A 1D spectrum is passed as row 1 with its SI[0] points
    // as columns.
    const Region whole{1, two_d ? h->SI[0] : 1, 1, two_d ? h->SI[1] : h->SI[0]};
    Region target{1, two_d ? ref->SI[0] : 1, 1, two_d ? ref->SI[1] : ref->SI[0]};
    const int rc = window_align_region(h, ref, &whole, &target, nullptr, nullptr, 0);
    if (rc != 1) return -1;
    const int rows = two_d ? ref->SI[0] : 1;
    const int cols = two_d ? ref->SI[1] : ref->SI[0];
    auto clamp = [](int v, int hi) { return std::clamp(v, 0, hi); };
    // The limits are sorted, shifted to 0-based indices and clamped to the matrix, so loops that
    // stop before the end values cannot leave the result array.
    range[0] = clamp(std::min(target.first_row, target.last_row) - 1, rows);
    range[1] = clamp(std::max(target.first_row, target.last_row) - 1, rows);
    range[2] = clamp(std::min(target.first_col, target.last_col) - 1, cols);
    range[3] = clamp(std::max(target.first_col, target.last_col) - 1, cols);
    // Row limits of 1 and 1 would become 0 and 0 above, an empty range, so the single row of a 1D
    // spectrum is set explicitly.
    if (!two_d) {
        range[0] = 0;
        range[1] = 1;
    }
    return 0;
}

// Averages the stretch of x that reference point j covers. Point j is j + 1 in 1-based terms, so
// its cell runs from j + 0.5 to j + 1.5; both edges are mapped to the other axis, and the mean is
// taken over a term for each end and the whole points between.
double algebra_resample_1d(const SpectrumHeader* ref, const SpectrumHeader* h, int j, std::span<const double> x) {
    const int n = static_cast<int>(x.size());
    if (n < 1) return 0.0;
    double lo = 0.0, hi = 0.0;
    if (!alg_map_point(ref, h, 1, static_cast<float>(j + 1.5), &lo) ||
        !alg_map_point(ref, h, 1, static_cast<float>(j + 0.5), &hi))
        return 0.0;
    // The edges can arrive in descending order, while the summation below needs lo to be the
    // smaller.
    if (lo > hi) std::swap(lo, hi);
    // Indices are clamped to the spectrum at the ends of the overlap range.
    auto at = [&x, n](int64_t i) { return x[static_cast<std::size_t>(std::clamp<int64_t>(i, 0, n - 1))]; };
    const int64_t k = static_cast<int64_t>(lo);
    const double f = lo - static_cast<double>(k);
    // Interpolates at the lower edge, where 1-based point k has index k - 1: lo = 4.25 gives k = 4
    // and f = 0.25, hence 0.75 x[3] + 0.25 x[4].
    double sum = k < 1 ? f * at(k) : (1.0 - f) * at(k - 1) + f * at(k);
    const int64_t h_index = static_cast<int64_t>(hi);
    const double g = hi - static_cast<double>(h_index);
    int inner = 0;
    // These accesses do not go through the clamping helper, so the loop limits themselves keep m
    // inside the data.
    for (int64_t m = std::max<int64_t>(k + 1, 0); m < h_index && m < n; ++m) {
        sum += x[static_cast<std::size_t>(m)];
        ++inner;
    }
    sum += h_index + 1 < n ? g * at(h_index) + (1.0 - g) * at(h_index + 1) : at(h_index);
    // The two end terms count as one point each: with k = 4 and h_index = 7 the loop adds indices
    // 5 and 6, and the sum is divided by 4.
    return sum / (inner + 2);
}

double algebra_resample_2d(const SpectrumHeader* ref, const SpectrumHeader* h, int r, int c,
                           std::span<const double> x) {
    const int rows = h->SI[0], cols = h->SI[1];
    // The data must hold the full matrix, since the indices below are checked against rows and
    // cols but not against the size of x.
    if (rows < 1 || cols < 1 || static_cast<int64_t>(x.size()) < static_cast<int64_t>(rows) * cols) return 0.0;
    double c_lo = 0.0, c_hi = 0.0, r_lo = 0.0, r_hi = 0.0;
    if (!alg_map_point(ref, h, 2, static_cast<float>(c + 1.5), &c_lo) ||
        !alg_map_point(ref, h, 2, static_cast<float>(c + 0.5), &c_hi) ||
        !alg_map_point(ref, h, 1, static_cast<float>(r + 1.5), &r_lo) ||
        !alg_map_point(ref, h, 1, static_cast<float>(r + 0.5), &r_hi))
        return 0.0;
    // Sorted because alg_cell_weight gives 0 for a cell whose lower bound is above its upper one.
    if (c_lo > c_hi) std::swap(c_lo, c_hi);
    if (r_lo > r_hi) std::swap(r_lo, r_hi);
    // Rows and columns from the integer part of the lower bound minus one
    // to that of the upper bound plus one, weighted by their share of the
    // cell; points outside the matrix are skipped.
    const int row0 = std::max(0, static_cast<int>(r_lo) - 2), row1 = std::min(rows - 1, static_cast<int>(r_hi) + 1);
    const int col0 = std::max(0, static_cast<int>(c_lo) - 2), col1 = std::min(cols - 1, static_cast<int>(c_hi) + 1);
    double sum = 0.0, weight = 0.0;
    for (int i = row0; i <= row1; ++i) {
        const double wr = alg_cell_weight(i, r_lo, r_hi);
        if (wr <= 0.0) continue;
        for (int k = col0; k <= col1; ++k) {
            const double w = wr * alg_cell_weight(k, c_lo, c_hi);
            if (w <= 0.0) continue;
            sum += w * x[static_cast<std::size_t>(i) * cols + k];
            weight += w;
        }
    }
    // Dividing by the weight actually used gives a true mean even where part of the cell lies
    // outside the matrix. Column weights 0.3, 1 and 0.3 with values 10, 20 and 30 give 32 / 1.6 =
    // 20. A cell wholly outside gives 0.
    return weight > 0.0 ? sum / weight : 0.0;
}

// Compares two values after levelling their totals and keeps the ratio if it lies between c and
// 1/c. With a = 2, b = 3 and r1 = 0.5, q is 0.5 x 3 / 2 = 0.75: c = 0.5 allows 0.5 to 2 and
// returns 0.75, while c = 0.8 allows 0.8 to 1.25 and returns 0. A zero divisor also gives 0.
double algebra_similarity(double a, double b, double r1, double r2, double c) {
    double q = 0.0;
    if (a <= b)
        q = a != 0.0 ? r1 * b / a : 0.0;
    else
        q = b != 0.0 ? r2 * a / b : 0.0;
    q = std::fabs(q);
    return (c <= q && q <= 1.0 / c) ? q : 0.0;
}

// --- reading ----------------------------------------------------------------------------

int algebra_read_header(const char* path, SpectrumHeader* header) {
    if (path == nullptr || header == nullptr) return -1;
    // Cleared first so that no field keeps a value from an earlier use of the same header.
    std::memset(header, 0, sizeof *header);
    return fb_read(header, path);
}

int algebra_read_ints(SpectrumHeader* h, std::vector<int32_t>* points) {
    const int64_t n = algebra_point_count(h);
    // Three-dimensional data has a point count but is refused here, because only the 1D and 2D
    // readers are used below.
    if (n < 1 || !(h->dim_code == 1 || alg_is_2d(*h))) {
        alg_unable_to_read(h->path);
        return -1;
    }
    try {
        points->assign(static_cast<std::size_t>(n), 0);
    } catch (const std::bad_alloc&) {
        msg_info(kAlgebraNoMemory);
        return -1;
    }
    int rc = -1;
    if (h->dim_code == 1) {
        rc = io_read_1d(h, *points);
    } else {
        const Region whole{1, h->SI[0], 1, h->SI[1]};
        // The reduced sizes are set to the full ones for the duration of the read. No return may
        // be placed before they are restored, or the caller's header would keep the changed sizes.
        const int32_t saved[2] = {h->reduced_size[0], h->reduced_size[1]};
        h->reduced_size[0] = h->SI[0];
        h->reduced_size[1] = h->SI[1];
        const int fd = io_open_2d_data(h);
        // Data that exists only in compressed form may have no matrix file to open, so the read
        // goes ahead even with a negative descriptor. In the other cases rc keeps its -1 and the
        // failure is reported below.
        if (fd >= 0 || (h->file_flags & kFbFileCompressedOnly) != 0) rc = get_data_2d(h, &whole, fd, *points, nullptr);
        if (fd >= 0) close(fd);
        h->reduced_size[0] = saved[0];
        h->reduced_size[1] = saved[1];
    }
    if (rc != 0) {
        alg_unable_to_read(h->path);
        return -1;
    }
    return 0;
}

int algebra_read_weighted(SpectrumHeader* h, double weight, std::vector<double>* values) {
    std::vector<int32_t> points;
    if (algebra_read_ints(h, &points) != 0) return -1;
    try {
        values->resize(points.size());
    } catch (const std::bad_alloc&) {
        msg_info(kAlgebraNoMemory);
        return -1;
    }
    // The products stay doubles, so small weights lose no fraction before the final scaling in
    // algebra_write_result.
    for (std::size_t j = 0; j < points.size(); ++j) (*values)[j] = points[j] * weight;
    return 0;
}

// --- weights ---------------------------------------------------------------------------

int algebra_weights(const AlgebraJob* job, std::vector<double>* weights, int op, std::vector<SpectrumHeader>* headers) {
    const std::size_t n = job->names.size();
    std::vector<SpectrumHeader> own;
    // The headers read here are handed back if the caller wants them, in the form algebra_compute
    // expects; otherwise a local list serves.
    std::vector<SpectrumHeader>* hs = headers != nullptr ? headers : &own;
    try {
        weights->assign(n, 0.0);
        hs->assign(n, SpectrumHeader{});
    } catch (const std::bad_alloc&) {
        msg_info(kAlgebraNoMemory);
        return -1;
    }
    // Reading goes on after a failure, and the -1 follows once the whole list has been tried.
    bool all = true;
    for (std::size_t i = 0; i < n; ++i) {
        SpectrumHeader& h = (*hs)[i];
        if (algebra_read_header(job->names[i].c_str(), &h) != 0) {
            all = false;
            continue;
        }
        // Without a region the weight undoes the stored exponent and includes the division by the
        // number of spectra: NC_proc = -3 with 4 spectra gives 0.125 / 4 = 0.03125.
        if (!job->use_normalisation) {
            (*weights)[i] = std::ldexp(1.0, h.NC_proc) / static_cast<double>(n);
            continue;
        }
        double sum = 0.0;
        if (alg_region_sum(&h, job->region, &sum) != 0) {
            all = false;
            continue;
        }
        // With a region the stored sum is the divisor, so a scale factor in the stored points
        // cancels. Statistics also needs the 1/n, since its first pass must yield the mean: a sum
        // of 500 in 4 spectra gives 1/2000 there and 1/500 otherwise. A zero sum counts as 1.
        if (op == kAlgebraStatistics)
            (*weights)[i] = sum != 0.0 ? 1.0 / (static_cast<double>(n) * sum) : 1.0 / static_cast<double>(n);
        else
            (*weights)[i] = sum != 0.0 ? 1.0 / sum : 1.0;
    }
    if (!all) {
        msg_info(kAlgebraCantReadAll);
        return -1;
    }
    return 0;
}

// --- the engine -------------------------------------------------------------------------

namespace {

// State shared by the combining functions during one algebra_compute call. It owns no data: its
// spans and pointers refer to the caller's arrays, and a null deviations pointer marks the first
// pass.
struct AlgPassState {
    std::span<const double> weights;
    std::span<SpectrumHeader> headers;
    SpectrumHeader* reference = nullptr;
    std::vector<double>* result = nullptr;
    std::vector<double>* deviations = nullptr;  // statistics: the squared deviations
    double weight_factor = 1.0;                 // statistics: the spectra read with N x weight
    AlgCombineParams params;
    // The progress window of more than 4 spectra: its text, the spectra
    // handled in this pass and their number.
    const char* stage = kAlgebraProgressText;
    int handled = 0;
    int total = 0;
};

// Counts spectra as handled; the progress window advances at every fifth.
void alg_handled(AlgPassState& st, int count) {
    const int before = st.handled;
    st.handled += count;
    if (st.total <= 4) return;
    // Steps through the multiples of five just passed, since a block can pass several at once:
    // going from 3 to 7 shows 5, going from 1 to 12 shows 5 and 10.
    for (int k = (before / 5 + 1) * 5; k <= st.handled; k += 5) show_progress(st.stage, k, st.total);
}

// Combines the given spectra (all on the reference's axes) in blocks: the
// block's points are read (1D on the worker threads), then combined over
// point ranges, spectrum by spectrum in the order of the list.
int alg_combine_same_axes(AlgPassState& st, const std::vector<int>& indices) {
    if (indices.empty()) return 0;
    const int64_t n = static_cast<int64_t>(st.result->size());
    const bool similarity = st.params.kind == AlgCombine::kSimilarity;
    const bool two_d = alg_is_2d(*st.reference);
    // A spectrum of 1048576 points takes 4 MiB, so a block holds 16. At least one spectrum is
    // taken, however large it is.
    const int64_t per_block = std::clamp<int64_t>(kAlgBlockBytes / std::max<int64_t>(1, n * 4), 1, kAlgBlockMost);
    // Similarity takes one spectrum at a time because its ratios depend on the result left by the
    // one before. 2D data is also read singly, through algebra_read_ints.
    const std::size_t block =
        std::min<std::size_t>(similarity || two_d ? 1 : static_cast<std::size_t>(per_block), indices.size());
    std::vector<std::vector<int32_t>> points;
    std::vector<double> w(block);
    try {
        points.resize(block);
        // The 1D buffers are sized once and reused by each block; for 2D data algebra_read_ints
        // sizes the buffer itself.
        if (!two_d)
            for (auto& p : points) p.assign(static_cast<std::size_t>(n), 0);
    } catch (const std::bad_alloc&) {
        msg_info(kAlgebraNoMemory);
        return -1;
    }
    for (std::size_t first = 0; first < indices.size(); first += block) {
        const int count = static_cast<int>(std::min(block, indices.size() - first));
        if (two_d) {
            if (algebra_read_ints(&st.headers[static_cast<std::size_t>(indices[first])], &points[0]) != 0) return -1;
        } else {
            AlgReadJob read{st.headers.data(), indices.data() + first, &points};
            int rc = 0;
            // After a failure the block is read again one by one. If each read succeeds this time,
            // the combination continues with the reread points.
            if (AppParallelItems(alg_read_item, &read, 0, count, nullptr, &rc) != 0 || rc != 0) {
                // Name the first spectrum that cannot be read.
                for (int s = 0; s < count; ++s) {
                    SpectrumHeader& h = st.headers[static_cast<std::size_t>(indices[first + s])];
                    if (io_read_1d(&h, points[static_cast<std::size_t>(s)]) != 0) {
                        alg_unable_to_read(h.path);
                        return -1;
                    }
                }
            }
        }
        for (int s = 0; s < count; ++s)
            w[static_cast<std::size_t>(s)] = st.weights[static_cast<std::size_t>(indices[first + s])] * st.weight_factor;
        AlgBlockJob job{st.params, st.result->data(), st.deviations ? st.deviations->data() : nullptr, &points,
                        w.data(), count};
        // The ratios cover the whole spectrum, so they must be known before any range is combined.
        // The block holds one spectrum here, which is why index 0 is enough.
        if (similarity) {
            double a = 0.0, b = 0.0;
            for (int64_t j = 0; j < n; ++j) {
                a += (*st.result)[static_cast<std::size_t>(j)];
                b += w[0] * points[0][static_cast<std::size_t>(j)];
            }
            alg_ratios(a, b, &job.params);
        }
        int rc = 0;
        // The narrowing to int holds because algebra_compute refuses references with more than
        // INT32_MAX points.
        if (AppParallelChunks(alg_block_range, &job, 0, static_cast<int>(n), &rc) != 0) return -1;
        alg_handled(st, count);
    }
    return 0;
}

// Resamples one spectrum on other axes onto the reference over the range
// it covers and combines it.
int alg_combine_resampled(AlgPassState& st, int index) {
    SpectrumHeader& h = st.headers[static_cast<std::size_t>(index)];
    std::vector<double> data;
    if (algebra_read_weighted(&h, st.weights[static_cast<std::size_t>(index)] * st.weight_factor, &data) != 0)
        return -1;
    AlgResampleJob job;
    job.params = st.params;
    job.reference = st.reference;
    job.header = &h;
    // A view of the local vector, which therefore has to live until the resampling has finished.
    job.data = data;
    job.result = st.result->data();
    job.deviations = st.deviations ? st.deviations->data() : nullptr;
    job.two_d = alg_is_2d(*st.reference);
    job.columns = job.two_d ? st.reference->SI[1] : st.reference->SI[0];
    // Without an overlap the spectrum is passed over and the call still succeeds. Points outside a
    // partial overlap likewise keep their value, so a lower envelope is not pulled to 0 there.
    if (algebra_overlap_range(st.reference, &h, job.range) != 0) return 0;  // nothing in common
    if (job.params.kind == AlgCombine::kSimilarity) {
        double a = 0.0, b = 0.0;
        alg_similarity_sums(job, &a, &b);
        alg_ratios(a, b, &job.params);
    }
    const int rc = alg_run_resampled(job);
    alg_handled(st, 1);
    return rc;
}

}  // namespace

// Expects weights and headers in the order of the job's names, normally as algebra_weights filled
// them, with the reference first. The result header is set only on success; after a failure the
// result array may be partly combined and must not be used.
int algebra_compute(const AlgebraJob& job, int op, std::span<const double> weights, std::span<SpectrumHeader> headers,
                    SpectrumHeader* result_header, std::vector<double>* result) {
    const std::size_t n = job.names.size();
    if (n < 1 || weights.size() < n || headers.size() < n || result_header == nullptr || result == nullptr) return -1;
    if (op != kAlgebraLinear && op != kAlgebraSum && op != kAlgebraMean && op != kAlgebraUpper &&
        op != kAlgebraLower && op != kAlgebraStatistics && op != kAlgebraSimilarity)
        return -1;
    SpectrumHeader& ref = headers[0];
    const int64_t points = algebra_point_count(&ref);
    // The upper limit exists because point ranges are passed to the workers as int.
    if (points < 1 || points > INT32_MAX || !(ref.dim_code == 1 || alg_is_2d(ref))) {
        alg_unable_to_read(ref.path);
        return -1;
    }
    if (!alg_assign(result, static_cast<std::size_t>(points), 1)) {
        msg_info(kAlgebraNoMemory);
        return -1;
    }
    // The reference's points times its weight.
    {
        std::vector<int32_t> x;
        if (algebra_read_ints(&ref, &x) != 0) return -1;
        for (std::size_t j = 0; j < x.size(); ++j) (*result)[j] = x[j] * weights[0];
    }
    AlgPassState st;
    st.weights = weights;
    st.headers = headers;
    st.reference = &ref;
    st.result = result;
    st.params.kind = alg_combine_of(op);
    st.params.min_ratio = job.min_ratio;
    st.total = static_cast<int>(n);
    st.handled = 1;  // the reference
    // Each group keeps the list order, but the spectra on the reference's axes all come before the
    // others. For similarity, where each step uses the previous result, this order affects the
    // outcome.
    std::vector<int> same, other;
    for (std::size_t i = 1; i < n; ++i)
        (algebra_same_axes(&headers[i], &ref) == 0 ? same : other).push_back(static_cast<int>(i));
    // First pass: the spectra on the reference's axes; second: the others.
    if (alg_combine_same_axes(st, same) != 0) return -1;
    for (int i : other)
        if (alg_combine_resampled(st, i) != 0) return -1;
    // Takes back the 1/n that algebra_weights includes when no normalisation region is used.
    if (op == kAlgebraSum)
        for (double& v : *result) v *= static_cast<double>(n);
    if (op == kAlgebraStatistics) {
        // R holds the mean: add factor x the population standard deviation.
        std::vector<double> d;
        if (!alg_assign(&d, result->size(), 2)) {
            msg_info(kAlgebraNoMemorySd);
            return -1;
        }
        st.deviations = &d;
        // The weights contain 1/n for the mean; multiplying by n restores each spectrum's own
        // level, so that its distance from the mean can be measured.
        st.weight_factor = static_cast<double>(n);
        st.stage = kAlgebraProgressSdText;
        st.handled = 0;
        if (st.total > 4) show_progress(st.stage, 0, st.total);
        // The reference was the starting value of the first pass and was not in the list, but its
        // deviation counts like that of the others.
        std::vector<int> all_same{0};
        all_same.insert(all_same.end(), same.begin(), same.end());
        if (alg_combine_same_axes(st, all_same) != 0) return -1;
        for (int i : other)
            if (alg_combine_resampled(st, i) != 0) return -1;
        // Values of 2 and 6 at a point have the mean 4 and squared deviations adding up to 8, so
        // the deviation is sqrt(8 / 2) = 2, and a factor of 1 gives 6. The mean must stay
        // unchanged until this loop, as both groups are measured against it.
        for (std::size_t j = 0; j < result->size(); ++j)
            (*result)[j] += job.stat_factor * std::sqrt(d[j] / static_cast<double>(n));
    }
    *result_header = ref;
    return 0;
}

// --- storing -----------------------------------------------------------------------------

int algebra_intensity_exponent(std::span<const double> values, int* exponent) {
    double m = 0.0;
    for (double v : values) m = std::max(m, std::fabs(v));
    // An empty, all-zero or infinite result has no usable scale, and algebra_write_result then
    // stops before touching the disk.
    if (!(m > 0.0) || !std::isfinite(m)) return -1;
    // The natural logarithm of a ratio above 1 is smaller than its base-2 logarithm, so the scaled
    // maximum stays below the limit: 1000 gives e = 14 and becomes 16384000.
    if (m <= kAlgMaxInt) {
        *exponent = static_cast<int>(std::log(kAlgMaxInt / m));
    } else {
        // Values too large for an int32_t need a negative exponent: 5e9 gives floor(-1.22) = -2
        // and becomes 1.25e9. The loop after it catches a logarithm that was rounded upwards.
        int e = static_cast<int>(std::floor(std::log2(kAlgMaxInt / m)));
        while (std::ldexp(m, e) > kAlgMaxInt) --e;
        *exponent = e;
    }
    return 0;
}

std::string algebra_result_file(const SpectrumHeader& header, const std::string& folder) {
    // The file name follows from the dimension, and trailing separators of the folder are dropped
    // first: "exp/1//" with a 1D header gives "exp/1/1r".
    const char* name = alg_is_2d(header) ? "/2rr" : header.dim_code == 4 ? "/3rrr" : "/1r";
    std::string dir = folder;
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    return dir + name;
}

// Works on its own copy of the header, so the caller's keeps its path and exponent. The data is
// written before the parameters; if a parameter step fails, the new data file is already in place.
int algebra_write_result(const std::string& data_file, const std::string& first_spectrum, SpectrumHeader h,
                         std::span<const double> values, const AlgebraWriteTexts& texts) {
    int e = 0;
    if (algebra_intensity_exponent(values, &e) != 0) {
        msg_info(kAlgebraEmptyResult);
        return -1;
    }
    // The path is copied into a fixed field of the header, where a longer one would be cut and
    // name a different file.
    if (data_file.size() >= kFbPathSize) {
        file_error("unable to open or create file", data_file.c_str());
        return -1;
    }
    std::vector<int32_t> stored;
    if (!alg_assign(&stored, values.size(), 3)) {
        msg_info(kAlgebraNoMemory);
        return -1;
    }
    for (std::size_t j = 0; j < values.size(); ++j) {
        // Scaling is followed by truncation towards zero: 3.7 with e = 2 becomes 14.8 and is
        // stored as 14, which reads back as 14 / 4 = 3.5.
        const double v = std::trunc(std::ldexp(values[j], e));
        stored[j] = static_cast<int32_t>(std::clamp(v, -kAlgMaxInt - 1.0, kAlgMaxInt));
    }
    std::snprintf(h.path, sizeof h.path, "%s", data_file.c_str());
    h.path_length = static_cast<int32_t>(std::strlen(h.path));
    // The negated exponent lets a reader undo the scaling, as algebra_weights does with ldexp.
    h.NC_proc = -e;
    // These flags come from the reference's header and describe its file, whereas the result is
    // written as ordinary, uncompressed data.
    h.file_flags &= ~(kFbFileCompressedOnly | kFbFileTextTable);
    h.status_bits &= ~kFbStatusUnwritable;
    if (io_make_parent_dir(data_file.c_str()) != 0) {
        file_error("unable to open or create file", data_file.c_str());
        return -1;
    }
    const bool two_d = alg_is_2d(h);
    if (two_d) {
        // Written beside the old matrix, which the new one replaces only when complete.
        FileReplacement replacement;
        if (replacement.open(data_file) != 0) {
            file_error("unable to open or create file", data_file.c_str());
            return -1;
        }
        if (smx_write_matrix(&h, replacement.fd(), stored) != 0 || replacement.commit() != 0) {
            file_error(texts.data, data_file.c_str());
            return -1;
        }
    } else {
        const int64_t bytes = static_cast<int64_t>(stored.size()) * 4;
        // Anything but the full byte count is a failure, so a short write is not taken for a
        // complete spectrum.
        if (io_write_data_file(&h, data_file.c_str(), std::span<const int32_t>(stored), bytes, 0) != bytes) {
            file_error(texts.data, data_file.c_str());
            return -1;
        }
    }
    // The processing files of the first spectrum, then the result's own
    // exponent in them and the submatrix sizes read back.
    const std::string dir = data_file.substr(0, data_file.find_last_of('/'));
    // Skipped when the result replaces the first spectrum itself, whose processing files are
    // already in that folder.
    if (first_spectrum != data_file) io_copy_par_files(first_spectrum.c_str(), dir.c_str(), two_d ? 2 : 1);
    par_write_nc_proc(&h);
    par_read_procs(&h);
    // Set once more after the parameters were read back into h, so that fb_write records the
    // exponent the points were really scaled with.
    h.NC_proc = -e;
    if (fb_write(&h) != 0) {
        file_error(texts.parameters, data_file.c_str());
        return -1;
    }
    return 0;
}

// Works on the stored integers without applying their exponent. The text is shown as a message and
// also returned when text is not null.
int algebra_single_statistics(SpectrumHeader* h, std::string* text) {
    std::vector<int32_t> points;
    if (algebra_read_ints(h, &points) != 0 || points.empty()) {
        msg_info("unable to get information from file");
        return -1;
    }
    int32_t hi = points[0], lo = points[0];
    for (int32_t v : points) {
        hi = std::max(hi, v);
        lo = std::min(lo, v);
    }
    char buffer[128];
    // The figure labelled mean is the midpoint of the two extremes, not the average of the points:
    // 10 and -4 give 3. The sum is formed in 64 bits because two large extremes could overflow an
    // int32_t.
    std::snprintf(buffer, sizeof buffer, "max  = %d\nmin  = %d\nmean = %d", hi, lo,
                  static_cast<int>((static_cast<int64_t>(hi) + lo) / 2));
    if (text != nullptr) *text = buffer;
    msg_info(buffer);
    return 0;
}
