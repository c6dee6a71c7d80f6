// Patterns displayed on viewer objects: the list and its colours, the zoom
// to the patterns, stale and cleared lists, and the overlay drawing hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/pattern.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_misc.h"
#include "viewer/model/Viewer_objects.h"
#include "patterns/patterns_register.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

// SI 1024, width 10 ppm, low edge 0 on both axes, reduced to 64 x 64.
void display_header_2d(SpectrumHeader* h) {
    *h = SpectrumHeader{};
    // Set after the whole header is reset, so nothing from the object's creation remains. The zoom
    // tests rely on the axis: 102.4 points per ppm, with point 1 at the 10 ppm end.
    h->DataTypeCode = kDataNmr;
    h->dim_code = 2;
    for (int a = 0; a < 2; ++a) {
        h->SI[a] = 1024;
        h->SF[a] = 400.0f;
        h->width[a] = 10.0f;
        h->low_edge[a] = 0.0f;
        h->step[a] = 10.0f / 1024.0f;
        h->reduced_size[a] = 64;
    }
}

// A pattern of boxes {w1 high, w1 low, w2 high, w2 low}, every item in colour.
Pattern* display_pattern(const char* name, std::vector<std::vector<float>> boxes, int colour = 0) {
    // The item count goes into the template, so pattern_new makes the items and the loop only
    // fills them by index. Each box needs four values, and an empty list gives a pattern without
    // items. The caller takes ownership.
    Pattern templ{};
    std::snprintf(templ.name, sizeof templ.name, "%s", name);
    templ.dim = 2;
    templ.count = static_cast<int>(boxes.size());
    Pattern* p = pattern_new(&templ);
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        PatternItem& it = p->items[k];
        it.w1_high = boxes[k][0];
        it.w1_low = boxes[k][1];
        it.w2_high = boxes[k][2];
        it.w2_low = boxes[k][3];
        it.colour = colour;
    }
    return p;
}

// Fixture for showing patterns on objects. Patterns come from two owners: the pool, for tests
// about pool membership, and owned_, for patterns that are only shown. The objects themselves just
// point at them, so both owners must keep them until the lists are emptied.
class PatternDisplayTest : public mouse_test::MouseWindowTest {
protected:
    void TearDown() override {
        // Lists first, then the pool and owned_, so that no object points at a freed pattern while
        // the base class tears down.
        for (int k = 0; k < s().object_count; ++k)
            if (ViewerObject* o = s().objects[k].get()) o->patterns.clear();
        pattern_pool_clear();
        owned_.clear();
        MouseWindowTest::TearDown();
    }
    // A 2D object whose data set holds a 1024 x 1024 matrix of 7s.
    ViewerObject* matrix_object() {
        ViewerObject* o = add(kKind2D, 1, GrRect{100, 100, 400, 300});
        auto* d = dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_NE(d, nullptr);
        display_header_2d(&d->header);
        d->source_index = -1;
        // The same value everywhere, so a display block read again from the matrix can be told by
        // its first value.
        d->matrix.assign(1024u * 1024u, 7);
        d->region = Region{1, 1024, 1, 1024};
        return o;
    }
    Pattern* temporary(const char* name, std::vector<std::vector<float>> boxes, int colour = 0) {
        // The pattern stays where it is when the vector grows, since only the owning pointer
        // moves; the raw pointers handed out remain valid.
        owned_.emplace_back(display_pattern(name, std::move(boxes), colour));
        return owned_.back().get();
    }
    // Owns the patterns that are in no pool; a pattern must not be in both, or it would be freed
    // twice.
    std::vector<PatternPtr> owned_;
};

