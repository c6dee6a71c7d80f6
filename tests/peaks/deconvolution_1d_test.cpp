// The 1D deconvolution: the batch run on a synthetic data set, the
// interactive road with its traces and report, the fit failures, and the
// support functions.
#include "peaks/deconvolution_1d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/korv_par_lib.h"
#include "data/region.h"
#include "display/cursor_lib.h"
#include "display/window_lib.h"
#include "numerics/lib_1d_lineshape.h"
#include "peaks/Viewer_peak.h"
#include "peaks/fit_adapter_1d.h"
#include "data/peak_records.h"
#include "forms/forms_fixture.h"
#include "numerics/services.h"
#include "toolkit/WMenu.h"
#include "toolkit/WReport.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/settings_store.h"
#include "patterns/tlist_lib.h"
#include "vuvod/vuvod_select.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

struct Line {
    double index;  // 0-based data index
    double height;
};

// Height of a mixed line at distance d from its centre, with a the height, w the half width at
// half height and f the Lorentz share. Both shapes fall to a / 2 at d = w (1 / (1 + 1), and
// exp(-0.6931472) = 0.5), so w keeps its meaning whatever f is used.
double mixed(double d, double a, double w, double f) {
    const double q = d * d / (w * w);
    return f * a / (1.0 + q) + (1.0 - f) * a * std::exp(-0.6931472 * q);
}

// Mixed lines (fraction 0.9, half width 2.5 points) on seeded noise of +-50.
std::vector<std::int32_t> line_points(int si, const std::vector<Line>& lines, unsigned seed) {
    // The seed fixes the noise, so repeated runs of one build fit the same data.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-50, 50);
    std::vector<std::int32_t> out(static_cast<std::size_t>(si));
    for (int k = 0; k < si; ++k) {
        double v = noise(rng);
        for (const Line& l : lines) v += mixed(k - l.index, l.height, 2.5, 0.9);
        out[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(std::lround(v));
    }
    return out;
}

// The volume of 7.0 is a marker: a test that still finds 7.0 after a run knows that the volume was
// not overwritten. w2 is a 1-based point.
PeakRecord at(float w2, const char* name = "") {
    PeakRecord p{};
    p.w2 = w2;
    p.volume = 7.0;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

// Writes NC_proc into a procs file that has none.
void add_nc_proc(const std::string& procs, int nc) {
    // The whole file is read before it is opened again for writing, since trunc empties it. The
    // new line goes in front of the "##END=" mark; a file without that mark fails the assertion
    // and is left as it was.
    std::ifstream in(procs);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    const std::size_t at = text.find("##END=");
    ASSERT_NE(at, std::string::npos);
    text.insert(at, "##$NC_proc= " + std::to_string(nc) + "\n");
    std::ofstream(procs, std::ios::trunc) << text;
}

// The first two lines lie 9.6 points apart with half widths of 2.5, so their flanks overlap and
// the fit has to separate them. The heights stand as 1 : 0.5 : 0.8.
const std::vector<Line> kLines = {{3000.4, 1e6}, {3010.0, 5e5}, {3030.7, 8e5}};

// The fit's request as last seen, forwarded to the real fit, or failing
// (g_fail for every call, or g_fail_from for the calls from that number on).
PeakFit1dRequest g_seen;
int g_fail = 0;
int g_fail_from = 0;
// Counted before the failure checks, so g_fail_from = 2 lets the first call through and fails the
// second and later ones.
int g_calls = 0;
PeakFit1dFn g_real = nullptr;
// Copies of the arrays behind the request. g_seen copies the pointers alone, and those may no
// longer be valid once the run has returned; read g_seen for its plain values and these vectors
// for the lists.
std::vector<int> g_centres_seen;
std::vector<double> g_starts_seen;  // empty: none given
bool g_fit_zero_volumes = false;  // the fit "succeeds" with volumes of 0
// Stands between the deconvolution and the real fit. It records the request first, so failed calls
// are seen and counted too, then picks one outcome in a fixed order: zero volumes, a forced code,
// failure from a call number on, or the real fit. The zero outcome fills the volumes and their
// errors and leaves the other outputs as it found them.
int recording_fit(const SpectrumHeader& h, const std::int32_t* d, const PeakFit1dRequest& r, const PeakFit1dOutputs& o) {
    g_seen = r;
    g_centres_seen.assign(r.centres, r.centres + r.n);
    g_starts_seen.clear();
    if (r.start_volumes != nullptr) g_starts_seen.assign(r.start_volumes, r.start_volumes + r.n);
    ++g_calls;
    if (g_fit_zero_volumes) {
        for (int k = 0; k < r.n; ++k) o.volumes[k] = o.volume_errors[k] = 0.0;
        return 0;
    }
    if (g_fail != 0) return g_fail;
    if (g_fail_from > 0 && g_calls >= g_fail_from) return -1;
    return g_real(h, d, r, o);
}

std::vector<std::string> g_progress;
// Keeps the texts of progress calls; a call with a null text adds nothing.
void progress_seen(const char* text, int, int) {
    if (text != nullptr) g_progress.emplace_back(text);
}

// Finds a menu entry by its exact label, trailing blank included, and calls its handler with the
// shell and the entry's own argument. The table ends at a null label. An entry without a handler
// is passed over, so false means that nothing was run.
bool run_entry(const char* label, void* shell) {
    for (MenuEntry* e = peak_analysis_menu(); e != nullptr && e->label != nullptr; ++e) {
        if (std::strcmp(e->label, label) != 0 || e->handler == nullptr) continue;
        e->handler(nullptr, shell, reinterpret_cast<void*>(e->argument));
        return true;
    }
    return false;
}

// Fixture for runs on a synthetic spectrum in a test window. SetUp puts recording_fit in place of
// the 1D fit and keeps the function it replaced in g_real; data_set() makes the spectrum; a test
// then scripts the answers to the forms, runs the deconvolution and reads the peak list, the
// traces and g_seen. Answers are pushed before the call, because the run opens its forms itself
// and returns when they are done.
class Deconvolution1dTest : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        // These globals outlive a test, so they are put into a known state here; a forced failure
        // left over would spoil the next test.
        g_fail = 0;
        g_fail_from = 0;
        g_fit_zero_volumes = false;
        g_calls = 0;
        g_progress.clear();
        g_seen = PeakFit1dRequest{};
        // The setter returns the fit that was in place, which recording_fit calls for real
        // results.
        g_real = peak_fit_1d_set(&recording_fit);
        numerics_ = numerics_services_registered();
        peaks_register();
    }
    void TearDown() override {
        // Puts back the services that were registered when SetUp ran, then takes recording_fit out
        // before the window goes down.
        numerics_services_register(numerics_);
        peak_fit_1d_set(nullptr);
        MouseWindowTest::TearDown();
    }
    // A 1D NMR data set of 8192 points over 10 ppm at 400 MHz, NC_proc 2,
    // written as .../1/pdata/1/1r and read back, shown over 2901..3101.
    ViewerObject* data_set(int n = 1) {
        // The order below matters: par_write_reduced makes the parameter files, add_nc_proc then
        // needs the procs file to exist, and fb_read at the end takes the header from what is on
        // disk.
        const std::string path = dir_.path() + "/demo/1/pdata/1/1r";
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        SpectrumHeader h{};
        std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
        h.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
        h.SF[0] = 400.0f;
        h.SI[0] = 8192;
        h.width[0] = 10.0f;
        h.low_edge[0] = 0.0f;
        h.NC_proc = 2;
        const std::vector<std::int32_t> points = line_points(8192, kLines, 7);
        EXPECT_EQ(par_write_reduced(&h), 0);
        add_nc_proc(std::filesystem::path(path).parent_path().string() + "/procs", 2);
        const auto bytes = static_cast<std::int64_t>(points.size() * sizeof(std::int32_t));
        EXPECT_EQ(io_write_data_file(&h, path.c_str(), std::span<const std::int32_t>(points), bytes, 1), bytes);
        ViewerObject* o = add(kKind1D, n);
        for (int i = 0; i < n; ++i) {
            trace_1d(o, i, 8192, 2901, 3101);
            auto* d = dynamic_cast<DataSet1D*>(o->data_sets[i].record.get());
            // The header is cleared first, so that its values come from the files. The trace
            // points into the record's own header and points; resizing the points later would
            // leave trace.data pointing at freed memory unless it is set again.
            d->header = SpectrumHeader{};
            d->header.DataTypeCode = kDataNmr;
            EXPECT_EQ(fb_read(&d->header, path.c_str()), 0);
            d->points = points;
            d->trace.data_set = &d->header;
            d->trace.data = d->points.data();
            d->region = Region{1, 1, 2901, 3101};
        }
        return o;
    }
    NumericsServices numerics_{};
    std::string report_path() {
        char p[kSessionPathSize];
        session_file_path(p, sizeof p, kDeconResultFile);
        return p;
    }
};

