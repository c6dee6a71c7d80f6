/*
 * Turns a 1D or 2D spectrum into a grid of bucket sums and scales them. setup_bucket lays out the
 * grid and allocates the output; for 2D, prepare_bucketing must then open the block reader before
 * bucket_nd hands over to read_scube, while 1D data is read whole by bucket_1d. Both branches map
 * data points to buckets through axis maps kept per thread, add the points up as exact integers
 * and round to float before scaling. A spectrum cache, when given, carries points, running sums or
 * blocks from one pass to the next.
 */
#include "vuvod/bucket_lib.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "data/cpr_reader.h"
#include "vuvod/bucket_alloc.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/io_read_check.h"
#include "toolkit/err_lib.h"
#include "vuvod/match_cache.h"

namespace {

// Plain state shared by the threads without a lock, so hooks may be swapped only while no spectrum
// is being bucketed.
BucketReadHooks g_hooks;

int read_1d(SpectrumHeader* h, std::span<std::int32_t> buffer) {
    return g_hooks.read_1d ? g_hooks.read_1d(h, buffer) : io_read_1d(h, buffer);
}

int read_block(CprReader* r, std::int64_t s, SubmatrixCache* cache) {
    return g_hooks.read_block ? g_hooks.read_block(r, s, cache) : cpr_read_block(r, s, cache);
}

// One axis of the spectrum as the bucketing sees it.
struct AxisGrid {
    int points = 0;       // data points of the axis
    float high = 0.0f;    // low edge + spectral width
    float step = 0.0f;    // point spacing
    float from = 0.0f;    // where bucket 0 starts
    float to = 0.0f;      // where the last bucket ends
    float size = 0.0f;    // bucket size
    int count = 0;        // buckets on the axis
    bool lower_included = false;  // axis 2 maps a point exactly at `to`
    // Must take two ints and a double in that order, because build_map passes the index, the
    // bucket count and the bucket size.
    const char* error_format = "";
};

// Per data point the bucket index, or -1 outside the buckets; first and end
// receive the run of mapped points (end: one past the last mapped point).
void build_map(const AxisGrid& g, std::vector<std::int32_t>& map, int* first, int* end) {
    map.assign(static_cast<std::size_t>(g.points), -1);
    *first = *end = -1;
    for (int i = 0; i < g.points; ++i) {
        // Point 0 lies one step below the high end and the last point on the low edge: with high
        // 10, step 0.5 and 20 points, point 0 is at 9.5 and point 19 at 0.
        const float p = g.high - static_cast<float>(i + 1) * g.step;
        const bool inside = g.lower_included ? (g.to <= p && p <= g.from) : (g.to < p && p <= g.from);
        if (!inside) continue;
        // Indices grow as the position falls: from 9 with size 0.5, a point at 7.7 gives 2.6 and
        // so bucket 2. The range test has to come first, since truncation toward zero would also
        // put a point just above from into bucket 0.
        const int k = ppm_to_point(g.from, p, g.size);
        if (k > g.count) {
            std::printf(g.error_format, k, g.count, static_cast<double>(g.size));
            continue;
        }
        if (k < 0 || k == g.count) continue;  // the lower border belongs to no bucket
        map[static_cast<std::size_t>(i)] = k;
        if (*first < 0) *first = i;
        *end = i + 1;
    }
    // With nothing mapped the range becomes the empty 0 to 0, for which bucket_1d finds no runs
    // and read_scube skips its blocks.
    if (*first < 0) *first = *end = 0;
}

// Floats are compared exactly, so a grid that differs in the last bit gets a map of its own.
// error_format is left out because it changes a message, not the map.
bool same_grid(const AxisGrid& a, const AxisGrid& b) {
    return a.points == b.points && a.high == b.high && a.step == b.step && a.from == b.from && a.to == b.to &&
           a.size == b.size && a.count == b.count && a.lower_included == b.lower_included;
}

// A point map with the runs of points that share a bucket.
struct AxisMap {
    AxisGrid grid;
    std::vector<std::int32_t> map;
    // A map of -1 0 0 1 1 1 -1 has first 1, end 6 and run starts 1, 3, 6. The closing end lets run
    // r be read as the points from run_starts[r] up to, but not including, run_starts[r + 1].
    std::vector<int> run_starts;  // first point of each run of one bucket, then end
    int first = 0, end = 0;
};

// Maps kept per thread: enough for the ten passes of a match on both axes.
constexpr int kAxisMemo = 24;

// The map of an axis; a series of spectra of one layout builds it once per
// thread. keep: a map still in use, never replaced by this call.
const AxisMap& axis_map(const AxisGrid& g, const AxisMap* keep = nullptr) {
    // Slots are reused in turn, so a returned reference holds only until later calls on the same
    // thread come round to its slot. A caller that needs two maps at once passes the first as
    // keep, as read_scube does with its row map.
    thread_local AxisMap memo[kAxisMemo];
    thread_local int next = 0;
    for (AxisMap& m : memo)
        if (!m.map.empty() && same_grid(m.grid, g)) return m;
    // One step is enough, since a single map can be held back.
    if (&memo[next] == keep) next = (next + 1) % kAxisMemo;
    AxisMap& m = memo[next];
    next = (next + 1) % kAxisMemo;
    m.grid = g;
    build_map(g, m.map, &m.first, &m.end);
    m.run_starts.clear();
    for (int i = m.first; i < m.end; ++i)
        if (i == m.first || m.map[static_cast<std::size_t>(i)] != m.map[static_cast<std::size_t>(i - 1)])
            m.run_starts.push_back(i);
    m.run_starts.push_back(m.end);
    return m;
}

// Calls f with the integration mode as a compile-time constant (0 to 3);
// other modes add nothing.
template <class F>
void with_mode(int mode, F&& f) {
    // The mode is chosen once, outside the loops over the points, so the rule inside them compiles
    // without a test of the mode.
    switch (mode) {
        case 0: f(std::integral_constant<int, 0>{}); break;
        case 1: f(std::integral_constant<int, 1>{}); break;
        case 2: f(std::integral_constant<int, 2>{}); break;
        case 3: f(std::integral_constant<int, 3>{}); break;
        default: break;
    }
}

// What raw point v contributes by the integration rule of Mode with noise
// level t (a point at zero adds nothing in every mode). Sums are kept as
// exact integers and rounded to single precision once per bucket.
template <int Mode>
inline std::int64_t contribution(std::int32_t v, std::int64_t t) {
    // Widened before negation, because the lowest 32-bit value has no positive counterpart in 32
    // bits. At noise level 100 a point of -150 gives -150, 150, 0 and -150 in modes 0 to 3, while
    // a point of exactly 100 gives 0 in all four, as the comparisons are strict.
    const std::int64_t w = v;
    const std::int64_t a = w < 0 ? -w : w;
    if constexpr (Mode == 0) return a > t ? w : 0;
    else if constexpr (Mode == 1) return a > t ? a : 0;
    else if constexpr (Mode == 2) return w > t ? w : 0;
    else return w < -t ? w : 0;
}

// The same rule on a point held as a double (exact for every 32-bit value);
// Plain: the noise level is 0, where the rule needs no comparison with it.
template <int Mode, bool Plain>
inline double contribution_of(double w, double t) {
    if constexpr (Plain) {
        if constexpr (Mode == 0) return w;
        else if constexpr (Mode == 1) return std::fabs(w);
        else if constexpr (Mode == 2) return std::max(w, 0.0);
        else return std::min(w, 0.0);
    } else {
        const double a = std::fabs(w);
        if constexpr (Mode == 0) return a > t ? w : 0.0;
        else if constexpr (Mode == 1) return a > t ? a : 0.0;
        else if constexpr (Mode == 2) return w > t ? w : 0.0;
        else return w < -t ? w : 0.0;
    }
}

template <int Mode, bool Plain>
double piece_sum(const std::int32_t* v, std::size_t n, double t) {
    // Separate partial sums let the compiler work on several points at a time. It may not reorder
    // floating-point additions by itself, but here the order is free because the values are exact
    // integers. For 19 points the main loop runs twice and the last three are added singly.
    double acc[8] = {};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int l = 0; l < 8; ++l) acc[l] += contribution_of<Mode, Plain>(static_cast<double>(v[i + l]), t);
    double s = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
    for (; i < n; ++i) s += contribution_of<Mode, Plain>(static_cast<double>(v[i]), t);
    return s;
}

