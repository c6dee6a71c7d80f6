/*
 * Checks the colours, selector boxes, legends and selection marks of objects that show several
 * data sets. One fixture works on a state without opening a window and compares numbers, with
 * message boxes captured as text; the other opens a window and reads back pixels. Box positions
 * have to be laid out before they are drawn, and the tests keep that order. Colour entry i is set
 * to 100 + i, so an expected colour tells which entry was used.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/temp_dir.h"
#include "data/box_capture.h"
#include "toolkit/WShell.h"
#include "toolkit/gr_test_window.h"
#include "toolkit/l_gr_common.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/Viewer_overlay.h"

namespace {

using vexa_test::BoxCapture;
using vexa_test::ScopedCwd;
using vexa_test::TempDir;

// The cast is unchecked: o must be a 2D object with a record in slot i. The result points into
// that record, so writing through it changes the data set.
ContourColours* colours_of(ViewerObject* o, int i) {
    return &static_cast<DataSet2D*>(o->data_sets[i].record.get())->colours;
}

class Overlay : public ::testing::Test {
protected:
    Overlay() : cwd_(dir_.path()), state_(new_viewer_state()) {
        shell_.client_data = state_.get();
        for (int i = 0; i < 256; ++i) state_->colour_table[i] = 100 + i;
        gr_named_colours_set();
    }
    ~Overlay() override {
        // The command is reset first, because shell_ leads to the state through client_data and
        // the state must still exist.
        reset_command(&shell_);
        free_viewer_state(&state_);
    }
    ViewerState& s() { return *state_; }
    ViewerObject* add(ObjectKind kind) {
        // The mode is set on every call, so each add appends a new object whatever the test did
        // before.
        s().input_mode = kInputNew;
        return object_for_input_mode(&s(), kind);
    }

    TempDir dir_;
    ScopedCwd cwd_;
    BoxCapture boxes_;
    std::unique_ptr<ViewerState> state_;
    ShellRecord shell_{};
};

TEST_F(Overlay, ContourColoursOfOverlaid2DDataSets) {
    ViewerObject* o = add(kKind2D);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->data_set_count, 1);
    // Without a given colour, a lone 2D data set gets 17 in word 0 and the named colours, in
    // pairs, in words 1 to 16.
    suitable_contour_colors(&s(), o, nullptr);
    const int named[] = {24, 24, 31, 31, 22, 22, 23, 23, 20, 20, 21, 21, 28, 28, 25, 25};
    EXPECT_EQ(colours_of(o, 0)->words[0], 17);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(colours_of(o, 0)->words[k + 1], named[k]) << k;
    EXPECT_EQ(o->data_sets[0].colour, 100);

    add_data_set(o, kKind2D);
    suitable_contour_colors(&s(), o, nullptr);
    // With two data sets the named colours would not tell them apart, so all 32 words of data set
    // i take the single colour 100 + i, word 0 included.
    for (int k = 0; k < 32; ++k) {
        EXPECT_EQ(colours_of(o, 0)->words[k], 100);
        EXPECT_EQ(colours_of(o, 1)->words[k], 101);
    }
    add_data_set(o, kKind2D);
    const int given = 7;
    // A given colour goes to the last data set, index 2, in place of table entry 102; the earlier
    // ones keep theirs.
    suitable_contour_colors(&s(), o, &given);
    EXPECT_EQ(colours_of(o, 2)->words[5], 7);
    EXPECT_EQ(colours_of(o, 1)->words[5], 101);
    EXPECT_EQ(o->data_sets[2].colour, 7);
    EXPECT_EQ(boxes_.all(), "");

    // The function works on 2D objects; a 1D object is reported through a message box, whose text
    // is captured.
    ViewerObject* one_d = add(kKind1D);
    suitable_contour_colors(&s(), one_d, nullptr);
    EXPECT_EQ(boxes_.all(), "Developer:\nFatal error in suitable_contour_colors");
}

TEST_F(Overlay, AttachedObjectColourAndOverlayColours) {
    ViewerObject* parent = add(kKind1D);
    add_data_set(parent, kKind1D);
    add_data_set(parent, kKind1D);
    ViewerObject* child = add(kKind1D);
    child->attached_marker = kAttachedMarker;
    parent->attached = child;
    // The parent's three data sets use entries 0 to 2, so the attached object gets entry 3, which
    // is 103.
    EXPECT_EQ(colour_attached_object(&s(), parent), 103);
    EXPECT_EQ(object_1d_data(child, 0)->colour, 103);
    parent->attached = nullptr;

    ViewerObject* two = add(kKind2D);
    colours_of(two, 0)->words[3] = 55;
    // With nothing attached the next entry, 101, is still returned, and the object's own words are
    // overwritten with 100, including the 55 set above.
    EXPECT_EQ(colour_attached_object(&s(), two), 101);
    for (int k = 0; k < 32; ++k) EXPECT_EQ(colours_of(two, 0)->words[k], 100);
    colours_of(two, 0)->words[0] = 17;
    s().colour_table[0] = 9;
    assign_overlay_colors(&s(), two);
    // Word 0 keeps its 17 here while word 31 takes the changed table entry 0.
    EXPECT_EQ(colours_of(two, 0)->words[0], 17);
    EXPECT_EQ(colours_of(two, 0)->words[31], 9);
}

TEST_F(Overlay, SelectorBoxLayout) {
    ViewerObject* o = add(kKind1D);
    for (int i = 0; i < 3; ++i) add_data_set(o, kKind1D);
    o->rect = GrRect{50, 70, 300, 200};
    ViewerObject* single = add(kKind1D);
    single->rect = GrRect{0, 0, 100, 10};
    // The expected values fit a row placed from the right: relative to the object the first x is
    // width - 60 - 25 * count, so 300 - 60 - 100 = 140 and 100 - 60 - 25 = 15. The top edge stays
    // 1 below the object's: 200 - 1 - 20 = 179.
    layout_selector_boxes(&s());
    for (int i = 0; i < 4; ++i) {
        const GrRect& b = o->data_sets[i].selector_box;
        EXPECT_EQ(b.x, 50 + 140 + 25 * i);
        EXPECT_EQ(b.y, 70 + 179);
        EXPECT_EQ(b.w, 22);
        EXPECT_EQ(b.h, 20);
    }
    // a low object: the box height follows it and stays inside
    const GrRect& b = single->data_sets[0].selector_box;
    // The usual height of 20 does not fit into 10, so the box shrinks to 10 - 2 = 8 and starts at
    // 1.
    EXPECT_EQ(b.h, 8);
    EXPECT_EQ(b.y, 1);
    EXPECT_EQ(b.x, 15);
}

TEST(OverlayLegend, LabelText) {
    const std::string forty(40, 'a');
    std::string label = forty;
    // Distinct letters show which end of the label is cut: the beginning is lost and the tail is
    // kept.
    for (int i = 0; i < 40; ++i) label[static_cast<std::size_t>(i)] = static_cast<char>('A' + i % 26);
    struct Case {
        const char* label;
        int width;
        std::string expected;
    };
    // The room is width / 9 - 3 characters: 300 gives 30, the last 30 of 40. A width of 20 gives 2
    // - 3 = -1, so just the dots remain. A label exactly as long as the room, like abc, gets the
    // dots too.
    const Case cases[] = {
        {label.c_str(), 300, "... " + label.substr(10)},
        {"short", 300, "short"},
        {label.c_str(), 20, "... "},  // no room at all
        {"abc", 54, "... abc"},         // 54 / 9 - 3 = 3 characters
    };
    for (const Case& c : cases) {
        char out[64];
        legend_label_text(c.label, c.width, 9, out, sizeof out);
        EXPECT_EQ(out, c.expected) << c.width;
    }
    char small[6];
    // Six bytes hold the dots, the blank, one character and the terminator. K is the label's
    // character at index 10, the first of the 30 that fit the width.
    legend_label_text(label.c_str(), 300, 9, small, sizeof small);
    EXPECT_STREQ(small, "... K");  // bounded and terminated
}

TEST_F(Overlay, LegendLinePositions) {
    // The geometry is global, so it is put back at the end for the tests that follow.
    const DrawGeometry saved = g_draw_geometry;
    g_draw_geometry.char_height = 15;
    g_draw_geometry.char_width = 9;
    ViewerObject* o = add(kKind1D);
    o->rect = GrRect{0, 0, 300, 200};
    forget_legend_lines(o);
    o->data_sets[0].legend_mode = 1;
    std::snprintf(data_set_label(o, 0), kDataSetLabelSize, "%s", "label");
    draw_object_legend(o);
    LegendLines l = legend_lines(o);
    EXPECT_EQ(l.line, 2);
    // Lines are 17 apart, the character height 15 plus 2, and y counts up from the bottom: 200 -
    // 34 = 166.
    EXPECT_EQ(l.y, 200 - 2 * 17);
    EXPECT_EQ(l.x, 9);
    reset_legend_lines(o);
    EXPECT_EQ(legend_lines(o).line, 0);
    // Asking for the next line advances the counter from 0 to 1, and that 1 is what the copy below
    // hands to the other object.
    EXPECT_EQ(next_legend_line(o), 1);
    ViewerObject* other = add(kKind1D);
    copy_legend_line(o, other);
    EXPECT_EQ(legend_lines(other).line, 1);
    forget_legend_lines(o);
    forget_legend_lines(other);
    g_draw_geometry = saved;
}

TEST_F(Overlay, PickRectangleRefusedWhileBusy) {
    // An object is present, so the null result comes from the busy state and not from an empty
    // list.
    add(kKind1D)->rect = GrRect{0, 0, 100, 100};
    s().command_state = kCommandBusy;
    EXPECT_EQ(pick_rectangle(&shell_, 0x2, "pick"), nullptr);
    EXPECT_EQ(s().command_state, kCommandBusy);
    // The state is put back to idle before the fixture's destructor resets the command.
    s().command_state = 0;
}

class OverlayDrawing : public vexa_test::GrWindowTest {
protected:
    // The window is larger than the 300 x 200 object, leaving room above it for a second object at
    // y 205.
    void SetUp() override { open(320, 220); }
};

TEST_F(OverlayDrawing, SelectorBoxesAndCurrentMarks) {
    std::unique_ptr<ViewerState> state = new_viewer_state();
    ShellRecord shell{};
    shell.client_data = state.get();
    state->input_mode = kInputNew;
    ViewerObject* o = object_for_input_mode(state.get(), kKind1D);
    add_data_set(o, kKind1D);
    add_data_set(o, kKind1D);
    o->rect = GrRect{0, 0, 300, 200};
    // The three data sets share one colour, so differences between their boxes come from the
    // current and visible flags alone.
    o->data_sets[0].colour = g_named_colours.green;
    o->data_sets[1].colour = g_named_colours.green;
    o->data_sets[2].colour = g_named_colours.green;
    o->data_sets[0].current = 0;
    o->data_sets[1].visible = 0;
    layout_selector_boxes(state.get());
    draw_selector_boxes(o);
    // boxes from x 165, 25 apart, 22 x 20 at y 179
    const GrRect& b1 = o->data_sets[1].selector_box;
    ASSERT_EQ(b1.x, 190);
    // An offset of 11, 10 is the centre of a 22 x 20 box. The box of the hidden data set is black
    // there.
    const uint32_t black = at_up(b1.x + 11, b1.y + 10);
    const uint32_t fill = at_up(o->data_sets[0].selector_box.x + 11, o->data_sets[0].selector_box.y + 10);
    EXPECT_EQ(black, 0x000000u);
    EXPECT_NE(fill, 0xFFFFFFu);
    EXPECT_NE(fill, black);
    // the current data set has a double frame: its centre keeps the colour
    const GrRect& b2 = o->data_sets[2].selector_box;
    EXPECT_EQ(at_up(b2.x + 11, b2.y + 10), fill);

    ViewerObject* second = object_for_input_mode(state.get(), kKind1D);
    second->rect = GrRect{0, 205, 50, 10};
    // The first object is selected explicitly, as a second one has been added since, and the marks
    // depend on which is current.
    select_object_ptr(state.get(), o);
    draw_current_object_marks(state.get());
    EXPECT_NE(at_up(5, 6), 0xFFFFFFu);
    EXPECT_EQ(at_up(5, 205 + 6), 0xFFFFFFu);  // background for the others
    free_viewer_state(&state);
}

}  // namespace
