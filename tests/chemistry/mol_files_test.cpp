// The connection-table reader, SD records, normalised copies, InChI strings
// and SMILES codes of molfiles written by the tests.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "chemistry/mol_file.h"
#include "chemistry/mol_inchi.h"
#include "chemistry/mol_smiles.h"
#include "common/temp_dir.h"
#include "toolkit/registry.h"

namespace {

using vexa_test::read_file;
using vexa_test::ScopedEnv;
using vexa_test::TempDir;

// Coordinates and element symbol of one atom line; molt_molfile() writes z as 0.
struct MoltAtom {
    double x, y;
    const char* symbol;
};
// a and b are atom numbers as the file has them, counted from 1. They are written without a check,
// so a test can name atom 0 or one past the last.
struct MoltBond {
    int a, b, order, stereo;
};

// A V2000 molfile of the atoms and bonds (z 0), with extra lines before
// "M  END" and the end line itself when wanted.
std::string molt_molfile(const std::string& title, const std::vector<MoltAtom>& atoms,
                         const std::vector<MoltBond>& bonds, const std::string& extra = "", bool end = true) {
    // The header is three lines, title, program and a blank one, and the counts line follows as
    // the fourth. Tests rely on this layout when they cut or patch the text.
    char line[128];
    std::string s = title + "\n  vexa-test\n\n";
    std::snprintf(line, sizeof line, "%3zu%3zu  0  0  0  0  0  0  0  0999 V2000\n", atoms.size(), bonds.size());
    s += line;
    for (const MoltAtom& a : atoms) {
        // Each coordinate fills ten columns, so 1.299 becomes "    1.2990". Tests search for
        // exactly that text to cut the file in front of the second ethanol atom.
        std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n", a.x, a.y,
                      0.0, a.symbol);
        s += line;
    }
    for (const MoltBond& b : bonds) {
        // Three columns per field: {1, 2, 4, 0} gives "  1  2  4  0".
        std::snprintf(line, sizeof line, "%3d%3d%3d%3d\n", b.a, b.b, b.order, b.stereo);
        s += line;
    }
    s += extra;
    if (end) s += "M  END\n";
    return s;
}

const std::vector<MoltAtom> kEthanolAtoms = {{0, 0, "C"}, {1.299, 0.75, "C"}, {2.598, 0, "O"}};
const std::vector<MoltBond> kEthanolBonds = {{1, 2, 1, 0}, {2, 3, 1, 0}};
std::string molt_ethanol() { return molt_molfile("ethanol", kEthanolAtoms, kEthanolBonds); }

// An SD file of three records with a data item each.
std::string molt_sd_file() {
    std::string s;
    const char* names[] = {"first", "second", "third"};
    // Each record is a whole molfile followed by its data item, a blank line and the $$$$
    // separator. The title and the data value are both the record's name, so a test can tell which
    // record it got.
    for (const char* n : names) {
        s += molt_molfile(n, kEthanolAtoms, kEthanolBonds);
        s += std::string("> <name>\n") + n + "\n\n$$$$\n";
    }
    return s;
}

// --- connection tables ---------------------------------------------------------------

TEST(CtabCounts, FieldRules) {
    // The two counts are fields of three columns, so "003002" is 3 atoms and 2 bonds without a
    // blank between them. A bond field of "  0" or "abc" counts as no bonds, while "000" and "0  "
    // are rejected, as are a blank atom field and a line that ends after the atoms.
    struct Case {
        const char* line;
        int rc, atoms, bonds;
    } cases[] = {
        {"  3  2", 0, 3, 2},  {"003002", 0, 3, 2},  {"  3000", -1, 0, 0}, {"  30  ", -1, 0, 0},
        {"  3  0", 0, 3, 0},  {"     2", -1, 0, 0}, {"  3abc", 0, 3, 0},  {"  3", -1, 0, 0},
    };
    for (const Case& c : cases) {
        // No row expects -7, so a count that the reader forgot to store would show up.
        int atoms = -7, bonds = -7;
        EXPECT_EQ(ctab_counts_line(c.line, &atoms, &bonds), c.rc) << c.line;
        if (c.rc == 0) {
            EXPECT_EQ(atoms, c.atoms) << c.line;
            EXPECT_EQ(bonds, c.bonds) << c.line;
        }
    }
}

