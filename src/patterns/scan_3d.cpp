// The 3D display of a region: the planes of the display cube contoured one
// after the other into the scan object through the tracer's 3D capture, the
// box and the axis scales, and the command around it.
#include "patterns/scan_3d.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "display/contour_trace.h"
#include "display/display_types.h"
#include "display/plane_cache.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
#include "forms/edit_lib_4.h"
#include "patterns/lib_3d_object.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_lib.h"

// Contours a 3D cube plane by plane and collects the lines as points and index pairs in one
// object. recalc_3d_for_region drives the work: it gets the cube loaded, prepares the process-wide
// scan object, runs two forms, switches the capture on and calls auto_scan_3d. That function seeds
// the shared capture store from the object, lets scan_level trace one level at a time through the
// chosen orientations, copies the store back and appends the axis scales. The capture switch must
// be set before the scan, and its state afterwards tells a complete scan from one that stopped
// early.
struct Scan3dContext {
    std::unique_ptr<Object3D> object;
};

namespace {

// Levels are read from words 1 to 16 of the level table; word 0 is not used as a level here.
constexpr int kScanLevels = 16;

// For axis k, c is the number of planes and m = c - 1 the number of intervals between them; size
// is the shorter side of the view. Both m and size feed divisions, so auto_scan_3d refuses an axis
// with fewer than two planes.
struct ScanGeometry {
    std::int64_t c[3];
    std::int64_t m[3];
    float size;
};

// Loads the capture store with the object's points and pairs.
void capture_from_object(const Object3D& o) {
    ContourCapture3D& s = contour_capture_3d_store();
    const int n = std::clamp(o.point_count, 0, kContour3DMax);
    // Only pairs up to contour_end are taken, so pairs of axis scales that follow them do not
    // enter a new scan. A negative count copies nothing.
    const int e = std::clamp(o.contour_end, 0, kContour3DMax);
    std::copy_n(o.x, n, s.axis[0].begin());
    std::copy_n(o.y, n, s.axis[1].begin());
    std::copy_n(o.z, n, s.axis[2].begin());
    for (int k = 0; k < e; ++k) {
        // The store keeps the pairs flat while the object keeps them as rows: pair 3 sits at
        // entries 6 and 7.
        s.edges[2 * static_cast<std::size_t>(k)] = o.segments[k][0];
        s.edges[2 * static_cast<std::size_t>(k) + 1] = o.segments[k][1];
    }
    s.vertex_count = n;
    s.edge_count = e;
}

// Copies the capture store back into the object's points and contour pairs.
void capture_to_object(Object3D* o) {
    const ContourCapture3D& s = contour_capture_3d_store();
    // The counts are limited by the object's own constants here, not by those of the store,
    // because the object is now the destination.
    const int n = std::clamp(s.vertex_count, 0, kObject3DPoints);
    const int e = std::clamp(s.edge_count, 0, kObject3DSegments);
    std::copy_n(s.axis[0].begin(), n, o->x);
    std::copy_n(s.axis[1].begin(), n, o->y);
    std::copy_n(s.axis[2].begin(), n, o->z);
    for (int k = 0; k < e; ++k) {
        o->segments[k][0] = s.edges[2 * static_cast<std::size_t>(k)];
        o->segments[k][1] = s.edges[2 * static_cast<std::size_t>(k) + 1];
    }
    o->point_count = n;
    o->contour_end = e;
    o->plane_coordinate = s.plane;
}

// One plane's block: first word, rows and columns with their strides, and
// the tracer's scales.
struct PlaneBlock {
    // Row r and column c of the plane are found at start + r * row_step + c * column_step in the
    // cube.
    std::int64_t start;
    int rows, row_step;
    int columns, column_step;
    float x_scale, y_scale;
};

// Plane i of orientation o (0 w1w2, 1 w1w3, 2 w2w3).
PlaneBlock plane_block(const ScanGeometry& g, int o, std::int64_t i) {
    // The cube is stored with w3 fastest, so point (a, b, c) is word a * c1 * c2 + b * c2 + c.
    // With sizes 4, 5, 6 a step along w1 is 30 words, along w2 6 and along w3 1. Plane 2 of
    // orientation 0 thus starts at word 2, and its row 1, column 1 is word 2 + 30 + 6 = 38.
    const auto c0 = g.c[0], c1 = g.c[1], c2 = g.c[2];
    const float s = g.size;
    // The scale follows the interval count, not the point count, so the last row or column falls
    // on the edge of the view.
    auto f = [s](std::int64_t m) { return s / static_cast<float>(m * 16); };
    switch (o) {
        case 0: return {i, static_cast<int>(c0), static_cast<int>(c1 * c2), static_cast<int>(c1), static_cast<int>(c2),
                        f(g.m[1]), f(g.m[0])};
        case 1: return {i * c2, static_cast<int>(c0), static_cast<int>(c1 * c2), static_cast<int>(c2), 1, f(g.m[2]),
                        f(g.m[0])};
        default: return {i * c1 * c2, static_cast<int>(c1), static_cast<int>(c2), static_cast<int>(c2), 1, f(g.m[2]),
                         f(g.m[1])};
    }
}

// The stepped axis and the plane label of each orientation.
constexpr int kScanSteppedAxis[3] = {2, 1, 0};
constexpr const char* kPlaneLabel[3] = {"12-plane %d", "13-plane %d", "23-plane %d"};
// Orientations in scan order: w2w3, w1w2, w1w3.
constexpr int kScanOrder[3] = {2, 0, 1};

// An orientation is scanned only when its switch is exactly 'y'. Any value other than 0 or 1
// selects the w2w3 switch.
char scan_switch(const Object3D& o, int orientation) {
    return orientation == 0 ? o.scan_w1w2 : orientation == 1 ? o.scan_w1w3 : o.scan_w2w3;
}

// The box is cleared before each text so that the previous plane number does not show through. The
// function leaves the current colour at cyan, so the caller has to set its own colour again before
// drawing lines.
void show_plane_text(const GrRect& view, const char* format, int plane) {
    char text[32];
    std::snprintf(text, sizeof text, format, plane);
    const GrRect box{view.x + 2, view.y + view.h - 4 - g_draw_geometry.text_box_height, 12 * 8,
                     g_draw_geometry.text_box_height + 2};
    gr_clear_rect(&box);
    gr_set_colour(g_named_colours.cyan);
    gr_text(text, view.x + 4, view.y + view.h - 4 - g_draw_geometry.char_height);
}

// Traces one level over every plane of every switched orientation. false
// when the tracer could not be set up.
bool scan_level(const ScanGeometry& g, const CubeRegion* region, const GrRect& view, const Object3D& object,
                std::span<const std::int32_t> cube, std::int32_t level, int draw, int colour) {
    ContourCapture3D& capture = contour_capture_3d_store();
    // The tracer's work area is borrowed from the plane cache; without a buffer, or with a
    // negative capacity, the span is empty.
    const std::span<std::uint8_t> marks(g_plane_cache.current,
                                        g_plane_cache.current ? 2 * static_cast<std::size_t>(std::max(g_plane_cache.capacity, 0)) : 0);
    for (const int o : kScanOrder) {
        if (scan_switch(object, o) != 'y') continue;
        const int axis = kScanSteppedAxis[o];
        // The planes are spread over the full view size: with size 300 and 4 planes, m is 3, the
        // step 100, and the planes lie at 0, 100, 200 and 300.
        const float step = g.size / static_cast<float>(g.m[axis]);
        capture.orientation = o;
        capture.plane = 0.0f;
        // The loop also ends when the capture switch goes off during tracing. That still returns
        // true, so the caller has to look at the switch to notice it.
        for (std::int64_t i = 0; i < g.c[axis] && capture.on; ++i, capture.plane += step) {
            // The label counts from the region's first plane: with first = 20, plane i = 3 is
            // shown as 23.
            if (draw) show_plane_text(view, kPlaneLabel[o], region->first[axis] + static_cast<int>(i));
            const PlaneBlock b = plane_block(g, o, i);
            if (contour_init_buffers(b.rows - 1, b.columns - 1) != 0) return false;
            if (draw) gr_set_colour(colour);
            contour_display_block(cube.subspan(static_cast<std::size_t>(b.start)), b.row_step, b.column_step, marks, 0, 0,
                                  b.rows - 1, b.columns - 1, level, b.x_scale, b.y_scale,
                                  draw ? kContourScreen : kContourCapture3D, object.smooth);
            if (draw) gr_flush();
        }
    }
    return true;
}

// The scales of the three axes from the region's ppm values.
void add_axis_scales(const SpectrumHeader* header, const CubeRegion* region, const GrRect& square, Object3D* o) {
    AxisScale3D scales[3];
    for (int a = 0; a < 3; ++a) {
        // Values fall as the index rises: with low edge 0, width 10 and step 0.1, point 20 gives 8
        // and point 60 gives 4.
        const float first = header->low_edge[a] + header->width[a] - static_cast<float>(region->first[a]) * header->step[a];
        const float last = header->low_edge[a] + header->width[a] - static_cast<float>(region->last[a]) * header->step[a];
        scale_3d_axis(first, last, square, kScaleMetricsScreen, 1, 5, o->axis_names[a], &scales[a]);
    }
    // The scale pairs are appended behind the contour pairs, so segment_end must start at
    // contour_end. The ticks of the three axes go in before the first label, which keeps the two
    // groups of points apart.
    o->segment_end = o->contour_end;
    o->scale_points = 0;
    for (int a = 0; a < 3; ++a) object3d_add_scale(o, scales[a], a + 1, static_cast<float>(square.w));
    o->label_points = 0;
    for (int a = 0; a < 3; ++a) object3d_add_scale_labels(o, scales[a], a + 1, static_cast<float>(square.w));
}

}  // namespace

