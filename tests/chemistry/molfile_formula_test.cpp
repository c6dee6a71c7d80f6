// Molecules of molfiles written by the tests, read for the MS tools: atoms,
// implicit hydrogens, charges, SD records, hydrogen counts, sum formulas,
// masses and ion masses.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chemistry/mol2sum.h"
#include "chemistry/mol_inchi.h"
#include "chemistry/msCommonFunctions.h"
#include "chemistry/msInterface.h"
#include "chemistry/msIsotopeDistribution.h"
#include "common/temp_dir.h"

namespace {

using vexa_test::TempDir;

// The symbol is a borrowed pointer, so the text behind it, a literal or an entry of the built-in
// table, must outlive the mf_molfile call. Coordinates are written with four decimals.
struct MfAtom {
    double x, y;
    const char* symbol;
};
// Atom numbers are 1-based, as the bond lines of a molfile want them, while the neighbours read
// back are 0-based. Order 4 means aromatic. The default stereo of 0 lets most bonds be written as
// three values.
struct MfBond {
    int a, b, order;
    int stereo = 0;
};

// A V2000 molfile: title, the atoms (z 0), the bonds, property lines and
// "M  END".
std::string mf_molfile(const std::string& title, const std::vector<MfAtom>& atoms, const std::vector<MfBond>& bonds,
                       const std::string& properties = "") {
    // An atom line is the longest one printed here: three coordinates of 10 columns, the symbol
    // and twelve small fields come to 70 characters with the newline.
    char line[128];
    // The title, the program line and an empty comment line form the fixed header. The counts line
    // has to be the fourth line of a V2000 file.
    std::string s = title + "\n  mf-test\n\n";
    // The counts go into columns three characters wide, so nine atoms and eight bonds start the
    // line with "  9  8". The format holds at most 999 of each.
    std::snprintf(line, sizeof line, "%3zu%3zu  0  0  0  0  0  0  0  0999 V2000\n", atoms.size(), bonds.size());
    s += line;
    for (const MfAtom& a : atoms) {
        // The columns are fixed too: the symbol is left-aligned in three characters, so "C" is
        // padded and "Na" still keeps the fields behind it in place. The charge field stays 0,
        // which leaves the property lines as the one source of charges.
        std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n", a.x, a.y, 0.0,
                      a.symbol);
        s += line;
    }
    for (const MfBond& b : bonds) {
        std::snprintf(line, sizeof line, "%3d%3d%3d%3d\n", b.a, b.b, b.order, b.stereo);
        s += line;
    }
    // The properties are put directly before "M  END", so a caller's text must bring its own
    // newline at the end of each line.
    return s + properties + "M  END\n";
}

// Ethanol with its six hydrogens written out.
std::string mf_ethanol_with_h() {
    // Atoms 4 to 6 sit on the first carbon, 7 and 8 on the second and 9 on the oxygen. That makes
    // five hydrogens on carbon and one on oxygen, the split that the HydrogenCounts test relies
    // on.
    return mf_molfile("ethanol",
                      {{0, 0, "C"}, {1.3, 0.75, "C"}, {2.6, 0, "O"}, {-0.5, -0.9, "H"}, {-0.5, 0.9, "H"},
                       {-0.9, 0, "H"}, {1.3, 1.8, "H"}, {1.8, 1.2, "H"}, {3.4, 0.5, "H"}},
                      {{1, 2, 1}, {2, 3, 1}, {1, 4, 1}, {1, 5, 1}, {1, 6, 1}, {2, 7, 1}, {2, 8, 1}, {3, 9, 1}});
}

// The same heavy atoms without hydrogens, which the reader must add itself: 4 - 1 = 3 on the first
// carbon, 4 - 2 = 2 on the second and 2 - 1 = 1 on the oxygen, giving C2H6O.
std::string mf_ethanol() {
    return mf_molfile("ethanol", {{0, 0, "C"}, {1.3, 0.75, "C"}, {2.6, 0, "O"}}, {{1, 2, 1}, {2, 3, 1}});
}

