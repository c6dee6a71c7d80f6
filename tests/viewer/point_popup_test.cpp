/*
 * Checks statistics point plots of the viewer, from small text and scaling helpers up to whole
 * plots drawn in a test window. Requests from tool_test_request go through create_tool_object,
 * while column data goes through StatDspColumn; both end in a viewer object whose records, header
 * and pixels are then examined. Popup commands get such an object in a PointPopupContext and load
 * spectra or correlate columns from it. Dialogs are answered from a script, so each answer must be
 * queued before the call that opens the dialog. The drawing tests swap in recording operations
 * that write to globals, which record_redraw clears before each redraw.
 */
#include "viewer/Viewer_pointcmds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "chemistry/mol_manager.h"
#include "common/temp_dir.h"
#include "display/graph_lib.h"
#include "statistics/stat_display_request.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_tools.h"

namespace {

// The sub kind is looked at before the path: x.cdf gives 4096 under 0x100000 but 2 under sub kind
// 2. Under 0x80000 the end of the path decides, so 1r gives 2 and 2rr gives 4.
TEST(PointPopup, DataKindBySubKindAndPath) {
    ViewerObject o;
    struct Case {
        int sub_kind;
        const char* path;
        int kind;
    };
    const Case cases[] = {
        {0x80000, "/d/s/1/pdata/1/1r", 2},  {0x80000, "/d/s/1/pdata/1/2rr", 4}, {0x100000, "x.cdf", 4096},
        {0x100000, "x.ascii", 4096},         {0x100000, "x.xml", 2048},          {2, "x.cdf", 2},
    };
    for (const Case& c : cases) {
        o.sub_kind = c.sub_kind;
        EXPECT_EQ(point_data_kind(&o, c.path), c.kind) << c.path;
    }
}

// The second argument chooses the ion form named in the heading: 0 gives [M+H]+, 1 gives [M-H]-
// and 2 gives neutral. The file writer must produce the same text, byte for byte.
TEST(PointPopup, MassSearchTextAndFile) {
    const std::vector<MassSearchHit> hits = {{"glucose", 180.0634, "C6H12O6"}, {"fructose", 180.0634, "C6H12O6"}};
    // The mass has five decimals, the range two and the hit masses four. Names are padded to 16
    // columns, so glucose (7 letters) is followed by 9 blanks and fructose (8 letters) by 8.
    EXPECT_EQ(mass_search_text(180.06339, 0, 5, hits),
              "Mass search for 180.06339,[M+H]+,search range: 5.00 ppm\n"
              "glucose         180.0634 C6H12O6\n"
              "fructose        180.0634 C6H12O6\n");
    // The 26 characters end right after the M, just before the sign in which the two charged forms
    // differ. An empty hit list still yields the heading.
    EXPECT_EQ(mass_search_text(1, 1, 2, {}).substr(0, 26), "Mass search for 1.00000,[M");
    EXPECT_NE(mass_search_text(1, 1, 2, {}).find("[M-H]-,"), std::string::npos);
    EXPECT_NE(mass_search_text(1, 2, 2, {}).find("neutral,"), std::string::npos);
    vexa_test::TempDir dir;
    const std::string path = dir.file("mass_search.txt");
    // A result of 0 means the file was written; the comparison below would be pointless after a
    // failure, so this one is an ASSERT.
    ASSERT_EQ(write_mass_search_file(path.c_str(), 180.06339, 0, 5, hits), 0);
    EXPECT_EQ(vexa_test::read_file(path), mass_search_text(180.06339, 0, 5, hits));
}

// A fresh object has no plot record, and both commands report that and stop. The widget arguments
// are null here, so the check of the object has to come before any use of the window.
TEST(PointPopup, ObjectWithoutPlotRecordIsNoPointPlot) {
    ViewerObject o;
    PointPopupContext context{&o, {0, 0}};
    testing::internal::CaptureStdout();
    load_point_spectrum_cmd(nullptr, nullptr, &context);
    select_point_spectra_cmd(nullptr, nullptr, &context);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "object is not POINT_2D\nobject is not POINT_2D\n");
}

// A non-zero extra_flag makes stat_display_request_new drop the description writer, while 0 keeps
// it. The call takes its values by copy here, so the same request can be changed and passed a
// second time.
TEST(ToolObjects, RequestNewSetsVisibleAndClearsWriter) {
    StatPlotRequest values;
    values.title = "t";
    values.description_writer = [](void*, ViewerObject*, int) {};
    values.extra_flag = 0;
    auto kept = stat_display_request_new(values);
    EXPECT_EQ(kept->visible, 1);
    EXPECT_NE(kept->description_writer, nullptr);
    values.extra_flag = 1;
    auto cleared = stat_display_request_new(values);
    EXPECT_EQ(cleared->description_writer, nullptr);
    EXPECT_EQ(cleared->title, "t");
}

// Each axis is divided by ten until its upper end is at most 1073.741824, and the stored values
// are divided with it. So 5000 becomes 500 in one step, and 200000 becomes 200 in three, since
// 2000 is still too large.
TEST(ToolObjects, NormaliseAxesByPowersOfTen) {
    SpectrumHeader h{};
    PointDisplay* d = createPointDisplay(2, 0);
    d->header = &h;
    d->x = {0, 5000};
    d->y = {0, 200000};
    // Starts at -1 so that both results seen below, 1 and 0, must have been written by the call.
    int xe = -1;
    EXPECT_EQ(normalise_point_axes(d, 0, 5000, 0, 200000, &xe), 3);
    EXPECT_EQ(xe, 1);
    EXPECT_EQ(d->x[1], 500);
    // The size entry follows the scaled range: 500 times 1000000 is 500000000, which fits a 32-bit
    // integer. The unscaled 5000 would give 5000000000, which does not.
    EXPECT_EQ(h.SI[1], 500000000);
    EXPECT_EQ(d->y[1], 200);
    // The limit itself is still accepted: 1073.741824 times 1000000 is 1073741824, or 2 to the
    // power 30. Nothing is divided, so the result is 0 and the x exponent goes back to 0. The
    // empty y range 0 to 0 is left alone too.
    EXPECT_EQ(normalise_point_axes(d, 0, 1073.741824, 0, 0, &xe), 0);
    EXPECT_EQ(xe, 0);
    // A non-finite range stops instead of dividing forever.
    EXPECT_EQ(normalise_point_axes(d, 0, 1.0 / 0.0, 0, 1, &xe), 0);
    point_display_free(&d);
}

// A null pointer means no change, while an empty text is a real value and clears the field.
// Callers rely on this difference to keep or to erase a string.
TEST(ToolObjects, ReplaceHeapString) {
    std::string field = "old";
    replace_heap_string(field, nullptr);
    EXPECT_EQ(field, "old");
    replace_heap_string(field, "new");
    EXPECT_EQ(field, "new");
    replace_heap_string(field, "");
    EXPECT_EQ(field, "");
}

}  // namespace

#include "toolkit/err_lib.h"
#include "viewer/Viewer_layout.h"
#include "viewer/model/model_redraw.h"
#include "viewer/viewer_test_fixture.h"

