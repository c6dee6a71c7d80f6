/*
 * Builds small ASCII runs as text, turns them into rows of time-by-mass buckets and compares the
 * cells with sums worked out by hand. A helper writes one line per scan, the fixture calls the
 * bucket function for a single run, and the last test goes through the table function, which
 * writes one row per run to a file. A cell sits at time bucket * mass bucket count + mass bucket.
 * The fixture's parameters live through a whole test, so thresholds and regions set for one call
 * still hold in the next.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/io_ms.h"
#include "data/io_ms_2.h"
#include "data/io_ms_2_fixture.h"
#include "data/shared_records.h"

namespace {

using vexa_test::read_file;

// One line scan of an ASCII run.
std::string scan(double time, const std::vector<std::pair<double, double>>& points, int level = 1) {
    // The header gives the number of points, which tells a reader how many mass and intensity
    // pairs follow. The mass range is 100-200 whatever the points are.
    char head[128];
    std::snprintf(head, sizeof head, "%.2f, +, ESI, ms%d, full, line, 100-200, %zu,", time, level, points.size());
    std::string s = head;
    for (const auto& [m, i] : points) {
        char p[64];
        std::snprintf(p, sizeof p, " %.4f %.1f", m, i);
        s += p;
    }
    return s + "\n";
}

class BucketRowTest : public vexa_test::MsServicesTest {
protected:
    std::vector<double> row(const std::string& run, int mode, double mf = 100, double mt = 200, int mb = 10,
                            double tf = 1, double tt = 10, int tb = 10) {
        // The cells start at -5.0, so a cell the call fails to set can't pass for an empty bucket,
        // which must read 0.
        std::vector<double> r(static_cast<std::size_t>(mb * tb), -5.0);
        EXPECT_EQ(ms_bucket_row(&params, run.c_str(), mf, mt, mb, tf, tt, tb, mode, r), 0);
        return r;
    }
    // Passed by address and also written to: in intensity mode the call stores the threshold it
    // used in trMin.
    BucketParams params;
};

TEST_F(BucketRowTest, TimeAndMassBuckets) {
    const std::string run = write("run.ascii", scan(1.4, {{100.0, 10}, {155.0, 20}, {200.0, 30}}) +
                                                   scan(1.6, {{109.99, 5}, {110.0, 6}, {150, 0.5}}) +
                                                   scan(3.0, {{150.0, 7}}, 2) + scan(11.0, {{150.0, 100}}));
    // An intensity has to be above this value to count. The 0.5 at mass 150 is dropped and the 5
    // at 109.99 is kept.
    params.trMin = 1.0f;
    const auto r = row(run, 3);
    // 1.4 min -> time bucket 0, 1.6 -> 1; mass buckets of width 10 truncated.
    EXPECT_EQ(r[0 * 10 + 0], 10.0);   // exactly at mass from
    EXPECT_EQ(r[0 * 10 + 5], 20.0);
    EXPECT_EQ(r[0 * 10 + 9], 0.0);    // exactly at mass to: dropped
    EXPECT_EQ(r[1 * 10 + 0], 5.0);
    EXPECT_EQ(r[1 * 10 + 1], 6.0);
    EXPECT_EQ(r[1 * 10 + 5], 0.0);    // not above intensity_min
    EXPECT_EQ(r[2 * 10 + 5], 7.0);    // 3.0 min -> (2 * 9 / 9) + 0.5 -> 2; every scan counts
    double sum = 0;
    for (double v : r) sum += v;
    EXPECT_EQ(sum, 48.0);             // 11 min lies past the last bucket
}

TEST_F(BucketRowTest, ScalingModes) {
    const std::string run = write("run.ascii", scan(1.0, {{105.0, 10}, {125.0, 30}}) + scan(2.0, {{125.0, 60}}));
    // Mode 0 divides by the largest bucket. Time 2.0 gives bucket 1 and mass 125 gives bucket 2,
    // so cell 12 holds the 60 and the 10 in cell 0 becomes 10/60.
    auto r = row(run, 0);
    EXPECT_DOUBLE_EQ(r[12], 1.0);
    EXPECT_DOUBLE_EQ(r[0], 10.0 / 60.0);
    // Mode 2 divides by the sum of the row, here 10 + 30 + 60 = 100, so the three filled cells add
    // up to 1.
    r = row(run, 2);
    EXPECT_DOUBLE_EQ(r[0] + r[2] + r[12], 1.0);
    r = row(run, 4);
    EXPECT_DOUBLE_EQ(r[12], 60.0);
    // Region: masses 100..125 (bounds included), times 1..1.
    params.normRegion[0] = 100;
    params.normRegion[1] = 125;
    params.normRegion[2] = 1;
    params.normRegion[3] = 1;
    // Mode 1 divides by the sum inside the region. The scan at time 1 gives 10 + 30 = 40, and the
    // 60 at time 2 stays out of it.
    r = row(run, 1);
    EXPECT_DOUBLE_EQ(r[12], 60.0 / 40.0);
    params.normRegion[0] = 190;
    params.normRegion[1] = 195;
    r = row(run, 1);
    EXPECT_DOUBLE_EQ(r[12], 60.0);  // empty region: unscaled
}

TEST_F(BucketRowTest, RunRangesAndSingleScans) {
    const std::string run = write("run.ascii", scan(2.0, {{120.0, 4}, {180.0, 8}}));
    // Ranges 0..0 take the run's own: masses 100..200 and one time, so the
    // time span is 0 and every scan goes to bucket 0.
    auto r = row(run, 3, 0, 0, 10, 0, 0, 3);
    // Each mass bucket is (200 - 100) / 10 wide, so 120 falls into bucket 2 and 180 into bucket 8.
    EXPECT_EQ(r[2], 4.0);
    EXPECT_EQ(r[8], 8.0);
    // Five cells are too few for 10 * 10 buckets. The two calls after that ask for one bucket,
    // which fits, so their failures come from the run file.
    std::vector<double> small(5);
    EXPECT_EQ(ms_bucket_row(&params, run.c_str(), 100, 200, 10, 1, 10, 10, 3, small), -1);
    EXPECT_EQ(ms_bucket_row(&params, file("run.txt").c_str(), 100, 200, 1, 1, 10, 1, 3, small), -1);
    const std::string empty = write("empty.ascii", "\n");
    EXPECT_EQ(ms_bucket_row(&params, empty.c_str(), 100, 200, 1, 1, 10, 1, 3, small), -1);
    EXPECT_NE(dir.log().find("file does not contain MS spectra"), std::string::npos);
}

TEST_F(BucketRowTest, IntensityModeEstimatesAndStoresTheNoise) {
    std::string text;
    // Scan s has the intensity 100 + s, so the run holds 100 to 111 at times 0 to 0.11.
    for (int s = 0; s < 12; ++s) text += scan(0.01 * s, {{120.0 + s, 100.0 + s}});
    const std::string run = write("run.ascii", text);
    params.trMode = 1;
    params.cleanUp = 1;
    (void)row(run, 3, 100, 200, 10, 0, 1, 2);
    const std::string thresh = read_file(run + ".msPeaks.thresh");
    ASSERT_FALSE(thresh.empty());
    float t = 0, n = 0, all = -5;
    int spike = -1, cleanup = -1, deiso = -1;
    ASSERT_EQ(ms_read_thresholds(run.c_str(), &t, &n, &spike, nullptr, &cleanup, &deiso, &all), 0);
    EXPECT_EQ(t, params.trMin);
    EXPECT_EQ(spike, 0);
    EXPECT_EQ(cleanup, 1);
    EXPECT_EQ(deiso, 0);
    EXPECT_EQ(all, 0.0f);

    // A stored level becomes the threshold.
    ASSERT_EQ(ms_write_thresholds(run.c_str(), 5, 105.5f, 0, 0, 0, 0, 0), 0);
    // Cleared first, so the 105.5 found afterwards can only come from the stored thresholds.
    params.trMin = 0;
    const auto r = row(run, 3, 100, 200, 10, 0, 1, 2);
    EXPECT_EQ(params.trMin, 105.5f);
    double sum = 0;
    for (double v : r) sum += v;
    // Of the twelve intensities, the six above 105.5 are left.
    EXPECT_EQ(sum, 106 + 107 + 108 + 109 + 110 + 111);
}

TEST_F(BucketRowTest, TableWritesOneRowPerRun) {
    const std::string a = write("a.ascii", scan(1.0, {{105.0, 10}}) + scan(2.0, {{195.0, 20}}));
    const std::string b = write("b.ascii", scan(1.0, {{155.0, 30}}));
    BucketTable table;
    table.b = std::make_unique<BucketParams>();
    BucketParams& p = *table.b;
    p.from[0] = 1;
    p.to[0] = 2;
    p.height = 1;  // 1 time bucket
    p.from[1] = 100;
    p.to[1] = 200;
    p.width = 50;  // 2 mass buckets
    p.scaleMode = 3;
    std::vector<std::string> names = {a, b};
    // The table keeps plain pointers into these strings, so names must outlive it and stay
    // unchanged while it is in use.
    for (auto& n : names) table.spectrumPaths.push_back(n.data());
    table.nSpectra = 2;
    std::snprintf(table.location.file_name, sizeof table.location.file_name, "%s", file("table.data").c_str());
    ASSERT_EQ(ms_bucket_table(&table), 0);
    EXPECT_EQ(p.nBuckets1, 1);
    EXPECT_EQ(p.nBuckets2, 2);
    // Height and width are bucket sizes: (2 - 1) / 1 gives one time bucket and (200 - 100) / 50
    // gives two mass buckets, so each run takes 1 * 2 cells.
    EXPECT_EQ(table.nBuckets, 2);
    const std::string bytes = read_file(file("table.data"));
    ASSERT_EQ(bytes.size(), 4 * sizeof(double));
    double v[4];
    std::memcpy(v, bytes.data(), sizeof v);
    // One time bucket from 1 to 2: time factor 0, both scans in bucket 0.
    EXPECT_EQ(v[0], 10.0);
    EXPECT_EQ(v[1], 20.0);
    EXPECT_EQ(v[2], 0.0);
    EXPECT_EQ(v[3], 30.0);

    // A failing run ends the table; the rows before it stay.
    std::string missing = file("missing.ascii");
    table.spectrumPaths[1] = missing.data();
    EXPECT_EQ(ms_bucket_table(&table), -1);
    // The file is written anew: run a fills two doubles before the missing run stops the table.
    EXPECT_EQ(read_file(file("table.data")).size(), 2 * sizeof(double));
    std::snprintf(table.location.file_name, sizeof table.location.file_name, "%s", file("no/such/dir/t").c_str());
    EXPECT_EQ(ms_bucket_table(&table), -1);
    EXPECT_NE(dir.log().find("to store new table"), std::string::npos);
}

}  // namespace
