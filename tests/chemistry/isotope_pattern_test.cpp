/*
 * Checks isotope patterns by known masses and heights, then follows them into the files written
 * from them. IsoFormula parses a formula and runs isotope_pattern on it directly, while
 * ms_isotope_spectrum goes from formula text to a spectrum line or a distribution table and
 * reports refusals by number. ms_spectrum_write and formula_report_write get hand-filled records,
 * so their text can be compared exactly, and the written spectrum is read back through the MS
 * reader. File tests work in a temporary folder, and those that write a distribution header set a
 * user and host first and withdraw them at the end.
 */
#include "chemistry/msIsotopeDistribution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "chemistry/mol2sum.h"
#include "chemistry/msCommonFunctions.h"
#include "chemistry/msWriteSpectrum.h"
#include "common/temp_dir.h"
#include "data/io_ms.h"
#include "data/ms_records.h"
#include "toolkit/l_msg_lib.h"

namespace {

using vexa_test::TempDir;

// Holds a parsed formula with its charge and the built-in element table; the destructor passes the
// pattern to molecule_free. Each run works on the same r, so a test that compares two patterns
// uses two objects.
struct IsoFormula {
    FormulaPattern r;
    const ElementRecord* table = nullptr;
    int count = 0;
    explicit IsoFormula(const char* text, int charge = 0) {
        table = periodic_table_builtin(&count);
        EXPECT_EQ(sum_formula_parse(&r, table, count, 0, 1, text), 0);
        r.ion_charge = charge;
    }
    ~IsoFormula() { molecule_free(&r); }
    int run(double cut, double grid = 0.0002) { return isotope_pattern(&r, table, count, cut, grid); }
    // The peak nearest to mass.
    std::size_t near(double mass) const {
        // Expects at least one peak, since an empty pattern also gives index 0. On a tie the lower
        // index stays.
        std::size_t best = 0;
        for (std::size_t k = 1; k < r.peak_masses.size(); ++k)
            if (std::fabs(r.peak_masses[k] - mass) < std::fabs(r.peak_masses[best] - mass)) best = k;
        return best;
    }
};

TEST(IsotopePattern, CarbonWaterAndBromine) {
    IsoFormula c("C");
    ASSERT_EQ(c.run(1e-6), 0);
    ASSERT_EQ(c.r.peak_masses.size(), 2u);
    EXPECT_NEAR(c.r.peak_masses[0], 12.0, 1e-6);
    EXPECT_NEAR(c.r.peak_intensities[0], 1.0, 1e-9);
    EXPECT_NEAR(c.r.peak_masses[1], 13.003355, 1e-6);
    // Heights are relative to the strongest peak, so this is the ratio of the two isotopes, not
    // the share of carbon-13: 0.011194 / 1.011194 gives that share, about 0.01107.
    EXPECT_NEAR(c.r.peak_intensities[1], 0.011194, 1e-6);

    IsoFormula w("H2O", 1);
    ASSERT_EQ(w.run(1e-5), 0);
    const auto top = std::max_element(w.r.peak_intensities.begin(), w.r.peak_intensities.end());
    // The charge of 1 takes one electron mass off the neutral 18.010565, leaving 18.010016.
    EXPECT_NEAR(w.r.peak_masses[static_cast<std::size_t>(top - w.r.peak_intensities.begin())], 18.010016, 1e-6);

    IsoFormula br("Br2");
    ASSERT_EQ(br.run(1e-4), 0);
    // For two atoms with isotope shares a and b the peaks stand as a*a : 2ab : b*b. Divided by the
    // middle one, the outer heights are a/2b and b/2a, whose product must be 1/4, as 0.513993 *
    // 0.486388 is.
    const double masses[3] = {157.836676, 159.834629, 161.832582}, values[3] = {0.513993, 1.0, 0.486388};
    for (int k = 0; k < 3; ++k) {
        const std::size_t i = br.near(masses[k]);
        EXPECT_NEAR(br.r.peak_masses[i], masses[k], 1e-6);
        EXPECT_NEAR(br.r.peak_intensities[i], values[k], 1e-6);
    }
}

TEST(IsotopePattern, ThresholdChargeAndSingleIsotopes) {
    IsoFormula one("C6H12O6");
    // A cut of 1.0 leaves just the strongest peak, whose height is 1 after scaling and is not
    // below the cut.
    ASSERT_EQ(one.run(1.0), 0);
    EXPECT_EQ(one.r.peak_masses.size(), 1u);
    EXPECT_NEAR(one.r.peak_masses[0], 180.06339, 1e-5);

    IsoFormula z2("C6H12O6", 2);
    ASSERT_EQ(z2.run(1.0), 0);
    // The electrons come off before the division by the charge: (180.06339 - 0.00110) / 2 is about
    // 90.03115.
    EXPECT_NEAR(z2.r.peak_masses[0], (one.r.peak_masses[0] - 2 * kElectronMass) / 2, 1e-9);

    IsoFormula f2("F2");
    ASSERT_EQ(f2.run(1e-5), 0);
    ASSERT_EQ(f2.r.peak_masses.size(), 1u);
    EXPECT_NEAR(f2.r.peak_masses[0], 2 * 18.998403, 1e-5);
    // Compared exactly: fluorine has one isotope in the table, so the height is set to 1 and
    // carries no rounding.
    EXPECT_EQ(f2.r.peak_intensities[0], 1.0);

    // A pattern without elements is an error, not an empty success.
    FormulaPattern empty;
    int count = 0;
    EXPECT_EQ(isotope_pattern(&empty, periodic_table_builtin(&count), count, 0.0, 0.0002), -1);
}

TEST(IsotopePattern, DistributionFileAndSpectrumEntry) {
    TempDir dir;
    // With an empty spectrum path the file goes below HOME, into MO_SESSION/isodist_spec under the
    // formula's name, so HOME has to point into the temporary folder before the call.
    vexa_test::ScopedEnv home("HOME", dir.path().c_str());
    text_header_identity_override("u", "h");
    char formula[64] = "H2O";
    ASSERT_EQ(ms_isotope_spectrum(nullptr, 0, formula, nullptr, nullptr, 5, 5, 0.00001, 1, "", 0, 0, 10000.0, 4096,
                                  0.0, 0.0, 0.1, 0),
              0);
    const std::string line = vexa_test::read_file(dir.path() + "/MO_SESSION/isodist_spec/H2O.ascii");
    // rfind with position 0 matches only at the start of the line.
    ASSERT_EQ(line.rfind("0.000, +, SIM, ms1, -, line, ", 0), 0u) << line;
    // The 4 is the number of peaks that follow; each is a mass and an intensity, with the
    // strongest scaled to 1000000.
    EXPECT_NE(line.find(", 4, 18.010016 1000000, "), std::string::npos) << line;
    std::vector<int> intensities;
    // Each ", " from the first peak on starts another mass and intensity pair. Searching from p +
    // 2 skips the blank of the separator itself, so the blank found is the one before the
    // intensity.
    for (std::size_t p = line.find(", 18."); p != std::string::npos; p = line.find(", ", p + 2)) {
        const std::size_t space = line.find(' ', p + 2);
        intensities.push_back(std::stoi(line.substr(space + 1)));
    }
    // The peaks run by falling height, not by mass: 2041 is the oxygen-18 peak near 20.01, yet it
    // stands before the two peaks near 19.
    EXPECT_EQ(intensities, (std::vector<int>{1000000, 2041, 375, 300}));

    // A formula with a single peak gives no spectrum and ends in 9, the same number as a mass
    // range given the wrong way round.
    char f2[64] = "F2";
    EXPECT_EQ(ms_isotope_spectrum(nullptr, 0, f2, nullptr, nullptr, 5, 5, 0.00001, 1, "", 0, 0, 10000.0, 4096, 0.0,
                                  0.0, 0.1, 0),
              9);
    char none[64] = "";
    EXPECT_EQ(ms_isotope_spectrum(nullptr, 0, none, nullptr, nullptr, 5, 5, 0.00001, 1, "", 0, 0, 10000.0, 4096, 0.0,
                                  0.0, 0.1, 0),
              4);

    // The distribution file: the charge line only above 1.
    for (int z : {1, 2}) {
        char c[64] = "C";
        const std::string path = dir.file("dist" + std::to_string(z) + ".txt");
        // The 5 and 3 are the decimals of the mass and height columns, hence the 1.000 in the row
        // expected below.
        ASSERT_EQ(ms_isotope_spectrum(nullptr, 0, c, nullptr, path.c_str(), 5, 3, 0.00001, z, nullptr, 0, 0, 0.0, 0,
                                      0.0, 0.0, 0.1, 0),
                  0);
        const std::string text = vexa_test::read_file(path);
        EXPECT_NE(text.find("! TITLE = isotope distribution"), std::string::npos) << text;
        EXPECT_NE(text.find("\nsum formula: C\n"), std::string::npos);
        // One comparison covers both cases: the line must be there for charge 2 and missing for
        // charge 1.
        EXPECT_EQ(text.find("ion charge : 2\n") != std::string::npos, z == 2);
        EXPECT_NE(text.find("mass            propability\n==================================\n"), std::string::npos);
        char row[64];
        // The strongest peak as m/z: 11.99945 for charge 1 and 5.99945 for charge 2.
        std::snprintf(row, sizeof row, "%.5f        1.000\n", (12.0 - z * kElectronMass) / z);
        EXPECT_NE(text.find(row), std::string::npos) << text;
    }
    text_header_identity_override(nullptr, nullptr);
}

TEST(SyntheticSpectrum, AsciiLineAndReport) {
    TempDir dir;
    FormulaPattern r;
    std::snprintf(r.output_path, sizeof r.output_path, "%s", dir.file("x.ascii").c_str());
    // Files left over from an earlier spectrum of the same name; they are created here so that
    // their removal by the write can be seen.
    for (const char* companion : {"x.ascii.conf", "x.ascii.conf.fb", "x.ascii.pars"}) dir.write(companion, "old");
    r.mz_low = 90.0;
    r.mz_high = 110.0;
    r.peak_masses = {100.0};
    r.peak_intensities = {1.0};
    ASSERT_EQ(ms_spectrum_write(&r), 0);
    EXPECT_EQ(vexa_test::read_file(dir.file("x.ascii")),
              "0.000, +, SIM, ms1, -, line, 90.000000-110.000000, 1, 100.000000 1000000\n");
    for (const char* companion : {"x.ascii.conf", "x.ascii.conf.fb", "x.ascii.pars"})
        EXPECT_FALSE(std::filesystem::exists(dir.file(companion))) << companion;

    // The MS reader takes it as one line scan with that peak.
    std::FILE* f = std::fopen(dir.file("x.ascii").c_str(), "r");
    ASSERT_NE(f, nullptr);
    MsScanTable table;
    int ms1 = 0, msn = 0, scans = 0;
    ASSERT_EQ(ms_read_scan_table(kMsKindAscii, f, -1, &table, &ms1, &msn, &scans), 0);
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(ms1, 1);
    EXPECT_EQ(table.spectrum_type, 0);
    EXPECT_DOUBLE_EQ(table.scan_mass_min[0], 90.0);
    EXPECT_DOUBLE_EQ(table.scan_mass_max[0], 110.0);
    ASSERT_EQ(table.scan_points[0], 1);
    // Reading the scan table has moved the file position, and the points are read from the same
    // handle.
    std::rewind(f);
    std::vector<double> masses, intensities;
    ASSERT_EQ(ms_ascii_read_scan_points(f, 0, 0.0, &masses, &intensities, 1), 0);
    std::fclose(f);
    EXPECT_EQ(masses, std::vector<double>{100.0});
    EXPECT_EQ(intensities, std::vector<double>{1000000.0});

    // An unwritable spectrum.
    std::snprintf(r.output_path, sizeof r.output_path, "%s", dir.file("none/x.ascii").c_str());
    EXPECT_EQ(ms_spectrum_write(&r), -1);

    char path[192];
    std::snprintf(path, sizeof path, "%s", dir.file("report.txt").c_str());
    // No candidates, so the report ends in its "no sum formula found" line. The 1 marks charged
    // ions and shifts the DBE limits 0 and 40 by -0.5. The last argument picks the ion type line:
    // 2 for even, 4 for odd, 0 for either. The one before it is 0 for exact patterns, which add
    // the height column.
    ASSERT_EQ(formula_report_write(path, nullptr, 0, 180.063, 0.005, 0.0, 40.0, 0.2, 3.1, 1, 0, 2), 0);
    const std::string text = vexa_test::read_file(path);
    EXPECT_EQ(text.rfind("Calculated sum formulas from mass\n\ngiven mass     : 180.063000 (+/- 0.005000)\n", 0), 0u);
    EXPECT_NE(text.find("charged ions: DBE needs correction: -0.5\nmin. DBE: -0.5\nmax. DBE: 39.5\n"),
              std::string::npos);
    EXPECT_NE(text.find("isotopic distribution: exact\nion type: even number of electrons\n\nno sum formula found\n"),
              std::string::npos)
        << text;

    // Zeroed, so the fields left unset for the second candidate print as +0.00000 and 0.0.
    FormulaCandidate c[2] = {};
    std::snprintf(c[0].text, sizeof c[0].text, "C6H12O6");
    // The ppm column follows from these: 0.00018 / 180.063 * 1000000 is 0.99965.
    c[0].mz = 180.06339, c[0].mass_diff = 0.00018, c[0].dbe = 1.0;
    std::snprintf(c[1].text, sizeof c[1].text, "C2H30");
    // A non-zero flags value moves the candidate to the "Unusual element distribution" section,
    // with flag_text in brackets at the end of its row.
    c[1].mz = 180.1, c[1].flags = 1;
    std::snprintf(c[1].flag_text, sizeof c[1].flag_text, "H/C");
    ASSERT_EQ(formula_report_write(path, c, 2, 180.063, 0.005, 0.0, 40.0, 0.2, 3.1, 0, 1, 0), 0);
    const std::string mono = vexa_test::read_file(path);
    EXPECT_NE(mono.find("sum formula          diff.(ppm)     m/z           dbe \nC6H12O6               +0.99965    "
                        "180.06339       1.0\n\n\nUnusual element distribution\nC2H30 "),
              std::string::npos)
        << mono;
    EXPECT_NE(mono.find("(H/C)\n"), std::string::npos);

    // Exact patterns: the intensity column, two decimals of m/z.
    c[0].intensity = 0.93;
    c[1].intensity = 0.25;
    ASSERT_EQ(formula_report_write(path, c, 2, 180.063, 0.005, 0.0, 40.0, 0.2, 3.1, 0, 0, 4), 0);
    const std::string exact = vexa_test::read_file(path);
    EXPECT_NE(exact.find("isotopic distribution: exact\nion type: odd number of electrons\n\n"
                         "sum formula          diff.(ppm)   m/z          propability  dbe \n"
                         "C6H12O6               +0.99965    180.06       0.93000      1.0\n"
                         "\n\nUnusual element distribution\n"
                         "C2H30                 +0.00000    180.10       0.25000      0.0  (H/C)\n"),
              std::string::npos)
        << exact;
    ASSERT_EQ(formula_report_write(path, c, 2, 180.063, 0.005, 0.0, 40.0, 0.2, 3.1, 0, 0, 0), 0);
    EXPECT_NE(vexa_test::read_file(path).find("ion type: even or odd number of electrons\n"), std::string::npos);

    // A report that cannot be opened.
    std::snprintf(path, sizeof path, "%s", dir.file("none/report.txt").c_str());
    // A plain file where the path needs a folder makes the open fail even if the folder would
    // otherwise be created.
    dir.write("none", "a file, not a folder");
    EXPECT_EQ(formula_report_write(path, c, 2, 180.063, 0.005, 0.0, 40.0, 0.2, 3.1, 0, 0, 0), -1);
}

// N points of the transform: a negative cut keeps every point of the axis.
TEST(IsotopePattern, GridSizeGrowsWithTheMassSpread) {
    // The sizes agree with the rule in isor_isotope_pattern. H2O spans about 4.017 u; times 1.2
    // and divided by 0.0002 that is some 24100 points, log2 is 14.56, rounded to 15 plus one, so 2
    // to the 16th. C6H12O6 spans about 30.12 u, or 180700 points, which leads to 2 to the 18th.
    const struct {
        const char* formula;
        std::size_t points;
    } cases[] = {{"H2O", 65536}, {"C6H12O6", 262144}};
    for (const auto& c : cases) {
        IsoFormula f(c.formula, 1);
        ASSERT_EQ(f.run(-1e300), 0) << c.formula;
        EXPECT_EQ(f.r.peak_masses.size(), c.points) << c.formula;
        EXPECT_EQ(f.r.peak_intensities.size(), c.points) << c.formula;
    }
}

TEST(IsotopePattern, DistributionFileOfCarbon) {
    TempDir dir;
    // Fixes the USER and HOST lines, which are compared literally below.
    text_header_identity_override("u", "h");
    const std::string path = dir.file("c.dist");
    char formula[64] = "C";
    ASSERT_EQ(ms_isotope_spectrum(nullptr, 0, formula, nullptr, path.c_str(), 5, 5, 0.00001, 0, nullptr, 0, 0, 0.0, 0,
                                  0.0, 0.0, 0.1, 0),
              0);
    const std::string text = vexa_test::read_file(path);
    // The header with its date line, then the table, strongest peak first.
    const std::size_t date = text.find("! DATE  = ");
    ASSERT_NE(date, std::string::npos) << text;
    EXPECT_EQ(text.substr(0, date), "! TITLE = isotope distribution\n");
    // The date line changes from run to run, so the text is compared up to it and again from the
    // line after it.
    const std::size_t after_date = text.find('\n', date) + 1;
    // Stops at 13.0033 because the next decimal comes from rounding 13.003355, which lies on the
    // edge between two digits.
    const std::string rest = "! FILE  = " + path + "\n! USER  = u\n! HOST  = h\n!\n"
                             "\nsum formula: C\n\nmass            propability\n"
                             "==================================\n12.00000        1.00000\n13.0033";
    EXPECT_EQ(text.substr(after_date, rest.size()), rest) << text;
    EXPECT_EQ(text.find("ion charge"), std::string::npos);
    EXPECT_NE(text.find("        0.01119\n"), std::string::npos) << text;

    // A distribution file that cannot be opened.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ms_isotope_spectrum(nullptr, 0, formula, nullptr, dir.file("none/c.dist").c_str(), 5, 5, 0.00001, 0,
                                  nullptr, 0, 0, 0.0, 0, 0.0, 0.0, 0.1, 0),
              8);
    // Fetching the output also ends the capture, so it has to follow the call under test.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("can not open isotope distribution file"),
              std::string::npos);
    text_header_identity_override(nullptr, nullptr);
}

