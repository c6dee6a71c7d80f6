#include "patterns/patterns_register.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_log.h"
#include "data/services.h"
#include "patterns/plot_3d.h"
#include "viewer/Viewer_services.h"

namespace {

int fake_preference_folder(char*, std::size_t, int*, int*) { return 42; }

TEST(PatternsRegister, FillsItsSlotsAndKeepsTheOthers) {
    vexa_test::LoggedDir t;
    DataServices mine{};
    mine.preference_folder = fake_preference_folder;
    const DataServices old = data_services_register(mine);
    patterns_register();
    const DataServices now = data_services_registered();
    EXPECT_EQ(now.preference_folder, &fake_preference_folder);
    EXPECT_NE(now.lineshape_filter_row, nullptr);
    EXPECT_NE(now.peak_removal_statistics, nullptr);

    // Through the table: a row with one peak is filtered.
    std::vector<std::int32_t> row(40, 0);
    row[3] = 30;
    for (int i = 15; i <= 25; ++i) row[static_cast<std::size_t>(i)] = 500 - 40 * std::abs(i - 20);
    EXPECT_EQ(data_lineshape_filter_row(row.data(), 40, 50, 0, 0.5f), 0);
    EXPECT_EQ(row[3], 0);
    EXPECT_EQ(row[20], 500);
    EXPECT_EQ(t.log().find("not available"), std::string::npos);
    data_services_register(old);
}

// The viewer reaches the 3D plots through its table; the viewer's own
// defaults keep them.
TEST(PatternsRegister, FillsTheViewersThreeDPlotSlots) {
    const ViewerServices before = viewer_services_register(ViewerServices{});
    patterns_register();
    viewer_services_register_defaults();
    const ViewerServices now = viewer_services_registered();
    EXPECT_EQ(now.write_3d_plot_file, &write_3d_plot_file);
    EXPECT_EQ(now.plot_3d_peak_labels, &plot_3d_peak_labels);
    EXPECT_EQ(now.plot_planes_auto, &plot_planes_auto);
    EXPECT_NE(now.buildup_fit, nullptr);
    viewer_services_register(before);
}

}  // namespace
