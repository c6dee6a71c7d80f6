// Calibration by a click and by a fitted reference line, the calibration
// check of a list of spectra and the cursor read-outs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "display/window_lib.h"
#include "forms/forms_register.h"
#include "peaks/Viewer_measure.h"
#include "patterns/trace_lib.h"
#include "peaks/measure_fixture.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"

namespace {

using measure_test::Axis;
using measure_test::Line;

// 4,096 points at 0.001 ppm per point over 2.048 .. -2.048 ppm: ppm v at
// point 2048 - 1000 v.
constexpr Axis kAxis{400.0, 4.096, -2.048};
// The ppm scale falls as the point number rises: 0.02 ppm lies at point 2028 and -0.01 ppm at
// point 2058.
double point_of(double ppm) { return 2048.0 - 1000.0 * ppm; }

// Reads the parameters afresh from the path in h, so a test can tell what was written to disk from
// what was changed in the header in memory.
SpectrumHeader disk_header(const SpectrumHeader& h) {
    SpectrumHeader read{};
    read.DataTypeCode = kDataNmr;
    EXPECT_EQ(fb_read(&read, h.path), 0);
    return read;
}

class CalibrationTest : public measure_test::MeasureTest {
protected:
    void SetUp() override {
        MeasureTest::SetUp();
        forms_register();
    }
    // The 4096 points must agree with kAxis, whose 4.096 ppm then give the 0.001 ppm per point
    // that point_of relies on.
    std::vector<std::int32_t> line_at(double ppm) {
        return measure_test::lines_on(4096, 0.0, {Line{point_of(ppm), 1.0e6}});
    }
    // Moves to and clicks the pixel of ppm in data set 0 of the object.
    void click_at_ppm(ViewerObject* o, float ppm) {
        // The exposes of an earlier redraw would end the click wait.
        plat::run_until_idle();
        while (gr_wait_event(2) != -1) {
        }
        const Region* region = object_data_region(o, 0);
        const GrRect* rect = object_data_rect(o, 0);
        float fx = 0, fy = 0;
        // The horizontal factor is needed to turn the ppm value into a pixel. It depends on the
        // displayed region and its rectangle, so the object must already be laid out.
        window_scale_factors(region, rect, &fx, &fy);
        int px = 0;
        ASSERT_EQ(value_to_pixel(object_data_header(o, 0), region, 2, rect->x, fx, ppm, &px), 0);
        // The events are queued here and taken up once the command waits for a click, which is why
        // the tests call this helper before they run the entry.
        move(px, 300);
        press(px, 300);
        release(px, 300);
    }
};

TEST_F(CalibrationTest, SearchHalfWidth) {
    SpectrumHeader h{};
    h.SI[0] = 4096;
    const struct {
        // The half width corresponds to 0.2 ppm: 4.096 ppm over 4096 points is 0.001 ppm per point
        // and gives 200 points, half that width gives 400. At 40.96 ppm the same rule would give
        // 20 points, and the expected 50 shows the lower limit.
        float width;
        int half;
    } cases[] = {{4.096f, 200}, {40.96f, 50}, {2.048f, 400}};
    for (const auto& c : cases) {
        h.width[0] = c.width;
        EXPECT_EQ(reference_search_half_width(&h), c.half) << c.width;
    }
}

TEST_F(CalibrationTest, SimpleFromFirstSpectrumCopiesEdgesAndWrites) {
    const std::vector<std::int32_t> d = line_at(0.0);
    Axis other = kAxis;
    // The later spectra start with an edge of -1.5 instead of -2.048, so copying the edge of the
    // first spectrum is visible in memory and on disk.
    other.low_edge = -1.5;
    const SpectrumHeader a = write_1d("a", d, kAxis), b = write_1d("b", d, other), c = write_1d("c", d, other);
    ViewerObject* o = object_of({a, b, c}, {d, d, d});
    plat::script_push({plat::step_click(kCalibrationChoice1), plat::step_click("OK")});
    run_measure_entry("Simple Calibration (1D, 2D NMR)");
    // The chosen mode is remembered in the settings, where a later run finds it as its
    // preselection.
    EXPECT_EQ(settings_load_int(kCalibrationModeKey, -1), 1);
    EXPECT_EQ(object_data_header(o, 0)->low_edge[0], a.low_edge[0]);
    for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Both entries of a 1D header receive the F2 edge of the first spectrum, hence the
        // comparison with index 0 for either axis.
        for (int axis = 0; axis < 2; ++axis) EXPECT_EQ(object_data_header(o, i)->low_edge[axis], a.low_edge[0]);
        EXPECT_NEAR(disk_header(*object_data_header(o, i)).low_edge[0], a.low_edge[0], 1e-5);
    }
}

