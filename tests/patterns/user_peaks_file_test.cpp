/*
 * Checks the text that write_user_peaks_file makes from a list of 1D peak records, by reading the
 * file back. A list is a vector whose slot 0 holds the count and whose later slots hold the peaks;
 * the header turns points into shifts. The last test covers two small list-check functions and
 * touches no file.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_log.h"
#include "data/fb_lib.h"
#include "patterns/tlist_lib.h"

namespace {

using vexa_test::LoggedDir;
using vexa_test::read_file;

// Builds a 1D record, whose w1 is 1; w2 is a point, not a shift.
UserPeak entry(float w2, const char* name) {
    UserPeak u{};
    u.w1 = 1.0f;
    u.w2 = w2;
    std::snprintf(u.name, sizeof u.name, "%s", name);
    return u;
}

TEST(UserPeaksFile, LineFormByAxisDirection) {
    LoggedDir dir;
    struct Case {
        int type;
        float w2;
        const char* expected;
    };
    // 1000 points over 0..10 (step 0.01): ppm falls from 10 (low edge 0),
    // m/z rises from 0 (an MS header keeps its upper end as low edge).
    const Case cases[] = {{kDataNmr, 250.0f, "#   7.50000 H-3\n"},
                          {kDataMs, 250.0f, "#   2.50000 H-3\n"},
                          {kDataMsNew, 250.0f, "#   2.50000 H-3\n"},
                          {kDataNmr, 1250.0f, "#  -2.50000 H-3\n"}};
    for (const Case& c : cases) {
        SpectrumHeader h;
        fb_init_1d(&h, dir.file("1r").c_str(), c.type, 1000, 0.0f, 10.0f);
        if (c.type == kDataNmr) h.low_edge[1] = 0.0f;
        std::vector<UserPeak> list = {UserPeak{}, entry(c.w2, "H-3")};
        list[0].number = 1;
        const std::string name = dir.file("1r.inf");
        // The result is the length written: "#", a ten-character number, a blank, the name and the
        // line feed make 1 + 10 + 1 + 3 + 1 = 16. Point 250 is 10 - 2.5 = 7.5 on the falling axis.
        // Point 1250 lies past the end and is still written, as 10 - 12.5 = -2.5.
        EXPECT_EQ(write_user_peaks_file(&h, list, name.c_str()), 16);
        EXPECT_EQ(read_file(name), c.expected) << c.type;
    }
}

TEST(UserPeaksFile, SeveralRecordsAndBadCounts) {
    LoggedDir dir;
    SpectrumHeader h;
    fb_init_1d(&h, dir.file("1r").c_str(), kDataNmr, 1000, 0.0f, 10.0f);
    h.low_edge[1] = 0.0f;
    std::vector<UserPeak> list = {UserPeak{}, entry(100, "a b"), entry(200, "")};
    list[0].number = 2;
    const std::string name = dir.file("1r.inf");
    ASSERT_GT(write_user_peaks_file(&h, list, name.c_str()), 0);
    EXPECT_EQ(read_file(name), "#   9.00000 a b\n#   8.00000 \n");
    // Slot 0 counts towards the size: three slots hold two peaks, so a count of 3 is refused.
    list[0].number = 3;  // more than the array holds
    EXPECT_EQ(write_user_peaks_file(&h, list, name.c_str()), -1);
    list[0].number = 0;
    EXPECT_EQ(write_user_peaks_file(&h, list, name.c_str()), 0);
    EXPECT_EQ(read_file(name), "");
}

TEST(ListCheckOption, WordIsKeptAndAgesAlwaysAgree) {
    plist_set_option(3);
    EXPECT_EQ(plist_option(), 3);
    plist_set_option(0);
    EXPECT_EQ(plist_option(), 0);
    EXPECT_EQ(check_list_ages(nullptr), 1);
}

}  // namespace
