/*
 * Turns a molecule topology tree into proton shift and coupling estimates by looking up what sits
 * next to each H's carbon. The small predicates at the top give substituent patterns one common
 * signature, so the constant tables can pair a pattern with its numbers. The walks at the end call
 * one estimator per atom, which picks the methyl, methylene or olefin route from the flags on the
 * H and its carbon. Both olefin routes share vinyl_substituents to find the geminal, cis and trans
 * places. Results are written into the atoms themselves, and long-range couplings come last
 * because they fill just the entries still at zero.
 */
#include "peaks/Viewer_measure_shifts.h"

#include <cstring>
#include <iterator>

#include "peaks/peak_report.h"

using namespace topo;

namespace {

// --- compositions the tables name ---------------------------------------------------------

// A further CH2 carbon beyond the methyl's CH2 neighbour (propyl and longer chains).
int ch2_carbon(const TopoAtom* x, const TopoAtom*) { return has_element(x, ELEM_C) && has_flag(x, CH2); }
// Tests the flag alone, whatever the element of x, and ignores the atom it is seen from.
int carries_ch3(const TopoAtom* x, const TopoAtom*) { return has_flag(x, CH3); }
int n_one_child(const TopoAtom* x, const TopoAtom*) { return n_with_children(x, 1); }
int n_two_children(const TopoAtom* x, const TopoAtom*) { return n_with_children(x, 2); }
int n_three_children(const TopoAtom* x, const TopoAtom*) { return n_with_children(x, 3); }

// These wrappers fix the element and the inner test, so what remains has the plain (x, f)
// signature a table row can store. The atom f that x is seen from is passed on unchanged.
int o_with_c(const TopoAtom* x, const TopoAtom* f) { return atom_with(x, f, ELEM_O, is_c); }
int o_with_alkyl(const TopoAtom* x, const TopoAtom* f) { return atom_with(x, f, ELEM_O, alkyl); }
int o_with_aromatic(const TopoAtom* x, const TopoAtom* f) { return atom_with(x, f, ELEM_O, aromatic_carbon); }
int o_with_carbonyl(const TopoAtom* x, const TopoAtom* f) { return atom_with(x, f, ELEM_O, carbonyl); }
int n_with_carbonyl(const TopoAtom* x, const TopoAtom* f) { return atom_with(x, f, ELEM_N, carbonyl); }
int s_with_c(const TopoAtom* x, const TopoAtom* f) { return atom_with(x, f, ELEM_S, is_c); }
int s_with_alkyl(const TopoAtom* x, const TopoAtom* f) { return atom_with(x, f, ELEM_S, alkyl); }

// The carbonyl group is matched in the same way: the fixed inner test describes what else the
// carbonyl carries. Tests nest, so co_o_alkyl is a carbonyl whose further neighbour passes
// o_with_alkyl, which in turn looks for an alkyl.
int co_alkyl(const TopoAtom* x, const TopoAtom* f) { return carbonyl_with(x, f, alkyl); }
int co_aromatic(const TopoAtom* x, const TopoAtom* f) { return carbonyl_with(x, f, aromatic_carbon); }
int co_o_children(const TopoAtom* x, const TopoAtom* f) { return carbonyl_with(x, f, o_with_children); }
int co_n_two(const TopoAtom* x, const TopoAtom* f) { return carbonyl_with(x, f, n_two_children); }
int co_halogen(const TopoAtom* x, const TopoAtom* f) { return carbonyl_with(x, f, is_halogen); }
int co_hydroxyl(const TopoAtom* x, const TopoAtom* f) { return carbonyl_with(x, f, hydroxyl); }
int co_h(const TopoAtom* x, const TopoAtom* f) { return carbonyl_with(x, f, is_h); }
int co_c(const TopoAtom* x, const TopoAtom* f) { return carbonyl_with(x, f, is_c); }
int co_o_alkyl(const TopoAtom* x, const TopoAtom* f) { return carbonyl_with(x, f, o_with_alkyl); }
int co_o_c(const TopoAtom* x, const TopoAtom* f) { return carbonyl_with(x, f, o_with_c); }
int co_amine(const TopoAtom* x, const TopoAtom* f) { return carbonyl_with(x, f, amine_dicarbon); }
int co_cl(const TopoAtom* x, const TopoAtom* f) { return carbonyl_with(x, f, is_cl); }
int co_f(const TopoAtom* x, const TopoAtom* f) { return carbonyl_with(x, f, is_f); }
int co_nh2(const TopoAtom* x, const TopoAtom* f) { return carbonyl_with(x, f, nh2); }

// Here the nesting runs the other way round: x is the oxygen, and the carbonyl is looked for
// beyond it. co_o_alkyl and o_co_alkyl therefore describe the same kind of group entered from
// opposite ends, and they carry different increments (0.7 and 2.7 in the methylene table).
int o_co_alkyl(const TopoAtom* x, const TopoAtom* f) { return atom_with(x, f, ELEM_O, co_alkyl); }
int o_co_aromatic(const TopoAtom* x, const TopoAtom* f) { return atom_with(x, f, ELEM_O, co_aromatic); }
int o_co_c(const TopoAtom* x, const TopoAtom* f) { return atom_with(x, f, ELEM_O, co_c); }
int s_o2_c(const TopoAtom* x, const TopoAtom* f) { return sulfonyl_with(x, f, is_c); }

// Conjugated variants: the composition and conjugated(F).
int co_c_conj(const TopoAtom* x, const TopoAtom* f) { return co_c(x, f) && conjugated(f); }
int co_hydroxyl_conj(const TopoAtom* x, const TopoAtom* f) { return co_hydroxyl(x, f) && conjugated(f); }
int co_o_c_conj(const TopoAtom* x, const TopoAtom* f) { return co_o_c(x, f) && conjugated(f); }

// The inner test is a template argument and not a captured value, so each instantiation is an
// ordinary function whose address fits a table row.
template <TopoTest T>
int ch2_to(const TopoAtom* x, const TopoAtom* f) {
    return ch2_single_to(x, f, T);
}

// --- tables ------------------------------------------------------------------------------

const MethylShiftRow kMethylShiftTable[] = {
    {"CH3CH2_CH2", ch2_to<ch2_carbon>, 0.80},
    {"CH3CH2_C2C", ch2_to<vinyl_carbon>, 1.07},
    {"CH3CH2_C3C", ch2_to<alkynyl_carbon>, 1.20},
    {"CH3CH2_AROMATIC", ch2_to<aromatic_carbon>, 1.30},
    {"CH3CH2_CO", ch2_to<carbonyl>, 1.10},
    {"CH3CH2_N", ch2_to<n_two_children>, 1.20},
    {"CH3CH2_O", ch2_to<o_with_children>, 1.25},
    {"CH3CH2_NO2", ch2_to<nitro>, 1.55},
    {"CH3CH2_HAL", ch2_to<is_halogen>, 1.60},
    {"CH3_C2C", vinyl_carbon, 1.80},
    {"CH3_C3C", alkynyl_carbon, 1.70},
    {"CH3_AROMATIC", aromatic_carbon, 2.70},
    {"CH3_CO_ALKYL", co_alkyl, 2.10},
    {"CH3_CO_AROMATIC", co_aromatic, 2.40},
    {"CH3_CO_O_SB", co_o_children, 2.20},
    {"CH3_CO_N_SB", co_n_two, 2.20},
    {"CH3_CO_HAL", co_halogen, 2.35},
    {"CH3_C2N", imine_carbon, 2.00},
    {"CH3_S", is_s, 2.25},
    {"CH3_SO2", sulfonyl, 3.05},
    {"CH3_N_CO", n_with_carbonyl, 3.00},
    {"CH3_N_4B", n_three_children, 3.20},
    {"CH3_N_2B", n_one_child, 3.40},
    {"CH3_O_ALKYL", o_with_alkyl, 3.25},
    {"CH3_O_AROMATIC", o_with_aromatic, 3.80},
    {"CH3_O_CO", o_with_carbonyl, 3.80},
};

// Increments are added once per neighbour, and methylene_row stops at the first row that holds, so
// order matters wherever two tests can accept the same atom. The R_ALKYL row adds 0.0 but still
// ends the search and gives a trace line.
const MethyleneIncrementRow kMethyleneIncrementTable[] = {
    {"R_ALKYL", alkyl, 0.0},
    {"R_C2C", vinyl_carbon, 0.8},
    {"R_C3C", alkynyl_carbon, 0.9},
    {"R_COOH", co_hydroxyl, 0.8},
    {"R_CO_H", co_h, 1.2},
    {"R_CO_ALKYL", co_alkyl, 1.2},
    {"R_NH2", nh2, 1.0},
    {"R_NH_ALKYL", nh_alkyl, 1.0},
    {"R_N_ALKYL2", n_dialkyl, 1.0},
    {"R_OH", hydroxyl, 1.7},
    {"R_AROMATIC", aromatic_carbon, 1.3},
    {"R_CO_AROMATIC", co_aromatic, 1.6},
    {"R_CO_O_ALKYL", co_o_alkyl, 0.7},
    {"R_C3N", nitrile_carbon, 1.2},
    {"R_NO2", nitro, 3.0},
    {"R_SH", sh, 1.3},
    {"R_S_ALKYL", s_with_alkyl, 1.3},
    {"R_O_ALKYL", o_with_alkyl, 1.5},
    {"R_O_AROMATIC", o_with_aromatic, 2.3},
    {"R_O_CO_ALKYL", o_co_alkyl, 2.7},
    {"R_O_CO_AROMATIC", o_co_aromatic, 2.9},
    {"R_CL", is_cl, 2.0},
    {"R_BR", is_br, 1.9},
};

// The names are built by joining string literals, so key must be a literal: "F" gives "Rg_F",
// "Rc_F" and "Rt_F". The numbers go in as geminal, cis, trans, the order of OlefinPosition,
// because olefin_shift uses the position as an index into both arrays.
#define OLEFIN_ROW(key, test, g, c, t) {key, {"Rg_" key, "Rc_" key, "Rt_" key}, test, {g, c, t}}

// olefin_shift goes on after a hit, so a substituent that passes several rows collects several
// increments unless a skip pair prevents it. A row named first in a skip pair has to stand above
// its partner, since skipping affects just the rows still to come.
const OlefinIncrementRow kOlefinIncrementTable[] = {
    OLEFIN_ROW("ALKYL", alkyl, 0.45, -0.22, -0.28),
    OLEFIN_ROW("ALKYLRING", ring_carbon, 0.69, -0.25, -0.28),
    OLEFIN_ROW("CH2_ARYL", ch2_to<aromatic_carbon>, 1.05, -0.29, -0.32),
    OLEFIN_ROW("CH2_OR", ch2_to<o_with_c>, 0.64, -0.01, -0.02),
    OLEFIN_ROW("CH2_NR2", ch2_to<amine_dicarbon>, 0.58, -0.10, -0.08),
    OLEFIN_ROW("CH2_HAL", ch2_to<is_halogen>, 0.70, 0.11, -0.04),
    OLEFIN_ROW("CH2_CO_R", ch2_to<co_c>, 0.69, -0.08, -0.06),
    OLEFIN_ROW("C3C", alkynyl_carbon, 0.47, 0.38, 0.12),
    OLEFIN_ROW("AROMATIC", aromatic_carbon, 1.38, 0.36, -0.07),
    OLEFIN_ROW("CO_H", co_h, 1.02, 0.95, 1.17),
    OLEFIN_ROW("CO_R_LC", co_c_conj, 1.06, 0.91, 0.74),
    OLEFIN_ROW("CO_R", co_c, 1.10, 1.12, 0.87),
    OLEFIN_ROW("COOH_LC", co_hydroxyl_conj, 0.80, 0.98, 0.32),
    OLEFIN_ROW("COOH", co_hydroxyl, 0.97, 1.41, 0.71),
    OLEFIN_ROW("CO_OR_LC", co_o_c_conj, 0.78, 1.01, 0.46),
    OLEFIN_ROW("CO_OR", co_o_c, 0.80, 1.18, 0.55),
    OLEFIN_ROW("CO_NR2", co_amine, 1.37, 0.98, 0.46),
    OLEFIN_ROW("CO_CL", co_cl, 1.11, 1.46, 1.01),
    OLEFIN_ROW("C3N", nitrile_carbon, 0.27, 0.75, 0.55),
    OLEFIN_ROW("ORS", o_r_sat, 1.22, -1.07, -1.21),
    OLEFIN_ROW("ORU", o_r_unsat, 1.21, -0.60, -1.00),
    OLEFIN_ROW("O_CO_R", o_co_c, 2.11, -0.35, -0.64),
    OLEFIN_ROW("SR", s_with_c, 1.11, -0.29, -0.13),
    OLEFIN_ROW("SO2_R", s_o2_c, 1.55, 1.16, 0.93),
    OLEFIN_ROW("NR2s", amine_dicarbon_sat, 0.80, -1.26, -1.21),
    OLEFIN_ROW("NR2", amine_dicarbon, 1.55, 1.16, 0.93),
    OLEFIN_ROW("F", is_f, 1.54, -0.40, -1.02),
    OLEFIN_ROW("CL", is_cl, 1.08, 0.18, 0.13),
    OLEFIN_ROW("BR", is_br, 1.07, 0.45, 0.55),
};

#undef OLEFIN_ROW

// The keys are compared as text with the row keys, so renaming a row means renaming it here too. A
// conjugated geminal acid passes both COOH_LC and COOH; with the pair it adds 0.80, without it
// 0.80 + 0.97 = 1.77.
const OlefinSkipPair kOlefinSkipPairs[] = {
    {"CO_R_LC", "CO_R"},
    {"COOH_LC", "COOH"},
    {"CO_OR_LC", "CO_OR"},
    {"NR2s", "NR2"},
};

// The three numbers are trans, cis and geminal, in that order. olefin_couplings does not stop at a
// hit, so when two rows accept the same substituent the lower one decides.
const VinylCouplingRow kVinylCouplingTable[] = {
    {is_h, 19.1, 11.6, 2.5},
    {carries_ch3, 16.8, 10.0, 2.1},
    {ch2_to<is_f>, 17.2, 10.6, 1.5},
    {ch2_to<is_cl>, 16.9, 10.1, 1.3},
    {ch2_to<is_br>, 16.8, 10.0, 1.2},
    {ch2_to<hydroxyl>, 17.4, 10.5, 1.7},
    {ch2_to<nh2>, 17.3, 10.4, 1.7},
    {ch2_to<nitro>, 16.7, 10.7, 0.8},
    {is_f, 12.8, 4.7, 3.2},
    {is_cl, 14.5, 7.5, 1.4},
    {is_br, 14.9, 7.1, 1.9},
    {nitro, 14.6, 7.0, 1.4},
    {nitrile_carbon, 17.9, 11.8, 0.9},
    {co_hydroxyl, 17.2, 10.5, 1.8},
    {co_nh2, 17.3, 7.9, 5.0},
    {co_f, 17.3, 10.7, 0.8},
    {co_cl, 17.4, 10.6, 0.2},
};

// --- shifts ------------------------------------------------------------------------------

void methyl_shift(TopoAtom* h, TopoAtom* c) {
    // The base value goes in first and stays when there is no non-H neighbour or no row matches,
    // so a methyl H handled here ends with a non-zero shift.
    h->shift = kMethylBaseShift;
    const TopoAtom* x = methyl_substituent(c, h);
    if (!x) return;
    for (const MethylShiftRow& row : kMethylShiftTable) {
        // The first hit replaces the base value instead of adding to it, and ends the search. A
        // methyl on a carbonyl that also carries an aromatic carbon fails the rows above
        // CH3_CO_AROMATIC and gets 2.40, not 1.4 + 2.40.
        if (!row.test(x, c)) continue;
        h->shift = row.shift;
        peak_report("%s/%s --> %s: %s  [%.2f]\n", h->name, c->name, x->name, row.name, row.shift);
        return;
    }
}

// The first methylene row that holds for x seen from c, or null.
const MethyleneIncrementRow* methylene_row(const TopoAtom* x, const TopoAtom* c) {
    // The other H of a CH2 is a neighbour as well, but it is no substituent and must add nothing.
    if (has_element(x, ELEM_H)) return nullptr;
    for (const MethyleneIncrementRow& row : kMethyleneIncrementTable)
        if (row.test(x, c)) return &row;
    return nullptr;
}

// Sums over the neighbours of c. For a CH2 between an alkyl carbon and a hydroxyl oxygen this
// gives 1.25 + 0.0 + 1.7 = 2.95; a CH starts from 1.5 instead. A neighbour without a matching row
// leaves the sum as it is.
void methylene_shift(TopoAtom* h, TopoAtom* c) {
    h->shift = (h->flags & H_IN_CH) ? kMethineBaseShift : kMethyleneBaseShift;
    // The tree keeps the parent apart from the children, so it has to be looked at separately or
    // one substituent would be lost whenever c is not the root.
    if (const TopoAtom* p = c->parent) {
        if (const MethyleneIncrementRow* row = methylene_row(p, c)) {
            h->shift += row->increment;
            peak_report("%-8s <-- %s (%s, %s) [%.1f]\n", row->name, h->name, c->name, p->name, row->increment);
        }
    }
    for (int i = 0; i < c->childCount; ++i) {
        const TopoAtom* q = c->child[i];
        if (!q || q == h) continue;
        if (const MethyleneIncrementRow* row = methylene_row(q, c)) {
            h->shift += row->increment;
            peak_report("            %s --> %s (%s, %s) [%.1f]\n", h->name, row->name, c->name, q->name,
                        row->increment);
        }
    }
}

// Compares the text and not the pointers, because the keys in the pair list and in the increment
// table are separate literals that need not share an address.
bool is_skipped(const char* key, const char* const* skip, int skipCount) {
    for (int i = 0; i < skipCount; ++i)
        if (std::strcmp(skip[i], key) == 0) return true;
    return false;
}

// Null means that a hit on this row holds back no other row.
const char* skip_partner(const char* key) {
    for (const OlefinSkipPair& pair : kOlefinSkipPairs)
        if (std::strcmp(pair.first, key) == 0) return pair.second;
    return nullptr;
}

// Adds to 5.25 whatever the three places contribute. If CL at the geminal place is the single hit,
// the result is 5.25 + 1.08 = 6.33; the same chlorine in the cis place would give 5.25 + 0.18 =
// 5.43.
void olefin_shift(TopoAtom* h, TopoAtom* c) {
    h->shift = kOlefinBaseShift;
    TopoAtom* sub[3] = {};
    TopoAtom* d = nullptr;
    // Without a complete set of places the base value stands. The names printed below can be read
    // without a null check because a return of 1 means all three places are filled.
    if (!vinyl_substituents(c, h, sub, &d)) return;
    peak_report("H:       %s\n", h->name);
    peak_report("C:       %s\n", c->name);
    peak_report("geminal: %s\n", sub[kOlefinGeminal]->name);
    peak_report("cis    : %s\n", sub[kOlefinCis]->name);
    peak_report("trans  : %s\n", sub[kOlefinTrans]->name);

    // One slot per pair is enough: the first key of each pair names one row, and a row is visited
    // once.
    const char* skip[std::size(kOlefinSkipPairs)] = {};
    int skipCount = 0;
    for (const OlefinIncrementRow& row : kOlefinIncrementTable) {
        if (is_skipped(row.key, skip, skipCount)) {
            peak_report("skipping %s...\n", row.names[kOlefinGeminal]);
            continue;
        }
        bool held = false;
        for (int pos = 0; pos < 3; ++pos) {
            // A test may look at the neighbours of the substituent, so it needs the atom the
            // substituent hangs on: c for the geminal one, the double-bond partner d for cis and
            // trans.
            const TopoAtom* from = pos == kOlefinGeminal ? c : d;
            if (!row.test(sub[pos], from)) continue;
            held = true;
            h->shift += row.increment[pos];
            static constexpr const char* kPositionLabel[] = {"gem", "cis", "trans"};
            peak_report("%s/%s --> %s: %s (%s) [%.2f]\n", h->name, c->name, sub[pos]->name, row.names[pos],
                        kPositionLabel[pos], row.increment[pos]);
        }
        // Noted after all three positions are done, so a row that hits at two places still enters
        // its partner once.
        if (held) {
            const char* partner = skip_partner(row.key);
            if (partner && skipCount < static_cast<int>(std::size(skip))) skip[skipCount++] = partner;
        }
    }
}

// --- couplings ---------------------------------------------------------------------------

bool plain_h(const TopoAtom* a) { return has_element(a, ELEM_H) && !has_flag(a, EX); }

// J(h, child) for every non-exchangeable H child of n.
void set_vicinal(TopoAtom* h, const TopoAtom* n, double j) {
    // Just h's own list is written. The opposite entry, J(child, h), is made when the child itself
    // is estimated.
    for (int i = 0; i < n->childCount; ++i)
        if (plain_h(n->child[i])) topo_set_coupling(h, n->child[i], j);
}

// Covers H on the atoms next to c, with the parent and the children treated alike. A pair where
// both atoms are SP2 and neither is SP3 is passed over here and left to olefin_couplings.
void vicinal_couplings(TopoAtom* h, const TopoAtom* c) {
    const std::uint32_t hybrid = SP2 | SP3;
    if (!has_flag(c, hybrid)) return;
    const TopoAtom* p = c->parent;
    // At least one end must be SP3. Two SP3 ends give 7.5, as between CH3 and CH2 in an ethyl
    // group; one SP3 and one SP2 end give 6.9.
    if (p && has_flag(p, hybrid) && (has_flag(c, SP3) || has_flag(p, SP3)))
        set_vicinal(h, p, has_flag(c, SP3) && has_flag(p, SP3) ? kVicinalSp3 : kVicinalOther);
    for (int i = 0; i < c->childCount; ++i) {
        const TopoAtom* q = c->child[i];
        if (q && has_flag(q, hybrid) && (has_flag(c, SP3) || has_flag(q, SP3)))
            set_vicinal(h, q, has_flag(c, SP3) && has_flag(q, SP3) ? kVicinalSp3 : kVicinalOther);
    }
}

// Works in two stages: general cis and trans values first, then table values when both places on
// the partner hold an H.
void olefin_couplings(TopoAtom* h, TopoAtom* c) {
    if (!has_flag(h, H_IN_CH | H_IN_CH2) || !has_flag(c, SP2)) return;
    TopoAtom* sub[3] = {};
    TopoAtom* d = nullptr;
    if (!vinyl_substituents(c, h, sub, &d)) return;
    TopoAtom* g = sub[kOlefinGeminal];
    TopoAtom* cis = sub[kOlefinCis];
    TopoAtom* trans = sub[kOlefinTrans];
    // These stand when the partner carries another substituent. With an H in cis and a carbon in
    // trans, h keeps 12.0 for the cis H and the table is not consulted.
    if (plain_h(cis)) topo_set_coupling(h, cis, kOlefinCisJ);
    if (plain_h(trans)) topo_set_coupling(h, trans, kOlefinTransJ);
    // The table rows describe a single substituent facing two H on the partner. Seen from the H
    // beside a geminal chlorine, the general values 15.7 and 12.0 are replaced by 14.5 and 7.5.
    if (!has_element(cis, ELEM_H) || !has_element(trans, ELEM_H)) return;
    for (const VinylCouplingRow& row : kVinylCouplingTable) {
        if (!row.test(g, c)) continue;
        topo_set_coupling(h, trans, row.trans);
        topo_set_coupling(h, cis, row.cis);
        topo_set_coupling(trans, cis, row.geminal);
    }
}

}  // namespace

