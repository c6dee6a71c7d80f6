// The magnifier's converters, extents and integral texts, and the 1D and 2D
// magnifiers driven by scripted pointer and key events over viewer objects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "display/cursor_lib.h"
#include "display/multi_window.h"
#include "forms/forms_fixture.h"
#include "patterns/mlist_lib.h"
#include "patterns/pattern.h"
#include "patterns/trace_lib.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

std::vector<UserPeak> magnifier_peaks(const std::vector<std::pair<float, float>>& w1_w2) {
    std::vector<UserPeak> list(w1_w2.size() + 1, UserPeak{});
    list[0].number = static_cast<std::int16_t>(w1_w2.size());
    for (std::size_t k = 0; k < w1_w2.size(); ++k) {
        list[k + 1].number = static_cast<std::int16_t>(k + 1);
        list[k + 1].w1 = w1_w2[k].first;
        list[k + 1].w2 = w1_w2[k].second;
    }
    return list;
}

TEST(MagnifierPositions, PixelsAndPointsOfPeaks) {
    const std::vector<UserPeak> peaks = magnifier_peaks({{26.0f, 51.0f}, {1.0f, 1.0f}, {40.4f, 10.6f}});
    PeakPixelList pixels;
    user_peaks_to_pixels(Region{1, 51, 1, 101}, GrRect{10, 20, 200, 100}, peaks, &pixels);
    ASSERT_EQ(pixels.count(), 3);
    // Sorted by y: the peak at w1 1 first, then w1 26 at (110, 70).
    EXPECT_EQ(pixels.first(1), 20);
    EXPECT_EQ(pixels.number(1), 2);
    EXPECT_EQ(pixels.first(2), 70);
    EXPECT_EQ(pixels.second(2), 110);
    EXPECT_EQ(pixels.number(2), 1);
    EXPECT_EQ(pixels.first(4), kPixelListEnd);

    // A region one point wide along x puts every peak at the window's x.
    user_peaks_to_pixels(Region{1, 51, 7, 7}, GrRect{10, 20, 200, 100}, peaks, &pixels);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(pixels.second(k), 10);

    PeakPointList points;
    user_peaks_to_points(peaks, &points);
    EXPECT_EQ(points.first(1), 1);
    EXPECT_EQ(points.first(2), 26);
    EXPECT_EQ(points.first(3), 40);
    EXPECT_EQ(points.second(3), 11);  // 10.6 + 0.5 truncated
    EXPECT_EQ(points.first(4), kPixelListEnd);
}

TEST(MagnifierExtents, CorrectedFor2DOnly) {
    SpectrumHeader h{};
    h.dim_code = 2;
    for (int a = 0; a < 2; ++a) {
        h.step[a] = 0.01f;
        h.width[a] = 10.0f;
    }
    struct Case {
        float in, out;
        int changed;
    };
    for (const Case& c : {Case{0.02f, 0.05f, 1}, Case{5.0f, 2.55f, 1}, Case{1.0f, 1.0f, 0}}) {
        float height = c.in, width = c.in;
        EXPECT_EQ(magnify_extents_correct(&h, &height, &width), c.changed) << c.in;
        EXPECT_NEAR(width, c.out, 1e-5f);
        EXPECT_NEAR(height, c.out, 1e-5f);
    }
    h.dim_code = 1;
    float width = 0.02f;
    EXPECT_EQ(magnify_extents_correct(&h, nullptr, &width), 0);
    EXPECT_FLOAT_EQ(width, 0.02f);
}

TEST(MagnifierIntegrals, LinesPerDataSet) {
    EXPECT_EQ(magnify_integral_lines(std::vector<double>{1234.0}),
              (std::vector<std::string>{"integral:         1234"}));
    EXPECT_EQ(magnify_integral_lines(std::vector<double>{200.0, 100.0, 0.0, 5.0}),
              (std::vector<std::string>{"integral:          200 (100.0%)", "integral:          100 ( 50.0%)",
                                        "integral:            0 (  0.0%)", "..."}));
    // An integral of 0 for data set 0 counts as 1.0.
    EXPECT_EQ(magnify_integral_lines(std::vector<double>{0.0, 2.0})[1], "integral:            2 (200.0%)");
}

