// Forms of the statistics tool and the bucket-table commands: signal and
// loading searches, covariance details, plot and model options, scaling,
// exports, groups and the grids of values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "form_layout_check.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_4.h"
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
using StatTexts = std::vector<std::string>;

// Runs the statistics and bucket-table forms against scripted dialogs. A test queues its steps
// (layout check, clicks, looks at which records are enabled, OK or Cancel) and then calls the
// form, which works through them; the tests expect 1 after OK and 0 after Cancel, then look at the
// caller's variables. Steps and enable rules address a record by its position from 0, with texts,
// separators and column breaks counted, so an added row shifts every later number. A rule such as
// "0:{3-} 1:{3+}" turns record 3 off for value 0 and on for value 1. The last part reopens forms
// at several screen sizes.
bool sf_within_ulp(double a, double b) { return a == b || std::nextafter(a, b) == b; }

// The index counts every record, not just the boxes, so it has to match the numbers used by toggle
// and by the enable rules. There is no range check here; callers check the layout first or rely on
// a fixed one.
bool sf_checked(const DialogRecord* d, int i) { return plat::button_checked(d->controls[static_cast<std::size_t>(i)]); }

// --- signal and loading searches, covariance details -------------------------------

TEST_F(FormsTest, BucketSignalSearchShowsWidthAndTheMatchingBoxOrItsHint) {
    // The apply pointer decides the end of the form: with a variable there is a box for it, with a
    // null pointer two hint lines stand in its place. The six head rows are the same in both
    // cases.
    double radius = 0.01;
    int apply = 0;
    // The bucket width is passed as 0.05 and has to appear with three decimals, as 0.050, inside
    // the text row.
    const std::vector<Rec> head = {{kDialogText, "Signals are searched within current bucket"},
                                   {kDialogText, "width (0.050 ppm)"},
                                   {kDialogText, "The search areas may be +/- extended by you"},
                                   {kDialogDouble, "additional search radius", "", 9},
                                   {kDialogText, "Data matching techniqes apply additional tests"},
                                   {kDialogText, "e.g. line shape comparison and give better results"}};
    std::vector<Rec> with_box = head;
    with_box.push_back({kDialogCheck, "Apply data matching", "", 5});
    // An empty record closes each expected list. The box before it is record 6, because the head
    // fills 0 to 5, and that is the number toggle uses.
    with_box.push_back({});
    push({expect_layout("Tune signal search", with_box), toggle(6), ok()});
    EXPECT_EQ(edit_bucket_signal_search(0.05, &radius, &apply), 1);
    EXPECT_EQ(apply, 1);

    std::vector<Rec> with_hint = head;
    with_hint.push_back({kDialogText, "A spectrum must have been selected (e.g. from scores)"});
    with_hint.push_back({kDialogText, "to make data matching possible"});
    with_hint.push_back({});
    push({expect_layout("Tune signal search", with_hint), cancel()});
    EXPECT_EQ(edit_bucket_signal_search(0.05, &radius, nullptr), 0);
}

TEST_F(FormsTest, BucketSelectionModeGatesEveryBucketBoxOfBothTables) {
    // The label lists end with a null pointer, while the flag arrays hold one element per label
    // and none for the end. Two labels go with f1[2] and one label with f1's neighbour f2[1].
    const char* const t1[] = {"7.25", "7.30", nullptr};
    const char* const t2[] = {"120.5", nullptr};
    int f1[2] = {0, 0};
    int f2[1] = {0};
    // Mode 1 makes the form open with every bucket box off, so the first look at the enabled
    // records expects none of them.
    int mode = 1;
    const StatTexts modes = {"select from list below        ", "search for maximum correlation"};
    // The boxes are records 2, 3 and 5, since record 4 is the heading of the second table. The
    // rule of record 0 therefore has to step over 4. Choosing mode 0 turns the three boxes on, and
    // only then can toggles 3 and 5 take effect.
    push({expect_layout("Select buckets", {{kDialogRadio, "selection mode          ", "", 32, "", "", modes,
                                            "0:{2+ 3+ 5+} 1:{2- 3- 5-}"},
                                           {kDialogText, "near buckets / table 1 "},
                                           {kDialogCheck, "7.25", "", 32},
                                           {kDialogCheck, "7.30", "", 32},
                                           {kDialogText, "near buckets / table 2 "},
                                           {kDialogCheck, "120.5", "", 32},
                                           {}}),
          expect_enabled({2, 3, 5}, {}), pick(0, 0), expect_enabled({2, 3, 5}, {2, 3, 5}), toggle(3), toggle(5),
          ok()});
    EXPECT_EQ(edit_bucket_selection(f1, f2, t1, t2, &mode), 1);
    EXPECT_EQ(mode, 0);
    // Toggle 3 reaches the second label of table 1 and toggle 5 the only label of table 2, so
    // f1[0] stays 0 while f1[1] and f2[0] become 1. This ties the record positions to the right
    // array elements.
    EXPECT_EQ(f1[0], 0);
    EXPECT_EQ(f1[1], 1);
    EXPECT_EQ(f2[0], 1);

    // Mode is still 0 from the OK before, so the boxes are on from the start without any click.
    push({expect_enabled({2, 3, 5}, {2, 3, 5}), cancel()});
    EXPECT_EQ(edit_bucket_selection(f1, f2, t1, t2, &mode), 0);
}

TEST_F(FormsTest, SecondTableNormalisesStoredCodesAndGatesTheTextTableRows) {
    // All three codes start outside the form's choices. Type 5 and correlation 4 have to fall back
    // to choice 0, and compare 7 counts as a checked box.
    int type = 5, corr = 4, compare = 7;
    char file[kFormPathSize] = "";
    char prefix[kFormTextSize] = "AB";
    std::int32_t rows_skip = 1, cols_skip = 1, cols = 10;
    const StatTexts corr3 = {"covariance                  ", "correlation                 ",
                             "Pearson's rank correlation  "};
    // Two independent gates share this form: the table type in record 0 rules rows 1 to 4, and the
    // compare box in record 6 rules the text in record 7. Neither may touch the other's rows,
    // which is why both sets are looked at together when the form opens.
    push({expect_layout("Selection of covariance calculation details",
                        {{kDialogRadio, "type of second table", "", 4, "", "",
                          StatTexts{"second bucket table         ", "import table from text file "},
                          "0:{1- 2- 3- 4-} 1:{1+ 2+ 3+ 4+}"},
                         {kDialogFileOpen, "text file containing table", "", 40},
                         {kDialogInt, "number of title rows to skip       ", "", 5},
                         {kDialogInt, "number of title columns to skip    ", "", 5},
                         {kDialogInt, "number of remaining columns to use ", "", 5},
                         {kDialogRadio, "Type of correlation", "", 1, "", "", corr3},
                         {kDialogCheck, "", "compare spectra names", 1, "", "", {}, "0:{7-} 1:{7+}"},
                         {kDialogString, "name comparison starts with", "", 10},
                         {}}),
          check([](DialogRecord* d) {
              EXPECT_EQ(checked_choice(d, 0), 0);
              EXPECT_EQ(checked_choice(d, 5), 0);
              EXPECT_TRUE(sf_checked(d, 6));
          }),
          expect_enabled({1, 2, 3, 4, 7}, {7}), toggle(6), expect_enabled({7}, {}), pick(0, 1),
          expect_enabled({1, 2, 3, 4}, {1, 2, 3, 4}), cancel()});
    EXPECT_EQ(edit_second_table(&type, file, &rows_skip, &cols_skip, &cols, &corr, &compare, prefix), 0);
    // The normalised codes are in the caller's variables even though the form was cancelled: type
    // 5 became 0 and compare 7 became 1. The clicks themselves are dropped, because picking type 1
    // and clearing the compare box leave no trace.
    EXPECT_EQ(type, 0);
    EXPECT_EQ(corr, 0);
    EXPECT_EQ(compare, 1);

    // The short question has two choices, so code 3 lies outside them and opens as choice 0. OK
    // without a click then stores 0.
    int two = 3;
    push({expect_layout("Selection of covariance calculation details",
                        {{kDialogRadio, "Type of correlation", "", 1, "", "",
                          StatTexts{"covariance       ", "correlation      "}},
                         {}}),
          check([](DialogRecord* d) { EXPECT_EQ(checked_choice(d, 0), 0); }), ok()});
    EXPECT_EQ(ask_correlation_type(&two), 1);
    EXPECT_EQ(two, 0);
}

