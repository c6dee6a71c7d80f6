// Marks of stored peaks over 2D spectra and name labels over 1D traces, on
// a headless drawing area and on the plot device. Each drawing is compared
// pixel for pixel with the primitives drawn at the expected coordinates.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/emf_test_reader.h"
#include "common/gui_fixture.h"
#include "display/display_types.h"
#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "patterns/mlist_lib.h"
#include "platform/metafile_writer.h"
#include "toolkit/gr_test_window.h"
#include "toolkit/l_proc_lib.h"

namespace {

struct MarkPeak {
    float w1, w2;
    const char* name;
};

// Record 0 holds the count and peak i is record i + 1. A mask is indexed by record too, so its
// entry 0 stands for the header.
std::vector<UserPeak> mark_list(const std::vector<MarkPeak>& peaks) {
    std::vector<UserPeak> list(peaks.size() + 1);
    list[0].number = static_cast<std::int16_t>(peaks.size());
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        UserPeak& p = list[i + 1];
        p.number = static_cast<std::int16_t>(i + 1);
        p.w1 = peaks[i].w1;
        p.w2 = peaks[i].w2;
        str_copy_n(p.name, peaks[i].name, sizeof p.name);
    }
    return list;
}

constexpr int kMarkColour = 20;

class PeakMarksTest : public vexa_test::GrWindowTest {
protected:
    void SetUp() override { open(200, 160); }

    // What the area shows after fn drew on a white area.
    std::vector<std::uint32_t> drawn_by(const std::function<void()>& fn) {
        gr_clear_all(0xFFFFFF);
        fn();
        return shot().pixels;
    }
    // The primitives of a reference drawing, clipped to rect like the marks.
    std::vector<std::uint32_t> reference(const GrRect& r, const std::function<void()>& fn) {
        // Colour and clip are set after drawn_by has cleared the area, and the clip is taken off
        // at the end so that it cannot cut the next drawing.
        return drawn_by([&] {
            gr_set_colour(kMarkColour);
            gr_set_clip(r.x, r.y, r.x + r.w, r.y + r.h);
            fn();
            gr_clip_off(0, 0, 0, 0);
        });
    }
    // Counts coloured pixels. The tests need it because two blank drawings would compare as equal.
    static std::size_t non_white(const std::vector<std::uint32_t>& px) {
        std::size_t n = 0;
        for (std::uint32_t p : px) n += p != 0xFFFFFF;
        return n;
    }
};

// Region rows 10 .. 50, columns 100 .. 200 shown in (20, 15, 150, 120):
// 1.5 pixels per w2 point, 3 per w1 point; a mark of (w1, w2) lies at
// x = trunc((w2 - 100) x 1.5) + 26, y = trunc((w1 - 10) x 3) + 15.
const Region kMarkRegion{10, 50, 100, 200};
// A peak at (30, 150) gives x = 75 + 26 = 101 and y = 60 + 15 = 75. The 26 is the left edge 20
// plus a gap of 6, so text stands 6 pixels right of the peak itself, which lies at x - 6 = 95.
const GrRect kMarkRect{20, 15, 150, 120};

