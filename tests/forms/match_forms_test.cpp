// Option forms of the match, verification and peak-import commands and of
// the measurement, quantification and covariance commands.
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
using Strings = std::vector<std::string>;

// Choice indices double as the stored values. Index 3, "select peaks", exists in this longer list
// alone, so a stored 3 has no matching choice when the shorter list below is shown.
const Strings kMfPeakSelExtended = {"use all peaks", "use annotated peaks only", "use non-annotated peaks only",
                                    "select peaks"};
// Not simply the longer list without its last entry: the third text ends with a blank here. The
// test compares the whole vector with the choices of the form, so that blank counts.
const Strings kMfPeakSel = {"use all peaks", "use annotated peaks only", "use non-annotated peaks only "};
// The texts also serve as click targets, as in step_click("at least one peak "), so a changed
// blank in the form has to be followed both here and in that step.
const Strings kMfFindRule = {"at least one peak ", "all peaks in master spectrum must be found in test spectra ",
                             "all peaks in test spectra must be found in master spectrum "};
const Strings kMfFormats = {"# w1-ppm  w2-ppm name   e.g. # 7.53 3.68 HN ALA10   ",
                            "name;w2-ppm;w1-ppm;     e.g. HN ALA 10; 3.68;7.53;  ",
                            "w1-ppm w2-ppm name      e.g. 7.53 3.68 HN ALA10     "};
// Index 2, 'merge', is the choice that enables the shift rows of the import form. Indices 0 and 1
// disable them.
const Strings kMfTransfer = {"Transfer mode = 'overwrite'                   ",
                             "Transfer mode = 'append'                      ",
                             "Transfer mode = 'merge'                       "};
// The order of the choices is not the order of the stored codes. Index 0 stores 1, index 2 belongs
// to 512 and index 3 stores 256, so a code must be mapped and cannot be used as an index.
const Strings kMfMatchModes = {"positional match   (1D, 2D,  use if signal don't shift)  ",
                               "J-resolved match   (2D JRES, use if signal don't shift   ",
                               "peak list match    (1D, 2D)                              ",
                               "sub spectra match  (1D, us if signals shift)             "};
// Indices 1 and 2 both project and so both enable the box that sets the match to zero. Index 0
// disables it.
const Strings kMfProjection = {"no projection (if signals shift significantly)       ",
                               "project 2->1 (e.g. master=mixture, series=compounds) ",
                               "project 1->2 (e.g. master=compound, series=mixtures) "};
// Index 2 alone enables the row for the user defined level. The interactive choice at index 3
// leaves that row disabled, just as the first two do.
const Strings kMfMasterNoise = {"take spectrum as is                 ", "automated noise level estimation    ",
                                "apply user defined noise level      ", "define noise level interactively    "};
const Strings kMfOtherNoise = {"take spectra as they are            ", "automated noise level estimation    "};
// Index 2 enables the file row of the exclusions. Editing them, index 1, needs no file and
// disables it.
const Strings kMfExclusions = {"no exclusions", "edit exclusions", "load exclusions from file"};
const Strings kMfNoiseRef = {"don't use any noise level             ", "calculate noise level automatically   ",
                             "calculate noise level from ref signal ", "define noise level interactively      "};
// The choices for the other spectra, without the interactive one. The verification form uses the
// same three, and there index 2 enables the rows of the reference signal.
const Strings kMfNoiseRefShort = {"don't use any noise level             ",
                                  "calculate noise level automatically   ",
                                  "calculate noise level from ref signal "};
// Each of the two active choices opens its own file row: index 1 the list at record 16, index 2
// the results at record 17. Index 0 disables both.
const Strings kMfMsVerification = {"do not use MS verification                           ",
                                   "verify MS spectra from list (see VEXA manual)        ",
                                   "import extern MS results from list (see VEXA manual) "};
// Index 3 is the one choice that enables the pattern file row. The other three take their pattern
// from elsewhere and disable it.
const Strings kMfPatternSource = {"calculate from reference spectra        ",
                                  "take pre-calculated reference pattern   ",
                                  "select from patterns in memory (if any) ",
                                  "select from arbitrary pattern file      "};
const Strings kMfMissing = {"allow missing signals            ", "set match to 0 if missing signal "};

// True for equal values and for direct neighbours among the floats, in either direction, because
// nextafter steps from a towards b. A NaN on either side gives false.
bool mf_within_ulp(float a, float b) { return a == b || std::nextafter(a, b) == b; }

