/*
 * Tests the file searches: wildcard patterns, exact names, folder scans and first-line matches,
 * with two text helpers for splitting patterns and replacing text. The fixture builds a small file
 * tree in a temporary folder and points the home folder there too, so session files land inside
 * it. Most tests add matching files beside near misses and compare the paths found with those that
 * were created. Searches that write a result file put the pattern on its first line, marked with
 * #, and the paths found after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "common/temp_dir.h"
#include "toolkit/registry.h"
#include "vuvod/fselect.h"

namespace fs = std::filesystem;
using vexa_test::read_file;

namespace {

// A private home (so the session folder is a temporary one) and a tree of
// files under root().
class FileSearchTest : public ::testing::Test {
protected:
    // The environment is changed in the initialiser list, before the body runs. The cache is reset
    // last, so that nothing remembered from an earlier home folder is used.
    FileSearchTest()
        : env_home_("ANALYSIS_HOME_D", dir_.file("home").c_str()),
          env_drive_("HOMEDRIVE", nullptr),
          env_path_("HOMEPATH", nullptr) {
        fs::create_directories(dir_.file("home"));
        registry_reset_cache();
    }
    // The body runs before the members are destroyed, so the cache is emptied first; then the
    // environment guards go, and the temporary folder last.
    ~FileSearchTest() override { registry_reset_cache(); }

    std::string root() const { return dir_.file("tree"); }
    // Returns the full path, in the form the searches are expected to report. The content is a
    // single "x", as most tests look at names only.
    std::string add(const std::string& relative) const {
        return dir_.write("tree/" + relative, "x");
    }
    std::string session_file(const std::string& name) const {
        return dir_.file("home/MO_SESSION/" + name);
    }
    // Search through a result file; returns the count and the found lines.
    int search(std::string pattern, int kind, std::vector<std::string>* lines,
               std::string* first = nullptr) const {
        const std::string result = dir_.file("result.txt");
        // The search takes a writable pattern, which is why this helper receives its string by
        // value and the caller's text stays as it was.
        const int n = wildcard_file_search(pattern.data(), result.c_str(),
                                           dir_.file("result.err").c_str(), kind);
        lines->clear();
        std::string text = read_file(result);
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at);
            // The header is recognised by its position at offset 0, not by its #. Without a place
            // to store it, it is dropped and never counted as a path.
            if (at == 0 && first)
                *first = line;
            else if (at != 0)
                lines->push_back(line);
            at = end + 1;
        }
        // Sorted so that the tests do not depend on the order in which folders are read; expected
        // lists must be in byte order as well.
        std::sort(lines->begin(), lines->end());
        return n;
    }

    // Must stay declared before the environment guards, because their initialisers use it and
    // members are built in order of declaration.
    vexa_test::TempDir dir_;

private:
    vexa_test::ScopedEnv env_home_, env_drive_, env_path_;
};

TEST_F(FileSearchTest, DataFilesOfDataTreePattern) {
    const std::string a = add("data/guest/nmr/glu/1/pdata/1/1r");
    const std::string b = add("data/anna/nmr/ala/1/pdata/1/1r");
    add("data/anna/nmr/ala/2/pdata/1/1r");      // other experiment
    add("data/anna/nmr/cosy/1/pdata/1/2rr");    // other data file
    add("data/anna/other/ala/1/pdata/1/1r");    // other spectroscopy folder
    std::vector<std::string> lines;
    std::string first;
    const std::string pattern = root() + "/data/*/nmr/*/1/pdata/1/1r";
    EXPECT_EQ(2, search(pattern, kSearchKind1D, &lines, &first));
    // For this kind the header holds the folder pattern without its last component, 1r.
    EXPECT_EQ("#" + root() + "/data/*/nmr/*/1/pdata/1", first);
    // The order is b, a because "anna" sorts before "guest".
    EXPECT_EQ((std::vector<std::string>{b, a}), lines);

    // Kind 2 looks for 2rr below the same folders.
    EXPECT_EQ(1, search(root() + "/data/*/nmr/*/1/pdata/1/whatever", kSearchKind2D, &lines));
    EXPECT_EQ(std::vector<std::string>{root() + "/data/anna/nmr/cosy/1/pdata/1/2rr"}, lines);
}

TEST_F(FileSearchTest, AnyKindPatterns) {
    const std::string top = add("runs/Analysis.ascii");
    const std::string deep = add("runs/a/b/c/Analysis.ascii");
    add("runs/a/other.ascii");
    std::vector<std::string> lines;
    // A name ending in Analysis.ascii is found at any depth.
    EXPECT_EQ(2, search(root() + "/runs/Analysis.ascii", kSearchKindAny, &lines));
    // The upper file comes first because a capital A sorts before a small a in byte order.
    EXPECT_EQ((std::vector<std::string>{top, deep}), lines);
    // .cdf names: equal in lower case, or contained after a leading '*'.
    const std::string c1 = add("ms/x/RUN1.CDF");
    const std::string c2 = add("ms/y/run2.cdf");
    // The plain name is compared without case, so run1.cdf finds RUN1.CDF one folder further down.
    EXPECT_EQ(1, search(root() + "/ms/run1.cdf", kSearchKindAny, &lines));
    EXPECT_EQ(std::vector<std::string>{c1}, lines);
    // After a leading * the rest, ".cdf", must occur as written, so RUN1.CDF is not found this
    // time.
    EXPECT_EQ(1, search(root() + "/ms/*.cdf", kSearchKindAny, &lines));
    EXPECT_EQ(std::vector<std::string>{c2}, lines);

    // Only the last component holds a wildcard: that folder, no recursion.
    const std::string t1 = add("dir/a.txt");
    add("dir/sub/b.txt");
    add("dir/c.dat");
    EXPECT_EQ(1, search(root() + "/dir/*.txt", kSearchKindAny, &lines));
    EXPECT_EQ(std::vector<std::string>{t1}, lines);
    // Wildcards in folder components are expanded level by level; "\" is
    // accepted and doubled separators are reduced.
    const std::string m1 = add("mols/c1/x.mol");
    const std::string m2 = add("mols/c2/y.mol");
    add("mols/c2/deeper/z.mol");
    EXPECT_EQ(2, search(root() + "\\mols//c?\\*.mol", kSearchKindAny, &lines));
    EXPECT_EQ((std::vector<std::string>{m1, m2}), lines);
    // No match and a missing folder find nothing.
    EXPECT_EQ(0, search(root() + "/nothing/*/x", kSearchKindAny, &lines));
    EXPECT_TRUE(lines.empty());
}

