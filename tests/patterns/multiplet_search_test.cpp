// The 1D multiplet search: derived window, first-order kinds, the overlap
// resolution, singlets, the split of doublets of doublets, the peaks taking
// part and the cancel by ESC.
#include "patterns/multiplet_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "data/shared_records.h"
#include "patterns/Viewer_multiplet.h"
#include "platform/win_inject.h"
#include "toolkit/WReport.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

// 500 MHz, 32768 points over 20 ppm: 3.2768 points per Hz. With J_max 18 Hz
// and 0.1 Hz the window is 59.4824 points and the tolerance 0 points.
constexpr double kMsrPointsPerHz = 32768.0 / 500.0 / 20.0;

SpectrumHeader msr_header() {
    SpectrumHeader h{};
    h.dim_code = 1;
    for (int a = 0; a < 2; ++a) {
        h.SF[a] = 500.0f;
        h.SI[a] = 32768;
        h.width[a] = 20.0f;
    }
    return h;
}

PeakRecord msr_peak(float w2, double intensity) {
    PeakRecord p{};
    p.w2 = w2;
    p.intensity = intensity;
    return p;
}

// Peaks at first + k * gap points with the intensities.
std::vector<PeakRecord> msr_series(float first, float gap, const std::vector<double>& intensities) {
    std::vector<PeakRecord> out;
    for (std::size_t k = 0; k < intensities.size(); ++k)
        out.push_back(msr_peak(first + gap * static_cast<float>(k), intensities[k]));
    return out;
}

struct MsrResult {
    int rc = -2;
    std::vector<Multiplet> list;
    int count = -1;
};

MsrResult msr_search(const std::vector<PeakRecord>& peaks, const int32_t* flags = nullptr,
                     const Region* region = nullptr, double intensity_tolerance = 0.15) {
    const SpectrumHeader h = msr_header();
    MsrResult r;
    r.rc = multiplet_search_1d(&h, peaks.data(), static_cast<int>(peaks.size()), region, flags, 18.0,
                               intensity_tolerance, 0.1, {}, &r.list, &r.count);
    EXPECT_EQ(r.count, static_cast<int>(r.list.size()));
    return r;
}

// "name:index index ..|name:..." of a result, for compact comparisons.
std::string msr_summary(const std::vector<Multiplet>& list) {
    std::string out;
    for (const Multiplet& m : list) {
        if (!out.empty()) out += "|";
        out += m.name;
        out += ":";
        for (std::size_t k = 0; k < m.peak_index.size(); ++k) out += (k ? " " : "") + std::to_string(m.peak_index[k]);
    }
    return out;
}

TEST(MultipletSearch, WindowAndToleranceInPoints) {
    const SpectrumHeader h = msr_header();
    const MultipletSearchWindow w = multiplet_search_window(&h, 18.0, 0.1);
    EXPECT_EQ(w.tolerance_points, 0);
    EXPECT_NEAR(w.window, 59.4824f, 1e-4);
    // 0.2 Hz is 0.655 points: rounded half up to 1, which widens the window.
    const MultipletSearchWindow wider = multiplet_search_window(&h, 18.0, 0.2);
    EXPECT_EQ(wider.tolerance_points, 1);
    EXPECT_NEAR(wider.window, 60.4824f, 1e-4);
}

TEST(MultipletSearch, DoubletSevenHertzApart) {
    const float gap = static_cast<float>(7.0 * kMsrPointsPerHz);
    const MsrResult r = msr_search({msr_peak(1000.0f, 1.0), msr_peak(1000.0f + gap, 0.9)});
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.list.size(), 1u);
    const Multiplet& d = r.list[0];
    EXPECT_STREQ(d.name, "d");
    EXPECT_EQ(d.description, multiplet_kind(MultipletKindId::doublet));
    ASSERT_EQ(d.coupling.size(), 1u);
    EXPECT_NEAR(d.coupling[0], 7.0, 1e-4);
    EXPECT_STREQ(d.j_info, "7.00");
    EXPECT_EQ(d.peak_index, (std::vector<int32_t>{0, 1}));
    EXPECT_NEAR(d.intensity_sum, 1.9, 1e-12);
    ASSERT_EQ(d.intensity.size(), 2u);
    EXPECT_DOUBLE_EQ(d.intensity[0], 1.0);
    EXPECT_DOUBLE_EQ(d.intensity[1], 0.9);
    EXPECT_NEAR(d.lsq, 0.01 / 1.81, 1e-12);
    EXPECT_NEAR(d.center, 1000.0f + gap / 2, 1e-3);
}

