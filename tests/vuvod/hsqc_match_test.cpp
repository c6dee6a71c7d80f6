// The HSQC match's steps on peaks: weak peaks, area scores and assignments.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/korv_par_lib.h"
#include "data/pattern_records.h"
#include "data/shared_records.h"
#include "patterns/patterns_register.h"
#include "peaks/stored_peak_list.h"
#include "vuvod/hsqc_match.h"
#include "vuvod/match_run.h"

namespace {

// Volume defaults to 1.0 so that the score tests vary intensity alone. The tests also count on
// name starting as an empty string.
PeakRecord peak(float w1, float w2, double intensity, double volume = 1.0) {
    PeakRecord p;
    p.w1 = w1;
    p.w2 = w2;
    p.intensity = intensity;
    p.volume = volume;
    return p;
}

// A 10 x 10 point area around (w1, w2).
std::vector<float> area(float w1, float w2) { return {w1 + 5, w1 - 5, w2 + 5, w2 - 5}; }

std::vector<float> areas(std::initializer_list<std::pair<float, float>> centres) {
    std::vector<float> out;
    for (auto [a, b] : centres) {
        const std::vector<float> one = area(a, b);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// A lone area has no second sum to be compared with and gives 0.51, where two agreeing areas give
// 1.0 in the next test.
TEST(HsqcScore, OneAreaScoresJustAboveYellow) {
    std::vector<PeakRecord> peaks = {peak(50, 50, 100)};
    EXPECT_FLOAT_EQ(hsqc_score_reference(&peaks, area(50, 50), nullptr, "A"), 0.51f);
}

// Both volumes are 1.0, so the result hangs on intensity. For 1 and 30 the mean is 15.5 and the
// smaller sum is about 0.06 of it: score 0. For 1 and 10 the mean is 5.5 and the smaller sum is
// about 0.18 of it, which passes.
TEST(HsqcScore, SumsFarFromTheirMeanFailTheReference) {
    struct Case {
        double a, b;
        float score;
    };
    for (const Case& c : {Case{1, 30, 0.0f}, Case{1, 10, 1.0f}}) {
        std::vector<PeakRecord> peaks = {peak(50, 50, c.a), peak(150, 150, c.b)};
        EXPECT_FLOAT_EQ(hsqc_score_reference(&peaks, areas({{50, 50}, {150, 150}}), nullptr, "A"), c.score) << c.b;
    }
}

// The peak fills the first area, yet its name stays empty: a name may be written only once the
// whole reference has matched.
TEST(HsqcScore, AnEmptyAreaMeansNoMatchAndNoAssignment) {
    std::vector<PeakRecord> peaks = {peak(50, 50, 10)};
    EXPECT_FLOAT_EQ(hsqc_score_reference(&peaks, areas({{50, 50}, {150, 150}}), nullptr, "A"), 0.0f);
    EXPECT_STREQ(peaks[0].name, "");
}

TEST(HsqcScore, PeaksOfTwoMatchingReferencesCarryBothNames) {
    std::vector<PeakRecord> peaks = {peak(50, 50, 10)};
    hsqc_score_reference(&peaks, area(50, 50), nullptr, "alpha");
    hsqc_score_reference(&peaks, area(51, 51), nullptr, "beta");
    EXPECT_STREQ(peaks[0].name, "alpha, beta");
    // Names stop at the 40-character field.
    for (int i = 0; i < 10; ++i) hsqc_score_reference(&peaks, area(50, 50), nullptr, "gamma");
    // Strictly less leaves room for the terminating zero. "alpha, beta" plus ten times ", gamma"
    // would need 81 characters.
    EXPECT_LT(std::string(peaks[0].name).size(), sizeof peaks[0].name);
}

TEST(HsqcScore, TheReferencesOwnPeakCountLimitsTheTakenPeaks) {
    std::vector<PeakRecord> peaks = {peak(50, 50, 5), peak(51, 51, -50), peak(49, 49, 20)};
    // At most two peaks are taken from the area. By magnitude the order is 50, 20, 5; going by
    // list order or signed intensity would name the wrong pair.
    const int counts[] = {2};
    hsqc_score_reference(&peaks, area(50, 50), counts, "A");
    EXPECT_STREQ(peaks[1].name, "A");  // |-50| largest
    EXPECT_STREQ(peaks[2].name, "A");
    EXPECT_STREQ(peaks[0].name, "");
}

TEST(HsqcScore, OnlySixtyFourAreasAreEvaluated) {
    std::vector<PeakRecord> peaks;
    std::vector<float> many;
    // Centres lie 20 apart and areas are 10 wide, so no two areas share a peak.
    for (int k = 0; k < 65; ++k) {
        const std::vector<float> one = area(20.0f * k, 20.0f * k);
        many.insert(many.end(), one.begin(), one.end());
        if (k < 64) peaks.push_back(peak(20.0f * k, 20.0f * k, 10));
    }
    // The 65th area holds no peak but is past the limit.
    EXPECT_FLOAT_EQ(hsqc_score_reference(&peaks, many, nullptr, "A"), 1.0f);
}

// The largest volume in the area is 100, so the limit is 10. The 20 stays although it is listed
// after the dropped 9: the cut does not follow the input order.
TEST(HsqcWeakPeaks, DropsFromTheFirstBelowATenthOfTheLargest) {
    std::vector<PeakRecord> peaks = {peak(50, 50, 1, 100), peak(51, 50, 1, 50), peak(52, 50, 1, 9),
                                     peak(53, 50, 1, 20), peak(300, 300, 1, 1)};
    hsqc_drop_weak_peaks(&peaks, area(50, 50));
    std::vector<double> volumes;
    for (const PeakRecord& p : peaks) volumes.push_back(p.volume);
    // The peak outside every area keeps its volume.
    EXPECT_EQ(volumes, (std::vector<double>{100, 50, 20, 1}));
}

// A 32 x 32 point 2D spectrum (10 ppm on each axis) with two peaks.
SpectrumHeader write_two_peak_plane(const std::string& path) {
    constexpr int kSi = 32;
    std::vector<std::int32_t> m(static_cast<std::size_t>(kSi * kSi), 0);
    m[static_cast<std::size_t>(10 * kSi + 10)] = 50000;
    m[static_cast<std::size_t>(20 * kSi + 22)] = 40000;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    SpectrumHeader h{};
    fb_init_2d_plain(&h, path.c_str(), kDataNmr, kSi, kSi, 0.0f, 1.0f, 0.0f, 1.0f);
    // 32 points over 10 ppm give 0.3125 ppm per point. XDIM equal to the size makes the plane one
    // submatrix, so the row-by-row buffer can be written as it stands.
    for (int a = 0; a < 2; ++a) {
        h.width[a] = 10.0f;
        h.low_edge[a] = 0.0f;
        h.SF[a] = 500.0f;
        h.XDIM[a] = kSi;
    }
    h.FT_mod = 6;
    // The integers are written as they lie in memory, so the header has to name the host's byte
    // order.
    h.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
    h.submatrix_bytes = kSi * kSi * 4;
    fb_derive(&h);
    EXPECT_EQ(par_write_reduced(&h), 0);
    EXPECT_GE(par_write_procs_2d(&h), 0);
    const auto bytes = static_cast<std::int64_t>(m.size() * 4);
    EXPECT_EQ(io_write_data_file(&h, path.c_str(), std::span<const std::int32_t>(m), bytes, 1), bytes);
    EXPECT_EQ(fb_write(&h), 0);
    // The header is read back so that the caller works with what the files hold, not with the
    // fields set by hand above.
    SpectrumHeader read{};
    read.DataTypeCode = kDataNmr;
    EXPECT_EQ(fb_read(&read, path.c_str()), 0);
    return read;
}

// With the store flag the master's peaks replace its stored 2D peak list.
TEST(HsqcMatchSpectra, StoreFlagWritesTheMastersPeakList) {
    patterns_register();  // the segmentation behind the peaks' volumes
    vexa_test::TempDir dir;
    const std::string path = dir.file("master") + "/1/pdata/1/2rr";
    SpectrumHeader master = write_two_peak_plane(path);
    Pattern pattern{};
    pattern.dim = 2;
    pattern.count = 1;
    pattern.capacity = 1;
    pattern.items.resize(2);
    // The single area covers the full 0 to 10 ppm on both axes, so both peaks fall into it.
    pattern.items[0].w1_high = 10.0f;
    pattern.items[0].w1_low = 0.0f;
    pattern.items[0].w2_high = 10.0f;
    pattern.items[0].w2_low = 0.0f;
    MatchRun run;
    ASSERT_EQ(match_run_alloc(&run), 1);
    const char* names[] = {path.c_str()};
    match_run_set_names(&run, names);
    std::vector<PeakRecord> stored;
    // No list exists yet. This failure shows that the list read after the match was written by the
    // match.
    ASSERT_NE(read_stored_peak_list(&master, &stored), 0);
    ASSERT_EQ(hsqc_match_spectra(&master, 1000, &run, {&pattern}, 1), 0);
    ASSERT_EQ(read_stored_peak_list(&master, &stored), 0);
    EXPECT_EQ(stored.size(), 2u);
    match_run_free(&run);
}

}  // namespace
