/*
 * Gives view tests a shell with a drawing area, a fresh view manager and helpers that write small
 * structure files, load them and queue pointer input. SetUp opens the window, clears its pending
 * events, redirects messages and creates the view; a test then loads a molecule and, where needed,
 * projects it before using screen positions. Pointer helpers only queue steps, which take effect
 * when the script runs. Drawing geometry and message texts are shared beyond one test, so SetUp
 * saves the first and clears the second, and TearDown puts the geometry back.
 */
#pragma once
// Molecule views in a headless drawing area: small molfiles and PDB files
// written by the test, captured boxes and message-line texts, and scripted
// pointer steps (positions in drawing-area pixels, y up).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "chemistry/mol_lib_1.h"
#include "chemistry/mol_lib_2.h"
#include "chemistry/mol_manager.h"
#include "chemistry/mol_record_support.h"
#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"

namespace molview_test {

using molrec_test::Atom;
using molrec_test::Bond;

// Ethanol in 3D: C1 C2 O3 and six hydrogens; C2-O3 is 1.438.
inline const std::vector<Atom> kEthanol3D = {
    {0.0, 0.0, 0.0, "C"},    {1.52, 0.0, 0.0, "C"},   {2.0, 1.356, 0.0, "O"},  {-0.4, -0.5, 0.9, "H"},
    {-0.4, -0.5, -0.9, "H"}, {-0.4, 1.0, 0.0, "H"},   {1.9, -0.5, 0.9, "H"},   {1.9, -0.5, -0.9, "H"},
    {2.9, 1.3, 0.0, "H"}};
// The first two numbers are atom numbers counted from 1, so {2, 3, ...} joins C2 and O3, which sit
// at indexes 1 and 2 in the atom list.
inline const std::vector<Bond> kEthanolBonds = {{1, 2, 1, 0}, {2, 3, 1, 0}, {1, 4, 1, 0}, {1, 5, 1, 0},
                                                {1, 6, 1, 0}, {2, 7, 1, 0}, {2, 8, 1, 0}, {3, 9, 1, 0}};

// The same atoms as a flat drawing (z = 0).
inline std::vector<Atom> flat_ethanol() {
    std::vector<Atom> a = kEthanol3D;
    // Only hydrogens had a z, so distances such as C2-O3 stay the same. Atoms 4 and 5 now
    // coincide, and so do 7 and 8.
    for (Atom& x : a) x.z = 0.0;
    return a;
}

// One ATOM line without a chain column.
inline std::string molview_pdb_atom(int serial, const char* name, const char* residue, int number, double x, double y,
                                    double z) {
    char line[128];
    // The coordinates have no separator between them. Small values leave blanks inside their eight
    // characters, but -999.999 would fill the field and touch its neighbour.
    std::snprintf(line, sizeof line, "ATOM  %5d  %-4s %-4s %4d    %8.3f%8.3f%8.3f  1.00  0.00\n", serial, name,
                  residue, number, x, y, z);
    return line;
}

// ALA-GLY with N-CA 1.46 in the alanine.
inline std::string ala_gly_pdb() {
    // The alanine C and the glycine N lie about 1.33 apart, the length of a peptide bond.
    return molview_pdb_atom(1, "N", "ALA", 1, 0.0, 0.0, 0.0) + molview_pdb_atom(2, "CA", "ALA", 1, 1.46, 0.0, 0.0) +
           molview_pdb_atom(3, "C", "ALA", 1, 2.0, 1.42, 0.0) + molview_pdb_atom(4, "O", "ALA", 1, 1.3, 2.4, 0.3) +
           molview_pdb_atom(5, "CB", "ALA", 1, 2.0, -0.8, 1.2) + molview_pdb_atom(6, "N", "GLY", 2, 3.3, 1.6, -0.2) +
           molview_pdb_atom(7, "CA", "GLY", 2, 3.9, 2.9, -0.4) + molview_pdb_atom(8, "C", "GLY", 2, 5.4, 2.8, -0.1) +
           molview_pdb_atom(9, "O", "GLY", 2, 6.0, 1.8, 0.4) + "END\n";
}

class MolViewTest : public molrec_test::MoleculeTest {
protected:
    static constexpr int kAreaWidth = 420;
    static constexpr int kAreaHeight = 220;

