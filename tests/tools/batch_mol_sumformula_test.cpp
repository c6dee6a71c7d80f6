// The batch command mol_to_sumformula with the installation's SMILES
// converter, molfiles written by the test and a stand-in sum formula.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "chemistry/mol2sum.h"
#include "chemistry/msInterface.h"
#include "common/full_disk.h"
#include "common/gui_fixture.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "tools/batch_backends.h"
#include "tools/cmd_lib.h"
#include "viewer/Viewer_info.h"
#include "viewer/Viewer_services.h"
#include "viewer/Viewer_startup.h"

namespace {

// Builds one V2000 molfile from coordinates, symbols and bonds. Symbols must have at least as many
// entries as xy, since both are read with the same index. A bond is {first atom, second atom,
// order}, with atoms counted from 1.
std::string bsum_molfile(const std::string& title, const std::vector<std::array<double, 2>>& xy,
                         const std::vector<const char*>& symbols, const std::vector<std::array<int, 3>>& bonds) {
    char line[128];
    std::string s = title + "\n  vexa-test\n\n";
    // The format goes by columns, not by separators: each count takes three characters, so three
    // atoms and two bonds give "  3  2". More than 999 atoms or bonds would shift the columns.
    std::snprintf(line, sizeof line, "%3zu%3zu  0  0  0  0  0  0  0  0999 V2000\n", xy.size(), bonds.size());
    s += line;
    for (std::size_t i = 0; i < xy.size(); ++i) {
        // Coordinates take ten columns with four decimals, and the symbol is left-aligned in
        // three. The z value is 0, as the structures are flat drawings.
        std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n", xy[i][0],
                      xy[i][1], 0.0, symbols[i]);
        s += line;
    }
    for (const auto& b : bonds) {
        std::snprintf(line, sizeof line, "%3d%3d%3d  0\n", b[0], b[1], b[2]);
        s += line;
    }
    // No $$$$ is added here, so the text works as a plain molfile. Tests that need an SD file
    // append the separator after each record.
    return s + "M  END\n";
}
std::string bsum_ethanol() {
    return bsum_molfile("ethanol", {{0, 0}, {1.3, 0.75}, {2.6, 0}}, {"C", "C", "O"}, {{1, 2, 1}, {2, 3, 1}});
}
std::string bsum_acetic_acid() {
    // Atom 2 is the carboxyl carbon: its bond to atom 3 is double and the one to atom 4 is single,
    // which the converter must turn into CC(=O)O.
    return bsum_molfile("acetic acid", {{0, 0}, {1.3, 0.75}, {2.6, 0}, {1.3, 2.25}}, {"C", "C", "O", "O"},
                        {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}});
}

// What the stand-in sum formula was asked, and what it answers.
std::string g_bsum_file;
int g_bsum_record = -1;
int g_bsum_code = 0;

// The fixture replaces only the sum formula computation. The SMILES and InChI lines still come
// from the configured converter, so the tests check how the command joins both sources, writes the
// result file and reports errors through its context.
class BatchMolSumFormula : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        saved_paths_ = g_install_paths;
        install_paths_init(&g_install_paths, "test");
        text_header_identity_override("anna", "lab1");
        // The lambda captures nothing and passes what it saw through the globals above, because it
        // cannot reach the fixture's members.
        mol_sum_formula_set_run([](const char* molfile, int record, std::span<char> formula, double* average,
                               double* mono, int* charge) {
            g_bsum_file = molfile;
            g_bsum_record = record;
            // The average mass 46.06844 differs on purpose or not from the 46.069441 the real
            // computation gives, so the output shows which of the two answered.
            str_copy_n(formula.data(), "C2H6O", formula.size());
            *average = 46.06844;
            *mono = 46.041865;
            *charge = 0;
            return g_bsum_code;
        });
        // The code is a global and outlives a test, so it is cleared here in case an earlier test
        // stopped while it was set to fail.
        g_bsum_code = 0;
        context_ = std::make_unique<BatchContext>();
    }
    void TearDown() override {
        // A null function brings back the real computation, which
        // TheRealComputationReadsTheMolfile also relies on.
        mol_sum_formula_set_run(nullptr);
        text_header_identity_override(nullptr, nullptr);
        g_install_paths = saved_paths_;
        GuiTest::TearDown();
    }
    // The context is reused from call to call, including its error code and reason. A test that
    // needs a clean error state makes a new context first.
    int run(const std::string& input, const std::string& output) {
        str_copy_n(context_->input_file, input.c_str(), sizeof context_->input_file);
        str_copy_n(context_->output_file, output.c_str(), sizeof context_->output_file);
        return batch_mol_to_sumformula(context_.get());
    }
    std::string reason() const { return context_->reason; }
    InstallPaths saved_paths_{};
    std::unique_ptr<BatchContext> context_;
};

