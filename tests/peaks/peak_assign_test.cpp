// Peak assignment by segments of a match and name transfers by position.
#include "peaks/Viewer_peak_assign.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/measure_fixture.h"
#include "peaks/peak_report.h"
#include "toolkit/WMenu.h"
#include "viewer/model/Viewer_objects.h"
#include "vuvod/match_files.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_panel_ops.h"
#include "vuvod/match_run.h"
#include "vuvod/mixture_match.h"
#include "peaks/stored_peak_list.h"
#include "vuvod/vuvod_select.h"

namespace {

// Everything but position and name stays zero, and a name too long for the field is cut and
// terminated.
PeakRecord peak(float w1, float w2, const char* name) {
    PeakRecord p{};
    p.w1 = w1;
    p.w2 = w2;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

// 1D: 1,000 points over 10 .. 0 ppm on both axis entries.
SpectrumHeader header_1d() {
    SpectrumHeader h{};
    h.DataTypeCode = kDataNmr;
    h.dim_code = 1;
    // With 0.01 ppm per point and points counted down from 10 ppm, point 650 lies at 10 - 6.5 =
    // 3.5 ppm.
    for (int a = 0; a < 2; ++a) {
        h.SI[a] = 1000;
        h.width[a] = 10.0f;
        h.low_edge[a] = 0.0f;
    }
    return h;
}

// Provides a match run with room for one entry, whose segments the tests fill in by hand, and
// sends the peak report to a temporary file instead of its usual stream.
class AssignSegmentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(match_run_alloc(&run_), 1);
        report_ = std::tmpfile();
        old_ = peak_report_stream_set(report_);
    }
    // The old stream goes back before the file is closed; otherwise the report would be left
    // pointing at a closed stream.
    void TearDown() override {
        peak_report_stream_set(old_);
        std::fclose(report_);
    }
    // Peaks are looked up in the reference region and moved into the window, by the difference
    // between the two. The count grows to the highest index used, so segments should be filled
    // without gaps.
    void segment(int s, Region window, Region reference) {
        run_.master_regions[static_cast<std::size_t>(s)] = window;
        run_.entry_regions[static_cast<std::size_t>(s)] = reference;
        run_.region_counts[0] = std::max(run_.region_counts[0], s + 1);
    }
    MatchRun run_;
    std::FILE* report_ = nullptr;
    std::FILE* old_ = nullptr;
};

TEST_F(AssignSegmentsTest, MovesEachPeakOnceIntoItsWindow) {
    segment(0, Region{1, 1, 100, 200}, Region{1, 1, 110, 210});  // shift -10 points
    segment(1, Region{1, 1, 140, 260}, Region{1, 1, 130, 250});  // shift +10 points
    segment(2, Region{1, 1, 500, 500}, Region{1, 1, 400, 600});  // equal ends: nothing
    // 39 characters is all the name field holds, so putting "sample_1 " in front must push the end
    // of this name out.
    const std::string long_name(39, 'x');
    // 160 lies in the references of both segments, 110 and 250 lie exactly on a reference end, 109
    // is in none, and 500 is only in the segment with equal ends. The last two are dropped rather
    // than copied unmoved.
    const std::vector<PeakRecord> peaks = {peak(1, 160, "H1"), peak(1, 110, "H2"), peak(1, 109, "H3"),
                                           peak(1, 250, long_name.c_str()), peak(1, 500, "H5")};
    const SpectrumHeader h = header_1d();
    const std::vector<PeakRecord> out = assign_peaks_by_segments(run_, 0, h, h, "sample_1", peaks);
    ASSERT_EQ(out.size(), 3u);
    // 160 - 10 = 150 falls into the second reference, 130..250. Searching again with the moved
    // position would take it back to 160.
    EXPECT_NEAR(out[0].w2, 150.0f, 1e-3);  // not moved again by the second segment
    EXPECT_STREQ(out[0].name, "sample_1 H1");
    EXPECT_NEAR(out[1].w2, 100.0f, 1e-3);  // on the window end
    EXPECT_STREQ(out[1].name, "sample_1 H2");
    EXPECT_NEAR(out[2].w2, 260.0f, 1e-3);  // by the second segment
    EXPECT_EQ(std::strlen(out[2].name), 39u);
    // Prefix and name come to 9 + 39 = 48 characters; the first 39 are kept, so it is the peak's
    // own name that loses its end.
    EXPECT_EQ(std::string(out[2].name), ("sample_1 " + long_name).substr(0, 39));
}

