// Maximum-entropy peak picking: the result spectra stored beside the data
// set, the command's refusals and the branch of the automatic picking.
#include "peaks/maxent_pick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "display/window_lib.h"
#include "numerics/services.h"
#include "patterns/patterns_register.h"
#include "peaks/peak_auto_pick.h"
#include "peaks/peak_pick_fixture.h"
#include "toolkit/settings_store.h"
#include "viewer/viewer_mouse_fixture.h"

#include <unistd.h>

namespace {

using peak_pick_test::PointLine;

class MaxentPickTest : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        patterns_register();
        NumericsServices table = numerics_services_registered();
        saved_ = table;
        table.get_auto_exclusions = [](const SpectrumHeader*, int, int, const char*, int, ExclusionRegion*, int*,
                                       char*) { return 0; };
        numerics_services_register(table);
    }
    void TearDown() override {
        numerics_services_register(saved_);
        MouseWindowTest::TearDown();
    }
    // "<dir>/demo/10/pdata/1/1r": 2048 points, 1024 Hz at 400 MHz.
    SpectrumHeader trace(const std::vector<std::int32_t>& points) {
        SpectrumHeader h{};
        path_ = peak_pick_test::write_trace(dir_.path(), points, 400.0, 1024.0, 10.0, &h);
        EXPECT_FALSE(path_.empty());
        return h;
    }
    std::string sibling(int procno) const {
        return std::filesystem::path(path_).parent_path().parent_path().string() + "/" + std::to_string(procno) + "/1r";
    }
    void answer(plat::BoxResult r) { plat::script_push(plat::step_answer(r)); }
    std::string last_box() const { return shown().empty() ? std::string() : shown().back().text; }
    NumericsServices saved_{};
    std::string path_;
};

TEST_F(MaxentPickTest, ResultSpectrumStoredAsAProcessedDataSet) {
    SpectrumHeader h = trace(peak_pick_test::trace_points(2048, {{700, 1.0e6}}, 3));
    // A source of the other byte order: data, fb and procs of the result
    // all take the host's.
    h.BYTORDP = static_cast<std::uint32_t>(1 - io_host_byte_order());
    std::vector<std::int32_t> values(2048);
    for (int k = 0; k < 2048; ++k) values[static_cast<std::size_t>(k)] = k * 7 - 3000;
    const std::string target = sibling(2);
    ASSERT_EQ(store_maxent_spectrum(&h, target.c_str(), values), 0);
    SpectrumHeader back{};
    back.DataTypeCode = kDataNmr;
    ASSERT_EQ(fb_read(&back, target.c_str()), 0);
    EXPECT_EQ(back.SI[0], 2048);
    EXPECT_EQ(back.BYTORDP, static_cast<std::uint32_t>(io_host_byte_order()));
    std::vector<std::int32_t> read(2048);
    ASSERT_EQ(io_read_1d(&back, read), 0);
    EXPECT_EQ(read, values);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(target).parent_path() / "procs"));

    // An existing file: no, and the other name's form cancelled.
    answer(plat::BoxResult::No);
    plat::script_push(plat::step_click("Cancel"));
    EXPECT_EQ(store_maxent_spectrum(&h, target.c_str(), values), -1);
    ASSERT_GE(shown().size(), 1u);
    EXPECT_EQ(shown().front().text, "spectrum already exists. Do you want to overwrite?\n" + target);

    // A data file that cannot be written leaves nothing.
    const std::string blocked = dir_.write("plain_file", "x") + "/3/1r";
    answer(plat::BoxResult::Ok);  // the open failure
    answer(plat::BoxResult::Ok);
    EXPECT_EQ(store_maxent_spectrum(&h, blocked.c_str(), values), -1);
    EXPECT_EQ(last_box(), "Error writing 8192 bytes to\n" + blocked);
}

TEST_F(MaxentPickTest, CancelledParameterFormKeepsTheOldList) {
    const SpectrumHeader h = trace(peak_pick_test::trace_points(2048, {{700, 1.0e6}}, 3));
    ViewerObject* o = add(kKind1D, 1);
    trace_1d(o, 0, 2048, 1, 2048);
    *object_data_header(o, 0) = h;
    std::vector<PeakRecord> old(2);
    old[0].w2 = 700.0f;
    old[1].w2 = 900.0f;
    set_peak_list(o, 0, old);
    plat::script_push(plat::step_click("Cancel"));
    ASSERT_TRUE(peak_pick_test::run_analysis_entry("Advanced NMR peak picking", rec_));
    EXPECT_EQ(peak_count(o, 0), 2);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 0);
    EXPECT_EQ(s().command_state, 0);

    // Another kind of object is refused.
    ViewerObject* other = add(kKindMs1D, 1);
    (void)other;
    answer(plat::BoxResult::Ok);
    ASSERT_TRUE(peak_pick_test::run_analysis_entry("Advanced NMR peak picking", rec_));
    EXPECT_EQ(peak_count(o, 0), 2);
}

