// Molecule plots on the plot device: mol_plot (bonds with atom circles and
// shortened ends, point marks, frame, notes and names) and simple_plot_mol
// (a plain line drawing of every bond with the names centred on the atoms),
// and the plot path of molecule views.
#include "chemistry/mol_plot_lib.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "chemistry/mol_colours.h"
#include "chemistry/mol_draw.h"
#include "chemistry/mol_manager.h"
#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/checked_number.h"

namespace {

constexpr int kEndLength = 20;           // device units the bond ends stay off their atoms
constexpr int kFrameFillColour = 34;     // named colour of the frame's polygon
constexpr int kLabelOffset = 20;         // names and notes beside their atoms

void bold_op() { plot_font_bold(); }
void fill_mode_op(int mode) { plot_fill_mode_stub(mode); }
// Does nothing, so with the default table the text_box(1) and text_box(0) pair around a plot has
// no effect; a table put in by mol_plot_ops_set still receives both calls.
void text_box_op(int, const GrRect*) {}

// The static is built from the defaults on the first call. The reference leads to that one table,
// which is how mol_plot_ops_set replaces it for plots that start later.
MolPlotOps& current_ops() {
    static MolPlotOps ops = mol_plot_ops_default();
    return ops;
}

struct Pt {
    int x, y;
};

// The end direction from a toward b turned by `turn` radians, kEndLength long.
Pt end_direction(Pt a, Pt b, double turn) {
    // For a = (0, 0) and b = (0, 50) the angle is a quarter turn and the result (0, 20).
    // Coincident points give angle 0, not a division by zero.
    const double phi = std::atan2(static_cast<double>(b.y - a.y), static_cast<double>(b.x - a.x)) + turn;
    return {truncate_held<int>(kEndLength * std::cos(phi)), truncate_held<int>(kEndLength * std::sin(phi))};
}

void line(const MolPlotOps& o, int x1, int y1, int x2, int y2) {
    o.move_to(x1, y1);
    o.line_to(x2, y2);
}

// The bond's atoms as projected, or false for indices outside the molecule.
bool bond_points(const Molecule& m, int b, Pt* p1, Pt* p2) {
    const int n = std::clamp(m.atom_count, 0, kMolMaxPoints);
    const int a1 = m.bond_atoms[b].first, a2 = m.bond_atoms[b].second;
    if (a1 < 0 || a2 < 0 || a1 >= n || a2 >= n) return false;
    *p1 = {m.screen_x[a1], m.screen_y[a1]};
    *p2 = {m.screen_x[a2], m.screen_y[a2]};
    return true;
}

// A filled wedge from p1 to the base at p2 of half-width w, one colour.
void plot_wedge(const MolPlotOps& o, Pt p1, Pt p2, double w) {
    MolPointF cp{}, cm{};
    mol_base_corners(p1.x, p1.y, p2.x, p2.y, p2.x, p2.y, w, &cp, &cm);
    int16_t tri[6] = {mol_trunc16(p1.x), mol_trunc16(p1.y), mol_trunc16(cp.x),
                      mol_trunc16(cp.y), mol_trunc16(cm.x), mol_trunc16(cm.y)};
    o.fill_polygon(3, tri);
}

bool is_stereo(const BondSet& bits) {
    return bond_bit(bits, kBondStereoDown) || bond_bit(bits, kBondStereoEither) || bond_bit(bits, kBondStereoUp);
}

// --- mol_plot ------------------------------------------------------------------------------------

// Single and triple: circles at both atoms and the shortened line; double
// and triple: two lines 0.1 cm either side; wedges filled; hashed and wavy
// bonds are left out; backbone bonds that are not C-O get rings and two
// turned lines.
void plot_bond(const MolPlotOps& o, const Molecule& m, int b) {
    const BondSet& bits = m.bond_bits[b];
    Pt p1{}, p2{};
    if (!mol_bond_drawn(bits) || !bond_points(m, b, &p1, &p2)) return;
    const bool is_double = bond_bit(bits, kBondDouble), is_triple = bond_bit(bits, kBondTriple);
    // A bond with neither an order nor a stereo bit counts as single; one that holds only kBondCC,
    // say, still gets its line.
    const bool single = bond_bit(bits, kBondSingle) || (!is_double && !is_triple && !is_stereo(bits));
    // Each offset points into the bond, so both are added. For p1 = (100, 50) and p2 = (200, 50)
    // they are (20, 0) and (-20, 0), and the shortened line runs from (120, 50) to (180, 50).
    const Pt e1 = end_direction(p1, p2, 0.0), e2 = end_direction(p2, p1, 0.0);
    const Pt s1{p1.x + e1.x, p1.y + e1.y}, s2{p2.x + e2.x, p2.y + e2.y};
    // The wedge runs to the atom positions and ignores the shortened ends. A down or either bond
    // matches neither branch, yet still reaches the backbone test further down.
    if (bond_bit(bits, kBondStereoUp)) {
        plot_wedge(o, p1, p2, 5.0);
    } else if (!is_stereo(bits)) {
        if (single || is_triple) {
            o.circle_cm(p1.x, p1.y, 0.05f);
            o.circle_cm(p2.x, p2.y, 0.05f);
            line(o, s1.x, s1.y, s2.x, s2.y);
        }
        if (is_double || is_triple) {
            // The offset (-sin, cos) is at right angles to the bond. With phi = 0 and 100 device
            // units to the centimetre, nx is 0 and ny is 10, so a bond at y = 50 gets its lines at
            // y = 60 and y = 40. x and y are converted separately because their scales can differ.
            const double phi = std::atan2(static_cast<double>(p2.y - p1.y), static_cast<double>(p2.x - p1.x));
            // 0.1 cm in device units, the ends truncated only once offset.
            const double nx = -std::sin(phi) * 0.1 * o.cm_to_dev_x(1.0f);
            const double ny = std::cos(phi) * 0.1 * o.cm_to_dev_y(1.0f);
            auto at = [](int v, double d) { return truncate_held<int>(v + d); };
            line(o, at(s1.x, nx), at(s1.y, ny), at(s2.x, nx), at(s2.y, ny));
            line(o, at(s1.x, -nx), at(s1.y, -ny), at(s2.x, -nx), at(s2.y, -ny));
        }
    }
    // Stands outside the chain above, so the rings and turned lines are added to whatever the bond
    // has already been given.
    if (bond_bit(bits, kBondBackbone) && !bond_bit(bits, kBondCO)) {
        for (const Pt p : {p1, p2})
            for (float r : {0.03f, 0.055f, 0.06f}) o.circle_cm(p.x, p.y, r);
        // Both offsets start from p2 toward p1, and each is added to both atoms, so the lines run
        // parallel to the bond at its full length. For p1 = (100, 50) and p2 = (200, 50), f is
        // (-17, -9) and g is (-17, 9): the lines lie at y = 41 and y = 59, from x = 83 to x = 183.
        const Pt f = end_direction(p2, p1, 0.5), g = end_direction(p2, p1, -0.5);
        line(o, p1.x + f.x, p1.y + f.y, p2.x + f.x, p2.y + f.y);
        line(o, p1.x + g.x, p1.y + g.y, p2.x + g.x, p2.y + g.y);
    }
}

void plot_point_mark(const MolPlotOps& o, int mode, int kind, int x, int y, int s) {
    auto outline = [&o](int px, int py, int r) { o.circles(&px, &py, 1, r); };
    mol_point_mark(o, mode, kind, x, y, s, outline, o.filled_circle);
}

const char* name_of(const Molecule& m, int i) { return m.atom_names[i] != nullptr ? m.atom_names[i] : ""; }

// atom_count includes the trailing display points, so 120 points with an extra_count of 20 give
// 100 atoms. A negative extra_count is taken as 0, and one above the point count gives 0 atoms.
int atoms_of(const Molecule& m) {
    const int n = std::clamp(m.atom_count, 0, kMolMaxPoints);
    return std::clamp(n - std::max(m.extra_count, 0), 0, n);
}

void plot_point_marks(const MolPlotOps& o, const Molecule& m) {
    int colour = -1;
    for (int i = 0; i < atoms_of(m); ++i) {
        const int cell = atom_cell(&m, i);
        // A cell outside 0 to 35 has no palette entry; such a point uses its own point_colour.
        const int c = cell < 0 || cell >= kMolColourCells ? m.point_colour[i] : m.cell_palette[cell];
        if (c != colour) o.set_colour(colour = c);
        plot_point_mark(o, m.atom_mode, m.point_marker[i], m.screen_x[i], m.screen_y[i], m.marker_size);
        if (m.label_mode == 16) o.text(name_of(m, i), m.screen_x[i], m.screen_y[i]);
    }
}

void plot_notes(const MolPlotOps& o, const Molecule& m) {
    const int n = std::clamp(m.atom_count, 0, kMolMaxPoints);
    for (int i = 0; i < n; ++i) {
        const char* note = m.atom_labels[i];
        // One bit shared with label_mask is enough. The null test has to come before note[0],
        // since mol_init_display sets each atom_labels entry to null.
        if ((m.atom_flags[i] & static_cast<uint32_t>(m.label_mask)) == 0 || note == nullptr || note[0] == '\0')
            continue;
        o.text(note, m.screen_x[i] + kLabelOffset, m.screen_y[i] + kLabelOffset);
    }
}

void plot_names(const MolPlotOps& o, const Molecule& m, const std::uint8_t* marks) {
    const int n = std::clamp(m.atom_count, 0, kMolMaxPoints);
    for (int i = 0; i < n; ++i) {
        if ((m.atom_flags[i] & static_cast<uint32_t>(m.label_mask)) == 0) continue;
        if (marks != nullptr && marks[i] != 0) continue;
        o.text(name_of(m, i), m.screen_x[i] + kLabelOffset, m.screen_y[i] + kLabelOffset);
    }
}

// The axis frame dashed, with the tip names and the outline filled.
void plot_frame(const MolPlotOps& o, const Molecule& m) {
    const int n = std::clamp(m.atom_count, 0, kMolMaxPoints);
    const int base = atoms_of(m);
    // The frame points follow the atoms: the base at 0, three groups of a tip and two further
    // points at 1 to 9, and three more line ends at 10 to 12. Fewer than 13 extra points cannot
    // supply these indices.
    if (n - base < 13) return;
    const int* sx = m.screen_x;
    const int* sy = m.screen_y;
    o.set_colour(gr_foreground_colour());
    o.set_line_style(2);
    for (int axis = 0; axis < 3; ++axis) {
        const int tip = base + 1 + 3 * axis;
        const char* name = name_of(m, tip);
        if (name[0] != '\0') o.text(name, sx[tip], sy[tip]);
        line(o, sx[base], sy[base], sx[tip], sy[tip]);
        // Continues from the tip, where line() left the pen. A call that moves the pen between the
        // two would start this stroke elsewhere.
        o.line_to(sx[tip + 1], sy[tip + 1]);
        line(o, sx[tip], sy[tip], sx[tip + 2], sy[tip + 2]);
    }
    for (int k = 10; k <= 12; ++k) line(o, sx[base], sy[base], sx[base + k], sy[base + k]);
    // Points from 13 on are the outline, up to 76 of them: 53 extra points leave 40 for the
    // polygon. With fewer than three there is no area to fill.
    const int count = std::min(n - base - 13, 76);
    if (count >= 3) {
        std::vector<int16_t> poly(2 * static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) {
            poly[2 * k] = mol_trunc16(sx[base + 13 + k]);
            poly[2 * k + 1] = mol_trunc16(sy[base + 13 + k]);
        }
        o.set_colour(kFrameFillColour);
        o.fill_polygon(count, poly.data());
    }
    o.set_line_style(0);
}

void plot_title(const MolPlotOps& o, const GrRect& rect, const char* title) {
    if (title == nullptr || title[0] == '\0') return;
    o.font_bold();
    o.set_char_height(0.0f);
    o.text(title, rect.x + 10, rect.y + rect.h + 120);
}

// Origin, centre and projection of both plots.
void plot_begin(const MolPlotOps& o, const GrRect& rect, Molecule* m) {
    o.fill_mode(3);
    o.text_box(1, &rect);
    o.set_origin(0, 0);
    // Bonds, marks and names take their positions from screen_x and screen_y, so the projection
    // must come before them. The screen arrays and the centre keep the plot's values afterwards;
    // mol_plot_view puts back x, y and z alone.
    mol_project_screen(m, rect.x + rect.w / 2, rect.y + rect.h / 2);
}

bool plottable(const Molecule* m) {
    return m != nullptr && m->screen_x != nullptr && m->screen_y != nullptr && m->atom_flags != nullptr &&
           m->bond_atoms != nullptr && m->bond_bits != nullptr;
}

// --- simple_plot_mol -------------------------------------------------------------------------------

// The bond's ends moved clear of the labels of atoms the label mask names
// (character size cw x ch).
void clear_ends(const Molecule& m, int b, int cw, int ch, Pt* p1, Pt* p2) {
    const uint32_t mask = static_cast<uint32_t>(m.label_mask);
    int sx1 = 0, sy1 = 0, sx2 = 0, sy2 = 0;
    // Uses the bond's atoms as indices, so bond_points must have accepted the bond first. Both
    // shifts are worked out before either point moves; otherwise the second would be measured
    // against an already shifted end.
    if (m.atom_flags[m.bond_atoms[b].first] & mask) mol_label_shift(p1->x, p1->y, p2->x, p2->y, cw, ch, &sx1, &sy1);
    if (m.atom_flags[m.bond_atoms[b].second] & mask) mol_label_shift(p2->x, p2->y, p1->x, p1->y, cw, ch, &sx2, &sy2);
    *p1 = {p1->x + sx1, p1->y + sy1};
    *p2 = {p2->x + sx2, p2->y + sy2};
}

void draw_segments(const MolPlotOps& o, const std::vector<MolSegment>& s) {
    for (const MolSegment& l : s) line(o, l.x1, l.y1, l.x2, l.y2);
}

// The stereo kinds are tried first and return, so they run to the atom positions; only the other
// bonds have their ends cleared of labels. mol_bond_drawn is not asked here, unlike in plot_bond,
// so a bond it would hold back is drawn too.
void simple_bond(const MolPlotOps& o, const Molecule& m, int b, int d) {
    const BondSet& bits = m.bond_bits[b];
    Pt p1{}, p2{};
    if (!bond_points(m, b, &p1, &p2)) return;
    if (bond_bit(bits, kBondStereoUp)) {
        plot_wedge(o, p1, p2, 2.0 * d);
        return;
    }
    if (bond_bit(bits, kBondStereoDown)) {
        MolPointF bp{}, bm{};
        mol_base_corners(p1.x, p1.y, p2.x, p2.y, p2.x, p2.y, d, &bp, &bm);
        draw_segments(o, mol_hashed_strokes({double(p1.x), double(p1.y)}, bp, bm, d));
        return;
    }
    if (bond_bit(bits, kBondStereoEither)) {
        // The half-width does not fall below 5 units: d = 3 gives 5, d = 12 stays 12.
        const double w = std::max(d, 5);
        MolPointF ap{}, am{}, bp{}, bm{};
        mol_base_corners(p1.x, p1.y, p2.x, p2.y, p1.x, p1.y, w, &ap, &am);
        mol_base_corners(p1.x, p1.y, p2.x, p2.y, p2.x, p2.y, w, &bp, &bm);
        auto t = [](MolPointF p) { return MolPointF{double(mol_trunc16(p.x)), double(mol_trunc16(p.y))}; };
        draw_segments(o, mol_wavy_segments(t(ap), t(am), t(bp), t(bm), p2.x, p2.y, w, nullptr));
        return;
    }
    // The height in force during the bond loop sets the clearance; simple_plot_mol chooses the 0.2
    // cm for the names only after that loop.
    const float height = static_cast<float>(o.char_height());
    clear_ends(m, b, o.cm_to_dev_x(height), o.cm_to_dev_y(height), &p1, &p2);
    const bool is_double = bond_bit(bits, kBondDouble), is_triple = bond_bit(bits, kBondTriple);
    if (is_double || is_triple) {
        MolSegment lines[2];
        mol_double_lines(p1.x, p1.y, p2.x, p2.y, d, lines);
        draw_segments(o, {lines[0], lines[1]});
        if (!is_triple) return;
    }
    line(o, p1.x, p1.y, p2.x, p2.y);
}

void simple_names(const MolPlotOps& o, const Molecule& m, int fontx, int fonty) {
    const int n = std::clamp(m.atom_count, 0, kMolMaxPoints);
    for (int i = 0; i < n; ++i) {
        if ((m.atom_flags[i] & static_cast<uint32_t>(m.label_mask)) == 0) continue;
        const std::string text = mol_label_text(name_of(m, i), m.atom_flags[i], m.label_mask);
        o.move_to(m.screen_x[i] - fontx, m.screen_y[i] - fonty);
        o.text_here(text.c_str());
    }
}

}  // namespace