TEST_F(FormsTest, DiscriminatingVariablesSaveBoxGatesTheResultFile) {
    // The percentage field is limited to 0 to 100, while the threshold carries no limits, as its
    // expected record shows.
    double threshold = 2, pct = 50;
    int save = 0;
    char file[kFormPathSize] = "";
    // Save starts at 0, so the file row, record 3, opens disabled. One click on record 2 both
    // enables the row and, with OK, sets save to 1.
    push({expect_layout("search for discriminating variables",
                        {{kDialogDouble, "threshold which an bucket should exceed   ", "stdev", 5},
                         {kDialogDouble, "percentage of buckets exceeding threshold ", "%", 5, "0", "100"},
                         {kDialogCheck, "", "save results to text file", 0, "", "", {}, "0:{3-} 1:{3+}"},
                         {kDialogFileSave, "resultfile", "", 40},
                         {}}),
          expect_enabled({3}, {}), toggle(2), expect_enabled({3}, {3}), ok()});
    EXPECT_EQ(edit_discriminating_variables(&threshold, &pct, &save, file), 1);
    EXPECT_EQ(save, 1);
}

TEST_F(FormsTest, LoadingSearchRowsFollowTheBucketDataType) {
    double loading = 3.5, eps = 0.01;
    // NMR tables of two dimensions: nothing to ask (a dialog would find no step).
    EXPECT_EQ(edit_loading_search(kBucketDataNmr, 1, 2, &loading, &eps), 0);

    // The third argument is the dimension and the second decides, for one-dimensional NMR tables,
    // whether the cursor hint comes first. The next call passes 0 there and gets the same two
    // fields without the hint.
    push({expect_layout("Search  loading on display",
                        {{kDialogText, "Formally use ppm numbers displayed if cursor is moved to loading"},
                         {kDialogDouble, "specify loading  ", "ppm", 9},
                         {kDialogDouble, "specify epsilon  ", "ppm", 9},
                         {}}),
          ok()});
    EXPECT_EQ(edit_loading_search(kBucketDataNmr, 1, 1, &loading, &eps), 1);
    push({expect_layout("Search  loading on display", {{kDialogDouble, "specify loading  ", "ppm", 9},
                                                       {kDialogDouble, "specify epsilon  ", "ppm", 9},
                                                       {}}),
          ok()});
    EXPECT_EQ(edit_loading_search(kBucketDataNmr, 0, 1, &loading, &eps), 1);
    // For LC-MS data the unit changes to m/z, the hint is absent although the second argument is
    // 1, and two dimensions do not suppress the form as they do for NMR.
    push({expect_layout("Search  loading on display", {{kDialogDouble, "specify loading  ", "m/z", 9},
                                                       {kDialogDouble, "specify epsilon  ", "m/z", 9},
                                                       {}}),
          ok()});
    EXPECT_EQ(edit_loading_search(kBucketDataLcms, 1, 2, &loading, &eps), 1);
    // Code 4 produces no field at all, yet the dialog still opens with its title and OK still
    // returns 1. The inner empty record is just the end of the expected list.
    push({expect_layout("Search  loading on display", {{}}), ok()});
    EXPECT_EQ(edit_loading_search(4, 1, 1, &loading, &eps), 1);
}

TEST_F(FormsTest, VuvodCovarianceMsBoxGatesItsNoiseAndIonisationOnly) {
    // The form opens with the MS box set and the first search mode, so records 7 and 8 are on and
    // the Vantor file, record 3, is off.
    int mode = 0, ms = 1, ion = 0;
    double ms_noise = 0.1, nmr_noise = 0.2;
    char vantor[kFormPathSize] = "";
    char result[kFormPathSize] = "";
    // The MS box is record 5 and rules 7 and 8, the combined noise level and the ionisation mode.
    // Record 6, the NMR noise level, lies between the box and its rows but must stay enabled when
    // the box is cleared; the look after toggle 5 expects just {6}.
    push({expect_layout("Automated NMR-NMR/NMR-MS covariance analysis",
                        {{kDialogText, "Covariance analysis compares rows with reference spectra in VUVOD."},
                         {kDialogText, "Reasonable resolution of the covariance matrix recommended"},
                         {kDialogRadio, "", "", 40, "", "",
                          StatTexts{"search for all selected compounds",
                                    "search for compounds identified by the Analytical Vantor Tool"},
                          "0:{3-} 1:{3+}"},
                         {kDialogFileOpen, "Vantor result file ", "", 30},
                         {kDialogSeparator},
                         {kDialogCheck, "", "use NMR-MS covariance (MS bucket table needed)", 0, "", "", {},
                          "0:{7- 8-} 1:{7+ 8+}"},
                         {kDialogDouble, "noise level in NMR-NMR covariance      ", "", 5, "0"},
                         {kDialogDouble, "noise level NMR-MS combined covariance ", "", 5, "0"},
                         {kDialogRadio, "ionization mode", "", 0, "", "", StatTexts{"[M+H]+", "[M-H]-", "neutral"}},
                         {kDialogFileSave, "result file for identified compounds ", "", 30},
                         {}}),
          expect_enabled({3, 6, 7, 8}, {6, 7, 8}), toggle(5), expect_enabled({3, 6, 7, 8}, {6}), pick(2, 1),
          expect_enabled({3}, {3}), ok()});
    EXPECT_EQ(edit_vuvod_covariance(&mode, vantor, &ms, &ms_noise, &nmr_noise, result, &ion), 1);
    EXPECT_EQ(ms, 0);
    EXPECT_EQ(mode, 1);
}

TEST_F(FormsTest, SubstituteStringShowsAtMost57Strings) {
    std::vector<std::string> texts;
    std::vector<const char*> strings;
    for (int i = 0; i < 60; ++i) texts.push_back("name_" + std::to_string(i));
    // The pointers are taken in a second loop, after all texts are in place. Taking them while the
    // vector still grows would leave pointers into strings that a reallocation has moved.
    for (const std::string& s : texts) strings.push_back(s.c_str());
    // The form gets no count, so the null pointer is what marks the end of the list.
    strings.push_back(nullptr);
    char find[kFormTextSize] = "old";
    char replace[kFormTextSize] = "new";
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Substitute string");
              const auto r = rows(d);
              // The assertion leaves only this lambda when it fails, which keeps the lines below
              // from indexing past the end. The size is 2 + 57 + 1 + 2 = 62.
              ASSERT_EQ(r.size(), 62u);  // two heading lines, 57 strings, a blank, two fields
              EXPECT_EQ(r[0].label, "A string or a part of a string can be replaced by another string.");
              EXPECT_EQ(r[1].label, " ");
              EXPECT_EQ(r[2].label, "name_0");
              // Strings start at record 2, so the 57th, name_56, sits at 2 + 56 = 58. The last
              // three of the sixty, name_57 to name_59, are not shown.
              EXPECT_EQ(r[58].label, "name_56");
              EXPECT_EQ(r[59], (Row{kDialogText, " ", 0}));
              EXPECT_EQ(r[60], (Row{kDialogString, "find string ", 60}));
              EXPECT_EQ(r[61], (Row{kDialogString, "replace with", 60}));
          }),
          ok()});
    EXPECT_EQ(edit_substitute_string(strings.data(), find, replace), 1);
    // With a short list nothing is padded up to the limit: the blank line and the two fields
    // follow directly after the second string.
    const char* const two[] = {"a", "b", nullptr};
    push({expect_layout("Substitute string",
                        {{kDialogText, "A string or a part of a string can be replaced by another string."},
                         {kDialogText, " "},
                         {kDialogText, "a"},
                         {kDialogText, "b"},
                         {kDialogText, " "},
                         {kDialogString, "find string ", "", 60},
                         {kDialogString, "replace with", "", 60},
                         {}}),
          cancel()});
    EXPECT_EQ(edit_substitute_string(two, find, replace), 0);
}

