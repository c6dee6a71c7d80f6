// Bonds of proteins and nucleic acids built from their atom names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "chemistry/mol_lib_3.h"
#include "chemistry/mol_record_support.h"

namespace {

using molrec_test::MoleculeTest;

// One residue of a generated coordinate file. The order of the names is the order of the atoms in
// the file, and the tests derive atom indices from it.
struct ResidueAtoms {
    const char* residue;
    int number;
    std::vector<const char*> names;
};

// A bond as names (before the residue numbers are appended) and its bits.
struct NamedBond {
    // Equality covers the direction of the bond and the exact list of bits, so {2, 5} and {5, 2}
    // would count as different.
    std::string a, b;
    std::vector<int> bits;
    bool operator==(const NamedBond&) const = default;
};

std::ostream& operator<<(std::ostream& os, const NamedBond& b) {
    os << b.a << "-" << b.b << " {";
    for (int n : b.bits) os << " " << n;
    return os << " }";
}

// The serial number runs on across residues, so an atom's index in the molecule is its serial
// minus 1. Positions lie on a straight line about 0.37 apart, unlike any real structure; the bonds
// the tests expect follow from the names and not from distances.
std::string residue_bonds_pdb(const std::vector<ResidueAtoms>& residues) {
    std::string text;
    int serial = 0;
    for (const ResidueAtoms& r : residues)
        for (const char* n : r.names) {
            char line[128];
            ++serial;
            std::snprintf(line, sizeof line, "ATOM  %5d  %-4s %-4s %4d    %8.3f%8.3f%8.3f  1.00  0.00\n", serial, n,
                          r.residue, r.number, 0.1 * serial, 0.2 * serial, 0.3 * serial);
            text += line;
        }
    return text + "END\n";
}

class ResidueBondsTest : public MoleculeTest {
protected:
    // Reads the residues and builds their bonds; the bonds by the atom
    // names as read.
    std::vector<NamedBond> build(const std::vector<ResidueAtoms>& residues, int type = kMolTypeProtein) {
        fresh();
        str_copy_n(path_, dir_.write("r.pdb", residue_bonds_pdb(residues)).c_str(), sizeof path_);
        // EXPECT instead of ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(mol_read_coordinates(mol_.get(), path_, 1, type), 0);
        std::vector<std::string> names;
        // The names are copied before the bonds are built, because mol_residue_bonds appends the
        // residue number to them: "CA" becomes "CA 1". Expected bonds can thus be written with the
        // plain names.
        for (int i = 0; i < mol_->atom_count; ++i) names.emplace_back(mol_->atom_names[i]);
        mol_residue_bonds(mol_.get());
        std::vector<NamedBond> out;
        for (int k = 0; k < mol_->bond_count; ++k) {
            const BondAtoms& p = mol_->bond_atoms[k];
            out.push_back({names[static_cast<std::size_t>(p.first)], names[static_cast<std::size_t>(p.second)],
                           bits_of(k)});
        }
        return out;
    }
    // The bonds as pairs of names, without bits.
    static std::vector<std::pair<std::string, std::string>> pairs(const std::vector<NamedBond>& bonds) {
        // For tests that check only which atoms are joined and in what order.
        std::vector<std::pair<std::string, std::string>> out;
        for (const NamedBond& b : bonds) out.emplace_back(b.a, b.b);
        return out;
    }
};

// Twelve atoms with indices 0 to 11, C being 10, so a residue that follows starts at index 12. The
// three HT hydrogens on N mark the start of a chain.
const ResidueAtoms kAla1 = {"ALA", 1, {"N", "HT1", "HT2", "HT3", "CA", "HA", "CB", "HB1", "HB2", "HB3", "C", "O"}};
// The end of a chain: OT1 and OT2 take the place of a single O.
const ResidueAtoms kGly2 = {"GLY", 2, {"N", "HN", "CA", "HA1", "HA2", "C", "OT1", "OT2"}};

TEST_F(ResidueBondsTest, DipeptideBondsInOrderWithTheirBits) {
    // The order is part of the expectation: backbone of residue 1, its side chain, the link to
    // residue 2, then residue 2. The link is entry 11 counted from 0 and has the bits {1, 2, 32}.
    // In this list the bonds of CB are the ones without bit 2.
    const std::vector<NamedBond> expected = {
        {"N", "HT1", {2, 11}},     {"N", "HT2", {2, 11}},    {"N", "HT3", {2, 11}},   {"N", "CA", {2, 5, 32}},
        {"CA", "HA", {2, 10}},     {"CA", "C", {2, 4, 32}},  {"C", "O", {2, 7}},      {"CA", "CB", {4}},
        {"CB", "HB1", {10}},       {"CB", "HB2", {10}},      {"CB", "HB3", {10}},     {"C", "N", {1, 2, 32}},
        {"N", "HN", {2, 11}},      {"N", "CA", {2, 5, 32}},  {"CA", "C", {2, 4, 32}}, {"CA", "HA1", {2, 10}},
        {"CA", "HA2", {2, 10}},    {"C", "OT1", {2, 7}},     {"C", "OT2", {2, 7}},
    };
    EXPECT_EQ(build({kAla1, kGly2}), expected);
    // The link joins residue 1's C (atom 10) to residue 2's N (atom 12).
    EXPECT_EQ(mol_->bond_atoms[11].first, 10);
    // N is the first atom of the second residue, right after the 12 atoms of the first.
    EXPECT_EQ(mol_->bond_atoms[11].second, 12);
    EXPECT_STREQ(mol_->atom_names[4], "CA 1");
    EXPECT_STREQ(mol_->atom_names[mol_->atom_count - 1], "OT2 2");
}

TEST_F(ResidueBondsTest, HydrogenRules) {
    // Leaves out each bond whose first atom is N, CA or C. That removes CA-CB along with the
    // backbone, so the lists below begin with the bonds that start at CB.
    auto side = [&](const ResidueAtoms& r) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& p : pairs(build({r})))
            if (p.first != "N" && p.first != "CA" && p.first != "C") out.push_back(p);
        return out;
    };
    using P = std::vector<std::pair<std::string, std::string>>;
    // Serine: HG before HG1.
    EXPECT_EQ(side({"SER", 1, {"N", "CA", "CB", "OG", "HG", "HG1"}}), (P{{"CB", "OG"}, {"OG", "HG"}}));
    // Without HG, the name HG1 is accepted in its place; in the case above, where both are
    // present, HG1 gets no bond.
    EXPECT_EQ(side({"SER", 1, {"N", "CA", "CB", "OG", "HG1"}}), (P{{"CB", "OG"}, {"OG", "HG1"}}));
    // Methyls by the three-hydrogen rule, with its fallback.
    EXPECT_EQ(side({"ALA", 1, {"N", "CA", "CB", "HB1", "HB2", "HB3"}}),
              (P{{"CB", "HB1"}, {"CB", "HB2"}, {"CB", "HB3"}}));
    // The hydrogens of CG1 come directly after its own bond and before CG2. CG2 has no hydrogens
    // here and gets just the bond to CB.
    EXPECT_EQ(side({"VAL", 1, {"N", "CA", "CB", "CG1", "HG11", "HG12", "HG13", "CG2"}}),
              (P{{"CB", "CG1"}, {"CG1", "HG11"}, {"CG1", "HG12"}, {"CG1", "HG13"}, {"CB", "CG2"}}));
    // None of HG11 to HG13 exists, so the shorter names HG1 to HG3 are attached to CG1. The absent
    // CG2 simply yields no bond.
    EXPECT_EQ(side({"VAL", 1, {"N", "CA", "CB", "CG1", "HG1", "HG2", "HG3"}}),
              (P{{"CB", "CG1"}, {"CG1", "HG1"}, {"CG1", "HG2"}, {"CG1", "HG3"}}));
    // Methylenes by the two-hydrogen rule.
    EXPECT_EQ(side({"SER", 1, {"N", "CA", "CB", "HB2", "HB3"}}), (P{{"CB", "HB2"}, {"CB", "HB3"}}));
    // HB2 comes first although HB1 precedes it in the file: the order follows the rule and not the
    // input. HB1 fills the second place, which HB3 has in the case above.
    EXPECT_EQ(side({"SER", 1, {"N", "CA", "CB", "HB1", "HB2"}}), (P{{"CB", "HB2"}, {"CB", "HB1"}}));
    // Nitrogen hydrogens are N-H bonds.
    const std::vector<NamedBond> lys =
        build({{"LYS", 1, {"N", "CA", "CB", "CG", "CD", "CE", "NZ", "HZ1", "HZ2", "HZ3"}}});
    // This residue has no C, so nothing follows the side chain and the last bond is that of the
    // last hydrogen on NZ.
    EXPECT_EQ(lys.back(), (NamedBond{"NZ", "HZ3", {11}}));
}

