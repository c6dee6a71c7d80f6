// Maximum-entropy peak picking: the result spectra stored beside the data
// set, the command's refusals and the branch of the automatic picking.
#include "peaks/maxent_pick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/region.h"
#include "display/window_lib.h"
#include "numerics/maxent/MaxEntInterface.h"
#include "numerics/services.h"
#include "patterns/patterns_register.h"
#include "peaks/deconvolution_fixture.h"
#include "peaks/linewidth.h"
#include "peaks/peak_auto_pick.h"
#include "peaks/peak_pick_fixture.h"
#include "toolkit/settings_store.h"
#include "viewer/viewer_mouse_fixture.h"

#include <unistd.h>

namespace {

using peak_pick_test::PointLine;

// Runs against a real trace on disk and the registered numerics services. trace() must come before
// sibling(), because sibling() derives its result from the path that trace() leaves in path_.
class MaxentPickTest : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        patterns_register();
        NumericsServices table = numerics_services_registered();
        // The untouched copy is kept before the table is altered, so that TearDown can put back
        // the services that were registered before.
        saved_ = table;
        // The double reports success and writes to none of its output arguments, so no
        // automatically found exclusion can remove a peak these tests expect.
        table.get_auto_exclusions = [](const SpectrumHeader*, int, int, const char*, int, ExclusionRegion*, int*,
                                       char*) { return 0; };
        numerics_services_register(table);
    }
    void TearDown() override {
        // The table is global to the process; without this the double would still be registered
        // for the tests that run afterwards.
        numerics_services_register(saved_);
        MouseWindowTest::TearDown();
    }
    // "<dir>/demo/10/pdata/1/1r": 2048 points, 1024 Hz at 400 MHz.
    SpectrumHeader trace(const std::vector<std::int32_t>& points) {
        SpectrumHeader h{};
        path_ = peak_pick_test::write_trace(dir_.path(), points, 400.0, 1024.0, 10.0, &h);
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. The caller therefore goes on with h even when the write failed.
        EXPECT_FALSE(path_.empty());
        return h;
    }
    // Climbs from the file to its pdata directory and down again: with path_ at
    // ".../demo/10/pdata/1/1r", sibling(2) gives ".../demo/10/pdata/2/1r". The directory is not
    // created here.
    std::string sibling(int procno) const {
        return std::filesystem::path(path_).parent_path().parent_path().string() + "/" + std::to_string(procno) + "/1r";
    }
    void answer(plat::BoxResult r) { plat::script_push(plat::step_answer(r)); }
    // Gives an empty string when no box was shown, so a comparison fails with a readable message
    // instead of calling back() on an empty list.
    std::string last_box() const { return shown().empty() ? std::string() : shown().back().text; }
    NumericsServices saved_{};
    std::string path_;
};

TEST_F(MaxentPickTest, ResultSpectrumStoredAsAProcessedDataSet) {
    SpectrumHeader h = trace(peak_pick_test::trace_points(2048, {{700, 1.0e6}}, 3));
    // A source of the other byte order: data, fb and procs of the result
    // all take the host's.
    h.BYTORDP = static_cast<std::uint32_t>(1 - io_host_byte_order());
    std::vector<std::int32_t> values(2048);
    // The ramp runs from -3000 to 11329 with a different value at each point, so swapped bytes, a
    // lost sign or a shift by one point would show in the comparison.
    for (int k = 0; k < 2048; ++k) values[static_cast<std::size_t>(k)] = k * 7 - 3000;
    const std::string target = sibling(2);
    ASSERT_EQ(store_maxent_spectrum(&h, target.c_str(), values), 0);
    // Starts from an empty header with just the data type filled in, so the size and byte order
    // checked below come from the stored files and not from h.
    SpectrumHeader back{};
    back.DataTypeCode = kDataNmr;
    ASSERT_EQ(fb_read(&back, target.c_str()), 0);
    EXPECT_EQ(back.SI[0], 2048);
    // h was given the opposite order above, so this fails if the source's order is copied into the
    // result's parameters.
    EXPECT_EQ(back.BYTORDP, static_cast<std::uint32_t>(io_host_byte_order()));
    std::vector<std::int32_t> read(2048);
    ASSERT_EQ(io_read_1d(&back, read), 0);
    EXPECT_EQ(read, values);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(target).parent_path() / "procs"));

    // An existing file: no, and the other name's form cancelled.
    answer(plat::BoxResult::No);
    plat::script_push(plat::step_click("Cancel"));
    EXPECT_EQ(store_maxent_spectrum(&h, target.c_str(), values), -1);
    // Guards front() below, which must not be called on an empty list.
    ASSERT_GE(shown().size(), 1u);
    EXPECT_EQ(shown().front().text, "spectrum already exists. Do you want to overwrite?\n" + target);

    // A data file that cannot be written leaves nothing.
    const std::string blocked = dir_.write("plain_file", "x") + "/3/1r";
    answer(plat::BoxResult::Ok);  // the open failure
    answer(plat::BoxResult::Ok);
    EXPECT_EQ(store_maxent_spectrum(&h, blocked.c_str(), values), -1);
    // 8192 bytes are the 2048 points at four bytes for a 32-bit integer. This is the second of the
    // two boxes answered above.
    EXPECT_EQ(last_box(), "Error writing 8192 bytes to\n" + blocked);
}