TEST_F(PatternDisplayTest, ListColoursAndZoomToThePatterns) {
    ViewerObject* o = matrix_object();
    auto* d = dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
    // The box covers 5 to 4 ppm on w1 (rows) and 8 to 7 ppm on w2 (columns), so the two directions
    // give different regions below.
    Pattern* boxes = temporary("boxes", {{5.0f, 4.0f, 8.0f, 7.0f}}, 5);
    Pattern* empty = temporary("empty", {});
    Pattern* list[] = {boxes, empty, nullptr};

    // Only patterns without items: nothing moves.
    Pattern* only_empty[] = {empty, nullptr};
    // The 1 asks for a zoom, but a pattern without items has no extent, so the region stays whole
    // while the list is still set.
    set_displayed_patterns(o, only_empty, 1, 0.1f, 2.0f);
    EXPECT_EQ(o->patterns, (std::vector<Pattern*>{empty}));
    EXPECT_EQ(d->region.first_row, 1);
    EXPECT_EQ(d->region.last_col, 1024);

    // With 0 the list is set and the region left alone. The null ends the list and is not shown
    // itself.
    set_displayed_patterns(o, list, 0, 0.1f, 2.0f);
    EXPECT_EQ(o->patterns, (std::vector<Pattern*>{boxes, empty}));
    // The colour is taken from the pattern's items; the empty pattern has none and gets 0.
    EXPECT_EQ(o->pattern_options.colours[0], 5);
    EXPECT_EQ(o->pattern_options.colours[1], 0);
    EXPECT_EQ(d->region.first_row, 1);

    // Each edge is widened by its margin, 0.1 ppm on w2 and 2 ppm on w1, and turned into points.
    // Rows: 5 + 2 = 7 ppm lies 3 ppm below the top, 3 x 102.4 = 307; 4 - 2 = 2 ppm gives 8 x 102.4
    // = 819. Columns: 8.1 ppm gives 1.9 x 102.4 = 195 and 6.9 ppm gives 3.1 x 102.4 = 317.
    set_displayed_patterns(o, list, 1, 0.1f, 2.0f);
    EXPECT_EQ(d->region.first_row, 307);
    EXPECT_EQ(d->region.last_row, 819);
    EXPECT_EQ(d->region.first_col, 195);
    EXPECT_EQ(d->region.last_col, 317);
    // The region's data was read again from the matrix.
    ASSERT_FALSE(d->display_block.empty());
    EXPECT_EQ(d->display_block.front(), 7);

    // Margins beyond the data are clamped to it.
    Pattern* edge = temporary("edge", {{9.9f, 0.1f, 9.9f, 0.1f}});
    Pattern* wide[] = {edge, nullptr};
    set_displayed_patterns(o, wide, 1, 0.1f, 2.0f);
    EXPECT_EQ(d->region.first_row, 1);
    EXPECT_EQ(d->region.last_row, 1024);
    EXPECT_EQ(d->region.first_col, 1);

    // The first 255 patterns of a longer list are shown.
    std::vector<Pattern*> many(300, boxes);
    many.push_back(nullptr);
    set_displayed_patterns(o, many.data(), 0, 0.1f, 2.0f);
    EXPECT_EQ(o->patterns.size(), 255u);
}

TEST_F(PatternDisplayTest, ShownOnTheCurrentObjectWithTheViewersOptions) {
    ViewerObject* other = add(kKind1D, 1, GrRect{100, 100, 400, 200});
    trace_1d(other, 0, 1024, 1, 1024);
    ViewerObject* o = add(kKind1D, 1, GrRect{100, 300, 400, 200});  // current
    trace_1d(o, 0, 1024, 1, 1024);
    Pattern* boxes = temporary("boxes", {{8.0f, 7.0f, 8.0f, 7.0f}});
    Pattern* list[] = {boxes, nullptr};
    s().viewer_key = "viewer_config";
    s().pattern_key = "viewer_pattern_display_options";
    // Values unlike the defaults, so the checks after the load show that the margins were really
    // set by it.
    s().pattern_margin_w2 = s().pattern_margin_w1 = 5.0f;
    ASSERT_EQ(load_viewer_settings(&s()), 0);
    EXPECT_FLOAT_EQ(s().pattern_margin_w2, 0.1f);
    EXPECT_FLOAT_EQ(s().pattern_margin_w1, 2.0f);
    s().peak_display.pattern_ints_2[0] = 1;  // auto resize spectrum
    // Every object is drawn again, the other one too.
    static std::vector<ViewerObject*> drawn;
    drawn.clear();
    for (ViewerObject* each : {other, o}) {
        // Each object gets a pixmap of its own size; it is freed and reset to -1 below, before the
        // fixture takes the objects down.
        each->bgr_spec = gr_pixmap_create(&each->rect, -1);
        ASSERT_GE(each->bgr_spec, 0);
        each->draw_handler = [](ShellRecord*, ViewerObject* object, int) { drawn.push_back(object); };
    }
    show_selected_patterns(rec_, list);
    // Each object is drawn exactly once and in the order in which they were added, though only the
    // current one gets the patterns.
    EXPECT_EQ(drawn, (std::vector<ViewerObject*>{other, o}));
    for (ViewerObject* each : {other, o}) {
        each->draw_handler = nullptr;
        gr_pixmap_free(each->bgr_spec);
        each->bgr_spec = -1;
    }
    EXPECT_EQ(o->patterns, (std::vector<Pattern*>{boxes}));
    EXPECT_TRUE(other->patterns.empty());
    // The same w2 box and margin as in the zoom test above, so the same points 195 and 317.
    EXPECT_EQ(object_data_region(o, 0)->first_col, 195);
    EXPECT_EQ(object_data_region(o, 0)->last_col, 317);
    EXPECT_EQ(object_data_region(other, 0)->first_col, 1);
    // A list that holds nothing but its null clears the display.
    Pattern* none[] = {nullptr};
    show_selected_patterns(rec_, none);
    EXPECT_TRUE(o->patterns.empty());
}

