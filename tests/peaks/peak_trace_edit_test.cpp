// Peak-trace links drawn over the spectra (screen and plot device), the
// check of the record against the loaded spectra, and the editing by clicks
// and keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/emf_test_reader.h"
#include "common/temp_dir.h"
#include "data/region.h"
#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "display/window_lib.h"
#include "peaks/Viewer_peak_trace.h"
#include "peaks/peak_trace_fixture.h"
#include "platform/metafile_writer.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_objects.h"

namespace {

using trace_test::session;
using trace_test::tpeak;
using trace_test::TraceTest;

// Region and rectangle of the fixture's data sets: 600 x 400 pixels over
// 1023 columns and 255 rows.
constexpr double kFx = 600.0 / 1023.0;
// N points span N - 1 intervals, hence 255 for 256 rows and 1023 for 1024 columns. One row is
// about 1.57 pixels high and one column about 0.59 wide.
constexpr double kFy = 400.0 / 255.0;

// The pixel where a peak is expected, with y counted upwards. Row w1 gives y and column w2 gives
// x, both starting at 1, and the products are cut, not rounded: (101, 201) in a rectangle at the
// origin gives 200 * 0.5865 = 117.3 and 100 * 1.5686 = 156.9, so (117, 156).
std::pair<int, int> pixel_of(const GrRect& rect, float w1, float w2) {
    return {rect.x + static_cast<int>((w2 - 1.0f) * static_cast<float>(kFx)),
            rect.y + static_cast<int>((w1 - 1.0f) * static_cast<float>(kFy))};
}

// Checks the drawing by reading pixels back from a shot of the window, so the parts of a link are
// told apart by colour alone. A shot counts its rows downwards while the drawing coordinates count
// upwards, so the helpers read row height_ - 1 - y.
class TraceDrawTest : public TraceTest {
protected:
    // Two spectra over the object rectangle at the window's origin, so that
    // the overlay coordinates are the window's; one link from (101, 201) to
    // (101, 221) and one from (181, 401) to (183, 405).
    ViewerObject* linked_pair() {
        ViewerObject* o = series(2, GrRect{0, 0, 600, 400});
        // Both pairs lie inside the default radii of 5 rows and 25 columns: a and c are 20 columns
        // apart, b and d are 2 rows and 4 columns apart.
        set_peak_list(o, 0, {tpeak(101, 201, "a"), tpeak(181, 401, "b")});
        set_peak_list(o, 1, {tpeak(101, 221, "c"), tpeak(183, 405, "d")});
        EXPECT_EQ(trace(o), 0);
        // Two colours of their own, apart from the foreground and the background.
        std::vector<int> picked;
        // The comparison is by RGB value, not by palette index, so an index that repeats a colour
        // already in the list is passed over. Each accepted colour joins the list, which keeps the
        // second one different from the first.
        std::vector<uint32_t> taken = {gr_palette_rgb(gr_foreground_colour()), gr_palette_rgb(0), 0xFFFFFFu};
        for (int c = 1; c < 64 && picked.size() < 2; ++c) {
            const uint32_t rgb = gr_palette_rgb(c);
            if (std::find(taken.begin(), taken.end(), rgb) != taken.end()) continue;
            taken.push_back(rgb);
            picked.push_back(c);
        }
        EXPECT_EQ(picked.size(), 2u);
        // EXPECT does not leave the function, so at() is what stops the test when fewer than two
        // colours were found.
        colour_a_ = o->data_sets[0].colour = picked.at(0);
        colour_b_ = o->data_sets[1].colour = picked.at(1);
        return o;
    }
    // Pixels of the colour in column x between rows y0 and y1 (y up).
    int count_in_column(const plat::Surface& s, int x, int y0, int y1, int colour) const {
        // Both row bounds are included: ay - 6 to ay + 6 covers 13 rows.
        const uint32_t rgb = gr_palette_rgb(colour);
        int n = 0;
        for (int y = y0; y <= y1; ++y) n += s.get(x, height_ - 1 - y) == rgb ? 1 : 0;
        return n;
    }
    int colour_a_ = 0;
    int colour_b_ = 0;
    // Looks at the 3 x 3 block around the point, so a shape that falls one pixel to the side still
    // counts.
    bool near_colour(const plat::Surface& s, int x, int y, int colour) const {
        const uint32_t rgb = gr_palette_rgb(colour);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (s.get(x + dx, height_ - 1 - (y + dy)) == rgb) return true;
        return false;
    }
};

TEST_F(TraceDrawTest, PlainAndHighlightedLinksOnTheScreen) {
    ViewerObject* o = linked_pair();
    gr_draw_to_window();
    draw_trace_links(o, 0);
    plat::Surface s = shot();
    // The ends fall on (117, 156) and (129, 156), so the column tested is 123, midway between the
    // two.
    const auto [ax, ay] = pixel_of(o->rect, 101, 201);
    const auto [bx, by] = pixel_of(o->rect, 101, 221);
    // A horizontal link two pixels thick in the foreground colour.
    EXPECT_EQ(count_in_column(s, (ax + bx) / 2, ay - 6, ay + 6, gr_foreground_colour()), 2);
    // The pen width has to be back at 0 after the call, or later drawing would inherit the thick
    // line.
    EXPECT_EQ(gr_line_width(), 0);

    draw_trace_links(o, 1);
    s = shot();
    // The second link runs from (234, 282) to (236, 285), up and to the right. The probe at (230,
    // 286) lies to the left of it, so a hit there can only come from the marker. Each marker is
    // found 4 pixels from its centre and is gone at 8.
    const auto [cx, cy] = pixel_of(o->rect, 181, 401);
    const auto [dx, dy] = pixel_of(o->rect, 183, 405);
    EXPECT_TRUE(near_colour(s, cx - 4, cy + 4, colour_a_));  // inside the square, off the line
    EXPECT_FALSE(near_colour(s, cx - 8, cy + 8, colour_a_));
    EXPECT_TRUE(near_colour(s, dx, dy + 4, colour_b_));      // inside the circle
    EXPECT_FALSE(near_colour(s, dx, dy + 8, colour_b_));
}

TEST_F(TraceDrawTest, AnEndOutsideItsRegionGivesNoLine) {
    ViewerObject* o = linked_pair();
    // The second data set shows columns 500 .. 1024 only: both of its peaks
    // lie outside.
    *object_data_region(o, 1) = Region{1, 256, 500, 1024};
    gr_draw_to_window();
    // Taken before the links are drawn, because the foreground colour may already stand in the
    // tested column; the test asks for no change, not for zero pixels.
    const plat::Surface before = shot();
    draw_trace_links(o, 1);
    const plat::Surface s = shot();
    const auto [ax, ay] = pixel_of(o->rect, 101, 201);
    EXPECT_TRUE(near_colour(s, ax - 4, ay + 4, colour_a_));  // the start square is drawn
    // Column ax + 6 is 123, the middle of the first link, where a drawn line would add two
    // foreground pixels. The square does not disturb the count, as its colour differs from the
    // foreground.
    EXPECT_EQ(count_in_column(s, ax + 6, ay - 6, ay + 6, gr_foreground_colour()),
              count_in_column(before, ax + 6, ay - 6, ay + 6, gr_foreground_colour()));
}

TEST_F(TraceDrawTest, ThePlotFlagDrawsOnThePlotDevice) {
    const std::string path = dir_.file("links.emf");
    GrRect page{};
    ASSERT_EQ(plot_open_metafile(&page, path.c_str()), 0);
    // Kept in a local because the device is reset before the points are converted.
    const int h = plot_device().page_height;
    const Region region{1, 256, 1, 1024};
    const GrRect rect{1000, 1000, 6000, 4000};
    const PeakRecord a = tpeak(101, 201), b = tpeak(151, 601);
    gr_draw_to_window();
    // The window has just been made the drawing target, so an unchanged shot shows that the plot
    // flag alone sends the link elsewhere.
    const plat::Surface before = shot();
    draw_trace_link(&region, &rect, &a, &region, &rect, &b, 1, 1, 0, 2, 3);
    EXPECT_EQ(shot().pixels, before.pixels);
    plot_close_metafile();
    plot_end_document();
    const vexa_test::EmfFile f = vexa_test::emf_parse(vexa_test::read_bytes(path));
    // The device is shared state. It is reset ahead of the ASSERT lines, which leave the test on
    // failure and would otherwise hand the used device to the next test.
    plot_device() = PlotDevice{};
    ASSERT_EQ(f.error, "");
    std::vector<std::pair<int, int>> moves, lines;
    for (const vexa_test::EmfRecord& r : f.records) {
        // In both record types the point follows 8 bytes of type and size, with x at byte 8 and y
        // at byte 12. Metafile rows count downwards, so h minus y restores the upward direction of
        // the plot rectangle.
        if (r.type == plat::kEmrMoveToEx) moves.push_back({r.i32(8), h - r.i32(12)});
        if (r.type == plat::kEmrLineTo) lines.push_back({r.i32(8), h - r.i32(12)});
    }
    float fx = 0, fy = 0;
    window_scale_factors(&region, &rect, &fx, &fy);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_FALSE(moves.empty());
    // Other moves may precede it, but the last one starts the single line. Peak a at (101, 201) is
    // 200 columns and 100 rows past the region's first point, peak b at (151, 601) is 600 and 150.
    EXPECT_EQ(moves.back(), std::make_pair(1000 + static_cast<int>(200 * fx), 1000 + static_cast<int>(100 * fy)));
    EXPECT_EQ(lines[0], std::make_pair(1000 + static_cast<int>(600 * fx), 1000 + static_cast<int>(150 * fy)));
}

// A record is valid only while the peak counts and paths of the loaded spectra match those stored
// in it. On a mismatch the record and the overlay hook go together, so no link is drawn from
// indices that no longer apply.
TEST_F(TraceDrawTest, TheCheckDropsARecordThatNoLongerFits) {
    ViewerObject* o = linked_pair();
    o->overlay_hook = trace_overlay_plain;
    EXPECT_EQ(check_trace_record(o, 1), 0);
    // A count mismatch, verbose.
    peak_list_ref(o, 1)->push_back(tpeak(5, 5));
    ok_box();
    EXPECT_EQ(check_trace_record(o, 1), -1);
    EXPECT_EQ(trace_record(o), nullptr);
    EXPECT_EQ(o->overlay_hook, nullptr);
    EXPECT_EQ(check_trace_record(o, 1), -1);  // no record: silent
    // A name mismatch, verbose; then a silent drop by the plain hook.
    peak_list_ref(o, 1)->pop_back();
    ASSERT_EQ(trace(o), 0);
    const std::string name = object_data_header(o, 1)->path;
    std::snprintf(object_data_header(o, 1)->path, kFbPathSize, "%s", "/other/2rr");
    ok_box();
    EXPECT_EQ(check_trace_record(o, 1), -1);
    std::snprintf(object_data_header(o, 1)->path, kFbPathSize, "%s", name.c_str());
    // The failed check removed the record, so it is traced again while the right path is in place;
    // the path is changed only afterwards.
    ASSERT_EQ(trace(o), 0);
    o->overlay_hook = trace_overlay_plain;
    std::snprintf(object_data_header(o, 1)->path, kFbPathSize, "%s", "/other/2rr");
    gr_draw_to_window();
    // The hook makes the same check without a message. No box is scripted for it, and the list of
    // texts below holds just the two verbose refusals.
    trace_overlay_plain(rec_, o);
    EXPECT_EQ(trace_record(o), nullptr);
    EXPECT_EQ(o->overlay_hook, nullptr);
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "Error: number of peaks inconsistent\nspectrum              : " + name +
                               "\npeaks on disk         : 3\npeaks in result table : 2",
                           "Different spectrum appeared\n1. on display: /other/2rr\n1. in table:   " + name}));
}

