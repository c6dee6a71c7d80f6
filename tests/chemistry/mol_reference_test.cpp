// Our molecule readers compared with two independent toolkits:
// - generated MOL and SD records read by RDKit through python3, without
//   sanitising: atom count, bond pairs with their file orders, formal
//   charges and the element counts of the sum formula;
// - the residue bonds of committed peptide and nucleoside coordinates
//   against the bonds Open Babel perceives from the same geometry.
// One test; the part whose toolkit is missing is skipped with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "chemistry/mol_file.h"
#include "chemistry/mol_lib_3.h"
#include "chemistry/mol_record.h"
#include "chemistry/mol_record_support.h"
#include "toolkit/WUtils.h"
#include "toolkit/l_proc_lib.h"

namespace {

using molrec_test::MoleculeTest;

// One molecule as plain data, from which the input files are generated. Bonds and charges name
// atoms by their 1-based position in symbols, whereas the facts compared later use 0-based
// indices.
struct RefMolecule {
    const char* name;
    std::vector<const char*> symbols;
    std::vector<molrec_test::Bond> bonds;  // a, b, order (stereo 0)
    std::vector<std::pair<int, int>> charges;  // 1-based atom, charge
};

// Ring atoms 1..n with order-4 bonds, one hydrogen on each ring atom from
// first_h (1-based) on.
RefMolecule ref_ring(const char* name, std::vector<const char*> ring, int first_h) {
    // The symbols start as a copy of the ring, so ring atom i keeps number i and the hydrogens are
    // numbered from n + 1.
    RefMolecule m{name, ring, {}, {}};
    const int n = static_cast<int>(ring.size());
    // The last bond closes the ring: with n = 6 the pairs are 1-2, 2-3, 3-4, 4-5, 5-6 and 6-1.
    for (int i = 1; i <= n; ++i) m.bonds.push_back({i, i < n ? i + 1 : 1, 4, 0});
    for (int i = first_h; i <= n; ++i) {
        // The symbol has to be added before the bond, because the new size is then the 1-based
        // number of that hydrogen. In benzene the first one becomes atom 7 and gives the bond 1-7.
        m.symbols.push_back("H");
        m.bonds.push_back({i, static_cast<int>(m.symbols.size()), 1, 0});
    }
    return m;
}

// Between them the molecules use bond orders 1 to 4, positive and negative charges, and two-letter
// symbols. Some bonds name the higher atom first, such as {4, 1} in halomethane, so a reader that
// sorted the two ends would disagree with one that keeps them.
std::vector<RefMolecule> ref_molecules() {
    std::vector<RefMolecule> list = {
        {"ethanol",
         {"C", "C", "O", "H", "H", "H", "H", "H", "H"},
         {{1, 2, 1, 0}, {2, 3, 1, 0}, {1, 4, 1, 0}, {1, 5, 1, 0}, {1, 6, 1, 0}, {2, 7, 1, 0}, {2, 8, 1, 0}, {3, 9, 1, 0}},
         {}},
        {"acetate",
         {"C", "C", "O", "O", "H", "H", "H"},
         {{1, 2, 1, 0}, {2, 3, 2, 0}, {2, 4, 1, 0}, {1, 5, 1, 0}, {1, 6, 1, 0}, {1, 7, 1, 0}},
         {{4, -1}}},
        {"halomethane", {"C", "F", "Cl", "Br", "H"}, {{1, 2, 1, 0}, {1, 3, 1, 0}, {4, 1, 1, 0}, {5, 1, 1, 0}}, {}},
        {"methyl phosphate",
         {"P", "O", "O", "O", "O", "C", "H", "H", "H", "H", "H"},
         {{1, 2, 2, 0}, {1, 3, 1, 0}, {1, 4, 1, 0}, {1, 5, 1, 0}, {5, 6, 1, 0}, {3, 7, 1, 0}, {4, 8, 1, 0},
          {6, 9, 1, 0}, {6, 10, 1, 0}, {6, 11, 1, 0}},
         {}},
        {"nitromethane",
         {"C", "N", "O", "O", "H", "H", "H"},
         {{1, 2, 1, 0}, {2, 3, 2, 0}, {2, 4, 1, 0}, {1, 5, 1, 0}, {1, 6, 1, 0}, {1, 7, 1, 0}},
         {{2, 1}, {4, -1}}},
        {"ammonium", {"N", "H", "H", "H", "H"}, {{1, 2, 1, 0}, {1, 3, 1, 0}, {1, 4, 1, 0}, {5, 1, 1, 0}}, {{1, 1}}},
        {"acetonitrile",
         {"C", "C", "N", "H", "H", "H"},
         {{1, 2, 1, 0}, {2, 3, 3, 0}, {1, 4, 1, 0}, {1, 5, 1, 0}, {1, 6, 1, 0}},
         {}},
        {"methanethiol",
         {"C", "S", "H", "H", "H", "H"},
         {{1, 2, 1, 0}, {1, 3, 1, 0}, {1, 4, 1, 0}, {1, 5, 1, 0}, {2, 6, 1, 0}},
         {}},
    };
    list.push_back(ref_ring("benzene", {"C", "C", "C", "C", "C", "C"}, 1));
    // Starting at 2 leaves the hetero atom, which is ring atom 1, without a hydrogen. Pyridine
    // thus gets 6 + 5 = 11 atoms and 6 + 5 = 11 bonds.
    list.push_back(ref_ring("pyridine", {"N", "C", "C", "C", "C", "C"}, 2));
    list.push_back(ref_ring("thiophene", {"S", "C", "C", "C", "C"}, 2));
    list.push_back(ref_ring("furan", {"O", "C", "C", "C", "C"}, 2));
    return list;
}

// Turns the description into molfile text. The coordinates are only a pattern that gives each atom
// its own x value, not a real geometry: the fifth atom (i = 4) lands at 4.4, 0.7, 0.0. Bonds and
// charges are written out explicitly, so the positions need not be realistic.
std::string ref_molfile(const RefMolecule& r) {
    std::vector<molrec_test::Atom> atoms;
    for (std::size_t i = 0; i < r.symbols.size(); ++i)
        atoms.push_back({1.1 * static_cast<double>(i), 0.7 * static_cast<double>(i % 3), 0.3 * static_cast<double>(i % 2),
                         r.symbols[i]});
    std::string charges;
    // A neutral molecule gets no charge line. For nitromethane the line becomes "M  CHG  2   2   1
    // 4  -1": two entries, atom 2 with +1 and atom 4 with -1. All entries go on one line, and the
    // format allows at most eight there.
    if (!r.charges.empty()) {
        char text[16];
        std::snprintf(text, sizeof text, "M  CHG%3zu", r.charges.size());
        charges = text;
        for (const auto& [atom, q] : r.charges) {
            std::snprintf(text, sizeof text, " %3d %3d", atom, q);
            charges += text;
        }
        charges += "\n";
    }
    return molrec_test::record(r.name, atoms, r.bonds, charges);
}

// What both readers report of one molecule.
struct RefFacts {
    // Bonds and charges are plain vectors, so equality also demands the same bond order in the
    // file, the same direction of each bond and the same atom order.
    int atoms = 0;
    std::vector<std::vector<int>> bonds;  // first, second (0-based), file order
    std::vector<int> charges;
    std::map<std::string, int> elements;
    bool operator==(const RefFacts&) const = default;
};

// Lets a failed EXPECT_EQ print both sides readably; a double bond between the first two atoms
// shows as "0-1:2".
std::ostream& operator<<(std::ostream& os, const RefFacts& f) {
    os << f.atoms << " atoms, bonds";
    for (const auto& b : f.bonds) os << " " << b[0] << "-" << b[1] << ":" << b[2];
    os << ", charges";
    for (int q : f.charges) os << " " << q;
    os << ", elements";
    for (const auto& [e, n] : f.elements) os << " " << e << n;
    return os;
}

// Element counts of a sum formula such as "C2H3O2-" (charge marks dropped).
std::map<std::string, int> ref_formula_counts(const std::string& formula) {
    // Traced on "C2H3O2-": C takes 2, H takes 3, O takes 2, and the minus sign is skipped. In a
    // formula with "Br" the lowercase letter joins the capital before it, so it is not counted as
    // boron.
    std::map<std::string, int> counts;
    std::size_t i = 0;
    while (i < formula.size()) {
        // Anything that does not start a symbol is passed over, which also drops the digit of a
        // charge mark such as "+2".
        if (!std::isupper(static_cast<unsigned char>(formula[i]))) {
            ++i;
            continue;
        }
        std::string e(1, formula[i++]);
        while (i < formula.size() && std::islower(static_cast<unsigned char>(formula[i]))) e += formula[i++];
        int n = 0;
        while (i < formula.size() && std::isdigit(static_cast<unsigned char>(formula[i]))) n = 10 * n + (formula[i++] - '0');
        // A symbol without digits leaves n at 0 and stands for one atom. Adding instead of
        // assigning keeps the sum right if a symbol occurs twice.
        counts[e] += n == 0 ? 1 : n;
    }
    return counts;
}

// Builds from our molecule the same facts that ref_parse builds from the script's output, so the
// two can be compared with a plain ==.
RefFacts ref_facts_of(const Molecule& m) {
    RefFacts f;
    f.atoms = m.atom_count;
    for (int k = 0; k < m.bond_count; ++k) {
        const BondSet& s = m.bond_bits[k];
        int order = 0;
        // The aromatic bit is tested first and wins over the other order bits, giving the 4 that
        // the script writes for an aromatic bond. A bond with none of these bits stays 0, which is
        // also the script's value for a bond type it does not list.
        if (bond_bit(s, kBondFileAromatic))
            order = 4;
        else if (bond_bit(s, kBondSingle))
            order = 1;
        else if (bond_bit(s, kBondDouble))
            order = 2;
        else if (bond_bit(s, kBondTriple))
            order = 3;
        f.bonds.push_back({m.bond_atoms[k].first, m.bond_atoms[k].second, order});
    }
    // An atom whose flag is not in this table is not counted, and the element counts would then
    // differ from the reference formula. A molecule with a further element needs a row here as
    // well.
    static const std::pair<std::uint32_t, const char*> kElements[] = {
        {kAtomHydrogen, "H"}, {kAtomCarbon, "C"},   {kAtomNitrogen, "N"}, {kAtomOxygen, "O"},  {kAtomSulfur, "S"},
        {kAtomPhosphorus, "P"}, {kAtomFluorine, "F"}, {kAtomChlorine, "Cl"}, {kAtomBromine, "Br"}};
    for (int i = 0; i < m.atom_count; ++i) {
        f.charges.push_back(m.charges[i]);
        for (const auto& [flag, name] : kElements)
            if (m.atom_flags[i] & flag) ++f.elements[name];
    }
    return f;
}

// The reference reader: one block per molecule of every file argument
// (SD files give one block per record), written to the first argument.
constexpr char kReferenceScript[] = R"PY(
import sys
from rdkit import Chem
from rdkit.Chem.rdMolDescriptors import CalcMolFormula
orders = {Chem.BondType.SINGLE: 1, Chem.BondType.DOUBLE: 2, Chem.BondType.TRIPLE: 3, Chem.BondType.AROMATIC: 4}
out = open(sys.argv[1], "w")
def report(mol):
    mol.UpdatePropertyCache(strict=False)
    out.write("A %d\n" % mol.GetNumAtoms())
    for b in mol.GetBonds():
        out.write("B %d %d %d\n" % (b.GetBeginAtomIdx(), b.GetEndAtomIdx(), orders.get(b.GetBondType(), 0)))
    for a in mol.GetAtoms():
        out.write("Q %d\n" % a.GetFormalCharge())
    out.write("F %s\n" % CalcMolFormula(mol))
    out.write("E\n")
for path in sys.argv[2:]:
    if path.endswith(".sdf"):
        for mol in Chem.SDMolSupplier(path, sanitize=False, removeHs=False):
            report(mol)
    else:
        report(Chem.MolFromMolBlock(open(path).read(), sanitize=False, removeHs=False))
out.close()
)PY";

