// Peak lists carried to other spectra by chemical shift, and between a 3D
// spectrum and the 2D objects of its planes.
#include "peaks/peak_transfer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "forms/forms_fixture.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_define.h"
#include "toolkit/WMenu.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using forms_test::ctrl_click;
using mouse_test::MouseWindowTest;

// These tests drive peak transfer through its dialogs and check the lists, names and message texts
// it leaves behind. Each dialog test pushes its clicks and answers first and then calls the
// transfer, which uses them up while it runs. Positions are points: a 1D peak keeps its position
// in w2, and the spectra run from high to low ppm, so a target of another width gives the same
// shift another point. The later tests call the plane and cube functions directly, where
// orientation selects which two of w1, w2 and w3 the plane's pair stands for.
PeakRecord tr_peak(float w1, float w2, float w3 = 0.0f, const char* name = "") {
    PeakRecord p{};
    p.w1 = w1;
    p.w2 = w2;
    p.w3 = w3;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

// Names are read in list order, so a comparison with the result also checks whether peaks were
// appended, replaced or reordered. The index i selects the data set within the object.
std::vector<std::string> tr_names(ViewerObject* o, int i = 0) {
    std::vector<std::string> out;
    for (int k = 0; k < peak_count(o, i); ++k) out.emplace_back(peak_list(o, i)[k].name);
    return out;
}

// Adds NMR objects and dialog helpers to the window fixture, which supplies the viewer state, the
// scripted answers and the record of boxes shown. The tests use add() and then select the source
// explicitly where a new object must not be the current one.
class PeakTransferTest : public MouseWindowTest {
protected:
    // A 1D NMR object of 1000 points over 0 .. width ppm, with its path and
    // label.
    ViewerObject* nmr_1d(float width, const char* path, ObjectKind kind = kKind1D) {
        ViewerObject* o = add(kind, 1);
        SpectrumHeader* h = object_data_header(o, 0);
        h->DataTypeCode = kDataNmr;
        h->dim_code = 1;
        // Both axes get the same scale although the object is 1D, because the peaks here sit on
        // w2, the second axis. Point p then lies at width - p * step ppm: with width 10, point 600
        // is 4 ppm; with width 5, the same 4 ppm is point 200.
        for (int a = 0; a < 2; ++a) {
            h->SI[a] = 1000;
            h->SF[a] = 400.0f;
            h->width[a] = width;
            h->low_edge[a] = 0.0f;
            h->step[a] = width / 1000.0f;
        }
        std::snprintf(h->path, sizeof h->path, "%s", path);
        // Path and label hold the same text, so the messages expected below read alike whichever
        // of the two they are built from.
        std::snprintf(data_set_label(o, 0), kDataSetLabelSize, "%s", path);
        return o;
    }
    // Source peaks at 9, 7, 4, 3 and 1 ppm (10 ppm over 1000 points).
    ViewerObject* source_of_five(std::vector<const char*> names) {
        ViewerObject* o = nmr_1d(10.0f, "/d/source/1r");
        std::vector<PeakRecord> list;
        const float ppm[5] = {9, 7, 4, 3, 1};
        // The shift is turned into points counted from the 10 ppm end: 9, 7, 4, 3 and 1 ppm become
        // 100, 300, 600, 700 and 900. names must hold five entries, as the loop indexes it without
        // a check.
        for (int k = 0; k < 5; ++k) list.push_back(tr_peak(0, (10.0f - ppm[k]) * 100.0f, 0, names[k]));
        set_peak_list(o, 0, list);
        return o;
    }
    // Returns the box texts in the order shown since the test began, so one comparison at the end
    // can cover several calls.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const plat::ShownRecord& r : shown()) out.push_back(r.text);
        return out;
    }
    // Must run before the call that opens the box, since that call does not return to the test
    // until the box has been answered.
    void answer(plat::BoxResult r) { plat::script_push(plat::step_answer(r)); }
};

