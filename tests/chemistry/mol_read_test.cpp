// MOL records read into molecules: the counts line, atom names and element
// flags, bond kinds with order and stereo bits, aromatic rings resolved for
// drawing, aliases, charges and the reader's messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chemistry/mol_file.h"
#include "chemistry/mol_lib_3.h"
#include "chemistry/mol_record.h"
#include "chemistry/mol_record_support.h"
#include "toolkit/prompts.h"

namespace {

using molrec_test::Atom;
using molrec_test::Bond;
using molrec_test::MoleculeTest;
using molrec_test::record;

// Both texts are compared whole with the captured message boxes, so a change of wording or
// punctuation in the reader fails these tests.
constexpr char kCountsMessage[] = "Error reading MOL file (count line, 4th line in MOL file)";
constexpr char kHeaderMessage[] = "Error reading MOL file (header block, first three rows in MOLfile)";

// Each line is 36 characters and a newline. Later cases cut this text with substr(0, 36), which
// leaves one atom line without its line end where the counts line announces three.
const char kTriadAtoms[] =
    "    0.0000    0.0000    0.0000 C   0\n"
    "    1.3000    0.7000    0.0000 C   0\n"
    "    2.6000    0.0000    0.0000 O   0\n";

// The counts line is read as columns three wide. A bond count of zero passes as "  0" but is
// refused as "000", as "0  " or left blank; a refusal gives -2 and one message box. Leading zeros
// by themselves do no harm, since "003002" reads as 3 atoms and 2 bonds.
TEST_F(MoleculeTest, CountsLineFields) {
    struct Case {
        const char* counts;
        int rc, bonds;
    } cases[] = {
        {"  3  2", 0, 2}, {"003002", 0, 2}, {"  3  0", 0, 0}, {"  3000", -2, 0}, {"  30  ", -2, 0}, {"  3   ", -2, 0},
    };
    for (const Case& c : cases) {
        // The captured boxes live in a static vector that read_text does not empty, so a message
        // from one case would otherwise be counted in the next.
        boxes().clear();
        std::string text = std::string("t\n p\n\n") + c.counts + "  0  0  0  0  0  0  0  0999 V2000\n" + kTriadAtoms;
        // Bond lines are added only when the case announces them; a mismatch would raise the
        // reader's bond-count message and break the check for no boxes.
        if (c.bonds) text += "  1  2  1  0\n  2  3  1  0\n";
        ASSERT_EQ(read_text(text + "M  END\n"), c.rc) << c.counts;
        if (c.rc == 0) {
            EXPECT_EQ(mol_->atom_count, 3) << c.counts;
            EXPECT_EQ(mol_->bond_count, c.bonds) << c.counts;
            EXPECT_TRUE(boxes().empty()) << c.counts;
        } else {
            EXPECT_EQ(boxes(), std::vector<std::string>{kCountsMessage}) << c.counts;
        }
    }
    boxes().clear();
    // Three header lines with nothing after them count as a complete header, so the complaint is
    // about the counts line. A text of only two lines gives the header message instead.
    EXPECT_EQ(read_text("t\n p\n\n"), -2);
    EXPECT_EQ(boxes(), std::vector<std::string>{kCountsMessage});
}

TEST_F(MoleculeTest, AtomNamesElementFlagsAndResidue) {
    const std::vector<Atom> atoms = {{0, 0, 1.5, "C"},  {1, 0, 0, "C"},  {2, 0, 0, "O"},  {3, 0, 0, "H"},
                                     {4, 0, 0, "N"},    {5, 0, 0, "Na"}, {6, 0, 0, "I"},  {7, 0, 0, "Cl"},
                                     {8, 0, 0, "Br"},   {9, 0, 0, "F"},  {10, 0, 0, "S"}, {11, 0, 0, "P"},
                                     {12, 0, 0, "B"}};
    ASSERT_EQ(read_text(record("atoms", atoms, {})), 0);
    const Molecule& m = *mol_;
    const std::vector<std::string> names = {"C1", "C2", "O3", "H4", "N5", "N6", "I", "Cl7", "Br8", "F9", "S10",
                                            "P11", "B"};
    const std::vector<std::uint32_t> flags = {0x2001, 0x2001, 0x8001,   0x3,     0x4001,  0x4001, 0x1,
                                              0x40001, 0x100001, 0x80001, 0x10001, 0x20001, 0x1};
    ASSERT_EQ(m.atom_count, 13);
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(m.atom_names[i], names[i]) << i;
        EXPECT_EQ(m.atom_flags[i], flags[i]) << i;
        EXPECT_EQ(m.atom_residue[i], 1) << i;
        EXPECT_EQ(m.charges[i], 0) << i;
    }
    // The entry just past the last atom holds -1 as an end mark. residue_codes is closed in the
    // same way after its single residue.
    EXPECT_EQ(m.atom_residue[13], -1);
    // The reader turns the sign of z: 1.5 in the file is stored as -1.5, while x is kept as
    // written.
    EXPECT_FLOAT_EQ(m.z[0], -1.5f);
    EXPECT_FLOAT_EQ(m.x[12], 12.0f);
    EXPECT_EQ(m.residue_codes[0], 1);
    EXPECT_EQ(m.residue_codes[1], -1);
    EXPECT_EQ(m.type, kMolTypeMolFile);
    // One atom with a z other than zero is enough to make the dimension 4; a flat record gives 2.
    EXPECT_EQ(m.dimension, 4);
}