TEST_F(FileSearchTest, OldResultThatCannotBeRemoved) {
    // A non-empty folder in place of the result file cannot be removed.
    dir_.write("result.txt/keep", "");
    std::string pattern = root() + "/*";
    EXPECT_EQ(-1, wildcard_file_search(pattern.data(), dir_.file("result.txt").c_str(),
                                       nullptr, kSearchKindAny));
    // The error file goes before every search.
    const std::string err = dir_.write("old.err", "x");
    // Nothing was added to the tree, so 0 means that the search ran and found nothing, unlike the
    // -1 above.
    EXPECT_EQ(0, wildcard_file_search(pattern.data(), dir_.file("r2").c_str(), err.c_str(),
                                      kSearchKindAny));
    EXPECT_FALSE(fs::exists(err));
}

TEST_F(FileSearchTest, SearchFilesToListWritesSessionFile) {
    std::vector<std::string> want;
    for (int i = 0; i < 25; ++i) {
        char name[32];
        // Two digits keep text order equal to number order, c02 before c10. The list is compared
        // without sorting, so the search itself must deliver the first ten in order.
        std::snprintf(name, sizeof name, "c%02d/m.mol", i);
        want.push_back(add(name));
    }
    add("c00/m.txt");
    const std::string pattern = root() + "/*/*.mol";
    // One entry more than the limit, for the null pointer that ends the list.
    char* list[11];
    std::vector<char> buffer(10 * kSearchPathSize);
    EXPECT_EQ(10, search_files_to_list(pattern.c_str(), list, buffer.data(), 10));
    EXPECT_EQ(nullptr, list[10]);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(want[i], list[i]);

    const std::string text = read_file(session_file("filesearch"));
    // Here the header holds the whole pattern, including its last component.
    EXPECT_EQ(0u, text.find("#" + pattern + "\n"));
    // The session file has the 25th path too; the limit of ten applies to the list only.
    EXPECT_NE(std::string::npos, text.find(want[24] + "\n"));
}

