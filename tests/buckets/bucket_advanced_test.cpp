// Advanced bucketing of peak lists: the distance rules, NMR groups across
// spectra, the spectrum order, the reference scaling, the LC-MS column
// compression and the run log.
#include <gtest/gtest.h>

#include <functional>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>

#include "bucket_data_sets.h"
#include "bucket_fixture.h"
#include "buckets/bucket_advanced.h"
#include "buckets/bucket_descriptors.h"
#include "buckets/bucket_folder.h"
#include "vuvod/bucket_lib.h"
#include "buckets/bucket_table.h"
#include "data/io_ms.h"
#include "toolkit/settings_store.h"

namespace {

using bucket_test::read_text_file;
using bucket_test::write_1d_set;
namespace fs = std::filesystem;

std::time_t fixed_clock() { return 1700000000; }

class BucketAdvancedTest : public bucket_test::BucketTest {
protected:
    void SetUp() override {
        BucketTest::SetUp();
        bucket_set_batch_mode();
        bucket_advanced_set_clock(fixed_clock);
    }
    void TearDown() override {
        bucket_advanced_set_clock(nullptr);
        bucket_clear_batch_mode();
        BucketTest::TearDown();
    }
    // A table of the given spectra in folder.
    std::unique_ptr<BucketTable> table(const std::vector<std::string>& paths, const std::string& folder,
                                       std::int32_t type) {
        auto t = bucket_table_new();
        t->nSpectra = static_cast<int>(paths.size());
        block_.assign(paths.size() * kBucketNameSize, '\0');
        for (std::size_t i = 0; i < paths.size(); ++i) {
            char* p = block_.data() + i * kBucketNameSize;
            std::snprintf(p, kBucketNameSize, "%s", paths[i].c_str());
            t->spectrumPaths.push_back(p);
        }
        t->b->dataType = type;
        std::snprintf(t->location.folder_name, sizeof t->location.folder_name, "%s", folder.c_str());
        std::snprintf(t->location.file_name, sizeof t->location.file_name, "%s/bucket_table", folder.c_str());
        fs::create_directories(folder);
        return t;
    }
    // 16384 points over 0 .. 10 ppm with narrow lines at the given shifts.
    std::string nmr_spectrum(const std::string& name, const std::vector<std::pair<double, double>>& lines) {
        return bucket_test::write_peaks_1d_set(dir_.path(), name, lines);
    }
    static std::vector<double> doubles(const std::string& path) {
        const std::string bytes = read_text_file(path);
        std::vector<double> v(bytes.size() / sizeof(double));
        std::memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
        return v;
    }
    static std::string log_text() {
        char path[1024];
        EXPECT_EQ(session_file_path(path, sizeof path, "dyntable.log"), 0);
        return read_text_file(path);
    }
    std::vector<char> block_;
};

TEST(PeakDistance, JustInsideAndJustOutsideTheTolerances) {
    const MsPeakEntry at{100.0, 5.0, 1.0};
    struct Case {
        double mass, time;
        double ppm, mass_time;  // expected distances, tolerance 0.01 and 0.5
    };
    const std::vector<Case> cases = {
        {100.0099, 5.0, 0.0, 0.0},
        {100.0101, 5.0, 0.0101, 0.0101 * 0.0101},
        {99.9901, 5.49, 0.0, 0.0},
        {100.0, 5.51, 0.0, 0.51 * 0.51},
        {100.02, 4.0, 0.02, 0.02 * 0.02 + 1.0},
    };
    for (const Case& c : cases) {
        const MsPeakEntry p{c.mass, c.time, 1.0};
        EXPECT_NEAR(peak_distance_ppm(p, at, 0.01, 0.5), c.ppm, 1e-9) << c.mass;
        EXPECT_NEAR(peak_distance_mass(p, at, 0.01, 0.5), c.ppm, 1e-9) << c.mass;
        EXPECT_NEAR(peak_distance_mass_time(p, at, 0.01, 0.5), c.mass_time, 1e-9) << c.mass << " " << c.time;
    }
}

TEST(ColumnCompression, NeighboursAndTheLastColumnMergeToTheRowMaximum) {
    // Masses 0.004 apart merge with dm 0.005; the third stays.
    std::vector<BucketColumnTitle> titles = {{200.000, 1.0}, {200.004, 1.0}, {200.010, 1.0}};
    std::vector<double> m = {1, 5, 2,  //
                             7, 3, 4};
    std::vector<int> flags(3, 9);
    EXPECT_EQ(compressByFinalMass(titles, m, 2, 3, 0.005, 0.5, flags, nullptr), 1);
    EXPECT_EQ(flags, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(m, (std::vector<double>{5, 0, 2, 7, 0, 4}));
    // Mass and time: the last column joins the first; the middle one is
    // too far in time.
    titles = {{300.000, 2.0}, {300.003, 4.0}, {300.004, 2.2}};
    m = {1, 5, 8,  //
         6, 3, 4};
    EXPECT_EQ(compressByFinalMassTime(titles, m, 2, 3, 0.005, 0.5, flags, nullptr), 1);
    EXPECT_EQ(flags, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(m, (std::vector<double>{8, 5, 0, 6, 3, 0}));
}

TEST_F(BucketAdvancedTest, NmrPeaksWithinTheToleranceShareABucket) {
    const std::string a = nmr_spectrum("a", {{3.001, 1e6}, {7.0, 5e5}});
    const std::string b = nmr_spectrum("b", {{3.004, 2e6}});
    auto t = table({b, a}, dir_.file("adv"), 64);
    BucketParams& p = *t->b;
    p.from[0] = 9.5f;
    p.to[0] = 0.5f;
    p.height = 0.005f;
    p.scaleMode = 3;
    ASSERT_EQ(advanced_lcms_bucketing(t.get(), 2), 2);
    ASSERT_EQ(t->nBuckets, 2);
    // Falling shift: the 7 ppm bucket first.
    EXPECT_NEAR(t->descriptors[0].values[0], 7.0, 0.002);
    EXPECT_NEAR(t->descriptors[1].values[0], 3.001, 0.002);
    EXPECT_NEAR(t->descriptors[0].values[1] - t->descriptors[0].values[2], 0.005, 1e-6);
    const std::vector<double> v = doubles(dir_.file("adv/bucket_table"));
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0], 0.0);            // b has no 7 ppm line
    EXPECT_GT(v[1], 1.5e6);          // b's line at 3.004
    EXPECT_GT(v[2], 4e5);            // a's line at 7 ppm
    EXPECT_GT(v[3], 9e5);
    // The peak lists: 24-byte records by rising intensity.
    std::vector<MsPeakEntry> peaks;
    ASSERT_EQ(ms_read_peaks((a + ".msPeaks").c_str(), &peaks, 0.0, 0.0), 2);
    EXPECT_EQ(fs::file_size(a + ".msPeaks"), 48u);
    EXPECT_LT(peaks[0].intensity, peaks[1].intensity);
    EXPECT_NEAR(peaks[0].mass, 7.0, 0.002);
    // The log: a with more peaks comes first.
    const std::string log = log_text();
    EXPECT_EQ(log.rfind("Advanced bucketing log file: ", 0), 0u);
    EXPECT_NE(log.find("Bucket table is stored in :  " + dir_.file("adv") + "\n"), std::string::npos);
    EXPECT_NE(log.find("global parameters\nmin_intensity_mode = user defined, min = 0.000000, max = 0.000000\n"
                       "final mass compression = 0\n\nindividual info\n"),
              std::string::npos);
    EXPECT_NE(log.find("0    (1   ): name = " + a + "\n"), std::string::npos);
    EXPECT_NE(log.find("1    (0   ): name = " + b + "\n"), std::string::npos);
    EXPECT_NE(log.find("final bucket table dim = 2 x 2\n"), std::string::npos);
}

TEST_F(BucketAdvancedTest, EqualPeakCountsGoByPathAndFailuresWriteNoTable) {
    const std::string a = nmr_spectrum("a", {{3.0, 1e6}});
    const std::string b = nmr_spectrum("b", {{3.0, 1e6}});
    auto t = table({b, a}, dir_.file("o"), 64);
    t->b->from[0] = 9.5f;
    t->b->to[0] = 0.5f;
    t->b->height = 0.005f;
    t->b->scaleMode = 1;  // no column near the reference region
    t->b->normRegion[0] = 6.0f;
    t->b->normRegion[1] = 5.0f;
    EXPECT_EQ(advanced_lcms_bucketing(t.get(), 0), -1);
    EXPECT_TRUE(shown_with("reference peak not found in spectrum\n" + a));
    EXPECT_FALSE(fs::exists(dir_.file("o/bucket_table")));
    const std::string log = log_text();
    EXPECT_LT(log.find("name = " + a), log.find("name = " + b));

    // A spectrum whose data cannot be read makes no peak list.
    fs::remove(b);
    EXPECT_EQ(advanced_lcms_bucketing(t.get(), 0), -1);
    EXPECT_TRUE(shown_with("Error creating nmr peaks of\n" + b + ".msPeaks"));
    EXPECT_FALSE(fs::exists(dir_.file("o/bucket_table")));
}

TEST_F(BucketAdvancedTest, LcmsColumnsCloseInMassMergeAfterTheGrouping) {
    // Mass tolerance 0.01: run 0 makes buckets at 200.000 and 200.012; run
    // 1's 200.004 falls into the second, whose final mass then lies 0.004
    // from the first's (dm 0.005): the columns merge to the row maximum.
    std::vector<std::string> runs;
    const double masses[2][2] = {{200.000, 200.012}, {200.000, 200.004}};
    for (int r = 0; r < 2; ++r) {
        const std::string run = dir_.file("run" + std::to_string(r) + ".cdf");
        const std::vector<MsPeakEntry> peaks = {{masses[r][0], 0.2, 100.0 + r}, {masses[r][1], 0.2, 300.0 + r}};
        ASSERT_EQ(ms_write_peaks(peaks, (run + ".msPeaks").c_str()), 0);
        runs.push_back(run);
    }
    auto t = table(runs, dir_.file("lc"), kBucketLcmsType);
    BucketParams& b = *t->b;
    b.from[0] = 0.0f;  // time range 0 .. 0.5, shorter than height: by mass alone
    b.to[0] = 0.5f;
    b.height = 1.0f;
    b.from[1] = 100.0f;
    b.to[1] = 500.0f;
    b.width = 0.01f;
    b.scaleMode = 3;
    ASSERT_EQ(advanced_lcms_bucketing(t.get(), 2), 1);
    const std::string log = log_text();
    EXPECT_NE(log.find("final mass compression = 1\n"), std::string::npos);
    EXPECT_NE(log.find("\ncompressByFinalMass:\nmaximum mode applied\n"), std::string::npos);
    EXPECT_NE(log.find("1 zero columns taken out from bucket table\n"), std::string::npos);
    EXPECT_EQ(doubles(dir_.file("lc/bucket_table")), (std::vector<double>{300.0, 301.0}));
    EXPECT_EQ(t->nBuckets, 1);
    EXPECT_NEAR(t->descriptors[0].values[0], 200.000, 1e-9);
    EXPECT_NEAR(t->descriptors[0].values[3], 0.2, 1e-9);
}

// The ordered index of mass-only runs gives the buckets of the list walk:
// random peak lists on a grid finer than the tolerance (peaks just inside,
// just outside and exactly at it, equal masses, spectra in several orders).
TEST_F(BucketAdvancedTest, OrderedIndexGivesTheBucketsOfTheListWalk) {
    std::mt19937 random(7);
    std::vector<std::string> runs;
    for (int r = 0; r < 12; ++r) {
        const std::string run = dir_.file("idx/run" + std::to_string(r) + ".cdf");
        std::vector<MsPeakEntry> peaks;
        const int count = 40 + static_cast<int>(random() % 200);
        for (int k = 0; k < count; ++k) {
            const double mass = 200.0 + 0.0025 * static_cast<double>(random() % 800) + (k % 5 == 0 ? 0.01 : 0.0);
            peaks.push_back({mass, 0.1, 10.0 + static_cast<double>(random() % 1000)});
        }
        if (r % 3 == 0) std::sort(peaks.begin(), peaks.end(), [](auto& a, auto& b) { return a.mass < b.mass; });
        fs::create_directories(dir_.file("idx"));
        ASSERT_EQ(ms_write_peaks(peaks, (run + ".msPeaks").c_str()), 0);
        runs.push_back(run);
    }
    struct Result {
        int columns;
        std::string data;
        std::vector<double> descriptor_values;
    };
    auto run = [&](int indexed, const std::string& folder) {
        bucket_advanced_set_ordered_index(indexed);
        auto t = table(runs, dir_.file(folder), kBucketLcmsType);
        BucketParams& b = *t->b;
        b.from[0] = 0.0f;
        b.to[0] = 0.5f;
        b.height = 1.0f;  // longer than the time range: by mass alone
        b.from[1] = 100.0f;
        b.to[1] = 500.0f;
        b.width = 0.01f;
        b.scaleMode = 3;
        Result r{advanced_lcms_bucketing(t.get(), 3), read_text_file(dir_.file(folder + "/bucket_table")), {}};
        for (int c = 0; c < t->nBuckets; ++c)
            for (double v : t->descriptors[static_cast<std::size_t>(c)].values) r.descriptor_values.push_back(v);
        bucket_advanced_set_ordered_index(1);
        return r;
    };
    const Result walked = run(0, "walk"), indexed = run(1, "index");
    ASSERT_GT(walked.columns, 10);
    EXPECT_EQ(indexed.columns, walked.columns);
    EXPECT_EQ(indexed.data, walked.data);
    EXPECT_EQ(indexed.descriptor_values, walked.descriptor_values);
}

}  // namespace

