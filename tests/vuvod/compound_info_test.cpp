// The compound information file of a spectra base.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "data/io_base.h"
#include "vuvod/vuvod_lib.h"
#include "data/vuvod_records.h"

namespace {

using vexa_test::TempDir;

// Builds n records that each carry the total count. Record k = 2, for example, is "compound 3"
// with C4H10, mass 32 and, as the only one, charge 1.
std::vector<CompoundInfoRecord> ci_records(int n) {
    std::vector<CompoundInfoRecord> r(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        CompoundInfoRecord& c = r[static_cast<std::size_t>(k)];
        // Clearing first gives the unused tails of the text fields fixed bytes, since the records
        // are written to disk as raw memory.
        std::memset(&c, 0, sizeof c);
        std::memcpy(c.tag, kCompoundInfoTag, sizeof kCompoundInfoTag);
        c.count = n;
        std::snprintf(c.name, sizeof c.name, "compound %d", k + 1);
        std::snprintf(c.formula, sizeof c.formula, "C%dH%d", k + 2, 2 * k + 6);
        c.mass = 30.0 + k;
        c.charge = (k == 2) ? 1.0 : 0.0;
    }
    return r;
}

// Writes the records in host byte order and drops the last cut bytes, which must not exceed the
// total size because the subtraction is unsigned.
std::string ci_write(const TempDir& dir, const std::vector<CompoundInfoRecord>& r, std::size_t cut = 0) {
    std::string bytes(reinterpret_cast<const char*>(r.data()), r.size() * sizeof(CompoundInfoRecord));
    bytes.resize(bytes.size() - cut);
    return dir.write("vuvod.compound.info", bytes);
}

TEST(CompoundInfo, PathOfTheBase) {
    EXPECT_EQ(vuvod_compound_info_path("/b/lib"), "/b/lib/vuvod.compound.info");
}

TEST(CompoundInfo, ReadsTheWholeFileInEitherByteOrder) {
    TempDir dir;
    const auto records = ci_records(3);
    const std::string path = ci_write(dir, records);
    std::vector<std::uint8_t> buffer;
    ASSERT_EQ(read_compound_info_file(path.c_str(), io_host_byte_order(), &buffer), 0);
    ASSERT_EQ(buffer.size(), 3 * kCompoundInfoRecordSize);
    const auto* got = reinterpret_cast<const CompoundInfoRecord*>(buffer.data());
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(got[k].count, 3);
        EXPECT_STREQ(got[k].name, records[static_cast<std::size_t>(k)].name);
        EXPECT_STREQ(got[k].formula, records[static_cast<std::size_t>(k)].formula);
        EXPECT_EQ(got[k].mass, 30.0 + k);
    }
    EXPECT_EQ(got[2].charge, 1.0);

    // Read as the other byte order, every 32-bit word comes back reversed.
    std::vector<std::uint8_t> swapped;
    // A count of 3 with its four bytes reversed is 50331648, while the file holds 3 records.
    ASSERT_EQ(read_compound_info_file(path.c_str(), 1 - io_host_byte_order(), &swapped), -1);
    // The count reversed is far more than the file holds; with a count that
    // reads the same both ways the swapped file is accepted.
    auto same = ci_records(1);
    // Zero is unchanged by the reversal. The file is accepted although it holds one record, and
    // the whole record is still returned.
    same[0].count = 0;
    const std::string zero = ci_write(dir, same);
    ASSERT_EQ(read_compound_info_file(zero.c_str(), 1 - io_host_byte_order(), &swapped), 0);
    ASSERT_EQ(swapped.size(), kCompoundInfoRecordSize);
    const char* original = reinterpret_cast<const char*>(same.data());
    // Within the first word, byte 0 of the result is byte 3 of the file, byte 1 is byte 2, and so
    // on.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(static_cast<char>(swapped[i]), original[3 - i]);
}

TEST(CompoundInfo, RefusedFiles) {
    TempDir dir;
    // Starts filled so that the check after the first call shows a failed read empties the buffer.
    std::vector<std::uint8_t> buffer = {1, 2};
    EXPECT_EQ(read_compound_info_file(dir.file("none").c_str(), 0, &buffer), -1);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(read_compound_info_file(dir.write("empty", "").c_str(), 0, &buffer), -1);
    auto records = ci_records(3);
    // One byte short of three whole records is enough for a refusal.
    EXPECT_EQ(read_compound_info_file(ci_write(dir, records, 1).c_str(), io_host_byte_order(), &buffer), -1);
    // The file is rewritten at full length, so the altered tag is the only thing left that can
    // cause the refusal.
    records[0].tag[6] = '5';
    EXPECT_EQ(read_compound_info_file(ci_write(dir, records).c_str(), io_host_byte_order(), &buffer), -1);
    EXPECT_EQ(read_compound_info_file(nullptr, 0, &buffer), -1);
}

}  // namespace
