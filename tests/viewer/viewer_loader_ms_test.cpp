// Mass spectra through the loader: instrument runs converted by our own
// converter, 1rm spectra stored by our own reference writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_ms_2.h"
#include "data/io_ms_fixture.h"
#include "display/window_lib.h"
#include "platform/script_queue.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_display.h"
#include "viewer/Viewer_file.h"
#include "viewer/Viewer_hyphenation.h"
#include "viewer/Viewer_loader.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_setup_ms.h"
#include "viewer/Viewer_view_cmds.h"
#include "viewer/Viewer_window.h"
#include "viewer/viewer_test_fixture.h"

using ms_fixture::Point;
using ms_fixture::scan_line;

namespace {

// Masses 100 .. 500 at 50 points per m/z: the converted column (0-based)
// of a mass.
int column_of(double mass) { return static_cast<int>((mass - 100.0) * 50 + 0.5); }

class MsLoaderTest : public viewer_test::LoaderTest {
protected:
    // Runs body in a started viewer; fails when it never ran.
    void in_viewer(const std::function<void(ShellRecord*)>& body) {
        bool ran = false;
        with_viewer([&](ShellRecord* w) {
            ran = true;
            body(w);
        });
        EXPECT_TRUE(ran);
    }
    static void load(ShellRecord* w, std::vector<std::string> names, int origin = 1,
                     const MsScanRef* scan_ref = nullptr, const LoadOptions* options = nullptr) {
        load_objects(names, nullptr, 0, 0, 0, origin, 1, w, scan_ref, options);
    }
    // A run of n line scans, each with 250 (intensity 1000 + scan) and 400
    // (500). The times (0, 1, 2, ..., the last half a minute later) give
    // every scan a row of its own in the converted run.
    std::string write_run(const std::string& name, int n) {
        std::string text;
        for (int s = 0; s < n; ++s) {
            const double time = s + 1 == n && n > 2 ? s + 0.5 : s;
            text += scan_line(time, 1, {{250.0, 1000.0 + s}, {400.0, 500.0}});
        }
        return dir_.write(name, text);
    }
    static DataSetMS* ms_of(ViewerObject* o, int i = 0) {
        return dynamic_cast<DataSetMS*>(o->data_sets[i].record.get());
    }
};

// Moving an LC-MS run's column range reads the new region into its display
// block; the overview reads the whole run again.
TEST_F(MsLoaderTest, LcmsShiftRereadsTheDisplayedRegion) {
    const std::string run = write_run("shift.ascii", 5);
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        load(w, {run});
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* l = s->objects[0].get();
        ASSERT_EQ(l->kind, kKindMs2D);
        DataSetMS* r = ms_of(l);
        ASSERT_NE(r, nullptr);
        // 300 .. 350 holds no line
        r->region.first_col = column_of(300.0) + 1;
        r->region.last_col = column_of(350.0) + 1;
        ASSERT_EQ(read_lcms_region(r), 0);
        ASSERT_FALSE(r->display_block.empty());
        EXPECT_EQ(*std::max_element(r->display_block.begin(), r->display_block.end()), 0);

        display_command(w, kDisplayShiftRight, column_of(400.0) - column_of(300.0));  // onto 400 .. 450
        EXPECT_EQ(r->region.first_col, column_of(400.0) + 1);
        ASSERT_FALSE(r->display_block.empty());
        EXPECT_EQ(*std::max_element(r->display_block.begin(), r->display_block.end()), 500);

        display_command(w, kDisplayOverview, 0);
        EXPECT_EQ(r->region.first_col, 1);
        EXPECT_EQ(*std::max_element(r->display_block.begin(), r->display_block.end()), 1004);
    });
}

// A zoom of an LC-MS run (the mouse zoom's region change) reads the new
// region's map: only the lines inside it show.
TEST_F(MsLoaderTest, LcmsZoomReadsTheNewRegion) {
    const std::string run = write_run("zoom.ascii", 5);
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        load(w, {run});
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* l = s->objects[0].get();
        DataSetMS* r = ms_of(l);
        ASSERT_NE(r, nullptr);
        for (const auto& [mass, top] : {std::pair{400.0, 500}, std::pair{250.0, 1004}}) {
            Region zoom = r->region;
            zoom.first_col = column_of(mass - 5.0) + 1;
            zoom.last_col = column_of(mass + 5.0) + 1;
            set_display_region(w, l, &r->header, &zoom, 0);
            EXPECT_EQ(r->region.first_col, zoom.first_col);
            ASSERT_FALSE(r->display_block.empty());
            EXPECT_EQ(*std::max_element(r->display_block.begin(), r->display_block.end()), top) << mass;
        }
    });
}

