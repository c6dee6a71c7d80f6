/*
 * Tests the spectrum cache that bucketing can read from: the size of its slots, its refusal above
 * a memory limit, and its effect on results and disk reads. The main check buckets a spectrum
 * straight from its file, then repeatedly through a cache, and expects equal output with each
 * needed block read once. Counting functions are installed as hooks to see the reads. The layout
 * check, the memory limit and the read hooks are settings shared by the whole process, so a test
 * that changes one puts the old value back. The conversion of ppm regions to point ranges is
 * tested on its own.
 */
#include "vuvod/match_cache.h"

#include <gtest/gtest.h>

#include "buckets/bucket_fixture.h"
#include "vuvod/bucket_lib.h"
#include "buckets/bucket_table.h"
#include "data/io_read.h"

namespace {

using bucket_test::BucketTest;
using bucket_test::make_1d;
using bucket_test::make_2d;

int g_layout_checks = 0;
// Returning 0 lets the caching go on to its size check. The counter is a global because the hook
// is a plain function pointer and can carry no state.
int counted_layout_check(SpectrumHeader*) {
    ++g_layout_checks;
    return 0;
}

// Reads that reach the disk: every 1D read, and 2D blocks not yet in the cache.
int g_disk_reads = 0;
int counted_1d(SpectrumHeader* h, std::span<std::int32_t> buffer) {
    ++g_disk_reads;
    return io_read_1d(h, buffer);
}
// The number of slots in use is taken before the call, since a block that was missing raises it: 5
// to 6 counts one read, 5 to 5 counts none. Without a cache each call is a read.
int counted_block(CprReader* r, std::int64_t s, SubmatrixCache* cache) {
    const int before = cache ? cache->in_use : 0;
    const int rc = cpr_read_block(r, s, cache);
    g_disk_reads += cache ? cache->in_use - before : 1;
    return rc;
}

// Installs the counting hooks for its own lifetime. The destructor restores the old ones even when
// a failed ASSERT leaves the test early.
struct ReadCounter {
    BucketReadHooks old;
    ReadCounter() {
        g_disk_reads = 0;
        BucketReadHooks h;
        h.read_1d = &counted_1d;
        h.read_block = &counted_block;
        old = bucket_set_read_hooks(h);
    }
    ~ReadCounter() { bucket_set_read_hooks(old); }
};

// Runs one complete bucketing in its required order: setup fills the parameters, prepare readies
// the spectrum, bucket_nd fills the output, and the release comes last. A null cache means reading
// from the files.
std::vector<float> bucketed(SpectrumHeader& h, float left, float right, float bottom, float top, float size,
                            SpectrumCache* cache) {
    BucketParams b;
    SpectrumHeader result{};
    EXPECT_EQ(setup_bucket(&h, &result, left, right, bottom, top, size, size, 0, 0, 0, 3, 1.0f, 2, ' ', 0, 0, &b,
                           nullptr),
              0);
    EXPECT_EQ(prepare_bucketing(&h, &b), 0);
    EXPECT_EQ(bucket_nd(&h, {}, &b, cache), 0);
    bucket_release_spectrum(&h, &b);
    return b.output;
}

// Values run from -40 to 60 and change from point to point, so a misplaced block or point would
// alter the bucket sums.
std::int32_t wave(int r, int c) { return (r * 31 + c * 17) % 101 - 40; }

TEST_F(BucketTest, SlotsAndLayoutCheck) {
    const MatchCacheLayoutCheck old = match_cache_set_layout_check(&counted_layout_check);
    g_layout_checks = 0;
    SpectrumHeader h{};
    h.dim_code = 2;
    h.SI[0] = h.SI[1] = 1024;
    h.XDIM[0] = h.XDIM[1] = 16;
    SpectrumCache cache;
    MatchCacheBuffer buffer;
    ASSERT_EQ(match_cache_spectra(&h, &cache, &buffer, 1), 0);
    EXPECT_EQ(g_layout_checks, 0);
    // A slot holds one 16 x 16 submatrix, 256 words. 1024 / 16 gives 64 submatrices per axis and
    // 4096 slots, which together make up the 1024 x 1024 buffer.
    EXPECT_EQ(cache.slot_words, 256);
    EXPECT_EQ(cache.slots.slot_count, 4096);
    EXPECT_EQ(cache.buffer.size(), 1024u * 1024u);
    EXPECT_EQ(cache.buffer[12345], 0);
    EXPECT_EQ(cache.slot, 1);
    match_cache_free(&buffer, 1);
    EXPECT_EQ(buffer, nullptr);
    match_cache_free(&buffer, 1);  // already null: nothing

    // 128 x 128 submatrices of 64 x 128 points: checked first (here the
    // cache itself is refused by the size limit before anything is allocated).
    h.SI[0] = 128 * 64;
    h.SI[1] = 128 * 128;
    h.XDIM[0] = 64;
    h.XDIM[1] = 128;
    // The plane has 8192 x 16384 points, 2^27, far above this limit of 2^20.
    const auto limit = match_cache_set_limit(1 << 20);
    EXPECT_EQ(match_cache_spectra(&h, &cache, &buffer, 0), -1);
    match_cache_set_limit(limit);
    EXPECT_EQ(g_layout_checks, 1);
    EXPECT_EQ(buffer, nullptr);
    match_cache_set_layout_check(old);
}

TEST_F(BucketTest, RegionsToPoints) {
    SpectrumHeader h{};
    h.dim_code = 1;
    h.SI[0] = 1000;
    h.width[0] = 10.0f;
    h.low_edge[0] = 0.0f;
    h.step[0] = 0.01f;
    // Points count down from the high edge at 10 ppm: (10 - 5) / 0.01 = 500. For -3 ppm the
    // formula gives 1300, which is cut to the size.
    const ExclusionRegion one[2] = {{{5.0f, 4.0f, 0, 0}}, {{1.0f, -3.0f, 0, 0}}};
    std::int32_t points[2][4] = {};
    ASSERT_EQ(regions_ppm_to_points(&h, one, points, 2), 0);
    EXPECT_EQ(points[0][0], 500);
    EXPECT_EQ(points[0][1], 600);
    EXPECT_EQ(points[1][0], 900);
    EXPECT_EQ(points[1][1], 1000);  // beyond the low edge: the size

    h.dim_code = 2;
    h.SI[1] = 500;
    h.width[1] = 5.0f;
    h.low_edge[1] = 1.0f;
    h.step[1] = 0.01f;
    // In 2D the first pair belongs to axis 1 and the second to axis 0, so 5 and 4 ppm give 500 and
    // 600 as before. A pair of zeros stays 0, 0; converted on axis 1 it would give 600.
    const ExclusionRegion two[1] = {{{0.0f, 0.0f, 5.0f, 4.0f}}};
    ASSERT_EQ(regions_ppm_to_points(&h, two, points, 1), 0);
    EXPECT_EQ(points[0][0], 0);
    EXPECT_EQ(points[0][1], 0);
    EXPECT_EQ(points[0][2], 500);
    EXPECT_EQ(points[0][3], 600);
    // Axis 1 runs from 6 down to 1 ppm: (6 - 7) / 0.01 = -100 and (6 + 1) / 0.01 = 700, both
    // outside its 500 points.
    const ExclusionRegion out[1] = {{{7.0f, -1.0f, 0.0f, 0.0f}}};
    ASSERT_EQ(regions_ppm_to_points(&h, out, points, 1), 0);
    EXPECT_EQ(points[0][0], -100);  // 2D points stay unclamped
    EXPECT_EQ(points[0][1], 700);
}

TEST_F(BucketTest, ReadOnceAndSameResultAsWithoutCache) {
    std::vector<std::int32_t> p(4096);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = wave(static_cast<int>(i), 3);
    SpectrumHeader h1 = make_1d(dir_.file("a/1r"), p, 40.96f, 0.0f);
    SpectrumHeader h2 = make_2d(dir_.file("b/2rr"), 128, 128, 16, 16, 12.8f, 0.0f, &wave);

    // The reference results are made before the counter exists, so their reads are not counted.
    const std::vector<float> plain1 = bucketed(h1, 40.0f, 1.0f, 0, 0, 0.5f, nullptr);
    const std::vector<float> plain2 = bucketed(h2, 12.0f, 1.0f, 11.0f, 2.0f, 0.3f, nullptr);

    ReadCounter counter;
    SpectrumCache c1, c2;
    MatchCacheBuffer b1, b2;
    ASSERT_EQ(match_cache_spectra(&h1, &c1, &b1, 0), 0);
    ASSERT_EQ(match_cache_spectra(&h2, &c2, &b2, 1), 0);
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(bucketed(h1, 40.0f, 1.0f, 0, 0, 0.5f, &c1), plain1);
        EXPECT_EQ(bucketed(h2, 12.0f, 1.0f, 11.0f, 2.0f, 0.3f, &c2), plain2);
    }
    // The 1D spectrum once, and each mapped 2D block once (the window leaves
    // out the outer blocks).
    EXPECT_EQ(c2.slots.in_use + 1, g_disk_reads);
    // 128 / 16 gives 8 x 8 = 64 blocks. The window from 11 to 2 ppm covers points 18 to 108, which
    // leaves out the first and last block on that axis.
    EXPECT_LT(c2.slots.in_use, 64);
    EXPECT_GT(c2.slots.in_use, 0);