// --- plot and model options ----------------------------------------------------------

struct SfPlotDetails {
    // Holds the arguments of one call so that each run starts from the same known state. The
    // values are chosen to show changes: flag is 0 and short_names is 5, and neither survives a
    // run with info 2, while skip 3 makes the skip box open checked.
    int grid = 1, axis = 1, info = 2, flag = 0, excl = 0, extended = 0, prepared = 0, short_names = 5;
    std::int32_t title_row = 1, skip = 3;
    int cursor = 0, colour = 0, zoom = 0, scale = 0;
    std::int32_t radius = 3;
    int solid = 0;
    // Passes every member by address in the order the form expects. The members are mostly plain
    // ints, so two swapped arguments would still compile; the layout and value checks have to
    // catch that.
    int run() {
        return edit_pca_plot_details(&grid, &axis, &info, &flag, &excl, &extended, &prepared, &short_names,
                                     &title_row, &skip, &cursor, &colour, &zoom, &scale, &radius, &solid);
    }
};

TEST_F(FormsTest, PcaPlotDetailsLayoutSkipBoxAndShortNames) {
    SfPlotDetails p;
    // Two gates are at work: the skip box, record 4, rules the word count in record 5, and the
    // axis group, record 15, rules the grid box in record 16. Choices 1 to 3 of the axis group all
    // keep the grid box on; only "no axis" turns it off.
    push({expect_layout("Set display options for statistic plot",
                        {{kDialogCheck, "show exclusion areas          "},
                         {kDialogRadio, "show additional info in scores, influence, hotelling", "", 0, "", "",
                          StatTexts{"none", "show spectra names", "show short spectra names",
                                    "show spectra titles (see QAVO-NMR)"}},
                         {kDialogText, "details of title display (see QAVO-NMR)", "", 4},
                         {kDialogInt, "show which title row ?        ", "", 4, "1", "10"},
                         {kDialogCheck, "skip number of words in title ", "", 0, "", "", {}, "0:{5-} 1:{5+}"},
                         {kDialogInt, "number of words to skip       ", "", 4, "0"},
                         {kDialogSeparator},
                         {kDialogRadio, "attach to cursor        ", "", 0, "", "",
                          StatTexts{"spectra names", "short names", "spectra titles"}},
                         {kDialogCheck, "extended display of 'scores overview' and 1D loadings "},
                         {kDialogCheck, "show 'prepared' spectrum ('special integration mode') "},
                         {kDialogCheck, "use point color as spectrum color                     "},
                         {kDialogCheck, "use bucket area as default zoom                       "},
                         {kDialogCheck, "use bucket scale as default scale                     "},
                         {kDialogInt, "symbol radius", "", 5, "1"},
                         {kDialogCheck, "show solid balls"},
                         {kDialogRadio, "display axis on statistic objects", "", 0, "", "",
                          StatTexts{"no axis             ", "axis inside object  ", "axis outside object ",
                                    "axis centered       "},
                          "0:{16-} 1:{16+} 2:{16+} 3:{16+}"},
                         {kDialogCheck, "show grid "},
                         {}}),
          check([](DialogRecord* d) {
              // The skip box is checked because skip is 3, although flag is 0. Grid is enabled
              // because axis starts at 1.
              EXPECT_TRUE(sf_checked(d, 4));
              EXPECT_TRUE(enabled(d, 16));
          }),
          plat::step_click("no axis             "), expect_enabled({16}, {}), toggle(4), expect_enabled({5}, {}),
          ok()});
    EXPECT_EQ(p.run(), 1);
    // Flag comes back as 1 although it started at 0 and no box was clicked for it. Clearing the
    // skip box is reported through skip instead, which becomes 0.
    EXPECT_EQ(p.flag, 1);
    EXPECT_EQ(p.skip, 0);
    EXPECT_EQ(p.axis, 0);
    // Info mode 2 shows short names, so the 5 from the start is replaced by 1.
    EXPECT_EQ(p.short_names, 1);

    // The short-names flag follows the info mode also after Cancel.
    struct Case {
        int info;
        int short_names;
    };
    // Modes 0 and 1 store 0 and mode 2 stores 1, but mode 3, the spectra titles, leaves the
    // variable alone, so the 7 set before the call is still there.
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 7}}) {
        SCOPED_TRACE(c.info);
        SfPlotDetails q;
        q.info = c.info;
        q.short_names = 7;
        push({check([](DialogRecord* d) { EXPECT_TRUE(sf_checked(d, 4)); }), cancel()});
        EXPECT_EQ(q.run(), 0);
        EXPECT_EQ(q.short_names, c.short_names);
        // Cancel keeps the word count at 3, unlike the first run, where OK with a cleared box
        // stored 0. Flag is set to 1 either way.
        EXPECT_EQ(q.skip, 3);
        EXPECT_EQ(q.flag, 1);
    }
}

TEST_F(FormsTest, CrossValidationLayout) {
    // OK without a click has to return the choice the form opened with, here the middle one.
    int mode = 1;
    push({expect_layout("Cross-validation parameters",
                        {{kDialogRadio, " specify percentage of left out spectra ", "", 0, "", "",
                          StatTexts{"full cross-validation ", "leave out 5%          ", "leave out 10%         "}},
                         {}}),
          ok()});
    EXPECT_EQ(edit_cross_validation(&mode), 1);
    EXPECT_EQ(mode, 1);
}