// Reads the script's output as tokens separated by white space. Each block collects its values in
// f, and only the closing E adds it to the result, so a block cut off in the middle is not
// returned.
std::vector<RefFacts> ref_parse(const std::string& text) {
    std::vector<RefFacts> all;
    RefFacts f;
    std::istringstream in(text);
    std::string tag;
    while (in >> tag) {
        if (tag == "A") {
            in >> f.atoms;
        } else if (tag == "B") {
            // Same layout as in ref_facts_of: first atom, second atom, order.
            std::vector<int> b(3);
            in >> b[0] >> b[1] >> b[2];
            f.bonds.push_back(b);
        } else if (tag == "Q") {
            int q = 0;
            in >> q;
            f.charges.push_back(q);
        } else if (tag == "F") {
            std::string formula;
            in >> formula;
            f.elements = ref_formula_counts(formula);
        } else if (tag == "E") {
            all.push_back(f);
            // Bonds and charges are appended, so without this reset each molecule would also carry
            // those of the ones before it.
            f = RefFacts{};
        }
    }
    return all;
}

// The first python3 that can import RDKit (the one on the path may be a
// separate installation without it), or "".
std::string ref_python_with_rdkit() {
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        int status = -1;
        // Both conditions are needed: the call has to report success and the interpreter has to
        // exit with 0, which it does not do when the import fails.
        if (ProgramRunMinimized({python, "-c", "import rdkit"}, 60000, &status) == 1 && status == 0) return python;
    }
    return {};
}

