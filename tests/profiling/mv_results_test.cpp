// The result texts and the result directory of a profiling run, from a
// state whose results are filled in directly.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "profiling/MvReport.h"
#include "profiling/MvResultText.h"
#include "profiling/mv_results_fixture.h"
#include "profiling/profile_fixture.h"

namespace {

using forms_test::push;
using mv_test::parse_workbook;
using mv_test::Workbook;
using mv_test::MvResultsTest;
using vexa_test::read_file;

// Style 0 is the short table, 1 the detailed one and 2 the key and value lines. The style stays
// set in the state after the call.
std::string spectrum_block(ProfilingState* s, int i, int style) {
    s->report_style = style;
    std::string out;
    EXPECT_EQ(mv_result_text(out, s, i), 0);
    return out;
}

// --- the block of one spectrum --------------------------------------------------------

TEST_F(MvResultsTest, ShortStyleHasOneRowPerCompound) {
    three_results();
    // Relative values are scaled to a reference of 100, so Alanine's 0.2 reads 20.000. No position
    // or weights were set, and the heading shows neither.
    EXPECT_EQ(spectrum_block(&s(), 0, 0),
              "Spectrum: /data/nmr/mix1/10/pdata/1/1r\n\n"
              " compound \tmean int.         \t1D match  \t\n"
              "TSP      \t100.000           \t100.00    \t\n"
              "Alanine  \t20.000            \t90.00     \t\n"
              "Lactate  \t50.000            \t60.00     \t\n"
              "\n");
}

TEST_F(MvResultsTest, DetailedStyleHasANameRowAndRegionRowsWithTotalsOnTheLast) {
    three_results();
    // Position and weights are set for index 1 only and turn up in that spectrum's heading. The
    // position 7 is printed as given and is not derived from the index.
    s().positions[1] = 7;
    s().reference_weights[1] = 1.5;
    s().sample_weights[1] = 20.25;
    // The shift column is the centre and half width of the region: Lac-CH from 4.15 to 4.07 gives
    // 4.110 +/- 0.040. Lactate has two regions, so its first row leaves mean, deviation and match
    // blank and the last row carries them for the compound.
    EXPECT_EQ(spectrum_block(&s(), 1, 1),
              "Spectrum 7: /data/nmr/mix2/10/pdata/1/1r  (reference weight = 1.500 mg, sample weight = 20.250 mg)\n\n"
              " compound \t chem.shift (1H)                    \trel. int. \tmean int. \tst.dev    \t1D match  \t\n"
              "TSP      \t\n"
              "TSP      \t0.000 +/- 0.100                     \t100.000   \t100.000   \t10.000    \t100.00    \t\n"
              "\n"
              "Alanine  \t\n"
              "Ala-CH3  \t1.480 +/- 0.040                     \t30.000    \t30.000    \t3.000     \t90.00     \t\n"
              "\n"
              "Lactate  \t\n"
              "Lac-CH   \t4.110 +/- 0.040                     \t40.000    \t          \t          \t\n"
              "Lac-CH3  \t1.330 +/- 0.040                     \t40.000    \t40.000    \t4.000     \t60.00     \t\n"
              "\n"
              "\n");
}

TEST_F(MvResultsTest, KeyStyleAndAbsoluteWeights) {
    three_results();
    // Type 1 is an absolute quantification, which adds the concentration columns to the detailed
    // style.
    s().quantification_type = 1;
    s().reference_weights[0] = 2.0;
    s().sample_weights[0] = 10.0;
    shape(0, 1).concentration = 1.25;
    // A negative error stands for no error and is printed as a dash.
    shape(0, 1).concentration_error = -1.0;
    // With absolute weights the values are printed as they are.
    const std::string detailed = spectrum_block(&s(), 0, 1);
    EXPECT_NE(detailed.find("abs.int.  \tconc.     \tmean int. \tst.dev    \t conc.    \tst.dev.   \t1D match"),
              std::string::npos)
        << detailed;
    // Alanine's 0.2 appears as 0.200, not as 20.000. The 0.000 after it is the concentration of
    // the region, which the fixture leaves unset; 1.250 is that of the compound.
    EXPECT_NE(detailed.find("\t0.200     \t0.000     \t0.200     \t0.020     \t1.250     \t  -       \t90.00"),
              std::string::npos)
        << detailed;
    // The key style still scales to 100 with the same settings: the 0.2 that the detailed style
    // prints as 0.200 is 20.000 here.
    EXPECT_EQ(spectrum_block(&s(), 0, 2),
              "Spectrum: /data/nmr/mix1/10/pdata/1/1r  (reference weight = 2.000 mg, sample weight = 10.000 mg)\n\n"
              "COMPOUND= \"TSP\"        \tINTEGRAL_1D=100.000\t1D_MATCH= 100.00\t\n"
              "COMPOUND= \"Alanine\"    \tINTEGRAL_1D=20.000\t1D_MATCH= 90.00\t\n"
              "COMPOUND= \"Lactate\"    \tINTEGRAL_1D=50.000\t1D_MATCH= 60.00\t\n"
              "\n");
}

TEST_F(MvResultsTest, MatchCellsAndMissingTexts) {
    // The flag matters only when the value is zero: with 0x1 a zero becomes a dash, without it
    // 0.00, and 87.5 is printed in spite of the flag. A value of -4096 gives the text for an
    // untested mixture.
    EXPECT_EQ(mv_match_text(kMvTextKind1d, 0.0, 0x1), "  -  ");
    EXPECT_EQ(mv_match_text(kMvTextKind1d, 0.0, 0), "0.00");
    EXPECT_EQ(mv_match_text(kMvTextKind1d, 87.5, 0x1), "87.50");
    EXPECT_EQ(mv_match_text(kMvTextKind1d, -4096.0, 0), "compound: Mixture not tested");
    struct Case {
        int kind;
        std::uint32_t flags;
        const char* name;
        const char* text;
    };
    // Each kind looks at its own flags. 0x1000 comes before 0x1 in the first row, and 0x2 belongs
    // to COSY, so the 1D row with 0x2 falls through to the value. For 1D, COSY, HSQC and LCMS the
    // mixture flag is the compound flag shifted by eight bits, as 0x2 and 0x200; carbon pairs 0x80
    // with 0x10000 and breaks that pattern. A null name gives "compound" in the message, or the
    // value alone.
    const Case cases[] = {
        {kMvTextKind1d, 0x1000 | 0x1, "Ala", "Ala: Mixture not tested"},
        {kMvTextKind1d, 0x1, "Ala", "1D NMR of Ala missing"},
        {kMvTextKind1d, 0x100, "Ala", "1D NMR of mixture missing"},
        {kMvTextKindCarbon, 0x80, nullptr, "13C NMR of compound missing"},
        {kMvTextKindCarbon, 0x10000, "Ala", "13C NMR of mixture missing"},
        {kMvTextKindCosy, 0x2, "Ala", "2D COSY of Ala missing"},
        {kMvTextKindCosy, 0x200, "Ala", "2D COSY of mixture missing"},
        {kMvTextKindHsqc, 0x4, "Ala", "2D HSQC of Ala missing"},
        {kMvTextKindHsqc, 0x400, "Ala", "2D HSQC of mixture missing"},
        {kMvTextKindLcms, 0x8, "Ala", "MASS of Ala missing"},
        {kMvTextKindLcms, 0x800, "Ala", "LCMS of mixture missing"},
        {kMvTextKind1d, 0x2, "Ala", "Ala: 0.75"},
        {kMvTextKindJres, 0x40, nullptr, " 0.75 "},
    };
    for (const Case& c : cases) EXPECT_EQ(mv_missing_text(c.kind, c.flags, c.name, 0.75), c.text) << c.text;
}

TEST_F(MvResultsTest, DiscardSelectionByMode) {
    three_compounds();
    // A fourth compound whose weak match and missing value separate the modes from one another.
    add(mv_test::make_compound("Citrate", 1, {{"Cit", 2.7, 2.5, 2, 1}}));
    spectra(2);
    // Rows are spectra and columns are compounds. The reference matches at only 0.3 in the first
    // spectrum, which shows where a mode favours it and where it does not.
    const float factors[2][4] = {{0.3f, 0.9f, 0.5f, 0.004f}, {1.0f, 0.8f, 0.6f, 0.7f}};
    // Every quantity is 0.25 except that of Citrate in the second spectrum, which is zero.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j) result(i, j, factors[i][j], j == 3 && i == 1 ? 0.0 : 0.25);
    std::vector<int> show;
    // Mode 2, two results: the reference and the best match.
    s().discard_mode = 2;
    // The reference counts towards the limit. With two places it takes one although Lactate
    // matches better, 0.5 against 0.3, and Alanine at 0.9 takes the other.
    s().max_results = 2;
    mv_discard_selection(&s(), 0, show, 1);
    EXPECT_EQ(show, (std::vector<int>{1, 1, 0, 0}));
    s().max_results = 4;
    mv_discard_selection(&s(), 0, show, 1);
    // Mode 2 has no lower bound: with four places even Citrate at 0.4 % is shown.
    EXPECT_EQ(show, (std::vector<int>{1, 1, 1, 1}));
    // Mode 1: the reference, and every match of at least 0.5 %.
    s().discard_mode = 1;
    mv_discard_selection(&s(), 0, show, 1);
    // Citrate's 0.004 is 0.4 %, just below the limit.
    EXPECT_EQ(show, (std::vector<int>{1, 1, 1, 0}));
    // Mode 3: matched in every spectrum with a value everywhere.
    s().discard_mode = 3;
    // The threshold is in percent, while the factors are fractions: 40 compares with 0.4.
    s().discard_threshold = 40.0f;
    mv_discard_selection(&s(), 1, show, 1);
    // Spectrum 1 is asked for, but the answer depends on both. The reference has 1.0 there and is
    // still dropped for its 0.3 in spectrum 0, so this mode does not favour it. Alanine's lowest
    // factor is 0.8 and Lactate's 0.5, so both stay.
    EXPECT_EQ(show, (std::vector<int>{0, 1, 1, 0}));
    // Without 1D identification everything is shown.
    s().identification_kinds = kMvKindHsqc;
    mv_discard_selection(&s(), 1, show, 1);
    EXPECT_EQ(show, (std::vector<int>{1, 1, 1, 1}));
}

TEST_F(MvResultsTest, LcmsColumnsAndKeys) {
    three_results();
    s().identification_kinds = kMvKind1d | kMvKindLcms;
    cell(0, 1).mass_found = 90.0549f;
    cell(0, 1).search_mass = 90.055f;
    cell(0, 1).retention_time = 2.5;
    // Printed in percent, so 0.25 appears as 25.00 in the last column.
    cell(0, 1).mass_intensity = 0.25;
    // A negative mass found means that nothing was identified. The table then shows dashes in all
    // four columns, and the key style leaves out MASS_FOUND but keeps MASS.
    cell(0, 2).mass_found = -1.0f;
    const std::string text = spectrum_block(&s(), 0, 0);
    EXPECT_NE(text.find("search mass\tmass identified\tretention time \tmass intensity\t\n"), std::string::npos) << text;
    // The masses are floats printed with four decimals, which is enough to tell 90.0550 from
    // 90.0549.
    EXPECT_NE(text.find("90.00     \t  90.0550 \t  90.0549 \t     2.50 \t    25.00 \t\n"), std::string::npos) << text;
    EXPECT_NE(text.find("60.00     \t-         \t-         \t-         \t-         \t\n"), std::string::npos) << text;
    const std::string keys = spectrum_block(&s(), 0, 2);
    EXPECT_NE(keys.find("1D_MATCH= 90.00\tMASS= 90.0550\tMASS_FOUND= 90.0549\t\n"), std::string::npos) << keys;
    EXPECT_NE(keys.find("1D_MATCH= 60.00\tMASS= 0.0000\t\n"), std::string::npos) << keys;
}

TEST_F(MvResultsTest, ReferenceRegionCheck) {
    std::string message;
    // The only quantified region has no protons. The second has three but is not quantified, so it
    // does not help.
    add(mv_test::make_compound("TSP", 0, {{"TSP", 0.1, -0.1, 0, 1}, {"x", 1.0, 0.9, 3, 0}}));
    add(mv_test::make_compound("Ala", 1, {{"Ala", 1.5, 1.4, 3, 1}}));
    EXPECT_EQ(mv_check_reference_regions(&s(), &message), -1);
    EXPECT_EQ(message, "Number of protons zero for all quantification\nareas of reference compound.");
    // With no quantified region left, the message changes although the return value stays -1.
    s().compounds.compounds[0]->quantify[0] = 0;
    EXPECT_EQ(mv_check_reference_regions(&s(), &message), -1);
    EXPECT_EQ(message, "No quantification region defined for reference compound");
    // With scaling 2 the same compound passes, so this setting does not need a quantified
    // reference region.
    s().scaling = 2;
    EXPECT_EQ(mv_check_reference_regions(&s(), &message), 0);
    s().scaling = 0;
    // Now the region with three protons is quantified, which satisfies the check under scaling 0
    // as well.
    s().compounds.compounds[0]->quantify[1] = 1;
    EXPECT_EQ(mv_check_reference_regions(&s(), &message), 0);
}

// --- the result directory --------------------------------------------------------------

class MvResultDirTest : public MvResultsTest {
protected:
    // The folder matches the result folder chosen in SetUp, so these helpers do not follow a test
    // that changes it.
    std::string res(const std::string& name) const { return dir_.file("res/" + name); }
    bool exists(const std::string& name) const { return std::filesystem::exists(res(name)); }
    // The texts of the folder's files, by name.
    std::map<std::string, std::string> contents() const {
        // A map keyed by file name does not depend on the directory's order, so two snapshots can
        // be compared with ==.
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_.file("res")))
            out[e.path().filename().string()] = read_file(e.path().string());
        return out;
    }
    // The text with the test folder written as "<tmp>".
    std::string masked(std::string text) const {
        // Searches from the start after each replacement and ends because "<tmp>" does not contain
        // the path. This keeps expected texts independent of where the test folder lies.
        for (std::size_t at; (at = text.find(dir_.path())) != std::string::npos;) text.replace(at, dir_.path().size(), "<tmp>");
        return text;
    }
};

