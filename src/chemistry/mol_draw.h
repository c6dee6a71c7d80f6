#pragma once
// Screen drawing of molecule views (mol_draw, mol_viewer_redraw and
// draw_molecule_window are declared with the view in chemistry/mol_manager.h
// and chemistry/mol_lib_2.h) and the bond geometry the molecule plots share.
//
// Every screen operation of a drawing pass goes through one table of
// drawing functions, the toolkit's by default; tests put a recording table
// in its place. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "chemistry/mol_record.h"
#include "toolkit/w_gr_lib.h"

// The screen operations a drawing pass uses (w_gr_lib.h has their meaning).
struct MolDrawOps {
    void (*set_colour)(int index);
    void (*set_xor_mode)();
    void (*set_line_style)(int style);
    void (*set_clip)(int x1, int y1, int x2, int y2);
    void (*clip_off)(int x1, int y1, int x2, int y2);
    void (*clear_rect)(const GrRect* rect);
    void (*draw_rect)(int x1, int y1, int x2, int y2);
    void (*move_to)(int x, int y);
    void (*line_to)(int x, int y);
    void (*segments)(const int32_t* segments, int n);      // window coordinates
    void (*points)(const int16_t* points, int n);          // window coordinates
    void (*polyline_window)(int n, const int16_t* points);  // window coordinates
    void (*fill_polygon)(int n, int16_t* points);          // filled and outlined
    void (*circle_outline)(int x, int y, int r);
    void (*filled_circle)(int x, int y, int r);
    void (*marker_cross)(int x, int y, int s);
    void (*marker_plus)(int x, int y, int s);
    void (*marker_asterisk)(int x, int y, int s);
    void (*marker_triangle_up)(int x, int y, int s);
    void (*marker_triangle_down)(int x, int y, int s);
    void (*marker_diamond)(int x, int y, int s);
    void (*marker_square)(int x, int y, int s);
    void (*text)(const char* text, int x, int y);
    void (*text_box)(const GrRect* rect, const char* text, int colour);
    void (*draw_to_pixmap)(int slot);
    void (*draw_to_window)();
    void (*pixmap_clear)(const GrRect* rect, int slot);
    void (*pixmap_show)(int slot);
    void (*pixmap_rect)(int slot, GrRect* rect_out);
    void (*copy_area)(const GrRect* src, const GrRect* dst, int src_slot, int dst_slot, int mode);
    int (*target_height)();
};

// The toolkit's operations.
MolDrawOps mol_draw_ops_default();
// The table in use.
const MolDrawOps& mol_draw_ops();
// Puts ops in place; returns the table it replaces.
MolDrawOps mol_draw_ops_set(const MolDrawOps& ops);

// --- bond geometry (shared with the plots) --------------------------------------------------

// Segments of strokes and zigzags, 16-bit-truncated integer ends.
struct MolSegment {
    int32_t x1, y1, x2, y2;
};

struct MolPointF {
    double x, y;
};

// The two corners of a wedge's base at (at_x, at_y), half-width w, for the
// bond (x1, y1) -> (x2, y2) (y up or down alike): vertical bonds (x2 ± w,
// y), horizontal ones (x ± 1, y ± w), others perpendicular to the bond.
void mol_base_corners(double x1, double y1, double x2, double y2, double at_x, double at_y, double w, MolPointF* plus,
                      MolPointF* minus);

// Shift of a bond end at (x, y) toward the other end (ox, oy) that keeps a
// label of character size cw x ch clear.
void mol_label_shift(int x, int y, int ox, int oy, int cw, int ch, int* sx, int* sy);

// The strokes of a hashed wedge from a to the base corners bp, bm (n of
// them, 2..20); strokes k < n / 2 belong to the first atom.
std::vector<MolSegment> mol_hashed_strokes(MolPointF a, MolPointF bp, MolPointF bm, double w);
// The zigzag of a wavy bond between the corner pairs ap, am (atom 1) and bp,
// bm (atom 2), ending at (ex, ey); n steps (2..10) and the last segment.
// Steps k < n / 2 belong to the first atom; *steps receives n.
std::vector<MolSegment> mol_wavy_segments(MolPointF ap, MolPointF am, MolPointF bp, MolPointF bm, int ex, int ey,
                                          double w, int* steps);

// The shown form of an atom name by the label mask: bit 0x40000000 cuts it
// before its first character up to '9'; bit 0x20000000 drops the leading
// capitals of H and C atoms and cuts the others; otherwise the whole name.
std::string mol_label_text(const char* name, uint32_t atom_flags, int32_t label_mask);

// Charge text: "2+" for +2, "+" for +1, "-" for -1, "" for 0.
std::string mol_charge_text(int32_t charge);

// Radius factor of an atom by its element flags for markers and clouds (H
// 1.0, C 1.7, O 1.5, N 1.6, S, P, Br 1.8, Cl 1.5, F 1.0), 0 for none.
float mol_marker_factor(uint32_t atom_flags);

// 1 when the bond's attribute set meets the drawing mask.
int mol_bond_drawn(const BondSet& bits);

// v truncated toward zero and kept to 16 bits (wrapping as the toolkit's
// 16-bit point arrays do; NaN gives 0).
int16_t mol_trunc16(double v);

// The two lines of a double bond at distance d on either side of (x1, y1)
// -> (x2, y2): x -+ d for vertical bonds, y +- d for horizontal ones, else
// the ends shifted perpendicular to the bond; 16-bit-truncated.
void mol_double_lines(int x1, int y1, int x2, int y2, int d, MolSegment out[2]);

// A point mark of a point display at (x, y), size s: with per-point kinds
// (mode bit 32) kind 0 a disc (mode bit 2) or an outline, 1 triangle down, 2
// cross, 4 plus, 8 diamond, 16 asterisk, 32 square, 64 triangle up, others
// nothing; without them bit 1 an outline, else bit 2 a disc. Ops is a table
// with the marker functions; outline and disc draw the circles.
template <class Ops, class Outline, class Disc>
void mol_point_mark(const Ops& o, int mode, int kind, int x, int y, int s, Outline outline, Disc disc) {
    if ((mode & 32) == 0) {
        if (mode & 1) outline(x, y, s);
        else if (mode & 2) disc(x, y, s);
        return;
    }
    switch (kind) {
        case 0: (mode & 2) ? disc(x, y, s) : outline(x, y, s); break;
        case 1: o.marker_triangle_down(x, y, s); break;
        case 2: o.marker_cross(x, y, s); break;
        case 4: o.marker_plus(x, y, s); break;
        case 8: o.marker_diamond(x, y, s); break;
        case 16: o.marker_asterisk(x, y, s); break;
        case 32: o.marker_square(x, y, s); break;
        case 64: o.marker_triangle_up(x, y, s); break;
        default: break;
    }
}