TEST_F(PeakTransferTest, RefusalsLeaveEveryListAsItIs) {
    // With this as the sole object there is no possible target, so the first call stops at the two
    // windows message before looking at kinds or peaks.
    ViewerObject* only = source_of_five({"a", "b", "c", "d", "e"});
    answer(plat::BoxResult::Ok);
    transfer_peaks(rec_, 0);

    ViewerObject* ms = nmr_1d(10.0f, "/d/ms/1r", kKindMs1D);
    set_peak_list(ms, 0, {tr_peak(0, 5)});
    answer(plat::BoxResult::Ok);
    transfer_peaks(rec_, 0);  // an MS source

    ViewerObject* empty = nmr_1d(10.0f, "/d/empty/1r");
    answer(plat::BoxResult::Ok);
    transfer_peaks(rec_, 0);  // no peaks

    // Back to the one source that passes the earlier checks, so the target chooser opens. Cancel
    // leaves no target, which gives the select one message and takes the second scripted answer.
    select_object_ptr(&s(), only);
    plat::script_push({plat::step_click("Cancel"), plat::step_answer(plat::BoxResult::Ok)});
    transfer_peaks(rec_, 0);  // nothing chosen

    // One text for each of the four calls, in call order. A refusal made for the wrong reason
    // would show up here even though the lists stay untouched.
    EXPECT_EQ(texts(), (std::vector<std::string>{kTransferTwoWindows, "Attention !\nWorks only on 1D or 2D NMR spectra",
                                                 kCreatePeaksFirst, kTransferSelectOne}));
    EXPECT_EQ(peak_count(empty, 0), 0);
    EXPECT_EQ(peak_count(ms, 0), 1);
    EXPECT_EQ(empty->data_sets[0].peaks_changed, 0);
}

TEST_F(PeakTransferTest, TransfersThePeaksThatFitAndAppendsOrReplaces) {
    // On the 0 .. 5 ppm target the peaks at 9 and 7 ppm fall outside. The other three fit, but
    // only two of them have names, so the later annotated transfer gives a different count.
    ViewerObject* source = source_of_five({"H1", "", "H4", "", "H6"});
    ViewerObject* narrow = nmr_1d(5.0f, "/d/narrow/1r");  // 0 .. 5 ppm
    set_peak_list(narrow, 0, {tr_peak(0, 10, 0, "old")});
    ViewerObject* uv = nmr_1d(10.0f, "/d/uv/1r", kKindUv1D);
    // The chooser rows leave out the source: row 0 is the narrow spectrum and row 1 the UV one.
    // Adding objects in another order would shift the rows clicked below.
    select_object_ptr(&s(), source);

    // Both targets chosen: the UV one is skipped with the attention text;
    // No to the overwrite question appends.
    plat::script_push({ctrl_click(0), ctrl_click(1), plat::step_click("OK"),
                       plat::step_answer(plat::BoxResult::Yes), plat::step_answer(plat::BoxResult::No),
                       plat::step_answer(plat::BoxResult::Ok)});
    transfer_peaks(rec_, 0);
    const std::vector<std::string> t = texts();
    EXPECT_EQ(t, (std::vector<std::string>{
                     "3 out of 5 peaks can be transferred\nto /d/narrow/1r\nTransfer now ?",
                     "Spectrum /d/narrow/1r:\n\nOverwrite already existing peak list? \n(append otherwise)",
                     "Attention !\nWorks only on 1D or 2D NMR spectra"}));
    // The old peak stays in front and the fitting ones follow in source order. The unnamed 3 ppm
    // peak comes too, since this call does not filter by name.
    EXPECT_EQ(tr_names(narrow), (std::vector<std::string>{"old", "H4", "", "H6"}));
    ASSERT_EQ(peak_count(narrow, 0), 4);
    // The position is converted through ppm rather than copied: source point 600 becomes 200, and
    // 900 becomes 800 for 1 ppm. The tolerance allows for a shift of about one point in the
    // conversion.
    EXPECT_NEAR(peak_list(narrow, 0)[1].w2, 200.0f, 1.5f);  // 4 ppm of 5 over 1000 points
    EXPECT_NEAR(peak_list(narrow, 0)[3].w2, 800.0f, 1.5f);
    EXPECT_EQ(narrow->data_sets[0].peaks_changed, 1);
    EXPECT_EQ(peak_count(uv, 0), 0);

    // Annotated only, with Yes to the overwrite question: the list is
    // replaced by the named peaks that fit.
    plat::script_push({ctrl_click(0), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Yes),
                       plat::step_answer(plat::BoxResult::Yes)});
    transfer_peaks(rec_, 1);
    EXPECT_EQ(tr_names(narrow), (std::vector<std::string>{"H4", "H6"}));
    // rfind with start 0 is a test for a prefix. The overwrite question being last shows that no
    // box followed it, since the UV target was not chosen this time.
    EXPECT_EQ(shown().back().text.rfind("Spectrum /d/narrow/1r:", 0), 0u);

    // No to "Transfer now ?" changes nothing.
    plat::script_push({ctrl_click(0), plat::step_click("OK"), plat::step_answer(plat::BoxResult::No)});
    transfer_peaks(rec_, 0);
    EXPECT_EQ(tr_names(narrow), (std::vector<std::string>{"H4", "H6"}));
}

