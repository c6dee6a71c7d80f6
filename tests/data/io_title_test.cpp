/*
 * Checks title files, attribute tables and table queries against small files that the tests write
 * into temporary folders. For tables, read_table puts a path and a style into an AttributeTable,
 * runs attr_table_from_xls on it and hands back the table, the result and the printed text. Tests
 * that involve a session file or the converter first build an Installation, which points the
 * environment and the global g_install_paths at its own folder. It must therefore exist before the
 * calls it serves.
 */
#include "data/io_title.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using vexa_test::read_file;
using vexa_test::ScopedEnv;
using vexa_test::TempDir;

// The title is looked for beside the data path under the names title, TITLE and Title, in that
// order, and each write here adds a name that outranks those already present. The names differ
// only in case, so the test needs a case-sensitive file system.
TEST(TitleFile, FirstOfThreeNamesAndItsLines) {
    TempDir dir;
    const std::string data = dir.file("1r");
    EXPECT_EQ(read_title_file(data.c_str()), nullptr);
    dir.write("Title", "third");
    dir.write("TITLE", "A\n\nB\r\nC");
    auto t = read_title_file(data.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t.get(), "A\n\nB\r\nC");
    dir.write("title", "ABCDEF\nsecond\nthird\n");
    EXPECT_STREQ(read_title_file(data.c_str()).get(), "ABCDEF\nsecond\nthird\n");

    // Four bytes hold three characters and the terminator, so "ABCDEF" arrives as "ABC" and
    // "second" as "sec".
    char a[4], b[4], c[4];
    char* lines[] = {a, b, c};
    EXPECT_EQ(read_title_lines(data.c_str(), lines, 2, 4), 2);
    EXPECT_STREQ(a, "ABC");
    EXPECT_STREQ(b, "sec");
    ::unlink(dir.file("title").c_str());
    // With title gone the reader falls back to TITLE. Unlike read_title_file, which returns the
    // text unchanged, this call skips the empty line and drops the carriage return, leaving three
    // lines.
    EXPECT_EQ(read_title_lines(data.c_str(), lines, 3, 4), 3);
    EXPECT_STREQ(a, "A");
    EXPECT_STREQ(b, "B");
    EXPECT_STREQ(c, "C");
}

namespace {

// A session folder and an installation folder of the test's own.
struct Installation {
    TempDir dir;
    // dir has to be declared before this member: members are built in declaration order, and this
    // initializer uses the folder's path.
    ScopedEnv home{"ANALYSIS_HOME_D", dir.path().c_str()};
    char old_install[sizeof g_install_paths.install_dir];
    Installation() {
        registry_reset_cache();
        std::memcpy(old_install, g_install_paths.install_dir, sizeof old_install);
        std::snprintf(g_install_paths.install_dir, sizeof g_install_paths.install_dir, "%s/inst/", dir.path().c_str());
    }
    // The body runs before home and dir are destroyed. The global outlives the test, so the saved
    // bytes are copied back whole.
    ~Installation() {
        std::memcpy(g_install_paths.install_dir, old_install, sizeof old_install);
        registry_reset_cache();
    }
    std::string session_file(const char* name) const {
        char p[kSessionPathSize];
        session_file_path(p, sizeof p, name);
        return p;
    }
    // The converter: records its arguments, one a line, and writes `table`.
    void converter(const std::string& table) const {
        ::mkdir((dir.path() + "/inst").c_str(), 0755);
        ::mkdir((dir.path() + "/inst/ProgTools").c_str(), 0755);
        const std::string table_file = dir.write("table.txt", table);
        // The script copies the table to its second argument, the output path. With an empty table
        // the copy is left out, so the script still succeeds but produces no file.
        const std::string script = dir.write("inst/ProgTools/exceltotext",
                                             "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir.file("args") + "'\n" +
                                                 (table.empty() ? "" : "cp '" + table_file + "' \"$2\"\n"));
        ::chmod(script.c_str(), 0755);
    }
};

// GoogleTest's ASSERT macros need a function returning void, so the result goes back through a
// pointer for the caller to check. A tab of 1 splits fields at tabs, 0 reads quoted fields.
AttributeTable read_table(const std::string& path, int tab, int header_lines, int* result, std::string* out) {
    AttributeTable t;
    std::snprintf(t.file_name, sizeof t.file_name, "%s", path.c_str());
    t.tab_style = tab;
    t.header_lines = header_lines;
    CaptureStdout();
    *result = attr_table_from_xls(&t);
    *out = GetCapturedStdout();
    return t;
}

// The blanks around A have to be trimmed, and the last row lacks its conc field, which has to
// become an empty cell.
const char kTabTable[] = "name\tclass\tconc\n/d/s1\t  A  \t1.5\n/d/s2\tB\n";

}  // namespace