TEST_F(ResidueBondsTest, ValineWithoutHydrogens) {
    using P = std::vector<std::pair<std::string, std::string>>;
    // C-O is expected before the side chain although both atoms come last in the file; the bonds
    // follow the builder's order.
    EXPECT_EQ(pairs(build({{"VAL", 1, {"N", "CA", "CB", "CG1", "CG2", "C", "O"}}})),
              (P{{"N", "CA"}, {"CA", "C"}, {"C", "O"}, {"CA", "CB"}, {"CB", "CG1"}, {"CB", "CG2"}}));
}

TEST_F(ResidueBondsTest, StarredNucleotideNamesGiveTheSameBonds) {
    const ResidueAtoms primed = {"CYT", 1, {"P", "O1P", "O2P", "O5'", "C5'", "H5'", "H5''", "C4'", "H4'", "O4'",
                                            "C1'", "H1'", "N1", "C6", "H6", "C5", "H5", "C4", "N4", "H41",
                                            "H42", "N3", "C2", "O2", "C3'", "H3'", "C2'", "H2'", "H2''", "O3'"}};
    // Matches the primed list position by position, with H5' and H5'' as 1H5* and 2H5*, and H2'
    // and H2'' as 1H2* and 2H2*. The comparison by index depends on this, so a change to one list
    // has to be made in the other too.
    const ResidueAtoms starred = {"CYT", 1, {"P", "O1P", "O2P", "O5*", "C5*", "1H5*", "2H5*", "C4*", "H4*", "O4*",
                                             "C1*", "H1*", "N1", "C6", "H6", "C5", "H5", "C4", "N4", "H41",
                                             "H42", "N3", "C2", "O2", "C3*", "H3*", "C2*", "1H2*", "2H2*", "O3*"}};
    // Uses indices instead of names, since the spelling differs between the two lists while the
    // positions do not.
    auto index_bonds = [&](const ResidueAtoms& r) {
        build({r}, kMolTypeNucleic);
        std::vector<std::pair<std::pair<int, int>, std::vector<int>>> out;
        for (int k = 0; k < mol_->bond_count; ++k)
            out.push_back({{mol_->bond_atoms[k].first, mol_->bond_atoms[k].second}, bits_of(k)});
        return out;
    };
    const auto a = index_bonds(primed);
    // The sum of 31 fits the atom list: 30 connected atoms need 29 bonds, and the sugar ring and
    // the base ring add one each.
    EXPECT_EQ(a.size(), 18u + 8u + 5u);  // sugar and phosphate, ring, base
    EXPECT_EQ(index_bonds(starred), a);
}

