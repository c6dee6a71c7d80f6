// The time cursor of a hyphenated run on the headless tool window: the drag
// on the chromatogram with its cursor lines, UV rows and MS scans, the
// column stack of UV rows, the scan at a time and the popup helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "chemistry/Viewer_MS.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "display/cursor_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_proc_lib.h"
#include "peaks/Viewer_peak.h"
#include "tools/HyphenationRun.h"
#include "viewer/Viewer_hyphenation.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using mouse_test::MouseWindowTest;

// Calls of the MS peak picker.
struct HyphPickCall {
    ViewerObject* object;
    int i;
    double ratio;
};
std::vector<HyphPickCall> g_hyph_picks;
void hyph_record_pick(ViewerObject* o, int i, double ratio, int, int) { g_hyph_picks.push_back({o, i, ratio}); }

// UV value of wavelength w (file row) at time row t (file column).
int32_t hyph_uv_value(int w, int t) { return w * 100000 + t; }

// A 2D UV data file of wavelengths x times written with the data writer;
// its header (one tile of the whole matrix).
SpectrumHeader hyph_write_uv(const std::string& path, int wavelengths, int times) {
    SpectrumHeader h{};
    fb_init_2d_plain(&h, path.c_str(), kDataLcUv, wavelengths, times, 200.0f, 400.0f, 0.0f, 10.0f);
    std::vector<int32_t> m(static_cast<size_t>(wavelengths) * times);
    for (int w = 0; w < wavelengths; ++w)
        for (int t = 0; t < times; ++t) m[static_cast<size_t>(w) * times + t] = hyph_uv_value(w, t);
    const int64_t bytes = static_cast<int64_t>(m.size()) * 4;
    EXPECT_EQ(io_write_data_file(&h, path.c_str(), std::span<const int32_t>(m), bytes, 1), bytes);
    return h;
}

