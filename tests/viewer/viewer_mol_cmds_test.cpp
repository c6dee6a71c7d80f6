// The molecule view commands and the multiple cursor, with recording
// doubles in place of the molecule viewer's commands, the peak cursor and
// the statistics-plot cursor.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chemistry/mol_lib_2.h"
#include "common/gui_fixture.h"
#include "data/shared_records.h"
#include "peaks/Viewer_peak.h"
#include "statistics/StatObject.h"
#include "statistics/StatViewer.h"
#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_mol_cmds.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_plot.h"
#include "viewer/Viewer_window.h"

namespace {

// What the doubles saw.
struct MolCmdRecord {
    // Names in the order the doubles ran, so a test can compare a whole sequence such as set_rect
    // before z_rotate.
    std::vector<std::string> calls;
    MoMolManager* molecule = nullptr;
    GrRect rect{};
    int rect_changed = 0;
    // Written by the set_labels double and handed back by the labels double, so code that sets
    // labels and then asks for them sees its own values.
    int label_mode = 0;
    int label_mask = 0;
    int command_state = -1;  // the command state while a mode ran
    int cursor_mode = -1, cursor_flag = -1;
    ViewerObject* cursor_object = nullptr;
};
// Global because the doubles are functions and lambdas without captures. SetUp replaces it with a
// fresh record for each test.
MolCmdRecord g_molcmd;

// Lets the doubles look at the state in the middle of a command. Null outside a test, which
// molcmd_note checks.
ViewerState* g_molcmd_state = nullptr;

// Common part of the molecule doubles. It samples command_state during the call, because the
// commands that claim the state have put it back to 0 by the time a test can look.
void molcmd_note(const char* name, MoMolManager* m) {
    g_molcmd.calls.emplace_back(name);
    g_molcmd.molecule = m;
    if (g_molcmd_state) g_molcmd.command_state = g_molcmd_state->command_state;
}

// One recording double for each molecule command, plus two that answer questions: labels and
// display_values fill in values instead of noting a call.
MolViewCommandRuns molcmd_doubles() {
    MolViewCommandRuns t{};
    t.z_rotate = [](MoMolManager* m) { molcmd_note("z_rotate", m); };
    t.move = [](MoMolManager* m) { molcmd_note("move", m); };
    t.measure_distance = [](MoMolManager* m, void*, int) { molcmd_note("distance", m); };
    t.pick_atom = [](MoMolManager* m) { molcmd_note("pick", m); };
    t.labels_none = [](MoMolManager* m) { molcmd_note("labels_none", m); };
    t.labels_all = [](MoMolManager* m) { molcmd_note("labels_all", m); };
    t.labels_protons = [](MoMolManager* m) { molcmd_note("labels_protons", m); };
    t.clear_labels = [](MoMolManager* m) { molcmd_note("clear", m); };
    t.multi_mode = [](MoMolManager* m) { molcmd_note("multi_mode", m); };
    t.display_options = [](MoMolManager* m) { molcmd_note("display_options", m); };
    t.set_view_rect = [](MoMolManager* m, const GrRect* r, int changed) {
        molcmd_note("set_rect", m);
        g_molcmd.rect = *r;
        g_molcmd.rect_changed = changed;
    };
    t.set_labels = [](MoMolManager* m, int mode, int mask) {
        molcmd_note("set_labels", m);
        g_molcmd.label_mode = mode;
        g_molcmd.label_mask = mask;
    };
    t.labels = [](const MoMolManager*, int* mode, int* mask) {
        *mode = g_molcmd.label_mode;
        *mask = g_molcmd.label_mask;
    };
    t.display_values = [](const MoMolManager*, int* v) {
        // Fixed values that DisplayOptionsBecomeTheStateValues expects to find again in
        // display.mol_view.
        v[0] = 7;
        v[1] = 4;
        v[2] = 0;
    };
    return t;
}

int molcmd_peak_cursor(ShellRecord*, ViewerObject* o, int mode, void*, int flag) {
    g_molcmd.calls.emplace_back("peak_cursor");
    g_molcmd.cursor_object = o;
    g_molcmd.cursor_mode = mode;
    g_molcmd.cursor_flag = flag;
    return 0;
}
void molcmd_stat_plot(ShellRecord*) { g_molcmd.calls.emplace_back("stat_plot"); }

// A stand-in for a molecule view: the doubles only compare its address.
alignas(16) unsigned char g_molcmd_view[64];
MoMolManager* molcmd_view() { return reinterpret_cast<MoMolManager*>(g_molcmd_view); }

// Gives each test a viewer state behind a bare shell record and swaps the commands for the
// doubles. The former commands are kept and put back in TearDown, since they are shared by the
// whole process.
class MolCmdTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        state_ = new_viewer_state();
        // The commands get only the shell record, and this is where they find the state.
        shell_.client_data = state_.get();
        g_molcmd = MolCmdRecord{};

