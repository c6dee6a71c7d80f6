#pragma once
// Molecule topology for the 1H prediction of the measurement tools.
//
// A molecule record (names, class words, coordinates, bonds with 64-bit
// attribute sets) becomes one rooted tree of TopoAtom records per connected
// fragment, with ring-closure links. The classification passes mark H
// counts, hybridisation, chirality, exchangeable and equivalent H, the H
// within coupling range and multiplicities; the shift and coupling
// estimates and the signal list run on the same trees.
//
// GUI thread only; all working state is local to one mol_shift_analysis call.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/win_types.h"

struct BondSet;
struct Molecule;

// --- limits -------------------------------------------------------------------------------

inline constexpr int kTopoMaxAtoms = 6144;    // every per-atom working array has this size
inline constexpr int kTopoNameSize = 16;      // 15 characters and the end
inline constexpr int kTopoMaxChildren = 4;
inline constexpr int kTopoMaxNear = 16;
inline constexpr int kTopoMaxSignals = 32;
inline constexpr int kTopoNearRange = 3;      // bonds of the coupling range

// --- element bits (the class word masked with kTopoElementMask) ----------------------------

inline constexpr std::uint32_t kTopoElementMask = 0x1fe002;

namespace topo {

inline constexpr std::uint32_t ELEM_H = 0x2;
inline constexpr std::uint32_t ELEM_C = 0x2000;
inline constexpr std::uint32_t ELEM_N = 0x4000;
inline constexpr std::uint32_t ELEM_O = 0x8000;
inline constexpr std::uint32_t ELEM_S = 0x10000;
inline constexpr std::uint32_t ELEM_P = 0x20000;
inline constexpr std::uint32_t ELEM_CL = 0x40000;
inline constexpr std::uint32_t ELEM_F = 0x80000;
inline constexpr std::uint32_t ELEM_BR = 0x100000;

// --- atom flags (TopoAtom::flags) --------------------------------------------------------

inline constexpr std::uint32_t CHIRAL = 0x1;
inline constexpr std::uint32_t proCHIRAL = 0x2;
inline constexpr std::uint32_t EX = 0x4;
inline constexpr std::uint32_t CH = 0x8;
inline constexpr std::uint32_t CH2 = 0x10;
inline constexpr std::uint32_t CH3 = 0x20;
inline constexpr std::uint32_t EQUIV = 0x40;
inline constexpr std::uint32_t H_IN_CH = 0x80;
inline constexpr std::uint32_t H_IN_CH2 = 0x100;
inline constexpr std::uint32_t H_IN_CH3 = 0x200;
inline constexpr std::uint32_t SIMIL = 0x400;
inline constexpr std::uint32_t SP = 0x800;
inline constexpr std::uint32_t SP2 = 0x1000;
inline constexpr std::uint32_t SP3 = 0x2000;

// --- link bits (TopoAtom::childLink / parentLink, bit n = 1 << n) ----------------------------

inline constexpr std::uint64_t BOND_SINGLE = std::uint64_t{1} << 29;
inline constexpr std::uint64_t BOND_DOUBLE = std::uint64_t{1} << 30;
inline constexpr std::uint64_t BOND_TRIPLE = std::uint64_t{1} << 31;
inline constexpr std::uint64_t BOND_AROMATIC = std::uint64_t{1} << 37;
// Set alone on both sides of a ring-closure link.
inline constexpr std::uint64_t LINK_RING = std::uint64_t{1} << 63;

}  // namespace topo

// --- records ---------------------------------------------------------------------------------

// One atom placed in a tree. Child, parent, near, pair, hGroup and parentOfH
// point into the same set of trees and own nothing.
struct TopoAtom {
    char name[kTopoNameSize] = {};
    int index = 0;                 // 0-based atom index in the molecule
    std::uint32_t element = 0;     // class word & kTopoElementMask
    std::uint32_t flags = 0;
    int nearCount = 0;
    int nearDist[kTopoMaxNear] = {};
    int M = 0;
    int childCount = 0;
    std::uint64_t childLink[kTopoMaxChildren] = {};
    std::uint64_t parentLink = 0;
    double J[kTopoMaxNear] = {};
    double shift = 0.0;
    double x = 0.0, y = 0.0, z = 0.0;
    TopoAtom* child[kTopoMaxChildren] = {};
    TopoAtom* parent = nullptr;
    TopoAtom* near[kTopoMaxNear] = {};
    TopoAtom* pair[2] = {};
    TopoAtom* hGroup[3] = {};
    TopoAtom* parentOfH = nullptr;
};