Scan3dContext& scan_3d_context() {
    static Scan3dContext context;
    return context;
}

// After a failed allocation the pointer stays null, so the next call tries again. The context
// keeps ownership; callers must not delete the result.
Object3D* scan_3d_object() {
    Scan3dContext& c = scan_3d_context();
    if (!c.object) {
        try {
            c.object = std::make_unique<Object3D>();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return c.object.get();
}

// The refusals up to the cube size check leave the object untouched. Later exits have already
// written level tables, points and pairs into it.
int auto_scan_3d(const SpectrumHeader* header, const CubeRegion* region, const GrRect& view, Object3D* object,
                 std::span<const std::int32_t> cube, const ContourLevels* levels, int draw) {
    if (!header || !region || !object || !levels) return -1;
    gr_set_origin_xy(view.x, view.y);
    if (draw) {
        gr_clear_rect(&view);
        gr_set_colour(g_named_colours.red);
        gr_draw_rect_wh(&view);
    }
    if (view.w != view.h) std::printf("NOTIFY TV: auto_scan_3d() gets illegal gw (%d %d)\n", view.w, view.h);
    ScanGeometry g{};
    g.size = static_cast<float>(std::min(view.w, view.h));
    for (int k = 0; k < 3; ++k) {
        g.c[k] = std::min<std::int64_t>(header->reduced_size[k], region->limit[k]);
        g.m[k] = g.c[k] - 1;
        if (g.m[k] < 1) return -1;
    }
    // The last word the planes can address is c0 * c1 * c2 - 1, so a shorter cube is refused
    // before tracing.
    if (static_cast<std::int64_t>(cube.size()) < g.c[0] * g.c[1] * g.c[2]) return -1;
    // Keeps the region with the object; load_stored_region reads it back the same way to load the
    // matching cube.
    std::memcpy(object->cube_region, region, sizeof object->cube_region);
    for (int k = 1; k < 32; ++k) object->level_values[k] = object->level_pairs[k] = 0;

    ContourCapture3D& capture = contour_capture_3d_store();
    // Points and pairs already in the object, such as the box, stay in front, and the contours are
    // added behind them.
    capture_from_object(*object);
    bool traced = true;
    // Positive levels first (cyan), then the negative ones (red).
    for (int pass = 0; pass < 2 && traced; ++pass) {
        for (int k = 1; k <= kScanLevels && traced; ++k) {
            const std::int32_t level = levels->words[k];
            // A level of 0 is skipped in both passes, and its table entries stay 0.
            if (pass == 0 ? level <= 0 : level >= 0) continue;
            const int before = capture.edge_count;
            traced = scan_level(g, region, view, *object, cube, level, draw,
                                pass == 0 ? g_named_colours.cyan : g_named_colours.red);
            object->level_values[k] = level;
            // The pairs are counted over all planes of the level: if the count goes from 12 to 40,
            // the entry is 28.
            object->level_pairs[k] = capture.edge_count - before;
        }
        // Pairs from here up to contour_end belong to negative levels. The split holds only
        // because the passes run in this order.
        if (pass == 0) object->positive_end = capture.edge_count;
    }
    // The copy and the reset of the scale counts come before the checks of the outcome, so an
    // interrupted scan leaves its partial contours with consistent ends and no scales.
    capture_to_object(object);
    object->segment_end = object->contour_end;
    object->scale_points = 0;
    object->label_points = 0;
    if (!traced) return -1;
    if (!capture.on) return 1;
    const GrRect square{view.x, view.y, static_cast<int>(g.size), static_cast<int>(g.size)};
    add_axis_scales(header, region, square, object);
    return 0;
}

// These colours go to the level editor only; the scan itself draws cyan and red by the sign of the
// level. Word 0 holds the count and words 1 to 17 the colours.
void scan_3d_level_colours(ContourColours* colours) {
    if (!colours) return;
    colours->words[0] = 17;
    for (int k = 1; k <= 17; ++k) colours->words[k] = k <= 8 ? g_named_colours.blue : g_named_colours.red;
}

namespace {

// The data set's object receives the scan without level tables and region.
void copy_scan_result(const Object3D& scan, Object3D* o) {
    o->origin = scan.origin;
    o->point_count = scan.point_count;
    o->scale_points = scan.scale_points;
    o->label_points = scan.label_points;
    o->contour_end = scan.contour_end;
    o->positive_end = scan.positive_end;
    o->segment_end = scan.segment_end;
    const int n = std::clamp(scan.point_count, 0, kObject3DPoints);
    std::copy_n(scan.x, n, o->x);
    std::copy_n(scan.y, n, o->y);
    std::copy_n(scan.z, n, o->z);
    // Goes up to segment_end, not contour_end, so the scale pairs come along with the contours.
    const int e = std::clamp(scan.segment_end, 0, kObject3DSegments);
    std::copy_n(&scan.segments[0][0], 2 * e, &o->segments[0][0]);
    o->scan_w1w2 = scan.scan_w1w2;
    o->scan_w1w3 = scan.scan_w1w3;
    o->scan_w2w3 = scan.scan_w2w3;
    o->smooth = scan.smooth;
    o->scales = scan.scales;
    std::memcpy(o->axis_names, scan.axis_names, sizeof o->axis_names);
    std::memcpy(o->labels, scan.labels, sizeof o->labels);
}

// Carries the choices of the data set's object into the scan object before the forms open on it.
// The two must be different objects, since memcpy does not allow overlapping memory.
void copy_options(const Object3D& from, Object3D* to) {
    to->scan_w1w2 = from.scan_w1w2;
    to->scan_w1w3 = from.scan_w1w3;
    to->scan_w2w3 = from.scan_w2w3;
    to->smooth = from.smooth;
    to->scales = from.scales;
    std::memcpy(to->axis_names, from.axis_names, sizeof to->axis_names);
}

// Offers to store the scan object as the data set's "3dobj".
void offer_to_store(SpectrumHeader* header, const Object3D& scan) {
    std::vector<std::int32_t> words;
    try {
        // The word image lives on the heap; when memory is missing the offer is dropped and the
        // scan object stays as it is.
        words.assign(static_cast<std::size_t>(kCube3dObjectWords), 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    object3d_to_words(scan, words);
    cube3d_store_contours(header, words);
}

// Answer no: an object computed before may load the cube of its own region.
void load_stored_region(SpectrumHeader* header, CubeRegion* region, const Object3D* object,
                        std::span<std::int32_t> cube, int* loaded, int load_anyway, int fd) {
    if (object->origin != kObject3DComputed || *loaded || !load_anyway) return;
    CubeRegion stored{};
    std::memcpy(&stored, object->cube_region, sizeof stored);
    // region and loaded change only after a successful load, so a failure leaves the caller's pair
    // as it was.
    if (cube3d_load_whole(header, &stored, fd, cube) != 0) return;
    *region = stored;
    *loaded = 1;
}

}  // namespace

void recalc_3d_for_region(SpectrumHeader* header, CubeRegion* region, Object3D* object, const GrRect& view,
                          std::span<std::int32_t> cube, int* loaded, int load_anyway, int fd, ContourLevels* levels) {
    if (!header || !region || !object || !loaded || !levels) return;
    // An object that holds just the box is not worth a question, so the short circuit goes
    // straight to the scan.
    if (object->origin != kObject3DBox &&
        ask_yes_no("A 3D object of this spectrum exists.\n\nUse the current region of interest\nto recalculate a new 3D "
                   "display ? ") != 1) {
        load_stored_region(header, region, object, cube, loaded, load_anyway, fd);
        return;
    }
    if (!*loaded && cube3d_load_whole(header, region, fd, cube) == 0) *loaded = 1;
    Object3D* scan = scan_3d_object();
    if (!scan) return;
    // Runs before the check of loaded, so the scan object is set up from the box even when the
    // cube could not be read.
    point_cloud_from_cube_box(scan, static_cast<float>(view.w));
    if (!*loaded) return;
    ContourColours colours;
    scan_3d_level_colours(&colours);
    scan->origin = kObject3DComputed;
    if (object != scan) copy_options(*object, scan);
    if (edit_3d_objects(scan) != 1) return;
    if (edit_contour_levels(header->path, levels, &colours, &scan->smooth) != 1) return;
    ContourCapture3D& capture = contour_capture_3d_store();
    // Without the switch scan_level would visit no plane and auto_scan_3d would return 1. It is
    // process-wide, so it is cleared again right after the scan.
    capture.on = 1;
    auto_scan_3d(header, region, view, scan, cube, levels, 1);
    capture.on = 0;
    if (object != scan) copy_scan_result(*scan, object);
    offer_to_store(header, *scan);
}
