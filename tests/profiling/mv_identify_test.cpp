// Identification in a profiling run: the cell flags of kinds not asked for
// and of missing data, the ESC check once per spectrum, and the LC-MS
// peak chosen in the mass window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "peaks/Viewer_peak.h"
#include "profiling/MvIdentify.h"
#include "profiling/MvRun.h"
#include "profiling/MvState.h"
#include "profiling/kb_compound.h"
#include "profiling/mv_run_fixture.h"
#include "toolkit/ShellManager.h"
#include "toolkit/w_gr_events.h"
#include "vuvod/match_run.h"

namespace {

using mv_run_test::MvRunTest;

int g_calls = 0;
bool g_escape_after_first = false;
// A match answering 0.8 for every reference.
int scoring_match(MatchRun* run) {
    ++g_calls;
    run->intensity[0] = 0.8f;
    if (g_escape_after_first && g_calls == 1) gr_post_key(ToplevelGet(), "\x1b");
    return 1;
}

class MvIdentifyTest : public MvRunTest {
protected:
    void SetUp() override {
        MvRunTest::SetUp();
        old_ = mv_identify_set_match(&scoring_match);
        g_calls = 0;
        g_escape_after_first = false;
        s_ = mv_window_state_set(viewer_.get(), std::make_unique<ProfilingState>());
        prepare(s_, write_mixtures(), write_kb());
        // A spectra base with the 1D references of all three compounds.
        std::snprintf(s_->exp_types[kExpType1d], kMvNameSize, "1H");
        for (const char* c : {"REF", "A", "B"}) dir_.write(std::string("sbase/ref/") + c + "/1H/1r.cpr", "");
        std::snprintf(s_->sbase_list.slots[0].path, sizeof s_->sbase_list.slots[0].path, "%s",
                      dir_.file("sbase").c_str());
        s_->sbase_list.selected[0] = 1;
        s_->sbase_list.vuvodCount = 1;
        s_->identification = 1;
        s_->match_method_1d = kMatchPositional;
    }
    void TearDown() override {
        mv_identify_set_match(old_);
        MvRunTest::TearDown();
    }
    MvMatchCall old_ = nullptr;
    ProfilingState* s_ = nullptr;
};

TEST_F(MvIdentifyTest, KindsNotAskedForAreMarkedInEveryCell) {
    s_->identification_kinds = kMvKind1d;
    ASSERT_EQ(mv_run(&shell_, s_), 0);
    const std::uint32_t not_requested = 0x1000000 | 0x40000 | 0x200000 | 0x80000 | 0x400000 | 0x800000 | 0x100000;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(mv_cell(s_, i, j)->flags, not_requested);
            EXPECT_FLOAT_EQ(mv_cell(s_, i, j)->matches[0], 0.8f);
        }
    EXPECT_EQ(g_calls, 9);

    // COSY asked for without COSY data: the mixture's missing bit, no match;
    // a compound without its 1D reference gets its own bit.
    std::filesystem::remove_all(dir_.file("sbase/ref/B"));
    std::filesystem::remove_all(s_->result_path);  // the earlier run's results are not to be kept
    s_->identification_kinds = kMvKind1d | kMvKindCosy;
    g_calls = 0;
    ASSERT_EQ(mv_run(&shell_, s_), 0);
    EXPECT_EQ(g_calls, 6);
    EXPECT_EQ(mv_cell(s_, 0, 0)->flags, (not_requested & ~0x40000u) | 0x200u);
    EXPECT_EQ(mv_cell(s_, 0, 2)->flags, (not_requested & ~0x40000u) | 0x200u | 0x1u);
}

TEST_F(MvIdentifyTest, EscapeBeforeTheSecondSpectrumLeavesTheRestZero) {
    s_->identification_kinds = kMvKind1d;
    g_escape_after_first = true;
    ASSERT_EQ(mv_run(&shell_, s_), 0);
    EXPECT_EQ(g_calls, 3);  // the compounds of the first spectrum only
    for (int i = 1; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const ProfilingResultCell* c = mv_cell(s_, i, j);
            EXPECT_EQ(c->flags, 0u);
            EXPECT_EQ(c->matches[0], 0.0f);
            EXPECT_EQ(c->match_count, 0);
        }
    // The quantification still ran on every spectrum.
    EXPECT_GT(mv_cell(s_, 2, 1)->blocks[kQuantArea].relative, 0.0);
}