TEST_F(PatternDisplayTest, ShowingMovesBothScrollBarsToTheZoomedRegion) {
    ViewerObject* o = matrix_object();
    Pattern* boxes = temporary("boxes", {{5.0f, 4.0f, 8.0f, 7.0f}});
    Pattern* list[] = {boxes, nullptr};
    // Set directly here instead of loading the settings, so the test depends on no stored values.
    s().peak_display.pattern_ints_2[0] = 1;  // auto resize spectrum
    s().pattern_margin_w2 = 0.1f;
    s().pattern_margin_w1 = 2.0f;
    // One bar's state; the defaulted comparison lets EXPECT_EQ and EXPECT_NE work on it as a
    // whole.
    struct Bar {
        int position, page, range;
        bool operator==(const Bar&) const = default;
    };
    // Reads what the window's bar really shows, while wanted_bar below computes what it should
    // show for the present region.
    const auto shown_bar = [this](int bar) {
        const plat::ScrollInfo info = plat::scroll_info(rec_->drawing_child, static_cast<plat::ScrollBar>(bar));
        return Bar{info.position, info.page, info.maximum};
    };
    const auto wanted_bar = [this](int bar) {
        Bar b{};
        EXPECT_EQ(scrollbar_setting(&s(), bar, &b.position, &b.page, &b.range), 1);
        return b;
    };
    // The bars of the whole matrix first.
    update_hscrollbar(rec_);
    update_vscrollbar(rec_);
    const Bar whole[2] = {shown_bar(0), shown_bar(1)};

    show_selected_patterns(rec_, list);
    ASSERT_EQ(object_data_region(o, 0)->first_col, 195);
    ASSERT_EQ(object_data_region(o, 0)->first_row, 307);
    for (int bar = 0; bar < 2; ++bar) {
        SCOPED_TRACE(bar);
        // Both checks are needed: the bar agrees with the new region, and it is not merely still
        // at the state of the whole matrix.
        EXPECT_EQ(shown_bar(bar), wanted_bar(bar));
        EXPECT_NE(shown_bar(bar), whole[bar]);
    }
}

TEST_F(PatternDisplayTest, StaleAndClearedLists) {
    ViewerObject* one = add(kKind1D, 1);
    ViewerObject* two = add(kKind2D, 1);
    Pattern* a = display_pattern("a", {{1, 0, 2, 1}});
    Pattern* b = display_pattern("b", {{1, 0, 2, 1}});
    Pattern* c = display_pattern("c", {{1, 0, 2, 1}});
    for (Pattern* p : {a, b, c}) ASSERT_EQ(pattern_pool_add(p), 1);
    // Owned by the fixture and never added to the pool, so it counts as stale although it still
    // exists.
    Pattern* outside = temporary("temporary", {{1, 0, 2, 1}});
    Pattern* list[] = {a, outside, b, c, nullptr};
    set_displayed_patterns(one, list, 0, 0, 0);
    set_displayed_patterns(two, list, 0, 0, 0);
    // Marks entries 2 and 3, which are beyond the list once it has shrunk to two patterns.
    two->pattern_options.colours[2] = 44;
    two->pattern_options.colours[3] = 55;
    pattern_pool_remove(b);
    // Goes through the objects of the viewer state and keeps only patterns found in the pool. From
    // a, outside, b, c that leaves a and c, moved together in their old order.
    drop_stale_displayed_patterns(&s());
    EXPECT_EQ(one->patterns, (std::vector<Pattern*>{a, c}));
    EXPECT_EQ(two->patterns, (std::vector<Pattern*>{a, c}));
    // The colours stay where they were.
    EXPECT_EQ(two->pattern_options.colours[2], 44);
    EXPECT_EQ(two->pattern_options.colours[3], 55);

    // Empties the pool as well as the lists, so a, b and c must not be used after this.
    clear_patterns(rec_);
    EXPECT_TRUE(one->patterns.empty());
    EXPECT_TRUE(two->patterns.empty());
    EXPECT_EQ(pattern_pool_count(), 0);
}

