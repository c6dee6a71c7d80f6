// Loading a hyphenated run into the headless tool window (opening and rack
// panels through recording doubles), its layout template, the fractions as
// chromatogram peaks, the cursors that follow the MS scan, and the "show UV
// row" popup command.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/peak_records.h"
#include "platform/script_queue.h"
#include "toolkit/l_proc_lib.h"
#include "tools/HyphenationRun.h"
#include "viewer/Viewer_hyphenation.h"
#include "viewer/Viewer_layout.h"
#include "viewer/Viewer_panel.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using mouse_test::MouseWindowTest;

// What the opening and rack doubles saw and answer.
struct HyphDisplayCalls {
    // The path is recorded before the fail check, so a refused open is counted too; a test can
    // read the size of this list to see whether the loader asked at all.
    std::vector<std::string> opened;
    std::vector<int> checks;
    std::vector<HyphenationRun*> racks;
    // Set by a test before a load to make the opening double answer null; SetUp puts the whole
    // record back to defaults, so it cannot leak into the next test.
    bool fail = false;
};
// The doubles are free functions without a context argument, so what they record has to live at
// namespace scope.
HyphDisplayCalls g_hyph_display;

// The file names filled in here are what the tests' objects are matched against:
// "/runs/run.unt.1", "/runs/run.cdf.2rr" and "/runs/run.u2.conf" count as data of this run.
std::unique_ptr<HyphenationRun> hyph_display_open(char* path, int check) {
    g_hyph_display.opened.emplace_back(path);
    g_hyph_display.checks.push_back(check);
    if (g_hyph_display.fail) return nullptr;
    auto run = std::make_unique<HyphenationRun>();
    str_copy_n(run->index_file, path, sizeof run->index_file);
    str_copy_n(run->lcms_file, "run.cdf", sizeof run->lcms_file);
    str_copy_n(run->chromatogram_file, "run.unt", sizeof run->chromatogram_file);
    str_copy_n(run->diode_array_file, "run.u2", sizeof run->diode_array_file);
    return run;
}
int hyph_display_rack(ShellRecord*, HyphenationRun* run) {
    g_hyph_display.racks.push_back(run);
    // A nonzero answer; load_hyphenation_run is still expected to return 0, so the rack's result
    // must not become the result of the load.
    return 7;
}

// Compares pixels exactly, so the expected rectangles must be free of rounding for the window size
// chosen by the test.
bool hyph_same_rect(const GrRect& a, const GrRect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }
std::string hyph_rect_text(const GrRect& r) {
    return "{" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) + ", " +
           std::to_string(r.h) + "}";
}

class HyphenationDisplayTest : public MouseWindowTest {
protected:
    // The doubles go in before any test body runs, and the setters hand back the functions they
    // replace, which TearDown needs to put back.
    void SetUp() override {
        MouseWindowTest::SetUp();
        g_hyph_display = HyphDisplayCalls{};
        old_open_ = hyphenation_open_run_set_run(hyph_display_open);
        old_rack_ = hyphenation_build_rack_set_run(hyph_display_rack);
        init_panels();
    }
    // Panels and the layout template go first, while the window state behind s() still exists; the
    // base fixture is torn down last.
    void TearDown() override {
        close_panels_of_kind(-1);
        plat::run_until_idle();
        clear_special_layout(&s());
        hyphenation_open_run_set_run(old_open_);
        hyphenation_build_rack_set_run(old_rack_);
        MouseWindowTest::TearDown();
    }
    // Builds one panel of the hyphenation kind and returns its id, which is above 0 on success.
    // The name list ends with a null pointer that count leaves out.
    static int hyphenation_panel() {
        const char* names[] = {"/runs/a/1r", nullptr};
        PanelBuild q;
        q.kind = kPanelHyphenation;
        q.count = 1;
        q.names = names;
        return build_panel(q);
    }
    ViewerObject* named(ObjectKind kind, const char* path) {
        ViewerObject* o = add(kind, 1);
        str_copy_n(object_data_header(o, 0)->path, path, kFbPathSize);
        // MS data keep a header of their own in DataSetMS, and sync_hyphenation_cursor is handed
        // that record rather than the object. The path is therefore written there as well as
        // through object_data_header.
        if (kind == kKindMs2D) {
            auto* d = dynamic_cast<DataSetMS*>(o->data_sets[0].record.get());
            str_copy_n(d->header.path, path, sizeof d->header.path);
        }
        return o;
    }
    HyphenationOpenRun old_open_ = nullptr;
    HyphenationBuildRackRun old_rack_ = nullptr;
};