// The spans point at constant tables with static storage, so they stay valid for the whole run and
// the caller has nothing to free.
std::span<const MethylShiftRow> methyl_shift_table() { return kMethylShiftTable; }
std::span<const MethyleneIncrementRow> methylene_increment_table() { return kMethyleneIncrementTable; }
std::span<const OlefinIncrementRow> olefin_increment_table() { return kOlefinIncrementTable; }
std::span<const OlefinSkipPair> olefin_skip_pairs() { return kOlefinSkipPairs; }
std::span<const VinylCouplingRow> vinyl_coupling_table() { return kVinylCouplingTable; }

// Writes one direction only: a's entry for b changes, b's entry for a does not. The clamp keeps
// the search inside the near array even when nearCount is larger than it.
int topo_set_coupling(TopoAtom* a, const TopoAtom* b, double j) {
    if (!a || !b) return 0;
    const int n = a->nearCount < kTopoMaxNear ? a->nearCount : kTopoMaxNear;
    for (int i = 0; i < n; ++i) {
        if (a->near[i] == b) {
            a->J[i] = j;
            return 1;
        }
    }
    return 0;
}

// Reads the neighbours of c to find the double-bond partner, then sorts the partner's substituents
// by distance from h. The cis and trans choice therefore depends on the atoms' coordinates and not
// on any stored bond stereo.
int vinyl_substituents(TopoAtom* c, const TopoAtom* h, TopoAtom* out[3], TopoAtom** d) {
    if (!h || !out || !d || !has_element(c, ELEM_C) || !has_flag(c, SP2) || has_aromatic_link(c)) return 0;

    // The double-bond partner and the geminal substituent: the last one seen wins.
    TopoAtom* partner = nullptr;
    TopoAtom* geminal = nullptr;
    // Anything that is not a doubly bonded carbon counts as geminal, including a doubly bonded
    // oxygen. With two doubly bonded carbons, as in the middle of an allene, both go to partner,
    // geminal stays null and the call returns 0.
    auto take = [&](TopoAtom* y, std::uint64_t link) {
        if (!y || y == h) return;
        if (has_element(y, ELEM_C) && (link & BOND_DOUBLE))
            partner = y;
        else
            geminal = y;
    };
    for (int i = 0; i < c->childCount; ++i) take(c->child[i], c->childLink[i]);
    // Taken after the children, so the parent wins if it competes with a child for the same role.
    take(c->parent, c->parentLink);
    if (!partner || !geminal) return 0;

    // The first two substituents on the partner; the nearer one to h is cis.
    TopoAtom* cand[2] = {};
    int n = 0;
    // c itself is left out because it is the other end of the double bond. The limit of two keeps
    // the writes inside cand.
    for (int i = 0; i < partner->childCount && n < 2; ++i)
        if (partner->child[i] && partner->child[i] != c) cand[n++] = partner->child[i];
    if (n < 2 && partner->parent && partner->parent != c) cand[n++] = partner->parent;
    if (n < 2) return 0;
    // Squared distances are enough for a comparison, so no root is taken.
    auto dist2 = [h](const TopoAtom* a) {
        const double dx = a->x - h->x, dy = a->y - h->y, dz = a->z - h->z;
        return dx * dx + dy * dy + dz * dz;
    };
    // With squared distances of 9.0 for cand[0] and 5.3 for cand[1], cand[1] becomes cis. The
    // comparison is strict, so at equal distances cand[0] is cis.
    const bool secondNearer = dist2(cand[1]) < dist2(cand[0]);
    out[kOlefinGeminal] = geminal;
    out[kOlefinCis] = secondNearer ? cand[1] : cand[0];
    out[kOlefinTrans] = secondNearer ? cand[0] : cand[1];
    *d = partner;
    return 1;
}

