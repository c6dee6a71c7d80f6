// Signal segments of a row: the regions the mixture match fits and the
// spectra-base search uses as signal regions.
#include "vuvod/signal_segments.h"

#include <algorithm>

#include "data/fb_lib.h"
#include "data/region.h"

namespace {

// Some point of [from, to) is not 0.
bool segments_any_signal(std::span<const std::int32_t> d, int from, int to) {
    for (int k = from; k < to; ++k)
        if (d[static_cast<std::size_t>(k)] != 0) return true;
    return false;
}

// A strict local maximum k with max(start, 2) <= k <= min(end, n - 2).
bool segments_has_maximum(std::span<const std::int32_t> d, int start, int end, int n) {
    const int lo = std::max(start, 2), hi = std::min(end, n - 2);
    for (int k = lo; k <= hi; ++k) {
        const std::int32_t v = d[static_cast<std::size_t>(k)];
        if (v > d[static_cast<std::size_t>(k - 1)] && v > d[static_cast<std::size_t>(k + 1)]) return true;
    }
    return false;
}

}  // namespace

int row_signal_segments(SpectrumHeader* header, Region* regions, int max_count, std::span<const std::int32_t> data,
                        float gap_hz, float min_width_hz, float margin_hz) {
    if (!header) return 0;
    const int n = std::min(header->SI[0], static_cast<int>(data.size()));
    if (n < 1) return 0;
    if (header->hz_per_point[0] == 0.0f)
        header->hz_per_point[0] = header->width[0] * header->SF[0] / static_cast<float>(header->SI[0]);
    const float h = header->hz_per_point[0];
    if (!(h > 0.0f)) return 0;
    const int gap = static_cast<int>(gap_hz / h), min_width = static_cast<int>(min_width_hz / h),
              margin = static_cast<int>(margin_hz / h);
    int pos = 0, accepted = 0;
    while (accepted < max_count && pos < n) {
        // Skip the zeros before the segment, then its signal points.
        while (pos < n && data[static_cast<std::size_t>(pos)] == 0) ++pos;
        // Only zeros up to the row end: no further segment (the margin would
        // otherwise turn the last one's tail into a second segment).
        if (pos >= n) break;
        const int start = pos <= margin ? pos : pos - margin;
        while (pos < n && data[static_cast<std::size_t>(pos)] != 0) ++pos;
        // Bridge gaps shorter than gap points.
        while (pos < n && segments_any_signal(data, pos, std::min(pos + gap, n))) ++pos;
        const int end = pos < n - margin ? pos + margin : pos;
        if (regions) regions[accepted] = Region{1, 1, start, end};
        if (end - start > min_width && segments_has_maximum(data, start, end, n)) ++accepted;
    }
    return accepted;
}
