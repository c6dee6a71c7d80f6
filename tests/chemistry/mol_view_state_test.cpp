// Molecule views: creation, loading with its failures, point-display
// molecules, resetting, depth thresholds, look-ups, marks and the start-up
// tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chemistry/mol_view_fixture.h"
#include "common/child_process.h"
#include "display/graph_lib.h"
#include "vuvod/SQLinterface.h"

namespace {

using molview_test::MolViewTest;

TEST(MolViewRecord, NewHasItsDefaultsAndFreeClearsTheReference) {
    MoMolManager* m = mol_manager_new();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->count, 0);
    EXPECT_EQ(m->file_type, 0);
    EXPECT_FLOAT_EQ(m->rotation_step, 5.0f);
    EXPECT_EQ(m->pixmap_slot, -1);
    EXPECT_EQ(m->view.x, 0);
    EXPECT_EQ(m->view.w, 0);
    EXPECT_EQ(m->current, nullptr);
    EXPECT_EQ(m->marks, nullptr);
    EXPECT_TRUE(m->readout.empty());
    EXPECT_TRUE(m->path.empty());
    // An empty database name means that the view has no SQL origin; mol_ensure_local_file decides
    // by it.
    EXPECT_EQ(m->sql_origin.database_name[0], '\0');
    EXPECT_EQ(m->average_mass[0], 0.0);
    EXPECT_EQ(m->sum_formula[1][0], '\0');
    mol_manager_free(&m);
    EXPECT_EQ(m, nullptr);
    mol_manager_free(&m);  // a null reference does nothing
    // The cast passes a null pointer to the reference itself, a different case from the call
    // above, where the reference exists but holds null.
    mol_manager_free(static_cast<MoMolManager**>(nullptr));
}

TEST_F(MolViewTest, EthanolLoadsScaledIntoTheViewCube) {
    // The shorter side sets the scale: a height of 100 gives the cube from -50 to 50 that is
    // checked below, although the width is 200.
    view_->view = GrRect{0, 0, 200, 100};
    ASSERT_EQ(load_mol(molview_test::kEthanol3D), 0);
    EXPECT_EQ(view_->count, 1);
    EXPECT_EQ(view_->file_type, kMolFileMol);
    EXPECT_EQ(view_->current, view_->molecule.get());
    const Molecule& m = cur();
    ASSERT_EQ(m.atom_count, 9);
    EXPECT_EQ(m.type, kMolTypeMolFile);
    // The start values lie outside any coordinate of the molecule, so the first atom replaces
    // both.
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < 9; ++i)
        for (float v : {m.x[i], m.y[i], m.z[i]}) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    EXPECT_GE(lo, -50.0f);
    EXPECT_LE(hi, 50.0f);
    // In file units the coordinates run from -0.9 to 2.9, a spread of 3.8, so a spread above 40
    // can come only from scaling.
    EXPECT_GT(hi - lo, 40.0f);  // filled, not left in file units
    // Directly after a load nothing is rotated, so the first matrix element is the scale itself.
    EXPECT_EQ(m.scale, m.rotation[0]);
    // These compare addresses: the shown molecule refers to the model's coordinate arrays and has
    // no copy of them. The model must therefore live as long as the molecule is used.
    EXPECT_EQ(m.model_x, view_->model->x);
    EXPECT_EQ(m.model_y, view_->model->y);
    EXPECT_EQ(m.model_z, view_->model->z);
    // The saved copy keeps the file's units, and so does the model copy.
    EXPECT_NEAR(atom_distance(view_->saved_ref, 1, 2), 1.438, 1e-3);
    EXPECT_NEAR(atom_distance(view_->model.get(), 1, 2), 1.438, 1e-3);
    EXPECT_STREQ(m.atom_names[1], "C2");
    EXPECT_STREQ(mol_manager_name(view_), view_->path.c_str());
    EXPECT_NE(mol_manager_dimension(view_), 0);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(MolViewTest, DisplayOptionsOfTheLoadAndOfTheReset) {
    struct Case {
        bool key;  // "0 0 0 0 0 7 2 0", or no key
        int marker, mode, depth;
    };
    // The sixth to eighth numbers of the key become marker size, atom mode and depth cue. Without
    // a key the load falls back to 5, 0 and 1.
    for (const Case& c : {Case{true, 7, 2, 0}, Case{false, 5, 0, 1}}) {
        SCOPED_TRACE(c.key);
        char path[kSessionPathSize];
        ASSERT_EQ(session_file_path(path, sizeof path, "view_mol_opt"), 0);
        // Removes what an earlier pass saved; the second case must find no key at all.
        std::remove(path);
        if (c.key) ASSERT_EQ(settings_save("view_mol_opt", "%d %d %d %d %d %d %d %d", 0, 0, 0, 0, 0, 7, 2, 0), 0);
        ASSERT_EQ(load_mol(molview_test::kEthanol3D), 0);
        EXPECT_EQ(cur().marker_size, c.marker);
        EXPECT_EQ(cur().atom_mode, c.mode);
        EXPECT_EQ(cur().depth_cue, c.depth);
        mol_multi_mode(view_);  // the loader's reset
        // The reset ignores the key and has its own marker size: 0, not the 5 that a load without
        // a key uses.
        EXPECT_EQ(cur().marker_size, 0);
        EXPECT_EQ(cur().atom_mode, 0);
        EXPECT_EQ(cur().depth_cue, 1);
    }
}

