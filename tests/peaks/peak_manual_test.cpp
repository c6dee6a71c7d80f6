// Manual picking, removing all peaks, storing all lists and the 2D centre
// of gravity of simple multiplets.
#include "peaks/peak_manual.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "demo_data.h"
#include "patterns/hypo_search.h"
#include "patterns/list_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_define.h"
#include "peaks/peak_lists.h"
#include "peaks/stored_peak_list.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

// The tests queue clicks and box answers before the call that uses them, because the command runs
// to its end inside that call. Boxes shown are recorded, and the last one's text tells which
// message came up; it is empty if there was none.
class PeakManualTest : public mouse_test::MouseWindowTest {
protected:
    void answer(plat::BoxResult r) { plat::script_push(plat::step_answer(r)); }
    std::string last_text() const { return shown().empty() ? "" : shown().back().text; }
};

// Each peak's intensity is 100 times its w2, and w1 is 1 as for a one-row spectrum; tests on 2D
// data set w1 afterwards.
std::vector<PeakRecord> manual_peaks(std::initializer_list<float> w2) {
    std::vector<PeakRecord> out;
    for (float w : w2) {
        PeakRecord p{};
        p.w1 = 1.0f;
        p.w2 = w;
        p.intensity = 100.0 * w;
        out.push_back(p);
    }
    return out;
}