TEST_F(CalibrationTest, SimpleByClickMovesLaterSpectraByTheSameShift) {
    const std::vector<std::int32_t> d = line_at(0.0);
    const SpectrumHeader a = write_1d("a", d, kAxis), b = write_1d("b", d, kAxis);
    ViewerObject* o = object_of({a, b}, {d, d});
    plat::script_push(plat::step_click("OK"));  // the stored mode 0
    // The clicked place is far from the line at 0 ppm. This mode uses the position of the click
    // itself, so typing 0.80 for 0.70 asks for a shift of +0.10 ppm.
    click_at_ppm(o, 0.70f);
    answer_numbers({"0.80"});
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));  // "update parameter files on disk ?"
    run_measure_entry("Simple Calibration (1D, 2D NMR)");
    const float shift = object_data_header(o, 0)->low_edge[0] - a.low_edge[0];
    // The tolerance is wide because the click falls on a whole pixel, which need not lie exactly
    // at 0.70 ppm.
    EXPECT_NEAR(shift, 0.10f, 0.02f);
    // Compared with the shift measured on the first spectrum rather than with 0.10, so the pixel
    // rounding drops out and the two spectra must agree closely.
    EXPECT_FLOAT_EQ(object_data_header(o, 1)->low_edge[0], b.low_edge[0] + shift);
    EXPECT_FLOAT_EQ(object_data_header(o, 1)->low_edge[1], b.low_edge[0] + shift);
    EXPECT_NEAR(disk_header(b).low_edge[0], b.low_edge[0] + shift, 1e-5);
    EXPECT_EQ(settings_load_int(kCalibrationModeKey, -1), 0);
    EXPECT_EQ(s().command_state, 0);
}

// Three spectra whose reference line lies at +0.02, -0.01 and 0.00 ppm;
// the first one's line is clicked and 0.00 typed.
class AdvancedCalibrationTest : public CalibrationTest {
protected:
    static constexpr double kLines[3] = {0.02, -0.01, 0.0};
    // Writes and shows the three spectra, queues the click, the number and the given answer, and
    // then runs the entry. The answer decides whether the new edges are kept and written or taken
    // back.
    ViewerObject* run(plat::BoxResult answer) {
        std::vector<std::vector<std::int32_t>> data;
        for (int i = 0; i < 3; ++i) {
            data.push_back(line_at(kLines[i]));
            headers_.push_back(write_1d(std::string(1, static_cast<char>('a' + i)), data.back(), kAxis));
        }
        ViewerObject* o = object_of(headers_, data);
        click_at_ppm(o, 0.02f);
        answer_numbers({"0"});
        plat::script_push(plat::step_answer(answer));
        run_measure_entry("Advanced calibration (1D NMR)");
        EXPECT_EQ(s().command_state, 0);
        return o;
    }
    // Holds the headers as they were before the run. The tests take their expected edges and the
    // disk paths from here.
    std::vector<SpectrumHeader> headers_;
};

// The comparison is exact, so the old edges must come back unchanged; subtracting the shift again
// could miss them by a rounding error.
TEST_F(AdvancedCalibrationTest, NoRestoresEveryEdge) {
    ViewerObject* o = run(plat::BoxResult::No);
    for (int i = 0; i < 3; ++i)
        for (int axis = 0; axis < 2; ++axis)
            EXPECT_EQ(object_data_header(o, i)->low_edge[axis], headers_[static_cast<std::size_t>(i)].low_edge[axis]);
}

TEST_F(AdvancedCalibrationTest, YesMovesEachLineToTheTypedValueAndWrites) {
    ViewerObject* o = run(plat::BoxResult::Yes);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const SpectrumHeader& before = headers_[static_cast<std::size_t>(i)];
        const float moved = object_data_header(o, i)->low_edge[0] - before.low_edge[0];
        // The lines at 0.02, -0.01 and 0 ppm need shifts of -0.02, +0.01 and 0. A common shift
        // taken from the first spectrum would fail for the other two.
        EXPECT_NEAR(moved, -kLines[i], 0.0001);  // 0.1 point
        EXPECT_EQ(object_data_header(o, i)->low_edge[1], object_data_header(o, i)->low_edge[0]);
        EXPECT_NEAR(disk_header(before).low_edge[0], object_data_header(o, i)->low_edge[0], 1e-5);
    }
}

