// The compound search and the molecular weights over synthetic LC-MS runs
// written as instrument ASCII runs and converted by the MS tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chemistry/ms_compound_search.h"
#include "chemistry/ms_lcms_mw.h"
#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/io_ms.h"
#include "data/io_ms_2.h"
#include "data/io_ms_2_fixture.h"
#include "data/io_ms_fixture.h"
#include "toolkit/WUtils.h"
#include "toolkit/l_msg_lib.h"

using ms_fixture::Point;
using ms_fixture::scan_line;

namespace {

// Builds an adduct of one molecule (nMolecule 1), with unset fields zeroed and both strings cut to
// their arrays. The ion mass carries its own sign: +1.0 for [M+H]+ puts a neutral mass of 100 at
// 101, while the [M-H]- adducts below pass a negative mass and a negative charge together with the
// sign '-'.
MsAdduct csr_adduct(const char* name, const char* ion, double ion_mass, int charge, char sign = '+') {
    MsAdduct a{};
    std::snprintf(a.name, sizeof a.name, "%s", name);
    std::snprintf(a.ion, sizeof a.ion, "%s", ion);
    a.sign = sign;
    a.ionMass = ion_mass;
    a.nMolecule = 1;
    a.charge = charge;
    a.ranking = 100;
    return a;
}

// Pins the user, host and clock that go into the report header, so that a whole report can be
// compared as text. The fixture also owns the converted headers, which the tests use through raw
// pointers until the fixture is destroyed.
class CompoundSearchRunTest : public vexa_test::MsServicesTest {
protected:
    void SetUp() override {
        MsServicesTest::SetUp();
        text_header_identity_override("anna", "lab1");
        time_string_override("Wed 2026-12-16 10:00:00");
    }
    // The overrides outlive a single test object, so they are withdrawn here, in reverse order of
    // SetUp and before the base class shuts down.
    void TearDown() override {
        time_string_override(nullptr);
        text_header_identity_override(nullptr, nullptr);
        MsServicesTest::TearDown();
    }
    // Converts the run text into its 2rr data set (header kept).
    SpectrumHeader* convert(const std::string& name, const std::string& text) {
        const std::string run = write(name, text);
        headers_.push_back(std::make_unique<SpectrumHeader>());
        // The header sits in its own heap block, so this pointer stays valid when a later
        // convert() call makes the vector grow.
        SpectrumHeader* h = headers_.back().get();
        MsScanTable table;
        DataSetMSView view{h, nullptr, &table};
        // EXPECT is needed because ASSERT returns without a value and this method must return a
        // pointer. A failed conversion is therefore reported, but the test goes on with the
        // header. The scan table and the view end with this call; only the header is kept.
        EXPECT_EQ(ms_convert_to_2rr(run.c_str(), h, &view, 0.0, "keltaMS", 0), 0);
        return h;
    }
    // Scans every half minute from 0.5 to 3.0 with a background peak; the
    // ion at 101.0 (with its isotope) in the scans at 1.0 and 1.5.
    std::string run_text(double ion = 101.0) const {
        std::string text;
        for (int i = 1; i <= 6; ++i) {
            const double t = 0.5 * i;
            std::vector<Point> points = {{150.0, 2000.0}};
            // The exact comparison is sound because multiples of 0.5 have exact binary values: i =
            // 2 gives 1.0 and i = 3 gives 1.5. The isotope peak has 11 % of the ion's intensity
            // (550 of 5000).
            if (t == 1.0 || t == 1.5) points = {{ion, 5000.0}, {ion + 1.003, 550.0}, {150.0, 2000.0}};
            text += scan_line(t, 1, points, "full", "100-300");
        }
        return text;
    }
    std::vector<std::unique_ptr<SpectrumHeader>> headers_;
};

}  // namespace

