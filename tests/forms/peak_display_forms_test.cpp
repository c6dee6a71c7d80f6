// Forms of the peak display, the 1D multiplets and the confirmation of the
// fitted peaks of a series.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "form_layout_check.h"
#include "form_script_steps.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_vexa.h"
#include "forms_fixture.h"

namespace {

using namespace forms_test;
using form_layout::cancel;
using form_layout::expect_enabled;
using form_layout::expect_layout;
using form_layout::ok;
using form_layout::pick;
using form_layout::Rec;
using form_layout::toggle;
using PdTexts = std::vector<std::string>;

// Backing ints for the peak display form, handed over by address so that the answers of the form
// land in these fields.
struct PdFlags {
    int info = 0, peaks = 0, names = 1, copy = 0, curve = 0, value = 1, multiplet = 1, m_name = 1, m_couplings = 0,
        all = 0;
    // With with_all false the last argument is null, and the form then has to open without its
    // "apply to all spectra" row.
    int open(bool with_all) {
        return edit_peak_display_options(&info, &peaks, &names, &copy, &curve, &value, &multiplet, &m_name,
                                         &m_couplings, with_all ? &all : nullptr);
    }
};

// Expected rows in screen order, counted from 0. The last text of a record is its enabling rule by
// row number: "0:{3-} 1:{3+}" on row 2 disables row 3 while the box is off and enables it while it
// is on. A row put in between shifts the numbers, so the rules and the toggle() indices of the
// test must move with it.
std::vector<Rec> pd_display_records(bool with_all) {
    std::vector<Rec> r = {{kDialogCheck, "show peak info at cursor    ", "", 5},
                          {kDialogText, "peak display options on spectrum", "", 10},
                          {kDialogCheck, "show peaks                  ", "", 5, "", "", {}, "0:{3-} 1:{3+}"},
                          {kDialogCheck, "show peak name              ", "", 5},
                          {kDialogCheck, "show integration curve      ", "", 5},
                          {kDialogCheck, "show integral value         ", "", 5},
                          {kDialogSeparator},
                          {kDialogCheck, "show 1D multiplet           ", "", 5, "", "", {}, "0:{8- 9-} 1:{8+ 9+}"},
                          {kDialogCheck, "show 1D multiplet name      ", "", 5},
                          {kDialogCheck, "show 1D multiplet couplings ", "", 5}};
    if (with_all) {
        // The separator becomes row 10 and the box row 11, the index the test toggles.
        r.push_back({kDialogSeparator});
        r.push_back({kDialogCheck, "apply to all spectra ?      ", "", 5});
    }
    // The empty record closes the table.
    r.push_back({});
    return r;
}

TEST_F(FormsTest, PeakDisplayBoxesGateTheirNamesAndTheIntegralFlagIsCopied) {
    PdFlags f;
    // expect_enabled takes the rows to look at, then those of them that must be enabled. Peaks
    // start at 0, so row 3 is disabled; the multiplet flag starts at 1, so rows 8 and 9 are open.
    // Switching box 2 on opens row 3, and switching box 7 off closes both 8 and 9.
    push({expect_layout("Peak display options", pd_display_records(true)), expect_enabled({3, 8, 9}, {8, 9}), toggle(2),
          expect_enabled({3}, {3}), toggle(7), expect_enabled({8, 9}, {}), toggle(5), toggle(11), ok()});
    EXPECT_EQ(f.open(true), 1);
    EXPECT_EQ(f.peaks, 1);
    EXPECT_EQ(f.multiplet, 0);
    EXPECT_EQ(f.value, 0);
    EXPECT_EQ(f.copy, 0);
    EXPECT_EQ(f.all, 1);

    // Cancel: nothing written back, but the integral value still reaches its copy.
    f.value = 1;
    // Value and copy start out different here, so a copy of 1 can only come from the value the
    // caller passed in, not from box 5, which is switched off before the cancel.
    f.copy = 0;
    push({expect_layout("Peak display options", pd_display_records(false)), toggle(5), cancel()});
    EXPECT_EQ(f.open(false), 0);
    EXPECT_EQ(f.value, 1);
    EXPECT_EQ(f.copy, 1);
}

TEST_F(FormsTest, MultipletTypeAndFitConfirmationGroups) {
    // Both answers are zero-based choice numbers, so pick(0, 1) on row 0 stores 1 for the second
    // multiplet type.
    int analysis = 0, decision = 1;
    push({expect_layout(
              "Select multiplet analysis",
              {{kDialogRadio, "type of multiplet", "", 1, "", "", PdTexts{"dublets   ", "AX multiplets"}}, {}}),
          pick(0, 1), ok()});
    EXPECT_EQ(ask_multiplet_type(&analysis), 1);
    EXPECT_EQ(analysis, 1);

    // The check runs before the pick: the incoming decision of 1 must open the group on "accept",
    // and picking choice 2 then replaces it.
    push({expect_layout("Confirm", {{kDialogRadio, "select", "", 1, "", "",
                                     PdTexts{"discard                     ", "accept                      ",
                                             "accept this and all further "}},
                                    {}}),
          check([](DialogRecord* d) { EXPECT_EQ(checked_choice(d, 0), 1); }), pick(0, 2), ok()});
    EXPECT_EQ(ask_confirm_select(&decision), 1);
    EXPECT_EQ(decision, 2);
}

TEST_F(FormsTest, MultipletReportLineBreakOnlyForMultipleLinesAndLimited) {
    const PdTexts formats = {"shift (mult., coupling, n Protons), e.g. 7.5 ppm (d, 7 Hz, 2H)",
                             "shift (mult., n Protons, coupling), e.g. 7.5 ppm (d, 2H, 7 Hz)",
                             "shift (n Protons, mult., coupling), e.g. 7.5 ppm (2H, d, 7 Hz)",
                             "shift (n Protons, coupling, mult.), e.g. 7.5 ppm (2H, 7 Hz, d)",
                             "shift (coupling, mult., n Protons), e.g. 7.5 ppm (7 Hz, d, 2H)",
                             "shift (coupling, n Protons, mult.), e.g. 7.5 ppm (7 Hz, 2H, d)",
                             "MERIDAL format"};
    // Format 6 is the last of the seven choices. Lines is 1, multiple lines, so the line-break row
    // is open at the start.
    int format = 6, copy = 0, lines = 1;
    std::int32_t line_break = 80;
    char file[kFormPathSize] = "report.txt";
    // retype() yields a list of steps, so joined() strings the lists into one script. The second
    // pick goes back to multiple lines, which reopens row 4 before the text is typed.
    push(form_steps::joined(
        {{expect_layout("Multiplet report", {{kDialogRadio, "choose format", "", 0, "", "", formats},
                                             {kDialogFileSave, "file name", "", 40},
                                             {kDialogCheck, "copy to spectrum location ", "(e.g. for QAVO-Plot)", 0},
                                             {kDialogRadio, "format", "", 0, "", "",
                                              PdTexts{"single line     ", "multiple lines  "}, "0:{4-} 1:{4+}"},
                                             {kDialogInt, "line break at position    ", "", 5, "20", "2000"},
                                             {}}),
          expect_enabled({4}, {4}), pick(3, 0), expect_enabled({4}, {}), pick(3, 1)},
         retype(4, "5"),
         {ok()}}));
    EXPECT_EQ(edit_multiplet_report(&format, file, &copy, &lines, &line_break), 1);
    // The typed 5 lies below the row's least value of 20 and comes back as 20.
    EXPECT_EQ(line_break, 20);
    // Lines is still 1 from the first run, so no pick is needed to open row 4. Here 5000 comes
    // back as the upper limit, 2000.
    push(form_steps::joined({retype(4, "5000"), {ok()}}));
    EXPECT_EQ(edit_multiplet_report(&format, file, &copy, &lines, &line_break), 1);
    EXPECT_EQ(line_break, 2000);
}

TEST_F(FormsTest, MultipletSearchShowsTheArgumentsReversedAndKeepsTolerancesNonNegative) {
    // The call takes intensity, coupling and largest coupling, while the rows run the other way:
    // row 0 is max_coupling, row 1 coupling and row 2 intensity.
    double intensity = 10, coupling = 0.5, max_coupling = 20;
    int replace = 0;
    const std::vector<Rec> three = {{kDialogDouble, "max. allowed coupling                          ", "Hz", 5, "0"},
                                    {kDialogDouble, "tolerance of couplings in multiplet            ", "Hz", 5, "0"},
                                    {kDialogDouble, "tolerance of sub-peak intensities in multiplet ", "%", 5, "0"}};
    std::vector<Rec> with_box = three;
    with_box.push_back({kDialogCheck, "replace peaklist      ", "", 0});
    with_box.push_back({});
    push(form_steps::joined({{expect_layout("Multiplet search", with_box)}, retype(1, "-1"), {toggle(3), ok()}}));
    EXPECT_EQ(edit_multiplet_search(&intensity, &coupling, &max_coupling, &replace), 1);
    // The lower limit "0" of the row turns the typed -1 into 0.
    EXPECT_DOUBLE_EQ(coupling, 0.0);
    EXPECT_DOUBLE_EQ(max_coupling, 20.0);
    EXPECT_EQ(replace, 1);

    std::vector<Rec> without = three;
    // A null replace pointer drops the box, so the form ends after the three tolerance rows.
    without.push_back({});
    push(form_steps::joined({{expect_layout("Multiplet search", without)}, retype(0, "35.5"), {ok()}}));
    EXPECT_EQ(edit_multiplet_search(&intensity, &coupling, &max_coupling, nullptr), 1);
    EXPECT_DOUBLE_EQ(max_coupling, 35.5);
}

TEST_F(FormsTest, MultipletPropertiesDefinitionBoxLocksTheName) {
    char name[kFormTextSize] = "m1";
    int use = 0;
    // Without a definition text the name is the sole row, at index 0, and can be edited.
    push({expect_layout("Multiplet properties", {{kDialogString, "multiplet name", "", 10}, {}}),
          expect_enabled({0}, {0}), ok()});
    EXPECT_EQ(edit_multiplet_properties(name, &use, nullptr), 1);

    // The definition text becomes the label of a box put first, which moves the name to row 1. The
    // rule is the reverse of the usual one: checking the box disables the name. Three toggles
    // leave it checked, hence use is 1.
    push({expect_layout("Multiplet properties", {{kDialogCheck, "triplet (1:2:1)", "", 0, "", "", {}, "0:{1+} 1:{1-}"},
                                                 {kDialogString, "multiplet name", "", 10},
                                                 {}}),
          expect_enabled({1}, {1}), toggle(0), expect_enabled({1}, {}), toggle(0), expect_enabled({1}, {1}), toggle(0),
          ok()});
    EXPECT_EQ(edit_multiplet_properties(name, &use, "triplet (1:2:1)"), 1);
    EXPECT_EQ(use, 1);
    // The name keeps its text although its row is disabled at OK.
    EXPECT_STREQ(name, "m1");
}

}  // namespace
