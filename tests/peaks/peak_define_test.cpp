// The shared guards of the peak commands and the single-peak edits.
#include "peaks/peak_define.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "forms/forms_fixture.h"
#include "peaks/peak_lists.h"
#include "toolkit/settings_store.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using mouse_test::MouseWindowTest;

// Checks the guards that peak commands run before they touch a peak list, and the single-peak edit
// that reads its intensity from the data. Answers to message boxes and forms are queued with
// plat::script_push before the call that shows them, and the texts that appeared are compared
// afterwards. An object made by add() also becomes the current one, so a test calls
// select_object_ptr when an earlier object must be current again. The shown texts pile up over a
// test, so one comparison at its end also proves which calls stayed silent.
class PeakGuardTest : public MouseWindowTest {
protected:
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const plat::ShownRecord& r : shown()) out.push_back(r.text);
        return out;
    }
    void ok() { plat::script_push(plat::step_answer(plat::BoxResult::Ok)); }
    // A molecule object (without a molecule view) made current.
    ViewerObject* add_molecule() {
        // The raw pointer is taken before the move, because o is empty once s().objects owns the
        // molecule. The caller gets a pointer it must not delete.
        auto o = std::make_unique<ViewerObject>();
        o->kind = kKindMolecule;
        o->data_sets[0].record = std::make_unique<DataSetMolecule>();
        o->data_set_count = 1;
        ViewerObject* p = o.get();
        s().objects[s().object_count++] = std::move(o);
        select_object_ptr(&s(), p);
        return p;
    }
};