TEST_F(MolViewTest, FailedLoadsLeaveNoMolecule) {
    struct Case {
        const char* name;
        std::string text;
        bool own_message;  // the reader shows its own (-2)
        const char* shown;
    };
    // The counts line announces three atoms but only one follows, so the reader fails in the
    // middle of the atom list, after a header it accepted.
    const std::string truncated = "t\n  x\n\n  3  0  0  0  0  0  0  0  0  0999 V2000\n"
                                  "    0.0000    0.0000    0.0000 C   0  0\n";
    const std::vector<Case> cases = {
        {"short.mol", truncated, false, "error while reading coordinate file"},
        {"header.mol", "only a title\n", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case expects exactly one box, so those of the case before must go first.
        boxes().clear();
        EXPECT_LT(load(c.name, c.text, kMolFileMol), 0);
        EXPECT_EQ(view_->count, 0);
        EXPECT_EQ(view_->file_type, 0);
        if (c.shown) {
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_EQ(boxes()[0], c.shown);
        } else {
            EXPECT_EQ(boxes().size(), 1u);  // the reader's message alone
        }
        // After a failed load the view answers like an empty one: dimension 0 and no name,
        // although a source path was set.
        EXPECT_EQ(mol_manager_dimension(view_), 0);
        EXPECT_EQ(mol_manager_name(view_), nullptr);
    }
    // A missing file that the SQL store cannot supply ends silently.
    boxes().clear();
    // With no SQL origin set there is nowhere else to look, so the load fails without a box,
    // unlike the unreadable files above.
    mol_manager_set_source(view_, kMolFileMol, dir_.file("none.mol").c_str());
    EXPECT_LT(mol_viewer_load(view_, 1, 0), 0);
    EXPECT_EQ(view_->count, 0);
    EXPECT_EQ(view_->file_type, 0);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(MolViewTest, SumFormulaFailureEndsTheLoad) {
    // The reader takes any element symbol; the sum formula knows no "Xq".
    std::vector<molrec_test::Atom> atoms = molview_test::kEthanol3D;
    // Index 2 is the oxygen. The file itself stays well formed, so the load gets past the reader
    // and fails only at the formula.
    atoms[2].symbol = "Xq";
    EXPECT_LT(load_mol(atoms), 0);
    EXPECT_EQ(view_->count, 0);
    EXPECT_EQ(view_->file_type, 0);
    ASSERT_FALSE(boxes().empty());
    // Only the last box is compared, as other messages may come before it.
    EXPECT_EQ(boxes().back(), "error while calculating sum formula");
}

TEST_F(MolViewTest, WhereTheFileComesFrom) {
    // The content does not matter, since only the presence of the file is tested.
    dir_.write("x.sdf", "x\n");
    struct Case {
        std::string path;
        bool origin;
        int expected;
    };
    // The result is 0 for a file that exists, with or without a record suffix, -1 for a missing
    // one without an origin, and 1 for a missing one that an origin may supply.
    const std::vector<Case> cases = {{dir_.file("x.sdf"), false, 0},
                                     {dir_.file("x.sdf") + ":2", false, 0},
                                     {dir_.file("y.mol"), false, -1},
                                     {dir_.file("y.mol"), true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        view_->path = c.path;
        // The first character is enough to switch the origin on or off, because an empty database
        // name counts as none.
        view_->sql_origin.database_name[0] = c.origin ? 'd' : '\0';
        EXPECT_EQ(mol_ensure_local_file(view_), c.expected);
    }
}

TEST_F(MolViewTest, StoreMoleculeThatCannotBeFetched) {
    // This file is never written, so the load has to turn to the SQL origin set below.
    const std::string own = dir_.file("y.mol");
    mol_manager_set_source(view_, kMolFileMol, own.c_str());
    std::strcpy(view_->sql_origin.database_name, "base");
    std::strcpy(view_->sql_origin.vuvod_name, "key");
    EXPECT_LT(mol_viewer_load(view_, 1, 0), 0);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0], kSqlNotConnected);
    // Unlike the failed loads from files, this one keeps the count, the type and the path and
    // leaves a current molecule with no atoms. Code that tests only the count must be ready for
    // that.
    EXPECT_EQ(view_->count, 1);
    EXPECT_EQ(view_->file_type, kMolFileMol);
    EXPECT_EQ(cur().atom_count, 0);
    EXPECT_EQ(view_->path, own);
}

// Points (1, 2, 3), (-4, 0, 1), (2, -1, -2) with titles PC1..PC3.
class PointViewTest : public MolViewTest {
protected:
    void SetUp() override {
        MolViewTest::SetUp();
        // The display is made after the base SetUp and freed before the base TearDown, so the
        // window and the view exist for its whole life.
        display_ = createPointDisplay(3, 1);
        ASSERT_NE(display_, nullptr);
        PointDisplay& d = *display_;
        d.npoints = 3;
        d.x = {1, -4, 2};
        d.y = {2, 0, -1};
        d.z = {3, 1, -2};
        d.colours = {134, 146, 20};
        // Three different marker kinds, so that each point's flags can be told apart after the
        // load.
        d.markers = {0, 1, 2};
        std::strcpy(d.x_title, "PC1");
        std::strcpy(d.y_title, "PC2");
        std::strcpy(d.z_title, "PC3");
    }
    void TearDown() override {
        point_display_free(&display_);
        MolViewTest::TearDown();
    }
    PointDisplay* display_ = nullptr;
};

// A display with z values gets its own molecule view: named points, the
// state's marker size, the given view rectangle, and px / py at the
// projected positions; a display without z gets none.
TEST_F(PointViewTest, AttachedMoleculeViewTurnsTheDisplayIntoACloud) {
    PointDisplay& d = *display_;
    d.labels = {"s1", "s2", "s3"};
    // The third entry, 6, is the marker size that the new view has to take over.
    std::int32_t state[8] = {0, 0, 6, 0, 0, 0, 0, 0};
    d.state = state;
    // Left, bottom, width and height of the view, in the order of GrRect.
    const std::int32_t view[4] = {10, 20, 300, 200};
    ASSERT_EQ(point_display_attach_molecule(&d, view), 0);
    ASSERT_NE(d.molecule_view, nullptr);
    const MoMolManager& m = *d.molecule_view;
    EXPECT_EQ(m.view.x, 10);
    EXPECT_EQ(m.view.w, 300);
    ASSERT_NE(m.current, nullptr);
    EXPECT_EQ(m.current->marker_size, 6);
    EXPECT_STREQ(m.current->atom_names[1], "s2");
    ASSERT_EQ(d.px.size(), 3u);
    ASSERT_EQ(d.py.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // The display's own pixel positions must follow the projection, so that the display and
        // its molecule view agree on where a point lies.
        EXPECT_EQ(d.px[static_cast<std::size_t>(i)], m.current->screen_x[i]);
        EXPECT_EQ(d.py[static_cast<std::size_t>(i)], m.current->screen_y[i]);
    }
    EXPECT_NE(d.px[0], d.px[1]);  // spread over the view, not collapsed

    // No z values are set here, so there is nothing to show in space: the call gives -1 and leaves
    // the view pointer null.
    PointDisplay* flat = createPointDisplay(2, 1);
    ASSERT_NE(flat, nullptr);
    flat->npoints = 2;
    flat->x = {1, 2};
    flat->y = {1, 2};
    EXPECT_EQ(point_display_attach_molecule(flat, nullptr), -1);
    EXPECT_EQ(flat->molecule_view, nullptr);
    // TearDown frees display_ only, so this second display is freed here.
    point_display_free(&flat);
}

TEST_F(PointViewTest, PointsBecomeMarkersWithAnAxisFrame) {
    // Saves options that would give atom mode 2 and depth cue 0. The 50 and 1 found below show
    // that a point display does not read them.
    ASSERT_EQ(settings_save("view_mol_opt", "%d %d %d %d %d %d %d %d", 0, 0, 0, 0, 0, 7, 2, 0), 0);
    // Two names for three points: the third point must get an empty name.
    const std::vector<std::string> names = {"a", "b"};
    ASSERT_EQ(mol_load_for_point_display(view_, display_, names), 0);
    const Molecule& m = cur();
    EXPECT_EQ(view_->file_type, 8);
    EXPECT_EQ(m.type, 8);
    EXPECT_EQ(m.atom_mode, 50);  // no display options read
    EXPECT_EQ(m.depth_cue, 1);
    // The three points come first, followed by 17 frame points: the origin, three for each of the
    // three axis arrows, three negative ends and four corners.
    ASSERT_EQ(m.atom_count, 20);
    EXPECT_EQ(m.extra_count, 17);
    EXPECT_EQ(m.bond_count, 0);
    // Marker kinds 0, 1 and 2 give these flags in turn; kind 2 sets none.
    const std::uint32_t flags[] = {0x4000, 0x100000, 0};
    const char* point_names[] = {"a", "b", ""};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.atom_residue[i], 1);
        EXPECT_EQ(m.atom_flags[i], flags[i]);
        EXPECT_STREQ(m.atom_names[i], point_names[i]);
        EXPECT_EQ(m.point_marker[i], i);
    }
    EXPECT_EQ(m.point_colour[1], 146);
    struct P {
        float x, y, z;
        const char* name;
    };
    // Each half axis is 1.1 times the largest absolute value on it: 4, 2 and 3 give 4.4, 2.2 and
    // 3.3. The arrow heads use 0.44 on every axis, a tenth of the longest half axis, so 4.4 - 0.44
    // gives 3.96 and 2.2 - 0.44 gives 1.76. The corners lie in the xy plane.
    const std::vector<P> frame = {{0, 0, 0, ""},        {4.4f, 0, 0, "PC1"},   {3.96f, 0.44f, 0, ""},
                                  {3.96f, -0.44f, 0, ""}, {0, 2.2f, 0, "PC2"}, {0.44f, 1.76f, 0, ""},
                                  {-0.44f, 1.76f, 0, ""}, {0, 0, 3.3f, "PC3"}, {0.44f, 0, 2.86f, ""},
                                  {-0.44f, 0, 2.86f, ""}, {-4.4f, 0, 0, ""},   {0, -2.2f, 0, ""},
                                  {0, 0, -3.3f, ""},      {4.4f, 2.2f, 0, ""}, {-4.4f, 2.2f, 0, ""},
                                  {-4.4f, -2.2f, 0, ""},  {4.4f, -2.2f, 0, ""}};
    const Molecule& model = *view_->model;
    for (std::size_t k = 0; k < frame.size(); ++k) {
        SCOPED_TRACE(k);
        // Frame points follow the three data points, so frame entry k has index 3 + k.
        const int i = 3 + static_cast<int>(k);
        EXPECT_NEAR(model.x[i], frame[k].x, 1e-5);
        EXPECT_NEAR(model.y[i], frame[k].y, 1e-5);
        EXPECT_NEAR(model.z[i], frame[k].z, 1e-5);
        EXPECT_STREQ(model.atom_names[i], frame[k].name);
    }
    // PC1 is the second frame entry, hence index 3 + 1.
    EXPECT_EQ(mol_atom_index_by_name(&m, "PC1"), 4);
    // Frame points take part in the nearest-point search.
    mol_project_screen(view_->current, 100, 100);
    EXPECT_EQ(mol_nearest_atom(&m, m.screen_x[19] + 1, m.screen_y[19]), 19);
    EXPECT_EQ(m.scale, m.rotation[0]);
    EXPECT_EQ(m.model_x, view_->model->x);
}