// What the match was handed for each compound: its name and ppm range.
struct RangeCall {
    std::string name;
    double upper, lower;
};
std::vector<RangeCall> g_ranges;
int range_match(MatchRun* run) {
    g_ranges.push_back({run->compound_name, run->compound_range[0], run->compound_range[1]});
    return scoring_match(run);
}

TEST_F(MvIdentifyTest, TheOneDimensionalMatchGetsTheCompoundsPpmRange) {
    s_->identification_kinds = kMvKind1d;
    mv_identify_set_match(&range_match);
    g_ranges.clear();
    ASSERT_EQ(mv_run(&shell_, s_), 0);
    ASSERT_EQ(g_ranges.size(), 9u);
    const RangeCall expected[] = {{"REF", 1.2, 0.8}, {"A", 5.2, 4.8}, {"B", 8.2, 7.8}};
    for (std::size_t k = 0; k < g_ranges.size(); ++k) {
        const RangeCall& e = expected[k % 3];
        EXPECT_EQ(g_ranges[k].name, e.name);
        EXPECT_DOUBLE_EQ(g_ranges[k].upper, e.upper) << e.name;
        EXPECT_DOUBLE_EQ(g_ranges[k].lower, e.lower) << e.name;
    }
    EXPECT_DOUBLE_EQ(s_->compounds.compounds[2]->ppm_range[0], 8.2);
}

TEST(MvCompoundRange, TheSpanOfAllRegionsWhateverTheirBoundsOrder) {
    KbCompound c{};
    kb_compound_init(&c);
    kb_compound_ppm_range(&c);
    EXPECT_EQ(c.ppm_range[0], 0.0);
    EXPECT_EQ(c.ppm_range[1], 0.0);
    c.region_count = 3;
    const double bounds[3][2] = {{3.1, 3.0}, {0.9, 1.4}, {7.25, 7.2}};
    for (int r = 0; r < 3; ++r) {
        c.region_x1[r] = bounds[r][0];
        c.region_x2[r] = bounds[r][1];
    }
    c.region_x1[3] = 12.0;  // beyond the regions in use
    kb_compound_ppm_range(&c);
    EXPECT_DOUBLE_EQ(c.ppm_range[0], 7.25);
    EXPECT_DOUBLE_EQ(c.ppm_range[1], 0.9);
}

TEST(MvLcmsPick, TheMostIntensePeakInsideTheWindow) {
    const std::vector<MsPeakEntry> peaks = {
        {99.0, 1.0, 50.0},    // on the lower edge of 100 +/- 1
        {101.5, 2.0, 900.0},  // outside
        {100.5, 3.0, 20.0},
    };
    EXPECT_EQ(mv_lcms_pick(peaks, 100.0, 1.0), 0);
    const std::vector<MsPeakEntry> equal = {{100.0, 1.0, 0.0}, {100.2, 1.0, 70.0}, {99.9, 2.0, 70.0}};
    EXPECT_EQ(mv_lcms_pick(equal, 100.0, 1.0), 1);  // the first of equal ones
    const std::vector<MsPeakEntry> none = {{100.0, 1.0, 0.0}};
    EXPECT_EQ(mv_lcms_pick(none, 100.0, 1.0), -1);  // intensity 0 is never taken
    EXPECT_EQ(mv_lcms_pick({}, 100.0, 1.0), -1);
}