// An enable text such as "0:{2-} 1:{2-} 2:{2+}" reads as choice, then the record index with - for
// disabled or + for enabled. Here find rule 2 enables the missing peaks row, and rules 0 and 1
// disable it. The last two arguments of the call are the number of dimensions, which sets the
// count of shift rows, and the flag for the extended selection.
TEST_F(FormsTest, PeakMatchOptionsFindRuleGatesMissingPeaksAndDimensionSetsShiftRows) {
    float shifts[2] = {0.02f, 0.3f};
    std::int32_t missing = 4;
    int find = 2;
    int intensity = 1;
    int selection = 3;
    push({expect_layout("Matching peak lists",
                        {{kDialogRadio, "select peaks to match (master spectrum)", "", 1, "", "", kMfPeakSelExtended},
                         {kDialogRadio, "find ", "", 0, "", "", kMfFindRule, "0:{2-} 1:{2-} 2:{2+}"},
                         {kDialogInt, "allowed number of missing peaks (test spectrum) ", "", 3, "0", "100"},
                         {kDialogCheck, "include peak intensity matching ?               ", "", 1},
                         {kDialogFloat, "allowed peak shifts in w1         ", "ppm", 8, "0", "1000"},
                         {kDialogFloat, "allowed peak shifts in w2         ", "ppm", 8, "0", "1000"},
                         {}}),
          check([](DialogRecord* d) {
              // The form must open on the stored values: selection 3 checks the fourth choice, and
              // find rule 2 has already enabled the missing peaks row before any click.
              EXPECT_EQ(checked_choice(d, 0), 3);
              EXPECT_TRUE(enabled(d, 2));
          }),
          plat::step_click("at least one peak "), check([](DialogRecord* d) { EXPECT_FALSE(enabled(d, 2)); }),
          ok()});
    // The script is queued first because the form opens, plays the steps and closes inside this
    // call. The result is 1 after OK and 0 after Cancel.
    EXPECT_EQ(edit_peak_match_options(shifts, &missing, &find, &intensity, &selection, 2, 1), 1);
    EXPECT_EQ(find, 0);
    // No step touched the selection, so OK has to write back the value it opened with.
    EXPECT_EQ(selection, 3);

    // Without the extended flag "select peaks" is no choice: it opens on the first.
    push({check([](DialogRecord* d) {
              // Two radio groups, the number, the box and one shift row make 5. The empty record
              // that ends a layout list is not counted by rows().
              EXPECT_EQ(rows(d).size(), 5u);  // one shift row
              // With one dimension the label names no axis, unlike the "in w1" and "in w2" rows of
              // the form with two.
              EXPECT_EQ(rows(d)[4], (Row{kDialogFloat, "allowed peak shifts               ", 8}));
              EXPECT_EQ(form_layout::recs(d)[0].choices, kMfPeakSel);
              EXPECT_EQ(checked_choice(d, 0), 0);
          }),
          cancel()});
    EXPECT_EQ(edit_peak_match_options(shifts, &missing, &find, &intensity, &selection, 1, 0), 0);
    // The selection is 0 although the form was cancelled: a stored 3 that does not fit the short
    // list is reset in the caller's variable, whatever button closes the form. The other values
    // are not checked here.
    EXPECT_EQ(selection, 0);
}

// The enable entries hold record indices, so they move with the rows in front of them. Without the
// file and format rows the transfer group is record 0 and gates record 1. With them it is record 2
// and gates records 3 and 4. Both forms must carry entries that fit their own layout.
TEST_F(FormsTest, ImportPeaksRowsFollowFileNameAndAxes) {
    int format = 1;
    int transfer = 0;
    float shifts[2] = {0.01f, 0.1f};
    int verify = 0;
    // Without a file name: no file or format rows; one axis: one row, no box.
    push({expect_layout("Import TESSLAN masterlist of current spectrum",
                        {{kDialogRadio, "Transfer mode ", "", 1, "", "", kMfTransfer, "0:{1-} 1:{1-} 2:{1+}"},
                         {kDialogFloat, "allowed shift of w1", "ppm", 5, "0", "1000"},
                         {}}),
          ok()});
    // The empty path argument is what selects the masterlist title and leaves out the file rows.
    // The verify pointer is passed but gets no row in this form.
    EXPECT_EQ(edit_import_peaks({}, &format, &transfer, shifts, 1, &verify), 1);

    // A path in the buffer switches to the text file form. The buffer has the full kFormPathSize
    // because the file row edits the path in place.
    char file[kFormPathSize] = "/tmp/peaks.txt";
    // expect_enabled takes the rows to look at and then those among them that must be enabled.
    // Transfer 0 leaves just the verify box, row 5. 'merge' adds the shift rows 3 and 4, and going
    // back to 'append' must disable them again, which shows that the entries work in both
    // directions.
    push({expect_layout("Import peaks from a text file",
                        {{kDialogFileOpen, "file name ", "", 40},
                         {kDialogRadio, "Possible formats", "", 1, "", "", kMfFormats},
                         {kDialogRadio, "Transfer mode ", "", 1, "", "", kMfTransfer, "0:{3- 4-} 1:{3- 4-} 2:{3+ 4+}"},
                         {kDialogFloat, "allowed shift of w1", "ppm", 5, "0", "1000"},
                         {kDialogFloat, "allowed shift of w2", "ppm", 5, "0", "1000"},
                         {kDialogCheck, "", "verify peaks", 1},
                         {}}),
          expect_enabled({3, 4, 5}, {5}), plat::step_click(kMfTransfer[2]), expect_enabled({3, 4, 5}, {3, 4, 5}),
          plat::step_click(kMfTransfer[1]), expect_enabled({3, 4, 5}, {5}), toggle(5), ok()});
    EXPECT_EQ(edit_import_peaks(file, &format, &transfer, shifts, 2, &verify), 1);
    // The last click counts: 'merge' was chosen on the way, but 'append', index 1, was checked
    // when OK came.
    EXPECT_EQ(transfer, 1);
    EXPECT_EQ(verify, 1);
}

