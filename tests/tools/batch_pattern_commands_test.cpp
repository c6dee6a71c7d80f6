// The pattern commands of the batch interpreter run their backends.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "patterns/hsqc_verify.h"
#include "peaks/deconvolution_fixture.h"
#include "tools/cmd_lib.h"

namespace {

// Runs a pattern command through the real batch interpreter with its ordinary backend, so the test
// covers the way from argument text to result file.
class BatchPatternCommands : public testing::Test {
protected:
    // Works like a call from the shell: the working folder is the temp folder for the length of
    // the call, "prog -c" comes before the arguments, and stdout is kept in out for failure
    // messages.
    int run(std::vector<std::string> args) {
        vexa_test::ScopedCwd cwd(dir.path());
        std::vector<std::string> texts = {"prog", "-c"};
        texts.insert(texts.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& t : texts) argv.push_back(t.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        const int code = run_batch_command(static_cast<int>(texts.size()), argv.data());
        out = testing::internal::GetCapturedStdout();
        return code;
    }

    vexa_test::TempDir dir;
    std::string out;
};

TEST_F(BatchPatternCommands, SpecialPeakPickRunsFromTheCommandLine) {
    // A 64 x 64 matrix with one strong peak over weak noise, so the picker has something to find.
    const std::vector<std::int32_t> m = decon_test::gauss_matrix(64, 64, {{20, 40, 4.0e6, 1.5, 1.5}}, 50.0);
    SpectrumHeader h{};
    const std::string path = decon_test::write_matrix(dir.path(), 64, 64, m, 400.0, 0, &h);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(run({"command=special_peakpick_2d", "input_file=" + path, "output_file=peaks.txt",
                   "noise_left_ppm=9.8", "noise_right_ppm=8.5", "noise_bottom_ppm=9.8", "noise_top_ppm=8.5",
                   "n_standard_deviation=5", "J_coupling=20"}),
              0)
        << out;
    // The output name was given without a folder. It is looked for next to the input matrix, not
    // in the working folder.
    const std::string text = vexa_test::read_file(std::filesystem::path(path).parent_path() / "peaks.txt");
    EXPECT_EQ(text.rfind("! VEXA Sun Oct 11 08:55:05 2009\n", 0), 0u) << text;
}

}  // namespace