TEST_F(FormsTest, PcaPlotKindPairBoxesFollowThePcCount) {
    // Five elements match the largest number of pair boxes the form offers, however many
    // components there are.
    int pairs[5] = {};
    int other = 0, influence = 0, hot = 0, var = 0, scores = 1, load2d = 0, window = 0, load1d = 0;
    char other_text[kFormTextSize] = "";
    char load_text[kFormTextSize] = "";
    const std::vector<Rec> head = {
        {kDialogCheck, "influence plot      "},
        {kDialogCheck, "hotelling's t2 plot "},
        {kDialogCheck, "explained variance  "},
        {kDialogCheck, "scores              "},
        {kDialogCheck, "2D loadings         "},
        {kDialogRadio, " scores and loadings ", "", 0, "", "", StatTexts{"in new window ", "replace current "}},
        {kDialogText, "predefined plots "}};
    // One PC: no pair boxes; the other-PC box enables the text two rows below.
    std::vector<Rec> one = head;
    // With one component no pair fits, so the box for other components directly follows the seven
    // head records as record 7. Its text is record 9, with the example line in between, and the
    // loadings box 10 rules record 12 in the same way.
    one.insert(one.end(), {{kDialogCheck, "select other PC", "", 0, "", "", {}, "0:{9-} 1:{9+}"},
                           {kDialogText, "e.g. 5 6, 7 9, 12 32"},
                           {kDialogString, "pc ", "", 20},
                           {kDialogCheck, "1D loadings of PCs  ", "", 0, "", "", {}, "0:{12-} 1:{12+}"},
                           {kDialogText, "e.g. 1, 2, 3"},
                           {kDialogString, "PC's ", "", 12},
                           {}});
    push({expect_layout("specify PCA model plot", one), expect_enabled({9, 12}, {}), toggle(7),
          expect_enabled({9, 12}, {9}), ok()});
    EXPECT_EQ(edit_pca_plot_kind(1, pairs, &other, other_text, &influence, &hot, &var, &scores, &load2d, &window,
                                 &load1d, load_text),
              1);
    EXPECT_EQ(other, 1);

    struct Case {
        int pcs;
        StatTexts boxes;
    };
    // The number of pairs is half the component count, rounded down, and at most 5: 9 components
    // give 4 pairs, 10 give 5 and 40 still give 5. An odd last component gets no box.
    const std::vector<Case> cases = {
        {9, {"PC 1 vs. PC  2 ", "PC 3 vs. PC  4 ", "PC 5 vs. PC  6 ", "PC 7 vs. PC  8 "}},
        {10, {"PC 1 vs. PC  2 ", "PC 3 vs. PC  4 ", "PC 5 vs. PC  6 ", "PC 7 vs. PC  8 ", "PC 9 vs. PC 10 "}},
        {40, {"PC 1 vs. PC  2 ", "PC 3 vs. PC  4 ", "PC 5 vs. PC  6 ", "PC 7 vs. PC  8 ", "PC 9 vs. PC 10 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pcs);
        push({check([&c](DialogRecord* d) {
                  const auto r = rows(d);
                  // Thirteen records are there without pairs, seven in the head and six after it.
                  // Four pairs make 17, five make 18.
                  ASSERT_EQ(r.size(), 13u + c.boxes.size());
                  for (std::size_t i = 0; i < c.boxes.size(); ++i) EXPECT_EQ(r[7 + i], (Row{kDialogCheck, c.boxes[i], 0}));
                  EXPECT_EQ(r[7 + c.boxes.size()].label, "select other PC");
                  // The entries move with the record they reach.
                  const std::size_t text = 9 + c.boxes.size();
                  // The rule must move along with its target. With four pairs the box for other
                  // components is record 11 and its text 13; with five pairs they are 12 and 14. A
                  // fixed number in the rule would enable the wrong row.
                  EXPECT_EQ(form_layout::recs(d)[7 + c.boxes.size()].enables,
                            "0:{" + std::to_string(text) + "-} 1:{" + std::to_string(text) + "+}");
              }),
              toggle(7), cancel()});
        EXPECT_EQ(edit_pca_plot_kind(c.pcs, pairs, &other, other_text, &influence, &hot, &var, &scores, &load2d,
                                     &window, &load1d, load_text),
                  0);
        // Record 7 is now the first pair box, not the one for other components. It was checked and
        // then cancelled, so the caller's flag must still be 0.
        EXPECT_EQ(pairs[0], 0);
    }
}

TEST_F(FormsTest, BucketTableInfoReportsAndGatesCountOrVariance) {
    int mode = 0;
    std::int32_t pcs = 5;
    double variance = 80;
    const StatTexts count_modes = {"number of principal components ", "min. explained variance        "};
    // The rule of the radio group is left empty here because its numbers depend on how many report
    // lines come before the fields; each layout fills in its own.
    const std::vector<Rec> fields = {
        {kDialogRadio, "select number of principal components by", "", 8, "", "", count_modes, ""},
        {kDialogInt, "number of principal components ", "", 8, "2", "19"},
        {kDialogDouble, "minimum explained variance     ", "%", 8, "0", "100"},
        {}};
    // The call passes 100 columns and 90 in use, and the report shows the difference, 10, as
    // ignored. The maximum of 19 appears twice: in the last report line and as upper limit of the
    // component count.
    std::vector<Rec> report = {{kDialogText, "Info about bucket table to be used:"},
                               {kDialogText, "20   spectra considered in bucket table "},
                               {kDialogText, "100  columns according to defined buckets "},
                               {kDialogText, "10   columns ignored (excluded or zero) "},
                               {kDialogText, "columns scaled to unit variance"},
                               {kDialogText, "19   maximum possible number of principal components "}};
    report.insert(report.end(), fields.begin(), fields.end());
    // Six report lines put the radio group at record 6, so its two fields are 7 and 8. Exactly one
    // of them is enabled at a time.
    report[6].enables = "0:{7+ 8-} 1:{7- 8+}";
    push({expect_layout("Set parameter for PCA calculation", report), expect_enabled({7, 8}, {7}), pick(6, 1),
          expect_enabled({7, 8}, {8}), ok()});
    EXPECT_EQ(show_bucket_table_info(&mode, &pcs, &variance, kScalingUnitVariance, 19, 20, 100, 90), 1);
    EXPECT_EQ(mode, 1);

    // No spectra: the three fields alone.
    std::vector<Rec> bare = fields;
    // Without the report the group is record 0 and the fields move to 1 and 2, so the rule has to
    // be renumbered as well.
    bare[0].enables = "0:{1+ 2-} 1:{1- 2+}";
    push({expect_layout("Set parameter for PCA calculation", bare), cancel()});
    EXPECT_EQ(show_bucket_table_info(&mode, &pcs, &variance, kScalingUnitVariance, 19, 0, 100, 90), 0);

    // The scaling line of each code; any other code leaves it empty.
    struct Case {
        int scaling;
        std::string line;
    };
    // Code 3 has no text of its own, but its line is still present as an empty text row. Were it
    // dropped, the fields below would move up and the numbers in the rule would no longer fit.
    for (const Case& c : {Case{0, "columns not scaled"}, Case{2, "columns pareto scaled "}, Case{3, ""}}) {
        push({check([&c](DialogRecord* d) { EXPECT_EQ(rows(d)[4], (Row{kDialogText, c.line, 0})); }), cancel()});
        EXPECT_EQ(show_bucket_table_info(&mode, &pcs, &variance, c.scaling, 19, 20, 100, 90), 0);
    }
}

TEST_F(FormsTest, PlsTableInfoShowsIgnoredYColumnsOnlyWhenThereAreAny) {
    std::int32_t count = 2;
    // With 0 ignored Y columns the component count is record 4. Its upper limit 7 is the second
    // argument of the call.
    push({expect_layout("Set parameter for PLS calculation",
                        {{kDialogText, "Info about bucket table to be used:"},
                         {kDialogText, "20   spectra considered in bucket table "},
                         {kDialogText, "100  columns according to defined buckets "},
                         {kDialogText, "3    columns in the Y-table "},
                         {kDialogInt, "number of pls components ", "", 8, "1", "7"},
                         {}}),
          ok()});
    EXPECT_EQ(show_bucket_table_info_2(&count, 7, 20, 100, 3, 0), 1);
    push({check([](DialogRecord* d) {
              ASSERT_EQ(rows(d).size(), 6u);
              // One ignored column adds a line at position 4 and pushes the component count to 5,
              // which makes six rows.
              EXPECT_EQ(rows(d)[4].label, "1    columns ignored in the Y-table (all items 0)");
          }),
          ok()});
    EXPECT_EQ(show_bucket_table_info_2(&count, 7, 20, 100, 3, 1), 1);
}

TEST_F(FormsTest, PlsPlotBoxesGateTheirComponentTexts) {
    int ft = 0, ftu = 0, fu = 0, fx = 0, fy = 0, dx = 1, dy = 0, rx = 0, ry = 0;
    char tt[kFormTextSize] = "", ttu[kFormTextSize] = "", tu[kFormTextSize] = "", tx[kFormTextSize] = "",
         ty[kFormTextSize] = "";
    std::vector<Rec> expected = {{kDialogCheck, "DModX vs. index  "},
                                 {kDialogCheck, "DModY vs. index  "},
                                 {kDialogCheck, "R2X vs. index    "},
                                 {kDialogCheck, "R2Y vs. index    "},
                                 {kDialogSeparator}};
    // The boxes are listed in the order of the form, which differs from the order of the
    // arguments: Y comes first on the form but is the last pair in the call. The check of ft and
    // fy below depends on this.
    const char* const boxes[][2] = {{"select Y(Ystar)  ", "e.g. 1, 2, 3, "},
                                    {"select T-Scores  ", "e.g. 5 6, 7 9, 12 32"},
                                    {"select U-Scores  ", "e.g. 5 6, 7 9, 12 32"},
                                    {"select T-U-Scores", "e.g. 5, 6, 7 "},
                                    {"select X-Loadings", "e.g. 5 6, 7 9, 12 32"}};
    for (int g = 0; g < 5; ++g) {
        // Each group takes three records, starting at 5 after the four index boxes and the
        // separator: box, example, text. The text of group g is therefore 7 + 3 * g, which gives
        // 7, 10, 13, 16 and 19.
        const std::string text = std::to_string(7 + 3 * g);
        expected.push_back({kDialogCheck, boxes[g][0], "", 0, "", "", {}, "0:{" + text + "-} 1:{" + text + "+}"});
        expected.push_back({kDialogText, boxes[g][1]});
        expected.push_back({kDialogString, "Components ", "", 20});
    }
    expected.push_back({});
    push({expect_layout("specify PLS model plot", expected), toggle(8), expect_enabled({7, 10, 13, 16, 19}, {10}),
          ok()});
    // Record 8 is the T-Scores box, the second group, so only its text 10 is enabled and ft
    // becomes 1. That fy stays 0 shows the first group on the form was not mixed up with the first
    // argument.
    EXPECT_EQ(edit_pls_plot({&ft, tt}, {&ftu, ttu}, {&fu, tu}, {&fx, tx}, {&fy, ty}, &dx, &dy, &rx, &ry), 1);
    EXPECT_EQ(ft, 1);
    EXPECT_EQ(fy, 0);
}

TEST_F(FormsTest, BucketScalingShowsPercentAndGatesSuppression) {
    int scaling = 0, suppress = 1;
    double minimum = 0.05, confidence = 95;
    const StatTexts scalings = {"No scaling             ", "Scale to unit variance ", "Pareto scaling         "};
    // The gates are chained: the scaling group rules both the suppress box and the level, and the
    // suppress box rules the level once more. Any scaling other than "No scaling" turns both off,
    // whatever the box says.
    push({expect_layout("Details of PCA calculation",
                        {{kDialogRadio, "Scaling of bucket variables (columns)", "", 1, "", "", scalings,
                          "0:{1+ 2+} 1:{1- 2-} 2:{1- 2-}"},
                         {kDialogCheck, "Supress small variances", "", 0, "", "", {}, "0:{2-} 1:{2+}"},
                         {kDialogDouble, "min. variance level", "%", 5},
                         {kDialogSeparator},
                         {kDialogText, "Confidence levels are needed for many different purposes"},
                         {kDialogText, "(e.g. Hotelling T2 or confidence ellipses in scores plots)"},
                         {kDialogDouble, "set default confidence level   ", "%", 5, "0", "100"},
                         {}}),
          check([](DialogRecord* d) { EXPECT_EQ(text_of(d, 2), "5"); }), expect_enabled({1, 2}, {1, 2}),
          plat::step_click(scalings[1]), expect_enabled({1, 2}, {}), cancel()});
    EXPECT_EQ(edit_bucket_scaling(&scaling, &suppress, &minimum, &confidence), 0);
    // The level is kept as a fraction and shown in percent, 0.05 as 5. Converting there and back
    // can change the last bit, so the comparison accepts the neighbouring double too, and this
    // holds after Cancel as well.
    EXPECT_TRUE(sf_within_ulp(minimum, 0.05)) << minimum;
    EXPECT_EQ(scaling, 0);

    // A null confidence pointer removes the separator, both explanations and the confidence field
    // together, which leaves the first three rows.
    push({check([](DialogRecord* d) { EXPECT_EQ(rows(d).size(), 3u); }), ok()});
    EXPECT_EQ(edit_bucket_scaling(&scaling, &suppress, &minimum, nullptr), 1);
    EXPECT_TRUE(sf_within_ulp(minimum, 0.05)) << minimum;
}

TEST_F(FormsTest, RowExportSelectionGatesNumberAndUnit) {
    char path[kFormPathSize] = "/tmp";
    int points = 0, selection = 0, calc = 0;
    std::int32_t row = 5;
    double unit = 7.5;
    const StatTexts sel = {"take row at cursor           ", "select row by row number     ",
                           "select row by unit (e.g.ppm) "};
    // The selection group enables at most one of records 3 and 4: neither for the row at the
    // cursor, 3 for a row number, 4 for a unit. The two clicks go through both other states, so
    // each change also has to switch the previous field off again.
    push({expect_layout("Store data to disk",
                        {{kDialogFolder, "output path", "", 50},
                         {kDialogRadio, "data points", "", 1, "", "",
                          StatTexts{"store all data points        ", "store only positive points   ",
                                    "store only negative points   "}},
                         {kDialogRadio, "selection of row", "", 1, "", "", sel, "0:{3- 4-} 1:{3+ 4-} 2:{3- 4+}"},
                         {kDialogInt, "Enter row number  ", "", 4},
                         {kDialogDouble, "Enter row unit    ", "e.g.ppm", 10},
                         {kDialogRadio, "type of calculation", "", 1, "", "",
                          StatTexts{"take single row only        ", "mean of 3 neighboring rows  "}},
                         {}}),
          expect_enabled({3, 4}, {}), plat::step_click(sel[1]), expect_enabled({3, 4}, {3}), plat::step_click(sel[2]),
          expect_enabled({3, 4}, {4}), ok()});
    EXPECT_EQ(edit_row_export(path, &points, &selection, &row, &unit, &calc), 1);
    EXPECT_EQ(selection, 2);
}

TEST_F(FormsTest, LoadingsExportChoicesAndBoxes) {
    int choice = 1, sort = 0, position = 0, names = 0;
    char file[kFormPathSize] = "";
    // The group rules the sort box 2 and the position box 3. A single component allows both,
    // "both" allows position only, and the two choices for several components allow neither. The
    // box for spectra names, record 1, is not in the rule and stays on.
    push({expect_layout("Export loadings as text file",
                        {{kDialogRadio, "export", "", 0, "", "",
                          StatTexts{"PC1", "PC2", "both", "all selected PCs", "all possible PCs"},
                          "0:{2+ 3+} 1:{2+ 3+} 2:{2- 3+} 3:{2- 3-} 4:{2- 3-}"},
                         {kDialogCheck, "", "add spectra names", 0},
                         {kDialogCheck, "", "sort according to absolute value ", 0},
                         {kDialogCheck, "", "add bucket position / annotation", 0},
                         {kDialogFileSave, "file name", "", 60},
                         {}}),
          expect_enabled({2, 3}, {2, 3}), plat::step_click("all possible PCs"), expect_enabled({2, 3}, {}),
          plat::step_click("both"), expect_enabled({2, 3}, {3}), ok()});
    EXPECT_EQ(edit_loadings_export(&choice, file, "PC1", "PC2", &sort, &position, &names, 0,
                                   "Export loadings as text file"),
              1);
    EXPECT_EQ(choice, 2);

    // Without a selection: four choices, a choice beyond them opens the first.
    choice = 4;
    // The flag 1 near the end of the call removes "all selected PCs" and the box for spectra
    // names, although a variable for that box is passed. Sort and position move up to records 1
    // and 2, and the rule is numbered to match.
    push({expect_layout("Export scores as text file",
                        {{kDialogRadio, "export", "", 0, "", "", StatTexts{"PC1", "PC2", "both", "all possible PCs"},
                          "0:{1+ 2+} 1:{1+ 2+} 2:{1- 2+} 3:{1- 2-}"},
                         {kDialogCheck, "", "sort according to absolute value ", 0},
                         {kDialogCheck, "", "add bucket position / annotation", 0},
                         {kDialogFileSave, "file name", "", 60},
                         {}}),
          check([](DialogRecord* d) { EXPECT_EQ(checked_choice(d, 0), 0); }), plat::step_click("all possible PCs"),
          expect_enabled({1, 2}, {}), cancel()});
    EXPECT_EQ(edit_loadings_export(&choice, file, "PC1", "PC2", &sort, &position, &names, 1,
                                   "Export scores as text file"),
              0);
    // The fallback to choice 0 is stored even though the form was cancelled, and the click on the
    // last choice is not.
    EXPECT_EQ(choice, 0);

    // Without the two optional flags only the sort box stays.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "export", 0},
                                                   {kDialogCheck, "", 0},
                                                   {kDialogFileSave, "file name", 60}}));
              // All five choices are back, and the rule names record 1 alone. An entry for the
              // absent position box would now point at the file name in record 2.
              EXPECT_EQ(form_layout::recs(d)[0].enables, "0:{1+} 1:{1+} 2:{1-} 3:{1-} 4:{1-}");
          }),
          cancel()});
    EXPECT_EQ(edit_loadings_export(&choice, file, "PC1", "PC2", &sort, nullptr, nullptr, 0, "Export"), 0);
}

