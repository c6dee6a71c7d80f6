// Marks and labels of stored peaks over 2D and 1D spectra.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/display_types.h"
#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "display/window_lib.h"
#include "patterns/mlist_lib.h"
#include "toolkit/w_gr_lib.h"
#include "toolkit/checked_number.h"

namespace {

// trunc toward zero of a pixel offset, kept inside the int range; false for
// a position that is not a number.
bool pixel_offset(float position, int first, float factor, int& out) {
    const double v = (static_cast<double>(position) - first) * factor;
    if (!std::isfinite(v)) return false;
    out = truncate_held<int>(std::clamp(v, -1.0e9, 1.0e9));
    return true;
}

// Record r is drawn: an empty mask draws all, records past its end none.
bool selected(std::span<const std::uint8_t> mask, int r) {
    if (mask.empty()) return true;
    return static_cast<std::size_t>(r) < mask.size() && mask[static_cast<std::size_t>(r)] != 0;
}

std::string name_of(const UserPeak& p) { return std::string(p.name, strnlen(p.name, kPeakNameMax)); }

// Copies the background slot into the drawing buffer (pixmap 0, the size of
// the drawing area) and redirects the drawing there; false when the copy
// cannot be made (also for a slot that holds no bitmap: the buffer would
// keep whatever it showed before).
bool background_into_buffer(int background) {
    const GrRect all{0, 0, g_draw_geometry.width, g_draw_geometry.height};
    if (background >= kPixmapSlots || !gr_pixmap_used(background) || gr_pixmap_create(&all, 0) < 0 ||
        gr_copy_area(nullptr, nullptr, background, 0, 8) != 0)
        return false;
    gr_buffer_begin(nullptr);
    return true;
}

// Shows the buffer: the background's area (or the marks' rectangle).
void buffer_to_window(int background, const GrRect& rect) {
    GrRect shown = rect;
    if (gr_pixmap_used(background)) gr_pixmap_rect(background, &shown);
    if (gr_buffer_end(0, &shown) != 0) std::printf("bgr to fgr failed\n");
}

struct MarkText {
    int char_width;
    int char_height;
};

// The number label " (n)" is left out when the name starts with "(" or its
// second character is the number's first digit.
bool number_wanted(const std::string& name, const char* number_text) {
    if (!name.empty() && name[0] == '(') return false;
    return !(name.size() >= 2 && name[1] == number_text[2]);
}

// Draws the marks of the selected records; the circle centres are collected.
void draw_marks(const Region& region, const GrRect& rect, std::span<const UserPeak> list,
                std::span<const std::uint8_t> mask, int flags, const MarkText& text, std::vector<std::int32_t>& cx,
                std::vector<std::int32_t>& cy) {
    float fx = 1.0f, fy = 1.0f;
    window_scale_factors(&region, &rect, &fx, &fy);
    const int count = user_peak_count(list);
    bool have_previous = false;
    int px = 0, py = 0;
    for (int r = 1; r <= count; ++r) {
        if (!selected(mask, r)) continue;
        const UserPeak& peak = list[static_cast<std::size_t>(r)];
        int dx = 0, dy = 0;
        if (!pixel_offset(peak.w2, region.first_col, fx, dx) || !pixel_offset(peak.w1, region.first_row, fy, dy))
            continue;
        int x = dx + rect.x + 6;
        int y = (flags & kMarkOneLine) ? rect.y + rect.h - 50 : dy + rect.y;
        if (flags & kMarkCircles) {
            cx.push_back(x - 6);
            cy.push_back(y);
        }
        if ((flags & kMarkAvoidOverlap) && have_previous && y == py && px < x && x < px + 4 * text.char_width)
            y += text.char_height;
        const std::string name = name_of(peak);
        if (flags & kMarkNames) gr_text(name.c_str(), x, y + 6);
        if (flags & kMarkNumbers) {
            char number[16];
            std::snprintf(number, sizeof number, " (%d)", r);
            if (number_wanted(name, number)) gr_text(number, x, y - text.char_height + 4);
        }
        if (flags & kMarkTicks) {
            x -= 6;
            gr_move_to(x, y);
            gr_line_to(x, rect.y + rect.h / 6);
        }
        px = x;
        py = y;
        have_previous = true;
    }
}

}  // namespace

