// 3D objects of cubes and coordinate arrays.
#include "patterns/lib_3d_object.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_lib.h"

// The record must have the byte layout of the stored image described by kImage further down; a
// member inserted, moved or resized stops the build here.
static_assert(offsetof(Object3D, x) == 28);
static_assert(offsetof(Object3D, plane_coordinate) == 393244);
static_assert(offsetof(Object3D, segments) == 393248);
static_assert(offsetof(Object3D, origin) == 655648);
static_assert(offsetof(Object3D, labels) == 655658);
static_assert(offsetof(Object3D, cube_region) == 657804);
static_assert(sizeof(Object3D) == kObject3DBytes);

namespace {

// --- depth colour tables -----------------------------------------------------------

constexpr int kDepthEntries = 2048;
// First colour index of each depth table. A table uses eight consecutive colours from here, so
// neighbouring tables do not overlap.
constexpr int kDepthFirst[4] = {128, 136, 144, 152};

// One table per DepthTable value, mapping a depth entry to a colour index. Until
// init_3d_level_colours runs, each table is flat and gives its first colour for every depth.
std::array<std::array<int32_t, kDepthEntries>, 4>& depth_tables() {
    static std::array<std::array<int32_t, kDepthEntries>, 4> t = [] {
        std::array<std::array<int32_t, kDepthEntries>, 4> init{};
        for (int k = 0; k < 4; ++k) init[static_cast<std::size_t>(k)].fill(kDepthFirst[k]);
        return init;
    }();
    return t;
}

// Polylines through consecutive pairs [from, to) in the colours of table t.
void draw_pair_run(const Object3D* o, int from, int to, DepthTable t, int cx, int cy) {
    // A longer chain is split. The pair that did not fit opens the next polyline, and since it
    // begins at the last point drawn, the line has no gap.
    constexpr int kMaxPolyline = 16383;
    std::vector<int16_t> pts;
    pts.reserve(2 * 64);
    // Pairs naming a point outside the object are skipped, which also ends a chain.
    auto point_ok = [o](int p) { return p >= 0 && p < o->point_count && p < kObject3DPoints; };
    auto push = [&](int p) {
        // Coordinates are relative to the centre of the view and lose their fraction before the
        // offset is added. Window rows count downward, so y is subtracted.
        pts.push_back(static_cast<int16_t>(static_cast<int>(o->x[p]) + cx));
        pts.push_back(static_cast<int16_t>(cy - static_cast<int>(o->y[p])));
    };
    int k = std::max(from, 0);
    to = std::min(to, kObject3DSegments);
    while (k < to) {
        const int a = o->segments[k][0];
        const int b = o->segments[k][1];
        if (!point_ok(a) || !point_ok(b)) {
            ++k;
            continue;
        }
        pts.clear();
        push(a);
        push(b);
        int last = b;
        ++k;
        while (k < to && o->segments[k][0] == last && point_ok(o->segments[k][1]) &&
               static_cast<int>(pts.size() / 2) < kMaxPolyline) {
            last = o->segments[k][1];
            push(last);
            ++k;
        }
        // The depth of the chain's first point colours the whole polyline.
        gr_set_colour(depth_colour(t, o->z[a]));
        gr_polyline_window(static_cast<int>(pts.size() / 2), pts.data());
    }
}

}  // namespace

// --- coordinate arrays ------------------------------------------------------------

namespace {
// Limits n to the shortest of the three arrays, so the loops of the callers stay inside all of
// them; a count of zero or less gives 0.
int usable(std::span<float> x, std::span<float> y, std::span<float> z, int n) {
    if (n <= 0) return 0;
    const std::size_t m = std::min({x.size(), y.size(), z.size(), static_cast<std::size_t>(n)});
    return static_cast<int>(m);
}
}  // namespace

void translate_xyz(std::span<float> x, std::span<float> y, std::span<float> z, int n, float dx, float dy, float dz) {
    n = usable(x, y, z, n);
    for (int k = 0; k < n; ++k) {
        x[k] += dx;
        y[k] += dy;
        z[k] += dz;
    }
}

