/*
 * Text headers are written into files of a temporary directory and compared byte for byte, read
 * back from hand-made text, and the key=value parsers are run on tables of literals. The fixture
 * pins the user and host names, so the time stamp is the one part of a written header that varies;
 * is_time_text checks its shape and the tests then put "T" in its place. Files are held by a
 * closing pointer, and a written file has to be closed before read_file looks at it, since stdio
 * may still buffer the text.
 */
#include "toolkit/l_msg_lib.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <cctype>
#include <string_view>
#include <string>
#include <vector>

#include "common/temp_dir.h"

namespace {

using vexa_test::read_file;
using vexa_test::TempDir;

// unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A file that cannot be opened gives an empty File, which tests false.
File open(const std::string& path, const char* mode) { return File(std::fopen(path.c_str(), mode)); }


// "Www YYYY-MM-DD hh:mm:ss" with an English weekday abbreviation.
bool is_time_text(std::string_view s)
{
    // The names are fixed in English, so the check fails if the weekday comes out in another
    // language.
    static const std::string_view days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // In the form, d stands for a digit and other characters from index 3 on stand for themselves.
    // The three a's are never compared, because the weekday was already looked up.
    const std::string_view form = "aaa dddd-dd-dd dd:dd:dd";
    // The length is compared first, so that every index used below lies inside s. A valid stamp
    // has 3+1+10+1+8 = 23 characters.
    if (s.size() != form.size()) return false;
    bool day = false;
    for (std::string_view d : days) day = day || s.substr(0, 3) == d;
    if (!day) return false;
    for (std::size_t i = 3; i < form.size(); ++i) {
        // isdigit is undefined for negative values other than EOF, which a plain char may hold,
        // hence the cast.
        if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != form[i])
            return false;
    }
    return true;
}


TEST(TimeString, FormatAndBounds)
{
    char buf[kTimeStringSize];
    const int n = time_string(buf);
    EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
    EXPECT_TRUE(is_time_text(buf)) << buf;

    // Eight bytes hold seven characters and the terminator, and the result counts the characters
    // stored, not the length of the full text.
    char small[8];
    EXPECT_EQ(time_string(small, sizeof small), 7);
    // Seven characters reach only into the year, as in "Wed 200", so a second that ticks over
    // between the two calls does not disturb the comparison.
    EXPECT_EQ(std::string(small), std::string(buf).substr(0, 7));
}

class TextHeader : public ::testing::Test {
protected:
    TempDir dir;
    // The override lies outside the fixture object, so TearDown passes nulls to keep the fixed
    // names from reaching later tests.
    void SetUp() override { text_header_identity_override("anna", "lab1"); }
    void TearDown() override { text_header_identity_override(nullptr, nullptr); }
};

TEST_F(TextHeader, WriteLinesExact)
{
    const std::string path = dir.file("h.txt");
    {
        // The inner block ends the life of f, which closes and flushes the file before it is read
        // below.
        File f = open(path, "w");
        ASSERT_TRUE(f);
        EXPECT_EQ(write_text_header(f.get(), "Peaks", nullptr), 0);
    }
    const std::string five = read_file(path);
    ASSERT_GT(five.size(), 40u);
    // The stamp starts at 26: 16 characters for the title line with its newline and 10 for "! DATE
    // = ". It ends before 26 + 23 = 49.
    EXPECT_TRUE(is_time_text(five.substr(26, 23))) << five;
    EXPECT_EQ(five.substr(0, 26) + "T" + five.substr(49),
              "! TITLE = Peaks\n! DATE  = T\n! USER  = anna\n! HOST  = lab1\n!\n");

    {
        File f = open(path, "w");
        // A null title drops the TITLE line and a file name adds a FILE line after the date.
        // Opening with "w" has already discarded the first header.
        write_text_header(f.get(), nullptr, "/data/a b/peaks.txt");
        // The null ends both lists: values has no end mark of its own and must have an entry for
        // each name. Names are padded to the longest one, so "a" gets three blanks to match
        // "long".
        const char* names[] = {"a", "long", nullptr};
        const char* values[] = {"1", "two words"};
        EXPECT_EQ(write_header_values(f.get(), names, values), 0);
    }
    const std::string with_values = read_file(path);
    ASSERT_GT(with_values.size(), 40u);
    // Without a title line the stamp starts at 10 and ends before 33.
    EXPECT_TRUE(is_time_text(with_values.substr(10, 23))) << with_values;
    EXPECT_EQ(with_values.substr(0, 10) + "T" + with_values.substr(33),
              "! DATE  = T\n! FILE  = /data/a b/peaks.txt\n! USER  = anna\n"
              "! HOST  = lab1\n!\n! a    = 1\n! long = two words\n");
}

