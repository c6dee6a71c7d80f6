// ppm scales of the three axes of a 3D object: ticks and labels of one axis
// in view units, and their copy into the object's points and pairs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/plot_common.h"
#include "patterns/lib_3d_object.h"
#include "patterns/scan_3d.h"
#include "toolkit/w_gr_lib.h"

namespace {

// A scale or label set fits when its size added to the current count reaches at most these limits;
// otherwise nothing is added.
constexpr int kObjectMostPoints = 32767;
constexpr int kObjectMostPairs = 30719;
constexpr int kObjectMostLabels = 127;

// Character width, label margin and text-box height of the screen font.
struct ScaleMetrics {
    float char_width;
    float label_line;  // y of the labels below the ticks
    float name_drop;   // how far the axis name sits below the labels
};

// Both results hang below the axis, so label_line is negative and grows in magnitude with the tick
// length and the offset. On the screen, class 0 with major 10 and offset 5 gives -12 - 20 - 5 =
// -37; the other mode takes its sizes from the plot character height in device units.
ScaleMetrics scale_metrics(int metric_mode, int major, int offset) {
    if (metric_mode == kScaleMetricsScreen) {
        // Font classes other than small, medium and large draw small.
        const int c = g_draw_geometry.font_size_class;
        const int f = (c >= 0 && c <= 2) ? c : 0;
        constexpr float kWidth[3] = {8.0f, 9.0f, 10.0f};
        constexpr int kMargin[3] = {4, 4, 5};
        constexpr float kBox[3] = {18.0f, 22.0f, 26.0f};
        return {kWidth[f], static_cast<float>(-3 * kMargin[f] - 2 * major - offset), kBox[f]};
    }
    const auto height = static_cast<float>(plot_cm_to_dev_y(static_cast<float>(plot_char_height())));
    const auto width = 0.72f * height;
    return {width, -height - static_cast<float>(3 * major) - static_cast<float>(offset), height};
}

// A tick at pos: the point on the axis line and the tick's end.
void add_tick(AxisScale3D* s, int pos, int offset, int length) {
    // The base goes in before the end: object3d_add_scale relies on this order to tell the axis
    // line from the ticks.
    axis_scale_add_point(s, static_cast<float>(pos), static_cast<float>(-offset));
    axis_scale_add_point(s, static_cast<float>(pos), static_cast<float>(-offset - length));
}

// Maps a scale point onto the object's axis (1: along y, 2: along z, 3: along x).
void map_point(int axis, float size, float a, float b, float* x, float* y, float* z) {
    // b is negative below the axis, so size - b lands outside the object's edge: size 100 and b -5
    // give x 105. An axis value other than 1 or 2 is treated as 3.
    switch (axis) {
        case 1: *x = size - b, *y = a, *z = 0.0f; break;
        case 2: *x = size - b, *y = 0.0f, *z = a; break;
        default: *x = a, *y = b, *z = 0.0f; break;
    }
}

}  // namespace

void axis_scale_add_point(AxisScale3D* s, float x, float y) {
    if (!s) return;
    // A full scale overwrites its last slot instead of refusing the point, so the closing end
    // point of the axis still gets in.
    const int k = std::min(s->point_count, kAxisScalePoints - 1);
    s->x[k] = x;
    s->y[k] = y;
    if (s->point_count < kAxisScalePoints) ++s->point_count;
}

void axis_scale_label_text(float value, int e, int label_mode, char (&text)[kAxisScaleText]) {
    char wide[64];
    if (label_mode == 2) {
        std::snprintf(wide, sizeof wide, "%6.2f", static_cast<double>(value));
    } else {
        // The value arrives divided by its power of ten and is brought back here: 2.5 with e = 3
        // becomes 2500, and a negative e divides by the same power of the magnitude.
        double v = value;
        const double factor = std::pow(10.0, std::abs(e));
        v = e > 0 ? v * factor : v / factor;
        if (label_mode == 1) std::snprintf(wide, sizeof wide, std::fabs(v) < 0.05 ? "%6.2f" : "%10.2f", v);
        else std::snprintf(wide, sizeof wide, "%8d", static_cast<int>(v + 0.5));
    }
    // The formats pad on the left; the blanks are skipped so that they don't use up the short
    // label field.
    const char* p = wide;
    while (*p == ' ') ++p;
    // A screen label: a value wider than the label field shows its first characters.
    std::memset(text, 0, sizeof text);
    // At most sizeof text - 1 characters are copied, so the last zero from the memset stays as the
    // terminator.
    std::memcpy(text, p, std::min(std::strlen(p), sizeof text - 1));
}

