// Forms of the reference search, automated pattern definition, fragment
// checks, pattern files and multiple integration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "form_layout_check.h"
#include "form_script_steps.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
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
using FpTexts = std::vector<std::string>;

// Runs each form with a scripted user and compares the records it shows, the return value (1 for
// OK, 0 for Cancel) and the variables it writes back. Steps are queued before the call that opens
// the form, and several tests hand the variables written by one call to the next, so the order of
// the calls matters. Numbers typed outside a field's limits are expected back as the nearest
// limit. Field indices count every record, including headings and separators.
bool fp_checked(const DialogRecord* d, int i) { return plat::button_checked(d->controls[static_cast<std::size_t>(i)]); }

TEST_F(FormsTest, ReferenceSearchAndPatternDefinitionLayouts) {
    char input[kFormPathSize] = "in.txt";
    char overlap[kFormPathSize] = "";
    int overwrite = 0;
    // The toggle of record 2 turns the overwrite flag from 0 to 1, which shows that OK writes the
    // check box back.
    push({expect_layout("Searching reference spectra", {{kDialogFileOpen, "name of Zanthe input file ", "", 40},
                                                        {kDialogFileSave, "overlap analysis file       ", "", 40},
                                                        {kDialogCheck, "overwrite existing file     ", "", 0},
                                                        {}}),
          toggle(2), ok()});
    EXPECT_EQ(edit_reference_search_files(input, overlap, &overwrite), 1);
    EXPECT_EQ(overwrite, 1);

    float eps = 0.01f, arom = 0.1f, aliph = 0.2f, left = 10.0f, right = 9.0f;
    // A retyped field is a group of three steps (focus, select all, type), so joined() flattens it
    // with the single steps around it into the one list that push takes.
    push(form_steps::joined(
        {{expect_layout("Parameters used for automated pattern definition",
                        {{kDialogFloat, "peak epsilon                      ", "ppm", 10, "0.0", "100.0"},
                         {kDialogFloat, "minimum aromatic box sizes        ", "ppm", 10, "0.0", "10000.0"},
                         {kDialogFloat, "minimum aliphatic box sizes       ", "ppm", 10, "0.0", "10000.0"},
                         {kDialogText, "noise region                      "},
                         {kDialogFloat, "left border                       ", "ppm", 10},
                         {kDialogFloat, "right border                      ", "ppm", 10},
                         {}})},
         retype(0, "200"),
         {ok()}}));
    EXPECT_EQ(edit_pattern_definition_1d(&eps, &arom, &aliph, &left, &right), 1);
    // The typed 200 exceeds the field's upper limit of 100.0, so OK stores 100 instead of refusing
    // the input.
    EXPECT_FLOAT_EQ(eps, 100.0f);

    // Ten values for the ten number fields of the two-dimensional form; the noise region heading
    // has no variable.
    float v[10] = {0.01f, 0.02f, 0.1f, 0.2f, 0.3f, 0.4f, 10, 9, 8, 7};
    push({expect_layout("Parameters used for automated pattern definition",
                        {{kDialogFloat, "peak epsilon w1                   ", "ppm", 10, "0.0", "100.0"},
                         {kDialogFloat, "peak epsilon w2                   ", "ppm", 10, "0.0", "100.0"},
                         {kDialogFloat, "minimum aromatic box sizes in w1  ", "ppm", 10, "0.0", "10000.0"},
                         {kDialogFloat, "minimum aromatic box sizes in w2  ", "ppm", 10, "0.0", "10000.0"},
                         {kDialogFloat, "minimum aliphatic box sizes in w1 ", "ppm", 10, "0.0", "10000.0"},
                         {kDialogFloat, "minimum aliphatic box sizes in w2 ", "ppm", 10, "0.0", "10000.0"},
                         {kDialogText, "noise region                      "},
                         {kDialogFloat, "left border                       ", "ppm", 10},
                         {kDialogFloat, "right border                      ", "ppm", 10},
                         {kDialogFloat, "bottom border                     ", "ppm", 10},
                         {kDialogFloat, "top border                        ", "ppm", 10},
                         {}}),
          cancel()});
    EXPECT_EQ(edit_pattern_definition_2d(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]), 0);
}

