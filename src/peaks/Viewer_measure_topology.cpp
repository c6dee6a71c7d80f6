// Molecule topology trees: building from a bond table, the classification
// passes, and the driver of the whole 1H prediction chain.
#include "peaks/Viewer_measure_topology.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>

#include "chemistry/mol_record.h"
#include "peaks/Viewer_measure_shifts.h"
#include "peaks/peak_report.h"
#include "toolkit/err_lib.h"

using namespace topo;

// --- tree building -------------------------------------------------------------------------

TopoAtom* topo_atom_new(TopoTree* tree, TopoAtom* parent, int index, std::uint32_t classWord, const char* name,
                        double x, double y, double z, std::uint64_t link) {
    if (tree == nullptr) return nullptr;
    // A full parent is refused before anything is allocated, so a failed call leaves the tree as
    // it was.
    if (parent != nullptr && parent->childCount >= kTopoMaxChildren) return nullptr;
    TopoAtom* a = nullptr;
    try {
        auto owned = std::make_unique<TopoAtom>();
        a = owned.get();
        // The tree owns the atom from here on. Each atom is its own heap object, so the raw
        // parent, child and near pointers stay valid while this vector grows.
        tree->atoms.push_back(std::move(owned));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    std::snprintf(a->name, sizeof a->name, "%s", name != nullptr ? name : "");
    a->index = index;
    a->element = classWord & kTopoElementMask;
    a->x = x;
    a->y = y;
    a->z = z;
    if (parent != nullptr) {
        const int slot = parent->childCount++;
        parent->child[slot] = a;
        // The same attributes go on both sides, so a test reads the same link from the parent's
        // childLink and from the child's parentLink.
        parent->childLink[slot] = link;
        a->parent = parent;
        a->parentLink = link;
    } else {
        tree->root = a;
    }
    ++tree->nodeCount;
    return a;
}

int topo_link_ring(TopoAtom* a, TopoAtom* b) {
    if (a == nullptr || b == nullptr) return -1;
    // Both atoms are checked for a free slot before either is changed, so a ring closure is stored
    // on both sides or not at all.
    if (a->childCount >= kTopoMaxChildren || b->childCount >= kTopoMaxChildren) {
        peak_report("no free link slot: ring closure %d (%s) - %d (%s) not stored\n", a->index, a->name, b->index,
                    b->name);
        return -1;
    }
    const int sa = a->childCount++;
    // Each atom becomes a child of the other while both parents stay as they were. The child links
    // therefore form a cycle, and a descent along them needs visited marks to end.
    a->child[sa] = b;
    a->childLink[sa] = LINK_RING;
    const int sb = b->childCount++;
    b->child[sb] = a;
    b->childLink[sb] = LINK_RING;
    return 0;
}

namespace {

int find_below(TopoAtom* at, int index, TopoAtom** found, TopoMarks visited) {
    visited[static_cast<std::size_t>(at->index)] = 1;
    for (int i = 0; i < at->childCount; ++i) {
        TopoAtom* c = at->child[i];
        if (c == nullptr || visited[static_cast<std::size_t>(c->index)] != 0) continue;
        if (c->index == index) {
            *found = c;
            return 1;
        }
        if (find_below(c, index, found, visited) != 0) return 1;
    }
    return 0;
}

}  // namespace

// The marks are not cleared here: the caller must pass them zeroed, or marked atoms are skipped.
// The root is compared separately because find_below only compares the children of the atom it is
// given.
int topo_find_atom(TopoAtom* root, int index, TopoAtom** found, TopoMarks visited) {
    if (found != nullptr) *found = nullptr;
    if (root == nullptr || found == nullptr || visited.size() < static_cast<std::size_t>(kTopoMaxAtoms)) return 0;
    if (root->index == index) {
        *found = root;
        return 1;
    }
    return find_below(root, index, found, visited);
}

// Reorders the table in place so that each bond touching an earlier one has the shared atom in its
// first column, which is the end topo_build_trees expects to find placed. For example 0-1, 2-3,
// 3-1 becomes 0-1, 1-3, 3-2. A bond that touches no earlier one stays in position and begins a new
// fragment.
void order_bonds(std::int32_t* bonds, std::uint64_t* bondAttrs, int bondCount, int bondStride) {
    if (bonds == nullptr || bondAttrs == nullptr || bondCount < 2 || bondStride < 2) return;
    const auto row = [&](int k) { return bonds + static_cast<std::ptrdiff_t>(k) * bondStride; };
    // How many bonds from position k on touch each atom: "some later bond
    // touches e" without a scan.
    std::unordered_map<std::int32_t, int> later;
    for (int j = 0; j < bondCount; ++j) {
        ++later[row(j)[0]];
        // A row with the same atom twice is counted once, matching the single decrement in settle.
        if (row(j)[1] != row(j)[0]) ++later[row(j)[1]];
    }
    const auto settle = [&](int k) {
        --later[row(k)[0]];
        if (row(k)[1] != row(k)[0]) --later[row(k)[1]];
    };
    // Bond 0 is never moved and is the start of the first tree. Settling it removes it from the
    // counts, which from then on cover only the bonds still to be placed.
    settle(0);
    for (int k = 1; k < bondCount; ++k) {
        // Searching back from the latest placed bond continues the current chain before returning
        // to earlier branch points.
        for (int e = k - 1; e >= 0; --e) {
            const std::int32_t ea = row(e)[0], eb = row(e)[1];
            // Both ends of bond e are used up, so no remaining bond can attach to it and the
            // forward scan is skipped.
            if (later[ea] <= 0 && later[eb] <= 0) continue;
            int j = k;
            while (j < bondCount && row(j)[0] != ea && row(j)[0] != eb && row(j)[1] != ea && row(j)[1] != eb) ++j;
            if (j == bondCount) break;  // cannot happen: the counts say some bond touches e
            std::int32_t* rj = row(j);
            if (rj[0] != ea && rj[0] != eb) std::swap(rj[0], rj[1]);
            if (j != k) {
                // The whole row moves, extra columns included, and the attributes move with it,
                // because the two arrays are matched only by position.
                std::swap_ranges(rj, rj + bondStride, row(k));
                std::swap(bondAttrs[j], bondAttrs[k]);
            }
            break;
        }
        // Settling must follow the swap, so that the bond now at position k is the one removed
        // from the counts.
        settle(k);
    }
}

namespace {

// Everything the builder needs of the molecule.
struct AtomSource {
    // These arrays are borrowed from the caller and indexed by zero-based atom number, the same
    // number stored as the atom's index.
    const char* const* names;
    const std::uint32_t* classWords;
    const float* x;
    const float* y;
    const float* z;
};

TopoAtom* new_atom(TopoTree* tree, TopoAtom* parent, int i, const AtomSource& src, std::uint64_t link) {
    const auto k = static_cast<std::size_t>(i);
    return topo_atom_new(tree, parent, i, src.classWords[k], src.names[k], src.x[k], src.y[k], src.z[k], link);
}

// Searches every tree in order; *tree receives the one holding the atom.
TopoAtom* find_in_trees(std::vector<TopoTree>& trees, int index, TopoMarks visited, TopoTree** tree = nullptr) {
    for (TopoTree& t : trees) {
        // topo_find_atom does not clear the marks, so they are reset before each tree; marks left
        // from an earlier search would hide atoms.
        std::fill(visited.begin(), visited.end(), std::uint8_t{0});
        TopoAtom* found = nullptr;
        if (topo_find_atom(t.root, index, &found, visited) != 0) {
            // This pointer goes into the trees vector and is good only until another tree is
            // added. The atom pointer returned does not have that limit.
            if (tree != nullptr) *tree = &t;
            return found;
        }
    }
    return nullptr;
}

// A new tree rooted at a, with b as its child when b >= 0. -2 when memory ran out.
int start_tree(std::vector<TopoTree>& trees, int a, int b, const AtomSource& src, std::uint64_t link,
               std::vector<std::uint8_t>& placed) {
    try {
        trees.emplace_back();
    } catch (const std::bad_alloc&) {
        return -2;
    }
    TopoTree& t = trees.back();
    TopoAtom* root = new_atom(&t, nullptr, a, src, 0);
    if (root == nullptr) return -2;
    placed[static_cast<std::size_t>(a)] = 1;
    // A negative b makes a tree of one atom, used when a bond could not be stored but its second
    // atom must still be found later.
    if (b >= 0) {
        if (new_atom(&t, root, b, src, link) == nullptr) return -2;
        placed[static_cast<std::size_t>(b)] = 1;
    }
    return 0;
}

}  // namespace

// Goes through the bonds once, and the placed marks of the two ends choose the action: both placed
// adds a ring link, neither starts a new tree, and otherwise b is hung below a. The atom numbers
// less indexBase must lie in 0 to kTopoMaxAtoms - 1, since they index placed without a check;
// topo_build filters for this. Trees built before a -1 or -2 return stay in the vector.
int topo_build_trees(std::vector<TopoTree>& trees, const char* const* names, const std::uint32_t* classWords,
                     const float* x, const float* y, const float* z, const std::int32_t* bonds,
                     const std::uint64_t* bondAttrs, int bondCount, int bondStride, int indexBase) {
    if (names == nullptr || classWords == nullptr || x == nullptr || y == nullptr || z == nullptr || bonds == nullptr ||
        bondAttrs == nullptr || bondCount <= 0 || bondStride < 2)
        return 0;
    const AtomSource src{names, classWords, x, y, z};
    std::vector<std::uint8_t> placed(kTopoMaxAtoms, 0);
    std::vector<std::uint8_t> visited(kTopoMaxAtoms, 0);
    const auto bond = [&](int k) { return bonds + static_cast<std::ptrdiff_t>(k) * bondStride; };
    if (start_tree(trees, bond(0)[0] - indexBase, bond(0)[1] - indexBase, src, bondAttrs[0], placed) != 0) return -2;
    for (int k = 1; k < bondCount; ++k) {
        const int a = bond(k)[0] - indexBase, b = bond(k)[1] - indexBase;
        const bool pa = placed[static_cast<std::size_t>(a)] != 0, pb = placed[static_cast<std::size_t>(b)] != 0;
        if (pa && pb) {
            TopoAtom* ta = find_in_trees(trees, a, visited);
            TopoAtom* tb = find_in_trees(trees, b, visited);
            // The bond's own attributes are not stored: topo_link_ring sets LINK_RING alone. In a
            // six-membered ring, five bonds keep their order or aromatic bit and the sixth becomes
            // the closure.
            if (ta != nullptr && tb != nullptr && topo_link_ring(ta, tb) == 0) peak_report("link  %d  and %d\n", a, b);
            continue;
        }
        if (!pa && !pb) {
            if (start_tree(trees, a, b, src, bondAttrs[k], placed) != 0) return -2;
            continue;
        }
        peak_report("start %d (%3s)  ", a, names[a] != nullptr ? names[a] : "");
        TopoTree* owner = nullptr;
        TopoAtom* ta = find_in_trees(trees, a, visited, &owner);
        // Reached when only b is placed. A table from order_bonds does not lead here, because it
        // puts the shared atom first.
        if (ta == nullptr) {
            msg_info(kTopoBondBreak);
            return -1;
        }
        if (ta->childCount >= kTopoMaxChildren) {
            // The link is not stored; b starts a tree of its own so that
            // later bonds still find it.
            peak_report("no free link slot at %d (%s): bond to %d not stored\n", a, ta->name, b);
            if (start_tree(trees, b, -1, src, 0, placed) != 0) return -2;
            continue;
        }
        // The new atom goes into the tree that owns ta, and owner is still valid because no tree
        // was added since the lookup.
        TopoAtom* tb = new_atom(owner, ta, b, src, bondAttrs[k]);
        if (tb == nullptr) return -2;
        placed[static_cast<std::size_t>(b)] = 1;
        peak_report("add   %2d (%s)\n", b, tb->name);
    }
    return 0;
}

// Returns the number of atoms released, 0 for a null tree. Any pointer to an atom of this tree,
// including near, pair and hGroup entries, dangles afterwards.
int topo_free(TopoTree* tree, TopoMarks) {
    if (tree == nullptr) return 0;
    const int freed = static_cast<int>(tree->atoms.size());
    tree->atoms.clear();
    tree->root = nullptr;
    tree->nodeCount = 0;
    return freed;
}

// Calls visit once for each atom reachable from the root, parents before the children below them,
// and clears the marks itself. visit must not start another walk with the same marks, or atoms
// would be repeated or skipped.
void topo_walk(TopoAtom* root, TopoMarks visited, const std::function<void(TopoAtom&)>& visit) {
    if (root == nullptr || visited.size() < static_cast<std::size_t>(kTopoMaxAtoms)) return;
    std::fill(visited.begin(), visited.end(), std::uint8_t{0});
    // An explicit stack in place of recursion; marking on the way out of the
    // stack gives the order of the recursive walk.
    std::vector<TopoAtom*> stack{root};
    while (!stack.empty()) {
        TopoAtom* a = stack.back();
        stack.pop_back();
        auto& mark = visited[static_cast<std::size_t>(a->index)];
        // An atom can be on the stack twice, for instance when it is reached both as a child and
        // over a ring closure before its turn comes. The second copy is dropped here.
        if (mark != 0) continue;
        mark = 1;
        visit(*a);
        // Children are pushed last to first so that child 0 is popped first, keeping child order.
        for (int i = a->childCount - 1; i >= 0; --i)
            if (a->child[i] != nullptr && visited[static_cast<std::size_t>(a->child[i]->index)] == 0)
                stack.push_back(a->child[i]);
    }
}

// --- classification --------------------------------------------------------------------------

namespace {

void classify_h_count(TopoAtom& c) {
    TopoAtom* h[kTopoMaxChildren] = {};
    int n = 0;
    for (int i = 0; i < c.childCount; ++i)
        if (has_element(c.child[i], ELEM_H)) h[n++] = c.child[i];
    static constexpr std::uint32_t kCarbonFlag[] = {0, CH, CH2, CH3};
    static constexpr std::uint32_t kHFlag[] = {0, H_IN_CH, H_IN_CH2, H_IN_CH3};
    // Carbons with no H child, or with four as in methane, get no flag and their H get no group.
    if (n < 1 || n > 3) return;
    c.flags |= kCarbonFlag[n];
    for (int k = 0; k < n; ++k) {
        h[k]->parentOfH = &c;
        h[k]->flags |= kHFlag[n];
        // Each H receives the complete group, itself included, in the same order as its siblings.
        // In a CH2 both H hold the two entries h[0] and h[1].
        for (int g = 0; g < n; ++g) h[k]->hGroup[g] = h[g];
    }
}

// Marks a carbon as CHIRAL when its neighbours show exactly four different elements. A parent C
// with children H, N and O gives four; with children H, C and O it gives three and the decision is
// left to classify_prochirality.
void classify_chirality_by_elements(TopoAtom& c) {
    std::uint32_t seen[kTopoMaxChildren + 1] = {};
    int count = 0;
    int first = 0;
    if (c.parent != nullptr && c.childCount >= 3) {
        seen[count++] = c.parent->element;
    } else if (c.parent == nullptr && c.childCount >= 4) {
        seen[count++] = c.child[0]->element;
        first = 1;
    } else {
        return;
    }
    for (int i = first; i < c.childCount; ++i) {
        const std::uint32_t e = c.child[i]->element;
        if (std::find(seen, seen + count, e) == seen + count) seen[count++] = e;
    }
    if (count == 4) c.flags |= CHIRAL;
}

// Counts the pairs of neighbours that look alike. No pair means CHIRAL, one pair means proCHIRAL
// with that pair recorded, and two or more set nothing. Parent C with children H, H and O has the
// single pair H, H. A CH3 has three H pairs, so the loop returns at the second one.
void classify_prochirality(TopoAtom& c) {
    const bool with_parent = c.parent != nullptr;
    if (with_parent ? c.childCount < 3 : c.childCount < 4) return;
    int pairs = 0;
    TopoAtom* found[2] = {};
    const auto alike = [&](TopoAtom* a, TopoAtom* b, const TopoAtom* centre) {
        if (same_substituent(a, b, centre) == 0) return false;
        if (++pairs == 1) {
            found[0] = a;
            found[1] = b;
        }
        return pairs >= 2;
    };
    for (int i = 0; i < c.childCount; ++i)
        for (int j = i + 1; j < c.childCount; ++j)
            if (alike(c.child[i], c.child[j], nullptr)) return;
    if (with_parent)
        for (int i = 0; i < c.childCount; ++i)
            if (alike(c.child[i], c.parent, &c)) return;
    if (pairs == 1) {
        c.flags |= proCHIRAL;
        c.pair[0] = found[0];
        c.pair[1] = found[1];
    } else {
        c.flags |= CHIRAL;
    }
}

// Carbon is judged by its number of neighbours alone, so its H must be present as atoms: a CH3
// carbon has four and becomes SP3, an aromatic CH has three and becomes SP2. N and O get SP2
// whatever their bonds are, so they do not pass the SP3 tests on substituents.
void classify_hybridisation(TopoAtom& a) {
    if (has_element(&a, ELEM_N) || has_element(&a, ELEM_O)) a.flags |= SP2;
    if (!has_element(&a, ELEM_C)) return;
    switch (neighbour_count(&a)) {
        case 2: a.flags |= SP; break;
        case 3: a.flags |= SP2; break;
        case 4: a.flags |= SP3; break;
        default: break;
    }
}

void classify_exchangeable(TopoAtom& a) {
    if (has_element(&a, ELEM_H) && has_element(a.parent, ELEM_N | ELEM_O | ELEM_S | ELEM_P)) a.flags |= EX;
}

}  // namespace

// Compares two neighbours one level deep: same element, same number of further atoms, and equal
// counts of H, C, N and O among these. CH2-CH3 and CH2-OH differ because one has a C where the
// other has an O. Elements outside the four enter only through the total. With a centre, b is
// taken as the centre's parent, so its own parent is counted and the centre is not.
int same_substituent(const TopoAtom* a, const TopoAtom* b, const TopoAtom* centre) {
    if (a == nullptr || b == nullptr || a->element != b->element) return 0;
    static constexpr std::uint32_t kCounted[] = {ELEM_H, ELEM_C, ELEM_N, ELEM_O};
    int ca[4] = {}, cb[4] = {};
    const auto count = [](const TopoAtom* x, int* into) {
        for (int k = 0; k < 4; ++k)
            if (x->element == kCounted[k]) ++into[k];
    };
    for (int i = 0; i < a->childCount; ++i) count(a->child[i], ca);
    int listed = 0;
    for (int i = 0; i < b->childCount; ++i) {
        if (centre != nullptr && b->child[i] == centre) continue;
        count(b->child[i], cb);
        ++listed;
    }
    if (centre != nullptr && b->parent != nullptr) {
        count(b->parent, cb);
        ++listed;
    }
    if (a->childCount != listed) return 0;
    return std::equal(ca, ca + 4, cb) ? 1 : 0;
}

// The tests applied to an atom read elements and links of its surroundings, not flags of other
// atoms, so the walk order does not affect the result.
void topo_classify(TopoAtom* root, TopoMarks visited) {
    topo_walk(root, visited, [](TopoAtom& a) {
        if (has_element(&a, ELEM_C)) {
            classify_h_count(a);
            classify_chirality_by_elements(a);
            classify_prochirality(a);
        }
        classify_hybridisation(a);
        classify_exchangeable(a);
    });
}

int topo_has_chiral_centre(TopoAtom* root, TopoMarks visited) {
    int chiral = 0;
    topo_walk(root, visited, [&](TopoAtom& a) {
        if (has_flag(&a, CHIRAL)) chiral = 1;
    });
    return chiral;
}

namespace {

bool in_pair(const TopoAtom* prochiral, const TopoAtom* c) {
    return has_flag(prochiral, proCHIRAL) && (prochiral->pair[0] == c || prochiral->pair[1] == c);
}

void mark_h_children(TopoAtom& c, std::uint32_t flag) {
    for (int i = 0; i < c.childCount; ++i)
        if (has_element(c.child[i], ELEM_H)) c.child[i]->flags |= flag;
}

}  // namespace

// Needs topo_classify finished on the whole tree, because it reads the flags and pairs of
// neighbours the walk has not reached yet. chiralCentre covers the whole molecule, not just this
// tree. CH3 hydrogens become EQUIV in every case; those of a CH2 become EQUIV, SIMIL or stay
// unmarked.
void topo_mark_equivalent(TopoAtom* root, TopoMarks visited, int chiralCentre) {
    topo_walk(root, visited, [&](TopoAtom& c) {
        if (!has_element(&c, ELEM_C)) return;
        if (has_flag(&c, CH3)) {
            mark_h_children(c, EQUIV);
            return;
        }
        if (!has_flag(&c, CH2)) return;
        // A CH2 that is one of a prochiral neighbour's two alike groups gets no mark. In
        // CH(OH)(CH2X)2 both CH2 are the pair of the central carbon, so their hydrogens stay
        // unmarked.
        if (in_pair(c.parent, &c)) return;
        for (int i = 0; i < c.childCount; ++i)
            if (in_pair(c.child[i], &c)) return;
        if (chiralCentre == 0) {
            mark_h_children(c, EQUIV);
            return;
        }
        // With a chiral centre somewhere in the molecule, a CH2 directly beside one gets no mark,
        // and a CH2 further away gets SIMIL instead of EQUIV.
        if (has_flag(c.parent, CHIRAL)) return;
        for (int i = 0; i < c.childCount; ++i)
            if (has_flag(c.child[i], CHIRAL)) return;
        mark_h_children(c, SIMIL);
    });
}

namespace {

// Paths longer than this are not followed whatever the extensions say: a
// chain of atoms that each extend the range (cumulated double bonds, or a
// ring of them in a damaged file) would otherwise be followed without end.
constexpr int kNearHardLimit = 12;

// The working state is kept across starting atoms. dist is -1 and atom is null for each H not
// reached, and touched lists the entries in use, so collect resets just those instead of all
// kTopoMaxAtoms.
struct NearSearch {
    explicit NearSearch(int r) : range(r) {}
    int range;
    const TopoAtom* start = nullptr;
    std::vector<int> dist = std::vector<int>(kTopoMaxAtoms, -1);
    std::vector<TopoAtom*> atom = std::vector<TopoAtom*>(kTopoMaxAtoms, nullptr);
    std::vector<int> touched;

    // Follows paths outward from the start, barring only a step straight back, so it can go round
    // a ring until the distance limit stops it. The first path to reach an H fixes its distance,
    // and the start itself is not recorded.
    void enter(TopoAtom* a, const TopoAtom* from, int d, int extension) {
        const bool n_with_alkyl = has_element(a, ELEM_N) && [&] {
            for (int i = 0; i < a->childCount; ++i)
                if (has_flag(a->child[i], CH | CH2 | CH3)) return true;
            return false;
        }();
        // An N with an alkyl child, or an atom double-bonded to its parent, lengthens the reach by
        // one bond for everything beyond it on this path. With range 3, H-C-C-H is found at
        // distance 3, and one double bond on the way allows 4. An atom meeting both conditions
        // still adds one.
        if (n_with_alkyl || (a->parentLink & BOND_DOUBLE) != 0) ++extension;
        const auto k = static_cast<std::size_t>(a->index);
        if (has_element(a, ELEM_H) && dist[k] < 0 && a != start) {
            dist[k] = d;
            atom[k] = a;
            touched.push_back(a->index);
        }
        // The limit is tested after the H was recorded, so an H at exactly range + extension is
        // included.
        if (d >= range + extension || d >= kNearHardLimit) return;
        if (a->parent != nullptr && a->parent != from) enter(a->parent, a, d + 1, extension);
        for (int i = 0; i < a->childCount; ++i)
            if (a->child[i] != nullptr && a->child[i] != from) enter(a->child[i], a, d + 1, extension);
    }

    void collect(TopoAtom& s) {
        // Sorting by atom index makes the near list independent of the path order. If more H were
        // reached than the list holds, those with the lowest indices are kept.
        std::sort(touched.begin(), touched.end());
        s.nearCount = 0;
        for (int idx : touched) {
            const auto k = static_cast<std::size_t>(idx);
            if (s.nearCount < kTopoMaxNear) {
                s.near[s.nearCount] = atom[k];
                s.nearDist[s.nearCount] = dist[k];
                ++s.nearCount;
            }
            // This reset also runs for entries that did not fit in the list. A distance left
            // behind would make the next start ignore that H.
            dist[k] = -1;
            atom[k] = nullptr;
        }
        touched.clear();
    }
};

}  // namespace

// Each atom, not just H, gets its own list of near H. The search object is shared by all starts,
// which works because collect leaves it empty again.
void topo_near_h(TopoAtom* root, TopoMarks visited, int range) {
    NearSearch search(range);
    topo_walk(root, visited, [&](TopoAtom& s) {
        search.start = &s;
        search.enter(&s, nullptr, 0, 0);
        search.collect(s);
    });
}

// M is 2 to the power of the counted neighbours, one doubling per coupled H. In an isolated
// CH3-CH2 group with both carbons in range, a CH3 hydrogen counts the two CH2 hydrogens and gets
// 4, while a CH2 hydrogen counts three and gets 8. Exchangeable H keep the M they had. The near
// lists and the EQUIV marks must be in place first.
void topo_multiplicity(TopoAtom* root, TopoMarks visited) {
    topo_walk(root, visited, [](TopoAtom& h) {
        if (!has_element(&h, ELEM_H) || has_flag(&h, EX)) return;
        if (h.nearCount == 0) {
            h.M = 1;
            return;
        }
        int count = 0;
        for (int i = 0; i < h.nearCount; ++i) {
            const TopoAtom* p = h.near[i];
            if (has_flag(p, EX)) continue;
            // Equivalent H on the same carbon do not split each other; equivalent H on another
            // carbon do count.
            if (has_flag(p, EQUIV) && p->parent == h.parent) continue;
            ++count;
        }
        // The cap at 30 keeps the shifted bit inside a 32-bit signed int.
        h.M = 1 << std::min(count, 30);
    });
}

// --- the whole chain -------------------------------------------------------------------------------

namespace {

// The attribute set as the tree reads it: word 0 bits 0-31, word 1 bits
// 32-63; a bond that was aromatic in the file is aromatic only, not single
// or double.
std::uint64_t link_bits(const BondSet& s) {
    // Word 1 is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    std::uint64_t v = s.word[0] | (std::uint64_t{s.word[1]} << 32);
    if ((v & BOND_AROMATIC) != 0) v &= ~(BOND_SINGLE | BOND_DOUBLE);
    return v;
}

void run_estimates_and_reports(std::vector<TopoTree>& trees, TopoMarks visited, std::FILE* report) {
    for (TopoTree& t : trees) topo_estimate_couplings(t.root, visited);
    for (TopoTree& t : trees) topo_estimate_shifts(t.root, visited);
    for (TopoTree& t : trees) print_atom_analysis(t.root, visited, kTopoNearRange, report);
    for (TopoTree& t : trees) print_h_groups(t.root, visited, report);
}

void write_signal_list(std::vector<TopoTree>& trees, TopoMarks visited, char (*names)[kTopoNameSize], int* M,
                       int* hCount, double* shift, double* jSum, HCoupling (*couplings)[kTopoMaxNear], int* count,
                       std::FILE* report) {
    // One counter runs through all trees, so the signals of separate fragments form a single list
    // that is sorted once at the end. The output arrays must have room for kTopoMaxSignals
    // entries.
    int n = 0;
    for (TopoTree& t : trees)
        collect_h_signals(t.root, visited, names, M, hCount, shift, jSum, couplings, &n, kTopoMaxSignals);
    sort_h_signals(names, M, hCount, shift, jSum, couplings, n);
    print_h_signals(names, M, hCount, shift, jSum, n, report);
    if (count != nullptr) *count = n;
}

}  // namespace

// Returns 0 when built, -1 on a bond break, -2 when memory ran out and -3 for refused input. It
// works on a filtered copy, so the reordering does not touch the caller's bond table.
int topo_build(std::vector<TopoTree>& trees, const char* const* names, const std::uint32_t* classWords,
               const float* x, const float* y, const float* z, int atomCount, const std::int32_t* bonds,
               const BondSet* bondAttrs, int bondCount, int bondStride, int indexBase) {
    // Validate before anything is built: the atom numbers index arrays of
    // kTopoMaxAtoms entries.
    if (names == nullptr || classWords == nullptr || x == nullptr || y == nullptr || z == nullptr) return -3;
    if (atomCount <= 0 || atomCount > kTopoMaxAtoms || bondStride < 2 || bondCount <= 0 || bonds == nullptr ||
        bondAttrs == nullptr)
        return -3;
    std::vector<std::int32_t> table;
    std::vector<std::uint64_t> attrs;
    try {
        table.reserve(static_cast<std::size_t>(bondCount) * static_cast<std::size_t>(bondStride));
        attrs.reserve(static_cast<std::size_t>(bondCount));
        for (int k = 0; k < bondCount; ++k) {
            const std::int32_t* row = bonds + static_cast<std::ptrdiff_t>(k) * bondStride;
            // The subtraction is done in 64 bits so that an extreme atom number cannot overflow
            // before the range check.
            const std::int64_t a = std::int64_t{row[0]} - indexBase, b = std::int64_t{row[1]} - indexBase;
            // A bond to an atom out of range or to itself is dropped before its row or attributes
            // are stored, which keeps both arrays aligned. With indexBase 1 and three atoms, 1-3
            // becomes 0-2, while 2-4 is dropped.
            if (a < 0 || a >= atomCount || b < 0 || b >= atomCount || a == b) continue;
            table.push_back(static_cast<std::int32_t>(a));
            table.push_back(static_cast<std::int32_t>(b));
            for (int s = 2; s < bondStride; ++s) table.push_back(row[s]);
            attrs.push_back(link_bits(bondAttrs[k]));
        }
    } catch (const std::bad_alloc&) {
        return -2;
    }
    const int kept = static_cast<int>(attrs.size());
    if (kept == 0) return -3;
    order_bonds(table.data(), attrs.data(), kept, bondStride);
    // The base is 0 here because it was already subtracted when the rows were copied.
    return topo_build_trees(trees, names, classWords, x, y, z, table.data(), attrs.data(), kept, bondStride, 0);
}

// Each pass ends for all trees before the next begins. The chiral result is gathered over every
// tree first, so a centre in one fragment also affects the CH2 marks in the others. The
// multiplicity comes last because it reads both the marks and the near lists.
void topo_classify_trees(std::vector<TopoTree>& trees, TopoMarks visited) {
    for (TopoTree& t : trees) topo_classify(t.root, visited);
    int chiral = 0;
    for (TopoTree& t : trees) chiral |= topo_has_chiral_centre(t.root, visited);
    for (TopoTree& t : trees) topo_mark_equivalent(t.root, visited, chiral);
    for (TopoTree& t : trees) topo_near_h(t.root, visited, kTopoNearRange);
    for (TopoTree& t : trees) topo_multiplicity(t.root, visited);
}

void topo_free_trees(std::vector<TopoTree>& trees, TopoMarks) { trees.clear(); }

void mol_shift_analysis(const char* const* names, const std::uint32_t* classWords, const float* x, const float* y,
                        const float* z, int atomCount, const std::int32_t* bonds, const BondSet* bondAttrs,
                        int bondCount, int bondStride, int indexBase, char (*outNames)[kTopoNameSize], int* outM,
                        int* outHCount, double* outShift, double* outJSum, HCoupling (*outCouplings)[kTopoMaxNear],
                        int* outCount, std::FILE* report) {
    // Set first, so that each early or failed exit reports zero signals.
    if (outCount != nullptr) *outCount = 0;
    std::vector<TopoTree> trees;
    std::vector<std::uint8_t> visited;
    try {
        visited.assign(kTopoMaxAtoms, 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    const int built = topo_build(trees, names, classWords, x, y, z, atomCount, bonds, bondAttrs, bondCount,
                                 bondStride, indexBase);
    // A bond break leaves a partial tree that is analysed; a refused input
    // or a failed allocation ends the call.
    if (built == 0 || built == -1) {
        topo_classify_trees(trees, visited);
        run_estimates_and_reports(trees, visited, report);
        // The signal list needs all six output arrays and is skipped if one is null, while the
        // analysis and its reports run regardless. outCount may be null on its own.
        if (outNames != nullptr && outM != nullptr && outHCount != nullptr && outShift != nullptr &&
            outJSum != nullptr && outCouplings != nullptr)
            write_signal_list(trees, visited, outNames, outM, outHCount, outShift, outJSum, outCouplings, outCount,
                              report);
    }
    topo_free_trees(trees, visited);
}

void mol_shift_analysis_molecule(const Molecule* molecule, char (*outNames)[kTopoNameSize], int* outM,
                                 int* outHCount, double* outShift, double* outJSum,
                                 HCoupling (*outCouplings)[kTopoMaxNear], int* outCount, std::FILE* report) {
    if (outCount != nullptr) *outCount = 0;
    if (molecule == nullptr || molecule->atom_flags == nullptr) return;
    // The last extra_count atoms are left out of the analysis. Bonds that reach them fail the
    // range check in topo_build and are dropped.
    const int atoms = molecule->atom_count - molecule->extra_count;
    const int bonds = molecule->bond_count;
    if (bonds > 0 && (molecule->bond_atoms == nullptr || molecule->bond_bits == nullptr)) return;
    std::vector<std::int32_t> table;
    try {
        table.reserve(static_cast<std::size_t>(std::max(bonds, 0)) * 2);
        // Copying in order without skipping keeps row k of the table matched to bond_bits[k], also
        // when the count is cut at kMolMaxBonds.
        for (int k = 0; k < bonds && k < kMolMaxBonds; ++k) {
            table.push_back(molecule->bond_atoms[k].first);
            table.push_back(molecule->bond_atoms[k].second);
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    // The table has two columns and zero-based atom numbers. A molecule without bonds passes a
    // count of 0, which topo_build refuses, so the signal count stays 0.
    mol_shift_analysis(molecule->atom_names, molecule->atom_flags, molecule->x, molecule->y, molecule->z, atoms,
                       table.data(), molecule->bond_bits, static_cast<int>(table.size() / 2), 2, 0, outNames, outM,
                       outHCount, outShift, outJSum, outCouplings, outCount, report);
}