TEST_F(MvResultDirTest, WritesEveryResultFileAndNoMarker) {
    three_results();
    // Brings in the HSQC table file and the second "mean int." column of the reports.
    s().quantify_hsqc = 1;
    s().html_report = 1;
    ASSERT_EQ(mv_write_result_dir(&s()), 0);
    for (const char* name : {"mprofile.txt", "short_result.txt", "macros.txt", "mprofile_1dbt.txt", "mprofile_2dbt.txt",
                             "mprofile.html", "mprofile.xml", "settings", "settings_metabolite", "rules"})
        EXPECT_TRUE(exists(name)) << name;
    // No weights file was named, so none is copied. "result.txt" is the marker that would block a
    // later run.
    EXPECT_FALSE(exists("weights"));
    EXPECT_FALSE(exists("result.txt"));
    // Only the HTML report is handed to the browser.
    EXPECT_EQ(mv_test::g_opened_urls, (std::vector<std::string>{res("mprofile.html")}));
    // The second mean column is 0.000 throughout because the fixture fills no HSQC quantities.
    // User, host and date come from the overrides in SetUp.
    EXPECT_EQ(masked(read_file(res("mprofile.txt"))),
              "#! TITLE   = VEXA Analytic Vantor\n"
              "#! VERSION = Sun Oct 11 08:55:05 2009\n"
              "#! USER    = tester\n"
              "#! HOST    = testhost\n"
              "#! DATE    = Thu 2026-12-17 12:00:00\n"
              "#! FILE    = <tmp>/res/mprofile.txt\n"
              "#!\n"
              "Calculation Parameter\n"
              "Knowledge base                : \n"
              "created                       :  by \n"
              "quantfication                 : integration by peak shape analysis\n"
              "Underground removal applied   : filter widht 20.0 Hz, region: 10.00 - 0.10 ppm, region for offset "
              "correction: 10.00 - 9.00 ppm\n"
              "HSQC quantfication            : pattern line shape integration (automated peak picking)\n"
              "1D NMR noise handling         : automatic\n"
              "HSQC noise handling           : automatic\n"
              "Discard results               : none\n"
              "Reference compound: TSP\n"
              "\n"
              "\n"
              "Spectrum: /data/nmr/mix1/10/pdata/1/1r\n\n"
              " compound \tmean int.         \tmean int. \t1D match  \t\n"
              "TSP      \t100.000           \t0.000     \t100.00    \t\n"
              "Alanine  \t20.000            \t0.000     \t90.00     \t\n"
              "Lactate  \t50.000            \t0.000     \t60.00     \t\n"
              "\n"
              "Spectrum: /data/nmr/mix2/10/pdata/1/1r\n\n"
              " compound \tmean int.         \tmean int. \t1D match  \t\n"
              "TSP      \t100.000           \t0.000     \t100.00    \t\n"
              "Alanine  \t30.000            \t0.000     \t90.00     \t\n"
              "Lactate  \t40.000            \t0.000     \t60.00     \t\n"
              "\n"
              "Spectrum: /data/nmr/mix3/10/pdata/1/1r\n\n"
              " compound \tmean int.         \tmean int. \t1D match  \t\n"
              "TSP      \t100.000           \t0.000     \t100.00    \t\n"
              "Alanine  \t40.000            \t0.000     \t90.00     \t\n"
              "Lactate  \t30.000            \t0.000     \t60.00     \t\n"
              "\n");
    // The table holds unscaled values, one row per spectrum. Its ppm row gives the centre of one
    // region per compound: for Lactate 1.33 from the CH3 with three protons, not 4.11 from the CH
    // with one.
    EXPECT_EQ(read_file(res("mprofile_1dbt.txt")),
              "spectrum\t TSP\t Alanine\t Lactate\n"
              "ppm\t 0.000000\t 1.480000\t 1.330000\n"
              "/data/nmr/mix1/10/pdata/1/1r\t 1.000000\t 0.200000\t 0.500000\n"
              "/data/nmr/mix2/10/pdata/1/1r\t 1.000000\t 0.300000\t 0.400000\n"
              "/data/nmr/mix3/10/pdata/1/1r\t 1.000000\t 0.400000\t 0.300000\n");
    const std::string macros = read_file(res("macros.txt"));
    // Of the three text files, only mprofile.txt is expected to open with the parameter block.
    EXPECT_EQ(macros.find("Calculation Parameter"), std::string::npos);
    EXPECT_NE(macros.find("COMPOUND= \"Alanine\"    \tINTEGRAL_1D=30.000\tINTEGRAL_2D= 0.000\t1D_MATCH= 90.00\t\n"),
              std::string::npos)
        << macros;
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(read_file(res("short_result.txt")).rfind("Spectrum: /data/nmr/mix1", 0), 0u);
}

