/*
 * Tests the viewer's object manager through its free functions, mostly on a hand-built state with
 * no viewer running. The main fixture ties a shell record to a fresh viewer state, so the command
 * functions reach the state through the shell while the object functions take it directly. Objects
 * enter the state through one call whose effect depends on the current input mode, so tests set
 * that mode before creating any. Message texts land in a captured list that is emptied at each
 * read, which makes every check cover just the messages since the previous one. The pixmap test
 * uses a window fixture and builds its own state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/box_capture.h"
#include "toolkit/WShell.h"
#include "toolkit/gr_test_window.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"

namespace {

using vexa_test::BoxCapture;
using vexa_test::ScopedCwd;
using vexa_test::TempDir;

constexpr const char kBusy[] = "Attention\na command or calculation is in progress, \nit must first terminate";
constexpr const char kInteractive[] =
    "Attention\nAn interactive command is already used by you\n(check short help text in title area of the "
    "viewer)\nplease terminate it first\n\nIf VEXA seems to hang execute\nConfig/User interface/Reset Interface";

// Member order matters here: the directory must exist before the working directory moves into it,
// and the state is created after both. Destruction runs in reverse, so the working directory is
// restored before the directory object goes.
class Manager : public ::testing::Test {
protected:
    // The shell is linked in the body because shell_ is declared last and is value-initialised
    // after state_. The captured boxes are a static list shared by all tests, so texts left by an
    // earlier test are dropped here.
    Manager() : cwd_(dir_.path()), state_(new_viewer_state()) {
        shell_.client_data = state_.get();
        state_->current_index = -1;
        reset_command(&shell_);
        BoxCapture::boxes().clear();
    }
    // The command reset comes first because it works through shell_.client_data, which still
    // points at the state that the next call frees.
    ~Manager() override {
        reset_command(&shell_);
        free_viewer_state(&state_);
    }

    ViewerState& s() { return *state_; }
    // Sets the mode on every call, so a test that switched to kInputAttach gets a separate object
    // again. The mode stays at kInputNew afterwards.
    ViewerObject* add(ObjectKind kind) {
        s().input_mode = kInputNew;
        return object_for_input_mode(&s(), kind);
    }
    // The one message shown since the last call ("" when none).
    std::string take_box() {
        // More than one pending box gives the text "several boxes", which matches no expected
        // message, so an extra message fails the comparison instead of being overlooked.
        std::vector<std::string>& b = BoxCapture::boxes();
        std::string text = b.size() == 1 ? b[0] : (b.empty() ? "" : "several boxes");
        b.clear();
        return text;
    }

    TempDir dir_;
    ScopedCwd cwd_;
    BoxCapture boxes_;
    std::unique_ptr<ViewerState> state_;
    ShellRecord shell_{};
};

// The second argument is the mask of the command to start, the third the set of running masks it
// may start inside. With 1 running, a start with 0 is refused because 0 & 1 is 0, while mask 2
// with allowance 1 is accepted and becomes the current state.
TEST_F(Manager, CommandGuards) {
    ASSERT_EQ(begin_command(&shell_, 1, 0), 1);
    EXPECT_EQ(s().command_state, 1);
    EXPECT_EQ(shell_.input_off, 0);
    EXPECT_EQ(begin_command(&shell_, 1, 0), 0);
    EXPECT_EQ(take_box(), kBusy);
    // An interactive command inside a command allowed to share it.
    ASSERT_EQ(begin_command(&shell_, 2, 1), 1);
    EXPECT_EQ(s().command_state, 2);
    // Mask 1 left input on, mask 2 turns it off; which text a refusal shows also depends on the
    // command already running.
    EXPECT_EQ(shell_.input_off, 1);
    EXPECT_EQ(begin_command(&shell_, 1, 1), 0);  // 1 shares no bit with mask 2
    EXPECT_NE(take_box(), "");
    {
        // The whole text, read where messages go without a window.
        const int mode = ui_mode;
        // ui_mode is global, so the old value is kept and put back before the expectation on the
        // text; otherwise the later steps would run in this mode too.
        ui_mode = 8;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(begin_command(&shell_, 1, 0), 0);
        const std::string out = ::testing::internal::GetCapturedStdout();
        ui_mode = mode;
        EXPECT_EQ(out, std::string(kInteractive) + "\n");
    }
    // A third level returns each earlier mask in turn.
    ASSERT_EQ(begin_command(&shell_, 1, 2), 1);
    // The nesting is now 1, 2, 1. The three ends below uncover 2, then 1, then 0, and input comes
    // back on once the outer mask 1 is current again.
    EXPECT_EQ(s().command_state, 1);
    end_command(&shell_);
    EXPECT_EQ(s().command_state, 2);
    end_command(&shell_);
    EXPECT_EQ(s().command_state, 1);
    EXPECT_EQ(shell_.input_off, 0);
    end_command(&shell_);
    EXPECT_EQ(s().command_state, 0);
    // end without begin, and reset.
    end_command(&shell_);
    // An end with nothing running must leave the state at 0 and input on, not step below the first
    // level.
    EXPECT_EQ(s().command_state, 0);
    EXPECT_EQ(shell_.input_off, 0);
    ASSERT_EQ(begin_command(&shell_, 4, 0), 1);
    EXPECT_EQ(shell_.input_off, 1);
    // One reset replaces the matching end: it clears the mask and gives input back.
    reset_command(&shell_);
    EXPECT_EQ(s().command_state, 0);
    EXPECT_EQ(shell_.input_off, 0);
    // No box is pending, so the surplus end and the reset were silent, and the text printed under
    // ui_mode 8 did not also arrive as a box.
    EXPECT_EQ(take_box(), "");
}

// Mask 4 blocks input and mask 1 runs nested in it. Ending the inner command must restore the
// block that belongs to 4, not simply switch input on because a command has ended.
TEST_F(Manager, SecondInteractiveModeKeepsInputBlocked) {
    ASSERT_EQ(begin_command(&shell_, 4, 0), 1);
    ASSERT_EQ(begin_command(&shell_, 1, 4), 1);
    EXPECT_EQ(s().command_state, 1);
    end_command(&shell_);
    EXPECT_EQ(s().command_state, 4);
    EXPECT_EQ(shell_.input_off, 1);
}

// The mask is a set of accepted kind bits, and the message is chosen from the whole set. For
// example 6 is 2 | 4 and names 1D or 2D NMR, 96 is 32 | 64 and names UV data, and 6144 is 2048 |
// 4096 and names MS data. A mask with no text of its own gets the general sentence.
TEST_F(Manager, KindMaskTexts) {
    struct Row {
        int mask;
        const char* text;
    };
    const Row rows[] = {
        {2, "This command can only be applied to 1D NMR data"},
        {4, "This command can only be applied to 2D NMR data"},
        {6, "This command can only be applied to 1D or 2D NMR data"},
        {8, "This command can only be applied to 3D NMR data"},
        {32, "This command can only be applied to 1D UV data"},
        {64, "This command can only be applied to 2D UV data"},
        {96, "This command can only be applied to UV data"},
        {1024, "This command can only be applied to chromatograms"},
        {2048, "This command can only be applied to 1D MS data"},
        {3362, "This command can only be applied to 1D data"},
        {4096, "This command can only be applied to 2D MS data"},
        {4804, "This command can only be applied to 2D data"},
        {6144, "This command can only be applied to MS data"},
        {15486, "This command can only be applied to spectra"},
        {0x10000, "Command is not available for this type of object"},
    };
    // A statistics plot suits the table because none of the row masks accepts it, so each row must
    // produce its message. The check with 0x4000 further down does accept it.
    ViewerObject* plot = add(kKindStatPlot);
    ASSERT_NE(plot, nullptr);
    for (const Row& r : rows) {
        EXPECT_EQ(check_current_object(&s(), plot, r.mask, 0, nullptr), nullptr);
        EXPECT_EQ(take_box(), r.text) << r.mask;
    }
    // A caller's own text replaces the one derived from the mask, and does so with or without an
    // object.
    EXPECT_EQ(check_current_object(&s(), plot, 2, 0, "own text"), nullptr);
    EXPECT_EQ(take_box(), "own text");
    EXPECT_EQ(check_current_object(&s(), plot, 0x4000, 0, nullptr), plot);
    EXPECT_EQ(take_box(), "");

    // Without an object.
    EXPECT_EQ(check_current_object(&s(), nullptr, 2, 0, nullptr), nullptr);
    // Without an object the kind message gains a second line; a mask that has no kind text falls
    // back to the plain request to load something.
    EXPECT_EQ(take_box(), "This command can only be applied to 1D NMR data\nPlease load an object first");
    EXPECT_EQ(check_current_object(&s(), nullptr, 0x10000, 0, nullptr), nullptr);
    EXPECT_EQ(take_box(), "First load an object (e.g. see 'File')");
    EXPECT_EQ(check_current_object(&s(), nullptr, 2, 0, "own text"), nullptr);
    EXPECT_EQ(take_box(), "own text");
    // A state without objects: the object does not count.
    ViewerState empty;
    // Mask 0x4000 would accept the plot, so the refusal comes from the empty state alone.
    EXPECT_EQ(check_current_object(&empty, plot, 0x4000, 0, nullptr), nullptr);
    EXPECT_EQ(take_box(), "First load an object (e.g. see 'File')");
}

// The kind mask 8 always fits here, so only the rule argument decides. Bit 512 admits 2D planes
// and bit 1024 the 3D display, which is plane number 1024. Rule 512 therefore passes plane 1 and
// refuses 1024, rule 1024 passes 1024 and refuses 0, and rule 0 refuses the cube altogether.
TEST_F(Manager, PlaneRulesOfCubes) {
    ViewerObject* cube = add(kKind3D);
    ASSERT_NE(cube, nullptr);
    struct Row {
        int rule;
        int plane;
        bool passes;
        const char* text;
    };
    const Row rows[] = {
        {0, 1, false, "command not available for 3D spectra"},
        {3584, 4711, true, ""},
        {512, 1, true, ""},
        {512, 2048, true, ""},
        {512, 1024, false, "Command can only be applied to 2D planes\nof 3D spectra"},
        {1024, 1024, true, ""},
        {1024, 0, false, "Command can only be applied to\n3D displays of 3D spectra"},
        {1536, 1024, true, ""},
        {1536, 3, false, "Command can either be applied to 3D displays\nor 2D planes of 3D spectra"},
        {1, 3, true, ""},
    };
    for (const Row& r : rows) {
        // The plane is stored in the cube and would carry over from the previous row, so it is set
        // before each check.
        set_current_plane(cube, 0, r.plane);
        // Success means the cube itself comes back, and the next check makes sure that no message
        // accompanies it.
        EXPECT_EQ(check_current_object(&s(), cube, 8, r.rule, nullptr) == cube, r.passes) << r.rule;
        EXPECT_EQ(take_box(), r.text) << r.rule << " " << r.plane;
    }
}

TEST_F(Manager, AttachedAndParentObjectsAndMolecules) {
    ViewerObject* one = add(kKind1D);
    ASSERT_NE(one, nullptr);
    // In attach mode the new object hangs on the current one instead of standing alone. The 1D
    // object does not fit mask 4804 (4096 + 512 + 128 + 64 + 4), but its attached 2D MS object has
    // bit 4096, so the check returns that one.
    s().input_mode = kInputAttach;
    ViewerObject* lcms = object_for_input_mode(&s(), kKindMs2D);
    ASSERT_NE(lcms, nullptr);
    EXPECT_EQ(check_current_object(&s(), one, 4804, 0, nullptr), lcms);
    // An attached 2D object held in the list, whose parent fits.
    ViewerObject* parent = add(kKind1D);
    // Both objects are created as separate list entries and then linked by hand, in both
    // directions: the parent points to the child, and the child carries the marker.
    ViewerObject* child = add(kKind2D);
    parent->attached = child;
    child->attached_marker = kAttachedMarker;
    // The 2D child does not fit mask 2, so the lookup goes back to the object that holds it as
    // attached.
    EXPECT_EQ(check_current_object(&s(), child, 2, 0, nullptr), parent);
    EXPECT_EQ(take_box(), "");
    // Molecule commands.
    EXPECT_EQ(check_current_object(&s(), one, 1, 0, nullptr), nullptr);
    EXPECT_EQ(take_box(), "This command can only be applied to molecules");
    EXPECT_EQ(current_molecule_object(nullptr), nullptr);
    EXPECT_EQ(take_box(), "First load a molecule (e.g. see 'File')");
    // These objects live on the stack and never enter the state, which works because the molecule
    // lookup sees only the object passed in and what is attached to it.
    ViewerObject molecule;
    molecule.kind = kKindMolecule;
    EXPECT_EQ(current_molecule_object(&molecule), &molecule);
    ViewerObject with_molecule;
    with_molecule.kind = kKind1D;
    with_molecule.attached = &molecule;
    EXPECT_EQ(current_molecule_object(&with_molecule), &molecule);
    EXPECT_EQ(take_box(), "");
    attention_nmr_only();
    EXPECT_EQ(take_box(), "Attention !\nWorks only on NMR data");
    attention_1d_2d_nmr_only();
    EXPECT_EQ(take_box(), "Attention !\nWorks only on 1D or 2D NMR spectra");
}

// Kinds pair up by class: 0x20 and 0x40 are both UV and fit, while 0x20 and 0x2 mix UV with NMR
// and do not. The third argument lets a molecule (0x1) join 0x2, yet not 0x800.
TEST(KindsCompatible, Classes) {
    struct Row {
        int a, b, molecules, result;
    };
    for (const Row& r : {Row{0x2, 0x4, 0, 1}, Row{0x20, 0x2, 0, 0}, Row{0x1000, 0x400, 0, 1}, Row{0x1, 0x2, 1, 1},
                         Row{0x1, 0x2, 0, 0}, Row{0x1, 0x800, 1, 0}, Row{0x100, 0x100, 0, 1}, Row{0x20, 0x40, 0, 1},
                         Row{0x800, 0x200, 0, 1}, Row{0x4000, 0x2, 0, 0}})
        EXPECT_EQ(kinds_compatible(r.a, r.b, r.molecules), r.result) << r.a << " " << r.b;
}

TEST_F(Manager, ObjectsByPathAndByPoint) {
    ViewerObject* ms = add(kKindMs2D);
    ViewerObject* nmr = add(kKind1D);
    ASSERT_NE(ms, nullptr);
    ASSERT_NE(nmr, nullptr);
    // The two paths are compared differently: the MS one matches in any letter case and also
    // without its .2rr ending, while the NMR one must match exactly.
    std::strcpy(object_data_header(ms, 0)->path, "/data/Runs/run.2rr");
    std::strcpy(object_data_header(nmr, 0)->path, "/data/exp/1r");
    EXPECT_EQ(find_object_by_data_path(&s(), "/data/runs/RUN.2rr"), ms);
    EXPECT_EQ(find_object_by_data_path(&s(), "/data/Runs/run"), ms);
    EXPECT_EQ(find_object_by_data_path(&s(), "/data/exp/1r"), nmr);
    EXPECT_EQ(find_object_by_data_path(&s(), "/data/EXP/1r"), nullptr);
    EXPECT_EQ(find_object_by_data_path(&s(), nullptr), nullptr);
    // The MS object comes first in the list but has neither bit, so the search passes over it.
    EXPECT_EQ(first_object_of_kind(&s(), kKind1D | kKind2D), nmr);
    EXPECT_EQ(first_object_of_kind(&s(), kKind4D), nullptr);
    EXPECT_EQ(find_or_load_object(&shell_, "/data/exp/1r"), nmr);
    EXPECT_EQ(find_or_load_object(&shell_, ""), nullptr);

    // The rectangles meet at x = 100 and their edges count as inside. The right one spans 100 to
    // 200, so x = 201 is the first miss.
    ms->rect = GrRect{0, 0, 100, 100};
    nmr->rect = GrRect{100, 0, 100, 100};
    EXPECT_EQ(object_at_point(&s(), 0, 100, 50), ms);  // shared edge: the first
    EXPECT_EQ(object_at_point(&s(), 0, 150, 100), nmr);
    EXPECT_EQ(object_at_point(&s(), 0, 201, 50), nullptr);
    ms->visible = 0;
    EXPECT_EQ(object_at_point(&s(), 0, 50, 50), nullptr);
    ms->visible = 1;
    s().input_mode = kInputAttach;
    // Attaching goes to the current object, so ms must be selected before the spectrum is created.
    select_object_ptr(&s(), ms);
    ViewerObject* spectrum = object_for_input_mode(&s(), kKindMs1D);
    ASSERT_NE(spectrum, nullptr);
    spectrum->rect = GrRect{10, 10, 20, 20};
    // The attached spectrum covers 10 to 30 inside its parent. Flag 0 ignores it; flag 1 prefers
    // it at 15,15 and still gives the parent at 50,50.
    EXPECT_EQ(object_at_point(&s(), 0, 15, 15), ms);
    EXPECT_EQ(object_at_point(&s(), 1, 15, 15), spectrum);
    EXPECT_EQ(object_at_point(&s(), 1, 50, 50), ms);
    // Attached objects in the list are skipped.
    nmr->attached_marker = kAttachedMarker;
    EXPECT_EQ(object_at_point(&s(), 0, 150, 50), nullptr);
}

// Collects the entries of all windows that link with the current one, here the cube. What links
// depends on its plane: showing plane 0 it goes with the 2D and 1D objects, as the 3D display it
// stands alone. The hidden object is left out in both cases.
TEST_F(Manager, ViewInfoOfLinkedWindows) {
    ViewerObject* a = add(kKind2D);
    ViewerObject* b = add(kKind1D);
    ViewerObject* hidden = add(kKind2D);
    ViewerObject* cube = add(kKind3D);
    ASSERT_NE(cube, nullptr);
    hidden->visible = 0;
    a->shown_pixmap = 11;
    cube->shown_pixmap = 14;
    a->data_sets[0].rect = GrRect{1, 2, 3, 4};
    set_current_plane(cube, 0, 0);
    select_object_ptr(&s(), cube);
    SpectrumHeader* headers[8] = {};
    Region* regions[8] = {};
    GrRect rects[8] = {};
    int32_t switches[8] = {};
    int32_t pixmaps[9];
    // Filled with 99 so that the closing -1 is known to have been written by the call.
    std::fill(std::begin(pixmaps), std::end(pixmaps), 99);
    int position = -7;
    const int n = data_set_view_info(&s(), &position, kKind3D, headers, regions, rects, {}, switches, pixmaps);
    ASSERT_EQ(n, 3);  // 2D, 1D (both NMR-like) and the cube showing a plane
    // The position counts collected entries, not list places: the cube is fourth in the list but
    // third here, as the hidden object is skipped.
    EXPECT_EQ(position, 2);
    EXPECT_EQ(pixmaps[0], 11);
    EXPECT_EQ(pixmaps[1], b->shown_pixmap);
    EXPECT_EQ(pixmaps[2], 14);
    EXPECT_EQ(pixmaps[3], -1);
    EXPECT_EQ(rects[0].w, 3);
    EXPECT_EQ(headers[2], object_data_header(cube, 0));
    EXPECT_EQ(regions[2], object_data_region(cube, 0));
    EXPECT_EQ(switches[0], 1);
    // The cube display links with 3D objects only.
    set_current_plane(cube, 0, 1024);
    EXPECT_EQ(data_set_view_info(&s(), &position, kKind3D, headers, regions, rects, {}, switches, pixmaps), 1);
    EXPECT_EQ(position, 0);
    // Arrays too small for every entry: filled to their size only.
    set_current_plane(cube, 0, 0);
    // Two slots hold one pixmap and the closing -1, so the count falls to 1 although the other
    // arrays have room for more.
    int32_t two[2];
    EXPECT_EQ(data_set_view_info(&s(), &position, kKind3D, headers, regions, rects, {}, switches, two), 1);
    EXPECT_EQ(two[1], -1);
}

TEST_F(Manager, VisibleDataSetNames) {
    ViewerObject* o = add(kKind1D);
    for (int i = 1; i < 4; ++i) ASSERT_NE(add_data_set(o, kKind1D), nullptr);
    for (int i = 0; i < 4; ++i) std::snprintf(object_data_header(o, i)->path, kFbPathSize, "/d/%d/1r", i);
    // Hiding the second of four sets must close the gap: names 0, 2 and 3 follow each other, and a
    // null pointer ends the list.
    o->data_sets[1].visible = 0;
    const char* names[5];
    std::vector<char> buffer(4 * kNameSlotSize);
    int count = -1;
    visible_data_set_names(o, names, buffer, &count);
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(names[0], "/d/0/1r");
    EXPECT_STREQ(names[1], "/d/2/1r");
    EXPECT_STREQ(names[2], "/d/3/1r");
    EXPECT_EQ(names[3], nullptr);
    // Room for two names only.
    const char* few[3];
    visible_data_set_names(o, few, buffer, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(few[2], nullptr);
}

class ManagerPixmaps : public vexa_test::GrWindowTest {};

TEST_F(ManagerPixmaps, ReleaseKeepsTheShownPixmapsOfVisibleObjects) {
    TempDir dir;
    ScopedCwd cwd(dir.path());
    std::unique_ptr<ViewerState> state = new_viewer_state();
    ShellRecord shell{};
    shell.client_data = state.get();
    state->input_mode = kInputNew;
    ViewerObject* a = object_for_input_mode(state.get(), kKind1D);
    ViewerObject* b = object_for_input_mode(state.get(), kKind1D);
    ViewerObject* c = object_for_input_mode(state.get(), kKind1D);
    const GrRect r{0, 0, 10, 10};
    // Each create call must return the slot it asked for, because the objects below refer to these
    // numbers directly.
    for (int slot : {3, 4, 5, 6, 7, 8}) ASSERT_EQ(gr_pixmap_create(&r, slot), slot);
    a->bgr_spec = 3;
    a->bgr_ppl = 4;
    a->shown_pixmap = 4;
    b->bgr_spec = 5;
    b->shown_pixmap = 5;
    c->bgr_spec = 6;
    c->shown_pixmap = 6;
    c->visible = 0;
    release_unused_pixmaps(&shell);
    // Only 4 and 5 survive. Slot 3 belongs to a visible object but is not the one shown, 6 is
    // shown by a hidden object, and 7 and 8 belong to no object.
    for (int slot = 1; slot < kPixmapSlots; ++slot) EXPECT_EQ(gr_pixmap_used(slot), slot == 4 || slot == 5) << slot;
    free_viewer_state(&state);
}

}  // namespace
