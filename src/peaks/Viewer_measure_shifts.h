#pragma once
// 1H shift increments and coupling estimates on the molecule topology tree.
//
// Methyl H take the shift of the first matching row of the methyl table;
// methine and methylene H on saturated carbons start from a base value and
// add one increment per substituent; olefinic H start from 5.25 ppm and add
// geminal, cis and trans increments. Couplings come from geminal, vicinal,
// vinyl and long-range rules. The estimates fill TopoAtom::shift and
// TopoAtom::J; 0 means no estimate. Trace lines go to the peak report
// stream (standard output).
//
// GUI thread only; the tables are constant.
#include <span>

#include "peaks/Viewer_measure_substituents.h"
#include "peaks/Viewer_measure_topology.h"

// --- tables ------------------------------------------------------------------------------

struct MethylShiftRow {
    const char* name;
    topo::TopoTest test;  // test(X, methyl carbon), X the methyl carbon's non-H neighbour
    double shift;         // ppm
};

struct MethyleneIncrementRow {
    const char* name;
    topo::TopoTest test;  // test(X, carbon of the H), X one of its other neighbours
    double increment;     // ppm
};

enum OlefinPosition { kOlefinGeminal = 0, kOlefinCis = 1, kOlefinTrans = 2 };

struct OlefinIncrementRow {
    const char* key;
    const char* names[3];  // Rg_, Rc_, Rt_ + key
    topo::TopoTest test;   // test(G, C) geminal; test(cis, D), test(trans, D)
    double increment[3];   // geminal, cis, trans, ppm
};

struct VinylCouplingRow {
    topo::TopoTest test;  // on the geminal substituent G, seen from the H's carbon
    double trans;         // J(H, trans H)
    double cis;           // J(H, cis H)
    double geminal;       // J(trans H, cis H)
};

// A hit of the first row (any position) passes the second row over.
struct OlefinSkipPair {
    const char* first;
    const char* second;
};

std::span<const MethylShiftRow> methyl_shift_table();            // 26 rows
std::span<const MethyleneIncrementRow> methylene_increment_table();  // 23 rows
std::span<const OlefinIncrementRow> olefin_increment_table();    // 29 rows
std::span<const OlefinSkipPair> olefin_skip_pairs();             // 4 pairs, by key
std::span<const VinylCouplingRow> vinyl_coupling_table();        // 17 rows

// Methyl, methylene and olefinic base values.
inline constexpr double kMethylBaseShift = 1.4;
inline constexpr double kMethineBaseShift = 1.5;
inline constexpr double kMethyleneBaseShift = 1.25;
inline constexpr double kOlefinBaseShift = 5.25;

inline constexpr double kGeminalSp3 = 12.0;
inline constexpr double kGeminalSp2 = 7.0;
inline constexpr double kVicinalSp3 = 7.5;
inline constexpr double kVicinalOther = 6.9;
inline constexpr double kOlefinCisJ = 12.0;
inline constexpr double kOlefinTransJ = 15.7;
inline constexpr double kLongRangeJ = 1.5;

// --- estimation --------------------------------------------------------------------------

// Walks the tree from root (visited cleared first, an atom before its
// children) and estimates the couplings of every H atom.
void topo_estimate_couplings(TopoAtom* root, TopoMarks visited);
// The same for the shifts. Run after the couplings.
void topo_estimate_shifts(TopoAtom* root, TopoMarks visited);

// One H atom (nothing for other atoms or an H without parent).
void estimate_h_couplings(TopoAtom* h);
void estimate_h_shift(TopoAtom* h);

// Stores j as J(a, b) when b is in a's near list: 1, else 0 and nothing stored.
int topo_set_coupling(TopoAtom* a, const TopoAtom* b, double j);

// The geminal (out[0]), cis (out[1]) and trans (out[2]) substituents of the
// vinyl H h on carbon c, and c's double-bond partner *d. 1, or 0 when c is
// not a non-aromatic SP2 carbon with a C=C partner, a geminal substituent
// and two substituents on the partner (out and *d are left alone then).
int vinyl_substituents(TopoAtom* c, const TopoAtom* h, TopoAtom* out[3], TopoAtom** d);

// The methyl carbon c's non-H neighbour seen from its H h: its first child
// that is not H, else its parent when that is not H; null unless c carries
// CH3.
TopoAtom* methyl_substituent(TopoAtom* c, const TopoAtom* h);
