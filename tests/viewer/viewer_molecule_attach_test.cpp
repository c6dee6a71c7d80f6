// Molecules found beside spectra, attached to and placed in their objects,
// the legend height, and the molecule commands.
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chemistry/mol_lib_2.h"
#include "chemistry/mol_manager.h"
#include "display/plot_common.h"
#include "forms/forms_fixture.h"
#include "toolkit/WMenu.h"
#include "toolkit/WShell.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer_loader.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_molecule_attach.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_popup.h"
#include "viewer/Viewer_popup_cmds.h"

namespace {

using forms_test::check;
using forms_test::push;

// Tests how a molecule file is found beside a spectrum, attached to the spectrum's object and
// placed in one of its corners, and also the legend height and the menu commands around it. A
// double replaces the molecule loader and notes its calls in attach_loaded_views, so a test can
// tell a refused attach from one that reached the loader. Answers to message boxes and dialogs
// come from a script queue, so attach_ok and push must run before the call that opens the box. The
// fixture sets the character and row heights to 12 and 15, on which the expected pixel values
// rest.
void attach_ok() { plat::script_push(plat::step_answer(plat::BoxResult::Ok)); }

// A molecule object without a molecule view (this build cannot make one).
std::unique_ptr<ViewerObject> bare_molecule_object() {
    auto m = std::make_unique<ViewerObject>();
    m->kind = kKindMolecule;
    m->data_set_count = 0;
    return m;
}

// The load double captures nothing and cannot reach the fixture, so the record lives in a
// function-local static. It outlasts a single test, which is why SetUp clears it.
std::vector<std::string>& attach_loaded_views() {
    static std::vector<std::string> v;
    return v;
}

class MoleculeAttachTest : public forms_test::FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        state_ = new_viewer_state();
        shell_.client_data = state_.get();
        // The load double leaves the view holding an empty molecule, as a
        // load does, so that the loader's reset of the view finds one.
        mol_viewer_load_set_run([](MoMolManager* m, int, int) {
            attach_loaded_views().push_back("load");
            m->molecule = std::make_unique<Molecule>();
            // current is a plain pointer into the molecule owned by the line above, so it has to
            // be set after that allocation.
            m->current = m->molecule.get();
            m->model = std::make_unique<Molecule>();
            m->count = 1;
            return 0;
        });
        attach_loaded_views().clear();
        // The geometry is global; the copy lets TearDown give later tests the old values.
        old_geometry_ = g_draw_geometry;
        g_draw_geometry.char_height = 12;
        g_draw_geometry.row_height = 15;
    }
    void TearDown() override {
        g_draw_geometry = old_geometry_;
        mol_viewer_load_set_run(nullptr);
        // shell_ still holds a plain pointer to this state, so it must not be used after this
        // call.
        free_viewer_state(&state_);
        FormsTest::TearDown();
    }
    // The state owns the object and the returned pointer only refers to it. The rectangle is the
    // base of the placement numbers below, and show_molecule is set because attach_molecule
    // refuses an object without it.
    ViewerObject* add(ObjectKind kind) {
        ViewerObject* o = append_object(state_.get(), kind);
        link_object(state_.get(), o);
        o->rect = GrRect{100, 50, 400, 300};
        o->show_molecule = 1;
        return o;
    }

    std::unique_ptr<ViewerState> state_;
    ShellRecord shell_{};
    DrawGeometry old_geometry_{};
};

TEST_F(MoleculeAttachTest, ObjectLimitInInputModeZero) {
    for (int k = 0; k < kMaxObjects; ++k) ASSERT_NE(append_object(state_.get(), kKind1D), nullptr);
    state_->input_mode = kInputNew;
    // One answer is enough: kInputNew is refused with a box, while the kInputAddSameKind call
    // below returns 0 without opening one.
    attach_ok();
    EXPECT_EQ(check_object_limit(state_.get()), -1);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "Upper limit of objects already reached\nChange InputOptions");
    state_->input_mode = kInputAddSameKind;
    EXPECT_EQ(check_object_limit(state_.get()), 0);
}

