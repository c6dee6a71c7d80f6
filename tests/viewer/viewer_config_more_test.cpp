// Config menu commands on a started headless viewer with the forms answered
// from the script: the molecule choices of the display options (corner,
// switch, default molecule file), the frame switch of attached objects, the
// input options and the interface reset. A molecule view cannot be made in
// this build, so attaching a molecule is never seen to succeed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "viewer/Viewer_config.h"
#include "toolkit/WReport.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_menu.h"
#include "viewer/Viewer_misc.h"
#include "viewer/Viewer_startup.h"
#include "viewer/Viewer_window.h"
#include "viewer_test_fixture.h"

namespace {

using viewer_test::LoaderTest;
using ConfigMoreTest = LoaderTest;

// Fields of the display-options form.
constexpr int kDisplayFrameField = 1;
// Choice 0 of this field means no molecule. A higher choice c means shown in corner c - 1, so
// choice 2 stores molecule_corner 1.
constexpr int kDisplayMoleculeField = 8;
constexpr int kDisplayMoleculeNameField = 11;

// A 1D NMR object of one data set at path, made current.
ViewerObject* config_molecule_object(ViewerState* s, const std::string& path) {
    // Must be set before the object is asked for. The frame test calls this helper twice and
    // relies on getting two separate objects, not one reused.
    s->input_mode = kInputNew;
    ViewerObject* o = object_for_input_mode(s, kKind1D);
    SpectrumHeader* h = object_data_header(o, 0);
    h->DataTypeCode = kDataNmr;
    h->dim_code = 1;
    std::snprintf(h->path, sizeof h->path, "%s", path.c_str());
    // Selected last, so the object made by the latest call is the current one when a command runs.
    select_object_ptr(s, o);
    return o;
}

// Gives o an attached molecule object of its own (without a molecule view).
ViewerObject* config_molecule_attach(ViewerObject* o) {
    // attached_owned holds the object and attached is only a plain pointer to the same one, so
    // both must be set together. Assigning here releases whatever attached_owned held before.
    o->attached_owned = std::make_unique<ViewerObject>();
    o->attached_owned->kind = kKindMolecule;
    o->attached_owned->data_set_count = 0;
    o->attached_owned->attached_marker = kAttachedMarker;
    o->attached = o->attached_owned.get();
    return o->attached;
}

// Runs display_options twice on one object with a hand-made attachment. First the corner changes
// while molecules stay on, then molecules are switched off. Both must end with o->attached null.
TEST_F(ConfigMoreTest, MoleculeSwitchAndCornerDetachTheAttachedMolecule) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->show_molecule = 1;
        s->molecule_corner = 0;
        ViewerObject* o = config_molecule_object(s, dir_.file("a/10/pdata/1/1r"));
        o->show_molecule = 1;
        o->molecule_corner = 0;

        // Another corner: the molecule shown in the old corner goes.
        config_molecule_attach(o);
        // The answers are queued before the command is called, because display_options takes them
        // from the script while it runs. The check step comes first, so it sees the form before
        // the pick changes it.
        forms_test::push({forms_test::check([](DialogRecord* d) {
                              EXPECT_EQ(forms_test::checked_choice(d, kDisplayMoleculeField), 1);
                          }),
                          form_layout::pick(kDisplayMoleculeField, 2), form_layout::ok()});
        display_options(w);
        EXPECT_EQ(s->show_molecule, 1);
        // Choice 2 was picked, so the corner becomes 2 - 1 = 1 in the viewer state and in the
        // object alike.
        EXPECT_EQ(s->molecule_corner, 1);
        EXPECT_EQ(o->molecule_corner, 1);
        EXPECT_EQ(o->attached, nullptr);

        // Molecules off detach the attached molecule.
        config_molecule_attach(o);
        // The form now starts at choice 2, which is corner 1 plus one, as left by the first run.
        forms_test::push({forms_test::check([](DialogRecord* d) {
                              EXPECT_EQ(forms_test::checked_choice(d, kDisplayMoleculeField), 2);
                          }),
                          form_layout::pick(kDisplayMoleculeField, 0), form_layout::ok()});
        display_options(w);
        EXPECT_EQ(s->show_molecule, 0);
        EXPECT_EQ(o->show_molecule, 0);
        EXPECT_EQ(o->attached, nullptr);
        // A command that ends properly gives the state back. A value other than 0 would mean that
        // it still holds the viewer.
        EXPECT_EQ(s->command_state, 0);
    });
}

