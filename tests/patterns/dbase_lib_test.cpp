/*
 * Checks that a reference base file, a 256-byte header followed by records of 6144 bytes, is read
 * back correctly by dbase_read_header and dbase_read_record. A test builds the bytes in memory
 * from sample records, may overwrite single 16-byte text slots or cut off the end, and writes them
 * to a temporary folder. The reader gets the open descriptor, and its return value, the filled
 * structs and the "DBASE ERROR" lines in the log are compared with what was written. The log grows
 * during a test, so a check that no error was logged has to come before the calls that fail.
 */
#include "patterns/dbase_lib.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_log.h"
#include "patterns/refbase_writer.h"

namespace {

using vexa_test::LoggedDir;
using vexa_test::RefBaseRecord;

// An open reference base, closed at the end of the test.
struct RbFile {
    int fd = -1;
    RbFile(const LoggedDir& t, const std::string& bytes) {
        const std::string path = t.dir.write("base.pdbase", bytes);
        fd = ::open(path.c_str(), O_RDONLY);
    }
    ~RbFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Values depend on both seed and index, so a slot or record read from the wrong place shows up:
// for seed 2, w1[3] is 3.5 and the integers start at 200.
RefBaseRecord rb_sample(int seed) {
    RefBaseRecord r;
    for (int i = 0; i < 64; ++i) {
        r.profile.w1[i] = seed + i * 0.5f;
        r.profile.w2[i] = -seed - i * 0.25f;
        r.profile.intensity[i] = (i % 2 ? -1.0f : 1.0f) * (seed + i);
        r.profile.outline_order[i] = static_cast<float>(i % 5) - 1;
    }
    for (int i = 0; i < 12; ++i) r.ints[i] = seed * 100 + i;
    // Replaces the seeded number, which is 100 or more and so above the largest size the reader
    // accepts, 32.
    r.ints[vexa_test::kRbSize] = 4;
    r.ints[vexa_test::kRbGeometry] = 1;
    for (int i = 0; i < 17; ++i) r.floats[i] = seed + i * 0.125f;
    // The explicit length 31 takes in the zero byte after "name" and the literal's own terminator;
    // the seed digit makes it 32 bytes, the full width of the name field.
    r.name = std::string("name\0with raw bytes and more..", 31) + static_cast<char>('0' + seed);
    return r;
}

TEST(ReferenceBase, HeaderMarkAndLength) {
    LoggedDir t;
    std::string bytes = vexa_test::refbase_bytes({rb_sample(1), rb_sample(2)});
    // The second header slot holds the mark. The number must be found after leading blanks and end
    // at the next blank, so the trailing 9 plays no part.
    vexa_test::refbase_put_slot(bytes, 16, "  4713   junk 9");
    {
        RbFile f(t, bytes);
        ReferenceBaseHeader h{};
        int count = 0;
        ASSERT_EQ(dbase_read_header(f.fd, &h, &count), 0);
        EXPECT_EQ(h.mark, 4713);
        EXPECT_EQ(h.value, 7);
        EXPECT_EQ(count, 2);
    }
    EXPECT_EQ(t.log().find("DBASE ERROR"), std::string::npos);
    {
        RbFile f(t, vexa_test::refbase_bytes({rb_sample(1)}, 4712));
        ReferenceBaseHeader h{};
        int count = 0;
        EXPECT_EQ(dbase_read_header(f.fd, &h, &count), -1);
    }
    {
        // 100 bytes end inside the 256-byte header, so the read comes up short.
        RbFile f(t, bytes.substr(0, 100));
        ReferenceBaseHeader h{};
        int count = 0;
        EXPECT_EQ(dbase_read_header(f.fd, &h, &count), -1);
    }
    const std::string log = t.log();
    std::size_t errors = 0;
    // Counts the error lines of the whole test: exactly one from the wrong mark 4712 and one from
    // the short header.
    for (std::size_t p = log.find("DBASE ERROR"); p != std::string::npos; p = log.find("DBASE ERROR", p + 1)) ++errors;
    EXPECT_EQ(errors, 2u);
}

TEST(ReferenceBase, RecordsComeBackAsWritten) {
    LoggedDir t;
    const std::vector<RefBaseRecord> in = {rb_sample(1), rb_sample(2), rb_sample(3)};
    std::string bytes = vexa_test::refbase_bytes(in);
    // Record 3 starts at byte 12,544: its first profile slot is overwritten there.
    vexa_test::refbase_put_slot(bytes, 12544, "99.5            ");
    RbFile f(t, bytes);
    // Record numbers start at 1, hence the n - 1 for the vector. Record 3 also proves the offset:
    // 256 + 2 * 6144 = 12544.
    for (int n : {1, 3}) {
        const RefBaseRecord& want = in[static_cast<std::size_t>(n - 1)];
        ReferenceProfile p{};
        ReferenceRecord r{};
        ASSERT_EQ(dbase_read_record(f.fd, n, &p, &r, 1), 0);
        for (int i = 0; i < 64; ++i) {
            if (!(n == 3 && i == 0)) {
                EXPECT_FLOAT_EQ(p.w1[i], want.profile.w1[i]) << n << " " << i;
            }
            EXPECT_FLOAT_EQ(p.w2[i], want.profile.w2[i]);
            EXPECT_FLOAT_EQ(p.intensity[i], want.profile.intensity[i]);
            EXPECT_FLOAT_EQ(p.outline_order[i], want.profile.outline_order[i]);
        }
        if (n == 3) {
            EXPECT_FLOAT_EQ(p.w1[0], 99.5f);
        }
        // Lists the members in slot order, so index i here is integer slot i of the file.
        const std::int32_t ints[12] = {r.multiplet_size, r.positive_count, r.upper_count, r.lower_count,
                                       r.record_id,      r.unused_i5,      r.enabled,     r.use_intensities,
                                       r.unused_i8,      r.unused_i9,      r.geometry,    r.outline_count};
        for (int i = 0; i < 12; ++i) EXPECT_EQ(ints[i], want.ints[i]) << i;
        const float floats[17] = {r.unused_f0,    r.unused_f1,  r.unused_f2,    r.unused_f3,   r.spread,
                                  r.unused_f5,    r.unused_f6,  r.unused_f7,    r.unused_f8,   r.area_w1_from,
                                  r.area_w1_to,   r.area_w2_from, r.area_w2_to, r.d1_max,      r.d2_max,
                                  r.d1_min,       r.d2_min};
        for (int i = 0; i < 17; ++i) EXPECT_FLOAT_EQ(floats[i], want.floats[i]) << i;
        // Compares by length because the name contains zero bytes; a plain C string comparison
        // would stop after "name". The struct adds a terminator behind the 32 bytes.
        EXPECT_EQ(std::string(r.name, 32), want.name);
        EXPECT_EQ(r.name[32], '\0');
    }
}

TEST(ReferenceBase, RecordCutShortFailsOnlyItself) {
    LoggedDir t;
    const std::string bytes = vexa_test::refbase_bytes({rb_sample(1), rb_sample(2), rb_sample(3)});
    // Leaves 6000 of the 6144 bytes of record 3, while records 1 and 2 stay whole.
    RbFile f(t, bytes.substr(0, 256 + 2 * 6144 + 6000));
    ReferenceProfile p{};
    ReferenceRecord r{};
    EXPECT_EQ(dbase_read_record(f.fd, 1, &p, &r, 1), 0);
    EXPECT_EQ(dbase_read_record(f.fd, 2, &p, &r, 1), 0);
    EXPECT_EQ(t.log().find("DBASE ERROR"), std::string::npos);
    EXPECT_EQ(dbase_read_record(f.fd, 3, &p, &r, 1), -1);
    const std::string log = t.log();
    EXPECT_NE(log.find("DBASE ERROR"), std::string::npos);
    EXPECT_NE(log.find("Error while reading description field from database."), std::string::npos);

    // Mode 0 reads but converts nothing.
    ReferenceProfile p0{};
    ReferenceRecord r0{};
    // Preset values that differ from the file's, so that a conversion in mode 0 would be noticed.
    r0.record_id = -5;
    p0.w1[3] = 42;
    EXPECT_EQ(dbase_read_record(f.fd, 2, &p0, &r0, 0), 0);
    EXPECT_EQ(r0.record_id, -5);
    EXPECT_EQ(p0.w1[3], 42);
    EXPECT_EQ(r0.multiplet_size, 0);
}

TEST(ReferenceBase, SlotsAreReadOneByOne) {
    LoggedDir t;
    std::string bytes = vexa_test::refbase_bytes({rb_sample(1)});
    // The integer slots follow the 4 * 64 profile slots of 16 bytes; the floats start 12 slots
    // later, at 4096 + 192 = 4288 within the record.
    const std::size_t ints = 256 + 4096;
    vexa_test::refbase_put_slot(bytes, ints + 16 * 4, "abc");              // record_id
    // Sixteen digits fill the slot with no blank before the next one. A reader running past the
    // slot's end would see 1234 instead of 12 and then 34.
    vexa_test::refbase_put_slot(bytes, ints + 16 * 6, "0000000000000012");  // enabled, then the next slot
    vexa_test::refbase_put_slot(bytes, ints + 16 * 7, "34");
    vexa_test::refbase_put_slot(bytes, 256 + 4288 + 16 * 4, "x1.5");         // spread
    RbFile f(t, bytes);
    ReferenceProfile p{};
    ReferenceRecord r{};
    // A slot without a number at its start leaves the member as it was, so these presets must
    // survive "abc" and "x1.5".
    r.record_id = 77;
    r.spread = -3;
    ASSERT_EQ(dbase_read_record(f.fd, 1, &p, &r, 1), 0);
    EXPECT_EQ(r.record_id, 77);
    EXPECT_EQ(r.enabled, 12);
    EXPECT_EQ(r.use_intensities, 34);
    EXPECT_EQ(r.spread, -3);
}

TEST(ReferenceBase, RecordsTheSearchCannotHoldAreUnreadable) {
    struct Case {
        int size, geometry, outline;
        int result;
    };
    // The size may run from 0 to 32. The outline count matters for geometry 3, where 4 passes with
    // size 4 but 5 and 1 do not; with geometry 2 even 9 is accepted.
    const Case cases[] = {
        {32, 1, 0, 0}, {33, 1, 0, -1}, {-1, 1, 0, -1}, {0, 0, 0, 0},
        {4, 3, 4, 0},  {4, 3, 5, -1},  {4, 3, 1, -1},  {4, 2, 9, 0},
    };
    for (const Case& c : cases) {
        // A new folder and log for each case, because the error check below must not see a line
        // from an earlier case.
        LoggedDir t;
        RefBaseRecord rec = rb_sample(1);
        rec.ints[vexa_test::kRbSize] = c.size;
        rec.ints[vexa_test::kRbGeometry] = c.geometry;
        rec.ints[vexa_test::kRbOutline] = c.outline;
        RbFile f(t, vexa_test::refbase_bytes({rec}));
        ReferenceProfile p{};
        ReferenceRecord r{};
        EXPECT_EQ(dbase_read_record(f.fd, 1, &p, &r, 1), c.result) << c.size << " " << c.geometry << " " << c.outline;
        EXPECT_EQ(t.log().find("DBASE ERROR") != std::string::npos, c.result != 0);
    }
}

}  // namespace
