// Colours of molecule atoms and bond halves.
#include "chemistry/mol_colours.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "toolkit/l_gr_common.h"

namespace {

// Turns an atom's element flags or a bond's kind bits, together with a depth, into a colour cell.
// The flags or bits first give a colour index, either straight from the element or through one of
// the molecule's bond_colours slots; that index picks a row of shade_cells and the depth shade
// picks the column. The cell lookups read shade_cells as it stands, so mol_init_shades has to fill
// it beforehand, along with cell_palette, which takes a cell on to its palette index. Colour names
// read from a file become the same kind of index.
struct ColourName {
    const char* name;
    int index;
};
constexpr ColourName kColourNames[] = {{"green", kMolGreen}, {"yellow", kMolYellow}, {"blue", kMolBlue},
                                       {"red", kMolRed},     {"cyan", kMolCyan},     {"violet", kMolViolet},
                                       {"white", kMolWhite}, {"grey", kMolGrey}};

int colour_of_name(const std::string& word) {
    for (const ColourName& c : kColourNames)
        if (word == c.name) return c.index;
    // An unknown word shares index 0 with "green", so a caller cannot tell a misspelt name from
    // that colour.
    return 0;
}

// First cell of each colour index's four shades; -1 for the rows left 0.
constexpr int kFirstCell[kMolColourRows] = {12, 16, 4, 8, 0, 20, -1, 28, 24, 32, -1, -1, -1, -1, -1, -1};

// Palette index of each colour cell.
int palette_of_cell(int cell) {
    if (cell < 8) return 128 + cell;
    // Cell 8 gives 136 and cell 19 gives 158. The ranges are tested in ascending order, so each
    // test relies on the ones before it having taken the lower cells.
    if (cell < 20) return 136 + 2 * (cell - 8);  // 8-11, 12-15, 16-19 run on in steps of 2
    if (cell < 24) return 168 + 2 * (cell - 20);
    if (cell < 28) return 160 + 2 * (cell - 24);
    // The row that starts at cell 28 is split here: its first two shades share entry 255, and
    // cells 30 and 31 give 163 and 165.
    if (cell < 30) return 255;
    if (cell < 32) return 163 + 2 * (cell - 30);
    return 2 * (cell - 32);
}

int cell_of(const Molecule* m, int index, int shade) {
    // An index outside the table falls back to row 0. The shade is not checked, so it must be 0 to
    // 3, as mol_depth_shade returns it.
    if (index < 0 || index >= kMolColourRows) index = 0;
    return m->shade_cells[index][shade];
}

// A slot holds a colour index rather than a cell, which is why it passes through cell_of and gets
// its range check.
int slot_cell(const Molecule* m, int slot, int shade) { return cell_of(m, m->bond_colours[slot], shade); }

// Kind bits and the element each names, in test order.
struct KindElement {
    int kind;
    std::uint32_t element;
};
constexpr KindElement kSecondElement[] = {
    {kBondCS, kAtomSulfur},    {kBondPS, kAtomSulfur},    {kBondSS, kAtomSulfur},    {kBondCC, kAtomCarbon},
    {kBondPC, kAtomCarbon},    {kBondCN, kAtomNitrogen},  {kBondNN, kAtomNitrogen},  {kBondPN, kAtomNitrogen},
    {kBondSN, kAtomNitrogen},  {kBondCH, kAtomHydrogen},  {kBondNH, kAtomHydrogen},  {kBondOH, kAtomHydrogen},
    {kBondSH, kAtomHydrogen},  {kBondCO, kAtomOxygen},    {kBondPO, kAtomOxygen},    {kBondNO, kAtomOxygen},
    {kBondSO, kAtomOxygen},    {kBondCBr, kAtomBromine},  {kBondCCl, kAtomChlorine}, {kBondPF, kAtomFluorine},
    {kBondCF, kAtomFluorine},
};
// Holds the other partner of each pair in kSecondElement: kBondPO gives phosphorus here and oxygen
// there. A new kind needs an entry in both tables, or one half of the bond falls back to slot 11.
constexpr KindElement kFirstElement[] = {
    {kBondCC, kAtomCarbon},     {kBondCN, kAtomCarbon},     {kBondCO, kAtomCarbon},     {kBondCS, kAtomCarbon},
    {kBondCH, kAtomCarbon},     {kBondCBr, kAtomCarbon},    {kBondCCl, kAtomCarbon},    {kBondCF, kAtomCarbon},
    {kBondNH, kAtomNitrogen},   {kBondNN, kAtomNitrogen},   {kBondNO, kAtomNitrogen},   {kBondPO, kAtomPhosphorus},
    {kBondPS, kAtomPhosphorus}, {kBondPN, kAtomPhosphorus}, {kBondPF, kAtomPhosphorus}, {kBondPC, kAtomPhosphorus},
    {kBondSH, kAtomSulfur},     {kBondSS, kAtomSulfur},     {kBondSO, kAtomSulfur},     {kBondSN, kAtomSulfur},
    {kBondOH, kAtomOxygen},
};

// The colour index of a bond half by its element pair, or -1 without kind.
template <std::size_t N>
int kind_colour(const BondSet& bits, const KindElement (&table)[N]) {
    // The first entry whose bit is set wins, so the table order decides when a bond carries
    // several kind bits.
    for (const KindElement& k : table)
        if (bond_bit(bits, k.kind)) return element_colour(k.element);
    return -1;
}

// The slot of a backbone bond by its kind.
int backbone_slot(const BondSet& bits) {
    // The order matters: a residue link that also has the CN bit gets slot 2, because the link bit
    // is tested last.
    if (bond_bit(bits, kBondCN) || bond_bit(bits, kBondCC)) return 2;
    if (bond_bit(bits, kBondCH) || bond_bit(bits, kBondNH)) return 4;
    if (bond_bit(bits, kBondCO) || bond_bit(bits, kBondPO)) return 3;
    if (bond_bit(bits, kBondResidueLink)) return 1;
    return 11;
}

}  // namespace