TEST_F(FileSearchTest, SearchFilesToListKeepsUsablePathsOnly) {
    // A path of more than 191 characters is found but left out of the list;
    // bytes of non-ASCII names survive.
    const std::string longer = add(std::string(120, 'a') + "/" + std::string(80, 'b') + ".mol");
    const std::string accent = add("r\xc3\xa9sum\xc3\xa9.mol");
    char* list[5];
    std::vector<char> buffer(4 * kSearchPathSize);
    ASSERT_GT(longer.size(), 191u);
    EXPECT_EQ(1, search_files_to_list((root() + "/*.mol").c_str(), list, buffer.data(), 4));
    EXPECT_EQ(accent, list[0]);
    // A count of 0 must also clear the entry left by the previous call.
    EXPECT_EQ(0, search_files_to_list((root() + "/*/*.mol").c_str(), list, buffer.data(), 4));
    EXPECT_EQ(nullptr, list[0]);
    EXPECT_NE(std::string::npos, read_file(session_file("filesearch")).find(longer));

    // Relative patterns are searched from the current folder.
    vexa_test::ScopedCwd cwd(root());
    EXPECT_EQ(1, search_files_to_list("*.mol", list, buffer.data(), 4));
    // The pattern was relative, yet the path comes back in full, the same as the one add returned.
    EXPECT_EQ(accent, list[0]);
}

TEST_F(FileSearchTest, SearchFilesToListFailures) {
    char* list[3] = {nullptr, nullptr, nullptr};
    char buffer[2 * kSearchPathSize];
    // Holds a non-null pointer so that the failing call can be seen to clear the list.
    list[0] = buffer;
    EXPECT_EQ(-1, search_files_to_list(nullptr, list, buffer, 2));
    EXPECT_EQ(nullptr, list[0]);
    EXPECT_EQ(-1, search_files_to_list("", list, buffer, 2));
    EXPECT_EQ(-1, search_files_to_list("/x/*", nullptr, buffer, 2));

    // A result that cannot be replaced gives -1, never the old results.
    add("a.mol");
    // A folder with content takes the place of the session file, so the old result cannot be
    // removed.
    dir_.write("home/MO_SESSION/filesearch/stale", "");
    EXPECT_EQ(-1, search_files_to_list((root() + "/*.mol").c_str(), list, buffer, 2));
    EXPECT_EQ(nullptr, list[0]);
}