void axis_scale_add_label(AxisScale3D* s, float value, int e, int label_mode, float x, float y, float cw) {
    if (!s) return;
    // As with the points, a full table has its last label replaced. The x position is moved left
    // by one character width, cw.
    const int k = std::min(s->label_count, kAxisScaleLabels - 1);
    axis_scale_label_text(value, e, label_mode, s->labels[k]);
    s->label_x[k] = x - cw;
    s->label_y[k] = y;
    if (s->label_count < kAxisScaleLabels) ++s->label_count;
}

void scale_3d_axis(float first, float last, const GrRect& view, int metric_mode, int label_mode, int d,
                   const char* name, AxisScale3D* s) {
    if (!s) return;
    *s = AxisScale3D{};
    // Equal ends leave the scale empty; going on would divide by a range of zero when k is formed.
    if (first == last) return;
    const int width = view.w;
    const auto w = static_cast<float>(width);
    const int major = static_cast<int>(w * 0.02f), minor = major / 2;
    const ScaleMetrics m = scale_metrics(metric_mode, major, d);

    // Decade and range of the values, rising.
    float sign = 1.0f, lo = first, hi = last;
    // A falling axis is mirrored so that the rest can assume lo < hi. From 8 to 2 gives lo = -8
    // and hi = -2, and multiplying each label by sign turns the values back to 8 down to 2.
    if (last <= first) {
        sign = -1.0f;
        lo = -first;
        hi = -last;
    }
    // The end of larger magnitude fixes the decade for both. For 0 to 2500, big goes 2500, 250,
    // 25, 2.5, so e = 3, unit = 1000 and hi becomes 2.5.
    float big = std::fabs(lo) > std::fabs(hi) ? lo : hi, unit = 1.0f;
    int e = 0;
    if (big != 0.0f) {
        while (std::fabs(big) > 9.99f) big /= 10.0f, unit *= 10.0f, ++e;
        while (std::fabs(big) < 0.99f) big *= 10.0f, unit /= 10.0f, --e;
    }
    lo /= unit;
    hi /= unit;
    const float r = std::fabs(hi - lo);

    // Major step and the first major value.
    float step;
    // The integer division keeps only the whole part of the range, so the step is a quarter of a
    // whole number: r = 2.5 gives 2 / 4 = 0.5.
    if (r > 1.0f) step = static_cast<float>(static_cast<int>(r * 1000.0f) / 1000) / 4.0f;
    else if (r > 0.8f) step = 0.2f;
    else if (r > 0.6f) step = 0.15f;
    else if (r > 0.4f) step = 0.1f;
    else if (r > 0.2f) step = 0.05f;
    else if (r > 0.08f) step = 0.02f;
    else step = r / 4.0f;
    // t ends as the first multiple of step that is not below lo. With lo = -1.2 and step 0.5 it
    // goes 0, -0.5, -1.0 and stops there.
    float t = 0.0f;
    if (lo <= 0.0f) {
        while (lo + step < t) t -= step;
    } else {
        while (t < lo) t += step;
    }

    // k is view units per scaled value. A width of 500 and a range of 2.5 give k = 200, so a step
    // of 0.5 spans 100 units.
    const float k = w / r;
    const int p0 = static_cast<int>((t - lo) * k + 0.5f);
    const int n = static_cast<int>(step / (step / 10.0f));
    const float dp = step * k / static_cast<float>(n);
    const int di = static_cast<int>(dp + 0.5f);

    // The point order is a contract with object3d_add_scale: axis start, then base and end of each
    // tick, then axis end.
    axis_scale_add_point(s, 0.0f, static_cast<float>(-d));
    for (int c = 1; c <= n - 2; ++c) {
        // These minor ticks run from the first major tick back towards the start and stop at 0.
        const int pos = p0 - static_cast<int>(static_cast<float>(c) * dp + 0.5f);
        if (pos <= 0) break;
        add_tick(s, pos, d, minor);
    }
    // A major tick within one minor spacing of the start is left out together with its label.
    if (p0 > di) {
        add_tick(s, p0, d, major);
        axis_scale_add_label(s, t * sign, e, label_mode, static_cast<float>(p0), m.label_line, m.char_width);
    }
    float v = t + step;
    int last_pos = p0;
    // c counts minor spacings from p0 across both loops. With n = 10 the inner loop uses 1 to 9,
    // the major tick falls on 10 and the outer increment starts the next round at 11. Major ticks
    // stop three minor spacings before the end, while minor ones may go on up to the width.
    for (int c = 1; last_pos < width - 3 * di && n > 0; ++c) {
        for (int j = 0; j < n - 1; ++j, ++c) {
            last_pos = p0 + static_cast<int>(static_cast<float>(c) * dp + 0.5f);
            if (last_pos < width) add_tick(s, last_pos, d, minor);
        }
        last_pos = p0 + static_cast<int>(static_cast<float>(c) * dp + 0.5f);
        if (last_pos < width - 3 * di) {
            add_tick(s, last_pos, d, major);
            axis_scale_add_label(s, v * sign, e, label_mode, static_cast<float>(last_pos), m.label_line, m.char_width);
        }
        v += step;
    }
    axis_scale_add_point(s, w, static_cast<float>(-d));
    // The axis name takes the slot after the last value, or replaces the last value when the table
    // is full. It sits at the axis end, one name_drop below the labels.
    const int named = std::min(s->label_count, kAxisScaleLabels - 1);
    std::memset(s->labels[named], 0, kAxisScaleText);
    std::snprintf(s->labels[named], kAxisScaleText, "%s", name ? name : "");
    s->label_x[named] = w;
    s->label_y[named] = m.label_line - m.name_drop;
    if (s->label_count < kAxisScaleLabels) ++s->label_count;
}

