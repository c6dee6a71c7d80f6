// Segmentation integration of 3D peaks: the points of a cube above the list
// threshold, the centre as the only seed, and the reduced growth over levels
// in three dimensions.
#include <algorithm>
#include <cstdlib>

#include "forms/edit_lib_1.h"
#include "patterns/segment_growth.h"
#include "patterns/segment_lib.h"
#include "toolkit/err_lib.h"

namespace {

using patterns_detail::GrowthScan;
using patterns_detail::GrowthWork;
using patterns_detail::segment_in_window;
using patterns_detail::segment_magnitude;
using patterns_detail::segment_scaled;

// Coordinate of the guards, negative in entry 0 and positive after the last point. Listed plane
// numbers start at 1, so the plane column runs in rising order from guard to guard as long as the
// cube has fewer than 65,536 planes.
constexpr std::int32_t kGuard3d = 65536;

// Works with 0-based places, while the point list stores the same places plus 1. The size is
// multiplied in 64 bits, since a cube of 2048 x 2048 x 2048 already exceeds an int.
struct CubeIndex {
    SegmentCube shape;

    std::int64_t size() const { return static_cast<std::int64_t>(shape.planes) * shape.rows * shape.columns; }
    bool inside(int p, int r, int c) const {
        return p >= 0 && p < shape.planes && r >= 0 && r < shape.rows && c >= 0 && c < shape.columns;
    }
    // Checks no bounds, so a neighbour's place has to pass inside() first. In a cube of 4 x 5 x 6,
    // place (1, 2, 3) is (1 x 5 + 2) x 6 + 3 = 45.
    std::size_t at(int p, int r, int c) const {
        return (static_cast<std::size_t>(p) * static_cast<std::size_t>(shape.rows) + static_cast<std::size_t>(r)) *
                   static_cast<std::size_t>(shape.columns) +
               static_cast<std::size_t>(c);
    }
};

// The centre (0-based p, r, c) is greater than every neighbour inside the
// cube, or smaller than every one.
bool strict_extremum_3d(std::span<const std::int32_t> cube, const CubeIndex& ix, int p, int r, int c) {
    const std::int32_t v = cube[ix.at(p, r, c)];
    // Both flags survive when there is no neighbour at all, so the single point of a 1 x 1 x 1
    // cube passes.
    bool maximum = true, minimum = true;
    for (int dp = -1; dp <= 1; ++dp)
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                // The OR is 0 only for the point itself, as -1 has all bits set. Neighbours beyond
                // a face are skipped, so a point on the border is judged by those it has.
                if ((dp | dr | dc) == 0 || !ix.inside(p + dp, r + dr, c + dc)) continue;
                const std::int32_t n = cube[ix.at(p + dp, r + dr, c + dc)];
                // An equal neighbour clears both flags, so a plateau is no extremum.
                if (!(v > n)) maximum = false;
                if (!(v < n)) minimum = false;
            }
    return maximum || minimum;
}

// The switch is read and written: an answer other than yes sets it to 0, which silences later
// calls that share it.
void report_misfit_3d(int* show_errors) {
    if (!show_errors || *show_errors == 0) return;
    msg_info("Peak maximum doesn't fit to data, set volume = 0");
    if (ask_yes_no("Display error messages if more problems occur ?") != 1) *show_errors = 0;
}

// Lists the points above threshold between the guards; the entry of the
// centre comes back in centre_entry (0 when the centre is not listed). The
// entry count with both guards, or -1 when the points overflow the list.
int fill_point_list_3d(std::span<const std::int32_t> cube, const CubeIndex& ix, std::int64_t threshold,
                       SegmentPointList3D* list, int& centre_entry) {
    std::int32_t* lp = list->column(0);
    std::int32_t* lr = list->column(1);
    std::int32_t* lc = list->column(2);
    std::int32_t* lv = list->column(3);
    // For an even size this is the upper of the two middle places: 4 planes give index 2, listed
    // as plane 3.
    const int cp = ix.shape.planes / 2, cr = ix.shape.rows / 2, cc = ix.shape.columns / 2;
    lp[0] = lr[0] = lc[0] = -kGuard3d;
    lv[0] = 0;
    centre_entry = 0;
    int e = 0;
    for (int p = 0; p < ix.shape.planes; ++p)
        for (int r = 0; r < ix.shape.rows; ++r)
            for (int c = 0; c < ix.shape.columns; ++c) {
                const std::int32_t v = cube[ix.at(p, r, c)];
                // Compares magnitudes, so negative points are kept too; a point exactly at the
                // threshold is dropped.
                if (segment_magnitude(v) <= threshold) continue;
                // Stops before a 16,382nd point is written. A full list therefore ends at entry
                // 16,381, its end guard sits at 16,382 and the count returned is 16,383.
                if (++e > kSegment3dMaxPoints) return -1;
                lp[e] = p + 1;
                lr[e] = r + 1;
                lc[e] = c + 1;
                lv[e] = v;
                if (p == cp && r == cr && c == cc) centre_entry = e;
            }
    // With no point listed, e is still 0 and the two guards fill entries 0 and 1, for a count of
    // 2.
    lp[e + 1] = lr[e + 1] = lc[e + 1] = kGuard3d;
    lv[e + 1] = 0;
    return e + 2;
}

}  // namespace

