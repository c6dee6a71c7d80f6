// 3D objects of cubes and coordinate arrays.
#include "patterns/lib_3d_object.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "data/fb_lib.h"
#include "toolkit/w_gr_lib.h"

static_assert(offsetof(Object3D, x) == 28);
static_assert(offsetof(Object3D, plane_coordinate) == 393244);
static_assert(offsetof(Object3D, segments) == 393248);
static_assert(offsetof(Object3D, origin) == 655648);
static_assert(offsetof(Object3D, labels) == 655658);
static_assert(offsetof(Object3D, cube_region) == 657804);
static_assert(sizeof(Object3D) == kObject3DBytes);

namespace {

// --- reading the stored record -----------------------------------------------------

// Byte b (0-3 in file order) of a word read in host order from a file of
// the given byte order.
unsigned char stored_byte(int32_t word, int byte_order, int b) {
    const auto u = static_cast<uint32_t>(word);
    const int shift = byte_order == 1 ? (3 - b) * 8 : b * 8;
    return static_cast<unsigned char>((u >> shift) & 0xffu);
}

struct WordReader {
    std::span<const int32_t> words;
    int byte_order;
    int32_t i32(std::size_t offset) const { return words[offset / 4]; }
    float f32(std::size_t offset) const { return std::bit_cast<float>(words[offset / 4]); }
    char byte(std::size_t offset) const {
        return static_cast<char>(stored_byte(words[offset / 4], byte_order, static_cast<int>(offset % 4)));
    }
    void bytes(std::size_t offset, char* out, std::size_t n) const {
        for (std::size_t k = 0; k < n; ++k) out[k] = byte(offset + k);
    }
};

// --- depth colour tables -----------------------------------------------------------

constexpr int kDepthEntries = 2048;
constexpr int kDepthFirst[4] = {128, 136, 144, 152};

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
    constexpr int kMaxPolyline = 16383;
    std::vector<int16_t> pts;
    pts.reserve(2 * 64);
    auto point_ok = [o](int p) { return p >= 0 && p < o->point_count && p < kObject3DPoints; };
    auto push = [&](int p) {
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
        gr_set_colour(depth_colour(t, o->z[a]));
        gr_polyline_window(static_cast<int>(pts.size() / 2), pts.data());
    }
}

}  // namespace

int object3d_from_words(Object3D* o, std::span<const int32_t> words, int byte_order) {
    if (o == nullptr || words.size() * 4 < static_cast<std::size_t>(kObject3DBytes)) return -1;
    const WordReader r{words, byte_order};
    const int32_t points = r.i32(4);
    const int32_t scales = r.i32(8);
    const int32_t labels = r.i32(12);
    if (points < 0 || points >= kObject3DPoints || scales < 0 || labels < 0 || labels >= kObject3DLabels ||
        scales + labels > points)
        return -1;
    for (std::size_t off : {16u, 20u, 24u})
        if (r.i32(off) < 0 || r.i32(off) > kObject3DSegments) return -1;
    o->reserved = r.i32(0);
    o->point_count = points;
    o->scale_points = scales;
    o->label_points = labels;
    o->contour_end = r.i32(16);
    o->positive_end = r.i32(20);
    o->segment_end = r.i32(24);
    for (int k = 0; k < kObject3DPoints; ++k) {
        o->x[k] = r.f32(28 + 4u * k);
        o->y[k] = r.f32(131100 + 4u * k);
        o->z[k] = r.f32(262172 + 4u * k);
        o->segments[k][0] = r.i32(393248 + 8u * k);
        o->segments[k][1] = r.i32(393248 + 8u * k + 4);
    }
    o->plane_coordinate = r.f32(393244);
    for (int k = 0; k < 32; ++k) {
        o->level_values[k] = r.i32(655392 + 4u * k);
        o->level_pairs[k] = r.i32(655520 + 4u * k);
    }
    o->origin = r.i32(655648);
    o->scan_w1w2 = r.byte(655652);
    o->scan_w1w3 = r.byte(655653);
    o->scan_w2w3 = r.byte(655654);
    o->reserved_flag = r.byte(655655);
    o->smooth = r.byte(655656);
    o->scales = r.byte(655657);
    r.bytes(655658, &o->labels[0][0], sizeof o->labels);
    r.bytes(657706, &o->axis_names[0][0], sizeof o->axis_names);
    r.bytes(657754, o->reserved_tail, sizeof o->reserved_tail);
    for (auto& row : o->labels) row[kObject3DNameSize - 1] = '\0';
    for (auto& row : o->axis_names) row[kObject3DNameSize - 1] = '\0';
    for (int k = 0; k < 18; ++k) o->cube_region[k] = r.i32(657804 + 4u * k);
    return 0;
}

// --- coordinate arrays ------------------------------------------------------------

