// Peaks of a cube shown in the viewer: the automatic pick through the 3D
// picker and a peak added at a position of the shown plane, both reading a
// written "3rrr" through the cube's open data file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "data/io_3d_fixture.h"
#include "peaks/peak_auto_pick.h"
#include "peaks/deconvolution_fixture.h"
#include "peaks/peak_integration.h"
#include "data/peak_records.h"
#include "peaks/peak_define.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "viewer/Viewer_3d.h"
#include "viewer/Viewer_3d_internal.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using io3d_test::Dims;

// A 16 x 16 x 16 cube in 8 x 8 x 8 tiles, loaded into a 3D object whose
// cube state holds the open data file (as the loader leaves it).
class CubePeakTest : public mouse_test::MouseWindowTest {
protected:
    const Dims dims_{{16, 16, 16}, {8, 8, 8}};

    void SetUp() override {
        MouseWindowTest::SetUp();
        values_.assign(static_cast<std::size_t>(16 * 16 * 16), 0);
    }
    std::int32_t& value(int w1, int w2, int w3) {
        return values_[static_cast<std::size_t>(io3d_test::at(dims_, w1 - 1, w2 - 1, w3 - 1))];
    }
    // Writes the cube and makes the object; the data set's own source word
    // is left as the loader leaves it for a cube.
    ViewerObject* cube_object() {
        ViewerObject* o = add(kKind3D, 1);
        DataSet3D* cube = object_cube(o, 0);
        EXPECT_NE(cube, nullptr);
        if (cube == nullptr) return nullptr;
        SpectrumHeader& h = cube->cube_header;
        h = io3d_test::header_3d(dir_.file("3rrr"), dims_, 0);
        h.D8 = 1000;
        h.status_bits = 1u << 17;  // threshold already set
        io3d_test::write_data_set(&h, dims_, values_, false);
        cube_detail::CubeState* state = cube_detail::attach_cube_state(o, 0);
        EXPECT_NE(state, nullptr);
        if (state == nullptr) return nullptr;
        state->fd = ::open(h.path, O_RDONLY);
        EXPECT_GE(state->fd, 0);
        return o;
    }

private:
    std::vector<std::int32_t> values_;
};

struct CubePick {
    int w1, w2, w3;
    double intensity;
    bool operator==(const CubePick&) const = default;
    bool operator<(const CubePick& o) const {
        return std::tie(w1, w2, w3) < std::tie(o.w1, o.w2, o.w3);
    }
};

TEST_F(CubePeakTest, AutoPickStoresTheCubeValuesAsIntensities) {
    value(4, 5, 6) = 5000;
    value(11, 12, 3) = 7000;
    value(13, 3, 10) = -6000;
    ViewerObject* o = cube_object();
    ASSERT_NE(o, nullptr);
    // No list yet: no question; the 3D picker's form and its count box.
    plat::script_push(plat::step_click("OK"));
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    auto_peak_pick_cb(nullptr, rec_, nullptr);

    const int n = peak_count(o, 0);
    const PeakRecord* peaks = peak_list(o, 0);
    ASSERT_EQ(n, 3);
    std::vector<CubePick> got;
    for (int k = 0; k < n; ++k)
        got.push_back({static_cast<int>(std::lround(peaks[k].w1)), static_cast<int>(std::lround(peaks[k].w2)),
                       static_cast<int>(std::lround(peaks[k].w3)), peaks[k].intensity});
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<CubePick>{{4, 5, 6, 5000.0}, {11, 12, 3, 7000.0}, {13, 3, 10, -6000.0}}));
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(CubePeakTest, AddedPeakTakesTheCentreOfItsClampedBlock) {
    for (int a = 1; a <= 16; ++a)
        for (int b = 1; b <= 16; ++b)
            for (int c = 1; c <= 16; ++c) value(a, b, c) = a * 10000 + b * 100 + c;
    ViewerObject* o = cube_object();
    ASSERT_NE(o, nullptr);
    DataSet3D* cube = object_cube(o, 0);
    // The w1-w2 plane 7 is shown: row and column give w1 and w2.
    cube->current_plane = 0;
    cube->plane_index[0] = 7;
    struct Case {
        float row, col;
        int plane;
        double intensity;
    };
    const Case cases[] = {
        {4.4f, 5.6f, 7, 40607.0},    // inside: the rounded point
        {1.2f, 16.4f, 16, 11616.0},  // a corner: the block is clamped
        {0.2f, 5.0f, 7, 0.0},        // outside the cube: no value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        cube->plane_index[0] = c.plane;
        PeakRecord r{};
        r.intensity = 99.0;
        ASSERT_NE(add_peak_at(o, 0, c.row, c.col, &r, kPeakTypeDefined), nullptr);
        EXPECT_EQ(r.w1, c.row);
        EXPECT_EQ(r.w2, c.col);
        EXPECT_EQ(r.w3, static_cast<float>(c.plane));
        EXPECT_EQ(r.intensity, c.intensity);
    }
    EXPECT_EQ(peak_count(o, 0), 3);
}

}  // namespace

namespace {

TEST_F(CubePeakTest, ShapeIntegrationOfTheCubesPeaks) {
    // Three peaks of a few points each, picked and stored by the 3D picker.
    for (const auto& [a, b, c, v] : {std::tuple{4, 5, 6, 5000}, std::tuple{11, 12, 3, 7000}, std::tuple{13, 3, 10, 6000}})
        for (int d = -1; d <= 1; ++d) {
            value(a + d, b, c) += d == 0 ? v : v / 2;
            if (d != 0) value(a, b + d, c) += v / 2;
        }
    ViewerObject* o = cube_object();
    ASSERT_NE(o, nullptr);
    {
        // NC_proc 2 in the cube's procs.
        const std::string procs = dir_.file("procs");
        if (!std::filesystem::exists(procs)) std::ofstream(procs) << "##TITLE= procs\n##END=\n";
        ASSERT_EQ(decon_test::set_nc_proc(procs, 2), 0);
    }
    plat::script_push(plat::step_click("OK"));
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    auto_peak_pick_cb(nullptr, rec_, nullptr);
    ASSERT_EQ(peak_count(o, 0), 3);
    const std::size_t before = shown().size();
    plat::script_push(plat::step_click("OK"));  // the segmentation's own form
    integrate_peaks_by_shape(o, 0, 1);
    EXPECT_EQ(shown().size(), before);
    ASSERT_EQ(peak_count(o, 0), 3);
    // Each peak's five points (its value and four halves), x 2^NC_proc.
    for (int k = 0; k < 3; ++k) {
        const PeakRecord& p = peak_list(o, 0)[k];
        EXPECT_DOUBLE_EQ(p.volume, 3.0 * p.intensity * 4.0) << k;
    }
    EXPECT_EQ(o->data_sets[0].peak_flags[0], 1);
    EXPECT_EQ(o->data_sets[0].peak_flags[2], 1);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
}

TEST_F(CubePeakTest, ShapeIntegrationWithoutStoredListsFails) {
    value(4, 5, 6) = 5000;
    ViewerObject* o = cube_object();
    ASSERT_NE(o, nullptr);
    PeakRecord p{};
    p.w1 = 4;
    p.w2 = 5;
    p.w3 = 6;
    p.intensity = 5000;
    set_peak_list(o, 0, {p});
    // The missing column list, then the command's own text.
    plat::script_push({plat::step_answer(plat::BoxResult::Ok), plat::step_answer(plat::BoxResult::Ok)});
    integrate_peaks_by_shape(o, 0, 1);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "Error calculating 3D volumes");
}

}  // namespace
