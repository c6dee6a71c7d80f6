// Sum formulas from an accurate mass: both enumerations, the plausibility
// rules, the isotope score, ESC, the MS-tools entry with report and summary,
// and the mass check on several threads.
#include "chemistry/msFormulaFromPeak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chemistry/mol2sum.h"
#include "chemistry/msCommonFunctions.h"
#include "chemistry/msIsotopeDistribution.h"
#include "common/temp_dir.h"
#include "platform/sys_threads.h"
#include "toolkit/WReport.h"
#include "toolkit/WUtils.h"
#include "toolkit/shell_fixture.h"
#include "toolkit/w_gr_events.h"

namespace {

using vexa_test::TempDir;

const ElementRecord* ffm_table(int* count) { return periodic_table_builtin(count); }

// A search over the given elements with one range for all, built-in table.
struct FfmSearch {
    FormulaSearch s;
    std::vector<int> lo, hi;
    std::vector<FormulaCandidate> list;
    FfmSearch(double mass, double tolerance, int charge, const char* elements, std::vector<int> min_counts,
              std::vector<int> max_counts)
        : lo(std::move(min_counts)), hi(std::move(max_counts)) {
        s.mass = mass;
        s.tolerance = tolerance;
        s.charge = charge;
        s.elements = elements;
        s.min_counts = lo;
        s.max_counts = hi;
        s.electron_mode = kElectronsEven;
        s.dbe_min = 0.0;
        s.dbe_max = 40.0;
        s.hc_min = 0.0;
        s.hc_max = 4.0;
        s.monoisotopic_only = 1;
    }
    int run() {
        int n = 0;
        const ElementRecord* t = ffm_table(&n);
        return formulas_from_mass(s, t, n, &list);
    }
    const FormulaCandidate* find(const char* text) const {
        for (const FormulaCandidate& c : list)
            if (std::strcmp(c.text, text) == 0) return &c;
        return nullptr;
    }
    std::string texts() const {
        std::string out;
        for (const FormulaCandidate& c : list) out += std::string(c.text) + " ";
        return out;
    }
};

const std::vector<int> kFfmZero6(6, 0), kFfm30(6, 30);

TEST(FormulasFromMass, HexoseIonByTheFastEnumeration) {
    FfmSearch f(181.0707, 0.001, 1, "C H O N P S", kFfmZero6, kFfm30);
    ASSERT_EQ(f.run(), 0);
    ASSERT_EQ(f.list.size(), 2u) << f.texts();
    EXPECT_STREQ(f.list[0].text, "[C6H13O6]+");
    EXPECT_STREQ(f.list[1].text, "[C7H17OS2]+");
    const FormulaCandidate& h = f.list[0];
    EXPECT_NEAR(h.mz, 181.070665, 1e-6);
    EXPECT_NEAR(h.mass_diff, 181.0707 - 181.070665, 1e-6);
    EXPECT_DOUBLE_EQ(h.rank, -h.mass_diff);
    EXPECT_DOUBLE_EQ(h.dbe, 0.5);
    EXPECT_DOUBLE_EQ(h.intensity, 1.0);

    // Stopping at the first formula still hands that formula over.
    FfmSearch first(181.0707, 0.001, 1, "C H O N P S", kFfmZero6, kFfm30);
    first.s.stop_at_first = 1;
    ASSERT_EQ(first.run(), 0);
    ASSERT_EQ(first.list.size(), 1u);
    EXPECT_STREQ(first.list[0].text, "[C6H13O6]+");
}

TEST(FormulasFromMass, OddElectronSearchRunsTheGeneralEnumeration) {
    FfmSearch f(181.0707, 0.001, 1, "C H O N P S", kFfmZero6, kFfm30);
    f.s.electron_mode = kElectronsOdd;
    ASSERT_EQ(f.run(), 0);
    ASSERT_FALSE(f.list.empty());
    EXPECT_EQ(f.find("[C6H13O6]+"), nullptr) << f.texts();
    for (const FormulaCandidate& c : f.list) {
        // Odd charge, odd electrons: an integral DBE; the general
        // enumeration's difference is candidate minus given.
        EXPECT_EQ(c.dbe, std::floor(c.dbe)) << c.text;
        EXPECT_DOUBLE_EQ(c.mass_diff, c.mz - 181.0707) << c.text;
        EXPECT_DOUBLE_EQ(c.rank, c.mass_diff) << c.text;
    }
}

TEST(FormulasFromMass, HydrogenNeedsCarbonInBothPaths) {
    // NH4+ at its m/z: the fast path allows no H without C, the general path
    // fails the H/C test when C is allowed and finds it when C is not.
    const double nh4 = ion_mz(14.003074005 + 4 * 1.007825032, 1);
    struct Case {
        const char* elements;
        int electron_mode;
        bool found;
    } cases[] = {
        {"C H N", kElectronsEven, false},
        {"C H N", 0, false},
        {"H N", 0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.elements) + " mode " + std::to_string(k.electron_mode));
        FfmSearch f(nh4, 0.001, 1, k.elements, {0, 0, 0}, {5, 10, 5});
        f.s.electron_mode = k.electron_mode;
        f.s.dbe_min = -1.0;
        ASSERT_EQ(f.run(), 0);
        EXPECT_EQ(f.find("[NH4]+") != nullptr, k.found) << f.texts();
    }
}

