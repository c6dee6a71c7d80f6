// Drawing of patterns on a headless drawing area (each drawing compared
// pixel for pixel with the primitives at the expected coordinates), and the
// legend, labels and colours of a pattern list through recorded operations.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/fb_lib.h"
#include "data/region.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/pattern.h"
#include "toolkit/gr_test_window.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_proc_lib.h"

namespace {

// Checks pattern drawing in two ways. Bars and boxes go through draw_pattern onto a headless
// window, and the whole pixel buffer is compared with one painted by plain gr_ calls at
// coordinates worked out by hand. Legend, labels and colour choice go through
// draw_patterns_through with a table of recording functions, and the tests read the sequence of
// calls instead of pixels. Both ways use synthetic headers that give 128 pixels per unit over a
// width of 1024. Vertical positions count up from the bottom. The recorded calls pile up in one
// shared vector, which has to be cleared before each recorded drawing.
constexpr int kPdColour = 20;

// With 1024 points from 0 to 8, the first point lies one step below the upper edge, at 8 -
// 0.0078125 = 7.9921875. The expected x values of the 1D tests are measured from there, not from
// 8.
SpectrumHeader pd_header_1d() {
    SpectrumHeader h{};
    h.dim_code = 1;
    h.width[0] = 8;
    h.low_edge[0] = 0;
    h.step[0] = 8.0f / 1024;
    return h;
}

// The odd width makes 1025 points of exactly 0.0078125, so the first point falls on 8.0 and whole
// units land on whole pixels: 5 gives (8 - 5) x 128 = 384. The low edges stay 0 from the
// initialiser.
SpectrumHeader pd_header_2d() {
    SpectrumHeader h{};
    h.dim_code = 2;
    for (int k = 0; k < 2; ++k) {
        h.width[k] = 8.0078125f;
        h.step[k] = 8.0078125f / 1025;
    }
    return h;
}

// A DIM 2 pattern of w2 ranges (1D) or boxes {w1 high, w1 low, w2 high, w2 low}.
PatternPtr pd_pattern(const char* name, const std::vector<std::vector<float>>& boxes) {
    Pattern t{};
    str_copy_n(t.name, name, sizeof t.name);
    t.dim = 2;
    PatternPtr p(pattern_new(&t));
    // Bars on a 1D spectrum depend on the last two numbers of a box, so those tests leave the w1
    // pair at 0.
    for (const auto& b : boxes) pattern_add_item(p.get(), b, "");
    return p;
}

class PatternDrawTest : public vexa_test::GrWindowTest {
protected:
    // A drawing area of another size in place of the first one.
    void reopen(int width, int height) {
        // The window is detached and the draw area unset before the window is destroyed, so that
        // neither still refers to it. Both pointers are then reset before open() sets up the new
        // window.
        gr_detach_window(nullptr);
        DrawAreaSet(nullptr);
        plat::window_destroy(top_);
        top_ = area_ = nullptr;
        open(width, height);
    }
    // Clears to white first, so each result holds just what fn painted and two results can be
    // compared directly. Anything drawn before the call is lost.
    std::vector<std::uint32_t> drawn_by(const std::function<void()>& fn) {
        gr_clear_all(0xFFFFFF);
        fn();
        return shot().pixels;
    }
    static std::size_t non_white(const std::vector<std::uint32_t>& px) {
        std::size_t n = 0;
        for (std::uint32_t p : px) n += p != 0xFFFFFF;
        return n;
    }
    void draw_1d(const Pattern* p, int index, const PatternDrawOptions* o) {
        const SpectrumHeader h = pd_header_1d();
        // Region bounds count from 1 and include both ends: a single row, and points 1 to 1024
        // across the 1024 pixels.
        const Region r{1, 1, 1, 1024};
        const GrRect rect{0, 0, 1024, 200};
        draw_pattern(&h, &r, &rect, p, index, kPdColour, o, 0);
    }
    void draw_2d(const Pattern* p, const PatternDrawOptions* o, Region r = {1, 1025, 1, 1025}) {
        const SpectrumHeader h = pd_header_2d();
        const GrRect rect{0, 0, 1024, 1024};
        draw_pattern(&h, &r, &rect, p, 0, kPdColour, o, 0);
    }
    // The w and h of these GrRect values hold the far corner, not a size, so they must not be
    // handed to code that expects a real rectangle.
    static void reference_bars(const std::vector<GrRect>& bars) {
        gr_set_colour(kPdColour);
        for (const GrRect& b : bars) gr_fill_rect(b.x, b.y, b.w, b.h);  // x1, y1, x2, y2
    }
};

TEST_F(PatternDrawTest, BarsOfOneDimensionalSpectra) {
    reopen(1024, 200);
    PatternPtr p = pd_pattern("A", {{0, 0, 5, 4}});
    // The range 5 to 4 starts at (7.9921875 - 5) x 128 = 383 and ends at (7.9921875 - 4) x 128 =
    // 511.
    const auto bar = drawn_by([&] { draw_1d(p.get(), 0, nullptr); });
    EXPECT_EQ(bar, drawn_by([] { reference_bars({{383, 26, 511, 30}}); }));
    // The fill leaves out its far edges, hence 511 - 383 = 128 columns and 30 - 26 = 4 rows.
    EXPECT_EQ(non_white(bar), 128u * 4u);
    // The pattern index chooses the row: index 1 sits 6 pixels above index 0.
    EXPECT_EQ(drawn_by([&] { draw_1d(p.get(), 1, nullptr); }), drawn_by([] { reference_bars({{383, 32, 511, 36}}); }));

    // Staggered: item j rises by 2 x (j mod 4); frames below the bars.
    PatternPtr five = pd_pattern("B", {{0, 0, 7, 6.5f}, {0, 0, 6, 5.5f}, {0, 0, 5, 4.5f}, {0, 0, 4, 3.5f}, {0, 0, 3, 2.5f}});
    PatternDrawOptions o;
    o.stagger_bars = 1;
    const auto staggered = drawn_by([&] { draw_1d(five.get(), 0, &o); });
    std::vector<GrRect> bars;
    // Item 0 spans x 127 to 191 at y 26. Item 4 wraps round to the same height as item 0, as 4 mod
    // 4 is 0.
    for (int j = 0; j < 5; ++j) {
        const int x1 = static_cast<int>((7.9921875 - (7 - j)) * 128);
        const int x2 = static_cast<int>((7.9921875 - (6.5 - j)) * 128);
        bars.push_back({x1, 26 + 2 * (j % 4), x2, 30 + 2 * (j % 4)});
    }
    EXPECT_EQ(staggered, drawn_by([&] { reference_bars(bars); }));

    PatternDrawOptions frames;
    frames.show_bar_frames = 1;
    EXPECT_EQ(drawn_by([&] { draw_1d(p.get(), 0, &frames); }), drawn_by([] {
                  reference_bars({{383, 26, 511, 30}});
                  gr_draw_rect(383, 16, 511, 26);
              }));

    p->items[0].hidden = 1;
    EXPECT_EQ(non_white(drawn_by([&] { draw_1d(p.get(), 0, nullptr); })), 0u);
}

TEST_F(PatternDrawTest, TheSelectedItemIsInvertedAndOutlinedDotted) {
    reopen(1024, 200);
    PatternPtr p = pd_pattern("A", {{0, 0, 5, 4}});
    PatternDrawOptions o;
    o.has_selection = 1;
    o.selected_item = 0;
    o.stagger_bars = 1;
    // Item 0 has a stagger offset of 0, so the bar keeps its usual place. The inversion has to
    // come before the outline, or the outline would be inverted too.
    const auto selected = drawn_by([&] { draw_1d(p.get(), 0, &o); });
    EXPECT_EQ(selected, drawn_by([] {
                  gr_set_colour(kXorColour);
                  gr_fill_rect(383, 26, 511, 30);
                  gr_set_colour(kPdColour);
                  gr_set_line_style(1);
                  gr_draw_rect(384, 27, 510, 29);
                  gr_set_line_style(0);
              }));
    // Inside the bar, away from the outline, white became black.
    EXPECT_EQ(at_up(390, 28) & 0xFFFFFF, 0u);
    // Over a drawn bar the selection inverts what is there.
    gr_clear_all(0xFFFFFF);
    // Drawn directly and not through drawn_by, which would clear the plain bar before the
    // selection could invert it.
    draw_1d(p.get(), 0, nullptr);
    const std::uint32_t under = at_up(390, 28);
    draw_1d(p.get(), 0, &o);
    EXPECT_EQ(at_up(390, 28) & 0xFFFFFF, ~under & 0xFFFFFF);
}

TEST_F(PatternDrawTest, BoxesOfTwoDimensionalSpectra) {
    reopen(1024, 1024);
    PatternPtr p = pd_pattern("A", {{6, 2, 5, 4}});
    // The w1 range 6 to 2 is vertical and grows upwards: 2 x 128 = 256 and 6 x 128 = 768.
    EXPECT_EQ(drawn_by([&] { draw_2d(p.get(), nullptr); }), drawn_by([] {
                  gr_set_colour(kPdColour);
                  gr_set_line_width(2);
                  gr_draw_rect(384, 256, 512, 768);
                  gr_set_line_width(0);
              }));
    PatternDrawOptions o;
    o.fill_boxes = 1;
    o.show_diagonals = 1;
    const auto filled = drawn_by([&] { draw_2d(p.get(), &o); });
    EXPECT_EQ(filled, drawn_by([] {
                  gr_set_colour(kPdColour);
                  gr_fill_rect(384, 256, 512, 768);
                  gr_set_line_width(0);
                  gr_move_to(384, 256);
                  gr_line_to(512, 768);
                  gr_move_to(384, 768);
                  gr_line_to(512, 256);
              }));
    // A lower bound, because the fill alone covers 128 x 512 pixels and the lines may add pixels
    // on the edges it leaves out.
    EXPECT_GE(non_white(filled), 128u * 512u);  // the diagonals reach the far edges
    // A region one point wide along an axis draws nothing.
    EXPECT_EQ(non_white(drawn_by([&] { draw_2d(p.get(), nullptr, {5, 5, 1, 1025}); })), 0u);
}

// --- the list, through recorded operations ------------------------------------------------

struct PdCall {
    std::string op;
    // Coordinates for move, line, text and fill; for colour, width and style the value is in a and
    // b stays 0.
    int a = 0, b = 0;
    std::string text;
};
// Global because the recording lambdas capture nothing. Calls are appended in drawing order.
std::vector<PdCall> g_pd_calls;

DrawPrimitives pd_recorder() {
    DrawPrimitives ops{};
    ops.move_to = [](int x, int y) { g_pd_calls.push_back({"move", x, y, ""}); };
    ops.line_to = [](int x, int y) { g_pd_calls.push_back({"line", x, y, ""}); };
    ops.set_colour = [](int c) { g_pd_calls.push_back({"colour", c, 0, ""}); };
    ops.set_line_width = [](int w) { g_pd_calls.push_back({"width", w, 0, ""}); };
    ops.set_line_style = [](int s) { g_pd_calls.push_back({"style", s, 0, ""}); };
    ops.draw_text = [](const char* t, int x, int y) { g_pd_calls.push_back({"text", x, y, t}); };
    // Just the first corner of a fill is kept, so its size can't be checked from the record.
    ops.fill_rect = [](int x1, int y1, int, int) { g_pd_calls.push_back({"fill", x1, y1, ""}); };
    return ops;
}

// Returns copies in drawing order, so a result stays valid after the record is cleared for the
// next drawing.
std::vector<PdCall> pd_texts() {
    std::vector<PdCall> out;
    for (const PdCall& c : g_pd_calls)
        if (c.op == "text") out.push_back(c);
    return out;
}

TEST_F(PatternDrawTest, LegendStopsWithAnEllipsis) {
    // Owns the patterns, while list holds plain pointers to them and must not outlive it.
    std::vector<PatternPtr> owned;
    std::vector<Pattern*> list;
    for (int i = 0; i < 5; ++i) {
        owned.push_back(pd_pattern(("pattern_0" + std::to_string(i)).c_str(), {{6, 2, 5, 4}}));
        list.push_back(owned.back().get());
    }
    list.push_back(nullptr);
    const SpectrumHeader h = pd_header_2d();
    const Region r{1, 1025, 1, 1025};
    const GrRect rect{0, 0, 200, 300};
    PatternDrawOptions o;
    o.show_legend = 1;
    g_pd_calls.clear();
    // The count is 0 here, and the null entry closes the list. Names start 90 pixels apart, at 8,
    // 98 and 188; a fourth would start at 278, beyond the width of 200, so the ellipsis takes its
    // place.
    draw_patterns_through(pd_recorder(), &h, &r, &rect, list.data(), 0, &o, nullptr, 0, 0);
    const std::vector<PdCall> texts = pd_texts();
    ASSERT_EQ(texts.size(), 4u);
    const int xs[] = {8, 98, 188};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(texts[i].text, list[i]->name);
        EXPECT_EQ(texts[i].a, xs[i]);
        EXPECT_EQ(texts[i].b, 300 - 2 * 20);
    }
    EXPECT_EQ(texts[3].text, " ...");

