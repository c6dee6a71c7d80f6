// Coordinate files read into molecules: ATOM lines, atom flags, residue
// codes and the limits of the reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "chemistry/mol_lib_3.h"
#include "chemistry/mol_record_support.h"

namespace {

using molrec_test::MoleculeTest;

// One ATOM line in the layout of XPLOR-type programs (no chain column).
std::string pdb_xplor_atom(int serial, const char* name, const char* residue, int number, double x, double y,
                           double z) {
    // The widths put the atom name in column 14, the residue name in 19 and the x field in 32, and
    // the line comes to 68 characters with its newline. They are minimum widths, so a longer value
    // pushes the later columns to the right.
    char line[128];
    std::snprintf(line, sizeof line, "ATOM  %5d  %-4s %-4s %4d    %8.3f%8.3f%8.3f  1.00  0.00\n", serial, name,
                  residue, number, x, y, z);
    return line;
}

// The base class supplies the molecule, the path buffer, the directory for input files and the
// recorded message boxes; this class adds one way to turn a text into a finished read.
class PdbReadTest : public MoleculeTest {
protected:
    // Calls fresh() first, so a test can read several texts in a row without atoms left over from
    // the last one. The path goes into a member buffer because the reader can write to it, as
    // EmptyPathReadsPdbFile shows. The reader's return code is passed on unchanged.
    int read_pdb(const std::string& text, int type = kMolTypeProtein) {
        fresh();
        str_copy_n(path_, dir_.write("c.pdb", text).c_str(), sizeof path_);
        return mol_read_coordinates(mol_.get(), path_, 1, type);
    }
    std::string name(int i) const { return mol_->atom_names[i]; }
};

TEST_F(PdbReadTest, AtomLineInBothLayouts) {
    const std::string xplor = "ATOM      1  N   ALA     1      11.104   6.134  -6.504  1.00  0.00\n";
    const std::string standard =
        "ATOM      1  N   ALA A   1      11.104   6.134  -6.504  1.00  0.00           N  \n";
    for (const std::string& line : {xplor, standard}) {
        ASSERT_EQ(read_pdb(line), 0) << line;
        EXPECT_EQ(mol_->atom_count, 1);
        EXPECT_EQ(name(0), "N");
        EXPECT_EQ(mol_->atom_residue[0], 1);
        EXPECT_FLOAT_EQ(mol_->x[0], 11.104f);
        EXPECT_FLOAT_EQ(mol_->y[0], 6.134f);
        // The reader flips the sign of z: -6.504 in the file is stored as 6.504, while x and y
        // keep theirs.
        EXPECT_FLOAT_EQ(mol_->z[0], 6.504f);
        EXPECT_EQ(mol_->atom_flags[0], 0x5005u);
        // residue_codes is indexed by residue number, not by atom, so residue 1 holds the code of
        // ALA. Entry 0 is expected to be 1 although the file has no residue 0.
        EXPECT_EQ(mol_->residue_codes[1], 2);
        EXPECT_EQ(mol_->residue_codes[0], 1);
        // The slot after the last atom must hold -1 as its residue number.
        EXPECT_EQ(mol_->atom_residue[1], -1);
    }
}

// One ATOM line of the standard fixed columns with the residue name and
// the chain identifier blank, as small-molecule structures give them.
std::string pdb_blank_residue_atom(int serial, const char* name, double x, double y, double z) {
    char line[128];
    // Empty strings printed with a width become blanks, so the residue number stays in columns 23
    // to 26 and x in 31 to 38. The first letter of the atom name lands in column 78 as the
    // element.
    std::snprintf(line, sizeof line, "ATOM  %5d  %-3s %3s %1s%4d    %8.3f%8.3f%8.3f  1.00  0.00           %c  \n",
                  serial, name, "", "", 1, x, y, z, name[0]);
    return line;
}

TEST_F(PdbReadTest, BlankResidueNamesAndShortLines) {
    // Atom 2 ends after its name and atom 3 has only one coordinate. Both are dropped without
    // failing the read, and N4 moves up to index 1.
    const std::string text = pdb_blank_residue_atom(1, "C1", 1.5, -2.25, 3.0) + "ATOM      2  C2\n" +
                             "ATOM      3  N3          1      1.0\n" + pdb_blank_residue_atom(4, "N4", 4.0, 5.0, -6.0) +
                             "END\n";
    ASSERT_EQ(read_pdb(text), 0);
    ASSERT_EQ(mol_->atom_count, 2);
    EXPECT_EQ(name(0), "C1");
    EXPECT_EQ(name(1), "N4");
    EXPECT_FLOAT_EQ(mol_->x[0], 1.5f);
    EXPECT_FLOAT_EQ(mol_->x[1], 4.0f);
    EXPECT_EQ(mol_->atom_residue[0], 1);
    EXPECT_EQ(mol_->residue_codes[1], -1);  // no residue name, no residue code
}

TEST_F(PdbReadTest, LinesPassedOverAndTheEnd) {
    // Only serials 1 and 5 count as atoms. The HETATM line is passed over although its coordinates
    // are complete, and the atom after TER and END is not read.
    const std::string text = "REMARK a remark line\n" + pdb_xplor_atom(1, "N", "ALA", 1, 1, 2, 3) +
                             "HETATM    2  O   HOH     9       1.000   1.000   1.000  1.00  0.00\n"
                             "ATOM      3  CA  ALA     1   1.0 2.0 3.0\n" +  // five items, four gaps
                             // a chain column, and a coordinate column that is no number
                             "ATOM      3  CA  ALA A   1      11.104   6.1x4  -6.504  1.00  0.00\n" +
                             pdb_xplor_atom(4, "QB", "ALA", 1, 4, 4, 4) + pdb_xplor_atom(5, "CB", "ALA", 1, 5, 5, 5) +
                             "TER\n" + "END\n" + pdb_xplor_atom(6, "C", "ALA", 1, 6, 6, 6);
    ASSERT_EQ(read_pdb(text), 0);
    ASSERT_EQ(mol_->atom_count, 2);
    EXPECT_EQ(name(0), "N");
    EXPECT_EQ(name(1), "CB");  // the pseudo-atom's slot was taken by the next atom
    EXPECT_FLOAT_EQ(mol_->x[1], 5.0f);
}

TEST_F(PdbReadTest, CrLfLinesReadLikeLf) {
    std::string text = pdb_xplor_atom(1, "N", "GLY", 1, 1, 2, 3) + pdb_xplor_atom(2, "CA", "GLY", 1, 1, 2, 3);
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_EQ(read_pdb(crlf), 0);
    EXPECT_EQ(mol_->atom_count, 2);
    EXPECT_EQ(name(1), "CA");
    EXPECT_EQ(mol_->residue_codes[1], 1);
}

TEST_F(PdbReadTest, EmptyPathReadsPdbFile) {
    dir_.write("pdb.file", pdb_xplor_atom(1, "N", "GLY", 1, 1, 2, 3));
    fresh();
    // The reader writes the default name into the caller's buffer, so it has to be writable and
    // large enough. The name is relative, so the file is found only if dir_ is the working
    // directory.
    char empty[kFileNameSize] = "";
    EXPECT_EQ(mol_read_coordinates(mol_.get(), empty, 1, kMolTypeProtein), 0);
    EXPECT_STREQ(empty, "pdb.file");
    EXPECT_EQ(mol_->atom_count, 1);
}

TEST_F(PdbReadTest, AtomFlagsByName) {
    struct Case {
        const char* name;
        int type;
        unsigned flags;
    };
    // Each row has bit 0x1. The carbon rows share 0x2000, the nitrogen rows 0x4000 and the oxygen
    // rows 0x8000. CA differs from CB by 0x1004 (0x3005 against 0x2001). The digit's place matters
    // too: HB2 gives 0x803 but 1HB only 0x3.
    const std::vector<Case> cases = {
        {"CA", 1, 0x3005},  {"C", 1, 0x3005},   {"O", 1, 0x8005},   {"HN", 1, 0x8F},    {"HA", 1, 0x4F},
        {"HB2", 1, 0x803},  {"1HB", 1, 0x3},    {"CB", 1, 0x2001},  {"SG", 1, 0x10001}, {"NZ", 1, 0x4001},
        {"OH", 1, 0x8003},  {"P", 2, 0x21005},  {"H5'", 2, 0xF},    {"N1", 2, 0x4001},  {"C1'", 2, 0x3005},
        {"O1P", 2, 0x9005}, {"C1*", 2, 0x3005},
    };
    for (const Case& c : cases) {
        // The residue name is fixed for each type, so within a type only the atom name can change
        // the flags.
        const char* residue = c.type == 1 ? "ALA" : "CYT";
        ASSERT_EQ(read_pdb(pdb_xplor_atom(1, c.name, residue, 1, 0, 0, 0), c.type), 0) << c.name;
        EXPECT_EQ(mol_->atom_flags[0], c.flags) << c.name;
    }
}

TEST(ResidueCodes, NamesAndCodes) {
    struct Case {
        const char* name;
        int type;
        int code;
    };
    // The type picks the table: A is 22 for type 2, while ALA is known to type 1 only. Lower-case
    // p is a code of its own and lower-case ala is unknown, so case must not be folded. U and PUR
    // share 26.
    const std::vector<Case> cases = {
        {"GLY", 1, 1},  {"ALA", 1, 2},  {"GLP", 1, 21}, {"MET", 1, 20}, {"TIP3", 1, -1}, {"HOH", 1, -1},
        {"p", 1, 21},   {"G", 1, 1},    {"U", 2, 26},   {"A", 2, 22},   {"ALA", 2, -1},  {"ala", 1, -1},
        {"ADE", 2, 22}, {"PUR", 2, 26}, {"CYT", 1, -1}, {"GLY", 8, -1},
    };
    for (const Case& c : cases) {
        const std::string n = c.name;
        // The length of the name picks the lookup, so a single letter never reaches the
        // three-letter function.
        const int code = n.size() >= 2 ? residue_code_3letter(c.name, c.type) : residue_code_1letter(c.name, c.type);
        EXPECT_EQ(code, c.code) << c.name << " type " << c.type;
    }
    EXPECT_STREQ(residue_name(0), "   ");
    EXPECT_STREQ(residue_name(2), "ALA");
    EXPECT_STREQ(residue_name(26), "PUR");
    // The tables are not inverses: code 27 prints as TIP3, but looking up TIP3 with type 1 gives
    // -1.
    EXPECT_STREQ(residue_name(27), "TIP3");
    EXPECT_STREQ(residue_name(28), "***");
    // Codes out of range, negative ones included, give an empty string, so the result can still be
    // used as text.
    EXPECT_STREQ(residue_name(256), "");
    EXPECT_STREQ(residue_name(300), "");
    EXPECT_STREQ(residue_name(-1), "");
}

TEST_F(PdbReadTest, ResidueCodeFromALaterAtomOfTheResidue) {
    // An unknown residue name keeps -1; a later atom of the same residue
    // number tries again.
    const std::string text = pdb_xplor_atom(1, "OH2", "TIP3", 1, 0, 0, 0) + pdb_xplor_atom(2, "N", "GLY", 1, 0, 0, 0);
    ASSERT_EQ(read_pdb(text), 0);
    EXPECT_EQ(mol_->residue_codes[1], 1);
    ASSERT_EQ(read_pdb(pdb_xplor_atom(1, "OH2", "HOH", 3, 0, 0, 0)), 0);
    EXPECT_EQ(mol_->residue_codes[3], -1);
    // With nothing recognised, first_residue ends one past the residue number that was read: 3 +
    // 1.
    EXPECT_EQ(mol_->first_residue, 4);  // no recognised residue
}

TEST_F(PdbReadTest, LimitsAndFailures) {
    std::string many;
    // Eight atoms share each residue, so the numbers end at 1 + 6142 / 8 = 768, below the residue
    // limit, and only the atom count is tested.
    for (int i = 0; i < 6143; ++i) many += pdb_xplor_atom(i + 1, "CA", "GLY", 1 + i / 8, 0, 0, 0);
    ASSERT_EQ(read_pdb(many), 0);
    EXPECT_EQ(mol_->atom_count, 6143);
    // Residue 800 is allowed, so the failure comes from atom 6144 alone.
    EXPECT_EQ(read_pdb(many + pdb_xplor_atom(6144, "C", "GLY", 800, 0, 0, 0)), -1);

    // Residue numbers are accepted up to 1023; 1024 and negative numbers fail the whole read.
    EXPECT_EQ(read_pdb(pdb_xplor_atom(1, "N", "GLY", 1024, 0, 0, 0)), -1);
    EXPECT_EQ(read_pdb(pdb_xplor_atom(1, "N", "GLY", 1023, 0, 0, 0)), 0);
    EXPECT_EQ(read_pdb(pdb_xplor_atom(1, "N", "GLY", -3, 0, 0, 0)), -1);
    EXPECT_EQ(read_pdb("REMARK nothing\nEND\n"), -1);
    // Bad content is reported by the return code alone; of the failures here, only the missing
    // file below brings up a message box.
    EXPECT_TRUE(boxes().empty());

    fresh();
    str_copy_n(path_, dir_.file("missing.pdb").c_str(), sizeof path_);
    EXPECT_EQ(mol_read_coordinates(mol_.get(), path_, 1, kMolTypeProtein), -2);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].rfind("I/O ERROR 2:", 0), 0u) << boxes()[0];
    EXPECT_NE(boxes()[0].find("missing.pdb"), std::string::npos);
}

