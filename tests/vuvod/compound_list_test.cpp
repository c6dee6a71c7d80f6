// The compound list of a spectra base and the user-key part of contents
// lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod_fixture.h"

namespace {

TEST(StripUserKeys, CutsAtTheFirstKeyField) {
    struct Case {
        const char* line;
        const char* kept;
        const char* keys;  // null: no key part
    };
    const Case cases[] = {
        {"./ref/citrate/1H/1r.cpr;KEY_A=1;KEY_B=x;", "./ref/citrate/1H/1r.cpr", "KEY_A=1;KEY_B=x;"},
        {"./ref/a;b/1H/1r.cpr;KEY_A=1;", "./ref/a;b/1H/1r.cpr", "KEY_A=1;"},  // a plain ';' is no key part
        {"./ref/citrate/citrate.mol", "./ref/citrate/citrate.mol", nullptr},
        {";KEY_A=1;", "", "KEY_A=1;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string line = c.line;
        const char* keys = strip_user_keys(line.data());
        EXPECT_STREQ(line.c_str(), c.kept);
        if (c.keys) {
            ASSERT_NE(keys, nullptr);
            EXPECT_STREQ(keys, c.keys);
        } else {
            EXPECT_EQ(keys, nullptr);
        }
    }
    EXPECT_EQ(strip_user_keys(nullptr), nullptr);
}

class CompoundListTest : public vuvod_test::HomeTest {
protected:
    // Reads the list of base with room for slots names and storage_size
    // characters; the names read, or {"<failed>"}.
    std::vector<std::string> read_list(const std::string& base, int maximum, std::size_t slots = 16,
                                       std::size_t storage_size = 4096) {
        std::vector<char*> names(slots, reinterpret_cast<char*>(1));
        std::vector<char> storage(storage_size);
        const int n = vuvod_compound_list(base.c_str(), names, storage, maximum);
        if (n < 0) {
            EXPECT_EQ(names[0], nullptr);
            return {"<failed>"};
        }
        EXPECT_EQ(names[static_cast<std::size_t>(n)], nullptr);
        return std::vector<std::string>(names.begin(), names.begin() + n);
    }
};

TEST_F(CompoundListTest, ReadsTheLinesOfTheList) {
    const std::string base = dir_.file("b1");
    const std::string long_line(250, 'x');
    dir_.write("b1/vuvod.compounds", "citrate                           1  0  1  0  C6H8O7  192.03\r\n"
                                     "glucose                           2  0  0  0\n" +
                                         long_line + "\nlast");
    const std::vector<std::string> all = read_list(base, 10);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], "citrate                           1  0  1  0  C6H8O7  192.03");
    EXPECT_EQ(all[1], "glucose                           2  0  0  0");
    EXPECT_EQ(all[2], std::string(kCompoundLineChars, 'x'));  // cut, the rest of the line skipped
    EXPECT_EQ(all[3], "last");

    // The maximum, the name array and the storage each limit the list.
    EXPECT_EQ(read_list(base, 2).size(), 2u);
    EXPECT_EQ(read_list(base, 10, 3).size(), 2u);
    EXPECT_EQ(read_list(base, 10, 16, 120).size(), 2u);  // the third line no longer fits
    EXPECT_TRUE(read_list(base, 0).empty());
}

TEST_F(CompoundListTest, MissingListThatCannotBeMadeFails) {
    const std::string base = dir_.file("empty");
    std::filesystem::create_directories(base);
    EXPECT_EQ(read_list(base, 10), std::vector<std::string>{"<failed>"});
    log_close();
    EXPECT_NE(vexa_test::read_file(dir_.file("vexalog.txt")).find("Cannot create list of compounds"),
              std::string::npos);
    EXPECT_EQ(read_list("", 10), std::vector<std::string>{"<failed>"});
}

}  // namespace