constexpr char kRefOpenBabel[] = "/usr/bin/obabel";
using RefBondPairs = std::set<std::pair<int, int>>;

class MolReferenceTest : public MoleculeTest {
protected:
    // Every generated record read by our reader and by RDKit, as a molfile
    // and as a record of one SD file.
    void compare_with_rdkit(const std::string& python) {
        const std::vector<RefMolecule> molecules = ref_molecules();
        // The positions in this list matter: 0 is the interpreter, 1 the script and 2 the output
        // file, which the script sees as sys.argv[1]. The molfiles follow, so molecule k is args[3
        // + k] below.
        std::vector<std::string> args = {python, dir_.write("reference.py", kReferenceScript), dir_.file("facts.txt")};
        std::string sd;
        for (const RefMolecule& r : molecules) {
            args.push_back(dir_.write(std::string(r.name) + ".mol", ref_molfile(r)));
            // The SD file repeats the same records in the same order, so record k can be matched
            // to molecule k.
            sd += molrec_test::sd_entry(ref_molfile(r), "name", r.name);
        }
        const std::string sd_path = dir_.write("all.sdf", sd);
        // Passed last, so its blocks come after those of all the molfiles. The script recognises
        // it by the .sdf ending and takes any other path for a single molfile.
        args.push_back(sd_path);
        int status = -1;
        ASSERT_EQ(ProgramRunMinimized(args, 120000, &status), 1);
        ASSERT_EQ(status, 0);
        const std::vector<RefFacts> reference = ref_parse(vexa_test::read_file(dir_.file("facts.txt")));
        // Each molecule is reported twice, once from its molfile and once from the SD file: 12
        // molecules give 24 blocks. The loop below indexes on this count, so a mismatch has to
        // stop here.
        ASSERT_EQ(reference.size(), 2 * molecules.size());

        for (std::size_t k = 0; k < molecules.size(); ++k) {
            SCOPED_TRACE(molecules[k].name);
            ASSERT_EQ(read(args[3 + k]), 0);
            EXPECT_EQ(ref_facts_of(*mol_), reference[k]);
            // The record number after the colon counts from 1, so molecule 0 is read as
            // "all.sdf:1".
            ASSERT_EQ(read(sd_path + ":" + std::to_string(k + 1), kMolTypeSdFile), 0);
            // The SD blocks start after the molfile blocks: with 12 molecules, molecule 0 is
            // compared with block 12.
            EXPECT_EQ(ref_facts_of(*mol_), reference[molecules.size() + k]);
        }
        EXPECT_TRUE(boxes().empty());
    }

