// 3D peak picking and plane plotting forms; pattern verification, 3D object
// and pattern display forms.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "form_layout_check.h"
#include "forms/edit_lib_4.h"
#include "forms/form_table.h"
#include "forms_fixture.h"
#include "patterns/lib_3d_object.h"
#include "data/pattern_display_records.h"
#include "platform/ctl_button.h"
#include "data/combichem_records.h"

namespace {

using namespace forms_test;
using form_layout::cancel;
using form_layout::expect_enabled;
using form_layout::expect_layout;
using form_layout::ok;
using form_layout::Rec;
using form_layout::toggle;

// The position in this list is the mode number, so mode 1 opens on the positive peaks. The padding
// belongs to the expected text.
const std::vector<std::string> kPpPickModes = {"pick all peaks                         ",
                                               "pick only positive peaks               ",
                                               "pick only negative peaks               "};

TEST_F(FormsTest, PeakPickingModeThresholdGapsAndExclusionAnswer) {
    // The status bits are zero here, so the 1234 put in D8 must not show up: the form offers
    // 10000000 instead.
    SpectrumHeader h{};
    h.dim_code = 4;
    h.D8 = 1234;
    int mode = 1;
    std::int32_t g12 = 1, g13 = 2, g23 = 3;
    // Starting from 'y' shows that the incoming answer does not set the box, which opens unchecked
    // all the same.
    char exclude = 'y';
    // With dim_code 4 the three gap rows follow the mode group, each limited to 0 to 100.
    push({expect_layout("Picking local peaks above a threshold",
                        {{kDialogInt, "Enter (positive) threshold                : ", "", 10, "0", "1000000000"},
                         {kDialogCheck, "Exclude an area from picking (y/n) ?      : ", "", 1},
                         {kDialogRadio, "peak picking mode", "", 1, "", "", kPpPickModes},
                         {kDialogInt, "Enter half diagonal (w1=w2) gap (0,1,2..) : ", "", 3, "0", "100"},
                         {kDialogInt, "Enter half diagonal (w1=w3) gap (0,1,2..) : ", "", 3, "0", "100"},
                         {kDialogInt, "Enter half diagonal (w2=w3) gap (0,1,2..) : ", "", 3, "0", "100"},
                         {}}),
          check([](DialogRecord* d) {
              EXPECT_EQ(text_of(d, 0), "10000000");  // bit 17 clear
              EXPECT_FALSE(plat::button_checked(d->controls[1]));
              EXPECT_EQ(checked_choice(d, 2), 1);
          }),
          ok()});
    EXPECT_EQ(edit_peak_picking_mode(&h, &mode, &g12, &g13, &g23, &exclude), 1);
    // The untouched box is written back as 'n' on OK, replacing the 'y' passed in.
    EXPECT_EQ(exclude, 'n');
    // The offered default is stored in the header on OK, so the former 1234 is gone.
    EXPECT_EQ(h.D8, 10000000);

    // Bit 17 set: the header's threshold; 2D: no gap rows; checked gives 'y'.
    h.dim_code = 2;
    h.D8 = 4321;
    // This bit decides which threshold is offered: with it set, the 4321 held in D8 is shown and
    // kept.
    h.status_bits = 1u << 17;
    push({check([](DialogRecord* d) {
              // What remains is the threshold, the exclusion box and the mode group; the closing
              // empty record is not counted.
              EXPECT_EQ(rows(d).size(), 3u);
              EXPECT_EQ(text_of(d, 0), "4321");
              EXPECT_FALSE(plat::button_checked(d->controls[1]));  // unchecked on every opening
          }),
          toggle(1), ok()});
    // Null gap pointers are accepted here because no gap rows are built for this dim_code.
    EXPECT_EQ(edit_peak_picking_mode(&h, &mode, nullptr, nullptr, nullptr, &exclude), 1);
    EXPECT_EQ(exclude, 'y');
    EXPECT_EQ(h.D8, 4321);

    // push() merely queues the steps, so exclude can still be set after it and before the call
    // that plays them. The toggle would give 'y' on OK; the cancel must leave 'n'.
    push({toggle(1), cancel()});
    exclude = 'n';
    EXPECT_EQ(edit_peak_picking_mode(&h, &mode, nullptr, nullptr, nullptr, &exclude), 0);
    EXPECT_EQ(exclude, 'n');
}

TEST_F(FormsTest, Plot3dPlanesLabelsCountPlanesOfTheRegion) {
    // Planes are counted along the axis their name leaves out: w1w2 planes lie along w3, from 1 to
    // 256, hence 256 of them, while w1w3 gives 128 and w2w3 gives 64.
    CubeRegion r{};
    r.first[0] = r.first[1] = r.first[2] = 1;
    r.last[0] = 64;
    r.last[1] = 128;
    r.last[2] = 256;
    r.limit[0] = 64;
    r.limit[1] = 128;
    r.limit[2] = 256;
    // The flags belong to rows 2, 3 and 4 in this order, so flag k sits on row k + 2 and toggle(3)
    // changes flags[1].
    std::int32_t flags[3] = {1, 0, 1};
    int type = 2, which = 1;
    push({expect_layout("Select 2D planes for automatic plotting : ",
                        {{kDialogText, "Current ROI : 1-64 (w1), 1-128 (w2) 1-256 (w3)"},
                         {kDialogSeparator},
                         {kDialogCheck, "plot 256 w1w2 planes (y,n) ?      "},
                         {kDialogCheck, "plot 128 w1w3 planes (y,n) ?      "},
                         {kDialogCheck, "plot  64 w2w3 planes (y,n) ?      "},
                         {kDialogRadio, "type of plot", "", 4, "", "",
                          {"contours + picked peaks", "contours only          ", "picked peaks only      "}},
                         {kDialogRadio, "which planes", "", 4, "", "", {"all planes             ", "only planes with peaks "}},
                         {}}),
          check([](DialogRecord* d) {
              EXPECT_TRUE(plat::button_checked(d->controls[2]));
              EXPECT_FALSE(plat::button_checked(d->controls[3]));
              EXPECT_EQ(checked_choice(d, 5), 2);
          }),
          toggle(3), plat::step_click("contours only          "), ok()});
    // The click is aimed by the text of the choice, padding included. That choice is number 1 of
    // its group, so type goes from 2 to 1.
    EXPECT_EQ(ask_plot_3d_planes(&r, flags, &type, &which), 1);
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(type, 1);
}

TEST_F(FormsTest, FragmentResultOutputLayoutAndRegionBorders) {
    combichem_parameter p{};
    // Set to 1 beforehand so that the 0 found after a cancelled form shows the clearing.
    p.positive_only = 1;
    std::strcpy(p.result_path, "/tmp/results");
    push({expect_layout("Set parameters for pattern integration / verification",
                        {{kDialogText, "copy Zanthe input file to [result directory]/Zanthe.input"},
                         {kDialogText, "write patterns to           [result directory]/Patterns.used"},
                         {kDialogText, "write result table to       [result directory]/Zanthe_Result.all"},
                         {kDialogText, "write short result table to [result directory]/Zanthe_Result.short"},
                         {kDialogSeparator},
                         {kDialogFolder, "result dirctory :    ", "", 50},
                         {kDialogList, "automatic creation of plot files ?   ", "", 0, "", "",
                          {"no plots", "plot all spectra", "plot reference spectra", "plot verified spectra",
                           "plot non-verified spectra", "plot un-clear spectra"}},
                         {kDialogCheck, "overwrite existing files             "},
                         {kDialogText, "define noise area"},
                         {kDialogFloat, "left border   ", "ppm", 8},
                         {kDialogFloat, "right border  ", "ppm", 8},
                         {kDialogFloat, "bottom border ", "ppm", 8},
                         {kDialogFloat, "top border    ", "ppm", 8},
                         {kDialogFloat, "noise factor  ", "e.g. 3.0", 8},
                         {kDialogRadio, "verification mode", "", 0, "", "",
                          {"verify using simple thresholding  ", "verify using the Ref_int pattern  "}},
                         {kDialogFloat, "threshold for +/- qualification  ", "%", 8},
                         {kDialogFileOpen, "name of Zanthe input file      ", "", 40},
                         {}}),
          cancel()});
    EXPECT_EQ(edit_fragment_result_output(&p), 0);
    EXPECT_EQ(p.positive_only, 0);  // cleared before the dialog

    // Four separate variables let the test tell by address which border a row is bound to.
    float a = 1, b = 2, c = 3, d = 4;
    // The first label is the heading of the group; the other four name the borders in the order of
    // the pointers.
    const char* const labels[] = {"area", "l", "r", "b", "t"};
    FormTable t;
    // One row is already in the table, so the helper has to append behind it: the heading lands at
    // index 1 and the borders at 2 to 5.
    t.add({"first", nullptr, kDialogText});
    EXPECT_EQ(form_add_region_borders(t, labels, &a, &b, &c, &d), 5);
    ASSERT_EQ(t.count(), 6);
    EXPECT_STREQ(t[1].label, "area");
    EXPECT_EQ(t[5].type, kDialogFloat);
    // The row holds the address of the caller's float, not a copy of its value, so d has to
    // outlive the table.
    EXPECT_EQ(t[5].value.as_float(), &d);
    EXPECT_STREQ(t[5].trailer, "ppm");
}

TEST_F(FormsTest, PlotPathModeFollowsTheBox) {
    combichem_parameter p{};
    // The box stands for overwriting: "a" opens it unchecked and "w" opens it checked.
    std::strcpy(p.plot_open_mode, "a");
    push({expect_layout("check/change spectral patterns",
                        {{kDialogString, "plot path", "", 60},
                         {kDialogCheck, "if files exist, append or overwrite  "},
                         {kDialogRadio, "automatic creation of plot files ?   ", "", 0, "", "",
                          {"no plots", "plot all spectra", "plot reference spectra"}},
                         {kDialogFileOpen, "name of Zanthe input file      ", "", 40},
                         {}}),
          check([](DialogRecord* d) { EXPECT_FALSE(plat::button_checked(d->controls[1])); }), toggle(1), ok()});
    EXPECT_EQ(ask_plot_path(&p), 1);
    // Checking the box and confirming turns the mode from "a" into "w".
    EXPECT_STREQ(p.plot_open_mode, "w");

    // The box opens checked because the first run stored "w". Unchecking it and cancelling keeps
    // that mode, so the third run opens checked again and its toggle with OK leads back to "a".
    push({check([](DialogRecord* d) { EXPECT_TRUE(plat::button_checked(d->controls[1])); }), toggle(1), cancel()});
    EXPECT_EQ(ask_plot_path(&p), 0);
    EXPECT_STREQ(p.plot_open_mode, "w");
    push({toggle(1), ok()});
    EXPECT_EQ(ask_plot_path(&p), 1);
    EXPECT_STREQ(p.plot_open_mode, "a");
}

TEST_F(FormsTest, ThreeDObjectsSwitchesAndAxisNames) {
    auto o = std::make_unique<Object3D>();
    // The switches are characters, and 'y' alone counts as on. The values 'n', '\0' and 'x' are
    // all different ways of being off, chosen to show what a cancelled and a confirmed form do
    // with them.
    o->scan_w1w2 = 'y';
    o->scan_w1w3 = 'n';
    o->scan_w2w3 = '\0';
    o->smooth = 'y';
    o->scales = 'x';
    push({expect_layout("Calculation of 3D objects",
                        {{kDialogCheck, "Calculate w1w2 planes ?     ", "", 1},
                         {kDialogCheck, "Calculate w1w3 planes ?     ", "", 1},
                         {kDialogCheck, "Calculate w2w3 planes ?     ", "", 1},
                         {kDialogCheck, "Smooth contours ?           ", "", 1},
                         {kDialogCheck, "draw ppm axis  ?            ", "", 1},
                         {kDialogSeparator},
                         {kDialogString, "label/axis 1 (e.g. N15)     ", "", 15},
                         {kDialogString, "label/axis 2 (e.g. C13)     ", "", 15},
                         {kDialogString, "label/axis 3 (e.g. 1H)      ", "", 15},
                         {}}),
          toggle(0), set_text(6, "12345678901234567890"), cancel()});
    EXPECT_EQ(edit_3d_objects(o.get()), 0);
    EXPECT_EQ(o->scan_w1w2, 'y');
    // The odd 'x' survives a cancel; it is turned into 'n' further down, when the form is
    // confirmed.
    EXPECT_EQ(o->scales, 'x');
    // The typed digits are dropped with the cancel, and the name reads "1".
    EXPECT_STREQ(o->axis_names[0], "1");

    push({check([](DialogRecord* d) {
              // Rows 0 to 4 as they must open again after the cancel: the first toggle of row 0
              // has left no trace.
              const std::vector<bool> expected = {true, false, false, true, false};
              for (int k = 0; k < 5; ++k) EXPECT_EQ(plat::button_checked(d->controls[static_cast<std::size_t>(k)]),
                                                    expected[static_cast<std::size_t>(k)]);
          }),
          toggle(1), set_text(6, "12345678901234567890"), ok()});
    EXPECT_EQ(edit_3d_objects(o.get()), 1);
    EXPECT_EQ(o->scan_w1w2, 'y');
    EXPECT_EQ(o->scan_w1w3, 'y');
    // The unset '\0' comes back as a plain 'n' after OK.
    EXPECT_EQ(o->scan_w2w3, 'n');
    EXPECT_EQ(o->scales, 'n');
    // Twenty characters were typed and the first 15 are kept, the width of the row.
    EXPECT_STREQ(o->axis_names[0], "123456789012345");
}

TEST_F(FormsTest, PatternDisplayPanelBoxGatesThePanelRows) {
    PatternDisplayOptions o{};
    o.show_panel = 1;
    o.staggered = 1;
    // The form has no row for this field, so the value must pass through unchanged.
    o.value_11 = 2.5f;
    // The box texts stand in the second text place of the record, with an empty label before them.
    // Row 11 gates rows 12 to 15, which are the names box, the geometry heading and the two
    // counts.
    std::vector<Rec> layout = {
        {kDialogCheck, "", "show pattern name in title area of spectrum  "},
        {kDialogCheck, "", "show pattern name at areas                   "},
        {kDialogCheck, "", "show individual area names  (if available)   "},
        {kDialogCheck, "", "show pattern as peak (1D only)               "},
        {kDialogCheck, "", "staggered display (1D only)                  "},
        {kDialogCheck, "", "show pattern areas as filled boxes (2D only) "},
        {kDialogCheck, "", "highlight area if cursor is moved into it    "},
        {kDialogSeparator},
        {kDialogCheck, "", "auto resize spectrum                         "},
        {kDialogSeparator},
        {kDialogText, "pattern panel options "},
        {kDialogCheck, "", "show panel with patterns    ", 0, "", "", {}, "0:{12- 13- 14- 15-} 1:{12+ 13+ 14+ 15+}"},
        {kDialogCheck, "", "show pattern names in panel "},
        {kDialogText, "panel geometry"},
        {kDialogInt, "horizontal items ", "", 5},
        {kDialogInt, "vertical items   ", "", 5},
        {}};
    // The panel starts on, so the gated rows are open until box 11 is switched off. Row 14 is
    // given its 0 while it is disabled, and that row is still read at OK, where 0 becomes 1.
    push({expect_layout("pattern display options", layout), expect_enabled({12, 14, 15}, {12, 14, 15}), toggle(11),
          expect_enabled({12, 14, 15}, {}), toggle(4), set_text(14, "0"), ok()});
    EXPECT_EQ(ask_pattern_display_options(&o), 1);
    EXPECT_EQ(o.show_panel, 0);
    EXPECT_EQ(o.staggered, 0);   // entry 5 is the staggered display
    EXPECT_EQ(o.show_as_peak, 0);
    EXPECT_EQ(o.horizontal_items, 1);  // never below one
    EXPECT_FLOAT_EQ(o.value_11, 2.5f);

    // Without the names box the enables still reach both counts.
    const char* const labels[] = {"a", "b", "c", "d", "e", "f", "g", "h", "panel", "show", "names", "geometry",
                                  "across", "down"};
    // Starting with the panel off gives the opposite opening state from the first run: the counts
    // are disabled until box 11 is checked.
    o.show_panel = 0;
    push({check([](DialogRecord* d) {
              const auto r = form_layout::recs(d);
              // One row fewer than the 16 above. The ASSERT leaves the lambda on a mismatch, so
              // the indexing that follows cannot run past the end.
              ASSERT_EQ(r.size(), 15u);
              // Without the names row the heading and the counts move up by one, and the rule has
              // to name rows 12 to 14 instead of 12 to 15.
              EXPECT_EQ(r[11].enables, "0:{12- 13- 14-} 1:{12+ 13+ 14+}");
              EXPECT_EQ(r[12].label, "geometry");
              EXPECT_EQ(title(d), "own title");
          }),
          expect_enabled({13, 14}, {}), toggle(11), expect_enabled({13, 14}, {13, 14}), cancel()});
    EXPECT_EQ(edit_pattern_display(labels, "own title", &o, 1), 0);
    // Box 11 was checked before the cancel, and the option still reads 0.
    EXPECT_EQ(o.show_panel, 0);
}

}  // namespace