// Collect and Take apart load MS spectra again with the scans they showed.
TEST_F(MsLoaderTest, CollectAndTakeApartKeepTheScans) {
    const std::string run = write_run("scans.ascii", 5);
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        for (int scan : {1, 3}) {
            const MsScanRef ref{nullptr, scan};
            load(w, {run}, 1, &ref);
        }
        ASSERT_EQ(s->object_count, 2);
        ASSERT_EQ(ms_of(s->objects[1].get())->scans.current_scan, 3);

        plat::script_push({plat::step_click("AutoSelect"), plat::step_click("OK")});
        collect_objects(nullptr, w, nullptr);
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        EXPECT_EQ(o->kind, kKindMs1D);
        ASSERT_EQ(o->data_set_count, 2);
        EXPECT_EQ(s->input_mode, kInputNew);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(ms_of(o, i)->scans.current_scan, 1 + 2 * i);
            EXPECT_EQ(ms_of(o, i)->points[column_of(250.0)], 1001 + 2 * i);
        }

        take_apart_object(nullptr, w, nullptr);
        ASSERT_EQ(s->object_count, 3);
        EXPECT_EQ(s->objects[0]->data_set_count, 2);  // the overlay stays
        for (int k = 1; k < 3; ++k) {
            ASSERT_EQ(s->objects[k]->data_set_count, 1);
            EXPECT_EQ(ms_of(s->objects[k].get())->scans.current_scan, 2 * k - 1);
        }
        EXPECT_EQ(s->command_state, 0);
    });
}

TEST_F(MsLoaderTest, OneScanIsAnMsTraceSeveralAnLcmsObject) {
    const std::string one = write_run("one.ascii", 1);
    const std::string run = write_run("run.ascii", 5);
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;  // each name its own object
        load(w, {one, run});
        ASSERT_EQ(s->object_count, 2);

        // One scan: an MS 1D trace of the scan's row.
        ViewerObject* t = s->objects[0].get();
        EXPECT_EQ(t->kind, kKindMs1D);
        EXPECT_EQ(t->display_switch, 1);
        EXPECT_EQ(t->draw_handler, &draw_traces);
        DataSetMS* d = ms_of(t);
        ASSERT_NE(d, nullptr);
        const SpectrumHeader* h = object_data_header(t, 0);
        EXPECT_EQ(h, &d->shown_header);
        EXPECT_EQ(h->dim_code, 1);
        EXPECT_EQ(h->DataTypeCode, kDataMs);
        ASSERT_EQ(h->SI[0], column_of(500.0));
        const TraceView* tr = object_1d_data(t, 0);
        ASSERT_NE(tr, nullptr);
        EXPECT_EQ(tr->loaded, 1);
        EXPECT_EQ(tr->data, d->points.data());
        EXPECT_EQ(tr->first, 1);
        EXPECT_EQ(tr->last, h->SI[0]);
        EXPECT_EQ(d->points[column_of(250.0)], 1000);
        EXPECT_EQ(d->points[column_of(400.0)], 500);
        EXPECT_EQ(std::count_if(d->points.begin(), d->points.end(), [](int32_t v) { return v != 0; }), 2);
        EXPECT_EQ(t->data_sets[0].colour, s->colour_table[0]);
        EXPECT_EQ(data_set_origin(t, 0), 1);

        // Several scans: an LC-MS object with its display block read.
        ViewerObject* l = s->objects[1].get();
        EXPECT_EQ(l->kind, 4096);
        EXPECT_EQ(l->display_switch, 2);
        EXPECT_EQ(l->draw_handler, &draw_lcms);
        DataSetMS* r = ms_of(l);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->header.DataTypeCode, 4096);
        EXPECT_EQ(r->header.dim_code, 2);
        EXPECT_EQ(r->scans.scan_count, 5);
        EXPECT_EQ(r->region.first_row, 1);
        EXPECT_EQ(r->region.last_row, r->header.SI[0]);
        EXPECT_EQ(r->region.last_col, r->header.SI[1]);
        ASSERT_FALSE(r->display_block.empty());
        EXPECT_LE(r->display_block.size(), 65536u);
        EXPECT_EQ(*std::max_element(r->display_block.begin(), r->display_block.end()), 1004);

        // Both are recorded under their instrument names, and drawing them
        // is safe.
        ASSERT_EQ(s->recent_count, 2);
        EXPECT_STREQ(s->recent_files[0], one.c_str());
        EXPECT_STREQ(s->recent_files[1], run.c_str());
        EXPECT_EQ(w->input_off, 0);
        redraw_viewer(nullptr, w, nullptr);
    });
}

