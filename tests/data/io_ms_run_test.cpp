/*
 * Checks the conversion of MS runs into a ".2rr" matrix of 32-bit integers, with time as rows and
 * mass as columns at 50 per mass unit, together with the header and peak lists written beside it.
 * Most tests write a run to a temporary folder, call convert and compare matrix cells with values
 * worked out by hand. Others read single scans back through ms_read_scan_row, which needs the scan
 * table filled by a conversion and the registered display services. The rest cover folder and XML
 * import and the removal of outputs after a failure.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/data_log.h"
#include "data/fb_lib.h"
#include "data/io_ms.h"
#include "data/io_ms_fixture.h"
#include "data/services.h"
#include "display/display_register.h"
#include "patterns/tlist_lib.h"

using ms_fixture::Point;
using ms_fixture::scan_line;
using vexa_test::LoggedDir;
using vexa_test::read_file;

namespace {

// Copies the bytes as native-endian integers. Bytes beyond the last multiple of four are dropped,
// so tests that care about the file length compare the size as well.
std::vector<int32_t> words(const std::string& bytes) {
    std::vector<int32_t> w(bytes.size() / 4);
    if (!w.empty()) std::memcpy(w.data(), bytes.data(), w.size() * 4);
    return w;
}

struct Converted {
    int rc = -1;
    SpectrumHeader header{};
    MsScanTable table;
    std::vector<int32_t> data;
    // Rows are stored one after another, SI[1] columns each. There is no bounds check, so call it
    // only after a conversion that returned 0.
    int32_t at(int row, int col) const { return data[static_cast<std::size_t>(row) * header.SI[1] + col]; }
};

// The header slot of the view lives only during this call, while the scan table belongs to c and
// stays filled. Tests that read single scans later build a new view around that table.
void convert(const std::string& run, Converted* c, double threshold = 0.0, const char* marker = "keltaMS") {
    SpectrumHeader slot{};
    DataSetMSView view{&slot, nullptr, &c->table};
    c->rc = ms_convert_to_2rr(run.c_str(), &c->header, &view, threshold, marker, 0);
    c->data = words(read_file(run + ".2rr"));
}

// Nanoseconds let the reuse test notice a rewrite within the same second. The result is -1 if the
// file cannot be examined.
int64_t mtime_ns(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

TEST(MsConvert, GeometryAndRowSums) {
    LoggedDir d;
    // Masses 99.7 .. 500.2: 99 .. 501, 402 units, 20,100 columns; times 0, 1, 2: 2 rows.
    const std::string run = d.dir.write(
        "a.ascii", scan_line(0, 1, {{250.0, 10}, {99.0, 3}, {501.0, 99}}, "full", "99.7-300") +
                       scan_line(1, 1, {{250.0, 5}}, "full", "150-500.2") + scan_line(2, 1, {{250.0, 7.9}}));
    Converted c;
    convert(run, &c);
    ASSERT_EQ(c.rc, 0);
    EXPECT_EQ(c.header.SI[0], 2);
    EXPECT_EQ(c.header.SI[1], 20100);
    ASSERT_EQ(c.data.size(), 2u * 20100u);
    // Mass to column: the distance from the lower edge times 50, rounded. Here 151 * 50 = 7550.
    const int col = static_cast<int>((250.0 - 99.0) * 50 + 0.5);
    EXPECT_EQ(c.at(0, col), 10);
    // The scans at times 1 and 2 both fall into the last row, and each intensity is truncated
    // before it is added, giving 5 + 7.
    EXPECT_EQ(c.at(1, col), 12);  // 5 + trunc(7.9)
    EXPECT_EQ(c.at(0, 0), 3);     // mass from: column 0
    int64_t sum = 0;
    for (int32_t v : c.data) sum += v;
    EXPECT_EQ(sum, 25);  // the point at mass to is dropped

    struct Case {
        std::vector<double> times;
        std::vector<int> levels;
        int rows;
        std::vector<int> filled;
    };
    // Each case gives scan times, MS levels, the expected row count and the rows that hold signal.
    // In the first, a span of 10 at a spacing of 1 makes 10 rows; the scan at time 10 would land
    // in row 10 and is put into the last one, 9, while rows 4 to 8 stay empty.
    const Case cases[] = {
        {{0, 1, 2, 3, 10}, {1, 1, 1, 1, 1}, 10, {0, 1, 2, 3, 9}},
        {{5}, {1}, 1, {0}},
        {{1, 1, 1}, {1, 1, 1}, 1, {0}},            // one shared time: one row
        {{0, 1, 2, 3, 4}, {1, 2, 1, 1, 1}, 4, {0, 2, 3}},  // row 1 only MS/MS: stays zero
    };
    int k = 0;
    for (const Case& cs : cases) {
        std::string text;
        for (std::size_t s = 0; s < cs.times.size(); ++s) text += scan_line(cs.times[s], cs.levels[s], {{200.0, 100}});
        const std::string r = d.dir.write("c" + std::to_string(k++) + ".ascii", text);
        Converted cc;
        convert(r, &cc);
        ASSERT_EQ(cc.rc, 0);
        ASSERT_EQ(cc.header.SI[0], cs.rows);
        const int c200 = (200 - 100) * 50;
        for (int row = 0; row < cs.rows; ++row) {
            const bool filled = std::find(cs.filled.begin(), cs.filled.end(), row) != cs.filled.end();
            EXPECT_EQ(cc.at(row, c200) != 0, filled) << "case " << k - 1 << " row " << row;
        }
    }
}

TEST(MsConvert, HeaderListsMarkerAndReuse) {
    LoggedDir d;
    std::vector<Point> many;
    // 16401 points, all above the threshold of 999, exceed what the lists hold. The strongest
    // comes last in the run, so finding it first in the lists shows that they are ordered by
    // intensity and not by input.
    for (int i = 0; i < 16400; ++i) many.push_back({100.0 + i * 0.01, 1000.0 + i});
    many.push_back({250.1234, 1000000.0});
    const std::string run = d.dir.write("big.ascii", scan_line(0.5, 1, many, "full", "100-300"));
    Converted c;
    convert(run, &c, 999.0);
    ASSERT_EQ(c.rc, 0);
    const SpectrumHeader& h = c.header;
    EXPECT_EQ(h.DataTypeCode, kDataLcMsNew);
    EXPECT_EQ(h.XDIM[0], 1);
    EXPECT_EQ(h.XDIM[1], h.SI[1]);
    EXPECT_TRUE(h.status_bits & kFbStatusHl);
    EXPECT_TRUE(h.status_bits & kFbStatusVl);
    // Each level is the previous one times 1.5, truncated at every step: 3375 gives 5062, then
    // 7593, then 11389. Multiplying 1000 by powers of 1.5 and truncating once would give 11390
    // instead.
    const int32_t levels[16] = {1000,  1500,  2250,  3375,   5062,   7593,   11389,  17083,
                                25624, 38436, 57654, 86481, 129721, 194581, 291871, 437806};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(h.display_ints[k], levels[k]) << k;
    EXPECT_EQ(c.data.size(), static_cast<std::size_t>(h.SI[0]) * h.SI[1]);

    std::vector<UserPeak> hl(kHlistCapacity);
    SpectrumHeader hh = h;
    ASSERT_EQ(read_hlist(&hh, hl), 0);
    // Entry 0 carries the number of peaks, so the peaks themselves start at index 1.
    EXPECT_EQ(hl[0].number, 16382);
    EXPECT_EQ(hl[1].kind, 1);
    EXPECT_FLOAT_EQ(hl[1].value, 1.0f);
    EXPECT_FLOAT_EQ(hl[1].value2, 1.0f);
    EXPECT_FLOAT_EQ(hl[1].w1, 1.0f);
    // List positions count from 1: the mass lies at 150.1234 * 50 = 7506.17 columns, which becomes
    // 7507.17, and row 0 becomes 1.
    EXPECT_NEAR(hl[1].w2, (250.1234 - 100.0) * 50 + 1, 0.01);
    EXPECT_STREQ(hl[1].name, "0: 250.1234");

    const std::string vl = read_file(run + ".Arr.vl");
    // One leading record with the count plus 16382 peaks, at 20 bytes each.
    ASSERT_EQ(vl.size(), 16383u * 20u);
    VolumeRecord v0{}, v1{};
    std::memcpy(&v0, vl.data(), 20);
    std::memcpy(&v1, vl.data() + 20, 20);
    EXPECT_EQ(v0.count, 16382);
    EXPECT_FLOAT_EQ(v1.intensity, 1000000.0f);
    EXPECT_FLOAT_EQ(v1.volume, 1000000.0f);
    EXPECT_EQ(v1.fit1, 0.0f);

    EXPECT_TRUE(std::filesystem::exists(d.file("keltaMS")));
    const int64_t t2rr = mtime_ns(run + ".2rr");
    Converted again;
    // The second conversion finds the outputs and loads them, although its threshold is 0 and not
    // 999. The unchanged file time proves that the matrix was not rewritten, and the scan table
    // must be filled all the same.
    convert(run, &again);
    EXPECT_EQ(again.rc, 0);
    EXPECT_EQ(mtime_ns(run + ".2rr"), t2rr);
    EXPECT_EQ(again.header.SI[1], h.SI[1]);
    EXPECT_EQ(again.table.scan_count, 1);
}

TEST(MsConvert, RowLimitAndRunHeader) {
    LoggedDir d;
    std::string text;
    for (int s = 0; s < 3000; ++s) text += scan_line(s, 1, {{100.5, 1}}, "f", "100-101");
    const std::string run = d.dir.write("long.ascii", text);
    SpectrumHeader h{};
    ASSERT_EQ(ms_run_header(&h, run.c_str()), 0);
    // 3000 scans span 2999 time units, hence 2999 rows. The header read from the run reports this
    // full size; only the conversion limits the rows to 2048.
    EXPECT_EQ(h.SI[0], 2999);
    EXPECT_EQ(h.SI[1], 50);
    Converted c;
    convert(run, &c);
    ASSERT_EQ(c.rc, 0);
    EXPECT_EQ(c.header.SI[0], 2048);
    EXPECT_EQ(c.data.size(), 2048u * 50u);
    EXPECT_EQ(ms_run_header(&h, d.file("x.txt").c_str()), -1);
}

TEST(MsConvert, NetCdfRunAndBrokenPointCounts) {
    LoggedDir d;
    const std::string run = d.file("r.cdf");
    // Times 0, 60, 120 s: 0, 1, 2 min, two rows; scan 2 is read from offset 3.
    ASSERT_EQ(ms_fixture::write_cdf(run,
                                    {{0.0, {{200, 10}}, 100, 300},
                                     {60.0, {{200, 20}, {250, 30}}, 100, 300},
                                     {120.0, {{250, 4}}, 100, 300}},
                                    {{{"units", "seconds"}}}),
              0);
    Converted c;
    convert(run, &c);
    ASSERT_EQ(c.rc, 0);
    ASSERT_EQ(c.header.SI[0], 2);
    EXPECT_EQ(c.at(0, 5000), 10);
    EXPECT_EQ(c.at(1, 5000), 20);
    // The scans at 1 and 2 minutes share the last row, so mass 250 collects 30 + 4.
    EXPECT_EQ(c.at(1, 7500), 34);

    const std::string bad = d.file("bad.cdf");
    ms_fixture::CdfOptions opt;
    // The first scan now claims 1 + 5 = 6 points while the file holds 2 in total. The conversion
    // must fail without leaving a matrix or header behind.
    opt.bad_point_count = 5;  // point counts beyond "mass_values"
    ASSERT_EQ(ms_fixture::write_cdf(bad, {{0.0, {{200, 10}}}, {1.0, {{200, 20}}}}, opt), 0);
    Converted b;
    convert(bad, &b);
    EXPECT_EQ(b.rc, -1);
    EXPECT_FALSE(std::filesystem::exists(bad + ".Arr.fb"));
    EXPECT_FALSE(std::filesystem::exists(bad + ".2rr"));

    Converted none;
    convert(d.file("none.txt"), &none);
    EXPECT_EQ(none.rc, -1);
}

TEST(MsReadScanRow, ChildrenAndRow) {
    LoggedDir d;
    // The services are global to the process, so the earlier set is kept and put back at the end
    // for the tests that follow.
    const DataServices before = data_services_registered();
    display_register();
    std::string text = scan_line(0.0, 1, {{200, 11}});
    // Twenty MS/MS scans follow scan 0, more than the 16 children the table takes. The second has
    // a description without a precursor mass, which must read as 0.
    for (int i = 0; i < 20; ++i) text += scan_line(0.1 + i * 0.01, 2, {{150, 1}}, i == 1 ? "abc" : "scan->445.12");
    text += scan_line(1.0, 1, {{300, 7}});
    const std::string run = d.dir.write("s.ascii", text);
    Converted c;
    convert(run, &c);
    ASSERT_EQ(c.rc, 0);
    c.table.current_scan = 0;
    // The call changes the reduced sizes in the header it is given. Working on a copy leaves
    // c.header as converted, and dim_code must come out as it went in.
    SpectrumHeader h = c.header;
    DataSetMSView view{&h, nullptr, &c.table};
    std::vector<int32_t> row(static_cast<std::size_t>(h.SI[1]));
    const int dim = h.dim_code;
    ASSERT_EQ(ms_read_scan_row(&view, row), 0);
    EXPECT_EQ(c.table.msms_child_count, 16);
    EXPECT_EQ(c.table.msms_children[0].scan, 1);
    EXPECT_FLOAT_EQ(c.table.msms_children[0].precursor, 445.12f);
    EXPECT_FLOAT_EQ(c.table.msms_children[1].precursor, 0.0f);
    EXPECT_EQ(h.reduced_size[0], 256);
    EXPECT_EQ(h.reduced_size[1], 256);
    EXPECT_EQ(h.dim_code, dim);
    for (int col = 0; col < h.SI[1]; ++col) ASSERT_EQ(row[col], c.at(0, col)) << col;
    // An MS/MS scan adds nothing to the matrix: its points come from the run.
    c.table.current_scan = 2;
    ASSERT_EQ(ms_read_scan_row(&view, row), 0);
    std::vector<int32_t> own(row.size(), 0);
    own[(150 - 100) * 50] = 1;
    EXPECT_EQ(row, own);
    data_services_register(before);
}

TEST(MsImportAndXml, FolderRunsAndXmlConverterTexts) {
    LoggedDir d;
    std::filesystem::create_directory(d.file("runs"));
    d.dir.write("runs/b.ascii", scan_line(0, 1, {{200, 5}}));
    d.dir.write("runs/a.ascii", scan_line(0, 1, {{200, 5}}));
    char out[256] = {};
    // Both runs lie in the folder, b written before a. The path handed back is that of the first
    // by name, not by creation.
    ASSERT_EQ(ms_import_ascii_dir(d.file("runs").c_str(), out, sizeof out, 0.0, 0), 0);
    EXPECT_EQ(std::string(out), d.file("runs/a.ascii.2rr"));
    std::filesystem::create_directory(d.file("empty"));
    EXPECT_EQ(ms_import_ascii_dir(d.file("empty").c_str(), out, sizeof out, 0.0, 0), -1);

    // Static because a lambda that captures nothing, as the function pointer requires, can still
    // reach it.
    static std::vector<std::string> seen;
    const MsXmlConverter before = ms_xml_set_converter([](int count, const char* const* texts) {
        // Index 0 is skipped, so the count does not include it and the last text sits at index
        // count.
        seen.assign(texts + 1, texts + count + 1);
        return 0;
    });
    const std::string xml = d.dir.write("p.xml",
                                        "<l><ms_spectrum rt=\"2.9\"><pk mz=\"500.2\" i=\"1\"/></ms_spectrum></l>");
    testing::internal::CaptureStdout();
    ASSERT_EQ(ms_xml_peaklist_to_2rr(xml.c_str(), out, sizeof out), 0);
    // Grid limits are rounded up to whole units and start at 0: time 2.9 becomes 3 and gives 3 *
    // 60 = 180 time points; mass 500.2 becomes 501 and gives 501 * 50 = 25050 columns.
    const std::vector<std::string> expected = {xml, d.dir.path() + "/", "0.000000", "501.000000",
                                               "25050", "0.000000", "3.000000", "180"};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(std::string(out), xml + ".2rr");
    const std::string empty = d.dir.write("e.xml", "<l/>");
    EXPECT_EQ(ms_xml_peaklist_to_2rr(empty.c_str(), out, sizeof out), -1);
    testing::internal::GetCapturedStdout();
    ms_xml_set_converter(before);
}

TEST(MsConvert, CleanUpRemovesIsotopeSignalsFromTheMatrix) {
    LoggedDir d;
    const std::string run = d.dir.write(
        "c.ascii", scan_line(0, 1, {{300.0, 1000}, {301.005, 100}, {304.0, 50}, {306.5, 50}}, "f", "300-307"));
    SpectrumHeader h{}, slot{};
    MsScanTable t;
    DataSetMSView view{&slot, nullptr, &t};
    // The final 1 turns clean-up on. The signal at 301.005 has 10% of its neighbour at 300 and is
    // removed, leaving 1000 + 50 + 50. Its -1 mark must not be added to a cell, or the sum would
    // be 1099.
    ASSERT_EQ(ms_convert_to_2rr(run.c_str(), &h, &view, 10.0, nullptr, 1), 0);
    const auto data = words(read_file(run + ".2rr"));
    int64_t sum = 0;
    for (int32_t v : data) sum += v;
    EXPECT_EQ(sum, 1100);  // 301.005 is gone, nothing negative added
}

TEST(MsReadScanRow, EachScanReadsItsOwnPoints) {
    LoggedDir d;
    const DataServices before = data_services_registered();
    display_register();
    // Times 0, 1, 2: two rows; scans 1 and 2 share row 1.
    const std::vector<ms_fixture::CdfScan> scans = {
        {0.0, {{200, 11}}}, {1.0, {{300, 22}, {310, 5}}}, {2.0, {{400, 33}}}};
    std::string text;
    for (const auto& s : scans) text += scan_line(s.time, 1, s.points);
    const std::string runs[] = {d.dir.write("t.ascii", text), d.file("t.cdf")};
    ASSERT_EQ(ms_fixture::write_cdf(runs[1], scans), 0);
    for (const std::string& run : runs) {
        Converted c;
        convert(run, &c);
        ASSERT_EQ(c.rc, 0) << run;
        ASSERT_EQ(c.header.SI[0], 2);
        for (int cur = 0; cur < 3; ++cur) {
            c.table.current_scan = cur;
            SpectrumHeader h = c.header;
            DataSetMSView view{&h, nullptr, &c.table};
            // Filled with -1 so that a cell the call fails to clear differs from the expected 0.
            std::vector<int32_t> row(static_cast<std::size_t>(h.SI[1]), -1);
            ASSERT_EQ(ms_read_scan_row(&view, row), 0) << run << " scan " << cur;
            std::vector<int32_t> expected(row.size(), 0);
            for (const Point& p : scans[static_cast<std::size_t>(cur)].points)
                expected[static_cast<std::size_t>((p.mass - 100.0) * 50 + 0.5)] += static_cast<int32_t>(p.intensity);
            EXPECT_EQ(row, expected) << run << " scan " << cur;
            EXPECT_EQ(h.reduced_size[0], 256);
        }
    }
    data_services_register(before);
}

namespace {

// The files a conversion of run leaves behind, among its outputs.
std::vector<std::string> outputs_left(const std::string& run) {
    std::vector<std::string> left;
    // Only regular files count, so a folder that a test put in the way of an output is not taken
    // for one.
    for (const char* ext : {".2rr", ".Arr.pars", ".Arr.hl", ".Arr.vl", ".Arr.fb"})
        if (std::filesystem::is_regular_file(run + ext)) left.push_back(ext);
    return left;
}

}  // namespace

TEST(MsConvert, FailedListOrHeaderWritesRemoveTheOutputs) {
    LoggedDir d;
    // A folder where an output file should go makes its write fail.
    for (const char* blocked : {".Arr.hl", ".Arr.vl", ".Arr.fb"}) {
        const std::string run = d.dir.write(std::string("b") + blocked + ".ascii",
                                            scan_line(0, 1, {{200, 10}}) + scan_line(1, 1, {{210, 20}}));
        // The run itself is readable, so the conversion gets as far as writing this output. The
        // files written up to then have to be removed again.
        std::filesystem::create_directory(run + blocked);
        Converted c;
        convert(run, &c);
        EXPECT_EQ(c.rc, -1) << blocked;
        EXPECT_EQ(outputs_left(run), std::vector<std::string>{}) << blocked;
    }
    // No point above the threshold: no hypothesis list, and its bit stays clear.
    const std::string run = d.dir.write("quiet.ascii", scan_line(0, 1, {{200, 10}}));
    Converted c;
    convert(run, &c, 1000.0);
    ASSERT_EQ(c.rc, 0);
    EXPECT_FALSE(c.header.status_bits & kFbStatusHl);
    EXPECT_TRUE(c.header.status_bits & kFbStatusVl);
    EXPECT_FALSE(std::filesystem::exists(run + ".Arr.hl"));
    Converted stored;  // the earlier conversion, loaded
    convert(run, &stored);
    ASSERT_EQ(stored.rc, 0);
    EXPECT_FALSE(stored.header.status_bits & kFbStatusHl);
}

TEST(MsConvert, ShortWriteOfTheFinalRowsRemovesTheOutputs) {
    LoggedDir d;
    // Times 0, 1 and 10: ten rows of 50 columns (200 bytes). Rows 0 to 8 are
    // written while the scans are read, row 9 at the end, past the limit.
    const std::string run = d.dir.write("cut.ascii", scan_line(0, 1, {{100.5, 1}}, "f", "100-101") +
                                                         scan_line(1, 1, {{100.5, 2}}, "f", "100-101") +
                                                         scan_line(10, 1, {{100.5, 3}}, "f", "100-101"));
    // The file size limit holds for a whole process, so the conversion runs in a child and the
    // parent keeps its own limits.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exceeding the limit would otherwise kill the child by signal; when ignored, the write
        // returns an error that the converter can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // Nine rows take 1800 bytes and fit, the tenth would need 2000.
        const rlimit limit{1900, 1900};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        SpectrumHeader header{}, slot{};
        MsScanTable table;
        DataSetMSView view{&slot, nullptr, &table};
        const int rc = ms_convert_to_2rr(run.c_str(), &header, &view, 0.0, nullptr, 0);
        ::_exit(rc == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(outputs_left(run), std::vector<std::string>{});

    Converted c;  // without the limit the same run converts
    convert(run, &c);
    ASSERT_EQ(c.rc, 0);
    EXPECT_EQ(c.header.SI[0], 10);
    // Row 9 holds the scan at time 10, and mass 100.5 lies at column 0.5 * 50 = 25.
    EXPECT_EQ(c.at(9, 25), 3);
}

TEST(MsConvert, XmlPeakListAskingForAHugeGridIsRefusedWithoutAFile) {
    // A late retention time or a large mass stretches the grid from 0.
    const std::pair<const char*, const char*> cases[] = {
        {"<l><ms_spectrum rt=\"226\"><pk mz=\"167\" i=\"1\"/></ms_spectrum></l>", "13560 time points"},
        {"<l><ms_spectrum rt=\"2\"><pk mz=\"6000\" i=\"1\"/></ms_spectrum></l>", "300000 mass points"},
    };
    for (const auto& [text, message] : cases) {
        LoggedDir d;
        const std::string xml = d.dir.write("h.xml", text);
        char out[256] = {};
        testing::internal::CaptureStdout();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ms_xml_peaklist_to_2rr(xml.c_str(), out, sizeof out), -1);
        // The time limit checks that the size is rejected up front and not after the grid has been
        // built.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        testing::internal::GetCapturedStdout();
        EXPECT_NE(d.log().find(message), std::string::npos) << d.log();
        EXPECT_FALSE(std::filesystem::exists(xml + ".2rr"));
        EXPECT_FALSE(std::filesystem::exists(xml + ".1r"));
    }
}
