// Commands that let the user click a peak through the peak cursor: the
// reference peak of the integral normalisation and the peak that takes the
// clicked atom names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "chemistry/mol_lib_1.h"
#include "chemistry/mol_lib_2.h"
#include "chemistry/mol_manager.h"
#include "chemistry/mol_record_support.h"
#include "data/fb_lib.h"
#include "forms/forms_fixture.h"
#include "peaks/peak_display_cmds.h"
#include "peaks/peak_lists.h"
#include "peaks/peak_molecule.h"
#include "viewer/Viewer_services.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using mouse_test::MouseWindowTest;

// Builds on a zeroed record, so fields not set here are 0. w1 is the row point and w2 the column
// point; snprintf cuts a long name to the field and still terminates it.
PeakRecord cursor_peak(float w1, float w2, double volume, const char* name = "") {
    PeakRecord p{};
    p.w1 = w1;
    p.w2 = w2;
    p.volume = volume;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

// Adds to the mouse window what the molecule command needs: the trigonometry and sphere tables and
// the default viewer services, which TearDown swaps back for the earlier registration.
class PeakCursorCmdTest : public MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        mol_init_trig_tables();
        mol_init_sphere_tables();
        // Must be read before the defaults go in, or TearDown would put the defaults back instead
        // of the earlier services.
        old_services_ = viewer_services_registered();
        viewer_services_register_defaults();
    }
    void TearDown() override {
        viewer_services_register(old_services_);
        MouseWindowTest::TearDown();
    }
    void click(int x, int y) {
        move(x, y);
        press(x, y);
        release(x, y);
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const plat::ShownRecord& r : shown()) out.push_back(r.text);
        return out;
    }
    ViewerServices old_services_{};
};

// Everything the user does is queued before the callback, in the order the command asks for it:
// the click on the peak, the form with the new value, then the question.
TEST_F(PeakCursorCmdTest, NormalisationTakesTheClickedReferencePeak) {
    ViewerObject* o = add(kKind2D, 1, GrRect{100, 100, 510, 400});
    levels_2d(o, 0, 256, 256, 1000);
    SpectrumHeader* h = object_data_header(o, 0);
    for (int a = 0; a < 2; ++a) {
        h->SF[a] = 500.0f;
        h->width[a] = 10.0f;
        h->step[a] = 10.0f / 256.0f;
    }
    o->data_sets[0].peak_flags[0] = 1;
    // Peak 1 at pixel (100 + 150 * 2, 100 + 100 * 400 / 255).
    set_peak_list(o, 0, {cursor_peak(20, 20, 30.0), cursor_peak(101, 151, 50.0)});
    // The 256 points span 255 intervals. The peak at row 101, column 151 is 100 and 150 intervals
    // in, so the click goes to x = 100 + 300 = 400 and y = 100 + 156 = 256.
    const int px = 100 + static_cast<int>(150 * 510 / 255.0), py = 100 + static_cast<int>(100 * 400 / 255.0);
    std::string line;
    // Reads the prompt from inside the running loop, since the line is empty again once the
    // command has ended.
    queue([&](const plat::ScriptContext&) { line = message_line_text(); });
    click(px, py);
    std::vector<plat::ScriptStep> steps = forms_test::retype(0, "200");
    steps.push_back(plat::step_click("OK"));
    plat::script_push(std::move(steps));
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    normalize_peak_integrals_cb(nullptr, rec_, nullptr);
    EXPECT_NE(line.find("Click left button at peak to define reference"), std::string::npos);
    // The reference goes from 50 to 200, a factor of 4, and the other peak must follow it: 30 * 4
    // = 120.
    EXPECT_DOUBLE_EQ(peak_list(o, 0)[1].volume, 200.0);
    EXPECT_DOUBLE_EQ(peak_list(o, 0)[0].volume, 120.0);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
    EXPECT_EQ(s().command_state, 0);
    EXPECT_EQ(message_line_text(), "");
}

// The script clicks two atoms, crosses into the spectrum to click its peak, then returns to the
// molecule, where the right button ends the command. The peak must carry both atom names, in click
// order, joined by a comma.
TEST_F(PeakCursorCmdTest, ClickedAtomsNameTheClickedPeak) {
    ViewerObject* m = add(kKindMolecule, 1, GrRect{20, 330, 250, 250});
    MoMolManager* view = object_molecule(m, 0);
    mol_manager_set_placement(view, &m->rect, 1);
    mol_manager_set_source(view, kMolFileMol,
                           dir_.write("m.mol", molrec_test::record("m", {{0, 0, 0, "C"}, {3, 0, 0, "H"}, {0, 3, 0, "O"}}, {}))
                               .c_str());
    // The load has to succeed before view->current is used for the atom names and screen positions
    // below.
    ASSERT_EQ(mol_viewer_load(view, 1, 0), 0);
    mol_reset_view(view);
    const Molecule& mol = *view->current;
    const std::string names = std::string(mol.atom_names[0]) + "," + mol.atom_names[1];

    ViewerObject* one = add(kKind1D, 1, GrRect{320, 330, 600, 250});
    trace_1d(one, 0, 1000, 1, 1000);
    one->data_sets[0].peak_flags[0] = 1;
    set_peak_list(one, 0, {cursor_peak(1, 500, 0.0)});
    // The callback gets the window but no object, so the molecule is made the selected one after
    // the spectrum was added.
    select_object_ptr(&s(), m);
    // Point 500 is 499 of 999 intervals in: 499 * 600 / 999 = 299.7, cut to 299, so x is 619.
    const int peak_x = 320 + static_cast<int>(499 * 600 / 999.0);

    click(mol.screen_x[0], mol.screen_y[0]);
    click(mol.screen_x[1], mol.screen_y[1]);
    move(600, 450);  // into the spectrum: the peak cursor starts
    move(peak_x, 450);
    click(peak_x, 450);
    move(150, 450);  // back to the molecule
    move(140, 450);
    press(140, 450, plat::kButtonRight);
    release(140, 450, plat::kButtonRight);
    annotate_from_molecule_cb(nullptr, rec_, nullptr);

    EXPECT_EQ(std::string(peak_list(one, 0)[0].name), names);
    EXPECT_EQ(one->data_sets[0].peak_flags[1], 1);
    EXPECT_EQ(one->data_sets[0].peaks_changed, 1);
    EXPECT_EQ(s().command_state, 0);
}

}  // namespace
