/*
 * Runs the bucketing code on small synthetic spectra whose bucket sums can be worked out by hand.
 * A typical test writes a spectrum with make_1d or make_2d, describes the buckets with setup_1d or
 * setup_2d, and calls run, which prepares the spectrum, sums it and releases it. Sums land in the
 * output of BucketParams, row by row in 2D, with spare slots behind the real buckets. Settings
 * such as exclusions and the normalisation region are put in after setup and before run. Read
 * hooks and the allocation limit are global, so a test that changes them puts the old value back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "bucket_fixture.h"
#include "vuvod/bucket_lib.h"
#include "buckets/bucket_table.h"
#include "vuvod/match_cache.h"

namespace {

using bucket_test::BucketTest;
using bucket_test::make_1d;
using bucket_test::make_2d;
using bucket_test::write_words;

// A global because the hook is a plain function pointer and cannot carry a counter of its own.
int g_blocks_read = 0;
int count_blocks(CprReader* r, std::int64_t s, SubmatrixCache* cache) {
    ++g_blocks_read;
    return cpr_read_block(r, s, cache);
}

// Counts the block reads while alive.
struct BlockCounter {
    BucketReadHooks old;
    BlockCounter() {
        // Zeroed before the hook goes in, so each counter starts afresh.
        g_blocks_read = 0;
        BucketReadHooks h;
        h.read_block = &count_blocks;
        old = bucket_set_read_hooks(h);
    }
    // Restoring in the destructor also covers a test that leaves early through a failed ASSERT.
    ~BlockCounter() { bucket_set_read_hooks(old); }
};

// In 1D the bucket size goes in as the width; bottom, top and height are passed as 0. A failed
// ASSERT here ends only this helper, not the calling test. Scale mode 3 is the default because it
// leaves the sums unscaled, so tests can compare raw numbers.
void setup_1d(const SpectrumHeader& h, BucketParams& b, float left, float right, float width, int mode = 0,
              int noise = 0, int scale = 3, float multiplier = 1.0f) {
    SpectrumHeader result{};
    ASSERT_EQ(setup_bucket(&h, &result, left, right, 0, 0, 0, width, mode, 0, noise, scale, multiplier, 2, ' ', 0,
                           0, &b, nullptr),
              0);
}

// Rows follow bottom, top and height and give nBuckets1; columns follow left, right and width and
// give nBuckets2. Note that height comes before width in the arguments.
void setup_2d(const SpectrumHeader& h, BucketParams& b, float left, float right, float bottom, float top,
              float height, float width, int scale = 3, int diagonal = 0) {
    SpectrumHeader result{};
    ASSERT_EQ(setup_bucket(&h, &result, left, right, bottom, top, height, width, 0, 0, 0, scale, 1.0f, 2, ' ', 0,
                           diagonal, &b, nullptr),
              0);
}

// A failed prepare returns -1 with no release here. After a successful one the spectrum is
// released whether or not the summing worked, so the same header and parameters can be run again.
int run(SpectrumHeader& h, BucketParams& b, SpectrumCache* cache = nullptr) {
    if (prepare_bucketing(&h, &b) != 0) return -1;
    const int rc = bucket_nd(&h, {}, &b, cache);
    bucket_release_spectrum(&h, &b);
    return rc;
}

// The quotients are 0.01 / 0.04 = 0.25, -0.1 / 0.04 = -2.5 and 1 / 0.5 = 2. The second gives -2,
// where rounding down would give -3.
TEST(BucketOne, PpmToPointTruncatesTowardZero) {
    EXPECT_EQ(ppm_to_point(10.0f, 9.99f, 0.04f), 0);
    EXPECT_EQ(ppm_to_point(1.0f, 1.1f, 0.04f), -2);
    EXPECT_EQ(ppm_to_point(10.0f, 9.0f, 0.5f), 2);
}

TEST_F(BucketTest, OneDimensionalBorders) {
    // 1,024 points at 1023 .. 0 ppm; buckets of 10 from 1000 to 900.
    std::vector<std::int32_t> p(1024, 1);
    // Point i lies at 1023 - i ppm, so the index is 1023 minus the position. The three large
    // values differ, so a border counted wrongly shows in the sum which point slipped in.
    p[1023 - 1000] = 1000;  // exactly at `from`: bucket 0
    p[1023 - 900] = 5000;   // exactly at `to`: no bucket
    p[1023 - 1001] = 7000;  // above `from`
    SpectrumHeader h = make_1d(dir_.file("1r"), p, 1024.0f, 0.0f);
    BucketParams b;
    setup_1d(h, b, 1000.0f, 900.0f, 10.0f);
    ASSERT_EQ(b.nBuckets1, 10);
    ASSERT_EQ(b.output.size(), 11u);
    ASSERT_EQ(run(h, b), 0);
    // Bucket 0 holds 1000 .. 991 ppm: 1000 + 9 * 1 = 1009. Bucket 9 holds 910 .. 901 ppm, ten
    // ones, and stops short of the 5000 at 900.
    EXPECT_EQ(b.output[0], 1009.0f);
    EXPECT_EQ(b.output[9], 10.0f);
    EXPECT_EQ(b.output[10], 0.0f);  // the spare slot
}

TEST_F(BucketTest, TwoDimensionalLowerBorderOfAxisTwo) {
    // 32 x 32 points at 31 .. 0 ppm; columns 20 .. 10 in buckets of 5 (a whole multiple).
    SpectrumHeader h = make_2d(dir_.file("2rr"), 32, 32, 16, 16, 32.0f, 0.0f, [](int, int c) {
        // The column at 10 ppm lies on the lower border and must stay out; its 100000 would swamp
        // the sum if it were counted. The 10 at 20 ppm shows that the upper border is counted.
        return 31 - c == 10 ? 100000 : (31 - c == 20 ? 10 : 1);
    });
    BucketParams b;
    setup_2d(h, b, 20.0f, 10.0f, 30.5f, 0.5f, 30.0f, 5.0f);
    ASSERT_EQ(b.nBuckets2, 2);
    ASSERT_EQ(b.nBuckets1, 1);
    ASSERT_EQ(run(h, b), 0);
    // Rows 30 .. 1 ppm (30 rows); bucket 0 holds columns 20 .. 16, bucket 1 columns 15 .. 11.
    EXPECT_EQ(b.output[0], 30.0f * (10 + 4));
    // Five ones in each of 30 rows give 150; bucket 0 has 10 + 4 = 14 a row and gives 420.
    EXPECT_EQ(b.output[1], 30.0f * 5);
}

TEST_F(BucketTest, IntegrationModes) {
    // One bucket over the points -5, -2, 0, 3, 10 (the last point, 99, lies on `to`).
    SpectrumHeader h = make_1d(dir_.file("1r"), {-5, -2, 0, 3, 10, 99}, 6.0f, 0.0f);
    struct Case {
        int mode, noise;
        float sum;
    };
    // Mode 0 adds signed values, 1 absolute values, 2 positive values and 3 negative values; 5 is
    // no known mode and sums to 0. Noise 4 drops points by magnitude: -2, 0 and 3 go, which leaves
    // -5 + 10 = 5 in mode 0 and 5 + 10 = 15 in mode 1.
    const Case cases[] = {{0, 0, 6},  {0, 4, 5},  {1, 0, 20}, {1, 4, 15},  {2, 0, 13},
                          {2, 4, 10}, {3, 0, -7}, {3, 4, -5}, {5, 0, 0}};
    for (const Case& c : cases) {
        BucketParams b;
        setup_1d(h, b, 6.0f, 0.0f, 6.0f, c.mode, c.noise);
        ASSERT_EQ(b.nBuckets1, 1);
        ASSERT_EQ(run(h, b), 0);
        EXPECT_EQ(b.output[0], c.sum) << "mode " << c.mode << " noise " << c.noise;
    }
}

TEST_F(BucketTest, ExclusionBorders) {
    std::vector<std::int32_t> p(1024, 0);
    for (int i = 100; i < 120; ++i) p[static_cast<std::size_t>(i)] = 1;
    // The two neighbours of the excluded stretch carry the large values, so a border that is off
    // by one on either side changes the sum.
    p[99] = p[120] = 1000;
    SpectrumHeader h = make_1d(dir_.file("1r"), p, 1024.0f, 0.0f);
    BucketParams b;
    setup_1d(h, b, 1024.0f, 0.0f, 1024.0f);
    b.nExclusions = 1;
    // In 1D the end is exclusive: points 100 .. 119 are dropped and point 120 still counts, giving
    // 1000 + 1000.
    b.exclusionPoints[0][0] = 100;
    b.exclusionPoints[0][1] = 120;
    ASSERT_EQ(run(h, b), 0);
    EXPECT_EQ(b.output[0], 2000.0f);

    // 2D: both borders on both axes are excluded.
    SpectrumHeader h2 = make_2d(dir_.file("2rr"), 32, 32, 16, 16, 32.0f, 0.0f, [](int r, int c) {
        return (r >= 10 && r <= 20 && c >= 5 && c <= 8) ? 1000 : 1;
    });
    BucketParams b2;
    // One bucket of 33 x 33 is larger than the 32 x 32 points and reaches past 0 ppm on both axes,
    // so the points at 0 ppm are counted too.
    setup_2d(h2, b2, 32.0f, 0.0f, 32.0f, -1.0f, 33.0f, 33.0f);
    b2.nExclusions = 1;
    // The order is first and last column, then first and last row. Unlike in 1D the ends are
    // inclusive: 11 rows * 4 columns = 44 points go, and 1024 - 44 = 980 remain.
    const std::int32_t region[4] = {5, 8, 10, 20};
    std::memcpy(b2.exclusionPoints[0], region, sizeof region);
    ASSERT_EQ(run(h2, b2), 0);
    EXPECT_EQ(b2.output[0], 32.0f * 32 - 11 * 4);
}

// One cache bucketed again and again (the passes of a match: other widths,
// modes, noise levels and exclusions in turn) gives bit for bit what a
// fresh read without a cache gives each time.
TEST_F(BucketTest, CachedRebucketingEqualsAFreshRead) {
    std::vector<std::int32_t> p(5000);
    std::uint32_t seed = 7;
    for (std::int32_t& v : p) {
        // Unsigned arithmetic wraps by definition, so the sequence is the same on each run.
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<std::int32_t>(seed) / 2;  // both signs, large values
    }
    // The extremes are set by hand because the halved values cannot reach them. The minimum has no
    // positive counterpart in 32 bits, which matters to the mode that sums absolute values.
    p[10] = std::numeric_limits<std::int32_t>::min();
    p[11] = std::numeric_limits<std::int32_t>::max();
    SpectrumHeader h = make_1d(dir_.file("1r"), p, 10.0f, 0.0f);
    SpectrumCache cache;
    MatchCacheBuffer buffer;
    ASSERT_EQ(match_cache_spectra(&h, &cache, &buffer, 0), 0);
    struct Case {
        float width;
        int mode, noise, exclude_from, exclude_to;
    };
    // The order matters, since exclusions pile up in the cache. Noise level 1 << 28 at width 0.1
    // comes once before and once after them, so a sum kept from the earlier pass would be wrong
    // the second time.
    const Case cases[] = {{0.1f, 2, 0, 0, 0},          {0.1003f, 2, 0, 0, 0},    {0.013f, 0, 0, 0, 0},
                          {0.1f, 2, 1 << 28, 0, 0},    {0.37f, 1, 1 << 27, 0, 0}, {0.1f, 3, 0, 0, 0},
                          {0.1f, 2, 0, 1000, 1200},    {0.25f, 2, 0, 1000, 1200}, {0.1f, 0, 0, 3000, 3100},
                          {0.1f, 2, 1 << 28, 0, 0},    {0.5f, 7, 0, 0, 0},        {0.0031f, 1, 0, 0, 0}};
    for (const Case& c : cases) {
        BucketParams fresh, cached;
        setup_1d(h, fresh, 9.7f, 0.3f, c.width, c.mode, c.noise, 2, 1e6f);
        setup_1d(h, cached, 9.7f, 0.3f, c.width, c.mode, c.noise, 2, 1e6f);
        for (BucketParams* b : {&fresh, &cached}) {
            b->nExclusions = c.exclude_to > 0 ? 1 : 0;
            b->exclusionPoints[0][0] = c.exclude_from;
            b->exclusionPoints[0][1] = c.exclude_to;
        }
        // The cached pass goes first, while the file still holds the points about to be excluded.
        // Only then are they zeroed in p and the file rewritten for the fresh read. p keeps its
        // zeros from case to case, as the cache does.
        ASSERT_EQ(run(h, cached, &cache), 0);
        // The cache keeps earlier exclusions: the fresh read drops them too.
        if (c.exclude_to > 0)
            for (int i = c.exclude_from; i < c.exclude_to; ++i) p[static_cast<std::size_t>(i)] = 0;
        write_words(dir_.file("1r"), p);
        ASSERT_EQ(run(h, fresh), 0);
        ASSERT_EQ(fresh.nBuckets1, cached.nBuckets1);
        const std::size_t n = static_cast<std::size_t>(fresh.nBuckets1);
        // Compares bytes, not values, so even a last-bit rounding difference fails. The spare slot
        // is left out of the count.
        EXPECT_EQ(std::memcmp(fresh.output.data(), cached.output.data(), n * sizeof(float)), 0)
            << "width " << c.width << " mode " << c.mode << " noise " << c.noise;
        EXPECT_EQ(fresh.scaledMax, cached.scaledMax);
    }
    // Points refilled through the cache are summed anew.
    std::vector<std::int32_t> q(p.size(), 3);
    // After passes with other data and exclusions, the refill must discard both: 4999 points of 3
    // give 14997, with no gap where points were excluded before.
    ASSERT_EQ(match_cache_fill(q.data(), static_cast<std::int64_t>(q.size()), &cache), 0);
    BucketParams b;
    setup_1d(h, b, 10.0f, 0.0f, 10.0f, 2, 0);
    ASSERT_EQ(run(h, b, &cache), 0);
    EXPECT_EQ(b.output[0], 3.0f * static_cast<float>(q.size() - 1));  // the last point lies on `to`
}

TEST_F(BucketTest, ScaleModes) {
    // Four buckets (7, 6, 5, 4 ppm) with the sums 2, -4, 4, 6.
    SpectrumHeader h = make_1d(dir_.file("1r"), {2, -4, 4, 6, 0, 0, 0, 0}, 8.0f, 0.0f);
    struct Case {
        int mode;
        float multiplier;
        float region[2];
        std::vector<float> out;
        float smax, smin;
    };
    // Mode 0 brings the largest sum to the multiplier: 3 / 6 = 0.5. Mode 1 does so for the region,
    // where the 5 ppm bucket holds 4: 2 / 4 = 0.5. Mode 2 does so for the signed total, 2 - 4 + 4
    // + 6 = 8: 16 / 8 = 2. Mode 3 ignores the multiplier. smin is the magnitude of the scaled
    // minimum, so -4 * 0.5 is expected as 2.
    const Case cases[] = {
        {0, 3.0f, {0, 0}, {1, -2, 2, 3}, 3, 2},
        {1, 2.0f, {5.2f, 4.8f}, {1, -2, 2, 3}, 3, 2},
        {1, 2.0f, {10.0f, 9.0f}, {2, -4, 4, 6}, 0, 0},  // nothing in the region: unscaled
        {2, 16.0f, {0, 0}, {4, -8, 8, 12}, 12, 8},
        {3, 5.0f, {0, 0}, {2, -4, 4, 6}, 0, 0},
    };
    for (const Case& c : cases) {
        BucketParams b;
        // Borders at half ppm put each point in the middle of its bucket, away from border rules.
        setup_1d(h, b, 7.5f, 3.5f, 1.0f, 0, 0, c.mode, c.multiplier);
        b.normRegion[0] = c.region[0];
        b.normRegion[1] = c.region[1];
        ASSERT_EQ(run(h, b), 0);
        EXPECT_EQ(std::vector<float>(b.output.begin(), b.output.begin() + 4), c.out) << "mode " << c.mode;
        EXPECT_FLOAT_EQ(b.scaledMax, c.smax) << "mode " << c.mode;
        EXPECT_FLOAT_EQ(b.scaledMin, c.smin) << "mode " << c.mode;
        // The extremes before scaling, hence the same in each case.
        EXPECT_EQ(b.maxValue, 6.0);
        EXPECT_EQ(b.minValue, -4.0);
    }
    // Nothing to normalise on: one console warning naming the spectrum.
    {
        BucketParams b;
        setup_1d(h, b, 7.5f, 3.5f, 1.0f, 0, 0, 1, 2.0f);
        b.normRegion[0] = 10.0f;
        b.normRegion[1] = 9.0f;
        testing::internal::CaptureStdout();
        ASSERT_EQ(run(h, b), 0);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_NE(console.find(dir_.file("1r")), std::string::npos) << console;
        EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
        // Dividing by the empty region's zero would give infinities or NaN here.
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(b.output[static_cast<std::size_t>(i)]));
    }
    // An all-zero result stays zero.
    SpectrumHeader z = make_1d(dir_.file("zero/1r"), std::vector<std::int32_t>(8, 0), 8.0f, 0.0f);
    BucketParams b;
    setup_1d(z, b, 7.5f, 3.5f, 1.0f, 0, 0, 0, 2.0f);
    ASSERT_EQ(run(z, b), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.output[static_cast<std::size_t>(i)], 0.0f);
    // The multiplier is still reported as the scaled maximum, although the largest sum is 0 and
    // nothing could be scaled up to it.
    EXPECT_EQ(b.scaledMax, 2.0f);
}

TEST_F(BucketTest, BlockWalkReadsOnlyMappedBlocks) {
    SpectrumHeader h = make_2d(dir_.file("2rr"), 256, 256, 16, 16, 256.0f, 0.0f, [](int, int) { return 1; });
    BucketParams b;
    // Rows 32 .. 63 and columns 64 .. 95: the blocks (2, 4), (2, 5), (3, 4), (3, 5).
    setup_2d(h, b, 191.0f, 160.0f, 223.0f, 191.0f, 16.0f, 16.0f);
    // Rows span 223 - 191 = 32, exactly two buckets, so the row at 191 ppm stays out. Columns span
    // only 191 - 160 = 31, which rounds up to two buckets, and the second reaches past 160 and
    // takes that column in.
    ASSERT_EQ(b.nBuckets1, 2);
    ASSERT_EQ(b.nBuckets2, 2);
    BlockCounter counter;
    ASSERT_EQ(run(h, b), 0);
    // The spectrum has 16 x 16 = 256 blocks, of which only the four under the buckets may be read.
    EXPECT_EQ(g_blocks_read, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.output[static_cast<std::size_t>(i)], 256.0f) << i;
}

TEST_F(BucketTest, DiagonalSumsAndTriangle) {
    // 4 x 4 buckets of 16 x 16 points; bucket (r, c) sums 256 (4 r + c + 1).
    SpectrumHeader h = make_2d(dir_.file("2rr"), 64, 64, 16, 16, 64.0f, 0.0f,
                               [](int r, int c) { return (r / 16) * 4 + c / 16 + 1; });
    BucketParams b;
    setup_2d(h, b, 63.5f, -0.5f, 63.5f, -0.5f, 16.0f, 16.0f, 3, 1);
    ASSERT_EQ(run(h, b), 0);
    // Index 5 is row 1, column 1 of a row-major 4 x 4 table: 4 * 1 + 1 + 1 = 6.
    ASSERT_EQ(b.output[5], 256.0f * 6);
    ASSERT_EQ(b.nDiagonal, 4);
    // For column 0 the column gives 1 + 5 + 9 + 13 = 28 and the rest of row 0 gives 2 + 3 + 4 = 9.
    // The diagonal bucket is counted once, so the four entries together make up the whole table:
    // 37 + 45 + 38 + 16 = 136 = 1 + 2 + .. + 16.
    const float expected[4] = {256.0f * (28 + 9), 256.0f * (6 + 10 + 14 + 7 + 8), 256.0f * (11 + 15 + 12), 256.0f * 16};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(b.diagonalColumn[c], c);
        EXPECT_EQ(b.diagonalRow[c], c);
        EXPECT_EQ(b.diagonalPosition[c], 63.5f - 16.0f * c);
    }
    // Column c from row c down, plus row c right of column c.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(b.diagonalSum[c], expected[c]) << c;

    // The triangle choice with a gap (row centre, column centre).
    struct Case {
        int triangle;
        double row, col, gap;
        int kept;
    };
    // Choice 1 keeps a bucket when row - col is at least the gap, choice 2 when col - row is.
    // Equality counts: 9 - 5 = 4 passes a gap of 4, while 9 - 6 = 3 does not.
    const Case cases[] = {{0, 1, 9, 5, 1},  {1, 9, 1, 0, 1}, {1, 1, 9, 0, 0}, {1, 5, 5, 0, 1}, {1, 5, 5, 1, 0},
                          {1, 9, 5, 4, 1},  {1, 9, 6, 4, 0}, {2, 1, 9, 0, 1}, {2, 9, 1, 0, 0}, {2, 1, 9, 8, 1},
                          {2, 1, 9, 8.5, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(bucket_triangle_keeps(c.triangle, c.row, c.col, c.gap), c.kept)
            << c.triangle << " " << c.row << " " << c.col << " " << c.gap;
}

TEST_F(BucketTest, TooManyDiagonalEntriesOrPoints) {
    SpectrumHeader h = make_2d(dir_.file("2rr"), 16, 16, 16, 16, 16.0f, 0.0f, [](int, int) { return 1; });
    BucketParams b;
    // 16 / 0.0125 = 1280 buckets on each axis, hence 1280 diagonal entries. Setup accepts them;
    // the refusal comes from run and leaves nDiagonal at 0.
    setup_2d(h, b, 16.0f, 0.0f, 16.0f, 0.0f, 0.0125f, 0.0125f, 3, 1);
    ASSERT_EQ(b.nBuckets2, 1280);
    EXPECT_EQ(run(h, b), -1);
    EXPECT_TRUE(shown_with("too many diagonal entries"));
    EXPECT_EQ(b.nDiagonal, 0);

    SpectrumHeader big = h;
    // 262144 * 262145 is 2^36 + 2^18 points, far beyond 32 bits, so the size check needs 64-bit
    // arithmetic.
    big.SI[0] = 262144;
    big.SI[1] = 262145;
    BucketParams c;
    c.prepared = 1;  // the size is refused before the reader is used
    EXPECT_EQ(read_scube(&big, &c, nullptr), -1);
    EXPECT_TRUE(shown_with("spectrum too large for bucketing"));
}

TEST_F(BucketTest, UnpreparedAndUnknownDimension) {
    SpectrumHeader h = make_2d(dir_.file("2rr"), 16, 16, 16, 16, 16.0f, 0.0f, [](int, int) { return 1; });
    BucketParams b;
    setup_2d(h, b, 16.0f, 0.0f, 16.0f, 0.0f, 4.0f, 4.0f);
    // A marker value: the refused read must return before it clears or writes the output.
    b.output[0] = 42.0f;
    EXPECT_EQ(read_scube(&h, &b, nullptr), -1);
    EXPECT_TRUE(shown_with("developer: open_for_bucket forgotten"));
    EXPECT_EQ(b.output[0], 42.0f);

    SpectrumHeader odd = h;
    // Setup returns 0 for a dimension it does not know and leaves an empty description behind. The
    // error surfaces only in bucket_nd, so a 0 from setup does not prove that there are buckets.
    odd.dim_code = 3;
    BucketParams c;
    SpectrumHeader result{};
    EXPECT_EQ(setup_bucket(&odd, &result, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 1.0f, 2, ' ', 0, 0, &c, nullptr), 0);
    EXPECT_EQ(c.dimension, 0);
    EXPECT_EQ(c.nBuckets1, 0);
    EXPECT_TRUE(c.output.empty());
    EXPECT_EQ(bucket_nd(&odd, {}, &c, nullptr), -1);
}

TEST_F(BucketTest, MissingDataFile) {
    SpectrumHeader h = make_2d(dir_.file("none/2rr"), 32, 32, 16, 16, 32.0f, 0.0f, {}, false);
    BucketParams b;
    // Setup succeeds without the data file; the first failure comes from prepare_bucketing.
    setup_2d(h, b, 32.0f, 0.0f, 32.0f, 0.0f, 8.0f, 8.0f);
    EXPECT_EQ(prepare_bucketing(&h, &b), -1);
    ASSERT_FALSE(texts().empty());
    EXPECT_NE(texts().back().find("could not be opened."), std::string::npos) << texts().back();
    EXPECT_NE(texts().back().find("none/2rr"), std::string::npos) << texts().back();
    // Releasing after a failed prepare, and releasing twice, must do no harm and leave the closed
    // state.
    bucket_release_spectrum(&h, &b);
    bucket_release_spectrum(&h, &b);
    EXPECT_EQ(b.prepared, 0);
    EXPECT_EQ(b.dataFile, -1);
}

TEST_F(BucketTest, BlockReaderCannotBeOpened) {
    SpectrumHeader h = make_2d(dir_.file("2rr"), 32, 32, 16, 16, 32.0f, 0.0f, [](int, int) { return 1; });
    // The data file exists, so this failure comes from the block layout: 32 / 12 is not whole.
    h.XDIM[1] = 12;  // does not divide the size
    BucketParams b;
    setup_2d(h, b, 32.0f, 0.0f, 32.0f, 0.0f, 8.0f, 8.0f);
    EXPECT_EQ(prepare_bucketing(&h, &b), -1);
    EXPECT_TRUE(shown_with("Error in preparing bucketing"));
    // Checked before the release, since the failed prepare itself has to close the file and reset
    // the state.
    EXPECT_EQ(b.prepared, 0);
    EXPECT_EQ(b.dataFile, -1);
    bucket_release_spectrum(&h, &b);
}

TEST_F(BucketTest, FileCutInsideABlock) {
    SpectrumHeader h = make_2d(dir_.file("2rr"), 64, 64, 16, 16, 64.0f, 0.0f, [](int, int) { return 1; });
    // A block is 16 * 16 points of 4 bytes = 1024 bytes, so blocks 0 .. 2 are whole and block 3
    // has half its points.
    std::filesystem::resize_file(dir_.file("2rr"), 3 * 1024 + 512);  // half of block 3
    BucketParams b;
    setup_2d(h, b, 63.5f, -0.5f, 63.5f, -0.5f, 16.0f, 16.0f);
    EXPECT_EQ(run(h, b), -1);
    EXPECT_TRUE(shown_with("read_scube error"));
    // Each block fills one bucket here. Sums made before the failure stay in the output and bucket
    // 3 stays 0, so only the return code tells that the table is incomplete.
    EXPECT_EQ(b.output[0], 256.0f);
    EXPECT_EQ(b.output[2], 256.0f);
    EXPECT_EQ(b.output[3], 0.0f);
}

TEST_F(BucketTest, OneDimensionalReadFailureAndMemory) {
    SpectrumHeader h = make_1d(dir_.file("1r"), std::vector<std::int32_t>(64, 1), 64.0f, 0.0f);
    std::filesystem::remove(dir_.file("1r"));
    BucketParams b;
    setup_1d(h, b, 64.0f, 0.0f, 8.0f);
    // A marker again: a file that cannot be opened leaves the earlier output alone.
    b.output[0] = 7.0f;
    EXPECT_EQ(run(h, b), -1);
    EXPECT_TRUE(shown_with("could not be opened."));
    EXPECT_EQ(b.output[0], 7.0f);

    // Width 1.0 asks for 64 buckets plus the spare slot, which this limit refuses. The check below
    // is an EXPECT so that the old limit is put back even if it fails.
    const auto old = bucket_set_alloc_limit(64);
    SpectrumHeader result{};
    EXPECT_EQ(setup_bucket(&h, &result, 64.0f, 0.0f, 0, 0, 0, 1.0f, 0, 0, 0, 3, 1.0f, 2, ' ', 0, 0, &b, nullptr),
              -1);
    bucket_set_alloc_limit(old);
}

TEST(BucketOne, SetupDescribesTheResult) {
    SpectrumHeader h{};
    h.dim_code = 2;
    h.SI[0] = h.SI[1] = 64;
    BucketParams b;
    SpectrumHeader r{};
    std::span<float> out;
    ASSERT_EQ(setup_bucket(&h, &r, 10.0f, 2.0f, 8.0f, 0.0f, 2.0f, 0.5f, 1, 0, 7, 2, 3.0f, 2, ',', 2, 1, &b, &out), 0);
    // Rows: (8 - 0) / 2 = 4. Columns: (10 - 2) / 0.5 = 16.
    EXPECT_EQ(b.nBuckets1, 4);
    EXPECT_EQ(b.nBuckets2, 16);
    // In 2D each axis has one spare slot, giving 5 * 17 = 85 values.
    EXPECT_EQ(out.size(), 5u * 17u);
    // The span is a view into b.output, not a copy, so it holds only as long as that vector is
    // neither resized nor destroyed.
    EXPECT_EQ(out.data(), b.output.data());
    EXPECT_EQ(r.SI[0], 4);
    EXPECT_EQ(r.SI[1], 16);
    // The result header describes the bucketed range: width 10 - 2 = 8 on the column axis and a
    // low edge of 0 on the row axis.
    EXPECT_EQ(r.width[1], 8.0f);
    EXPECT_EQ(r.low_edge[0], 0.0f);
    EXPECT_EQ(b.delimiter, ',');
    EXPECT_EQ(b.gap, 2);
    EXPECT_EQ(b.diagonalSums, 1);
    EXPECT_EQ(b.noiseLevel, 7);
}

}  // namespace