void draw_user_peaks_2d(const Region* region, const GrRect* rect, int background, std::span<const UserPeak> list,
                        std::span<const std::uint8_t> mask, int flags, int colour) {
    if (!region || !rect || user_peak_count(list) == 0) return;
    const bool buffered = background >= 0;
    if (buffered) {
        if (!background_into_buffer(background)) {
            std::printf("bgr to bgr copy failed (bgr_id = %d)\n", background);
            return;
        }
        if (flags & kMarkRestoreOnly) {
            buffer_to_window(background, *rect);
            return;
        }
    }
    gr_set_colour(colour);
    gr_set_clip(rect->x, rect->y, rect->x + rect->w, rect->y + rect->h);
    DrawGeometry metrics = g_draw_geometry;
    gr_font_metrics(&metrics);
    std::vector<std::int32_t> cx, cy;
    draw_marks(*region, *rect, list, mask, flags, MarkText{metrics.char_width, metrics.char_height}, cx, cy);
    if ((flags & kMarkCircles) && !cx.empty()) gr_circles(cx.data(), cy.data(), static_cast<int>(cx.size()), 4);
    gr_clip_off(0, 0, g_draw_geometry.width, g_draw_geometry.height);
    if (buffered) buffer_to_window(background, *rect);
}

namespace {

// The highest drawn value of the trace at column c and its neighbours (the
// second 16-bit value of each column's point pair); 0 without columns.
int envelope_top(const TraceView* trace, int c) {
    if (!trace) return 0;
    const int columns = std::min<int>(trace->columns, static_cast<int>(trace->points.size() / 4));
    bool found = false;
    int top = 0;
    for (int k = c - 1; k <= c + 1; ++k) {
        if (k < 0 || k >= columns) continue;
        const int v = trace->points[static_cast<std::size_t>(4 * k + 1)];
        top = found ? std::max(top, v) : v;
        found = true;
    }
    return top;
}

}  // namespace

void draw_peak_labels_1d(const Region* region, const GrRect* rect, const TraceView* trace,
                         std::span<const UserPeak> list, std::span<const std::uint8_t> mask, int colour, int plot) {
    const int count = user_peak_count(list);
    if (!region || !rect || count == 0) return;
    const int height = plot ? 100 : 40;
    if (plot) {
        plot_reset_pen();
    } else {
        gr_set_colour(colour);
        gr_set_clip(rect->x, rect->y, rect->x + rect->w, rect->y + rect->h);
    }
    const double shown = static_cast<double>(region->last_col) - region->first_col + 1;
    const float e = shown > 0 ? static_cast<float>(std::min(1.0, rect->w / shown)) : 1.0f;
    float fx = 1.0f, fy = 1.0f;
    window_scale_factors(region, rect, &fx, &fy);
    const int limit = rect->y + rect->h - 20;
    for (int r = 1; r <= count; ++r) {
        const UserPeak& peak = list[static_cast<std::size_t>(r)];
        if (!selected(mask, r) || !std::isfinite(peak.w2)) continue;
        const double point = std::trunc(static_cast<double>(peak.w2));
        if (!(point > region->first_col && point < region->last_col)) continue;
        int dx = 0, column = 0;
        if (!pixel_offset(peak.w2, region->first_col, fx, dx) || !pixel_offset(peak.w2, region->first_col, e, column))
            continue;
        const int x = dx + rect->x;
        int base = envelope_top(trace, column) + rect->y + 20;
        const int top = std::min(base + height, limit);
        if (base > limit) base = limit - 10;
        const std::string name = name_of(peak);
        if (plot) {
            plot_move_to(x, top);
            plot_line_to(x, base);
            plot_text_at(name.c_str(), x, top + 6);
        } else {
            gr_move_to(x, top);
            gr_line_to(x, base);
            gr_text(name.c_str(), x, top + 6);
        }
    }
    if (!plot) gr_clip_off(0, 0, g_draw_geometry.width, g_draw_geometry.height);
}
