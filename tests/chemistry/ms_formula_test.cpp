/*
 * Checks the sum formula helpers against the built-in periodic table: matching a formula to a
 * condition, turning a molecule into its adduct ion, and computing masses and element counts. The
 * first two tests run tables of cases, parsing each text into a FormulaPattern before handing it
 * to the function under test. The last test calls the text-based interface directly and also
 * covers the linear conversion between index and mass.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chemistry/mol2sum.h"
#include "chemistry/msCommonFunctions.h"
#include "chemistry/msInterface.h"
#include "data/ms_records.h"

namespace {

const ElementRecord* formula_table(int* count) { return periodic_table_builtin(count); }

TEST(FormulaCompare, ConditionsOnCounts) {
    int n = 0;
    const ElementRecord* t = formula_table(&n);
    struct Case {
        const char* condition;
        const char* formula;
        // With allow_other at 1 the formula may hold elements the condition doesn't name: C2H5NO
        // passes C2H5N, but fails when it is 0. A range such as C2..4 includes both ends, while
        // C3.. accepts C1 and C3 and rejects C4. The unreadable formula 2x is simply no match.
        int allow_other, match;
    } cases[] = {
        {"C>=6H<14", "C6H12O6", 1, 1}, {"C>=6H<14", "C5H10O5", 1, 0}, {"C2..4", "C2", 0, 1},
        {"C2..4", "C3", 0, 1},         {"C2..4", "C4", 0, 1},         {"C2..4", "C1", 0, 0},
        {"C2..4", "C5", 0, 0},         {"C3..", "C1", 0, 1},          {"C3..", "C3", 0, 1},
        {"C3..", "C4", 0, 0},          {"C2H5N", "C2H5N", 1, 1},      {"C2H5N", "C2H5NO", 1, 1},
        {"C2H5N", "C2H5NO", 0, 0},     {"C2H5N", "C2H5N", 0, 1},      {"C2H5N", "2x", 1, 0},
        {"C>2", "C3", 0, 1},           {"C>2", "C2", 0, 0},           {"C<=2", "C2", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.condition) + " / " + c.formula);
        FormulaPattern cond;
        ASSERT_EQ(sum_formula_parse(&cond, t, n, 1, 0, c.condition), 0);
        EXPECT_EQ(formula_compare(&cond, c.formula, t, n, c.allow_other), c.match);
    }
}

TEST(FormulaAdduct, IonsOfAHexose) {
    int n = 0;
    const ElementRecord* t = formula_table(&n);
    struct Case {
        const char* molecule;
        const char* ion;
        char sign;
        int multiplier, charge, result;
        // The molecule is multiplied before the ion is added or removed, so 2 x C6H12O6 plus Na
        // gives C12H24O12Na. CCl4 fails because it has no H to lose. In the carbon case
        // 2,000,000,000 still fits an int, but doubling it does not.
        const char* text;
    } cases[] = {
        {"C6H12O6", "H", '+', 1, 1, 0, "[C6H13O6]+"},
        {"C6H12O6", "Na", '+', 2, 1, 0, "[C12H24O12Na]+"},
        {"C6H12O6", "H", '-', 1, -1, 0, "[C6H11O6]-"},
        {"CCl4", "H", '-', 1, -1, -1, "CCl4"},
        {"C6H12O6", "H", '+', 0, 1, -1, "C6H12O6"},            // no molecule
        {"(C40000)50000", "H", '+', 2, 1, -1, "C2000000000"},  // 4e9 carbons
        {"C6H12O6", "H13", '-', 1, -1, -1, "C6H12O6"},         // H below 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FormulaPattern r;
        ASSERT_EQ(sum_formula_parse(&r, t, n, 0, 1, c.molecule), 0);
        MsAdduct a;
        std::snprintf(a.ion, sizeof a.ion, "%s", c.ion);
        a.sign = c.sign;
        a.nMolecule = c.multiplier;
        a.charge = c.charge;
        // The pattern is changed in place, so the counts are copied first to show that a failure
        // changes nothing.
        const std::vector<int> before = [&] {
            std::vector<int> counts;
            for (const FormulaElement& e : r.elements) counts.push_back(e.count);
            return counts;
        }();
        EXPECT_EQ(formula_apply_adduct(a, t, n, &r), c.result);
        EXPECT_STREQ(r.text, c.text);
        if (c.result != 0) {
            // A failed adduct leaves the molecule as it was.
            std::vector<int> after;
            for (const FormulaElement& e : r.elements) after.push_back(e.count);
            EXPECT_EQ(after, before);
            EXPECT_EQ(r.charge, 0);
            EXPECT_EQ(r.ion_charge, 0);
            continue;
        }
        EXPECT_EQ(r.charge, c.charge);
        EXPECT_EQ(r.ion_charge, c.charge);
    }
}

TEST(FormulaInfo, ElementsMassesNormaliseAndIndexes) {
    char formula[64] = "C6H12O6";
    double avg = 0, mono = 0;
    std::vector<std::string> names;
    std::vector<int> counts;
    // The charge starts at an impossible value, so a 0 afterwards proves that it was written.
    int elements = 0, charge = -9;
    ASSERT_EQ(ms_formula_info(nullptr, 0, formula, &avg, &mono, &names, &counts, &elements, &charge, nullptr), 0);
    EXPECT_NEAR(mono, 180.06339, 1e-5);
    EXPECT_NEAR(avg, 180.158581, 1e-5);
    EXPECT_EQ(names, (std::vector<std::string>{"C", "H", "O"}));
    EXPECT_EQ(counts, (std::vector<int>{6, 12, 6}));
    EXPECT_EQ(elements, 3);
    EXPECT_EQ(charge, 0);
    // A missing formula gives the error code 4, as it does for normalize_sum_formula below.
    EXPECT_EQ(ms_formula_info(nullptr, 0, nullptr, &avg, &mono, &names, &counts, &elements, &charge, nullptr), 4);

    char text[64] = "CH3COOH";
    EXPECT_EQ(normalize_sum_formula(text), 0);
    EXPECT_STREQ(text, "C2H4O2");
    EXPECT_EQ(normalize_sum_formula(nullptr), 4);

    // The mass is 50 + index * 1 / 20, so index 100 gives 55. The way back uses the distance from
    // 50, so 45 and 55 both give index 100.
    const MsMassCalibration cal{50.0, 1, 20};
    EXPECT_DOUBLE_EQ(ms_index_to_mass(100.0, cal), 55.0);
    EXPECT_DOUBLE_EQ(ms_mass_to_index(55.0, cal), 100.0);
    EXPECT_DOUBLE_EQ(ms_mass_to_index(45.0, cal), 100.0);
    // A calibration without numerator maps no mass to an index.
    EXPECT_EQ(ms_mass_to_index(55.0, MsMassCalibration{50.0, 0, 20}), -1.0);
}

}  // namespace
