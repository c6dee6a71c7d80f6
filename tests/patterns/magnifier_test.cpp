// The magnifier's converters, extents and integral texts, and the 1D and 2D
// magnifiers driven by scripted pointer and key events over viewer objects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "display/cursor_lib.h"
#include "display/multi_window.h"
#include "forms/forms_fixture.h"
#include "patterns/mlist_lib.h"
#include "patterns/trace_lib.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

std::vector<UserPeak> magnifier_peaks(const std::vector<std::pair<float, float>>& w1_w2) {
    std::vector<UserPeak> list(w1_w2.size() + 1, UserPeak{});
    list[0].number = static_cast<std::int16_t>(w1_w2.size());
    for (std::size_t k = 0; k < w1_w2.size(); ++k) {
        list[k + 1].number = static_cast<std::int16_t>(k + 1);
        list[k + 1].w1 = w1_w2[k].first;
        list[k + 1].w2 = w1_w2[k].second;
    }
    return list;
}

TEST(MagnifierPositions, PixelsAndPointsOfPeaks) {
    const std::vector<UserPeak> peaks = magnifier_peaks({{26.0f, 51.0f}, {1.0f, 1.0f}, {40.4f, 10.6f}});
    PeakPixelList pixels;
    user_peaks_to_pixels(Region{1, 51, 1, 101}, GrRect{10, 20, 200, 100}, peaks, &pixels);
    ASSERT_EQ(pixels.count(), 3);
    // Sorted by y: the peak at w1 1 first, then w1 26 at (110, 70).
    EXPECT_EQ(pixels.first(1), 20);
    EXPECT_EQ(pixels.number(1), 2);
    EXPECT_EQ(pixels.first(2), 70);
    EXPECT_EQ(pixels.second(2), 110);
    EXPECT_EQ(pixels.number(2), 1);
    EXPECT_EQ(pixels.first(4), kPixelListEnd);

    // A region one point wide along x puts every peak at the window's x.
    user_peaks_to_pixels(Region{1, 51, 7, 7}, GrRect{10, 20, 200, 100}, peaks, &pixels);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(pixels.second(k), 10);

    PeakPointList points;
    user_peaks_to_points(peaks, &points);
    EXPECT_EQ(points.first(1), 1);
    EXPECT_EQ(points.first(2), 26);
    EXPECT_EQ(points.first(3), 40);
    EXPECT_EQ(points.second(3), 11);  // 10.6 + 0.5 truncated
    EXPECT_EQ(points.first(4), kPixelListEnd);
}

TEST(MagnifierExtents, CorrectedFor2DOnly) {
    SpectrumHeader h{};
    h.dim_code = 2;
    for (int a = 0; a < 2; ++a) {
        h.step[a] = 0.01f;
        h.width[a] = 10.0f;
    }
    struct Case {
        float in, out;
        int changed;
    };
    for (const Case& c : {Case{0.02f, 0.05f, 1}, Case{5.0f, 2.55f, 1}, Case{1.0f, 1.0f, 0}}) {
        float height = c.in, width = c.in;
        EXPECT_EQ(magnify_extents_correct(&h, &height, &width), c.changed) << c.in;
        EXPECT_NEAR(width, c.out, 1e-5f);
        EXPECT_NEAR(height, c.out, 1e-5f);
    }
    h.dim_code = 1;
    float width = 0.02f;
    EXPECT_EQ(magnify_extents_correct(&h, nullptr, &width), 0);
    EXPECT_FLOAT_EQ(width, 0.02f);
}

TEST(MagnifierIntegrals, LinesPerDataSet) {
    EXPECT_EQ(magnify_integral_lines(std::vector<double>{1234.0}),
              (std::vector<std::string>{"integral:         1234"}));
    EXPECT_EQ(magnify_integral_lines(std::vector<double>{200.0, 100.0, 0.0, 5.0}),
              (std::vector<std::string>{"integral:          200 (100.0%)", "integral:          100 ( 50.0%)",
                                        "integral:            0 (  0.0%)", "..."}));
    // An integral of 0 for data set 0 counts as 1.0.
    EXPECT_EQ(magnify_integral_lines(std::vector<double>{0.0, 2.0})[1], "integral:            2 (200.0%)");
}

// --- the loops ----------------------------------------------------------------------------

using mouse_test::MouseWindowTest;