TEST_F(CalibrationTest, AdvancedStopsAtAFailedWriteAndCountsFailedFits) {
    const std::vector<std::int32_t> d = line_at(0.01), none(4096, 0);
    SpectrumHeader a = write_1d("a", d, kAxis), b = write_1d("b", d, kAxis), c = write_1d("c", d, kAxis),
                   flat = write_1d("flat", none, kAxis);
    // Copied before the path is redirected, since the file at the original path is read later to
    // show that it was not changed.
    const SpectrumHeader b_on_disk = b;
    // The header in memory now names a directory that does not exist, so writing the parameters of
    // the second spectrum fails while its fit still succeeds.
    std::snprintf(b.path, sizeof b.path, "%s", dir_.file("gone/1/pdata/1/1r").c_str());
    ViewerObject* o = object_of({a, b, c, flat}, {d, d, d, none});
    click_at_ppm(o, 0.01f);
    answer_numbers({"0"});
    // Yes, then the write error, the stop and the fit count.
    plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_answer(plat::BoxResult::Ok),
                       plat::step_answer(plat::BoxResult::Ok), plat::step_answer(plat::BoxResult::Ok)});
    run_measure_entry("Advanced calibration (1D NMR)");
    const std::vector<std::string> t = texts();
    // Guards the access to the last two texts below.
    ASSERT_GE(t.size(), 2u);
    // The stop of the writing is reported before the number of spectra without a fit, so the two
    // messages are found by their place from the end.
    EXPECT_EQ(t[t.size() - 2], kParametersNotUpdated);
    char expected[96];
    std::snprintf(expected, sizeof expected, kReferenceNotFitted, 1);
    EXPECT_EQ(t.back(), expected);
    EXPECT_EQ(object_data_header(o, 3)->low_edge[0], flat.low_edge[0]);  // not fitted: unchanged
    // The first spectrum was written before the failure and keeps its new edge on disk; the writes
    // already made are not undone.
    EXPECT_NEAR(disk_header(a).low_edge[0], a.low_edge[0] - 0.01, 0.0001);
    EXPECT_NEAR(disk_header(b_on_disk).low_edge[0], b_on_disk.low_edge[0], 1e-6);
    EXPECT_NEAR(disk_header(c).low_edge[0], c.low_edge[0], 1e-6);  // after the failure: not written
    // The failed write ends the writing and not the calibration in memory, where the third
    // spectrum has moved by -0.01 ppm although its file has not.
    EXPECT_NEAR(object_data_header(o, 2)->low_edge[0], c.low_edge[0] - 0.01, 0.0001);
}

TEST_F(CalibrationTest, CheckCountsFittedAndWithin) {
    const double lines[3] = {0.0, 0.005, 0.05};
    std::vector<SpectrumHeader> headers;
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        headers.push_back(write_1d(std::string(1, static_cast<char>('a' + i)), line_at(lines[i]), kAxis));
        paths.push_back(headers.back().path);
    }
    std::vector<const char*> list;
    for (const std::string& p : paths) list.push_back(p.c_str());
    // The sevens are neither of the two values the check writes, so an entry it left out would be
    // noticed.
    int outside[4] = {7, 7, 7, 7}, fitted = -1, within = -1;
    // With a tolerance of 0.01 ppm the lines at 0 and 0.005 are within and the one at 0.05 is
    // outside. One spectrum outside makes the result -1, although all three were fitted.
    EXPECT_EQ(calibration_check(list.data(), 3, 0.0f, 0.01f, 0, outside, &fitted, &within), -1);
    EXPECT_EQ(fitted, 3);
    EXPECT_EQ(within, 2);
    EXPECT_EQ(std::vector<int>(outside, outside + 3), (std::vector<int>{0, 0, 1}));
    // The first two spectra are both within, which gives 0. The array of marks is optional and may
    // be null.
    EXPECT_EQ(calibration_check(list.data(), 2, 0.0f, 0.01f, 0, nullptr, &fitted, &within), 0);

    // A difference equal to the tolerance is within it: the line at the
    // reference fits to it exactly, within a tolerance of 0.
    EXPECT_EQ(calibration_check(list.data(), 1, 0.0f, 0.0f, 0, outside, &fitted, &within), 0);
    EXPECT_EQ(within, 1);

    // An unreadable spectrum is not fitted.
    const std::string missing = dir_.file("missing/1r");
    const char* with_missing[2] = {list[0], missing.c_str()};
    // An unreadable file turns the result to -1 as well, but it does not stop the check: the good
    // spectrum is still counted.
    EXPECT_EQ(calibration_check(with_missing, 2, 0.0f, 0.01f, 0, nullptr, &fitted, &within), -1);
    EXPECT_EQ(fitted, 1);
    EXPECT_EQ(within, 1);

    // Update 1 moves the edges on disk.
    EXPECT_EQ(calibration_check(list.data() + 2, 1, 0.0f, 0.01f, 1, nullptr, &fitted, &within), -1);
    // The -1 above describes the line before it was moved. This second call reads the corrected
    // file and finds the line within the much tighter 0.0005 ppm.
    EXPECT_EQ(calibration_check(list.data() + 2, 1, 0.0f, 0.0005f, 0, nullptr, &fitted, &within), 0);
    EXPECT_NEAR(disk_header(headers[2]).low_edge[0], headers[2].low_edge[0] - 0.05, 0.0001);
}