        g_molcmd_state = state_.get();
        old_ = mol_view_command_runs_set(molcmd_doubles());
        old_redraw_ = mol_viewer_redraw_set_run([](MoMolManager* m) { molcmd_note("redraw", m); });
        old_cursor_ = peak_cursor_set_run(molcmd_peak_cursor);
        old_stat_plot_ = stat_plot_command_set_run(molcmd_stat_plot);
        set_tool_id(0);
    }
    void TearDown() override {
        // The stand-in views are no records of the molecule viewer.
        for (DataSetMolecule* d : molecules_) d->molecule.release();
        mol_view_command_runs_set(old_);
        mol_viewer_redraw_set_run(old_redraw_);
        peak_cursor_set_run(old_cursor_);
        stat_plot_command_set_run(old_stat_plot_);
        // Points at score_model_, a member of this fixture that the state does not own, so it is
        // detached before the state is freed.
        s().stat_current = nullptr;
        g_molcmd_state = nullptr;
        free_viewer_state(&state_);
        set_tool_id(0);
        GuiTest::TearDown();
    }
    ViewerState& s() { return *state_; }
    ViewerObject* add(ObjectKind kind) {
        // Asks for a new object each time, so a second add in one test does not replace the first.
        s().input_mode = kInputNew;
        ViewerObject* o = object_for_input_mode(&s(), kind);
        select_object_ptr(&s(), o);
        return o;
    }
    // A molecule object (not in the list) whose first data set has the
    // stand-in view; molecule data sets cannot be made in this build.
    std::unique_ptr<ViewerObject> molecule_object() {
        auto o = std::make_unique<ViewerObject>();
        o->kind = kKindMolecule;
        auto d = std::make_unique<DataSetMolecule>();
        d->molecule.reset(molcmd_view());
        // The raw pointer is noted before the move below empties d. The data set itself does not
        // move, so the pointer stays valid for TearDown.
        molecules_.push_back(d.get());
        o->data_sets[0].record = std::move(d);
        o->data_set_count = 1;
        o->rect = GrRect{10, 20, 200, 100};
        return o;
    }
    // A molecule object of its own, current.
    ViewerObject* add_molecule() {
        const int k = s().object_count;
        s().objects[k] = molecule_object();
        s().object_count = k + 1;
        select_object(&s(), k);
        return s().objects[k].get();
    }
    // A 1D object current with a molecule attached in its corner.
    ViewerObject* spectrum_with_molecule() {
        ViewerObject* spectrum = add(kKind1D);
        auto mol = molecule_object();
        mol->attached_marker = kAttachedMarker;
        mol->rect = GrRect{300, 225, 100, 75};
        // The raw pointer is taken first, because mol is null after the move. attached is used for
        // access and attached_owned keeps the molecule alive.
        spectrum->attached = mol.get();
        spectrum->attached_owned = std::move(mol);
        return spectrum;
    }

    std::unique_ptr<ViewerState> state_;
    ShellRecord shell_{};
    MolViewCommandRuns old_{};
    MolViewerRedrawRun old_redraw_ = nullptr;
    PeakCursorRun old_cursor_ = nullptr;
    StatPlotCommandRun old_stat_plot_ = nullptr;
    // A statistics workspace with a PCA model that has a score plot.
    statObject score_model_;
    std::vector<DataSetMolecule*> molecules_;
};

