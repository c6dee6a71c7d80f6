// The Peak Id Search of the installed 2D example against the installed
// reference base: the peaks picked from the example are clustered and
// searched as "Center of gravity from simple multiplets" does it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/plist_records.h"
#include "data/user_peaks.h"
#include "patterns/dbase_lib.h"
#include "patterns/hypo_search.h"
#include "patterns/list_lib.h"
#include "patterns/patterns_register.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_file_pick.h"
#include "peaks/peak_manual.h"
#include "peaks/peak_report.h"
#include "peaks/stored_peak_list.h"

namespace {

namespace fs = std::filesystem;

TEST(PeakIdExampleTest, TheInstalledBaseFindsTheMethoxyAndMethylPeaksOfThe2dExample) {
    patterns_register();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> report(std::tmpfile(), std::fclose);
    std::FILE* old_report = peak_report_stream_set(report.get());
    struct PutBack {
        std::FILE* old;
        ~PutBack() { peak_report_stream_set(old); }
    } put_back{old_report};

    const std::string base = std::string(VEXA_SHARE_DIR) + "/" + kPeakReferenceBase;
    ASSERT_TRUE(fs::is_regular_file(base)) << base;
    // The search writes its lists beside the data set: a copy of the example.
    vexa_test::TempDir dir;
    fs::copy(fs::path(VEXA_SHARE_DIR) / "example/nmr_2d", fs::path(dir.path()) / "nmr_2d", fs::copy_options::recursive);
    const std::string path = dir.file("nmr_2d/10/pdata/1/2rr");
    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, path.c_str()), 0);

    std::vector<PeakRecord> peaks;
    int count = 0;
    ASSERT_EQ(file_peak_pick(path.c_str(), nullptr, 0, 100000, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, nullptr, 0, 0.0f, 0.0f, 0,
                             &peaks, &count),
              0);
    ASSERT_GE(count, 3);
    ASSERT_EQ(write_2d_peak_lists(&h, peaks.data(), count), 0);
    h.D2 = h.D3 = 5;
    h.D10 = 20;
    h.D11 = 0.1f;
    h.D4 = 1;
    auto plist = std::make_unique<ColumnPeakList>();
    auto clist = std::make_unique<ColumnPeakList>();
    auto result = std::make_unique<ColumnPeakList>();
    ASSERT_GT(cluster_two_regions(&h, plist.get(), clist.get()), 0);
    std::vector<ClusterInfo> infos(kClusterMax + 1);
    std::vector<UserPeak> work(kStoredPeakListMax + 1);
    std::vector<std::string> lines;
    ASSERT_EQ(peak_id_search_lines(&h, base.c_str(), infos, clist.get(), work, result.get(), h.D10, {}, lines), 0);

    // A line per record ("%3d%4d", "   yes ", the pass-1 count): each finds its peak.
    ASSERT_GE(lines.size(), 4u);
    for (int r = 1; r <= 3; ++r) {
        SCOPED_TRACE(lines[static_cast<std::size_t>(r)]);
        int record = 0, id = 0, found = 0;
        char enabled[8] = "";
        ASSERT_EQ(std::sscanf(lines[static_cast<std::size_t>(r)].c_str(), "%d %d %7s %d", &record, &id, enabled, &found),
                  4);
        EXPECT_EQ(record, r);
        EXPECT_STREQ(enabled, "yes");
        EXPECT_GE(found, 1);
    }
}

}  // namespace
