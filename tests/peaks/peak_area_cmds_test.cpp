// The peak-list area commands: keep and remove in a box, unnamed peaks,
// centres of a box and of clusters, and Undo.
#include "peaks/peak_area_cmds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "patterns/list_lib.h"
#include "peaks/Viewer_peak.h"
#include "toolkit/WMenu.h"
#include "peaks/peak_define.h"
#include "peaks/peak_lists.h"
#include "toolkit/settings_store.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using mouse_test::MouseWindowTest;

// Fields not passed in stay zero, type included, so a test can tell what a command wrote itself.
// snprintf cuts a name that is too long and still terminates it.
PeakRecord area_peak(float w1, float w2, const char* name = "", double intensity = 0.0) {
    PeakRecord p{};
    p.w1 = w1;
    p.w2 = w2;
    p.intensity = intensity;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

// Keeps the stored order, so comparing with a literal list checks the order of the remaining peaks
// as well as which ones remain.
std::vector<float> w2_of(ViewerObject* o, int i) {
    std::vector<float> out;
    for (int k = 0; k < peak_count(o, i); ++k) out.push_back(peak_list(o, i)[k].w2);
    return out;
}

class PeakAreaTest : public MouseWindowTest {
protected:
    // A 1D NMR object over {100, 100, 600, 400} with n 1000-point traces
    // shown whole; point k holds ((k - 1) % 50) * 1000.
    ViewerObject* traces(int n) {
        ViewerObject* o = add(kKind1D, n);
        for (int i = 0; i < n; ++i) trace_1d(o, i, 1000, 1, 1000);
        return o;
    }
    // Gives the popup texts in the order they appeared, so one comparison proves both what was
    // asked and that nothing else was shown.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const plat::ShownRecord& r : shown()) out.push_back(r.text);
        return out;
    }
};

// A position is cut to a whole point and must then lie strictly between the bounds. 100.7 becomes
// 100, which is not above 100, so it counts as outside just like 100.0 and 200.0; only 150 is
// inside.
TEST_F(PeakAreaTest, KeepAndRemoveUseStrictTruncatedBounds) {
    ViewerObject* o = traces(3);
    const std::vector<PeakRecord> list = {area_peak(1, 100.0f), area_peak(1, 100.7f), area_peak(1, 150.0f),
                                          area_peak(1, 200.0f)};
    set_peak_list(o, 0, list);
    set_peak_list(o, 1, list);
    // The first pair bounds w1 and the second w2. All peaks here have w1 = 1, which a strict test
    // against 1..1 would reject, so for 1D data only the w2 pair decides.
    const Region box{1, 1, 100, 200};
    // The last two arguments are "all shown data sets" and "keep". The result counts the data sets
    // whose list was already empty, not the peaks removed.
    EXPECT_EQ(edit_peaks_in_box(o, 0, box, 0, 1), 0);
    EXPECT_EQ(w2_of(o, 0), (std::vector<float>{150.0f}));
    EXPECT_EQ(peak_count(o, 1), 4);  // not chosen
    // The undo list holds the four peaks from before the edit, not the one that is left.
    EXPECT_EQ(undo_peak_count(o, 0), 4);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);

    // All shown data sets: the one without a list counts as empty.
    EXPECT_EQ(edit_peaks_in_box(o, 0, box, 1, 0), 1);
    // Only 150 was left from the first edit, and it lies in the box, so removing empties the list.
    EXPECT_TRUE(w2_of(o, 0).empty());
    EXPECT_EQ(w2_of(o, 1), (std::vector<float>{100.0f, 100.7f, 200.0f}));
    EXPECT_EQ(o->data_sets[1].peaks_changed, 1);
    EXPECT_EQ(o->data_sets[2].peaks_changed, 0);

    // A hidden data set is not touched.
    o->data_sets[1].visible = 0;
    EXPECT_EQ(edit_peaks_in_box(o, 0, box, 1, 1), 2);  // data sets 0 (emptied before) and 2
    EXPECT_EQ(peak_count(o, 1), 3);
}