TEST_F(FormsTest, FragmentInputShowsTwoOrFourBordersPerArea) {
    char names[kFormTextSize] = "CH3 CH2";
    char counts[kFormTextSize] = "3 2";
    char output[kFormPathSize] = "zanthe.input";
    // Takes the first n labels, so 2 gives left and right only, while 4 adds bottom and top.
    auto borders = [](int n) {
        std::vector<Rec> out;
        const char* const labels[] = {"left   ", "right  ", "bottom ", "top    "};
        for (int k = 0; k < n; ++k) out.push_back({kDialogDouble, labels[k], "ppm", 15});
        return out;
    };
    // Both passes go through the same expectations; the exclusion values are set up anew in each
    // pass, so nothing typed in the first can hide a fault in the second.
    for (int two_d : {0, 1}) {
        SCOPED_TRACE(two_d);
        std::vector<Rec> expected = {{kDialogString, "fragment names ", "", 60},
                                     {kDialogString, "no. of  members", "", 60}};
        // Each area adds one heading and then its borders, which makes a block of three records in
        // one dimension and of five in two. The field index further down relies on this block
        // size.
        for (const char* area : {"Exclusion area 1", "exclusion area 2", "exclusion area 3"}) {
            expected.push_back({kDialogText, area});
            for (const Rec& r : borders(two_d ? 4 : 2)) expected.push_back(r);
        }
        expected.push_back({kDialogSeparator});
        expected.push_back({kDialogFileSave, "Output   ", "", 40});
        // The list ends with an empty record, like the layouts written out in the other tests.
        expected.push_back({});

        double exclusions[kFragmentExclusions];
        // Distinct start values (1, 2, 3 and so on) make it visible which slot was written and
        // which was left alone.
        for (int i = 0; i < kFragmentExclusions; ++i) exclusions[i] = 1.0 + i;
        std::vector<plat::ScriptStep> steps = {expect_layout("Prepare Zanthe input", expected)};
        // Every double shown gets a new value; the ones not shown must stay.
        const int shown = two_d ? 12 : 6;
        for (int k = 0; k < shown; ++k) {
            // Record 3 is the first border, after two strings and a heading. The quotient picks
            // the area's block and the remainder the border inside it. In one dimension k = 3
            // gives 3 + 1 * 3 + 1 = 7, the right border of area 2; in two dimensions k = 5 gives 3
            // + 1 * 5 + 1 = 9, also the right border of area 2.
            const int field_index = 3 + (k / (two_d ? 4 : 2)) * (two_d ? 5 : 3) + k % (two_d ? 4 : 2);
            // The typed number carries k, so a value stored in the wrong slot is noticed.
            for (auto& s : retype(field_index, std::to_string(100 + k))) steps.push_back(std::move(s));
        }
        steps.push_back(ok());
        push(std::move(steps));
        EXPECT_EQ(edit_fragment_input(names, counts, output, exclusions, two_d), 1);
        for (int i = 0; i < kFragmentExclusions; ++i) {
            // The array keeps four slots per area in both modes, and the one-dimensional form
            // shows only the first two of each four.
            const bool is_shown = two_d || i % 4 < 2;
            // Maps a slot back to the running number of its field. In one dimension slot 5 gives 1
            // * 2 + 1 = 3 and must hold 103, while slot 6 is not shown and must still hold 7. In
            // two dimensions slot and running number are the same.
            const int k = two_d ? i : (i / 4) * 2 + i % 4;
            EXPECT_DOUBLE_EQ(exclusions[i], is_shown ? 100.0 + k : 1.0 + i) << i;
        }
    }
}

TEST_F(FormsTest, PatternFilePromptsShowTheRowsOfTheirMode) {
    char file[kFormPathSize] = "p.pat";
    // Both variables are handed on through the calls below, so each form starts from what the one
    // before it stored.
    int selection = 0, mode = 0;
    const FpTexts load = {"load all patterns from file      ", "load selected patterns from file "};
    const FpTexts save = {"save all patterns      ", "save selected patterns "};
    push({expect_layout("Open file containing patterns",
                        {{kDialogFileOpen, "pattern file name :       ", "", 50},
                         {kDialogRadio, "select patterns from file ", "", 0, "", "", load},
                         {}}),
          pick(1, 1), ok()});
    EXPECT_EQ(ask_open_patterns_file(file, &selection), 1);
    // This 1 is also the starting choice of the save forms that follow.
    EXPECT_EQ(selection, 1);

    push({expect_layout("Save patterns to file", {{kDialogFileSave, "pattern file name : ", "", 50},
                                                  {kDialogRadio, "select patterns   ", "", 0, "", "", save},
                                                  {}}),
          ok()});
    // Without a mode pointer the form leaves out the question about an existing file, and the
    // pattern choice is record 1.
    EXPECT_EQ(ask_save_patterns_file(file, &selection, nullptr), 1);

    // With a mode pointer the extra radio group takes position 1 and moves the pattern choice to
    // position 2. The picks turn mode from 0 to 1 and selection from 1 to 0, so both results
    // differ from their start values.
    push({expect_layout("Save patterns to file",
                        {{kDialogFileSave, "pattern file name : ", "", 50},
                         {kDialogRadio, "if file already exists", "", 0, "", "", FpTexts{"overwrite", "append"}},
                         {kDialogRadio, "select patterns   ", "", 0, "", "", save},
                         {}}),
          pick(1, 1), pick(2, 0), ok()});
    EXPECT_EQ(ask_save_patterns_file(file, &selection, &mode), 1);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(selection, 0);

    // Updating asks for the file alone; there is no choice of patterns.
    push({expect_layout("update pattern file", {{kDialogFileOpen, "pattern file", "", 40}, {}}), ok()});
    EXPECT_EQ(ask_update_pattern_file(file), 1);
}

