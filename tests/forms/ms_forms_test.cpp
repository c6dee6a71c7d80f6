// Forms of the mass-spectrometry and hyphenation commands.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "form_layout_check.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_ms.h"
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
using MsStrings = std::vector<std::string>;

// A radio reports its choice by position, so order and wording both count: 0 is the absolute count
// and opens the noise level row, 1 closes it. Three tests share this list.
const MsStrings kMsNoise = {"take absolute count", "calculate automatically"};
// Position 0 is the sum formula here, while the isotope form below offers the same two sources the
// other way round, so the lists cannot be exchanged.
const MsStrings kMsMassSource = {"sum formula", "MOL / SD file (extension .mol / .sdf)"};
const MsStrings kMsTimeRange = {"use entire spectrum", "search in time range"};

// Each block queues a script with push and then calls the form, which returns 1 after ok and 0
// after cancel; the script has to be waiting before the form opens. Rows are numbered from 0, and
// headings and separators count too, so inserting a row shifts all later numbers in toggles, picks
// and enable rules.
TEST_F(FormsTest, MsSmallFormsLayout) {
    std::int32_t flags[9] = {};
    push({expect_layout("Hyphenation display options",
                        {{kDialogText, "show general spectra"},
                         {kDialogCheck, "Chromatogram (UNT file)                 "},
                         {kDialogCheck, "DAD (diode array) spectrum (UV vs. time)"},
                         {kDialogCheck, "UV spectrum   (at current time)         "},
                         {kDialogCheck, "MS spectrum 2D (LC-MS)                  "},
                         {kDialogCheck, "MS spectrum (at current time)           "},
                         {kDialogSeparator},
                         {kDialogText, "show spectra of fractions"},
                         {kDialogCheck, "NMR spectra "},
                         {kDialogCheck, "MS spectra  "},
                         {kDialogCheck, "Molecules   "},
                         {}}),
          toggle(8), toggle(9), ok()});
    EXPECT_EQ(edit_hyphenation_display_options(flags), 1);
    // Rows 8 and 9 were toggled. Headings and the separator use up row numbers but have no slot in
    // flags, so the two rows end up in slots 6 and 7.
    EXPECT_EQ(flags[7], 1);  // NMR spectra
    EXPECT_EQ(flags[6], 1);  // MS spectra
    EXPECT_EQ(flags[5], 0);

    // Source 1 applies the rule 1:{2- 3+}, closing the mol file and opening the sum formula.
    // expect_enabled takes the rows to look at, then those among them that must be open: of 2 and
    // 3 only 3.
    int source = 1;
    char mol[kFormPathSize] = "", formula[kFormTextSize] = "C6H12O6", result[kFormPathSize] = "";
    std::int32_t charge = 1;
    push({expect_layout("Calculate isotopic distribution",
                        {{kDialogText, "Enter sum formula by hand or calculate from mol file"},
                         {kDialogRadio, "source", "", 5, "", "", {"MOL / SD file (extension .mol / .sdf)", "sum formula"},
                          "0:{2+ 3-} 1:{2- 3+}"},
                         {kDialogFileOpen, "mol file    ", "", 40, "", "MDL mol file"},
                         {kDialogString, "sum formula ", "", 40},
                         {kDialogInt, "charge      ", "", 5},
                         {kDialogText, "The result will be stored in a text file"},
                         {kDialogText, "and a MS spectrum will be displayed"},
                         {kDialogFileSave, "result file", "", 40},
                         {}}),
          expect_enabled({2, 3}, {3}), cancel()});
    EXPECT_EQ(edit_isotope_source(&source, mol, formula, &charge, result), 0);

    // Mode 0 opens row 2 for the number of peaks, 1 opens row 3 for the threshold. The last
    // strings of a numeric row are its bounds: the peaks have only a lower one, the threshold runs
    // from 0 to 100 per cent.
    int mode = 0;
    std::int32_t peaks = 50;
    double threshold = 5;
    push({expect_layout("threshold for MS peak picking",
                        {{kDialogText, "auto MS peak picking"},
                         {kDialogRadio, "mode", "", 0, "", "", {"maximum number of peaks   ", "all peaks above threshold "},
                          "0:{2+ 3-} 1:{2- 3+}"},
                         {kDialogInt, "maximum number of peaks          ", "", 7, "0"},
                         {kDialogDouble, "threshold (relative to max. peak)", "%", 7, "0", "100"},
                         {}}),
          ok()});
    EXPECT_EQ(edit_ms_peak_picking(&mode, &peaks, &threshold), 1);

    double mass = 180.0;
    char mol_file[kFormPathSize] = "";
    push({expect_layout("Search molecule",
                        {{kDialogRadio, "source", "", 10, "", "", {"mass", "sum formula", "mol file"},
                          "0:{1+ 2- 3-} 1:{1- 2+ 3-} 2:{1- 2- 3+}"},
                         {kDialogDouble, "mass        ", "", 10, "0"},
                         {kDialogString, "sum formula ", "", 20},
                         {kDialogFileOpen, "mol file    ", "", 40},
                         {}}),
          cancel()});
    // mode still holds 0 from the peak picking form, which was confirmed without a pick, and
    // stands for the source "mass" here. A pick added to the earlier script would change how this
    // form opens.
    EXPECT_EQ(edit_molecule_search_source(&mode, &mass, formula, mol_file), 0);

    double accuracy = 5, level = 100;
    // The two switches work in opposite directions: noise 0 opens the level in row 2, whereas
    // standard 1, a ticked box, closes the adduct file in row 4.
    int noise = 0, standard = 1;
    char adducts[kFormPathSize] = "";
    push({expect_layout("Search for molecule in LC-MS",
                        {{kDialogDouble, "mass accuracy  ", "ppm", 10},
                         {kDialogRadio, "noise level", "", 0, "", "", kMsNoise, "0:{2+} 1:{2-}"},
                         {kDialogDouble, "noise level    ", "counts", 10, "0"},
                         {kDialogCheck, "", "use standard adduct file", 0, "", "", {}, "0:{4+} 1:{4-}"},
                         {kDialogFileOpen, "Adduct file    ", "", 40},
                         {}}),
          expect_enabled({2, 4}, {2}), cancel()});
    EXPECT_EQ(edit_molecule_ms_search(&accuracy, &noise, &level, &standard, adducts), 0);
}

