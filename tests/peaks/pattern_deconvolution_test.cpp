// Guided pattern deconvolution: the width estimate, the region fits and
// their traces, the report text, the absolute amount, and the command's
// road through its questions, forms and the pattern pool.
#include "peaks/pattern_deconvolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/list_line_locator.h"
#include "data/region.h"
#include "display/window_lib.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "peaks/Viewer_peak.h"
#include "peaks/deconvolution_1d.h"
#include "peaks/fit_adapter_1d.h"
#include "data/peak_records.h"
#include "platform/script_queue.h"
#include "toolkit/WMenu.h"
#include "toolkit/err_lib.h"
#include "numerics/services.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/viewer_mouse_fixture.h"
#include "forms/form_services.h"
#include "vuvod/vuvod_register.h"

namespace {

using form_layout::ok;
using form_layout::pick;

// --- the width estimate ---------------------------------------------------------------------

TEST(PeakWidthEstimate, RunsOfFallingValuesAboveHalfTheCentre) {
    // The centre is a 0-based index and the width is a number of points, compared exactly. The
    // last row asks for index 7 of seven values, one past the end, and wants 0 instead of a read
    // beyond the data.
    struct Case {
        std::vector<std::int32_t> data;
        int centre;
        double width;
    } cases[] = {
        {{0, 2, 6, 10, 6, 2, 0}, 3, 5.0},
        {{0, 8, 10, 10, 4, 0}, 2, 4.0},   // a value that does not fall stops the right side
        {{10, 9, 8, 7}, 0, 6.0},          // left of the first point: nothing read
        {{7, 8, 9, 10}, 3, 5.0},          // right end: the loop stops at the number of points
        {{0, 2, 6, 10, 6, 2, 0}, 7, 0.0}, // a centre outside the data
    };
    for (const Case& c : cases)
        EXPECT_EQ(peak_width_estimate(c.data.data(), static_cast<int>(c.data.size()), c.centre), c.width)
            << c.centre;
}

// --- the absolute amount --------------------------------------------------------------------

TEST(AbsoluteQuantification, AmountAndConcentration) {
    // The fields not set here keep their defaults, and equal volumes then give back the reference
    // weight: 500 / 500 x 20 mg = 20 mg. The text begins with a blank line because it is appended
    // to a report.
    AbsoluteQuantification q;
    q.calculate = 1;
    q.reference_weight = 20.0;
    // A sample weight of 0 drops the concentration line altogether, so the text ends after the
    // amount. With 40 mg below, the line appears as 20 / 40 = 50 %.
    q.sample_weight = 0.0;
    EXPECT_EQ(absolute_quantification_text(q, 500.0, 500.0), "\n\nAbsolute quantification: 20.000 mg\n");
    q.sample_weight = 40.0;
    EXPECT_EQ(absolute_quantification_text(q, 500.0, 500.0),
              "\n\nAbsolute quantification: 20.000 mg\nconcentration          : 50.000 %\n");
    // Twice the compound's molecular weight per proton doubles the amount.
    q.compound_mw = 200.0;
    q.sample_weight = 0.0;
    EXPECT_EQ(absolute_quantification_text(q, 500.0, 500.0), "\n\nAbsolute quantification: 40.000 mg\n");
    // With the switch off the result is an empty string even though the weights are still filled
    // in, so a caller can append it without asking first.
    q.calculate = 0;
    EXPECT_EQ(absolute_quantification_text(q, 500.0, 500.0), "");
}

// --- fixtures ------------------------------------------------------------------------------------

double mixed(double d, double a, double w, double f) {
    // A mix of a Lorentzian (share f) and a Gaussian of height a at distance d from the centre. At
    // d = w, q is 1 and both terms are half their height, since exp(-0.6931472) = 0.5, so w is the
    // half width at half height whatever f is.
    const double q = d * d / (w * w);
    return f * a / (1.0 + q) + (1.0 - f) * a * std::exp(-0.6931472 * q);
}

// The fit double: records each request; volumes 1000 and errors 10 per peak,
// the sum and traces marked; fails for the calls listed in g_fail_calls.
std::vector<PeakFit1dRequest> g_requests;
// The centres are copied out because a stored request holds only a pointer to them, which need not
// be valid once the fit has returned.
std::vector<std::vector<int>> g_centres;
std::vector<bool> g_had_curves;
// Call numbers count from 1, as recording_fit takes the number after it has stored the request.
std::vector<int> g_fail_calls;
// The outputs are filled before the failure is decided, so a call listed as failing still leaves
// volumes and marks behind. The region tests rely on this to see that a failed region keeps its
// numbers. Whether curves were asked for is noted, but no curve is written.
int recording_fit(const SpectrumHeader&, const std::int32_t*, const PeakFit1dRequest& r, const PeakFit1dOutputs& o) {
    g_requests.push_back(r);
    g_centres.emplace_back(r.centres, r.centres + r.n);
    g_had_curves.push_back(o.curves != nullptr);
    const int call = static_cast<int>(g_requests.size());
    for (int k = 0; k < r.n; ++k) {
        o.volumes[k] = 1000.0;
        o.volume_errors[k] = 10.0;
        // The sum is indexed by the 0-based centre within the whole spectrum, not within the
        // region, so that calls for several regions can mark one shared trace.
        o.sum[r.centres[k]] = 77;
    }
    for (int f : g_fail_calls)
        if (f == call) return -1;
    return 0;
}

// The position w2 counts points from 1, so a line at index 500 is named at 501. The volume of 7
// differs from the 1000 of the fit double, which keeps picked and fitted values apart.
PeakRecord named_peak(float w2, const char* name) {
    PeakRecord p{};
    p.w2 = w2;
    p.w1 = 1.0f;
    p.volume = 7.0;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

// The fit function, the recorders and the pattern pool are process-wide, so they are reset around
// each test. Helpers build the spectrum and the patterns, and read back the report file that the
// command writes.
class PatternDeconvolutionTest : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        plat::script_line_locator_set(plat::kCtlReportList, vexa_test::locate_list_line);
        // These must start empty: the double numbers its calls by the size of g_requests, and
        // leftovers would shift the calls that g_fail_calls means.
        g_requests.clear();
        g_centres.clear();
        g_had_curves.clear();
        g_fail_calls.clear();
        // From here on the fits go to the double. A test that wants real line fits passes null
        // again after this set-up.
        peak_fit_1d_set(&recording_fit);
        peaks_register();
        pattern_pool_clear();
    }
    // Pool patterns and the fit hook would otherwise outlive the test, so both are dropped before
    // the window fixture itself is taken down.
    void TearDown() override {
        pattern_pool_clear();
        peak_fit_1d_set(nullptr);
        MouseWindowTest::TearDown();
    }
    // A 1D NMR data set of 1000 points from 5 to -5 ppm at 400 MHz (4 Hz
    // per point), shown whole: TSP at index 500, lactate at 300 and 310,
    // alanine at 330, each with its named peak.
    ViewerObject* mixture() {
        ViewerObject* o = add(kKind1D, 1);
        trace_1d(o, 0, 1000, 1, 1000);
        SpectrumHeader& h = *object_data_header(o, 0);
        for (int a = 0; a < 2; ++a) {
            h.low_edge[a] = -5.0f;
            h.hz_per_point[a] = 4.0f;
        }
        std::snprintf(h.path, sizeof h.path, "/d/mix/1/pdata/1/1r");
        auto* d = dynamic_cast<DataSet1D*>(o->data_sets[0].record.get());
        // The lines are narrow against their spacing. Halfway between the lactate lines d is 5 and
        // w is 1.5, so each adds about 2650 of its 40000, and the two stay separate maxima.
        for (int k = 0; k < 1000; ++k)
            d->points[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(std::lround(
                mixed(k - 500.0, 1e5, 1.5, 0.8) + mixed(k - 300.0, 4e4, 1.5, 0.8) + mixed(k - 310.0, 4e4, 1.5, 0.8) +
                mixed(k - 330.0, 6e4, 1.5, 0.8)));
        // Positions are one higher than the indexes used for the lines. The unnamed peak at 800
        // lies outside the boxes used by the tests and must not turn up in a fit.
        set_peak_list(o, 0,
                      {named_peak(501.0f, "TSP"), named_peak(301.0f, "lactate"), named_peak(311.0f, "lactate"),
                       named_peak(331.0f, "alanine"), named_peak(800.0f, "")});
        return o;
    }
    // Takes a point on the same 1-based scale as a peak's w2 and converts it through the header of
    // data set 0, so boxes can be given in points while patterns store ppm.
    static double ppm(ViewerObject* o, double point) {
        float v = 0.0f;
        unit_point_to_value(object_data_header(o, 0), 2, static_cast<float>(point), &v);
        return v;
    }
    // A pool pattern of boxes over the point ranges, named as given.
    static Pattern* pattern(ViewerObject* o, const char* name,
                            const std::vector<std::pair<std::pair<double, double>, const char*>>& boxes) {
        // The local record serves as a template: its count has to be set before pattern_new,
        // because the items filled in below are those of the new pattern.
        Pattern t{};
        std::snprintf(t.name, sizeof t.name, "%s", name);
        t.dim = 2;
        t.count = static_cast<int>(boxes.size());
        Pattern* p = pattern_new(&t);
        for (std::size_t k = 0; k < boxes.size(); ++k) {
            PatternItem& it = p->items[k];
            // The axis falls from 5 to -5 ppm, so the lower point number gives the higher ppm
            // value. A box of 491 to 511 thus runs from about 0.1 down to about -0.1 ppm.
            it.w2_high = static_cast<float>(ppm(o, boxes[k].first.first));
            it.w2_low = static_cast<float>(ppm(o, boxes[k].first.second));
            it.w1_high = 1.0f;
            it.w1_low = 0.5f;
            std::snprintf(it.name, sizeof it.name, "%s", boxes[k].second);
        }
        // The caller has to take the pattern over: the tests either wrap it in a unique_ptr with
        // PatternFree or hand it to the pool.
        return p;
    }
    // A file that cannot be opened reads as an empty text, so a test for a report that must not be
    // written asks report_exists instead.
    static std::string report() {
        char p[kSessionPathSize];
        session_file_path(p, sizeof p, kDeconQuantifyResultFile);
        std::ifstream in(p);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    static bool report_exists() {
        char p[kSessionPathSize];
        session_file_path(p, sizeof p, kDeconQuantifyResultFile);
        return std::filesystem::exists(p);
    }
    // Looks the entry up by its exact label and calls its handler as the menu would, with the
    // stored argument turned into a pointer. The table ends at a null label; entries without a
    // handler are passed over, and false means that nothing was run.
    static bool run_entry(const char* label, void* shell) {
        for (MenuEntry* e = peak_analysis_menu(); e != nullptr && e->label != nullptr; ++e) {
            if (std::strcmp(e->label, label) != 0 || e->handler == nullptr) continue;
            e->handler(nullptr, shell, reinterpret_cast<void*>(e->argument));
            return true;
        }
        return false;
    }
};

// --- region fits --------------------------------------------------------------------------------

TEST_F(PatternDeconvolutionTest, RegionFitsTakeTheirPeaksWidthsAndTraces) {
    // Region 0 covers only TSP; region 1 covers both lactate lines and alanine, so one fit has to
    // take several peaks.
    ViewerObject* o = mixture();
    std::unique_ptr<Pattern, PatternFree> p(
        pattern(o, "combined", {{{491.0, 511.0}, "TSP"}, {{291.0, 341.0}, "mix"}}));
    // The second region's fit fails, yet the whole call below still returns 0. The failure shows
    // only in fit.failed, while the volumes and the traces of that region are kept.
    g_fail_calls = {2};
    PatternFit fit;
    ASSERT_EQ(fit_pattern_regions(&s(), o, p.get(), 2, 0.8, 2.0, 20.0, 1, 0, &fit), 0);
    ASSERT_EQ(g_requests.size(), 2u);
    // Centres are 0-based indexes, one below the w2 of the peaks, whereas first and last below
    // stay on the 1-based point scale of the boxes.
    EXPECT_EQ(g_centres[0], (std::vector<int>{500}));
    EXPECT_EQ(g_centres[1], (std::vector<int>{300, 310, 330}));
    EXPECT_EQ(g_requests[0].first, 491);
    EXPECT_EQ(g_requests[0].last, 511);
    EXPECT_EQ(g_requests[1].first, 291);
    EXPECT_EQ(g_requests[1].last, 341);
    for (const PeakFit1dRequest& r : g_requests) {
        EXPECT_EQ(r.code, 2);
        EXPECT_DOUBLE_EQ(r.extent, 20.0);
        EXPECT_EQ(r.interactive, 1);
        EXPECT_EQ(r.jres, 0);
        EXPECT_EQ(r.algorithm, 1);
        EXPECT_EQ(r.start_volumes, nullptr);
    }
    // The estimated width (5 points, 20 Hz) lies inside 0.5 .. 30 Hz.
    EXPECT_DOUBLE_EQ(g_requests[0].width, peak_width_estimate(object_data_points(o, 0), 1000, 500));
    EXPECT_DOUBLE_EQ(g_requests[0].width, 5.0);
    // The per-peak results of all regions lie one after another in flat arrays, and
    // peaks_per_region tells how to split them: entry 0 belongs to region 0, entries 1 to 3 to
    // region 1.
    EXPECT_EQ(fit.peaks_per_region, (std::vector<int>{1, 3}));
    EXPECT_EQ(fit.failed, (std::vector<int>{0, 1}));
    EXPECT_EQ(fit.centres, (std::vector<int>{500, 300, 310, 330}));
    EXPECT_STREQ(fit.peaks[1].name, "lactate");
    EXPECT_EQ(fit.volumes, (std::vector<double>(4, 1000.0)));
    // Six is the spectrum, the sum trace and one trace for each of the four peaks. Peak k, counted
    // from 1, is therefore data set k + 1.
    ASSERT_EQ(o->data_set_count, 6);
    EXPECT_STREQ(data_set_name(o, 1), "4 peaks fitted");
    EXPECT_EQ(object_data_points(o, 1)[330], 77);  // the sum over both regions
    EXPECT_EQ(object_data_points(o, 1)[500], 77);
    EXPECT_STREQ(data_set_name(o, 2), "peak 1: integral: 1000.0000  TSP");
    EXPECT_STREQ(data_set_name(o, 5), "peak 4: integral: 1000.0000  alanine");

    // On a wider spectrum the estimate (in Hz) leaves the range: the default
    // width in points, at least half a point, is used.
    struct Case {
        // The estimate stays at 5 points. At 40 Hz per point that is 200 Hz, above 30, so 40 Hz
        // gives 40 / 40 = 1 point, and 8 Hz gives 0.2, raised to 0.5. At 0.05 Hz per point it is
        // 0.25 Hz, below 0.5, and the default of 0 is raised to 0.5 as well.
        float hz;
        double width_hz, want;
    } cases[] = {{40.0f, 40.0, 1.0}, {40.0f, 8.0, 0.5}, {0.05f, 0.0, 0.5}};
    for (const auto& [hz, width_hz, want] : cases) {
        object_data_header(o, 0)->hz_per_point[1] = hz;
        // Clearing the requests restarts the call numbering, so the failure list has to go too or
        // call 2 would fail again. The traces of the previous run are removed so that each run
        // starts from the spectrum alone.
        g_requests.clear();
        g_fail_calls.clear();
        while (o->data_set_count > 1) remove_last_data_set(o);
        ASSERT_EQ(fit_pattern_regions(&s(), o, p.get(), 2, 0.8, width_hz, 20.0, 1, 0, &fit), 0);
        ASSERT_FALSE(g_requests.empty());
        EXPECT_DOUBLE_EQ(g_requests[0].width, want) << hz;
    }
}

TEST_F(PatternDeconvolutionTest, LineShapeFitsGiveVolumesInTheRatioOfTheLines) {
    ViewerObject* o = mixture();
    // Null takes the double out and brings the real line fit back, so the volumes below come from
    // the synthetic data.
    peak_fit_1d_set(nullptr);
    std::unique_ptr<Pattern, PatternFree> p(
        pattern(o, "combined", {{{491.0, 511.0}, "TSP"}, {{291.0, 341.0}, "mix"}}));
    PatternFit fit;
    ASSERT_EQ(fit_pattern_regions(&s(), o, p.get(), 2, 0.8, 6.0, 20.0, 0, 0, &fit), 0);
    EXPECT_EQ(fit.failed, (std::vector<int>{0, 0}));
    ASSERT_EQ(fit.volumes.size(), 4u);
    // Equal widths and shapes: the volumes follow the heights 1e5, 4e4, 4e4,
    // 6e4 (within what the cut-off line tails of a region allow).
    EXPECT_GT(fit.volumes[0], 0.0);
    // The expected ratios are those of the heights, for example 4e4 / 1e5 = 0.4. Ratios are
    // compared because the absolute volume depends on the fit's own scale.
    EXPECT_NEAR(fit.volumes[1] / fit.volumes[0], 0.4, 0.05);
    EXPECT_NEAR(fit.volumes[2] / fit.volumes[0], 0.4, 0.05);
    EXPECT_NEAR(fit.volumes[3] / fit.volumes[0], 0.6, 0.05);
    // The sum trace holds both regions' lines.
    EXPECT_NEAR(object_data_points(o, 1)[500], object_data_points(o, 0)[500], 0.02 * object_data_points(o, 0)[500]);
    // The data here are about 60000 high, so 2 % allows about 1200 counts between the sum trace
    // and the spectrum.
    EXPECT_NEAR(object_data_points(o, 1)[330], object_data_points(o, 0)[330], 0.02 * object_data_points(o, 0)[330]);
}

// The second box, 600 to 700, holds no picked peak; the nearest ones are at 331 and 800. All
// regions are checked before the first fit, so even the good TSP box is not fitted and no trace is
// added.
TEST_F(PatternDeconvolutionTest, RegionWithoutPeaksStopsBeforeAnyFit) {
    ViewerObject* o = mixture();
    std::unique_ptr<Pattern, PatternFree> p(
        pattern(o, "combined", {{{491.0, 511.0}, "TSP"}, {{600.0, 700.0}, ""}}));
    PatternFit fit;
    // The refusal is a message box that waits for an answer, so the answer has to be queued before
    // the call.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(fit_pattern_regions(&s(), o, p.get(), 2, 0.8, 2.0, 20.0, 1, 0, &fit), -1);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text,
              "At least one reagion of the pattern does not contain\nany picked peaks. Please correct and try again.");
    EXPECT_TRUE(g_requests.empty());
    EXPECT_EQ(o->data_set_count, 1);
}

// Checks two separate limits: one decides whether a region's curves are asked for, the other how
// many data sets are added at the end.
TEST_F(PatternDeconvolutionTest, PerPeakTracesStopNearTheObjectsLimit) {
    ViewerObject* o = mixture();
    // 252 data sets already: the second region's traces would pass 254.
    for (int k = 1; k < 252; ++k) add_data_set(o, kKind1D);
    std::unique_ptr<Pattern, PatternFree> p(pattern(o, "combined", {{{491.0, 511.0}, "TSP"}, {{291.0, 341.0}, ""}}));
    PatternFit fit;
    ASSERT_EQ(fit_pattern_regions(&s(), o, p.get(), 2, 0.8, 2.0, 20.0, 1, 0, &fit), 0);
    // With one peak the first region still fits below the limit; with its three peaks the second
    // does not, and is fitted without curves. Its volumes are still wanted, so the call succeeds.
    EXPECT_EQ(g_had_curves, (std::vector<bool>{true, false}));
    // The sum and the per-peak data sets are added up to 256.
    EXPECT_EQ(o->data_set_count, 256);
    // The sum takes index 252 and peaks 1 to 3 take 253 to 255. The object is then full at 256,
    // and the fourth peak gets no data set of its own.
    EXPECT_STREQ(data_set_name(o, 252), "4 peaks fitted");
    EXPECT_STREQ(data_set_name(o, 255), "peak 3: integral: 1000.0000  lactate");
}

// --- the report ---------------------------------------------------------------------------------

class PatternReportTest : public PatternDeconvolutionTest {
protected:
    // Reference box "TSP" from 0.05 to -0.05 ppm with one peak at 0 ppm,
    // compound box with lactate, lactate, alanine.
    void SetUp() override {
        // The fit result is written by hand after the base set-up, so the report text is checked
        // against chosen numbers and no fit is run.
        PatternDeconvolutionTest::SetUp();
        o_ = mixture();
        int a = 0, b = 0, c = 0;
        // The points are taken from the axis instead of being written down, so that the report,
        // which converts back to ppm, prints exactly 0.050 and -0.050.
        unit_value_to_point_int(object_data_header(o_, 0), 2, 0.05f, &a);
        unit_value_to_point_int(object_data_header(o_, 0), 2, -0.05f, &b);
        unit_value_to_point_int(object_data_header(o_, 0), 2, 0.0f, &c);
        combined_.reset(pattern(o_, "c", {{{double(a), double(b)}, "TSP"}, {{291.0, 341.0}, ""}}));
        fit_.peaks_per_region = {1, 3};
        fit_.first_point = {a, 291};
        fit_.last_point = {b, 341};
        fit_.failed = {0, 0};
        // Centres are one below the w2 of the matching entry in peaks. The vectors from here on
        // run in parallel, one entry per peak, and have to keep the same length and order.
        fit_.centres = {c - 1, 299, 309, 329};
        fit_.peaks = {named_peak(float(c), "TSP"), named_peak(300.0f, "lactate"), named_peak(310.0f, "lactate"),
                      named_peak(330.0f, "alanine")};
        fit_.volumes = {1234.5, 200.0, 300.0, 50.0};
        fit_.volume_errors = {12.3, 1.0, 2.0, 0.5};
    }
    // Builds the text from the fixture's current members, so a test changes fit_ or the data first
    // and calls this afterwards. Region 0 is treated as the reference and region 1 as the
    // compound.
    std::string body() {
        return decon_quantify_report_body(object_data_header(o_, 0), combined_.get(), 1, fit_,
                                          object_data_points(o_, 0), 1000);
    }
    // The object belongs to the viewer state and is only borrowed. The pattern below never enters
    // the pool, so its unique_ptr has to free it.
    ViewerObject* o_ = nullptr;
    std::unique_ptr<Pattern, PatternFree> combined_;
    PatternFit fit_;
};

TEST_F(PatternReportTest, RegionsDetailsAndSumsByName) {
    const std::string text = body();
    const std::string columns = "     region [ppm]    peaks   integral/sum  integral/deconv  name\n";
    // Searching backwards from position 0 can match only at the start, so this tests how the text
    // begins. The reference is measured against itself, which makes both of its shares 100.
    EXPECT_EQ(text.rfind("\nReference:\n" + columns + "0    0.050 - -0.050  1       100.0000      100.0000   TSP\n"
                         "\nCompound:\n" + columns + "1 ",
                         0),
              0u)
        << text;
    // The compound shares: its deconvolved integral 550 of 1234.5.
    char share[32];
    // The three compound volumes add up to 200 + 300 + 50 = 550, and 550 / 1234.5 is printed as
    // 44.5525. The compound box has no name, so nothing follows the share on its line.
    std::snprintf(share, sizeof share, "%9.4f \n", 100.0 * 550.0 / 1234.5);
    EXPECT_NE(text.find(share), std::string::npos) << text;
    EXPECT_NE(text.find("\n\nDetails\n\nreference region 0   0.050 - -0.050 ppm  TSP\n"
                        "peak   0             0.000 ppm  integral = 1234.500  +/- 12.30  TSP\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\ncompound  region 1 "), std::string::npos);
    EXPECT_NE(text.find("integral = 200.000  +/- 1.00  lactate\n"), std::string::npos);
    // One "lactate" line with the sums, one "alanine" line.
    const std::size_t at = text.find("\n\nCompounds\n");
    ASSERT_NE(at, std::string::npos);
    // Cut off here because the detail lines above also contain "lactate" and would spoil the check
    // for a single entry.
    const std::string sums = text.substr(at);
    char lactate[160], alanine[160];
    // Peaks with the same name are merged: 200 + 300 = 500, about 40.502 % of the reference. Their
    // errors are added plainly, 1 + 2 = 3, not as the root of the squares, which would be 2.24.
    std::snprintf(lactate, sizeof lactate, "%-20s integral = %7.3f  +/- %.2f normalized = %3.3f %%\n", "lactate",
                  500.0, 3.0, 100.0 * 500.0 / 1234.5);
    std::snprintf(alanine, sizeof alanine, "%-20s integral = %7.3f  +/- %.2f normalized = %3.3f %%\n", "alanine",
                  50.0, 0.5, 100.0 * 50.0 / 1234.5);
    EXPECT_NE(sums.find(lactate), std::string::npos) << sums;
    EXPECT_NE(sums.find(alanine), std::string::npos) << sums;
    // The first and the last match being the same position means that the name occurs exactly
    // once.
    EXPECT_EQ(sums.find("lactate"), sums.rfind("lactate"));
    EXPECT_NE(sums.find("\nreference region 0 "), std::string::npos);  // each region's line first
}

TEST_F(PatternReportTest, ZeroReferenceTotalsCountAsOneAndFailedFitsAreMarked) {
    // Deconvolved reference total 0: shares relative to 1.0; plain total 0
    // (a flat reference region) the same, no inf or NaN.
    fit_.volumes[0] = 0.0;
    fit_.failed[1] = 1;
    auto* d = dynamic_cast<DataSet1D*>(o_->data_sets[0].record.get());
    // The region's points count from 1 with both ends included, hence the start one lower and the
    // end left out. Zeroing the data makes the plain integral 0 as well as the deconvolved one.
    for (int k = fit_.first_point[0] - 1; k < fit_.last_point[0]; ++k) d->points[static_cast<std::size_t>(k)] = 0;
    const std::string text = body();
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    char share[32];
    // With the total taken as 1 the share is 100 x 550 = 55000.0000. That is longer than the field
    // of 9, which is a minimum width and cuts nothing off.
    std::snprintf(share, sizeof share, "%9.4f \n", 100.0 * 550.0);
    EXPECT_NE(text.find(share), std::string::npos) << text;
    EXPECT_NE(text.find("0    0.050 - -0.050  1         0.0000        0.0000   TSP\n"), std::string::npos)
        << "plain share of a flat region";
    EXPECT_NE(text.find("ppm (fit failed)\n"), std::string::npos) << text;
    // Only region 1 is marked as failed, so the heading of the TSP reference must stay without the
    // mark.
    EXPECT_EQ(text.find("ppm (fit failed)  TSP"), std::string::npos);
}

// --- the command -------------------------------------------------------------------------------

TEST_F(PatternDeconvolutionTest, CommandQuantifiesSelectedPoolPatterns) {
    // Runs the whole command from its menu entry, with two pool patterns chosen by list row and
    // each form accepted as it comes up.
    ViewerObject* o = mixture();
    // A copy is needed since the command swaps the peak list while it works, and a kept pointer
    // could go stale.
    const std::vector<PeakRecord> before(peak_list(o, 0), peak_list(o, 0) + peak_count(o, 0));
    ASSERT_EQ(pattern_pool_add(pattern(o, "reference", {{{400.0, 420.0}, "old"}})), 1);
    ASSERT_EQ(pattern_pool_add(pattern(o, "tsp", {{{491.0, 511.0}, "TSP"}})), 1);
    ASSERT_EQ(pattern_pool_add(pattern(o, "mix", {{{291.0, 341.0}, "mix"}})), 1);
    settings_save("absolute_concentration", "%d %F %F %d %F %F %d", 1, 100.0, 20.0, 1, 100.0, 40.0, 1);
    std::string first_title;
    // The steps are used up in the order in which the command opens its boxes and forms. The old
    // "reference" is already gone when the first list appears, so "tsp" is row 0; it stays in the
    // pool, which leaves "mix" at row 1 for the compound.
    plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_answer(plat::BoxResult::Yes),
                       forms_test::check([&](DialogRecord* d) { first_title = forms_test::title(d); }), pick(1, 1),
                       ok(), plat::step_click_line(0), ok(),  // reference: "tsp"
                       pick(1, 1), ok(), plat::step_click_line(1), ok(),  // compound: "mix"
                       ok(),                                              // line-fit settings
                       ok(),                                              // absolute concentration
                       plat::step_close()});
    ASSERT_TRUE(run_entry("guided pattern deconvolution (1D)", rec_));

    ASSERT_GE(shown().size(), 2u);
    EXPECT_EQ(shown()[0].text, "A 1D NMR spectrum is already loaded.\nDo you want to use it for deconvolution?");
    EXPECT_EQ(shown()[1].text, "Use already picked peaks ? ");
    EXPECT_EQ(first_title, "define reference region");
    EXPECT_EQ(pattern_pool_count(), 2);  // the old "reference" is gone
    ASSERT_EQ(g_requests.size(), 2u);
    EXPECT_EQ(g_centres[1], (std::vector<int>{300, 310, 330}));
    const std::string text = report();
    EXPECT_NE(text.find("Deconvolution/Quantifcation of pattern"), std::string::npos);
    EXPECT_NE(text.find(kDeconQuantifyResultFile), std::string::npos);
    EXPECT_NE(text.find("  1       100.0000      100.0000   TSP\n"), std::string::npos) << text;
    // The double gives 1000 per peak, so the compound has 3000 against 1000 for the reference.
    // With equal molecular weights and proton counts that is 3 x 20 mg = 60 mg, and 60 / 40 mg of
    // sample = 150 %.
    EXPECT_NE(text.find("\n\nAbsolute quantification: 60.000 mg\nconcentration          : 150.000 %\n"),
              std::string::npos)
        << text;
    int choice = -1;
    // The choice made in the reference form is stored, so it can be offered again on the next run.
    ASSERT_EQ(settings_load("guide_decon_sel_ref_pat", "%d", &choice), 0);
    EXPECT_EQ(choice, 1);
    // The list is back; the traces stay.
    ASSERT_EQ(peak_count(o, 0), static_cast<int>(before.size()));
    EXPECT_EQ(peak_list(o, 0)[3].w2, before[3].w2);
    EXPECT_EQ(o->data_set_count, 6);
    // The command has to release its guard on the way out; a state other than 0 would leave it
    // marked as running.
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(PatternDeconvolutionTest, AReferenceNamedCompoundOutlivesThePoolClearing) {
    // A pattern left as "compound" by an earlier run, chosen as reference.
    ViewerObject* o = mixture();
    // The command clears old patterns of this name before it builds its own compound, so the
    // chosen reference has to survive without its pool entry.
    ASSERT_EQ(pattern_pool_add(pattern(o, "compound", {{{491.0, 511.0}, "TSP"}})), 1);
    ASSERT_EQ(pattern_pool_add(pattern(o, "mix", {{{291.0, 341.0}, "mix"}})), 1);
    ASSERT_EQ(pattern_pool_add(pattern(o, "other", {{{600.0, 700.0}, ""}})), 1);
    settings_save("absolute_concentration", "%d %F %F %d %F %F %d", 0, 100.0, 20.0, 1, 100.0, 40.0, 1);
    // Both list clicks take row 0: first "compound" itself, then "mix", which has moved up once
    // "compound" is gone. The amount form is still shown with the calculation switched off, hence
    // the extra ok.
    plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_answer(plat::BoxResult::Yes), pick(1, 1),
                       ok(), plat::step_click_line(0), ok(), pick(1, 1), ok(), plat::step_click_line(0), ok(), ok(),
                       ok(), plat::step_close()});
    guided_pattern_deconvolution(&s());
    EXPECT_EQ(pattern_pool_count(), 2);
    ASSERT_EQ(g_centres.size(), 2u);
    // The reference region is still fitted around TSP, which shows that its boxes outlived the
    // removal from the pool.
    EXPECT_EQ(g_centres[0], (std::vector<int>{500}));
    EXPECT_NE(report().find("  1       100.0000      100.0000   TSP\n"), std::string::npos);
}