TEST_F(PeakTransferTest, AnnotatedFilterAndTargetsWithoutRoom) {
    ViewerObject* source = source_of_five({"+", "?", "H1", "_", "A"});
    ViewerObject* wide = nmr_1d(10.0f, "/d/wide/1r");
    select_object_ptr(&s(), source);
    // Every peak fits; "+" and "?" are skipped, "H1", "_" and "A" count as
    // annotated.
    plat::script_push({ctrl_click(0), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Yes)});
    // The target has no peaks yet, so there is no overwrite question and the single Yes is enough.
    transfer_peaks(rec_, 1);
    EXPECT_EQ(shown().back().text, "3 out of 5 peaks can be transferred\nto /d/wide/1r\nTransfer now ?");
    EXPECT_EQ(tr_names(wide), (std::vector<std::string>{"H1", "_", "A"}));

    // A source whose named peaks all lie outside the target.
    set_peak_list(source, 0, {tr_peak(0, 100, 0, "+"), tr_peak(0, 100, 0, "H9"), tr_peak(0, 700, 0, "?")});
    ViewerObject* far = nmr_1d(5.0f, "/d/far/1r");
    select_object_ptr(&s(), source);
    // Row 1 is the new target, as the spectrum added before it holds row 0. With nothing to
    // transfer there is just a notice to confirm, no question.
    plat::script_push({ctrl_click(1), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)});
    transfer_peaks(rec_, 1);
    EXPECT_EQ(shown().back().text, "0 peaks fit to the target spectrum\n/d/far/1r");
    EXPECT_EQ(peak_count(far, 0), 0);
    EXPECT_EQ(far->data_sets[0].peaks_changed, 0);
}

