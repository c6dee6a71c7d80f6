// The rotatable cube view of 3D objects: view and peak clouds, drawing,
// rotation and zoom.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <array>
#include <span>

#include "chemistry/mol_geometry.h"
#include "data/io_3d_1.h"
#include "data/plot_params.h"
#include "display/plot_common.h"
#include "numerics/math_lib.h"
#include "patterns/lib_3d_object.h"
#include "patterns/plot_3d.h"
#include "patterns/scan_3d.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer_3d.h"
#include "viewer/Viewer_3d_internal.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_window.h"

using cube_detail::CubeState;
using cube_detail::cube_state;

namespace {

// Starting zoom that setup_3d_view and recalc_3d_view set; reset_3d_view leaves the zoom the user
// has reached.
constexpr float kInitialZoom = 0.55f;
// Switches of the 3D object plot: Axis and box.
constexpr int kPlot3DAxis = 4;
constexpr int kPlot3DBox = 13;

// Null stands for a bad index, an empty slot and a record of another type alike, so callers need
// one test only.
DataSet3D* view3d_cube_at(ViewerObject* o, int i) {
    if (o == nullptr || i < 0 || i >= o->data_set_count || i >= kMaxDataSets) return nullptr;
    return dynamic_cast<DataSet3D*>(o->data_sets[i].record.get());
}

// A zeroed record with the default switches; null when memory is missing.
std::unique_ptr<Object3D> new_object3d() {
    try {
        return std::make_unique<Object3D>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The view cloud from the stored contour object, or the cube box.
void load_view_cloud(DataSet3D* d, CubeState& c) {
    Object3D& cloud = *c.cloud;
    // A result of 0 means a stored object was loaded. Any other result replaces the cloud by a box
    // with the edge view_size, and origin records which of the two it is.
    if (object3d_load(&d->cube_header, &cloud) == 0) {
        cloud.origin = kObject3DComputed;
        return;
    }
    point_cloud_from_cube_box(&cloud, static_cast<float>(c.view_size));
    cloud.origin = kObject3DBox;
}

// Fits the view cloud to the view with the zoom and applies the rotation.
void fit_and_rotate(CubeState& c) {
    // The same edge goes in for all three axes, so the target is a cube. c.rotation holds the
    // whole turn since the start position, so the coordinates coming in must be unrotated; a cloud
    // that is already turned would be turned a second time.
    const auto s = static_cast<float>(c.view_size);
    fit_point_cloud_to_view(c.cloud.get(), s, s, s, c.zoom);
    rotate_point_cloud(c.cloud.get(), c.rotation);
}

// The view cloud back at its initial coordinates, fitted and rotated.
void refit_view(CubeState& c) {
    // The start copy is used only when it covers the cloud's points. When keep_initial_cloud found
    // no memory the copy is empty, and the fit then works on the coordinates the cloud has now.
    const auto n = static_cast<std::size_t>(std::clamp(c.cloud->point_count, 0, kObject3DPoints));
    if (c.initial_x.size() >= n && n > 0)
        point_cloud_set_xyz(c.cloud.get(), c.initial_x, c.initial_y, c.initial_z);
    fit_and_rotate(c);
}

// Fills the peak cloud and its labels from the peaks inside the cube region.
void fill_peak_cloud(DataSet3D* d, CubeState& c) {
    Object3D& p = *c.peaks;
    // The region is read as 32-bit words: 0 to 2 are the first points of the three axes, 6 to 8
    // the last points and 12 to 14 the sizes.
    const auto* region = reinterpret_cast<const int32_t*>(d->cube_region);
    const int32_t* first = region;
    const int32_t* last = region + 6;
    const int32_t* size = region + 12;
    const auto s = static_cast<float>(c.view_size);
    c.labels.clear();
    int n = 0;
    // Point 0 is the near corner of the cube and the last point the far one. With both in the
    // cloud it spans the whole cube wherever the peaks lie, so it can be fitted like the view
    // cloud.
    p.x[n] = p.y[n] = p.z[n] = 0.0f;
    ++n;
    for (const PeakRecord& r : d->peaks.peaks) {
        if (n >= cube_detail::kPeakLabelSlots) break;  // the last slot holds the far corner
        const float pos[3] = {r.w1, r.w2, r.w3};
        bool inside = true;
        for (int k = 0; k < 3 && inside; ++k) {
            // The position is cut to a whole number before the test, so 40.7 still counts as
            // inside when the last point is 40. The size test also keeps the divisions below from
            // dividing by zero.
            const auto t = static_cast<int32_t>(pos[k]);
            inside = t >= first[k] && t <= last[k] && size[k] > 0;
        }
        if (!inside) continue;
        // Maps region points to 0..s: with first 100, size 50 and s 400, a peak at 125 lands at 25
        // * 400 / 50 = 200.
        p.x[n] = (pos[0] - static_cast<float>(first[0])) * s / static_cast<float>(size[0]);
        p.y[n] = (pos[1] - static_cast<float>(first[1])) * s / static_cast<float>(size[1]);
        p.z[n] = (pos[2] - static_cast<float>(first[2])) * s / static_cast<float>(size[2]);
        // Labels have no entry for the near corner, so label k belongs to point k + 1. The length
        // is bounded because a name may fill its array without a terminator. Running out of memory
        // here throws, and the callers catch it.
        c.labels.emplace_back(r.name, strnlen(r.name, sizeof r.name));
        ++n;
    }
    p.x[n] = p.y[n] = p.z[n] = s;
    ++n;
    // The count includes both corners: two peaks inside the region give 4 points and 2 labels.
    p.point_count = n;
    p.scale_points = 0;
    p.label_points = 0;
}

// Does no checking of its own; o and i must have passed view3d_cube_at first.
int peaks_shown(const ViewerObject* o, int i) { return o->data_sets[i].peak_flags[0] != 0; }

// Keeps the cloud's coordinates as the view's start position (none when
// there is no memory for them).
void keep_initial_cloud(CubeState* c) {
    // Must run before fit_and_rotate, which changes the coordinates in place. When memory runs out
    // all three lists are emptied together, so testing the size of initial_x is enough elsewhere.
    const auto n = static_cast<std::size_t>(std::clamp(c->cloud->point_count, 0, kObject3DPoints));
    try {
        c->initial_x.assign(c->cloud->x, c->cloud->x + n);
        c->initial_y.assign(c->cloud->y, c->cloud->y + n);
        c->initial_z.assign(c->cloud->z, c->cloud->z + n);
    } catch (const std::bad_alloc&) {
        c->initial_x.clear();
        c->initial_y.clear();
        c->initial_z.clear();
    }
}

// Recomputes the view cloud from the cube region of the data set (the
// recalculation asks its questions and may hand back another region).
void recalc_view_cloud(ViewerObject* o, DataSet3D* d, CubeState& c) {
    // The recalculation gets a copy of the region, and the copy is written back afterwards. Peak
    // positions are worked out from cube_region later, so they follow a region that was changed
    // here.
    CubeRegion region{};
    std::memcpy(&region, d->cube_region, sizeof region);
    const GrRect view{o->rect.x, o->rect.y, c.view_size, c.view_size};
    recalc_3d_for_region(&d->cube_header, &region, c.cloud.get(), view, c.cube, &c.cube_loaded, 1, c.fd,
                         &d->levels);
    std::memcpy(d->cube_region, &region, sizeof region);
}

}  // namespace

// Builds the view in a fixed order: load the cloud, recalculate it for the region, keep its
// coordinates, then fit and rotate. Calling it again reuses the cloud but starts over with the
// zoom and rotation. The result is -1 when the data set is no cube or memory is missing.
int setup_3d_view(ViewerObject* o, int i) {
    DataSet3D* d = view3d_cube_at(o, i);
    CubeState* c = cube_state(o, i);
    if (d == nullptr || c == nullptr) return -1;
    if (!c->cloud) c->cloud = new_object3d();
    if (!c->cloud) return -1;
    // The shorter side becomes the cube edge: an object of 800 by 600 gets 600.
    c->view_size = std::min(o->rect.w, o->rect.h);
    load_view_cloud(d, *c);
    // Contour levels 2 to 31 are cleared for the 3D display, which is then
    // computed for the cube region.
    for (int k = 2; k < 32; ++k) d->levels.words[k] = 0;
    recalc_view_cloud(o, d, *c);
    init_3d_level_colours(c->view_size);
    c->zoom = kInitialZoom;
    c->orientation = -1;
    // Taken while the coordinates are still unfitted and unrotated; refit_view starts from this
    // copy each time.
    keep_initial_cloud(c);
    matrix3_identity(c->rotation);
    fit_and_rotate(*c);
    // draw_3d_boxes passes over a data set whose aligned flag is 0, so without this the new view
    // would not be drawn.
    o->data_sets[i].aligned = 1;
    return 0;
}

// Only the rotation goes back to its start. Zoom and view size stay, and the cloud is rebuilt from
// the kept coordinates rather than turned backwards, so no rounding from earlier steps remains.
int reset_3d_view(ViewerObject* o, int i) {
    CubeState* c = cube_state(o, i);
    if (c == nullptr || !c->cloud) return -1;
    matrix3_identity(c->rotation);
    refit_view(*c);
    return 0;
}

int recalc_3d_view(ViewerObject* o, int i) {
    DataSet3D* d = view3d_cube_at(o, i);
    CubeState* c = cube_state(o, i);
    if (d == nullptr || c == nullptr) return -1;
    // A view set up now is computed by its set-up.
    if (!c->cloud) return setup_3d_view(o, i);
    // The recalculation works on the cloud's own coordinates.
    const auto before = static_cast<std::size_t>(std::clamp(c->cloud->point_count, 0, kObject3DPoints));
    // Undoes the fit and rotation of the shown cloud, provided that a start copy exists.
    if (c->initial_x.size() >= before && before > 0)
        point_cloud_set_xyz(c->cloud.get(), c->initial_x, c->initial_y, c->initial_z);
    recalc_view_cloud(o, d, *c);
    // The new coordinates replace the start copy before the fit below alters them; otherwise a
    // later reset would bring back the cloud of the old region.
    keep_initial_cloud(c);
    c->zoom = kInitialZoom;
    matrix3_identity(c->rotation);
    fit_and_rotate(*c);
    return 0;
}

// Copies size, zoom and rotation but no points: the target keeps its own cloud, which is refitted
// from its own start position. The target must already have been set up, while the source needs no
// cloud.
int copy_3d_view(ViewerObject* o, int from, int to) {
    CubeState* a = cube_state(o, from);
    CubeState* b = cube_state(o, to);
    if (a == nullptr || b == nullptr || !b->cloud) return -1;
    b->view_size = a->view_size;
    b->zoom = a->zoom;
    b->rotation = a->rotation;
    refit_view(*b);
    return 0;
}

// The value 257 draws all data sets that are visible, aligned and set up; any other value draws
// the one with that index. The result is -1 when nothing was drawn.
int draw_3d_boxes(ViewerObject* o, int which) {
    if (o == nullptr) return -1;
    // Drawing coordinates start at 0,0 inside the object, so its position in the window is left
    // out.
    const GrRect local{0, 0, o->rect.w, o->rect.h};
    int drawn = 0;
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i) {
        const DataSetSlot& slot = o->data_sets[i];
        CubeState* c = cube_state(o, i);
        if (c == nullptr || !c->cloud || !slot.visible || !slot.aligned) continue;
        if (which != 257 && which != i) continue;
        draw_3d_object(c->cloud.get(), local, o->data_set_count == 1 ? -1 : i);
        ++drawn;
    }
    return drawn > 0 ? 0 : -1;
}

// The peak cloud is refilled on each call and gets the same edge, zoom and rotation as the view
// cloud, which puts the names at their places in the drawn cube. Returns the number of names
// drawn, 0 when no peak lies in the region, or -1.
int draw_3d_peak_cloud(ViewerObject* o, int i) {
    DataSet3D* d = view3d_cube_at(o, i);
    CubeState* c = cube_state(o, i);
    if (d == nullptr || c == nullptr) return -1;
    if (!c->peaks) c->peaks = new_object3d();
    if (!c->peaks) return -1;
    try {
        fill_peak_cloud(d, *c);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const auto s = static_cast<float>(c->view_size);
    fit_point_cloud_to_view(c->peaks.get(), s, s, s, c->zoom);
    rotate_point_cloud(c->peaks.get(), c->rotation);
    if (c->labels.empty()) return 0;
    gr_set_colour(o->data_set_count == 1 ? 21 : o->data_sets[i].colour);
    // Kept because the label size is a shared drawing setting; it is put back after the names.
    const int size_before = g_draw_geometry.font_size_class;
    use_label_font_size(0);
    const int w = o->rect.w, h = o->rect.h;
    gr_set_clip(1, 1, w - 4, h - 3);
    int drawn = 0;
    for (std::size_t k = 0; k < c->labels.size(); ++k) {
        // Skips the near corner at point 0.
        const std::size_t p = k + 1;
        // Fitted coordinates lie around the centre, hence the shift by half the size: x = -50 in a
        // width of 400 is drawn at 150. Depth plays no part in the placing.
        gr_text(c->labels[k].c_str(), static_cast<int>(c->peaks->x[p]) + w / 2,
                static_cast<int>(c->peaks->y[p]) + h / 2);
        ++drawn;
    }
    use_label_font_size(size_before);
    gr_clip_off(0, 0, w, h);
    return drawn;
}

// Borrows the screen's cloud for the plot: it is refitted to the plot width, written out, and
// brought back to the view size at the end. The checks that return early come before the cloud is
// touched. Returns the number of peak names plotted, or -1.
int plot_3d_view(ViewerObject* o, int i, const GrRect& plot) {
    DataSet3D* d = view3d_cube_at(o, i);
    CubeState* c = cube_state(o, i);
    if (d == nullptr || c == nullptr || !c->cloud || plot.w < 1 || plot.h < 1) return -1;
    const auto w = static_cast<float>(plot.w);
    // The view cloud fitted into a cube of the plot width for the drawing.
    const auto n = static_cast<std::size_t>(std::clamp(c->cloud->point_count, 0, kObject3DPoints));
    if (c->initial_x.size() >= n && n > 0)
        point_cloud_set_xyz(c->cloud.get(), c->initial_x, c->initial_y, c->initial_z);
    // The plot width serves as the edge on all three axes; the height is only checked to be
    // positive.
    fit_point_cloud_to_view(c->cloud.get(), w, w, w, c->zoom);
    rotate_point_cloud(c->cloud.get(), c->rotation);
    if (o->data_set_count == 1) plot_text_colour_default();
    else plot_set_colour(o->data_sets[i].colour);
    // The plot of the cube's 3D object in the plot rectangle, without a question.
    PlotParams p{};
    p.x_offset = plot.x;
    p.y_offset = plot.y;
    p.plot_width = plot.w;
    p.plot_height = plot.h;
    std::fill(std::begin(p.options), std::end(p.options), 'n');
    p.options[kPlot3DBox] = 'y';
    p.options[kPlot3DAxis] = c->cloud->scales == 'y' ? 'y' : '-';
    write_3d_plot_file(&p, c->cloud.get(), &d->cube_header, 0);
    // The names of the peak cloud at their places in the same cube.
    int names = 0;
    if (peaks_shown(o, i)) {
        if (!c->peaks) c->peaks = new_object3d();
        if (c->peaks) {
            // fill_peak_cloud scales to the screen's view size, and the fit that follows brings
            // the points to the plot width. When memory runs out the plot goes on without names.
            // The peak cloud keeps its plot size afterwards, which does no harm since
            // draw_3d_peak_cloud refills it.
            try {
                fill_peak_cloud(d, *c);
                fit_point_cloud_to_view(c->peaks.get(), w, w, w, c->zoom);
                rotate_point_cloud(c->peaks.get(), c->rotation);
                plot_3d_peak_labels(plot, c->peaks.get(), c->labels, c->peaks->point_count);
                names = static_cast<int>(c->labels.size());
            } catch (const std::bad_alloc&) {
                c->labels.clear();
            }
        }
    }
    plot_text_colour_default();
    // Back to the screen's view.
    refit_view(*c);
    return names;
}

// The cloud, peaks and rotation pointers refer to the data set's own state and are valid only as
// long as that state is. An empty view means there is no cloud; peaks may be null even when there
// is one.
CubeView cube_view(ViewerObject* o, int i) {
    CubeState* c = cube_state(o, i);
    if (c == nullptr || !c->cloud) return {};
    CubeView v;
    v.cloud = c->cloud.get();
    v.peaks = c->peaks.get();
    v.view_size = c->view_size;
    v.zoom = c->zoom;
    v.rotation = c->rotation.data();
    v.labels = c->labels;
    return v;
}

// --- rotation and zoom ------------------------------------------------------------

int rotate_3d_step(ViewerObject* o, int dx, int dy, int zoom) {
    // The width is a divisor further down. Results are -1 for an unusable object, 0 for a move too
    // small to count and 1 when the caller has to redraw.
    if (o == nullptr || o->rect.w < 1) return -1;
    if (zoom) {
        // Only vertical movement zooms, and it takes at least 2 pixels in one step.
        if (std::abs(dy) <= 1) return 0;
        // The two factors are reciprocal (1 / 1.1), so one step each way returns to the old size.
        const float f = dy >= 1 ? 1.1f : 0.9090909f;
        for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i) {
            CubeState* c = cube_state(o, i);
            if (c == nullptr || !c->cloud) continue;
            // The zoom is stored and the points are scaled as well, so a later refit from the
            // start position gives the size now on screen.
            c->zoom *= f;
            scale_xyz(c->cloud->x, c->cloud->y, c->cloud->z, c->cloud->point_count, f);
        }
        return 1;
    }
    if (dx == 0 && dy == 0) return 0;
    // A move across the full object width turns by 1.25 pi, or 225 degrees. With a width of 450,
    // dx = 30 and dy = -10 give 40 * 225 / 450 = 20 degrees.
    const double step = 3.9269908175 / o->rect.w;
    const double a = vector_angle(dx, dy) * 57.29577951308232;
    const double b = (std::abs(dx) + std::abs(dy)) * step * 57.29577951308232;
    // Rz(a) Ry(b) Rz(-a): a turn by b about the screen axis across the move.
    std::array<float, 16> m{}, rx{}, ry{}, rz{}, rxi{}, ryi{}, rzi{};
    matrix4_identity(m);
    // One call fills all six matrices for a single angle, so the call for b overwrites those for
    // a. That is why the matrices for a are computed again before rzi is used.
    matrix4_axis_rotations(a, rx, ry, rz, rxi, ryi, rzi);
    matrix4_rotate(m, rz);
    matrix4_axis_rotations(b, rx, ry, rz, rxi, ryi, rzi);
    matrix4_rotate(m, ry);
    matrix4_axis_rotations(a, rx, ry, rz, rxi, ryi, rzi);
    matrix4_rotate(m, rzi);
    // Takes the 3 by 3 rotation part out of the 4 by 4 matrix, leaving out every fourth element.
    const std::array<float, 9> r3{m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i) {
        CubeState* c = cube_state(o, i);
        if (c == nullptr || !c->cloud) continue;
        // The step is added to the stored rotation and applied to the points too; the two must
        // stay in step, or the next refit would make the cube jump.
        matrix3_multiply(c->rotation, r3);
        transform_xyz(c->cloud->x, c->cloud->y, c->cloud->z, c->cloud->point_count, m);
    }
    return 1;
}

namespace {

// Clears the object's shown pixmap, draws the boxes and peak names and
// shows it.
void redraw_cube_view(ShellRecord* shell, ViewerObject* o) {
    ViewerState* s = shell_viewer_state(shell);
    const int k = s ? object_index(s, o) : -1;
    if (k >= 0) draw_object(shell, k);
}

}  // namespace

// Waits for the left button, then follows the pointer until the button is released. Escape before
// the press ends the command with 0, before the message line has been changed.
int rotate_3d_view(ShellRecord* shell, ViewerObject* o) {
    if (o == nullptr || o->rect.w < 1) return -1;
    // Inner area with a margin of 20 pixels; leaving it sends the pointer back to the centre.
    const GrRect keep{o->rect.x + 20, o->rect.y + 20, o->rect.w - 40, o->rect.h - 40};
    gr_flush();
    while (!gr_button1_down())
        if (gr_wait_event(1) == kEventEscape) return 0;
    int last_x = gr_pointer_x(), last_y = gr_pointer_y();
    const char* saved = save_message_line();
    show_attention("Keep left button clicked and move mouse, resize = left+middle");
    while (gr_button1_down()) {
        gr_wait_event(1);
        // The button may have been released during the wait, and that last event must not turn the
        // cube.
        if (!gr_button1_down()) break;
        const int x = gr_pointer_x(), y = gr_pointer_y();
        const int dx = x - last_x, dy = y - last_y;
        last_x = x;
        last_y = y;
        // Read anew for each event, so the user can change between turning and zooming within one
        // drag.
        const int zoom = gr_button2_down();
        if (rotate_3d_step(o, dx, dy, zoom) > 0) redraw_cube_view(shell, o);
        const bool outside = x < keep.x || x > keep.x + keep.w || y < keep.y || y > keep.y + keep.h;
        // The last position is set to the centre together with the pointer, so the jump is not
        // taken for a move and the drag can go on without limit.
        if (outside) {
            last_x = o->rect.x + o->rect.w / 2;
            last_y = o->rect.y + o->rect.h / 2;
            gr_warp_pointer(last_x, last_y);
        }
    }
    (void)saved;
    restore_message_line();
    return 0;
}

int show_3d_display(ShellRecord* shell) {
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr && get_viewer_root()->state) s = get_viewer_root()->state.get();
    if (s == nullptr) return -1;
    ViewerObject* o = s->current;
    if (o == nullptr) {
        msg_info("First load a 3D spectrum 'File')");
        return -1;
    }
    if ((o->kind & kKind3D) == 0) {
        msg_info("Currently active object is not a 3D spectrum");
        return -1;
    }
    if (!begin_command(shell, kCommandBusy, 5)) return -1;
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i) {
        DataSet3D* d = view3d_cube_at(o, i);
        if (d == nullptr) continue;
        CubeState* c = cube_state(o, i);
        // Only a cube without a cloud is set up; one shown before keeps its rotation and zoom.
        if (c != nullptr && !c->cloud) setup_3d_view(o, i);
        d->current_plane = kPlaneCube;
    }
    const int k = object_index(s, o);
    if (k >= 0) draw_object(shell, k);
    end_command(shell);
    return 0;
}
