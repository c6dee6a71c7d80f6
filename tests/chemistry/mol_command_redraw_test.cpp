// Which molecule view commands draw the view again, counted through the
// recording drawing table, and the depth thresholds a redraw recomputes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chemistry/mol_draw_support.h"
#include "chemistry/mol_view_fixture.h"
#include "forms/form_layout_check.h"

namespace {

using moldraw_test::DrawCall;
using moldraw_test::DrawLog;

class MolCommandRedrawTest : public molview_test::MolViewTest {
protected:
    void SetUp() override {
        MolViewTest::SetUp();
        before_ = mol_draw_ops_set(moldraw_test::recording_ops());
        DrawLog::calls.clear();
    }
    void TearDown() override {
        mol_draw_ops_set(before_);
        DrawLog::calls.clear();
        MolViewTest::TearDown();
    }
    void ethanol() {
        ASSERT_EQ(load_mol(molview_test::kEthanol3D), 0);
        mol_multi_mode(view_);
        project();
        boxes().clear();
        DrawLog::calls.clear();
    }
    static int count(const std::string& op) {
        int n = 0;
        for (const DrawCall& c : DrawLog::calls) n += c.op == op;
        return n;
    }
    // mol_viewer_redraw outlines the view once per call.
    static int redraws() { return count("rect"); }
    // Every pass into the window clips to the view.
    static int passes() { return count("clip"); }
    static std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const DrawCall& c : DrawLog::calls)
            if (c.op == "text") out.push_back(c.text);
        return out;
    }

    MolDrawOps before_{};
};

TEST_F(MolCommandRedrawTest, LabelChoicesAndClearRedrawWithTheNewState) {
    struct Case {
        const char* name;
        void (*run)(MoMolManager*);
        std::size_t names;  // texts the redraw writes
    };
    for (const Case& c : {Case{"all", mol_labels_all, 9}, Case{"protons", mol_labels_protons, 6},
                          Case{"none", mol_labels_none, 0}}) {
        SCOPED_TRACE(c.name);
        ethanol();
        c.run(view_);
        EXPECT_EQ(redraws(), 1);
        EXPECT_EQ(passes(), 1);
        EXPECT_EQ(texts().size(), c.names);
    }

    // clear: the highlight circles and the read-out box are gone in the redraw.
    ethanol();
    cur().highlight_atoms[0] = 1;
    view_->readout = "picked atom = C2";
    mol_viewer_redraw(view_);
    EXPECT_EQ(count("circle"), 3);
    EXPECT_EQ(count("text_box"), 1);
    DrawLog::calls.clear();
    mol_clear_labels(view_);
    EXPECT_EQ(redraws(), 1);
    EXPECT_EQ(count("circle"), 0);
    EXPECT_EQ(count("text_box"), 0);

    // Nothing loaded: no command draws.
    mol_manager_free(&view_);
    view_ = mol_manager_new(marks_.data());
    ASSERT_NE(view_, nullptr);
    DrawLog::calls.clear();
    for (void (*run)(MoMolManager*) : {mol_labels_all, mol_labels_protons, mol_labels_none, mol_clear_labels,
                                       mol_display_options, mol_move, mol_z_rotate})
        run(view_);
    EXPECT_TRUE(DrawLog::calls.empty());
}

TEST_F(MolCommandRedrawTest, DisplayOptionsRedrawOnOkOnly) {
    using form_layout::cancel;
    using form_layout::ok;
    ethanol();
    plat::script_push({ok()});
    mol_display_options(view_);
    EXPECT_EQ(redraws(), 1);

    DrawLog::calls.clear();
    plat::script_push({cancel()});
    mol_display_options(view_);
    EXPECT_EQ(redraws(), 0);
    EXPECT_TRUE(DrawLog::calls.empty());
}

TEST_F(MolCommandRedrawTest, TrackingDrawsEveryEventAndMoveRedrawsAtTheEnd) {
    struct Case {
        const char* name;
        std::function<void(MoMolManager*)> run;
        int redraws;
    };
    const std::vector<Case> cases = {
        {"move", [](MoMolManager* m) { mol_move(m); }, 1},
        {"z-rot", [](MoMolManager* m) { mol_z_rotate(m); }, 0},
        {"rotate", [](MoMolManager* m) { mol_rotate_with_mouse(m); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ethanol();
        drag(100, 100, {{110, 105}, {120, 97}});
        c.run(view_);
        EXPECT_EQ(redraws(), c.redraws);
        EXPECT_EQ(passes(), 2 + c.redraws);  // one per pointer event, then the redraw
    }
    // A click that moves nothing draws nothing before move's own redraw.
    ethanol();
    drag(100, 100, {});
    mol_move(view_);
    EXPECT_EQ(redraws(), 1);
    EXPECT_EQ(passes(), 1);
}

TEST_F(MolCommandRedrawTest, DistanceAndPickRedrawOnceOrNotWhenLeft) {
    ethanol();
    const int c2 = mol_atom_index_by_name(view_->current, "C2"), o3 = mol_atom_index_by_name(view_->current, "O3");
    click(sx(c2), sy(c2));
    click(sx(o3), sy(o3));
    mol_measure_distance(view_, nullptr, 0);
    EXPECT_EQ(redraws(), 1);
    // Both atoms are highlighted in the redraw (three circles each).
    EXPECT_EQ(count("circle"), 2 * 3);

    DrawLog::calls.clear();
    click(sx(c2), sy(c2));
    mol_pick_atom(view_);
    EXPECT_EQ(redraws(), 1);

    // Leaving the view before the click: marks cleared, nothing drawn.
    DrawLog::calls.clear();
    move(100, 100);
    move(300, 100);
    mol_pick_atom(view_);
    EXPECT_EQ(redraws(), 0);
    drain();
}

TEST_F(MolCommandRedrawTest, RedrawRecomputesTheDepthThresholds) {
    ethanol();
    Molecule& m = cur();
    // z from -2 to 6 over the atoms.
    for (int i = 0; i < m.atom_count; ++i) m.z[i] = -2.0f + 8.0f * static_cast<float>(i) / (m.atom_count - 1);
    m.depth_limits[0] = m.depth_limits[1] = m.depth_limits[2] = 99.0f;
    mol_viewer_redraw(view_);
    EXPECT_FLOAT_EQ(m.depth_limits[0], 0.0f);
    EXPECT_FLOAT_EQ(m.depth_limits[1], 2.0f);
    EXPECT_FLOAT_EQ(m.depth_limits[2], 4.0f);

    // Through a command's redraw as well, after the z range changed.
    for (int i = 0; i < m.atom_count; ++i) m.z[i] *= 0.5f;
    mol_labels_all(view_);
    EXPECT_FLOAT_EQ(m.depth_limits[0], 0.0f);
    EXPECT_FLOAT_EQ(m.depth_limits[1], 1.0f);
    EXPECT_FLOAT_EQ(m.depth_limits[2], 2.0f);

    // Nothing loaded: the thresholds stay.
    view_->file_type = 0;
    m.z[0] = -40.0f;
    DrawLog::calls.clear();
    mol_viewer_redraw(view_);
    EXPECT_FLOAT_EQ(m.depth_limits[0], 0.0f);
    EXPECT_TRUE(DrawLog::calls.empty());
}

}  // namespace