int segment_prepare_3d(std::span<const std::int32_t> cube, const SegmentCube& shape, int reference,
                       SegmentPointList3D* list, int* count, std::span<SegmentSeed> seeds, int* seed_count,
                       float fraction, int* show_errors) {
    // Cleared before the checks, so a call refused for its arguments leaves no old counts behind.
    if (count) *count = 0;
    if (seed_count) *seed_count = 0;
    if (!list || !count || !seed_count || shape.planes < 1 || shape.rows < 1 || shape.columns < 1) return -1;
    const CubeIndex ix{shape};
    if (static_cast<std::int64_t>(cube.size()) < ix.size()) return -1;

    // With reference -1000 and fraction 0.25 the threshold is 250: intensities 251 and -251 are
    // listed, 250 is not.
    const std::int64_t threshold = segment_magnitude(segment_scaled(reference, fraction));
    int centre_entry = 0;
    const int n = fill_point_list_3d(cube, ix, threshold, list, centre_entry);
    if (n < 0) {
        error_list("  ", 28);
        return -1;
    }
    *count = n;
    if (centre_entry == 0) return 0;  // no seed: the volume is 0

    // Runs after *count is set, so a misfit returns -1 with a filled list but a seed count of 0.
    if (!strict_extremum_3d(cube, ix, shape.planes / 2, shape.rows / 2, shape.columns / 2)) {
        report_misfit_3d(show_errors);
        return -1;
    }
    if (seeds.empty()) return -1;
    // The seed holds the list entry of the centre, not its place in the cube, because the growth
    // works on the list alone.
    seeds[0] = {centre_entry, list->column(3)[centre_entry]};
    *seed_count = 1;
    return 0;
}

void segment_levels_3d(const SegmentPointList3D* list, std::span<const SegmentSeed> seeds, int count,
                       int seed_count, int levels, std::span<std::int32_t> labels, float fraction, float* volume) {
    if (volume) *volume = 0.0f;
    if (!list || count < 2 || count > kSegmentListLength || labels.size() < static_cast<std::size_t>(count)) return;
    const std::int32_t* lp = list->column(0);
    const std::int32_t* lr = list->column(1);
    const std::int32_t* lc = list->column(2);
    const std::int32_t* lv = list->column(3);
    const int ns = std::clamp(seed_count, 0, static_cast<int>(seeds.size()));
    // Shuts out both guards and entries beyond the list. It is asked before labelling and again
    // before growing, as either would index with the entry.
    auto usable = [&](const SegmentSeed& s) { return s.entry >= 1 && s.entry <= count - 2; };

    std::fill(labels.begin(), labels.begin() + count, -1);
    for (int s = 0; s < ns; ++s)
        if (usable(seeds[static_cast<std::size_t>(s)]))
            labels[static_cast<std::size_t>(seeds[static_cast<std::size_t>(s)].entry)] = s;

    GrowthWork work;
    // With fraction 0.25 and 3 levels the step is 0.25. The level is tested first and lowered
    // afterwards, so the passes grow at 0.75, 0.5, 0.25 and 0.0.
    const float step = levels > 0 ? (1.0f - fraction) / static_cast<float>(levels) : 0.0f;
    // Without work space or a positive step nothing grows, and the volume is that of the labelled
    // seeds alone.
    if (work.allocate(count) && step > 0.0f) {
        float level = 1.0f;
        // A step too small to lower the level in single precision would never
        // end the loop: at most levels + 1 passes run.
        for (int pass = 0; level >= fraction && pass <= levels; ++pass) {
            level -= step;
            for (int s = 0; s < ns; ++s) {
                const SegmentSeed seed = seeds[static_cast<std::size_t>(s)];
                if (!usable(seed)) continue;
                // Each seed is measured against its own intensity: a seed of 1000 at level 0.75
                // gets the limit 750.
                const std::int64_t limit = segment_scaled(lv[seed.entry], level);
                auto known = [&](std::int32_t k) { return labels[static_cast<std::size_t>(k)] == s; };
                auto accept = [&](std::int32_t k, std::int32_t p) {
                    // A labelled point is never taken over, so segments cannot overlap and the
                    // seed that reaches a point first keeps it.
                    if (labels[static_cast<std::size_t>(k)] != -1) return false;
                    // Only rows and columns are compared here; the plane column is handed to the
                    // growth through GrowthScan.
                    if (std::llabs(static_cast<long long>(lr[k]) - lr[p]) > 1 ||
                        std::llabs(static_cast<long long>(lc[k]) - lc[p]) > 1)
                        return false;
                    if (!segment_in_window(lv[k], limit, lv[p])) return false;
                    labels[static_cast<std::size_t>(k)] = s;
                    return true;
                };
                patterns_detail::grow_segment(GrowthScan{lp, count}, work, seed.entry, known, accept);
            }
        }
    }

    // Summed in double and rounded once at the end, since a float total above 16,777,216 would
    // lose single counts.
    double total = 0.0;
    for (int e = 1; e <= count - 2; ++e)
        if (labels[static_cast<std::size_t>(e)] >= 0) total += static_cast<double>(segment_magnitude(lv[e]));
    if (volume) *volume = static_cast<float>(total);
}
