#pragma once
// The breadth-first growth shared by the 2D and 3D segmentation: a segment
// grows from its seed over a row-major (or plane-major) point list, finding
// neighbours by scanning the list around the entry being expanded. A 2D list
// that holds its area's points at their grid places also grows through a
// neighbour index: each level from the previous level's region.
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

namespace patterns_detail {

inline std::int64_t segment_magnitude(std::int64_t v) { return v < 0 ? -v : v; }

// trunc(intensity x level), the product formed in single precision.
inline std::int64_t segment_scaled(std::int32_t intensity, float level) {
    const float v = static_cast<float>(intensity) * level;
    if (!std::isfinite(v)) return 0;
    return static_cast<std::int64_t>(std::trunc(static_cast<double>(v)));
}

// value lies between the growth threshold and the intensity of the entry
// being expanded (threshold <= value <= previous above 0, reversed else).
inline bool segment_in_window(std::int64_t value, std::int64_t threshold, std::int64_t previous) {
    if (threshold > 0) return threshold <= value && value <= previous;
    return previous <= value && value <= threshold;
}

// Work of one growth: a queue of entry numbers with busy and expanded marks.
struct GrowthWork {
    std::vector<std::int32_t> queue;
    std::vector<std::uint8_t> busy;
    std::vector<std::uint8_t> expanded;