TEST_F(HyphenationDisplayTest, LoadInstallsTheRunItsRackAndTheLayoutTemplate) {
    ASSERT_EQ(load_hyphenation_run(rec_, "/runs/a.hdx", 1), 0);
    ASSERT_NE(s().hyphenation, nullptr);
    EXPECT_STREQ(s().hyphenation->index_file, "/runs/a.hdx");
    EXPECT_EQ(g_hyph_display.checks, std::vector<int>{1});
    ASSERT_EQ(g_hyph_display.racks.size(), 1u);
    // The rack must be built from the very run the state holds, not from a copy, hence the
    // comparison of pointers.
    EXPECT_EQ(g_hyph_display.racks[0], s().hyphenation);
    EXPECT_EQ(s().hyphenation_layout, 1);

    // The template, row by row, and the row placements.
    const LayoutPair* t = special_layout(&s());
    ASSERT_NE(t, nullptr);
    // Four rows parted by kLayoutRowBreak, with 0 as the end mark: five kinds share the first row,
    // and the other three rows hold one kind each.
    const std::vector<int32_t> kinds = {0x1000, 0x800, 0x2,        0x4,  0x1,        kLayoutRowBreak,
                                        0x20,   kLayoutRowBreak,   0x40, kLayoutRowBreak, 0x400, 0};
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        EXPECT_EQ(t[k].kind, kinds[k]) << k;
        // A row break is no object kind, so its sub_kind is left unchecked.
        if (kinds[k] != kLayoutRowBreak) {
            EXPECT_EQ(t[k].sub_kind, 0) << k;
        }
    }
    const RowPlacement* rows = layout_rows(&s());
    ASSERT_NE(rows, nullptr);
    // Each pair is bottom and height as fractions of the window height, in the order of the
    // template's rows. The first row covers 0.5 to 1.0, and the last one starts at 0.0.
    const float expected[4][2] = {{0.5f, 0.5f}, {0.4f, 0.1f}, {0.2f, 0.2f}, {0.0f, 0.2f}};
    for (int r = 0; r < 4; ++r) {
        EXPECT_FLOAT_EQ(rows[r].bottom, expected[r][0]) << r;
        EXPECT_FLOAT_EQ(rows[r].height, expected[r][1]) << r;
    }

    // Laid out on 800 x 600 by the template.
    const DrawGeometry saved = g_draw_geometry;
    // The draw geometry is global, so it is changed just for the layout call and restored straight
    // after it.
    g_draw_geometry.inner_x = g_draw_geometry.inner_y = 0;
    g_draw_geometry.inner_width = 800;
    g_draw_geometry.inner_height = 600;
    ViewerObject* chrom = add(kKindChromatogram, 1);
    ViewerObject* uv2 = add(kKindUv2D, 1);
    ViewerObject* lcms = add(kKindMs2D, 1);
    ViewerObject* uv1 = add(kKindUv1D, 1);
    ViewerObject* ms = add(kKindMs1D, 1);
    layout_objects(&s());
    g_draw_geometry = saved;
    // The pixels follow from the fractions times 600: the last row gives y 0.0 and height 0.2 *
    // 600 = 120, the row before it y 0.2 * 600 = 120, and the second row y 0.4 * 600 = 240 with
    // height 0.1 * 600 = 60.
    EXPECT_TRUE(hyph_same_rect(chrom->rect, GrRect{0, 0, 800, 120})) << hyph_rect_text(chrom->rect);
    EXPECT_TRUE(hyph_same_rect(uv2->rect, GrRect{0, 120, 800, 120})) << hyph_rect_text(uv2->rect);
    EXPECT_TRUE(hyph_same_rect(uv1->rect, GrRect{0, 240, 800, 60})) << hyph_rect_text(uv1->rect);
    EXPECT_EQ(lcms->rect.y, 300);
    EXPECT_EQ(lcms->rect.h, 300);
    EXPECT_EQ(ms->rect.y, 300);
    EXPECT_EQ(lcms->rect.x, 0);
    // The split of the shared row is left open: the two objects must span 0 to 800 between them
    // and may overlap by at most one pixel.
    EXPECT_GE(ms->rect.x, lcms->rect.x + lcms->rect.w - 1);
    EXPECT_EQ(ms->rect.x + ms->rect.w, 800);
}