// Runs four small forms in a row, each with its own script. The first two check the layout alone;
// the strip and topology forms also retype a value beyond the limit of its row and expect the
// stored result to be the limit, not the typed number and not the old value.
TEST_F(FormsTest, AssignmentTransferAndSmallMatchFormsLayout) {
    int a = 0, p = 1, o = 0;
    float w1 = 0.1f, w2 = 0.02f;
    push({expect_layout("Transferring assignments:",
                        {{kDialogFloat, "allowed variation of w1 position (ppm)    ", "ppm", 6, "0", "10000"},
                         {kDialogFloat, "allowed variation of w2 position (ppm)    ", "ppm", 6, "0", "10000"},
                         {kDialogCheck, "Transfer best match if ambiguities        ", "", 1},
                         {kDialogCheck, "Allow partial transfers of names          ", "", 1},
                         {kDialogCheck, "Overwrite existing annotations            ", "", 1},
                         {}}),
          ok()});
    EXPECT_EQ(edit_assignment_transfer(&a, &p, &o, &w1, &w2), 1);

    // Both paths start empty, which does not drop the rows: this form shows its two file rows for
    // empty buffers too.
    char prediction[kFormPathSize] = "";
    char exclusion[kFormPathSize] = "";
    push({expect_layout("Define input for matching shift predictions",
                        {{kDialogFileOpen, "name of file with shift predictions", "", 40},
                         {kDialogFileOpen, "name of file with exclusion areas  ", "", 40},
                         {}}),
          cancel()});
    EXPECT_EQ(ask_shift_prediction_file(prediction, exclusion), 0);

    // The strip sizes are limited to 128 rows.
    std::int32_t first = 1, last = 500, per_strip = 4, min_shift = 2;
    // The script is built in pieces because retype gives several steps for one entry, which have
    // to sit between the layout check and OK. The layout check goes first, while the values are
    // still those passed in.
    std::vector<plat::ScriptStep> steps = {
        expect_layout("Set parameters for the LC NMR", {{kDialogInt, "first row               ", "rows", 10},
                                                         {kDialogInt, "last row                ", "rows", 10},
                                                         {kDialogInt, "number of rows per strip", "rows", 10, "1", "128"},
                                                         {kDialogInt, "minimum shift of strips ", "rows", 10, "1", "128"},
                                                         {}})};
    // Row 2 is the number of rows per strip, with the limits 1 to 128. Rows 0 and 1 carry no
    // limits in their records, so a last row of 500 is a plain input.
    for (auto& s : retype(2, "200")) steps.push_back(s);
    steps.push_back(ok());
    push(steps);
    EXPECT_EQ(edit_lc_nmr_strips(&first, &last, &per_strip, &min_shift), 1);
    // The typed 200 is cut to the upper limit of 128 and the form still closes with OK, so a
    // caller gets a value in range and no error.
    EXPECT_EQ(per_strip, 128);

    // The diagonal shift is limited to 1000; the noise row needs its variable.
    float diagonal = 0.05f;
    // The noise level is optional. Its address gives the second row of the form, and a null
    // pointer leaves that row out.
    std::int32_t noise = 100;
    steps = {expect_layout("Set parameters for the topology match",
                           {{kDialogFloat, "allowed shift of diagonal resonances", "ppm", 10, "0.0", "1000.0"},
                            {kDialogInt, "noise level of the mixture spectrum ", "", 10, "0", "100000000"},
                            {}})};
    // Row 0 is the diagonal shift with the upper limit 1000.0, so the typed 2000 must come back as
    // 1000.
    for (auto& s : retype(0, "2000")) steps.push_back(s);
    steps.push_back(ok());
    push(steps);
    EXPECT_EQ(edit_topology_match(&diagonal, &noise), 1);
    EXPECT_FLOAT_EQ(diagonal, 1000.0f);
    // With a null noise pointer the diagonal shift is the one row left.
    push({check([](DialogRecord* d) { EXPECT_EQ(rows(d).size(), 1u); }), cancel()});
    EXPECT_EQ(edit_topology_match(&diagonal, nullptr), 0);
}

// The caller's variable holds a code while the form works with choice indices. The code is mapped
// to an index on opening and back to a code on OK. A code without a choice opens on index 0, and
// OK then stores the code of that choice, so the unknown code is lost. After Cancel the variable
// keeps its old code.
TEST_F(FormsTest, MatchModeCodesMapToChoicesAndBackOnlyAfterOk) {
    const Strings short_modes = {"automated positional matches    ", "match based on spectral pattern "};
    struct Case {
        int code;
        int opens;
    };
    // 128 opens the second choice and comes back as 128. 7 belongs to no choice, opens the first
    // and comes back as 1. 1 is the code of the first choice and stays as it is.
    for (const Case c : {Case{128, 1}, Case{7, 0}, Case{1, 0}}) {
        // Names the code in a failure message, since the three cases share the same checks.
        SCOPED_TRACE(c.code);
        int mode = c.code;
        push({expect_layout("Select match mode", {{kDialogRadio, "available match options", "", 1, "", "", short_modes},
                                                   {}}),
              check([c](DialogRecord* d) { EXPECT_EQ(checked_choice(d, 0), c.opens); }), ok()});
        EXPECT_EQ(select_match_options(&mode), 1);
        // No choice is clicked in the loop, so this is the pure round trip from code to index and
        // back.
        EXPECT_EQ(mode, c.opens == 1 ? 128 : 1);
    }
    int mode = 128;
    // Clicks the other choice before Cancel. Without that click an unchanged 128 would not prove
    // that Cancel drops the entry.
    push({plat::step_click(short_modes[0]), cancel()});
    EXPECT_EQ(select_match_options(&mode), 0);
    EXPECT_EQ(mode, 128);

    // The match source: code 4 is no choice (opens the first, stores 1).
    int source = 1;
    int region = 0;
    char pattern[kFormPathSize] = "";
    // The method group of the next form is record 1, behind the source group. Region starts at 0,
    // so the pattern file row must open disabled.
    mode = 4;
    push({expect_layout("Select match mode",
                        {{kDialogRadio, "select spectra source", "", 1, "", "",
                          Strings{"use active spectrum/spectra", "select other spectra from disk"}},
                         {kDialogRadio, "available match options", "", 1, "", "", kMfMatchModes},
                         {kDialogCheck, "", "apply match only in specified regions (pattern)", 1, "", "", {},
                          "0:{3-} 1:{3+}"},
                         {kDialogFileOpen, "pattern file ", "", 30},
                         {}}),
          check([](DialogRecord* d) {
              EXPECT_EQ(checked_choice(d, 1), 0);
              EXPECT_FALSE(enabled(d, 3));
          }),
          ok()});
    EXPECT_EQ(edit_match_source(&mode, &source, &region, pattern), 1);
    EXPECT_EQ(mode, 1);
    // 512 opens choice 2 and the later click on choice 3 stores 256, which shows that the mapping
    // goes by a table of codes and not by growing numbers.
    mode = 512;
    // Null pointers for source and region and an empty pattern argument remove their rows, so the
    // method group moves from record 1 to record 0.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d).size(), 1u);  // the method group alone
              EXPECT_EQ(checked_choice(d, 0), 2);
          }),
          plat::step_click(kMfMatchModes[3]), cancel()});
    EXPECT_EQ(edit_match_source(&mode, nullptr, nullptr, {}), 0);
    EXPECT_EQ(mode, 512);
    // The same click as in the cancelled run, now confirmed. The pair shows that the button alone
    // decides whether the code is written.
    push({plat::step_click(kMfMatchModes[3]), ok()});
    EXPECT_EQ(edit_match_source(&mode, nullptr, nullptr, {}), 1);
    EXPECT_EQ(mode, 256);
}

