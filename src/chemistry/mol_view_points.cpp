// The molecule of a statistics point display: its points as marker points
// with an axis frame, so that the score plot turns like a molecule.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "chemistry/mol_manager.h"
#include "chemistry/mol_view_support.h"
#include "display/graph_lib.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr int kFramePoints = 13;
constexpr int kEllipsePoints = 60;
constexpr int kPointAtomMode = 50;  // point marks, per-point kinds, filled circles

// Atom type bit of a point by the colour ramp it starts.
std::uint32_t colour_flag(int colour) {
    switch (colour) {
        case 134: return kAtomNitrogen;
        case 138: return kAtomOxygen;
        case 146: return kAtomBromine;
        case 154: return kAtomSulfur;
        case 174: return kAtomPhosphorus;
        default: return 0;
    }
}

// Cuts the text to kMolNameSize - 1 bytes and adds the terminator itself, so text need not end in
// a zero. A point without a name buffer is skipped.
void set_name(Molecule* mol, int i, const char* text, std::size_t length) {
    char* name = mol->atom_names[i];
    if (name == nullptr) return;
    const std::size_t n = std::min(length, static_cast<std::size_t>(kMolNameSize - 1));
    std::memcpy(name, text, n);
    name[n] = '\0';
}

// Writes the point at index n and moves n on. There is no bounds check, so the caller must leave
// room in the arrays. Flags, colour and marker are reset to 0, which sets frame points apart from
// coloured data points.
void add_point(Molecule* mol, int& n, float x, float y, float z, const char* name = "", std::size_t length = 0) {
    mol->x[n] = x;
    mol->y[n] = y;
    mol->z[n] = z;
    mol->atom_flags[n] = 0;
    mol->point_colour[n] = 0;
    mol->point_marker[n] = 0;
    set_name(mol, n, name, length);
    ++n;
}

// The largest absolute value plus a margin of 10 percent: -4 and 2 give 4.4. Without points the
// result is 0.
float half_length(const float* v, int n) {
    float m = 0.0f;
    for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(v[i]));
    return 1.1f * m;
}

// The axes with arrow heads and named tips, then the ellipse of the two
// radii or, when one is 0, the rectangle of the x and y half-lengths.
void append_axis_frame(Molecule* mol, const PointDisplay& d) {
    // The lengths are measured over the data points alone, before the first add_point, so the
    // frame does not enlarge itself.
    const int data = mol->atom_count;
    const float lx = half_length(mol->x, data), ly = half_length(mol->y, data), lz = half_length(mol->z, data);
    // One arrow size serves all three axes, a tenth of the x half-length.
    const float a = lx / 10.0f;
    // strnlen keeps a title that fills its whole field, without a terminator, from being read past
    // its end.
    auto title = [](const char* t) { return strnlen(t, kMolFrameTitleSize); };
    int n = data;
    add_point(mol, n, 0, 0, 0);
    add_point(mol, n, lx, 0, 0, d.x_title, title(d.x_title));
    add_point(mol, n, lx - a, a, 0);
    add_point(mol, n, lx - a, -a, 0);
    add_point(mol, n, 0, ly, 0, d.y_title, title(d.y_title));
    add_point(mol, n, a, ly - a, 0);
    add_point(mol, n, -a, ly - a, 0);
    add_point(mol, n, 0, 0, lz, d.z_title, title(d.z_title));
    add_point(mol, n, a, 0, lz - a);
    add_point(mol, n, -a, 0, lz - a);
    add_point(mol, n, -lx, 0, 0);
    add_point(mol, n, 0, -ly, 0);
    add_point(mol, n, 0, 0, -lz);
    const double rx = d.ellipse_a[0], ry = d.ellipse_b[0];
    if (rx != 0.0 && ry != 0.0) {
        for (int k = 0; k < kEllipsePoints; ++k) {
            // Steps of 6 degrees: k = 0 gives (rx, 0) and k = 15 gives (0, ry). The start point is
            // not repeated at the end.
            const double t = k * 2.0 * 3.14159265358979323846 / kEllipsePoints;
            add_point(mol, n, static_cast<float>(rx * std::cos(t)), static_cast<float>(ry * std::sin(t)), 0);
        }
    } else {
        add_point(mol, n, lx, ly, 0);
        add_point(mol, n, -lx, ly, 0);
        add_point(mol, n, -lx, -ly, 0);
        add_point(mol, n, lx, -ly, 0);
    }
    // The frame adds 13 axis points and then 60 for the ellipse or 4 for the rectangle. With 100
    // data points and an ellipse, extra_count is 73 and atom_count 173.
    mol->extra_count = n - data;
    mol->atom_count = n;
}

}  // namespace