    bool allocate(int count) {
        try {
            queue.reserve(static_cast<std::size_t>(count));
            busy.assign(static_cast<std::size_t>(count), 0);
            expanded.assign(static_cast<std::size_t>(count), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    void reset() {
        for (std::int32_t e : queue) busy[e] = expanded[e] = 0;
        queue.clear();
    }
};

// The scan column (rows in 2D, planes in 3D; 0 marks an empty entry) and the
// entry count of a point list.
struct GrowthScan {
    const std::int32_t* outer;
    int count;
};

// Breadth-first growth from seed_entry. Expanding entry p scans the list
// forward while the scan column is at most its own + 1 and backward while it
// is at least its own - 1, skipping empty and expanded entries; a free entry
// k is queued when known_label(k) (already a point of the segment) or
// accept(k, p).
template <class Known, class Accept>
void grow_segment(const GrowthScan& L, GrowthWork& w, std::int32_t seed_entry, Known known_label, Accept accept) {
    w.queue.push_back(seed_entry);
    w.busy[seed_entry] = 1;
    for (std::size_t head = 0; head < w.queue.size(); ++head) {
        const std::int32_t p = w.queue[head];
        const std::int64_t r = L.outer[p];
        auto consider = [&](std::int32_t k) {
            if (w.busy[k]) return;
            if (known_label(k) || accept(k, p)) {
                w.queue.push_back(k);
                w.busy[k] = 1;
            }
        };
        for (std::int32_t k = p + 1; k < L.count; ++k) {
            if (L.outer[k] == 0 || w.expanded[k]) continue;
            if (L.outer[k] > r + 1) break;
            consider(k);
        }
        for (std::int32_t k = p - 1; k >= 0; --k) {
            if (L.outer[k] == 0 || w.expanded[k]) continue;
            if (L.outer[k] < r - 1) break;
            consider(k);
        }
        w.expanded[p] = 1;
        w.busy[p] = 0;
    }
    w.reset();
}

// Neighbour index of a 2D point list whose entries 1..count-2 hold the
// points of an area at their grid places (entry e is the point
// (e - 1) / columns, (e - 1) % columns; empty entries have row 0): the
// neighbours of an entry lie at fixed offsets.
struct GridIndex {
    const std::int32_t* row;
    const std::int32_t* col;
    int count;
    int columns;

    // Every non-empty entry sits at its grid place, and the guards (entries 0
    // and count - 1) are empty or lie beyond the rows next to the area's, so
    // that a scan of the rows around an entry never meets them.
    bool holds() const {
        if (columns < 1 || count < 2) return false;
        bool first = true;
        std::int64_t r0 = 0, c0 = 0, rmin = 0, rmax = 0;
        for (int e = 1; e <= count - 2; ++e) {
            if (row[e] == 0) continue;
            const std::int64_t i = (e - 1) / columns, j = (e - 1) % columns;
            if (first) {
                r0 = row[e] - i;
                c0 = col[e] - j;
                rmin = row[e];
                first = false;
            } else if (row[e] != r0 + i || col[e] != c0 + j) {
                return false;
            }
            rmax = row[e];
        }
        if (first) return true;
        return (row[0] == 0 || row[0] < rmin - 1) && (row[count - 1] == 0 || row[count - 1] > rmax + 1);
    }
    // Calls f(k) for the non-empty entries k whose row and column differ
    // from p's by at most 1 (k != p; an entry may come twice on areas less
    // than three columns wide).
    template <class F>
    void for_each(std::int32_t p, F f) const {
        const std::int64_t r = row[p], c = col[p];
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                const std::int64_t k = p + static_cast<std::int64_t>(dr) * columns + dc;
                if (k == p || k < 1 || k > count - 2 || row[k] == 0) continue;
                if (segment_magnitude(row[k] - r) > 1 || segment_magnitude(col[k] - c) > 1) continue;
                f(static_cast<std::int32_t>(k));
            }
    }
};

// A point of a region's frontier: it still borders a free point that may
// join. reach is the value of the free neighbour that joins first as the
// threshold falls in magnitude (the largest at or below the point's own value
// for thresholds above 0, the smallest at or above it else): the point can
// only grow at a level whose threshold reaches it. A point listed without a
// reach (known false) is always grown.
struct FrontierPoint {
    std::int32_t entry;
    std::int32_t reach;
    bool known;
};
using GrowthFrontier = std::vector<FrontierPoint>;

// The point can grow under the threshold.
inline bool frontier_active(const FrontierPoint& f, std::int64_t threshold, bool positive) {
    if (!f.known) return true;
    return positive ? f.reach >= threshold : f.reach <= threshold;
}

// One level's growth of segment s through the index under threshold (its
// sign: positive): the queue starts with the seed entry and the frontier
// points that can grow under the threshold, and a free neighbour k of a
// queued entry p (non-empty, labels[k] == -1 at the start) is queued when
// accept(k, p). accept must not change labels, and must refuse a k whose
// value lies outside the window of segment_in_window(value, threshold, p's):
// the queued entries get label s once the growth is done.
// Points are only ever added to a region, and a free neighbour joins only
// when its value lies between the level's threshold and the point's own
// (at most the own value for a threshold above 0, at least it else), so a
// point whose free neighbours all lie beyond its own value never grows again
// under thresholds of that sign, and one whose reach the threshold has not
// come to does not grow at this level; the frontier is renewed with the grown
// points that still border a free one that may join (values: the list's
// intensities). This reaches the same points as regrowing from the seed with
// grow_segment, where known_label(k) is labels[k] == s, as long as the caller
// renews the frontier from the labels when the sign of the threshold changes.
template <class Accept>
void grow_region(const GridIndex& g, const std::int32_t* values, std::int64_t threshold, GrowthWork& w,
                 std::span<std::int32_t> labels, std::int32_t s, std::int32_t seed_entry, GrowthFrontier& frontier,
                 Accept accept) {
    const bool positive = threshold > 0;
    auto push = [&](std::int32_t e) {
        if (w.busy[e]) return;
        w.busy[e] = 1;
        w.queue.push_back(e);
    };
    push(seed_entry);
    // Points that cannot grow now stay in the frontier as they are.
    std::size_t waiting = 0;
    for (const FrontierPoint& f : frontier) {
        if (f.entry == seed_entry || frontier_active(f, threshold, positive))
            push(f.entry);
        else
            frontier[waiting++] = f;
    }
    frontier.resize(waiting);
    const std::size_t first_new = w.queue.size();
    // Expanding p also renews its place in the frontier: the neighbours it
    // leaves free bound its reach. One that another point takes later in
    // this growth only makes p look ready sooner than it is, so that p is
    // grown once more for nothing.
    for (std::size_t head = 0; head < w.queue.size(); ++head) {
        const std::int32_t p = w.queue[head];
        bool borders_free = false;
        std::int32_t reach = 0;
        g.for_each(p, [&](std::int32_t k) {
            if (w.busy[k] || labels[static_cast<std::size_t>(k)] != -1) return;
            if (accept(k, p)) {
                push(k);
                return;
            }
            if (positive ? values[k] > values[p] : values[k] < values[p]) return;
            if (!borders_free || (positive ? values[k] > reach : values[k] < reach)) reach = values[k];
            borders_free = true;
        });
        if (borders_free) frontier.push_back({p, reach, true});
    }
    for (std::size_t i = first_new; i < w.queue.size(); ++i) labels[static_cast<std::size_t>(w.queue[i])] = s;
    for (std::int32_t e : w.queue) w.busy[e] = 0;
    // An entry of another segment (a seed listed twice) leaves the frontier.
    frontier.erase(std::remove_if(frontier.begin() + static_cast<std::ptrdiff_t>(waiting), frontier.end(),
                                  [&](const FrontierPoint& f) { return labels[static_cast<std::size_t>(f.entry)] != s; }),
                   frontier.end());
    w.queue.clear();
}

}  // namespace patterns_detail
