// "Auto peak pick" on a virtual X server, driven through the server as a
// user would drive it (see peak_x11_driver.h): the picks land in the peak
// list and its files, and a second start finds them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "peaks/peak_road_fixture.h"
#include "peaks/peak_x11_driver.h"

// Last, as the driver has it; it also keeps this file in a unit of its own.
#include <X11/Xlib.h>

namespace {

using peak_x11_test::XRoadDriver;
using peak_x11_test::XRoadPeaks;

class AutoPickX11RoadTest : public peak_x11_test::X11RoadTest {};

TEST_F(AutoPickX11RoadTest, XEventsOpenPickExitAndOpenAgain) {
    const std::string problem = start_x11();
    if (!problem.empty()) GTEST_SKIP() << problem;
    ASSERT_NE(peer_, nullptr);
    const peak_road_test::RoadData road = peak_road_test::prepare_road(dir_.file("road"));
    ASSERT_FALSE(road.path.empty());

    XRoadPeaks picked;
    std::string failure = drive([&](XRoadDriver& d) {
        return d.open(road.path) && d.auto_pick() && d.read_peaks(&picked) && d.exit_viewer();
    });
    ASSERT_EQ(failure, "");
    ASSERT_EQ(picked.count, 4);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const int at = peak_road_test::kRoadPicks[k];
        EXPECT_EQ(picked.peaks[k].type, 1);
        EXPECT_EQ(picked.peaks[k].w2, static_cast<float>(at));
        EXPECT_EQ(picked.peaks[k].intensity, road.points[static_cast<std::size_t>(at - 1)]);
    }
    EXPECT_EQ(picked.d8, static_cast<std::int32_t>(0.05 * road.biggest));
    EXPECT_EQ(picked.changed, 1);
    EXPECT_EQ(picked.flags[0], 1);
    EXPECT_EQ(picked.flags[1], 0);
    EXPECT_EQ(picked.flags[2], 0);
    EXPECT_EQ(picked.default_flag, 1);

    bool line_form = false;
    EXPECT_EQ(peak_road_test::read_names_file(road.path, &line_form), 4);
    EXPECT_TRUE(line_form);
    EXPECT_FALSE(std::filesystem::exists(road.path + ".pl"));
    const peak_road_test::ValuesFileHead vl = peak_road_test::read_values_head(road.path);
    EXPECT_EQ(vl.size, 100u);
    EXPECT_EQ(vl.kind, 2);
    EXPECT_EQ(vl.count, 4);

    // A second start opens the same path and finds the stored picks.
    XRoadPeaks loaded;
    failure = drive([&](XRoadDriver& d) { return d.open(road.path) && d.read_peaks(&loaded) && d.exit_viewer(); });
    ASSERT_EQ(failure, "");
    ASSERT_EQ(loaded.count, 4);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const int at = peak_road_test::kRoadPicks[k];
        EXPECT_NEAR(loaded.peaks[k].w2, at, 0.02);
        EXPECT_EQ(loaded.peaks[k].intensity, road.points[static_cast<std::size_t>(at - 1)]);
        EXPECT_EQ(loaded.peaks[k].type, 0);
    }
}

}  // namespace
