/*
 * Pins the checksum line that seals a text file, and the "#!" header lines. The seal tests write
 * files into a fresh folder, seal them, and compare the bytes with a digest computed separately by
 * md5_hex and wrapped by line_of. They then alter a file and verify again, where 1 means a match,
 * 0 a mismatch and -1 that there is nothing to check. The header tests work on a Stream, an
 * anonymous temp file that is written, read back and parsed. Progress calls are gathered in
 * g_progress, which a test clears before it installs the observer.
 */
#include "data/checksum.h"

#include <gtest/gtest.h>
#include <md5.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "toolkit/WReport.h"
#include "toolkit/registry.h"

namespace {

using vexa_test::read_file;
using vexa_test::TempDir;

// The seal brings its own CR LF in front, so a text ending in LF shows "\n\r\n". The digest covers
// only the six bytes of "hello\n", not that added line break.
const std::string kHelloSealed = "hello\n\r\n<!VEXACHECKSUM:b1946ac92492d2347c6235b4d2611184>\r\n";

std::string md5_hex(const std::string& bytes) {
    // MD5_DIGEST_STRING_LENGTH counts the 32 hex digits and the closing zero.
    char out[MD5_DIGEST_STRING_LENGTH];
    MD5Data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out);
    return out;
}

std::string line_of(const std::string& digest) { return "\r\n<!VEXACHECKSUM:" + digest + ">\r\n"; }