void scale_xyz(std::span<float> x, std::span<float> y, std::span<float> z, int n, float factor) {
    n = usable(x, y, z, n);
    for (int k = 0; k < n; ++k) {
        x[k] *= factor;
        y[k] *= factor;
        z[k] *= factor;
    }
}

void transform_xyz(std::span<float> x, std::span<float> y, std::span<float> z, int n,
                   std::span<const float, 16> m) {
    n = usable(x, y, z, n);
    for (int k = 0; k < n; ++k) {
        // All three old values are needed for each new one, so they are saved before the first is
        // overwritten. The point is a row vector multiplied from the left: m[12] to m[14] hold the
        // translation, and the fourth column of the matrix is not used.
        const float a = x[k], b = y[k], c = z[k];
        x[k] = a * m[0] + b * m[4] + c * m[8] + m[12];
        y[k] = a * m[1] + b * m[5] + c * m[9] + m[13];
        z[k] = a * m[2] + b * m[6] + c * m[10] + m[14];
    }
}

// --- 3D objects -------------------------------------------------------------------

void fit_point_cloud_to_view(Object3D* o, float width, float height, float depth, float factor) {
    if (o == nullptr) return;
    const int n = std::clamp(o->point_count, 0, kObject3DPoints);
    // Scale and label points come last in the arrays. They are left out of the extents but moved
    // with the rest below: of 108 points with 6 scale and 2 label points, the first 100 set the
    // fit. With nothing to measure the object stays unchanged.
    const int measured = std::clamp(n - o->scale_points - o->label_points, 0, n);
    if (measured == 0) return;
    float lo[3], hi[3];
    const float* axes[3] = {o->x, o->y, o->z};
    for (int a = 0; a < 3; ++a) {
        lo[a] = hi[a] = axes[a][0];
        for (int k = 1; k < measured; ++k) {
            lo[a] = std::min(lo[a], axes[a][k]);
            hi[a] = std::max(hi[a], axes[a][k]);
        }
    }
    const float size[3] = {width, height, depth};
    float s[3], c[3];
    for (int a = 0; a < 3; ++a) {
        const float range = hi[a] - lo[a];
        // An axis without extent keeps factor 1 and is only centred, which avoids a division by
        // zero. An x range of 10 to 30 with width 400 and factor 0.5 gets 400 x 0.5 / 20 = 10 and
        // centre 20, so it ends up at -100 to 100.
        s[a] = range != 0.0f ? size[a] * factor / range : 1.0f;
        c[a] = lo[a] + range / 2.0f;
    }
    for (int k = 0; k < n; ++k) {
        o->x[k] = (o->x[k] - c[0]) * s[0];
        o->y[k] = (o->y[k] - c[1]) * s[1];
        o->z[k] = (o->z[k] - c[2]) * s[2];
    }
}

// Turns every point, scale and label points included, about the origin. As in transform_xyz the
// point is a row vector, here with a 3 x 3 matrix stored row by row, so a matrix meant for column
// vectors has to be transposed first.
void rotate_point_cloud(Object3D* o, std::span<const float, 9> m) {
    if (o == nullptr) return;
    const int n = std::clamp(o->point_count, 0, kObject3DPoints);
    for (int k = 0; k < n; ++k) {
        const float a = o->x[k], b = o->y[k], c = o->z[k];
        o->x[k] = a * m[0] + b * m[3] + c * m[6];
        o->y[k] = a * m[1] + b * m[4] + c * m[7];
        o->z[k] = a * m[2] + b * m[5] + c * m[8];
    }
}

void point_cloud_get_xyz(const Object3D* o, std::span<float> x, std::span<float> y, std::span<float> z) {
    if (o == nullptr) return;
    const auto n = static_cast<std::size_t>(std::clamp(o->point_count, 0, kObject3DPoints));
    // All or nothing: if one array is too short for point_count points, none is written. The
    // caller gets no sign of this and has to size the arrays from point_count beforehand.
    if (x.size() < n || y.size() < n || z.size() < n || x.empty() || y.empty() || z.empty()) return;
    std::copy_n(o->x, n, x.begin());
    std::copy_n(o->y, n, y.begin());
    std::copy_n(o->z, n, z.begin());
}

