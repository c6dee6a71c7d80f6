// Point and volume bucketing: one point per bucket over whole spectra and
// shifted ones, a stop at a spectrum of another size, the one-bucket
// region, and the pattern volumes with their area factors and scaling.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "bucket_data_sets.h"
#include "bucket_fixture.h"
#include "buckets/bucket_descriptors.h"
#include "buckets/bucket_driver.h"
#include "buckets/bucket_folder.h"
#include "buckets/bucket_points.h"
#include "buckets/bucket_table.h"
#include "data/fb_lib.h"
#include "data/io_seg_int.h"
#include "display/window_lib.h"
#include "data/pattern_records.h"

namespace {

using bucket_test::read_text_file;
using bucket_test::write_1d_set;
using bucket_test::write_text_file;
namespace fs = std::filesystem;

// Keeps two process-wide settings, batch mode and the volume integrator, from leaking between
// tests. The integrator is cleared in TearDown, which gtest also runs when an ASSERT has left the
// test body early, so no test has to undo its own fake.
class BucketPointsTest : public bucket_test::BucketTest {
protected:
    void SetUp() override {
        BucketTest::SetUp();
        bucket_set_batch_mode();
    }
    void TearDown() override {
        bucket_set_volume_integrator(nullptr);
        bucket_clear_batch_mode();
        BucketTest::TearDown();
    }
    // Fills just what a 1D run needs: slot 0 of the borders, the scaling mode and the location.
    // file_name has to lie inside folder_name, because the tests look for the results under folder
    // + "/bucket_table" and its ".pars".
    std::unique_ptr<BucketTable> table(const std::string& folder, float from, float to, int scale_mode) {
        auto t = bucket_table_new();
        BucketParams& b = *t->b;
        b.dimension = 1;
        b.from[0] = from;
        b.to[0] = to;
        b.scaleMode = scale_mode;
        std::snprintf(t->location.folder_name, sizeof t->location.folder_name, "%s", folder.c_str());
        std::snprintf(t->location.file_name, sizeof t->location.file_name, "%s/bucket_table", folder.c_str());
        return t;
    }
    // The pointers refer to the strings in paths, so that vector has to outlive the result and
    // stay unchanged. Passing a temporary would leave them dangling.
    static std::vector<const char*> c_paths(const std::vector<std::string>& paths) {
        std::vector<const char*> out;
        for (const auto& p : paths) out.push_back(p.c_str());
        return out;
    }
    // Reads the data file as raw doubles in the machine's byte order. The division drops a
    // trailing part of a double, so a cut file shows up only through a check of the size.
    static std::vector<double> doubles(const std::string& path) {
        const std::string bytes = read_text_file(path);
        std::vector<double> v(bytes.size() / sizeof(double));
        std::memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
        return v;
    }
    // Points i % 1000 + 1 (largest value 1000), with value at the given ones.
    static std::vector<std::int32_t> ramp(int n) {
        std::vector<std::int32_t> p(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) p[static_cast<std::size_t>(i)] = i % 1000 + 1;
        return p;
    }
};

// Through the driver's registry: every point between the borders is a
// bucket (the right border's point left out); equal spectra give equal
// rows, read back as the table.
TEST_F(BucketPointsTest, PointTableThroughTheDriverHoldsThePointsBetweenTheBorders) {
    std::vector<std::string> paths;
    for (const char* name : {"a", "b", "c"}) paths.push_back(write_1d_set(dir_.path(), name, ramp(32768)));
    const auto p = c_paths(paths);
    std::vector<std::int32_t> initial = {1, 2, 3}, user = {0, 0, 0};
    auto t = table(dir_.file("pt"), 10.0f, 0.0f, 0);
    // Scale mode 0 divides by the largest value. The ramp peaks at 1000, so point 999 becomes 1.0
    // and point 32767, with 767 + 1 = 768, becomes 0.768.
    ASSERT_EQ(bucket_spectra(t.get(), p.data(), initial.data(), user.data(), 3, kBucketMethodPoints, 1, nullptr, 0, 0), 0);
    const std::string data = dir_.file("pt/bucket_table");
    EXPECT_EQ(t->nBuckets, 32768);
    EXPECT_EQ(t->b->format, 0x9002);
    EXPECT_EQ(fs::file_size(data), 3u * 32768u * 8u);
    EXPECT_EQ(read_text_file(data + ".pars").rfind("$##021009", 0), 0u);
    const std::vector<double> v = doubles(data);
    for (int k : {0, 1, 999, 32767}) EXPECT_DOUBLE_EQ(v[static_cast<std::size_t>(k)], (k % 1000 + 1) / 1000.0) << k;
    // The file holds one row of 32768 values per spectrum, so this compares the row of "a" with
    // the row of "b". The third row is sampled below, through the table read back.
    EXPECT_TRUE(std::equal(v.begin(), v.begin() + 32768, v.begin() + 32768));

    auto back = bucket_table_new();
    // The location is the one thing handed over, so counts, descriptors and values must come from
    // the files.
    back->location = t->location;
    ASSERT_EQ(read_bucket_table(back.get()), 0);
    EXPECT_EQ(back->nSpectra, 3);
    EXPECT_EQ(back->nBuckets, 32768);
    ASSERT_EQ(back->descriptors.size(), 32768u);
    // 32768 points from 10 down to 0 ppm lie 10 / 32767, about 0.0003 ppm, apart. The tolerance is
    // some thirty times smaller, so an axis shifted by one point fails.
    EXPECT_NEAR(back->descriptors[1].values[0], 10.0 - 10.0 / 32767, 1e-5);
    // In memory the order is turned round: one row per bucket with nSpectra + 1 = 4 slots, where
    // slot 0 holds no spectrum. Spectrum s of bucket k is therefore at k * 4 + s + 1.
    for (int k : {0, 5000, 32767})
        for (int s = 1; s < 3; ++s)
            EXPECT_EQ(back->data[static_cast<std::size_t>(k) * 4 + static_cast<std::size_t>(s) + 1],
                      back->data[static_cast<std::size_t>(k) * 4 + 1]);
}

// A spectrum referenced elsewhere takes the nearest points to the bucket
// centres, negative values there becoming 0; an exclusion zeroes its points.
TEST_F(BucketPointsTest, ShiftedSpectrumTakesTheNearestPositivePoints) {
    std::vector<std::int32_t> first(1000), shifted(1000);
    for (int i = 0; i < 1000; ++i) {
        first[static_cast<std::size_t>(i)] = 10 + i;
        // The sign follows the parity of the point number, so the value in a bucket tells which
        // point was taken: 610 means point 600, while an odd point must turn up as 0.
        shifted[static_cast<std::size_t>(i)] = i % 2 ? -(10 + i) : 10 + i;
    }
    // 0 .. 10 ppm and 0 .. 20 ppm over the same 1000 points.
    const std::string a = write_1d_set(dir_.path(), "a", first);
    const std::string b = write_1d_set(dir_.path(), "b", shifted, 20.0, 20.0);
    const std::vector<std::string> both = {a, b};
    const auto p = c_paths(both);
    auto t = table(dir_.file("sh"), 9.0f, 1.0f, 3);
    t->b->exclusions[7][0] = 5.05f;
    t->b->exclusions[7][1] = 4.95f;  // slot 7 counts, whatever nExclusions says
    ASSERT_EQ(bucket_points(t.get(), p.data(), nullptr, nullptr, 2), 0);
    // The 1000 points of "a" lie about 0.01 ppm apart, so 9 to 1 ppm gives 800 buckets. In "b" the
    // step is twice as wide, and neighbouring buckets often share a point.
    ASSERT_EQ(t->nBuckets, 800);
    const std::vector<double> v = doubles(dir_.file("sh/bucket_table"));
    ASSERT_EQ(v.size(), 1600u);
    EXPECT_EQ(v[0], 10 + 100);  // the first bucket is the point of the left border
    EXPECT_EQ(v[400], 0.0);     // excluded
    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, b.c_str()), 0);
    int zeros = 0, taken = 0;
    for (int k = 0; k < 800; ++k) {
        const double centre = t->descriptors[static_cast<std::size_t>(k)].values[0];
        // The window skipped is wider than the exclusion of 4.95 to 5.05, so rounding at its
        // borders can't decide the result.
        if (centre > 4.9 && centre < 5.1) continue;  // the exclusion's points
        std::int32_t nearest = 0;
        // The expected point is found with the header of "b", since the bucket centres come from
        // the axis of "a" and the same index means another ppm value there.
        ASSERT_EQ(unit_value_to_point_int(&h, 1, static_cast<float>(centre), &nearest), 0);
        const double expected = nearest % 2 ? 0.0 : 10 + nearest;
        EXPECT_EQ(v[800 + static_cast<std::size_t>(k)], expected) << k;
        (expected == 0.0 ? zeros : taken)++;
    }
    // Both kinds have to occur in number. Otherwise the loop could pass without ever testing the
    // negative points or the copied ones.
    EXPECT_GT(zeros, 100);
    EXPECT_GT(taken, 100);
}

