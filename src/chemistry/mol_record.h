#pragma once
// The molecule record: atoms with coordinates, names, element and role flags,
// residues and charges, bonds with a 64-bit attribute set each, and the
// display settings of the molecule viewer.
//
// A Molecule owns no memory. Its large per-atom arrays live in a
// MoleculeWorkArea supplied by the owner; mol_init_display points the
// record's pointer fields into it. A Molecule copied as a whole shares the
// work area of the one it was copied from.
//
// Both records are big (a Molecule about 250 KB, a work area 624 KB): owners
// keep them on the heap (std::make_unique value-initialises, i.e. zeroes).
#include <cstddef>
#include <cstdint>

// --- limits -------------------------------------------------------------------------

inline constexpr int kMolMaxPoints = 6144;    // atoms plus extra display points
inline constexpr int kMolMaxBonds = 6144;
inline constexpr int kMolMaxResidues = 1024;  // residue numbers 0 .. 1023
inline constexpr int kMolNameSize = 64;       // name buffer: 63 characters and the end
inline constexpr int kMolBondColourSlots = 13;
inline constexpr int kMolColourRows = 16;
inline constexpr int kMolShades = 4;
inline constexpr int kMolColourCells = 36;
inline constexpr int kMolListSize = 64;       // highlight_atoms, distance_pairs
inline constexpr std::uint16_t kMolListEnd = 0xFFFF;

// --- atom flags (one u32 per atom) ---------------------------------------------------

inline constexpr std::uint32_t kAtomPresent = 0x1;
inline constexpr std::uint32_t kAtomHydrogen = 0x2;
inline constexpr std::uint32_t kAtomBackbone = 0x4;
inline constexpr std::uint32_t kAtomBackboneH = 0x8;
inline constexpr std::uint32_t kAtomAlphaH = 0x40;     // protein "HA"
inline constexpr std::uint32_t kAtomAmideH = 0x80;     // protein "HN"
inline constexpr std::uint32_t kAtomBetaH = 0x800;     // protein, name begins with "HB"
inline constexpr std::uint32_t kAtomBackboneHeavy = 0x1000;
inline constexpr std::uint32_t kAtomCarbon = 0x2000;
inline constexpr std::uint32_t kAtomNitrogen = 0x4000;
inline constexpr std::uint32_t kAtomOxygen = 0x8000;
inline constexpr std::uint32_t kAtomSulfur = 0x10000;
inline constexpr std::uint32_t kAtomPhosphorus = 0x20000;
inline constexpr std::uint32_t kAtomChlorine = 0x40000;
inline constexpr std::uint32_t kAtomFluorine = 0x80000;
inline constexpr std::uint32_t kAtomBromine = 0x100000;

// --- bond attributes (bit numbers of a BondSet) --------------------------------------
//
// Bits 4 to 27 and 36 name the pair of elements a bond joins, the first
// named element being the bond's first atom unless kBondReversed is set.

inline constexpr int kBondResidueLink = 1;  // peptide C-N, nucleotide O3'-P
inline constexpr int kBondBackbone = 2;
inline constexpr int kBondCC = 4;
inline constexpr int kBondCN = 5;
inline constexpr int kBondCO = 7;
inline constexpr int kBondCS = 8;
inline constexpr int kBondPO = 9;
inline constexpr int kBondCH = 10;
inline constexpr int kBondNH = 11;
inline constexpr int kBondOH = 12;
inline constexpr int kBondSH = 13;
inline constexpr int kBondAromatic = 14;    // order 4 in a MOL file, cleared when resolved
inline constexpr int kBondNN = 17;
inline constexpr int kBondNO = 18;
inline constexpr int kBondCBr = 19;
inline constexpr int kBondPS = 20;
inline constexpr int kBondPN = 21;
inline constexpr int kBondCCl = 22;
inline constexpr int kBondSS = 23;
inline constexpr int kBondSO = 24;
inline constexpr int kBondSN = 25;
inline constexpr int kBondPF = 26;
inline constexpr int kBondCF = 27;
inline constexpr int kBondReversed = 28;    // first atom is the pair's second element
inline constexpr int kBondSingle = 29;
inline constexpr int kBondDouble = 30;
inline constexpr int kBondTriple = 31;
inline constexpr int kBondMainChain = 32;   // main-chain trace
inline constexpr int kBondStereoDown = 33;  // MOL stereo value 6
inline constexpr int kBondStereoEither = 34;  // MOL stereo value 4
inline constexpr int kBondStereoUp = 35;    // MOL stereo value 1
inline constexpr int kBondPC = 36;
// Outside the drawing mask: the bond had order 4 (aromatic) in the file; set
// by the molecule reader beside the resolution into single and double bonds.
inline constexpr int kBondFileAromatic = 37;

