/*
 * Drives the settings store inside a private home folder: a value list is saved under a key with a
 * printf-like format, the file is compared byte for byte, and the same key is loaded back into
 * variables. Two file forms appear throughout: the tagged one, a fixed first line followed by a
 * "letter: value" line per conversion, and the older one, plain values on a single line. Tests of
 * reading plant files by hand, tests of writing go through the store and then look at the disk.
 * Results are 0 or -1, and misuse such as a bad key or a wrong value type also prints a message,
 * so those tests capture stdout.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "common/open_counter.h"
#include "common/temp_dir.h"
#include "toolkit/settings_store.h"
#include "toolkit/user_env_fixture.h"

namespace {

using vexa_test::read_file;

// The session folder is reached in two ways, through home_ in session() and through dir_ in put().
// Both name the same place because home_ is the "home" folder of dir_; a change to one path needs
// the other changed too.
class SettingsTest : public vexa_test::UserEnvTest {
protected:
    // Makes the home folder alone. MO_SESSION is left for the store to create on the first save,
    // which is what the folder mode check in the first test depends on.
    SettingsTest() { std::filesystem::create_directory(home_); }
    std::string session() const { return home_ + "/MO_SESSION/"; }
    // Plants a file without going through the store, for contents settings_save would not produce.
    // EdgeCases calls it just after removing the session folder, so it relies on dir_.write
    // creating missing parents.
    void put(const std::string& key, const std::string& content) const {
        dir_.write("home/MO_SESSION/" + key, content);
    }
};

TEST_F(SettingsTest, SaveWritesCurrentFormAndLoadReadsItBack) {
    ASSERT_EQ(settings_save("k", "%d %s %F", 3, "abc", 2.5), 0);
    // Each conversion gives one line that starts with its own letter, in the order of the format;
    // 2.5 is written with six decimals.
    EXPECT_EQ(read_file(session() + "k"), "$##051206\nd: 3\ns: abc\nF: 2.500000\n");
    struct stat st{};
    ASSERT_EQ(stat(session().c_str(), &st), 0);
    // The mask drops the file type bits. 0700 leaves group and others without access to the
    // folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    int i = 0;
    char s[kSettingsTextSize] = "";
    double d = 0;
    EXPECT_EQ(settings_load("k", "%d %s %F", &i, s, &d), 0);
    EXPECT_EQ(i, 3);
    EXPECT_STREQ(s, "abc");
    // Exact comparison works because 2.5, like 1.25 below, is exact in binary and needs fewer than
    // six decimals, so the trip through text loses nothing.
    EXPECT_EQ(d, 2.5);

    // %f takes a float; std::string serves as a text variable as well.
    ASSERT_EQ(settings_save("f", "%f %s", 1.25f, std::string("x y")), 0);
    float f = 0;
    std::string text;
    EXPECT_EQ(settings_load("f", "%f %s", &f, &text), 0);
    EXPECT_EQ(f, 1.25f);
    EXPECT_EQ(text, "x y");
}

// %c keeps one character; a number where it stands (older files) is its code.
TEST_F(SettingsTest, OneCharacterIsStoredAsItselfAndReadFromOlderNumbers) {
    // Characters a token-wise reader would skip or split on. With a blank the line is "c: " plus
    // one more blank, so the reader must not trim it.
    for (const char c : {',', ' ', '\t', ';'}) {
        SCOPED_TRACE(static_cast<int>(c));
        ASSERT_EQ(settings_save("c", "%d %c", 2, c), 0);
        EXPECT_EQ(read_file(session() + "c"), std::string("$##051206\nd: 2\nc: ") + c + "\n");
        // The target of %c is an int that receives the character code, for example 44 for a comma.
        int n = 0, code = 0;
        EXPECT_EQ(settings_load("c", "%d %c", &n, &code), 0);
        EXPECT_EQ(n, 2);
        EXPECT_EQ(code, c);
    }
    // How a value is read where %c stands: "d: 44" is code 44, a comma; a lone ";" is itself; a
    // lone "9" is the character '9' and not code 9; "59" has two digits, so it is the code of ';'.
    const struct {
        const char* file;
        int code;
    } older[] = {{"$##051206\nd: 2\nd: 44\n", ','}, {"2 ;\n", ';'}, {"2 9\n", '9'}, {"2 59\n", ';'}};
    for (const auto& o : older) {
        SCOPED_TRACE(o.file);
        ASSERT_EQ(session_file_write_text("c", o.file), 0);
        int n = 0, code = 0;
        EXPECT_EQ(settings_load("c", "%d %c", &n, &code), 0);
        EXPECT_EQ(code, o.code);
    }
    // A line end cannot be one, and %c fills an int only: the file stays.
    testing::internal::CaptureStdout();
    EXPECT_EQ(settings_save("c", "%d %c", 2, '\n'), -1);
    EXPECT_EQ(settings_save("c", "%d %c", 2, 0), -1);
    double d = 0;
    int n = 0;
    // Targets are checked by type, so a double for %c makes the load fail although the file holds
    // a usable value.
    EXPECT_EQ(settings_load("c", "%d %c", &n, &d), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Developer"), std::string::npos);
    // This is the last text planted by the loop above, so neither refused save touched the file.
    EXPECT_EQ(read_file(session() + "c"), "2 59\n");
}

// Saving what a settings file already holds leaves the file itself alone
// (no replacement: same inode); a new value replaces it.
TEST_F(SettingsTest, SavingTheStoredValueAgainKeepsTheFile) {
    ASSERT_EQ(settings_save("same", "%d %s", 7, "seven"), 0);
    struct stat before{}, again{}, changed{};
    ASSERT_EQ(stat((session() + "same").c_str(), &before), 0);
    ASSERT_EQ(settings_save("same", "%d %s", 7, "seven"), 0);
    ASSERT_EQ(stat((session() + "same").c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, before.st_ino);
    EXPECT_EQ(read_file(session() + "same"), "$##051206\nd: 7\ns: seven\n");
    ASSERT_EQ(settings_save("same", "%d %s", 8, "seven"), 0);
    ASSERT_EQ(stat((session() + "same").c_str(), &changed), 0);
    // Writing into the existing file would keep its inode; another number shows that a new file
    // took its place.
    EXPECT_NE(changed.st_ino, before.st_ino);
    EXPECT_EQ(read_file(session() + "same"), "$##051206\nd: 8\ns: seven\n");
    // A file holding the same text and more is replaced.
    put("same", "$##051206\nd: 8\ns: seven\nextra\n");
    // The file begins with exactly the text to be saved. A comparison over that length alone would
    // call them equal and leave the extra line.
    ASSERT_EQ(settings_save("same", "%d %s", 8, "seven"), 0);
    EXPECT_EQ(read_file(session() + "same"), "$##051206\nd: 8\ns: seven\n");
}

TEST_F(SettingsTest, EdgeCases) {
    // One row per situation; check runs against the planted file and sees no leftovers from
    // earlier rows.
    struct Case {
        const char* what;
        const char* file;  // content of the settings file "k"; null: none
        std::function<void()> check;
    };
    const std::string long_text(300, 'x');
    const Case cases[] = {
        {"two words, leading blanks, empty", nullptr,
         [] {
             // Blanks inside a text survive, blanks in front of it are dropped on the way back. An
             // empty text counts as a value: it replaces "old" and the load succeeds.
             ASSERT_EQ(settings_save("k", "%s %s %s", "two words", "   lead", ""), 0);
             char a[256] = "", b[256] = "", c[256] = "old";
             EXPECT_EQ(settings_load("k", "%s %s %s", a, b, c), 0);
             EXPECT_STREQ(a, "two words");
             EXPECT_STREQ(b, "lead");
             EXPECT_STREQ(c, "");
         }},
        {"missing key", nullptr,
         [] {
             // The non-zero start values show that a failed load leaves its targets alone, so
             // callers can preset defaults.
             int i = 5;
             char s[256] = "keep";
             EXPECT_EQ(settings_load("k", "%d %s", &i, s), -1);
             EXPECT_EQ(i, 5);
             EXPECT_STREQ(s, "keep");
             EXPECT_EQ(settings_load_int("k", 7), 7);
             EXPECT_EQ(settings_load_double("k", 0.5), 0.5);
         }},
        {"empty file", "",
         [] {
             int i = 5;
             EXPECT_EQ(settings_load("k", "%d", &i), -1);
             EXPECT_EQ(i, 5);
         }},
        {"old form", "12 3.5\r\n",
         [] {
             // The old form is split at blanks, and the carriage return at the end does no harm.
             int i = 0, j = 9;
             float f = 0;
             EXPECT_EQ(settings_load("k", "%d %f", &i, &f), 0);
             EXPECT_EQ(i, 12);
             EXPECT_EQ(f, 3.5f);
             i = 0;
             f = 0;
             // Three values are asked for and two are there: the result is -1, yet i and f have
             // been filled and only j keeps its 9. A failed load may therefore have changed some
             // targets.
             EXPECT_EQ(settings_load("k", "%d %f %d", &i, &f, &j), -1);
             EXPECT_EQ(i, 12);
             EXPECT_EQ(f, 3.5f);
             EXPECT_EQ(j, 9);
         }},
        {"bare number", "42\n", [] { EXPECT_EQ(settings_load_int("k", 7), 42); }},
        {"tag line only", "$##051206\n", [] { EXPECT_EQ(settings_load_int("k", 7), 7); }},
        {"more lines than tokens, untagged and non-numeric lines", "$##051206\nd: 1\nnote\nd: x\nd: 3\n",
         [] {
             int a = 0, b = 8, c = 9;
             // The second token does not move on to "d: 3": b keeps its 8 and the result is still
             // 0. Success does not promise that each target was set.
             EXPECT_EQ(settings_load("k", "%d %d", &a, &b), 0);
             EXPECT_EQ(a, 1);
             EXPECT_EQ(b, 8);  // "x" is no number
             EXPECT_EQ(c, 9);
         }},
        {"tiny double", nullptr,
         [] {
             // Six decimals turn 1e-7 into 0.000000. The stored zero is then a real value, so the
             // default 5.0 is not used.
             ASSERT_EQ(settings_save_double("k", 1e-7), 0);
             EXPECT_EQ(settings_load_double("k", 5.0), 0.0);
         }},
        {"over-long text", nullptr,
         [&long_text] {
             ASSERT_EQ(settings_save("k", "%s %d", long_text.c_str(), 4), 0);
             char s[256] = "";
             int i = 0;
             EXPECT_EQ(settings_load("k", "%s %d", s, &i), 0);
             // Of the 300 characters 251 come back, and the number after them still reads as 4, so
             // cutting the text does not disturb the following value.
             EXPECT_EQ(std::string(s), std::string(251, 'x'));
             EXPECT_EQ(i, 4);
             // No size is passed, so the bound can come only from the array type: three characters
             // and the terminator fit in four.
             char tiny[4] = "";  // an array is filled within its size
             EXPECT_EQ(settings_load("k", "%s", tiny), 0);
             EXPECT_STREQ(tiny, "xxx");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts without the folder, so no "k" from the previous row can be read.
        std::filesystem::remove_all(session());
        // Null means no file at all, while "" plants an empty one; the two are separate cases.
        if (c.file) put("k", c.file);
        c.check();
    }
}

// A number setting opens its file once, whatever form the file has; a file
// that holds no value in either form gives 0, a missing one the default.
TEST_F(SettingsTest, NumberSettingsReadTheirFileOnce) {
    struct Case {
        const char* what;
        const char* file;  // null: none
        int int_value;
        double double_value;
    };
    // The old form row holds two values and both calls take the first, hence 12.0 and not 3.5. A
    // blank line gives 0, unlike a lone tag line, for which EdgeCases expects the default.
    const Case cases[] = {
        {"current form", "$##051206\nd: 4\n", 4, 4.0},
        {"old form", "12 3.5\n", 12, 12.0},
        {"blank first line", "   \n", 0, 0.0},
        {"missing", nullptr, 7, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(session());
        // Brings the removed folder back even in the "missing" row, so that the counter is given a
        // folder that exists.
        put("placeholder", "");
        if (c.file) put("k", c.file);
        // Created after the files are planted, so the opens made by put() are not counted.
        vexa_test::OpenCounter opens(session());
        ASSERT_TRUE(opens.ok());
        EXPECT_EQ(settings_load_int("k", 7), c.int_value);
        // take() has to reset the counts as well, since the second check expects 1 again and not
        // 2.
        EXPECT_EQ(opens.take()["k"], c.file ? 1 : 0);
        EXPECT_EQ(settings_load_double("k", 0.5), c.double_value);
        EXPECT_EQ(opens.take()["k"], c.file ? 1 : 0);
    }
}

TEST_F(SettingsTest, SessionFolderThatCannotBeCreatedGivesHome) {
    // A plain file with the folder's name makes creating the folder impossible. Keys then land
    // directly in the home folder.
    dir_.write("home/MO_SESSION", "a file in the way");
    char path[kSessionPathSize];
    ASSERT_EQ(session_file_path(path, sizeof path, "k"), 0);
    EXPECT_EQ(std::string(path), home_ + "/k");
    ASSERT_EQ(session_dir_path(path, sizeof path), 0);
    EXPECT_EQ(std::string(path), home_ + "/");
}

TEST_F(SettingsTest, FailedSaveKeepsTheOldValue) {
    ASSERT_EQ(settings_save("k", "%s", "old"), 0);
    // Writes beyond 16 bytes fail (EFBIG) without ending the process.
    struct sigaction ignore{}, old_action{};
    // The default action of SIGXFSZ would kill the test process; with the signal ignored the write
    // itself reports the error.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old_action);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // Set after the first save, whose file is already 17 bytes long. The tag line takes 10 bytes,
    // so the limit falls inside the new text line. The hard limit stays as it was, which allows
    // raising the soft one again.
    small.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &small);
    // The result is checked only after the limit is lifted, because a failure report going to a
    // file would run into the 16 bytes too.
    const int result = settings_save("k", "%s", "a value too long for the limit");
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &old_action, nullptr);

    EXPECT_EQ(result, -1);
    EXPECT_EQ(read_file(session() + "k"), "$##051206\ns: old\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(session()),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left
    // A key naming a folder cannot be written either.
    std::filesystem::create_directory(session() + "dir");
    EXPECT_EQ(settings_save_int("dir", 1), -1);
}

TEST_F(SettingsTest, RefusesNamesOutsideTheSessionFolderAndMismatchedValues) {
    // Two dots anywhere are enough for a refusal, so "a..b" fails although it has no separator.
    // Backslashes and control characters are refused like slashes.
    const char* names[] = {nullptr, "", ".", "..", "a/b", "a\\b", "../k", "/tmp/k", "a..b", "x\ny", "tab\t"};
    for (const char* name : names) {
        SCOPED_TRACE(name ? name : "(null)");
        // Captured apart from the calls below, because this message must name settings_save while
        // the others name session_file_path.
        testing::internal::CaptureStdout();
        EXPECT_EQ(settings_save(name, "%d", 1), -1);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find("Developer"), std::string::npos);
        EXPECT_NE(said.find("settings_save"), std::string::npos);

        testing::internal::CaptureStdout();
        int i = 3;
        char buf[kSessionPathSize] = "x";
        EXPECT_EQ(settings_load(name, "%d", &i), -1);
        // The number loaders have no error result; a refused name gives the caller's default.
        EXPECT_EQ(settings_load_int(name, 6), 6);
        EXPECT_EQ(session_file_write_text(name, "t"), -1);
        EXPECT_EQ(session_file_read_first_line(name, buf, sizeof buf), -1);
        EXPECT_EQ(session_file_path(buf, sizeof buf, name), -1);
        // The buffer started as "x". After a refusal it is empty, so a caller that ignores the
        // result does not go on with an old path.
        EXPECT_STREQ(buf, "");
        EXPECT_EQ(i, 3);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("session_file_path"), std::string::npos);
    }
    // Nothing was written: the only file of the test folder is the log.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path()))
        if (!e.is_directory()) EXPECT_EQ(e.path().filename(), "vexalog.txt");
    // This place lies outside the folder walked above. The check takes for granted that the
    // machine had no such file before.
    EXPECT_FALSE(std::filesystem::exists("/tmp/k"));

    testing::internal::CaptureStdout();
    // Type and number of the values are checked against the format before the file is made, so no
    // "k" exists afterwards.
    EXPECT_EQ(settings_save("k", "%d", "text"), -1);
    EXPECT_EQ(settings_save("k", "%s %d", "only one"), -1);
    int i = 0;
    EXPECT_EQ(settings_load("k", "%s", &i), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(std::filesystem::exists(session() + "k"));
}

TEST_F(SettingsTest, SessionTextFiles) {
    ASSERT_EQ(session_file_write_text("mode", "dark\r\nsecond\n"), 0);
    char line[64];
    ASSERT_EQ(session_file_read_first_line("mode", line, sizeof line), 0);
    // The line end is kept but "\r\n" becomes "\n", and the second line is not read.
    EXPECT_STREQ(line, "dark\n");
    char small[3];
    ASSERT_EQ(session_file_read_first_line("mode", small, sizeof small), 0);
    // A short buffer gets a cut line with its terminator and the call still succeeds.
    EXPECT_STREQ(small, "da");
    ASSERT_EQ(session_file_write_text("empty", ""), 0);
    // An empty file has no first line, so it fails in the same way as a missing one.
    EXPECT_EQ(session_file_read_first_line("empty", line, sizeof line), -1);
    EXPECT_EQ(session_file_read_first_line("none", line, sizeof line), -1);
}

}  // namespace