TEST_F(MoleculeAttachTest, MoleculeFileBesideTheSpectrum) {
    SpectrumHeader h{};
    // The old text shows that a failed search empties the buffer instead of leaving a stale name
    // in it.
    char out[kMoleculeNameSize] = "old";
    // A spectra-base data set takes the molecule file of its folder.
    const std::string folder = dir_.file("sb/ref/citrate/1H");
    std::filesystem::create_directories(folder);
    std::snprintf(h.path, sizeof h.path, "%s/1r.cpr", folder.c_str());
    // This flag marks the data set as spectra-base, for which a molecule file of whatever name in
    // the folder will do. The files can be empty because the search goes by name.
    h.file_flags = kFbFileCompressedOnly;
    EXPECT_EQ(find_spectrum_molecule_file(&state_->display, &h, out, sizeof out), -1);
    EXPECT_STREQ(out, "");
    dir_.write("sb/ref/citrate/1H/x.sdf", "");
    EXPECT_EQ(find_spectrum_molecule_file(&state_->display, &h, out, sizeof out), 0);
    EXPECT_EQ(out, folder + "/x.sdf");
    dir_.write("sb/ref/citrate/1H/y.MOL", "");  // "*.MOL" comes before "*.sdf"
    EXPECT_EQ(find_spectrum_molecule_file(nullptr, &h, out, sizeof out), 0);
    EXPECT_EQ(out, folder + "/y.MOL");

    // Any other data set: the options' name (default "molecule.mol") when it exists.
    h.file_flags = 0;
    std::snprintf(h.path, sizeof h.path, "%s/other/10/pdata/1/1r", dir_.path().c_str());
    std::filesystem::create_directories(dir_.file("other/10/pdata/1"));
    // Without display options the default name applies, and the file does not exist yet.
    EXPECT_EQ(find_spectrum_molecule_file(nullptr, &h, out, sizeof out), -1);
    dir_.write("other/10/pdata/1/molecule.mol", "");
    EXPECT_EQ(find_spectrum_molecule_file(nullptr, &h, out, sizeof out), 0);
    EXPECT_EQ(out, dir_.file("other/10/pdata/1/molecule.mol"));
    std::strcpy(state_->display.molecule_file, "mine.mol");
    // A name in the options replaces the default and does not fall back to it: molecule.mol exists
    // here, yet the search fails until mine.mol is written.
    EXPECT_EQ(find_spectrum_molecule_file(&state_->display, &h, out, sizeof out), -1);
    dir_.write("other/10/pdata/1/mine.mol", "");
    EXPECT_EQ(find_spectrum_molecule_file(&state_->display, &h, out, sizeof out), 0);
    EXPECT_EQ(out, dir_.file("other/10/pdata/1/mine.mol"));
}

TEST_F(MoleculeAttachTest, AttachRefusalsKeepTheStateAsItWas) {
    ViewerObject* first = add(kKind1D);
    ViewerObject* o = add(kKind1D);
    // The current object is deliberately not the one that gets the molecule, so a failure to
    // restore it would show.
    state_->current = first;
    state_->current_index = 0;
    state_->input_mode = kInputAddSameKind;

    o->show_molecule = 0;
    EXPECT_EQ(attach_molecule(&shell_, o, "a.mol"), 0);  // switch off
    o->show_molecule = 1;
    EXPECT_EQ(attach_molecule(&shell_, o, ""), 0);
    EXPECT_EQ(attach_molecule(&shell_, o, nullptr), 0);
    // An object that has an attached object gets no second one.
    std::unique_ptr<ViewerObject> m = bare_molecule_object();
    // Only the plain pointer is set; the local m keeps ownership, so the pointer is cleared again
    // before m goes away.
    o->attached = m.get();
    EXPECT_EQ(attach_molecule(&shell_, o, "b.mol"), 0);
    o->attached = nullptr;
    EXPECT_EQ(attach_molecule(&shell_, m.get(), "b.mol"), 0);  // a molecule itself
    // None of the five refusals above may get as far as the loader.
    EXPECT_TRUE(attach_loaded_views().empty());

    // A molecule that loads is attached; the current object and the input
    // mode are restored.
    EXPECT_EQ(attach_molecule(&shell_, o, "a.mol"), 1);
    EXPECT_NE(o->attached, nullptr);
    EXPECT_EQ(attach_loaded_views().size(), 1u);
    EXPECT_EQ(state_->current, first);
    EXPECT_EQ(state_->current_index, 0);
    EXPECT_EQ(state_->input_mode, kInputAddSameKind);
    // The attached molecule hangs on its parent and does not count as an object of the window, so
    // the count stays at 2.
    EXPECT_EQ(state_->object_count, 2);
}

