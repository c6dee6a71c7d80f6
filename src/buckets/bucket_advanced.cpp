/*
 * Builds a bucket table from the peak lists of NMR or LC-MS spectra, with one row per spectrum and
 * one column per bucket. A run reads each list three times through one buffer: to count peaks and
 * order the spectra, to grow a linked list of buckets, and to fill the matrix with the strongest
 * matching intensity per bucket. Peaks are compared through a distance function whose result 0
 * means a match; with a mass-only distance an ordered index replaces the linear walks and has to
 * give the same buckets and columns. Rows are scaled one by one, excluded columns are zeroed, and
 * for LC-MS close columns are merged. The matrix is written before the table's descriptors are
 * replaced, so a failed run leaves the old descriptors in place.
 */
#include "buckets/bucket_advanced.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "buckets/bucket_descriptors.h"
#include "vuvod/bucket_lib.h"
#include "buckets/bucket_rows.h"
#include "buckets/bucket_table.h"
#include "buckets/ms_xml_peaks.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_ms.h"
#include "data/io_read.h"
#include "data/io_read_check.h"
#include "platform/file_replace.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"

namespace bucket_advanced_impl {

constexpr const char kRunName[] = "Advanced bucketing";
constexpr const char kAdvProgress[] = "Advanced bucketing";
// Upper limit of records used from one peak list. The run reserves this many once, and read_peaks
// cuts longer lists to it in each pass, so the three passes see the same peaks.
constexpr std::size_t kPeakBufferRecords = 3000000;

// Null means the system time; it only affects the date line of the log.
std::time_t (*g_clock)() = nullptr;
// Chooses between the ordered index with the late isotope ratios and the plain linear searches.
// Both ways have to give the same table, so a change to one search rule must be made in the other
// too.
bool g_ordered_index = true;

using Distance = double (*)(const MsPeakEntry&, const MsPeakEntry&, double, double);

// Cells of equal width over a range of order keys. cell() never falls as
// its argument rises (keys outside the range go to the end cells), so the
// keys within [lo, hi] all lie in the cells cell(lo) .. cell(hi), whatever
// the range and the width.
struct KeyCells {
    // Bounds the memory of the cell arrays: a very small tolerance over a wide range gives wider
    // cells instead of more of them.
    static constexpr double kMaxCells = 1 << 22;
    double base = 0.0, width = 1.0;
    std::size_t count = 1;

    // The width is the tolerance unless that would need more than kMaxCells cells. For a range of
    // 10 and a tolerance of 0.001 the width stays 0.001, because 10 / 4194304 is smaller, and
    // there are about 10002 cells. Swapped, infinite or NaN borders still end in a usable grid,
    // since cell() clamps what falls outside.
    void span(double lo, double hi, double tolerance) {
        if (lo > hi) std::swap(lo, hi);
        base = std::isfinite(lo) ? lo : 0.0;
        const double range = std::isfinite(hi - lo) ? hi - lo : 0.0;
        width = std::max(tolerance, range / kMaxCells);
        // Zero, negative, NaN and infinite widths all end here, so cell() never divides by zero.
        if (!(width > 0.0) || !std::isfinite(width)) width = 1.0;
        // The division truncates, so the 2 makes room for the begun last cell and one more; even
        // an empty range has two cells.
        count = static_cast<std::size_t>(range / width) + 2;
    }
    std::size_t cell(double key) const {
        const double c = std::floor((key - base) / width);
        if (!(c > 0.0)) return 0;  // also NaN
        // The comparison is made in double before the cast, because converting a value too large
        // for size_t is undefined.
        return c >= static_cast<double>(count - 1) ? count - 1 : static_cast<std::size_t>(c);
    }
};

// One bucket of the list: its first peak (which made it) and its
// representative (the strongest matching peak).
struct Node {
    // prev and next are positions in BucketList::nodes, not pointers, so they survive a
    // reallocation of the vector; -1 marks an end of the list. The spectrum follows the
    // representative, not the first peak.
    int spectrum = 0;
    MsPeakEntry first, rep;
    int prev = -1, next = -1;
};

// The bucket list, ordered by the first peaks' masses, with the search
// cache.
struct BucketList {
    // Nodes are only appended here and never moved or removed; the list order lives in prev and
    // next alone.
    std::vector<Node> nodes;
    int head = -1;
    // The node where the next search may start, its list position and its first mass. The position
    // is kept only by the linear walk. It cannot go stale, because each add follows a find that
    // sets the cache anew, and the new node goes behind the cached one.
    int cache = -1, cache_pos = 0;
    double cache_mass = 0.0;
    bool nmr = true;
    Distance distance = nullptr;
    double mass_tol = 0.0, time_tol = 0.0;

    // Links a new bucket before or after node at and returns its position. The peak becomes both
    // first peak and representative. A negative at is meant for the empty list alone: it replaces
    // head, so on a filled list it would cut off all earlier nodes.
    int add(const MsPeakEntry& p, int spectrum, int at, bool before) {
        Node n;
        n.spectrum = spectrum;
        n.first = n.rep = p;
        nodes.push_back(n);
        const int k = static_cast<int>(nodes.size()) - 1;
        // emplace refuses a key that is already there. Such a node stays in the linked list but
        // enters neither the index nor a cell.
        if (indexed && index.emplace(key(p.mass), k).second) {
            const std::size_t c = cells.cell(key(p.mass));
            chain.push_back(cell_head[c]);
            cell_head[c] = k;
        } else {
            // chain needs one entry per node, also for nodes outside the index, because it is
            // addressed by node number.
            chain.push_back(-1);
        }
        if (at < 0) {
            head = k;
            return k;
        }
        // Taken only after the push_back, which may move the nodes and would leave an earlier
        // reference dangling.
        Node& a = nodes[static_cast<std::size_t>(at)];
        if (before) {
            nodes[static_cast<std::size_t>(k)].prev = a.prev;
            nodes[static_cast<std::size_t>(k)].next = at;
            if (a.prev >= 0) nodes[static_cast<std::size_t>(a.prev)].next = k;
            else head = k;
            nodes[static_cast<std::size_t>(at)].prev = k;
        } else {
            nodes[static_cast<std::size_t>(k)].prev = at;
            nodes[static_cast<std::size_t>(k)].next = a.next;
            if (a.next >= 0) nodes[static_cast<std::size_t>(a.next)].prev = k;
            nodes[static_cast<std::size_t>(at)].next = k;
        }
        return k;
    }

    // With a mass-only distance and a positive tolerance the list stays
    // ordered by its first masses (falling for NMR, rising otherwise) and no
    // two first masses lie within the tolerance, so the list walk can be
    // answered from an ordered index by the same rules (see find_indexed).
    // The nodes of the index are also kept in cells of their keys (a chain
    // per cell), where a peak's matching nodes are looked up.
    bool indexed = false;
    // Negated masses serve as keys for NMR, so rising keys follow the list order in both cases.
    std::map<double, int> index;  // order key of a node's first mass -> node
    KeyCells cells;
    double key_lo = 0.0, key_hi = 0.0;
    std::vector<int> cell_head;  // cell -> last node put into it, -1 none
    std::vector<int> chain;      // node -> the node put into its cell before it, -1 none

    double key(double mass) const { return nmr ? -mass : mass; }