TEST_F(Deconvolution1dTest, BatchRunStoresAbsoluteVolumesOfThePeaksInsideTheRegion) {
    ViewerObject* o = data_set();
    // 10 ppm at 400 MHz are 4000 Hz, and 4000 / 8192 = 0.48828125 Hz per point. NC_proc 2 gives
    // the factor 2^2 = 4 that the stored volumes carry.
    EXPECT_NEAR(object_data_header(o, 0)->hz_per_point[1], 0.48828125, 1e-7);
    EXPECT_EQ(fb_intensity_scale(object_data_header(o, 0)), 4.0);
    set_peak_list(o, 0, {at(3001.4f), at(3011.0f), at(3031.7f), at(2901.0f)});
    FitRecord* fits = data_set_fit_record(o, 0);
    // The fit record gets room for the four peaks up front, so that its entries can be compared
    // with the list after the run.
    fits->count = 4;
    fits->entries.resize(4);
    const int before = o->data_set_count;

    // The last argument of 1 selects the batch run: no answers are scripted, no trace is added and
    // no report is written. The results go to the peak list and the fit record.
    ASSERT_EQ(deconvolve_1d(&s(), o, 0, 1), 0);

    EXPECT_EQ(g_seen.n, 3);
    EXPECT_EQ(g_seen.code, 3);
    EXPECT_DOUBLE_EQ(g_seen.fraction, 0.9);
    // The start half width of 1 Hz is passed in points: 1 / 0.48828125 = 2.048.
    EXPECT_DOUBLE_EQ(g_seen.width, 1.0 / 0.48828125);
    EXPECT_EQ(g_seen.algorithm, 1);
    EXPECT_EQ(g_seen.constraints, 0);
    EXPECT_EQ(g_seen.interactive, 0);
    EXPECT_EQ(g_seen.first, 2901);
    EXPECT_EQ(g_seen.last, 3101);
    EXPECT_EQ(o->data_set_count, before);
    EXPECT_FALSE(std::filesystem::exists(report_path()));

    const PeakRecord* list = peak_list(o, 0);
    for (int k = 0; k < 3; ++k) {
        const Line& l = kLines[static_cast<std::size_t>(k)];
        // The reference is the line's integral over 50 points to either side, which is 20 half
        // widths, times the intensity scale of 4. The limits count: a Lorentz line still has about
        // 3 % of its area beyond 20 half widths, more than the 1 % allowed here.
        const double truth = 4.0 * mixed_line_integral(l.index, l.height, 2.5, 0.9, l.index - 50.0, l.index + 50.0);
        EXPECT_NEAR(list[k].volume, truth, 0.01 * truth) << k;
        EXPECT_GT(list[k].quality, 0.0f);
        EXPECT_LT(list[k].quality, 0.01f);
        // The fit record mirrors the peak list, so volume and position must be identical and not
        // just close.
        EXPECT_EQ(fits->entries[static_cast<std::size_t>(k)].volume, list[k].volume);
        EXPECT_EQ(fits->entries[static_cast<std::size_t>(k)].peak.w2, list[k].w2);
    }
    EXPECT_EQ(list[3].volume, 7.0);  // on the region's first point: not fitted
    EXPECT_EQ(fits->entries[3].volume, 0.0);
}

// Lines of known half widths (1.5 .. 4 Hz, fraction 0.9) fitted from the
// default start of 1 Hz come back within 5 %, each with its own height
// error.
TEST_F(Deconvolution1dTest, FittedHalfWidthsMatchTheLines) {
    ViewerObject* o = data_set();
    const SpectrumHeader* h = object_data_header(o, 0);
    const double hz = h->hz_per_point[1];
    const struct {
        double index, height, hw_hz;
    } truth[] = {{2950.3, 8e5, 1.5}, {3000.0, 1e6, 2.5}, {3060.6, 6e5, 4.0}};
    // Half widths are given in Hz and turned into points for mixed(): 1.5, 2.5 and 4.0 Hz are
    // about 3.07, 5.12 and 8.19 points.
    std::vector<std::int32_t> points(8192);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> noise(-50, 50);
    for (int k = 0; k < 8192; ++k) {
        double v = noise(rng);
        for (const auto& t : truth) v += mixed(k - t.index, t.height, t.hw_hz / hz, 0.9);
        points[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(std::lround(v));
    }
    // Whole-number starts, 0-based as the fit takes them: 3060.6 rounds to 3061. The request is
    // filled by hand, so no peak list or form takes part.
    const int centres[3] = {2950, 3000, 3061};
    PeakFit1dRequest rq;
    rq.centres = centres;
    rq.n = 3;
    rq.width = 1.0 / hz;
    rq.first = 2901;
    rq.last = 3101;
    rq.code = 3;
    rq.fraction = 0.9;
    rq.algorithm = 1;
    FitBuffers b;
    // Four parameters per peak: position, height, half width, fraction. Peak k therefore has its
    // half width at 4 * k + 2 and its height error at 4 * k + 1, which are the entries 1, 5 and 9
    // compared below.
    ASSERT_EQ(fit_buffers_alloc(h, 3, 4, &b, 0), 0);
    ASSERT_EQ(peak_fit_1d(*h, points.data(), rq, fit_outputs(b)), 0);
    for (int k = 0; k < 3; ++k) {
        const double fitted = b.params[static_cast<std::size_t>(4 * k + 2)] * hz;
        EXPECT_NEAR(fitted, truth[k].hw_hz, 0.05 * truth[k].hw_hz) << k;
    }
    // Equal errors would point to one value shared among the peaks.
    EXPECT_NE(b.errors[1], b.errors[5]);
    EXPECT_NE(b.errors[5], b.errors[9]);
}

TEST_F(Deconvolution1dTest, InteractiveRunShowsTracesAndWritesTheReport) {
    ViewerObject* o = data_set();
    set_peak_list(o, 0, {at(3001.4f, "H1"), at(3011.0f), at(3031.7f)});
    // The six values are line shape, fraction, start width in Hz, constraints, algorithm and
    // GWIDTH, in the order settings_load reads them below. The 7.5 is there to show that a run
    // which does not ask for the last value keeps it.
    settings_save("linefit_par", "%d %F %F %d %d %F", 3, 0.9, 1.0, 1, 1, 7.5);
    // Answers in the order of the run: two forms, yes to the picked peaks, no to a normalisation
    // peak, and closing the report. A step too many or too few would meet the wrong window.
    plat::script_push({plat::step_click("OK"), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Yes),
                       plat::step_answer(plat::BoxResult::No), plat::step_close()});
    ASSERT_EQ(deconvolve_1d(&s(), o, 0, 0), 0);
    EXPECT_EQ(g_seen.code, 3);
    EXPECT_EQ(g_seen.interactive, 1);
    // One data set at the start, plus the sum of the fitted lines, plus three single lines.
    ASSERT_EQ(o->data_set_count, 5);
    EXPECT_STREQ(data_set_name(o, 1), "3 peaks fitted");
    // Shown integrals are relative to the largest one: peak 1 reads 1.0000, the two lower lines a
    // value below 1. Comparing rfind(..., 0) with 0 tests that the name starts with the text.
    EXPECT_STREQ(data_set_name(o, 2), "peak 1: integral: 1.0000  H1");
    EXPECT_EQ(std::string(data_set_name(o, 3)).rfind("peak 2: integral: 0.", 0), 0u);
    EXPECT_EQ(std::string(data_set_name(o, 4)).rfind("peak 3: integral: 0.", 0), 0u);
    EXPECT_EQ(object_data_header(o, 2)->SI[0], 8192);
    // The stored volumes stay absolute.
    EXPECT_GT(peak_list(o, 0)[0].volume, 1e7);
    int method = -1, mode = -1;
    // A return of 0 shows that the run stored the chosen method for the next time.
    EXPECT_EQ(settings_load("deconvolution_method", "%d %d", &method, &mode), 0);
    int shape = 0, cons = 0, alg = 0;
    double frac = 0, width = 0, gw = 0;
    ASSERT_EQ(settings_load("linefit_par", "%d %F %F %d %d %F", &shape, &frac, &width, &cons, &alg, &gw), 0);
    EXPECT_EQ(shape, 3);
    EXPECT_DOUBLE_EQ(gw, 7.5);  // not asked here, kept
    std::ifstream in(report_path());
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    EXPECT_NE(text.find("Deconvolution of spectrum"), std::string::npos);
    EXPECT_NE(text.find("3 peaks in region "), std::string::npos);
    EXPECT_NE(text.find("function: variable mixed gauss/lorentz\nError estimates are given in parenthesis\n\n"),
              std::string::npos);
    // The largest absolute integral reads 1.000.
    EXPECT_NE(text.find("    1.000 ("), std::string::npos);
    EXPECT_NE(text.find("  H1\n"), std::string::npos);
}

