// The line-shape, deconvolution, J-resolved and maximum-entropy forms:
// records, choices, limits and the fields their choices enable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/edit_lib_2.h"
#include "forms_fixture.h"

namespace {

using namespace forms_test;

// Press and release go to the same point just inside the button, then the event loop runs until
// nothing is pending. The wait matters: the tests read enabled states straight after a click, so
// the form's handlers must have finished by the time this returns.
void maxent_form_click(plat::Window button) {
    plat::inject_button_at(button, 2, 2, plat::kButtonLeft, true);
    plat::inject_button_at(button, 2, 2, plat::kButtonLeft, false);
    plat::run_until_idle();
}

// The field index is the row's position as rows(d) lists it, counting text and separator rows too.
// Nothing is range-checked here and the casts would turn a negative index into a huge one, so
// callers must name a radio row and a button that exist.
void maxent_form_choose(DialogRecord* d, int field_index, int choice) {
    maxent_form_click(d->radio_buttons[static_cast<std::size_t>(field_index)][static_cast<std::size_t>(choice)]);
}

// This flips the box and does not set a given state. Two calls in a row bring it back to where it
// was, which the tests use to check both directions.
void maxent_form_toggle(DialogRecord* d, int field_index) {
    maxent_form_click(d->controls[static_cast<std::size_t>(field_index)]);
}

// The choices are a null-terminated array of C strings. A field without such an array yields an
// empty list, so a missing list shows up as a failed comparison instead of a crash.
std::vector<std::string> maxent_form_choices(const DialogRecord* d, int i) {
    std::vector<std::string> out;
    for (const char* const* c = field(d, i).extra1.as_choices(); c && *c; ++c) out.push_back(*c);
    return out;
}

std::string maxent_form_note(const DialogRecord* d, int i) {
    const char* t = field(d, i).trailer;
    return t ? t : "<none>";
}

// Limits are compared as text, so "1" and "1.0" count as different. A dash means that no text is
// set on that side, which keeps "no limit" apart from a limit of "0".
std::string maxent_form_limit(const DialogArg& a) { return a.as_text() ? a.as_text() : "-"; }

// The steps are pushed before the form is opened, because the edit call returns only once the
// dialog is closed: 1 after OK, 0 after Cancel. The check lambda therefore runs while the dialog
// is up, and the values are tested after the call.
TEST_F(FormsTest, LineShapeDefaultsRecordsAndFractionFollowsShape) {
    int shape = 0, constraints = 1, algorithm = 1;
    double fraction = 0.5, width = 2.0, gwidth = 3.0;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Selection of fit functions");
              // Labels are compared character by character, including trailing blanks and
              // spellings such as "contraints". A change to the form's text needs the same change
              // here.
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "line shape", 1},
                                                   {kDialogDouble, "default line width          ", 5},
                                                   {kDialogDouble, "default fraction/lorentzian ", 5},
                                                   {kDialogCheck, "Apply contraints ", 0},
                                                   {kDialogRadio, "type of algorithm", 40},
                                                   {kDialogDouble, "Relevant half GWIDTH  ", 10}}));
              EXPECT_EQ(maxent_form_choices(d, 0),
                        (std::vector<std::string>{"lorentzian                       ",
                                                  "gaussian                         ",
                                                  "fixed gaussian/lorenztian        ",
                                                  "variable gaussian/lorenztian     "}));
              EXPECT_EQ(maxent_form_choices(d, 4), (std::vector<std::string>{"slow, full correlated paramaters ",
                                                                             "fast, partial correlation        "}));
              EXPECT_EQ(maxent_form_note(d, 1), "Hz");
              // For a number field, extra1 is read as the lower limit and extra2 as the upper one.
              // The width has a lower limit of 0 and no upper limit, while the fraction runs from
              // 0 to 1.0.
              EXPECT_EQ(maxent_form_limit(field(d, 1).extra1), "0");
              EXPECT_EQ(maxent_form_limit(field(d, 1).extra2), "-");
              EXPECT_EQ(maxent_form_note(d, 2), "0..1");
              EXPECT_EQ(maxent_form_limit(field(d, 2).extra1), "0");
              EXPECT_EQ(maxent_form_limit(field(d, 2).extra2), "1.0");
              // The shape came in as 0, a pure lorentzian, so the fraction must be off before
              // anything is clicked.
              EXPECT_FALSE(enabled(d, 2));
              // The table is indexed by choice: only the two mixed shapes, 2 and 3, use a
              // fraction. The order 2, 1, 3, 0 makes the state change on each click (on, off, on,
              // off), so a handler that did nothing would fail at once.
              const bool expected[] = {false, false, true, true};
              for (int choice : {2, 1, 3, 0}) {
                  maxent_form_choose(d, 0, choice);
                  EXPECT_EQ(enabled(d, 2), expected[choice]) << choice;
              }
              // The loop ends on choice 0, so the form is moved to 3 here. OK then has a value to
              // write back that differs from the starting 0.
              maxent_form_choose(d, 0, 3);
          }),
          plat::step_click("OK")});
    EXPECT_EQ(edit_line_shape_defaults(&shape, &fraction, &width, &constraints, &algorithm, &gwidth), 1);
    EXPECT_EQ(shape, 3);

    // Opened on a mixed shape the fraction is on; without the fraction the
    // row is missing and nothing else is switched.
    push({check([](DialogRecord* d) { EXPECT_TRUE(enabled(d, 2)); }), plat::step_click("Cancel")});
    // The shape is still 3 from the OK above. The fraction's state therefore has to come from the
    // value passed in, not from a click.
    EXPECT_EQ(edit_line_shape_defaults(&shape, &fraction, &width, &constraints, &algorithm, &gwidth), 0);
    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "line shape", 1},
                                                   {kDialogDouble, "default line width          ", 5}}));
              // Choice 0 would switch the fraction off in the full form. Here that row does not
              // exist, and the width, now the last row, must stay enabled.
              maxent_form_choose(d, 0, 0);
              EXPECT_TRUE(enabled(d, 1));
          }),
          plat::step_click("Cancel")});
    // A null pointer leaves its row out. Only the shape and the width are passed, so two of the
    // six rows remain.
    EXPECT_EQ(edit_line_shape_defaults(&shape, nullptr, &width, nullptr, nullptr, nullptr), 0);
}