TEST_F(PointViewTest, OutlineByTheEllipseRadiiAndLongNames) {
    struct Case {
        double a, b;
        int extra;
    };
    // With both radii set, an outline of 60 points takes the place of the four corners: 13 + 60 =
    // 73. If either radius is 0, the corners stay and the count is 17.
    for (const Case& c : {Case{2, 1, 73}, Case{2, 0, 17}, Case{0, 1, 17}}) {
        SCOPED_TRACE(c.a + 10 * c.b);
        display_->ellipse_a[0] = c.a;
        display_->ellipse_b[0] = c.b;
        const std::vector<std::string> names = {std::string(80, 'n')};
        ASSERT_EQ(mol_load_for_point_display(view_, display_, names), 0);
        EXPECT_EQ(cur().extra_count, c.extra);
        EXPECT_EQ(cur().atom_count, 3 + c.extra);
        // A name is cut to 63 characters, here from 80.
        EXPECT_EQ(std::string(cur().atom_names[0]), std::string(63, 'n'));
        if (c.extra != 73) continue;
        const Molecule& model = *view_->model;
        // The outline starts at index 16, after 3 data points and 13 frame points, in steps of 6
        // degrees. Every 15th point is an end of an axis: k = 15 is at 90 degrees, so x is 0 and y
        // is the second radius.
        for (int k = 0; k < 60; k += 15) {
            const double t = k * 2.0 * 3.14159265358979323846 / 60.0;
            EXPECT_NEAR(model.x[16 + k], 2 * std::cos(t), 1e-5);
            EXPECT_NEAR(model.y[16 + k], std::sin(t), 1e-5);
            EXPECT_EQ(model.z[16 + k], 0.0f);
        }
    }
}