TEST(MultipletSearch, FirstOrderKindsAndTheirResolution) {
    struct Case {
        const char* what;
        std::vector<double> intensities;
        float gap;
        std::string expected;
    };
    const Case cases[] = {
        {"1:2:1", {1, 2, 1}, 23.0f, "t:0 1 2"},
        // The triplet fails (1 x 1.15 is below 2); the outer doublet comes
        // first among equal scores, the middle peak is left a singlet.
        {"1:1:1", {1, 1, 1}, 23.0f, "d:0 2|s:1"},
        // Twice the spacing beyond the window: the first doublet wins.
        {"1:1:1 wide", {1, 1, 1}, 40.0f, "d:0 1|s:2"},
        {"1:3:3:1", {1, 3, 3, 1}, 23.0f, "q:0 1 2 3"},
        {"1:4:6:4:1", {1, 4, 6, 4, 1}, 11.0f, "qin:0 1 2 3 4"},
        {"1:0.9", {1, 0.9}, 70.0f, "s:0|s:1"},  // farther than the window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MsrResult r = msr_search(msr_series(500.0f, c.gap, c.intensities));
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(msr_summary(r.list), c.expected);
    }
}

TEST(MultipletSearch, DoubletOfDoubletsIsStoredAsItsTwoDoublets) {
    // Gaps 23, 49, 23 points: a dd, split; the centres lie 72 points apart,
    // beyond the window, so the second stage leaves the doublets alone.
    const std::vector<PeakRecord> peaks = {msr_peak(100.0f, 1.0), msr_peak(123.0f, 1.0), msr_peak(172.0f, 1.0),
                                           msr_peak(195.0f, 1.0)};
    const MsrResult r = msr_search(peaks);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(msr_summary(r.list), "d:0 1|d:2 3");
    for (const Multiplet& d : r.list) {
        EXPECT_EQ(d.description, multiplet_kind(MultipletKindId::doublet));
        EXPECT_EQ(d.n_coupling, 1);
        EXPECT_NEAR(d.coupling[0], 23.0 / kMsrPointsPerHz, 1e-4);
        EXPECT_DOUBLE_EQ(d.intensity_sum, 2.0);
        EXPECT_DOUBLE_EQ(d.lsq, 0.0);
    }
    EXPECT_FLOAT_EQ(r.list[1].center, 183.5f);
}

TEST(MultipletSearch, SingletsKeepRawIntensitiesAndZeroIntensitiesPassOnPositions) {
    const MsrResult single = msr_search({msr_peak(300.0f, 1234.0)});
    ASSERT_EQ(single.list.size(), 1u);
    EXPECT_STREQ(single.list[0].name, "s");
    EXPECT_EQ(single.list[0].description, multiplet_kind(MultipletKindId::singulet));
    EXPECT_DOUBLE_EQ(single.list[0].intensity_sum, 1234.0);
    EXPECT_EQ(single.list[0].intensity, (std::vector<double>{1234.0}));
    EXPECT_EQ(single.list[0].n_coupling, 0);

    // 1 : 0 would fail any ratio; with the zero it passes on its positions.
    const MsrResult zero = msr_search({msr_peak(300.0f, 500.0), msr_peak(320.0f, 0.0)});
    ASSERT_EQ(zero.list.size(), 1u);
    EXPECT_STREQ(zero.list[0].name, "d");
    EXPECT_EQ(zero.list[0].intensity, (std::vector<double>{500.0, 0.0}));
    EXPECT_DOUBLE_EQ(zero.list[0].intensity_sum, 500.0);
    EXPECT_DOUBLE_EQ(zero.list[0].lsq, 0.0);
}

