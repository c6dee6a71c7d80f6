// The HSQC match's steps on peaks: weak peaks, area scores and assignments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/shared_records.h"
#include "vuvod/hsqc_match.h"

namespace {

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

TEST(HsqcScore, OneAreaScoresJustAboveYellow) {
    std::vector<PeakRecord> peaks = {peak(50, 50, 100)};
    EXPECT_FLOAT_EQ(hsqc_score_reference(&peaks, area(50, 50), nullptr, "A"), 0.51f);
}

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
    EXPECT_LT(std::string(peaks[0].name).size(), sizeof peaks[0].name);
}

TEST(HsqcScore, TheReferencesOwnPeakCountLimitsTheTakenPeaks) {
    std::vector<PeakRecord> peaks = {peak(50, 50, 5), peak(51, 51, -50), peak(49, 49, 20)};
    const int counts[] = {2};
    hsqc_score_reference(&peaks, area(50, 50), counts, "A");
    EXPECT_STREQ(peaks[1].name, "A");  // |-50| largest
    EXPECT_STREQ(peaks[2].name, "A");
    EXPECT_STREQ(peaks[0].name, "");
}

TEST(HsqcScore, OnlySixtyFourAreasAreEvaluated) {
    std::vector<PeakRecord> peaks;
    std::vector<float> many;
    for (int k = 0; k < 65; ++k) {
        const std::vector<float> one = area(20.0f * k, 20.0f * k);
        many.insert(many.end(), one.begin(), one.end());
        if (k < 64) peaks.push_back(peak(20.0f * k, 20.0f * k, 10));
    }
    // The 65th area holds no peak but is past the limit.
    EXPECT_FLOAT_EQ(hsqc_score_reference(&peaks, many, nullptr, "A"), 1.0f);
}

TEST(HsqcWeakPeaks, DropsFromTheFirstBelowATenthOfTheLargest) {
    std::vector<PeakRecord> peaks = {peak(50, 50, 1, 100), peak(51, 50, 1, 50), peak(52, 50, 1, 9),
                                     peak(53, 50, 1, 20), peak(300, 300, 1, 1)};
    hsqc_drop_weak_peaks(&peaks, area(50, 50));
    std::vector<double> volumes;
    for (const PeakRecord& p : peaks) volumes.push_back(p.volume);
    // The peak outside every area keeps its volume.
    EXPECT_EQ(volumes, (std::vector<double>{100, 50, 20, 1}));
}

}  // namespace