TEST_F(FormsTest, LoadingMassSearchTextsFollowTheDataKind) {
    char list[kFormPathSize] = "";
    char result[kFormPathSize] = "";
    int save = 0;
    // Title, first line and prompt are the only texts that depend on the kind of data. Everything
    // else is written once here, so both calls are held to the same remaining rows.
    auto layout = [](const char* title, const char* first, const char* prompt) {
        return expect_layout(
            title, {{kDialogText, first},
                    {kDialogText, "\"search all rows\" in covariance plot) can be loaded and identified in the loadings plot."},
                    {kDialogText, "An example can be found in the VEXA installation directory (example_ppm_list.txt)"},
                    {kDialogText, prompt},
                    {kDialogFileOpen, "file name ", "", 40},
                    {kDialogCheck, "", " save identified loadings to file ", 0, "", "", {}, "0:{6-} 1:{6+}"},
                    {kDialogFileSave, "file name ", "", 40},
                    {}});
    };
    // The save box is record 5 and the result file record 6. The other file row, record 4, has the
    // same label but is the input list and is not gated.
    push({layout("Search for masses in loadings plot",
                 "A list of masses (e.g. obtained by the Analytical Vantor, output option \"store as macros\" or ",
                 "Enter file containing mass list"),
          expect_enabled({6}, {}), toggle(5), expect_enabled({6}, {6}), ok()});
    EXPECT_EQ(edit_loading_mass_search(list, &save, result, kBucketDataLcms), 1);
    EXPECT_EQ(save, 1);
    push({layout("Search for ppm values in loadings plot",
                 "A list of ppm values (e.g. obtained by the Analytical Vantor, output option \"store as macros\" or ",
                 "Enter file containing ppm list"),
          cancel()});
    EXPECT_EQ(edit_loading_mass_search(list, &save, result, kBucketDataNmr), 0);
}