namespace {

// Adds no members; it gives the window tests a suite name of their own, and their setup, including
// the directory dir_, comes from the base fixture.
class ToolObjectViewer : public viewer_test::LoaderTest {};

// Builds a request for n points at (i, i + 1) with labels such as /d/s4/1r. The x range reaches
// half a unit past the outer points, so 5 points give -0.5 to 4.5. The y range stays 0 to 7
// whatever n is; with 300 points most values lie outside it, which does not matter to the tests
// that read just the labels. Tests change fields of the returned request before making an object
// from it.
std::unique_ptr<StatPlotRequest> tool_test_request(ShellRecord* w, int n) {
    StatPlotRequest r;
    r.window = w;
    r.title = "Generic data object";
    r.description = "desc";
    r.data_title = "bucket 3";
    r.x_min = -0.5;
    r.x_max = n - 0.5;
    r.y_min = 0;
    r.y_max = 7;
    r.point_count = n;
    for (int i = 0; i < n; ++i) {
        r.x_values.push_back(i);
        r.y_values.push_back(i + 1);
        r.point_labels.push_back("/d/s" + std::to_string(i) + "/1r");
    }
    r.display_options = std::vector<int32_t>(8, 0);
    // The third display option is the marker size. It also sets how near the pointer must be to a
    // point for the popup to accept it.
    r.display_options[2] = 4;
    r.dimension = 2;
    r.object_kind = 0x4000;
    r.sub_kind = 0x80000;
    r.x_axis_code = 0x4000;
    r.y_axis_code = 0x8000;
    r.unit_code = 9;
    r.display_option = 6;
    // With this flag set, stat_display_request_new clears the description writer, so a test that
    // wants one has to set it on the returned request.
    r.extra_flag = 1;
    return stat_display_request_new(std::move(r));
}

// A statistics plot with z values shows its points as a rotatable cloud in
// the data set's rectangle: the display carries a molecule view of its
// points, px / py are their projected places, and the redraw draws the
// cloud. Without z values the display stays flat.
TEST_F(ToolObjectViewer, PointsWithZValuesBecomeACloud) {
    with_viewer([&](ShellRecord* w) {
        // In this mode the second request becomes an object of its own, so the flat plot and the
        // cloud can be compared side by side.
        shell_viewer_state(w)->input_mode = kInputNew;
        auto flat_request = tool_test_request(w, 5);
        ViewerObject* flat = create_tool_object(flat_request.get());
        ASSERT_NE(flat, nullptr);
        EXPECT_EQ(object_molecule(flat, 0), nullptr);

        auto request = tool_test_request(w, 5);
        // One z value per point; their presence alone turns the same request from a flat plot into
        // a cloud.
        request->z_values = {3, -1, 2, 0, -2};
        ViewerObject* o = create_tool_object(request.get());
        ASSERT_NE(o, nullptr);
        ASSERT_NE(o, flat);
        PointDisplay* d = stat_plot_record(o, 0);
        ASSERT_NE(d, nullptr);
        MoMolManager* m = object_molecule(o, 0);
        ASSERT_NE(m, nullptr);
        ASSERT_NE(m->current, nullptr);
        ASSERT_GT(m->current->atom_count, 5);  // the points, then the axis frame
        // Atoms are stored in the order of the points and carry the points' labels, so atom 4 is
        // point 4. The atoms of the axis frame come after them.
        EXPECT_STREQ(m->current->atom_names[4], "/d/s4/1r");
        EXPECT_EQ(m->current->marker_size, 4);  // the display state's marker size
        const GrRect& r = o->data_sets[0].rect;
        EXPECT_EQ(m->view.x, r.x);
        EXPECT_EQ(m->view.w, r.w);
        // The projected places exist as soon as the object is made; no redraw has happened yet.
        ASSERT_EQ(d->px.size(), 5u);
        for (std::size_t k = 0; k < 5; ++k) {
            EXPECT_EQ(d->px[k], m->current->screen_x[k]);
            EXPECT_EQ(d->py[k], m->current->screen_y[k]);
        }
        // The loop above would also pass if both sides were all zero. Two points in different
        // columns show that a projection was really computed.
        EXPECT_NE(d->px[0], d->px[1]);
        // The redraw draws the cloud through the molecule view and keeps it.
        redraw_viewer(nullptr, w, nullptr);
        // The same pointer is expected, since a view rebuilt by the redraw would lose a rotation
        // made by the user.
        EXPECT_EQ(object_molecule(o, 0), m);
        const plat::Surface* pixmap = gr_pixmap_surface(o->bgr_spec);
        ASSERT_NE(pixmap, nullptr);
        // The pixel near the corner serves as the background colour, and whatever differs from it
        // in the middle half of the rectangle counts as drawn.
        const uint32_t ground = pixmap->get(1, 1);
        int drawn = 0;
        // The picture starts at the object's own corner while r is in drawing coordinates, so the
        // object's x is taken off. With r.w = 400 the scan runs from left + 100 to left + 299.
        const int left = r.x - o->rect.x;
        for (int y = r.h / 4; y < 3 * r.h / 4; ++y)
            for (int x = left + r.w / 4; x < left + 3 * r.w / 4; ++x) drawn += pixmap->get(x, y) != ground;
        EXPECT_GT(drawn, 100);  // markers and the axis frame in the middle of the rectangle
    });
}

// Follows one plot through creation, the popup, saving and loading again as an external object,
// then checks that a request with a bad value is refused.
TEST_F(ToolObjectViewer, StatisticsPlotObjectSaveAndExternalLoad) {
    vexa_test::TempDir dir;
    const std::string saved = dir.file("plot");
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        ASSERT_NE(s, nullptr);
        const int before = s->object_count;
        auto request = tool_test_request(w, 5);
        ViewerObject* o = create_tool_object(request.get());
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(s->object_count, before + 1);
        EXPECT_EQ(o->kind, 0x4000);
        EXPECT_EQ(o->sub_kind, 0x80000);
        EXPECT_EQ(o->layout_group, 1);
        EXPECT_EQ(o->draw_handler, draw_point_plot);
        EXPECT_EQ(o->plot_handler, draw_stat_plot_object);
        // Origin 256 marks a data set made from a request; the one loaded from a file further down
        // has 16384 instead.
        EXPECT_EQ(o->data_sets[0].origin, 256);
        SpectrumHeader* h = object_data_header(o, 0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->version, 4719);
        EXPECT_EQ(h->DataTypeCode, 16384);
        EXPECT_EQ(o->axes_mode, 4);               // second word 0
        EXPECT_EQ(stat_plot_state(o, 0)[0], 0);  // the label mode, apart
        PointDisplay* d = stat_plot_record(o, 0);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->npoints, 5);
        EXPECT_EQ(d->unit_code, 9);
        EXPECT_EQ(d->display_mode, 6);
        EXPECT_EQ(d->mode, 0);

        // The popup command loads the spectrum of the point under the pointer.
        o->rect = GrRect{0, 0, 500, 400};
        // The steps depend on each other: the object's rectangle gives the data set's rectangle,
        // and the layout turns that into the pixel places px and py used for the pointer below.
        fit_data_set_rect(o);
        point_display_layout(d);
        // The pointer is in drawing coordinates, px and py are relative to the object, hence the
        // added rectangle corner. Fifty pixels to the right is a squared distance of 2500 from
        // point 0, far beyond what the marker size allows.
        PointPopupContext far{o, {d->px[0] + o->rect.x + 50, d->py[0] + o->rect.y}};
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        load_point_spectrum_cmd(nullptr, w, &far);
        EXPECT_TRUE(box_with("Move closer to a spectrum (point)"));