TEST_F(PeakAreaTest, OtherDataSetsUseTheBoxCarriedAlongTheirAxis) {
    ViewerObject* o = traces(2);
    // Data set 1's axis lies 1 ppm (100 points) higher: the box of points
    // 100 .. 200 of data set 0 covers its points 200 .. 300.
    for (int a = 0; a < 2; ++a) object_data_header(o, 1)->low_edge[a] = 1.0f;
    set_peak_list(o, 0, {area_peak(1, 150.0f)});
    set_peak_list(o, 1, {area_peak(1, 150.0f), area_peak(1, 250.0f)});
    EXPECT_EQ(edit_peaks_in_box(o, 0, Region{1, 1, 100, 200}, 1, 0), 0);
    // The box applies unchanged to the data set it was given for, so 150 lies inside it.
    EXPECT_TRUE(w2_of(o, 0).empty());
    // With the box carried over to 200..300, 250 is removed and 150 stays. Using the raw point
    // numbers would give the opposite result.
    EXPECT_EQ(w2_of(o, 1), (std::vector<float>{150.0f}));
}

TEST_F(PeakAreaTest, TwoDimensionalBox) {
    ViewerObject* o = add(kKind2D, 1);
    levels_2d(o, 0, 64, 64, 100);
    // Both axes must be inside for a peak to go: 11.5 is cut to 11 on each axis and lies in
    // 10..20, while the other two peaks each fail on one axis.
    set_peak_list(o, 0, {area_peak(11.5f, 11.5f), area_peak(20.0f, 11.5f), area_peak(15.0f, 30.0f)});
    const Region box{10, 20, 10, 20};
    edit_peaks_in_box(o, 0, box, 0, 0);
    // An assertion that stops the test, because the next lines index two peaks and would read past
    // a shorter list.
    ASSERT_EQ(peak_count(o, 0), 2);
    EXPECT_EQ(peak_list(o, 0)[0].w1, 20.0f);  // on the row bound: outside, kept
    EXPECT_EQ(peak_list(o, 0)[1].w2, 30.0f);
}

TEST_F(PeakAreaTest, PlanesOfACubeAskWhichPlanesCount) {
    ViewerObject* o = add(kKind3D, 1);
    DataSet3D* cube = object_cube(o, 0);
    ASSERT_NE(cube, nullptr);
    cube->cube_header.dim_code = 3;
    for (int a = 0; a < 3; ++a) cube->cube_header.SI[a] = 32;
    set_current_plane(o, 0, 0);  // w1w2 planes along w3
    // The current plane is 5. The peak at w3 = 5.2 counts as lying on it and the one at 7.0 does
    // not; the third peak is on the plane but outside the box.
    cube->plane_index[0] = 5;
    PeakRecord here = area_peak(10.5f, 10.5f), there = area_peak(10.5f, 10.5f), outside = area_peak(30, 30);
    here.w3 = 5.2f;
    there.w3 = 7.0f;
    outside.w3 = 5.0f;
    const Region box{5, 20, 5, 20};
    // Answering No limits the box to the current plane. Keeping then drops the peak at 7.0, and
    // removing spares it, because off the plane it counts as outside the box.
    struct Case {
        plat::BoxResult all_planes;
        int keep;
        std::vector<float> w3;
    } cases[] = {
        {plat::BoxResult::Yes, 1, {5.2f, 7.0f}},
        {plat::BoxResult::No, 1, {5.2f}},
        {plat::BoxResult::Yes, 0, {5.0f}},
        {plat::BoxResult::No, 0, {7.0f, 5.0f}},
    };
    for (const Case& c : cases) {
        // Each edit changes the list, so every case starts again from the same three peaks.
        set_peak_list(o, 0, {here, there, outside});
        // The question comes up inside the call below, so its answer has to be queued beforehand.
        plat::script_push(plat::step_answer(c.all_planes));
        edit_peaks_in_box(o, 0, box, 0, c.keep);
        std::vector<float> w3;
        for (int k = 0; k < peak_count(o, 0); ++k) w3.push_back(peak_list(o, 0)[k].w3);
        EXPECT_EQ(w3, c.w3) << c.keep;
    }
    EXPECT_EQ(shown().back().text, kAllPlanesQuestion);
}