TEST_F(MaxentPickTest, CancelledParameterFormKeepsTheOldList) {
    const SpectrumHeader h = trace(peak_pick_test::trace_points(2048, {{700, 1.0e6}}, 3));
    ViewerObject* o = add(kKind1D, 1);
    trace_1d(o, 0, 2048, 1, 2048);
    *object_data_header(o, 0) = h;
    // Two recognisable records make up the old list. A run that went ahead despite the cancel
    // would replace them or set the changed mark.
    std::vector<PeakRecord> old(2);
    old[0].w2 = 700.0f;
    old[1].w2 = 900.0f;
    set_peak_list(o, 0, old);
    plat::script_push(plat::step_click("Cancel"));
    ASSERT_TRUE(peak_pick_test::run_analysis_entry("Advanced NMR peak picking", rec_));
    EXPECT_EQ(peak_count(o, 0), 2);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 0);
    // Checked after the cancel as well, because a command state left set would mean that the entry
    // had not finished its command.
    EXPECT_EQ(s().command_state, 0);

    // Another kind of object is refused.
    ViewerObject* other = add(kKindMs1D, 1);
    (void)other;
    answer(plat::BoxResult::Ok);
    ASSERT_TRUE(peak_pick_test::run_analysis_entry("Advanced NMR peak picking", rec_));
    EXPECT_EQ(peak_count(o, 0), 2);
}

TEST_F(MaxentPickTest, ConfirmedRunReplacesTheListAndShowsTheResults) {
    const SpectrumHeader h = trace(peak_pick_test::trace_points(2048, {{600, 1.0e6}, {1400, 7.0e5}}, 4));
    ViewerObject* o = add(kKind1D, 1);
    trace_1d(o, 0, 2048, 1, 2048);
    *object_data_header(o, 0) = h;
    // Five blank records pose as an old list. Since five would also satisfy the lower bound on the
    // count, the type and the flags of the first records are examined as well.
    set_peak_list(o, 0, std::vector<PeakRecord>(5));
    // The scripted answers are consumed in the order they are pushed, so this sequence has to
    // follow the dialogs of the command one by one.
    plat::script_push(plat::step_click("OK"));        // "MAXENT parameter"
    answer(plat::BoxResult::Yes);                      // the fast version
    plat::script_push(plat::step_click("Cancel"));    // store neither result spectrum
    answer(plat::BoxResult::Yes);                      // the individual peaks
    // Checks the title while the window is still open, so it has to stand before the step that
    // closes it.
    plat::script_push(plat::step_run([](const plat::ScriptContext& c) { EXPECT_EQ(c.title, "File Display"); }));
    plat::script_push(plat::step_close());
    ASSERT_TRUE(peak_pick_test::run_analysis_entry("Advanced NMR peak picking", rec_));
    take_problems();  // a warning of the run, if the statistics give one
    const int n = peak_count(o, 0);
    ASSERT_GE(n, 2);
    EXPECT_EQ(peak_list(o, 0)[0].type, 3);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
    EXPECT_EQ(o->data_sets[0].peak_flags[0], 1);
    EXPECT_EQ(o->data_sets[0].peak_flags[1], 0);
    EXPECT_EQ(s().command_state, 0);
    float w2 = 0, w1 = 0, fraction = 0, factor = 0;
    int mode = -1;
    // The format must list the five values in the order in which the command stores them, with the
    // mode as the one integer among the floats.
    EXPECT_EQ(settings_load("advanced_peak_pick_1D", "%f %f %f %d %f", &w2, &w1, &fraction, &mode, &factor), 0);
    std::vector<std::string> names;
    // The results may sit in objects other than o, so the names are gathered from the data sets of
    // all objects. Traces made in memory carry their title in the path field.
    for (int k = 0; k < s().object_count; ++k)
        for (int i = 0; i < s().objects[k]->data_set_count; ++i)
            names.emplace_back(object_data_header(s().objects[k].get(), i)->path);
    auto has = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    // The names are compared whole, so the blank at the end belongs to the expected text.
    EXPECT_TRUE(has("MAXENT: reconstruction "));
    EXPECT_TRUE(has("MAXENT: mokdata "));
    EXPECT_TRUE(has("Peak 1"));
    // The individual peaks are numbered from 1, so the last one bears the number of peaks in the
    // new list.
    EXPECT_TRUE(has("Peak " + std::to_string(n)));
    char report[1024];
    ASSERT_EQ(session_file_path(report, sizeof report, kMaxentResultReport), 0);
    EXPECT_TRUE(std::filesystem::exists(report));
}

