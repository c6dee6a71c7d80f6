// Automatic peak picking: settings, thresholds, questions, refusals,
// exclusions and the loop over the data sets of an object.
#include "peaks/peak_auto_pick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "patterns/list_lib.h"
#include "peaks/peak_define.h"
#include "peaks/peak_pick_fixture.h"
#include "peaks/stored_peak_list.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/viewer_mouse_fixture.h"
#include "demo_data.h"
#include "data/fb_lib.h"
#include "toolkit/WDialog.h"
#include "platform/win_system.h"
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "data/io_base.h"
#include "vuvod/exclusion_lib.h"

namespace {

using peak_pick_test::PointLine;

// Point position, counted from 1, and height. The lowest line, 1.0e5, lies above 50000, which is 5
// percent of the highest, so that threshold finds all four.
const std::vector<PointLine> kPickLines = {{501, 1.0e6}, {1001, 5.0e5}, {2001, 2.0e5}, {3001, 1.0e5}};

// Runs the picker on objects whose traces are real files, since picking reads the data from disk.
// Answers and clicks are queued before the call that asks for them, in the order in which the
// questions come.
class AutoPickTest : public mouse_test::MouseWindowTest {
protected:
    // A 1D NMR object of n data sets, each read from a written trace of 4096
    // points (10 ppm wide, offset 10); the points of the last one written.
    ViewerObject* picked_object(int n, std::vector<std::int32_t>* points = nullptr) {
        // File names depend on the index alone, so a second object made in the same test writes
        // over set0 of the first and shares its path.
        ViewerObject* o = add(kKind1D, n);
        for (int i = 0; i < n; ++i) {
            const std::vector<std::int32_t> p = peak_pick_test::trace_points(4096, kPickLines, 3 + i);
            SpectrumHeader h{};
            const std::string path =
                peak_pick_test::write_trace(dir_.file("set" + std::to_string(i)), p, 400.0, 4000.0, 10.0, &h);
            EXPECT_FALSE(path.empty());
            *object_data_header(o, i) = h;
            if (points != nullptr) *points = p;
        }
        return o;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const plat::ShownRecord& r : shown()) out.push_back(r.text);
        return out;
    }
    // Looks through everything shown so far in the test, so a text from an earlier step matches
    // too. Tests that care about the latest message use shown().back() or compare counts.
    bool shown_text(const std::string& text) const {
        const std::vector<std::string> all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    void answer(plat::BoxResult r) { plat::script_push(plat::step_answer(r)); }
};

PeakRecord one_peak(float w2) {
    PeakRecord p{};
    p.w1 = 1.0f;
    p.w2 = w2;
    return p;
}

TEST_F(AutoPickTest, StoredRatioOutsideTheRangeBecomesFive) {
    for (double stored : {150.0, -1.0, 100.5}) {
        SCOPED_TRACE(stored);
        // Of the ten values the second is the pick mode, the third the threshold mode (0 by
        // number, 3 by ratio), the ninth the ratio and the last the exclusion mode. A bad ratio is
        // replaced by itself; its neighbours keep their stored values.
        ASSERT_EQ(settings_save("viewer_peakpick", "%d %d %d %f %f %f %f %f %f %d", 0, 1, 3, 2.0, 1.0, 120.0,
                                100.0, 3.5, stored, 2),
                  0);
        PeakPickSettings s;
        load_peak_pick_settings(&s);
        EXPECT_EQ(s.ratio, 5.0f);
        EXPECT_EQ(s.pick_mode, 1);
        EXPECT_EQ(s.exclusion_mode, 2);
    }
    // Without keys: the defaults.
    PeakPickSettings fresh;
    // The loop above left valid settings under this key, so they are overwritten with text that
    // holds no numbers.
    ASSERT_EQ(settings_save("viewer_peakpick", "%s", "garbage"), 0);
    load_peak_pick_settings(&fresh);
    EXPECT_EQ(fresh.exclude_solvent, 1);
    EXPECT_STREQ(fresh.exclusion_file, "exclusions.txt");
}

TEST_F(AutoPickTest, RatioOfTheBiggestPointAndTheSecondLevel) {
    std::vector<std::int32_t> points = peak_pick_test::trace_points(1024, {}, 5);
    points[400] = 1000000;
    SpectrumHeader h{};
    ASSERT_FALSE(peak_pick_test::write_trace(dir_.file("ratio"), points, 400.0, 4000.0, 10.0, &h).empty());
    std::int32_t threshold = 0;
    // Half of the biggest point, 1000000, gives 500000. The call also leaves the maximum in the
    // header's YMAX_p.
    ASSERT_EQ(threshold_from_ratio(&h, -1, 50.0, &threshold, {}, nullptr, 0), 0);
    EXPECT_EQ(threshold, 500000);
    EXPECT_EQ(h.YMAX_p, 1000000);
    // The caller's points serve when no exclusions are given.
    std::vector<std::int32_t> held(1024, 7);
    // Five percent of 2000 is 100. Had the file been read instead, its maximum of 1000000 would
    // have given 50000.
    held[3] = 2000;
    ASSERT_EQ(threshold_from_ratio(&h, -1, 5.0, &threshold, held, nullptr, 0), 0);
    EXPECT_EQ(threshold, 100);
    // With exclusions the spectrum is read into a fresh copy: the caller's
    // points are neither used nor changed. (Zeroing the regions is the
    // exclusion service's part.)
    const ExclusionRegion around_401{{6.2f, 6.0f, 0.0f, 0.0f}};
    std::int32_t outside = 0;
    ASSERT_EQ(spectrum_maximum(&h, -1, &outside, held, &around_401, 1), 0);
    // 2000 is the maximum of the caller's points, so any other result shows that they were passed
    // over.
    EXPECT_NE(outside, 2000);
    EXPECT_EQ(h.YMAX_p, outside);
    EXPECT_EQ(held[3], 2000);
    EXPECT_EQ(held[400], 7);

    // A 2D data set is read whole, through the caller's descriptor or one
    // opened and closed here.
    const std::string path_2d = dir_.file("ratio2d/2rr");
    ASSERT_EQ(vexa_demo::write_2d(path_2d, 64, 64, 400.0, 4000.0, 10.0, {{5.0, 5.0, 1.0e6}}), 0);
    SpectrumHeader h2{};
    h2.DataTypeCode = kDataNmr;
    ASSERT_EQ(fb_read(&h2, path_2d.c_str()), 0);
    std::int32_t own = 0, given = 0;
    ASSERT_EQ(spectrum_maximum(&h2, -1, &own, {}, nullptr, 0), 0);
    EXPECT_GT(own, 900000);
    EXPECT_EQ(h2.YMAX_p, own);
    const int fd = io_open_2d_data(&h2);
    ASSERT_GE(fd, 0);
    // Non-fatal, so that the descriptor opened by this test is closed even when the read fails.
    // The function leaves a descriptor it was given open.
    EXPECT_EQ(spectrum_maximum(&h2, fd, &given, {}, nullptr, 0), 0);
    ::close(fd);
    EXPECT_EQ(given, own);

    // A copy of a header that worked above, with the dimension code alone changed, so the refusal
    // can have no other cause.
    SpectrumHeader cube = h;
    cube.dim_code = 4;
    std::int32_t maximum = 0;
    EXPECT_EQ(spectrum_maximum(&cube, -1, &maximum, {}, nullptr, 0), -1);

    // The first row gives a second level of 10000 for a threshold of 5000. The other rows change
    // one thing each, the ratio, the data type or the threshold mode, and that is enough to bring
    // the level to 0.
    struct Level {
        int type;
        int mode;
        double ratio;
        std::int32_t expected;
    };
    for (const Level& l : {Level{kDataNmr, kThresholdRatio, 0.5, 10000}, Level{kDataNmr, kThresholdRatio, 5.0, 0},
                           Level{kDataUv, kThresholdRatio, 0.5, 0}, Level{kDataNmr, kThresholdByNumber, 0.5, 0}}) {
        SCOPED_TRACE(l.expected);
        SpectrumHeader s{};
        s.DataTypeCode = l.type;
        EXPECT_EQ(pick_second_level(&s, l.mode, l.ratio, 5000), l.expected);
    }
}

TEST_F(AutoPickTest, ThresholdsByNumberNoiseAndRatioForEveryDataSet) {
    ViewerObject* o = picked_object(2);
    object_data_header(o, 0)->D8 = 4321;
    object_data_header(o, 1)->D8 = 99;
    PeakPickSettings s;
    s.exclude_solvent = s.exclude_reference = 0;
    // The start value -5 cannot be mistaken for a result, so an entry that was left unwritten
    // would show.
    std::vector<std::int32_t> t(2, -5);
    ASSERT_EQ(thresholds_without_mouse(o, 0, s, {}, t), 0);
    EXPECT_EQ(t, (std::vector<std::int32_t>{4321, 4321}));
    ASSERT_EQ(thresholds_without_mouse(o, 1, s, {}, t), 0);  // the first picked data set's field
    EXPECT_EQ(t, (std::vector<std::int32_t>{99, 99}));

    s.threshold_mode = kThresholdRatio;
    s.ratio = 10.0f;
    // Unlike the mode by number, the ratio is applied to each data set's own maximum, which the
    // same call stores in its header.
    ASSERT_EQ(thresholds_without_mouse(o, 0, s, {}, t), 0);
    for (int j = 0; j < 2; ++j) EXPECT_EQ(t[j], static_cast<std::int32_t>(0.1 * object_data_header(o, j)->YMAX_p));

    // The noise of a region; a data set made in memory gets 0.
    s.threshold_mode = kThresholdFromNoise;
    // The lines lie at about 8.78, 7.56, 5.12 and 2.68 ppm, so the region from 2 to 1 ppm holds
    // noise alone and its threshold stays far below the line heights.
    s.noise_left = 2.0f;
    s.noise_right = 1.0f;
    o->data_sets[1].origin = kOriginDerived;
    ASSERT_EQ(thresholds_without_mouse(o, 0, s, {}, t), 0);
    EXPECT_GT(t[0], 0);
    EXPECT_LT(t[0], 1000);
    EXPECT_EQ(t[1], 0);
    // The last argument is the pick mode: 0 takes the larger magnitude of the two extremes, 1 the
    // positive one, 2 the size of the negative one. The threshold comes out positive in all three
    // cases.
    EXPECT_EQ(threshold_of_box(300, -700, 0), 700);
    EXPECT_EQ(threshold_of_box(300, -700, 1), 300);
    EXPECT_EQ(threshold_of_box(300, -700, 2), 700);
}

// A pick that fills the pick list (a maximum at every other point of a long
// trace) keeps what it found and says that it stopped.
TEST_F(AutoPickTest, APickThatFillsTheListSaysSo) {
    // Every second point is a maximum, so 140000 points offer 70000 picks, more than the list
    // takes. The zeros between them stay below the threshold of 1.
    std::vector<std::int32_t> points(140000, 0);
    for (std::size_t k = 0; k < points.size(); k += 2) points[k] = 1000;
    SpectrumHeader h{};
    ASSERT_FALSE(peak_pick_test::write_trace(dir_.file("full"), points, 400.0, 4000.0, 10.0, &h).empty());
    auto buffer = std::make_unique<ColumnPeakList>();
    PeakPickSettings s;
    std::vector<PeakRecord> peaks;
    answer(plat::BoxResult::Ok);
    // The return value is 0 although the pick stopped early: a full list is reported by the
    // message and not as a failure, and the list ends two entries short of kPlistLength.
    ASSERT_EQ(pick_data_set_peaks(&h, -1, 1, 0, s, {}, buffer.get(), &peaks), 0);
    EXPECT_EQ(peaks.size(), static_cast<std::size_t>(kPlistLength - 2));
    EXPECT_TRUE(shown_text(kPeakListTooLarge));
    // A pick that fits: no message.
    const std::size_t before = shown().size();
    // About 1000 maxima remain. The bound of 900 leaves room for points near the ends, and the
    // unchanged message count shows that the earlier warning is not repeated.
    points.resize(2000);
    ASSERT_FALSE(peak_pick_test::write_trace(dir_.file("fits"), points, 400.0, 4000.0, 10.0, &h).empty());
    ASSERT_EQ(pick_data_set_peaks(&h, -1, 1, 0, s, {}, buffer.get(), &peaks), 0);
    EXPECT_GT(peaks.size(), 900u);
    EXPECT_EQ(shown().size(), before);
}

TEST_F(AutoPickTest, PicksInsideExclusionsAreDropped) {
    std::vector<std::int32_t> points;
    ViewerObject* o = picked_object(1, &points);
    SpectrumHeader* h = object_data_header(o, 0);
    auto buffer = std::make_unique<ColumnPeakList>();
    PeakPickSettings s;
    std::vector<PeakRecord> peaks;
    ASSERT_EQ(pick_data_set_peaks(h, -1, 50000, 0, s, {}, buffer.get(), &peaks), 0);
    ASSERT_EQ(peaks.size(), 4u);
    EXPECT_EQ(peaks[1].w2, 1001.0f);
    EXPECT_EQ(peaks[1].w1, 1.0f);
    // Point 1001 is index 1000 of the written trace. A 1D pick has 1 in w1 and its position in w2.
    EXPECT_EQ(peaks[1].intensity, points[1000]);
    EXPECT_EQ(peaks[1].type, 1);

    // Point p lies at 10 - (p - 1) x 10 / 4096 ppm: a region around 1001 only.
    const ExclusionRegion around_1001{{7.6f, 7.5f, 0.0f, 0.0f}};
    // Point 1001 is at 10 - 1000 x 10 / 4096 = 7.56 ppm, inside 7.6 to 7.5. The nearest other
    // lines, at 8.78 and 5.12 ppm, stay, so the second entry becomes point 2001.
    ASSERT_EQ(pick_data_set_peaks(h, -1, 50000, 0, s, std::vector<ExclusionRegion>{around_1001}, buffer.get(),
                                  &peaks),
              0);
    ASSERT_EQ(peaks.size(), 3u);
    EXPECT_EQ(peaks[0].w2, 501.0f);
    EXPECT_EQ(peaks[1].w2, 2001.0f);

    // Nothing above the threshold: an empty list.
    ASSERT_EQ(pick_data_set_peaks(h, -1, 5000000, 0, s, {}, buffer.get(), &peaks), 0);
    // The vector still held three picks from the call before, so this also shows that the result
    // replaces its content and is not appended.
    EXPECT_TRUE(peaks.empty());

    // The automatic regions are per data set: a failing search adds nothing
    // to the user's regions.
    s.exclude_solvent = 1;
    const std::vector<ExclusionRegion> user = {around_1001};
    EXPECT_EQ(data_set_exclusions(h, s, user).size(), 1u);
}

TEST_F(AutoPickTest, OverwriteQuestionsChooseTheDataSets) {
    ViewerObject* o = add(kKind1D, 1);
    // The data sets to pick are those from first up to, but not including, end. The variable all
    // tells whether the whole object is meant.
    int all = 0, first = 0, end = 0;
    // One data set without peaks: nothing asked.
    EXPECT_EQ(confirm_peak_list_overwrite(o, &all, &first, &end), 0);
    EXPECT_EQ(all, 1);
    EXPECT_EQ(end, 1);
    EXPECT_TRUE(shown().empty());
    set_peak_list(o, 0, {one_peak(5.0f)});
    // Declining to overwrite gives -1, which is how the caller learns that nothing should be
    // picked.
    answer(plat::BoxResult::No);
    EXPECT_EQ(confirm_peak_list_overwrite(o, &all, &first, &end), -1);
    EXPECT_EQ(shown().back().text, kPickOverwriteOne);

    ViewerObject* two = add(kKind1D, 2);
    set_peak_list(two, 1, {one_peak(5.0f)});
    // With two data sets the first answer goes to the apply-to-all question and the second to the
    // overwrite question. The list on the second data set is enough to raise the latter.
    answer(plat::BoxResult::Yes);
    answer(plat::BoxResult::No);
    EXPECT_EQ(confirm_peak_list_overwrite(two, &all, &first, &end), -1);
    EXPECT_EQ(shown().back().text, kPickOverwriteAll);
    answer(plat::BoxResult::Yes);
    answer(plat::BoxResult::Yes);
    EXPECT_EQ(confirm_peak_list_overwrite(two, &all, &first, &end), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 2);
    // No to apply-all: the current data set alone (it has no list).
    const std::size_t asked = shown().size();
    answer(plat::BoxResult::No);
    EXPECT_EQ(confirm_peak_list_overwrite(two, &all, &first, &end), 0);
    EXPECT_EQ(all, 0);
    EXPECT_EQ(end - first, 1);
    // One question was shown, not two: the overwrite question is left out because the data set
    // that was chosen has no list to lose.
    EXPECT_EQ(shown().size(), asked + 1);
    EXPECT_EQ(shown().back().text, kApplyToAllQuestion);
}

TEST_F(AutoPickTest, RefusedObjectsPickNothing) {
    struct Case {
        ObjectKind kind;
        const char* text;
    };
    for (const Case& c : {Case{kKindMs1D, kPickMsMessage}, Case{kKindMs2D, kPickMsMessage},
                          Case{kKindUv2D, kPickUvMessage}}) {
        SCOPED_TRACE(c.text);
        ViewerObject* o = add(c.kind, 1);
        // The old pick is there so that the check below can tell a refusal from a run that emptied
        // the list.
        set_peak_list(o, 0, {one_peak(3.0f)});
        answer(plat::BoxResult::Ok);
        auto_peak_pick_cb(nullptr, rec_, nullptr);
        EXPECT_EQ(shown().back().text, c.text);
        EXPECT_EQ(peak_count(o, 0), 1);
    }
    // A data set made in memory: the temporary-object message, no form.
    ViewerObject* o = picked_object(1);
    o->data_sets[0].origin = kOriginDerived;
    // The message is checked by count: exactly one more box, and no form, for which no click has
    // been queued.
    const std::size_t before = shown().size();
    answer(plat::BoxResult::Ok);
    auto_peak_pick_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(shown().size(), before + 1);
    EXPECT_EQ(peak_count(o, 0), 0);
    // A held command state refuses.
    o->data_sets[0].origin = 0;
    s().command_state = kCommandBusy;
    answer(plat::BoxResult::Ok);
    auto_peak_pick_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(peak_count(o, 0), 0);
    // The test took the command state itself, so it also gives it back.
    s().command_state = 0;
}

TEST_F(AutoPickTest, OnlyTheCurrentDataSetWhenNotAllAreMeant) {
    ViewerObject* o = picked_object(2);
    // The form opens with the stored values, so saving them first sets the form up and a plain OK
    // accepts them: threshold by ratio, 5 percent, no user exclusions.
    ASSERT_EQ(settings_save("viewer_peakpick", "%d %d %d %f %f %f %f %f %f %d", 0, 0, 3, 2.0, 1.0, 120.0, 100.0,
                            3.5, 5.0, 0),
              0);
    ASSERT_EQ(settings_save("viewer_peakpick_2", "%d %d %d %F %F", 0, 0, 0, 0.0, 0.0), 0);
    o->data_sets[0].current = 0;  // the second data set is the current one
    // This No answers the apply-to-all question. No overwrite answer is queued because neither
    // data set has a list yet.
    answer(plat::BoxResult::No);
    plat::script_push(plat::step_click("OK"));
    auto_peak_pick_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(peak_count(o, 0), 0);
    EXPECT_EQ(peak_count(o, 1), 4);
    // Both thresholds were computed and stored.
    for (int j = 0; j < 2; ++j)
        EXPECT_EQ(object_data_header(o, j)->D8, static_cast<std::int32_t>(0.05 * object_data_header(o, j)->YMAX_p));
    EXPECT_EQ(o->data_sets[0].peaks_changed, 0);
    EXPECT_EQ(o->data_sets[1].peaks_changed, 1);
    EXPECT_EQ(s().command_state, 0);

    // A cancelled form changes nothing.
    const PeakRecord kept = peak_list(o, 1)[2];
    answer(plat::BoxResult::No);
    // The current data set has a list from the first run, so this time the overwrite question
    // follows and needs its own answer before the form appears.
    answer(plat::BoxResult::Yes);
    plat::script_push(plat::step_click("Cancel"));
    auto_peak_pick_cb(nullptr, rec_, nullptr);
    ASSERT_EQ(peak_count(o, 1), 4);
    EXPECT_EQ(peak_list(o, 1)[2].w2, kept.w2);
}

TEST_F(AutoPickTest, ByNumberEveryDataSetTakesTheFirstHeadersThreshold) {
    ViewerObject* o = picked_object(2);
    ASSERT_EQ(settings_save("viewer_peakpick", "%d %d %d %f %f %f %f %f %f %d", 0, 0, 0, 2.0, 1.0, 120.0, 100.0,
                            3.5, 5.0, 0),
              0);
    // By number, the form starts from the first header's value. The 7 in the second header is a
    // decoy, and the run has to replace it with 50000.
    object_data_header(o, 0)->D8 = 50000;
    object_data_header(o, 1)->D8 = 7;
    answer(plat::BoxResult::Yes);  // all overlaid spectra
    plat::script_push(plat::step_click("OK"));
    auto_peak_pick_cb(nullptr, rec_, nullptr);
    for (int j = 0; j < 2; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(object_data_header(o, j)->D8, 50000);
        EXPECT_EQ(peak_count(o, j), 4);  // a threshold of 7 would pick the noise
    }
}

TEST_F(AutoPickTest, APickOfNothingEmptiesThatListAndTheRunGoesOn) {
    ViewerObject* o = picked_object(2);
    set_peak_list(o, 0, {one_peak(7.0f)});
    PeakPickSettings ps;
    ps.exclude_solvent = ps.exclude_reference = 0;
    // The first threshold is above the highest line, 1.0e6, so it finds nothing; the second finds
    // all four lines. An empty result counts as success, so the old list is cleared and the loop
    // moves on to the next data set.
    const std::vector<std::int32_t> t = {5000000, 50000};
    ASSERT_EQ(auto_pick_object(rec_, o, 0, 2, ps, t, {}), 0);
    EXPECT_EQ(peak_count(o, 0), 0);
    EXPECT_EQ(peak_count(o, 1), 4);
}

// The observer is a plain function without captures, so the steps are kept in a static that
// outlives a test. The test clears it before use.
std::vector<int>& progress_steps() {
    static std::vector<int> steps;
    return steps;
}
// Packs both numbers into one: step 2 of 6 becomes 206, which stays readable while n is below 100.
// Progress lines with other texts are ignored.
void record_progress(const char* text, int i, int n) {
    if (text != nullptr && std::string(text) == kPickProgress) progress_steps().push_back(i * 100 + n);
}

TEST_F(AutoPickTest, ManyDataSetsShowProgressAndAFailedPickKeepsTheOldList) {
    ViewerObject* o = picked_object(6);
    PeakPickSettings ps;
    ps.exclude_solvent = ps.exclude_reference = 0;
    const std::vector<std::int32_t> t(6, 50000);
    progress_steps().clear();
    show_progress_observer_set(record_progress);
    ASSERT_EQ(auto_pick_object(rec_, o, 0, 6, ps, t, {}), 0);
    // Removed right after the run, so that the second, failing run adds nothing to the steps.
    show_progress_observer_set(nullptr);
    // Seven entries for six data sets: the count starts at 0 of 6 and ends at 6 of 6.
    EXPECT_EQ(progress_steps(), (std::vector<int>{6, 106, 206, 306, 406, 506, 606}));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(peak_count(o, i), 4) << i;
    EXPECT_EQ(s().peak_flags[0], 1);

    // The data file of the third data set is gone: the run stops there and
    // that data set keeps its list.
    std::filesystem::remove(object_data_header(o, 2)->path);
    set_peak_list(o, 2, {one_peak(7.0f)});
    // The first run had set this flag. Clearing it lets the check at the end show that the failed
    // pick touched neither the list nor its mark.
    o->data_sets[2].peaks_changed = 0;
    answer(plat::BoxResult::Ok);  // the read error
    EXPECT_EQ(auto_pick_object(rec_, o, 0, 6, ps, t, {}), -1);
    ASSERT_EQ(peak_count(o, 2), 1);
    EXPECT_EQ(peak_list(o, 2)[0].w2, 7.0f);
    EXPECT_EQ(o->data_sets[2].peaks_changed, 0);
}

TEST_F(AutoPickTest, SameNameElsewhereAsksToCopyTheList) {
    ViewerObject* other = picked_object(1);
    ViewerObject* o = picked_object(1);
    *object_data_header(other, 0) = *object_data_header(o, 0);
    PeakPickSettings ps;
    ps.exclude_solvent = ps.exclude_reference = 0;
    const std::vector<std::int32_t> t(1, 50000);
    // The copy question concerns the other object. Declining it leaves that object's list alone
    // while the pick itself still succeeds.
    answer(plat::BoxResult::No);
    ASSERT_EQ(auto_pick_object(rec_, o, 0, 1, ps, t, {}), 0);
    EXPECT_EQ(shown().back().text, kPickSameNameQuestion);
    EXPECT_EQ(peak_count(other, 0), 0);
    // No overwrite answer is needed although o now has picks: auto_pick_object does not ask, since
    // those questions are put earlier, by auto_peak_pick_cb.
    answer(plat::BoxResult::Yes);
    ASSERT_EQ(auto_pick_object(rec_, o, 0, 1, ps, t, {}), 0);
    EXPECT_EQ(peak_count(other, 0), 4);
}

}  // namespace