// Exact sum of the contributions of n points. Eight partial sums in doubles
// stay exact integers (below 2^53) for runs of up to 2^22 points; longer
// runs are summed in pieces of that size.
template <int Mode>
std::int64_t run_sum(const std::int32_t* v, std::size_t n, std::int64_t t) {
    // 2^22 points of magnitude up to 2^31 add up to at most 2^53, and a double holds integers
    // exactly up to there. The cast back to an integer therefore loses nothing; larger pieces
    // would break this.
    constexpr std::size_t kPiece = std::size_t{1} << 22;
    std::int64_t total = 0;
    for (std::size_t start = 0; start < n; start += kPiece) {
        const std::size_t len = std::min(n - start, kPiece);
        const double s = t == 0 ? piece_sum<Mode, true>(v + start, len, 0.0)
                                : piece_sum<Mode, false>(v + start, len, static_cast<double>(t));
        total += static_cast<std::int64_t>(s);
    }
    return total;
}

// The running sums of the cached points under mode and noise level t
// (made in the older of the cache's two slots when it holds none for them);
// null for a mode outside 0 to 3 or without memory, where the caller sums
// the runs itself.
const std::int64_t* running_sums(SpectrumCache* cache, std::span<const std::int32_t> points, int mode,
                                 std::int64_t t) {
    if (mode < 0 || mode > 3) return nullptr;
    // A slot is matched by mode, noise level and length, not by the points themselves. Whoever
    // alters cached points must therefore call points_changed first, as bucket_1d does, or stale
    // sums would be found here.
    for (const SpectrumCache::RunningSums& r : cache->running)
        if (r.mode == mode && r.noise == t && r.sums.size() == points.size() + 1) return r.sums.data();
    SpectrumCache::RunningSums& r = cache->running[cache->running_next];
    cache->running_next = (cache->running_next + 1) % 2;
    // The slot matches no request while it is being rewritten, so a failed allocation cannot leave
    // the old labels on lost sums.
    r.mode = -1;
    try {
        r.sums.resize(points.size() + 1);
    } catch (const std::bad_alloc&) {
        r.sums.clear();
        return nullptr;
    }
    with_mode(mode, [&](auto m) {
        constexpr int M = decltype(m)::value;
        std::int64_t total = 0;
        r.sums[0] = 0;
        // Points 5, -3, 4 in mode 1 at noise level 3 contribute 5, 0, 4 and give the sums 0, 5, 5,
        // 9. The points from a up to z are then sums[z] - sums[a]: for 1 to 3 that is 9 - 5 = 4.
        // The leading 0 makes this work for a run starting at point 0.
        for (std::size_t i = 0; i < points.size(); ++i) {
            total += contribution<M>(points[i], t);
            r.sums[i + 1] = total;
        }
    });
    r.mode = mode;
    r.noise = t;
    return r.sums.data();
}

