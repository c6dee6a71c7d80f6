// Bonds of a molecule drawing pass: single, double, triple, wedge, hashed
// wedge and wavy bonds in the colours of their two halves, collected per
// colour cell and drawn in multi-segment calls.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "chemistry/mol_colours.h"
#include "chemistry/mol_draw_internal.h"
#include "toolkit/checked_number.h"

namespace mol_draw_detail {

namespace {

// The ends of one bond in view coordinates (y up) after label clearance.
struct BondEnds {
    int x1, y1, x2, y2;
};

BondEnds bond_ends(const DrawPass& pass, int a1, int a2) {
    const Molecule& m = pass.molecule();
    BondEnds e{m.screen_x[a1], m.screen_y[a1], m.screen_x[a2], m.screen_y[a2]};
    if (m.label_mode != 16) return e;
    const uint32_t mask = static_cast<uint32_t>(m.label_mask);
    const int cw = g_draw_geometry.char_width, ch = g_draw_geometry.char_height;
    int sx1 = 0, sy1 = 0, sx2 = 0, sy2 = 0;
    if (m.atom_flags[a1] & mask) mol_label_shift(e.x1, e.y1, e.x2, e.y2, cw, ch, &sx1, &sy1);
    if (m.atom_flags[a2] & mask) mol_label_shift(e.x2, e.y2, e.x1, e.y1, cw, ch, &sx2, &sy2);
    return {e.x1 + sx1, e.y1 + sy1, e.x2 + sx2, e.y2 + sy2};
}

// A line split at its truncated midpoint: the first half in cell a, the
// second in cell b.
void split_line(DrawPass& pass, int ca, int cb, int x1, int y1, int x2, int y2) {
    const int mx = truncate_held<int>((static_cast<double>(x1) + x2) * 0.5);
    const int my = truncate_held<int>((static_cast<double>(y1) + y2) * 0.5);
    pass.add(ca, x1, y1, mx, my);
    pass.add(cb, mx, my, x2, y2);
}

// Two parallel lines at distance d on either side (window coordinates).
void double_lines(DrawPass& pass, int ca, int cb, const BondEnds& w, int d) {
    MolSegment lines[2];
    mol_double_lines(w.x1, w.y1, w.x2, w.y2, d, lines);
    for (const MolSegment& l : lines) split_line(pass, ca, cb, l.x1, l.y1, l.x2, l.y2);
}

// Filled triangle at the second atom in cell b, its half at the first atom
// again in cell a when the halves differ (view coordinates).
void wedge(DrawPass& pass, int ca, int cb, const BondEnds& v) {
    const int ms = pass.molecule().marker_size;
    const double w = ms == 0 ? 5.0 : ms;
    MolPointF cp{}, cm{};
    mol_base_corners(v.x1, v.y1, v.x2, v.y2, v.x2, v.y2, w, &cp, &cm);
    int16_t tri[6] = {mol_trunc16(v.x1), mol_trunc16(v.y1), mol_trunc16(cp.x),
                      mol_trunc16(cp.y), mol_trunc16(cm.x), mol_trunc16(cm.y)};
    pass.use_cell(cb);
    pass.ops().fill_polygon(3, tri);
    if (ca == cb) return;
    int16_t half[6] = {mol_trunc16(v.x1), mol_trunc16(v.y1), mol_trunc16((v.x1 + cp.x) * 0.5),
                       mol_trunc16((v.y1 + cp.y) * 0.5), mol_trunc16((v.x1 + cm.x) * 0.5),
                       mol_trunc16((v.y1 + cm.y) * 0.5)};
    pass.use_cell(ca);
    pass.ops().fill_polygon(3, half);
}

// Adds segments [from, to) to a cell after making room for n of them.
void add_run(DrawPass& pass, int cell, const std::vector<MolSegment>& s, std::size_t from, std::size_t to, int n) {
    pass.make_room(cell, n);
    for (std::size_t k = from; k < to && k < s.size(); ++k) pass.add(cell, s[k].x1, s[k].y1, s[k].x2, s[k].y2);
}

void hashed_wedge(DrawPass& pass, int ca, int cb, const BondEnds& w) {
    const int ms = pass.molecule().marker_size;
    const double hw = ms < 2 ? 5.0 : ms;
    MolPointF bp{}, bm{};
    mol_base_corners(w.x1, w.y1, w.x2, w.y2, w.x2, w.y2, hw, &bp, &bm);
    const std::vector<MolSegment> s = mol_hashed_strokes({double(w.x1), double(w.y1)}, bp, bm, hw);
    const int n = static_cast<int>(s.size());
    const std::size_t half = static_cast<std::size_t>(n / 2);
    add_run(pass, ca, s, 0, half, n);
    add_run(pass, cb, s, half, s.size(), n);
}

MolPointF trunc_point(MolPointF p) { return {double(mol_trunc16(p.x)), double(mol_trunc16(p.y))}; }

void wavy_bond(DrawPass& pass, int ca, int cb, const BondEnds& w) {
    const int ms = pass.molecule().marker_size;
    const double hw = ms < 5 ? 5.0 : ms;
    MolPointF ap{}, am{}, bp{}, bm{};
    mol_base_corners(w.x1, w.y1, w.x2, w.y2, w.x1, w.y1, hw, &ap, &am);
    mol_base_corners(w.x1, w.y1, w.x2, w.y2, w.x2, w.y2, hw, &bp, &bm);
    int n = 0;
    const std::vector<MolSegment> s =
        mol_wavy_segments(trunc_point(ap), trunc_point(am), trunc_point(bp), trunc_point(bm), w.x2, w.y2, hw, &n);
    const std::size_t half = static_cast<std::size_t>(n / 2);
    add_run(pass, ca, s, 0, half, n);
    add_run(pass, cb, s, half, s.size(), n);
}

void draw_bond(DrawPass& pass, int b) {
    const Molecule& m = pass.molecule();
    const BondSet& bits = m.bond_bits[b];
    if (!mol_bond_drawn(bits)) return;
    const int a1 = m.bond_atoms[b].first, a2 = m.bond_atoms[b].second;
    if (a1 < 0 || a2 < 0 || a1 >= pass.points() || a2 >= pass.points()) return;
    const float z = m.z[a1];
    const int ca = bond_end_cell(&m, bits, 1, z), cb = bond_end_cell(&m, bits, 2, z);
    if (ca < 0 || cb < 0 || ca >= kMolColourCells || cb >= kMolColourCells) return;
    const BondEnds v = bond_ends(pass, a1, a2);
    const int h = pass.height();
    const BondEnds w{v.x1, h - v.y1, v.x2, h - v.y2};
    const bool is_double = bond_bit(bits, kBondDouble), is_triple = bond_bit(bits, kBondTriple);
    const bool down = bond_bit(bits, kBondStereoDown), either = bond_bit(bits, kBondStereoEither);
    const bool up = bond_bit(bits, kBondStereoUp);
    if (!is_double && !is_triple && !down && !either && !up) split_line(pass, ca, cb, w.x1, w.y1, w.x2, w.y2);
    if (up) wedge(pass, ca, cb, v);
    if (down) hashed_wedge(pass, ca, cb, w);
    if (either) wavy_bond(pass, ca, cb, w);
    if (is_double) double_lines(pass, ca, cb, w, 2);
    if (is_triple) {
        split_line(pass, ca, cb, w.x1, w.y1, w.x2, w.y2);
        double_lines(pass, ca, cb, w, 3);
    }
}

}  // namespace

void draw_bonds(DrawPass& pass) {
    const Molecule& m = pass.molecule();
    if (m.bond_atoms == nullptr || m.bond_bits == nullptr) return;
    const int n = std::min(m.bond_count, kMolMaxBonds);
    for (int b = 0; b < n; ++b) draw_bond(pass, b);
    pass.flush_all();
}

}  // namespace mol_draw_detail