TEST_F(PeakTransferTest, PlaneAndCubeExchangeNamesAndMissingPeaks) {
    ViewerObject* cube = add(kKind3D, 1);
    ViewerObject* plane = add(kKind2D, 1);
    set_peak_list(cube, 0, {tr_peak(10.0f, 20.0f, 7.0f, "")});
    set_peak_list(plane, 0, {tr_peak(10.004f, 20.0f, 0, "N1"), tr_peak(30.0f, 40.0f, 0, "N2")});
    // The last argument is the direction, 1 for plane to cube, and the one before it the plane
    // number. The result counts matched peaks, not added ones: 10.004 pairs with 10.0 and gives 1,
    // while N2 finds no partner and is appended.
    EXPECT_EQ(transfer_peaks_2d_3d(cube, 0, plane, 0, 0, 7, 1), 1);
    ASSERT_EQ(peak_count(cube, 0), 2);
    EXPECT_STREQ(peak_list(cube, 0)[0].name, "N1");
    EXPECT_EQ(peak_list(cube, 0)[0].w1, 10.0f);  // the position stays
    const PeakRecord& added = peak_list(cube, 0)[1];
    EXPECT_EQ(std::vector<float>({added.w1, added.w2, added.w3}), (std::vector<float>{30, 40, 7}));
    EXPECT_STREQ(added.name, "N2");

    // The other orientations put the plane coordinate on w2 or w1.
    for (auto [orientation, expected] : {std::pair{1, std::vector<float>{30, 7, 40}},
                                         std::pair{2, std::vector<float>{7, 30, 40}}}) {
        // Emptying the cube makes both plane peaks unmatched, so the result is 0 and both are
        // added. Entry 1 is then N2, whose 30 and 40 show which axes the pair went to.
        set_peak_list(cube, 0, {});
        EXPECT_EQ(transfer_peaks_2d_3d(cube, 0, plane, 0, orientation, 7, 1), 0);
        ASSERT_EQ(peak_count(cube, 0), 2);
        const PeakRecord& p = peak_list(cube, 0)[1];
        EXPECT_EQ(std::vector<float>({p.w1, p.w2, p.w3}), expected) << orientation;
    }

    // Cube to plane: only the cube peaks of plane 7 (truncated), the first
    // time added, the second time only named.
    set_peak_list(cube, 0, {tr_peak(5, 6, 7.5f, "C1"), tr_peak(5, 6, 8.2f, "C2"), tr_peak(9, 9, 7.0f, "C3")});
    set_peak_list(plane, 0, {tr_peak(9.005f, 9.0f, 0, "")});
    // C3 pairs with the unnamed peak at 9.005 and names it, while C1 with w3 7.5 belongs to plane
    // 7 and is appended. C2 at 8.2 is left out.
    EXPECT_EQ(transfer_peaks_2d_3d(cube, 0, plane, 0, 0, 7, 0), 1);
    EXPECT_EQ(tr_names(plane), (std::vector<std::string>{"C3", "C1"}));
    EXPECT_EQ(peak_list(plane, 0)[1].w3, 0.0f);
    // Now both peaks of plane 7 have partners, so the count rises to 2 and the list does not grow.
    // Repeating a transfer makes no duplicates.
    EXPECT_EQ(transfer_peaks_2d_3d(cube, 0, plane, 0, 0, 7, 0), 2);
    EXPECT_EQ(peak_count(plane, 0), 2);
    // Orientation 2 reads (w2, w3) in the plane of w1.
    set_peak_list(plane, 0, {});
    // With plane 5 of w1, C1 and C2 qualify and C3 at w1 9 does not. C2 arrives second as the pair
    // 6 and 8.2.
    EXPECT_EQ(transfer_peaks_2d_3d(cube, 0, plane, 0, 2, 5, 0), 0);
    ASSERT_EQ(peak_count(plane, 0), 2);
    EXPECT_EQ(peak_list(plane, 0)[1].w1, 6.0f);
    EXPECT_EQ(peak_list(plane, 0)[1].w2, 8.2f);
}

TEST_F(PeakTransferTest, TransferWithoutMemoryNamesItsDirectionAndChangesNothing) {
    ViewerObject* cube = add(kKind3D, 1);
    ViewerObject* plane = add(kKind2D, 1);
    for (const auto& [direction, text] : {std::pair{1, "not enough memory for peak transfer 2D --> 3D"},
                                          std::pair{0, "not enough memory for peak transfer 3D --> 2D"}}) {
        // Both lists are set again for each direction, so the checks below do not depend on the
        // round before. N2 has no partner in the cube; a 2D to 3D transfer that went ahead would
        // raise the cube's count to 2.
        set_peak_list(cube, 0, {tr_peak(10.0f, 20.0f, 7.0f, "C1")});
        set_peak_list(plane, 0, {tr_peak(10.004f, 20.0f, 0, "N1"), tr_peak(30.0f, 40.0f, 0, "N2")});
        // Armed again in each round, directly before the call, so that the failure falls inside
        // the transfer and not in the setting of the lists.
        peak_transfer_fail_next_allocation();
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        EXPECT_EQ(transfer_peaks_2d_3d(cube, 0, plane, 0, 0, 7, direction), 0);
        ASSERT_FALSE(shown().empty());
        EXPECT_EQ(shown().back().text, text);
        EXPECT_EQ(peak_count(cube, 0), 1);
        EXPECT_EQ(peak_count(plane, 0), 2);
        EXPECT_STREQ(peak_list(cube, 0)[0].name, "C1");
        EXPECT_STREQ(peak_list(plane, 0)[0].name, "N1");
    }
}