// Children are searched before the parent, so the result does not depend on which side of the
// methyl carbon the tree was rooted.
TopoAtom* methyl_substituent(TopoAtom* c, const TopoAtom* h) {
    if (!has_flag(c, CH3)) return nullptr;
    for (int i = 0; i < c->childCount; ++i) {
        TopoAtom* q = c->child[i];
        if (q && q != h && !has_element(q, ELEM_H)) return q;
    }
    TopoAtom* p = c->parent;
    if (p && p != h && !has_element(p, ELEM_H)) return p;
    return nullptr;
}

// Picks the route by the group flag of the H first and the hybridisation of its carbon second. An
// H without a group flag, or on a carbon that is neither SP3 nor SP2, keeps the shift it had.
void estimate_h_shift(TopoAtom* h) {
    if (!has_element(h, ELEM_H) || !h->parent) return;
    TopoAtom* c = h->parentOfH ? h->parentOfH : h->parent;
    if (has_flag(h, H_IN_CH3)) {
        methyl_shift(h, c);
    } else if (has_flag(h, H_IN_CH | H_IN_CH2)) {
        if (has_flag(c, SP3))
            methylene_shift(h, c);
        else if (has_flag(c, SP2))
            olefin_shift(h, c);
    }
}

// Order matters here: the rules for specific relations write first, and the long-range rule then
// touches only what they left at zero. J is not cleared, so values from an earlier run stay unless
// a rule overwrites them.
void estimate_h_couplings(TopoAtom* h) {
    if (!has_element(h, ELEM_H) || !h->parent) return;
    TopoAtom* c = h->parent;

    // Geminal partners of a CH2 H.
    if (has_flag(h, H_IN_CH2)) {
        double j = 0.0;
        if (has_flag(c, SP3))
            j = kGeminalSp3;
        else if (has_flag(c, SP2))
            j = kGeminalSp2;
        else
            return;
        // Group slots can be empty, hence the check. On an SP3 carbon the partner gets 12.0, on an
        // SP2 carbon 7.0.
        for (const TopoAtom* g : h->hGroup)
            if (g) topo_set_coupling(h, g, j);
    }
    vicinal_couplings(h, c);
    olefin_couplings(h, c);

    // Long range: near H beyond three bonds without an estimate yet.
    constexpr int kLongRangeBonds = 3;
    const int n = h->nearCount < kTopoMaxNear ? h->nearCount : kTopoMaxNear;
    // An H four bonds away that still has 0.0 becomes 1.5; one at exactly three bonds stays at
    // 0.0, which reads as no estimate.
    for (int i = 0; i < n; ++i)
        if (h->nearDist[i] > kLongRangeBonds && !has_flag(h->near[i], EX) && h->J[i] == 0.0) h->J[i] = kLongRangeJ;
}

// Each H fills mainly its own list, so a coupling shows up on both atoms because the walk reaches
// both of them.
void topo_estimate_couplings(TopoAtom* root, TopoMarks visited) {
    if (!root) return;
    topo_walk(root, visited, [](TopoAtom& a) { estimate_h_couplings(&a); });
}

void topo_estimate_shifts(TopoAtom* root, TopoMarks visited) {
    if (!root) return;
    topo_walk(root, visited, [](TopoAtom& a) { estimate_h_shift(&a); });
}
