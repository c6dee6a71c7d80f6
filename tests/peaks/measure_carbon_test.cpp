// The carbon count: the combination of HSQC and HMBC shifts, the aromatic
// window and preset, and the command over two picked 2D spectra.
#include "peaks/Viewer_measure_carbon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "chemistry/ms_formula_wizard.h"
#include "data/fb_lib.h"
#include "display/window_lib.h"
#include "patterns/patterns_register.h"
#include "peaks/two_spectra_fixture.h"
#include "platform/script_queue.h"
#include "toolkit/WMenu.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_tools_menu.h"

namespace {

using two_spectra_test::Axis2d;

// 13C: 256 rows over 251 .. -5 ppm (1 ppm a point); 1H: 256 columns over
// 14 .. -2 ppm (1/16 ppm a point). SF 125.7 and 500 MHz.
constexpr Axis2d kCarbonAxis{256, 256.0, -5.0, 125.7};
// The fields are size, width, low edge and SF, so the top of the range is low edge plus width: -2
// + 16 = 14 ppm.
constexpr Axis2d kProtonAxis{256, 16.0, -2.0, 500.0};

// Index 0 of the header arrays is carbon (F1) and index 1 is proton (F2). fb_derive must stay
// last, since it works from the values set above it.
SpectrumHeader axes_header() {
    SpectrumHeader h{};
    h.DataTypeCode = kDataNmr;
    h.dim_code = 2;
    h.SI[0] = kCarbonAxis.si;
    h.width[0] = static_cast<float>(kCarbonAxis.width);
    h.low_edge[0] = static_cast<float>(kCarbonAxis.low_edge);
    h.SF[0] = static_cast<float>(kCarbonAxis.sf);
    h.SI[1] = kProtonAxis.si;
    h.width[1] = static_cast<float>(kProtonAxis.width);
    h.low_edge[1] = static_cast<float>(kProtonAxis.low_edge);
    h.SF[1] = static_cast<float>(kProtonAxis.sf);
    fb_derive(&h);
    return h;
}

// A peak at (13C, 1H) ppm of the header's axes.
PeakRecord peak_at(const SpectrumHeader& h, float carbon, float proton) {
    // unit_value_to_point counts dimensions from 1, while the header arrays count from 0. EXPECT
    // is used because ASSERT does not compile in a function that returns a value.
    PeakRecord p{};
    EXPECT_EQ(unit_value_to_point(&h, 1, carbon, &p.w1), 0);
    EXPECT_EQ(unit_value_to_point(&h, 2, proton, &p.w2), 0);
    return p;
}

TEST(CarbonCombine, HsqcCarbonsAreRefinedByHmbcAndQuaternaryCarbonsMerged) {
    const SpectrumHeader h = axes_header();
    const std::vector<PeakRecord> hsqc = {peak_at(h, 35.00f, 1.20f), peak_at(h, 35.00f, 1.45f)};
    // 35.40 lies within 60 Hz of the HSQC carbon; 170.00 and 170.25 within
    // 40 Hz of each other; 36.20 is beyond both tolerances of 35.20.
    const std::vector<PeakRecord> hmbc = {peak_at(h, 35.40f, 2.0f), peak_at(h, 170.00f, 2.0f),
                                          peak_at(h, 170.25f, 3.0f), peak_at(h, 36.20f, 4.0f)};
    CarbonCount c;
    // Both HSQC peaks share 35.00 ppm and give one carbon. At 125.7 MHz the HMBC peak at 35.40 is
    // 0.40 x 125.7 = 50.3 Hz away, so the two shifts are averaged to 35.20. The pair at 170.00 and
    // 170.25 is 31.4 Hz apart and merges to 170.125.
    carbon_count_combine(&h, &h, hsqc, std::span(hmbc).first(3), &c);
    ASSERT_EQ(c.with_h.size(), 1u);
    EXPECT_NEAR(c.with_h[0], 35.20f, 1e-4);
    ASSERT_EQ(c.without_h.size(), 1u);
    EXPECT_NEAR(c.without_h[0], 170.125f, 1e-4);
    // Correlations count the HSQC peaks, not the carbons: two protons on one carbon give 2.
    EXPECT_EQ(c.correlations, 2);
    EXPECT_EQ(c.aromatic, 0);

    // The same CarbonCount is passed again and the sizes do not add up, so the combination starts
    // from an empty result. 36.20 is 1.00 x 125.7 = 125.7 Hz from 35.20 and becomes a carbon of
    // its own.
    carbon_count_combine(&h, &h, hsqc, hmbc, &c);
    EXPECT_EQ(c.with_h.size(), 1u);
    ASSERT_EQ(c.without_h.size(), 2u);
    // The new carbon follows 170.125, so the list keeps the order of the HMBC peaks and is not
    // sorted by shift.
    EXPECT_NEAR(c.without_h[1], 36.20f, 1e-4);
}

TEST(CarbonCombine, AromaticWindowIncludesItsBounds) {
    const SpectrumHeader h = axes_header();
    struct Case {
        float carbon, proton;
        int aromatic;
    };
    // The window is 80 to 140 ppm in 13C and 6 to 9 ppm in 1H, both ends included. The outside
    // cases miss it by one point of the axis: 1 ppm in carbon, 1/16 ppm in proton (9.0625 and
    // 5.9375).
    for (const Case& k : {Case{140.0f, 9.0f, 1}, Case{80.0f, 6.0f, 1}, Case{120.0f, 7.2f, 1}, Case{141.0f, 7.0f, 0},
                          Case{79.0f, 7.0f, 0}, Case{120.0f, 9.0625f, 0}, Case{120.0f, 5.9375f, 0}}) {
        CarbonCount c;
        const PeakRecord p = peak_at(h, k.carbon, k.proton);
        collect_hsqc_carbons(&h, std::span(&p, 1), 0.3f, &c);
        EXPECT_EQ(c.aromatic, k.aromatic) << k.carbon << " / " << k.proton;
    }
    // The preset rises in steps of 3 with the number of aromatic C-H: 1 and 4 give 3, 5 and 7 give
    // 6, 8 gives 9.
    for (const auto& [a, preset] : std::vector<std::pair<int, double>>{{0, 0.0}, {1, 3.0}, {4, 3.0}, {5, 6.0},
                                                                      {7, 6.0}, {8, 9.0}, {12, 12.0}})
        EXPECT_EQ(carbon_aromatic_preset(a), preset) << a;
}

// The presets the sum-formula double received.
struct FormulaCall {
    int calls = 0;
    // The defaults of -1 differ from every expected preset, among them the expected zeros, so a
    // value that was never handed over shows up.
    int min_h = -1, min_c = -1;
    double mass = -1, min_dbe = -1, max_dbe = -1;
};
// The double is installed as a plain function pointer and cannot carry state, hence the global.
// SetUp resets it for each test.
FormulaCall g_formula;

// The command is expected to open the wizard without an object and with the ratio flag off. The
// two unnamed doubles are not checked.
int formula_double(ShellRecord*, ViewerObject* object, int ratio_flag, double mass, double, double, int min_h,
                   int min_c, double min_dbe, double max_dbe) {
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(ratio_flag, 0);
    ++g_formula.calls;
    g_formula.mass = mass;
    g_formula.min_h = min_h;
    g_formula.min_c = min_c;
    g_formula.min_dbe = min_dbe;
    g_formula.max_dbe = max_dbe;
    return 0;
}

class CarbonCommandTest : public two_spectra_test::TwoSpectraTest {
protected:
    void SetUp() override {
        TwoSpectraTest::SetUp();
        patterns_register();
        g_formula = FormulaCall{};
        mass_to_sum_formula_set_run(&formula_double);
    }
    void TearDown() override {
        // The hook outlives the fixture object, so it is taken out here; otherwise later tests in
        // the same program would still reach the double.
        mass_to_sum_formula_set_run(nullptr);
        TwoSpectraTest::TearDown();
    }
    // Noise within +-20 with 3 x 3 blobs of height 100,000 at (13C, 1H) ppm.
    std::vector<std::int32_t> blobs(const std::vector<std::pair<float, float>>& at) const {
        const SpectrumHeader h = axes_header();
        const int rows = kCarbonAxis.si, cols = kProtonAxis.si;
        std::vector<std::int32_t> m(static_cast<std::size_t>(rows) * cols);
        // A fixed seed makes the noise the same on every run. The unsigned product wraps by
        // definition, and (seed >> 8) % 41 lies in 0 .. 40, which gives -20 .. 20 after the
        // subtraction.
        std::uint32_t seed = 4711u;
        for (auto& v : m) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<std::int32_t>((seed >> 8) % 41u) - 20;
        }
        for (const auto& [carbon, proton] : at) {
            const PeakRecord p = peak_at(h, carbon, proton);
            // Peak positions are fractional points counted from 1. Adding 0.5 and truncating
            // rounds them, and the - 1 in the index below makes them 0-based. The index is not
            // range checked, so a blob centre must lie at least one point inside the matrix.
            const int r = static_cast<int>(p.w1 + 0.5f), c = static_cast<int>(p.w2 + 0.5f);
            // The weights are 100,000 in the centre, 50,000 beside it and 25,000 in the corners.
            // Blobs are added, so overlapping ones would sum; 1H 1.25 and 1.50 ppm are four
            // columns apart and stay separate.
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    m[static_cast<std::size_t>(r - 1 + dr) * cols + (c - 1 + dc)] +=
                        100000 / ((dr == 0 ? 1 : 2) * (dc == 0 ? 1 : 2));
        }
        return m;
    }
    // HSQC and HMBC objects on screen, each with an old one-peak list.
    void two_spectra() {
        // The last two lie outside the picked region (1H 11.0 .. 0.1, 13C
        // 250.0 .. 1.0 ppm).
        const auto hsqc_m = blobs({{35.0f, 1.25f}, {35.0f, 1.5f}, {60.0f, 12.5f}, {-1.0f, 3.0f}});
        // 35.0 repeats the HSQC carbon, and the two peaks at 170.0 share one carbon without
        // hydrogen, so three peaks add a single new carbon.
        const auto hmbc_m = blobs({{35.0f, 2.25f}, {170.0f, 4.5f}, {170.0f, 6.25f}});
        hsqc_ = object_2d(write_2d("hsqc", kCarbonAxis, kProtonAxis, hsqc_m), hsqc_m, GrRect{50, 100, 400, 400});
        hmbc_ = object_2d(write_2d("hmbc", kCarbonAxis, kProtonAxis, hmbc_m), hmbc_m, GrRect{500, 100, 400, 400});
        for (ViewerObject* o : {hsqc_, hmbc_}) {
            // The old list has one entry, a length that neither pick produces, so a replaced list
            // can be told from a kept one by its count.
            set_peak_list(o, 0, std::vector<PeakRecord>(1));
            set_peak_count(o, 0, 1);
        }
    }
    void run() {
        // Menu tables end with an entry whose label is null. The handler is called directly, as a
        // click on the entry would do it.
        for (const MenuEntry* e = tools_menu_verification(); e != nullptr && e->label != nullptr; ++e)
            if (std::string(e->label) == "13C count") {
                e->handler(nullptr, rec_, nullptr);
                return;
            }
        ADD_FAILURE() << "no 13C count entry";
    }
    static const MenuEntry* tools_menu_verification() {
        for (const MenuEntry* e = tools_menu(); e != nullptr && e->label != nullptr; ++e)
            if (std::string(e->label) == "Verification") return e->submenu;
        return nullptr;
    }

