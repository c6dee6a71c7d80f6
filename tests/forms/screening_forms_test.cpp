// Forms of the screening and preparation tools, the mass and molecule
// searches and the 1H simulation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "form_layout_check.h"
#include "forms/edit_lib_4.h"
#include "forms_fixture.h"
#include "toolkit/settings_store.h"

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

// The order matters, because tests below expect positions in this list: CDCL3 at 2, DMSO at 3,
// CD3OD at 8. The loop that builds the enable rules of the simulation form also relies on there
// being eleven entries, so adding a solvent means changing that bound too.
const Strings kSfSolvents = {"D2O",      "CCL4",  "CDCL3", "DMSO",   "ACETONE-D6", "CH3COCH3",
                             "(CH3)2CO", "CD3CN", "CD3OD", "CD2CL2", "POLYSOLV"};
// The trailing blanks belong to the expected captions and pad the three choices to a common width,
// so trimming them changes what the layout comparison looks for.
const Strings kSfStructure = {"molfile in folder where spectrum (1r, 2rr) is              ",
                              "molfile in dataset folder (like e:\\data\\guest\\nmr\\abc) ",
                              "mol or sd file anywhere on disk                            "};
// The four hint lines are shared by the sum formula form and the molecule search form, so a change
// of wording here applies to both expectations.
const Rec kSfLine1{kDialogText, "Please specify either an exact number"};
const Rec kSfLine2{kDialogText, "of atoms or a range for each element"};
const Rec kSfLine3{kDialogText, "using '>', '<', '..' (between)"};
const Rec kSfLine4{kDialogText, "Examples: C5H5 , C3..5H5..8, C>5H<4"};

// True when the two values are equal or direct neighbours among the doubles: nextafter moves a by
// the smallest possible step towards b and must land on it. Levels are held as fractions but shown
// in per cent, and scaling by 100 and back can change the last bit, so an exact comparison would
// be too strict. NaN on either side gives false.
bool scr_within_ulp(double a, double b) { return a == b || std::nextafter(a, b) == b; }

