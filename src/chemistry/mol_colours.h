#pragma once
// Colours of molecule atoms and bond halves: colour indices (rows of a
// molecule's shade_cells) in four depth shades, and the palette index of
// every colour cell. The viewer draws with cell_palette[cell].
#include <cstdint>

#include "chemistry/mol_record.h"

// Colour indices of the bond-colour vocabulary.
inline constexpr int kMolGreen = 0;
inline constexpr int kMolYellow = 1;
inline constexpr int kMolBlue = 2;
inline constexpr int kMolRed = 3;
inline constexpr int kMolCyan = 4;
inline constexpr int kMolViolet = 5;
inline constexpr int kMolWhite = 7;
inline constexpr int kMolGrey = 8;
inline constexpr int kMolCarbon = 9;

// Name of the per-user bond-colour file in the session folder.
inline constexpr const char kBondColoursFile[] = "bond.colors";

// The 13 slot defaults, slot 0 first.
inline constexpr std::int32_t kBondColourDefaults[kMolBondColourSlots] = {3, 1, 4, 3, 2, 5, 0, 0, 2, 3, 1, 7, 8};

// Reads count colour names (white-space separated words) from file_name
// into slots: the first word sets slots[count - 1], the last slots[0]; an
// unknown word gives index 0. 0, or -1 when the file cannot be opened or
// holds fewer than count words (slots then unchanged).
int bond_colours_read(const char* file_name, std::int32_t* slots, int count);

// Fills the molecule's shade_cells and cell_palette tables.
void mol_init_shades(Molecule* m);

// Colour index of an atom from its flags: -1 without flags; hydrogen 7 (0 on
// a white background), carbon 9 (0 on a black background), oxygen 3,
// nitrogen 4, sulfur 1, phosphorus 5, anything else 0.
int element_colour(std::uint32_t atom_flags);

// Depth shade 0 .. 3 of z by the molecule's depth_limits (0 without depth
// cueing).
int mol_depth_shade(const Molecule* m, float z);

// The element colour of an atom in the shade of its z; -1 for an atom
// without flags.
int atom_cell(const Molecule* m, int atom);

// The colour cell of one half of a bond (end 1 the half at its first atom,
// end 2 at its second) in the shade of z.
int bond_end_cell(const Molecule* m, const BondSet& bits, int end, float z);

// Slot 0 (atom names) in the shade of z.
int colour_cell_slot0(const Molecule* m, float z);