    // Invisible patterns are left out.
    const std::int32_t visible[] = {0, 1, 0, 0, 0};
    g_pd_calls.clear();
    // The count of 5 leaves out the closing null entry and matches the five visibility flags, of
    // which just the second is set.
    draw_patterns_through(pd_recorder(), &h, &r, &rect, list.data(), 5, &o, visible, 0, 0);
    ASSERT_EQ(pd_texts().size(), 1u);
    EXPECT_EQ(pd_texts()[0].text, list[1]->name);
}

TEST_F(PatternDrawTest, OneDimensionalLabelsAreCutAtTheRightEdge) {
    PatternPtr p = pd_pattern("P", {{0, 0, 1.2f, 1.0f}, {0, 0, 7.0f, 6.9f}});
    str_copy_n(p->items[0].name, "a long item name", sizeof p->items[0].name);
    str_copy_n(p->items[1].name, "H1", sizeof p->items[1].name);
    p->items[1].label = "extra";
    Pattern* list[] = {p.get(), nullptr};
    const SpectrumHeader h = pd_header_1d();
    const Region r{1, 1, 1, 1024};
    const GrRect rect{0, 0, 1024, 300};
    PatternDrawOptions o;
    o.show_1d_labels = 1;
    o.show_pattern_name = 1;
    o.show_item_names = 1;
    g_pd_calls.clear();
    draw_patterns_through(pd_recorder(), &h, &r, &rect, list, 1, &o, nullptr, 0, 0);
    const std::vector<PdCall> labels = pd_texts();
    ASSERT_EQ(labels.size(), 3u);
    // Item 0 at x = trunc((7.9921875 - 1.1) x 128) = 882: 17 characters fit.
    const int x0 = static_cast<int>((7.9921875 - 1.1f) * 128);
    const std::string full = "P:a long item name";
    const std::size_t fit = static_cast<std::size_t>((1024 - x0) / 8);
    // Guards the test itself: the full text has 18 characters and (1024 - 882) / 8 = 17 fit, so
    // one letter must be cut. If the name were shortened, the check below would no longer prove
    // any cutting.
    ASSERT_LT(fit, full.size());
    EXPECT_EQ(labels[0].text, full.substr(0, fit));
    EXPECT_EQ(labels[0].a, x0 + 1);
    // Rows below a band of 5 x 15 under the top, 15 apart; the item label
    // one row lower takes a row of its own.
    EXPECT_EQ(labels[0].b, 300 - 75 + 1);
    EXPECT_EQ(labels[1].text, "P:H1");
    EXPECT_EQ(labels[1].b, 300 - 75 - 15 + 1);
    EXPECT_EQ(labels[2].text, "extra");
    EXPECT_EQ(labels[2].b, 300 - 75 - 15 - 15);
    // Each tick runs down to a sixth of the height.
    int ticks = 0;
    // Adds 1 for each line ending at y = 300 / 6 = 50, which should happen once per item.
    for (const PdCall& c : g_pd_calls) ticks += c.op == "line" && c.b == 50;
    EXPECT_EQ(ticks, 2);
}