TEST(CtabRead, AtomsBondsAliasesAndCharges) {
    TempDir dir;
    // The alias takes two lines, the atom number and then the text. The charge line holds two
    // pairs: atom 1 gets -1 and atom 3 gets +1.
    const std::string extra = "A    3\nPhenylgroup-with-a-very-long-alias-text-that-goes-on-and-on-past-the-limit\n"
                              "M  CHG  2   1  -1   3   1\n";
    const std::string path =
        dir.write("m.mol", molt_molfile("t", {{0, 0, "C"}, {1, 0, "N"}, {2, 0, "O"}},
                                        {{1, 2, 2, 0}, {2, 3, 1, 6}, {0, 2, 1, 0}, {2, 9, 1, 0}}, extra));
    // The last bond line names atom 9: passed over, as is the one naming atom 0.
    ConnectionTable t;
    ASSERT_EQ(ctab_read_file(path.c_str(), 0, &t), 0);
    EXPECT_EQ(t.header[0], "t");
    EXPECT_EQ(t.counted_atoms, 3);
    // The count comes from the counts line and includes the bonds passed over: 4 are announced,
    // but only 2 are kept.
    EXPECT_EQ(t.counted_bonds, 4);
    ASSERT_EQ(t.atoms.size(), 3u);
    EXPECT_EQ(t.atoms[1].symbol, "N");
    EXPECT_DOUBLE_EQ(t.atoms[2].x, 2.0);
    ASSERT_EQ(t.bonds.size(), 2u);
    EXPECT_EQ(t.bonds[0].order, 2);
    // Stored indices start at 0, so the file's bond 2-3 becomes 1 and 2.
    EXPECT_EQ(t.bonds[1].first, 1);
    EXPECT_EQ(t.bonds[1].second, 2);
    EXPECT_EQ(t.bonds[1].stereo, 6);
    // The alias text has 74 characters and is cut to 63.
    EXPECT_EQ(t.atoms[2].alias.size(), 63u);
    EXPECT_EQ(t.atoms[0].charge, -1);
    // Atom 2 does not appear in the charge line and keeps charge 0.
    EXPECT_EQ(t.atoms[1].charge, 0);
    EXPECT_EQ(t.atoms[2].charge, 1);
    EXPECT_TRUE(t.has_end);
}

TEST(CtabRead, BondOrdersStayAsWrittenAndStereoMayBeMissing) {
    TempDir dir;
    std::string text = molt_molfile("benzene", {{0, 0, "C"}, {1, 0, "C"}}, {{1, 2, 4, 0}});
    // Cuts the bond line from twelve columns to nine, which removes the stereo field; it must then
    // read as 0. Order 4, the aromatic bond of the format, must not be turned into single and
    // double bonds.
    text.replace(text.find("  1  2  4  0"), 12, "  1  2  4");
    const std::string path = dir.write("b.mol", text);
    ConnectionTable t;
    ASSERT_EQ(ctab_read_file(path.c_str(), 0, &t), 0);
    ASSERT_EQ(t.bonds.size(), 1u);
    EXPECT_EQ(t.bonds[0].order, 4);
    EXPECT_EQ(t.bonds[0].stereo, 0);
}