TEST_F(MoleculeAttachTest, AttachRefusedAtTheObjectLimit) {
    // This object comes first and counts towards the limit; the loop then fills the remaining
    // places.
    ViewerObject* o = add(kKind1D);
    while (state_->object_count < kMaxObjects) append_object(state_.get(), kKind1D);
    state_->input_mode = kInputNew;
    attach_ok();
    EXPECT_EQ(attach_molecule(&shell_, o, "a.mol"), 0);
    EXPECT_EQ(o->attached, nullptr);
    EXPECT_EQ(shown().back().text, "Upper limit of objects already reached\nChange InputOptions");
}

TEST_F(MoleculeAttachTest, PlacementInTheParentsCorners) {
    ViewerObject* parent = add(kKind1D);
    std::unique_ptr<ViewerObject> m = bare_molecule_object();
    struct Case {
        int corner;
        int x, y;
    };
    // Corner 0 sits below the legend: two data-set lines of char height + 2.
    add_data_set(parent, kKind1D);
    parent->data_sets[0].legend_mode = 1;
    parent->data_sets[1].legend_mode = 1;
    const int legend = legend_height(parent, 0);
    EXPECT_EQ(legend, 2 * (12 + 2));
    // The molecule takes a quarter of the parent's size, 400 / 4 = 100 by 300 / 4 = 75. The right
    // edge gives x = 100 + 400 - 100 = 400 and the top gives y = 50 + 300 - 75 = 275, with y
    // counted upwards. Corner 0 also stays two rows and the legend below the top: 275 - 30 - 28 =
    // 217.
    const Case cases[] = {{1, 400, 275}, {2, 100, 50}, {3, 400, 50}, {0, 100, 275 - 2 * 15 - legend}};
    for (const Case& c : cases) {
        parent->molecule_corner = c.corner;
        place_attached_molecule(parent, m.get());
        EXPECT_EQ(m->rect.x, c.x) << c.corner;
        EXPECT_EQ(m->rect.y, c.y) << c.corner;
        EXPECT_EQ(m->rect.w, 100);
        EXPECT_EQ(m->rect.h, 75);
        EXPECT_EQ(m->molecule_corner, c.corner);
        // The rectangle is passed on to the first data set too, although this object was made with
        // a data_set_count of 0.
        EXPECT_EQ(m->data_sets[0].rect.y, c.y);
    }
    // A narrow parent, and a legend taller than the parent.
    parent->rect = GrRect{10, 20, 3, 40};
    parent->molecule_corner = 0;
    place_attached_molecule(parent, m.get());
    EXPECT_GE(m->rect.x, 10);
    EXPECT_GE(m->rect.y, 20);
    EXPECT_EQ(m->rect.w, 0);

    // Only molecule objects are placed.
    std::unique_ptr<ViewerObject> trace = new_object(kKind1D);
    trace->rect = GrRect{1, 2, 3, 4};
    place_attached_molecule(parent, trace.get());
    EXPECT_EQ(trace->rect.x, 1);
}

TEST_F(MoleculeAttachTest, LegendHeightByLinesPatternsAndPlot) {
    ViewerObject* o = add(kKind1D);
    EXPECT_EQ(legend_height(o, 0), 0);
    o->info = 1;
    o->title = 1;
    *data_set_origin_text_ref(o, 0) = "info";
    set_data_set_info_2(o, 0, "title");
    // The origin text and the title take one line each, 12 + 2 pixels per line; switching info off
    // below leaves a single line of 14.
    EXPECT_EQ(legend_height(o, 0), 2 * (12 + 2));
    o->info = 0;
    EXPECT_EQ(legend_height(o, 0), 12 + 2);
    Pattern* fake = nullptr;
    // A null entry is enough to make the pattern list non-empty.
    o->patterns.push_back(fake);
    EXPECT_EQ(legend_height(o, 0), 12 + 2);  // first peak display switch off
    o->pattern_options.show_name_in_title = 1;
    // Showing the pattern name adds two rows of 15 to the text line: 30 + 14 = 44.
    EXPECT_EQ(legend_height(o, 0), 2 * 15 + 12 + 2);
    // With a second argument of 1 the text line takes its height from the plot character height,
    // converted from centimetres to device units. The two pattern rows keep their 15.
    const int plot_line = plot_cm_to_dev_y(static_cast<float>(plot_char_height()));
    EXPECT_EQ(legend_height(o, 1), 2 * 15 + plot_line + 2);
}

