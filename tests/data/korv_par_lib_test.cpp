/*
 * Checks how parameter files (procs to proc4s, acqus to acqu3s) are found, read and written for a
 * processed data file, and how their values reach a SpectrumHeader. Each test builds its data sets
 * in its own LoggedDir, writes small parameter files there, calls the library and compares header
 * fields, file records and log text. Header axes run against the file numbers: procs belongs to
 * the highest axis in use and the last procNs file to axis 0, so in 2D procs is axis 1 and proc2s
 * is axis 0. Return codes differ as well: the par_read calls give 0 on success, while
 * par_write_procs and par_write_procs_2d give 1.
 */
#include "data/korv_par_lib.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "data/data_log.h"
#include "data/fb_lib.h"
#include "data/par/getpar.h"
#include "data/par/ptable.h"
#include "data/par/putpar.h"
#include "toolkit/prompts.h"

namespace {

using vexa_test::LoggedDir;
using vexa_test::read_file;

// A data set folder <root>/<name>/1/pdata/1 with the given processed data
// file; returns its path.
std::string make_dataset(const LoggedDir& d, const std::string& name, const char* data_file) {
    // The depth matters: the acqu lookup expects acqus in the experiment folder <root>/<name>/1,
    // two levels above the folder that holds the data file. The data file itself is left empty, as
    // the tests work on the parameter files around it.
    const std::string dir = d.file(name + "/1/pdata/1");
    std::filesystem::create_directories(dir);
    d.dir.write(name + "/1/pdata/1/" + data_file, "");
    return dir + "/" + data_file;
}

// Builds the path from the text alone, so the named file need not exist; tests also use it for
// files that are expected to be absent.
std::string sibling(const std::string& data_path, const char* name) {
    return std::filesystem::path(data_path).parent_path().string() + "/" + name;
}

// Writes a parameter file holding the numbers and texts given as
// name=value pairs (texts start with "<").
void write_par(const std::string& path,
               std::initializer_list<std::pair<const char*, const char*>> values) {
    std::string text = "##TITLE= test\n##JCAMPDX= 5.0\n";
    // Values go in verbatim, so one value may span lines: "(0..63)\n10 12" gives an array record
    // with its range first and its numbers on the next line.
    for (const auto& [name, value] : values)
        text += std::string("##$") + name + "= " + value + "\n";
    text += "##END=\n";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A fatal assertion in a helper returns from the helper only; the calling test is marked as
    // failed but runs on.
    ASSERT_TRUE(f);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Reads one parameter into a fresh default table, so nothing from an earlier read can show
// through. A getpar result other than 1 is recorded as a failure with path and name, but a number
// is still returned and the test continues.
double file_number(const std::string& path, const char* name) {
    ParameterTable t = ptable_program_defaults();
    EXPECT_EQ(getpar(path.c_str(), name, t), 1) << path << " " << name;
    double v = 0;
    ptable_get_number(t, name, &v);
    return v;
}

// Starts from an all-zero header, so a field that a test does not set is 0. The dimension code is
// one bit per dimension count: 1, 2, 4 and 8 stand for 1D, 2D, 3D and 4D, which makes 3 an invalid
// code.
SpectrumHeader header_for(const std::string& path, int dim) {
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    h.dim_code = dim;
    h.DataTypeCode = 64;
    return h;
}

// Splits at CRLF and drops the line ends. Text after the last CRLF is not returned: "a\r\nb"
// yields just "a".
std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t s = 0, e;
    while ((e = text.find("\r\n", s)) != std::string::npos) {
        lines.push_back(text.substr(s, e - s));
        s = e + 2;
    }
    return lines;
}

// Swaps in two prompt callbacks for the length of a scope and registers the earlier table again on
// destruction, even when a failed assertion leaves the test early. The other prompts are carried
// over unchanged.
class ScopedPrompts {
public:
    // The initializer saves the registered table before the body registers the altered copy; the
    // other way round, the destructor would put the test callbacks back.
    ScopedPrompts(int (*yes_no)(const char*), int (*calibration)(SpectrumHeader*))
        : old_(prompts_registered()) {
        PromptTable t = old_;
        t.ask_yes_no = yes_no;
        t.edit_spectrum_calibration = calibration;
        prompts_register(t);
    }
    ~ScopedPrompts() { prompts_register(old_); }

private:
    PromptTable old_;
};

// Holds the text of the latest yes/no question. A test that clears it first can prove that nothing
// was asked.
std::string g_question;
int answer_yes(const char* q) {
    g_question = q;
    return 1;
}
int answer_no(const char* q) {
    g_question = q;
    return 0;
}
// Stands in for a calibration dialog that the user leaves without confirming; 0 makes
// par_update_offset stop.
int not_confirmed(SpectrumHeader*) { return 0; }

TEST(DatasetParPaths, ProcsAndAcquNames) {
    LoggedDir d;
    const std::string r1 = make_dataset(d, "a", "1r");
    char buf[512];
    ASSERT_EQ(par_procs_path(r1.c_str(), buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), sibling(r1, "procs"));
    // A bare file name has no folder part, so the result is plain "procs" without a leading
    // separator.
    ASSERT_EQ(par_procs_path("1r", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "procs");
    // Eight bytes cannot hold the full path: the call must fail and not hand back a shortened
    // name.
    EXPECT_EQ(par_procs_path(r1.c_str(), buf, 8), -1);

    // Lower-case names unless only the upper-case file exists.
    const std::string rr = make_dataset(d, "b", "2rr");
    write_par(sibling(rr, "PROCS"), {{"SI", "1"}});
    write_par(sibling(rr, "PROC2S"), {{"SI", "1"}});
    ASSERT_EQ(par_procs_path(rr.c_str(), buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), sibling(rr, "PROCS"));
    // The buffer is input and output at once: each call replaces the name in it by the next one,
    // PROCS, PROC2S, proc3s, proc4s, and the step after the fourth fails. The case is chosen anew
    // at each step, so the missing third file comes out in lower case although the name before it
    // was upper case.
    ASSERT_EQ(par_next_procs_path(buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), sibling(rr, "PROC2S"));
    ASSERT_EQ(par_next_procs_path(buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), sibling(rr, "proc3s"));
    ASSERT_EQ(par_next_procs_path(buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), sibling(rr, "proc4s"));
    EXPECT_EQ(par_next_procs_path(buf, sizeof buf), -1);
    // A third spelling, with just the final S in upper case, is also found when it is the one on
    // disk.
    write_par(sibling(r1, "proc2S"), {{"SI", "1"}});
    std::snprintf(buf, sizeof buf, "%s", sibling(r1, "procs").c_str());
    ASSERT_EQ(par_next_procs_path(buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), sibling(r1, "proc2S"));

    // acqus in the experiment folder, else beside the processed data.
    const std::string expno = d.file("a/1");
    // Neither place has an acqus yet, so the path beside the data is returned without such a file
    // existing there.
    ASSERT_EQ(par_acqu_path(r1.c_str(), buf, sizeof buf, 1), 0);
    EXPECT_EQ(std::string(buf), sibling(r1, "acqus"));
    write_par(expno + "/acqus", {{"TD", "1"}});
    ASSERT_EQ(par_acqu_path(r1.c_str(), buf, sizeof buf, 1), 0);
    EXPECT_EQ(std::string(buf), expno + "/acqus");
    write_par(expno + "/acqu3s", {{"TD", "1"}});
    // The last argument selects the axis: 1 gives acqus, 3 gives acqu3s.
    ASSERT_EQ(par_acqu_path(r1.c_str(), buf, sizeof buf, 3), 0);
    EXPECT_EQ(std::string(buf), expno + "/acqu3s");
    std::string back = r1;
    // With backslashes in the input, the result keeps them. Only the last eight characters are
    // compared, "\1\procs", as the leading part depends on the temporary folder.
    std::replace(back.begin(), back.end(), '/', '\\');
    ASSERT_EQ(par_procs_path(back.c_str(), buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf).substr(std::string(buf).size() - 8), "\\1\\procs");
}

TEST(DatasetParRead, OneDimension) {
    LoggedDir d;
    const std::string r1 = make_dataset(d, "a", "1r");
    write_par(sibling(r1, "procs"), {{"SW_p", "5000.0"}, {"SF", "500.13"}, {"OFFSET", "12.0"},
                                     {"SI", "32768"}, {"XDIM", "1"}, {"NC_proc", "-2"},
                                     {"YMAX_p", "123456"}, {"YMIN_p", "-654"}});
    // This data set is read first to leave BYTORDP at 1 in the header. The second read reuses that
    // header with a procs that lacks BYTORDP, so the 0 expected below shows that an absent
    // parameter gets its default and does not keep the old value.
    const std::string big = make_dataset(d, "big", "1r");
    write_par(sibling(big, "procs"), {{"BYTORDP", "1"}, {"SI", "4"}});
    SpectrumHeader h = header_for(big, 1);
    ASSERT_EQ(par_read_procs(&h), 0);
    ASSERT_EQ(h.BYTORDP, 1u);
    std::snprintf(h.path, sizeof h.path, "%s", r1.c_str());
    ASSERT_EQ(par_read_procs(&h), 0);
    // A 1D read fills axes 0 and 1 alike. The width is SW_p / SF = 5000 / 500.13 = 9.997401 ppm,
    // and the low edge is OFFSET minus width, 12 - 9.997401 = 2.002599.
    for (int a : {0, 1}) {
        EXPECT_NEAR(h.width[a], 9.997401, 1e-6);
        EXPECT_NEAR(h.low_edge[a], 2.002599, 1e-6);
        EXPECT_EQ(h.SI[a], 32768);
        EXPECT_EQ(h.XDIM[a], 1);
        EXPECT_FLOAT_EQ(h.SF[a], 500.13f);
    }
    EXPECT_EQ(h.BYTORDP, 0u);
    EXPECT_EQ(h.NC_proc, -2);
    EXPECT_EQ(h.YMAX_p, 123456);
    EXPECT_EQ(h.YMIN_p, -654);

    // For 1D data a missing procs fails silently, unlike the 2D case, which logs an error; the
    // empty log at the end covers this and the invalid code 3.
    SpectrumHeader missing = header_for(make_dataset(d, "none", "1r"), 1);
    EXPECT_EQ(par_read_procs(&missing), -1);
    SpectrumHeader odd = header_for(r1, 3);
    EXPECT_EQ(par_read_procs(&odd), -1);
    EXPECT_EQ(d.log(), "");
}

TEST(DatasetParRead, TwoToFourDimensions) {
    LoggedDir d;
    const std::string rr = make_dataset(d, "a", "2rr");
    write_par(sibling(rr, "procs"), {{"SI", "1024"}, {"XDIM", "128"}, {"SW_p", "5001.3"},
                                     {"SF", "500.13"}, {"OFFSET", "10"}, {"BYTORDP", "1"},
                                     {"NC_proc", "-3"}});
    write_par(sibling(rr, "proc2s"), {{"SI", "32"}, {"XDIM", "16"}, {"FT_mod", "0"}});
    SpectrumHeader h = header_for(rr, 2);
    ASSERT_EQ(par_read_procs(&h), 0);
    EXPECT_EQ(h.SI[1], 1024);
    EXPECT_EQ(h.XDIM[1], 128);
    EXPECT_NEAR(h.width[1], 10.0, 1e-5);
    EXPECT_NEAR(h.low_edge[1], 0.0, 1e-5);
    EXPECT_EQ(h.SI[0], 32);
    EXPECT_EQ(h.XDIM[0], 16);
    EXPECT_EQ(h.FT_mod, 0u);
    // proc2s here holds FT_mod 0 and no SW_p, SF or OFFSET. Width and low edge then both equal its
    // SI, 32, so the axis counts points instead of ppm.
    EXPECT_EQ(h.width[0], 32.0f);
    EXPECT_EQ(h.low_edge[0], 32.0f);
    EXPECT_EQ(h.BYTORDP, 1u);
    EXPECT_EQ(h.NC_proc, -3);  // proc2s has none: procs' value stays

    // Now proc2s describes a ppm axis: width 1000 / 100 = 10 and low edge 50 - 10 = 40. Its
    // NC_proc of 2 also replaces the -3 from procs, since one header field serves both files and
    // the value in proc2s wins.
    write_par(sibling(rr, "proc2s"), {{"SI", "256"}, {"FT_mod", "6"}, {"NC_proc", "2"},
                                      {"SW_p", "1000"}, {"SF", "100"}, {"OFFSET", "50"}});
    ASSERT_EQ(par_read_procs(&h), 0);
    EXPECT_EQ(h.FT_mod, 6u);
    EXPECT_EQ(h.NC_proc, 2);
    EXPECT_NEAR(h.width[0], 10.0, 1e-5);
    EXPECT_NEAR(h.low_edge[0], 40.0, 1e-5);
    EXPECT_EQ(d.log(), "");

    // Upper-case file names read the same.
    const std::string up = make_dataset(d, "up", "2rr");
    std::filesystem::copy_file(sibling(rr, "procs"), sibling(up, "PROCS"));
    std::filesystem::copy_file(sibling(rr, "proc2s"), sibling(up, "PROC2S"));
    SpectrumHeader hu = header_for(up, 2);
    ASSERT_EQ(par_read_procs(&hu), 0);
    EXPECT_EQ(hu.SI[0], 256);
    EXPECT_EQ(hu.SI[1], 1024);

    // A 2D data set without procs is reported; without proc2s it is not.
    SpectrumHeader none = header_for(make_dataset(d, "none", "2rr"), 2);
    EXPECT_EQ(par_read_procs(&none), -1);
    EXPECT_NE(d.log().find("I/O ERROR"), std::string::npos);
    EXPECT_NE(d.log().find(sibling(none.path, "procs")), std::string::npos);

    // 3D and 4D: each file its axis; a missing file fails without a message.
    log_close();
    // The 2D failure above has left a message. Without closing the log and deleting its file, the
    // empty-log check at the end of this test could not hold.
    std::filesystem::remove(d.file("vexalog.txt"));
    const std::string r4 = make_dataset(d, "four", "4rrrr");
    const char* files[] = {"procs", "proc2s", "proc3s", "proc4s"};
    const char* sizes[] = {"512", "64", "32", "16"};
    for (int i = 0; i < 4; ++i) write_par(sibling(r4, files[i]), {{"SI", sizes[i]}});
    SpectrumHeader h4 = header_for(r4, 8);
    ASSERT_EQ(par_read_procs(&h4), 0);
    EXPECT_EQ(h4.SI[3], 512);
    EXPECT_EQ(h4.SI[2], 64);
    EXPECT_EQ(h4.SI[1], 32);
    EXPECT_EQ(h4.SI[0], 16);
    // The same four files read as 3D: axis 0 is now proc3s with 32, where the 4D read took 16 from
    // proc4s.
    SpectrumHeader h3 = header_for(r4, 4);
    ASSERT_EQ(par_read_procs(&h3), 0);
    EXPECT_EQ(h3.SI[0], 32);
    // proc4s goes first because only the 4D read needs it; removing proc3s afterwards breaks the
    // 3D read too.
    std::filesystem::remove(sibling(r4, "proc4s"));
    EXPECT_EQ(par_read_procs(&h4), -1);
    std::filesystem::remove(sibling(r4, "proc3s"));
    EXPECT_EQ(par_read_procs(&h3), -1);
    EXPECT_EQ(d.log(), "");
}

TEST(DatasetParWrite, RoundTripAndTwoDimensions) {
    LoggedDir d;
    const std::string r1 = make_dataset(d, "a", "1r");
    SpectrumHeader h = header_for(r1, 1);
    h.SI[0] = 16384;
    h.XDIM[0] = 1;
    h.SF[0] = 400.13f;
    h.width[0] = 12.5f;
    h.low_edge[0] = -1.25f;
    h.BYTORDP = 1;
    ASSERT_EQ(par_write_procs(&h), 1);
    const std::string procs = sibling(r1, "procs");
    // Writing reverses the formulas of the read: SW_p = width * SF = 12.5 * 400.13, about 5001.6,
    // and OFFSET = low edge + width = -1.25 + 12.5 = 11.25.
    EXPECT_NEAR(file_number(procs, "SW_p"), 12.5 * 400.13f, 1e-3);
    EXPECT_NEAR(file_number(procs, "OFFSET"), 11.25, 1e-6);
    SpectrumHeader back = header_for(r1, 1);
    ASSERT_EQ(par_read_procs(&back), 0);
    EXPECT_EQ(back.SI[0], 16384);
    EXPECT_EQ(back.XDIM[0], 1);
    EXPECT_FLOAT_EQ(back.SF[0], 400.13f);
    EXPECT_FLOAT_EQ(back.width[0], 12.5f);
    EXPECT_FLOAT_EQ(back.low_edge[0], -1.25f);
    EXPECT_EQ(back.BYTORDP, 1u);

    // Writing an unchanged header back keeps the file's own values.
    write_par(procs, {{"SW_p", "5000.0"}, {"SF", "500.13"}, {"OFFSET", "12.0"}});
    SpectrumHeader same = header_for(r1, 1);
    ASSERT_EQ(par_read_procs(&same), 0);
    ASSERT_EQ(par_write_procs(&same), 1);
    // Compared exactly, unlike the tolerant checks above: the records must keep their digits and
    // not be rebuilt from the header's width and low edge.
    EXPECT_EQ(file_number(procs, "SW_p"), 5000.0);
    EXPECT_EQ(file_number(procs, "SF"), 500.13);
    EXPECT_EQ(file_number(procs, "OFFSET"), 12.0);

    const std::string rr = make_dataset(d, "b", "2rr");
    SpectrumHeader h2 = header_for(rr, 2);
    h2.SI[0] = 256;
    h2.SI[1] = 2048;
    h2.XDIM[0] = 16;
    h2.XDIM[1] = 64;
    h2.SF[0] = h2.SF[1] = 500.13f;
    h2.width[0] = h2.width[1] = 10.0f;
    h2.low_edge[0] = h2.low_edge[1] = 0.5f;
    ASSERT_EQ(par_write_procs_2d(&h2), 1);
    // h2 leaves FT_mod at 0, yet both files receive 6: the 2D write sets this value itself.
    EXPECT_EQ(file_number(sibling(rr, "procs"), "FT_mod"), 6);
    EXPECT_EQ(file_number(sibling(rr, "proc2s"), "FT_mod"), 6);
    EXPECT_EQ(file_number(sibling(rr, "procs"), "SI"), 2048);
    EXPECT_EQ(file_number(sibling(rr, "proc2s"), "SI"), 256);

    // The first failure is returned: procs cannot be written (a folder).
    const std::string blocked = make_dataset(d, "c", "2rr");
    // A folder with the file's name makes opening it for writing fail, whatever the user's
    // permissions are.
    std::filesystem::create_directory(sibling(blocked, "procs"));
    SpectrumHeader hb = h2;
    std::snprintf(hb.path, sizeof hb.path, "%s", blocked.c_str());
    EXPECT_EQ(par_write_procs_2d(&hb), -9);
    // The failure on procs does not stop the second file: proc2s is still written, with SI[0] =
    // 256.
    EXPECT_EQ(file_number(sibling(blocked, "proc2s"), "SI"), 256);
}

TEST(DatasetParWrite, EachWriteKeepsTheTargetsOwnValues) {
    LoggedDir d;
    const std::string a = make_dataset(d, "a", "1r");
    write_par(sibling(a, "procs"), {{"PHC0", "45"}, {"NC_proc", "-3"}, {"SI", "8"},
                                    {"SF", "500"}, {"SW_p", "5000"}, {"TI", "<A>"}});
    SpectrumHeader ha = header_for(a, 1);
    ASSERT_EQ(par_read_procs(&ha), 0);
    EXPECT_EQ(ha.NC_proc, -3);

    const std::string b = make_dataset(d, "b", "1r");
    // The header comes from data set a but points at b, which has no procs. PHC0 must then be the
    // default 0 in b and not the 45 last read from a.
    SpectrumHeader hb = ha;
    std::snprintf(hb.path, sizeof hb.path, "%s", b.c_str());
    hb.NC_proc = 0;
    ASSERT_EQ(par_write_procs(&hb), 1);
    EXPECT_EQ(file_number(sibling(b, "procs"), "PHC0"), 0);
    EXPECT_EQ(file_number(sibling(b, "procs"), "NC_proc"), 0);

    // Reading b in between makes its values the most recent ones. The write of ha must still find
    // PHC0 45 and TI in a's own file, so no state from the last read may leak into it.
    SpectrumHeader rb = header_for(b, 1);
    ASSERT_EQ(par_read_procs(&rb), 0);
    ASSERT_EQ(par_write_procs(&ha), 1);
    EXPECT_EQ(file_number(sibling(a, "procs"), "PHC0"), 45);
    EXPECT_EQ(file_number(sibling(a, "procs"), "NC_proc"), -3);
    ParameterTable t = ptable_program_defaults();
    ASSERT_EQ(getpar(sibling(a, "procs").c_str(), "TI", t), 1);
    std::string ti;
    ptable_get_text(t, "TI", &ti);
    EXPECT_EQ(ti, "A");

    // Reads start from the defaults: a reduced procs has no NC_proc.
    const std::string r = make_dataset(d, "reduced", "1r");
    write_par(sibling(r, "procs"), {{"BYTORDP", "0"}, {"OFFSET", "11"}, {"SF", "500.13"},
                                    {"SI", "16384"}, {"SW_p", "6001.5"}});
    SpectrumHeader hr = header_for(r, 1);
    // 7 and 99 are markers that the call has to overwrite with the default 0. Reading a first,
    // whose NC_proc is -3, would expose a value left over from another file.
    hr.NC_proc = 7;
    int nc = 99;
    ASSERT_EQ(par_read_procs(&ha), 0);
    ASSERT_EQ(par_read_nc_proc(&hr, &nc), 0);
    EXPECT_EQ(nc, 0);
    EXPECT_EQ(hr.NC_proc, 0);
}

TEST(DatasetParWrite, Xdim) {
    LoggedDir d;
    const std::string rr = make_dataset(d, "a", "2rr");
    write_par(sibling(rr, "procs"), {{"XDIM", "1"}, {"PHC1", "3"}});
    SpectrumHeader h = header_for(rr, 2);
    h.XDIM[0] = 32;
    h.XDIM[1] = 128;
    // With only procs present the call succeeds, changes XDIM alone and does not create proc2s; a
    // second file is updated just when it exists already.
    ASSERT_EQ(par_write_xdim(&h), 0);
    EXPECT_EQ(file_number(sibling(rr, "procs"), "XDIM"), 128);
    EXPECT_EQ(file_number(sibling(rr, "procs"), "PHC1"), 3);
    EXPECT_FALSE(std::filesystem::exists(sibling(rr, "proc2s")));
    write_par(sibling(rr, "proc2s"), {{"XDIM", "1"}});
    ASSERT_EQ(par_write_xdim(&h), 0);
    EXPECT_EQ(file_number(sibling(rr, "proc2s"), "XDIM"), 32);
    EXPECT_EQ(d.log(), "");

    std::filesystem::remove(sibling(rr, "proc2s"));
    // A folder named proc2s counts as present but cannot be written, which gives -1 and a log
    // entry with its path.
    std::filesystem::create_directory(sibling(rr, "proc2s"));
    EXPECT_EQ(par_write_xdim(&h), -1);
    EXPECT_NE(d.log().find("I/O ERROR"), std::string::npos);
    EXPECT_NE(d.log().find(sibling(rr, "proc2s")), std::string::npos);
}

TEST(DatasetParWrite, UpdateOffset) {
    LoggedDir d;
    const std::string r = make_dataset(d, "a", "3rrr");
    const char* files[] = {"procs", "proc2s", "proc3s"};
    for (const char* f : files) {
        ParameterTable t = ptable_program_defaults();
        // Writes a whole default parameter set, so that the later comparison covers many records
        // besides OFFSET, which starts at 0.
        ASSERT_EQ(putpar(sibling(r, f).c_str(), "$PROC", t), 1);
    }
    std::vector<std::string> before;
    for (const char* f : files) before.push_back(read_file(sibling(r, f)));
    SpectrumHeader h = header_for(r, 4);
    for (int a = 0; a < 3; ++a) {
        // The low edge equals the axis number, so each axis gets its own OFFSET, 10 + axis, and a
        // mix-up of files would show.
        h.width[a] = 10.0f;
        h.low_edge[a] = static_cast<float>(a);
    }
    {
        ScopedPrompts p(answer_no, nullptr);
        int answer = 7;
        // Answering no stores 0 in the flag, returns -1 and leaves all three files byte for byte
        // as they were.
        EXPECT_EQ(par_update_offset(&h, 0, &answer), -1);
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(g_question, "update parameter files on disk ?");
        for (int i = 0; i < 3; ++i) EXPECT_EQ(read_file(sibling(r, files[i])), before[i]);
    }
    {
        ScopedPrompts p(answer_yes, not_confirmed);
        int answer = 7;
        // A second argument of 1 runs the calibration edit first. As that is not confirmed, the
        // call ends before the question, and the answer keeps its marker 7. With 0 the edit is
        // skipped and the question decides.
        EXPECT_EQ(par_update_offset(&h, 1, &answer), -1);
        EXPECT_EQ(answer, 7);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(read_file(sibling(r, files[i])), before[i]);
        EXPECT_EQ(par_update_offset(&h, 0, &answer), 0);
        EXPECT_EQ(answer, 1);
    }
    // Only the OFFSET records (and the stamp line) changed: axis 2 into procs.
    for (int i = 0; i < 3; ++i) {
        const std::string now = read_file(sibling(r, files[i]));
        const std::vector<std::string> a = crlf_lines(before[i]), b = crlf_lines(now);
        // Records are replaced in place, so the line count must not change and lines can be
        // compared by index.
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (k == 5) continue;  // stamp line
            // File i holds axis 2 - i: procs gets 10 + 2 = 12, proc2s 11 and proc3s 10. Whole
            // numbers are written without decimals.
            if (a[k] == "##$OFFSET= 0")
                EXPECT_EQ(b[k], "##$OFFSET= " + std::to_string(10 + (2 - i)));
            else
                EXPECT_EQ(a[k], b[k]);
        }
    }
    EXPECT_TRUE(std::filesystem::exists(r + ".fb"));

    // A 4D data set: every axis into its file.
    const std::string r4 = make_dataset(d, "four", "4rrrr");
    const char* four[] = {"procs", "proc2s", "proc3s", "proc4s"};
    for (const char* f : four) write_par(sibling(r4, f), {{"OFFSET", "0"}});
    SpectrumHeader h4 = header_for(r4, 8);
    for (int a = 0; a < 4; ++a) {
        h4.width[a] = 1.0f;
        h4.low_edge[a] = static_cast<float>(a);
    }
    // A null answer pointer means update without asking. OFFSET is 1 + axis, so procs (axis 3)
    // gets 4 and proc4s (axis 0) gets 1.
    EXPECT_EQ(par_update_offset(&h4, 0, nullptr), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(file_number(sibling(r4, four[i]), "OFFSET"), 4 - i);

    // Without the answer flag nothing is asked; a failed write is reported.
    const std::string r1 = make_dataset(d, "b", "1r");
    std::filesystem::create_directory(sibling(r1, "procs"));
    SpectrumHeader h1 = header_for(r1, 1);
    g_question.clear();
    EXPECT_EQ(par_update_offset(&h1, 0, nullptr), -1);
    EXPECT_EQ(g_question, "");
    EXPECT_NE(d.log().find(sibling(r1, "procs")), std::string::npos);
}

TEST(DatasetParRead, NcProc) {
    LoggedDir d;
    SpectrumHeader h = header_for("1r", 1);
    h.NC_proc = 5;
    int nc = 9;
    // For this bare name the call fails: the header value is reset to 0, but the caller's variable
    // keeps its 9.
    EXPECT_EQ(par_read_nc_proc(&h, &nc), -1);
    EXPECT_EQ(h.NC_proc, 0);
    EXPECT_EQ(nc, 9);

    const std::string r1 = make_dataset(d, "a", "1r");
    h = header_for(r1, 1);
    h.NC_proc = 5;
    // A data set folder without procs is not an error: both results become 0 and nothing is
    // logged.
    EXPECT_EQ(par_read_nc_proc(&h, &nc), 0);
    EXPECT_EQ(nc, 0);
    EXPECT_EQ(h.NC_proc, 0);
    EXPECT_EQ(d.log(), "");

    write_par(sibling(r1, "procs"), {{"NC_proc", "-4"}});
    // The output pointer is optional; the header is filled either way.
    EXPECT_EQ(par_read_nc_proc(&h, nullptr), 0);
    EXPECT_EQ(h.NC_proc, -4);

    // A procs that exists but holds no parameter records is an error, in contrast to an absent
    // one: -1, a log entry, and the header value reset to 0.
    d.dir.write("a/1/pdata/1/procs", "not a parameter file");
    h.NC_proc = 5;
    EXPECT_EQ(par_read_nc_proc(&h, &nc), -1);
    EXPECT_EQ(h.NC_proc, 0);
    EXPECT_EQ(nc, 0);
    EXPECT_NE(d.log().find("I/O ERROR"), std::string::npos);
    EXPECT_NE(d.log().find(sibling(r1, "procs")), std::string::npos);
}

TEST(DatasetParAcqu, Nuclei) {
    LoggedDir d;
    const std::string r1 = make_dataset(d, "a", "1r");
    const std::string expno = d.file("a/1");
    write_par(expno + "/acqus", {{"NUC1", "<1H>"}, {"NUC2", "<13C>"}, {"NUC3", "<off>"},
                                 {"NUCLEUS", "<xx>"}});
    std::string n1, n2, n3, n4 = "old";
    // Names come from NUC1 to NUC4 without their angle brackets. NUCLEUS is ignored while NUC1 has
    // a text, and the "old" in n4 is replaced by "unknown".
    EXPECT_EQ(par_read_acqu_info(r1.c_str(), 1, &n1, &n2, &n3, &n4), 0);
    EXPECT_EQ(n1, "1H");
    EXPECT_EQ(n2, "13C");
    EXPECT_EQ(n3, "off");
    EXPECT_EQ(n4, "unknown");  // not in the file

    // With NUC1 empty, each name is taken from NUCLEUS in the file of its own axis: acqus gives 1H
    // and acqu2s gives 15N. A file without the record yields an empty text, and a fourth file that
    // does not exist yields "unknown".
    write_par(expno + "/acqus", {{"NUC1", "<>"}, {"NUCLEUS", "<1H>"}});
    write_par(expno + "/acqu2s", {{"NUCLEUS", "<15N>"}});
    write_par(expno + "/acqu3s", {{"TD", "5"}});
    EXPECT_EQ(par_read_acqu_info(r1.c_str(), 1, &n1, &n2, &n3, &n4), 0);
    EXPECT_EQ(n1, "1H");
    EXPECT_EQ(n2, "15N");
    EXPECT_EQ(n3, "");  // acqu3s holds no NUCLEUS
    EXPECT_EQ(n4, "unknown");
    EXPECT_EQ(par_read_acqu_info(r1.c_str(), 1, nullptr, &n2, nullptr, nullptr), 0);
    EXPECT_EQ(d.log(), "");

    // An empty acqus still returns 0 but clears the four texts. The second argument decides about
    // the message: 0 stays quiet, 1 logs the path.
    d.dir.write("a/1/acqus", "");
    EXPECT_EQ(par_read_acqu_info(r1.c_str(), 0, &n1, &n2, &n3, &n4), 0);
    EXPECT_EQ(n1 + n2 + n3 + n4, "");
    EXPECT_EQ(d.log(), "");
    EXPECT_EQ(par_read_acqu_info(r1.c_str(), 1, &n1, nullptr, nullptr, nullptr), 0);
    EXPECT_NE(d.log().find(expno + "/acqus"), std::string::npos);
}

TEST(DatasetParAcqu, SolventPulprogAndTiming) {
    LoggedDir d;
    const std::string r1 = make_dataset(d, "a", "1r");
    const std::string acqus = d.file("a/1/acqus");
    write_par(acqus, {{"SW", "20"}, {"SFO1", "500.1332"}, {"TD", "65536"},
                      {"D", "(0..63)\n0.5 1.5 2.5"}, {"P", "(0..63)\n10 12"}});
    // A failed text read must leave the caller's string alone. The file exists but has no SOLVENT
    // or PULPROG, and the failure is logged only when the flag is 1.
    std::string out = "mine";
    EXPECT_EQ(par_read_solvent(r1.c_str(), 0, &out), -1);
    EXPECT_EQ(out, "mine");
    EXPECT_EQ(par_read_pulprog(r1.c_str(), 0, &out), -1);
    EXPECT_EQ(out, "mine");
    EXPECT_EQ(d.log(), "");
    EXPECT_EQ(par_read_solvent(r1.c_str(), 1, &out), -1);
    EXPECT_NE(d.log().find(acqus), std::string::npos);

    double dv[3], pv[2], dwell = 0;
    int td = 0;
    // The counts 3 and 2 are the sizes of the caller's arrays and limit what is copied, although
    // the records declare 64 entries. The dwell time is 1 / (2 * SW * SFO1) = 1 / (2 * 20 *
    // 500.1332), about 4.99867e-05 s.
    EXPECT_EQ(par_read_acqu(r1.c_str(), 1, dv, 3, pv, 2, &td, &dwell), 0);
    EXPECT_NEAR(dwell, 1.0 / (2 * 20 * 500.1332), 1e-15);
    EXPECT_NEAR(dwell, 4.99867e-05, 1e-10);
    EXPECT_EQ(td, 65536);
    EXPECT_FLOAT_EQ(dv[0], 0.5f);
    EXPECT_FLOAT_EQ(dv[2], 2.5f);
    EXPECT_EQ(pv[1], 12);
    // Every output may be null with a count of 0; the call then just tells whether acqus can be
    // read.
    EXPECT_EQ(par_read_acqu(r1.c_str(), 0, nullptr, 0, nullptr, 0, nullptr, nullptr), 0);

    write_par(acqus, {{"SOLVENT", "<DMSO>"}, {"PULPROG", "<noesy>"}});
    EXPECT_EQ(par_read_solvent(r1.c_str(), 1, &out), 0);
    EXPECT_EQ(out, "DMSO");
    EXPECT_EQ(par_read_pulprog(r1.c_str(), 1, &out), 0);
    EXPECT_EQ(out, "noesy");
    std::filesystem::remove(acqus);
    EXPECT_EQ(par_read_acqu(r1.c_str(), 0, nullptr, 0, nullptr, 0, &td, &dwell), -1);
}

TEST(DatasetParAcqu, SfMinusBf1) {
    LoggedDir d;
    const std::string r1 = make_dataset(d, "a", "1r");
    SpectrumHeader h = header_for(r1, 1);
    // The marker 5 shows that a failed call sets the difference to 0. SF is looked up before BF1,
    // so the files are added in that order to reach each message in turn.
    float diff = 5;
    EXPECT_EQ(par_sf_minus_bf1(&h, &diff), -1);
    EXPECT_EQ(diff, 0.0f);
    EXPECT_NE(d.log().find("Can't read SF from procs"), std::string::npos);

    write_par(sibling(r1, "procs"), {{"SF", "500.13"}});
    EXPECT_EQ(par_sf_minus_bf1(&h, &diff), -1);
    EXPECT_NE(d.log().find("Can't read BF1 from acqus"), std::string::npos);

    const std::string acqus = d.file("a/1/acqus");
    write_par(acqus, {{"BF1", "500.0"}});
    // The function prints its inputs to standard output, so the text is captured and compared
    // whole, including the acqus path it used. The result is 500.13 - 500.0 = 0.13, with a
    // tolerance for float rounding.
    testing::internal::CaptureStdout();
    EXPECT_EQ(par_sf_minus_bf1(&h, &diff), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NEAR(diff, 0.13f, 1e-5);
    EXPECT_EQ(printed, "path = " + acqus + ", sf = 500.130000, bf1 = 500.000000\n");
}

TEST(DatasetParFiles, TitleFile) {
    LoggedDir d;
    EXPECT_EQ(write_title_file(d.dir.path().c_str(), "x"), 0);
    EXPECT_EQ(read_file(d.file("title")), "x");
    // A second write replaces the title as a whole, line break included.
    EXPECT_EQ(write_title_file(d.dir.path().c_str(), "a longer title\nline 2"), 0);
    EXPECT_EQ(read_file(d.file("title")), "a longer title\nline 2");
    EXPECT_EQ(write_title_file(d.file("missing").c_str(), "x"), -1);
    // One entry, the title, may remain. This also shows that the failed call did not create the
    // missing folder and that no log file was started here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.dir.path()),
                            std::filesystem::directory_iterator{}),
              1);  // no temporary left behind
}

}  // namespace