TEST_F(FormsTest, LineShapeDefaults2dSymmetrizationAndJresPeaklistLayouts) {
    int shape = 1, algorithm = 0, mode = 0;
    double widths[2] = {4.0, 5.0};
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Selection of fit functions");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "line shape", 1},
                                                   {kDialogDouble, "default line width/w1       ", 5},
                                                   {kDialogDouble, "default line width/w2       ", 5},
                                                   {kDialogRadio, "type of algorithm", 40}}));
              // The 2D form offers two shapes, not the four of the 1D form, and has no fraction
              // row. The incoming shape 1 must select the second button.
              EXPECT_EQ(maxent_form_choices(d, 0).size(), 2u);
              EXPECT_EQ(checked_choice(d, 0), 1);
              EXPECT_EQ(maxent_form_note(d, 2), "Hz");
          }),
          plat::step_click("OK")});
    EXPECT_EQ(edit_line_shape_defaults_2d(&shape, widths, &algorithm), 1);

    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Selection of symmetrization mode");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "symmetrization mode", 1}}));
              EXPECT_EQ(maxent_form_choices(d, 0),
                        (std::vector<std::string>{"keep left half of peak", "keep right half of peak "}));
              // The mode starts at 0, so the 1 found after OK proves that the click was written
              // back.
              maxent_form_choose(d, 0, 1);
          }),
          plat::step_click("OK")});
    EXPECT_EQ(ask_symmetrization_mode(&mode), 1);
    EXPECT_EQ(mode, 1);

    double cluster = 2.0, coupling = 20.0;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "JRes spectrum peaklist");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogDouble, "cluster peaks ", 5},
                                                   {kDialogDouble, " max coupling ", 5}}));
              EXPECT_EQ(maxent_form_note(d, 1), "Hz");
              EXPECT_EQ(maxent_form_limit(field(d, 1).extra1), "0");
          }),
          plat::step_click("OK")});
    EXPECT_EQ(edit_jres_peaklist(&cluster, &coupling), 1);
}

// Holds one full set of arguments for the line shape properties form. The form gets the addresses
// of these members, so results can be read from the object after open() returns. The starting
// values matter: auto_noise 1 means that the noise level opens disabled, and threshold_mode 0
// means that the noise factor opens enabled.
struct MaxentFormValues {
    float w1 = 10, w2 = 8, fraction = 0.8f, factor = 3.5f;
    int auto_noise = 1, speed = 2, negative = 0, shape = 0, background = 1, precision = 0, threshold_mode = 0;
    double noise = 1.0;
    std::int32_t iterations = 999, threshold = 1;

