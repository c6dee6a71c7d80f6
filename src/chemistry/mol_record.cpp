// The molecule record: set-up, the common end of the readers, display
// options, screen projection and bond attribute sets.
#include "chemistry/mol_record.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "chemistry/mol_colours.h"
#include "numerics/math_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"

namespace {

// Display defaults of a freshly set-up molecule.
void set_display_defaults(Molecule* m) {
    m->sd_record = 1;
    m->bond_count = 0;
    m->display_flags = 5;
    m->display_flags2 = 0x1000000;
    m->depth_cue = 1;
    m->label_mode = 32;
    m->label_mask = 1;
    m->current_residue = 0;
    m->display_flags3 = 0;
    m->extra_line_count = 0;
    m->extra_lines = nullptr;
    m->marker_size = 0;
    m->atom_mode = 0;
}

// The slots of the per-user file, else the defaults.
void read_bond_colours(Molecule* m) {
    char path[kSessionPathSize];
    // The read is tried only when a path was obtained. If either step fails, the copy below
    // overwrites whatever a failed read may have left in the slots.
    if (session_file_path(path, sizeof path, kBondColoursFile) == 0 &&
        bond_colours_read(path, m->bond_colours, kMolBondColourSlots) == 0)
        return;
    std::copy(std::begin(kBondColourDefaults), std::end(kBondColourDefaults), m->bond_colours);
}

// The record only borrows these arrays, so area must outlive m. Labels have no buffer in the area
// and start as null, which plot_notes takes as no note.
void point_into(Molecule* m, MoleculeWorkArea* area) {
    m->bond_atoms = area->bond_atoms;
    m->bond_bits = area->bond_bits;
    m->atom_flags = area->atom_flags;
    m->atom_residue = area->atom_residue;
    m->screen_x = area->screen_x;
    m->screen_y = area->screen_y;
    m->radius = area->radius;
    m->radius2 = area->radius2;
    for (int i = 0; i < kMolMaxPoints; ++i) {
        m->atom_names[i] = area->names[i];
        m->atom_labels[i] = nullptr;
    }
}

// Bit n of s, for the list operations (bit 0 never counts).
bool listed_bit(const BondSet* s, int n) { return n > 0 && n < 64 && bitarr_test(n, s->word) != 0; }

}  // namespace

// Sets neither type, point count nor coordinates itself; a reader supplies the coordinates and
// mol_finish_read settles type and count.
void mol_init_display(Molecule* m, MoleculeWorkArea* area) {
    if (m == nullptr || area == nullptr) return;
    set_display_defaults(m);
    read_bond_colours(m);
    std::fill(std::begin(m->highlight_atoms), std::end(m->highlight_atoms), kMolListEnd);
    std::fill(std::begin(m->distance_pairs), std::end(m->distance_pairs), kMolListEnd);
    point_into(m, area);
    matrix4_identity(std::span<float, 16>(m->rotation));
    m->scale = 1.0f;
    mol_init_shades(m);
    std::fill(std::begin(m->charges), std::end(m->charges), 0);
}

void mol_finish_read(Molecule* m, int n, int last, int type) {
    if (m == nullptr) return;
    // One below the array size, because atom_residue[n] is written below: 6144 becomes 6143, and
    // the -1 lands in the last entry.
    n = std::clamp(n, 0, kMolMaxPoints - 1);
    last = std::clamp(last, 0, kMolMaxResidues - 1);
    m->type = type;
    m->atom_count = n;
    // Bonds have to be added after this call, since any counted earlier are dropped here.
    m->bond_count = 0;
    m->residue_codes[0] = last;
    if (m->atom_residue != nullptr) m->atom_residue[n] = -1;
    // Slot 0 holds last and no code, so the search starts at 1. With last = 5 and codes -1, -1, 7
    // in slots 1 to 3, first is 3 and current_residue 2; with no code at all they are 6 and 5.
    int first = last + 1;
    for (int r = 1; r <= last; ++r) {
        if (m->residue_codes[r] != -1) {
            first = r;
            break;
        }
    }
    m->current_residue = first - 1;
    m->first_residue = first;
    m->last_residue = last;
    m->marker_size = 0;
}