TEST_F(Deconvolution1dTest, MenuEntryDeconvolvesTheFirstShownDataSet) {
    ViewerObject* o = data_set();
    set_peak_list(o, 0, {at(3001.4f), at(3011.0f), at(3031.7f)});
    plat::script_push({plat::step_click("OK"), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Yes),
                       plat::step_answer(plat::BoxResult::No), plat::step_close()});
    // The menu road gets the shell and has to find the shown object itself. It holds the command
    // state while it works, so begin_command below succeeds once the handler has given that state
    // back.
    ASSERT_TRUE(run_entry("1D deconvolution ", rec_));
    EXPECT_EQ(g_seen.n, 3);
    EXPECT_EQ(o->data_sets[0].peak_flags[2], 1);
    EXPECT_EQ(o->data_set_count, 5);
    EXPECT_TRUE(begin_command(rec_, kCommandBusy, 0));  // released
    end_command(rec_);
}

TEST_F(Deconvolution1dTest, MenuEntryRefusesOtherKinds) {
    ViewerObject* o = add(kKind2D, 1);
    levels_2d(o, 0, 64, 64, 100);
    set_peak_list(o, 0, {at(10.0f)});
    // One message box is expected and confirmed. The unchanged volume, the trace count and the fit
    // counter show that the handler stopped before the fit.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    ASSERT_TRUE(run_entry("1D deconvolution ", rec_));
    take_problems();
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(peak_list(o, 0)[0].volume, 7.0);
    EXPECT_EQ(o->data_set_count, 1);
    EXPECT_TRUE(begin_command(rec_, kCommandBusy, 0));
    end_command(rec_);
}

TEST_F(Deconvolution1dTest, NewlyDefinedPeaksLeaveTheEarlierListInPlace) {
    ViewerObject* o = data_set();
    const std::vector<PeakRecord> earlier = {at(3001.4f), at(3011.0f)};
    set_peak_list(o, 0, earlier);
    // "no" to the picked peaks; one peak is defined near point 3001 and the
    // right button ends the definition.
    plat::script_push({plat::step_click("OK"), plat::step_click("OK"), plat::step_answer(plat::BoxResult::No)});
    // The left click sets the peak and the right press ends the definition. These events are made
    // before the run, since deconvolve_1d does not return in between.
    move(400, 300);
    press(400, 300);
    release(400, 300);
    move(420, 300);
    press(420, 300, plat::kButtonRight);
    plat::script_push({plat::step_answer(plat::BoxResult::No), plat::step_close()});
    EXPECT_EQ(deconvolve_1d(&s(), o, 0, 0), 0);
    // The two earlier records must come back with their volumes: a peak defined for this run shows
    // up in the traces, not in the list.
    ASSERT_EQ(peak_count(o, 0), 2);
    EXPECT_EQ(peak_list(o, 0)[1].w2, 3011.0f);
    EXPECT_EQ(peak_list(o, 0)[0].volume, 7.0);
    EXPECT_EQ(g_seen.n, 1);  // the new peak was fitted
    // The spectrum, the sum trace and one single line.
    EXPECT_EQ(o->data_set_count, 3);
    // The right button is still down from the definition. Releasing it and draining the queue
    // keeps these events out of what follows. The injected y counts from the opposite edge, hence
    // height_ - 300.
    plat::inject_button_at(area_, 420, height_ - 300, plat::kButtonRight, false);
    while (gr_wait_event(2) != kEventNone) {
    }
}

TEST_F(Deconvolution1dTest, FinderAndMaxentMethodsLeaveThePeakListAlone) {
    ViewerObject* o = data_set();
    const std::vector<PeakRecord> before = {at(3001.4f), at(3011.0f)};
    // The lines' own width (1.2 Hz) and fraction.
    settings_save("linefit_par", "%d %F %F %d %d %F", 3, 0.9, 1.2, 1, 1, 0.0);
    // These four methods find their own peaks, so there is no question about picked peaks and the
    // script is one answer shorter. They differ in what reaches the fit: FFT and LP give centres
    // without start volumes, MaxEnt alone skips the fit, and MaxEnt with Marquardt gives both.
    for (int method : {kDeconFft, kDeconLp, kDeconMaxent, kDeconMaxentMarquardt}) {
        SCOPED_TRACE(method);
        // List and call counter are set anew for each method, so a pass cannot lean on the one
        // before.
        set_peak_list(o, 0, before);
        g_calls = 0;
        settings_save("deconvolution_method", "%d %d", method, 0);
        plat::script_push({plat::step_click("OK"), plat::step_click("OK"), plat::step_answer(plat::BoxResult::No),
                           plat::step_close()});
        ASSERT_EQ(deconvolve_1d(&s(), o, 0, 0), 0) << method;
        take_problems();  // a MaxEnt warning box, when there is one, closes by itself
        ASSERT_EQ(peak_count(o, 0), 2);
        EXPECT_EQ(peak_list(o, 0)[0].volume, 7.0);
        std::ifstream in(report_path());
        std::stringstream all;
        all << in.rdbuf();
        if (method == kDeconFft || method == kDeconLp) {
            ASSERT_EQ(g_calls, 1);
            EXPECT_TRUE(g_starts_seen.empty());
            // The finders' 1-based points become 0-based centres on the lines
            // (linear prediction lands within a few points, the fit refines).
            std::vector<int> c(g_centres_seen.begin(), g_centres_seen.end());
            const int tolerance = method == kDeconFft ? 1 : 3;
            ASSERT_GE(c.size(), 3u);
            // These are the nearest indices to 3000.4, 3010.0 and 3030.7. More than three centres
            // are accepted, as long as these lines are among them.
            for (int want : {3000, 3010, 3031})
                EXPECT_TRUE(std::any_of(c.begin(), c.end(), [&](int x) { return std::abs(x - want) <= tolerance; }))
                    << want;
        } else if (method == kDeconMaxentMarquardt) {
            // The MaxEnt peaks are fitted, their volumes scaled so that the
            // largest becomes the largest data value at the centres.
            ASSERT_EQ(g_calls, 1);
            ASSERT_EQ(g_starts_seen.size(), g_centres_seen.size());
            ASSERT_FALSE(g_starts_seen.empty());
            const std::int32_t* d = object_data_points(o, 0);
            double top = 0.0;
            // Centres are 0-based, so they index the data directly.
            for (int c : g_centres_seen) top = std::max(top, static_cast<double>(d[c]));
            EXPECT_NEAR(*std::max_element(g_starts_seen.begin(), g_starts_seen.end()), top, 1e-6 * top);
        } else {
            EXPECT_EQ(g_calls, 0);  // no fit
            EXPECT_NE(all.str().find("peaks in region"), std::string::npos);
            // Without a fit there is no error estimate, and the report prints a question mark in
            // its place.
            EXPECT_NE(all.str().find("(     ?)"), std::string::npos);
        }
        while (o->data_set_count > 1) remove_last_data_set(o);
    }
}