// The number of dimensions sets how many borders are shown: four for 2D and two for 1D. The
// records behind them move up by two, so the source group is record 5 in the first form and record
// 3 in the second. Its enable entries must move too, from the file row at 6 to the one at 4.
TEST_F(FormsTest, DefineParametersMapsPatternSourceAndShowsNoiseArea) {
    float area[4] = {10.0f, 9.5f, 1.0f, 2.0f};
    int source = 3;
    int missing = 1;
    char pattern[kFormPathSize] = "";
    push({expect_layout("Define parameters",
                        {{kDialogText, "define noise area"},
                         {kDialogFloat, "left border   ", "ppm", 8},
                         {kDialogFloat, "right border  ", "ppm", 8},
                         {kDialogFloat, "bottom border ", "ppm", 8},
                         {kDialogFloat, "top border    ", "ppm", 8},
                         {kDialogRadio, "source of spectral pattern", "", 0, "", "", kMfPatternSource,
                          "0:{6-} 1:{6-} 2:{6-} 3:{6+}"},
                         {kDialogFileOpen, "name of pattern file", "", 40},
                         {kDialogRadio, "handle missing signals", "", 0, "", "", kMfMissing},
                         {}}),
          check([](DialogRecord* d) {
              // Source 3 is the choice for an arbitrary file, so the file row has to be enabled on
              // opening.
              EXPECT_EQ(checked_choice(d, 5), 3);
              EXPECT_TRUE(enabled(d, 6));
          }),
          plat::step_click(kMfPatternSource[1]), ok()});
    EXPECT_EQ(edit_define_parameters(2, area, &source, pattern, &missing), 1);
    EXPECT_EQ(source, 1);

    // 7 lies outside the four choices, which is the case where the form has to fall back to the
    // first one.
    source = 7;
    push({check([](DialogRecord* d) {
              // One heading, two borders, the source group, the file row and the group for missing
              // signals make 6.
              EXPECT_EQ(rows(d).size(), 6u);  // 1D: two borders
              EXPECT_EQ(checked_choice(d, 3), 0);
              EXPECT_FALSE(enabled(d, 4));
          }),
          cancel()});
    EXPECT_EQ(edit_define_parameters(1, area, &source, pattern, &missing), 0);
    // The fallback to choice 0 is for display: Cancel leaves the 7 in place. The selection in the
    // peak match form behaves differently and is reset even on Cancel.
    EXPECT_EQ(source, 7);
    // A null source drops the source group together with its file row, so the group for missing
    // signals follows the heading and two borders directly, as record 3.
    push({check([](DialogRecord* d) { EXPECT_EQ(rows(d)[3], (Row{kDialogRadio, "handle missing signals", 0})); }),
          ok()});
    EXPECT_EQ(edit_define_parameters(1, area, nullptr, {}, &missing), 1);
}

// Three independent groups each gate one row: projection gates record 1, master noise record 4 and
// exclusions record 7. The test leaves out the projection rows and then the exclusion rows, to
// show that the remaining entries still point to the right records.
TEST_F(FormsTest, MatchProjectionNoiseEnablesFollowTheRecordsAsBuilt) {
    int projection = 0, zero = 0, line_shape = 1, master = 0, other = 1, exclusion = 0;
    std::int32_t level = 1000;
    char file[kFormPathSize] = "";
    // The three gating groups start at 0, so rows 1, 4 and 7 open disabled. Picking projection 1
    // must enable row 1 and leave the other two alone.
    push({expect_layout("Select match details",
                        {{kDialogRadio, "Projection options", "", 1, "", "", kMfProjection, "0:{1-} 1:{1+} 2:{1+}"},
                         {kDialogCheck, "", "set match to zero if no intensity in projected region", 1},
                         {kDialogCheck, "", "use line shapes (recommended for component analysis) ", 1},
                         {kDialogRadio, "Noise options / master spectrum", "", 1, "", "", kMfMasterNoise,
                          "0:{4-} 1:{4-} 2:{4+} 3:{4-}"},
                         {kDialogInt, "User defined noise level", "", 10, "0"},
                         {kDialogRadio, "Noise options / other spectra", "", 1, "", "", kMfOtherNoise},
                         {kDialogRadio, "Exclusions", "", 0, "", "", kMfExclusions, "0:{7-} 1:{7-} 2:{7+}"},
                         {kDialogFileOpen, "Exclusions", "", 40},
                         {}}),
          expect_enabled({1, 4, 7}, {}), pick(0, 1), expect_enabled({1, 4, 7}, {1}), ok()});
    EXPECT_EQ(edit_match_projection_noise(&projection, &zero, &line_shape, &master, &level, &other, &exclusion, file,
                                          0),
              1);
    EXPECT_EQ(projection, 1);

    // Without projection the noise rows come first; the entries still reach
    // the user noise level and the exclusion file.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d)[0].label, "Noise options / master spectrum");
              EXPECT_EQ(rows(d).size(), 5u);
          }),
          expect_enabled({1, 4}, {}), pick(0, 2), pick(3, 2), expect_enabled({1, 4}, {1, 4}), pick(3, 1),
          expect_enabled({1, 4}, {1}), ok()});
    // The three null pointers remove records 0 to 2. The user level moves from 4 to 1 and the
    // exclusion file from 7 to 4, which are the rows the script looks at.
    EXPECT_EQ(edit_match_projection_noise(nullptr, nullptr, nullptr, &master, &level, &other, &exclusion, file, 1), 1);
    // Master noise was picked once and stays at 2, which kept the level row enabled to the end.
    // The exclusions went from 2 to 1, and that last pick disabled the file row again.
    EXPECT_EQ(master, 2);
    EXPECT_EQ(exclusion, 1);

    // Without the exclusion mode the two exclusion rows are left out.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d).size(), 6u);
              EXPECT_EQ(rows(d)[5].label, "Noise options / other spectra");
          }),
          cancel()});
    // The null exclusion pointer goes with an empty path. The projection pointers are back, so
    // three projection rows and three noise rows remain.
    EXPECT_EQ(edit_match_projection_noise(&projection, &zero, &line_shape, &master, &level, &other, nullptr, {}, 0),
              0);
}