// Batch loads (origin 8) keep no recent file and label the data set with
// its scan; a scan reference shows that scan as a trace.
TEST_F(MsLoaderTest, BatchRunsAndScanReferences) {
    const std::string run = write_run("run.ascii", 5);
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        load(w, {run}, 8);
        ASSERT_EQ(s->object_count, 1);
        EXPECT_EQ(s->objects[0]->kind, kKindMs2D);
        EXPECT_EQ(*data_set_origin_text_ref(s->objects[0].get(), 0), "+ MS 0.00 min (#0)");

        SpectrumHeader h{};
        std::snprintf(h.path, sizeof h.path, "%s", run.c_str());
        const MsScanRef ref{&h, 3};
        std::vector<std::string> none;
        load_objects(none, nullptr, 0, 0, 0, 8, 1, w, &ref, nullptr);
        ASSERT_EQ(s->object_count, 2);
        ViewerObject* o = s->objects[1].get();
        EXPECT_EQ(o->kind, kKindMs1D);
        DataSetMS* d = ms_of(o);
        EXPECT_EQ(d->scans.current_scan, 3);
        EXPECT_EQ(d->points[column_of(250.0)], 1003);
        EXPECT_EQ(*data_set_origin_text_ref(o, 0), "+ MS 3.00 min (#3)");
        EXPECT_EQ(s->recent_count, 0);
    });
}

// A 1rm spectrum: its points come from the (mass, intensity) pairs, never
// from the raw bytes of the file; a 1rm that cannot be read stops the loop.
TEST_F(MsLoaderTest, OneRmSpectrum) {
    MsLibraryEntry e;
    e.compound = "caffeine";
    e.ionisation = "ESI";
    e.mass_from = 100;
    e.mass_to = 500;
    e.peak_count = 3;
    const std::string text = "150.0 10\n250.0 40\n300.0 20\n";
    const char* cursor = text.c_str();
    ASSERT_EQ(ms_store_reference_spectrum(dir_.path().c_str(), e, &cursor, nullptr), 0);
    const std::string rm = dir_.path() + "/ref/caffeine/MS+0.00000/1rm";
    const std::string missing = dir_.path() + "/ref/none/1rm";
    const std::string run = write_run("run.ascii", 1);
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        load(w, {rm, missing, run});
        ASSERT_EQ(s->object_count, 1);
        EXPECT_TRUE(box_with(missing + ": cannot be loaded (no such file or folder)"));
        ViewerObject* o = s->objects[0].get();
        EXPECT_EQ(o->kind, kKindMs1D);
        DataSetMS* d = ms_of(o);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->scans.source, kMsSourceSingle);
        EXPECT_EQ(*object_data_field(o, 0), -1);
        EXPECT_EQ(ms_data_set_flags(o, 0), kMsFlags1rm);
        EXPECT_STREQ(data_set_description(o, 0), "1D MS data");
        const TraceView* t = object_1d_data(o, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->mode, 4);
        EXPECT_EQ(t->loaded, 1);
        ASSERT_EQ(d->points.size(), 40000u);
        EXPECT_EQ(std::count_if(d->points.begin(), d->points.end(), [](int32_t v) { return v != 0; }), 3);
        float p = 0;
        ASSERT_EQ(unit_value_to_point(&d->header, 2, 250.0f, &p), 0);
        EXPECT_EQ(d->points[static_cast<std::size_t>(std::lround(p))], 2147483647);
        EXPECT_EQ(w->input_off, 0);
    });
}

TEST_F(MsLoaderTest, FailedConversionSkipsTheName) {
    const std::string bad = dir_.write("bad.ascii", "no scans in here\n");
    const std::string run = write_run("run.ascii", 1);
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        // The converter reports the file itself, once for the folder import
        // and once for the conversion of the name.
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        load(w, {bad, run});
        ASSERT_FALSE(shown().empty());
        EXPECT_EQ(shown().back().text.find("file does not contain MS spectra"), 0u);
        ASSERT_EQ(s->object_count, 1);
        EXPECT_EQ(s->objects[0]->kind, kKindMs1D);
        ASSERT_EQ(s->recent_count, 1);
        EXPECT_STREQ(s->recent_files[0], run.c_str());
    });
}