// --- editing ------------------------------------------------------------------------------------

class TraceEditTest : public TraceDrawTest {
protected:
    // Scripts a complete left click on peak k of data set i. The index is the place in the current
    // list, so call this after trace(), which may sort the list.
    void click_peak(ViewerObject* o, int i, int k) {
        const PeakRecord& p = peak_list(o, i)[k];
        const auto [x, y] = pixel_of(*object_data_rect(o, i), p.w1, p.w2);
        move(x, y);
        press(x, y);
        release(x, y);
    }
    // The pointer is first moved to (400, 300), inside the default rectangle but away from the
    // peaks these tests use.
    void key(int c) {
        move(400, 300);
        queue([c](const plat::ScriptContext&) { plat::inject_char(c); });
    }
    // Only the press is scripted; edit() sends the matching release once the command has ended.
    void right_press() {
        move(400, 300);
        press(400, 300, plat::kButtonRight);
    }
    // Runs the command; the right button that ended it goes up again.
    std::string edit() {
        testing::internal::CaptureStdout();
        trace_test::run_analysis_entry("HSQC edit trace peaks", rec_);
        // The injected position counts y from the top, hence height_ - 300 for the point that
        // right_press() gives as 300 from the foot.
        plat::inject_button_at(area_, 400, height_ - 300, plat::kButtonRight, false);
        // Empties the event queue, so that the release is not left for the next command in the
        // same test.
        while (gr_wait_event(2) != kEventNone) {
        }
        return testing::internal::GetCapturedStdout();
    }
    void show_peaks(ViewerObject* o) {
        for (int i = 0; i < o->data_set_count; ++i) o->data_sets[i].peak_flags[0] = 1;
    }
};

