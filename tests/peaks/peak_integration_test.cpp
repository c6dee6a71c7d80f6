// Peak volumes by shape and by area, and their fit-record entries.
#include "peaks/peak_integration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "display/cursor_lib.h"
#include "display/display_register.h"
#include "patterns/patterns_register.h"
#include "peaks/Viewer_peak.h"
#include "peaks/deconvolution_fixture.h"
#include "peaks/peak_lineshape_fit.h"
#include "data/peak_records.h"
#include "toolkit/WMenu.h"
#include "toolkit/w_gr_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_view_cmds.h"
#include "viewer/Viewer_window.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

// Only w2 is set, the axis of a 1D list; intensity, volume and w1 stay 0, so a volume above 0
// later can only come from an integration.
PeakRecord at(float w2) {
    PeakRecord p{};
    p.w2 = w2;
    return p;
}

// Runs the Analysis menu entry with this label as the menu would, passing the shell and the
// entry's own argument. Returns false when no entry with a handler has the label, so a test that
// asserts the result fails on a renamed entry instead of checking nothing.
bool run_integration_entry(const char* label, void* shell) {
    for (MenuEntry* e = peak_analysis_menu(); e != nullptr && e->label != nullptr; ++e) {
        if (std::strcmp(e->label, label) != 0 || e->handler == nullptr) continue;
        e->handler(nullptr, shell, reinterpret_cast<void*>(e->argument));
        return true;
    }
    return false;
}

// Adds to the mouse fixture the synthetic spectra with known sums and the mapping from data points
// to pixels. The tests place their clicks and drags first and then run the menu entry, which takes
// them as its input.
class PeakIntegrationTest : public mouse_test::MouseWindowTest {
protected:
    // A 1D NMR data set of si points whose point k holds a Lorentz line of
    // half width 2 at index centre (height 1e5).
    ViewerObject* spectrum(int si, double centre) {
        ViewerObject* o = add(kKind1D, 1);
        trace_1d(o, 0, si, 1, si);
        std::int32_t* d = object_data_points(o, 0);
        for (int k = 0; k < si; ++k) {
            // centre is an index from 0, whereas peaks count from 1: a line at index 500 has its
            // top at point 501. Two indices from the centre x is 1 and the value is half the
            // height, 50,000.
            const double x = (k - centre) / 2.0;
            d[k] = static_cast<std::int32_t>(std::lround(1e5 / (1.0 + x * x)));
        }
        return o;
    }
    // The pixel of 1D point p of a 1000-point trace shown whole in an
    // object at x 100, 600 wide.
    static int pixel_of(double p) { return 100 + static_cast<int>((p - 1.0) * 600.0 / 999.0 + 0.5); }
    void click(int x, int y) {
        move(x, y);
        press(x, y);
        release(x, y);
    }
    // A drag over the points lo .. hi at height y.
    void drag_points(double lo, double hi, int y) {
        move(pixel_of(lo), y);
        press(pixel_of(lo), y);
        // The stop one pixel short of the end gives the drag a movement before the final one.
        move(pixel_of(hi) - 1, y + 10);
        move(pixel_of(hi), y + 10);
        release(pixel_of(hi), y + 10);
    }
    // A 2D object over a written 64 x 64 matrix (NC_proc 1) with Gauss peaks
    // at (20, 20) and (40, 45) (heights 1e5 and 2e5); its list holds them
    // and `empty` picks where the data are 0.
    ViewerObject* two_peaks_2d(const std::string& folder, int empty) {
        const std::vector<decon_test::GaussPeak2d> truth = {{20, 20, 1.0e5, 2.0, 2.0}, {40, 45, 2.0e5, 2.0, 2.0}};
        SpectrumHeader h{};
        // An empty result means that the matrix could not be written; the null returned then is
        // caught by the callers' ASSERT_NE. The folder keeps the files of several objects in one
        // test apart.
        if (decon_test::write_matrix(dir_.path() + "/" + folder, 64, 64, decon_test::gauss_matrix(64, 64, truth),
                                     400.0, 1, &h)
                .empty())
            return nullptr;
        ViewerObject* o = add(kKind2D, 1);
        // The levels come first, because the header is then replaced as a whole by the one that
        // belongs to the written matrix.
        levels_2d(o, 0, 64, 64, 1000);
        *object_data_header(o, 0) = h;
        std::vector<PeakRecord> peaks;
        for (const auto& g : truth) {
            PeakRecord p{};
            p.w1 = static_cast<float>(g.row);
            p.w2 = static_cast<float>(g.col);
            p.intensity = static_cast<float>(g.height);
            peaks.push_back(p);
        }
        // Each of these places is at least 12 rows and 11 columns from both peaks. They are added
        // behind the two real peaks, so their list indices start at 2.
        const float nowhere[3][2] = {{8, 56}, {56, 8}, {58, 58}};
        for (int k = 0; k < empty && k < 3; ++k) {
            PeakRecord p{};
            p.w1 = nowhere[k][0];
            p.w2 = nowhere[k][1];
            peaks.push_back(p);
        }
        set_peak_list(o, 0, peaks);
        o->data_sets[0].peak_flags[0] = 1;  // shown: the cursor picks from them
        return o;
    }
    // The pixel of 2D point (row, column) of a 64 x 64 object over the
    // default rectangle.
    static int pixel_x(double col) { return 100 + static_cast<int>((col - 1.0) * 600.0 / 63.0 + 0.5); }
    static int pixel_y(double row) { return 100 + static_cast<int>((row - 1.0) * 400.0 / 63.0 + 0.5); }
    bool run_at_pointer(const char* label) {
        // The pointer is put inside the object's rectangle before the entry runs, since the
        // command works on the object it is used over.
        gr_warp_pointer(300, 200);
        return run_integration_entry(label, rec_);
    }
};