// Each bond gets a bit for its element pair, one for its order and, in flat molecules only, one
// for its stereo mark. The lines that add no bond stand before the last good line, so that line
// must land at index 5 without leaving gaps.
TEST_F(MoleculeTest, BondKindsOrdersAndStereo) {
    std::vector<Atom> atoms = {{0, 0, 0, "C"}, {1, 0, 0, "O"}, {2, 0, 0, "C"},
                               {3, 0, 0, "C"}, {4, 0, 0, "C"}, {5, 0, 0, "C"}};
    // Lines that add no bond: no order, atom 0, an atom past the count.
    const std::string skipped = "  1  6\n  0  1  1  0\n  1  9  1  0\n";
    const std::string bonds =
        "  1  2  1  0\n  2  3  2  0\n  3  4  3  1\n  4  5  5  4\n  5  6  1  6\n" + skipped + "  1  3  1\n";
    auto file = [&](const std::vector<Atom>& a) {
        std::string s = record("bonds", a, {});
        // The first match starts at the bond count, directly after the atom count. The six
        // characters replaced cover that count and the field behind it, so the bonds inserted by
        // hand agree with the announced number and no message appears.
        s.replace(s.find("  0  0  0  0  0"), 6, "  6  6");  // the counts as for six bonds
        return s.replace(s.find("M  END"), 0, bonds);
    };
    ASSERT_EQ(read_text(file(atoms)), 0);
    EXPECT_TRUE(boxes().empty());
    ASSERT_EQ(mol_->bond_count, 6);
    EXPECT_EQ(mol_->dimension, 2);
    // Bits 29, 30 and 31 stand for orders 1, 2 and 3. Bit 28 says the pair is stored in reverse,
    // as for the O-C bond at index 1. Stereo 1, 4 and 6 give bits 35, 34 and 33. The order 5 of
    // bond 3 sets no order bit, so only its C-C bit 4 and its stereo bit remain.
    const std::vector<std::vector<int>> flat = {{7, 29}, {7, 28, 30}, {4, 31, 35}, {4, 34}, {4, 29, 33}, {4, 29}};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(bits_of(k), flat[k]) << k;
    // Atom numbers count from 1 in the file and from 0 in bond_atoms: the line "2 3" is stored as
    // 1 and 2.
    EXPECT_EQ(mol_->bond_atoms[1].first, 1);
    EXPECT_EQ(mol_->bond_atoms[1].second, 2);
    EXPECT_EQ(mol_->bond_atoms[5].second, 2);

    // Lifting a single atom out of the plane turns the molecule into a 3D one. The same bonds then
    // lose bits 33, 34 and 35 and keep their other bits.
    atoms[4].z = 0.5;
    ASSERT_EQ(read_text(file(atoms)), 0);
    EXPECT_EQ(mol_->dimension, 4);
    const std::vector<std::vector<int>> deep = {{7, 29}, {7, 28, 30}, {4, 31}, {4}, {4, 29}, {4, 29}};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(bits_of(k), deep[k]) << k;

    // Within 0.0001 of zero stays flat.
    atoms[4].z = 0.0001;
    ASSERT_EQ(read_text(file(atoms)), 0);
    EXPECT_EQ(mol_->dimension, 2);
}

