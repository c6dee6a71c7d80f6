// Topology trees of molecules built in code: bond ordering, building with
// ring closures and fragments, the classification passes and bad input.
#include "peaks/Viewer_measure_topology.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "chemistry/mol_record.h"
#include "common/gui_fixture.h"
#include "peaks/topology_fixture.h"
#include "platform/win_inject.h"
#include "platform/script_queue.h"
#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"

namespace {

using namespace topo;
using topo_test::CaptureReport;
using topo_test::MolSpec;
using topo_test::Trees;
using topo_test::kC;
using topo_test::kH;
using topo_test::kN;
using topo_test::kO;

// Checks the topology code from the bottom up, on small molecules whose trees can be worked out by
// hand. Bonds are first put in an order where each can continue from an atom already placed, then
// trees are linked from them, and classification adds flags, H groups and near lists. MolSpec
// numbers atoms from 0 in the order they are added, and the expected roots, list orders and trace
// texts depend on that numbering. The last tests use a GUI fixture, because a broken bond order
// raises a message box that needs an answer queued beforehand.
TEST(OrderBonds, EveryBondStartsAtAnEarlierAtom) {
    // Both vectors are flat atom pairs. In the first case {2, 3} shares no atom with {0, 1}, so
    // {2, 1} is brought forward and turned round to {1, 2}, after which {2, 3} follows on atom 2.
    struct Case {
        const char* what;
        std::vector<std::int32_t> in;
        std::vector<std::int32_t> out;
    } cases[] = {
        {"swap and move", {0, 1, 2, 3, 2, 1}, {0, 1, 1, 2, 2, 3}},
        {"already ordered", {0, 1, 1, 2, 2, 3}, {0, 1, 1, 2, 2, 3}},
        {"lowest touching bond of the latest earlier bond", {0, 1, 1, 2, 0, 5, 2, 3}, {0, 1, 1, 2, 2, 3, 0, 5}},
        {"first atom shared with the earlier bond", {0, 1, 5, 0}, {0, 1, 0, 5}},
        // Nothing later touches {0, 1}: the second fragment stays where it is.
        {"two fragments", {0, 1, 2, 3, 3, 4}, {0, 1, 2, 3, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::int32_t> bonds = c.in;
        const int n = static_cast<int>(bonds.size() / 2);
        std::vector<std::uint64_t> attrs;
        // Each attribute is 100 plus the bond's input row, so the row can be recovered after
        // ordering. In the first case the second output bond carries 102, which is input row 2.
        for (int k = 0; k < n; ++k) attrs.push_back(std::uint64_t{100} + static_cast<std::uint64_t>(k));
        order_bonds(bonds.data(), attrs.data(), n, 2);
        EXPECT_EQ(bonds, c.out);
        // Each set travels with its bond.
        for (int k = 0; k < n; ++k) {
            const auto original = static_cast<int>(attrs[static_cast<std::size_t>(k)] - 100);
            const std::int32_t a = c.in[static_cast<std::size_t>(2 * original)];
            const std::int32_t b = c.in[static_cast<std::size_t>(2 * original + 1)];
            // Ordering may swap the two ends of a bond, so the pairs are compared without regard
            // to direction.
            EXPECT_TRUE(std::minmax(a, b) == std::minmax(bonds[2 * k], bonds[2 * k + 1])) << k;
        }
    }
}

// With three integers per row only the first two are atoms. {2, 1, 9} becomes {1, 2, 9}: the ends
// swap, the third value stays in place and moves with its row, and attribute 3 follows it to the
// second position.
TEST(OrderBonds, WiderRowsMoveWhole) {
    std::vector<std::int32_t> bonds = {0, 1, 7, 2, 3, 8, 2, 1, 9};
    std::vector<std::uint64_t> attrs = {1, 2, 3};
    order_bonds(bonds.data(), attrs.data(), 3, 3);
    EXPECT_EQ(bonds, (std::vector<std::int32_t>{0, 1, 7, 1, 2, 9, 2, 3, 8}));
    EXPECT_EQ(attrs, (std::vector<std::uint64_t>{1, 3, 2}));
}

TEST(TopoBuild, TraceLinesRingClosureAndFree) {
    CaptureReport out;
    MolSpec chain;
    for (const char* n : {"A", "B", "C", "D"}) chain.atom(n, kC);
    chain.bond(0, 1);
    chain.bond(2, 3);
    // Given last and back to front, this bond has to be moved and turned before C can be reached
    // from B.
    chain.bond(2, 1);
    {
        // The object leaves its scope before the text is compared, so the exact match also covers
        // whatever its destruction might report.
        Trees t(chain, false);
        EXPECT_EQ(t.result(), 0);
        ASSERT_EQ(t.trees().size(), 1u);
        EXPECT_EQ(t.trees()[0].nodeCount, 4);
    }
    // Three bonds give two lines: the first bond creates the root and its first child without a
    // trace.
    EXPECT_EQ(out.text(), "start 1 (  B)  add    2 (C)\nstart 2 (  C)  add    3 (D)\n");

    MolSpec ring;
    for (const char* n : {"C0", "C1", "C2"}) ring.atom(n, kC);
    ring.bond(0, 1, kBondDouble);
    ring.bond(1, 2);
    // Both ends are already in the tree when this bond is reached, so it becomes a ring closure
    // instead of adding an atom.
    ring.bond(2, 0, kBondDouble);
    Trees t(ring, false);
    EXPECT_NE(out.text().find("link  2  and 0\n"), std::string::npos);
    TopoAtom* a0 = t.at(0);
    TopoAtom* a2 = t.at(2);
    ASSERT_NE(a0, nullptr);
    ASSERT_NE(a2, nullptr);
    // C0 holds C1 and then the closure to C2, while C2 holds only the closure back. The child
    // links therefore form a cycle, and a walk along them needs the marks to come to an end.
    ASSERT_EQ(a0->childCount, 2);
    ASSERT_EQ(a2->childCount, 1);
    EXPECT_EQ(a0->child[1], a2);
    EXPECT_EQ(a2->child[0], a0);
    // Only the ring bit: the double bond of the closing bond is not seen.
    EXPECT_EQ(a0->childLink[1], LINK_RING);
    EXPECT_EQ(a2->childLink[0], LINK_RING);
    EXPECT_EQ(a0->childLink[0], BOND_DOUBLE);
    std::vector<std::uint8_t> marks(kTopoMaxAtoms, 0);
    // The return value counts atoms freed, and each is counted once although the ring can be
    // entered from both sides.
    EXPECT_EQ(topo_free(&t.trees()[0], marks), 3);
    EXPECT_EQ(t.trees()[0].root, nullptr);
    EXPECT_TRUE(t.trees()[0].atoms.empty());
}

// Builds the tree by hand with topo_atom_new, where a null parent makes the root: R has the
// children A and C, and A has the child B.
TEST(TopoBuild, FindAtomComparesItselfThenChildByChild) {
    TopoTree tree;
    TopoAtom* r = topo_atom_new(&tree, nullptr, 0, kC, "R", 0, 0, 0, 0);
    TopoAtom* a = topo_atom_new(&tree, r, 1, kC, "A_name_longer_than_fifteen", 0, 0, 0, BOND_SINGLE);
    TopoAtom* b = topo_atom_new(&tree, a, 2, kO, "B", 0, 0, 0, BOND_DOUBLE);
    TopoAtom* c = topo_atom_new(&tree, r, 3, kH, "C", 0, 0, 0, BOND_SINGLE);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(tree.nodeCount, 4);
    // Names are cut to fifteen characters plus the terminator.
    EXPECT_STREQ(a->name, "A_name_longer_t");
    EXPECT_EQ(b->element, ELEM_O);
    EXPECT_EQ(b->parentLink, BOND_DOUBLE);
    // The link to a child is stored twice, as the child's parentLink and in the parent's
    // childLink, and both must agree.
    EXPECT_EQ(a->childLink[0], BOND_DOUBLE);
    std::vector<std::uint8_t> marks(kTopoMaxAtoms, 0);
    for (TopoAtom* want : {r, a, b, c}) {
        // Each search gets cleared marks, so nothing marked by the one before carries over.
        std::fill(marks.begin(), marks.end(), 0);
        TopoAtom* found = nullptr;
        EXPECT_EQ(topo_find_atom(r, want->index, &found, marks), 1);
        EXPECT_EQ(found, want);
    }
    std::fill(marks.begin(), marks.end(), 0);
    // Starts as a valid pointer so that the check below proves a failed search sets it to null.
    TopoAtom* found = r;
    EXPECT_EQ(topo_find_atom(r, 9, &found, marks), 0);
    EXPECT_EQ(found, nullptr);
    // A fifth child is not stored.
    for (int k = 4; k < 6; ++k) EXPECT_NE(topo_atom_new(&tree, r, k, kH, "H", 0, 0, 0, BOND_SINGLE), nullptr);
    // A, C and the two H just added fill the four child slots. The refused atom comes back as null
    // and leaves both childCount and nodeCount as they were.
    EXPECT_EQ(topo_atom_new(&tree, r, 6, kH, "H", 0, 0, 0, BOND_SINGLE), nullptr);
    EXPECT_EQ(r->childCount, 4);
    EXPECT_EQ(tree.nodeCount, 6);
    EXPECT_EQ(topo_free(&tree, marks), 6);
}

TEST(TopoClassify, Ethanol) {
    const MolSpec m = topo_test::ethanol();
    Trees t(m);
    ASSERT_EQ(t.result(), 0);
    ASSERT_EQ(t.trees().size(), 1u);
    const auto at = [&](const char* name) { return t.at(m.index(name)); };
    for (const char* h : {"H11", "H12", "H13"}) {
        SCOPED_TRACE(h);
        // The whole flag word is compared here, so an unexpected extra bit fails the test too.
        EXPECT_EQ(at(h)->flags, EQUIV | H_IN_CH3);
        EXPECT_EQ(at(h)->parentOfH, at("C1"));
        EXPECT_EQ(at(h)->M, 4);
    }
    EXPECT_EQ(at("C1")->flags, CH3 | SP3);
    EXPECT_EQ(at("C2")->flags, CH2 | SP3 | proCHIRAL);
    // A prochiral carbon keeps its two H in pair, in ascending atom index.
    EXPECT_TRUE((at("C2")->pair[0] == at("H21") && at("C2")->pair[1] == at("H22")));
    for (const char* h : {"H21", "H22"}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(at(h)->flags, EQUIV | H_IN_CH2);
        EXPECT_EQ(at(h)->M, 8);
        // The group lists both H of the CH2, including the atom that holds the list.
        EXPECT_EQ(at(h)->hGroup[0], at("H21"));
        EXPECT_EQ(at(h)->hGroup[1], at("H22"));
    }
    EXPECT_EQ(at("HO")->flags, EX);
    EXPECT_EQ(at("HO")->M, 0);
    // Two neighbours are enough for SP2 on this oxygen, whereas a carbon needs three.
    EXPECT_EQ(at("O")->flags, SP2);
    // Near H of a CH2 H: its partner (2 bonds), the CH3 H (3), the OH (3), by index.
    const TopoAtom* h21 = at("H21");
    ASSERT_EQ(h21->nearCount, 5);
    const char* names[] = {"H11", "H12", "H13", "H22", "HO"};
    const int dist[] = {3, 3, 3, 2, 3};
    for (int k = 0; k < 5; ++k) {
        EXPECT_STREQ(h21->near[k]->name, names[k]);
        EXPECT_EQ(h21->nearDist[k], dist[k]);
    }
}

TEST(TopoClassify, HCountsAndRootH) {
    // Methane-like: four H children.
    MolSpec methane;
    const int c = methane.atom("C", kC);
    methane.hydrogens(c, 4, "H");
    Trees tm(methane);
    // The flags stop at CH3, so a carbon with four H gets none of them, and its H atoms get no
    // H_IN flag either.
    EXPECT_EQ(tm.at(c)->flags & (CH | CH2 | CH3), 0u);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(tm.at(k)->flags & (H_IN_CH | H_IN_CH2 | H_IN_CH3), 0u);

    // An H as the root: not EX on O, not counted by its carbon.
    MolSpec root_h;
    const int h0 = root_h.atom("H0", kH), o = root_h.atom("O", kO), c1 = root_h.atom("C1", kC);
    root_h.bond(h0, o);
    root_h.bond(o, c1);
    root_h.hydrogens(c1, 3, "H1");
    const int h9 = root_h.atom("H9", kH), c2 = root_h.atom("C2", kC);
    root_h.bond(h9, c2);  // a second fragment whose root H sits on a carbon
    root_h.hydrogens(c2, 2, "H2");
    root_h.bond(c2, root_h.atom("Cl", topo_test::kCl));
    Trees tr(root_h);
    ASSERT_EQ(tr.trees().size(), 2u);
    // The first atom of a fragment's first bond becomes its root, which is why adding the H first
    // puts it there.
    EXPECT_EQ(tr.trees()[0].root, tr.at(h0));
    EXPECT_EQ(tr.at(h0)->flags & EX, 0u);
    EXPECT_EQ(tr.trees()[1].root, tr.at(h9));
    // This carbon has three H, but H9 is its parent and only the two H among its children are
    // counted, hence CH2.
    EXPECT_EQ(tr.at(c2)->flags & (CH | CH2 | CH3), CH2);
    EXPECT_EQ(tr.at(h9)->flags & (H_IN_CH | H_IN_CH2 | H_IN_CH3), 0u);
}

// CH3-CH(OH)-CH2-CH2-CH3: the CH2 next to the chiral carbon is left alone,
// the one further out is SIMIL.
TEST(TopoClassify, ChiralCentreAndEquivalence) {
    MolSpec m;
    const int c1 = m.atom("C1", kC), c2 = m.atom("C2", kC), c3 = m.atom("C3", kC), c4 = m.atom("C4", kC),
              c5 = m.atom("C5", kC), o = m.atom("O", kO);
    m.bond(c1, c2);
    m.bond(c2, c3);
    m.bond(c3, c4);
    m.bond(c4, c5);
    m.bond(c2, o);
    m.bond(o, m.atom("HO", kH));
    m.hydrogens(c1, 3, "H1");
    m.bond(c2, m.atom("H2", kH));
    m.hydrogens(c3, 2, "H3");
    m.hydrogens(c4, 2, "H4");
    m.hydrogens(c5, 3, "H5");
    Trees t(m);
    // The four neighbours of C2 all differ: a methyl, a propyl chain, the OH and an H.
    EXPECT_NE(t.at(c2)->flags & CHIRAL, 0u);
    // Masks out the group flags, so that a result of 0 means neither kind of equivalence was
    // assigned.
    const std::uint32_t alike = EQUIV | SIMIL;
    for (const char* h : {"H31", "H32"}) EXPECT_EQ(t.at(m.index(h))->flags & alike, 0u) << h;
    for (const char* h : {"H41", "H42"}) EXPECT_EQ(t.at(m.index(h))->flags & alike, SIMIL) << h;
    // Methyl H stay EQUIV even when the methyl sits directly on the chiral carbon, as H11 does.
    for (const char* h : {"H51", "H11"}) EXPECT_EQ(t.at(m.index(h))->flags & alike, EQUIV) << h;

    // The same chain without the OH: no chiral centre, every CH2 EQUIV.
    MolSpec plain;
    const int p1 = plain.atom("C1", kC), p2 = plain.atom("C2", kC), p3 = plain.atom("C3", kC);
    plain.bond(p1, p2);
    plain.bond(p2, p3);
    plain.hydrogens(p1, 3, "H1");
    plain.hydrogens(p2, 2, "H2");
    plain.hydrogens(p3, 3, "H3");
    Trees tp(plain);
    EXPECT_EQ(tp.at(plain.index("H21"))->flags & alike, EQUIV);
}

TEST(TopoClassify, NearListsFollowDoubleBondsAndStaySorted) {
    // Propene: a CH3 H sees the =CH2 H four bonds away.
    MolSpec propene;
    const int c1 = propene.atom("C1", kC), c2 = propene.atom("C2", kC), c3 = propene.atom("C3", kC);
    propene.bond(c1, c2);
    propene.bond(c2, c3, kBondDouble);
    propene.hydrogens(c1, 3, "H1");
    propene.bond(c2, propene.atom("H2", kH));
    propene.hydrogens(c3, 2, "H3");
    Trees t(propene);
    const TopoAtom* h11 = t.at(propene.index("H11"));
    std::vector<std::string> near;
    for (int k = 0; k < h11->nearCount; ++k) near.push_back(h11->near[k]->name);
    EXPECT_EQ(near, (std::vector<std::string>{"H12", "H13", "H2", "H31", "H32"}));
    // Entry 3 is H31, reached over H11-C1, C1-C2, C2=C3 and C3-H31.
    EXPECT_EQ(h11->nearDist[3], 4);
    EXPECT_EQ(t.at(c2)->flags & SP2, SP2);

    // The central carbon of C(CH2CH3)4 has 20 H within 3 bonds: 16 listed,
    // in ascending atom index.
    MolSpec tetra;
    const int centre = tetra.atom("C0", kC);
    for (int arm = 1; arm <= 4; ++arm) {
        const std::string a = std::to_string(arm);
        const int ch2 = tetra.atom("Ca" + a, kC), ch3 = tetra.atom("Cb" + a, kC);
        tetra.bond(centre, ch2);
        tetra.bond(ch2, ch3);
        tetra.hydrogens(ch2, 2, "Ha" + a);
        tetra.hydrogens(ch3, 3, "Hb" + a);
    }
    Trees tt(tetra);
    const TopoAtom* c0 = tt.at(centre);
    // Each arm gives two H at 2 bonds and three at 3 bonds, so 4 x 5 = 20 candidates meet the
    // limit. Near lists are filled for carbons as well as for H.
    ASSERT_EQ(c0->nearCount, kTopoMaxNear);
    // The strict comparison also rules out an atom listed twice.
    for (int k = 1; k < c0->nearCount; ++k) EXPECT_LT(c0->near[k - 1]->index, c0->near[k]->index);
}

class TopoFailureTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ToplevelSet(vexa_test::make_test_toplevel("topo_test"));
    }
    void TearDown() override {
        ToplevelSet(nullptr);
        GuiTest::TearDown();
        close_new_windows();
        plat::run_until_idle();
    }
    // The texts of the boxes shown so far, in order, so that a test can also assert that none
    // appeared.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const plat::ShownRecord& r : shown()) out.push_back(r.text);
        return out;
    }
};