TEST_F(Deconvolution1dTest, NormalisationByAClickedPeak) {
    ViewerObject* o = data_set();
    set_peak_list(o, 0, {at(3001.4f, "H1"), at(3011.0f), at(3031.7f)});
    o->data_sets[0].peak_flags[0] = 1;  // shown: the cursor picks from them
    // Forms, picked peaks, normalisation yes; then a click on the second
    // peak (points 2901..3101 over 600 pixels from x 100) and 100 as its
    // integral.
    // The layout places the object; the cursor starts where the pointer is,
    // so it is put over the object once the question is answered. The click
    // goes to the second peak, at its point in the shown range 2901..3101.
    const float placed[4] = {0.1f, 0.1f, 0.6f, 0.6f};
    std::copy(placed, placed + 4, o->relative_rect);
    // Evaluated when a queued step runs, not when it is queued, because the layout sets the data
    // rectangle in between. Point 3011 lies 110 / 200 = 0.55 of the width into the shown range.
    auto at_peak = [this, o] {
        const GrRect& r = *object_data_rect(o, 0);
        return std::pair<int, int>{r.x + (3011 - 2901) * r.w / 200, r.y + r.h / 2};
    };
    plat::script_push({plat::step_click("OK"), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Yes),
                       plat::step_run([o](const plat::ScriptContext&) {
                           const GrRect& r = o->rect;
                           gr_warp_pointer(r.x + r.w / 2, r.y + r.h / 2);
                       }),
                       plat::step_answer(plat::BoxResult::Yes)});
    // Press and release are separate steps, and each moves the pointer to the peak first. They
    // stand in the queue between the answered question and the number form pushed below.
    for (bool down : {true, false}) {
        queue([this, at_peak, down](const plat::ScriptContext&) {
            const auto [x, y] = at_peak();
            plat::inject_mouse_move_at(area_, x, height_ - y);
            plat::inject_button_at(area_, x, height_ - y, plat::kButtonLeft, down);
        });
    }
    // Types 100 into the number form's first field; the steps after it confirm the form and close
    // the report.
    std::vector<plat::ScriptStep> steps = forms_test::retype(0, "100");
    steps.push_back(plat::step_click("OK"));
    steps.push_back(plat::step_close());
    plat::script_push(std::move(steps));
    ASSERT_EQ(deconvolve_1d(&s(), o, 0, 0), 0);

    ASSERT_EQ(peak_count(o, 0), 3);
    // Normalising rescales the stored volumes too, unlike a run without it, where they stay
    // absolute.
    EXPECT_NEAR(peak_list(o, 0)[1].volume, 100.0, 1e-6);
    // The others keep their ratio to it: well below 100 (the line is half
    // the height of the first and similar in width), not absolute.
    EXPECT_GT(peak_list(o, 0)[0].volume, 150.0);
    EXPECT_LT(peak_list(o, 0)[0].volume, 250.0);
    double saved = 0.0;
    ASSERT_EQ(settings_load("normalize_peak_integrals", "%F", &saved), 0);
    EXPECT_DOUBLE_EQ(saved, 100.0);
    std::ifstream in(report_path());
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_NE(all.str().find("  100.000 ("), std::string::npos) << all.str();
    EXPECT_STREQ(data_set_name(o, 1), "3 peaks fitted");
    // Data set 1 is the sum, so peak k is data set k + 1.
    EXPECT_EQ(std::string(data_set_name(o, 3)).rfind("peak 2: integral: 100.0000", 0), 0u) << data_set_name(o, 3);
}

TEST_F(Deconvolution1dTest, NormalisationToANonPositiveValueIsRefused) {
    ViewerObject* o = data_set();
    for (const char* value : {"0", "-5"}) {
        const std::vector<PeakRecord> before = {at(3001.4f), at(3011.0f)};
        set_peak_list(o, 0, before);
        // peak_flags[0] is not set here and no click is queued, unlike the test above: the number
        // form follows the question directly.
        std::vector<plat::ScriptStep> steps = {plat::step_click("OK"), plat::step_click("OK"),
                                               plat::step_answer(plat::BoxResult::Yes),
                                               plat::step_answer(plat::BoxResult::Yes)};
        for (plat::ScriptStep& st : forms_test::retype(0, value)) steps.push_back(std::move(st));
        steps.push_back(plat::step_click("OK"));
        steps.push_back(plat::step_answer(plat::BoxResult::Ok));
        plat::script_push(std::move(steps));
        // A refused value ends the run with -1 and leaves no trace of it: the list, the data sets
        // and the stored setting are as before.
        EXPECT_EQ(deconvolve_1d(&s(), o, 0, 0), -1) << value;
        ASSERT_FALSE(shown().empty());
        EXPECT_EQ(shown().back().text, "Integral must be > 0");
        ASSERT_EQ(peak_count(o, 0), 2);
        EXPECT_EQ(peak_list(o, 0)[0].volume, 7.0);
        EXPECT_EQ(o->data_set_count, 1);
        double saved = 0.0;
        EXPECT_NE(settings_load("normalize_peak_integrals", "%F", &saved), 0);  // not saved
    }
}

TEST_F(Deconvolution1dTest, FitFailuresRestoreTheListAndReportNothing) {
    ViewerObject* o = data_set();
    // Interactive: method 0 with line shape 2, a new list defined by the
    // user is put back after the failure.
    settings_save("deconvolution_method", "%d %d", 0, 0);
    struct Case {
        int code;
        const char* text;
    } cases[] = {{-1, "Deconvolution failed"},
                 {-2, "Deconvolution produced problematic results\nmodel (e.g. number of peaks) insufficient\n"
                      "values are set to 0 !"}};
    for (const Case& c : cases) {
        set_peak_list(o, 0, {at(3001.4f), at(3011.0f)});
        // Both codes end the run in the same way and differ in the message. Although the second
        // text speaks of values set to 0, the peak list keeps its 7.0.
        g_fail = c.code;
        plat::script_push({plat::step_click("OK"), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Yes),
                           plat::step_answer(plat::BoxResult::Ok)});
        // Boxes from the earlier round may still be in shown(), so the size is compared to make
        // sure that a new one was added.
        const std::size_t shown_before = shown().size();
        EXPECT_EQ(deconvolve_1d(&s(), o, 0, 0), -1);
        ASSERT_GT(shown().size(), shown_before);
        EXPECT_EQ(shown().back().text, c.text);
        ASSERT_EQ(peak_count(o, 0), 2);
        EXPECT_EQ(peak_list(o, 0)[0].volume, 7.0);
        EXPECT_EQ(o->data_set_count, 1);
        EXPECT_FALSE(std::filesystem::exists(report_path()));
    }
}