// The odd one comes last, after two spectra that agree, so the refusal happens when the run has
// already accepted data. That is where a half-written table could replace the older one.
TEST_F(BucketPointsTest, OtherPointCountStopsAndKeepsTheOlderTable) {
    const std::vector<std::string> paths = {write_1d_set(dir_.path(), "a", ramp(1000)),
                                                write_1d_set(dir_.path(), "b", ramp(1000)),
                                                write_1d_set(dir_.path(), "c", ramp(500))};
    const auto p = c_paths(paths);
    // An older table of the same name stays as it was.
    write_text_file(dir_.file("d/bucket_table"), "old rows");
    write_text_file(dir_.file("d/bucket_table.pars"), "$##021009\n");
    write_text_file(dir_.file("d/bucket_description"), "old");
    auto t = table(dir_.file("d"), 10.0f, 0.0f, 0);
    EXPECT_EQ(bucket_points(t.get(), p.data(), nullptr, nullptr, 3), -1);
    EXPECT_TRUE(shown_with("spectrum " + paths[2] + ":\nNumber of points different from first spectrum"));
    EXPECT_EQ(read_text_file(dir_.file("d/bucket_table")), "old rows");
    EXPECT_EQ(read_text_file(dir_.file("d/bucket_table.pars")), "$##021009\n");
    EXPECT_EQ(read_text_file(dir_.file("d/bucket_description")), "old");
    // Into a new folder: nothing is left.
    auto fresh = table(dir_.file("e/f"), 10.0f, 0.0f, 0);
    EXPECT_EQ(bucket_points(fresh.get(), p.data(), nullptr, nullptr, 3), -1);
    // Looks at the upper folder "e", not "e/f", so a parent folder created on the way has to be
    // gone as well.
    EXPECT_FALSE(fs::exists(dir_.file("e")));
}

