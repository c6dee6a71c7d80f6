#include "vuvod/signal_segments.h"

#include <algorithm>

#include "data/fb_lib.h"
#include "data/region.h"

namespace {

// Some point of data in [from, to) is not 0.
bool any_signal(const std::int32_t* data, int from, int to) {
    for (int i = from; i < to; ++i)
        if (data[i] != 0) return true;
    return false;
}

// A strict local maximum at some k with max(start, 2) <= k <= min(end, n - 2).
bool has_local_maximum(const std::int32_t* data, int n, int start, int end) {
    const int last = std::min(end, n - 2);
    for (int k = std::max(start, 2); k <= last; ++k)
        if (data[k] > data[k - 1] && data[k] > data[k + 1]) return true;
    return false;
}

}  // namespace

int row_signal_segments(SpectrumHeader* header, Region* regions, int max_count, const std::int32_t* data,
                        float gap_hz, float min_width_hz, float margin_hz) {
    if (!header || !data) return 0;
    const int n = header->SI[0];
    if (n < 1) return 0;
    if (header->hz_per_point[0] == 0.0f)
        header->hz_per_point[0] = header->width[0] * header->SF[0] / static_cast<float>(n);
    const float h = header->hz_per_point[0];
    if (!(h > 0.0f)) return 0;
    const int gap = static_cast<int>(gap_hz / h), min_width = static_cast<int>(min_width_hz / h),
              margin = static_cast<int>(margin_hz / h);
    int pos = 0, accepted = 0;
    while (accepted < max_count && pos < n) {
        while (pos < n && data[pos] == 0) ++pos;
        const int start = pos <= margin ? pos : pos - margin;
        while (pos < n && data[pos] != 0) ++pos;
        while (pos < n && any_signal(data, pos, std::min(pos + gap, n))) ++pos;
        const int end = pos < n - margin ? pos + margin : pos;
        if (regions) regions[accepted] = Region{1, 1, start, end};
        if (end - start > min_width && has_local_maximum(data, n, start, end)) ++accepted;
    }
    return accepted;
}