// Texts the hook drew, by text.
int display_texts_named(const std::vector<GrTextRecord>& log, const std::string& text) {
    // Compares whole texts, so a label that merely contains the name is not counted.
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const GrTextRecord& r) { return r.text == text; }));
}

TEST_F(PatternDisplayTest, OverlayHookDrawsOnTheFirstVisibleDataSet) {
    ViewerObject* o = add(kKind2D, 2, GrRect{100, 100, 400, 300});
    for (int i = 0; i < 2; ++i) {
        auto* d = dynamic_cast<DataSet2D*>(o->data_sets[i].record.get());
        display_header_2d(&d->header);
        d->region = Region{1, 1024, 1, 1024};
    }
    // The first data set is hidden, so the drawing must take its place from the second, which gets
    // a rectangle of its own.
    o->data_sets[0].visible = 0;
    o->data_sets[1].rect = GrRect{150, 120, 300, 200};
    Pattern* p = temporary("P1", {{5.0f, 4.0f, 8.0f, 7.0f}});
    Pattern* q = temporary("Q2", {{3.0f, 2.0f, 3.0f, 2.0f}});
    Pattern* list[] = {p, q, nullptr};
    set_displayed_patterns(o, list, 0, 0, 0);
    // Each of the two options draws the name once, hence the count of 2 for a pattern with one
    // item.
    o->pattern_options.show_name_in_title = 1;
    o->pattern_options.show_name_at_areas = 1;

    // The log holds only what is drawn between start and take, so each drawing is counted by
    // itself.
    gr_text_log_start();
    draw_object_patterns(o);
    std::vector<GrTextRecord> log = gr_text_log_take();
    // A copy, so filling in the font sizes does not touch the global geometry.
    DrawGeometry g = g_draw_geometry;
    gr_font_metrics(&g);
    // The legend starts one character inside data set 1's rectangle, taken
    // relative to the object.
    const GrRect r{50, 20, 300, 200};
    const auto legend = std::find_if(log.begin(), log.end(), [](const GrTextRecord& t) { return t.text == "P1"; });
    ASSERT_NE(legend, log.end());
    EXPECT_EQ(display_texts_named(log, "P1"), 2);  // legend and area
    // The name also appears at the area, so the loop looks through the log for one entry that
    // stands at the legend's position.
    bool legend_found = false;
    for (const GrTextRecord& t : log)
        legend_found = legend_found || (t.text == "P1" && t.x == r.x + g.char_width && t.y == r.y + r.h - 2 * g.row_height);
    EXPECT_TRUE(legend_found);

    // The item under the pointer is drawn once more, in its own pattern only.
    o->pattern_highlight = PatternHighlight{q, 0};
    gr_text_log_start();
    draw_object_patterns(o);
    log = gr_text_log_take();
    // Two as without a highlight: setting the item alone has no effect.
    EXPECT_EQ(display_texts_named(log, "Q2"), 2);  // highlight option off
    o->pattern_options.highlight = 1;
    gr_text_log_start();
    draw_object_patterns(o);
    log = gr_text_log_take();
    // Legend, area and highlight make three; P1 stays at two.
    EXPECT_EQ(display_texts_named(log, "Q2"), 3);
    EXPECT_EQ(display_texts_named(log, "P1"), 2);
    // Q2 has a single item, index 0, so index 1 is past its end and must be passed over without
    // reading it.
    o->pattern_highlight = PatternHighlight{q, 1};  // no such item
    gr_text_log_start();
    draw_object_patterns(o);
    log = gr_text_log_take();
    EXPECT_EQ(display_texts_named(log, "Q2"), 2);

    // Objects of other kinds lose their list.
    ViewerObject* cube = add(kKind3D, 1);
    set_displayed_patterns(cube, list, 0, 0, 0);
    draw_object_patterns(cube);
    EXPECT_TRUE(cube->patterns.empty());
}

