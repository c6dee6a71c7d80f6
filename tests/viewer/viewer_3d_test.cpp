/*
 * Runs the 3D part of the viewer on generated cubes written to a temporary data set directory.
 * Cubes are loaded through the normal loader inside a viewer shell, then the resulting object, its
 * plane headers, regions and buffers are inspected. Further tests zoom into a plane that has been
 * read and look up the plane commands in the toolbar table and the menu bar. The loading tests
 * depend on order: load first, then read a plane, then change its region.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "data/dataset_maker.h"
#include "data/fb_lib.h"
#include "data/io_3d_fixture.h"
#include "platform/menu_system.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/WShell.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_3d.h"
#include "viewer/Viewer_info.h"
#include "viewer/Viewer_loader.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_menu.h"
#include "viewer/Viewer_menu_internal.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_plot.h"
#include "viewer/Viewer_requests.h"
#include "viewer/Viewer_startup.h"
#include "viewer/Viewer_view_cmds.h"
#include "viewer/viewer_test_fixture.h"

namespace {

// A cube of our own below root: procs (w3), proc2s (w2), proc3s (w1) and a
// tiled "3rrr". Its path.
std::string write_cube(const std::string& root, const io3d_test::Dims& d) {
    vexa_test::DataSetDir dir(root);
    // Sizes in d are indexed from w1 to w3, the reverse of the parameter files: procs takes index
    // 2 and proc3s index 0. With sizes {16, 32, 64}, w3 therefore has 64 points.
    dir.params("procs", vexa_test::axis_params(d.s[2], d.x[2]));
    dir.params("proc2s", vexa_test::axis_params(d.s[1], d.x[1], 0, "2000.0", "125.76", "120.0"));
    dir.params("proc3s", vexa_test::axis_params(d.s[0], d.x[0], 0, "3000.0", "50.68", "130.0"));
    const std::string path = dir.file("3rrr");
    SpectrumHeader h = io3d_test::header_3d(path, d, 0);
    io3d_test::write_data_set(&h, d, io3d_test::random_cube(d, 1000, 5), false);
    return path;
}

// Gives null for a missing object, an index past the last data set, or a record that is not a 3D
// one, so callers assert on the result before using it. A negative index is not caught.
DataSet3D* cube_of(ViewerObject* o, int i) {
    return o && i < o->data_set_count ? dynamic_cast<DataSet3D*>(o->data_sets[i].record.get()) : nullptr;
}

using Viewer3dTest = viewer_test::LoaderTest;

// A generated cube loads as a 3D object set up for plane display; a second
// cube in the same object starts at the current plane of the one before.
TEST_F(Viewer3dTest, CubeIsSetUpForPlanes) {
    const io3d_test::Dims dims{{16, 32, 64}, {8, 16, 16}};
    const std::string path = write_cube(dir_.path(), dims);
    // A failed ASSERT leaves just the lambda, and a callback that is never called would check
    // nothing. The flag is set as the last step, so the test passes only if the body ran to its
    // end.
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        load(w, {path});
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        EXPECT_EQ(o->kind, kKind3D);
        EXPECT_EQ(o->display_switch, 3);
        DataSet3D* d = cube_of(o, 0);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->cube_header.SI[0], 16);
        EXPECT_EQ(d->current_plane, kPlaneNone);
        EXPECT_GE(cube_data_file(o, 0), 0);
        // Orientation 0 along w3, 1 along w2, 2 along w1.
        EXPECT_EQ(planes_per_orientation(o, 0, 0), 64);
        EXPECT_EQ(planes_per_orientation(o, 0, 1), 32);
        EXPECT_EQ(planes_per_orientation(o, 0, 2), 16);
        // Plane w2w3: rows from w2, columns from w3, shown at full size.
        const SpectrumHeader& p2 = d->plane_headers[2];
        // The plane header holds the cube's axes in plane order: rows, columns, then the axis the
        // planes are stacked along. For w2w3 that gives 32, 64 and 16, and width[0] must come from
        // the cube's entry 1, which is w2.
        EXPECT_EQ(p2.dim_code, 2);
        EXPECT_EQ(p2.SI[0], 32);
        EXPECT_EQ(p2.SI[1], 64);
        EXPECT_EQ(p2.SI[2], 16);
        EXPECT_EQ(p2.reduced_size[0], 32);
        EXPECT_EQ(p2.reduced_size[1], 64);
        EXPECT_EQ(p2.width[0], d->cube_header.width[1]);
        const Region r1 = d->plane_regions[1];
        // Orientation 1 is the w1w3 plane, so the region covers 16 rows and 64 columns. Regions
        // count from 1, which makes the last row equal to the size.
        EXPECT_EQ(r1.last_row, 16);
        EXPECT_EQ(r1.last_col, 64);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(d->plane_index[k], 1);
            // The w2w3 plane needs 2048 values, against 1024 for w1w3 and 512 for w1w2; the three
            // buffers must each have room for the largest.
            EXPECT_GE(d->planes[k].size(), 32u * 64u);  // the largest plane
        }
        EXPECT_EQ(d->initial_levels.words[0], d->levels.words[0]);
        EXPECT_EQ(o->draw_handler, draw_3d_object);
        EXPECT_EQ(o->plot_handler, plot_object_3d);
        EXPECT_EQ(o->summary_handler, nmr_3d_info);

        // Set by hand, as no plane has been displayed yet; the second cube must take over this
        // value instead of starting with kPlaneNone.
        d->current_plane = 1;
        // This mode makes the next load append to the existing object, so o stays the object to
        // look at and its data set count rises to 2.
        s->input_mode = kInputAddSameKind;
        load(w, {path});
        ASSERT_EQ(o->data_set_count, 2);
        ASSERT_NE(cube_of(o, 1), nullptr);
        EXPECT_EQ(cube_of(o, 1)->current_plane, 1);

        // The write-back of the second cube closes its file and frees its
        // buffers; the first keeps its own.
        ASSERT_GE(cube_data_file(o, 1), 0);
        // Afterwards the file handle and the plane count of the second cube read -1, the answer
        // for a cube that is no longer open. The record itself stays, so cube_of still finds it.
        save_data_set_results(o, 1);
        EXPECT_EQ(cube_data_file(o, 1), -1);
        EXPECT_EQ(planes_per_orientation(o, 1, 0), -1);
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(cube_of(o, 1)->planes[k].empty());
        EXPECT_GE(cube_data_file(o, 0), 0);
        EXPECT_EQ(planes_per_orientation(o, 0, 0), 64);
        ran = true;
    });
    EXPECT_TRUE(ran);
}

// A zoom into a shown plane (the mouse zoom's region change) reads the
// plane's display buffer for the new region.
TEST_F(Viewer3dTest, ZoomIntoAShownPlaneReadsTheNewRegion) {
    const io3d_test::Dims dims{{16, 32, 64}, {8, 16, 16}};
    const std::string path = write_cube(dir_.path(), dims);
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        load(w, {path});
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        DataSet3D* d = cube_of(o, 0);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(read_cube_plane(o, 0, 2, 3), 0);  // plane w2w3: 32 rows x 64 columns
        // A copy is needed because the region change below refills the plane's display buffer, and
        // the old values serve as the reference.
        const std::vector<int32_t> whole(d->planes[2].begin(), d->planes[2].end());
        const Region zoom{5, 12, 20, 40};
        set_display_region(w, o, &d->plane_headers[2], &zoom, 0);
        EXPECT_EQ(d->plane_regions[2].first_row, 5);
        const std::span<const int32_t> shown = plane_display_buffer(o, 0);
        // The zoomed buffer is packed at the width of the region, not at the 64 columns of the
        // full plane, so the two buffers use different row strides.
        const int columns = zoom.last_col - zoom.first_col + 1;
        // Guards the indexing below; the buffer may be larger than the region needs.
        ASSERT_GE(shown.size(), static_cast<std::size_t>((zoom.last_row - zoom.first_row + 1) * columns));
        // Region coordinates start at 1 and the buffers at 0. The first zoomed value, shown[0],
        // belongs to row 5, which starts at offset 4 * 64 = 256 in the full plane. Mismatches are
        // counted so that a bad read gives one failure, not one per point.
        int differ = 0;
        for (int r = zoom.first_row; r <= zoom.last_row; ++r)
            for (int c = zoom.first_col; c <= zoom.last_col; ++c)
                differ += shown[static_cast<std::size_t>((r - zoom.first_row) * columns + (c - zoom.first_col))] !=
                          whole[static_cast<std::size_t>((r - 1) * 64 + (c - 1))];
        EXPECT_EQ(differ, 0);
        ran = true;
    });
    EXPECT_TRUE(ran);
}

}  // namespace

namespace {

// Collects the labels of one menu level in their order, leaving out separators; submenus are not
// entered.
std::vector<std::string> plane_cmd_menu_texts(plat::Menu menu) {
    std::vector<std::string> out;
    for (const plat::MenuItemInfo& i : plat::menu_items(menu))
        if (i.kind != plat::MenuItemKind::Separator) out.push_back(plat::menu_label_text(i.label));
    return out;
}

}  // namespace

TEST_F(Viewer3dTest, PlaneCommandsInMenusAndToolbar) {
    struct PlaneEntry {
        const char* label;
        const char* help;
        void (*handler)(plat::Window, void*, void*);
    };
    // The padding blanks are part of the labels, since both the table lookup and the menu search
    // compare whole strings.
    const PlaneEntry tools[] = {
        {" w2w3  ", "read/display the specified plane of type w2w3", read_plane_w2w3_cb},
        {" w1w3  ", "read/display the specified plane of type w1w3", read_plane_w1w3_cb},
        {" w1w2  ", "read/display the specified plane of type w1w2", read_plane_w1w2_cb},
        {" next  ", "goto next plane", next_plane_cb},
        {"previous", "goto previous plane", previous_plane_cb},
    };
    const ToolButton* table = view_command_table();
    for (const PlaneEntry& e : tools) {
        const ToolButton* found = nullptr;
        // The search stops at a null label or at the table's full count, whichever comes first.
        for (int k = 0; k < kViewCommandCount && table[k].label != nullptr; ++k)
            if (std::string(table[k].label) == e.label) found = &table[k];
        // Has to be an ASSERT, as found is dereferenced right after it.
        ASSERT_NE(found, nullptr) << e.label;
        EXPECT_STREQ(found->help, e.help);
        EXPECT_EQ(found->handler, e.handler) << e.label;
    }
    // The menu bar reaches them through the "3D Edit" pull-down.
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        // Entries not listed are zero, and the copy overwrites the whole menu_ids array.
        const int base[kMaxMenuIds] = {0x1, 0x4, 0x40};
        std::copy(std::begin(base), std::end(base), s->menu_ids);
        read_menu_appearance(s);
        // The placement must be in the state before build_viewer_menus runs, so that the group
        // comes out as a pull-down in the menu bar.
        s->button_place[kGroup3DEdit] = kGroupPullDown;
        ASSERT_EQ(build_viewer_menus(w), 0);
        plat::Menu edit3d = nullptr;
        for (const plat::MenuItemInfo& i : plat::menu_items(w->menu_bar))
            if (plat::menu_label_text(i.label) == "3D Edit") edit3d = i.submenu;
        // Stays null if no menu bar entry carries the text or the entry has no submenu; either
        // case ends the check here, before the menu is read.
        ASSERT_NE(edit3d, nullptr);
        const std::vector<std::string> texts = plane_cmd_menu_texts(edit3d);
        for (const PlaneEntry& e : tools)
            EXPECT_NE(std::find(texts.begin(), texts.end(), e.label), texts.end()) << e.label;
    });
}
