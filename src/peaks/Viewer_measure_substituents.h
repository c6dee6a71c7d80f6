#pragma once
// Substituent tests on the molecule topology tree.
//
// Every test is a pure function test(X, F) -> 0 or 1: X is the atom tested
// and F the atom it is seen from (the neighbour of X on the side of the H
// whose shift or coupling is estimated). The neighbours of X are its
// children (ring-closure partners included) and its parent; the "other"
// neighbours leave F out. Loops over neighbours take the children in child
// order, then the parent; the first hit decides, except where a test counts.
// A family passes a further test down and calls it as t(Y, X), seen from X.
//
// The link to a neighbour is the attribute set stored on X's side. A
// ring-closure link carries only LINK_RING, so single, double, triple and
// aromatic tests never pass through it.
#include <cstdint>

#include "peaks/Viewer_measure_topology.h"

namespace topo {

using TopoTest = int (*)(const TopoAtom* x, const TopoAtom* f);

// Some link of x (children and parent) has the aromatic bit.
bool has_aromatic_link(const TopoAtom* x);

// --- base tests (F ignored unless said) --------------------------------------------------

int is_h(const TopoAtom* x, const TopoAtom* f);
int is_c(const TopoAtom* x, const TopoAtom* f);
int is_f(const TopoAtom* x, const TopoAtom* f);
int is_cl(const TopoAtom* x, const TopoAtom* f);
int is_br(const TopoAtom* x, const TopoAtom* f);
int is_s(const TopoAtom* x, const TopoAtom* f);
int is_halogen(const TopoAtom* x, const TopoAtom* f);
// C without any aromatic link (children and parent, F included) that
// carries CH3, CH2 or SP3.
int alkyl(const TopoAtom* x, const TopoAtom* f);
// O with at least one child.
int o_with_children(const TopoAtom* x, const TopoAtom* f);
// N with exactly k children.
int n_with_children(const TopoAtom* x, int k);
// N with exactly two children, both H, or one H child and an H parent.
int nh2(const TopoAtom* x, const TopoAtom* f);
// S with exactly one child, an H, or no child and an H parent.
int sh(const TopoAtom* x, const TopoAtom* f);
// N with an H and an alkyl among its other neighbours.
int nh_alkyl(const TopoAtom* x, const TopoAtom* f);
// N with exactly two alkyl other neighbours.
int n_dialkyl(const TopoAtom* x, const TopoAtom* f);
// O with exactly one child (not F) carrying SP3, or with no child and a
// parent (not F) carrying SP3.
int o_r_sat(const TopoAtom* x, const TopoAtom* f);
// The same with the neighbour found lacking SP3.
int o_r_unsat(const TopoAtom* x, const TopoAtom* f);
// A's double-bond partner B (a C child over a double link, or A's C parent
// over a double parent link) has an SP2 carbon among its neighbours other
// than A.
int conjugated(const TopoAtom* a);

// --- families ----------------------------------------------------------------------------

// X has element e and some other neighbour of element n is linked with bit.
int bonded_to(const TopoAtom* x, const TopoAtom* f, std::uint32_t e, std::uint32_t n, std::uint64_t bit);
// X is C with an O over a double link among its other neighbours and, when
// t is given, some other neighbour Y passing t(Y, X).
int carbonyl_with(const TopoAtom* x, const TopoAtom* f, TopoTest t);
int carbonyl(const TopoAtom* x, const TopoAtom* f);
// X has element e and some other neighbour Y passes t(Y, X).
int atom_with(const TopoAtom* x, const TopoAtom* f, std::uint32_t e, TopoTest t);
// X has element e and exactly two of its other neighbours have element n;
// with sat both of those carry SP3.
int two_neighbours(const TopoAtom* x, const TopoAtom* f, std::uint32_t e, std::uint32_t n, bool sat);
// X carries CH2 and some other neighbour Y over a single link passes t(Y, X).
int ch2_single_to(const TopoAtom* x, const TopoAtom* f, TopoTest t);
// X is S with exactly two other neighbours that are O over a double link;
// with t, the last of the remaining other neighbours R exists and passes
// t(R, X).
int sulfonyl_with(const TopoAtom* x, const TopoAtom* f, TopoTest t);
int sulfonyl(const TopoAtom* x, const TopoAtom* f);

// --- named compositions ------------------------------------------------------------------

int aromatic_carbon(const TopoAtom* x, const TopoAtom* f);  // C-C aromatic
int vinyl_carbon(const TopoAtom* x, const TopoAtom* f);     // C=C
int alkynyl_carbon(const TopoAtom* x, const TopoAtom* f);   // C#C
int ring_carbon(const TopoAtom* x, const TopoAtom* f);      // C with a ring-closure link to a C
int imine_carbon(const TopoAtom* x, const TopoAtom* f);     // C=N
int nitrile_carbon(const TopoAtom* x, const TopoAtom* f);   // C#N
int nitro(const TopoAtom* x, const TopoAtom* f);            // N with two O
int amine_dicarbon(const TopoAtom* x, const TopoAtom* f);   // N with two C
int amine_dicarbon_sat(const TopoAtom* x, const TopoAtom* f);  // N with two SP3 C
int hydroxyl(const TopoAtom* x, const TopoAtom* f);         // O-H

}  // namespace topo