TEST_F(PointViewTest, TooManyPointsAreCut) {
    // Above the limit of 6071, so the last 29 points are dropped and the user is told once.
    const int n = 6100;
    display_->npoints = n;
    display_->x.assign(n, 1.0);
    display_->y.assign(n, 1.0);
    display_->z.assign(n, 1.0);
    ASSERT_EQ(mol_load_for_point_display(view_, display_), 0);
    EXPECT_EQ(cur().atom_count, 6071 + 17);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0], "only the first 6071 points are shown in the molecule view");
    display_->ellipse_a[0] = display_->ellipse_b[0] = 1.0;
    ASSERT_EQ(mol_load_for_point_display(view_, display_), 0);
    // The limit leaves room for the larger frame: 6071 points and 73 frame points fill the arrays
    // exactly. A longer outline would need a lower limit.
    EXPECT_EQ(cur().atom_count, kMolMaxPoints);
}

TEST_F(MolViewTest, ResetRestoresTheModelButKeepsBondColours) {
    // Before any load the reset only shows its message; it must not touch the missing molecule.
    mol_reset_view(view_);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0], "No molecule loaded");
    ASSERT_EQ(load_mol(molview_test::kEthanol3D), 0);
    // Puts the display options into their reset state first, so that the copy taken next is what
    // mol_reset_view should bring back.
    mol_multi_mode(view_);
    const Molecule fitted = cur();
    mol_rotate_axis_all(view_->current, 1, 'Z', 40.0);
    mol_rotate_axis_all(view_->current, 1, 'X', 25.0);
    mol_scale_all(view_->current, 1, 1.5f);
    cur().label_mode = 16;
    cur().label_mask = 0x2;
    cur().bond_colours[3] = 77;
    mol_reset_view(view_);
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(cur().x[i], fitted.x[i], 1e-4);
        EXPECT_NEAR(cur().y[i], fitted.y[i], 1e-4);
        EXPECT_NEAR(cur().z[i], fitted.z[i], 1e-4);
    }
    EXPECT_EQ(cur().label_mode, fitted.label_mode);
    EXPECT_EQ(cur().label_mask, fitted.label_mask);
    // The colour set by hand survives, while the label settings and the coordinates go back.
    EXPECT_EQ(cur().bond_colours[3], 77);
    EXPECT_EQ(cur().scale, cur().rotation[0]);
    EXPECT_EQ(cur().model_x, view_->model->x);
}

