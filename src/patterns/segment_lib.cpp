/*
 * Splits an area of a spectrum into regions around its extrema and sums the intensities of the
 * regions. segment_prepare_2d turns the area into a point list between two guard entries, finds
 * and orders the seeds and sets the sector flags; segment_region_driver takes these results and
 * grows all regions against one reference intensity. segment_by_levels does a simpler growth on
 * plain columns, with a threshold taken from each seed. Both growths lower the level pass by pass
 * and share the labels array between regions: -1 is a free entry, otherwise the label is the index
 * of the seed. A point once taken by a region is not passed to another, so the order of seeds and
 * levels decides disputed points.
 */
#include "patterns/segment_lib.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "patterns/list_lib.h"
#include "data/qsort_core.h"
#include "patterns/segment_growth.h"
#include "toolkit/err_lib.h"
#include "toolkit/prompts.h"

namespace {

// The guards' rows lie far outside the area's, so a row scan that reaches one stops there instead
// of leaving the list. This holds only while the area's rows stay well inside this bound.
constexpr std::int32_t kGuard = 65536;

using patterns_detail::GridIndex;
using patterns_detail::GrowthScan;
using patterns_detail::GrowthWork;

std::int64_t magnitude(std::int64_t v) { return patterns_detail::segment_magnitude(v); }
std::int64_t scaled(std::int32_t intensity, float level) { return patterns_detail::segment_scaled(intensity, level); }
bool in_window(std::int64_t value, std::int64_t threshold, std::int64_t previous) {
    return patterns_detail::segment_in_window(value, threshold, previous);
}

void report_failure(const char* text, int* show_errors) {
    // The flag belongs to the caller: any answer other than 1 clears it, and later failures that
    // use the same flag are then silent.
    if (!show_errors || *show_errors == 0) return;
    msg_info(text);
    if (prompt_yes_no("Display error messages if more problems occur (no) ? ") != 1) *show_errors = 0;
}

enum Sector { kE, kW, kN, kS, kNE, kNW, kSW, kSE };

Sector sector_of(std::int64_t dr, std::int64_t dc) {
    // The point itself (dr and dc both 0) also ends here, as kW. Returning early for dr == 0 keeps
    // the slope below from dividing by zero.
    if (dr == 0) return dc > 0 ? kE : kW;
    const float slope = std::fabs(static_cast<float>(dc)) / std::fabs(static_cast<float>(dr));
    // The slope is columns over rows, without sign. For dr = -2, dc = 3 gives 1.5 and the diagonal
    // kNE, while dc = 4 gives 2 and already counts as kE.
    auto pick = [&](Sector horizontal, Sector vertical, Sector diagonal) {
        if (slope >= 2.0f) return horizontal;
        if (slope <= 0.5f) return vertical;
        return diagonal;
    };
    if (dr < 0 && dc >= 0) return pick(kE, kN, kNE);
    if (dr < 0) return pick(kW, kN, kNW);
    if (dc <= 0) return pick(kW, kS, kSW);
    return pick(kE, kS, kSE);
}

struct ListView {
    const std::int32_t* row;
    const std::int32_t* col;
    const std::int32_t* val;
    int count;
};

// Rows serve as the scan column. The scan stops at the first row more than one away, so non-empty
// entries must come in rising row order, as fill_point_list writes them.
template <class Known, class Accept>
void grow(const ListView& L, GrowthWork& w, std::int32_t seed_entry, Known known_label, Accept accept) {
    patterns_detail::grow_segment(GrowthScan{L.row, L.count}, w, seed_entry, known_label, accept);
}

// The row length of a list holding an area's points at their grid places,
// taken from two non-empty entries in different rows (count when all lie in
// one row); GridIndex::holds checks it.
int list_columns(const std::int32_t* rows, const std::int32_t* cols, int count) {
    int first = 0;
    for (int e = 1; e <= count - 2; ++e) {
        if (rows[e] == 0) continue;
        if (first == 0) {
            first = e;
        } else if (rows[e] != rows[first]) {
            // Between two points of a full grid the entry distance is rows apart x columns +
            // columns apart. For entries 2 and 13 that lie two rows and one column apart, (11 - 1)
            // / 2 gives a row length of 5. A remainder or a length out of range returns 0, which
            // GridIndex::holds refuses.
            const std::int64_t span = static_cast<std::int64_t>(e - first) - (static_cast<std::int64_t>(cols[e]) - cols[first]);
            const std::int64_t drows = static_cast<std::int64_t>(rows[e]) - rows[first];
            if (drows <= 0 || span % drows != 0 || span / drows < 1 || span / drows > count) return 0;
            return static_cast<int>(span / drows);
        }
    }
    // With a single row any length not below the entry count puts all points in grid row 0, so
    // count will do.
    return count;
}

// Entries 0 and count - 1 are the guards and can't be seeds. A seed that fails here is skipped but
// keeps its index, so the labels of the others don't shift.
bool usable_seed(const SegmentSeed& s, int count) { return s.entry >= 1 && s.entry <= count - 2; }

// Where the area lies in the spectrum: list entry e (1..rows x columns) is
// the point (e - 1) / columns, (e - 1) % columns of the area.
struct AreaGrid {
    int rows;
    int columns;
    int first_row;
    int first_column;