// Joins groups of steps into one script and keeps their order. It is needed where retype takes
// part, since that yields a whole group of steps while ok or toggle gives a single one, which is
// why single steps are wrapped in braces at the calls.
std::vector<plat::ScriptStep> scr_steps(std::initializer_list<std::vector<plat::ScriptStep>> parts) {
    std::vector<plat::ScriptStep> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The pattern here is used throughout: push queues the user's steps first, then the form function
// is called and plays them while its dialog is open. The call gives 1 after OK and 0 after Cancel.
// Row numbers start at 0 and count text lines and separators as well as input fields, so inserting
// a row in a layout shifts the numbers used in the steps after it.
TEST_F(FormsTest, ScreeningExperimentsShowLevelsInPerCent) {
    // Starts at a value other than 0 so that the later check can tell that the form cleared it,
    // which it does even when the dialog is cancelled.
    int reset = 7;
    int use[4] = {1, 1, 1, 1};
    double noise[4] = {3, 4, 5, 6};
    double level[4] = {0.05, 0.1, 0.01, 0.2};
    // Bundles pointers into the three arrays, so whatever the form writes back is seen directly in
    // use, noise and level.
    const auto experiment = [&](int i) { return ScreeningExperiment{&use[i], &noise[i], &level[i]}; };
    std::vector<Rec> layout = {
        {kDialogText, "Please select which experiments should be used. A noise level will be"},
        {kDialogText, "calculated using a noise factor. The significance level is needed to"},
        {kDialogText, "decide if the integral changes are significant."}};
    const char* const notes[] = {"use 1D", "use STD", "use LOGSY", "use CPMG"};
    for (int i = 0; i < 4; ++i) {
        // Three text rows come first, and each further experiment takes four rows: separator,
        // check box, noise factor, level. For i = 1 the separator is row 6, the box is row 7 and
        // its fields are rows 8 and 9, giving the rule "0:{8- 9-} 1:{8+ 9+}". The number before
        // the colon is the state of the box, minus disables a row and plus enables it.
        const int box = 3 + 4 * i;
        // The first block follows the text directly, so it has no separator. That is why its box
        // is already at row 3.
        if (i > 0) layout.push_back({kDialogSeparator});
        layout.push_back({kDialogCheck, "", notes[i], 2, "", "", {},
                          "0:{" + std::to_string(box + 1) + "- " + std::to_string(box + 2) + "-} 1:{" +
                              std::to_string(box + 1) + "+ " + std::to_string(box + 2) + "+}"});
        layout.push_back({kDialogDouble, "noise factor       ", "", 10, "0"});
        layout.push_back({kDialogDouble, "significance level ", "%", 10, "0", "100"});
    }
    // An empty record closes the layout, as in the other expected layouts of these tests.
    layout.push_back({});
    // The noise factor and level rows of the four experiments, following the same numbering as the
    // boxes at 3, 7, 11 and 15.
    const std::vector<int> values = {4, 5, 8, 9, 12, 13, 16, 17};
    // Row 5 is the level of the first experiment: the stored 0.05 has to appear as 5 per cent.
    // Switching off the box in row 7 must disable rows 8 and 9 and leave the other three pairs
    // usable.
    push({expect_layout("Quessa spectra", layout), check([](DialogRecord* d) { EXPECT_EQ(text_of(d, 5), "5"); }),
          toggle(7), expect_enabled(values, {4, 5, 12, 13, 16, 17}), cancel()});
    EXPECT_EQ(edit_screening_experiments(&reset, experiment(0), experiment(1), experiment(2), experiment(3)), 0);
    EXPECT_EQ(reset, 0);
    // The box was switched off in the dialog, but Cancel drops that change.
    EXPECT_EQ(use[1], 1);
    // After Cancel the levels must still be the starting fractions, with at most the rounding of
    // the trip through per cent.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(scr_within_ulp(level[i], std::vector{0.05, 0.1, 0.01, 0.2}[i])) << i;

    // Row 9 is the level of the second experiment. The typed 2.5 is per cent, so OK has to store
    // it as 0.025.
    push(scr_steps({retype(9, "2.5"), {ok()}}));
    EXPECT_EQ(edit_screening_experiments(&reset, experiment(0), experiment(1), experiment(2), experiment(3)), 1);
    EXPECT_TRUE(scr_within_ulp(level[1], 0.025)) << level[1];
}

TEST_F(FormsTest, ScreeningResultFileAndObjects) {
    int qualitative = 1, quantitative = 0, binders = 0;
    char file[64] = "result.txt";
    // Row 4 is the third check box, since two text rows come before the boxes. Switching it turns
    // binders from 0 to 1 once OK is given.
    push({expect_layout("Quessa result parameter",
                        {{kDialogText, "The results are written into a text file. Please specify which"},
                         {kDialogText, "information should be stored in the result file"},
                         {kDialogCheck, "", "show qualitative result", 2},
                         {kDialogCheck, "", "show quantitative result", 2},
                         {kDialogCheck, "", "list ligands that bind and displaced by competitor", 2},
                         {kDialogFileSave, "result file ", "", 40},
                         {}}),
          toggle(4), ok()});
    EXPECT_EQ(edit_screening_result_file(&qualitative, &quantitative, &binders, file), 1);
    EXPECT_EQ(binders, 1);

    // The kind comes from "screening_type" (0 without it) and is written back
    // also after Cancel.
    int kind = 1;
    // The caller passes kind = 1, yet the dialog must open on choice 0, because the passed value
    // is not what selects the button. Picking choice 2 and then cancelling must leave no trace of
    // the 2.
    push({expect_layout("Select the objects for screening",
                        {{kDialogRadio, "", "", 24, "", "",
                          {"MERIDAL data sets ", "VUVOD   data sets ", "Patterns          "}},
                         {}}),
          check([](DialogRecord* d) { EXPECT_EQ(checked_choice(d, 0), 0); }), pick(0, 2), cancel()});
    EXPECT_EQ(select_screening_objects(&kind), 0);
    EXPECT_EQ(kind, 0);
    // The default of -1 tells a missing setting from a stored one: reading 0 proves that the
    // cancelled call wrote the key.
    EXPECT_EQ(settings_load_int("screening_type", -1), 0);
    // The three calls build on each other. This one stores 2, and the next one has to open with
    // it.
    push({pick(0, 2), ok()});
    EXPECT_EQ(select_screening_objects(&kind), 1);
    EXPECT_EQ(settings_load_int("screening_type", -1), 2);
    // Set to a different value so that the 2 expected after Cancel can only have come from the
    // stored setting.
    kind = 0;
    push({check([](DialogRecord* d) { EXPECT_EQ(checked_choice(d, 0), 2); }), cancel()});
    EXPECT_EQ(select_screening_objects(&kind), 0);
    EXPECT_EQ(kind, 2);
}

TEST_F(FormsTest, CheckBoxesLimitedNumberAndBatchNames) {
    const char* const steps[] = {"baseline", "phase"};
    int flags[2] = {1, 0};
    // Each name becomes one check box that opens in the state of its flag: the first ticked, the
    // second not. The one toggle then clears flags[0] on OK.
    push({expect_layout("", {{kDialogCheck, "", "baseline", 1}, {kDialogCheck, "", "phase", 1}, {}}),
          check([](DialogRecord* d) {
              EXPECT_TRUE(plat::button_checked(d->controls[0]));
              EXPECT_FALSE(plat::button_checked(d->controls[1]));
          }),
          toggle(0), ok()});
    EXPECT_EQ(ask_check_boxes(steps, flags, 2), 1);
    EXPECT_EQ(flags[0], 0);

    std::int32_t width = 3;
    // The last argument of the call, 12, sets the upper bound of the field. A typed 20 is not
    // rejected: OK still gives 1 and the value is brought down to 12.
    push(scr_steps({{expect_layout("Edge smoothing by mean filtering",
                                  {{kDialogInt, "Half filter width", "", 9, "0", "12"}, {}})},
                   retype(0, "20"),
                   {ok()}}));
    EXPECT_EQ(ask_long_limited("Half filter width", "Edge smoothing by mean filtering", &width, 12), 1);
    EXPECT_EQ(width, 12);

    const char* const labels[] = {"sample 1", "sample 2"};
    char a[32] = "", b[32] = "";
    // The spans refer to a and b themselves, so the form writes into these buffers and they have
    // to outlive the call. Names and labels are matched by position.
    const std::span<char> names[] = {a, b};
    // The heading is row 0, so row 2 is the second sample and its text must arrive in b.
    push(scr_steps({{expect_layout("batch preparation", {{kDialogText, "edit compound names"},
                                                        {kDialogString, "sample 1", "", 20},
                                                        {kDialogString, "sample 2", "", 20},
                                                        {}})},
                   retype(2, "alanine"),
                   {ok()}}));
    EXPECT_EQ(edit_batch_preparation(labels, names, 2), 1);
    EXPECT_STREQ(b, "alanine");
}

TEST_F(FormsTest, StoreNamingChoicesCarryTheExamples) {
    // The mode of 5 lies outside the four choices on purpose. The dialog is expected to open on
    // choice 0 instead.
    int mode = 5, import = 0;
    char type[32] = "1D", file[64] = "compound_name_file.txt";
    const Strings lines = {"The spectra will be stored using a", "compound name and an experiment type.",
                           "The compound name will be generated for", "each spectrum, the experiment type is fixed"};
    std::vector<Rec> layout;
    for (const auto& l : lines) layout.push_back({kDialogText, l});
    // The examples in the first two choices are the names passed to the call, "glu_1" for the data
    // set and "glu" for the short name. The file name in row 5 is usable only with choice 3,
    // reading the names from a file, while the experiment type in row 6 has no rule and stays
    // enabled.
    layout.push_back({kDialogRadio, "compound names", "", 0, "", "",
                      {"dataset name         (example: glu_1)", "spectrum short name  (example: glu)",
                       "edit dataset name   ", "read name from file "},
                      "0:{5-} 1:{5-} 2:{5-} 3:{5+}"});
    layout.push_back({kDialogString, "file name       ", "(in spectrum directory)", 20});
    layout.push_back({kDialogString, "experiment type ", "", 20});
    layout.push_back({kDialogRadio, "import molfiles from", "", 0, "", "",
                      {"do not import molfiles ", "spectrum location      ", "dataset location       "}});
    layout.push_back({});
    push({expect_layout("Prepare spectra", layout), check([](DialogRecord* d) { EXPECT_EQ(checked_choice(d, 4), 0); }),
          expect_enabled({5, 6}, {6}), pick(4, 3), expect_enabled({5, 6}, {5, 6}), ok()});
    EXPECT_EQ(edit_store_naming(&mode, type, file, &import, "glu", "glu_1"), 1);
    EXPECT_EQ(mode, 3);

    // Far longer than a choice can hold, to pin down where the text is cut. The limit is 191
    // characters: 31 go to the caption up to "(example: ", so 160 of the 300 letters remain and
    // the closing bracket is lost.
    const std::string long_example(300, 'e');
    push({check([&](DialogRecord* d) {
              const std::string first = form_layout::recs(d)[4].choices[0];
              EXPECT_EQ(first.size(), 191u);
              EXPECT_EQ(first, ("dataset name         (example: " + long_example).substr(0, 191));
          }),
          cancel()});
    EXPECT_EQ(edit_store_naming(&mode, type, file, &import, "glu", long_example.c_str()), 0);
}

TEST_F(FormsTest, MassSumFormulaAndMoleculeSearchForms) {
    int ionisation = 0, remove = 1;
    double accuracy = 5.0;
    char elements[32] = "C H O N P S";
    // The ionisation and accuracy rows are kept apart because both variants of the mass search
    // form contain them.
    const Rec ionisation_row{kDialogRadio, "Ionization", "", 0, "", "", {"[M+H]+", "[M-H]-", "neutral"}};
    const Rec accuracy_row{kDialogDouble, "mass accuracy", "ppm", 10, "0"};
    push({expect_layout("Search compound by mass", {ionisation_row,
                                                    accuracy_row,
                                                    {kDialogString, "elements use ", "(separated by 'space')", 15},
                                                    {kDialogCheck, "", "remove solutions with", 0},
                                                    {kDialogText, "   unusual element distribution"},
                                                    {}}),
          cancel()});
    EXPECT_EQ(edit_mass_search(&ionisation, &accuracy, elements, &remove), 0);
    // With no element buffer and no remove flag, the element field, the check box and the text
    // line that continues its caption are all gone, leaving a two-field form.
    push({expect_layout("Search compound by mass", {ionisation_row, accuracy_row, {}}), cancel()});
    EXPECT_EQ(edit_mass_search(&ionisation, &accuracy, {}, nullptr), 0);

    char formula[32] = "C5H5";
    push({expect_layout("edit sum formula",
                        {kSfLine1, kSfLine2, kSfLine3, kSfLine4, {kDialogString, "sum formula ", "", 20}, {}}),
          ok()});
    // OK on an untouched form still counts as confirmed and gives 1.
    EXPECT_EQ(edit_sum_formula(formula), 1);

    int mass_flag = 1, formula_flag = 0;
    double from = 100.0, to = 200.0;
    // Two check boxes govern separate rows: box 0 the mass limits in rows 1 and 2, box 3 the
    // formula in row 8. With mass_flag 1 and formula_flag 0 the form opens with the mass limits
    // alone enabled. The typed 0.5 is below the minimum of 1 and comes back as 1.0. Switching box
    // 0 off leaves none of the three fields usable, and switching it on again restores mass_flag
    // to 1 before OK.
    push(scr_steps({{expect_layout("search molecule options",
                                  {{kDialogCheck, "", "evaluate monoisotopic mass", 0, "", "", {}, "0:{1- 2-} 1:{1+ 2+}"},
                                   {kDialogDouble, "mass from ", "g/mol", 10, "1"},
                                   {kDialogDouble, "mass to   ", "g/mol", 10, "1"},
                                   {kDialogCheck, "", "evaluate sum formula", 0, "", "", {}, "0:{8-} 1:{8+}"},
                                   kSfLine1,
                                   kSfLine2,
                                   kSfLine3,
                                   kSfLine4,
                                   {kDialogString, "sum formula ", "", 20},
                                   {}}),
                    expect_enabled({1, 2, 8}, {1, 2})},
                   retype(1, "0.5"),
                   {toggle(0), expect_enabled({1, 2, 8}, {}), toggle(0), ok()}}));
    EXPECT_EQ(edit_molecule_search_options(&mass_flag, &from, &to, &formula_flag, formula), 1);
    EXPECT_EQ(from, 1.0);
    EXPECT_EQ(mass_flag, 1);
}

TEST_F(FormsTest, SimulationSolventOpensOnTheFirstEntryFoundAndComesBackAsShown) {
    char reference[64] = "", procno[16] = "999", molecule[64] = "molecule.mol";
    double ph = 7.0, width = 1.0;
    int structure = 0;
    // The pH field in row 6 is enabled for the first solvent, D2O, and disabled for the other ten.
    // The finished rule reads "0:{6+} 1:{6-}" and so on up to "10:{6-}".
    std::string solvent_enables = "0:{6+}";
    for (int i = 1; i < 11; ++i) solvent_enables += " " + std::to_string(i) + ":{6-}";
    char solvent[16] = "CDCL3";
    // CDCL3 is entry 2 of the list, so the form opens there with the pH field disabled. Choosing
    // D2O enables it at once, but as the dialog is then cancelled the buffer must still hold
    // CDCL3.
    push({expect_layout("1D NMR shift prediction of molecular structure",
                        {{kDialogRadio, "Structure is available", "", 0, "", "", kSfStructure, "0:{1-} 1:{1-} 2:{1+}"},
                         {kDialogFileOpen, "mol / SDF file ", "", 30, "", "MOL file"},
                         {kDialogText, "A reference spectrum is needed to simulate 1H spectra."},
                         {kDialogFileOpen, "1H NMR spectrum  ", "", 40},
                         {kDialogText, "Shift prediction depends on solvent and pH"},
                         {kDialogList, "Solvent    ", "", 0, "", "", kSfSolvents, solvent_enables},
                         {kDialogDouble, "pH value   ", "", 10, "0", "14"},
                         {kDialogText, "The predicted spectrum including optimized"},
                         {kDialogText, "structure will be stored in"},
                         {kDialogText, "the experiment path in a new PROC dir"},
                         {kDialogString, "PROC dir   ", "", 10},
                         {kDialogDouble, "line width ", "Hz", 10, "0"},
                         {}}),
          check([](DialogRecord* d) { EXPECT_EQ(plat::combo_selection(d->controls[5]), 2); }),
          expect_enabled({6}, {}), choose_item(5, 0), expect_enabled({6}, {6}), cancel()});
    EXPECT_EQ(edit_1h_simulation(reference, solvent, &ph, &width, procno, &structure, molecule,
                                 "1D NMR shift prediction of molecular structure"),
              0);
    EXPECT_STREQ(solvent, "CDCL3");

    // One start value for the solvent, the list entry the dialog should open on, and the text
    // expected in the buffer after Cancel.
    struct Case {
        const char* given;
        int opens;
        const char* after;
    };
    // A solvent name is also found inside a longer text: "xDMSOx" opens on entry 3 and comes back
    // as plain "DMSO" even though the dialog is cancelled. The buffer thus receives the entry
    // shown at opening, so callers cannot count on their own spelling being kept.
    for (const Case c : {Case{"xDMSOx", 3, "DMSO"}, Case{"", 0, "D2O"}, Case{"CD3OD", 8, "CD3OD"}}) {
        SCOPED_TRACE(c.given);
        std::strcpy(solvent, c.given);
        push({check([c](DialogRecord* d) {
                  // Without buffers for the reference spectrum, PROC dir and molecule, and without
                  // a structure flag, four rows remain and the solvent list moves from row 5 to
                  // row 1.
                  EXPECT_EQ(rows(d).size(), 4u);
                  EXPECT_EQ(plat::combo_selection(d->controls[1]), c.opens);
              }),
              cancel()});
        EXPECT_EQ(edit_1h_simulation({}, solvent, &ph, &width, {}, nullptr, {}, "t"), 0);
        EXPECT_STREQ(solvent, c.after);
    }
    std::strcpy(solvent, "CCL4");
    // After OK it is the newly chosen entry that is written back, not the one shown at opening:
    // CCL4 becomes D2O.
    push({choose_item(1, 0), ok()});
    EXPECT_EQ(edit_1h_simulation({}, solvent, &ph, &width, {}, nullptr, {}, "t"), 1);
    EXPECT_STREQ(solvent, "D2O");
}

TEST_F(FormsTest, ChemistryFormsNoCommandOpens) {
    int location = 0, predictions = 0, match = 0;
    char molfile[64] = "", predictions_file[64] = "";
    // Both file fields depend on the choice directly above them: row 1 opens up with the third
    // molfile choice and row 3 with the third prediction choice. The match choice governs no other
    // row.
    push({expect_layout("General structure verification",
                        {{kDialogRadio, "molfile location", "", 1, "", "",
                          {"no molfile                    ", "molfile in spectrum directory ",
                           "external molfile              "},
                          "0:{1-} 1:{1-} 2:{1+}"},
                         {kDialogFileOpen, "molfile     ", "", 40},
                         {kDialogRadio, "predictions", "", 1, "", "",
                          {"use online prediction            ", "prediction in spectrum directory ",
                           "load external predictions        "},
                          "0:{3-} 1:{3-} 2:{3+}"},
                         {kDialogFileOpen, "predictions ", "", 40},
                         {kDialogRadio, "match", "", 1, "", "",
                          {"heuristic match   ", "iteration         ", "spectra match     "}},
                         {}}),
          cancel()});
    EXPECT_EQ(edit_structure_verification(&location, &predictions, &match, molfile, predictions_file), 0);

    // The chosen name only after a confirmation, and only from inside the list.
    const char* const names[] = {"base_a", "base_b", nullptr};
    char chosen[16] = "keep", folder[64] = "";
    int index = 1, register_flag = 0;
    push({expect_layout("export vuvod from SQL database",
                        {{kDialogList, "VUVOD to export (SQL)   ", "", 32, "", "", {"base_a", "base_b"}},
                         {kDialogFolder, "export directory (disk) ", "", 35},
                         {kDialogCheck, "", "register VUVOD after export", 0},
                         {}}),
          choose_item(0, 0), cancel()});
    EXPECT_EQ(edit_vuvod_sql_export(chosen, folder, names, &index, &register_flag), 0);
    EXPECT_STREQ(chosen, "keep");
    // No entry is picked this time, so the result comes from index. Getting "base_b" also shows
    // that the cancelled pick of entry 0 left index at 1.
    push({ok()});
    EXPECT_EQ(edit_vuvod_sql_export(chosen, folder, names, &index, &register_flag), 1);
    EXPECT_STREQ(chosen, "base_b");
    // An index beyond the two names is no reason to refuse OK: the call still gives 1, but the
    // name is emptied. A caller therefore has to check the name as well as the return value.
    index = 7;
    push({ok()});
    EXPECT_EQ(edit_vuvod_sql_export(chosen, folder, names, &index, &register_flag), 1);
    EXPECT_STREQ(chosen, "");

    // One flat block holds all connection texts in slots of equal size, with text n starting at n
    // * kConnectTextSize. Row 2 of the dialog therefore ends up two slot sizes into the block.
    char connects[kConnectTextSize * kConnectTexts] = {};
    char test_data[64] = "", protocol[64] = "";
    std::vector<Rec> layout(5, Rec{kDialogString, "connect: ", "", 40});
    layout.push_back({kDialogFolder, "test data directory ", "", 40});
    layout.push_back({kDialogFileSave, "protocol file       ", "", 40});
    layout.push_back({});
    push(scr_steps({{expect_layout("Set connections", layout)}, retype(2, "third"), {ok()}}));
    EXPECT_EQ(edit_connections(connects, test_data, protocol), 1);
    EXPECT_STREQ(connects + 2 * kConnectTextSize, "third");
    // A span of just 100 characters is turned down with 0. No steps are queued for this call, in
    // contrast to the cancelled forms that also give 0.
    EXPECT_EQ(edit_connections(std::span<char>(connects, 100), test_data, protocol), 0);

    char info[64] = "";
    int simulate = 0;
    double ph = 7.0, width = 1.0;
    // The check box in row 1 governs everything below it, including the text line in row 2, so
    // these rows are enabled only while simulation is switched on. The folder in row 0 is not part
    // of the rule.
    push({expect_layout("Simulate 1H spectra from molfiles",
                        {{kDialogFolder, "kegg info folder ", "", 40},
                         {kDialogCheck, "", "Simulate 1H spectra from molfiles", 0, "", "", {},
                          "0:{2- 3- 4- 5-} 1:{2+ 3+ 4+ 5+}"},
                         {kDialogText, "A reference spectrum is needed to simulate 1H spectra"},
                         {kDialogFileOpen, "1H NMR spectrum  ", "", 40},
                         {kDialogDouble, "pH value         ", "", 10, "0", "14"},
                         {kDialogDouble, "line width       ", "", 10, "0"},
                         {}}),
          cancel()});
    EXPECT_EQ(edit_1h_simulation_from_molfiles(info, &simulate, molfile, &ph, &width), 0);
}

}  // namespace
