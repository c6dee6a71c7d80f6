#include "patterns/pattern.h"

#include <algorithm>
#include <cstddef>

int pattern_item_centres(const Pattern& p, std::span<float> out) {
    const int pairs = p.dim <= 0 ? 2 : std::min(p.dim, 3);
    const int count = std::clamp<int>(p.count, 0, static_cast<int>(p.items.size()));
    std::size_t n = 0;
    for (int i = 0; i < count; ++i) {
        const PatternItem& it = p.items[static_cast<std::size_t>(i)];
        const float bounds[3][2] = {{it.w1_high, it.w1_low}, {it.w2_high, it.w2_low}, {it.w3_high, it.w3_low}};
        for (int k = 0; k < pairs; ++k) {
            if (n >= out.size()) return static_cast<int>(n);
            out[n++] = (bounds[k][0] + bounds[k][1]) / 2;
        }
    }
    return static_cast<int>(n);
}
