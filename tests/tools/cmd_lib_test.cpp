// The batch record and its conversions for the compression backends.
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "toolkit/err_lib.h"
#include "tools/cmd_lib.h"

namespace {

// These tests pin down how a BatchContext becomes a BatchCompressJob and how a result gets back:
// batch_compress_job_from reads the run's fields out of the record, and batch_compress_job_store
// writes the error code and reason into it. The last test puts batch_compress_2d between the two
// on a small data set. The first checks each byte, padding included, so a member with a nonzero
// default would fail it too.
TEST(BatchContext, ValueInitialisedRecordIsAllZero) {
    auto c = std::make_unique<BatchContext>();
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.get());
    for (std::size_t i = 0; i < sizeof(BatchContext); ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(BatchContext, CompressJobTakesAndReturnsTheRunsFields) {
    auto c = std::make_unique<BatchContext>();
    std::strcpy(c->current_input, "/data/exp/1/pdata/1/1r");
    std::strcpy(c->input_file, "list.txt");  // the list, not the current entry
    c->low_cut = 1234;
    c->low_cut_status = 4;
    // The bounds from here to delete3 all differ, so a conversion that swaps two of them fails
    // below.
    c->noise_left_ppm = 9.5f;
    c->noise_right_ppm = 9.0f;
    c->noise_bottom_ppm = 1.0f;
    c->noise_top_ppm = 2.0f;
    c->n_standard_deviation = 3.0f;
    c->delete1_left_ppm = 1.1f;
    c->delete1_right_ppm = 1.2f;
    c->delete1_bottom_ppm = 55.0f;  // not a 1D delete bound
    c->delete2_left_ppm = 2.1f;
    c->delete2_right_ppm = 2.2f;
    c->delete3_left_ppm = 3.1f;
    c->delete3_right_ppm = 3.2f;
    c->exclude_solvents = 1;
    // Each slot gets its own width (0.01, 0.02, ...), which exposes a shifted index. The check
    // below repeats the same expression, so exact float comparison holds.
    for (int i = 0; i < kBatchSolventWidths; ++i) c->solvent_width[i] = 0.01f * (i + 1);
    c->solvent_default_width = 0.05f;

    const BatchCompressJob job = batch_compress_job_from(*c);
    EXPECT_EQ(job.input_path, "/data/exp/1/pdata/1/1r");
    EXPECT_EQ(job.low_cut, 1234);
    EXPECT_EQ(job.low_cut_status, 4);
    const float got[] = {job.noise_left_ppm,   job.noise_right_ppm,   job.noise_bottom_ppm,
                         job.noise_top_ppm,    job.n_standard_deviation, job.delete1_left_ppm,
                         job.delete1_right_ppm, job.delete2_left_ppm,  job.delete2_right_ppm,
                         job.delete3_left_ppm, job.delete3_right_ppm};
    // Same order as got: index 5 is delete1_left_ppm, 1.1. A new field needs an entry in both
    // arrays and a higher loop bound than 11.
    const float want[] = {9.5f, 9.0f, 1.0f, 2.0f, 3.0f, 1.1f, 1.2f, 2.1f, 2.2f, 3.1f, 3.2f};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(got[i], want[i]) << i;
    EXPECT_EQ(job.exclude_solvents, 1);
    for (int i = 0; i < kBatchSolventWidths; ++i) EXPECT_EQ(job.solvent_widths[i], 0.01f * (i + 1));
    EXPECT_EQ(job.solvent_default_width, 0.05f);

    BatchCompressJob done = job;
    done.error_code = 5;
    done.reason = std::string(2000, 'r');  // longer than the record's reason
    batch_compress_job_store(done, *c);
    EXPECT_EQ(c->error_code, 5);
    // The stored text is cut to leave room for the terminating zero.
    EXPECT_EQ(std::strlen(c->reason), static_cast<std::size_t>(kBatchReasonSize - 1));
    EXPECT_EQ(c->low_cut, 1234) << "keywords stay";
}

TEST(BatchContext, CompressTwoDimensionalWithoutLowCut) {
    vexa_test::TempDir home;
    vexa_test::ScopedEnv env("ANALYSIS_HOME_D", home.path().c_str());
    vexa_test::ScopedCwd cwd(home.path());
    // ui_mode is a global restored by hand at the end, so the checks in between are EXPECT_; a
    // failing ASSERT_ would return early and leave 8 set for later tests.
    const int old_mode = ui_mode;
    ui_mode = 8;
    auto c = std::make_unique<BatchContext>();
    // A data set of its own: a 2D header read from procs and proc2s.
    const std::string dir = home.file("d");
    std::filesystem::create_directories(dir);
    const std::string procs =
        "##TITLE= p\r\n##$SI= 16\r\n##$XDIM= 16\r\n##$SW_p= 1000\r\n##$SF= 100\r\n"
        "##$OFFSET= 10\r\n##$BYTORDP= 0\r\n##$NC_proc= 0\r\n##$FT_mod= 6\r\n##END=\r\n";
    home.write("d/procs", procs);
    home.write("d/proc2s", procs);
    // 16 x 16 points of 4 bytes, 1024 in all, matching the SI of both headers.
    home.write("d/2rr", std::string(16 * 16 * 4, '\0'));
    std::snprintf(c->current_input, sizeof c->current_input, "%s/2rr", dir.c_str());

    // The low cut fields are still zero from make_unique, which leads to the error expected below.
    BatchCompressJob job = batch_compress_job_from(*c);
    batch_compress_2d(&job);
    batch_compress_job_store(job, *c);
    EXPECT_EQ(c->error_code, -1);
    EXPECT_STREQ(c->reason, "automated noise level determination not yet implemented");
    // The failed run must leave no output file behind.
    EXPECT_FALSE(std::filesystem::exists(home.file("d/Arr.cpr")));
    ui_mode = old_mode;
}

}  // namespace