// A 64-bit set of bond attributes: bit n is bit n % 32 of word[n / 32].
// Single bits go through bitarr_set / bitarr_clear / bitarr_toggle /
// bitarr_test (toolkit/l_proc_lib.h) on word.
struct BondSet {
    std::uint32_t word[2] = {0, 0};
};

// The two atoms of a bond, 0-based atom indices.
struct BondAtoms {
    std::int32_t first = 0;
    std::int32_t second = 0;
};

// --- work area ------------------------------------------------------------------------

// The per-atom arrays a Molecule points into, in this order, 6144 entries
// each (638,976 bytes in all).
struct MoleculeWorkArea {
    BondAtoms bond_atoms[kMolMaxBonds];
    BondSet bond_bits[kMolMaxBonds];
    std::uint32_t atom_flags[kMolMaxPoints];
    std::int32_t atom_residue[kMolMaxPoints];
    std::int32_t screen_x[kMolMaxPoints];
    std::int32_t screen_y[kMolMaxPoints];
    float radius[kMolMaxPoints];
    float radius2[kMolMaxPoints];
    char names[kMolMaxPoints][kMolNameSize];
};
inline constexpr std::size_t kMoleculeWorkAreaBytes = 638976;
static_assert(sizeof(MoleculeWorkArea) == kMoleculeWorkAreaBytes);

// --- the record -------------------------------------------------------------------------

// Kinds of source (Molecule::type).
inline constexpr int kMolTypeProtein = 1;   // PDB/XPLOR coordinates
inline constexpr int kMolTypeNucleic = 2;   // PDB/XPLOR coordinates
inline constexpr int kMolTypeMolFile = 8;
inline constexpr int kMolTypeSdFile = 16;

