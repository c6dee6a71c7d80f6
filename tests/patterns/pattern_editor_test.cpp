// The interactive pattern box editor driven by scripted pointer, key and
// form events, and its split and combine of boxes.
#include "patterns/pattern_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "forms/forms_fixture.h"
#include "patterns/pattern.h"
#include "toolkit/settings_store.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using mouse_test::MouseWindowTest;

struct Box {
    float w1_high, w1_low, w2_high, w2_low;
};

Box box_of(const Pattern& p, int k) {
    const PatternItem& it = p.items[static_cast<std::size_t>(k)];
    return Box{it.w1_high, it.w1_low, it.w2_high, it.w2_low};
}

void expect_box(const Pattern& p, int k, Box b, const std::string& what = "") {
    ASSERT_LT(k, p.count) << what;
    const Box got = box_of(p, k);
    EXPECT_NEAR(got.w1_high, b.w1_high, 1e-4f) << what << " box " << k;
    EXPECT_NEAR(got.w1_low, b.w1_low, 1e-4f) << what << " box " << k;
    EXPECT_NEAR(got.w2_high, b.w2_high, 1e-4f) << what << " box " << k;
    EXPECT_NEAR(got.w2_low, b.w2_low, 1e-4f) << what << " box " << k;
}

PatternPtr pattern_with(std::initializer_list<Box> boxes, const char* name = "") {
    PatternPtr p(pattern_new(nullptr));
    for (const Box& b : boxes) {
        const float c[4] = {b.w1_high, b.w1_low, b.w2_high, b.w2_low};
        pattern_add_item(p.get(), std::span<const float>(c, 4), name);
    }
    p->modified = 0;
    return p;
}

class PatternEditorTest : public MouseWindowTest {
protected:
    static constexpr GrRect kRect{100, 100, 400, 200};

    void SetUp() override {
        MouseWindowTest::SetUp();
        rec_->button_callback = nullptr;
        const GrRect all{0, 0, g_draw_geometry.width, g_draw_geometry.height};
        ASSERT_EQ(gr_pixmap_create(&all, 0), 0);
    }
    // A 2D object of 400 rows (60 - 0.1 x row ppm) and 800 columns
    // (8 - 0.01 x column ppm) showing rows 1..201 and columns 1..401 over
    // kRect: one pixel per point, pixel x = column + 99, y = row + 99.
    ViewerObject* object_2d() {
        ViewerObject* o = add(kKind2D, 1, kRect);
        levels_2d(o, 0, 400, 800, 500);
        SpectrumHeader* h = object_data_header(o, 0);
        h->width[0] = 40.0f;
        h->low_edge[0] = 20.0f;
        h->width[1] = 8.0f;
        h->low_edge[1] = 0.0f;
        *object_data_region(o, 0) = Region{1, 201, 1, 401};
        return o;
    }
    // A 1D object of 1000 points (10 - 0.01 x point ppm) showing points
    // 1..401 over kRect: pixel x = point + 99.
    ViewerObject* object_1d() {
        ViewerObject* o = add(kKind1D, 1, kRect);
        trace_1d(o, 0, 1000, 1, 401);
        return o;
    }
    static int x_of_column(int col) { return col + 99; }
    static int y_of_row(int row) { return row + 99; }
    // Pixel of a 2D ppm position.
    static int x_2d(float w2) { return x_of_column(static_cast<int>((8.0f - w2) / 0.01f + 0.5f)); }
    static int y_2d(float w1) { return y_of_row(static_cast<int>((60.0f - w1) / 0.1f + 0.5f)); }
    static int x_1d(float w2) { return x_of_column(static_cast<int>((10.0f - w2) / 0.01f + 0.5f)); }

    void key_at(int x, int y, int character) {
        move(x, y);
        queue([character](const plat::ScriptContext&) { plat::inject_char(character); });
    }
    void end_editor() {
        press(200, 200, plat::kButtonRight);
        release(200, 200, plat::kButtonRight);
    }
    Pattern* run(ViewerObject* o, Pattern* p) {
        o->patterns.push_back(p);
        end_editor();
        Pattern* result = pattern_box_editor(rec_, o, 0, p);
        EXPECT_EQ(plat::script_steps_left(), 0u);
        std::erase(o->patterns, p);
        return result;
    }
};