// C, H and O are selected, but H has a maximum of 0, so only C and O get rows.
TEST_F(FormsTest, ElementLimitsShowSelectedElementsWithAMaximum) {
    const int selected[5] = {1, 0, 1, 1, 0};
    const char* const names[5] = {"C", "N", "H", "O", "S"};
    // The limits have one entry per selected element, not per name: index 0 is C, 1 is H and 2 is
    // O. N and S have none, so an index into names does not fit here.
    std::int32_t minima[3] = {0, 0, 0};
    std::int32_t maxima[3] = {6, 0, 2};
    std::vector<plat::ScriptStep> steps = {
        expect_layout("min and max number of each element", {{kDialogText, "   min"},
                                                              {kDialogInt, "C", "", 5, "0"},
                                                              {kDialogInt, "O", "", 5, "0"},
                                                              {kDialogColumn},
                                                              {kDialogText, "max"},
                                                              {kDialogInt, "", "", 5, "0"},
                                                              {kDialogInt, "", "", 5, "0"},
                                                              {}})};
    // retype yields several steps, hence the loops. The column break is row 3 and the second
    // heading row 4, which puts the maxima of C and O in rows 5 and 6.
    for (auto& s : retype(1, "1")) steps.push_back(s);
    for (auto& s : retype(2, "2")) steps.push_back(s);
    for (auto& s : retype(5, "5")) steps.push_back(s);
    for (auto& s : retype(6, "4")) steps.push_back(s);
    steps.push_back(ok());
    push(steps);
    EXPECT_EQ(edit_element_limits(selected, names, 5, 3, minima, maxima), 1);
    EXPECT_EQ(minima[0], 1);
    EXPECT_EQ(minima[1], 0);
    // O is the second visible element but the third entry, so its input has to skip H and land at
    // index 2. Storing by row position would put the 2 into H.
    EXPECT_EQ(minima[2], 2);
    EXPECT_EQ(maxima[0], 5);
    EXPECT_EQ(maxima[1], 0);
    EXPECT_EQ(maxima[2], 4);
}