TEST(AttributeTableRead, TabStyle) {
    TempDir dir;
    int r = -2;
    std::string out;
    // The added "--" line must not become a row.
    AttributeTable t = read_table(dir.write("t.txt", kTabTable + std::string("--\n")), 1, 0, &r, &out);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(t.attribute_count, 2);
    EXPECT_EQ(t.names, (std::vector<std::string>{"class", "conc"}));
    EXPECT_EQ(t.row_count, 2);
    EXPECT_EQ(t.row_names, (std::vector<std::string>{"/d/s1", "/d/s2"}));
    // Cells lie row by row: the cell of row r and attribute a is at r * attribute_count + a, so
    // "B" is at 1 * 2 + 0 = 2.
    EXPECT_EQ(t.cells, (std::vector<std::string>{"A", "1.5", "B", ""}));
    // The length is that of the line before trimming, without its newline: 5 + 1 + 5 + 1 + 3 = 15.
    EXPECT_EQ(out, "n attributes= 2\nline length = 15, fname = /d/s1\nline length = 7, fname = /d/s2\n");
    attr_table_free(&t);
    EXPECT_EQ(t.row_count, 0);
    EXPECT_TRUE(t.cells.empty());
}

TEST(AttributeTableRead, QuotedStyleWithExtraHeaderAndLongFields) {
    TempDir dir;
    const std::string longname(300, 'n');
    // Only text inside double quotes is a field, so junk, x, y and the line of dots are passed
    // over. The first field of the extra header line stands above the row names and is dropped.
    const std::string text = "\"file\" \"class\" junk \"" + longname + "\"\r\n\"ignored\" \"unit\" \"mg\"\r\n"
                             "\"/d/s1\" x \"A\" y \"2\"\r\n  ...  \r\n\"/d/s2\" \"B\"\r\n";
    int r = -2;
    std::string out;
    AttributeTable t = read_table(dir.write("q.txt", text), 0, 1, &r, &out);
    ASSERT_EQ(r, 0);
    ASSERT_EQ(t.attribute_count, 2);
    EXPECT_EQ(t.names[0], "class");
    EXPECT_EQ(t.names[1], std::string(127, 'n'));
    EXPECT_EQ(t.extra[0], (std::vector<std::string>{"unit", "mg"}));
    EXPECT_EQ(t.row_names, (std::vector<std::string>{"/d/s1", "/d/s2"}));
    EXPECT_EQ(t.cells, (std::vector<std::string>{"A", "2", "B", ""}));

    // More attributes than the table holds: the rest are ignored.
    std::string wide = "n";
    // This offers a0 to a16389; with 16384 kept, the last name is a16383.
    for (int i = 0; i < 16390; ++i) wide += "\ta" + std::to_string(i);
    wide += "\n/d/s1\tv\n";
    t = read_table(dir.write("w.txt", wide), 1, 0, &r, &out);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(t.attribute_count, 16384);
    EXPECT_EQ(t.names.back(), "a16383");

    t = read_table(dir.file("missing.txt"), 1, 0, &r, &out);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(out, "");
}

TEST(AttributeTableRead, SpreadsheetThroughConverter) {
    Installation inst;
    inst.converter(kTabTable);
    // The blanks and quotes in the name must reach the converter as part of a single argument, and
    // the upper-case suffix must still be recognised.
    const std::string sheet = inst.dir.write("my \"odd\" sheet.XLS", "binary");
    const std::string output = inst.session_file("attribute_from_xls");
    {
        std::FILE* f = std::fopen(output.c_str(), "wb");  // a stale output is removed first
        ASSERT_NE(f, nullptr);
        std::fputs("stale\tx\n", f);
        std::fclose(f);
    }
    int r = -2;
    std::string out;
    AttributeTable t = read_table(sheet, 0, 0, &r, &out);
    ASSERT_EQ(r, 0) << out;
    // The converter's table is tab-separated, so the style passed in as 0 has been switched to 1.
    EXPECT_EQ(t.tab_style, 1);
    EXPECT_EQ(t.names, (std::vector<std::string>{"class", "conc"}));
    EXPECT_EQ(read_file(inst.dir.file("args")), sheet + "\n" + output + "\n");

    // A converter that leaves no output: -1.
    inst.converter("");
    t = read_table(sheet, 0, 0, &r, &out);
    EXPECT_EQ(r, -1);
    // The first run had written this file, so its absence shows that an older output is not taken
    // for a new one.
    EXPECT_EQ(file_exists(output.c_str()), -1);
}