TEST_F(MvResultDirTest, AFinishedRunIsWrittenAgainButAHandMadeMarkerIsRefused) {
    three_results();
    s().html_report = 1;
    ASSERT_EQ(mv_write_result_dir(&s()), 0);
    const auto first = contents();
    shape(0, 1).relative = 0.9;
    // No answer is scripted for a dialog: the files of the first run do not block the second.
    ASSERT_EQ(mv_write_result_dir(&s()), 0);
    EXPECT_NE(read_file(res("mprofile.txt")), first.at("mprofile.txt"));
    // A folder holding "result.txt" is refused unless overwriting is allowed.
    dir_.write("res/result.txt", "kept\n");
    const auto before = contents();
    shape(0, 1).relative = 0.7;
    // The refusal shows a message, which needs one scripted answer.
    push({ok()});
    EXPECT_EQ(mv_write_result_dir(&s()), -1);
    EXPECT_EQ(shown().back().text, "result directory already exists\n overwrite is not allowed");
    // The check comes before any writing: the quantity has changed to 0.7, yet every file is as it
    // was.
    EXPECT_EQ(contents(), before);
    s().compounds.overwrite_results = 1;
    ASSERT_EQ(mv_write_result_dir(&s()), 0);
    EXPECT_NE(read_file(res("mprofile.txt")), before.at("mprofile.txt"));
    // Overwriting renews the reports but neither removes nor rewrites the marker.
    EXPECT_EQ(read_file(res("result.txt")), "kept\n");
}