// DATA_HOST gets a folder field and TITLE a plain string. A shown macro takes four rows
// (description, example, field, separator), so the second field is row 4 + 2 = 6 and the overwrite
// box row 8.
TEST_F(FormsTest, HyphenationMacrosFieldKindFollowsTheName) {
    const char* const names[3] = {"DATA_HOST", "TITLE", "UNUSED"};
    const char* const descriptions[3] = {"computer holding the data", "title of the run", ""};
    const char* const examples[3] = {"/net/lab", "run 1", "x"};
    char host[kFormPathSize] = "/mnt", run_title[kFormTextSize] = "glu", unused[kFormTextSize] = "u";
    const std::span<char> values[3] = {host, run_title, unused};
    char index_file[kFormPathSize] = "/tmp/run.idx";
    std::int32_t overwrite = 0;
    push({expect_layout("Edit Hyphenation macros",
                        {{kDialogText, "computer holding the data"},
                         {kDialogText, "Example: ", "/net/lab"},
                         {kDialogFolder, "DATA_HOST", "", 40},
                         {kDialogSeparator},
                         {kDialogText, "title of the run"},
                         {kDialogText, "Example: ", "run 1"},
                         {kDialogString, "TITLE", "", 40},
                         {kDialogSeparator},
                         {kDialogCheck, "", "overwrite existing file"},
                         {kDialogFileSave, "Hyphenation index file", "", 40},
                         {}}),
          set_text(6, "new title"), toggle(8), ok()});
    EXPECT_EQ(edit_hyphenation_macros(names, values, descriptions, examples, 3, index_file, &overwrite), 1);
    EXPECT_STREQ(run_title, "new title");
    // The third macro has no rows although it has a value and an example, and its buffer has to
    // come back as it was.
    EXPECT_STREQ(unused, "u");
    EXPECT_EQ(overwrite, 1);
}

