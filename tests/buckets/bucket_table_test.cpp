/*
 * Checks the life cycle of a bucket table: allocating its arrays, copying, emptying and deleting
 * it, and the helpers that work on its flags, maps and matrices. The tests start from
 * filled_table, whose values encode bucket and spectrum, so a misplaced cell shows where it came
 * from. Two ways of counting meet here: the use maps and exclusion flags start at 1 with an idle
 * slot 0, while paths, names, titles, attributes and descriptors start at 0. Memory failures are
 * provoked by lowering the allocation limit around a single call and restoring it before the
 * results are checked.
 */
#include "buckets/bucket_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "bucket_fixture.h"

namespace {

using bucket_test::BucketTest;

// A table of ns spectra and nb buckets with value 100 b + s + 1 everywhere.
std::unique_ptr<BucketTable> filled_table(int ns, int nb) {
    auto t = bucket_table_new();
    t->nSpectra = ns;
    t->nBuckets = nb;
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one.
    EXPECT_EQ(bucket_table_alloc_arrays(t.get()), 0);
    for (int b = 0; b < nb; ++b)
        for (int s = 0; s < ns; ++s) t->data[static_cast<std::size_t>(b * (ns + 1) + s + 1)] = 100.0 * b + s + 1;
    for (int s = 0; s < ns; ++s) {
        std::snprintf(t->spectrumPaths[static_cast<std::size_t>(s)], kBucketNameSize, "/data/s%d/1r", s + 1);
        std::snprintf(t->shortNames[static_cast<std::size_t>(s)], kBucketNameSize, "s%d", s + 1);
        t->attributes->values[2][static_cast<std::size_t>(s)] = 10 + s;
    }
    return t;
}

// The descriptors must have been resized by the caller, as allocating the arrays is not relied on
// for that. The edges e1 and e2 may come in either order.
void set_descriptor(BucketTable* t, int i, double centre, double e1, double e2) {
    t->descriptors[static_cast<std::size_t>(i)].values[0] = centre;
    t->descriptors[static_cast<std::size_t>(i)].values[1] = e1;
    t->descriptors[static_cast<std::size_t>(i)].values[2] = e2;
}

TEST_F(BucketTest, OneSpectrumOneBucketLayout) {
    auto t = bucket_table_new();
    ASSERT_TRUE(t && t->b);
    t->nSpectra = 1;
    t->nBuckets = 1;
    ASSERT_EQ(bucket_table_alloc_arrays(t.get()), 0);
    EXPECT_EQ(t->data.size(), 2u);
    EXPECT_EQ(t->usedSpectrumIndex, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(t->usedBucketIndex, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(t->bucketExcluded, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(t->nUsedSpectra, 1);
    EXPECT_EQ(t->nUsedBuckets, 1);
    ASSERT_TRUE(t->attributes);
    EXPECT_EQ(t->attributes->columnCount, 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(t->attributes->values[k], (std::vector<int32_t>{0}));
        EXPECT_EQ(t->attributes->usedValues[k], (std::vector<int32_t>{0}));
    }
    // The names are pointers into one block per kind, and the used names point into the same block
    // as the full list. Freeing or replacing a block therefore invalidates both lists.
    EXPECT_EQ(t->spectrumPaths[0], t->pathBlock.data());
    EXPECT_EQ(t->usedShortNames[0], t->shortNameBlock.data());
    EXPECT_EQ(t->titles[0], nullptr);
}

TEST_F(BucketTest, TitlesNeedSpectra) {
    auto t = bucket_table_new();
    t->attributes = std::make_unique<SpectrumAttributeColumns>();
    // With no spectra the call fails and also releases the attributes set by hand above, so a
    // caller can't go on using them after -1.
    EXPECT_EQ(bucket_table_alloc_titles(t.get()), -1);
    EXPECT_EQ(t->attributes, nullptr);
}

TEST_F(BucketTest, CountsThatCannotBeAllocatedAreRefused) {
    auto t = bucket_table_new();
    // 2000000 x 2000001 doubles would take about 32 TB, and the product does not fit 32 bits. The
    // refusal leaves the counts as the caller set them.
    t->nSpectra = 2000000;
    t->nBuckets = 2000000;
    EXPECT_EQ(bucket_table_alloc_arrays(t.get()), -1);
    EXPECT_TRUE(shown_with("out of memory"));
    EXPECT_EQ(t->nSpectra, 2000000);
    EXPECT_EQ(t->nBuckets, 2000000);
    EXPECT_TRUE(t->data.empty() && t->pathBlock.empty() && t->usedSpectrumIndex.empty());
    EXPECT_EQ(t->attributes, nullptr);

    // A failure in the middle (a single array too large) frees the earlier ones.
    t->nSpectra = 1000;
    t->nBuckets = 1000;
    // The matrix alone needs 1000 * 1001 * 8 bytes, about 8 MB, against a limit of 100000. The
    // same record is used again after the refusal above.
    const auto old = bucket_set_alloc_limit(100000);
    EXPECT_EQ(bucket_table_alloc_arrays(t.get()), -1);
    bucket_set_alloc_limit(old);
    EXPECT_TRUE(t->pathBlock.empty() && t->shortNameBlock.empty() && t->data.empty());
    EXPECT_EQ(t->nSpectra, 1000);
}

TEST_F(BucketTest, CopyIsIndependent) {
    auto src = filled_table(3, 2);
    src->titles[1] = std::make_unique<char[]>(kBucketTitleSize);
    std::strcpy(src->titles[1].get(), "second");
    // The map is changed without rebuilding the used names of the source, so the copy can show s3
    // as its first used spectrum only by working it out from the map.
    src->usedSpectrumIndex[1] = 3;
    src->nUsedSpectra = 1;
    src->descriptors.resize(2);
    set_descriptor(src.get(), 1, 4.5, 5.0, 4.0);
    src->b->output.assign(7, 1.0f);
    src->b->multiplier = 2.5f;
    src->fixedScale = 9.0;
    src->computedScale = 3.0;

    auto dst = bucket_table_new();
    ASSERT_EQ(bucket_table_copy(dst.get(), src.get()), 0);
    // The source goes before the checks, so a pointer in the copy that still led into the source's
    // blocks would not survive unnoticed under a memory checker.
    bucket_table_delete(&src);
    EXPECT_EQ(src, nullptr);
    bucket_table_delete(&src);  // a cleared pointer: nothing

    EXPECT_STREQ(dst->titles[1].get(), "second");
    EXPECT_EQ(dst->titles[0], nullptr);
    EXPECT_STREQ(dst->spectrumPaths[2], "/data/s3/1r");
    EXPECT_EQ(dst->nUsedSpectra, 1);
    EXPECT_STREQ(dst->usedSpectrumPaths[0], "/data/s3/1r");
    EXPECT_EQ(dst->attributes->values[2], (std::vector<int32_t>{10, 11, 12}));
    EXPECT_EQ(dst->attributes->usedValues[2][0], 12);
    EXPECT_EQ(dst->data[static_cast<std::size_t>(1 * 4 + 2 + 1)], 103.0);
    EXPECT_EQ(dst->descriptors[1].values[0], 4.5);
    // Not everything is carried over: the output and fixedScale start empty in the copy, while
    // multiplier and computedScale are kept.
    EXPECT_TRUE(dst->b->output.empty());
    EXPECT_EQ(dst->b->multiplier, 2.5f);
    EXPECT_EQ(dst->computedScale, 3.0);
    EXPECT_EQ(dst->fixedScale, 0.0);
}

TEST_F(BucketTest, FailedCopyLeavesTheDestinationFreed) {
    auto src = filled_table(50, 40);
    auto dst = bucket_table_new();
    const auto old = bucket_set_alloc_limit(2000);  // the matrices do not fit
    EXPECT_EQ(bucket_table_copy(dst.get(), src.get()), -1);
    bucket_set_alloc_limit(old);
    EXPECT_EQ(dst->nSpectra, 0);
    EXPECT_EQ(dst->nBuckets, 0);
    EXPECT_TRUE(dst->data.empty() && dst->pathBlock.empty());
    // The parameters are gone too, so after a failed copy b must not be dereferenced.
    EXPECT_EQ(dst->b, nullptr);

    const auto tiny = bucket_set_alloc_limit(16);
    EXPECT_EQ(bucket_table_new(), nullptr);
    bucket_set_alloc_limit(tiny);
}

TEST_F(BucketTest, ZeroFlaggedLastBucketOnly) {
    auto t = filled_table(3, 3);
    const std::vector<double> before = t->data;
    // Flag 3 belongs to the third bucket, whose row covers data[8] to data[11]. Index 8 is its
    // idle slot and keeps its value, 9 to 11 become 0, and the flag is cleared once it has been
    // applied.
    t->bucketExcluded[3] = 1;
    bucket_zero_flagged_buckets(t.get());
    EXPECT_EQ(t->bucketExcluded[3], 0);
    for (std::size_t i = 0; i < before.size(); ++i) {
        const bool last_row_value = i >= 9 && i % 4 != 0;
        EXPECT_EQ(t->data[i], last_row_value ? 0.0 : before[i]) << i;
    }
}

TEST_F(BucketTest, SpectrumInUseReadsOnlyUsedEntries) {
    auto t = filled_table(3, 1);
    // The map now reads 0, 3, 2, 3 with one entry in use. Spectrum 2 still stands in entry 2, but
    // beyond the use count, so it has to be reported as not in use.
    t->usedSpectrumIndex[1] = 3;
    t->nUsedSpectra = 1;
    EXPECT_EQ(bucket_spectrum_in_use(t.get(), 3), 1);
    EXPECT_EQ(bucket_spectrum_in_use(t.get(), 2), 0);
    EXPECT_EQ(bucket_spectrum_in_use(t.get(), 1), 0);
    // A use count beyond the map is never followed past its end.
    t->nUsedSpectra = 50;
    EXPECT_EQ(bucket_spectrum_in_use(t.get(), 99), 0);
}

TEST_F(BucketTest, TakenOutMarksGoToTheNearestOverlappingBucket) {
    auto source = filled_table(1, 2);
    auto target = filled_table(1, 3);
    source->descriptors.resize(2);
    target->descriptors.resize(3);
    // NMR order (upper edge first): target buckets 1 and 2 lie equally near.
    set_descriptor(source.get(), 0, 5.0, 5.5, 4.5);
    set_descriptor(target.get(), 0, 8.0, 8.5, 7.5);
    set_descriptor(target.get(), 1, 5.25, 5.5, 5.0);
    set_descriptor(target.get(), 2, 4.75, 5.0, 4.5);
    source->bucketExcluded[1] = 1;
    bucket_mark_taken_out(target.get(), source.get());
    // Both candidates lie 0.25 from the centre 5.0, and the first one wins. Flag 2 is descriptor
    // 1, as the flags count from 1.
    EXPECT_EQ(target->bucketExcluded, (std::vector<int32_t>{0, 0, 1, 0}));

    // LC-MS order (lower edge first) overlaps as well.
    std::fill(target->bucketExcluded.begin(), target->bucketExcluded.end(), 0);
    set_descriptor(source.get(), 1, 300.5, 300.0, 301.0);
    set_descriptor(target.get(), 0, 299.5, 299.0, 300.0);
    // Its centre is 0.1 away from 300.5, nearer than the bucket at 299.5, whose upper edge just
    // touches the source at 300.
    set_descriptor(target.get(), 1, 300.4, 300.2, 300.6);
    set_descriptor(target.get(), 2, 400.0, 399.0, 401.0);
    source->bucketExcluded[1] = 0;
    source->bucketExcluded[2] = 1;
    bucket_mark_taken_out(target.get(), source.get());
    EXPECT_EQ(target->bucketExcluded, (std::vector<int32_t>{0, 0, 1, 0}));

    // No overlap: nothing marked.
    std::fill(target->bucketExcluded.begin(), target->bucketExcluded.end(), 0);
    // Flag 2 of the source is still set, so there is a bucket to place. The nearest target at
    // 299.5 does not reach 49 to 51, and being nearest is not enough.
    set_descriptor(source.get(), 1, 50.0, 49.0, 51.0);
    bucket_mark_taken_out(target.get(), source.get());
    EXPECT_EQ(target->bucketExcluded, (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST_F(BucketTest, TransposeRoundTripAndUsedNames) {
    auto t = filled_table(3, 2);
    std::vector<double> flat(6);
    ASSERT_EQ(bucket_matrix_transpose(flat, t->data, 3, 2), 0);
    // The flat matrix has one row per spectrum and no idle slot: s * 2 + b takes data[b * 4 + s +
    // 1]. The way back leaves slot 0 of each row untouched, which is why the loop skips every
    // fourth index.
    EXPECT_EQ(flat, (std::vector<double>{1, 101, 2, 102, 3, 103}));
    std::vector<double> back(t->data.size(), 0.0);
    ASSERT_EQ(bucket_matrix_untranspose(flat, back, 3, 2), 0);
    for (std::size_t i = 0; i < back.size(); ++i)
        if (i % 4 != 0) EXPECT_EQ(back[i], t->data[i]) << i;
    // 3 x 2 values need 6 places, so a span of 5 is refused instead of being filled in part.
    EXPECT_EQ(bucket_matrix_transpose(std::span<double>(flat).first(5), t->data, 3, 2), -1);

    // Spectrum 2 of 3 taken out of use.
    t->usedSpectrumIndex[1] = 1;
    t->usedSpectrumIndex[2] = 3;
    t->nUsedSpectra = 2;
    t->titles[2] = std::make_unique<char[]>(kBucketTitleSize);
    // Used place u, from 0, takes the spectrum in usedSpectrumIndex[u + 1], so place 1 becomes s3.
    // The used title is the same buffer as titles[2], not a copy, and must not be freed
    // separately.
    bucket_rebuild_used_names(t.get());
    EXPECT_STREQ(t->usedSpectrumPaths[0], "/data/s1/1r");
    EXPECT_STREQ(t->usedSpectrumPaths[1], "/data/s3/1r");
    EXPECT_STREQ(t->usedShortNames[1], "s3");
    EXPECT_EQ(t->usedTitles[1], t->titles[2].get());
    EXPECT_EQ(t->attributes->usedValues[2][0], 10);
    EXPECT_EQ(t->attributes->usedValues[2][1], 12);
}

TEST_F(BucketTest, ExclusionCopyIsItsOwn) {
    auto t = filled_table(1, 1);
    // Having no exclusions counts as success and gives an empty copy. With two regions the copy
    // holds 2 x 4 floats in a row.
    EXPECT_EQ(bucket_copy_exclusions(t.get()), 0);
    EXPECT_TRUE(t->exclusionCopy.empty());
    t->b->nExclusions = 2;
    const float regions[2][4] = {{9.0f, 8.5f, 0, 0}, {5.0f, 4.5f, 3.0f, 2.0f}};
    std::memcpy(t->b->exclusions, regions, sizeof regions);
    ASSERT_EQ(bucket_copy_exclusions(t.get()), 0);
    t->b->exclusions[0][0] = 1.0f;
    EXPECT_EQ(t->exclusionCopy, (std::vector<float>{9.0f, 8.5f, 0, 0, 5.0f, 4.5f, 3.0f, 2.0f}));
}

TEST_F(BucketTest, FreeingClearsAndKeepsTheRecord) {
    auto t = filled_table(2, 2);
    SpectrumAttributeColumns columns;
    ASSERT_EQ(bucket_text_table_alloc(&columns, 5), 0);
    EXPECT_EQ(columns.usedValues[3].size(), 5u);
    bucket_text_table_free(&columns);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(columns.values[k].empty() && columns.usedValues[k].empty());

    bucket_table_free_titles(t.get());
    EXPECT_EQ(t->attributes, nullptr);

    t->parsLoaded = 1;
    t->computedScale = 2.0;
    t->varianceThreshold = 0.0001;
    t->imported = 1;
    t->descriptors.resize(2);
    t->exclusionCopy.assign(4, 1.0f);
    t->b->output.assign(3, 1.0f);
    // bucket_table_free empties the record but leaves it in place, still owned by t.
    // bucket_table_delete, in contrast, also clears the caller's pointer.
    BucketTable* record = t.get();
    bucket_table_free(record);
    EXPECT_EQ(t.get(), record);
    EXPECT_EQ(t->b, nullptr);
    EXPECT_EQ(t->parsLoaded, 0);
    EXPECT_EQ(t->nSpectra + t->nBuckets + t->nUsedSpectra + t->nUsedBuckets, 0);
    EXPECT_EQ(t->computedScale, 0.0);
    EXPECT_EQ(t->varianceThreshold, 0.0);
    // The imported mark outlives the freeing, unlike the counts, scales and parsLoaded.
    EXPECT_EQ(t->imported, 1);
    EXPECT_TRUE(t->descriptors.empty() && t->exclusionCopy.empty() && t->data.empty() && t->usedData.empty());

    // Titles running out of memory release the whole table.
    auto u = filled_table(100, 2);
    const auto old = bucket_set_alloc_limit(200);
    // A failure here takes the matrix and the counts with it, so after -1 the caller has an
    // emptied table and not one that merely lacks titles.
    EXPECT_EQ(bucket_table_alloc_titles(u.get()), -1);
    bucket_set_alloc_limit(old);
    EXPECT_EQ(u->nSpectra, 0);
    EXPECT_TRUE(u->data.empty());
    EXPECT_EQ(u->attributes, nullptr);
}

}  // namespace
