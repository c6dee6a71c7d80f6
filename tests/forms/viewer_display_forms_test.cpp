// Viewer display forms: magnifier, meanrow, peak-list updates, display
// method, molecule display, spectra scaling, the untitled choice and the
// advanced-tool warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form_layout_check.h"
#include "form_script_steps.h"
#include "forms/edit_lib_2.h"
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
using VdTexts = std::vector<std::string>;

// Each test queues a script of dialog steps with push and then calls the form the script drives,
// so the push has to come before the call. A script checks the records the form shows, then edits
// them and ends with OK or cancel. The test then compares the return value and the caller's
// variables: 1 with the edits stored after OK, and, where cancel is tried, 0 with the variables as
// they were. Steps address a record by its zero-based place in the layout, and texts and
// separators count too.
const VdTexts kVdAtomChoices = {
    "no atoms                                 ", "show atoms as circles/radius=R           ",
    "show atoms as filled circles/radius=R    ", "show atoms as circles/VDW radii          ",
    "show atoms as clouds/VDW radii           "};

// Checks that both fields write back to their own variable and that the limits in the layout act
// on typed values.
TEST_F(FormsTest, MagnifierSizeHasBothSizesLimitedTo100) {
    float height = 1.0f, width = 2.0f;
    // Record 0 is the height and record 1 the width. They are retyped in reverse order, with
    // different values, so a form that swapped the two outputs would fail below.
    push(form_steps::joined(
        {{expect_layout("Select size of magnifying area",
                        {{kDialogFloat, "height of magnifying area (typically 0.1..10.0 ppm)  ", "", 10, "0", "100"},
                         {kDialogFloat, "witdh of magnifying area  (typically 0.1..10.0 ppm)  ", "", 10, "0", "100"},
                         {}})},
         retype(1, "0.5"),
         retype(0, "150"),
         {ok()}}));
    EXPECT_EQ(edit_magnifier_size(&height, &width), 1);
    // The typed 150 is above the upper limit of 100 and comes back as 100, while 0.5 lies inside
    // the range and is stored as typed.
    EXPECT_FLOAT_EQ(height, 100.0f);
    EXPECT_FLOAT_EQ(width, 0.5f);

    // The 3 is a valid height, so only the cancel can keep it from reaching the variable, which
    // must still hold the 100 from the first call.
    push(form_steps::joined({retype(0, "3"), {cancel()}}));
    EXPECT_EQ(edit_magnifier_size(&height, &width), 0);
    EXPECT_FLOAT_EQ(height, 100.0f);
}

// Runs forms that consist of a single radio group through one table. Each row gives the call, the
// title, the group label and the full list of choices the form must show.
TEST_F(FormsTest, OneGroupViewerFormsShowTheirTitlesLabelsAndChoices) {
    struct Case {
        const char* name;
        std::function<int(int*)> open;
        std::string title;
        std::string label;
        VdTexts choices;
    };
    // These five choices belong to ask_display_method when its second argument is 1; with 0 the
    // same form offers only the two in the "method" row.
    const VdTexts extended = {"text                            ", "graphically                     ",
                              "from peaks (constant regions)   ", "from peaks (lineshape analysis) ",
                              "from set of VUVOD 1D spectra    "};
    const std::vector<Case> cases = {
        {"meanrow",
         [](int* i) { return ask_meanrow_type(i); },
         "Selection of the meanrow type",
         "Meanrow type",
         {"Conventional mean row            ", "Skyline mean row                 "}},
        {"updates",
         [](int* i) { return ask_update_other_spectra(i); },
         "Updating peak lists of spectra in other windows",
         "Updates of other spectra (if possible)",
         {"no peak list update of other spectra        ", "automated peak list update of other spectra ",
          "confirm peak list update of other spectra   "}},
        {"method",
         [](int* i) { return ask_display_method(i, 0, "Show integrals"); },
         "Show integrals",
         "available methods",
         {"text ", "graphically "}},
        {"extended", [](int* i) { return ask_display_method(i, 1, "Show peaks"); }, "Show peaks", "available methods",
         extended},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at 0 makes the stored result differ from the start value, since each row has at
        // least two choices.
        int index = 0;
        // The last choice follows from the length of the row's list: 1 for the meanrow form, 4 for
        // the extended one. A row with more choices needs no other change.
        const int last = static_cast<int>(c.choices.size()) - 1;
        push({expect_layout(c.title, {{kDialogRadio, c.label, "", 1, "", "", c.choices}, {}}), pick(0, last), ok()});
        EXPECT_EQ(c.open(&index), 1);
        EXPECT_EQ(index, last);
        // The second opening picks choice 0, which differs from the stored last one, so a form
        // that wrote its result despite the cancel would show up in the index check.
        push({pick(0, 0), cancel()});
        EXPECT_EQ(c.open(&index), 0);
        EXPECT_EQ(index, last);
    }
}

