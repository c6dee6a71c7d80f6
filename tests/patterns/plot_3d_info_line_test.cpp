// The info line shown while a 3D object is written to the plot file.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "data/plot_params.h"
#include "display/display_types.h"
#include "patterns/lib_3d_object.h"
#include "patterns/plot_3d.h"
#include "toolkit/err_lib.h"

namespace {

// The message sink below is a lambda without captures and cannot reach the fixture, so the lines
// gather in a static list.
std::vector<std::string>& p3i_info_lines() {
    static std::vector<std::string> lines;
    return lines;
}

// A plot device that draws nothing and reads the clock as 0.
Plot3DDevice p3i_silent_device() {
    // Operations start out empty here, so one that the plot calls needs at least a body that does
    // nothing.
    Plot3DDevice d{};
    d.set_origin = [](int, int) {};
    d.move_to = [](int, int) {};
    d.line_to = [](int, int) {};
    d.polyline_closed = [](int, const int16_t*) {};
    d.text = [](const char*, int, int) {};
    d.select_font = [](int) {};
    d.set_char_height = [](float) {};
    d.set_line_width = [](float) {};
    d.pen_solid = [] {};
    d.pen_dotted = [] {};
    d.flush = [] {};
    // 100 device units per centimetre.
    d.cm_to_dev_x = [](float cm) { return static_cast<int>(cm * 100.0f); };
    d.cm_to_dev_y = [](float cm) { return static_cast<int>(cm * 100.0f); };
    // A result of 0 lets the plot go ahead.
    d.start_document = [] { return 0; };
    d.new_page = [] {};
    d.end_document = [] {};
    d.contour = [](SpectrumHeader*, const Region*, int, const int32_t*, int, int, const ContourLevels*,
                   const ContourColours*, PlotParams*) { return 0; };
    d.peak_marks = [](const Region*, const GrRect*, std::span<const UserPeak>) {};
    d.now = [] { return static_cast<std::time_t>(0); };
    return d;
}

class Plot3DInfoLineTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, around the replaced sink and
        // device.
        GuiTest::SetUp();
        // The list outlives a single test, so lines of an earlier one must go.
        p3i_info_lines().clear();
        const MessageOutput sink{nullptr, [](const char* t) { p3i_info_lines().push_back(t); }, nullptr};
        message_output_set(&sink);
        // Setting a device returns the one in use before, which TearDown puts back.
        before_ = plot_3d_device_set(p3i_silent_device());
    }
    void TearDown() override {
        plot_3d_device_set(before_);
        message_output_set(nullptr);
        GuiTest::TearDown();
    }
    Plot3DDevice before_{};
};

TEST_F(Plot3DInfoLineTest, WritingShowsTheInfoLine) {
    auto o = std::make_unique<Object3D>();
    point_cloud_from_cube_box(o.get(), 100.0f);
    PlotParams p{};
    p.plot_width = 1000;
    p.plot_height = 1000;
    // The final 0 writes without asking the user first, so no answer has to be scripted.
    write_3d_plot_file(&p, o.get(), nullptr, 0);
    // Ends the test when no line came, since front() of an empty vector is undefined.
    ASSERT_FALSE(p3i_info_lines().empty());
    EXPECT_EQ(p3i_info_lines().front(), "writing to plot file ...");
}

}  // namespace