    // Without the threshold only the mode pointer becomes null; factor and threshold are still
    // passed. The tests expect that null alone to remove the mode row and both of its value rows.
    int open(int dimension, bool with_threshold) {
        return edit_line_shape_properties(dimension, &w1, &w2, &auto_noise, &noise, &speed, &negative, &iterations,
                                          &shape, &background, &precision, &fraction,
                                          with_threshold ? &threshold_mode : nullptr, &factor, &threshold);
    }
};

// These 22 rows end the form in both dimensions, so a field's index is the length of the head plus
// its position here. With the 7-row 1D head, "iterations" is at 7 + 2 = 9, the speed list at 14,
// the automatic noise box at 19 and the noise level at 20. Adding a row here or in a head shifts
// the indices used in the checks. It lives at namespace scope so the lambdas can reach it without
// a capture.
const std::vector<Row> kMaxentIterationRows = {
    {kDialogSeparator, "", 0},
    {kDialogText, "Set MAXENT iteration properties", 0},
    {kDialogInt, "iterations  ", 10},
    {kDialogText, "A fast iteration allows more changes for each iteration step but", 0},
    {kDialogText, "the calculation can become unstable. When running multiple trials,", 0},
    {kDialogText, "individual reliability may be less important than speed. ", 0},
    {kDialogText, "The \"normal\" speed setting if chosen to favour reliable operation.", 0},
    {kDialogList, "speed       ", 15},
    {kDialogText, "The statistical noise level should be automatically determined ", 0},
    {kDialogText, "by MAXENT for the given lineshape. It must be set only if an ", 0},
    {kDialogText, "exact comparison of line shapes is needed. If the noise level ", 0},
    {kDialogText, "is too high the calculation will fail.", 0},
    {kDialogCheck, "", 0},
    {kDialogDouble, "noise level ", 10},
    {kDialogText, "Background signals (broad signals, e.g. protein signals) can ", 0},
    {kDialogText, "cause numerical difficulty. If the program fails to converge ", 0},
    {kDialogText, "try to use a higher background", 0},
    {kDialogList, "background  ", 15},
    {kDialogText, "High precision is needed only if you want to fine-tune the", 0},
    {kDialogText, "line shape. Increased precision leads to some increase in ", 0},
    {kDialogText, "running time.", 0},
    {kDialogCheck, "", 0}};

// The head is taken by value because the shared rows are appended to that copy, leaving the
// constant list untouched. Callers can pass a braced list of rows directly.
std::vector<Row> maxent_rows_with(std::vector<Row> head) {
    head.insert(head.end(), kMaxentIterationRows.begin(), kMaxentIterationRows.end());
    return head;
}

TEST_F(FormsTest, LineShapeProperties1dRecordsThresholdAndNoiseSwitches) {
    MaxentFormValues v;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "MAXENT parameter");
              EXPECT_EQ(rows(d), maxent_rows_with({{kDialogText, "Set line shape properties", 0},
                                                   {kDialogFloat, "linewidth w2 ", 10},
                                                   {kDialogFloat, "lorentz frac.", 10},
                                                   {kDialogRadio, "peak picking theshold", 0},
                                                   {kDialogFloat, "noise factor ", 10},
                                                   {kDialogInt, "threshold    ", 10},
                                                   {kDialogCheck, "", 0}}));
              // The indices up to 6 lie in the 1D head; those from 9 on lie in the shared rows and
              // depend on the head being 7 rows long.
              EXPECT_EQ(maxent_form_note(d, 2), "(1= 100% Lorentz)");
              EXPECT_EQ(maxent_form_limit(field(d, 2).extra2), "1");
              EXPECT_EQ(maxent_form_choices(d, 3), (std::vector<std::string>{"noise factor", "theshold"}));
              EXPECT_EQ(maxent_form_note(d, 4), "(e.g. 3.5)");
              EXPECT_EQ(maxent_form_note(d, 6), " use negative peaks");
              EXPECT_EQ(maxent_form_note(d, 9), "Max number of iterations");
              EXPECT_EQ(maxent_form_limit(field(d, 9).extra1), "1");
              EXPECT_EQ(maxent_form_choices(d, 14),
                        (std::vector<std::string>{"very slow", "slow", "normal", "fast", "very fast"}));
              EXPECT_EQ(maxent_form_note(d, 19), "auto calculate noise level");
              EXPECT_EQ(maxent_form_choices(d, 24), (std::vector<std::string>{"high", "normal", "low", "no"}));
              EXPECT_EQ(maxent_form_note(d, 28), "high precision");
              // Threshold mode 0: only the noise factor; automatic noise: no level.
              EXPECT_TRUE(enabled(d, 4));
              EXPECT_FALSE(enabled(d, 5));
              EXPECT_FALSE(enabled(d, 20));
              // The two threshold fields exclude each other: mode 0 enables the factor, mode 1 the
              // threshold. Going to 1 and back checks that each click updates both fields, not
              // just the one being enabled.
              maxent_form_choose(d, 3, 1);
              EXPECT_FALSE(enabled(d, 4));
              EXPECT_TRUE(enabled(d, 5));
              maxent_form_choose(d, 3, 0);
              EXPECT_TRUE(enabled(d, 4));
              EXPECT_FALSE(enabled(d, 5));
              // The box works in reverse: it starts checked, meaning automatic noise, and clearing
              // it is what enables the noise level.
              maxent_form_toggle(d, 19);
              EXPECT_TRUE(enabled(d, 20));
              maxent_form_toggle(d, 19);
              EXPECT_FALSE(enabled(d, 20));
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(v.open(1, true), 0);
    EXPECT_EQ(v.shape, 2);  // set before the dialog, also after Cancel

    // Without the threshold mode neither threshold field is there.
    v.shape = 0;
    // The shape was put back to 0 first, so the 2 found after OK must have been set by this second
    // call and not left over from the first.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d), maxent_rows_with({{kDialogText, "Set line shape properties", 0},
                                                   {kDialogFloat, "linewidth w2 ", 10},
                                                   {kDialogFloat, "lorentz frac.", 10},
                                                   {kDialogCheck, "", 0}}));
          }),
          plat::step_click("OK")});
    EXPECT_EQ(v.open(1, false), 1);
    EXPECT_EQ(v.shape, 2);
}