    // lo .. hi: the range of the peaks' keys (any range gives the same
    // buckets; a right one keeps the cells short).
    void use_index_if_ordered(double lo, double hi) {
        // The mass and time distance stays with the walk: there two buckets may have nearly the
        // same mass at different times, so the nearest node cannot be found from the mass order
        // alone.
        indexed = g_ordered_index && (distance == peak_distance_ppm || distance == peak_distance_mass) && mass_tol > 0.0;
        if (!indexed) return;
        key_lo = lo;
        key_hi = hi;
        cells.span(lo, hi, mass_tol);
        cell_head.assign(cells.count, -1);
    }

    // The node of the peak and the action: 1 append after it, 2 insert
    // before it, 3 the peak becomes its representative, 0 nothing.
    int find(const MsPeakEntry& p, int* action) {
        *action = 1;
        // An empty list answers -1 with action 1, and add then makes the peak the head. This is
        // the one case where -1 goes with an append.
        if (head < 0) return -1;
        if (indexed) return find_indexed(p, action);
        // The cached start is taken only for a mass above the cached one; otherwise the walk
        // begins at the head. The start matters for the result and not just for speed, since the
        // first match met wins.
        const bool from_cache = cache >= 0 && p.mass > cache_mass;
        int best = -1, best_pos = 0;
        double best_d = std::numeric_limits<double>::infinity();
        auto walk = [&](int start, int pos, int end_pos) {
            // A negative end_pos walks to the end of the list. best and best_d are shared by both
            // calls, so the second part goes on comparing with the nearest node of the first.
            for (int k = start; k >= 0 && (end_pos < 0 || pos < end_pos); k = nodes[static_cast<std::size_t>(k)].next, ++pos) {
                const Node& n = nodes[static_cast<std::size_t>(k)];
                const double d = distance(p, n.first, mass_tol, time_tol);
                // Stops at the first match, even if a later node would match more closely.
                if (d == 0.0) {
                    *action = p.intensity > n.rep.intensity ? 3 : 0;
                    cache = k;
                    cache_pos = pos;
                    cache_mass = n.first.mass;
                    return k;
                }
                // The strict comparison keeps the node met first when two are equally near;
                // find_indexed has to copy this tie rule.
                if (d < best_d) {
                    best_d = d;
                    best = k;
                    best_pos = pos;
                }
            }
            return -1;
        };
        const int start = from_cache ? cache : head;
        const int start_pos = from_cache ? cache_pos : 0;
        int hit = walk(start, start_pos, -1);
        // Covers the nodes in front of the cached one. With the cache at position 4 the first walk
        // tests 4 to the end and this one 0 to 3, so no node is tested twice.
        if (hit < 0 && from_cache) hit = walk(head, 0, start_pos);
        if (hit >= 0) return hit;
        return beside_nearest(p, best, best_pos, action);
    }

    // No node matched: the peak goes before or after the nearest one (best,
    // at list position best_pos), where the next search starts. -1 (action
    // 0) without a nearest node.
    int beside_nearest(const MsPeakEntry& p, int best, int best_pos, int* action) {
        if (best < 0) {
            std::printf("Error: probably un-initialized mem\n");
            *action = 0;
            return -1;
        }
        const Node& n = nodes[static_cast<std::size_t>(best)];
        *action = (nmr ? p.mass > n.first.mass : p.mass < n.first.mass) ? 2 : 1;
        // The cached node must lie in front of the place where add will link the new peak, so that
        // its position stays right. With the nearest node at position 5, an insert before it
        // caches position 4 and an append after it caches position 5. When the nearest node is the
        // head, the cache is dropped and the next search starts at the head.
        if (n.prev >= 0) {
            cache = *action == 2 ? n.prev : best;
            cache_pos = *action == 2 ? best_pos - 1 : best_pos;
            cache_mass = nodes[static_cast<std::size_t>(cache)].first.mass;
        } else {
            cache = -1;
        }
        return best;
    }

    // The walk of find over the ordered index: the walk visits the nodes in
    // list order from the cached node to the end, then from the head, so
    // "first in walk order" is the lowest key at or after the cached node's,
    // else the lowest key. The nodes within the tolerance and the nearest
    // ones lie around the peak's key.
    int find_indexed(const MsPeakEntry& p, int* action) {
        // Must be the same test as in find, because it decides which of several matches counts as
        // the first one met.
        const bool from_cache = cache >= 0 && p.mass > cache_mass;
        const double cache_key = from_cache ? key(nodes[static_cast<std::size_t>(cache)].first.mass) : 0.0;
        // Nodes at or after the cached key come first, then the ones before it, each group by
        // rising key. With a cached key of 5, the keys 3, 6 and 8 are met in the order 6, 8, 3.
        auto walks_before = [&](int a, int b) {  // a is met before b by the walk
            const double ka = key(nodes[static_cast<std::size_t>(a)].first.mass);
            const double kb = key(nodes[static_cast<std::size_t>(b)].first.mass);
            if (from_cache && (ka >= cache_key) != (kb >= cache_key)) return ka >= cache_key;
            return ka < kb;
        };
        const double k = key(p.mass);
        // The nodes whose keys lie within the tolerance (and a little more),
        // tested with the distance rule itself.
        int hit = -1;
        // The margin only widens the candidate window, so that rounding in the sum cannot drop a
        // node that the distance rule accepts. The rule itself decides on the match.
        const double lo = k - mass_tol * 1.000001, hi = k + mass_tol * 1.000001;
        // All cells from cell(lo) to cell(hi) must be searched, as the window can cross cell
        // borders. A chain runs from the newest node to the oldest and not by key, hence
        // walks_before picks the winner.
        for (std::size_t c = cells.cell(lo), last = cells.cell(hi); c <= last; ++c)
            for (int node = cell_head[c]; node >= 0; node = chain[static_cast<std::size_t>(node)]) {
                const MsPeakEntry& first = nodes[static_cast<std::size_t>(node)].first;
                const double nk = key(first.mass);
                if (nk < lo || nk > hi) continue;
                if (distance(p, first, mass_tol, time_tol) == 0.0 && (hit < 0 || walks_before(node, hit))) hit = node;
            }
        if (hit >= 0) {
            const Node& n = nodes[static_cast<std::size_t>(hit)];
            *action = p.intensity > n.rep.intensity ? 3 : 0;
            // cache_pos is left alone, since an indexed search never reads it.
            cache = hit;
            cache_mass = n.first.mass;
            return hit;
        }
        // The nearest node: two neighbours on each side of the key, the
        // smallest distance, a tie to the one the walk meets first.
        int best = -1;
        double best_d = std::numeric_limits<double>::infinity();
        // An equal distance goes to the node the walk would meet first. This stands in for the
        // strict comparison in find, because the neighbours are not offered in walk order here.
        auto consider = [&](int node) {
            const double d = distance(p, nodes[static_cast<std::size_t>(node)].first, mass_tol, time_tol);
            if (d < best_d || (d == best_d && best >= 0 && walks_before(node, best))) {
                best_d = d;
                best = node;
            }
        };
        // up starts at the first key not below the peak's. down starts at the same place and steps
        // back before each use, so no node is considered twice. At either end of the index fewer
        // than two neighbours are left.
        auto up = index.lower_bound(k);
        auto down = up;
        for (int i = 0; i < 2 && up != index.end(); ++i, ++up) consider(up->second);
        for (int i = 0; i < 2 && down != index.begin(); ++i) consider((--down)->second);
        return beside_nearest(p, best, 0, action);  // list positions are not kept with the index
    }
};

// The log of a run; every line goes only when it opened.
struct RunLog {
    std::FILE* f = nullptr;
    // Closes the log on every way out of the run, including the early error returns.
    ~RunLog() {
        if (f) std::fclose(f);
    }
    // The arguments go straight to fprintf, so their types must match the format exactly; the
    // compiler may not check this through the template.
    template <class... A>
    void line(const char* format, A... args) {
        if (f) std::fprintf(f, format, args...);
    }
};

// Searches from the column after previous to the end and then wraps round to previous itself. With
// previous 4 and ten columns the order is 5 to 9, then 0 to 4. So among several matching columns
// the answer depends on the peak placed before. Returns -1 when no column matches.
int find_column(std::span<const BucketColumnTitle> titles, const MsPeakEntry& p, Distance distance, double mt,
                double tt, int previous) {
    const int count = static_cast<int>(titles.size());
    auto same = [&](int c) {
        const BucketColumnTitle& t = titles[static_cast<std::size_t>(c)];
        return distance(p, MsPeakEntry{t.mass, t.time, t.intensity}, mt, tt) == 0.0;
    };
    for (int c = previous + 1; c < count; ++c)
        if (same(c)) return c;
    for (int c = 0; c <= previous && c < count; ++c)
        if (same(c)) return c;
    return -1;
}

// The rising keys of the columns with the first column of every cell
// (the first whose key lies in that cell or a later one), for lower_bound
// in a few steps.
struct OrderedKeys {
    std::vector<double> keys;
    KeyCells cells;
    std::vector<std::uint32_t> start;  // cell -> first column in it or after it