TEST(FitRecordEntry, ExactMatchOrANewEntry) {
    FitRecord r;
    // count is kept beside the vector, so both must be set for the entry to be found.
    r.entries.resize(1);
    r.entries[0].peak = at(10.5f);
    r.entries[0].volume = 3.0;
    r.count = 1;
    const PeakRecord same = at(10.5f), other = at(10.6f);
    // The positions must be equal, not close: 10.5 finds the entry while 10.6, only a tenth of a
    // point away, gets one of its own.
    EXPECT_EQ(fit_record_entry(&r, &same), &r.entries[0]);
    FitEntry* e = fit_record_entry(&r, &other);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(e->peak.w2, 10.6f);
    // The new entry starts at volume 0 with no running sums; nothing is carried over from the
    // entry with volume 3.
    EXPECT_EQ(e->volume, 0.0);
    EXPECT_TRUE(e->running.empty());
}

TEST_F(PeakIntegrationTest, ShapeWindowClampedAtTheStartOfTheData) {
    ViewerObject* o = spectrum(1000, 10.0);
    const std::int32_t* d = object_data_points(o, 0);
    SpectrumHeader* h = object_data_header(o, 0);
    // The status bits are cleared so that bit 19, checked below, can only have been set by the
    // volume call.
    h->status_bits = 0;
    // The points 0 .. 59 only, as the shape integral itself gives them.
    std::int32_t buffer[kShapeWindow] = {};
    // The window from -40 to 60 lies around point 10 and begins 40 points before the data, which
    // is the case to be clamped.
    const double expect = peak_lineshape_fit_single(h, 10, d[10], d, buffer, -40, 60, kLineshapeModeShape);
    int first_index = 0;
    while (buffer[first_index] == 0) ++first_index;
    FitEntry e;
    // 10.2 rounds to point 10 by adding 0.5 and cutting, the same point that the direct call above
    // uses.
    const double v = shape_volume_1d(o, 0, static_cast<int>(10.2f + 0.5f), &e);
    // The volume is the raw integral times the intensity scale of the header, so spectra stored
    // with different scaling stay comparable.
    EXPECT_EQ(v, expect * fb_intensity_scale(h));
    EXPECT_GT(v, 0.0);
    EXPECT_NE(h->status_bits & (1u << 19), 0u);
    EXPECT_EQ(e.first, first_index);  // never before the data
    // last is one past the final index: it equals first plus the number of points.
    EXPECT_EQ(e.last, e.first + e.points);
    EXPECT_EQ(e.volume, v);
    ASSERT_EQ(e.running.size(), static_cast<std::size_t>(e.points));
    // The running sum begins at 0 on the first point and adds from the second on, in raw data
    // units without the intensity scale.
    EXPECT_EQ(e.running[0], 0.0);
    EXPECT_EQ(e.running[1], d[e.first + 1]);
}

