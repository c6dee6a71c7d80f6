// 1H shift increments and coupling estimates on small molecules built as
// the molecule reader's bond order would root them, classified by the
// topology passes.
#include "peaks/Viewer_measure_shifts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chemistry/mol_record.h"
#include "peaks/Viewer_measure_substituents.h"
#include "peaks/Viewer_measure_topology.h"
#include "peaks/shift_tree_fixture.h"

namespace shift_estimate_test {

using namespace topo;

constexpr std::uint64_t kSingle = BOND_SINGLE;
constexpr std::uint64_t kDouble = BOND_DOUBLE;
constexpr std::uint64_t kTriple = BOND_TRIPLE;
constexpr std::uint64_t kAromatic = BOND_AROMATIC;

void estimate(ShiftTree& t) {
    t.classify();
    topo_estimate_couplings(t.tree.root, t.visited());
    topo_estimate_shifts(t.tree.root, t.visited());
}

// CH3 - CH2 - OH
void ethanol(ShiftTree& t) {
    TopoAtom* c1 = t.c(nullptr, "C1");
    t.hs(c1, 3, "H1");
    TopoAtom* c2 = t.c(c1, "C2");
    t.hs(c2, 2, "H2");
    TopoAtom* o = t.add(c2, ELEM_O, "O");
    t.hs(o, 1, "HO");
}

// CH3 - C(=O) - O - CH2 - CH3
void ethyl_acetate(ShiftTree& t) {
    TopoAtom* ca = t.c(nullptr, "Ca");
    t.hs(ca, 3, "Ha");
    TopoAtom* cc = t.c(ca, "Cc");
    t.add(cc, ELEM_O, "O1", kDouble);
    TopoAtom* o2 = t.add(cc, ELEM_O, "O2");
    TopoAtom* c3 = t.c(o2, "C3");
    t.hs(c3, 2, "H3");
    TopoAtom* c4 = t.c(c3, "C4");
    t.hs(c4, 3, "H4");
}

// CH3 - OH
void methanol(ShiftTree& t) {
    TopoAtom* c = t.c(nullptr, "C");
    t.hs(c, 3, "H");
    t.hs(t.add(c, ELEM_O, "O"), 1, "HO");
}

// Benzene as the tree holds an aromatic ring: six aromatic links, the last
// one a ring closure.
void benzene(ShiftTree& t) {
    TopoAtom* prev = nullptr;
    for (int i = 1; i <= 6; ++i) {
        std::string name = "C" + std::to_string(i);
        prev = t.c(prev, name.c_str(), kAromatic);
        t.hs(prev, 1, "H" + std::to_string(i));
    }
    topo_link_ring(t["C6"], t["C1"]);
}

// HC#C - CH3
void propyne(ShiftTree& t) {
    TopoAtom* c1 = t.c(nullptr, "C1");
    t.hs(c1, 1, "H1");
    TopoAtom* c2 = t.c(c1, "C2", kTriple);
    t.hs(t.c(c2, "C3"), 3, "H3");
}

// A phenyl ring below parent, closed by a ring-closure link.
void phenyl(ShiftTree& t, TopoAtom* parent) {
    TopoAtom* prev = t.c(parent, "Ar1", kSingle);
    for (int i = 2; i <= 6; ++i) {
        std::string name = "Ar" + std::to_string(i);
        prev = t.c(prev, name.c_str(), kAromatic);
        t.hs(prev, 1, "HAr" + std::to_string(i));
    }
    topo_link_ring(t["Ar6"], t["Ar1"]);
}

// CH2 = CH - CH2 - phenyl
void allylbenzene(ShiftTree& t) {
    TopoAtom* c1 = t.c(nullptr, "C1");
    t.hs(c1, 2, "H1");
    TopoAtom* c2 = t.c(c1, "C2", kDouble);
    t.hs(c2, 1, "H2");
    TopoAtom* c3 = t.c(c2, "C3");
    t.hs(c3, 2, "H3");
    phenyl(t, c3);
}

// CH3 - C(=O) - CH = CH2, and with a further CH = CH2 (hexa-3,5-dien-2-one)
void vinyl_ketone(ShiftTree& t, bool dienone) {
    TopoAtom* c1 = t.c(nullptr, "C1");
    t.hs(c1, 3, "H1");
    TopoAtom* c2 = t.c(c1, "C2");
    t.add(c2, ELEM_O, "O", kDouble);
    TopoAtom* c3 = t.c(c2, "C3");
    t.hs(c3, 1, "H3");
    TopoAtom* c4 = t.c(c3, "C4", kDouble);
    if (!dienone) {
        t.hs(c4, 2, "H4");
        return;
    }
    t.hs(c4, 1, "H4");
    TopoAtom* c5 = t.c(c4, "C5");
    t.hs(c5, 1, "H5");
    TopoAtom* c6 = t.c(c5, "C6", kDouble);
    t.hs(c6, 2, "H6");
}

struct ShiftCase {
    const char* molecule;
    std::function<void(ShiftTree&)> build;
    std::vector<std::pair<const char*, double>> shifts;
};

TEST(TopoShifts, IncrementTablesOnSmallMolecules) {
    const std::vector<ShiftCase> cases = {
        {"ethanol", ethanol, {{"H1a", 1.25}, {"H1c", 1.25}, {"H2a", 2.95}, {"H2b", 2.95}, {"HOa", 0.0}}},
        {"ethyl acetate", ethyl_acetate, {{"H3a", 3.95}, {"H4a", 1.25}, {"Haa", 2.20}}},
        {"methanol", methanol, {{"Ha", 1.4}, {"HOa", 0.0}}},
        {"benzene", benzene, {{"H1a", 5.25}, {"H4a", 5.25}, {"H6a", 5.25}}},
        {"propyne", propyne, {{"H1a", 0.0}, {"H3a", 1.70}}},
        // vinyl H with a benzylic geminal substituent: 5.25 + ALKYL 0.45 + CH2_ARYL 1.05
        {"allylbenzene", allylbenzene, {{"H2a", 6.75}, {"H3a", 1.25 + 0.8 + 1.3}, {"HAr2a", 5.25}}},
        // CO_R_LC holds (gem 1.06) and CO_R is skipped
        {"hexadienone", [](ShiftTree& t) { vinyl_ketone(t, true); }, {{"H3a", 5.25 + 1.06}}},
        // not conjugated: CO_R gem 1.10
        {"methyl vinyl ketone", [](ShiftTree& t) { vinyl_ketone(t, false); }, {{"H3a", 5.25 + 1.10}}},
    };
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(c.molecule);
        ShiftReportCapture capture;
        ShiftTree t;
        c.build(t);
        estimate(t);
        for (const auto& [name, shift] : c.shifts) {
            ASSERT_NE(t[name], nullptr) << name;
            EXPECT_NEAR(t[name]->shift, shift, 1e-9) << name;
        }
    }
}

