// Atoms, labels, highlights and the axis frame of a molecule drawing pass,
// and the pass's colour and stroke-buffer bookkeeping.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <unordered_map>
#include <string>
#include <vector>

#include "chemistry/mol_colours.h"
#include "chemistry/mol_draw_internal.h"
#include "chemistry/mol_manager.h"
#include "toolkit/l_gr_common.h"

namespace mol_draw_detail {

// --- the pass ---------------------------------------------------------------------------------

int DrawPass::points() const { return std::clamp(m_.atom_count, 0, kMolMaxPoints); }

// The extra points stand after the real atoms in the same arrays, so the atom loops stop here.
// With 120 points of which 20 are extra this gives 100; a negative extra count is taken as none.
int DrawPass::atoms() const { return std::clamp(m_.atom_count - std::max(m_.extra_count, 0), 0, points()); }

// Setting the colour goes through here so that repeated requests for the same index cost no
// toolkit call. Code that changes the drawing colour another way must call forget_colour.
void DrawPass::use_colour(int index) {
    if (index == colour_) return;
    ops_.set_colour(index);
    colour_ = index;
}

// The cell is not range-checked here; draw_bond rejects bonds with a cell outside the table first.
// Flushing as soon as the buffer is full leaves room for the next stroke at each entry.
void DrawPass::add(int cell, int x1, int y1, int x2, int y2) {
    int& n = counts_[static_cast<std::size_t>(cell)];
    int32_t* s = strokes_[static_cast<std::size_t>(cell)].data() + 4 * n;
    s[0] = x1;
    s[1] = y1;
    s[2] = x2;
    s[3] = y2;
    if (++n >= kStrokeCapacity) flush(cell);
}

// Flushing ahead keeps a run of n strokes in one toolkit call: below this limit, add cannot reach
// capacity halfway through the run.
void DrawPass::make_room(int cell, int n) {
    if (counts_[static_cast<std::size_t>(cell)] + n >= kStrokeCapacity) flush(cell);
}

// An empty cell returns before its colour is set, so flush_all changes colour only for cells that
// have strokes waiting.
void DrawPass::flush(int cell) {
    int& n = counts_[static_cast<std::size_t>(cell)];
    if (n == 0) return;
    use_cell(cell);
    ops_.segments(strokes_[static_cast<std::size_t>(cell)].data(), n);
    n = 0;
}

// Strokes short of a full buffer are still waiting when the last bond is done, so draw_bonds has
// to end with this call. They come out in cell order, not in bond order.
void DrawPass::flush_all() {
    for (int cell = 0; cell < kMolColourCells; ++cell) flush(cell);
}

namespace {

const char* name_of(const Molecule& m, int i) { return m.atom_names[i] != nullptr ? m.atom_names[i] : ""; }

uint32_t label_bits(const Molecule& m) { return static_cast<uint32_t>(m.label_mask); }

// The dot cloud of atom i: the unit sphere of radius r around its model
// position, turned by the view matrix, as single pixels.
void dot_cloud(DrawPass& pass, int i, float r) {
    const Molecule& m = pass.molecule();
    if (m.model_x == nullptr || m.model_y == nullptr || m.model_z == nullptr) return;
    const MolDotSphere& u = mol_dot_sphere();
    const float* M = m.rotation;
    const double X = m.model_x[i], Y = m.model_y[i], Z = m.model_z[i];
    const double base_x = X * M[0] + Y * M[4] + Z * M[8] + M[12] + m.centre_x;
    // The model's y runs up and the window's down, so the position is subtracted from the target
    // height.
    const double base_y = pass.height() - M[13] - m.centre_y - (X * M[1] + Y * M[5] + Z * M[9]);
    const int n = std::clamp(u.count, 0, kMolSphereCapacity);
    std::vector<int16_t> pts(2 * static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const double ux = u.x[k], uy = u.y[k], uz = u.z[k];
        pts[2 * k] = mol_trunc16(r * (M[0] * ux + M[4] * uy + M[8] * uz) + base_x);
        pts[2 * k + 1] = mol_trunc16(r * (M[1] * ux + M[5] * uy + M[9] * uz) + base_y);
    }
    if (n > 0) pass.ops().points(pts.data(), n);
}

void point_mark(const MolDrawOps& o, int mode, int kind, int x, int y, int s) {
    mol_point_mark(o, mode, kind, x, y, s, o.circle_outline, o.filled_circle);
}

// A list entry that names a point, or -1 (the list ends there).
int list_atom(const DrawPass& pass, std::uint16_t entry) {
    // An index beyond the last point ends the list just as the end mark does, so entries after it
    // are not drawn.
    return entry == kMolListEnd || entry >= pass.points() ? -1 : static_cast<int>(entry);
}

}  // namespace

// --- labels -------------------------------------------------------------------------------------

void draw_notes(DrawPass& pass) {
    const Molecule& m = pass.molecule();
    for (int i = 0; i < pass.points(); ++i) {
        const char* note = m.atom_labels[i];
        // An atom takes part when its flags share at least one bit with the label mask.
        if ((m.atom_flags[i] & label_bits(m)) == 0 || note == nullptr || note[0] == '\0') continue;
        pass.use_colour(gr_foreground_colour());
        pass.ops().text(note, m.screen_x[i] + 8, m.screen_y[i]);
    }
}

void draw_names(DrawPass& pass) {
    const Molecule& m = pass.molecule();
    const int cw = g_draw_geometry.char_width, ch = g_draw_geometry.char_height;
    for (int i = 0; i < pass.points(); ++i) {
        if ((m.atom_flags[i] & label_bits(m)) == 0 || pass.marked(i)) continue;
        const int cell = colour_cell_slot0(&m, m.z[i]);
        // Without a valid colour cell the name is left out altogether.
        if (cell < 0 || cell >= kMolColourCells) continue;
        pass.use_cell(cell);
        std::string text = mol_label_text(name_of(m, i), m.atom_flags[i], m.label_mask);
        // The charge goes in front in brackets: a shown name "N" with charge +2 becomes "(2+)N".
        if (m.charges[i] != 0) text = "(" + mol_charge_text(m.charges[i]) + ")" + text;
        // The offset is half of one character, whatever the length of the text.
        pass.ops().text(text.c_str(), m.screen_x[i] - cw / 2, m.screen_y[i] - ch / 2);
    }
}

// Runs only when names are off, since draw_names puts the charge into the label itself. The label
// mask plays no part, and the text takes whatever colour is in force.
void draw_charges(DrawPass& pass) {
    const Molecule& m = pass.molecule();
    for (int i = 0; i < pass.points(); ++i)
        if (m.charges[i] != 0) pass.ops().text(mol_charge_text(m.charges[i]).c_str(), m.screen_x[i], m.screen_y[i]);
}

// --- atoms --------------------------------------------------------------------------------------

void draw_atom_markers(DrawPass& pass) {
    const Molecule& m = pass.molecule();
    for (int i = 0; i < pass.atoms(); ++i) {
        // The factor decides whether an element is marked at all, but it sets the size only for
        // dot clouds; circles and discs use marker_size.
        const float factor = mol_marker_factor(m.atom_flags[i]);
        if (factor == 0.0f) continue;
        const int cell = atom_cell(&m, i);
        if (cell < 0 || cell >= kMolColourCells) continue;
        pass.use_cell(cell);
        // The lowest bit wins when several are set. Mode 4 matches none of these branches, as its
        // outlines were drawn earlier in the pass.
        if (m.atom_mode & 1) pass.ops().circle_outline(m.screen_x[i], m.screen_y[i], m.marker_size);
        else if (m.atom_mode & 2) pass.ops().filled_circle(m.screen_x[i], m.screen_y[i], m.marker_size);
        else if (m.atom_mode & 8) dot_cloud(pass, i, factor);
    }
}

void draw_point_marks(DrawPass& pass) {
    const Molecule& m = pass.molecule();
    for (int i = 0; i < pass.atoms(); ++i) {
        const int cell = atom_cell(&m, i);
        // A point without a valid cell is still drawn, in its own colour, whereas
        // draw_atom_markers skips such an atom.
        pass.use_colour(cell < 0 || cell >= kMolColourCells ? m.point_colour[i] : m.cell_palette[cell]);
        point_mark(pass.ops(), m.atom_mode, m.point_marker[i], m.screen_x[i], m.screen_y[i], m.marker_size);
        if (m.label_mode == 16) pass.ops().text(name_of(m, i), m.screen_x[i], m.screen_y[i]);
    }
}

void draw_highlights(DrawPass& pass) {
    const Molecule& m = pass.molecule();
    const MolDrawOps& o = pass.ops();
    for (int k = 0; k < kMolListSize; ++k) {
        const int a = list_atom(pass, m.highlight_atoms[k]);
        if (a < 0) break;
        pass.use_colour(gr_foreground_colour());
        for (int r : {2, 4, 6}) o.circle_outline(m.screen_x[a], m.screen_y[a], r);
        o.text(name_of(m, a), m.screen_x[a] + 8, m.screen_y[a]);
    }
    // Entries are read two at a time, and one invalid end stops the whole list.
    for (int k = 0; k + 1 < kMolListSize; k += 2) {
        const int a = list_atom(pass, m.distance_pairs[k]), b = list_atom(pass, m.distance_pairs[k + 1]);
        if (a < 0 || b < 0) break;
        pass.use_colour(gr_foreground_colour());
        o.move_to(m.screen_x[a], m.screen_y[a]);
        o.line_to(m.screen_x[b], m.screen_y[b]);
        // The way back ends one pixel to the left of the start, which thickens the line at that
        // end unless it is horizontal.
        o.line_to(m.screen_x[a] - 1, m.screen_y[a]);
    }
}

// --- the axis frame of point displays -------------------------------------------------------

void draw_frame(DrawPass& pass) {
    // The extra points have a fixed layout counted from base: 0 is the origin, 1, 4 and 7 are the
    // axis tips, each followed by the two ends of its arrowhead, 10 to 12 are the ends of three
    // more lines from the origin, and 13 onward are the corners of the fill polygon. Fewer than 13
    // extra points draw nothing.
    const Molecule& m = pass.molecule();
    const MolDrawOps& o = pass.ops();
    const int base = pass.atoms();
    if (pass.points() - base < 13) return;
    const int* sx = m.screen_x;
    const int* sy = m.screen_y;
    pass.use_colour(gr_foreground_colour());
    o.set_line_style(1);
    const int origin = base;
    for (int axis = 0; axis < 3; ++axis) {
        const int tip = base + 1 + 3 * axis;
        const char* name = name_of(m, tip);
        if (name[0] != '\0') o.text(name, sx[tip], sy[tip]);
        o.move_to(sx[origin], sy[origin]);
        o.line_to(sx[tip], sy[tip]);
        o.line_to(sx[tip + 1], sy[tip + 1]);
        o.move_to(sx[tip], sy[tip]);
        o.line_to(sx[tip + 2], sy[tip + 2]);
    }
    for (int k = 10; k <= 12; ++k) {
        o.move_to(sx[origin], sy[origin]);
        o.line_to(sx[base + k], sy[base + k]);
    }
    // The line style is not tracked by the pass, so it is put back before any return below.
    o.set_line_style(0);
    if (m.frame_fill == 0) return;
    // At most 76 corners are used, and fewer than 3 make no polygon.
    const int n = std::min(pass.points() - base - 13, 76);
    if (n < 3) return;
    std::vector<int16_t> poly(2 * static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        poly[2 * k] = mol_trunc16(sx[base + 13 + k]);
        poly[2 * k + 1] = mol_trunc16(sy[base + 13 + k]);
    }
    o.set_xor_mode();
    // Xor mode alters the drawing state without use_colour knowing, so a later request for the
    // remembered index must not be skipped.
    pass.forget_colour();
    o.fill_polygon(n, poly.data());
}

// --- van der Waals outlines ---------------------------------------------------------------------

namespace {

// Points by square cells of twice the largest radius, so that the circles
// overlapping a point's circle lie in its cell and the eight around it.
class OutlineGrid {
public:
    OutlineGrid(const Molecule& m, int n) : m_(m) {
        float largest = 0.0f;
        for (int i = 0; i < n; ++i) largest = std::max(largest, m.radius[i]);
        // The lower limit of 1 keeps cell_of from dividing by zero when the radii are all 0. With
        // a largest radius of 15 the cells are 30 wide, and overlapping circles have centres less
        // than 30 apart.
        size_ = std::max(2.0 * largest, 1.0);
        for (int i = 0; i < n; ++i) cells_[key(cell_of(m.x[i]), cell_of(m.y[i]))].push_back(i);
    }
    // The points after position `rank` of the depth order whose circles
    // overlap point i's.
    void candidates(int i, const std::vector<int>& rank, std::vector<int>* out) const {
        // The caller reuses one vector for all atoms, so the previous atom's entries must go
        // first.
        out->clear();
        const long long cx = cell_of(m_.x[i]), cy = cell_of(m_.y[i]);
        for (long long gx = cx - 1; gx <= cx + 1; ++gx)
            for (long long gy = cy - 1; gy <= cy + 1; ++gy) {
                const auto found = cells_.find(key(gx, gy));
                if (found == cells_.end()) continue;
                for (int j : found->second) {
                    // Ranks rise with z, so only points in front remain; the equality also drops
                    // point i itself.
                    if (rank[j] <= rank[i]) continue;
                    const double rr = static_cast<double>(m_.radius[i]) + m_.radius[j];
                    const double dx = static_cast<double>(m_.x[i]) - m_.x[j];
                    const double dy = static_cast<double>(m_.y[i]) - m_.y[j];
                    // Comparing squares avoids a root, and circles that merely touch do not count
                    // as overlapping.
                    if (rr * rr > dx * dx + dy * dy) out->push_back(j);
                }
            }
    }

private:
    long long cell_of(float v) const {
        // Floor keeps the cells equally wide across zero: with size 30, x = -5 falls in cell -1
        // and x = 5 in cell 0.
        const double c = std::floor(static_cast<double>(v) / size_);
        // NaN fails to equal itself and goes to cell 0, because converting it to an integer is
        // undefined.
        if (!(c == c)) return 0;
        // The limits keep the conversion valid and the product in key, about 4e18, within 64 bits.
        return static_cast<long long>(std::clamp(c, -1e9, 1e9));
    }
    // The factor is larger than the whole span of gy, about 2e9, so two different cells cannot
    // share a key.
    static long long key(long long gx, long long gy) { return gx * 4000000007LL + gy; }
    const Molecule& m_;
    double size_ = 1.0;
    std::unordered_map<long long, std::vector<int>> cells_;
};

bool point_covered(const Molecule& m, const std::vector<int>& candidates, double px, double py) {
    // The test uses the same truncated position that outline_atom draws.
    const double tx = std::trunc(px), ty = std::trunc(py);
    for (int j : candidates) {
        const double dx = tx - m.x[j], dy = ty - m.y[j];
        if (dx * dx + dy * dy < m.radius2[j]) return true;
    }
    return false;
}

// The visible runs of atom i's circle as polylines; a visible last direction
// is joined to the first.
void outline_atom(DrawPass& pass, int i, const std::vector<int>& candidates) {
    // The circle is walked direction by direction. Visible points gather in run, and a covered one
    // ends it, so a partly hidden circle comes out as separate arcs.
    const Molecule& m = pass.molecule();
    const MolDirectionTable& dir = mol_direction_table();
    const int h = pass.height();
    std::vector<int16_t> run;
    int16_t first[2] = {0, 0};
    auto draw_run = [&] {
        // Two values make one point, so a run needs four values to form a line; a lone visible
        // point draws nothing here.
        if (run.size() >= 4) pass.ops().polyline_window(static_cast<int>(run.size() / 2), run.data());
        run.clear();
    };
    for (int k = 0; k < kMolDirections; ++k) {
        const double px = m.x[i] + m.radius[i] * dir.cos[k], py = m.y[i] + m.radius[i] * dir.sin[k];
        const int16_t wx = mol_trunc16(m.centre_x + std::trunc(px));
        const int16_t wy = mol_trunc16(h - m.centre_y - std::trunc(py));
        if (k == 0) first[0] = wx, first[1] = wy;
        const bool visible = !point_covered(m, candidates, px, py);
        if (visible) {
            run.push_back(wx);
            run.push_back(wy);
        } else {
            draw_run();
        }
        // No covered direction follows the last one, so the open run is drawn here. A fully
        // visible circle is thus one long polyline plus a two-point piece that closes it.
        if (k == kMolDirections - 1) {
            draw_run();
            if (visible) {
                const int16_t join[4] = {wx, wy, first[0], first[1]};
                pass.ops().polyline_window(2, join);
            }
        }
    }
}

}  // namespace

void draw_vdw_outlines(DrawPass& pass) {
    const Molecule& m = pass.molecule();
    if (m.radius == nullptr || m.radius2 == nullptr) return;
    const int n = pass.points();
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // Sorting runs from the smallest z to the largest, and larger z hides smaller. The stable sort
    // settles equal depths by index, so of two such points the later one covers the earlier.
    std::stable_sort(order.begin(), order.end(), [&m](int a, int b) { return m.z[a] < m.z[b]; });
    std::vector<int> rank(static_cast<std::size_t>(n));
    // Rank is the inverse of order: the order 2, 0, 1 gives point 2 rank 0, point 0 rank 1 and
    // point 1 rank 2.
    for (int q = 0; q < n; ++q) rank[static_cast<std::size_t>(order[static_cast<std::size_t>(q)])] = q;
    const OutlineGrid grid(m, n);
    std::vector<int> candidates;
    for (const int i : order) {
        const int cell = atom_cell(&m, i);
        // A point skipped for lack of a colour is still in the grid and goes on hiding those
        // behind it.
        if (cell < 0 || cell >= kMolColourCells) continue;
        pass.use_cell(cell);
        grid.candidates(i, rank, &candidates);
        outline_atom(pass, i, candidates);
    }
}

}  // namespace mol_draw_detail