// --- tables, groups and grids ----------------------------------------------------------

TEST_F(FormsTest, InitialGroupIdNewOrExistingGroup) {
    // The highest existing id is 3, so 5 belongs to no group. The form opens on "create new
    // group", with the id choice resting on the last one, 3, and disabled.
    int id = 5;
    push({expect_layout("Select initial group ID",
                        {{kDialogRadio, "Groups ", "", 0, "", "",
                          StatTexts{"create new group ", "add to existing group "}, "0:{1-} 1:{1+}"},
                         {kDialogRadio, "select Group ID", "", 0, "", "", StatTexts{"0", "1", "2", "3"}},
                         {}}),
          check([](DialogRecord* d) {
              EXPECT_EQ(checked_choice(d, 0), 0);
              EXPECT_EQ(checked_choice(d, 1), 3);
              EXPECT_FALSE(enabled(d, 1));
          }),
          ok()});
    EXPECT_EQ(select_initial_group_id(&id, 3), 1);
    // A new group gets the highest id plus one, 3 + 1 = 4, and not the 5 that was passed in.
    EXPECT_EQ(id, 4);

    // An id within 0 to 3 opens as an existing group with that id selected and the choice enabled.
    // Picking entry 0 of record 1 then returns id 0, so entries and ids are the same numbers.
    id = 2;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(checked_choice(d, 0), 1);
              EXPECT_EQ(checked_choice(d, 1), 2);
              EXPECT_TRUE(enabled(d, 1));
          }),
          pick(1, 0), ok()});
    EXPECT_EQ(select_initial_group_id(&id, 3), 1);
    EXPECT_EQ(id, 0);

    // From six on the ids are a drop-down list; five still a radio group.
    id = 1;
    // The limit is on the highest id: 6 gives seven entries, 0 to 6, in a list, and 5 gives six
    // entries in a radio group. The list needs choose_item in place of pick.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d)[1], (Row{kDialogList, "select Group ID", 0}));
              EXPECT_EQ(form_layout::recs(d)[1].choices, (StatTexts{"0", "1", "2", "3", "4", "5", "6"}));
          }),
          choose_item(1, 3), ok()});
    EXPECT_EQ(select_initial_group_id(&id, 6), 1);
    EXPECT_EQ(id, 3);
    push({check([](DialogRecord* d) { EXPECT_EQ(rows(d)[1], (Row{kDialogRadio, "select Group ID", 0})); }),
          cancel()});
    EXPECT_EQ(select_initial_group_id(&id, 5), 0);
    EXPECT_EQ(id, 3);
}

TEST_F(FormsTest, WorkspaceNameProposalStaysForAnEmptyAnswer) {
    // The old content is there to show that it is ignored: the field opens with a proposal made
    // from the number in the call.
    char name[64] = "old";
    push({expect_layout("Workspace name", {{kDialogString, "Workspace name : ", "", 32}, {}}),
          check([](DialogRecord* d) { EXPECT_EQ(text_of(d, 0), "Workspace 3"); }), ok()});
    EXPECT_EQ(ask_workspace_name(name, 3), 1);
    EXPECT_STREQ(name, "Workspace 3");

    // The empty answer is scripted as a retype of no characters and a Delete key. The form still
    // returns 1, and the name is the new proposal instead of an empty string.
    std::vector<plat::ScriptStep> steps = retype(0, "");
    steps.push_back(plat::step_key(plat::kKeyDelete));
    steps.push_back(ok());
    push(steps);
    EXPECT_EQ(ask_workspace_name(name, 4), 1);
    EXPECT_STREQ(name, "Workspace 4");

    steps = retype(0, "mine");
    steps.push_back(ok());
    push(steps);
    EXPECT_EQ(ask_workspace_name(name, 5), 1);
    EXPECT_STREQ(name, "mine");
}

TEST_F(FormsTest, YTableColumnsOfValuesWithNamesOnTheFirst) {
    const char* const names[] = {"a", "bbb", "cc"};
    // Eight elements for 3 lines and 2 columns: each column takes one element more than it has
    // lines, 2 * (3 + 1) = 8. A caller that allocates only lines times columns would be too small.
    std::vector<double> y(8, 0.0);
    // This push has no closing button. The steps pushed after it continue in the same dialog and
    // bring the OK. Names stand on the first column only, padded to one blank more than the
    // longest.
    push({expect_layout("Edit y table", {{kDialogColumn},
                                         {kDialogDouble, "a   ", "", 10},
                                         {kDialogDouble, "bbb ", "", 10},
                                         {kDialogDouble, "cc  ", "", 10},
                                         {kDialogColumn},
                                         {kDialogDouble, "", "", 10},
                                         {kDialogDouble, "", "", 10},
                                         {kDialogDouble, "", "", 10},
                                         {}})});
    std::vector<plat::ScriptStep> steps = retype(6, "7");
    steps.push_back(ok());
    push(steps);
    EXPECT_EQ(edit_y_table(names, y.data(), 3, 2), 1);
    // Record 6 is the middle line of the second column. Its value lands at 1 * 4 + 1 + 1 = 6, the
    // stride of four elements plus one skipped at the start of the column.
    EXPECT_DOUBLE_EQ(y[6], 7.0);
    // A wrong stride or offset would hit another element, so all the others must still be 0.
    for (std::size_t i = 0; i < y.size(); ++i)
        if (i != 6) {
            EXPECT_EQ(y[i], 0.0) << i;
        }

    std::vector<Rec> info = {{kDialogText, "The Y table contains the same number of lines as the bucket "},
                             {kDialogText, "table and one or more columns containing one or more additional"},
                             {kDialogText, "measurements per spectrum."},
                             {kDialogText, "It is possible to keep different Y tables per bucket table."},
                             {kDialogSeparator},
                             {kDialogInt, "Number of variables (columns) ", "", 10},
                             {kDialogString, "Y table version name          ", "", 20},
                             {}};
    std::int32_t variables = 1;
    char version[kFormTextSize] = "";
    push({expect_layout("Create new y table", info), ok()});
    EXPECT_EQ(edit_y_table_info(&variables, version), 1);
}

