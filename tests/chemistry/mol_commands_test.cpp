// The molecule view commands driven by scripted pointer, button and form
// steps: distance, pick, free and z rotation, zoom, move, labels, clear and
// the display options.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "chemistry/Viewer_MS.h"
#include "chemistry/mol_view_fixture.h"
#include "forms/form_layout_check.h"

namespace {

using molview_test::MolViewTest;

// A test first loads a molecule, then queues its pointer or form steps, and only then calls the
// command, which works through the queue before it returns. The checks afterwards read the marks,
// the read-out and the molecule itself.
class MolCommandTest : public MolViewTest {
protected:
    // Ethanol in 3D (or flat) in the view, projected as a pass would.
    void ethanol(bool flat = false) {
        ASSERT_EQ(load_mol(flat ? molview_test::flat_ethanol() : molview_test::kEthanol3D), 0);
        mol_multi_mode(view_);
        // The clicks aim at screen positions, so the projection has to be done before any atom is
        // clicked.
        project();
        // Emptied so that a later check on the boxes sees only what the command under test put up.
        boxes().clear();
    }
    void ala_gly() {
        ASSERT_EQ(load("ag.pdb", molview_test::ala_gly_pdb(), kMolFilePdb), 0);
        mol_multi_mode(view_);
        project();
        boxes().clear();
    }
    // The result is used as an array index and as a click target, so a name that may be absent has
    // to be checked for a value of at least 0 first, as the protein test does.
    int atom(const char* name) { return mol_atom_index_by_name(view_->current, name); }
    void click_atom(int a) { click(sx(a), sy(a)); }
    // Copies the entries before the 0xFFFF end mark. A full list has no end mark, so the size
    // limit stops the loop there.
    std::vector<std::uint16_t> list(const std::uint16_t* l) {
        std::vector<std::uint16_t> out;
        for (int k = 0; k < kMolListSize && l[k] != 0xFFFF; ++k) out.push_back(l[k]);
        return out;
    }
    struct Coords {
        std::vector<float> x, y, z;
    };
    // Takes copies of the three arrays, because the commands change the coordinates in place and a
    // pointer would show the new values on both sides of a comparison.
    Coords coords() {
        const Molecule& m = cur();
        return {{m.x, m.x + m.atom_count}, {m.y, m.y + m.atom_count}, {m.z, m.z + m.atom_count}};
    }
    // The result of the removal is ignored on purpose: a key that was never saved leaves the same
    // state as one just deleted.
    void settings_remove(const char* key) {
        char path[kSessionPathSize];
        ASSERT_EQ(session_file_path(path, sizeof path, key), 0);
        std::remove(path);
    }
};

TEST_F(MolCommandTest, EveryCommandNeedsAMolecule) {
    // No molecule is loaded in this test, so each entry must stop at its check before it waits for
    // any pointer step; none are queued.
    const std::vector<std::pair<const char*, std::function<void()>>> commands = {
        {"dist", [this] { mol_measure_distance(view_, nullptr, 0); }},
        {"pick", [this] { mol_pick_atom(view_); }},
        {"rotate", [this] { mol_rotate_with_mouse(view_); }},
        {"z-rot", [this] { mol_z_rotate(view_); }},
        {"move", [this] { mol_move(view_); }},
        {"none", [this] { mol_labels_none(view_); }},
        {"all", [this] { mol_labels_all(view_); }},
        {"protons", [this] { mol_labels_protons(view_); }},
        {"clear", [this] { mol_clear_labels(view_); }},
        {"display", [this] { mol_display_options(view_); }},
        {"reset", [this] { mol_reset_view(view_); }},
    };
    // A known text, so that a command which cleared or rewrote the read-out before its check would
    // show.
    view_->readout = "kept";
    for (const auto& [name, run] : commands) {
        SCOPED_TRACE(name);
        // Emptied for each command, so that a size of 1 means this command raised exactly one box.
        boxes().clear();
        run();
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0], "No molecule loaded");
    }
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(view_->readout, "kept");
    EXPECT_EQ(view_->current, nullptr);
}

