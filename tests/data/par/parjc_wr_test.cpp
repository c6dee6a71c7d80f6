/*
 * Writes parameter tables to JCAMP text with putpar, reads the result back as raw lines and
 * compares them with the expected ones, then checks that refused input leaves a file alone. Tables
 * come from ptable_program_defaults, some with a few values changed; par_format_jcamp and
 * par_merge are also called directly, on a table put together by hand and on one read from bytes.
 * After a table write a file has seven header lines, the records in name order and a closing
 * ##END=, and the tests index its lines on that basis. A putpar result of 1 means written, a
 * negative one refused.
 */
#include "data/par/parjc_wr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <regex>

#include "common/temp_dir.h"
#include "data/par/getpar.h"
#include "data/par/parjc_rd.h"
#include "data/par/parutil.h"
#include "data/par/putpar.h"
#include "par_test_util.h"

namespace {

using par_test::crlf_lines;
using par_test::file_with;
using par_test::find_line;
using vexa_test::read_file;
using vexa_test::TempDir;

// The PROC class at its defaults, as putpar writes it.
const char kProcRecords[] =
    "##$ABSF1= 10|##$ABSF2= 0|##$ABSG= 5|##$ABSL= 3|##$ALPHA= 0|##$AQORDER= 0|##$ASSFAC= 0|"
    "##$ASSFACI= 0|##$ASSFACX= 0|##$ASSWID= 0|##$AUNMP= <proc_1d>|##$AXLEFT= 0|"
    "##$AXNAME= <C-alpha>|##$AXRIGHT= 0|##$AXTYPE= 0|##$AXUNIT= <>|##$AZFE= 0.1|##$AZFW= 0.5|"
    "##$BCFW= 1|##$BC_mod= 0|##$BYTORDP= 0|##$COROFFS= 0|##$CY= 15|##$DATMOD= 1|##$DC= 1|"
    "##$DFILT= <>|##$DTYPP= 0|##$F1P= 0|##$F2P= 0|##$FCOR= 0.5|##$FTSIZE= 0|##$FT_mod= 0|"
    "##$GAMMA= 1|##$GB= 0.1|##$INTBC= 1|##$INTSCL= 1|##$ISEN= 128|##$LB= 1|##$LEV0= 0|"
    "##$LPBIN= 0|##$MAXI= 10000|##$MC2= 0|##$MEAN= 0|##$ME_mod= 0|##$MI= 0|##$NCOEF= 0|"
    "##$NC_proc= 0|##$NLEV= 6|##$NOISF1= 0|##$NOISF2= 0|##$NSP= 1|##$NTH_PI= 0|##$NZP= 0|"
    "##$OFFSET= 0|##$PC= 4|##$PHC0= 0|##$PHC1= 0|##$PH_mod= 0|##$PKNL= yes|##$PPARMOD= 0|"
    "##$PSCAL= 0|##$PSIGN= 0|##$REVERSE= no|##$SF= 500.13|##$SI= 8192|##$SIGF1= 0|"
    "##$SIGF2= 0|##$SINO= 16|##$SIOLD= 1024|##$SREGLST= <1H.CDCl3>|##$SSB= 0|##$STSI= 0|"
    "##$STSR= 0|##$SW_p= 10|##$SYMM= 0|##$S_DEV= 0|##$TDeff= 0|##$TDoff= 0|##$TI= <>|"
    "##$TILT= no|##$TM1= 0.1|##$TM2= 0.9|##$TOPLEV= 0|##$USERP1= <user>|##$USERP2= <user>|"
    "##$USERP3= <user>|##$USERP4= <user>|##$USERP5= <user>|##$WDW= 0|##$XDIM= 64|"
    "##$YMAX_p= 0|##$YMIN_p= 0";

// The text after the last bar is added behind the loop, so n bars give n + 1 strings: the 91 bars
// in kProcRecords give 92 records. A bar at the very end of the input would add an empty string.
std::vector<std::string> split_bars(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0, bar;
    while ((bar = s.find('|', start)) != std::string::npos) {
        out.push_back(s.substr(start, bar - start));
        start = bar + 1;
    }
    out.push_back(s.substr(start));
    return out;
}

// Two spaces divide the offset from the account name, and the part from the @ on may be absent.
const std::regex kStampLine(
    R"(^\$\$ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4}  \S+(@\S+)?$)");

TEST(ParWriter, ProcClassIntoAnEmptyFile) {
    TempDir dir;
    const std::string path = dir.write("procs", "");
    const ParameterTable t = ptable_program_defaults();
    // A file of zero bytes is no error: there is nothing to merge, and the header is made from
    // scratch.
    ASSERT_EQ(putpar(path.c_str(), "$PROC", t), 1);

    bool crlf = false;
    const std::string text = read_file(path);
    const auto lines = crlf_lines(text, &crlf);
    EXPECT_TRUE(crlf);
    // Seven header lines, 92 records and ##END= make 100. ASSERT stops the test on another count,
    // because lines[7 + i] below could otherwise run past the end of the vector.
    ASSERT_EQ(lines.size(), 7u + 92u + 1u);
    EXPECT_EQ(lines[0], "##TITLE= Parameter file, MERIDAL\t\tVersion 1.4.a");
    EXPECT_EQ(lines[1], "##JCAMPDX= 5.0");
    EXPECT_EQ(lines[2], "##DATATYPE= Parameter Values");
    EXPECT_EQ(lines[3], "##ORIGIN= Korvel Tiravon GmbH");
    // A null user name is allowed for and stands in the file as an OWNER with nothing behind the
    // space.
    const char* user = par_user_name();
    EXPECT_EQ(lines[4], std::string("##OWNER= ") + (user ? user : ""));
    EXPECT_TRUE(std::regex_match(lines[5], kStampLine)) << lines[5];
    EXPECT_NE(lines[5].find(std::string("  ") + par_account_name()), std::string::npos);
    EXPECT_EQ(lines[6], "$$ " + path);
    const auto records = split_bars(kProcRecords);
    ASSERT_EQ(records.size(), 92u);
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(lines[7 + i], records[i]);
    EXPECT_EQ(lines.back(), "##END=");

    // Read back: all 92 of the class.
    ParameterTable back = ptable_program_defaults();
    EXPECT_EQ(getpar(path.c_str(), "$PROC", back), 92);
}

TEST(ParWriter, TimeStampOffsetFollowsTheTimeZone) {
    // POSIX TZ strings count zones west of Greenwich as positive, so XXX+1:30 lies 90 minutes
    // behind UTC and prints as -0130, while XXX-5:45 lies 5 * 60 + 45 = 345 minutes ahead and
    // prints as +0545. The uneven zones check that hours and minutes are split correctly for both
    // signs.
    struct Case {
        const char* tz;
        int minutes;
        const char* printed;
    } cases[] = {{"XXX+1:30", -90, "-0130"}, {"XXX-1", 60, "+0100"}, {"UTC0", 0, "+0000"},
                 {"XXX-5:45", 345, "+0545"}};
    for (const Case& c : cases) {
        vexa_test::ScopedEnv tz("TZ", c.tz);
        char buf[64];
        // No case expects 99, so an offset that is left unset shows up.
        int offset = 99;
        const int n = par_time_stamp(buf, sizeof buf, nullptr, &offset, nullptr);
        EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
        EXPECT_EQ(offset, c.minutes) << c.tz;
        // Date (10), space, time with milliseconds (12) and space fill 24 characters, so the rest
        // from position 24 is the offset alone.
        EXPECT_EQ(std::string(buf).substr(24), c.printed) << buf;
    }
    // The C library keeps the zone it read last; this makes it read TZ again, so that later tests
    // do not run in the zone of the last case.
    tzset();
}

// Writes table's values of what into an empty file; the record lines.
std::vector<std::string> written(const ParameterTable& t, const char* what) {
    TempDir dir;
    const std::string path = dir.write("acqus", "");
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and do not compile
    // in a function that returns one.
    EXPECT_EQ(putpar(path.c_str(), what, t), 1);
    bool crlf = false;
    auto lines = crlf_lines(read_file(path), &crlf);
    EXPECT_TRUE(crlf);
    // Drops the seven header lines and ##END=. The file must have at least eight lines, or the two
    // iterators cross.
    return std::vector<std::string>(lines.begin() + 7, lines.end() - 1);
}

TEST(ParWriter, ValueForms) {
    ParameterTable t = ptable_program_defaults();
    ptable_set_number(t, "LB", 0.1);
    ptable_set_number(t, "SF", 500.13);
    ptable_set_number(t, "PKNL", 1);
    ptable_set_number(t, "REVERSE", 0);
    ptable_set_number(t, "SI", -7);
    ptable_set_number(t, "SW", 1.0 / 3.0);
    ptable_set_text(t, "TI", "a>b#c");
    ptable_set_text(t, "AXNAME", "x#y>z");
    // Records come out in table order, not in the order of the list. SW is a double and prints
    // with 15 significant digits; LB is a float32 and prints as 0.1, without the extra digits that
    // its conversion to double would bring in. In TI the text ends before the #, while the # in
    // AXNAME, which has a > behind it, stays.
    EXPECT_EQ(written(t, "LB/SF/PKNL/REVERSE/SREGLST/SI/SW/TI/AXNAME"),
              (std::vector<std::string>{"##$AXNAME= <x#y>z>", "##$LB= 0.1", "##$PKNL= yes",
                                        "##$REVERSE= no", "##$SF= 500.13", "##$SI= -7",
                                        "##$SREGLST= <1H.CDCl3>", "##$SW= 0.333333333333333",
                                        "##$TI= <a>b>"}));

    // 64 float32 values of 3 wrap after 70 characters.
    std::vector<double> threes(64, 3.0);
    ptable_set_array(t, "P", threes);
    std::string line35, line29;
    // Each 3 takes two characters with its space, so 35 of them fill the 70 characters of the
    // first line and 64 - 35 = 29 are left for the second. The space behind the last value of a
    // line stays.
    for (int i = 0; i < 35; ++i) line35 += "3 ";
    for (int i = 0; i < 29; ++i) line29 += "3 ";
    EXPECT_EQ(written(t, "P"), (std::vector<std::string>{"##$P= (0..63)", line35, line29}));

    // An array of size 0, a raw record with line breaks, a yes/no array.
    PtableParts parts;
    ParameterDescriptor p = ptable_entry(t, ptable_find(t, "P"));
    p.size = 0;
    // An out-of-line entry keeps in its value word the offset that ptable_append_record returns.
    // The append therefore has to come before push_back, which copies the descriptor as it is at
    // that moment.
    par_set_value_int(p, static_cast<int32_t>(ptable_append_record(parts.values, p, {})));
    parts.entries.push_back(p);
    ParameterDescriptor raw{};
    par_set_name(raw, "FOO");
    const std::string text = "##$FOO= (0..1)\n1 2";
    // A raw record holds its whole text, label included, so its size is the length of that text.
    // It is written as it stands, except that the line feed becomes CR LF.
    raw.size = static_cast<uint32_t>(text.size());
    raw.type = par_type_word(0, kParBaseRaw, true);
    par_set_value_int(raw, static_cast<int32_t>(ptable_append_record(
                               parts.values, raw,
                               std::span(reinterpret_cast<const unsigned char*>(text.data()),
                                         text.size()))));
    parts.entries.push_back(raw);
    ParameterDescriptor yn{};
    par_set_name(yn, "YN");
    yn.size = 8;
    yn.type = par_type_word(0, kParBaseYesNo, true);
    par_set_value_int(yn, static_cast<int32_t>(ptable_append_record(parts.values, yn, {})));
    parts.entries.push_back(yn);
    ParameterTable ft;
    ASSERT_EQ(ptable_assemble(parts, ft), 0);
    const std::string out = par_format_jcamp(ft, nullptr, "o", "w");
    EXPECT_NE(out.find("##OWNER= w\r\n$$ "), std::string::npos);
    // The entries were pushed as P, FOO, YN and come out as FOO, P, YN, so the caller need not
    // sort them. P with size 0 gives its label and neither a range nor a value.
    EXPECT_NE(out.find("\r\n##$FOO= (0..1)\r\n1 2\r\n##$P= \r\n"
                       "##$YN= $$ *** ARRAY base type not handled ***\r\n##END=\r\n"),
              std::string::npos)
        << out;
}

TEST(ParWriter, UnknownRecordsAreKeptAndSorted) {
    TempDir dir;
    const std::string path =
        dir.write("procs", file_with("##$FOO= bar   \n##$SI= 5\n##$ZZZ_new= <t>\n"));
    // SI belongs to the class, so the file's 5 gives way to the program's 8192. FOO and ZZZ_new
    // are unknown to the program and are carried over.
    ASSERT_EQ(putpar(path.c_str(), "$PROC", ptable_program_defaults()), 1);
    bool crlf = false;
    const auto lines = crlf_lines(read_file(path), &crlf);
    const int foo = find_line(lines, "##$FOO= bar");
    // find_line gives -1 for a missing line, so the test must stop here before lines[foo - 1] is
    // read.
    ASSERT_GT(foo, 0);
    // FOO sorts between FCOR and FTSIZE by its second letter. The spaces behind bar are gone after
    // the rewrite.
    EXPECT_EQ(lines[foo - 1], "##$FCOR= 0.5");
    EXPECT_EQ(lines[foo + 1], "##$FTSIZE= 0");
    EXPECT_GT(find_line(lines, "##$ZZZ_new= <t>"), find_line(lines, "##$YMIN_p= 0"));
    EXPECT_EQ(find_line(lines, "##$SI= 5"), -1);
    EXPECT_GT(find_line(lines, "##$SI= 8192"), 0);
}

TEST(ParWriter, RewriteCutsTheOldContent) {
    TempDir dir;
    std::string old = file_with("##$SI= 1\n");
    // The old file is far longer than the new one, so a write that only replaces bytes from the
    // start would leave x characters behind ##END=.
    old += std::string(20000, 'x');
    const std::string path = dir.write("procs", old);
    ASSERT_EQ(putpar(path.c_str(), "SI", ptable_program_defaults()), 1);
    const std::string text = read_file(path);
    EXPECT_EQ(std::filesystem::file_size(path), text.size());
    ASSERT_GE(text.size(), 8u);
    EXPECT_EQ(text.substr(text.size() - 8), "##END=\r\n");
    EXPECT_NE(text.find("\r\n##$SI= 8192\r\n##END=\r\n"), std::string::npos);
    // A new file is created, owner read and write only.
    const std::string fresh = dir.file("proc2s");
    ASSERT_EQ(putpar(fresh.c_str(), "SI", ptable_program_defaults()), 1);
    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    // A usual umask such as 022 takes nothing away from 0600, so the mode can be compared exactly.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ParWriter, OriginAndOwner) {
    TempDir dir;
    // Uneven spacing, a tab, trailing spaces and a comment: a header write has to copy this part
    // byte for byte, and a parse followed by a rewrite would show here.
    const std::string records = "##$SI= 5\r\n##$FOO=   odd\tspacing  \r\n$$ keep me\r\n##END=\r\n";
    const std::string path = dir.write(
        "procs", "##TITLE= x\r\n##ORIGIN= Old Lab  \r\n##DATE= 1\r\n$$ old stamp\r\n" + records);
    // This overload takes the text for one header field. In JCAMP ## starts a new label, so the
    // value is cut before it can hold a pair: Lab ##7 becomes Lab #.
    ASSERT_EQ(putpar(path.c_str(), "ORIGIN", "Lab ##7"), 1);
    bool crlf = false;
    const std::string text = read_file(path);
    const auto lines = crlf_lines(text, &crlf);
    EXPECT_EQ(lines[3], "##ORIGIN= Lab #");
    EXPECT_EQ(lines[6], "$$ " + path);
    EXPECT_EQ(text.substr(text.size() - records.size()), records);
    char buf[256];
    EXPECT_EQ(getpar(path.c_str(), "ORIGIN", buf), 1);
    EXPECT_STREQ(buf, "Lab #");
    // The old file had no OWNER; writing ORIGIN adds one with the current user.
    const char* user = par_user_name();
    EXPECT_EQ(getpar(path.c_str(), "OWNER", buf), 1);
    EXPECT_EQ(std::string(buf), user ? user : "");

    // 300 characters are cut to 255, which together with the terminating zero just fill buf.
    ASSERT_EQ(putpar(path.c_str(), "OWNER", std::string(300, 'o').c_str()), 1);
    EXPECT_EQ(getpar(path.c_str(), "OWNER", buf), 1);
    EXPECT_EQ(std::string(buf), std::string(255, 'o'));
    EXPECT_EQ(getpar(path.c_str(), "ORIGIN", buf), 1);
    EXPECT_STREQ(buf, "Lab #");
    // A table write keeps both.
    ASSERT_EQ(putpar(path.c_str(), "$PROC", ptable_program_defaults()), 1);
    EXPECT_EQ(getpar(path.c_str(), "ORIGIN", buf), 1);
    EXPECT_STREQ(buf, "Lab #");

    // Not a parameter file: -15 and nothing changed.
    const std::string junk = dir.write("junk", "no header here\n");
    EXPECT_EQ(putpar(junk.c_str(), "ORIGIN", "x"), -15);
    EXPECT_EQ(read_file(junk), "no header here\n");
}

TEST(ParWriter, OutOfLineRecordReusedOnlyWhenLargeEnough) {
    const ParameterTable program = ptable_program_defaults();
    // The file's P has 10 floats (40 bytes) or 64 (256 bytes), against 256 bytes in the program.
    // Both texts declare (0..9), so the size of the record read follows the values present and not
    // the declared range.
    for (int held : {10, 64}) {
        SCOPED_TRACE(held);
        std::string values = "(0..9)\n";
        for (int i = 0; i < held; ++i) values += "7 ";
        ParameterTable ft;
        ASSERT_EQ(par_read_bytes(file_with("##$P= " + values + "\n##$TD= 5\n"), ft, program, "P",
                                 nullptr, nullptr),
                  0);
        const std::size_t before = ptable_value_bytes(ft);
        // The merge puts the program's P into ft. A record of 256 bytes can take it in place; one
        // of 40 cannot, and the new record makes the value area grow.
        ASSERT_EQ(par_merge(ft, program, "P"), 0);
        if (held == 64)
            EXPECT_EQ(ptable_value_bytes(ft), before);
        else
            EXPECT_GT(ptable_value_bytes(ft), before);
        double got[64];
        ParameterTable back = ptable_program_defaults();
        const ParameterDescriptor d = ptable_entry(ft, ptable_find(ft, "P"));
        EXPECT_EQ(d.size, 256u);
        // A 7 left over in ft would be copied into back here and fail the comparison with 0.0
        // below.
        ptable_copy_array(ptable_record(back, ptable_entry(back, ptable_find(back, "P"))),
                          ptable_record(ft, d));
        ASSERT_EQ(ptable_get_array(back, "P", got), 64);
        for (double x : got) EXPECT_EQ(x, 0.0);
    }
}

TEST(ParWriter, BadInputLeavesTheFileUnchanged) {
    TempDir dir;
    const std::string original = file_with("##$SI= 5\n");
    const std::string path = dir.write("procs", original);
    const ParameterTable t = ptable_program_defaults();
    // An unknown class gives -10, an unknown name -7. One unknown name refuses the whole list, so
    // the valid SI beside it is not written either. ORIGIN is a header field and no table
    // parameter, so the overload that takes a table refuses it as well.
    EXPECT_EQ(putpar(path.c_str(), "$FOO", t), -10);
    EXPECT_EQ(putpar(path.c_str(), "SI/NOTKNOWN", t), -7);
    EXPECT_EQ(putpar(path.c_str(), "ORIGIN", t), -7);
    EXPECT_EQ(read_file(path), original);

    // A file record that the program does not know, named in the list.
    const std::string unknown = dir.write("unknown", file_with("##$NOTKNOWN= 1\n"));
    EXPECT_EQ(putpar(unknown.c_str(), "NOTKNOWN", t), -7);

    // A value (from behind the "=" to the next record) beyond the reader's
    // 16,384 bytes.
    const std::string huge = file_with("##$FOO= " + std::string(16383, 'a') + "\n");
    const std::string hpath = dir.write("huge", huge);
    EXPECT_EQ(putpar(hpath.c_str(), "$PROC", t), -4);
    EXPECT_EQ(read_file(hpath), huge);
    // The space and the line feed count too: 1 + 16,382 + 1 = 16,384 bytes just pass, while the
    // 16,383 letters above make 16,385.
    const std::string fits = file_with("##$FOO= " + std::string(16382, 'a') + "\n");
    EXPECT_EQ(putpar(dir.write("fits", fits).c_str(), "SI", t), 1);

    // A merge past 65,500 bytes: kept records of 64,000 bytes and the class.
    std::string big;
    // Each value stays below the reader's limit for one record. Together the four take 4 * 15,950
    // = 63,800 bytes, which leaves 1,700 up to 65,500: enough for SI, too little for the 92
    // records of the class.
    for (int i = 0; i < 4; ++i)
        big += "##$KEEP" + std::to_string(i) + "= " + std::string(15950, 'k') + "\n";
    const std::string bpath = dir.write("big", file_with(big));
    const std::string before = read_file(bpath);
    EXPECT_EQ(putpar(bpath.c_str(), "SI", t), 1);
    const std::string bpath2 = dir.write("big2", before);
    EXPECT_EQ(putpar(bpath2.c_str(), "$PROC", t), -20);
    EXPECT_EQ(read_file(bpath2), before);

    // An ORIGIN rest of 65,536 bytes.
    std::string rest = "##$A= " + std::string(65536 - 6 - 8, 'r') + "\n##END=\n";
    ASSERT_EQ(rest.size(), 65536u);
    const std::string opath = dir.write("orig", "##TITLE= x\n" + rest);
    EXPECT_EQ(putpar(opath.c_str(), "ORIGIN", "x"), -20);
    // One letter fewer makes 65,535 bytes, the longest rest that is accepted.
    rest.erase(6, 1);
    const std::string opath2 = dir.write("orig2", "##TITLE= x\n" + rest);
    EXPECT_EQ(putpar(opath2.c_str(), "ORIGIN", "x"), 1);
}

}  // namespace
