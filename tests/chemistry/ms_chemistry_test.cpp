/*
 * Checks the chemistry code against known numbers, from the element data up to the services
 * offered to the data layer. The built-in periodic table feeds the formula parser, whose record
 * then yields the canonical text and the masses; the later tests go the other way and search for
 * formulas that fit a mass. Error codes are compared as plain numbers, and their texts are checked
 * in one table. Two pieces of global state are changed, the installation folder and the registered
 * data services, and the tests that touch them put the old values back.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chemistry/chemistry_register.h"
#include "chemistry/mol2sum.h"
#include "chemistry/msCommonFunctions.h"
#include "chemistry/msInterface.h"
#include "chemistry/ms_formula_wizard.h"
#include "common/temp_dir.h"
#include "data/ms_records.h"
#include "data/services.h"
#include "toolkit/registry.h"

namespace {

using vexa_test::TempDir;

// Points the installation folder at dir for one test.
class ScopedInstallDir {
public:
    // The old path must be saved before the new one is written, or the destructor would bring back
    // the temporary folder. A path longer than the buffer is cut but still terminated.
    explicit ScopedInstallDir(const std::string& dir) {
        std::memcpy(old_, g_install_paths.install_dir, sizeof old_);
        std::snprintf(g_install_paths.install_dir, sizeof g_install_paths.install_dir, "%s", dir.c_str());
    }
    // Being a destructor, it also runs when a failed ASSERT leaves the test early, so later tests
    // find the old folder.
    ~ScopedInstallDir() { std::memcpy(g_install_paths.install_dir, old_, sizeof old_); }

private:
    // The size is taken from the global buffer itself, so the two copies match even if that buffer
    // is resized.
    char old_[sizeof g_install_paths.install_dir];
};

// Returns a reference into the shared built-in table. An unknown symbol fails the test and yields
// record 0 instead of indexing with -1, since EXPECT lets the function run on.
const ElementRecord& builtin(const char* symbol) {
    int n = 0;
    const ElementRecord* t = periodic_table_builtin(&n);
    const int i = element_index(t, n, symbol);
    EXPECT_GE(i, 0) << symbol;
    return t[i < 0 ? 0 : i];
}

TEST(PeriodicTable, BuiltinTableHoldsAllElementsInAtomicOrder) {
    int n = 0;
    const ElementRecord* t = periodic_table_builtin(&n);
    // The loop below and the fixed indexes after it depend on this count, so a wrong one ends the
    // test.
    ASSERT_EQ(n, 111);
    int isotopes = 0;
    for (int i = 0; i < n; ++i) {
        isotopes += t[i].isotope_count;
        // Isotopes are stored by rising mass: the first one is the lightest and the last one the
        // heaviest.
        EXPECT_NEAR(t[i].lightest_mass, t[i].isotopes[0].mass, 1e-12) << t[i].symbol;
        EXPECT_NEAR(t[i].heaviest_mass, t[i].isotopes[t[i].isotope_count - 1].mass, 1e-12) << t[i].symbol;
        double sum = 0;
        for (int k = 0; k < t[i].isotope_count; ++k) sum += t[i].isotopes[k].abundance;
        // Abundances are fractions, not percentages, and add up to 1 within 0.002.
        EXPECT_NEAR(sum, 1.0, 2e-3) << t[i].symbol;
    }
    EXPECT_EQ(isotopes, 315);
    // The index is the atomic number less one: hydrogen 1 is at 0, carbon 6 at 5, gold 79 at 78
    // and element 111 at 110.
    EXPECT_EQ(element_index(t, n, "H"), 0);
    EXPECT_EQ(element_index(t, n, "C"), 5);
    EXPECT_EQ(element_index(t, n, "N"), 6);
    EXPECT_EQ(element_index(t, n, "O"), 7);
    EXPECT_EQ(element_index(t, n, "P"), 14);
    EXPECT_EQ(element_index(t, n, "S"), 15);
    EXPECT_EQ(element_index(t, n, "Au"), 78);
    EXPECT_EQ(element_index(t, n, "Uuu"), 110);
    // Symbols are case-sensitive, and a symbol that is not found gives -1.
    EXPECT_EQ(element_index(t, n, "c"), -1);
    EXPECT_EQ(builtin("Sn").isotope_count, 10);
    EXPECT_EQ(builtin("Xe").isotope_count, 9);
    EXPECT_EQ(element_valence(t, n, "C"), 4);
    EXPECT_EQ(element_valence(t, n, "Xe"), 0);
    // An unknown symbol is answered with valence 1, not with an error, so the valence cannot serve
    // to test whether an element exists.
    EXPECT_EQ(element_valence(t, n, "Qq"), 1);
}

TEST(PeriodicTable, BuiltinSignaturesOfTheTellingElements) {
    // The signature is the distance in whole mass units from the main isotope to the telling
    // heavier one, and the ratio is that isotope's abundance in percent of the main one. Chlorine
    // has 35 and 37, so 2 and about 32.4. Elements with a single isotope have 0 and 0.
    struct Case {
        const char* symbol;
        int signature;
        double ratio;
    };
    const Case cases[] = {{"H", 1, 0.015002},  {"C", 1, 1.119392},  {"N", 1, 0.367647}, {"O", 2, 0.204092},
                          {"S", 2, 4.430646},  {"Cl", 2, 32.399476}, {"Br", 2, 97.27757}, {"F", 0, 0.0},
                          {"P", 0, 0.0},       {"I", 0, 0.0},       {"Na", 0, 0.0}};
    for (const Case& c : cases) {
        const ElementRecord& e = builtin(c.symbol);
        EXPECT_EQ(e.signature, c.signature) << c.symbol;
        EXPECT_NEAR(e.signature_ratio, c.ratio, 5e-6) << c.symbol;
    }
    EXPECT_DOUBLE_EQ(builtin("C").mono_mass, 12.0);
    EXPECT_DOUBLE_EQ(builtin("O").mono_mass, 15.994915);
}

TEST(PeriodicTable, DefaultPathAlwaysGivesTheBuiltinTable) {
    TempDir dir;
    // The folder is given with its closing slash; the expected path below has exactly one slash at
    // that place.
    ScopedInstallDir install(dir.path() + "/");
    char path[512];
    periodic_table_path(path, sizeof path);
    EXPECT_EQ(std::string(path), dir.path() + "/VuZezur/periodic_tab");
    std::filesystem::create_directories(dir.path() + "/VuZezur");
    // A valid table with carbon alone. If it were read, the count below would be 1 and not 111.
    dir.write("VuZezur/periodic_tab", "*C 1\n12C 12.0 1.0 4\n");
    // The default path and a null path both select the built-in table. Any other path, like the
    // one two lines down, is to be read as a file.
    EXPECT_EQ(periodic_table_use_builtin(path), 1);
    EXPECT_EQ(periodic_table_use_builtin(nullptr), 1);
    EXPECT_EQ(periodic_table_use_builtin((dir.path() + "/other").c_str()), 0);

    PeriodicTable table;
    // The last argument carries the decision: with 1 the built-in table is loaded, although a file
    // exists at the path.
    ASSERT_EQ(periodic_table_read(&table, path, 0.0, periodic_table_use_builtin(path)), 0);
    EXPECT_EQ(table.count, 111);
    periodic_table_free(&table);
    // Freeing also resets the count and the pointer, so a freed table looks like an empty one.
    EXPECT_EQ(table.count, 0);
    EXPECT_EQ(table.records, nullptr);
}

TEST(PeriodicTable, FileReaderDerivesMassesAndSignatures) {
    TempDir dir;
    // A star line gives the symbol and the number of isotope lines that follow; these hold a name,
    // a mass, an abundance and, if wanted, a valence. The text mixes tabs with spaces and CR LF
    // with LF, and has lines outside the element blocks that must be skipped.
    const std::string path = dir.write("tab",
                                       "! my table\r\n"
                                       "*H 2\r\n1H 1.007825 0.99985 1\r\n2H 2.014102 0.00015\r\n"
                                       "comment between elements\n"
                                       "*C\t2\n12C 12.0 0.98893 4\n13C\t13.003355\t0.01107\n"
                                       "*Fx 2\nAx 10.0 0.5 2\nBx 11.0 0.5 3\n"
                                       "*Mo 1\n95Mo 94.905841 1.0\n");
    PeriodicTable table;
    ASSERT_EQ(periodic_table_read(&table, path.c_str(), 0.0, 0), 0);
    ASSERT_EQ(table.count, 4);
    const ElementRecord& c = table.records[element_index(table.records, table.count, "C")];
    // The average is weighted by abundance: 12 * 0.98893 + 13.003355 * 0.01107 = 12.011107.
    EXPECT_NEAR(c.average_mass, 12.011107, 5e-7);
    EXPECT_DOUBLE_EQ(c.mono_mass, 12.0);
    EXPECT_DOUBLE_EQ(c.lightest_mass, 12.0);
    EXPECT_DOUBLE_EQ(c.heaviest_mass, 13.003355);
    EXPECT_EQ(c.signature, 1);
    // The ratio in percent: 0.01107 / 0.98893 * 100 = 1.119392, the same value that the built-in
    // table has for carbon.
    EXPECT_NEAR(c.signature_ratio, 1.119392, 5e-7);
    EXPECT_EQ(c.valence, 4);
    EXPECT_EQ(c.isotopes[1].nominal, 13);
    // Equal largest abundances: the first one listed is the mono mass; the
    // last valence given counts.
    const ElementRecord& fx = table.records[2];
    EXPECT_DOUBLE_EQ(fx.mono_mass, 10.0);
    EXPECT_EQ(fx.valence, 3);
    const ElementRecord& mo = table.records[3];
    // A single isotope leaves no second peak to tell the element by, so the signature is 0 and the
    // lightest, heaviest and mono masses are the same number.
    EXPECT_EQ(mo.signature, 0);
    EXPECT_EQ(mo.mono_mass, mo.lightest_mass);
    EXPECT_EQ(mo.mono_mass, mo.heaviest_mass);

    // A threshold of 0.01 drops hydrogen's signature and keeps carbon's.
    ASSERT_EQ(periodic_table_read(&table, path.c_str(), 0.01, 0), 0);
    // The threshold is a fraction, unlike signature_ratio, which is in percent. Hydrogen's 0.00015
    // lies below 0.01 and carbon's 0.011 above it; taken in percent, hydrogen's 0.015 would have
    // passed.
    EXPECT_EQ(table.records[0].signature, 0);
    EXPECT_EQ(table.records[1].signature, 1);
    periodic_table_free(&table);
}

TEST(PeriodicTable, BrokenFilesAreRefused) {
    TempDir dir;
    PeriodicTable table;
    EXPECT_EQ(periodic_table_read(&table, dir.file("missing").c_str(), 0.0, 0), -1);
    // Star lines with neither a symbol nor an isotope count.
    const std::string malformed = dir.write("bad", "*\n*\n");
    EXPECT_EQ(periodic_table_read(&table, malformed.c_str(), 0.0, 0), -1);
    const std::string too_many = dir.write("many", "*X 11\n");
    EXPECT_EQ(periodic_table_read(&table, too_many.c_str(), 0.0, 0), -1);
    // Masses that are not finite or not in (0, 1e4) are refused.
    for (const char* mass : {"1e10", "inf", "nan", "-1", "0", "10000"}) {
        const std::string bad_mass = dir.write("mass", std::string("*C 1\nc ") + mass + "\n");
        EXPECT_EQ(periodic_table_read(&table, bad_mass.c_str(), 0.0, 0), -1) << mass;
    }
    EXPECT_EQ(table.count, 0);
}

// --- sum formulas ---------------------------------------------------------------------

TEST(SumFormula, ParsesAndPrintsCanonicalText) {
    int n = 0;
    const ElementRecord* t = periodic_table_builtin(&n);
    // elements: the record's symbols and counts in their order after the
    // canonical reordering; masses 0 where the row does not check them.
    struct Case {
        const char* text;
        const char* canonical;
        const char* elements;
        double mono, average;
    };
    // Bracket factors multiply inwards: in "{[CH2]2}3" each CH2 counts 2 * 3 = 6 times. Repeated
    // symbols are merged, as in CH3COOH. The last row, 50000 * 30000 = 1,500,000,000, is large but
    // still fits a 32-bit int.
    const Case cases[] = {
        {"C6H12O6", "C6H12O6", "C6 H12 O6", 180.06339, 180.158581},
        {"Ca(OH)2", "H2O2Ca", "H2 O2 Ca1", 0.0, 0.0},
        {"{[CH2]2}3", "C6H12", "C6 H12", 0.0, 0.0},
        {"CH3COOH", "C2H4O2", "C2 H4 O2", 0.0, 0.0},
        {"CClBrH", "CHBrCl", "C1 H1 Br1 Cl1", 0.0, 0.0},  // entries exchanged whole
        {" C Cl Br H", "CHBrCl", "C1 H1 Br1 Cl1", 0.0, 0.0},
        {"(NH4)2SO4", "H8O4N2S", "H8 O4 N2 S1", 0.0, 0.0},
        {"C6 H12\tO6", "C6H12O6", "C6 H12 O6", 0.0, 0.0},
        {"(C50000)30000", "C1500000000", "C1500000000", 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FormulaPattern r;
        // The two flags before the text mean no conditions on the counts and a compacted element
        // list.
        ASSERT_EQ(sum_formula_parse(&r, t, n, 0, 1, c.text), 0);
        EXPECT_STREQ(r.text, c.canonical);
        std::string elements;
        // The list is compared as well as the text, because a reordering that moved the symbols
        // but left the counts behind would spoil the record itself.
        for (const FormulaElement& e : r.elements)
            elements += (elements.empty() ? "" : " ") + std::string(e.symbol) + std::to_string(e.count);
        EXPECT_EQ(elements, c.elements);
        // 0.0 is the literal from the table above, so the exact comparison is reliable here.
        if (c.mono == 0.0) continue;
        double mono = 0.0, average = 0.0;
        // For glucose: 6 * 12 + 12 * 1.007825 + 6 * 15.994915 = 180.06339.
        formula_pattern_mono_mass(&r, t, &mono);
        formula_pattern_avg_mass(&r, t, &average);
        EXPECT_NEAR(mono, c.mono, 5e-6);
        EXPECT_NEAR(average, c.average, 5e-7);
    }
}

TEST(SumFormula, ErrorCodes) {
    int n = 0;
    const ElementRecord* t = periodic_table_builtin(&n);
    struct Case {
        const char* text;
        int code;
    };
    // 25 is an empty text, 26 a bad character or number, 27 unbalanced brackets, 28 an unknown
    // element. Spaces may separate element groups but not a symbol from its count, so "C H 2"
    // fails. A typed count of five digits is accepted and one of six is not. In the last row each
    // group gives 1.5 billion and fits; only their sum of 3 billion is too large.
    const Case cases[] = {{"", 25},      {"C6H12O6+", 26}, {"(CH2", 27},  {"CH2)", 27},   {")(CH2", 28},  {"CH2)(O", 27},
                          {"2H2O", 28},  {"c6", 28},       {"Xx2", 28},   {"C123456", 26}, {"C H 2", 26},
                          {"C>=3", 26},  {"C6H12O6 x", 26}, {"C h", 26},
                          // counts and bracket products past 2,147,483,647
                          {"(C50000)50000", 26}, {"{(C2)99999}99999", 26}, {"(C50000)30000(C50000)30000", 26}};
    for (const Case& c : cases) {
        FormulaPattern r;
        EXPECT_EQ(sum_formula_parse(&r, t, n, 0, 1, c.text), c.code) << c.text;
    }
    // The first checks leave the record as it was.
    FormulaPattern r;
    // Loads a known formula, so that it shows whether the failing call after it kept or cleared
    // the record.
    ASSERT_EQ(sum_formula_parse(&r, t, n, 0, 1, "CH4"), 0);
    EXPECT_EQ(sum_formula_parse(&r, t, n, 0, 1, "CH4+"), 26);
    EXPECT_STREQ(r.text, "CH4");
    // An unknown symbol, in contrast, empties the record. After a failure the caller can therefore
    // rely neither on the old formula nor on an empty one without looking at the code.
    EXPECT_EQ(sum_formula_parse(&r, t, n, 0, 1, "Xx"), 28);
    EXPECT_TRUE(r.elements.empty());
    // A count too large is found while reading: the record is cleared.
    ASSERT_EQ(sum_formula_parse(&r, t, n, 0, 1, "CH4"), 0);
    EXPECT_EQ(sum_formula_parse(&r, t, n, 0, 1, "(C50000)50000"), 26);
    EXPECT_TRUE(r.elements.empty());
    EXPECT_STREQ(r.text, "");
}

TEST(SumFormula, ConditionsAndCompact) {
    int n = 0;
    const ElementRecord* t = periodic_table_builtin(&n);
    FormulaPattern r;
    // The first flag is 1 here, which allows conditions such as ">=6"; with 0 the same kind of
    // text gives code 26.
    ASSERT_EQ(sum_formula_parse(&r, t, n, 1, 0, "C>=6H<14"), 0);
    ASSERT_EQ(r.elements.size(), 2u);
    // The condition is kept as typed, operator and number, while the count stays 0. Code that
    // handles conditions must read count_text and not take 0 for an absent element.
    EXPECT_STREQ(r.elements[0].count_text, ">=6");
    EXPECT_EQ(r.elements[0].count, 0);
    // Without compact the merged duplicate stays with count 0.
    ASSERT_EQ(sum_formula_parse(&r, t, n, 0, 0, "CHC"), 0);
    ASSERT_EQ(r.elements.size(), 3u);
    // The second C is added to the first entry, 1 + 1 = 2. Its own entry remains with 0 and is
    // left out of the text, so loops over an uncompacted list must expect such entries.
    EXPECT_EQ(r.elements[0].count, 2);
    EXPECT_STREQ(r.text, "C2H");
}

TEST(SumFormula, ChargedTexts) {
    int n = 0;
    const ElementRecord* t = periodic_table_builtin(&n);
    struct Case {
        const char* text;
        int charge;
        const char* out;
    };
    const Case cases[] = {{"C6H13O6", 1, "[C6H13O6]+"}, {"C6H10O6", -2, "[C6H10O6]2-"},
                          {"C6H14O6", 2, "[C6H14O6]2+"}, {"C6H11O6", -1, "[C6H11O6]-"}};
    for (const Case& c : cases) {
        FormulaPattern r;
        ASSERT_EQ(sum_formula_parse(&r, t, n, 0, 1, c.text), 0);
        // The charge is set by hand because the parser refuses a sign in the text. formula_text
        // then rebuilds the text from the record: brackets around the formula, the size of the
        // charge only when above 1, and the sign last.
        r.charge = c.charge;
        formula_text(&r);
        EXPECT_STREQ(r.text, c.out);
    }
}

TEST(MsInterface, FormulaMassesAndCodes) {
    double m = 0;
    EXPECT_EQ(formula_monoisotopic_mass("C6H12O6", nullptr, 0, &m, nullptr), 0);
    EXPECT_NEAR(m, 180.06339, 1e-9);
    EXPECT_EQ(formula_monoisotopic_mass("H", nullptr, 0, &m, nullptr), 0);
    EXPECT_DOUBLE_EQ(m, 1.007825);
    EXPECT_EQ(formula_average_mass("C", nullptr, 0, &m, nullptr), 0);
    EXPECT_NEAR(m, 12.011107, 5e-7);
    // The parser's codes 25 to 28 come through the mass function unchanged.
    EXPECT_EQ(formula_monoisotopic_mass("", nullptr, 0, &m, nullptr), 25);
    EXPECT_EQ(formula_monoisotopic_mass("C6H12O6+", nullptr, 0, &m, nullptr), 26);
    EXPECT_EQ(formula_monoisotopic_mass("(CH2", nullptr, 0, &m, nullptr), 27);
    EXPECT_EQ(formula_monoisotopic_mass("Xx2", nullptr, 0, &m, nullptr), 28);
    // Neither a formula nor a molfile is given, which is code 4.
    EXPECT_EQ(formula_monoisotopic_mass(nullptr, nullptr, 0, &m, nullptr), 4);
    // A molfile name takes precedence over the formula, so the valid "C" does not help when the
    // file cannot be read. The name is relative, so the test expects no such file in the working
    // folder.
    EXPECT_EQ(formula_monoisotopic_mass("C", "mol.mol", 0, &m, nullptr), 5);
    TempDir dir;
    EXPECT_EQ(formula_monoisotopic_mass("C", nullptr, 0, &m, dir.file("none").c_str()), 3);

}

TEST(MsInterface, EveryCodeHasItsText) {
    // The list starts at code -1, so the text of a code is at index code + 1. Texts are compared
    // letter by letter, so changing a message means changing it here too. Codes 2 and 5 share one
    // text.
    const char* const texts[] = {
        "out of memory",
        "no errors",
        "unable to open molfile",
        "error reading molfile",
        "error reading periodic table",
        "no molecule information available",
        "error reading molfile",
        "error in sum formula",
        "error calulating isotopic distribution",
        "error writing isotopic distribution to file",
        "error in spectrum limits",
        "error writing spectrum",
        "can not calculate sum formulas from given mass",
        "error writing sum formula list",
        "can not get maximum number for each element",
        "error calculating differences",
        "error calculating molecular fragments",
        "error creating patterns",
        "error creating difference list",
        "allowed elements not valid",
        "no valid sum formulas found",
        "error getting information from sum formula",
        "error calculating differncies and sum formulas",
        "error calculating sum formula for differencies",
        "canceled by user",
        "sorry, only a maximum of 120 atom per element allowed\n(only on WINDOWS systems)",
        "no sum formula",
        "unknown characters in sum formula",
        "brackets inconsistent in sum formula",
        "unknown elements in sum formula",
        "unable to write result file",
    };
    for (int code = -1; code <= 29; ++code) {
        SCOPED_TRACE(code);
        EXPECT_STREQ(ms_error_text(code), texts[code + 1]);
        // The old content shows that the call really writes into the buffer and does not just
        // return the text.
        char buffer[128] = "old";
        ms_error_text(code, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, texts[code + 1]);
    }
    for (int code : {-2, 30, 1000}) EXPECT_STREQ(ms_error_text(code), "unknown error") << code;
    // Room for five letters and the terminator: the text is cut to fit and still terminated.
    char small[6];
    ms_error_text(28, small, sizeof small);
    EXPECT_STREQ(small, "unkno");
}

TEST(MsInterface, IonAndWeightArithmetic) {
    // The braces set the fields that are not assigned below to zero.
    MsAdduct h{};
    h.ionMass = 1.007825;
    h.nMolecule = 1;
    h.charge = 1;
    EXPECT_NEAR(ms_ion_from_mw(180.06339, h), 181.071215, 1e-9);
    MsAdduct h2 = h;
    h2.charge = 2;
    // The ion mass counts once per charge: (180.06339 + 2 * 1.007825) / 2 = 91.03952. Adding it a
    // single time before the division would give 90.535608.
    EXPECT_NEAR(ms_ion_from_mw(180.06339, h2), 91.03952, 1e-9);
    EXPECT_NEAR(ms_mw_from_ion(91.03952, h2), 180.06339, 1e-9);
    MsAdduct na{};
    na.ionMass = 22.989218;
    na.nMolecule = 2;
    na.charge = 1;
    // Two molecules share one sodium ion: 2 * 180.06339 + 22.989218 = 383.115998.
    EXPECT_NEAR(ms_ion_from_mw(180.06339, na), 383.115998, 1e-9);
    MsAdduct neg{};
    neg.ionMass = -1.007825;
    neg.nMolecule = 1;
    neg.charge = -1;
    // [M-H]-: the ion lies below the weight, and the two functions agree.
    EXPECT_NEAR(ms_ion_from_mw(180.06339, neg), 179.055565, 1e-9);
    EXPECT_NEAR(ms_mw_from_ion(179.055565, neg), 180.06339, 1e-9);
    // Unusable adducts are never tried.
    MsAdduct zero = h;
    zero.charge = 0;
    // A charge of 0 or a molecule count of 0 would lead to a division by zero in one direction or
    // the other. Both functions return 0.0 for either, which callers can take as a sign that there
    // is no result.
    EXPECT_EQ(ms_ion_from_mw(180.0, zero), 0.0);
    EXPECT_EQ(ms_mw_from_ion(181.0, zero), 0.0);
    MsAdduct none = h;
    none.nMolecule = 0;
    EXPECT_EQ(ms_ion_from_mw(180.0, none), 0.0);
    EXPECT_EQ(ms_mw_from_ion(181.0, none), 0.0);
}

// --- composition limits and the mass check ----------------------------------------------

TEST(CompositionLimits, TellingRowsAndMonotoneColumns) {
    // The first number is the row, a mass in whole units, and the other six are the limits of the
    // columns 0 to 5 in that row.
    const int telling[][7] = {{2, 0, 2, 0, 0, 0, 0},         {12, 1, 4, 1, 1, 1, 1},
                              {17, 2, 4, 1, 1, 1, 1},        {32, 2, 5, 2, 2, 1, 1},
                              {100, 7, 14, 4, 4, 2, 1},      {200, 15, 28, 7, 6, 5, 2},
                              {500, 34, 68, 18, 12, 6, 4},   {1000, 63, 98, 31, 15, 6, 7},
                              {1999, 98, 192, 52, 21, 6, 7}};
    for (const auto& row : telling)
        for (int c = 0; c < 6; ++c) EXPECT_EQ(composition_limit(row[0], c), row[c + 1]) << row[0] << " " << c;
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(composition_limit(0, c), 0);
        EXPECT_EQ(composition_limit(1, c), 0);
        // A heavier mass must not allow fewer atoms than a lighter one. The loop starts at 1
        // because each row is compared with the one before it.
        for (int r = 1; r < kCompositionRows; ++r) EXPECT_LE(composition_limit(r - 1, c), composition_limit(r, c));
    }
    EXPECT_EQ(composition_limit(181, 0), 14);
    // Row 1999, checked above, is the last one; past it the answer is -1 and not a limit.
    EXPECT_EQ(composition_limit(2000, 0), -1);
}

TEST(CompositionLimits, AverageComposition) {
    // The number comes from the table: dividing 180.06 by 12 would give 15. The trailing space in
    // the next line does not matter.
    EXPECT_EQ(average_composition(180.06, "C"), 14);
    EXPECT_EQ(average_composition(180.06, "C "), 14);
    // Chlorine has no column, so the mass is divided by the atomic mass: 200 / 35.45 = 5.6, cut to
    // 5. Carbon at 2500 lies past the last row and is handled the same way: 2500 / 12 = 208.3, cut
    // to 208.
    EXPECT_EQ(average_composition(200, "Cl"), 5);
    EXPECT_EQ(average_composition(2500, "C"), 208);
    EXPECT_EQ(average_composition(1998.5, "H"), 192);
    // Unknown elements and negative masses give -1, which must be told from a real count of 0.
    EXPECT_EQ(average_composition(100, "Qq"), -1);
    EXPECT_EQ(average_composition(-1.0, "C"), -1);
}

TEST(MassCheck, MassHasSumFormula) {
    // The last argument is the charge. The ion [C6H13O6]+ at 181.070665 lies 0.000035 from the
    // given mass, well within the tolerance of 0.0005.
    EXPECT_EQ(mass_has_sum_formula(181.0707, 0.0005, 1), 1);
    EXPECT_EQ(mass_has_sum_formula(0.5, 0.001, 1), 0);
    EXPECT_EQ(mass_has_sum_formula(180.06339, 0.001, 0), 1);
    // No C H N O P S formula lies this far off the mass defect.
    EXPECT_EQ(mass_has_sum_formula(180.5, 0.001, 0), 0);
    EXPECT_EQ(mass_has_sum_formula(-5.0, 0.001, 0), 0);
    // Masses that are not finite fit nothing (and end at once).
    EXPECT_EQ(mass_has_sum_formula(std::numeric_limits<double>::infinity(), 0.001, 1), 0);
    EXPECT_EQ(mass_has_sum_formula(std::numeric_limits<double>::quiet_NaN(), 0.001, 1), 0);
    // An infinite tolerance would let any formula fit, so it is answered with 0 as well.
    EXPECT_EQ(mass_has_sum_formula(180.06339, std::numeric_limits<double>::infinity(), 0), 0);
    EXPECT_EQ(estimate_composition_from_mass(180.06339, 0.001, 0), 1);
}

TEST(MassCheck, FastEnumerationListsCandidates) {
    FastEnumeration q;
    q.mass = 181.0707;
    // The caller sets the window itself; the enumeration has no tolerance of its own to derive it
    // from the mass.
    q.low = q.mass - 0.001;
    q.high = q.mass + 0.001;
    q.charge = 1;
    // At most 30 atoms of each of the six elements, plenty for an ion of mass 181 with six
    // carbons, thirteen hydrogens and six oxygens.
    for (int k = 0; k < kFastCount; ++k) q.max_counts[k] = 30;
    q.dbe_min = 0;
    q.dbe_max = 40;
    std::vector<FormulaCandidate> list;
    const int n = formula_fast_enumeration(q, &list);
    ASSERT_GT(n, 0);
    // The return value is the number of candidates and must match the list, which started empty.
    ASSERT_EQ(static_cast<std::size_t>(n), list.size());
    // Points into the vector, so it is valid only until the list is cleared further down; the
    // checks on it all come before that.
    const FormulaCandidate* hexose = nullptr;
    for (const auto& c : list) {
        EXPECT_GE(c.mz, q.low);
        EXPECT_LE(c.mz, q.high);
        // Odd charge: even-electron ions have a non-integral DBE.
        EXPECT_NE(std::fmod(c.dbe, 1.0), 0.0) << c.text;
        if (std::strcmp(c.text, "[C6H13O6]+") == 0) hexose = &c;
    }
    ASSERT_NE(hexose, nullptr);
    // The difference is the wanted mass less the candidate's: 181.0707 - 181.070665 = 0.000035.
    // The rank is its negative, so the closer of two such candidates has the higher rank.
    EXPECT_NEAR(hexose->mass_diff, 181.0707 - 181.070665, 1e-6);
    EXPECT_DOUBLE_EQ(hexose->rank, -hexose->mass_diff);
    EXPECT_DOUBLE_EQ(hexose->intensity, 1.0);
    // For C6H13O6 the rings and double bonds come to 6 - 13 / 2 + 1 = 0.5. The half comes from the
    // extra proton and is what the loop above looks for.
    EXPECT_DOUBLE_EQ(hexose->dbe, 0.5);

    // Without carbon there is no hydrogen.
    FastEnumeration water = q;
    // The window fits H3O+, 15.994915 + 3 * 1.007825 less an electron = 19.01784, so 0 candidates
    // come from the carbon rule and not from the mass.
    water.mass = 19.0178;
    water.low = water.mass - 0.001;
    water.high = water.mass + 0.001;
    list.clear();
    EXPECT_EQ(formula_fast_enumeration(water, &list), 0);
    // When the search may stop at the first hit, no list is needed and null is accepted.
    water.stop_at_first = 1;
    EXPECT_EQ(formula_fast_enumeration(water, nullptr), 0);
}

TEST(MassCheck, RatioRules) {
    // A ratio rule is switched on only if both of its elements are in the list, so the six
    // elements bring in all eight rules named here.
    EXPECT_EQ(formula_rule_mask("C H N O P S"), kRuleCN | kRuleCH | kRuleCO | kRuleCP | kRuleCS | kRuleON |
                                                     kRuleOP | kRuleOS);
    EXPECT_EQ(formula_rule_mask("C N"), kRuleCN);
    // Symbols are compared as whole words: the C in "Cl" does not count as carbon, so no C/N rule
    // is set.
    EXPECT_EQ(formula_rule_mask("Cl N"), 0);
    FormulaCandidate c{};
    // The counts are in the order C, H, N, O, P, S, so this is C2N11, with too much nitrogen for
    // two carbons.
    const int cn[kFastCount] = {2, 0, 11, 0, 0, 0};
    formula_apply_rules(&c, formula_rule_mask("C H N O"), cn);
    EXPECT_EQ(c.flags, 1);
    EXPECT_STREQ(c.flag_text, "C/N");
    const int two[kFastCount] = {1, 20, 7, 12, 0, 0};  // C/N, C/H, C/O fire; O/N (row 12: 16) not
    formula_apply_rules(&c, formula_rule_mask("C H N O"), two);
    // flags is the number of rules that fired, not a bit mask; their names follow in flag_text,
    // separated by spaces.
    EXPECT_EQ(c.flags, 3);
    EXPECT_STREQ(c.flag_text, "C/N C/H C/O");
    // C6H12O6 breaks no rule. The candidate still carries the result of the call before, so this
    // also shows that the flags and the text are reset.
    const int ok[kFastCount] = {6, 12, 0, 6, 0, 0};
    formula_apply_rules(&c, formula_rule_mask("C H N O"), ok);
    EXPECT_EQ(c.flags, 0);
    EXPECT_STREQ(c.flag_text, "");
}

TEST(ChemistryRegister, FillsTheDataServices) {
    // Registering an empty set clears the slots and returns the old set. What works afterwards
    // must therefore come from chemistry_register and not from an earlier registration.
    const DataServices old = data_services_register(DataServices{});
    chemistry_register();
    double m = 0;
    // The call goes through the data layer's slot and must give the same mass as calling the
    // chemistry function directly.
    EXPECT_EQ(data_formula_monoisotopic_mass("C6H12O6", nullptr, 0, &m, nullptr), 0);
    EXPECT_NEAR(m, 180.06339, 1e-9);
    EXPECT_EQ(data_mass_has_sum_formula(181.0707, 0.0005, 1), 1);
    // The registration is shared by the whole process, so it has to be put back for later tests.
    // The checks above are EXPECTs, so a failing one does not skip this line.
    data_services_register(old);
}

TEST(ChemistryRegister, FillsTheMassSlotsOfTheDataLayer) {
    const DataServices old_data = data_services_register(DataServices{});
    chemistry_register();
    // Compares addresses: the slot must hold the chemistry function itself, not a wrapper that
    // happens to give equal results.
    EXPECT_EQ(data_services_registered().formula_monoisotopic_mass, &formula_monoisotopic_mass);
    EXPECT_EQ(data_services_registered().mass_has_sum_formula, &mass_has_sum_formula);
    data_services_register(old_data);
}

}  // namespace