// One rooted tree; it owns its atoms.
struct TopoTree {
    int nodeCount = 0;
    TopoAtom* root = nullptr;
    std::vector<std::unique_ptr<TopoAtom>> atoms;
};

// One coupling of a predicted signal.
struct HCoupling {
    char name[kTopoNameSize] = {};  // partner name
    double shift = 0.0;             // partner shift, ppm
    double J = 0.0;                 // Hz
};

// The visited marks of a walk: kTopoMaxAtoms entries indexed by TopoAtom::index.
using TopoMarks = std::span<std::uint8_t>;

// --- atom tests -------------------------------------------------------------------------------

namespace topo {

// a is given and its element is one of the bits of e.
inline bool has_element(const TopoAtom* a, std::uint32_t e) { return a != nullptr && (a->element & e) != 0; }
// a is given and carries one of the flags of f.
inline bool has_flag(const TopoAtom* a, std::uint32_t f) { return a != nullptr && (a->flags & f) != 0; }
// Neighbours: the children (ring-closure partners included) then the parent.
inline int neighbour_count(const TopoAtom* a) { return a->childCount + (a->parent != nullptr ? 1 : 0); }

}  // namespace topo

// --- tree building -----------------------------------------------------------------------------

// A new atom of tree (zeroed; name cut to 15 characters, element masked).
// With a parent it becomes the parent's next child, link stored as the
// parent's childLink of that slot and as the child's parentLink; without
// one it becomes the root. Null when memory runs out or the parent has no
// free child slot (nothing is stored then).
TopoAtom* topo_atom_new(TopoTree* tree, TopoAtom* parent, int index, std::uint32_t classWord, const char* name,
                        double x, double y, double z, std::uint64_t link);
// b becomes the next child of a and a the next child of b, each slot with
// only LINK_RING. 0, or -1 (nothing stored, a note on the report stream)
// when either atom has no free child slot.
int topo_link_ring(TopoAtom* a, TopoAtom* b);
// Depth-first search below root for the atom with that index (the atom
// itself first, then child by child); visited is not cleared here. 1 and
// *found set on a hit, else 0 and *found null.
int topo_find_atom(TopoAtom* root, int index, TopoAtom** found, TopoMarks visited);
// Reorders the bond table in place (rows of stride ints, atoms in the first
// two) with its attribute sets so that every bond after the first starts at
// an atom of an earlier bond where the bonds allow it.
void order_bonds(std::int32_t* bonds, std::uint64_t* bondAttrs, int bondCount, int bondStride);
// Builds the trees of an ordered bond table (atoms minus indexBase, already
// validated), printing the trace lines. A bond with neither atom placed
// starts a new tree. 0, -1 after "Internal error, bond break" (the trees
// built so far stay), -2 when memory ran out.
int topo_build_trees(std::vector<TopoTree>& trees, const char* const* names, const std::uint32_t* classWords,
                     const float* x, const float* y, const float* z, const std::int32_t* bonds,
                     const std::uint64_t* bondAttrs, int bondCount, int bondStride, int indexBase);
// Validates the molecule (at most kTopoMaxAtoms atoms; bonds with an atom
// outside 0 .. atomCount - 1 after indexBase, or with one atom twice, are
// skipped), copies the bond table with its sets (an aromatic file bond
// loses its single and double bits), orders it and builds the trees. 0; -1
// after a bond break (the trees built so far stay); -2 out of memory; -3
// nothing to build (refused input, no bonds).
int topo_build(std::vector<TopoTree>& trees, const char* const* names, const std::uint32_t* classWords,
               const float* x, const float* y, const float* z, int atomCount, const std::int32_t* bonds,
               const BondSet* bondAttrs, int bondCount, int bondStride, int indexBase);
