// File-based peak picking of stored 2D spectra: thresholds, clusters,
// areas, filters, the compressed companion and the failures.
#include "peaks/peak_file_pick.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/cpress_lib.h"
#include "data/data_log.h"
#include "data/dataset_maker.h"
#include "data/fb_lib.h"
#include "data/region.h"
#include "patterns/patterns_register.h"
#include "peaks/peak_report.h"

namespace {

constexpr int kFppRows = 128;
constexpr int kFppCols = 128;

// A row-ordered matrix with 3 x 3 blobs (centre v, sides v / 2, corners
// v / 4) at 1-based positions, over seeded noise within +-noise.
struct FppMatrix {
    std::vector<std::int32_t> m = std::vector<std::int32_t>(kFppRows * kFppCols, 0);
    // Steps a linear congruential generator whose unsigned arithmetic wraps, so a given seed
    // yields the same matrix on each run. The remainder lies in 0..2 * amplitude, and subtracting
    // amplitude centres it: 50 gives -50..50. Values are added to what the cells already hold.
    FppMatrix& noise(int amplitude, std::uint32_t seed = 12345u) {
        for (auto& v : m) {
            seed = seed * 1664525u + 1013904223u;
            v += static_cast<std::int32_t>((seed >> 8) % static_cast<std::uint32_t>(2 * amplitude + 1)) - amplitude;
        }
        return *this;
    }
    // Adds to the cells, so blobs may overlap each other or lie on noise. The centre must stay
    // within 2..127 on both axes: there is no bounds check, and at column 1 the left side would
    // land in the previous row.
    FppMatrix& blob(int row, int col, int v) {
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                // The divisor is 1 at the centre, 2 on a side and 4 at a corner, so 1000 spreads
                // as 1000, 500 and 250. Integer division drops any fraction.
                const int share = (dr == 0 ? 1 : 2) * (dc == 0 ? 1 : 2);
                m[static_cast<std::size_t>(row - 1 + dr) * kFppCols + (col - 1 + dc)] += v / share;
            }
        return *this;
    }
    // Unlike blob(), this overwrites the cell, and it leaves the neighbours alone.
    FppMatrix& point(int row, int col, int v) {
        m[static_cast<std::size_t>(row - 1) * kFppCols + (col - 1)] = v;
        return *this;
    }
};

struct FppPeak {
    float w1, w2;
    double intensity;
    bool operator==(const FppPeak&) const = default;
};

// Reduces the records to the fields that can be compared exactly; volumes are checked separately
// by the tests that need them.
std::vector<FppPeak> fpp_positions(const std::vector<PeakRecord>& peaks) {
    std::vector<FppPeak> out;
    for (const PeakRecord& p : peaks) out.push_back({p.w1, p.w2, p.intensity});
    return out;
}

// The count includes "." and ".." and the descriptor opendir itself holds, so only the difference
// between two calls means anything. Without a readable /proc/self/fd it returns 0.
int fpp_open_descriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d) != nullptr) ++n;
        ::closedir(d);
    }
    return n;
}