TEST_F(MolViewTest, DepthThresholdsAndLookUps) {
    ASSERT_EQ(load_mol(molview_test::kEthanol3D), 0);
    Molecule& m = cur();
    // The depths run from -2 to 6. The limits cut this span of 8 into quarters of 2, which gives
    // 0, 2 and 4.
    const float zs[] = {-2, 6, 0, 1, 2, 3, 4, 5, 0};
    std::copy(std::begin(zs), std::end(zs), m.z);
    mol_depth_thresholds(&m);
    EXPECT_FLOAT_EQ(m.depth_limits[0], 0.0f);
    EXPECT_FLOAT_EQ(m.depth_limits[1], 2.0f);
    EXPECT_FLOAT_EQ(m.depth_limits[2], 4.0f);

    for (int i = 0; i < 9; ++i) {
        // Places the atoms 20 pixels apart on one line, so the expected nearest atom can be worked
        // out by hand: atom 2 is at x = 140.
        m.screen_x[i] = 100 + 20 * i;
        m.screen_y[i] = 50;
    }
    // Atom 7 moves to the left of atom 0. The point x = 80 is then 20 pixels from both, which
    // tests the tie.
    m.screen_x[7] = 60;
    EXPECT_EQ(mol_nearest_atom(&m, 80, 50), 7);   // 0 and 7 at 20: the higher index
    EXPECT_EQ(mol_nearest_atom(&m, 141, 51), 2);
    EXPECT_EQ(mol_atom_index_by_name(&m, "C1"), 0);
    // The look-up is case-sensitive, and a name not found gives -1.
    EXPECT_EQ(mol_atom_index_by_name(&m, "c1"), -1);
    EXPECT_EQ(mol_atom_index_by_name(&m, "O3"), 2);
    Molecule empty{};
    EXPECT_EQ(mol_nearest_atom(&empty, 0, 0), -1);
    EXPECT_EQ(mol_atom_index_by_name(&empty, "C1"), -1);
}