class HyphenationCursorTest : public MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        g_hyph_picks.clear();
        old_pick_ = ms_auto_peak_pick_set_run(hyph_record_pick);
        auto run = std::make_unique<HyphenationRun>();
        str_copy_n(run->chromatogram_file, "run.unt", sizeof run->chromatogram_file);
        str_copy_n(run->diode_array_file, "run.u2", sizeof run->diode_array_file);
        str_copy_n(run->lcms_file, "run.cdf", sizeof run->lcms_file);
        s().hyphenation = run.release();  // freed with the state
    }
    void TearDown() override {
        ms_auto_peak_pick_set_run(old_pick_);
        MouseWindowTest::TearDown();
    }

    // A chromatogram of 500 points over the rectangle whose time axis has
    // origin 10.0 and 0.01 min per pixel.
    ViewerObject* chromatogram(GrRect r, const char* name = "/runs/run.unt.1") {
        ViewerObject* o = add(kKindChromatogram, 1, r);
        auto* d = dynamic_cast<DataSet1D*>(o->data_sets[0].record.get());
        SpectrumHeader& h = d->header;
        str_copy_n(h.path, name, sizeof h.path);
        h.dim_code = 1;
        h.DataTypeCode = kDataChromatogram;
        h.SI[0] = h.SI[1] = 500;
        h.width[0] = 5.0f;
        h.low_edge[0] = 15.01f;
        h.step[0] = -0.01f;
        d->region = Region{1, 1, 1, 500};
        return o;
    }
    // A 2D UV object over r whose time axis (columns) has the chromatogram's
    // transform.
    ViewerObject* uv2d(GrRect r, const char* name = "/runs/run.u2.conf") {
        ViewerObject* o = add(kKindUv2D, 1, r);
        auto* d = dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
        SpectrumHeader& h = d->header;
        str_copy_n(h.path, name, sizeof h.path);
        h.dim_code = 2;
        h.DataTypeCode = kDataLcUv;
        h.SI[0] = 8;
        h.SI[1] = 501;
        h.width[0] = 200.0f;
        h.low_edge[0] = 400.0f;
        h.step[0] = 25.0f;
        h.width[1] = 5.01f;
        h.low_edge[1] = 15.02f;
        h.step[1] = -0.01f;
        d->region = Region{1, 8, 1, 501};
        return o;
    }
    ViewerObject* lcms(GrRect r) {
        ViewerObject* o = add(kKindMs2D, 1, r);
        auto* d = dynamic_cast<DataSetMS*>(o->data_sets[0].record.get());
        SpectrumHeader& h = d->header;
        str_copy_n(h.path, "/runs/run.cdf.2rr", sizeof h.path);
        h.dim_code = 2;
        h.DataTypeCode = kDataLcMs;
        h.SI[0] = 101;
        h.SI[1] = 64;
        h.width[0] = 10.0f;
        h.step[0] = 0.1f;
        h.width[1] = 100.0f;
        h.low_edge[1] = 100.0f;
        h.step[1] = 1.0f;
        d->region = Region{1, 101, 1, 64};
        d->scans.scan_count = 10;
        for (int k = 0; k < 10; ++k) d->scans.scan_time.push_back(k + 1.0);
        return o;
    }
    // An MS 1D object holding scan 0 of a run of ten scans at 1 .. 10 min.
    ViewerObject* ms1d(GrRect r) {
        ViewerObject* o = add(kKindMs1D, 1, r);
        DataSetMS* d = ms(o);
        str_copy_n(d->header.path, "/runs/run.cdf", sizeof d->header.path);
        d->shown_header = d->header;
        d->scans.scan_count = 10;
        for (int k = 0; k < 10; ++k) d->scans.scan_time.push_back(k + 1.0);
        d->points.assign(64, 0);
        str_copy_n(d->label, "+ MS 1.00 min (#0)", sizeof d->label);
        return o;
    }
    static DataSetMS* ms(ViewerObject* o, int i = 0) {
        return dynamic_cast<DataSetMS*>(o->data_sets[i].record.get());
    }
    // A 1D UV object showing the UV data of file (as the "dad column"
    // shows it): axes 2 and 3 are the wavelengths and the times, the time
    // axis from 0.0 min in steps of 0.01 min.
    ViewerObject* uv1d(GrRect r, const SpectrumHeader& file) {
        ViewerObject* o = add(kKindUv1D, 1, r);
        auto* d = dynamic_cast<DataSet1D*>(o->data_sets[0].record.get());
        SpectrumHeader& h = d->header;
        h = file;
        h.dim_code = 1;
        h.DataTypeCode = kDataUv;
        h.SI[2] = file.SI[1];
        h.SI[1] = h.SI[0] = file.SI[0];
        h.width[2] = 10.0f;
        h.low_edge[2] = 10.0f;
        h.step[2] = 0.01f;
        d->points.assign(static_cast<size_t>(file.SI[0]), -1);
        d->trace.data = d->points.data();
        d->trace.data_set = &h;
        d->trace.first = 1;
        d->trace.last = file.SI[0];
        d->region = Region{1, 1, 1, file.SI[0]};
        return o;
    }
    static DataSet1D* uv(ViewerObject* o) { return dynamic_cast<DataSet1D*>(o->data_sets[0].record.get()); }

    void escape() {
        queue([](const plat::ScriptContext&) { plat::inject_key(plat::kKeyEscape, 0, true); });
    }

    MsAutoPeakPickRun old_pick_ = nullptr;
};

TEST_F(HyphenationCursorTest, RunCursorRefusesWithoutRunOwnChromatogramOrRunObjects) {
    ViewerObject* c = chromatogram(GrRect{100, 50, 500, 100});
    // None of the four UV and MS objects.
    EXPECT_EQ(run_cursor_on_chromatogram(rec_, c), -1);
    lcms(GrRect{100, 300, 500, 100});
    // A chromatogram of another run.
    ViewerObject* other = chromatogram(GrRect{100, 160, 500, 100}, "/runs/other.unt.1");
    select_object_ptr(&s(), other);
    EXPECT_EQ(run_cursor_on_chromatogram(rec_, other), -1);
    // No run.
    HyphenationRun* run = s().hyphenation;
    s().hyphenation = nullptr;
    select_object_ptr(&s(), c);
    EXPECT_EQ(run_cursor_on_chromatogram(rec_, c), -1);
    s().hyphenation = run;
    // With the LC-MS object it runs (and ESC ends it at once).
    escape();
    EXPECT_EQ(run_cursor_on_chromatogram(rec_, c), 0);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(s().command_state, 0);
    EXPECT_EQ(c->cursor_v_on, 1);
}