TEST_F(BucketPointsTest, OneBucketHasTheRangeAsHeight) {
    const std::vector<std::string> one = {write_1d_set(dir_.path(), "a", ramp(1000))};
    const auto p = c_paths(one);
    // The points lie about 0.01 ppm apart, so this region has room for a single one. A spacing
    // taken as range / (buckets - 1) would divide by zero, hence the height from the range and the
    // check for finite edges.
    auto t = table(dir_.file("one"), 5.0f, 4.99f, 0);
    ASSERT_EQ(bucket_points(t.get(), p.data(), nullptr, nullptr, 1), 0);
    EXPECT_EQ(t->nBuckets, 1);
    EXPECT_FLOAT_EQ(t->b->height, 5.0f - 4.99f);
    EXPECT_TRUE(std::isfinite(t->descriptors[0].values[1]));
    // An empty region makes no table.
    auto empty = table(dir_.file("none"), 5.0f, 5.0f, 0);
    EXPECT_EQ(bucket_points(empty.get(), p.data(), nullptr, nullptr, 1), -1);
}

// --- volumes ---------------------------------------------------------------------------

struct Seen {
    int use_reference = -1;
    std::string protocol;
};
// Written by fake_integrate and read by the volume test. Nothing resets it between calls, and the
// -1 at the start matches no expected value.
Seen g_seen;

// Volume of item k in spectrum j: 10 x (k + 1) + j.
int fake_integrate(const char* const*, int count, const Pattern* pattern, const IntegrationParams* params,
                   std::vector<double>* out) {
    g_seen.use_reference = params->use_reference;
    g_seen.protocol = params->protocol_name;
    // The matrix is ordered by item, then spectrum: with 2 spectra, item 1 of spectrum 1 goes to
    // index 3 as 21. The caller must have sized out for count * pattern->count values, as nothing
    // is resized here.
    for (int k = 0; k < pattern->count; ++k)
        for (int j = 0; j < count; ++j)
            (*out)[static_cast<std::size_t>(k * count + j)] = 10.0 * (k + 1) + j;
    return 0;
}

int failing_integrate(const char* const*, int, const Pattern*, const IntegrationParams*, std::vector<double>*) {
    return -1;
}