        d->word_1 = 0x80000;
        d->word_5 = 2;
        ASSERT_EQ(point_display_save(saved.c_str(), d), 0);
        const int count = s->object_count;
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        // A file that cannot be opened gives a message and a null result, and no half-made object
        // stays in the list.
        EXPECT_EQ(create_external_object((saved + "/missing").c_str(), w), nullptr);
        EXPECT_TRUE(box_with("Can't open"));
        EXPECT_EQ(s->object_count, count);
        s->input_mode = kInputAddSameKind;
        ViewerObject* e = create_external_object(saved.c_str(), w);
        ASSERT_NE(e, nullptr);
        EXPECT_NE(e, o);  // a new object whatever the input mode, which is kept
        EXPECT_EQ(s->input_mode, kInputAddSameKind);
        EXPECT_EQ(s->object_count, count + 1);
        EXPECT_EQ(e->data_sets[0].origin, 16384);
        EXPECT_EQ(e->layout_group, 0);
        EXPECT_EQ(*data_set_origin_text_ref(e, 0), "external object");
        // The labels must survive saving and loading, because the popup takes the paths of the
        // spectra from them.
        ASSERT_EQ(stat_plot_labels(e, 0)->size(), 5u);
        EXPECT_EQ((*stat_plot_labels(e, 0))[4], "/d/s4/1r");
        // Its properties are the lines of a statistics plot.
        ASSERT_NE(e->summary_handler, nullptr);
        std::FILE* info = std::tmpfile();
        ASSERT_NE(info, nullptr);
        e->summary_handler(info, e, 0);
        // The stream was written last, and C requires a repositioning call before it may be read;
        // this also goes back to the first line, the one compared below.
        std::rewind(info);
        char line[128] = "";
        ASSERT_NE(std::fgets(line, sizeof line, info), nullptr);
        std::fclose(info);
        EXPECT_STREQ(line, "Number of points    : 5\n");

        auto bad = tool_test_request(w, 2);
        // One value that is not a number makes the whole request fail. The object count is
        // compared as well, so a refusal after the object was already added would be noticed.
        bad->y_values[1] = std::nan("");
        const int n = s->object_count;
        EXPECT_EQ(create_tool_object(bad.get()), nullptr);
        EXPECT_EQ(s->object_count, n);
    });
}

}  // namespace

#include "display/graph_lib.h"
#include "viewer/Viewer_config.h"
#include "viewer/Viewer_generic.h"
#include "viewer/Viewer_window.h"

namespace {

// Sets up a load-data transfer that carries values and a title. Colours, labels, box records and
// group words stay empty, and tests fill in those they need before passing it to StatDspColumn.
TransferData column_transfer(std::vector<double> values) {
    TransferData t;
    t.command_type = SERVE_CMD_TYPE_LOAD;
    t.command = SERVE_LOAD_DATA;
    t.title = "bucket 3 (1.250)";
    t.values = std::move(values);
    return t;
}

// Gives null both for a missing object and for a first data set whose record is of another type,
// so callers can check one pointer. The record stays owned by the object.
StatPlotData* column_plot_data(ViewerObject* o) {
    return o != nullptr ? dynamic_cast<StatPlotData*>(o->data_sets[0].record.get()) : nullptr;
}

TEST_F(ToolObjectViewer, GenericColumnAndItsCorrelation) {
    std::string out;
    // A failing ASSERT inside the lambda leaves just the lambda. The text is therefore kept in a
    // variable outside, and the checks on it after the window is gone still run.
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        testing::internal::CaptureStdout();
        ASSERT_EQ(StatDspColumn(w, column_transfer({1, 2, 3, 4, 6})), 1);
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* column = s->objects[0].get();
        EXPECT_EQ(column->info, 0);
        EXPECT_EQ(column->title, 1);
        EXPECT_EQ(column->summary_handler, generic_data_info_text);
        StatPlotData* cd = column_plot_data(column);
        ASSERT_NE(cd, nullptr);
        EXPECT_EQ(cd->info, "Data from column of original bucket table as obtained from bucketing");
        EXPECT_EQ(cd->info_2, "bucket 3 (1.250)");
        // x -0.5 .. 4.5 and y 0 .. 7 (a fifth of the span on each side).
        EXPECT_FLOAT_EQ(cd->header.width[1], 5.0f);
        EXPECT_FLOAT_EQ(cd->header.low_edge[1], 4.5f);
        EXPECT_FLOAT_EQ(cd->header.width[0], 7.0f);
        EXPECT_FLOAT_EQ(cd->header.low_edge[0], 7.0f);
        PointDisplay* a = stat_plot_record(column, 0);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->display_mode, 6);
        EXPECT_EQ(a->unit_code, 9);
        // The transfer brought no colour numbers, so each of the five points gets colour 0.
        EXPECT_EQ(a->colours, (std::vector<int32_t>(5, 0)));
        EXPECT_EQ(a->mean_on, 1);

        // The column against itself lies on the diagonal.
        ASSERT_EQ(show_column_correlation(w, a, a), 1);
        ASSERT_EQ(s->object_count, 2);
        ViewerObject* c = s->objects[1].get();
        EXPECT_EQ(c->sub_kind, 0x80000);
        ASSERT_NE(column_plot_data(c), nullptr);
        EXPECT_EQ(column_plot_data(c)->info_2, "graphical correlation of selected distributions");
        PointDisplay* p = stat_plot_record(c, 0);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->x.size(), 5u);
        for (std::size_t i = 0; i < p->x.size(); ++i) {
            EXPECT_DOUBLE_EQ(p->x[i], p->y[i]);
            EXPECT_LE(std::fabs(p->x[i]), 1.0);
        }
        // The values are centred and scaled into -1 to 1, and the largest of the column, 6, lands
        // exactly on 1.
        EXPECT_DOUBLE_EQ(p->x[4], 1.0);

        // A column without spread, a single value and unequal counts make nothing.
        ASSERT_EQ(StatDspColumn(w, column_transfer({3, 3, 3})), 1);
        ASSERT_EQ(StatDspColumn(w, column_transfer({5})), 1);  // zero-height y range, drawn
        ASSERT_EQ(s->object_count, 4);
        PointDisplay* flat = stat_plot_record(s->objects[2].get(), 0);
        PointDisplay* single = stat_plot_record(s->objects[3].get(), 0);
        ASSERT_NE(column_plot_data(s->objects[3].get()), nullptr);
        EXPECT_EQ(column_plot_data(s->objects[3].get())->header.SI[0], 1);  // a zero range: one point
        // One answer for each of the three refused calls below, as each of them opens one message
        // box.
        for (int k = 0; k < 3; ++k) plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        EXPECT_EQ(show_column_correlation(w, flat, flat), 0);
        EXPECT_EQ(show_column_correlation(w, single, single), 0);
        // Five values against three cannot be paired, so this is refused because of the counts,
        // whatever the spread of either column.
        EXPECT_EQ(show_column_correlation(w, a, flat), 0);
        // Still the column, its correlation, the flat column and the single value; the refused
        // calls added nothing.
        EXPECT_EQ(s->object_count, 4);
        out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(box_with("column is zero, can't calculate correlation"));
        EXPECT_TRUE(box_with("columns have different numbers of values, can't calculate correlation"));
    });
    // The last point is printed as index and value: the fifth value has index 4 and is 6, hence
    // (4.000000,6.000000).
    EXPECT_NE(out.find("\nStatDspColumn: ndata = 5, title = bucket 3 (1.250), last = (4.000000,6.000000)\n"),
              std::string::npos)
        << out;
    // The spread is the sample standard deviation. The mean of 1, 2, 3, 4, 6 is 3.2, the squared
    // deviations add up to 14.8, and the root of 14.8 / 4 is 1.923538. Both columns are the same
    // here, so both numbers agree.
    EXPECT_NE(out.find("xmax = 6.000000, xmin = 1.000000, ymax = 6.000000, ymin = 1.000000, st1 = 1.923538, "
                       "st2 = 1.923538\n"),
              std::string::npos)
        << out;
}

