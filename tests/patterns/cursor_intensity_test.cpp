// The intensity read-out under the cursor over data sets read from files:
// values of a 2D data file, its edges, a failed read, the ways out, the
// data-set limit and a 1D data set read for the run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "data/dataset_maker.h"
#include "data/fb_lib.h"
#include "display/cursor_lib.h"
#include "display/multi_window.h"
#include "patterns/trace_lib.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

constexpr int kCiSide = 16;

class CursorIntensityFileTest : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        rec_->button_callback = nullptr;
    }
    // A 16 x 16 2D data set of test values (one tile), its header read.
    std::string write_2d_file() {
        const std::string root = dir_.file("ci2d");
        ::mkdir(root.c_str(), 0755);
        vexa_test::DataSetDir d(root);
        d.params_2d(kCiSide, kCiSide, kCiSide, kCiSide);
        const std::string path = d.file("2rr");
        vexa_test::write_bytes(path, vexa_test::tiled_bytes(vexa_test::test_matrix(kCiSide, kCiSide), kCiSide,
                                                            kCiSide, kCiSide, kCiSide, 0));
        header_ = SpectrumHeader{};
        EXPECT_EQ(fb_read(&header_, path.c_str()), 0);
        region_ = Region{1, kCiSide, 1, kCiSide};
        return path;
    }
    // A 1D data set of 64 points (point k holds 10 k) in a file.
    void write_1d_file() {
        const std::string root = dir_.file("ci1d");
        ::mkdir(root.c_str(), 0755);
        vexa_test::DataSetDir d(root);
        d.params("procs", vexa_test::axis_params(64, 64, 0));
        std::string bytes;
        for (int k = 1; k <= 64; ++k) bytes += vexa_test::word_bytes(10 * k, 0);
        vexa_test::write_bytes(d.file("1r"), bytes);
        header_ = SpectrumHeader{};
        ASSERT_EQ(fb_read(&header_, d.file("1r").c_str()), 0);
        ASSERT_EQ(header_.dim_code, 1);
        region_ = Region{1, 1, 1, 64};
    }
    void key_at(int x, int y, int character) {
        move(x, y);
        queue([character](const plat::ScriptContext&) { plat::inject_char(character); });
    }
    void run_readout(const std::int32_t* points = nullptr) {
        SpectrumHeader* headers[1] = {&header_};
        const Region* regions[1] = {&region_};
        const GrRect* rects[1] = {&rect_};
        const std::int32_t* given[1] = {points};
        show_intensities_at_cursor(headers, regions, rects, given, 1, -1);
    }
    // True when the status box shows the read-out at (x, y) followed by
    // suffix: drawing that text again changes nothing.
    bool status_shows(int x, int y, const std::string& suffix) {
        GrRect status{};
        window_status_line_rect(&rect_, &status, kIntensityStatusChars * g_draw_geometry.char_width);
        float yo = 0, xo = 0, ys = 0, xs = 0;
        display_axis_transform(&header_, &region_, &rect_, &yo, &xo, &ys, &xs);
        char readout[160];
        cursor_text_full(&header_, readout, sizeof readout, xo - static_cast<float>(x - rect_.x) * xs,
                         yo - static_cast<float>(y - rect_.y) * ys, nullptr);
        const plat::Surface before = shot();
        const std::string text = std::string(readout) + suffix;
        window_text_box(&status, text.c_str(), gr_foreground_colour());
        gr_flush();
        return shot().pixels == before.pixels;
    }
    // The test value of the 2D point under (x, y).
    std::string value_at(int x, int y) const {
        int row = 0, column = 0;
        intensity_point_at(region_, rect_, x, y, &row, &column);
        return " I= " + std::to_string(vexa_test::test_value(row - 1, column - 1));
    }

    SpectrumHeader header_{};
    Region region_{};
    GrRect rect_{100, 100, 320, 320};  // 20 pixels per point
};

// Inside, the value of the point; on the first or last row or column the
// read-out alone.
TEST_F(CursorIntensityFileTest, TwoDimensionalValuesAndEdges) {
    write_2d_file();
    struct Case {
        int x, y;
        bool value;
    };
    const std::vector<Case> cases = {
        {215, 185, true},   // row 5, column 7
        {365, 345, true},   // row 13, column 14
        {105, 185, false},  // column 1
        {405, 185, false},  // column 16
        {215, 105, false},  // row 1
        {215, 405, false},  // row 16
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        key_at(c.x, c.y, 'e');
        run_readout();
        EXPECT_EQ(plat::script_steps_left(), 0u);
        EXPECT_TRUE(status_shows(c.x, c.y, c.value ? value_at(c.x, c.y) : std::string()));
    }
}

// "e", "E" and the right button end the tool.
TEST_F(CursorIntensityFileTest, KeysAndRightButtonEndIt) {
    write_2d_file();
    for (const int way : {int{'e'}, int{'E'}, 0}) {
        SCOPED_TRACE(way);
        if (way != 0) {
            key_at(215, 185, way);
        } else {
            move(215, 185);
            press(215, 185, plat::kButtonRight);
            release(215, 185, plat::kButtonRight);
        }
        run_readout();
        EXPECT_EQ(plat::script_steps_left(), 0u);
        EXPECT_EQ(crosshair_state().active, 0);
    }
}

// A data file gone after its header was read ends the tool at the first
// point inside.
TEST_F(CursorIntensityFileTest, FailedBlockReadEndsTheTool) {
    const std::string path = write_2d_file();
    ASSERT_EQ(::unlink(path.c_str()), 0);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // the open error
    move(215, 185);
    key_at(216, 185, 'e');  // never reached
    run_readout();
    EXPECT_EQ(plat::script_steps_left(), 2u);
    EXPECT_EQ(shown().size(), 1u);
    EXPECT_EQ(crosshair_state().active, 0);
    plat::script_reset();
}

// A 1D data set without points in memory is read from its file for the run.
TEST_F(CursorIntensityFileTest, OneDimensionalPointsReadForTheRun) {
    write_1d_file();
    // 5 pixels per point: x 150 is point 1 + trunc(50 / 5 + 0.5) = 11.
    key_at(150, 200, 'e');
    run_readout();
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_TRUE(status_shows(150, 200, " I= 110"));
}

// Data sets past the 30th are not looked at, not even a missing one.
TEST_F(CursorIntensityFileTest, DataSetsPastThirtyIgnored) {
    write_2d_file();
    std::vector<SpectrumHeader*> headers(31, &header_);
    std::vector<const Region*> regions(31, &region_);
    std::vector<const GrRect*> rects(31, &rect_);
    headers[30] = nullptr;
    key_at(215, 185, 'e');
    show_intensities_at_cursor(headers.data(), regions.data(), rects.data(), nullptr, 31, -1);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_TRUE(status_shows(215, 185, value_at(215, 185)));
}

}  // namespace