namespace {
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
        s[a] = range != 0.0f ? size[a] * factor / range : 1.0f;
        c[a] = lo[a] + range / 2.0f;
    }
    for (int k = 0; k < n; ++k) {
        o->x[k] = (o->x[k] - c[0]) * s[0];
        o->y[k] = (o->y[k] - c[1]) * s[1];
        o->z[k] = (o->z[k] - c[2]) * s[2];
    }
}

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
    if (x.size() < n || y.size() < n || z.size() < n || x.empty() || y.empty() || z.empty()) return;
    std::copy_n(o->x, n, x.begin());
    std::copy_n(o->y, n, y.begin());
    std::copy_n(o->z, n, z.begin());
}

void point_cloud_set_xyz(Object3D* o, std::span<const float> x, std::span<const float> y,
                         std::span<const float> z) {
    if (o == nullptr) return;
    const auto n = static_cast<std::size_t>(std::clamp(o->point_count, 0, kObject3DPoints));
    if (x.size() < n || y.size() < n || z.size() < n || x.empty() || y.empty() || z.empty()) return;
    std::copy_n(x.begin(), n, o->x);
    std::copy_n(y.begin(), n, o->y);
    std::copy_n(z.begin(), n, o->z);
}

void point_cloud_from_cube_box(Object3D* o, float s) {
    if (o == nullptr) return;
    constexpr float kCorners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                      {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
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
    o->contour_end = 24;
    o->positive_end = 24;
    o->segment_end = 0;
}

void init_3d_level_colours(int w) {
    w = std::clamp(w, 0, 2046);
    for (int t = 0; t < 4; ++t) {
        auto& table = depth_tables()[static_cast<std::size_t>(t)];
        const int c0 = kDepthFirst[t], c1 = kDepthFirst[t] + 7;
        int e = 0;
        for (; e < 1024 - w / 2; ++e) table[static_cast<std::size_t>(e)] = c0;
        for (int k = -w / 2; k <= w / 2 && e < kDepthEntries; ++k, ++e) {
            const int v = w > 0 ? c0 + static_cast<int>(static_cast<double>(k + w / 2) * (c1 - c0) / w) : c0;
            table[static_cast<std::size_t>(e)] = std::min(v, c1);
        }
        for (; e < kDepthEntries; ++e) table[static_cast<std::size_t>(e)] = c1;
    }
}

int depth_colour(DepthTable t, float z) {
    const auto& table = depth_tables()[static_cast<std::size_t>(t)];
    const double at = 1023.0 + (std::isfinite(z) ? std::trunc(static_cast<double>(z)) : 0.0);
    return table[static_cast<std::size_t>(std::clamp(at, 0.0, kDepthEntries - 1.0))];
}

void draw_3d_object(const Object3D* o, const GrRect& rect, int style) {
    if (o == nullptr) return;
    DepthTable first = DepthTable::P, negative = DepthTable::P, scales = DepthTable::P;
    switch (style) {
    case -1: negative = DepthTable::N; scales = DepthTable::S; break;
    case 0: first = negative = scales = DepthTable::S; break;
    case 1: first = negative = scales = DepthTable::N; break;
    case 3: first = negative = scales = DepthTable::Q; break;
    default: break;
    }
    const int cx = rect.x + rect.w / 2;
    const int cy = gr_window_height() - rect.h / 2 - rect.y;
    draw_pair_run(o, 0, o->positive_end, first, cx, cy);
    if (o->contour_end > o->positive_end) draw_pair_run(o, o->positive_end, o->contour_end, negative, cx, cy);
    if (o->scales != 'y') return;
    draw_pair_run(o, o->contour_end, o->segment_end, scales, cx, cy);
    const int n = std::clamp(o->point_count, 0, kObject3DPoints);
    const int labels = std::clamp(o->label_points, 0, std::min(n, kObject3DLabels));
    if (labels == 0) return;
    const bool small = o->point_count > 1 && o->x[1] < 200.0f;
    const int size_before = g_draw_geometry.font_size_class;
    if (small) gr_set_font_size(0);
    for (int j = 0; j < labels; ++j) {
        const int p = n - labels + j;
        char text[kObject3DNameSize + 1] = {};
        std::memcpy(text, o->labels[j], kObject3DNameSize);
        gr_set_colour(depth_colour(scales, o->z[p]));
        gr_text(text, static_cast<int>(o->x[p]) + cx, static_cast<int>(o->y[p]) + rect.h / 2 + rect.y);
    }
    if (small) gr_set_font_size(size_before);
}

double cube_axis_ppm(const SpectrumHeader* h, double index, int axis) {
    if (h == nullptr || axis < 0 || axis > 2) return -1.0;
    return static_cast<double>(h->low_edge[axis]) + static_cast<double>(h->width[axis]) -
           index * static_cast<double>(h->step[axis]);
}