// The neutral mass 100 plus the adduct's 1.0 is looked for at 101, which the run holds in two
// adjacent scans, so a single block from 1.0 to 1.5 is expected. The 10 ppm are worth 0.001 u at
// mass 100, hence the printed range 99.999 to 100.001.
TEST_F(CompoundSearchRunTest, MassOnlySearchReportByteForByte) {
    SpectrumHeader* h = convert("run.ascii", run_text());
    const MsAdduct adducts[] = {csr_adduct("[M+H]+", "", 1.0, 1)};
    const std::string report = file("out/report.txt");
    std::vector<CompoundSearchBlock> blocks;
    std::string message;
    // The result is 1 here, 0 when nothing is found and -1 on an error. ASSERT stops the test
    // before blocks[0] is read from an empty vector.
    ASSERT_EQ(ms_compound_search(h, kCompoundFromMass, 100.0, nullptr, nullptr, 0, 10.0, 1, 0, 0.0, 0.0, 0, 200.0,
                                 adducts, report.c_str(), &blocks, 0, &message),
              1)
        << message;
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].quality, 1);
    // Without a formula the score is a plain 1.0, and the report shows '+' in the adduct's column
    // where a formula search prints a percentage.
    EXPECT_EQ(blocks[0].score[0], 1.0);
    // The two paths depend on the test's folder and are spliced in; the rest of the text is fixed,
    // down to the trailing blanks in the adduct columns.
    EXPECT_EQ(vexa_test::read_file(report),
              "#! TITLE   = Compound search in LC-MS spectrum\n"
              "#! VERSION = Sun Oct 11 08:55:05 2009\n"
              "#! USER    = anna\n"
              "#! HOST    = lab1\n"
              "#! DATE    = Wed 2026-12-16 10:00:00\n"
              "#! FILE    = " + report + "\n"
              "#!\n"
              "\n\nCompound found in LC-MS spectrum\n"
              "\n\n"
              "spectrum name      : " + std::string(h->path) + "\n"
              "searched for mass  : 100.00000 u (neutral molecule)\n"
              "mass search range  : 10.00 ppm (99.99900 - 100.00100 u)\n"
              "\n"
              "The theoretical isotopic distribution is matched to the spectrum\n\n"
              "Used adducts:\n"
              "[M+H]+     101.00000 u\n"
              "\n\n"
              "LC-MS rows (min)       [M+H]+   \n"
              "  1.0000 -   1.5000       +     \n");

    // No peak in any window: 0 and no report.
    const std::string none = file("none.txt");
    // Mass 200 would put the ion at 201, where the run has no peak; its background lies at 150.
    EXPECT_EQ(ms_compound_search(h, kCompoundFromMass, 200.0, nullptr, nullptr, 0, 10.0, 1, 0, 0.0, 0.0, 0, 200.0,
                                 adducts, none.c_str(), nullptr, 0, &message),
              0);
    EXPECT_FALSE(std::filesystem::exists(none));
    // A report that cannot be written.
    EXPECT_EQ(ms_compound_search(h, kCompoundFromMass, 100.0, nullptr, nullptr, 0, 10.0, 1, 0, 0.0, 0.0, 0, 200.0,
                                 adducts, (report + "/x").c_str(), nullptr, 0, &message),
              -1);
    // The report of the first search is a regular file, so no path below it can be opened,
    // whatever rights the test runs with.
    EXPECT_EQ(message, "error writing resultfile to disk");
}

TEST_F(CompoundSearchRunTest, RowsTimeRangeAndNeighbouringTraces) {
    SpectrumHeader* h = convert("run.ascii", run_text());
    // The position in this array is also the index into found[] and score[] of a block: 0 is
    // [M+H]+, 1 is [M-H]-.
    const MsAdduct adducts[] = {csr_adduct("[M+H]+", "", 1.0, 1), csr_adduct("[M-H]-", "", -1.0, -1, '-')};
    std::string message;
    std::vector<CompoundSearchBlock> blocks;
    // The time range keeps only the row at 1.0: one row is too narrow with
    // neighbouring traces, enough without.
    EXPECT_EQ(ms_compound_search(h, 0, 100.0, nullptr, nullptr, 0, 10.0, 1, 1, 1.0, 1.6, 0, 200.0, adducts, nullptr,
                                 &blocks, 0, &message),
              0);
    EXPECT_TRUE(blocks.empty());
    EXPECT_EQ(ms_compound_search(h, 0, 100.0, nullptr, nullptr, 0, 10.0, 0, 1, 1.0, 1.6, 0, 200.0, adducts, nullptr,
                                 &blocks, 0, &message),
              1);
    ASSERT_EQ(blocks.size(), 1u);
    // Rows count from 0, and the scan at 0.5 is row 0, so the scan at 1.0 is row 1.
    EXPECT_EQ(blocks[0].first_row, 1);
    EXPECT_EQ(blocks[0].found[1], 0);  // the negative adduct never matches '+' scans
    // Both borders lie within the run (0.5 to 3.0), but the start 2.5 comes after the end 1.0.
    // That is an error with a message, unlike the 0 of a search without a hit.
    EXPECT_EQ(ms_compound_search(h, 0, 100.0, nullptr, nullptr, 0, 10.0, 0, 1, 2.5, 1.0, 0, 200.0, adducts, nullptr,
                                 nullptr, 0, &message),
              -1);
    EXPECT_EQ(message, "Retention time borders outside spectrum");

    // A single spectrum: one row suffices with the flag.
    SpectrumHeader* one = convert("one.ascii", scan_line(1.0, 1, {{101.0, 5000.0}, {150.0, 100.0}}, "full", "100-300"));
    // The neighbouring-trace flag is 1, as in the first call of this test, which rejected a lone
    // row. The time range is switched off, so the two 0.0 borders don't limit the search.
    EXPECT_EQ(ms_compound_search(one, 0, 100.0, nullptr, nullptr, 0, 10.0, 1, 0, 0.0, 0.0, 0, 200.0, adducts, nullptr,
                                 &blocks, 0, &message),
              1);
}