TEST_F(MvResultDirTest, TheTextReportOpensOnceTheFolderIsComplete) {
    three_results();
    s().html_report = 0;
    std::vector<std::string> missing;
    bool opened = false;
    // The first step runs while the report is open, inside the mv_write_result_dir call, so the
    // captured locals are still alive. It notes the absent files at that moment, and the second
    // step closes the window.
    push({plat::step_run([&](const plat::ScriptContext&) {
              opened = true;
              // mprofile.html is expected although html_report is 0: the setting chooses which
              // report is opened, not which is written.
              for (const char* name : {"mprofile.txt", "short_result.txt", "macros.txt", "mprofile_1dbt.txt",
                                       "mprofile.html", "mprofile.xml", "settings", "settings_metabolite", "rules"})
                  if (!exists(name)) missing.push_back(name);
          }),
          plat::step_menu_choose("Close")});
    ASSERT_EQ(mv_write_result_dir(&s()), 0);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(missing.empty()) << testing::PrintToString(missing);
    // No step left over means that the window was opened and closed as scripted.
    EXPECT_EQ(plat::script_steps_left(), 0u);
}

TEST_F(MvResultDirTest, TablesWeightsAndTheMainRegion) {
    three_compounds();
    // The fourth region has more protons than the first quantified one.
    add(mv_test::make_compound("Glucose", 1,
                               {{"a", 5.3, 5.1, 2, 1}, {"b", 4.7, 4.5, 5, 0}, {"c", 3.9, 3.7, 2, 1}, {"d", 3.5, 3.3, 3, 1}}));
    spectra(1);
    s().html_report = 1;
    s().quantification_type = 2;
    // Lies outside the result folder, so the copy and the original have different paths.
    const std::string weights = dir_.write("reference_weights.txt", "POS=1 FILE=x\n");
    std::snprintf(s().weights_file, sizeof s().weights_file, "%s", weights.c_str());
    ASSERT_EQ(mv_write_result_dir(&s()), 0);
    // Glucose is listed at the centre of region d, (3.5 + 3.3) / 2 = 3.4.
    EXPECT_NE(read_file(res("mprofile_1dbt.txt")).find("ppm\t 0.000000\t 1.480000\t 1.330000\t 3.400000\n"),
              std::string::npos);
    EXPECT_FALSE(exists("mprofile_2dbt.txt"));
    EXPECT_EQ(read_file(res("weights")), "POS=1 FILE=x\n");
    // With type 2 the state names the copy in the result folder from now on.
    EXPECT_EQ(std::string(s().weights_file), res("weights"));
    // Type 1 names the earlier file again afterwards; discard modes 1 and 2
    // write no tables.
    std::filesystem::remove_all(dir_.file("res"));
    s().quantification_type = 1;
    std::snprintf(s().weights_file, sizeof s().weights_file, "%s", weights.c_str());
    s().discard_mode = 1;
    ASSERT_EQ(mv_write_result_dir(&s()), 0);
    // The copy is still made, as the last check shows, but the state goes back to the original
    // path.
    EXPECT_STREQ(s().weights_file, weights.c_str());
    EXPECT_FALSE(exists("mprofile_1dbt.txt"));
    EXPECT_TRUE(exists("weights"));
}