TEST_F(Deconvolution1dTest, AVolumeOfZeroLeavesItsErrorUndetermined) {
    ViewerObject* o = data_set();
    set_peak_list(o, 0, {at(3001.4f), at(3011.0f)});
    // Volume and error are both 0 here, and a relative error would be 0 / 0. The quality takes -1
    // as its mark for undetermined instead.
    g_fit_zero_volumes = true;
    ASSERT_EQ(deconvolve_1d(&s(), o, 0, 1), 0);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(peak_list(o, 0)[k].volume, 0.0);
        EXPECT_EQ(peak_list(o, 0)[k].quality, -1.0f);  // not inf or NaN
    }
}

TEST_F(Deconvolution1dTest, NoPeakInsideTheRegion) {
    ViewerObject* o = data_set();
    // One peak outside and one on each end point of 2901..3101: a peak on an end does not count as
    // inside. Having nothing to fit is no error, so the result is 0, and g_seen.n is still the 0
    // from SetUp because the fit was not called.
    set_peak_list(o, 0, {at(100.0f), at(2901.0f), at(3101.0f)});
    EXPECT_EQ(deconvolve_1d(&s(), o, 0, 1), 0);
    EXPECT_EQ(g_seen.n, 0);  // no fit
    EXPECT_EQ(peak_list(o, 0)[0].volume, 7.0);
}

// --- the J-resolved method, exclusions and the other peak sources ---------------------------