// Two effects reach beyond the rows: the form sets the rule flag however it is closed, and it
// keeps the application on fixed decimals only while it is open.
TEST_F(FormsTest, IsotopeSearchRuleFlagFixedDecimalsAndAddedIon) {
    double mass = 500, accuracy = 5, intensity = 10, min_dbe = 0, max_dbe = 20;
    std::int32_t charge = 1;
    int parity = 0, rule = 0, ratios = 1, cross = 0, add_ion = 0;
    char elements[kFormTextSize] = "CHNO", ion[8] = "Na", result[kFormPathSize] = "";
    push({expect_layout("Sum formula",
                        {{kDialogDouble, "mass               ", "m/z", 10, "1"},
                         {kDialogDouble, "mass accuracy      ", "ppm", 10, "0"},
                         {kDialogDouble, "intensity accuracy ", "%", 10, "0", "100"},
                         {kDialogInt, "ion charge         ", "", 4},
                         {kDialogString, "elements           ", "", 15},
                         {kDialogSeparator},
                         {kDialogText, "ionization"},
                         {kDialogCheck, "add ion           ", "", 5, "", "", {}, "0:{8-} 1:{8+}"},
                         {kDialogString, "name of added ion ", "", 3},
                         {kDialogRadio, "number of electrons must be  ", "", 0, "", "",
                          {"even, typical for electro spray ionization   ",
                           "odd,  typical for electron impact ionization "}},
                         {kDialogText, "unsaturation: double bond equivalentes (DBE)"},
                         {kDialogDouble, "min. DBE ", "", 10},
                         {kDialogDouble, "max. DBE ", "", 10},
                         {kDialogCheck, "", "check for unusual element ratios"},
                         {kDialogCheck, "cross-check sum formulas ", ""},
                         {kDialogFileSave, "result file ", "", 40},
                         {}}),
          check([](DialogRecord* d) {
              // This runs inside the open form, where the fixed decimals setting is 1 and mass 500
              // shows four decimals. After the call the setting is 0 again.
              EXPECT_EQ(text_of(d, 0), "500.0000");
              EXPECT_EQ(AppFixedDecimals(), 1);
              EXPECT_FALSE(enabled(d, 8));
          }),
          toggle(7), expect_enabled({8}, {8}), cancel()});
    EXPECT_EQ(edit_isotope_search(1, &mass, &accuracy, &charge, elements, &intensity, &parity, &min_dbe, &max_dbe,
                                  &rule, &ratios, &cross, &add_ion, ion, result, "Sum formula"),
              0);
    // The form was cancelled, yet rule went from 0 to 1, while the ticked ion box was dropped and
    // add_ion stays 0.
    EXPECT_EQ(rule, 1);
    EXPECT_EQ(AppFixedDecimals(), 0);
    EXPECT_EQ(add_ion, 0);

    // Optional rows left out: no intensity accuracy, elements, ion or cross-check.
    rule = 0;
    // Seven of the 16 rows go: intensity accuracy, elements, cross-check and the ion block of
    // separator, heading, box and name. That leaves 9, and the question about electrons moves up
    // from row 9 to row 3.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d).size(), 9u);
              EXPECT_EQ(rows(d)[3].label, "number of electrons must be  ");
          }),
          ok()});
    // A null pointer or an empty span means that the row is not wanted, so the form must test
    // these arguments before using them.
    EXPECT_EQ(edit_isotope_search(0, &mass, &accuracy, &charge, {}, nullptr, &parity, &min_dbe, &max_dbe, &rule,
                                  &ratios, nullptr, nullptr, {}, result, "t"),
              1);
    EXPECT_EQ(rule, 1);
    EXPECT_EQ(AppFixedDecimals(), 0);
}

// The last argument is the dimension. With 1 the neighbour, time and noise settings are passed as
// null and have no rows; with 2 they add six rows between the search radius and the adduct box.
TEST_F(FormsTest, LcmsMoleculeSearchRowsFollowTheDimension) {
    int source = 0, neighbours = 0, range = 0, noise = 2, standard = 1;
    double radius = 5, start = 0, end = 10, level = 100;
    char formula[kFormTextSize] = "", file[kFormPathSize] = "", result[kFormPathSize] = "",
         adducts[kFormPathSize] = "";
    push({expect_layout("Search for molecule in LC-MS",
                        {{kDialogRadio, "get mass from ", "", 10, "", "", kMsMassSource, "0:{1+ 2-} 1:{1- 2+}"},
                         {kDialogString, "sum formula   ", "", 40},
                         {kDialogFileOpen, "file name     ", "", 40, "", "MDL mol file"},
                         {kDialogSeparator},
                         {kDialogDouble, "search radius ", "ppm (per peak)", 10},
                         {kDialogCheck, "", "use standard adduct file", 0, "", "", {}, "0:{6+} 1:{6-}"},
                         {kDialogFileOpen, "Adduct file ", "", 40},
                         {kDialogFileSave, "result file ", "", 40},
                         {}}),
          expect_enabled({1, 2, 6}, {1}), ok()});
    EXPECT_EQ(edit_lcms_molecule_search(&source, &radius, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        formula, file, result, &standard, adducts, 1),
              1);
    EXPECT_EQ(noise, 2);  // not shown, not touched

    push({check([](DialogRecord* d) {
              const auto r = form_layout::recs(d);
              // ASSERT leaves the lambda when the size is wrong, so the indexing below cannot run
              // past the end.
              ASSERT_EQ(r.size(), 14u);
              EXPECT_EQ(r[5], (Rec{kDialogCheck, "", "peaks must occur in neighbouring traces"}));
              EXPECT_EQ(r[6], (Rec{kDialogRadio, "time range", "", 0, "", "", kMsTimeRange, "0:{7- 8-} 1:{7+ 8+}"}));
              EXPECT_EQ(r[7], (Rec{kDialogDouble, "start time    ", "min", 10, "0"}));
              EXPECT_EQ(r[9], (Rec{kDialogRadio, "noise level", "", 0, "", "", kMsNoise, "0:{10+} 1:{10-}"}));
              EXPECT_EQ(r[10], (Rec{kDialogDouble, "noise level   ", "counts", 10, "0"}));
              // noise came in as 2, one past its two choices, and the form shows choice 0 instead.
              EXPECT_EQ(checked_choice(d, 9), 0);
              EXPECT_FALSE(enabled(d, 12));
          }),
          toggle(11), expect_enabled({12}, {12}), cancel()});
    EXPECT_EQ(edit_lcms_molecule_search(&source, &radius, &neighbours, &range, &start, &end, &noise, &level, formula,
                                        file, result, &standard, adducts, 2),
              0);
    // The replaced choice reaches the caller even after cancel, so cancelling does not preserve a
    // value outside the choices.
    EXPECT_EQ(noise, 0);
}