TEST(CtabRead, ShortFilesAndRejectedCountsFail) {
    TempDir dir;
    const std::string good = molt_ethanol();
    // The counts line still announces three atoms, but only one atom line is left.
    std::string short_atoms = good.substr(0, good.find("    1.2990"));  // ends after atom 1
    std::string bad_counts = good;
    // The first match is the counts line, whose bond field becomes "000", a form that CtabCounts
    // expects to be rejected.
    bad_counts.replace(bad_counts.find("  3  2"), 6, "  3000");
    // Announces two charge pairs, but the second has an atom and no value.
    std::string bad_charge = molt_molfile("c", kEthanolAtoms, kEthanolBonds, "M  CHG  2   1  -1   3\n");
    // The first three texts end before any counts line: no lines at all, two lines, and the three
    // header lines alone.
    const std::string cases[] = {"", "a\nb\n", "a\nb\nc\n", short_atoms, bad_counts, bad_charge};
    for (const std::string& c : cases) {
        const std::string path = dir.write("bad.mol", c);
        ConnectionTable t;
        EXPECT_EQ(ctab_read_file(path.c_str(), 0, &t), -1) << c;
    }
    ConnectionTable t;
    EXPECT_EQ(ctab_read_file(dir.file("missing.mol").c_str(), 0, &t), -1);
}

TEST(SdRecords, SkipAndExtract) {
    TempDir dir;
    const std::string sd = dir.write("lib.sdf", molt_sd_file());
    std::FILE* f = std::fopen(sd.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // Records are numbered from 1, so 0 is refused. Asking for record 1 must not move the file
    // position, which the ftell check confirms.
    EXPECT_EQ(sd_skip_to_record(f, 0), -1);
    EXPECT_EQ(sd_skip_to_record(f, 1), 0);
    EXPECT_EQ(std::ftell(f), 0);
    EXPECT_EQ(sd_skip_to_record(f, 3), 0);
    char first[32] = {};
    // After the skip, the next line read is the title of the wanted record.
    ASSERT_NE(std::fgets(first, sizeof first, f), nullptr);
    EXPECT_STREQ(first, "third\n");
    // The position is past the start after the read above, so the search for a fifth record begins
    // again from the first.
    std::rewind(f);
    EXPECT_EQ(sd_skip_to_record(f, 5), -1);

    const std::string part = dir.file("out/sub/rec.mol");
    // With 0 as the last argument the copy stops after "M  END"; with 1 it also takes the data
    // item and the separator. The second call uses the same handle without a rewind, so the
    // extraction must not depend on where the first one left the file.
    ASSERT_EQ(mol_extract(f, 2, part.c_str(), 0), 0);
    EXPECT_EQ(read_file(part), molt_molfile("second", kEthanolAtoms, kEthanolBonds));
    ASSERT_EQ(mol_extract(f, 2, part.c_str(), 1), 0);
    EXPECT_EQ(read_file(part), molt_molfile("second", kEthanolAtoms, kEthanolBonds) + "> <name>\nsecond\n\n$$$$\n");
    EXPECT_EQ(mol_extract(f, 0, part.c_str(), 0), -1);
    // Record 4 would begin exactly at the end of the file, after the last separator, and must fail
    // just like record 9 far beyond it.
    EXPECT_EQ(mol_extract(f, 4, part.c_str(), 0), -1);
    EXPECT_EQ(mol_extract(f, 9, part.c_str(), 0), -1);
    std::fclose(f);

    ConnectionTable t;
    // A record number picks the molecule inside an SD file; the plain molfiles above are read with
    // 0.
    ASSERT_EQ(ctab_read_file(sd.c_str(), 3, &t), 0);
    EXPECT_EQ(t.header[0], "third");
}

// --- normalised copies and InChI layers ------------------------------------------------

TEST(MolfileNormalize, EndsAliasesCrLfAndSdRecords) {
    TempDir dir;
    const std::string out = dir.file("n.mol");
    // Line ends become plain newlines, a missing end line is added, and an alias goes together
    // with its text line. In the fourth row the $$$$ separator turns into an end line, and nothing
    // is added after the "b" that follows it. Blank lines stay.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\r\nb\r\nM  END\r\n", "a\nb\nM  END\n"},
        {"a\nb\n", "a\nb\nM  END\n"},
        {"a\nA    3\nPh\nM  END\n", "a\nM  END\n"},
        {"a\nM  END\n> <x>\n1\n$$$$\nb\n", "a\nM  END\n> <x>\n1\nM  END\nb\n"},
        {"a\n\nc\n", "a\n\nc\nM  END\n"},
    };
    for (const Case& c : cases) {
        const std::string in = dir.write("in.mol", c.in);
        ASSERT_EQ(molfile_normalize(in.c_str(), out.c_str()), 0);
        EXPECT_EQ(read_file(out), c.out) << c.in;
    }
    EXPECT_EQ(molfile_normalize(dir.file("none.mol").c_str(), out.c_str()), -1);
    // The output folder does not exist and is not created, so the call fails.
    EXPECT_EQ(molfile_normalize(dir.write("in.mol", "a\n").c_str(), dir.file("no/such/dir/x").c_str()), -1);
}