// Keys on the box under the cursor, one editor run per case.
TEST_F(PatternEditorTest, KeysOnTheBoxUnderTheCursor) {
    struct Case {
        std::vector<int> keys;
        Box want;
        int count;
    };
    const Box start{50.0f, 45.0f, 6.0f, 5.5f};
    const std::vector<Case> cases = {
        {{'W'}, {50.0f, 45.0f, 6.025f, 5.475f}, 1},
        {{'W', 'w'}, start, 1},
        {{'H'}, {50.25f, 44.75f, 6.0f, 5.5f}, 1},
        {{'+'}, {50.25f, 44.75f, 6.025f, 5.475f}, 1},
        {{'-', '+'}, start, 1},
        {{kEventLeft}, {50.0f, 45.0f, 6.01f, 5.51f}, 1},
        {{kEventRight}, {50.0f, 45.0f, 5.99f, 5.49f}, 1},
        {{kEventUp}, {49.9f, 44.9f, 6.0f, 5.5f}, 1},
        {{kEventDown}, {50.1f, 45.1f, 6.0f, 5.5f}, 1},
        {{'t'}, {6.0f, 5.5f, 50.0f, 45.0f}, 1},
        {{'d'}, start, 0},
        {{kEditorPaste}, start, 1},  // nothing copied yet
    };
    ViewerObject* o = object_2d();
    for (const Case& c : cases) {
        PatternPtr p = pattern_with({start});
        for (int k : c.keys) key_at(x_2d(5.75f), y_2d(47.5f), k);
        ASSERT_EQ(run(o, p.get()), p.get());
        ASSERT_EQ(p->count, c.count) << c.keys.front();
        if (c.count > 0) expect_box(*p, 0, c.want, std::to_string(c.keys.front()));
        EXPECT_EQ(p->modified, 1);
    }
    // Outside every box a key changes nothing.
    PatternPtr p = pattern_with({start});
    key_at(x_2d(7.0f), y_2d(55.0f), 'W');
    key_at(x_2d(7.0f), y_2d(55.0f), 'd');
    run(o, p.get());
    ASSERT_EQ(p->count, 1);
    expect_box(*p, 0, start);
}

TEST_F(PatternEditorTest, CopyCutPasteAlignAndTypedBox) {
    ViewerObject* o = object_2d();
    PatternPtr p = pattern_with({{44.0f, 40.0f, 5.2f, 5.0f}, {58.0f, 53.0f, 7.5f, 6.5f}});
    key_at(x_2d(5.1f), y_2d(42.0f), kEditorCopy);
    key_at(x_2d(6.0f), y_2d(50.0f), kEditorPaste);
    key_at(x_2d(7.0f), y_2d(55.5f), kEditorCut);  // copies 2.5 x 0.5, deletes box 1
    key_at(x_2d(4.5f), y_2d(45.0f), kEditorPaste);
    run(o, p.get());
    ASSERT_EQ(p->count, 3);
    expect_box(*p, 1, {52.0f, 48.0f, 6.1f, 5.9f});
    expect_box(*p, 2, {47.5f, 42.5f, 5.0f, 4.0f});
    EXPECT_STREQ(p->items[1].name, "");

    // "1" and "2" copy the first box's column and row range to the others.
    PatternPtr q = pattern_with({{44.0f, 40.0f, 5.2f, 5.0f}, {58.0f, 53.0f, 7.5f, 6.5f}});
    key_at(200, 200, '1');
    key_at(200, 200, '2');
    run(o, q.get());
    expect_box(*q, 1, {44.0f, 40.0f, 5.2f, 5.0f});

    // "x": left, right, bottom, top and the name typed in the form.
    PatternPtr r = pattern_with({});
    key_at(200, 200, 'x');
    plat::script_push({forms_test::set_text(1, "3.5"), forms_test::set_text(4, "3.0"), forms_test::set_text(7, "45"),
                       forms_test::set_text(10, "40"), forms_test::set_text(13, "CH2"), plat::step_click("OK")});
    run(o, r.get());
    ASSERT_EQ(r->count, 1);
    expect_box(*r, 0, {45.0f, 40.0f, 3.5f, 3.0f});
    EXPECT_STREQ(r->items[0].name, "CH2");
}