MolPlotOps mol_plot_ops_default() {
    // Entries without an assignment below stay null, and the plots call through the table without
    // testing, so a new member needs its line here.
    MolPlotOps o{};
    o.set_origin = plot_set_origin;
    o.move_to = plot_move_to;
    o.line_to = plot_line_to;
    o.text = plot_text;
    o.text_here = plot_text_here;
    o.circle_cm = plot_circle;
    o.circles = plot_circles;
    o.filled_circle = plot_filled_circle;
    o.marker_cross = plot_marker_cross;
    o.marker_plus = plot_marker_plus;
    o.marker_asterisk = plot_marker_asterisk;
    o.marker_triangle_up = plot_marker_triangle_up;
    o.marker_triangle_down = plot_marker_triangle_down;
    o.marker_diamond = plot_marker_diamond;
    o.marker_square = plot_marker_square;
    o.fill_polygon = plot_fill_polygon;
    o.set_colour = plot_set_colour;
    o.set_line_style = plot_set_line_style;
    o.reset_pen = plot_reset_pen;
    o.set_line_width_f = plot_set_line_width_f;
    o.font_bold = bold_op;
    o.set_char_height = plot_set_char_height;
    o.cm_to_dev_x = plot_cm_to_dev_x;
    o.cm_to_dev_y = plot_cm_to_dev_y;
    o.char_height = plot_char_height;
    o.char_width = plot_char_width;
    o.fill_mode = fill_mode_op;
    o.text_box = text_box_op;
    return o;
}