TEST(SplitAtWildcard, HeadAndTail) {
    struct Case {
        const char *pattern, *head, *tail;
        int result;
    } cases[] = {
        {"/data/*/nmr/x", "/data", "*/nmr/x", 1},
        {"c:\\data\\us?r\\nmr", "c:\\data", "us?r\\nmr", 1},
        {"/*.mol", "", "*.mol", 1},
        {"*x/y", "", "*x/y", 1},
        {"/data/nmr", "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        // Both start with a text, so the case without a wildcard passes only if head and tail are
        // emptied.
        char head[kSearchPathSize] = "old", tail[kSearchPathSize] = "old";
        EXPECT_EQ(c.result, split_at_wildcard(c.pattern, head, tail));
        EXPECT_STREQ(c.head, head);
        EXPECT_STREQ(c.tail, tail);
    }
}

TEST_F(FileSearchTest, ExactNameSearchSurvivesLinkLoops) {
    const std::string a = add("a/peaks.txt");
    const std::string b = add("a/b/PEAKS.TXT");
    add("a/b/peaks.txt.old");
    // The link a/b/up leads back to a, so a/b/up/b/up and so on has no end. Following it would
    // also count the same files again.
    fs::create_directory_symlink(root() + "/a", root() + "/a/b/up");
    std::FILE* out = std::tmpfile();
    ASSERT_NE(nullptr, out);
    // The list of names ends with a null pointer, as no length is passed.
    const char* names[] = {"peaks.txt", nullptr};
    // Case is ignored, so both spellings count, but peaks.txt.old does not.
    EXPECT_EQ(2, exact_name_search(out, root().c_str(), names));
    const char* star[] = {"*.old", nullptr};
    EXPECT_EQ(1, exact_name_search(out, root().c_str(), star));
    std::fclose(out);
}

TEST_F(FileSearchTest, DirectoryScans) {
    const std::string lower = add("s/x/title");
    const std::string capital = add("s/y/z/Title");
    const std::string upper = add("s/y/TITLE");
    add("s/y/1r.cpr");
    fs::create_directory_symlink(root() + "/s", root() + "/s/y/loop");
    std::vector<std::string> list;
    // The path ends with the name as given, in lower case, or with a
    // capital first letter; the root is the text before the first wildcard.
    EXPECT_EQ(2, scan_matching_files((root() + "/s/*").c_str(), "title", list));
    std::sort(list.begin(), list.end());
    EXPECT_EQ((std::vector<std::string>{lower, capital}), list);
    // For "TITLE" the accepted forms are TITLE and title. Title is left out, because only the
    // first letter is changed for the capital form and the rest stays as given.
    EXPECT_EQ(2, scan_directory_files((root() + "/s").c_str(), "TITLE", list));
    std::sort(list.begin(), list.end());
    EXPECT_EQ((std::vector<std::string>{lower, upper}), list);
    // The four are the three title files and 1r.cpr, each counted once in spite of the loop link.
    // The slash at the end of the root makes no difference.
    EXPECT_EQ(4, scan_directory_files((root() + "/s/").c_str(), "*", list));
    // A missing folder is an empty result, while a null root or an empty name is an error. The
    // list, which held four paths before, must be empty in the end.
    EXPECT_EQ(0, scan_directory_files(dir_.file("missing").c_str(), "*", list));
    EXPECT_EQ(-1, scan_directory_files(nullptr, "*", list));
    EXPECT_EQ(-1, scan_directory_files(root().c_str(), "", list));
    EXPECT_TRUE(list.empty());
}

}  // namespace

namespace {

TEST_F(FileSearchTest, PatternsAreFileNamePatternsOnly) {
    // Shell syntax in a pattern is matched as plain text: nothing runs.
    const std::string odd = add("q/$(touch x);`touch y`.txt");
    std::vector<std::string> lines;
    {
        // Commands, if run, would create x, y and z in the current folder, so it is set to a known
        // place that is checked below.
        vexa_test::ScopedCwd cwd(dir_.path());
        EXPECT_EQ(1, search(root() + "/q/$(touch x);`touch y`*", kSearchKindAny, &lines));
        EXPECT_EQ(std::vector<std::string>{odd}, lines);
        // The whole text after the * belongs to the name, so only a file ending in ";touch z"
        // would match.
        EXPECT_EQ(0, search(root() + "/q/*;touch z", kSearchKindAny, &lines));
    }
    for (const char* name : {"x", "y", "z"}) {
        EXPECT_FALSE(fs::exists(dir_.file(name))) << name;
        EXPECT_FALSE(fs::exists(root() + "/q/" + name)) << name;
    }
}

}  // namespace

