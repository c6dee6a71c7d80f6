// The tools redraw through the object model's redraw calls: a recording
// double installed in place of the viewer window sees what a command asks
// for, and without any window the calls do nothing.
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "forms/forms_fixture.h"
#include "peaks/peak_display_cmds.h"
#include "peaks/peak_lists.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using mouse_test::MouseWindowTest;

// What the double was asked for, one line per call.
std::vector<std::string> g_calls;

void record_overlay(ShellRecord*, ViewerObject* o) { g_calls.push_back("overlay " + std::to_string(o->kind)); }
void record_viewer(plat::Window, ShellRecord*, void*) { g_calls.push_back("viewer"); }
void record_object(ShellRecord*, int k) { g_calls.push_back("object " + std::to_string(k)); }

class ModelRedrawTest : public MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        g_calls.clear();
        ModelRedraw double_ops;
        double_ops.redraw_overlay = record_overlay;
        double_ops.redraw_viewer = record_viewer;
        double_ops.draw_object = record_object;
        window_ops_ = install_model_redraw(double_ops);
    }
    void TearDown() override {
        install_model_redraw(window_ops_);
        MouseWindowTest::TearDown();
    }
    ModelRedraw window_ops_;
};

TEST_F(ModelRedrawTest, ACommandRedrawsItsObjectThroughTheInstalledCalls) {
    ViewerObject* o = add(kKind1D, 1);
    trace_1d(o, 0, 1000, 1, 1000);
    o->data_sets[0].peak_flags[0] = 1;
    PeakRecord p{};
    p.w1 = 1;
    p.w2 = 1.0f + (400 - 100) * 999.0f / 600.0f;
    p.volume = 50.0;
    set_peak_list(o, 0, {p});
    std::vector<plat::ScriptStep> typed = forms_test::retype(0, "100");
    typed.push_back(plat::step_click("OK"));
    plat::script_push(std::move(typed));
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    ASSERT_EQ(normalize_peak_integrals_at(rec_, o, 400, 300), 0);
    EXPECT_EQ(g_calls, std::vector<std::string>{"overlay " + std::to_string(o->kind)});

    // The calls without a slot do nothing; those with a result give -1.
    install_model_redraw(ModelRedraw{});
    g_calls.clear();
    redraw_overlay(rec_, o);
    draw_object(rec_, 0);
    EXPECT_EQ(place_new_object(rec_, 1), -1);
    EXPECT_EQ(remove_data_set(&s(), o, 0), -1);
    EXPECT_EQ(o->data_set_count, 1);
    EXPECT_TRUE(g_calls.empty());
}

void record_load(char** names, int count, char**, int select_flags, int data_kind, int dim_mask, int origin,
                 int relayout, ShellRecord*, const MsScanRef*, const LoadOptions*) {
    g_calls.push_back("load " + std::string(names ? "names" : "asked") + " " + std::to_string(count) + " " +
                      std::to_string(select_flags) + " " + std::to_string(data_kind) + " " +
                      std::to_string(dim_mask) + " " + std::to_string(origin) + " " + std::to_string(relayout));
}

// The tools' 1D open is the File menu's item: one 1D spectrum asked for
// through the data selection under the command guard, then the redraw.
TEST_F(ModelRedrawTest, OpenOneDimensionalFileLoadsThroughTheSelectionAndRedraws) {
    ModelWindow loader = install_model_window(ModelWindow{});
    ModelWindow double_ops = loader;
    double_ops.load_objects = record_load;
    install_model_window(double_ops);
    model_open_1d_file(rec_);
    install_model_window(loader);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"load asked 0 16385 64 1 1 1", "viewer"}));
    EXPECT_EQ(s().command_state, 0);
}

// The window code installs its loader and display set-up before main; with
// nothing installed the calls do nothing and those with a result give -1.
TEST(ModelWindow, InstalledByTheWindowCodeAndQuietWithout) {
    const ModelWindow window_ops = install_model_window(ModelWindow{});
    EXPECT_NE(window_ops.load_objects, nullptr);
    EXPECT_NE(window_ops.init_1d_trace, nullptr);
    EXPECT_NE(window_ops.remove_data_sets, nullptr);
    model_load_objects(nullptr, 0, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    model_apply_display_options(nullptr, nullptr);
    EXPECT_EQ(model_init_1d_trace(nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(model_init_2d_display(nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(model_apply_ref_scale(nullptr, nullptr, 0), -1);
    EXPECT_EQ(model_remove_data_sets(nullptr, 0), -1);
    // The panels, popups, plane reads and batch pictures the tools ask for.
    EXPECT_NE(window_ops.show_pattern_panel, nullptr);
    EXPECT_NE(window_ops.read_plane_into_object, nullptr);
    EXPECT_NE(window_ops.plot_verification_emf, nullptr);
    EXPECT_NE(window_ops.data_viewer_start, nullptr);
    EXPECT_EQ(model_show_pattern_panel(nullptr, kPanelPattern, nullptr), -1);
    EXPECT_EQ(model_panel_of_kind_open(-1), 0);
    EXPECT_EQ(model_panel_item_index(1, "x"), -1);
    EXPECT_EQ(model_overlay_legend_popup(nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(model_save_viewer_settings(nullptr), -1);
    EXPECT_EQ(model_read_plane_into_object(nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(model_draw_3d_peak_cloud(nullptr, 0), -1);
    EXPECT_EQ(model_plot_verification_emf(nullptr, nullptr), -1);
    model_close_panels_of_kind(-1);
    model_print_window(nullptr);
    install_model_window(window_ops);
}

}  // namespace
