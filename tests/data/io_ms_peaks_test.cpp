/*
 * Checks the peak-picking half of the MS reader: the binary peak file, the threshold file beside
 * it, noise estimation, isotope clean-up, calibration and spike removal. The early tests call
 * these steps one at a time with hand-made numbers. The later ones write a small ASCII run into a
 * temporary folder, let ms_pick_peaks work on it and read the resulting ".msPeaks" file back. That
 * file and ".msPeaks.thresh" carry state from one pick to the next, so the order of picks within a
 * test matters.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/data_log.h"
#include "data/io_ms.h"
#include "data/io_ms_fixture.h"
#include "data/shared_records.h"
#include "toolkit/WUtils.h"

using ms_fixture::Point;
using ms_fixture::scan_line;
using vexa_test::LoggedDir;
using vexa_test::read_file;

namespace {

// Bounds of 0 and 0 switch filtering off, so the whole file comes back. A failed read is reported
// as a test failure but does not stop the test; the caller then goes on with what the vector
// holds.
std::vector<MsPeakEntry> read_all(const std::string& file) {
    std::vector<MsPeakEntry> v;
    EXPECT_GE(ms_read_peaks(file.c_str(), &v, 0.0, 0.0), 0);
    return v;
}

}  // namespace

TEST(MsPeakFile, RawRecordsAndBounds) {
    LoggedDir d;
    const std::vector<MsPeakEntry> peaks = {{100, 1, 5}, {200, 2, 10}, {300, 3, 15}, {400, 4, 20}};
    const std::string file = d.file("r.ascii.msPeaks");
    ASSERT_EQ(ms_write_peaks(peaks, file.c_str()), 0);
    // Four records of three doubles, 24 bytes each, with no header: 4 * 24 = 96.
    EXPECT_EQ(read_file(file).size(), 96u);
    struct Case {
        double lower, upper;
        std::vector<double> masses;
    };
    // Bounds apply to intensity and are exclusive: {5, 20} drops the peaks of exactly 5 and 20 and
    // keeps 10 and 15. An upper bound of 0 means no upper limit, and an upper bound without a
    // lower one, {0, 12}, filters nothing.
    const Case cases[] = {
        {0, 0, {100, 200, 300, 400}}, {10, 0, {300, 400}}, {5, 20, {200, 300}}, {0, 12, {100, 200, 300, 400}}};
    for (const Case& c : cases) {
        std::vector<MsPeakEntry> v;
        ASSERT_EQ(ms_read_peaks(file.c_str(), &v, c.lower, c.upper), static_cast<int>(c.masses.size()));
        for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i].mass, c.masses[i]);
    }
    EXPECT_EQ(read_all(file)[2].retention_time, 3.0);

    const std::string huge = d.file("huge.msPeaks");
    { std::ofstream(huge).put('x'); }
    // Extending the file by truncate gives it the size of 3,000,000 records (72,000,000 / 24)
    // without writing them. The reader must refuse a file this large.
    ASSERT_EQ(::truncate(huge.c_str(), 72000000), 0);
    std::vector<MsPeakEntry> v;
    EXPECT_EQ(ms_read_peaks(huge.c_str(), &v, 0, 0), -1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ms_read_peaks(d.file("missing").c_str(), &v, 0, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\ncan't open " + d.file("missing") + " to read peaks\n");
    EXPECT_EQ(ms_peaks_path("a/b.cdf"), "a/b.cdf.msPeaks");
}

TEST(MsThresholds, WriteReadAndDefaults) {
    vexa_test::TempDir dir;
    const std::string ms = dir.file("r.ascii");
    // A noise file left from an earlier pick must disappear when new thresholds are written.
    dir.write("r.ascii.msPeaks.noise", "old");
    ASSERT_EQ(ms_write_thresholds(ms.c_str(), 1000, 250.5f, 1, 0.01, 0, 1, 1234.5f), 0);
    EXPECT_EQ(read_file(ms + ".msPeaks.thresh"), "1000.000000 250.500000\n1 0.010000\n0\n1\n1234.500000\n");
    EXPECT_FALSE(std::filesystem::exists(ms + ".msPeaks.noise"));
    // The integers and dmass start at 9, a value the file does not contain, so a field the reader
    // skips shows up.
    float t = 0, n = 0, all = 0;
    int spike = 9, clean = 9, deiso = 9;
    double dmass = 9;
    ASSERT_EQ(ms_read_thresholds(ms.c_str(), &t, &n, &spike, &dmass, &clean, &deiso, &all), 0);
    EXPECT_EQ(t, 1000.0f);
    EXPECT_EQ(n, 250.5f);
    EXPECT_EQ(spike, 1);
    EXPECT_DOUBLE_EQ(dmass, 0.01);
    EXPECT_EQ(clean, 0);
    EXPECT_EQ(deiso, 1);
    EXPECT_EQ(all, 1234.5f);

    const std::string none = dir.file("none.ascii");
    // Without a threshold file the call fails yet still fills the outputs: -1 for the levels,
    // dmass and spike removal, but 0 for clean-up and deisotoping.
    ASSERT_EQ(ms_read_thresholds(none.c_str(), &t, &n, &spike, &dmass, &clean, &deiso, &all), -1);
    EXPECT_EQ(t, -1.0f);
    EXPECT_EQ(n, -1.0f);
    EXPECT_EQ(all, -1.0f);
    EXPECT_EQ(dmass, -1.0);
    EXPECT_EQ(spike, -1);
    EXPECT_EQ(clean, 0);
    EXPECT_EQ(deiso, 0);

    dir.write("e.ascii.msPeaks.thresh", "");
    // An empty file differs from an absent one: the call fails too, but t keeps its 7. Null is
    // accepted for outputs the caller does not want.
    t = 7;
    EXPECT_EQ(ms_read_thresholds(dir.file("e.ascii").c_str(), &t, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr),
              -1);
    EXPECT_EQ(t, 7.0f);

    // A file with only the first line is valid. The switches and dmass then read as 0, and the
    // last level as -1, meaning not stored.
    dir.write("o.ascii.msPeaks.thresh", "500.0 20.0\n");
    ASSERT_EQ(ms_read_thresholds(dir.file("o.ascii").c_str(), &t, &n, &spike, &dmass, &clean, &deiso, &all), 0);
    EXPECT_EQ(t, 500.0f);
    EXPECT_EQ(spike, 0);
    EXPECT_EQ(dmass, 0.0);
    EXPECT_EQ(clean, 0);
    EXPECT_EQ(deiso, 0);
    EXPECT_EQ(all, -1.0f);
}

TEST(MsNoise, FromPoints) {
    // Ten points are too few for an estimate, so the level is 0 whatever their intensity.
    std::vector<MsPeakEntry> few(10, MsPeakEntry{1, 1, 5});
    EXPECT_EQ(ms_noise_from_points(few, 3.5), 0.0);
    std::vector<MsPeakEntry> p;
    for (int i = 0; i < 10; ++i) p.push_back({1, 1, 100.0});
    for (int i = 0; i < 10; ++i) p.push_back({1, 1, 1000000.0});
    EXPECT_EQ(ms_noise_from_points(p, 3.5), 100.0);
    // Equal intensities have no spread, so the level must be exactly that intensity, with no
    // rounding error added.
    std::vector<MsPeakEntry> same(50, MsPeakEntry{1, 1, 123456.789});
    EXPECT_EQ(ms_noise_from_points(same, 3.5), 123456.789);
    std::vector<MsPeakEntry> spread;
    // Ten strong points and four weak ones, 4, 2, 4, 2. The weak ones have mean 3 and standard
    // deviation 1 (dividing by 4), so factor 3.5 gives 3 + 3.5 * 1 = 6.5; the strong ones must not
    // count.
    for (int i = 0; i < 14; ++i) spread.push_back({1, 1, i < 10 ? 1e9 : (i % 2 ? 2.0 : 4.0)});
    EXPECT_DOUBLE_EQ(ms_noise_from_points(spread, 3.5), 3.0 + 3.5);
}

TEST(MsNoise, AsciiWindowAndCdfFewPoints) {
    LoggedDir d;
    std::string text;
    std::vector<Point> pts;
    for (int i = 0; i < 20; ++i) pts.push_back({100.0 + i, i < 10 ? 1e6 : 100.0});
    // Times are in minutes: 0.1 and 0.16 are 6 s and 9.6 s, 0.2 is 12 s.
    text += scan_line(0.1, 1, pts) + scan_line(0.16, 1, {{100, 100}}) + scan_line(0.2, 1, {{100, 1e9}});
    const std::string run = d.dir.write("n.ascii", text);
    BucketParams b;
    // 55 is a marker: a call that left trMin alone would be noticed.
    b.trMin = 55;
    ASSERT_EQ(ms_noise_level(kMsKindAscii, &b, 7, run.c_str(), 0), 0);
    EXPECT_FLOAT_EQ(b.trMin, 100.0f);  // the scan after 10 s is not read

    const std::string cdf = d.file("n.cdf");
    // The first scan has 3 points and only the second has enough for an estimate. With a last
    // argument of 0 the level becomes 0; with 1 it comes out positive.
    ASSERT_EQ(ms_fixture::write_cdf(cdf, {{0.05, {{100, 1}, {101, 2}, {102, 3}}}, {0.5, pts}}), 0);
    b.trMin = 55;
    ASSERT_EQ(ms_noise_level(kMsKindCdf, &b, 7, cdf.c_str(), 0), 0);
    EXPECT_EQ(b.trMin, 0.0f);
    ASSERT_EQ(ms_noise_level(kMsKindCdf, &b, 7, cdf.c_str(), 1), 0);
    EXPECT_GT(b.trMin, 0.0f);
    // XML runs are accepted without an estimate, while an unknown kind is an error.
    EXPECT_EQ(ms_noise_level(kMsKindXml, &b, 7, cdf.c_str(), 0), 0);
    EXPECT_EQ(ms_noise_level(-1, &b, 7, cdf.c_str(), 0), -1);
}

TEST(MsCleanup, IsotopeRatiosAndExaminedRange) {
    struct Case {
        std::vector<double> masses;
        std::vector<double> intensities;
        std::vector<double> expected;
    };
    // A removed signal is marked with -1 and stays in the list. At 301.005 the partner of 300.000
    // goes when it has 10% of its intensity (100 of 1000) and stays at 60%. In the third case the
    // same 10% pair stays because no further masses follow it.
    const Case cases[] = {
        {{300.000, 301.005, 304.0, 306.5}, {1000, 100, 50, 50}, {1000, -1, 50, 50}},
        {{300.000, 301.005, 304.0, 306.5}, {1000, 600, 50, 50}, {1000, 600, 50, 50}},
        {{300.000, 301.005}, {1000, 100}, {1000, 100}},
        // M+2 above its limit keeps both partners.
        {{300.000, 301.005, 302.0, 304.0, 306.5}, {1000, 100, 500, 5, 5}, {1000, 100, 500, 5, 5}},
    };
    for (const Case& c : cases) {
        std::vector<double> in = c.intensities;
        ms_cleanup_mass_list(c.masses, in, static_cast<int>(in.size()), 10.0);
        EXPECT_EQ(in, c.expected);
    }
}

TEST(MsCalibration, StrictBounds) {
    BucketParams b;
    // Index 0 holds the expected time and its tolerance, index 1 the mass. The tolerances 0.5 and
    // 0.25 have exact binary values, so a peak lying right on the limit tests the strict
    // comparison and not rounding.
    b.calib[0] = 2.0f;
    b.calib[1] = 300.0f;
    b.calibDelta[0] = 0.5f;
    b.calibDelta[1] = 0.25f;
    EXPECT_EQ(ms_calibration_peak_matches({300.1, 2.1, 1}, b), 1);
    EXPECT_EQ(ms_calibration_peak_matches({300.25, 2.0, 1}, b), 0);
    EXPECT_EQ(ms_calibration_peak_matches({300.0, 2.5, 1}, b), 0);
}

TEST(MsPickPeaks, RemakeRules) {
    LoggedDir d;
    const std::string run = d.dir.write(
        "r.ascii", scan_line(0, 1, {{200, 800}, {210, 1200}, {220, 2000}}) + scan_line(1, 1, {{200, 900}}));
    const std::string file = ms_peaks_path(run.c_str());
    BucketParams b;
    b.trMin = 1000;
    // A threshold of 1000 keeps 1200 and 2000 and drops 800 and 900.
    ASSERT_EQ(ms_pick_peaks(run.c_str(), &b, 0), 0);
    ASSERT_EQ(read_all(file).size(), 2u);

    // Sentinel content shows whether the file is made anew.
    const std::vector<MsPeakEntry> sentinel = {{1, 1, 1}};
    // Puts a one-record file in place of the peaks and reports whether the pick replaced it. This
    // works only while no real pick here yields exactly one peak. The parameters come by value, so
    // changes made by ms_pick_peaks do not reach the next case.
    auto pick = [&](BucketParams p) {
        EXPECT_EQ(ms_write_peaks(sentinel, file.c_str()), 0);
        EXPECT_EQ(ms_pick_peaks(run.c_str(), &p, 0), 0);
        return read_all(file).size() != 1u;
    };
    // The cases form a chain, each compared with the thresholds stored by the last remake. Raising
    // 1000 to 1500 needs no new file, as the stored peaks already include the wanted ones;
    // lowering it to 500 does. A changed dmass counts only while spike removal is on.
    BucketParams higher = b;
    higher.trMin = 1500;
    EXPECT_FALSE(pick(higher));
    BucketParams lower = b;
    lower.trMin = 500;
    EXPECT_TRUE(pick(lower));
    BucketParams dm = lower;
    dm.dmass = 0.5;
    EXPECT_FALSE(pick(dm));  // spike removal off
    BucketParams spike = dm;
    spike.spikeRemoval = 1;
    EXPECT_TRUE(pick(spike));
    BucketParams spike_dm = spike;
    spike_dm.dmass = 0.7;
    EXPECT_TRUE(pick(spike_dm));
    BucketParams clean = spike_dm;
    clean.cleanUp = 1;
    EXPECT_TRUE(pick(clean));
    EXPECT_FALSE(pick(clean));

    // Intensity mode without a stored level estimates the noise and rewrites the file.
    BucketParams mode = clean;
    mode.trMode = 1;
    const std::string before = read_file(run + ".msPeaks.thresh");
    pick(mode);
    EXPECT_NE(read_file(run + ".msPeaks.thresh"), before);
    float noise = -5;
    ASSERT_EQ(ms_read_thresholds(run.c_str(), nullptr, &noise, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(noise, 0.0f);  // fewer than 11 points: level 0
}

TEST(MsPickPeaks, CalibrationAndProfileRuns) {
    LoggedDir d;
    const std::string run = d.dir.write("r.ascii", scan_line(2.0, 1, {{300.1, 5000}, {400, 6000}}));
    BucketParams b;
    b.calibration = 1;
    b.calib[0] = 2.0f;
    b.calib[1] = 300.0f;
    b.calibDelta[0] = 0.5f;
    b.calibDelta[1] = 0.25f;
    // The peak at 300.1 is 0.1 from the calibration mass: inside the tolerance of 0.25 here,
    // outside the 0.05 set below.
    EXPECT_EQ(ms_pick_peaks(run.c_str(), &b, 0), 0);
    EXPECT_EQ(ms_pick_peaks(run.c_str(), &b, 0), 0);  // stored peaks searched
    b.calibDelta[1] = 0.05f;
    EXPECT_EQ(ms_pick_peaks(run.c_str(), &b, 0), -1);

    const std::string prof = d.dir.write("p.ascii", "0.1, +, ESI, ms1, x, profile, 100-500, 3, 0.5, 1 2 3\n");
    std::vector<MsPeakEntry> peaks;
    BucketParams p;
    EXPECT_EQ(ms_collect_peaks(prof.c_str(), kMsKindAscii, &peaks, &p, nullptr, 0), -1);
    EXPECT_NE(d.log().find("unable to use profile spectra"), std::string::npos);
}

TEST(MsPickPeaks, SpikeRemovalWindow) {
    LoggedDir d;
    // Distinct times 0, 1, 3, 6: window 2.
    std::string text = scan_line(0, 1, {{300.0, 10}, {500.0, 10}}) + scan_line(1, 1, {{200.0, 10}});
    text += scan_line(3, 1, {{200.0004, 10}, {300.0004, 10}}) + scan_line(6, 1, {{400, 10}});
    const std::string run = d.dir.write("s.ascii", text);
    BucketParams b;
    b.spikeRemoval = 1;
    b.dmass = 0.001;
    ASSERT_EQ(ms_pick_peaks(run.c_str(), &b, 0), 0);
    std::vector<double> kept;
    for (const MsPeakEntry& p : read_all(ms_peaks_path(run.c_str()))) kept.push_back(p.mass);
    // 200.0 and 200.0004 lie 2 apart in time, just within the window, and 0.0004 apart in mass, so
    // they confirm each other. The 300 pair is equally close in mass but 3 apart in time and is
    // dropped, like the lone 400 and 500.
    EXPECT_EQ(kept, (std::vector<double>{200.0, 200.0004}));

    // A neighbour of intensity 0 confirms nothing.
    const std::string z = d.dir.write("z.ascii", scan_line(0, 1, {{300.0, 10}}) + scan_line(1, 1, {{300.0002, 0}}));
    BucketParams zb = b;
    // At -1 the threshold lies below the neighbour's intensity of 0, so the neighbour rule is what
    // decides here.
    zb.trMin = -1;
    ASSERT_EQ(ms_pick_peaks(z.c_str(), &zb, 0), 0);
    EXPECT_TRUE(read_all(ms_peaks_path(z.c_str())).empty());
}

namespace {

struct ParallelRuns {
    std::vector<std::string> runs;
    BucketParams params;
};

// Worker for AppParallelItems, handling the half-open range from..to. Workers share arg, so each
// run is picked with its own copy of the parameters, and params itself is only read.
int pick_one(void* arg, int from, int to) {
    auto* pr = static_cast<ParallelRuns*>(arg);
    for (int i = from; i < to; ++i) {
        BucketParams copy = pr->params;
        if (ms_pick_peaks(pr->runs[i].c_str(), &copy, 0) != 0) return -1;
    }
    return 0;
}

}  // namespace

TEST(MsPickPeaks, ParallelPicksMatchSerialOnes) {
    LoggedDir d;
    ParallelRuns pr;
    pr.params.spikeRemoval = 1;
    pr.params.dmass = 0.01;
    pr.params.cleanUp = 1;
    pr.params.trMin = 5;
    for (int r = 0; r < 4; ++r) {
        std::string text;
        for (int s = 0; s < 30; ++s) {
            std::vector<Point> pts;
            // Neighbouring masses are 1.003 apart, near the isotope spacing, which gives clean-up
            // pairs to examine. Intensities follow from the indices alone, so the runs are the
            // same each time.
            for (int i = 0; i < 40; ++i)
                pts.push_back({150.0 + i * 1.003 + r * 0.1, static_cast<double>((i * 37 + s * 11 + r) % 500)});
            text += scan_line(s * 0.05, 1, pts);
        }
        pr.runs.push_back(d.dir.write("r" + std::to_string(r) + ".ascii", text));
    }
    std::vector<std::string> serial;
    for (int r = 0; r < 4; ++r) {
        ASSERT_EQ(pick_one(&pr, r, r + 1), 0);
        serial.push_back(read_file(ms_peaks_path(pr.runs[r].c_str())));
        // Both files have to go, or the parallel pass could reuse the serial results and the
        // comparison would prove nothing.
        std::filesystem::remove(pr.runs[r] + ".msPeaks");
        std::filesystem::remove(pr.runs[r] + ".msPeaks.thresh");
    }
    int result = 0;
    ASSERT_EQ(AppParallelItems(pick_one, &pr, 0, 4, nullptr, &result), 0);
    EXPECT_EQ(result, 0);
    for (int r = 0; r < 4; ++r) {
        // Two empty files would also compare equal.
        EXPECT_FALSE(serial[r].empty());
        EXPECT_EQ(read_file(ms_peaks_path(pr.runs[r].c_str())), serial[r]) << r;
    }
}
