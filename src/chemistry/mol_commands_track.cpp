// Pointer tracking of the molecule views: rotation, zoom and moving while
// the left button is held.
#include <cmath>
#include <cstdlib>

#include "chemistry/mol_geometry.h"
#include "chemistry/mol_manager.h"
#include "chemistry/mol_view_support.h"
#include "numerics/math_lib.h"
#include "patterns/lib_3d_object.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_events.h"

namespace {

// Follows the pointer while the left button is held and turns each movement into a rotation, zoom
// or shift of the molecules. Both trackers wait for the press, start a PointerTrail at that
// position, and then for each event take the movement, apply it and redraw. A change goes to the
// atom coordinates and is also multiplied into the molecule's rotation matrix, so that the matrix
// keeps a record of what was done to the coordinates; code that changes one must change the other.
constexpr float kZoomIn = 1.1f;
// Nearly the reciprocal of kZoomIn: one step in and one step out leave a factor of 0.9999.
constexpr float kZoomOut = 0.909f;

using Matrix = float[16];

// Limits the count to 0 to kMolMaxPoints, so a bad atom_count cannot run past the coordinate
// arrays.
int points_of(const Molecule& m) { return m.atom_count < 0 ? 0 : (m.atom_count > kMolMaxPoints ? kMolMaxPoints : m.atom_count); }

void redraw_all(const GrRect& view, Molecule* molecules, int count, const std::uint8_t* marks, int slot) {
    // The area to clear starts at 0,0 because it is relative to the pixmap. It is passed with the
    // first molecule alone; a later one would wipe out those already drawn. The last argument is
    // true for the final molecule.
    const GrRect clear{0, 0, view.w, view.h};
    for (int i = 0; i < count; ++i)
        mol_draw(view, slot >= 0 && i == 0 ? &clear : nullptr, &molecules[i], marks, slot, i == count - 1);
}

void multiply_all(Molecule* molecules, int count, const float* r, bool skip_flat) {
    // With skip_flat set, molecules of dimension 2 keep their matrix.
    for (int i = 0; i < count; ++i)
        if (!skip_flat || molecules[i].dimension != 2)
            mol_matrix_multiply(molecules[i].rotation, std::span<const float, 16>(r, 16));
}

// Waits for the left button. Returns 1 when it is down, 0 when the pointer
// left the view first, or -(right button state) when the right button ended
// the wait.
int wait_for_left(const GrRect& view, bool right_aborts) {
    while (!gr_button1_down()) {
        gr_next_event();
        if (gr_button1_down()) return 1;
        // Negated to keep it apart from the 0 and 1 of the other outcomes; mol_track_pointer turns
        // the sign back before returning it.
        if (right_aborts && gr_button3_down()) return -gr_button3_down();
        if (!mol_point_in_rect(view, gr_pointer_x(), gr_pointer_y())) return 0;
    }
    return 1;
}

// The pointer movement of one event while the left button is held: false
// when the pointer left the rectangle narrowed by 10 pixels left and right
// (then warped to the view's centre, which becomes the previous position).
struct PointerTrail {
    GrRect view;
    GrRect active;
    int px, py;
    // Must be constructed after the button went down, since the current pointer position becomes
    // the origin of the first movement. A view 300 wide at x 0 gets an active strip that starts at
    // 10 and is 280 wide.
    explicit PointerTrail(const GrRect& v)
        : view(v), active{v.x + 10, v.y, v.w - 20, v.h}, px(gr_pointer_x()), py(gr_pointer_y()) {}
    bool step(int* dx, int* dy) {
        const int x = gr_pointer_x(), y = gr_pointer_y();
        if (!mol_point_in_rect(active, x, y)) {
            // Taking the centre as the previous position keeps the warp itself from counting as a
            // large drag. On this path dx and dy are left unset, so callers must test the result
            // first.
            px = view.x + view.w / 2;
            py = view.y + view.h / 2;
            gr_warp_pointer(px, py);
            return false;
        }
        *dx = x - px;
        *dy = y - py;
        px = x;
        py = y;
        return true;
    }
};

// Built once per drag, because the step and the zoom factors stay the same throughout; each matrix
// comes with its inverse for the opposite direction.
struct TrackMatrices {
    Matrix rx, ry, rz, rxi, ryi, rzi, zoom, zoom_inverse;
    explicit TrackMatrices(float step) {
        matrix4_axis_rotations(step, rx, ry, rz, rxi, ryi, rzi);
        matrix4_scale(kZoomIn, zoom, zoom_inverse);
    }
};

void zoom_step(Molecule* molecules, int count, const TrackMatrices& t, int dy) {
    // The sign of dy alone decides, so each event zooms by one fixed step however far the pointer
    // moved.
    const float f = dy > 0 ? kZoomIn : kZoomOut;
    mol_scale_all(molecules, count, f);
    multiply_all(molecules, count, dy > 0 ? t.zoom : t.zoom_inverse, false);
    for (int i = 0; i < count; ++i) {
        // The scale is updated before the radii are recomputed for mode 4.
        molecules[i].scale *= f;
        if (molecules[i].atom_mode == 4) mol_vdw_radii(&molecules[i]);
    }
}

// R = Z1 Y Z2: a turn by theta about the screen axis perpendicular to the
// drag direction phi (row vectors).
void free_rotation(double phi, double theta, float* r) {
    // Z1 turns the drag direction onto the x axis, Y tilts about the y axis, and Z2 undoes Z1. For
    // a horizontal drag phi is 0, both Z matrices are the identity, and a plain turn about y
    // remains.
    const double c = std::cos(phi), s = std::sin(phi), ct = std::cos(theta), st = std::sin(theta);
    const float z1[16] = {float(c), float(-s), 0, 0, float(s), float(c), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float y[16] = {float(ct), 0, float(st), 0, 0, 1, 0, 0, float(-st), 0, float(ct), 0, 0, 0, 0, 1};
    const float z2[16] = {float(c), float(s), 0, 0, float(-s), float(c), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::copy(z1, z1 + 16, r);
    mol_matrix_multiply(std::span<float, 16>(r, 16), y);
    mol_matrix_multiply(std::span<float, 16>(r, 16), z2);
}

bool all_flat(const Molecule* molecules, int count) {
    for (int i = 0; i < count; ++i)
        if (molecules[i].dimension != 2) return false;
    return true;
}

}  // namespace

void mol_transform_all(Molecule* molecules, int count, std::span<const float, 16> matrix) {
    // The null test sits in the loop condition, so a missing array simply does nothing.
    for (int i = 0; molecules != nullptr && i < count; ++i) {
        Molecule& m = molecules[i];
        transform_xyz(m.x, m.y, m.z, points_of(m), matrix);
    }
}

void mol_rotate_axis_all(Molecule* molecules, int count, char axis, double degrees) {
    for (int i = 0; molecules != nullptr && i < count; ++i) {
        Molecule& m = molecules[i];
        rotate_xyz_axis(m.x, m.y, m.z, points_of(m), axis, degrees);
    }
}

void mol_translate_all(Molecule* molecules, int count, float dx, float dy) {
    for (int i = 0; molecules != nullptr && i < count; ++i) {
        Molecule& m = molecules[i];
        translate_xyz(m.x, m.y, m.z, points_of(m), dx, dy, 0.0f);
    }
}

int mol_track_pointer(const GrRect& view, Molecule* molecules, int count, float step, std::uint8_t* marks,
                      int pixmap_slot, int mode) {
    if (molecules == nullptr || count <= 0 || view.w <= 0) return 0;
    // Radians per pixel. With step 2 and a view 400 wide, a drag of 400 pixels gives 1.5708, a
    // quarter turn. The width test above also protects this division.
    const double k = step * 0.5 * 1.570796327 / view.w;
    const TrackMatrices t(step);
    const int waited = wait_for_left(view, true);
    if (waited < 0) return -waited;
    if (waited == 0) return 0;
    PointerTrail trail(view);
    while (gr_button1_down()) {
        gr_next_event();
        // The event may have been the release, which must not be applied as one more movement.
        if (!gr_button1_down()) break;
        int dx = 0, dy = 0;
        if (!trail.step(&dx, &dy) || (dx == 0 && dy == 0)) continue;
        if (gr_button2_down()) {
            // Left and middle held: zoom only.
            if (std::abs(dy) <= 1) continue;
            zoom_step(molecules, count, t, dy);
        } else if (mode == 2) {
            // One fixed step per event, its direction taken from dx; the matrix multiplied in next
            // must be the one for the same direction.
            mol_rotate_axis_all(molecules, count, 'Z', dx > 0 ? step : -step);
            multiply_all(molecules, count, dx > 0 ? t.rz : t.rzi, false);
        } else {
            // With nothing but flat molecules there is nothing to turn, so the redraw is skipped
            // too.
            if (all_flat(molecules, count)) continue;
            Matrix r;
            free_rotation(vector_angle(dx, dy), (std::abs(dx) + std::abs(dy)) * k, r);
            multiply_all(molecules, count, r, true);
            mol_transform_all(molecules, count, r);
        }
        redraw_all(view, molecules, count, marks, pixmap_slot);
    }
    return 0;
}

void mol_track_move(const GrRect& view, Molecule* molecules, int count, std::uint8_t* marks, int pixmap_slot) {
    if (molecules == nullptr || count <= 0) return;
    // Without right_aborts the wait returns 0 or 1, and 0 means the pointer left the view before a
    // press.
    if (wait_for_left(view, false) != 1) return;
    PointerTrail trail(view);
    while (gr_button1_down()) {
        gr_next_event();
        if (!gr_button1_down()) break;
        int dx = 0, dy = 0;
        if (!trail.step(&dx, &dy) || (dx == 0 && dy == 0)) continue;
        mol_translate_all(molecules, count, static_cast<float>(dx), static_cast<float>(dy));
        Matrix tr;
        // The same shift as applied to the coordinates, now as a matrix; flat molecules are
        // included because moving applies to them as well.
        matrix4_translation(tr, static_cast<float>(dx), static_cast<float>(dy), 0.0f);
        multiply_all(molecules, count, tr, false);
        redraw_all(view, molecules, count, marks, pixmap_slot);
        gr_set_colour(gr_foreground_colour());
    }
}