TEST_F(TextHeader, WriteThenReadBack)
{
    const std::string path = dir.file("h.txt");
    {
        File f = open(path, "w");
        std::fputs("! TITLE = Peak list\n! DATE  = Wed 2009-07-01 14:05:09\n"
                   "! FILE  =   /data/my run/1r\r\n! USER  = anna\nrest\n",
                   f.get());
    }
    File f = open(path, "r");
    char title[kTextHeaderFieldSize] = "";
    char date[kTextHeaderFieldSize] = "";
    char file[kTextHeaderFieldSize] = "";
    // The result is the offset just after the FILE line, so the USER line is still unread.
    const long pos = read_text_header(f.get(), title, date, file);
    EXPECT_EQ(pos, static_cast<long>(std::strlen("! TITLE = Peak list\n! DATE  = Wed 2009-07-01 14:05:09\n"
                                                 "! FILE  =   /data/my run/1r\r\n")));
    // Title and date end at the first blank, while the file name keeps its inner blank and loses
    // the leading blanks and the carriage return.
    EXPECT_STREQ(title, "Peak");
    EXPECT_STREQ(date, "Wed");
    EXPECT_STREQ(file, "/data/my run/1r");

    // Null outputs are allowed.
    std::rewind(f.get());
    EXPECT_EQ(read_text_header(f.get(), nullptr, nullptr, nullptr), pos);
}

TEST_F(TextHeader, ReadRejectsOtherForms)
{
    // The reader wants TITLE, DATE and FILE in this order, so a header that write_text_header made
    // with a null title cannot be read back by it.
    const std::vector<std::string> bad = {
        "",                                                     // empty stream
        "! DATE  = x\n! FILE  = y\n",                           // written without a title
        "! TITLE = t\n! FILE  = y\n! DATE  = x\n",              // wrong order
        "! TITLE = t\n! DATE  = x\n",                           // no file line
        "! TITLE   t\n! DATE  = x\n! FILE  = y\n",              // no "="
    };
    for (const std::string& text : bad) {
        const std::string path = dir.write("bad.txt", text);
        File f = open(path, "r");
        char title[kTextHeaderFieldSize] = "";
        EXPECT_EQ(read_text_header(f.get(), title, nullptr, nullptr), -1) << text;
    }
    EXPECT_EQ(read_text_header(nullptr, nullptr, nullptr, nullptr), -1);
}

TEST_F(TextHeader, ReadHeaderValues)
{
    // The bare "!" line yields no pair, and the blanks around "=" may vary.
    const std::string head = "! TITLE = Peaks\n!\n! width = 2.5 Hz\n! long_name   =  x\n";
    const std::string path = dir.write("v.txt", head + "1.0 2.0\n");
    File f = open(path, "r");
    std::array<const char*, 8> keys{};
    std::array<const char*, 8> values{};
    char buffer[256];
    // On success the result is the offset of the first line without "!", here the length of head.
    EXPECT_EQ(read_header_values(f.get(), keys, values, buffer, sizeof buffer),
              static_cast<long>(head.size()));
    EXPECT_STREQ(keys[0], "TITLE");
    EXPECT_STREQ(values[0], "Peaks");
    EXPECT_STREQ(keys[1], "width");
    // The value stops at the first blank, so the unit "Hz" is lost.
    EXPECT_STREQ(values[1], "2.5");
    EXPECT_STREQ(keys[2], "long_name");
    EXPECT_STREQ(values[2], "x");
    EXPECT_EQ(keys[3], nullptr);
    EXPECT_EQ(values[3], nullptr);

    // Only "!" lines: the end of the stream is reached, -1, lists still ended.
    const std::string only = dir.write("only.txt", "! a = 1\n! b = 2\n");
    File g = open(only, "r");
    EXPECT_EQ(read_header_values(g.get(), keys, values, buffer, sizeof buffer), -1);
    EXPECT_STREQ(keys[1], "b");
    // This slot held "long_name" after the first call, so the null shows that the end mark is
    // really written.
    EXPECT_EQ(keys[2], nullptr);

    // A buffer too small for a line: that line is skipped and the result is -1.
    std::rewind(f.get());
    char tiny[20];
    EXPECT_EQ(read_header_values(f.get(), keys, values, tiny, sizeof tiny), -1);
    EXPECT_STREQ(keys[0], "TITLE");
    EXPECT_EQ(keys[1], nullptr);

    // Lists too short: as many as fit, ended, -1.
    std::rewind(f.get());
    // Two slots hold one pair and the end mark.
    std::array<const char*, 2> k2{};
    std::array<const char*, 2> v2{};
    EXPECT_EQ(read_header_values(f.get(), k2, v2, buffer, sizeof buffer), -1);
    EXPECT_STREQ(k2[0], "TITLE");
    EXPECT_EQ(k2[1], nullptr);
}