// Items spanning 2, 0 and 4 ppm on the 1D axis.
Pattern three_items() {
    Pattern p{};
    p.dim = 1;
    p.count = 3;
    // One entry more than count, left zeroed. w1_low also stays 0, so the height in w1 is 3 for
    // each of the three items.
    p.items.assign(4, PatternItem{});
    const float spans[3][2] = {{8.0f, 6.0f}, {5.0f, 5.0f}, {4.0f, 0.0f}};
    for (int k = 0; k < 3; ++k) {
        p.items[static_cast<std::size_t>(k)].w2_high = spans[k][0];
        p.items[static_cast<std::size_t>(k)].w2_low = spans[k][1];
        p.items[static_cast<std::size_t>(k)].w1_high = 3.0f;
    }
    return p;
}

TEST_F(BucketPointsTest, VolumesAreDividedByTheAreaAndScaledByMode) {
    bucket_set_volume_integrator(fake_integrate);
    const Pattern pattern = three_items();
    const std::vector<const char*> p = {"s0", "s1"};
    struct Case {
        int pat_scale, scale_mode, use_reference;
        std::vector<double> rows;
    };
    // Rows are written per spectrum, so the item-ordered matrix comes out turned: 10, 20, 30, then
    // 11, 21, 31. With patScale the items are divided by their spans 2 and 4, and the zero span
    // divides by 1. Mode 2 divides each row by its sum, 60 or 63. The use_reference values
    // alternate 0, 1, 0, so one left over from the previous case would be noticed.
    const std::vector<Case> cases = {
        {1, 3, 0, {10.0 / 2, 20.0, 30.0 / 4, 11.0 / 2, 21.0, 31.0 / 4}},
        {0, 1, 1, {10, 20, 30, 11, 21, 31}},  // the integration normalises
        {0, 2, 0, {10 / 60.0, 20 / 60.0, 30 / 60.0, 11 / 63.0, 21 / 63.0, 31 / 63.0}},
    };
    for (const Case& c : cases) {
        auto t = table(dir_.file("vol"), 10.0f, 0.0f, c.scale_mode);
        t->b->patScale = c.pat_scale;
        ASSERT_EQ(bucket_volumes(t.get(), p.data(), nullptr, nullptr, 2, &pattern), 0);
        EXPECT_EQ(g_seen.use_reference, c.use_reference);
        EXPECT_NE(g_seen.protocol.find("multi_vol.txt"), std::string::npos);
        EXPECT_EQ(t->b->format, 0x5002);
        const std::vector<double> v = doubles(dir_.file("vol/bucket_table"));
        ASSERT_EQ(v.size(), c.rows.size());
        for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], c.rows[i], 1e-12) << c.scale_mode << " " << i;
        EXPECT_TRUE(fs::exists(dir_.file("vol/bucket_table.pars")));
    }
    // In a 2D table the area is the box.
    EXPECT_DOUBLE_EQ(bucket_volume_factor(&pattern, 0, 2), 1.0 / 6.0);
    EXPECT_DOUBLE_EQ(bucket_volume_factor(&pattern, 1, 2), 1.0);
}

TEST_F(BucketPointsTest, VolumeFailuresWriteNoTable) {
    const Pattern pattern = three_items();
    const std::vector<const char*> p = {"s0", "s1"};
    bucket_set_volume_integrator(failing_integrate);
    auto t = table(dir_.file("f"), 10.0f, 0.0f, 3);
    EXPECT_EQ(bucket_volumes(t.get(), p.data(), nullptr, nullptr, 2, &pattern), -1);
    EXPECT_FALSE(fs::exists(dir_.file("f/bucket_table")));

    // A short write: the file may hold one row only.
    bucket_set_volume_integrator(fake_integrate);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // it lets the write fail with an error that bucket_volumes can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // A row is 3 doubles, 24 bytes, and the table needs 48, so the write breaks off inside the
    // second row. Lowering just the soft limit allows it to be raised again.
    small.rlim_cur = 30;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int rc = bucket_volumes(t.get(), p.data(), nullptr, nullptr, 2, &pattern);
    // The limit goes back before the signal handling and before any check, so that no other output
    // of the test can run into it.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(rc, -1);
    EXPECT_TRUE(shown_with("error writing bucket table"));
    EXPECT_FALSE(fs::exists(dir_.file("f/bucket_table.pars")));
}

}  // namespace