class FilePickTest : public ::testing::Test {
protected:
    // Sends the picker's report to a temporary file that report() can read back, and keeps the
    // previous stream for TearDown.
    void SetUp() override {
        patterns_register();
        report_ = std::tmpfile();
        old_report_ = peak_report_stream_set(report_);
    }
    // The old stream goes back first, so that the report stream never points at a closed file.
    void TearDown() override {
        peak_report_stream_set(old_report_);
        std::fclose(report_);
    }
    // Writes the matrix as a 2D data set (NC_proc as given) and returns the
    // path of its data file.
    std::string write(const FppMatrix& matrix, int nc_proc = 0) {
        // The counter gives each call its own folder, so a test can write several data sets
        // without one replacing another.
        const std::string root = log_.file("set" + std::to_string(++sets_));
        ::mkdir(root.c_str(), 0755);
        vexa_test::DataSetDir d(root);
        // procs describes the columns (F2) and proc2s the rows (F1). The matrix is stored in 32 x
        // 32 tiles, which divide 128 evenly, so no tile needs padding.
        vexa_test::ParamMap procs = vexa_test::axis_params(kFppCols, 32);
        vexa_test::ParamMap proc2s = vexa_test::axis_params(kFppRows, 32, 0, "2000.0", "125.76", "120.0");
        procs["NC_proc"] = std::to_string(nc_proc);
        d.params("procs", procs);
        d.params("proc2s", proc2s);
        vexa_test::write_bytes(d.file("2rr"), vexa_test::tiled_bytes(matrix.m, kFppRows, kFppCols, 32, 32, 0));
        return d.file("2rr");
    }
    // Picks with a fixed threshold of 100 and no noise region.
    int pick(const std::string& path, const Region* area, float f1_hz, float f2_hz, int flags,
             std::vector<PeakRecord>* peaks, int threshold = 100) {
        // A value no pick can return: if a successful pick left the count unset, the comparison
        // with the list size would fail.
        int count = -7;
        const int r = file_peak_pick(path.c_str(), area, 0, threshold, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, nullptr, 0,
                                     f1_hz, f2_hz, flags, peaks, &count);
        if (r == 0) {
            EXPECT_EQ(count, static_cast<int>(peaks->size()));
        }
        return r;
    }
    // Flushes before rewinding so that buffered lines are seen, then reads to the end. The text
    // covers everything reported since SetUp, with the first pick's line in front.
    std::string report() {
        std::fflush(report_);
        std::rewind(report_);
        std::string text;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, report_)) text += buffer;
        return text;
    }
    vexa_test::LoggedDir log_;
    std::FILE* report_ = nullptr;
    std::FILE* old_report_ = nullptr;
    int sets_ = 0;
};

TEST_F(FilePickTest, EveryRawPeakOfBothSignsAloneWithoutClusterDistances) {
    const std::string path = write(FppMatrix().blob(20, 30, 1000).blob(60, 70, -800).blob(100, 100, 600));
    const std::vector<FppPeak> expected = {{20, 30, 1000}, {60, 70, -800}, {100, 100, 600}};
    // One distance that is zero or negative is enough to turn clustering off, even when the other
    // is 100 Hz, so all four pairs must give the same list.
    for (const auto& [f1, f2] : std::vector<std::pair<float, float>>{{0, 0}, {100, 0}, {0, 100}, {-5, 100}}) {
        std::vector<PeakRecord> peaks;
        ASSERT_EQ(pick(path, nullptr, f1, f2, 0, &peaks), 0);
        EXPECT_EQ(fpp_positions(peaks), expected) << f1 << " " << f2;
        ASSERT_EQ(peaks.size(), 3u);
        EXPECT_GT(peaks[0].volume, 0.0);
        EXPECT_GT(peaks[2].volume, 0.0);
    }
    // The reported npeaks is two above the number of peaks returned: 3 peaks read as 5. The
    // trailing "tr" is the start of the next pick's line.
    EXPECT_EQ(report().substr(0, 23), "tr = 100, npeaks = 5\ntr");
}

TEST_F(FilePickTest, NeighboursBecomeOnePeakAtTheRoundedWeightedCentre) {
    // Rows 50 and 53 are 1.5 points from their centre: rounded half up to 52.
    const FppMatrix m = FppMatrix().blob(50, 60, 1000).blob(53, 60, 1000).blob(100, 20, 700);
    std::vector<PeakRecord> plain, scaled;
    // 100 Hz: 6 points along F1 (15.6 Hz per point), 2 along F2.
    ASSERT_EQ(pick(write(m, 0), nullptr, 100.0f, 100.0f, 0, &plain), 0);
    // The weighted row is (50 * 1000 + 53 * 1000) / 2000 = 51.5, which becomes 52, and the
    // intensities add up to 2000. The blob at row 100 is far outside the 6 points and stays alone.
    EXPECT_EQ(fpp_positions(plain), (std::vector<FppPeak>{{52, 60, 2000}, {100, 20, 700}}));
    ASSERT_EQ(pick(write(m, 2), nullptr, 100.0f, 100.0f, 0, &scaled), 0);
    ASSERT_EQ(scaled.size(), 2u);
    ASSERT_GT(plain[0].volume, 0.0);
    // NC_proc = 2 scales the stored integers by 2 to the power 2, hence the factor 4 between the
    // two volumes.
    EXPECT_DOUBLE_EQ(scaled[0].volume, 4.0 * plain[0].volume);
    EXPECT_DOUBLE_EQ(scaled[1].volume, 4.0 * plain[1].volume);

    // Two points of an odd sum: the sum is truncated.
    std::vector<PeakRecord> pair;
    ASSERT_EQ(pick(write(FppMatrix().point(40, 40, 301).point(42, 40, 300)), nullptr, 100.0f, 100.0f, 0, &pair), 0);
    // The row is (40 * 301 + 42 * 300) / 601, about 40.998, and rounds to 41.
    EXPECT_EQ(fpp_positions(pair), (std::vector<FppPeak>{{41, 40, 601}}));
}