TEST_F(PeakAreaTest, DraggedBoxThenUndoTwice) {
    ViewerObject* o = traces(2);
    // The box dragged below covers points 331 to 667.
    const std::vector<PeakRecord> before = {area_peak(1, 100.0f), area_peak(1, 500.0f), area_peak(1, 800.0f)};
    set_peak_list(o, 0, before);
    // No box (ESC before the press): nothing changes.
    queue([](const plat::ScriptContext&) { plat::inject_key(plat::kKeyEscape, 0, true); });
    remove_peaks_in_area_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(peak_count(o, 0), 3);
    // A cancelled box must not save an undo list either, or a later Undo would act on an edit that
    // never took place.
    EXPECT_EQ(undo_peak_count(o, 0), 0);

    // The whole-window backing store the box is drawn over.
    const GrRect all{0, 0, g_draw_geometry.width, g_draw_geometry.height};
    ASSERT_EQ(gr_pixmap_create(&all, 0), 0);
    // The pointer has to be at the press position before the drag starts. Of the three peaks only
    // 500 falls within the dragged box.
    move(300, 150);
    drag(300, 150, {{400, 250}, {500, 350}});
    plat::script_push(plat::step_answer(plat::BoxResult::No));  // only the first data set
    remove_peaks_in_area_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(w2_of(o, 0), (std::vector<float>{100.0f, 800.0f}));
    EXPECT_EQ(s().command_state, 0);

    // Data set 1 was never edited: it keeps its list and the message says so.
    set_peak_list(o, 1, {area_peak(1, 5.0f)});
    // Cleared so that the check after the loop shows that Undo does not mark the list as changed.
    o->data_sets[0].peaks_changed = 0;
    // The second round gives the same list as the first, so Undo copies the saved list back and
    // keeps it. If it swapped the two lists, round 1 would bring back 100 and 800.
    for (int round = 0; round < 2; ++round) {
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        undo_peak_edit_cb(nullptr, rec_, nullptr);
        EXPECT_EQ(w2_of(o, 0), (std::vector<float>{100.0f, 500.0f, 800.0f})) << round;
        EXPECT_EQ(w2_of(o, 1), (std::vector<float>{5.0f})) << round;
    }
    EXPECT_EQ(o->data_sets[0].peaks_changed, 0);
    // The cancelled box left no question here: whether to apply to all is asked only once a box
    // exists. Each Undo adds its own message because data set 1 has no saved list.
    EXPECT_EQ(texts(), (std::vector<std::string>{kApplyToAllQuestion, kNoUndoForAll, kNoUndoForAll}));
}

TEST_F(PeakAreaTest, NonAnnotatedPeaksGo) {
    ViewerObject* o = traces(2);
    // A leading underscore counts as a name, even when it stands alone. An empty name and a bare
    // "+" do not, so peaks 3 and 4 are removed.
    set_peak_list(o, 0, {area_peak(1, 1, "_1"), area_peak(1, 2, "_"), area_peak(1, 3, "+"), area_peak(1, 4, ""),
                         area_peak(1, 5, "H3")});
    // Yes extends the command to all data sets; the Ok after it closes the message about data set
    // 1, which has no peaks.
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(remove_non_annotated_peaks(&s(), o), 1);
    EXPECT_EQ(w2_of(o, 0), (std::vector<float>{1, 2, 5}));
    EXPECT_EQ(undo_peak_count(o, 0), 5);
    EXPECT_EQ(texts(), (std::vector<std::string>{kApplyToAllQuestion, "Peak list was empty in 1 case"}));
}

