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

}  // namespace
