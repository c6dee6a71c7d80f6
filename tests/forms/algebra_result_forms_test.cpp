// Forms of the spectra algebra, the quantification, the result panels, the
// multi-integration and preparation tools and the hyphenated runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "form_layout_check.h"
#include "form_script_steps.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_series.h"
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
using ArTexts = std::vector<std::string>;

// These two lines open the normalization rows in each layout of the test below. Rows are counted
// from 0 and include texts and separators, so a line added here would shift the row numbers in the
// gating strings and in the steps.
const Rec kArExplain1 = {kDialogText, "Normalization is recommended if sample concentrations or"};
const Rec kArExplain2 = {kDialogText, "experimental parameters are different"};

// The pointer arguments decide which rows exist: a null ratio, mixture or save pointer leaves out
// its rows, and the dimension adds the bottom and top limits in 2D. Row numbers therefore differ
// between the three dialogs, and the gating strings have to follow them.
TEST_F(FormsTest, NormalizationStatisticsRowsFollowTheArgumentsAndSavingRule) {
    int save = 1, use = 1, mixture = 0;
    char path[kFormPathSize] = "/tmp/out";
    float region[4] = {9, 1, 8, 2};
    // The steps are queued before the form is opened, because the call returns only after the
    // dialog has been answered. A gating string such as "0:{4- 5-} 1:{4+ 5+}" lists, for each
    // value of its field, the rows that are switched off and on. expect_enabled takes the rows to
    // look at and then those of them that must be enabled.
    push({expect_layout("set options for sum",
                        {kArExplain1,
                         kArExplain2,
                         {kDialogCheck, "use normalization", "", 10, "", "", {}, "0:{4- 5-} 1:{4+ 5+}"},
                         {kDialogText, "normalization region", "", 10},
                         {kDialogFloat, "left   ", "", 10},
                         {kDialogFloat, "right  ", "", 10},
                         {kDialogSeparator},
                         {kDialogCheck, "save spectrum ", "", 10, "", "", {}, "0:{8-} 1:{8+}"},
                         {kDialogFolder, "spectrum path ", "", 40},
                         {}}),
          expect_enabled({4, 5, 8}, {4, 5, 8}), toggle(2), expect_enabled({4, 5}, {}), toggle(7),
          expect_enabled({8}, {}), ok()});
    EXPECT_EQ(edit_normalization_statistics(0, &save, path, nullptr, &use, nullptr, region, 1, "set options for sum"),
              1);
    // Both boxes were toggled from 1 to 0, and OK writes them back to the caller.
    EXPECT_EQ(use, 0);
    EXPECT_EQ(save, 0);

    // Saving forbidden: no save rows, and the save flag is 0 also after OK.
    save = 1;
    use = 1;
    push({expect_layout("set options for sum",
                        {kArExplain1,
                         kArExplain2,
                         {kDialogCheck, "use normalization", "", 10, "", "", {}, "0:{4- 5-} 1:{4+ 5+}"},
                         {kDialogText, "normalization region", "", 10},
                         {kDialogFloat, "left   ", "", 10},
                         {kDialogFloat, "right  ", "", 10},
                         {}}),
          ok()});
    EXPECT_EQ(edit_normalization_statistics(1, &save, path, nullptr, &use, nullptr, region, 1, "set options for sum"),
              1);
    EXPECT_EQ(save, 0);

    // Every optional row in 2D; the ratio is at most 1.
    double ratio = 0.5;
    // retype supplies a list of steps of its own, so joined() chains it with the single steps
    // around it. The ratio row comes first and moves the others down by one, and the mixture row,
    // the region limits and the 2D limits all hang on the normalization box in row 3. The typed
    // 1.5 is above the upper limit "1" of the ratio and comes back as 1.0.
    push(form_steps::joined(
        {{expect_layout(
             "set options for mean",
             {{kDialogDouble, "minimum ratio of data points ? ", "", 5, "0", "1"},
              kArExplain1,
              kArExplain2,
              {kDialogCheck, "use normalization", "", 10, "", "", {}, "0:{6- 8- 9- 10- 11-} 1:{6+ 8+ 9+ 10+ 11+}"},
              {kDialogText, "For better readibility the normalization"},
              {kDialogText, "factor of the mixture can be set to 1"},
              {kDialogCheck, "normalize mixture", "", 10},
              {kDialogText, "normalization region", "", 10},
              {kDialogFloat, "left   ", "", 10},
              {kDialogFloat, "right  ", "", 10},
              {kDialogFloat, "bottom ", "(2D only)", 10},
              {kDialogFloat, "top    ", "(2D only)", 10},
              {}})},
         retype(0, "1.5"),
         {ok()}}));
    EXPECT_EQ(edit_normalization_statistics(0, nullptr, {}, &ratio, &use, &mixture, region, 2, "set options for mean"),
              1);
    EXPECT_DOUBLE_EQ(ratio, 1.0);
}