TEST_F(MvResultDirTest, UnwritableFolderOrFile) {
    three_results();
    s().html_report = 1;
    // The folder cannot be made: a file stands in its way.
    dir_.write("blocked", "");
    // A path component that is a regular file stops the creation for every user, whatever the
    // permissions.
    std::snprintf(s().compounds.result_folder, sizeof s().compounds.result_folder, "%s",
                  dir_.file("blocked/res").c_str());
    push({ok()});
    EXPECT_EQ(mv_write_result_dir(&s()), -1);
    EXPECT_EQ(shown().back().text, "Error: can not create folder\n" + dir_.file("blocked/res"));
    // A table that cannot be written: the others are written, the run reports
    // the failure and leaves no marker.
    std::snprintf(s().compounds.result_folder, sizeof s().compounds.result_folder, "%s", dir_.file("res").c_str());
    // A directory under the table's name makes opening it for writing fail, again without relying
    // on permissions.
    std::filesystem::create_directories(res("mprofile_1dbt.txt"));
    push({ok(), ok()});
    EXPECT_EQ(mv_write_result_dir(&s()), -1);
    // The messages of both runs add up: index 0 is the folder error above, 1 names the table and 2
    // sums up the run. ASSERT keeps the indexing below within bounds.
    ASSERT_GE(shown().size(), 3u);
    EXPECT_EQ(shown()[1].text, res("mprofile_1dbt.txt") + " could not be opened for w access");
    EXPECT_EQ(shown()[2].text, "unable to write results to disk");
    EXPECT_TRUE(exists("mprofile.txt"));
    EXPECT_FALSE(exists("result.txt"));
}