TEST(StrRemoveFirst, RemovesOneOccurrence) {
    // Only the first "/b" goes and the one at the end stays. A text that does not occur and an
    // empty text both leave the string as it is.
    std::string s = "a/b/c/b";
    str_remove_first(s, "/b");
    EXPECT_EQ(s, "a/c/b");
    str_remove_first(s, "/x");
    EXPECT_EQ(s, "a/c/b");
    str_remove_first(s, "");
    EXPECT_EQ(s, "a/c/b");
}

TEST(InchiLayers, CumulativeLayers) {
    // Each layer contains the ones before it: the first ends after connections and hydrogens, the
    // second adds charge (/q, /p), the third stereo (/t, /m, /s) and the fourth isotopes (/i). The
    // last row shows that the fixed-hydrogen part from /f on belongs to none of them. Where a kind
    // is absent, the layer equals the one before.
    struct Case {
        const char* s;
        const char *l1, *l2, *l3, *l4;
    } cases[] = {
        {"InChI=1S/C2H6O/c1-2-3/h3H,2H2,1H3", "InChI=1S/C2H6O/c1-2-3/h3H,2H2,1H3",
         "InChI=1S/C2H6O/c1-2-3/h3H,2H2,1H3", "InChI=1S/C2H6O/c1-2-3/h3H,2H2,1H3",
         "InChI=1S/C2H6O/c1-2-3/h3H,2H2,1H3"},
        {"InChI=1S/C3H7NO2/c1-2(4)3(5)6/h2H,4H2,1H3,(H,5,6)/t2-/m0/s1",
         "InChI=1S/C3H7NO2/c1-2(4)3(5)6/h2H,4H2,1H3,(H,5,6)", "InChI=1S/C3H7NO2/c1-2(4)3(5)6/h2H,4H2,1H3,(H,5,6)",
         "InChI=1S/C3H7NO2/c1-2(4)3(5)6/h2H,4H2,1H3,(H,5,6)/t2-/m0/s1",
         "InChI=1S/C3H7NO2/c1-2(4)3(5)6/h2H,4H2,1H3,(H,5,6)/t2-/m0/s1"},
        {"InChI=1S/CH4O/c1-2/h2H,1H3/i1D", "InChI=1S/CH4O/c1-2/h2H,1H3", "InChI=1S/CH4O/c1-2/h2H,1H3",
         "InChI=1S/CH4O/c1-2/h2H,1H3", "InChI=1S/CH4O/c1-2/h2H,1H3/i1D"},
        {"InChI=1S/C2H3O2.Na/c1-2(3)4;/h1H3,(H,3,4);/q;+1/p-1", "InChI=1S/C2H3O2.Na/c1-2(3)4;/h1H3,(H,3,4);",
         "InChI=1S/C2H3O2.Na/c1-2(3)4;/h1H3,(H,3,4);/q;+1/p-1", "InChI=1S/C2H3O2.Na/c1-2(3)4;/h1H3,(H,3,4);/q;+1/p-1",
         "InChI=1S/C2H3O2.Na/c1-2(3)4;/h1H3,(H,3,4);/q;+1/p-1"},
        {"InChI=1/CH4/h1H4/i1+1/hD/f/h", "InChI=1/CH4/h1H4", "InChI=1/CH4/h1H4", "InChI=1/CH4/h1H4",
         "InChI=1/CH4/h1H4/i1+1/hD"},
    };
    for (const Case& c : cases) {
        std::string l1, l2, l3, l4, copy;
        ASSERT_EQ(inchi_layers(c.s, &l1, &l2, &l3, &l4, &copy), 0);
        EXPECT_EQ(l1, c.l1) << c.s;
        EXPECT_EQ(l2, c.l2) << c.s;
        EXPECT_EQ(l3, c.l3) << c.s;
        EXPECT_EQ(l4, c.l4) << c.s;
        EXPECT_EQ(copy, c.s);
    }
    std::string only;
    // Outputs that are not wanted may be null.
    EXPECT_EQ(inchi_layers("InChI=1S/CH4/h1H4", nullptr, &only, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(only, "InChI=1S/CH4/h1H4");
}

// --- InChI strings -----------------------------------------------------------------------

TEST(InchiFromMolfile, EthanolChargesAndMissingEnd) {
    TempDir dir;
    std::string inchi, aux, message;
    ASSERT_EQ(inchi_from_molfile(dir.write("e.mol", molt_ethanol()).c_str(), &inchi, &aux, &message), 0) << message;
    EXPECT_EQ(inchi, "InChI=1S/C2H6O/c1-2-3/h3H,2H2,1H3");
    std::string layer2;
    // Ethanol has no charge, stereo or isotope part, so its second layer is the whole string.
    inchi_layers(inchi, nullptr, &layer2, nullptr, nullptr, nullptr);
    EXPECT_EQ(layer2, inchi);
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(aux.rfind("AuxInfo=", 0), 0u);

    const std::string acetate = molt_molfile(
        "sodium acetate", {{0, 0, "C"}, {1.3, 0.75, "C"}, {2.6, 0, "O"}, {1.3, 2.25, "O"}, {4, 0, "Na"}},
        {{1, 2, 1, 0}, {2, 3, 2, 0}, {2, 4, 1, 0}}, "M  CHG  2   4  -1   5   1\n");
    ASSERT_EQ(inchi_from_molfile(dir.write("a.mol", acetate).c_str(), &inchi, nullptr, &message), 0) << message;
    // The two components are separated by ";": the sodium carries the +1, and /p-1 stands for the
    // proton that the acetate lacks.
    EXPECT_NE(inchi.find("/q;+1/p-1"), std::string::npos) << inchi;

    const std::string no_end = dir.write("n.mol", molt_molfile("x", kEthanolAtoms, kEthanolBonds, "", false));
    // inchi still holds the acetate string here, so the empty result checked below shows that a
    // failure clears it.
    EXPECT_EQ(inchi_from_molfile(no_end.c_str(), &inchi, &aux, &message), -1);
    EXPECT_EQ(message, "missing M  END line");
    EXPECT_EQ(inchi, "");
    // The normalised copy gets its end line and succeeds.
    const std::string fixed = dir.file("fixed.mol");
    ASSERT_EQ(molfile_normalize(no_end.c_str(), fixed.c_str()), 0);
    EXPECT_EQ(inchi_from_molfile(fixed.c_str(), &inchi, nullptr, &message), 0);
    EXPECT_EQ(inchi, "InChI=1S/C2H6O/c1-2-3/h3H,2H2,1H3");
    EXPECT_EQ(inchi_from_molfile(dir.file("none.mol").c_str(), &inchi, nullptr, &message), -1);
}

// --- zero coordinates -------------------------------------------------------------------

TEST(MolWithoutCoordinates, ZeroesTheAtomBlock) {
    TempDir dir;
    // The lines after "M  END" are there to check that the rest of the file is copied unchanged.
    const std::string text = molt_ethanol() + "> <x>\n1\n";
    const std::string in = dir.write("e.mol", text);
    const std::string out = dir.file("made/here/nostereo.mol");
    ASSERT_EQ(mol_without_coordinates(in.c_str(), out.c_str()), 0);
    const std::string copy = read_file(out);
    std::vector<std::string> a, b;
    // Splits both texts into lines so that they can be compared one by one; each text ends with a
    // newline, so no last line is lost.
    for (std::size_t p = 0, q; (q = text.find('\n', p)) != std::string::npos; p = q + 1) a.push_back(text.substr(p, q - p));
    for (std::size_t p = 0, q; (q = copy.find('\n', p)) != std::string::npos; p = q + 1) b.push_back(copy.substr(p, q - p));
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i >= 4 && i < 7) {
            // The zeros are spaced unevenly, in 10, 9 and 11 columns, but still fill the 30
            // columns of the coordinates, so the symbol and the fields after it keep their places.
            EXPECT_EQ(b[i].substr(0, 30), "    0.0000   0.0000     0.0000");
            EXPECT_EQ(b[i].substr(30), a[i].substr(30));
        } else {
            EXPECT_EQ(b[i], a[i]) << i;
        }
    }
    // Ends inside the atom block, with one of the three atoms that the counts line announces.
    const std::string inside = dir.write("short.mol", text.substr(0, text.find("    1.2990")));
    EXPECT_EQ(mol_without_coordinates(inside.c_str(), dir.file("s.mol").c_str()), -1);
    EXPECT_EQ(mol_without_coordinates(dir.file("none.mol").c_str(), dir.file("s.mol").c_str()), -1);
    // A plain file stands where a folder would be needed, so the folders for the output cannot be
    // made.
    const std::string blocker = dir.write("file", "x");
    EXPECT_EQ(mol_without_coordinates(in.c_str(), (blocker + "/sub/x.mol").c_str()), -1);
}