TEST_F(FilePickTest, CancellingPositiveAndNegativeNeighboursStayInsideTheSpectrum) {
    // Their weighted centre would lie at row -2977, column -969: the peak
    // takes the position of the larger member.
    const FppMatrix m = FppMatrix().blob(20, 30, 1000).blob(23, 31, -999).blob(100, 20, 700);
    std::vector<PeakRecord> peaks;
    ASSERT_EQ(pick(write(m), nullptr, 100.0f, 100.0f, 0, &peaks), 0);
    // The merged intensity is 1000 - 999 = 1. It is kept although it lies below the threshold of
    // 100, which the two members passed on their own.
    EXPECT_EQ(fpp_positions(peaks), (std::vector<FppPeak>{{20, 30, 1}, {100, 20, 700}}));
    for (const PeakRecord& p : peaks) {
        EXPECT_TRUE(p.w1 >= 1 && p.w1 <= kFppRows && p.w2 >= 1 && p.w2 <= kFppCols) << p.w1 << " " << p.w2;
    }
}

TEST_F(FilePickTest, AreaBoundsAreInclusive) {
    const std::string path = write(FppMatrix().blob(20, 30, 1000).blob(60, 70, 900));
    std::vector<PeakRecord> peaks;
    // The bounds are first row, last row, first column, last column. The first peak sits on both
    // lower bounds and stays; the second is on the last row but one column past 69, so it drops
    // out.
    const Region on_the_edges{20, 60, 30, 69};
    ASSERT_EQ(pick(path, &on_the_edges, 0, 0, 0, &peaks), 0);
    EXPECT_EQ(fpp_positions(peaks), (std::vector<FppPeak>{{20, 30, 1000}}));

    const Region empty{80, 120, 2, 120};
    // Stale records go in first, to show that a pick without peaks still succeeds and replaces the
    // old list with an empty one.
    peaks.assign(3, PeakRecord{});
    ASSERT_EQ(pick(path, &empty, 0, 0, 0, &peaks), 0);
    EXPECT_TRUE(peaks.empty());
}

TEST_F(FilePickTest, ThresholdFromTheNoiseRegion) {
    const std::string path = write(FppMatrix().noise(50).blob(20, 30, 3000).blob(40, 50, -3000));
    std::vector<PeakRecord> peaks;
    int count = 0;
    // Columns of 2.0 .. 0.5 ppm and rows of 106 .. 105 ppm hold only noise.
    ASSERT_EQ(file_peak_pick(path.c_str(), nullptr, 1, 0, 2.0f, 0.5f, 106.0f, 105.0f, 3.0f, nullptr, 0, 0.0f, 0.0f,
                             0, &peaks, &count),
              0);
    // Only positions are compared, because the noise under each blob shifts its intensity.
    std::vector<std::pair<float, float>> at;
    for (const PeakRecord& p : peaks) at.emplace_back(p.w1, p.w2);
    EXPECT_EQ(at, (std::vector<std::pair<float, float>>{{20.0f, 30.0f}, {40.0f, 50.0f}}));
    int tr = 0, n = 0;
    ASSERT_EQ(std::sscanf(report().c_str(), "tr = %d, npeaks = %d", &tr, &n), 2);
    // Uniform integers in -50..50 have a standard deviation of about 29, so three of them come to
    // about 87, between the two limits.
    EXPECT_GT(tr, 50);   // above every noise point
    EXPECT_LT(tr, 120);  // mean + 3 sd of +-50 noise
    EXPECT_EQ(n, 4);
}

