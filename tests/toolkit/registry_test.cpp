/*
 * Checks how settings, home folder, paths and dataset names are found, using real files and
 * environment variables in a temporary folder. The registry functions read an ini file and
 * remember what they found, so a test that changes the environment calls registry_reset_cache
 * before the next lookup. The path and dataset tests need no fixture, since they only turn one
 * string into another. The last test puts stub programs in place of the PDF reader and browser and
 * compares the arguments they record.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "common/temp_dir.h"
#include "toolkit/PathUtils.h"
#include "toolkit/registry.h"
#include "toolkit/user_env_fixture.h"

namespace {

using vexa_test::read_file;
using vexa_test::ScopedEnv;
using vexa_test::wait_for_file;
using vexa_test::write_stub;

class RegistryTest : public vexa_test::UserEnvTest {};

TEST_F(RegistryTest, InstallFolderComesFromIniAndEndsWithSeparator) {
    struct Case {
        const char* prog_path;
        const char* expected;
    } cases[] = {
        {"C:\\prog", "C:\\prog/"},
        {"C:\\prog\\", "C:\\prog\\"},
        {"/opt/vexa", "/opt/vexa/"},
        {"/opt/vexa/", "/opt/vexa/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prog_path);
        // The first section holds a ProgPath of its own, so a reader that ignored section names
        // would return /wrong. The mixed line ends check that a carriage return does not end up in
        // the path.
        dir_.write("korvel.ini", std::string("[Other]\nProgPath=/wrong\n[Morvena-Vexa]\r\nProgPath=") +
                                     c.prog_path + "\r\nUser=anna\r\n");
        InstallPaths paths{};
        install_paths_init(&paths, "/usr/bin/viewer");
        EXPECT_STREQ(paths.install_dir, c.expected);
        EXPECT_STREQ(paths.name, "/usr/bin/viewer");
        EXPECT_STREQ(paths.help_folder, "docu/help/");
        EXPECT_STREQ(paths.manual_folder, "docu/manual/");
        EXPECT_STREQ(paths.example_folder, "example/");
        EXPECT_STREQ(paths.help_name, "help");
    }
    const std::string log = log_text();
    // Both lines are expected in the log even though the ini file supplied the values.
    EXPECT_NE(log.find("\nread registry :    SOFTWARE\\Korvel\\Morvena-Vexa\n"), std::string::npos);
    EXPECT_NE(log.find("\nread registry :    RegOpenKeyEx failed\n"), std::string::npos);
}

TEST_F(RegistryTest, InstallFolderDefaultsToShareFolderOfTheBuild) {
    InstallPaths paths{};
    // The fallback is the folder fixed at build time, with a slash added. The check after it needs
    // that folder to exist on disk with its example folder inside.
    install_paths_init(&paths, "viewer");  // no ini file at all
    EXPECT_EQ(std::string(paths.install_dir), std::string(VEXA_SHARE_DIR) + "/");
    EXPECT_TRUE(std::filesystem::is_directory(std::string(paths.install_dir) + "example"));
}

TEST_F(RegistryTest, ReadRegistryFillsOnlyKeysPresentAndCutsToSize) {
    dir_.write("korvel.ini", "[tool]\nProgName = Long program name\nUser=anna\n");
    // The buffers start with text of their own because a key missing from the file must leave its
    // buffer untouched.
    char path[16] = "keep", name[8] = "old", win[16] = "win", user[16] = "";
    // The section is found although its case differs. The one size holds for all buffers: 8 bytes
    // leave 7 characters of "Long program name", which is "Long pr".
    read_registry("TOOL", path, name, win, user, 8);
    EXPECT_STREQ(path, "keep");
    EXPECT_STREQ(name, "Long pr");
    EXPECT_STREQ(win, "win");
    EXPECT_STREQ(user, "anna");
}

TEST_F(RegistryTest, WriteIniReplacesSectionAndKeepsTheOthers) {
    dir_.write("korvel.ini", "[a]\nProgPath=/a\n[tool]\nProgPath=/old\nWinName=w\n[b]\nUser=b\n");
    // The section is written anew at the end of the file, so [tool] moves behind [b]. The null
    // window name produces no line at all.
    ASSERT_EQ(registry_write_ini("tool", "/new", "prog", nullptr, "anna"), 1);
    EXPECT_EQ(read_file(dir_.file("korvel.ini")),
              "[a]\nProgPath=/a\n[b]\nUser=b\n[tool]\nProgPath=/new\nProgName=prog\nUser=anna\n");
    char win[16] = "none";
    read_registry("tool", nullptr, nullptr, win, nullptr, 16);
    EXPECT_STREQ(win, "none");  // the old WinName went with the section

    // A value with a line end could add keys of its own.
    EXPECT_EQ(registry_write_ini("tool", "/x\n[a]", nullptr, nullptr, nullptr), 0);

    // The file compared next also shows that the refused write changed nothing: ProgPath is still
    // /new.
    registry_delete_ini_section("a");
    EXPECT_EQ(read_file(dir_.file("korvel.ini")),
              "[b]\nUser=b\n[tool]\nProgPath=/new\nProgName=prog\nUser=anna\n");
}

TEST_F(RegistryTest, IniFileIsLookedUpInTheUserConfigFolder) {
    // A null value unsets the variable, so the lookup has to go on to XDG_CONFIG_HOME.
    ScopedEnv no_file("KORVEL_REGISTRY_FILE", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", dir_.file("cfg").c_str());
    registry_reset_cache();
    // Nowhere yet: the user's file is the one to write.
    EXPECT_EQ(std::string(registry_ini_file()), dir_.file("cfg") + "/korvel.ini");
    ASSERT_EQ(registry_write_ini("Morvena-Vexa", "/opt/v", nullptr, nullptr, nullptr), 1);
    registry_reset_cache();
    InstallPaths paths{};
    install_paths_init(&paths, "viewer");
    EXPECT_STREQ(paths.install_dir, "/opt/v/");
}

TEST_F(RegistryTest, HomeDirectoryFallsBackInOrder) {
    // A regular file cannot serve as a home folder, so the cases that use it must fall through to
    // the next source.
    const std::string file = dir_.write("plain", "x");
    // The order is ANALYSIS_HOME_D, then HOMEDRIVE joined with HOMEPATH, then HOME, then /tmp. A
    // drive without a path is passed over, and the joined pair is returned without having to
    // exist.
    struct Case {
        const char* what;
        std::string analysis_home;  // "" unset
        const char* drive;
        const char* path;
        const char* home;
        std::string expected;
    } cases[] = {
        {"existing folder", dir_.path(), "D:", "\\u", "/h", dir_.path()},
        {"missing folder is created", dir_.file("new/a/b"), nullptr, nullptr, "/h", dir_.file("new/a/b")},
        {"file, drive and path", file, "D:", "\\users\\anna", "/h", "D:\\users\\anna"},
        {"drive alone", file, "D:", nullptr, "/h", "/h"},
        {"HOME", "", nullptr, nullptr, "/h", "/h"},
        {"nothing", file, nullptr, nullptr, nullptr, "/tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv a("ANALYSIS_HOME_D", c.analysis_home.empty() ? nullptr : c.analysis_home.c_str());
        ScopedEnv d("HOMEDRIVE", c.drive), p("HOMEPATH", c.path), h("HOME", c.home);
        // Without the reset each case would get the folder found by the first one.
        registry_reset_cache();
        EXPECT_EQ(std::string(home_dir()), c.expected);
        EXPECT_EQ(std::string(home_dir()), c.expected);  // cached
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir_.file("new/a/b")));
}

TEST_F(RegistryTest, UserAndComputerNamesAreTheSystemsOwn) {
    const passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_STREQ(user_name(), pw->pw_name);
    char host[256] = "";
    // Leaving out the last byte keeps the buffer terminated even if the host name is cut. The
    // toolkit's own copy holds at most 47 characters.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(std::string(computer_name()), std::string(host).substr(0, 47));
    EXPECT_EQ(std::string(current_dir()), std::filesystem::current_path().string());
}

TEST(PathUtils, EdgeCases) {
    // A run of separators counts as one. With no separator, or only a leading one, the whole text
    // is the name; when no name is asked for, it is all folder.
    struct Split {
        const char* path;
        bool with_name;
        const char* dir;
        const char* name;
    } splits[] = {
        {"a/b//c", true, "a/b", "c"},   {"a\\b\\c", true, "a\\b", "c"}, {"c", true, "", "c"},
        {"c", false, "c", ""},          {"/c", true, "", "/c"},         {"a/b/", true, "a/b", ""},
        {"", true, "", ""},
    };
    for (const Split& s : splits) {
        SCOPED_TRACE(s.path);
        char path[32], dir[32] = "x", name[32] = "";
        std::strcpy(path, s.path);
        path_split(path, dir, sizeof dir, s.with_name ? name : nullptr, sizeof name);
        EXPECT_STREQ(dir, s.dir);
        EXPECT_STREQ(name, s.name);
    }
    // The path itself is cut at the separator, even with no folder buffer given, so it must be a
    // writable array and not a literal.
    char cut[] = "a/b//c";
    char name[4];
    path_split(cut, nullptr, 0, name, sizeof name);
    EXPECT_STREQ(cut, "a/b");
    char small[3];
    char longer[] = "dir/abcdef";
    path_split(longer, nullptr, 0, small, sizeof small);
    EXPECT_STREQ(small, "ab");

    struct Join {
        const char* dir;
        const char* name;
        const char* expected;
    } joins[] = {{"a/", "/b", "a/b"}, {"", "b", "b"}, {"a\\\\", "\\b", "a/b"}, {"/", "b", "/b"}};
    // Separators on both sides of the joint shrink to a single slash. An empty folder adds none,
    // and a lone "/" stays the root.
    for (const Join& j : joins) {
        char dir[16];
        std::strcpy(dir, j.dir);
        EXPECT_STREQ(path_join(dir, sizeof dir, j.name), j.expected) << j.dir << " + " << j.name;
    }
    // Six bytes hold "abc", the slash, one letter of the name and the terminator.
    char tight[6] = "abc";
    EXPECT_STREQ(path_join(tight, sizeof tight, "defgh"), "abc/d");

    // Backslashes become slashes and runs shrink to one, except that a leading run keeps two for a
    // server name. In the first case < and > turn into underscores, the final space goes and a
    // closing slash is added.
    struct Norm {
        const char* in;
        const char* out;
    } norms[] = {{"c:/x//y<1> ", "c:/x/y_1_/"},
                 {"c:\\x\\", "c:/x/"},
                 {"\\\\\\server\\a", "//server/a/"},
                 {"/home/a", "/home/a/"},
                 {"", "/"}};
    for (const Norm& n : norms) {
        char buf[32];
        std::strcpy(buf, n.in);
        path_normalise(buf, sizeof buf);
        EXPECT_STREQ(buf, n.out) << n.in;
    }

    const char* p = "a/b/";
    // A separator at the very end does not count, so the one at index 1 is found, not the one at
    // 3. Within a run the last is returned, index 4 below.
    EXPECT_EQ(path_last_separator(p), p + 1);
    const char* q = "x\\y\\\\z";
    EXPECT_EQ(path_last_separator(q), q + 4);
    EXPECT_EQ(path_last_separator("abc/"), nullptr);
    EXPECT_EQ(path_last_separator(""), nullptr);
    EXPECT_EQ(path_last_separator(static_cast<const char*>(nullptr)), nullptr);
}

TEST(DatasetName, FromPath) {
    // For most files the name is the last two folders, or the only one there is. A pdata path
    // joins the sample folder with the numbers before and after pdata, and a .dx file gives its
    // own name.
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"D:/ms/s1/run.d/Analysis.yep", "s1/run.d"},
        {"/data/s2/run/PeakList.csv", "s2/run"},
        {"run\\x.ascii", "run"},
        {"/data/sample/10/pdata/1/1r", "sample_10_1"},
        {"/data/set/spectrum.dx", "spectrum.dx"},
    };
    for (const Case& c : cases) {
        char out[64] = "";
        EXPECT_EQ(dataset_name_from_path(c.path, out, sizeof out), 0) << c.path;
        EXPECT_STREQ(out, c.name) << c.path;
    }
    char out[4] = "x";
    EXPECT_EQ(dataset_name_from_path(nullptr, out, sizeof out), -1);
    // A name too long for the buffer is cut and still counts as success: "long/run" leaves "lon"
    // in 4 bytes.
    EXPECT_EQ(dataset_name_from_path("/a/long/run/Analysis.x", out, sizeof out), 0);
    EXPECT_STREQ(out, "lon");
}

TEST_F(RegistryTest, PdfAndUrlAreHandedOverAsOneArgument) {
    ScopedEnv path("PATH", dir_.path().c_str());  // holds no xdg-open
    registry_reset_cache();
    EXPECT_EQ(pdf_reader_find(), 0);
    EXPECT_STREQ(pdf_open("a.pdf"), "Acrobat reader not found");
    EXPECT_STREQ(html_browser_path(), "");

    const std::string reader = write_stub(dir_, "reader");
    pdf_reader_set(reader.c_str());
    EXPECT_EQ(pdf_reader_find(), 1);
    // Passed through a shell, the quote would end the argument and the rest would run as a
    // command. The stub must receive the whole text as one argument.
    const char* tricky = "my file\"; touch pwned; \".pdf";
    EXPECT_EQ(pdf_open(tricky), nullptr);
    // The reader may still be running when pdf_open returns, so the test waits for the stub's
    // file.
    EXPECT_EQ(wait_for_file(reader + ".args"), std::string(tricky) + "\n");

    const std::string opener = write_stub(dir_, "xdg-open");
    // The stub has to be in the folder before the reset, so that the new search of PATH finds it.
    registry_reset_cache();
    EXPECT_EQ(std::string(html_browser_path()), opener);
    url_open("http://x/?a=1&b=\"$(id)\"");
    EXPECT_EQ(wait_for_file(opener + ".args"), "http://x/?a=1&b=\"$(id)\"\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.file("pwned")));
}

}  // namespace