// Region source 1 takes the regions from a pattern, for which the coupling and line width rows, 6
// and 7, are disabled. The order of the arguments is not the order of the rows: the shift limits
// are passed before the coupling and line width but shown after them, so a new caller should match
// by name.
TEST_F(FormsTest, MatchUsageRegionSourceGatesCouplingAndLineWidth) {
    int use = 0, master = 1, region = 1, other = 0;
    float pct = 5, maxs = 0.1f, mins = 0.01f, pos = 0, coup = 20, lw = 1;
    push({expect_layout("Details for subspectrum match",
                        {{kDialogRadio, "How to use the spectra", "", 1, "", "",
                          Strings{"test if master is in other spectra    ", "test if other spectra are in master   "}},
                         {kDialogRadio, "Noise options / master spectrum", "", 1, "", "", kMfNoiseRef},
                         {kDialogRadio, "Noise options / other spectra", "", 1, "", "", kMfNoiseRefShort},
                         {kDialogFloat, "Percentage of reference signal           ", "%", 8},
                         {kDialogFloat, "resonace position of reference signal    ", "", 8},
                         {kDialogRadio, "spectral refions to be used", "", 1, "", "",
                          Strings{"take regions from complete spectrum   ", "take regions from a spectral pattern  "},
                          "0:{6+ 7+} 1:{6- 7-}"},
                         {kDialogFloat, "maximum expected coupling                ", "Hz", 8, "0", "100"},
                         {kDialogFloat, "minimum expected line width              ", "Hz", 8, "0", "100"},
                         {kDialogFloat, "maximum allowed shift of resonances      ", "ppm (+/-)", 8, "0", "100"},
                         {kDialogFloat, "minimum expected shift of resonances     ", "ppm (+/-)", 8},
                         {}}),
          expect_enabled({6, 7}, {}), ok()});
    EXPECT_EQ(edit_match_usage(&use, &master, &region, &other, &pct, &maxs, &mins, &pos, &coup, &lw), 1);
    // A null minimum shift drops the last of the ten rows. Nothing follows it, so the region
    // entries for rows 6 and 7 stay valid without a change.
    push({check([](DialogRecord* d) { EXPECT_EQ(rows(d).size(), 9u); }), cancel()});
    EXPECT_EQ(edit_match_usage(&use, &master, &region, &other, &pct, &maxs, nullptr, &pos, &coup, &lw), 0);
}

// Two groups act on the same rows. The noise group gates the reference rows 1 and 2 and the whole
// concentration part, 10 to 12, while the concentration group at 10 gates 11 and 12 itself.
// Headings and separators count as records, which is why the indices run up to 17. The picks go in
// this order because noise choice 2 first enables group 10, which the next pick uses.
TEST_F(FormsTest, VerificationOptionsNoiseAndConcentrationGroupsReachTheirRows) {
    int noise = 0, basis = 0, conc = 0, ms = 0;
    float pct = 10, pos = 0, maxs = 0.1f, mins = 0.01f;
    std::int32_t scaffold = 0;
    double mult = 1;
    char results[kFormPathSize] = "";
    char list[kFormPathSize] = "";
    const Strings conc_choices = {"don't calculate concentrations ", "automatic calculation          "};
    push({expect_layout(
              "Details used for verification",
              {{kDialogRadio, "Noise options", "", 1, "", "", kMfNoiseRefShort,
                "0:{1- 2- 10- 11- 12-} 1:{1- 2- 10- 11- 12-} 2:{1+ 2+ 10+ 11+ 12+}"},
               {kDialogFloat, "percentage of reference signal           ", "%", 8},
               {kDialogFloat, "resonance position of reference signal   ", "ppm", 8},
               {kDialogRadio, "verification based on", "", 1, "", "",
                Strings{"shift prediction match ", "peak list match        "}},
               {kDialogFloat, "maximum allowed shift of resonances      ", "ppm (+/-)", 8, "0", "100"},
               {kDialogFloat, "minimum expected shift of resonances     ", "ppm (+/-)", 8, "0", "100"},
               {kDialogSeparator},
               {kDialogText, "Info on calculating concentrations:"},
               {kDialogText, "concentration = m * integral (scaffold) / integral (ref signal)"},
               {kDialogText, "    "},
               {kDialogRadio, "Calculation of concentrations ", "", 1, "", "", conc_choices, "0:{11- 12-} 1:{11+ 12+}"},
               {kDialogInt, "use which scaffold signal ? (0,1,2,...)  ", "", 10, "0"},
               {kDialogDouble, "multiplicator (m) to get concentration   ", "mM", 10},
               {kDialogSeparator},
               {kDialogText, "MS verification can be performed or imported "},
               {kDialogRadio, "", "", 1, "", "", kMfMsVerification, "0:{16- 17-} 1:{16+ 17-} 2:{16- 17+}"},
               {kDialogFileOpen, "text file containing list  ", "", 40},
               {kDialogFileOpen, "file containing MS results ", "", 40},
               {}}),
          expect_enabled({1, 2, 10, 11, 12, 16, 17}, {}), pick(0, 2), pick(10, 1), pick(15, 2),
          expect_enabled({1, 2, 10, 11, 12, 16, 17}, {1, 2, 10, 11, 12, 17}), ok()});
    EXPECT_EQ(edit_verification_options(&noise, &pct, &pos, &maxs, &mins, &basis, &conc, &scaffold, &mult, &ms,
                                        results, list),
              1);
    // Each of the three picked groups has to reach its own variable: record 0 the noise mode,
    // record 10 the concentration mode and record 15 the MS mode.
    EXPECT_EQ(noise, 2);
    EXPECT_EQ(conc, 1);
    EXPECT_EQ(ms, 2);

    // Without rows 4 to 6 the same records are meant.
    noise = 0;
    conc = 0;
    // The groups are set back to 0 first, so the gated rows open disabled again. Three records
    // less in front turn 10, 11 and 12 into 7, 8 and 9, while 1 and 2 lie before the gap and keep
    // their numbers. The enable text has to show just that shift.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d)[7].label, "Calculation of concentrations ");
              EXPECT_EQ(form_layout::recs(d)[0].enables, "0:{1- 2- 7- 8- 9-} 1:{1- 2- 7- 8- 9-} 2:{1+ 2+ 7+ 8+ 9+}");
          }),
          expect_enabled({1, 2, 7, 8, 9}, {}), cancel()});
    // The null pointers are those of the maximum shift and of the basis of the verification.
    // Cancel returns 0.
    EXPECT_EQ(edit_verification_options(&noise, &pct, &pos, nullptr, &mins, nullptr, &conc, &scaffold, &mult, &ms,
                                        results, list),
              0);
}

