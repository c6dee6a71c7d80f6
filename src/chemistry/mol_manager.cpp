/*
 * Creates and releases molecule views, carries a view through loading, fitting and resetting, and
 * answers look-ups on the points of a molecule. A load runs mol_view_begin, then a reader fills
 * the current molecule, then mol_view_finish copies it and fits only the shown one into the view.
 * The untouched copies are what mol_reset_view and the batch scaling start from, so neither has to
 * undo earlier rotations or scalings. Two start-up tables are shared by all views and stay zero
 * until their init functions have run.
 */
#include "chemistry/mol_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "chemistry/mol_lib_1.h"
#include "chemistry/mol_lib_2.h"
#include "chemistry/mol_view_support.h"
#include "patterns/lib_3d_object.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_owners.h"

namespace {

MolDirectionTable g_directions;
MolDotSphere g_sphere;

}  // namespace

const MolDirectionTable& mol_direction_table() { return g_directions; }

const MolDotSphere& mol_dot_sphere() { return g_sphere; }

// The view sits in a unique_ptr until every allocation has succeeded, so a bad_alloc halfway frees
// the parts already made. After release() the caller owns the view and must hand it to
// mol_manager_free.
MoMolManager* mol_manager_new(std::uint8_t* marks, void* a1, void* buffer, int count, Molecule* molecules,
                              int capacity) {
    try {
        auto m = std::make_unique<MoMolManager>();
        m->molecule = std::make_unique<Molecule>();
        m->saved = std::make_unique<Molecule>();
        m->model = std::make_unique<Molecule>();
        m->work = std::make_unique<MoleculeWorkArea>();
        m->readout.reserve(kMolReadoutSize + 1);
        m->marks = marks;
        m->caller_a1 = a1;
        m->caller_buffer = buffer;
        m->caller_count = count;
        m->caller_molecules = molecules;
        m->caller_capacity = capacity;
        return m.release();
    } catch (const std::bad_alloc&) {
        msg_info("Can't get memory for MoMolManager");
        return nullptr;
    }
}

// The unique_ptr takes the pointer and deletes the view on leaving, along with its molecules and
// work area. The mark array and the caller buffers are plain pointers and stay with their owners.
void mol_manager_free(MoMolManager* manager) { std::unique_ptr<MoMolManager> owned(manager); }

// The molecule views of the viewer's molecule data sets are made, named and
// freed here.
namespace {
// The flag exists so that its initialiser registers the owner during static initialisation,
// without an explicit call. mol_manager_new is wrapped in a lambda because its default arguments
// apply only in a direct call.
const bool g_molecule_owner_installed = [] {
    MoleculeOwner owner;
    owner.make = [] { return mol_manager_new(); };
    owner.name = mol_manager_name;
    owner.dimension = mol_manager_dimension;
    owner.set_placement = mol_manager_set_placement;
    owner.release = [](MoMolManager* view) { mol_manager_free(view); };
    install_molecule_owner(owner);
    return true;
}();
}  // namespace

void mol_manager_free(MoMolManager** ref) {
    if (ref == nullptr) return;
    mol_manager_free(*ref);
    *ref = nullptr;
}

void mol_init_trig_tables(void) {
    for (int k = 0; k < kMolDirections; ++k) {
        // The long constant is radians per degree, so entry k stands for 5k degrees: k = 18 gives
        // 90 degrees, cosine about 0 and sine 1.
        const double a = k * 0.017453292519943295 * 5.0;
        g_directions.cos[k] = static_cast<float>(std::cos(a));
        g_directions.sin[k] = static_cast<float>(std::sin(a));
    }
}

// Rings of jittered points from 10 to 170 degrees: the same points at every
// start, since the generator is seeded with a fixed value.
void mol_init_sphere_tables(void) {
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kStep = kPi / 18.0;
    random_seed(1234711u);
    auto jitter = [] { return (1.0 - 2.0 * random_unit()) / 50.0; };
    int n = 0;
    // The limit lies half a step beyond pi, so rounding in the summed angle cannot drop a ring. At
    // 180 degrees the sine is almost zero: it is either skipped below or makes dphi so large that
    // the inner loop does not run.
    for (double theta = kStep; theta <= kPi + kPi / 36.0; theta += kStep) {
        const double r = std::sin(theta);
        if (r <= 0.0) continue;
        // Dividing by the ring radius keeps the spacing along each ring about equal. At 90 degrees
        // the step is 10 degrees and gives 36 points; at 10 degrees r is 0.174, the step about
        // 57.6 degrees, and 6 points fit.
        const double dphi = kStep / r;
        for (double phi = dphi; phi <= 2.0 * kPi + dphi / 2.0; phi += dphi) {
            if (n >= kMolSphereCapacity) break;
            const double j1 = jitter();
            const double j2 = jitter();
            const double j3 = jitter();
            g_sphere.x[n] = static_cast<float>(r * std::cos(phi) + j1);
            g_sphere.y[n] = static_cast<float>(r * std::sin(phi) + j2);
            g_sphere.z[n] = static_cast<float>(std::cos(theta) + j3);
            ++n;
        }
    }
    g_sphere.count = n;
}