    // Needs keys filled in rising order beforehand. Each cell gets the first column that lies in
    // it or after it: with keys in cells 1, 1 and 4, cells 0 and 1 get column 0, cells 2 to 4 get
    // column 2, and later cells get 3, the number of keys.
    void build(double lo, double hi, double tolerance) {
        cells.span(lo, hi, tolerance);
        start.assign(cells.count + 1, static_cast<std::uint32_t>(keys.size()));
        std::size_t c = 0;
        for (std::size_t i = 0; i < keys.size(); ++i)
            for (const std::size_t own = cells.cell(keys[i]); c <= own; ++c) start[c] = static_cast<std::uint32_t>(i);
    }
    // std::lower_bound over keys: every column before the cell's first one
    // lies in an earlier cell, so its key is below x.
    std::size_t lower_bound(double x) const {
        // The cell gives a start at or before the answer, and the loop steps over the keys of the
        // same cell that are still below x.
        std::size_t i = start[cells.cell(x)];
        while (i < keys.size() && keys[i] < x) ++i;
        return i;
    }
};

// find_column over titles ordered by rising keys (the list order of an
// indexed run): the first match after previous, else the first one.
int find_column_ordered(std::span<const BucketColumnTitle> titles, const OrderedKeys& ordered, const MsPeakEntry& p,
                        double key, Distance distance, double mt, double tt, int previous) {
    const std::vector<double>& keys = ordered.keys;
    int first = -1;
    // The window holds every column that can match, slightly widened against rounding as in
    // find_indexed. The keys rise, so the loop can end at the first one above it.
    for (std::size_t c = ordered.lower_bound(key - mt * 1.000001); c < keys.size() && keys[c] <= key + mt * 1.000001; ++c) {
        const BucketColumnTitle& t = titles[c];
        if (distance(p, MsPeakEntry{t.mass, t.time, t.intensity}, mt, tt) != 0.0) continue;
        // Columns are met in rising order, so the first match beyond previous is the one
        // find_column would find before wrapping. The remembered first match is the answer after
        // the wrap.
        if (static_cast<int>(c) > previous) return static_cast<int>(c);
        if (first < 0) first = static_cast<int>(c);
    }
    return first;
}

// Finds the strongest later peak about 1 and about 2 mass units above the given one, each within
// 0.01, and divides it by the peak's own intensity. The scan ends at the first peak whose
// retention time differs by more than 0.001, so it relies on peaks of one time standing together.
// A peak of 1000 with 300 at mass + 1.003 gives r1 = 0.3.
void isotope_ratios(std::span<const MsPeakEntry> peaks, std::size_t index, double* r1, double* r2) {
    const MsPeakEntry& p = peaks[index];
    double m1 = 0.0, m2 = 0.0;
    for (std::size_t k = index + 1; k < peaks.size() && std::fabs(peaks[k].retention_time - p.retention_time) <= 0.001; ++k) {
        const double m = peaks[k].mass;
        if (m > p.mass + 1 - 0.01 && m < p.mass + 1 + 0.01) m1 = std::max(m1, peaks[k].intensity);
        if (m > p.mass + 2 - 0.01 && m < p.mass + 2 + 0.01) m2 = std::max(m2, peaks[k].intensity);
    }
    *r1 = p.intensity != 0.0 ? m1 / p.intensity : 0.0;
    *r2 = p.intensity != 0.0 ? m2 / p.intensity : 0.0;
    // A satellite stronger than the peak itself is not taken as its isotope: 1200 over 1000 gives
    // 1.2 and is reported as 0.
    if (*r1 > 1.0) *r1 = 0.0;
    if (*r2 > 1.0) *r2 = 0.0;
}

// For isotope_ratios_sorted: from each peak, the end of the run of peaks
// that has its (finite) retention time and masses that do not fall.
void sorted_stretches(std::span<const MsPeakEntry> peaks, std::vector<std::uint32_t>* ends) {
    // Works from the back, so each peak takes over the end found for its successor and one sweep
    // is enough. Times 1, 1, 1, 2 with masses 100, 101, 100.5, 100 give the ends 2, 2, 3, 4: the
    // falling mass ends the first stretch and the new time the second.
    const std::size_t n = peaks.size();
    ends->resize(n);
    for (std::size_t i = n; i-- > 0;) {
        const bool goes_on = i + 1 < n && std::isfinite(peaks[i].retention_time) &&
                             peaks[i + 1].retention_time == peaks[i].retention_time && peaks[i + 1].mass >= peaks[i].mass;
        (*ends)[i] = goes_on ? (*ends)[i + 1] : static_cast<std::uint32_t>(i + 1);
    }
}

// isotope_ratios with the stretches of sorted_stretches: in the stretch
// after the peak (all at its time) the masses rise, so only those between
// the two windows' lower and upper borders are looked at; the peaks after
// the stretch as isotope_ratios does.
void isotope_ratios_sorted(std::span<const MsPeakEntry> peaks, std::span<const std::uint32_t> ends,
                           std::size_t index, double* r1, double* r2) {
    const MsPeakEntry& p = peaks[index];
    const double lo1 = p.mass + 1 - 0.01, hi1 = p.mass + 1 + 0.01, lo2 = p.mass + 2 - 0.01, hi2 = p.mass + 2 + 0.01;
    double m1 = 0.0, m2 = 0.0;
    auto take = [&](const MsPeakEntry& q) {
        if (q.mass > lo1 && q.mass < hi1) m1 = std::max(m1, q.intensity);
        if (q.mass > lo2 && q.mass < hi2) m2 = std::max(m2, q.intensity);
    };
    // The stretch is entered at the following peak, whose own end is used, so its masses are in
    // order whether or not they continue from the given peak.
    std::size_t k = index + 1;
    if (k < peaks.size() && std::isfinite(p.retention_time) && peaks[k].retention_time == p.retention_time) {
        const auto begin = peaks.begin() + static_cast<std::ptrdiff_t>(k);
        const auto end = peaks.begin() + static_cast<std::ptrdiff_t>(ends[k]);
        const double from = std::min(lo1, lo2), stop = std::max(hi1, hi2);
        // The binary search is valid only because the masses do not fall up to ends[k]. The
        // borders are left out here as in the strict comparisons of take.
        auto it = std::partition_point(begin, end, [from](const MsPeakEntry& q) { return q.mass <= from; });
        for (; it != end && it->mass < stop; ++it) take(*it);
        k = ends[k];
    }
    // Still needed after the stretch, which may have ended at a falling mass or at a time that
    // differs by no more than 0.001; isotope_ratios would look at those peaks too.
    for (; k < peaks.size() && std::fabs(peaks[k].retention_time - p.retention_time) <= 0.001; ++k) take(peaks[k]);
    *r1 = p.intensity != 0.0 ? m1 / p.intensity : 0.0;
    *r2 = p.intensity != 0.0 ? m2 / p.intensity : 0.0;
    if (*r1 > 1.0) *r1 = 0.0;
    if (*r2 > 1.0) *r2 = 0.0;
}

// Returns the column with the strongest first peak inside the reference range, or -1. For NMR the
// range is given by its two borders: 0.1 and -0.1 give a half width of 0.1 around 0. For LC-MS it
// is a centre with full widths, entry 1 for mass and entry 0 for time, and the time is skipped in
// a mass-only run.
int reference_column(const BucketParams& b, std::span<const BucketColumnTitle> titles, bool mass_only, bool nmr) {
    int best = -1;
    // This is the smallest positive normal double, so a column with zero intensity is never chosen
    // as reference.
    double largest = std::numeric_limits<double>::min();
    for (std::size_t c = 0; c < titles.size(); ++c) {
        const BucketColumnTitle& t = titles[c];
        bool inside = false;
        if (nmr) {
            const double half = (static_cast<double>(b.normRegion[0]) - b.normRegion[1]) / 2.0;
            inside = std::fabs(t.mass - (b.normRegion[0] - half)) < half;
        } else {
            inside = std::fabs(t.mass - b.normPeak[1]) < b.normPeakDelta[1] / 2.0 &&
                     (mass_only || std::fabs(t.time - b.normPeak[0]) < b.normPeakDelta[0] / 2.0);
        }
        if (inside && t.intensity > largest) {
            largest = t.intensity;
            best = static_cast<int>(c);
        }
    }
    return best;
}

// Keeps the larger value of each row rather than the sum, then clears the other column. The matrix
// keeps its size; the caller takes the cleared columns out later by the flags.
void merge_column(std::span<double> matrix, int rows, int count, int keep, int gone) {
    for (int r = 0; r < rows; ++r) {
        double* row = matrix.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(count);
        row[keep] = std::max(row[keep], row[gone]);
        row[gone] = 0.0;
    }
}

// The spectrum order: the leading ones, then the rest, each by falling peak
// count and rising path.
std::vector<int> order_spectra(const BucketTable* t, const std::vector<int>& counts, int n_leading) {
    // The result holds table positions in processing order. With counts 5, 9, 7 and one leading
    // spectrum it is 0, 1, 2; without a leading one it is 1, 2, 0. The order shapes the buckets,
    // because the first peak that matches nothing fixes a bucket's position.
    const int n = t->nSpectra;
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
    const int lead = std::clamp(n_leading, 0, n);
    auto less = [&](int a, int b) {
        const int ca = counts[static_cast<std::size_t>(a)], cb = counts[static_cast<std::size_t>(b)];
        if (ca != cb) return ca > cb;
        return std::strcmp(t->spectrumPaths[static_cast<std::size_t>(a)], t->spectrumPaths[static_cast<std::size_t>(b)]) < 0;
    };
    std::stable_sort(order.begin(), order.begin() + lead, less);
    std::stable_sort(order.begin() + lead, order.end(), less);
    return order;
}

// The choices of one run, fixed by setup_run before the first pass. lists holds the peak list
// names in table order.
struct Setup {
    bool nmr = true;
    Distance distance = nullptr;
    double mass_tol = 0.0, time_tol = 0.0;
    int compression = 0;
    std::vector<std::string> lists;
    // Borders are included. For NMR from is the upper and to the lower ppm border; for LC-MS entry
    // 0 of both is the time and entry 1 the mass. Passes 2 and 3 must use the same test, or peaks
    // would turn up in pass 3 without a bucket.
    bool inside(const BucketParams& b, const MsPeakEntry& p) const {
        if (nmr) return b.to[0] <= p.mass && p.mass <= b.from[0];
        return b.from[1] <= p.mass && p.mass <= b.to[1] && b.from[0] <= p.retention_time && p.retention_time <= b.to[0];
    }
};

// Derives the distance rule and the tolerances from the bucket sizes. The height is the ppm
// tolerance for NMR but the time tolerance for LC-MS, where the width is the mass tolerance. Other
// data types are refused with -1.
int setup_run(BucketTable* t, Setup* s) {
    const BucketParams& b = *t->b;
    if (b.dataType == 64) {
        s->nmr = true;
        s->distance = peak_distance_ppm;
        s->mass_tol = b.height;
        if (s->mass_tol == 0.0f) {
            // Two hertz in ppm of the first spectrum.
            SpectrumHeader h{};
            if (t->nSpectra < 1 || fb_read(&h, t->spectrumPaths[0]) != 0 || !(h.SF[0] > 0.0f)) return -1;
            // At SF = 500 this gives 0.004 ppm. The first spectrum's value serves for the whole
            // table, so spectra of another frequency are matched with the same ppm tolerance.
            s->mass_tol = 2.0 / h.SF[0];
        }
        s->compression = 0;
    } else if (b.dataType == kBucketLcmsType) {
        s->nmr = false;
        // A bucket higher than the whole time range cannot separate peaks by time, so the run then
        // matches by mass alone. For times 0 to 20, a height of 1 gives mode 2 (mass and time) and
        // a height of 30 gives mode 1.
        s->compression = b.height <= std::fabs(b.to[0] - b.from[0]) ? 2 : 1;
        s->distance = s->compression == 2 ? peak_distance_mass_time : peak_distance_mass;
        s->mass_tol = b.width;
        s->time_tol = b.height;
    } else {
        return -1;
    }
    return copy_name_list(t->spectrumPaths.data(), &s->lists, "msPeaks", t->nSpectra);
}

// Fills the shared buffer with one spectrum's peaks and returns their number, which is at least 1;
// an empty list counts as an error and is reported. The lower limit is 0 for NMR, the spectrum's
// own threshold in automatic mode (0 when it cannot be read) and the user's minimum otherwise.
int read_peaks(const Setup& s, const BucketTable* t, int i, std::vector<MsPeakEntry>* peaks) {
    const BucketParams& b = *t->b;
    double lower = b.trMin;
    if (s.nmr) {
        lower = 0.0;
    } else if (b.trMode) {
        float threshold = 0.0f;
        lower = ms_read_peak_threshold(t->spectrumPaths[static_cast<std::size_t>(i)], &threshold, nullptr, nullptr,
                                       nullptr, nullptr) == 0 ? threshold : 0.0;
    }
    const int n = ms_read_peaks(s.lists[static_cast<std::size_t>(i)].c_str(), peaks, lower, b.trMax);
    if (n <= 0) {
        char text[kBucketNameSize + 40];
        std::snprintf(text, sizeof text, "Error loading peaks of\n%s", t->spectrumPaths[static_cast<std::size_t>(i)]);
        msg_info(text);
        return -1;
    }
    if (peaks->size() > kPeakBufferRecords) peaks->resize(kPeakBufferRecords);
    return static_cast<int>(peaks->size());
}

// Takes the total number of steps. Also called on the error returns, so that the progress display
// does not stay open.
void close_run_progress(int n) {
    show_progress(kAdvProgress, n, n);
    restore_message_line();
}

// Scales row (count values) of spectrum i by the scale mode; -1 when the
// reference column is missing.
int scale_row(BucketTable* t, const Setup& s, std::span<const BucketColumnTitle> titles, std::span<double> row, int i) {
    BucketParams& b = *t->b;
    double divisor = 0.0;
    // Mode 0 divides by the largest value, mode 1 by the reference column, mode 2 by the sum of
    // the row. Mode 3 multiplies NMR rows by the intensity scale of the spectrum's header and
    // leaves LC-MS rows, or rows whose header cannot be read, as they are.
    switch (b.scaleMode) {
        case 0:
            for (double v : row) divisor = std::max(divisor, v);
            break;
        case 1: {
            const int r = reference_column(b, titles, s.compression != 2, s.nmr);
            if (r < 0) {
                char text[kBucketNameSize + 48];
                std::snprintf(text, sizeof text, "reference peak not found in spectrum\n%s",
                              t->spectrumPaths[static_cast<std::size_t>(i)]);
                msg_info(text);
                return -1;
            }
            // Records the reference column of the table: -1 before the first spectrum, then its
            // number while all agree. A differing column sets -2, which stays, since no column
            // number equals it.
            b.uniqueNormPeak = b.uniqueNormPeak == -1 ? r : (b.uniqueNormPeak == r ? r : -2);
            divisor = row[static_cast<std::size_t>(r)];
            break;
        }
        case 2:
            for (double v : row) divisor += v;
            break;
        case 3:
            if (s.nmr) {
                SpectrumHeader h{};
                if (fb_read(&h, t->spectrumPaths[static_cast<std::size_t>(i)]) == 0) {
                    const double scale = fb_intensity_scale(&h);
                    if (scale != 0.0)
                        for (double& v : row) v *= scale;
                }
            }
            return 0;
        default: return 0;
    }
    // A row whose divisor is 0 is left unscaled instead of being filled with infinities or NaN.
    if (divisor != 0.0)
        for (double& v : row) v /= divisor;
    return 0;
}

// Clears the columns whose title lies in an exclusion region, borders included, but keeps the
// columns themselves. NMR regions store the upper border first; LC-MS regions hold mass low and
// high, then time low and high. It runs after the scaling, so excluded values still count in a
// row's maximum or sum.
void zero_excluded(const BucketTable* t, const Setup& s, std::span<const BucketColumnTitle> titles,
                   std::vector<double>& matrix, int rows) {
    const BucketParams& b = *t->b;
    const int count = static_cast<int>(titles.size());
    // The count is capped to the size of the exclusions array, so a larger stored number cannot
    // read past its end.
    const int regions = std::min(b.nExclusions, kBucketMaxExclusions);
    for (int c = 0; c < count; ++c) {
        const BucketColumnTitle& ti = titles[static_cast<std::size_t>(c)];
        bool out = false;
        for (int k = 0; k < regions && !out; ++k) {
            const float* e = b.exclusions[k];
            out = s.nmr ? ti.mass >= e[1] && ti.mass <= e[0]
                        : ti.mass >= e[0] && ti.mass <= e[1] && ti.time >= e[2] && ti.time <= e[3];
        }
        if (out)
            for (int r = 0; r < rows; ++r) matrix[static_cast<std::size_t>(r) * count + c] = 0.0;
    }
}

void titles_to_descriptors(BucketTable* t, const Setup& s, std::span<const BucketColumnTitle> titles) {
    const BucketParams& b = *t->b;
    // Negative for NMR, so that the higher ppm border comes first: mass 3.0 with height 0.02 gives
    // 3.01 in v[1] and 2.99 in v[2]. For LC-MS the lower mass comes first.
    const double hx = s.nmr ? -b.height / 2.0 : b.width / 2.0;
    const double hy = s.nmr ? 0.0 : b.height / 2.0;
    t->descriptors.assign(titles.size(), BucketDescriptor{});
    for (std::size_t c = 0; c < titles.size(); ++c) {
        double* v = t->descriptors[c].values;
        v[0] = titles[c].mass;
        v[1] = titles[c].mass - hx;
        v[2] = titles[c].mass + hx;
        v[3] = titles[c].time;
        v[4] = titles[c].time - hy;
        v[5] = titles[c].time + hy;
        v[7] = titles[c].ratio1;
        v[8] = titles[c].ratio2;
    }
    t->nBuckets = static_cast<int>(titles.size());
}

// The matrix rows in table order into the data file: into the run's
// staging folder when the caller gives its files (it puts them in place
// with the information file), else through a staging folder of its own. 0 or -1.
int write_matrix(const BucketTable* t, const std::vector<double>& matrix, BucketRunFiles* run) {
    const std::string data = bucket_table_folder(t) + "/bucket_table";
    BucketRunFiles own;
    BucketRunFiles& files = run ? *run : own;
    if (!run && files.open(data) != 0) {
        file_error("unable to create bucket table file", data.c_str());
        return -1;
    }
    // The values go out as raw doubles, one spectrum after the other. A failed write also discards
    // the caller's staging files, so the caller must not put them in place after -1.
    if (fd_write_all(files.fd, matrix.data(), matrix.size() * sizeof(double)) != 0) {
        file_error("error writing bucket table", data.c_str());
        files.discard();
        return -1;
    }
    // With the caller's files the data stays staged here, and the old table is still in place when
    // this returns 0.
    if (run) return 0;
    if (files.put_rows_in_place() != 0) {
        files.discard();
        return -1;
    }
    return 0;
}

}  // namespace bucket_advanced_impl