// --- read-outs -----------------------------------------------------------------------------

struct ReadoutCall {
    int calls = 0;
    const SpectrumHeader* header = nullptr;
    const std::int32_t* points = nullptr;
    int count = 0;
};
// The double has no context argument, so the test and the double share this one static record. It
// outlives a test and has to be cleared before use.
ReadoutCall& readout() {
    static ReadoutCall call;
    return call;
}
void readout_double(SpectrumHeader* const* headers, const Region* const*, const GrRect* const*,
                    const std::int32_t* const* points, int count, int) {
    ReadoutCall& r = readout();
    ++r.calls;
    // Keeps the addresses and not copies, so the test can tell which data set was handed over even
    // though both hold the same points. At least one entry must be passed.
    r.header = headers[0];
    r.points = points[0];
    r.count = count;
}

TEST_F(CalibrationTest, IntensityReadoutTakesTheFirstVisibleSpectrum) {
    const IntensityReadoutRun old = show_intensities_at_cursor_set_run(readout_double);
    readout() = ReadoutCall{};
    const std::vector<std::int32_t> d = line_at(0.0);
    ViewerObject* o = object_of({write_1d("a", d, kAxis), write_1d("b", d, kAxis)}, {d, d});
    // Hiding the first spectrum makes the second the first visible one, so a readout that just
    // took index 0 would be caught.
    o->data_sets[0].visible = 0;
    run_measure_entry("Intensities (1D, 2D NMR)");
    EXPECT_EQ(readout().calls, 1);
    EXPECT_EQ(readout().header, object_data_header(o, 1));
    EXPECT_EQ(readout().points, object_data_points(o, 1));
    EXPECT_EQ(readout().count, 1);

    // A data set made in memory, and a 3D object, are refused.
    o->data_sets[1].origin = kOriginDerived;
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    run_measure_entry("Intensities (1D, 2D NMR)");
    add(kKind3D, 1);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    run_measure_entry("Intensities (1D, 2D NMR)");
    EXPECT_EQ(texts().back(), kNotFor3d);
    // Still the single call from the first run: both refusals came before the readout was reached.
    EXPECT_EQ(readout().calls, 1);
    // The hook is global, so the previous function is put back for the tests that follow.
    show_intensities_at_cursor_set_run(old);
}

}  // namespace

namespace {

TEST_F(CalibrationTest, DistanceReadoutTakesAPlaneOfACube) {
    ViewerObject* o = add(kKind3D, 1);
    DataSet3D* cube = object_cube(o, 0);
    ASSERT_NE(cube, nullptr);
    // The three planes get the same valid header and region, 64 by 64 points at 0.1 ppm per point,
    // so the outcome does not hinge on which one is current.
    for (int p = 0; p < 3; ++p) {
        cube->plane_headers[p].DataTypeCode = kDataNmr;
        cube->plane_headers[p].dim_code = 2;
        for (int a = 0; a < 2; ++a) {
            cube->plane_headers[p].SI[a] = 64;
            cube->plane_headers[p].width[a] = 6.4f;
        }
        cube->plane_regions[p] = Region{1, 64, 1, 64};
    }
    set_current_plane(o, 0, 0);
    // A right press without a line ends the measurement.
    move(300, 300);
    // Queued before the entry runs, so that its wait for the mouse ends at once instead of
    // blocking the test.
    press(300, 300, plat::kButtonRight);
    run_measure_entry("Distances");
    // The intensity readout turns a 3D object away with a message; the distance readout must
    // accept it and work on the current plane.
    EXPECT_TRUE(shown().empty());  // no refusal
    EXPECT_EQ(s().command_state, 0);
}

}  // namespace
