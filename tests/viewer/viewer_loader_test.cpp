/*
 * Drives the viewer's loader with small files written into a temporary folder and looks at the
 * objects made, the message boxes, the recent files and the pixels drawn. Tests that need a window
 * run their body inside a started viewer and reach its state through the shell. Message boxes are
 * answered from a script queue, so an answer has to be queued before the call that opens the box.
 * Input mode and origin steer what a name does, and input has to be unblocked again however a load
 * ends. Other tests call the name, region, option and path helpers directly.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/artifacts.h"
#include "common/gui_fixture.h"
#include "viewer/viewer_test_fixture.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "display/window_lib.h"
#include "platform/png_write.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/WReport.h"
#include "toolkit/WShell.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_info.h"
#include "viewer/Viewer_loader.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_plot.h"
#include "viewer/Viewer_requests.h"
#include "viewer/Viewer_startup.h"
#include "viewer/Viewer_window.h"

namespace {

// Matches the 181-character name built in CompanionSuffixAndNameChecks, one more than the 180
// allowed.
constexpr const char kTooLong[] = "file name is too long (181 characters)";

using viewer_test::LoaderTest;
using viewer_test::write_1d;
using viewer_test::write_demo;

// The main road: a generated 1D data set becomes a 1D NMR object with its
// trace, and the redraw shows the trace in colour-table entry 0.
TEST_F(LoaderTest, GeneratedDataSetIsLoadedAndDrawn) {
    const std::string path = write_demo(dir_.path());
    ASSERT_FALSE(path.empty());
    // An ASSERT inside the lambda leaves only the lambda, and a body that is not called at all
    // would fail nothing. The flag, checked after with_viewer, catches a viewer that did not
    // start.
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ran = true;
        ViewerState* s = shell_viewer_state(w);
        ASSERT_NE(s, nullptr);
        std::vector<std::string> names{path};
        // The names are passed as a modifiable vector because the loader may rewrite an entry, as
        // it does with the ".cpr" suffix. The first 1 after the zeros is the origin, which
        // data_set_origin gives back below.
        load_objects(names, nullptr, 0, 0, 0, 1, 1, w, nullptr, nullptr);
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        EXPECT_EQ(o->kind, kKind1D);
        ASSERT_EQ(o->data_set_count, 1);
        const SpectrumHeader* h = object_data_header(o, 0);
        EXPECT_EQ(h->SI[0], 16384);
        EXPECT_FLOAT_EQ(h->width[0], 10.0f);
        EXPECT_NEAR(h->low_edge[0], 0.0f, 1e-5);
        EXPECT_FLOAT_EQ(h->SF[0], 400.13f);
        // Field 0 belongs to data read from its file. Spectra imported into memory give -1 here,
        // see ImportedSpectraGetTheirBranchOperations.
        EXPECT_EQ(*object_data_field(o, 0), 0);
        EXPECT_EQ(data_set_origin(o, 0), 1);
        const TraceView* t = object_1d_data(o, 0);
        EXPECT_EQ(t->loaded, 1);
        EXPECT_EQ(t->first, 1);
        EXPECT_EQ(t->last, 16384);
        EXPECT_EQ(o->data_sets[0].colour, s->colour_table[0]);
        EXPECT_EQ(t->colour, s->colour_table[0]);
        EXPECT_EQ(o->draw_handler, &draw_traces);
        EXPECT_EQ(o->display_switch, 1);
        ASSERT_GE(s->recent_count, 1);
        EXPECT_STREQ(s->recent_files[s->recent_count - 1], path.c_str());
        EXPECT_EQ(w->input_off, 0);

        // Has to come before the rectangle is read: the redraw lays the objects out, and
        // layout_width then records the width they were laid out for.
        redraw_viewer(nullptr, w, nullptr);
        EXPECT_EQ(s->layout_width, g_draw_geometry.width);
        // Where the 4.7 ppm point lies in the window.
        float point = 0;
        // The position is computed in two steps, from ppm to a data point and from the point to a
        // pixel within the shown region. The expected x thus comes from the header and not from a
        // fixed number.
        ASSERT_EQ(unit_value_to_point(h, 2, 4.7f, &point), 0);
        const GrRect rect = o->data_sets[0].rect;
        int32_t expected_x = 0;
        point_to_pixel(object_data_region(o, 0), &rect, kAlongX, static_cast<int>(std::lround(point)), &expected_x);

        const plat::DrawTarget target = plat::window_draw_target(w->drawing_child);
        ASSERT_NE(target.surface, nullptr);
        const plat::Surface& surf = *target.surface;
        const uint32_t trace_rgb = gr_palette_rgb(s->colour_table[0]);
        const int height = g_draw_geometry.height;
        // Holds the highest trace pixel found so far; best_y counts upwards from the bottom of the
        // window.
        int best_x = -1, best_y = -1, count = 0;
        // Inside the data-set rectangle, off the object frame.
        for (int y = height - (rect.y + rect.h) + 2; y < height - rect.y - 1; ++y)
            for (int x = rect.x + 2; x < rect.x + rect.w - 2; ++x) {
                // Other colours, such as background, axes and text, are passed over, so only
                // pixels in the trace's own colour are counted.
                if (surf.get(target.origin_x + x, target.origin_y + y) != trace_rgb) continue;
                ++count;
                // Surface rows run downwards while rectangles count upwards, hence the flip here
                // and in the loop bounds. With height 600, surface row 100 is y 500.
                const int up = height - y;  // y upwards
                // Strictly greater, so among equally high pixels the leftmost one of the first row
                // met is kept.
                if (up > best_y) {
                    best_y = up;
                    best_x = x;
                }
            }
        EXPECT_GT(count, 100);
        // The highest point of the trace has to lie over 4.7 ppm. Two pixels of slack allow for
        // rounding to points and pixels.
        EXPECT_NEAR(best_x, expected_x, 2);
        EXPECT_EQ(surf.get(target.origin_x + 5, target.origin_y + height / 2), 0xFFFFFFu);  // white background

        // The picture lands in the test's own folder unless VEXA_TEST_ARTIFACTS names another, see
        // the ArtifactPath test at the end.
        const std::string png = vexa_test::artifact_path(dir_, "loader_1d_trace.png");
        EXPECT_EQ(plat::png_write(surf, png), 0);
    });
    EXPECT_TRUE(ran);
}

TEST_F(LoaderTest, CompanionSuffixAndNameChecks) {
    const std::string path = write_demo(dir_.path());
    ASSERT_FALSE(path.empty());
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        // ".cpr" is removed in the caller's name.
        std::vector<std::string> names{path + ".cpr"};
        load_objects(names, nullptr, 0, 0, 0, 1, 1, w, nullptr, nullptr);
        // The caller sees the shortened name, which means that the loader works on the strings it
        // was handed.
        EXPECT_EQ(names[0], path);
        EXPECT_EQ(s->object_count, 1);

        // Too long, not accepted, never loaded, statistics only: skipped, each
        // with one message.
        std::string long_name = "/" + std::string(179, 'a') + "r";  // 181 characters, "1r"-free
        // The digit is followed by an "a", so the name still holds no "1r". At index 170 it lies
        // in the tail that the message prints.
        long_name[170] = '1';
        ASSERT_EQ(long_name.size(), 181u);
        // Cutting the two characters "1r" leaves the folder with its trailing slash.
        const std::string dir = path.substr(0, path.size() - 2);
        // One answer for each of the four names, as every one of them opens a box.
        for (int k = 0; k < 4; ++k) plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        load(w, {long_name, dir + "fid", dir + "1r.hist", dir + "1r.s"});
        EXPECT_EQ(s->object_count, 1);
        // None of these files exists here, so the reason is the missing file. NamesByOrigin
        // creates them and then gets the reasons that depend on the name.
        EXPECT_TRUE(box_with(dir + "fid: cannot be loaded (no such file or folder)"));
        EXPECT_TRUE(box_with(kTooLong));
        // A long name is shown by its end only: characters 140 to 180, 41 in all, behind three
        // dots.
        EXPECT_TRUE(box_with("Error:\n..." + long_name.substr(140)));
        EXPECT_TRUE(box_with("180 characters are allowed at most"));
    });
}

TEST_F(LoaderTest, NullEntryLoadsNothingAndUnblocksInput) {
    const std::string path = write_demo(dir_.path());
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        std::string p = path;
        char* names[2] = {p.data(), nullptr};
        // This is the overload for a plain array with a count. A null among the entries rejects
        // the whole call, so even the valid first name makes no object, yet input is switched on
        // again.
        load_objects(names, 2, nullptr, 0, 0, 0, 1, 1, w, nullptr, nullptr);
        EXPECT_EQ(s->object_count, 0);
        EXPECT_EQ(w->input_off, 0);
    });
}

TEST_F(LoaderTest, InputModes) {
    const std::string path = write_demo(dir_.path());
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        // Mode 3 takes one name.
        s->input_mode = kInputReplaceLast;
        // The names after the first are dropped without a message, which is why no answer is
        // queued.
        load(w, {path, path, path});
        EXPECT_EQ(s->object_count, 1);
        // Mode 0 makes a new object per name.
        s->input_mode = kInputNew;
        load(w, {path});
        ASSERT_EQ(s->object_count, 2);
        // Mode 1 with three names and two 1D objects: both replaced, a third
        // made; the mode is 1 again.
        s->objects[0]->layout_group = 71;  // markers: a replaced object has none
        s->objects[1]->layout_group = 72;
        s->input_mode = kInputReplaceCurrent;
        // The two replacements start with fresh objects, so the markers 71 and 72 are gone. The
        // third name finds nothing left to replace and is appended.
        load(w, {path, path, path});
        ASSERT_EQ(s->object_count, 3);
        EXPECT_EQ(s->objects[0]->layout_group, 0);
        EXPECT_EQ(s->objects[1]->layout_group, 0);
        EXPECT_EQ(s->input_mode, kInputReplaceCurrent);
        // A skipped name uses up no replacement.
        s->objects[0]->layout_group = 71;
        s->objects[1]->layout_group = 72;
        s->objects[2]->layout_group = 73;
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        // The first name has 1 + 190 + 3 = 194 characters and is refused. The valid name then
        // takes the first object, not the second, so only marker 71 disappears.
        load(w, {"/" + std::string(190, 'q') + "/1r", path});
        EXPECT_EQ(s->object_count, 3);
        EXPECT_EQ(s->objects[0]->layout_group, 0);
        EXPECT_EQ(s->objects[1]->layout_group, 72);
        EXPECT_EQ(s->objects[2]->layout_group, 73);
        // Mode 4: the names replace the window's data sets one for one.
        while (s->object_count > 2) free_object(&s->objects[--s->object_count]);
        // The loop above freed objects from the end of the list, so the current pointer and its
        // index are set together to an object that still exists. Adding to the current object
        // depends on both.
        s->current = s->objects[0].get();
        s->current_index = 0;
        s->input_mode = kInputAddSameKind;
        load(w, {path});
        ASSERT_EQ(s->objects[0]->data_set_count, 2);
        s->input_mode = kInputReplaceAll;
        // The window holds 2 + 1 data sets. The first two names go into object 0 and the third
        // into object 1, so both the objects and their data set counts stay as they were.
        load(w, {path, path, path});
        ASSERT_EQ(s->object_count, 2);
        EXPECT_EQ(s->objects[0]->data_set_count, 2);
        EXPECT_EQ(s->objects[1]->data_set_count, 1);
        EXPECT_EQ(s->input_mode, kInputReplaceAll);
        // A missing molecule stops the loop; the end steps run.
        const int before = s->object_count;
        s->input_mode = kInputNew;
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        // The first name makes one object, the missing molecule ends the loop, and the last name
        // is not reached. That gives before + 1 and not before + 2.
        load(w, {path, dir_.file("x.mol"), path});
        EXPECT_TRUE(box_with(dir_.file("x.mol") + ": cannot be loaded (no such file or folder)"));
        EXPECT_EQ(s->object_count, before + 1);
        EXPECT_EQ(s->input_mode, kInputNew);
        EXPECT_EQ(w->input_off, 0);
    });
}

TEST_F(LoaderTest, ObjectLimitAndRecentFiles) {
    const std::string path = write_demo(dir_.path());
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        // Batch origin records nothing.
        const int recent = s->recent_count;
        load(w, {path}, 8);
        EXPECT_EQ(s->object_count, 1);
        EXPECT_EQ(s->recent_count, recent);
        // Fills the list with empty objects up to the limit, which is far quicker than loading a
        // file for each slot.
        for (int k = s->object_count; k < kMaxObjects; ++k) ASSERT_NE(append_object(s, kKind1D), nullptr);
        s->input_mode = kInputNew;
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        // With no slot free at all the limit message appears. When some slots are free, the
        // surplus names are dropped quietly, see NewObjectsOnlyForTheFreeSlots.
        load(w, {path});
        EXPECT_EQ(s->object_count, kMaxObjects);
        EXPECT_TRUE(box_with(kObjectLimitText));
    });
}

TEST(RecentFiles, NewestLastEachOnceAtMostFour) {
    auto state = new_viewer_state();
    ViewerState* s = state.get();
    // After a, b, c, d the repeated b moves to the end, giving a, c, d, b. Then e pushes out the
    // oldest entry, which leaves c, d, b, e.
    for (const char* p : {"a", "b", "c", "d", "b", "e"}) add_recent_file(s, p);
    ASSERT_EQ(s->recent_count, 4);
    EXPECT_EQ((std::vector<std::string>{s->recent_files[0], s->recent_files[1], s->recent_files[2],
                                        s->recent_files[3]}),
              (std::vector<std::string>{"c", "d", "b", "e"}));
    // A "|" would break the stored list: not recorded.
    add_recent_file(s, "/data/x|y/1r");
    EXPECT_STREQ(s->recent_files[3], "e");
}

TEST(LoaderNames, MatchListAndNeedForNewObject) {
    // The list ends with a null pointer, as no length is passed.
    const char* const list[] = {"1r", ".mol", nullptr};
    EXPECT_EQ(name_matches_list("/d/pdata/1/1r", list, 0), 0);
    // The result 0 means a match and is not the index, since ".mol" is entry 1. With 0 as last
    // argument the entry may stand anywhere in the name; with 1 it has to end the name, so the
    // ".bak" file gives -1.
    EXPECT_EQ(name_matches_list("/d/x.mol.bak", list, 0), 0);
    EXPECT_EQ(name_matches_list("/d/x.mol.bak", list, 1), -1);
    EXPECT_EQ(name_matches_list("/d/fid", list, 0), -1);

    auto state = new_viewer_state();
    ViewerState* s = state.get();
    EXPECT_EQ(selection_needs_new_object(s, 64, 1), 1);  // no object
    ViewerObject* o = append_object(s, kKind1D);
    s->current = o;
    s->current_index = 0;
    EXPECT_EQ(selection_needs_new_object(s, 64, 1), 0);
    EXPECT_EQ(selection_needs_new_object(s, 64, 2), 1);
    // The mask 0x800c0 contains 0x40, which is 64, plus two further bits. With this wider mask the
    // value 2 no longer asks for a new object, unlike mask 64 alone one line above.
    EXPECT_EQ(selection_needs_new_object(s, 0x800c0, 2), 0);
}

}  // namespace

namespace {

// A 1D ppm header of n points from 10 ppm down to 0.
SpectrumHeader ppm_header(int n) {
    // Point 1 lies at the 10 ppm end and values fall as points rise, so tests can name points and
    // let value_of turn them into ppm.
    SpectrumHeader h{};
    fb_init_1d(&h, "/d/1r", 64, n, 0.0f, 10.0f);
    h.low_edge[0] = h.low_edge[1] = 0.0f;
    return h;
}
// Converts a point into the value a request would carry. Points outside 1 to n are used on
// purpose, for example -5 and 4500 in the region test.
float value_of(const SpectrumHeader& h, int point) {
    float v = 0;
    unit_point_to_value(&h, 2, static_cast<float>(point), &v);
    return v;
}

TEST(DisplaySetup, RegionFromRequest) {
    const SpectrumHeader h = ppm_header(4096);
    Region r{};
    // Requests are given in axis units, columns first and rows after them. Points 10 and 200 come
    // back as 7 and 203, because the region is widened by 3 points on either side.
    const float inner[4] = {value_of(h, 10), value_of(h, 200), 0, 0};
    region_from_request(&h, &r, inner);
    EXPECT_EQ((std::vector<int>{r.first_col, r.last_col}), (std::vector<int>{7, 203}));
    // No request, all columns, a first column below 1: the whole data.
    region_from_request(&h, &r, nullptr);
    EXPECT_EQ((std::vector<int>{r.first_row, r.last_row, r.first_col, r.last_col}), (std::vector<int>{1, 1, 1, 4096}));
    const float all[4] = {value_of(h, 1), value_of(h, 4096), 0, 0};
    // Emptied, so that the result expected next cannot be left over from the call before.
    r = Region{};
    region_from_request(&h, &r, all);
    EXPECT_EQ((std::vector<int>{r.first_col, r.last_col}), (std::vector<int>{1, 4096}));
    const float below[4] = {value_of(h, -5), value_of(h, 100), 0, 0};
    // The first column falls below 1, and the whole range is shown even though the other end,
    // point 100, is valid. The request is not clipped to 1 .. 103.
    region_from_request(&h, &r, below);
    EXPECT_EQ((std::vector<int>{r.first_col, r.last_col}), (std::vector<int>{1, 4096}));
    // Past the last point: kept inside the data.
    const float past[4] = {value_of(h, 4000), value_of(h, 4500), 0, 0};
    // At the upper end the request is clipped instead: 4000 - 3 = 3997 is kept, and 4500 becomes
    // the last point, 4096.
    region_from_request(&h, &r, past);
    EXPECT_EQ((std::vector<int>{r.first_col, r.last_col}), (std::vector<int>{3997, 4096}));
    // Non-finite values are no request.
    const float nan[4] = {std::nanf(""), 1.0f, 0, 0};
    // The region still holds 3997 .. 4096 from the check before, so getting 1 .. 4096 proves that
    // it was written anew.
    region_from_request(&h, &r, nan);
    EXPECT_EQ((std::vector<int>{r.first_col, r.last_col}), (std::vector<int>{1, 4096}));
}

TEST(DisplaySetup, TraceOffsetByAxesMode) {
    const int saved = g_draw_geometry.char_height;
    // The offset is a multiple of the character height. With 15 it is 3 x 15 = 45 in axes mode 1
    // and 1 x 15 = 15 in mode 2. The height is a global and is put back at the end.
    g_draw_geometry.char_height = 15;
    ViewerObject o;
    TraceView t;
    o.axes_mode = 1;
    set_trace_offset(&o, &t);
    EXPECT_FLOAT_EQ(t.baseline_default, 45.0f);
    o.axes_mode = 2;
    set_trace_offset(&o, &t);
    EXPECT_FLOAT_EQ(t.baseline_default, 15.0f);
    g_draw_geometry.char_height = saved;
}

// Sets every option to a value other than its default and applies the same settings to three
// kinds. What stays at 0 shows which options a kind does not take.
TEST(DisplaySetup, DisplayOptionsByKind) {
    auto state = new_viewer_state();
    ViewerState* s = state.get();
    s->display.frame = 1;
    s->display.axes_mode = 2;
    s->display.file_names = 2;
    s->display.scaling_mode = 3;
    s->peak_flags[0] = 1;
    s->show_molecule = 1;
    s->peak_display.pattern_ints[0] = 9;
    ViewerObject* uv = append_object(s, kKindUv1D);
    apply_display_options(s, uv);
    EXPECT_EQ(uv->visible, 1);
    EXPECT_EQ(uv->background, 1);
    EXPECT_EQ(uv->frame, 1);
    EXPECT_EQ(uv->axes_mode, 2);
    EXPECT_EQ(uv->data_sets[0].legend_mode, 2);
    EXPECT_EQ(uv->data_sets[0].peak_flags[0], 1);
    EXPECT_EQ(uv->show_molecule, 1);
    EXPECT_EQ(uv->pattern_options.show_name_in_title, 0);  // no settings block
    // The state asks for scaling mode 3, but the UV object keeps 0; the 1D NMR object at the end
    // takes it.
    EXPECT_EQ(uv->scaling_mode, 0);
    ViewerObject* loading = append_object(s, kKindLoading);
    apply_display_options(s, loading);
    EXPECT_EQ(loading->frame, 1);
    // The loading object takes the frame but neither peak flags nor the molecule, although both
    // are switched on in the state.
    EXPECT_EQ(loading->data_sets[0].peak_flags[0], 0);
    EXPECT_EQ(loading->show_molecule, 0);
    ViewerObject* nmr = append_object(s, kKind1D);
    apply_display_options(s, nmr);
    EXPECT_EQ(nmr->pattern_options.show_name_in_title, 9);
    EXPECT_EQ(nmr->scaling_mode, 3);
}

}  // namespace

namespace {

// File-level counters, because the draw handler and the post hook are plain function pointers and
// cannot capture. A test has to set them to zero before it counts.
int g_draws = 0;
int g_posts = 0;
// Passes the call on to draw_traces, so the layer is really drawn and the copying step that
// follows works on true content.
void counting_draw(ShellRecord* w, ViewerObject* o, int output) {
    ++g_draws;
    draw_traces(w, o, output);
}
void counting_post(ShellRecord*) { ++g_posts; }

TEST_F(LoaderTest, CommandLineNameIsLoadedAndDrawn) {
    const std::string path = write_demo(dir_.path());
    bool ran = false;
    // The name is handed to with_viewer as part of the command line. The object is therefore
    // there, loaded and drawn, before the body makes any call of its own.
    with_viewer(
        [&](ShellRecord* w) {
            ran = true;
            ViewerState* s = shell_viewer_state(w);
            ASSERT_EQ(s->object_count, 1);
            ViewerObject* o = s->objects[0].get();
            EXPECT_EQ(o->kind, kKind1D);
            EXPECT_EQ(object_1d_data(o, 0)->loaded, 1);
            EXPECT_EQ(s->layout_width, g_draw_geometry.width);
            EXPECT_GE(o->bgr_spec, 0);
            // The window shows the spectrum layer itself; bgr_spec is a pixmap slot, and a
            // negative value would mean that there is none.
            EXPECT_EQ(o->shown_pixmap, o->bgr_spec);
        },
        {path});
    EXPECT_TRUE(ran);
}

TEST_F(LoaderTest, ExposeWithTheLaidOutSizeOnlyCopies) {
    const std::string path = write_demo(dir_.path());
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        load(w, {path});
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        // Replaced only after loading, because the load installs draw_traces as the handler.
        o->draw_handler = counting_draw;
        set_viewer_draw_hooks(w, nullptr, counting_post);
        g_draws = g_posts = 0;
        redraw_viewer(nullptr, w, nullptr);  // laid out anew
        EXPECT_EQ(g_draws, 1);
        EXPECT_EQ(g_posts, 1);
        // No annotation: the spectrum layer is shown, the overlay not drawn.
        EXPECT_EQ(o->shown_pixmap, o->bgr_spec);
        EXPECT_EQ(o->overlay_drawn, 0);
        g_draws = g_posts = 0;
        // The window size has not changed since the last layout, so the existing layer is copied
        // and the handler is not called. The post hook still runs once per redraw.
        redraw_viewer(nullptr, w, nullptr);
        EXPECT_EQ(g_draws, 0);
        EXPECT_EQ(g_posts, 1);
        // Drawing suppressed: nothing.
        s->drawing_suppressed = 1;
        draw_object(w, kAllObjects);
        EXPECT_EQ(g_draws, 0);
        s->drawing_suppressed = 0;
        // A missing layer skips the object with a console line.
        const int spec = o->bgr_spec;
        // The slot number is kept and put back below. Otherwise the object would lose its pixmap,
        // and the later steps would work on a broken object.
        o->bgr_spec = -1;
        testing::internal::CaptureStdout();
        draw_object(w, 0);
        EXPECT_NE(testing::internal::GetCapturedStdout().find(" object 0, bgr_spec = -1\n"), std::string::npos);
        EXPECT_EQ(g_draws, 0);
        o->bgr_spec = spec;
        // An attached object without a parent draws nothing.
        ViewerObject* orphan = append_object(s, kKind1D);
        // The marker says that the object belongs to a parent, but no object has it in its
        // attached field. The search fails, a box reports it, and nothing is drawn.
        orphan->attached_marker = kAttachedMarker;
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        draw_object(w, 1);
        EXPECT_TRUE(box_with("developper: parent of overlay not found !"));
        EXPECT_EQ(g_draws, 0);
        // Removes the counting hook before the viewer shuts down, so that the shutdown runs
        // without it.
        set_viewer_draw_hooks(w, nullptr, nullptr);
    });
}

TEST_F(LoaderTest, ColoursOfNewTraces) {
    const std::string path = write_demo(dir_.path());
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        const int given[1] = {42};
        // The first member carries the colours, one per name, and the second would carry a region.
        // A given colour goes into both the trace and the data set, ahead of the colour table.
        const LoadOptions options{given, nullptr};
        std::vector<std::string> names{path};
        load_objects(names, nullptr, 0, 0, 0, 1, 1, w, nullptr, &options);
        ASSERT_EQ(s->object_count, 1);
        EXPECT_EQ(object_1d_data(s->objects[0].get(), 0)->colour, 42);
        EXPECT_EQ(s->objects[0]->data_sets[0].colour, 42);
        // A second data set in the same object takes table entry 1.
        s->input_mode = kInputAddSameKind;
        s->current = s->objects[0].get();
        s->current_index = 0;
        load(w, {path});
        ASSERT_EQ(s->objects[0]->data_set_count, 2);
        // The table is indexed by the data set's place in its object, not by the number of loads.
        EXPECT_EQ(object_1d_data(s->objects[0].get(), 1)->colour, s->colour_table[1]);
        // The dots switch gives circles.
        s->display.dots = 1;
        s->input_mode = kInputNew;
        load(w, {path});
        EXPECT_EQ(object_1d_data(s->objects[s->object_count - 1].get(), 0)->mode, 6);
    });
}

TEST_F(LoaderTest, ProgressWindowForManyNames) {
    const std::string path = write_demo(dir_.path());
    // Static, because the observer is a function pointer and its lambda may not capture. It is
    // cleared first, since it would keep the calls of an earlier run in the same process.
    static std::vector<std::vector<int>> calls;
    calls.clear();
    show_progress_observer_set([](const char* text, int i, int n) {
        // The observer hears of all progress texts; only those of the loader are recorded.
        if (std::strcmp(text, kLoadProgressText) == 0) calls.push_back({i, n});
    });
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputReplaceLast;  // one name is taken
        load(w, {path});
        EXPECT_TRUE(calls.empty());
        s->input_mode = kInputReplaceCurrent;
        // For 21 names there are 22 calls: {0, 21} before the first name and then one for each
        // name up to {21, 21}.
        load(w, std::vector<std::string>(21, path));
    });
    // Taken off before the ASSERT below, which would leave the function and keep the observer
    // installed for later tests.
    show_progress_observer_set(nullptr);
    ASSERT_EQ(calls.size(), 22u);
    EXPECT_EQ(calls.front(), (std::vector<int>{0, 21}));
    EXPECT_EQ(calls.back(), (std::vector<int>{21, 21}));
}

}  // namespace

namespace {

// Adds "##$NC_proc= n" to the procs file beside the data file.
void set_nc_proc(const std::string& data_path, int n) {
    const std::string procs = data_path.substr(0, data_path.rfind('/')) + "/procs";
    std::string text = vexa_test::read_file(procs);
    const std::size_t end = text.find("##END=");
    ASSERT_NE(end, std::string::npos);
    // The parameter has to stand before "##END=", which closes the parameter file; a line after it
    // would not belong to the set.
    text.insert(end, "##$NC_proc= " + std::to_string(n) + "\n");
    FILE* f = std::fopen(procs.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

TEST_F(LoaderTest, NewTraceTakesTheScaleOfTheLastObjectOfItsKind) {
    // Separate folders, because both data sets have files of the same name and each needs its own
    // procs.
    const std::string a = write_demo(dir_.file("a"));
    const std::string b = write_demo(dir_.file("b"));
    set_nc_proc(a, 2);
    set_nc_proc(b, 0);
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;  // each name its own object
        load(w, {a});
        ASSERT_EQ(s->object_count, 1);
        object_1d_data(s->objects[0].get(), 0)->scale = 3.0f;
        load(w, {b});
        ASSERT_EQ(s->object_count, 2);
        // The stored intensities count in steps of 2 to the power of NC_proc. To show both spectra
        // at the same height the scale of the last object is corrected by the difference: 3 x 2^(2
        // - 0) = 12.
        EXPECT_FLOAT_EQ(object_1d_data(s->objects[1].get(), 0)->scale, 12.0f);
    });
}

}  // namespace

namespace {

TEST_F(LoaderTest, IntegralCurvesFollowTheRunningIntegral) {
    with_viewer([&](ShellRecord*) {
        // A state of its own keeps the hand-made data set out of the viewer, which is started only
        // for the graphics it sets up.
        auto state = new_viewer_state();
        ViewerObject* o = append_object(state.get(), kKind1D);
        auto* d = dynamic_cast<DataSet1D*>(o->data_sets[0].record.get());
        ASSERT_NE(d, nullptr);
        d->trace.baseline = 10.0f;
        d->trace.first = 1;
        d->trace.last = 101;
        FitEntry e;
        e.first = 51;
        e.last = 53;
        e.points = 3;
        e.volume = 20.0;
        // Three running sums for the points 51 to 53. The last equals the volume of 20, the
        // largest value, and so sets the height of the curve.
        e.running = {0.0, 10.0, 20.0};
        d->fits.entries.push_back(e);
        d->fits.count = 1;
        const GrRect rect{0, 0, 200, 100};
        const int slot = gr_pixmap_create(&rect, -1);
        ASSERT_GE(slot, 0);
        // Drawing is directed into the pixmap and back to the window afterwards, so the curve can
        // be read without anything else drawn over it.
        gr_draw_to_pixmap(slot);
        gr_pixmap_clear(&rect, slot);
        const int colour = gr_foreground_colour();
        // Points 1 to 101 span 100 steps over 200 pixels, so point 51 lies at (51 - 1) x 2 = 100.
        // The baseline puts the sum 0 at y 40, the largest sum reaches y 70, and the sum 10 lies
        // halfway at 55.
        draw_integral_curves(o, 0, &rect, colour, 0);
        gr_draw_to_window();
        EXPECT_DOUBLE_EQ(d->fits.largest_value, 20.0);
        const plat::Surface* surf = gr_pixmap_surface(slot);
        ASSERT_NE(surf, nullptr);
        const uint32_t rgb = gr_palette_rgb(colour);
        // (100, 40), (102, 55), (104, 70) with y upwards from the bottom row.
        // The line primitive leaves a segment's end pixel, so the last vertex
        // shows as the pixel before it.
        for (auto [x, y] : {std::pair{100, 40}, std::pair{102, 55}})
            EXPECT_EQ(surf->get(x, 100 - y), rgb) << x << "," << y;
        bool near_last = false;
        // Column 103 is the one before the last vertex. The steep segment covers several rows
        // there, so a short range is searched and not a single pixel.
        for (int y = 66; y <= 70; ++y) near_last = near_last || surf->get(103, 100 - y) == rgb;
        EXPECT_TRUE(near_last);
        EXPECT_NE(surf->get(104, 100 - 75), rgb);
        // A zero column span draws nothing (no division by zero).
        d->trace.last = 1;
        gr_draw_to_pixmap(slot);
        // Wiped first, because the old curve would still be in the pixmap. The pixel tested below
        // is (102, 55) counted upwards, one that had the curve's colour before.
        gr_pixmap_clear(&rect, slot);
        draw_integral_curves(o, 0, &rect, colour, 0);
        gr_draw_to_window();
        EXPECT_NE(surf->get(102, 45), rgb);
        gr_pixmap_delete(slot);
    });
}

}  // namespace

namespace {

void copy_file(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// "fid" is no accepted name; "1r.hist" never loads; "1r.s" only for the
// statistics tool. Each says so once when the user opens it.
TEST_F(LoaderTest, NamesByOrigin) {
    const std::string path = write_demo(dir_.path());
    ASSERT_FALSE(path.empty());
    const std::string dir = path.substr(0, path.size() - 2);
    // All three are copies of a readable spectrum, so a refusal can only come from the name and
    // not from the content.
    for (const char* name : {"fid", "1r.hist", "1r.s"}) copy_file(path, dir + name);
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        const std::size_t boxes = shown().size();
        for (int k = 0; k < 3; ++k) plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        load(w, {dir + "fid", dir + "1r.hist", dir + "1r.s"});
        EXPECT_EQ(s->object_count, 0);
        EXPECT_EQ(shown().size(), boxes + 3);
        EXPECT_TRUE(box_with(dir + "fid: cannot be loaded (not a kind of file the viewer reads)"));
        EXPECT_TRUE(box_with(dir + "1r.hist: cannot be loaded (a histogram's data file, not a spectrum)"));
        // Only the beginning of the reason is compared; the closing bracket is left out on purpose
        // of the search.
        EXPECT_TRUE(box_with(dir + "1r.s: cannot be loaded (a statistics tool's data set"));
        // With origin 256 the histogram file is still refused, but without a box, so no answer is
        // queued. The "1r.s" file is accepted with the same origin.
        load(w, {dir + "1r.hist"}, 256);
        EXPECT_EQ(s->object_count, 0);
        load(w, {dir + "1r.s"}, 256);
        ASSERT_EQ(s->object_count, 1);
        EXPECT_EQ(s->objects[0]->kind, kKind1D);
    });
}

// The start's command line: the first name loads, a first name that loads
// nothing and every further name outside a section are reported; options
// and section words are no names.
TEST_F(LoaderTest, StartNamesThatLoadNothingAreReported) {
    const std::string path = write_demo(dir_.path());
    const std::string empty = dir_.file("empty/10/pdata/1");
    std::filesystem::create_directories(empty);
    const std::string missing = dir_.file("missing/1r");
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        // The first name loads and the second is refused for standing outside a section. The path
        // between OBJECTS and END and the option "-x" cause neither an object nor a message.
        std::vector<std::string> words = {path, dir_.file("b/1r"), "OBJECTS", path, "END", "-x"};
        std::vector<char*> argv;
        // The pointers refer to the strings in words, which therefore must outlive argv and must
        // not be changed in size.
        for (auto& t : words) argv.push_back(t.data());
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        const std::size_t boxes = shown().size();
        load_start_names(static_cast<int>(argv.size()), argv.data(), w);
        EXPECT_EQ(s->object_count, 1);
        ASSERT_EQ(shown().size(), boxes + 1);
        EXPECT_TRUE(box_with(dir_.file("b/1r") + ": cannot be loaded (" + kStartOneNameReason + ")"));
        // Two ways to load nothing: a path that does not exist and a folder that exists but is
        // empty. Either gives one box and leaves the object from before in place.
        for (const std::string& first : {missing, empty}) {
            std::vector<std::string> one = {first};
            char* name = one[0].data();
            plat::script_push(plat::step_answer(plat::BoxResult::Ok));
            const std::size_t before = shown().size();
            load_start_names(1, &name, w);
            EXPECT_EQ(s->object_count, 1);
            EXPECT_EQ(shown().size(), before + 1) << first;
            EXPECT_NE(shown().back().text.find(first + ": cannot be loaded ("), std::string::npos)
                << shown().back().text;
        }
    });
}

// After a tool option every name of the start line is loaded; a name that
// loads nothing gets its own reason, never the one-name rule. The data
// viewer refuses its names with the reason that it is fed by other programs.
TEST_F(LoaderTest, StartNamesAfterAToolOptionAreLoaded) {
    const std::string a = write_demo(dir_.file("a"));
    const std::string b = write_demo(dir_.file("b"));
    const std::string missing = dir_.file("missing/1r");
    struct Case {
        std::vector<std::string> words;
        long data_sets;
        std::vector<std::string> refused;  // names reported as not loaded
    };
    // Each case lists the words of the command line, the data sets expected afterwards and the
    // names that are refused. In the last one b lies inside the section and is not counted.
    const std::vector<Case> cases = {
        {{"-ALGEBRA", a, b}, 2, {}},
        {{"-STAT", a}, 1, {}},
        {{"-PREP", a, b}, 2, {}},
        {{"-PREPARATION", missing, a}, 1, {missing}},
        {{"-MULTI", a, "OBJECTS", b, "END", missing}, 1, {missing}},  // the section is not this loader's
    };
    for (const Case& c : cases) {
        // A fresh viewer for each case, so the total below counts only what this command line
        // loaded.
        with_viewer([&](ShellRecord* w) {
            ViewerState* s = shell_viewer_state(w);
            s->input_mode = kInputNew;
            std::vector<std::string> words = c.words;
            std::vector<char*> argv;
            for (auto& t : words) argv.push_back(t.data());
            // One answer for each name expected to be refused. The box count below then shows that
            // no other message appeared.
            for (std::size_t k = 0; k < c.refused.size(); ++k) plat::script_push(plat::step_answer(plat::BoxResult::Ok));
            const std::size_t boxes = shown().size();
            load_start_names(static_cast<int>(argv.size()), argv.data(), w);
            long total = 0;
            // Data sets are counted and not objects, as the case table makes no claim about how
            // they are spread over objects.
            for (int i = 0; i < s->object_count; ++i) total += s->objects[i]->data_set_count;
            EXPECT_EQ(total, c.data_sets) << c.words[0];
            ASSERT_EQ(shown().size(), boxes + c.refused.size()) << c.words[0];
            for (const std::string& r : c.refused) {
                EXPECT_TRUE(box_with(r + ": cannot be loaded (no such file or folder)")) << c.words[0];
            }
            if (c.words[0][0] == '-') EXPECT_FALSE(box_with(kStartOneNameReason)) << c.words[0];
        });
    }
    with_viewer([&](ShellRecord*) {
        std::vector<std::string> words = {"x", a, "-y"};
        std::vector<char*> argv;
        for (auto& t : words) argv.push_back(t.data());
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        const std::size_t boxes = shown().size();
        // Counting starts at the first word, so "x" is refused as well as a, while "-y" is an
        // option and passes. That makes two boxes.
        refuse_data_viewer_names(3, argv.data());
        ASSERT_EQ(shown().size(), boxes + 2);
        EXPECT_TRUE(box_with(a + ": cannot be loaded (" + kDataViewerNamesReason + ")"));
    });
}

// Input mode 0 takes only as many names as there are free object slots.
TEST_F(LoaderTest, NewObjectsOnlyForTheFreeSlots) {
    const std::string path = write_demo(dir_.path());
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        for (int k = 0; k < 250; ++k) ASSERT_NE(append_object(s, kKind1D), nullptr);
        s->input_mode = kInputNew;
        const std::size_t boxes = shown().size();
        // The names are cut to the number of free slots before the loop starts. The loop therefore
        // ends with a full list and does not run into the limit, so no answer is queued.
        load(w, std::vector<std::string>(8, path));
        EXPECT_EQ(s->object_count, kMaxObjects);
        EXPECT_EQ(shown().size(), boxes);  // the limit message is not reached
    });
}

// Imported text spectra: a ".tsv" table and a JCAMP-DX file become 1D NMR
// data sets held in memory with the operations of their branch.
TEST_F(LoaderTest, ImportedSpectraGetTheirBranchOperations) {
    std::string table;
    // Builds eight lines of position and intensity, from "10.0" with 100 down to "3.0" with 800.
    // The eight lines become the SI of 8 below.
    for (int k = 0; k < 8; ++k) table += std::to_string(10 - k) + ".0\t" + std::to_string(100 * (k + 1)) + "\n";
    const std::string tsv = dir_.write("table.tsv", table);
    const std::string dx = dir_.write("spectrum.dx",
                                      "##TITLE= synthetic\n##JCAMP-DX= 5.0\n##DATA TYPE= NMR SPECTRUM\n"
                                      "##XUNITS= HZ\n##YUNITS= ARBITRARY UNITS\n##.OBSERVE FREQUENCY= 400.0\n"
                                      "##FIRSTX= 4000.0\n##LASTX= 0.0\n##NPOINTS= 8\n##YFACTOR= 1\n"
                                      "##XYDATA= (X++(Y..Y))\n4000.0 1 2 3 4\n2285.7 5 6 7 8\n##END=\n");
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;  // each name its own object
        load(w, {tsv, dx});
        ASSERT_EQ(s->object_count, 2);
        ViewerObject* t = s->objects[0].get();
        EXPECT_EQ(t->kind, kKind1D);
        EXPECT_EQ(*object_data_field(t, 0), -1);
        EXPECT_STREQ(data_set_description(t, 0), "converted t ab separated data");
        EXPECT_EQ(t->draw_handler, &draw_traces);
        EXPECT_EQ(t->plot_handler, &plot_object_1d);
        EXPECT_EQ(object_data_header(t, 0)->SI[0], 8);

        ViewerObject* j = s->objects[1].get();
        const SpectrumHeader* h = object_data_header(j, 0);
        EXPECT_EQ(h->SI[0], 8);
        // The file gives its axis in Hz. Divided by the observe frequency, 4000 Hz / 400 MHz is a
        // width of 10 ppm, and the last x of 0 becomes the low edge.
        EXPECT_FLOAT_EQ(h->width[0], 10.0f);
        EXPECT_FLOAT_EQ(h->low_edge[0], 0.0f);
        EXPECT_FLOAT_EQ(h->SF[0], 400.0f);
        EXPECT_EQ(h->dim_code, 1);
        EXPECT_EQ(*object_data_field(j, 0), -1);
        EXPECT_EQ(object_1d_data(j, 0)->loaded, 1);
        EXPECT_EQ(j->draw_handler, &draw_traces);
        EXPECT_EQ(j->plot_handler, &plot_object_1d);
        EXPECT_EQ(j->summary_handler, &nmr_info);
        EXPECT_EQ(data_set_origin(j, 0), 1);
    });
}

// Names that end the loop early: a failing ".tsv" import stops it (the end
// steps run), an ".hdx" index ends the call; a ".hist" protocol that opens
// no panel goes on with the next name.
TEST_F(LoaderTest, NamesThatStopOrEndTheLoop) {
    const std::string path = write_demo(dir_.path());
    const std::string bad = dir_.write("bad.tsv", "no table here\n");
    const std::string hdx = dir_.write("run.hdx", "x\n");
    const std::string hist = dir_.write("protocol.hist", "x\n");
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        // The first name is loaded and the failing table ends the loop, so the same good name
        // after it adds nothing and the count is 1.
        load(w, {path, bad, path});
        EXPECT_TRUE(box_with(bad + ": cannot be loaded (no table of points could be read from it)"));
        EXPECT_EQ(s->object_count, 1);
        EXPECT_EQ(s->input_mode, kInputNew);
        EXPECT_EQ(w->input_off, 0);
        // No box is expected. The valid name behind the index is left out as well, and the count
        // stays at 1.
        load(w, {hdx, path});
        EXPECT_EQ(s->object_count, 1);
        EXPECT_EQ(w->input_off, 0);
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        // Here the loop goes on after the message, so the good name brings the count to 2.
        load(w, {hist, path});
        EXPECT_EQ(s->object_count, 2);
        EXPECT_TRUE(box_with("Not a valid TEVO-NMR protocol file\n" + hist));  // the protocol reader's own
        // Mode 8 with several names works as mode 16 and ends as mode 8 again.
        s->input_mode = kInputReplaceLastOfKind;
        // Both names replace existing objects, so the count stays at 2, and the mode set by the
        // user is found unchanged afterwards.
        load(w, {path, path});
        EXPECT_EQ(s->object_count, 2);
        EXPECT_EQ(s->input_mode, kInputReplaceLastOfKind);
    });
}

}  // namespace

namespace {

using viewer_test::LoaderTest;
using viewer_test::write_demo;

// Names the user opens that load nothing: each gives one message naming the
// file and why (the reader's own where it has one), and the names after it
// still load unless the kind's failure stops the loop.
TEST_F(LoaderTest, NamesThatLoadNothingSayWhy) {
    const std::string good = write_demo(dir_.path());
    ASSERT_FALSE(good.empty());
    namespace fs = std::filesystem;
    // Makes the folder and returns its full path, so it can stand directly in the case table.
    // Files written into it need the folder first.
    auto folder = [&](const std::string& rel) {
        fs::create_directories(dir_.file(rel));
        return dir_.file(rel);
    };
    folder("text/pdata/1");
    const std::string text_1r = dir_.write("text/pdata/1/1r", "just some words\n");
    folder("empty/pdata/1");
    // 64 zero bytes look like data points, and the parameter file beside them exists but is empty.
    // The complaint is therefore about the parameters and not about the data.
    const std::string empty_1r = dir_.write("empty/pdata/1/1r", std::string(64, '\0'));
    dir_.write("empty/pdata/1/procs", "");
    folder("junk2d/pdata/1");
    const std::string junk_2rr = dir_.write("junk2d/pdata/1/2rr", "junk\n");
    const struct {
        std::string name;
        std::string message;  // "" for the reader's own message
        // True where a failure of this kind ends the loop, so that the good name behind it is not
        // loaded.
        bool stops;
    } cases[] = {
        {dir_.file("nowhere/pdata/1/1r"), "no such file or folder", false},
        {folder("demo/10"), "a folder, not a data file", false},
        {dir_.write("notes.txt", "hello\n"), "not a kind of file the viewer reads", false},
        {text_1r, "its processing parameters (procs) are missing or unreadable", false},
        {empty_1r, "its processing parameters (procs) are missing or unreadable", false},
        {dir_.write("junk.dx", "hello\n"), "no 1D XYDATA spectrum in the file", false},
        {dir_.write("junk.jdx", "##TITLE= x\n##DATA TYPE= LINK\n##END=\n"), "no 1D XYDATA spectrum in the file",
         false},
        {junk_2rr, "", false},  // the header read reports the missing procs
        {dir_.write("junk.tsv", "hello\n"), "no table of points could be read from it", true},
        {dir_.write("junk.ctx", "hello\n"), "no chromatogram could be read from it", true},
    };
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        for (const auto& k : cases) {
            SCOPED_TRACE(k.name);
            const int objects = s->object_count;
            const std::size_t boxes = shown().size();
            // One answer per round. A second box would break the count checked after the load.
            plat::script_push(plat::step_answer(plat::BoxResult::Ok));
            // The good name follows the bad one to show whether the loop went on: the object count
            // grows by 1, or by 0 for the kinds that stop it.
            load(w, {k.name, good});
            ASSERT_EQ(shown().size(), boxes + 1);  // one message, no more
            const std::string& text = shown().back().text;
            if (!k.message.empty()) {
                EXPECT_EQ(text, k.name + ": cannot be loaded (" + k.message + ")");
            } else {
                EXPECT_NE(text.find("I/O ERROR"), std::string::npos) << text;
            }
            EXPECT_EQ(s->object_count, objects + (k.stops ? 0 : 1));
            EXPECT_EQ(w->input_off, 0);
        }
        // Tools' own loads (origin 0) stay silent.
        const std::size_t boxes = shown().size();
        // The same kind of missing file that gives a message for a name the user opened. No answer
        // is queued, since no box may appear.
        load(w, {dir_.file("nowhere/1r")}, 0);
        EXPECT_EQ(shown().size(), boxes);
    });
}

// An MS peak list in XML converts into an LC-MS data set, which then loads
// and is drawn.
TEST_F(LoaderTest, XmlPeakListConvertsAndLoads) {
    const std::string xml = dir_.write(
        "peaks.xml", "<l><ms_spectrum rt=\"0.5\"><pk mz=\"3.2\" i=\"700\"/><pk mz=\"4.5\" i=\"90\"/></ms_spectrum>"
                     "<ms_spectrum rt=\"0.8\"><pk mz=\"2.0\" i=\"40\"/></ms_spectrum></l>");
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        // Catches what is printed during the conversion, so it does not mix with the test output.
        // The text is fetched only to end the capture and is thrown away.
        testing::internal::CaptureStdout();
        load(w, {xml});
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        // The flag bit is masked out, so only the basic kind is compared.
        EXPECT_EQ(o->kind & ~kKindFlag, kKind2D);
        ASSERT_EQ(o->data_set_count, 1);
        const SpectrumHeader* h = object_data_header(o, 0);
        // The converter writes its result beside the XML file, and the viewer works with that file
        // from then on. The recent files list below names it too, not the XML file.
        EXPECT_EQ(std::string(h->path), xml + ".2rr");
        EXPECT_EQ(h->DataTypeCode, kDataLcMsNew);
        EXPECT_EQ(h->dim_code, 2);
        EXPECT_EQ(h->SI[0], 60);   // one minute of retention time
        // The heaviest peak, 4.5, is rounded up to a range of 5. Fifty points per mass unit give 5
        // x 50 = 250 columns.
        EXPECT_EQ(h->SI[1], 250);  // masses 0 to 5
        ASSERT_GE(s->recent_count, 1);
        EXPECT_STREQ(s->recent_files[s->recent_count - 1], (xml + ".2rr").c_str());
        redraw_viewer(nullptr, w, nullptr);
    });
}

}  // namespace

// A picture kept for a look afterwards goes into the named folder, made when
// it does not exist yet.
TEST(ArtifactPath, MakesTheNamedFolder) {
    vexa_test::TempDir dir;
    // Two levels that do not exist yet, so the parent folder has to be made as well.
    const std::string folder = dir.file("not/yet");
    {
        // Lives in a scope of its own, so the first setting is undone before the second one below
        // is made. That one takes the variable away, and the path then falls back to the test's
        // temporary folder.
        vexa_test::ScopedEnv env("VEXA_TEST_ARTIFACTS", folder.c_str());
        EXPECT_EQ(vexa_test::artifact_path(dir, "a.png"), folder + "/a.png");
        EXPECT_TRUE(std::filesystem::is_directory(folder));
    }
    vexa_test::ScopedEnv unset("VEXA_TEST_ARTIFACTS", nullptr);
    EXPECT_EQ(vexa_test::artifact_path(dir, "a.png"), dir.file("a.png"));
}