class MagnifierLoopTest : public MouseWindowTest {
protected:
    // The tool window's own mouse handling stays off, as while a command
    // runs (the right button's release would open the object popup).
    void SetUp() override {
        MouseWindowTest::SetUp();
        rec_->button_callback = nullptr;
    }
    void key_at(int x, int y, int character) {
        move(x, y);
        queue([character](const plat::ScriptContext&) { plat::inject_char(character); });
    }
    void right_click_ends(int x, int y) {
        move(x, y);
        press(x, y, plat::kButtonRight);
        release(x, y, plat::kButtonRight);
    }
    // A 2D data set of 64 x 64 points over 8 ppm, its matrix in memory
    // (value 1000 x scale everywhere, a peak in the middle).
    void matrix_2d(ViewerObject* o, int i, double scale) {
        levels_2d(o, i, 64, 64, 500);
        auto* d = dynamic_cast<DataSet2D*>(o->data_sets[i].record.get());
        ASSERT_NE(d, nullptr);
        for (int a = 0; a < 2; ++a) {
            d->header.width[a] = 8.0f;
            d->header.step[a] = 8.0f / 64.0f;
            d->header.low_edge[a] = 0.0f;
        }
        d->matrix.assign(64 * 64, static_cast<std::int32_t>(1000 * scale));
        d->matrix[32 * 64 + 32] = static_cast<std::int32_t>(5000 * scale);
    }
};

// Two overlaid data sets read through the object's accessors; peaks
// deleted, restored and renamed; levels change only inside the run.
TEST_F(MagnifierLoopTest, TwoOverlaidDataSetsWithPeaks) {
    ViewerObject* o = add(kKind2D, 2, GrRect{100, 100, 640, 400});
    matrix_2d(o, 0, 1.0);
    matrix_2d(o, 1, 0.5);
    const ContourLevels before = *object_contour_levels(o, 0);
    // Peak 1 at the window's (420, 300): column 33, row 33 of 1..64.
    std::vector<UserPeak> peaks = magnifier_peaks({{32.5f, 32.5f}, {5.0f, 5.0f}});
    PeakPixelList pixels;
    user_peaks_to_pixels(*object_data_region(o, 0), o->data_sets[0].rect, peaks, &pixels);
    const int px = pixels.second(2), py = pixels.first(2);
    ASSERT_EQ(pixels.number(2), 1);

    key_at(px, py, 'd');
    key_at(px + 1, py, '+');
    key_at(px, py, 'd');
    key_at(px, py + 1, 'd');
    key_at(px + 2, py, 'g');
    std::vector<plat::ScriptStep> steps = forms_test::retype(2, "NH");
    steps.push_back(plat::step_click("OK"));
    plat::script_push(std::move(steps));
    key_at(px + 2, py, 'g');
    steps = forms_test::retype(2, "CH");
    steps.push_back(plat::step_click("Cancel"));
    plat::script_push(std::move(steps));
    key_at(px - 300, py, 'd');  // no peak within 8 pixels
    right_click_ends(300, 300);
    const GrRect box{500, 150, 200, 200};
    magnify_object_2d(o, &box, peaks.data());

    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(peaks[1].number, -1);  // deleted, restored, deleted again
    EXPECT_EQ(peaks[2].number, 2);
    EXPECT_STREQ(peaks[1].name, "NH");
    EXPECT_EQ(std::memcmp(object_contour_levels(o, 0), &before, sizeof before), 0);
    EXPECT_EQ(crosshair_state().active, 0);
}

TEST_F(MagnifierLoopTest, KeysWithoutPeaksAndDataSetLimit) {
    // 31 data sets: only 30 are taken; d and g do nothing without peaks.
    ViewerObject* o = add(kKind2D, 31, GrRect{100, 100, 640, 400});
    for (int i = 0; i < 31; ++i) matrix_2d(o, i, 1.0);
    key_at(400, 300, 'd');
    key_at(401, 300, 'g');
    key_at(402, 300, 'e');
    const GrRect box{500, 150, 200, 200};
    magnify_object_2d(o, &box, nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_TRUE(shown().empty());
}

TEST_F(MagnifierLoopTest, AreaSizeFormWarnsWhenItCorrects) {
    SpectrumHeader h{};
    h.dim_code = 2;
    for (int a = 0; a < 2; ++a) {
        h.step[a] = 0.01f;
        h.width[a] = 10.0f;
    }
    float height = 1.0f, width = 0.02f;
    plat::script_push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_NE(magnify_area_size(&h, &height, &width), 0);
    EXPECT_NEAR(width, 0.05f, 1e-5f);
    EXPECT_FLOAT_EQ(height, 1.0f);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, kMagnifyAreaCorrected);
}