namespace {

TEST_F(FileSearchTest, FoldersHoldingAFileAreListedOnce) {
    add("h/a/1r");
    // Both 1r and x1r end with the name searched for, so folder a matches twice and must still
    // appear once.
    add("h/a/x1r");  // a second match in the same folder
    add("h/b/c/1r");
    add("h/b/other");
    fs::create_directory_symlink(root() + "/h", root() + "/h/b/loop");
    std::vector<std::string> list;
    EXPECT_EQ(2, scan_folders_holding_file((root() + "/h/*").c_str(), "1r", list));
    std::sort(list.begin(), list.end());
    EXPECT_EQ((std::vector<std::string>{root() + "/h/a", root() + "/h/b/c"}), list);
    // With "*" every folder that holds a file, each once.
    EXPECT_EQ(3, scan_folders_holding_file((root() + "/h").c_str(), "*", list));
    EXPECT_EQ(-1, scan_folders_holding_file(nullptr, "1r", list));
}

TEST_F(FileSearchTest, FilesWhoseFirstLineHoldsTheText) {
    const std::string hit = dir_.write("tree/f/a.txt", "##KNOWLEDGE base\nrest\n");
    // The text on the second line does not count. In c.txt below it stands in the first line,
    // though not at its start, and that is enough.
    dir_.write("tree/f/b.txt", "other\n##KNOWLEDGE on line two\n");
    const std::string deep = dir_.write("tree/f/d/c.txt", "x ##KNOWLEDGE\n");
    char* list[4] = {};
    char buffer[3 * kSearchPathSize];
    EXPECT_EQ(2, find_files_with_first_line((root() + "/f/*").c_str(), "##KNOWLEDGE", list, buffer, 3));
    std::vector<std::string> got{list[0], list[1]};
    std::sort(got.begin(), got.end());
    EXPECT_EQ((std::vector<std::string>{hit, deep}), got);
    EXPECT_EQ(nullptr, list[2]);
    // With a limit of 1 the search returns one path, whichever comes first, and the null pointer
    // moves up to list[1].
    EXPECT_EQ(1, find_files_with_first_line((root() + "/f").c_str(), "##KNOWLEDGE", list, buffer, 1));
    EXPECT_EQ(nullptr, list[1]);
}

TEST_F(FileSearchTest, ExactNameTreeFindsEveryDepthAndSkipsUnreadableFolders) {
    const std::string a = add("e/Analysis.ascii");
    const std::string b = add("e/r1/r2/r3/Analysis.ascii");
    add("e/shut/Analysis.ascii");
    fs::permissions(root() + "/e/shut", fs::perms::none);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(nullptr, out);
    const char* names[] = {"Analysis.ascii", nullptr};
    const int found = exact_name_search_tree(out, (root() + "/e").c_str(), names);
    // The rights are given back before the check, so that the temporary folder can be removed.
    fs::permissions(root() + "/e/shut", fs::perms::owner_all);
    // The superuser can read the closed folder and would find a third file, so the count is
    // checked for other users only.
    if (::geteuid() != 0) EXPECT_EQ(2, found);
    std::fclose(out);
}

TEST(StringReplaceAll, EveryOccurrenceAndNeverPastTheBuffer) {
    char text[16] = "a-b-c";
    // The replacement contains the text searched for, but inserted text is not scanned again: two
    // hits give "a+-b+-c".
    EXPECT_EQ(2, string_replace_all(text, sizeof text, "-", "+-"));
    EXPECT_STREQ("a+-b+-c", text);
    char small[8] = "aaaa";
    // The result would need 8 characters and a terminator, 9 bytes in a buffer of 8. The text is
    // then left untouched, not replaced in part.
    EXPECT_EQ(-1, string_replace_all(small, sizeof small, "a", "bb"));  // 8 characters do not fit
    EXPECT_STREQ("aaaa", small);
    std::string s = "xx";
    EXPECT_EQ(2, string_replace_all(s, "x", "xx"));  // no endless loop on a replacement holding the text
    EXPECT_EQ("xxxx", s);
}

}  // namespace