TEST_F(ResidueBondsTest, NucleicAcidTerminiAndLink) {
    // Six atoms, indices 0 to 5, without a base, so what remains is the sugar chain with the
    // hydrogen at its start.
    const ResidueAtoms first = {"GUA", 1, {"H5T", "O5'", "C5'", "C4'", "C3'", "O3'"}};
    const ResidueAtoms second = {"ADE", 2, {"P", "O1P", "O2P", "O5'", "C5'", "C4'", "C3'", "O3'", "H3T"}};
    const std::vector<NamedBond> bonds = build({first, second}, kMolTypeNucleic);
    // front() and back() are undefined on an empty vector, so the test has to stop here if nothing
    // was built.
    ASSERT_FALSE(bonds.empty());
    EXPECT_EQ(bonds.front(), (NamedBond{"O5'", "H5T", {2, 12}}));
    EXPECT_EQ(bonds.back(), (NamedBond{"O3'", "H3T", {2, 12}}));
    int links = 0;
    for (const NamedBond& b : bonds)
        if (b.bits == std::vector<int>{1, 2, 32}) {
            // A link is recognised by its exact bits, the same {1, 2, 32} as between two amino
            // acids. Two residues can have just one, because the second has no successor.
            ++links;
            EXPECT_EQ(b, (NamedBond{"O3'", "P", {1, 2, 32}}));
        }
    EXPECT_EQ(links, 1);
    // The link runs from residue 1's O3' (atom 5) to residue 2's P (atom 6).
    for (int k = 0; k < mol_->bond_count; ++k)
        if (bits_of(k) == std::vector<int>{1, 2, 32}) {
            EXPECT_EQ(mol_->bond_atoms[k].first, 5);
            EXPECT_EQ(mol_->bond_atoms[k].second, 6);
        }
}