// Benzene: six carbons on a hexagon, aromatic (type 4) bonds with explicit
// hydrogens, or alternating single and double bonds without them.
std::string mf_benzene(bool aromatic_with_h) {
    std::vector<MfAtom> atoms;
    std::vector<MfBond> bonds;
    for (int i = 0; i < 6; ++i) {
        // Steps of 60 degrees. The hydrogens below use the same angles with a larger radius, so
        // each lies straight outside its own carbon.
        const double a = i * 3.14159265358979 / 3.0;
        atoms.push_back({1.4 * std::cos(a), 1.4 * std::sin(a), "C"});
        // The modulo closes the ring: i = 5 joins atom 6 to atom 1. Without aromatic bonds the
        // orders run 1, 2, 1, 2, 1, 2, so each carbon has one single and one double bond and lacks
        // exactly one hydrogen.
        bonds.push_back({i + 1, (i + 1) % 6 + 1, aromatic_with_h ? 4 : 1 + i % 2});
    }
    if (aromatic_with_h)
        for (int i = 0; i < 6; ++i) {
            const double a = i * 3.14159265358979 / 3.0;
            atoms.push_back({2.5 * std::cos(a), 2.5 * std::sin(a), "H"});
            // Carbons are atoms 1 to 6 and hydrogens 7 to 12, so the hydrogen of carbon i + 1 is
            // atom i + 7. In the record read back the hydrogens therefore start at index 6.
            bonds.push_back({i + 1, i + 7, 1});
        }
    return mf_molfile("benzene", atoms, bonds);
}

// Glucose as a pyranose ring: C1..C5 and the ring oxygen, C6 and five OH
// oxygens, no hydrogens written.
std::string mf_glucose() {
    // The twelve missing hydrogens follow from the bonds: one on each of C1 to C5, two on C6 and
    // one on each of the five OH oxygens, 5 + 2 + 5. The ring oxygen has two bonds and gets none.
    return mf_molfile("glucose",
                      {{0, 0, "C"}, {1.3, -0.75, "C"}, {2.6, 0, "C"}, {2.6, 1.5, "C"}, {1.3, 2.25, "C"},
                       {1.3, 3.75, "C"}, {0, 1.5, "O"}, {-1.3, -0.75, "O"}, {1.3, -2.25, "O"}, {3.9, -0.75, "O"},
                       {3.9, 2.25, "O"}, {2.6, 4.5, "O"}},
                      {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 7, 1}, {7, 1, 1}, {5, 6, 1}, {6, 12, 1},
                       {1, 8, 1}, {2, 9, 1}, {3, 10, 1}, {4, 11, 1}});
}

// A single charged atom without hydrogens.
std::string mf_ion(const char* symbol, int charge) {
    char chg[64];
    // One pair on the line: atom 1 and its charge in four columns, so -1 is written as "  -1".
    std::snprintf(chg, sizeof chg, "M  CHG  1   1%4d\n", charge);
    return mf_molfile("ion", {{0, 0, symbol}}, {}, chg);
}

// One SD file of three records (methane, ethanol, benzene) with a data
// item each.
std::string mf_sd_file() {
    // A lone carbon becomes methane through four implicit hydrogens. The "$$$$" line ends a
    // record, and the empty line before it ends the data item. The three formulas differ, so a
    // test can tell from the text which record was read.
    return mf_molfile("first", {{0, 0, "C"}}, {}) + "> <name>\nfirst\n\n$$$$\n" + mf_ethanol() +
           "> <name>\nsecond\n\n$$$$\n" + mf_benzene(false) + "> <name>\nthird\n\n$$$$\n";
}

struct MfTable {
    const ElementRecord* records = nullptr;
    int count = 0;
    // The call returns the table and stores its length through the pointer. The records are
    // borrowed from the built-in table, so nothing is released when an MfTable goes away.
    MfTable() { records = periodic_table_builtin(&count); }
};

// --- the molfile reader ------------------------------------------------------------