// The 2D head gains the w1 width and the shape list but loses the lorentz fraction, so it has 8
// rows, not 7. Noise factor and threshold move to 5 and 6. Opening with mode 1 checks the opposite
// first state from the 1D test: threshold on, factor off.
TEST_F(FormsTest, LineShapeProperties2dShowsW1AndShapeList) {
    MaxentFormValues v;
    v.threshold_mode = 1;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d), maxent_rows_with({{kDialogText, "Set line shape properties", 0},
                                                   {kDialogFloat, "linewidth w1 ", 10},
                                                   {kDialogFloat, "linewidth w2 ", 10},
                                                   {kDialogList, "lineshape    ", 15},
                                                   {kDialogRadio, "peak picking theshold", 0},
                                                   {kDialogFloat, "noise factor ", 10},
                                                   {kDialogInt, "threshold    ", 10},
                                                   {kDialogCheck, "", 0}}));
              EXPECT_EQ(maxent_form_choices(d, 3), (std::vector<std::string>{"lorentz", "gauss"}));
              EXPECT_FALSE(enabled(d, 5));
              EXPECT_TRUE(enabled(d, 6));
          }),
          choose_item(3, 1), plat::step_click("OK")});
    EXPECT_EQ(v.open(2, true), 1);
    // In 2D the shape comes from the list, where item 1 is "gauss". It is not forced to 2 as in
    // the 1D form.
    EXPECT_EQ(v.shape, 1);
}

