#include "display/display_lib.h"

#include <algorithm>
#include <cmath>

#include "toolkit/w_gr_lib.h"

namespace {

// trunc() of a pixel offset, kept in a range where the integer sums cannot
// overflow.
int trunc_pixels(float v) {
    constexpr float kLimit = 1 << 28;
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(v, -kLimit, kLimit));
}

}  // namespace

int draw_point_markers(const GrRect* rect, const int32_t* points, const int32_t* flags, int n, int first_row,
                       int first_col, int colour, float sx, float sy) {
    if (!rect || !points || !flags) return 0;
    n = std::min(n, kPointMarkerStride);
    const int bw = std::max(trunc_pixels(sx), 2);
    const int bh = std::max(trunc_pixels(sy), 2);
    const int x0 = rect->x - trunc_pixels(sx * 0.5f);
    const int y0 = rect->y - trunc_pixels(sy * 0.5f);
    gr_set_colour(colour);
    for (int i = 1; i < n - 1; ++i) {
        if (flags[i] < 0) continue;
        const int64_t dr = static_cast<int64_t>(points[i]) - first_row;
        const int64_t dc = static_cast<int64_t>(points[kPointMarkerStride + i]) - first_col;
        int px = trunc_pixels(static_cast<float>(dc) * sx) + x0;
        int py = trunc_pixels(static_cast<float>(dr) * sy) + y0;
        px = std::max(rect->x, std::min(px, rect->x + rect->w - bw));
        py = std::max(rect->y, std::min(py, rect->y + rect->h - bh));
        gr_fill_rect(px, py, px + bw, py + bh);
    }
    gr_flush();
    return 0;
}