TEST_F(PeakTransferTest, CopyPeaksInPlaneKeepsThoseStrictlyInsideTheRegion) {
    ViewerObject* cube = add(kKind3D, 1);
    ViewerObject* plane = add(kKind2D, 1);
    *object_data_region(plane, 0) = Region{1, 100, 1, 100};
    set_peak_list(plane, 0, {tr_peak(50, 50, 0, "keep")});
    // An empty cube leaves the plane's list.
    EXPECT_EQ(copy_peaks_in_plane(cube, plane, 0, 0, 7, 0, 0), 0);
    EXPECT_EQ(tr_names(plane), (std::vector<std::string>{"keep"}));

    // Just the first peak passes. 7.2 counts as plane 7, but 8 does not. The "edge" peak at 1.5 is
    // treated as being on border point 1 and dropped, and 100.5 lies past the right border at 100.
    set_peak_list(cube, 0, {tr_peak(10.5f, 20.5f, 7.2f, "in"), tr_peak(1.5f, 20, 7, "edge"),
                            tr_peak(10, 20, 8, "other plane"), tr_peak(10, 100.5f, 7, "right edge")});
    EXPECT_EQ(copy_peaks_in_plane(cube, plane, 0, 0, 7, 0, 0), 1);
    // When there are peaks to copy, the list is replaced: "keep" is gone. That differs from the
    // transfers above, which add to the list.
    ASSERT_EQ(tr_names(plane), (std::vector<std::string>{"in"}));
    EXPECT_EQ(peak_list(plane, 0)[0].w1, 10.5f);
    EXPECT_EQ(peak_list(plane, 0)[0].w2, 20.5f);
    EXPECT_EQ(peak_list(plane, 0)[0].w3, 0.0f);

    // Without a region (a projection) every peak comes, with its pair of
    // the orientation: (w2, w3) for 2.
    EXPECT_EQ(copy_peaks_in_plane(cube, plane, 0, 0, 0, 2, 1), 4);
    EXPECT_EQ(tr_names(plane), (std::vector<std::string>{"in", "edge", "other plane", "right edge"}));
    EXPECT_EQ(peak_list(plane, 0)[2].w1, 20.0f);
    EXPECT_EQ(peak_list(plane, 0)[2].w2, 8.0f);
}

TEST(PeakTransferMenu, BothTransfersAreInTheAnalysisMenu) {
    const MenuEntry* all = nullptr;
    const MenuEntry* annotated = nullptr;
    // The menu array ends with an entry whose label is null, so the label is tested before it is
    // compared.
    for (const MenuEntry* e = peak_analysis_menu(); e != nullptr && e->label != nullptr; ++e) {
        if (std::string(e->label) == "Transfer peaks (NMR)") all = e;
        if (std::string(e->label) == "Transfer annotated peaks (NMR)") annotated = e;
    }
    // Asserted rather than expected, because the checks below dereference both pointers.
    ASSERT_NE(all, nullptr);
    ASSERT_NE(annotated, nullptr);
    EXPECT_EQ(all->mnemonic, 'T');
    EXPECT_EQ(all->handler, &transfer_peaks_cb);
    EXPECT_STREQ(all->help, " transfer all peaks of the current spectrum to other spectra");
    EXPECT_EQ(annotated->mnemonic, 'n');
    EXPECT_EQ(annotated->handler, &transfer_annotated_peaks_cb);
    EXPECT_STREQ(annotated->help, " transfer only peaks with names of the current spectrum to other spectra");
}

}  // namespace