namespace {

TEST_F(AutoPickTest, ALineDefinesTheThresholdOfEveryTrace) {
    ViewerObject* o = add(kKind1D, 2);
    trace_1d(o, 0, 1000, 1, 1000);
    trace_1d(o, 1, 1000, 1, 1000);
    trace(o, 1).scale = 2.0f;
    object_data_header(o, 0)->D8 = 800;  // the line starts at 800 / 8 + 100
    for (plat::MouseButton accept : {plat::kButtonLeft, plat::kButtonRight}) {
        SCOPED_TRACE(accept == plat::kButtonLeft ? "left" : "right");
        // The mouse events are queued before the interactive call, which then works through them
        // until a button accepts the line. Left and right have to give the same result.
        move(400, 180);
        move(400, 250);
        press(400, 250, accept);
        release(400, 250, accept);
        std::vector<std::int32_t> t(2, 0);
        ASSERT_EQ(define_threshold_interactively(rec_, o, 0, t, 0), 0);
        // A height on screen becomes a threshold through the trace's own scale: 150 pixels from
        // the base at 100 give 1200 at scale 8 and 300 at scale 2, so one line yields a different
        // number for each trace.
        EXPECT_EQ(t[0], (250 - 100) * 8);
        EXPECT_EQ(t[1], (250 - 100) * 2);
    }
    // The hint shown while the line is moved must be gone from the message line once the line is
    // accepted.
    EXPECT_EQ(message_line_text().find("move cursor up/down"), std::string::npos);
}

TEST_F(AutoPickTest, ABoxDefinesThe2DThresholdAndASingleDataSetConfirmsIt) {
    const std::string path = dir_.file("box/2rr");
    ASSERT_EQ(vexa_demo::write_2d(path, 64, 64, 400.0, 4000.0, 10.0, {{5.0, 5.0, 1.0e6}}), 0);
    ViewerObject* o = add(kKind2D, 1);
    SpectrumHeader* h = object_data_header(o, 0);
    h->DataTypeCode = kDataNmr;
    ASSERT_EQ(fb_read(h, path.c_str()), 0);
    *object_data_region(o, 0) = Region{1, 64, 1, 64};
    struct Case {
        int pick_mode;
        bool confirm;
    };
    // The third case repeats the first pick mode but cancels the confirmation. The backing store
    // made in the first pass serves the later ones, so the box is answered once.
    for (const Case& c : {Case{1, true}, Case{2, true}, Case{1, false}}) {
        SCOPED_TRACE(c.pick_mode);
        if (c.pick_mode == 1 && c.confirm) answer(plat::BoxResult::Ok);  // no backing store yet: one is made
        drag(110, 110, {{300, 300}, {690, 490}});
        // Stays -1 if the confirmation form never appeared, which the comparison with the returned
        // threshold would then show.
        std::int32_t shown_value = -1;
        plat::script_push({plat::step_run([&](const plat::ScriptContext& ctx) {
                               const auto* d = static_cast<const DialogRecord*>(ctx.record);
                               if (d != nullptr && !d->controls.empty())
                                   shown_value = std::atoi(plat::window_text(d->controls[0]).c_str());
                               EXPECT_EQ(ctx.title, "Confirm threshold");
                           }),
                           plat::step_click(c.confirm ? "OK" : "Cancel")});
        std::vector<std::int32_t> t(1, 0);
        const int result = define_threshold_interactively(rec_, o, 0, t, c.pick_mode);
        if (!c.confirm) {
            EXPECT_EQ(result, -1);
            continue;
        }
        ASSERT_EQ(result, 0);
        EXPECT_EQ(shown_value, t[0]);
        // The spectrum has one positive peak of 1.0e6 and no negative one. For positive peaks the
        // box gives nearly that height; for negative peaks it finds just the small values around
        // zero.
        if (c.pick_mode == 1) EXPECT_GT(t[0], 900000);
        else EXPECT_LT(t[0], 5000);
    }
}

}  // namespace