TEST_F(PeakMarksTest, MarksStandWhereTheFlagsPutThem) {
    struct Case {
        const char* what;
        std::vector<MarkPeak> peaks;
        std::vector<std::uint8_t> mask;
        int flags;
        std::function<void()> expected;
    };
    const std::vector<Case> cases = {
        {"name at (x, y + 6)", {{30, 150, "Ha"}}, {}, kMarkNames, [] { gr_text("Ha", 101, 81); }},
        {"number just below, not after '(' or the same digit",
         {{30, 150, "x"}, {30, 166, "(b"}, {20, 120, "a3"}, {40, 180, "b5"}},
         {},
         kMarkNumbers,
         [] {
             // Number labels lie 9 below y: 75 - 9 = 66 and 105 - 9 = 96. Record 2 gets none
             // because its name starts with '(', record 3 because its name a3 already ends in 3.
             gr_text(" (1)", 101, 66);
             gr_text(" (4)", 146, 96);
         }},
        {"a label 3 widths right on the same line moves up one height",
         {{30, 150, "A"}, {30, 166, "B"}},
         {},
         kMarkNames | kMarkAvoidOverlap,
         [] {
             gr_text("A", 101, 81);
             gr_text("B", 125, 94);
         }},
        {"without the flag it stays", {{30, 150, "A"}, {30, 166, "B"}}, {}, kMarkNames,
         [] {
             gr_text("A", 101, 81);
             gr_text("B", 125, 81);
         }},
        {"circles of radius 4 around (x - 6, y)", {{30, 150, "A"}, {20, 120, "B"}}, {}, kMarkCircles,
         [] {
             const std::int32_t xs[] = {95, 50}, ys[] = {75, 45};
             gr_circles(xs, ys, 2, 4);
         }},
        {"all on one line 50 below the top", {{30, 150, "n1"}, {20, 120, "n3"}}, {}, kMarkNames | kMarkOneLine,
         [] {
             // The rectangle's top is 15 + 120 = 135; 50 below it is 85, and the usual 6 on top
             // gives 91 for both peaks, whatever their w1.
             gr_text("n1", 101, 91);
             gr_text("n3", 56, 91);
         }},
        {"tick down to a sixth above the bottom", {{30, 150, "A"}}, {}, kMarkTicks,
         [] {
             // The tick starts at the peak, y = 75, and ends at 15 + 120 / 6 = 35.
             gr_move_to(95, 75);
             gr_line_to(95, 35);
         }},
        {"masked records are left out", {{30, 150, "A"}, {30, 166, "B"}, {20, 120, "C"}}, {0, 1, 0, 1}, kMarkNames,
         [] {
             gr_text("A", 101, 81);
             gr_text("C", 56, 51);
         }},
        {"records past the mask are left out", {{30, 150, "A"}, {20, 120, "C"}}, {0, 1}, kMarkNames,
         [] { gr_text("A", 101, 81); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<UserPeak> list = mark_list(c.peaks);
        const auto got = drawn_by(
            [&] { draw_user_peaks_2d(&kMarkRegion, &kMarkRect, -1, list, c.mask, c.flags, kMarkColour); });
        const auto want = reference(kMarkRect, c.expected);
        EXPECT_GT(non_white(want), 0u);
        EXPECT_TRUE(got == want);
    }
}

TEST_F(PeakMarksTest, NothingOutsideTheRectangleNorWithoutRecords) {
    // A mark on the right edge: its circle and labels reach past rect.
    const std::vector<UserPeak> list = mark_list({{49, 199, "edge name"}});
    // The peak lies at x = 148 + 20 = 168, y = 117 + 15 = 132, so a circle of radius 4 reaches 172
    // and 136, past the edges at 170 and 135. Without clipping it would colour pixels outside.
    const auto got = drawn_by([&] {
        draw_user_peaks_2d(&kMarkRegion, &kMarkRect, -1, list, {}, kMarkNames | kMarkNumbers | kMarkCircles,
                           kMarkColour);
    });
    EXPECT_GT(non_white(got), 0u);
    const plat::Surface s = shot();
    for (int r = 0; r < s.height; ++r)
        for (int x = 0; x < s.width; ++x) {
            // Rows of the shot count from the top, drawing coordinates from the bottom; with a
            // height of 160, y = 15 is row 145.
            const int y = s.height - r;
            const bool inside = x >= kMarkRect.x && x <= kMarkRect.x + kMarkRect.w && y >= kMarkRect.y &&
                                y <= kMarkRect.y + kMarkRect.h;
            if (!inside) ASSERT_EQ(s.get(x, r), 0xFFFFFFu) << x << "," << y;
        }
    std::vector<UserPeak> empty = mark_list({{30, 150, "A"}});
    empty[0].number = 0;
    EXPECT_EQ(non_white(drawn_by([&] {
                  draw_user_peaks_2d(&kMarkRegion, &kMarkRect, -1, empty, {}, kMarkNames, kMarkColour);
                  draw_user_peaks_2d(&kMarkRegion, &kMarkRect, -1, {}, {}, kMarkNames, kMarkColour);
              })),
              0u);
}

TEST_F(PeakMarksTest, BackgroundSlotErasesTheMarks) {
    const GrRect all{0, 0, g_draw_geometry.width, g_draw_geometry.height};
    gr_clear_all(0xFFFFFF);
    // The background is more than plain white, so that bringing it back can be told from merely
    // clearing the area.
    gr_set_colour(5);
    gr_fill_rect(30, 30, 120, 90);
    gr_set_colour(25);
    gr_move_to(0, 0);
    gr_line_to(199, 159);
    ASSERT_EQ(gr_store_area(&all, 7), 7);
    const std::vector<std::uint32_t> background = shot().pixels;

    const std::vector<UserPeak> list = mark_list({{30, 150, "A"}, {20, 120, "B"}});
    draw_user_peaks_2d(&kMarkRegion, &kMarkRect, 7, list, {}, kMarkNames | kMarkCircles, kMarkColour);
    const std::vector<std::uint32_t> marked = shot().pixels;
    EXPECT_FALSE(marked == background);

    // Whatever the window shows, 0x8000 brings back the background alone.
    gr_set_colour(kMarkColour);
    // This block stands for changes made to the window since the last call. It must vanish, and
    // kMarkNames must have no effect next to kMarkRestoreOnly.
    gr_fill_rect(0, 0, 60, 60);
    draw_user_peaks_2d(&kMarkRegion, &kMarkRect, 7, list, {}, kMarkNames | kMarkRestoreOnly, kMarkColour);
    EXPECT_TRUE(shot().pixels == background);

    // Drawn again over the background: the same marks as the first time.
    draw_user_peaks_2d(&kMarkRegion, &kMarkRect, 7, list, {}, kMarkNames | kMarkCircles, kMarkColour);
    EXPECT_TRUE(shot().pixels == marked);

    gr_clear_all(0xFFFFFF);
    // A failed copy ends the call: the message is printed and no marks follow, which the white
    // area after the loop confirms. Capturing starts anew for each slot because GetCapturedStdout
    // ends it.
    for (int slot : {1024, 5000, 3}) {  // 3 holds no bitmap
        testing::internal::CaptureStdout();
        draw_user_peaks_2d(&kMarkRegion, &kMarkRect, slot, list, {}, kMarkNames, kMarkColour);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "bgr to bgr copy failed (bgr_id = " + std::to_string(slot) + ")\n");
    }
    EXPECT_EQ(non_white(shot().pixels), 0u);
}

// Region columns 100 .. 300 (201 points) in (10, 10, 100, 120): 0.5 pixels
// per point, envelope factor 100 / 201.
const Region kLabelRegion{1, 1, 100, 300};
const GrRect kLabelRect{10, 10, 100, 120};

// A column takes four values, and the envelope's top is the second of them, at 4 * c + 1. Columns
// not named in tops stay 0.
TraceView label_trace(int columns, const std::vector<std::pair<int, int>>& tops) {
    TraceView t;
    t.columns = columns;
    t.points.assign(4 * static_cast<std::size_t>(columns), 0);
    for (const auto& [c, v] : tops) t.points[4 * static_cast<std::size_t>(c) + 1] = static_cast<std::int16_t>(v);
    return t;
}

TEST_F(PeakMarksTest, LabelsStandAboveTheTraceEnvelope) {
    // The base uses the highest top among a column and its neighbours: for w2 = 200, column
    // trunc(100 x 100 / 201) = 49, the values are 30, 20 and 35, so 35 counts. The line is placed
    // by pixels instead, at x = 10 + 100 x 0.5 = 60.
    const TraceView trace = label_trace(100, {{48, 30}, {49, 20}, {50, 35}, {74, 100}, {98, 10}, {99, 50}});
    const std::vector<UserPeak> list = mark_list({
        {0, 200, "c49"},    // column 49: base 35 + 30, top 105
        {0, 250, "c74"},    // base 130 above the cap 110: top 110, base 100
        {0, 100, "first"},  // on the region's first point
        {0, 300, "last"},
        {0, 100.9f, "first too"},
        {0, 150, "masked"},
        {0, 299, "c99"},  // the last column has one neighbour
    });
    // The 0 at index 6 removes "masked". The records at 100, 300 and 100.9 pass the mask but are
    // dropped for lying on a border column, 100.9 after truncation. The w1 of 0 is outside row 1
    // for the labels that do appear as well, so rows play no part.
    const std::vector<std::uint8_t> mask = {0, 1, 1, 1, 1, 1, 0, 1};
    const auto got = drawn_by([&] {
        draw_peak_labels_1d(&kLabelRegion, &kLabelRect, &trace, list, mask, kMarkColour, 0);
    });
    const auto want = reference(kLabelRect, [] {
        gr_move_to(60, 105);
        gr_line_to(60, 65);
        gr_text("c49", 60, 111);
        gr_move_to(85, 110);
        gr_line_to(85, 100);
        gr_text("c74", 85, 116);
        // The base 50 + 30 = 80 is under the cap, so only the top is cut, from 120 to 110. Text
        // stands 6 above the top, at 116.
        gr_move_to(109, 110);
        gr_line_to(109, 80);
        gr_text("c99", 109, 116);
    });
    EXPECT_GT(non_white(want), 0u);
    EXPECT_TRUE(got == want);
    std::vector<UserPeak> empty = list;
    empty[0].number = 0;
    EXPECT_EQ(non_white(drawn_by([&] {
                  draw_peak_labels_1d(&kLabelRegion, &kLabelRect, &trace, empty, {}, kMarkColour, 0);
              })),
              0u);
}

class PeakLabelsPlotTest : public vexa_test::GuiTest {
protected:
    void TearDown() override {
        // Runs even if an assertion left the test before the metafile was closed. Resetting the
        // global device keeps an open plot from reaching the next test.
        plot_end_document();
        plot_device() = PlotDevice{};
        GuiTest::TearDown();
    }
};

TEST_F(PeakLabelsPlotTest, LabelsOnThePlotDeviceAre100UnitsHigh) {
    const std::string path = dir_.file("labels.emf");
    GrRect page{};
    ASSERT_EQ(plot_open_metafile(&page, path.c_str()), 0);
    // Metafile y counts down from the top of the page, so a drawing height y is recorded as H - y.
    const int H = plot_device().page_height;
    // 1,000 units for 200 points: 5 units per point, envelope factor 1.
    const Region region{1, 1, 100, 300};
    const GrRect rect{10, 10, 1000, 800};
    const TraceView trace = label_trace(300, {{99, 40}, {100, 60}, {101, 50}, {160, 900}});
    const std::vector<UserPeak> list = mark_list({{0, 200, "H1"}, {0, 260, "H2"}});
    draw_peak_labels_1d(&region, &rect, &trace, list, {}, kMarkColour, 1);
    plot_close_metafile();

    const vexa_test::EmfFile f = vexa_test::emf_parse(vexa_test::read_bytes(path));
    ASSERT_EQ(f.error, "");
    // The lines: each LINETO with the MOVETOEX before it.
    std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> lines;
    std::pair<int, int> at{};
    for (const vexa_test::EmfRecord& r : f.records) {
        // After type and size, 8 bytes, both records hold x and y. A LINETO holds its end only, so
        // the start is remembered from the last MOVETOEX.
        if (r.type == plat::kEmrMoveToEx) at = {r.i32(8), r.i32(12)};
        if (r.type == plat::kEmrLineTo) lines.push_back({at, {r.i32(8), r.i32(12)}});
    }
    // H1: x = 500 + 10, base 60 + 30 = 90, top 190. H2: the base 930 lies
    // above the cap 790: top 790, base 780.
    const std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> expected = {
        {{510, H - 190}, {510, H - 90}}, {{810, H - 790}, {810, H - 780}}};
    EXPECT_EQ(lines, expected);
    const auto texts = f.of_type(plat::kEmrExtTextOutW);
    ASSERT_EQ(texts.size(), 2u);
    // Offsets 36 and 40 hold the reference point and 48 the offset of the string. The height is
    // the line's top plus 6: 190 + 6 = 196.
    EXPECT_EQ(texts[0]->i32(36), 510);
    EXPECT_EQ(texts[0]->i32(40), H - 196);
    EXPECT_EQ(texts[0]->utf16(texts[0]->u32(48), 2), "H1");
    EXPECT_EQ(texts[1]->i32(36), 810);
    EXPECT_EQ(texts[1]->i32(40), H - 796);
}

}  // namespace
