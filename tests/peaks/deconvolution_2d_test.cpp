// 2D deconvolution: the fit of the picked peaks of the shown region, the
// volumes in the records, the derived data sets and the report.
#include "peaks/deconvolution_2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "data/region.h"
#include "peaks/deconvolution_fixture.h"
#include "peaks/fit_adapter_2d.h"
#include "peaks/peak_pick_fixture.h"
#include "tools/Viewer_preparation.h"
#include "toolkit/WReport.h"
#include "toolkit/settings_store.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

// object_2d() fills it and resident_double() reads it when the command asks for the data, so it
// must be set before deconvolve_2d() runs.
std::vector<std::int32_t> g_points;  // what the full-data double makes resident

// Sizes the matrix for two data sets of equal size: the measured points first, the fitted data
// behind them. With 256 x 256 points that is 131072 cells, and the fitted half starts at index
// 65536. A record that is not 2D gives -1.
int resident_double(ViewerObject* object) {
    auto* d = dynamic_cast<DataSet2D*>(object->data_sets[0].record.get());
    if (d == nullptr) return -1;
    d->matrix.assign(2 * g_points.size(), 77);  // the second half must be zeroed by the command
    std::copy(g_points.begin(), g_points.end(), d->matrix.begin());
    return 0;
}

// What the fit double was given, and what it answers.
struct FitCall {
    // Stays 0 until the double is called, which is how the tests show that no fit was started.
    int npeaks = 0;
    // Two values per peak, row then column, in whole points.
    std::vector<std::int32_t> positions;
    double half[2] = {0, 0};
    Region region{};
    int algorithm = -1;
    bool per_peak = false;
    double margin = 0.0;
};
FitCall g_call;
// A negative value makes the double return at once, with no output array written.
int g_fit_result = 0;
bool g_zero_volumes = false;

// Stands in for the fit: it records its arguments in g_call and answers with fixed numbers, so a
// test can work out by hand what the command must store. The arrays are copied because the
// caller's pointers need not outlive the call.
int fit_double(const SpectrumHeader&, const std::int32_t*, const std::int32_t* positions, int npeaks,
               const double half_widths[2], Region* region, int, double, double* params, std::int32_t*,
               std::int32_t* peak_matrices, double* volumes, double* volume_errors, double* param_errors,
               double margin, int algorithm) {
    g_call.npeaks = npeaks;
    g_call.positions.assign(positions, positions + 2 * npeaks);
    g_call.half[0] = half_widths[0];
    g_call.half[1] = half_widths[1];
    g_call.region = *region;
    g_call.algorithm = algorithm;
    // The command passes null here when it wants no separate matrix for each peak.
    g_call.per_peak = peak_matrices != nullptr;
    g_call.margin = margin;
    if (g_fit_result < 0) return g_fit_result;
    for (int k = 0; k < npeaks; ++k) {
        // Five parameters per peak: row, column, height and the two half widths. The start
        // positions are handed back unchanged.
        params[5 * k] = positions[2 * k];
        params[5 * k + 1] = positions[2 * k + 1];
        params[5 * k + 2] = 1000.0 * (k + 1);
        params[5 * k + 3] = params[5 * k + 4] = 2.0;
        for (int j = 0; j < 5; ++j) param_errors[5 * k + j] = 0.01;
        // Peak k gets the volume 10 (k + 1) with the error 0.5, so the first fitted peak has a
        // relative error of 0.5 / 10 = 0.05.
        volumes[k] = g_zero_volumes ? 0.0 : 10.0 * (k + 1);
        volume_errors[k] = 0.5;
    }
    return 0;
}