TEST_F(TopoFailureTest, BondBreakKeepsThePartialTree) {
    CaptureReport out;
    const MolSpec m = topo_test::ethanol();
    const std::vector<const char*> names = m.name_ptrs();
    // Unordered on purpose: atom 3 of the second bond is not in the tree.
    const std::vector<std::int32_t> bonds = {0, 1, 3, 0, 1, 2};
    std::vector<std::uint64_t> attrs = {BOND_SINGLE, BOND_SINGLE, BOND_SINGLE};
    std::vector<TopoTree> trees;
    // Queued before the call, so that the answer is ready when the box opens.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    // Calls the linking step directly, so the bonds arrive exactly in the order written above. The
    // second bond starts at atom 3, which ends the linking with -1.
    EXPECT_EQ(topo_build_trees(trees, names.data(), m.words.data(), m.x.data(), m.y.data(), m.z.data(), bonds.data(),
                               attrs.data(), 3, 2, 0),
              -1);
    EXPECT_EQ(texts(), (std::vector<std::string>{kTopoBondBreak}));
    ASSERT_EQ(trees.size(), 1u);
    // Only atoms 0 and 1 of the first bond are in the tree; the third bond would fit but is never
    // reached.
    EXPECT_EQ(trees[0].nodeCount, 2);  // linking stopped at the break
    std::vector<std::uint8_t> marks(kTopoMaxAtoms, 0);
    topo_classify_trees(trees, marks);
    EXPECT_EQ(trees[0].root->flags & SP, 0u);  // one neighbour: no hybridisation
    topo_free_trees(trees, marks);
    // The trace line of the failing bond is begun before its start atom is looked up without
    // success, so it names that atom.
    EXPECT_NE(out.text().find("start 3 (H11)  "), std::string::npos);
}