TEST_F(MvResultDirTest, AWorkbookInUseIsTriedOnceMore) {
    three_results();
    s().html_report = 1;
    std::filesystem::create_directories(dir_.file("res"));
    // The workbook exists but is made read-only in the next step, which stands for a file held by
    // another program. The test needs an ordinary user, as root may write to it regardless.
    dir_.write("res/mprofile.xml", "old");
    ::chmod(res("mprofile.xml").c_str(), 0444);
    // One answer each for the request to close the file, the failed second attempt and the closing
    // error.
    push({ok(), ok(), ok()});
    EXPECT_EQ(mv_write_result_dir(&s()), -1);
    ASSERT_EQ(shown().size(), 3u);
    EXPECT_EQ(shown()[0].text, "The XML file " + res("mprofile.xml") +
                                   "\nis currently in use, e.g. by Excel or OpenOffice Calc.\nPlease close the XML file "
                                   "in the other programs\nbefore you proceed with VEXA");
    EXPECT_EQ(shown()[1].text, res("mprofile.xml") + " could not be opened for w access");
    EXPECT_EQ(shown()[2].text, "unable to write results to disk");
    EXPECT_EQ(read_file(res("mprofile.xml")), "old");
    // The run ends without an HTML report, so there is nothing to hand to the browser, while the
    // text report has already been written.
    EXPECT_FALSE(exists("mprofile.html"));
    EXPECT_TRUE(exists("mprofile.txt"));
    EXPECT_TRUE(mv_test::g_opened_urls.empty());
}