// The integral change is a fraction for the caller but a percentage in the form, so 0.25 has to
// appear as 25. The limits 0 and 100 of that row are in percent as well. The form is cancelled, so
// what is tested is the display and that the caller's fraction survives it.
TEST_F(FormsTest, ScaffoldVerificationShowsIntegralChangeInPercent) {
    char list[kFormPathSize] = "";
    char folder[kFormPathSize] = "/tmp";
    float pct = 10, pos = 0, maxs = 0.1f, mins = 0.01f, change = 0.25f, min_conc = 0.5f;
    int disappear = 0, ref = 1, min_flag = 0;
    double amount = 2;
    // The null pointer ends the list of signal names, as no count is passed. Two names give the
    // two choices of the drop-down.
    const char* const refs[] = {"signal 1", "signal 2", nullptr};
    push({expect_layout("Details used for verification",
                        {{kDialogFileOpen, "file containing spectra list  ", "", 40},
                         {kDialogFloat, "percentage of reference signal           ", "%", 8},
                         {kDialogFloat, "resonance position of reference signal   ", "ppm", 8},
                         {kDialogSeparator},
                         {kDialogText, "scaffold marker signals (must occur in product spectra)"},
                         {kDialogFloat, "maximum allowed shift of resonances      ", "ppm (+/-)", 8, "0", "100"},
                         {kDialogFloat, "minimum expected shift of resonances     ", "ppm (+/-)", 8, "0", "100"},
                         {kDialogFloat, "maximum allowed integral changes         ", "%", 8, "0", "100"},
                         {kDialogSeparator},
                         {kDialogText, "additional rules for verification"},
                         {kDialogCheck, "", "define signals which must diappear in products", 0},
                         {kDialogSeparator},
                         {kDialogText, "Concentration calculation based on reference signal"},
                         {kDialogList, "use which scaffold signal ?              ", "", 8, "", "",
                          Strings{"signal 1", "signal 2"}},
                         {kDialogDouble, "set reference to                         ", "mmol", 8},
                         {kDialogCheck, "", "check for minimum concentration", 0, "", "", {}, "0:{16-} 1:{16+}"},
                         {kDialogFloat, "minimum concentration                    ", "mmol", 8},
                         {kDialogFolder, "result output folder          ", "", 40},
                         {}}),
          check([](DialogRecord* d) {
              // Record 7 is the integral change, counted with the separator and heading at 3 and
              // 4. Record 16 is the minimum concentration, disabled because its box at 15 starts
              // unchecked.
              EXPECT_EQ(text_of(d, 7), "25");
              EXPECT_FALSE(enabled(d, 16));
          }),
          cancel()});
    EXPECT_EQ(edit_scaffold_verification(list, folder, &pct, &pos, &maxs, &mins, &change, &disappear, &ref, refs,
                                         &amount, &min_flag, &min_conc),
              0);
    // One float step of tolerance is allowed, since a value turned into percent and back can
    // differ in its last bit from the one passed in.
    EXPECT_TRUE(mf_within_ulp(change, 0.25f)) << change;
}

// --- measurement, quantification and covariance ------------------------------------

TEST_F(FormsTest, CommonPeakToleranceRegionBordersAndHsqcMatchLayout) {
    // The call takes w2 first, while the form shows w1 in its first row. Different start values
    // make a swap visible: row 0 must read 0.1, the value of w1.
    float w2 = 0.01f, w1 = 0.1f;
    push({expect_layout("Searching for common peaks in different data sets :",
                        {{kDialogFloat, "allowed variation of w1 position (ppm)    ", "ppm", 6, "0", "10000"},
                         {kDialogFloat, "allowed variation of w2 position (ppm)    ", "ppm", 6, "0", "10000"},
                         {}}),
          check([](DialogRecord* d) { EXPECT_EQ(text_of(d, 0), "0.1"); }), ok()});
    EXPECT_EQ(edit_common_peak_tolerance(&w2, &w1), 1);

    double left = 10, right = 9;
    // The title comes from the caller, so the same text is given to the layout check and to the
    // call.
    push({expect_layout("Define region of flat base line", {{kDialogDouble, "left border of region ", "ppm", 10},
                                                            {kDialogDouble, "right border of region", "ppm", 10},
                                                            {}}),
          ok()});
    EXPECT_EQ(ask_region_borders(&left, &right, "Define region of flat base line"), 1);

    int store = 0;
    // Record 0 is a heading, so the box to toggle is record 1. This call takes w1 before w2, the
    // reverse of the tolerance form above.
    push({expect_layout("HSQC match settings", {{kDialogText, "assignment will be shown as annotated peaks"},
                                                {kDialogCheck, "", "store peaks to disk (subtitutes peaklist)", 2},
                                                {kDialogFloat, "search radius w1", "ppm", 10},
                                                {kDialogFloat, "search radius w2", "ppm", 10},
                                                {}}),
          toggle(1), ok()});
    EXPECT_EQ(edit_hsqc_match(&store, &w1, &w2), 1);
    EXPECT_EQ(store, 1);
}

