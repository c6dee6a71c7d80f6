/*
 * Tests the bucket match from its parts up to complete runs. The first tests check the pass
 * weights and the scoring formulas on hand-made bucket outputs. The fixture then writes a 1D
 * master and entries to disk, and run_bucket_match fills the intensity and lineshape arrays of a
 * MatchRun, one element per entry, while printing result lines that the tests capture. Further
 * tests end runs early, make reads fail, vary the thread count and compare runs with and without
 * caches. Event poll, read hooks, cache limit and reserved processors are process-wide, so the
 * tests set them around a run and reset them afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vuvod/bucket_lib.h"
#include "data/cpr_reader.h"
#include "match_fixture.h"
#include "toolkit/WUtils.h"
#include "vuvod/match_cache.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_run.h"

namespace {

using match_test::caught_texts;
using match_test::lines_1d;
using match_test::make_run;
using match_test::MatchTest;
using match_test::read_header;

// Quiet holds back message boxes such as the one for a too large master. The result lines and the
// closing "complete turn" line are still printed, so the tests capture stdout.
constexpr std::uint32_t kQuietTurn = kMatchQuiet | kMatchCompleteTurn;

// The output is one element longer than the bucket count, so a score has to go by nBuckets1 and
// not by the size of the vector.
BucketParams output_1d(const std::vector<float>& values) {
    BucketParams b;
    b.dimension = 1;
    b.nBuckets1 = static_cast<int>(values.size());
    b.nBuckets2 = 1;
    b.output = values;
    b.output.push_back(0.0f);
    return b;
}

TEST(MatchPassWeights, CurveAndSums) {
    float w[20], sum10 = 0, sum20 = 0;
    match_pass_weights(w, 10, &sum10);
    EXPECT_NEAR(sum10, 2.4074f, 5e-5f);
    // The values follow 0.1 + 0.4 * ((p - 9) / 9)^2: pass 0 gives 0.5, pass 9 the minimum 0.1, and
    // pass 19 rises again to 0.5938. The weight of a pass does not depend on how many passes there
    // are.
    const float table[10] = {0.5f, 0.4160f, 0.3420f, 0.2778f, 0.2235f, 0.1790f, 0.1444f, 0.1198f, 0.1049f, 0.1f};
    for (int p = 0; p < 10; ++p) EXPECT_NEAR(w[p], table[p], 5e-5f) << p;
    match_pass_weights(w, 20, &sum20);
    EXPECT_NEAR(w[19], 0.5938f, 5e-5f);
    EXPECT_NEAR(sum20, 5.3086f, 5e-5f);
}

TEST(MatchPassScore, DirectedZeroFlagAndNeighbourhood) {
    // Entry signal on bucket 12; the master has it at 5 only (12 isolated
    // empty) or also at 11 (a neighbour).
    std::vector<float> entry(20, 0.0f), lone(20, 0.0f), near(20, 0.0f);
    entry[5] = 4;
    entry[12] = 3;
    lone[5] = 4;
    near[5] = 4;
    near[11] = 2;
    // Buckets 11 to 13 of lone are all empty, so the entry's signal at 12 counts as missing and
    // the flag forces 0. In near, the value at 11 is enough to prevent this.
    EXPECT_EQ(match_pass_score_directed(output_1d(entry), output_1d(lone), 1), 0.0);
    EXPECT_GT(match_pass_score_directed(output_1d(entry), output_1d(near), 1), 0.0);
    // Without the flag: the formula over the entry's signal buckets, one-sided.
    EXPECT_NEAR(match_pass_score_directed(output_1d(entry), output_1d(lone), 0), 16.0 / (4.0 * 5.0), 1e-12);
    // With the roles swapped only bucket 5 counts, as lone has no signal elsewhere. The 3 at
    // bucket 12 is left out of the norm, giving 16 / (4 * 4) = 1.
    EXPECT_NEAR(match_pass_score_directed(output_1d(lone), output_1d(entry), 0), 1.0, 1e-12);
}

TEST(MatchPassScore, IsolatedMissesOnBothSides) {
    std::vector<float> a(100, 0.0f), b(100, 0.0f);
    a[10] = b[10] = 2.0f;
    a[50] = 1.0f;  // b empty around 50
    b[80] = 1.0f;  // a empty around 80
    // The common bucket gives the product 4 and each side has the norm sqrt(4 + 1), so the plain
    // score is 0.8. Each of the two isolated misses multiplies it by 0.99, leaving about 0.784.
    const double expected = 4.0 * 0.99 * 0.99 / (std::sqrt(5.0) * std::sqrt(5.0));
    EXPECT_NEAR(match_pass_score(output_1d(a), output_1d(b)), expected, 1e-12);
    // A border bucket never counts as isolated; outputs of other sizes give 0.
    std::vector<float> c = a, d = b;
    c[50] = 0;
    // Bucket 1 is a miss near the border. It still enlarges the norm of c to sqrt(5), but brings
    // no factor 0.99: 4 / (sqrt(5) * 2) is about 0.894.
    c[1] = 1.0f;
    d[80] = 0;
    EXPECT_NEAR(match_pass_score(output_1d(c), output_1d(d)), 4.0 / (std::sqrt(5.0) * 2.0), 1e-12);
    EXPECT_EQ(match_pass_score(output_1d(a), output_1d(std::vector<float>(99, 1.0f))), 0.0);
}

// No master is set and the names are not files, so this method must score without opening a
// spectrum. Only the first count entries are written; the fifth keeps 0.
TEST(MatchMethods, ConstantScoreAndEmptyEntries) {
    auto run = make_run({"a", "b", "c", "d", "e"});
    run->method = kMatchConstant;
    run->count = 4;
    EXPECT_EQ(run_bucket_match(run.get()), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(run->intensity[i], 0.75f);
        EXPECT_EQ(run->lineshape[i], 0.75f);
    }
    EXPECT_EQ(run->intensity[4], 0.0f);
}

// A master with three lines, written as a 1D data set at 10 .. 0 ppm.
class BucketMatchTest : public MatchTest {
protected:
    static constexpr int kPoints = 4096;
    std::vector<std::int32_t> signal() const {
        return lines_1d(kPoints, {{{800, 2e6, 4}, {1500, 1e6, 3}, {3000, 3e6, 5}}});
    }
    std::string set(const std::string& name, const std::vector<std::int32_t>& p) const {
        return bucket_test::write_1d_set(root(), name, p);
    }
    // The base SetUp comes first because the data sets are written below root(). The ASSERT stops
    // the test before a null master can be used.
    void SetUp() override {
        MatchTest::SetUp();
        master_path_ = set("master", signal());
        master_ = read_header(master_path_);
        ASSERT_TRUE(master_);
    }
    // The run only borrows the header through a raw pointer; the fixture owns it and must outlive
    // the run.
    std::unique_ptr<MatchRun> run_of(const std::vector<std::string>& list, std::uint32_t flags) {
        auto run = make_run(list);
        run->master = master_.get();
        run->method = kMatchPositional;
        run->flags = flags;
        return run;
    }
    std::string master_path_;
    std::unique_ptr<SpectrumHeader> master_;
};

TEST_F(BucketMatchTest, IdenticalEmptyAndOtherDimension) {
    std::vector<std::int32_t> shifted(kPoints, 0);
    const std::vector<std::int32_t> s = signal();
    // Moves the signal 10 points on, about 0.024 ppm, and leaves zeros in front. The lines then
    // agree with the master only in part, hence a score between 0.3 and 1.
    std::copy(s.begin(), s.end() - 10, shifted.begin() + 10);
    const std::vector<std::string> list = {
        set("same", signal()), set("shifted", shifted), set("empty", std::vector<std::int32_t>(kPoints, 0)),
        bucket_test::write_2d_set(root(), "plane", 64, 16, [](int r, int c) { return r == c ? 1000 : 0; })};
    auto run = run_of(list, kQuietTurn);
    run->lineshape_mode = 1;
    testing::internal::CaptureStdout();
    // The result counts the entries gone through, so the empty spectrum and the skipped plane are
    // included.
    EXPECT_EQ(run_bucket_match(run.get()), 4);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NEAR(run->intensity[0], 1.0f, 1e-6f);
    EXPECT_NEAR(run->lineshape[0], 1.0f, 1e-6f);
    EXPECT_GT(run->intensity[1], 0.3f);
    EXPECT_LT(run->intensity[1], 1.0f);
    EXPECT_EQ(run->intensity[2], 0.0f);
    EXPECT_EQ(run->intensity[3], 0.0f);  // skipped without a message
    EXPECT_FALSE(shown_with(list[3]));
    EXPECT_EQ(run->count, 4);
    char line[256];
    std::snprintf(line, sizeof line, "%-65s   %5.3f  %5.3f\n", list[0].c_str(), 1.0, 1.0);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_NE(out.find("complete turn : 4 spectra"), std::string::npos);
    EXPECT_EQ(out.find(list[3]), std::string::npos);
}

TEST_F(BucketMatchTest, ZeroIfNoIntensityOnTheMasterDirection) {
    // The entry holds an extra line where the master is empty for many
    // buckets: the entry-directed score with the zero flag is 0 in every pass.
    std::vector<std::int32_t> extra = signal();
    const std::vector<std::int32_t> line = lines_1d(kPoints, {{{2300, 2e6, 3}}});
    // The added line at point 2300 lies between the master's lines at 1500 and 3000, away from
    // both.
    for (int i = 0; i < kPoints; ++i) extra[static_cast<std::size_t>(i)] += line[static_cast<std::size_t>(i)];
    auto run = run_of({set("extra", extra)}, kQuietTurn);
    run->projection_mode = 1;
    run->zero_if_no_intensity = 1;
    testing::internal::CaptureStdout();
    run_bucket_match(run.get());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run->intensity[0], 0.0f);
    // The same run object is used again: a new run overwrites the old scores, so only the flag
    // makes the difference.
    run->zero_if_no_intensity = 0;
    testing::internal::CaptureStdout();
    run_bucket_match(run.get());
    testing::internal::GetCapturedStdout();
    EXPECT_GT(run->intensity[0], 0.5f);
}

int g_polls = 0;
// Delivers ESC, code 27, at the third poll and -1 for no event otherwise. With one poll per entry
// this hits index 2, provided g_polls was set to 0 before the run.
int esc_at_third() { return ++g_polls == 3 ? 27 : -1; }

TEST_F(BucketMatchTest, EscapeEndsTheLoop) {
    const std::string same = set("same", signal());
    const std::vector<std::string> list(5, same);
    struct Case {
        std::uint32_t flags;
        int result;
    };
    // Both cases stop at the same entry with the same scores. kMatchEscFails only turns the return
    // value from the list length into -1.
    for (const Case c : {Case{kQuietTurn | kMatchInteractive, 5},
                         Case{kQuietTurn | kMatchInteractive | kMatchEscFails, -1}}) {
        auto run = run_of(list, c.flags);
        // The value 0.25 tells apart an entry that was set to 0 when its turn came from one that
        // was never reached.
        for (int i = 0; i < 5; ++i) run->intensity[i] = 0.25f;  // prefilled
        g_polls = 0;
        const MatchEventPoll old = match_set_event_poll(&esc_at_third);
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_bucket_match(run.get()), c.result);
        testing::internal::GetCapturedStdout();
        match_set_event_poll(old);
        EXPECT_NEAR(run->intensity[1], 1.0f, 1e-6f);
        EXPECT_EQ(run->intensity[2], 0.0f);   // read ESC here
        EXPECT_EQ(run->intensity[3], 0.25f);  // not visited
        EXPECT_EQ(run->intensity[4], 0.25f);
    }
}

TEST_F(BucketMatchTest, RunsThatEndWithoutScores) {
    auto run = run_of({set("same", signal())}, kQuietTurn);
    // This value must survive all the runs below: each ends before any score is reset, as the last
    // line of the test checks.
    run->intensity[0] = 0.5f;
    run->master = nullptr;
    EXPECT_EQ(run_bucket_match(run.get()), 0);
    // A master larger than the buffer: reported unless quiet.
    SpectrumHeader big = *master_;
    big.SI[0] = kMatchMaxPoints + 1;
    run->master = &big;
    EXPECT_EQ(run_bucket_match(run.get()), 0);
    EXPECT_TRUE(caught_texts().empty());
    run->flags = kMatchCompleteTurn | kMatchListFilled;
    EXPECT_EQ(run_bucket_match(run.get()), 0);
    EXPECT_TRUE(shown_with("Developer: internal buffer too small in run_bucket_match"));
    // An empty list.
    run->master = master_.get();
    run->flags = kQuietTurn;
    run->names[0] = nullptr;
    EXPECT_EQ(run_bucket_match(run.get()), 0);
    EXPECT_EQ(run->intensity[0], 0.5f);
}

int fail_read(SpectrumHeader*, std::span<std::int32_t>) { return -1; }

// An entry that cannot be scored loses its old 0.5 and gets 0, yet still counts in the result. The
// unreadable header brings a message, while a failing data read shows as a line of dashes.
TEST_F(BucketMatchTest, FailedEntriesKeepZero) {
    const std::string missing = root() + "/none/10/pdata/1/1r";
    auto run = run_of({missing, set("same", signal())}, kQuietTurn);
    run->intensity[0] = run->intensity[1] = 0.5f;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_bucket_match(run.get()), 2);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run->intensity[0], 0.0f);
    EXPECT_TRUE(shown_with("error reading fb parameters"));
    // Without caches every pass reads the file: a failing read gives dashes.
    const std::int64_t old_limit = match_cache_set_limit(1);
    BucketReadHooks hooks;
    hooks.read_1d = &fail_read;
    const BucketReadHooks old = bucket_set_read_hooks(hooks);
    testing::internal::CaptureStdout();
    run_bucket_match(run.get());
    const std::string out = testing::internal::GetCapturedStdout();
    bucket_set_read_hooks(old);
    match_cache_set_limit(old_limit);
    EXPECT_EQ(run->intensity[1], 0.0f);
    char line[256];
    std::snprintf(line, sizeof line, "%-65s    -----  -----\n", run->names[1]);
    EXPECT_NE(out.find(line), std::string::npos) << out;
}

// A quiet 1D run goes over its entries on the worker threads: scores,
// console lines and messages are those of the run on one thread, bit for
// bit, whatever the thread count.
TEST_F(BucketMatchTest, QuietRunGivesTheSameOnAnyThreadCount) {
    std::vector<std::string> list;
    for (int k = 0; k < 14; ++k) {
        std::vector<std::int32_t> p = signal();
        // The extra line moves 200 points per entry, from 600 to 3200, with changing height and
        // width, so entries differ and a mix-up between threads would show. The subtracted
        // pattern, 0 to 12000 repeating over seven points, roughens the baseline.
        const std::vector<std::int32_t> extra = lines_1d(kPoints, {{{600.0 + 200 * k, 1e6 + 1e5 * k, 2.0 + k % 3}}});
        for (int i = 0; i < kPoints; ++i) p[static_cast<std::size_t>(i)] += extra[static_cast<std::size_t>(i)] - 2000 * (i % 7);
        list.push_back(set("e" + std::to_string(k), p));
    }
    list[3] = root() + "/none/10/pdata/1/1r";                           // unreadable
    list[6] = set("empty", std::vector<std::int32_t>(kPoints, 0));      // scores 0
    list[9] = bucket_test::write_2d_set(root(), "plane", 64, 16, [](int r, int c) { return r + c; });  // skipped
    struct Outcome {
        std::vector<float> intensity, lineshape;
        std::string console;
        bool unreadable_shown = false;
    };
    auto run_with = [&](int threads, int projection_mode) {
        // Reserving nothing first reveals the full thread count; reserving the surplus then leaves
        // the wanted number. With 8 available and 5 wanted, 3 are reserved. On a smaller machine
        // the max keeps the reservation at 0, and the threads present are used.
        AppProcessorsReserve(0);
        const int all = AppThreadCount();
        AppProcessorsReserve(std::max(all - threads, 0));
        auto run = run_of(list, kQuietTurn);
        run->lineshape_mode = 1;
        run->projection_mode = projection_mode;
        run->zero_if_no_intensity = 1;
        run->noise_mode = 1;
        run->ref_noise_mode = 1;
        run->exclusion_count = 1;
        const float region[4] = {7.5f, 7.2f, 0.0f, 0.0f};
        std::copy(region, region + 4, &run->exclusions[0]);
        // Messages of an earlier run would otherwise satisfy the check for this one.
        caught_texts().clear();
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_bucket_match(run.get()), static_cast<int>(list.size()));
        std::string out = testing::internal::GetCapturedStdout();
        AppProcessorsReserve(0);
        // Cuts from the closing line to the end. That line has to be present, since erase throws
        // when find returns npos.
        out.erase(out.find("complete turn"));  // the time differs
        const std::size_t n = list.size();
        return Outcome{{run->intensity.get(), run->intensity.get() + n}, {run->lineshape.get(), run->lineshape.get() + n},
                       out, shown_with("error reading fb parameters")};
    };
    for (const int projection_mode : {0, 1, 2}) {
        const Outcome one = run_with(1, projection_mode);
        // Guards against a hollow success: runs that all scored 0 would also be equal to each
        // other.
        EXPECT_TRUE(std::any_of(one.intensity.begin(), one.intensity.end(), [](float v) { return v > 0.5f; }));
        EXPECT_EQ(one.intensity[6], 0.0f);
        EXPECT_TRUE(one.unreadable_shown);
        for (const int threads : {2, 5}) {
            const Outcome many = run_with(threads, projection_mode);
            // The floats are compared exactly, so neither the order of summing nor shared buffers
            // may depend on the number of threads.
            EXPECT_EQ(many.intensity, one.intensity) << threads << " threads, mode " << projection_mode;
            EXPECT_EQ(many.lineshape, one.lineshape) << threads << " threads, mode " << projection_mode;
            EXPECT_EQ(many.console, one.console);
            EXPECT_TRUE(many.unreadable_shown);
        }
    }
}

int g_blocks = 0;
// Counts the tiles read from the file (not those the cache answers).
int count_block(CprReader* r, std::int64_t s, SubmatrixCache* cache) {
    // Cache keys are byte offsets, hence the product with the block size. The search must come
    // before the read, which may add the key to the cache.
    const std::int64_t key = s * r->block_bytes;
    if (!cache || std::find(cache->keys.begin(), cache->keys.end(), key) == cache->keys.end()) ++g_blocks;
    return cpr_read_block(r, s, cache);
}

TEST_F(MatchTest, TwoDimensionalMasterIsReadOnceAndCachesDoNotChangeScores) {
    // Two peaks, 1e6 high at (20, 40) and 5e5 at (50, 10). Master and entries share this shape, so
    // the expected score is 1.
    auto peak = [](int r, int c) {
        const double dr = r - 20.0, dc = c - 40.0, er = r - 50.0, ec = c - 10.0;
        return static_cast<std::int32_t>(1e6 / (1 + dr * dr + dc * dc) + 5e5 / (1 + er * er + ec * ec));
    };
    const std::string master_path = bucket_test::write_2d_set(root(), "m2", 64, 16, peak);
    std::vector<std::string> list;
    for (const char* name : {"e1", "e2", "e3"}) list.push_back(bucket_test::write_2d_set(root(), name, 64, 16, peak));
    auto master = read_header(master_path);
    ASSERT_TRUE(master);
    auto run = make_run(list);
    run->master = master.get();
    run->method = kMatchPositional;
    run->flags = kQuietTurn;
    g_blocks = 0;
    BucketReadHooks hooks;
    hooks.read_block = &count_block;
    const BucketReadHooks old = bucket_set_read_hooks(hooks);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_bucket_match(run.get()), 3);
    testing::internal::GetCapturedStdout();
    const int with_cache = g_blocks;
    const float score = run->intensity[0];
    EXPECT_NEAR(score, 1.0f, 1e-5f);
    // 64 / 16 gives 4 x 4 = 16 tiles per spectrum, and the master is read once for all three
    // entries: 64 reads, not 96.
    EXPECT_EQ(with_cache, 4 * 16);  // every tile of the four spectra once
    // No memory for caching: bucketed from the files, the same scores.
    const std::int64_t old_limit = match_cache_set_limit(1);
    testing::internal::CaptureStdout();
    run_bucket_match(run.get());
    testing::internal::GetCapturedStdout();
    match_cache_set_limit(old_limit);
    bucket_set_read_hooks(old);
    // g_blocks was not reset, so the difference is the second run alone. Without caches the passes
    // read tiles again, which gives more than 64 reads.
    EXPECT_GT(g_blocks - with_cache, with_cache);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(run->intensity[i], score);
}

}  // namespace
