/*
 * Decides which kind of substituent an atom is by looking at its element, its flags and its direct
 * neighbours in the topology tree. The tests share one neighbour loop that leaves out the atom the
 * test is seen from. Families such as carbonyl_with and bonded_to build on that loop, and the
 * named compositions at the end only fill in a family's elements, link bit or further test.
 * Nothing is written, so tests can be nested and called in any order. Tests that read SP2, SP3,
 * CH2 or CH3 need the classification passes to have set those flags beforehand.
 */
#include "peaks/Viewer_measure_substituents.h"

namespace topo {

namespace {

// Neighbour i of x in loop order: the children in child order, then the
// parent. Returns null past the end; *link receives the link on x's side.
const TopoAtom* neighbour(const TopoAtom* x, int i, std::uint64_t* link) {
    if (i < x->childCount) {
        if (link) *link = x->childLink[i];
        return x->child[i];
    }
    if (i == x->childCount && x->parent) {
        if (link) *link = x->parentLink;
        return x->parent;
    }
    return nullptr;
}

// Calls fn(y, link) for every other neighbour y of x (all but f) in loop
// order until fn returns true; true when some call did.
template <typename Fn>
bool any_other_neighbour(const TopoAtom* x, const TopoAtom* f, Fn fn) {
    const int n = neighbour_count(x);
    for (int i = 0; i < n; ++i) {
        // The link is reset for each neighbour, so a bit test in fn never sees the attributes of
        // the previous one.
        std::uint64_t link = 0;
        const TopoAtom* y = neighbour(x, i, &link);
        if (y && y != f && fn(y, link)) return true;
    }
    return false;
}

// The inner callback returns false for every neighbour, so the shared loop does not stop at a hit
// and runs to its end. Tests for an exact number need this, where any_other_neighbour alone would
// stop at the first match.
template <typename Fn>
int count_other_neighbours(const TopoAtom* x, const TopoAtom* f, Fn fn) {
    int count = 0;
    any_other_neighbour(x, f, [&](const TopoAtom* y, std::uint64_t link) {
        if (fn(y, link)) ++count;
        return false;
    });
    return count;
}

bool sp2_carbon(const TopoAtom* a) { return has_element(a, ELEM_C) && has_flag(a, SP2); }

// An SP2 carbon among b's neighbours other than a.
bool sp2_carbon_beyond(const TopoAtom* b, const TopoAtom* a) {
    return any_other_neighbour(b, a, [](const TopoAtom* y, std::uint64_t) { return sp2_carbon(y); });
}

// The O-R test shared by o_r_sat and o_r_unsat: the one child (not F), or
// the parent (not F) of a childless O, with or without SP3.
int o_r(const TopoAtom* x, const TopoAtom* f, bool sp3) {
    if (!has_element(x, ELEM_O)) return 0;
    const TopoAtom* r = nullptr;
    if (x->childCount == 1)
        r = x->child[0];
    else if (x->childCount == 0)
        r = x->parent;
    // An O with two or more children leaves r null and fails. A carbonyl O seen from its carbon
    // fails too, because its only neighbour is F itself.
    if (!r || r == f) return 0;
    return has_flag(r, SP3) == sp3 ? 1 : 0;
}

}  // namespace

// --- base tests --------------------------------------------------------------------------

int is_h(const TopoAtom* x, const TopoAtom*) { return has_element(x, ELEM_H); }
int is_c(const TopoAtom* x, const TopoAtom*) { return has_element(x, ELEM_C); }
int is_f(const TopoAtom* x, const TopoAtom*) { return has_element(x, ELEM_F); }
int is_cl(const TopoAtom* x, const TopoAtom*) { return has_element(x, ELEM_CL); }
int is_br(const TopoAtom* x, const TopoAtom*) { return has_element(x, ELEM_BR); }
int is_s(const TopoAtom* x, const TopoAtom*) { return has_element(x, ELEM_S); }
int is_halogen(const TopoAtom* x, const TopoAtom*) { return has_element(x, ELEM_F | ELEM_CL | ELEM_BR); }

bool has_aromatic_link(const TopoAtom* x) {
    for (int i = 0; i < x->childCount; ++i)
        if (x->childLink[i] & BOND_AROMATIC) return true;
    return x->parent && (x->parentLink & BOND_AROMATIC);
}

int alkyl(const TopoAtom* x, const TopoAtom*) {
    // The aromatic check covers the link to F as well, so a ring carbon fails from whichever side
    // it is seen.
    if (!has_element(x, ELEM_C) || has_aromatic_link(x)) return 0;
    return has_flag(x, CH3 | CH2 | SP3);
}

int o_with_children(const TopoAtom* x, const TopoAtom*) { return has_element(x, ELEM_O) && x->childCount >= 1; }

int n_with_children(const TopoAtom* x, int k) { return has_element(x, ELEM_N) && x->childCount == k; }

int nh2(const TopoAtom* x, const TopoAtom*) {
    if (!has_element(x, ELEM_N)) return 0;
    if (x->childCount == 2) return has_element(x->child[0], ELEM_H) && has_element(x->child[1], ELEM_H);
    if (x->childCount == 1) return has_element(x->child[0], ELEM_H) && has_element(x->parent, ELEM_H);
    return 0;
}

int sh(const TopoAtom* x, const TopoAtom*) {
    if (!has_element(x, ELEM_S)) return 0;
    if (x->childCount == 1) return has_element(x->child[0], ELEM_H);
    if (x->childCount == 0) return has_element(x->parent, ELEM_H);
    return 0;
}

int nh_alkyl(const TopoAtom* x, const TopoAtom* f) {
    if (!has_element(x, ELEM_N)) return 0;
    // The H and the alkyl are looked for in two separate loops, so their order around the N does
    // not matter.
    const bool h = any_other_neighbour(x, f, [](const TopoAtom* y, std::uint64_t) { return has_element(y, ELEM_H); });
    if (!h) return 0;
    return any_other_neighbour(x, f, [x](const TopoAtom* y, std::uint64_t) { return alkyl(y, x) != 0; });
}

int n_dialkyl(const TopoAtom* x, const TopoAtom* f) {
    if (!has_element(x, ELEM_N)) return 0;
    return count_other_neighbours(x, f, [x](const TopoAtom* y, std::uint64_t) { return alkyl(y, x) != 0; }) == 2;
}

int o_r_sat(const TopoAtom* x, const TopoAtom* f) { return o_r(x, f, true); }
int o_r_unsat(const TopoAtom* x, const TopoAtom* f) { return o_r(x, f, false); }

// For C1=C2-C3=C4 seen at C1, B is C2 and the SP2 carbon beyond it is C3, which gives 1. The
// element of A is not tested, so the O of O=C-C=C passes as well. A B without such a carbon does
// not end the search, because the remaining children and the parent are still tried.
int conjugated(const TopoAtom* a) {
    if (!a) return 0;
    for (int i = 0; i < a->childCount; ++i) {
        const TopoAtom* b = a->child[i];
        if ((a->childLink[i] & BOND_DOUBLE) && has_element(b, ELEM_C) && sp2_carbon_beyond(b, a)) return 1;
    }
    const TopoAtom* b = a->parent;
    if (b && (a->parentLink & BOND_DOUBLE) && has_element(b, ELEM_C) && sp2_carbon_beyond(b, a)) return 1;
    return 0;
}

// --- families ----------------------------------------------------------------------------

int bonded_to(const TopoAtom* x, const TopoAtom* f, std::uint32_t e, std::uint32_t n, std::uint64_t bit) {
    if (!has_element(x, e)) return 0;
    return any_other_neighbour(x, f, [n, bit](const TopoAtom* y, std::uint64_t link) {
        return has_element(y, n) && (link & bit) != 0;
    });
}

int carbonyl_with(const TopoAtom* x, const TopoAtom* f, TopoTest t) {
    if (!has_element(x, ELEM_C)) return 0;
    const bool oxo = any_other_neighbour(x, f, [](const TopoAtom* y, std::uint64_t link) {
        return has_element(y, ELEM_O) && (link & BOND_DOUBLE) != 0;
    });
    if (!oxo) return 0;
    if (!t) return 1;
    // This second loop runs over all other neighbours again, the double-bonded O included, so t
    // must reject that O itself. o_r_sat and o_r_unsat do, since that O has no neighbour but X.
    return any_other_neighbour(x, f, [x, t](const TopoAtom* y, std::uint64_t) { return t(y, x) != 0; });
}

int carbonyl(const TopoAtom* x, const TopoAtom* f) { return carbonyl_with(x, f, nullptr); }

int atom_with(const TopoAtom* x, const TopoAtom* f, std::uint32_t e, TopoTest t) {
    if (!has_element(x, e)) return 0;
    return any_other_neighbour(x, f, [x, t](const TopoAtom* y, std::uint64_t) { return t(y, x) != 0; });
}

// All matches must be counted because the number has to be exactly two: an N with three other C
// neighbours gives 0. With sat, one matching neighbour without SP3 is enough to fail, while
// neighbours of other elements do not affect the result.
int two_neighbours(const TopoAtom* x, const TopoAtom* f, std::uint32_t e, std::uint32_t n, bool sat) {
    if (!has_element(x, e)) return 0;
    int count = 0;
    bool allSat = true;
    any_other_neighbour(x, f, [&](const TopoAtom* y, std::uint64_t) {
        if (has_element(y, n)) {
            ++count;
            if (!has_flag(y, SP3)) allSat = false;
        }
        return false;
    });
    return count == 2 && (!sat || allSat);
}

int ch2_single_to(const TopoAtom* x, const TopoAtom* f, TopoTest t) {
    if (!has_flag(x, CH2)) return 0;
    return any_other_neighbour(x, f, [x, t](const TopoAtom* y, std::uint64_t link) {
        return (link & BOND_SINGLE) != 0 && t(y, x) != 0;
    });
}

// For S(=O)(=O)R seen from F, oxo reaches 2 and r ends as R. A later neighbour overwrites r, so
// when several remain the parent wins, being last in loop order. A third double-bonded O makes oxo
// 3 and the test fails.
int sulfonyl_with(const TopoAtom* x, const TopoAtom* f, TopoTest t) {
    if (!has_element(x, ELEM_S)) return 0;
    int oxo = 0;
    const TopoAtom* r = nullptr;
    any_other_neighbour(x, f, [&](const TopoAtom* y, std::uint64_t link) {
        if (has_element(y, ELEM_O) && (link & BOND_DOUBLE))
            ++oxo;
        else
            r = y;
        return false;
    });
    if (oxo != 2) return 0;
    if (!t) return 1;
    return r && t(r, x) ? 1 : 0;
}

int sulfonyl(const TopoAtom* x, const TopoAtom* f) { return sulfonyl_with(x, f, nullptr); }

// --- named compositions ------------------------------------------------------------------

int aromatic_carbon(const TopoAtom* x, const TopoAtom* f) { return bonded_to(x, f, ELEM_C, ELEM_C, BOND_AROMATIC); }
int vinyl_carbon(const TopoAtom* x, const TopoAtom* f) { return bonded_to(x, f, ELEM_C, ELEM_C, BOND_DOUBLE); }
int alkynyl_carbon(const TopoAtom* x, const TopoAtom* f) { return bonded_to(x, f, ELEM_C, ELEM_C, BOND_TRIPLE); }
// Only the two atoms joined by a ring-closure link can pass, because the other bonds of the ring
// are stored as ordinary parent and child links without this bit.
int ring_carbon(const TopoAtom* x, const TopoAtom* f) { return bonded_to(x, f, ELEM_C, ELEM_C, LINK_RING); }
int imine_carbon(const TopoAtom* x, const TopoAtom* f) { return bonded_to(x, f, ELEM_C, ELEM_N, BOND_DOUBLE); }
int nitrile_carbon(const TopoAtom* x, const TopoAtom* f) { return bonded_to(x, f, ELEM_C, ELEM_N, BOND_TRIPLE); }
// Only the two O are counted and their links are not looked at, so the result is the same whether
// the N-O bonds are stored as single or double.
int nitro(const TopoAtom* x, const TopoAtom* f) { return two_neighbours(x, f, ELEM_N, ELEM_O, false); }
int amine_dicarbon(const TopoAtom* x, const TopoAtom* f) { return two_neighbours(x, f, ELEM_N, ELEM_C, false); }
int amine_dicarbon_sat(const TopoAtom* x, const TopoAtom* f) { return two_neighbours(x, f, ELEM_N, ELEM_C, true); }
int hydroxyl(const TopoAtom* x, const TopoAtom* f) { return atom_with(x, f, ELEM_O, is_h); }

}  // namespace topo