TEST_F(MolCommandTest, DistanceOfTwoAtoms) {
    ethanol();
    view_->readout = "old";
    const int c2 = atom("C2"), o3 = atom("O3");
    click_atom(c2);
    click_atom(o3);
    mol_measure_distance(view_, nullptr, 0);
    EXPECT_TRUE(prompted("Click left button near first atom"));
    EXPECT_TRUE(prompted("Click left button near second atom"));
    EXPECT_EQ(marks_[c2], 1);
    EXPECT_EQ(marks_[o3], 1);
    // Atom 0 was not clicked; its mark shows that only the two chosen atoms are touched.
    EXPECT_EQ(marks_[0], 0);
    EXPECT_EQ(list(cur().highlight_atoms), (std::vector<std::uint16_t>{std::uint16_t(c2), std::uint16_t(o3)}));
    // The pair is stored in click order, first atom first, and the read-out names the atoms in the
    // same order.
    EXPECT_EQ(list(cur().distance_pairs), (std::vector<std::uint16_t>{std::uint16_t(c2), std::uint16_t(o3)}));
    EXPECT_EQ(view_->readout, "atoms C2  O3, d = 1.4");
    EXPECT_TRUE(boxes().empty());

    // Measured in the file's units whatever the zoom.
    mol_scale_all(view_->current, 1, 1.3f);
    // The scaling moved the atoms on the screen, so without a new projection the clicks would go
    // to their old places.
    project();
    click_atom(c2);
    click_atom(o3);
    mol_measure_distance(view_, nullptr, 0);
    // Had the zoom leaked into the result, 1.4 x 1.3 = 1.82 would read as 1.8.
    EXPECT_EQ(view_->readout, "atoms C2  O3, d = 1.4");
}

TEST_F(MolCommandTest, DistanceAndPickOnAProteinNameResidues) {
    ala_gly();
    const int n = atom("N 1"), ca = atom("CA 1");
    ASSERT_GE(n, 0);
    ASSERT_GE(ca, 0);
    click_atom(n);
    click_atom(ca);
    mol_measure_distance(view_, nullptr, 0);
    // On a protein the residue name follows each atom name in brackets without a space, while the
    // pick below puts a space before it.
    EXPECT_EQ(view_->readout, "atoms N 1(ALA)  CA 1(ALA), d = 1.5");
    click_atom(ca);
    mol_pick_atom(view_);
    EXPECT_EQ(view_->readout, "picked atom = CA 1 (ALA)");
    // The pick replaces the two highlights left by the distance command instead of adding a third.
    EXPECT_EQ(list(cur().highlight_atoms), (std::vector<std::uint16_t>{std::uint16_t(ca)}));
    EXPECT_EQ(marks_[n], 0);  // cleared by the pick
    EXPECT_EQ(marks_[ca], 1);
}

TEST_F(MolCommandTest, PickNamesTheAtom) {
    ethanol();
    const int c2 = atom("C2");
    click_atom(c2);
    mol_pick_atom(view_);
    EXPECT_TRUE(prompted("   Click left button near atom"));
    EXPECT_EQ(view_->readout, "picked atom = C2");
    EXPECT_EQ(marks_[c2], 1);
    EXPECT_EQ(list(cur().highlight_atoms), (std::vector<std::uint16_t>{std::uint16_t(c2)}));
}

TEST_F(MolCommandTest, LeavingTheViewOrClickingOutsideEndsWithMarksCleared) {
    struct Case {
        const char* name;
        int slot;
        bool leave;  // move out of the view before clicking; else a click outside
    };
    for (const Case& c : {Case{"dist, leave", -1, true}, Case{"pick, leave", -1, true},
                          Case{"dist, pixmap", 0, false}, Case{"pick, pixmap", 0, false}}) {
        SCOPED_TRACE(c.name);
        // Loaded again for each case, so that no case starts from the lists the one before it left
        // behind.
        ethanol();
        // The view spans 20 to 120 both ways, so (60, 60) is inside it and (160, 160) is outside.
        view_->view = GrRect{20, 20, 100, 100};
        view_->pixmap_slot = c.slot;
        // Marks and the first highlight are set beforehand, so the zeros and the 0xFFFF checked
        // below can only come from the command.
        std::fill(marks_.begin(), marks_.end(), 1);
        cur().highlight_atoms[0] = 1;
        view_->readout = "old";
        if (c.leave) {
            // The pointer has to be inside the view first; the second move then counts as leaving
            // it, and no button is pressed at all.
            move(60, 60);
            move(160, 160);
        } else {
            button(160, 160, true);
            button(160, 160, false);
        }
        const bool dist = std::string(c.name).starts_with("dist");
        if (dist)
            mol_measure_distance(view_, nullptr, 0);
        else
            mol_pick_atom(view_);
        EXPECT_EQ(marks_[0], 0);
        EXPECT_EQ(marks_[8], 0);
        EXPECT_EQ(cur().highlight_atoms[0], 0xFFFF);
        // An abandoned command clears the marks but must not touch the last result shown.
        EXPECT_EQ(view_->readout, "old");
        drain();
    }
}