// --- SMILES codes ---------------------------------------------------------------------------

// The installation folder of the build, a session folder of the test and an
// ini file the test may fill.
class SmilesTest : public ::testing::Test {
protected:
    // The members have already set the environment when this runs, so the paths and the registry
    // are taken from the test's own folder. The cache is dropped first, since an earlier test may
    // have filled it from another ini file.
    void SetUp() override {
        registry_reset_cache();
        install_paths_init(&g_install_paths, "test");
        old_limit_ = smiles_time_limit_set(kSmilesTimeLimitMs);
    }
    // The time limit and the registry cache are shared by the whole process, so both are put back
    // for the tests that follow.
    void TearDown() override {
        smiles_time_limit_set(old_limit_);
        registry_reset_cache();
    }
    void use_converter(const std::string& program) {
        dir_.write("korvel.ini", std::string("[") + kSmilesConverterSection + "]\n" + kSmilesConverterKey + "=" +
                                     program + "\n");
        // A test may switch converters several times; without the reset, values cached from the
        // ini file before could still be used.
        registry_reset_cache();
    }
    // A stub converter: a shell script with body, made executable.
    std::string stub(const std::string& name, const std::string& body) {
        // The converter is started as a program of its own, so the script needs its interpreter
        // line and execute permission. In the bodies, "$2" is the output file.
        const std::string path = dir_.write(name, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // Lists what is left in the session folder. With the error code, a folder that was never
    // created gives an empty list instead of an exception.
    std::vector<std::string> session_files() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir_.file("home/MO_SESSION"), ec))
            names.push_back(e.path().filename().string());
        return names;
    }
    // Declared before the two environment settings, which use its path in their initialisers, and
    // therefore also destroyed after them.
    TempDir dir_;
    ScopedEnv home_{"ANALYSIS_HOME_D", dir_.file("home").c_str()};
    ScopedEnv ini_{"KORVEL_REGISTRY_FILE", dir_.file("korvel.ini").c_str()};
    int old_limit_ = 0;
};

