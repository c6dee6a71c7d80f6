/*
 * Checks how LC-MS runs are recognised, read and found again after conversion. The ending of a
 * name picks the ASCII, netCDF or XML kind. ASCII lines and netCDF variables then fill the same
 * scan table, which can be written to a parameter file and read back. Most tests write a tiny run
 * into a temporary folder, call one reader and compare return code, table and log text. Broken
 * input matters as much as good input: bad lines, missing variables, false counts and a missing
 * netCDF library each have an expected result.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/peak_memory.h"
#include "common/temp_dir.h"
#include "data/data_log.h"
#include "data/fb_lib.h"
#include "data/io_ms.h"
#include "data/io_ms_fixture.h"
#include "data/netcdf_runtime.h"
#include "data/shared_records.h"
#include "data/services.h"

using ms_fixture::CdfScan;
using ms_fixture::Point;
using ms_fixture::scan_line;
using vexa_test::LoggedDir;
using vexa_test::read_file;

namespace {

using FilePtr = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// Gives a null pointer if the file can't be opened; unique_ptr doesn't call fclose in that case.
FilePtr open(const std::string& path) { return FilePtr(std::fopen(path.c_str(), "r"), &std::fclose); }

// Returns -2 when the file can't even be opened, so that a test expecting the reader's own -1
// doesn't pass for the wrong reason.
int cdf_table(const std::string& path, MsScanTable* t) {
    int id = -1;
    if (nc_open(path.c_str(), NC_NOWRITE, &id) != NC_NOERR) return -2;
    const int rc = ms_read_scan_table(kMsKindCdf, nullptr, id, t, nullptr, nullptr, nullptr);
    nc_close(id);
    return rc;
}

}  // namespace

TEST(MsFileKind, ByEnding) {
    // Only the end of the whole name counts: "df" is shorter than an ending, and in "d/x.cdf/b"
    // the ending belongs to a folder. The endings are tried in lower, upper and, for two kinds,
    // capitalised form.
    const std::pair<const char*, int> cases[] = {
        {"a.ascii", 0}, {"a.Ascii", 0}, {"a.ASCII", 0}, {"a.cdf", 1}, {"a.Cdf", 1}, {"a.CDF", 1},
        {"a.xml", 2},   {"a.XML", 2},   {"a.txt", -1},  {"df", -1},   {"d/x.cdf/b", -1}, {"x\\y.CDF", 1},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(ms_file_kind(name), kind) << name;
}

TEST(MsAsciiScans, LevelsCountsAndCutTexts) {
    LoggedDir d;
    const std::string desc(200, 'd');
    std::string text = "0.50, +, ESI, ms1, full, line, 100-500, 3, 100.1 10 200.2 20 300.3 30\n";
    // The line made of blanks and commas holds no scan and must not be counted, which leaves five
    // scans with the levels 1, 2, 2, 1, 2.
    text += scan_line(0.6, 2, {{150, 1}}, "scan->445.12") + "\n  ,,, \n" + scan_line(0.7, 2, {{150, 1}});
    text += scan_line(0.8, 1, {{150, 1}}) + scan_line(0.9, 2, {{150, 1}}, desc);
    const std::string path = d.dir.write("r.ascii", text);
    MsScanTable t;
    int ms1 = -1, msn = -1, n = -1;
    auto f = open(path);
    ASSERT_EQ(ms_read_scan_table(kMsKindAscii, f.get(), -1, &t, &ms1, &msn, &n), 0);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(ms1, 2);
    EXPECT_EQ(msn, 3);
    EXPECT_EQ(t.source, kMsSourceAscii);
    EXPECT_STREQ(t.ionisation, "ESI");
    // Each MS scan holds the number of MS/MS scans that follow it up to the next MS scan: two
    // after scan 0 and one after scan 3. MS/MS scans themselves hold 0.
    EXPECT_EQ(t.msms_count, (std::vector<int>{2, 0, 0, 1, 0}));
    EXPECT_EQ(t.scan_row, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(t.scan_text[1], "scan->445.12");
    // The description of 200 characters is cut to 127.
    EXPECT_EQ(t.scan_text[4], std::string(127, 'd'));
    // The lower mass comes from the range 100-500 in the line, not from the first point at 100.1.
    EXPECT_DOUBLE_EQ(t.scan_mass_min[0], 100.0);
    EXPECT_EQ(t.scan_points[0], 3);

    // A first scan of level 2 is only an MS/MS scan; a long ionisation is cut.
    const std::string p2 = d.dir.write("s.ascii", "1, -, ABCDEFGHIJKLMNOPQRST, ms2, x, line, 1-2, 0\n" +
                                                      scan_line(2, 1, {}));
    auto f2 = open(p2);
    ASSERT_EQ(ms_ascii_read_scans(f2.get(), &t, &ms1, &msn, &n), 0);
    EXPECT_EQ(ms1, 1);
    EXPECT_EQ(msn, 1);
    // The level 2 scan has no MS scan before it that could count it, so both entries stay 0.
    EXPECT_EQ(t.msms_count, (std::vector<int>{0, 0}));
    // Twenty characters go in and fifteen are kept.
    EXPECT_STREQ(t.ionisation, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(t.scan_polarity[0], '-');
}

TEST(MsAsciiScans, LinesThatAreNotTaken) {
    LoggedDir d;
    std::string text = "0.1, +, ESI, ms1, x, centroid, 100-500, 0\n";          // unknown type: skipped
    text += "0.2, +, ESI, ms1, x, line, 100500, 0\n";                           // range without '-'
    // 20 digits, the '-' and 11 digits make a range text of 32 characters, which is too long to be
    // taken.
    text += "0.3, +, ESI, ms1, x, line, " + std::string(20, '1') + "-" + std::string(11, '2') + ", 0\n";  // 32
    text += "0.4, +, ESI, ms1, x, line, 100-500\n";                              // no point count
    text += scan_line(0.5, 1, {{120, 5}});
    const std::string path = d.dir.write("r.ascii", text);
    MsScanTable t;
    auto f = open(path);
    int n = 0;
    ASSERT_EQ(ms_read_scan_table(kMsKindAscii, f.get(), -1, &t, nullptr, nullptr, &n), 0);
    // Lines that can't be used are passed over without failing the run. Of five lines only the
    // last becomes a scan.
    EXPECT_EQ(n, 1);
    EXPECT_DOUBLE_EQ(t.scan_time[0], 0.5);
    EXPECT_NE(d.log().find("unknown spectrum type"), std::string::npos);

    // Profile runs need the extra number.
    const std::string p2 = d.dir.write("p.ascii",
                                       "0.1, +, ESI, ms1, x, profile, 100-500, 3\n"
                                       "0.2, +, ESI, ms1, x, profile, 100-500, 3, 0.5, 1 2 3\n");
    auto f2 = open(p2);
    ASSERT_EQ(ms_ascii_read_scans(f2.get(), &t, nullptr, nullptr, &n), 0);
    // The first profile line ends after the point count and is skipped. The second has 0.5 between
    // the count and the intensities.
    EXPECT_EQ(n, 1);
    EXPECT_EQ(t.spectrum_type, 1);
    EXPECT_DOUBLE_EQ(t.scan_extra[0], 0.5);

    const std::string empty = d.dir.write("e.ascii", "\n , \n");
    auto f3 = open(empty);
    // A file without a single usable scan is an error, not an empty table.
    EXPECT_EQ(ms_read_scan_table(kMsKindAscii, f3.get(), -1, &t, nullptr, nullptr, &n), -1);
    EXPECT_NE(d.log().find("file does not contain MS spectra"), std::string::npos);
}

TEST(MsAsciiScans, Points) {
    vexa_test::TempDir dir;
    const std::string path = dir.write("r.ascii",
                                       "0.5, +, ESI, ms1, d, line, 1-9, 2, 100.5 10 200.5 20\n"
                                       "0.5, +, ESI, ms1, d, profile, 1-9, 3, 7, 4 5 6\n"
                                       "0.5, +, ESI, ms1, d, line, 1-9, 2, 100.5 10 200.5\n");
    auto f = open(path);
    std::vector<double> m, i;
    // Each call reads the next line of the open file, so the three calls have to follow the order
    // of the lines.
    ASSERT_EQ(ms_ascii_read_scan_points(f.get(), 0, 0.0, &m, &i, 2), 0);
    EXPECT_EQ(m, (std::vector<double>{100.5, 200.5}));
    EXPECT_EQ(i, (std::vector<double>{10, 20}));
    // A profile line holds only intensities. The masses are built as index * 0.02, and the 7 in
    // front of the intensities is not taken as a point.
    ASSERT_EQ(ms_ascii_read_scan_points(f.get(), 1, 0.02, &m, &i, 3), 0);
    EXPECT_EQ(m, (std::vector<double>{0.0, 0.02, 0.04}));
    EXPECT_EQ(i, (std::vector<double>{4, 5, 6}));
    // The line promises two pairs but holds three numbers, so the last intensity is missing.
    EXPECT_EQ(ms_ascii_read_scan_points(f.get(), 0, 0.0, &m, &i, 2), -1);
}

TEST(MsCdfScans, UnitsAndPolarity) {
    LoggedDir d;
    struct Case {
        std::vector<std::pair<std::string, std::string>> attributes;
        // The first scan is stored with time 60.0. It becomes 1.0 when the units are seconds, and
        // stays 60.0 when they are minutes or not given.
        double first_time;
        char polarity;
    };
    // Units and polarity are matched whatever their case. Without a polarity attribute the run
    // counts as positive, and the fourth case shows that a second attribute name is read as well.
    const Case cases[] = {
        {{{"units", "Seconds"}}, 1.0, '+'},
        {{{"units", "SECONDS"}, {"ionization_polarity", "Negative"}}, 1.0, '-'},
        {{{"units", "minutes"}, {"ionization_polarity", "POSITIVE"}}, 60.0, '+'},
        {{{"test_ionization_polarity", "negative"}}, 60.0, '-'},
    };
    for (const Case& c : cases) {
        const std::string path = d.file("r.cdf");
        ASSERT_EQ(ms_fixture::write_cdf(path, {{60.0, {{100, 1}}}, {120.0, {{200, 2}, {210, 3}}}}, {c.attributes}), 0);
        MsScanTable t;
        ASSERT_EQ(cdf_table(path, &t), 0);
        EXPECT_EQ(t.scan_count, 2);
        EXPECT_EQ(t.ms1_count, 2);
        EXPECT_EQ(t.msn_count, 0);
        EXPECT_STREQ(t.ionisation, "ESI");
        EXPECT_DOUBLE_EQ(t.scan_time[0], c.first_time);
        EXPECT_EQ(t.scan_polarity[1], c.polarity);
        EXPECT_EQ(t.scan_row, (std::vector<int>{0, 1}));
        // Scans from netCDF carry level 0, although all of them are counted as MS scans.
        EXPECT_EQ(t.scan_level, (std::vector<int>{0, 0}));
        EXPECT_EQ(t.scan_points, (std::vector<int>{1, 2}));
    }
}

TEST(MsCdfScans, PointsAtOffsetsAndErrors) {
    LoggedDir d;
    const std::string path = d.file("r.cdf");
    ASSERT_EQ(ms_fixture::write_cdf(path, {{1.0, {{100, 1}}}, {2.0, {{200, 2}, {210, 3}}}}), 0);
    int id = -1;
    ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &id), NC_NOERR);
    int mv = -1, iv = -1;
    ASSERT_EQ(ms_read_mass_intensity(id, &mv, &iv), 0);
    std::vector<double> m, i;
    // The last two arguments are offset and count. The first scan has one point, so the second
    // scan's two points start at offset 1.
    ASSERT_EQ(ms_cdf_read_scan_points(id, mv, iv, &m, &i, 1, 2), NC_NOERR);
    EXPECT_EQ(m, (std::vector<double>{200, 210}));
    EXPECT_EQ(i, (std::vector<double>{2, 3}));
    m.clear();
    // With a count of 0 nothing is read, so even an offset past the end is no error.
    EXPECT_EQ(ms_cdf_read_scan_points(id, mv, iv, &m, &i, 99, 0), NC_NOERR);
    EXPECT_TRUE(m.empty());
    // The file holds three values in all, so five values from offset 2 run past the end.
    EXPECT_NE(ms_cdf_read_scan_points(id, mv, iv, &m, &i, 2, 5), NC_NOERR);  // beyond "mass_values"
    nc_close(id);

    ms_fixture::CdfOptions no_intensity;
    no_intensity.with_intensity = false;
    ASSERT_EQ(ms_fixture::write_cdf(path, {{1.0, {{100, 1}}}}, no_intensity), 0);
    ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &id), NC_NOERR);
    EXPECT_EQ(ms_read_mass_intensity(id, &mv, &iv), -1);  // closes the file
    EXPECT_NE(d.log().find(nc_strerror(NC_ENOTVAR)), std::string::npos);

    // A valid netCDF file with no scans is refused with the same message as an empty ASCII run.
    ASSERT_EQ(ms_fixture::write_cdf(path, {}), 0);
    MsScanTable t;
    EXPECT_EQ(cdf_table(path, &t), -1);
    EXPECT_NE(d.log().find("file does not contain MS spectra"), std::string::npos);

    ms_fixture::CdfOptions negative;
    // A negative number of points can't be used as a length, so the whole table is refused.
    negative.bad_point_count = -5;
    ASSERT_EQ(ms_fixture::write_cdf(path, {{1.0, {{100, 1}}}}, negative), 0);
    EXPECT_EQ(cdf_table(path, &t), -1);
}

TEST(MsFileInfo, AsciiFieldsAndPolarity) {
    vexa_test::TempDir dir;
    // The blanks stand before the commas to show that fields are returned as they are, with
    // trailing spaces. Outputs that aren't wanted are passed as null.
    const std::string run = dir.write("run.ascii", "0.5,+ ,ESI ,ms1\n");
    std::string mode = "x", polarity = "x";
    ASSERT_EQ(ms_read_file_info(run.c_str(), nullptr, nullptr, nullptr, nullptr, &mode, &polarity, nullptr), 0);
    EXPECT_EQ(polarity, "+ ");
    EXPECT_EQ(mode, "ESI ");
    EXPECT_EQ(ms_read_file_info(dir.file("a.xml").c_str(), nullptr, nullptr, nullptr, nullptr, &mode, nullptr,
                                nullptr),
              -1);

    const std::pair<const char*, int> polarities[] = {{"+", 1}, {"P", 1}, {"p", 1}, {"-", -1},
                                                      {"N", -1}, {"n", -1}, {"x", 0}, {"", 0}};
    for (const auto& [text, expected] : polarities) {
        dir.write("run.ascii", std::string("0.5,") + text + ",ESI,ms1\n");
        // The name of the converted file is passed, and the polarity comes from the raw run whose
        // name is left without ".2rr".
        EXPECT_EQ(ms_get_polarity(dir.file("run.ascii.2rr").c_str()), expected) << text;
    }
    // A run that doesn't exist gives 0, the same answer as an unknown polarity sign.
    EXPECT_EQ(ms_get_polarity(dir.file("none.ascii").c_str()), 0);

    ASSERT_EQ(ms_fixture::write_cdf(dir.file("r.cdf"), {{1.0, {{100, 1}}}},
                                    {{{"ionization_polarity", "Negative"}, {"test_experiment_title", "T1"}}}),
              0);
    std::string title;
    ASSERT_EQ(ms_read_file_info(dir.file("r.cdf").c_str(), &title, nullptr, nullptr, nullptr, nullptr, &polarity,
                                nullptr),
              0);
    EXPECT_EQ(title, "T1");
    EXPECT_EQ(ms_get_polarity(dir.file("r.cdf.2rr").c_str()), -1);
}

namespace {

// Fills one MS scan and one MS/MS scan belonging to it. It returns void because ASSERT_EQ leaves
// the function with a plain return; after a failure the calling test still goes on.
void fill_two_scans(MsScanTable* t) {
    // The count has to be set before the arrays are allocated, since it gives their length.
    t->scan_count = 2;
    ASSERT_EQ(ms_alloc_scan_arrays(t), 0);
    t->ms1_count = 1;
    t->msn_count = 1;
    std::snprintf(t->ionisation, sizeof t->ionisation, "ESI");
    t->scan_time = {0.5, 1.0};
    // The polarity array is one longer than the scan count, with a closing 0 as in a C string.
    t->scan_polarity = {'+', '+', 0};
    t->scan_level = {1, 2};
    t->scan_row = {0, 1};
    t->msms_count = {1, 0};
    t->scan_mass_min = {100, 150};
    t->scan_mass_max = {500, 400};
    t->scan_points = {3, 2};
    t->scan_text = {"full", ""};
}

}  // namespace

TEST(MsScanTableFile, ExactBytesAndRoundTrip) {
    LoggedDir d;
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", d.file("run.ascii.2rr").c_str());
    MsScanTable t;
    fill_two_scans(&t);
    DataSetMSView view{&h, nullptr, &t};
    // Writing reports success with a value above 0, while reading the file back returns 0.
    ASSERT_GT(ms_write_scan_table(&view), 0);
    // Five single values come first, then one line per array with ", " after each entry, then one
    // line per description. The empty second description leaves an empty line.
    EXPECT_EQ(read_file(d.file("run.ascii.Arr.pars")),
              "2\n1\n1\nESI\n0\n0.500000, 1.000000, \n+, +, \n1, 2, \n0, 1, \n1, 0, \n100.000000, 150.000000, \n"
              "500.000000, 400.000000, \n3, 2, \n0.000000, 0.000000, \nfull\n\n\n");

    MsScanTable back;
    DataSetMSView in{&h, nullptr, &back};
    ASSERT_EQ(ms_read_scan_table_file(&in), 0);
    EXPECT_EQ(back.scan_count, 2);
    EXPECT_EQ(back.ms1_count, 1);
    EXPECT_EQ(back.msn_count, 1);
    EXPECT_STREQ(back.ionisation, "ESI");
    EXPECT_EQ(back.scan_time, t.scan_time);
    EXPECT_EQ(back.scan_level, t.scan_level);
    EXPECT_EQ(back.msms_count, t.msms_count);
    EXPECT_EQ(back.scan_mass_max, t.scan_mass_max);
    EXPECT_EQ(back.scan_points, t.scan_points);
    EXPECT_EQ(back.scan_polarity[1], '+');
    // An empty description doesn't survive the round trip: it comes back as "-".
    EXPECT_EQ(back.scan_text, (std::vector<std::string>{"full", "-"}));

    // An ending ".2rr" is replaced by ".Arr.pars", and a bare run name gets it appended. A
    // reference spectrum named 1rm only gets ".pars".
    EXPECT_EQ(ms_scan_table_path("run.ascii.2rr"), "run.ascii.Arr.pars");
    EXPECT_EQ(ms_scan_table_path("run.ascii"), "run.ascii.Arr.pars");
    EXPECT_EQ(ms_scan_table_path("/b/ref/c/MS+1.0/1rm"), "/b/ref/c/MS+1.0/1rm.pars");
}

TEST(MsScanTableFile, TenThousandScansRoundTrip) {
    vexa_test::TempDir dir;
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", dir.file("big.cdf.2rr").c_str());
    MsScanTable t;
    t.scan_count = 10000;
    ASSERT_EQ(ms_alloc_scan_arrays(&t), 0);
    t.ms1_count = 10000;
    // Values change from scan to scan with different periods, so an entry that is shifted, lost or
    // cut off shows up in the comparison.
    for (int s = 0; s < 10000; ++s) {
        t.scan_time[s] = s * 0.013;
        t.scan_polarity[s] = s % 3 ? '+' : '-';
        t.scan_row[s] = s;
        t.scan_mass_min[s] = 100.0 + s % 7;
        t.scan_mass_max[s] = 900.0 + s % 11;
        t.scan_points[s] = 1000 + s;
        // No text is left empty, because an empty one would come back as "-" and spoil the exact
        // comparison.
        t.scan_text[s] = "scan " + std::to_string(s);
    }
    DataSetMSView view{&h, nullptr, &t};
    ASSERT_GT(ms_write_scan_table(&view), 0);
    MsScanTable back;
    DataSetMSView in{&h, nullptr, &back};
    ASSERT_EQ(ms_read_scan_table_file(&in), 0);
    EXPECT_EQ(back.scan_count, 10000);
    EXPECT_EQ(back.scan_points, t.scan_points);
    EXPECT_EQ(back.scan_row, t.scan_row);
    EXPECT_EQ(back.scan_polarity, t.scan_polarity);
    EXPECT_EQ(back.scan_text, t.scan_text);
    // Times are written with six decimals, so they are compared with a tolerance, on a sample of
    // every 997th scan.
    for (int s = 0; s < 10000; s += 997) EXPECT_NEAR(back.scan_time[s], t.scan_time[s], 1e-6);
}

TEST(MsScanTableFile, MissingOrBrokenFiles) {
    LoggedDir d;
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", d.file("x.ascii.2rr").c_str());
    MsScanTable t;
    DataSetMSView view{&h, nullptr, &t};
    EXPECT_EQ(ms_read_scan_table_file(&view), -1);
    EXPECT_NE(d.log().find("can not read parameter information from file"), std::string::npos);
    // The log names the parameter file that was looked for, not the data file passed in.
    EXPECT_NE(d.log().find("x.ascii.Arr.pars"), std::string::npos);

    const std::string pars = d.file("x.ascii.Arr.pars");
    const std::string head = "1\n1\n0\nESI\n0\n";
    // Nine list lines, one entry each for a single scan. All nine are required, while the
    // descriptions after them may be missing.
    const std::string lists = "0.5, \n+, \n1, \n0, \n0, \n100, \n500, \n3, \n0, \n";
    struct Case {
        std::string text;
        int expected;
    };
    // Each text replaces the same parameter file, and all of them are read into the same table, so
    // a good read is followed by failing ones.
    const Case cases[] = {
        {head + lists + "desc\n\n", 0},
        {head + lists, 0},                                   // descriptions stop at the end of the file
        {head + "0.5, \n+, \n1, \n0, \n0, \n100, \n500, \n3, \n", -1},  // a list line missing
        {head + "\n" + lists.substr(lists.find('\n') + 1), -1},      // an empty list
        {"x\n1\n0\nESI\n0\n" + lists, -1},                           // a count that is no number
    };
    for (const Case& c : cases) {
        d.dir.write("x.ascii.Arr.pars", c.text);
        EXPECT_EQ(ms_read_scan_table_file(&view), c.expected) << c.text;
    }
}

TEST(MsFindConverted, FoundMissingAndStaleMsms) {
    LoggedDir d;
    const std::string ms = d.file("run.ascii");
    SpectrumHeader h{};
    MsScanTable t;
    DataSetMSView view{&h, nullptr, &t};
    std::string data, work, header, msms;
    EXPECT_EQ(ms_find_converted(ms.c_str(), &h, &view, &data, &work, &header, &msms, 2), -1);
    // The file names are filled in even when nothing is found, so a caller can use them for the
    // conversion that has to follow.
    EXPECT_EQ(data, ms + ".2rr");
    EXPECT_EQ(msms, ms + ".Arr.msms");
    // The last argument picks the kind of data file: 2 looks for ".2rr" and 1 for ".1r".
    EXPECT_EQ(ms_find_converted(ms.c_str(), &h, &view, &data, &work, &header, &msms, 1), -1);
    EXPECT_EQ(data, ms + ".1r");

    // An earlier conversion: data file, fb and pars.
    d.dir.write("run.ascii.2rr", std::string(16, '\0'));
    SpectrumHeader made{};
    fb_init_2d_ppm(&made, (ms + ".2rr").c_str(), kDataLcMs, 2, 2, 0, 1, 100, 101);
    // The type code is changed after the set-up and before the header is written, so the code read
    // back below has to come from the file.
    made.DataTypeCode = kDataLcMsNew;
    ASSERT_EQ(fb_write(&made), 0);
    MsScanTable two;
    fill_two_scans(&two);
    SpectrumHeader ph{};
    std::snprintf(ph.path, sizeof ph.path, "%s", (ms + ".2rr").c_str());
    DataSetMSView pv{&ph, nullptr, &two};
    ASSERT_GT(ms_write_scan_table(&pv), 0);
    // Taken before the search so that the times can be compared: finding an earlier conversion
    // must read its header and not write it again.
    struct stat before {};
    ASSERT_EQ(::stat((ms + ".Arr.fb").c_str(), &before), 0);
    // The header is cleared, so the type code and path checked next must have been set by the
    // search.
    h = SpectrumHeader{};
    ASSERT_EQ(ms_find_converted(ms.c_str(), &h, &view, &data, &work, &header, &msms, 2), 0);
    EXPECT_EQ(h.DataTypeCode, kDataLcMsNew);
    EXPECT_EQ(t.scan_count, 2);
    EXPECT_STREQ(h.path, (ms + ".2rr").c_str());
    struct stat after {};
    ASSERT_EQ(::stat((ms + ".Arr.fb").c_str(), &after), 0);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);

    // A compressed MS/MS companion makes it convert again.
    d.dir.write("run.ascii.Arr.msms.cpr", "x");
    EXPECT_EQ(ms_find_converted(ms.c_str(), &h, &view, &data, &work, &header, &msms, 2), -1);
    // The stale companion is deleted as well, so it can't force another conversion next time.
    EXPECT_FALSE(std::filesystem::exists(ms + ".Arr.msms.cpr"));
}

TEST(MsReadXmlPeakFile, FilesAndFolders) {
    vexa_test::TempDir dir;
    // Kept so that the services registered before this test can be put back at its end.
    const DataServices before = data_services_registered();
    const std::string el = "<l><ms_spectrum rt=\"1\"><pk mz=\"123\" i=\"4\"/></ms_spectrum></l>";
    std::vector<MsPeakEntry> peaks(4);
    int count = -1;
    EXPECT_EQ(ms_read_xml_peak_file(dir.file("nothing").c_str(), peaks, &count), -1);

    std::filesystem::create_directory(dir.file("empty"));
    // An empty folder returns 1 with a count of 0, which a caller can tell apart from the -1 for a
    // path that doesn't exist.
    EXPECT_EQ(ms_read_xml_peak_file(dir.file("empty").c_str(), peaks, &count), 1);
    EXPECT_EQ(count, 0);

    std::filesystem::create_directory(dir.file("f"));
    dir.write("f/SampleInfo.xml", "<info/>");
    // With SampleInfo.xml as its only file the folder gives -1, not the 1 of an empty one. Once
    // run.xml lies beside it, the peak is read from there.
    EXPECT_EQ(ms_read_xml_peak_file(dir.file("f").c_str(), peaks, &count), -1);
    dir.write("f/run.xml", el);
    ASSERT_EQ(ms_read_xml_peak_file(dir.file("f").c_str(), peaks, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_DOUBLE_EQ(peaks[0].mass, 123.0);
    ASSERT_EQ(ms_read_xml_peak_file(dir.file("f/run.xml").c_str(), peaks, &count), 0);
    EXPECT_EQ(count, 1);
    data_services_register(before);
}

TEST(MsScanArrays, FreeIsSafeAndAllocZeroes) {
    MsScanTable t;
    // Freeing has to work on a table that was never allocated, and twice in a row, so clean-up
    // code needn't track the state.
    ms_free_buffers(&t);
    ms_free_buffers(&t);
    t.scan_count = 3;
    ASSERT_EQ(ms_alloc_scan_arrays(&t), 0);
    EXPECT_EQ(t.scan_polarity.size(), 4u);
    EXPECT_EQ(t.scan_text.size(), 3u);
    EXPECT_EQ(t.scan_time, (std::vector<double>{0, 0, 0}));
    ms_free_buffers(&t);
    ms_free_buffers(&t);
    EXPECT_TRUE(t.scan_time.empty());
    // A negative count is refused before it can be used as an array length.
    t.scan_count = -1;
    EXPECT_EQ(ms_alloc_scan_arrays(&t), -1);
}

TEST(MsCdfScans, ScanCountBeyondWhatTheFileHoldsIsRefused) {
    // A classic header claiming 33,554,434 scans, cut after the header; once
    // with every per-scan variable, once without the scan times.
    const std::pair<bool, const char*> cases[] = {{true, "error reading LC-MS spectrum"},
                                                  {false, "Variable not found"}};
    for (const auto& [with_times, message] : cases) {
        LoggedDir d;
        const std::string path = d.file("hostile.cdf");
        int id = -1, dim = -1, var = -1;
        ASSERT_EQ(nc_create(path.c_str(), NC_CLOBBER, &id), NC_NOERR);
        int old_fill = 0;
        // Without this setting netCDF would fill the variables with default values on closing,
        // writing hundreds of megabytes for 33 million scans.
        nc_set_fill(id, NC_NOFILL, &old_fill);
        nc_def_dim(id, "scan_number", 33554434, &dim);
        // Leaving out the scan times makes the reader fail on a missing variable, a different path
        // from the one where the data is too short.
        for (const char* name : {"scan_acquisition_time", "mass_range_min", "mass_range_max"})
            if (with_times || std::string(name) != "scan_acquisition_time") nc_def_var(id, name, NC_DOUBLE, 1, &dim, &var);
        nc_def_var(id, "point_count", NC_INT, 1, &dim, &var);
        ASSERT_EQ(nc_close(id), NC_NOERR);
        // Cuts away the space for the data, so the header still claims scans that the file has no
        // bytes for.
        std::filesystem::resize_file(path, 298);

        MsScanTable t;
        int rc = 0;
        const auto start = std::chrono::steady_clock::now();
        // One array of doubles for that many scans takes 33,554,434 * 8 bytes, about 256 MiB. The
        // limit of 64 MiB below therefore shows that the count is checked before the arrays are
        // allocated.
        const long long peak = vexa_test::peak_rss_during([&] { rc = cdf_table(path, &t); });
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(rc, -1);
        // A negative value means there is no measurement, and the memory limit is then not tested.
        if (peak >= 0) {
            EXPECT_LT(peak, 64ll << 20) << with_times;
        }
        EXPECT_NE(d.log().find(message), std::string::npos) << d.log();
        // After the refusal the table is empty again, and the claimed count is not left behind for
        // a caller to loop over.
        EXPECT_TRUE(t.scan_time.empty());
        EXPECT_EQ(t.scan_count, 0);
    }
}

namespace {

// Without the netCDF library a netCDF run is refused with a message naming
// the library; once it can be loaded again the same file reads.
TEST(MsCdfScans, MissingLibraryIsNamedAndTheFileReadsOnceItLoads) {
    LoggedDir d;
    const std::string path = d.file("r.cdf");
    // The run is on disk before the library name changes, so the failure that follows can't be due
    // to a missing file.
    ASSERT_EQ(ms_fixture::write_cdf(path, {{1.0, {{100, 1}, {101, 4}}}, {2.0, {{200, 2}, {210, 3}}}}), 0);
    netcdf_rt::netcdf_library_name_set("libvexa_missing_netcdf.so.0");
    BucketParams params{};
    EXPECT_EQ(ms_cdf_noise_level(&params, path.c_str(), 1), -1);
    EXPECT_FALSE(netcdf_rt::netcdf_library_loaded());
    // A null name brings back the default library name, which the last check spells out.
    netcdf_rt::netcdf_library_name_set(nullptr);
    EXPECT_NE(d.log().find("netCDF library libvexa_missing_netcdf.so.0 not found: netCDF files can not be read"),
              std::string::npos)
        << d.log();
    // The same call on the same file now succeeds, so the earlier failure to load is not
    // remembered.
    EXPECT_EQ(ms_cdf_noise_level(&params, path.c_str(), 1), 0);
    EXPECT_TRUE(netcdf_rt::netcdf_library_loaded());
    EXPECT_STREQ(netcdf_rt::netcdf_library_name(), "libnetcdf.so.19");
}

}  // namespace
