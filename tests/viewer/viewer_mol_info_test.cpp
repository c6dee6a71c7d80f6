// The information lines of molecule objects, with the installation's SMILES
// converter and molfiles written by the tests.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "chemistry/mol2sum.h"
#include "common/gui_fixture.h"
#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"
#include "viewer/Viewer_info.h"
#include "viewer/Viewer_services.h"

namespace {

// Checks the text that write_molecule_info produces for molfiles and SD files. A test builds its
// input with the minfo_ helpers, writes it below the fixture's directory, fills a
// MoleculeInfoInput and compares the lines that info() reads back. The install paths and the
// formula calculator are global, so the fixture sets both before a test and puts them back
// afterwards. Its default calculator fails, so the formula and mass lines appear only when a test
// stores the values or installs a calculator of its own.
struct MinfoAtom {
    double x, y;
    const char* symbol;
};

// A V2000 molfile; bonds as {first, second, order}.
std::string minfo_molfile(const std::string& title, const std::vector<MinfoAtom>& atoms,
                          const std::vector<std::array<int, 3>>& bonds, bool end = true) {
    char line[128];
    std::string s = title + "\n  vexa-test\n\n";
    // The format has fixed columns, so the field widths must stay; ethanol with 3 atoms and 2
    // bonds starts the line with "  3  2".
    std::snprintf(line, sizeof line, "%3zu%3zu  0  0  0  0  0  0  0  0999 V2000\n", atoms.size(), bonds.size());
    s += line;
    for (const MinfoAtom& a : atoms) {
        // Coordinates take ten columns with four decimals and z is written as 0.0, so the
        // molecules are flat.
        std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n", a.x, a.y,
                      0.0, a.symbol);
        s += line;
    }
    for (const auto& b : bonds) {
        std::snprintf(line, sizeof line, "%3d%3d%3d  0\n", b[0], b[1], b[2]);
        s += line;
    }
    if (end) s += "M  END\n";
    return s;
}
std::string minfo_ethanol(bool end = true) {
    return minfo_molfile("ethanol", {{0, 0, "C"}, {1.299, 0.75, "C"}, {2.598, 0, "O"}}, {{1, 2, 1}, {2, 3, 1}}, end);
}
// Bond {2, 3, 2} is the double bond to the first oxygen. The molecule differs from ethanol so that
// a test can tell which record was read.
std::string minfo_acetic_acid() {
    return minfo_molfile("acetic acid", {{0, 0, "C"}, {1.3, 0.75, "C"}, {2.6, 0, "O"}, {1.3, 2.25, "O"}},
                         {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}});
}

// Ethanol has no stereocentre, so both SMILES lines carry the same string, and the two InChI lines
// agree as well.
constexpr char kMinfoEthanolCodes[] =
    "InChI=1S/C2H6O/c1-2-3/h3H,2H2,1H3\n"
    "InChILayer2: InChI=1S/C2H6O/c1-2-3/h3H,2H2,1H3\n"
    "SMILES: CCO\n"
    "SMILES (no stereochemistry): CCO\n";

class MolInfoTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // The copy must be taken before install_paths_init overwrites the global.
        saved_paths_ = g_install_paths;
        install_paths_init(&g_install_paths, "test");
        // Nothing computes a formula unless a test says so.
        mol_sum_formula_set_run([](const char*, int, std::span<char> formula, double*, double*, int*) {
            if (!formula.empty()) formula[0] = '\0';
            return -1;
        });
    }
    void TearDown() override {
        mol_sum_formula_set_run(nullptr);
        g_install_paths = saved_paths_;
        GuiTest::TearDown();
    }
    std::string info(const MoleculeInfoInput& m) {
        const std::string path = dir_.file("info.txt");
        std::FILE* f = std::fopen(path.c_str(), "w");
        EXPECT_NE(f, nullptr);
        // ASSERT macros need a void function, so after the recorded failure this helper returns an
        // empty string by hand.
        if (f == nullptr) return {};
        write_molecule_info(f, m);
        std::fclose(f);
        return vexa_test::read_file(path);
    }
    // Lists leftover work files. The error_code overload yields an empty range when the folder
    // does not exist, so that case counts as no files. The match is anywhere in the name, not only
    // at its end.
    std::vector<std::string> session_files() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir_.file("home/MO_SESSION"), ec)) {
            const std::string n = e.path().filename().string();
            if (n.find(".mol") != std::string::npos || n.find(".smi") != std::string::npos) names.push_back(n);
        }
        return names;
    }
    InstallPaths saved_paths_{};
};

TEST_F(MolInfoTest, EthanolWithStoredFormula) {
    MoleculeInfoInput m;
    m.path = dir_.write("ethanol.mol", minfo_ethanol());
    m.file_type = 8;
    m.formula = "C2H6O";
    m.average = 46.068440;
    m.mono = 46.041865;
    // The masses are printed with six decimals, so 46.068440 keeps its last zero.
    EXPECT_EQ(info(m), std::string("Type                : MDL mol file\n"
                                   "Sum formula         : C2H6O\n"
                                   "Average mass        : 46.068440 u\n"
                                   "Monoisotopic mass   : 46.041865 u\n") +
                           kMinfoEthanolCodes);
    // The conversion must leave no .mol or .smi file in the session folder.
    EXPECT_TRUE(session_files().empty());
}