TEST_F(TraceEditTest, TwoSpectraToggleLinksByClicks) {
    ViewerObject* o = series(2);
    set_peak_list(o, 0, {tpeak(101, 201, "P0"), tpeak(181, 601, "P1")});
    set_peak_list(o, 1, {tpeak(103, 221, "Q0"), tpeak(183, 621, "Q1")});
    show_peaks(o);
    ASSERT_EQ(trace(o), 0);
    // A copy, not a pointer, because the command changes the record and the test needs the old
    // state to compare with.
    const PeakTraceRecord before = *trace_record(o);
    // One row per data set, two entries each. Entry k of the second row is the peak of the first
    // spectrum that peak k is linked to.
    ASSERT_EQ(before.links, (std::vector<int32_t>{0, 1, 0, 1}));
    click_peak(o, 0, 0);
    click_peak(o, 1, 1);  // P0 -> Q1: a new hand-made link
    click_peak(o, 0, 0);
    click_peak(o, 1, 1);  // the same pair again: removed
    click_peak(o, 1, 0);
    click_peak(o, 0, 1);  // from the second spectrum: Q0 -> P1
    click_peak(o, 0, 0);
    click_peak(o, 0, 1);  // two clicks in one spectrum
    ok_box();
    right_press();
    std::vector<int32_t> edited;
    int blocked = 0;
    // Runs after the right press that ends the editing and before the answer. Later would be too
    // late: No puts the old table back.
    plat::script_push(plat::step_run([&](const plat::ScriptContext&) {
        edited = trace_record(o)->links;
        blocked = rec_->input_off;
    }));
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    const std::string out = edit();
    // P0 to Q1 turns entry 3 from 1 into index 0 with the manual bit, and the repeated pair clears
    // it to -1. Q0 to P1 then turns entry 2 from 0 into index 1 with the bit, whichever spectrum
    // was clicked first.
    EXPECT_EQ(edited, (std::vector<int32_t>{0, 1, 1 | kTraceManualBit, -1}));
    EXPECT_NE(blocked, 0);  // the drawing area's own mouse handling was off meanwhile
    // The printed table value is the one before the change: first the traced 1, then 1073741824,
    // which is index 0 with the manual bit.
    EXPECT_NE(out.find("index2 (1) = 1, link to 0 (0), table = 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("index2 (1) = 1, link to 0 (0), table = 1073741824\n"), std::string::npos) << out;
    EXPECT_NE(out.find("index1 (0) = 1, link to 1 (0), table = 0\n"), std::string::npos) << out;
    EXPECT_EQ(texts(), (std::vector<std::string>{kTraceSameSpectrum, kTraceAccept}));
    // No: the record is restored bit for bit.
    ASSERT_NE(trace_record(o), nullptr);
    EXPECT_EQ(trace_record(o)->links, before.links);
    EXPECT_EQ(std::memcmp(trace_record(o)->names, before.names, sizeof before.names), 0);
    EXPECT_EQ(o->overlay_hook, &trace_overlay_plain);
    EXPECT_EQ(s().command_state, 0);
    EXPECT_EQ(rec_->input_off, 0);
}

TEST_F(TraceEditTest, ThreeSpectraAddAndDeleteTracesByKeys) {
    ViewerObject* o = series(3);
    set_peak_list(o, 0, {tpeak(101, 201, "A"), tpeak(181, 801, "B")});
    set_peak_list(o, 1, {tpeak(103, 221), tpeak(183, 781)});
    set_peak_list(o, 2, {tpeak(105, 241)});
    show_peaks(o);
    ASSERT_EQ(trace(o), 0);
    // The third spectrum's peak is 40 columns from A but only 20 from A's partner, so the search
    // goes from one spectrum to the next. B has a partner in the second spectrum and none in the
    // third, which leaves -1 in the first row. The last entry only fills the row up to the stride
    // of 2.
    ASSERT_EQ(trace_record(o)->links, (std::vector<int32_t>{0, -1, 0, 1, 0, -1}));
    // "a" over B, its partner and the only peak of the third spectrum.
    key('a');
    click_peak(o, 0, 1);
    click_peak(o, 1, 1);
    click_peak(o, 2, 0);
    // An incomplete selection is abandoned.
    key('d');
    click_peak(o, 0, 0);
    // This press meets an unfinished selection, so it brings up the message and drops the
    // selection. After the release, the second press finds nothing pending and ends the command.
    right_press();
    ok_box();
    release(400, 300, plat::kButtonRight);
    right_press();
    // Yes keeps the edited table and writes the files; the closing step is for the report that
    // then opens.
    plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_close()});
    const std::string out = edit();
    constexpr int32_t m = kTraceManualBit;
    // All three entries of the new trace hold index 1 with the manual bit. The only peak of the
    // third spectrum moves from A to B, which is why the report no longer names A.
    EXPECT_EQ(trace_record(o)->links, (std::vector<int32_t>{0, 1 | m, 0, 1 | m, 1 | m, -1}));
    EXPECT_NE(out.find("spectrum 2, peak 0\n"), std::string::npos) << out;
    EXPECT_EQ(texts(), (std::vector<std::string>{"selection of 3 peaks incomplete", kTraceAccept}));
    const std::string report = vexa_test::read_file(session(kTraceReportFile));
    EXPECT_NE(report.find("\npeak 1 name: B [MANUAL]\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("name: A"), std::string::npos);
    EXPECT_NE(vexa_test::read_file(session(kTraceLinksFile)).find(std::to_string(1 | m) + " "), std::string::npos);

    // "d" over the same three peaks clears every selected entry and row 0.
    key('d');
    click_peak(o, 0, 1);
    click_peak(o, 1, 1);
    click_peak(o, 2, 0);
    right_press();
    plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_close()});
    edit();
    // Entries 1, 3 and 4 belong to the selected peaks and are cleared; A's entries in the first
    // two rows stay 0.
    EXPECT_EQ(trace_record(o)->links, (std::vector<int32_t>{0, -1, 0, -1, -1, -1}));
    EXPECT_EQ(o->overlay_hook, &trace_overlay_plain);
    EXPECT_EQ(rec_->input_off, 0);
}

// Editing needs an object with more than one data set and a record traced beforehand. Either
// refusal shows one box and must leave command_state at 0.
TEST_F(TraceEditTest, EditRefusals) {
    ViewerObject* one = series(1);
    set_peak_list(one, 0, {tpeak(1, 1)});
    ok_box();
    edit();
    ViewerObject* o = series(2);
    set_peak_list(o, 0, {tpeak(1, 1)});
    set_peak_list(o, 1, {tpeak(1, 1)});
    ok_box();
    edit();  // no record
    EXPECT_EQ(texts(), (std::vector<std::string>{kTraceEditObject, kTraceEditFirst}));
    EXPECT_EQ(s().command_state, 0);
}

}  // namespace