// Runs the command against a scripted user interface. A test builds its object, saves the start
// values, queues one script step for each expected dialog, and only then calls deconvolve_2d().
// The fit itself is real unless the test installs fit_double.
class Deconvolution2dTest : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        prep_ensure_full_data_set_run(&resident_double);
        // The recorded call and the switches are globals that outlive a test, so each test starts
        // from fresh values.
        g_call = FitCall{};
        g_fit_result = 0;
        g_zero_volumes = false;
    }
    void TearDown() override {
        // Null takes the double out again; otherwise a later test that needs the real fit would
        // get the fixed answers.
        peak_fit_2d_set(nullptr);
        prep_ensure_full_data_set_run(nullptr);
        MouseWindowTest::TearDown();
    }

    // A 2D NMR object showing rows r0..r1 and columns c0..c1 of a written
    // 256 x 256 data set (NC_proc 1, 15.625 Hz per point) with the peaks.
    ViewerObject* object_2d(const std::vector<std::int32_t>& points, const std::vector<PeakRecord>& peaks,
                            Region shown) {
        g_points = points;
        SpectrumHeader h{};
        // The data set goes through real files so that the header read back carries the scaling
        // and the frequencies the command works with: 400 MHz x 10 ppm / 256 points = 15.625 Hz
        // per point.
        EXPECT_FALSE(decon_test::write_matrix(dir_.path(), 256, 256, points, 400.0, 1, &h).empty());
        ViewerObject* o = add(kKind2D, 1);
        levels_2d(o, 0, 256, 256, 1000);
        *object_data_header(o, 0) = h;
        *object_data_region(o, 0) = shown;
        set_peak_list(o, 0, peaks);
        return o;
    }
    static PeakRecord peak_at(double w1, double w2, const char* name = "") {
        PeakRecord p{};
        p.w1 = static_cast<float>(w1);
        p.w2 = static_cast<float>(w2);
        // A marker no fit here produces: a record that still holds -7 was not touched by the
        // command.
        p.volume = -7.0;
        std::snprintf(p.name, sizeof p.name, "%s", name);
        return p;
    }
    void widths_in_points(double w1, double w2, int algorithm = 0) {
        // The settings hold half widths in Hz, the tests think in points: 2 points are saved as
        // 31.25. The leading 1 goes with "function: gauss" in the report. A failed ASSERT leaves
        // only this helper, not the calling test.
        ASSERT_EQ(settings_save("linefit_2d_par", "%d %F %F %d", 1, w1 * 15.625, w2 * 15.625, algorithm), 0);
    }
    // Script steps are used up in the order they are pushed, so this one has to be queued before
    // the step for the report window or a message box.
    void confirm_form() { plat::script_push(plat::step_click("OK")); }
    void expect_report_window() {
        // This step only looks at the title and leaves the window open; the step pushed after it
        // does the closing.
        plat::script_push(plat::step_run([](const plat::ScriptContext& c) { EXPECT_EQ(c.title, "File Display"); }));
        plat::script_push(plat::step_close());
    }
    // Goes through all objects, since the derived data sets need not sit in the object that was
    // fitted. The source comes first when it was the first one added.
    std::vector<std::string> data_set_names() {
        std::vector<std::string> out;
        for (int k = 0; k < s().object_count; ++k) {
            ViewerObject* o = s().objects[k].get();
            for (int i = 0; i < o->data_set_count; ++i) out.emplace_back(object_data_header(o, i)->path);
        }
        return out;
    }
    std::string report() {
        char path[1024];
        EXPECT_EQ(session_file_path(path, sizeof path, kDeconvolution2dReport), 0);
        // If no report was written the stream does not open and the result is an empty string,
        // which the failure test relies on.
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(Deconvolution2dTest, FitsGaussPeaksIntoVolumesDerivedDataAndReport) {
    const std::vector<decon_test::GaussPeak2d> truth = {{101, 121, 1.0e6, 2.0, 3.0}, {109, 131, 6.0e5, 2.5, 2.0}};
    ViewerObject* o = object_2d(decon_test::gauss_matrix(256, 256, truth),
                                {peak_at(101, 121, "A"), peak_at(109, 131)}, Region{90, 120, 110, 145});
    // The start widths differ from the true ones (2.0 x 3.0 and 2.5 x 2.0), so the right volumes
    // can only come from a fit that has converged.
    widths_in_points(2.2, 2.8);
    confirm_form();
    expect_report_window();
    ASSERT_EQ(deconvolve_2d(rec_, o, 0, 0), 0);

    const PeakRecord* p = peak_list(o, 0);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const auto& t = truth[static_cast<std::size_t>(k)];
        // A Gauss line of half width w has the area w sqrt(pi / ln 2), so two axes give height x
        // pi w1 w2 / ln 2. The factor 2 is 2^NC_proc. For the first peak: 2 x 1.0e6 x pi x 6 /
        // 0.6931 = about 5.44e7.
        const double expected = 2.0 * t.height * std::numbers::pi * t.w1 * t.w2 / std::log(2.0);
        EXPECT_NEAR(p[k].volume, expected, 0.01 * expected);
        // The quality holds the relative volume error; a negative value would mean that it could
        // not be determined.
        EXPECT_GE(p[k].quality, 0.0);
        EXPECT_LT(p[k].quality, 0.01);
    }
    const std::vector<std::string> names = data_set_names();
    // The source, the fitted sum and one data set for each of the two peaks.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[1], "fitted 2D data");
    EXPECT_EQ(names[2].rfind("peak 1  I = ", 0), 0u);
    // The peak's own label closes the name; the second peak has none, so only the start of its
    // name is checked.
    EXPECT_EQ(names[2].substr(names[2].size() - 3), "  A");
    EXPECT_EQ(names[3].rfind("peak 2  I = ", 0), 0u);
    // Derived data sets must show the same part of the spectrum as their source, or they could not
    // be compared point by point.
    for (int k = 0; k < s().object_count; ++k) {
        ViewerObject* obj = s().objects[k].get();
        for (int i = 0; i < obj->data_set_count; ++i) {
            const Region* r = object_data_region(obj, i);
            EXPECT_EQ(r->first_row, 90);
            EXPECT_EQ(r->last_col, 145);
        }
    }
    const std::string text = report();
    EXPECT_NE(text.find("! TITLE"), std::string::npos);
    EXPECT_NE(text.find("2 peaks in region w1 = "), std::string::npos);
    EXPECT_NE(text.find(" ppm   w2 = "), std::string::npos);
    EXPECT_NE(text.find("function: gauss\nError estimates are given in parenthesis\n\n"), std::string::npos);
    EXPECT_NE(text.find("peak      shifts                             intensity         integral          HWH (Hz)"),
              std::string::npos);
    // Intensities and integrals are relative to the largest.
    EXPECT_NE(text.find("   1.000 ("), std::string::npos);
}