TEST_F(HyphenationDisplayTest, SecondRunOnlyAfterYesWhichClosesTheRackPanels) {
    ASSERT_EQ(load_hyphenation_run(rec_, "/runs/a.hdx", 1), 0);
    HyphenationRun* first = s().hyphenation;
    ASSERT_GT(hyphenation_panel(), 0);
    // A panel of the default kind, there to show that a reload closes panels by kind and not
    // everything that is open.
    const int data_panel = [] {
        const char* names[] = {"/runs/b/1r", nullptr};
        PanelBuild q;
        q.count = 1;
        q.names = names;
        return build_panel(q);
    }();
    ASSERT_GT(data_panel, 0);

    // No: the first run and its panels stay; nothing is opened.
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    EXPECT_EQ(load_hyphenation_run(rec_, "/runs/b.hdx", 1), -1);
    EXPECT_EQ(s().hyphenation, first);
    // Still one entry, from the first load: the question comes before the file is opened, so a No
    // costs nothing.
    EXPECT_EQ(g_hyph_display.opened.size(), 1u);
    EXPECT_NE(panel_of_kind_open(kPanelHyphenation), 0);
    ASSERT_FALSE(shown().empty());
    EXPECT_NE(shown().back().text.find(kHyphenationReloadQuestion), std::string::npos);

    // Yes: the hyphenation panels close first, other panels stay, the new
    // run replaces the first.
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    EXPECT_EQ(load_hyphenation_run(rec_, "/runs/b.hdx", 1), 0);
    EXPECT_EQ(panel_of_kind_open(kPanelHyphenation), 0);
    EXPECT_NE(panel_by_id(data_panel), nullptr);
    ASSERT_EQ(g_hyph_display.opened.size(), 2u);
    ASSERT_NE(s().hyphenation, nullptr);
    // The runs are told apart by index file; the pointer kept in first need not be valid once the
    // new run is installed.
    EXPECT_STREQ(s().hyphenation->index_file, "/runs/b.hdx");
}

// The rack and the template depend on an opened run, so after a null answer neither may be touched
// and the state must look as if no load had been tried.
TEST_F(HyphenationDisplayTest, FailedOpenLeavesNoRunAndNoTemplate) {
    g_hyph_display.fail = true;
    EXPECT_EQ(load_hyphenation_run(rec_, "/runs/a.hdx", 1), -1);
    EXPECT_EQ(s().hyphenation, nullptr);
    EXPECT_EQ(special_layout(&s()), nullptr);
    EXPECT_EQ(s().hyphenation_layout, 0);
    EXPECT_TRUE(g_hyph_display.racks.empty());

    // A failed second run drops the first as well.
    g_hyph_display.fail = false;
    ASSERT_EQ(load_hyphenation_run(rec_, "/runs/a.hdx", 1), 0);
    g_hyph_display.fail = true;
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    // The old run is given up once the question is answered with Yes, so a failed open ends with
    // no run instead of falling back to the first.
    EXPECT_EQ(load_hyphenation_run(rec_, "/runs/c.hdx", 1), -1);
    EXPECT_EQ(s().hyphenation, nullptr);
}

TEST_F(HyphenationDisplayTest, FractionsBecomeNamedChromatogramPeaks) {
    ViewerObject* o = add(kKindChromatogram, 1);
    SpectrumHeader* h = object_data_header(o, 0);
    // 2000 points over 20 minutes that start at low_edge - width = 0, which makes 0.01 min per
    // point.
    h->SI[0] = 2000;
    h->width[0] = 20.0f;
    h->low_edge[0] = 20.0f;
    HyphenationRun run;
    // No fraction: the peak list stays.
    set_peak_count(o, 0, 2);
    // With fraction_count at 0 the call must fail before it clears anything, or peaks already on
    // the chromatogram would be lost.
    EXPECT_EQ(hyphenation_fraction_peaks(&run, o, 0), -1);
    EXPECT_EQ(peak_count(o, 0), 2);

    run.fraction_count = 2;
    for (int k = 0; k < 2; ++k) {
        run.fractions[static_cast<std::size_t>(k)] = std::make_unique<HyphenationFraction>();
        run.fractions[static_cast<std::size_t>(k)]->number = k + 1;
    }
    str_copy_n(run.fractions[0]->title, "Fraction 1", sizeof run.fractions[0]->title);
    run.fractions[0]->retention_time = 90.0;
    // Longer than a peak name can hold, to force the cut; the title field must keep at least as
    // many characters as the name for the comparison below to hold.
    const std::string long_title(100, 'x');
    str_copy_n(run.fractions[1]->title, long_title.c_str(), sizeof run.fractions[1]->title);
    run.fractions[1]->retention_time = 600.0;
    ASSERT_EQ(hyphenation_fraction_peaks(&run, o, 0), 0);
    ASSERT_EQ(peak_count(o, 0), 2);
    const PeakRecord* p = peak_list(o, 0);
    EXPECT_FLOAT_EQ(p[0].w1, 1.0f);
    // Retention times are in seconds: 90 s is 1.5 min, and 1.5 / 0.01 gives point 150. In the same
    // way 600 s is 10 min and point 1000.
    EXPECT_NEAR(p[0].w2, 150.0f, 1e-3f);
    EXPECT_STREQ(p[0].name, "Fraction 1");
    EXPECT_NEAR(p[1].w2, 1000.0f, 1e-2f);
    EXPECT_LT(std::strlen(p[1].name), sizeof p[1].name);
    EXPECT_EQ(std::string(p[1].name), long_title.substr(0, sizeof p[1].name - 1));
    // The object has a single data set, so index 5 is out of range and must be refused.
    EXPECT_EQ(hyphenation_fraction_peaks(&run, o, 5), -1);
    // Takes the address of the owning pointer, so the slot itself ends up null and no stale
    // fraction stays in the run.
    hyphenation_free_fraction(&run.fractions[0]);
    EXPECT_EQ(run.fractions[0], nullptr);
}