// Free rotation in a 400-pixel view: drags adding up to 400 pixels turn by
// 5 x 0.5 x 1.570796327 = 3.927 radians.
TEST_F(MolCommandTest, FreeRotationTurnsAboutTheScreenAxes) {
    // This is 1.25 pi, or 225 degrees, where cosine and sine are both about -0.7071. An atom at x
    // = 1, z = 0 therefore ends at x = -0.7071, z = -0.7071.
    constexpr double kTheta = 3.9269908175;
    view_->view = GrRect{0, 0, 400, 200};
    struct Case {
        bool right;  // drags to the right, else up
    };
    for (const Case& c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.right);
        // A fresh molecule for each direction, so the second case doesn't start from coordinates
        // the first has turned.
        ethanol();
        const Coords before = coords();
        float matrix[16];
        std::copy(std::begin(cur().rotation), std::end(cur().rotation), matrix);
        // Each pass drags 100 pixels in two moves of 50 and runs the command once, so four passes
        // make the 400 pixels. Split this way, the upward drags also stay within the view's height
        // of 200.
        for (int d = 0; d < 4; ++d) {
            if (c.right)
                drag(100, 100, {{150, 100}, {200, 100}});
            else
                drag(200, 50, {{200, 100}, {200, 150}});
            EXPECT_EQ(mol_rotate_with_mouse(view_), 0);
        }
        EXPECT_TRUE(prompted("Keep left button clicked and move mouse, resize = left+middle"));
        const Coords after = coords();
        const double ct = std::cos(kTheta), st = std::sin(kTheta);
        for (std::size_t i = 0; i < after.x.size(); ++i) {
            if (c.right) {
                EXPECT_NEAR(after.y[i], before.y[i], 1e-4);
                EXPECT_NEAR(after.x[i], before.x[i] * ct - before.z[i] * st, 1e-4);
                EXPECT_NEAR(after.z[i], before.x[i] * st + before.z[i] * ct, 1e-4);
            } else {
                EXPECT_NEAR(after.x[i], before.x[i], 1e-4);
                // A turn about the x axis keeps each atom's distance from that axis, whatever the
                // angle, so this checks the axis and not the amount of turn.
                EXPECT_NEAR(std::hypot(after.y[i], after.z[i]), std::hypot(before.y[i], before.z[i]), 1e-4);
            }
        }
        if (c.right) {
            // The matrix went through the same turn: matrix x R.
            for (int r = 0; r < 4; ++r) {
                // Each row is treated like an atom's x, y, z, which keeps the matrix in step with
                // the turned coordinates. Row 3, whose first two entries take the shift of a move,
                // is turned as well.
                EXPECT_NEAR(cur().rotation[r * 4 + 0], matrix[r * 4 + 0] * ct - matrix[r * 4 + 2] * st, 1e-4);
                EXPECT_NEAR(cur().rotation[r * 4 + 1], matrix[r * 4 + 1], 1e-4);
                EXPECT_NEAR(cur().rotation[r * 4 + 2], matrix[r * 4 + 0] * st + matrix[r * 4 + 2] * ct, 1e-4);
            }
        }
    }
}