TEST(IsotopePattern, SpectrumPathsThatAreRefused) {
    TempDir dir;
    // 192 characters do not fit the request's path: nothing is written.
    std::string long_path = dir.path() + "/";
    // The 6 is the length of ".ascii": a folder of 20 characters with its slash gets 166 times x,
    // and 20 + 166 + 6 is 192. The temporary folder's path must be short enough to leave room for
    // this.
    long_path += std::string(192 - long_path.size() - 6, 'x') + ".ascii";
    ASSERT_EQ(long_path.size(), 192u);
    char formula[64] = "Br2";
    EXPECT_EQ(ms_isotope_spectrum(nullptr, 0, formula, nullptr, nullptr, 5, 5, 0.00001, 1, long_path.c_str(), 0, 0,
                                  10000.0, 4096, 0.0, 0.0, 0.1, 0),
              10);
    EXPECT_FALSE(std::filesystem::exists(long_path));
    // 191 characters are written.
    long_path.erase(long_path.size() - 7, 1);
    // The character removed is the last x, at index 185, so the name keeps its ending. With the
    // terminating null, 191 characters take exactly 192 bytes.
    EXPECT_EQ(ms_isotope_spectrum(nullptr, 0, formula, nullptr, nullptr, 5, 5, 0.00001, 1, long_path.c_str(), 0, 0,
                                  10000.0, 4096, 0.0, 0.0, 0.1, 0),
              0);
    EXPECT_TRUE(std::filesystem::exists(long_path));
    // A folder that does not exist.
    EXPECT_EQ(ms_isotope_spectrum(nullptr, 0, formula, nullptr, nullptr, 5, 5, 0.00001, 1,
                                  dir.file("none/x.ascii").c_str(), 0, 0, 10000.0, 4096, 0.0, 0.0, 0.1, 0),
              10);
    // A range given the wrong way round.
    EXPECT_EQ(ms_isotope_spectrum(nullptr, 0, formula, nullptr, nullptr, 5, 5, 0.00001, 1,
                                  dir.file("r.ascii").c_str(), 0, 0, 10000.0, 4096, 170.0, 150.0, 0.1, 0),
              9);
}

}  // namespace
