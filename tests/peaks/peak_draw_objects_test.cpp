// Which marks the object-level drawing chooses by object kind and data-set
// switches, read back from the texts drawn on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "peaks/Viewer_peak.h"
#include "data/peak_records.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer_3d.h"
#include "viewer/Viewer_3d_internal.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_window.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

// Checks which peak marks and multiplet trees are drawn for each object kind and each display
// switch. Drawing is observed through the text log: drawn_texts starts the log, calls one draw
// function and takes the records, which are then compared by text and pixel position. Positions
// count from the object's own corner, so on axes of 101 points over 200 pixels the peak at point
// 51 lands on pixel 100. The cube tests fill in planes and regions by hand, because the drawing
// depends on which plane is current.
class PeakDrawObjectsTest : public mouse_test::MouseWindowTest {
protected:
    // An object of kind over {100, 100, 200, 200} showing points 1..101 on
    // both axes, with one named peak at w1 = w2 = 51 and names shown.
    ViewerObject* object_with_peak(ObjectKind kind, float w3 = 0.0f) {
        ViewerObject* o = add(kind, 1, GrRect{100, 100, 200, 200});
        // The region pointer can be null, so it is tested first. The cube tests set their plane
        // regions themselves.
        if (Region* r = object_data_region(o, 0)) *r = Region{1, 101, 1, 101};
        PeakRecord p;
        p.w1 = 51.0f;
        p.w2 = 51.0f;
        p.w3 = w3;
        p.volume = 2.5;
        std::snprintf(p.name, sizeof p.name, "N");
        EXPECT_EQ(set_peak_list(o, 0, {p}), 0);
        // Word 0 shows the peaks and word 1 their names; word 2, the integral values, stays off
        // until a test switches it on.
        const int32_t flags[4] = {1, 1, 0, 0};
        std::copy(flags, flags + 4, o->data_sets[0].peak_flags);
        return o;
    }
    static std::vector<GrTextRecord> drawn_texts(void (*draw)(ViewerObject*), ViewerObject* o) {
        gr_text_log_start();
        draw(o);
        return gr_text_log_take();
    }
    static int unit() {
        // The font is measured into a copy, so asking for the character height leaves the global
        // drawing geometry as it was.
        DrawGeometry g = g_draw_geometry;
        gr_font_metrics(&g);
        return g.char_height;
    }
};

struct ObjectsTextAt {
    std::string text;
    int x, y;
    bool operator==(const ObjectsTextAt&) const = default;
};
std::vector<ObjectsTextAt> objects_texts(const std::vector<GrTextRecord>& log) {
    std::vector<ObjectsTextAt> out;
    for (const GrTextRecord& r : log) out.push_back({r.text, r.x, r.y});
    return out;
}

TEST_F(PeakDrawObjectsTest, MarksChosenByObjectKind) {
    const int u = unit();
    // 1D: the name above a tick from u to 3u over an empty envelope; 2D:
    // beside the circle at (100, 100).
    const std::vector<ObjectsTextAt> one_d = {{"N", 100, 4 * u}};
    const std::vector<ObjectsTextAt> two_d = {{"N", 106, 106}};
    struct Case {
        ObjectKind kind;
        std::vector<ObjectsTextAt> texts;
    };
    const Case cases[] = {
        {kKind1D, one_d},           {kKindUv1D, one_d},        {kKindChromatogram, one_d}, {kKindMs1D, one_d},
        {kKind1D | kKindFlag, one_d}, {kKind2D, two_d},        {kKindMs2D, two_d},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ViewerObject* o = object_with_peak(c.kind);
        EXPECT_EQ(objects_texts(drawn_texts(draw_object_peaks, o)), c.texts);
        EXPECT_EQ(gr_drawing_slot(), -1);  // back on the window
    }
    // Both visibility flags are needed.
    ViewerObject* hidden = object_with_peak(kKind1D);
    // Each object has just one of the two flags cleared, so neither flag alone is enough to draw
    // the peak.
    hidden->data_sets[0].visible = 0;
    EXPECT_TRUE(drawn_texts(draw_object_peaks, hidden).empty());
    ViewerObject* unaligned = object_with_peak(kKind2D);
    unaligned->data_sets[0].aligned = 0;
    EXPECT_TRUE(drawn_texts(draw_object_peaks, unaligned).empty());
}

TEST_F(PeakDrawObjectsTest, FitDisplaySwitchHidesTheValues) {
    const int u = unit();
    ViewerObject* o = object_with_peak(kKind1D);
    o->data_sets[0].peak_flags[2] = 1;
    FitRecord* fit = data_set_fit_record(o, 0);
    ASSERT_NE(fit, nullptr);
    fit->count = 1;
    fit->entries.resize(1);
    fit->valid = 1;
    // The volume 2.5 is written with three decimals, one character height away from the name. Once
    // the switch below is set, the value goes and the name keeps its place.
    EXPECT_EQ(objects_texts(drawn_texts(draw_object_peaks, o)),
              (std::vector<ObjectsTextAt>{{"N", 100, 4 * u}, {"2.500", 100, 3 * u}}));
    set_integral_display_flags(o, 0, IntegralDisplayFlags{1, 0});
    EXPECT_EQ(objects_texts(drawn_texts(draw_object_peaks, o)), (std::vector<ObjectsTextAt>{{"N", 100, 4 * u}}));
    set_integral_display_flags(o, 0, IntegralDisplayFlags{});
}