TEST(TopoShifts, TraceLinesNameAtomsAndRowsLiterally) {
    ShiftReportCapture capture;
    ShiftTree t;
    ethanol(t);
    std::snprintf(t["C2"]->name, sizeof t["C2"]->name, "%s", "C%d2");  // printed as it stands
    estimate(t);
    const std::string out = capture.text();
    EXPECT_NE(out.find("H1a/C1 --> C%d2: CH3CH2_O  [1.25]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("R_ALKYL  <-- H2a (C%d2, C1) [0.0]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("            H2a --> R_OH (C%d2, O) [1.7]\n"), std::string::npos) << out;
}

TEST(TopoShifts, OlefinTraceAndSkipPairs) {
    {
        ShiftReportCapture capture;
        ShiftTree t;
        vinyl_ketone(t, true);
        estimate(t);
        const std::string out = capture.text();
        EXPECT_NE(out.find("H:       H3a\nC:       C3\ngeminal: C2\ncis    : H4a\ntrans  : C5\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("H3a/C3 --> C2: Rg_CO_R_LC (gem) [1.06]\n"), std::string::npos) << out;
        EXPECT_NE(out.find("skipping Rg_CO_R...\n"), std::string::npos) << out;
        EXPECT_EQ(out.find(": Rg_CO_R (gem)"), std::string::npos) << out;
        EXPECT_EQ(out.find("Rc_CO_R "), std::string::npos) << out;
        EXPECT_EQ(out.find("Rt_CO_R "), std::string::npos) << out;
    }
    {
        ShiftReportCapture capture;
        ShiftTree t;
        vinyl_ketone(t, false);
        estimate(t);
        const std::string out = capture.text();
        EXPECT_EQ(out.find("skipping"), std::string::npos) << out;
        EXPECT_EQ(out.find("CO_R_LC"), std::string::npos) << out;
        EXPECT_NE(out.find("H3a/C3 --> C2: Rg_CO_R (gem) [1.10]\n"), std::string::npos) << out;
    }
    {  // all holding rows add up: both benzylic rows on the geminal CH2
        ShiftReportCapture capture;
        ShiftTree t;
        allylbenzene(t);
        estimate(t);
        const std::string out = capture.text();
        EXPECT_NE(out.find("H2a/C2 --> C3: Rg_ALKYL (gem) [0.45]\n"), std::string::npos) << out;
        EXPECT_NE(out.find("H2a/C2 --> C3: Rg_CH2_ARYL (gem) [1.05]\n"), std::string::npos) << out;
    }
}

// Substituents attached below an atom of the core molecule; their atom
// names start with "S" so they never meet the core's names.
using Attach = void (*)(ShiftTree&, TopoAtom*);

TopoAtom* methyl(ShiftTree& t, TopoAtom* at, const char* name) {
    TopoAtom* c = t.c(at, name);
    t.hs(c, 3, std::string("H") + name);
    return c;
}
void sub_cl(ShiftTree& t, TopoAtom* at) { t.add(at, ELEM_CL, "SCl"); }
void sub_br(ShiftTree& t, TopoAtom* at) { t.add(at, ELEM_BR, "SBr"); }
void sub_f(ShiftTree& t, TopoAtom* at) { t.add(at, ELEM_F, "SF"); }
void sub_no2(ShiftTree& t, TopoAtom* at) {
    TopoAtom* n = t.add(at, ELEM_N, "SN");
    t.add(n, ELEM_O, "SO1", kDouble);
    t.add(n, ELEM_O, "SO2");
}
void sub_nh2(ShiftTree& t, TopoAtom* at) { t.hs(t.add(at, ELEM_N, "SN"), 2, "SHN"); }
void sub_nhme(ShiftTree& t, TopoAtom* at) {
    TopoAtom* n = t.add(at, ELEM_N, "SN");
    t.hs(n, 1, "SHN");
    methyl(t, n, "SC1");
}
void sub_nme2(ShiftTree& t, TopoAtom* at) {
    TopoAtom* n = t.add(at, ELEM_N, "SN");
    methyl(t, n, "SC1");
    methyl(t, n, "SC2");
}
void sub_nme3(ShiftTree& t, TopoAtom* at) {
    TopoAtom* n = t.add(at, ELEM_N, "SN");
    for (const char* name : {"SC1", "SC2", "SC3"}) methyl(t, n, name);
}
void sub_imine_n(ShiftTree& t, TopoAtom* at) {  // -N=CH2
    TopoAtom* n = t.add(at, ELEM_N, "SN");
    t.hs(t.c(n, "SC1", kDouble), 2, "SH");
}
void sub_amide_n(ShiftTree& t, TopoAtom* at) {  // -NH-C(=O)CH3
    TopoAtom* n = t.add(at, ELEM_N, "SN");
    t.hs(n, 1, "SHN");
    TopoAtom* c = t.c(n, "SC1");
    t.add(c, ELEM_O, "SO1", kDouble);
    methyl(t, c, "SC2");
}
void sub_sh(ShiftTree& t, TopoAtom* at) { t.hs(t.add(at, ELEM_S, "SS"), 1, "SHS"); }
void sub_sme(ShiftTree& t, TopoAtom* at) { methyl(t, t.add(at, ELEM_S, "SS"), "SC1"); }
void sub_so2me(ShiftTree& t, TopoAtom* at) {
    TopoAtom* s = t.add(at, ELEM_S, "SS");
    t.add(s, ELEM_O, "SO1", kDouble);
    t.add(s, ELEM_O, "SO2", kDouble);
    methyl(t, s, "SC1");
}
void sub_cn(ShiftTree& t, TopoAtom* at) { t.add(t.c(at, "SC"), ELEM_N, "SN", kTriple); }
// -C(=O)- with a second substituent below the carbonyl carbon.
TopoAtom* carbonyl_carbon(ShiftTree& t, TopoAtom* at) {
    TopoAtom* c = t.c(at, "SC");
    t.add(c, ELEM_O, "SO1", kDouble);
    return c;
}
void sub_cho(ShiftTree& t, TopoAtom* at) { t.hs(carbonyl_carbon(t, at), 1, "SHC"); }
void sub_cooh(ShiftTree& t, TopoAtom* at) { t.hs(t.add(carbonyl_carbon(t, at), ELEM_O, "SO2"), 1, "SHO"); }
void sub_coome(ShiftTree& t, TopoAtom* at) { methyl(t, t.add(carbonyl_carbon(t, at), ELEM_O, "SO2"), "SC2"); }
void sub_coph(ShiftTree& t, TopoAtom* at) { phenyl(t, carbonyl_carbon(t, at)); }
void sub_acetyl(ShiftTree& t, TopoAtom* at) { methyl(t, carbonyl_carbon(t, at), "SC2"); }
void sub_cocl(ShiftTree& t, TopoAtom* at) { t.add(carbonyl_carbon(t, at), ELEM_CL, "SCl"); }
void sub_conme2(ShiftTree& t, TopoAtom* at) { sub_nme2(t, carbonyl_carbon(t, at)); }
void sub_amidine(ShiftTree& t, TopoAtom* at) {  // -C(=NH)CH3
    TopoAtom* c = t.c(at, "SC");
    t.hs(t.add(c, ELEM_N, "SN", kDouble), 1, "SHN");
    methyl(t, c, "SC2");
}
void sub_ome(ShiftTree& t, TopoAtom* at) { methyl(t, t.add(at, ELEM_O, "SO"), "SC1"); }
void sub_oph(ShiftTree& t, TopoAtom* at) { phenyl(t, t.add(at, ELEM_O, "SO")); }
void sub_oac(ShiftTree& t, TopoAtom* at) { sub_acetyl(t, t.add(at, ELEM_O, "SO")); }
void sub_ph(ShiftTree& t, TopoAtom* at) { phenyl(t, at); }
void sub_me(ShiftTree& t, TopoAtom* at) { methyl(t, at, "SC1"); }
void sub_ethynyl(ShiftTree& t, TopoAtom* at) { t.hs(t.c(t.c(at, "SC1"), "SC2", kTriple), 1, "SH"); }
void sub_vinyl(ShiftTree& t, TopoAtom* at) {
    TopoAtom* c = t.c(at, "SC1");
    t.hs(c, 1, "SH1");
    t.hs(t.c(c, "SC2", kDouble), 2, "SH2");
}
void sub_obz(ShiftTree& t, TopoAtom* at) { sub_coph(t, t.add(at, ELEM_O, "SO")); }
// -CH2-X
template <Attach A>
void sub_ch2(ShiftTree& t, TopoAtom* at) {
    TopoAtom* c = t.c(at, "SX");
    t.hs(c, 2, "SHX");
    A(t, c);
}

constexpr double kSkip = -1.0;

struct SubstituentCase {
    const char* what;
    Attach attach;
    double methylene;  // H of CH3-CH2-X
    double ethylMethyl;  // H of the CH3 of CH3-CH2-X
    double methyl;     // H of CH3-X
    double vinylGem;   // H of the CH of CH2=CH-X
};

// Each row of the three tables reached through a substituent of its own.
TEST(TopoShifts, SubstituentRowsOfTheThreeTables) {
    const SubstituentCase cases[] = {
        {"Cl", sub_cl, 1.25 + 2.0, 1.60, 1.4, 5.25 + 1.08},
        {"Br", sub_br, 1.25 + 1.9, 1.60, 1.4, 5.25 + 1.07},
        {"F", sub_f, 1.25, 1.60, 1.4, 5.25 + 1.54},
        // the nitro N below the CH2 has two children: CH3CH2_N comes first
        {"NO2", sub_no2, 1.25 + 3.0, 1.20, 1.4, 5.25},
        {"NH2", sub_nh2, 1.25 + 1.0, 1.20, 1.4, 5.25},
        {"NHMe", sub_nhme, 1.25 + 1.0, 1.20, 1.4, 5.25},
        {"NMe2", sub_nme2, 1.25 + 1.0, 1.20, 1.4, 5.25 + 0.80},
        {"NMe3", sub_nme3, kSkip, kSkip, 3.20, kSkip},
        {"N=CH2", sub_imine_n, kSkip, kSkip, 3.40, kSkip},
        {"NHAc", sub_amide_n, kSkip, kSkip, 3.00, kSkip},
        {"SH", sub_sh, 1.25 + 1.3, 1.4, 2.25, kSkip},
        {"SMe", sub_sme, 1.25 + 1.3, 1.4, 2.25, 5.25 + 1.11},
        // a sulfonyl S is an S with an alkyl: R_S_ALKYL and CH3_S come
        // first; the olefin rows SR and SO2_R both hold and add up
        {"SO2Me", sub_so2me, 1.25 + 1.3, 1.4, 2.25, 5.25 + 1.11 + 1.55},
        {"CN", sub_cn, 1.25 + 1.2, 1.4, 1.4, 5.25 + 0.27},
        {"CHO", sub_cho, 1.25 + 1.2, 1.10, 1.4, 5.25 + 1.02},
        {"COOH", sub_cooh, 1.25 + 0.8, 1.10, 2.20, 5.25 + 0.97},
        {"COOMe", sub_coome, 1.25 + 0.7, 1.10, 2.20, 5.25 + 0.80},
        {"COPh", sub_coph, 1.25 + 1.6, 1.10, 2.40, kSkip},
        {"COMe", sub_acetyl, 1.25 + 1.2, 1.10, 2.10, 5.25 + 1.10},
        {"COCl", sub_cocl, kSkip, 1.10, 2.35, 5.25 + 1.11},
        {"CONMe2", sub_conme2, kSkip, 1.10, 2.20, 5.25 + 1.37},
        {"C(=NH)Me", sub_amidine, kSkip, kSkip, 2.00, kSkip},
        {"OMe", sub_ome, 1.25 + 1.5, 1.25, 3.25, 5.25 + 1.22},
        {"OPh", sub_oph, 1.25 + 2.3, 1.25, 3.80, kSkip},
        {"OAc", sub_oac, 1.25 + 2.7, 1.25, 3.80, kSkip},
        {"Ph", sub_ph, 1.25 + 1.3, 1.30, 2.70, kSkip},
        {"Me", sub_me, 1.25, kSkip, kSkip, 5.25 + 0.45},
        {"C#CH", sub_ethynyl, 1.25 + 0.9, 1.20, 1.70, 5.25 + 0.47},
        {"CH=CH2", sub_vinyl, 1.25 + 0.8, 1.07, 1.80, kSkip},
        // a methyl whose CH2 neighbour is followed by a further CH2
        {"CH2CH3", sub_ch2<sub_me>, 1.25, 0.80, kSkip, 5.25 + 0.45},
        {"OBz", sub_obz, 1.25 + 2.9, kSkip, kSkip, kSkip},
        // the O of a vinyl ester is also an O-R with an unsaturated R
        {"OAc on a vinyl", sub_oac, kSkip, kSkip, kSkip, 5.25 + 1.21 + 2.11},
        {"CH2OMe", sub_ch2<sub_ome>, kSkip, kSkip, kSkip, 5.25 + 0.45 + 0.64},
        {"CH2NMe2", sub_ch2<sub_nme2>, kSkip, kSkip, kSkip, 5.25 + 0.45 + 0.58},
        {"CH2Cl", sub_ch2<sub_cl>, kSkip, kSkip, kSkip, 5.25 + 0.45 + 0.70},
        {"CH2COMe", sub_ch2<sub_acetyl>, kSkip, kSkip, kSkip, 5.25 + 0.45 + 0.69},
    };
    ShiftReportCapture capture;
    for (const SubstituentCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.methylene != kSkip || c.ethylMethyl != kSkip) {
            ShiftTree t;
            TopoAtom* me = methyl(t, nullptr, "Cm");
            TopoAtom* ch2 = t.c(me, "Cx");
            t.hs(ch2, 2, "Hx");
            c.attach(t, ch2);
            estimate(t);
            if (c.methylene != kSkip) EXPECT_NEAR(t["Hxa"]->shift, c.methylene, 1e-9) << "CH2";
            if (c.ethylMethyl != kSkip) EXPECT_NEAR(t["HCma"]->shift, c.ethylMethyl, 1e-9) << "ethyl CH3";
        }
        if (c.methyl != kSkip) {
            ShiftTree t;
            c.attach(t, methyl(t, nullptr, "Cm"));
            estimate(t);
            EXPECT_NEAR(t["HCma"]->shift, c.methyl, 1e-9) << "CH3";
        }
        if (c.vinylGem != kSkip) {
            ShiftTree t;
            TopoAtom* ch = t.c(nullptr, "Cv1");
            t.hs(ch, 1, "Hv");
            t.hs(t.c(ch, "Cv2", kDouble), 2, "Hw");
            c.attach(t, ch);
            estimate(t);
            EXPECT_NEAR(t["Hva"]->shift, c.vinylGem, 1e-9) << "vinyl";
        }
    }
}

// Cl - CH = CH2 in the plane: H1 on C1, Hc on C2 cis to it, Ht trans.
// rootAtC2 puts the CH2 first, so its H are handled before H1.
void vinyl_chloride(ShiftTree& t, bool rootAtC2) {
    auto at = [&](TopoAtom* parent, std::uint32_t e, const char* name, std::uint64_t link, double x, double y) {
        return t.add(parent, e, name, link, x, y, 0.0);
    };
    if (rootAtC2) {
        TopoAtom* c2 = at(nullptr, ELEM_C, "C2", 0, 1.33, 0.0);
        at(c2, ELEM_H, "Ht", kSingle, 1.93, -0.95);
        at(c2, ELEM_H, "Hc", kSingle, 1.93, 0.95);
        TopoAtom* c1 = at(c2, ELEM_C, "C1", kDouble, 0.0, 0.0);
        at(c1, ELEM_H, "H1", kSingle, -0.6, 0.95);
        at(c1, ELEM_CL, "Cl", kSingle, -0.9, -1.4);
    } else {
        TopoAtom* c1 = at(nullptr, ELEM_C, "C1", 0, 0.0, 0.0);
        at(c1, ELEM_H, "H1", kSingle, -0.6, 0.95);
        at(c1, ELEM_CL, "Cl", kSingle, -0.9, -1.4);
        TopoAtom* c2 = at(c1, ELEM_C, "C2", kDouble, 1.33, 0.0);
        at(c2, ELEM_H, "Ht", kSingle, 1.93, -0.95);
        at(c2, ELEM_H, "Hc", kSingle, 1.93, 0.95);
    }
}

TEST(TopoCouplings, VinylTableAndTheLaterAtomsGeminalEntry) {
    for (bool rootAtC2 : {true, false}) {
        SCOPED_TRACE(rootAtC2 ? "CH2 first" : "CH first");
        ShiftReportCapture capture;
        ShiftTree t;
        vinyl_chloride(t, rootAtC2);
        estimate(t);
        EXPECT_DOUBLE_EQ(t.J("H1", "Ht"), 14.5);
        EXPECT_DOUBLE_EQ(t.J("H1", "Hc"), 7.5);
        // Ht's entry to Hc: 1.4 from H1's rule or 7.0 from its own geminal
        // rule, whichever atom the walk handles later.
        EXPECT_DOUBLE_EQ(t.J("Ht", "Hc"), rootAtC2 ? 1.4 : 7.0);
        EXPECT_DOUBLE_EQ(t.J("Hc", "Ht"), 7.0);
        EXPECT_DOUBLE_EQ(t.J("Ht", "H1"), 15.7);  // Cl is cis to Ht
        EXPECT_DOUBLE_EQ(t.J("Hc", "H1"), 12.0);
    }
}

TEST(TopoCouplings, GeminalVicinalAndLongRange) {
    ShiftReportCapture capture;
    {  // ethanol: geminal 12.0 on an SP3 CH2, vicinal 7.5, nothing to the OH
        ShiftTree t;
        ethanol(t);
        estimate(t);
        EXPECT_DOUBLE_EQ(t.J("H2a", "H2b"), 12.0);
        EXPECT_DOUBLE_EQ(t.J("H2a", "H1a"), 7.5);
        EXPECT_DOUBLE_EQ(t.J("H1b", "H2b"), 7.5);
        EXPECT_DOUBLE_EQ(t.J("H1a", "H1b"), 0.0);  // methyl H among themselves
        EXPECT_DOUBLE_EQ(t.J("H2a", "HOa"), 0.0);  // exchangeable
    }
    {  // propene CH3 - CH = CH2: vicinal 6.9, geminal 7.0 on the SP2 CH2,
       // the allylic H four bonds away 1.5
        ShiftTree t;
        TopoAtom* c1 = t.add(nullptr, ELEM_C, "C1", 0, -1.3, 0.8, 0.0);
        t.hs(c1, 3, "H1");
        TopoAtom* c2 = t.add(c1, ELEM_C, "C2", kSingle, 0.0, 0.0, 0.0);
        t.add(c2, ELEM_H, "H2", kSingle, 0.0, -1.1, 0.0);
        TopoAtom* c3 = t.add(c2, ELEM_C, "C3", kDouble, 1.2, 0.7, 0.0);
        t.add(c3, ELEM_H, "H3c", kSingle, 2.1, 0.1, 0.0);  // cis to H2
        t.add(c3, ELEM_H, "H3t", kSingle, 1.2, 1.8, 0.0);  // trans to H2
        estimate(t);
        EXPECT_DOUBLE_EQ(t.J("H1a", "H2"), 6.9);
        EXPECT_DOUBLE_EQ(t.J("H2", "H1c"), 6.9);
        EXPECT_DOUBLE_EQ(t.J("H3c", "H3t"), 7.0);
        EXPECT_DOUBLE_EQ(t.J("H1a", "H3t"), 1.5);
        EXPECT_DOUBLE_EQ(t.J("H3c", "H1b"), 1.5);
        // both partners H and a methyl as geminal substituent: the vinyl
        // table's CH3 row replaces 12.0 and 15.7
        EXPECT_DOUBLE_EQ(t.J("H2", "H3c"), 10.0);
        EXPECT_DOUBLE_EQ(t.J("H2", "H3t"), 16.8);
        EXPECT_NEAR(t["H1a"]->shift, 1.80, 1e-9);  // CH3_C2C
    }
}

TEST(TopoCouplings, SetCouplingStoresOnlyOnTheFirstAtomsNearList) {
    ShiftTree t;
    ethanol(t);
    t.classify();
    TopoAtom* h2a = t["H2a"];
    TopoAtom* h1a = t["H1a"];
    ASSERT_GT(h2a->nearCount, 0);
    EXPECT_EQ(topo_set_coupling(h2a, h1a, 3.3), 1);
    EXPECT_DOUBLE_EQ(t.J("H2a", "H1a"), 3.3);
    EXPECT_DOUBLE_EQ(t.J("H1a", "H2a"), 0.0);          // not mirrored
    EXPECT_EQ(topo_set_coupling(h2a, t["C1"], 3.3), 0);  // not a near H
    for (int i = 0; i < h2a->nearCount; ++i) {
        if (h2a->near[i] != h1a) {
            EXPECT_DOUBLE_EQ(h2a->J[i], 0.0);
        }
    }
}

TEST(TopoVinyl, SubstituentsByDistanceAndRefusals) {
    ShiftTree t;
    vinyl_chloride(t, false);
    t.classify();
    TopoAtom* out[3] = {};
    TopoAtom* d = nullptr;
    ASSERT_EQ(vinyl_substituents(t["C1"], t["H1"], out, &d), 1);
    EXPECT_EQ(out[kOlefinGeminal], t["Cl"]);
    EXPECT_EQ(out[kOlefinCis], t["Hc"]);
    EXPECT_EQ(out[kOlefinTrans], t["Ht"]);
    EXPECT_EQ(d, t["C2"]);

    // Equal distances: the first candidate is cis.
    t["Ht"]->y = 0.95;
    ASSERT_EQ(vinyl_substituents(t["C1"], t["H1"], out, &d), 1);
    EXPECT_EQ(out[kOlefinCis], t["Ht"]);
    EXPECT_EQ(out[kOlefinTrans], t["Hc"]);

    // No C=C partner besides the atom passed as the H.
    EXPECT_EQ(vinyl_substituents(t["C2"], t["C1"], out, &d), 0);

    // An aromatic link anywhere on the carbon.
    ShiftTree b;
    benzene(b);
    b.classify();
    EXPECT_EQ(vinyl_substituents(b["C2"], b["H2a"], out, &d), 0);

    // A partner with one further substituent only (H2C=C=O).
    ShiftTree k;
    TopoAtom* c1 = k.c(nullptr, "C1");
    k.hs(c1, 2, "H1");
    TopoAtom* c2 = k.c(c1, "C2", kDouble);
    k.add(c2, ELEM_O, "O", kDouble);
    k.classify();
    EXPECT_EQ(vinyl_substituents(c1, k["H1a"], out, &d), 0);
}

TEST(TopoVinyl, MethylSubstituent) {
    ShiftTree t;
    ethanol(t);
    t.classify();
    EXPECT_EQ(methyl_substituent(t["C1"], t["H1a"]), t["C2"]);  // the first non-H child
    EXPECT_EQ(methyl_substituent(t["C2"], t["H2a"]), nullptr);  // no CH3

    ShiftTree u;  // the methyl below its substituent: the parent is taken
    TopoAtom* o = u.add(nullptr, ELEM_O, "O");
    u.hs(o, 1, "HO");
    TopoAtom* c = u.c(o, "C");
    u.hs(c, 3, "H");
    u.classify();
    EXPECT_EQ(methyl_substituent(c, u["Ha"]), o);
}

}  // namespace shift_estimate_test

// The estimates through the whole molecule analysis: a bond table as the
// molecule reader leaves it, signals out.
namespace shift_analysis_test {

// A molecule as the reader leaves it: class words, float coordinates, a
// bond table of atom pairs (base 0) and one attribute set per bond.
struct MolTable {
    std::vector<std::string> names;
    std::vector<std::uint32_t> classWords;
    std::vector<float> x, y, z;
    std::vector<std::int32_t> bonds;
    std::vector<BondSet> attrs;

    int atom(const char* name, std::uint32_t word) {
        names.emplace_back(name);
        classWords.push_back(word);
        x.push_back(0.0f);
        y.push_back(0.0f);
        z.push_back(0.0f);
        return static_cast<int>(names.size()) - 1;
    }
    void bond(int a, int b, std::uint64_t bits) {
        bonds.push_back(a);
        bonds.push_back(b);
        BondSet s;
        s.word[0] = static_cast<std::uint32_t>(bits);
        s.word[1] = static_cast<std::uint32_t>(bits >> 32);
        attrs.push_back(s);
    }
    // n H atoms on atom a, named prefix + 1, 2, ...
    void hs(int a, int n, const std::string& prefix) {
        for (int i = 1; i <= n; ++i) bond(a, atom((prefix + std::to_string(i)).c_str(), kAtomHydrogen), topo::BOND_SINGLE);
    }

    struct Signals {
        char names[kTopoMaxSignals][kTopoNameSize] = {};
        int M[kTopoMaxSignals] = {};
        int hCount[kTopoMaxSignals] = {};
        double shift[kTopoMaxSignals] = {};
        double jSum[kTopoMaxSignals] = {};
        HCoupling couplings[kTopoMaxSignals][kTopoMaxNear] = {};
        int count = 0;
    };
    void analyse(Signals& s) const {
        std::vector<const char*> ptrs;
        for (const std::string& n : names) ptrs.push_back(n.c_str());
        mol_shift_analysis(ptrs.data(), classWords.data(), x.data(), y.data(), z.data(), static_cast<int>(names.size()),
                           bonds.data(), attrs.data(), static_cast<int>(attrs.size()), 2, 0, s.names, s.M, s.hCount,
                           s.shift, s.jSum, s.couplings, &s.count, nullptr);
    }
};

TEST(TopoShiftAnalysis, EthylAcetateSignalsThroughTheWholeChain) {
    ShiftReportCapture capture;
    MolTable m;
    const int ca = m.atom("C1", kAtomCarbon);
    const int cc = m.atom("C2", kAtomCarbon);
    const int o1 = m.atom("O1", kAtomOxygen);
    const int o2 = m.atom("O2", kAtomOxygen);
    const int c3 = m.atom("C3", kAtomCarbon);
    const int c4 = m.atom("C4", kAtomCarbon);
    m.bond(ca, cc, topo::BOND_SINGLE);
    m.bond(cc, o1, topo::BOND_DOUBLE);
    m.bond(cc, o2, topo::BOND_SINGLE);
    m.bond(o2, c3, topo::BOND_SINGLE);
    m.bond(c3, c4, topo::BOND_SINGLE);
    m.hs(ca, 3, "HA");
    m.hs(c3, 2, "HB");
    m.hs(c4, 3, "HC");
    MolTable::Signals s;
    m.analyse(s);
    ASSERT_EQ(s.count, 3);
    const struct {
        const char* group;  // the H names' prefix
        double shift;
        int hCount;
    } expected[] = {{"HB", 3.95, 2}, {"HA", 2.20, 3}, {"HC", 1.25, 3}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::string(s.names[i]).substr(0, 2), expected[i].group) << s.names[i];
        EXPECT_NEAR(s.shift[i], expected[i].shift, 1e-9) << s.names[i];
        EXPECT_EQ(s.hCount[i], expected[i].hCount) << s.names[i];
    }
    EXPECT_NEAR(s.jSum[0], 12.0 + 3 * 7.5, 1e-9);  // geminal and the methyl's three H
}

// Benzene as read from a file with order-4 bonds: resolved into single and
// double bonds with the aromatic bit beside them.
TEST(TopoShiftAnalysis, AromaticBondsFromTheReaderKeepTheBaseShift) {
    ShiftReportCapture capture;
    MolTable m;
    int c[6];
    for (int i = 0; i < 6; ++i) c[i] = m.atom(("C" + std::to_string(i + 1)).c_str(), kAtomCarbon);
    for (int i = 0; i < 6; ++i)
        m.bond(c[i], c[(i + 1) % 6], topo::BOND_AROMATIC | (i % 2 ? topo::BOND_SINGLE : topo::BOND_DOUBLE));
    for (int i = 0; i < 6; ++i) m.hs(c[i], 1, "H" + std::to_string(i + 1) + "_");
    MolTable::Signals s;
    m.analyse(s);
    ASSERT_EQ(s.count, 6);
    for (int i = 0; i < s.count; ++i) EXPECT_NEAR(s.shift[i], 5.25, 1e-9) << s.names[i];
}

}  // namespace shift_analysis_test