// First gives one of two objects the horizontal split through the selection list, then checks that
// a fixed layout cannot be changed through the geometry options.
TEST_F(ToolObjectViewer, HorizontalObjectsAndAFixedLayout) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        for (int k = 0; k < 2; ++k) {
            auto request = tool_test_request(w, 3);
            ASSERT_NE(create_tool_object(request.get()), nullptr);
        }
        ASSERT_EQ(s->object_count, 2);
        std::string title;
        // The step holds a reference to title and runs later, while the list is open, so title has
        // to outlive the call to choose_horizontal_objects. Reading it is the first step because
        // the OK click closes the list.
        plat::script_push(plat::step_run([&](const plat::ScriptContext& c) { title = c.title; }));
        plat::script_push(plat::step_click_line(1, plat::kStateControl));
        plat::script_push(plat::step_click("OK"));
        choose_horizontal_objects(s);
        EXPECT_EQ(title, "Select objects to be shown horizontaly");
        EXPECT_EQ(s->objects[0]->split, 0);
        EXPECT_EQ(s->objects[1]->split, 1);

        // A statistics window's template keeps its layout.
        static const LayoutPair kFixed[] = {{0x4000, 0x200000}, {0, 0}};
        // The state keeps the address of the table and does not copy it, as the last check of this
        // test shows. The table is static so that the address stays valid after the lambda
        // returns.
        set_special_layout(s, kFixed);
        s->geometry_mode = 1;
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        geometry_options(w);
        EXPECT_TRUE(box_with("Layout of objects on screen can currently not\nbe changed !"));
        // After the refusal both the geometry mode and the command state must be as before, or the
        // window would stay in an unfinished command.
        EXPECT_EQ(s->geometry_mode, 1);
        EXPECT_EQ(s->command_state, 0);
        EXPECT_EQ(special_layout(s), kFixed);
    });
}

TEST_F(ToolObjectViewer, LoadingPlotIsABarTraceOfScaledValues) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        // Each value is multiplied by 2147483647 and cut toward zero: 0.5 gives 1073741823 and
        // -0.25 gives -536870911. The second row is divided by its largest value 4 first, which
        // leads to the same numbers.
        struct Case {
            std::vector<double> values;
            std::vector<int32_t> points;
        };
        // Values within 1 as they are; otherwise divided by the largest first.
        const Case cases[] = {{{0.5, -0.25, 1.0}, {1073741823, -536870911, 2147483647}},
                              {{2.0, -1.0, 4.0}, {1073741823, -536870911, 2147483647}}};
        for (const Case& c : cases) {
            auto request = tool_test_request(w, 3);
            // This kind makes create_tool_object build a 1D trace record with integer points
            // instead of a point display, so the object is drawn by draw_traces.
            request->object_kind = 0x2000;
            request->y_values = c.values;
            ViewerObject* o = create_tool_object(request.get());
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(o->kind, 0x2000);
            EXPECT_EQ(o->draw_handler, draw_traces);
            EXPECT_EQ(o->data_sets[0].origin, 256);
            auto* d = dynamic_cast<DataSet1D*>(o->data_sets[0].record.get());
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->trace.mode, 2);
            EXPECT_EQ(d->header.version, 4719);
            EXPECT_EQ(d->points, c.points);
        }
    });
}

// Uses a spectrum really written to disk, since the popup opens the file named by the point's
// label. The pointer route is tested right at its distance limit, the list route at its size
// limit.
TEST_F(ToolObjectViewer, PointSpectraByPointerAndBySelection) {
    const std::string path = viewer_test::write_1d(dir_.file("pt"), 1024, 400.0, 4000.0, 10.0, {{5.0, 1.0e6}});
    ASSERT_FALSE(path.empty());
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        auto request = tool_test_request(w, 1);
        request->point_labels = {path};
        ViewerObject* o = create_tool_object(request.get());
        ASSERT_NE(o, nullptr);
        o->rect = GrRect{0, 0, 500, 400};
        fit_data_set_rect(o);
        PointDisplay* d = stat_plot_record(o, 0);
        ASSERT_NE(d, nullptr);
        stat_plot_state(o, 0)[2] = 4;  // marker size: squared distance up to 40
        // The layout has to run after the rectangle was changed, because the pointer places below
        // are built from px and py.
        point_display_layout(d);
        const int count = s->object_count;
        // 6 right and 3 up: 45 is too far.
        PointPopupContext far{o, {d->px[0] + 6, d->py[0] - 3}};
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        load_point_spectrum_cmd(nullptr, w, &far);
        EXPECT_TRUE(box_with("Move closer to a spectrum (point)"));
        EXPECT_EQ(s->object_count, count);
        // 6 right and 2 up: 40 loads the point's spectrum.
        PointPopupContext near{o, {d->px[0] + 6, d->py[0] - 2}};
        load_point_spectrum_cmd(nullptr, w, &near);
        ASSERT_EQ(s->object_count, count + 1);
        // The loaded spectrum is a new object at the end of the list, as the input mode is still
        // new.
        EXPECT_EQ(s->objects[count]->kind, kKind1D);

        // 300 points offer at most 256; a cancelled list loads nothing.
        auto many = tool_test_request(w, 300);
        ViewerObject* m = create_tool_object(many.get());
        ASSERT_NE(m, nullptr);
        PointPopupContext all{m, {0, 0}};
        std::string title;
        plat::script_push(plat::step_run([&](const plat::ScriptContext& c) { title = c.title; }));
        plat::script_push(plat::step_click("Cancel"));
        const int before = s->object_count;
        // The 300 labels name files that do not exist. Cancelling must return before any of them
        // is opened, so no further answer is queued.
        select_point_spectra_cmd(nullptr, w, &all);
        EXPECT_EQ(title, "select up to 256 spectra");
        EXPECT_EQ(s->object_count, before);
    });
}

TEST_F(ToolObjectViewer, ScaledColumnInformationText) {
    std::string text;
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        TransferData t;
        t.values = {1, 2, 3};
        // Nothing but the values is set here; the column command accepts a transfer whose title
        // and other fields have their defaults.
        ASSERT_EQ(StatDspColumn(w, t), 1);
        ViewerObject* o = s->objects[s->object_count - 1].get();
        // Set by hand to get the scaling note, which small values would not cause. The 3 is
        // printed one line higher as the exponent of the 10, so the note stands for a factor of
        // 1000.
        column_plot_data(o)->header.NC_proc = 3;
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        generic_data_info_text(f, o, 0);
        std::rewind(f);
        char buffer[2048] = {};
        // The length comes from fread, so the text does not depend on a closing zero. It is stored
        // outside the lambda and compared after the window is closed; the statistics there show
        // the mean 2 of the unscaled values 1, 2, 3.
        text.assign(buffer, std::fread(buffer, 1, sizeof buffer - 1, f));
        std::fclose(f);
    });
    // The 3 stands in column 57, above the end of the attention line's "10".
    EXPECT_EQ(text.rfind("\n" + std::string(56, ' ') + "3\nAttention: Data was scaled for display by a factor of 10\n", 0),
              0u)
        << text;
    // Then the column statistics of the values at the 5 % level.
    EXPECT_NE(text.find("10\n\n Statistics of Y\n mean:      2.00000\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" confidence\n level:     5.00%)\n"), std::string::npos) << text;
}

}  // namespace

#include "platform/win_inject.h"
#include "toolkit/w_gr_lib.h"