struct Molecule {
    std::int32_t type = 0;         // kind of source, set by the caller before reading
    std::int32_t sd_record = 0;    // 1-based SD record number
    std::int32_t atom_count = 0;   // points in use, atoms first
    std::int32_t bond_count = 0;
    std::int32_t extra_count = 0;  // trailing display points that are not atoms
    float x[kMolMaxPoints] = {};
    float y[kMolMaxPoints] = {};
    float z[kMolMaxPoints] = {};   // sign opposite to the file's
    std::int32_t point_colour[kMolMaxPoints] = {};
    std::int32_t point_marker[kMolMaxPoints] = {};
    BondAtoms* bond_atoms = nullptr;
    BondSet* bond_bits = nullptr;
    std::uint32_t* atom_flags = nullptr;
    std::int32_t* screen_x = nullptr;
    std::int32_t* screen_y = nullptr;
    std::int32_t* atom_residue = nullptr;  // the entry after the last atom holds -1
    char* atom_names[kMolMaxPoints] = {};  // each a kMolNameSize buffer of the work area
    char* atom_labels[kMolMaxPoints] = {};
    std::uint8_t residue_marks[kMolMaxResidues] = {};
    // [0] the residue number of the last atom read; [r] the code of residue r or -1.
    std::int32_t residue_codes[kMolMaxResidues] = {};
    std::int32_t charges[kMolMaxPoints] = {};
    std::int32_t bond_colours[kMolBondColourSlots] = {};  // colour index per slot
    std::int32_t shade_cells[kMolColourRows][kMolShades] = {};
    std::int32_t cell_palette[kMolColourCells] = {};
    std::int32_t display_flags = 0;
    std::int32_t display_flags2 = 0;
    std::int32_t depth_cue = 0;
    std::int32_t frame_fill = 0;
    std::int32_t label_mode = 0;
    std::int32_t label_mask = 0;
    std::int32_t current_residue = 0;
    std::int32_t selected_residue_code = 0;
    std::int32_t first_residue = 0;
    std::int32_t last_residue = 0;
    std::uint16_t highlight_atoms[kMolListSize] = {};  // ended by 0xFFFF
    std::uint16_t distance_pairs[kMolListSize] = {};   // ended by 0xFFFF
    std::int32_t marker_size = 0;
    std::int32_t atom_mode = 0;
    float depth_limits[3] = {};
    float scale = 0.0f;
    float rotation[16] = {};
    float* model_x = nullptr;
    float* model_y = nullptr;
    float* model_z = nullptr;
    float* radius = nullptr;
    float* radius2 = nullptr;
    std::int32_t dimension = 0;    // 2 flat drawing, 4 three-dimensional
    std::int32_t centre_x = 0;
    std::int32_t centre_y = 0;
    std::int32_t extra_line_count = 0;
    const void* extra_lines = nullptr;
    std::int32_t display_flags3 = 0;
};

// --- operations -----------------------------------------------------------------------

// Sets up a molecule before a reader fills it: display defaults, the bond
// colours of the per-user file "bond.colors" (defaults when it cannot be
// read), the shade and palette tables, the pointers into area, highlight and
// distance lists emptied, rotation the identity, charges 0. Null arguments
// are ignored.
void mol_init_display(Molecule* m, MoleculeWorkArea* area);

// The common end of both readers: type, atom_count = n, bond_count = 0,
// residue_codes[0] = last, atom_residue[n] = -1, and the residue range:
// first_residue the smallest r in 1 .. last whose code is not -1 (last + 1
// when none), current_residue first - 1, last_residue = last, marker_size 0.
void mol_finish_read(Molecule* m, int n, int last, int type);

// Bit value of flags for mol_copy_display_options: the others keep their
// label settings, highlights and distance pairs.
inline constexpr int kMolCopyKeepLabels = 2;
// Copies the display options of molecules[0] to molecules[1 .. count-1].
void mol_copy_display_options(Molecule* molecules, int count, int flags);

// screen_x / screen_y of every point from x / y truncated toward zero plus
// (cx, cy); centre_x, centre_y = cx, cy.
void mol_project_screen(Molecule* m, int cx, int cy);
// The same for n points (xs, ys) into the molecule's screen arrays (at most
// 6144); the centre is not stored.
void points_project_screen(Molecule* m, const float* xs, const float* ys, int n, int cx, int cy);

// Euclidean distance of atoms i and j in the current x, y, z.
double atom_distance(const Molecule* m, int i, int j);

// Adds the drawing mask (bits 1, 4, 5, 7-14, 17-27 and 36) to s.
void bond_mask_all(BondSet* s);
void bits_clear(BondSet* s);
// Sets the listed bit numbers in order up to the first 0.
void bits_set_list(BondSet* s, int b1, int b2 = 0, int b3 = 0, int b4 = 0, int b5 = 0);
// 1 when any listed bit before the first 0 is set in s, else 0.
int any_bit_set(const BondSet* s, int b1, int b2 = 0, int b3 = 0, int b4 = 0, int b5 = 0);
// 1 when bit n is set (bitarr_test on the set's words).
int bond_bit(const BondSet& s, int n);