// "e" names the box and shows the area names, "n" switches them; the
// middle button and the left button with Ctrl delete the box.
TEST_F(PatternEditorTest, NamesAndDeletionByButtons) {
    ViewerObject* o = object_2d();
    PatternPtr p = pattern_with({{50.0f, 45.0f, 6.0f, 5.5f}, {58.0f, 53.0f, 7.5f, 6.5f}, {44.0f, 41.0f, 5.0f, 4.5f}});
    std::vector<int> names_shown;
    const auto note_names = [&] {
        queue([&](const plat::ScriptContext&) { names_shown.push_back(o->pattern_options.show_area_names); });
    };
    key_at(x_2d(5.75f), y_2d(47.5f), 'e');
    plat::script_push(forms_test::retype(2, "HSQC1"));
    plat::script_push(plat::step_click("OK"));
    note_names();
    key_at(x_2d(5.75f), y_2d(47.5f), 'n');
    note_names();
    move(x_2d(7.0f), y_2d(55.0f));
    press(x_2d(7.0f), y_2d(55.0f), plat::kButtonMiddle);
    release(x_2d(7.0f), y_2d(55.0f), plat::kButtonMiddle);
    move(x_2d(4.75f), y_2d(42.5f));
    queue([this](const plat::ScriptContext&) {
        plat::inject_button_at(area_, x_2d(4.75f), height_ - y_2d(42.5f), plat::kButtonLeft, true, plat::kStateControl);
    });
    queue([this](const plat::ScriptContext&) {
        plat::inject_button_at(area_, x_2d(4.75f), height_ - y_2d(42.5f), plat::kButtonLeft, false, plat::kStateControl);
    });
    run(o, p.get());
    ASSERT_EQ(p->count, 1);
    EXPECT_STREQ(p->items[0].name, "HSQC1");
    EXPECT_EQ(names_shown, (std::vector<int>{1, 0}));
    EXPECT_EQ(o->pattern_options.show_area_names, 0);  // restored at the end
}

TEST_F(PatternEditorTest, DraggedBoxesAndTheirMessages) {
    ViewerObject* o = object_2d();
    PatternPtr p = pattern_with({});
    // Rows 100-120, columns 200-260 (the band's fixed corner lies two
    // pixels left of and below the press).
    drag(x_of_column(200) + 2, y_of_row(100) + 2, {{x_of_column(230), y_of_row(110)}, {x_of_column(260), y_of_row(120)}});
    // No width: nothing added.
    drag(x_of_column(300) + 2, y_of_row(50), {{x_of_column(300), y_of_row(80)}});
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    run(o, p.get());
    ASSERT_EQ(p->count, 1);
    expect_box(*p, 0, {50.0f, 48.0f, 6.0f, 5.4f});
    EXPECT_STREQ(p->items[0].name, "");
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, kPatternWidthTooSmall);
    // Two pixels per row: a box one pixel high has one row.
    *object_data_region(o, 0) = Region{1, 101, 1, 401};
    drag(x_of_column(300) + 2, 201, {{x_of_column(350), 200}});
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    run(o, p.get());
    EXPECT_EQ(p->count, 1);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].text, kPatternHeightTooSmall);

    // On 1D the row pair is the column pair.
    ViewerObject* one = object_1d();
    PatternPtr q = pattern_with({});
    drag(x_of_column(200) + 2, 202, {{x_of_column(250), 250}});
    run(one, q.get());
    ASSERT_EQ(q->count, 1);
    expect_box(*q, 0, {8.0f, 7.5f, 8.0f, 7.5f});
}