TEST_F(MolCommandTest, ZoomWithLeftAndMiddle) {
    ethanol();
    // In this mode the atoms are drawn at their van der Waals radii, which depend on the scale and
    // have to follow each zoom.
    cur().atom_mode = 4;
    const Coords before = coords();
    const float scale = cur().scale;
    // Queues one whole gesture and then runs the command. Left goes down before middle and is
    // released last, since the command lasts as long as left is held. The steps add up: {1, -1}
    // visits y = 101 and then 100.
    auto zoom = [this](const std::vector<int>& steps) {
        move(100, 100);
        button(100, 100, true);
        button(100, 100, true, plat::kButtonMiddle);
        int y = 100;
        for (int dy : steps) move(100, y += dy);
        button(100, y, false, plat::kButtonMiddle);
        button(100, y, false);
        mol_rotate_with_mouse(view_);
    };
    // One upward event enlarges by 1.1. The factor belongs to the event and not to the distance:
    // the flat molecule below also gets 1.1 from a single move of 10 pixels.
    zoom({5});
    EXPECT_NEAR(cur().x[1], before.x[1] * 1.1, 1e-4);
    EXPECT_NEAR(cur().scale, scale * 1.1, 1e-5);
    EXPECT_NEAR(cur().radius[0], 1.7 * cur().scale, 1e-5);  // carbon, recomputed
    EXPECT_NEAR(cur().radius[3], 1.0 * cur().scale, 1e-5);
    // One downward event multiplies by 0.909, which is not the exact inverse of 1.1: 1.1 x 0.909 =
    // 0.9999, so zooming in and out again leaves the molecule slightly smaller.
    zoom({-5});
    for (std::size_t i = 0; i < before.x.size(); ++i) {
        EXPECT_NEAR(cur().x[i], before.x[i] * 0.9999, 1e-6 * 50);
        EXPECT_NEAR(cur().z[i], before.z[i] * 0.9999, 1e-6 * 50);
    }
    EXPECT_NEAR(cur().scale, scale * 0.9999, 1e-6);
    const Coords zoomed = coords();
    zoom({1, -1});
    // Moves of a single pixel are ignored. Had they counted, the pair would have left a factor of
    // 0.9999, so the coordinates are compared exactly.
    EXPECT_EQ(coords().x, zoomed.x);
    EXPECT_EQ(coords().y, zoomed.y);
}

TEST_F(MolCommandTest, FlatMoleculeOnlyZooms) {
    ethanol(true);
    ASSERT_EQ(cur().dimension, 2);
    const Coords before = coords();
    // A drag with the left button alone, which would turn a 3D molecule, must leave the flat one
    // exactly as it was.
    drag(100, 100, {{150, 120}, {190, 60}});
    mol_rotate_with_mouse(view_);
    EXPECT_TRUE(prompted("resize = left+middle"));
    // The flat molecule gets only the resize half of the prompt, so the full text must not appear.
    EXPECT_FALSE(prompted("Keep left button clicked and move mouse, resize = left+middle"));
    EXPECT_EQ(coords().x, before.x);
    EXPECT_EQ(coords().y, before.y);
    move(100, 100);
    button(100, 100, true);
    button(100, 100, true, plat::kButtonMiddle);
    move(100, 110);
    button(100, 110, false, plat::kButtonMiddle);
    button(100, 110, false);
    mol_rotate_with_mouse(view_);
    EXPECT_NEAR(cur().x[1], before.x[1] * 1.1, 1e-4);
}