namespace {

// A null object counts as having no data sets, so the check that uses it reports a wrong number
// instead of crashing.
int popup_test_data_sets_of(const ViewerObject* o) { return o != nullptr ? o->data_set_count : 0; }

// The number of spectra offered is the smallest of the points available, the limit of 256, and the
// room left in the target. With 250 data sets already there, 300 points are offered as up to 6.
TEST_F(ToolObjectViewer, FullTargetLimitsTheSelectionAndChosenPathsLoadTogether) {
    const std::string a = viewer_test::write_1d(dir_.file("pa"), 256, 400.0, 4000.0, 10.0, {{5.0, 1.0e6}});
    const std::string b = viewer_test::write_1d(dir_.file("pb"), 256, 400.0, 4000.0, 10.0, {{3.0, 1.0e6}});
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        // A 1D object that already holds 250 data sets is the target.
        s->input_mode = kInputNew;
        ViewerObject* target = object_for_input_mode(s, kKind1D);
        ASSERT_NE(target, nullptr);
        // The loop starts at 1 because the new object already has its first data set; 249 more
        // make 250.
        for (int i = 1; i < 250; ++i) ASSERT_NE(add_data_set(target, kKind1D), nullptr);
        ASSERT_EQ(target->data_set_count, 250);
        auto many = tool_test_request(w, 300);
        ViewerObject* m = create_tool_object(many.get());
        ASSERT_NE(m, nullptr);
        // Switched after the plot was made, so that the spectra chosen from it go to the existing
        // 1D object and not to a new one.
        s->input_mode = kInputAddSameKind;
        PointPopupContext all{m, {0, 0}};
        std::string title;
        plat::script_push(plat::step_run([&](const plat::ScriptContext& c) { title = c.title; }));
        plat::script_push(plat::step_click("Cancel"));
        select_point_spectra_cmd(nullptr, w, &all);
        EXPECT_EQ(title, "select up to 6 spectra");
        EXPECT_EQ(target->data_set_count, 250);

        // Two chosen points: both paths go to the target in one load.
        auto two = tool_test_request(w, 2);
        two->point_labels = {a, b};
        ViewerObject* p = create_tool_object(two.get());
        ASSERT_NE(p, nullptr);
        PointPopupContext both{p, {0, 0}};
        // Counted after the second plot exists, so an unchanged number later proves that the
        // spectra joined the target and did not become objects of their own.
        const int objects = s->object_count;
        plat::script_push(plat::step_run([&](const plat::ScriptContext& c) { title = c.title; }));
        plat::script_push(plat::step_click_line(0));
        plat::script_push(plat::step_click_line(1, plat::kStateControl));
        plat::script_push(plat::step_click("OK"));
        select_point_spectra_cmd(nullptr, w, &both);
        EXPECT_EQ(title, "select up to 2 spectra");
        EXPECT_EQ(s->object_count, objects);
        ASSERT_EQ(popup_test_data_sets_of(target), 252);
        // The target held 250 data sets, so the new ones get the indexes 250 and 251, in the order
        // of the list.
        EXPECT_STREQ(object_data_header(target, 250)->path, a.c_str());
        EXPECT_STREQ(object_data_header(target, 251)->path, b.c_str());
    });
}

TEST_F(ToolObjectViewer, CorrelationPicksTheSecondPlotWithTheMouse) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        ASSERT_EQ(StatDspColumn(w, column_transfer({1, 2, 3, 4, 6})), 1);
        PointPopupContext first{s->objects[0].get(), {0, 0}};
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        // With a single object there is nothing to pick, so the command stops with a message
        // before it waits for the mouse.
        correlate_columns_cmd(nullptr, w, &first);
        EXPECT_TRUE(box_with("at least 2 objects must be on screen"));
        EXPECT_EQ(s->object_count, 1);

        ASSERT_EQ(StatDspColumn(w, column_transfer({2, 1, 4, 3, 5})), 1);
        ASSERT_EQ(s->object_count, 2);
        first.object = s->objects[0].get();
        ViewerObject* second = s->objects[1].get();
        // Both objects need a laid-out rectangle, since the click position below is worked out
        // from it.
        ASSERT_NE(first.object->rect.w, 0);
        ASSERT_NE(second->rect.w, 0);
        const plat::Window area = w->drawing_child;
        const int height = plat::client_rect(area).height;
        // Escape ends the pick without a choice.
        plat::inject_key_press(plat::kKeyEscape);
        // The key press is already waiting when the pick starts; without it the command would wait
        // for input. No message and no new object are expected.
        correlate_columns_cmd(nullptr, w, &first);
        EXPECT_EQ(s->object_count, 2);
        // A left click inside the second plot (drawing coordinates run up).
        const int x = second->rect.x + second->rect.w / 2;
        // Window coordinates run down, so the height is needed to turn the y around. With a height
        // of 600, a rectangle at y 100 and 200 high, the middle at 200 becomes window row 400.
        const int y = height - (second->rect.y + second->rect.h / 2);
        // The release comes when the pick waits for it.
        plat::inject_button_at(area, x, y, plat::kButtonLeft, true);
        plat::script_push(plat::step_run(
            [&](const plat::ScriptContext&) { plat::inject_button_at(area, x, y, plat::kButtonLeft, false); }));
        correlate_columns_cmd(nullptr, w, &first);
        ASSERT_EQ(s->object_count, 3);
        ViewerObject* c = s->objects[2].get();
        EXPECT_EQ(c->sub_kind, 0x80000);
        ASSERT_NE(column_plot_data(c), nullptr);
        EXPECT_EQ(column_plot_data(c)->info_2, "graphical correlation of selected distributions");
        // The pick has to give the command state back once it is done, otherwise the window would
        // go on treating clicks as part of it.
        EXPECT_EQ(s->command_state, 0);
    });
}

}  // namespace

namespace {

// Transfers whose arrays do not match in length, and box-whisker columns.
TEST_F(ToolObjectViewer, ColumnTransfersOfUnevenShape) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        // Fewer integers and texts than values: the missing colours 0, labels none.
        TransferData shortened = column_transfer({1, 2, 3});
        // One colour for three values: the given one goes to the first point and the rest are
        // filled with 0, so the arrays of the display keep one entry per point. Labels are filled
        // with empty texts in the same way.
        shortened.integers = {4};
        shortened.info_texts = {std::string("a")};
        shortened.y_origin = -2.5;
        ASSERT_EQ(StatDspColumn(w, shortened), 1);
        PointDisplay* p = stat_plot_record(s->objects[s->object_count - 1].get(), 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->colours, (std::vector<int32_t>{4, 0, 0}));
        EXPECT_EQ(p->labels, (std::vector<std::string>{"a", "", ""}));
        // Links are made just when the transfer names an info correspondence, which this one does
        // not.
        EXPECT_TRUE(p->links.empty());
        EXPECT_EQ(p->origin_y, -2.5);

        // Fewer box-whisker records than values: plain points with their mean band.
        TransferData few = column_transfer({1, 2, 3});
        // A single record cannot be matched to three values, so the records are ignored as a whole
        // and not used for the first point alone.
        few.box_whiskers = {{1, 2, 3, 4, 5, 6, 7}};
        ASSERT_EQ(StatDspColumn(w, few), 1);
        p = stat_plot_record(s->objects[s->object_count - 1].get(), 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->boxes_on, 0);
        EXPECT_EQ(p->mean_on, 1);
        EXPECT_EQ(p->mode, 0);

        // One record per value: a box-whisker plot over the whiskers' range.
        TransferData boxes = column_transfer({3, 4});
        // The fourth and fifth numbers of a record are its lower and upper whisker, so the
        // whiskers here run from 1 to 5 and from 2 to 7.
        boxes.box_whiskers = {{2, 3, 4, 1, 5, 0, 6}, {3, 4, 5, 2, 7, 2, 7}};
        ASSERT_EQ(StatDspColumn(w, boxes), 1);
        ViewerObject* o = s->objects[s->object_count - 1].get();
        p = stat_plot_record(o, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->boxes_on, 1);
        EXPECT_EQ(p->mean_on, 0);
        EXPECT_EQ(p->mode, 1);
        ASSERT_EQ(p->box_values.size(), 2u);
        EXPECT_EQ(p->box_values[1].upper_whisker, 7);
        StatPlotData* bd = column_plot_data(o);
        ASSERT_NE(bd, nullptr);
        EXPECT_STREQ(bd->label, "Box Whisker Plot");
        // The whiskers span 1 to 7, and a fifth of that, 1.2, is added on each side: -0.2 to 8.2,
        // a width of 8.4. The 0 in sixth place of the first record does not widen the range.
        EXPECT_FLOAT_EQ(bd->header.low_edge[0], 8.2f);
        EXPECT_FLOAT_EQ(bd->header.width[0], 8.4f);