using namespace bucket_advanced_impl;

// Returns exactly 0 for any difference strictly below the tolerance, else the plain difference.
// Callers test for == 0.0 to see a match and use the other values only to find the nearest bucket.
double peak_distance_ppm(const MsPeakEntry& a, const MsPeakEntry& b, double mass_tolerance, double) {
    const double d = std::fabs(a.mass - b.mass);
    return d < mass_tolerance ? 0.0 : d;
}

// The same rule as for ppm; the time tolerance has no effect. It is a function of its own because
// use_index_if_ordered recognises the distance by its address.
double peak_distance_mass(const MsPeakEntry& a, const MsPeakEntry& b, double mass_tolerance, double t) {
    return peak_distance_ppm(a, b, mass_tolerance, t);
}

// Both differences must be below their tolerances for a match. Otherwise the squares are added
// without weights, which serves only to rank the buckets: a mass difference of 0.01 and a time
// difference of 2 give 4.0001, so the time decides.
double peak_distance_mass_time(const MsPeakEntry& a, const MsPeakEntry& b, double mass_tolerance,
                               double time_tolerance) {
    const double dm = a.mass - b.mass, dt = a.retention_time - b.retention_time;
    if (std::fabs(dm) < mass_tolerance && std::fabs(dt) < time_tolerance) return 0.0;
    return dm * dm + dt * dt;
}