TEST_F(FormsTest, WeightsTableHeaderColumnsAndElements) {
    const char* const names[] = {"s1", "sample2", "s3"};
    // Unlike the Y table, this one has no extra element per column: 3 lines times 2 columns are 6
    // elements.
    std::vector<double> w(6, 0.0);
    const char* header = " first column: sample weight, second column ref. weight ";
    // The header sits above the first column only. The second starts with an empty text so that
    // its fields stay level with the names beside them. Names are padded here to two blanks more
    // than the longest, "sample2".
    push({expect_layout("Edit weights", {{kDialogText, header},
                                         {kDialogDouble, "s1       ", "", 10},
                                         {kDialogDouble, "sample2  ", "", 10},
                                         {kDialogDouble, "s3       ", "", 10},
                                         {kDialogColumn},
                                         {kDialogText, ""},
                                         {kDialogDouble, "", "", 10},
                                         {kDialogDouble, "", "", 10},
                                         {kDialogDouble, "", "", 10},
                                         {}})});
    std::vector<plat::ScriptStep> steps = retype(8, "2.5");
    steps.push_back(ok());
    push(steps);
    EXPECT_EQ(edit_weights_table(names, w.data(), 3, 2, "Edit weights", header), 1);
    // Record 8 is the last line of the second column, stored column after column at 1 * 3 + 2 = 5.
    EXPECT_DOUBLE_EQ(w[5], 2.5);

    // Ten columns with a header: every record built is in the table.
    std::vector<double> wide(30, 1.0);
    push({check([&wide](DialogRecord* d) {
              // The first column has the header and three fields; each of the nine others has a
              // break, an empty text and three fields. That is 1 + 3 + 45 = 49 records, the last
              // one at 48.
              ASSERT_EQ(rows(d).size(), 1u + 3u + 9u * 5u);
              EXPECT_EQ(rows(d)[44].type, kDialogColumn);
              EXPECT_EQ(rows(d)[45], (Row{kDialogText, "", 0}));
              // The field's value must be the address of the caller's element itself, 9 * 3 + 2 =
              // 29, so this catches a wrong element even though all values are equal.
              EXPECT_EQ(field(d, 48).value.as_double(), &wide[29]);  // line 2 of column 9
          }),
          ok()});
    EXPECT_EQ(edit_weights_table(names, wide.data(), 3, 10, "Edit weights", header), 1);

    // Without a header the first field moves up to record 0.
    push({check([](DialogRecord* d) { EXPECT_EQ(rows(d)[0], (Row{kDialogDouble, "s1       ", 10})); }), cancel()});
    EXPECT_EQ(edit_weights_table(names, w.data(), 3, 1, "Edit weights", nullptr), 0);
}

TEST_F(FormsTest, SampleWeightsHintOnlyForOneSample) {
    const char* const names[] = {"x", "yy"};
    double weights[2] = {1, 1};
    double standard[2] = {0.5, 0.5};
    // For one sample a hint comes first, and the second column gets a blank text at the same
    // height. Only the samples in use count for the padding: "x" gets one blank here, but two in
    // the next form, where "yy" is longer.
    push({expect_layout("Edit weights of samples and standard (e.g. TSP) contained in the samples",
                        {{kDialogText, "If no weight is available, just put 1 into each field"},
                         {kDialogDouble, "x ", "", 10},
                         {kDialogColumn},
                         {kDialogText, "       "},
                         {kDialogDouble, "  ", "", 10},
                         {}}),
          ok()});
    EXPECT_EQ(edit_sample_weights(names, weights, standard, 1), 1);
    push({expect_layout("Edit weights of samples and standard (e.g. TSP) contained in the samples",
                        {{kDialogDouble, "x  ", "", 10},
                         {kDialogDouble, "yy ", "", 10},
                         {kDialogColumn},
                         {kDialogDouble, "  ", "", 10},
                         {kDialogDouble, "  ", "", 10},
                         {}}),
          cancel()});
    EXPECT_EQ(edit_sample_weights(names, weights, standard, 2), 0);
    // A null standard pointer drops the column break and the whole second column, leaving the two
    // sample fields.
    push({check([](DialogRecord* d) { EXPECT_EQ(rows(d).size(), 2u); }), cancel()});
    EXPECT_EQ(edit_sample_weights(names, weights, nullptr, 2), 0);
}

TEST_F(FormsTest, ExcludeBucketsColumnsFollowTheDimension) {
    std::vector<char[kExcludeBucketNameSize]> names(kExcludeBucketRows);
    for (auto& n : names) n[0] = '\0';
    std::strcpy(names[0], "b1");
    std::vector<double> first(kExcludeBucketRows, 0.0), second(kExcludeBucketRows, 0.0);
    struct Case {
        int dimension;
        std::vector<std::string> headers;
    };
    for (const Case& c : {Case{1, {"name", "w1"}}, Case{2, {"name", "w1", "w2"}}}) {
        SCOPED_TRACE(c.dimension);
        push({check([&c](DialogRecord* d) {
                  EXPECT_EQ(title(d), "Exclude buckets from list");
                  const auto r = rows(d);
                  // A column is one header plus its rows. Breaks stand only between columns, so n
                  // columns take n * per + n - 1 records.
                  const std::size_t per = 1 + kExcludeBucketRows;
                  ASSERT_EQ(r.size(), c.headers.size() * per + c.headers.size() - 1);
                  for (std::size_t col = 0; col < c.headers.size(); ++col) {
                      // Each column after the first is preceded by its break, so columns start per
                      // + 1 records apart and the break is the record just before the start.
                      const std::size_t at = col * (per + 1);
                      if (col) {
                          EXPECT_EQ(r[at - 1].type, kDialogColumn);
                      }
                      EXPECT_EQ(r[at], (Row{kDialogText, c.headers[col], 0}));
                      // The first column holds the names as texts, the others hold numbers.
                      for (std::size_t i = 1; i < per; ++i)
                          EXPECT_EQ(r[at + i], (Row{col ? kDialogDouble : kDialogString, "", 10}));
                  }
              }),
              ok()});
        // The arrays and headers are passed with the second dimension first, while the form shows
        // w1 before w2. With dimension 1 the w2 column is left out although its array and header
        // are given.
        EXPECT_EQ(edit_exclude_buckets(names, second.data(), first.data(), c.dimension, "w2", "w1"), 1);
    }
    EXPECT_STREQ(names[0], "b1");
}