// The two borders may come in either order, and both count as inside.
bool inside(double v, float a, float b) { return v >= std::min(a, b) && v <= std::max(a, b); }

// Scales the n result values by the scale mode of b.
void scale_result(BucketParams* b, std::span<float> out, const char* name) {
    if (out.empty()) {
        b->maxValue = b->minValue = 0.0;
        b->scaledMax = b->scaledMin = 0.0f;
        return;
    }
    double mx = out[0], mn = out[0], s = 0.0;
    for (const float v : out) {
        s += v;
        if (v > mx) mx = v;
        else if (v < mn) mn = v;
    }
    b->maxValue = mx;
    b->minValue = mn;
    const double l = std::max(std::fabs(mx), std::fabs(mn));
    // An all-zero spectrum is divided by 1, so its values stay 0 instead of becoming NaN.
    const double d = l == 0.0 ? 1.0 : l;
    if (s == 0.0) s = 1.0;
    double factor = 0.0;
    switch (b->scaleMode) {
        // The value of largest magnitude is brought to the multiplier: 2, -4, 8 with multiplier
        // 100 has factor 12.5 and becomes 25, -50, 100. scaledMax is then 100 and scaledMin 50, as
        // both are magnitudes.
        case 0: factor = b->multiplier / d; break;
        case 1: {
            // In 1D nBuckets2 is 1, so the index in out is itself the row and the column is 0. The
            // lower bound of 1 keeps the divisions below defined.
            const int cols = std::max(b->nBuckets2, 1);
            double region = 0.0;
            for (std::size_t i = 0; i < out.size(); ++i) {
                const int r = static_cast<int>(i) / cols, c = static_cast<int>(i) % cols;
                // A bucket counts towards the region as a whole or not at all, judged by its
                // centre: from 10 with height 0.5, row 3 has its centre at 8.25. In 2D normRegion
                // holds the column borders in its first pair and the row borders in its second; in
                // 1D the first pair serves the one axis.
                const double rc = b->from[0] - r * static_cast<double>(b->height) - b->height / 2.0;
                bool in;
                if (b->dimension == 2) {
                    const double cc = b->from[1] - c * static_cast<double>(b->width) - b->width / 2.0;
                    in = inside(rc, b->normRegion[2], b->normRegion[3]) && inside(cc, b->normRegion[0], b->normRegion[1]);
                } else {
                    in = inside(rc, b->normRegion[0], b->normRegion[1]);
                }
                if (in) region += out[i];
            }
            if (region == 0.0) {
                // Nothing to normalise on: the sums stay as they are.
                std::printf("warning: normalisation region of %s holds no intensity, spectrum not scaled\n",
                            name ? name : "");
                std::fflush(stdout);
                b->scaledMax = b->scaledMin = 0.0f;
                return;
            }
            factor = b->multiplier / region;
            break;
        }
        // Divides by the signed sum of the buckets; where that is 0 the divisor was set to 1
        // above, so the values are simply multiplied by the multiplier.
        case 2: factor = b->multiplier / s; break;
        default:
            b->scaledMax = b->scaledMin = 0.0f;
            return;
    }
    const auto f = static_cast<float>(factor);
    for (float& v : out) v *= f;
    b->scaledMax = static_cast<float>(d * factor);
    b->scaledMin = static_cast<float>(std::fabs(mn) * factor);
}