    // Points filled from memory are bucketed the same way.
    SpectrumCache c3;
    MatchCacheBuffer b3;
    ASSERT_EQ(match_cache_spectra(&h1, &c3, &b3, 0), 0);
    ASSERT_EQ(match_cache_fill(p.data(), static_cast<std::int64_t>(p.size()), &c3), 0);
    g_disk_reads = 0;
    EXPECT_EQ(bucketed(h1, 40.0f, 1.0f, 0, 0, 0.5f, &c3), plain1);
    EXPECT_EQ(g_disk_reads, 0);
}

TEST_F(BucketTest, CacheThatCannotBeAllocated) {
    SpectrumHeader h = make_2d(dir_.file("2rr"), 64, 64, 16, 16, 6.4f, 0.0f, &wave);
    const auto limit = match_cache_set_limit(1000);
    SpectrumCache cache;
    MatchCacheBuffer buffer;
    EXPECT_EQ(match_cache_spectra(&h, &cache, &buffer, 0), -1);
    match_cache_set_limit(limit);
    EXPECT_TRUE(shown_with("Not enough memory for caching"));
    EXPECT_EQ(buffer, nullptr);
    // The caller goes on without the cache.
    const std::vector<float> without = bucketed(h, 6.0f, 0.5f, 6.0f, 0.5f, 0.5f, nullptr);
    // The cache object that was refused before is used again, so a failed attempt must leave it
    // fit for a new one.
    MatchCacheBuffer good;
    ASSERT_EQ(match_cache_spectra(&h, &cache, &good, 0), 0);
    EXPECT_EQ(bucketed(h, 6.0f, 0.5f, 6.0f, 0.5f, 0.5f, &cache), without);
}

}  // namespace