int bond_colours_read(const char* file_name, std::int32_t* slots, int count) {
    if (file_name == nullptr || slots == nullptr || count < 0) return -1;
    std::ifstream in(file_name);
    if (!in) return -1;
    // Words are collected here first, so a file that is too short leaves slots untouched.
    std::vector<std::int32_t> read;
    std::string word;
    while (static_cast<int>(read.size()) < count && in >> word) read.push_back(colour_of_name(word));
    if (static_cast<int>(read.size()) < count) return -1;
    // Fills from the end: with count 13 the first word goes to slots[12] and the last to slots[0].
    for (int k = 0; k < count; ++k) slots[count - 1 - k] = read[static_cast<std::size_t>(k)];
    return 0;
}

void mol_init_shades(Molecule* m) {
    if (m == nullptr) return;
    // A used row gets four consecutive cells, for example 8 to 11 for red. A row marked -1 gets
    // cell 0 in its four shades, which is also the first cell of cyan.
    for (int row = 0; row < kMolColourRows; ++row)
        for (int s = 0; s < kMolShades; ++s) m->shade_cells[row][s] = kFirstCell[row] < 0 ? 0 : kFirstCell[row] + s;
    for (int cell = 0; cell < kMolColourCells; ++cell) m->cell_palette[cell] = palette_of_cell(cell);
}

int element_colour(std::uint32_t flags) {
    if (flags == 0) return -1;
    // Hydrogen is tested first and so wins over other element bits. It switches to index 0 on a
    // white background, where white would not show; carbon does the same on black.
    if (flags & kAtomHydrogen) return gr_background_colour() == g_named_colours.white ? 0 : kMolWhite;
    if (flags & kAtomCarbon) return gr_background_colour() == g_named_colours.black ? 0 : kMolCarbon;
    if (flags & kAtomOxygen) return kMolRed;
    if (flags & kAtomNitrogen) return kMolCyan;
    if (flags & kAtomSulfur) return kMolYellow;
    if (flags & kAtomPhosphorus) return kMolViolet;
    return 0;
}

int mol_depth_shade(const Molecule* m, float z) {
    if (m->depth_cue == 0) return 0;
    // Written as a negated comparison so that a NaN depth also ends in shade 0. A z equal to a
    // limit belongs to the higher shade.
    if (!(z >= m->depth_limits[0])) return 0;
    if (z < m->depth_limits[1]) return 1;
    if (z < m->depth_limits[2]) return 2;
    return 3;
}

int atom_cell(const Molecule* m, int atom) {
    const int colour = element_colour(m->atom_flags[atom]);
    // The -1 has to be returned before cell_of, which would turn it into row 0.
    if (colour < 0) return -1;
    return cell_of(m, colour, mol_depth_shade(m, m->z[atom]));
}

int bond_end_cell(const Molecule* m, const BondSet& bits, int end, float z) {
    const int shade = mol_depth_shade(m, z);
    // Backbone and aromatic bonds take their slot colour before any element is looked at, so both
    // halves match when their depth shade is the same.
    if (bond_bit(bits, kBondBackbone)) return slot_cell(m, backbone_slot(bits), shade);
    if (bond_bit(bits, kBondAromatic)) return slot_cell(m, 5, shade);
    // End 1 reads the kind the other way round: without bit 28 its colour is
    // the pair's first element, with it the second.
    bool first_element = bond_bit(bits, kBondReversed) != 0;
    // For a CN bond without the reversed bit, end 1 takes the carbon colour and end 2 the nitrogen
    // colour; the bit swaps them.
    if (end == 1) first_element = !first_element;
    const int colour = first_element ? kind_colour(bits, kFirstElement) : kind_colour(bits, kSecondElement);
    if (colour < 0) return slot_cell(m, 11, shade);
    return cell_of(m, colour, shade);
}

int colour_cell_slot0(const Molecule* m, float z) { return slot_cell(m, 0, mol_depth_shade(m, z)); }
