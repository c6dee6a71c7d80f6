// The PCA of a bucket table made by the batch command nmr_1d_bucket_table of
// the built viewer from eight generated 1D spectra.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "buckets/bucket_folder.h"
#include "buckets/bucket_table.h"
#include "common/child_process.h"
#include "common/viewer_run.h"
#include "common/temp_dir.h"
#include "demo_data.h"
#include "statistics/StatObject.h"
#include "statistics/StatPca.h"
#include "toolkit/err_lib.h"

namespace {

namespace fs = std::filesystem;

// "viewer -c <args>" in dir (its own home); the exit code.
int run_viewer(const std::string& dir, const std::vector<std::string>& args) {
    return vexa_test::run_viewer_command({VEXA_VIEWER_BIN, dir}, args);
}

// Runs the whole chain: spectra on disk, the batch command in a child process, the table read
// back, then the PCA. The region from 9.5 to 0.5 ppm is 9 ppm wide, so a width of 0.04 gives 225
// buckets. Eight centred spectra span at most seven components, which is the upper bound tested on
// maxPc.
TEST(StatPcaTable, BatchBucketTableOfEightSpectra) {
    vexa_test::TempDir dir;
    // The list file starts with FILELIST, holds one path per line and ends with END, which is
    // added when the file is written.
    std::string list = "FILELIST\n";
    for (int s = 1; s <= 8; ++s) {
        // Three compounds whose amounts vary from spectrum to spectrum.
        const double a = 100.0 + 40.0 * std::sin(1.3 * s), b = 80.0 + 30.0 * std::cos(0.7 * s), c = 50.0 + 5.0 * s;
        const std::string path = dir.file("s" + std::to_string(s) + "/10/pdata/1/1r");
        ASSERT_EQ(vexa_demo::write_1d(path, 8192, 400.13, 4001.3, 10.0,
                                      {{1.2, a}, {1.25, a / 2}, {3.4, b}, {5.6, c}, {7.8, a + b}}, 10u + s),
                  0);
        list += path + "\n";
    }
    const std::string list_file = dir.write("list.txt", list + "END\n");
    ASSERT_EQ(run_viewer(dir.path(), {"command=nmr_1d_bucket_table", "input_file=" + list_file,
                                      "output_dir=" + dir.file("tab"), "left_ppm=9.5", "right_ppm=0.5",
                                      "bucket_width=0.04", "bucket_mode=0", "bucket_scale_mode=0",
                                      "normalization_region_left=0", "normalization_region_right=0"}),
              0);

    auto s = stat_object_new();
    s->bt = bucket_table_new();
    // The location must be filled in before read_bucket_table, which gets nothing but the table
    // object. snprintf cuts an overlong path at the size of the field and still terminates it.
    std::snprintf(s->bt->location.folder_name, sizeof s->bt->location.folder_name, "%s", dir.file("tab").c_str());
    std::snprintf(s->bt->location.file_name, sizeof s->bt->location.file_name, "%s",
                  dir.file("tab/bucket_table").c_str());
    ASSERT_EQ(read_bucket_table(s->bt.get()), 0);
    ASSERT_EQ(s->bt->nSpectra, 8);
    ASSERT_EQ(s->bt->nBuckets, 225);
    s->confidence = s->confidenceUsed = 0.95;
    s->varianceScalingMode = 1;
    s->nPc = 2;
    ui_mode = 8;
    ASSERT_EQ(pca_run(s.get(), 0, 1), 0);
    EXPECT_GE(s->maxPc, 2);
    EXPECT_LE(s->maxPc, 7);
    // Result arrays count components from 1, so the last one sits at index maxPc, not maxPc - 1.
    EXPECT_NEAR(s->cumExplainedVariance[static_cast<std::size_t>(s->maxPc)], 100.0, 1e-12);
    EXPECT_GT(s->explainedVariance[1], s->explainedVariance[2]);
    // Every bucket varies with the noise of the spectra: all stay in use.
    EXPECT_EQ(s->bt->nUsedBuckets, 225);
    EXPECT_EQ(s->bt->b->columnScaling, 1);
}

}  // namespace

namespace {

// The small program beside the viewer prints the quantiles.
std::string run_f_quantile(const std::vector<std::string>& args) {
    // The program is looked up in the directory of the viewer binary, so both must be built into
    // the same place.
    const std::string bin = fs::path(VEXA_VIEWER_BIN).parent_path() / "f_quantile";
    vexa_test::TempDir dir;
    const std::string out = dir.file("out.txt");
    const vexa_test::ChildEnd end = vexa_test::run_in_child({}, [&]() {
        // Descriptor 1 is redirected before execv because the new program inherits it; its
        // standard output then lands in out.txt.
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::dup2(fd, 1) < 0) return 126;
        std::vector<std::string> words{bin};
        words.insert(words.end(), args.begin(), args.end());
        // The pointers refer to the strings in words, so words must not change after this loop.
        // execv also needs the closing null pointer.
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execv(bin.c_str(), argv.data());
        // Reached only when execv could not start the program, since a successful call does not
        // return.
        return 127;
    });
    // A start failure or a nonzero exit code yields a text that equals no expected output, so the
    // comparison in the test fails.
    return end.exited && end.code == 0 ? vexa_test::read_file(out) : std::string("failed");
}

TEST(StatPcaTable, QuantileProgram) {
    EXPECT_EQ(run_f_quantile({"0.95", "2", "10"}), "4.1028\n");
    // With zero as the second degree of freedom the program prints -1 and still exits with 0;
    // otherwise the helper would return "failed".
    EXPECT_EQ(run_f_quantile({"0.95", "1", "0"}), "-1\n");
}

}  // namespace