TEST_F(HyphenationCursorTest, DragMovesAllCursorsTheUvRowAndTheMsScan) {
    const SpectrumHeader file = hyph_write_uv(dir_.path() + "/run.u2.conf", 8, 1000);
    const GrRect cr{100, 50, 500, 100};
    ViewerObject* u1 = uv1d(GrRect{100, 170, 500, 60}, file);
    ViewerObject* u2 = uv2d(GrRect{100, 240, 500, 60});
    ViewerObject* ms = ms1d(GrRect{620, 320, 300, 200});
    ViewerObject* lc = lcms(GrRect{100, 320, 500, 100});
    ViewerObject* c = chromatogram(cr);
    select_object_ptr(&s(), c);
    const std::string uv_label = uv(u1)->label;

    press(cr.x, 100);
    move(cr.x + 250, 100);
    release(cr.x + 250, 100);
    ASSERT_EQ(run_cursor_on_chromatogram(rec_, c), 0);
    EXPECT_EQ(plat::script_steps_left(), 0u);

    // The status line shows the time under the pointer.
    GrRect status{};
    window_status_line_rect(&cr, &status, kStatusLineChars * g_draw_geometry.char_width);
    const plat::Surface after = shot();
    window_text_box(&status, "time= 7.500 min", gr_foreground_colour());
    EXPECT_EQ(shot().pixels, after.pixels);

    // Cursor lines: the chromatogram and the 2D UV data at half the width,
    // the LC-MS data by its own transform.
    EXPECT_EQ(c->cursor_v_on, 1);
    EXPECT_NEAR(c->cursor_v, 0.5f, 1e-4f);
    EXPECT_EQ(u2->cursor_v_on, 1);
    EXPECT_NEAR(u2->cursor_v, 0.5f, 1e-4f);
    float yo = 0, xo = 0, ys = 0, xs = 0;
    ASSERT_EQ(display_axis_transform(object_data_header(lc, 0), object_data_region(lc, 0),
                                     object_data_rect(lc, 0), &yo, &xo, &ys, &xs),
              0);
    EXPECT_EQ(lc->cursor_h_on, 1);
    EXPECT_NEAR(lc->cursor_h, (yo - 7.5f) / ys / 100.0f, 1e-4f);

    // The MS scan of the time: the first after 7.5 min, picked.
    EXPECT_EQ(this->ms(ms)->scans.current_scan, 7);
    ASSERT_FALSE(g_hyph_picks.empty());
    EXPECT_EQ(g_hyph_picks.back().object, ms);
    EXPECT_EQ(g_hyph_picks.back().i, 0);
    EXPECT_EQ(g_hyph_picks.back().ratio, -1.0);
    // Afterwards: label cleared, info on, command state released.
    EXPECT_STREQ(this->ms(ms)->label, "");
    EXPECT_EQ(ms->info, 1);
    EXPECT_EQ(s().command_state, 0);

    // The UV row of 7.5 min (row 750 from the stack).
    EXPECT_NE(uv(u1)->label, uv_label);
    EXPECT_STREQ(uv(u1)->label, " 7.500 min");
    for (int w = 0; w < 8; ++w) EXPECT_EQ(uv(u1)->points[static_cast<size_t>(w)], hyph_uv_value(w, 750));
}

TEST_F(HyphenationCursorTest, LoopEndsOnReleaseEscapeOrLeavingTheChromatogram) {
    const GrRect cr{100, 50, 500, 100};
    lcms(GrRect{100, 320, 500, 100});
    ViewerObject* c = chromatogram(cr);
    struct Case {
        const char* what;
        int steps;  // 0 release, 1 escape, 2 leave
    };
    for (const Case& k : {Case{"release", 0}, Case{"escape", 1}, Case{"leave", 2}}) {
        press(cr.x + 10, 100);
        move(cr.x + 100, 100);
        if (k.steps == 0) release(cr.x + 100, 100);
        if (k.steps == 1) escape();
        if (k.steps == 2) move(cr.x + 100, 300);
        ASSERT_EQ(run_cursor_on_chromatogram(rec_, c), 0) << k.what;
        EXPECT_EQ(plat::script_steps_left(), 0u) << k.what;
        EXPECT_EQ(s().command_state, 0) << k.what;
        EXPECT_NEAR(c->cursor_v, 0.2f, 1e-4f) << k.what;
    }
}