std::vector<std::pair<int, int>>& msr_progress_calls() {
    static std::vector<std::pair<int, int>> calls;
    return calls;
}

TEST(MultipletSearch, AStartWithMoreThanFifteenCandidatesIsSkipped) {
    // Peak 0 and 1 would be a perfect doublet; the intensities of the
    // others (powers of ten) fit no kind at all.
    for (int n : {16, 17}) {
        SCOPED_TRACE(n);
        std::vector<double> intensities = {1.0};
        for (int k = 1; k < n; ++k) intensities.push_back(std::pow(10.0, k - 1));
        msr_progress_calls().clear();
        show_progress_observer_set([](const char*, int i, int total) { msr_progress_calls().emplace_back(i, total); });
        const MsrResult r = msr_search(msr_series(1000.0f, 5.0f, intensities));
        show_progress_observer_set(nullptr);
        // A cluster of more than 10 peaks shows the progress of the starts,
        // closed at the end.
        ASSERT_GE(msr_progress_calls().size(), 2u);
        EXPECT_EQ(msr_progress_calls().front(), std::make_pair(0, n));
        EXPECT_EQ(msr_progress_calls().back(), std::make_pair(n, n));
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(r.list.size(), static_cast<std::size_t>(n == 16 ? 15 : 17));
        EXPECT_EQ(std::string(r.list[0].name) + ":" + std::to_string(r.list[0].n_peaks), n == 16 ? "d:2" : "s:1");
    }
}

TEST(MultipletSearch, FlagsAndRegionChooseThePeaksTakingPart) {
    const std::vector<PeakRecord> peaks = msr_series(500.0f, 23.0f, {1, 2, 1});
    // Flag 0: the peak is in no multiplet and no singlet.
    const int32_t flags[] = {1, 1, 0};
    EXPECT_EQ(msr_summary(msr_search(peaks, flags).list), "s:0|s:1");
    // A region (strict bounds on the truncated position) leaves out the
    // last peak; flags take the place of the region.
    const Region region{1, 1, 400, 546};
    EXPECT_EQ(msr_summary(msr_search(peaks, nullptr, &region).list), "s:0|s:1");
    const int32_t all[] = {1, 1, 1};
    EXPECT_EQ(msr_summary(msr_search(peaks, all, &region).list), "t:0 1 2");
    EXPECT_TRUE(msr_search({}).list.empty());
}

TEST(MultipletSearch, NegativeToleranceSwitchesTheIntensityTestOff) {
    const std::vector<PeakRecord> peaks = msr_series(500.0f, 23.0f, {1, 5, 1});
    EXPECT_EQ(msr_summary(msr_search(peaks).list), "d:0 2|s:1");
    EXPECT_EQ(msr_summary(msr_search(peaks, nullptr, nullptr, -1.0).list), "t:0 1 2");
}

// Depth-0 candidates of the given lines, kind, lsq.
Multiplet msr_candidate(std::vector<int32_t> lines, MultipletKindId kind, double lsq) {
    Multiplet m;
    m.n_peaks = static_cast<int32_t>(lines.size());
    m.peak_index = std::move(lines);
    m.s = std::make_shared<std::vector<float>>(m.peak_index.size(), 0.0f);
    m.description = multiplet_kind(kind);
    m.lsq = lsq;
    std::snprintf(m.name, sizeof m.name, "%s", m.description->short_name);
    return m;
}