TEST_F(MolCommandTest, ZRotationByFiveDegreesPerEvent) {
    ethanol();
    const Coords before = coords();
    // The first event goes up and the second down, yet both count as -5 degrees: the direction and
    // length of a vertical move don't matter here.
    drag(100, 100, {{100, 120}, {100, 90}});  // two vertical events: -10 degrees
    mol_z_rotate(view_);
    EXPECT_TRUE(prompted("Keep left button clicked and move mouse, resize = left+middle"));
    // The expected position after a turn by the given total, worked out from the starting
    // coordinates. A positive angle is clockwise with y upwards: at 5 degrees (1, 0) goes to about
    // (0.996, -0.087).
    auto turned = [&before](double degrees, std::size_t i, float* x, float* y) {
        const double r = degrees * 3.14159265358979323846 / 180.0;
        *x = static_cast<float>(before.x[i] * std::cos(r) + before.y[i] * std::sin(r));
        *y = static_cast<float>(before.y[i] * std::cos(r) - before.x[i] * std::sin(r));
    };
    for (std::size_t i = 0; i < before.x.size(); ++i) {
        float x, y;
        turned(-10.0, i, &x, &y);
        EXPECT_NEAR(cur().x[i], x, 1e-3);
        EXPECT_NEAR(cur().y[i], y, 1e-3);
        // Compared exactly, because a turn about z has no reason to write the z values at all.
        EXPECT_EQ(cur().z[i], before.z[i]);
    }
    drag(100, 100, {{130, 100}, {160, 100}, {170, 100}});  // three to the right: +15
    mol_z_rotate(view_);
    for (std::size_t i = 0; i < before.x.size(); ++i) {
        float x, y;
        // The second command goes on from the turned molecule, so the total against the start is
        // -10 + 15 = 5 degrees.
        turned(5.0, i, &x, &y);
        EXPECT_NEAR(cur().x[i], x, 1e-3);
        EXPECT_NEAR(cur().y[i], y, 1e-3);
    }
}

TEST_F(MolCommandTest, LeavingTheNarrowedViewWarpsToTheCentre) {
    ethanol();
    const Coords before = coords();
    // Values no pointer position in the view can have, so the checks fail if the queued step never
    // ran.
    int warped_x = -1, warped_y = -1;
    move(100, 100);
    button(100, 100, true);
    move(5, 100);  // left of x = 10
    // Reads the pointer between the move out and the release, while the command is still running.
    // After its return the release at (100, 100) would hide whether the warp took place.
    queue([&](const plat::ScriptContext&) {
        warped_x = gr_pointer_x();
        warped_y = gr_pointer_y();
    });
    button(100, 100, false);
    mol_z_rotate(view_);
    EXPECT_EQ(warped_x, 100);
    EXPECT_EQ(warped_y, 100);
    // Neither the move out of the narrowed view nor the jump back to the centre may count as a
    // rotation event.
    EXPECT_EQ(coords().x, before.x);
    EXPECT_EQ(coords().y, before.y);
}

TEST_F(MolCommandTest, MoveShiftsAtomsAndMatrix) {
    ethanol();
    const Coords before = coords();
    // Entries 12 and 13 of the matrix hold the x and y shift.
    const float tx = cur().rotation[12], ty = cur().rotation[13];
    drag(100, 100, {{110, 105}, {120, 97}});
    mol_move(view_);
    EXPECT_TRUE(prompted("Keep left button clicked and move mouse"));
    for (std::size_t i = 0; i < before.x.size(); ++i) {
        // Coordinates are in pixels, so the net drag is added as it is: from (100, 100) to (120,
        // 97) gives +20 and -3.
        EXPECT_NEAR(cur().x[i], before.x[i] + 20, 1e-4);
        EXPECT_NEAR(cur().y[i], before.y[i] - 3, 1e-4);
        EXPECT_EQ(cur().z[i], before.z[i]);
    }
    EXPECT_NEAR(cur().rotation[12], tx + 20, 1e-4);
    EXPECT_NEAR(cur().rotation[13], ty - 3, 1e-4);
}

TEST_F(MolCommandTest, LabelChoicesAndClear) {
    ethanol();
    struct Case {
        void (*choose)(MoMolManager*);
        int mode, mask;
    };
    // The first case must leave this mask alone, so it has to run before the other two, which
    // overwrite it with 0x1 and 0x2.
    cur().label_mask = 0x44;
    for (const Case& c : {Case{mol_labels_none, 32, 0x44}, Case{mol_labels_all, 16, 0x1},
                          Case{mol_labels_protons, 16, 0x2}}) {
        c.choose(view_);
        EXPECT_EQ(cur().label_mode, c.mode);
        EXPECT_EQ(cur().label_mask, c.mask);
    }
    // The molecule stores only a pointer to this array, so the array has to outlive the clear and
    // the check after it.
    char note[] = "7.2 ppm";
    cur().atom_labels[3] = note;
    cur().highlight_atoms[0] = 1;
    cur().distance_pairs[0] = 1;
    cur().distance_pairs[1] = 2;
    view_->readout = "atoms C2  O3, d = 1.4";
    mol_clear_labels(view_);
    EXPECT_EQ(cur().highlight_atoms[0], 0xFFFF);
    EXPECT_EQ(cur().distance_pairs[0], 0xFFFF);
    EXPECT_TRUE(view_->readout.empty());
    EXPECT_STREQ(cur().atom_labels[3], "");
    EXPECT_TRUE(boxes().empty());
}