// One number row is built for each name, after a header line and a separator, so value i is in row
// i + 2. The numbers carry no label; the name stands behind them.
TEST_F(FormsTest, IndividualValuesHeaderRightAlignsTheQuantity) {
    const char* const names[] = {"glucose_1", "glucose_2"};
    double values[2] = {1.0, 2.0};
    struct Case {
        const char* quantity;
        std::string header;
    };
    // The quantity takes at least 10 characters, the width of the number fields, and four blanks
    // separate it from "spectrum". A longer quantity such as "mixing times [s]" keeps its full 16
    // characters, and an empty one leaves 14 blanks.
    const std::vector<Case> cases = {{"Intensity ", "Intensity     spectrum"},
                                     {"mixing times [s]", "mixing times [s]    spectrum"},
                                     {"", "              spectrum"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quantity);
        push({expect_layout("set indiviual values", {{kDialogText, c.header, "", 10},
                                                     {kDialogSeparator},
                                                     {kDialogDouble, "", "glucose_1", 10},
                                                     {kDialogDouble, "", "glucose_2", 10},
                                                     {}}),
              cancel()});
        EXPECT_EQ(edit_individual_values(names, 2, values, c.quantity), 0);
    }
    // Row 3 is the second name, since header and separator take rows 0 and 1; the first value must
    // stay as it was.
    push(form_steps::joined({retype(3, "0.25"), {ok()}}));
    EXPECT_EQ(edit_individual_values(names, 2, values, "Intensity "), 1);
    EXPECT_DOUBLE_EQ(values[0], 1.0);
    EXPECT_DOUBLE_EQ(values[1], 0.25);

    // A long quantity is cut with the header, never beyond it.
    const std::string long_quantity(80, 'q');
    // 80 characters do not fit the label: it ends after 63, so the word "spectrum" is cut off as
    // well.
    push({check([](DialogRecord* d) { EXPECT_EQ(std::strlen(field(d, 0).label), 63u); }), cancel()});
    EXPECT_EQ(edit_individual_values(names, 2, values, long_quantity.c_str()), 0);
}