// Compares each column with its right neighbour only and returns the number of merges. flags needs
// count entries and marks the columns merged away with 1; their values are cleared, but titles and
// matrix keep their size until the caller removes them.
int compressByFinalMass(std::span<const BucketColumnTitle> titles, std::span<double> matrix, int rows, int count,
                        double dm, double dt, std::span<int> flags, std::FILE* log) {
    if (log) std::fprintf(log, "\ncompressByFinalMass:\nmaximum mode applied\n");
    std::fill(flags.begin(), flags.end(), 0);
    int merged = 0;
    for (int c = 0; c < count - 1; ++c) {
        const BucketColumnTitle& a = titles[static_cast<std::size_t>(c)];
        const BucketColumnTitle& n = titles[static_cast<std::size_t>(c) + 1];
        if (n.mass - a.mass <= dm && n.time - a.time <= dt) {
            merge_column(matrix, rows, count, c, c + 1);
            flags[static_cast<std::size_t>(c) + 1] = 1;
            ++merged;
            if (log)
                std::fprintf(log, "compressed column %-4d (%6.3f, %7.3f) with %-4d (%6.3f, %7.3f)\n", c, a.time, a.mass,
                             c + 1, n.time, n.mass);
            // Skips the column just merged, so a column takes in at most one neighbour. With dm
            // 0.05, equal times and masses 500.00, 500.04 and 500.08, the first two merge and the
            // third is next compared with the fourth.
            ++c;
        }
    }
    return merged;
}

