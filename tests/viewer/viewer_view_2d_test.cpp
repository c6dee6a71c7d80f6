/*
 * Runs the viewer's 2D commands (contour levels, stacked and shifted regions, magnify, rows and
 * columns) without a user and checks what they leave in the data sets. Two helper types put static
 * functions in place of the level forms and of the stacked view's events and reads, and put the
 * former ones back when they go out of scope. The fixture passes the commands a shell record that
 * points to the viewer state, and catches message boxes as text. Each command test also checks
 * that command_state is 0 again, so that the next command can start.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "data/box_capture.h"
#include "display/display_types.h"
#include "display/stack_view.h"
#include "display/window_lib.h"
#include "toolkit/WButtons.h"
#include "toolkit/WShell.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_menu_internal.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_view_2d.h"

namespace {

// Level editor and mode choice of " level ": each edit puts its call number
// into slot 1 and 'y' into the contour mode.
struct V2dLevelForms {
    // Static because the hooks are plain functions and have no object to write to.
    static inline int edits = 0;
    static inline int choices = 0;
    static inline int offered = -1;
    static inline int answer = 0;
    static inline int confirm = 1;
    static int edit(const char*, ContourLevels* levels, ContourColours*, char* mode) {
        ++edits;
        // The value tells which call wrote it: 1000 for the first edit, 2000 for the second.
        levels->words[1] = 1000 * edits;
        *mode = 'y';
        return 1;
    }
    static int choose(int* mode) {
        ++choices;
        // The offered mode is noted before the answer overwrites it. The answer is written even
        // when confirm is 0, so a caller that ignored the result would be caught using it.
        offered = *mode;
        *mode = answer;
        return confirm;
    }
    ViewLevelForms before;
    // Statics keep their values from test to test, so the counters start afresh here. The answer
    // is not reset; a test that gets as far as the choice sets it first.
    V2dLevelForms() {
        edits = choices = 0;
        offered = -1;
        confirm = 1;
        before = set_view_level_forms(ViewLevelForms{edit, choose});
    }
    ~V2dLevelForms() { set_view_level_forms(before); }
    // A copy would put the former forms back a second time, perhaps while another object's hooks
    // are in use.
    V2dLevelForms(const V2dLevelForms&) = delete;
    V2dLevelForms& operator=(const V2dLevelForms&) = delete;
};

// The stacked view ends at its first event and reads zeros.
struct V2dQuickView {
    static inline int reads = 0;
    static int wait() { return 'e'; }
    static int zero() { return 0; }
    static int px() { return 300; }
    static void none() {}
    static int read(SpectrumHeader* h, const Region*, int, std::span<int32_t> out, SubmatrixCache*) {
        ++reads;
        // Keeps the dimension code that the header holds at the moment of each read, for the test
        // to check afterwards.
        dims.push_back(h->dim_code);
        std::fill(out.begin(), out.end(), 0);
        return 0;
    }
    static inline std::vector<int> dims;
    StackViewOps before;
    V2dQuickView() {
        reads = 0;
        dims.clear();
        // The wait function returns 'e' at once, which ends the view; without it the test would
        // sit waiting for events.
        before = stack_view_set_ops(StackViewOps{wait, px, px, zero, zero, zero, none, read, nullptr, nullptr});
    }
    ~V2dQuickView() { stack_view_set_ops(before); }
    V2dQuickView(const V2dQuickView&) = delete;
    V2dQuickView& operator=(const V2dQuickView&) = delete;
};

class View2dTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        state_ = new_viewer_state();
        shell_.client_data = state_.get();
        boxes_ = std::make_unique<vexa_test::BoxCapture>();
    }
    void TearDown() override {
        // Taken down in reverse order: the capture first, then the state, then the GUI.
        boxes_.reset();
        free_viewer_state(&state_);
        GuiTest::TearDown();
    }
    ViewerState& s() { return *state_; }
    // An object of the kind with n data sets (overlaid).
    ViewerObject* add(ObjectKind kind, int n = 1) {
        // The input mode decides what object_for_input_mode does: the first call makes a new
        // object, the later ones add data sets to the current object. It therefore has to be
        // selected before the mode is changed. Setting the mode at the top lets add() be called
        // again in the same test.
        s().input_mode = kInputNew;
        ViewerObject* o = object_for_input_mode(&s(), kind);
        select_object_ptr(&s(), o);
        s().input_mode = kInputAddSameKind;
        for (int i = 1; i < n; ++i) object_for_input_mode(&s(), kind);
        return o;
    }
    // Gives null when the data set's record is not a 2D one.
    static DataSet2D* d2(ViewerObject* o, int i) { return dynamic_cast<DataSet2D*>(o->data_sets[i].record.get()); }
    static void header_2d(DataSet2D* d, int si1, int si2, Region r) {
        d->header.DataTypeCode = 1;
        d->header.dim_code = 0;
        d->header.SI[0] = si1;
        d->header.SI[1] = si2;
        d->header.XDIM[0] = si1;
        d->header.XDIM[1] = si2;
        for (int k = 0; k < 2; ++k) {
            d->header.width[k] = 10.0f;
            d->header.low_edge[k] = 0.5f;
            // The step is the width divided by the number of points: 10 / 128 is about 0.078 in
            // the first dimension and 10 / 256 about 0.039 in the second.
            d->header.step[k] = 10.0f / static_cast<float>(k == 0 ? si1 : si2);
        }
        d->region = r;
    }
    // The captured texts are shared by all captures, so they are emptied here; each call returns
    // what was shown since the last one.
    std::string take_boxes() {
        std::string t = boxes_->all();
        vexa_test::BoxCapture::boxes().clear();
        return t;
    }

    std::unique_ptr<ViewerState> state_;
    ShellRecord shell_{};
    std::unique_ptr<vexa_test::BoxCapture> boxes_;
};

TEST_F(View2dTest, LevelsOfTwoOverlaysAreEditedEachWithoutAsking) {
    V2dLevelForms forms;
    ViewerObject* o = add(kKind2D, 2);
    ASSERT_EQ(o->data_set_count, 2);
    // Up to two overlays no mode is asked for: each set gets its own edit, in order.
    edit_levels(&shell_);
    EXPECT_EQ(V2dLevelForms::choices, 0);
    EXPECT_EQ(V2dLevelForms::edits, 2);
    // The edit wrote to slot 1 of the levels; finding the value here shows that the command copies
    // it on to the header.
    EXPECT_EQ(d2(o, 0)->header.display_ints[0], 1000);
    EXPECT_EQ(d2(o, 1)->header.display_ints[0], 2000);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(View2dTest, LevelsOfThreeOverlaysFollowTheChosenMode) {
    V2dLevelForms forms;
    ViewerObject* o = add(kKind2D, 3);
    ASSERT_EQ(o->data_set_count, 3);
    // The words 7, 8 and 9 differ from set to set and the edit hook does not touch them, so they
    // come out equal only if the whole table is copied.
    for (int i = 0; i < 3; ++i) d2(o, i)->levels.words[2] = 7 + i;
    settings_save_int(kLevelModeKey, 2);

    // Copy the first set to the others: all 32 words and the contour mode.
    V2dLevelForms::answer = 1;
    edit_levels(&shell_);
    // The mode stored before the command, 2, is the one offered; the confirmed 1 then replaces it
    // in the settings.
    EXPECT_EQ(V2dLevelForms::offered, 2);
    EXPECT_EQ(V2dLevelForms::edits, 1);
    EXPECT_EQ(settings_load_int(kLevelModeKey, -1), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::memcmp(d2(o, i)->levels.words, d2(o, 0)->levels.words, sizeof(ContourLevels)), 0) << i;
        EXPECT_EQ(d2(o, i)->axis_record.options[kScaleSmoothing], 'y') << i;
        EXPECT_EQ(d2(o, i)->header.display_ints[0], 1000) << i;
    }

    // The first only.
    for (int i = 0; i < 3; ++i) d2(o, i)->levels.words[1] = 5;
    V2dLevelForms::answer = 2;
    edit_levels(&shell_);
    EXPECT_EQ(V2dLevelForms::edits, 2);
    // This is the second edit since the hooks were set, hence 2000. The other two sets keep the 5
    // written just before.
    EXPECT_EQ(d2(o, 0)->levels.words[1], 2000);
    EXPECT_EQ(d2(o, 1)->levels.words[1], 5);
    EXPECT_EQ(d2(o, 2)->levels.words[1], 5);

    // A cancelled choice changes nothing.
    V2dLevelForms::confirm = 0;
    V2dLevelForms::answer = 0;
    edit_levels(&shell_);
    EXPECT_EQ(V2dLevelForms::edits, 2);
    // The cancelled choice had put 0 into the mode, yet the stored value stays 2: saving depends
    // on the confirmation.
    EXPECT_EQ(settings_load_int(kLevelModeKey, -1), 2);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(View2dTest, RegionViewRefusesPseudoAndDerived2D) {
    ViewerObject* o = add(kKind2D);
    o->data_sets[0].origin = kOriginDerived;
    // No view hooks are installed in this test, so the refusal has to come before the view is
    // started.
    region_view(&shell_, kRegionViewStack);
    EXPECT_EQ(take_boxes(), kRegionViewDerived);
    EXPECT_EQ(s().command_state, 0);
    // Any origin other than derived will do; it takes away the first reason, so that the next box
    // can come from the kind flag alone.
    o->data_sets[0].origin = 1;
    o->kind |= kKindFlag;
    region_view(&shell_, kRegionViewStack);
    EXPECT_EQ(take_boxes(), kRegionViewPseudo2D);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(View2dTest, StackAndShiftRunTheViewAndResetTheOrigin) {
    for (const int mode : {kRegionViewStack, kRegionViewShift}) {
        // Made anew for each mode, which sets the read count and the list of dimension codes back.
        V2dQuickView view;
        ViewerObject* o = add(kKind2D, 2);
        o->rect = GrRect{30, 40, 400, 300};
        for (int i = 0; i < 2; ++i) {
            // The region, 10 to 40 by 20 to 90, lies inside the 128 by 256 points given here.
            header_2d(d2(o, i), 128, 256, Region{10, 40, 20, 90});
            o->data_sets[i].rect = GrRect{30, 40, 400, 300};
        }
        region_view(&shell_, mode);
        EXPECT_GT(V2dQuickView::reads, 0);
        // header_2d sets the code to 0, so the 2 seen by every read was put there by the command,
        // and it stays in the header afterwards.
        for (int dim : V2dQuickView::dims) EXPECT_EQ(dim, 2);
        EXPECT_EQ(d2(o, 1)->header.dim_code, 2);
        // The origin ends up at the top left corner of the object's rectangle, 30 and 40.
        EXPECT_EQ(g_gr_origin_x, 30);
        EXPECT_EQ(g_gr_origin_y, 40);
        EXPECT_EQ(s().command_state, 0);
        // The origin is global. Set back to 0, it cannot carry 30 and 40 into the second round and
        // make the checks pass without the command.
        gr_set_origin_xy(0, 0);
    }
}

TEST_F(View2dTest, KindChecksOfMagnifyAndRows) {
    add(kKindMs2D);
    magnify_region(&shell_);
    EXPECT_EQ(take_boxes(), kMagnifyLcms);
    EXPECT_EQ(s().command_state, 0);

    ViewerObject* cube = add(kKind3D);
    // A 3D object is accepted for rows when it shows a single plane; showing the whole cube is
    // what gets it refused.
    dynamic_cast<DataSet3D*>(cube->data_sets[0].record.get())->current_plane = kPlaneCube;
    show_rows_or_columns(&shell_, kShowRows);
    EXPECT_EQ(take_boxes(), "Command can only be applied to 2D planes\nof 3D spectra");
    // The new object becomes the current one, so the same command now meets a 1D object and gives
    // the other text.
    add(kKind1D);
    show_rows_or_columns(&shell_, kShowRows);
    EXPECT_EQ(take_boxes(), "Command is not available for this type of object");
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(View2dTest, ToolbarEntries) {
    struct Entry {
        int index;
        const char* label;
        const char* help;
        void (*handler)(plat::Window, void*, void*);
    };
    const Entry entries[] = {
        {10, "magnify", "show real-time contours of a region near pointer position", magnify_cmd},
        {11, "shift ", "drag a small spectral region through a 2D spectrum", shift_region_cmd},
        {12, "stack ", "show a stacked plot of a smaller region of interest", stack_region_cmd},
        {13, " level ", "define/re-define contour levels", edit_levels_cmd},
        {14, "usrInfo", "read/display MORVENA user info files", user_infos_cmd},
        {15, "rows   ", "show rows of a 2D spectrum", show_rows_cmd},
        {16, "columns", "show columns of a 2D spectrum", show_columns_cmd},
    };
    // The entries are looked up by fixed position, 10 to 16, so inserting a button ahead of them
    // in the table breaks this test.
    const ToolButton* table = view_command_table();
    for (const Entry& e : entries) {
        const ToolButton& b = table[e.index];
        // The blanks that pad the labels are part of the comparison.
        EXPECT_STREQ(b.label, e.label);
        EXPECT_STREQ(b.help, e.help);
        EXPECT_EQ(b.flags, 0x402) << e.label;
        EXPECT_EQ(b.handler, e.handler) << e.label;
    }
}

}  // namespace