// The atom display code is not the index of the radio choice. The rows here show code 4 belonging
// to choice 3 and code 8 to choice 4, while 0, 1 and 2 are their own index.
TEST_F(FormsTest, MolDisplayMapsAtomCodesAndDropsTheBoxesNotGiven) {
    std::int32_t radius = 5;
    // Code 4 must open on choice 3, which the check step reads before anything is edited.
    int code = 4, depth = 0, selected = 1, spline = 0;
    push(
        form_steps::joined({{expect_layout("Customize mol display",
                                           {{kDialogInt, "radius R if atom display (0..20)         ", "", 2, "0", "10"},
                                            {kDialogRadio, "type of atom display", "", 0, "", "", kVdAtomChoices},
                                            {kDialogCheck, "display mol/atoms as selected ?          ", "", 0},
                                            {kDialogCheck, "if available : show backbone as spline?  ", "", 0},
                                            {kDialogCheck, "apply depth shading                      ", "", 0},
                                            {}}),
                             check([](DialogRecord* d) { EXPECT_EQ(checked_choice(d, 1), 3); })},
                            retype(0, "15"),
                            {toggle(4), ok()}}));
    EXPECT_EQ(ask_mol_display(&radius, &code, &depth, &selected, &spline), 1);
    // The radio group was not touched, so choice 3 has to translate back to the code it came from.
    EXPECT_EQ(code, 4);
    // The typed 15 exceeds the record's upper limit of 10 and is stored as 10.
    EXPECT_EQ(radius, 10);
    // Record 4 is the depth shading box, though depth comes before selected and spline in the
    // argument list. Toggling it turns 0 into 1, and selected keeps its 1.
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(selected, 1);

    // A code that is none of the atom displays opens on the first choice.
    struct Case {
        int code;
        int opens_on;
        int picked;  // -1: OK as opened
        int stored;
    };
    // The first row opens code 3 on choice 0 and stores 0 even though nothing is picked, so OK
    // alone can change such a code. The last row opens code 1 on choice 1, picks choice 4 and
    // stores 8.
    const std::vector<Case> cases = {{3, 0, -1, 0}, {8, 4, -1, 8}, {0, 0, 2, 2}, {1, 1, 4, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        code = c.code;
        std::vector<plat::ScriptStep> steps = {
            expect_layout("Customize mol display",
                          {{kDialogInt, "radius R if atom display (0..20)         ", "", 2, "0", "10"},
                           {kDialogRadio, "type of atom display", "", 0, "", "", kVdAtomChoices},
                           {}}),
            check([&c](DialogRecord* d) { EXPECT_EQ(checked_choice(d, 1), c.opens_on); })};
        // Rows with -1 add no pick, which tests the translation from code to choice and back
        // without a user's edit.
        if (c.picked >= 0) steps.push_back(pick(1, c.picked));
        steps.push_back(ok());
        push(std::move(steps));
        // A null pointer for depth, selected and spline leaves out their check boxes, so the
        // layout above ends after the radio group.
        EXPECT_EQ(ask_mol_display(&radius, &code, nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(code, c.stored);
    }

    code = 2;
    // Choice 4 would be stored as code 8, so the unchanged 2 shows that the cancel discarded it.
    push({pick(1, 4), cancel()});
    EXPECT_EQ(ask_mol_display(&radius, &code, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(code, 2);
}

// The rule string of the radio record ties each choice to the records it switches: "1:{3+ 4+}"
// enables records 3 and 4 for choice 1, and the minus signs disable them for choices 0 and 2.
TEST_F(FormsTest, SpectraScalingRegionFollowsTheIntegralChoice) {
    const VdTexts modes = {"do not scale                 ", "scale to integral of region       ",
                           "scale to integral of current display region   "};
    int mode = 0;
    float region[4] = {9.0f, 1.0f, 8.0f, 2.0f};
    // The first list of expect_enabled names the records to look at, the second those that must be
    // enabled. The script passes through all three modes and returns to 1, so the fields are seen
    // to switch off again as well as on.
    push({expect_layout("Select details for scaling spectra",
                        {{kDialogText, "For comparable display spectra might need scaling"},
                         {kDialogRadio, "normalization mode", "", 0, "", "", modes, "0:{3- 4-} 1:{3+ 4+} 2:{3- 4-}"},
                         {kDialogText, "normalization region"},
                         {kDialogFloat, "left   ", "ppm", 10},
                         {kDialogFloat, "right  ", "ppm", 10},
                         {}}),
          expect_enabled({3, 4}, {}), pick(1, 1), expect_enabled({3, 4}, {3, 4}), pick(1, 2),
          expect_enabled({3, 4}, {}), pick(1, 1), ok()});
    EXPECT_EQ(edit_spectra_scaling(&mode, region, 1), 1);
    EXPECT_EQ(mode, 1);

    // With 2 as the last argument the form adds bottom and top as records 5 and 6, and the rules
    // cover them too. Mode 1 is still stored from the first call, so all four fields must be
    // enabled on opening, before any pick.
    push({expect_layout("Select details for scaling spectra",
                        {{kDialogText, "For comparable display spectra might need scaling"},
                         {kDialogRadio, "normalization mode", "", 0, "", "", modes,
                          "0:{3- 4- 5- 6-} 1:{3+ 4+ 5+ 6+} 2:{3- 4- 5- 6-}"},
                         {kDialogText, "normalization region"},
                         {kDialogFloat, "left   ", "ppm", 10},
                         {kDialogFloat, "right  ", "ppm", 10},
                         {kDialogFloat, "bottom ", "ppm", 10},
                         {kDialogFloat, "top    ", "ppm", 10},
                         {}}),
          expect_enabled({3, 4, 5, 6}, {3, 4, 5, 6}), pick(1, 0), expect_enabled({3, 4, 5, 6}, {}), cancel()});
    EXPECT_EQ(edit_spectra_scaling(&mode, region, 2), 0);
    // Mode 0 was picked before the cancel, so the 1 must have survived.
    EXPECT_EQ(mode, 1);
}

TEST_F(FormsTest, UntitledChoiceAndAdvancedToolWarningLayouts) {
    // The null pointer ends the list; only the three texts before it become choices.
    const char* const choices[] = {"first", "second", "third", nullptr};
    int choice = 0;
    push({expect_layout("", {{kDialogRadio, "", "", 1, "", "", VdTexts{"first", "second", "third"}}, {}}), pick(0, 2),
          ok()});
    EXPECT_EQ(ask_untitled_choice(choices, &choice), 1);
    EXPECT_EQ(choice, 2);

    const std::string blanks(26, ' ');
    int show_again = 1;
    // The check box is record 5 because the four texts and the separator before it are counted. It
    // opens for show_again 1, and one toggle followed by OK stores 0.
    push({expect_layout("", {{kDialogText, "Attention !"},
                             {kDialogText, "You are about to enter an advanced tool."},
                             {kDialogText, "Are you sure to continue ?"},
                             {kDialogText, blanks},
                             {kDialogSeparator},
                             {kDialogCheck, "show this message next time again ? ", "", 5},
                             {kDialogText, blanks},
                             {}}),
          toggle(5), ok()});
    EXPECT_EQ(ask_enter_advanced_tool(&show_again), 1);
    EXPECT_EQ(show_again, 0);
}

}  // namespace