// Unit 0 is Hz and unit 1 is ppm. The two weighting factors are used with ppm and are gated by the
// unit. The search radii at records 4 and 5 appear in no enable entry and so stay enabled for both
// units.
TEST_F(FormsTest, PeakShiftCalculationWeightsOnlyInPpm) {
    int unit = 0;
    double hetero = 0.1, proton = 1, r1 = 0.5, r2 = 0.05;
    push({expect_layout("Details for peak shift calculation",
                        {{kDialogRadio, "peak shift", "", 1, "", "",
                          Strings{"calculate peak shifts in Hz", "calculate peak shifts in ppm"}, "0:{1- 2-} 1:{1+ 2+}"},
                         {kDialogDouble, "proton weighting factor         ", "", 10},
                         {kDialogDouble, "hetero nucleus weighting factor ", "", 10},
                         {kDialogText, "connecting peaks are searched within ranges"},
                         {kDialogDouble, "w1 search radius  ", "", 10},
                         {kDialogDouble, "w2 search radius  ", "", 10},
                         {}}),
          expect_enabled({1, 2, 4, 5}, {4, 5}), plat::step_click("calculate peak shifts in ppm"),
          expect_enabled({1, 2, 4, 5}, {1, 2, 4, 5}), ok()});
    EXPECT_EQ(edit_peak_shift_calculation(&unit, &hetero, &proton, &r1, &r2), 1);
    EXPECT_EQ(unit, 1);
}

// The rows are made from the peak array, one for each of the three peaks passed. The heading takes
// record 0, so peak i sits in record i + 1 and its direction index goes to directions[i].
TEST_F(FormsTest, PeakTracingOneDropDownPerPeak) {
    const char* const peaks[] = {"7.20 A", "3.10 B", "1.00 C"};
    int directions[3] = {0, 1, 2};
    const Strings dirs = {"any       ", "up / down ", "left/right"};
    push({expect_layout("peak shift details of peak tracing",
                        {{kDialogText, "peak position, name, direction of movement"},
                         {kDialogList, "7.20 A", "", 0, "", "", dirs},
                         {kDialogList, "3.10 B", "", 0, "", "", dirs},
                         {kDialogList, "1.00 C", "", 0, "", "", dirs},
                         {}}),
          choose_item(1, 2), ok()});
    EXPECT_EQ(edit_peak_tracing(peaks, directions, 3), 1);
    // Item 2 was chosen in record 1, which is the first peak: 1 - 1 = 0.
    EXPECT_EQ(directions[0], 2);
    // Untouched by the script, so OK must write back the 2 it started with.
    EXPECT_EQ(directions[2], 2);
}

// Two gates in one form: the kind of covariance enables the result processing for the F2 and F1
// kinds and disables it for the indirect one, and the save box enables the output folder. Both
// start at 0, so rows 1 and 7 open disabled, and one step for each gate must enable them.
TEST_F(FormsTest, CovarianceKindGatesProcessingAndSaveBoxGatesFolder) {
    int kind = 0, processing = 0, mean = 1, equalize = 0, t1 = 0, shape = 0, save = 0;
    char folder[kFormPathSize] = "";
    const Strings kinds = {"indirect unsymmetrical covariance (X * Y')     ",
                           "F2 covariance  (X  * X', horizontal dim equal) ",
                           "F1 covariance  (X' * X,  vertical dim equal)   "};
    push({expect_layout("Indirect covariance calculation with 2D spectra",
                        {{kDialogRadio, "Calculate covariance as:   ", "", 0, "", "", kinds, "0:{1-} 1:{1+} 2:{1+}"},
                         {kDialogRadio, "result processing             ", "", 0, "", "",
                          Strings{"no further processing (recommended)", "Square Root of result (time consuming)"}},
                         {kDialogCheck, "", " perform mean centering        ", 0},
                         {kDialogCheck, "", " Equalize spectra intensity    ", 0},
                         {kDialogCheck, "", " Subtract t1-noise             ", 0},
                         {kDialogCheck, "", " Perform line shape analysis   ", 0},
                         {kDialogCheck, "", " Save result in MeriDal format ", 0, "", "", {}, "0:{7-} 1:{7+}"},
                         {kDialogFolder, "Output folder ", "", 40},
                         {}}),
          expect_enabled({1, 7}, {}), plat::step_click(kinds[2]), toggle(6), expect_enabled({1, 7}, {1, 7}), ok()});
    EXPECT_EQ(edit_covariance(&kind, &processing, &mean, &equalize, &t1, &shape, &save, folder), 1);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(save, 1);

    // Four null pointers drop the boxes at records 2 to 5. The save box moves from 6 to 2 and its
    // folder from 7 to 3, and its entries must name 3. The processing row stays at 1 because it
    // lies before the gap.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d).size(), 4u);
              EXPECT_EQ(form_layout::recs(d)[2].enables, "0:{3-} 1:{3+}");
          }),
          cancel()});
    EXPECT_EQ(edit_covariance(&kind, &processing, nullptr, nullptr, nullptr, nullptr, &save, folder), 0);
}