// The spectra-base source of the general data selection answers g_selected
// (or nothing); the selection's own source handling runs.
std::string g_selected;
int g_select_calls = 0;
int g_select_kind = 0, g_select_dims = 0;
// Answers the spectra selection in place of a user. It notes the kind and dimension asked for,
// then either returns 0 with a null entry or copies the path into the caller's buffer, points
// list[0] at it and returns 1. list[0] stays valid as long as that buffer does.
int select_double(char** list, char* buffer, int, int kind, int dims, const char*, const char*) {
    ++g_select_calls;
    g_select_kind = kind;
    g_select_dims = dims;
    list[0] = nullptr;
    if (g_selected.empty()) return 0;
    std::snprintf(buffer, 1024, "%s", g_selected.c_str());
    list[0] = buffer;
    return 1;
}
// Adds the peak sources other than the picked list: a selection answered by select_double, and a
// J-resolved spectrum on disk with its own peak and volume lists.
class DeconvolutionSourcesTest : public Deconvolution1dTest {
protected:
    void SetUp() override {
        Deconvolution1dTest::SetUp();
        g_selected.clear();
        g_select_calls = 0;
        vuvod_spectra_source_set_answer(&select_double);
    }
    void TearDown() override {
        // The answer is a global hook, so it is taken out again before the base class shuts down.
        vuvod_spectra_source_set_answer(nullptr);
        Deconvolution1dTest::TearDown();
    }
    // A J-resolved data set with the 1D spectrum's shift axis (8192 columns,
    // 10 ppm at 400 MHz) and couplings on 64 rows; its hypothesis list holds
    // one zero-coupling peak per line (at the line's 1-based column) with
    // the given intensities in its volume list, unless empty.
    std::string jres_set(const std::vector<float>& intensities) {
        const std::string path = dir_.path() + "/jres/2/pdata/1/2rr";
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        SpectrumHeader h{};
        // The axes given here are replaced below. fb_derive must run after the last change to
        // widths, edges and sizes, because it computes the fields that depend on them, and the
        // files are written from the result.
        fb_init_2d_plain(&h, path.c_str(), kDataNmr, 64, 8192, 0.0f, 1.0f, 0.0f, 1.0f);
        // Couplings 0.05 .. -0.05 ppm, shifts 10 .. 0 ppm as in the 1D set.
        h.width[0] = 0.1f;
        h.low_edge[0] = -0.05f;
        h.width[1] = 10.0f;
        h.low_edge[1] = 0.0f;
        h.FT_mod = 6;  // a frequency axis, not a time axis
        h.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
        h.SF[0] = h.SF[1] = 400.0f;
        h.XDIM[0] = 64;
        h.XDIM[1] = 8192;
        // One submatrix covers the whole plane: XDIM equals the 64 rows and 8192 columns, and 64 *
        // 8192 points of 4 bytes are 2,097,152 bytes.
        h.submatrix_bytes = 64 * 8192 * 4;
        fb_derive(&h);
        EXPECT_EQ(par_write_reduced(&h), 0);
        EXPECT_GE(par_write_procs_2d(&h), 0);
        const std::vector<std::int32_t> zeros(64u * 8192u, 0);
        const auto bytes = static_cast<std::int64_t>(zeros.size() * sizeof(std::int32_t));
        EXPECT_EQ(io_write_data_file(&h, path.c_str(), std::span<const std::int32_t>(zeros), bytes, 1), bytes);
        // Stopping here leaves a spectrum on disk without a peak list, which the failure test
        // needs.
        if (intensities.empty()) return path;
        float zero_row = 0.0f;
        // The row of zero coupling is taken from the header, so it follows a change of the
        // coupling axis.
        unit_value_to_point(&h, 1, 0.0f, &zero_row);
        std::vector<UserPeak> hl(intensities.size() + 1);
        std::vector<VolumeRecord> vl(intensities.size() + 1);
        // Slot 0 of both lists holds the count, so records start at 1 and belong together by
        // index: hl[k] gives the position and vl[k] its intensity. The column is the line's index
        // plus 1, for the 1-based points of a peak list.
        for (std::size_t k = 1; k <= intensities.size(); ++k) {
            hl[k].number = static_cast<std::int16_t>(k);
            hl[k].w1 = zero_row - 1.0f;
            hl[k].w2 = static_cast<float>(kLines[k - 1].index) + 1.0f;
            std::snprintf(hl[k].name, sizeof hl[k].name, "J%zu", k);
            vl[k].intensity = intensities[k - 1];
        }
        hl[0].number = static_cast<std::int16_t>(intensities.size());
        vl[0].count = static_cast<std::int16_t>(intensities.size());
        EXPECT_EQ(append_hlist(&h, hl, 0), 0);
        EXPECT_GT(write_vlist(&h, vl), 0);
        EXPECT_EQ(fb_write(&h), 0);
        return path;
    }
    std::string report() {
        std::ifstream in(report_path());
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
};

// True when some centre lies within one point of the wanted index, which allows for rounding.
bool near_any(const std::vector<int>& c, int want) {
    return std::any_of(c.begin(), c.end(), [&](int x) { return std::abs(x - want) <= 1; });
}

TEST_F(DeconvolutionSourcesTest, JresolvedPeaksAreProjectedAndFittedWithWideLimits) {
    ViewerObject* o = data_set();
    const std::vector<PeakRecord> before = {at(3001.4f)};
    set_peak_list(o, 0, before);
    g_selected = jres_set({2.0f, 1.0f, 4.0f});
    settings_save("deconvolution_method", "%d %d", kDeconJres, 0);
    // "Deconvolution", "Selection of fit functions", "JRes spectrum
    // peaklist", no normalisation peak.
    plat::script_push({plat::step_click("OK"), plat::step_click("OK"), plat::step_click("OK"),
                       plat::step_answer(plat::BoxResult::No), plat::step_close()});
    ASSERT_EQ(deconvolve_1d(&s(), o, 0, 0), 0);
    // One 2D NMR spectrum of the spectra bases was offered.
    EXPECT_EQ(g_select_calls, 1);
    EXPECT_EQ(g_select_kind, 64);
    EXPECT_EQ(g_select_dims, 2);
    ASSERT_EQ(g_calls, 1);
    EXPECT_EQ(g_seen.jres, 1);
    ASSERT_EQ(g_centres_seen.size(), 3u);
    for (int want : {3000, 3010, 3031}) EXPECT_TRUE(near_any(g_centres_seen, want)) << want;
    // The smallest intensity becomes the region's largest value.
    const std::int32_t* d = object_data_points(o, 0);
    // The region 2901..3101 is 1-based; as a 0-based half-open range it runs from d + 2900 up to,
    // but not including, d + 3101.
    const double largest = *std::max_element(d + 2900, d + 3101);
    ASSERT_EQ(g_starts_seen.size(), 3u);
    // The intensities 2, 1 and 4 are multiplied by largest / 1, so their ratios stay and the
    // smallest equals the largest data value.
    EXPECT_DOUBLE_EQ(g_starts_seen[0], 2.0 * largest);
    EXPECT_DOUBLE_EQ(g_starts_seen[1], largest);
    EXPECT_DOUBLE_EQ(g_starts_seen[2], 4.0 * largest);
    char path[kSettingsTextSize] = {};
    // The chosen path is remembered, which is why the second run below needs no selection.
    ASSERT_EQ(settings_load("fit_jres_spectrum", "%s", path), 0);
    EXPECT_EQ(g_selected, path);
    double cluster = 0.0, coupling = 0.0;
    ASSERT_EQ(settings_load("fit_jres_cluster_size", "%F %F", &cluster, &coupling), 0);
    EXPECT_DOUBLE_EQ(coupling, 15.0);
    EXPECT_NE(report().find("  J2\n"), std::string::npos);  // the projected names label the rows
    // No fit list: the data set's records stay as they were.
    ASSERT_EQ(peak_count(o, 0), 1);
    EXPECT_EQ(peak_list(o, 0)[0].volume, 7.0);

    // A smallest intensity of 0 passes no start volumes; the stored path is
    // offered in the text form and not selected again.
    jres_set({2.0f, 0.0f, 4.0f});
    // The additional OK confirms the form with the stored path, and g_select_calls stays at 1.
    // With a smallest intensity of 0 the factor largest / 0 does not exist, so the fit gets
    // centres alone.
    plat::script_push({plat::step_click("OK"), plat::step_click("OK"), plat::step_click("OK"),
                       plat::step_click("OK"), plat::step_answer(plat::BoxResult::No), plat::step_close()});
    ASSERT_EQ(deconvolve_1d(&s(), o, 0, 0), 0);
    EXPECT_EQ(g_select_calls, 1);
    EXPECT_EQ(g_calls, 2);
    EXPECT_TRUE(g_starts_seen.empty());
}

TEST_F(DeconvolutionSourcesTest, JresolvedSourceFailuresEndWithoutAFit) {
    ViewerObject* o = data_set();
    set_peak_list(o, 0, {at(3001.4f)});
    settings_save("deconvolution_method", "%d %d", kDeconJres, 0);
    const std::string without_list = jres_set({});
    struct Case {
        std::string selected;
        bool peaklist_form;  // the selection went through
        int boxes;           // message boxes shown
        const char* text;    // the last message, or none
    } cases[] = {{"", false, 0, nullptr},
                 {dir_.path() + "/nowhere/1/pdata/1/2rr", true, 2, "could not open JRes spectrum"},
                 {without_list, true, 1, "could not load peaks from JRES"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        // The setting is reset for each case, since a stored path would be offered in place of a
        // new selection.
        settings_save("fit_jres_spectrum", "%s", "");
        g_selected = c.selected;
        std::vector<plat::ScriptStep> steps = {plat::step_click("OK"), plat::step_click("OK")};
        // The steps must match the windows a case opens: the peak-list form appears once a
        // spectrum was chosen, followed by one or two messages.
        if (c.peaklist_form) steps.push_back(plat::step_click("OK"));
        for (int k = 0; k < c.boxes; ++k) steps.push_back(plat::step_answer(plat::BoxResult::Ok));
        plat::script_push(std::move(steps));
        const std::size_t shown_before = shown().size();
        // A source that yields no peaks ends the run with 0, unlike a failed fit, which gives -1.
        // List and traces stay as they were.
        EXPECT_EQ(deconvolve_1d(&s(), o, 0, 0), 0);
        EXPECT_EQ(g_calls, 0);
        if (c.text != nullptr) {
            ASSERT_GT(shown().size(), shown_before);
            EXPECT_NE(shown().back().text.find(c.text), std::string::npos) << shown().back().text;
        }
        EXPECT_EQ(o->data_set_count, 1);
        EXPECT_EQ(peak_list(o, 0)[0].volume, 7.0);
    }
}

TEST_F(DeconvolutionSourcesTest, ExclusionsDropTheFoundPeaksInsideThem) {
    ViewerObject* o = data_set();
    set_peak_list(o, 0, {at(3001.4f)});
    settings_save("linefit_par", "%d %F %F %d %d %F", 3, 0.9, 1.2, 1, 1, 0.0);
    // About four points either side of the line at 3030.7.
    float hi = 0.0f, lo = 0.0f;
    // Shifts fall with the point number, so the lower point gives the higher ppm value. The line
    // at index 3030.7 is point 3031.7, between 3027 and 3036.
    unit_point_to_value(object_data_header(o, 0), 2, 3027.0f, &hi);
    unit_point_to_value(object_data_header(o, 0), 2, 3036.0f, &lo);
    // The exclusion file (mode 2) holds the region; the region editor opens
    // on it and is confirmed.
    char region[96];
    std::snprintf(region, sizeof region, "%f %f\n", hi, lo);
    settings_save("peak_pick_exclusion_file", "%s", dir_.write("decon.excl", region).c_str());
    settings_save("deconvolution_method", "%d %d", kDeconFft, 2);
    plat::script_push({plat::step_click("OK"), plat::step_click("OK"), plat::step_click("OK"),
                       plat::step_answer(plat::BoxResult::No), plat::step_close()});
    ASSERT_EQ(deconvolve_1d(&s(), o, 0, 0), 0);
    ASSERT_EQ(g_calls, 1);
    EXPECT_TRUE(near_any(g_centres_seen, 3000));
    EXPECT_TRUE(near_any(g_centres_seen, 3010));
    // The finder would report this line as well; the exclusion takes it out before the fit.
    EXPECT_FALSE(near_any(g_centres_seen, 3031));

    // Exclusions that cannot be loaded (the editor cancelled): no fit.
    // Method 0 never asks for them (no editor takes the answers below).
    plat::script_push({plat::step_click("OK"), plat::step_click("OK"), plat::step_click("Cancel")});
    // Cancelling the editor ends the run with 0 and no report, so no step follows the Cancel. The
    // counter still shows the one fit of the run before.
    EXPECT_EQ(deconvolve_1d(&s(), o, 0, 0), 0);
    EXPECT_EQ(g_calls, 1);
    settings_save("deconvolution_method", "%d %d", kDeconMarquardt, 2);
    plat::script_push({plat::step_click("OK"), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Yes),
                       plat::step_answer(plat::BoxResult::No), plat::step_close()});
    EXPECT_EQ(deconvolve_1d(&s(), o, 0, 0), 0);
    EXPECT_EQ(g_calls, 2);
    EXPECT_NE(peak_list(o, 0)[0].volume, 7.0);  // the picked peak was fitted
}

TEST_F(DeconvolutionSourcesTest, PerPeakTracesStopAt254Peaks) {
    ViewerObject* o = data_set();
    for (int n : {253, 254}) {
        SCOPED_TRACE(n);
        std::vector<PeakRecord> many;
        // The spacing of 0.75 puts the last of 254 peaks at 2902 + 253 * 0.75 = 3091.75, inside
        // the region's end of 3101, so the fit gets all n of them.
        for (int k = 0; k < n; ++k) many.push_back(at(2902.0f + 0.75f * static_cast<float>(k)));
        set_peak_list(o, 0, many);
        // Zero volumes spare the real fit of more than 250 closely spaced lines; the number of
        // traces is what matters here.
        g_fit_zero_volumes = true;
        plat::script_push({plat::step_click("OK"), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Yes),
                           plat::step_answer(plat::BoxResult::No), plat::step_close()});
        ASSERT_EQ(deconvolve_1d(&s(), o, 0, 0), 0);
        EXPECT_EQ(g_seen.n, n);
        // The sum trace, and the single lines only below 254 peaks.
        ASSERT_EQ(o->data_set_count, n == 254 ? 2 : 2 + n);
        EXPECT_EQ(std::string(data_set_name(o, 1)), std::to_string(n) + " peaks fitted");
        EXPECT_NE(report().find(std::to_string(n) + " peaks in region"), std::string::npos);
        while (o->data_set_count > 1) remove_last_data_set(o);
    }
}