TEST_F(FormsTest, DeconvolutionExclusionGroupAndFile) {
    int method = 0, exclusion = 0;
    char file[256] = "exclusions.txt";
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Deconvolution");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "Deconvolute by", 1},
                                                   {kDialogRadio, "Exclusions", 0},
                                                   {kDialogFileOpen, "Exclusion file ", 20}}));
              EXPECT_EQ(maxent_form_choices(d, 0),
                        (std::vector<std::string>{"Marquardt          ", "FFT  + Marquardt   ", "LP   + Marquardt   ",
                                                  "JRES + Marquardt   ", "MAXENT ", "MAXENT + Marquardt "}));
              // The file field carries neither of the two extra arguments that other fields use
              // for limits or choices.
              EXPECT_TRUE(field(d, 2).extra1.empty());
              EXPECT_TRUE(field(d, 2).extra2.empty());
              // Method 0, plain Marquardt, and exclusion 0 leave both the exclusion group and the
              // file off at the start.
              EXPECT_FALSE(enabled(d, 1));
              EXPECT_FALSE(enabled(d, 2));
              // A method that allows exclusions enables the group and the file together, although
              // the exclusion choice is still 0 and would not enable the file by itself.
              maxent_form_choose(d, 0, 2);
              EXPECT_TRUE(enabled(d, 1));
              EXPECT_TRUE(enabled(d, 2));
              // The file now follows the exclusion choice.
              maxent_form_choose(d, 1, 1);
              EXPECT_FALSE(enabled(d, 2));
              // Once the exclusion group is clicked, only choice 2 enables the file. The last
              // click decides: method 2 with exclusion 0 had the file on just after the method was
              // chosen, but the same pair has it off after the return to choice 0.
              maxent_form_choose(d, 1, 2);
              EXPECT_TRUE(enabled(d, 2));
              maxent_form_choose(d, 1, 0);
              EXPECT_FALSE(enabled(d, 2));
          }),
          plat::step_click("OK")});
    EXPECT_EQ(edit_deconvolution(&method, &exclusion, file), 1);
    EXPECT_EQ(method, 2);
    EXPECT_EQ(exclusion, 0);

    // The exclusion group decides the file's first state.
    method = 0;
    exclusion = 2;
    push({check([](DialogRecord* d) {
              // The two first states come from different values. Method 0 keeps the group off,
              // while exclusion 2 turns the file on regardless of the method.
              EXPECT_FALSE(enabled(d, 1));
              EXPECT_TRUE(enabled(d, 2));
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(edit_deconvolution(&method, &exclusion, file), 0);
}

TEST_F(FormsTest, MaxentStoreProcnosFollowTheirBoxes) {
    int store_rec = 0, store_mock = 0;
    std::int32_t rec = 998, mock = 999;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "store MAXENT result spectra");
              const std::vector<Row> r = rows(d);
              // This has to be an ASSERT, because the next lines index r[3] and r[9] and would
              // read past the end of a shorter list. It leaves only this lambda; the form still
              // gets its OK click from the next step.
              ASSERT_EQ(r.size(), 10u);
              EXPECT_EQ(r[3], (Row{kDialogInt, "procno for reconstruction data", 10}));
              EXPECT_EQ(r[9], (Row{kDialogInt, "procno for mock data          ", 10}));
              EXPECT_EQ(maxent_form_note(d, 2), " store reconstruction");
              EXPECT_EQ(maxent_form_note(d, 8), " store mock data");
              EXPECT_FALSE(enabled(d, 3));
              EXPECT_FALSE(enabled(d, 9));
              // Box 8 governs field 9 and box 2 governs field 3. Toggling only the mock box checks
              // that the pairs are independent: the reconstruction number must stay off.
              maxent_form_toggle(d, 8);
              EXPECT_FALSE(enabled(d, 3));
              EXPECT_TRUE(enabled(d, 9));
          }),
          plat::step_click("OK")});
    EXPECT_EQ(edit_maxent_store(&store_rec, &rec, &store_mock, &mock), 1);
    EXPECT_EQ(store_rec, 0);
    EXPECT_EQ(store_mock, 1);
}

TEST_F(FormsTest, JresProjectionWidthAndMolfile) {
    std::int32_t points = 16384, procno = 5;
    int mode = 0, verify = 0, noise = 0;
    double width = 1.0;
    char molfile[256] = "a.mol";
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Define details for J-resolved projection");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogInt, "Number of point of projected data ", 10},
                                                   {kDialogInt, "procno for projected data         ", 10},
                                                   {kDialogRadio, "Jres projection modes", 1},
                                                   {kDialogDouble, "average line widh  ", 10},
                                                   {kDialogRadio, "noise handling", 10},
                                                   {kDialogCheck, "", 0},
                                                   {kDialogFileOpen, "name of molfile", 40}}));
              EXPECT_EQ(maxent_form_choices(d, 4), (std::vector<std::string>{"automated noise level estimation",
                                                                             "use current display level"}));
              EXPECT_FALSE(enabled(d, 3));
              // Modes 1 and 2 both use the line width and mode 0 does not. Stepping from 1 to 2
              // checks that the width stays on between them, and the return to 0 that it goes off
              // again.
              maxent_form_choose(d, 2, 1);
              EXPECT_TRUE(enabled(d, 3));
              maxent_form_choose(d, 2, 2);
              EXPECT_TRUE(enabled(d, 3));
              maxent_form_choose(d, 2, 0);
              EXPECT_FALSE(enabled(d, 3));
              // verify came in as 0, so the molfile starts disabled. It follows the unlabelled
              // check box just above it and not the projection mode.
              EXPECT_FALSE(enabled(d, 6));
              maxent_form_toggle(d, 5);
              EXPECT_TRUE(enabled(d, 6));
              maxent_form_toggle(d, 5);
              EXPECT_FALSE(enabled(d, 6));
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(edit_jres_projection(&points, &procno, &mode, &width, &verify, molfile, &noise), 0);

    // Without the mode the width is always on; without the box no molfile.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogDouble, "average line widh  ", 10}}));
              EXPECT_TRUE(enabled(d, 0));
          }),
          plat::step_click("OK")});
    // With only the width passed, its row moves from index 3 to 0, so the checks above address it
    // as field 0. The empty braces stand for having no molfile buffer.
    EXPECT_EQ(edit_jres_projection(nullptr, nullptr, nullptr, &width, nullptr, {}, nullptr), 1);
}