// One box at record 5 gates the six value rows. The headings at 6, 10 and 13 are missing from its
// entries on purpose of the layout check: the list jumps from 9 to 11 and from 12 to 14.
TEST_F(FormsTest, AbsoluteConcentrationBoxGatesTheValuesNotTheHeadings) {
    int calc = 0;
    double ref_mw = 200, ref_w = 1, cmp_mw = 180, sample = 10;
    std::int32_t ref_p = 9, cmp_p = 2;
    // Written once for the box record: - entries for the unchecked state 0 and + entries for the
    // checked state 1, over the same six rows.
    const std::string values = "0:{7- 8- 9- 11- 12- 14-} 1:{7+ 8+ 9+ 11+ 12+ 14+}";
    push({expect_layout("Calculate absolute concentrations",
                        {{kDialogText, "To get the absolute concentration of a compound in a mixture"},
                         {kDialogText, "a reference signal is required."},
                         {kDialogText, "The ratio of signal intensities has to be multiplied with the"},
                         {kDialogText, "ratio of their number of protons, ratio of molecular weights"},
                         {kDialogText, "and ratio of weights"},
                         {kDialogCheck, "", " Calculate absolute concentration ?", 0, "", "", {}, values},
                         {kDialogText, "Reference "},
                         {kDialogDouble, "molecular weight          ", "", 10},
                         {kDialogDouble, "weight                    ", "[e.g. in mg]", 10},
                         {kDialogInt, "number of protons         ", "", 10},
                         {kDialogText, "Compound "},
                         {kDialogDouble, "molecular weight          ", "", 10},
                         {kDialogInt, "number of protons         ", "", 10},
                         {kDialogText, "Sample "},
                         {kDialogDouble, "sample weight             ", "mg (if available)", 10},
                         {}}),
          // The headings carry no entries (see the layout); the values are off.
          expect_enabled({7, 8, 9, 11, 12, 14}, {}), toggle(5),
          expect_enabled({7, 8, 9, 11, 12, 14}, {7, 8, 9, 11, 12, 14}), cancel()});
    EXPECT_EQ(edit_absolute_concentration(&calc, &ref_mw, &ref_w, &ref_p, &cmp_mw, &sample, &cmp_p), 0);
    // The box was toggled before Cancel, so the 0 proves that the change stayed inside the form.
    EXPECT_EQ(calc, 0);
}

// The row has a lower limit of 1 and no upper one. The start value 0 is below it, and nothing is
// typed, so the limit has to act on the passed value itself when OK closes the form.
TEST_F(FormsTest, ConcentrationStoresAtLeastOneProton) {
    std::int32_t protons = 0;
    double factor = 1.5;
    push({expect_layout("Caclulate concentration", {{kDialogInt, "number of protons     ", "", 10, "1"},
                                                    {kDialogDouble, "multiplication factor ", "", 10},
                                                    {}}),
          ok()});
    EXPECT_EQ(edit_concentration(&protons, &factor), 1);
    // A caller that starts with 0 protons gets 1 after OK.
    EXPECT_EQ(protons, 1);
}

// The same eight records are shown with and without a leading box, depending on whether the apply
// pointer is null. The box takes record 0 and moves the others up by one, so its entries cover 1
// to 8. Unlike in the absolute concentration form, the headings are gated here too.
TEST_F(FormsTest, UndergroundRemovalApplyBoxGatesEveryFollowingRecord) {
    int apply = 0;
    double left = 10, right = 0.5, width = 20, nl = 9.5, nr = 9.0;
    const std::string gated = "0:{1- 2- 3- 4- 5- 6- 7- 8-} 1:{1+ 2+ 3+ 4+ 5+ 6+ 7+ 8+}";
    // Kept apart from the box so that both layouts are built from one list. The closing empty
    // record is part of it and ends the longer list as well.
    std::vector<Rec> rows_after = {{kDialogText, "Underground removal takes place in specified region"},
                                   {kDialogDouble, "left border of region       ", "ppm", 10},
                                   {kDialogDouble, "right border of region      ", "ppm", 10},
                                   {kDialogDouble, "filter width (e.g. 20)      ", "Hz", 10},
                                   {kDialogText, "Final base line offset correction has to be applied"},
                                   {kDialogText, "using noise area inside the specified region"},
                                   {kDialogDouble, "left border of noise region ", "ppm", 10},
                                   {kDialogDouble, "right border of noise region", "ppm", 10},
                                   {}};
    std::vector<Rec> with_box = {{kDialogCheck, "", "Apply underground removal on 1D spectra", 0, "", "", {}, gated}};
    // The rows go in behind the box, which turns record 0 of this list into record 1 of the form,
    // as the gate entries expect.
    with_box.insert(with_box.end(), rows_after.begin(), rows_after.end());
    // Looks at the five value rows, which start disabled because apply is 0. The headings at 1, 5
    // and 6 are covered by the entries in the layout.
    push({expect_layout("remove underground signals by special filter", with_box),
          expect_enabled({2, 3, 4, 7, 8}, {}), toggle(0), expect_enabled({2, 3, 4, 7, 8}, {2, 3, 4, 7, 8}), ok()});
    EXPECT_EQ(edit_underground_removal(&apply, &left, &right, &width, &nl, &nr,
                                       "remove underground signals by special filter"),
              1);
    EXPECT_EQ(apply, 1);

    // Without the box nothing gates the rows, so the values are enabled from the start. Their
    // indices are one lower than before: 2, 3, 4, 7 and 8 become 1, 2, 3, 6 and 7.
    push({expect_layout("Underground removal by special filter", rows_after),
          expect_enabled({1, 2, 3, 6, 7}, {1, 2, 3, 6, 7}), ok()});
    EXPECT_EQ(edit_underground_removal(nullptr, &left, &right, &width, &nl, &nr, "Underground removal by special filter"),
              1);
}

}  // namespace