TEST_F(PeakIntegrationTest, AllPeaksByShapeFillOneEntryEach) {
    ViewerObject* o = spectrum(1000, 500.0);
    // The three peaks are one on the top of the line, one 10 points before the end and one far
    // beyond the 1000 points.
    set_peak_list(o, 0, {at(501.0f), at(990.0f), at(5000.0f)});
    FitRecord* fits = data_set_fit_record(o, 0);
    integrate_peaks_by_shape(o, 0, 1);
    // The skipped peak still has an entry, so entry k belongs to peak k of the list.
    ASSERT_EQ(fits->count, 3);
    EXPECT_EQ(fits->valid, 1);
    EXPECT_GT(peak_list(o, 0)[0].volume, 0.0);
    EXPECT_EQ(fits->entries[0].volume, peak_list(o, 0)[0].volume);
    EXPECT_LE(fits->entries[1].last, 1000);  // near the end: the points that exist
    EXPECT_EQ(fits->entries[2].points, 0);   // outside the data: skipped
    EXPECT_EQ(o->data_sets[0].peak_flags[2], 1);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
}

TEST_F(PeakIntegrationTest, AllPeaksByAreaSumTheirBox) {
    // 10 ppm over 10,000 points: 0.001 ppm per point, so 0.05 ppm is 25
    // points each side.
    ViewerObject* o = spectrum(10000, 5000.0);
    // 5000.3 is rounded to point 5000, and point 3 is closer to the start than the 25 points of
    // the half box.
    set_peak_list(o, 0, {at(5000.3f), at(3.0f)});
    const std::int32_t* d = object_data_points(o, 0);
    // The dialog is accepted as it opens; the check at the end shows that OK also stores the
    // region, with 0.05 along w2.
    plat::script_push(plat::step_click("OK"));
    ASSERT_TRUE(run_integration_entry("Integrate all picked peaks by area", rec_));
    double expect = 0.0;
    // Points count from 1 and the array from 0, hence d[k - 1].
    for (int k = 4975; k <= 5025; ++k) expect += d[k - 1];  // 51 points
    EXPECT_EQ(peak_list(o, 0)[0].volume, expect * fb_intensity_scale(object_data_header(o, 0)));
    const FitRecord* fits = data_set_fit_record(o, 0);
    ASSERT_EQ(fits->count, 2);
    // Points 4975 to 5025 are the indices 4974 to 5024, and last is one past them: 5025 - 4974 =
    // 51 points.
    EXPECT_EQ(fits->entries[0].first, 4974);
    EXPECT_EQ(fits->entries[0].last, 5025);
    EXPECT_EQ(fits->entries[0].points, 51);
    EXPECT_EQ(fits->entries[1].first, 0);  // clamped at the first point
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
    float w1 = 0, w2 = 0;
    ASSERT_EQ(settings_load("int_peak_region", "%f %f", &w1, &w2), 0);
    EXPECT_FLOAT_EQ(w2, 0.05f);
}