// Each pair kind has one forward direction, and bit 28 marks a bond written the other way round:
// C-N gives 5, N-C gives 5 and 28. For kind 36 phosphorus comes first, so it is C-P that carries
// bit 28. S-H, C-I and H-H have no kind and keep only the order bit.
TEST_F(MoleculeTest, ElementPairKinds) {
    const std::vector<Atom> atoms = {{0, 0, 0, "C"}, {0, 0, 0, "N"}, {0, 0, 0, "S"}, {0, 0, 0, "P"},
                                     {0, 0, 0, "H"}, {0, 0, 0, "O"}, {0, 0, 0, "F"}, {0, 0, 0, "Br"},
                                     {0, 0, 0, "Cl"}, {0, 0, 0, "I"}};
    struct Case {
        int a, b;
        std::vector<int> bits;  // beside the single-bond bit 29
    } cases[] = {
        {1, 2, {5}},      {2, 1, {5, 28}},  {1, 3, {8}},  {4, 6, {9}},  {6, 4, {9, 28}}, {1, 5, {10}}, {2, 5, {11}},
        {6, 5, {12}},     {2, 2, {17}},     {2, 6, {18}}, {1, 8, {19}}, {4, 3, {20}},     {4, 2, {21}}, {1, 9, {22}},
        {3, 3, {23}},     {3, 6, {24}},     {3, 2, {25}}, {4, 7, {26}}, {1, 7, {27}},     {4, 1, {36}}, {1, 4, {28, 36}},
        {3, 5, {}},       {1, 10, {}},      {5, 5, {}},
    };
    std::vector<Bond> bonds;
    for (const Case& c : cases) bonds.push_back({c.a, c.b, 1, 0});
    ASSERT_EQ(read_text(record("pairs", atoms, bonds)), 0);
    ASSERT_EQ(mol_->bond_count, static_cast<int>(bonds.size()));
    for (std::size_t k = 0; k < bonds.size(); ++k) {
        std::vector<int> want = cases[k].bits;
        want.push_back(29);
        // bits_of lists bits in ascending order, and bit 36 belongs after the added 29: {28, 36}
        // must become {28, 29, 36}.
        std::sort(want.begin(), want.end());
        EXPECT_EQ(bits_of(static_cast<int>(k)), want) << cases[k].a << "-" << cases[k].b;
    }
}

// Ring of n atoms, bonds i-(i+1) and n-1 in ring order, all order 4.
std::string aromatic_ring(const std::vector<const char*>& symbols) {
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;
    const int n = static_cast<int>(symbols.size());
    for (int i = 0; i < n; ++i) {
        // z stays 0, which keeps the ring flat. The x and y values only keep the atoms apart and
        // do not draw a real ring.
        atoms.push_back({static_cast<double>(i), static_cast<double>(i % 2), 0, symbols[i]});
        bonds.push_back({i + 1, i + 1 < n ? i + 2 : 1, 4, 0});
    }
    return record("ring", atoms, bonds);
}

