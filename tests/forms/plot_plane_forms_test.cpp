// The print command's plot parameters, processor usage, plane ranges and
// ppm calibration forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/plot_params.h"
#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "forms/edit_lib_3.h"
#include "forms/edit_lib_4.h"
#include "forms_fixture.h"
#include "platform/print_device.h"
#include "platform/print_setup.h"

namespace {

using namespace forms_test;

// Row order is kept, so comparing the whole vector checks the number, order and text of the rows
// at once, but not their types or widths.
std::vector<std::string> labels_of(const DialogRecord* d) {
    std::vector<std::string> out;
    for (const Row& r : rows(d)) out.push_back(r.label);
    return out;
}

class PlotFormsTest : public FormsTest {
protected:
    // The plot device and the print journal outlive a test, so both are put back here, after the
    // document is closed; otherwise the resolution one test chose would still set the units per
    // centimetre in the next.
    void TearDown() override {
        plot_end_document();
        plot_device() = PlotDevice{};
        plat::print_journal_reset();
        FormsTest::TearDown();
    }
    // Answers the scripted print setup step. The dpi decides every length in the form: 600 / 2.54
    // gives 236 whole units per centimetre. The output goes into the test's own folder.
    plat::PrintSetup printer(int dpi) {
        plat::PrintSetup s;
        s.file = dir_.file("plot.pdf");
        s.dpi = dpi;
        return s;
    }
};

TEST_F(PlotFormsTest, PlotTitleShowsCentimetresOfThePrinterAndStoresDeviceUnits) {
    PlotParams p{};
    plot_params_defaults(&p);
    // Lengths show as whole centimetres with the fraction dropped: 600 / 236 is 2.54 and shows as
    // 2, not 3. Accepting the form without typing therefore still moves the stored values.
    p.plot_width = 1000;
    p.plot_height = 2400;
    p.x_offset = 1000;
    p.y_offset = 600;
    p.font_type = 7;       // shown as fixed font
    p.font_size = 3.0f;    // shown as 0.25
    p.line_width = 15.0f;  // shown as 0.2
    p.layout_b[1] = 2;
    p.orientation = 'p';
    const std::string file = dir_.file("morvena.pdef");

    // The print setup step has to come first, since the form needs the printer's resolution before
    // it can show centimetres.
    push({plat::step_print_setup(printer(600)), check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Edit plot parameters");
              EXPECT_EQ(labels_of(d), (std::vector<std::string>{"Plot parameters", "Font type  ", "Font  size ",
                                                                "line width ", "", "plot width   (A3: 4.0 - 35.0 cm)   ",
                                                                "plot height  (A3: 4.0 - 24.0 cm)   ",
                                                                "w2 offset    (e.g. 1.0 - 10.0 cm)  ",
                                                                "w1 offset    (e.g. 1.0 - 4.0 cm)   ", "Title"}));
              EXPECT_EQ(checked_choice(d, 1), 0);
              EXPECT_EQ(text_of(d, 2), "0.25");
              EXPECT_EQ(text_of(d, 3), "0.2");
              EXPECT_EQ(text_of(d, 5), "4");   // 1000 units at 236 per cm
              EXPECT_EQ(text_of(d, 6), "10");  // 2400 / 236
              EXPECT_EQ(text_of(d, 7), "4");
              EXPECT_EQ(text_of(d, 8), "2");
          }),
          plat::step_click("proportional font, bold, italic"), plat::step_click("OK")});
    ASSERT_EQ(edit_plot_title(&p, file.c_str(), 1), 1);
    EXPECT_EQ(plot_cm_to_dev_x(1.0f), 236);
    // The product is cut, not the factor: 4 cm * 236.22 = 944.88 is stored as 944, while 10 cm
    // gives 2362 and not 10 * 236 = 2360.
    EXPECT_EQ(p.x_offset, 944);     // 4 cm back at 600 per inch
    EXPECT_EQ(p.plot_width, 1181);  // 4 cm is below the least width, 5 cm
    EXPECT_EQ(p.plot_height, 2362);
    EXPECT_EQ(p.y_offset, 472);
    EXPECT_EQ(p.font_type, 4);
    EXPECT_EQ(p.font_style[0], 1);
    EXPECT_EQ(p.font_style[1], 1);
    EXPECT_EQ(p.font_style[2], 1);
    // The size is stored as shown, 0.25, and not turned back into the 3.0 it came from.
    EXPECT_FLOAT_EQ(p.font_size, 0.25f);
    EXPECT_EQ(p.layout_b[1], 3);
    EXPECT_EQ(p.orientation, 'l');

    // Starting from a zeroed record proves that the values come out of the file that OK wrote.
    PlotParams back{};
    ASSERT_GE(plot_params_read(&back, nullptr, file.c_str()), 0);
    EXPECT_EQ(back.x_offset, 944);
    EXPECT_EQ(back.font_type, 4);
}