    // The product is formed in int; segment_prepare_2d checks it in 64 bits against
    // kSegmentMaxPoints before it builds the grid.
    int points() const { return rows * columns; }
    // Entries start at 1, hence the e - 1: with 5 columns entry 7 is the second point of the
    // second row.
    std::int32_t row_of(int e) const { return first_row + (e - 1) / columns; }
    std::int32_t column_of(int e) const { return first_column + (e - 1) % columns; }
    // Not on the area's outer rows or columns.
    bool interior(int e) const {
        // Interior points have all eight neighbours inside the list, which the extremum test in
        // collect_seeds needs for its fixed offsets.
        const int i = (e - 1) / columns, j = (e - 1) % columns;
        return !(i == 0 || i == rows - 1 || j == 0 || j == columns - 1);
    }
};

// The members of the hypothesis's cluster, 1-based, read from the cluster's
// header entry inside a ColumnPeakList block.
struct ClusterMembers {
    // Points at entry 0 of the row column; the columns follow each other kPlistLength apart. Entry
    // 0 of the second column holds the member count, so members start at 1.
    const std::int32_t* cluster;
    int count;
    std::span<const std::uint8_t> flags;  // one per member, non-zero when it belongs to the hypothesis

    std::int32_t row(int j) const { return cluster[j]; }
    std::int32_t column(int j) const { return cluster[kPlistLength + j]; }
    std::int32_t value(int j) const { return cluster[2 * kPlistLength + j]; }
    bool selected(int j) const {
        // A member beyond the end of flags counts as not selected.
        return static_cast<std::size_t>(j - 1) < flags.size() && flags[static_cast<std::size_t>(j - 1)];
    }
    // A member of the hypothesis lies at (r, c).
    bool holds(std::int32_t r, std::int32_t c) const {
        for (int m = 1; m <= count; ++m)
            if (selected(m) && row(m) == r && column(m) == c) return true;
        return false;
    }
};

// Fills the list with the area's points above threshold (the others empty)
// between the two guards; returns the entry count with both guards.
int fill_point_list(std::span<const std::int32_t> area, const AreaGrid& grid, std::int64_t threshold,
                    SegmentPointList* list) {
    // The list must have room for N + 2 entries: area index i goes to entry i + 1, with a guard on
    // each side.
    const int N = grid.points();
    std::int32_t* lr = list->column(0);
    std::int32_t* lc = list->column(1);
    std::int32_t* lv = list->column(2);
    lr[0] = lc[0] = -kGuard;
    lv[0] = 0;
    for (int e = 1; e <= N; ++e) {
        const std::int32_t v = area[static_cast<std::size_t>(e - 1)];
        // Row 0 is the mark of an empty entry for all later steps. The test is on magnitude: a
        // threshold of 50 empties 50 and -50 but keeps -51.
        if (magnitude(v) <= threshold) {
            lr[e] = lc[e] = lv[e] = 0;
        } else {
            lr[e] = grid.row_of(e);
            lc[e] = grid.column_of(e);
            lv[e] = v;
        }
    }
    lr[N + 1] = lc[N + 1] = kGuard;
    lv[N + 1] = 0;
    return N + 2;
}

// Seed points of the list: the strict extrema of the area's interior (a
// maximum above 0, a minimum at or below 0), and every member of the
// hypothesis, which must be a strict extremum of either kind (peak_misfit
// when one is not). seeds and seed_member_flags get ns entries in list
// order. 0, or -1 when the seeds overflow (error 28) or exceed seed_room.
int collect_seeds(const SegmentPointList* list, const AreaGrid& grid, const ClusterMembers& members,
                  std::span<SegmentSeed> seeds, std::span<std::uint8_t> seed_member_flags, std::size_t seed_room,
                  int& ns, bool& peak_misfit) {
    const int N = grid.points();
    const int columns = grid.columns;
    const std::int32_t* lr = list->column(0);
    const std::int32_t* lc = list->column(1);
    const std::int32_t* lv = list->column(2);
    const int offsets[8] = {-1, 1, -columns, columns, -columns - 1, columns - 1, -columns + 1, columns + 1};
    // The comparison is strict, so a point with an equal neighbour is no extremum. Empty
    // neighbours hold 0 and take part like the others, so a lone positive point is a maximum.
    auto strict = [&](int e, bool maximum) {
        for (int d : offsets) {
            const std::int32_t nv = lv[e + d];
            if (maximum ? !(lv[e] > nv) : !(lv[e] < nv)) return false;
        }
        return true;
    };
    ns = 0;
    peak_misfit = false;
    for (int e = 1; e <= N; ++e) {
        if (lr[e] == 0 || !grid.interior(e)) continue;
        std::uint8_t flag = 0;
        // Members come first because their rule is wider: either kind of extremum will do,
        // whatever the sign of the value.
        if (members.holds(lr[e], lc[e])) {
            if (!strict(e, true) && !strict(e, false)) {
                // The search goes on after a misfit, so that the other seeds are still collected;
                // segment_prepare_2d reports it once its outputs are filled.
                peak_misfit = true;
                continue;
            }
            flag = 1;
        } else if (!(lv[e] <= 0 ? strict(e, false) : strict(e, true))) {
            continue;
        }
        if (ns >= kSegmentMaxSeeds) {
            error_list("  ", 28);
            return -1;
        }
        // Too little room in the caller's arrays fails without a message, unlike the fixed limit
        // above.
        if (static_cast<std::size_t>(ns) >= seed_room) return -1;
        seeds[static_cast<std::size_t>(ns)] = {e, lv[e]};
        seed_member_flags[static_cast<std::size_t>(ns)] = flag;
        ++ns;
    }
    return 0;
}

// Orders the first ns seeds (and their member flags) by falling magnitude.
void order_seeds(std::span<SegmentSeed> seeds, std::span<std::uint8_t> seed_member_flags, int ns) {
    if (ns < 1) return;
    // The swap moves both arrays together: flag i must go on describing seed i, since
    // segment_region_driver looks up the flag by the seed's label.
    patterns_detail::hoare_sort(
        0, ns - 1, [&](long i) { return magnitude(seeds[i].intensity); },
        [&](long i, std::int64_t m) { return magnitude(seeds[i].intensity) > m; },
        [&](long i, std::int64_t m) { return magnitude(seeds[i].intensity) < m; },
        [&](long i, long j) {
            std::swap(seeds[i], seeds[j]);
            std::swap(seed_member_flags[i], seed_member_flags[j]);
        });
}

// Weak non-member seeds far from the area's centre (absolute point numbers)
// are thinned out; the strongest and the members stay. Returns the seeds
// kept, in their order.
int thin_far_weak_seeds(const SegmentPointList* list, const AreaGrid& grid, std::span<SegmentSeed> seeds,
                        std::span<std::uint8_t> seed_member_flags, int ns) {
    if (ns < 3 || grid.points() < 101) return ns;
    const std::int32_t* lr = list->column(0);
    const std::int32_t* lc = list->column(1);
    const int rows = grid.rows, columns = grid.columns;
    const std::int64_t cr = grid.first_row + rows / 2, cc = grid.first_column + columns / 2;
    const std::int64_t radius2 =
        static_cast<std::int64_t>(rows / 2) * (rows / 2) + static_cast<std::int64_t>(columns / 2) * (columns / 2);
    // seeds[0] is the strongest only because order_seeds has run before. With 1000 there the bound
    // is 250: a seed of 249 counts as weak, one of 250 does not.
    const std::int64_t quarter = magnitude(seeds[0].intensity / 4);
    int kept = 1;
    for (int s = 1; s < ns; ++s) {
        const SegmentSeed seed = seeds[static_cast<std::size_t>(s)];
        const std::int64_t dr = lr[seed.entry] - cr, dc = lc[seed.entry] - cc;
        const bool weak = seed_member_flags[static_cast<std::size_t>(s)] == 0 && magnitude(seed.intensity) < quarter;
        if (weak && dr * dr + dc * dc > radius2) continue;
        seed_member_flags[static_cast<std::size_t>(kept)] = seed_member_flags[static_cast<std::size_t>(s)];
        seeds[static_cast<std::size_t>(kept++)] = seed;
    }
    return kept;
}

// Sector flags around the hypothesis's own point: the seeds, weakest first,
// open (1) or close (0) the sectors around their direction; with more than
// one seed every entry gets the flag of its sector, else all stay 0.
void fill_sector_flags(const AreaGrid& grid, int own_entry, std::span<const SegmentSeed> seeds, int ns,
                       std::span<std::int32_t> sector_flags) {
    const std::int64_t own_row = grid.row_of(own_entry);
    const std::int64_t own_col = grid.column_of(own_entry);
    // Directions are taken from the own point, with north towards smaller row numbers.
    auto sector_of_entry = [&](int e) { return sector_of(grid.row_of(e) - own_row, grid.column_of(e) - own_col); };
    std::int32_t flags[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // Going from the weakest to the strongest lets the strongest seed have the last word on a
    // sector. A weak seed at kNE opens kN, kE and kNE; a stronger one at kE then closes kE, kNE
    // and kSE, which leaves only kN open.
    for (int s = ns - 1; s >= 0; --s) {
        const int e = seeds[static_cast<std::size_t>(s)].entry;
        if (e == own_entry) continue;
        switch (sector_of_entry(e)) {
            case kE: flags[kNE] = flags[kSE] = flags[kE] = 0; break;
            case kW: flags[kSW] = flags[kNW] = flags[kW] = 0; break;
            case kN: flags[kNW] = flags[kNE] = flags[kN] = 0; break;
            case kS: flags[kSE] = flags[kSW] = flags[kS] = 0; break;
            case kNE: flags[kN] = flags[kE] = flags[kNE] = 1; break;
            case kNW: flags[kW] = flags[kN] = flags[kNW] = 1; break;
            case kSW: flags[kS] = flags[kW] = flags[kSW] = 1; break;
            case kSE: flags[kE] = flags[kS] = flags[kSE] = 1; break;
        }
    }
    const int N = grid.points();
    // The two guard entries are cleared as well, so that the flags run parallel to the whole list.
    std::fill(sector_flags.begin(), sector_flags.begin() + N + 2, 0);
    if (ns > 1)
        for (int e = 1; e <= N; ++e) sector_flags[static_cast<std::size_t>(e)] = flags[sector_of_entry(e)];
}

// The data at the strongest member matches its stored intensity (within
// one part in ten million, plus 1).
bool strongest_member_fits(std::span<const std::int32_t> area, const AreaGrid& grid, const ClusterMembers& members) {
    const std::int64_t r1 = static_cast<std::int64_t>(members.row(1)) - grid.first_row;
    const std::int64_t c1 = static_cast<std::int64_t>(members.column(1)) - grid.first_column;
    // The member may lie outside the area, and this test must come before its position is used as
    // an index.
    if (!(r1 >= 0 && r1 < grid.rows && c1 >= 0 && c1 < grid.columns)) return false;
    const std::int64_t a = area[static_cast<std::size_t>(r1 * grid.columns + c1)];
    // For a value of 50000000 the allowed difference is 5 + 1 = 6; for small values only the 1
    // remains.
    return magnitude(a - members.value(1)) <= magnitude(a / 10000000) + 1;
}

}  // namespace

// Returns 0 when the list, seeds and flags are ready for segment_region_driver, and -1 otherwise.
// A -1 for a misfitting peak comes after all outputs have been written, so callers must go by the
// result and not by the counts.
int segment_prepare_2d(std::span<const std::int32_t> area, int rows, int columns, int first_row, int first_column,
                       int own_entry, const std::int32_t* cluster, SegmentPointList* list, int* count,
                       std::span<SegmentSeed> seeds, int* seed_count, float fraction,
                       std::span<const std::uint8_t> member_flags, int* show_errors,
                       std::span<std::uint8_t> seed_member_flags, std::span<std::int32_t> sector_flags) {
    // Cleared before the checks, so that an early return leaves both counts at zero.
    if (count) *count = 0;
    if (seed_count) *seed_count = 0;
    if (!cluster || !list || !count || !seed_count || rows < 1 || columns < 1) return -1;
    // Formed in 64 bits, so that large rows and columns can't overflow before the limit is tested.
    const std::int64_t n_points = static_cast<std::int64_t>(rows) * columns;
    if (n_points > kSegmentMaxPoints) {
        error_list("  ", 28);
        return -1;
    }
    const int N = static_cast<int>(n_points);
    if (static_cast<std::int64_t>(area.size()) < n_points || sector_flags.size() < static_cast<std::size_t>(N + 2) ||
        own_entry < 1 || own_entry > N)
        return -1;
    // A seed and its flag share an index, so the shorter of the two arrays sets the room.
    const std::size_t seed_room = std::min(seeds.size(), seed_member_flags.size());

    const std::int32_t member_count = cluster[kPlistLength];
    // The count comes from the cluster's header and is checked here because the members are read
    // by it as an index.
    if (member_count < 1 || member_count > kPlistLength - 2) return -1;
    const ClusterMembers members{cluster, member_count, member_flags};
    const AreaGrid grid{rows, columns, first_row, first_column};

    // The last member sets the threshold for the whole area: a value of -400 with a fraction of
    // 0.25 scales to -100 and gives 100.
    const std::int64_t threshold = magnitude(scaled(members.value(member_count), fraction));
    *count = fill_point_list(area, grid, threshold, list);

    int ns = 0;
    bool peak_misfit = false;
    if (collect_seeds(list, grid, members, seeds, seed_member_flags, seed_room, ns, peak_misfit) != 0) return -1;
    // Sorting must come before the thinning, which compares with seeds[0], and before the sector
    // flags, which read the seeds from weakest to strongest.
    order_seeds(seeds, seed_member_flags, ns);
    ns = thin_far_weak_seeds(list, grid, seeds, seed_member_flags, ns);
    *seed_count = ns;

    fill_sector_flags(grid, own_entry, seeds, ns, sector_flags);

    if (peak_misfit) {
        report_failure("Peak maximum doesn't fit to data, set volume = 0", show_errors);
        return -1;
    }
    if (!strongest_member_fits(area, grid, members)) {
        report_failure("Peak maximum has wrong intensity, set volume = 0", show_errors);
        return -1;
    }
    return 0;
}

// Grows every seed's region while the threshold falls from the reference towards fraction x
// reference, then keeps and sums only the regions of member seeds. On return an entry is -1 or
// holds the index of a member seed. The seeds are expected in falling magnitude, as
// segment_prepare_2d leaves them.
void segment_region_driver(const SegmentPointList* list, std::span<const SegmentSeed> seeds,
                           std::span<const std::int32_t> sector_flags, int count, int seed_count, int levels,
                           std::span<std::int32_t> labels, float fraction, SegmentSums* sums,
                           std::span<const std::uint8_t> seed_member_flags, int reference, int columns,
                           SegmentNeighbours neighbours) {
    // Set first, so that every early return gives zero sums.
    if (sums) *sums = SegmentSums{0.0f, 0.0f};
    if (!list || count < 2 || count > kSegmentListLength || labels.size() < static_cast<std::size_t>(count) ||
        sector_flags.size() < static_cast<std::size_t>(count))
        return;
    const int ns = std::clamp(seed_count, 0, static_cast<int>(std::min(seeds.size(), seed_member_flags.size())));
    const ListView L{list->column(0), list->column(1), list->column(2), count};

    std::fill(labels.begin(), labels.begin() + count, -1);
    // Seeds own their entries before any growth, so no region can run over another's seed. If two
    // seeds share an entry, the later index keeps it.
    for (int s = 0; s < ns; ++s)
        if (usable_seed(seeds[static_cast<std::size_t>(s)], count)) labels[static_cast<std::size_t>(seeds[static_cast<std::size_t>(s)].entry)] = s;

    GrowthWork work;
    std::vector<std::int32_t> own_copy;
    std::vector<patterns_detail::GrowthFrontier> frontiers;
    std::vector<std::uint8_t> stale, signs;
    const GridIndex grid{L.row, L.col, count, columns};
    // The neighbour index is used only when the list really has its points at grid places for this
    // row length; otherwise all growth scans the list.
    bool indexed = neighbours == SegmentNeighbours::indexed && grid.holds();
    // An empty seed entry has row 0, so the index would measure its neighbours from a wrong place;
    // one such seed sends the whole list to the scan.
    for (int s = 0; s < ns && indexed; ++s)
        if (usable_seed(seeds[static_cast<std::size_t>(s)], count) && L.row[seeds[static_cast<std::size_t>(s)].entry] == 0)
            indexed = false;
    // When memory runs out, here or below, the labels keep just the seeds and the sums stay zero.
    if (!work.allocate(count)) return;
    try {
        own_copy.resize(static_cast<std::size_t>(count));
        frontiers.resize(static_cast<std::size_t>(ns));
        stale.assign(static_cast<std::size_t>(ns), 0);
        signs.assign(static_cast<std::size_t>(ns), 0);
    } catch (const std::bad_alloc&) {
        return;
    }

    // There are levels + 1 passes, the first at exactly 1. A fraction of 0.2 with 4 levels gives
    // 1.0, 0.8, 0.6, 0.4 and 0.2, up to rounding.
    const float step = (1.0f - fraction) / static_cast<float>(levels);
    float level = 1.0f;
    for (int pass = 0; pass <= levels; ++pass, level -= step) {
        const std::int64_t limit_mag = magnitude(scaled(reference, level));
        const std::int64_t limit = scaled(reference, level);
        const bool top_level = level == 1.0f;
        // Weaker seeds grow first within a level, so they take disputed points before stronger
        // ones do.
        for (int s = ns - 1; s >= 0; --s) {
            const SegmentSeed seed = seeds[static_cast<std::size_t>(s)];
            // A seed waits until the limit has come down to its own magnitude. With a reference of
            // 1000, a seed of 500 sits out the limits 1000, 800 and 600 and starts near 400.
            if (!usable_seed(seed, count) || magnitude(seed.intensity) < limit_mag) continue;
            const std::int64_t seed_row = L.row[seed.entry], seed_col = L.col[seed.entry];
            // k (free, next to p) joins when its value lies between the level
            // and p's and it touches the region (in the sector's directions)
            // or the seed.
            auto joins = [&](std::int32_t k, std::int32_t p, const std::int32_t* region) {
                // The list scan only bounds the row distance; neighbourhood in columns is settled
                // here.
                if (std::llabs(static_cast<long long>(L.col[k]) - L.col[p]) > 1) return false;
                if (!in_window(L.val[k], limit, L.val[p])) return false;
                const bool diagonal = sector_flags[static_cast<std::size_t>(k)] == 1;
                // The link is looked for straight above, below and beside k, or at its four
                // corners where the sector is open. With 10 columns and k = 25 that is 15, 35, 24,
                // 26, or else 14, 34, 16, 36.
                const std::int64_t nb[4] = {diagonal ? k - columns - 1 : k - columns,
                                            diagonal ? k + columns - 1 : k + columns,
                                            diagonal ? k - columns + 1 : k - 1, diagonal ? k + columns + 1 : k + 1};
                bool linked = false;
                for (std::int64_t q : nb)
                    if (q >= 1 && q <= count - 1 && region[q] == s) linked = true;
                // Closeness to the seed counts as a link, so that a region of a single point can
                // start growing in either kind of sector.
                return linked || (std::llabs(L.row[k] - seed_row) <= 1 && std::llabs(L.col[k] - seed_col) <= 1);
            };
            // The first level always takes the scan below, because there new points must link
            // further ones within the same pass. grow_region writes its labels only at the end and
            // can't do that.
            if (indexed && !top_level) {
                // The labels stay as they were until the growth is done.
                patterns_detail::GrowthFrontier& frontier = frontiers[static_cast<std::size_t>(s)];
                const std::uint8_t sign = limit > 0 ? 1 : 2;
                // The frontier is rebuilt from the labels after a scan has added points it doesn't
                // know of, after a change of the threshold's sign, and on first use, when signs
                // still holds 0. The points go in without a reach, so each is tried once.
                if (stale[static_cast<std::size_t>(s)] || signs[static_cast<std::size_t>(s)] != sign) {
                    signs[static_cast<std::size_t>(s)] = sign;
                    frontier.clear();
                    for (int e = 1; e <= count - 2; ++e)
                        if (labels[static_cast<std::size_t>(e)] == s) frontier.push_back({e, 0, false});
                    stale[static_cast<std::size_t>(s)] = 0;
                }
                patterns_detail::grow_region(grid, L.val, limit, work, labels, s, seed.entry, frontier,
                                             [&](std::int32_t k, std::int32_t p) { return joins(k, p, labels.data()); });
                continue;
            }
            // The scan tests against a copy taken before the growth. Below the first level a new
            // point therefore can't serve as a link for others until the next pass, which keeps
            // the growth even and matches the indexed way.
            std::copy_n(labels.begin(), count, own_copy.begin());
            auto known = [&](std::int32_t k) { return own_copy[static_cast<std::size_t>(k)] == s; };
            auto accept = [&](std::int32_t k, std::int32_t p) {
                if (own_copy[static_cast<std::size_t>(k)] != -1) return false;
                if (!joins(k, p, own_copy.data())) return false;
                labels[static_cast<std::size_t>(k)] = s;
                // On the first level the copy follows at once, so that the region can spread
                // through its new points in one go.
                if (top_level) own_copy[static_cast<std::size_t>(k)] = s;
                return true;
            };
            grow(L, work, seed.entry, known, accept);
            // The scan changed the labels without touching the frontier, so the next indexed
            // growth of this seed must rebuild it.
            stale[static_cast<std::size_t>(s)] = 1;
        }
    }

    // The sums are kept in double and narrowed to float only at the end, so that many small
    // intensities aren't lost beside a large sum.
    double positive = 0.0, negative = 0.0;
    for (int e = 1; e <= count - 2; ++e) {
        const std::int32_t s = labels[static_cast<std::size_t>(e)];
        if (s < 0) continue;
        // Regions of seeds outside the hypothesis have done their work by holding points back from
        // the members' regions; now they are freed and not summed.
        if (s >= ns || !seed_member_flags[static_cast<std::size_t>(s)]) {
            labels[static_cast<std::size_t>(e)] = -1;
            continue;
        }
        if (L.val[e] >= 1)
            positive += L.val[e];
        else
            negative += L.val[e];
    }
    if (sums) *sums = SegmentSums{static_cast<float>(positive), static_cast<float>(negative)};
}

// Grows each seed down to a share of its own intensity, without a reference, sector flags or the
// link test of segment_region_driver. All regions keep their labels and all go into the sums.
void segment_by_levels(const std::int32_t* rows, const std::int32_t* cols, const std::int32_t* values,
                       int column_length, std::span<const SegmentSeed> seeds, int count, int seed_count, int levels,
                       std::span<std::int32_t> labels, float fraction, SegmentSums* sums,
                       SegmentNeighbours neighbours) {
    if (sums) *sums = SegmentSums{0.0f, 0.0f};
    if (!rows || !cols || !values || count < 2 || count > column_length ||
        labels.size() < static_cast<std::size_t>(count))
        return;
    const int ns = std::clamp(seed_count, 0, static_cast<int>(seeds.size()));
    const ListView L{rows, cols, values, count};

    std::fill(labels.begin(), labels.begin() + count, -1);
    for (int s = 0; s < ns; ++s)
        if (usable_seed(seeds[static_cast<std::size_t>(s)], count)) labels[static_cast<std::size_t>(seeds[static_cast<std::size_t>(s)].entry)] = s;

    GrowthWork work;
    std::vector<patterns_detail::GrowthFrontier> frontiers;
    std::vector<std::uint8_t> signs;
    // No row length is passed in, so it is derived from the list. If the scan is asked for, or no
    // length fits, 0 makes holds() fail and the index is not used.
    const GridIndex grid{rows, cols, count, neighbours == SegmentNeighbours::indexed ? list_columns(rows, cols, count) : 0};
    bool indexed = grid.holds();
    for (int s = 0; s < ns && indexed; ++s)
        if (usable_seed(seeds[static_cast<std::size_t>(s)], count) && rows[seeds[static_cast<std::size_t>(s)].entry] == 0)
            indexed = false;
    // Without memory the growth is skipped, but the summing below still runs over the seeds' own
    // entries.
    bool ready = work.allocate(count);
    try {
        frontiers.resize(static_cast<std::size_t>(ns));
        signs.assign(static_cast<std::size_t>(ns), 0);
    } catch (const std::bad_alloc&) {
        ready = false;
    }
    if (ready) {
        const float step = (1.0f - fraction) / static_cast<float>(levels);
        float level = 1.0f;
        for (int pass = 1; pass <= levels; ++pass) {
            // Lowered before the first pass, unlike in segment_region_driver: a fraction of 0.2
            // with 4 levels gives 0.8, 0.6, 0.4 and 0.2, up to rounding.
            level -= step;
            // Seeds grow in index order, so at equal level the earlier one takes a disputed point.
            for (int s = 0; s < ns; ++s) {
                const SegmentSeed seed = seeds[static_cast<std::size_t>(s)];
                if (!usable_seed(seed, count)) continue;
                // The limit has the seed's sign, so negative seeds grow through negative values.
                // It is truncated: a seed of 3 at level 0.2 gets 0, which counts as not positive
                // and turns the window round.
                const std::int64_t limit = scaled(L.val[seed.entry], level);
                auto joins = [&](std::int32_t k, std::int32_t p) {
                    if (std::llabs(static_cast<long long>(L.col[k]) - L.col[p]) > 1) return false;
                    return in_window(L.val[k], limit, L.val[p]);
                };
                if (indexed) {
                    // A change of the threshold's sign renews the frontier.
                    patterns_detail::GrowthFrontier& frontier = frontiers[static_cast<std::size_t>(s)];
                    const std::uint8_t sign = limit > 0 ? 1 : 2;
                    if (signs[static_cast<std::size_t>(s)] != sign) {
                        // On first use the region is just its seed, which grow_region queues
                        // itself, so an empty frontier is enough. Only a real change of sign needs
                        // the region's points listed again.
                        if (signs[static_cast<std::size_t>(s)] != 0) {
                            frontier.clear();
                            for (int e = 1; e <= count - 2; ++e)
                                if (labels[static_cast<std::size_t>(e)] == s) frontier.push_back({e, 0, false});
                        }
                        signs[static_cast<std::size_t>(s)] = sign;
                    }
                    patterns_detail::grow_region(grid, L.val, limit, work, labels, s, seed.entry, frontier, joins);
                    continue;
                }
                // The scan starts again from the seed at each level and passes through the points
                // already labelled. The labels are read and written directly, since no link test
                // depends on their earlier state.
                auto known = [&](std::int32_t k) { return labels[static_cast<std::size_t>(k)] == s; };
                auto accept = [&](std::int32_t k, std::int32_t p) {
                    if (labels[static_cast<std::size_t>(k)] != -1 || !joins(k, p)) return false;
                    labels[static_cast<std::size_t>(k)] = s;
                    return true;
                };
                grow(L, work, seed.entry, known, accept);
            }
        }
    }

    double positive = 0.0, negative = 0.0;
    // The guards are left out, and every labelled entry counts, whichever seed it belongs to.
    for (int e = 1; e <= count - 2; ++e) {
        if (labels[static_cast<std::size_t>(e)] < 0) continue;
        if (L.val[e] > 0)
            positive += L.val[e];
        else
            negative += L.val[e];
    }
    if (sums) *sums = SegmentSums{static_cast<float>(positive), static_cast<float>(negative)};
}