// An attached molecule is first given the rectangle of its corner, then the mode runs. The state
// is interactive during the mode and 0 afterwards.
TEST_F(MolCmdTest, ZRotateWorksOnTheAttachedMolecule) {
    ViewerObject* spectrum = spectrum_with_molecule();
    molecule_rotate(&shell_);
    EXPECT_EQ(g_molcmd.calls, (std::vector<std::string>{"set_rect", "z_rotate"}));
    EXPECT_EQ(g_molcmd.molecule, molcmd_view());
    EXPECT_EQ(g_molcmd.command_state, kCommandInteractive);
    const GrRect& r = spectrum->attached->rect;
    EXPECT_EQ(g_molcmd.rect.x, r.x);
    EXPECT_EQ(g_molcmd.rect.y, r.y);
    EXPECT_EQ(g_molcmd.rect.w, r.w);
    EXPECT_EQ(g_molcmd.rect.h, r.h);
    // The double records -1 as the changed argument that came with the rectangle.
    EXPECT_EQ(g_molcmd.rect_changed, -1);
    EXPECT_EQ(s().command_state, 0);
}

// A molecule that is an object of its own needs no set_rect, so each command shows up as a single
// call. Compare the attached case at the end.
TEST_F(MolCmdTest, InteractiveModesOnAMoleculeObject) {
    add_molecule();
    struct Case {
        void (*command)(ShellRecord*);
        std::vector<std::string> calls;
    } cases[] = {
        {molecule_move, {"move"}},
        {molecule_distance, {"distance"}},
        {molecule_pick_atom, {"pick"}},
    };
    for (const Case& c : cases) {
        g_molcmd.calls.clear();
        c.command(&shell_);
        EXPECT_EQ(g_molcmd.calls, c.calls);
        EXPECT_EQ(g_molcmd.command_state, kCommandInteractive);
        EXPECT_EQ(s().command_state, 0);
    }
    // Attached, distance and pick draw the molecule once first.
    spectrum_with_molecule();
    g_molcmd.calls.clear();
    molecule_pick_atom(&shell_);
    EXPECT_EQ(g_molcmd.calls, (std::vector<std::string>{"set_rect", "redraw", "pick"}));
}

TEST_F(MolCmdTest, MessagesWithoutAMolecule) {
    // Without a window the messages go to standard output.
    ui_mode = 8;
    ::testing::internal::CaptureStdout();
    // With no object at all the command asks for a molecule to be loaded. With a 1D object that
    // has none attached it gives the second message instead.
    molecule_rotate(&shell_);
    add(kKind1D);
    molecule_rotate(&shell_);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "First load a molecule (e.g. see 'File')\nThis command can only be applied to molecules\n");
    EXPECT_TRUE(g_molcmd.calls.empty());
    EXPECT_EQ(s().command_state, 0);
}

// Both commands run although the state is taken, and they leave it as it was. Reset arrives at the
// multi_mode double.
TEST_F(MolCmdTest, ResetAndClearClaimNoCommandState) {
    spectrum_with_molecule();
    s().command_state = kCommandInteractive;  // another command holds the state
    molecule_reset(&shell_);
    molecule_clear(&shell_);
    EXPECT_EQ(g_molcmd.calls, (std::vector<std::string>{"multi_mode", "clear"}));
    EXPECT_EQ(g_molcmd.command_state, kCommandInteractive);
}