TEST_F(FilePickTest, StripeOfNoisePeaksIsFilteredOut) {
    FppMatrix m;
    // Rows 3, 7, ... 123 give 31 isolated points in column 90, each above the threshold of 100
    // with heights from 200 to 206. With the three blobs that makes the 34 unfiltered peaks.
    for (int row = 3; row <= 126; row += 4) m.point(row, 90, 200 + row % 7);
    m.blob(20, 30, 5000).blob(60, 40, 4000).blob(100, 20, 6000);
    const std::string path = write(m);
    const std::vector<FppPeak> real = {{20, 30, 5000}, {60, 40, 4000}, {100, 20, 6000}};
    std::vector<PeakRecord> unfiltered, stripes, all;
    ASSERT_EQ(pick(path, nullptr, 0, 0, 0, &unfiltered), 0);
    EXPECT_EQ(unfiltered.size(), 34u);
    ASSERT_EQ(pick(path, nullptr, 0, 0, kFilePickNoiseStripes, &stripes), 0);
    EXPECT_EQ(fpp_positions(stripes), real);
    ASSERT_EQ(pick(path, nullptr, 0, 0, kFilePickAllFilters, &all), 0);
    EXPECT_EQ(fpp_positions(all), real);
}

TEST_F(FilePickTest, CompressedCompanionWhenTheDataFileIsMissing) {
    const FppMatrix m = FppMatrix().blob(20, 30, 1000).blob(60, 70, -800);
    const std::string path = write(m);
    std::vector<PeakRecord> plain, packed;
    ASSERT_EQ(pick(path, nullptr, 0, 0, 0, &plain), 0);
    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, path.c_str()), 0);
    // The companion has to be written before the data file is unlinked. The second pick gets the
    // same path as before, and equal intensities show that compression kept the peak values.
    ASSERT_EQ(cpr_compress_2d(&h, m.m, 0, 1), 0);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(pick(path, nullptr, 0, 0, 0, &packed), 0);
    EXPECT_EQ(fpp_positions(packed), fpp_positions(plain));
}

TEST_F(FilePickTest, FailuresReportTheirTextAndCloseTheFile) {
    std::vector<PeakRecord> peaks(2);
    const std::string missing = log_.file("nothing/2rr");
    EXPECT_EQ(pick(missing, nullptr, 0, 0, 0, &peaks), -1);
    // The log is open from here on: every later descriptor must be closed again.
    const int open_before = fpp_open_descriptors();
    // A data file without parameter files has no fb.
    const std::string bare = log_.dir.write("2rr", std::string(4 * kFppRows * kFppCols, '\0'));
    EXPECT_EQ(pick(bare, nullptr, 0, 0, 0, &peaks), -1);
    EXPECT_EQ(pick(missing, nullptr, 0, 0, 0, &peaks), -1);
    // A data file cut short: it opens, the raw picker cannot read it.
    const std::string cut = write(FppMatrix().blob(20, 30, 1000));
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
    EXPECT_EQ(pick(cut, nullptr, 0, 0, 0, &peaks), -1);
    EXPECT_EQ(peaks.size(), 2u);  // untouched
    EXPECT_EQ(fpp_open_descriptors(), open_before);
    const std::string log = log_.log();
    EXPECT_NE(log.find(kFilePickCannotOpen), std::string::npos);
    EXPECT_NE(log.find(missing), std::string::npos);
    EXPECT_NE(log.find(kFilePickNoFb), std::string::npos);
    EXPECT_NE(log.find(kFilePickPickFailed), std::string::npos);
}

}  // namespace