namespace {

TEST_F(AutoPickTest, TwoDimensionalDataSetsArePickedFromTheirDataFile) {
    const std::string path = dir_.file("pick2d/2rr");
    ASSERT_EQ(vexa_demo::write_2d(path, 64, 128, 400.0, 4000.0, 10.0, {{7.0, 3.0, 1.0e6}, {2.0, 8.0, -8.0e5}}), 0);
    ViewerObject* o = add(kKind2D, 1);
    SpectrumHeader* h = object_data_header(o, 0);
    h->DataTypeCode = kDataNmr;
    ASSERT_EQ(fb_read(h, path.c_str()), 0);
    PeakPickSettings ps;
    ps.exclude_solvent = ps.exclude_reference = 0;
    // The default pick mode takes both signs and compares magnitudes, so the peak of -8.0e5 passes
    // a threshold of 500000 as well.
    const std::vector<std::int32_t> t(1, 500000);
    ASSERT_EQ(auto_pick_object(rec_, o, 0, 1, ps, t, {}), 0);
    ASSERT_EQ(peak_count(o, 0), 2);
    const PeakRecord* p = peak_list(o, 0);
    // Rows at 7 and 2 ppm of 64, columns at 3 and 8 ppm of 128.
    EXPECT_NEAR(p[0].w1, 64 * 0.3 + 1, 1.0);
    EXPECT_NEAR(p[0].w2, 128 * 0.7 + 1, 1.0);
    EXPECT_GT(p[0].intensity, 900000);
    EXPECT_LT(p[1].intensity, -700000);
    ps.pick_mode = 1;  // positive peaks only
    ASSERT_EQ(auto_pick_object(rec_, o, 0, 1, ps, t, {}), 0);
    EXPECT_EQ(peak_count(o, 0), 1);
}

TEST_F(AutoPickTest, CubesGoToThe3DPickerAndReloadTheirList) {
    ViewerObject* o = add(kKind3D, 1);
    DataSet3D* cube = object_cube(o, 0);
    ASSERT_NE(cube, nullptr);
    // A cube keeps its header inside the 3D data set, so this one is filled in, not the one
    // object_data_header returns in the other tests.
    SpectrumHeader& h = cube->cube_header;
    std::snprintf(h.path, sizeof h.path, "%s", dir_.file("3rrr").c_str());
    h.DataTypeCode = kDataNmr;
    h.dim_code = 4;
    std::vector<PeakRecord> stored(3);
    for (int k = 0; k < 3; ++k) {
        stored[k].w1 = 10.0f + k;
        stored[k].w2 = 20.0f + k;
        stored[k].w3 = 30.0f + k;
        stored[k].intensity = 555.0;
    }
    ASSERT_EQ(write_peak_list_file(&h, kPeakKind3d, stored.data(), 3), 0);
    // Both bits are set by hand so that the check after the reload can see them cleared.
    h.status_bits |= (1u << 19) | (1u << 21);
    // A list of one pick raises the overwrite question, and its length tells it apart from the
    // three picks stored in the file.
    set_peak_list(o, 0, {one_peak(1.0f)});
    answer(plat::BoxResult::Yes);
    plat::script_push(plat::step_click("Cancel"));  // the 3D picker's form: the stored list stays
    auto_peak_pick_cb(nullptr, rec_, nullptr);
    ASSERT_EQ(shown().size(), 1u);  // the overwrite question
    EXPECT_EQ(shown()[0].text, kPickOverwriteOne);
    ASSERT_EQ(peak_count(o, 0), 3);
    // The intensities come from the picker's buffer (left zero here).
    EXPECT_EQ(peak_list(o, 0)[2].intensity, 0.0);
    EXPECT_NEAR(peak_list(o, 0)[2].w3, 32.0f, 0.01);
    EXPECT_EQ(h.status_bits & ((1u << 19) | (1u << 21)), 0u);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
    EXPECT_EQ(o->data_sets[0].peak_flags[0], 1);
    EXPECT_EQ(s().peak_flags[0], 1);
    EXPECT_EQ(s().command_state, 0);
}

}  // namespace