TEST_F(PeakIntegrationTest, AreaOfAPeakIsTheSameZoomedOrNot) {
    ViewerObject* o = spectrum(10000, 5000.0);
    set_peak_list(o, 0, {at(5000.3f), at(4990.0f)});
    plat::script_push(plat::step_click("OK"));
    ASSERT_TRUE(run_integration_entry("Integrate all picked peaks by area", rec_));
    // Kept from the run on the full spectrum; the run on the zoomed view below must reproduce both
    // values exactly.
    const double whole[2] = {peak_list(o, 0)[0].volume, peak_list(o, 0)[1].volume};
    ASSERT_GT(whole[0], 2.0 * peak_list(o, 0)[0].intensity + 1e5);  // more than the top point
    // The zoom to points 4800 .. 5200 sets the display's axis transform up
    // on the new region, as the read-out of the zoomed view does.
    const Region zoom{1, 1, 4800, 5200};
    SpectrumHeader* h = object_data_header(o, 0);
    set_display_region(rec_, o, h, &zoom, 0);
    float yo = 0, xo = 0, ys = 0, xs = 0;
    // The four results are not used; the call is made for what it does to the transform.
    display_axis_transform(h, object_data_region(o, 0), object_data_rect(o, 0), &yo, &xo, &ys, &xs);
    plat::script_push(plat::step_click("OK"));
    ASSERT_TRUE(run_integration_entry("Integrate all picked peaks by area", rec_));
    // The box is given in ppm and has to be turned into points by the axis of the whole spectrum.
    // A conversion that followed the zoomed region would change the number of points, and with it
    // the sum.
    EXPECT_EQ(peak_list(o, 0)[0].volume, whole[0]);
    EXPECT_EQ(peak_list(o, 0)[1].volume, whole[1]);
    const FitRecord* fits = data_set_fit_record(o, 0);
    ASSERT_EQ(fits->count, 2);
    EXPECT_EQ(fits->valid, 1);  // the labels and the curve stay shown
    EXPECT_EQ(fits->entries[0].points, 51);
}

TEST_F(PeakIntegrationTest, TwoDimensionalAreaSumsItsBox) {
    const std::vector<std::int32_t> m =
        decon_test::gauss_matrix(64, 64, {{30, 40, 1.0e5, 2.0, 3.0}});
    SpectrumHeader h{};
    ASSERT_FALSE(decon_test::write_matrix(dir_.path(), 64, 64, m, 400.0, 1, &h).empty());
    ViewerObject* o = add(kKind2D, 1);
    levels_2d(o, 0, 64, 64, 1000);
    *object_data_header(o, 0) = h;
    // The peak has a position but no intensity, since the area is summed from the data alone.
    PeakRecord p{};
    p.w1 = 30;
    p.w2 = 40;
    set_peak_list(o, 0, {p});
    // 2 points each side along w1 and 3 along w2: a box of 5 rows by 7 columns.
    settings_save("int_peak_region", "%f %f", 4.0 * std::fabs(h.step[0]), 6.0 * std::fabs(h.step[1]));
    plat::script_push(plat::step_click("OK"));
    ASSERT_TRUE(run_integration_entry("Integrate all picked peaks by area", rec_));
    double expect = 0.0;
    int cells = 0;
    // Rows 28 to 32 are 30 with 2 on each side, columns 37 to 43 are 40 with 3. The first cell,
    // row 28 and column 37, is index 27 * 64 + 36 = 1764.
    for (int r = 28; r <= 32; ++r)
        for (int c = 37; c <= 43; ++c, ++cells) expect += m[static_cast<std::size_t>((r - 1) * 64 + (c - 1))];
    EXPECT_EQ(cells, 35);
    EXPECT_DOUBLE_EQ(peak_list(o, 0)[0].volume, expect * fb_intensity_scale(object_data_header(o, 0)));
    EXPECT_EQ(o->data_sets[0].peak_flags[2], 1);
}

