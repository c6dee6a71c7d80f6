/*
 * Most checks run the library's C-style helpers over tables of small inputs and compare the result
 * together with the buffer that was filled. They cover bit masks, files, spectrum file names,
 * paths, strings, memory, array statistics, neighbour offset lists, search patterns and numbers.
 * Tests that need files make their own temporary directory, so they do not depend on each other.
 * Answers follow two conventions that are easy to mix up: predicates give 1 or 0, while file
 * operations give 0 for success and -1 for failure. The random generator and the stopwatch keep
 * state between calls, so each is seeded or started before use.
 */
#include "toolkit/l_proc_lib.h"

#include "common/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

using vexa_test::TempDir;

namespace {

// bit_first_set counts from 1 and keeps 0 for an empty mask: 8 has only bit 3 and gives 4, and 6
// gives 2 because the lowest set bit counts. The other functions number bits from 0.
TEST(LProcBits, MasksAndArrays) {
    struct Case {
        std::uint32_t mask;
        int first;
    };
    for (const Case& c : {Case{0, 0}, Case{8, 4}, Case{1, 1}, Case{6, 2}, Case{0x80000000u, 32}})
        EXPECT_EQ(bit_first_set(c.mask), c.first) << c.mask;

    std::uint32_t m = 0;
    bit_set(31, &m);
    bit_set(0, &m);
    bit_set(32, &m);   // outside the word: ignored
    bit_set(-1, &m);
    EXPECT_EQ(m, 0x80000001u);
    EXPECT_EQ(bit_test(31, m), 1);
    // Testing a bit outside the word gives 0, in line with bit_set, which ignores such numbers.
    EXPECT_EQ(bit_test(40, m), 0);
    bit_clear(0, &m);
    EXPECT_EQ(m, 0x80000000u);

    std::uint32_t a[3] = {0, 0, 0};
    std::uint32_t b[3] = {0, 0, 0};
    bitarr_set(37, a);  // word 1, bit 5
    EXPECT_EQ(a[1], 1u << 5);
    EXPECT_EQ(bitarr_test(37, a), 1);
    // 69 is word 2, bit 5: the same bit as in a but in another word, so the arrays do not meet
    // until bit 37 is toggled on in b.
    bitarr_set(69, b);
    EXPECT_EQ(bitarr_intersects(a, b, sizeof a), 0);
    bitarr_toggle(37, b);
    EXPECT_EQ(bitarr_intersects(a, b, sizeof a), 1);
    // The last argument counts bytes, not words or bits.
    EXPECT_EQ(bitarr_intersects(a, b, 4), 0);  // only word 0 compared
    bitarr_clear(37, a);
    EXPECT_EQ(bitarr_test(37, a), 0);
}

// file_exists answers 0 for a present file and -1 otherwise, so its result must not be used as a
// truth value. path_is_directory has three answers: 1, 0, and -1 when there is nothing at the
// path.
TEST(LProcFiles, ExistsDirectoryAndSize) {
    TempDir tmp;
    const std::string f = tmp.write("f.txt", "12345");
    tmp.write("lib.sdf", "x");
    struct Case {
        const char* path;
        int exists;
        int is_dir;
        // -2 marks a size that is not checked, as the size of a directory depends on the file
        // system.
        std::int64_t size;
    };
    const std::string missing = tmp.file("nope");
    // The name means record 12 inside lib.sdf. No file has this full name, so file_exists fails
    // while file_exists_sdf looks for the part before the colon.
    const std::string sdf = tmp.file("lib.sdf:12");
    for (const Case& c : {Case{f.c_str(), 0, 0, 5}, Case{tmp.path().c_str(), 0, 1, -2},
                          Case{missing.c_str(), -1, -1, -1}, Case{"", -1, -1, -1}, Case{nullptr, -1, -1, -1}}) {
        const char* p = c.path ? c.path : "(null)";
        EXPECT_EQ(file_exists(c.path), c.exists) << p;
        EXPECT_EQ(path_is_directory(c.path), c.is_dir) << p;
        if (c.size != -2) {
            EXPECT_EQ(file_size(c.path), c.size) << p;
        }
    }
    EXPECT_EQ(file_exists(sdf.c_str()), -1);
    EXPECT_EQ(file_exists_sdf(sdf.c_str()), 0);
    EXPECT_EQ(file_exists_sdf(missing.c_str()), -1);
}

TEST(LProcFiles, RenameReplacesTargetAndFailedRenameKeepsIt) {
    TempDir tmp;
    const std::string a = tmp.write("a", "new");
    const std::string b = tmp.write("b", "old");
    // The failing call comes first, while b still has its old text, to show that the target is not
    // removed before the rename is known to work.
    EXPECT_EQ(file_rename(tmp.file("missing").c_str(), b.c_str()), -1);
    EXPECT_EQ(vexa_test::read_file(b), "old");
    EXPECT_EQ(file_rename(a.c_str(), b.c_str()), 0);
    EXPECT_EQ(vexa_test::read_file(b), "new");
    EXPECT_EQ(file_exists(a.c_str()), -1);
    EXPECT_EQ(file_rename(nullptr, b.c_str()), -1);
    EXPECT_EQ(file_rename(b.c_str(), ""), -1);
}

TEST(LProcFiles, ReadAllAndTouch) {
    TempDir tmp;
    // The explicit length is needed because the text contains a zero byte, at which a plain
    // literal would end.
    const std::string f = tmp.write("f", std::string("ab\0c", 4));
    std::size_t n = 0;
    auto buf = file_read_all(f.c_str(), &n);
    ASSERT_TRUE(buf);
    EXPECT_EQ(n, 4u);
    // Five bytes are compared though n is 4: the buffer carries a terminating zero that the size
    // does not count.
    EXPECT_EQ(std::memcmp(buf.get(), "ab\0c\0", 5), 0);
    // An empty file gives no buffer, just like a missing one, so a null result alone does not mean
    // a read error.
    EXPECT_FALSE(file_read_all(tmp.write("empty", "").c_str()));
    EXPECT_FALSE(file_read_all(tmp.file("missing").c_str()));
    EXPECT_FALSE(file_read_all(nullptr));

    // The times are put far into the past, so the effect of file_touch shows at once without
    // waiting for the clock.
    struct timespec old_times[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), old_times, 0), 0);
    EXPECT_EQ(file_touch(f.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_GT(st.st_mtime, 1000);
    EXPECT_EQ(file_touch(tmp.file("missing").c_str()), -1);
}

TEST(LProcFiles, StreamLinesAndTaggedFormat) {
    TempDir tmp;
    const std::string f = tmp.write("t", "$##051206\r\nabcdefghij\nlast");
    std::FILE* s = std::fopen(f.c_str(), "r");
    ASSERT_TRUE(s);
    // With null text the tag is read from the stream, which must be left where it was so that the
    // caller can read the file from its first line.
    EXPECT_EQ(is_tagged_format(s, nullptr), 1);
    EXPECT_EQ(std::ftell(s), 0);  // position back at the start
    EXPECT_EQ(is_tagged_format(nullptr, "$##980301"), 1);
    // A given text is judged in place of the stream: s is tagged, yet "##" without the "$" is
    // refused.
    EXPECT_EQ(is_tagged_format(s, "##"), 0);

    // Six bytes hold five characters and the terminator.
    char line[6];
    EXPECT_EQ(stream_read_line(line, sizeof line, s), '\n');
    EXPECT_STREQ(line, "$##05");  // cut to the buffer, CR dropped
    EXPECT_EQ(stream_read_line(line, sizeof line, s), '\n');
    EXPECT_STREQ(line, "abcde");  // the rest of the long line is skipped
    // A last line without a newline returns EOF but still fills the buffer. A loop that stops at
    // EOF must look at line first or it loses that text; only the next call gives EOF with an
    // empty line.
    EXPECT_EQ(stream_read_line(line, sizeof line, s), EOF);
    EXPECT_STREQ(line, "last");
    EXPECT_EQ(stream_read_line(line, sizeof line, s), EOF);
    EXPECT_STREQ(line, "");
    std::fclose(s);

    const std::string g = tmp.file("w");
    s = std::fopen(g.c_str(), "w");
    ASSERT_TRUE(s);
    // The newline is added by the function and is not part of the text passed in.
    EXPECT_EQ(stream_write_line("x y", s), 0);
    std::fclose(s);
    EXPECT_EQ(vexa_test::read_file(g), "x y\n");
    s = std::fopen(g.c_str(), "r");
    EXPECT_EQ(is_tagged_format(s, nullptr), 0);
    std::fclose(s);
}

// For the file names 2rr and 2RR the companion has A in place of the 2 and keeps the case of the
// rest; other names just get the extension. Stripping has to undo both steps, so each case is run
// forth and back.
TEST(LProcDataNames, CompanionNamesBothWays) {
    struct Case {
        const char* data;
        const char* ext;
        const char* companion;
    };
    for (const Case& c : {Case{"/d/pdata/1/2rr", "cpr", "/d/pdata/1/Arr.cpr"}, Case{"2RR", "fb", "ARR.fb"},
                          Case{"1r", "cpr", "1r.cpr"}, Case{"3rrr", "fb", "3rrr.fb"}}) {
        EXPECT_EQ(make_companion_name(std::string_view(c.data), std::string_view(c.ext)), c.companion);
        char out[64];
        EXPECT_EQ(make_companion_name(c.data, c.ext, out, sizeof out), 0);
        EXPECT_STREQ(out, c.companion);
        char back[64];
        // strip_companion_suffix edits its argument, so it gets a writable copy.
        std::strcpy(back, c.companion);
        EXPECT_EQ(strip_companion_suffix(back, c.ext), 1) << c.companion;
        EXPECT_STREQ(back, c.data);
    }
    char small[6];
    // A result that does not fit is reported with -1, but the buffer still holds the cut and
    // terminated text.
    EXPECT_EQ(make_companion_name("2rr", "cpr", small, sizeof small), -1);
    EXPECT_STREQ(small, "Arr.c");

    struct Strip {
        const char* name;
        const char* ext;
        int done;
        const char* result;
    };
    // The extension is accepted in lower case, in upper case or with a capital first letter, but
    // not in another mix such as cPr, and the dot is required. A refused name stays as it was.
    for (const Strip& c : {Strip{"arr.CPR", "cpr", 1, "2rr"}, Strip{"1r.Cpr", "cpr", 1, "1r"},
                           Strip{"1r.cPr", "cpr", 0, "1r.cPr"}, Strip{"1rcpr", "cpr", 0, "1rcpr"},
                           Strip{"1r.fb", "cpr", 0, "1r.fb"}}) {
        char buf[32];
        std::strcpy(buf, c.name);
        EXPECT_EQ(strip_companion_suffix(buf, c.ext), c.done) << c.name;
        EXPECT_STREQ(buf, c.result);
    }
}

// The kinds are single bits: 1r gives 1, 2rr gives 2, 3rrr gives 4 and 4rrrr gives 8, with 512 for
// names such as mol.sdf. Both kinds of separator and both cases are accepted. A companion such as
// 1r.cpr gives 0 although its stem is a data name.
TEST(LProcDataNames, DataFileKind) {
    TempDir tmp;
    struct Case {
        const char* name;
        int kind;
    };
    for (const Case& c : {Case{"/data/x/1/pdata/1/1r", 1}, Case{"C:\\DATA\\X\\PDATA\\1\\2RR", 2},
                          Case{"/d/3rrr", 4}, Case{"/d/4rrrr", 8}, Case{"/d/uv1", 1}, Case{"/d/run.dad", 2},
                          Case{"/d/procs", 0}, Case{"/d/1r.cpr", 0}, Case{"/d/Arr.cpr", 0}, Case{"/d/1r.fb", 0},
                          Case{"/d/peaks", 0}, Case{"/d/parm.txt", 0}, Case{"/d/notes.txt", 0},
                          Case{"/d/title", 0}, Case{"/d/x.pkl", 0}, Case{"/d/spec.h3x", 0},
                          Case{"/d/spec.s2", 0}, Case{"/d/spectrum.txt2", 512}, Case{"/d/mol.sdf", 512},
                          Case{"", 0}}) {
        EXPECT_EQ(data_file_kind(std::string_view(c.name)), c.kind) << c.name;
    }
    // the name is cut at its line end in place
    char line[] = "/d/pdata/1/1r\r\n";
    // The char* overload changes its argument, whereas the string_view overload used above cannot.
    EXPECT_EQ(data_file_kind(line), 1);
    EXPECT_STREQ(line, "/d/pdata/1/1r");
    // a directory, even one named like data
    const std::string dir = tmp.file("1r");
    // The directory is really made, because the name 1r alone would give 1.
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    EXPECT_EQ(data_file_kind(std::string_view(dir)), 0);
    EXPECT_EQ(data_file_kind(static_cast<char*>(nullptr)), 0);
}

TEST(LProcDataNames, NameTests) {
    EXPECT_EQ(is_db_path("db:42 x"), 1);
    EXPECT_EQ(is_db_path("/x/1r"), 0);
    // The last argument turns case sensitivity on. The suffix may begin inside a path and span
    // several parts.
    EXPECT_EQ(path_ends_with("/A/PDATA/1/1R", "1/1r", 0), 1);
    EXPECT_EQ(path_ends_with("/A/PDATA/1/1R", "1/1r", 1), 0);
    // A suffix longer than the path is no match.
    EXPECT_EQ(path_ends_with("1r", "/x/1r", 0), 0);
    EXPECT_EQ(file_name_equals("abc", "abc", 1), 1);
    // Only the part after the last separator of either kind is compared with the bare name.
    EXPECT_EQ(file_name_equals("x\\y/ABC", "abc", 0), 1);
    EXPECT_EQ(file_name_equals("x\\y/ABC", "abc", 1), 0);
    EXPECT_EQ(file_name_equals("db:7 sub/1R", "sub/1r", 0), 1);

    char file[32];
    int number = 0;
    // The reference is split at the colon into file and record number, and .sdf is recognised in
    // either case. Without a number, as in the last check, the name is no reference.
    EXPECT_EQ(sdf_record_ref("lib.SDF:12", file, sizeof file, &number), 1);
    EXPECT_EQ(number, 12);
    EXPECT_STREQ(file, "lib.SDF");
    EXPECT_EQ(sdf_record_ref("/a/lib.sdf:3", nullptr, 0, nullptr), 1);
    EXPECT_EQ(sdf_record_ref("lib.sdf", file, sizeof file, &number), 0);
}

TEST(LProcPaths, CompareEqualAndShape) {
    EXPECT_EQ(path_compare("c:/a/b", "c:\\a\\b"), 0);
    EXPECT_EQ(path_compare("/a/b", "/a/bc"), -1);
    EXPECT_EQ(path_compare(nullptr, "a"), -1);
    // Case, the kind of separator, doubled separators and a trailing one make no difference.
    EXPECT_EQ(path_equal("c:/Data//x", "C:\\DATA\\X\\"), 1);
    EXPECT_EQ(path_equal("/a/b", "/a/c"), 0);
    EXPECT_EQ(path_equal(nullptr, "/a"), 0);
    const char* list[] = {"/a/b", "/c", "/A/B/"};
    // Entries 0 and 2 both equal the path and the later one is returned; with a count of 2 only
    // entry 0 is left.
    EXPECT_EQ(path_array_find(list, "/a/b", 3), 2);
    EXPECT_EQ(path_array_find(list, "/a/b", 2), 0);
    EXPECT_EQ(path_array_find(list, "/x", 3), -1);

    struct Rel {
        const char* path;
        int relative;
    };
    // A leading separator or a drive letter with a colon makes a path absolute, so "c" alone is
    // relative. The empty path counts as relative but null does not.
    for (const Rel& c : {Rel{"a/b", 1}, Rel{"/a", 0}, Rel{"\\a", 0}, Rel{"c:x", 0}, Rel{"c", 1}, Rel{"", 1},
                         Rel{nullptr, 0}})
        EXPECT_EQ(path_is_relative(c.path), c.relative) << (c.path ? c.path : "(null)");

    struct Collapse {
        const char* in;
        const char* out;
    };
    // A run of separators becomes one "/", except at the start, where two are kept as in the
    // network form //srv; a third one is dropped.
    for (const Collapse& c : {Collapse{"a//b\\/c", "a/b/c"}, Collapse{"//srv//x", "//srv/x"},
                              Collapse{"///a", "//a"}, Collapse{"", ""}}) {
        char buf[32];
        std::strcpy(buf, c.in);
        path_collapse_separators(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }

    // A path that fits the width is shown from its start.
    EXPECT_EQ(path_tail_start("/abc", 4), 0);
    // The path has 21 characters, so the last 10 start at 11, in the middle of "sample". Moving on
    // to the next separator avoids showing a broken part.
    EXPECT_EQ(path_tail_start("/data/sample/pdata/1r", 10), 12);  // first "/" from index 11
    // With no separator in the tail the plain cut 8 - 3 = 5 is used.
    EXPECT_EQ(path_tail_start("abcdefgh", 3), 5);
}

TEST(LProcStrings, NullSafeAndBounded) {
    EXPECT_EQ(str_length(nullptr), 0);
    EXPECT_EQ(str_length("abc"), 3);
    const char* s = "ethanol";
    EXPECT_EQ(str_find(s, "an"), s + 3);
    EXPECT_EQ(str_find(s, "x"), nullptr);
    EXPECT_EQ(str_find(static_cast<const char*>(nullptr), "a"), nullptr);
    EXPECT_EQ(str_find(s, nullptr), nullptr);
    EXPECT_EQ(str_find("", "a"), nullptr);
    // An empty search text finds nothing, unlike strstr, which would return s.
    EXPECT_EQ(str_find(s, ""), nullptr);

    char buf[4] = {'x', 'x', 'x', 'x'};
    // With size 0 not even a terminator may be written, so the first byte stays x.
    EXPECT_EQ(str_copy_n(buf, "abcdef", 0), 0);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(str_copy_n(buf, "abcdef", sizeof buf), 3);
    EXPECT_STREQ(buf, "abc");

    char app[8] = "ab";
    // The result points at the new terminator, ready for the next append, and the last argument
    // limits the characters taken from the source.
    EXPECT_EQ(str_append_n(app, sizeof app, "cdefghij", 3), app + 5);
    EXPECT_STREQ(app, "abcde");
    EXPECT_EQ(str_append_n(app, sizeof app, "xyz", 0), app + 5);
    str_append_n(app, sizeof app, "xyz", 10);
    EXPECT_STREQ(app, "abcdexy");  // stops at the buffer's end

    char line[16];
    // Copying ends at the line end, which is neither stored nor counted.
    EXPECT_EQ(str_copy_upper_line(line, sizeof line, "abC1z\nrest"), 5);
    EXPECT_STREQ(line, "ABC1Z");
    EXPECT_EQ(str_copy_capitalized_line(line, sizeof line, "peak list\r\n"), 9);
    EXPECT_STREQ(line, "Peak list");
    // Only the part after the last separator is lowered; the folders keep their case.
    EXPECT_EQ(copy_line_lower_filename(line, sizeof line, "/A/B/PROCS\n"), 10);
    EXPECT_STREQ(line, "/A/B/procs");
    char tiny[3];
    // The result is the length of the source line, 6, though only 2 characters fit. str_copy_n
    // differs: it returns the number stored.
    EXPECT_EQ(str_copy_upper_line(tiny, sizeof tiny, "abcdef"), 6);
    EXPECT_STREQ(tiny, "AB");

    char pad[8] = "ab";
    str_pad_blanks(pad, sizeof pad, 5);
    EXPECT_STREQ(pad, "ab   ");
    // The width 20 is held to the 7 characters that fit beside the terminator.
    str_pad_blanks(pad, sizeof pad, 20);
    EXPECT_STREQ(pad, "ab     ");
    char empty[4] = "";
    // An empty string is not padded, although str_list_pad below does pad empty entries.
    str_pad_blanks(empty, sizeof empty, 3);
    EXPECT_STREQ(empty, "");

    std::vector<std::string> list = {"a", "abc", ""};
    // The common width is the longest entry plus two blanks, here 3 + 2 = 5.
    str_list_pad(list);
    EXPECT_EQ(list, (std::vector<std::string>{"a    ", "abc  ", "     "}));
    char l0[8] = "a", l1[8] = "abcdefg";
    char* cl[] = {l0, l1, nullptr};
    // The longest entry has 7 characters, so the width would be 9, but 8-byte buffers allow 7. The
    // null in cl ends the list.
    str_list_pad(cl, sizeof l0);
    EXPECT_STREQ(l0, "a      ");  // bounded by the buffers
    const char* arr[] = {"x", "yy", "x"};
    EXPECT_EQ(str_array_max_length(arr, 3), 2);
    EXPECT_EQ(str_array_max_length(arr, 0), 0);
    // With equal entries the last index is returned, as in path_array_find.
    EXPECT_EQ(str_array_find(arr, "x", 3), 2);
    EXPECT_EQ(str_array_find(arr, "z", 3), -1);
    EXPECT_EQ(str_array_find_containing(arr, "y", 3), 1);
}

TEST(LProcStrings, CharacterClasses) {
    struct Case {
        const char* s;
        int letter, alnum, number, invalid, blank;
    };
    // The underscore counts as a letter. Blanks around a number are allowed, and an empty string
    // is no number. "+." is invalid because of the plus, since the dot passes in "12.5".
    for (const Case& c : {Case{"abc", 1, 1, 0, 0, 0}, Case{"12.5", 0, 1, 1, 0, 0}, Case{" -3 ", 0, 1, 1, 0, 1},
                          Case{"+.", 0, 0, 0, 1, 0}, Case{"_", 1, 1, 0, 0, 0}, Case{"a[1]", 1, 1, 0, 1, 0},
                          Case{"{", 0, 0, 0, 1, 0}, Case{"a\tb", 1, 1, 0, 1, 1}, Case{"", 0, 0, 0, 0, 0}}) {
        EXPECT_EQ(str_has_letter(c.s), c.letter) << c.s;
        EXPECT_EQ(name_has_letter(c.s), c.letter) << c.s;
        EXPECT_EQ(str_has_alnum(c.s), c.alnum) << c.s;
        EXPECT_EQ(str_is_number(c.s), c.number) << c.s;
        EXPECT_EQ(str_has_invalid_name_char(c.s), c.invalid) << c.s;
        EXPECT_EQ(str_has_blank_or_control(c.s), c.blank) << c.s;
    }
    EXPECT_EQ(is_number_char('5'), 1);
    EXPECT_EQ(is_number_char('.'), 1);
    EXPECT_EQ(is_number_char('e'), 0);
    EXPECT_EQ(is_number_char('\0'), 0);
    EXPECT_EQ(str_count_char("a.b.c", '.'), 2);
    char r[] = "a.b.c";
    str_replace_char(r, '.', '/');
    EXPECT_STREQ(r, "a/b/c");

    char out[16];
    // The prefix is taken by characters, not by path parts, so it may end inside a name.
    common_prefix("pdata1", "pdata2", out, sizeof out);
    EXPECT_STREQ(out, "pdata");
    const char* names[] = {"/a/b1", "/a/b2", "/a/c"};
    common_prefix_list(names, 3, out, sizeof out);
    EXPECT_STREQ(out, "/a/");
    // A single name is its own prefix, and an empty list gives an empty text.
    common_prefix_list(names, 1, out, sizeof out);
    EXPECT_STREQ(out, "/a/b1");
    common_prefix_list(names, 0, out, sizeof out);
    EXPECT_STREQ(out, "");
    const std::int32_t values[] = {3, -1, 20};
    int_array_to_string(values, 3, out, sizeof out);
    EXPECT_STREQ(out, "3 -1 20");
    int_array_to_string(values, 0, out, sizeof out);
    EXPECT_STREQ(out, "");
}

TEST(LProcStrings, TextLines) {
    const char* text = "one\r\n\ntwo-long-line\nx";
    const char* cursor = text;
    char line[8];
    std::vector<std::pair<int, std::string>> got;
    while (int n = text_next_line(line, sizeof line, &cursor)) got.emplace_back(n, line);
    // An empty line returns 1 and not 0, because 0 ends the loop above. The long line is cut to 6
    // characters, one fewer than the buffer could hold, and its rest is skipped.
    const std::vector<std::pair<int, std::string>> want = {{3, "one"}, {1, ""}, {6, "two-lo"}, {1, "x"}};
    EXPECT_EQ(got, want);

    char buffer[32];
    char* lines[3];
    // Empty lines are passed over, unlike in text_next_line, and the fourth line is dropped
    // because the table has three slots.
    EXPECT_EQ(text_split_lines(lines, "a\n\n\nb\nc\nd", buffer, sizeof buffer, 3), 3);
    EXPECT_STREQ(lines[0], "a");
    EXPECT_STREQ(lines[1], "b");
    EXPECT_STREQ(lines[2], "c");
    // An empty text still gives one line, so lines[0] can be used.
    EXPECT_EQ(text_split_lines(lines, "", buffer, sizeof buffer, 3), 1);
    EXPECT_STREQ(lines[0], "");
    char small[5];
    EXPECT_EQ(text_split_lines(lines, "ab\ncd", small, sizeof small, 3), 2);
    EXPECT_STREQ(lines[1], "c");  // the copy stops one byte before the buffer's end
}

TEST(LProcMemory, FillCopyTranspose) {
    std::int32_t m[6] = {1, 2, 3, 4, 5, 6};  // 2 x 3
    // The 2 x 3 matrix becomes 3 x 2 in the same storage: rows 1 2 3 and 4 5 6 turn into 1 4, 2 5,
    // 3 6.
    EXPECT_EQ(matrix_transpose_int(m, 2, 3), 0);
    const std::int32_t t[6] = {1, 4, 2, 5, 3, 6};
    EXPECT_EQ(std::memcmp(m, t, sizeof m), 0);

    alignas(4) unsigned char bytes[12] = {};
    // The count is in bytes even when whole words are written: 10 bytes hold two words, and bytes
    // 8 and 9 are left alone.
    fill_memory(bytes, 10, 0x01020304);  // aligned: two whole words, the rest untouched
    std::int32_t w0;
    std::memcpy(&w0, bytes, 4);
    EXPECT_EQ(w0, 0x01020304);
    EXPECT_EQ(bytes[8], 0);
    fill_memory(bytes + 1, 3, 7);  // not aligned: byte fill
    EXPECT_EQ(bytes[1], 7);
    EXPECT_EQ(bytes[3], 7);

    std::int32_t w[3] = {};
    fill_words(w, 3, -5);
    EXPECT_EQ(w[2], -5);
    char dst[4] = {};
    // The source comes first and the target second, the reverse of memcpy. The count of 4 includes
    // the terminator.
    copy_bytes("abc", dst, 4);
    EXPECT_STREQ(dst, "abc");
}

TEST(LProcArrays, Statistics) {
    const std::int32_t a[] = {3, 1, 3, 2, 1};
    std::int32_t out[5];
    // The distinct values keep the order in which they first appear; they are not sorted.
    ASSERT_EQ(int_array_unique(a, 5, out), 3);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 2);

    std::int32_t lo = 99, hi = 99;
    int_array_min_max(a, &lo, &hi, 0);
    EXPECT_EQ(lo, 99);  // nothing written for n < 1
    int_array_min_max(a, &lo, &hi, 5);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 3);
    EXPECT_EQ(int_array_max(a, 0), INT32_MIN);
    EXPECT_DOUBLE_EQ(int_array_sum(a, 5), 10.0);

    const double d[] = {-4.0, -1.0, -2.0};
    EXPECT_DOUBLE_EQ(double_array_max(d, 3), -1.0);
    EXPECT_DOUBLE_EQ(double_array_max(d, 0), 2.2250738585072014e-308);
    EXPECT_DOUBLE_EQ(double_array_min(d, 0), 1.7976931348623157e308);
    double smin = 0, smax = 0;
    // Steps are absolute differences of neighbours: from -4 to -1 is 3 and from -1 to -2 is 1.
    double_array_step_range(d, &smin, &smax, 3);
    EXPECT_DOUBLE_EQ(smin, 1.0);
    EXPECT_DOUBLE_EQ(smax, 3.0);
    // One value has no step, so the minimum stays at the largest double; callers must not take it
    // for a real distance.
    double_array_step_range(d, &smin, &smax, 1);
    EXPECT_DOUBLE_EQ(smin, 1.7976931348623157e308);

    const double e[] = {2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0};
    double mean = 0;
    // The squared distances from the mean 5 add up to 32, and 32 / 8 = 4 has the root 2. The
    // divisor is n, not n - 1.
    EXPECT_DOUBLE_EQ(double_array_stddev(e, 8, &mean), 2.0);
    EXPECT_DOUBLE_EQ(mean, 5.0);
    const std::int32_t ie[] = {2, 4, 4, 4, 5, 5, 7, 9};
    EXPECT_DOUBLE_EQ(int_array_stddev(ie, 8), 2.0);
    // The level is the mean plus the factor times the deviation: 5 + 1.5 * 2 = 8.
    EXPECT_DOUBLE_EQ(int_array_noise_level(ie, 8, 1.5), 8.0);
    EXPECT_DOUBLE_EQ(int_array_noise_level(ie, 0, 1.5), 2.0);
    // The threshold is a fraction of the largest value. The smallest value 2 lies above 0.2 * 9 =
    // 1.8 but below 0.25 * 9 = 2.25.
    EXPECT_EQ(double_array_all_above(e, 8, 0.2), 1);
    EXPECT_EQ(double_array_all_above(e, 8, 0.25), 0);
    double n[] = {1.0, -4.0, 2.0};
    // The divisor is the signed maximum 2, not the largest magnitude 4, so -4 becomes -2 and
    // results may lie outside -1 to 1.
    double_array_normalize_max(n, 3);
    EXPECT_DOUBLE_EQ(n[1], -2.0);

    // The list is ended by -1; the 0 is an ordinary entry, as the 7 behind it is still found.
    const std::int32_t list[] = {4, 0, 7, -1, 9};
    EXPECT_EQ(int_list_contains(list, 7), 1);
    EXPECT_EQ(int_list_contains(list, 9), 0);  // after the end mark

    struct Scale {
        double v, step;
    };
    // The step is a tenth of the largest power of ten within the magnitude, but at least 1: 12345
    // lies above 10000 and gives 1000, while 5 gives 1.
    for (const Scale& c : {Scale{5, 1}, Scale{10, 1}, Scale{-50, 1}, Scale{999, 10}, Scale{12345, 1000},
                           Scale{100, 10}}) {
        double step = -1;
        decimal_scale_step(c.v, &step);
        EXPECT_DOUBLE_EQ(step, c.step) << c.v;
    }
}