TEST_F(PeakAreaTest, CentreOfABox) {
    ViewerObject* o = traces(1);
    // The peaks inside the box are not neighbours in the list: 100, 101 and 105 are taken from
    // around 300. Their mean is 306 / 3 = 102.
    set_peak_list(o, 0, {area_peak(1, 100.0f), area_peak(1, 300.0f), area_peak(1, 101.0f), area_peak(1, 105.0f)});
    EXPECT_EQ(centre_of_box_peaks(o, 0, Region{1, 1, 99, 110}), 3);
    ASSERT_EQ(peak_count(o, 0), 2);
    // The peaks that were averaged are gone, and the centre is appended behind those that remain.
    EXPECT_EQ(peak_list(o, 0)[0].w2, 300.0f);
    const PeakRecord& c = peak_list(o, 0)[1];
    EXPECT_FLOAT_EQ(c.w2, 102.0f);
    EXPECT_EQ(c.w1, 1.0f);
    EXPECT_EQ(c.type, kPeakTypeAreaCentre);
    // The value is read from the trace at the new position, ((102 - 1) % 50) * 1000 = 1000. The
    // source peaks all have intensity 0, so it cannot come from them.
    EXPECT_EQ(c.intensity, 1000.0);  // point 102
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);

    // Cleared first, so the check below proves that a box without peaks neither edits the list nor
    // marks it as changed.
    o->data_sets[0].peaks_changed = 0;
    EXPECT_EQ(centre_of_box_peaks(o, 0, Region{1, 1, 400, 500}), 0);
    EXPECT_EQ(peak_count(o, 0), 2);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 0);

    // The command without a list asks for peaks first.
    set_peak_list(o, 0, {});
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    centre_of_gravity_from_area_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(texts(), (std::vector<std::string>{"You must first create peaks (e.g. Manual pick, Auto pick)"}));
}

// A cluster builder that refuses every list.
int refuse_clusters(const SpectrumHeader*, ColumnPeakList*, int, ColumnPeakList*, int*, int) { return -1; }

class ClusterCentreTest : public PeakAreaTest {
protected:
    // The cluster builder is set for the whole program, not per object. Without this reset the
    // refusing builder would stay in force for tests that run later.
    void TearDown() override {
        clist_build_clusters_set_run(nullptr);
        PeakAreaTest::TearDown();
    }
};