TEST_F(TopoFailureTest, FragmentsAndFifthLinks) {
    CaptureReport out;
    // Acetic acid with methylamine: two trees, both classified.
    MolSpec mix;
    const int c1 = mix.atom("C1", kC), c2 = mix.atom("C2", kC), o1 = mix.atom("O1", kO), o2 = mix.atom("O2", kO);
    mix.bond(c1, c2);
    mix.bond(c2, o1, kBondDouble);
    mix.bond(c2, o2);
    mix.bond(o2, mix.atom("HO", kH));
    mix.hydrogens(c1, 3, "H1");
    const int n = mix.atom("N", kN), c3 = mix.atom("C3", kC);
    mix.bond(n, c3);
    mix.hydrogens(n, 2, "HN");
    mix.hydrogens(c3, 3, "H3");
    Trees t(mix);
    ASSERT_EQ(t.trees().size(), 2u);
    // N, C3, two H on the nitrogen and three on the carbon.
    EXPECT_EQ(t.trees()[1].nodeCount, 7);
    EXPECT_EQ(t.at(c3)->flags, CH3 | SP3);
    // An H on nitrogen counts as EX, like the one on oxygen in ethanol.
    EXPECT_EQ(t.at(mix.index("HN1"))->flags & EX, EX);
    EXPECT_EQ(t.at(mix.index("H31"))->flags & EQUIV, EQUIV);
    EXPECT_EQ(t.at(c2)->flags & SP2, SP2);
    // Every atom must sit in exactly one tree, and only once there.
    for (int k = 0; k < mix.atom_count(); ++k) EXPECT_EQ(t.count_of(k), 1) << k;

    // A quaternary root carbon whose ring closure would be a fifth link,
    // and a sixth bond to it that finds no free slot either.
    MolSpec q;
    const int r = q.atom("R", kC);
    std::vector<int> arms;
    for (int k = 1; k <= 4; ++k) arms.push_back(q.atom("C" + std::to_string(k), kC));
    for (int a : arms) q.bond(r, a);
    const int ring = q.atom("X", kC);
    q.bond(arms[3], ring);
    // R already has its four arms, so this closure finds no slot there.
    q.bond(ring, r);
    const int extra = q.atom("Y", kC);
    q.bond(r, extra);
    q.bond(extra, q.atom("HY", kH));
    Trees tq(q);
    EXPECT_EQ(tq.result(), 0);
    EXPECT_EQ(tq.at(r)->childCount, 4);
    // X does not keep its half of the closure either: a ring link is stored at both ends or not at
    // all.
    EXPECT_EQ(tq.at(ring)->childCount, 0);
    // Y and HY are still found once each. R has no slot for Y, so the two end up in a tree of
    // their own.
    for (int k = 0; k < q.atom_count(); ++k) EXPECT_EQ(tq.count_of(k), 1) << k;
    const std::string text = out.text();
    EXPECT_NE(text.find("ring closure 5 (X) - 0 (R) not stored"), std::string::npos) << text;
    EXPECT_NE(text.find("bond to 6 not stored"), std::string::npos) << text;
    // Full slots are reported on the trace only, and the build still returns 0, unlike the broken
    // bond order, which raises a box.
    EXPECT_TRUE(texts().empty());
}