// --- loading steps --------------------------------------------------------------------

void mol_view_begin(MoMolManager* m) {
    // The shown molecule must be empty before a reader appends to it. The model pointers are
    // cleared because the model copy is only filled in mol_view_finish.
    m->current = m->molecule.get();
    m->count = 1;
    m->saved_ref = m->saved.get();
    Molecule* mol = m->current;
    mol_init_display(mol, m->work.get());
    mol->atom_count = 0;
    mol->extra_count = 0;
    mol->model_x = mol->model_y = mol->model_z = nullptr;
    m->readout.clear();
}

// The shorter side serves as the edge in all three directions, so a view of 400 by 300 fits the
// molecule into a cube of 300. The resulting scale is picked up from the first matrix entry.
void mol_view_fit(const GrRect& view, Molecule* mol) {
    const float edge = static_cast<float>(std::min(view.w, view.h));
    const int n = mol->atom_count;
    scale_xyz_to_view(mol->x, mol->y, mol->z, n, edge, edge, edge, 1.0f, mol->rotation, 1);
    mol->scale = mol->rotation[0];
}

// Both copies must be taken before the fit, or they would lose the file units. The model pointers
// are set last, so the copies do not carry them.
void mol_view_finish(MoMolManager* m) {
    Molecule* mol = m->current;
    *m->saved = *mol;
    *m->model = *mol;
    mol_view_fit(m->view, mol);
    mol_depth_thresholds(mol);
    mol_depth_thresholds(m->model.get());
    mol->model_x = m->model->x;
    mol->model_y = m->model->y;
    mol->model_z = m->model->z;
}

// Replaces matrix by matrix times r, both stored row by row. The products are gathered in t first,
// because writing into matrix directly would spoil entries that later sums still read.
void mol_matrix_multiply(std::span<float, 16> matrix, std::span<const float, 16> r) {
    double t[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += static_cast<double>(matrix[i * 4 + k]) * r[k * 4 + j];
            t[i * 4 + j] = s;
        }
    for (int i = 0; i < 16; ++i) matrix[i] = static_cast<float>(t[i]);
}

// Both edges count as inside: x = 10 with w = 5 accepts 10 to 15.
bool mol_point_in_rect(const GrRect& r, int x, int y) {
    return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
}

bool mol_view_empty(const MoMolManager* m) {
    if (m != nullptr && m->file_type != kMolFileNone && m->current != nullptr) return false;
    msg_info("No molecule loaded");
    return true;
}

void mol_reset_view(MoMolManager* manager) {
    if (mol_view_empty(manager)) return;
    MoMolManager* m = manager;
    Molecule* mol = m->current;
    // The bond colours are set aside because the assignment from the model copy would otherwise
    // undo colours chosen since the load.
    int colours[kMolBondColourSlots];
    std::copy(std::begin(mol->bond_colours), std::end(mol->bond_colours), colours);
    *mol = *m->model;
    std::copy(std::begin(colours), std::end(colours), mol->bond_colours);
    mol_view_fit(m->view, mol);
    // The model copy was taken before these pointers were set, so the assignment has overwritten
    // them and they must be restored.
    mol->model_x = m->model->x;
    mol->model_y = m->model->y;
    mol->model_z = m->model->z;
    mol_viewer_redraw(m);
}

// The limits cut the z range into four equal layers: z from -8 to 8 gives -4, 0 and 4. An empty
// molecule keeps its old limits, and a flat one gets three equal values.
void mol_depth_thresholds(Molecule* molecule) {
    if (molecule == nullptr || molecule->atom_count <= 0) return;
    const int n = std::min(molecule->atom_count, kMolMaxPoints);
    const auto [lo, hi] = std::minmax_element(molecule->z, molecule->z + n);
    const float q = (*hi - *lo) * 0.25f;
    molecule->depth_limits[0] = *lo + q;
    molecule->depth_limits[1] = molecule->depth_limits[0] + q;
    molecule->depth_limits[2] = molecule->depth_limits[1] + q;
}

void mol_scale_all(Molecule* molecules, int count, float factor) {
    for (int i = 0; molecules != nullptr && i < count; ++i) {
        Molecule& m = molecules[i];
        scale_xyz(m.x, m.y, m.z, std::clamp(m.atom_count, 0, kMolMaxPoints), factor);
    }
}

// --- look-ups and marks ---------------------------------------------------------------

namespace {

// Null counts as no points, and the clamp keeps loops within the point arrays whatever atom_count
// holds.
int point_count(const Molecule* m) { return m != nullptr ? std::clamp(m->atom_count, 0, kMolMaxPoints) : 0; }

}  // namespace