// Uses the real maximum-entropy run, unlike the later test that installs a double, so the peaks
// are checked by position and not by an exact count.
TEST_F(MaxentPickTest, AutoPickBranchFindsTheLinesOutsideTheExclusions) {
    const std::vector<PointLine> lines = {{500, 1.0e6}, {1000, 8.0e5}, {1500, 6.0e5}};
    SpectrumHeader h = trace(peak_pick_test::trace_points(2048, lines, 9));
    const Region region{1, 1, 1, 2048};
    // One exclusion around the middle line (ppm of point 1000 +- 0.02).
    float ppm = 0.0f;
    ASSERT_EQ(unit_point_to_value(&h, 1, 1000.0f, &ppm), 0);
    // The higher ppm limit comes first. At 400 MHz, 0.02 ppm is 8 Hz, and with 1024 Hz over 2048
    // points that is 16 points; the range covers about points 984 to 1016 and leaves the lines at
    // 500 and 1500 well outside.
    const ExclusionRegion around{{ppm + 0.02f, ppm - 0.02f, 0.0f, 0.0f}};
    std::vector<PeakRecord> peaks;
    const int fd = io_open_2d_data(&h);
    const int result = auto_pick_maxent_data_set(&h, &region, fd, 100000, &around, 1, &peaks);
    // Closed before the result is asserted, because a fatal assertion returns at once and would
    // leave the descriptor open.
    if (fd >= 0) ::close(fd);
    ASSERT_EQ(result, 0);
    bool near_500 = false, near_1000 = false, near_1500 = false;
    // Flags are gathered over the whole list, so neither the order of the peaks nor additional
    // ones matter. A peak counts for a line when it is less than 2 points, or 1 Hz, away.
    for (const PeakRecord& p : peaks) {
        near_500 |= std::fabs(p.w2 - 500.0f) < 2.0f;
        near_1000 |= std::fabs(p.w2 - 1000.0f) < 2.0f;
        near_1500 |= std::fabs(p.w2 - 1500.0f) < 2.0f;
    }
    EXPECT_TRUE(near_500);
    EXPECT_FALSE(near_1000);
    EXPECT_TRUE(near_1500);
}

