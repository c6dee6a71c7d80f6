/*
 * Exercises the 3D side of the viewer from loading to plotting: synthetic cubes are written to a
 * temporary folder, loaded into a viewer object, then shown as a rotatable cloud, cut into planes,
 * turned into 2D objects or plotted to the clipboard. Forms and message boxes are answered by
 * steps queued in the platform script before the call that opens them, so pushes must match the
 * forms in number and order. Expected intensities come from generating the cube again with the
 * seed used for the file. Drawing is judged by reading back pixmap pixels or by parsing the
 * metafile left on the clipboard.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/emf_test_reader.h"
#include "common/temp_dir.h"
#include "data/dataset_maker.h"
#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "data/io_3d_fixture.h"
#include "patterns/lib_3d_object.h"
#include "platform/clipboard.h"
#include "platform/ctl_edit.h"
#include "platform/metafile_writer.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/WMenu.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "platform/surface.h"
#include "toolkit/w_gr_lib.h"
#include "toolkit/l_gr_common.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_3d.h"
#include "viewer/Viewer_display.h"
#include "viewer/Viewer_loader.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_plot.h"
#include "viewer/viewer_test_fixture.h"

namespace {

// Shared by the cube writer and the tests that compare plane values; both have to generate with
// the same seed, limit and dimensions, or the expected intensities no longer belong to the file.
constexpr unsigned kCubeSeed3d = 7;

// A tiled cube of our own below root with values random_cube(d, 1000, 7).
std::string write_view_cube(const std::string& root, const io3d_test::Dims& d) {
    vexa_test::DataSetDir dir(root);
    // The dimensions run opposite to the parameter files: index 2 goes to procs and index 0 to
    // proc3s. With sizes {16, 16, 32} procs describes the 32-point axis, the one along which the
    // w1w2 planes are numbered 1 to 32.
    dir.params("procs", vexa_test::axis_params(d.s[2], d.x[2]));
    dir.params("proc2s", vexa_test::axis_params(d.s[1], d.x[1], 0, "2000.0", "125.76", "120.0"));
    dir.params("proc3s", vexa_test::axis_params(d.s[0], d.x[0], 0, "3000.0", "50.68", "130.0"));
    const std::string path = dir.file("3rrr");
    // The header is built from the same path and dimensions as the parameter files just written,
    // so the sizes it carries and the tiles written next agree with them.
    SpectrumHeader h = io3d_test::header_3d(path, d, 0);
    io3d_test::write_data_set(&h, d, io3d_test::random_cube(d, 1000, kCubeSeed3d), false);
    return path;
}

// Gives null for a missing object, for an index at or past data_set_count and for a record that is
// not a 3D one. The index must not be negative. Callers dereference the result directly, so they
// check the load first.
DataSet3D* view_cube_of(ViewerObject* o, int i) {
    return o && i < o->data_set_count ? dynamic_cast<DataSet3D*>(o->data_sets[i].record.get()) : nullptr;
}

// Queues an OK for a message box. It has to be pushed before the call that raises the box; the
// text of the box is checked afterwards with box_with.
void answer_ok_3d() { plat::script_push(plat::step_answer(plat::BoxResult::Ok)); }

// Setting up a cube view computes its contours: the options form of each
// of n data sets is cancelled, so that the box stays.
void keep_box_3d(int n = 1) {
    for (int k = 0; k < n; ++k) plat::script_push(plat::step_click("Cancel"));
}

// The object at 400 x 300 pixels (after the layout of the last load).
void size_400x300(ViewerObject* o) {
    o->rect = GrRect{0, 0, 400, 300};
    // The data sets carry rectangles of their own, so they are set along with the object's; a
    // later load or layout may change them, which is why tests call this again after such steps.
    for (int i = 0; i < o->data_set_count; ++i) o->data_sets[i].rect = o->rect;
}

// Answers the next text prompt with text (OK).
void answer_text_3d(const std::string& text) {
    // The text is put into whichever window has the focus when the middle step runs, so the focus
    // step must come first. Without a focused window nothing is typed and OK confirms the prompt
    // as it stands.
    plat::script_push({plat::step_focus_field(2), plat::step_run([text](const plat::ScriptContext&) {
                           if (plat::Window f = plat::focus_get()) plat::window_text_set(f, text);
                       }),
                       plat::step_click("OK")});
}

// Value of the w1w2 plane k (1-based) at row r, column c (from 0).
int32_t w1w2_value(const io3d_test::Dims& d, const std::vector<int32_t>& cube, int k, int r, int c) {
    // Planes are numbered from 1 while the cube is indexed from 0, hence k - 1: plane 32 of a
    // 32-point axis reads index 31.
    return cube[static_cast<std::size_t>(io3d_test::at(d, r, c, k - 1))];
}

// Adds to the loader fixture a way to load a cube and make it the current object, which is what
// the plane and display commands act on.
class Cube3dViewTest : public viewer_test::LoaderTest {
protected:
    // Loads a cube and makes it current; the object is 400 x 300.
    ViewerObject* load_cube(ShellRecord* w, const std::string& path) {
        ViewerState* s = shell_viewer_state(w);
        load(w, {path});
        // Null means that the object list is still empty after the load; callers stop on it with
        // ASSERT_NE.
        if (s->object_count < 1) return nullptr;
        // The last object in the list is taken for the one loaded. That holds when the load opens
        // a new object; with kInputAddSameKind the data set joins an existing object and load is
        // called directly instead.
        ViewerObject* o = s->objects[s->object_count - 1].get();
        s->current = o;
        o->rect = GrRect{0, 0, 400, 300};
        for (int i = 0; i < o->data_set_count; ++i) o->data_sets[i].rect = o->rect;
        return o;
    }
};

// The first cube view computes the contours of the cube at once (data set
// 0, its forms confirmed); with the calculation cancelled the box stays
// (data set 1).
TEST_F(Cube3dViewTest, ShowDisplayRefusesWrongObjectsAndComputesTheContours) {
    const io3d_test::Dims dims{{16, 16, 32}, {8, 8, 16}};
    const std::string path = write_view_cube(dir_.path(), dims);
    // An ASSERT inside the lambda returns from the lambda alone and the test would carry on; ran
    // is set as its last statement, so checking it afterwards shows that the body got to its end.
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        // With nothing loaded the command raises a box and returns -1, so its answer is queued
        // first.
        answer_ok_3d();
        EXPECT_EQ(show_3d_display(w), -1);
        EXPECT_TRUE(box_with("First load a 3D spectrum 'File')"));
        ViewerObject* o = load_cube(w, path);
        ASSERT_NE(o, nullptr);
        // In this mode the next load adds its data set to the current object instead of opening
        // another one, which gives the two data sets compared below.
        s->input_mode = kInputAddSameKind;
        load(w, {path});
        ASSERT_EQ(o->data_set_count, 2);
        // Contour levels are preset before the calculation. Word 5 starts at 77 so that the 0
        // found afterwards can only come from the command having rewritten it.
        view_cube_of(o, 0)->levels.words[1] = 500;
        view_cube_of(o, 0)->levels.words[5] = 77;
        size_400x300(o);
        // The steps are consumed in this order: two forms and a question for data set 0, then the
        // Cancel for data set 1. A form more or fewer would shift the answers, which the check for
        // no steps left detects.
        plat::script_push(plat::step_click("OK"));                  // Calculation of 3D objects
        plat::script_push(plat::step_click("OK"));                  // the level editor
        plat::script_push(plat::step_answer(plat::BoxResult::No));  // not stored
        keep_box_3d();
        ASSERT_EQ(show_3d_display(w), 0);
        EXPECT_EQ(plat::script_steps_left(), 0u);
        EXPECT_EQ(s->command_state, 0);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            DataSet3D* d = view_cube_of(o, i);
            EXPECT_EQ(d->current_plane, kPlaneCube);
            const CubeView v = cube_view(o, i);
            ASSERT_NE(v.cloud, nullptr);
            EXPECT_FLOAT_EQ(v.zoom, 0.55f);
            // The rotation is a 3 x 3 matrix in nine floats; k % 4 == 0 picks 0, 4 and 8, the
            // diagonal, so this expects the identity.
            for (int k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(v.rotation[k], k % 4 == 0 ? 1.0f : 0.0f);
            // No plane has been cut from either data set yet, so there is no orientation to return
            // to and -1 stands for that.
            EXPECT_EQ(remembered_orientation(o, i), -1);
        }
        const CubeView contours = cube_view(o, 0);
        // The view is a square of the object's shorter side: 300 for 400 x 300.
        EXPECT_EQ(contours.view_size, 300);
        EXPECT_EQ(contours.cloud->origin, kObject3DComputed);
        // Eight points is the size of the plain box, so more than eight shows that real contour
        // points were computed.
        EXPECT_GT(contours.cloud->point_count, 8);
        EXPECT_GT(contours.cloud->contour_end, 12);
        // The question about storing was answered with No, so no object file may appear beside the
        // cube.
        EXPECT_FALSE(std::filesystem::exists(path + ".3dobj"));
        EXPECT_EQ(view_cube_of(o, 0)->levels.words[5], 0);

        const CubeView box = cube_view(o, 1);
        EXPECT_EQ(box.cloud->origin, kObject3DBox);
        EXPECT_EQ(box.cloud->point_count, 8);
        // contour_end counts pairs of points to be joined by lines, so the box is made of 24
        // lines.
        EXPECT_EQ(box.cloud->contour_end, 24);
        // The box is centred on the origin, so its corners lie half an edge away: 0.5 x 0.55 x 300
        // = 82.5 pixels to either side, hence the absolute values below.
        const float corner = 0.5f * 0.55f * static_cast<float>(box.view_size);
        for (int k = 0; k < 8; ++k) {
            EXPECT_NEAR(std::fabs(box.cloud->x[k]), corner, 1e-3);
            EXPECT_NEAR(std::fabs(box.cloud->z[k]), corner, 1e-3);
        }

        // A 3D object that is not current: the current one is checked.
        s->current = nullptr;
        answer_ok_3d();
        EXPECT_EQ(show_3d_display(w), -1);
        ran = true;
    });
    EXPECT_TRUE(ran);
}

// Rotation by pointer steps: a horizontal drag of 40 pixels turns about the
// vertical screen axis by pi/8 (y kept), a vertical one about the
// horizontal axis (x kept); both data sets turn together. Zoom steps.
TEST_F(Cube3dViewTest, DragsRotateAndZoomAllDataSets) {
    const io3d_test::Dims dims{{16, 16, 32}, {8, 8, 16}};
    const std::string path = write_view_cube(dir_.path(), dims);
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        ViewerObject* o = load_cube(w, path);
        ASSERT_NE(o, nullptr);
        s->input_mode = kInputAddSameKind;
        load(w, {path});
        size_400x300(o);
        // Two data sets are set up by the one command, and each opens its own options form to be
        // cancelled.
        keep_box_3d(2);
        ASSERT_EQ(show_3d_display(w), 0);
        size_400x300(o);  // laid out again after the forms
        // These views are taken before the turn but read after it: the cloud and the rotation
        // refer to the live state, so the new coordinates appear through them. The zoom is fetched
        // again with cube_view wherever it is checked.
        const CubeView a = cube_view(o, 0), b = cube_view(o, 1);
        ASSERT_NE(a.cloud, nullptr);
        ASSERT_NE(b.cloud, nullptr);
        // Turning changes the coordinates in place, so the starting values are copied into vectors
        // before the first step.
        std::vector<float> y0(a.cloud->y, a.cloud->y + 8), x0(a.cloud->x, a.cloud->x + 8);

        // The last argument chooses between turning (0) and zooming (1). The result is 1 when the
        // view changed, 0 when the movement was too small and -1 when the object cannot be turned.
        ASSERT_EQ(rotate_3d_step(o, 40, 0, 0), 1);
        for (int k = 0; k < 8; ++k) EXPECT_NEAR(a.cloud->y[k], y0[static_cast<std::size_t>(k)], 1e-3);
        // 40 pixels turn by pi/8, or 22.5 degrees, so the diagonal entries off the axis become
        // cos(pi/8), about 0.924, while the entry of the axis itself, rotation[4] for y, stays 1.
        const double c = std::cos(M_PI / 8);
        EXPECT_NEAR(a.rotation[0], c, 1e-5);
        EXPECT_NEAR(a.rotation[4], 1.0, 1e-5);
        for (int k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(a.rotation[k], b.rotation[k]);

        // Back to the start, then a vertical drag keeps every x.
        ASSERT_EQ(rotate_3d_step(o, -40, 0, 0), 1);
        for (int k = 0; k < 8; ++k) EXPECT_NEAR(a.cloud->x[k], x0[static_cast<std::size_t>(k)], 1e-3);
        ASSERT_EQ(rotate_3d_step(o, 0, 40, 0), 1);
        for (int k = 0; k < 8; ++k) EXPECT_NEAR(a.cloud->x[k], x0[static_cast<std::size_t>(k)], 1e-3);
        // Having turned back first, the matrix holds this vertical turn alone, so entry 8 is again
        // the plain cosine.
        EXPECT_NEAR(cube_view(o, 0).rotation[8], c, 1e-5);

        // Zoom: |dy| of 1 does nothing; ten steps in; one in and one out.
        EXPECT_EQ(rotate_3d_step(o, 0, 1, 1), 0);
        EXPECT_FLOAT_EQ(cube_view(o, 0).zoom, 0.55f);
        // Each call is one zoom step however large the movement beyond 1, and a step in multiplies
        // by 1.1: ten of them take 0.55 to about 1.427 in both data sets.
        for (int k = 0; k < 10; ++k) rotate_3d_step(o, 0, 2, 1);
        EXPECT_NEAR(cube_view(o, 0).zoom, 0.55 * std::pow(1.1, 10), 1e-5);
        EXPECT_NEAR(cube_view(o, 1).zoom, 0.55 * std::pow(1.1, 10), 1e-5);
        keep_box_3d();
        // Setting the view up again puts the zoom of data set 0 back to 0.55 and opens its options
        // form once more, which is why a Cancel was queued.
        ASSERT_EQ(setup_3d_view(o, 0), 0);
        rotate_3d_step(o, 0, 3, 1);
        rotate_3d_step(o, 0, -3, 1);
        // A step out multiplies by 0.9090909, so one in and one out come back to 0.55 within
        // rounding; the movement of 3 counts as one step, just as 2 did.
        EXPECT_NEAR(cube_view(o, 0).zoom, 0.55 * 1.1 * 0.9090909, 1e-6);

        // copy_3d_view hands size, zoom and rotation on.
        rotate_3d_step(o, 13, 7, 0);
        // The set-up above named data set 0 alone, so data set 1 still carries the ten zoom steps.
        // The copy has to replace its zoom and its rotation with those of data set 0.
        ASSERT_EQ(copy_3d_view(o, 0, 1), 0);
        EXPECT_FLOAT_EQ(cube_view(o, 1).zoom, cube_view(o, 0).zoom);
        for (int k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(cube_view(o, 1).rotation[k], cube_view(o, 0).rotation[k]);

        // An object narrower than a pixel is not rotated.
        o->rect.w = 0;
        EXPECT_EQ(rotate_3d_step(o, 5, 5, 0), -1);
        ran = true;
    });
    EXPECT_TRUE(ran);
}

// The region is closed below and open one past the last point: for 64 points a peak counts when 1
// <= w < 65 on each axis. So 1.0 and 64.9 are in, 0.9 and 65 are out. The peaks kept add to the
// two corner points of the cloud and supply the labels in the same order.
TEST_F(Cube3dViewTest, PeakCloudHoldsThePeaksInsideTheRegion) {
    const io3d_test::Dims dims{{64, 64, 64}, {16, 16, 16}};
    const std::string path = write_view_cube(dir_.path(), dims);
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ViewerObject* o = load_cube(w, path);
        ASSERT_NE(o, nullptr);
        keep_box_3d();
        ASSERT_EQ(show_3d_display(w), 0);
        DataSet3D* d = view_cube_of(o, 0);
        EXPECT_EQ(draw_3d_peak_cloud(o, 0), 0);  // no peaks: only the corners
        EXPECT_EQ(cube_view(o, 0).peaks->point_count, 2);
        struct P {
            float w1, w2, w3;
            const char* name;
        } peaks[] = {{1.0f, 32, 64.9f, "A1"}, {0.9f, 32, 32, "out-low"}, {64, 64, 64, "B2"}, {65, 1, 1, "out-high"}};
        for (const P& p : peaks) {
            PeakRecord r{};
            r.w1 = p.w1;
            r.w2 = p.w2;
            r.w3 = p.w3;
            // The record was zeroed and one byte less than the field is copied, so the name stays
            // terminated even if it fills the field.
            std::strncpy(r.name, p.name, sizeof r.name - 1);
            d->peaks.peaks.push_back(r);
        }
        EXPECT_EQ(draw_3d_peak_cloud(o, 0), 2);
        const CubeView v = cube_view(o, 0);
        // Two corners plus the two peaks inside; the rejected ones leave neither a point nor an
        // empty label.
        EXPECT_EQ(v.peaks->point_count, 4);
        ASSERT_EQ(v.labels.size(), 2u);
        EXPECT_EQ(v.labels[0], "A1");
        EXPECT_EQ(v.labels[1], "B2");
        ran = true;
    });
    EXPECT_TRUE(ran);
}

namespace {

// The drawn pixels (those unlike the most common, cleared one) of a pixmap
// of the object's size into which draw() runs with font class c put into use as
// taking the pixmap puts it.
template <class Draw>
std::vector<std::pair<int, int>> label_pixels_3d(ViewerObject* o, int c, Draw draw) {
    const GrRect rect{0, 0, o->rect.w, o->rect.h};
    const int slot = gr_pixmap_create(&rect, -1);
    // Without a pixmap the result is empty, which the callers' checks for differing or non-empty
    // pixel lists turn into a failure.
    if (slot < 0) return {};
    // The class is set before the pixmap is taken, because taking the pixmap is what puts the font
    // into use.
    gr_set_font_size(c);
    gr_draw_to_pixmap(slot);
    gr_pixmap_clear(&rect, slot);
    gr_set_colour(21);
    draw(slot);
    // Drawing goes back to the window before the pixels are read, so nothing later lands in the
    // pixmap that is about to be freed.
    gr_draw_to_window();
    std::vector<std::pair<int, int>> drawn;
    const plat::Surface& p = *gr_pixmap_surface(slot);
    std::map<uint32_t, int> counts;
    // The background is found by counting colours, so its value need not be known. This holds
    // while the drawing covers less than the background, and the pixmap must have at least one
    // pixel for max_element to find an entry.
    for (uint32_t rgb : p.pixels) ++counts[rgb];
    const uint32_t cleared =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.pixels[static_cast<std::size_t>(y) * p.width + x] != cleared) drawn.emplace_back(x, y);
    // The surface is held by reference, so the slot is freed only after the last pixel has been
    // looked at.
    gr_pixmap_free(slot);
    return drawn;
}

}  // namespace

// The peak labels come out in the small font from the first one on, and the
// font in use before is in use again afterwards.
TEST_F(Cube3dViewTest, PeakLabelsTakeTheSmallFontAtOnce) {
    const io3d_test::Dims dims{{64, 64, 64}, {16, 16, 16}};
    const std::string path = write_view_cube(dir_.path(), dims);
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ViewerObject* o = load_cube(w, path);
        ASSERT_NE(o, nullptr);
        keep_box_3d();
        ASSERT_EQ(show_3d_display(w), 0);
        PeakRecord r{};
        // Plane 32 of 64 on every axis lies well inside the region, so the peak is certain to get
        // its label.
        r.w1 = r.w2 = r.w3 = 32;
        std::strncpy(r.name, "WMW", sizeof r.name - 1);
        view_cube_of(o, 0)->peaks.peaks.push_back(r);
        const auto text = [](int) { gr_text("WMW", 20, 40); };
        // Checks first that classes 0 and 2 draw the same text differently; if they did not, the
        // comparison of got and want below could not tell which font the label took.
        ASSERT_NE(label_pixels_3d(o, 0, text), label_pixels_3d(o, 2, text));

        // Started in the large font: the label small, the text after large.
        const auto got = label_pixels_3d(o, 2, [&](int) {
            EXPECT_EQ(draw_3d_peak_cloud(o, 0), 1);
            // The class recorded in the geometry must be back at 2, and the text drawn next must
            // come out in it: the record alone would not show that the font itself was put back.
            EXPECT_EQ(g_draw_geometry.font_size_class, 2);
            gr_text("WMW", 20, 40);
        });
        // The same drawn with each font put into use by hand.
        const auto want = label_pixels_3d(o, 0, [&](int slot) {
            EXPECT_EQ(draw_3d_peak_cloud(o, 0), 1);
            // Changing the class alone does not change the font of the pixmap. It is taken again
            // to put the large font into use, and the colour is set after that, in the order
            // label_pixels_3d uses.
            gr_set_font_size(2);
            gr_draw_to_pixmap(slot);
            gr_set_colour(21);
            gr_text("WMW", 20, 40);
        });
        EXPECT_FALSE(got.empty());
        EXPECT_EQ(got, want);
        // The font class outlives this viewer session, so it is returned to 0 for whatever draws
        // next.
        gr_set_font_size(0);
        ran = true;
    });
    EXPECT_TRUE(ran);
}

// Plane positions count down from the upper edge of the axis: low edge + width - plane x step.
// Here that is 1 + 7 - 12 x 0.5 = 2.000. Orientation 2, w2w3, is cut along w1 and so uses entry 0
// of the header arrays.
TEST_F(Cube3dViewTest, PlaneTitlesAndThePopupTable) {
    const io3d_test::Dims dims{{16, 16, 32}, {8, 8, 16}};
    const std::string path = write_view_cube(dir_.path(), dims);
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ViewerObject* o = load_cube(w, path);
        ASSERT_NE(o, nullptr);
        DataSet3D* d = view_cube_of(o, 0);
        d->cube_header.low_edge[0] = 1.0f;
        d->cube_header.width[0] = 7.0f;
        d->cube_header.step[0] = 0.5f;
        d->current_plane = 2;
        d->plane_index[2] = 12;
        char title[64];
        plane_title_text(d, title, sizeof title);
        EXPECT_STREQ(title, "w2w3 plane 12 (  2.000)");
        ASSERT_EQ(plane_title(o, 0), 0);
        // plane_title leaves the text in the data set's info, while plane_title_text fills a
        // buffer of the caller; both must give the same wording, since plane_from_info_text reads
        // it back.
        EXPECT_EQ(d->info, "w2w3 plane 12 (  2.000)");
        d->current_plane = kPlaneCube;
        // The whole cube has no plane number to name, so the title is refused with -1.
        EXPECT_EQ(plane_title(o, 0), -1);

        EXPECT_EQ(o->extra_popup, popup_3d_table());
        const MenuEntry* e = popup_3d_table();
        const char* labels[] = {"plot planes", "use plane as 2D", "use projection as 2D", "algebra with 2D planes",
                                "screen planes", "advanced peak display toggle", "find plane with named peak"};
        for (int k = 0; k < 7; ++k) {
            EXPECT_STREQ(e[k].label, labels[k]);
            EXPECT_EQ(e[k].mnemonic, k == 0 ? 'p' : 'a');
            EXPECT_NE(e[k].handler, nullptr);
        }
        EXPECT_STREQ(e[4].help, " interactively show other planes of same type se as 2D");
        EXPECT_STREQ(e[6].help, " select a plane from the 3D which contains a nemd peak");
        // An entry without a label ends the table; the popup has seven commands before it.
        EXPECT_EQ(e[7].label, nullptr);

        int orientation = 0, plane = 0;
        // The reverse of the title: orientation and plane number come back from the text. The
        // orientation has to stand first, so a text beginning with another word gives -1 and sets
        // the orientation to -1 as well.
        EXPECT_EQ(plane_from_info_text("w2w3 plane 12 (  2.000)", &orientation, &plane), 0);
        EXPECT_EQ(orientation, 2);
        EXPECT_EQ(plane, 12);
        EXPECT_EQ(plane_from_info_text("plane w1w2 3", &orientation, &plane), -1);
        EXPECT_EQ(orientation, -1);
        ran = true;
    });
    EXPECT_TRUE(ran);
}

// Stepping wraps, a cube never cut goes to w2w3 plane 2, the cube view
// returns to the remembered orientation; the extending switch takes other
// 3D objects showing the same orientation along.
TEST_F(Cube3dViewTest, PlanesStepAndWrap) {
    const io3d_test::Dims dims{{16, 16, 32}, {8, 8, 16}};
    const std::string path = write_view_cube(dir_.path(), dims);
    // The values held in the file, generated again to check which plane a step really read.
    const std::vector<int32_t> cube = io3d_test::random_cube(dims, 1000, kCubeSeed3d);
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        ViewerObject* o = load_cube(w, path);
        ASSERT_NE(o, nullptr);
        DataSet3D* d = view_cube_of(o, 0);
        ASSERT_EQ(next_plane_cmd(w), 0);
        EXPECT_EQ(d->current_plane, 2);
        EXPECT_EQ(d->plane_index[2], 2);
        EXPECT_EQ(remembered_orientation(o, 0), 2);

        // Starts on the last w1w2 plane, so that the next step has to wrap from 32 to 1 and the
        // step back from 1 to 32.
        ASSERT_EQ(read_cube_plane(o, 0, 0, 32), 0);
        EXPECT_EQ(d->planes[0][0], w1w2_value(dims, cube, 32, 0, 0));
        ASSERT_EQ(next_plane_cmd(w), 0);
        EXPECT_EQ(d->plane_index[0], 1);
        // Planes are stored row by row with 16 columns, so element 17 is row 1, column 1.
        EXPECT_EQ(d->planes[0][17], w1w2_value(dims, cube, 1, 1, 1));
        ASSERT_EQ(previous_plane_cmd(w), 0);
        EXPECT_EQ(d->plane_index[0], 32);

        // Switches to the cube view by hand while plane_index[0] stays at 32. With orientation 0
        // remembered, the next step goes on from there and wraps to 1.
        d->current_plane = kPlaneCube;
        set_remembered_orientation(o, 0, 0);
        ASSERT_EQ(next_plane_cmd(w), 0);
        EXPECT_EQ(d->current_plane, 0);
        EXPECT_EQ(d->plane_index[0], 1);

        // Two more objects: one on w1w2, one on w2w3.
        s->input_mode = 0;
        ViewerObject* b = load_cube(w, path);
        ViewerObject* c = load_cube(w, path);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(c, nullptr);
        // load_cube returns the last object in the list; had the load added none, that would be an
        // older one, so the pointers are compared.
        ASSERT_NE(b, o);
        ASSERT_EQ(read_cube_plane(b, 0, 0, 5), 0);
        ASSERT_EQ(read_cube_plane(c, 0, 2, 5), 0);
        s->current = o;
        // With the switch on, a step of the current object also steps b, which shows w1w2 too,
        // from 5 to 6; c shows w2w3 and stays at 5. With it off again b stays at 6.
        s->display.extend_1 = 1;
        ASSERT_EQ(next_plane_cmd(w), 0);
        EXPECT_EQ(d->plane_index[0], 2);
        EXPECT_EQ(view_cube_of(b, 0)->plane_index[0], 6);
        EXPECT_EQ(view_cube_of(c, 0)->plane_index[2], 5);
        s->display.extend_1 = 0;
        ASSERT_EQ(next_plane_cmd(w), 0);
        EXPECT_EQ(view_cube_of(b, 0)->plane_index[0], 6);

        // Not a 3D object.
        s->current = nullptr;
        answer_ok_3d();
        EXPECT_EQ(next_plane_cmd(w), -1);
        EXPECT_TRUE(box_with("First open (or select) a 3D spectrum"));
        ran = true;
    });
    EXPECT_TRUE(ran);
}

// A leading p asks for a plane by number, a bare number for the plane at that ppm value. The
// second argument of read_plane is the orientation to cut, here 0 for w1w2.
TEST_F(Cube3dViewTest, ReadPlaneTakesNumbersAndPpmValues) {
    const io3d_test::Dims dims{{16, 16, 32}, {8, 8, 16}};
    const std::string path = write_view_cube(dir_.path(), dims);
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        ViewerObject* o = load_cube(w, path);
        ASSERT_NE(o, nullptr);
        DataSet3D* d = view_cube_of(o, 0);
        answer_text_3d("p10");
        ASSERT_EQ(read_plane(w, 0), 0);
        EXPECT_EQ(d->current_plane, 0);
        EXPECT_EQ(d->plane_index[0], 10);
        EXPECT_EQ(s->command_state, 0);
        // Planes run from 1 to 32, so p0 and p33 fall just outside; abc is no number and -500 is a
        // ppm value off the axis. Each opens the prompt and then a message box, so two answers are
        // queued in that order. The command still returns 0 and the plane stays at 10.
        for (const char* bad : {"p0", "p33", "abc", "-500"}) {
            answer_text_3d(bad);
            answer_ok_3d();
            ASSERT_EQ(read_plane(w, 0), 0);
            EXPECT_EQ(d->plane_index[0], 10) << bad;
        }
        EXPECT_TRUE(box_with("Requested plane is outside spectrum"));
        const SpectrumHeader& h = d->cube_header;
        // The ppm position of plane 7, by the same rule as in the plane title; w1w2 planes are cut
        // along the axis at index 2. The text keeps six decimals, so the lookup has to find plane
        // 7 from a rounded value.
        const double ppm = h.low_edge[2] + h.width[2] - 7 * h.step[2];
        answer_text_3d(std::to_string(ppm));
        ASSERT_EQ(read_plane(w, 0), 0);
        EXPECT_EQ(d->plane_index[0], 7);
        ran = true;
    });
    EXPECT_TRUE(ran);
}

// Follows a plane and then a weighted sum of planes into 2D objects of their own. The cube stays
// the first object, and each result is appended and found by its index in the object list.
TEST_F(Cube3dViewTest, PlanesAndSumsBecome2DObjects) {
    const io3d_test::Dims dims{{16, 16, 32}, {8, 8, 16}};
    const std::string path = write_view_cube(dir_.path(), dims);
    const std::vector<int32_t> cube = io3d_test::random_cube(dims, 1000, kCubeSeed3d);
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        ViewerObject* o = load_cube(w, path);
        ASSERT_NE(o, nullptr);
        DataSet3D* d = view_cube_of(o, 0);
        // The command needs a plane on show; with the whole cube shown it raises a box and returns
        // -1.
        d->current_plane = kPlaneCube;
        answer_ok_3d();
        EXPECT_EQ(use_plane_as_2d(w), -1);
        EXPECT_TRUE(box_with("Command can only be applied to 2D planes\nof 3D spectra"));

        ASSERT_EQ(read_cube_plane(o, 0, 0, 5), 0);
        // Set before the command and checked after it, since making the new object must leave the
        // user's input mode as it was.
        s->input_mode = 2;
        ASSERT_EQ(use_plane_as_2d(w), 0);
        ASSERT_EQ(s->object_count, 2);
        EXPECT_EQ(s->input_mode, 2);
        ViewerObject* p = s->objects[1].get();
        EXPECT_EQ(p->kind, kKind2D);
        auto* d2 = dynamic_cast<DataSet2D*>(p->data_sets[0].record.get());
        ASSERT_NE(d2, nullptr);
        EXPECT_EQ(p->data_sets[0].origin, kOriginDerived);
        EXPECT_EQ(std::string(d2->header.path), path + " (derived)");
        // The stored name of the source holds at most 63 characters, so a longer temporary path is
        // compared by its first 63.
        EXPECT_EQ(std::string(derived_source_name(p, 0)), path.substr(0, 63));
        char title[64];
        plane_title_text(d, title, sizeof title);
        EXPECT_EQ(d2->info, title);
        ASSERT_EQ(d2->matrix.size(), 16u * 16u);
        // Row 3, column 4 of a matrix stored row by row: element 3 x 16 + 4 = 52 of w1w2 plane 5.
        EXPECT_EQ(d2->matrix[3 * 16 + 4], w1w2_value(dims, cube, 5, 3, 4));

        // Plane algebra from the stored line: planes 3, 4 and 32, factor 1;
        // the entries with planes 0 and 33 are skipped, factor 0 adds nothing.
        const std::string line =
            "0,3,1.000000,4,1.000000,0,1.000000,33,1.000000,32,1.000000,5,0.000000,0,1.000000,0,1.000000,";
        // The first number is the orientation, followed by eight pairs of plane and factor. The
        // form starts from this line, so clicking OK runs it unchanged.
        ASSERT_EQ(session_file_write_text("plane_algebra", line.c_str()), 0);
        // Plane algebra works on the current object, which has to be the cube and not the 2D
        // object made from it.
        s->current = o;
        plat::script_push(plat::step_click("OK"));
        testing::internal::CaptureStdout();
        ASSERT_EQ(plane_algebra_cmd(w), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "plane 3, factor 1.000000\nplane 4, factor 1.000000\nplane 32, factor 1.000000\n"
                       "plane 5, factor 0.000000\n");
        char stored[512] = {};
        ASSERT_EQ(session_file_read_first_line("plane_algebra", stored, sizeof stored), 0);
        // The line is stored again whole, including the pairs that were skipped in the sum.
        EXPECT_EQ(std::string(stored), line);
        ASSERT_EQ(s->object_count, 3);
        auto* sum = dynamic_cast<DataSet2D*>(s->objects[2]->data_sets[0].record.get());
        ASSERT_NE(sum, nullptr);
        // Plane 5 with factor 0 is reported on standard output but left out of the title, which
        // names just the planes that contribute.
        EXPECT_EQ(sum->info, "algebra of w1w2 planes : 3 4 32");
        // Rows 0, 5, 10, 15 and columns 0, 3, ... 15 are sampled; with factors of 1 the result is
        // the plain sum of the three planes.
        for (int r = 0; r < 16; r += 5)
            for (int c = 0; c < 16; c += 3)
                EXPECT_EQ(sum->matrix[static_cast<std::size_t>(r * 16 + c)],
                          w1w2_value(dims, cube, 3, r, c) + w1w2_value(dims, cube, 4, r, c) +
                              w1w2_value(dims, cube, 32, r, c));
        ran = true;
    });
    EXPECT_TRUE(ran);
}

// The peak position is rounded to the nearest plane of the stored orientation: 12.4 gives plane 12
// and 12.6 gives 13. 16.6 rounds to 17, past the 16 planes, so the search returns 0 and leaves the
// plane at 13.
TEST_F(Cube3dViewTest, NamedPeakSelectsItsPlaneAndToggleSwitchesPeakDisplay) {
    const io3d_test::Dims dims{{16, 16, 32}, {8, 8, 16}};
    const std::string path = write_view_cube(dir_.path(), dims);
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        ViewerObject* o = load_cube(w, path);
        ASSERT_NE(o, nullptr);
        DataSet3D* d = view_cube_of(o, 0);
        PeakRecord r{};
        r.w1 = 12.4f;
        std::strcpy(r.name, "ALA-1");
        d->peaks.peaks.push_back(r);
        struct Case {
            float w1;
            int result, plane;
        } cases[] = {{12.4f, 1, 12}, {12.6f, 1, 13}, {16.6f, 0, 13}};
        for (const Case& c : cases) {
            d->peaks.peaks[0].w1 = c.w1;
            plat::script_push(plat::step_click("OK"));
            // A peak whose plane lies outside the cube raises a message box after the form, so
            // that case needs a second answer.
            if (c.result == 0) answer_ok_3d();
            EXPECT_EQ(find_plane_with_named_peak(w, o), c.result) << c.w1;
            EXPECT_EQ(d->plane_index[2], c.plane) << c.w1;
        }
        EXPECT_EQ(d->current_plane, 2);
        char name[64] = {};
        int orientation = -1;
        // Name and orientation are kept in the settings store, from which the form is filled the
        // next time; that is why a bare OK suffices here.
        ASSERT_EQ(settings_load("named_peak_plane", "%s %d", name, &orientation), 0);
        EXPECT_STREQ(name, "ALA-1");
        EXPECT_EQ(orientation, 2);
        // The form still offers ALA-1, but no peak has that name any more, so the search returns
        // 0.
        std::strcpy(d->peaks.peaks[0].name, "ALA-2");
        plat::script_push(plat::step_click("OK"));
        EXPECT_EQ(find_plane_with_named_peak(w, o), 0);

        // The toggle swaps the flag between 1 and 2; 0 is left alone, so it does not switch on a
        // peak display that was off.
        o->data_sets[0].peak_flags[0] = 1;
        ASSERT_EQ(toggle_peak_display_cmd(w), 0);
        EXPECT_EQ(o->data_sets[0].peak_flags[0], 2);
        toggle_peak_display_cmd(w);
        EXPECT_EQ(o->data_sets[0].peak_flags[0], 1);
        o->data_sets[0].peak_flags[0] = 0;
        toggle_peak_display_cmd(w);
        EXPECT_EQ(o->data_sets[0].peak_flags[0], 0);
        EXPECT_EQ(s->command_state, 0);
        ran = true;
    });
    EXPECT_TRUE(ran);
}

// A shift of the shown plane's region reads the plane again.
TEST_F(Cube3dViewTest, ShiftReadsTheShownPlaneAgain) {
    const io3d_test::Dims dims{{16, 16, 32}, {8, 8, 16}};
    const std::string path = write_view_cube(dir_.path(), dims);
    const std::vector<int32_t> cube = io3d_test::random_cube(dims, 1000, kCubeSeed3d);
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ViewerObject* o = load_cube(w, path);
        ASSERT_NE(o, nullptr);
        DataSet3D* d = view_cube_of(o, 0);
        ASSERT_EQ(read_cube_plane(o, 0, 0, 4), 0);
        // Eight of the 16 columns are shown, which leaves room to shift to the right.
        d->plane_regions[0] = Region{1, 16, 1, 8};
        // Overwrites the plane in memory, so the value checked below can only come from reading it
        // from the cube again.
        std::fill(d->planes[0].begin(), d->planes[0].end(), -5);
        display_command(w, kDisplayShiftRight, 0);
        EXPECT_EQ(d->plane_regions[0].first_col, 3);
        EXPECT_EQ(d->planes[0][0], w1w2_value(dims, cube, 4, 0, 0));
        ASSERT_FALSE(plane_display_buffer(o, 0).empty());
        // The plane is read whole, but the display buffer begins at the region: first_col 3
        // counted from 1 is column 2 counted from 0.
        EXPECT_EQ(plane_display_buffer(o, 0)[0], w1w2_value(dims, cube, 4, 0, 2));
        ran = true;
    });
    EXPECT_TRUE(ran);
}

}  // namespace

// The cube shown plots as its 3D view fitted into a cube of the plot width;
// afterwards the view cloud has its screen coordinates again.
TEST_F(Cube3dViewTest, CubeViewPlotsAtThePlotWidth) {
    const io3d_test::Dims dims{{16, 16, 32}, {8, 8, 16}};
    const std::string path = write_view_cube(dir_.path(), dims);
    // Declared outside the viewer so that the metafile bytes can be parsed after the session has
    // ended.
    std::vector<uint8_t> picture;
    with_viewer([&](ShellRecord* w) {
        ViewerObject* o = load_cube(w, path);
        ASSERT_NE(o, nullptr);
        keep_box_3d();
        ASSERT_EQ(show_3d_display(w), 0);
        size_400x300(o);
        // The view is set up again after the resize, so that it is built for 400 x 300, and the
        // form this opens is cancelled beforehand.
        keep_box_3d();
        ASSERT_EQ(setup_3d_view(o, 0), 0);
        rotate_3d_step(o, 13, 7, 0);
        const CubeView v = cube_view(o, 0);
        ASSERT_NE(v.cloud, nullptr);
        // Plotting rescales the live cloud in place, so copies are needed to check that the screen
        // coordinates come back.
        const std::vector<float> x0(v.cloud->x, v.cloud->x + 8), y0(v.cloud->y, v.cloud->y + 8),
            z0(v.cloud->z, v.cloud->z + 8);
        // The drawing geometry is global. It is saved as a whole and restored straight after the
        // plot, before the result is asserted, so a failed plot does not leave the 800 x 600 size
        // behind.
        const DrawGeometry saved = g_draw_geometry;
        g_draw_geometry.inner_width = 800;
        g_draw_geometry.inner_height = 600;
        const int plotted = viewer_plot(w, kAllObjects, kPlotToClipboard);
        g_draw_geometry = saved;
        ASSERT_EQ(plotted, 0);
        picture = plat::clipboard_store_get("image/x-emf");
        for (std::size_t k = 0; k < 8; ++k) {
            EXPECT_NEAR(v.cloud->x[k], x0[k], 1e-4);
            EXPECT_NEAR(v.cloud->y[k], y0[k], 1e-4);
            EXPECT_NEAR(v.cloud->z[k], z0[k], 1e-4);
        }
    });
    const vexa_test::EmfFile f = vexa_test::emf_parse(picture);
    ASSERT_EQ(f.error, "");
    // The box on a plot of 750 units: its 24 edges, about 0.55 x 750 across.
    int lines = 0, low = 100000, high = -100000;
    for (const vexa_test::EmfRecord& r : f.records) {
        // Only these two record types carry the lines of the box. Their point follows the type and
        // size words, so the integer at byte 8 is the x coordinate.
        if (r.type != plat::kEmrMoveToEx && r.type != plat::kEmrLineTo) continue;
        lines += r.type == plat::kEmrLineTo;
        low = std::min(low, r.i32(8));
        high = std::max(high, r.i32(8));
    }
    EXPECT_GE(lines, 24);
    // The plot square of 750 units starts at 10, so x has to stay between 10 and 760. The box edge
    // is about 0.55 x 750 = 412 units, so a width above 350 shows that it was scaled to the plot
    // rather than drawn at its 165 screen pixels.
    EXPECT_GE(low, 10);
    EXPECT_LE(high, 760);
    EXPECT_GT(high - low, 350);
}

// The peaks of a cube shown whole are named in its plotted 3D view; the plot
// does not report them as missing.
TEST_F(Cube3dViewTest, CubeViewPlotsItsPeakNames) {
    const io3d_test::Dims dims{{16, 16, 32}, {8, 8, 16}};
    const std::string path = write_view_cube(dir_.path(), dims);
    // The log of this test alone, in its own folder.
    log_close();
    // The log opens in the working directory. It was closed just before the change, so the next
    // message starts a log in this folder, the one read at the end.
    const vexa_test::ScopedCwd in_dir(dir_.path());
    std::vector<uint8_t> picture;
    with_viewer([&](ShellRecord* w) {
        ViewerObject* o = load_cube(w, path);
        ASSERT_NE(o, nullptr);
        keep_box_3d();
        ASSERT_EQ(show_3d_display(w), 0);
        size_400x300(o);
        keep_box_3d();
        ASSERT_EQ(setup_3d_view(o, 0), 0);
        PeakRecord r{};
        // The middle of the 16 x 16 x 32 cube, well inside the region, so the peak is not dropped
        // for its position.
        r.w1 = r.w2 = 8.0f;
        r.w3 = 16.0f;
        std::strncpy(r.name, "ALA-7", sizeof r.name - 1);
        view_cube_of(o, 0)->peaks.peaks.push_back(r);
        o->data_sets[0].peak_flags[0] = o->data_sets[0].peak_flags[1] = 1;
        const DrawGeometry saved = g_draw_geometry;
        g_draw_geometry.inner_width = 800;
        g_draw_geometry.inner_height = 600;
        const int plotted = viewer_plot(w, kAllObjects, kPlotToClipboard);
        g_draw_geometry = saved;
        ASSERT_EQ(plotted, 0);
        picture = plat::clipboard_store_get("image/x-emf");
    });
    const vexa_test::EmfFile f = vexa_test::emf_parse(picture);
    ASSERT_EQ(f.error, "");
    std::vector<std::string> texts;
    // In a text record the number of characters stands at byte 44 and the offset of the string at
    // byte 48; utf16 takes the offset first.
    for (const vexa_test::EmfRecord* t : f.of_type(plat::kEmrExtTextOutW))
        texts.push_back(t->utf16(t->u32(48), t->u32(44)));
    EXPECT_NE(std::find(texts.begin(), texts.end(), "ALA-7"), texts.end());
    // Closed again before reading, so that everything logged during the plot is in the file.
    log_close();
    EXPECT_EQ(vexa_test::read_file(dir_.file("vexalog.txt")).find("3D view peaks on the plot"), std::string::npos);
}

// A plane shown plots the marks of its peaks: a circle of radius 16 and
// the name of the peak in the plane, the sign of the one in the next plane.
TEST_F(Cube3dViewTest, PlanePeaksPlotAsCircles) {
    const io3d_test::Dims dims{{16, 16, 32}, {8, 8, 16}};
    const std::string path = write_view_cube(dir_.path(), dims);
    std::vector<uint8_t> picture;
    with_viewer([&](ShellRecord* w) {
        ViewerObject* o = load_cube(w, path);
        ASSERT_NE(o, nullptr);
        size_400x300(o);
        ASSERT_EQ(read_cube_plane(o, 0, 0, 4), 0);
        DataSet3D* d = view_cube_of(o, 0);
        ASSERT_EQ(d->current_plane, 0);
        // The region covers the full plane, so both peaks at 8, 8 fall inside it.
        d->plane_regions[0] = Region{1, 16, 1, 16};
        const int k = d->plane_index[0];
        const struct {
            float w3;
            const char* name;
        } at[] = {{static_cast<float>(k), "in plane"}, {static_cast<float>(k + 1), "next"}};
        for (const auto& p : at) {
            PeakRecord r{};
            r.w1 = r.w2 = 8.0f;
            r.w3 = p.w3;
            std::strncpy(r.name, p.name, sizeof r.name - 1);
            d->peaks.peaks.push_back(r);
        }
        const int32_t flags[4] = {2, 1, 0, 0};
        std::copy(flags, flags + 4, o->data_sets[0].peak_flags);
        const DrawGeometry saved = g_draw_geometry;
        g_draw_geometry.inner_width = 800;
        g_draw_geometry.inner_height = 600;
        const int plotted = viewer_plot(w, kAllObjects, kPlotToClipboard);
        g_draw_geometry = saved;
        ASSERT_EQ(plotted, 0);
        picture = plat::clipboard_store_get("image/x-emf");
    });
    const vexa_test::EmfFile f = vexa_test::emf_parse(picture);
    ASSERT_EQ(f.error, "");
    const auto ellipses = f.of_type(plat::kEmrEllipse);
    // One circle for two peaks: the peak in the next plane must not get one.
    ASSERT_EQ(ellipses.size(), 1u);
    // An ellipse record holds its bounding box from byte 8 on, left at 8 and right at 16, so the
    // difference is the diameter: 2 x 16 = 32.
    EXPECT_EQ(ellipses[0]->i32(16) - ellipses[0]->i32(8), 32);
    std::vector<std::string> texts;
    for (const vexa_test::EmfRecord* r : f.of_type(plat::kEmrExtTextOutW))
        texts.push_back(r->utf16(r->u32(48), r->u32(44)));
    for (const char* t : {"in plane", "+", "next"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
}

namespace {

// The palette indexes 128..151 whose colour is rgb.
std::vector<int> depth_indexes_of(uint32_t rgb) {
    // Several indexes can share one colour, so a list is returned; it is empty for a colour
    // outside the depth range, such as a background.
    std::vector<int> out;
    for (int c = 128; c < 152; ++c)
        if (gr_palette_rgb(c) == rgb) out.push_back(c);
    return out;
}

// The depth-colour indexes the boxes of the object are drawn in, read back
// from a pixmap of the object's size.
std::vector<int> box_colour_indexes(ViewerObject* o) {
    const GrRect rect{0, 0, o->rect.w, o->rect.h};
    const int slot = gr_pixmap_create(&rect, -1);
    if (slot < 0) return {};
    gr_draw_to_pixmap(slot);
    gr_pixmap_clear(&rect, slot);
    draw_3d_boxes(o, 257);
    gr_draw_to_window();
    // Collects each index once, in the order its colour is first met. Where indexes share a colour
    // a pixel counts for all of them, which is harmless as long as they belong to the same range
    // of eight.
    std::vector<int> seen;
    const plat::Surface& p = *gr_pixmap_surface(slot);
    for (uint32_t rgb : p.pixels)
        for (int c : depth_indexes_of(rgb))
            if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
    gr_pixmap_free(slot);
    return seen;
}

}  // namespace

// One data set draws its box in the depth colours 128-135; of two, data set
// 0 takes 144-151 and data set 1 136-143.
TEST_F(Cube3dViewTest, BoxesTakeTheDepthColoursOfTheirDataSets) {
    const io3d_test::Dims dims{{16, 16, 32}, {8, 8, 16}};
    const std::string path = write_view_cube(dir_.path(), dims);
    with_viewer([&](ShellRecord* w) {
        // The three ranges must tell apart on the surface.
        for (int c = 128; c < 152; ++c)
            for (int other : depth_indexes_of(gr_palette_rgb(c))) ASSERT_EQ((other - 128) / 8, (c - 128) / 8);
        // Past the loop above, an index read back identifies its range: (c - 128) / 8 is 0 for
        // 128-135, 1 for 136-143 and 2 for 144-151, and no colour occurs in two of them.
        ViewerObject* o = load_cube(w, path);
        ASSERT_NE(o, nullptr);
        keep_box_3d();
        ASSERT_EQ(show_3d_display(w), 0);
        size_400x300(o);
        keep_box_3d();
        ASSERT_EQ(setup_3d_view(o, 0), 0);
        // Turned slightly, so that the edges lie at different depths and do not hide one another
        // as in a straight front view.
        rotate_3d_step(o, 13, 7, 0);
        auto in = [](const std::vector<int>& v, int lo, int hi) {
            return std::count_if(v.begin(), v.end(), [&](int c) { return c >= lo && c <= hi; });
        };
        std::vector<int> one = box_colour_indexes(o);
        EXPECT_GT(in(one, 128, 135), 0);
        EXPECT_EQ(in(one, 136, 151), 0);

        shell_viewer_state(w)->input_mode = kInputAddSameKind;
        keep_box_3d();  // the view of the data set added
        load(w, {path});
        ASSERT_EQ(o->data_set_count, 2);
        size_400x300(o);
        // No answer is queued here: the added data set got its view, and its form was cancelled,
        // while it was loaded.
        ASSERT_EQ(show_3d_display(w), 0);
        // Data set 1 smaller, so that both boxes show.
        const CubeView second = cube_view(o, 1);
        ASSERT_NE(second.cloud, nullptr);
        // Halves the live cloud in place. At equal size the two boxes would cover the same pixels
        // and one range of colours could be missing.
        scale_xyz(second.cloud->x, second.cloud->y, second.cloud->z, second.cloud->point_count, 0.5f);
        std::vector<int> two = box_colour_indexes(o);
        EXPECT_GT(in(two, 144, 151), 0);
        EXPECT_GT(in(two, 136, 143), 0);
        EXPECT_EQ(in(two, 128, 135), 0);
    });
}

namespace {

// A stored 3D object of five points beside the cube (host byte order).
void write_view_object(const std::string& cube_path) {
    // The file has a fixed length, so the whole block is written even for five points; the words
    // left at zero include the contour end, meaning that no pairs are used.
    std::vector<int32_t> words(static_cast<std::size_t>(kCube3dObjectWords), 0);
    words[1] = 5;  // points
    std::FILE* f = std::fopen((cube_path + ".3dobj").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(words.data(), sizeof(int32_t), words.size(), f), words.size());
    std::fclose(f);
}

// Which cloud is shown depends on the file times. In the first pass the object file is newer than
// the cube and its five points are used; in the second it is set back and the eight corners of the
// box appear instead.
TEST_F(Cube3dViewTest, StoredObjectIsUsedUnlessOlderThanTheData) {
    const io3d_test::Dims dims{{16, 16, 32}, {8, 8, 16}};
    const std::string path = write_view_cube(dir_.path(), dims);
    write_view_object(path);
    // Not older than the data: the stored object; older: the cube box.
    for (bool older : {false, true}) {
        SCOPED_TRACE(older);
        if (older) {
            // The time is set relative to the cube's own, one hour earlier, so the outcome does
            // not rest on how finely the file system records times.
            const auto data_time = std::filesystem::last_write_time(path);
            std::filesystem::last_write_time(path + ".3dobj", data_time - std::chrono::hours(1));
        }
        bool ran = false;
        with_viewer([&](ShellRecord* w) {
            ViewerObject* o = load_cube(w, path);
            ASSERT_NE(o, nullptr);
            // The stored object is kept (no new calculation); the box is
            // not calculated either.
            // (This object holds no region of its own to load.)
            if (older) {
                // An outdated object is passed over without a question, so just the options form
                // has to be cancelled.
                keep_box_3d();
            } else {
                // No declines a new calculation; the OK answers the box that follows it. The order
                // matters, as the steps are taken one after the other.
                plat::script_push(plat::step_answer(plat::BoxResult::No));
                answer_ok_3d();
            }
            ASSERT_EQ(show_3d_display(w), 0);
            const CubeView v = cube_view(o, 0);
            ASSERT_NE(v.cloud, nullptr);
            if (!older) EXPECT_TRUE(box_with("A 3D object of this spectrum exists."));
            EXPECT_EQ(v.cloud->origin, older ? kObject3DBox : kObject3DComputed);
            EXPECT_EQ(v.cloud->point_count, older ? 8 : 5);
            ran = true;
        });
        EXPECT_TRUE(ran);
    }
}

// A stored object whose pair indices do not fit its points is not used.
TEST_F(Cube3dViewTest, StoredObjectWithBadPairsShowsTheBox) {
    const io3d_test::Dims dims{{16, 16, 32}, {8, 8, 16}};
    const std::string path = write_view_cube(dir_.path(), dims);
    std::vector<int32_t> words(static_cast<std::size_t>(kCube3dObjectWords), 0);
    words[1] = 5;               // points
    words[4] = 1;               // contour end: pair 0 is used
    // The pair table begins at byte 393248, divided by 4 to index 32-bit words; the word after it
    // is the end of pair 0. Five points allow indices 0 to 4, so 7 points past them.
    words[393248 / 4 + 1] = 7;  // pair 0 ends at point 7 of 5
    // Written after the cube, so the file is not outdated; its bad pair is then the reason for
    // turning it down.
    std::FILE* f = std::fopen((path + ".3dobj").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(words.data(), sizeof(int32_t), words.size(), f), words.size());
    std::fclose(f);
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ViewerObject* o = load_cube(w, path);
        ASSERT_NE(o, nullptr);
        // A stored object that is turned down leads on as if there were none: the options form
        // opens, and cancelling it leaves the box.
        keep_box_3d();
        ASSERT_EQ(show_3d_display(w), 0);
        const CubeView v = cube_view(o, 0);
        ASSERT_NE(v.cloud, nullptr);
        EXPECT_EQ(v.cloud->origin, kObject3DBox);
        EXPECT_EQ(v.cloud->point_count, 8);
        ran = true;
    });
    EXPECT_TRUE(ran);
}

}  // namespace