TEST_F(MoleculeAttachTest, OpenMoleculeAsksAndChecksTheFile) {
    // Defaults: type 2 (index 1) and "test.mol"; a missing file loads nothing.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(forms_test::title(d), "Selection of coordinate input type");
              EXPECT_EQ(forms_test::checked_choice(d, 0), 1);
              EXPECT_EQ(forms_test::text_of(d, 1), "test.mol");
          }),
          plat::step_click("OK")});
    // Queued after the dialog steps because the message box opens only once the dialog has been
    // closed with OK.
    attach_ok();
    open_molecule_cmd(nullptr, &shell_, nullptr);
    EXPECT_EQ(shown().back().text, "file not found\ntest.mol");
    EXPECT_EQ(state_->object_count, 0);
    // The command must release its state on the failure path too, or later commands would find it
    // still set.
    EXPECT_EQ(state_->command_state, 0);

    // Cancel releases the command state.
    push({plat::step_click("Cancel")});
    open_molecule_cmd(nullptr, &shell_, nullptr);
    EXPECT_EQ(state_->command_state, 0);

    // A record of an existing SD file passes the file check.
    dir_.write("lib.sdf", "");
    // Only lib.sdf exists on disk, so the file check has to leave the ":3" out of the name it
    // looks for.
    const std::string ref = dir_.file("lib.sdf") + ":3";
    // The saved type and name become the defaults of the next dialog, as the check in the script
    // confirms.
    settings_save(kMolFileKey, "%d %s", 16, ref.c_str());
    push({check([&](DialogRecord* d) { EXPECT_EQ(forms_test::text_of(d, 1), ref); }), plat::step_click("OK")});
    open_molecule_cmd(nullptr, &shell_, nullptr);
    EXPECT_EQ(attach_loaded_views().size(), 1u);
    EXPECT_EQ(state_->object_count, 1);
    EXPECT_EQ(state_->command_state, 0);
}

TEST_F(MoleculeAttachTest, ShowAttachedMoleculeDetachesTheOldOne) {
    ViewerObject* o = add(kKind1D);
    add_data_set(o, kKind1D);
    // The name belongs to data set 1, the one that the popup context below selects.
    std::strcpy(attached_molecule_name(o, 1), "b.mol");
    // attached_owned holds the object and attached is a plain pointer to it; both are set, as for
    // a molecule that was really attached.
    o->attached_owned = bare_molecule_object();
    o->attached = o->attached_owned.get();
    o->attached->attached_marker = kAttachedMarker;
    // With the switch off attach_molecule would return 0, so the command has to turn it on for the
    // load and back off afterwards.
    o->show_molecule = 0;
    state_->popup = PopupContext{0, 0, o, 0, 1, 1};
    show_attached_molecule_cmd(nullptr, &shell_, nullptr);
    EXPECT_EQ(state_->popup.active, 0);
    // The old molecule is replaced by the one of the data set.
    EXPECT_NE(o->attached, nullptr);
    EXPECT_EQ(attach_loaded_views().size(), 1u);
    EXPECT_EQ(o->show_molecule, 0);  // the switch is restored
}

TEST_F(MoleculeAttachTest, PredictionMoleculeLoadsWithInputModeZero) {
    ViewerObject* o = add(kKind1D);
    state_->current = o;
    state_->current_index = 0;
    // A mode other than kInputNew, so that the check after the command proves the old mode was put
    // back.
    state_->input_mode = kInputAddSameKind;
    std::strcpy(attached_molecule_name(o, 0), dir_.file("missing.mol").c_str());
    attach_ok();  // the loader reports the missing file
    load_prediction_molecule_cmd(nullptr, &shell_, nullptr);
    EXPECT_EQ(state_->input_mode, kInputAddSameKind);

    const MenuEntry* table = prediction_popup_menu();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0].kind, kMenuSeparator);
    ASSERT_NE(table[1].label, nullptr);
    EXPECT_STREQ(table[1].label, "load molecule used for prediction");
    EXPECT_EQ(table[1].handler, load_prediction_molecule_cmd);
    // A null label ends the table, so code that walks it can stop there without a count.
    EXPECT_EQ(table[2].label, nullptr);
}

}  // namespace