// Sums along the column and row through each diagonal bucket.
int diagonal_sums(BucketParams* b) {
    b->nDiagonal = 0;
    const int rows = b->nBuckets1, cols = b->nBuckets2;
    struct Entry {
        float x, sum;
        int k, c;
    };
    std::vector<Entry> entries;
    for (int c = 0; c < cols; ++c) {
        // The upper border of the column stands for its position, and the row that holds the same
        // position makes the diagonal bucket. Columns whose border lies outside the row axis have
        // no diagonal bucket and are passed over.
        const float x = b->from[1] - static_cast<float>(c) * b->width;
        if (!(b->to[0] <= x && x <= b->from[0])) continue;
        const int k = ppm_to_point(b->from[0], x, b->height);
        // A position exactly at to[0] passes the range test but lands one row past the end: from
        // 10 to 8 with height 0.5 and 4 rows, position 8 gives row 4. Such a column is reported
        // and left out.
        if (k < 0 || k >= rows) {
            std::printf("error : i = %d, k = %d np = %d\n", c, k, rows);
            continue;
        }
        // The diagonal arrays in b have a fixed size. Entries are gathered apart and copied at the
        // end, so on this failure nDiagonal stays 0 and those arrays are not touched.
        if (entries.size() >= static_cast<std::size_t>(kBucketMaxDiagonal)) {
            msg_info("too many diagonal entries");
            return -1;
        }
        const float* out = b->output.data();
        float sum = 0.0f;
        // Starts at the diagonal bucket itself, while the row loop below starts one column
        // further, so that bucket is counted once. With 3 rows and columns and the diagonal at row
        // 1, column 1, the sum takes (1,1), (2,1) and (1,2).
        for (int r = k; r < rows; ++r) sum += out[static_cast<std::size_t>(r) * cols + c];
        for (int j = c + 1; j < cols; ++j) sum += out[static_cast<std::size_t>(k) * cols + j];
        entries.push_back({x, sum, k, c});
    }
    for (std::size_t e = 0; e < entries.size(); ++e) {
        b->diagonalPosition[e] = entries[e].x;
        b->diagonalSum[e] = entries[e].sum;
        b->diagonalRow[e] = entries[e].k;
        b->diagonalColumn[e] = entries[e].c;
    }
    b->nDiagonal = static_cast<int>(entries.size());
    return 0;
}

AxisGrid axis_grid(const SpectrumHeader* h, int header_axis, const BucketParams* b, int bucket_axis) {
    AxisGrid g;
    g.points = h->SI[header_axis];
    g.high = h->low_edge[header_axis] + h->width[header_axis];
    g.step = h->step[header_axis];
    // A header without a step gets one from its width: 12 ppm over 24 points gives 0.5.
    if (g.step == 0.0f && g.points > 0) g.step = h->width[header_axis] / static_cast<float>(g.points);
    g.from = b->from[bucket_axis];
    g.to = b->to[bucket_axis];
    // Axis 0 takes its bucket size from height in 1D as well, which is why setup_bucket stores the
    // 1D bucket width there.
    g.size = bucket_axis == 0 ? b->height : b->width;
    g.count = bucket_axis == 0 ? b->nBuckets1 : b->nBuckets2;
    g.lower_included = bucket_axis == 1;
    g.error_format = bucket_axis == 0 ? "error: h1 = %3d, np1 = %3d, d = %f\n" : "error: h2 = %3d, np2 = %3d, d = %f\n";
    return g;
}