TEST_F(MvResultDirTest, WorkbookSheetsAndCells) {
    three_results();
    s().html_report = 1;
    s().identification_kinds = kMvKind1d | kMvKindLcms;
    // Only Lactate in the second spectrum gets a mass, so the LC-MS sheet has both a number and a
    // dash to check.
    cell(1, 2).mass_found = 90.0549f;
    cell(1, 2).search_mass = 90.055f;
    // The second spectrum's header can be read: its sheet takes the short name.
    const std::string mix2 = dir_.file("nmr/mix2/10/pdata/1/1r");
    profile_test::write_spectrum(mix2, std::vector<std::int32_t>(64, 1));
    // The names are built from the path: mix2, then 10, then the 1 below pdata. The other two
    // spectra are not on disk and keep their full path as sheet name.
    std::snprintf(s().spectrum_names[1], kMvNameSize, "%s", mix2.c_str());
    ASSERT_EQ(mv_write_result_dir(&s()), 0);
    Workbook w = parse_workbook(res("mprofile.xml"));
    // Relative quantification: no concentration sheets.
    EXPECT_EQ(w.sheets, (std::vector<std::string>{"quantify_1D", "match_1D", "match_LC-MS",
                                                  "/data/nmr/mix1/10/pdata/1/1r", "mix2_10_1",
                                                  "/data/nmr/mix3/10/pdata/1/1r"}));
    // Indices are sheet, row and cell. Row 0 is the header, so row 2 is the second spectrum.
    EXPECT_EQ(w.rows[0][2][1], (std::pair<std::string, std::string>("String", "mix2_10_1")));
    using Cell = std::pair<std::string, std::string>;
    ASSERT_EQ(w.rows[0].size(), 4u);
    EXPECT_EQ(w.rows[0][0], (std::vector<Cell>{{"String", "spectrum"}, {"String", "spectrum"}, {"String", "TSP"},
                                               {"String", "Alanine"}, {"String", "Lactate"}}));
    // Two columns for the spectrum come before the compounds, which puts Alanine at 3 and Lactate
    // at 4.
    EXPECT_EQ(w.rows[0][2][3], Cell("Number", "0.300000"));
    EXPECT_EQ(w.rows[1][1][3], Cell("Number", "90.00"));
    EXPECT_EQ(w.rows[2][1][4], Cell("String", "-"));
    // The padding of the formatted mass stays in the cell, so xml_is_number has to accept leading
    // blanks.
    EXPECT_EQ(w.rows[2][2][4], Cell("Number", "  90.0549"));
    struct Case {
        const char* text;
        int number;
    };
    // Stricter than strtod: an exponent is refused, as are a dash, an empty text and trailing
    // characters. Such cells are written as strings.
    for (const Case c : {Case{"12.5", 1}, Case{" -0.25", 1}, Case{"1.5e3", 0}, Case{"  -  ", 0}, Case{"", 0},
                         Case{"12 (3)", 0}})
        EXPECT_EQ(xml_is_number(c.text), c.number) << c.text;
    // Absolute quantification adds the concentration sheet.
    s().quantification_type = 4;
    s().compounds.overwrite_results = 1;
    ASSERT_EQ(mv_write_result_dir(&s()), 0);
    w = parse_workbook(res("mprofile.xml"));
    ASSERT_GE(w.sheets.size(), 2u);
    EXPECT_EQ(w.sheets[1], "concentration_1D");
}