TEST_F(SmilesTest, ConverterGivesTheCodesOfFileAtomOrder) {
    // Half the square root of 3, which makes the benzene ring a regular hexagon of side 1. In the
    // butenes it puts the outer carbons on opposite sides of the double bond for E (-h and h) and
    // on the same side for Z (h and h).
    const double h = 0.866;
    struct Case {
        const char* name;
        std::vector<MoltAtom> atoms;
        std::vector<MoltBond> bonds;
        std::string extra;
        const char* smiles;
    } cases[] = {
        {"ethanol", kEthanolAtoms, kEthanolBonds, "", "CCO"},
        {"acetic acid", {{0, 0, "C"}, {1.3, 0.75, "C"}, {2.6, 0, "O"}, {1.3, 2.25, "O"}},
         {{1, 2, 1, 0}, {2, 3, 2, 0}, {2, 4, 1, 0}}, "", "CC(=O)O"},
        {"benzene", {{1, 0, "C"}, {0.5, h, "C"}, {-0.5, h, "C"}, {-1, 0, "C"}, {-0.5, -h, "C"}, {0.5, -h, "C"}},
         {{1, 2, 4, 0}, {2, 3, 4, 0}, {3, 4, 4, 0}, {4, 5, 4, 0}, {5, 6, 4, 0}, {6, 1, 4, 0}}, "", "c1ccccc1"},
        {"sodium acetate", {{0, 0, "C"}, {1.3, 0.75, "C"}, {1.3, 2.25, "O"}, {2.6, 0, "O"}, {4, 0, "Na"}},
         {{1, 2, 1, 0}, {2, 3, 2, 0}, {2, 4, 1, 0}}, "M  CHG  2   4  -1   5   1\n", "CC(=O)[O-].[Na+]"},
        {"E-butene", {{0.5, -h, "C"}, {1, 0, "C"}, {2, 0, "C"}, {2.5, h, "C"}},
         {{1, 2, 1, 0}, {2, 3, 2, 0}, {3, 4, 1, 0}}, "", "C/C=C/C"},
        {"Z-butene", {{0.5, h, "C"}, {1, 0, "C"}, {2, 0, "C"}, {2.5, h, "C"}},
         {{1, 2, 1, 0}, {2, 3, 2, 0}, {3, 4, 1, 0}}, "", "C/C=C\\C"},
    };
    // No stub is set up here, so these codes come from a real conversion.
    for (const Case& c : cases) {
        const std::string path = dir_.write("in.mol", molt_molfile(c.name, c.atoms, c.bonds, c.extra));
        std::string smiles;
        EXPECT_EQ(smiles_from_molfile(path.c_str(), &smiles), 0) << c.name;
        EXPECT_EQ(smiles, c.smiles) << c.name;
    }
    // Six conversions must leave no working file behind.
    EXPECT_TRUE(session_files().empty());
}

