#pragma once
// The state of one molecule drawing pass, shared by its source files.
#include <array>
#include <cstdint>

#include "chemistry/mol_draw.h"
#include "chemistry/mol_record.h"

namespace mol_draw_detail {

inline constexpr int kStrokeCapacity = 128;

// One pass: the molecule, its marks, the drawing height (window rows are
// height - y), the colour set last and one stroke buffer per colour cell.
class DrawPass {
public:
    DrawPass(const Molecule& m, const std::uint8_t* marks, int height)
        : m_(m), marks_(marks), height_(height), ops_(mol_draw_ops()) {}

    const Molecule& molecule() const { return m_; }
    const MolDrawOps& ops() const { return ops_; }
    int height() const { return height_; }
    // Atom i carries a mark (its name is not drawn).
    bool marked(int i) const { return marks_ != nullptr && marks_[i] != 0; }
    // Number of atoms: points without the trailing display points.
    int atoms() const;
    int points() const;

    // Sets the palette index unless it is the one set last.
    void use_colour(int index);
    void use_cell(int cell) { use_colour(m_.cell_palette[cell]); }
    // Forgets the colour set last (after drawing in another colour).
    void forget_colour() { colour_ = -1; }

    // Adds a segment (window coordinates) to the cell's buffer; a full buffer
    // is drawn at once.
    void add(int cell, int x1, int y1, int x2, int y2);
    // Draws the cell's buffer when count + n would reach the capacity.
    void make_room(int cell, int n);
    void flush(int cell);
    void flush_all();

private:
    const Molecule& m_;
    const std::uint8_t* marks_;
    int height_;
    const MolDrawOps ops_;
    int colour_ = -1;
    std::array<std::array<int32_t, 4 * kStrokeCapacity>, kMolColourCells> strokes_{};
    std::array<int, kMolColourCells> counts_{};
};

// Bonds of the pass into the stroke buffers (and wedges filled at once).
void draw_bonds(DrawPass& pass);
// Van der Waals outlines with hidden parts removed (atom mode 4).
void draw_vdw_outlines(DrawPass& pass);
void draw_notes(DrawPass& pass);
void draw_names(DrawPass& pass);
void draw_charges(DrawPass& pass);
void draw_atom_markers(DrawPass& pass);
void draw_point_marks(DrawPass& pass);
void draw_highlights(DrawPass& pass);
void draw_frame(DrawPass& pass);

}  // namespace mol_draw_detail
