// Positioning at an SD record through the per-file record index against a
// plain scan for the "$$$$" lines from the start of the file (the former
// form, kept here): the same position for every record, in any order, also
// after the file changed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "chemistry/mol_file.h"
#include "common/temp_dir.h"

namespace {

using vexa_test::TempDir;

// count records; record k holds k + 1 data lines, one of them longer than
// the scan limit with "$$$$" past it (not a separator).
std::string sdix_file(int count, const std::string& tag) {
    std::string s;
    for (int k = 1; k <= count; ++k) {
        s += tag + std::to_string(k) + "\n  test\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n";
        for (int j = 0; j <= k % 5; ++j) s += "> <f" + std::to_string(j) + ">\nvalue\n\n";
        if (k % 7 == 0) s += std::string(1100, 'x') + "$$$$\n\n";
        s += "$$$$\n";
    }
    return s;
}

// The former positioning: the file scanned from its start for n - 1
// separator lines (the first 1023 characters of a line count).
long sdix_scan_position(const std::string& path, int n) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return -2;
    int passed = 0;
    long at = -1;
    char* line = nullptr;
    std::size_t capacity = 0;
    ssize_t length = 0;
    while ((length = getline(&line, &capacity, f)) >= 0) {
        const std::size_t used = std::min<std::size_t>(static_cast<std::size_t>(length), 1023);
        if (memmem(line, used, "$$$$", 4) != nullptr && ++passed == n - 1) {
            at = std::ftell(f);
            break;
        }
    }
    std::free(line);
    std::fclose(f);
    return at;
}

// The position sd_skip_to_record gives on a freshly opened file, -1 when it
// refuses (the file then at its end).
long sdix_index_position(const std::string& path, int n) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return -2;
    const int rc = sd_skip_to_record(f, n);
    long at = std::ftell(f);
    if (rc != 0) {
        EXPECT_EQ(std::fgetc(f), EOF);
        at = -1;
    }
    std::fclose(f);
    return at;
}

TEST(SdRecordIndex, SamePositionsAsTheScanInAnyOrderAndAfterAChange) {
    TempDir dir;
    const std::string path = dir.write("lib.sdf", sdix_file(120, "first"));
    std::vector<int> order;
    for (int n = 2; n <= 123; ++n) order.push_back(n);
    std::shuffle(order.begin(), order.end(), std::mt19937(4));
    // Records far, then near, then past the end (120 records: 121 is just
    // past the last separator, which leaves the file at its end).
    for (int n : order) ASSERT_EQ(sdix_index_position(path, n), sdix_scan_position(path, n)) << "record " << n;
    EXPECT_EQ(sdix_index_position(path, 122), -1);

    // The same file rewritten with other records (and another time stamp).
    dir.write("lib.sdf", sdix_file(40, "second"));
    const timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    for (int n : {41, 2, 40, 17, 42})
        ASSERT_EQ(sdix_index_position(path, n), sdix_scan_position(path, n)) << "record " << n;
    ConnectionTable t;
    ASSERT_EQ(ctab_read_file(path.c_str(), 17, &t), 0);
    EXPECT_EQ(t.header[0], "second17");
}

TEST(SdRecordIndex, AFileNotAtItsStartIsScannedFromWhereItStands) {
    TempDir dir;
    const std::string path = dir.write("lib.sdf", sdix_file(10, "rec"));
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(sd_skip_to_record(f, 4), 0);  // at record 4
    ASSERT_EQ(sd_skip_to_record(f, 3), 0);  // two separators further: record 6
    char first[32] = {};
    ASSERT_NE(std::fgets(first, sizeof first, f), nullptr);
    EXPECT_STREQ(first, "rec6\n");
    EXPECT_EQ(sd_skip_to_record(f, 9), -1);  // only four records left
    std::fclose(f);
}

// A record of a library mixing sound and damaged tables: atoms with charges
// and an alias, CR LF line ends, a counts line promising more atoms than the
// record holds (the read runs on into the next record), a record without
// "M  END" and one without a counts line.
std::string sdix_table(int k) {
    const std::string eol = k % 4 == 3 ? "\r\n" : "\n";
    const int atoms = 1 + k % 3;
    const bool overrun = k % 9 == 4;
    std::string s = "mol" + std::to_string(k) + eol + "  gen" + eol + eol;
    if (k % 11 == 6) return s + "$$$$" + eol;
    char line[96];
    std::snprintf(line, sizeof line, "%3d%3d  0  0  0  0  0  0  0  0999 V2000", overrun ? atoms + 8 : atoms,
                  atoms - 1);
    s += line + eol;
    for (int a = 0; a < atoms; ++a) {
        std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %-3s 0  0", 0.5 * a + k, -0.25 * a, 0.0,
                      a == 0 ? "N" : "C");
        s += line + eol;
    }
    for (int a = 1; a < atoms; ++a) {
        std::snprintf(line, sizeof line, "%3d%3d%3d  0", a, a + 1, 1 + (k + a) % 4);
        s += line + eol;
    }
    if (k % 5 == 1) s += "A    1" + eol + "Alias" + std::to_string(k) + eol;
    if (k % 3 == 0) s += "M  CHG  1   1   1" + eol;
    if (k % 13 != 8) s += "M  END" + eol;
    return s + "> <id>" + eol + std::to_string(k) + eol + eol + "$$$$" + eol;
}

