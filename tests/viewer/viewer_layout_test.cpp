/*
 * Checks how viewer objects get their rectangles: grids, row templates, the split layout, the
 * display modes at redraw and the interactive definition. The tests add objects to a fresh viewer
 * state through the fixture, set a mode or template, run the layout code and compare whole
 * rectangles. In these rectangles y grows upwards, so the object with the larger y lies higher in
 * the window. The drawing area is the global g_draw_geometry, which the fixture sets to 800 x 600
 * and puts back afterwards; the expected numbers depend on it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/box_capture.h"
#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/WShell.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer_layout.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"

namespace {

using vexa_test::BoxCapture;
using vexa_test::ScopedCwd;
using vexa_test::TempDir;

bool same(const GrRect& a, const GrRect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

// Used as the failure text beside same(), which by itself would only report false.
std::string str(const GrRect& r) {
    return "{" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) + ", " +
           std::to_string(r.h) + "}";
}

// Gives each test its own viewer state and a bare ShellRecord that carries it in client_data, so
// the layout functions can run without a started viewer.
class Layout : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared: dir_ has to exist before cwd_ uses
    // its path, and saved_ has to copy the global geometry before the body below overwrites it.
    Layout() : cwd_(dir_.path()), saved_(g_draw_geometry), state_(new_viewer_state()) {
        shell_.client_data = state_.get();
        set_area(800, 600);
        g_draw_geometry.char_width = 9;
        g_draw_geometry.char_height = 15;
    }
    // The special layout is cleared while the state still exists, since the call needs a live
    // state. The global geometry goes back last, so a following test does not inherit a size or
    // character cell from this one.
    ~Layout() override {
        clear_special_layout(state_.get());
        free_viewer_state(&state_);
        g_draw_geometry = saved_;
    }
    static void set_area(int w, int h) {
        g_draw_geometry.inner_x = 0;
        g_draw_geometry.inner_y = 0;
        g_draw_geometry.inner_width = w;
        g_draw_geometry.inner_height = h;
    }
    ViewerState& s() { return *state_; }
    // Input mode "new" is set on every call because object_for_input_mode picks its target by that
    // mode; with another mode an existing object could be returned. The result can be null, which
    // is why sub_kind is guarded. The state owns the object.
    ViewerObject* add(ObjectKind kind, int sub_kind = 0) {
        s().input_mode = kInputNew;
        ViewerObject* o = object_for_input_mode(&s(), kind);
        if (o) o->sub_kind = sub_kind;
        return o;
    }
    ViewerObject* obj(int i) { return s().objects[i].get(); }

    TempDir dir_;
    ScopedCwd cwd_;
    BoxCapture boxes_;
    DrawGeometry saved_;
    std::unique_ptr<ViewerState> state_;
    ShellRecord shell_{};
};

TEST_F(Layout, GridModes) {
    struct Case {
        int mode, rows, columns, n;
        std::vector<GrRect> expected;
    };
    // Neighbouring cells are kept one pixel apart. Three columns over 800 have their edges at 0,
    // 266, 533 and 800; the first two columns give up a pixel, which leaves widths 265, 266 and
    // 267. Two rows over 600 give 299 each, as the height loses its pixel in the top row too.
    const std::vector<Case> cases = {
        {1, 0, 0, 3, {{0, 300, 399, 299}, {400, 300, 400, 299}, {0, 0, 399, 299}}},
        {1, 0, 0, 1, {{0, 0, 800, 599}}},
        {3, 0, 0, 1, {{0, 0, 800, 599}}},
        {0, 0, 0, 2, {{0, 0, 399, 599}, {400, 0, 400, 599}}},
        {2, 0, 0, 2, {{0, 300, 800, 299}, {0, 0, 800, 299}}},
        // 2 x 3 rack, four objects: the second row stays incomplete and unwidened
        {4, 2, 3, 4, {{0, 300, 265, 299}, {266, 300, 266, 299}, {533, 300, 267, 299}, {0, 0, 265, 299}}},
    };
    for (const Case& c : cases) {
        // Starts each case from an empty list, so that obj(i) matches the i-th expected rectangle.
        free_all_objects(&s());
        s().geometry_mode = c.mode;
        s().geometry_rows = c.rows;
        s().geometry_columns = c.columns;
        for (int i = 0; i < c.n; ++i) ASSERT_NE(add(kKind1D), nullptr);
        ASSERT_EQ(layout_place_new_object(&shell_, -1), 0);
        for (int i = 0; i < c.n; ++i) {
            EXPECT_TRUE(same(obj(i)->rect, c.expected[static_cast<std::size_t>(i)]))
                << "mode " << c.mode << " n " << c.n << " object " << i << ": " << str(obj(i)->rect);
            // the current data set follows the object and the fractions are kept
            EXPECT_TRUE(same(obj(i)->data_sets[0].rect, obj(i)->rect));
            // Entry 2 is the width as a fraction of the area, for example 399 / 800. These
            // fractions are what a later resize works from, see DisplayModeOnRedraw.
            EXPECT_FLOAT_EQ(obj(i)->relative_rect[2], obj(i)->rect.w / 800.0f);
        }
    }
    // The last case left mode 4 set, which layout_objects handles and answers with 1. Mode 5 gives
    // 0 here; it is reached through layout_place_new_object, as SplitLayout does.
    EXPECT_EQ(layout_objects(&s()), 1);
    s().geometry_mode = 5;
    EXPECT_EQ(layout_objects(&s()), 0);
}

TEST_F(Layout, GridInAreaOffsetAndSurplusObjectsKeepRects) {
    ViewerObject* a = add(kKind1D);
    ViewerObject* b = add(kKind1D);
    ViewerObject* c = add(kKind1D);
    c->rect = GrRect{5, 6, 7, 8};
    ViewerObject* list[] = {a, b, c};
    const GrRect area{10, 20, 200, 100};
    // One row of two cells for three objects. The cells start at the area's own origin: x is 10
    // and 10 + 100 = 110, and y is 20. The third object has no cell and is left alone.
    layout_grid(list, 3, &area, 1, 2);
    EXPECT_TRUE(same(a->rect, GrRect{10, 20, 99, 99})) << str(a->rect);
    EXPECT_TRUE(same(b->rect, GrRect{110, 20, 100, 99})) << str(b->rect);
    EXPECT_TRUE(same(c->rect, GrRect{5, 6, 7, 8}));
}

TEST_F(Layout, FitDataSetRectWithOutsideAxes) {
    ViewerObject* one = add(kKind1D);
    ViewerObject* two = add(kKind2D);
    for (ViewerObject* o : {one, two}) {
        o->axes_mode = 2;
        o->rect = GrRect{10, 20, 300, 200};
        fit_data_set_rect(o);
    }
    // Outside axes take 35 pixels from the bottom: y goes from 20 to 55 and the height from 200 to
    // 165, so the top edge stays at 220. The 2D object also gives up 72 pixels on the right, 300
    // to 228.
    EXPECT_TRUE(same(one->data_sets[0].rect, GrRect{10, 55, 300, 165})) << str(one->data_sets[0].rect);
    EXPECT_TRUE(same(two->data_sets[0].rect, GrRect{10, 55, 228, 165})) << str(two->data_sets[0].rect);
    // the rectangle goes to the first current data set
    add_data_set(one, kKind1D);
    // With the first data set no longer current, the second one is the first current set and
    // receives the rectangle. Axes mode 0 reserves nothing, so it equals the object's own.
    one->data_sets[0].current = 0;
    one->axes_mode = 0;
    fit_data_set_rect(one);
    EXPECT_TRUE(same(one->data_sets[1].rect, one->rect));
}

TEST_F(Layout, TemplateRowsAndUnmatchedObjects) {
    // Each entry names a kind mask, a row break starts the next row, and the pair of zeros ends
    // the list. The UV object is added first but placed in the lower row, which shows that the
    // template decides and not the list order.
    static const LayoutPair kTemplate[] = {{0x2, 0}, {kLayoutRowBreak, 0}, {kLayoutRowBreak, 0},
                                           {0x20, 0}, {0, 0}};
    ViewerObject* uv = add(kKindUv1D);
    ViewerObject* nmr = add(kKind1D);
    ViewerObject* chrom = add(kKindChromatogram);
    chrom->rect = GrRect{1, 2, 3, 4};
    set_special_layout(&s(), kTemplate);
    ASSERT_EQ(layout_place_new_object(&shell_, -1), 0);
    // two rows (the empty one is not counted): 1D NMR on top, UV below
    EXPECT_TRUE(same(nmr->rect, GrRect{0, 300, 800, 299})) << str(nmr->rect);
    EXPECT_TRUE(same(uv->rect, GrRect{0, 0, 800, 299})) << str(uv->rect);
    EXPECT_TRUE(same(chrom->rect, GrRect{1, 2, 3, 4}));
    // the object list keeps its order
    EXPECT_EQ(obj(0), uv);
    EXPECT_EQ(obj(1), nmr);

    // placements that do not reach 0.999 are ignored
    static const RowPlacement kShort[] = {{0.5f, 0.499f}, {0.0f, 0.499f}};
    // The heights add up to 0.499 + 0.499 = 0.998, just under the limit, so the equal rows from
    // before stay.
    set_layout_rows(&s(), kShort);
    layout_place_new_object(&shell_, -1);
    EXPECT_TRUE(same(nmr->rect, GrRect{0, 300, 800, 299})) << str(nmr->rect);
    static const RowPlacement kRows[] = {{0.25f, 0.75f}, {0.0f, 0.25f}};
    // Each placement is a bottom edge and a height as fractions of the area: 0.25 and 0.75 of 600
    // give y 150 and height 450. Unlike grid rows, placed rows lose no pixel.
    set_layout_rows(&s(), kRows);
    layout_place_new_object(&shell_, -1);
    EXPECT_TRUE(same(nmr->rect, GrRect{0, 150, 800, 450})) << str(nmr->rect);
    EXPECT_TRUE(same(uv->rect, GrRect{0, 0, 800, 150})) << str(uv->rect);

    clear_special_layout(&s());
    EXPECT_EQ(special_layout(&s()), nullptr);
    EXPECT_EQ(layout_rows(&s()), nullptr);
}

TEST_F(Layout, HyphenationTemplate) {
    ViewerObject* chrom = add(kKindChromatogram);
    ViewerObject* uv2 = add(kKindUv2D);
    ViewerObject* lcms = add(kKindMs2D);
    ViewerObject* uv1 = add(kKindUv1D);
    set_special_layout(&s(), kHyphenationLayout);
    set_layout_rows(&s(), kHyphenationRows);
    mark_hyphenation_layout(&s());
    EXPECT_EQ(s().hyphenation_layout, 1);
    // Top to bottom the heights are 300 + 60 + 120 + 120 = 600, so the four rows fill the area
    // exactly.
    layout_place_new_object(&shell_, -1);
    EXPECT_TRUE(same(lcms->rect, GrRect{0, 300, 800, 300})) << str(lcms->rect);
    EXPECT_TRUE(same(uv1->rect, GrRect{0, 240, 800, 60})) << str(uv1->rect);
    EXPECT_TRUE(same(uv2->rect, GrRect{0, 120, 800, 120})) << str(uv2->rect);
    EXPECT_TRUE(same(chrom->rect, GrRect{0, 0, 800, 120})) << str(chrom->rect);
    // without the UV rows the placements no longer add up: the rows share the height
    free_all_objects(&s());
    ViewerObject* c2 = add(kKindChromatogram);
    ViewerObject* l2 = add(kKindMs2D);
    ViewerObject* n2 = add(kKind1D);
    // Two rows remain. The LC-MS and the 1D object share the upper one side by side and the
    // chromatogram gets the lower one, now with the grid's one-pixel gaps.
    layout_place_new_object(&shell_, -1);
    EXPECT_TRUE(same(l2->rect, GrRect{0, 300, 399, 299})) << str(l2->rect);
    EXPECT_TRUE(same(n2->rect, GrRect{400, 300, 400, 299})) << str(n2->rect);
    EXPECT_TRUE(same(c2->rect, GrRect{0, 0, 800, 299})) << str(c2->rect);
}

TEST_F(Layout, SplitLayout) {
    s().geometry_mode = 5;
    ViewerObject* a = add(kKind1D);
    ViewerObject* b = add(kKind1D);
    ViewerObject* c = add(kKind1D);
    // no stacked object: one row
    layout_place_new_object(&shell_, -1);
    EXPECT_TRUE(same(a->rect, GrRect{0, 0, 265, 599})) << str(a->rect);
    EXPECT_TRUE(same(c->rect, GrRect{533, 0, 267, 599})) << str(c->rect);
    // only stacked: one column
    a->split = b->split = c->split = 1;
    // Three stacked objects get 600 / 3 = 200 each, less one pixel, with the first object at the
    // top.
    layout_place_new_object(&shell_, -1);
    EXPECT_TRUE(same(a->rect, GrRect{0, 400, 800, 199})) << str(a->rect);
    EXPECT_TRUE(same(c->rect, GrRect{0, 0, 800, 199})) << str(c->rect);
    // both: rows in the upper half, stacks in the lower half
    a->split = 0;
    // The one unstacked object takes the upper half from y 300. The two stacked ones divide the
    // lower 300 into bands of 150 and keep their list order downwards.
    layout_place_new_object(&shell_, -1);
    EXPECT_TRUE(same(a->rect, GrRect{0, 300, 800, 298})) << str(a->rect);
    EXPECT_TRUE(same(b->rect, GrRect{0, 150, 800, 148})) << str(b->rect);
    EXPECT_TRUE(same(c->rect, GrRect{0, 1, 800, 148})) << str(c->rect);
    // a single new object always goes to the right
    free_all_objects(&s());
    ViewerObject* only = add(kKind1D);
    only->split = 1;
    ask_split_direction(&s(), 1);
    EXPECT_EQ(only->split, 0);
}

TEST_F(Layout, AttachedObjectIsNeverLaidOut) {
    ViewerObject* a = add(kKind1D);
    ViewerObject* mol = add(kKind1D);
    ViewerObject* b = add(kKind1D);
    // The marker takes the object out of the layout although it sits between the other two in the
    // list. The grid therefore counts two objects, giving widths 399 and 400.
    mol->attached_marker = kAttachedMarker;
    mol->rect = GrRect{11, 12, 13, 14};
    a->attached = mol;
    s().geometry_mode = 0;
    layout_place_new_object(&shell_, -1);
    EXPECT_TRUE(same(mol->rect, GrRect{11, 12, 13, 14}));
    EXPECT_TRUE(same(a->rect, GrRect{0, 0, 399, 599})) << str(a->rect);
    EXPECT_TRUE(same(b->rect, GrRect{400, 0, 400, 599})) << str(b->rect);
    EXPECT_EQ(obj(1), mol);
    a->attached = nullptr;  // the list owns the molecule object
}

TEST_F(Layout, DisplayModeOnRedraw) {
    ViewerObject* a = add(kKind1D);
    ViewerObject* b = add(kKind1D);
    s().geometry_mode = 0;
    layout_place_new_object(&shell_, -1);
    // resize: the old fractions of the new size
    set_area(1600, 1200);
    s().object_display_mode = 0;
    apply_display_mode_visibility(&shell_);
    // The stored fractions are scaled, not laid out again: 399 / 800 of 1600 is 798 and 599 / 600
    // of 1200 is 1198. The gaps therefore grow to two pixels.
    apply_display_mode_rects(&shell_);
    EXPECT_TRUE(same(a->rect, GrRect{0, 0, 798, 1198})) << str(a->rect);
    EXPECT_TRUE(same(b->rect, GrRect{800, 0, 800, 1198})) << str(b->rect);
    EXPECT_TRUE(same(b->data_sets[0].rect, b->rect));
    // mode 1: only the current object, over the whole area
    select_object_ptr(&s(), b);
    s().object_display_mode = 1;
    apply_display_mode_visibility(&shell_);
    apply_display_mode_rects(&shell_);
    EXPECT_EQ(a->visible, 0);
    EXPECT_EQ(b->visible, 1);
    EXPECT_TRUE(same(b->rect, GrRect{0, 0, 1600, 1200})) << str(b->rect);
    // mode 2: the show flags
    s().object_display_mode = 2;
    // The flags are indexed by the object's place in the list, and the selection from mode 1 no
    // longer counts.
    s().show_flags[0] = 1;
    s().show_flags[1] = 0;
    apply_display_mode_visibility(&shell_);
    EXPECT_EQ(a->visible, 1);
    EXPECT_EQ(b->visible, 0);
}

TEST_F(Layout, InteractiveGeometryRefusedOrAbortedChangesNothing) {
    s().geometry_mode = 6;
    ViewerObject* a = add(kKind1D);
    a->rect = GrRect{3, 4, 50, 60};
    s().command_state = kCommandBusy;
    // A busy viewer refuses before any interaction starts: no key is scripted yet, and the call
    // returns with the rectangle untouched.
    EXPECT_EQ(layout_place_new_object(&shell_, 1), 0);
    EXPECT_TRUE(same(a->rect, GrRect{3, 4, 50, 60}));
    s().command_state = 0;
    // Drops whatever the refused call may have shown, so that the comparison with the whole
    // captured text below sees the abort message alone.
    BoxCapture::boxes().clear();
    // The user gives the rubber band up with ESC.
    static const bool registered = [] {
        plat::WindowClass wc;
        wc.name = "LayoutEscapeTarget";
        wc.proc = plat::default_proc;
        // Held in a static so the class is registered once per process, even when the test is
        // repeated.
        return plat::class_register(wc);
    }();
    ASSERT_TRUE(registered);
    plat::CreateParams p;
    p.class_name = "LayoutEscapeTarget";
    p.style = plat::kStyleVisible;
    p.width = 100;
    p.height = 100;
    const plat::Window target = plat::window_create(p);
    ASSERT_NE(target, nullptr);
    plat::focus_set(target);
    // Queued before the call, because the rubber band keeps control until the key arrives. The
    // check for zero steps left proves that the key was really sent and that the call did not
    // return early.
    plat::script_push(plat::step_run([](const plat::ScriptContext&) { plat::inject_key(plat::kKeyEscape, 0, true); }));
    EXPECT_EQ(layout_place_new_object(&shell_, 1), 0);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    plat::window_destroy(target);
    plat::script_reset();
    EXPECT_TRUE(same(a->rect, GrRect{3, 4, 50, 60}));
    EXPECT_EQ(boxes_.all(), "Definition aborted, nothing changed !");
    EXPECT_EQ(s().command_state, 0);
}

}  // namespace