        // The info correspondence turns the labels into links.
        TransferData linked = column_transfer({1, 2});
        linked.info_texts = {std::string("data/S12_a/1r"), std::string("data/S7_b/1r")};
        // The correspondence text marks where the link starts in each label: with S, data/S12_a/1r
        // gives S12.
        linked.info_correspondence = "S";
        ASSERT_EQ(StatDspColumn(w, linked), 1);
        p = stat_plot_record(s->objects[s->object_count - 1].get(), 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->links, (std::vector<std::string>{"S12", "S7"}));

        // Values asked for but none sent: no object.
        const int count = s->object_count;
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        // An empty column is refused with a message and the result 0, and the object count must
        // not change.
        EXPECT_EQ(StatDspColumn(w, column_transfer({})), 0);
        EXPECT_TRUE(box_with("can not display loaded data"));
        EXPECT_EQ(s->object_count, count);
    });
}

// A chosen path too long for the loader is refused there, not cut short.
TEST_F(ToolObjectViewer, OverlongPointPathIsRefusedByTheLoader) {
    const std::string a = viewer_test::write_1d(dir_.file("la"), 256, 400.0, 4000.0, 10.0, {{5.0, 1.0e6}});
    ASSERT_FALSE(a.empty());
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        auto request = tool_test_request(w, 1);
        // The added slashes stand after a complete, valid path. A loader that cut the text short
        // could still open the spectrum, and then the unchanged object count below would fail.
        request->point_labels = {a + std::string(300, '/')};
        ViewerObject* o = create_tool_object(request.get());
        ASSERT_NE(o, nullptr);
        PointPopupContext one{o, {0, 0}};
        const int objects = s->object_count;
        plat::script_push(plat::step_click_line(0));
        plat::script_push(plat::step_click("OK"));
        // The first two steps serve the selection list; this one answers the loader's message that
        // follows it.
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        select_point_spectra_cmd(nullptr, w, &one);
        EXPECT_TRUE(box_with("file name is too long"));
        EXPECT_EQ(s->object_count, objects);

        // A display without labels loads nothing and asks nothing.
        auto bare = tool_test_request(w, 2);
        bare->point_labels.clear();
        ViewerObject* b = create_tool_object(bare.get());
        ASSERT_NE(b, nullptr);
        PointPopupContext none{b, {0, 0}};
        // No answers are queued for the calls below. The number of boxes shown so far is kept to
        // prove that neither command opens one.
        const std::size_t boxes = shown().size();
        select_point_spectra_cmd(nullptr, w, &none);
        b->rect = GrRect{0, 0, 500, 400};
        fit_data_set_rect(b);
        stat_plot_state(b, 0)[2] = 10;
        point_display_layout(stat_plot_record(b, 0));
        // The pointer sits exactly on point 0 and the marker size was raised to 10, so distance
        // cannot be the reason that nothing is loaded; the missing label is.
        PointPopupContext at{b, {stat_plot_record(b, 0)->px[0] + b->rect.x, stat_plot_record(b, 0)->py[0] + b->rect.y}};
        load_point_spectrum_cmd(nullptr, w, &at);
        EXPECT_EQ(shown().size(), boxes);
        // The one extra object is the plot without labels, made after the count was taken.
        EXPECT_EQ(s->object_count, objects + 1);
    });
}

}  // namespace

#include <array>

#include "common/artifacts.h"
#include "platform/png_write.h"
#include "toolkit/l_gr_common.h"

namespace {

// Pixels of a palette colour in an object's picture.
int pixels_of_colour(const ViewerObject* o, int colour) {
    // The palette copy has three bytes per colour in the order red, green, blue, so colour k
    // starts at 3 * k and must be below kPaletteSize.
    std::array<uint8_t, 3 * kPaletteSize> rgb{};
    gr_palette_rgb_copy(rgb);
    const auto k = static_cast<std::size_t>(3 * colour);
    // Packs the bytes as in a pixel: 1, 2, 3 become 0x010203. The comparison below masks a pixel
    // to its low 24 bits so that its top byte has no influence.
    const uint32_t want = (uint32_t{rgb[k]} << 16) | (uint32_t{rgb[k + 1]} << 8) | rgb[k + 2];
    const plat::Surface* pixmap = gr_pixmap_surface(o->bgr_spec);
    // With no picture the result is -1 and not 0, so a check for zero pixels cannot pass just
    // because nothing was drawn.
    if (pixmap == nullptr) return -1;
    int n = 0;
    for (int y = 0; y < pixmap->height; ++y)
        for (int x = 0; x < pixmap->width; ++x) n += (pixmap->get(x, y) & 0xFFFFFF) == want ? 1 : 0;
    return n;
}

// The margins of outer rulers take the drawing area's background, on a 1D
// spectrum and on a statistics plot alike; no violet of colour 30.
TEST_F(ToolObjectViewer, OuterRulerMarginsTakeTheBackground) {
    const std::string path = viewer_test::write_demo(dir_.path());
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        load(w, {path});
        ASSERT_EQ(s->object_count, 1);
        auto request = tool_test_request(w, 5);
        // These two options give the plot axes mode 2 when it is made. The loaded spectrum gets
        // the same mode directly below, and both are then drawn by one redraw.
        request->display_options[0] = 2;
        request->display_options[1] = 5;
        ASSERT_NE(create_tool_object(request.get()), nullptr);
        s->objects[0]->axes_mode = 2;
        redraw_viewer(nullptr, w, nullptr);
        for (int k = 0; k < 2; ++k) {
            const ViewerObject* o = s->objects[static_cast<std::size_t>(k)].get();
            if (const plat::Surface* pixmap = gr_pixmap_surface(o->bgr_spec))
                plat::png_write(*pixmap, vexa_test::artifact_path(dir_, "outer_rulers_" + std::to_string(k) + ".png"));
            EXPECT_EQ(o->axes_mode, 2);
            EXPECT_EQ(pixels_of_colour(o, 30), 0) << k;
            // The check for colour 30 alone would also pass on a wrongly filled margin; a good
            // number of background pixels is expected as well.
            EXPECT_GT(pixels_of_colour(o, gr_background_colour()), 100) << k;
        }
    });
}

}  // namespace

#include "display/window_lib.h"
#include "viewer/model/transfer_data.h"