TEST(AttributeTableShow, AlignedGridInSessionFile) {
    Installation inst;
    int r = -2;
    std::string out;
    AttributeTable t = read_table(inst.dir.write("t.txt", kTabTable), 1, 0, &r, &out);
    ASSERT_EQ(r, 0);
    attr_table_show(&t);
    // Each column is as wide as its longest entry plus one blank, here 6, 6 and 5, so each line
    // has 17 characters before its newline.
    EXPECT_EQ(read_file(inst.session_file("mo_text_browse")), "      class conc \n/d/s1 A     1.5  \n/d/s2 B          \n");
}

TEST(AttributeTableQuery, ValuesAndFilters) {
    TempDir dir;
    int r = -2;
    std::string out;
    const AttributeTable t = read_table(
        dir.write("f.txt", "n\tclass\tnum\tname\n/d/s1\tA\t3\ts1\n/d/s2\tB\t7\tt2\n/d/s3\tA\t4\ts3\n"), 1, 0, &r, &out);
    ASSERT_EQ(r, 0);
    std::vector<const char*> values;
    // The count covers distinct values in order of first appearance; the vector also holds a
    // closing null pointer, hence 2 and a size of 3.
    EXPECT_EQ(attr_table_values(&t, "class", &values), 2);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_STREQ(values[0], "A");
    EXPECT_STREQ(values[1], "B");
    EXPECT_EQ(values[2], nullptr);
    // Attribute names are case-sensitive. An unknown one clears the earlier contents and leaves
    // just the null pointer.
    EXPECT_EQ(attr_table_values(&t, "Class", &values), 0);
    EXPECT_EQ(values, (std::vector<const char*>{nullptr}));

    // Backslashes in a row name are matched as slashes.
    EXPECT_EQ(attr_table_row_has_value(&t, "\\d\\s1", "class", "A"), 1);
    EXPECT_EQ(attr_table_row_has_value(&t, "/d/s1", "class", "B"), 0);
    EXPECT_EQ(attr_table_row_has_value(&t, "/d/s1", "nope", "A"), 0);
    // A pattern may be a numeric range, which 3 meets and 7 does not, or a wildcard.
    EXPECT_EQ(attr_table_row_matches(&t, "/d/s1", "num", "1..5"), 1);
    EXPECT_EQ(attr_table_row_matches(&t, "/d/s2", "num", "1..5"), 0);
    EXPECT_EQ(attr_table_row_matches(&t, "/d/s1", "name", "s*"), 1);

    const char* names[] = {"class", "num", "name"};
    const char* vals[] = {"A", "5..9", ""};
    const int modes[] = {1, 2, 0};  // one test holds for /d/s1, the other not
    CaptureStdout();
    // Mode 1 compares the value, mode 2 applies a pattern and mode 0 leaves the entry out. For
    // /d/s1 class is A, but num is 3 and outside 5..9, so requiring all tests (last argument 0)
    // fails and requiring any (1) succeeds.
    EXPECT_EQ(attr_table_filter_match(&t, "/d/s1", names, vals, modes, 0), 0);
    EXPECT_EQ(attr_table_filter_match(&t, "/d/s1", names, vals, modes, 1), 1);
    EXPECT_EQ(GetCapturedStdout(), "filter was OR, /d/s1 found\n");
    const int none[] = {0, 0, 0};
    CaptureStdout();
    // With no test active, "all" holds trivially and "any" finds nothing.
    EXPECT_EQ(attr_table_filter_match(&t, "/d/s1", names, vals, none, 0), 1);
    EXPECT_EQ(attr_table_filter_match(&t, "/d/s1", names, vals, none, 1), 0);
    GetCapturedStdout();
}
