// A bucket match of the example 1D data set against a small generated base
// (the spectrum itself, a copy shifted by 0.3 ppm, a spectrum of noise
// only), its protocol written, and the result panel that opens the
// protocol again.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "demo_data.h"
#include "viewer_match_panel_fixture.h"
#include "vuvod/match_files.h"
#include "vuvod/match_lib.h"

namespace {

using match_panel_test::MatchPanelTest;
using match_panel_test::run_names;

using MatchResultFileTest = MatchPanelTest;

TEST_F(MatchResultFileTest, EngineRunWrittenAndOpenedAgain) {
    const std::string root = dir_.file("data");
    ASSERT_EQ(vexa_demo::write_examples(root), 0);
    const std::string master_path = root + "/" + vexa_demo::kExample1d;
    // The base: the lines of the example, the same 0.3 ppm higher, noise.
    const std::vector<vexa_demo::Line1d> lines = {
        {7.26, 2.0e5}, {7.05, 6.0e5}, {6.85, 6.0e5}, {3.80, 1.5e6}, {2.30, 9.0e5}, {1.25, 4.0e5}, {0.00, 3.0e5},
    };
    const std::vector<std::string> base = {root + "/base/same/10/pdata/1/1r", root + "/base/shifted/10/pdata/1/1r",
                                           root + "/base/noise/10/pdata/1/1r"};
    ASSERT_EQ(vexa_demo::write_1d(base[0], 16384, 400.13, 4001.3, 10.0, lines), 0);
    std::vector<vexa_demo::Line1d> shifted = lines;
    for (vexa_demo::Line1d& l : shifted) l.ppm += 0.3;
    ASSERT_EQ(vexa_demo::write_1d(base[1], 16384, 400.13, 4001.3, 10.0, shifted), 0);
    ASSERT_EQ(vexa_demo::write_1d(base[2], 16384, 400.13, 4001.3, 10.0, {}, 11), 0);
    SpectrumHeader master{};
    ASSERT_EQ(fb_read(&master, master_path.c_str()), 0);
    MatchRunPtr run(std::make_unique<MatchRun>().release());
    ASSERT_EQ(match_run_alloc(run.get()), 1);
    std::vector<const char*> list;
    for (const std::string& p : base) list.push_back(p.c_str());
    match_run_set_names(run.get(), list);
    run->master = &master;
    run->method = kMatchPositional;
    run->lineshape_mode = 1;
    run->flags = kMatchQuiet | kMatchCompleteTurn;
    testing::internal::CaptureStdout();
    ASSERT_EQ(run_bucket_match(run.get()), 3);
    const std::string console = testing::internal::GetCapturedStdout();
    char line[256];
    std::snprintf(line, sizeof line, "%-65s   %5.3f  %5.3f\n", base[0].c_str(), 1.0, 1.0);
    EXPECT_EQ(console.find(line), 0u) << console;
    EXPECT_LT(run->intensity[1], 0.9f);
    EXPECT_LT(run->intensity[2], 0.5f);
    // Written, then opened by the result panel: the same names, scores, order.
    const std::string protocol = dir_.file("match2d.prot");
    ASSERT_EQ(write_match_results(master_path.c_str(), run->names.get(), nullptr, run.get(), protocol.c_str(),
                                      "w"),
              0);
    const int id = show_match_result_panel(nullptr, protocol.c_str(), nullptr, nullptr, nullptr, 0, 0, 1, 1, 0, 0.0f,
                                           1, nullptr);
    ASSERT_GT(id, 0);
    MatchPanelRecord& rec = record_of_id(id);
    ASSERT_FALSE(rec.runs.empty());
    const MatchRun& back = *rec.runs[0];
    EXPECT_EQ(run_names(back), base);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(back.intensity[i], run->intensity[i], 5e-4f) << i;
        EXPECT_NEAR(back.lineshape[i], run->lineshape[i], 5e-4f) << i;
    }
}

}  // namespace
