/*
 * Draws bucket bars, grids, markers, plots, contours and whole matches into a headless window and
 * judges the result by its pixels and by the log of drawn texts. MatchDrawing opens the window,
 * copies the palette and offers counts of pixels by colour index; a drawing call is followed by a
 * snapshot and checks at positions worked out from the rectangle and the data. EngineDrawingTest
 * builds on it to run complete bucket matches with and without drawing. The fixture's window, the
 * palette and the pixmaps are global to the drawing library, so they are set up and released
 * around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <span>
#include <vector>

#include "buckets/bucket_data_sets.h"
#include "common/gui_fixture.h"
#include "data/fb_lib.h"
#include "data/region.h"
#include "display/display_types.h"
#include "display/plane_cache.h"
#include "match_fixture.h"
#include "platform/surface.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_lib.h"
#include "vuvod/match_graphics.h"
#include "vuvod/match_lc_strip.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_run.h"
#include "vuvod/match_topo.h"
#include "vuvod/region_match_display.h"

namespace {

// A headless 300 x 200 drawing area on white; pixels read back by colour.
class MatchDrawing : public vexa_test::GuiTest {
protected:
    static constexpr int kW = 300, kH = 200;
    void SetUp() override {
        vexa_test::GuiTest::SetUp();
        // A static initialiser runs once in a process, so the window class is registered by the
        // first test and reused by the later ones.
        static const bool registered = [] {
            plat::WindowClass wc;
            wc.name = "MatchDrawingArea";
            wc.proc = plat::default_proc;
            return plat::class_register(wc);
        }();
        (void)registered;
        plat::CreateParams top;
        top.class_name = "MatchDrawingArea";
        top.width = kW;
        top.height = kH;
        top.style = plat::kStyleVisible;
        area_ = plat::window_create(top);
        ASSERT_NE(area_, nullptr);
        // The window is made known as the drawing area before the library is attached to it. The
        // background mode comes before the clearing, so that the cleared area is already white.
        DrawAreaSet(area_);
        gr_set_background_mode(kBackgroundWhite);
        gr_attach_window(area_, 1);
        gr_clear_window();
        // Copied once the display is set up; the pixel checks compare against these values.
        gr_palette_rgb_copy(palette_);
    }
    // The library lets go of the window before it is destroyed. The handle can be null when its
    // creation failed, since tear-down runs in that case as well.
    void TearDown() override {
        gr_detach_window(nullptr);
        gr_pixmaps_clear();
        DrawAreaSet(nullptr);
        if (area_) plat::window_destroy(area_);
        vexa_test::GuiTest::TearDown();
    }
    // Packs the three palette bytes of a colour into 0xRRGGBB, the form that the snapshot's pixels
    // have. Index 2, for instance, takes bytes 6, 7 and 8.
    std::uint32_t rgb(int index) const {
        const std::size_t k = static_cast<std::size_t>(index) * 3;
        return (static_cast<std::uint32_t>(palette_[k]) << 16) | (static_cast<std::uint32_t>(palette_[k + 1]) << 8) |
               palette_[k + 2];
    }
    // Pixels of colour index in the picture (y up), optionally in one row or column.
    int count(int index) const {
        // Takes a new snapshot at each call, so the count reflects whatever has been drawn up to
        // now.
        const plat::Surface s = plat::window_snapshot(area_);
        int n = 0;
        for (std::uint32_t p : s.pixels) n += p == rgb(index);
        return n;
    }
    // The drawing code counts y upwards and the snapshot counts rows downwards. With a height of
    // 200, y 1 is the bottom row 199 and y 200 is row 0.
    bool at(int x, int y, int index) const {
        const plat::Surface s = plat::window_snapshot(area_);
        return s.get(x, s.height - y) == rgb(index);
    }
    int in_row(int y, int index) const {
        const plat::Surface s = plat::window_snapshot(area_);
        int n = 0;
        for (int x = 0; x < s.width; ++x) n += s.get(x, s.height - y) == rgb(index);
        return n;
    }
    plat::Window area_ = nullptr;
    std::array<std::uint8_t, 3 * kPaletteSize> palette_{};
};

// One-dimensional buckets: the values lie along the first axis and the second has a single bucket.
BucketParams bars(const std::vector<float>& v) {
    BucketParams b;
    b.dimension = 1;
    b.nBuckets1 = static_cast<int>(v.size());
    b.nBuckets2 = 1;
    b.output = v;
    return b;
}

// A spectrum 10 ppm wide on n points, so 100 points give a step of 0.1 ppm.
SpectrumHeader header_1d(int n) {
    SpectrumHeader h{};
    h.dim_code = 1;
    h.SI[0] = n;
    h.width[0] = 10.0f;
    h.step[0] = 10.0f / static_cast<float>(n);
    return h;
}

TEST_F(MatchDrawing, BucketBarsOnlyForUnequalValues) {
    const SpectrumHeader h = header_1d(100);
    const GrRect r{10, 10, 200, 100};
    const int grey = match_colours().dark_grey;
    // Twenty equal values have no range between lowest and highest to scale the bars by, so
    // nothing must appear.
    BucketParams flat = bars(std::vector<float>(20, 3.0f));
    draw_bucket_bars(&h, &h, &r, &flat, nullptr, 1.0f);
    EXPECT_EQ(count(grey), 0);
    BucketParams peaks = flat;
    // A single higher value provides that range and makes the bars visible.
    peaks.output[5] = 9.0f;
    peaks.nExclusions = 1;
    peaks.exclusionPoints[0][0] = 50;
    peaks.exclusionPoints[0][1] = 60;
    draw_bucket_bars(&h, &h, &r, &peaks, nullptr, 1.0f);
    EXPECT_GT(count(grey), 0);
    // The excluded points 50 .. 60 of 100 shade x 110 .. 130 in cyan.
    EXPECT_TRUE(at(120, 40, match_colours().cyan));
    // Ten pixels to the left of the excluded stretch the shading must not be there yet.
    EXPECT_FALSE(at(100, 40, match_colours().cyan));
}

TEST_F(MatchDrawing, BucketGridLinesAndFrame) {
    SpectrumHeader h{};
    h.dim_code = 2;
    h.SI[0] = h.SI[1] = 100;
    h.width[0] = h.width[1] = 10.0f;
    h.step[0] = h.step[1] = 0.1f;
    const Region region{1, 100, 1, 100};
    const GrRect view{20, 20, 100, 100};
    BucketParams b;
    // Ten buckets of 1 ppm on each axis cover the 10 ppm of the spectrum, so in a view of 100
    // pixels the borders are 10 pixels apart.
    b.dimension = 2;
    b.from[0] = b.from[1] = 10.0f;
    b.height = b.width = 1.0f;
    b.nBuckets1 = b.nBuckets2 = 10;
    const int green = match_colours().light_green, red = match_colours().red;
    draw_bucket_grid(&h, &region, &view, &b);
    // The fifth border lies 50 pixels above the view's lower edge at 20. A little less than the
    // full 100 pixels is asked for, as other lines may cross it.
    EXPECT_GE(in_row(20 + 50, green), 90);  // a row border line across the view
    // The outline of a square of 100 pixels has about 400 of them, so 300 leaves room for
    // overlaps.
    EXPECT_GT(count(red), 300);             // the frame
    gr_clear_window();
    b.nBuckets1 = 60;  // more than half the 100 pixel rows: no row lines
    // The height shrinks along with the larger count, so the 60 rows still cover the same 10 ppm.
    b.height = 10.0f / 60.0f;
    draw_bucket_grid(&h, &region, &view, &b);
    // The column lines still cross each of these rows and leave some green pixels, so the limit is
    // 20 and not 0. Rows at the frame are left out.
    for (int y = 22; y < 118; ++y) EXPECT_LT(in_row(y, green), 20) << y;
    EXPECT_GT(count(red), 300);
}

TEST_F(MatchDrawing, WideSignalMarkersStepUpEightPixels) {
    const SpectrumHeader h = header_1d(1000);
    const Region region{1, 1, 1, 1000};
    const GrRect r{0, 0, kW, 120};
    // Three signals 0.5 ppm wide: 30 pixels each side on 30 pixels per ppm.
    const float signals[9] = {8.0f, 0.5f, 1.0f, 5.0f, 0.5f, 1.0f, 2.0f, 0.5f, 2.0f};
    // Each signal takes three numbers: position, width and height. At 30 pixels per ppm the third
    // signal at 2.0 ppm stands at x 240, and its height of 2 lets the red line end near y 83,
    // above the point tested at y 80.
    draw_signal_markers_in(&h, &region, &r, nullptr, 3, signals, 0);
    // Works out as 0 + 120 / 6 + 20 = 40, so the three markers lie at y 40, 48 and 56 and a fourth
    // step at 64 must be empty.
    const int base = r.y + r.h / 6 + 20, cyan = match_colours().cyan;
    for (int k = 0; k < 3; ++k) EXPECT_GE(in_row(base + 8 * k, cyan), 25) << k;
    EXPECT_EQ(in_row(base + 24, cyan), 0);
    // The red line of the third signal rises to y + 10 + 2 x (h - 10) / 3.
    EXPECT_TRUE(at(static_cast<int>((10.0f - 2.0f) * 30.0f), base + 40, match_colours().red));
}

TEST_F(MatchDrawing, LabelledRegionOutsideTheWindowIsNotDrawn) {
    TraceView trace;
    // Points 101 to 200 are shown on 200 pixels. The window 10 .. 50 ends before them, while 150
    // .. 160 lies inside.
    const Region shown{1, 1, 101, 200};
    const GrRect r{0, 0, 200, 150};
    const Region windows[2] = {{1, 1, 10, 50}, {1, 1, 150, 160}};
    const char* labels[2] = {"out", "in"};
    // The log records texts from here on, so it has to be started before the drawing call.
    gr_text_log_start();
    draw_labelled_regions(&trace, &shown, &r, -1, g_named_colours.blue, windows, 2, labels);
    // A single record shows that the region outside loses its label as well as its box.
    const auto texts = gr_text_log_take();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "in");
    // Its box spans columns 98 .. 118 (2 pixels per point) at the default heights.
    EXPECT_TRUE(at(98, 60, g_named_colours.blue));
    EXPECT_FALSE(at(60, 60, g_named_colours.blue));
}

TEST_F(MatchDrawing, PassScorePlotsReachTheWindow) {
    const float x[3] = {0, 1, 2}, up[3] = {0.2f, 0.5f, 0.8f}, flat[3] = {0.5f, 0.5f, 0.5f};
    const float xr[2] = {0, 2}, yr[2] = {-0.1f, 1.1f}, own[2] = {0, 0};
    const GrRect r{20, 20, 200, 150};
    const MatchColours c = match_colours();
    // A range of two equal limits lets the plot scale itself by the data. These values are all
    // 0.5, so there is no span to scale by and nothing is drawn.
    draw_xy_plot(&r, x, flat, xr, own, 3, "m", "bw", c.yellow, 1, 0);  // equal values: nothing
    EXPECT_EQ(count(c.yellow), 0);
    draw_xy_plot(&r, x, up, xr, yr, 3, "m", "bw", c.yellow, 1, 0);
    draw_xy_plot(&r, x, flat, xr, yr, 3, nullptr, nullptr, c.red, 0, 0);  // over the first
    EXPECT_GT(count(c.yellow), 150);
    // The value 0.5 lies 0.6 above the lower limit -0.1 of a range of 1.2, which is half the
    // height: row 20 + 75 = 95.
    EXPECT_GT(in_row(20 + static_cast<int>(0.6f / 1.2f * 150), c.red), 150);
}

TEST_F(MatchDrawing, TopologyMarksNeedARectangle) {
    BucketParams b;
    b.dimension = 2;
    b.nBuckets1 = b.nBuckets2 = 10;
    b.from[0] = b.from[1] = 10.0f;
    b.height = b.width = 1.0f;
    b.nDiagonal = 10;
    // The diagonal buckets have their centres at 9.5, 8.5 and so on down to 0.5 ppm.
    for (int c = 0; c < 10; ++c) b.diagonalPosition[c] = 9.5f - static_cast<float>(c);
    TopoTables t;
    t.entry = &b;
    // Bucket 2 lies at 9.5 - 2 = 7.5 ppm, the same place as the master's position, so the two
    // marks fall on top of each other. Bucket 6 lies apart at 3.5 ppm.
    t.entry_diagonal = {2, 6};
    t.master_positions = {7.5f};
    topo_draw_topology(t);  // no rectangle: nothing
    EXPECT_EQ(count(match_colours().red), 0);
    const GrRect r{0, 0, 102, 102};
    t.rect = &r;
    // The first point tested below is just inside the square's corner and about 5.7 pixels from
    // its centre, beyond the circle's radius of 3, so the red still shows there. The second is the
    // centre itself, where the grey lies on top.
    topo_draw_topology(t);
    // The entry position 7.5 ppm: a 10 x 10 red square from (25, 25), under
    // the master's grey circle of radius 3 around its centre.
    EXPECT_TRUE(at(26, 26, match_colours().red));
    EXPECT_TRUE(at(30, 30, match_colours().slate_grey));
}

TEST_F(MatchDrawing, RegionMatchPictureTextBarsAndLines) {
    SpectrumHeader h = header_1d(200);
    std::vector<std::int32_t> points(200, 0);
    // The display state is one shared object. It is reset here so that nothing an earlier drawing
    // left in it counts.
    RegionMatchDisplay& s = region_match_display();
    s = RegionMatchDisplay{};
    s.rect = GrRect{0, 0, kW, kH};
    s.first = &h;
    s.second = h;
    s.has_second = true;
    s.first_region = s.second_region = Region{1, 1, 1, 200};
    // The traces borrow the vector's memory, so it must live until the drawing is done.
    s.first_trace.data = s.second_trace.data = points.data();
    s.first_trace.loaded = s.second_trace.loaded = 1;
    // The address is just a mark by which the call below names this display. There is no
    // ShellRecord behind it, so nothing may be read through it.
    s.window = reinterpret_cast<ShellRecord*>(&s);
    s.overall = 0.5;
    s.region_count = 2;
    s.second_regions = {{1, 1, 20, 40}, {1, 1, 120, 140}};
    s.first_regions[0] = {{1, 1, 20, 40}, {1, 1, 120, 140}};
    // The first region has the score 0 and must therefore stay without a joining line, whereas the
    // second has one.
    s.scores = {0.0, 0.8};
    gr_text_log_start();
    match_result_text(nullptr, s.window, nullptr);
    auto texts = gr_text_log_take();
    // Captures texts by reference, so it also searches the second list once that has been
    // assigned.
    auto has = [&](const std::string& t) {
        for (const auto& r : texts)
            if (r.text == t) return true;
        return false;
    };
    EXPECT_TRUE(has("match: 0.50 ( 0.00 0.80)"));
    // The joining line runs only from the scored region's bars (from the
    // middle of the upper band at y 175 down to the lower one's at 125): in
    // the upper bar of region 0 (x 30 .. 57) there is none, in region 1's
    // (x 180 .. 210) there is.
    const int fg = gr_foreground_colour();
    int near_first = 0, near_second = 0;
    // Row 160 cuts through the upper bars. The columns keep clear of the bars' side edges, whose
    // pixels could otherwise be counted as the line.
    for (int x = 32; x < 55; ++x) near_first += at(x, 160, fg);
    for (int x = 182; x < 208; ++x) near_second += at(x, 160, fg);
    EXPECT_EQ(near_first, 0);
    EXPECT_GT(near_second, 0);
    // Only the selected region, and the integral score when it is not 0.
    s.selected = 1;
    s.integral = 0.75;
    gr_text_log_start();
    match_result_text(nullptr, s.window, nullptr);
    texts = gr_text_log_take();
    EXPECT_TRUE(has("match: 0.50 ( 0.80 ) integral match = 0.75"));
    // The state still points to the local header and points, so it is emptied before they go out
    // of scope.
    s = RegionMatchDisplay{};
}

TEST_F(MatchDrawing, FurtherNamedColoursOfThePalette) {
    const MatchColours c = match_colours();
    // Checked as exact values, since the other tests recognise drawn elements by nothing but their
    // colour.
    EXPECT_EQ(rgb(c.dark_yellow), 0xA0A000u);
    EXPECT_EQ(rgb(c.light_green), 0x96C832u);
    EXPECT_EQ(rgb(c.slate_grey), 0x2F4F4Fu);
    // Each is a colour of its own.
    const int all[] = {c.red, c.yellow, c.cyan, c.dark_yellow, c.light_green, c.dark_grey, c.slate_grey, c.white};
    // Compares the 28 pairs of the eight colours. If two were alike, a pixel check could not tell
    // which element it had found.
    for (std::size_t i = 0; i < std::size(all); ++i)
        for (std::size_t j = i + 1; j < std::size(all); ++j) EXPECT_NE(rgb(all[i]), rgb(all[j])) << i << " " << j;
}

// Pixels in the rectangle that are neither background nor foreground.
int drawn_in(const plat::Surface& s, const GrRect& r, std::uint32_t background, std::uint32_t foreground) {
    // Leaves out two pixels at each side, so that the frame of an area is not taken for content.
    // Foreground pixels are skipped for the same reason, which excludes texts as well.
    int n = 0;
    for (int y = r.y + 2; y < r.y + r.h - 2; ++y)
        for (int x = r.x + 2; x < r.x + r.w - 2; ++x) {
            const std::uint32_t p = s.get(x, s.height - y);
            n += p != background && p != foreground;
        }
    return n;
}

TEST_F(MatchDrawing, ContoursOfABlockAndTheStripBox) {
    // The contours are worked out through the plane cache, so one is attached before drawing.
    PlaneCacheBlock cache;
    plane_cache_attach(cache);
    // A bump in the middle of 40 x 60 values.
    std::vector<std::int32_t> block(40 * 60);
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 60; ++c) {
            // The bump is 1e6 high at row 20, column 30, and falls to about 368,000 where the
            // squared distance is 30.
            const double d = ((r - 20.0) * (r - 20.0) + (c - 30.0) * (c - 30.0)) / 30.0;
            block[static_cast<std::size_t>(r * 60 + c)] = static_cast<std::int32_t>(1e6 * std::exp(-d));
        }
    SpectrumHeader h{};
    h.dim_code = 2;
    const GrRect area{20, 20, 120, 80}, beside{160, 20, 120, 80};
    ASSERT_EQ(match_draw_contours(&h, block, 40, 60, &area, "master"), 0);
    const plat::Surface s = plat::window_snapshot(area_);
    const std::uint32_t bg = rgb(gr_background_colour()), fg = rgb(gr_foreground_colour());
    EXPECT_GT(drawn_in(s, area, bg, fg), 0);
    // The neighbouring rectangle stays empty, so the contours keep to the area they were given.
    EXPECT_EQ(drawn_in(s, beside, bg, fg), 0);
    EXPECT_TRUE(at(area.x, area.y + 40, gr_foreground_colour()));  // the frame
    // A short block or a missing plane cache draws nothing.
    EXPECT_EQ(match_draw_contours(&h, std::span(block).first(100), 40, 60, &beside, nullptr), -1);
    // A single row has no extent for contours and is refused with -1, like the block above that
    // holds 100 of the 2,400 values needed.
    EXPECT_EQ(match_draw_contours(&h, block, 1, 60, &beside, nullptr), -1);

    // Rows 11 .. 20 and columns 31 .. 61 of a region of 41 rows and 61
    // columns: a box over x 60 .. 120 and y 25 .. 50 of the area.
    const Region shown{1, 41, 1, 61};
    const int dark_yellow = match_colours().dark_yellow;
    // There are 60 steps between columns on 120 pixels and 40 between rows on 80, so 2 pixels for
    // each. Row 11 lies at +20, row 20 at +38 and column 31 at +60; column 99 is cut back to 61,
    // at +120.
    match_draw_strip_box(&shown, 11, 20, 31, 99, &area);
    EXPECT_TRUE(at(area.x + 90, area.y + 20, dark_yellow));
    EXPECT_TRUE(at(area.x + 90, area.y + 38, dark_yellow));
    EXPECT_TRUE(at(area.x + 60, area.y + 30, dark_yellow));
    EXPECT_TRUE(at(area.x + 120, area.y + 30, dark_yellow));  // the last column clipped to the region
    // The middle of the box is free: an outline is drawn, not a filled area that would hide the
    // contours.
    EXPECT_FALSE(at(area.x + 90, area.y + 30, dark_yellow));
}

// The LC strip match with its drawings: the master's contours in the left
// area, the entry's trace and path and the strip's contours in the right.
TEST_F(MatchDrawing, LcStripMatchDrawsWhatItCompares) {
    PlaneCacheBlock cache;
    plane_cache_attach(cache);
    // A signal in rows 30 to 37 alone, centred on column 16. Its variance of 2 corresponds to a
    // width of about 1.4, the same as the line written for the compound below, so the two fit each
    // other.
    const auto chromatogram = [](int r, int c) {
        if (r < 30 || r > 37) return 0;
        const double d = c - 16.0;
        return static_cast<std::int32_t>(4e5 * std::exp(-0.5 * d * d / 2.0));
    };
    const std::string master = bucket_test::write_2d_set(dir_.path(), "lc", 64, 16, chromatogram);
    const std::string compound =
        bucket_test::write_1d_set(dir_.path(), "c", match_test::lines_1d(64, {{{16.0, 4e5, 1.4}}}));
    auto h = match_test::read_header(master);
    ASSERT_TRUE(h);
    auto run = match_test::make_run({compound});
    const GrRect rect{0, 0, kW, kH};
    // The run takes a bare pointer, so the header has to stay alive until the match is over.
    run->master = h.get();
    run->method = kMatchLcStrip;
    // Limits the match to the entry named by selected, the one compound in the list.
    run->flags = kMatchSelectedOnly;
    run->selected = 0;
    run->draw_rect = &rect;
    run->draw_layout = 1;
    run->strip_height = 4;
    run->strip_shift = 1;
    // The rows 26 to 40 enclose the signal's rows 30 to 37 with some empty rows on either side, so
    // strips with and without signal are compared.
    run->strip_first_row = 26;
    run->strip_last_row = 40;
    // Holds back what the match prints, so that it does not mix with the test output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(lc_strip_match(run.get()), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_GT(run->intensity[0], 0.5f);
    const int rects[4] = {rect.x, rect.y, rect.w, rect.h};
    // The layout is computed again from the same rectangle with the character size, at least 10 by
    // 6. The checks look in the right places only if the engine arrives at the same areas.
    const MatchDrawLayout l = match_draw_layout(rects, 1, std::max(g_draw_geometry.char_height, 10),
                                                std::max(g_draw_geometry.char_width, 6));
    const plat::Surface s = plat::window_snapshot(area_);
    const std::uint32_t bg = rgb(gr_background_colour()), fg = rgb(gr_foreground_colour());
    const GrRect left{l.left[0], l.left[1], l.left[2], l.left[3]};
    // The entry's trace is expected in the upper half of the right area below the title band, the
    // strip's contours in the lowest quarter.
    const GrRect entry{l.right[0], l.right[1] + l.right[3] / 2, l.right[2], l.right[3] / 2 - l.title[3]};
    const GrRect strip{l.right[0], l.right[1], l.right[2], l.right[3] / 4};
    EXPECT_GT(drawn_in(s, left, bg, fg), 0);
    EXPECT_GT(drawn_in(s, entry, bg, fg), 0);
    EXPECT_GT(drawn_in(s, strip, bg, fg), 0);
    // The path on the title band; the master's title in its area.
    int title = 0;
    // Texts are drawn in the foreground colour, which drawn_in leaves out, so the pixels of the
    // title band are counted directly.
    for (int x = l.title[0]; x < l.title[0] + l.title[2]; ++x)
        for (int y = l.title[1]; y < l.title[1] + l.title[3]; ++y) title += s.get(x, s.height - y) == fg;
    EXPECT_GT(title, 0);
}

// The topological match draws the master's and the entry's regions as
// contours beside each other.
TEST_F(MatchDrawing, TopologicalMatchDrawsBothRegions) {
    PlaneCacheBlock cache;
    plane_cache_attach(cache);
    // Two diagonal peaks at 10 and 40 with cross peaks of half their height at (10, 40) and (40,
    // 10): a symmetric pattern in which the two signals are coupled.
    const auto cosy = [](int r, int c) {
        const auto peak = [&](int pr, int pc, double h) {
            const double dr = r - pr, dc = c - pc;
            return h * std::exp(-0.5 * (dr * dr + dc * dc) / 1.5);
        };
        return static_cast<std::int32_t>(peak(10, 10, 8e5) + peak(40, 40, 8e5) + peak(10, 40, 4e5) +
                                         peak(40, 10, 4e5));
    };
    const std::string master = bucket_test::write_2d_set(dir_.path(), "m", 64, 16, cosy);
    auto h = match_test::read_header(master);
    ASSERT_TRUE(h);
    auto run = match_test::make_run({master});
    const GrRect rect{0, 0, kW, kH};
    run->master = h.get();
    run->method = kMatchTopological;
    // Restricts the drawing to the chosen entry and leaves out the marks that would cover
    // contours.
    run->flags = kMatchSelectedOnly | kMatchCompleteTurn;  // no topology marks over them
    run->selected = 0;
    run->draw_rect = &rect;
    run->draw_layout = 1;
    run->shift_variation = 0.3f;
    testing::internal::CaptureStdout();
    topological_match(run.get());
    testing::internal::GetCapturedStdout();
    const int rects[4] = {rect.x, rect.y, rect.w, rect.h};
    const MatchDrawLayout l = match_draw_layout(rects, 1, std::max(g_draw_geometry.char_height, 10),
                                                std::max(g_draw_geometry.char_width, 6));
    const plat::Surface s = plat::window_snapshot(area_);
    // The lowest level's colour in both areas.
    const auto contour_pixels = [&](const int a[4]) {
        // Counts one contour colour and not just any drawn pixel, so that frames, titles and other
        // marks cannot pass for contours.
        int n = 0;
        for (int y = a[1] + 2; y < a[1] + a[3] - 2; ++y)
            for (int x = a[0] + 2; x < a[0] + a[2] - 2; ++x) n += s.get(x, s.height - y) == rgb(24);
        return n;
    };
    EXPECT_GT(contour_pixels(l.left), 0);
    EXPECT_GT(contour_pixels(l.right), 0);
}

}  // namespace

namespace {

// The bucket match of a run against itself drawn into the whole area: the
// run's scores, the texts drawn and the picture.
class EngineDrawingTest : public MatchDrawing {
protected:
    // Holds copies of what a match produced, since the run itself ends with run_match.
    struct Drawn {
        float intensity = 0.0f, lineshape = 0.0f;
        std::vector<GrTextRecord> texts;
    };
    // Matches a data set against itself, with the file serving as both master and single list
    // entry. The text log is opened before the match and taken after it, so it holds the texts of
    // this one match.
    Drawn run_match(const std::string& path, std::uint32_t flags, int lineshape_mode) {
        auto h = match_test::read_header(path);
        EXPECT_TRUE(h);
        // The function returns a value and cannot use ASSERT, so an unreadable header is reported
        // above and left here with empty results.
        if (!h) return {};
        auto run = match_test::make_run({path});
        run->master = h.get();
        run->method = kMatchPositional;
        run->flags = flags;
        run->draw_rect = &rect_;
        run->draw_layout = 1;
        run->lineshape_mode = lineshape_mode;
        gr_text_log_start();
        testing::internal::CaptureStdout();
        run_bucket_match(run.get());
        testing::internal::GetCapturedStdout();
        Drawn d;
        d.texts = gr_text_log_take();
        d.intensity = run->intensity[0];
        d.lineshape = run->lineshape[0];
        return d;
    }
    static bool has_text(const std::vector<GrTextRecord>& texts, const std::string& text) {
        for (const GrTextRecord& t : texts)
            if (t.text == text) return true;
        return false;
    }
    // Gives the areas that the engine should have used for rect_, by the same minimum character
    // sizes as in the tests above.
    MatchDrawLayout layout() const {
        const int r[4] = {rect_.x, rect_.y, rect_.w, rect_.h};
        return match_draw_layout(r, 1, std::max(g_draw_geometry.char_height, 10),
                                 std::max(g_draw_geometry.char_width, 6));
    }
    // Pixmaps that hold a picture of the whole drawing rectangle.
    int area_pixmaps() const {
        int n = 0;
        for (int k = 1; k < 1024; ++k) {  // slot 0 buffers the whole window
            // Unused slots are passed over before their rectangle is asked for.
            if (!gr_pixmap_used(k)) continue;
            GrRect r{};
            gr_pixmap_rect(k, &r);
            n += r.x == rect_.x && r.y == rect_.y && r.w == rect_.w && r.h == rect_.h;
        }
        return n;
    }
    const GrRect rect_{0, 0, kW, kH};
};

TEST_F(EngineDrawingTest, OneDimensionalMatchDrawsBothTracesPathAndResult) {
    const std::string path =
        bucket_test::write_1d_set(dir_.path(), "one", match_test::lines_1d(2048, {{{500, 8e5, 4}, {1400, 5e5, 6}}}));
    // No picture may be left from an earlier test, or the count of 1 further down would prove
    // nothing.
    ASSERT_EQ(area_pixmaps(), 0);
    const Drawn d = run_match(path, kMatchListFilled, 1);
    // A spectrum compared with itself must reach the full score.
    EXPECT_FLOAT_EQ(d.intensity, 1.0f);
    EXPECT_TRUE(has_text(d.texts, "match: 1.00 (1.00/1.00)"));
    const MatchDrawLayout l = layout();
    // The entry's path on the right half's title band.
    bool path_on_title = false;
    // Searches for the end of the path, as its beginning depends on the test folder, and asks for
    // a position within the title band to tell it from the same text elsewhere.
    for (const GrTextRecord& t : d.texts)
        path_on_title |= t.text.find("one/10/pdata/1/1r") != std::string::npos && t.x >= l.title[0] &&
                         t.y >= l.title[1] && t.y < l.title[1] + l.title[3];
    EXPECT_TRUE(path_on_title);
    // Both traces in the upper part, each area framed.
    const plat::Surface s = plat::window_snapshot(area_);
    const std::uint32_t bg = rgb(gr_background_colour()), fg = rgb(gr_foreground_colour());
    // The upper half of the area without the title band, where the trace is expected.
    const GrRect left_trace{l.left[0], l.left[1] + l.left[3] / 2, l.left[2], l.left[3] / 2 - l.title[3]};
    const GrRect right_trace{l.right[0], l.right[1] + l.right[3] / 2, l.right[2], l.right[3] / 2 - l.title[3]};
    EXPECT_GT(drawn_in(s, left_trace, bg, fg), 0);
    EXPECT_GT(drawn_in(s, right_trace, bg, fg), 0);
    // The lower 30 per cent of the height is kept for the third area: 200 x 0.3 = 60, less one
    // pixel for rounding.
    EXPECT_GE(l.left[1], static_cast<int>(kH * 0.3) - 1);
    // The middle of the left edge of each area must show the frame in the foreground colour.
    for (const int* a : {l.left, l.right, l.lower})
        EXPECT_TRUE(at(a[0], a[1] + a[3] / 2, gr_foreground_colour())) << a[0] << "," << a[1];
    // The picture of the entry kept off screen.
    EXPECT_EQ(area_pixmaps(), 1);

    // Without the lineshape score the text shows its place empty; the
    // picture goes into the same pixmap.
    EXPECT_TRUE(has_text(run_match(path, kMatchListFilled, 0).texts, "match: 1.00 (1.00/ --- )"));
    // The count stays at 1, so a repeated match reuses its pixmap and does not take up a new one
    // each time.
    EXPECT_EQ(area_pixmaps(), 1);
}

TEST_F(EngineDrawingTest, QuietMatchDrawsNothingAndScoresTheSame) {
    const std::string path =
        bucket_test::write_1d_set(dir_.path(), "q", match_test::lines_1d(2048, {{{300, 8e5, 4}, {900, 2e5, 3}}}));
    // Shares the line at 300 with the master but has its second line at 1200 and not at 900, so
    // the score falls between the extremes. Equal scores then say more than two results of 1.0
    // would.
    const std::string other =
        bucket_test::write_1d_set(dir_.path(), "o", match_test::lines_1d(2048, {{{300, 8e5, 4}, {1200, 6e5, 3}}}));
    auto h = match_test::read_header(path);
    ASSERT_TRUE(h);
    std::array<float, 2> drawn{}, quiet{};
    for (std::uint32_t flags : {kMatchListFilled, kMatchListFilled | kMatchQuiet}) {
        // The picture of the first pass is wiped, so that the comparison below begins with an
        // empty window both times.
        gr_clear_window();
        const plat::Surface before = plat::window_snapshot(area_);
        auto run = match_test::make_run({other});
        run->master = h.get();
        run->method = kMatchPositional;
        run->flags = flags;
        run->draw_rect = &rect_;
        run->draw_layout = 1;
        run->lineshape_mode = 1;
        gr_text_log_start();
        testing::internal::CaptureStdout();
        run_bucket_match(run.get());
        testing::internal::GetCapturedStdout();
        const std::vector<GrTextRecord> texts = gr_text_log_take();
        const bool is_quiet = (flags & kMatchQuiet) != 0;
        (is_quiet ? quiet : drawn) = {run->intensity[0], run->lineshape[0]};
        if (is_quiet) {
            EXPECT_TRUE(texts.empty());
            // The quiet match must leave the pixels exactly as they were, not just avoid texts.
            EXPECT_EQ(plat::window_snapshot(area_).pixels, before.pixels);
        } else {
            EXPECT_FALSE(texts.empty());
            EXPECT_NE(plat::window_snapshot(area_).pixels, before.pixels);
        }
    }
    // Makes sure that the two entries match in part, as intended by their lines.
    EXPECT_GT(drawn[0], 0.1f);
    EXPECT_LT(drawn[0], 0.99f);
    // Compared exactly and without tolerance: drawing may not influence the calculation in any
    // way.
    EXPECT_EQ(drawn, quiet);
}

// A 2D master of 1,024 x 1,024 points, more than the plane cache holds:
// both regions drawn as contours, the entry with its path.
TEST_F(EngineDrawingTest, TwoDimensionalMatchDrawsLargeRegions) {
    PlaneCacheBlock cache;
    plane_cache_attach(cache);
    // Three broad peaks, two on the diagonal at 200 and 800 and one beside it at row 200, column
    // 800.
    const auto peaks = [](int r, int c) {
        const auto peak = [&](int pr, int pc) {
            const double dr = r - pr, dc = c - pc;
            return 8e5 * std::exp(-0.5 * (dr * dr + dc * dc) / 40.0);
        };
        return static_cast<std::int32_t>(peak(200, 200) + peak(800, 800) + peak(200, 800));
    };
    const std::string path = bucket_test::write_2d_set(dir_.path(), "big", 1024, 64, peaks);
    // Lineshape scoring is off, which is why the text expected below has dashes in its second
    // place.
    const Drawn d = run_match(path, kMatchListFilled, 0);
    EXPECT_GT(d.intensity, 0.99f);
    EXPECT_TRUE(has_text(d.texts, "match: 1.00 (1.00/ --- )"));
    const MatchDrawLayout l = layout();
    const plat::Surface s = plat::window_snapshot(area_);
    const std::uint32_t bg = rgb(gr_background_colour()), fg = rgb(gr_foreground_colour());
    // The title bands are cut off, so what is found must come from the contours.
    const GrRect left{l.left[0], l.left[1], l.left[2], l.left[3] - l.title[3]};
    const GrRect right{l.right[0], l.right[1], l.right[2], l.right[3] - l.title[3]};
    EXPECT_GT(drawn_in(s, left, bg, fg), 0);
    EXPECT_GT(drawn_in(s, right, bg, fg), 0);
    bool path_drawn = false;
    // Asks for the path in the right half, the entry's side. The file name 2rr shows that the
    // two-dimensional data were taken.
    for (const GrTextRecord& t : d.texts)
        path_drawn |= t.text.find("/10/pdata/1/2rr") != std::string::npos && t.x >= l.right[0];
    EXPECT_TRUE(path_drawn);
}

}  // namespace

namespace {

// The topological match writes its two scores after each entry when drawn,
// nothing when quiet.
TEST_F(MatchDrawing, TopologicalMatchShowsItsScores) {
    PlaneCacheBlock cache;
    plane_cache_attach(cache);
    // The same kind of pattern as in the drawing test above: two diagonal peaks and their cross
    // peaks.
    const auto cosy = [](int r, int c) {
        const auto peak = [&](int pr, int pc, double h) {
            const double dr = r - pr, dc = c - pc;
            return h * std::exp(-0.5 * (dr * dr + dc * dc) / 1.5);
        };
        return static_cast<std::int32_t>(peak(10, 10, 8e5) + peak(40, 40, 8e5) + peak(10, 40, 4e5) +
                                         peak(40, 10, 4e5));
    };
    const std::string master = bucket_test::write_2d_set(dir_.path(), "tm", 64, 16, cosy);
    auto h = match_test::read_header(master);
    ASSERT_TRUE(h);
    const GrRect rect{0, 0, kW, kH};
    // The first pass draws the selected entry and the second runs quietly. A new run is made for
    // each, so no score is carried over.
    for (std::uint32_t flags : {kMatchSelectedOnly | kMatchCompleteTurn, kMatchQuiet | kMatchCompleteTurn}) {
        auto run = match_test::make_run({master});
        run->master = h.get();
        run->method = kMatchTopological;
        run->flags = flags;
        run->selected = 0;
        run->draw_rect = &rect;
        run->draw_layout = 1;
        run->shift_variation = 0.3f;
        gr_text_log_start();
        testing::internal::CaptureStdout();
        topological_match(run.get());
        testing::internal::GetCapturedStdout();
        const std::vector<GrTextRecord> texts = gr_text_log_take();
        char want[64];
        // The expected text is built from the scores that the run holds, so the test demands
        // agreement between text and result and not a particular value.
        std::snprintf(want, sizeof want, " match: %4.2f/%4.2f", run->intensity[0], run->lineshape[0]);
        const bool shown = std::any_of(texts.begin(), texts.end(), [&](const GrTextRecord& t) { return t.text == want; });
        if (flags & kMatchQuiet) {
            // Quiet forbids the other texts as well, not just the score.
            EXPECT_TRUE(texts.empty());
        } else {
            // Guards against a text that agrees but reports a failed match.
            EXPECT_GT(run->intensity[0], 0.5f);
            EXPECT_TRUE(shown) << want;
        }
    }
}

// A block larger than the plane cache is drawn reduced, its peaks kept.
TEST_F(MatchDrawing, ContoursOfABlockLargerThanThePlaneCache) {
    PlaneCacheBlock cache;
    plane_cache_attach(cache);
    const int rows = 1024, columns = 600;
    // 1,024 x 600 are 614,400 values. Should the cache ever grow beyond that, this stops the test,
    // since it would no longer exercise the reduction.
    ASSERT_GT(static_cast<std::int64_t>(rows) * columns, kPlaneCacheCells);
    std::vector<std::int32_t> block(static_cast<std::size_t>(rows) * columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // The peak stands at row 700, column 150, and drops to 1/e about 14 points from its
            // centre, narrow enough to be lost by careless thinning of the rows and columns.
            const double d = ((r - 700.0) * (r - 700.0) + (c - 150.0) * (c - 150.0)) / 200.0;
            block[static_cast<std::size_t>(r) * columns + static_cast<std::size_t>(c)] =
                static_cast<std::int32_t>(1e6 * std::exp(-d));
        }
    SpectrumHeader h{};
    h.dim_code = 2;
    const GrRect area{20, 20, 240, 160};
    EXPECT_EQ(match_draw_contours(&h, block, rows, columns, &area, nullptr), 0);
    const plat::Surface s = plat::window_snapshot(area_);
    const std::uint32_t bg = rgb(gr_background_colour()), fg = rgb(gr_foreground_colour());
    // The peak's contours lie in the upper left part of the area.
    const GrRect peak{area.x + 30, area.y + 90, 60, 40}, empty{area.x + 150, area.y + 10, 80, 60};
    // In the area of 240 x 160 pixels column 150 of 600 falls at +60 and row 700 of 1,024 at about
    // +109, inside this rectangle.
    EXPECT_GT(drawn_in(s, peak, bg, fg), 0);
    // Away from the peak nothing may appear, so the reduction must not produce contours where the
    // data are flat.
    EXPECT_EQ(drawn_in(s, empty, bg, fg), 0);
}

}  // namespace