    void SetUp() override {
        MoleculeTest::SetUp();
        shell_ = ShellOpen(nullptr, nullptr, "molview", kShellGraphArea, kAreaWidth, kAreaHeight, nullptr);
        // A fatal failure here skips the test body, but TearDown still runs; view_ is then null,
        // which mol_manager_free accepts.
        ASSERT_NE(shell_, nullptr);
        area_win_ = shell_->drawing_child;
        ToplevelSet(shell_->window);
        DrawAreaSet(area_win_);
        CurrentWindowSet(shell_);
        plat::focus_set(area_win_);
        plat::run_until_idle();
        // Events from opening and focusing the window are used up here, or the test would take
        // them for its own input.
        drain();
        saved_geometry_ = g_draw_geometry;
        g_draw_geometry.font_size_class = 1;
        gr_set_background_mode(kBackgroundWhite);
        gr_attach_window(area_win_, 1);
        gr_font_metrics(&g_draw_geometry);
        // The y flip in the pointer helpers needs the real client height, so it is read back from
        // the window.
        height_ = plat::client_rect(area_win_).height;
        lines().clear();
        // The lambda captures nothing and can serve as a plain function pointer, which is why the
        // texts go to the static lines().
        const MessageOutput out{&MoleculeTest::take_box, nullptr, [](const char* t) { lines().push_back(t ? t : ""); }};
        message_output_set(&out);
        mol_init_trig_tables();
        mol_init_sphere_tables();
        // The view works on this buffer through a raw pointer, so marks_ must not be resized while
        // view_ exists.
        marks_.assign(kMolMaxPoints, 0);
        view_ = mol_manager_new(marks_.data());
        ASSERT_NE(view_, nullptr);
        view_->view = GrRect{0, 0, 200, 200};
    }

    void TearDown() override {
        mol_manager_free(&view_);
        // Releases any button a test left pressed, so that the next test does not begin in the
        // middle of a drag. The drain then takes the resulting events.
        for (plat::MouseButton b : {plat::kButtonLeft, plat::kButtonRight, plat::kButtonMiddle})
            plat::inject_button_at(area_win_, 1, 1, b, false);
        drain();
        gr_pixmaps_clear();
        gr_detach_window(nullptr);
        DrawAreaSet(nullptr);
        CurrentWindowSet(nullptr);
        g_draw_geometry = saved_geometry_;
        MoleculeTest::TearDown();
    }

    static void drain() {
        while (gr_wait_event(2) != kEventNone) {
        }
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    // 1 when some message-line text holds the prompt.
    static bool prompted(const std::string& prompt) {
        for (const std::string& l : lines())
            if (l.find("<<   " + prompt + "  >>") != std::string::npos) return true;
        return false;
    }

    // Loads text as a file of the type (name: the file's name).
    int load(const std::string& name, const std::string& text, int type) {
        mol_manager_set_source(view_, type, dir_.write(name, text).c_str());
        return mol_viewer_load(view_, 1, 0);
    }
    // The default bonds refer to atoms up to number 9; a shorter atom list needs bonds of its own.
    int load_mol(const std::vector<Atom>& atoms, const std::vector<Bond>& bonds = kEthanolBonds) {
        return load("e.mol", molrec_test::record("ethanol", atoms, bonds), kMolFileMol);
    }
    // Needs a current molecule, so call it only after a load that set one.
    Molecule& cur() { return *view_->current; }
    // The projection a drawing pass makes around the view's centre.
    void project() { mol_project_screen(view_->current, view_->view.x + view_->view.w / 2, view_->view.y + view_->view.h / 2); }
    // Holds a useful position only after project() or a drawing pass.
    int sx(int atom) { return cur().screen_x[atom]; }
    int sy(int atom) { return cur().screen_y[atom]; }

    // --- scripted input (y up) ----------------------------------------------------
    void queue(plat::ScriptFunction f) { plat::script_push(plat::step_run(std::move(f))); }
    void move(int x, int y) {
        // Window positions count y downwards, so y is flipped: with a height of 220, y = 50 is
        // injected at 170.
        queue([this, x, y](const plat::ScriptContext&) { plat::inject_mouse_move_at(area_win_, x, height_ - y); });
    }
    void button(int x, int y, bool down, plat::MouseButton b = plat::kButtonLeft) {
        queue([this, x, y, b, down](const plat::ScriptContext&) {
            plat::inject_button_at(area_win_, x, height_ - y, b, down);
        });
    }
    void click(int x, int y) {
        move(x, y);
        button(x, y, true);
        button(x, y, false);
    }
    // A left drag from (x0, y0) through the points, released at the last.
    void drag(int x0, int y0, const std::vector<std::pair<int, int>>& path) {
        move(x0, y0);
        button(x0, y0, true);
        for (const auto& [x, y] : path) move(x, y);
        // An empty path releases the button where it was pressed, which makes the drag a click.
        const auto [ex, ey] = path.empty() ? std::pair{x0, y0} : path.back();
        button(ex, ey, false);
    }

    ShellRecord* shell_ = nullptr;
    plat::Window area_win_ = nullptr;
    int height_ = 0;
    DrawGeometry saved_geometry_{};
    std::vector<std::uint8_t> marks_;
    MoMolManager* view_ = nullptr;
};

}  // namespace molview_test