// The segmented run as a double: what it was handed, and its answer (a
// failure, or two peaks of which the second lies in g_excluded_at).
struct SegmentsCall {
    MaxEntParams params{};
    float widths[2] = {0, 0};
    // This and the scalars below start at values the test does not expect, so a double that was
    // not called cannot pass for one that received the right arguments.
    float fraction = -1.0f;
    int negative = -1, threshold_mode = -1;
    double noise_factor = -1.0;
    std::int32_t threshold = -1;
    bool buffers = true, result = true;
    int calls = 0;
};
// The double has no context argument, so its record and its chosen answer are globals. A test must
// reset both before it installs the double.
SegmentsCall g_segments;
int g_segments_answer = 0;
int segments_double(SpectrumHeader*, const Region*, const float* widths, float fraction, int negative,
                    int threshold_mode, double noise_factor, std::int32_t threshold, const MaxEntParams* params,
                    std::span<std::int32_t> mock, std::span<std::int32_t> reconstruction,
                    std::vector<PeakRecord>* peaks, int* count, MaxEntResult* result) {
    ++g_segments.calls;
    // Copies the structure because the pointer need not outlive the call. The pointers inside it
    // are copied as they are, and the test compares them with null without following them.
    if (params != nullptr) g_segments.params = *params;
    g_segments.widths[0] = widths[0];
    g_segments.widths[1] = widths[1];
    g_segments.fraction = fraction;
    g_segments.negative = negative;
    g_segments.threshold_mode = threshold_mode;
    g_segments.noise_factor = noise_factor;
    g_segments.threshold = threshold;
    g_segments.buffers = !mock.empty() || !reconstruction.empty();
    g_segments.result = result != nullptr;
    // The arguments are recorded before this exit, so a failing call overwrites the record of the
    // call before it. The peak list and the count stay untouched on failure.
    if (g_segments_answer < 0) return g_segments_answer;
    peaks->assign(2, PeakRecord{});
    (*peaks)[0].w2 = 500.0f;
    (*peaks)[1].w2 = 1000.0f;
    *count = 2;
    return 0;
}

TEST_F(MaxentPickTest, AutoPickBranchHandsItsRecordToThePackage) {
    const std::vector<PointLine> lines = {{500, 1.0e6}, {1000, 8.0e5}, {1500, 6.0e5}};
    SpectrumHeader h = trace(peak_pick_test::trace_points(2048, lines, 9));
    const Region region{1, 1, 1, 2048};
    // The estimates the branch starts from (from the same start values; a
    // 1D estimate leaves the F1 values as they were).
    double f1w = 1.0, f1f = 1.0, w = 1.0, f = 1.0;
    const int fd = io_open_2d_data(&h);
    ASSERT_EQ(determine_linewidth(&h, fd, &f1w, &f1f, &w, &f), 0);
    float ppm = 0.0f;
    ASSERT_EQ(unit_point_to_value(&h, 1, 1000.0f, &ppm), 0);
    const ExclusionRegion around{{ppm + 0.02f, ppm - 0.02f, 0.0f, 0.0f}};
    g_segments = SegmentsCall{};
    g_segments_answer = 0;
    // The setter returns the previous function, which is put back once both runs are over.
    const MaxentSegmentsFn old = auto_pick_maxent_run_set(&segments_double);
    std::vector<PeakRecord> peaks;
    // The result is kept and asserted further down. A fatal assertion here would leave the test
    // with the double still installed and the descriptor open.
    const int ok = auto_pick_maxent_data_set(&h, &region, fd, 100000, &around, 1, &peaks);
    // A failing run: the message with the path, the caller's list untouched.
    g_segments_answer = -1;
    std::vector<PeakRecord> kept(1);
    answer(plat::BoxResult::Ok);
    const int failed = auto_pick_maxent_data_set(&h, &region, fd, 100000, nullptr, 0, &kept);
    auto_pick_maxent_run_set(old);
    if (fd >= 0) ::close(fd);

    ASSERT_EQ(ok, 0);
    const MaxEntParams& p = g_segments.params;
    EXPECT_EQ(p.noise_level, 0.0);
    EXPECT_EQ(p.background, 0.1);
    EXPECT_EQ(p.aim, 1.0);
    EXPECT_EQ(p.rate, 1.0);
    EXPECT_EQ(p.utol, 0.03);
    EXPECT_EQ(p.negative_peaks, 0);
    EXPECT_EQ(p.max_iterations, 99);
    EXPECT_EQ(p.n_samples, 10);
    EXPECT_EQ(p.message_level, 10);
    EXPECT_EQ(p.line_shape, 2);
    EXPECT_EQ(p.lorentz_fraction, f);
    EXPECT_EQ(p.peak_file, nullptr);
    EXPECT_EQ(p.log_file, nullptr);
    EXPECT_EQ(p.reference_data_set, nullptr);
    EXPECT_EQ(p.shape_samples, nullptr);
    EXPECT_EQ(p.shape_counts, nullptr);
    // The estimates are doubled on their way to the package, F2 first and F1 second. As the F1
    // estimate keeps its start value 1.0, the second width is 2.0.
    EXPECT_FLOAT_EQ(g_segments.widths[0], static_cast<float>(2.0 * w));
    EXPECT_FLOAT_EQ(g_segments.widths[1], static_cast<float>(2.0 * f1w));
    EXPECT_FLOAT_EQ(g_segments.fraction, static_cast<float>(f));
    EXPECT_EQ(g_segments.negative, 0);
    EXPECT_EQ(g_segments.threshold_mode, 1);
    EXPECT_EQ(g_segments.noise_factor, 0.0);
    EXPECT_EQ(g_segments.threshold, 100000);
    // Both spans are empty and the result pointer is null: this branch asks the package for the
    // peak list alone.
    EXPECT_FALSE(g_segments.buffers);
    EXPECT_FALSE(g_segments.result);
    // The peak inside the exclusion is gone.
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_EQ(peaks[0].w2, 500.0f);

    EXPECT_EQ(failed, -1);
    EXPECT_EQ(last_box(), std::string("Deconvolution of spectrum failed\n") + h.path);
    EXPECT_EQ(kept.size(), 1u);
}