TEST(MolfileMolecule, AromaticAndKekuleBenzene) {
    TempDir dir;
    const MfTable t;
    FormulaPattern r;
    // Record index 0 is used for plain molfiles. The write returns the path of the new file, which
    // is passed on at once.
    ASSERT_EQ(ReadMoleculeFromMolfile(&r, dir.write("a.mol", mf_benzene(true)).c_str(), 0, t.records, t.count), 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_STREQ(r.text, "C6H6");
    EXPECT_EQ(r.implicit_h, 0);
    ASSERT_EQ(r.atom_count, 12);
    ASSERT_EQ(r.atoms.size(), 12u);
    for (int i = 0; i < 6; ++i) {
        // Three neighbours but a sum of 4: the hydrogen bond gives 1 and the two aromatic bonds
        // together give 3. This fills the valence of carbon, so no implicit hydrogen is added to
        // the six written ones.
        EXPECT_EQ(r.atoms[i].bond_order_sum, 4) << i;
        EXPECT_EQ(r.atoms[i].aromatic, 1) << i;
        EXPECT_EQ(r.atoms[i].neighbour_count, 3) << i;
    }
    EXPECT_EQ(r.atoms[6].bond_order_sum, 1);  // the H atoms take no aromatic extra

    // The record is used again without being cleared, so the second read must replace what the
    // first one left, such as the implicit hydrogen count of 0.
    ASSERT_EQ(ReadMoleculeFromMolfile(&r, dir.write("k.mol", mf_benzene(false)).c_str(), 0, t.records, t.count), 0);
    EXPECT_STREQ(r.text, "C6H6");
    EXPECT_EQ(r.implicit_h, 6);
    // One single and one double bond make 3, which leaves 4 - 3 = 1 implicit hydrogen on each
    // carbon.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r.atoms[i].bond_order_sum, 3) << i;
    // The neighbours are 0-based with the bond's order.
    EXPECT_EQ(r.atoms[0].neighbours[0].atom, 1);
    EXPECT_EQ(r.atoms[0].neighbours[0].order, 1);
    // Neighbours stand in the order of the bond lines. The first bond joins atoms 1 and 2; the
    // last one, with i = 5, joins atoms 6 and 1 with order 1 + 5 % 2 = 2, so index 5 comes second.
    EXPECT_EQ(r.atoms[0].neighbours[1].atom, 5);
    EXPECT_EQ(r.atoms[0].neighbours[1].order, 2);
}

TEST(MolfileMolecule, ChargedAtomsGetHydrogensOfTheirValenceElectrons) {
    TempDir dir;
    const MfTable t;
    // The expected numbers fit the valence electrons left after the charge: up to four are all
    // used, above four the gap to eight counts. N+ has 5 - 1 = 4 and takes 4, O- has 6 + 1 = 7 and
    // takes 1, C- has 4 + 1 = 5 and takes 3.
    const struct {
        const char* symbol;
        int charge;
        int used_valence;
        const char* text;
    } cases[] = {
        {"N", 1, 4, "[H4N]+"},
        {"O", -1, 1, "[HO]-"},
        {"C", -1, 3, "[CH3]-"},
        {"S", 2, 4, "[H4S]2+"},  // e 6, 6 - 2
    };
    for (const auto& c : cases) {
        FormulaPattern r;
        // Each round overwrites the same file. That works because the read of a round is finished
        // before the next write.
        const std::string path = dir.write("ion.mol", mf_ion(c.symbol, c.charge));
        ASSERT_EQ(ReadMoleculeFromMolfile(&r, path.c_str(), 0, t.records, t.count), 0) << c.symbol;
        EXPECT_EQ(r.charge, c.charge) << c.symbol;
        EXPECT_EQ(r.atoms[0].used_valence, c.used_valence) << c.symbol;
        // The atom has no bonds, so its whole valence is filled with implicit hydrogens and the
        // two numbers agree.
        EXPECT_EQ(r.implicit_h, c.used_valence) << c.symbol;
        EXPECT_STREQ(r.text, c.text) << c.symbol;
    }
    // Metals and hydrogen get no implicit hydrogens.
    FormulaPattern r;
    // Three atoms without bonds. The charges +1 and -1 add up to 0, so the formula is printed
    // without brackets or sign although two of its atoms are charged.
    const std::string salt = dir.write(
        "s.mol", mf_molfile("salt", {{0, 0, "Na"}, {2, 0, "Cl"}, {4, 0, "H"}}, {}, "M  CHG  2   1   1   2  -1\n"));
    ASSERT_EQ(ReadMoleculeFromMolfile(&r, salt.c_str(), 0, t.records, t.count), 0);
    EXPECT_EQ(r.implicit_h, 0);
    EXPECT_EQ(r.charge, 0);
    EXPECT_STREQ(r.text, "HNaCl");
}

TEST(MolfileMolecule, FailuresLeaveTheirStatusAndNoMolecule) {
    TempDir dir;
    const MfTable t;
    // The header promises three atoms and two bonds. The cases append their own bond and property
    // lines, because mf_molfile derives its counts from the lists and so cannot produce a file
    // that contradicts them.
    const std::string three = "x\n\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
                              "    0.0000    0.0000    0.0000 C   0  0\n"
                              "    1.0000    0.0000    0.0000 C   0  0\n"
                              "    2.0000    0.0000    0.0000 O   0  0\n";
    // Status 28 stands for a symbol that the table does not hold. Status 2 stands for a file that
    // breaks its own promises: fewer lines than counted, or an atom number outside 1 to 3, as in
    // the bonds to atoms 0 and 4.
    const struct {
        const char* name;
        std::string text;
        int status;
    } cases[] = {
        {"deuterium", mf_molfile("d", {{0, 0, "C"}, {1, 0, "O"}, {2, 0, "D"}}, {{1, 2, 1}, {2, 3, 1}}), 28},
        {"query atom", mf_molfile("r", {{0, 0, "C"}, {1, 0, "R#"}}, {{1, 2, 1}}), 28},
        {"bond to atom 0", three + "  1  2  1  0\n  0  3  1  0\nM  END\n", 2},
        {"bond to atom 4", three + "  1  2  1  0\n  2  4  1  0\nM  END\n", 2},
        {"bond lines missing", three + "  1  2  1  0\nM  END\n", 2},
        {"charge of atom 9", three + "  1  2  1  0\n  2  3  1  0\nM  CHG  1   9   1\nM  END\n", 2},
        {"charge pair missing", three + "  1  2  1  0\n  2  3  1  0\nM  CHG  2   1   1\nM  END\n", 2},
        {"atom lines missing", "x\n\n\n  5  0  0  0  0  0  0  0  0  0999 V2000\n"
                               "    0.0000    0.0000    0.0000 C   0  0\nM  END\n", 2},
    };
    for (const auto& c : cases) {
        FormulaPattern r;
        // A leftover value that a failed read has to reset. Without it, the check for 0 below
        // would also pass if the reader had not touched the field.
        r.ion_charge = 3;
        EXPECT_EQ(ReadMoleculeFromMolfile(&r, dir.write("f.mol", c.text).c_str(), 0, t.records, t.count), -1)
            << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_TRUE(r.atoms.empty()) << c.name;
        EXPECT_TRUE(r.elements.empty()) << c.name;
        EXPECT_STREQ(r.text, "") << c.name;
        EXPECT_EQ(r.ion_charge, 0) << c.name;
    }
    FormulaPattern r;
    // A file that does not exist gives the same status 2 as a damaged one. For a null path just
    // the return value is checked.
    EXPECT_EQ(ReadMoleculeFromMolfile(&r, dir.file("none.mol").c_str(), 0, t.records, t.count), -1);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ReadMoleculeFromMolfile(&r, nullptr, 0, t.records, t.count), -1);
}

