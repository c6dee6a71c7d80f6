// Residue bonds of committed peptide and nucleoside coordinates compared
// with the bonds an independent toolkit perceives from the same geometry.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "chemistry/mol_lib_3.h"
#include "chemistry/mol_record_support.h"
#include "toolkit/WUtils.h"
#include "toolkit/l_proc_lib.h"

namespace {

using molrec_test::MoleculeTest;
using BondPairs = std::set<std::pair<int, int>>;

constexpr char kOpenBabel[] = "/usr/bin/obabel";

// Both bond sets come out of the same molecule object, one after the other, so the first has to be
// copied before the second read replaces it.
class ReferenceBondsTest : public MoleculeTest {
protected:
    // The bonds between non-hydrogen atoms of the molecule, as ordered pairs.
    BondPairs heavy_bonds() const {
        BondPairs out;
        for (int k = 0; k < mol_->bond_count; ++k) {
            const int a = mol_->bond_atoms[k].first, b = mol_->bond_atoms[k].second;
            if ((mol_->atom_flags[a] & kAtomHydrogen) != 0 || (mol_->atom_flags[b] & kAtomHydrogen) != 0) continue;
            // Lower index first, so a bond stored as 7-3 equals one stored as 3-7; the set also
            // removes the influence of bond order in the file.
            out.insert({std::min(a, b), std::max(a, b)});
        }
        return out;
    }
    void compare(const char* file, int type, std::size_t heavy_count) {
        const std::string pdb = std::string(VEXA_TEST_DATA_DIR) + "/molecules/" + file;
        fresh();
        str_copy_n(path_, pdb.c_str(), sizeof path_);
        ASSERT_EQ(mol_read_coordinates(mol_.get(), path_, 1, type), 0) << pdb;
        mol_residue_bonds(mol_.get());
        const int atoms = mol_->atom_count;
        const BondPairs ours = heavy_bonds();
        // The fixed count keeps the later comparison from passing merely because both sides found
        // too few bonds.
        EXPECT_EQ(ours.size(), heavy_count) << file;

        const std::string mol = dir_.file("perceived.mol");
        int status = -1;
        ASSERT_EQ(ProgramRunMinimized({kOpenBabel, "-ipdb", pdb, "-omol", "-O", mol}, 60000, &status), 1);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(read(mol), 0);
        // Bonds are compared by atom index, which means something only if the converted file still
        // holds the same number of atoms.
        EXPECT_EQ(mol_->atom_count, atoms);
        EXPECT_EQ(heavy_bonds(), ours) << file;
    }
};

TEST_F(ReferenceBondsTest, PeptideAndNucleosideHeavyAtomBondsMatchPerception) {
    // file_exists gives 0 for a file that is there, so a nonzero result skips the test.
    if (file_exists(kOpenBabel) != 0) GTEST_SKIP() << "obabel is not installed";
    compare("ala_gly.pdb", kMolTypeProtein, 9);
    compare("cytidine.pdb", kMolTypeNucleic, 17);
}

}  // namespace