TEST(LProcNeighbourhoods, OffsetsExtremaAndExtent) {
    std::int32_t off[26], dy[25], dx[25];
    // An offset is dy * 10 + dx for rows of 10 cells, so (-2, 1) gives 8. The centre comes first,
    // then the 8 cells around it, then the 16 of the outer ring; the end mark needs a 26th slot.
    neighbour_offsets_5x5(off, dy, dx, 10);
    EXPECT_EQ(off[0], 0);
    EXPECT_EQ(off[1], -1);    // (-1, 0)
    EXPECT_EQ(off[2], -11);   // (-1, -1)
    EXPECT_EQ(off[11], -22);  // (-2, -2)
    EXPECT_EQ(off[24], 8);    // (-2, 1)
    EXPECT_EQ(off[25], kOffsetListEnd);
    EXPECT_EQ(dy[24], 1);
    EXPECT_EQ(dx[24], -2);

    std::int32_t cube[28], t1[27], t2[27], t3[27];
    // The last argument decides whether the centre is included. A row step is 5 and a plane step 4
    // * 5 = 20, so the first corner lies at -20 - 5 - 1 = -26.
    EXPECT_EQ(neighbour_offsets_cube(cube, 1, t1, t2, t3, 4, 5, 0), 26);
    EXPECT_EQ(cube[0], -20 - 5 - 1);
    EXPECT_EQ(cube[26], kOffsetListEnd);
    // The centre is put in front and moves the other offsets up by one, so cube needs 28 slots
    // with the end mark.
    EXPECT_EQ(neighbour_offsets_cube(cube, 1, t1, t2, t3, 4, 5, 1), 27);
    EXPECT_EQ(cube[0], 0);
    EXPECT_EQ(cube[1], -26);
    EXPECT_EQ(t1[1], -1);
    EXPECT_EQ(t3[27 - 1], 1);

    // 5 x 5 map with a positive maximum at (1, 1) and a negative minimum at (3, 3)
    std::int32_t map[25] = {0, 1, 0, 0, 0,
                            1, 9, 2, 0, 0,
                            0, 2, 1, 0, 0,
                            0, 0, 0, -8, -1,
                            0, 0, 0, -1, 0};
    std::int32_t ring[26];
    neighbour_offsets_5x5(ring, nullptr, nullptr, 5);
    // Because the list is ordered by ring, an end mark at index 9 cuts it down to the 3 x 3
    // neighbourhood.
    ring[9] = kOffsetListEnd;  // centre and ring 1
    // Index 6 is row 1, column 1. The function gets no map size, so the caller must pick cells
    // whose neighbours all lie inside the map.
    EXPECT_EQ(is_local_max(map + 6, ring), 1);
    EXPECT_EQ(is_local_max(map + 7, ring), 0);
    EXPECT_EQ(is_local_min(map + 18, ring), 1);
    const std::int32_t candidates[] = {7, 18, 6, kOffsetListEnd};
    // The result is the position in the candidate list, not the map index: 7 is no extremum and 18
    // is a minimum, so the answer is 1.
    EXPECT_EQ(find_first_extremum(map, candidates, ring), 1);
    const std::int32_t none[] = {7, 12, kOffsetListEnd};
    EXPECT_EQ(find_first_extremum(map, none, ring), -1);

    double r0, r1, c0, c1;
    // The run holds neighbouring cells of the same sign. Cell centres count from 1 and the edges
    // lie half a cell outside, so columns 0 to 2 reach from 0.5 to 3.5.
    segment_extent(map, 5, 5, 1, 1, &r0, &r1, &c0, &c1);
    EXPECT_DOUBLE_EQ(c0, 0.5);  // run of columns 0..2 of row 1
    EXPECT_DOUBLE_EQ(c1, 3.5);
    EXPECT_DOUBLE_EQ(r0, 0.5);  // rows 0..2 of column 1
    EXPECT_DOUBLE_EQ(r1, 3.5);
    // The run of negative cells covers columns 3 and 4 up to the edge of the map, which gives 3.5
    // to 5.5.
    segment_extent(map, 5, 5, 3, 3, &r0, &r1, &c0, &c1);
    EXPECT_DOUBLE_EQ(c0, 3.5);
    EXPECT_DOUBLE_EQ(c1, 5.5);
    EXPECT_DOUBLE_EQ(r0, 3.5);
    EXPECT_DOUBLE_EQ(r1, 5.5);
}