TEST_F(FormsTest, GroupIdDisplayClassifyGroupGatesTheOthers) {
    // The classify value must not be 0 at the start, so that the other three groups open disabled.
    GroupIdDisplay g{1, 0, 2, 0};
    const StatTexts shows = {"do not show   ", "show with colors  ", "show with symbols "};
    // The gate works upwards: the last group, record 3, rules the three above it. Only "do not
    // show" in the classify group enables them, so it has to be picked before the user group can
    // be changed.
    push({expect_layout("Set group ID display",
                        {{kDialogRadio, "initial group IDs", "", 8, "", "", shows},
                         {kDialogRadio, "critical IDs", "", 8, "", "", shows},
                         {kDialogRadio, "user defined group IDs", "", 8, "", "", shows},
                         {kDialogRadio, "classify IDs", "", 8, "", "", shows, "0:{0+ 1+ 2+} 1:{0- 1- 2-} 2:{0- 1- 2-}"},
                         {}}),
          expect_enabled({0, 1, 2}, {}), pick(3, 0), expect_enabled({0, 1, 2}, {0, 1, 2}), pick(2, 2), ok()});
    EXPECT_EQ(edit_group_id_display(&g, 1, 1), 1);
    EXPECT_EQ(g.classify_ids, 0);
    EXPECT_EQ(g.user_ids, 2);
    // The initial ids were never clicked, so they keep the value they were given, here 2.
    EXPECT_EQ(g.initial_ids, 2);

    // With both switches at 0 the critical and classify groups are gone. The user group moves to
    // record 1, and without the classify group nothing is gated.
    push({expect_layout("Set group ID display", {{kDialogRadio, "initial group IDs", "", 8, "", "", shows},
                                                 {kDialogRadio, "user defined group IDs", "", 8, "", "", shows},
                                                 {}}),
          cancel()});
    EXPECT_EQ(edit_group_id_display(&g, 0, 0), 0);
}

TEST_F(FormsTest, InitialGroupPatternsAndSampleAlignmentLayout) {
    int display = 0;
    char name[kFormTextSize] = "";
    char file[kFormPathSize] = "";
    push({expect_layout("Select initial group ID", {{kDialogCheck, "display pattern   "},
                                                    {kDialogString, "pattern name      ", "", 30},
                                                    {kDialogFileSave, "pattern file name ", "", 30},
                                                    {}}),
          ok()});
    EXPECT_EQ(edit_initial_group_patterns(&display, name, file), 1);

    int flag = 0;
    char search[kFormTextSize] = "";
    // The switch is record 9 and its text 11, with the prompt between them. The eight explanation
    // lines and the separator count too, so editing the explanation by a line means renumbering
    // the rule.
    push({expect_layout(
              "Name correspondence",
              {{kDialogText, "Actions that involve different spectra of the same samples"},
               {kDialogText, "(e.g. NMR and MS) often require that the spectra are in identical"},
               {kDialogText, "order. This can be checked if file names follow a defined convention"},
               {kDialogText, "and contain a constant part, followed by _number, e.g."},
               {kDialogText, "NMR: e:\\data\\guest\\nmr\\XXX_1\\1\\pdata\\1\\1r"},
               {kDialogText, "MS:  e:\\spectra\\XXX_1\\Analysis.cdf"},
               {kDialogText, "XXX would be the constant part in all names followed by underscore and number"},
               {kDialogText, "The number would for example be the sample number."},
               {kDialogSeparator},
               {kDialogCheck, "switch name correspondence on", "", 0, "", "", {}, "0:{11-} 1:{11+}"},
               {kDialogText, "enter constant search string where correspondence starts"},
               {kDialogString, "", "", 45},
               {}}),
          expect_enabled({11}, {}), toggle(9), expect_enabled({11}, {11}), ok()});
    EXPECT_EQ(edit_sample_alignment(&flag, search), 1);
    EXPECT_EQ(flag, 1);
}

}  // namespace

#include "form_fit_check.h"
#include "platform/win_inject.h"

namespace {

// Every form of the statistics tool, each opened once and cancelled.
void open_every_statistics_form(const plat::ScriptStep& look) {
    // The two steps are queued before the form runs, as the form returns only after its dialog is
    // closed. A form that opened no dialog would leave them for the next one.
    const auto open = [&](auto&& form) {
        push({look, cancel()});
        form();
    };
    SfPlotDetails p;
    open([&] { p.run(); });
    int mode = 0, a = 0, b = 0, c = 0, e = 0, f = 0, g = 0, h = 0, i = 0;
    std::int32_t count = 3, row = 1;
    double minimum = 0.05, confidence = 95, unit = 1;
    char t1[40] = "", t2[40] = "", t3[40] = "", t4[40] = "", t5[40] = "", path[256] = "";
    open([&] { edit_cross_validation(&mode); });
    int pairs[12] = {};
    open([&] { edit_pca_plot_kind(12, pairs, &a, t1, &b, &c, &e, &f, &g, &h, &i, t2); });
    open([&] { show_bucket_table_info(&mode, &count, &minimum, 1, 12, 40, 200, 180); });
    open([&] { show_bucket_table_info_2(&count, 12, 40, 200, 3, 1); });
    open([&] { edit_pls_plot({&a, t1}, {&b, t2}, {&c, t3}, {&e, t4}, {&f, t5}, &g, &h, &i, &mode); });
    open([&] { edit_bucket_scaling(&mode, &a, &minimum, &confidence); });
    open([&] { edit_row_export(path, &a, &b, &row, &unit, &c); });
    open([&] { edit_loadings_export(&mode, path, "first", "second", &a, &b, &c, 0, "Export loadings"); });
    open([&] { edit_loading_mass_search(path, &a, t1, 1); });
    GroupIdDisplay ids{1, 1, 1, 1};
    open([&] { edit_group_id_display(&ids, 1, 1); });
    // The tables at their largest: a row per spectrum or bucket.
    std::vector<std::string> texts;
    for (int k = 0; k < 60; ++k) texts.push_back("spectrum_" + std::to_string(k));
    std::vector<const char*> names;
    for (const std::string& t : texts) names.push_back(t.c_str());
    names.push_back(nullptr);
    // The Y table needs 60 + 1 elements for each of its 4 columns; the weights take exactly one
    // element per spectrum.
    std::vector<double> y(61 * 4, 1.0), w(60, 1.0), sw(60, 1.0);
    open([&] { edit_y_table(names.data(), y.data(), 60, 4); });
    open([&] { edit_y_table_info(&count, t1); });
    open([&] { ask_workspace_name(t1, 2); });
    open([&] { edit_workspace_name(t1, "Workspace"); });
    // One column keeps w at 60 elements; more columns would need 60 for each.
    open([&] { edit_weights_table(names.data(), w.data(), 60, 1, "Weights", "weight"); });
    std::vector<char[kExcludeBucketNameSize]> excluded(kExcludeBucketRows);
    std::vector<double> second(kExcludeBucketRows), first(kExcludeBucketRows);
    open([&] { edit_exclude_buckets(excluded, second.data(), first.data(), 2, "w1", "w2"); });
    // The highest id 9 is past the limit for a radio group, so this opens the drop-down variant.
    open([&] { select_initial_group_id(&mode, 9); });
    open([&] { edit_initial_group_patterns(&a, t1, path); });
    open([&] { edit_sample_alignment(&a, t1); });
    open([&] { edit_sample_weights(names.data(), sw.data(), w.data(), 60); });
}

// Every form of the statistics tool fits the screen with its buttons in
// reach, below 800x600 too, and no group title is cut.
TEST_F(FormsTest, StatisticsFormsFitTheScreenAndTheirGroupTitles) {
    for (const auto& [sw, sh] : kFitScreens) {
        SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh));
        // The size has to be set before the forms open, since the look compares each form with
        // this screen.
        plat::headless_screen_size_set(sw, sh);
        int opened = 0;
        // The init captures are needed because a structured binding cannot be captured by name
        // before C++20. The counter is taken by reference, as it is read after all forms have
        // closed.
        open_every_statistics_form(check([&opened, sw = sw, sh = sh](DialogRecord* d) {
            ++opened;
            expect_fits(d, sw, sh);
        }));
        // One look per call in the helper. A form that returned without a dialog would otherwise
        // pass unnoticed, so a form added there needs this number raised.
        EXPECT_EQ(opened, 21);
    }
    // The size is set through a free function and outlasts this test, so it is put back for those
    // that run later in the same program.
    plat::headless_screen_size_set(1280, 1024);  // the headless default
}

}  // namespace