TEST_F(HyphenationDisplayTest, CursorsFollowTheScanOfTheRunsLcmsData) {
    ASSERT_EQ(load_hyphenation_run(rec_, "/runs/a.hdx", 1), 0);
    ViewerObject* chrom = named(kKindChromatogram, "/runs/run.unt.1");
    ViewerObject* lcms = named(kKindMs2D, "/runs/run.cdf.2rr");
    ViewerObject* uv2 = named(kKindUv2D, "/runs/run.u2.conf");
    auto* d = dynamic_cast<DataSetMS*>(lcms->data_sets[0].record.get());
    d->scans.scan_count = 10;
    // Times start at 1.505 and not at 0, so a cursor placed by time instead of by scan number
    // would miss the 0.0 expected for scan 0.
    for (int k = 0; k < 10; ++k) d->scans.scan_time.push_back(1.505 + k);

    sync_hyphenation_cursor(rec_, d, 0);
    for (ViewerObject* o : {chrom, uv2}) {
        EXPECT_EQ(o->cursor_v_on, 1);
        EXPECT_FLOAT_EQ(o->cursor_v, 0.0f);
    }
    // Time runs along the rows of the LC-MS data, so its cursor is the horizontal one, while the
    // chromatogram and the 2D UV data use the vertical one.
    EXPECT_EQ(lcms->cursor_h_on, 1);
    EXPECT_FLOAT_EQ(lcms->cursor_h, 0.0f);
    sync_hyphenation_cursor(rec_, d, 9);
    // Scan number over scan count: 9 / 10 = 0.9, so the last scan does not reach 1.0.
    EXPECT_FLOAT_EQ(chrom->cursor_v, 0.9f);
    EXPECT_FLOAT_EQ(uv2->cursor_v, 0.9f);
    EXPECT_FLOAT_EQ(lcms->cursor_h, 0.9f);

    // The 1D UV object takes the row of the scan's time, clamped.
    SpectrumHeader file{};
    fb_init_2d_plain(&file, (dir_.path() + "/run.u2.conf").c_str(), kDataLcUv, 4, 200, 200.0f, 400.0f, 0.0f, 2.0f);
    std::vector<int32_t> m(4 * 200);
    for (int w = 0; w < 4; ++w)
        for (int t = 0; t < 200; ++t) m[static_cast<std::size_t>(w) * 200 + t] = w * 1000 + t;
    // The byte count is 4 wavelengths * 200 times * 4 bytes = 3200, and the writer returns it on
    // success.
    ASSERT_EQ(io_write_data_file(&file, file.path, std::span<const int32_t>(m), 3200, 1), 3200);
    ViewerObject* uv1 = add(kKindUv1D, 1);
    auto* u = dynamic_cast<DataSet1D*>(uv1->data_sets[0].record.get());
    u->header = file;
    u->header.dim_code = 1;
    // Axis 2 carries the times. It begins at low_edge - width = 0 with 0.01 min per row, but has
    // just 200 rows, so later scans fall past its end and exercise the clamp.
    u->header.SI[2] = 200;
    u->header.SI[1] = u->header.SI[0] = 4;
    u->header.width[2] = 10.0f;
    u->header.low_edge[2] = 10.0f;
    u->header.step[2] = 0.01f;
    u->points.assign(4, 0);
    sync_hyphenation_cursor(rec_, d, 0);  // t 1.505: row 150
    // Wavelength 2 at row 150 holds 2 * 1000 + 150. The label shows the time of the row, 150 *
    // 0.01, and not the scan's 1.505.
    EXPECT_EQ(u->points[2], 2150);
    EXPECT_STREQ(u->label, " 1.500 min");
    sync_hyphenation_cursor(rec_, d, 5);  // t 6.505: row 650, clamped to 199
    EXPECT_EQ(u->points[2], 2199);

    // LC-MS data of another run move nothing.
    chrom->cursor_v = uv2->cursor_v = lcms->cursor_h = 0.25f;
    str_copy_n(d->header.path, "/runs/other.cdf.2rr", sizeof d->header.path);
    sync_hyphenation_cursor(rec_, d, 3);
    EXPECT_FLOAT_EQ(chrom->cursor_v, 0.25f);
    EXPECT_FLOAT_EQ(uv2->cursor_v, 0.25f);
    EXPECT_FLOAT_EQ(lcms->cursor_h, 0.25f);
    EXPECT_EQ(u->points[2], 2199);
}

