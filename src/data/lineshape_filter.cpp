/*
 * Blanks every point of an integer row that belongs to no peak region, in place, and softens the
 * cut edges. Seeds are either the row's own extrema beyond a threshold or the entries of a peak
 * list; a threshold of 0 is replaced by an estimate from the quietest window of the row. Both
 * entry points order their seeds before handing them to grow_row_regions, because a free point
 * goes to the first seed that reaches it. Labels are indices into the seed list, with 0 meaning no
 * region. Clearing comes after growth, and smoothing last, since it finds edges by the zeros.
 */
#include "data/lineshape_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "data/list_sorts.h"
#include "data/plist_records.h"
#include "data/qsort_core.h"

namespace {

// Entry 0 is a placeholder, so that label 0 can stand for an unclaimed point.
constexpr std::size_t kMaxExtremaEntries = 65535;  // entries 0 .. 65,534 of the extrema list
constexpr std::int64_t kThresholdStart = 1073741824;

struct Extremum {
    std::int32_t position;
    std::int32_t intensity;
};

// Widening first gives -2147483648 the magnitude 2147483648, which 32 bits cannot hold.
std::int64_t magnitude(std::int32_t v) { return std::llabs(static_cast<long long>(v)); }

// floor(sqrt(v)) of a non-negative 128-bit value below 2^126.
std::int64_t isqrt128(__int128 v) {
    if (v <= 0) return 0;
    // The floating-point root is only an estimate; the two loops step it to the exact floor.
    auto r = static_cast<__int128>(std::sqrt(static_cast<long double>(v)));
    while (r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return static_cast<std::int64_t>(r);
}

// Joins when the intensity lies between the level threshold and the
// intensity it is reached from (downhill, never below the threshold).
bool joins_3d(std::int64_t value, std::int64_t threshold, std::int64_t previous) {
    // With limit 600 reached from 800, a value of 700 joins, while 500 is too low and 850 climbs
    // again. Negative seeds mirror this: limit -600 from -800 accepts -700.
    if (threshold >= 1) return threshold <= value && value <= previous;
    return previous <= value && value <= threshold;
}

// The fill passes over the levels from 0.9 down to the cutoff: each
// extremum k (1 .. count - 1, strongest first) labels the points of work
// reachable downhill from it above the level's fraction of its height.
void grow_row_regions(const std::int32_t* work, int n, const std::vector<Extremum>& ext, long count, double cut,
                      std::vector<std::int32_t>& labels, std::vector<std::int32_t>& visited,
                      std::vector<std::pair<std::int32_t, std::int32_t>>& stack) {
    // A cutoff of 0.1 gives steps of about 0.08: 0.9, 0.82, 0.74 and so on. Growing all seeds
    // level by level keeps the strongest from taking a whole slope before its neighbours start.
    const double step = (0.9 - cut) / 10;
    double level = 0.9;
    for (int pass = 0; cut <= level && pass < 64; ++pass, level -= step) {
        // Cleared per pass, not per seed, whereas labels persist, so that each pass extends the
        // regions of the one before.
        std::fill(visited.begin(), visited.end(), 0);
        for (long k = 1; k < count; ++k) {
            const std::int32_t pos = ext[k].position;
            const std::int64_t top = ext[k].intensity;
            const std::int64_t limit = static_cast<std::int64_t>(static_cast<double>(top) * level);
            // A seed takes its own point even from a stronger region, and from then on blocks that
            // region there.
            labels[pos] = static_cast<std::int32_t>(k);
            stack.clear();
            stack.push_back({pos, ext[k].intensity});
            while (!stack.empty()) {
                const auto [i, previous] = stack.back();
                stack.pop_back();
                if (visited[i]) continue;
                // Points already in region k skip the height test and are simply walked through to
                // its border; points of another region stop the walk.
                if (labels[i] != k) {
                    if (labels[i] != 0 || !joins_3d(work[i], limit, previous)) continue;
                    labels[i] = static_cast<std::int32_t>(k);
                }
                visited[i] = 1;
                if (i + 1 <= n - 1) stack.push_back({i + 1, work[i]});
                // Point 0 is not entered from its neighbour, so it stays unlabelled unless it is a
                // seed itself.
                if (i - 1 >= 1) stack.push_back({i - 1, work[i]});
            }
        }
    }
}

}  // namespace

std::int32_t moving_average_at(const std::int32_t* point, int w) {
    if (!point) return 0;
    if (w < 0) w = 0;
    std::int64_t sum = 0;
    // The caller must guarantee w readable points on both sides. The division truncates toward
    // zero: 10, 20, 25 give 55 / 3 = 18.
    for (int k = -w; k <= w; ++k) sum += point[k];
    return static_cast<std::int32_t>(sum / (2 * static_cast<std::int64_t>(w) + 1));
}

std::int64_t row_auto_threshold(const std::int32_t* row, int n, int window) {
    int w = window <= 0 ? 100 : std::min(window, 512);
    const int h = w / 2;
    // For n 1000 and w 100 this is 899, so the last window ends at point 998. A negative value
    // means that the row is too short.
    const long last_start = static_cast<long>(n) - 2L * h - 1;  // start of the last window
    if (!row || last_start < 0) return -1;
    // Running sums give the exact population variance N / w^2 with
    // N = w * sum(x^2) - sum(x)^2.
    std::int64_t s = 0;
    __int128 q = 0;
    for (int k = 0; k < w; ++k) {
        s += row[k];
        q += static_cast<__int128>(row[k]) * row[k];
    }
    std::int64_t smallest = kThresholdStart;
    for (long start = 0;; ++start) {
        const __int128 num = static_cast<__int128>(w) * q - static_cast<__int128>(s) * s;
        const std::int64_t sd = isqrt128(num / (static_cast<__int128>(w) * w));
        smallest = std::min(smallest, sd);
        // Leaving before the slide keeps row[start + w] inside the row.
        if (start == last_start) break;
        const std::int32_t out = row[start];
        const std::int32_t in = row[start + w];
        s += static_cast<std::int64_t>(in) - out;
        q += static_cast<__int128>(in) * in - static_cast<__int128>(out) * out;
    }
    // Five standard deviations of the quietest window: 12 gives 60. The result can exceed 32 bits.
    return 5 * smallest;
}

void smooth_feature_edges(std::int32_t* row, int n) {
    if (!row) return;
    // The margin of 7 keeps the averages, which reach up to 6 points away from i, inside the row.
    int i = 7;
    while (i < n - 7) {
        if (row[i] != 0 && row[i + 1] == 0) {
            // Averages already written feed the next ones, so the order from inside outwards
            // shapes the slope: a flat 700 dropping to 0 becomes 500, 371, 224 at i - 1, i, i + 1.
            for (int p = i - 1; p <= i + 3; ++p) row[p] = moving_average_at(row + p, 3);
            // Jumps past the points just smoothed, whose new non-zero values would otherwise look
            // like another edge.
            i += 5;
        } else if (row[i] != 0 && row[i + 1] != 0 && row[i - 1] == 0) {
            for (int p = i + 1; p >= i - 3; --p) row[p] = moving_average_at(row + p, 3);
            i += 2;
        } else {
            ++i;
        }
    }
}

int lineshape_filter_row(std::int32_t* row, int n, int threshold, int window, float cutoff) {
    const double cut = cutoff;
    // The negated comparison also catches NaN. A cutoff of 0 switches the filter off and leaves
    // the row as it is.
    if (!row || n <= 0 || cutoff == 0.0f || !(cut < 0.9) || !std::isfinite(cut)) return 0;

    std::int64_t thr = threshold;
    if (threshold == 0) {
        thr = row_auto_threshold(row, n, window);
        if (thr < 0) return 0;  // no window fits the row: nothing to filter against
    }

    std::vector<std::int32_t> labels, visited;
    std::vector<Extremum> ext;
    std::vector<std::pair<std::int32_t, std::int32_t>> stack;
    try {
        labels.assign(static_cast<std::size_t>(n), 0);
        visited.assign(static_cast<std::size_t>(n), 0);
        ext.reserve(std::min<std::size_t>(static_cast<std::size_t>(n) + 1, kMaxExtremaEntries));
        ext.push_back({0, 0});  // entry 0
        // A walk marks each point at most once and pushes two neighbours for it, so 2n + 1 entries
        // suffice. All memory is obtained before the row changes, so -1 leaves it intact.
        stack.reserve(2 * static_cast<std::size_t>(n) + 1);
    } catch (const std::bad_alloc&) {
        return -1;
    }

    // Extrema of points 1 .. n - 2 in entries 1 .. 65,534; later ones would
    // only overwrite the entry that the terminator replaces.
    for (int i = 1; i < n - 1; ++i) {
        const std::int64_t v = row[i];
        // Equality counts, so both nines of 5, 9, 9, 5 become seeds when the threshold is below 9.
        const bool maximum = v > thr && v >= row[i - 1] && v >= row[i + 1];
        const bool minimum = !maximum && v < -thr && v <= row[i - 1] && v <= row[i + 1];
        if ((maximum || minimum) && ext.size() < kMaxExtremaEntries) ext.push_back({i, row[i]});
    }
    const long count = static_cast<long>(ext.size());  // extrema in 1 .. count - 1

    // Falling magnitude, the same quicksort as the list columns.
    if (count > 2) {
        patterns_detail::hoare_sort(
            1, count - 1, [&](long i) { return magnitude(ext[i].intensity); },
            [&](long i, std::int64_t m) { return magnitude(ext[i].intensity) > m; },
            [&](long i, std::int64_t m) { return magnitude(ext[i].intensity) < m; },
            [&](long i, long j) { std::swap(ext[i], ext[j]); });
    }

    grow_row_regions(row, n, ext, count, cut, labels, visited, stack);

    for (int i = 0; i < n; ++i)
        if (labels[i] == 0) row[i] = 0;
    smooth_feature_edges(row, n);
    return 0;
}

int lineshape_filter_row_peaks(std::int32_t* row, int n, int threshold, ColumnPeakList* list, int peaks, int window,
                               float cutoff) {
    const double cut = cutoff;
    // Unlike in lineshape_filter_row, a cutoff of 0 is accepted here as a level.
    if (!row || n <= 0 || !list || !std::isfinite(cut)) return 0;
    peaks = std::clamp(peaks, 0, kPlistLength - 2);
    std::int64_t thr = threshold;
    if (threshold == 0) {
        thr = row_auto_threshold(row, n, window);
        if (thr < 0) return 0;
    }
    std::vector<std::int32_t> work, labels, visited;
    std::vector<Extremum> ext;
    std::vector<std::pair<std::int32_t, std::int32_t>> stack;
    try {
        // Growth runs on this copy, so the averaging steers only which points are kept; their
        // values in row are still the original ones when smoothing starts.
        work.assign(row, row + n);
        labels.assign(static_cast<std::size_t>(n), 0);
        visited.assign(static_cast<std::size_t>(n), 0);
        ext.reserve(static_cast<std::size_t>(peaks) + 1);
        stack.reserve(2 * static_cast<std::size_t>(n) + 1);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Points below the threshold are grown over on their 13-point average.
    for (int i = 6; i <= n - 7; ++i)
        if (row[i] < thr) work[static_cast<std::size_t>(i)] = moving_average_at(row + i, 6);

    // The given peaks, strongest first; positions outside the row are no
    // regions.
    std::int32_t* intensity = list->column(2);
    if (peaks >= 2) clist_sort_members(&intensity[1], &intensity[peaks]);
    ext.push_back({0, 0});
    for (int k = 1; k <= peaks; ++k) {
        const std::int32_t pos = list->at(1, k);
        // Labels follow the index in ext, not k: in a row of 100 points, positions 40, -3, 90 get
        // labels 1, none, 2. The levels are fractions of the listed intensity, not of the row's
        // height there.
        if (pos >= 0 && pos < n) ext.push_back({pos, intensity[k]});
    }
    grow_row_regions(work.data(), n, ext, static_cast<long>(ext.size()), cut, labels, visited, stack);

    for (int i = 0; i < n; ++i)
        if (labels[static_cast<std::size_t>(i)] == 0) row[i] = 0;
    smooth_feature_edges(row, n);
    return 0;
}
