/*
 * Checks what is written back and released when data sets and objects leave the viewer, and how
 * the remaining ones are renumbered. Most tests replace the write-back functions with recorders
 * that add a word to a shared list, so both the choice of writers and their order can be compared
 * as one string. The fixture installs the recorders in SetUp and puts the previous writers back in
 * TearDown. The last two tests keep the real writers and read the files again afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/io_ms.h"
#include "display/plane_cache.h"
#include "patterns/lib_3d_3.h"
#include "platform/script_queue.h"
#include "toolkit/WShell.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_window.h"
#include "viewer/viewer_test_fixture.h"

namespace {

// The recorders are plain functions without access to the fixture, so they share this list. It
// outlives each test and has to be cleared in SetUp.
std::vector<std::string>& remove_test_calls() {
    static std::vector<std::string> calls;
    return calls;
}
int rec_close(ViewerObject*, int, int second) {
    remove_test_calls().push_back(second ? "close2" : "close");
    return 0;
}
// Besides recording the call, this checks an order: the data set's rectangle must already have
// width 0 when its peaks are stored. The test for this gives the rectangle a width of 30 first.
int rec_peaks(ViewerObject* o, int i) {
    remove_test_calls().push_back(o->data_sets[i].rect.w == 0 ? "peaks" : "peaks-rect-not-cleared");
    return 0;
}
int rec_multiplets(const SpectrumHeader*, int, const Multiplet*) {
    remove_test_calls().push_back("multiplets");
    return 0;
}
int rec_int_areas(ViewerObject*, int) {
    remove_test_calls().push_back("int_areas");
    return 0;
}
// The first stored level is part of the record, which shows whether the current contour levels
// were copied into the header before the write and not after it.
int rec_fb_write(SpectrumHeader* h) {
    remove_test_calls().push_back("fb_write " + std::to_string(h->display_ints[0]));
    return 0;
}

class RemoveTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        state_ = new_viewer_state();
        shell_.client_data = state_.get();
        remove_test_calls().clear();
        WriteBackWriters table;
        table.close_data_file = rec_close;
        table.store_peak_list = rec_peaks;
        table.write_multiplets = rec_multiplets;
        table.write_int_areas = rec_int_areas;
        table.fb_write = rec_fb_write;
        // Registering returns the writers that were in force. They must be kept, because the table
        // is shared by the whole process and later tests need them back.
        saved_ = write_back_register(table);
    }
    void TearDown() override {
        write_back_register(saved_);
        free_viewer_state(&state_);
        GuiTest::TearDown();
    }
    ViewerState& s() { return *state_; }
    ViewerObject* add(ObjectKind kind) {
        s().input_mode = kInputNew;
        ViewerObject* o = object_for_input_mode(&s(), kind);
        select_object_ptr(&s(), o);
        return o;
    }
    static void name(ViewerObject* o, int i, const char* path) {
        std::snprintf(object_data_header(o, i)->path, sizeof object_data_header(o, i)->path, "%s", path);
    }
    // Reading the list also empties it, so each check sees only the calls made since the previous
    // one. Calling this twice in a row gives an empty string the second time.
    std::string calls() {
        std::string all;
        for (const std::string& c : remove_test_calls()) all += (all.empty() ? "" : ", ") + c;
        remove_test_calls().clear();
        return all;
    }

    std::unique_ptr<ViewerState> state_;
    ShellRecord shell_{};
    WriteBackWriters saved_;
};

// A 1D data set with changed peaks and multiplets goes through the full sequence, and the header
// is written last. The multiplet flag is cleared afterwards, so the same change is not pending any
// more.
TEST_F(RemoveTest, WriteBackByKind) {
    ViewerObject* one = add(kKind1D);
    one->data_sets[0].rect = GrRect{1, 2, 30, 40};
    one->data_sets[0].peaks_changed = 1;
    dynamic_cast<DataSet1D*>(one->data_sets[0].record.get())->multiplets_changed = 1;
    ASSERT_EQ(save_data_set_results(one, 0), 0);
    EXPECT_EQ(calls(), "close, peaks, multiplets, int_areas, fb_write 0");
    EXPECT_EQ(dynamic_cast<DataSet1D*>(one->data_sets[0].record.get())->multiplets_changed, 0);
    one->data_sets[0].origin = kOriginDerived;  // made in memory: never written
    save_data_set_results(one, 0);
    EXPECT_EQ(calls(), "");

    ViewerObject* two = add(kKind2D);
    // Contour words are offset by one from the stored levels: words[1] goes to display_ints[0].
    // The value 4242 must therefore appear both in the recorded write and in the header.
    object_contour_levels(two, 0)->words[1] = 4242;
    save_data_set_results(two, 0);
    EXPECT_EQ(calls(), "close, fb_write 4242");
    EXPECT_EQ(object_data_header(two, 0)->display_ints[0], 4242);

    // A 1D MS data set is closed twice, with the second flag set in the later call, and a UV data
    // set once; neither has its header written. An index beyond the data sets gives -1.
    save_data_set_results(add(kKindMs1D), 0);
    EXPECT_EQ(calls(), "close, close2");
    save_data_set_results(add(kKindUv1D), 0);
    EXPECT_EQ(calls(), "close");
    EXPECT_EQ(save_data_set_results(two, 5), -1);
}

// Large buffers go with the write-back: a cube's plane buffers and the
// grown contour mark buffer; an MS data set's scan arrays and points.
TEST_F(RemoveTest, WriteBackReleasesBuffers) {
    ViewerObject* cube = add(kKind3D);
    DataSet3D* d3 = object_cube(cube, 0);
    ASSERT_NE(d3, nullptr);
    for (std::vector<int32_t>& plane : d3->planes) plane.assign(1000, 1);
    // The start-up buffer is remembered by address. Growing to twice kPlaneCacheCells must replace
    // it, and the write-back must return to this same buffer; without the check that it changed,
    // the last comparison would prove nothing.
    uint8_t* const startup = g_plane_cache.current;
    ASSERT_EQ(contour_mark_buffer_grow(kPlaneCacheCells * 2), 1);
    ASSERT_NE(g_plane_cache.current, startup);
    object_contour_levels(cube, 0)->words[1] = 77;
    save_data_set_results(cube, 0);
    EXPECT_EQ(calls(), "close, fb_write 77");
    for (const std::vector<int32_t>& plane : d3->planes) EXPECT_TRUE(plane.empty());
    EXPECT_EQ(g_plane_cache.current, startup);

    for (ObjectKind kind : {kKindMs1D, kKindMs2D}) {
        ViewerObject* o = add(kind);
        auto* ms = dynamic_cast<DataSetMS*>(o->data_sets[0].record.get());
        ASSERT_NE(ms, nullptr);
        // The count has to be set before the allocation, which receives just this struct and has
        // no other source for the array length.
        ms->scans.scan_count = 4;
        ASSERT_EQ(ms_alloc_scan_arrays(&ms->scans), 0);
        ms->points.assign(100, 5);
        // The trace borrows the buffer of points. When the write-back releases points it must also
        // reset this pointer, or the trace would refer to freed memory.
        ms->trace.data = ms->points.data();
        save_data_set_results(o, 0);
        EXPECT_TRUE(ms->scans.scan_time.empty()) << kind;
        EXPECT_TRUE(ms->points.empty()) << kind;
        EXPECT_EQ(ms->trace.data, nullptr) << kind;
    }
    // The list covers both rounds of the loop: close and close2 come from the 1D data set, close
    // and fb_write from the 2D one.
    EXPECT_EQ(calls(), "close, close2, close, fb_write 0");
}

// The question needs a shifted object with at least one shifted data set that counts. The test
// goes on using o and its data set 0 after both remove_data_sets calls, so these must leave them
// in place.
TEST_F(RemoveTest, ShiftedSpectraAskFirst) {
    ViewerObject* o = add(kKind1D);
    remove_data_sets(o, kAllObjects);  // not shifted: no question
    o->shifted = 1;
    o->data_sets[0].shift_1 = 0.5f;
    object_data_header(o, 0)->status_bits |= 0x1000;  // spectra base: not counted
    remove_data_sets(o, kAllObjects);
    EXPECT_TRUE(shown().empty());
    object_data_header(o, 0)->status_bits = 0;
    // The flag is set again so that the question does not depend on what the previous call left in
    // it. The answer is queued before the call because the box is answered from the script; No
    // gives 0.
    o->shifted = 1;
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    EXPECT_EQ(ask_update_shifted(o), 0);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "One or more spectra have been shifted !\nUpdate parameter files on disk ?");
}

TEST_F(RemoveTest, DataSetSlotsCloseUp) {
    ViewerObject* o = add(kKind1D);
    add_data_set(o, kKind1D);
    add_data_set(o, kKind1D);
    // Each field gets its own base number plus the slot index, so a field that stays behind or is
    // mixed up with another shows at once. After slot 1 is removed, slot 1 must hold the values of
    // old slot 2: 12, 2.0, 22, 32 and 42.
    for (int i = 0; i < 3; ++i) {
        o->data_sets[i].colour = 10 + i;
        o->data_sets[i].shift_1 = static_cast<float>(i);
        o->data_sets[i].colour_group = 20 + i;
        o->data_sets[i].origin = 30 + i;
        o->data_sets[i].peak_flags[2] = 40 + i;
    }
    set_integral_display_flags(o, 2, IntegralDisplayFlags{1, 1});
    name(o, 2, "/d/two/1r");
    ASSERT_EQ(remove_data_set(&s(), o, 1), 0);
    EXPECT_EQ(o->data_set_count, 2);
    EXPECT_EQ(o->data_sets[1].colour, 12);
    EXPECT_FLOAT_EQ(o->data_sets[1].shift_1, 2.0f);
    EXPECT_EQ(o->data_sets[1].colour_group, 22);
    EXPECT_EQ(o->data_sets[1].origin, 32);
    EXPECT_EQ(o->data_sets[1].peak_flags[2], 42);
    // The integral display flags move with their data set; the freed slot has none.
    EXPECT_EQ(integral_display_flags(o, 1).show, 1);
    EXPECT_EQ(integral_display_flags(o, 1).values, 1);
    EXPECT_EQ(integral_display_flags(o, 2).show, 0);
    EXPECT_STREQ(data_set_name(o, 1), "/d/two/1r");
    EXPECT_EQ(o->data_sets[2].record, nullptr);
    EXPECT_EQ(o->data_sets[2].colour, 0);
    // Two data sets are left, so index 2 is now out of range and nothing is removed.
    EXPECT_EQ(remove_data_set(&s(), o, 2), -1);
}

TEST_F(RemoveTest, ObjectsAndCurrentObject) {
    ViewerObject* a = add(kKind1D);
    ViewerObject* b = add(kKind1D);
    ViewerObject* c = add(kKind1D);
    // c is attached to a; b is current
    a->attached = c;
    // The link has two sides, a's pointer and c's marker. c also stays in the state's object list,
    // so it counts as one of the three objects.
    c->attached_marker = kAttachedMarker;
    select_object_ptr(&s(), b);
    b->visible = 0;
    // After b is gone the list is a, c. The last entry, c, carries the marker and cannot become
    // current, so the choice falls on a at index 0. Removing a then takes c along, which leaves no
    // current object: null and -1.
    ASSERT_EQ(remove_object(&s(), b), 0);
    EXPECT_EQ(s().object_count, 2);
    EXPECT_EQ(s().current, a);  // the last one without the attached marker
    EXPECT_EQ(s().current_index, 0);
    ASSERT_EQ(remove_object(&s(), a), 0);  // its attached object goes first
    EXPECT_EQ(s().object_count, 0);
    EXPECT_EQ(s().current, nullptr);
    EXPECT_EQ(s().current_index, -1);

    ViewerObject stranger;
    testing::internal::CaptureStdout();
    EXPECT_EQ(object_index(&s(), &stranger), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DEVELOPPERS: THIS MUST NEVER HAPPEN !\n");
}

// Object a loses one of its two data sets and stays, with /d/y/1r moving down to slot 0. Object b
// loses its only one and is removed, together with m, although m's name does not match. As m was
// current, the current object must change to a.
TEST_F(RemoveTest, RemoveByNameTakesAttachedObjectsAlong) {
    ViewerObject* a = add(kKind1D);
    add_data_set(a, kKind1D);
    name(a, 0, "/d/x/1r");
    name(a, 1, "/d/y/1r");
    ViewerObject* b = add(kKind1D);
    name(b, 0, "/d/x/1r");
    ViewerObject* m = add(kKind1D);  // attached to b
    name(m, 0, "/d/m/1r");
    b->attached = m;
    m->attached_marker = kAttachedMarker;
    remove_data_sets_by_name(&s(), "/d/x/1r");
    ASSERT_EQ(s().object_count, 1);
    EXPECT_EQ(s().objects[0].get(), a);
    EXPECT_EQ(a->data_set_count, 1);
    EXPECT_STREQ(data_set_name(a, 0), "/d/y/1r");
    EXPECT_EQ(s().current, a);
    remove_data_sets_by_name(&s(), nullptr);  // all
    EXPECT_EQ(s().object_count, 0);
    EXPECT_EQ(s().current_index, -1);
}

// Write-back of data sets on disk, with the project's own writers.
class RemoveOnDiskTest : public viewer_test::LoaderTest {
protected:
    // Checks that the body really ran, since assertions inside a body that is not called could not
    // fail. The flag is set before the body because an ASSERT in it returns early from the lambda,
    // and that is reported on its own.
    void in_viewer(const std::function<void(ShellRecord*)>& body) {
        bool ran = false;
        with_viewer([&](ShellRecord* w) {
            ran = true;
            body(w);
        });
        EXPECT_TRUE(ran);
    }
};

// Yes writes the new calibration into procs; No leaves procs as it was.
TEST_F(RemoveOnDiskTest, ShiftedQuestionUpdatesProcsOnYes) {
    const std::string yes = viewer_test::write_1d(dir_.file("yes"), 512, 400.13, 10.0, 10.0, {{5.0, 1.0e6}});
    const std::string no = viewer_test::write_1d(dir_.file("no"), 512, 400.13, 10.0, 10.0, {{5.0, 1.0e6}});
    ASSERT_FALSE(yes.empty() || no.empty());
    // The path ends in the two characters 1r, and replacing them gives the parameter file in the
    // same directory.
    const std::string procs_yes = yes.substr(0, yes.size() - 2) + "procs";
    const std::string procs_no = no.substr(0, no.size() - 2) + "procs";
    const std::string before = vexa_test::read_file(procs_no);
    ASSERT_NE(before.find("##$OFFSET= 10"), std::string::npos) << before;
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        load(w, {yes, no});
        ASSERT_EQ(s->object_count, 2);
        for (int k = 0; k < 2; ++k) {
            ViewerObject* o = s->objects[k].get();
            o->shifted = 1;
            o->data_sets[0].shift_1 = 0.5f;
            // The axis is moved by the same 0.5 ppm as the recorded shift. With the old offset of
            // 10, the updated file must then say 10.5.
            object_data_header(o, 0)->low_edge[0] += 0.5f;
        }
        plat::script_push(plat::step_answer(plat::BoxResult::Yes));
        EXPECT_EQ(ask_update_shifted(s->objects[0].get()), 1);
        // Each answer is queued just before its own question, so the first object gets Yes and the
        // second No. After No the file must be equal to its earlier text as a whole, not just in
        // the offset.
        plat::script_push(plat::step_answer(plat::BoxResult::No));
        EXPECT_EQ(ask_update_shifted(s->objects[1].get()), 0);
    });
    EXPECT_NE(vexa_test::read_file(procs_yes).find("##$OFFSET= 10.5"), std::string::npos)
        << vexa_test::read_file(procs_yes);
    EXPECT_EQ(vexa_test::read_file(procs_no), before);
}

// The display's 16 current levels of a 2D data set land in its stored
// parameter block.
TEST_F(RemoveOnDiskTest, TwoDLevelsAreStoredWithTheParameterBlock) {
    const std::string path = dir_.file("two/10/pdata/1/2rr");
    ASSERT_EQ(vexa_demo::write_2d(path, 64, 64, 400.13, 10.0, 10.0, {{5.0, 5.0, 1.0e6}}), 0);
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        load(w, {path});
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        ContourLevels* levels = object_contour_levels(o, 0);
        ASSERT_NE(levels, nullptr);
        // Sixteen different values, positive up to 8000 and negative from words[9] = -9000 to
        // words[16] = -16000, so a shift by one place or a lost sign would show.
        for (int k = 0; k < 16; ++k) levels->words[k + 1] = (k < 8 ? 1 : -1) * 1000 * (k + 1);
        ASSERT_EQ(save_data_set_results(o, 0), 0);
    });
    // A new header is read from the file after the viewer has ended, so the comparison uses what
    // was stored on disk and not the values in memory.
    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, path.c_str()), 0);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(h.display_ints[k], (k < 8 ? 1 : -1) * 1000 * (k + 1)) << k;
}

}  // namespace