TEST_F(ClusterCentreTest, OnePeakPerClusterByMode) {
    ViewerObject* o = traces(1);
    SpectrumHeader* h = object_data_header(o, 0);
    // At 0.5 Hz per point the 20 Hz passed below reach 20 / 0.5 = 40 points. That joins 500 with
    // 530 and 100 with 101, but keeps the two pairs apart.
    h->hz_per_point[0] = h->hz_per_point[1] = 0.5f;
    // Deliberately out of order, with the members of one cluster at both ends of the list.
    const std::vector<PeakRecord> list = {area_peak(1, 530, "b", 300), area_peak(1, 100, "a", 100),
                                          area_peak(1, 101, "a", 300), area_peak(1, 500, "b", 100)};
    // Mode 0 gives the plain middle, (500 + 530) / 2 = 515. Mode 1 weights by intensity, (500 *
    // 100 + 530 * 300) / 400 = 522.5. Mode 2 takes the position of the strongest member. The
    // intensity is the highest in the cluster in all three modes, not a sum or a mean.
    struct Case {
        int mode;
        std::vector<float> w2;
        std::vector<double> intensity;
    } cases[] = {
        {0, {101, 515}, {300, 300}},  // 100.5 rounds up
        {1, {101, 523}, {300, 300}},  // 100.75 and 522.5 rounded
        {2, {101, 530}, {300, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        set_peak_list(o, 0, list);
        ASSERT_EQ(centre_peaks_of_clusters(o, 0, 20.0f, c.mode), 2);
        std::vector<float> got = w2_of(o, 0);
        // Sorted because only the set of centres matters here, not the order in which the clusters
        // come out.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.w2);
        for (int k = 0; k < 2; ++k) {
            const PeakRecord& p = peak_list(o, 0)[k];
            EXPECT_EQ(p.intensity, c.intensity[static_cast<std::size_t>(k)]);
            EXPECT_EQ(p.type, 0);
            // The members were named "a" and "b"; a centre takes over neither name.
            EXPECT_STREQ(p.name, "");
        }
    }
    EXPECT_EQ(h->D2, 40);
    EXPECT_EQ(h->D3, 40);
    EXPECT_EQ(h->D4, 3);
    EXPECT_EQ(h->D10, 30);
    EXPECT_FLOAT_EQ(h->D11, 0.1f);

    // No Hz scale: distance 0, never a division by zero.
    h->hz_per_point[1] = 0.0f;
    set_cluster_centre_parameters(h, 20.0f);
    EXPECT_EQ(h->D3, 0);

    // A refused cluster list leaves the list sorted by w1.
    std::vector<PeakRecord> by_w1 = {area_peak(3, 1), area_peak(1, 2), area_peak(2, 3)};
    set_peak_list(o, 0, by_w1);
    clist_build_clusters_set_run(refuse_clusters);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(centre_peaks_of_clusters(o, 0, 20.0f, 0), -1);
    EXPECT_EQ(w2_of(o, 0), (std::vector<float>{2, 3, 1}));
    EXPECT_EQ(texts(), (std::vector<std::string>{"Error: wrong clist"}));
}

TEST_F(ClusterCentreTest, CommandSavesTheSetting) {
    ViewerObject* o = traces(1);
    object_data_header(o, 0)->hz_per_point[1] = 0.5f;
    set_peak_list(o, 0, {area_peak(1, 100, "", 5), area_peak(1, 300, "", 7)});
    // A cancelled form ends the command: the list as it was, nothing saved.
    plat::script_push(plat::step_click("Cancel"));
    centre_of_gravity_from_cluster_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(w2_of(o, 0), (std::vector<float>{100, 300}));
    EXPECT_EQ(o->data_sets[0].peaks_changed, 0);
    float unsaved = 0;
    int unsaved_mode = 0;
    EXPECT_LT(settings_load("peak_cluster_gravity", "%f %d", &unsaved, &unsaved_mode), 0);
    EXPECT_EQ(s().command_state, 0);

    std::string title;
    // The title can only be read while the form is open, so the step that captures it has to come
    // before the click that closes it.
    plat::script_push({plat::step_run([&](const plat::ScriptContext& c) { title = c.title; }), plat::step_click("OK")});
    centre_of_gravity_from_cluster_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(title, "Center of gravity from cluster");
    // 100 and 300 lie 200 points apart, far beyond the 40 that 20 Hz reach here, so each peak
    // forms a cluster of its own and the count stays 2.
    EXPECT_EQ(peak_count(o, 0), 2);
    EXPECT_EQ(undo_peak_count(o, 0), 2);
    float coupling = 0;
    // Starts at -1 so that the 0 expected below must have come from the saved setting. The form
    // was accepted unchanged, so these are its defaults.
    int mode = -1;
    ASSERT_GE(settings_load("peak_cluster_gravity", "%f %d", &coupling, &mode), 0);
    EXPECT_FLOAT_EQ(coupling, 20.0f);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(s().command_state, 0);
}

}  // namespace

namespace {

TEST(PeakAnalysisMenu, EditEntriesInTheirOrder) {
    const MenuEntry* e = peak_analysis_menu();
    ASSERT_NE(e, nullptr);
    std::vector<std::string> labels;
    // The menu array has no length; an entry with a null label ends it. An entry without a submenu
    // needs a handler, or choosing it could do nothing.
    for (; e->label != nullptr; ++e) {
        if (e->submenu == nullptr) EXPECT_NE(e->handler, nullptr) << e->label;
        labels.push_back(e->label);
    }
    const std::vector<std::string> mine = {"Annotate peaks",
                                           "Keep peaks in area",
                                           "Remove peaks in area",
                                           "Remove non-annotated peaks",
                                           "Center of gravity from area",
                                           "Center of gravity from cluster",
                                           "Undo"};
    // Looks for the seven labels as one unbroken run. Entries may be added before or after them,
    // but one inserted between them fails the test.
    auto at = std::search(labels.begin(), labels.end(), mine.begin(), mine.end());
    EXPECT_NE(at, labels.end());
}

}  // namespace
