#include "display/stack_lib.h"

void rects_to_relative(const GrRect* window, const GrRect* rects, float* fractions, int count) {
    if (window == nullptr || rects == nullptr || fractions == nullptr) return;
    const float w = static_cast<float>(window->w);
    const float h = static_cast<float>(window->h);
    for (int i = 0; i < count; ++i) {
        float* f = fractions + 4 * i;
        const GrRect& r = rects[i];
        f[0] = w != 0.0f ? static_cast<float>(r.x) / w : 0.0f;
        f[1] = h != 0.0f ? static_cast<float>(r.y) / h : 0.0f;
        f[2] = w != 0.0f ? static_cast<float>(r.w) / w : 0.0f;
        f[3] = h != 0.0f ? static_cast<float>(r.h) / h : 0.0f;
    }
}

void rects_from_relative(const GrRect* window, GrRect* rects, const float* fractions, int count, int colour) {
    if (window == nullptr || rects == nullptr || fractions == nullptr) return;
    const float w = static_cast<float>(window->w);
    const float h = static_cast<float>(window->h);
    for (int i = 0; i < count; ++i) {
        const float* f = fractions + 4 * i;
        GrRect& r = rects[i];
        r.x = static_cast<int32_t>(f[0] * w + 0.5f);
        r.y = static_cast<int32_t>(f[1] * h + 0.5f);
        r.w = static_cast<int32_t>(f[2] * w + 0.5f);
        r.h = static_cast<int32_t>(f[3] * h + 0.5f);
        if (colour != 0) {
            gr_set_colour(colour);
            gr_draw_rect_wh(&r);
        }
    }
}