// --- the loops ----------------------------------------------------------------------------

using mouse_test::MouseWindowTest;

class MagnifierLoopTest : public MouseWindowTest {
protected:
    // The tool window's own mouse handling stays off, as while a command
    // runs (the right button's release would open the object popup).
    void SetUp() override {
        MouseWindowTest::SetUp();
        rec_->button_callback = nullptr;
    }
    void key_at(int x, int y, int character) {
        move(x, y);
        queue([character](const plat::ScriptContext&) { plat::inject_char(character); });
    }
    void right_click_ends(int x, int y) {
        move(x, y);
        press(x, y, plat::kButtonRight);
        release(x, y, plat::kButtonRight);
    }
    // A 2D data set of 64 x 64 points over 8 ppm, its matrix in memory
    // (value 1000 x scale everywhere, a peak in the middle).
    void matrix_2d(ViewerObject* o, int i, double scale) {
        levels_2d(o, i, 64, 64, 500);
        auto* d = dynamic_cast<DataSet2D*>(o->data_sets[i].record.get());
        ASSERT_NE(d, nullptr);
        for (int a = 0; a < 2; ++a) {
            d->header.width[a] = 8.0f;
            d->header.step[a] = 8.0f / 64.0f;
            d->header.low_edge[a] = 0.0f;
        }
        d->matrix.assign(64 * 64, static_cast<std::int32_t>(1000 * scale));
        d->matrix[32 * 64 + 32] = static_cast<std::int32_t>(5000 * scale);
    }
};

// Two overlaid data sets read through the object's accessors; peaks
// deleted, restored and renamed; levels change only inside the run.
TEST_F(MagnifierLoopTest, TwoOverlaidDataSetsWithPeaks) {
    ViewerObject* o = add(kKind2D, 2, GrRect{100, 100, 640, 400});
    matrix_2d(o, 0, 1.0);
    matrix_2d(o, 1, 0.5);
    const ContourLevels before = *object_contour_levels(o, 0);
    // Peak 1 at the window's (420, 300): column 33, row 33 of 1..64.
    std::vector<UserPeak> peaks = magnifier_peaks({{32.5f, 32.5f}, {5.0f, 5.0f}});
    PeakPixelList pixels;
    user_peaks_to_pixels(*object_data_region(o, 0), o->data_sets[0].rect, peaks, &pixels);
    const int px = pixels.second(2), py = pixels.first(2);
    ASSERT_EQ(pixels.number(2), 1);

    key_at(px, py, 'd');
    key_at(px + 1, py, '+');
    key_at(px, py, 'd');
    key_at(px, py + 1, 'd');
    key_at(px + 2, py, 'g');
    std::vector<plat::ScriptStep> steps = forms_test::retype(2, "NH");
    steps.push_back(plat::step_click("OK"));
    plat::script_push(std::move(steps));
    key_at(px + 2, py, 'g');
    steps = forms_test::retype(2, "CH");
    steps.push_back(plat::step_click("Cancel"));
    plat::script_push(std::move(steps));
    key_at(px - 300, py, 'd');  // no peak within 8 pixels
    right_click_ends(300, 300);
    const GrRect box{500, 150, 200, 200};
    magnify_object_2d(o, &box, peaks.data());

    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(peaks[1].number, -1);  // deleted, restored, deleted again
    EXPECT_EQ(peaks[2].number, 2);
    EXPECT_STREQ(peaks[1].name, "NH");
    EXPECT_EQ(std::memcmp(object_contour_levels(o, 0), &before, sizeof before), 0);
    EXPECT_EQ(crosshair_state().active, 0);
}