TEST_F(SmilesTest, WedgeGivesOneChiralityMarkAndZeroCoordinatesNone) {
    // L-alanine: the alpha carbon first, the methyl on a wedge.
    auto alanine = [](int stereo) {
        // stereo goes on the bond from the alpha carbon to the methyl, atoms 1 and 3: 1 is a wedge
        // and 6 a hashed bond.
        return molt_molfile("alanine", {{0, 0, "C"}, {-1.3, 0.75, "N"}, {0, -1.5, "C"}, {1.3, 0.75, "C"},
                                        {1.3, 2.25, "O"}, {2.6, 0, "O"}},
                            {{1, 2, 1, 0}, {1, 3, 1, stereo}, {1, 4, 1, 0}, {4, 5, 2, 0}, {4, 6, 1, 0}});
    };
    // Reduces a code to its chirality mark: one @ gives "@", a single @@ gives "@@" and none gives
    // an empty string. Two separate centres also count two @ signs, but without "@@" they come out
    // as "many".
    auto marks = [](const std::string& s) {
        const bool two = s.find("@@") != std::string::npos;
        const std::size_t count = std::count(s.begin(), s.end(), '@');
        return count == 0 ? std::string() : two && count == 2 ? std::string("@@") : count == 1 ? "@" : "many";
    };
    std::string up, down, flat;
    const std::string l = dir_.write("l.mol", alanine(1));
    ASSERT_EQ(smiles_from_molfile(l.c_str(), &up), 0);
    ASSERT_EQ(smiles_from_molfile(dir_.write("d.mol", alanine(6)).c_str(), &down), 0);
    const std::string zero = dir_.file("flat.mol");
    // Only the atom block is zeroed and the bond keeps its stereo value of 1, so the missing mark
    // below is due to the coordinates alone.
    ASSERT_EQ(mol_without_coordinates(l.c_str(), zero.c_str()), 0);
    ASSERT_EQ(smiles_from_molfile(zero.c_str(), &flat), 0);
    const std::string mu = marks(up), md = marks(down);
    // Which mark belongs to the wedge is left open; the two forms must have one centre each and
    // opposite marks.
    EXPECT_TRUE((mu == "@" && md == "@@") || (mu == "@@" && md == "@")) << up << " " << down;
    EXPECT_EQ(marks(flat), "") << flat;
}