TEST(KeyValue, Numbers)
{
    // int_value is the number cut toward zero and held within int: -3.9 gives -3 and 1e40 gives
    // 2147483647. A missing key, a null argument and text that is no number all give 0, which a
    // caller cannot tell from a stored 0.
    struct Case {
        const char* text;
        const char* key;
        double value;
        int int_value;
    };
    const Case cases[] = {
        {"width = \"2.5\"", "width", 2.5, 2},
        {"width = \"2.5\"", "height", 0.0, 0},
        {"a=1 n==-3.9 b=2", "n", -3.9, -3},
        {"x= 1e3", "x", 1000.0, 1000},
        {"x=abc", "x", 0.0, 0},
        {"big=1e40", "big", 1e40, 2147483647},
        {"w=1 w=2", "w", 1.0, 1},  // the first occurrence counts
        {nullptr, "w", 0.0, 0},
        {"w=1", nullptr, 0.0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(key_value_double(c.text, c.key), c.value) << (c.text ? c.text : "null");
        EXPECT_EQ(key_value_int(c.text, c.key), c.int_value) << (c.text ? c.text : "null");
    }
}

TEST(KeyValue, FourNumbers)
{
    struct Case {
        const char* text;
        std::array<double, 4> v;
    };
    const Case cases[] = {
        {"box=1,2,3,4", {1, 2, 3, 4}},
        {"box=1,2", {1, 2, 0, 0}},
        {"box = \"1.5, -2,3,4,5\"", {1.5, -2, 3, 4}},
        {"other=1", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The start value 9 occurs in no case, so a 0 afterwards proves that the parser wrote it.
        double a = 9, b = 9, cc = 9, d = 9;
        // The result is 0 even when the key is absent; missing numbers become 0 and a fifth one is
        // dropped.
        EXPECT_EQ(key_value_4doubles(c.text, "box", &a, &b, &cc, &d), 0);
        // The extra parentheses keep the macro from splitting its arguments at the commas in the
        // braces.
        EXPECT_EQ((std::array<double, 4>{a, b, cc, d}), c.v) << c.text;
    }
}

TEST(KeyValue, Strings)
{
    struct Case {
        const char* text;
        // With 1 the value runs to the closing quote, or to the end of the text if there is none;
        // with 0 it stops at the first blank or line end.
        int quoted;
        const char* expected;  // null: not found, out unchanged
    };
    const Case cases[] = {
        {"name=\"two words\" x=1", 1, "two words"},
        {"name=\"two words\" x=1", 0, "two"},
        {"id = abc def", 0, nullptr},  // key "name" absent
        {"name=   ", 0, nullptr},       // no value follows
        {"name=plain\nnext=1", 0, "plain"},
        {"name=\"open end", 1, "open end"},
    };
    for (const Case& c : cases) {
        char out[32] = "unchanged";
        char* r = key_value_string(c.text, "name", out, sizeof out, c.quoted);
        if (c.expected) {
            EXPECT_EQ(r, out) << c.text;
            EXPECT_STREQ(out, c.expected) << c.text;
        } else {
            EXPECT_EQ(r, nullptr) << c.text;
            EXPECT_STREQ(out, "unchanged") << c.text;
        }
    }
    char small[4];
    // A value that is cut still counts as found, so the buffer is returned and not null.
    EXPECT_EQ(key_value_string("name=abcdef", "name", small, sizeof small, 0), small);
    EXPECT_STREQ(small, "abc");

    // Any mix of blanks, "=" and quotes before the value is passed over.
    EXPECT_STREQ(skip_assignment_chars(" = \"=x"), "x");
    EXPECT_STREQ(skip_assignment_chars("x"), "x");
}

}  // namespace