// Both forms keep fields disabled until the choice they depend on is made. In the quantify form
// the rows for normalization exist only if the caller passes a flag for it.
TEST_F(FormsTest, StatisticCalculationAndQuantifyResultGateTheirFields) {
    int mode = 0;
    double factor = 2.0;
    // Mode 0 works on a single spectrum and needs no factor, so row 1 is disabled until choice 1
    // is picked in row 0.
    push({expect_layout(
              "set parameters for statistic calculation",
              {{kDialogRadio, "statistic calculation mode", "", 5, "", "",
                ArTexts{"statistics of a single spectrum            ", "get mean and standard dev. (set of spectra)"},
                "0:{1-} 1:{1+}"},
               {kDialogDouble, "result spectrum = mean +", "* std. dev.", 5},
               {}}),
          expect_enabled({1}, {}), pick(0, 1), expect_enabled({1}, {1}), ok()});
    EXPECT_EQ(edit_statistic_calculation(&mode, &factor), 1);
    EXPECT_EQ(mode, 1);

    int keep = 1, normalise = 0, save_factors = 0, save_spectrum = 1;
    float nfactor = 1.0f;
    char factor_file[kFormPathSize] = "f.txt";
    char spectrum_path[kFormPathSize] = "/tmp";
    // The row numbers in these gates hold for the short dialog, where one row comes before this
    // block. The long dialog has three rows more in front, so there the same gates name rows 6 and
    // 8 and the block is written out again.
    const std::vector<Rec> output = {{kDialogText, "output"},
                                     {kDialogCheck, "save factors to file ", "", 0, "", "", {}, "0:{3-} 1:{3+}"},
                                     {kDialogFileSave, "factor file name     ", "", 40},
                                     {kDialogCheck, "save spectrum        ", "", 0, "", "", {}, "0:{5-} 1:{5+}"},
                                     {kDialogFolder, "spectrum path        ", "", 40},
                                     {}};
    std::vector<Rec> without = {{kDialogCheck, "keep result in memory    ", "", 0}};
    without.insert(without.end(), output.begin(), output.end());
    // Row 5 starts enabled because save_spectrum is 1, and row 3 starts disabled because
    // save_factors is 0. The two toggles swap that, which shows that each box controls its own row
    // only.
    push({expect_layout("quantify result", without), expect_enabled({3, 5}, {5}), toggle(2), toggle(4),
          expect_enabled({3, 5}, {3}), ok()});
    // The null flag alone removes the normalization rows; the factor is still passed but has no
    // field.
    EXPECT_EQ(edit_quantify_result(&keep, nullptr, &nfactor, &save_factors, factor_file, &save_spectrum, spectrum_path),
              1);
    EXPECT_EQ(save_factors, 1);
    EXPECT_EQ(save_spectrum, 0);

    push({expect_layout("quantify result",
                        {{kDialogCheck, "keep result in memory    ", "", 0},
                         {kDialogCheck, "normalize result factors ", "", 0, "", "", {}, "0:{2-} 1:{2+}"},
                         {kDialogFloat, "normalization factor     ", "", 10, "0"},
                         {kDialogSeparator},
                         {kDialogText, "output"},
                         {kDialogCheck, "save factors to file ", "", 0, "", "", {}, "0:{6-} 1:{6+}"},
                         {kDialogFileSave, "factor file name     ", "", 40},
                         {kDialogCheck, "save spectrum        ", "", 0, "", "", {}, "0:{8-} 1:{8+}"},
                         {kDialogFolder, "spectrum path        ", "", 40},
                         {}}),
          expect_enabled({2}, {}), toggle(1), expect_enabled({2}, {2}), cancel()});
    EXPECT_EQ(
        edit_quantify_result(&keep, &normalise, &nfactor, &save_factors, factor_file, &save_spectrum, spectrum_path),
        0);
    // The box was switched on before Cancel, yet the caller's flag is unchanged: edits are written
    // back only on OK.
    EXPECT_EQ(normalise, 0);
}