// --- integration by iterative fit --------------------------------------------------------

TEST_F(Deconvolution1dTest, IterativeFitOfOneDataSetAsksNothing) {
    ViewerObject* o = data_set();
    set_peak_list(o, 0, {at(3001.4f), at(3011.0f), at(3031.7f), at(2901.0f)});
    // No answers are scripted: with one data set the entry must run without a question. The fourth
    // peak lies on the region's first point, so three are fitted while the fit record still gets
    // an entry for all four.
    ASSERT_TRUE(run_entry("Integrate all picked peaks in active area by iterative fit", rec_));
    EXPECT_EQ(g_seen.n, 3);
    EXPECT_GT(peak_list(o, 0)[0].volume, 1e6);
    EXPECT_EQ(o->data_sets[0].peak_flags[2], 1);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
    const FitRecord* fits = data_set_fit_record(o, 0);
    ASSERT_EQ(fits->count, 4);
    EXPECT_EQ(fits->entries[0].volume, peak_list(o, 0)[0].volume);
}

TEST_F(Deconvolution1dTest, IterativeFitCountsTheFailuresOfAllDataSets) {
    ViewerObject* o = data_set(3);
    for (int i = 0; i < 3; ++i) set_peak_list(o, i, {at(3001.4f), at(3011.0f), at(3031.7f)});
    g_fail_from = 2;  // the second and third data sets fail
    show_progress_observer_set(&progress_seen);
    // Yes goes to the question asked when there are several data sets, Ok to the message with the
    // failure count.
    plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_answer(plat::BoxResult::Ok)});
    ASSERT_TRUE(run_entry("Integrate all picked peaks in active area by iterative fit", rec_));
    // The observer is a global hook, so it is removed before the assertions, which may leave the
    // test early.
    show_progress_observer_set(nullptr);
    EXPECT_EQ(g_calls, 3);
    ASSERT_FALSE(g_progress.empty());
    EXPECT_EQ(g_progress[0], "Integrating using iterative fit");
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text,
              " Integration by iterative fit failed in 2 case(s)\n Tip:\n use 'Integrate peaks by area' for this spectrum ");
    // Flags and record length are set for the failed data sets as well. The volumes tell them
    // apart, since a failed one keeps its 7.0.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(o->data_sets[i].peak_flags[2], 1) << i;
        EXPECT_EQ(o->data_sets[i].peaks_changed, 1) << i;
        EXPECT_EQ(data_set_fit_record(o, i)->count, 3) << i;
    }
    EXPECT_GT(peak_list(o, 0)[0].volume, 1e6);
    EXPECT_EQ(peak_list(o, 1)[0].volume, 7.0);
}

TEST_F(Deconvolution1dTest, IterativeFitWithoutPeaks) {
    data_set();
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    ASSERT_TRUE(run_entry("Integrate all picked peaks in active area by iterative fit", rec_));
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "You must first create peaks (e.g. Manual pick, Auto pick)");
    EXPECT_EQ(g_calls, 0);
    EXPECT_TRUE(begin_command(rec_, kCommandBusy, 0));  // the state was given back
    end_command(rec_);
}

// --- support functions -------------------------------------------------------------------

TEST(DeconvolutionSupport, LocalMaximum) {
    // The search runs from two points before the given index to one after it and takes the first
    // point higher than both neighbours. Start 3 tests 1 to 4, and index 2 holds 3 between 1 and
    // 2. Where no point qualifies, as in the flat row, the given index comes back.
    const std::int32_t row[] = {5, 1, 3, 2, 4, 9, 4};
    EXPECT_EQ(find_local_maximum(row, 7, 3), 2);  // 1 .. 4: 2 is the first
    EXPECT_EQ(find_local_maximum(row, 7, 5), 5);  // 3 .. 6: 4 is not, 5 is
    EXPECT_EQ(find_local_maximum(row, 7, 1), 2);  // -1 and 0 not tested
    const std::int32_t flat[] = {3, 3, 3, 3, 3};
    EXPECT_EQ(find_local_maximum(flat, 5, 2), 2);
    const std::int32_t edge[] = {1, 2, 9};  // 2's right neighbour is inside, 9 has none
    EXPECT_EQ(find_local_maximum(edge, 3, 2), 2);
}

TEST(DeconvolutionSupport, NormaliseAColumn) {
    // Three rows of two columns. The divisor is the largest absolute value of column 0, here 4
    // from -4, so signs stay: 2 / 4 = 0.5 and -4 / 4 = -1. The 9s of column 1 must not take part.
    double v[] = {2, 9, -4, 9, 1, 9};
    normalize_column_to_max(v, 3, 0, 2);
    EXPECT_DOUBLE_EQ(v[0], 0.5);
    EXPECT_DOUBLE_EQ(v[2], -1.0);
    EXPECT_DOUBLE_EQ(v[4], 0.25);
    EXPECT_DOUBLE_EQ(v[1], 9.0);
    // A column of zeros is left as it is instead of being divided by 0.
    double z[] = {0, 0};
    normalize_column_to_max(z, 2, 0, 1);
    EXPECT_EQ(z[0], 0.0);
}

TEST(DeconvolutionSupport, UnpackScalesByTheHeader) {
    SpectrumHeader h{};
    h.hz_per_point[1] = 0.5f;
    h.step[1] = 0.00125f;
    // Position, height, half width, fraction, then 1e300 as the end mark. The height and its error
    // take the scale 4 (2 * 4 = 8), the half width takes 0.5 Hz per point (3 * 0.5 = 1.5). The
    // position stays in points while its error is turned into ppm: 0.2 * 0.00125 = 0.00025.
    const double params[] = {10.0, 2.0, 3.0, 0.7, 1e300};
    const double errors[] = {0.2, 0.1, 0.4, 0.05};
    double pos, pe, in, ie, w, we, f, fe;
    EXPECT_EQ(unpack_fit_params(&h, 1, 4, 4.0, params, errors, &pos, &pe, &in, &ie, &w, &we, &f, &fe), 1);
    EXPECT_DOUBLE_EQ(pos, 10.0);
    EXPECT_DOUBLE_EQ(in, 8.0);
    EXPECT_DOUBLE_EQ(w, 1.5);
    EXPECT_DOUBLE_EQ(f, 0.7);
    EXPECT_NEAR(pe, 0.2 * 0.00125, 1e-9);
    EXPECT_DOUBLE_EQ(ie, 0.4);
    EXPECT_DOUBLE_EQ(we, 0.2);
    EXPECT_DOUBLE_EQ(fe, 0.05);
}