TEST_F(MagnifierLoopTest, KeysWithoutPeaksAndDataSetLimit) {
    // 31 data sets: only 30 are taken; d and g do nothing without peaks.
    ViewerObject* o = add(kKind2D, 31, GrRect{100, 100, 640, 400});
    for (int i = 0; i < 31; ++i) matrix_2d(o, i, 1.0);
    key_at(400, 300, 'd');
    key_at(401, 300, 'g');
    key_at(402, 300, 'e');
    const GrRect box{500, 150, 200, 200};
    magnify_object_2d(o, &box, nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_TRUE(shown().empty());
}

TEST_F(MagnifierLoopTest, AreaSizeFormWarnsWhenItCorrects) {
    SpectrumHeader h{};
    h.dim_code = 2;
    for (int a = 0; a < 2; ++a) {
        h.step[a] = 0.01f;
        h.width[a] = 10.0f;
    }
    float height = 1.0f, width = 0.02f;
    plat::script_push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_NE(magnify_area_size(&h, &height, &width), 0);
    EXPECT_NEAR(width, 0.05f, 1e-5f);
    EXPECT_FLOAT_EQ(height, 1.0f);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, kMagnifyAreaCorrected);
}

TEST_F(MagnifierLoopTest, TracesScaleWithKeysButtonsAndWheel) {
    ViewerObject* o = add(kKind1D, 2);
    trace_1d(o, 0, 1000, 1, 1000);
    trace_1d(o, 1, 1000, 1, 1000);
    key_at(300, 300, '+');
    key_at(301, 300, '+');
    key_at(302, 300, '-');
    move(303, 300);
    queue([this](const plat::ScriptContext&) { plat::inject_wheel_at(area_, 303, height_ - 300, 120); });
    right_click_ends(304, 300);
    const GrRect box{400, 150, 200, 150};
    magnify_object_1d(o, &box, nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(trace(o, i).scale, 8.0f / 1.05f / 1.05f, 1e-4f) << i;
        EXPECT_EQ(trace(o, i).first, 1);
        EXPECT_EQ(trace(o, i).last, 1000);
    }
}

TEST_F(MagnifierLoopTest, NarrowWidthStartsAtFivePoints) {
    ViewerObject* o = add(kKind1D, 1);
    trace_1d(o, 0, 1000, 1, 1000);
    const float step = object_data_header(o, 0)->step[0];
    for (const auto& [in, out] : {std::pair{2.0f, 5.0f}, std::pair{3.0f, 3.0f}}) {
        key_at(300, 300, 'e');
        MagnifyDataSet s;
        s.header = object_data_header(o, 0);
        s.region = *object_data_region(o, 0);
        s.rect = o->rect;
        s.trace = object_1d_data(o, 0);
        MagnifyOptions options;
        options.width = in * step;
        magnify_traces_1d(o->rect, GrRect{400, 150, 200, 150}, std::span<MagnifyDataSet>(&s, 1), options);
        EXPECT_NEAR(options.width / step, out, 1e-3f);
    }
}

TEST_F(MagnifierLoopTest, OnePeakRenamedIn1D) {
    ViewerObject* o = add(kKind1D, 1);
    trace_1d(o, 0, 1000, 1, 1000);
    // Point 500 lies at x 100 + 499 x 600 / 999.
    std::vector<UserPeak> peaks = magnifier_peaks({{0.0f, 500.0f}});
    key_at(400, 300, 'g');
    std::vector<plat::ScriptStep> steps = forms_test::retype(2, "C=O");
    steps.push_back(plat::step_click("OK"));
    plat::script_push(std::move(steps));
    key_at(420, 300, 'g');  // 20 pixels away: nothing
    right_click_ends(300, 300);
    const GrRect box{400, 150, 200, 150};
    magnify_object_1d(o, &box, peaks.data());
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_STREQ(peaks[1].name, "C=O");
}

// --- texts, levels and the symmetric box of the 2D magnifier ------------------------------

class MagnifierTextTest : public MagnifierLoopTest {
protected:
    static constexpr GrRect kBox{500, 150, 200, 200};