TEST_F(CompoundSearchRunTest, ReportOfACompoundNotFound) {
    // Peaks in the window, but one row only with neighbouring traces: the
    // report says so.
    SpectrumHeader* h = convert("run.ascii", run_text());
    const MsAdduct adducts[] = {csr_adduct("[M+H]+", "", 1.0, 1)};
    const std::string report = file("not_found.txt");
    std::string message;
    // The return value is 0, the same as for a search without any peak in the window, but here the
    // report is written. A caller can't tell the two cases apart by the result alone.
    EXPECT_EQ(ms_compound_search(h, kCompoundFromMass, 100.0, nullptr, nullptr, 0, 10.0, 1, 1, 1.0, 1.6, 0, 200.0,
                                 adducts, report.c_str(), nullptr, 0, &message),
              0);
    const std::string text = vexa_test::read_file(report);
    EXPECT_EQ(text.find("Compound found"), std::string::npos) << text;
    const std::string tail = "Used adducts:\n[M+H]+     101.00000 u\n\n\ncompound not found in LC-MS spectrum\n";
    // Without this guard a shorter text would make the unsigned subtraction below wrap round, and
    // substr would throw instead of giving a readable failure.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

TEST_F(CompoundSearchRunTest, FormulaPatternsAreIndependentOfTheThreadCount) {
    // CH4O + H: the [M+H]+ ion of methanol at 33.0335; its run peaks follow
    // the pattern of the ion formula.
    const double ion = 32.026215 + 1.007276;
    std::string text;
    // All four scans, 0.5 to 2.0 min, carry the pattern, so one block should span the whole run.
    // The isotope peaks have 1.2 % and 0.2 % of the main peak.
    for (int i = 1; i <= 4; ++i)
        text += scan_line(0.5 * i, 1, {{ion, 10000.0}, {ion + 1.00335, 120.0}, {ion + 2.0042, 20.0}}, "full",
                          "30-60");
    SpectrumHeader* h = convert("meoh.ascii", text);
    // The sodium adduct would lie near 55.015, inside the scanned range 30-60 but without a peak
    // there. It keeps its column in the report and has found[1] at 0.
    const MsAdduct adducts[] = {csr_adduct("[M+H]+", "H", 1.007276, 1), csr_adduct("[M+Na]+", "Na", 22.989218, 1)};
    const std::string report = file("meoh.txt");
    std::vector<std::vector<CompoundSearchBlock>> runs;
    for (int threads : {1, 8}) {
        // The reservation is cleared first so that AppThreadCount() reports the full number.
        // Holding back the surplus leaves the wanted count: with 12 available, 11 are reserved for
        // one thread and 4 for eight. On a machine with fewer than 8, the second pass uses what
        // there is.
        AppProcessorsReserve(0);
        const int available = AppThreadCount();
        AppProcessorsReserve(available > threads ? available - threads : 0);
        std::vector<CompoundSearchBlock> blocks;
        std::string message;
        EXPECT_EQ(ms_compound_search(h, kCompoundFromFormula, 0.0, "CH4O", nullptr, 0, 15.0, 1, 0, 0.0, 0.0, 0, 50.0,
                                     adducts, report.c_str(), &blocks, 0, &message),
                  1)
            << message;
        runs.push_back(blocks);
    }
    // The reservation is global and would otherwise slow down or change later tests.
    AppProcessorsReserve(0);
    ASSERT_EQ(runs[0].size(), 1u);
    ASSERT_EQ(runs[1].size(), 1u);
    EXPECT_EQ(runs[0][0].last_row, runs[1][0].last_row);
    // The scores are compared for exact equality, so even a different order of summation between
    // threads would show up here.
    EXPECT_EQ(runs[0][0].score[0], runs[1][0].score[0]);
    EXPECT_GT(runs[0][0].score[0], 0.99);
    EXPECT_EQ(runs[0][0].found[1], 0);
    const std::string text_out = vexa_test::read_file(report);
    EXPECT_NE(text_out.find("sum formula        : CH4O\n"), std::string::npos) << text_out;
    EXPECT_NE(text_out.find("[M+H]+     [CH5O]+"), std::string::npos) << text_out;
    EXPECT_NE(text_out.find("LC-MS rows (min)       [M+H]+    [M+Na]+  \n  0.5000 -   2.0000    99.9"),
              std::string::npos)
        << text_out;

    // A charged formula searches its own ion only (at M / z: the electron
    // left out, hence the wider window).
    std::vector<CompoundSearchBlock> blocks;
    std::string message;
    // The run's peak is at 33.033491 and the ion is searched at 33.03404. The gap of 0.00055 u is
    // about 16.6 ppm, outside the 15 ppm used above but inside 30. The adducts passed in are
    // replaced by the single entry [M] in the report.
    EXPECT_EQ(ms_compound_search(h, kCompoundFromFormula, 0.0, "[CH5O]+", nullptr, 0, 30.0, 1, 0, 0.0, 0.0, 0, 50.0,
                                 adducts, report.c_str(), &blocks, 0, &message),
              1)
        << message;
    EXPECT_NE(vexa_test::read_file(report).find("Used adducts:\n[M]        [CH5O]+               33.03404 u\n\n\n"),
              std::string::npos)
        << vexa_test::read_file(report);
}

TEST_F(CompoundSearchRunTest, SearchInFileConvertsTheRun) {
    const std::string run = write("file.ascii", run_text(33.033491));
    // The molfile holds only the carbon, the oxygen and their single bond; no hydrogen atoms are
    // listed.
    const std::string mol = write("meoh.mol",
                                  "methanol\n  test\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
                                  "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                  "    1.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                  "  1  2  1  0  0  0  0\nM  END\n");
    const MsAdduct adducts[] = {csr_adduct("[M+H]+", "H", 1.007276, 1)};
    // Both "found" and "not found" pass; only an error, -1, fails the test.
    EXPECT_GE(ms_compound_search_in_file(run.c_str(), mol.c_str(), 0, 15.0, 0, 0.0, 0.0, 0, 200.0, adducts, 1), 0);
    EXPECT_EQ(ms_compound_search_in_file(file("missing.ascii").c_str(), mol.c_str(), 0, 15.0, 0, 0.0, 0.0, 0, 200.0,
                                         adducts, 1),
              -1);
    // Neither call may leave a result file of this name in the folder that holds the run.
    EXPECT_FALSE(std::filesystem::exists(file("mass_search_result.txt")));
}

TEST_F(CompoundSearchRunTest, MolecularWeightsOfARun) {
    // The peak at 181.0707 less the proton's 1.007276 gives a neutral mass of about 180.0634,
    // close to that of C6H12O6.
    SpectrumHeader* h = convert("mw.ascii", run_text(181.0707));
    const MsAdduct adducts[] = {csr_adduct("[M+H]+", "H", 1.007276, 1), csr_adduct("[M+Na]+", "Na", 22.989218, 1)};
    double noise = 200.0;
    std::vector<MsWeightCandidate> results;
    int count = -1;
    const std::string report = file("mw.txt");
    ASSERT_EQ(ms_determine_mw(h, 0, &noise, 15.0, 0.0, 20.0, adducts, report.c_str(), &results, &count, 0), 0);
    const std::string text = vexa_test::read_file(report);
    EXPECT_EQ(text.substr(0, 56), "#! TITLE   = Search for molecular weight in LC-MS spectr");
    // The search was asked for 0.0 to 20.0 min, but the report starts at 0.50, the time of the
    // first scan.
    EXPECT_NE(text.find("\n#!\n\n\nspectrum name      : " + std::string(h->path) +
                        "\nmass accuracy      : 15.00 ppm \nretention time     : 0.50 - "),
              std::string::npos)
        << text;
    // The test accepts either outcome and checks the matching form of the report: a table whose
    // top intensity is 100 %, or the line that names the adducts tried.
    if (count > 0) {
        EXPECT_NE(text.find("  mass      intensity  [M+H]+   [M+Na]+ \n"), std::string::npos) << text;
        EXPECT_NE(text.find("   100.0%  "), std::string::npos) << text;
    } else {
        EXPECT_NE(text.find("could not determine molecular weights for adducts:\n[M+H]+ [M+Na]+ \n"),
                  std::string::npos);
    }

    // Both polarities in one run are refused.
    SpectrumHeader* mixed = convert("mixed.ascii", scan_line(1.0, 1, {{200.0, 5000.0}}, "full", "100-300", '+') +
                                                       scan_line(2.0, 1, {{200.0, 5000.0}}, "full", "100-300", '-'));
    EXPECT_EQ(ms_determine_mw(mixed, 0, &noise, 15.0, 0.0, 20.0, adducts, nullptr, &results, &count, 0), -1);
    // Nothing above the noise.
    double high = 1e9;
    EXPECT_EQ(ms_determine_mw(h, 0, &high, 15.0, 0.0, 20.0, adducts, nullptr, &results, &count, 0), -1);
}

TEST_F(CompoundSearchRunTest, AutomaticNoiseReplacesTheCallersLevel) {
    SpectrumHeader* h = convert("auto.ascii", run_text(181.0707));
    const MsAdduct adducts[] = {csr_adduct("[M+H]+", "H", 1.007276, 1), csr_adduct("[M+Na]+", "Na", 22.989218, 1)};
    BucketParams level{};
    const std::string run = file("auto.ascii");
    ASSERT_EQ(ms_noise_level(ms_file_kind(run.c_str()), &level, 7, run.c_str(), 1), 0);
    // If the measured level happened to equal the starting value, the check below could not tell a
    // replaced level from an untouched one.
    ASSERT_NE(level.trMin, 12345.0f);
    double noise = 12345.0;
    std::vector<MsWeightCandidate> results;
    int count = 0;
    // The return value is left unchecked, since only the write-back through the noise pointer
    // matters here.
    ms_determine_mw(h, 1, &noise, 15.0, 0.0, 20.0, adducts, nullptr, &results, &count, 0);
    EXPECT_EQ(noise, static_cast<double>(level.trMin));
    // Without the flag the caller's level stays.
    noise = 50.0;
    ms_determine_mw(h, 0, &noise, 15.0, 0.0, 20.0, adducts, nullptr, &results, &count, 0);
    EXPECT_EQ(noise, 50.0);
    // Nothing above the level: the message (printed without a window).
    noise = 1e9;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ms_determine_mw(h, 0, &noise, 15.0, 0.0, 20.0, adducts, nullptr, &results, &count, 0), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "There are no peaks with isotopic\npeaks above the noise level.\n"),
              std::string::npos);
    EXPECT_EQ(count, 0);
}