int mol_nearest_atom(const Molecule* molecule, int x, int y) {
    const int n = point_count(molecule);
    if (n == 0 || molecule->screen_x == nullptr || molecule->screen_y == nullptr) return -1;
    // This is 32768 squared, so a point that far away or farther is not found and the result can
    // be -1 even for a filled molecule.
    long long best = 0x40000000;
    int found = -1;
    // Running downwards with a strict comparison lets the highest index win among equal distances.
    for (int i = n - 1; i >= 0; --i) {
        const long long dx = static_cast<long long>(molecule->screen_x[i]) - x;
        const long long dy = static_cast<long long>(molecule->screen_y[i]) - y;
        const long long d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            found = i;
        }
    }
    return found;
}

// Once mol_residue_bonds has run, names carry the residue number, so an atom is found as "CA 12",
// not "CA".
int mol_atom_index_by_name(const Molecule* molecule, const char* name) {
    if (name == nullptr) return -1;
    const int n = point_count(molecule);
    for (int i = 0; i < n; ++i)
        if (molecule->atom_names[i] != nullptr && std::strcmp(molecule->atom_names[i], name) == 0) return i;
    return -1;
}

// The marks array needs at least one byte per point; the two lists are reset even when marks is
// null.
void mol_clear_atom_marks(Molecule* molecule, std::uint8_t* marks) {
    if (molecule == nullptr) return;
    if (marks != nullptr) std::fill_n(marks, point_count(molecule), std::uint8_t{0});
    std::fill(std::begin(molecule->highlight_atoms), std::end(molecule->highlight_atoms), kMolListEnd);
    std::fill(std::begin(molecule->distance_pairs), std::end(molecule->distance_pairs), kMolListEnd);
}

void mol_draw_atom_mark(const MoMolManager* manager, const Molecule* molecule, int atom) {
    if (atom < 0 || atom >= point_count(molecule) || molecule->screen_x == nullptr) return;
    int x = molecule->screen_x[atom];
    int y = molecule->screen_y[atom];
    if (manager != nullptr) {
        x += manager->view.x;
        y += manager->view.y;
    }
    gr_set_colour(gr_foreground_colour());
    for (int r : {2, 4, 6}) gr_circle_outline(x, y, r);
    if (molecule->atom_names[atom] != nullptr) gr_text(molecule->atom_names[atom], x + 8, y);
}

void mol_vdw_radii(Molecule* molecule) {
    const int n = point_count(molecule);
    if (n == 0 || molecule->radius == nullptr || molecule->radius2 == nullptr || molecule->atom_flags == nullptr)
        return;
    // The first matching element flag decides. The radius follows the current scale, so it must be
    // recomputed after a new fit: carbon at scale 20 gets 34, with square 1156.
    for (int i = 0; i < n; ++i) {
        const std::uint32_t f = molecule->atom_flags[i];
        float factor = 0.0f;
        if (f & kAtomHydrogen)
            factor = 1.0f;
        else if (f & kAtomCarbon)
            factor = 1.7f;
        else if (f & kAtomOxygen)
            factor = 1.5f;
        else if (f & kAtomNitrogen)
            factor = 1.6f;
        else if (f & kAtomSulfur)
            factor = 1.8f;
        molecule->radius[i] = factor * molecule->scale;
        molecule->radius2[i] = molecule->radius[i] * molecule->radius[i];
    }
}

// --- the batch molecule plot -----------------------------------------------------------

int mol_read_coordinates(MoMolManager* manager, const char* path) {
    if (manager == nullptr || path == nullptr) return -1;
    // The source has to be recorded first, since the load is given only the manager.
    mol_manager_set_source(manager, kMolFileMol, path);
    return mol_viewer_load(manager, 1, 0);
}

void mol_scale_all(MoMolManager* manager, float side, float factor) {
    if (manager == nullptr || manager->current == nullptr || manager->count == 0) return;
    Molecule* mol = manager->current;
    // From the coordinates as read, so that the fit does not depend on the
    // view the load fitted them into.
    const int n = std::clamp(mol->atom_count, 0, kMolMaxPoints);
    // Starting from the saved coordinates each time also means that factors of repeated calls do
    // not multiply up.
    std::copy_n(manager->saved->x, n, mol->x);
    std::copy_n(manager->saved->y, n, mol->y);
    std::copy_n(manager->saved->z, n, mol->z);
    scale_xyz_to_view(mol->x, mol->y, mol->z, mol->atom_count, side, side, side, factor, mol->rotation, 1);
    mol->scale = mol->rotation[0];
}

int simple_plot_mol(MoMolManager* manager, int x, int y, int w, int h) {
    if (manager == nullptr || manager->current == nullptr || manager->count == 0) return -1;
    simple_plot_mol(GrRect{x, y, w, h}, manager->current, nullptr);
    return 0;
}
