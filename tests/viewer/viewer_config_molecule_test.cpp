// The molecule choices of the display options (corner, switch, default
// molecule file) and the frame switch of attached objects, on a started
// headless viewer with the form answered from the script. A molecule view
// cannot be made in this build, so attaching a molecule is never seen to
// succeed here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "viewer/Viewer_config.h"
#include "viewer/Viewer_manager.h"
#include "viewer/Viewer_window.h"
#include "viewer_test_fixture.h"

namespace {

using viewer_test::LoaderTest;
using ConfigMoleculeTest = LoaderTest;

// Fields of the display-options form.
constexpr int kDisplayFrameField = 1;
constexpr int kDisplayMoleculeField = 8;
constexpr int kDisplayMoleculeNameField = 11;

// A 1D NMR object of one data set at path, made current.
ViewerObject* config_molecule_object(ViewerState* s, const std::string& path) {
    s->input_mode = kInputNew;
    ViewerObject* o = object_for_input_mode(s, kKind1D);
    SpectrumHeader* h = object_data_header(o, 0);
    h->DataTypeCode = kDataNmr;
    h->dim_code = 1;
    std::snprintf(h->path, sizeof h->path, "%s", path.c_str());
    select_object_ptr(s, o);
    return o;
}

// Gives o an attached molecule object of its own (without a molecule view).
ViewerObject* config_molecule_attach(ViewerObject* o) {
    o->attached_owned = std::make_unique<ViewerObject>();
    o->attached_owned->kind = kKindMolecule;
    o->attached_owned->data_set_count = 0;
    o->attached_owned->attached_marker = kAttachedMarker;
    o->attached = o->attached_owned.get();
    return o->attached;
}

TEST_F(ConfigMoleculeTest, MoleculeSwitchAndCornerDetachTheAttachedMolecule) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->show_molecule = 1;
        s->molecule_corner = 0;
        ViewerObject* o = config_molecule_object(s, dir_.file("a/10/pdata/1/1r"));
        o->show_molecule = 1;
        o->molecule_corner = 0;

        // Another corner: the molecule shown in the old corner goes.
        config_molecule_attach(o);
        forms_test::push({forms_test::check([](DialogRecord* d) {
                              EXPECT_EQ(forms_test::checked_choice(d, kDisplayMoleculeField), 1);
                          }),
                          form_layout::pick(kDisplayMoleculeField, 2), form_layout::ok()});
        display_options(w);
        EXPECT_EQ(s->show_molecule, 1);
        EXPECT_EQ(s->molecule_corner, 1);
        EXPECT_EQ(o->molecule_corner, 1);
        EXPECT_EQ(o->attached, nullptr);

        // Molecules off detach the attached molecule.
        config_molecule_attach(o);
        forms_test::push({forms_test::check([](DialogRecord* d) {
                              EXPECT_EQ(forms_test::checked_choice(d, kDisplayMoleculeField), 2);
                          }),
                          form_layout::pick(kDisplayMoleculeField, 0), form_layout::ok()});
        display_options(w);
        EXPECT_EQ(s->show_molecule, 0);
        EXPECT_EQ(o->show_molecule, 0);
        EXPECT_EQ(o->attached, nullptr);
        EXPECT_EQ(s->command_state, 0);
    });
}

TEST_F(ConfigMoleculeTest, NewDefaultMoleculeNameIsLookedUpBesideEachSpectrum) {
    const std::string folder = dir_.file("b/10/pdata/1");
    std::filesystem::create_directories(folder);
    dir_.write("b/10/pdata/1/molecule.mol", "");
    dir_.write("b/10/pdata/1/mine.mol", "");
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->show_molecule = 0;
        ViewerObject* o = config_molecule_object(s, folder + "/1r");
        std::string offered;
        std::vector<plat::ScriptStep> steps = {forms_test::check([&offered](DialogRecord* d) {
            offered = forms_test::text_of(d, kDisplayMoleculeNameField);
        })};
        for (auto& st : forms_test::retype(kDisplayMoleculeNameField, "mine.mol")) steps.push_back(st);
        steps.push_back(form_layout::ok());
        forms_test::push(steps);
        display_options(w);
        EXPECT_EQ(offered, "molecule.mol");
        EXPECT_STREQ(s->default_molecule, "mine.mol");
        EXPECT_EQ(std::string(attached_molecule_name(o, 0)), folder + "/mine.mol");

        // A name that is not beside the spectrum leaves no molecule file.
        steps.clear();
        for (auto& st : forms_test::retype(kDisplayMoleculeNameField, "none.mol")) steps.push_back(st);
        steps.push_back(form_layout::ok());
        forms_test::push(steps);
        display_options(w);
        EXPECT_STREQ(attached_molecule_name(o, 0), "");
        EXPECT_EQ(s->command_state, 0);
    });
}

TEST_F(ConfigMoleculeTest, AnAttachedObjectKeepsItsFrameSwitch) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->display.frame = 0;
        ViewerObject* parent = config_molecule_object(s, "/d/1/pdata/1/1r");
        ViewerObject* inner = config_molecule_object(s, "/d/2/pdata/1/1r");
        parent->frame = 0;
        inner->frame = 0;
        parent->attached = inner;
        inner->attached_marker = kAttachedMarker;
        select_object_ptr(s, parent);
        // Frames on for all objects ("apply to all objects ?" yes).
        forms_test::push({form_layout::toggle(kDisplayFrameField), form_layout::ok(),
                          plat::step_answer(plat::BoxResult::Yes)});
        display_options(w);
        EXPECT_EQ(s->display.frame, 1);
        EXPECT_EQ(parent->frame, 1);
        EXPECT_EQ(inner->frame, 0);
        parent->attached = nullptr;
        inner->attached_marker = 0;
        EXPECT_EQ(s->command_state, 0);
    });
}

}  // namespace