TEST_F(PatternEditorTest, OptionsRestoredAndRefusedState) {
    ViewerObject* o = object_1d();
    o->pattern_options.show_area_names = 1;
    o->pattern_options.filled_boxes = 1;
    o->pattern_options.highlight = 1;
    o->pattern_options.colours[3] = 17;
    const ObjectPatternOptions before = o->pattern_options;
    PatternPtr p = pattern_with({{7.5f, 7.0f, 7.5f, 7.0f}});
    ObjectPatternOptions during{};
    move(x_1d(7.25f), 200);
    queue([&](const plat::ScriptContext&) { during = o->pattern_options; });
    key_at(x_1d(7.25f), 200, 'W');
    run(o, p.get());
    EXPECT_EQ(during.show_as_peak, 1);
    EXPECT_EQ(during.editing_drawing, 1);
    EXPECT_EQ(during.staggered, 1);
    EXPECT_EQ(during.show_area_names, 0);
    EXPECT_EQ(during.filled_boxes, 0);
    EXPECT_EQ(during.highlight, 0);
    EXPECT_EQ(during.data_movement_drawing, 0);
    EXPECT_EQ(std::memcmp(&o->pattern_options, &before, sizeof before), 0);
    // Only the column range decides on 1D: W widened the box.
    expect_box(*p, 0, {7.5f, 7.0f, 7.525f, 6.975f});
    EXPECT_EQ(s().command_state, 0);

    // ESC ends the editor as the right button does.
    o->patterns.push_back(p.get());
    p->modified = 0;
    key_at(200, 200, kEventEscape);
    EXPECT_EQ(pattern_box_editor(rec_, o, 0, p.get()), p.get());
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(p->modified, 1);
    std::erase(o->patterns, p.get());

    // Another interactive command holds the state: nothing changes.
    s().command_state = kCommandInteractive2;
    p->modified = 0;
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(pattern_box_editor(rec_, o, 0, p.get()), nullptr);
    EXPECT_EQ(p->modified, 0);
    EXPECT_EQ(s().command_state, kCommandInteractive2);
    s().command_state = 0;
}

TEST_F(PatternEditorTest, SplitGrids) {
    ViewerObject* one = object_1d();  // 0.01 ppm per point
    SpectrumHeader* h1 = object_data_header(one, 0);
    // 0.001 ppm per point from 8.0 to 7.0 ppm.
    h1->width[0] = h1->width[1] = 1.0f;
    h1->low_edge[0] = h1->low_edge[1] = 7.0f;
    struct Case {
        float high;
        int treatment;
        int boxes;
        float last_low;
    };
    for (const Case& c : {Case{7.5f, 0, 5, 7.0f}, Case{7.5f, 1, 6, 6.9f}, Case{7.5f, 2, 5, 7.0f},
                          Case{7.53f, 0, 5, 7.03f}, Case{7.53f, 1, 6, 6.93f}, Case{7.53f, 2, 6, 6.93f}}) {
        PatternPtr p = pattern_with({{c.high, 7.0f, c.high, 7.0f}});
        EXPECT_EQ(pattern_split_item(h1, p.get(), 0, 1, 0, 0, 0.0f, 0.1f, c.treatment), c.boxes) << c.high;
        ASSERT_EQ(p->count, c.boxes);
        expect_box(*p, 0, {c.high, c.high, c.high, c.high - 0.1f});
        EXPECT_NEAR(p->items[static_cast<std::size_t>(c.boxes - 1)].w2_low, c.last_low, 1e-4f);
    }

    // 2D by number, 2 x 3, row by row from the high ends.
    ViewerObject* two = object_2d();
    SpectrumHeader* h2 = object_data_header(two, 0);
    PatternPtr q = pattern_with({{45.0f, 40.0f, 3.6f, 3.0f}});
    EXPECT_EQ(pattern_split_item(h2, q.get(), 0, 0, 2, 3, 0.0f, 0.0f, 0), 6);
    ASSERT_EQ(q->count, 6);
    expect_box(*q, 0, {45.0f, 42.5f, 3.6f, 3.4f});
    expect_box(*q, 1, {45.0f, 42.5f, 3.4f, 3.2f});
    expect_box(*q, 5, {42.5f, 40.0f, 3.2f, 3.0f});

    // Too small boxes (0.1 ppm rows: 10 rows of 1 ppm), counts below 1 and
    // sizes of 0 are refused and the box stays.
    for (const auto& [rows, cols, by_size, size] : {std::tuple{10, 1, 0, 0.0f}, std::tuple{2, 0, 0, 0.0f},
                                                     std::tuple{0, 0, 1, 0.0f}}) {
        PatternPtr r = pattern_with({{41.0f, 40.0f, 3.6f, 3.0f}});
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        EXPECT_EQ(pattern_split_item(h2, r.get(), 0, by_size, rows, cols, size, size, 0), 0);
        ASSERT_EQ(r->count, 1);
        expect_box(*r, 0, {41.0f, 40.0f, 3.6f, 3.0f});
        EXPECT_EQ(shown().back().text, kPatternSplitTooSmall);
    }
}

