// The moving-minimum underground filter of 1D rows and its command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_read.h"
#include "demo_data.h"
#include "forms/edit_lib_4.h"
#include "peaks/Viewer_measure.h"
#include "peaks/measure_fixture.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// 0.25 Hz per point at 400 MHz: 1000 points over 0.625 ppm, point p at
// 0.625 - p x 0.000625 ppm.
SpectrumHeader row_header(int si = 1000) {
    SpectrumHeader h{};
    h.DataTypeCode = kDataNmr;
    h.dim_code = 1;
    for (int a = 0; a < 2; ++a) {
        h.SI[a] = si;
        h.SF[a] = 400.0f;
        h.width[a] = 0.000625f * static_cast<float>(si);
        h.low_edge[a] = 0.0f;
        h.hz_per_point[a] = 0.25f;
    }
    return h;
}

double ppm_of(int point) { return 0.625 - point * 0.000625; }

// The filter as written out: the window minimum recomputed for each point.
std::vector<std::int32_t> naive(const std::vector<std::int32_t>& d, int first, int last, int nf, int nl, int h) {
    std::vector<std::int32_t> out = d;
    for (int i = first; i < last; ++i) {
        std::int32_t m = d[static_cast<std::size_t>(i - h)];
        for (int j = i - h; j <= i + h - 1; ++j) m = std::min(m, d[static_cast<std::size_t>(j)]);
        out[static_cast<std::size_t>(i)] = d[static_cast<std::size_t>(i)] - m;
    }
    double sum = 0.0;
    for (int i = nf; i < nl; ++i) sum += out[static_cast<std::size_t>(i)];
    const auto offset = nl > nf ? static_cast<std::int32_t>(std::trunc(sum / (nl - nf))) : 0;
    for (int i = first; i < last; ++i) out[static_cast<std::size_t>(i)] -= offset;
    return out;
}

TEST(UndergroundRow, MatchesTheWindowMinimumAndKeepsTheEdges) {
    const SpectrumHeader h = row_header();
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> noise(-5000, 5000);
    std::vector<std::int32_t> data(1000);
    for (int k = 0; k < 1000; ++k) data[static_cast<std::size_t>(k)] = 20 * k + noise(rng);
    std::vector<std::int32_t> row = data;
    // 20 Hz: a half window of 40; the right border lies beyond the data.
    ASSERT_EQ(underground_remove_row(&h, row, 20.0, ppm_of(0), -1.0, ppm_of(300), ppm_of(400)), 0);
    EXPECT_EQ(row, naive(data, 40, 960, 300, 400, 40));
    EXPECT_TRUE(std::equal(row.begin(), row.begin() + 40, data.begin()));
    EXPECT_TRUE(std::equal(row.begin() + 960, row.end(), data.begin() + 960));
}