const MolPlotOps& mol_plot_ops() { return current_ops(); }

MolPlotOps mol_plot_ops_set(const MolPlotOps& ops) {
    const MolPlotOps before = current_ops();
    current_ops() = ops;
    return before;
}

void mol_plot(const GrRect& rect, Molecule* m, const std::uint8_t* marks, const char* title) {
    if (!plottable(m)) return;
    const MolPlotOps o = mol_plot_ops();
    plot_begin(o, rect, m);
    for (int b = 0; b < std::min(m->bond_count, kMolMaxBonds); ++b) plot_bond(o, *m, b);
    o.font_bold();
    o.set_char_height(0.16f);
    // atom_mode is tested as a bit, while label_mode below must equal 16. With the defaults of 0
    // and 32 a plot shows notes and no names.
    if (m->atom_mode & 16) plot_point_marks(o, *m);
    else plot_notes(o, *m);
    o.set_char_height(0.1f);
    o.reset_pen();
    if (m->label_mode == 16) plot_names(o, *m, marks);
    if (m->extra_count != 0) plot_frame(o, *m);
    plot_title(o, rect, title);
    o.text_box(0, &rect);
}

void simple_plot_mol(const GrRect& rect, Molecule* m, const char* title) {
    std::printf("simple_plot_mol: gw = %d %d %d %d\n", rect.x, rect.y, rect.w, rect.h);
    std::fflush(stdout);
    if (!plottable(m)) return;
    const MolPlotOps o = mol_plot_ops();
    o.fill_mode(3);
    o.text_box(1, &rect);
    o.set_origin(0, 0);
    o.set_line_width_f(0.5f);
    mol_project_screen(m, rect.x + rect.w / 2, rect.y + rect.h / 2);
    o.reset_pen();
    const int d = o.cm_to_dev_x(0.1f);
    for (int b = 0; b < std::min(m->bond_count, kMolMaxBonds); ++b) simple_bond(o, *m, b, d);
    o.set_char_height(0.2f);
    o.reset_pen();
    // Read after set_char_height(0.2f), so that the shift fits the size the names are drawn in.
    const int fontx = o.cm_to_dev_x(static_cast<float>(o.char_width())) / 2;
    const int fonty = o.cm_to_dev_y(static_cast<float>(o.char_height())) / 2;
    std::printf("d = %d\n", o.cm_to_dev_x(0.2f) / 2);
    std::printf("fontx = %d, fonty = %d\n", fontx, fonty);
    std::fflush(stdout);
    simple_names(o, *m, fontx, fonty);
    o.font_bold();
    o.set_char_height(0.1f);
    o.reset_pen();
    o.set_line_width_f(0.0f);
    plot_title(o, rect, title);
    o.text_box(0, &rect);
}

