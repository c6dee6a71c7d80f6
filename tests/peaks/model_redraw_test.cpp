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
    install_model_window(window_ops);
}

}  // namespace