// The classification passes over all trees in order: classification, the
// chiral-centre question (over all trees), equivalence, near H (range 3),
// multiplicity.
void topo_classify_trees(std::vector<TopoTree>& trees, TopoMarks visited);
// Frees every tree; the vector is empty afterwards.
void topo_free_trees(std::vector<TopoTree>& trees, TopoMarks visited);
// Frees the atoms the tree owns; the tree is empty afterwards. Returns the
// number of atoms freed.
int topo_free(TopoTree* tree, TopoMarks visited);

// Clears visited, then calls visit on every atom reachable from root over
// child links (ring-closure children included), each once, an atom before
// its children, children in child order.
void topo_walk(TopoAtom* root, TopoMarks visited, const std::function<void(TopoAtom&)>& visit);

// --- classification passes ----------------------------------------------------------------------

void topo_classify(TopoAtom* root, TopoMarks visited);
int topo_has_chiral_centre(TopoAtom* root, TopoMarks visited);
void topo_mark_equivalent(TopoAtom* root, TopoMarks visited, int chiralCentre);
void topo_near_h(TopoAtom* root, TopoMarks visited, int range);
void topo_multiplicity(TopoAtom* root, TopoMarks visited);
// 1 when a and b are alike substituents (seen from centre, or as children
// when centre is null).
int same_substituent(const TopoAtom* a, const TopoAtom* b, const TopoAtom* centre);

// --- signals and reports --------------------------------------------------------------------------

// Collects the predicted signals of one tree into the arrays from position
// *count on (at most maxCount in all; couplings rows hold kTopoMaxNear).
void collect_h_signals(TopoAtom* root, TopoMarks visited, char (*names)[kTopoNameSize], int* M, int* hCount,
                       double* shift, double* jSum, HCoupling (*couplings)[kTopoMaxNear], int* count, int maxCount);
// Sorts the first count signals by shift, largest first, all arrays alike.
void sort_h_signals(char (*names)[kTopoNameSize], int* M, int* hCount, double* shift, double* jSum,
                    HCoupling (*couplings)[kTopoMaxNear], int count);
// The heading "Analysis of mol file" and one line per signal of the first
// count, to the report stream and, when open, the report file.
void print_h_signals(const char (*names)[kTopoNameSize], const int* M, const int* hCount, const double* shift,
                     const double* jSum, int count, std::FILE* report);
void print_atom_analysis(TopoAtom* root, TopoMarks visited, int range, std::FILE* report);
void print_h_groups(TopoAtom* root, TopoMarks visited, std::FILE* report);

// --- the whole chain -------------------------------------------------------------------------------

// Builds, classifies, estimates, reports and frees. bonds: bondCount rows of
// bondStride ints, the first two the atom numbers counted from indexBase;
// bondAttrs one set per bond. The signal list is produced when outNames,
// outM, outHCount, outShift, outJSum and outCouplings are all given;
// outCount receives its length (0 when nothing was built). Only the
// first kTopoMaxSignals entries of the output arrays are used. report is an
// open text file or null. Nothing is built for more than kTopoMaxAtoms
// atoms; bonds with an atom outside the molecule are skipped.
void mol_shift_analysis(const char* const* names, const std::uint32_t* classWords, const float* x, const float* y,
                        const float* z, int atomCount, const std::int32_t* bonds, const BondSet* bondAttrs,
                        int bondCount, int bondStride, int indexBase, char (*outNames)[kTopoNameSize], int* outM,
                        int* outHCount, double* outShift, double* outJSum, HCoupling (*outCouplings)[kTopoMaxNear],
                        int* outCount, std::FILE* report);
// The same on a molecule record: atoms atom_count - extra_count, its names,
// class words, coordinates and bonds (base 0).
void mol_shift_analysis_molecule(const Molecule* molecule, char (*outNames)[kTopoNameSize], int* outM,
                                 int* outHCount, double* outShift, double* outJSum,
                                 HCoupling (*outCouplings)[kTopoMaxNear], int* outCount, std::FILE* report);

// --- command -------------------------------------------------------------------------------------

inline constexpr const char kMolBuilderFile[] = "molBuild.txt";
inline constexpr const char kMolBuilderNoMolecule[] = "Load a mol file (File/Open molecule) first";
inline constexpr const char kTopoBondBreak[] = "Internal error, bond break";

// "TEST: Mol builder Tool": the analysis of the molecule on screen into the
// session file molBuild.txt, then shown.
void mol_builder_test_cb(plat::Window widget, void* window, void* call_data);
