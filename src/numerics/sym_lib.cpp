/*
 * Pairs 2D peaks or cluster centres that lie opposite each other across the diagonal, and matches
 * the entries of two lists by the same search. A split sorts the entries into two side lists,
 * mirroring one side so that partners come to lie close together. A window then slides along
 * column 0 of one list while the other is walked, and the nearest entry inside it wins. The window
 * only moves forward, so both lists must be sorted by column 0. The value 0 means no partner,
 * which is why entries are numbered from 1.
 */
#include "numerics/sym_lib.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>
#include <cstdint>

#include "data/fb_lib.h"
#include "data/region.h"
#include "data/list_sorts.h"

namespace {

constexpr long kPeakStride = kPlistLength;
constexpr long kMatchStride = 16384;

// r = SI(w1) / SI(w2); 1 when an axis has no size.
double diagonal_ratio(const SpectrumHeader* h) {
    // Also keeps the ratio above 0, so callers can divide by it.
    if (h->SI[0] <= 0 || h->SI[1] <= 0) return 1.0;
    return static_cast<double>(h->SI[0]) / h->SI[1];
}

// Appends one entry to a side list under construction (entry 0 is the start
// guard, n the next free index).
void side_put(std::int32_t* list, int& n, std::int32_t w1, std::int32_t w2, std::int32_t value) {
    list[n] = w1;
    list[n + kPeakStride] = w2;
    list[n + 2 * kPeakStride] = value;
    ++n;
}

// The negative guard sorts before the entries, so after sorting it is still entry 0, where the
// count goes.
void side_start(std::int32_t* list, int& n) {
    list[0] = list[kPeakStride] = -kPlistGuard;
    list[2 * kPeakStride] = 0;
    n = 1;
}

// Closes a side list: end guard, sorted by column 0, count in entry 0.
int side_finish(std::int32_t* list, int n) {
    list[n] = list[n + kPeakStride] = kPlistGuard;
    list[n + 2 * kPeakStride] = 0;
    const int count = n + 1;
    // Sorts up to and including the end guard. The count is stored only afterwards, because it
    // overwrites the start guard and would otherwise be sorted in among the positions.
    plist_sort(list, &list[count - 1], kPeakStride);
    list[0] = count;
    return count;
}

// Puts one peak on its side of the diagonal: below unchanged, on or above
// the diagonal mirrored.
void split_one(double r, std::int32_t w1, std::int32_t w2, std::int32_t value, std::int32_t* below, int& nb,
               std::int32_t* above, int& na) {
    // With r = 0.5, (400, 600) has 400 > 300 and stays as it is; (200, 600) is mirrored to (300,
    // 400). Mirrored positions are truncated to whole points.
    if (w1 > r * w2)
        side_put(below, nb, w1, w2, value);
    else
        side_put(above, na, static_cast<std::int32_t>(r * w2), static_cast<std::int32_t>(w1 / r), value);
}

struct PartnerSearch {
    const std::int32_t* a;  // column 0 of list A
    int a_first, a_last;    // entries walked
    const std::int32_t* b;  // column 0 of list B
    int b_first, b_end;     // entries of B that may enter the window
    int tolerance0, tolerance1;
    long stride;
};

// Walks A in column-0 order with a window [start, end) on B holding the
// entries whose column 0 lies in [x - tolerance0, x + tolerance0), and calls
// found(a index, partner value) for every entry of A.
template <class Found>
void partner_search(const PartnerSearch& s, Found found) {
    int start = s.b_first, end = s.b_first;
    for (int i = s.a_first; i <= s.a_last; ++i) {
        const std::int32_t x = s.a[i];
        // Equal neighbours in column 0 have the same window, so it is only moved when x changes.
        if (i == s.a_first || x != s.a[i - 1]) {
            while (start < s.b_end && s.b[start] < x - s.tolerance0) ++start;
            // After a gap in B, start can have passed end; pulling end up keeps the window from
            // having a negative length.
            if (end < start) end = start;
            while (end < s.b_end && s.b[end] < x + s.tolerance0) ++end;
        }
        // Called for an empty window too, which gives the partner value 0.
        found(i, sym_nearest_partner(&s.a[i], &s.b[start], &s.b[end], s.tolerance1, s.stride));
    }
}

// The two side lists of a split; false when they cannot be made.
bool side_lists(std::vector<std::int32_t>& below, std::vector<std::int32_t>& above) {
    try {
        below.assign(3 * static_cast<std::size_t>(kPeakStride), 0);
        above.assign(3 * static_cast<std::size_t>(kPeakStride), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The header's own step is preferred; when it is 0, the width divided by the size stands in. A
// result of 0 means the scale is unknown.
double ppm_per_point(const SpectrumHeader* h, int axis) {
    double step = h->step[axis];
    if (step == 0.0 && h->SI[axis] > 0) step = static_cast<double>(h->width[axis]) / h->SI[axis];
    return step;
}

}  // namespace

void sym_mirror_region(const SpectrumHeader* header, const Region* region, Region* mirrored) {
    if (!header || !region || !mirrored) return;
    // The centre is mirrored and the half sizes are kept. With r = 1, rows 100 to 199 and columns
    // 400 to 599 have half sizes 50 and 100 and mirror to centre (500, 150), which gives rows 450
    // to 549 and columns 50 to 249.
    const double r = diagonal_ratio(header);
    const double h1 = (region->last_row - region->first_row + 1) / 2.0;
    const double h2 = (region->last_col - region->first_col + 1) / 2.0;
    const double c1 = (region->first_col + h2) * r;
    const double c2 = (region->first_row + h1) / r;
    // Collected in a local first, so mirrored may point at region itself.
    Region m;
    m.first_row = std::max(1, static_cast<std::int32_t>(c1 - h1 + 0.5));
    m.last_row = std::min(header->SI[0], static_cast<std::int32_t>(c1 + h1 - 0.5));
    m.first_col = std::max(1, static_cast<std::int32_t>(c2 - h2));
    m.last_col = std::min(header->SI[1], static_cast<std::int32_t>(c2 + h2 - 0.5));
    *mirrored = m;
}

int sym_split_column_list(const SpectrumHeader* header, const std::int32_t* list, int count, std::int32_t* below,
                          std::int32_t* above) {
    // Three entries are the two guards and one peak. The upper limit leaves room for all peaks on
    // one side with both guards.
    if (!header || !list || !below || !above || count < 3 || count > kPlistLength) return -1;
    const double r = diagonal_ratio(header);
    int nb = 0, na = 0;
    side_start(below, nb);
    side_start(above, na);
    for (int i = 1; i <= count - 2; ++i) split_one(r, list[i], list[i + kPeakStride], i, below, nb, above, na);
    // Both lists are closed even if one side is empty, so their guards and counts are valid after
    // a -1 from here.
    const bool both = nb > 1 && na > 1;
    side_finish(below, nb);
    side_finish(above, na);
    return both ? 0 : -1;
}

int sym_split_cluster_list(const SpectrumHeader* header, const ClusterInfo* infos, std::int32_t* below,
                           std::int32_t* above, int* below_count) {
    if (!header || !infos || !below || !above) return -1;
    // Record 0 holds the number of records in its members field; two places are kept free for the
    // guards.
    const int n = infos[0].members;
    if (n < 1 || n > kPlistLength - 2) return -1;
    const double r = diagonal_ratio(header);
    int nb = 0, na = 0;
    side_start(below, nb);
    side_start(above, na);
    for (int k = 1; k <= n; ++k)
        split_one(r, static_cast<std::int32_t>(infos[k].centre_w1), static_cast<std::int32_t>(infos[k].centre_w2), k,
                  below, nb, above, na);
    const bool both = nb > 1 && na > 1;
    const int lower = side_finish(below, nb);
    side_finish(above, na);
    if (below_count) *below_count = lower;
    return both ? 0 : -1;
}

int sym_nearest_partner(const std::int32_t* a, const std::int32_t* window_start, const std::int32_t* window_end,
                        int tolerance, long stride) {
    // Only a strictly smaller distance replaces the best, so the first of equals stays. For a at
    // (100, 200), (103, 204) gives 9 + 16 = 25 and a later (97, 196), also 25, is ignored. The
    // 64-bit squares cannot overflow for nearby positions. Column 0 is not tested against the
    // tolerance: the caller's window does that.
    std::int64_t best = std::int64_t{1} << 30;
    int partner = 0;
    const std::int64_t a0 = a[0], a1 = a[stride];
    for (const std::int32_t* b = window_start; b < window_end; ++b) {
        const std::int64_t d1 = b[stride] - a1;
        if (std::llabs(d1) >= tolerance) continue;
        const std::int64_t d0 = b[0] - a0;
        const std::int64_t d = d0 * d0 + d1 * d1;
        if (d < best) {
            best = d;
            partner = b[2 * stride];
        }
    }
    return partner;
}

void sym_find_partners(const SpectrumHeader* header, const std::int32_t* list, int count, int* partners,
                       float radius_ppm) {
    if (!header || !list || !partners || count < 2 || count > kPlistLength) return;
    // Cleared before the checks that follow, so a return from one of them leaves every entry
    // without a partner.
    for (int i = 0; i < count - 1; ++i) partners[i] = 0;
    const double step0 = ppm_per_point(header, 0), step1 = ppm_per_point(header, 1);
    // Written as a negation so that NaN is refused as well.
    if (!(step0 > 0.0) || !(step1 > 0.0)) return;
    std::vector<std::int32_t> below, above;
    if (!side_lists(below, above)) return;
    if (sym_split_column_list(header, list, count, below.data(), above.data()) != 0) return;
    // The stored count includes both guards. For a count of 5 the entries are 1 to 3, so the
    // inclusive last is count - 2 and the exclusive end count - 1. The radius is truncated to
    // whole points: 0.25 ppm at 0.0625 ppm per point is 4.
    PartnerSearch s{below.data(), 1, below[0] - 2, above.data(), 1, above[0] - 1,
                    static_cast<int>(radius_ppm / step0), static_cast<int>(radius_ppm / step1), kPeakStride};
    partner_search(s, [&](int i, int p) {
        if (p == 0) return;
        const int own = below[static_cast<std::size_t>(i + 2 * kPeakStride)];
        // The link is written both ways. If two lower peaks choose the same upper one, both point
        // at it and it points back at the one walked last.
        partners[own] = p;
        partners[p] = own;
    });
}

void sym_link_cluster_partners(const SpectrumHeader* header, ClusterInfo* infos) {
    if (!header || !infos) return;
    std::vector<std::int32_t> below, above;
    if (!side_lists(below, above)) return;
    int lower = 0;
    if (sym_split_cluster_list(header, infos, below.data(), above.data(), &lower) != 0) return;
    PartnerSearch s{below.data(), 1, lower - 2, above.data(), 1, above[0] - 1, 15, 15, kPeakStride};
    partner_search(s, [&](int i, int p) {
        if (p == 0) return;
        const int own = below[static_cast<std::size_t>(i + 2 * kPeakStride)];
        // Only linked records are written; the others keep what reserved[0] held.
        infos[p].reserved[0] = own;
        infos[own].reserved[0] = p;
    });
}

void sym_match_peaks(const std::int32_t* a, const std::int32_t* b, int* matches, int tolerance_w2, int tolerance_w1) {
    if (!a || !b || !matches) return;
    // These lists have no guards in their count, so the entries run from 1 to the count itself.
    // The cap keeps the index inside one column.
    const int na = std::min<int>(a[0], kMatchStride - 1), nb = std::min<int>(b[0], kMatchStride - 1);
    if (na < 1) return;
    // Column 0 is w1, hence tolerance_w1 goes first although it is the last parameter. An empty b
    // gives an empty window, and matches 1 to na all become 0.
    PartnerSearch s{a, 1, na, b, 1, std::max(1, nb + 1), tolerance_w1, tolerance_w2, kMatchStride};
    partner_search(s, [&](int i, int p) { matches[i] = p; });
}