// Compares each remaining column with all later ones, because columns close in mass and time need
// not be neighbours in the list. The work grows with the square of the column count. Results are
// passed back as in compressByFinalMass.
int compressByFinalMassTime(std::span<const BucketColumnTitle> titles, std::span<double> matrix, int rows,
                            int count, double dm, double dt, std::span<int> flags, std::FILE* log) {
    if (log) std::fprintf(log, "\ncompressByFinalMassTime:\nmaximum mode applied\n");
    std::fill(flags.begin(), flags.end(), 0);
    std::vector<int> merges(static_cast<std::size_t>(std::max(count, 0)), 0);
    int merged = 0;
    for (int c = 0; c < count - 1; ++c) {
        // A column already merged away takes in no others, as its values have moved to the one
        // that kept it.
        if (flags[static_cast<std::size_t>(c)]) continue;
        const BucketColumnTitle& a = titles[static_cast<std::size_t>(c)];
        for (int k = c + 1; k < count; ++k) {
            if (flags[static_cast<std::size_t>(k)]) continue;
            const BucketColumnTitle& o = titles[static_cast<std::size_t>(k)];
            // The distance is taken from the keeping column's own title, so merges do not chain:
            // with dm 0.05, equal times and masses 500.00, 500.04 and 500.08, the first takes the
            // second, while the third, 0.08 away, stays.
            if (std::fabs(o.mass - a.mass) <= dm && std::fabs(o.time - a.time) <= dt) {
                merge_column(matrix, rows, count, c, k);
                flags[static_cast<std::size_t>(k)] = 1;
                ++merges[static_cast<std::size_t>(c)];
                ++merged;
            }
        }
    }
    if (log)
        for (int c = 0; c < count; ++c)
            if (merges[static_cast<std::size_t>(c)] > 0)
                std::fprintf(log, "compressed column %-4d (%6.3f,%7.3f) with %d others\n", c,
                             titles[static_cast<std::size_t>(c)].time, titles[static_cast<std::size_t>(c)].mass,
                             merges[static_cast<std::size_t>(c)]);
    return merged;
}

// Picks the peaks of a 1D spectrum and writes them as its peak list. The spectrum's path is the
// list path without its ending. Returns -1 without a list to use when the data cannot be read, no
// point qualifies or the file cannot be written.
int bucket_nmr_peak_list(const char* list_path, double upper, double lower) {
    if (!list_path) return -1;
    std::string data = list_path;
    const std::string ending = ".msPeaks";
    if (data.size() > ending.size() && data.compare(data.size() - ending.size(), ending.size(), ending) == 0)
        data.resize(data.size() - ending.size());
    SpectrumHeader h{};
    if (fb_read(&h, data.c_str()) != 0) {
        std::printf("error reading fb of %s\n", data.c_str());
        return -1;
    }
    // The data file must open (a compressed-only data set is read from its
    // compressed companion).
    if (!(h.file_flags & kFbFileCompressedOnly)) {
        std::FILE* probe = std::fopen(data.c_str(), "rb");
        if (!probe) {
            std::printf("error open spectrum %s\n", data.c_str());
            return -1;
        }
        std::fclose(probe);
    }
    const int size = h.SI[0];
    std::vector<std::int32_t> points;
    if (io_check_1d_size(&h) != 0) {
        std::printf("error reading spectrum %s\n", data.c_str());
        return -1;
    }
    // The size comes from the file's header, so it is checked and the allocation may fail without
    // ending the program.
    if (size < 1 || !bucket_vector_alloc(points, static_cast<std::uint64_t>(size))) {
        std::printf("error getting %d bytes of memory\n", std::max(size, 0) * 4);
        return -1;
    }
    if (io_read_1d(&h, points) != 0) {
        std::printf("error reading spectrum %s\n", data.c_str());
        return -1;
    }
    // Point 0 lies at the high ppm end and the ppm falls with the index. With a low edge of -1 and
    // a width of 12, left is 11.
    const double left = static_cast<double>(h.low_edge[0]) + h.width[0];
    const double ppp = static_cast<double>(h.width[0]) / size;
    // About a twentieth of the points. For 65536 points w is 3276, and the noise is taken from
    // points 6552 to 9827, the third such part from the left. The check that follows keeps 3 * w
    // within the data.
    const long w = ppp > 0.0 ? static_cast<long>(h.width[0] / 20.0 / ppp) : 0;
    if (w < 1 || 3 * w > size) {
        std::printf("Parameters of %s seem to be corrupt\n", data.c_str());
        return -1;
    }
    const int noise = static_cast<int>(int_array_noise_level(points.data() + 2 * w, static_cast<int>(w), 5.0));
    std::vector<MsPeakEntry> peaks;
    bool cut = false;
    // Starts at 2 and ends at size - 3 because each point is compared with two neighbours on both
    // sides.
    for (int i = 2; i <= size - 3; ++i) {
        const std::int32_t v = points[static_cast<std::size_t>(i)];
        // A point must exceed the noise and be no lower than its four neighbours. Equal neighbours
        // do not reject it, so both points of 5, 5, 9, 9, 5, 5 are taken when the noise is below
        // 9.
        if (v <= noise || v < points[i - 1] || v < points[i - 2] || v < points[i + 1] || v < points[i + 2]) continue;
        const double ppm = left - i * ppp;
        if (!(lower < ppm && ppm < upper)) continue;
        // The scan runs from high to low ppm, so when the limit is reached the peaks at the low
        // ppm end are the ones left out; the user is told below.
        if (static_cast<int>(peaks.size()) == kBucketMaxNmrPeaks) {
            cut = true;
            break;
        }
        peaks.push_back(MsPeakEntry{ppm, 0.0, static_cast<double>(v)});
    }
    if (cut) {
        const std::string text = "more than " + std::to_string(kBucketMaxNmrPeaks) + " peaks in\n" + data +
                                 "\nthe peak list stops there";
        msg_info(text.c_str());
    }
    if (peaks.empty()) {
        char text[kBucketNameSize + 64];
        std::snprintf(text, sizeof text, "Error:\n%s\nnoise = %d, peaks = %d", data.c_str(), noise, 0);
        msg_info(text);
        return -1;
    }
    // Weakest peaks first; the stable sort keeps equal intensities in falling ppm order, so the
    // list comes out the same each time.
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const MsPeakEntry& a, const MsPeakEntry& b) { return a.intensity < b.intensity; });
    // The list file must be creatable before its records are written.
    const bool existed = std::filesystem::exists(list_path);
    // Append mode tests for write access without emptying a list that already exists.
    std::FILE* probe = std::fopen(list_path, "ab");
    if (!probe) {
        std::printf("error open peak list %s\n", list_path);
        return -1;
    }
    std::fclose(probe);
    if (ms_write_peaks(peaks, list_path) != 0) {
        // Removes only a file that the probe above created; a list from an earlier run is not
        // deleted here.
        if (!existed) std::remove(list_path);
        std::printf("error writing peaks to %s\n", list_path);
        return -1;
    }
    return 0;
}