int mol_load_for_point_display(MoMolManager* manager, const PointDisplay* display, std::span<const std::string> names) {
    // Null arguments also return 0, so the return value does not tell whether anything was loaded.
    if (manager == nullptr || display == nullptr) return 0;
    MoMolManager* m = manager;
    mol_view_begin(m);
    m->file_type = kMolTypeMolFile;
    Molecule* mol = m->current;
    mol->type = kMolTypeMolFile;
    mol->atom_mode = kPointAtomMode;
    mol->depth_cue = 1;
    std::fill(std::begin(mol->residue_codes), std::end(mol->residue_codes), -1);
    const PointDisplay& d = *display;
    // The count is held to the shorter of x and y, and a negative npoints becomes 0. Short z,
    // colour, marker or name lists are filled up with 0 or empty text instead.
    int n = std::clamp(d.npoints, 0, static_cast<int>(d.x.size()));
    n = std::min(n, static_cast<int>(d.y.size()));
    // The frame goes into the same arrays behind the data, so this limit must leave room for up to
    // 73 more points.
    if (n > kMolPointDisplayMax) {
        n = kMolPointDisplayMax;
        msg_info("only the first 6071 points are shown in the molecule view");
    }
    auto at = [](const std::vector<int32_t>& v, int i) { return i < static_cast<int>(v.size()) ? v[i] : 0; };
    for (int i = 0; i < n; ++i) {
        mol->x[i] = static_cast<float>(d.x[i]);
        mol->y[i] = static_cast<float>(d.y[i]);
        mol->z[i] = i < static_cast<int>(d.z.size()) ? static_cast<float>(d.z[i]) : 0.0f;
        mol->atom_residue[i] = 1;
        mol->point_colour[i] = at(d.colours, i);
        mol->point_marker[i] = at(d.markers, i);
        mol->atom_flags[i] = colour_flag(mol->point_colour[i]);
        const std::string* name = i < static_cast<int>(names.size()) ? &names[i] : nullptr;
        set_name(mol, i, name != nullptr ? name->c_str() : "", name != nullptr ? name->size() : 0);
    }
    mol_finish_read(mol, n, 1, kMolTypeMolFile);
    mol->bond_count = 0;
    // Runs after mol_finish_read because it starts at mol->atom_count, and before mol_view_finish
    // so that the copies and the fit made there include the frame.
    append_axis_frame(mol, d);
    mol_view_finish(m);
    return 0;
}

int point_display_attach_molecule(PointDisplay* display, const std::int32_t* view) {
    if (display == nullptr || display->z.empty()) return -1;
    PointDisplay& d = *display;
    void (*release)(MoMolManager*) = mol_manager_free;
    // Owns the manager until the move at the end, so each early return releases it and leaves the
    // display's present molecule view in place.
    std::unique_ptr<MoMolManager, MoleculeViewFree> m(mol_manager_new(), release);
    if (!m) return -1;
    const std::vector<std::string>& names = !d.labels.empty() ? d.labels : d.second_labels;
    mol_load_for_point_display(m.get(), &d, names);
    if (m->current == nullptr) return -1;
    m->current->marker_size = d.state != nullptr ? d.state[2] : 0;
    // The model is a separate copy made during loading, so it needs the marker size as well.
    if (m->model) m->model->marker_size = m->current->marker_size;
    if (view != nullptr) m->view = GrRect{view[0], view[1], view[2], view[3]};
    // Fitted into the view and drawn: the points' screen positions are set.
    mol_reset_view(m.get());
    const Molecule* mol = m->current;
    // Without screen arrays n is 0, and px and py end up empty.
    const int n = mol->screen_x != nullptr && mol->screen_y != nullptr
                      ? std::clamp(std::min(d.npoints, mol->atom_count), 0, kMolMaxPoints)
                      : 0;
    try {
        d.px.assign(mol->screen_x, mol->screen_x + n);
        d.py.assign(mol->screen_y, mol->screen_y + n);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    // Ownership passes to the display, and a view attached before is released here.
    d.molecule_view = std::move(m);
    return 0;
}