// The reader replaces file order 4 with alternating single and double bonds. Six-rings start with
// a double bond. In five-rings starting with O or S, both bonds at that atom, the first and the
// last, are single, and the doubles fall on bonds 1 and 3. With N first, the doubles are bonds 0
// and 2 and the ring closes with two singles.
TEST_F(MoleculeTest, AromaticRingsAlternate) {
    const std::vector<int> six = {30, 29, 30, 29, 30, 29};
    const std::vector<int> five = {29, 30, 29, 30, 29};
    struct Case {
        const char* name;
        std::vector<const char*> ring;
        std::vector<int> orders;
    } cases[] = {
        {"benzene", {"C", "C", "C", "C", "C", "C"}, six},
        {"pyridine", {"N", "C", "C", "C", "C", "C"}, six},
        {"furan", {"O", "C", "C", "C", "C"}, five},
        {"thiophene", {"S", "C", "C", "C", "C"}, five},
        {"pyrrole-like N first", {"N", "C", "C", "C", "C"}, {30, 29, 30, 29, 29}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(read_text(aromatic_ring(c.ring)), 0) << c.name;
        ASSERT_EQ(mol_->bond_count, static_cast<int>(c.orders.size())) << c.name;
        for (int k = 0; k < mol_->bond_count; ++k) {
            SCOPED_TRACE(std::string(c.name) + " bond " + std::to_string(k));
            EXPECT_EQ(bit(k, c.orders[k]), true);
            // The two order bits add up to 59, so 59 - 29 gives 30 and 59 - 30 gives 29.
            EXPECT_FALSE(bit(k, 59 - c.orders[k]));  // not the other order
            // The working aromatic bit must be gone once an order has been chosen, while a
            // separate bit still records that the file called the bond aromatic.
            EXPECT_FALSE(bit(k, kBondAromatic));
            EXPECT_TRUE(bit(k, kBondFileAromatic));
        }
    }
}

// Both records join the nitrogen to the same three atoms. They differ only in which atom each line
// names first, and that alone decides whether the aromatic bond becomes single or double.
TEST_F(MoleculeTest, NitrogenStartingThreeBondsMakesItsAromaticBondSingle) {
    // N-C aromatic with the nitrogen the first atom of three bonds.
    const std::vector<Atom> atoms = {{0, 0, 0, "N"}, {1, 0, 0, "C"}, {0, 1, 0, "C"}, {1, 1, 0, "C"}};
    ASSERT_EQ(read_text(record("n3", atoms, {{1, 2, 4, 0}, {1, 3, 1, 0}, {1, 4, 1, 0}})), 0);
    EXPECT_TRUE(bit(0, kBondSingle));
    EXPECT_FALSE(bit(0, kBondDouble));
    // One bond from the nitrogen: double.
    ASSERT_EQ(read_text(record("n1", atoms, {{1, 2, 4, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}})), 0);
    EXPECT_TRUE(bit(0, kBondDouble));
}

// An alias takes two lines, the atom number and then the text that replaces the name. Text of 80
// characters is cut to 63, which leaves room for the ending null in a 64-byte name. Atom 9 does
// not exist here, so its alias and its charge are passed over without an error.
TEST_F(MoleculeTest, AliasesAndCharges) {
    const std::string long_alias(80, 'x');
    const std::string aliases = "A    3\nPh\nA    1\n" + long_alias + "\nA    9\nNone\n";
    std::string text = record("alias", molrec_test::kTriad, molrec_test::kTriadBonds);
    text.replace(text.find("M  END"), 0, aliases + "M  CHG  2   1  -1   3   1\nM  CHG  1   9   2\n");
    ASSERT_EQ(read_text(text), 0);
    EXPECT_STREQ(mol_->atom_names[2], "Ph");
    EXPECT_EQ(mol_->atom_names[0], std::string(63, 'x'));
    EXPECT_STREQ(mol_->atom_names[1], "C2");
    EXPECT_EQ(mol_->charges[0], -1);
    EXPECT_EQ(mol_->charges[1], 0);
    EXPECT_EQ(mol_->charges[2], 1);
    // The check runs over the whole array, so a charge for atom 9 written to index 8 would be
    // noticed.
    for (int i = 3; i < kMolMaxPoints; ++i) ASSERT_EQ(mol_->charges[i], 0);

    // A missing pair: -1, with atoms and bonds read.
    text = record("short", molrec_test::kTriad, molrec_test::kTriadBonds, "M  CHG  2   1  -1\n");
    EXPECT_EQ(read_text(text), -1);
    EXPECT_EQ(mol_->atom_count, 3);
    EXPECT_EQ(mol_->bond_count, 2);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(MoleculeTest, EndLinesCloseTheBlocks) {
    // "M  END" right after the bonds ends the bond block; in an SD record
    // "$$$$" after it ends the property lines.
    const std::string sd = molrec_test::sd_entry(record("one", molrec_test::kTriad, molrec_test::kTriadBonds), "n",
                                                 "one") +
                           molrec_test::sd_entry(record("two", molrec_test::kTriad, {}), "n", "two");
    // The suffix ":1" picks the record. Record one has two bonds and record two has none, so the
    // bond count shows which one was read.
    ASSERT_EQ(read(dir_.write("e.sdf", sd) + ":1", kMolTypeSdFile), 0);
    EXPECT_EQ(mol_->bond_count, 2);
    EXPECT_EQ(mol_->atom_count, 3);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(MoleculeTest, ReaderMessagesAndResults) {
    // Two bonds announced, one readable: the count message, reading goes on.
    std::string text = record("count", molrec_test::kTriad, molrec_test::kTriadBonds);
    // Atom 9 is past the three atoms, so this line is dropped: 2 bonds are announced and 1 is
    // found. The mismatch is reported but does not fail the read.
    text.replace(text.find("  2  3  1  0"), 12, "  2  9  1  0");
    EXPECT_EQ(read_text(text), 0);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Error: count line says 2 bonds, 1 found"});
    EXPECT_EQ(mol_->bond_count, 1);

    // A result of -2 comes with a message here, whereas -1 is silent. An atom count of zero and an
    // atom block that ends too early both give -1.
    struct Case {
        std::string text;
        int rc;
        const char* message;
    } cases[] = {
        {"title\nprogram\n", -2, kHeaderMessage},
        {"", -2, kHeaderMessage},
        {"t\n p\n\n  0  0  0  0  0  0  0  0999 V2000\nM  END\n", -1, nullptr},
        {"t\n p\n\n  3  0  0  0  0  0  0  0999 V2000\n" + std::string(kTriadAtoms).substr(0, 36), -1, nullptr},
    };
    for (const Case& c : cases) {
        boxes().clear();
        EXPECT_EQ(read_text(c.text), c.rc) << c.text;
        EXPECT_EQ(boxes(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{}) << c.text;
    }

    boxes().clear();
    const std::string missing = dir_.file("missing.mol");
    EXPECT_EQ(read(missing), -2);
    ASSERT_EQ(boxes().size(), 1u);
    // rfind with position 0 can match only at the start, so this tests how the message begins.
    EXPECT_EQ(boxes()[0].rfind("I/O ERROR 2:", 0), 0u) << boxes()[0];
    EXPECT_NE(boxes()[0].find("missing.mol"), std::string::npos) << boxes()[0];
}

// A carriage return must not end up in stored text: the alias has to be exactly "OH", and the
// charge line behind it must still be read.
TEST_F(MoleculeTest, CrLfLinesAndTheDefaultName) {
    std::string text = record("crlf", molrec_test::kTriad, molrec_test::kTriadBonds, "A    2\nOH\nM  CHG  1   3  -1\n");
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_EQ(read_text(crlf), 0);
    EXPECT_EQ(mol_->bond_count, 2);
    EXPECT_STREQ(mol_->atom_names[1], "OH");
    EXPECT_EQ(mol_->charges[2], -1);

    // An empty path reads "test.mol" of the working directory.
    dir_.write("test.mol", text);
    fresh();
    // The reader writes the default name into this buffer, so it must be writable and of full
    // file-name size, not a literal.
    char empty[kFileNameSize] = "";
    EXPECT_EQ(mol_read_molfile(mol_.get(), empty, 1, kMolTypeMolFile), 0);
    EXPECT_STREQ(empty, "test.mol");
    EXPECT_EQ(mol_->atom_count, 3);
}

// Bond lines are read up to "M  END" whatever the counts line says; here it announces 0. Repeated
// lines for the same pair are kept as separate bonds, and going over the limit still returns 0,
// with only the count mismatch reported.
TEST_F(MoleculeTest, BondsPastTheLimitArePassedOver) {
    // 6,150 bond lines between two atoms: 6,144 are kept.
    std::string text = record("many", {{0, 0, 0, "C"}, {1, 0, 0, "C"}}, {});
    std::string bonds;
    for (int k = 0; k < 6150; ++k) bonds += "  1  2  1  0\n";
    text.replace(text.find("M  END"), 0, bonds);
    EXPECT_EQ(read_text(text), 0);
    EXPECT_EQ(mol_->bond_count, kMolMaxBonds);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Error: count line says 0 bonds, 6144 found"});
}

// --- the file question and closing the file ---------------------------------------------

// The file-name question as the readers put it: each call is recorded as
// "prompt|proposal|writing"; the answer replaces the proposal ("" keeps it,
// "-" cancels).
std::vector<std::string> g_molask_seen;
std::string g_molask_answer;

// Returns 0 for cancel and 1 for accept. name carries the proposal in and the answer out, cut to
// length if need be; it is recorded before it can be overwritten.
int molask_output_file(const char* prompt, char* name, int length, int*, int writing) {
    g_molask_seen.push_back(std::string(prompt) + "|" + name + "|" + std::to_string(writing));
    if (g_molask_answer == "-") return 0;
    if (!g_molask_answer.empty()) std::snprintf(name, static_cast<std::size_t>(length), "%s", g_molask_answer.c_str());
    return 1;
}

TEST_F(MoleculeTest, AskingForTheFileProposesThePathAndFillsTheBuffer) {
    PromptTable table = prompts_registered();
    table.ask_output_file = molask_output_file;
    // prompts_register hands back the table it replaces. Only the file question is changed in the
    // copy, and the old table is registered again after the loop.
    const PromptTable old = prompts_register(table);
    const std::string mol = dir_.write("asked.mol", record("asked", molrec_test::kTriad, molrec_test::kTriadBonds));
    const std::string pdb =
        dir_.write("asked.pdb", "ATOM      1  N   ALA     1      11.104   6.134  -6.504  1.00  0.00\n");
    // Only the second record has bonds, so a count of 2 proves that ":2" survived the question.
    const std::string sd =
        dir_.write("asked.sdf", molrec_test::sd_entry(record("a", molrec_test::kTriad, {}), "n", "a") +
                                    molrec_test::sd_entry(record("b", molrec_test::kTriad, molrec_test::kTriadBonds),
                                                          "n", "b"));
    struct Case {
        std::string path, answer;
        int type, rc;
        std::string proposed, buffer_after;
        int bonds;
    } cases[] = {
        {"other.mol", mol, kMolTypeMolFile, 0, "other.mol", mol, 2},
        {"", mol, kMolTypeMolFile, 0, "test.mol", mol, 2},
        {"", pdb, kMolTypeProtein, 0, "pdb.file", pdb, 0},
        // A record reference proposes its file and keeps the record.
        {sd + ":2", "", kMolTypeSdFile, 0, sd, sd + ":2", 2},
        {mol, "-", kMolTypeMolFile, -2, mol, mol, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " answered " + c.answer);
        g_molask_seen.clear();
        g_molask_answer = c.answer;
        boxes().clear();
        fresh();
        str_copy_n(path_, c.path.c_str(), sizeof path_);
        // The third argument 0 makes the reader ask for the file; 1 takes the path as given.
        EXPECT_EQ(mol_read_coordinates(mol_.get(), path_, 0, c.type), c.rc);
        EXPECT_EQ(g_molask_seen, std::vector<std::string>{"Requires a molecular coordinate file|" + c.proposed + "|0"});
        EXPECT_EQ(path_, c.buffer_after);
        if (c.rc == 0) {
            EXPECT_EQ(mol_->bond_count, c.bonds);
            if (c.type == kMolTypeSdFile) {
                EXPECT_EQ(mol_->sd_record, 2);
            }
            EXPECT_TRUE(boxes().empty());
        } else {
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_EQ(boxes()[0].rfind("I/O ERROR 2:", 0), 0u) << boxes()[0];
        }
    }
    prompts_register(old);
}

int molfd_open_count() {
    int n = 0;
    // The iterator's own descriptor is listed too. It is part of every count, so it cancels out
    // when two counts are compared.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

// Each case leaves a reader by a different outcome, and the number of open descriptors must be the
// same afterwards. A descriptor left open would also raise the count for the cases that follow it.
TEST_F(MoleculeTest, EveryReturnOfTheReadersClosesTheFile) {
    const std::string triad = record("triad", molrec_test::kTriad, molrec_test::kTriadBonds);
    const std::string pdb_n = "ATOM      1  N   ALA     1      11.104   6.134  -6.504  1.00  0.00\n";
    // 6,144 atoms are as many as the per-atom arrays have entries; the expected result is -1.
    std::string pdb_full;
    for (int i = 0; i < 6144; ++i) pdb_full += pdb_n;
    std::string pdb_1024 = pdb_n;
    // The old and the new text are both nine characters long, so the coordinates behind them stay
    // in their fixed columns.
    pdb_1024.replace(pdb_1024.find("ALA     1"), 9, "ALA  1024");
    std::string one_bond_short = triad;
    one_bond_short.replace(one_bond_short.find("  2  3  1  0"), 12, "  2  9  1  0");
    std::string pdb_negative = pdb_n;
    pdb_negative.replace(pdb_negative.find("ALA     1"), 9, "ALA    -3");
    struct Case {
        const char* name;
        std::string text;
        int type, rc;
        const char* suffix;
    } cases[] = {
        {"whole.mol", triad, kMolTypeMolFile, 0, ""},
        {"header.mol", "title\n", kMolTypeMolFile, -2, ""},
        {"counts.mol", "t\n p\n\n  3000\n", kMolTypeMolFile, -2, ""},
        {"atoms.mol", "t\n p\n\n  3  0\n" + std::string(kTriadAtoms).substr(0, 36), kMolTypeMolFile, -1, ""},
        {"charge.mol", record("q", molrec_test::kTriad, {}, "M  CHG  2   1  -1\n"), kMolTypeMolFile, -1, ""},
        {"empty.mol", "t\n p\n\n  0  0\nM  END\n", kMolTypeMolFile, -1, ""},
        {"count.mol", one_bond_short, kMolTypeMolFile, 0, ""},
        {"rec.sdf", molrec_test::sd_entry(triad, "n", "x"), kMolTypeSdFile, 0, ":1"},
        {"gone.sdf", molrec_test::sd_entry(triad, "n", "x"), kMolTypeSdFile, -2, ":4"},
        {"ok.pdb", pdb_n, kMolTypeProtein, 0, ""},
        {"full.pdb", pdb_full, kMolTypeProtein, -1, ""},
        {"r1024.pdb", pdb_1024, kMolTypeProtein, -1, ""},
        {"negative.pdb", pdb_negative, kMolTypeNucleic, -1, ""},
        {"none.pdb", "REMARK\nEND\n", kMolTypeProtein, -1, ""},
    };
    ASSERT_EQ(read_text(triad), 0);  // anything opened once for good is open now
    const int before = molfd_open_count();
    for (const Case& c : cases) {
        fresh();
        str_copy_n(path_, (dir_.write(c.name, c.text) + c.suffix).c_str(), sizeof path_);
        EXPECT_EQ(mol_read_coordinates(mol_.get(), path_, 1, c.type), c.rc) << c.name;
        EXPECT_EQ(molfd_open_count(), before) << c.name;
    }
    // An SD file whose record choice is cancelled.
    plat::script_push(plat::step_click("Cancel"));
    fresh();
    str_copy_n(path_, dir_.file("rec.sdf").c_str(), sizeof path_);
    EXPECT_EQ(mol_read_coordinates(mol_.get(), path_, 1, kMolTypeSdFile), -2);
    EXPECT_EQ(molfd_open_count(), before);
}

}  // namespace