TEST_F(PatternDeconvolutionTest, CancelledAmountFormSwitchesTheCalculationOff) {
    ViewerObject* o = mixture();
    ASSERT_EQ(pattern_pool_add(pattern(o, "tsp", {{{491.0, 511.0}, "TSP"}})), 1);
    ASSERT_EQ(pattern_pool_add(pattern(o, "mix", {{{291.0, 341.0}, "mix"}})), 1);
    // The switch is stored as 1 beforehand, so the 0 read at the end can only come from the
    // cancelled form.
    settings_save("absolute_concentration", "%d %F %F %d %F %F %d", 1, 100.0, 20.0, 1, 100.0, 40.0, 1);
    plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_answer(plat::BoxResult::Yes), pick(1, 1),
                       ok(), plat::step_click_line(0), ok(), pick(1, 1), ok(), plat::step_click_line(1), ok(), ok(),
                       form_layout::cancel(), plat::step_close()});
    guided_pattern_deconvolution(&s());
    EXPECT_EQ(report().find("Absolute quantification"), std::string::npos);
    int calculate = -1;
    double a, b, c, e;
    int n1, n2;
    // The format has to match the one used for saving, field by field; the other six values are
    // read only to satisfy it.
    ASSERT_EQ(settings_load("absolute_concentration", "%d %F %F %d %F %F %d", &calculate, &a, &b, &n1, &c, &e, &n2),
              0);
    EXPECT_EQ(calculate, 0);
}