PeakRecord guard_peak(float w1, float w2, const char* name = "") {
    PeakRecord p{};
    p.w1 = w1;
    p.w2 = w2;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

TEST_F(PeakGuardTest, CurrentSpectrumObjectAcceptsAndRefuses) {
    // With no object at all a null text brings up the default kLoadSpectrumFirst; the second call
    // shows the caller's own text instead.
    ok();
    EXPECT_EQ(current_spectrum_object(&s(), 0, nullptr), nullptr);
    ok();
    EXPECT_EQ(current_spectrum_object(&s(), 0, "no spectrum here"), nullptr);

    ViewerObject* mol = add_molecule();
    ok();
    EXPECT_EQ(current_spectrum_object(&s(), 1, nullptr), nullptr);

    // A molecule attached to a spectrum leads to the spectrum.
    ViewerObject* spectrum = add(kKind2D, 1);
    // The link is stored on the spectrum, while the molecule only carries kAttachedMarker.
    // Starting from the molecule, the guard must therefore find the spectrum that points to it.
    spectrum->attached = mol;
    mol->attached_marker = kAttachedMarker;
    select_object_ptr(&s(), mol);
    EXPECT_EQ(current_spectrum_object(&s(), 0, nullptr), spectrum);
    select_object_ptr(&s(), spectrum);
    EXPECT_EQ(current_spectrum_object(&s(), 0, nullptr), spectrum);

    ViewerObject* cube = add(kKind3D, 1);
    // Showing the whole cube is refused with a box when the second argument is 0 and accepted when
    // it is 1. Only the first call needs an answer queued.
    set_current_plane(cube, 0, kPlaneCube);
    ok();
    EXPECT_EQ(current_spectrum_object(&s(), 0, nullptr), nullptr);
    EXPECT_EQ(current_spectrum_object(&s(), 1, nullptr), cube);
    set_current_plane(cube, 0, kPlaneNone);
    EXPECT_EQ(current_spectrum_object(&s(), 0, nullptr), nullptr);  // silently
    set_current_plane(cube, 0, 1);
    EXPECT_EQ(current_spectrum_object(&s(), 0, nullptr), cube);

    ViewerObject* plot = add(kKindStatPlot, 1);
    EXPECT_EQ(current_spectrum_object(&s(), 1, nullptr), nullptr);  // silently
    // A plot derived from a spectrum leads to the spectrum.
    plot->attached = spectrum;
    EXPECT_EQ(current_spectrum_object(&s(), 0, nullptr), spectrum);
    plot->attached = nullptr;

    // Four texts for seven refusals: two without an object, one for the lone molecule and one for
    // the cube view. The refusals marked silent must add nothing here.
    EXPECT_EQ(texts(), (std::vector<std::string>{kLoadSpectrumFirst, "no spectrum here", kOnlySpectra, kNotInCubeView}));
}

TEST_F(PeakGuardTest, ApplyToAllAndEmptyListReports) {
    // A single data set returns 1 without a question. A cube with two data sets asks only when the
    // second argument is 1, but a 2D object with three asks even with 0, so two answers are
    // scripted in total.
    ViewerObject* one = add(kKind1D, 1);
    EXPECT_EQ(ask_apply_all(one, 0), 1);
    ViewerObject* cube = add(kKind3D, 2);
    EXPECT_EQ(ask_apply_all(cube, 0), 0);
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    EXPECT_EQ(ask_apply_all(cube, 1), 1);
    ViewerObject* three = add(kKind2D, 3);
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    EXPECT_EQ(ask_apply_all(three, 0), 0);
    EXPECT_EQ(texts(), (std::vector<std::string>{kApplyToAllQuestion, kApplyToAllQuestion}));

    // A count of 0 shows no box. The four answers queued below serve the three reports that follow
    // and msg_no_peaks.
    report_empty_lists(three, 0);
    for (int i = 0; i < 4; ++i) ok();
    report_empty_lists(one, 1);
    report_empty_lists(three, 1);
    report_empty_lists(three, 2);
    msg_no_peaks();
    const std::vector<std::string> t = texts();
    ASSERT_EQ(t.size(), 6u);
    // The first two texts are the apply-to-all questions from above. The wording depends on the
    // number of data sets: one gives the plain sentence, three give "1 case" or "2 (of 3) cases".
    EXPECT_EQ(std::vector<std::string>(t.begin() + 2, t.end()),
              (std::vector<std::string>{"Current spectrum does not have picked peaks", "Peak list was empty in 1 case",
                                        "Peak list was empty in 2 (of 3) cases",
                                        "You must first create peaks (e.g. Manual pick, Auto pick)"}));
}

TEST_F(PeakGuardTest, PeakListUpdateAsksOnlyWithOtherSpectra) {
    // The stored choice comes back unchanged when no other spectrum exists, so a 2 saved here must
    // be the 2 returned.
    settings_save_int(kPeakListUpdateKey, 2);
    ViewerObject* own = add(kKind1D, 1);
    set_peak_list(own, 0, {guard_peak(1, 10)});
    EXPECT_EQ(ask_peaklist_update(&s()), 2);  // alone: no form
    EXPECT_TRUE(shown().empty());

    // Another spectrum without any list asks; Cancel ends the command.
    ViewerObject* other = add(kKind1D, 1);
    select_object_ptr(&s(), own);
    EXPECT_EQ(other_object_without_peaks(&s()), 1);
    std::string title;
    // The lambda notes the title while the form is open, then Cancel gives -1 and leaves the
    // stored 2 alone. The default -5 in the later load would reveal a missing key.
    plat::script_push({plat::step_run([&](const plat::ScriptContext& c) { title = c.title; }),
                       plat::step_click("Cancel")});
    EXPECT_EQ(ask_peaklist_update(&s()), -1);
    EXPECT_EQ(title, "Updating peak lists of spectra in other windows");
    EXPECT_EQ(settings_load_int(kPeakListUpdateKey, -5), 2);

    // Another object showing peaks asks too; OK saves the choice.
    set_peak_list(other, 0, {guard_peak(1, 20)});
    other->data_sets[0].peak_flags[0] = 1;
    EXPECT_EQ(other_object_without_peaks(&s()), 0);
    plat::script_push({plat::step_click("no peak list update of other spectra        "), plat::step_click("OK")});
    EXPECT_EQ(ask_peaklist_update(&s()), 0);
    EXPECT_EQ(settings_load_int(kPeakListUpdateKey, -5), 0);

    // Hidden peaks and a molecule do not ask.
    other->data_sets[0].peak_flags[0] = 0;
    add_molecule();
    // No answer is queued for this last call: the 0 saved by the previous OK must come back by
    // itself. A molecule has no peaks, yet it must not count like the empty spectrum above.
    select_object_ptr(&s(), own);
    EXPECT_EQ(ask_peaklist_update(&s()), 0);
}

TEST_F(PeakGuardTest, SameNameAndEditTargets) {
    ViewerObject* a = add(kKind1D, 1);
    ViewerObject* b = add(kKind2D, 2);
    std::snprintf(object_data_header(a, 0)->path, sizeof object_data_header(a, 0)->path, "/d/1/pdata/1/1r");
    // The path sits in the second data set of b, so a search that looked only at data set 0 would
    // miss the match made below.
    std::snprintf(object_data_header(b, 1)->path, sizeof object_data_header(b, 1)->path, "/d/2/pdata/1/2rr");
    select_object_ptr(&s(), a);
    EXPECT_EQ(other_object_same_name(&s()), 0);
    std::snprintf(object_data_header(b, 1)->path, sizeof object_data_header(b, 1)->path, "/d/1/pdata/1/1r");
    EXPECT_EQ(other_object_same_name(&s()), 1);

    // The rows fit two bits. Bit 1 is set when update is 1; bit 2 is set when same_name is set, or
    // when update is 1 together with path_too. So {1, 0, 1} gives 3, while {2, 0, 1} gives 0.
    struct Case {
        int update, same_name, path_too, flags;
    } cases[] = {{1, 0, 0, 1}, {1, 0, 1, 3}, {1, 1, 0, 3}, {0, 1, 1, 2}, {2, 0, 1, 0}, {2, 1, 0, 2}, {0, 0, 1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(peak_edit_targets(c.update, c.same_name, c.path_too), c.flags)
            << c.update << " " << c.same_name << " " << c.path_too;
}

TEST_F(PeakGuardTest, AddPeakAtReadsTheDataValue) {
    ViewerObject* o = add(kKind1D, 1);
    trace_1d(o, 0, 1000, 1, 1000);  // point k (1-based) holds ((k - 1) % 50) * 1000
    // The record starts with an old position, name and volume, to show that add_peak_at overwrites
    // them and does not carry them into the new peak.
    PeakRecord r = guard_peak(9, 9, "old");
    r.volume = 5.0;
    // 122.6 rounds to point 123, which holds (122 % 50) * 1000 = 22000; 122.4 below rounds to
    // point 122 and gives 21000. The stored w2 keeps its fraction.
    ASSERT_NE(add_peak_at(o, 0, 1.0f, 122.6f, &r, kPeakTypeDefined), nullptr);
    EXPECT_EQ(r.w2, 122.6f);
    EXPECT_EQ(r.intensity, 22000.0);  // point 123
    EXPECT_EQ(r.type, kPeakTypeDefined);
    EXPECT_EQ(r.volume, 0.0);
    EXPECT_STREQ(r.name, "");
    ASSERT_NE(add_peak_at(o, 0, 1.0f, 122.4f, &r, kPeakTypeAreaCentre), nullptr);
    EXPECT_EQ(r.intensity, 21000.0);  // point 122
    ASSERT_EQ(peak_count(o, 0), 2);
    EXPECT_EQ(peak_list(o, 0)[1].type, kPeakTypeAreaCentre);
    // Position 5000 lies beyond the 1000 points. The peak is still added, with intensity 0.
    ASSERT_NE(add_peak_at(o, 0, 1.0f, 5000.0f, &r, kPeakTypeDefined), nullptr);
    EXPECT_EQ(r.intensity, 0.0);  // outside the trace

    // MS 1D: named by the mass at the click.
    ViewerObject* ms = add(kKindMs1D, 1);
    auto* d = dynamic_cast<DataSetMS*>(ms->data_sets[0].record.get());
    ASSERT_NE(d, nullptr);
    SpectrumHeader* mh = object_data_header(ms, 0);
    mh->DataTypeCode = kDataMs;
    mh->dim_code = 1;
    mh->SI[0] = 1000;
    mh->width[0] = 1000.0f;
    mh->low_edge[0] = 1000.0f;  // m/z = point
    d->points.assign(1000, 7);
    ASSERT_NE(add_peak_at(ms, 0, 1.0f, 123.4567f, &r, kPeakTypeDefined), nullptr);
    EXPECT_STREQ(r.name, "123.457");
    EXPECT_EQ(r.intensity, 7.0);

    // 2D from the matrix in memory: the rounded point of the clamped block.
    ViewerObject* two = add(kKind2D, 1);
    levels_2d(two, 0, 8, 10, 100);
    auto* d2 = dynamic_cast<DataSet2D*>(two->data_sets[0].record.get());
    d2->matrix.resize(80);
    // Each value spells its own 1-based place as row * 100 + column. Position (3.4, 5.6) rounds to
    // row 3, column 6 and reads 306; (0.8, 10.2) rounds to row 1, column 10 and reads 110.
    for (int k = 0; k < 80; ++k) d2->matrix[static_cast<std::size_t>(k)] = (k / 10 + 1) * 100 + k % 10 + 1;
    ASSERT_NE(add_peak_at(two, 0, 3.4f, 5.6f, &r, kPeakTypeDefined), nullptr);
    EXPECT_EQ(r.w1, 3.4f);
    EXPECT_EQ(r.intensity, 306.0);
    ASSERT_NE(add_peak_at(two, 0, 0.8f, 10.2f, &r, kPeakTypeDefined), nullptr);
    EXPECT_EQ(r.intensity, 110.0);
}

}  // namespace