// Reads each file twice, once directly and once through mol_read_coordinates, and expects the same
// code, counts and messages. Comparing with c.rc as well stops two equal but wrong results from
// passing.
TEST_F(PdbReadTest, MolAndSdTypesGoToTheMolfileReader) {
    const std::string mol = molrec_test::record("triad", molrec_test::kTriad, molrec_test::kTriadBonds);
    const std::string mol_file = dir_.write("t.mol", mol);
    const std::string sd_file = dir_.write("t.sdf", molrec_test::sd_entry(mol, "name", "triad"));
    // The counts line gives 0 atoms and 0 bonds, which the reader answers with -1.
    const std::string empty = dir_.write("empty.mol", "t\n p\n\n  0  0\nM  END\n");
    struct Case {
        std::string path;
        int type, rc;
    } cases[] = {
        {mol_file, kMolTypeMolFile, 0},     {sd_file + ":1", kMolTypeSdFile, 0},
        {sd_file + ":9", kMolTypeSdFile, -2}, {dir_.file("missing.mol"), kMolTypeMolFile, -2},
        {empty, kMolTypeMolFile, -1},
    };
    for (const Case& c : cases) {
        fresh();
        boxes().clear();
        str_copy_n(path_, c.path.c_str(), sizeof path_);
        const int direct = mol_read_molfile(mol_.get(), path_, 1, c.type);
        const int atoms = mol_->atom_count, bonds = mol_->bond_count;
        const std::vector<std::string> messages = boxes();
        // The second read needs the same starting state as the first: a fresh molecule, no
        // messages and the path copied again, since a reader may change the buffer.
        fresh();
        boxes().clear();
        str_copy_n(path_, c.path.c_str(), sizeof path_);
        EXPECT_EQ(mol_read_coordinates(mol_.get(), path_, 1, c.type), direct) << c.path;
        EXPECT_EQ(direct, c.rc) << c.path;
        EXPECT_EQ(mol_->atom_count, atoms) << c.path;
        EXPECT_EQ(mol_->bond_count, bonds) << c.path;
        EXPECT_EQ(boxes(), messages) << c.path;
    }
}

}  // namespace