    // n flat 2D data sets (1000 in set 0, 500 in the others) in one colour.
    ViewerObject* flat_sets(int n, int level = 500) {
        ViewerObject* o = add(kKind2D, n, GrRect{100, 100, 640, 400});
        for (int i = 0; i < n; ++i) {
            matrix_2d(o, i, i == 0 ? 1.0 : 0.5);
            auto* d = dynamic_cast<DataSet2D*>(o->data_sets[i].record.get());
            std::fill(d->matrix.begin(), d->matrix.end(), i == 0 ? 1000 : 500);
            for (int k = 0; k < 3; ++k) {
                d->levels.words[1 + k] = level * (k + 1);
                d->levels.words[9 + k] = -level * (k + 1);
            }
            for (std::int32_t& c : d->colours.words) c = gr_foreground_colour();
        }
        return o;
    }
    // True when text drawn again at (x, y) leaves the window as it is.
    bool text_shown(const std::string& text, int x, int y) {
        const plat::Surface before = shot();
        gr_set_colour(gr_foreground_colour());
        gr_text(text.c_str(), x, y);
        gr_flush();
        return shot().pixels == before.pixels;
    }
    bool line_shown(const GrRect& box, int line, const std::string& text) {
        return text_shown(text, box.x + g_draw_geometry.char_width,
                          box.y + box.h - (line + 1) * g_draw_geometry.row_height);
    }
    bool lowest_shown(const GrRect& box, int lowest) {
        return text_shown("lowest = " + std::to_string(lowest), box.x + g_draw_geometry.char_width,
                          box.y + g_draw_geometry.char_height / 2);
    }
    // Non-blank pixels of a rectangle (y up) of the window.
    int marked_pixels(const GrRect& r) {
        const plat::Surface s = shot();
        const std::uint32_t blank = s.get(1, 1);
        int n = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) n += s.get(x, height_ - 1 - y) != blank ? 1 : 0;
        return n;
    }
};

// Every line is drawn from the first pass on, at any pointer position: the
// area of 5 x 5 points holds 25 x 1000 in set 0 and 25 x 500 elsewhere.
TEST_F(MagnifierTextTest, IntegralLinesAtEveryPointerPosition) {
    const std::string full = "integral:        25000 (100.0%)", half = "integral:        12500 ( 50.0%)";
    const std::string zero = "integral:            0 (  0.0%)";
    struct Case {
        int sets, box_w, x, y;
        std::vector<std::string> lines;
        bool shown;
    };
    const std::vector<Case> cases = {
        {2, 200, 200, 150, {full, half}, true},
        {2, 200, 700, 450, {full, half}, true},
        {2, 200, 420, 300, {full, half}, true},
        {1, 200, 300, 300, {"integral:        25000"}, true},
        {4, 200, 300, 300, {full, half, half, "..."}, true},
        {2, 200, 102, 102, {zero, zero}, true},   // area partly outside
        {2, 160, 300, 300, {full, half}, false},  // a box of 20 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sets << " sets, box " << c.box_w << " at " << c.x << "," << c.y);
        ViewerObject* o = flat_sets(c.sets);
        key_at(c.x, c.y, 'e');
        const GrRect box{kBox.x, kBox.y, c.box_w, kBox.h};
        magnify_object_2d(o, &box, nullptr);
        EXPECT_EQ(plat::script_steps_left(), 0u);
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(line_shown(box, static_cast<int>(i), c.lines[i]), c.shown) << c.lines[i];
    }
}

// An area of more than 262,144 values is not read: its integral reads 0.
TEST_F(MagnifierTextTest, OversizedAreaIsNotRead) {
    ViewerObject* o = add(kKind2D, 1, GrRect{100, 100, 640, 400});
    levels_2d(o, 0, 600, 600, 500);
    auto* d = dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
    d->matrix.assign(600 * 600, 7);
    for (int a = 0; a < 2; ++a) d->header.step[a] = 0.01f;
    for (std::int32_t& c : d->colours.words) c = gr_foreground_colour();
    struct Case {
        float extent;  // ppm along both axes
        std::string line;
    };
    // Half extents of 255 points: 512 x 2 x 256 = 262,144 values; 256: above.
    for (const Case& c : {Case{5.11f, "integral:      1827847"}, Case{5.13f, "integral:            0"}}) {
        SCOPED_TRACE(c.extent);
        MagnifyDataSet s;
        s.header = &d->header;
        s.region = d->region;
        s.rect = o->rect;
        s.levels = d->levels;
        s.colours = d->colours;
        s.matrix = d->matrix.data();
        MagnifyOptions options;
        options.height = options.width = c.extent;
        key_at(420, 300, 'e');
        magnify_contours_2d(o->rect, kBox, std::span<MagnifyDataSet>(&s, 1), options);
        EXPECT_TRUE(line_shown(kBox, 0, c.line));
    }
}

