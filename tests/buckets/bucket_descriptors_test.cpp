/*
 * Checks how bucket descriptors, nine doubles and a label for each bucket, are computed from the
 * bucket parameters, saved as "bucket_description" in the table's folder and loaded again. Each
 * test makes a table in the fixture's temporary folder, fills in the ranges and bucket sizes, then
 * calls compute, save or load. The results are judged by the descriptors, the bytes on disk and
 * the message texts the fixture collects. Point bucketing brings its own descriptors, while
 * rectangular tables can work theirs out, so a missing file is treated differently for the two.
 */
#include "buckets/bucket_descriptors.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "bucket_fixture.h"
#include "buckets/bucket_table.h"
#include "common/temp_dir.h"

namespace {

using bucket_test::BucketTest;

// Sets just the count, the data type and the location; ranges, bucket sizes and format are left to
// the test, which must fill them in before it computes or saves.
std::unique_ptr<BucketTable> table_in(const std::string& folder, int type, int n) {
    auto t = bucket_table_new();
    t->nBuckets = n;
    t->b->dataType = type;
    std::snprintf(t->location.folder_name, sizeof t->location.folder_name, "%s", folder.c_str());
    std::snprintf(t->location.file_name, sizeof t->location.file_name, "%s/bucket_table", folder.c_str());
    return t;
}

TEST_F(BucketTest, LcmsCentresAndTheMovedLastBucket) {
    auto t = table_in(dir_.path(), 0x100000, 10);
    BucketParams& b = *t->b;
    b.from[0] = 0.0f;
    b.to[0] = 30.0f;
    b.height = 7.0f;
    b.nBuckets1 = 5;
    b.from[1] = 100.0f;
    b.to[1] = 102.0f;
    b.width = 1.0f;
    b.nBuckets2 = 2;
    testing::internal::CaptureStdout();
    ASSERT_EQ(bucket_descriptors_compute(t.get()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "last time-bucket moved from 31.500000 to 29.000000\n");
    // With a height of 7 the centres are 3.5, 10.5, 17.5, 24.5 and 31.5. The last lies beyond the
    // range end of 30, so it becomes 29.0, the middle of the remaining 28 .. 30.
    const double times[5] = {3.5, 10.5, 17.5, 24.5, 29.0};
    // Mass runs fastest: time k and mass m are at index 2 * k + m, so 2 * k is the first mass
    // bucket of each time.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(t->descriptors[static_cast<std::size_t>(2 * k)].values[3], times[k]) << k;
    const double* v = t->descriptors[3].values;  // time 10.5, mass 101.5
    EXPECT_EQ(v[0], 101.5);
    EXPECT_EQ(v[1], 101.0);
    EXPECT_EQ(v[2], 102.0);
    EXPECT_EQ(v[4], 7.0);
    EXPECT_EQ(v[5], 14.0);
    EXPECT_EQ(v[6] + v[7] + v[8], 0.0);

    // A time range not larger than the bucket height: one bucket in its middle.
    b.to[0] = 5.0f;
    // Without the special case the centre would be 3.5, half the height of 7; 2.5 is the middle of
    // 0 .. 5. One time bucket by two masses leaves two descriptors.
    b.nBuckets1 = 1;
    t->nBuckets = 2;
    ASSERT_EQ(bucket_descriptors_compute(t.get()), 0);
    EXPECT_EQ(t->descriptors[0].values[3], 2.5);
}

TEST_F(BucketTest, NmrCentresAndTriangle) {
    // Ppm falls with the index: centre k is 10 - (k + 0.5) * 0.5, which gives 9.75 for k = 0 and
    // 0.25 for k = 19. Hence values[1] holds the higher border here, unlike the mass axis above.
    auto t = table_in(dir_.path(), 64, 20);
    t->b->dimension = 1;
    t->b->from[0] = 10.0f;
    t->b->to[0] = 0.0f;
    t->b->height = 0.5f;
    ASSERT_EQ(bucket_descriptors_compute(t.get()), 0);
    ASSERT_EQ(t->descriptors.size(), 20u);
    EXPECT_EQ(t->descriptors[0].values[0], 9.75);
    EXPECT_EQ(t->descriptors[0].values[1], 10.0);
    EXPECT_EQ(t->descriptors[0].values[2], 9.5);
    EXPECT_EQ(t->descriptors[19].values[0], 0.25);

    // 4 x 4 grid from 4 to 0 on both axes; triangle 1 keeps the buckets with
    // the row centre at least the gap above the column centre.
    BucketParams& b = *t->b;
    b.dimension = 2;
    b.from[0] = b.from[1] = 4.0f;
    b.to[0] = b.to[1] = 0.0f;
    b.height = b.width = 1.0f;
    b.nBuckets1 = b.nBuckets2 = 4;
    b.triangle = 1;
    struct Case {
        int gap, kept;
        std::vector<std::pair<double, double>> rows_cols;  // some descriptors by index
    };
    // Gap 0 keeps the diagonal, 4 + 3 + 2 + 1 = 10 buckets; gap 1 drops it, 3 + 2 + 1 = 6.
    const Case cases[] = {{0, 10, {{3.5, 3.5}, {3.5, 0.5}, {2.5, 2.5}, {0.5, 0.5}}},
                          {1, 6, {{3.5, 2.5}, {3.5, 0.5}, {2.5, 1.5}, {1.5, 0.5}}}};
    for (const Case& c : cases) {
        b.gap = c.gap;
        t->nBuckets = c.kept;
        ASSERT_EQ(bucket_descriptors_compute(t.get()), 0);
        // Kept buckets are stored row by row without holes. With gap 0 the first row fills 0 .. 3
        // and the second starts at 4; with gap 1 it fills 0 .. 2 and the second starts at 3.
        const std::size_t at[4] = {0, c.gap == 0 ? 3u : 2u, c.gap == 0 ? 4u : 3u, static_cast<std::size_t>(c.kept - 1)};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(t->descriptors[at[i]].values[3], c.rows_cols[static_cast<std::size_t>(i)].first) << c.gap << " " << i;
            EXPECT_EQ(t->descriptors[at[i]].values[0], c.rows_cols[static_cast<std::size_t>(i)].second) << c.gap << " " << i;
        }
        EXPECT_EQ(t->descriptors[0].values[4], 4.0);
        EXPECT_EQ(t->descriptors[0].values[2], t->descriptors[0].values[0] - 0.5);
    }
}

TEST_F(BucketTest, FileSizeAndForeignByteOrder) {
    auto t = table_in(dir_.path(), 64, 3);
    t->b->format = 0x8000;  // point bucketing: the descriptors are the table's own
    t->descriptors.resize(3);
    for (int i = 0; i < 3; ++i) {
        // Every field gets a different value, exact in binary, so exchanged fields or records
        // would show in the comparison.
        for (int k = 0; k < 9; ++k) t->descriptors[static_cast<std::size_t>(i)].values[k] = i * 10.0 + k + 0.125;
        std::snprintf(t->descriptors[static_cast<std::size_t>(i)].label, 80, "bucket %d", i);
    }
    ASSERT_EQ(bucket_descriptors_save(t.get(), nullptr), 0);
    const std::string path = dir_.file("bucket_description");
    std::string bytes = vexa_test::read_file(path);
    // A record is nine doubles of 8 bytes and a label of 80 bytes, 152 in all, with no file
    // header.
    ASSERT_EQ(bytes.size(), 3u * 152u);
    const std::vector<BucketDescriptor> own = t->descriptors;

    // The same records from a host of the other byte order.
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t k = 0; k < 9; ++k) {
            // Only the doubles are reversed; the label at offset 72 is single bytes and has no
            // byte order.
            char* d = bytes.data() + r * 152 + k * 8;
            std::reverse(d, d + 8);
        }
    dir_.write("bucket_description", bytes);
    t->b->byteOrder = 1 - io_host_byte_order();
    ASSERT_EQ(bucket_descriptors_load(t.get()), 0);
    ASSERT_EQ(t->descriptors.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::memcmp(t->descriptors[i].values, own[i].values, sizeof own[i].values), 0) << i;
        EXPECT_STREQ(t->descriptors[i].label, own[i].label);
    }
}