// "s" reads "pattern_devide" into the form and saves it after OK; Cancel
// changes nothing.
TEST_F(PatternEditorTest, SplitKeyUsesTheSettings) {
    ViewerObject* o = object_2d();
    ASSERT_EQ(settings_save("pattern_devide", "%d %d %d %f %f %d", 0, 2, 3, 0.01f, 0.1f, 0), 0);
    PatternPtr p = pattern_with({{45.0f, 41.0f, 5.6f, 5.0f}});
    key_at(x_2d(5.3f), y_2d(43.0f), 's');
    plat::script_push(plat::step_click("Cancel"));
    key_at(x_2d(5.3f), y_2d(43.0f), 's');
    plat::script_push(plat::step_click("OK"));
    run(o, p.get());
    EXPECT_EQ(p->count, 6);
    int mode = -1, rows = 0, cols = 0, end = -1;
    float s2 = 0, s1 = 0;
    ASSERT_EQ(settings_load("pattern_devide", "%d %d %d %f %f %d", &mode, &rows, &cols, &s2, &s1, &end), 0);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cols, 3);
}

TEST_F(PatternEditorTest, CombineTouchingBoxes) {
    PatternPtr p = pattern_with({{45.0f, 40.0f, 3.6f, 3.4f}, {44.0f, 41.0f, 3.2f, 3.0f}, {30.0f, 25.0f, 7.0f, 6.0f}},
                                "n");
    // The rectangle touches box 0 at its edge 3.4 and overlaps box 1.
    EXPECT_EQ(pattern_combine_in_box(p.get(), 43.0f, 42.0f, 3.4f, 3.1f, 2), 2);
    ASSERT_EQ(p->count, 2);
    expect_box(*p, 0, {30.0f, 25.0f, 7.0f, 6.0f});
    expect_box(*p, 1, {45.0f, 40.0f, 3.6f, 3.0f});
    EXPECT_STREQ(p->items[1].name, "");
    EXPECT_EQ(pattern_combine_in_box(p.get(), 10.0f, 5.0f, 1.0f, 0.5f, 2), 0);
    EXPECT_EQ(p->count, 2);

    // Through the key: a drag over the first two boxes.
    ViewerObject* o = object_2d();
    PatternPtr q = pattern_with({{45.0f, 41.0f, 5.6f, 5.4f}, {44.0f, 42.0f, 5.2f, 5.0f}, {58.0f, 55.0f, 7.5f, 7.0f}});
    key_at(200, 200, 'c');
    drag(x_2d(5.5f) + 2, y_2d(43.5f) + 2, {{x_2d(5.1f), y_2d(42.5f)}});
    run(o, q.get());
    ASSERT_EQ(q->count, 2);
    expect_box(*q, 1, {45.0f, 41.0f, 5.6f, 5.0f});
}

}  // namespace