TEST_F(MolInfoTest, FormulaComputedOrLeftOut) {
    MoleculeInfoInput m;
    m.path = dir_.write("ethanol.mol", minfo_ethanol());
    // Neither stored nor computable: the three lines are left out.
    EXPECT_EQ(info(m), std::string("Type                : MDL mol file\n") + kMinfoEthanolCodes);
    mol_sum_formula_set_run([](const char* molfile, int record, std::span<char> formula, double* average,
                               double* mono, int* charge) {
        // The stub puts its arguments into the formula: a plain path must arrive as record 0 and
        // give "C2H6O-0", and a path with another ending would add a "?" and fail the search
        // below.
        const std::string f = std::string("C2H6O-") + std::to_string(record) +
                              (std::string(molfile).ends_with("ethanol.mol") ? "" : "?");
        std::snprintf(formula.data(), formula.size(), "%s", f.c_str());
        *average = 46.07;
        *mono = 46.04;
        *charge = 0;
        return 0;
    });
    const std::string text = info(m);
    EXPECT_NE(text.find("Sum formula         : C2H6O-0\nAverage mass        : 46.070000 u\n"
                        "Monoisotopic mass   : 46.040000 u\n"),
              std::string::npos)
        << text;
}

TEST_F(MolInfoTest, MissingEndLineStillGivesTheInchiLines) {
    MoleculeInfoInput m;
    m.path = dir_.write("noend.mol", minfo_ethanol(false));
    EXPECT_EQ(info(m), std::string("Type                : MDL mol file\n") + kMinfoEthanolCodes);
    EXPECT_TRUE(session_files().empty());
}

TEST_F(MolInfoTest, ThirdRecordOfAnSdFile) {
    std::string sd;
    const std::string records[] = {minfo_ethanol(), minfo_ethanol(), minfo_acetic_acid()};
    const char* names[] = {"one", "two", "three"};
    // A data item ends with an empty line and a record with "$$$$", which is why the name is
    // followed by two line breaks.
    for (int i = 0; i < 3; ++i) sd += records[i] + "> <name>\n" + names[i] + "\n\n$$$$\n";
    const std::string file = dir_.write("lib.sdf", sd);
    MoleculeInfoInput m;
    // The suffix counts records from 1, so ":3" selects acetic acid with the tag value "three".
    m.path = file + ":3";
    m.file_type = 16;
    // Tag lines after the first are indented by 22 columns to stand under the first one; the empty
    // line that ends the data item comes out as blanks.
    EXPECT_EQ(info(m), "Type                : SDF file\n"
                       "InChI=1S/C2H4O2/c1-2(3)4/h1H3,(H,3,4)\n"
                       "InChILayer2: InChI=1S/C2H4O2/c1-2(3)4/h1H3,(H,3,4)\n"
                       "SMILES: CC(=O)O\n"
                       "SMILES (no stereochemistry): CC(=O)O\n"
                       "SDF tags            : > <name>\n"
                       "                      three\n"
                       "                      \n");
    EXPECT_TRUE(session_files().empty());

    // Record 0 and a record past the last one: no codes, the message.
    for (const char* ref : {":0", ":4"}) {
        m.path = file + ref;
        // The mode is changed for this one call, whose message is expected on standard output, and
        // goes back to 1 before the checks.
        ui_mode = 8;
        ::testing::internal::CaptureStdout();
        const std::string text = info(m);
        const std::string out = ::testing::internal::GetCapturedStdout();
        ui_mode = 1;
        EXPECT_EQ(text.find("InChI"), std::string::npos) << ref;
        EXPECT_EQ(text.find("SMILES"), std::string::npos) << ref;
        // ref + 1 skips the colon, so ":4" looks for "index = 4".
        EXPECT_NE(out.find(std::string("mol_extract: jump failed, index = ") + (ref + 1)), std::string::npos) << out;
    }
}

TEST_F(MolInfoTest, SpectraBaseCompoundNamesAndInfoFile) {
    const std::string folder = dir_.file("base/ref/citrate");
    std::filesystem::create_directories(folder);
    dir_.write("base/ref/citrate/compound_names", "citric acid\npubchem: 311\n");
    dir_.write("base/ref/citrate/info", "from a test\nsecond line\n");
    MoleculeInfoInput m;
    m.path = dir_.write("base/ref/citrate/molecule.mol", minfo_ethanol());
    const std::string text = info(m);
    // rfind with position 0 tests for a prefix, so the names must be the first line. The folder
    // name "citrate" leads, followed by the lines of compound_names.
    EXPECT_EQ(text.rfind("compound names      : citrate, citric acid, pubchem: 311\nType", 0), 0u) << text;
    EXPECT_NE(text.find("info file           : from a test\n                      second line\n"), std::string::npos)
        << text;
    // Without alternative names no line is written.
    std::filesystem::remove(folder + "/compound_names");
    // The folder name alone is not enough to produce the line.
    EXPECT_EQ(info(m).find("compound names"), std::string::npos);
}

}  // namespace