TEST_F(MolViewTest, ClearingMarks) {
    ASSERT_EQ(load_mol(molview_test::kEthanol3D), 0);
    Molecule& m = cur();
    // The whole buffer is filled, beyond the nine atoms, so that a clear reaching too far would
    // show.
    std::fill(marks_.begin(), marks_.end(), 1);
    std::fill(std::begin(m.highlight_atoms), std::end(m.highlight_atoms), 3);
    std::fill(std::begin(m.distance_pairs), std::end(m.distance_pairs), 4);
    mol_clear_atom_marks(&m, marks_.data());
    for (int i = 0; i < 9; ++i) EXPECT_EQ(marks_[i], 0) << i;
    EXPECT_EQ(marks_[9], 1);  // atom count bytes only
    for (int k = 0; k < kMolListSize; ++k) {
        // 0xFFFF marks a free entry. Zero would not do, because it is the index of the first atom.
        EXPECT_EQ(m.highlight_atoms[k], 0xFFFF);
        EXPECT_EQ(m.distance_pairs[k], 0xFFFF);
    }
    m.highlight_atoms[5] = 2;
    // The mark buffer is optional; with null the molecule's own lists are still cleared.
    mol_clear_atom_marks(&m, nullptr);
    EXPECT_EQ(m.highlight_atoms[5], 0xFFFF);
}

