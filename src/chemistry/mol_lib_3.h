#pragma once
// Proteins and nucleic acids from PDB/XPLOR coordinate files: the atoms with
// their names, flags and residues, the residue codes, and the bonds built
// residue by residue from the atom names.
#include <span>

struct Molecule;

// Residue codes: 1-21 amino acids (21 pyroglutamate), 22-26 nucleotides,
// 27 water; -1 no residue.
inline constexpr int kResidueNone = -1;
inline constexpr int kResidueFirstNucleotide = 22;
inline constexpr int kResidueLastNucleotide = 26;

// Reads a coordinate file into a molecule set up by mol_init_display.
// Types 8 (MOL) and 16 (SD) go to mol_read_molfile and give its result.
// Types 1 (protein) and 2 (nucleic acid) read the ATOM lines of a PDB/XPLOR
// file; an empty path becomes "pdb.file" (path should have room for a file
// name when no_ask is 0, which asks for the file first). 0; -2 when the file
// cannot be opened (message shown); -1 when no atom was read, a residue
// number is negative or 1024 or more, or the atom limit is reached. The file
// is closed on every return.
int mol_read_coordinates(Molecule* m, std::span<char> path, int no_ask, int type);

// Residue code of a three-letter name (compared by its first three
// characters, case-sensitive) and of a one-letter name, for the molecule
// type (1 protein, 2 nucleic acid); -1 for any other name or type.
int residue_code_3letter(const char* name, int type);
int residue_code_1letter(const char* name, int type);
// Text of a residue code: "   " for 0, the three-letter names, "TIP3",
// "***"; empty for every other code.
const char* residue_name(int code);

// Builds the bonds of a protein or nucleic acid read by mol_read_coordinates
// from its atom names, residue by residue (termini, links between
// consecutive residues, backbone, side chains, sugars and bases), then
// appends " <residue number>" to every atom name. MOL and SD molecules are
// left alone.
void mol_residue_bonds(Molecule* m);
