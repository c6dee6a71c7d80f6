// Substituent tests on hand-built topology trees; flags are set by hand so
// each case shows exactly what a test reads.
#include "peaks/Viewer_measure_substituents.h"

#include <gtest/gtest.h>

#include "peaks/Viewer_measure_topology.h"
#include "peaks/shift_tree_fixture.h"

namespace substituent_test {

using namespace topo;

constexpr std::uint64_t kSingle = BOND_SINGLE;
constexpr std::uint64_t kDouble = BOND_DOUBLE;
constexpr std::uint64_t kTriple = BOND_TRIPLE;
constexpr std::uint64_t kAromatic = BOND_AROMATIC;

// Ethylbenzene: CH3 - CH2 - phenyl, the ring closed between its last and
// its first carbon by a ring-closure link.
void ethylbenzene(ShiftTree& t) {
    TopoAtom* me = t.c(nullptr, "Cm");
    me->flags |= CH3 | SP3;
    t.hs(me, 3, "Hm");
    TopoAtom* ch2 = t.c(me, "Cb");
    ch2->flags |= CH2 | SP3;
    t.hs(ch2, 2, "Hb");
    TopoAtom* prev = t.c(ch2, "Ar1", kSingle);
    prev->flags |= SP2;
    for (int i = 2; i <= 6; ++i) {
        std::string name = "Ar" + std::to_string(i);
        prev = t.c(prev, name.c_str(), kAromatic);
        prev->flags |= SP2;
    }
    ASSERT_EQ(topo_link_ring(t["Ar6"], t["Ar1"]), 0);
}

TEST(TopoSubstituents, AlkylAndAromaticCarbonReadTheLinksOnTheAtomsSide) {
    ShiftTree t;
    ethylbenzene(t);
    ASSERT_NE(t["Ar6"], nullptr);

    // The benzylic CH2 is alkyl and sits on an aromatic carbon.
    EXPECT_EQ(alkyl(t["Cb"], t["Cm"]), 1);
    EXPECT_EQ(ch2_single_to(t["Cb"], t["Cm"], aromatic_carbon), 1);
    EXPECT_EQ(alkyl(t["Ar2"], t["Ar1"]), 0);

    // Ar1's aromatic ring bonds are the link to Ar2 and the ring closure
    // to Ar6; seen from Ar2 only the closure is left, which carries no
    // aromatic bit.
    EXPECT_EQ(aromatic_carbon(t["Ar1"], t["Cb"]), 1);
    EXPECT_EQ(aromatic_carbon(t["Ar1"], t["Ar2"]), 0);
    EXPECT_EQ(ring_carbon(t["Ar1"], t["Ar2"]), 1);
    EXPECT_EQ(aromatic_carbon(t["Ar6"], t["Ar5"]), 0);
    EXPECT_EQ(aromatic_carbon(t["Ar6"], nullptr), 1);
}

TEST(TopoSubstituents, AlkylFlagsAndTheAromaticLinkToTheViewer) {
    ShiftTree t;
    TopoAtom* c2 = t.c(nullptr, "C2");
    c2->flags |= CH | SP2;
    TopoAtom* c1 = t.c(c2, "C1", kDouble);  // terminal =CH2
    c1->flags |= CH2 | SP2;
    t.hs(c1, 2, "H1");
    TopoAtom* q = t.c(c2, "Q", kAromatic);  // SP3 but aromatic towards C2
    q->flags |= SP3;
    TopoAtom* s = t.c(c2, "S");  // a carbon with no H-count or SP3 flag
    s->flags |= SP2;

    EXPECT_EQ(alkyl(c1, c2), 1);
    EXPECT_EQ(alkyl(q, c2), 0);  // the aromatic link to F still counts
    EXPECT_EQ(alkyl(s, c2), 0);
    EXPECT_EQ(alkyl(t["H1a"], c1), 0);
    EXPECT_EQ(vinyl_carbon(c2, q), 1);
    EXPECT_EQ(vinyl_carbon(c2, c1), 0);  // the double bond leads to F
}

// Tests that look at children and parent as the tree has them.
TEST(TopoSubstituents, TreeDirectionTests) {
    {  // C - NH2: N below the carbon
        ShiftTree t;
        TopoAtom* c = t.c(nullptr, "C");
        TopoAtom* n = t.add(c, ELEM_N, "N");
        t.hs(n, 2, "HN");
        EXPECT_EQ(nh2(n, c), 1);
        EXPECT_EQ(n_with_children(n, 2), 1);
        EXPECT_EQ(n_with_children(n, 1), 0);
        EXPECT_EQ(nh_alkyl(n, c), 0);
    }
    {  // H2N - C with the N as root: the carbon is one of its children
        ShiftTree t;
        TopoAtom* n = t.add(nullptr, ELEM_N, "N");
        t.hs(n, 2, "HN");
        TopoAtom* c = t.c(n, "C");
        EXPECT_EQ(nh2(n, c), 0);
        EXPECT_EQ(n_with_children(n, 3), 1);
    }
    {  // H (root) - N - H: one H child and an H parent
        ShiftTree t;
        TopoAtom* h = t.add(nullptr, ELEM_H, "H0");
        TopoAtom* n = t.add(h, ELEM_N, "N");
        t.hs(n, 1, "HN");
        EXPECT_EQ(nh2(n, nullptr), 1);
    }
    {  // thiol S below its carbon, and an S whose H is its parent
        ShiftTree t;
        TopoAtom* c = t.c(nullptr, "C");
        TopoAtom* s = t.add(c, ELEM_S, "S");
        t.hs(s, 1, "HS");
        EXPECT_EQ(sh(s, c), 1);
        ShiftTree u;
        TopoAtom* h = u.add(nullptr, ELEM_H, "H0");
        TopoAtom* s2 = u.add(h, ELEM_S, "S");
        EXPECT_EQ(sh(s2, nullptr), 1);
        ShiftTree v;  // a childless S under a carbon
        TopoAtom* c3 = v.c(nullptr, "C");
        EXPECT_EQ(sh(v.add(c3, ELEM_S, "S"), c3), 0);
    }
    {  // vinyl ethers: the O's one child decides, and F never counts
        ShiftTree t;
        TopoAtom* cv = t.c(nullptr, "Cv");
        cv->flags |= SP2;
        TopoAtom* o = t.add(cv, ELEM_O, "O");
        TopoAtom* me = t.c(o, "Cme");
        me->flags |= CH3 | SP3;
        EXPECT_EQ(o_r_sat(o, cv), 1);
        EXPECT_EQ(o_r_unsat(o, cv), 0);
        me->flags = CH | SP2;
        EXPECT_EQ(o_r_sat(o, cv), 0);
        EXPECT_EQ(o_r_unsat(o, cv), 1);

        ShiftTree u;  // O as root with both carbons as children
        TopoAtom* o2 = u.add(nullptr, ELEM_O, "O");
        TopoAtom* cv2 = u.c(o2, "Cv");
        TopoAtom* me2 = u.c(o2, "Cme");
        me2->flags |= SP3;
        EXPECT_EQ(o_r_sat(o2, cv2), 0);
        EXPECT_EQ(o_r_unsat(o2, cv2), 0);

        ShiftTree w;  // the one child is the viewer itself
        TopoAtom* me3 = w.c(nullptr, "Cme");
        me3->flags |= SP3;
        TopoAtom* o3 = w.add(me3, ELEM_O, "O");
        TopoAtom* cv3 = w.c(o3, "Cv");
        cv3->flags |= SP3;
        EXPECT_EQ(o_r_sat(o3, cv3), 0);
        EXPECT_EQ(o_with_children(o3, cv3), 1);
    }
}

TEST(TopoSubstituents, SulfonylCountsEveryOtherNeighbourAndKeepsTheLast) {
    ShiftTree t;
    TopoAtom* c = t.c(nullptr, "C");
    TopoAtom* s = t.add(c, ELEM_S, "S");
    t.add(s, ELEM_O, "O1", kDouble);
    t.add(s, ELEM_O, "O2", kDouble);
    EXPECT_EQ(sulfonyl(s, c), 1);
    EXPECT_EQ(sulfonyl_with(s, c, is_c), 0);  // no substituent besides the two =O
    EXPECT_EQ(sulfonyl(s, nullptr), 1);       // the carbon is R now

    t.c(s, "C2");
    EXPECT_EQ(sulfonyl_with(s, c, is_c), 1);
    t.add(s, ELEM_O, "O3", kDouble);
    EXPECT_EQ(sulfonyl(s, c), 0);  // three =O

    // Children first, then the parent: with a Cl parent the last other
    // neighbour is the Cl unless the Cl is F.
    ShiftTree u;
    TopoAtom* cl = u.add(nullptr, ELEM_CL, "Cl");
    TopoAtom* s2 = u.add(cl, ELEM_S, "S");
    u.c(s2, "Cx");
    u.add(s2, ELEM_O, "O1", kDouble);
    u.add(s2, ELEM_O, "O2", kDouble);
    EXPECT_EQ(sulfonyl_with(s2, nullptr, is_c), 0);
    EXPECT_EQ(sulfonyl_with(s2, cl, is_c), 1);
}

TEST(TopoSubstituents, ConjugatedLooksBeyondTheDoubleBondPartner) {
    {  // A=B-C(sp2): through a child
        ShiftTree t;
        TopoAtom* a = t.c(nullptr, "A");
        a->flags |= SP2;
        TopoAtom* b = t.c(a, "B", kDouble);
        b->flags |= SP2;
        TopoAtom* d = t.c(b, "D");
        EXPECT_EQ(conjugated(a), 0);  // D is no SP2 carbon yet; A itself never counts
        d->flags |= SP2;
        EXPECT_EQ(conjugated(a), 1);
        EXPECT_EQ(conjugated(b), 0);  // B's partner A has no SP2 carbon besides B
    }
    {  // P(sp2) - B = A: through the parent
        ShiftTree t;
        TopoAtom* p = t.c(nullptr, "P");
        p->flags |= SP2;
        TopoAtom* b = t.c(p, "B");
        b->flags |= SP2;
        TopoAtom* a = t.c(b, "A", kDouble);
        a->flags |= SP2;
        EXPECT_EQ(conjugated(a), 1);
        p->element = ELEM_N;  // an SP2 N is no SP2 carbon
        EXPECT_EQ(conjugated(a), 0);
    }
    {  // a carbonyl partner is not C
        ShiftTree t;
        TopoAtom* a = t.c(nullptr, "A");
        TopoAtom* o = t.add(a, ELEM_O, "O", kDouble);
        TopoAtom* e = t.c(o, "E");
        e->flags |= SP2;
        EXPECT_EQ(conjugated(a), 0);
    }
}

TEST(TopoSubstituents, TwoNeighboursCountsOverAllOtherNeighbours) {
    ShiftTree t;  // nitro group on a carbon
    TopoAtom* c = t.c(nullptr, "C");
    TopoAtom* n = t.add(c, ELEM_N, "N");
    t.add(n, ELEM_O, "O1", kDouble);
    t.add(n, ELEM_O, "O2", kSingle);
    EXPECT_EQ(nitro(n, c), 1);
    EXPECT_EQ(amine_dicarbon(n, c), 0);

    ShiftTree u;  // C1 - N(C2)(C3)
    TopoAtom* c1 = u.c(nullptr, "C1");
    c1->flags |= CH3 | SP3;
    TopoAtom* n2 = u.add(c1, ELEM_N, "N");
    TopoAtom* c2 = u.c(n2, "C2");
    c2->flags |= CH3 | SP3;
    TopoAtom* c3 = u.c(n2, "C3");
    c3->flags |= SP2;
    EXPECT_EQ(amine_dicarbon(n2, c1), 1);
    EXPECT_EQ(amine_dicarbon_sat(n2, c1), 0);  // one of the two is SP2
    EXPECT_EQ(n_dialkyl(n2, c1), 0);
    EXPECT_EQ(amine_dicarbon(n2, nullptr), 0);  // three carbons
    c3->flags = SP3;
    EXPECT_EQ(amine_dicarbon_sat(n2, c1), 1);
    EXPECT_EQ(n_dialkyl(n2, c1), 1);
    EXPECT_EQ(n_dialkyl(n2, nullptr), 0);  // three alkyls
}

TEST(TopoSubstituents, CarbonylAndAtomWithLookAtOtherNeighbours) {
    // CH3 - C(=O) - O - CH3 with an aldehyde beside it
    ShiftTree t;
    TopoAtom* me = t.c(nullptr, "Cme");
    me->flags |= CH3 | SP3;
    TopoAtom* co = t.c(me, "Cco");
    co->flags |= SP2;
    TopoAtom* oxo = t.add(co, ELEM_O, "O1", kDouble);
    TopoAtom* oe = t.add(co, ELEM_O, "O2", kSingle);
    TopoAtom* me2 = t.c(oe, "Cme2");
    me2->flags |= CH3 | SP3;

    EXPECT_EQ(carbonyl(co, me), 1);
    EXPECT_EQ(carbonyl(co, oxo), 0);  // the only =O is the viewer
    EXPECT_EQ(carbonyl_with(co, me, o_with_children), 1);
    EXPECT_EQ(carbonyl_with(co, me, alkyl), 0);
    EXPECT_EQ(carbonyl_with(co, oe, alkyl), 1);
    EXPECT_EQ(carbonyl_with(co, me, is_h), 0);
    EXPECT_EQ(atom_with(oe, me2, ELEM_O, carbonyl), 1);
    EXPECT_EQ(atom_with(oe, co, ELEM_O, alkyl), 1);
    EXPECT_EQ(atom_with(oe, me2, ELEM_O, alkyl), 0);
    EXPECT_EQ(hydroxyl(oe, me2), 0);
    EXPECT_EQ(o_with_children(oxo, co), 0);

    ShiftTree u;  // CH3 - CHO, and HO - CH2 - C#N beside it
    TopoAtom* c1 = u.c(nullptr, "C1");
    TopoAtom* c2 = u.c(c1, "C2");
    u.add(c2, ELEM_O, "O", kDouble);
    u.hs(c2, 1, "H2");
    EXPECT_EQ(carbonyl_with(c2, c1, is_h), 1);
    TopoAtom* o = u.add(c1, ELEM_O, "OH");
    u.hs(o, 1, "HO");
    EXPECT_EQ(hydroxyl(o, c1), 1);
    TopoAtom* cn = u.c(c1, "Cn");
    TopoAtom* n = u.add(cn, ELEM_N, "N", kTriple);
    EXPECT_EQ(nitrile_carbon(cn, c1), 1);
    EXPECT_EQ(imine_carbon(cn, c1), 0);
    EXPECT_EQ(alkynyl_carbon(cn, c1), 0);
    EXPECT_EQ(nitrile_carbon(cn, n), 0);
    EXPECT_EQ(is_halogen(u.add(c1, ELEM_BR, "Br"), c1), 1);
}

}  // namespace substituent_test
