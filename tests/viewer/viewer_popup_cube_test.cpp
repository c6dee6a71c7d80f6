// The two popup entries of a cube shown as a 3D object: "reset display "
// puts every data set's view back at its start keeping the zoom,
// "re-calculate object " builds every view again.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "data/dataset_maker.h"
#include "data/io_3d_fixture.h"
#include "patterns/lib_3d_object.h"
#include "viewer/Viewer_3d.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_popup_cmds.h"
#include "viewer/Viewer_window.h"
#include "viewer/viewer_test_fixture.h"

namespace {

// A tiled cube of our own below root.
std::string popup_cube_file(const std::string& root, const io3d_test::Dims& d) {
    vexa_test::DataSetDir dir(root);
    dir.params("procs", vexa_test::axis_params(d.s[2], d.x[2]));
    dir.params("proc2s", vexa_test::axis_params(d.s[1], d.x[1], 0, "2000.0", "125.76", "120.0"));
    dir.params("proc3s", vexa_test::axis_params(d.s[0], d.x[0], 0, "3000.0", "50.68", "130.0"));
    const std::string path = dir.file("3rrr");
    SpectrumHeader h = io3d_test::header_3d(path, d, 0);
    io3d_test::write_data_set(&h, d, io3d_test::random_cube(d, 1000, 11), false);
    return path;
}

// Counts the draws of the cube object and hands them on.
ObjectDrawHandler g_popup_cube_draw = nullptr;
int g_popup_cube_draws = 0;
void popup_cube_counting_draw(ShellRecord* w, ViewerObject* o, int output) {
    ++g_popup_cube_draws;
    if (g_popup_cube_draw != nullptr) g_popup_cube_draw(w, o, output);
}

class PopupCubeTest : public viewer_test::LoaderTest {
protected:
    static void popup_on(ViewerState* s, ViewerObject* o) {
        s->popup = PopupContext{};
        s->popup.object = o;
        s->popup.object_index = object_index(s, o);
        s->popup.active = 1;
    }
    // Turns and zooms both views away from their start.
    static void turn_and_zoom(ViewerObject* o) {
        ASSERT_EQ(rotate_3d_step(o, 40, 25, 0), 1);
        for (int k = 0; k < 3; ++k) rotate_3d_step(o, 0, 2, 1);
    }
    // Every view has the identity rotation, the zoom and its box corners at
    // half the view size times the zoom from the centre.
    static void expect_at_start(ViewerObject* o, float zoom, const char* what) {
        for (int i = 0; i < o->data_set_count; ++i) {
            const CubeView v = cube_view(o, i);
            ASSERT_NE(v.cloud, nullptr);
            EXPECT_NEAR(v.zoom, zoom, 1e-5) << what << " " << i;
            for (int k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(v.rotation[k], k % 4 == 0 ? 1.0f : 0.0f) << what << " " << k;
            const float corner = 0.5f * static_cast<float>(v.view_size) * zoom;
            for (int k = 0; k < 8; ++k) {
                EXPECT_NEAR(std::fabs(v.cloud->x[k]), corner, 1e-2) << what << " " << i << " " << k;
                EXPECT_NEAR(std::fabs(v.cloud->z[k]), corner, 1e-2) << what << " " << i << " " << k;
            }
        }
    }
};

TEST_F(PopupCubeTest, ResetKeepsTheZoomAndRecalculateStartsAgain) {
    const std::string path = popup_cube_file(dir_.path(), io3d_test::Dims{{16, 16, 16}, {8, 8, 8}});
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        load(w, {path});
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        s->input_mode = kInputAddSameKind;
        load(w, {path});
        ASSERT_EQ(o->data_set_count, 2);
        redraw_viewer(nullptr, w, nullptr);  // the object's layers
        s->current = o;
        o->rect = GrRect{0, 0, 400, 300};
        for (int i = 0; i < 2; ++i) o->data_sets[i].rect = o->rect;
        // The set-up's calculation of each data set: cancelled, the boxes stay.
        plat::script_push(plat::step_click("Cancel"));
        plat::script_push(plat::step_click("Cancel"));
        ASSERT_EQ(show_3d_display(w), 0);
        expect_at_start(o, 0.55f, "shown");
        g_popup_cube_draw = o->draw_handler;
        o->draw_handler = popup_cube_counting_draw;

        turn_and_zoom(o);
        const float zoomed = cube_view(o, 0).zoom;
        ASSERT_NEAR(zoomed, 0.55 * std::pow(1.1, 3), 1e-5);
        ASSERT_NE(cube_view(o, 1).rotation[0], 1.0f);
        g_popup_cube_draws = 0;
        popup_on(s, o);
        reset_3d_display_cmd(nullptr, w, nullptr);
        EXPECT_EQ(s->popup.active, 0);
        expect_at_start(o, zoomed, "reset");
        EXPECT_EQ(g_popup_cube_draws, 1);

        turn_and_zoom(o);
        g_popup_cube_draws = 0;
        popup_on(s, o);
        // Each data set's recalculation opens its options form: cancelled.
        plat::script_push(plat::step_click("Cancel"));
        plat::script_push(plat::step_click("Cancel"));
        recalculate_3d_object_cmd(nullptr, w, nullptr);
        EXPECT_EQ(s->popup.active, 0);
        expect_at_start(o, 0.55f, "re-calculated");
        EXPECT_EQ(g_popup_cube_draws, 1);
        o->draw_handler = g_popup_cube_draw;
        ran = true;
    });
    EXPECT_TRUE(ran);
}

}  // namespace