    // The bonds between non-hydrogen atoms of the molecule, as ordered pairs.
    RefBondPairs heavy_bonds() const {
        RefBondPairs out;
        for (int k = 0; k < mol_->bond_count; ++k) {
            const int a = mol_->bond_atoms[k].first, b = mol_->bond_atoms[k].second;
            // One hydrogen end is enough to leave the bond out, so how hydrogens are attached does
            // not enter the comparison.
            if ((mol_->atom_flags[a] & kAtomHydrogen) != 0 || (mol_->atom_flags[b] & kAtomHydrogen) != 0) continue;
            // Sorting the ends makes 5-2 and 2-5 the same entry, since the two programs may write
            // a bond in either direction.
            out.insert({std::min(a, b), std::max(a, b)});
        }
        return out;
    }

    // The residue bonds of a committed coordinate file against the bonds
    // obabel perceives in it (its MOL output read back by our reader).
    void compare_with_open_babel(const char* file, int type, std::size_t heavy_count) {
        const std::string pdb = std::string(VEXA_TEST_DATA_DIR) + "/molecules/" + file;
        fresh();
        str_copy_n(path_, pdb.c_str(), sizeof path_);
        ASSERT_EQ(mol_read_coordinates(mol_.get(), path_, 1, type), 0) << pdb;
        // The bonds are built from the atoms just read, so this has to follow the coordinate
        // reader and precede heavy_bonds.
        mol_residue_bonds(mol_.get());
        const int atoms = mol_->atom_count;
        // Taken by value, together with the atom count above, because read(mol) below loads the
        // toolkit's result into the same mol_.
        const RefBondPairs ours = heavy_bonds();
        EXPECT_EQ(ours.size(), heavy_count) << file;

        const std::string mol = dir_.file("perceived.mol");
        int status = -1;
        ASSERT_EQ(ProgramRunMinimized({kRefOpenBabel, "-ipdb", pdb, "-omol", "-O", mol}, 60000, &status), 1);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(read(mol), 0);
        // The sets hold atom indices, so they can be compared only while both files number the
        // same atoms.
        EXPECT_EQ(mol_->atom_count, atoms);
        EXPECT_EQ(heavy_bonds(), ours) << file;
    }
};

TEST_F(MolReferenceTest, ReadersAgreeWithIndependentToolkits) {
    const std::string python = ref_python_with_rdkit();
    const bool babel = file_exists(kRefOpenBabel) == 0;
    if (!python.empty()) compare_with_rdkit(python);
    if (babel) {
        compare_with_open_babel("ala_gly.pdb", kMolTypeProtein, 9);
        compare_with_open_babel("cytidine.pdb", kMolTypeNucleic, 17);
    }
    // The skips come last because GTEST_SKIP leaves the test body at once; placed earlier, one
    // missing toolkit would also prevent the comparison with the other. With both missing, only
    // this first message appears.
    if (python.empty()) GTEST_SKIP() << "python3 with RDKit is not available: MOL/SD comparison skipped";
    if (!babel) GTEST_SKIP() << "obabel is not installed: residue-bond comparison skipped";
}

}  // namespace