TEST(AssignMatch, ShortNameParametersAndPopup) {
    // The short name is the third path component from the end, with either kind of slash. A path
    // with fewer components, such as "c/d", gives an empty name.
    EXPECT_EQ(match_short_name("/data/sample_1/10/1r"), "sample_1");
    EXPECT_EQ(match_short_name("a\\b\\c\\d"), "b");
    EXPECT_EQ(match_short_name("c/d"), "");
    MatchRun run;
    set_assign_match_parameters(&run);
    EXPECT_EQ(run.method, 256);
    EXPECT_EQ(run.projection_mode, 1);
    EXPECT_EQ(run.noise_mode, 1);
    EXPECT_EQ(run.ref_noise_mode, 0);
    EXPECT_EQ(run.lineshape_mode, 1);
    EXPECT_FLOAT_EQ(run.shift_variation, 0.1f);
    EXPECT_EQ(run.area_mode, 0);
    EXPECT_FLOAT_EQ(run.max_coupling, 15.0f);
    EXPECT_FLOAT_EQ(run.min_linewidth, 0.5f);
    EXPECT_EQ(run.flags, 8u | 0x2805u);
    const MenuEntry* popup = assign_popup_menu();
    ASSERT_NE(popup[0].label, nullptr);
    // The trailing blank belongs to the label, so code that looks the entry up by its text has to
    // include it.
    EXPECT_STREQ(popup[0].label, "assign ");
    EXPECT_STREQ(popup[1].label, "undo assign ");
    EXPECT_EQ(popup[0].mnemonic, 'd');
    EXPECT_EQ(popup[1].mnemonic, 'd');
    // The null label ends the popup.
    EXPECT_EQ(popup[2].label, nullptr);
}

TEST(NameTransfer, ByPpmFromTwoDimensions) {
    auto state = new_viewer_state();
    ViewerObject* source = append_object(state.get(), kKind2D);
    ViewerObject* one_d = append_object(state.get(), kKind1D);
    ViewerObject* two_d = append_object(state.get(), kKind2D);
    // F2: 0.0005 ppm per point (eps2 0.005); F1: 0.1 ppm per point.
    SpectrumHeader* h = object_data_header(source, 0);
    h->DataTypeCode = kDataNmr;
    h->dim_code = 2;
    h->SI[0] = 100;
    h->width[0] = 10.0f;
    h->SI[1] = 20000;
    h->width[1] = 10.0f;
    *object_data_header(two_d, 0) = *h;
    *object_data_header(one_d, 0) = header_1d();  // 0.01 ppm per point
    // "Ha" at F1 0.010 ppm (point 99.9), F2 3.500 ppm (point 13000).
    set_peak_list(source, 0, {peak(99.9f, 13000.0f, "Ha"), peak(50.0f, 2000.0f, "")});
    set_peak_count(source, 0, 2);
    // 1D peaks at 3.500 and 3.510 ppm (points 650 and 649).
    set_peak_list(one_d, 0, {peak(1, 650.0f, ""), peak(1, 649.0f, "")});
    set_peak_count(one_d, 0, 2);
    transfer_names_by_ppm(source, 0, one_d, 0);
    EXPECT_STREQ(peak_list(one_d, 0)[0].name, "");
    // In a 1D destination the name lands where the two ppm values add up, 3.500 + 0.010 = 3.510,
    // and not on the peak at the F2 position alone.
    EXPECT_STREQ(peak_list(one_d, 0)[1].name, "Ha");
    // 2D: the smallest squared distance inside both tolerances (F1 1 ppm).
    set_peak_list(two_d, 0, {peak(95.0f, 13008.0f, ""), peak(91.0f, 13001.0f, ""), peak(99.0f, 13011.0f, "")});
    set_peak_count(two_d, 0, 3);
    transfer_names_by_ppm(source, 0, two_d, 0);
    EXPECT_STREQ(peak_list(two_d, 0)[0].name, "Ha");
    EXPECT_STREQ(peak_list(two_d, 0)[1].name, "");
    EXPECT_STREQ(peak_list(two_d, 0)[2].name, "");  // 11 points on F2: outside
    free_viewer_state(&state);
}