TEST_F(FormsTest, ResultPanelUpdateStartsOnAPlainDiscardAndGatesItsFields) {
    const ArTexts short_choices = {"no discard", "match factor", "keep number of best matches"};
    float green = 80, yellow = 50, threshold = 30;
    std::int32_t matches = 5;
    // The discard value 4 and the save value 3 are deliberately out of step with what the dialog
    // must show: the first choice, and a save box that is off.
    int discard = 4, sort = 0, save = 3, all = 0;
    char file[kFormPathSize] = "panel.txt";
    // The discard choice opens at most one of the rows 3 and 4: the threshold for "match factor",
    // the count for "keep number of best matches", none for "no discard". Row 8 is disabled at
    // first although save came in as 3, and one toggle of row 7 enables it, so the box starts
    // unchecked.
    push({expect_layout(
              "Update result panel",
              {{kDialogFloat, "threshold green  / yellow ", "%", 5, "0", "100"},
               {kDialogFloat, "threshold yellow / red    ", "%", 5, "0", "100"},
               {kDialogRadio, "discard according to", "", 5, "", "", short_choices, "0:{3- 4-} 1:{3+ 4-} 2:{3- 4+}"},
               {kDialogFloat, "discard threshold      ", "%", 5, "1", "100"},
               {kDialogInt, "max. number of matches ", "", 5, "1"},
               {kDialogSeparator},
               {kDialogCheck, "sort results           ", "", 0},
               {kDialogCheck, "save current result ", "", 0, "", "", {}, "0:{8-} 1:{8+}"},
               {kDialogFileSave, "file name ", "", 30},
               {kDialogCheck, "apply to all other result panels", "", 0},
               {}}),
          check([](DialogRecord* d) { EXPECT_EQ(checked_choice(d, 2), 0); }), expect_enabled({3, 4, 8}, {}), pick(2, 2),
          expect_enabled({3, 4}, {4}), pick(2, 1), expect_enabled({3, 4}, {3}), toggle(7), expect_enabled({8}, {8})});
    // These steps join the queue behind those pushed above. Choice 1 is still picked at this
    // point, so row 3 can be edited; the typed 0 is below the lower limit "1" and becomes 1.
    push(form_steps::joined({retype(3, "0"), {ok()}}));
    EXPECT_EQ(edit_result_panel_update(&green, &yellow, &discard, &threshold, &matches, &sort, &save, file, 0, 0, &all),
              1);
    EXPECT_EQ(discard, 1);
    EXPECT_FLOAT_EQ(threshold, 1.0f);
    // The single toggle leads from the unchecked start to 1, not to a value derived from the 3
    // passed in.
    EXPECT_EQ(save, 1);

    // The list and selection tables; without the optional rows no separator.
    struct Case {
        int list;
        int selection;
        std::size_t choices;
    };
    // A list alone adds one choice to the three basic ones. A selection gives all six, with or
    // without a list, since its table contains "discard from list" as well.
    for (const Case& c : std::vector<Case>{{1, 0, 4}, {0, 1, 6}, {1, 1, 6}}) {
        SCOPED_TRACE(c.choices);
        // 5 is a valid choice in the longer tables, so only the reset to "no discard" explains
        // that choice 0 is shown in each case.
        discard = 5;
        push({check([&c](DialogRecord* d) {
                  // Two thresholds, the discard choice and its two fields make five rows; the null
                  // sort, save and apply-to-all pointers remove the remaining rows together with
                  // their separator.
                  EXPECT_EQ(rows(d).size(), 5u);
                  EXPECT_EQ(form_layout::rec_of(field(d, 2), 5).choices.size(), c.choices);
                  EXPECT_EQ(checked_choice(d, 2), 0);
              }),
              pick(2, static_cast<int>(c.choices) - 1), expect_enabled({3, 4}, {}), cancel()});
        EXPECT_EQ(edit_result_panel_update(&green, &yellow, &discard, &threshold, &matches, nullptr, nullptr, {},
                                           c.list, c.selection, nullptr),
                  0);
        EXPECT_EQ(discard, 0);  // set before the dialog, whatever the answer
    }
    const ArTexts selection_choices = {"no discard",        "match factor",           "keep number of best matches",
                                       "discard from list", "discard selected items", "discard non-selected items"};
    push({check([&selection_choices](DialogRecord* d) {
              EXPECT_EQ(form_layout::rec_of(field(d, 2), 5).choices, selection_choices);
          }),
          cancel()});
    EXPECT_EQ(
        edit_result_panel_update(&green, &yellow, &discard, &threshold, &matches, nullptr, nullptr, {}, 0, 1, nullptr),
        0);

    // A null discard pointer also removes the threshold and the match count that depend on it,
    // which leaves the two colour limits.
    push({expect_layout("Update result panel", {{kDialogFloat, "threshold green  / yellow ", "%", 5, "0", "100"},
                                                {kDialogFloat, "threshold yellow / red    ", "%", 5, "0", "100"},
                                                {}}),
          ok()});
    EXPECT_EQ(edit_result_panel_update(&green, &yellow, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0, 0, nullptr),
              1);
}

// The output file and the rule for an existing file matter only when results are written, so both
// rows follow the second radio group. The steps pick in row 3 only after choice 1 in row 1 has
// enabled it.
TEST_F(FormsTest, ResultOutputFileOnlyWhenSavingToText) {
    int display = 0, save = 0, exists = 0;
    char file[kFormPathSize] = "explore.txt";
    push({expect_layout("Manage pattern explore results",
                        {{kDialogRadio, "result display", "", 1, "", "",
                          ArTexts{"clean result display     ", "leave results on display "}},
                         {kDialogRadio, "save results  ", "", 1, "", "",
                          ArTexts{"do not save result        ", "save results to text file "}, "0:{2- 3-} 1:{2+ 3+}"},
                         {kDialogFileSave, "output file", "", 40},
                         {kDialogRadio, "If file exists :", "", 0, "", "", ArTexts{"append", "overwrite"}},
                         {}}),
          expect_enabled({2, 3}, {}), pick(1, 1), expect_enabled({2, 3}, {2, 3}), pick(3, 1), ok()});
    EXPECT_EQ(edit_result_output(&display, &save, file, &exists), 1);
    EXPECT_EQ(save, 1);
    EXPECT_EQ(exists, 1);
}