// The buckets in use, without the spare slots that setup_bucket allocates. Negative counts become
// 0, and the 64-bit product of two int counts cannot overflow.
std::uint64_t result_values(const BucketParams* b) {
    return static_cast<std::uint64_t>(std::max(b->nBuckets1, 0)) *
           static_cast<std::uint64_t>(b->dimension == 2 ? std::max(b->nBuckets2, 0) : 1);
}

}  // namespace

int ppm_to_point(float reference, float position, float step) {
    const double q = static_cast<double>((reference - position) / step);
    // A step of 0 yields an infinity or NaN and ends here as 0. The two limits after it are needed
    // because converting a double outside the range of int is undefined.
    if (!std::isfinite(q)) return 0;
    if (q >= 2147483647.0) return INT32_MAX;
    if (q <= -2147483648.0) return INT32_MIN;
    return static_cast<int>(q);  // toward zero
}

int setup_bucket(const SpectrumHeader* source, SpectrumHeader* result, float left, float right, float bottom,
                 float top, float height, float width, int integration_mode, int /*unused*/, int noise_level,
                 int scale_mode, float multiplier, int format, char delimiter, int gap, int diagonal,
                 BucketParams* b, std::span<float>* result_array) {
    if (!source || !b) return -1;
    const int dim = source->dim_code;
    if (dim != 1 && dim != 2) return 0;
    // Regions left from an earlier spectrum are wiped, so a caller must fill in its exclusions
    // after this call, not before.
    std::memset(b->exclusions, 0, sizeof b->exclusions);
    std::memset(b->exclusionPoints, 0, sizeof b->exclusionPoints);
    b->nExclusions = 0;
    b->integrationMode = integration_mode;
    b->noiseLevel = noise_level;
    b->scaleMode = scale_mode;
    b->multiplier = multiplier;
    b->format = format;
    std::uint64_t values = 0;
    if (dim == 2) {
        b->from[0] = bottom;
        b->from[1] = left;
        b->to[0] = top;
        b->to[1] = right;
        b->height = height;
        b->width = width;
        b->nBuckets1 = bucket_count_for_width(static_cast<double>(bottom) - top, height);
        b->nBuckets2 = bucket_count_for_width(static_cast<double>(left) - right, width);
        b->delimiter = delimiter;
        b->gap = gap;
        b->diagonalSums = diagonal;
        b->dimension = 2;
        // The counts are widened before the 1 is added and the product taken. A grid of 100 by 200
        // buckets gets 101 * 201 = 20301 values, though its rows still lie 200 apart.
        values = (static_cast<std::uint64_t>(b->nBuckets1) + 1) * (static_cast<std::uint64_t>(b->nBuckets2) + 1);
    } else {
        b->from[0] = left;
        b->to[0] = right;
        // The height argument plays no part in 1D. The width, delimiter and gap fields of b are
        // not set in this branch and keep what they held.
        b->height = width;
        b->nBuckets1 = bucket_count_for_width(static_cast<double>(left) - right, width);
        b->nBuckets2 = 1;
        b->diagonalSums = 0;
        b->dimension = 1;
        values = static_cast<std::uint64_t>(b->nBuckets1) + 1;
    }
    if (result) {
        *result = *source;
        const int axes = dim == 2 ? 2 : 1;
        for (int k = 0; k < axes; ++k) {
            const int n = k == 0 ? b->nBuckets1 : b->nBuckets2;
            // The result header describes the buckets as if they were data points, with the low
            // edge at the end of the last bucket.
            result->SI[k] = result->XDIM[k] = n;
            result->width[k] = b->from[k] - b->to[k];
            result->low_edge[k] = b->to[k];
            result->step[k] = n > 0 ? result->width[k] / static_cast<float>(n) : 0.0f;
        }
    }
    // On failure the grid fields are already set but output is empty, and the bucketing functions
    // refuse an output smaller than the grid. The span handed out next views b->output and is
    // valid only until that vector is reallocated.
    if (!bucket_vector_alloc(b->output, values)) return -1;
    if (result_array) *result_array = std::span<float>(b->output);
    return 0;
}