TEST_F(TopoFailureTest, RefusedInputBuildsNothing) {
    CaptureReport out;
    MolSpec m = topo_test::ethanol();
    m.sets.push_back(BondSet{});  // for the extra bond of the based table
    const std::vector<const char*> names = m.name_ptrs();
    char out_names[kTopoMaxSignals][kTopoNameSize];
    int M[kTopoMaxSignals], hCount[kTopoMaxSignals], count = -1;
    double shift[kTopoMaxSignals], jSum[kTopoMaxSignals];
    HCoupling couplings[kTopoMaxSignals][kTopoMaxNear];
    const auto run = [&](int atoms, const std::vector<std::int32_t>& bonds, int base) {
        // Starts at -1, so a result of 0 shows that the call itself set the count.
        count = -1;
        mol_shift_analysis(names.data(), m.words.data(), m.x.data(), m.y.data(), m.z.data(), atoms, bonds.data(),
                           m.sets.data(), static_cast<int>(bonds.size() / 2), 2, base, out_names, M, hCount, shift,
                           jSum, couplings, &count, nullptr);
        return count;
    };
    // More atoms than the working arrays hold (the name arrays are not read).
    EXPECT_EQ(run(kTopoMaxAtoms + 1, m.bonds, 0), 0);
    // No trace text means the atom count was refused before any linking began.
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(run(m.atom_count(), {}, 0), 0);
    // Atoms outside the molecule are skipped: only bond 0 is left.
    EXPECT_EQ(run(m.atom_count(), {0, 1, -5, 2, 1, 9, 1, 1, 70000, 0}, 0), 0);
    std::vector<TopoTree> trees;
    EXPECT_EQ(topo_build(trees, names.data(), m.words.data(), m.x.data(), m.y.data(), m.z.data(), m.atom_count(),
                         std::vector<std::int32_t>{0, 1, -5, 2, 1, 9}.data(), m.sets.data(), 3, 2, 0),
              0);
    ASSERT_EQ(trees.size(), 1u);
    // Ethanol has nine atoms, numbered 0 to 8, so -5 and 9 are both out of range. Dropping their
    // bonds is not an error: the build returns 0 with the two atoms of the first bond.
    EXPECT_EQ(trees[0].nodeCount, 2);
    std::vector<std::uint8_t> marks(kTopoMaxAtoms, 0);
    topo_free_trees(trees, marks);
    // A base of 1 shifts every atom number; out-of-range ones are dropped.
    std::vector<std::int32_t> based = m.bonds;
    for (std::int32_t& v : based) ++v;
    // With base 1 the added bond 0-1 stands for atoms -1 and 0, so it is dropped, while the
    // shifted ethanol bonds still give signals.
    based.push_back(0);
    based.push_back(1);
    EXPECT_GT(run(m.atom_count(), based, 1), 0);
    EXPECT_TRUE(texts().empty());
}

}  // namespace