int object3d_add_scale(Object3D* o, const AxisScale3D& s, int axis, float size) {
    if (!o) return 0;
    const int n = std::clamp(s.point_count, 0, kAxisScalePoints);
    // Room is checked for points and pairs before anything is written, so a refusal leaves the
    // object unchanged. The scale needs one pair fewer than its points, so n is enough for both.
    if (o->point_count > kObjectMostPoints - n || o->segment_end > kObjectMostPairs - n || o->point_count < 0 ||
        o->segment_end < 0)
        return 0;
    const int f = o->point_count;
    for (int i = 0; i < n; ++i) map_point(axis, size, s.x[i], s.y[i], &o->x[f + i], &o->y[f + i], &o->z[f + i]);
    auto pair = [o](int a, int b) {
        o->segments[o->segment_end][0] = a;
        o->segments[o->segment_end][1] = b;
        ++o->segment_end;
    };
    // The first pair joins the axis start to the first tick's base; then each base is joined to
    // its tick's end and to the next base or the axis end. Four points give (f, f+1), (f+1, f+2)
    // and (f+1, f+3).
    if (n >= 2) pair(f, f + 1);
    for (int j = f + 1; j + 2 <= f + n - 1; j += 2) {
        pair(j, j + 1);
        pair(j, j + 2);
    }
    o->point_count += n;
    o->scale_points += n;
    return 1;
}

int object3d_add_scale_labels(Object3D* o, const AxisScale3D& s, int axis, float size) {
    if (!o) return 0;
    const int n = std::clamp(s.label_count, 0, kAxisScaleLabels);
    // Each label uses both an object point, for its position, and a label slot, for its text, so
    // both tables must have room before either is touched.
    if (o->point_count > kObjectMostPoints - n || o->label_points > kObjectMostLabels - n || o->point_count < 0 ||
        o->label_points < 0)
        return 0;
    const int f = o->point_count;
    for (int i = 0; i < n; ++i) {
        map_point(axis, size, s.label_x[i], s.label_y[i], &o->x[f + i], &o->y[f + i], &o->z[f + i]);
        // kObject3DNameSize bytes are copied whatever the text's length, so a scale label must be
        // at least that long.
        std::memcpy(o->labels[o->label_points + i], s.labels[i], kObject3DNameSize);
    }
    o->point_count += n;
    o->label_points += n;
    return 1;
}