// The former read: the file opened, positioned by sd_skip_to_record and read
// by ctab_read; the refusal of the positioning as rc 99.
int sdix_stream_read(const std::string& path, int n, ConnectionTable* t) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return -99;
    int rc = sd_skip_to_record(f, n) == 0 ? ctab_read(f, t) : 99;
    std::fclose(f);
    return rc;
}

void sdix_expect_same(const ConnectionTable& a, const ConnectionTable& b, int n) {
    SCOPED_TRACE("record " + std::to_string(n));
    for (int h = 0; h < 3; ++h) EXPECT_EQ(a.header[h], b.header[h]);
    EXPECT_EQ(a.counted_atoms, b.counted_atoms);
    EXPECT_EQ(a.counted_bonds, b.counted_bonds);
    EXPECT_EQ(a.has_end, b.has_end);
    EXPECT_EQ(a.failed_step, b.failed_step);
    EXPECT_EQ(a.passed_over, b.passed_over);
    ASSERT_EQ(a.atoms.size(), b.atoms.size());
    for (std::size_t i = 0; i < a.atoms.size(); ++i) {
        EXPECT_EQ(a.atoms[i].x, b.atoms[i].x);
        EXPECT_EQ(a.atoms[i].y, b.atoms[i].y);
        EXPECT_EQ(a.atoms[i].z, b.atoms[i].z);
        EXPECT_EQ(a.atoms[i].symbol, b.atoms[i].symbol);
        EXPECT_EQ(a.atoms[i].alias, b.atoms[i].alias);
        EXPECT_EQ(a.atoms[i].charge, b.atoms[i].charge);
    }
    ASSERT_EQ(a.bonds.size(), b.bonds.size());
    for (std::size_t i = 0; i < a.bonds.size(); ++i) {
        EXPECT_EQ(a.bonds[i].first, b.bonds[i].first);
        EXPECT_EQ(a.bonds[i].second, b.bonds[i].second);
        EXPECT_EQ(a.bonds[i].order, b.bonds[i].order);
        EXPECT_EQ(a.bonds[i].stereo, b.bonds[i].stereo);
    }
}

TEST(SdRecordIndex, RecordCopyReadsAsTheFileDoes) {
    TempDir dir;
    std::string text;
    for (int k = 1; k <= 60; ++k) text += sdix_table(k);
    // The last record ends without its separator (and its line end).
    const std::string path = dir.write("mixed.sdf", text + "tail\n  gen\n\n  1  0\n    1.0    2.0    3.0 O");
    std::vector<int> order;
    for (int n = 1; n <= 63; ++n) order.push_back(n);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (int n : order) {
        SCOPED_TRACE("record " + std::to_string(n));
        ConnectionTable want;
        const int want_rc = sdix_stream_read(path, n, &want);
        // Refused are the records past the last and the record without a
        // counts line (its bond block runs on into the next record).
        const bool refused = n > 61 || (n <= 60 && n % 11 == 6);
        ConnectionTable got;
        int rc = -7;
        ASSERT_EQ(ctab_read_indexed_record(path.c_str(), n, &got, &rc), !refused);
        if (!refused) {
            EXPECT_EQ(rc, want_rc);
            sdix_expect_same(got, want, n);
        }
        // The file reader gives the former result either way.
        ConnectionTable via_file;
        EXPECT_EQ(ctab_read_file(path.c_str(), n, &via_file), n > 61 ? -1 : want_rc);
        if (n <= 61) sdix_expect_same(via_file, want, n);
    }
    ConnectionTable t;
    int rc = 0;
    EXPECT_FALSE(ctab_read_indexed_record(dir.file("none.sdf").c_str(), 2, &t, &rc));
    EXPECT_FALSE(ctab_read_indexed_record("/dev/null", 1, &t, &rc));
}

}  // namespace
