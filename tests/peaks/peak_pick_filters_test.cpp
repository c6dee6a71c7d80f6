// Rejection filters of the file-based peak picking and the list maxima.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/dataset_maker.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "peaks/peak_file_pick.h"

namespace {

PeakRecord pick_filter_peak(float w1, float w2, double intensity, float weight = 1.0f) {
    PeakRecord p;
    p.w1 = w1;
    p.w2 = w2;
    p.intensity = intensity;
    p.quality = weight;
    return p;
}

int pick_filter_rejected(const std::vector<PeakRecord>& peaks) {
    int n = 0;
    for (const PeakRecord& p : peaks) n += p.quality == 0.0f ? 1 : 0;
    return n;
}

TEST(PickFilterStripes, OnlyWindowsOfMoreThanTwentyOverNinetyPercentOfTheRows) {
    SpectrumHeader header{};
    header.SI[0] = 1000;
    header.SI[1] = 512;
    struct Case {
        const char* what;
        int in_column;     // peaks in columns 100 .. 101
        float row_span;    // rows covered by them
        int expected;
    } cases[] = {
        {"19 peaks: list too short", 19, 990.0f, 0},
        {"window of exactly 20", 20, 990.0f, 0},
        {"21 over 95 % of the rows", 21, 950.0f, 21},
        {"21 over exactly 90 %", 21, 900.0f, 0},
    };
    for (const Case& c : cases) {
        std::vector<PeakRecord> peaks;
        for (int k = 0; k < c.in_column; ++k)
            peaks.push_back(pick_filter_peak(10.0f + c.row_span * k / (c.in_column - 1), 100.0f + (k % 3) * 0.5f,
                                             1000.0 + k));
        // Far from the stripe and never touched (the 19-peak list stays short).
        if (c.in_column >= 20) {
            peaks.push_back(pick_filter_peak(500.0f, 300.0f, 50.0));
            peaks.push_back(pick_filter_peak(5.0f, 400.0f, 60.0));
        }
        EXPECT_EQ(reject_noise_stripes(&header, peaks), c.expected) << c.what;
        EXPECT_EQ(pick_filter_rejected(peaks), c.expected) << c.what;
        for (std::size_t k = 1; k < peaks.size(); ++k) EXPECT_LE(peaks[k - 1].w1, peaks[k].w1) << c.what;
        for (const PeakRecord& p : peaks)
            if (p.w2 >= 300.0f) {
                EXPECT_EQ(p.quality, 1.0f) << c.what;
            }
    }
}

TEST(PickFilterWeak, LowerConfidenceBoundOfTheMeanMagnitude) {
    std::vector<PeakRecord> three = {pick_filter_peak(1, 1, 1000), pick_filter_peak(2, 2, 1000),
                                     pick_filter_peak(3, 3, 1)};
    EXPECT_EQ(reject_weak_peaks(three), 0);
    EXPECT_EQ(pick_filter_rejected(three), 0);

    // Mean |intensity| of the 21 weighted peaks about 1,024, lower 99 %
    // bound about 950: only the two peaks of magnitude 500 fall below it.
    std::vector<PeakRecord> peaks;
    for (int k = 0; k < 10; ++k) peaks.push_back(pick_filter_peak(k, 1, 1000));
    for (int k = 0; k < 9; ++k) peaks.push_back(pick_filter_peak(k, 2, -1100));
    peaks.push_back(pick_filter_peak(20, 3, 1100));
    peaks.push_back(pick_filter_peak(21, 4, -500));
    peaks.push_back(pick_filter_peak(22, 5, 500));
    peaks.push_back(pick_filter_peak(23, 6, 1, 0.0f));  // already rejected: not counted again
    EXPECT_EQ(reject_weak_peaks(peaks), 2);
    EXPECT_EQ(pick_filter_rejected(peaks), 3);
    EXPECT_EQ(peaks[20].quality, 0.0f);
    EXPECT_EQ(peaks[21].quality, 0.0f);
}

// Rows 1 .. 32 of the matrix hold 50 and rows 33 .. 64 hold -50: every row
// is constant (its band is exactly its value), every column is split (a
// band of about +-29 around 0), so the bounds at a peak are exact.
class PickFilterBandTest : public ::testing::Test {
protected:
    void SetUp() override {
        const int side = 64;
        std::vector<std::int32_t> m(side * side);
        for (int r = 0; r < side; ++r)
            for (int c = 0; c < side; ++c) m[static_cast<std::size_t>(r) * side + c] = r < 32 ? 50 : -50;
        vexa_test::DataSetDir d(dir_.path());
        d.params_2d(side, side, 32, 32, 0);
        vexa_test::write_bytes(d.file("2rr"), vexa_test::tiled_bytes(m, side, side, 32, 32, 0));
        ASSERT_EQ(fb_read(&header_, d.file("2rr").c_str()), 0);
        fd_ = io_open_2d_data(&header_);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        if (fd_ >= 0) ::close(fd_);
    }
    vexa_test::TempDir dir_;
    SpectrumHeader header_{};
    int fd_ = -1;
};

TEST_F(PickFilterBandTest, PositivePeaksBelowTheUpperAndNegativeAboveTheLowerBoundGo) {
    std::vector<PeakRecord> peaks = {
        pick_filter_peak(10, 20, 50),       // exactly at the upper bound: kept
        pick_filter_peak(10, 21, 49),       // below it
        pick_filter_peak(10, 22, 0),        // zero: kept
        pick_filter_peak(40, 20, -50),      // exactly at the lower bound: kept
        pick_filter_peak(40, 21, -49),      // above it
        pick_filter_peak(40, 22, 100),      // above the split column's band
        pick_filter_peak(10.7f, 23.9f, 49), // truncated to row 10, column 23
        pick_filter_peak(10, 24, 1, 0.0f),  // already rejected
    };
    const SpectrumHeader before = header_;
    EXPECT_EQ(reject_noise_band(&header_, fd_, peaks), 3);
    const float expected[] = {1, 0, 1, 1, 0, 1, 0, 0};
    for (std::size_t k = 0; k < peaks.size(); ++k) EXPECT_EQ(peaks[k].quality, expected[k]) << k;
    // The caller's header keeps its in-memory size.
    EXPECT_EQ(header_.reduced_size[0], before.reduced_size[0]);
    EXPECT_EQ(header_.reduced_size[1], before.reduced_size[1]);

    // Traces that cannot be read keep every peak.
    std::vector<PeakRecord> unread = {pick_filter_peak(10, 21, 49), pick_filter_peak(40, 21, -49)};
    EXPECT_EQ(reject_noise_band(&header_, -1, unread), 0);
    EXPECT_EQ(pick_filter_rejected(unread), 0);
}

TEST(PickListMaxima, LargestMagnitudes) {
    const std::vector<PeakRecord> peaks = {pick_filter_peak(1, 1, 2), pick_filter_peak(2, 2, -7),
                                           pick_filter_peak(3, 3, 4)};
    std::vector<PeakRecord> with_volumes = peaks;
    with_volumes[0].volume = -5.0;
    with_volumes[1].volume = 3.0;
    EXPECT_EQ(max_abs_volume(with_volumes), 5.0);
    EXPECT_EQ(max_abs_intensity(peaks), 7.0);
    EXPECT_EQ(max_abs_volume({}), 0.0);
}

}  // namespace