// The default molecule name is one setting of the viewer, while the file it stands for is found
// per data set in the folder of its spectrum. The test changes the name twice, first to a file
// that exists there and then to one that does not.
TEST_F(ConfigMoreTest, NewDefaultMoleculeNameIsLookedUpBesideEachSpectrum) {
    const std::string folder = dir_.file("b/10/pdata/1");
    std::filesystem::create_directories(folder);
    // Both files are empty. The lookup is tested by name and presence, and their content plays no
    // part in what is expected below.
    dir_.write("b/10/pdata/1/molecule.mol", "");
    dir_.write("b/10/pdata/1/mine.mol", "");
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->show_molecule = 0;
        ViewerObject* o = config_molecule_object(s, folder + "/1r");
        // Declared outside the check step, because the step runs later, inside display_options,
        // and writes through the captured reference.
        std::string offered;
        std::vector<plat::ScriptStep> steps = {forms_test::check([&offered](DialogRecord* d) {
            offered = forms_test::text_of(d, kDisplayMoleculeNameField);
        })};
        // retype gives a series of steps. They are appended in order and OK comes after them, so
        // the form is confirmed only once the whole name is in.
        for (auto& st : forms_test::retype(kDisplayMoleculeNameField, "mine.mol")) steps.push_back(st);
        steps.push_back(form_layout::ok());
        forms_test::push(steps);
        display_options(w);
        // The form offered the old default, read before the retyping steps changed the field.
        EXPECT_EQ(offered, "molecule.mol");
        EXPECT_STREQ(s->default_molecule, "mine.mol");
        // The last part of the spectrum path is replaced by the name, so <folder>/1r leads to
        // <folder>/mine.mol.
        EXPECT_EQ(std::string(attached_molecule_name(o, 0)), folder + "/mine.mol");

        // A name that is not beside the spectrum leaves no molecule file.
        steps.clear();
        for (auto& st : forms_test::retype(kDisplayMoleculeNameField, "none.mol")) steps.push_back(st);
        steps.push_back(form_layout::ok());
        forms_test::push(steps);
        display_options(w);
        // The missing file gives an empty string, not the path of the former mine.mol.
        EXPECT_STREQ(attached_molecule_name(o, 0), "");
        EXPECT_EQ(s->command_state, 0);
    });
}

// Links two ordinary objects by hand as parent and attached object, then switches frames on for
// all objects. The parent follows the new setting and the object carrying the attached marker is
// passed over.
TEST_F(ConfigMoreTest, AnAttachedObjectKeepsItsFrameSwitch) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->display.frame = 0;
        ViewerObject* parent = config_molecule_object(s, "/d/1/pdata/1/1r");
        ViewerObject* inner = config_molecule_object(s, "/d/2/pdata/1/1r");
        parent->frame = 0;
        inner->frame = 0;
        // Only the plain pointer is set and attached_owned stays as it was, so the parent does not
        // become the owner of inner.
        parent->attached = inner;
        inner->attached_marker = kAttachedMarker;
        // The helper left inner as the current object, so the parent has to be selected again
        // before the command.
        select_object_ptr(s, parent);
        // Frames on for all objects ("apply to all objects ?" yes).
        forms_test::push({form_layout::toggle(kDisplayFrameField), form_layout::ok(),
                          plat::step_answer(plat::BoxResult::Yes)});
        display_options(w);
        EXPECT_EQ(s->display.frame, 1);
        EXPECT_EQ(parent->frame, 1);
        EXPECT_EQ(inner->frame, 0);
        // The hand-made link and the marker are undone before the viewer ends, so that closing it
        // meets two unrelated objects again.
        parent->attached = nullptr;
        inner->attached_marker = 0;
        EXPECT_EQ(s->command_state, 0);
    });
}

// The input mode stored with the viewer settings.
int config_stored_input_mode(const ViewerState* s) {
    // Loading into a fresh state shows what was really stored. Reading s would only give the value
    // in memory, which differs from the stored one in the SOAP case below. The two keys are copied
    // first so that the load works with those of s.
    std::unique_ptr<ViewerState> fresh = new_viewer_state();
    fresh->viewer_key = s->viewer_key;
    fresh->pattern_key = s->pattern_key;
    load_viewer_settings(fresh.get());
    // Taken out before free_viewer_state, which ends the life of the fresh state.
    const int mode = fresh->input_mode;
    free_viewer_state(&fresh);
    return mode;
}