TEST_F(PeakIntegrationTest, TwoDimensionalShapeCountsTheFailedPeaks) {
    // The segmentation reads the axes and filters rows through the data
    // layer's services.
    display_register();
    patterns_register();
    // No failure, one and three: the message must be absent, say "1 case" and say "3 cases".
    struct Case {
        int empty;
        const char* text;  // the failure box, or none
    } cases[] = {{0, nullptr},
                 {1, " line shape integration failed in 1 case\n Tip:\n use 'Integrate peaks by area' for this "
                     "spectrum "},
                 {3, " line shape integration failed in 3 cases\n Tip:\n use 'Integrate peaks by area' for this "
                     "spectrum "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.empty);
        ViewerObject* o = two_peaks_2d(std::to_string(c.empty), c.empty);
        ASSERT_NE(o, nullptr);
        // An answer is queued only where a box is expected.
        if (c.text != nullptr) plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        // The shown boxes add up over the three cases, so each case counts from its own start.
        const std::size_t before = shown().size();
        integrate_peaks_by_shape(o, 0, 1);
        if (c.text != nullptr) {
            ASSERT_EQ(shown().size(), before + 1);
            EXPECT_EQ(shown().back().text, c.text);
        } else {
            EXPECT_EQ(shown().size(), before);
        }
        // The volumes in the ratio of the peaks; the empty picks get 0.
        const PeakRecord* got = peak_list(o, 0);
        EXPECT_GT(got[0].volume, 0.0);
        // Both peaks have the same widths, so their volumes stand in the ratio of the heights, 2e5
        // to 1e5.
        EXPECT_NEAR(got[1].volume / got[0].volume, 2.0, 0.05);
        for (int k = 2; k < 2 + c.empty; ++k) EXPECT_EQ(got[k].volume, 0.0) << k;
        EXPECT_EQ(o->data_sets[0].peak_flags[0], 1);
        EXPECT_EQ(o->data_sets[0].peak_flags[2], 1);
        EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
    }
}