TEST(MolfileMolecule, AtomWithNineBondsKeepsEightNeighbours) {
    TempDir dir;
    const MfTable t;
    std::vector<MfAtom> atoms = {{0, 0, "S"}};
    std::vector<MfBond> bonds;
    for (int i = 0; i < 9; ++i) {
        atoms.push_back({std::cos(i * 0.7), std::sin(i * 0.7), "F"});
        // The sulfur is atom 1 and the fluorines are atoms 2 to 10, so the bond of round i goes to
        // atom i + 2.
        bonds.push_back({1, i + 2, 1});
    }
    FormulaPattern r;
    ASSERT_EQ(ReadMoleculeFromMolfile(&r, dir.write("sf9.mol", mf_molfile("sf9", atoms, bonds)).c_str(), 0,
                                      t.records, t.count),
              0);
    // The neighbour list holds at most eight entries, but the order sum still counts all nine
    // bonds. Code that walks the neighbours can therefore see fewer bonds than the sum reports.
    EXPECT_EQ(r.atoms[0].neighbour_count, 8);
    EXPECT_EQ(r.atoms[0].bond_order_sum, 9);
    // The eighth bond goes to atom 9 of the file, index 8 in the record. The ninth, to index 9, is
    // the one left out of the list.
    EXPECT_EQ(r.atoms[0].neighbours[7].atom, 8);
    // The formula is counted from the atoms, not from the neighbour lists, so the ninth fluorine
    // is in it.
    EXPECT_STREQ(r.text, "SF9");
}

TEST(MolfileMolecule, FormulaTextOverItsLimitIsRefused) {
    TempDir dir;
    const MfTable t;
    // 33 different two-letter elements print 66 characters.
    std::vector<MfAtom> atoms;
    std::string parsed;
    for (int i = 0; i < t.count && atoms.size() < 33; ++i)
        if (std::strlen(t.records[i].symbol) == 2) {
            // The size is taken before the atom is added, so the atoms stand at x = 0, 1, 2 and so
            // on. The symbol pointers lead into the built-in table and stay valid until the
            // molfile is written.
            atoms.push_back({static_cast<double>(atoms.size()), 0, t.records[i].symbol});
            parsed += t.records[i].symbol;
        }
    // Stops here if the table had too few two-letter symbols; the formula would then be shorter
    // than the test needs.
    ASSERT_EQ(atoms.size(), 33u);
    const std::string path = dir.write("big.mol", mf_molfile("big", atoms, {}));
    FormulaPattern r;
    EXPECT_EQ(ReadMoleculeFromMolfile(&r, path.c_str(), 0, t.records, t.count), -1);
    EXPECT_EQ(r.status, 2);
    double m = 0.0;
    // The mass function does not pass the reader's status 2 on; its own code for a molfile that
    // could not be read is 5.
    EXPECT_EQ(formula_monoisotopic_mass(nullptr, path.c_str(), 0, &m, nullptr), 5);
    // The same formula typed in: 6, record cleared.
    EXPECT_EQ(sum_formula_parse(&r, t.records, t.count, 0, 1, parsed.c_str()), 6);
    EXPECT_TRUE(r.elements.empty());
    EXPECT_STREQ(r.text, "");
}

