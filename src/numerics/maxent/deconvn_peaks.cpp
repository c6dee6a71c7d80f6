// The message routine, basins, median positions and quantiles of the
// deconvolution driver.
#include <algorithm>
#include <limits>
#include <ostream>
#include <vector>

#include "numerics/maxent/deconvn.h"
#include "numerics/maxent/memsys5.h"
#include "numerics/maxent/partition_quantile.h"
#include "numerics/maxent/psfsubs.h"

namespace {

// One pass of steepest ascent along a dimension: every point takes the
// pointer of the largest value among the pointers of itself and its two
// neighbours (earlier candidates win ties), from the line's old pointers.
void ascend_lines(std::span<const double> image, std::vector<std::int64_t>& pointer, std::size_t stride,
                  std::size_t size, std::vector<std::int64_t>& line) {
    // For a 4 x 3 grid, dimension 1 has stride 4 and size 3, which gives one outer block of four
    // interleaved lines starting at points 0 to 3.
    const std::size_t outer = pointer.size() / (stride * size);
    line.resize(size);
    for (std::size_t o = 0; o < outer; ++o)
        for (std::size_t i = 0; i < stride; ++i) {
            const std::size_t base = o * stride * size + i;
            // The old pointers are copied out first; read in place, a pointer just updated could
            // travel on along the line within the same pass.
            for (std::size_t t = 0; t < size; ++t) line[t] = pointer[base + t * stride];
            for (std::size_t t = 0; t < size; ++t) {
                // Starting from the left neighbour and replacing it only for a strictly larger
                // value sends ties to the lower index: the image 1 3 3 2 gives the pointers 1 1 1
                // 2, so its plateau stays one basin.
                std::int64_t best = t > 0 ? line[t - 1] : line[t];
                auto consider = [&](std::int64_t candidate) {
                    if (image[static_cast<std::size_t>(candidate)] > image[static_cast<std::size_t>(best)])
                        best = candidate;
                };
                if (t > 0) consider(line[t]);
                if (t + 1 < size) consider(line[t + 1]);
                pointer[base + t * stride] = best;
            }
        }
}

// The root of every point: the maximum its pointers lead to (a point whose
// pointers run in a circle of equal values roots the circle).
void resolve_roots(std::vector<std::int64_t>& pointer) {
    const std::size_t n = pointer.size();
    std::vector<std::int64_t> path;
    std::vector<char> state(n, 0);  // 0 open, 1 on the current path, 2 resolved
    for (std::size_t i = 0; i < n; ++i) {
        if (state[i] == 2) continue;
        path.clear();
        auto p = static_cast<std::int64_t>(i);
        // The walk stops at a point that is its own pointer, at a resolved one, or on meeting its
        // own path again.
        while (state[static_cast<std::size_t>(p)] == 0 && pointer[static_cast<std::size_t>(p)] != p) {
            state[static_cast<std::size_t>(p)] = 1;
            path.push_back(p);
            p = pointer[static_cast<std::size_t>(p)];
        }
        std::int64_t root = p;
        // A resolved point already points straight at its root, so one lookup ends the walk.
        if (state[static_cast<std::size_t>(p)] == 2)
            root = pointer[static_cast<std::size_t>(p)];
        else if (state[static_cast<std::size_t>(p)] == 1)
            pointer[static_cast<std::size_t>(p)] = p;  // a circle: p becomes its maximum
        state[static_cast<std::size_t>(p)] = 2;
        for (std::int64_t q : path) {
            pointer[static_cast<std::size_t>(q)] = root;
            state[static_cast<std::size_t>(q)] = 2;
        }
    }
}

}  // namespace