namespace {

// The ordered run gives the plain run's columns, values and isotope ratios
// on LC-MS lists of several scans: masses sorted in some scans and not in
// others, isotope peaks at +1 and +2, retention times a little apart
// (inside and outside the ratios' 0.001) within a scan.
TEST_F(BucketAdvancedTest, OrderedRunGivesThePlainRunsIsotopeRatios) {
    std::mt19937 random(3);
    std::vector<std::string> runs;
    fs::create_directories(dir_.file("iso"));
    for (int r = 0; r < 8; ++r) {
        std::vector<MsPeakEntry> peaks;
        for (int scan = 0; scan < 6; ++scan) {
            std::vector<MsPeakEntry> part;
            for (int k = 0; k < 60; ++k) {
                double time = 0.3 * scan + (k % 9 == 4 ? 0.0005 : 0.0) + (k % 13 == 6 ? 0.002 : 0.0);
                double mass = 200.0 + 0.004 * static_cast<double>(random() % 1500);
                if (k % 4 == 1) mass = part.back().mass + (k % 8 == 1 ? 1.0 : 2.0) + 0.001 * static_cast<double>(random() % 9);
                if (k % 4 == 1) time = part.back().retention_time;
                part.push_back({mass, time, 10.0 + static_cast<double>(random() % 1000)});
            }
            if (scan % 2 == 0)
                std::stable_sort(part.begin(), part.end(), [](auto& a, auto& b) { return a.mass < b.mass; });
            peaks.insert(peaks.end(), part.begin(), part.end());
        }
        const std::string run = dir_.file("iso/run" + std::to_string(r) + ".cdf");
        ASSERT_EQ(ms_write_peaks(peaks, (run + ".msPeaks").c_str()), 0);
        runs.push_back(run);
    }
    auto run = [&](int ordered, const std::string& folder, std::vector<double>* values) {
        bucket_advanced_set_ordered_index(ordered);
        auto t = table(runs, dir_.file(folder), kBucketLcmsType);
        BucketParams& b = *t->b;
        b.from[0] = 0.0f;
        b.to[0] = 2.0f;
        b.height = 3.0f;  // by mass alone
        b.from[1] = 100.0f;
        b.to[1] = 500.0f;
        b.width = 0.01f;
        b.scaleMode = 0;
        const int columns = advanced_lcms_bucketing(t.get(), 0);
        bucket_advanced_set_ordered_index(1);
        for (int c = 0; c < t->nBuckets; ++c)
            for (double v : t->descriptors[static_cast<std::size_t>(c)].values) values->push_back(v);
        EXPECT_GT(columns, 100);
        return read_text_file(dir_.file(folder + "/bucket_table"));
    };
    std::vector<double> plain, ordered;
    const std::string plain_data = run(0, "iso_plain", &plain), ordered_data = run(1, "iso_ordered", &ordered);
    EXPECT_EQ(ordered_data, plain_data);
    EXPECT_EQ(ordered, plain);
    int with_ratios = 0;
    for (std::size_t i = 0; i + 9 <= plain.size(); i += 9)
        with_ratios += (plain[i + 7] > 0.0) + (plain[i + 8] > 0.0);
    EXPECT_GT(with_ratios, 5) << plain.size() / 9;
}

// An NMR spectrum with more peaks than a peak list holds: the list stops at
// 32,768 peaks with a warning, nothing written past them.
TEST_F(BucketAdvancedTest, NmrPeakListStopsAtItsBound) {
    const int n = 262144;  // a line every fifth point: about 50,000 peaks
    std::vector<std::int32_t> points(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double ppm = 10.0 - i * 10.0 / n;
        const bool noise = ppm < 9.0 && ppm > 8.5;  // where the picking measures the noise
        points[static_cast<std::size_t>(i)] = noise ? (i % 2 ? 140 : 100) : (i % 5 == 0 ? 1000000 : 100);
    }
    const std::string data = write_1d_set(dir_.path(), "crowded", points);
    const std::string list = data + ".msPeaks";
    ASSERT_EQ(bucket_nmr_peak_list(list.c_str(), 9.9, 0.1), 0);
    EXPECT_TRUE(shown_with("more than 32768 peaks in\n"));
    EXPECT_EQ(fs::file_size(list), static_cast<std::uintmax_t>(kBucketMaxNmrPeaks) * 24u);
}

}  // namespace

