// Topology trees of MOL files written by an independent toolkit (RDKit,
// through tests/peaks/mol_reference.py) against the graph facts it prints:
// H counts, degrees, ring membership and fragments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "chemistry/mol_file.h"
#include "chemistry/mol_record.h"
#include "common/gui_fixture.h"
#include "common/temp_dir.h"
#include "data/dump_lib.h"
#include "peaks/Viewer_measure_topology.h"
#include "peaks/topology_fixture.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WUtils.h"
#include "toolkit/l_proc_lib.h"

namespace {

using namespace topo;

// Compares topology trees with graph facts computed outside the program. The test runs the script,
// which leaves MOL files and one facts file in the temporary directory, and parse turns the facts
// into one FileFacts per MOL file. For each of them check loads the MOL file through read, builds
// and classifies the trees, and compares ring links, fragments and carbon flags with the printed
// numbers. The fixture holds the molecule between read and check.
constexpr char kPython[] = "/usr/bin/python3";
constexpr char kScript[] = VEXA_TEST_DATA_DIR "/../peaks/mol_reference.py";

struct AtomFact {
    int h = 0, degree = 0, ring = 0;
    std::string element;
};
struct FileFacts {
    std::string file;
    int atoms = 0, bonds = 0, fragments = 0;
    std::vector<AtomFact> atom;
};

// Reads whitespace-separated tokens: M starts a fresh record, A adds an atom to it and E stores
// it, so a record without its E is dropped. The printed atom index is read but not used. Atoms
// keep their order of arrival, and check looks them up by number, so the facts must list them in
// ascending order from 0.
std::vector<FileFacts> parse(const std::string& text) {
    std::vector<FileFacts> all;
    std::istringstream in(text);
    std::string tag;
    FileFacts f;
    while (in >> tag) {
        if (tag == "M") {
            f = FileFacts{};
            in >> f.file >> f.atoms >> f.bonds >> f.fragments;
        } else if (tag == "A") {
            int index = 0;
            AtomFact a;
            in >> index >> a.h >> a.degree >> a.ring >> a.element;
            f.atom.push_back(a);
        } else if (tag == "E") {
            all.push_back(f);
        }
    }
    return all;
}

class TopoReferenceTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ToplevelSet(vexa_test::make_test_toplevel("topo_reference"));
    }
    void TearDown() override {
        ToplevelSet(nullptr);
        GuiTest::TearDown();
        close_new_windows();
        plat::run_until_idle();
    }
    // A new molecule and work area for each file keep the previous file's atoms out. They are
    // members because check goes on reading mol_ after this returns.
    int read(const std::string& path) {
        mol_ = std::make_unique<Molecule>();
        area_ = std::make_unique<MoleculeWorkArea>();
        mol_init_display(mol_.get(), area_.get());
        str_copy_n(path_, path.c_str(), sizeof path_);
        return mol_read_molfile(mol_.get(), path_, 1, kMolTypeMolFile);
    }
    // A failed ASSERT leaves only this function, so the caller's loop still goes on to the next
    // file. The two counts are asserted first because the vectors below are sized and indexed by
    // them.
    void check(const FileFacts& f) {
        ASSERT_EQ(read(dir_.file(f.file)), 0);
        ASSERT_EQ(mol_->atom_count, f.atoms);
        ASSERT_EQ(mol_->bond_count, f.bonds);
        // Two integers per bond, matching the row width of 2 passed to topo_build.
        std::vector<std::int32_t> bonds;
        for (int k = 0; k < mol_->bond_count; ++k) {
            bonds.push_back(mol_->bond_atoms[k].first);
            bonds.push_back(mol_->bond_atoms[k].second);
        }
        std::vector<TopoTree> trees;
        std::vector<std::uint8_t> marks(kTopoMaxAtoms, 0);
        ASSERT_EQ(topo_build(trees, mol_->atom_names, mol_->atom_flags, mol_->x, mol_->y, mol_->z, mol_->atom_count,
                             bonds.data(), mol_->bond_bits, mol_->bond_count, 2, 0),
                  0);
        topo_classify_trees(trees, marks);
        std::vector<const TopoAtom*> by_index(static_cast<std::size_t>(f.atoms), nullptr);
        std::vector<int> seen(static_cast<std::size_t>(f.atoms), 0);
        int ring_slots = 0;
        for (TopoTree& t : trees)
            for (auto& a : t.atoms) {
                ++seen[static_cast<std::size_t>(a->index)];
                by_index[static_cast<std::size_t>(a->index)] = a.get();
                for (int i = 0; i < a->childCount; ++i) {
                    if (a->childLink[i] != LINK_RING) continue;
                    // A ring closure is stored as a child link at both of its atoms, so this
                    // counts each closure twice.
                    ++ring_slots;
                    EXPECT_EQ(f.atom[static_cast<std::size_t>(a->index)].ring, 1) << a->name;
                    EXPECT_EQ(f.atom[static_cast<std::size_t>(a->child[i]->index)].ring, 1) << a->child[i]->name;
                }
            }
        // A graph has bonds - atoms + fragments independent rings: ten ring atoms joined by eleven
        // bonds in one fragment give 11 - 10 + 1 = 2.
        EXPECT_EQ(ring_slots / 2, f.bonds - f.atoms + f.fragments);
        EXPECT_EQ(static_cast<int>(trees.size()), f.fragments);
        for (int k = 0; k < f.atoms; ++k) {
            const AtomFact& fact = f.atom[static_cast<std::size_t>(k)];
            SCOPED_TRACE("atom " + std::to_string(k) + " " + fact.element);
            // Trees grow from bonds, so an atom without any bond appears in none of them.
            EXPECT_EQ(seen[static_cast<std::size_t>(k)], fact.degree > 0 ? 1 : 0);
            const TopoAtom* a = by_index[static_cast<std::size_t>(k)];
            if (a == nullptr || fact.element != "C") continue;
            // Indexed by the H count: 2 gives CH2, while 0 and 4 give no flag. The min keeps the
            // index inside the five entries.
            static constexpr std::uint32_t kByH[] = {0, CH, CH2, CH3, 0};
            EXPECT_EQ(a->flags & (CH | CH2 | CH3), kByH[std::min(fact.h, 4)]);
            // The expected flag follows the number of neighbours, not the bond orders: three
            // neighbours mean SP2, fewer than two mean no flag.
            static constexpr std::uint32_t kByDegree[] = {0, 0, SP, SP2, SP3};
            EXPECT_EQ(a->flags & (SP | SP2 | SP3), kByDegree[std::min(fact.degree, 4)]);
        }
        topo_free_trees(trees, marks);
    }

    std::unique_ptr<Molecule> mol_;
    std::unique_ptr<MoleculeWorkArea> area_;
    char path_[kFileNameSize] = {};
};

TEST_F(TopoReferenceTest, TreesAgreeWithRdkitGraphFacts) {
    int status = -1;
    // Only the import is probed here, so a missing package skips the test, while a failure of the
    // reference script itself fails it below.
    if (ProgramRunMinimized({kPython, "-c", "import rdkit"}, 60000, &status) != 1 || status != 0)
        GTEST_SKIP() << "python3-rdkit is not installed: reference comparison skipped";
    const std::string facts_path = dir_.file("facts.txt");
    ASSERT_EQ(ProgramRunMinimized({kPython, kScript, dir_.path(), facts_path}, 120000, &status), 1);
    ASSERT_EQ(status, 0);
    const std::vector<FileFacts> all = parse(vexa_test::read_file(facts_path));
    ASSERT_EQ(all.size(), 18u);  // nine molecules, each Kekulé and aromatic
    topo_test::CaptureReport quiet;
    for (const FileFacts& f : all) {
        SCOPED_TRACE(f.file);
        check(f);
    }
    EXPECT_TRUE(shown().empty());
}

}  // namespace