TEST_F(PatternDeconvolutionTest, PickingAnewDetachesTheListAndPutsItBack) {
    ViewerObject* o = mixture();
    const int n = peak_count(o, 0);
    ASSERT_EQ(pattern_pool_add(pattern(o, "tsp", {{{491.0, 511.0}, "TSP"}})), 1);
    ASSERT_EQ(pattern_pool_add(pattern(o, "mix", {{{291.0, 341.0}, "mix"}})), 1);
    // Static because the message hook is a plain function pointer, so its lambda may not capture a
    // local variable. It is cleared next in case the test is repeated within one process.
    static std::vector<std::string> lines;
    lines.clear();
    const MessageOutput out{nullptr, nullptr, [](const char* text) { lines.emplace_back(text); }};
    message_output_set(&out);
    std::vector<int> counts;
    // Queues a look at the peak count and then the right click that ends picking, so the count is
    // taken while the command is still waiting for peaks.
    auto end_picking = [&] {
        queue([&, o](const plat::ScriptContext&) { counts.push_back(peak_count(o, 0)); });
        press(120, 300, plat::kButtonRight);
        release(120, 300, plat::kButtonRight);
    };
    // Forms and mouse input share one sequence, so the pushes and the end_picking calls have to
    // follow the order of the command: reference form and list, picking, compound form and list,
    // picking again.
    plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_answer(plat::BoxResult::No), pick(1, 1),
                       ok(), plat::step_click_line(0), ok()});
    end_picking();
    plat::script_push({pick(1, 1), ok(), plat::step_click_line(1), ok()});
    end_picking();
    // Nothing was picked in either region, so after the line-fit form the command meets the
    // message about regions without peaks and stops there.
    plat::script_push({ok(), plat::step_answer(plat::BoxResult::Ok)});
    guided_pattern_deconvolution(&s());
    auto shown_line = [](const char* text) {
        return std::any_of(lines.begin(), lines.end(), [text](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(shown_line("pick all peaks in reference region"));
    EXPECT_TRUE(shown_line("pick all peaks in compound region"));
    EXPECT_EQ(counts, (std::vector<int>{0, 0}));  // detached while picking
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text,
              "At least one reagion of the pattern does not contain\nany picked peaks. Please correct and try again.");
    EXPECT_FALSE(report_exists());
    // The user's list comes back although the command ended early.
    EXPECT_EQ(peak_count(o, 0), n);
    EXPECT_TRUE(g_requests.empty());
}

TEST_F(PatternDeconvolutionTest, EmptyOrMissingPatternsEndTheCommand) {
    ViewerObject* o = mixture();
    const int n = peak_count(o, 0);
    // A selected empty pattern sends the user to the definition, whose
    // cancelled description form ends the command.
    ASSERT_EQ(pattern_pool_add(pattern(o, "empty", {})), 1);
    std::string title;
    // No list row is clicked, since the pool holds a single pattern. The answer in the middle
    // belongs to the message about the empty pattern, and the check then reads the title of the
    // definition form before it is cancelled.
    plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_answer(plat::BoxResult::Yes), pick(1, 1),
                       ok(), plat::step_answer(plat::BoxResult::Ok),
                       forms_test::check([&](DialogRecord* d) { title = forms_test::title(d); }),
                       form_layout::cancel()});
    guided_pattern_deconvolution(&s());
    bool told = false;
    for (const plat::ShownRecord& r : shown()) told |= r.text == "The selected pattern is empty.\nPlease define by hand";
    EXPECT_TRUE(told);
    EXPECT_EQ(title, "Define reference region (pattern)");
    EXPECT_TRUE(g_requests.empty());
    EXPECT_EQ(peak_count(o, 0), n);

    // With one pattern left the compound call asks no form and goes to the
    // definition at once.
    pattern_pool_clear();
    ASSERT_EQ(pattern_pool_add(pattern(o, "tsp", {{{491.0, 511.0}, "TSP"}})), 1);
    // Emptied so that the title left by the first run cannot pass for the second one.
    title.clear();
    plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_answer(plat::BoxResult::Yes), pick(1, 1),
                       ok(), forms_test::check([&](DialogRecord* d) { title = forms_test::title(d); }),
                       form_layout::cancel()});
    guided_pattern_deconvolution(&s());
    EXPECT_EQ(title, "Define compound region (pattern)");
    EXPECT_FALSE(report_exists());
    EXPECT_EQ(peak_count(o, 0), n);
    EXPECT_EQ(s().command_state, 0);

    // A pattern drawn without boxes is refused and leaves the pool.
    pattern_pool_clear();
    // With an empty pool there is no choice between pool and definition, so the script goes
    // straight to the description form. The right click that follows ends the drawing before a box
    // exists.
    plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_answer(plat::BoxResult::Yes), ok()});
    press(200, 200, plat::kButtonRight);
    release(200, 200, plat::kButtonRight);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    guided_pattern_deconvolution(&s());
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "Pattern reference is empty");
    EXPECT_EQ(pattern_pool_count(), 0);
    // The refused pattern has to leave the object as well as the pool, or the object would keep a
    // reference to it.
    EXPECT_TRUE(o->patterns.empty());
    EXPECT_EQ(peak_count(o, 0), n);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(PatternDeconvolutionTest, WithoutA1dSpectrumTheLoaderRuns) {
    // The window holds only a 2D object, so the command finds no 1D spectrum to offer and asks for
    // one to be loaded.
    ViewerObject* o = add(kKind2D, 1);
    levels_2d(o, 0, 16, 16, 100);
    // The loader's data selection needs the data-tree search of the start-up
    // services; the tables are put back afterwards.
    const FormDataServices old_forms = form_data_services();
    const NumericsServices old_numerics = numerics_services_registered();
    vuvod_register_services();
    // The message, the loader's data-tree selection (cancelled), and the
    // refusal of the 2D object.
    std::string selection;
    // The loader's form is only looked at and then cancelled. The command goes on with the 2D
    // object that is still there and refuses it, which needs the last answer.
    plat::script_push({plat::step_answer(plat::BoxResult::Ok),
                       plat::step_run([&selection](const plat::ScriptContext& c) { selection = c.title; }),
                       plat::step_click("Cancel"), plat::step_answer(plat::BoxResult::Ok)});
    guided_pattern_deconvolution(&s());
    EXPECT_EQ(selection, "Enter the file name");
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[0].text, "Please load a 1D NMR spectrum for deconvolution");
    EXPECT_EQ(shown()[1].text, "This command can only be applied to 1D NMR data");
    EXPECT_TRUE(g_requests.empty());
    EXPECT_EQ(o->data_set_count, 1);
    EXPECT_EQ(s().command_state, 0);
    // The service tables are shared by the whole process, so later tests would otherwise run with
    // the start-up services registered here.
    form_data_services_register(old_forms);
    numerics_services_register(old_numerics);
}

TEST_F(PatternDeconvolutionTest, ShowLastEntryIsInTheAnalysisMenu) {
    bool found = false;
    for (MenuEntry* e = peak_analysis_menu(); e != nullptr && e->label != nullptr; ++e)
        if (std::strcmp(e->label, "show last pattern deconvolution") == 0) {
            found = true;
            // The help text is compared exactly, including its leading blank.
            EXPECT_STREQ(e->help, " the latest pattern deconvolution report is shown");
        }
    EXPECT_TRUE(found);
}

}  // namespace