TEST_F(MvResultDirTest, NamesAndLinksAreEscapedInBothFiles) {
    add(mv_test::make_compound("T<S>P", 0, {{"TSP", 0.1, -0.1, 9, 1}}));
    add(mv_test::make_compound("A&B<C>'", 1, {{"r<1>", 1.5, 1.4, 3, 1}}));
    add(mv_test::make_compound("Safe", 1, {{"s", 2.5, 2.4, 3, 1}}));
    // One link with a refused scheme and one ordinary address whose "&" needs escaping inside the
    // attribute.
    std::snprintf(s().compounds.compounds[1]->html_page, kKbTextSize, "javascript:alert('x')");
    std::snprintf(s().compounds.compounds[2]->html_page, kKbTextSize, "https://example.org/a?b=1&c=2");
    spectra(1);
    s().report_style = 1;
    s().html_report = 1;
    s().classification_flags = 0x1;
    // Replaces the identity from SetUp so that the header is escaped as well; TearDown resets it.
    text_header_identity_override("<user\"1>", "host&co");
    ASSERT_EQ(mv_write_result_dir(&s()), 0);
    const std::string html = read_file(res("mprofile.html"));
    // The name appears as plain text without an anchor, because its link was refused.
    EXPECT_NE(html.find("<TD>A&amp;B&lt;C&gt;&#39;</TD>"), std::string::npos) << html;
    EXPECT_NE(html.find("<TD><A HREF=\"https://example.org/a?b=1&amp;c=2\">Safe</A></TD>"), std::string::npos);
    EXPECT_EQ(html.find("javascript"), std::string::npos);
    EXPECT_NE(html.find("Created by &lt;user&quot;1&gt; \non host&amp;co \n"), std::string::npos);
    EXPECT_NE(html.find("Classification result: in model\n"), std::string::npos);
    EXPECT_NE(html.find("Reference compound: T&lt;S&gt;P<br>\n"), std::string::npos);
    // The text report is not markup and keeps the name as it is.
    EXPECT_NE(read_file(res("mprofile.txt")).find("Reference compound: T<S>P\n"), std::string::npos);
    const Workbook w = parse_workbook(res("mprofile.xml"));
    ASSERT_FALSE(w.rows.empty());
    // expat has already decoded the entities, so getting the raw name back shows that the workbook
    // was escaped exactly once.
    EXPECT_EQ(w.rows[0][0][3].second, "A&B<C>'");
    struct Case {
        const char* target;
        int allowed;
    };
    // Allowed are http and https in either case and relative paths, also with ".." or a fragment.
    // Refused are other schemes, a leading "//", which would name another host, an empty target,
    // and blanks or control characters, so a line break cannot hide a scheme.
    for (const Case c : {Case{"https://x.org", 1}, Case{"HTTP://x.org", 1}, Case{"info/ala.html", 1}, Case{"../a.html", 1},
                         Case{"a.html#top", 1}, Case{"javascript:alert(1)", 0}, Case{"java\nscript:x", 0},
                         Case{"data:text/html,x", 0}, Case{"//evil.org/x", 0}, Case{"file:///etc", 0},
                         Case{"", 0}, Case{"a b.html", 0}})
        EXPECT_EQ(mv_link_allowed(c.target), c.allowed) << c.target;
    // A control character that XML does not permit becomes a blank, and the Latin-1 byte b5
    // becomes its two UTF-8 bytes c2 b5.
    EXPECT_EQ(mv_escape("\x01ok\xb5"), " ok\xc2\xb5");
}

}  // namespace