TEST_F(PeakManualTest, RemoveAllPeaksSavesUndoCopiesAndReportsTheEmptyOne) {
    ViewerObject* o = add(kKind1D, 3);
    set_peak_list(o, 0, manual_peaks({10.0f, 20.0f}));
    set_peak_list(o, 2, manual_peaks({30.0f}));
    // The first answer takes the question as yes for every data set, the second closes the report
    // about the empty list. They are used up in this order.
    answer(plat::BoxResult::Yes);
    answer(plat::BoxResult::Ok);
    remove_all_peaks_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(last_text(), "Peak list was empty in 1 case");
    for (int i : {0, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(peak_count(o, i), 0);
        EXPECT_EQ(o->data_sets[i].peaks_changed, 1);
    }
    // The data set that had no peaks is not marked as changed, so it is not taken for one that
    // needs storing.
    EXPECT_EQ(o->data_sets[1].peaks_changed, 0);
    ASSERT_EQ(undo_peak_count(o, 0), 2);
    EXPECT_EQ(undo_peak_list(o, 0)[1].w2, 20.0f);
    ASSERT_EQ(undo_peak_count(o, 2), 1);

    // No to the question: only the current data set; a hidden one is skipped.
    set_peak_list(o, 0, manual_peaks({10.0f}));
    set_peak_list(o, 1, manual_peaks({11.0f}));
    // Clearing these two leaves the middle data set as the sole current one, so with an argument
    // of 0 just its list is removed and none is counted as empty.
    o->data_sets[0].current = 0;
    o->data_sets[2].current = 0;
    EXPECT_EQ(remove_all_peaks(o, 0), 0);
    EXPECT_EQ(peak_count(o, 0), 1);
    EXPECT_EQ(peak_count(o, 1), 0);
    set_peak_list(o, 1, manual_peaks({11.0f}));
    // With an argument of 1 the hidden data set keeps its peak and is not counted; the result of 1
    // is the third data set, whose list is already empty.
    o->data_sets[1].visible = 0;
    EXPECT_EQ(remove_all_peaks(o, 1), 1);
    EXPECT_EQ(peak_count(o, 1), 1);
}

// A list is written when it is changed and its data set is picked by name. A path as argument
// picks the data set of that path, null picks them all.
TEST_F(PeakManualTest, StoreAllPeakListsByName) {
    ViewerObject* o = add(kKind1D, 3);
    const std::string a = vexa_demo::write_demo(dir_.file("a"));
    const std::string b = vexa_demo::write_demo(dir_.file("b"));
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    for (int i = 0; i < 3; ++i) {
        SpectrumHeader* h = object_data_header(o, i);
        h->DataTypeCode = kDataNmr;
        if (i < 2) ASSERT_EQ(fb_read(h, (i == 0 ? a : b).c_str()), 0);
        set_peak_list(o, i, manual_peaks({100.0f + i}));
        o->data_sets[i].peaks_changed = 1;
    }
    // The third data set has changed peaks but no path to store them under, and the calls below
    // must cope with it.
    object_data_header(o, 2)->path[0] = '\0';
    namespace fs = std::filesystem;
    store_all_peak_lists(&s(), b.c_str());
    EXPECT_FALSE(fs::exists(a + ".inf"));
    EXPECT_TRUE(fs::exists(b + ".inf"));
    store_all_peak_lists(&s(), "");
    EXPECT_FALSE(fs::exists(a + ".inf"));
    store_all_peak_lists(&s(), nullptr);
    EXPECT_TRUE(fs::exists(a + ".inf"));
    // Unchanged lists are not written.
    fs::remove(a + ".inf");
    o->data_sets[0].peaks_changed = 0;
    store_all_peak_lists(&s(), nullptr);
    EXPECT_FALSE(fs::exists(a + ".inf"));
}

TEST_F(PeakManualTest, ManualPickRunsTheLoopAndResetsTheCommandState) {
    ViewerObject* o = add(kKind1D, 1);
    trace_1d(o, 0, 1000, 1, 1000);
    // Both flags are cleared so that the checks can show the command itself turning the peak
    // display on, for the data set and for the window.
    o->data_sets[0].peak_flags[0] = 0;
    s().peak_flags[0] = 0;
    // The events wait in the queue: the left click sets a peak at the pointer and the right click
    // ends the picking loop, without which the callback would not return.
    press(400, 300);
    release(400, 300);
    press(400, 300, plat::kButtonRight);
    release(400, 300, plat::kButtonRight);
    manual_peak_pick_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(o->data_sets[0].peak_flags[0], 1);
    EXPECT_EQ(s().peak_flags[0], 1);
    ASSERT_EQ(peak_count(o, 0), 1);
    EXPECT_EQ(peak_list(o, 0)[0].type, kPeakTypeDefined);
    EXPECT_EQ(s().command_state, 0);

    // A held command state refuses the command.
    s().command_state = kCommandBusy;
    // The refusal shows a box that needs an answer. The peak count then stays at 1, since no
    // picking took place.
    answer(plat::BoxResult::Ok);
    manual_peak_pick_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(peak_count(o, 0), 1);
}

// Fakes of the cluster analysis and the search.
int g_centre_cluster_result = 1;
int g_centre_search_result = 0;
int g_centre_search_calls = 0;
int centre_fake_cluster(SpectrumHeader*, ColumnPeakList*, ColumnPeakList*) { return g_centre_cluster_result; }
// Checks the arguments it is given, then acts as the real search would towards its caller: the
// found centres are left in the stored lists and just a status is returned.
int centre_fake_search(SpectrumHeader* header, const char* reference, std::span<ClusterInfo>, ColumnPeakList*,
                       std::span<UserPeak>, ColumnPeakList*, int max_cluster, int, std::span<const int> mask) {
    ++g_centre_search_calls;
    EXPECT_TRUE(std::string(reference).ends_with("/viewer.pdbase")) << reference;
    EXPECT_EQ(max_cluster, 20);
    EXPECT_EQ(mask.size(), 5u);
    // Exactly one multiplet type is switched on in entries 1 to 4. The size is tested again
    // because EXPECT does not stop the function, and a shorter mask must not be read past its end.
    if (mask.size() == 5u) EXPECT_EQ(mask[1] + mask[2] + mask[3] + mask[4], 1);
    if (g_centre_search_result != 0) return g_centre_search_result;
    // The centres the search leaves in the stored lists.
    std::vector<PeakRecord> centres = manual_peaks({40.0f, 41.0f, 42.0f});
    for (PeakRecord& p : centres) p.w1 = 30.0f;
    return write_2d_peak_lists(header, centres.data(), 3) == 0 ? 0 : -1;
}

TEST_F(PeakManualTest, CentreOfGravityOf2DMultiplets) {
    // A 1D object is left alone.
    ViewerObject* one = add(kKind1D, 1);
    set_peak_list(one, 0, manual_peaks({5.0f}));
    centre_of_gravity_cb(nullptr, rec_, nullptr);
    EXPECT_TRUE(shown().empty());

    ViewerObject* o = add(kKind2D, 1);
    const std::string path = dir_.file("cog/2rr");
    ASSERT_EQ(vexa_demo::write_2d(path, 64, 64, 400.0, 4000.0, 10.0, {}), 0);
    SpectrumHeader* h = object_data_header(o, 0);
    h->DataTypeCode = kDataNmr;
    ASSERT_EQ(fb_read(h, path.c_str()), 0);
    std::vector<PeakRecord> list = manual_peaks({10.0f, 12.0f});
    list[0].w1 = 20.0f;
    list[1].w1 = 21.0f;
    set_peak_list(o, 0, list);
    cluster_two_regions_set_run(centre_fake_cluster);
    peak_id_search_set_run(centre_fake_search);
    // Takes the fakes out again on every way out of the test, also when an ASSERT returns early,
    // so that later tests do not run with them.
    struct PutBack {
        ~PutBack() {
            cluster_two_regions_set_run(nullptr);
            peak_id_search_set_run(nullptr);
        }
    } put_back;

    // The type form cancelled: -1, the fields already set.
    plat::script_push(plat::step_click("Cancel"));
    // The search parameters are written to the header before the form opens, so a cancel returns
    // -1 but leaves them set.
    EXPECT_EQ(centre_of_gravity_2d(o), -1);
    EXPECT_EQ(h->D2, 5);
    EXPECT_EQ(h->D3, 5);
    EXPECT_EQ(h->D10, 20);
    EXPECT_FLOAT_EQ(h->D11, 0.1f);
    EXPECT_EQ(h->D4, 1);
    EXPECT_NE(h->status_bits & kFbStatusP1l, 0u);

    struct Failure {
        int cluster;
        int search;
        const char* text;
    };
    // A cluster result of 0 counts as a failure just like a negative one, and the search is not
    // what fails then. Each failure names the spectrum in its message and must leave the two peaks
    // as they were.
    for (const Failure& f : {Failure{0, 0, kClusterAnalysisFailed}, Failure{-3, 0, kClusterAnalysisFailed},
                             Failure{1, -1, kMultipletAnalysisFailed}}) {
        SCOPED_TRACE(f.text);
        g_centre_cluster_result = f.cluster;
        g_centre_search_result = f.search;
        plat::script_push(plat::step_click("OK"));
        answer(plat::BoxResult::Ok);
        EXPECT_EQ(centre_of_gravity_2d(o), -1);
        EXPECT_EQ(last_text(), std::string(f.text) + "\n" + path);
        ASSERT_EQ(peak_count(o, 0), 2);
    }

    // Success reloads the stored list.
    g_centre_cluster_result = 1;
    g_centre_search_result = 0;
    // The last failure case already ran the search once, so the count starts again here.
    g_centre_search_calls = 0;
    // A single peak in the list makes the source of the result clear: the three peaks found
    // afterwards can only come from the stored list written by the fake search.
    set_peak_list(o, 0, manual_peaks({30.0f}));
    plat::script_push(plat::step_click("OK"));
    EXPECT_EQ(centre_of_gravity_2d(o), 0);
    EXPECT_EQ(g_centre_search_calls, 1);
    ASSERT_EQ(peak_count(o, 0), 3);
    EXPECT_NEAR(peak_list(o, 0)[2].w2, 42.0f, 0.01);
}

}  // namespace
