// Plot-parameter forms of result and plane plots, levels and pens, and the
// contour-level editor with its factor buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/plot_params.h"
#include "display/display_types.h"
#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "form_layout_check.h"
#include "forms/edit_lib_3.h"
#include "forms_fixture.h"
#include "platform/ctl_button.h"
#include "platform/ctl_combo.h"
#include "platform/print_device.h"
#include "platform/print_setup.h"
#include "toolkit/settings_store.h"

namespace {

using namespace forms_test;
using form_layout::cancel;
using form_layout::expect_layout;
using form_layout::ok;
using form_layout::Rec;
using form_layout::toggle;

// The list position is not the stored unit code: the tests below pair code 4 with ppm, code 8 with
// Hz, and let code 5 open on position 0.
const std::vector<std::string> kPcUnits = {"r/c", "ppm", "Hz"};
// Five choices, so font numbers 0 to 4 have a button; a number beyond them is tested in the axis
// form.
const std::vector<std::string> kPcFonts = {"fixed font", "proportional font", "proportional font, italic",
                                           "proportional font, bold", "proportional font, bold, italic"};
// The ranges inside these four texts are part of the label. The limits the rows are given are 5 to
// 100 cm for the two sizes and -50 to 100 cm for the two offsets.
constexpr char kPcWidth[] = "plot width   (A3: 4.0 - 35.0 cm)   ";
constexpr char kPcHeight[] = "plot height  (A3: 4.0 - 24.0 cm)   ";
constexpr char kPcXOffset[] = "w2 offset    (e.g. 1.0 - 10.0 cm)  ";
constexpr char kPcYOffset[] = "w1 offset    (e.g. 1.0 - 4.0 cm)   ";

// Binary mode keeps the byte count exact on platforms that translate line ends. The empty braces
// are the end-of-stream iterator, and a file that cannot be opened yields an empty string.
std::string pc_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts a list of steps, such as the one retype() gives, behind a script that was started with
// single steps. The list is taken by value so that its steps can be moved out.
void pc_append(std::vector<plat::ScriptStep>& steps, std::vector<plat::ScriptStep> more) {
    for (auto& s : more) steps.push_back(std::move(s));
}

// Adds printing to the forms fixture. The plot device and the print journal outlive a single test,
// so they are put back after each one.
class PlotContourFormsTest : public FormsTest {
protected:
    void TearDown() override {
        // The document is ended while the device that was used for it is still in place; only then
        // is the device replaced by a fresh one. The base class is torn down last.
        plot_end_document();
        plot_device() = PlotDevice{};
        plat::print_journal_reset();
        FormsTest::TearDown();
    }
    // Answers the printer dialog that comes before the plot forms. At 600 dots per inch one
    // centimetre is 600 / 2.54 = 236.2 units, the factor behind the sizes expected in these tests.
    plat::ScriptStep printer600() {
        plat::PrintSetup s;
        s.file = dir_.file("plot.pdf");
        s.dpi = 600;
        return plat::step_print_setup(s);
    }
};

TEST_F(PlotContourFormsTest, PlotParametersLayoutFlagsAndLevelsAndPensFile) {
    PlotParams p{};
    plot_params_defaults(&p);
    p.units[0] = 4;
    p.units[1] = 8;
    p.options[4] = 'i';  // axis drawn inside: checked, 'y' afterwards
    p.options[0] = 'y';
    p.options[8] = 'n';
    p.options[10] = 'n';
    p.options[11] = 'y';
    p.options[12] = 'n';
    // The two counts and layout_b[1] start out different. The form has a single "Partial
    // plots/dim" row, which opens from the first count, so all three must end up as 3.
    p.partial_plots[0] = 3;
    p.partial_plots[1] = 7;
    p.layout_b[1] = 5;
    // Neither 'p' nor 'l', to show that an unknown orientation becomes 'p' on OK.
    p.orientation = 'x';
    // 1000 / 236.2 is 4.23 cm, shown as 4. The offset may be 4 cm and is written back as 4 * 236.2
    // = 944.9, cut to 944. The width has a least value of 5 cm and becomes 5 * 236.2 = 1181.1, cut
    // to 1181.
    p.x_offset = 1000;
    p.plot_width = 1000;
    ContourLevels levels{};
    // Level k is 100 * k, so a level read from the wrong row would show up as a wrong number.
    for (int k = 1; k <= 30; ++k) levels.words[k] = 100 * k;
    std::int32_t pens[kPlotPenCount] = {};
    const std::string file = dir_.file("morvena.pdef");

    // The script follows the order of the dialogs: printer choice, plot parameters, then levels
    // and pens. The last one opens because levels and pens are passed to the call.
    std::vector<plat::ScriptStep> steps = {
        printer600(),
        expect_layout("Edit plot parameters",
                      {{kDialogText, "Plot parameters"},
                       {kDialogSeparator},
                       {kDialogList, "Units 1                ", "", 1, "", "", kPcUnits},
                       {kDialogList, "Units 2                ", "", 1, "", "", kPcUnits},
                       {kDialogInt, "Partial plots/dim (1-16)", "", 2, "1", "16"},
                       {kDialogSeparator},
                       {kDialogCheck, "Axis           ", "      "},
                       {kDialogCheck, "Grid           ", "      "},
                       {kDialogCheck, "Projections    ", "      "},
                       {kDialogCheck, "Dashed negative", "      "},
                       {kDialogCheck, "Smooth contours", "      "},
                       {kDialogCheck, "Parameters     ", "      "},
                       {kDialogSeparator},
                       {kDialogFloat, kPcWidth, "cm", 6, "5", "100"},
                       {kDialogFloat, kPcHeight, "cm", 6, "5", "100"},
                       {kDialogFloat, kPcXOffset, "cm", 6, "-50", "100"},
                       {kDialogFloat, kPcYOffset, "cm", 6, "-50", "100"},
                       {kDialogText, ""},
                       {kDialogString, "Text", "", 35},
                       {}}),
        check([](DialogRecord* d) {
            EXPECT_EQ(plat::combo_selection(d->controls[2]), 1);  // ppm
            EXPECT_EQ(plat::combo_selection(d->controls[3]), 2);  // Hz
            EXPECT_TRUE(plat::button_checked(d->controls[6]));
            EXPECT_FALSE(plat::button_checked(d->controls[7]));
            EXPECT_EQ(text_of(d, 13), "4");  // 1000 units at 236 per cm
            EXPECT_EQ(text_of(d, 15), "4");
        }),
        ok(),
        check([](DialogRecord* d) {
            EXPECT_EQ(title(d), "Edit levels and pens");
            const auto r = rows(d);
            // Four columns of 18 fields: a column mark, a heading, a separator and 15 entries.
            // They start at 0, 18, 36 and 54, so level 1 is field 3, pen 1 is field 21 and level
            // 16 is field 39.
            ASSERT_EQ(r.size(), 4u * 18u);
            const std::vector<Row> heads = {r[1], r[19], r[37], r[55]};
            EXPECT_EQ(heads, (std::vector<Row>{{kDialogText, "Level", 0},
                                               {kDialogText, "Pen", 0},
                                               {kDialogText, "Level", 0},
                                               {kDialogText, "Pen", 0}}));
            EXPECT_EQ(r[0].type, kDialogColumn);
            EXPECT_EQ(r[2].type, kDialogSeparator);
            EXPECT_EQ(r[3], (Row{kDialogInt, "  1.", 10}));
            EXPECT_EQ(r[17], (Row{kDialogInt, " 15.", 10}));
            EXPECT_EQ(r[21], (Row{kDialogInt, "", 1}));
            EXPECT_EQ(r[39], (Row{kDialogInt, "   16.", 10}));
            // Pens are limited to 0 to 8, while the level rows carry no limits at all.
            EXPECT_STREQ(field(d, 21).extra1.as_text(), "0");
            EXPECT_STREQ(field(d, 21).extra2.as_text(), "8");
            EXPECT_EQ(field(d, 3).extra1.as_text(), nullptr);
            EXPECT_EQ(text_of(d, 39), "1600");
        })};
    // Field 21 is the first pen; the typed 9 is over its limit of 8.
    pc_append(steps, retype(21, "9"));
    steps.push_back(ok());
    push(steps);
    ASSERT_EQ(edit_plot_parameters(&p, &levels, pens, file.c_str()), 1);
    plot_end_document();
    EXPECT_EQ(p.units[0], 4);
    EXPECT_EQ(p.units[1], 8);
    // The box can say only on or off, so the 'i' it was opened with comes back as 'y', and the
    // flag of the second dimension gets the same value.
    EXPECT_EQ(p.options[4], 'y');
    EXPECT_EQ(p.options[5], 'y');
    EXPECT_EQ(p.options[1], 'y');  // projections of the second dimension follow the first
    EXPECT_EQ(p.options[8], 'n');
    EXPECT_EQ(p.partial_plots[1], 3);
    EXPECT_EQ(p.layout_b[1], 3);
    EXPECT_EQ(p.orientation, 'p');
    EXPECT_EQ(p.x_offset, 944);     // 4 cm back at 600 per inch
    EXPECT_EQ(p.plot_width, 1181);  // the width takes its least value, 5 cm
    // Pens count from 1 here: the first pen row is stored in pens[1].
    EXPECT_EQ(pens[1], 8);

    const std::string bytes = pc_file_bytes(file);
    // The length of the file is fixed, and it begins with a nine-character mark.
    EXPECT_EQ(bytes.size(), 2048u);
    EXPECT_EQ(bytes.substr(0, 9), "$##920901");
    PlotParams back{};
    std::int32_t back_pens[kPlotPenCount] = {};
    // Reading the file back shows that the stored values are those after the form, the limited pen
    // and the recomputed offset, and not those passed in.
    ASSERT_GE(plot_params_read(&back, back_pens, file.c_str()), 0);
    EXPECT_EQ(back_pens[1], 8);
    EXPECT_EQ(back.x_offset, 944);
}

TEST_F(PlotContourFormsTest, PlotParametersCancelPathsAndFileWithoutPens) {
    PlotParams p{};
    plot_params_defaults(&p);
    // Code 5 is neither ppm nor Hz, so the list opens on its first item.
    p.units[0] = 5;
    p.units[1] = 8;
    p.options[4] = 'n';
    p.layout_b[1] = 2;
    p.orientation = 'l';
    const std::string file = dir_.file("morvena.pdef");

    // A cancelled printer choice: no field, nothing written or changed.
    push({plat::step_answer(plat::BoxResult::Cancel)});
    EXPECT_EQ(edit_plot_parameters(&p, nullptr, nullptr, file.c_str()), 0);
    plot_end_document();
    // The form did not open, so the code is still the 5 set above. The next run, which opens the
    // form and cancels it, turns it into 0.
    EXPECT_EQ(p.units[0], 5);

    // The form cancelled: the unit codes are written back all the same.
    push({printer600(), check([](DialogRecord* d) { EXPECT_EQ(plat::combo_selection(d->controls[2]), 0); }),
          cancel()});
    EXPECT_EQ(edit_plot_parameters(&p, nullptr, nullptr, file.c_str()), 0);
    plot_end_document();
    EXPECT_EQ(p.units[0], 0);
    // Code 8 has a list position of its own and comes back as itself.
    EXPECT_EQ(p.units[1], 8);
    EXPECT_FALSE(std::filesystem::exists(file));

    // Neither levels nor pens: the second step is skipped, the file has no pens.
    push({printer600(), check([](DialogRecord* d) { EXPECT_FALSE(plat::button_checked(d->controls[6])); }), ok()});
    EXPECT_EQ(edit_plot_parameters(&p, nullptr, nullptr, file.c_str()), 1);
    plot_end_document();
    EXPECT_EQ(p.options[4], 'n');
    EXPECT_EQ(p.options[5], 'n');
    EXPECT_EQ(p.layout_b[1], 2);
    // The orientation 'l' is a known one and is kept, unlike the 'x' of the test above.
    EXPECT_EQ(p.orientation, 'l');
    std::int32_t back_pens[kPlotPenCount];
    // Filled with 7 so that the zeros found below must have been written by the read.
    std::fill(std::begin(back_pens), std::end(back_pens), 7);
    PlotParams back{};
    ASSERT_GE(plot_params_read(&back, back_pens, file.c_str()), 0);
    for (int k = 0; k < kPlotPenCount; ++k) EXPECT_EQ(back_pens[k], 0) << k;

    // Levels and pens cancelled: 0 and no file.
    std::filesystem::remove(file);
    ContourLevels levels{};
    std::int32_t pens[kPlotPenCount] = {};
    // The plot parameters are confirmed and the second form is cancelled, which is enough to make
    // the whole call answer 0.
    push({printer600(), ok(), cancel()});
    EXPECT_EQ(edit_plot_parameters(&p, &levels, pens, file.c_str()), 0);
    plot_end_document();
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The default layout offered for print lies on the chosen paper, with the
// plot and its offsets scaled alike; a layout that fits stays as it is.
TEST_F(PlotContourFormsTest, DefaultPlotLiesOnThePaper) {
    // Both papers are tried because the default plot is larger than either: 8800 units at 300 per
    // inch are about 74.5 cm, while the long side of A3 is 42 cm.
    for (const plat::PaperKind paper : {plat::PaperKind::A4, plat::PaperKind::A3}) {
        plat::PrintSetup s;
        s.file = dir_.file("page.pdf");
        s.dpi = 300;
        s.paper = paper;
        PlotParams p{};
        // Reading a file that does not exist fills in the defaults, and the null pen pointer is
        // accepted.
        plot_params_read(&p, nullptr, dir_.file("none.pdef").c_str());  // no file: the defaults
        ASSERT_EQ(p.plot_width, 8800);
        push({plat::step_print_setup(s), ok()});
        ASSERT_EQ(edit_plot_title(&p, nullptr, 0), 1);
        plot_end_document();
        // The page size is taken from the same setup the form was answered with, so both sides of
        // the comparisons are in device units at 300 per inch.
        const int page_w = plat::print_page_pixels_x(s), page_h = plat::print_page_pixels_y(s);
        EXPECT_GT(p.x_offset, 0);
        EXPECT_GT(p.y_offset, 0);
        EXPECT_LE(p.x_offset + p.plot_width, page_w);
        EXPECT_LE(p.y_offset + p.plot_height, page_h);
        // Most of the page's width or height is plot.
        EXPECT_GT(std::max(p.plot_width / double(page_w), p.plot_height / double(page_h)), 0.6);
    }
    PlotParams small{};
    plot_params_defaults(&small);
    small.x_offset = small.y_offset = 300;
    // The number is kept when the resolution changes to 600 per inch, so the plot is then 5 cm
    // wide. The value is picked to survive the rounding: 1181 units are 5 whole cm, and 5 * 236.2
    // cut to an integer is 1181 again.
    small.plot_width = small.plot_height = 1181;  // 10 cm at 300 per inch
    push({printer600(), ok()});
    ASSERT_EQ(edit_plot_title(&small, nullptr, 0), 1);
    plot_end_document();
    EXPECT_EQ(small.plot_width, 1181);  // 5 whole cm at 600 per inch, as it was
}

TEST_F(PlotContourFormsTest, PlotFileThatCannotBeWrittenIsReportedAndNotConfirmed) {
    PlotParams p{};
    plot_params_defaults(&p);
    const std::string blocker = dir_.file("plain");
    // The stream is a temporary that closes at the end of the statement, so the plain file is
    // there before the form runs. A path that goes through a plain file cannot be created,
    // whatever rights the user has.
    std::ofstream(blocker) << "x";
    const std::string file = blocker + "/morvena.pdef";
    // The third step answers the message box that reports the failed write.
    push({printer600(), ok(), plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(edit_plot_parameters(&p, nullptr, nullptr, file.c_str()), 0);
    plot_end_document();
    // back() on an empty list is undefined, so the test has to stop here if no message was shown.
    ASSERT_FALSE(shown().empty());
    EXPECT_NE(shown().back().text.find("Can't open or create this file."), std::string::npos);
    EXPECT_NE(shown().back().text.find("morvena.pdef"), std::string::npos);

    push({printer600(), ok(), plat::step_answer(plat::BoxResult::Ok)});
    // The title form reports the failure in the same way and also answers 0, although OK was
    // pressed.
    EXPECT_EQ(edit_plot_title(&p, file.c_str(), 0), 0);
    plot_end_document();
    EXPECT_NE(shown().back().text.find("Can't open or create this file."), std::string::npos);
}

TEST_F(PlotContourFormsTest, PlotAxisSetsPlaneSwitchesAndWritesOnlyWithLevels) {
    PlotParams p{};
    plot_params_defaults(&p);
    // The values from here on are chosen so that the form has to change them: units, grid and
    // projection switches and the partial plots are not those of a plane plot.
    p.units[0] = 0;
    p.options[4] = 'i';
    p.options[8] = 'y';
    p.options[0] = 'y';
    p.options[12] = 'y';
    p.partial_plots[0] = 4;
    // Three values the form does not take over when it opens: font 9 is beyond the five choices
    // and gives choice 0, size 3.0 is shown as 0.25 and line width 15 as 0.2.
    p.font_type = 9;
    p.font_size = 3.0f;
    p.line_width = 15.0f;
    const std::string file = dir_.file("morvena.planes");

    // Cancel keeps the forced switches; nothing is written.
    push({printer600(),
          expect_layout("Edit plot parameters",
                        {{kDialogList, "axis drawing           ", "", 1, "", "", {"inside", "outside"}},
                         {kDialogText, ""},
                         {kDialogFloat, kPcWidth, "cm", 6, "5", "100"},
                         {kDialogFloat, kPcHeight, "cm", 6, "5", "100"},
                         {kDialogFloat, kPcXOffset, "cm", 6, "-50", "100"},
                         {kDialogFloat, kPcYOffset, "cm", 6, "-50", "100"},
                         {kDialogString, "Title", "", 35},
                         {kDialogRadio, "Font type  ", "", 1, "", "", kPcFonts},
                         {kDialogFloat, "Font  size ", "cm", 8, "0.01", "2.0"},
                         {kDialogFloat, "line width ", "mm", 8, "0.01", "20.0"},
                         {}}),
          check([](DialogRecord* d) {
              EXPECT_EQ(plat::combo_selection(d->controls[0]), 0);
              EXPECT_EQ(text_of(d, 8), "0.25");
              EXPECT_EQ(text_of(d, 9), "0.2");
              EXPECT_EQ(checked_choice(d, 7), 0);
          }),
          cancel()});
    // The answer is 0, yet the checks that follow find the switches changed, because they are set
    // before the dialog can be cancelled.
    EXPECT_EQ(edit_plot_axis(&p, nullptr, nullptr, file.c_str()), 0);
    plot_end_document();
    EXPECT_EQ(p.units[0], 4);
    EXPECT_EQ(p.units[1], 4);
    // The 'i' became 'y' as well, so the next run would open on "outside".
    EXPECT_EQ(p.options[4], 'y');
    EXPECT_EQ(p.options[5], 'y');
    EXPECT_EQ(p.options[8], 'n');
    EXPECT_EQ(p.options[0], 'n');
    EXPECT_EQ(p.options[1], 'n');
    EXPECT_EQ(p.options[10], 'n');
    EXPECT_EQ(p.options[11], 'y');
    EXPECT_EQ(p.options[12], 'n');
    EXPECT_EQ(p.partial_plots[0], 1);
    EXPECT_EQ(p.partial_plots[1], 1);
    EXPECT_EQ(p.layout_c[0], 4);

    // No levels: 1 and no file; "inside" gives both axis flags 'i'; a typed 15 is kept.
    std::vector<plat::ScriptStep> steps = {printer600(), choose_item(0, 0)};
    pc_append(steps, retype(9, "15"));
    steps.push_back(ok());
    push(steps);
    EXPECT_EQ(edit_plot_axis(&p, nullptr, nullptr, file.c_str()), 1);
    plot_end_document();
    EXPECT_EQ(p.options[4], 'i');
    EXPECT_EQ(p.options[5], 'i');
    // A line width of 15 is replaced when it comes in with the parameters, but it lies within the
    // row's 0.01 to 20 mm and is kept when typed.
    EXPECT_FLOAT_EQ(p.line_width, 15.0f);
    EXPECT_FALSE(std::filesystem::exists(file));

    // Levels without pens: the file is written without pens.
    ContourLevels levels{};
    push({printer600(), ok()});
    EXPECT_EQ(edit_plot_axis(&p, &levels, nullptr, file.c_str()), 1);
    plot_end_document();
    EXPECT_EQ(p.options[4], 'i');  // opened on "inside" again
    std::int32_t back_pens[kPlotPenCount];
    // Filled with 7 beforehand, so the 0 in back_pens[1] comes from the read.
    std::fill(std::begin(back_pens), std::end(back_pens), 7);
    PlotParams back{};
    ASSERT_GE(plot_params_read(&back, back_pens, file.c_str()), 0);
    EXPECT_EQ(back_pens[1], 0);
    EXPECT_EQ(back.layout_c[0], 4);
}

// --- contour-level editor -----------------------------------------------------------

ContourLevels pc_levels(int count, int first, int step) {
    ContourLevels l{};
    l.words[0] = count;
    for (int k = 1; k < 32; ++k) l.words[k] = first + step * (k - 1);
    return l;
}

// Collects the integer fields in table order, which is level order across both columns. Buttons,
// separators and the box have other types and drop out.
std::vector<std::string> pc_level_texts(const DialogRecord* d) {
    std::vector<std::string> out;
    for (std::size_t f = 0; f < d->field_table.size(); ++f)
        if (d->field_table[f].type == kDialogInt) out.push_back(text_of(d, static_cast<int>(f)));
    return out;
}

// Field indices of the 17-level layout: levels 0-7, separator 8, buttons 9-12,
// separator 13, smooth 14, column 15, levels 16-23, separator 24.
constexpr int kPcMultiply = 9;
constexpr int kPcAdd = 10;
constexpr int kPcPositiveRamp = 11;
constexpr int kPcRamp = 12;

// Types a factor into a button's text and then clicks that button. Index and factor are captured
// by value because the step runs later, when the form is open.
plat::ScriptStep pc_press(int field_index, std::string factor) {
    return check([field_index, factor](DialogRecord* d) {
        ButtonTextSet(d->controls[static_cast<std::size_t>(field_index)], factor.c_str());
        plat::button_click(d->field_table[static_cast<std::size_t>(field_index)].window);
    });
}

// Compares the texts of the level fields at this point of the script, before OK has stored
// anything.
plat::ScriptStep pc_expect_levels(std::vector<std::string> expected) {
    return check([expected](DialogRecord* d) { EXPECT_EQ(pc_level_texts(d), expected); });
}

std::string pc_factors_line() {
    char a[kSettingsTextSize], m[kSettingsTextSize], pr[kSettingsTextSize], r[kSettingsTextSize];
    if (settings_load("contour_factors", "%s %s %s %s", a, m, pr, r) != 0) return "<none>";
    return std::string(a) + " " + m + " " + pr + " " + r;
}

TEST_F(FormsTest, ContourLevelsLayoutTitlesAndCounts) {
    std::vector<Rec> layout;
    // Numbers below ten get a leading blank so that the labels line up with those of two digits.
    for (int k = 1; k <= 8; ++k) layout.push_back({kDialogInt, (k < 10 ? " " : "") + std::to_string(k) + " :", "", 12});
    layout.push_back({kDialogSeparator});
    layout.push_back({kDialogButtonEdit, "Multiply by  ", "", 10});
    layout.push_back({kDialogButtonEdit, "Add          ", "", 10});
    layout.push_back({kDialogButtonEdit, "Positive ramp", "", 10});
    layout.push_back({kDialogButtonEdit, "Ramp         ", "", 10});
    layout.push_back({kDialogSeparator});
    layout.push_back({kDialogCheck, "Smooth contours", "", 15});
    layout.push_back({kDialogColumn});
    for (int k = 9; k <= 16; ++k) layout.push_back({kDialogInt, (k < 10 ? " " : "") + std::to_string(k) + " :", "", 12});
    layout.push_back({kDialogSeparator});
    layout.push_back({});

    // Seventeen levels show as 16 fields: two equal columns of 17 / 2 = 8.
    ContourLevels l = pc_levels(17, 1000, 1000);
    char smooth = 'y';
    push({expect_layout("Contour levels : glu", layout), check([](DialogRecord* d) {
              EXPECT_TRUE(plat::button_checked(d->controls[14]));
              EXPECT_EQ(text_of(d, kPcMultiply), "2.0");  // defaults without a saved key
              EXPECT_EQ(text_of(d, kPcAdd), "0");
              EXPECT_EQ(text_of(d, kPcRamp), "1.5");
          }),
          cancel()});
    EXPECT_EQ(edit_contour_levels("glu", &l, nullptr, &smooth), 0);

    struct Case {
        std::string name;
        int count;
        std::string title;
        int level_fields;
        bool two_columns;
    };
    const std::string long_name = "/data/spectra/nmr/glucose_series/5/pdata";  // 40 characters
    // Counts of 0 and 40 fall back to 16 fields, 31 gives two columns of 15, and 5 stays in one
    // column with its odd count. The long name loses its leading folders up to a slash, with ".."
    // in their place.
    const std::vector<Case> cases = {
        {"", 17, "Edit contour levels :", 16, true},
        {long_name, 17, "Contour levels : ../nmr/glucose_series/5/pdata", 16, true},
        {"x", 0, "Contour levels : x", 16, true},
        {"x", 40, "Contour levels : x", 16, true},
        {"x", 5, "Contour levels : x", 5, false},
        {"x", 31, "Contour levels : x", 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        ContourLevels levels = pc_levels(c.count, 10, 10);
        // The case is captured by value, as the check runs inside the call further down.
        push({check([c](DialogRecord* d) {
                  EXPECT_EQ(title(d), c.title);
                  EXPECT_EQ(static_cast<int>(pc_level_texts(d).size()), c.level_fields);
                  bool column = false;
                  for (const Row& r : rows(d)) column = column || r.type == kDialogColumn;
                  EXPECT_EQ(column, c.two_columns);
              }),
              ok()});
        EXPECT_EQ(edit_contour_levels(c.name.c_str(), &levels, nullptr, &smooth), 1);
        // The number of fields shown does not alter the stored count, not even for 0 or 40.
        EXPECT_EQ(levels.words[0], c.count);
    }
}

TEST_F(FormsTest, ContourButtonsRewriteLevelsAndFactorsAreSavedOnOk) {
    ContourLevels l = pc_levels(17, 1000, 1000);
    // Two special levels: 0 stays 0 when multiplied, and 600000000 doubled would be 1200000000,
    // which the form turns into 0 as well.
    l.words[3] = 0;
    l.words[4] = 600000000;
    char smooth = 'n';
    // The ramp starts from the first field and multiplies on without rounding in between: 3375 *
    // 1.5 = 5062.5 shows as 5062, and the next is 7593.75, then 11390.6. Going on from the cut
    // values would give 11389 there. The second eight fields repeat the first with a minus sign.
    // The positive ramp runs through all 16 fields, up to 100 * 2^15 = 3276800.
    push({pc_press(kPcMultiply, "2.0"),
          pc_expect_levels({"2000", "4000", "0", "0", "10000", "12000", "14000", "16000", "18000", "20000", "22000",
                            "24000", "26000", "28000", "30000", "32000"}),
          pc_press(kPcAdd, "abc"),  // no number: nothing changes
          pc_expect_levels({"2000", "4000", "0", "0", "10000", "12000", "14000", "16000", "18000", "20000", "22000",
                            "24000", "26000", "28000", "30000", "32000"}),
          pc_press(kPcAdd, "5"), set_text(0, "1000"), pc_press(kPcRamp, "1.5"),
          pc_expect_levels({"1000", "1500", "2250", "3375", "5062", "7593", "11390", "17085", "-1000", "-1500", "-2250",
                            "-3375", "-5062", "-7593", "-11390", "-17085"}),
          set_text(0, "100"), pc_press(kPcPositiveRamp, "2"),
          pc_expect_levels({"100", "200", "400", "800", "1600", "3200", "6400", "12800", "25600", "51200", "102400",
                            "204800", "409600", "819200", "1638400", "3276800"}),
          pc_press(kPcAdd, "abc"), toggle(14), ok()});
    // OK stores what the fields show last, the positive ramp; the earlier multiply and ramp
    // results were overwritten on the way.
    ASSERT_EQ(edit_contour_levels("glu", &l, nullptr, &smooth), 1);
    EXPECT_EQ(smooth, 'y');
    EXPECT_EQ(l.words[0], 17);
    EXPECT_EQ(l.words[1], 100);
    EXPECT_EQ(l.words[16], 3276800);
    EXPECT_EQ(l.words[17], 17000);  // beyond the fields: untouched
    // The text last put on a button is what gets saved, number or not: "abc" has replaced the
    // earlier "5" of the add button.
    EXPECT_EQ(pc_factors_line(), "abc 2.0 2 1.5");

    // The saved factors open the next editor; a long factor is kept as 31 characters.
    const std::string forty(40, '7');
    push({check([](DialogRecord* d) {
              EXPECT_EQ(text_of(d, kPcAdd), "abc");
              EXPECT_EQ(text_of(d, kPcPositiveRamp), "2");
          }),
          pc_press(kPcMultiply, forty), ok()});
    ASSERT_EQ(edit_contour_levels("glu", &l, nullptr, &smooth), 1);
    EXPECT_EQ(pc_factors_line(), "abc " + forty.substr(0, 31) + " 2 1.5");

    // A saved factor longer than its field is cut to 31 characters when loaded.
    ASSERT_EQ(settings_save("contour_factors", "%s %s %s %s", std::string(40, '9'), "2", "3", "4"), 0);
    push({check([](DialogRecord* d) { EXPECT_EQ(text_of(d, kPcAdd), std::string(31, '9')); }), cancel()});
    EXPECT_EQ(edit_contour_levels("glu", &l, nullptr, &smooth), 0);
}

TEST_F(FormsTest, ContourCancelKeepsLevelsFlagAndKeyAndFiveLevelsRampInOneColumn) {
    ContourLevels l = pc_levels(17, 1000, 1000);
    // A full copy, so that the levels beyond the shown fields are compared too.
    const ContourLevels before = l;
    char smooth = 'y';
    // The multiply button has already changed the fields when the form is cancelled; levels, flag
    // and saved factors must not follow.
    push({pc_press(kPcMultiply, "3"), toggle(14), cancel()});
    EXPECT_EQ(edit_contour_levels("glu", &l, nullptr, &smooth), 0);
    for (int k = 0; k < 32; ++k) EXPECT_EQ(l.words[k], before.words[k]);
    EXPECT_EQ(smooth, 'y');
    EXPECT_EQ(pc_factors_line(), "<none>");

    // Five levels: one column, the buttons right after them; the ramp turns at 5 / 2.
    ContourLevels five = pc_levels(5, 10, 10);
    // Five levels, a separator, four buttons, a separator and the smooth box make 12 rows. Field 9
    // is the ramp here, not multiply. 5 / 2 gives two positive levels, 10 and 30, and the
    // remaining three start over with the minus sign: -10, -30, -90.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d)[6], (Row{kDialogButtonEdit, "Multiply by  ", 10}));
              EXPECT_EQ(rows(d).size(), 12u);
          }),
          pc_press(9, "3"), pc_expect_levels({"10", "30", "-10", "-30", "-90"}), ok()});
    EXPECT_EQ(edit_contour_levels("five", &five, nullptr, &smooth), 1);
    EXPECT_EQ(five.words[5], -90);
    EXPECT_EQ(five.words[0], 5);
    EXPECT_EQ(smooth, 'y');
}

}  // namespace