TEST_F(FormsTest, AdvancedPeakPickingOpensOnFftAndSwitchesFields) {
    // The algorithm goes in as 7, yet the first button must be the checked one: the form does not
    // open on the incoming value.
    int algorithm = 7, shape = 0, exclude = 0, window = 1, show = 0;
    double fraction = 0.5, half = 1.0, from = 0.5, to = 2.0;
    std::int32_t steps = 4;
    char protocol[256] = "protocol.txt";
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Advanced 1D peak picking");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "Algorithm", 1},
                                                   {kDialogRadio, "Lineshape", 1},
                                                   {kDialogDouble, "Half line width from     ", 10},
                                                   {kDialogDouble, "Half line width to       ", 10},
                                                   {kDialogInt, "Number of steps          ", 10},
                                                   {kDialogDouble, "lorentz / gauss fraction ", 10},
                                                   {kDialogCheck, "exclude areas (solvent)  ", 0},
                                                   {kDialogFileSave, "protocol ", 30},
                                                   {kDialogRadio, "Window function", 0},
                                                   {kDialogCheck, "Show result spectra      ", 10}}));
              EXPECT_EQ(checked_choice(d, 0), 0);
              EXPECT_EQ(maxent_form_choices(d, 8).size(), 8u);
              EXPECT_TRUE(enabled(d, 2));
              EXPECT_FALSE(enabled(d, 5));  // Lorentz shape
              // Shape 2 is the one that needs the lorentz / gauss fraction, so picking it enables
              // row 5, which was off for shape 0.
              maxent_form_choose(d, 1, 2);
              EXPECT_TRUE(enabled(d, 5));
              maxent_form_choose(d, 0, 1);  // LP: no range, no shape, window on
              EXPECT_FALSE(enabled(d, 1));
              EXPECT_FALSE(enabled(d, 2));
              EXPECT_FALSE(enabled(d, 3));
              EXPECT_TRUE(enabled(d, 4));
              EXPECT_TRUE(enabled(d, 8));
              // Algorithm 3 switches the window function off again, so that row does not simply
              // stay on once the start algorithm is left.
              maxent_form_choose(d, 0, 3);
              EXPECT_FALSE(enabled(d, 8));
              // Going back to 0 must bring back the width range that algorithm 1 had switched off.
              maxent_form_choose(d, 0, 0);
              EXPECT_TRUE(enabled(d, 3));
          }),
          plat::step_click("OK")});
    EXPECT_EQ(edit_advanced_peak_picking_1d(&algorithm, &shape, &fraction, &half, &exclude, &from, &to, &steps,
                                            protocol, &window, &show),
              1);
    EXPECT_EQ(algorithm, 0);
    // The shape keeps the 2 chosen earlier, although its group was disabled for a while by the
    // change of algorithm. Disabling a field does not reset its value.
    EXPECT_EQ(shape, 2);

    algorithm = -1;
    push({check([](DialogRecord* d) {
              // With no range or step pointers, one "Half line width" row replaces the from, to
              // and steps rows. In the first call the single width was passed as well but got no
              // row, because the range took its place.
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "Algorithm", 1},
                                                   {kDialogRadio, "Lineshape", 1},
                                                   {kDialogDouble, "Half line width          ", 10},
                                                   {kDialogDouble, "lorentz / gauss fraction ", 10},
                                                   {kDialogCheck, "exclude areas (solvent)  ", 0}}));
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(edit_advanced_peak_picking_1d(&algorithm, &shape, &fraction, &half, &exclude, nullptr, nullptr,
                                            nullptr, {}, nullptr, nullptr),
              0);
    // The value went in as -1 and the form was cancelled, so this 0 is set by the call itself and
    // not by OK. Callers cannot count on Cancel leaving the algorithm as it was.
    EXPECT_EQ(algorithm, 0);
}

}  // namespace