TEST_F(FormsTest, MsPeakOptionsRowsAndTraceSelectionLimits) {
    double accuracy = 5, level = 10, start = 1, end = 12;
    int noise = 0, standard = 0;
    char adducts[kFormPathSize] = "", result[kFormPathSize] = "";
    push({expect_layout("Determine molecular weights from LC-MS",
                        {{kDialogDouble, "mass accuracy ", "ppm", 10},
                         {kDialogRadio, "noise level   ", "", 0, "", "", kMsNoise, "0:{2+} 1:{2-}"},
                         {kDialogDouble, "noise level   ", "counts", 10, "0"},
                         {kDialogText, "Please specify the retention time frame"},
                         {kDialogDouble, "start time    ", "min", 10, "0"},
                         {kDialogDouble, "end time      ", "min", 10, "0"},
                         {kDialogCheck, "", "use standard adduct file", 0, "", "", {}, "0:{7+} 1:{7-}"},
                         {kDialogFileOpen, "Adduct file   ", "", 40},
                         {kDialogSeparator},
                         {kDialogFileSave, "result file   ", "", 40},
                         {}}),
          ok()});
    EXPECT_EQ(edit_ms_peak_options(2, &accuracy, &noise, &level, &start, &end, &standard, adducts, result,
                                   "Determine molecular weights from LC-MS"),
              1);
    push({check([](DialogRecord* d) {
              const auto r = rows(d);
              // The heading, both times, the separator and the result file are gone from the ten
              // rows, which makes the adduct file the last of five.
              ASSERT_EQ(r.size(), 5u);
              EXPECT_EQ(r.back(), (Row{kDialogFileOpen, "Adduct file   ", 40}));
          }),
          cancel()});
    EXPECT_EQ(edit_ms_peak_options(1, &accuracy, &noise, &level, nullptr, nullptr, &standard, adducts, {},
                                   "Search for molecule in LC-MS"),
              0);

    int by = 0;
    std::int32_t trace = 3;
    double time = 2.0;
    // Each limit turns up twice, as a hint and as a bound, in different formats: 12.5 is 12.500 in
    // the hint and 12.500000 in the bound. The 25 is the highest trace number, not a count, since
    // the range starts at 0.
    push({expect_layout("Select MS trace",
                        {{kDialogRadio, "Select by", "", 10, "", "", {"trace  ", "time   "}, "0:{1+ 3-} 1:{1- 3+}"},
                         {kDialogInt, "select trace ", "(0 - 25)", 10, "0", "25"},
                         {kDialogSeparator},
                         {kDialogDouble, "select time  ", "(1.000 - 12.500 min)", 10, "1.000000", "12.500000"},
                         {}}),
          expect_enabled({1, 3}, {1}), pick(0, 1), expect_enabled({1, 3}, {3}), ok()});
    EXPECT_EQ(select_ms_trace(&by, &trace, 25, 1.0, 12.5, &time), 1);
    // The pick moved the open row from 1 to 3, row 2 being the separator, and ok stored the new
    // choice.
    EXPECT_EQ(by, 1);
}

}  // namespace