TEST(Checksum, SealsAndVerifiesTheText) {
    TempDir tmp;
    const std::string f = tmp.write("h.txt", "hello\n");
    ASSERT_EQ(checksum_line_create(f.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(read_file(f), kHelloSealed);
    EXPECT_EQ(checksum_line_verify(f.c_str(), nullptr, nullptr), 1);

    struct Case {
        const char* what;
        std::string content;
        int expected;
    };
    // Each case rewrites the same file. A seal that is present but does not match exactly gives 0,
    // even when only its line ends or the case of its digits changed; -1 is kept for a text
    // without a seal.
    const Case cases[] = {
        {"one changed byte", "hellO\n\r\n<!VEXACHECKSUM:b1946ac92492d2347c6235b4d2611184>\r\n", 0},
        {"CR LF turned into LF", "hello\n\n<!VEXACHECKSUM:b1946ac92492d2347c6235b4d2611184>\n", 0},
        {"upper-case digits", "hello\n\r\n<!VEXACHECKSUM:B1946AC92492D2347C6235B4D2611184>\r\n", 0},
        {"no checksum line", "hello\n", -1},
    };
    for (const Case& c : cases) {
        const std::string p = tmp.write("case.txt", c.content);
        EXPECT_EQ(checksum_line_verify(p.c_str(), nullptr, nullptr), c.expected) << c.what;
    }
    EXPECT_EQ(checksum_line_verify(tmp.file("missing").c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(checksum_line_create(tmp.file("missing").c_str(), nullptr, nullptr), -1);

    // A start marker that is not in the file: -1 and nothing appended.
    const std::string g = tmp.write("g.txt", "hello\n");
    EXPECT_EQ(checksum_line_create(g.c_str(), "START", nullptr), -1);
    EXPECT_EQ(read_file(g), "hello\n");
    // The seal in f is valid for the whole text, yet the answer is -1 and not 0, because the text
    // to digest cannot be located.
    EXPECT_EQ(checksum_line_verify(f.c_str(), "START", nullptr), -1);
}

// A second seal is appended behind the first with the same digest, since the digest stops at the
// first checksum line. Removal cuts from that first line on, so one call takes both away.
TEST(Checksum, SealedTwiceAndRemoved) {
    TempDir tmp;
    const std::string f = tmp.write("h.txt", "hello\n");
    ASSERT_EQ(checksum_line_create(f.c_str(), nullptr, nullptr), 0);
    ASSERT_EQ(checksum_line_create(f.c_str(), nullptr, nullptr), 0);
    const std::string line = line_of("b1946ac92492d2347c6235b4d2611184");
    EXPECT_EQ(read_file(f), "hello\n" + line + line);
    EXPECT_EQ(checksum_line_verify(f.c_str(), nullptr, nullptr), 1);

    // Only the first line counts.
    const std::string g = tmp.write("g.txt", "hello\n" + line + line_of(std::string(32, '0')));
    // The second line's digest of 32 zeros does not match the text, and the result is still 1.
    EXPECT_EQ(checksum_line_verify(g.c_str(), nullptr, nullptr), 1);

    EXPECT_EQ(checksum_line_remove(f.c_str()), 0);
    EXPECT_EQ(read_file(f), "hello\n");
    EXPECT_EQ(checksum_line_remove(f.c_str()), -1);  // no line any more
    EXPECT_EQ(read_file(f), "hello\n");
    EXPECT_EQ(checksum_line_remove(tmp.file("missing").c_str()), -1);
}

TEST(Checksum, MarkersNarrowTheText) {
    TempDir tmp;
    const std::string body = "head\nBEGIN a\nb\nEND tail\n";
    const std::string f = tmp.write("m.txt", body);
    ASSERT_EQ(checksum_line_create(f.c_str(), "BEGIN", "END"), 0);
    // The digest runs from the start marker, which is included, up to the end marker, which is
    // not: "head\n" and "END tail\n" stay out. The line itself still goes to the end of the file.
    EXPECT_EQ(read_file(f), body + line_of(md5_hex("BEGIN a\nb\n")));
    EXPECT_EQ(checksum_line_verify(f.c_str(), "BEGIN", "END"), 1);
    // An end marker only before the start marker does not narrow.
    const std::string g = tmp.write("g.txt", "END\nBEGIN x\n");
    ASSERT_EQ(checksum_line_create(g.c_str(), "BEGIN", "END"), 0);
    // With no END after BEGIN the digest runs to the end of the text.
    EXPECT_EQ(read_file(g), "END\nBEGIN x\n" + line_of(md5_hex("BEGIN x\n")));
}

// A data set folder with the given files, each holding its own name.
std::string make_files(const TempDir& tmp, const std::string& dir, const std::vector<std::string>& names) {
    // Each file's content names the file and its folder, as in "procs of one/pdata/1", so leaving
    // out a file or swapping two changes the digest.
    for (const std::string& n : names) tmp.write(dir + "/" + n, n + " of " + dir + "\n");
    return tmp.file(dir);
}

std::vector<std::string> g_progress;
// Keeps each call as one string, such as "Creating checksum 1/4", so that a whole run compares as
// a list.
void record_progress(const char* text, int i, int n) {
    g_progress.push_back(std::string(text) + " " + std::to_string(i) + "/" + std::to_string(n));
}

// Fixes the order of the digested bytes: the text, the extra files, then each data set followed by
// its parameter files. The number of parameter files follows the data file: 1r takes procs, 2rr
// adds proc2s and 3rrr adds proc3s. All three folders hold all three files, so one read beyond its
// dimension would show up as a wrong digest.
TEST(Checksum, ExtraFilesAndDataSetsJoinTheDigest) {
    TempDir tmp;
    // The explicit length of 3 keeps the zero byte, which would otherwise end the string; the
    // digest must run past it.
    const std::string extra = tmp.write("extra.bin", std::string("x\0y", 3));
    const std::string d1 = make_files(tmp, "one/pdata/1", {"1r", "procs", "proc2s", "proc3s"});
    const std::string d2 = make_files(tmp, "two/pdata/1", {"2rr", "procs", "proc2s", "proc3s"});
    const std::string d3 = make_files(tmp, "three/pdata/1", {"3rrr", "procs", "proc2s", "proc3s"});
    const std::string r1 = d1 + "/1r", r2 = d2 + "/2rr", r3 = d3 + "/3rrr";
    const char* extras[] = {extra.c_str()};
    const char* data[] = {r1.c_str(), r2.c_str(), r3.c_str()};

    const std::string f = tmp.write("model.txt", "model\n");
    g_progress.clear();
    show_progress_observer_set(record_progress);
    ASSERT_EQ(checksum_line_create(f.c_str(), nullptr, nullptr, extras, data), 0);
    // Taken off before the verify calls below, so the list holds the steps of the sealing alone.
    show_progress_observer_set(nullptr);
    // The total of 4 is one extra file plus three data sets; parameter files do not count as
    // steps. The first call, 0/4, comes before any is done.
    EXPECT_EQ(g_progress, (std::vector<std::string>{"Creating checksum 0/4", "Creating checksum 1/4",
                                                    "Creating checksum 2/4", "Creating checksum 3/4",
                                                    "Creating checksum 4/4"}));

    auto bytes = [](const std::string& p) { return read_file(p); };
    const std::string stream = "model\n" + bytes(extra) + bytes(r1) + bytes(d1 + "/procs") + bytes(r2) +
                               bytes(d2 + "/procs") + bytes(d2 + "/proc2s") + bytes(r3) + bytes(d3 + "/procs") +
                               bytes(d3 + "/proc2s") + bytes(d3 + "/proc3s");
    EXPECT_EQ(read_file(f), "model\n" + line_of(md5_hex(stream)));
    EXPECT_EQ(checksum_line_verify(f.c_str(), nullptr, nullptr, extras, data), 1);

    // A 1D data set's proc2s is not part of the seal; its procs is.
    tmp.write("one/pdata/1/proc2s", "changed");
    EXPECT_EQ(checksum_line_verify(f.c_str(), nullptr, nullptr, extras, data), 1);
    tmp.write("one/pdata/1/procs", "changed");
    EXPECT_EQ(checksum_line_verify(f.c_str(), nullptr, nullptr, extras, data), 0);

    // Without extra files the data sets are not used.
    const std::string g = tmp.write("g.txt", "hello\n");
    ASSERT_EQ(checksum_line_create(g.c_str(), nullptr, nullptr, {}, data), 0);
    // The result equals the seal of the bare text, which shows that the data list added nothing;
    // editing 2rr afterwards therefore does not break it.
    EXPECT_EQ(read_file(g), kHelloSealed);
    tmp.write("two/pdata/1/2rr", "edited");
    EXPECT_EQ(checksum_line_verify(g.c_str(), nullptr, nullptr, {}, data), 1);
}

// The same gap is answered in two ways: verifying an existing seal gives 0, while creating one
// gives -1 and leaves the file's bytes as they were.
TEST(Checksum, AMissingParameterFileCannotBeSealed) {
    TempDir tmp;
    const std::string extra = tmp.write("extra", "e");
    const std::string d = make_files(tmp, "two/pdata/1", {"2rr", "procs", "proc2s"});
    const std::string r2 = d + "/2rr";
    const char* extras[] = {extra.c_str()};
    const char* data[] = {r2.c_str()};
    const std::string f = tmp.write("f.txt", "text\n");
    ASSERT_EQ(checksum_line_create(f.c_str(), nullptr, nullptr, extras, data), 0);
    ASSERT_EQ(checksum_line_verify(f.c_str(), nullptr, nullptr, extras, data), 1);

    std::filesystem::remove(d + "/proc2s");
    g_progress.clear();
    show_progress_observer_set(record_progress);
    EXPECT_EQ(checksum_line_verify(f.c_str(), nullptr, nullptr, extras, data), 0);
    show_progress_observer_set(nullptr);
    ASSERT_FALSE(g_progress.empty());
    // The total is one extra file plus one data set; the count still reaches its end, so a
    // progress display is not left open.
    EXPECT_EQ(g_progress.back(), "Creating checksum 2/2");  // closed after the failure

    const std::string g = tmp.write("g.txt", "text\n");
    EXPECT_EQ(checksum_line_create(g.c_str(), nullptr, nullptr, extras, data), -1);
    EXPECT_EQ(read_file(g), "text\n");
    const char* missing[] = {"/no/such/file"};
    EXPECT_EQ(checksum_line_create(g.c_str(), nullptr, nullptr, missing), -1);
    EXPECT_EQ(read_file(g), "text\n");
}

// The digest runs over the listed files joined in order, and only the first one receives the line.
// An empty list has no file to carry it and gives -1.
TEST(Checksum, SealFilesCoversTheListedFilesOnly) {
    TempDir tmp;
    const std::string a = tmp.write("a", "first\n");
    const std::string b = tmp.write("b", "second\n");
    const char* files[] = {a.c_str(), b.c_str()};
    ASSERT_EQ(checksum_seal_files(files), 0);
    EXPECT_EQ(read_file(a), "first\n" + line_of(md5_hex("first\nsecond\n")));
    EXPECT_EQ(read_file(b), "second\n");
    EXPECT_EQ(checksum_seal_files({}), -1);
}

// ---------------------------------------------------------------- header lines

struct Stream {
    // The rewind lets a reader start at the top, and with no content a writer starts on an empty
    // file. tmpfile removes the file when it is closed.
    explicit Stream(const std::string& content = "") : f(std::tmpfile()) {
        std::fputs(content.c_str(), f);
        std::rewind(f);
    }
    ~Stream() { std::fclose(f); }
    // Reads from the top to the end and leaves the position at the end of the file.
    std::string text() const {
        std::rewind(f);
        std::string out;
        int c;
        while ((c = std::fgetc(f)) != EOF) out += static_cast<char>(c);
        return out;
    }
    std::FILE* f;
};

TEST(Checksum, FilesOfManyReadBlocksAreDigestedWhole) {
    // Text and extra file each span several read blocks and end inside one.
    TempDir tmp;
    std::string text, extra;
    // Gives 3488890 bytes: six fixed characters a line plus one to six digits.
    for (int i = 0; i < 300000; ++i) text += "line " + std::to_string(i) + "\n";
    // The product passes the range of int (3149826 * 7919 is about 25 billion), hence the LL. The
    // pattern repeats every 251 bytes, which does not divide a power-of-two block size, so a
    // dropped or repeated block of that kind changes the digest. The length ends 4099 bytes past a
    // multiple of 1048576.
    for (int i = 0; i < 3 * 1048576 + 4099; ++i) extra += static_cast<char>((i * 7919LL) % 251);
    const std::string f = tmp.write("t.txt", text);
    const std::string e = tmp.write("extra.bin", extra);
    const char* extras[] = {e.c_str()};
    ASSERT_EQ(checksum_line_create(f.c_str(), nullptr, nullptr, extras), 0);
    EXPECT_EQ(read_file(f), text + line_of(md5_hex(text + extra)));
    EXPECT_EQ(checksum_line_verify(f.c_str(), nullptr, nullptr, extras), 1);
    // Flips one bit of the very last byte, which is noticed only if the final, partly filled block
    // is digested too.
    extra.back() ^= 1;
    tmp.write("extra.bin", extra);
    EXPECT_EQ(checksum_line_verify(f.c_str(), nullptr, nullptr, extras), 0);
}

TEST(FileHeader, WrittenLinesReadBack) {
    Stream s;
    ASSERT_EQ(write_file_header(s.f, "Model", "1.0", "m.txt"), 0);
    const std::string text = s.text();
    const std::string user = user_name(), host = computer_name();
    const std::string head = "#! TITLE   = Model\n#! VERSION = 1.0\n#! USER    = " + user + "\n#! HOST    = " + host +
                             "\n#! DATE    = ";
    ASSERT_EQ(text.substr(0, head.size()), head);
    // The date depends on the clock, so it is cut out between the known head and the next line
    // end, and only its length is checked here.
    const std::string date = text.substr(head.size(), text.find('\n', head.size()) - head.size());
    EXPECT_EQ(date.size(), 23u);  // "Mon 2024-01-01 12:00:00"
    EXPECT_EQ(text.substr(head.size() + date.size()), "\n#! FILE    = m.txt\n#!\n");

    TextFileHeader h{};
    // text() left the position at the end of the file, so this read succeeds only because
    // read_file_header goes back to the start itself.
    ASSERT_EQ(read_file_header(s.f, &h), 0);
    EXPECT_STREQ(h.title, "Model");
    EXPECT_STREQ(h.version, "1.0");
    EXPECT_EQ(std::string(h.date), date);
    // Long user and host names are cut to their fields, 63 and 127 characters, so the expected
    // values are cut the same way.
    EXPECT_EQ(std::string(h.user), user.substr(0, 63));
    EXPECT_EQ(std::string(h.host), host.substr(0, 127));
    EXPECT_STREQ(h.file, "m.txt");
}

TEST(FileHeader, ReadingRulesForValues) {
    {
        Stream s("plain text\n! TITLE = other kind\n");
        TextFileHeader h{};
        read_file_header(s.f, &h);
        // A line has to start with "#!" to count: the second one has a TITLE key but only "!", so
        // all six fields keep "unknown".
        for (const char* field : {h.title, h.version, h.date, h.user, h.host, h.file}) EXPECT_STREQ(field, "unknown");
    }
    {
        // Quoted values end at the quote, unquoted run to the line end with
        // blanks; a CR before the LF is dropped; an empty value keeps
        // "unknown" but counts; reading stops after six keys.
        Stream s(
            "#! TITLE   = \"Quoted title\" trailing\n"
            "#! VERSION =   2.0 beta  \r\n"
            "#! USER    =\n"
            "#! HOST    = box\n"
            "#! DATE    = today\n"
            "#! FILE    = a file.txt\n"
            "#! USER    = late\n");
        TextFileHeader h{};
        read_file_header(s.f, &h);
        EXPECT_STREQ(h.title, "Quoted title");
        // Blanks between "=" and the value are dropped, while the two before the CR stay.
        EXPECT_STREQ(h.version, "2.0 beta  ");
        // The empty USER line was one of the six keys counted, so reading ended with FILE and the
        // later "late" was never taken.
        EXPECT_STREQ(h.user, "unknown");
        EXPECT_STREQ(h.host, "box");
        EXPECT_STREQ(h.date, "today");
        EXPECT_STREQ(h.file, "a file.txt");
    }
    {
        // Values are cut to their fields.
        const std::string longer(300, 'v');
        std::string content;
        // DATE comes before USER here, unlike in the written header, so values must be matched by
        // key and not by position.
        for (const char* key : {"TITLE   ", "VERSION ", "DATE    ", "USER    ", "HOST    ", "FILE    "})
            content += std::string("#! ") + key + "= " + longer + "\n";
        Stream s(content);
        TextFileHeader h{};
        read_file_header(s.f, &h);
        // Each limit is one below the field's size, leaving room for the closing zero: 300
        // characters become 127 in a title.
        EXPECT_EQ(std::string(h.title).size(), 127u);
        EXPECT_EQ(std::string(h.version).size(), 63u);
        EXPECT_EQ(std::string(h.date).size(), 31u);
        EXPECT_EQ(std::string(h.user).size(), 63u);
        EXPECT_EQ(std::string(h.host).size(), 127u);
        EXPECT_EQ(std::string(h.file).size(), 191u);
    }
}

}  // namespace