int prepare_bucketing(SpectrumHeader* source, BucketParams* b) {
    if (!source || !b) return -1;
    // Has to come before the two resets below, because it reads prepared and dataFile to decide
    // what is still to be closed.
    bucket_release_spectrum(source, b);
    b->prepared = 0;
    b->dataFile = -1;
    if (source->dim_code == 1) return 0;
    const bool compressed = (source->file_flags & kFbFileCompressedOnly) != 0;
    const bool in_database = std::strstr(source->path, "db:") != nullptr;
    int fd = -1;
    // A spectrum held in compressed form only, or one whose path names a database, has no plain
    // data file to open; the reader is then given -1 as its descriptor.
    if (!compressed && !in_database) {
        fd = io_open_2d_data(source);  // shows "could not be opened." with the file
        if (fd < 0) return -1;
    }
    if (cpr_reader_open(source, &b->reader.reader, fd) != 0) {
        // b has not taken over the descriptor yet, so bucket_release_spectrum would not close it.
        if (fd >= 0) ::close(fd);
        msg_info("Error in preparing bucketing");
        return -1;
    }
    b->dataFile = fd;
    b->prepared = 1;
    return 0;
}

void bucket_release_spectrum(const SpectrumHeader* source, BucketParams* b) {
    if (!source || !b || source->dim_code == 1 || !b->prepared) return;
    if (b->dataFile >= 0) ::close(b->dataFile);
    b->dataFile = -1;
    cpr_reader_close(&b->reader.reader);
    // Clearing the flag makes a second call return early, so the descriptor and the reader are
    // closed once.
    b->prepared = 0;
}

int bucket_1d(SpectrumHeader* h, BucketParams* b, SpectrumCache* cache) {
    if (!h || !b) return -1;
    const int n = h->SI[0];
    const std::uint64_t nb = result_values(b);
    if (n < 1 || b->output.size() < nb) return -1;
    std::vector<std::int32_t> own;
    std::span<std::int32_t> points;
    // A cache set up for 2D or with too small a buffer is passed over, and the points are read
    // into a buffer of this call.
    const bool cached = cache && cache->dimension == 1 && cache->buffer.size() >= static_cast<std::size_t>(n);
    if (cached) {
        points = cache->buffer.first(static_cast<std::size_t>(n));
        if (!cache->filled) {
            // Comes before the read, since even a read that fails may have changed the buffer.
            // filled is set after success only, so a failed read is tried again by the next pass.
            cache->points_changed();
            if (read_1d(h, points) != 0) return -1;
            cache->filled = 1;
        }
    } else {
        // The header's point count against the data file before the buffer is sized by it.
        if (!g_hooks.read_1d && io_check_1d_size(h) != 0) return -1;
        if (!bucket_vector_alloc(own, static_cast<std::uint64_t>(n))) return out_of_memory();
        points = own;
        if (read_1d(h, points) != 0) return -1;
    }
    const AxisMap& m = axis_map(axis_grid(h, 0, b, 0));
    std::span<float> out(b->output.data(), static_cast<std::size_t>(nb));
    std::fill(out.begin(), out.end(), 0.0f);
    for (int e = 0; e < std::min(b->nExclusions, kBucketMaxExclusions); ++e) {
        // A region is cut to the points of the spectrum, and one left empty or reversed is
        // skipped. The end is not included: 10 to 20 zeroes points 10 to 19. With a cache the
        // zeros go into its buffer and stay there for later passes.
        const int a = std::clamp(b->exclusionPoints[e][0], 0, n);
        const int z = std::clamp(b->exclusionPoints[e][1], 0, n);
        if (z <= a) continue;
        // Cached points already zero there keep their running sums.
        if (cached && std::any_of(points.begin() + a, points.begin() + z, [](std::int32_t v) { return v != 0; }))
            cache->points_changed();
        std::fill(points.begin() + a, points.begin() + z, 0);
    }
    const std::int64_t t = b->noiseLevel;
    // Running sums cost one walk over the points and pay off when further passes use other grids.
    // Without them each run is added up directly, which gives the same integers.
    const std::int64_t* sums = cached ? running_sums(cache, points, b->integrationMode, t) : nullptr;
    // One run of points per bucket: summed as one block.
    auto add_run = [&](std::size_t r, auto&& run_total) {
        const int a = m.run_starts[r], z = m.run_starts[r + 1];
        const std::int32_t k = m.map[static_cast<std::size_t>(a)];
        // Points between first and end can lack a bucket; their run is skipped, as -1 is no index
        // into out.
        if (k < 0) return;
        const std::int64_t sum = run_total(a, z);
        out[static_cast<std::size_t>(k)] = static_cast<float>(static_cast<double>(sum) + out[static_cast<std::size_t>(k)]);
    };
    if (sums) {
        for (std::size_t r = 0; r + 1 < m.run_starts.size(); ++r)
            add_run(r, [&](int a, int z) { return sums[z] - sums[a]; });
    } else {
        with_mode(b->integrationMode, [&](auto mode) {
            constexpr int M = decltype(mode)::value;
            for (std::size_t r = 0; r + 1 < m.run_starts.size(); ++r)
                add_run(r, [&](int a, int z) {
                    return run_sum<M>(points.data() + a, static_cast<std::size_t>(z - a), t);
                });
        });
    }
    scale_result(b, out, h->path);
    return 0;
}