TEST_F(ResidueBondsTest, UnknownResiduesAndGaps) {
    // Four atoms that take indices 12 to 15 when placed after kAla1, which moves the following GLY
    // to index 16.
    const ResidueAtoms water = {"HOH", 2, {"C", "N", "CA", "O"}};  // names that would match a builder
    const ResidueAtoms gly3 = {"GLY", 3, kGly2.names};
    // Holds names without residue numbers, so the same list also fits a glycine numbered 3.
    const std::vector<NamedBond> reference = build({kAla1, kGly2});
    // A gap in the numbering changes nothing.
    EXPECT_EQ(build({kAla1, gly3}), reference);
    // An unrecognised residue between them gets no bonds and no link, and
    // GLY 3 its own builder.
    const std::vector<NamedBond> with_water = build({kAla1, water, gly3});
    // With water in between, only the link is missing: it is the bond that starts at C and has the
    // bits {1, 2, 32}. The atoms' neighbours in the file decide this, since the jump from number 1
    // to 3 alone kept the link.
    std::vector<NamedBond> expected;
    for (const NamedBond& b : reference)
        if (b.bits != std::vector<int>{1, 2, 32} || b.a != "C") expected.push_back(b);
    EXPECT_EQ(with_water, expected);
    for (int k = 0; k < mol_->bond_count; ++k) {
        // Checked by index, because the water uses names that also occur in the other residues and
        // a name could not tell them apart.
        EXPECT_FALSE(mol_->bond_atoms[k].first >= 12 && mol_->bond_atoms[k].first < 16) << k;
        EXPECT_FALSE(mol_->bond_atoms[k].second >= 12 && mol_->bond_atoms[k].second < 16) << k;
    }
    // Water after the last residue: that residue still gets its C terminus.
    EXPECT_EQ(build({kAla1, kGly2, {"TIP3", 3, {"OH2", "H1", "H2"}}}), reference);
}

TEST_F(ResidueBondsTest, MolfileMoleculesKeepTheirBondsAndNames) {
    const std::string mol = molrec_test::record("triad", molrec_test::kTriad, molrec_test::kTriadBonds);
    const std::string sd = dir_.write("keep.sdf", molrec_test::sd_entry(mol, "n", "triad"));
    // The molfile is read from text and the SD record from the file written above, as its record
    // 1. Both carry their own bonds, so the residue builder has to leave them alone.
    for (int type : {kMolTypeMolFile, kMolTypeSdFile}) {
        ASSERT_EQ(type == kMolTypeMolFile ? read_text(mol) : read(sd + ":1", kMolTypeSdFile), 0);
        // Names and bits are saved before the call, so that the checks compare the state before
        // and after it.
        std::vector<std::string> names;
        for (int i = 0; i < mol_->atom_count; ++i) names.emplace_back(mol_->atom_names[i]);
        const std::vector<std::vector<int>> bits = {bits_of(0), bits_of(1)};
        mol_residue_bonds(mol_.get());
        EXPECT_EQ(mol_->bond_count, 2) << type;
        EXPECT_EQ((std::vector<std::vector<int>>{bits_of(0), bits_of(1)}), bits) << type;
        // A residue molecule would now have numbers appended to its names; here each name has to
        // be unchanged.
        for (int i = 0; i < mol_->atom_count; ++i) EXPECT_EQ(mol_->atom_names[i], names[static_cast<std::size_t>(i)]);
    }
}

}  // namespace