TEST_F(CompoundSearchRunTest, MolecularWeightReportRows) {
    SpectrumHeader* h = convert("rows.ascii", run_text());
    const MsAdduct adducts[] = {csr_adduct("[M+H]+", "H", 1.007276, 1), csr_adduct("[M+Na]+", "Na", 22.989218, 1),
                                csr_adduct("[M-H]-", "H", -1.007276, -1, '-')};
    // The candidates are made by hand, so the layout is tested without depending on the search.
    // The intensities 4000 and 1000 must print as 100.0 % and 25.0 %, and adduct_hits follows the
    // order of the adducts array.
    MsWeightCandidate strong{}, weak{};
    strong.polarity = '+';
    strong.mw = 180.06339;
    strong.intensity = 4000.0;
    strong.adduct_hits[0] = 1;
    weak.polarity = '+';
    weak.mw = 200.5;
    weak.intensity = 1000.0;
    weak.adduct_hits[0] = 1;
    weak.adduct_hits[1] = 1;
    const MsWeightCandidate results[] = {strong, weak};
    const std::string report = file("rows.txt");
    ASSERT_EQ(ms_mw_report(report.c_str(), h, 15.0, 1.0, 2.0, adducts, results), 0);
    const std::string text = vexa_test::read_file(report);
    EXPECT_NE(text.find("retention time     : 1.00 - 2.00 min\n\n\n"
                        "  mass      intensity  [M+H]+   [M+Na]+  [M-H]-  \n"
                        "  180.06339   100.0%      +                      \n"
                        "  200.50000    25.0%      +        +             \n"),
              std::string::npos)
        << text;
    // The span drops [M-H]-, so just two names may appear. An empty candidate list is not an
    // error: the result is 0 and the earlier report is overwritten.
    ASSERT_EQ(ms_mw_report(report.c_str(), h, 15.0, 0.0, 20.0, std::span<const MsAdduct>(adducts, 2), {}), 0);
    EXPECT_NE(vexa_test::read_file(report).find("could not determine molecular weights for adducts:\n[M+H]+ [M+Na]+ \n"),
              std::string::npos);
    EXPECT_EQ(ms_mw_report(file("rows.txt/x").c_str(), h, 15.0, 0.0, 20.0, adducts, results), -1);
}