TEST_F(MagnifierLoopTest, TracesScaleWithKeysButtonsAndWheel) {
    ViewerObject* o = add(kKind1D, 2);
    trace_1d(o, 0, 1000, 1, 1000);
    trace_1d(o, 1, 1000, 1, 1000);
    key_at(300, 300, '+');
    key_at(301, 300, '+');
    key_at(302, 300, '-');
    move(303, 300);
    queue([this](const plat::ScriptContext&) { plat::inject_wheel_at(area_, 303, height_ - 300, 120); });
    right_click_ends(304, 300);
    const GrRect box{400, 150, 200, 150};
    magnify_object_1d(o, &box, nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(trace(o, i).scale, 8.0f / 1.05f / 1.05f, 1e-4f) << i;
        EXPECT_EQ(trace(o, i).first, 1);
        EXPECT_EQ(trace(o, i).last, 1000);
    }
}

TEST_F(MagnifierLoopTest, NarrowWidthStartsAtFivePoints) {
    ViewerObject* o = add(kKind1D, 1);
    trace_1d(o, 0, 1000, 1, 1000);
    const float step = object_data_header(o, 0)->step[0];
    for (const auto& [in, out] : {std::pair{2.0f, 5.0f}, std::pair{3.0f, 3.0f}}) {
        key_at(300, 300, 'e');
        MagnifyDataSet s;
        s.header = object_data_header(o, 0);
        s.region = *object_data_region(o, 0);
        s.rect = o->rect;
        s.trace = object_1d_data(o, 0);
        MagnifyOptions options;
        options.width = in * step;
        magnify_traces_1d(o->rect, GrRect{400, 150, 200, 150}, std::span<MagnifyDataSet>(&s, 1), options);
        EXPECT_NEAR(options.width / step, out, 1e-3f);
    }
}

TEST_F(MagnifierLoopTest, OnePeakRenamedIn1D) {
    ViewerObject* o = add(kKind1D, 1);
    trace_1d(o, 0, 1000, 1, 1000);
    // Point 500 lies at x 100 + 499 x 600 / 999.
    std::vector<UserPeak> peaks = magnifier_peaks({{0.0f, 500.0f}});
    key_at(400, 300, 'g');
    std::vector<plat::ScriptStep> steps = forms_test::retype(2, "C=O");
    steps.push_back(plat::step_click("OK"));
    plat::script_push(std::move(steps));
    key_at(420, 300, 'g');  // 20 pixels away: nothing
    right_click_ends(300, 300);
    const GrRect box{400, 150, 200, 150};
    magnify_object_1d(o, &box, peaks.data());
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_STREQ(peaks[1].name, "C=O");
}

// --- intensities ------------------------------------------------------------------------------

TEST(CursorIntensities, PointUnderThePointer) {
    // 1D with 2 pixels per point from point 1.
    const Region region{1, 1, 1, 300};
    const GrRect rect{100, 100, 600, 400};
    int row = 0, column = 0;
    intensity_point_at(region, rect, 100, 100, &row, &column);
    EXPECT_EQ(column, 1);
    intensity_point_at(region, rect, 101, 100, &row, &column);
    EXPECT_EQ(column, 2);
    // Rows are truncated.
    intensity_point_at(Region{1, 100, 1, 300}, rect, 100, 107, &row, &column);
    EXPECT_EQ(row, 2);
}

TEST_F(MagnifierLoopTest, IntensitiesOfTwoDataSetsInTheStatusLine) {
    ViewerObject* o = add(kKind1D, 2);
    trace_1d(o, 0, 300, 1, 300);
    trace_1d(o, 1, 300, 1, 300);
    for (int k = 0; k < 300; ++k) object_data_points(o, 1)[k] = -k;
    SpectrumHeader* headers[2] = {object_data_header(o, 0), object_data_header(o, 1)};
    const Region* regions[2] = {object_data_region(o, 0), object_data_region(o, 1)};
    const GrRect* rects[2] = {&o->rect, &o->rect};
    const std::int32_t* points[2] = {object_data_points(o, 0), object_data_points(o, 1)};
    move(110, 300);  // column 1 + trunc(10 / 2 + 0.5) = 6
    key_at(110, 300, 'e');
    show_intensities_at_cursor(headers, regions, rects, points, 2, -1);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(crosshair_state().active, 0);

    // The read-out and both values, in data-set order, stay in the box.
    GrRect status{};
    window_status_line_rect(&o->rect, &status, kIntensityStatusChars * g_draw_geometry.char_width);
    const plat::Surface after = shot();
    float yo = 0, xo = 0, ys = 0, xs = 0;
    display_axis_transform(headers[0], regions[0], rects[0], &yo, &xo, &ys, &xs);
    char readout[160];
    cursor_text_full(headers[0], readout, sizeof readout, xo - 10 * xs, yo - 200 * ys, nullptr);
    const std::string text = std::string(readout) + " I= 5000 I= -5";
    window_text_box(&status, text.c_str(), gr_foreground_colour());
    EXPECT_EQ(shot().pixels, after.pixels);
}

}  // namespace