TEST_F(MvIdentifyTest, LcmsIntensitiesRelativeToTheReferenceWhenItWasFound) {
    ASSERT_EQ(mv_run(&shell_, s_), 0);  // compounds and cells
    s_->mass_tolerance = 10.0;           // 1 mDa at 100
    const std::vector<MsPeakEntry> peaks = {{100.0005, 1.5, 400.0}, {200.0, 2.5, 100.0}, {300.0, 3.5, 50.0}};
    // REF at 100, A at 200, B without a mass.
    mv_lcms_cells(s_, 0, peaks, std::vector<double>{100.0, 200.0, -1.0});
    EXPECT_FLOAT_EQ(mv_cell(s_, 0, 0)->mass_found, 100.0005f);
    EXPECT_DOUBLE_EQ(mv_cell(s_, 0, 0)->mass_intensity, 1.0);
    EXPECT_DOUBLE_EQ(mv_cell(s_, 0, 1)->mass_intensity, 0.25);
    EXPECT_EQ(mv_cell(s_, 0, 1)->retention_time, 2.5);
    EXPECT_EQ(mv_cell(s_, 0, 2)->search_mass, 0.0f);  // not searched
    // The reference not found: the intensities stay as found.
    mv_lcms_cells(s_, 1, peaks, std::vector<double>{150.0, 200.0, 300.0});
    EXPECT_EQ(mv_cell(s_, 1, 0)->mass_found, -1.0f);
    EXPECT_EQ(mv_cell(s_, 1, 0)->retention_time, -1.0);
    EXPECT_DOUBLE_EQ(mv_cell(s_, 1, 1)->mass_intensity, 100.0);
    EXPECT_DOUBLE_EQ(mv_cell(s_, 1, 2)->mass_intensity, 50.0);
}

TEST_F(MvIdentifyTest, ExperimentsOfAMixtureInItsDataTree) {
    const std::string mixture = spectrum_path(0);
    char out[kMvNameSize];
    EXPECT_EQ(mv_find_experiment(s_, mixture.c_str(), kMvKind1d, out), 1);
    EXPECT_EQ(std::string(out), mixture);
    // HSQC: its experiment number, processing number 1 kept, "2rr".
    const std::string hsqc = root() + "/mix1/22/pdata/1/2rr";
    dir_.write("data/guest/nmr/mix1/22/pdata/1/2rr", "");
    EXPECT_EQ(mv_find_experiment(s_, mixture.c_str(), kMvKindHsqc, out), 1);
    EXPECT_EQ(std::string(out), hsqc);
    s_->procnos[kExpnoHsqc] = 3;
    EXPECT_EQ(mv_find_experiment(s_, mixture.c_str(), kMvKindHsqc, out), 0);
    EXPECT_EQ(std::string(out), root() + "/mix1/22/pdata/3/2rr");
    // 13C: "1r".
    dir_.write("data/guest/nmr/mix1/11/pdata/1/1r", "");
    EXPECT_EQ(mv_find_experiment(s_, mixture.c_str(), kMvKindCarbon, out), 1);
    EXPECT_EQ(std::string(out), root() + "/mix1/11/pdata/1/1r");
}

}  // namespace

namespace {

// Stores peaks at the given shifts beside the data set of path.
void store_peaks(const std::string& path, const std::vector<double>& ppm) {
    auto h = std::make_unique<SpectrumHeader>();
    ASSERT_EQ(fb_read(h.get(), path.c_str()), 0) << path;
    std::vector<PeakRecord> peaks(ppm.size());
    for (std::size_t k = 0; k < ppm.size(); ++k) {
        peaks[k].w2 = static_cast<float>(mv_run_test::point_of(ppm[k]) + 1);
        peaks[k].intensity = peaks[k].volume = 1000.0;
    }
    ASSERT_EQ(write_peak_list_file(h.get(), kPeakKind1dNmr, peaks.data(), static_cast<int>(peaks.size())), 0);
}

TEST_F(MvIdentifyTest, PeakListsOfMixtureAndReferenceAreCompared) {
    // The references' data sets beside their compressed files.
    std::vector<std::int32_t> flat(mv_run_test::kRunSi, 0);
    for (const char* c : {"A", "B"})
        profile_test::write_spectrum(dir_.file(std::string("sbase/ref/") + c + "/1H/1r"), flat, 10.0, 10.0);
    store_peaks(dir_.file("sbase/ref/A/1H/1r"), {5.0});
    store_peaks(dir_.file("sbase/ref/B/1H/1r"), {3.0});
    for (int k = 0; k < 3; ++k) store_peaks(spectrum_path(k), {1.0, 5.0, 8.0});
    s_->identification_kinds = kMvKind1d;
    s_->match_method_1d = kMatchPeakList;
    ASSERT_EQ(mv_run(&shell_, s_), 0);
    EXPECT_EQ(g_calls, 0);  // not the bucket match
    for (int i = 0; i < 3; ++i) {
        EXPECT_GT(mv_cell(s_, i, 1)->matches[0], 0.9f);
        EXPECT_EQ(mv_cell(s_, i, 2)->matches[0], 0.0f);
    }
}

}  // namespace
