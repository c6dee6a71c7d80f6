// The command file of the external shift prediction, the solvent names and
// the run of the prediction program with an argument vector.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/temp_dir.h"
#include "match_fixture.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "vuvod/perch_prediction.h"

namespace {

namespace fs = std::filesystem;
using match_test::MatchTest;

// Returns an empty string when the file cannot be opened, so a missing file shows up as a failed
// comparison in the test.
std::string slurp(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

TEST(PerchSolvent, NamesFollowTheRulesInOrder) {
    // Case does not matter (h2o, cdcl3), text after a line break does not disturb the match, and
    // the undeuterated formula gives the deuterated name, as CH3CN gives CD3CN. What no rule
    // knows, such as Methanol-d4 or an empty name, falls back to POLYSOLV.
    const std::pair<const char*, const char*> cases[] = {
        {"DMSO-d6", "DMSO"},      {"acetone", "ACETONE-D6"}, {"Methanol-d4", "POLYSOLV"},
        {"H2O+D2O", "D2O"},       {"h2o", "D2O"},            {"CH3CN", "CD3CN"},
        {"MeOD", "CD3OD"},        {"cdcl3\nrest", "CDCL3"},  {"tetrachloro", "CCL4"},
        {"CH2Cl2", "CD2CL2"},     {"", "POLYSOLV"},
    };
    for (const auto& [text, name] : cases) EXPECT_EQ(perch_solvent_name(text), name) << text;
}

// Compares the whole file as one string, so the order of the lines, the number format and the line
// ends are all fixed by this test.
TEST(PerchCommandFile, IsWrittenLineByLine) {
    PerchCommand c;
    c.molecule_file = "/data/mol/aspirin.mol";
    // Two trailing slashes on purpose: the file must hold the path with backslashes and exactly
    // one at its end.
    c.output_folder = "c:/data/x/pdata/2//";
    // This path keeps its forward slashes and only gets a backslash added at the end, unlike the
    // molecule and output paths, which are converted throughout.
    c.working_dir = "/opt/perch";
    c.install_dir = "/opt/vexa";
    c.case_name = "aspirin";
    c.solvent = "DMSO";
    c.frequency = 400.0;
    c.line_width = 1.0;
    c.first_ppm = 12.0;
    // Consistent with the other values: 12 ppm at 400 MHz is 4800 Hz.
    c.sweep_hz = 4800.0;
    c.points = 32768;
    c.max_intensity = 1000;
    c.ph = 7.0;
    c.carbon = 1;
    vexa_test::TempDir dir;
    const std::string path = dir.file("cmd.txt");
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(write_perch_command_file(f, c), 0);
    // Closing writes out the buffered text; slurp() below opens the file anew and could otherwise
    // see only part of it.
    std::fclose(f);
    const std::string expected =
        "< PERCHDEFINE VERSION=1.0; >\n"
        "#define char STRUCTURE_FILE=\"\\data\\mol\\aspirin.mol\";\n"
        "#define char STRUCTURE_TYPE=\"MOL\";\n"
        "#define char SPECT_OUTPUT_PATH=\"c:\\data\\x\\pdata\\2\\\";\n"
        "#define char SPECT_OUTPUT_FORMAT=\"Korvel QaVoNMR\";\n"
        "#define char WORKING_DIR=\"/opt/perch\\\";\n"
        "#define char WORKING_CASE=\"aspirin\";\n"
        "#define float NMR_FREQ=400.000000;\n"
        "#define float LINE_WIDTH=1.000000;\n"
        "#define float SPECT_OFFSET=12.000000;\n"
        "#define float SWEEP_WIDTH=4800.000000;\n"
        "#define int SPECT_NP=32768;\n"
        "#define int SPECT_NT=0;\n"
        "#define char SOLVENT=\"DMSO\";\n"
        "#define float SAMPLE_PH=7.000000;\n"
        "#define float SAMPLE_IS=0.000000;\n"
        "#define float SAMPLE_CONC=0.000000;\n"
        "#define float SPECT_GAUSSIAN=0.000000;\n"
        "#define float SPECT_DISPERSION=0.000000;\n"
        "#define char SPECT_TITEL=\"Perch prediction\";\n"
        "#define int RETVAL_SUCCESS=0;\n"
        "#define int RETVAL_FAILED=-1;\n"
        "#define int MAX_INT=1000;\n"
        "#define int MIN_INT=0;\n"
        "#define int SPECT_ELEMENT=PERCH_FLAGS_SHIFT_13C;\n"
        "Execute(\"/opt/vexa\\Perch\\vexa_pred_sim.script\");\n"
        "</PERCHDEFINE>\n";
    EXPECT_EQ(slurp(path), expected);
    // The caller's paths stay in their own form.
    EXPECT_EQ(c.output_folder, "c:/data/x/pdata/2//");
    // Any other nucleus: the 1H line; both nuclei: the verification script.
    c.carbon = 0;
    // Opening with "w" empties the file, so the searches below cannot find lines of the previous
    // version.
    f = std::fopen(path.c_str(), "w");
    write_perch_command_file(f, c);
    std::fclose(f);
    EXPECT_NE(slurp(path).find("#define int SPECT_ELEMENT=PERCH_FLAGS_SHIFT_1H;\n"), std::string::npos);
    // carbon is still 0 here, so both_nuclei decides the line by itself.
    c.both_nuclei = 1;
    f = std::fopen(path.c_str(), "w");
    write_perch_command_file(f, c);
    std::fclose(f);
    const std::string both = slurp(path);
    // The searched text runs across the line end, which also proves that the Execute line directly
    // follows the element line.
    EXPECT_NE(both.find("PERCH_FLAGS_SHIFT_1H | PERCH_FLAGS_SHIFT_13C;\nExecute(\"/opt/vexa\\Perch\\vexa_pred.script\");"),
              std::string::npos);
}

class PerchRunTest : public MatchTest {
protected:
    void SetUp() override {
        MatchTest::SetUp();
        header_ = match_test::read_header(std::string(VEXA_SHARE_DIR) + "/example/nmr_1d/10/pdata/1/1r");
        ASSERT_NE(header_, nullptr);
        perch_ = root() + "/perch";
        fs::create_directories(perch_);
        // Only the path is set, the folder is not made here. The stub can write its marker there
        // only if the call under test has created the folder first.
        output_ = root() + "/out/pdata/2";
        molecule_ = dir_.write("aspirin.mol", "aspirin\n\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n");
    }
    // The prediction program: records its arguments and, when asked,
    // writes the result marker.
    void stub(bool writes_result) {
        // Writes one argument per line. The quoted "$@" keeps an argument with a blank in one
        // piece, so a command line split by a shell would show up as additional lines.
        std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + root() + "/args.txt'\n";
        if (writes_result) script += ": > '" + output_ + "/1r'\n";
        const std::string t1 = perch_ + "/t1";
        dir_.write("perch/t1", script);
        ::chmod(t1.c_str(), 0755);
    }
    int run(const std::string& molecule, char* error) {
        // A local copy, because the function takes the folder as a writable char pointer; output_
        // stays as it was for the checks.
        std::string folder = output_;
        return run_perch_prediction(header_.get(), molecule.c_str(), 0, "DMSO", nullptr, nullptr, folder.data(),
                                    error);
    }
    std::string command_file() const { return root() + "/home/MO_SESSION/perch_command.txt"; }
    std::unique_ptr<SpectrumHeader> header_;
    std::string perch_, output_, molecule_;
};

TEST_F(PerchRunTest, WithoutInstallationNothingIsWrittenOrRun) {
    vexa_test::ScopedEnv env("PERCH_KORVEL", nullptr);
    // Starts with other text, so the check below proves that the message replaces what was in the
    // buffer.
    char error[256] = "x";
    EXPECT_EQ(run(molecule_, error), -1);
    EXPECT_STREQ(error, "Perch not installed");
    char path[kSessionPathSize] = {};
    session_file_path(path, sizeof path, "perch_command.txt");
    EXPECT_FALSE(fs::exists(path));
    // The error buffer is optional: with a null pointer the result is the same and no message is
    // written.
    EXPECT_EQ(run(molecule_, nullptr), -1);
}

TEST_F(PerchRunTest, TheProgramGetsAnArgumentVectorAndItsResultMeansSuccess) {
    vexa_test::ScopedEnv env("PERCH_KORVEL", perch_.c_str());
    ui_mode = 8;
    stub(true);
    char error[256] = {};
    ASSERT_EQ(run(molecule_, error), 0) << error;
    char path[kSessionPathSize] = {};
    session_file_path(path, sizeof path, "perch_command.txt");
    // Exactly two arguments: the path of the command file and the time limit, the latter on one
    // line despite its blank.
    EXPECT_EQ(slurp(root() + "/args.txt"), std::string(path) + "\n-MAX_RUNTIME=1200, 60\n");
    const std::string command = slurp(path);
    EXPECT_NE(command.find("#define char WORKING_CASE=\"aspirin\";"), std::string::npos);
    EXPECT_NE(command.find("#define char SOLVENT=\"DMSO\";"), std::string::npos);
    // No result marker: the prediction failed.
    fs::remove(output_ + "/1r");
    stub(false);
    EXPECT_EQ(run(molecule_, error), -1);
    EXPECT_STREQ(error, "prediction failed");
}

TEST_F(PerchRunTest, PathsThatWouldBreakTheCommandFileAreRefused) {
    vexa_test::ScopedEnv env("PERCH_KORVEL", perch_.c_str());
    ui_mode = 8;
    stub(true);
    // Each name holds a character with a meaning in the command file: a quote closes the string
    // value, a semicolon ends the #define, and a line break splits it. The first would turn the
    // rest of the name into an Execute statement of its own.
    for (const char* bad : {"a\";Execute(\"x", "a;b.mol", "a\nb.mol"}) {
        char error[256] = {};
        EXPECT_EQ(run(root() + "/" + bad, error), -1) << bad;
        EXPECT_NE(std::string(error).find("Path not allowed"), std::string::npos);
    }
    // The stub would have left both files if it had run, so their absence shows that the refusal
    // comes before the program is started.
    EXPECT_FALSE(fs::exists(root() + "/args.txt"));
    EXPECT_FALSE(fs::exists(output_ + "/1r"));
}

TEST_F(PerchRunTest, AFolderThatCannotBeMadeIsReported) {
    vexa_test::ScopedEnv env("PERCH_KORVEL", perch_.c_str());
    dir_.write("file", "x");
    // A regular file stands where a parent folder is needed, so creating the folder fails whatever
    // the user's rights are.
    std::string folder = root() + "/file/sub";
    char error[256] = {};
    // No stub is written in this test: the folder error has to come before the program is needed.
    EXPECT_EQ(run_perch_prediction(header_.get(), molecule_.c_str(), 0, nullptr, nullptr, nullptr, folder.data(), error),
              -1);
    EXPECT_STREQ(error, "Output folder cannot be created");
}

}  // namespace