// "+" and "-" stop at the level limits and refresh the lowest level; "l"
// edits the run's copies.
TEST_F(MagnifierTextTest, LevelKeysLimitsAndCopiedLevels) {
    struct Case {
        int level;
        std::vector<int> keys;
        int lowest;
    };
    const std::vector<Case> cases = {
        {1000, {'+'}, 1030},
        {1000, {'-'}, 970},
        {36, {'-'}, 36},                // within 100 of 0: unchanged
        {350000000, {'+'}, 350000000},  // 3 x 1.03 x 350,000,000 passes 1,073,741,824
        {340000000, {'+'}, 350200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        ViewerObject* o = flat_sets(1, c.level);
        const ContourLevels before = *object_contour_levels(o, 0);
        for (int k : c.keys) key_at(420, 300, k);
        key_at(421, 300, 'e');
        magnify_object_2d(o, &kBox, nullptr);
        EXPECT_EQ(plat::script_steps_left(), 0u);
        EXPECT_TRUE(lowest_shown(kBox, c.lowest));
        EXPECT_EQ(std::memcmp(object_contour_levels(o, 0), &before, sizeof before), 0);
    }

    ViewerObject* o = flat_sets(1, 1000);
    const ContourLevels before = *object_contour_levels(o, 0);
    key_at(420, 300, 'l');
    plat::script_push({forms_test::set_text(0, "300"), plat::step_click("OK")});
    key_at(421, 300, '+');
    key_at(422, 300, 'e');
    magnify_object_2d(o, &kBox, nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_TRUE(lowest_shown(kBox, 309));
    EXPECT_EQ(std::memcmp(object_contour_levels(o, 0), &before, sizeof before), 0);
}

// "s" draws the mirrored area left of the box, "o" puts both into the box.
TEST_F(MagnifierTextTest, SymmetricBoxAndOverlay) {
    const GrRect mirror{kBox.x - kBox.w + 1, kBox.y + 1, kBox.w - 2, kBox.h - 2};
    struct Case {
        std::vector<int> keys;
        bool mirror_drawn;
    };
    const std::vector<Case> cases = {
        {{}, false}, {{'s'}, true}, {{'s', 'o'}, false}, {{'s', 'o', 'o'}, true}, {{'s', 's'}, false},
        {{'o'}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.size());
        ViewerObject* o = flat_sets(1);
        gr_clear_rect(&mirror);
        gr_flush();
        for (int k : c.keys) key_at(420, 300, k);
        // What the next pass draws beside the box.
        queue([&mirror](const plat::ScriptContext&) {
            gr_clear_rect(&mirror);
            gr_flush();
        });
        key_at(425, 300, 'e');
        magnify_object_2d(o, &kBox, nullptr);
        EXPECT_EQ(plat::script_steps_left(), 0u);
        EXPECT_EQ(marked_pixels(mirror) > 0, c.mirror_drawn);
    }
}

// The object's patterns are drawn over the magnified area.
TEST_F(MagnifierTextTest, PatternsOverTheArea) {
    PatternPtr pattern(pattern_new(nullptr));
    ASSERT_NE(pattern, nullptr);
    // A box of 0.2 ppm around 4 ppm on both axes: the point under (420, 300).
    const float item[4] = {4.1f, 3.9f, 4.1f, 3.9f};
    ASSERT_NE(pattern_add_item(pattern.get(), item, "x"), nullptr);
    std::vector<int> marked;
    for (const bool with_pattern : {false, true}) {
        ViewerObject* o = flat_sets(1);
        if (with_pattern) o->patterns.push_back(pattern.get());
        key_at(420, 300, 'e');
        magnify_object_2d(o, &kBox, nullptr);
        EXPECT_EQ(plat::script_steps_left(), 0u);
        marked.push_back(marked_pixels(GrRect{kBox.x + 1, kBox.y + 1, kBox.w - 2, kBox.h - 2}));
        o->patterns.clear();
    }
    EXPECT_GT(marked[1], marked[0]);
}

// The text of the newest short-help popup.
std::string magnifier_help_text() {
    std::string text;
    for (plat::Window w : plat::toplevel_windows())
        if (plat::window_class_name(w) == "ShortHelpWindow") text = plat::window_text(plat::window_children(w).at(0));
    return text;
}

// The help of the mode names the peak keys only with a peak list, the
// symmetric box only for one data set read from file.
TEST_F(MagnifierTextTest, ShortHelpOfTheMode) {
    struct Case {
        bool two_d, peaks;
        bool give_name;
    };
    for (const Case& c : {Case{false, false, false}, Case{false, true, true}, Case{true, false, false},
                          Case{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << (c.two_d ? "2D" : "1D") << (c.peaks ? " with peaks" : ""));
        std::vector<UserPeak> peaks = magnifier_peaks({{20.0f, 500.0f}});
        ViewerObject* o = c.two_d ? flat_sets(1) : add(kKind1D, 1);
        if (!c.two_d) trace_1d(o, 0, 1000, 1, 1000);
        std::vector<std::string> seen;
        auto look = [&seen](const plat::ScriptContext&) { seen.push_back(magnifier_help_text()); };
        move(420, 300);
        queue(look);
        key_at(423, 300, 'e');
        if (c.two_d) magnify_object_2d(o, &kBox, c.peaks ? peaks.data() : nullptr);
        else magnify_object_1d(o, &kBox, c.peaks ? peaks.data() : nullptr);
        EXPECT_EQ(plat::script_steps_left(), 0u);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NE(seen[0].find(c.two_d ? "levels up" : "scale up"), std::string::npos) << seen[0];
        EXPECT_EQ(seen[0].find("g : give peak name") != std::string::npos, c.give_name) << seen[0];
        EXPECT_EQ(seen[0].find("s : sym. area"), std::string::npos);  // data in memory
        EXPECT_EQ(magnifier_help_text(), "");  // closed at the end
    }
}

// --- intensities ------------------------------------------------------------------------------

TEST(CursorIntensities, PointUnderThePointer) {
    // 1D with 2 pixels per point from point 1.
    const Region region{1, 1, 1, 300};
    const GrRect rect{100, 100, 600, 400};
    int row = 0, column = 0;
    intensity_point_at(region, rect, 100, 100, &row, &column);
    EXPECT_EQ(column, 1);
    intensity_point_at(region, rect, 101, 100, &row, &column);
    EXPECT_EQ(column, 2);
    // Rows are truncated.
    intensity_point_at(Region{1, 100, 1, 300}, rect, 100, 107, &row, &column);
    EXPECT_EQ(row, 2);
}

TEST_F(MagnifierLoopTest, IntensitiesOfTwoDataSetsInTheStatusLine) {
    ViewerObject* o = add(kKind1D, 2);
    trace_1d(o, 0, 300, 1, 300);
    trace_1d(o, 1, 300, 1, 300);
    for (int k = 0; k < 300; ++k) object_data_points(o, 1)[k] = -k;
    SpectrumHeader* headers[2] = {object_data_header(o, 0), object_data_header(o, 1)};
    const Region* regions[2] = {object_data_region(o, 0), object_data_region(o, 1)};
    const GrRect* rects[2] = {&o->rect, &o->rect};
    const std::int32_t* points[2] = {object_data_points(o, 0), object_data_points(o, 1)};
    move(110, 300);  // column 1 + trunc(10 / 2 + 0.5) = 6
    key_at(110, 300, 'e');
    show_intensities_at_cursor(headers, regions, rects, points, 2, -1);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(crosshair_state().active, 0);

    // The read-out and both values, in data-set order, stay in the box.
    GrRect status{};
    window_status_line_rect(&o->rect, &status, kIntensityStatusChars * g_draw_geometry.char_width);
    const plat::Surface after = shot();
    float yo = 0, xo = 0, ys = 0, xs = 0;
    display_axis_transform(headers[0], regions[0], rects[0], &yo, &xo, &ys, &xs);
    char readout[160];
    cursor_text_full(headers[0], readout, sizeof readout, xo - 10 * xs, yo - 200 * ys, nullptr);
    const std::string text = std::string(readout) + " I= 5000 I= -5";
    window_text_box(&status, text.c_str(), gr_foreground_colour());
    EXPECT_EQ(shot().pixels, after.pixels);
}

}  // namespace