TEST_F(PatternDrawTest, ThePlotDeviceUsesTheDefaultTextColour) {
    PatternPtr a = pd_pattern("A", {{6, 2, 5, 4}});
    PatternPtr b = pd_pattern("B", {{6, 2, 3, 2}});
    Pattern* list[] = {a.get(), b.get()};
    const SpectrumHeader h = pd_header_2d();
    const Region r{1, 1025, 1, 1025};
    const GrRect rect{0, 0, 1024, 1024};
    const std::int32_t own[] = {5, 6};
    PatternDrawOptions o;
    o.pattern_colours = own;
    // The same list is drawn with the plot flag off and on. Repeats of a colour in a row are
    // merged, so the comparison doesn't depend on how often it is set, yet a switch back to an
    // earlier colour would still show. With the flag on, the patterns' own colours 5 and 6 must
    // not appear.
    for (int plot : {0, 1}) {
        g_pd_calls.clear();
        draw_patterns_through(pd_recorder(), &h, &r, &rect, list, 2, &o, nullptr, 0, plot);
        std::vector<int> colours;
        for (const PdCall& c : g_pd_calls)
            if (c.op == "colour" && (colours.empty() || colours.back() != c.a)) colours.push_back(c.a);
        if (plot) EXPECT_EQ(colours, (std::vector<int>{g_named_colours.black}));
        else EXPECT_EQ(colours, (std::vector<int>{5, 6}));
    }
}

}  // namespace