// These three forms consist of one radio group and differ only in texts, width and number of
// choices. The lambdas bring them to one signature, so that a single loop can check them all.
TEST_F(FormsTest, OneGroupResultAndPreparationForms) {
    struct Case {
        const char* name;
        std::function<int(int*)> open;
        std::string title;
        std::string label;
        int width;
        ArTexts choices;
    };
    // For the region form the title comes from the caller, so the expected title repeats the
    // argument of its lambda; the other two titles are set by the forms themselves.
    const std::vector<Case> cases = {
        {"options",
         [](int* v) { return ask_options(v); },
         "Set type of result",
         "options",
         1,
         {"set OK (100%)     ", "set NOT OK (0%)   ", "set unclear (50%) "}},
        {"region",
         [](int* v) { return ask_apply_region(v, "delete all positive"); },
         "delete all positive",
         "apply to",
         40,
         {"complete spectrum ", "selected region   "}},
        {"artifacts",
         [](int* v) { return ask_remove_artifacts(v); },
         "remove artifacts",
         "remove artifacts by",
         40,
         {"replace segment by line       ", "replace segment by peak fit   ", "symmetrize peak               ",
          "fit peaks, remove some peaks  ", "interpolate segment by Bezier "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at 0 and picking the last choice makes the result differ from the start value:
        // 2, 1 and 4 for the three forms.
        int value = 0;
        const int last = static_cast<int>(c.choices.size()) - 1;
        push({expect_layout(c.title, {{kDialogRadio, c.label, "", c.width, "", "", c.choices}, {}}), pick(0, last),
              ok()});
        EXPECT_EQ(c.open(&value), 1);
        EXPECT_EQ(value, last);
    }
}

// These forms have no fields that enable each other, so the test is about their rows, the file
// filter and the limit of the fraction number.
TEST_F(FormsTest, RegionPatternBallSizeAndHyphenationLayouts) {
    char pattern_file[kFormPathSize] = "regions.pat";
    char pattern_name[kFormTextSize] = "p1";
    push({expect_layout(
              "save regions to pattern file",
              {{kDialogString, "pattern name      ", "", 20}, {kDialogFileSave, "pattern file name ", "", 40}, {}}),
          ok()});
    EXPECT_EQ(ask_save_regions_pattern(pattern_file, pattern_name), 1);

    int relate = 0;
    push({expect_layout("Multi integrate display options",
                        {{kDialogText, "Spectra used for multi integration can be selected"},
                         {kDialogText, "by clicking to balls in the result panel. For better"},
                         {kDialogText, "identification the ball size can be adjusted to the"},
                         {kDialogText, "obtained integral."},
                         {kDialogCheck, "Relate ball size to integral", "(calc. without reference)", 1},
                         {}}),
          toggle(4), ok()});
    // One toggle of row 4, behind the four lines of text, turns the 0 into 1.
    EXPECT_EQ(edit_multi_integrate_display(&relate), 1);
    EXPECT_EQ(relate, 1);

    char index_file[kFormPathSize] = "";
    int check_files = 0;
    // The expected record names only the first part of the filter. The filter contains zero
    // characters, and a comparison as plain text ends at the first of them; the check step below
    // reads the rest.
    push({expect_layout("Load yphenation index file",
                        {{kDialogText, "The Hyphenation index file contains all relations between the spectra"},
                         {kDialogFileOpen, "file name", "", 60, "", "Hyphenation index file"},
                         {kDialogCheck, "", "check if files exist on disk", 0},
                         {}}),
          check([](DialogRecord* d) {
              // The filter has to be present before it is walked, so a null pointer ends this step
              // at the assertion.
              const char* filter = field(d, 1).extra2.as_text();
              ASSERT_NE(filter, nullptr);
              std::vector<std::string> parts;
              // The filter is a run of zero-terminated strings, pairs of a description and its
              // patterns, closed by an empty string. Each step skips one string and its
              // terminator, and the loop stops at the empty one, here after four parts.
              for (const char* p = filter; *p; p += std::strlen(p) + 1) parts.push_back(p);
              EXPECT_EQ(parts, (ArTexts{"Hyphenation index file", "*.hdx;*.idx", "all", "*.*"}));
          }),
          cancel()});
    EXPECT_EQ(ask_hyphenation_index_file(index_file, &check_files), 0);

    std::int32_t fraction = 3;
    char molecule[kFormPathSize] = "glu.mol";
    // The number of fractions, 12, is passed in and becomes the upper limit of row 0. A typed 20
    // is therefore brought down to 12, so the caller never receives a fraction that the run does
    // not have.
    push(form_steps::joined(
        {{expect_layout("Add molecule to hyphenation run", {{kDialogInt, "add molecule to fraction ", "", 5, "1", "12"},
                                                            {kDialogFileOpen, "molecule file ", "", 40},
                                                            {}})},
         retype(0, "20"),
         {ok()}}));
    EXPECT_EQ(ask_fraction_molecule(&fraction, 12, molecule), 1);
    EXPECT_EQ(fraction, 12);
}

}  // namespace