TEST_F(PeakDrawObjectsTest, CubePeaksOfTheShownPlane) {
    ViewerObject* o = object_with_peak(kKind3D, 5.2f);
    DataSet3D* cube = object_cube(o, 0);
    ASSERT_NE(cube, nullptr);
    cube->cube_header.SI[2] = 10;
    cube->plane_regions[0] = Region{1, 101, 1, 101};
    // The peak's w3 of 5.2 belongs to plane 5. It is drawn once slot 0, which holds that plane, is
    // made current.
    cube->plane_index[0] = 5;
    EXPECT_TRUE(drawn_texts(draw_object_peaks, o).empty());  // no plane chosen yet
    set_current_plane(o, 0, 0);
    EXPECT_EQ(objects_texts(drawn_texts(draw_object_peaks, o)), (std::vector<ObjectsTextAt>{{"N", 106, 106}}));
    // The neighbouring plane's sign with word 0 = 2.
    cube->plane_index[0] = 4;
    o->data_sets[0].peak_flags[0] = 2;
    EXPECT_EQ(objects_texts(drawn_texts(draw_object_peaks, o)),
              (std::vector<ObjectsTextAt>{{"+", 95, 95}, {"N", 106, 106}}));
}

TEST_F(PeakDrawObjectsTest, WholeCubeShowsThePeakCloud) {
    ViewerObject* o = object_with_peak(kKind3D, 5.2f);
    DataSet3D* cube = object_cube(o, 0);
    ASSERT_NE(cube, nullptr);
    cube->cube_header.SI[2] = 10;
    cube->plane_regions[0] = Region{1, 101, 1, 101};
    cube->plane_index[0] = 5;
    // The cube region: first, last and size bounds of the three axes.
    const int32_t first[3] = {1, 1, 1}, last[3] = {101, 101, 10}, size[3] = {100, 100, 10};
    for (int k = 0; k < 3; ++k) {
        // The array holds the three first points at 0 to 2, the last points at 6 to 8 and the
        // sizes at 12 to 14.
        cube->cube_region[k] = first[k];
        cube->cube_region[6 + k] = last[k];
        cube->cube_region[12 + k] = size[k];
    }
    cube_detail::CubeState* view = cube_detail::attach_cube_state(o, 0);
    ASSERT_NE(view, nullptr);
    view->view_size = 200;
    set_current_plane(o, 0, kPlaneCube);
    const std::vector<ObjectsTextAt> drawn = objects_texts(drawn_texts(draw_object_peaks, o));
    // The peak's name at its place in the rotated cloud, as the point
    // display draws it, and no plane mark.
    gr_text_log_start();
    // Calling the cloud drawing directly gives the expected position, so the test needs no
    // rotation arithmetic of its own.
    EXPECT_EQ(draw_3d_peak_cloud(o, 0), 1);
    const std::vector<ObjectsTextAt> cloud = objects_texts(gr_text_log_take());
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn, cloud);
    EXPECT_NE(drawn[0], (ObjectsTextAt{"N", 106, 106}));
    // The cloud has been drawn twice by now and there is still a single label, so each drawing
    // must start its label list afresh.
    EXPECT_EQ(view->labels, (std::vector<std::string>{"N"}));
}

TEST_F(PeakDrawObjectsTest, MultipletTreesOfOneDimensionalNmrOnly) {
    auto tree = [] {
        Multiplet m;
        m.n_peaks = 2;
        m.s = std::make_shared<std::vector<float>>(std::vector<float>{41.0f, 51.0f});
        // The centre is the mean of the lines at 41 and 51. Point 46 lies 45 / 100 of the way
        // along 200 pixels, which is the x of 90 expected for the name.
        m.center = 46.0f;
        std::snprintf(m.name, sizeof m.name, "d");
        return m;
    };
    ViewerObject* o = object_with_peak(kKind1D);
    std::vector<Multiplet> list;
    list.push_back(tree());
    ASSERT_EQ(set_multiplet_list(o, 0, std::move(list)), 0);
    // Word 1 alone draws nothing; word 0 has to be set as well before the tree and its name
    // appear.
    o->data_sets[0].multiplet_flags[1] = 1;
    EXPECT_TRUE(drawn_texts(draw_multiplets, o).empty());  // word 0 off
    o->data_sets[0].multiplet_flags[0] = 1;
    const std::vector<GrTextRecord> texts = drawn_texts(draw_multiplets, o);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "d");
    EXPECT_EQ(texts[0].x, 90);
    o->data_sets[0].visible = 0;
    EXPECT_TRUE(drawn_texts(draw_multiplets, o).empty());
    o->data_sets[0].visible = 1;
    // The same list on an object of another kind is not drawn.
    o->kind = kKindUv1D;
    EXPECT_TRUE(drawn_texts(draw_multiplets, o).empty());
    o->kind = kKind1D;
}

}  // namespace