TEST(DeconvolutionSupport, FitBuffersKeepPerPeakTracesBelow254) {
    SpectrumHeader h{};
    h.SI[0] = 64;
    struct Case {
        int n, force;
        std::size_t curves;
    } cases[] = {{253, 0, 253u * 64u}, {254, 0, 0u}, {254, 1, 254u * 64u}};
    for (const Case& c : cases) {
        FitBuffers b;
        ASSERT_EQ(fit_buffers_alloc(&h, c.n, 4, &b, c.force), 0);
        // One curve of 64 points is kept per peak up to 253 peaks (253 * 64 = 16,192 values). With
        // 254 there are none unless the last argument forces them, while the sum is kept in all
        // three cases.
        EXPECT_EQ(b.curves.size(), c.curves) << c.n;
        EXPECT_EQ(b.sum.size(), 64u);
        // One value more than four per peak leaves room for the end mark.
        EXPECT_EQ(b.params.size(), 4u * static_cast<std::size_t>(c.n) + 1);
        EXPECT_EQ(b.volumes.size(), static_cast<std::size_t>(c.n));
    }
}

class LinefitTextTest : public vexa_test::GuiTest {};

TEST_F(LinefitTextTest, LineShapeTexts) {
    // Shape 2 has one fixed fraction, taken from the argument, so no fit vector is needed. Shape 3
    // reads the fractions peak by peak from the vector and does not show the argument.
    EXPECT_EQ(show_linefit_params(2, 0.6, nullptr), "fixed gauss/lorentz, f = 0.60");
    // Rows of four with the fraction last; the row of zeros ends the list.
    const double two[] = {5, 1, 1, 0.5, 6, 1, 1, 0.7, 0, 0, 0, 0};
    EXPECT_EQ(show_linefit_params(3, 0.0, two), "variable gauss/lorentz, f = 0.50 0.70 ");
    std::vector<double> nine;
    // Nine peaks against a limit of eight printed fractions: the ninth turns into the dots.
    for (int k = 0; k < 9; ++k) nine.insert(nine.end(), {10.0 + k, 1, 1, 0.1});
    nine.insert(nine.end(), {0, 0, 0, 0});
    EXPECT_EQ(show_linefit_params(3, 0.0, nine.data()),
              "variable gauss/lorentz, f = 0.10 0.10 0.10 0.10 0.10 0.10 0.10 0.10  ...");
    EXPECT_EQ(show_linefit_params(0, 0.0, nullptr), "lorentzian");
    const double ended[] = {5, 1, 1, 0.5, 1e300};  // a fit's vector ends at its end mark
    EXPECT_EQ(show_linefit_params(3, 0.0, ended), "variable gauss/lorentz, f = 0.50 ");
}

TEST_F(LinefitTextTest, MissingKeysGiveTheDefaults) {
    // The starting values of -1 make it visible that the defaults were written. gw starts at 4.5
    // because it has no default of its own here.
    int shape = -1, alg = -1, cons = -1;
    double frac = -1, width = -1, gw = 4.5;
    plat::script_push(plat::step_click("OK"));
    ASSERT_EQ(linefit_settings(&shape, &frac, &width, &gw, &alg, &cons), 0);
    EXPECT_EQ(shape, 2);
    EXPECT_DOUBLE_EQ(frac, 0.6);
    EXPECT_DOUBLE_EQ(width, 3.0);
    EXPECT_EQ(cons, 1);
    EXPECT_EQ(alg, 1);
    EXPECT_DOUBLE_EQ(gw, 4.5);  // GWIDTH keeps the caller's value
    int mode = -1;
    plat::script_push(plat::step_click("Cancel"));
    EXPECT_EQ(symline_settings(&mode), -1);
}

TEST(DeconvolutionReport, RowsFollowTheFormats) {
    SpectrumHeader h{};
    h.dim_code = 1;
    h.DataTypeCode = 64;
    for (int a = 0; a < 2; ++a) {
        h.SI[a] = 1000;
        h.SF[a] = 400.0f;
        h.width[a] = 10.0f;
        h.low_edge[a] = 0.0f;
        h.step[a] = 0.01f;
        h.hz_per_point[a] = 4.0f;
    }
    const Region r{1, 1, 101, 201};
    // The expected row follows from these numbers: the shift error is 0.1 * 0.01 = 0.001 ppm and
    // the half width is 0.375 * 4 = 1.5 Hz. An error of -1 stands for unknown and prints as a
    // question mark.
    const double params[] = {149.0, 1.0, 0.375, 0.9, 1e300};
    const double errors[] = {0.1, 0.01, -1.0, 0.01};
    const double vol[] = {1.0}, vole[] = {0.02};
    const std::string body = deconvolution_report_body(&h, &r, params, errors, vol, vole, {"H1"}, 3, 1, 0);
    std::istringstream in(body);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Seven lines for one peak: the column heads stand at index 5 and the peak's row at index 6.
    ASSERT_EQ(lines.size(), 7u);
    char expect[128];
    float a = 0, b = 0;
    // The expected limits come from the library's own conversion, so this test checks the layout
    // of the text and not the ppm arithmetic.
    ASSERT_EQ(unit_point_to_value(&h, 2, 101.0f, &a), 0);
    ASSERT_EQ(unit_point_to_value(&h, 2, 201.0f, &b), 0);
    std::snprintf(expect, sizeof expect, "1 peaks in region %.3f ppm - %.3f ppm", a, b);
    EXPECT_EQ(lines[0], expect);
    EXPECT_EQ(lines[2], "function: variable mixed gauss/lorentz");
    EXPECT_EQ(lines[3], "Error estimates are given in parenthesis");
    EXPECT_EQ(lines[5].substr(0, 4), "peak");
    EXPECT_NE(lines[5].find("HWH (Hz)          gauss/lor"), std::string::npos);
    float shift = 0;
    ASSERT_EQ(unit_point_to_value(&h, 2, 150.0f, &shift), 0);  // index 149 is point 150
    std::snprintf(expect, sizeof expect,
                  "  1       %6.3f ( 0.001)    1.000 ( 0.010)    1.000 ( 0.020)    1.500 (     ?)    0.900 ( 0.010)  H1",
                  shift);
    EXPECT_EQ(lines[6], expect);
}
}  // namespace

// The display's axis transform of a zoomed view clears the second step of
// a 1D header: the shift errors of the report and of the unpacked fit keep
// their ppm.
TEST(DeconvolutionReport, ShiftErrorsStayAfterAZoom) {
    SpectrumHeader h{};
    h.dim_code = 1;
    h.DataTypeCode = kDataNmr;
    for (int a = 0; a < 2; ++a) {
        h.SI[a] = 1000;
        h.SF[a] = 400.0f;
        h.width[a] = 10.0f;
        h.step[a] = 0.01f;
        h.hz_per_point[a] = 4.0f;
    }
    const Region r{1, 1, 101, 201};
    const double params[] = {149.0, 1.0, 0.375, 0.9, 1e300};
    // A position error of 10 points times 0.01 ppm gives 0.1, large enough to show in the three
    // decimals of the report.
    const double errors[] = {10.0, 0.01, 0.1, 0.01};
    const double vol[] = {1.0}, vole[] = {0.02};
    const std::string unzoomed = deconvolution_report_body(&h, &r, params, errors, vol, vole, {}, 3, 1, 0);
    ASSERT_NE(unzoomed.find("( 0.100)"), std::string::npos);
    const GrRect rect{0, 0, 400, 300};
    // The null outputs show that the transform is called for its effect on the header alone; the
    // next assertion confirms that effect, without which the comparison would prove nothing.
    ASSERT_EQ(display_axis_transform(&h, &r, &rect, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(h.step[1], 0.0f);
    // With step[1] at 0 the text must still equal the earlier one, so code that turns points into
    // ppm for a 1D header cannot rely on that field.
    EXPECT_EQ(deconvolution_report_body(&h, &r, params, errors, vol, vole, {}, 3, 1, 0), unzoomed);
    double pos = 0, pe = 0;
    // Outputs that are not wanted may be null.
    ASSERT_EQ(unpack_fit_params(&h, 1, 4, 1.0, params, errors, &pos, &pe, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
              1);
    EXPECT_NEAR(pe, 0.1, 1e-6);
}
