// Peak marks of 1D traces, 2D spectra and 3D planes, on the screen and on
// the plot device.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "data/region.h"
#include "display/display_types.h"
#include "display/plot_common.h"
#include "display/window_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_draw.h"
#include "peaks/peak_draw_common.h"
#include "peaks/peak_lists.h"
#include "toolkit/w_gr_lib.h"

namespace {

// Takes no arguments so that it fits the clip_off pointer. The geometry is read at the moment of
// the call, so the clip opens to the size the drawing area has then.
void screen_clip_off() { gr_clip_off(0, 0, g_draw_geometry.width, g_draw_geometry.height); }
void plot_begin() { plot_set_origin(0, 0); }

// The metrics are requested into a local copy, and only the character height is taken from it.
int screen_unit() {
    DrawGeometry g = g_draw_geometry;
    gr_font_metrics(&g);
    return g.char_height;
}

// The peak's name as text (the field need not be terminated).
std::string peak_name(const PeakRecord& p) { return std::string(p.name, strnlen(p.name, sizeof p.name)); }

// A null selection means that every peak is drawn. Otherwise the array is indexed like the peak
// list and needs one byte for each peak.
bool peak_selected(const unsigned char* selection, int k) { return selection == nullptr || selection[k] != 0; }

// Starts a drawing of a data set: origin, colour and, on the screen, the
// clip to its rectangle.
void begin_drawing(const PeakDrawOps& ops, const GrRect& r, int colour) {
    // begin comes first because on the plot device it resets the origin that all later coordinates
    // refer to. Operations a target lacks are null and skipped, which is how the plot set goes
    // without a clip.
    if (ops.begin) ops.begin();
    if (ops.set_colour) ops.set_colour(colour);
    if (ops.clip) ops.clip(r.x, r.y, r.x + r.w, r.y + r.h);
}

void end_drawing(const PeakDrawOps& ops) {
    if (ops.clip_off) ops.clip_off();
}

void draw_text(const PeakDrawOps& ops, const std::string& text, int x, int y) {
    if (!text.empty() && ops.text) ops.text(text.c_str(), x, y);
}

// The format must consume exactly one double. Longer results are cut to 63 characters: a value
// near 1e80 printed with "%.1f" loses its tail but does not overrun the buffer.
std::string format_value(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Collected centres of 2D and 3D marks, drawn by one call at the end.
struct MarkBatch {
    std::vector<int32_t> xs, ys;
    // After success, n calls of add run without reallocating. The callers reserve before
    // begin_drawing, so a failed allocation returns with neither colour nor clip changed. n must
    // not be negative, since the cast would turn it into a huge size; the callers have already
    // rejected counts below 1.
    bool reserve(int n) {
        try {
            xs.reserve(static_cast<std::size_t>(n));
            ys.reserve(static_cast<std::size_t>(n));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    void add(int x, int y) {
        xs.push_back(x);
        ys.push_back(y);
    }
    int size() const { return static_cast<int>(xs.size()); }
};

// Pixel of a position along one axis: no rounding.
int mark_pixel(double position, int first, float per_point, int origin) {
    // Truncates where the 1D marks round. With position 10.9, first 10 and 4 pixels per point the
    // product 3.6 gives pixel 3, to which the origin is added. The limit of peak_draw_pixel
    // applies before the origin is added.
    return peak_draw_pixel(std::trunc((position - first) * per_point)) + origin;
}

// Name and value beside a 2D or 3D mark.
void mark_labels(const PeakDrawOps& ops, const PeakRecord& p, const int32_t* options, int x, int y) {
    const int d = ops.label_offset;
    // y grows upwards here, so the name stands above the centre and the volume below it, and both
    // can be shown together.
    if (options[1]) draw_text(ops, peak_name(p), x + d, y + d);
    if (options[2]) draw_text(ops, format_value("%.1f", p.volume), x + d, y - d);
}

}  // namespace

int peak_draw_pixel(double v) {
    // Tested separately because clamp lets NaN through. The clamp then has to precede the cast, as
    // converting a double outside the range of int is undefined behaviour.
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::clamp(v, -1.0e6, 1.0e6));
}

int peak_envelope_height(const TraceView* trace, long long j, bool* found) {
    if (trace == nullptr) return 0;
    // Bounded by the stored words as well as by the column count, so a trace whose two sizes
    // disagree is not read past its end. A null trace has already returned without writing *found,
    // so callers initialise it themselves.
    const long long size =
        std::min<long long>(static_cast<long long>(trace->points.size()), 4LL * std::max(trace->columns, 0));
    int h = 0;
    bool any = false;
    // A step of 4 words reaches the same word of the neighbouring column. With 3 columns (12
    // words), j = 1 reads words 1 and 5 and skips -3, while j = 9 reads 5 and 9 and skips 13.
    for (const long long k : {j - 4, j, j + 4}) {
        if (k < 0 || k >= size) continue;
        const int v = trace->points[static_cast<std::size_t>(k)];
        // The first entry is taken whatever its sign, so heights that are all negative give the
        // highest of them and not the initial 0.
        if (!any || v > h) h = v;
        any = true;
    }
    if (found) *found = any;
    return h;
}

float peak_envelope_scale(const Region& region, const GrRect& rect) {
    // Widened before subtracting so that extreme column numbers cannot overflow int. An empty or
    // reversed region then returns 1 and avoids the division by zero.
    const long long n = static_cast<long long>(region.last_col) - region.first_col + 1;
    if (n <= 0) return 1.0f;
    // 1000 points in 500 pixels give 0.5 columns per point. 200 points in the same width give 1,
    // because the envelope then has one column per point and not one per pixel.
    return std::min(static_cast<float>(rect.w) / static_cast<float>(n), 1.0f);
}

PeakDrawOps peak_draw_ops(int plot_flag) {
    PeakDrawOps ops;
    if (plot_flag) {
        ops.move_to = plot_move_to;
        ops.line_to = plot_line_to;
        ops.text = plot_text;
        ops.set_colour = plot_set_colour;
        ops.circles = plot_circles;
        ops.filled_circles = plot_circles;
        ops.begin = plot_begin;
        // Must be set before tick_step and label_offset, which are derived from it. clip and
        // clip_off stay null in this branch.
        ops.unit = plot_cm_to_dev_y(static_cast<float>(plot_char_height()));
        ops.tick_step = 3 * ops.unit;
        ops.circle_radius = 16;
        ops.plane_radius = 16;
        ops.label_offset = ops.unit / 3;
        ops.filled_plane_marks = false;
        return ops;
    }
    ops.move_to = gr_move_to;
    ops.line_to = gr_line_to;
    ops.text = gr_text;
    ops.set_colour = gr_set_colour;
    ops.circles = gr_circles;
    ops.filled_circles = gr_filled_circles;
    ops.clip = gr_set_clip;
    ops.clip_off = screen_clip_off;
    ops.unit = screen_unit();
    ops.tick_step = 2 * ops.unit;
    ops.circle_radius = 4;
    ops.plane_radius = 5;
    ops.label_offset = 6;
    ops.filled_plane_marks = true;
    return ops;
}

void draw_peak_marks_1d_with(const PeakDrawOps& ops, const Region* region, const GrRect* rect,
                             const TraceView* trace, const PeakRecord* peaks, int count,
                             const unsigned char* selection, int colour, const int32_t* options, int fit_count) {
    // The options array has three words: marks on or off, names, values. A zero first word also
    // switches the labels off.
    if (!region || !rect || !peaks || count <= 0 || !options || options[0] == 0) return;
    begin_drawing(ops, *rect, colour);
    const int u = ops.unit;
    const int first = region->first_col;
    const float e = peak_envelope_scale(*region, *rect);
    float p = 1.0f;
    window_scale_factors(region, rect, &p, nullptr);
    // Highest end of a tick. The name is written one unit above the tick's end, so at least two
    // units remain between its position and the rectangle's upper edge.
    const int top = rect->y + rect->h - 3 * u;
    for (int k = 0; k < count; ++k) {
        const PeakRecord& peak = peaks[k];
        if (!peak_inside_range(region, &peak) || !peak_selected(selection, k)) continue;
        const double offset = static_cast<double>(peak.w2) - first;
        const int x = peak_draw_pixel(std::trunc(offset * p + 0.5)) + rect->x;
        // Rounds to an envelope column and addresses word 1 of its 4 words. Offset 101 at scale
        // 0.5 gives column 51 and j = 205, so words 201, 205 and 209 are compared. x above uses
        // the pixel scale p instead, because columns and pixels differ when points are spread over
        // several pixels.
        const long long j = static_cast<long long>(peak_draw_pixel(std::trunc(offset * e + 0.5))) * 4 + 1;
        int y1 = peak_envelope_height(trace, j, nullptr) + u;
        int y2 = y1 + ops.tick_step;
        // y2 is limited before y1. With top 364, u 12 and a tick of 24, a height of 100 gives 112
        // to 136, a height of 350 gives 362 to 364, and a height of 380 gives 352 to 364, so a
        // tick is left even under a very tall signal.
        if (y2 > top) y2 = top;
        if (y1 > top) y1 = top - u;
        ops.move_to(x, y1);
        ops.line_to(x, y2);
        if (options[1]) draw_text(ops, peak_name(peak), x, y2 + u);
        // Values appear only when fit_count is 0. They stand at the tick's end, one unit below the
        // name.
        if (options[2] && fit_count == 0) draw_text(ops, format_value("%.3f", peak.volume), x, y2);
    }
    end_drawing(ops);
}

void draw_peak_marks_2d_with(const PeakDrawOps& ops, const Region* region, const GrRect* rect,
                             const PeakRecord* peaks, int count, const unsigned char* selection, int colour,
                             const int32_t* options) {
    if (!region || !rect || !peaks || count <= 0 || !options || options[0] == 0) return;
    MarkBatch marks;
    if (!marks.reserve(count)) return;
    begin_drawing(ops, *rect, colour);
    float px = 1.0f, py = 1.0f;
    window_scale_factors(region, rect, &px, &py);
    for (int k = 0; k < count; ++k) {
        const PeakRecord& peak = peaks[k];
        if (!peak_selected(selection, k) || !peak_inside_region_2d(region, &peak)) continue;
        const int x = mark_pixel(peak.w2, region->first_col, px, rect->x);
        const int y = mark_pixel(peak.w1, region->first_row, py, rect->y);
        mark_labels(ops, peak, options, x, y);
        marks.add(x, y);
    }
    // The labels were drawn in the loop, the circles follow in one call. end_drawing runs even
    // when no peak was inside, since the clip is already set.
    if (marks.size() > 0 && ops.circles) ops.circles(marks.xs.data(), marks.ys.data(), marks.size(), ops.circle_radius);
    end_drawing(ops);
}

void draw_peak_marks_plane_with(const PeakDrawOps& ops, const Region* region, const GrRect* rect,
                                const PeakRecord* peaks, int count, int plane_axis, int plane_index, int planes,
                                const unsigned char* selection, int colour, const int32_t* options) {
    if (!region || !rect || !peaks || count <= 0 || !options || options[0] == 0) return;
    MarkBatch marks;
    if (!marks.reserve(count)) return;
    begin_drawing(ops, *rect, colour);
    float px = 1.0f, py = 1.0f;
    window_scale_factors(region, rect, &px, &py);
    const bool neighbours = options[0] == 2;
    const int m = ops.plane_radius;
    for (int k = 0; k < count; ++k) {
        const PeakRecord& peak = peaks[k];
        if (!peak_selected(selection, k)) continue;
        float a = 0.0f, b = 0.0f;
        // a is the position along the rows and b along the columns, both filled in by the call. A
        // peak of the shown plane gets its circle here and is not tested against the neighbours.
        if (peak_in_plane_region(region, &peak, &a, &b, plane_index, plane_axis)) {
            const int x = mark_pixel(b, region->first_col, px, rect->x);
            const int y = mark_pixel(a, region->first_row, py, rect->y);
            mark_labels(ops, peak, options, x, y);
            marks.add(x, y);
            continue;
        }
        if (!neighbours) continue;
        const char* sign = nullptr;
        // The index guards keep the tested plane within 0 .. planes - 1: with 8 planes and index 7
        // only plane 6 is tried. The lower plane goes first, so a peak matching both is marked
        // "-".
        if (plane_index > 0 && peak_in_plane_region(region, &peak, &a, &b, plane_index - 1, plane_axis)) sign = "-";
        else if (plane_index < planes - 1 && peak_in_plane_region(region, &peak, &a, &b, plane_index + 1, plane_axis))
            sign = "+";
        if (sign == nullptr) continue;
        const int x = mark_pixel(b, region->first_col, px, rect->x);
        const int y = mark_pixel(a, region->first_row, py, rect->y);
        // Neighbour peaks get the sign in place of a circle, so they are not added to the batch,
        // and their volume is not written.
        draw_text(ops, sign, x - m, y - m);
        if (options[1]) draw_text(ops, peak_name(peak), x + ops.label_offset, y + ops.label_offset);
    }
    auto batch = ops.filled_plane_marks ? ops.filled_circles : ops.circles;
    if (marks.size() > 0 && batch) batch(marks.xs.data(), marks.ys.data(), marks.size(), m);
    end_drawing(ops);
}

void draw_peak_marks_1d(const Region* region, const GrRect* rect, const TraceView* trace, const PeakRecord* peaks,
                        int count, const unsigned char* selection, int colour, const int32_t* options, int fit_count,
                        int plot_flag) {
    // The operations are built anew for each drawing, so the current character height is used.
    draw_peak_marks_1d_with(peak_draw_ops(plot_flag), region, rect, trace, peaks, count, selection, colour, options,
                            fit_count);
}

void draw_peak_marks_2d(const Region* region, const GrRect* rect, const PeakRecord* peaks, int count,
                        const unsigned char* selection, int colour, const int32_t* options, int plot_flag) {
    draw_peak_marks_2d_with(peak_draw_ops(plot_flag), region, rect, peaks, count, selection, colour, options);
}

void draw_peak_marks_plane(const Region* region, const GrRect* rect, const PeakRecord* peaks, int count,
                           int plane_axis, int plane_index, int planes, const unsigned char* selection, int colour,
                           const int32_t* options, int plot_flag) {
    draw_peak_marks_plane_with(peak_draw_ops(plot_flag), region, rect, peaks, count, plane_axis, plane_index,
                               planes, selection, colour, options);
}