TEST_F(HyphenationCursorTest, FailedStackReadKeepsTheRowAndSaysSo) {
    // The file's layout does not fit the header: the block cannot be read.
    SpectrumHeader file = hyph_write_uv(dir_.path() + "/run.u2.conf", 8, 1000);
    file.XDIM[0] = 3;
    const GrRect cr{100, 50, 500, 100};
    ViewerObject* u1 = uv1d(GrRect{100, 170, 500, 60}, file);
    ViewerObject* c = chromatogram(cr);
    str_copy_n(uv(u1)->label, " 1.000 min", sizeof uv(u1)->label);
    press(cr.x, 100);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // the reader's message
    release(cr.x, 100);
    testing::internal::CaptureStdout();
    ASSERT_EQ(run_cursor_on_chromatogram(rec_, c), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_NE(out.find("read_column_stack --> -1\n"), std::string::npos) << out;
    EXPECT_STREQ(uv(u1)->label, " 1.000 min");
    for (int32_t v : uv(u1)->points) EXPECT_EQ(v, -1);
}

TEST_F(HyphenationCursorTest, ColumnStackBlocksStayInsideTheData) {
    EXPECT_EQ(column_stack_height(512, 10000), 4096);
    EXPECT_EQ(column_stack_height(1000000, 10000), 4);
    EXPECT_EQ(column_stack_height(512, 3), 3);

    const SpectrumHeader file = hyph_write_uv(dir_.path() + "/big.conf", 512, 10000);
    UvColumnStack stack;
    ASSERT_EQ(column_stack_open(&stack, file), 0);
    EXPECT_EQ(stack.height, 4096);
    // Near the end: the block ends with the last row.
    ASSERT_EQ(column_stack_fill(&stack, 9990), 0);
    EXPECT_EQ(stack.first, 5904);
    EXPECT_EQ(stack.last, 9999);
    EXPECT_EQ(stack.reads, 1);
    for (int w : {0, 300, 511})
        for (int t : {5904, 9990, 9999})
            EXPECT_EQ(stack.values[static_cast<size_t>(w) * 4096 + static_cast<size_t>(t - 5904)], hyph_uv_value(w, t));
    // Near the start: the block starts with the first row; a row inside it
    // reads nothing.
    ASSERT_EQ(column_stack_fill(&stack, 100), 0);
    EXPECT_EQ(stack.first, 0);
    EXPECT_EQ(stack.last, 4095);
    EXPECT_EQ(stack.reads, 2);
    ASSERT_EQ(column_stack_fill(&stack, 200), 0);
    EXPECT_EQ(stack.reads, 2);
    EXPECT_EQ(column_stack_fill(&stack, 10000), -1);
}

TEST_F(HyphenationCursorTest, ScanForTimeTakesTheFirstLaterScanOrTheMap) {
    DataSetMS d;
    d.scans.scan_count = 3;
    d.scans.scan_time = {1.0, 2.0, 3.0};
    struct Case {
        double time;
        int scan;
    };
    for (const Case& c : {Case{0.5, 0}, Case{1.5, 1}, Case{2.0, 2}, Case{3.5, 0}})
        EXPECT_EQ(scan_for_time(c.time, &d), c.scan) << c.time;
    d.scan_map = {10, 11, 12};
    EXPECT_EQ(scan_for_time(1.5, &d), 1);
    d.scan_map_on = 1;
    EXPECT_EQ(scan_for_time(1.5, &d), 11);
}

TEST_F(HyphenationCursorTest, MsScanLoadsOnlyANewScanAndKeepsFractionLabels) {
    ViewerObject* o = ms1d(GrRect{100, 100, 500, 300});
    DataSetMS* d = ms(o);
    d->scans.current_scan = 4;
    d->peaks.peaks.resize(3);
    // The same scan again, or one not below the scan count: nothing read.
    for (int scan : {4, 10, 11}) load_ms_scan_into_object(rec_, o, 0, scan);
    EXPECT_EQ(d->scans.current_scan, 4);
    EXPECT_EQ(peak_count(o, 0), 3);
    EXPECT_TRUE(g_hyph_picks.empty());
    // A new scan: peaks dropped, picked again, the scan label.
    load_ms_scan_into_object(rec_, o, kAllObjects, 6);
    EXPECT_EQ(d->scans.current_scan, 6);
    EXPECT_EQ(peak_count(o, 0), 0);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
    ASSERT_EQ(g_hyph_picks.size(), 1u);
    char expected[kDataSetLabelSize] = {};
    DataSetMSView view = data_set_ms_view(d);
    ms_scan_label(&view, expected, sizeof expected);
    EXPECT_STREQ(d->label, expected);
    // A fraction's label stays.
    str_copy_n(d->label, "Fraction 3", sizeof d->label);
    load_ms_scan_into_object(rec_, o, 0, 2);
    EXPECT_EQ(d->scans.current_scan, 2);
    EXPECT_STREQ(d->label, "Fraction 3");
    // Hidden data sets keep their scan.
    o->data_sets[0].visible = 0;
    load_ms_scan_into_object(rec_, o, 0, 5);
    EXPECT_EQ(d->scans.current_scan, 2);
}

TEST_F(HyphenationCursorTest, UvRowFromTheFileGetsItsTimeAndTheWholeRegion) {
    const SpectrumHeader file = hyph_write_uv(dir_.path() + "/run.u2.conf", 8, 1000);
    ViewerObject* o = uv1d(GrRect{100, 100, 500, 300}, file);
    ASSERT_EQ(load_uv_row_into_trace(rec_, o, nullptr, nullptr, 150), 0);
    EXPECT_STREQ(uv(o)->label, " 1.500 min");
    const Region r = uv(o)->region;
    EXPECT_EQ(r.first_row, 1);
    EXPECT_EQ(r.last_row, 8);
    EXPECT_EQ(r.first_col, 1);
    EXPECT_EQ(r.last_col, 8);
    for (int w = 0; w < 8; ++w) EXPECT_EQ(uv(o)->points[static_cast<size_t>(w)], hyph_uv_value(w, 150));
    // Rows outside the data are clamped to it.
    ASSERT_EQ(load_uv_row_into_trace(rec_, o, nullptr, nullptr, 5000), 0);
    EXPECT_EQ(uv(o)->points[3], hyph_uv_value(3, 999));
    ASSERT_EQ(load_uv_row_into_trace(rec_, o, nullptr, nullptr, -20), 0);
    EXPECT_EQ(uv(o)->points[3], hyph_uv_value(3, 0));
    EXPECT_EQ(uv_row_for_time(1.505, 10.0, 10.0, 0.01, 1000), 150);
    EXPECT_EQ(uv_row_for_time(-3.0, 10.0, 10.0, 0.01, 1000), 0);
    EXPECT_EQ(uv_row_for_time(30.0, 10.0, 10.0, 0.01, 1000), 999);
}

TEST_F(HyphenationCursorTest, CursorFractionAndMsRowAtThePointer) {
    set_cursor_fraction(rec_, nullptr, 1.0f, 1);  // nothing happens
    ViewerObject* lc = lcms(GrRect{100, 100, 500, 100});
    // Rows 1 .. 101 over 100 pixels: pixel y 100 is row 1, 200 row 101.
    EXPECT_EQ(lcms_row_at_pixel(lc, 100), 1);
    EXPECT_EQ(lcms_row_at_pixel(lc, 200), 101);
    EXPECT_EQ(lcms_row_at_pixel(lc, 98), 0);
    EXPECT_EQ(lcms_row_at_pixel(lc, 202), 0);
    EXPECT_EQ(lcms_row_at_pixel(nullptr, 150), 0);
    // A pointer beside the rows loads nothing.
    const int objects = s().object_count;
    s().popup.object = lc;
    s().popup.y = 202;
    s().popup.active = 1;
    show_ms_spectrum_cmd(nullptr, rec_, nullptr);
    EXPECT_EQ(s().popup.active, 0);
    EXPECT_EQ(s().object_count, objects);
    EXPECT_TRUE(shown().empty());
}

}  // namespace