TEST_F(MaxentPickTest, ConfirmedRunReplacesTheListAndShowsTheResults) {
    const SpectrumHeader h = trace(peak_pick_test::trace_points(2048, {{600, 1.0e6}, {1400, 7.0e5}}, 4));
    ViewerObject* o = add(kKind1D, 1);
    trace_1d(o, 0, 2048, 1, 2048);
    *object_data_header(o, 0) = h;
    set_peak_list(o, 0, std::vector<PeakRecord>(5));
    plat::script_push(plat::step_click("OK"));        // "MAXENT parameter"
    answer(plat::BoxResult::Yes);                      // the fast version
    plat::script_push(plat::step_click("Cancel"));    // store neither result spectrum
    answer(plat::BoxResult::Yes);                      // the individual peaks
    plat::script_push(plat::step_run([](const plat::ScriptContext& c) { EXPECT_EQ(c.title, "File Display"); }));
    plat::script_push(plat::step_close());
    ASSERT_TRUE(peak_pick_test::run_analysis_entry("Advanced NMR peak picking", rec_));
    take_problems();  // a warning of the run, if the statistics give one
    const int n = peak_count(o, 0);
    ASSERT_GE(n, 2);
    EXPECT_EQ(peak_list(o, 0)[0].type, 3);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
    EXPECT_EQ(o->data_sets[0].peak_flags[0], 1);
    EXPECT_EQ(o->data_sets[0].peak_flags[1], 0);
    EXPECT_EQ(s().command_state, 0);
    float w2 = 0, w1 = 0, fraction = 0, factor = 0;
    int mode = -1;
    EXPECT_EQ(settings_load("advanced_peak_pick_1D", "%f %f %f %d %f", &w2, &w1, &fraction, &mode, &factor), 0);
    std::vector<std::string> names;
    for (int k = 0; k < s().object_count; ++k)
        for (int i = 0; i < s().objects[k]->data_set_count; ++i)
            names.emplace_back(object_data_header(s().objects[k].get(), i)->path);
    auto has = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    EXPECT_TRUE(has("MAXENT: reconstruction "));
    EXPECT_TRUE(has("MAXENT: mokdata "));
    EXPECT_TRUE(has("Peak 1"));
    EXPECT_TRUE(has("Peak " + std::to_string(n)));
    char report[1024];
    ASSERT_EQ(session_file_path(report, sizeof report, kMaxentResultReport), 0);
    EXPECT_TRUE(std::filesystem::exists(report));
}

TEST_F(MaxentPickTest, AutoPickBranchFindsTheLinesOutsideTheExclusions) {
    const std::vector<PointLine> lines = {{500, 1.0e6}, {1000, 8.0e5}, {1500, 6.0e5}};
    SpectrumHeader h = trace(peak_pick_test::trace_points(2048, lines, 9));
    const Region region{1, 1, 1, 2048};
    // One exclusion around the middle line (ppm of point 1000 +- 0.02).
    float ppm = 0.0f;
    ASSERT_EQ(unit_point_to_value(&h, 1, 1000.0f, &ppm), 0);
    const ExclusionRegion around{{ppm + 0.02f, ppm - 0.02f, 0.0f, 0.0f}};
    std::vector<PeakRecord> peaks;
    const int fd = io_open_2d_data(&h);
    const int result = auto_pick_maxent_data_set(&h, &region, fd, 100000, &around, 1, &peaks);
    if (fd >= 0) ::close(fd);
    ASSERT_EQ(result, 0);
    bool near_500 = false, near_1000 = false, near_1500 = false;
    for (const PeakRecord& p : peaks) {
        near_500 |= std::fabs(p.w2 - 500.0f) < 2.0f;
        near_1000 |= std::fabs(p.w2 - 1000.0f) < 2.0f;
        near_1500 |= std::fabs(p.w2 - 1500.0f) < 2.0f;
    }
    EXPECT_TRUE(near_500);
    EXPECT_FALSE(near_1000);
    EXPECT_TRUE(near_1500);
}

TEST_F(MaxentPickTest, AutoPickBranchReportsAnUnmeasurableSpectrum) {
    SpectrumHeader h = trace(std::vector<std::int32_t>(2048, 0));
    const Region region{1, 1, 1, 2048};
    std::vector<PeakRecord> peaks(1);
    answer(plat::BoxResult::Ok);
    EXPECT_EQ(auto_pick_maxent_data_set(&h, &region, -1, 100, nullptr, 0, &peaks), -1);
    EXPECT_EQ(last_box(), std::string("Could not determine linewidth of spectrum ") + h.path);
    EXPECT_EQ(peaks.size(), 1u);
}

}  // namespace