TEST_F(MolCommandTest, DisplayOptionsForm) {
    using form_layout::cancel;
    using form_layout::ok;
    using form_layout::pick;
    using form_layout::toggle;
    ethanol();
    // Without the saved key the form opens with its built-in values, whatever an earlier run
    // stored.
    settings_remove("view_mol_opt");
    // The steps run in order once the form is open, so they are queued before the command and the
    // confirming step comes last.
    std::vector<plat::ScriptStep> steps = forms_test::retype(0, "3");
    steps.push_back(forms_test::check([](DialogRecord* d) { EXPECT_EQ(forms_test::title(d), "Customize mol display"); }));
    steps.push_back(pick(1, 3));  // circles at van der Waals radii
    steps.push_back(toggle(2));   // depth shading off
    steps.push_back(ok());
    plat::script_push(std::move(steps));
    mol_display_options(view_);
    int v[8] = {};
    ASSERT_EQ(settings_load("view_mol_opt", "%d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                            &v[7]),
              0);
    // The sixth value is the marker size 3, the seventh the atom mode 4 that the fourth choice
    // stands for, and the last the depth shading just switched off. The others come from the
    // built-in values.
    EXPECT_EQ(std::vector<int>(v, v + 8), (std::vector<int>{1, 1, 0, 0, 0, 3, 4, 0}));
    EXPECT_EQ(cur().marker_size, 3);
    EXPECT_EQ(cur().atom_mode, 4);
    EXPECT_EQ(cur().depth_cue, 0);
    // Confirming mode 4 also recomputes the radii; the drawing would otherwise use whatever they
    // held before.
    EXPECT_NEAR(cur().radius[0], 1.7 * cur().scale, 1e-5);

    // With the key: show bonds is saved as 1, the switches set the flags.
    ASSERT_EQ(settings_save("view_mol_opt", "%d %d %d %d %d %d %d %d", 0, 1, 1, 0, 1, 5, 0, 1), 0);
    // Set beforehand to show that the form also takes flags away: this bit is missing from the
    // result below.
    cur().display_flags3 = 0x100000;
    plat::script_push({ok()});
    mol_display_options(view_);
    ASSERT_EQ(settings_load("view_mol_opt", "%d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                            &v[7]),
              0);
    // The first value was stored as 0 and comes back as 1; the other seven return unchanged
    // because no field was edited.
    EXPECT_EQ(std::vector<int>(v, v + 8), (std::vector<int>{1, 1, 1, 0, 1, 5, 0, 1}));
    EXPECT_EQ(cur().display_flags3, 0x200000 | 0x40000 | 0x80000);

    // Cancel: the values read stay in the molecule, nothing is saved.
    ASSERT_EQ(settings_save("view_mol_opt", "%d %d %d %d %d %d %d %d", 0, 0, 0, 0, 0, 6, 2, 0), 0);
    plat::script_push({pick(1, 4), cancel()});
    mol_display_options(view_);
    EXPECT_EQ(cur().marker_size, 6);
    // The stored mode 2 and not the choice just made in the form, which the cancel discards.
    EXPECT_EQ(cur().atom_mode, 2);
    EXPECT_EQ(cur().depth_cue, 0);
    // Cancel leaves the flags of the confirmed run in place, although the switches read this time
    // were all 0.
    EXPECT_EQ(cur().display_flags3, 0x200000 | 0x40000 | 0x80000);
    ASSERT_EQ(settings_load("view_mol_opt", "%d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                            &v[7]),
              0);
    // A confirmed form would have written 1 here, so the 0 proves that nothing was saved.
    EXPECT_EQ(v[0], 0);
}

}  // namespace