TEST_F(BucketTest, MissingAndShortFiles) {
    auto t = table_in(dir_.path(), 64, 4);
    t->b->format = 0x8000;
    // Four entries are put in first so that the empty list after the failed load proves it was
    // cleared.
    t->descriptors.resize(4);
    EXPECT_EQ(bucket_descriptors_load(t.get()), -1);
    ASSERT_FALSE(texts().empty());
    EXPECT_EQ(texts().back(), "Error opening file\n" + dir_.file("bucket_description") +
                                  "\nbucket table calculated with old VEXA ?");
    EXPECT_TRUE(t->descriptors.empty());

    // A rectangular table without the file computes its own.
    t->b->format = 2;
    t->b->dimension = 1;
    t->b->from[0] = 2.0f;
    t->b->height = 0.5f;
    EXPECT_EQ(bucket_descriptors_load(t.get()), 0);
    ASSERT_EQ(t->descriptors.size(), 4u);
    EXPECT_EQ(t->descriptors[3].values[0], 0.25);

    // One byte less than four records. The table is still rectangular and could compute its own,
    // but a file that is present and short counts as an error.
    dir_.write("bucket_description", std::string(4 * 152 - 1, '\0'));
    const auto shown = texts().size();
    EXPECT_EQ(bucket_descriptors_load(t.get()), -1);
    ASSERT_EQ(texts().size(), shown + 1);
    EXPECT_NE(texts().back().find("Error reading title file from dynamic table"), std::string::npos);
    EXPECT_NE(texts().back().find(dir_.file("bucket_description")), std::string::npos);
    EXPECT_TRUE(t->descriptors.empty());
}

TEST_F(BucketTest, FailedSaveKeepsTheOldFile) {
    auto t = table_in(dir_.path(), 64, 3);
    t->b->dimension = 1;
    t->b->from[0] = 3.0f;
    t->b->height = 1.0f;
    ASSERT_EQ(bucket_descriptors_save(t.get(), nullptr), 0);
    const std::string old = vexa_test::read_file(dir_.file("bucket_description"));
    ASSERT_EQ(old.size(), 3u * 152u);

    // A write that fails half way (file size limit).
    t->nBuckets = 40;
    // The default action of SIGXFSZ ends the process; when it is ignored, the write returns an
    // error instead.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // The old file of 456 bytes fits below the limit, the new one of 40 * 152 = 6080 does not.
    // Only the soft limit changes, so it can be raised again.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int rc = bucket_descriptors_save(t.get(), nullptr);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(rc, -1);
    EXPECT_TRUE(shown_with("Error writing title file of dynamic table\n" + dir_.file("bucket_description")));
    EXPECT_EQ(vexa_test::read_file(dir_.file("bucket_description")), old);

    // A folder that cannot take the file.
    EXPECT_EQ(bucket_descriptors_save(t.get(), dir_.file("missing").c_str()), -1);
    EXPECT_TRUE(shown_with("Error opening title file of dynamic table\n" + dir_.file("missing/bucket_description")));
    // Root ignores the permission bits, so this part would not fail for it.
    if (geteuid() != 0) {
        std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_EQ(bucket_descriptors_save(t.get(), nullptr), -1);
        std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all);
        EXPECT_EQ(vexa_test::read_file(dir_.file("bucket_description")), old);
    }
}

}  // namespace