// The region of the load options becomes the displayed region (widened by
// 3 points) of an MS trace and of an LC-MS display.
TEST_F(MsLoaderTest, RegionRequestIsHandedThrough) {
    const std::string one = write_run("one.ascii", 1);
    const std::string run = write_run("run.ascii", 5);
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;  // each name its own object
        const float region[4] = {300.0f, 200.0f, 1.0f, 3.0f};
        const LoadOptions options{nullptr, region};
        load(w, {one, run}, 1, nullptr, &options);
        ASSERT_EQ(s->object_count, 2);

        ViewerObject* t = s->objects[0].get();
        const SpectrumHeader* h = object_data_header(t, 0);
        int32_t a = 0, b = 0;
        ASSERT_EQ(unit_value_to_point_int(h, 2, 300.0f, &a), 0);
        ASSERT_EQ(unit_value_to_point_int(h, 2, 200.0f, &b), 0);
        const Region* r = object_data_region(t, 0);
        EXPECT_EQ(r->first_col, std::min(a, b) - 3);
        EXPECT_EQ(r->last_col, std::max(a, b) + 3);
        const TraceView* tr = object_1d_data(t, 0);
        EXPECT_EQ(tr->first, r->first_col);
        EXPECT_EQ(tr->last, r->last_col);

        ViewerObject* l = s->objects[1].get();
        DataSetMS* d = ms_of(l);
        int32_t r1 = 0, r2 = 0;
        ASSERT_EQ(unit_value_to_point_int(&d->header, 2, 300.0f, &a), 0);
        ASSERT_EQ(unit_value_to_point_int(&d->header, 2, 200.0f, &b), 0);
        ASSERT_EQ(unit_value_to_point_int(&d->header, 1, 1.0f, &r1), 0);
        ASSERT_EQ(unit_value_to_point_int(&d->header, 1, 3.0f, &r2), 0);
        const Region& lr = d->region;
        EXPECT_EQ(lr.first_col, std::min(a, b) - 3);
        EXPECT_EQ(lr.last_col, std::max(a, b) + 3);
        // Rows widen only where 3 points are left.
        const int32_t lo = std::min(r1, r2), hi = std::max(r1, r2);
        EXPECT_EQ(lr.first_row, lo > 3 ? lo - 3 : lo);
        EXPECT_EQ(lr.last_row, hi <= d->header.SI[0] - 3 ? hi + 3 : hi);
        EXPECT_LT(lr.last_row - lr.first_row + 1, d->header.SI[0]);
    });
}

// "show MS spectrum at cursor position" on an LC-MS run loads the scan of
// the row under the pointer as an MS trace of its own.
TEST_F(MsLoaderTest, PopupLoadsTheScanOfTheRowUnderThePointer) {
    const std::string run = write_run("popup.ascii", 5);
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        load(w, {run});
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* l = s->objects[0].get();
        ASSERT_EQ(l->kind, kKindMs2D);
        const GrRect* rect = object_data_rect(l, 0);
        const SpectrumHeader* h = object_data_header(l, 0);
        ASSERT_NE(rect, nullptr);
        ASSERT_GT(rect->h, 0);
        int y = -1;  // a pixel of the row of the fourth scan
        for (int p = rect->y; p <= rect->y + rect->h && y < 0; ++p)
            if (lcms_row_at_pixel(l, p) == 4) y = p;
        ASSERT_GE(y, 0) << "rows " << h->SI[0];

        s->popup.object = l;
        s->popup.y = y;
        s->popup.active = 1;
        show_ms_spectrum_cmd(nullptr, w, nullptr);
        EXPECT_EQ(s->popup.active, 0);
        ASSERT_EQ(s->object_count, 2);
        ViewerObject* t = s->objects[1].get();
        EXPECT_EQ(t->kind, kKindMs1D);
        ASSERT_NE(ms_of(t), nullptr);
        EXPECT_EQ(ms_of(t)->scans.current_scan, 3);
        EXPECT_EQ(ms_of(t)->points[column_of(250.0)], 1003);

        // Beside the rows nothing is loaded.
        s->popup.y = rect->y + 2 * rect->h;
        show_ms_spectrum_cmd(nullptr, w, nullptr);
        EXPECT_EQ(s->object_count, 2);
        EXPECT_EQ(s->command_state, 0);
    });
}

}  // namespace