TEST(UndergroundRow, FlatLevelsAndNoiseRegions) {
    const SpectrumHeader h = row_header();
    struct Case {
        const char* what;
        std::int32_t level;
        int noise_first, noise_last;
        std::int32_t inside;  // a filtered point afterwards
    } cases[] = {
        {"zero-width noise region", 1000, 600, 600, 0},
        {"level above 2^30", 1500000000, 600, 600, 0},
        {"noise inside the filtered flat region", 1000, 300, 400, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::int32_t> row(1000, c.level);
        ASSERT_EQ(underground_remove_row(&h, row, 20.0, ppm_of(100), ppm_of(500), ppm_of(c.noise_first),
                                         ppm_of(c.noise_last)),
                  0);
        EXPECT_EQ(row[250], c.inside);
        EXPECT_EQ(row[99], c.level);   // before the region
        EXPECT_EQ(row[500], c.level);  // the region's last point is excluded
    }
    // A noise region outside the filtered one averages unfiltered values;
    // the mean 2.5 is truncated to 2, -2.5 to -2.
    for (const std::int32_t tail : {2, -3}) {
        std::vector<std::int32_t> row(1000, 700);
        for (int k = 600; k < 700; ++k) row[static_cast<std::size_t>(k)] = k % 2 == 0 ? tail : tail + 1;
        ASSERT_EQ(underground_remove_row(&h, row, 20.0, ppm_of(100), ppm_of(500), ppm_of(600), ppm_of(700)), 0);
        EXPECT_EQ(row[250], tail == 2 ? -2 : 2) << tail;
    }
}

TEST(UndergroundRow, RefusesATooNarrowWindowAndClampsBorders) {
    const SpectrumHeader h = row_header();
    std::vector<std::int32_t> row(1000, 123);
    row[500] = 7;
    const std::vector<std::int32_t> before = row;
    // 0.4 Hz at 0.25 Hz per point: a half window of 0 points.
    EXPECT_EQ(underground_remove_row(&h, row, 0.4, ppm_of(100), ppm_of(900), ppm_of(0), ppm_of(0)), -1);
    EXPECT_EQ(row, before);
    // Every border far outside the data: clamped, the noise mean read
    // inside the data only.
    EXPECT_EQ(underground_remove_row(&h, row, 1.0, 100.0, -100.0, 100.0, -100.0), 0);
    EXPECT_EQ(row, naive(before, 2, 998, 0, 1000, 2));
}

class UndergroundCommandTest : public measure_test::MeasureTest {};

TEST_F(UndergroundCommandTest, DefaultsFilterVisibleSpectraAndWriteBack) {
    // 0.25 Hz per point: 8 ppm at 400 MHz over 12,800 points, 2 .. 10 ppm.
    const measure_test::Axis axis{400.0, 8.0, 2.0};
    std::vector<std::int32_t> flat(12800, 5000);
    const SpectrumHeader a = write_1d("a", flat, axis);
    const SpectrumHeader b = write_1d("b", flat, axis, 1 - io_host_byte_order());  // the other byte order
    SpectrumHeader c = write_1d("c", flat, axis);
    c.file_flags |= kFbFileCompressedOnly;
    const SpectrumHeader hidden = write_1d("d", flat, axis);
    ViewerObject* o = object_of({a, b, c, hidden}, {flat, flat, flat, flat});
    o->data_sets[3].visible = 0;

    std::map<std::string, std::string> seen;
    // Region 9 .. 3 ppm; the noise region 9 .. 8 ppm lies inside it.
    answer_form(&seen, {{"left border of region", "9"}, {"right border of region", "3"},
                        {"left border of noise", "9"}, {"right border of noise", "8"}});
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    run_measure_entry("Underground Removal Tool (1D NMR)");

    EXPECT_DOUBLE_EQ(std::atof(seen["left border of region       "].c_str()), 2.0);
    EXPECT_DOUBLE_EQ(std::atof(seen["right border of region      "].c_str()), 2.0);
    EXPECT_DOUBLE_EQ(std::atof(seen["filter width (e.g. 20)      "].c_str()), 20.0);
    // The default noise area lies inside the (here empty) default region.
    EXPECT_DOUBLE_EQ(std::atof(seen["left border of noise region "].c_str()), 2.0);
    EXPECT_DOUBLE_EQ(std::atof(seen["right border of noise region"].c_str()), 2.0);
    double v[5] = {};
    ASSERT_EQ(settings_load(kUndergroundKey, "%F %F %F %F %F", &v[0], &v[1], &v[2], &v[3], &v[4]), 0);
    EXPECT_DOUBLE_EQ(v[0], 9.0);
    EXPECT_DOUBLE_EQ(v[1], 3.0);

    const int mid = 6400;  // 6 ppm
    for (int i = 0; i < 3; ++i) EXPECT_EQ(points(o, i)[mid], 0) << i;
    EXPECT_EQ(points(o, 3)[mid], 5000);
    // Written in each data set's own byte order; the compressed one is not.
    EXPECT_EQ(read_points(a)[mid], 0);
    EXPECT_EQ(read_points(b)[mid], 0);
    EXPECT_EQ(read_points(c)[mid], 5000);
    EXPECT_EQ(read_points(hidden)[mid], 5000);
    char expected[160];
    std::snprintf(expected, sizeof expected, kUndergroundWriteFailed, 1, 0);
    EXPECT_EQ(texts().back(), expected);
}

TEST_F(UndergroundCommandTest, TooNarrowFilterAndCancelChangeNothing) {
    const measure_test::Axis axis{400.0, 8.0, 2.0};
    std::vector<std::int32_t> flat(12800, 5000);
    ViewerObject* o = object_of({write_1d("a", flat, axis)}, {flat});
    answer_form(nullptr, {{"filter width", "0.3"}});
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    run_measure_entry("Underground Removal Tool (1D NMR)");
    char expected[96];
    std::snprintf(expected, sizeof expected, kFilterWidthTooSmall, 0.5);
    EXPECT_EQ(texts().back(), expected);
    EXPECT_EQ(points(o, 0)[6400], 5000);

    plat::script_push(plat::step_click("Cancel"));
    run_measure_entry("Underground Removal Tool (1D NMR)");
    EXPECT_EQ(points(o, 0)[6400], 5000);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(UndergroundCommandTest, DefaultRegionsKeepTheBaselineOfTheExampleAtItsLevel) {
    // The example spectrum's look: lines over 10 .. 0 ppm on a noise of mean 0.
    const std::string path = dir_.file("ex/10/pdata/1/1r");
    const std::vector<vexa_demo::Line1d> lines = {{7.26, 2.0e5}, {3.80, 1.5e6}, {2.30, 9.0e5},
                                                   {1.25, 4.0e5}, {0.00, 3.0e5}};
    ASSERT_EQ(vexa_demo::write_1d(path, 16384, 400.13, 4001.3, 10.0, lines), 0);
    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, path.c_str()), 0);
    std::vector<std::int32_t> data(16384);
    ASSERT_EQ(io_read_1d(&h, data), 0);
    ViewerObject* o = object_of({h}, {data});
    const auto baseline_median = [&] {
        // Points 1.8 .. 0.2 ppm without the line at 1.25 ppm.
        std::vector<std::int32_t> base;
        const std::vector<std::int32_t>& p = points(o, 0);
        for (int k = 0; k < 16384; ++k) {
            const double ppm = 10.0 - k * (10.0 / 16384);
            if (ppm < 1.8 && ppm > 0.2 && std::fabs(ppm - 1.25) > 0.05) base.push_back(p[static_cast<std::size_t>(k)]);
        }
        std::nth_element(base.begin(), base.begin() + static_cast<long>(base.size() / 2), base.end());
        return base[base.size() / 2];
    };
    // The defaults as shown, OK at once.
    std::map<std::string, std::string> seen;
    answer_form(&seen);
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    run_measure_entry("Underground Removal Tool (1D NMR)");
    EXPECT_DOUBLE_EQ(std::atof(seen["left border of noise region "].c_str()), 1.0);
    EXPECT_DOUBLE_EQ(std::atof(seen["right border of noise region"].c_str()), 0.5);
    EXPECT_LT(std::abs(baseline_median()), 100);

    // A stored noise area outside the region is asked again, with the reason.
    std::copy(data.begin(), data.end(), points(o, 0).begin());
    settings_save(kUndergroundKey, "%F %F %F %F %F", 2.0, 0.0, 20.0, 9.0, 2.0);
    answer_form(nullptr);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    answer_form(nullptr, {{"left border of noise", "1.0"}, {"right border of noise", "0.5"}});
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    run_measure_entry("Underground Removal Tool (1D NMR)");
    const std::vector<std::string> said = texts();
    EXPECT_NE(std::find(said.begin(), said.end(), kUndergroundNoiseOutside), said.end());
    EXPECT_LT(std::abs(baseline_median()), 100);
}

}  // namespace