namespace {

// The drawing calls of the point displays in one redraw.
struct BoxDrawCall {
    // One of move, line, text or marker. For a marker the text field holds the number of the
    // colour in force when it was drawn.
    std::string op;
    int x = 0, y = 0;
    std::string text;
};
std::vector<BoxDrawCall> g_box_calls;
// The colour set last by the point drawing. The recording lambdas capture nothing, so the colour
// and the list of calls have to be globals.
int g_box_colour = -1;
// The entries are matched by position, so their order must follow the declaration of PointDrawOps.
// The sizes are fixed numbers, which makes text places predictable: the test further down counts 6
// pixels per character.
const PointDrawOps kBoxRecordOps = {
    [](int c) { g_box_colour = c; },
    [](int) {},
    [](int) {},
    [](int x, int y) { g_box_calls.push_back({"move", x, y, ""}); },
    [](int x, int y) { g_box_calls.push_back({"line", x, y, ""}); },
    [](const char* t, int x, int y) { g_box_calls.push_back({"text", x, y, t}); },
    [](int, int, int, int) {},
    [](int, int x, int y, int) { g_box_calls.push_back({"marker", x, y, std::to_string(g_box_colour)}); },
    [] { return 6; },
    [] { return 12; },
    [] { return 1; },
    [] { return 2; },
    [] { return 4; },
};

// The statistics tool's pass over three buckets (medians 2, 5, 8 + shift),
// for group id of pass `pass` of `passes` (no group words when passes is 0).
TransferData box_pass(int pass, int passes, int32_t id, double shift,
                      std::vector<std::string> buckets = {"3.5000 ppm", "2.0000 ppm", "1.2500 ppm"}) {
    TransferData t = column_transfer({2 + shift, 5 + shift, 8 + shift});
    t.title = "variable statistics";
    for (const std::string& b : buckets) t.info_texts.emplace_back(b);
    // The order is lower quartile, median, upper quartile, lower and upper whisker, then two outer
    // values. A median of 2 gives 1, 2, 3, 0, 4, -1, 5.
    for (double m : t.values) t.box_whiskers.push_back({m - 1, m, m + 1, m - 2, m + 2, m - 3, m + 3});
    if (passes > 0) {
        transfer_set_group_pass(&t, {pass, passes, id});
        // The colour follows the group id, so group 7 is drawn in 27 and group 3 in 23, which lets
        // a test tell the boxes of the two groups apart.
        t.integers.assign(3, 20 + id);
    }
    return t;
}

// The rulers' texts of one redraw with their places.
std::vector<BoxDrawCall> g_ruler_calls;
// Both text operations are recorded alike and the other drawing is dropped, as the tests look just
// at where the numbers of the rulers stand.
const ScaleDrawOps kRulerRecordOps = {
    [](int, int) {},
    [](int, int) {},
    [](const char* t, int x, int y) { g_ruler_calls.push_back({"text", x, y, t}); },
    [](const char* t, int x, int y) { g_ruler_calls.push_back({"text", x, y, t}); },
    [](int, int, int, int) {},
    [](int) {},
    [] { return 6; },
    [] { return 12; },
};

// What one redraw of the window drew through the point displays (and the
// rulers' texts into g_ruler_calls).
std::vector<BoxDrawCall> record_redraw(ShellRecord* w) {
    g_box_calls.clear();
    g_ruler_calls.clear();
    point_display_set_draw_ops(&kBoxRecordOps);
    // The rulers' former operations are handed back here and put in again after the redraw, and
    // the point displays return to their own with a null pointer. Later redraws then draw real
    // pictures again.
    const ScaleDrawOps before = scale_set_draw_ops(kOutputScreen, kRulerRecordOps);
    shell_viewer_state(w)->layout_valid = 0;  // every object drawn again, not copied
    redraw_viewer(nullptr, w, nullptr);
    scale_set_draw_ops(kOutputScreen, before);
    point_display_set_draw_ops(nullptr);
    // Returns a copy, so a result stays as it was when the next redraw clears the global list.
    return g_box_calls;
}

// The x of each drawn box: the vertical whisker line from the lower to the
// upper whisker at the box's centre, sorted left to right.
std::vector<int> drawn_box_centres(const std::vector<BoxDrawCall>& calls, const PointDisplay& p) {
    std::vector<int> centres;
    // The display must come from the same redraw as the calls, since its box pixels are compared
    // with them. A box whose whisker line was not drawn is left out, so a short result shows a
    // missing box.
    for (std::size_t k = 0; k < p.box_pixels.size(); ++k) {
        const PointBoxPixels& b = p.box_pixels[k];
        for (std::size_t i = 0; i + 1 < calls.size(); ++i)
            if (calls[i].op == "move" && calls[i + 1].op == "line" && calls[i].x == calls[i + 1].x &&
                calls[i].x == p.px[k] && calls[i].y == b.y[3] && calls[i + 1].y == b.y[4]) {
                centres.push_back(calls[i].x);
                // Stops at the first match, so a box counts once even if its line was drawn twice.
                break;
            }
    }
    std::sort(centres.begin(), centres.end());
    return centres;
}

// Two group passes of three buckets make one plot of six boxes: each
// group's box beside the other's at its bucket's place, group 1 left, the
// x axis labelled with the buckets' ppm values in place of its ruler,
// each group in its colour.
TEST_F(ToolObjectViewer, BoxWhiskerGroupsSitSideBySideOverTheirBuckets) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        testing::internal::CaptureStdout();
        ASSERT_EQ(StatDspColumn(w, box_pass(1, 2, 7, 0)), 1);
        // Taken as a copy before the second pass, which changes what the window shows.
        const GrRect alone = s->objects[0]->rect;
        ASSERT_EQ(StatDspColumn(w, box_pass(2, 2, 3, 0.5)), 1);
        // The mode asks for new objects, yet the second pass of the series joins the first one's
        // plot.
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        // The joined plot takes the whole place of the first one.
        EXPECT_EQ(o->rect.x, alone.x);
        EXPECT_EQ(o->rect.w, alone.w);
        EXPECT_EQ(o->rect.h, alone.h);
        PointDisplay* p = stat_plot_record(o, 0);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->npoints, 6);
        EXPECT_EQ(p->box_values[3].median, 2.5);  // the second group after the first
        // Bucket i at x = i, the groups a half apart.
        const std::vector<double> x = {-0.25, 0.75, 1.75, 0.25, 1.25, 2.25};
        ASSERT_EQ(p->x.size(), 6u);
        for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(p->x[i], x[i], 1e-9) << i;
        // The x range counts buckets and not boxes: three buckets give -0.5 to 2.5 although the
        // plot now has six points.
        EXPECT_FLOAT_EQ(column_plot_data(o)->header.low_edge[1], 2.5f);
        EXPECT_FLOAT_EQ(column_plot_data(o)->header.width[1], 3.0f);
        // The order follows the passes and not the ids: group 7 came as pass 1, so its 27 stands
        // before the 23 of group 3.
        EXPECT_EQ(p->colours, (std::vector<int32_t>{27, 27, 27, 23, 23, 23}));
        EXPECT_EQ(p->labels[4], "2.0000 ppm, group 3");

        const std::vector<BoxDrawCall> calls = record_redraw(w);
        const std::vector<int> centres = drawn_box_centres(calls, *p);
        ASSERT_EQ(centres.size(), 6u) << testing::PrintToString(p->px);
        // The centres are sorted, so two boxes drawn at the same place would be neighbours in the
        // list and be found here.
        EXPECT_EQ(std::adjacent_find(centres.begin(), centres.end()), centres.end());
        // The buckets in their order; group 1's box left of group 2's; no
        // box runs into its neighbour.
        for (int k : {0, 1, 2}) EXPECT_LT(p->px[k], p->px[k + 3]) << k;
        // The second group's box of one bucket still lies left of the first group's box of the
        // next bucket.
        EXPECT_LT(p->px[3], p->px[1]);
        EXPECT_LT(p->px[4], p->px[2]);
        std::vector<std::pair<int, int>> spans;
        for (const PointBoxPixels& b : p->box_pixels) spans.emplace_back(b.left, b.right);
        std::sort(spans.begin(), spans.end());
        // Sorted by their left edges, each box must end strictly before the next one begins.
        for (std::size_t k = 1; k < spans.size(); ++k) EXPECT_LT(spans[k - 1].second, spans[k].first) << k;
        // Each bucket's value centred over its two boxes.
        std::vector<std::string> texts;
        for (const BoxDrawCall& c : calls)
            if (c.op == "text") {
                texts.push_back(c.text);
                const int bucket = c.text == "3.5000" ? 0 : c.text == "2.0000" ? 1 : 2;
                const int middle = (p->px[bucket] + p->px[bucket + 3]) / 2;
                // The recorded x is the left end of the text. Six characters of 6 pixels are 36
                // wide, so the middle lies 18 further right; one pixel of tolerance covers the
                // integer halving.
                EXPECT_NEAR(c.x + static_cast<int>(c.text.size()) * 6 / 2, middle, 1) << c.text;
            }
        EXPECT_EQ(texts, (std::vector<std::string>{"3.5000", "2.0000", "1.2500"}));
        // Only the y ruler's numbers: all in one column along the edge.
        ASSERT_FALSE(g_ruler_calls.empty());
        const auto [left, right] = std::minmax_element(g_ruler_calls.begin(), g_ruler_calls.end(),
                                                       [](const BoxDrawCall& a, const BoxDrawCall& b) { return a.x < b.x; });
        // Numbers of different length in one column may start up to six characters apart. An x
        // ruler's numbers would be spread over the whole plot and exceed that.
        EXPECT_LE(right->x - left->x, 6 * 6) << left->text << " " << right->text;
        // The median markers in the groups' colours.
        std::vector<std::string> marker_colours;
        for (const BoxDrawCall& c : calls)
            if (c.op == "marker") marker_colours.push_back(c.text);
        EXPECT_EQ(std::count(marker_colours.begin(), marker_colours.end(), "27"), 3) << testing::PrintToString(marker_colours);
        EXPECT_EQ(std::count(marker_colours.begin(), marker_colours.end(), "23"), 3);
        // The picture, to look at.
        s->layout_valid = 0;
        redraw_viewer(nullptr, w, nullptr);
        if (const plat::Surface* pixmap = gr_pixmap_surface(o->bgr_spec))
            plat::png_write(*pixmap, vexa_test::artifact_path(dir_, "box_whisker_groups.png"));
        // A plain column keeps both rulers.
        ASSERT_EQ(remove_object(s, o), 0);
        ASSERT_EQ(StatDspColumn(w, column_transfer({1, 2, 3, 4})), 1);
        record_redraw(w);
        const auto [l, r] = std::minmax_element(g_ruler_calls.begin(), g_ruler_calls.end(),
                                                [](const BoxDrawCall& a, const BoxDrawCall& b) { return a.x < b.x; });
        ASSERT_NE(l, g_ruler_calls.end());
        // Here the numbers must be spread out, which also proves that the narrow limit above can
        // tell a missing x ruler from a present one.
        EXPECT_GT(r->x - l->x, 6 * 6);
        (void)testing::internal::GetCapturedStdout();
    });
}