TEST(MultipletSearch, ResolutionPrefersMoreLinesThenTheScoreThenTheOrder) {
    init_multiplet_kinds(nullptr, nullptr);
    struct Case {
        const char* what;
        std::vector<Multiplet> list;
        std::string expected;
    };
    std::vector<Case> cases;
    // A quartet's lsq counts a tenth: 0.05 beats the dd's 0.01.
    cases.push_back({"quartet bonus",
                     {msr_candidate({0, 1, 2, 3}, MultipletKindId::doublet_of_doublets, 0.01),
                      msr_candidate({0, 1, 2, 3}, MultipletKindId::quartet, 0.05)},
                     "q:0 1 2 3"});
    cases.push_back({"more lines",
                     {msr_candidate({0, 1}, MultipletKindId::doublet, 0.0),
                      msr_candidate({0, 1, 2}, MultipletKindId::triplet, 0.3)},
                     "t:0 1 2"});
    cases.push_back({"equal scores keep the order",
                     {msr_candidate({1, 2}, MultipletKindId::doublet, 0.2),
                      msr_candidate({0, 1}, MultipletKindId::doublet, 0.2),
                      msr_candidate({2, 3}, MultipletKindId::doublet, 0.1)},
                     "d:2 3|d:0 1"});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        int count = static_cast<int>(c.list.size());
        ASSERT_EQ(resolve_multiplet_overlaps({}, &c.list, &count, 0, nullptr, 0), 0);
        EXPECT_EQ(msr_summary(c.list), c.expected);
        EXPECT_EQ(count, static_cast<int>(c.list.size()));
    }
}

TEST(MultipletSearch, ShapeTestsBoundsIncluded) {
    init_multiplet_kinds(nullptr, nullptr);
    Multiplet t;
    t.n_peaks = 3;
    t.description = multiplet_kind(MultipletKindId::triplet);
    const std::vector<float> within = {20.0f, 21.0f}, beyond = {20.0f, 21.5f};
    EXPECT_TRUE(coupling_pattern_fits(t, within, 1));
    EXPECT_FALSE(coupling_pattern_fits(t, beyond, 1));
    // r x 1.15 >= 2 and r x 0.85 <= 2 at both ends of the band.
    EXPECT_TRUE(intensity_pattern_fits(t, std::vector<double>{1.0, 2.0 / 1.15, 1.0}, 0.15 + 1e-12));
    EXPECT_FALSE(intensity_pattern_fits(t, std::vector<double>{1.0, 1.7, 1.0}, 0.15));
    EXPECT_TRUE(intensity_pattern_fits(t, std::vector<double>{1.0, 1.7, 1.0}, -1.0));

    Multiplet dd;
    dd.n_peaks = 4;
    dd.description = multiplet_kind(MultipletKindId::doublet_of_doublets);
    EXPECT_TRUE(coupling_pattern_fits(dd, std::vector<float>{23.0f, 49.0f, 23.0f}, 0));
    EXPECT_FALSE(coupling_pattern_fits(dd, std::vector<float>{23.0f, 49.0f, 24.0f}, 0));
}

// --- the cancel by ESC -----------------------------------------------------------------

class MultipletSearchEscTest : public mouse_test::MouseWindowTest {};

TEST_F(MultipletSearchEscTest, EscapeKeepsTheFinishedClustersWithoutTheSecondStage) {
    // Cluster 1: a dd of two 7 Hz doublets whose centres lie 35 points
    // apart, which the second stage combines again. Cluster 2: seven peaks,
    // whose first start visits 63 subsets and so reaches the first poll.
    std::vector<PeakRecord> peaks = {msr_peak(100.0f, 1.0), msr_peak(123.0f, 1.0), msr_peak(135.0f, 1.0),
                                     msr_peak(158.0f, 1.0)};
    for (const PeakRecord& p : msr_series(2000.0f, 7.0f, {1, 3, 7, 2, 9, 4, 5})) peaks.push_back(p);

    const MsrResult whole = msr_search(peaks);
    ASSERT_EQ(whole.rc, 0);
    // Without the cancel the two doublets come back as one dd of depth 1.
    int combined = 0;
    for (const Multiplet& m : whole.list)
        if (std::strcmp(m.name, "dd") == 0 && m.depth == 1 && m.sub.size() == 2 &&
            m.sub[0].peak_index == std::vector<int32_t>{0, 1})
            ++combined;
    EXPECT_EQ(combined, 1);

    plat::inject_key(plat::kKeyEscape, 0, true);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    const MsrResult cancelled = msr_search(peaks);
    EXPECT_EQ(cancelled.rc, 0);
    EXPECT_EQ(msr_summary(cancelled.list), "d:0 1|d:2 3");
    for (const Multiplet& d : cancelled.list) EXPECT_STREQ(d.j_info, "7.02");
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, kMultipletSearchCancelled);
}

}  // namespace