    ViewerObject* hsqc_ = nullptr;
    ViewerObject* hmbc_ = nullptr;
};

TEST_F(CarbonCommandTest, CountsAreShownListsStoredAndPresetsHandedOn) {
    two_spectra();
    // Answers are queued before run() and used up in the order in which the boxes appear.
    answer(plat::BoxResult::Yes);  // the spectra on screen
    answer(plat::BoxResult::Ok);   // the counts
    run();
    EXPECT_EQ(texts(), (std::vector<std::string>{kCarbonCountQuestion,
                                                 "2 C atoms found (1 CH, 1 quart. C)\n2 C-H found (0 aromatic)"}));
    // Two of the four HSQC blobs lie in the picked region; the three HMBC blobs all do.
    EXPECT_EQ(peak_count(hsqc_, 0), 2);
    EXPECT_EQ(peak_count(hmbc_, 0), 3);
    ASSERT_NE(peak_list(hsqc_, 0), nullptr);
    EXPECT_GT(peak_list(hsqc_, 0)[0].intensity, 50000.0);
    EXPECT_EQ(hsqc_->data_sets[0].peaks_changed, 1);
    EXPECT_EQ(g_formula.calls, 1);
    EXPECT_EQ(g_formula.mass, 0.0);
    // The wizard gets the two C-H as the least hydrogen count and the two carbons as the least
    // carbon count. Without aromatic C-H the lower DBE bound is 0, as carbon_aromatic_preset(0)
    // gives.
    EXPECT_EQ(g_formula.min_h, 2);
    EXPECT_EQ(g_formula.min_c, 2);
    EXPECT_EQ(g_formula.min_dbe, 0.0);
    EXPECT_EQ(g_formula.max_dbe, 300.0);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(CarbonCommandTest, AFailingHsqcPickLeavesBothListsAndShowsNoCounts) {
    two_spectra();
    // The object still has its points in memory, but the pick needs the data file, so deleting it
    // makes the pick fail.
    std::filesystem::remove(object_data_header(hsqc_, 0)->path);
    answer(plat::BoxResult::Yes);
    answer(plat::BoxResult::Ok);  // the pick's own message
    answer(plat::BoxResult::Ok);  // "peak picking failed"
    run();
    // The size is asserted first because the next line indexes the third text.
    ASSERT_EQ(texts().size(), 3u);
    EXPECT_EQ(texts()[2], kCarbonCountPickFailed);
    // The HMBC file is still in place, yet its list must stay as well: a failure of one pick
    // stores neither result.
    for (ViewerObject* o : {hsqc_, hmbc_}) {
        EXPECT_EQ(peak_count(o, 0), 1);
        EXPECT_EQ(peak_list_ref(o, 0)->size(), 1u);
    }
    EXPECT_EQ(g_formula.calls, 0);
    EXPECT_EQ(s().command_state, 0);
}

}  // namespace
