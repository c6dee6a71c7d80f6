// The peak-list and fit-parameter writers on a full disk and killed in
// mid-write: the old file stays and the writer reports the failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/full_disk.h"
#include "data/data_log.h"
#include "data/fb_lib.h"
#include "patterns/buildup_lib.h"
#include "patterns/tlist_lib.h"

// Runs two writers through the same fault harness. Each lambda returns true when its writer
// answers -1, so one boolean tells the harness whether the failure was reported.
TEST(PatternWritersOnAFullDisk, OldFileSurvivesAndTheFailureIsReported) {
    vexa_test::LoggedDir t;
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", t.file("3rrr").c_str());
    h.DataTypeCode = kDataNmr;
    h.dim_code = 4;
    const int stride = 16;
    // Room for 4 * 16 = 64 words, matching the 4 and the stride given to write_pl_file.
    std::vector<std::int32_t> list(4 * stride, 7);
    list[0] = 4;
    BuildupFitParams params;
    buildup_fitpar_defaults(&params);

    const std::pair<std::string, std::function<bool()>> cases[] = {
        {t.file("3rrr.pl"), [&] { return write_pl_file(&h, list.data(), 4, stride) == -1; }},
        {t.file("build_fitpar"), [&] { return buildup_fitpar_save(&params, t.file("build_fitpar").c_str()) == -1; }},
    };
    for (const auto& [target, fails] : cases) {
        SCOPED_TRACE(target);
        const auto r = vexa_test::run_on_full_disk(target, "OLD\n", 8, fails);
        EXPECT_TRUE(r.reported_failure);
        EXPECT_TRUE(r.old_kept_full);
        EXPECT_FALSE(r.temp_left);
        EXPECT_TRUE(r.killed);
        EXPECT_TRUE(r.old_kept_killed);
        EXPECT_TRUE(r.killed_temp_removed);
        // Outside the harness the same call must succeed and replace the old text. This shows that
        // the failures came from the disk and not from the arguments.
        EXPECT_FALSE(fails());
        EXPECT_NE(vexa_test::read_file(target), "OLD\n");
    }
}