// Choices 3 and 4 set a mode and a mask and then redraw; 0, 1 and 2 each run one command. In all
// cases the labels now in force are copied to the display settings.
TEST_F(MolCmdTest, LabelChoicesAndTheDefaultsOfLaterMolecules) {
    spectrum_with_molecule();
    struct Case {
        int choice;
        std::vector<std::string> calls;
        int mode, mask;
    } cases[] = {
        {3, {"set_labels", "redraw"}, 16, 0x401fc000},
        {4, {"set_labels", "redraw"}, 16, 0x201fe002},
        {1, {"labels_all"}, 16, 0x201fe002},
        {0, {"labels_none"}, 16, 0x201fe002},
        {2, {"labels_protons"}, 16, 0x201fe002},
    };
    // The order of the cases matters: the doubles for 1, 0 and 2 do not touch mode or mask, so
    // those cases still read 16 and 0x201fe002 left by choice 4.
    for (const Case& c : cases) {
        g_molcmd.calls.clear();
        // The dialog starts from the stored choice, so saving it here and clicking OK selects it
        // without touching the form.
        settings_save_int(kMolLabelsKey, c.choice);
        plat::script_push(plat::step_click("OK"));
        molecule_labels(&shell_);
        EXPECT_EQ(g_molcmd.calls, c.calls) << c.choice;
        EXPECT_EQ(settings_load_int(kMolLabelsKey, -1), c.choice);
        EXPECT_EQ(s().display.mol_label_mode, c.mode) << c.choice;
        EXPECT_EQ(s().display.mol_label_value, c.mask) << c.choice;
        EXPECT_EQ(s().command_state, 0);
    }
    // Cancel changes nothing; a stored choice out of range is offered as 4.
    g_molcmd.calls.clear();
    settings_save_int(kMolLabelsKey, 9);
    plat::script_push(plat::step_click("Cancel"));
    molecule_labels(&shell_);
    EXPECT_TRUE(g_molcmd.calls.empty());
    EXPECT_EQ(settings_load_int(kMolLabelsKey, -1), 9);
    // The stored 9 is still there after Cancel. OK then stores the 4 that the dialog offered in
    // its place.
    plat::script_push(plat::step_click("OK"));
    molecule_labels(&shell_);
    EXPECT_EQ(settings_load_int(kMolLabelsKey, -1), 4);
}

// The options dialog runs under the busy state, unlike the interactive modes. The three numbers
// come from the display_values double.
TEST_F(MolCmdTest, DisplayOptionsBecomeTheStateValues) {
    spectrum_with_molecule();
    molecule_display(&shell_);
    EXPECT_EQ(g_molcmd.calls, (std::vector<std::string>{"display_options"}));
    EXPECT_EQ(g_molcmd.command_state, kCommandBusy);
    EXPECT_EQ(s().display.mol_view[0], 7);
    EXPECT_EQ(s().display.mol_view[1], 4);
    EXPECT_EQ(s().display.mol_view[2], 0);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(MolCmdTest, MultipleCursorRunsThePeakCursorOrTheStatisticsPlot) {
    // With no object loaded neither the peak cursor nor the plot is run.
    multiple_cursor(&shell_);
    EXPECT_TRUE(g_molcmd.calls.empty());
    ViewerObject* o = add(kKind2D);
    multiple_cursor(&shell_);
    EXPECT_EQ(g_molcmd.calls, (std::vector<std::string>{"peak_cursor"}));
    EXPECT_EQ(g_molcmd.cursor_object, o);
    EXPECT_EQ(g_molcmd.cursor_mode, 0);
    EXPECT_EQ(g_molcmd.cursor_flag, 1);

    g_molcmd.calls.clear();
    set_tool_id(kStatisticsToolId);
    multiple_cursor(&shell_);  // no score-plot model: still the peak cursor
    // Makes the workspace count as one with a score plot: a bucket table, the PCA context, scores
    // and two components. The call just before ran with the same tool id but no current model.
    score_model_.bt = std::make_unique<BucketTable>();
    score_model_.statContext = kStatContextPca;
    score_model_.scores.assign(4, 0.0);
    score_model_.maxPc = 2;
    s().stat_current = &score_model_;
    multiple_cursor(&shell_);
    // Holds both calls made under the statistics tool, as the list was cleared before them: one
    // without the model and one with it.
    EXPECT_EQ(g_molcmd.calls, (std::vector<std::string>{"peak_cursor", "stat_plot"}));

    g_molcmd.calls.clear();
    // With a molecule as current object nothing runs, even though the statistics tool and its
    // model are still set.
    add_molecule();
    multiple_cursor(&shell_);
    EXPECT_TRUE(g_molcmd.calls.empty());
}

}  // namespace