// Which transfers join the plot before and where their boxes sit.
TEST_F(ToolObjectViewer, BoxWhiskerPassesJoinOnlyTheirSeries) {
    struct Case {
        const char* name;
        std::vector<TransferData> passes;
        // A box sits at its bucket's index plus (pass - (passes + 1) / 2) / passes. Pass 1 of 2
        // gives -0.25, pass 2 gives 0.25; passes 1 and 3 of 3 give -1/3 and 1/3, and the middle
        // stays free for pass 2.
        std::vector<std::vector<double>> x;  // of each object made
    };
    // A pass joins when the number of groups and the bucket texts agree and its pass number comes
    // later. The refused cases change one of these each, such as 1.0000 ppm in place of 1.2500
    // ppm.
    const std::vector<Case> cases = {
        {"one pass over all spectra: the buckets' positions",
         {box_pass(0, 0, 0, 0)},
         {{0, 1, 2}}},
        {"a missing middle pass leaves its place free",
         {box_pass(1, 3, 4, 0), box_pass(3, 3, 9, 0)},
         {{-1.0 / 3, 2.0 / 3, 5.0 / 3, 1.0 / 3, 4.0 / 3, 7.0 / 3}}},
        {"a later pass without the first one alone",
         {box_pass(2, 2, 3, 0)},
         {{0.25, 1.25, 2.25}}},
        {"a new first pass starts a new plot",
         {box_pass(1, 2, 3, 0), box_pass(1, 2, 3, 0)},
         {{-0.25, 0.75, 1.75}, {-0.25, 0.75, 1.75}}},
        {"other buckets start a new plot",
         {box_pass(1, 2, 3, 0), box_pass(2, 2, 4, 0, {"3.5000 ppm", "2.0000 ppm", "1.0000 ppm"})},
         {{-0.25, 0.75, 1.75}, {0.25, 1.25, 2.25}}},
        {"another number of groups starts a new plot",
         {box_pass(1, 2, 3, 0), box_pass(2, 3, 4, 0)},
         {{-0.25, 0.75, 1.75}, {0, 1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        with_viewer([&](ShellRecord* w) {
            ViewerState* s = shell_viewer_state(w);
            s->input_mode = kInputNew;
            testing::internal::CaptureStdout();
            for (const TransferData& t : c.passes) ASSERT_EQ(StatDspColumn(w, t), 1);
            (void)testing::internal::GetCapturedStdout();
            // The outer lists of x stand for the objects expected, so this check has to hold
            // before they are used as indexes below.
            ASSERT_EQ(s->object_count, static_cast<int>(c.x.size()));
            for (std::size_t k = 0; k < c.x.size(); ++k) {
                const PointDisplay* p = stat_plot_record(s->objects[k].get(), 0);
                ASSERT_NE(p, nullptr);
                ASSERT_EQ(p->x.size(), c.x[k].size()) << k;
                for (std::size_t i = 0; i < p->x.size(); ++i) EXPECT_NEAR(p->x[i], c.x[k][i], 1e-9) << k << " " << i;
            }
        });
    }
}

// A plot the user closed between two passes is not brought back; the
// following pass makes its own plot.
TEST_F(ToolObjectViewer, BoxWhiskerPassAfterThePlotWasClosed) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        testing::internal::CaptureStdout();
        ASSERT_EQ(StatDspColumn(w, box_pass(1, 2, 1, 0)), 1);
        ASSERT_EQ(remove_object(s, s->objects[0].get()), 0);
        // This column takes index 0 in the list, where the closed plot was. A series remembered by
        // position alone would wrongly join it.
        ASSERT_EQ(StatDspColumn(w, column_transfer({1, 2, 3})), 1);  // a plain column in between
        ASSERT_EQ(StatDspColumn(w, box_pass(2, 2, 2, 0)), 1);
        (void)testing::internal::GetCapturedStdout();
        ASSERT_EQ(s->object_count, 2);
        const PointDisplay* p = stat_plot_record(s->objects[1].get(), 0);
        ASSERT_NE(p, nullptr);
        // Three points and not six: the closed first pass left nothing behind in the new plot.
        EXPECT_EQ(p->npoints, 3);
    });
}

// A group pass is stored as four argument words: the tag BOX_GROUP, the pass, the number of passes
// and the id. Ids may be negative, as -4 must come back unchanged.
TEST(TransferGroupPass, WordsOfAPass) {
    TransferData t;
    transfer_set_group_pass(&t, {2, 3, -4});
    EXPECT_EQ(t.argument_count, 4);
    const std::optional<TransferGroupPass> g = transfer_group_pass(t);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->pass, 2);
    EXPECT_EQ(g->passes, 3);
    EXPECT_EQ(g->id, -4);
    struct Bad {
        const char* name;
        std::vector<std::string> words;
    };
    // Passes count from 1 up to their total, the total has an upper limit, and a number must fill
    // its whole word, so 1x is refused. An id that does not fit 32 bits gives no result instead of
    // a wrapped value.
    for (const Bad& b : std::vector<Bad>{{"no words", {}},
                                         {"pass 0", {"BOX_GROUP", "0", "2", "1"}},
                                         {"pass after the last", {"BOX_GROUP", "3", "2", "1"}},
                                         {"not a number", {"BOX_GROUP", "1x", "2", "1"}},
                                         {"too many groups", {"BOX_GROUP", "1", "100000", "1"}},
                                         {"id out of range", {"BOX_GROUP", "1", "2", "99999999999"}},
                                         {"another first word", {"OBJECTS", "1", "2", "1"}},
                                         {"three words", {"BOX_GROUP", "1", "2"}}}) {
        TransferData u;
        for (std::size_t i = 0; i < b.words.size(); ++i) u.arguments[i] = b.words[i];
        u.argument_count = static_cast<int32_t>(b.words.size());
        EXPECT_FALSE(transfer_group_pass(u).has_value()) << b.name;
    }
}

}  // namespace