void mol_plot_view(MoMolManager* manager, const GrRect& rect, const char* title) {
    if (manager == nullptr || manager->current == nullptr || manager->count <= 0 || manager->file_type == 0) return;
    if (manager->view.w <= 0 || rect.w <= 0) return;
    Molecule* m = manager->current;
    // A view 800 wide plotted into a rect 2400 wide gives 3.
    const float factor = static_cast<float>(rect.w) / static_cast<float>(manager->view.w);
    // The coordinates are put back exactly afterwards: scaling back by
    // 1 / factor would leave a rounding drift that adds up over plots.
    std::vector<std::array<float, kMolMaxPoints>> saved(static_cast<std::size_t>(manager->count) * 3);
    // Slots 3 * i to 3 * i + 2 hold x, y and z of molecule i. current is read as the first of
    // count consecutive records; all of them are saved because mol_scale_all is given them all,
    // though only the first is plotted.
    for (int i = 0; i < manager->count; ++i) {
        std::copy(std::begin(m[i].x), std::end(m[i].x), saved[3 * i].begin());
        std::copy(std::begin(m[i].y), std::end(m[i].y), saved[3 * i + 1].begin());
        std::copy(std::begin(m[i].z), std::end(m[i].z), saved[3 * i + 2].begin());
    }
    mol_scale_all(m, manager->count, factor);
    if (m->type == kMolTypeMolFile) simple_plot_mol(rect, m, title);
    else mol_plot(rect, m, manager->marks, title);
    // Has to follow once mol_scale_all has run: a return placed between the two would leave the
    // view's coordinates scaled, and the next plot would scale them again.
    for (int i = 0; i < manager->count; ++i) {
        std::copy(saved[3 * i].begin(), saved[3 * i].end(), std::begin(m[i].x));
        std::copy(saved[3 * i + 1].begin(), saved[3 * i + 1].end(), std::begin(m[i].y));
        std::copy(saved[3 * i + 2].begin(), saved[3 * i + 2].end(), std::begin(m[i].z));
    }
}