// The three rows bracket the limit: 10.0 is out, 10.5 is in and 246.5 is out. That agrees with a
// margin of 5 half widths of 2 points, 10 points, at both ends of the 256 rows.
TEST_F(Deconvolution2dTest, PeaksNearerTheEdgeThanTheMarginAreLeftOut) {
    peak_fit_2d_set(&fit_double);
    ViewerObject* o = object_2d(std::vector<std::int32_t>(256 * 256, 5),
                                {peak_at(10.0, 50), peak_at(10.5, 60), peak_at(246.5, 70)}, Region{1, 256, 1, 256});
    widths_in_points(2.0, 2.0);
    confirm_form();
    expect_report_window();
    ASSERT_EQ(deconvolve_2d(rec_, o, 0, 0), 0);
    ASSERT_EQ(g_call.npeaks, 1);
    // The fit starts from whole points, so row 10.5 arrives as 10.
    EXPECT_EQ(g_call.positions, (std::vector<std::int32_t>{10, 60}));
    EXPECT_DOUBLE_EQ(g_call.half[0], 2.0);
    EXPECT_DOUBLE_EQ(g_call.margin, 5.0);
    EXPECT_EQ(g_call.algorithm, 0);
    // The fit region: the shown one widened by the margins, clamped.
    EXPECT_EQ(g_call.region.first_row, 1);
    EXPECT_EQ(g_call.region.last_col, 256);
    // The peak left out keeps its old volume, and the results must land in the record with index
    // 1, although that peak was number 0 in the fit.
    EXPECT_EQ(peak_list(o, 0)[0].volume, -7.0);
    EXPECT_DOUBLE_EQ(peak_list(o, 0)[1].volume, 20.0);  // fitted 10 x 2^NC_proc
    // 0.5 / 10: the scaling by 2^NC_proc cancels out of the relative error.
    EXPECT_FLOAT_EQ(peak_list(o, 0)[1].quality, 0.05f);
    // The fitted-data half was zeroed before the fit.
    auto* d = dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
    // The double writes no fitted data, so the filler 77 can only have been replaced by the
    // command itself.
    EXPECT_EQ(d->matrix[256 * 256], 0);

    // A volume of 0 leaves the relative error undetermined (-1), not NaN;
    // a start width of 0 Hz starts from half a point.
    g_zero_volumes = true;
    // The first width is the 0 Hz case; the second, 31.25 Hz, is 2 points as before.
    ASSERT_EQ(settings_save("linefit_2d_par", "%d %F %F %d", 1, 0.0, 31.25, 0), 0);
    confirm_form();
    expect_report_window();
    ASSERT_EQ(deconvolve_2d(rec_, o, 0, 0), 0);
    EXPECT_EQ(peak_list(o, 0)[1].quality, -1.0f);
    EXPECT_DOUBLE_EQ(g_call.half[0], 0.5);
}

