#pragma once
// The breadth-first growth shared by the 2D and 3D segmentation: a segment
// grows from its seed over a row-major (or plane-major) point list, finding
// neighbours by scanning the list around the entry being expanded.
#include <cmath>
#include <cstdint>
#include <new>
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

}  // namespace patterns_detail