namespace {

TEST_F(AutoPickTest, UserExclusionsComeFromTheExclusionFile) {
    ViewerObject* o = picked_object(1);
    object_data_header(o, 0)->D8 = 1234;
    // The file holds two regions; the last regions (mode 1) hold another one.
    const std::string file = dir_.write("pick.excl", "6.2 6.0\n3.1 3.0\n");
    ASSERT_EQ(settings_save("peak_pick_exclusion_file", "%s", file.c_str()), 0);
    // These regions are a decoy: a result starting at 9.0 would mean that the wrong source had
    // been read.
    ExclusionRegion last[kExclusionSlots] = {};
    last[0] = ExclusionRegion{{9.0f, 8.0f, 0.0f, 0.0f}};
    ASSERT_EQ(exclusions_save_last(last), 0);
    struct Case {
        const char* editor;  // the answer to the region editor
        int result;
        std::size_t regions;
    } cases[] = {{"OK", 0, 2u}, {"Cancel", -1, 0u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editor);
        // Threshold by number, exclusions from the file (mode 2).
        ASSERT_EQ(settings_save("viewer_peakpick", "%d %d %d %f %f %f %f %f %f %d", 0, 0, 0, 2.0, 1.0, 120.0, 100.0,
                                3.5, 5.0, 2),
                  0);
        // Two forms come one after the other: the settings form, which is accepted in both passes,
        // and then the region editor. Cancelling the editor fails the whole call with -1 and hands
        // back no regions.
        plat::script_push(plat::step_click("OK"));
        plat::script_push(plat::step_click(c.editor));
        PeakPickSettings s;
        std::vector<std::int32_t> thresholds;
        std::vector<ExclusionRegion> regions;
        EXPECT_EQ(peak_pick_settings(rec_, o, 0, &s, &thresholds, &regions), c.result);
        ASSERT_EQ(regions.size(), c.regions);
        if (c.result == 0) {
            EXPECT_EQ(regions[0].v[0], 6.2f);  // from the file (mode 2), not the last regions
            EXPECT_EQ(regions[1].v[0], 3.1f);
            ASSERT_EQ(thresholds.size(), 1u);
            EXPECT_EQ(thresholds[0], 1234);
        }
    }
}

}  // namespace
