// Overlay and object popup commands on the popup context of a window.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/temp_dir.h"
#include "data/box_capture.h"
#include "toolkit/WShell.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_popup_cmds.h"
#include "viewer/Viewer_window.h"

namespace {

using vexa_test::BoxCapture;
using vexa_test::ScopedCwd;
using vexa_test::TempDir;

// Runs the popup commands directly on a hand-made viewer state, without opening a window. The
// shell record carries the state in client_data, add() makes and selects an object, and popup_on()
// fills the popup context that the command then works on. Commands end the popup by setting
// popup.active to 0, so the tests call popup_on() again before the next one. The drawing geometry
// is a global shared with other tests, so it is saved first and put back at the end.
class PopupCmdTest : public ::testing::Test {
protected:
    PopupCmdTest() : cwd_(dir_.path()), saved_(g_draw_geometry), state_(new_viewer_state()) {
        shell_.client_data = state_.get();
        g_draw_geometry.inner_width = 800;
        g_draw_geometry.inner_height = 600;
        // Gives every table entry its own colour, so a colour tells which entry it came from: 1044
        // can only be entry 44.
        for (int k = 0; k < 256; ++k) s().colour_table[k] = 1000 + k;
    }
    ~PopupCmdTest() override {
        free_viewer_state(&state_);
        g_draw_geometry = saved_;
    }
    ViewerState& s() { return *state_; }
    // A 1D NMR object with n data sets named "/d/<k>/1r".
    ViewerObject* add(int n, ObjectKind kind = kKind1D) {
        s().input_mode = kInputNew;
        ViewerObject* o = object_for_input_mode(&s(), kind);
        // Starts at 1 because the object already comes with its first data set; add(3) appends two
        // more.
        for (int i = 1; i < n; ++i) add_data_set(o, kind);
        for (int i = 0; i < n; ++i)
            std::snprintf(object_data_header(o, i)->path, sizeof object_data_header(o, i)->path, "/d/%d/1r", i);
        select_object_ptr(&s(), o);
        return o;
    }
    void popup_on(ViewerObject* o, int data_set) {
        s().popup = PopupContext{};
        s().popup.object = o;
        // The context holds the object both as pointer and as index, so o must already belong to
        // the state.
        s().popup.object_index = object_index(&s(), o);
        s().popup.data_set = data_set;
        s().popup.active = 1;
    }

