// The batch pattern commands end to end: the built viewer run with -c on a
// library of two copies of the installation's 2D example.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/viewer_run.h"
#include "common/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs "viewer -c <args>" in dir (its own home); the exit code.
int run_viewer(const std::string& dir, const std::vector<std::string>& args) {
    return vexa_test::run_viewer_command({VEXA_VIEWER_BIN, dir}, args);
}

TEST(CombichemCli, DefineAndVerifyTheExampleLibrary) {
    vexa_test::TempDir dir;
    const fs::path example = fs::path(VEXA_SHARE_DIR) / "example/nmr_2d/10";
    ASSERT_TRUE(fs::exists(example / "pdata/1/2rr"));
    for (const char* s : {"s1", "s2"}) {
        fs::create_directories(dir.file(std::string(s) + "/10"));
        // The target exists already, so the recursive copy puts the contents of the example's
        // folder 10 into it, down to pdata/1/2rr.
        fs::copy(example, dir.file(std::string(s) + "/10"), fs::copy_options::recursive);
    }
    // The paths are relative to the directory the viewer runs in.
    dir.write("lib.txt", "FILELIST\ns1/10/pdata/1/2rr A1\ns2/10/pdata/1/2rr A2\nEND\n");
    // Both commands get the same noise area and factor, with the larger ppm value at left and
    // bottom.
    const std::vector<std::string> noise = {"noise_left_ppm=9.8", "noise_right_ppm=9.0", "noise_bottom_ppm=9.8",
                                            "noise_top_ppm=9.0", "n_standard_deviation=5"};
    std::vector<std::string> define = {"command=auto_define_pattern", "input_file=lib.txt", "peak_eps_w1=0.05",
                                       "peak_eps_w2=0.05", "min_size_w1=0.05", "min_size_w2=0.05"};
    define.insert(define.end(), noise.begin(), noise.end());
    ASSERT_EQ(run_viewer(dir.path(), define), 0);
    // No argument of the first command names this file, yet the second command is given it as
    // pattern_file, so the two runs can't change places.
    const std::string patterns = vexa_test::read_file(dir.file("patterns.txt"));
    // rfind with start 0 looks at the very beginning only, so this asks whether the file starts
    // with the mark.
    EXPECT_EQ(patterns.rfind("$##980301", 0), 0u);
    // The name joins data set, expno and processing number: s1/10/pdata/1 gives s1_10_1.
    EXPECT_NE(patterns.find("PATTERN       = s1_10_1\n"), std::string::npos);
    EXPECT_NE(patterns.find("PATTERN       = s2_10_1\n"), std::string::npos);
    const std::string protocol = vexa_test::read_file(dir.file("Vexa.prot"));
    EXPECT_NE(protocol.find("No error during command execution"), std::string::npos) << protocol;

    std::vector<std::string> verify = {"command=auto_verify_pattern", "input_file=lib.txt",
                                       "pattern_file=patterns.txt", "output_file=verify.txt", "threshold=1.0"};
    verify.insert(verify.end(), noise.begin(), noise.end());
    ASSERT_EQ(run_viewer(dir.path(), verify), 0);
    const std::string table = vexa_test::read_file(dir.file("verify.txt"));
    EXPECT_NE(table.find("type of verification  : a) simple thresholding\n"), std::string::npos);
    // The leading line break ties the name to the start of a table row.
    EXPECT_NE(table.find("\ns1_10_1 "), std::string::npos);
    EXPECT_NE(table.find("\ns2_10_1 "), std::string::npos);
}

}  // namespace