// Null goes back to the system time.
void bucket_advanced_set_clock(std::time_t (*clock)()) { g_clock = clock; }

// Read at the start of a run's bucket list and again before its third pass, so it must not be
// changed while a run is going on.
void bucket_advanced_set_ordered_index(int on) { g_ordered_index = on != 0; }

// Returns the number of columns, or -1. When files is given, the matrix is only staged and the
// caller has to put it in place. uniqueNormPeak is reset before the third pass and can therefore
// have changed even when the run fails later.
int advanced_lcms_bucketing(BucketTable* t, int n_leading, BucketRunFiles* files) {
    if (!t || !t->b || t->nSpectra < 1 || t->spectrumPaths.size() < static_cast<std::size_t>(t->nSpectra)) return -1;
    BucketParams& b = *t->b;
    const int n = t->nSpectra;
    stopwatch_start();
    RunLog log;
    char log_path[kBucketNameSize * 2];
    // The log is optional: without a path or when it cannot be opened, f stays null and the run
    // goes on.
    if (session_file_path(log_path, sizeof log_path, "dyntable.log") == 0) log.f = std::fopen(log_path, "w");
    {
        const std::time_t now = g_clock ? g_clock() : std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        char when[64];
        std::strftime(when, sizeof when, "%a %Y-%m-%d %H:%M:%S", &tm);
        log.line("%s log file: %s\n", kRunName, when);
        log.line("Bucket table is stored in :  %s\n", bucket_table_folder(t).c_str());
    }
    std::vector<MsPeakEntry> peaks;
    try {
        // Reserved once and reused by all read_peaks calls, so a lack of memory shows up before
        // any spectrum is read.
        peaks.reserve(kPeakBufferRecords);
    } catch (const std::bad_alloc&) {
        char text[64];
        std::snprintf(text, sizeof text, "Can't get %d bytes of memory", static_cast<int>(kPeakBufferRecords * 24));
        msg_info(text);
        return -1;
    }
    Setup s;
    if (setup_run(t, &s) != 0) return -1;
    BucketList list;
    list.nmr = s.nmr;
    list.distance = s.distance;
    list.mass_tol = s.mass_tol;
    list.time_tol = s.time_tol;
    // Keys are negated masses for NMR, so the upper border comes first: a range from 10 to 0 ppm
    // becomes the keys -10 to 0.
    if (s.nmr) list.use_index_if_ordered(-static_cast<double>(b.from[0]), -static_cast<double>(b.to[0]));
    else list.use_index_if_ordered(b.from[1], b.to[1]);
    log.line("global parameters\n");
    if (b.trMode) log.line("min_intensity_mode = automatic, min =  individual, max = %f\n", static_cast<double>(b.trMax));
    else log.line("min_intensity_mode = user defined, min = %f, max = %f\n", static_cast<double>(b.trMin), static_cast<double>(b.trMax));
    log.line("final mass compression = %d\n", s.compression);
    log.line("\nindividual info\n");

    // Pass 1: the peak lists and their counts.
    std::vector<int> counts(static_cast<std::size_t>(n), 0);
    // The NMR lists must be written before read_peaks can load them. The progress counts 3 * n
    // steps, n for each pass.
    for (int i = 0; i < n; ++i) {
        const char* path = t->spectrumPaths[static_cast<std::size_t>(i)];
        if (s.nmr && bucket_nmr_peak_list(s.lists[static_cast<std::size_t>(i)].c_str(), b.from[0], b.to[0]) != 0) {
            close_run_progress(3 * n);
            char text[kBucketNameSize + 40];
            std::snprintf(text, sizeof text, "Error creating nmr peaks of\n%s", s.lists[static_cast<std::size_t>(i)].c_str());
            msg_info(text);
            return -1;
        }
        const int c = read_peaks(s, t, i, &peaks);
        if (c < 0) {
            close_run_progress(3 * n);
            return -1;
        }
        counts[static_cast<std::size_t>(i)] = c;
        char text[kBucketNameSize + 40];
        if (s.nmr) std::snprintf(text, sizeof text, "%2d: %s", i, path);
        else std::snprintf(text, sizeof text, "%2d: %s: npeaks = %d", i, path, c);
        show_progress(text, i, 3 * n);
    }
    const std::vector<int> order = order_spectra(t, counts, n_leading);
    std::printf("\n");

    // Pass 2: the buckets.
    for (int pos = 0; pos < n; ++pos) {
        const int i = order[static_cast<std::size_t>(pos)];
        log.line("%-4d (%-4d): name = %s\n", pos, i, t->spectrumPaths[static_cast<std::size_t>(i)]);
        if (read_peaks(s, t, i, &peaks) < 0) {
            close_run_progress(3 * n);
            return -1;
        }
        log.line("peaks = %6d,  min_intensity = %f\n\n", static_cast<int>(peaks.size()), static_cast<double>(b.trMin));
        show_progress(kAdvProgress, n + pos, 3 * n);
        for (const MsPeakEntry& p : peaks) {
            if (!s.inside(b, p)) continue;
            int action = 0;
            const int node = list.find(p, &action);
            if (action == 1 || action == 2) {
                // -1 is a valid answer only for the empty list. On a filled list, add would take
                // it as a new head and lose the other buckets.
                if (list.head >= 0 && node < 0) {
                    std::printf(action == 1 ? "Error appendig %f\n" : "Error inserting %f\n", p.mass);
                    continue;
                }
                list.add(p, i, node, action == 2);
            } else if (action == 3) {
                // Only the representative changes. The first peak must stay, since the list order,
                // the index keys and the matching of later peaks rest on its mass.
                list.nodes[static_cast<std::size_t>(node)].rep = p;
                list.nodes[static_cast<std::size_t>(node)].spectrum = i;
            }
        }
    }

    // The columns in list order: their titles and representative peaks.
    std::size_t node_count = 0;
    for (int k = list.head; k >= 0; k = list.nodes[static_cast<std::size_t>(k)].next) ++node_count;
    std::vector<BucketColumnTitle> titles, reps;
    if (!bucket_vector_alloc(titles, node_count) || !bucket_vector_alloc(reps, node_count)) {
        close_run_progress(3 * n);
        std::printf("Error while creating title row\n");
        return -1;
    }
    std::size_t column = 0;
    for (int k = list.head; k >= 0; k = list.nodes[static_cast<std::size_t>(k)].next, ++column) {
        const Node& node = list.nodes[static_cast<std::size_t>(k)];
        // Titles carry the first peaks, so the third pass matches peaks against the same positions
        // the buckets were made with. The representatives wait in reps until the matching is over.
        titles[column] = {node.first.mass, node.first.retention_time, node.first.intensity, 0.0, 0.0};
        reps[column] = {node.rep.mass, node.rep.retention_time, node.rep.intensity, 0.0, 0.0};
    }
    const int cols = static_cast<int>(titles.size());
    OrderedKeys ordered;
    if (list.indexed) {
        // The columns are in list order, so these keys rise, as build and find_column_ordered
        // need.
        for (const BucketColumnTitle& title : titles) ordered.keys.push_back(list.key(title.mass));
        ordered.build(list.key_lo, list.key_hi, s.mass_tol);
    }
    log.line("final bucket table dim = %d x %d\n", cols, n);
    std::vector<double> matrix;
    // The product is formed in 64 bits: 100,000 columns by 30,000 spectra are 3,000,000,000
    // values, more than an int can hold.
    if (!bucket_vector_alloc(matrix, static_cast<std::uint64_t>(cols) * static_cast<std::uint64_t>(n))) {
        close_run_progress(3 * n);
        msg_info("out of memory");
        return -1;
    }
    b.uniqueNormPeak = -1;
    std::printf("\nassembling table\n");

    // Pass 3: the values.
    const bool fast = g_ordered_index;
    // raised lists each column once per spectrum; raised_by holds the number of the peak that last
    // raised it, or -1. Both refer to the peaks now in the buffer and must be cleared before the
    // next list is read.
    std::vector<int> raised, raised_by(static_cast<std::size_t>(cols), -1);  // columns raised, by the peak
    std::vector<std::uint32_t> stretch_ends;
    for (int pos = 0; pos < n; ++pos) {
        const int i = order[static_cast<std::size_t>(pos)];
        if (read_peaks(s, t, i, &peaks) < 0) {
            close_run_progress(3 * n);
            return -1;
        }
        // The result can be dereferenced at once, because read_peaks does not succeed with an
        // empty list.
        const auto strongest = std::max_element(peaks.begin(), peaks.end(), [](const MsPeakEntry& a, const MsPeakEntry& c) {
            return a.intensity < c.intensity;
        });
        log.line("%s, max = %9.1f, s1 = %7.3f, s2 = %7.3f\n", t->spectrumPaths[static_cast<std::size_t>(i)],
                 strongest->intensity, strongest->retention_time, strongest->mass);
        show_progress(kAdvProgress, 2 * n + pos, 3 * n);
        // The row follows the table position i, not the processing position, so the file keeps the
        // table's spectrum order whatever order_spectra returned.
        const std::span<double> row(matrix.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(cols),
                                    static_cast<std::size_t>(cols));
        // A column's ratios come from the last peak that raised its value, so
        // the ordered run takes them once per column and spectrum, after it.
        if (fast && !s.nmr) sorted_stretches(peaks, &stretch_ends);
        // The first peak's search therefore starts at column 1 and tests column 0 last, after
        // wrapping round.
        int previous = 0;
        for (std::size_t k = 0; k < peaks.size(); ++k) {
            const MsPeakEntry& p = peaks[k];
            if (!s.inside(b, p)) continue;
            const int c = list.indexed ? find_column_ordered(titles, ordered, p, list.key(p.mass), s.distance, s.mass_tol,
                                                             s.time_tol, previous)
                                       : find_column(titles, p, s.distance, s.mass_tol, s.time_tol, previous);
            if (c < 0) {
                std::printf("Error: index < 0\n");
                std::printf("peak = %d not found, mass = %f, time = %f\n", static_cast<int>(k), p.mass, p.retention_time);
                continue;
            }
            previous = c;
            const std::size_t column = static_cast<std::size_t>(c);
            if (p.intensity > titles[column].intensity) reps[column] = {p.mass, p.retention_time, p.intensity, 0.0, 0.0};
            // The cell holds the strongest matching peak, not the sum of them all.
            if (p.intensity > row[column]) {
                row[column] = p.intensity;
                if (fast) {
                    if (raised_by[column] < 0) raised.push_back(c);
                    raised_by[column] = static_cast<int>(k);
                    continue;
                }
                double r1 = 0.0, r2 = 0.0;
                if (!s.nmr) isotope_ratios(peaks, k, &r1, &r2);
                titles[column].ratio1 = r1;
                titles[column].ratio2 = r2;
            }
        }
        // The ratios are worked out while the peaks are still in the buffer and give what the
        // direct way above would have left: the values of the last peak that raised the column.
        // NMR columns get 0.
        for (const int c : raised) {
            const std::size_t column = static_cast<std::size_t>(c);
            double r1 = 0.0, r2 = 0.0;
            if (!s.nmr)
                isotope_ratios_sorted(peaks, stretch_ends, static_cast<std::size_t>(raised_by[column]), &r1, &r2);
            titles[column].ratio1 = r1;
            titles[column].ratio2 = r2;
            raised_by[column] = -1;
        }
        raised.clear();
        if (scale_row(t, s, titles, row, i) != 0) {
            close_run_progress(3 * n);
            return -1;
        }
    }
    if (b.nExclusions != 0) zero_excluded(t, s, titles, matrix, n);
    close_run_progress(3 * n);

    // For LC-MS the titles now move to the representative peaks and close columns are merged. This
    // has to wait until the third pass is done, because find_column matches against the first
    // peaks.
    if (!s.nmr) {
        for (int c = 0; c < cols; ++c) {
            BucketColumnTitle& ti = titles[static_cast<std::size_t>(c)];
            ti.mass = reps[static_cast<std::size_t>(c)].mass;
            ti.time = reps[static_cast<std::size_t>(c)].time;
            ti.intensity = reps[static_cast<std::size_t>(c)].intensity;
        }
        std::vector<int> flags(static_cast<std::size_t>(cols), 0);
        // Half the matching tolerances: a bucket width of 0.1 merges columns whose representatives
        // are at most 0.05 apart in mass.
        const double dm = s.mass_tol / 2.0, dt = s.time_tol / 2.0;
        const int merged = s.compression == 1 ? compressByFinalMass(titles, matrix, n, cols, dm, dt, flags, log.f)
                                              : compressByFinalMassTime(titles, matrix, n, cols, dm, dt, flags, log.f);
        log.line("reduction of final masses done;\n");
        log.line("delta mass = %f, delta_time = %f\n", dm, dt);
        log.line("compressed columns = %d\n", merged);
        std::vector<BucketColumnTitle> kept;
        std::vector<std::size_t> kept_columns;
        for (int c = 0; c < cols; ++c)
            if (!flags[static_cast<std::size_t>(c)]) {
                kept.push_back(titles[static_cast<std::size_t>(c)]);
                kept_columns.push_back(static_cast<std::size_t>(c));
            }
        const int new_cols = static_cast<int>(kept.size());
        // The kept columns move to the front in place: no value lands
        // behind one not yet moved.
        std::size_t to = 0;
        for (std::size_t r = 0; r < static_cast<std::size_t>(n); ++r) {
            const double* from = matrix.data() + r * static_cast<std::size_t>(cols);
            // With three columns, two rows and columns 0 and 2 kept, the values 0, 2, 3 and 5 move
            // to 0, 1, 2 and 3. kept_columns rises, so the target never passes the source.
            for (const std::size_t c : kept_columns) matrix[to++] = from[c];
        }
        matrix.resize(to);
        // Renumbers the reference column by counting the kept columns in front of it. With column
        // 1 merged away, reference column 3 becomes 2. The negative marks stay as they are.
        if (b.uniqueNormPeak >= 0) {
            int before = 0;
            for (int c = 0; c < b.uniqueNormPeak; ++c) before += flags[static_cast<std::size_t>(c)] ? 0 : 1;
            b.uniqueNormPeak = before;
        }
        if (cols - new_cols != merged) std::printf("TV: i = %d, ncols_new = %d\n", merged, new_cols);
        log.line("%d zero columns taken out from bucket table\n", cols - new_cols);
        titles = std::move(kept);
    }
    // Written first, so that the table in memory takes the new descriptors and bucket count only
    // when the data is on disk or staged.
    if (write_matrix(t, matrix, files) != 0) return -1;
    titles_to_descriptors(t, s, titles);
    if (log.f) {
        log.line("\ncpu time for %s : ", kRunName);
        stopwatch_print(log.f, "");
    } else {
        stopwatch_print(stdout, kRunName);
    }
    return static_cast<int>(titles.size());
}
