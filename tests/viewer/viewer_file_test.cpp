/*
 * Runs the file commands on a viewer state built by hand, without starting a viewer. The fixture
 * hangs the state on a bare shell record, where the commands find it, and replaces the write-back
 * writers for the length of a test. The tests fill objects directly and compare the resulting
 * recent-files line, pick list lines and message texts in full.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "data/box_capture.h"
#include "platform/script_queue.h"
#include "toolkit/WShell.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_file.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_window.h"

namespace {

// saved_ holds the writers that were registered before; TearDown puts them back before the state
// is freed, so other tests do not inherit the empty table.
class FileCmdTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        state_ = new_viewer_state();
        shell_.client_data = state_.get();
        WriteBackWriters none;
        saved_ = write_back_register(none);
    }
    void TearDown() override {
        write_back_register(saved_);
        free_viewer_state(&state_);
        GuiTest::TearDown();
    }
    ViewerState& s() { return *state_; }
    // Each call makes a new object and makes it current, so the last one added is the current one
    // until a test selects another.
    ViewerObject* add(ObjectKind kind) {
        s().input_mode = kInputNew;
        ViewerObject* o = object_for_input_mode(&s(), kind);
        select_object_ptr(&s(), o);
        return o;
    }
    std::unique_ptr<ViewerState> state_;
    ShellRecord shell_{};
    WriteBackWriters saved_;
};

TEST_F(FileCmdTest, RecentFilesLine) {
    std::snprintf(s().recent_files[0], kRecentFileSize, "a");
    std::snprintf(s().recent_files[1], kRecentFileSize, "b");
    s().recent_count = 2;
    ASSERT_EQ(write_recent_files(&s()), 0);
    char line[1024] = {};
    ASSERT_EQ(session_file_read_first_line("viewer_last_files", line, sizeof line), 0);
    // The count leads, the names follow between bars, and the line goes on with empty fields after
    // the last name.
    EXPECT_STREQ(line, "2|a|b||\n");
}

TEST_F(FileCmdTest, PickListLines) {
    ViewerObject* o = add(kKind1D);
    std::snprintf(data_set_label(o, 0), kDataSetLabelSize, "exp10");
    char line[512];
    pick_object_line(&s(), 0, line, sizeof line);
    EXPECT_STREQ(line, "1    visible  ---> 1D NMR         exp10");
    ViewerObject* m = add(kKind1D);
    std::snprintf(data_set_label(m, 0), kDataSetLabelSize, "mol");
    o->attached = m;
    m->attached_marker = kAttachedMarker;
    m->visible = 0;
    // The arrow marks the current object, so after this the second line must come without it.
    select_object_ptr(&s(), o);
    pick_object_line(&s(), 1, line, sizeof line);
    EXPECT_STREQ(line, "2                  1D NMR         mol(attached to exp10)");

    // Filled with 7 so that a flag the call does not write shows up. Flags count from 1: flags[1]
    // stands for objects[0].
    std::vector<int> flags(kPickFlags, 7);
    o->attached = nullptr;
    m->attached_marker = 0;
    free_object(&s().objects[1]);
    s().object_count = 1;
    ASSERT_EQ(pick_objects(&s(), flags, nullptr, 0), 1);  // one object: nothing asked
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(flags[2], 0);
}

TEST_F(FileCmdTest, CollectRefusesDataInMemoryOnly) {
    vexa_test::BoxCapture boxes;
    ViewerObject* o = add(kKind1D);
    // Collecting loads data again by name, which cannot work for a derived data set.
    o->data_sets[0].origin = kOriginDerived;
    EXPECT_EQ(collect_or_remove_objects(&shell_, 1), -1);
    EXPECT_NE(boxes.all().find("spectrum on screen is a temporary object"), std::string::npos);
    EXPECT_EQ(s().object_count, 1);  // nothing removed

    o->kind = kKindMolecule;
    boxes.boxes().clear();
    EXPECT_EQ(collect_or_remove_objects(&shell_, 1), -1);
    EXPECT_EQ(boxes.all(), "Sorry, molecules cannot yet be collected,\nplease select again");
    o->kind = kKind1D;

    // closing the only object asks nothing
    EXPECT_EQ(collect_or_remove_objects(&shell_, 0), 0);
    EXPECT_EQ(s().object_count, 0);
    EXPECT_EQ(s().current, nullptr);
}

}  // namespace