int maxent_label_peaks(std::span<const double> image, int dimensions, const int* sizes,
                       std::span<std::int32_t> labels, int* basins) {
    if (dimensions < 1 || dimensions > 3 || !sizes) return kMaxEntBadDimension;
    std::size_t n = 1;
    for (int d = 0; d < dimensions; ++d) {
        if (sizes[d] < 1) return kMaxEntBadDimension;
        n *= static_cast<std::size_t>(sizes[d]);
    }
    if (image.size() < n || labels.size() < n) return kMaxEntBadDimension;
    std::vector<std::int64_t> pointer(n), line;
    // Each dimension's pass widens the reach of the previous ones: after two passes a point points
    // at the largest value in its 3 x 3 box, diagonals included.
    for (std::size_t i = 0; i < n; ++i) pointer[i] = static_cast<std::int64_t>(i);
    std::size_t stride = 1;
    for (int d = 0; d < dimensions; ++d) {
        const auto size = static_cast<std::size_t>(sizes[d]);
        if (size >= 2) ascend_lines(image.first(n), pointer, stride, size, line);
        stride *= size;
    }
    resolve_roots(pointer);
    // Maxima numbered in index order; every point takes its root's number.
    std::int32_t count = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (pointer[i] == static_cast<std::int64_t>(i)) labels[i] = count++;
    // This needs its own loop because a root can come after its points: in 1 3 3 2, point 0 takes
    // the label of point 1.
    for (std::size_t i = 0; i < n; ++i)
        if (pointer[i] != static_cast<std::int64_t>(i)) labels[i] = labels[static_cast<std::size_t>(pointer[i])];
    if (basins) *basins = count;
    return 0;
}

int maxent_median_position(std::span<const double> profile, double* position) {
    if (!position) return 0;
    double total = 0.0;
    for (double v : profile) total += v;
    // A negative total flips the sign of every value, so half is never negative and the search
    // below only looks for upward crossings.
    const double s = total < 0.0 ? -1.0 : 1.0;
    const double half = s * total / 2;
    // The cells where the running mass passes half.
    int crossings = 0;
    double c = 0.0;
    for (double v : profile) {
        // Negative cells can take the running mass past half more than once: 4 -3 4 -1 has half 2
        // and running sums 4 1 5 4, so two crossings. The one wanted is then number 1, counted
        // from 0, in cell 2.
        if (c <= half && c + s * v > half) ++crossings;
        c += s * v;
    }
    const int wanted = crossings / 2;
    *position = profile.empty() ? 0.0 : (static_cast<double>(profile.size()) - 1.0) / 2;
    // The centre set above stays as the answer when no cell crosses half, as for an empty or
    // all-zero profile.
    c = 0.0;
    int seen = 0;
    for (std::size_t i = 0; i < profile.size(); ++i) {
        const double v = s * profile[i];
        if (c <= half && c + v > half) {
            if (seen == wanted) {
                // The mass is taken as spread evenly over the cell: for 1 3, half is 2 and cell 1
                // still needs 1 of its 3, giving 0.5 + 1/3. With nothing left to collect, the
                // position is the cell's lower edge.
                const double rest = half - c;
                *position = static_cast<double>(i) - 0.5 + (rest > 0.0 && v > rest ? rest / v : 0.0);
                break;
            }
            ++seen;
        }
        c += v;
    }
    return 0;
}

int maxent_quantile(std::span<const double> samples, double q, double tolerance, double* value) {
    if (!value) return 0;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double v : samples) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // Each call of visit replays all samples in their order, without copying or rearranging the
    // caller's array.
    auto visit = [samples](auto&& fn) {
        for (double v : samples) fn(v);
    };
    const auto n = static_cast<std::int64_t>(samples.size());
    *value = maxent_detail::partition_quantile(visit, n, q, n, lo, hi, tolerance);
    return 0;
}

int maxent_message(MemContext& ctx, const char* text, int level) {
    if (!ctx.messages || !text) return 0;
    const int limit = ctx.messages->level;
    // With limit 21, levels 10, 20 and 1 pass but 2 does not; with limit 10, level 0 passes and
    // level 1 does not. Suppressed texts still return 0, since a negative result would abort the
    // kernel.
    const bool passes = level >= 10 ? level <= limit : level % 10 <= limit % 10;
    if (passes && ctx.messages->stream) *ctx.messages->stream << text;
    return 0;
}