namespace {

// Integrates one block whose first row and column are row0 and col0 into
// the exact sums.
template <int M>
void integrate_block(const BucketParams* b, const std::int32_t* block, int xr, int xc, int row0, int col0,
                     const std::vector<std::int32_t>& rows, const std::vector<std::int32_t>& cols,
                     std::int64_t* sums) {
    const int nb2 = b->nBuckets2;
    const std::int64_t t = b->noiseLevel;
    const int ne = std::min(b->nExclusions, kBucketMaxExclusions);
    int hits[kBucketMaxExclusions];
    for (int i = 0; i < xr; ++i) {
        const int r = row0 + i;
        // The block may reach past the last row of the spectrum, so the row is checked against the
        // map before it is looked up.
        if (r >= static_cast<int>(rows.size()) || rows[static_cast<std::size_t>(r)] < 0) continue;
        std::int64_t* srow = sums + static_cast<std::ptrdiff_t>(rows[static_cast<std::size_t>(r)]) * nb2;
        const std::int32_t* brow = block + static_cast<std::ptrdiff_t>(i) * xc;
        const int jmax = std::min(xc, static_cast<int>(cols.size()) - col0);
        // The regions that cover this row (both borders included).
        int nh = 0;
        // Entries 2 and 3 of a region are its first and last row, entries 0 and 1 its first and
        // last column. Picking out the regions for the row once spares the points a test against
        // the others.
        for (int e = 0; e < ne; ++e)
            if (b->exclusionPoints[e][2] <= r && r <= b->exclusionPoints[e][3]) hits[nh++] = e;
        const std::int32_t* cm = cols.data() + col0;
        if (nh == 0) {
            // Runs of columns of one bucket are summed as one block.
            for (int j = 0; j < jmax;) {
                // Columns mapped to 0 0 0 1 1 -1 become a run of three, a run of two and a skipped
                // one. Rows crossed by a region cannot use this, since an excluded column may
                // split a run.
                const std::int32_t c = cm[j];
                int z = j + 1;
                while (z < jmax && cm[z] == c) ++z;
                if (c >= 0) srow[c] += run_sum<M>(brow + j, static_cast<std::size_t>(z - j), t);
                j = z;
            }
            continue;
        }
        for (int j = 0; j < jmax; ++j) {
            if (cm[j] < 0) continue;
            const int c = col0 + j;
            bool excluded = false;
            for (int h = 0; h < nh && !excluded; ++h)
                excluded = b->exclusionPoints[hits[h]][0] <= c && c <= b->exclusionPoints[hits[h]][1];
            if (!excluded) srow[cm[j]] += contribution<M>(brow[j], t);
        }
    }
}

}  // namespace