// Pins two limits from both sides: separate peak matrices are made for 19 peaks but not for 20,
// and of 513 peaks only 512 are fitted.
TEST_F(Deconvolution2dTest, PeakCountsDecideWhatIsFittedAndShown) {
    peak_fit_2d_set(&fit_double);
    struct Case {
        int peaks, fitted;
        bool per_peak;
    };
    for (const Case c : {Case{19, 19, true}, Case{20, 20, false}, Case{513, 512, false}}) {
        SCOPED_TRACE(c.peaks);
        std::vector<PeakRecord> list;
        // A grid with 25 peaks to a row, 5 points apart. The last of 513 peaks (k = 512) lies at
        // row 130, column 90, so with half widths of 1 point none is lost at the edges.
        for (int k = 0; k < c.peaks; ++k) list.push_back(peak_at(30 + k / 25 * 5, 30 + k % 25 * 5));
        ViewerObject* o = object_2d(std::vector<std::int32_t>(256 * 256, 5), list, Region{20, 240, 20, 240});
        // Taken after the new source was added, because objects from earlier rounds stay and the
        // total keeps growing.
        const int before = static_cast<int>(data_set_names().size());
        widths_in_points(1.0, 1.0);
        confirm_form();
        expect_report_window();
        ASSERT_EQ(deconvolve_2d(rec_, o, 0, 0), 0);
        EXPECT_EQ(g_call.npeaks, c.fitted);
        EXPECT_EQ(g_call.per_peak, c.per_peak);
        const int added = static_cast<int>(data_set_names().size()) - before;
        // The fitted sum is always added: 19 peaks give 1 + 19 = 20 new data sets, 20 and 513
        // peaks give 1.
        EXPECT_EQ(added, 1 + (c.per_peak ? c.peaks : 0));
    }
}

TEST_F(Deconvolution2dTest, AlgorithmOneGivesTwoSecondsPerPeak) {
    peak_fit_2d_set(&fit_double);
    for (int n : {3, 6}) {
        std::vector<PeakRecord> list;
        for (int k = 0; k < n; ++k) list.push_back(peak_at(50 + 10 * k, 60));
        ViewerObject* o = object_2d(std::vector<std::int32_t>(256 * 256, 5), list, Region{20, 240, 20, 240});
        widths_in_points(1.0, 1.0, 1);
        confirm_form();
        expect_report_window();
        ASSERT_EQ(deconvolve_2d(rec_, o, 0, 0), 0);
        // The argument carries the time limit in seconds instead of the 1 from the settings: 6 for
        // 3 peaks, 12 for 6.
        EXPECT_EQ(g_call.algorithm, 2 * n);
    }
}

struct ProgressCall {
    std::string text;
    int i, n;
};
std::vector<ProgressCall> g_progress_2d;
// A null text is stored as an empty string, since a std::string must not be built from a null
// pointer.
void progress_2d(const char* text, int i, int n) { g_progress_2d.push_back({text != nullptr ? text : "", i, n}); }