void mol_copy_display_options(Molecule* molecules, int count, int flags) {
    if (molecules == nullptr) return;
    const Molecule& from = molecules[0];
    for (int k = 1; k < count; ++k) {
        Molecule& to = molecules[k];
        to.display_flags = from.display_flags;
        to.display_flags2 = from.display_flags2;
        if ((flags & kMolCopyKeepLabels) == 0) {
            to.label_mode = from.label_mode;
            to.label_mask = from.label_mask;
            std::copy(std::begin(from.highlight_atoms), std::end(from.highlight_atoms), to.highlight_atoms);
            std::copy(std::begin(from.distance_pairs), std::end(from.distance_pairs), to.distance_pairs);
        }
        to.depth_cue = from.depth_cue;
        to.current_residue = from.current_residue;
        to.selected_residue_code = from.selected_residue_code;
        to.first_residue = from.first_residue;
        to.last_residue = from.last_residue;
        std::copy(std::begin(from.bond_colours), std::end(from.bond_colours), to.bond_colours);
        for (int row = 0; row < 8; ++row)
            std::copy(std::begin(from.shade_cells[row]), std::end(from.shade_cells[row]), to.shade_cells[row]);
    }
}

void mol_project_screen(Molecule* m, int cx, int cy) {
    if (m == nullptr) return;
    if (m->screen_x != nullptr && m->screen_y != nullptr) {
        for (int i = std::min(m->atom_count, kMolMaxPoints) - 1; i >= 0; --i) {
            // Truncation comes before the centre is added, so points on both sides of it round
            // toward it: x = -3.7 with cx = 400 gives 397, where truncating the sum would give
            // 396.
            m->screen_x[i] = saturating_add(truncate_i32(m->x[i]), cx);
            m->screen_y[i] = saturating_add(truncate_i32(m->y[i]), cy);
        }
    }
    m->centre_x = cx;
    m->centre_y = cy;
}

void points_project_screen(Molecule* m, const float* xs, const float* ys, int n, int cx, int cy) {
    if (m == nullptr || xs == nullptr || ys == nullptr || m->screen_x == nullptr || m->screen_y == nullptr) return;
    // xs and ys need n entries, up to 6144; atom_count plays no part here.
    for (int i = std::min(n, kMolMaxPoints) - 1; i >= 0; --i) {
        m->screen_x[i] = saturating_add(truncate_i32(xs[i]), cx);
        m->screen_y[i] = saturating_add(truncate_i32(ys[i]), cy);
    }
}

double atom_distance(const Molecule* m, int i, int j) {
    // Widened before the subtraction, so the difference of two floats is not rounded to float.
    const double dx = static_cast<double>(m->x[i]) - m->x[j];
    const double dy = static_cast<double>(m->y[i]) - m->y[j];
    const double dz = static_cast<double>(m->z[i]) - m->z[j];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void bond_mask_all(BondSet* s) {
    // Bits 1, 4, 5, 7-14, 17-27 in word 0 and bit 36 in word 1.
    s->word[0] |= 0x0FFE7FB2u;
    // Bit 36 is bit 4 of the second word, 36 - 32, hence 0x10.
    s->word[1] |= 0x00000010u;
}

void bits_clear(BondSet* s) { s->word[0] = s->word[1] = 0; }

void bits_set_list(BondSet* s, int b1, int b2, int b3, int b4, int b5) {
    // A 0 ends the list, which is why bit 0 cannot be set this way. Other numbers outside 1 to 63
    // are skipped and the list goes on: 29, 70, 35 sets bits 29 and 35.
    for (int b : {b1, b2, b3, b4, b5}) {
        if (b == 0) return;
        if (b > 0 && b < 64) bitarr_set(b, s->word);
    }
}

int any_bit_set(const BondSet* s, int b1, int b2, int b3, int b4, int b5) {
    for (int b : {b1, b2, b3, b4, b5}) {
        if (b == 0) return 0;
        if (listed_bit(s, b)) return 1;
    }
    return 0;
}

// Bit 0 can be asked for here, unlike in the list functions; a number outside 0 to 63 gives 0.
int bond_bit(const BondSet& s, int n) { return n >= 0 && n < 64 ? bitarr_test(n, s.word) : 0; }