TEST_F(MolViewTest, AtomMarkIsDrawnAroundTheAtom) {
    ASSERT_EQ(load_mol(molview_test::kEthanol3D), 0);
    Molecule& m = cur();
    m.screen_x[1] = 60;
    m.screen_y[1] = 70;
    view_->view = GrRect{20, 10, 200, 200};
    struct Case {
        const MoMolManager* manager;
        int cx, cy;
    };
    // Without a manager the screen position is used as it is. With one, the view's corner (20, 10)
    // is added, so (60, 70) becomes (80, 80).
    for (const Case& c : {Case{nullptr, 60, 70}, Case{view_, 80, 80}}) {
        SCOPED_TRACE(c.cx);
        gr_clear_window();
        // The log starts after the clearing, so it holds just the text drawn by the mark.
        gr_text_log_start();
        mol_draw_atom_mark(c.manager, &m, 1);
        const std::vector<GrTextRecord> texts = gr_text_log_take();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, "C2");
        EXPECT_EQ(texts[0].x, c.cx + 8);
        EXPECT_EQ(texts[0].y, c.cy);
        EXPECT_EQ(texts[0].colour, gr_foreground_colour());
        const plat::DrawTarget t = plat::window_draw_target(area_win_);
        ASSERT_NE(t.surface, nullptr);
        // Drawing positions count y upwards but surface rows count downwards, hence height_ - 1 -
        // y; y = 0 is the bottom row.
        auto at = [&](int x, int y) { return t.surface->get(t.origin_x + x, t.origin_y + height_ - 1 - y); };
        // A point 30 pixels off on both axes lies outside the rings and gives the background
        // colour to compare with.
        const std::uint32_t white = at(c.cx + 30, c.cy + 30);
        // Rings at 2, 4 and 6 below the centre (the name stands to the right).
        for (int r : {2, 4, 6}) EXPECT_NE(at(c.cx, c.cy - r), white) << r;
        // Between the rings and outside the largest the background must show, so a filled disc
        // would fail here.
        for (int r : {3, 5, 8}) EXPECT_EQ(at(c.cx, c.cy - r), white) << r;
    }
}

TEST(MolViewTables, DirectionsAndTheDotSphere) {
    mol_init_trig_tables();
    const MolDirectionTable& d = mol_direction_table();
    // The table has a direction every 5 degrees: entry 18 is 90 degrees and entry 71 is 355.
    EXPECT_NEAR(d.cos[18], 0.0, 1e-6);
    EXPECT_NEAR(d.sin[18], 1.0, 1e-6);
    EXPECT_NEAR(d.cos[71], std::cos(355.0 * 3.14159265358979323846 / 180.0), 1e-6);
    mol_init_sphere_tables();
    // A copy, not a reference, because the later calls fill the table again and are compared with
    // this state.
    const MolDotSphere first = mol_dot_sphere();
    ASSERT_EQ(first.count, 410);
    // Rings by the z of their points (cos theta plus at most 0.02).
    const std::vector<int> rings = {6, 12, 18, 23, 28, 31, 34, 35, 36, 35, 34, 31, 28, 23, 18, 12, 6};
    int k = 0;
    for (std::size_t r = 0; r < rings.size(); ++r) {
        const double z = std::cos((r + 1) * 3.14159265358979323846 / 18.0);
        for (int j = 0; j < rings[r]; ++j, ++k) {
            ASSERT_NEAR(first.z[k], z, 0.02 + 1e-6) << r << " " << j;
            // A ring's radius is the sine of its angle on the unit sphere; the tolerance leaves
            // room for small shifts of single points.
            const double rad = std::sin((r + 1) * 3.14159265358979323846 / 18.0);
            EXPECT_NEAR(std::hypot(first.x[k], first.y[k]), rad, 0.03) << r << " " << j;
        }
    }
    EXPECT_EQ(k, 410);
    mol_init_sphere_tables();
    // The comparison is byte for byte, so a second fill must repeat the small shifts exactly and
    // not draw new ones.
    EXPECT_EQ(std::memcmp(&first, &mol_dot_sphere(), sizeof first), 0);
    // A second process fills the same bytes.
    const vexa_test::ChildEnd end = vexa_test::run_in_child({}, [&first] {
        mol_init_sphere_tables();
        // The child can report only through its exit code, so the comparison is made there and 0
        // means equal.
        return std::memcmp(&first, &mol_dot_sphere(), sizeof first) == 0 ? 0 : 1;
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
}

}  // namespace