TEST_F(SmilesTest, ArgumentVectorAndFirstWord) {
    const std::string args = dir_.file("args.txt");
    // Longer than the code that is kept: of 600 characters, 511 remain.
    const std::string long_word(600, 'C');
    // The stub writes its own path and each argument on a line of its own, then puts the long word
    // and a title into the output file. Only the first word may come back as the code.
    use_converter(stub("conv", "for a in \"$0\" \"$@\"; do echo \"$a\"; done > '" + args + "'\nprintf '" + long_word +
                                   " title\\n' > \"$2\""));
    // A leading dash, blanks, quotes and a semicolon: the name must arrive as one argument,
    // neither split nor read by a shell. The call passes it relative to the working folder, yet
    // the converter must see the full path, so the dash cannot look like an option.
    const std::string odd = dir_.write("-a \"b\";c.mol", molt_ethanol());
    vexa_test::ScopedCwd cwd(dir_.path());
    std::string smiles;
    ASSERT_EQ(smiles_from_molfile("-a \"b\";c.mol", &smiles), 0);
    EXPECT_EQ(smiles, std::string(511, 'C'));
    const std::string text = read_file(args);
    std::vector<std::string> argv;
    for (std::size_t p = 0, q; (q = text.find('\n', p)) != std::string::npos; p = q + 1) argv.push_back(text.substr(p, q - p));
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[0], dir_.file("conv"));
    EXPECT_EQ(argv[1], odd);
    EXPECT_EQ(argv[2].rfind(dir_.file("home/MO_SESSION/smiles."), 0), 0u) << argv[2];
    EXPECT_EQ(argv[2].substr(argv[2].size() - 4), ".smi");
    // This bare name would pass both the prefix and the suffix check above, so it is ruled out
    // separately; something must stand between "smiles." and ".smi".
    EXPECT_NE(argv[2], dir_.file("home/MO_SESSION/smiles.smi"));
    EXPECT_TRUE(session_files().empty());
}

TEST_F(SmilesTest, FailingConvertersGiveNoCode) {
    const std::string mol = dir_.write("e.mol", molt_ethanol());
    // 200 ms, so that the hanging stub does not hold up the test for its 30 seconds.
    smiles_time_limit_set(200);
    // No output file, a good code with a failing exit status, an empty output, a good code from a
    // program that does not finish in time, and a program that does not exist. A code in the file
    // is thus not enough: the converter must also end in time and with status 0.
    const std::string cases[] = {
        stub("nothing", "exit 0"),
        stub("fails", "echo CCO > \"$2\"\nexit 1"),
        stub("empty", ": > \"$2\""),
        stub("hangs", "echo CCO > \"$2\"\nexec sleep 30"),
        dir_.file("not-there"),
    };
    for (const std::string& program : cases) {
        use_converter(program);
        // Starts with old content, so the check below shows that a failure empties the string.
        std::string smiles = "old";
        EXPECT_EQ(smiles_from_molfile(mol.c_str(), &smiles), -1) << program;
        EXPECT_EQ(smiles, "") << program;
        EXPECT_TRUE(session_files().empty()) << program;
    }
}

}  // namespace