// Each kind is a single bit. The two dimension patterns are replaced in place by the name ending
// to look for, "1D" by "1r" and "2d" by "rr"; other patterns stay as they are.
TEST(LProcSearch, KindRewritesPattern) {
    struct Case {
        const char* pattern;
        int kind;
        const char* after;
    };
    for (const Case& c : {Case{"*ol", 4, "*ol"}, Case{"eth*", 8, "eth*"}, Case{"*an*", 2, "*an*"},
                          Case{"a*b", 2, "a*b"}, Case{"all", 16, "all"}, Case{"any", 16, "any"},
                          Case{"*", 16, "*"}, Case{"", 16, ""}, Case{"5..10", 32, "5..10"},
                          Case{">=3", 32, ">=3"}, Case{"ethanol", 1, "ethanol"}, Case{"1D", 64, "1r"},
                          Case{"2d", 128, "rr"}}) {
        char buf[16];
        // The pattern is copied into a writable buffer, since a literal must not be modified.
        std::strcpy(buf, c.pattern);
        EXPECT_EQ(search_pattern_kind(buf), c.kind) << c.pattern;
        EXPECT_STREQ(buf, c.after);
    }
}

TEST(LProcSearch, ValueMatches) {
    struct Case {
        const char* value;
        const char* pattern;
        int exact;
        int match;
    };
    // Without exact, case is ignored in plain values, but for a path only in the file name: /D and
    // /d differ. "*ol" must match at the end, so "olol" passes despite the earlier "ol" and
    // "olive" fails. Range bounds are inclusive and may be given in either order.
    for (const Case& c : {Case{"ethanol", "*ol", 0, 1}, Case{"methyl", "eth*", 0, 0},
                          Case{"ethyl", "eth*", 0, 1}, Case{"methane", "*an*", 0, 1},
                          Case{"alcohol", "a*b", 0, 1}, Case{"bcd", "a*b", 0, 0},
                          Case{"olol", "*ol", 0, 1}, Case{"olive", "*ol", 0, 0},
                          Case{"ETHANOL", "*ol", 0, 1}, Case{"ETHANOL", "*ol", 1, 0},
                          Case{"/D/Ethanol", "/D/ethanol", 0, 1}, Case{"/D/Ethanol", "/d/ethanol", 0, 0},
                          Case{"anything", "all", 0, 1}, Case{"x", "**", 0, 0},
                          Case{"7", "10..5", 0, 1}, Case{"11", "5..10", 0, 0}, Case{"5", "5..10", 0, 1},
                          Case{"3", ">=3", 0, 1}, Case{"2.5", "<=2", 0, 0}, Case{"4", ">3", 0, 1},
                          Case{"3", "<3", 0, 0}, Case{"42", "42", 0, 1}, Case{"42.5", "42", 0, 0},
                          Case{"1r", "1d", 0, 0}, Case{"2rr", "2D", 0, 0}}) {
        EXPECT_EQ(search_value_matches(c.value, c.pattern, c.exact), c.match)
            << c.value << " ~ " << c.pattern << " exact " << c.exact;
    }
    EXPECT_EQ(search_value_matches(nullptr, "*", 0), 0);
}