    // Declaration order matters: cwd_ is built from the path of dir_, and on destruction cwd_ goes
    // before dir_.
    TempDir dir_;
    ScopedCwd cwd_;
    BoxCapture boxes_;
    DrawGeometry saved_;
    std::unique_ptr<ViewerState> state_;
    ShellRecord shell_{};
};

TEST_F(PopupCmdTest, ToggleReturnsToTheModeBefore) {
    for (const int start : {0, 2}) {
        add(1);
        s().object_display_mode = start;
        // The first toggle leaves the start mode and the second must bring it back, so mode 2 has
        // to return as 2 and not as 0.
        for (int k = 0; k < 2; ++k) {
            popup_on(s().objects[0].get(), 0);
            toggle_object_cmd(nullptr, &shell_, nullptr);
            EXPECT_EQ(s().popup.active, 0);
            // add() selected the object it made, while the command has to leave the popup's object
            // current.
            EXPECT_EQ(s().current, s().objects[0].get());
        }
        EXPECT_EQ(s().object_display_mode, start);
    }
    s().object_display_mode = 0;
    toggle_object_display(&s());
    EXPECT_EQ(s().object_display_mode, 1);
    EXPECT_EQ(s().saved_display_mode, 0);
}

TEST_F(PopupCmdTest, VisibilityAndPeakFlagsOfThePopupDataSet) {
    ViewerObject* o = add(2);
    // Marked current so that the checks below show that hiding a data set does not deselect it.
    o->data_sets[1].current = 1;
    popup_on(o, 1);
    data_set_invisible_cmd(nullptr, &shell_, nullptr);
    EXPECT_EQ(o->data_sets[1].visible, 0);
    EXPECT_EQ(o->data_sets[1].current, 1);
    EXPECT_EQ(o->data_sets[0].visible, 1);
    EXPECT_EQ(s().popup.active, 0);
    popup_on(o, 1);
    data_set_visible_cmd(nullptr, &shell_, nullptr);
    EXPECT_EQ(o->data_sets[1].visible, 1);

    popup_on(o, 0);
    data_set_peaks_visible_cmd(nullptr, &shell_, nullptr);
    EXPECT_EQ(o->data_sets[0].peak_flags[0], 1);
    EXPECT_EQ(o->data_sets[0].peak_flags[1], 1);
    popup_on(o, 0);
    data_set_peaks_invisible_cmd(nullptr, &shell_, nullptr);
    EXPECT_EQ(o->data_sets[0].peak_flags[0], 0);
    EXPECT_EQ(o->data_sets[0].peak_flags[1], 0);
}

TEST_F(PopupCmdTest, GroupsWrapAroundTheColourTable) {
    ViewerObject* o = add(4);
    // Groups outside 0..255 wrap by the table size of 256: 300 - 256 = 44 and -1 + 256 = 255. A
    // plain C++ remainder would leave -1 negative.
    const int groups[] = {0, 1, 300, -1};
    const int entries[] = {0, 1, 44, 255};
    for (int i = 0; i < 4; ++i) o->data_sets[i].colour_group = groups[i];
    colour_data_sets_by_group(&s(), o);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(colour_group_entry(groups[i]), entries[i]);
        EXPECT_EQ(o->data_sets[i].colour, 1000 + entries[i]);
        // The colour is kept twice, in the data set entry and in its 1D data, and both must agree.
        EXPECT_EQ(object_1d_data(o, i)->colour, 1000 + entries[i]);
    }
}

TEST_F(PopupCmdTest, AttributeMatchesColourTheirDataSets) {
    ViewerObject* o = add(3);
    AttributeChoice c;
    c.table.attribute_count = 1;
    c.table.row_count = 2;
    c.table.names = {"class"};
    // Rows are matched to data sets by path; "/d/1/1r" has no row here.
    c.table.row_names = {"/d/0/1r", "/d/2/1r"};
    c.table.cells = {"healthy", "sick"};
    c.keys = {"class"};
    c.value_buffers.assign(1, {});
    std::snprintf(c.value_buffers[0].data(), c.value_buffers[0].size(), "sick");
    // Points into value_buffers, so the buffers must be sized before this and not be reallocated
    // afterwards.
    c.values = {c.value_buffers[0].data()};
    c.modes = {1};
    // 7 lies outside the table's colours 1000..1255, so any recolouring shows.
    for (int i = 0; i < 3; ++i) o->data_sets[i].colour = 7;
    EXPECT_EQ(colour_by_attribute_matches(&s(), o, c), 1);
    EXPECT_EQ(o->data_sets[2].colour_group, 1);
    EXPECT_EQ(o->data_sets[2].colour, 1001);
    EXPECT_EQ(o->data_sets[0].colour_group, 0);
    EXPECT_EQ(o->data_sets[0].colour, 1000);

    // Rewriting the buffer in place also changes the requested value, since c.values still points
    // to it.
    std::snprintf(c.value_buffers[0].data(), c.value_buffers[0].size(), "unknown");
    for (int i = 0; i < 3; ++i) o->data_sets[i].colour = 7;
    EXPECT_EQ(colour_by_attribute_matches(&s(), o, c), 0);
    EXPECT_NE(boxes_.all().find("Requested combination of keys and values not available\nor none of the spectra "
                                "names in table found on display"),
              std::string::npos);
    // Without a match even the reset to group 0's colour, 1000, must not happen.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(o->data_sets[i].colour, 7);

    AttributeTable missing;
    EXPECT_EQ(load_attribute_table("no_such_table.txt", 0, &missing), -1);
    EXPECT_NE(boxes_.all().find("Requested table could not be loaded"), std::string::npos);
    EXPECT_NE(boxes_.all().find("no_such_table.txt"), std::string::npos);
}

}  // namespace