TEST_F(HyphenationDisplayTest, ShowUvRowLoadsTheDadColumnFirst) {
    ASSERT_EQ(load_hyphenation_run(rec_, "/runs/a.hdx", 1), 0);
    // 4 wavelengths over 700 times of 0.01 min.
    SpectrumHeader file{};
    fb_init_2d_plain(&file, (dir_.path() + "/run.u2.conf").c_str(), kDataLcUv, 4, 700, 200.0f, 400.0f, 0.0f, 7.0f);
    std::vector<int32_t> m(4 * 700);
    for (int w = 0; w < 4; ++w)
        for (int t = 0; t < 700; ++t) m[static_cast<std::size_t>(w) * 700 + t] = w * 1000 + t;
    ASSERT_EQ(io_write_data_file(&file, file.path, std::span<const int32_t>(m), 11200, 1), 11200);
    // This rectangle is just the starting place: the command adds an object and lays the window
    // out again, so the test reads the rectangle anew afterwards.
    ViewerObject* uv2 = add(kKindUv2D, 1, GrRect{100, 100, 700, 200});
    auto* d = dynamic_cast<DataSet2D*>(uv2->data_sets[0].record.get());
    d->header = file;
    d->region = Region{1, 4, 1, 700};
    s().popup.object = uv2;
    s().popup.object_index = 0;
    s().popup.x = 450;
    s().popup.active = 1;
    show_uv_row_cmd(nullptr, rec_, nullptr);
    EXPECT_EQ(s().popup.active, 0);
    EXPECT_EQ(uv2->cursor_v_on, 1);
    ViewerObject* uv1 = nullptr;
    // The command creates the 1D UV object itself, so it has to be searched for, with the flag bit
    // masked off before the kinds are compared.
    for (int k = 0; k < s().object_count; ++k)
        if ((s().objects[k]->kind & ~kKindFlag) == kKindUv1D) uv1 = s().objects[k].get();
    ASSERT_NE(uv1, nullptr);
    auto* u = dynamic_cast<DataSet1D*>(uv1->data_sets[0].record.get());
    // The row under the pointer (in the layout made for the new object),
    // not the loader's column 600.
    ASSERT_EQ(u->points.size(), 4u);
    // Wavelength 0 stores 0 * 1000 + t, so its value is the row number itself.
    const int row = u->points[0];
    const GrRect r = *object_data_rect(uv2, 0);
    ASSERT_GT(r.w, 0);
    // 700 times have 699 steps between them, spread over the width of the rectangle. The pointer's
    // x stays at 450 while r.x and r.w come from the new layout.
    const double under = (450.0 - r.x) * 699.0 / r.w;
    // Column 600 counted from 1 is row 599 counted from 0; finding it would mean that the loader's
    // default row was never replaced.
    EXPECT_NE(row, 599);
    EXPECT_NEAR(row, under, 1.0) << hyph_rect_text(r);
    // The last wavelength must come from the same row as the first, which shows that one whole
    // spectrum was loaded.
    EXPECT_EQ(u->points[3], 3000 + row);
    EXPECT_NE(std::string(u->label).find(" min"), std::string::npos) << u->label;
}

}  // namespace
