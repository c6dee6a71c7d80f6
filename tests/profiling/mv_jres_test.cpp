// Confirmation of multiplet-region candidates by J-resolved multiplets.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "data/fb_lib.h"
#include "profiling/MvJres.h"
#include "toolkit/err_lib.h"

namespace {

// 16,384 points at 3.4 points per Hz; the J-resolved partner 0.2 Hz per
// point on its direct axis and as many points (position tolerance 5.7).
constexpr double kPph = 16384.0 / 4800.0;
// Seven Hz come to 7 x 16384 / 4800, about 23.89 points, so neighbouring lines of the test triplet
// lie well beyond the position tolerance of each other.
constexpr double kJ = 7.0 * kPph;

// The centre is the plain mean of the positions, so at least one must be given. Count and mean are
// taken before the move, which leaves the argument without its values.
Multiplet lines(std::vector<float> s, double intensity) {
    Multiplet m;
    m.n_peaks = static_cast<int>(s.size());
    float sum = 0.0f;
    for (float v : s) sum += v;
    m.center = sum / static_cast<float>(s.size());
    m.s = std::make_shared<std::vector<float>>(std::move(s));
    m.intensity_sum = intensity;
    return m;
}

class MvJresTest : public ::testing::Test {
protected:
    // The candidate vectors run in parallel: entry k of each belongs to the same peak. The filter
    // edits idx_ in place, so a second run starts from what the first one left.
    void SetUp() override {
        ui_mode = 8;
        h1_ = std::make_unique<SpectrumHeader>();
        hj_ = std::make_unique<SpectrumHeader>();
        h1_->SI[0] = 16384;
        hj_->SI[1] = 16384;
        hj_->hz_per_point[1] = 0.2f;
        c_ = std::make_unique<KbCompound>();
        c_->coupling_tolerance = 0.4;
        std::strcpy(c_->multip[0], "T");
        c_->n_coup[0] = 2;
        c_->spacing[0][0] = c_->spacing[0][1] = 7.0;
        // a triplet at 1000 and a stray peak
        pos_ = {1000.0, 1000.0 + kJ, 1000.0 + 2 * kJ, 1100.0};
        inten_ = {50.0, 100.0, 50.0, 100.0};
        idx_ = {3, 4, 5, 6};
    }
    int run(std::span<const Multiplet> m, const SpectrumHeader* jres = nullptr) {
        return mv_jres_filter(h1_.get(), jres ? jres : hj_.get(), &idx_, &pos_, &inten_, 900, 1200, kPph, m, c_.get(),
                              0, &method_, &check_, &predicted_);
    }
    std::unique_ptr<SpectrumHeader> h1_, hj_;
    std::unique_ptr<KbCompound> c_;
    std::vector<int> idx_;
    std::vector<double> pos_, inten_, predicted_;
    // Both start at -1, a value no test expects, so a result the filter failed to write shows up.
    int method_ = -1, check_ = -1;
};

const float kTripletAt1000[] = {1000.0f, static_cast<float>(1000.0 + kJ), static_cast<float>(1000.0 + 2 * kJ)};

TEST_F(MvJresTest, AMatchingTripletKeepsTheCandidatesOnItsLines) {
    // The stray peak at 1100 lies about 52 points beyond the last line at 1047.8, so index 6 is
    // the one dropped.
    const Multiplet m[] = {lines({kTripletAt1000[0], kTripletAt1000[1], kTripletAt1000[2]}, 200.0)};
    ASSERT_EQ(run(m), 0);
    EXPECT_EQ(method_, 1);
    EXPECT_EQ(check_, 1);
    EXPECT_EQ(idx_, (std::vector<int>{3, 4, 5}));
    ASSERT_EQ(predicted_.size(), 3u);
    EXPECT_NEAR(predicted_[0], 1000.0, 0.01);
    EXPECT_NEAR(predicted_[2], 1000.0 + 2 * kJ, 0.01);
}

TEST_F(MvJresTest, SkippedOrUnconfirmedRegions) {
    // "ARTIFICIAL" is never filtered.
    std::strcpy(c_->multip[0], "ARTIFICIAL");
    const Multiplet m[] = {lines({kTripletAt1000[0], kTripletAt1000[1], kTripletAt1000[2]}, 200.0)};
    ASSERT_EQ(run(m), 0);
    EXPECT_EQ(method_, 0);
    EXPECT_EQ(idx_.size(), 4u);
    // A multiplet centred exactly on a bound is not collected: nothing survives.
    std::strcpy(c_->multip[0], "T");
    // The mean of these lines is 900, the lower bound passed by run(). The skipped run before left
    // all four candidates, so it is this run that empties the list.
    const Multiplet on_bound[] = {lines({900.0f - static_cast<float>(kJ), 900.0f, 900.0f + static_cast<float>(kJ)}, 200.0)};
    ASSERT_EQ(run(on_bound), 0);
    EXPECT_EQ(method_, 1);
    EXPECT_EQ(check_, 0);
    EXPECT_TRUE(idx_.empty());
}

TEST_F(MvJresTest, TooManyLinesEndTheFilterWithTheCandidatesKept) {
    std::vector<float> s;
    // The lines run from 950 to 1105 with their mean at 1027.5, inside the bounds, so their number
    // and not their place ends the filter.
    for (int k = 0; k < 32; ++k) s.push_back(950.0f + 5.0f * static_cast<float>(k));
    const Multiplet m[] = {lines(s, 100.0)};
    const unsigned long before = messages_put_out();
    ASSERT_EQ(run(m), 0);
    EXPECT_EQ(messages_put_out(), before + 1);
    EXPECT_EQ(idx_.size(), 4u);
}

TEST_F(MvJresTest, SmallCouplingsDoNotCountAsResolvedLines) {
    c_->spacing[0][1] = 0.5;  // below the tolerance 0.4 + 2 x 0.2 Hz
    // Dropping the 0.5 Hz coupling leaves one of 7 Hz, which splits into two lines.
    EXPECT_EQ(mv_resolved_line_count(c_.get(), 0, 0.8), 2);
    EXPECT_EQ(mv_resolved_couplings(c_.get(), 0, 1.0), (std::vector<double>{7.0}));
}

TEST_F(MvJresTest, ASingletIsConfirmedOnlyByAnOddMultiplet) {
    c_->n_coup[0] = 0;
    std::strcpy(c_->multip[0], "S");
    // The mean of 1100 falls exactly on the stray peak, but an even number of lines cannot confirm
    // a singlet.
    const Multiplet doublet[] = {lines({1090.0f, 1110.0f}, 100.0)};
    ASSERT_EQ(run(doublet), 0);
    EXPECT_EQ(check_, 0);
    EXPECT_TRUE(idx_.empty());
    // The first run emptied idx_, so the candidates are rebuilt. That also brings back the
    // triplet, hence the repeated singlet settings.
    SetUp();
    c_->n_coup[0] = 0;
    std::strcpy(c_->multip[0], "S");
    const Multiplet singlet[] = {lines({1101.0f}, 100.0)};
    ASSERT_EQ(run(singlet), 0);
    EXPECT_EQ(check_, 1);
    EXPECT_EQ(idx_, (std::vector<int>{6}));
}

}  // namespace