// Confirms the input form twice. The first time, the choice reaches both memory and the stored
// settings. Under the SOAP server's state name it reaches memory only, so the two values part: 3
// in memory, 2 in the store.
TEST_F(ConfigMoreTest, InputOptionsAreSavedExceptByTheSoapServer) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        forms_test::push({form_layout::pick(0, 2), form_layout::ok()});
        input_options(w);
        EXPECT_EQ(s->input_mode, 2);
        EXPECT_EQ(config_stored_input_mode(s), 2);
        EXPECT_EQ(s->command_state, 0);

        // The data viewer's SOAP server keeps the stored settings.
        const std::string name = s->name;
        // The name has a prefix before kDataViewerStateName, so the command has to recognise it
        // inside a longer text and not by equality.
        std::snprintf(s->name, sizeof s->name, "x %s", kDataViewerStateName);
        forms_test::push({form_layout::pick(0, 3), form_layout::ok()});
        input_options(w);
        EXPECT_EQ(s->input_mode, 3);
        EXPECT_EQ(config_stored_input_mode(s), 2);
        // The original name is put back so that the viewer closes under the name it started with.
        std::snprintf(s->name, sizeof s->name, "%s", name.c_str());
    });
}

// The list ends at a null entry, and the loop header does all the counting. A null list counts as
// 0 menus.
int config_bar_menus() {
    int n = 0;
    for (const MenuEntry* const* m = viewer_menu_bar_list(); m != nullptr && m[n] != nullptr; ++n) {
    }
    return n;
}

// Spoils the toolbar and shortens the menu ids, then runs the command twice. Cancel must leave the
// spoilt state alone, and OK must rebuild both lists.
TEST_F(ConfigMoreTest, ConfirmedInputOptionsRebuildToolbarAndMenuBar) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        ASSERT_NE(s->toolbar_list, nullptr);
        ASSERT_GT(build_toolbar_list(s), 0);
        // Read after a fresh build, so this is the value that a later rebuild from the same state
        // has to bring back.
        const std::int32_t first = s->toolbar_list[0];
        const std::vector<int> ids(std::begin(s->menu_ids), std::end(s->menu_ids));
        // A shorter menu-id list and a spoilt toolbar show whether the
        // command rebuilt them from the state.
        std::fill(std::begin(s->menu_ids), std::end(s->menu_ids), 0);
        // One id is left and the rest are 0. A rebuilt bar therefore has exactly 1 menu, while the
        // bar built earlier still has more.
        s->menu_ids[0] = ids[0];
        s->toolbar_list[0] = -424242;

        forms_test::push({form_layout::cancel()});
        input_options(w);
        EXPECT_EQ(s->toolbar_list[0], -424242);
        EXPECT_GT(config_bar_menus(), 1);

        forms_test::push({form_layout::pick(0, 2), form_layout::ok()});
        input_options(w);
        EXPECT_EQ(s->toolbar_list[0], first);
        EXPECT_EQ(config_bar_menus(), 1);
        // The bar list is fetched without naming a viewer, so restoring the ids alone would leave
        // the one-menu bar in place. It has to be built again from them.
        std::copy(ids.begin(), ids.end(), std::begin(s->menu_ids));
        build_menu_bar_list(s->menu_ids);
    });
}

// The observer is a plain function and cannot capture, so it shares its result with the test
// through this static vector.
std::vector<int>& config_progress_calls() {
    static std::vector<int> calls;
    return calls;
}
// Counts only a call with empty text and 1 of 1, the form in which the closing of the window is
// reported. Progress calls with other values are ignored.
void config_progress_observer(const char* text, int i, int n) {
    if (text != nullptr && text[0] == '\0' && i == 1 && n == 1) config_progress_calls().push_back(1);
}

TEST_F(ConfigMoreTest, ResetInterfaceClosesTheProgressWindow) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        // The vector outlives a test run, so entries left from an earlier one have to go first.
        config_progress_calls().clear();
        show_progress_observer_set(config_progress_observer);
        // Takes the viewer state without a matching end_command, which gives reset_interface a
        // command to end.
        ASSERT_EQ(begin_command(w, 2, 0), 1);
        reset_interface(w);
        // Removed before the results are checked, so that later progress calls while the viewer
        // closes are not recorded.
        show_progress_observer_set(nullptr);
        EXPECT_EQ(s->command_state, 0);
        EXPECT_EQ(config_progress_calls().size(), 1u);
    });
}

}  // namespace