TEST_F(Deconvolution2dTest, BlockFitOfSixPeaksShowsItsProgressWindow) {
    // The real fit, algorithm 1: 3 peaks run with a 6 s limit and no
    // window, 6 peaks with 12 s and the window opened and closed.
    for (int n : {3, 6}) {
        SCOPED_TRACE(n);
        std::vector<decon_test::GaussPeak2d> truth;
        std::vector<PeakRecord> list;
        for (int k = 0; k < n; ++k) {
            // Each peak is 25 rows and 20 columns from the next, many times the half width of 2,
            // so the lines hardly overlap. The sixth one, at (185, 170), is still well inside the
            // shown region.
            truth.push_back({60.0 + 25 * k, 70.0 + 20 * k, 5.0e5 + 1.0e5 * k, 2.0, 2.0});
            list.push_back(peak_at(60 + 25 * k, 70 + 20 * k));
        }
        ViewerObject* o = object_2d(decon_test::gauss_matrix(256, 256, truth), list, Region{40, 220, 40, 200});
        widths_in_points(2.0, 2.0, 1);
        confirm_form();
        expect_report_window();
        g_progress_2d.clear();
        show_progress_observer_set(&progress_2d);
        const int result = deconvolve_2d(rec_, o, 0, 0);
        // The observer is taken out before the result is asserted; a failing ASSERT returns at
        // once and would leave it installed for later tests.
        show_progress_observer_set(nullptr);
        ASSERT_EQ(result, 0);
        std::vector<ProgressCall> window;
        // Only calls with the total 12, the time limit in seconds for 6 peaks, belong to this
        // window; the fit may report other progress with other totals.
        for (const ProgressCall& c : g_progress_2d)
            if (c.n == 12) window.push_back(c);
        if (n == 3) {
            EXPECT_TRUE(g_progress_2d.empty());
            continue;
        }
        ASSERT_GE(window.size(), 2u);
        EXPECT_EQ(window.front().text, "2D deconvolution in progress");
        EXPECT_EQ(window.front().i, 0);
        EXPECT_EQ(window.back().i, 12);  // closed
        for (int k = 0; k < n; ++k) EXPECT_GT(peak_list(o, 0)[k].volume, 0.0) << k;
    }
}

TEST_F(Deconvolution2dTest, UnwritableReportLeavesTheResults) {
    peak_fit_2d_set(&fit_double);
    ViewerObject* o = object_2d(std::vector<std::int32_t>(256 * 256, 5), {peak_at(101, 121)}, Region{90, 120, 110, 145});
    char path[1024];
    ASSERT_EQ(session_file_path(path, sizeof path, kDeconvolution2dReport), 0);
    // A path that is a folder cannot be opened as a file for writing, whatever the user's rights
    // are.
    std::filesystem::create_directories(path);  // a folder where the report should go
    widths_in_points(2.0, 2.0);
    confirm_form();
    // A message box takes the place of the report window here, so its answer is queued instead.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    ASSERT_EQ(deconvolve_2d(rec_, o, 0, 0), 0);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, std::string(path) + " could not be opened for write access");
    EXPECT_DOUBLE_EQ(peak_list(o, 0)[0].volume, 10.0 * 2.0);  // x 2^NC_proc
    // The source counts as well: 1 + 1 + 1.
    EXPECT_EQ(data_set_names().size(), 3u);  // the fitted data and the one peak
}

TEST_F(Deconvolution2dTest, NoPeakCancelAndFailuresChangeNothing) {
    peak_fit_2d_set(&fit_double);
    // The only peak, at (200, 200), lies outside the shown rows and columns 20 to 100.
    ViewerObject* o = object_2d(std::vector<std::int32_t>(256 * 256, 5), {peak_at(200, 200)}, Region{20, 100, 20, 100});
    widths_in_points(1.0, 1.0);
    confirm_form();
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(deconvolve_2d(rec_, o, 0, 0), -1);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "No picked peaks found in current region");
    // Nothing is queued for this call, and having no peaks counts as success in batch use.
    EXPECT_EQ(deconvolve_2d(rec_, o, 0, 1), 0);  // batch: no message
    EXPECT_EQ(g_call.npeaks, 0);

    plat::script_push(plat::step_click("Cancel"));
    EXPECT_EQ(deconvolve_2d(rec_, o, 0, 0), -1);

    *object_data_region(o, 0) = Region{150, 250, 150, 240};
    struct Failure {
        int code;
        const char* text;
    };
    // Each negative code of the fit has its own message, but the command answers -1 for all of
    // them.
    for (const Failure f : {Failure{-2, "Deconvolution was stopped automatically\ndue to convergence problems."},
                            Failure{-1, "Deconvolution was stopped automatically\ndue to ill conditioned matrices."},
                            Failure{-4, "Deconvolution was stopped due\nto internal problems\n"}}) {
        SCOPED_TRACE(f.code);
        g_fit_result = f.code;
        confirm_form();
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        // Counted before the call, to show that a failed fit adds no derived data set.
        const std::size_t names = data_set_names().size();
        EXPECT_EQ(deconvolve_2d(rec_, o, 0, 0), -1);
        std::string expected = f.text;
        if (expected.back() == '\n') expected.pop_back();  // the box drops a closing line end
        EXPECT_EQ(shown().back().text, expected);
        EXPECT_EQ(peak_list(o, 0)[0].volume, -7.0);
        EXPECT_EQ(data_set_names().size(), names);
        EXPECT_TRUE(report().empty());
    }
}

