/*
 * Checks how rulers are drawn by replacing the drawing functions of both outputs with recorders
 * and comparing the recorded texts, ticks and positions with expected values. A ScaleRecorder
 * installs its functions when built and puts the earlier ones back when destroyed, so a test
 * builds one before it draws. The record is static and a new recorder empties it, so results
 * needed later must be copied out first. The tests go from single axis calls to whole option sets
 * with unit names, grids and crossing rulers, and end with calibrated axes, label placement and
 * tick directions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "data/fb_lib.h"
#include "data/plot_params.h"
#include "data/region.h"
#include "display/plot_common.h"
#include "display/window_lib.h"
#include "toolkit/w_gr_lib.h"

namespace {

// Every drawing call of the rulers, per target, with fixed character metrics.
struct ScaleRecorder {
    // x2 and y2 are filled by fill_rect alone and stay 0 otherwise. A style call keeps its style
    // number in x, which the grid test relies on.
    struct Call {
        char target;  // 's' screen, 'p' plot
        std::string op;
        int x, y;
        std::string text;
        int x2 = 0, y2 = 0;
    };
    // Static because the recording functions have no object to write to. Two recorders alive at
    // once share this list, and building the second empties what the first had collected.
    static inline std::vector<Call> calls;
    // The two outputs get different character sizes, so using the wrong metrics shows up in the
    // numbers: centring a four-character label shifts it by 16 on the screen but by 36 on the
    // plot.
    static inline int screen_cw = 8, screen_ch = 12, plot_cw = 18, plot_ch = 41;
    // Font class seen by the screen metrics when a text was written.
    static inline std::vector<int> text_font_classes;

    // The target letter is a template parameter, so each output gets its own set of static
    // functions and a recorded call can be traced to its output without passing any state.
    template <char T>
    struct Ops {
        static void move_to(int x, int y) { calls.push_back({T, "move", x, y, ""}); }
        static void line_to(int x, int y) { calls.push_back({T, "line", x, y, ""}); }
        static void text(const char* s, int x, int y) {
            calls.push_back({T, "text", x, y, s});
            // Reads the global font class at the moment of writing, so a test can see a font
            // change that is undone before the drawing call returns.
            text_font_classes.push_back(g_draw_geometry.font_size_class);
        }
        static void text_absolute(const char* s, int x, int y) { calls.push_back({T, "abs", x, y, s}); }
        static void fill_rect(int x1, int y1, int x2, int y2) { calls.push_back({T, "fill", x1, y1, "", x2, y2}); }
        static void set_line_style(int s) { calls.push_back({T, "style", s, 0, ""}); }
        static int char_width() { return T == 's' ? screen_cw : plot_cw; }
        static int char_height() { return T == 's' ? screen_ch : plot_ch; }
        // The entries are matched by position, so their order must follow the members of
        // ScaleDrawOps; move_to and line_to have the same signature and could be swapped without a
        // compile error.
        static ScaleDrawOps table() {
            return {move_to, line_to, text, text_absolute, fill_rect, set_line_style, char_width, char_height};
        }
    };

    ScaleDrawOps screen_before, plot_before;
    ScaleRecorder() {
        calls.clear();
        text_font_classes.clear();
        // The setter hands back the table it replaces. Keeping it makes nesting work: an inner
        // recorder gives the outer one's table back when it ends.
        screen_before = scale_set_draw_ops(kOutputScreen, Ops<'s'>::table());
        plot_before = scale_set_draw_ops(kOutputPlot, Ops<'p'>::table());
    }
    ~ScaleRecorder() {
        scale_set_draw_ops(kOutputScreen, screen_before);
        scale_set_draw_ops(kOutputPlot, plot_before);
    }

    // Returns copies in drawing order, labels and absolutely placed unit names together. The
    // copies stay valid when a later recorder clears the list.
    static std::vector<Call> texts() {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.op == "text" || c.op == "abs") out.push_back(c);
        return out;
    }
    static std::vector<std::string> text_strings() {
        std::vector<std::string> out;
        for (const Call& c : texts()) out.push_back(c.text);
        return out;
    }
    // Ticks as (position along the ruler, length): a move followed by a line
    // that leaves the ruler line at `line` perpendicular to it.
    static std::vector<std::pair<int, int>> ticks(bool vertical, int line) {
        // Looks at neighbouring calls as pairs. The ruler line itself runs along the axis and so
        // fails the test for a perpendicular stroke. On a ruler at y = -3, a move to (150,-3)
        // followed by a line eight pixels up or down gives the pair (150, 8).
        std::vector<std::pair<int, int>> out;
        // Written as i + 1 < size because size() - 1 would wrap around on an empty list.
        for (size_t i = 0; i + 1 < calls.size(); ++i) {
            const Call& m = calls[i];
            const Call& l = calls[i + 1];
            if (m.op != "move" || l.op != "line") continue;
            if (vertical && m.x == line && l.y == m.y && l.x != m.x) out.push_back({m.y, std::abs(l.x - m.x)});
            if (!vertical && m.y == line && l.x == m.x && l.y != m.y) out.push_back({m.x, std::abs(l.y - m.y)});
        }
        return out;
    }
};

// Both axes get the same size, width and edge, so the header serves one- and two-dimensional tests
// alike. Fields not set here are zero.
SpectrumHeader scale_header(int32_t type, int dim, float width, float edge, int32_t si, float sf = 400.0f) {
    SpectrumHeader h;
    std::memset(&h, 0, sizeof h);
    h.DataTypeCode = type;
    h.dim_code = dim;
    for (int k = 0; k < 2; ++k) {
        h.SI[k] = si;
        h.width[k] = width;
        h.low_edge[k] = edge;
        h.step[k] = width / static_cast<float>(si);
        h.SF[k] = sf;
    }
    return h;
}

// The offsets are neither zero nor equal, so mixing up relative and absolute coordinates changes a
// result: labels count from the rectangle's corner, while unit names have 40 and 30 added.
ScaleOptions scale_rect_options(int w, int h, int output) {
    ScaleOptions o{};
    o.x_offset = 40;
    o.y_offset = 30;
    o.plot_width = w;
    o.plot_height = h;
    o.output = output;
    return o;
}

TEST(AxisScale, HorizontalScreenPpmRulerOnSixHundredPixels) {
    ScaleRecorder rec;
    // Ten units on 600 pixels make 60 pixels per unit. A major step of 2.5 is then 150 pixels, so
    // 7.50 lands at 150, 5.00 at 300 and 2.50 at 450; the end values 10 and 0 get no label.
    axis_draw_scale(10.0, 0.0, kSideDown, 600, 200, kOutputScreen, 1, 3, 0.0);
    ASSERT_EQ(rec.text_strings(), (std::vector<std::string>{"7.50", "5.00", "2.50"}));
    const auto t = rec.texts();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t[i].x, 150 * (i + 1) - 4 * 8 / 2) << i;  // centred on the tick
        EXPECT_EQ(t[i].y, -12 - 8 - 3 - 3) << i;
    }
    std::vector<int> minors, majors;
    // The tick length separates the two kinds: 8 pixels is a major tick, any other length goes to
    // the minors. The ruler line lies at -3 because of the offset argument 3.
    for (auto [pos, len] : rec.ticks(false, -3)) (len == 8 ? majors : minors).push_back(pos);
    EXPECT_EQ(majors, (std::vector<int>{150, 300, 450}));
    // Sorted so that the order in which minor ticks are drawn does not matter to the comparison.
    std::sort(minors.begin(), minors.end());
    std::vector<int> expected;
    // Minor ticks are 15 pixels, or 0.25 units, apart. The expected row begins at 30, so a tick at
    // 15 would fail the test, and multiples of 150 belong to the majors.
    for (int x = 30; x <= 585; x += 15)
        if (x % 150 != 0) expected.push_back(x);
    EXPECT_EQ(minors, expected);
    // The ruler line closes the drawing.
    ASSERT_GE(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[rec.calls.size() - 2].op, "move");
    EXPECT_EQ(rec.calls.back().x, 600);
    EXPECT_EQ(rec.calls.back().y, -3);
}

TEST(AxisScale, NarrowRulersTakeCoarserSteps) {
    ScaleRecorder rec;
    // Here a unit has 30 pixels, and a step of 2.5 would put the labels 75 pixels apart. The ruler
    // changes to a step of 5, which leaves 5.00 at pixel 150 as the single label between the ends.
    axis_draw_scale(10.0, 0.0, kSideDown, 300, 200, kOutputScreen, 1, 3, 0.0);
    ASSERT_EQ(rec.text_strings(), (std::vector<std::string>{"5.00"}));
    EXPECT_EQ(rec.texts()[0].x, 150 - 16);
}

TEST(AxisScale, VerticalRulerFromItsFirstValueAtTheBottom) {
    ScaleRecorder rec;
    // On a vertical side the ruler runs along the second size, 600, while the first, 400, places
    // its line at 400 + 3. Position 0 belongs to the first value, so 7.50 falls on 150 again.
    axis_draw_scale(10.0, 0.0, kSideRight, 400, 600, kOutputScreen, 1, 3, 0.0);
    std::vector<int> minors, majors;
    for (auto [pos, len] : rec.ticks(true, 403)) (len == 8 ? majors : minors).push_back(pos);
    EXPECT_EQ(majors, (std::vector<int>{150, 300, 450}));
    ASSERT_FALSE(minors.empty());
    // Unlike the horizontal ruler of the same length, this one has a minor tick at 15.
    EXPECT_EQ(minors.front(), 15);
    EXPECT_EQ(minors.back(), 585);
    const auto t = rec.texts();
    ASSERT_EQ(t.size(), 3u);
    for (const auto& c : t) EXPECT_EQ(c.x, 400 + 3 + 3 * 8);
    // Integer division in two stages: 8 / 2 is 4 and 4 / 3 is 1, so the text stands at 149.
    EXPECT_EQ(t[0].y, 150 - (8 / 2) / 3);
    EXPECT_EQ(t[0].text, "7.50");
}

TEST(AxisScale, PointRulerWithFixedStepAndTheLabelFormats) {
    ScaleRecorder rec;
    // Mode 0 writes whole numbers. Five units on 500 pixels with the given step of 1 put 2 at
    // pixel 100 and 5 at pixel 400, and a one-character label moves left by 4.
    axis_draw_scale(1.0, 6.0, kSideDown, 500, 100, kOutputScreen, 0, 3, 1.0);
    EXPECT_EQ(rec.text_strings(), (std::vector<std::string>{"2", "3", "4", "5"}));
    const auto t = rec.texts();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t[i].x, 100 * (i + 1) - 8 / 2);

    struct Case {
        double a, b, step;
        const char* first_label;
    };
    // The first label is the first major value after the starting end, and the step also decides
    // the number of decimals: from 3.0, a step of 0.01 leads to 2.9900 and a step of 0.02 to
    // 2.980.
    const Case cases[] = {
        {1.005, 1.0, 0.0, "1.00400"},   // span 0.005: five decimals
        {3.0, 2.0, 0.01, "2.9900"},     // given step 0.01
        {3.0, 2.0, 0.02, "2.980"},      // given step 0.02
        {8.0, 2.0, 0.0, "7.00"},        // span 6: two decimals
    };
    for (const Case& c : cases) {
        ScaleRecorder r;
        axis_draw_scale(c.a, c.b, kSideDown, 800, 100, kOutputScreen, 1, 3, c.step);
        ASSERT_FALSE(r.text_strings().empty()) << c.first_label;
        EXPECT_EQ(r.text_strings()[0], c.first_label);
    }
}

TEST(AxisScale, BadEndsAndStepsDrawNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double a, b, step;
    };
    // Equal ends leave no span to divide by, and the other cases give no usable tick distance. The
    // refusal has to come before the first drawing call, since even a bare ruler line would fill
    // the record.
    for (const Case& c : {Case{5, 5, 0}, Case{nan, 1, 0}, Case{0, inf, 0}, Case{10, 0, -0.5}, Case{10, 0, nan}}) {
        ScaleRecorder rec;
        axis_draw_scale(c.a, c.b, kSideDown, 600, 100, kOutputScreen, 1, 3, c.step);
        EXPECT_TRUE(rec.calls.empty()) << c.a << " " << c.b << " " << c.step;
    }
    // A rulers of no length or a step far below a pixel stops at once.
    ScaleRecorder rec;
    axis_draw_scale(10, 0, kSideDown, 0, 100, kOutputScreen, 1, 3, 0.0);
    axis_draw_scale(10, 0, kSideDown, -50, 100, kOutputScreen, 1, 3, 0.0);
    // At 60 pixels per unit this step is 6e-11 pixels, and walking the ruler with it would take
    // 10^13 ticks.
    axis_draw_scale(10, 0, kSideDown, 600, 100, kOutputScreen, 1, 3, 1e-12);
    EXPECT_TRUE(rec.calls.empty());
}

TEST(AxisScale, LongPlotRulerTakesTheFineTable) {
    ScaleRecorder rec;
    // A unit has 1200 plot positions here, enough for a major tick at each whole number: nine
    // labels from 9.00 down to 1.00, with the ends left out.
    axis_draw_scale(10.0, 0.0, kSideDown, 12000, 1000, kOutputPlot, 1, 3, 0.0);
    const auto labels = rec.text_strings();
    ASSERT_EQ(labels.size(), 9u);
    EXPECT_EQ(labels.front(), "9.00");
    EXPECT_EQ(labels.back(), "1.00");
    int majors = 0;
    for (auto [pos, len] : rec.ticks(false, -3)) majors += len == 41 ? 1 : 0;
    EXPECT_EQ(majors, 9);  // plot ticks are one character height long
    for (const auto& c : rec.calls) EXPECT_EQ(c.target, 'p');
    // The label stands below the ruler by the plot's rule.
    EXPECT_EQ(rec.texts()[0].y, static_cast<int>(-41 - 1.5 * 41 - 3));
}

TEST(ScaleOptions, DefaultUnitsAndRulerModes) {
    SpectrumHeader uv = scale_header(kDataUv, 1, 100.0f, 200.0f, 1000);
    ScaleOptions o{};
    // A unit of 0 counts as not chosen. The UV header turns it into nm on the second axis, while a
    // unit that is already set, as in the second call, is kept.
    scale_options_default_units(&uv, &o);
    EXPECT_EQ(o.units[0], 0);
    EXPECT_EQ(o.units[1], kUnitNm);
    o.units[1] = kUnitPoint;
    scale_options_default_units(&uv, &o);
    EXPECT_EQ(o.units[1], kUnitPoint);

    ScaleOptions in{};
    in.options[kScaleGrid] = 'y';
    in.units[0] = in.units[1] = 4;
    // The number picks the rulers: 1 the first, 2 the second, 0 both. The inner form marks its
    // ruler 'i' and the outer form 'y', with 'n' for a ruler that is left out. The inner form also
    // drops the grid and both units.
    scale_options_inner(&in, 1);
    EXPECT_EQ(in.options[kScaleFirstRuler], 'i');
    EXPECT_EQ(in.options[kScaleSecondRuler], 'n');
    EXPECT_NE(in.options[kScaleGrid], 'y');
    EXPECT_EQ(in.units[0], 0);
    EXPECT_EQ(in.units[1], 0);
    // The same struct runs through these calls, so letters left from the call before must be
    // overwritten: the first ruler goes from 'i' to 'n' and then to 'y'.
    scale_options_outer(&in, 2);
    EXPECT_EQ(in.options[kScaleFirstRuler], 'n');
    EXPECT_EQ(in.options[kScaleSecondRuler], 'y');
    scale_options_outer(&in, 0);
    EXPECT_EQ(in.options[kScaleFirstRuler], 'y');
    EXPECT_EQ(in.options[kScaleSecondRuler], 'y');
    in.units[0] = 8;
    scale_options_reset_units(&in);
    EXPECT_EQ(in.units[0], 0);

    // A UV trace asked for both rulers gets the horizontal one only.
    ScaleRecorder rec;
    Region g{1, 1, 1, 1000};
    ScaleOptions both = scale_rect_options(600, 300, kOutputScreen);
    scale_options_outer(&both, 0);
    display_draw_scales(&uv, &g, &both);
    // 603 is the rectangle's width plus the ruler offset 3, the line from which ticks of a
    // vertical ruler would start.
    EXPECT_TRUE(rec.ticks(true, 603).empty());
    EXPECT_FALSE(rec.ticks(false, -3).empty());
}

TEST(DisplayScales, HzLabelsAndUnitNames) {
    SpectrumHeader h = scale_header(kDataNmr, 2, 10.0f, 0.0f, 512, 400.0f);
    Region g{1, 512, 1, 512};
    ScaleRecorder rec;
    ScaleOptions o = scale_rect_options(600, 600, kOutputScreen);
    scale_options_outer(&o, 0);
    o.units[0] = o.units[1] = kUnitHz;
    display_draw_scales(&h, &g, &o);
    bool vertical_decimals = false, horizontal_integers = false, hz_names = false;
    // Labels are sorted by place: x of 600 or more is right of the rectangle, a negative y is
    // below it. Unit names come through text_absolute, so the op tells them apart from labels.
    for (const auto& c : rec.texts()) {
        if (c.op == "abs") {
            hz_names = c.text == "Hz";
            continue;
        }
        const bool has_point = c.text.find('.') != std::string::npos;
        if (c.x >= 600) vertical_decimals = vertical_decimals || has_point;
        else if (c.y < 0) horizontal_integers = horizontal_integers || !has_point;
    }
    EXPECT_TRUE(vertical_decimals);
    EXPECT_TRUE(horizontal_integers);
    EXPECT_TRUE(hz_names);

    struct Case {
        int unit;
        char letter;
        int output;
        const char* name;  // null: no name
    };
    // The inner letter 'i' leaves out ppm but keeps m/z, the index unit is named differently on
    // each output, and the generic unit has no name.
    const Case cases[] = {
        {kUnitPpm, 'i', kOutputScreen, nullptr}, {kUnitPpm, 'y', kOutputScreen, "ppm"},
        {kUnitMz, 'i', kOutputScreen, "m/z"},    {kUnitIndex, 'y', kOutputScreen, "spectrum"},
        {kUnitIndex, 'y', kOutputPlot, "points"}, {kUnitGeneric, 'y', kOutputScreen, nullptr},
    };
    for (const Case& c : cases) {
        ScaleRecorder r;
        ScaleOptions s = scale_rect_options(600, 300, c.output);
        s.options[kScaleSecondRuler] = c.letter;
        s.units[1] = c.unit;
        Region row{1, 1, 1, 512};
        SpectrumHeader one = scale_header(kDataNmr1, 1, 10.0f, 0.0f, 512);
        display_draw_scales(&one, &row, &s);
        // A text without a digit is taken as the unit name. If there is none, the string stays
        // empty and matches the null entries of the table.
        std::string found;
        for (const auto& t : r.texts())
            if (t.text.find_first_of("0123456789") == std::string::npos) found = t.text;
        EXPECT_EQ(found, c.name ? c.name : "") << c.unit << " " << c.letter << " " << c.output;
    }
    // The screen names stand below the rectangle's right corner.
    ScaleRecorder r;
    ScaleOptions s = scale_rect_options(600, 300, kOutputScreen);
    s.options[kScaleSecondRuler] = 'y';
    s.units[1] = kUnitPpm;
    Region row{1, 1, 1, 512};
    SpectrumHeader one = scale_header(kDataNmr1, 1, 10.0f, 0.0f, 512);
    display_draw_scales(&one, &row, &s);
    const auto t = r.texts();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back().op, "abs");
    // In numbers 40 + 600 + 16 = 656 across and 30 - 24 - 3 = 3 in y, with the rectangle's own
    // offsets included.
    EXPECT_EQ(t.back().x, 40 + 600 + 2 * 8);
    EXPECT_EQ(t.back().y, 30 - 2 * 12 - 3);
}

TEST(DisplayScales, GridLinesThroughTheLabelledMajors) {
    SpectrumHeader one = scale_header(kDataNmr1, 1, 10.0f, 0.0f, 600);
    Region row{1, 1, 0, 600};
    ScaleRecorder rec;
    ScaleOptions s = scale_rect_options(600, 300, kOutputScreen);
    s.options[kScaleSecondRuler] = 'y';
    s.options[kScaleGrid] = 'y';
    display_draw_scales(&one, &row, &s);
    int dotted = 0, grid = 0;
    for (size_t i = 0; i + 1 < rec.calls.size(); ++i) {
        const auto& c = rec.calls[i];
        // Style 1 is the dotted one. Three switches for three lines mean that the style is set
        // anew for each grid line.
        if (c.op == "style" && c.x == 1) ++dotted;
        // A grid line spans the whole rectangle from y = 0 to 300. Ticks start from the ruler line
        // at -3 and are not counted.
        if (c.op == "move" && c.y == 0 && rec.calls[i + 1].op == "line" && rec.calls[i + 1].y == 300) ++grid;
    }
    EXPECT_EQ(grid, 3);
    EXPECT_EQ(dotted, 3);
    EXPECT_EQ(rec.calls.back().op, "abs");
}

TEST(DisplayScales, PlotRulersSetTheOriginAndNameTheirUnits) {
    SpectrumHeader h = scale_header(kDataNmr, 2, 10.0f, 0.0f, 512);
    Region g{1, 512, 1, 512};
    const GrRect rect{100, 200, 600, 300};
    // The plot origin is global state that the recorder does not save, so the test keeps the old
    // values and sets them again at its end.
    const int old_x = plot_device().origin_x, old_y = plot_device().origin_y;
    ScaleRecorder rec;
    plot_draw_scales_outer(&h, &g, &rect, 0);
    EXPECT_EQ(plot_device().origin_x, 100);
    EXPECT_EQ(plot_device().origin_y, 200);
    std::vector<std::string> names;
    for (const auto& t : rec.texts()) {
        EXPECT_EQ(t.target, 'p');
        if (t.text == "ppm") names.push_back(std::to_string(t.x) + "," + std::to_string(t.y));
    }
    // First axis at (trunc(1.045 w), h + 0.1 cm), second at (trunc(1.015 w), -ch - trunc(0.03 h)).
    EXPECT_EQ(names, (std::vector<std::string>{"627," + std::to_string(300 + plot_cm_to_dev_y(0.1f)),
                                               std::to_string(static_cast<int>(1.015 * 600)) + "," + std::to_string(-41 - 9)}));
    // Building this recorder empties the shared list; the names of the outer rulers were copied
    // into strings before.
    ScaleRecorder inner;
    plot_draw_scales_inner(&h, &g, &rect, 0);
    for (const auto& t : inner.texts()) EXPECT_NE(t.text, "ppm");
    EXPECT_FALSE(inner.texts().empty());
    plot_set_origin(old_x, old_y);
}

TEST(DisplayScales, CrossingRulersStandAtTheOtherAxisZero) {
    // ppm 5 .. -5 on both axes: the zero lies in the middle of the rectangle.
    SpectrumHeader h = scale_header(kDataNmr, 2, 10.0f, -5.0f, 400);
    Region g{1, 400, 1, 400};
    ScaleOptions o = scale_rect_options(400, 400, kOutputScreen);
    o.options[kScaleFirstRuler] = 'c';
    o.options[kScaleSecondRuler] = 'c';
    GrRect rect{0, 0, 400, 400};
    float fx = 0, fy = 0;
    // The expected zero pixels come from the display's own conversion instead of fixed numbers.
    // Axis 2 runs across and axis 1 upward, and with 400 points on 400 pixels both zeros should
    // lie near 200.
    window_scale_factors(&g, &rect, &fx, &fy);
    int32_t zero_x = 0, zero_y = 0;
    ASSERT_EQ(value_to_pixel(&h, &g, 2, 0, fx, 0.0f, &zero_x), 0);
    ASSERT_EQ(value_to_pixel(&h, &g, 1, 0, fy, 0.0f, &zero_y), 0);
    ASSERT_GT(zero_x, 100);
    ASSERT_LT(zero_x, 300);
    ScaleRecorder rec;
    // Each ruler stands at the zero of the other axis: the vertical one at x = zero_x, the
    // horizontal one at y = zero_y.
    display_draw_scales(&h, &g, &o);
    // Inner-side ticks from both ruler lines; the unit names are written.
    EXPECT_FALSE(rec.ticks(true, zero_x).empty());
    EXPECT_FALSE(rec.ticks(false, zero_y).empty());
    int names = 0;
    for (const auto& t : rec.texts()) names += t.text == "ppm" ? 1 : 0;
    EXPECT_EQ(names, 2);
}

class DisplayScalesGui : public vexa_test::GuiTest {};

TEST_F(DisplayScalesGui, ZeroStepIsSetAndLargeFontDrawnSmaller) {
    SpectrumHeader one = scale_header(kDataNmr1, 1, 10.0f, 0.0f, 600);
    // The drawing call is expected to fill a zero step in the caller's header with width over
    // points, 10 / 600 = 0.0167.
    one.step[0] = 0.0f;
    Region row{1, 1, 0, 600};
    const int old_class = g_draw_geometry.font_size_class;
    gr_set_font_size(2);
    {
        ScaleRecorder rec;
        ScaleOptions s = scale_rect_options(600, 300, kOutputScreen);
        s.options[kScaleSecondRuler] = 'y';
        display_draw_scales(&one, &row, &s);
        EXPECT_FLOAT_EQ(one.step[0], 10.0f / 600.0f);
        ASSERT_FALSE(rec.text_font_classes.empty());
        // The class is 2 before and after the call, yet the texts are written in class 1, so the
        // font is lowered for the drawing and then set back.
        for (int c : rec.text_font_classes) EXPECT_EQ(c, 1);
        EXPECT_EQ(rec.text_strings()[0], "7.50");
    }
    EXPECT_EQ(g_draw_geometry.font_size_class, 2);
    gr_set_font_size(old_class);
}

// A calibration of our own: m/z = 100 + 200 (point / 400)^2, whose evenly
// spaced values crowd together in points toward the high end.
double scale_root_to_value(const SpectrumHeader*, double p) { return 100.0 + 200.0 * (p / 400.0) * (p / 400.0); }
// Inverse of the function above: 150 gives 400 * sqrt(50 / 200) = 200. Values below 100 are raised
// to 0 under the root, so they map to point 0 instead of NaN.
double scale_root_to_point(const SpectrumHeader*, double v) { return 400.0 * std::sqrt(std::max(v - 100.0, 0.0) / 200.0); }
double scale_flat(const SpectrumHeader*, double) { return 100.0; }

TEST(AxisCalibrated, FourLabelledMajorsAndACrowdedBand) {
    SpectrumHeader h = scale_header(kDataMs, 1, 10.0f, 0.0f, 512);
    ScaleRecorder rec;
    const double a = scale_root_to_value(&h, 0.0), b = scale_root_to_value(&h, 400.0);
    axis_draw_calibrated(a, b, kSideDown, &h, scale_root_to_point, scale_root_to_value, 503, kOutputScreen, 1, 3);
    const auto t = rec.texts();
    ASSERT_EQ(t.size(), 4u);
    for (int i = 1; i <= 4; ++i) {
        char want[32];
        // Majors stand at whole hundreds of pixels and show the value found there. Pixel 100 is
        // point 100 * 400 / 503 = 79.5, which reads 107.9049; its eight characters move the text
        // left by 32.
        std::snprintf(want, sizeof want, "%.4f", scale_root_to_value(&h, i * 100 * 400.0 / 503));
        EXPECT_EQ(t[i - 1].text, want);
        EXPECT_EQ(t[i - 1].x, i * 100 - static_cast<int>(std::strlen(want)) * 8 / 2);
    }
    EXPECT_EQ(t[0].y, -12 - 8 - 3 - 3);
    // Minor ticks stand closer and closer toward the end; the first pixel
    // shared with the tick before ends them in a band to the end of the ruler.
    int fills = 0;
    for (const auto& c : rec.calls)
        if (c.op == "fill") {
            ++fills;
            EXPECT_EQ(c.x2, 503);
            EXPECT_EQ(c.y, -3);
            EXPECT_EQ(c.y2, 4 - 3 - 1);
        }
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(rec.calls.back().x, 503);  // the ruler line

    ScaleRecorder flat;
    // Three ways to have no usable scale: a flat value-to-point function, a flat point-to-value
    // function, and equal ends. None may draw even the ruler line.
    axis_draw_calibrated(a, b, kSideDown, &h, scale_flat, scale_root_to_value, 503, kOutputScreen, 1, 3);
    axis_draw_calibrated(a, b, kSideDown, &h, scale_root_to_point, scale_flat, 503, kOutputScreen, 1, 3);
    axis_draw_calibrated(a, a, kSideDown, &h, scale_root_to_point, scale_root_to_value, 503, kOutputScreen, 1, 3);
    EXPECT_TRUE(flat.calls.empty());
}

TEST(AxisLabels, TextAndPlacementBySide) {
    struct Case {
        double value;
        int exponent, output, mode, side;
        const char* format;
        const char* text;
        int x, y;
    };
    // The label shows value times ten to the exponent, so 0.75 with 1 reads 7.50 and 12.0 with -1
    // reads 1.20. Mode 0 rounds to whole numbers, and padding from a given format is stripped.
    // Right labels start at x, up and down labels are centred, and left ones move by their length
    // plus 4 characters on the screen or 10 on the plot: 100 - 8 * 8 = 36 against 100 - 14 * 18 =
    // -152.
    const Case cases[] = {
        {0.75, 1, kOutputScreen, 1, kSideRight, nullptr, "7.50", 100, 50},
        {-2.5, 0, kOutputScreen, 1, kSideDown, "%10.3f", "-2.500", 100 - 6 * 8 / 2, 50},
        {2.46, 2, kOutputScreen, 0, kSideDown, nullptr, "246", 100 - 3 * 8 / 2, 50},
        {12.0, -1, kOutputScreen, 1, kSideLeft, nullptr, "1.20", 100 - (4 + 4) * 8, 50},
        {12.0, -1, kOutputPlot, 1, kSideLeft, nullptr, "1.20", 100 - (4 + 10) * 18, 50},
        {5.0, 0, kOutputScreen, 0, kSideUp, nullptr, "5", 100 - 8 / 2, 50 + 3 * 12},
        {5.0, 0, kOutputPlot, 0, kSideUp, nullptr, "5", 100 - 18 / 2, 50 + 4 * 41},
        // Values that round to zero carry no sign; a small negative value does.
        {-0.001, 0, kOutputScreen, 1, kSideRight, nullptr, "0.00", 100, 50},
        {-0.00004, 0, kOutputPlot, 1, kSideRight, "%10.4f", "0.0000", 100, 50},
        {-0.01, 0, kOutputScreen, 1, kSideRight, nullptr, "-0.01", 100, 50},
        {-0.4, 0, kOutputScreen, 0, kSideRight, nullptr, "0", 100, 50},
    };
    for (const Case& c : cases) {
        ScaleRecorder rec;
        axis_draw_labels(c.value, c.exponent, c.output, c.mode, c.side, 100, 50, 8, c.format);
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0].text, c.text);
        EXPECT_EQ(rec.calls[0].x, c.x) << c.text;
        EXPECT_EQ(rec.calls[0].y, c.y) << c.text;
    }
    ScaleRecorder rec;
    // Each tick is a move and a line, so the odd entries hold the end points. Sides 1 to 4 lead
    // from (10,20) to larger x, smaller y, smaller x and larger y.
    for (int side = 1; side <= 4; ++side) axis_draw_tick(10, 20, 5, kOutputScreen, side);
    ASSERT_EQ(rec.calls.size(), 8u);
    EXPECT_EQ(rec.calls[1].x, 15);
    EXPECT_EQ(rec.calls[3].y, 15);
    EXPECT_EQ(rec.calls[5].x, 5);
    EXPECT_EQ(rec.calls[7].y, 25);
}

}  // namespace
