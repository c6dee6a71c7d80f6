/*
 * Checks how 1D peak texts become UserPeak records. A header of 1,000 points over 10 ppm turns the
 * shifts of a small file in a logged directory into points, and the reader fills an array whose
 * slot 0 carries the count and kind while the peaks start at slot 1. The tests cover both text
 * forms, the ends of a list, a list longer than the array, and axes that fall (NMR) or rise (MS).
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_log.h"
#include "data/fb_lib.h"
#include "patterns/tlist_lib.h"

namespace {

using vexa_test::LoggedDir;

// 1,000 points over 10 .. 0 ppm (0.01 ppm a point).
SpectrumHeader upk1d_header(const std::string& data_file, int type = kDataNmr) {
    SpectrumHeader h;
    fb_init_1d(&h, data_file.c_str(), type, 1000, 0.0f, 10.0f);
    // With a low edge of 0 and a width of 10 the shift falls from 10, so 7.25 ppm becomes (10 -
    // 7.25) / 0.01 = point 275. An MS header keeps the edges fb_init_1d gave it.
    if (type == kDataNmr) h.low_edge[0] = h.low_edge[1] = 0.0f;
    return h;
}

TEST(UserPeaks1d, KeywordFormRecords) {
    LoggedDir t;
    const SpectrumHeader h = upk1d_header(t.file("1r"));
    t.dir.write("1r.inf", "USER_PEAKS\n# SHIFT=7.25 NAME=\"H-3\" INTENSITY=12.5\n# SHIFT=3.10 NAME=\"CH3\"\n");
    std::vector<UserPeak> r(8);
    ASSERT_EQ(read_user_peaks_file(&h, r, 8, t.file("1r.inf").c_str(), 0), 2);
    EXPECT_EQ(r[0].number, 2);
    EXPECT_EQ(r[0].kind, 4);
    const float points[2] = {275.0f, 690.0f};
    const float value2[2] = {12.5f, 0.0f};
    const char* names[2] = {"H-3", "CH3"};
    for (int i = 0; i < 2; ++i) {
        const UserPeak& u = r[static_cast<std::size_t>(i + 1)];
        // Numbers count from 0 here, one less than the slot.
        EXPECT_EQ(u.number, i);
        EXPECT_EQ(u.kind, 0);
        EXPECT_EQ(u.w1, 1.0f);
        EXPECT_NEAR(u.w2, points[i], 1e-3);
        EXPECT_EQ(u.value, 1.0f);
        EXPECT_EQ(u.value2, value2[i]);
        EXPECT_EQ(u.attributes[0], 1);
        EXPECT_STREQ(u.name, names[i]);
    }
}

TEST(UserPeaks1d, LineFormLimitsAndEnds) {
    LoggedDir t;
    const SpectrumHeader h = upk1d_header(t.file("1r"));
    std::vector<UserPeak> r(8);
    struct Case {
        const char* text;
        int result;
        const char* last_name;
    };
    const Case cases[] = {
        {"junk first\n#\t  7.5   a b  \r\n#9.0 c\n", 2, "c"},  // any blanks, a trailing CR cut
        {"# 7.5 a\n#   \n# 6.0 lost\n", 1, "a"},              // "#" and blanks end the records
        {"# 7.5 a", -1, nullptr},                              // no line feed
        {"no hash here\n", -1, nullptr},
        {"", 0, nullptr},
    };
    for (const Case& c : cases) {
        t.dir.write("x.inf", c.text);
        ASSERT_EQ(read_user_peaks_file(&h, r, 8, t.file("x.inf").c_str(), 0), c.result) << c.text;
        if (c.last_name) {
            EXPECT_EQ(r[0].kind, 0);
            EXPECT_STREQ(r[static_cast<std::size_t>(c.result)].name, c.last_name) << c.text;
        }
    }
    EXPECT_STREQ(r[0].name, "");
    EXPECT_EQ(read_user_peaks_file(&h, r, 8, t.file("missing.inf").c_str(), 0), 0);

    // Capacity 4,094: 4,093 records, the last slot holding the file's last.
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "# 5.00000 p" + std::to_string(i) + "\n";
    t.dir.write("big.inf", text);
    std::vector<UserPeak> big(4094);
    // Slot 0 is taken by the count, so 4,094 slots leave 4,093. Later records overwrite the last
    // slot but keep counting, hence number 4999.
    ASSERT_EQ(read_user_peaks_file(&h, big, 4094, t.file("big.inf").c_str(), 0), 4093);
    EXPECT_STREQ(big[4093].name, "p4999");
    EXPECT_EQ(big[4093].number, 4999);
}

TEST(UserPeaks1d, RisingUnitsAndShiftLists) {
    LoggedDir t;
    const SpectrumHeader ms = upk1d_header(t.file("ms1r"), kDataMsNew);
    t.dir.write("m.inf", "# 2.5 ion\n");
    std::vector<UserPeak> r(4);
    ASSERT_EQ(read_user_peaks_file(&ms, r, 4, t.file("m.inf").c_str(), 0), 1);
    // On the rising axis the upper end is kept as the low edge: (2.5 - 10 + 10) / 0.01 = point
    // 250.
    const double expected = (2.5 - ms.low_edge[1] + ms.width[1]) / ms.step[1];
    EXPECT_NEAR(r[1].w2, expected, 1e-3);

    const SpectrumHeader h = upk1d_header(t.file("1r"));
    // A list that does not exist returns -1 and clears the count left by the earlier read, while
    // read_user_peaks_file answers the same case with 0.
    EXPECT_EQ(read_peak_text_file(&h, r, 4, t.file("none.pl").c_str()), -1);
    EXPECT_EQ(r[0].number, 0);
    EXPECT_NE(t.log().find("I/O ERROR"), std::string::npos);
}

}  // namespace
