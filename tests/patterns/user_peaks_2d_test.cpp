/*
 * Drives the readers for 2D and 3D peak lists from text files to records in points. A text is
 * written to a logged directory, read by get_user_peaks or get_up against one small header, and
 * checked through slot 0 (the count), the records from slot 1, the console and the log. The format
 * flag picks the kind of line: "#" records, name first with semicolons, or plain columns. The two
 * single-line parsers are also called on their own. Record arrays are reused between calls, so a
 * check belongs to the latest successful read.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_log.h"
#include "data/fb_lib.h"
#include "patterns/tlist_lib.h"

namespace {

using vexa_test::LoggedDir;

// w1: 80 points over 10 .. 0 ppm (0.125 ppm a point); w2: 200 points over
// 200 .. 0 ppm (1 ppm a point); w3 like w1.
SpectrumHeader upk_header(const std::string& path) {
    // w3 is filled although dim_code is 2, because get_up converts three shifts per record with
    // this same header. The step is width / points: 10 / 80 = 0.125 and 200 / 200 = 1.
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    h.dim_code = 2;
    h.DataTypeCode = kDataNmr;
    const int si[3] = {80, 200, 80};
    const float width[3] = {10.0f, 200.0f, 10.0f};
    for (int a = 0; a < 3; ++a) {
        h.SI[a] = si[a];
        h.width[a] = width[a];
        h.low_edge[a] = 0.0f;
        h.step[a] = width[a] / static_cast<float>(si[a]);
    }
    return h;
}

TEST(UserPeaks2d, HashListOnOneLineAndOverTwoLines) {
    LoggedDir t;
    const SpectrumHeader h = upk_header(t.file("2rr"));
    // A "#" starts a record and line feeds may fall inside one, so both layouts must give the same
    // two peaks. The name keeps its inner blank, and the carriage return after 118.00 does not
    // reach it.
    t.dir.write("one.txt", "# 8.10 120.50 NH 12 # 7.90 118.00 H N\n");
    t.dir.write("two.txt", "# 8.10 120.50\nNH 12\n# 7.90 118.00\r\nH N\n");
    for (const char* file : {"one.txt", "two.txt"}) {
        std::vector<UserPeak> records(kUserPeaksCapacity);
        testing::internal::CaptureStdout();
        ASSERT_EQ(get_user_peaks(&h, t.file(file).c_str(), records, 7, 0, kUserPeaksHashList), 2) << file;
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(records[0].number, 2);
        EXPECT_STREQ(records[1].name, "NH 12");
        EXPECT_STREQ(records[2].name, "H N");
        EXPECT_FLOAT_EQ(records[1].w1, 15.2f);  // (10 - 8.1) / 0.125
        // (200 - 120.5) / 1 = 79.5; the console line rounds the points to 15 and 80.
        EXPECT_FLOAT_EQ(records[1].w2, 79.5f);
        EXPECT_EQ(records[2].kind, 7);
        // Record numbers start at 1 here, unlike the 0 of the 1D reader.
        EXPECT_EQ(records[2].number, 2);
        EXPECT_EQ(records[1].value, 1.0f);
        EXPECT_EQ(records[1].value2, 1.0f);
        EXPECT_EQ(records[1].attributes[0], 1);
        EXPECT_NE(console.find("get_user_peaks: name = NH 12, ppm1 = 8.100000 (15), ppm2 = 120.500000 (80)\n"),
                  std::string::npos)
            << console;
    }
}

TEST(UserPeaks2d, IbisAndForm2Lines) {
    LoggedDir t;
    const SpectrumHeader h = upk_header(t.file("2rr"));
    // The shifts come as w2, then w1, so 8.31 lands in w1: (10 - 8.31) / 0.125 = 13.52. The line
    // without separators and the one whose second shift is no number are skipped without ending
    // the read.
    t.dir.write("ibis.txt", "NH 12;120.5;8.31\nbroken line\nX;1.0;oops\nCA;100.0;5.0\n");
    std::vector<UserPeak> records(kUserPeaksCapacity);
    testing::internal::CaptureStdout();
    ASSERT_EQ(get_user_peaks(&h, t.file("ibis.txt").c_str(), records, 1, 0, kUserPeaksIbis), 2);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("IBIS: name = NH 12, ppm1 = 8.310000"), std::string::npos);
    EXPECT_NEAR(records[1].w1, 13.52, 1e-4);
    EXPECT_FLOAT_EQ(records[1].w2, 79.5f);
    EXPECT_STREQ(records[2].name, "CA");

    // Here w1 comes first: (10 - 8.0) / 0.125 = 16. The "!" line and the line that does not begin
    // with two numbers are skipped.
    t.dir.write("form2.txt", "! comment 1 2\n8.0 120.0 HN 5\nnot a peak\n7.0 110.0 HB\n");
    testing::internal::CaptureStdout();
    ASSERT_EQ(get_user_peaks(&h, t.file("form2.txt").c_str(), records, 1, 0, kUserPeaksForm2), 2);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("FORM_2: name = HN 5, ppm1 = 8.000000 (16)"),
              std::string::npos);
    EXPECT_STREQ(records[2].name, "HB");

    struct IbisCase {
        const char* line;
        int k;
        int result;
    };
    // k is how many values must follow the name. Too few fields or a word in place of a number
    // gives -1, while an empty field as in "N;;2" is accepted.
    const IbisCase ibis[] = {{"NH;1.5;2.5", 2, 0}, {"NH;1.5", 2, -1}, {"NH;1.5;x", 2, -1},
                             {"no separator", 1, -1}, {"N;1;2;3", 3, 0}, {"N;;2", 2, 0}};
    for (const IbisCase& c : ibis) {
        std::string name;
        double v[3] = {0, 0, 0};
        EXPECT_EQ(parse_ibis_line(c.line, name, v, c.k), c.result) << c.line;
    }
    std::string name;
    double v[3] = {0, 0, 0};
    // The parser keeps the order of the line, v[0] for w2 and v[1] for w1; the swap is left to the
    // caller.
    ASSERT_EQ(parse_ibis_line("NH 12;120.5;8.31", name, v, 2), 0);
    EXPECT_EQ(name, "NH 12");
    EXPECT_DOUBLE_EQ(v[0], 120.5);
    EXPECT_DOUBLE_EQ(v[1], 8.31);

    // With a last argument of 0 the line must begin with "#"; with 1 the plain form is read and a
    // "!" line is refused.
    EXPECT_EQ(parse_form2_line("8.0 120.0 HN", name, v, 2, 0), -1);  // no "#"
    ASSERT_EQ(parse_form2_line("# 8.0 120.0  HN 5  ", name, v, 2, 0), 0);
    EXPECT_EQ(name, "HN 5");
    EXPECT_EQ(parse_form2_line("!8.0 120.0 HN", name, v, 2, 1), -1);
    EXPECT_EQ(parse_form2_line("8.0 HN", name, v, 2, 1), -1);
}

TEST(UserPeaks2d, EdgesReportsAndFullArrays) {
    LoggedDir t;
    const SpectrumHeader h = upk_header(t.file("2rr"));
    // w1 points 1 (9.875 ppm), 40 and 80 (0 ppm): the first and last dropped.
    t.dir.write("edge.txt",
                "# 9.875 100.0 first\n# 5.0 100.0 middle\n# 0.0 100.0 last\n# 5.0 100.0 "
                "a name that is much longer than forty-seven characters\n");
    std::vector<UserPeak> records(kUserPeaksCapacity);
    testing::internal::CaptureStdout();
    ASSERT_EQ(get_user_peaks(&h, t.file("edge.txt").c_str(), records, 1, 1, kUserPeaksHashList), 2);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(records[1].name, "middle");
    // A long name is cut to 47 characters; the peak itself is kept.
    EXPECT_EQ(std::string(records[2].name).size(), 47u);
    EXPECT_NE(t.log().find("2 peaks (of 4) fit to new spectral region"), std::string::npos);

    // A record whose shifts do not scan is no peak; the next "#" starts anew.
    t.dir.write("bad.txt", "# abc 100.0 bad # 5.0 x # 5.0 100.0 good\n");
    testing::internal::CaptureStdout();
    ASSERT_EQ(get_user_peaks(&h, t.file("bad.txt").c_str(), records, 1, 0, kUserPeaksHashList), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(records[1].name, "good");

    std::vector<HypothesisEntry> entries(kUserPeaks3dCapacity);
    t.dir.write("edge3.txt", "# 9.875 199.0 9.875 at1 # 0.0 0.0 0.0 atSI # 11.0 100.0 5.0 out\n");
    // The 3D reader keeps both ends: 9.875 is point 1, and 0.0 is point 80 on w1 or 200 on w2.
    // 11.0 ppm gives (10 - 11) / 0.125 = -8 and is dropped.
    ASSERT_EQ(get_up(&h, t.file("edge3.txt").c_str(), entries, 1, kUserPeaksHashList), 2);
    EXPECT_EQ(entries[0].number, 2);
    EXPECT_STREQ(entries[2].name, "atSI");
    EXPECT_EQ(entries[2].number, 2);
    EXPECT_FLOAT_EQ(entries[2].w2, 200.0f);
    EXPECT_EQ(entries[1].value, 1.0f);
    EXPECT_NE(t.log().find("2 3D peaks (of 3) fit to new spectral region"), std::string::npos);

    std::string many;
    for (int i = 0; i < 20000; ++i) many += "# 5.0 100.0 5.0 p\n";
    t.dir.write("many.txt", many);
    testing::internal::CaptureStdout();
    // Surplus records are no error: the return is the number stored, not the 20,000 in the file.
    // The 2D reader takes "5.0 p" as the name, the 3D one takes 5.0 as the third shift.
    EXPECT_EQ(get_user_peaks(&h, t.file("many.txt").c_str(), records, 1, 0, kUserPeaksHashList), 16379);
    EXPECT_EQ(get_up(&h, t.file("many.txt").c_str(), entries, 0, kUserPeaksHashList), 16382);
    EXPECT_EQ(get_user_peaks(&h, t.file("missing.txt").c_str(), records, 1, 0, kUserPeaksHashList), -1);
    EXPECT_EQ(get_up(&h, t.file("missing.txt").c_str(), entries, 0, kUserPeaksIbis), -1);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find(t.file("missing.txt") + " cannot be opened for read\n"), std::string::npos);
    EXPECT_EQ(records[0].number, 16379);  // a failed open leaves the array alone
}

}  // namespace