int read_scube(SpectrumHeader* h, BucketParams* b, SpectrumCache* cache) {
    if (!h || !b) return -1;
    if (!b->prepared) {
        msg_info("developer: open_for_bucket forgotten");
        return -1;
    }
    // Bounds the memory taken by the two axis maps; the sum is formed in 64 bits so that it cannot
    // overflow.
    if (static_cast<std::int64_t>(h->SI[0]) + h->SI[1] > kBucketMaxMapPoints) {
        msg_info("spectrum too large for bucketing");
        return -1;
    }
    const int xr = h->XDIM[0], xc = h->XDIM[1];
    // The second axis must be a whole number of blocks wide, or the block origins computed from
    // per_row would be wrong.
    if (xr < 1 || xc < 1 || h->SI[0] < 1 || h->SI[1] < 1 || h->SI[1] % xc != 0) return -1;
    const std::uint64_t nb = result_values(b);
    if (b->output.size() < nb) return -1;
    const AxisMap& row_map = axis_map(axis_grid(h, 0, b, 0));
    const AxisMap& col_map = axis_map(axis_grid(h, 1, b, 1), &row_map);
    const std::vector<std::int32_t>& rows = row_map.map;
    const std::vector<std::int32_t>& cols = col_map.map;
    const int r_first = row_map.first, r_end = row_map.end, c_first = col_map.first, c_end = col_map.end;
    // Many blocks can add to one bucket, so the sums are kept as integers across blocks and
    // rounded when the last one is done.
    std::vector<std::int64_t> sums;
    if (!bucket_vector_alloc(sums, nb)) return out_of_memory();
    std::span<float> out(b->output.data(), static_cast<std::size_t>(nb));
    std::fill(out.begin(), out.end(), 0.0f);

    CprReader& reader = b->reader.reader;
    SubmatrixCache* slots = cache && cache->dimension == 2 ? &cache->slots : nullptr;
    const std::int64_t per_row = h->SI[1] / xc;
    for (std::int64_t s = 0; s < reader.block_count; ++s) {
        // Blocks are numbered along the second axis first. With 1024 columns and blocks of 128
        // rows by 256 columns there are 4 per row of blocks, so block 6 starts at row 128, column
        // 512.
        const std::int64_t row0 = (s / per_row) * xr, col0 = (s % per_row) * xc;
        // Blocks that hold no mapped point are never read.
        if (row0 >= r_end || col0 >= c_end || row0 + xr <= r_first || col0 + xc <= c_first) continue;
        if (read_block(&reader, s, slots) != 0) {
            // The sums gathered so far are left in the output, unscaled, although the call reports
            // failure.
            std::transform(sums.begin(), sums.end(), out.begin(), [](std::int64_t v) { return static_cast<float>(v); });
            msg_info("read_scube error");
            return -1;
        }
        const std::span<const std::int32_t> block = cpr_reader_block(&reader);
        // integrate_block trusts the block to hold xr * xc points, so a shorter one must stop
        // here.
        if (block.size() < static_cast<std::size_t>(xr) * static_cast<std::size_t>(xc)) {
            msg_info("read_scube error");
            return -1;
        }
        with_mode(b->integrationMode, [&](auto mode) {
            integrate_block<decltype(mode)::value>(b, block.data(), xr, xc, static_cast<int>(row0),
                                                   static_cast<int>(col0), rows, cols, sums.data());
        });
    }
    std::transform(sums.begin(), sums.end(), out.begin(), [](std::int64_t v) { return static_cast<float>(v); });
    scale_result(b, out, h->path);
    // Runs after scaling, so the diagonal sums are made of scaled values.
    if (b->diagonalSums && diagonal_sums(b) != 0) return -1;
    return 0;
}

int bucket_nd(SpectrumHeader* source, std::span<float> result, BucketParams* b, SpectrumCache* cache) {
    if (!source || !b) return -1;
    int rc = -1;
    if (source->dim_code == 1) rc = bucket_1d(source, b, cache);
    else if (source->dim_code == 2) rc = read_scube(source, b, cache);
    else return -1;
    // Copies on success only, and not when result already is the output array. The smaller of the
    // two sizes limits the copy, so a shorter result receives the leading values.
    if (rc == 0 && !result.empty() && result.data() != b->output.data())
        std::copy_n(b->output.begin(), std::min(result.size(), b->output.size()), result.begin());
    return rc;
}

int bucket_triangle_keeps(int triangle, double row_centre, double column_centre, double gap) {
    // With row centre 5, column centre 3 and gap 1, choice 1 keeps the bucket (2 >= 1) and choice
    // 2 drops it (-2 < 1). At gap 0 both choices keep a bucket whose centres are equal.
    if (triangle == 1) return row_centre - column_centre >= gap ? 1 : 0;
    if (triangle == 2) return column_centre - row_centre >= gap ? 1 : 0;
    return 1;
}

BucketReadHooks bucket_set_read_hooks(const BucketReadHooks& hooks) {
    // The old hooks are handed back so that a caller can restore them with a second call.
    const BucketReadHooks old = g_hooks;
    g_hooks = hooks;
    return old;
}