TEST(FormulasFromMass, RefusedInputs) {
    int n = 0;
    const ElementRecord* t = ffm_table(&n);
    std::string many;
    for (int i = 0; i < 129; ++i) many += "C ";
    const std::vector<int> lo129(129, 0), hi129(129, 5);
    struct Case {
        const char* name;
        const char* elements;
        std::vector<int> lo, hi;
    } cases[] = {
        {"only H has a range", "C H O N P S", kFfmZero6, {0, 30, 0, 0, 0, 0}},
        {"unknown elements only", "Xx Qq", {0, 0}, {5, 5}},
        {"symbol of 8 characters", "C Abcdefgh", {0, 0}, {5, 5}},
        {"count arrays too short", "C H O", {0, 0}, {5, 5}},
        {"129 symbols", many.c_str(), lo129, hi129},
        {"no element text", nullptr, {0}, {5}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FormulaSearch s;
        s.mass = 181.0707;
        s.tolerance = 0.001;
        s.charge = 1;
        s.elements = k.elements;
        s.min_counts = k.lo;
        s.max_counts = k.hi;
        s.electron_mode = kElectronsEven;
        s.dbe_max = 40.0;
        std::vector<FormulaCandidate> list;
        EXPECT_EQ(formulas_from_mass(s, t, n, &list), -1);
        EXPECT_TRUE(list.empty());
        char summary[32] = "old";
        int got = -5;
        EXPECT_EQ(ms_formulas_from_mass(181.0707, 0.001, 0.0, 1, nullptr, k.elements, k.lo, k.hi, 2, 0.0, 40.0, 0.0,
                                        4.0, 0.0, 0.0, 1, 0, nullptr, summary, sizeof summary, &list, &got),
                  11);
        EXPECT_STREQ(summary, "");
        EXPECT_EQ(got, 0);
    }
}

// The mass of the listed counts of C, H, N, O, P and S.
double ffm_neutral(const int counts[kFastCount]) {
    static constexpr double kMass[kFastCount] = {12.0, 1.007825032, 14.003074005, 15.994914622, 30.973761512,
                                                31.97207069};
    double m = 0.0;
    for (int k = 0; k < kFastCount; ++k) m += counts[k] * kMass[k];
    return m;
}

TEST(FormulasFromMass, FastEnumerationMatchesABruteForceLoop) {
    const int lo[kFastCount] = {0, 0, 0, 0, 0, 0};
    const int hi[kFastCount] = {12, 30, 8, 8, 2, 2};  // C H N O P S
    const double tolerance = 0.01;
    std::size_t compared = 0;
    for (int i = 0; i < 10; ++i) {
        const double mass = 100.0 + i * 31.7 + 0.0421 * i;
        const int z = (i % 4 == 3) ? 2 : (i % 4 == 2 ? -1 : i % 4);  // 0, 1, -1, 2
        SCOPED_TRACE("mass " + std::to_string(mass) + " charge " + std::to_string(z));
        std::set<std::pair<std::string, double>> expected;
        int c[kFastCount];
        for (c[kFastC] = lo[kFastC]; c[kFastC] <= hi[kFastC]; ++c[kFastC])
            for (c[kFastH] = 0; c[kFastH] <= std::min(hi[kFastH], 4 * c[kFastC]); ++c[kFastH])
                for (c[kFastN] = 0; c[kFastN] <= hi[kFastN]; ++c[kFastN])
                    for (c[kFastO] = 0; c[kFastO] <= hi[kFastO]; ++c[kFastO])
                        for (c[kFastP] = 0; c[kFastP] <= hi[kFastP]; ++c[kFastP])
                            for (c[kFastS] = 0; c[kFastS] <= hi[kFastS]; ++c[kFastS]) {
                                const double mz = ion_mz(ffm_neutral(c), z);
                                if (std::fabs(mz - mass) > tolerance) continue;
                                const int twice = 2 * c[kFastC] + c[kFastN] + c[kFastP] - c[kFastH] + 2;
                                const double dbe = twice / 2.0;
                                if (dbe < 0.0 - 0.5 * z || dbe > 40.0 - 0.5 * z) continue;
                                if ((twice % 2 == 0) == (z % 2 != 0)) continue;  // even electrons
                                char plain[64] = "";
                                const char* sym[kFastCount] = {"C", "H", "N", "O", "P", "S"};
                                for (int k : {kFastC, kFastH, kFastO, kFastN, kFastS, kFastP}) {
                                    if (c[k] == 0) continue;
                                    std::strcat(plain, sym[k]);
                                    if (c[k] != 1) std::snprintf(plain + std::strlen(plain), 8, "%d", c[k]);
                                }
                                expected.insert({formula_charged_text(plain, z), mz});
                            }
        FfmSearch f(mass, tolerance, z, "C H N O P S", std::vector<int>(lo, lo + 6), std::vector<int>(hi, hi + 6));
        ASSERT_EQ(f.run(), 0);
        std::set<std::pair<std::string, double>> got;
        for (const FormulaCandidate& cand : f.list) {
            const auto it = std::find_if(expected.begin(), expected.end(),
                                         [&](const auto& e) { return e.first == cand.text; });
            ASSERT_NE(it, expected.end()) << "not a brute-force formula: " << cand.text;
            EXPECT_NEAR(cand.mz, it->second, 1e-9) << cand.text;
            got.insert(*it);
        }
        EXPECT_EQ(got.size(), f.list.size()) << "repeated formulas";
        EXPECT_EQ(got, expected);
        compared += expected.size();
    }
    EXPECT_GT(compared, 50u);
}

TEST(FormulasFromMass, HalogenRichFormulaWithFewHydrogens) {
    // C2HBr5: with no hydrogen the combination lies below the window, so
    // the H counts start at none.
    const double mass = 419.599515;
    FfmSearch f(mass, 0.001, 0, "C H Br", {0, 0, 0}, {4, 4, 6});
    f.s.monoisotopic_only = 0;
    f.s.pattern_threshold = 0.01;
    f.s.electron_mode = 0;
    f.s.dbe_max = 10.0;
    ASSERT_EQ(f.run(), 0);
    const FormulaCandidate* c = f.find("C2Br5H");
    ASSERT_NE(c, nullptr) << f.texts();
    EXPECT_NEAR(c->mz, mass, 1e-5);
    EXPECT_DOUBLE_EQ(c->dbe, 0.0);
    EXPECT_GT(c->intensity, 0.01);
    EXPECT_LT(c->intensity, 1.0);  // the monoisotopic peak is not the strongest of Br5
}

TEST(FormulasFromMass, IonMassesOfDoublyChargedIons) {
    // The electron mass is taken once per charge before dividing.
    int n = 0;
    const ElementRecord* t = ffm_table(&n);
    FormulaPattern water;
    ASSERT_EQ(sum_formula_parse(&water, t, n, 0, 1, "H2O"), 0);
    water.ion_charge = 2;
    ASSERT_EQ(isotope_pattern(&water, t, n, 1.0, 0.0002), 0);
    ASSERT_EQ(water.peak_masses.size(), 1u);
    EXPECT_NEAR(water.peak_masses[0], 9.0047339, 1e-7);

    // General monoisotopic path: [C2H4Cl2]2+.
    const double m = 2 * 12.0 + 4 * t[0].mono_mass + 2 * t[element_index(t, n, "Cl")].mono_mass;
    FfmSearch f(ion_mz(m, 2), 0.0005, 2, "C H Cl", {0, 0, 0}, {4, 10, 4});
    f.s.electron_mode = 0;
    ASSERT_EQ(f.run(), 0);
    const FormulaCandidate* c = f.find("[C2Cl2H4]2+");
    ASSERT_NE(c, nullptr) << f.texts();
    EXPECT_NEAR(c->mz, (m - 2 * kElectronMass) / 2, 1e-9);
}

TEST(FormulasFromMass, RatioRulesFlagAndLeaveTheSummary) {
    struct Case {
        const char* elements;
        int counts[kFastCount];  // C H N O P S
        int flags;
        const char* text;
    } cases[] = {
        {"C H N O", {2, 0, 11, 0, 0, 0}, 1, "C/N"},  // row 2 allows 10 N
        {"C H N O", {2, 0, 10, 0, 0, 0}, 0, ""},
        {"C H", {1, 20, 0, 0, 0, 0}, 1, "C/H"},      // row 1 allows 19 H
        {"C H", {2, 0, 11, 0, 0, 0}, 0, ""},         // C/N is off without N
        {"H N O", {2, 0, 11, 0, 0, 0}, 0, ""},       // C rules are off without C
        {"C H N O P S", {1, 20, 7, 12, 4, 5}, 5, "C/N C/H C/O C/P C/S"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.elements);
        FormulaCandidate c{};
        formula_apply_rules(&c, formula_rule_mask(k.elements), k.counts);
        EXPECT_EQ(c.flags, k.flags);
        EXPECT_STREQ(c.flag_text, k.text);
    }

    // C2HN11 through the entry: flagged, listed, left out of the summary.
    const std::vector<int> lo(3, 0), hi{12, 30, 12};
    const double mass = 2 * 12.0 + 1.007825032 + 11 * 14.003074005;
    std::vector<FormulaCandidate> list;
    char summary[256];
    ASSERT_EQ(ms_formulas_from_mass(mass, 0.002, 0.0, 0, nullptr, "C H N", lo, hi, 2, 0.0, 40.0, 0.0, 4.0, 0.0, 0.0,
                                    1, 1, nullptr, summary, sizeof summary, &list, nullptr),
              0);
    const auto flagged = std::find_if(list.begin(), list.end(),
                                      [](const FormulaCandidate& c) { return std::strcmp(c.text, "C2HN11") == 0; });
    ASSERT_NE(flagged, list.end());
    EXPECT_EQ(flagged->flags, 1);
    EXPECT_STREQ(flagged->flag_text, "C/N");
    EXPECT_EQ(std::string(summary).find("C2HN11"), std::string::npos) << summary;
    for (const FormulaCandidate& c : list)
        if (c.flags == 0) EXPECT_NE(std::string(summary).find(c.text), std::string::npos) << c.text;
}

TEST(FormulasFromMass, IsotopeScoreOfTheMeasuredIntensities) {
    int n = 0;
    const ElementRecord* t = ffm_table(&n);
    const double mass = 181.0707;
    // The hexose ion's own pattern as the search computes it.
    FormulaPattern ion;
    ASSERT_EQ(sum_formula_parse(&ion, t, n, 0, 1, "C6H13O6"), 0);
    ion.ion_charge = 1;
    ASSERT_EQ(isotope_pattern(&ion, t, n, 0.001, 0.1), 0);
    auto strongest = [&](double from, double to) {
        double best = 0.0;
        for (std::size_t i = 0; i < ion.peak_masses.size(); ++i)
            if (ion.peak_masses[i] >= from && ion.peak_masses[i] <= to) best = std::max(best, ion.peak_intensities[i]);
        return best;
    };
    // The windows are the given one shifted by 1 and 2 u: wide enough here
    // for the 13C and 18O peaks, which lie 1.004 and 2.008 u up on this grid.
    const double tol = 0.01;
    const double main = strongest(mass - tol, mass + tol);
    const double p1 = strongest(mass + 1 - tol, mass + 1 + tol) / main;
    const double p2 = strongest(mass + 2 - tol, mass + 2 + tol) / main;
    ASSERT_GT(p1, 0.05);
    ASSERT_GT(p2, 0.005);

    struct Case {
        const char* name;
        double threshold, m1, m2;
        int mono;
        double score;
    } cases[] = {
        {"M+1 only", 0.001, 6.0, 0.0, 0, p1 / 6.0},
        {"M+1 only, monoisotopic", 0.001, 6.0, 0.0, 1, p1 / 6.0},
        {"M+2 decides", 0.001, 6.0, 1.2, 0, p2 / 1.2},
        {"no M+1 or M+2 peak", 0.5, 6.0, 0.0, 0, 1.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FfmSearch f(mass, tol, 1, "C H O", {0, 0, 0}, {30, 30, 30});
        f.s.pattern_threshold = k.threshold;
        f.s.m1_intensity = k.m1;
        f.s.m2_intensity = k.m2;
        f.s.monoisotopic_only = k.mono;
        ASSERT_EQ(f.run(), 0);
        const FormulaCandidate* c = f.find("[C6O6H13]+");
        ASSERT_NE(c, nullptr) << f.texts();
        EXPECT_NEAR(c->rank, k.score, 1e-12);
        EXPECT_NEAR(c->mz, 181.070665, 1e-5);
    }
}

TEST(FormulasFromMass, SortByAbsoluteRank) {
    std::vector<FormulaCandidate> list(7);
    const double ranks[] = {0.3, -0.1, 0.2, -0.5, 0.0, -0.25, 0.05};
    for (std::size_t i = 0; i < list.size(); ++i) list[i].rank = ranks[i];
    formula_candidates_sort(list);
    for (std::size_t i = 1; i < list.size(); ++i)
        EXPECT_LE(std::fabs(list[i - 1].rank), std::fabs(list[i].rank)) << i;
    EXPECT_EQ(list.front().rank, 0.0);
    EXPECT_EQ(list.back().rank, -0.5);
}

TEST(FormulasFromMass, EntryWritesTheReportAndTheSummary) {
    TempDir dir;
    char report[192];
    std::snprintf(report, sizeof report, "%s", dir.file("massList.txt").c_str());
    std::vector<FormulaCandidate> list;
    int count = 0;
    char summary[64];
    ASSERT_EQ(ms_formulas_from_mass(181.0707, 0.001, 0.0, 1, report, "C H O N P S", kFfmZero6, kFfm30, 2, 0.0, 40.0,
                                    0.0, 4.0, 0.0, 0.0, 1, 0, nullptr, summary, sizeof summary, &list, &count),
              0);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(summary, "[C6H13O6]+ [C7H17OS2]+");
    EXPECT_EQ(vexa_test::read_file(report),
              "Calculated sum formulas from mass\n\ngiven mass     : 181.070700 (+/- 0.001000)\ncharge         : 1\n"
              "min. DBE       : 0.0\nmax. DBE       : 40.0\nmin. H/C ratio : 0.0\nmax. H/C ratio : 4.0\n"
              "charged ions: DBE needs correction: -0.5\nmin. DBE: -0.5\nmax. DBE: 39.5\n"
              "isotopic distribution: monoisotopic masses only\nion type: even number of electrons\n\n"
              "sum formula          diff.(ppm)     m/z           dbe \n"
              "[C6H13O6]+            +0.19568    181.07066       0.5\n"
              "[C7H17OS2]+           -4.60020    181.07153       -0.5\n");

    char small[20];
    ASSERT_EQ(ms_formulas_from_mass(181.0707, 0.001, 0.0, 1, nullptr, "C H O N P S", kFfmZero6, kFfm30, 2, 0.0, 40.0,
                                    0.0, 4.0, 0.0, 0.0, 1, 0, nullptr, small, sizeof small, nullptr, &count),
              0);
    EXPECT_STREQ(small, "[C6H13O6]+ ...");
    EXPECT_EQ(count, 2);

    // An unwritable report, an unreadable periodic table.
    dir.write("file", "x");
    std::snprintf(report, sizeof report, "%s", dir.file("file/massList.txt").c_str());
    EXPECT_EQ(ms_formulas_from_mass(181.0707, 0.001, 0.0, 1, report, "C H O N P S", kFfmZero6, kFfm30, 2, 0.0, 40.0,
                                    0.0, 4.0, 0.0, 0.0, 1, 0, nullptr, nullptr, 0, nullptr, nullptr),
              12);
    EXPECT_EQ(ms_formulas_from_mass(181.0707, 0.001, 0.0, 1, nullptr, "C H O N P S", kFfmZero6, kFfm30, 2, 0.0, 40.0,
                                    0.0, 4.0, 0.0, 0.0, 1, 0, dir.file("no_table").c_str(), nullptr, 0, nullptr,
                                    nullptr),
              3);
}

// A graph window with the focus, so that typed keys reach the event queue.
class FfmEscape : public vexa_test::ShellTest {
protected:
    void SetUp() override {
        ShellRecord* rec = ShellOpen(nullptr, nullptr, "ffm", kShellGraphArea, 200, 100, nullptr);
        ASSERT_NE(rec, nullptr);
        ToplevelSet(rec->window);
        DrawAreaSet(rec->drawing_child);
        CurrentWindowSet(rec);
        plat::focus_set(rec->drawing_child);
        plat::run_until_idle();
        while (gr_wait_event(2) != -1) {
        }
    }
};

TEST_F(FfmEscape, EscapeDuringTheGeneralEnumerationCancels) {
    // A few typed characters are polled away before the ESC arrives.
    for (char ch : {'a', 'b', 'c'}) plat::inject_char(ch);
    plat::inject_key(plat::kKeyEscape, 0, true, plat::kStateAlt);
    std::vector<FormulaCandidate> list(1);
    int count = -1;
    char summary[32] = "old";
    EXPECT_EQ(ms_formulas_from_mass(181.0707, 0.001, 0.0, 1, nullptr, "C H O N P S", kFfmZero6, kFfm30, 4, 0.0,
                                    40.0, 0.0, 4.0, 0.0, 0.0, 1, 0, nullptr, summary, sizeof summary, &list, &count),
              23);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(count, 0);
    EXPECT_STREQ(summary, "");
    EXPECT_EQ(gr_wait_event(2), -1);  // the ESC was taken

    // The partial list is taken away again, earlier entries stay.
    plat::inject_key(plat::kKeyEscape, 0, true, plat::kStateAlt);
    FfmSearch f(181.0707, 0.001, 1, "C H O N P S", kFfmZero6, kFfm30);
    f.s.electron_mode = kElectronsOdd;
    f.list.resize(2);
    EXPECT_EQ(f.run(), 23);
    EXPECT_EQ(f.list.size(), 2u);
}

TEST_F(FfmEscape, WorkersNeverPoll) {
    plat::inject_key(plat::kKeyEscape, 0, true, plat::kStateAlt);
    FfmSearch f(181.0707, 0.001, 1, "C H O N P S", kFfmZero6, kFfm30);
    f.s.electron_mode = kElectronsOdd;
    int result = -5;
    std::thread worker([&] { result = f.run(); });
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(f.list.empty());
    EXPECT_EQ(gr_wait_event(2), kEventEscape);  // still queued for the GUI thread
}

std::atomic<int> g_ffm_processors{1};
int ffm_processors() { return g_ffm_processors.load(); }
std::atomic<int> g_ffm_starts{0};
int ffm_count_start() {
    ++g_ffm_starts;
    return 0;
}
int g_ffm_progress_opened = 0, g_ffm_progress_closed = 0;
void ffm_progress(const char* text, int i, int n) {
    if (std::string(text ? text : "") != "checking masses ...") return;
    if (i == 0) ++g_ffm_progress_opened;
    if (i == n) ++g_ffm_progress_closed;
}

TEST(MassCheckThreads, SerialFlagsOnOneTwoAndEightThreads) {
    std::vector<double> masses;
    for (int i = 0; i < 10000; ++i) masses.push_back(60.0 + i * 0.0937);
    std::vector<int> serial(masses.size());
    for (std::size_t i = 0; i < masses.size(); ++i) serial[i] = mass_has_sum_formula(masses[i], masses[i] * 5e-6, 1);
    ASSERT_NE(std::count(serial.begin(), serial.end(), 1), 0);
    ASSERT_NE(std::count(serial.begin(), serial.end(), 0), 0);
    plat::processor_count_set(ffm_processors);
    plat::thread_start_hook_set(ffm_count_start);
    show_progress_observer_set(ffm_progress);
    for (int threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        g_ffm_processors = threads;
        AppProcessorsReserve(0);
        g_ffm_starts = 0;
        g_ffm_progress_opened = g_ffm_progress_closed = 0;
        std::vector<int> flags(masses.size(), -1);
        ms_check_masses(masses.data(), flags.data(), static_cast<int>(masses.size()), 5.0, 1);
        EXPECT_EQ(flags, serial);
        EXPECT_EQ(g_ffm_starts.load(), threads - 1);
        EXPECT_EQ(g_ffm_progress_opened, 1);
        EXPECT_EQ(g_ffm_progress_closed, 1);
    }
    show_progress_observer_set(nullptr);
    plat::thread_start_hook_set(nullptr);
    plat::processor_count_set(nullptr);
    AppProcessorsReserve(0);
}

}  // namespace