TEST_F(BatchMolSumFormula, WritesFormulaMassesSmilesAndInchi) {
    const std::string mol = dir_.write("ethanol.mol", bsum_ethanol());
    const std::string out = dir_.file("result.txt");
    ASSERT_EQ(run(mol, out), 0) << reason();
    EXPECT_EQ(context_->error_code, 0);
    // A path without a record suffix reaches the computation unchanged, with record 0.
    EXPECT_EQ(g_bsum_file, mol);
    EXPECT_EQ(g_bsum_record, 0);
    const std::string text = vexa_test::read_file(out);
    // rfind with start position 0 can match only at the very beginning, so this checks a prefix
    // and not just that the title occurs somewhere.
    EXPECT_EQ(text.rfind("! TITLE = Molecule properties: " + mol + "\n", 0), 0u) << text;
    EXPECT_NE(text.find("! FILE  = " + out + "\n"), std::string::npos) << text;
    // Masses are printed with six decimals, so 46.06844 becomes 46.068440. The block must close
    // the file, with nothing after the InChI line.
    const std::string tail = "!\nsum formula       : C2H6O\n"
                             "monoisotopic mass : 46.041865\n"
                             "average mass      : 46.068440\n"
                             "SMILES            : CCO\n"
                             "InChI             : InChI=1S/C2H6O/c1-2-3/h3H,2H2,1H3\n";
    // Stops the test if the text is too short. Otherwise the unsigned subtraction below would wrap
    // and substr would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

TEST_F(BatchMolSumFormula, FullDiskAndKillKeepTheOldResult) {
    const std::string mol = dir_.write("ethanol.mol", bsum_ethanol());
    const std::string out = dir_.file("result.txt");
    // The callback returns true when the command reports -1, so reported_failure means the write
    // error reached the caller. The other fields cover the old text "OLD" surviving both a full
    // disk and a killed run, and no temporary file staying behind.
    const auto r = vexa_test::run_on_full_disk(out, "OLD\n", 8, [&] { return run(mol, out) == -1; });
    EXPECT_TRUE(r.reported_failure);
    EXPECT_TRUE(r.old_kept_full);
    EXPECT_FALSE(r.temp_left);
    EXPECT_TRUE(r.killed);
    EXPECT_TRUE(r.old_kept_killed);
    EXPECT_TRUE(r.killed_temp_removed);
}

TEST_F(BatchMolSumFormula, SdRecordReference) {
    // Two equal records come before a different one, so a command that stopped at the first or
    // second record would yield CCO instead of CC(=O)O.
    const std::string sd = dir_.write("lib.sdf", bsum_ethanol() + "$$$$\n" + bsum_ethanol() + "$$$$\n" +
                                                     bsum_acetic_acid() + "$$$$\n");
    const std::string out = dir_.file("result.txt");
    // The suffix ":3" is cut from the path: the computation gets the bare file name and the record
    // number 3 as separate values.
    ASSERT_EQ(run(sd + ":3", out), 0) << reason();
    EXPECT_EQ(g_bsum_file, sd);
    EXPECT_EQ(g_bsum_record, 3);
    const std::string text = vexa_test::read_file(out);
    EXPECT_NE(text.find("SMILES            : CC(=O)O\nInChI             : InChI=1S/C2H4O2/c1-2(3)4/h1H3,(H,3,4)\n"),
              std::string::npos)
        << text;
    // Records count from 1, so ":0" is refused. The result file held a SMILES line from the call
    // before; that it is gone shows a failed call does not leave the earlier result looking like
    // its own.
    EXPECT_EQ(run(sd + ":0", out), -1);
    EXPECT_EQ(context_->error_code, -1);
    EXPECT_EQ(vexa_test::read_file(out).find("SMILES"), std::string::npos);
}

TEST_F(BatchMolSumFormula, Failures) {
    const std::string mol = dir_.write("ethanol.mol", bsum_ethanol());
    // No result file can be made.
    const std::string bad = dir_.file("no/such/folder/result.txt");
    // The parent folders do not exist and the command does not create them, so it fails with the
    // full path in the reason.
    EXPECT_EQ(run(mol, bad), -1);
    EXPECT_EQ(reason(), "could not open resultfile " + bad);

    // The sum formula fails: its MS-tools text, and nothing is written.
    context_ = std::make_unique<BatchContext>();
    // The non-zero code of the computation is turned into the reason text by ms_error_text, so the
    // caller sees the same wording as in other uses of that function.
    g_bsum_code = 1;
    const std::string out = dir_.file("result.txt");
    EXPECT_EQ(run(mol, out), -1);
    EXPECT_EQ(reason(), ms_error_text(1));
    EXPECT_EQ(vexa_test::read_file(out), "");
    g_bsum_code = 0;

    // A converter that exits 1: the lines written before stay.
    context_ = std::make_unique<BatchContext>();
    // The stub stands in for the converter and fails at once without output, which separates a
    // converter error from a formula error.
    const std::string stub = dir_.write("conv", "#!/bin/sh\nexit 1\n");
    ::chmod(stub.c_str(), 0755);
    // The cache must be reset after this write. The registry could otherwise keep the earlier
    // settings and the working converter would be run.
    dir_.write("korvel.ini", "[Morvena-Vexa]\nSmilesConverter=" + stub + "\n");
    registry_reset_cache();
    EXPECT_EQ(run(mol, out), -1);
    EXPECT_EQ(context_->error_code, -1);
    EXPECT_EQ(reason(), "error preparing SMILES Code: " + mol);
    // The formula and mass lines are written before the converter is asked, so they remain when it
    // fails, while no SMILES line appears. This differs from a formula error, which leaves no text
    // at all.
    const std::string text = vexa_test::read_file(out);
    EXPECT_NE(text.find("average mass      : 46.068440\n"), std::string::npos);
    EXPECT_EQ(text.find("SMILES"), std::string::npos);
}

TEST_F(BatchMolSumFormula, TheRealComputationReadsTheMolfile) {
    mol_sum_formula_set_run(nullptr);
    const std::string sd = dir_.write("lib.sdf", bsum_ethanol() + "$$$$\n" + bsum_acetic_acid() + "$$$$\n");
    const std::string out = dir_.file("result.txt");
    ASSERT_EQ(run(sd + ":1", out), 0) << reason();
    EXPECT_NE(vexa_test::read_file(out).find("sum formula       : C2H6O\n"
                                             "monoisotopic mass : 46.041865\n"
                                             "average mass      : 46.069441\n"),
              std::string::npos);
    // Both calls write the same output file. The second must replace the first result and read
    // record 2.
    ASSERT_EQ(run(sd + ":2", out), 0) << reason();
    EXPECT_NE(vexa_test::read_file(out).find("sum formula       : C2H4O2\n"
                                             "monoisotopic mass : 60.021130\n"),
              std::string::npos);
}

// An input file that lists molfiles: the command runs on each entry, not
// on the list itself (the result file is written anew for each entry).
TEST_F(BatchMolSumFormula, FileListConvertsEachEntry) {
    const std::string first = dir_.write("ethanol.mol", bsum_ethanol());
    const std::string second = dir_.write("acid.mol", bsum_acetic_acid());
    // The first line, FileList, marks the file as a list, and END closes it. The paths between
    // them are the entries.
    const std::string list = dir_.write("molecules.lst", "FileList\n" + first + "\n" + second + "\nEND\n");
    const std::string out = dir_.file("result.txt");
    std::vector<std::string> seen;
    // The lambda cannot capture, so it finds the local vector through this static pointer. The
    // pointer must be set before the command runs.
    static std::vector<std::string>* g_seen = nullptr;
    g_seen = &seen;
    mol_sum_formula_set_run([](const char* molfile, int, std::span<char> formula, double* average, double* mono,
                               int* charge) {
        g_seen->push_back(molfile);
        // The path is pushed first, so size is 1 during the first call and 2 during the second.
        // Each entry thus gets its own formula, and the final file shows which one was written
        // last.
        str_copy_n(formula.data(), g_seen->size() == 1 ? "C2H6O" : "C2H4O2", formula.size());
        *average = *mono = 1.0;
        *charge = 0;
        return 0;
    });
    // The viewer start fills the command's slot.
    const BatchBackends saved_batch = batch_backends_registered();
    viewer_batch_register();
    // The argument strings must stay alive and must not be moved while argv points into them, so
    // the vector is complete before the pointers are taken.
    std::vector<std::string> texts = {"prog", "-c", "command=mol_to_sumformula", "input_file=" + list,
                                      "output_file=" + out};
    std::vector<char*> argv;
    for (auto& a : texts) argv.push_back(a.data());
    // As in main, a null pointer closes argv but is not counted: argc is taken from texts, which
    // gives 5.
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    const int code = run_batch_command(static_cast<int>(texts.size()), argv.data());
    const std::string printed = testing::internal::GetCapturedStdout();
    // The backends are restored before the checks, so a failed check cannot leave the viewer's
    // slots filled for later tests.
    batch_backends_register(saved_batch);
    EXPECT_EQ(code, 0) << printed;
    // The order must match the list, and the list's own path must not appear among the molfiles.
    EXPECT_EQ(seen, (std::vector<std::string>{first, second}));
    const std::string text = vexa_test::read_file(out);
    EXPECT_EQ(text.rfind("! TITLE = Molecule properties: " + second + "\n", 0), 0u) << text;
    EXPECT_NE(text.find("sum formula       : C2H4O2\n"), std::string::npos) << text;
    EXPECT_EQ(printed.find("error reading molfile"), std::string::npos) << printed;
}

TEST(BatchRegister, FillsTheMolToSumFormulaSlot) {
    const BatchBackends saved = batch_backends_registered();
    // Starting from an empty table proves that the slot is filled by viewer_batch_register and was
    // not left over from an earlier test.
    batch_backends_register(BatchBackends{});
    viewer_batch_register();
    EXPECT_EQ(batch_backends_registered().mol_to_sumformula, &batch_mol_to_sumformula);
    batch_backends_register(saved);
}

}  // namespace