TEST_F(PatternDisplayTest, LabelsKeepTheLegendFreeAndTheWholeWindowIsDrawableAfter) {
    ViewerObject* o = add(kKind1D, 1, GrRect{100, 100, 400, 300});
    trace_1d(o, 0, 1024, 1, 1024);
    // The labels are drawn with a pixmap of the object's size in place; it is freed at the end of
    // the test.
    o->bgr_ppl = gr_pixmap_create(&o->rect, -1);
    ASSERT_GE(o->bgr_ppl, 0);
    Pattern* p = temporary("P1", {{8.0f, 7.0f, 8.0f, 7.0f}});
    Pattern* list[] = {p, nullptr};
    set_displayed_patterns(o, list, 0, 0, 0);
    o->pattern_options.show_as_peak = 1;        // 1D labels
    o->pattern_options.show_name_at_areas = 1;  // the pattern name on them
    DrawGeometry g = g_draw_geometry;
    gr_font_metrics(&g);
    // The label row starts below the legend offset (legend height plus one
    // text line) and one label row: y = top - (offset + char height + 2),
    // the text one pixel above.
    const auto label_y = [&] {
        gr_text_log_start();
        draw_object_patterns(o);
        const std::vector<GrTextRecord> log = gr_text_log_take();
        EXPECT_EQ(display_texts_named(log, "P1"), 1);
        for (const GrTextRecord& t : log)
            if (t.text == "P1") return t.y;
        return -1;
    };
    EXPECT_EQ(legend_height(o, 0), 0);
    // The object is 300 high and y counts upwards, so the offset is taken from 300; with no legend
    // it is one text line and one label row.
    EXPECT_EQ(label_y(), 300 - (g.row_height + g.char_height + 2) + 1);
    // A legend line of the data set moves the labels down by its height.
    o->data_sets[0].legend_mode = 1;
    const int legend = legend_height(o, 0);
    // Without a positive height the next check would repeat the first one and prove nothing about
    // the legend.
    ASSERT_GT(legend, 0);
    EXPECT_EQ(label_y(), 300 - (legend + g.row_height + g.char_height + 2) + 1);

    // A clip the window had before is gone: a line across the whole window
    // reaches every column of it.
    gr_set_clip(0, 0, 10, 10);
    draw_object_patterns(o);
    // The drawing goes to the window again and not into a pixmap.
    EXPECT_EQ(gr_drawing_slot(), -1);
    const plat::Surface before = shot();
    gr_set_colour(g_named_colours.black);
    gr_move_to(0, 500);
    gr_line_to(kAreaWidth - 1, 500);
    const plat::Surface after = shot();
    // Drawing counts y from the bottom, while the rows of the copied surface start at the top.
    const int row = height_ - 500;
    int changed = 0;
    for (int x = 0; x < kAreaWidth - 1; ++x) {
        const std::size_t at = static_cast<std::size_t>(row) * after.width + x;
        if (after.pixels[at] != before.pixels[at]) ++changed;
    }
    // The loop looks at kAreaWidth - 1 columns and allows one of them to be unchanged, for
    // instance where the background already had the line's colour.
    EXPECT_GE(changed, kAreaWidth - 2);
    gr_pixmap_free(o->bgr_ppl);
    o->bgr_ppl = -1;
}

TEST_F(PatternDisplayTest, PoolPatternsShowOnObjects) {
    ViewerObject* o = add(kKind1D, 1);
    Pattern* a1 = display_pattern("a", {{1, 0, 2, 1}});
    Pattern* b = display_pattern("b", {{1, 0, 2, 1}});
    ASSERT_EQ(pattern_pool_add(a1), 1);
    ASSERT_EQ(pattern_pool_add(b), 1);
    show_pool_patterns_named(o, "a");
    EXPECT_EQ(o->patterns, (std::vector<Pattern*>{a1}));
    // An unknown name does not keep the old list: the object ends up showing nothing.
    show_pool_patterns_named(o, "none");
    EXPECT_TRUE(o->patterns.empty());
    // The reverse of the pool order, so the check shows that the given order is kept.
    Pattern* chosen[] = {b, a1};
    show_patterns_on_current_object(&s(), chosen);  // a state without a running window
    EXPECT_EQ(o->patterns, (std::vector<Pattern*>{b, a1}));
}

}  // namespace