TEST_F(MaxentPickTest, TwoDimensionalResultStoredAsAProcessedDataSet) {
    SpectrumHeader h{};
    const std::vector<std::int32_t> source(64 * 48, 1);
    ASSERT_FALSE(decon_test::write_matrix(dir_.path(), 64, 48, source, 400.0, 0, &h).empty());
    std::vector<std::int32_t> values(64 * 48);
    // Differs at each point and from the source, which holds nothing but ones, so neither a copy
    // of the source nor exchanged rows and columns would pass.
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<std::int32_t>(k * 13) - 5000;
    const std::string target =
        std::filesystem::path(h.path).parent_path().parent_path().string() + "/2/2rr";
    ASSERT_EQ(store_maxent_spectrum(&h, target.c_str(), values), 0);
    SpectrumHeader back{};
    back.DataTypeCode = kDataNmr;
    ASSERT_EQ(fb_read(&back, target.c_str()), 0);
    EXPECT_EQ(back.dim_code, 2);
    EXPECT_EQ(back.SI[0], 64);
    EXPECT_EQ(back.SI[1], 48);
    EXPECT_EQ(back.BYTORDP, static_cast<std::uint32_t>(io_host_byte_order()));
    std::vector<std::int32_t> read(values.size());
    const int fd = io_open_2d_data(&back);
    ASSERT_GE(fd, 0);
    // Set by hand to the full 64 by 48 points, in agreement with the region below, before the
    // matrix is read.
    back.reduced_size[0] = 64;
    back.reduced_size[1] = 48;
    const Region all{1, 64, 1, 48};
    EXPECT_EQ(get_data_2d(&back, &all, fd, read, nullptr), 0);
    ::close(fd);
    EXPECT_EQ(read, values);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(target).parent_path() / "procs"));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(target).parent_path() / "proc2s"));
}

TEST_F(MaxentPickTest, AutoPickBranchReportsAnUnmeasurableSpectrum) {
    // A trace of zeros has no line to measure, so the branch must stop at the linewidth estimate,
    // before any deconvolution.
    SpectrumHeader h = trace(std::vector<std::int32_t>(2048, 0));
    const Region region{1, 1, 1, 2048};
    std::vector<PeakRecord> peaks(1);
    answer(plat::BoxResult::Ok);
    EXPECT_EQ(auto_pick_maxent_data_set(&h, &region, -1, 100, nullptr, 0, &peaks), -1);
    EXPECT_EQ(last_box(), std::string("Could not determine linewidth of spectrum ") + h.path);
    // The one record put in beforehand is still there, so an early failure leaves the caller's
    // list as it was.
    EXPECT_EQ(peaks.size(), 1u);
}

}  // namespace