TEST_F(FormsTest, FragmentChecksLayoutsOverwriteBoxAndFactorMinimum) {
    char input[kFormPathSize] = "zanthe.input";
    char result[kFormPathSize] = "result.txt";
    char chemistry[kFormPathSize] = "chem.txt";
    // The flag starts set and is carried through the forms below: the first one shows the box
    // checked and clears it, the second shows it unchecked and sets it again. This covers both
    // directions of loading and storing.
    int overwrite = 1;
    push({expect_layout("auto correct patterns", {{kDialogFileOpen, "Zanthe input file       ", "", 40},
                                                  {kDialogFileOpen, "chemistry description file", "", 40},
                                                  {kDialogFileOpen, "result file               ", "", 40},
                                                  {kDialogCheck, "overwrite existing files  ", "", 40},
                                                  {}}),
          check([](DialogRecord* d) { EXPECT_TRUE(fp_checked(d, 3)); }), toggle(3), ok()});
    // The chemistry file is the last argument although its field is the second one shown, so
    // arguments and records do not run in the same order.
    EXPECT_EQ(edit_fragment_check_options(input, result, &overwrite, chemistry), 1);
    EXPECT_EQ(overwrite, 0);

    push({expect_layout("overlap analysis of pattern areas", {{kDialogFileOpen, "Zanthe input file     ", "", 40},
                                                              {kDialogFileOpen, "output result file      ", "", 40},
                                                              {kDialogCheck, "overwrite existing file ", "", 40},
                                                              {}}),
          check([](DialogRecord* d) { EXPECT_FALSE(fp_checked(d, 2)); }), toggle(2), ok()});
    EXPECT_EQ(edit_fragment_overlap_check(input, result, &overwrite), 1);
    EXPECT_EQ(overwrite, 1);

    double factor = 2.0;
    // The separator counts as record 3, which puts the factor at 4. It has a lower limit of 1 and
    // no upper one.
    push(form_steps::joined({{expect_layout("check integral ratios of pattern areas",
                                            {{kDialogFileOpen, "Zanthe input file     ", "", 40},
                                             {kDialogFileOpen, "output result file      ", "", 40},
                                             {kDialogCheck, "overwrite existing file ", "", 40},
                                             {kDialogSeparator},
                                             {kDialogDouble, "allowed relative factor ", "(e.g. 1 .. 5)", 5, "1"},
                                             {}})},
                             retype(4, "0.5"),
                             {ok()}}));
    EXPECT_EQ(edit_fragment_integral_check(input, result, &overwrite, &factor), 1);
    // The typed 0.5 lies below the minimum and comes back as 1.
    EXPECT_DOUBLE_EQ(factor, 1.0);
    push(form_steps::joined({retype(4, "12.5"), {ok()}}));  // no upper limit
    EXPECT_EQ(edit_fragment_integral_check(input, result, &overwrite, &factor), 1);
    // The 1 .. 5 next to the field is only a hint, so 12.5 is stored unchanged.
    EXPECT_DOUBLE_EQ(factor, 12.5);
}

TEST_F(FormsTest, MultiIntegrationGeneralResultAndInterpretationLayouts) {
    int mode = 0, normalise = 0;
    char folder[kFormPathSize] = "/tmp/mi";
    // Both settings start at 0, so the pick and the toggle each leave a visible 1 after OK.
    push({expect_layout("general settings for multiple integration",
                        {{kDialogRadio, "integration mode", "", 0, "", "",
                          FpTexts{"sum all points in region ", "use line shape analysis  "}},
                         {kDialogCheck, "apply normalization             ", "", 10},
                         {kDialogFolder, "result path ", "", 30},
                         {}}),
          pick(0, 1), toggle(1), ok()});
    EXPECT_EQ(edit_multi_integration(&mode, &normalise, folder), 1);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(normalise, 1);

    push({expect_layout("reload multi integration result", {{kDialogFolder, "result path", "", 50}, {}}), cancel()});
    EXPECT_EQ(ask_multi_integration_result(folder), 0);

    double upper = 120, lower = 80;
    // Four text lines come first, so the upper bound is record 4 and the lower bound record 5.
    push(form_steps::joined(
        {{expect_layout("details of result interpretation", {{kDialogText, "compare to reference * bound"},
                                                             {kDialogText, "red:    integral < lower bound"},
                                                             {kDialogText, "green:  integral > upper bound"},
                                                             {kDialogText, "yellow: in between"},
                                                             {kDialogDouble, "upper bound ", "%", 5, "0"},
                                                             {kDialogDouble, "lower bound ", "%", 5, "0"},
                                                             {}})},
         retype(5, "-3"),
         {ok()}}));
    EXPECT_EQ(edit_result_interpretation(&upper, &lower), 1);
    // The typed -3 is raised to the field's minimum of 0; the upper bound, which was not edited,
    // keeps its 120.
    EXPECT_DOUBLE_EQ(lower, 0.0);
    EXPECT_DOUBLE_EQ(upper, 120.0);
}

