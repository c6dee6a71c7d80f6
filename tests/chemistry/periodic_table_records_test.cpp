// The built-in periodic table as one table of symbols, isotope counts and
// valences in atomic order, its isotope lists, and the file reader's
// refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "chemistry/msCommonFunctions.h"
#include "common/temp_dir.h"

namespace {

using vexa_test::TempDir;

// The expected values for one element, written out apart from the library's own table so that a
// slip there shows up as a difference here.
struct PtElement {
    const char* symbol;
    // Compared with isotope_count, which also bounds the walk through the element's isotopes.
    int isotopes;
    // Checked twice, in the record itself and through the lookup by symbol. Elements expected to
    // have no valence hold 0.
    int valence;
};

// Index = atomic number - 1.
constexpr PtElement kPtElements[] = {
    {"H", 2, 1}, {"He", 2, 0}, {"Li", 2, 1}, {"Be", 1, 2}, {"B", 2, 3}, {"C", 2, 4}, {"N", 2, 3}, {"O", 3, 2},
    {"F", 1, 1}, {"Ne", 3, 0}, {"Na", 1, 1}, {"Mg", 3, 2}, {"Al", 1, 3}, {"Si", 3, 4}, {"P", 1, 3}, {"S", 4, 2},
    {"Cl", 2, 1}, {"Ar", 3, 0}, {"K", 3, 1}, {"Ca", 6, 2}, {"Sc", 1, 3}, {"Ti", 5, 4}, {"V", 2, 5}, {"Cr", 4, 6},
    {"Mn", 1, 2}, {"Fe", 4, 2}, {"Co", 1, 2}, {"Ni", 5, 2}, {"Cu", 2, 1}, {"Zn", 5, 2}, {"Ga", 2, 3},
    {"Ge", 5, 4}, {"As", 1, 3}, {"Se", 6, 2}, {"Br", 2, 1}, {"Kr", 6, 0}, {"Rb", 2, 1}, {"Sr", 4, 2},
    {"Y", 1, 3}, {"Zr", 5, 4}, {"Nb", 1, 5}, {"Mo", 7, 6}, {"Tc", 1, 4}, {"Ru", 7, 3}, {"Rh", 1, 3},
    {"Pd", 6, 2}, {"Ag", 2, 1}, {"Cd", 8, 2}, {"In", 2, 3}, {"Sn", 10, 4}, {"Sb", 2, 5}, {"Te", 8, 2},
    {"I", 1, 1}, {"Xe", 9, 0}, {"Cs", 1, 1}, {"Ba", 7, 2}, {"La", 2, 3}, {"Ce", 4, 3}, {"Pr", 1, 3},
    {"Nd", 7, 3}, {"Pm", 1, 3}, {"Sm", 7, 2}, {"Eu", 2, 2}, {"Gd", 7, 3}, {"Tb", 1, 3}, {"Dy", 7, 3},
    {"Ho", 1, 3}, {"Er", 6, 3}, {"Tm", 1, 3}, {"Yb", 7, 2}, {"Lu", 2, 3}, {"Hf", 6, 4}, {"Ta", 2, 5},
    {"W", 5, 6}, {"Re", 2, 4}, {"Os", 7, 3}, {"Ir", 2, 3}, {"Pt", 6, 2}, {"Au", 1, 1}, {"Hg", 7, 2},
    {"Tl", 2, 3}, {"Pb", 4, 4}, {"Bi", 1, 5}, {"Po", 1, 2}, {"At", 1, 1}, {"Rn", 1, 0}, {"Fr", 1, 1},
    {"Ra", 1, 2}, {"Ac", 1, 3}, {"Th", 1, 4}, {"Pa", 1, 4}, {"U", 3, 3}, {"Np", 1, 3}, {"Pu", 1, 3},
    {"Am", 1, 3}, {"Cm", 1, 3}, {"Bk", 1, 3}, {"Cf", 1, 3}, {"Es", 1, 3}, {"Fm", 1, 3}, {"Md", 1, 3},
    {"No", 1, 2}, {"Lr", 1, 3}, {"Rf", 1, 0}, {"Db", 1, 0}, {"Sg", 1, 0}, {"Bh", 1, 0}, {"Hs", 1, 0},
    {"Mt", 1, 0}, {"Uun", 1, 0}, {"Uuu", 1, 0}
};

// Walks the built-in table and kPtElements side by side. Row i of both must be the same element,
// so an inserted, dropped or swapped row fails from that place on.
TEST(PeriodicTableRecords, EveryElementInAtomicOrder) {
    int n = 0;
    const ElementRecord* t = periodic_table_builtin(&n);
    // Has to stop the test on a mismatch, because the loop indexes both arrays up to n and would
    // otherwise read past the shorter one.
    ASSERT_EQ(n, static_cast<int>(std::size(kPtElements)));
    int isotopes = 0;
    for (int i = 0; i < n; ++i) {
        const PtElement& want = kPtElements[i];
        const ElementRecord& e = t[i];
        EXPECT_STREQ(e.symbol, want.symbol) << i;
        // The lookup must match whole symbols: "C" has to give 5, not the row of "Ca", "Cl" or
        // another symbol that starts with C.
        EXPECT_EQ(element_index(t, n, want.symbol), i) << want.symbol;
        EXPECT_EQ(e.isotope_count, want.isotopes) << want.symbol;
        EXPECT_EQ(e.valence, want.valence) << want.symbol;
        EXPECT_EQ(element_valence(t, n, want.symbol), want.valence) << want.symbol;
        // Summed from the table's own counts and compared with the fixed total after the loop.
        isotopes += e.isotope_count;
        // Isotopes ascending by mass, named by nominal mass and symbol, with
        // abundances that add up to 1.
        double sum = 0.0;
        for (int k = 0; k < e.isotope_count; ++k) {
            const IsotopeRecord& iso = e.isotopes[k];
            // Strictly greater, so two isotopes of equal mass fail as well. The first isotope has
            // no predecessor and is passed over.
            if (k > 0) EXPECT_GT(iso.mass, e.isotopes[k - 1].mass) << want.symbol << " " << k;
            // Adding 0.5 and truncating rounds to the nearest whole number: 13.003355 becomes
            // 13.503355 and then 13, which makes the expected name "13C".
            EXPECT_EQ(iso.nominal, static_cast<int>(iso.mass + 0.5)) << iso.name;
            EXPECT_EQ(std::string(iso.name), std::to_string(iso.nominal) + want.symbol);
            sum += iso.abundance;
        }
        // The abundances are rounded decimals, so their sum may miss 1 slightly.
        EXPECT_NEAR(sum, 1.0, 1e-4) << want.symbol;
        // With a single isotope the monoisotopic, lightest and heaviest masses are one and the
        // same number, so they are compared exactly and not within a tolerance.
        if (e.isotope_count == 1) {
            EXPECT_EQ(e.signature, 0) << want.symbol;
            EXPECT_EQ(e.mono_mass, e.lightest_mass) << want.symbol;
            EXPECT_EQ(e.mono_mass, e.heaviest_mass) << want.symbol;
        }
    }
    // Guards the expected table too: an isotope count changed alike in the library and in
    // kPtElements passes the loop but still alters this total.
    EXPECT_EQ(isotopes, 315);
}

// Spot checks of actual masses, which the walk over all elements tests only for order and
// rounding. Index 5 is carbon, atomic number 6.
TEST(PeriodicTableRecords, BuiltinCarbonAndHydrogen) {
    int n = 0;
    const ElementRecord* t = periodic_table_builtin(&n);
    const ElementRecord& c = t[5];
    // The average is weighted by abundance: 12.0 * 0.98893 + 13.003355 * 0.01107 = 12.0111071,
    // within the tolerance of the expected figure.
    EXPECT_NEAR(c.average_mass, 12.011107, 5e-7);
    EXPECT_EQ(c.mono_mass, 12.0);
    EXPECT_EQ(c.lightest_mass, 12.0);
    EXPECT_EQ(c.heaviest_mass, 13.003355);
    EXPECT_EQ(c.isotopes[1].abundance, 0.01107);
    const ElementRecord& h = t[0];
    EXPECT_EQ(h.mono_mass, 1.007825);
    EXPECT_EQ(h.heaviest_mass, 2.014102);
    EXPECT_NEAR(h.average_mass, 1.007825 * 0.99985 + 2.014102 * 0.00015, 1e-12);
}

// A table read without a file name refers to the shared built-in records. Freeing it must reset
// the PeriodicTable but leave those records usable for everyone else.
TEST(PeriodicTableRecords, FreeingLeavesTheBuiltinTable) {
    PeriodicTable table;
    ASSERT_EQ(periodic_table_read(&table, nullptr, 0.5, 0), 0);
    // Kept because the free clears table.records, while the checks after it still need the
    // address.
    const ElementRecord* records = table.records;
    EXPECT_EQ(table.count, 111);
    EXPECT_EQ(records[0].signature, 1);  // the threshold does not touch the built-in table
    periodic_table_free(&table);
    EXPECT_EQ(table.records, nullptr);
    EXPECT_EQ(table.count, 0);
    int n = 0;
    // The same address as before the free shows that the table had been handed the built-in
    // records themselves and not a copy.
    EXPECT_EQ(periodic_table_builtin(&n), records);
    EXPECT_EQ(n, 111);
    EXPECT_STREQ(records[110].symbol, "Uuu");
    // A null table must be accepted; there is no result to check, only that the call returns.
    periodic_table_free(nullptr);
}

// Each refused text is read into a table that already holds a good one, so the test also shows
// that a failed read drops the earlier contents.
TEST(PeriodicTableRecords, RefusedFilesHandOverNothing) {
    TempDir dir;
    const std::string good = dir.write("good", "*C 2\n12C 12.0 0.98893 4\n13C 13.003355 0.01107\n");
    const std::string long_symbol = std::string(32, 'X');
    const std::string long_name = std::string(32, '9') + "C";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"malformed element lines", "*\n* \n*\t\n"},
        {"eleven isotopes", "*C 11\n"},
        {"symbol of 32 characters", "*" + long_symbol + " 1\n12X 12.0 1.0\n"},
        {"isotope name of 32 characters", "*C 1\n" + long_name + " 12.0 1.0\n"},
    };
    for (const auto& c : cases) {
        PeriodicTable table;
        ASSERT_EQ(periodic_table_read(&table, good.c_str(), 0.0, 0), 0);
        // Makes sure there is something to lose before the bad file is read; otherwise the checks
        // for an empty table would prove little.
        ASSERT_EQ(table.count, 1);
        EXPECT_EQ(periodic_table_read(&table, dir.write("bad", c.text).c_str(), 0.0, 0), -1) << c.name;
        EXPECT_EQ(table.count, 0) << c.name;
        EXPECT_EQ(table.records, nullptr) << c.name;
        EXPECT_TRUE(table.owned.empty()) << c.name;
    }
    // 31 characters are still taken.
    PeriodicTable table;
    // 29 digits and two letters make 31 characters, the longest name expected to be taken whole.
    const std::string name31 = std::string(29, '9') + "Xy";
    ASSERT_EQ(periodic_table_read(&table, dir.write("ok", "*" + std::string(31, 'X') + " 1\n" + name31 +
                                                              " 12.0 1.0\n").c_str(),
                                  0.0, 0),
              0);
    // Compared in full, so a symbol cut short on the way into the record would fail even though
    // the read returned 0.
    EXPECT_EQ(std::string(table.records[0].symbol), std::string(31, 'X'));
    EXPECT_EQ(std::string(table.records[0].isotopes[0].name), name31);
    periodic_table_free(&table);
}

}  // namespace