void point_cloud_set_xyz(Object3D* o, std::span<const float> x, std::span<const float> y,
                         std::span<const float> z) {
    if (o == nullptr) return;
    const auto n = static_cast<std::size_t>(std::clamp(o->point_count, 0, kObject3DPoints));
    // The same rule as for reading. point_count itself is not changed, so the arrays replace the
    // coordinates of the existing points only.
    if (x.size() < n || y.size() < n || z.size() < n || x.empty() || y.empty() || z.empty()) return;
    std::copy_n(x.begin(), n, o->x);
    std::copy_n(y.begin(), n, o->y);
    std::copy_n(z.begin(), n, o->z);
}

void point_cloud_from_cube_box(Object3D* o, float s) {
    if (o == nullptr) return;
    constexpr float kCorners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                      {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    // The first 12 pairs are the edges of the cube, each once. The other 12 trace the three faces
    // that meet at corner 0; each face starts and ends there, so draw_pair_run joins them into a
    // single polyline.
    constexpr int kPairs[24][2] = {{0, 1}, {4, 5}, {1, 2}, {5, 6}, {0, 3}, {4, 7}, {2, 3}, {6, 7},
                                   {0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 4}, {4, 7}, {7, 3}, {3, 0},
                                   {0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 1}, {1, 5}, {5, 4}, {4, 0}};
    for (int k = 0; k < 8; ++k) {
        o->x[k] = kCorners[k][0] * s;
        o->y[k] = kCorners[k][1] * s;
        o->z[k] = kCorners[k][2] * s;
    }
    for (int k = 0; k < 24; ++k) {
        o->segments[k][0] = kPairs[k][0];
        o->segments[k][1] = kPairs[k][1];
    }
    o->point_count = 8;
    o->scale_points = 0;
    o->label_points = 0;
    // All 24 pairs count as positive contours. The negative run is empty, and segment_end below
    // contour_end makes the scale run empty as well.
    o->contour_end = 24;
    o->positive_end = 24;
    o->segment_end = 0;
}

void init_3d_level_colours(int w) {
    // 2046 is the widest ramp that fits: it leaves entry 0 in the first colour and fills entries 1
    // to 2047.
    w = std::clamp(w, 0, 2046);
    for (int t = 0; t < 4; ++t) {
        auto& table = depth_tables()[static_cast<std::size_t>(t)];
        const int c0 = kDepthFirst[t], c1 = kDepthFirst[t] + 7;
        int e = 0;
        for (; e < 1024 - w / 2; ++e) table[static_cast<std::size_t>(e)] = c0;
        // The ramp has w + 1 entries (w for odd w) centred on entry 1024. For w = 8 and first
        // colour 128, entries 1020 to 1028 become 128, 128, 129, 130, 131, 132, 133, 134, 135;
        // nearer entries stay at 128 and farther ones at 135.
        for (int k = -w / 2; k <= w / 2 && e < kDepthEntries; ++k, ++e) {
            const int v = w > 0 ? c0 + static_cast<int>(static_cast<double>(k + w / 2) * (c1 - c0) / w) : c0;
            table[static_cast<std::size_t>(e)] = std::min(v, c1);
        }
        for (; e < kDepthEntries; ++e) table[static_cast<std::size_t>(e)] = c1;
    }
}

int depth_colour(DepthTable t, float z) {
    const auto& table = depth_tables()[static_cast<std::size_t>(t)];
    // Depth 0 falls on entry 1023, and a depth that is not finite is treated as 0. The index is
    // formed and clamped in double, so that a huge z cannot overflow the cast: -5.7 gives entry
    // 1018, 5000 gives entry 2047.
    const double at = 1023.0 + (std::isfinite(z) ? std::trunc(static_cast<double>(z)) : 0.0);
    return table[static_cast<std::size_t>(std::clamp(at, 0.0, kDepthEntries - 1.0))];
}

void draw_3d_object(const Object3D* o, const GrRect& rect, int style) {
    if (o == nullptr) return;
    // Any style not listed below draws contours and scales alike with table P.
    DepthTable first = DepthTable::P, negative = DepthTable::P, scales = DepthTable::P;
    switch (style) {
    case -1: negative = DepthTable::N; scales = DepthTable::S; break;
    case 0: first = negative = scales = DepthTable::S; break;
    case 1: first = negative = scales = DepthTable::N; break;
    case 3: first = negative = scales = DepthTable::Q; break;
    default: break;
    }
    const int cx = rect.x + rect.w / 2;
    // Lines are drawn in window rows counted from the top, while rect and gr_text count y upward.
    // In a window 600 high, a rect with y 100 and h 200 has cy = 400; y = 50 is drawn at row 350
    // and its text at 250, the same height.
    const int cy = gr_window_height() - rect.h / 2 - rect.y;
    // The pair table holds three runs in order: positive contours up to positive_end, negative
    // ones up to contour_end, then scales up to segment_end.
    draw_pair_run(o, 0, o->positive_end, first, cx, cy);
    if (o->contour_end > o->positive_end) draw_pair_run(o, o->positive_end, o->contour_end, negative, cx, cy);
    // Without scales the labels are left out too.
    if (o->scales != 'y') return;
    draw_pair_run(o, o->contour_end, o->segment_end, scales, cx, cy);
    const int n = std::clamp(o->point_count, 0, kObject3DPoints);
    const int labels = std::clamp(o->label_points, 0, std::min(n, kObject3DLabels));
    if (labels == 0) return;
    // The count is tested first so that x[1] is read only if the object has a point 1. The font
    // class saved here is put back after the last label.
    const bool small = o->point_count > 1 && o->x[1] < 200.0f;
    const int size_before = g_draw_geometry.font_size_class;
    if (small) use_label_font_size(0);
    for (int j = 0; j < labels; ++j) {
        // Label j belongs to the j-th of the last points: with 108 points and 8 labels, label 0
        // sits at point 100.
        const int p = n - labels + j;
        // One byte longer than a stored name and zero-filled, so the text is terminated even if
        // the name fills its field.
        char text[kObject3DNameSize + 1] = {};
        std::memcpy(text, o->labels[j], kObject3DNameSize);
        gr_set_colour(depth_colour(scales, o->z[p]));
        gr_text(text, static_cast<int>(o->x[p]) + cx, static_cast<int>(o->y[p]) + rect.h / 2 + rect.y);
    }
    if (small) use_label_font_size(size_before);
}

// A new font is only selected when the drawing target is taken again, so
// the current one (window or pixmap) is re-entered. A pixmap taken again
// starts without a clip: callers set theirs afterwards.
void use_label_font_size(int font_class) {
    gr_set_font_size(font_class);
    const int slot = gr_drawing_slot();
    if (slot >= 0) gr_draw_to_pixmap(slot);
    else gr_draw_to_window();
}

double cube_axis_ppm(const SpectrumHeader* h, double index, int axis) {
    if (h == nullptr || axis < 0 || axis > 2) return -1.0;
    // Takes the cube dimension directly, not an orientation, and a fractional index gives a
    // position between two points.
    return static_cast<double>(h->low_edge[axis]) + static_cast<double>(h->width[axis]) -
           index * static_cast<double>(h->step[axis]);
}

// --- coordinate arrays and the stored image ------------------------------------------

void scale_xyz_to_view(std::span<float> x, std::span<float> y, std::span<float> z, int n, float width,
                       float height, float depth, float factor, std::span<float> matrix, int uniform) {
    n = usable(x, y, z, n);
    // With no points the matrix is left untouched as well.
    if (n == 0) return;
    // The extents of the three axes in one pass.
    float lo[3] = {x[0], y[0], z[0]}, hi[3] = {x[0], y[0], z[0]};
    for (int k = 1; k < n; ++k) {
        lo[0] = std::min(lo[0], x[k]);
        hi[0] = std::max(hi[0], x[k]);
        lo[1] = std::min(lo[1], y[k]);
        hi[1] = std::max(hi[1], y[k]);
        lo[2] = std::min(lo[2], z[k]);
        hi[2] = std::max(hi[2], z[k]);
    }
    const float size[3] = {width, height, depth};
    float s[3], c[3];
    for (int a = 0; a < 3; ++a) {
        const float range = hi[a] - lo[a];
        s[a] = range != 0.0f ? size[a] * factor / range : 1.0f;
        c[a] = lo[a] + range / 2.0f;
    }
    // A flat set of points takes the smaller in-plane factor for depth.
    if (lo[2] == 0.0f && hi[2] == 0.0f) s[2] = s[0] < s[1] ? s[0] : s[1];
    s[2] *= 0.8f;
    // Taken after the depth factor was reduced, so the reduced depth can decide the common factor.
    if (uniform) s[0] = s[1] = s[2] = std::min({s[0], s[1], s[2]});
    for (int k = 0; k < n; ++k) {
        x[k] = (x[k] - c[0]) * s[0];
        y[k] = (y[k] - c[1]) * s[1];
        z[k] = (z[k] - c[2]) * s[2];
    }
    // Stores the same mapping in the layout transform_xyz expects: factors on the diagonal, the
    // shift in entries 12 to 14. With centre 20 and factor 10 the shift is -200, and x = 30 gives
    // 30 x 10 - 200 = 100, as in the loop above. A shorter span is skipped.
    if (matrix.size() >= 16) {
        std::fill_n(matrix.begin(), 16, 0.0f);
        matrix[0] = s[0];
        matrix[5] = s[1];
        matrix[10] = s[2];
        matrix[12] = -c[0] * s[0];
        matrix[13] = -c[1] * s[1];
        matrix[14] = -c[2] * s[2];
        matrix[15] = 1.0f;
    }
}

// Turns the points about one axis by an angle in degrees, changing only the two coordinates across
// it. For 'Z' and 90 degrees the point (1, 0) goes to (0, -1). An unknown axis letter, lower case
// included, changes nothing.
void rotate_xyz_axis(std::span<float> x, std::span<float> y, std::span<float> z, int n, char axis, double angle) {
    std::span<float> a, b;
    switch (axis) {
    case '3': case 'X': a = z; b = y; break;
    case '1': case 'Y': a = z; b = x; break;
    case '2': case 'Z': a = x; b = y; break;
    default: return;
    }
    n = usable(x, y, z, n);
    const double r = angle * 0.017453292519943295;
    const auto c = static_cast<float>(std::cos(r)), s = static_cast<float>(std::sin(r));
    for (int k = 0; k < n; ++k) {
        // Both old values are saved, since the second line still needs the one the first
        // overwrites.
        const float u = a[k], v = b[k];
        a[k] = c * u + s * v;
        b[k] = c * v - s * u;
    }
}

namespace {

// Field indices of the image table.
enum ImageFieldIndex {
    // The order must match the rows of kImage, which is indexed with these values; a new field
    // also needs its case in field_address.
    kImgReserved, kImgPointCount, kImgScalePoints, kImgLabelPoints, kImgContourEnd, kImgPositiveEnd,
    kImgSegmentEnd, kImgX, kImgY, kImgZ, kImgPlaneCoordinate, kImgSegments, kImgLevelValues, kImgLevelPairs,
    kImgOrigin, kImgScanW1W2, kImgScanW1W3, kImgScanW2W3, kImgReservedFlag, kImgSmooth, kImgScales, kImgLabels,
    kImgAxis1, kImgAxis2, kImgAxis3, kImgReservedTail, kImgCubeRegion, kImgFieldCount
};

using enum ImageValue;
// Each row gives byte offset, value type and number of values. For example, x starts at 28 and has
// 32,768 floats of 4 bytes, so it ends at 131,100, where y starts.
constexpr Object3DImageField kImage[kImgFieldCount] = {
    {0, Int32, 1},           {4, Int32, 1},         {8, Int32, 1},         {12, Int32, 1},
    {16, Int32, 1},          {20, Int32, 1},        {24, Int32, 1},        {28, Float32, 32768},
    {131100, Float32, 32768}, {262172, Float32, 32768}, {393244, Float32, 1}, {393248, Int32, 65536},
    {655392, Int32, 32},     {655520, Int32, 32},   {655648, Int32, 1},    {655652, Char, 1},
    {655653, Char, 1},       {655654, Char, 1},     {655655, Char, 1},     {655656, Char, 1},
    {655657, Char, 1},       {655658, Char, 2048},  {657706, Char, 16},    {657722, Char, 16},
    {657738, Char, 16},      {657754, Char, 50},    {657804, Int32, 18},
};

constexpr std::size_t field_bytes(const Object3DImageField& f) { return f.count * (f.type == Char ? 1 : 4); }

// Each field starts where the one before ends and the last ends at the size.
constexpr bool image_table_is_contiguous() {
    std::size_t at = 0;
    for (const Object3DImageField& f : kImage) {
        if (f.offset != at) return false;
        at += field_bytes(f);
    }
    return at == static_cast<std::size_t>(kObject3DBytes);
}
static_assert(image_table_is_contiguous());
static_assert(kImage[kImgPointCount].offset == 4 && kImage[kImgX].offset == 28 && kImage[kImgY].offset == 131100 &&
              kImage[kImgZ].offset == 262172 && kImage[kImgPlaneCoordinate].offset == 393244 &&
              kImage[kImgSegments].offset == 393248 && kImage[kImgLevelValues].offset == 655392 &&
              kImage[kImgLevelPairs].offset == 655520 && kImage[kImgOrigin].offset == 655648 &&
              kImage[kImgScanW1W2].offset == 655652 && kImage[kImgScales].offset == 655657 &&
              kImage[kImgLabels].offset == 655658 && kImage[kImgAxis1].offset == 657706 &&
              kImage[kImgAxis2].offset == 657722 && kImage[kImgAxis3].offset == 657738 &&
              kImage[kImgCubeRegion].offset == 657804);
// object3d_store and object3d_load pass word arrays of this length to the cube file functions, so
// both constants have to agree.
static_assert(kObject3DImageWords == kCube3dObjectWords);

// Where field f lives in the record.
template <class O>
auto* field_address(O& o, int f) {
    using Byte = std::conditional_t<std::is_const_v<O>, const unsigned char, unsigned char>;
    // Gives the start of a member as bytes, const when the record is const, so one switch serves
    // both copy directions.
    auto bytes = [](auto& member) { return reinterpret_cast<Byte*>(&member); };
    switch (f) {
    case kImgReserved: return bytes(o.reserved);
    case kImgPointCount: return bytes(o.point_count);
    case kImgScalePoints: return bytes(o.scale_points);
    case kImgLabelPoints: return bytes(o.label_points);
    case kImgContourEnd: return bytes(o.contour_end);
    case kImgPositiveEnd: return bytes(o.positive_end);
    case kImgSegmentEnd: return bytes(o.segment_end);
    case kImgX: return bytes(o.x);
    case kImgY: return bytes(o.y);
    case kImgZ: return bytes(o.z);
    case kImgPlaneCoordinate: return bytes(o.plane_coordinate);
    case kImgSegments: return bytes(o.segments);
    case kImgLevelValues: return bytes(o.level_values);
    case kImgLevelPairs: return bytes(o.level_pairs);
    case kImgOrigin: return bytes(o.origin);
    case kImgScanW1W2: return bytes(o.scan_w1w2);
    case kImgScanW1W3: return bytes(o.scan_w1w3);
    case kImgScanW2W3: return bytes(o.scan_w2w3);
    case kImgReservedFlag: return bytes(o.reserved_flag);
    case kImgSmooth: return bytes(o.smooth);
    case kImgScales: return bytes(o.scales);
    case kImgLabels: return bytes(o.labels);
    case kImgAxis1: return bytes(o.axis_names[0]);
    case kImgAxis2: return bytes(o.axis_names[1]);
    case kImgAxis3: return bytes(o.axis_names[2]);
    case kImgReservedTail: return bytes(o.reserved_tail);
    default: return bytes(o.cube_region);
    }
}

// Reads a value straight from the image without filling a record. It works only for 4-byte fields:
// the character fields do not start on word boundaries.
int32_t image_word(std::span<const int32_t> words, int field, std::size_t k = 0) {
    return words[kImage[field].offset / 4 + k];
}

}  // namespace

void object3d_to_words(const Object3D& o, std::span<int32_t> words) {
    // A span that is too short is left as it is, without an error result.
    if (words.size() < static_cast<std::size_t>(kObject3DImageWords)) return;
    std::span<std::byte> image = std::as_writable_bytes(words.first(kObject3DImageWords));
    for (int f = 0; f < kImgFieldCount; ++f)
        std::memcpy(image.data() + kImage[f].offset, field_address(o, f), field_bytes(kImage[f]));
}

// Tests the counts and indices of an image before anything is copied, so that drawing never
// follows an index out of the arrays.
int object3d_image_check(std::span<const int32_t> words) {
    if (words.size() < static_cast<std::size_t>(kObject3DImageWords)) return -1;
    const int32_t points = image_word(words, kImgPointCount);
    const int32_t scales = image_word(words, kImgScalePoints);
    const int32_t labels = image_word(words, kImgLabelPoints);
    // The sum is formed in 64 bits because two large counts could overflow int32 and pass as small
    // ones.
    if (points < 0 || points >= kObject3DPoints || scales < 0 || labels < 0 || labels >= kObject3DLabels ||
        int64_t{scales} + labels > points)
        return -1;
    const int32_t contour_end = image_word(words, kImgContourEnd);
    const int32_t positive_end = image_word(words, kImgPositiveEnd);
    const int32_t segment_end = image_word(words, kImgSegmentEnd);
    for (int32_t end : {contour_end, positive_end, segment_end})
        if (end < 0 || end > kObject3DSegments) return -1;
    if (positive_end > contour_end) return -1;
    for (std::size_t k = 0; k < 32; ++k)
        if (image_word(words, kImgLevelPairs, k) < 0) return -1;
    // The larger end is used because segment_end may lie below contour_end, as in the box object
    // with 24 and 0.
    const int32_t pairs = std::max(contour_end, segment_end);
    // Each pair has two entries, so 24 pairs mean 48 indices, each of which must name an existing
    // point.
    for (std::size_t k = 0; k < 2 * static_cast<std::size_t>(pairs); ++k) {
        const int32_t p = image_word(words, kImgSegments, k);
        if (p < 0 || p >= points) return -1;
    }
    return 0;
}

int object3d_from_words(Object3D* o, std::span<const int32_t> words) {
    // The check comes before the copy, so a rejected image leaves the record unchanged.
    if (o == nullptr || object3d_image_check(words) != 0) return -1;
    std::span<const std::byte> image = std::as_bytes(words.first(kObject3DImageWords));
    for (int f = 0; f < kImgFieldCount; ++f)
        std::memcpy(field_address(*o, f), image.data() + kImage[f].offset, field_bytes(kImage[f]));
    // The image may hold names without a terminator; the last byte of each is given up so they can
    // be used as strings.
    for (auto& row : o->labels) row[kObject3DNameSize - 1] = '\0';
    for (auto& row : o->axis_names) row[kObject3DNameSize - 1] = '\0';
    return 0;
}

// Builds the image in a heap buffer and returns the result of the cube file function. Only an
// allocation failure is reported here.
int object3d_store(SpectrumHeader* header, const Object3D& o) {
    std::vector<int32_t> words;
    try {
        words.assign(static_cast<std::size_t>(kObject3DImageWords), 0);
    } catch (const std::bad_alloc&) {
        error_process_file(16);
        return -1;
    }
    object3d_to_words(o, words);
    return cube3d_store_contours(header, words);
}

// Reads the image into a buffer of its own first, so a failed read or a rejected image leaves *o
// as it was. Unlike storing, running out of memory gives -1 without a message.
int object3d_load(SpectrumHeader* header, Object3D* o) {
    if (header == nullptr || o == nullptr) return -1;
    std::vector<int32_t> words;
    try {
        words.assign(static_cast<std::size_t>(kObject3DImageWords), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (cube3d_load_contours(header, words) != 0) return -1;
    return object3d_from_words(o, words);
}