TEST_F(FormsTest, MultiIntegrationNoiseBoxGatesAreaAndFactorOnly) {
    int use_noise = 1;
    float area[4] = {10, 9, 8, 7};
    float factor = 3.5f, threshold = 0.01f;

    // Without line-shape analysis: an empty form whose OK changes nothing.
    push({expect_layout("individual settings for multiple integration", {{}}), ok()});
    // The fifth argument switches the line-shape part. With 0 the form has no fields, yet OK still
    // returns 1.
    EXPECT_EQ(edit_multi_integration_noise(1, &use_noise, area, &factor, 0, &threshold), 1);
    EXPECT_EQ(use_noise, 1);
    EXPECT_FLOAT_EQ(factor, 3.5f);

    // The opening and closing records are the same for one and two dimensions; only the check box
    // and the fields it controls, which stand between them, differ.
    const std::vector<Rec> head = {{kDialogText, "Internal peak picking should use a noise level calculated"},
                                   {kDialogText, "of a noise area:  noise = mean + factor*stdev"}};
    const std::vector<Rec> tail = {{kDialogText, "line shape threshold (e.g. 0.01) defines how far down"},
                                   {kDialogText, "each peak is integrated relative to its maximum (1.0)"},
                                   {kDialogFloat, "line shape threshold", "e.g. 0.01", 8},
                                   {}};
    std::vector<Rec> one_d = head;
    // The last string lists what each state of the box does to other records: state 0 disables 3,
    // 4 and 5, and state 1 enables them. These are positions in the whole form, so they shift when
    // a record is added before them.
    one_d.push_back({kDialogCheck, "", "use noise level", 0, "", "", {}, "0:{3- 4- 5-} 1:{3+ 4+ 5+}"});
    one_d.push_back({kDialogFloat, "left                ", "ppm", 8});
    one_d.push_back({kDialogFloat, "right               ", "ppm", 8});
    one_d.push_back({kDialogFloat, "noise factor        ", "e.g. 3.5", 8, "0.001"});
    one_d.insert(one_d.end(), tail.begin(), tail.end());
    // The second list of expect_enabled names those fields of the first that must be enabled. The
    // line shape threshold, record 8, stays enabled in both states. The box is toggled twice so
    // that it is set again at OK, and the factor is typed while its field is enabled.
    push(form_steps::joined({{expect_layout("individual settings for multiple integration", one_d),
                              expect_enabled({3, 4, 5, 8}, {3, 4, 5, 8})},
                             retype(5, "0.0001"),
                             {toggle(2), expect_enabled({3, 4, 5, 8}, {8}), toggle(2), ok()}}));
    EXPECT_EQ(edit_multi_integration_noise(1, &use_noise, area, &factor, 1, &threshold), 1);
    // The typed 0.0001 is raised to the minimum of 0.001.
    EXPECT_FLOAT_EQ(factor, 0.001f);

    std::vector<Rec> two_d = head;
    // Two more borders move the noise factor to record 7 and the threshold to record 10, so the
    // box now controls records 3 to 7.
    two_d.push_back({kDialogCheck, "", "use noise level", 0, "", "", {}, "0:{3- 4- 5- 6- 7-} 1:{3+ 4+ 5+ 6+ 7+}"});
    two_d.push_back({kDialogFloat, "left                ", "ppm", 8});
    two_d.push_back({kDialogFloat, "right               ", "ppm", 8});
    two_d.push_back({kDialogFloat, "bottom              ", "ppm", 8});
    two_d.push_back({kDialogFloat, "top                 ", "ppm", 8});
    two_d.push_back({kDialogFloat, "noise factor        ", "e.g. 3.5", 8, "0.001"});
    two_d.insert(two_d.end(), tail.begin(), tail.end());
    push({expect_layout("individual settings for multiple integration", two_d), toggle(2),
          expect_enabled({3, 4, 5, 6, 7, 10}, {10}), cancel()});
    EXPECT_EQ(edit_multi_integration_noise(2, &use_noise, area, &factor, 1, &threshold), 0);
    // The box was cleared before Cancel, so the unchanged 1 shows that a cancelled form does not
    // pass the toggle on.
    EXPECT_EQ(use_noise, 1);
}

}  // namespace