namespace {

// The failures of the peak list of one NMR spectrum name their cause.
TEST_F(BucketAdvancedTest, NmrPeakListFailuresNameTheirCause) {
    struct Case {
        const char* name;
        std::function<void(const std::string& data)> spoil;
        std::string printed;  // with the data path or the list path appended
        bool list_path;
    };
    const std::vector<Case> cases = {
        {"nodata", [](const std::string& data) { fs::remove(data); }, "error open spectrum ", false},
        {"nolist", [](const std::string& data) { fs::create_directories(data + ".msPeaks"); }, "error open peak list ",
         true},
    };
    for (const Case& c : cases) {
        const std::string data = nmr_spectrum(c.name, {{3.0, 1e6}});
        c.spoil(data);
        const std::string list = data + ".msPeaks";
        testing::internal::CaptureStdout();
        EXPECT_EQ(bucket_nmr_peak_list(list.c_str(), 9.9, 0.1), -1);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find(c.printed + (c.list_path ? list : data) + "\n"), std::string::npos) << printed;
    }
}

// Title arrays that cannot be had end the run before the table is made.
TEST_F(BucketAdvancedTest, TitleRowThatCannotBeMadeEndsTheRun) {
    std::vector<std::string> runs;
    for (int r = 0; r < 2; ++r) {
        const std::string run = dir_.file("t" + std::to_string(r) + ".cdf");
        const std::vector<MsPeakEntry> peaks = {{200.0 + r, 0.2, 100.0}, {300.0, 0.2, 300.0}};
        ASSERT_EQ(ms_write_peaks(peaks, (run + ".msPeaks").c_str()), 0);
        runs.push_back(run);
    }
    auto t = table(runs, dir_.file("title"), kBucketLcmsType);
    BucketParams& b = *t->b;
    b.from[0] = 0.0f;
    b.to[0] = 0.5f;
    b.height = 1.0f;
    b.from[1] = 100.0f;
    b.to[1] = 500.0f;
    b.width = 0.01f;
    b.scaleMode = 3;
    const std::uint64_t old = bucket_set_alloc_limit(16);
    testing::internal::CaptureStdout();
    const int rc = advanced_lcms_bucketing(t.get(), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    bucket_set_alloc_limit(old);
    EXPECT_EQ(rc, -1);
    EXPECT_NE(printed.find("Error while creating title row\n"), std::string::npos) << printed;
    EXPECT_FALSE(fs::exists(dir_.file("title/bucket_table")));
}

}  // namespace