TEST(MolfileMolecule, SdRecordsAndReferences) {
    TempDir dir;
    const MfTable t;
    const std::string sd = dir.write("x.sdf", mf_sd_file());
    const struct {
        // Index 0 and index 1 both give the first record, so 0 serves for plain molfiles and the
        // numbering of SD records starts at 1.
        int record_index;
        const char* text;
    } cases[] = {{0, "CH4"}, {1, "CH4"}, {2, "C2H6O"}, {3, "C6H6"}};
    for (const auto& c : cases) {
        FormulaPattern r;
        ASSERT_EQ(ReadMoleculeFromMolfile(&r, sd.c_str(), c.record_index, t.records, t.count), 0) << c.record_index;
        EXPECT_STREQ(r.text, c.text) << c.record_index;
    }

    FormulaPattern r;
    // The message on standard output is part of the checked behaviour. Each capture must be ended
    // by fetching its text before the next one may start.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadMoleculeFromMolfile(&r, sd.c_str(), 4, t.records, t.count), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "can not find molecule 4 in file " + sd + "\n");
    // Status 1 tells a missing record in a readable file from a file that cannot be read, which
    // gives 2.
    EXPECT_EQ(r.status, 1);

    // A reference whose record number differs from record_index reads
    // record_index, after the developer's note.
    testing::internal::CaptureStdout();
    // The ":2" names the second record and the argument the third. The argument wins, so benzene
    // is read and not ethanol.
    ASSERT_EQ(ReadMoleculeFromMolfile(&r, (sd + ":2").c_str(), 3, t.records, t.count), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Developper: check ReadMoleculeFromMolfile !"),
              std::string::npos);
    EXPECT_STREQ(r.text, "C6H6");
    testing::internal::CaptureStdout();
    ASSERT_EQ(ReadMoleculeFromMolfile(&r, (sd + ":2").c_str(), 2, t.records, t.count), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_STREQ(r.text, "C2H6O");
    // The file part of a reference must exist.
    EXPECT_EQ(ReadMoleculeFromMolfile(&r, dir.file("none.sdf:2").c_str(), 2, t.records, t.count), -1);
}

TEST(MolfileMolecule, HydrogenCounts) {
    TempDir dir;
    // No real count is -1, so an output that was not written would show up.
    int on_carbon = -1, on_other = -1;
    const std::string explicit_h = dir.write("e.mol", mf_ethanol_with_h());
    ASSERT_EQ(molfile_ch_counts(explicit_h.c_str(), 0, &on_carbon, &on_other), 0);
    EXPECT_EQ(on_carbon, 5);
    EXPECT_EQ(on_other, 5);  // the carbons count among the other atoms; O does not
    // Set back because the previous call left 5, the very value expected next.
    on_carbon = -1;
    ASSERT_EQ(molfile_ch_counts(dir.write("i.mol", mf_ethanol()).c_str(), 0, &on_carbon, nullptr), 0);
    // Here the five are implicit hydrogens, 3 + 2 on the two carbons, so both ways of writing
    // ethanol agree. The null pointer shows that a count nobody wants may be left out.
    EXPECT_EQ(on_carbon, 5);
    EXPECT_EQ(molfile_ch_counts(explicit_h.c_str(), 0, nullptr, nullptr), 0);
    EXPECT_EQ(molfile_ch_counts(dir.file("none.mol").c_str(), 0, &on_carbon, &on_other), 5);
    // A charged carbon adds only its written hydrogens.
    ASSERT_EQ(molfile_ch_counts(dir.write("c.mol", mf_ion("C", -1)).c_str(), 0, &on_carbon, &on_other), 0);
    // ReadMoleculeFromMolfile gives the same lone C- three implicit hydrogens. This count leaves
    // them out, so the two must not be mixed for charged atoms.
    EXPECT_EQ(on_carbon, 0);
}

// --- the mass functions with molfiles ----------------------------------------------

TEST(MolfileMasses, MassFunctionsAndFormulaInfoReadTheMolecule) {
    TempDir dir;
    const std::string ethanol = dir.write("e.mol", mf_ethanol());
    double mono = 0.0, avg = 0.0;
    // With a molfile the formula text may be null. The mass is that of C2H6O: 2 * 12 + 6 *
    // 1.007825 + 15.994915 = 46.041865.
    EXPECT_EQ(formula_monoisotopic_mass(nullptr, ethanol.c_str(), 0, &mono, nullptr), 0);
    EXPECT_NEAR(mono, 46.041865, 5e-7);
    // When both are given the molfile wins: the result is the 46.07 of ethanol, not the 180.16 of
    // the formula text.
    EXPECT_EQ(formula_average_mass("C6H12O6", ethanol.c_str(), 0, &avg, nullptr), 0);
    EXPECT_NEAR(avg, 46.069441, 5e-7);
    EXPECT_EQ(formula_monoisotopic_mass(nullptr, dir.file("none.mol").c_str(), 0, &mono, nullptr), 5);
    // The molfile is good and the periodic table file is missing, which has its own code 3.
    EXPECT_EQ(formula_monoisotopic_mass(nullptr, ethanol.c_str(), 0, &mono, dir.file("no_table").c_str()), 3);

    // The buffer starts with another formula and the charge with 9, so values that were left
    // untouched cannot pass for results.
    char formula[64] = "C6H12O6";
    std::vector<std::string> names;
    std::vector<int> counts;
    int elements = 0, charge = 9;
    ASSERT_EQ(ms_formula_info(ethanol.c_str(), 0, formula, &avg, &mono, &names, &counts, &elements, &charge, nullptr),
              0);
    EXPECT_STREQ(formula, "C2H6O");
    EXPECT_NEAR(mono, 46.041865, 5e-7);
    EXPECT_NEAR(avg, 46.069441, 5e-7);
    ASSERT_GE(names.size(), 3u);
    // The two vectors run in parallel: counts[i] belongs to names[i].
    EXPECT_EQ(names[0], "C");
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(names[1], "H");
    EXPECT_EQ(counts[1], 6);
    EXPECT_EQ(charge, 0);
    const std::string ammonium = dir.write("n.mol", mf_ion("N", 1));
    // Each output but the charge is null, so a caller can ask for a single value.
    ASSERT_EQ(ms_formula_info(ammonium.c_str(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &charge,
                              nullptr),
              0);
    EXPECT_EQ(charge, 1);

    // The isotope distribution of a molfile molecule.
    char water[64] = "";
    // A lone neutral oxygen has valence 2 and no bonds, so two implicit hydrogens make it water.
    const std::string h2o = dir.write("w.mol", mf_molfile("water", {{0, 0, "O"}}, {}));
    ASSERT_EQ(ms_isotope_spectrum(h2o.c_str(), 0, water, nullptr, dir.file("w.dist").c_str(), 5, 5, 0.00001, 0,
                                  nullptr, 0, 0, 10000.0, 4096, 0.0, 0.0, 0.1, 0),
              0);
    EXPECT_STREQ(water, "H2O");
    EXPECT_NE(vexa_test::read_file(dir.file("w.dist")).find("sum formula: H2O\n"), std::string::npos);
}

TEST(MolfileMasses, MoleculeSumFormula) {
    TempDir dir;
    const std::string ethanol = dir.write("e.mol", mf_ethanol());
    std::array<char, 64> formula{};
    double avg = 0.0, mono = 0.0;
    int charge = 7;
    // The charge starts at 7, so the 0 checked below must have been written by the call.
    ASSERT_EQ(mol_sum_formula(ethanol.c_str(), 0, formula, &avg, &mono, &charge), 0);
    EXPECT_STREQ(formula.data(), "C2H6O");
    EXPECT_NEAR(avg, 46.069441, 5e-7);
    EXPECT_NEAR(mono, 46.041865, 5e-7);
    EXPECT_EQ(charge, 0);
    // An empty buffer and null outputs are accepted, and the call still succeeds.
    EXPECT_EQ(mol_sum_formula(ethanol.c_str(), 0, {}, nullptr, nullptr, nullptr), 0);
    // A short buffer gets the cut text.
    std::array<char, 4> small{};
    // Four characters hold three letters and the terminator. The cut text reads like a formula and
    // the return value is still 0, so a caller who needs the whole formula must bring a buffer
    // that is large enough.
    ASSERT_EQ(mol_sum_formula(ethanol.c_str(), 0, small, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(small.data(), "C2H");
    // CR LF lines read like LF lines.
    std::string crlf;
    // Both branches build a std::string, because the two results of the conditional need a common
    // type that can be appended.
    for (char c : mf_ethanol()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_EQ(mol_sum_formula(dir.write("crlf.mol", crlf).c_str(), 0, formula, nullptr, &mono, nullptr), 0);
    EXPECT_STREQ(formula.data(), "C2H6O");
    EXPECT_NEAR(mono, 46.041865, 5e-7);
    // SD records count from 1.
    const std::string sd = dir.write("x.sdf", mf_sd_file());
    ASSERT_EQ(mol_sum_formula(sd.c_str(), 3, formula, nullptr, &mono, nullptr), 0);
    EXPECT_STREQ(formula.data(), "C6H6");

    EXPECT_EQ(mol_sum_formula(dir.file("none.mol").c_str(), 0, formula, &avg, &mono, &charge), 5);
    // The buffer held "C6H6" from the call before. A failure empties it, so an old formula cannot
    // be taken for the new one.
    EXPECT_STREQ(formula.data(), "");
    // No path at all is code 4; a path that cannot be read is code 5.
    EXPECT_EQ(mol_sum_formula(nullptr, 0, formula, &avg, &mono, &charge), 4);
}

TEST(MolfileMasses, IonMasses) {
    TempDir dir;
    std::array<char, 64> formula{};
    double neutral = 0.0, plus = 0.0, minus = 0.0;
    ASSERT_EQ(mol_ion_masses(dir.write("g.mol", mf_glucose()).c_str(), 0, formula, &neutral, &plus, &minus), 0);
    EXPECT_STREQ(formula.data(), "C6H12O6");
    // The ion masses follow from the neutral one by a proton, a hydrogen atom of 1.007825032 less
    // one electron: added for the positive ion, 181.07066645, and taken away for the negative one,
    // 179.05611355.
    EXPECT_NEAR(neutral, 180.06339, 1e-9);
    EXPECT_NEAR(plus, 181.07066645, 5e-9);
    EXPECT_NEAR(minus, 179.05611355, 5e-9);

    const struct {
        const char* name;
        std::string molfile;
        const char* text;
        // The flags tell which of the three masses exist; a mass that does not exist is reported
        // as -1. Without hydrogen there is no proton to lose, so CCl4 and HgCl2 have no negative
        // ion. A charged molecule has just the mass of its own sign.
        bool neutral, plus, minus;
    } cases[] = {
        {"CCl4", mf_molfile("ccl4", {{0, 0, "C"}, {1, 0, "Cl"}, {-1, 0, "Cl"}, {0, 1, "Cl"}, {0, -1, "Cl"}},
                            {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}}),
         "CCl4", true, true, false},
        {"HgCl2", mf_molfile("hgcl2", {{0, 0, "Hg"}, {1, 0, "Cl"}, {-1, 0, "Cl"}}, {{1, 2, 1}, {1, 3, 1}}), "HgCl2",
         true, true, false},
        {"ammonium", mf_ion("N", 1), "[H4N]+", false, true, false},
        {"hydroxide", mf_ion("O", -1), "[HO]-", false, false, true},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(mol_ion_masses(dir.write("i.mol", c.molfile).c_str(), 0, formula, &neutral, &plus, &minus), 0)
            << c.name;
        EXPECT_STREQ(formula.data(), c.text) << c.name;
        double m = 0.0;
        // Reads the file written by this round once more to get the reference mass, so it has to
        // come before the next round overwrites it.
        ASSERT_EQ(formula_monoisotopic_mass(nullptr, dir.file("i.mol").c_str(), 0, &m, nullptr), 0);
        EXPECT_EQ(neutral, c.neutral ? m : -1.0) << c.name;
        // A neutral molecule gains a proton. A molecule that is already positive keeps its mass m
        // as it is, without a proton or an electron correction.
        if (c.plus)
            EXPECT_NEAR(plus, c.neutral ? m + 1.007825032 - kElectronMass : m, 1e-12) << c.name;
        else
            EXPECT_EQ(plus, -1.0) << c.name;
        EXPECT_EQ(minus, c.minus ? m : -1.0) << c.name;
    }

    // Failures give -1 here, not the codes 4 and 5 of mol_sum_formula.
    EXPECT_EQ(mol_ion_masses(dir.file("none.mol").c_str(), 0, {}, &neutral, &plus, &minus), -1);
    EXPECT_EQ(mol_ion_masses(dir.write("d.mol", mf_molfile("d", {{0, 0, "D"}}, {})).c_str(), 0, {}, nullptr, nullptr,
                             nullptr),
              -1);
}

// --- InChI layers of strings made by the InChI library ------------------------------

struct MfLayers {
    std::string l1, l2, l3, l4, copy;
};

MfLayers mf_layers(const std::string& inchi) {
    MfLayers l;
    // EXPECT is used because ASSERT can only be used in functions that return void, and this
    // helper returns a value. The copy is compared with the input on each call.
    EXPECT_EQ(inchi_layers(inchi, &l.l1, &l.l2, &l.l3, &l.l4, &l.copy), 0);
    EXPECT_EQ(l.copy, inchi);
    return l;
}

std::string mf_inchi(const TempDir& dir, const std::string& molfile) {
    std::string inchi, message;
    EXPECT_EQ(inchi_from_molfile(dir.write("inchi.mol", molfile).c_str(), &inchi, nullptr, &message), 0) << message;
    // A search from the end that may only start at position 0 is a test for the prefix, here that
    // of a standard InChI.
    EXPECT_EQ(inchi.rfind("InChI=1S/", 0), 0u) << inchi;
    return inchi;
}

TEST(MoleculeInchi, LayersOfLibraryStrings) {
    TempDir dir;
    // Ethanol has none of the optional layers.
    const std::string ethanol = mf_inchi(dir, mf_ethanol());
    MfLayers l = mf_layers(ethanol);
    EXPECT_EQ(l.l1, ethanol);
    EXPECT_EQ(l.l2, ethanol);
    EXPECT_EQ(l.l3, ethanol);
    EXPECT_EQ(l.l4, ethanol);

    // L-alanine with a hashed wedge from the alpha carbon to N: stereo
    // layers.
    const std::string alanine =
        mf_inchi(dir, mf_molfile("L-alanine",
                                 {{0, 0, "C"}, {-1.3, -0.75, "C"}, {0, 1.5, "N"}, {1.3, -0.75, "C"}, {1.3, -2.25, "O"},
                                  {2.6, 0, "O"}},
                                 {{1, 2, 1}, {1, 3, 1, 6}, {1, 4, 1}, {4, 5, 2}, {4, 6, 1}}));
    // The layers must be there before the cut below means anything: if "/t" were not found, substr
    // would return the whole string.
    for (const char* layer : {"/c", "/h", "/t", "/m", "/s"})
        EXPECT_NE(alanine.find(layer), std::string::npos) << layer << " in " << alanine;
    l = mf_layers(alanine);
    // The string is cut right before the first stereo layer. There is no charge layer, so the
    // string before it is the same, and there are no isotopes, so the later ones are complete.
    EXPECT_EQ(l.l2, alanine.substr(0, alanine.find("/t")));
    EXPECT_EQ(l.l1, l.l2);
    EXPECT_EQ(l.l3, alanine);
    EXPECT_EQ(l.l4, alanine);

    // Sodium acetate: charge layers.
    const std::string acetate =
        mf_inchi(dir, mf_molfile("sodium acetate",
                                 {{0, 0, "C"}, {1.3, 0.75, "C"}, {2.6, 0, "O"}, {1.3, 2.25, "O"}, {4, 0, "Na"}},
                                 {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}}, "M  CHG  2   4  -1   5   1\n"));
    // Stops the test if there is no charge layer, because the cut at "/q" below would then yield
    // the whole string.
    ASSERT_NE(acetate.find("/q"), std::string::npos) << acetate;
    l = mf_layers(acetate);
    // The charge layer is left out of the first string only. Without stereo or isotope layers the
    // other three are the whole InChI.
    EXPECT_EQ(l.l1, acetate.substr(0, acetate.find("/q")));
    EXPECT_EQ(l.l2, acetate);
    EXPECT_EQ(l.l3, acetate);
    EXPECT_EQ(l.l4, acetate);

    // CH3OD: the driver passes no isotopes, so the library's string for it
    // is given here.
    const std::string deutero = "InChI=1S/CH4O/c1-2/h2H,1H3/i/hD";
    l = mf_layers(deutero);
    // The cut comes right before "/i". No charge or stereo layer stands in front of it, so the
    // first string ends at the same place.
    EXPECT_EQ(l.l3, "InChI=1S/CH4O/c1-2/h2H,1H3");
    EXPECT_EQ(l.l4, deutero);
    EXPECT_EQ(l.l1, l.l3);

    // Only the copy asked for.
    std::string copy;
    EXPECT_EQ(inchi_layers(alanine, nullptr, nullptr, nullptr, nullptr, &copy), 0);
    EXPECT_EQ(copy, alanine);
}

}  // namespace