// A 1D object gets one message box and no fit, and its single data set stays the only one.
TEST_F(Deconvolution2dTest, MenuEntryRefusesOtherObjects) {
    ViewerObject* o = add(kKind1D, 1);
    trace_1d(o, 0, 1024, 1, 1024);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    ASSERT_TRUE(peak_pick_test::run_analysis_entry("2D deconvolution", rec_));
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(g_call.npeaks, 0);
    EXPECT_EQ(data_set_names().size(), 1u);
}

// The header is changed step by step and each check builds on the last: the ratio of the two axis
// widths moves from equal, to a very narrow first axis, to a very wide one.
TEST(Deconvolution2d, BatchWidthsByKindOfSpectrum) {
    SpectrumHeader h{};
    fb_init_2d_plain(&h, nullptr, kDataNmr, 64, 64, 0.0f, 10.0f, 0.0f, 10.0f);
    h.DataTypeCode = kDataNmr;
    double w[2];
    default_widths_2d(&h, w);
    EXPECT_EQ(w[0], 9.0);  // symmetric
    EXPECT_EQ(w[1], 9.0);
    h.width[0] = 0.05f;  // J-resolved: narrow F1
    default_widths_2d(&h, w);
    EXPECT_EQ(w[0], 0.7);
    EXPECT_EQ(w[1], 4.5);
    h.width[0] = 160.0f;  // heteronuclear
    h.low_edge[0] = 0.0f;
    default_widths_2d(&h, w);
    EXPECT_EQ(w[0], 80.0);
    EXPECT_EQ(w[1], 10.0);
}

TEST(Deconvolution2d, ReportCellsMarkErrorsBelowOneThousandth) {
    SpectrumHeader h{};
    fb_init_2d_plain(&h, nullptr, kDataNmr, 100, 100, 0.0f, 10.0f, 0.0f, 10.0f);
    h.DataTypeCode = kDataNmr;
    // The frequencies are set after the header was filled, so fb_derive() has to run again before
    // the shifts are computed.
    h.SF[0] = h.SF[1] = 100.0f;
    fb_derive(&h);
    const Region r{10, 20, 30, 40};
    // Five values per peak. Heights are divided by the largest magnitude, 1000, and keep their
    // sign: 500 prints as 0.500 and -1000 as -1.000.
    const std::vector<double> params = {15, 35, 500, 2, 3, 16, 36, -1000, 2, 3};
    // The height errors are printed as given, not divided by 1000. 0.0009 falls below the last
    // digit shown and becomes "<0.001", while 0.001 itself is still printed as a number.
    const std::vector<double> errors = {0, 0, 0.0009, 0, 0, 0, 0, 0.001, 0, 0};
    const std::vector<double> volumes = {0.5, 1.0}, volume_errors = {0.01, 0.02};
    const std::vector<std::string> labels = {"X1", ""};
    const std::string text = deconvolution_report_2d_text(&h, &r, params, errors, volumes, volume_errors, labels, 0, 2);
    EXPECT_EQ(text.rfind("2 peaks in region w1 = ", 0), 0u);
    EXPECT_NE(text.find("function: lorentz\nError"), std::string::npos);
    EXPECT_NE(text.find("    0.500 (<0.001)"), std::string::npos);
    EXPECT_NE(text.find("   -1.000 ( 0.001)"), std::string::npos);
    EXPECT_NE(text.find("    0.500 ( 0.010)"), std::string::npos);
    EXPECT_NE(text.find("  X1\n"), std::string::npos);
    EXPECT_NE(text.find("  1     "), std::string::npos);
}

}  // namespace