TEST(LProcNumbers, PowersFactorialsBinomials) {
    struct Pow {
        int v, next, exponent;
    };
    // Values below 1 give 1. For 0x40000001 the next power, 2^31, does not fit an int, so the
    // result stays at 2^30. The exponent counts how often 2 divides the value: 1000 = 8 * 125
    // gives 3, which is not a rounded logarithm.
    for (const Pow& c : {Pow{1000, 1024, 3}, Pow{1024, 1024, 10}, Pow{1, 1, 0}, Pow{0, 1, 0}, Pow{-5, 1, 0},
                         Pow{3, 4, 0}, Pow{0x40000001, 0x40000000, 0}}) {
        EXPECT_EQ(next_power_of_two(c.v), c.next) << c.v;
        EXPECT_EQ(power_of_two_exponent(c.v), c.exponent) << c.v;
    }
    EXPECT_DOUBLE_EQ(factorial(0), 1.0);
    EXPECT_DOUBLE_EQ(factorial(5), 120.0);
    struct Bin {
        int n, k;
        double value;
    };
    // A k larger than n gives 0, and k = 2 and k = 3 agree for n = 5 by symmetry.
    for (const Bin& c : {Bin{5, 2, 10}, Bin{5, 3, 10}, Bin{5, 0, 1}, Bin{5, 5, 1}, Bin{10, 4, 210}, Bin{3, 4, 0}})
        EXPECT_DOUBLE_EQ(binomial(c.n, c.k), c.value) << c.n << " " << c.k;

    random_seed(7);
    const double r1 = random_unit();
    // Seeding again restarts the sequence, so the same first number must come back.
    random_seed(7);
    EXPECT_DOUBLE_EQ(random_unit(), r1);
    EXPECT_GE(r1, 0.0);
    EXPECT_LE(r1, 1.0);
}

TEST(LProcNumbers, StopwatchPrintFormat) {
    TempDir tmp;
    const std::string f = tmp.file("sw");
    std::FILE* s = std::fopen(f.c_str(), "w");
    ASSERT_TRUE(s);
    stopwatch_start();
    stopwatch_print(s, "step");
    std::fclose(s);
    const std::string text = vexa_test::read_file(f);
    // The label is padded to 41 columns, and 6 characters of time and " s\n" follow, 50 in all.
    // The time itself varies between runs, so only the layout is checked.
    ASSERT_EQ(text.size(), 50u);
    EXPECT_EQ(text.substr(0, 41), std::string("step") + std::string(37, ' '));
    EXPECT_EQ(text.substr(text.size() - 3), " s\n");
}

}  // namespace
