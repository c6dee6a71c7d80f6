/*
 * Exercises helpers that create, copy, list and remove files and directories, and a few that
 * split, clean and pad text. The file tests work on real files in a temp folder of their own and
 * check the return code, what is left on disk and, for some copies, the exact text on stdout. The
 * listing function is both a subject and a tool: the copy and remove tests use it to see what
 * remains, so a change in its order or matching shows up there too. In these checks file_exists
 * gives 0 for a present path and -1 for a missing one, while path_is_directory gives 1 for yes.
 */
#include "data/io_base_2.h"

#include "common/temp_dir.h"
#include "toolkit/l_proc_lib.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using vexa_test::read_file;
using vexa_test::TempDir;

namespace {

// The mask can only be read by setting it, so it is set to 0 and put back at once. Files created
// by another thread in between would get unmasked permissions.
mode_t current_umask() {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

// Keeps the permission and special bits and drops the file type. The zeroed struct makes a failed
// stat come out as mode 0.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// The count returned by the call is dropped here; error returns are checked on io_list_dir
// instead.
std::vector<std::string> list(const std::string& dir, const char* pattern, int flags, int maximum = 100) {
    std::vector<std::string> names;
    io_list_dir_pattern(dir.c_str(), pattern, &names, maximum, flags);
    return names;
}

using Names = std::vector<std::string>;

TEST(IoBase2Dirs, MakeDirsCreatesMissingParents) {
    TempDir tmp;
    const std::string a = tmp.file("a");
    ASSERT_EQ(::mkdir(a.c_str(), 0755), 0);
    const std::string abc = a + "/b/c";
    EXPECT_EQ(io_make_dirs(abc.c_str(), 0775), 0);
    EXPECT_EQ(path_is_directory(abc.c_str()), 1);
    // The process mask still applies: with a mask of 022 the directory ends up as 0755.
    EXPECT_EQ(mode_of(abc), 0775 & ~current_umask());
    EXPECT_EQ(io_make_dirs(abc.c_str(), 0775), 0);  // existing directory

    // Backslash and slash both separate directories, even mixed in one path.
    const std::string mixed = a + "\\x/y\\z";
    EXPECT_EQ(io_make_dirs(mixed.c_str(), 0775), 0);
    EXPECT_EQ(path_is_directory((a + "/x/y/z").c_str()), 1);

    const std::string file = tmp.write("f", "x");
    EXPECT_EQ(io_make_dirs(file.c_str(), 0775), -1);  // a file is no directory
    EXPECT_EQ(io_make_dirs((file + "/sub").c_str(), 0775), -1);
    EXPECT_EQ(io_make_dirs("", 0775), -1);
    EXPECT_EQ(io_make_dirs(nullptr, 0775), -1);
    // The whole path has more than 384 characters, and its last name alone exceeds the 255 bytes
    // that common file systems allow.
    const std::string too_long = tmp.path() + "/" + std::string(383, 'd');
    EXPECT_EQ(io_make_dirs(too_long.c_str(), 0775), -1);
    EXPECT_EQ(file_exists(too_long.c_str()), -1);
}

TEST(IoBase2Dirs, MakeParentDir) {
    TempDir tmp;
    const std::string f = tmp.file("p/q/data.txt");
    EXPECT_EQ(io_make_parent_dir(f.c_str()), 0);
    EXPECT_EQ(path_is_directory(tmp.file("p/q").c_str()), 1);
    EXPECT_EQ(file_exists(f.c_str()), -1);  // only the directory part
    EXPECT_EQ(io_make_parent_dir(f.c_str()), 0);
    // A name without a directory part leaves nothing to create, which counts as success.
    EXPECT_EQ(io_make_parent_dir("plain-name"), 0);
    EXPECT_EQ(io_make_parent_dir(nullptr), -1);
}

TEST(IoBase2Copy, CopiesContentWithPlainMode) {
    TempDir tmp;
    // Two full blocks of 65536 bytes and a rest of 18928, so the copy loop runs more than once and
    // ends on a partial block.
    std::string content(150000, '\0');
    // Steps of 7 run through all 256 byte values, zero included, so a copy that treated the
    // content as text would fail.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    const std::string src = tmp.write("src.bin", content);
    ASSERT_EQ(::chmod(src.c_str(), 0755), 0);
    const std::string dst = tmp.file("dst.bin");
    EXPECT_EQ(io_copy_file(src.c_str(), dst.c_str()), 150000 - 2 * 65536);  // bytes of the last block
    EXPECT_EQ(read_file(dst), content);
    EXPECT_EQ(mode_of(dst), 0644 & ~current_umask());  // never executable

    // an existing target is replaced
    tmp.write("old", "old content");
    // The new content is shorter than the old, so a target that was only overwritten from the
    // start would keep an old tail.
    EXPECT_EQ(io_copy_file(tmp.write("small", "abc").c_str(), tmp.file("old").c_str()), 3);
    EXPECT_EQ(read_file(tmp.file("old")), "abc");
    EXPECT_EQ(io_copy_file_to_dir(tmp.path().c_str(), tmp.path().c_str(), "small"), 0);  // same name
}

TEST(IoBase2Copy, SameFileIsLeftUntouched) {
    TempDir tmp;
    const std::string f = tmp.write("d/f.txt", "keep me");
    // Each spelling differs as text but leads to the same file, so comparing the path strings is
    // not enough. Opening the target for writing would empty the source.
    const std::string other_spellings[] = {tmp.file("d/./f.txt"), tmp.file("d/../d/f.txt"), tmp.file("d//f.txt"),
                                           tmp.path() + "\\d\\f.txt"};
    testing::internal::CaptureStdout();
    EXPECT_EQ(io_copy_file(f.c_str(), f.c_str()), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "source and target are identical\n" + f + "\n");
    for (const auto& other : other_spellings) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(io_copy_file(f.c_str(), other.c_str()), 0) << other;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(read_file(f), "keep me") << other;
    }
}

TEST(IoBase2Copy, EmptySourceAndFailures) {
    TempDir tmp;
    const std::string empty = tmp.write("empty", "");
    const std::string dst = tmp.file("copy");
    testing::internal::CaptureStdout();
    // The 1 is no byte count: the target is created with size 0 and the message reports the empty
    // source.
    EXPECT_EQ(io_copy_file(empty.c_str(), dst.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: 0 bytes read from " + empty + "\n");
    EXPECT_EQ(file_exists(dst.c_str()), 0);
    EXPECT_EQ(file_size(dst.c_str()), 0);

    // a read error is no end of file: -1, and the old target survives
    const std::string target = tmp.write("target", "old");
    testing::internal::CaptureStdout();
    // A directory can be opened for reading but not read, which gives a read error without special
    // permissions.
    EXPECT_EQ(io_copy_file(tmp.path().c_str(), target.c_str()), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(target), "old");

    EXPECT_EQ(io_copy_file(tmp.file("missing").c_str(), target.c_str()), -1);
    EXPECT_EQ(read_file(target), "old");
    // A plain copy does not create missing parent directories, unlike the list copy below.
    const std::string no_dir = tmp.file("no/such/dir/x");
    testing::internal::CaptureStdout();
    EXPECT_EQ(io_copy_file(target.c_str(), no_dir.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Creating " + no_dir + " failed\n");
    EXPECT_EQ(io_copy_file(nullptr, target.c_str()), -1);
    EXPECT_EQ(io_copy_file(target.c_str(), ""), -1);
    // no temporary files are left behind
    EXPECT_EQ(list(tmp.path(), "*tmp*", kListFiles), Names{});
}

TEST(IoBase2Copy, FileListWithAlternativesAndParameterFiles) {
    TempDir tmp;
    const std::string src = tmp.file("src");
    tmp.write("src/a", "A");
    tmp.write("src/b2", "B2");
    tmp.write("src/pdata/1/1r", "data");
    for (const char* n : {"proc", "procs", "title", "meta", "outd"}) tmp.write(std::string("src/pdata/1/") + n, n);
    // The list ends with a null pointer; the alternatives and the required flags are matched to it
    // by position.
    const char* names[] = {"a", "b", "c", nullptr};
    const char* alternatives[] = {nullptr, "b2", "c2"};
    const int required[] = {1, 1, 0};

    const std::string dst = tmp.file("out/new");
    testing::internal::CaptureStdout();
    // File a is copied, b is missing and replaced by b2, and c is missing together with c2 but not
    // required. The result is 1, and only the required b is reported.
    EXPECT_EQ(io_copy_file_list(src.c_str(), dst.c_str(), names, alternatives, required), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "copy of " + src + "/b to " + dst + " failed\n");
    // An alternative keeps its own name in the target.
    EXPECT_EQ(list(dst, "*", kListFiles), (Names{"a", "b2"}));

    const char* alt_missing[] = {nullptr, "b3", nullptr};
    testing::internal::CaptureStdout();
    // Now the required b has neither itself nor its alternative b3, which turns the result into
    // -1.
    EXPECT_EQ(io_copy_file_list(src.c_str(), dst.c_str(), names, alt_missing, required), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("alternative copy of " + src + "/b3 to " + dst + " failed\n"), std::string::npos);
    // Without the required flags, missing files still give 1 rather than -1.
    EXPECT_EQ(io_copy_file_list(src.c_str(), dst.c_str(), names, nullptr, nullptr), 1);  // silent

    const std::string blocked = tmp.write("file", "x") + "/sub";
    testing::internal::CaptureStdout();
    EXPECT_EQ(io_copy_file_list(src.c_str(), blocked.c_str(), names, nullptr, nullptr), -2);
    // 509 is octal 0775 printed in decimal: 7 * 64 + 7 * 8 + 5.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't create " + blocked + " with access 509\n");

    const std::string par1 = tmp.file("par1");
    const std::string par2 = tmp.file("par2");
    io_copy_par_files(tmp.file("src/pdata/1/1r").c_str(), par1.c_str(), 1);
    EXPECT_EQ(list(par1, "*", kListFiles), (Names{"proc", "procs", "title"}));
    // There is no 2rr in the source; only the directory part of the path counts. The last argument
    // 2 adds meta and outd to the three files copied for 1.
    io_copy_par_files(tmp.file("src/pdata/1/2rr").c_str(), par2.c_str(), 2);
    EXPECT_EQ(list(par2, "*", kListFiles), (Names{"meta", "outd", "proc", "procs", "title"}));

    const std::string flat = tmp.file("flat");
    ASSERT_EQ(io_make_dirs(flat.c_str(), 0775), 0);
    EXPECT_EQ(io_copy_dir_files(src.c_str(), flat.c_str()), 0);
    EXPECT_EQ(list(flat, "*", kListFiles | kListDirectories), (Names{"a", "b2"}));  // no sub-directories
    // The target directory must already exist here; it is not created.
    EXPECT_EQ(io_copy_dir_files(src.c_str(), tmp.file("absent").c_str()), -1);
}

TEST(IoBase2List, FlagsPatternsAndLimits) {
    TempDir tmp;
    for (const char* n : {"b.fb", "A.FB", "c.txt", "1r"}) tmp.write(n, "x");
    ASSERT_EQ(::mkdir(tmp.file("pdata").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(tmp.file("Zdir").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(tmp.file("pdata").c_str(), tmp.file("link").c_str()), 0);

    // Matching ignores case, so *.fb also finds A.FB, and *.* accepts names without a dot such as
    // 1r. The order goes by character code: digits, then capitals, then small letters. A link to a
    // directory is listed as a directory.
    struct Case {
        const char* pattern;
        int flags;
        Names names;
    };
    for (const Case& c : {Case{"*", kListFiles, {"1r", "A.FB", "b.fb", "c.txt"}},
                          Case{"*", kListDirectories, {"Zdir", "link", "pdata"}},
                          Case{"*", 3, {"1r", "A.FB", "Zdir", "b.fb", "c.txt", "link", "pdata"}},
                          Case{"*.fb", kListFiles, {"A.FB", "b.fb"}}, Case{"?r", 3, {"1r"}},
                          Case{"*.*", kListFiles, {"1r", "A.FB", "b.fb", "c.txt"}}, Case{"x*", 3, {}}}) {
        EXPECT_EQ(list(tmp.path(), c.pattern, c.flags), c.names) << c.pattern << " " << c.flags;
    }
    // without a pattern the directory text is the search text
    EXPECT_EQ(list(tmp.path() + "/*.txt", nullptr, kListFiles), Names{"c.txt"});

    // the C form: pointers into the caller's buffer, null-ended, bounded
    char buffer[64];
    // One slot more than the limit of 7, because the list is closed with a null pointer.
    char* names[8];
    EXPECT_EQ(io_list_dir(tmp.path().c_str(), names, 7, buffer, sizeof buffer, 3), 7);
    EXPECT_STREQ(names[0], "1r");
    EXPECT_STREQ(names[6], "pdata");
    EXPECT_EQ(names[7], nullptr);
    EXPECT_EQ(io_list_dir(tmp.path().c_str(), names, 2, buffer, sizeof buffer, 3), 2);
    EXPECT_STREQ(names[1], "A.FB");
    EXPECT_EQ(names[2], nullptr);
    char small[10];  // room for "1r" (4) and "A.FB" (6) only
    EXPECT_EQ(io_list_dir(tmp.path().c_str(), names, 7, small, sizeof small, 3), 2);
    // Flag 1 counts the four plain files; the directories and the link to one are left out.
    EXPECT_EQ(io_list_dir(tmp.path().c_str(), nullptr, 7, nullptr, 0, 1), 4);  // count only

    EXPECT_EQ(io_list_dir(nullptr, names, 7, buffer, sizeof buffer, 3), -1);
    EXPECT_EQ(io_list_dir(tmp.file("missing").c_str(), names, 7, buffer, sizeof buffer, 3), -1);
}

TEST(IoBase2Remove, TreeNeverFollowsLinksOut) {
    TempDir tmp;
    const std::string outside_file = tmp.write("outside/keep.txt", "keep");
    tmp.write("tree/a.txt", "a");
    tmp.write("tree/sub/b.txt", "b");
    tmp.write("tree/sub/deeper/c.txt", "c");
    // Links to a directory and to a file, at different depths. Removal must take away the links
    // themselves, since following dirlink would delete keep.txt.
    ASSERT_EQ(::symlink(tmp.file("outside").c_str(), tmp.file("tree/sub/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink(outside_file.c_str(), tmp.file("tree/filelink").c_str()), 0);

    // A trailing slash on the tree is accepted.
    EXPECT_EQ(io_remove_tree(tmp.file("tree/").c_str()), 0);
    EXPECT_EQ(file_exists(tmp.file("tree").c_str()), -1);
    EXPECT_EQ(read_file(outside_file), "keep");

    // a link given as the tree is removed itself
    ASSERT_EQ(::symlink(tmp.file("outside").c_str(), tmp.file("toplink").c_str()), 0);
    EXPECT_EQ(io_remove_tree(tmp.file("toplink").c_str()), 0);
    EXPECT_EQ(read_file(outside_file), "keep");

    EXPECT_EQ(io_remove_tree(tmp.file("missing").c_str()), -1);
    EXPECT_EQ(io_remove_tree(""), -1);
    EXPECT_EQ(io_remove_tree(nullptr), -1);
}

TEST(IoBase2Remove, ClearDirAndMatchingFiles) {
    TempDir tmp;
    for (const char* n : {"d/x.tmp", "d/y.TMP", "d/keep.txt", "d/sub/z.tmp"}) tmp.write(n, "x");
    const std::string d = tmp.file("d");
    // Matching ignores case here too, so y.TMP goes as well, while z.tmp in the sub-directory
    // stays.
    io_remove_files_matching(d.c_str(), "*.tmp");
    EXPECT_EQ(list(d, "*", 3), (Names{"keep.txt", "sub"}));
    EXPECT_EQ(read_file(tmp.file("d/sub/z.tmp")), "x");

    EXPECT_EQ(io_clear_dir(d.c_str()), 0);
    EXPECT_EQ(list(d, "*", 3), Names{"sub"});
    EXPECT_EQ(read_file(tmp.file("d/sub/z.tmp")), "x");  // not recursive
    // A missing directory counts as already cleared, whereas io_remove_tree reports -1 for one.
    EXPECT_EQ(io_clear_dir(tmp.file("missing").c_str()), 0);
    EXPECT_EQ(io_clear_dir(""), -1);
}

TEST(IoBase2Text, SplitCleanBlankAndPad) {
    struct Split {
        const char* path;
        const char* dir;
        const char* name;
    };
    // Without a separator the directory is a dot, but for a file in the root it is empty.
    // Backslashes in the directory part come out as slashes.
    for (const Split& c : {Split{"spec", ".", "spec"}, Split{"x/y\\z", "x/y", "z"}, Split{"a\\b/c", "a/b", "c"},
                           Split{"/c", "", "c"}, Split{"d/", "d", ""}}) {
        char dir[16], name[16];
        path_split_default(c.path, dir, sizeof dir, name, sizeof name);
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
    }
    // Four bytes hold three characters and the closing zero, so the directory is cut. The name may
    // be left out with null and size 0.
    char cut[4];
    path_split_default("abcdef/g", cut, sizeof cut, nullptr, 0);
    EXPECT_STREQ(cut, "abc");

    struct Clean {
        const char* in;
        const char* out;
    };
    // Text from # on is dropped, control and non-ASCII bytes turn into blanks, and both ends are
    // trimmed. The literal is split after \xe4 because the following b would otherwise be read as
    // another hex digit.
    for (const Clean& c : {Clean{"  NAME = 5 # c", "NAME = 5"}, Clean{"\t\r\n", ""}, Clean{"a\tb\r\n", "a b"},
                           Clean{"# only comment", ""}, Clean{"x#y", "x"}, Clean{"\xe4" "b\xe4 ", "b"}, Clean{"", ""}}) {
        char buf[32];
        // The functions change the text in place, so each literal is copied into a writable buffer
        // first.
        std::strcpy(buf, c.in);
        str_clean_line(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    // Here only the end is trimmed, and never the first character: three blanks leave one.
    for (const Clean& c : {Clean{"a\tb  ", "a b"}, Clean{"   ", " "}, Clean{"x\xe9y\n", "x y"}, Clean{"", ""}}) {
        char buf[32];
        std::strcpy(buf, c.in);
        str_blank_controls(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }

    struct Pad {
        const char* text;
        int before, after;
        const char* out;
    };
    // Both numbers are total widths, not counts of blanks. For ab with 5 and 8, three blanks bring
    // the text to 5 columns and three more bring the line to 8. Longer text is not cut.
    for (const Pad& c : {Pad{"ab", 5, 8, "   ab   "}, Pad{"abcdef", 3, 4, "abcdef"}, Pad{"ab", 0, 4, "ab  "},
                         Pad{"", 2, 0, "  "}}) {
        char* data = nullptr;
        std::size_t size = 0;
        std::FILE* s = ::open_memstream(&data, &size);
        ASSERT_TRUE(s);
        io_print_padded(s, c.text, c.before, c.after);
        // Closing the stream brings data and size up to date, so it must come before the
        // comparison; the buffer is then the caller's to free.
        std::fclose(s);
        EXPECT_EQ(std::string(data, size), c.out) << c.text;
        std::free(data);
    }
}

}  // namespace