TEST_F(PeakIntegrationTest, SelectedPeakOfA2dSpectrumBySegmentation) {
    display_register();
    patterns_register();
    // The volume the whole-list integration gives the second peak.
    ViewerObject* all = two_peaks_2d("all", 0);
    ASSERT_NE(all, nullptr);
    integrate_peaks_by_shape(all, 0, 1);
    const double expect = peak_list(all, 0)[1].volume;
    ASSERT_GT(expect, 0.0);
    // The reference object goes before the next is made: both lie over the same default rectangle,
    // and the click must reach the new one. Only the saved number is used after this.
    remove_object(&s(), all);

    ViewerObject* o = two_peaks_2d("one", 1);
    ASSERT_NE(o, nullptr);
    // The click is on the second peak; the first has to keep its volume of 0.
    click(pixel_x(45), pixel_y(40));
    ASSERT_TRUE(run_at_pointer("Integrate a selected picked peak by shape"));
    EXPECT_EQ(peak_list(o, 0)[1].volume, expect);
    EXPECT_EQ(peak_list(o, 0)[0].volume, 0.0);
    EXPECT_NE(object_data_header(o, 0)->status_bits & (1u << 19), 0u);
    EXPECT_EQ(o->data_sets[0].peak_flags[2], 1);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
    // A command state of 0 means that the selection is over and the next command can start.
    EXPECT_EQ(s().command_state, 0);
    // The pick on empty data: its failure counted.
    click(pixel_x(56), pixel_y(8));
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    ASSERT_TRUE(run_at_pointer("Integrate a selected picked peak by shape"));
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text,
              " line shape integration failed in 1 case\n Tip:\n use 'Integrate peaks by area' for this spectrum ");
    EXPECT_EQ(peak_list(o, 0)[2].volume, 0.0);
    // The failure concerns only the clicked pick; the volume from the run before stays in the
    // list.
    EXPECT_EQ(peak_list(o, 0)[1].volume, expect);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(PeakIntegrationTest, SelectedPeakByShapeChangesOnlyTheClickedPeak) {
    ViewerObject* o = spectrum(1000, 500.0);
    set_peak_list(o, 0, {at(300.0f), at(501.0f)});
    o->data_sets[0].peak_flags[0] = 1;  // shown: the cursor picks from them
    // The click is 2 points beside the peak at 501 and far from the one at 300, so the command has
    // to take the nearer peak and not an exact hit.
    click(pixel_of(503.0), 200);
    ASSERT_TRUE(run_at_pointer("Integrate a selected picked peak by shape"));
    FitEntry e;
    // The expected volume is computed into a separate entry, so the object's own fit record holds
    // just what the command put there.
    const double expect = shape_volume_1d(o, 0, 501, &e);
    EXPECT_GT(expect, 0.0);
    EXPECT_EQ(peak_list(o, 0)[1].volume, expect);
    EXPECT_EQ(peak_list(o, 0)[0].volume, 0.0);
    const FitRecord* fits = data_set_fit_record(o, 0);
    // Unlike the integration of the whole list, this adds an entry for the chosen peak alone,
    // though the list has two.
    ASSERT_EQ(fits->count, 1);
    EXPECT_EQ(fits->valid, 1);
    EXPECT_EQ(fits->entries[0].peak.w2, 501.0f);
    EXPECT_EQ(fits->entries[0].first, e.first);
    EXPECT_EQ(fits->entries[0].volume, expect);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(PeakIntegrationTest, SelectedPeakByAreaSumsTheDraggedRangeOrRefuses) {
    ViewerObject* o = spectrum(1000, 500.0);
    set_peak_list(o, 0, {at(300.0f), at(501.0f)});
    o->data_sets[0].peak_flags[0] = 1;  // shown: the cursor picks from them
    const std::int32_t* d = object_data_points(o, 0);
    const double scale = fb_intensity_scale(object_data_header(o, 0));
    // A range that holds the clicked peak.
    click(pixel_of(501.0), 200);
    drag_points(480.0, 520.0, 200);
    ASSERT_TRUE(run_at_pointer("Integrate a selected picked peak by area"));
    const FitRecord* fits = data_set_fit_record(o, 0);
    ASSERT_EQ(fits->count, 1);
    const FitEntry& e = fits->entries[0];
    // One pixel covers 999 / 600, or about 1.7 points, so the ends of a dragged range are only
    // known to within a few points.
    EXPECT_NEAR(e.first, 479, 3);
    EXPECT_NEAR(e.last, 520, 3);
    double expect = 0.0;
    // The expected sum uses the range the entry reports, so the pixel rounding does not enter into
    // the comparison.
    for (int k = e.first; k < e.last; ++k) expect += d[k];  // points first + 1 .. last
    EXPECT_EQ(peak_list(o, 0)[1].volume, expect * scale);
    EXPECT_EQ(peak_list(o, 0)[0].volume, 0.0);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
    EXPECT_EQ(s().command_state, 0);

    // A range beside the clicked peak: refused, nothing changed.
    const double before = peak_list(o, 0)[1].volume;
    // The mark left by the first integration is removed, so that it can show whether the refused
    // one touches the list.
    o->data_sets[0].peaks_changed = 0;
    click(pixel_of(501.0), 200);
    // The range 100 to 200 does not hold point 501, where the click chose the peak.
    drag_points(100.0, 200.0, 200);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    ASSERT_TRUE(run_at_pointer("Integrate a selected picked peak by area"));
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "peak must be in region");
    EXPECT_EQ(peak_list(o, 0)[1].volume, before);
    // The count of 1 is the entry of the earlier integration; the refusal adds none.
    EXPECT_EQ(data_set_fit_record(o, 0)->count, 1);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 0);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(PeakIntegrationTest, ShapeOfAnMsSpectrumIsRefused) {
    ViewerObject* o = add(kKindMs1D, 1);
    (void)o;
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    // The entry is found and its handler runs; the refusal comes from the handler as a message,
    // which is what the queued answer closes.
    ASSERT_TRUE(run_integration_entry("Integrate all picked peaks by shape", rec_));
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "this command can only be applied to NMR spectra");
}

}  // namespace