TEST(NameTransfer, ByPointsWithinTenPoints) {
    const std::vector<PeakRecord> source = {peak(100, 100, "A"), peak(200, 200, "B"), peak(300, 300, "")};
    // The second and third peaks are both 5 points from "B" on each axis. One source peak names
    // only one destination peak, so the third stays unnamed.
    std::vector<PeakRecord> destination = {peak(110, 90, ""), peak(205, 205, ""), peak(195, 195, ""),
                                           peak(300, 311, "old")};
    transfer_names_by_points(source, destination);
    EXPECT_STREQ(destination[0].name, "A");    // 10.0 on each axis: inside
    EXPECT_STREQ(destination[1].name, "B");    // equal distances: the first wins
    EXPECT_STREQ(destination[2].name, "");
    EXPECT_STREQ(destination[3].name, "old");  // unnamed source peaks give nothing
}

}  // namespace

// --- the road: match, result panel, "assign " and "undo assign " ------------------------


namespace {

// The doubles below are plain functions and cannot capture anything, so a test hands them its
// paths through statics. Both paths must be set before the command runs.
std::string& matched_path() {
    static std::string path;
    return path;
}
std::string& result_path() {
    static std::string path;
    return path;
}

// Answers as if the user had picked one spectrum. The list entry points into the caller's buffer,
// which needs room for kMatchNameSize characters, and a null entry follows it.
int select_double(char** list, char* buffer, int, int, int, int, const char*, const char*) {
    std::snprintf(buffer, kMatchNameSize, "%s", matched_path().c_str());
    list[0] = buffer;
    list[1] = nullptr;
    return 1;
}
// Reports a single segment that lies 10 points lower in the window than in the reference, so
// assigned peaks have to move by -10.
int match_double(MatchRun* run) {
    run->intensity[0] = 0.9f;
    run->lineshape[0] = 0.8f;
    run->region_counts[0] = 1;
    run->master_regions[0] = Region{1, 1, 100, 200};
    run->entry_regions[0] = Region{1, 1, 110, 210};
    run->region_results_a[0] = 0.77;
    return 1;
}
// Fills in only the keep count, the sort order and the result file; the other settings keep
// whatever the caller put there.
int settings_double(float*, float*, int*, float*, int* keep_count, int, int* sort, int*, std::span<char> file, int, int,
                    int*) {
    *keep_count = 5;
    *sort = 0;
    std::snprintf(file.data(), file.size(), "%s", result_path().c_str());
    return 0;
}
// Leaves a real file behind, so there is a result text for the command to show afterwards.
int write_double(const char*, const char* const*, const int*, MatchRun*, const char* file, const char*) {
    if (std::FILE* f = std::fopen(file, "w")) {
        std::fputs("match result\n", f);
        std::fclose(f);
    }
    return 0;
}

// Replaces the selection, the settings form, the result writer and the mixture method, so the
// commands run through without a user or a database.
class AssignRoadTest : public measure_test::MeasureTest {
protected:
    void SetUp() override {
        MeasureTest::SetUp();
        // The engine runs; the mixture method it dispatches to is the double.
        match_mixture_set_run(&match_double);
        general_data_select_set_answer(select_double);
        match_settings_set_run(settings_double);
        write_match_results_set_run(write_double);
    }
    // The replacements are global, so each one is taken out again before the base fixture goes,
    // and the next test starts with the real functions.
    void TearDown() override {
        match_mixture_set_run(nullptr);
        general_data_select_set_answer(nullptr);
        match_settings_set_run(nullptr);
        write_match_results_set_run(nullptr);
        MeasureTest::TearDown();
    }
};

TEST_F(AssignRoadTest, AssignThenUndo) {
    // Both spectra: 1,000 points over 10 .. 0 ppm.
    const std::vector<std::int32_t> flat(1000, 0);
    const measure_test::Axis axis{400.0, 10.0, 0.0};
    const SpectrumHeader current = write_1d("current", flat, axis);
    SpectrumHeader matched = write_1d("sample_9", flat, axis);
    // The double's reference is 110..210: H1 at 160 is inside and moves to 150, while H2 at 300 is
    // outside and must not appear.
    std::vector<PeakRecord> stored = {peak(1, 160, "H1"), peak(1, 300, "H2")};
    ASSERT_EQ(write_peak_list_file(&matched, kPeakKind1dNmr, stored.data(), 2), 0);
    matched_path() = matched.path;
    result_path() = dir_.file("match_result.txt");
    ViewerObject* o = object_of({current}, {flat});
    // A peak of the user's own has to survive both commands: assigned peaks go behind it, and
    // undoing takes away only those.
    set_peak_list(o, 0, {peak(1, 500, "own")});
    set_peak_count(o, 0, 1);

    // The command shows the result text before it returns, so the step that closes it has to be
    // waiting already.
    plat::script_push(plat::step_close());  // the result text
    assign_by_match_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(o->overlay_hook, &draw_match_segments);
    EXPECT_EQ(s().command_state, 0);

    // The matched spectrum joins the object as its second data set.
    add_data_set(o, kKind1D);
    trace_1d(o, 1, 1000, 1, 1000);
    *object_data_header(o, 1) = matched;
    assign_from_match_cb(nullptr, rec_, nullptr);
    ASSERT_EQ(peak_count(o, 0), 2);
    EXPECT_STREQ(peak_list(o, 0)[0].name, "own");
    EXPECT_NEAR(peak_list(o, 0)[1].w2, 150.0f, 1e-3);
    EXPECT_STREQ(peak_list(o, 0)[1].name, (match_short_name(matched.path) + " H1").c_str());

    undo_assign_cb(nullptr, rec_, nullptr);
    ASSERT_EQ(peak_count(o, 0), 1);
    EXPECT_STREQ(peak_list(o, 0)[0].name, "own");
}

// Given to the engine as its event poll, so that nothing from the window can interrupt a running
// match.
int no_event() { return -1; }

// Gaussian lines (centre point, height) of width 4 points.
std::vector<std::int32_t> assign_lines(int n, const std::vector<std::pair<double, double>>& lines) {
    std::vector<std::int32_t> p(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        double v = 0.0;
        // The 4 is the standard deviation in points. Cutting to whole numbers ends a line of
        // height 1e6 about 21 points from its centre, so the signals do not touch and flat zero
        // lies between them.
        for (const auto& [c, h] : lines) v += h * std::exp(-0.5 * ((i - c) / 4.0) * ((i - c) / 4.0));
        p[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(v);
    }
    return p;
}

TEST_F(AssignRoadTest, AssignWithTheMixtureMatch) {
    // The engine with the mixture method in place of the match double.
    match_mixture_set_run(nullptr);
    // The previous poll is kept because the fixture does not reset it; the last line of the test
    // puts it back.
    const MatchEventPoll old_poll = match_set_event_poll(&no_event);
    // The matched spectrum holds the same two signals 8 points later.
    const measure_test::Axis axis{400.0, 10.0, 0.0};
    const std::vector<std::int32_t> own = assign_lines(4000, {{1000, 1e6}, {2500, 5e5}});
    // 4000 points over 10 ppm make 0.0025 ppm per point, so the 8 points are a shift of 0.02 ppm
    // that the match has to find by itself.
    const std::vector<std::int32_t> later = assign_lines(4000, {{1008, 1e6}, {2508, 5e5}});
    const SpectrumHeader current = write_1d("current", own, axis);
    SpectrumHeader matched = write_1d("sample_3", later, axis);
    std::vector<PeakRecord> stored = {peak(1, 1008, "H1"), peak(1, 2508, "H2")};
    ASSERT_EQ(write_peak_list_file(&matched, kPeakKind1dNmr, stored.data(), 2), 0);
    matched_path() = matched.path;
    result_path() = dir_.file("match_result.txt");
    ViewerObject* o = object_of({current}, {own});

    plat::script_push(plat::step_close());  // the result text
    // Keeps what the engine prints out of the test output; the captured text is dropped.
    testing::internal::CaptureStdout();
    assign_by_match_cb(nullptr, rec_, nullptr);
    testing::internal::GetCapturedStdout();
    // The run stays with the object after the command. That is where the segments remain available
    // for the separate assign command.
    const MatchRun& run = *o->match_run;
    // Both spectra hold the same lines at the same heights, so the scale between them must come
    // out close to 1, with one segment for each signal.
    EXPECT_NEAR(run.intensity[0], 1.0f, 0.01f);
    EXPECT_EQ(run.region_counts[0], 2);
    EXPECT_EQ(o->overlay_hook, &draw_match_segments);

    add_data_set(o, kKind1D);
    trace_1d(o, 1, 4000, 1, 4000);
    *object_data_header(o, 1) = matched;
    assign_from_match_cb(nullptr, rec_, nullptr);
    ASSERT_EQ(peak_count(o, 0), 2);
    // The stored 1008 and 2508 have to come back by 8 points. The tolerance of 2 leaves room for
    // segment ends that the engine finds itself, yet an unmoved peak would still fail.
    EXPECT_NEAR(peak_list(o, 0)[0].w2, 1000.0f, 2.0f);
    EXPECT_NEAR(peak_list(o, 0)[1].w2, 2500.0f, 2.0f);
    match_set_event_poll(old_poll);
}

}  // namespace