TEST_F(PlotFormsTest, PlotTitleCancelledPrinterShowsNoFieldAndTitleRowIsOptional) {
    PlotParams p{};
    p.plot_width = 1234;
    const std::string file = dir_.file("morvena.pdef");
    // Cancelling the printer ends the call before a form opens, so no further step is queued and
    // the record keeps its 1234.
    push({plat::step_answer(plat::BoxResult::Cancel)});
    EXPECT_EQ(edit_plot_title(&p, file.c_str(), 1), 0);
    EXPECT_EQ(p.plot_width, 1234);

    push({plat::step_print_setup(printer(300)),
          check([](DialogRecord* d) { EXPECT_EQ(rows(d).back().label, "w1 offset    (e.g. 1.0 - 4.0 cm)   "); }),
          plat::step_click("Cancel")});
    // A last argument of 0 leaves out the Title row, which makes the w1 offset the last one.
    EXPECT_EQ(edit_plot_title(&p, file.c_str(), 0), 0);
    EXPECT_EQ(p.plot_width, 1234);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(FormsTest, ProcessorUsageAndCalibrationPpm) {
    std::int32_t free_cpus = 1;
    std::vector<plat::ScriptStep> steps = {check([](DialogRecord* d) {
        EXPECT_EQ(title(d), "Processor usage");
        const auto r = rows(d);
        ASSERT_EQ(r.size(), 5u);
        EXPECT_EQ(r[0].label, "Intensive calculations like Maximum Entropy deconvolution");
        EXPECT_EQ(r[4], (Row{kDialogInt, "number of processors free for other programs ", 5}));
        // extra1 is the lower limit of a number field and extra2 the upper one; a null text means
        // the field has no upper limit.
        EXPECT_STREQ(field(d, 4).extra1.as_text(), "0");
        EXPECT_EQ(field(d, 4).extra2.as_text(), nullptr);
    })};
    for (auto& s : retype(4, "3")) steps.push_back(s);
    steps.push_back(plat::step_click("OK"));
    push(steps);
    EXPECT_EQ(edit_processor_usage(&free_cpus), 1);
    EXPECT_EQ(free_cpus, 3);

    // Labels go by position: a lone second value is "ppm/w1 ".
    float second = 1.0f;
    // With a null first value its row is missing, so the second value moves up to field 0 and
    // takes the first label. With both present the same value is labelled "ppm/w2 ".
    steps = {check([](DialogRecord* d) {
        EXPECT_EQ(title(d), "Calibrate spectra");
        EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogFloat, "ppm/w1 ", 9}}));
    })};
    for (auto& s : retype(0, "4.5")) steps.push_back(s);
    steps.push_back(plat::step_click("OK"));
    push(steps);
    EXPECT_EQ(edit_calibration_ppm(nullptr, &second), 1);
    EXPECT_FLOAT_EQ(second, 4.5f);

    float first = 2.0f;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(labels_of(d), (std::vector<std::string>{"ppm/w1 ", "ppm/w2 "}));
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(edit_calibration_ppm(&first, &second), 0);
}

TEST_F(FormsTest, PlaneRangesLabelAndLimitEachAxisBySize) {
    SpectrumHeader h{};
    h.dim_code = 4;
    h.SI[0] = 64;
    h.SI[1] = 128;
    h.SI[2] = 256;
    h.SI[3] = 8;
    // Words 0 to 3 hold the first plane of each axis and words 6 to 9 the last. The w2 rows thus
    // use words 1 and 7 and take their limit from SI[1], 128.
    std::int32_t ranges[10] = {1, 1, 1, 1, 0, 0, 64, 128, 256, 8};
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Select ROI from a 3D cube : ");
              const auto r = rows(d);
              ASSERT_EQ(r.size(), 6u);
              EXPECT_EQ(r[2], (Row{kDialogInt, "first plane along w2 (1 - 128)   ", 4}));
              EXPECT_EQ(r[3].label, "last  plane along w2 (1 - 128)   ");
              EXPECT_STREQ(field(d, 2).extra1.as_text(), "1");
              EXPECT_STREQ(field(d, 2).extra2.as_text(), "128");
              EXPECT_EQ(text_of(d, 3), "128");
          }),
          plat::step_click("OK")});
    EXPECT_EQ(ask_plane_ranges(&h, ranges, "Select ROI from a 3D cube : "), 1);

    // 4D: the slices along w4 as well, into words 3 and 9.
    h.dim_code = 8;
    std::vector<plat::ScriptStep> steps = {check([](DialogRecord* d) {
        const auto r = rows(d);
        ASSERT_EQ(r.size(), 8u);
        EXPECT_EQ(r[6].label, "first slice along w4 (1 -   8) :");
        EXPECT_EQ(r[7].label, "last  slice along w4 (1 -   8) :");
    })};
    for (auto& s : retype(7, "7")) steps.push_back(s);
    for (auto& s : retype(6, "2")) steps.push_back(s);
    steps.push_back(plat::step_click("OK"));
    push(steps);
    EXPECT_EQ(ask_plane_ranges(&h, ranges, "Select area"), 1);
    EXPECT_EQ(ranges[3], 2);
    EXPECT_EQ(ranges[9], 7);
}

}  // namespace
