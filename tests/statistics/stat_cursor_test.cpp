// The statistics plot cursor: read-outs of the point or bucket under the
// pointer, linked crosshairs and bucket boxes in the other objects of the
// window, the popup of a right click, and the end when the pointer leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/shared_records.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "forms/sbase_fixture.h"
#include "data/vuvod_records.h"
#include "display/graph_lib.h"
#include "display/window_lib.h"
#include "forms/forms_fixture.h"
#include "statistics/StatCursor.h"
#include "statistics/StatLoadingSearch.h"
#include "statistics/StatMassSearch.h"
#include "statistics/StatPlotFiles.h"
#include "toolkit/settings_store.h"
#include "vuvod/vuvod_search.h"
#include "vuvod/vuvod_select.h"
#include "vuvod/vuvod_reg.h"
#include "forms/form_services.h"
#include "patterns/pattern.h"
#include "platform/ctl_button.h"
#include "statistics/StatObject.h"
#include "statistics/StatViewer.h"
#include "statistics/stat_display_request.h"
#include "stat_test_plots.h"
#include "viewer/Viewer_layout.h"
#include "viewer/Viewer_tools.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

// An NMR 1D table of five buckets 0.1 ppm wide centred at 1.05 .. 1.45 ppm.
std::unique_ptr<BucketTable> nmr_table() {
    auto t = std::make_unique<BucketTable>();
    t->b = std::make_unique<BucketParams>();
    t->b->dataType = 64;
    t->b->dimension = 1;
    t->b->unitCode1 = 4;
    t->nSpectra = t->nUsedSpectra = 5;
    t->nBuckets = t->nUsedBuckets = 5;
    t->descriptors.resize(5);
    t->usedBucketIndex = {0, 1, 2, 3, 4, 5};
    for (int k = 0; k < 5; ++k) {
        double* v = t->descriptors[static_cast<std::size_t>(k)].values;
        v[0] = 1.05 + 0.1 * k;
        v[1] = v[0] + 0.05;
        v[2] = v[0] - 0.05;
    }
    return t;
}

class StatCursorTest : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        s().input_mode = kInputNew;
        stat_ = stat_object_new();
        stat_->bt = nmr_table();
        s().stat_current = stat_.get();
        ToolWindowServices t = tool_window_services();
        t.create_external_object = create_external_object;
        saved_ = install_tool_window_services(t);
        boxes().clear();
        const MessageOutput out{[](const char* t) { boxes().push_back(t ? t : ""); }, nullptr,
                                [](const char* t) { message_line_text() = t ? t : ""; }};
        message_output_set(&out);
    }
    static std::vector<std::string>& boxes() {
        static std::vector<std::string> texts;
        return texts;
    }
    bool box_shown(const std::string& text) const {
        return std::find(boxes().begin(), boxes().end(), text) != boxes().end();
    }
    void TearDown() override {
        install_tool_window_services(saved_);
        s().stat_current = nullptr;
        MouseWindowTest::TearDown();
    }
    ViewerObject* plot(GrRect rect, int sub_kind, StatPlotRequest r = {}) {
        return stat_test::five_point_plot(rec_, rect, sub_kind, std::move(r));
    }
    // A loadings plot of the NMR table: parents at the bucket centres.
    ViewerObject* loadings(GrRect rect) {
        StatPlotRequest r;
        for (int k = 0; k < 5; ++k) r.parent_x.push_back(1.05 + 0.1 * k);
        r.parent_y.assign(5, 0.0);
        r.x_unit = 4;
        return plot(rect, 8, std::move(r));
    }
    // Point k of a plot in window pixels (y up).
    static std::pair<int, int> point(ViewerObject* o, int k) {
        const PointDisplay* d = stat_plot_record(o, 0);
        return {d->px[static_cast<std::size_t>(k)] + o->rect.x, d->py[static_cast<std::size_t>(k)] + o->rect.y};
    }
    // Whether the pixel (x, y up) of the snapshot is not white.
    bool dark(const plat::Surface& shot, int x, int y) const {
        const int row = height_ - 1 - y;
        if (!shot.contains(x, row)) return false;
        return (shot.pixels[static_cast<std::size_t>(row) * shot.width + x] & 0xFFFFFF) != 0xFFFFFF;
    }
    // Moves the pointer just left of (or below) the object's plot
    // rectangle, inside the drawing area.
    void leave(ViewerObject* o) {
        const GrRect* r = object_data_rect(o, 0);
        const std::pair<int, int> around[] = {{r->x - 1, r->y + r->h / 2},
                                              {r->x + r->w / 2, r->y - 1},
                                              {r->x + r->w + 2, r->y + r->h / 2},
                                              {r->x + r->w / 2, r->y + r->h + 2}};
        for (const auto& [x, y] : around)
            if (x >= 0 && y >= 0 && x < kAreaWidth && y < height_) {
                plat::inject_mouse_move_at(area_, x, height_ - y);
                return;
            }
    }
    // Runs the cursor: the pointer goes to (x, y), look runs on what is
    // shown, then the pointer leaves the object.
    void run_at(ViewerObject* current, int x, int y, const std::function<void()>& look) {
        select_object_ptr(&s(), current);
        gr_warp_pointer(x, y);
        move(x, y);
        queue([this, look, current](const plat::ScriptContext&) {
            look();
            leave(current);
        });
        stat_plot_command(rec_);
    }
    std::unique_ptr<statObject> stat_;
    ToolWindowServices saved_;
};

TEST_F(StatCursorTest, ScoresReadOutLinksTheSameSpectrumInSpectraPlotsOnly) {
    ViewerObject* scores = plot(GrRect{40, 40, 420, 260}, 2);
    ViewerObject* influence = plot(GrRect{520, 40, 420, 260}, 16);
    ViewerObject* load = loadings(GrRect{40, 320, 420, 260});
    ASSERT_TRUE(scores && influence && load);
    const auto [x, y] = point(scores, 3);
    const auto [ix, iy] = point(influence, 3);
    const auto [lx, ly] = point(load, 3);
    const GrRect* irect = object_data_rect(influence, 0);
    const GrRect* lrect = object_data_rect(load, 0);
    std::string during, prompt;
    bool influence_line = false, loadings_line = false;
    int state_during = 0;
    run_at(scores, x, y, [&] {
        const plat::Surface picture = shot();
        during = stat_cursor_readout();
        prompt = message_line_text();
        state_during = s().command_state;
        // The vertical linked crosshair through the influence plot's point 3
        // (between the markers), none in the loadings plot.
        influence_line = dark(picture, ix, irect->y + irect->h / 2 + 37) && dark(picture, ix, iy - 40);
        loadings_line = dark(picture, lx, lrect->y + 8) && dark(picture, lx, ly - 40);
    });
    EXPECT_EQ(during, "s3");
    EXPECT_NE(prompt.find("click left at items to get spectra"), std::string::npos) << prompt;
    EXPECT_EQ(state_during, kCommandInteractive2);
    EXPECT_TRUE(influence_line);
    EXPECT_FALSE(loadings_line);
    // Out of the object: ended, the read-out kept, everything given back.
    EXPECT_EQ(stat_cursor_readout(), "s3");
    EXPECT_EQ(s().command_state, 0);
    EXPECT_EQ(message_line_text(), "");
    EXPECT_EQ(stat_plot_context().object, scores);
    EXPECT_EQ(stat_plot_context().table, stat_->bt.get());
}

TEST_F(StatCursorTest, NoPointUnderThePointerGivesAnEmptyReadOut) {
    ViewerObject* scores = plot(GrRect{40, 40, 420, 260}, 2);
    ASSERT_NE(scores, nullptr);
    const auto [x0, y0] = point(scores, 0);
    const auto [x4, y4] = point(scores, 4);
    std::string first;
    // Over point 0, then half-way to point 4 (no point there).
    select_object_ptr(&s(), scores);
    gr_warp_pointer(x0, y0);
    move(x0, y0);
    queue([&](const plat::ScriptContext&) {
        first = stat_cursor_readout();
        plat::inject_mouse_move_at(area_, (x0 + x4) / 2 + 7, height_ - (y0 + y4) / 2 - 60);
    });
    queue([&](const plat::ScriptContext&) { leave(scores); });
    stat_plot_command(rec_);
    EXPECT_EQ(first, "s0");
    EXPECT_EQ(stat_cursor_readout(), "");
}

TEST_F(StatCursorTest, ExplainedVarianceReadOutAndAClickWithoutCallback) {
    StatPlotRequest r;
    r.x_axis_code = 16384;
    r.y_axis_code = 32768;
    r.unit_code = 2;
    r.parent_x = {0, 1, 2, 3, 4};
    r.parent_y = {40, 70, 87.5, 95, 100};
    ViewerObject* variance = plot(GrRect{40, 40, 600, 400}, 1, std::move(r));
    ASSERT_NE(variance, nullptr);
    const auto [x, y] = point(variance, 2);
    std::string readout;
    int state_after_click = 0;
    select_object_ptr(&s(), variance);
    gr_warp_pointer(x, y);
    move(x, y);
    press(x, y);
    release(x, y);
    queue([&](const plat::ScriptContext&) {
        readout = stat_cursor_readout();
        state_after_click = s().command_state;
        leave(variance);
    });
    stat_plot_command(rec_);
    EXPECT_EQ(readout, "3 PC, 87.50 %");
    EXPECT_EQ(state_after_click, kCommandInteractive2);  // the click did not end it
}

TEST_F(StatCursorTest, ALoadingsBucketMarksItsPpmAndBoxInA1DSpectrum) {
    ViewerObject* spectrum = add(kKind1D, 1, GrRect{40, 330, 900, 250});
    trace_1d(spectrum, 0, 1000, 1, 1000);
    ViewerObject* load = loadings(GrRect{40, 40, 420, 260});
    ASSERT_NE(load, nullptr);
    redraw_viewer(nullptr, rec_, nullptr);
    DataSetGeometry g;
    ASSERT_TRUE(object_data_geometry(spectrum, 0, &g));
    int32_t bx = 0, zero = 0, width = 0;
    ASSERT_EQ(value_to_pixel(g.header, &g.region, 2, g.rect.x, g.fx, 1.35f, &bx), 0);
    value_to_pixel(g.header, &g.region, 2, g.rect.x, g.fx, 0.0f, &zero);
    value_to_pixel(g.header, &g.region, 2, g.rect.x, g.fx, 0.1f, &width);
    width = std::abs(width - zero);
    ASSERT_GT(width, 3);
    const auto [x, y] = point(load, 3);
    std::string readout;
    bool line = false;
    int edges = 0, above = 0;
    // The fixture's spectrum is not drawn: a white ground shows the marks.
    gr_set_colour(gr_background_colour());
    gr_fill_rect(g.rect.x, g.rect.y, g.rect.x + g.rect.w, g.rect.y + g.rect.h);
    const plat::Surface before = shot();
    const auto changed = [&](const plat::Surface& now, int px, int py) {
        const int row = height_ - 1 - py;
        if (!now.contains(px, row)) return false;
        const std::size_t k = static_cast<std::size_t>(row) * now.width + px;
        return now.pixels[k] != before.pixels[k];
    };
    run_at(load, x, y, [&] {
        const plat::Surface picture = shot();
        readout = stat_cursor_readout();
        line = changed(picture, bx, g.rect.y + g.rect.h / 2);
        // A row inside the box (centred on the lower edge, a fifth high):
        // its two sides besides the crosshair; nothing above the box.
        const int inside_row = g.rect.y + g.rect.h / 20;
        const int outside_row = g.rect.y + g.rect.h / 5;
        for (int px = bx - width; px <= bx + width; ++px) {
            if (px == bx) continue;
            edges += changed(picture, px, inside_row) ? 1 : 0;
            above += changed(picture, px, outside_row) ? 1 : 0;
        }
    });
    EXPECT_EQ(readout, "bucket: 1.40 - 1.30 ppm");
    EXPECT_TRUE(line);
    EXPECT_GE(edges, 2);
    EXPECT_EQ(above, 0);
}

TEST_F(StatCursorTest, ARightClickOnALoadingOpensTheLoadingsPopup) {
    ViewerObject* load = loadings(GrRect{40, 40, 600, 400});
    ASSERT_NE(load, nullptr);
    const auto [x, y] = point(load, 2);
    select_object_ptr(&s(), load);
    gr_warp_pointer(x, y);
    move(x, y);
    press(x, y, plat::kButtonRight);
    std::vector<std::string>* labels = expect_popup();
    stat_plot_command(rec_);
    ASSERT_FALSE(labels->empty());
    EXPECT_EQ(labels->back(), "correlation between variables");
    EXPECT_EQ(s().command_state, 0);
    EXPECT_EQ(stat_plot_context().object, load);
}

// A left drag in a 2D plot zooms it and the cursor runs on in the zoomed
// plot.
TEST_F(StatCursorTest, ADragZoomsAndRestartsTheCursor) {
    ViewerObject* scores = plot(GrRect{40, 40, 600, 400}, 2);
    ASSERT_NE(scores, nullptr);
    const Region before = *object_data_region(scores, 0);
    const auto [x0, y0] = point(scores, 1);
    const auto [x3, y3] = point(scores, 3);
    select_object_ptr(&s(), scores);
    gr_warp_pointer(x0 - 10, y0 - 10);
    move(x0 - 10, y0 - 10);
    std::vector<std::pair<int, int>> path;
    for (int k = 1; k <= 8; ++k) path.emplace_back(x0 - 10 + k * (x3 - x0 + 20) / 8, y0 - 10 + k * (y3 - y0 + 20) / 8);
    drag(x0 - 10, y0 - 10, path);
    int state_after = 0;
    std::string readout;
    queue([&](const plat::ScriptContext&) {
        state_after = s().command_state;
        const auto [x, y] = point(scores, 2);
        plat::inject_mouse_move_at(area_, x, height_ - y);
    });
    queue([&](const plat::ScriptContext&) {
        readout = stat_cursor_readout();
        leave(scores);
    });
    stat_plot_command(rec_);
    const Region after = *object_data_region(scores, 0);
    EXPECT_GT(after.first_col, before.first_col);
    EXPECT_LT(after.last_col, before.last_col);
    EXPECT_EQ(state_after, kCommandInteractive2);  // the cursor again, not the zoom
    EXPECT_EQ(readout, "s2");
    EXPECT_EQ(s().command_state, 0);
}

// A window full of objects (the viewer holds 256, the cursor links as
// many): the 255 spectra after the loadings plot all follow it.
TEST_F(StatCursorTest, AFullWindowLinksEveryObject) {
    ViewerObject* load = loadings(GrRect{40, 40, 420, 260});
    ASSERT_NE(load, nullptr);
    std::vector<ViewerObject*> spectra;
    for (int k = 0; k < kMaxObjects - 1; ++k) {
        ViewerObject* o = add(kKind1D, 1, GrRect{40 + (k % 15) * 60, 320 + (k / 15) * 16, 58, 15});
        ASSERT_NE(o, nullptr);
        trace_1d(o, 0, 100, 1, 100);
        spectra.push_back(o);
    }
    ASSERT_EQ(s().object_count, kMaxObjects);
    gr_set_colour(gr_background_colour());
    gr_fill_rect(40, 320, 40 + 15 * 60, 320 + 17 * 16);
    // The vertical crosshair at 1.35 ppm through the middle of a spectrum.
    const auto crossed = [&](const plat::Surface& picture, ViewerObject* o) {
        DataSetGeometry g;
        int32_t bx = 0;
        if (!object_data_geometry(o, 0, &g) || value_to_pixel(g.header, &g.region, 2, g.rect.x, g.fx, 1.35f, &bx) != 0)
            return false;
        return dark(picture, bx, g.rect.y + g.rect.h / 2);
    };
    const auto [x, y] = point(load, 3);
    bool first = false, last = false;
    run_at(load, x, y, [&] {
        const plat::Surface picture = shot();
        first = crossed(picture, spectra.front());
        last = crossed(picture, spectra.back());
    });
    EXPECT_EQ(stat_cursor_readout(), "bucket: 1.40 - 1.30 ppm");
    EXPECT_TRUE(first);
    EXPECT_TRUE(last);
}

// Right clicks pressed and released before the loop looks: the cursor
// opens the loadings popup, the bucket picking ends.
TEST_F(StatCursorTest, AQuickRightClickIsNotLost) {
    ViewerObject* load = loadings(GrRect{40, 40, 600, 400});
    ASSERT_NE(load, nullptr);
    const auto [x, y] = point(load, 2);
    const auto quick_right = [this](int px, int py) {
        queue([this, px, py](const plat::ScriptContext&) {
            plat::inject_button_at(area_, px, height_ - py, plat::kButtonRight, true);
            plat::inject_button_at(area_, px, height_ - py, plat::kButtonRight, false);
        });
    };
    select_object_ptr(&s(), load);
    gr_warp_pointer(x, y);
    move(x, y);
    quick_right(x, y);
    std::vector<std::string>* labels = expect_popup();
    stat_plot_command(rec_);
    ASSERT_FALSE(labels->empty());
    EXPECT_EQ(labels->back(), "correlation between variables");
    EXPECT_EQ(s().command_state, 0);
    // A right click away from every point is used up there: reaching a
    // point afterwards opens nothing (a menu would find no step).
    const auto [x0, y0] = point(load, 0);
    const auto [x1, y1] = point(load, 1);
    const int ex = (x0 + x1) / 2, ey = (y0 + y1) / 2;
    select_object_ptr(&s(), load);
    gr_warp_pointer(ex, ey);
    move(ex, ey);
    press(ex, ey, plat::kButtonRight);
    release(ex, ey, plat::kButtonRight);
    move(x, y);
    queue([&](const plat::ScriptContext&) { leave(load); });
    stat_plot_command(rec_);
    EXPECT_EQ(s().command_state, 0);
    // The picking: one bucket picked, then the quick right click.
    move(x1, y1);
    press(x1, y1);
    release(x1, y1);
    quick_right(5, 5);
    stat_pick_buckets(rec_, "click left to select a bucket, right to exit");
    EXPECT_EQ(stat_picked_points(load), (std::vector<int>{1}));
    EXPECT_EQ(message_line_text(), "");
}

TEST_F(StatCursorTest, NothingStartsWhileTheCommandStateIsHeld) {
    ViewerObject* scores = plot(GrRect{40, 40, 420, 260}, 2);
    ASSERT_NE(scores, nullptr);
    // Another interactive mode holds it (a busy command would allow it).
    ASSERT_EQ(begin_command(rec_, kCommandInteractive2, 0), 1);
    const auto [x, y] = point(scores, 1);
    gr_warp_pointer(x, y);
    stat_plot_command(rec_);
    EXPECT_FALSE(boxes().empty());  // the refusal
    EXPECT_EQ(s().command_state, kCommandInteractive2);
    end_command(rec_);
}

TEST_F(StatCursorTest, ASavedPlotLoadsBackAsTheSamePlot) {
    ViewerObject* scores = plot(GrRect{40, 40, 420, 260}, 2);
    ASSERT_NE(scores, nullptr);
    // Through the menu entries and the plot-folder form.
    const std::string folder = dir_.file("plots/scores");
    plat::script_push({forms_test::set_text(0, folder), plat::step_click("OK")});
    stat_save_plot(nullptr, rec_, nullptr);
    EXPECT_TRUE(std::filesystem::exists(folder + "/pdsp_file.pdsp"));
    const int before = s().object_count;
    plat::script_push({forms_test::set_text(0, folder), plat::step_click("OK")});
    stat_load_plot(nullptr, rec_, nullptr);
    ASSERT_EQ(s().object_count, before + 1);
    ViewerObject* loaded = s().objects[static_cast<std::size_t>(before)].get();
    EXPECT_EQ(loaded->sub_kind, 2);
    const PointDisplay* a = stat_plot_record(scores, 0);
    const PointDisplay* b = stat_plot_record(loaded, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->npoints, 5);
    EXPECT_EQ(b->x, a->x);
    EXPECT_EQ(b->y, a->y);
    EXPECT_EQ(b->labels, a->labels);
    EXPECT_EQ(b->mode, 0);
    const auto* data = dynamic_cast<const StatPlotData*>(loaded->data_sets[0].record.get());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->point_callback, stat_loaded_plot_point_cb);
    // Without a statistics plot as current object: the message, no form.
    s().current = nullptr;
    stat_save_plot(nullptr, rec_, nullptr);
    EXPECT_TRUE(box_shown("First left click to scores or influence plot"));
}

// A loaded loadings plot takes the workspace's display options and is
// linked to the current table: the cursor reads out its buckets and links
// the 1D spectrum of the window as on a freshly made plot.
TEST_F(StatCursorTest, ASavedLoadingsPlotLoadsBackLinkedToTheTable) {
    ViewerObject* fresh = loadings(GrRect{520, 40, 420, 260});
    ASSERT_NE(fresh, nullptr);
    select_object_ptr(&s(), fresh);
    const std::string folder = dir_.file("plots/loadings");
    ASSERT_EQ(stat_save_plot_to(rec_, folder.c_str()), 0);
    StatDisplayOptions& options = stat_->displayOptions;
    options.symbolRadius = 8;
    options.showSolidBalls = 1;
    options.unitAnnotationBits = 1;
    ViewerObject* loaded = stat_load_plot_from(rec_, folder.c_str());
    ASSERT_NE(loaded, nullptr);
    const PointDisplay* d = stat_plot_record(loaded, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(loaded->sub_kind, 8);
    EXPECT_EQ(d->x_unit, 4);
    EXPECT_EQ(d->state[2], 8);
    EXPECT_EQ(d->state[5], 1);
    EXPECT_EQ(d->state[6] & 3, 1);
    // The load laid the window out again: back to the fixture's places.
    for (auto [o, r] : {std::pair{loaded, GrRect{40, 40, 420, 260}}, std::pair{fresh, GrRect{520, 40, 420, 260}}}) {
        o->rect = r;
        fit_data_set_rect(o);
    }
    ViewerObject* spectrum = add(kKind1D, 1, GrRect{40, 330, 900, 250});
    trace_1d(spectrum, 0, 1000, 1, 1000);
    draw_object(rec_, kAllObjects);
    DataSetGeometry g;
    ASSERT_TRUE(object_data_geometry(spectrum, 0, &g));
    int32_t bx = 0;
    ASSERT_EQ(value_to_pixel(g.header, &g.region, 2, g.rect.x, g.fx, 1.35f, &bx), 0);
    gr_set_colour(gr_background_colour());
    gr_fill_rect(g.rect.x, g.rect.y, g.rect.x + g.rect.w, g.rect.y + g.rect.h);
    const auto [x, y] = point(loaded, 3);
    std::string readout;
    bool line = false;
    run_at(loaded, x, y, [&] {
        readout = stat_cursor_readout();
        line = dark(shot(), bx, g.rect.y + g.rect.h / 2);
    });
    EXPECT_EQ(readout, "bucket: 1.40 - 1.30 ppm");
    EXPECT_TRUE(line);
    // No current table, or a table of other buckets: not linked.
    s().stat_current = nullptr;
    ViewerObject* alone = stat_load_plot_from(rec_, folder.c_str());
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(stat_plot_record(alone, 0)->x_unit, 0);
    s().stat_current = stat_.get();
    stat_->bt->nUsedBuckets = 4;
    EXPECT_EQ(stat_link_plot_to_table(loaded, stat_->bt.get()), 0);
}

TEST_F(StatCursorTest, PickedLoadingsGiveTheCorrelationTable) {
    ViewerObject* load = loadings(GrRect{40, 40, 600, 400});
    ASSERT_NE(load, nullptr);
    // Three spectra: bucket 2 is twice bucket 1, bucket 4 is zero.
    BucketTable& t = *stat_->bt;
    t.nSpectra = 3;
    t.data.assign(5 * 4, 0.0);
    for (int i = 1; i <= 3; ++i) {
        t.data[static_cast<std::size_t>(0 * 4 + i)] = i;
        t.data[static_cast<std::size_t>(1 * 4 + i)] = 2 * i;
        t.data[static_cast<std::size_t>(2 * 4 + i)] = 4 - i;
    }
    const auto click = [&](int k) {
        const auto [x, y] = point(load, k);
        move(x, y);
        press(x, y);
        release(x, y);
    };
    // Points 0, 1 and 3 picked, 2 picked twice (back off); the right
    // button ends the picking.
    select_object_ptr(&s(), load);
    for (int k : {0, 2, 1, 2, 3}) click(k);
    press(5, 5, plat::kButtonRight);
    plat::script_push(plat::step_close());  // the text window of the table
    stat_variable_correlation(nullptr, rec_, nullptr);
    EXPECT_EQ(stat_picked_points(load), (std::vector<int>{0, 1, 3}));
    char path[1024];
    ASSERT_EQ(session_file_path(path, sizeof path, "variable_correlation.txt"), 0);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text,
              "         1.05  1.15  1.35 \n"
              "--------------------------\n"
              " 1.05 |  1.00  1.00  0.00 \n"
              " 1.15 |  1.00  1.00  0.00 \n"
              " 1.35 |  0.00  0.00  0.00 \n");
    EXPECT_EQ(s().command_state, 0);
    // One pick is not enough.
    release(5, 5, plat::kButtonRight);
    click(1);
    press(5, 5, plat::kButtonRight);
    stat_variable_correlation(nullptr, rec_, nullptr);
    EXPECT_TRUE(box_shown("at least 2 loadings must be selected"));
}

TEST_F(StatCursorTest, ActiveBucketsExportAsAPattern) {
    ViewerObject* load = loadings(GrRect{40, 40, 600, 400});
    ASSERT_NE(load, nullptr);
    select_object_ptr(&s(), load);
    const std::string file = dir_.file("buckets.pat");
    // Cancelled at the first question: nothing written.
    plat::script_push(plat::step_click("Cancel"));
    stat_buckets_as_pattern(nullptr, rec_, nullptr);
    // "Export all active buckets", not displayed.
    plat::script_push({plat::step_click("Export all active buckets"), plat::step_click("OK")});
    plat::script_push({forms_test::check([](DialogRecord* d) { plat::button_check_set(d->controls[0], false); }),
                       forms_test::set_text(1, "active"), forms_test::set_text(2, file), plat::step_click("OK")});
    EXPECT_FALSE(std::filesystem::exists(file));
    stat_buckets_as_pattern(nullptr, rec_, nullptr);
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("active"), std::string::npos) << text;
    // Every bucket excluded: no pattern.
    stat_->bt->nUsedBuckets = 0;
    plat::script_push({plat::step_click("Export all active buckets"), plat::step_click("OK")});
    stat_buckets_as_pattern(nullptr, rec_, nullptr);
    EXPECT_TRUE(box_shown("unable to create pattern from bucket table"));
}

// "Select individual buckets": the buckets picked in the plot become the
// pattern's items, also when the table has more buckets in use than the
// plot has points.
TEST_F(StatCursorTest, PickedBucketsExportAsAPattern) {
    ViewerObject* load = loadings(GrRect{40, 40, 600, 400});
    ASSERT_NE(load, nullptr);
    select_object_ptr(&s(), load);
    const std::string file = dir_.file("picked.pat");
    const auto export_picked = [&](const char* name) {
        plat::script_push({plat::step_click("Select individual buckets"), plat::step_click("OK")});
        for (int k : {1, 3}) {
            const auto [x, y] = point(load, k);
            move(x, y);
            press(x, y);
            release(x, y);
        }
        press(5, 5, plat::kButtonRight);
        release(5, 5, plat::kButtonRight);
        plat::script_push({forms_test::check([](DialogRecord* d) { plat::button_check_set(d->controls[0], false); }),
                           forms_test::set_text(1, name), forms_test::set_text(2, file), plat::step_click("OK")});
        stat_buckets_as_pattern(nullptr, rec_, nullptr);
    };
    // The w2 ranges of the items of pattern name in the file.
    const auto ranges = [&](const char* name) {
        std::vector<std::pair<float, float>> out;
        std::FILE* f = std::fopen(file.c_str(), "r");
        if (f == nullptr) return out;
        std::vector<PatternPtr> patterns;
        bool complete = false;
        pattern_read_every(&patterns, f, &complete);
        std::fclose(f);
        for (const PatternPtr& p : patterns)
            if (std::string(p->name) == name)
                for (int i = 0; i < p->count; ++i) out.emplace_back(p->items[i].w2_high, p->items[i].w2_low);
        return out;
    };
    const std::vector<std::pair<float, float>> picked{{1.20f, 1.10f}, {1.40f, 1.30f}};
    export_picked("picked");
    EXPECT_EQ(stat_picked_points(load), (std::vector<int>{1, 3}));
    EXPECT_EQ(ranges("picked"), picked);
    // Two more buckets in use than the plot shows: only the picked ones.
    BucketTable& t = *stat_->bt;
    t.nBuckets = t.nUsedBuckets = 7;
    t.usedBucketIndex = {0, 1, 2, 3, 4, 5, 6, 7};
    t.descriptors.resize(7);
    for (int k = 5; k < 7; ++k) {
        double* v = t.descriptors[static_cast<std::size_t>(k)].values;
        v[0] = 1.05 + 0.1 * k;
        v[1] = v[0] + 0.05;
        v[2] = v[0] - 0.05;
    }
    export_picked("stale");
    EXPECT_EQ(ranges("stale"), picked);
}

TEST_F(StatCursorTest, LoadingsPickedOnA1DTraceFlipTheirFlags) {
    // A 1D loading plot of the five buckets.
    StatPlotRequest r;
    r.window = rec_;
    r.title = "loading";
    r.description = "PC1";
    r.object_kind = kKindLoading;
    r.sub_kind = 8;
    r.x_min = 1.5;
    r.x_max = 1.0;
    r.point_count = 5;
    r.y_values = {0.1, -0.4, 0.8, 0.2, -0.1};
    auto request = stat_display_request_new(std::move(r));
    ViewerObject* trace = create_tool_object(request.get());
    ASSERT_NE(trace, nullptr);
    redraw_viewer(nullptr, rec_, nullptr);
    DataSetGeometry g;
    ASSERT_TRUE(object_data_geometry(trace, 0, &g));
    const auto click_point = [&](int p) {
        int32_t px = 0;
        point_to_pixel(&g.region, &g.rect, kAlongX, p, &px);
        const int y = g.rect.y + g.rect.h / 2;
        move(px, y);
        press(px, y);
        release(px, y);
    };
    select_object_ptr(&s(), trace);
    for (int p : {1, 4, 3, 4}) click_point(p);
    press(5, 5, plat::kButtonRight);
    std::vector<int> flags(5, 1);
    stat_pick_loadings_1d(rec_, flags, "click left mouse button at loadings");
    EXPECT_EQ(flags, (std::vector<int>{1, 0, 1, 0, 0}));
    EXPECT_EQ(message_line_text(), "");
}

TEST_F(StatCursorTest, NoSearchResultsBeforeAnySearch) {
    stat_bucket_search_results(nullptr, rec_, nullptr);
    EXPECT_TRUE(box_shown("No search results available"));
}

TEST(StatBucketRegions, WidenedCappedAndSplitAtTheOverlap) {
    std::unique_ptr<BucketTable> t = nmr_table();
    // 70 picks of the five buckets: 64 regions, in pick order.
    std::vector<int> picked;
    for (int k = 0; k < 70; ++k) picked.push_back(k % 5);
    EXPECT_EQ(stat_bucket_regions(*t, picked, 0.0).size(), 64u);
    // Widened by the radius, bounds in descriptor order.
    std::vector<VuvodSearchRegion> r = stat_bucket_regions(*t, {2, 1}, 0.02);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NEAR(r[0].from_ppm, 1.32, 1e-6);
    EXPECT_NEAR(r[0].to_ppm, 1.18, 1e-6);
    EXPECT_NEAR(r[1].from_ppm, 1.22, 1e-6);
    // Overlapping neighbours move to the middle of the overlap; the last
    // region is compared with nothing.
    r = {{1.32f, 1.18f, {0, 0}}, {1.22f, 1.08f, {0, 0}}, {0.90f, 0.80f, {0, 0}}};
    stat_split_overlapping_regions(r);
    EXPECT_NEAR(r[0].to_ppm, 1.20, 1e-6);
    EXPECT_NEAR(r[1].from_ppm, 1.20, 1e-6);
    EXPECT_NEAR(r[1].to_ppm, 1.08, 1e-6);
    EXPECT_NEAR(r[2].from_ppm, 0.90, 1e-6);
    EXPECT_NEAR(r[2].to_ppm, 0.80, 1e-6);
}

TEST(StatMassSearch, IonMassesAndFormulaAnnotations) {
    EXPECT_NEAR(stat_ion_mass(1, 180.0634), 179.0561, 5e-5);
    EXPECT_NEAR(stat_ion_mass(0, 180.0634), 181.0707, 5e-5);
    EXPECT_EQ(stat_ion_mass(2, 180.0634), 180.0634);
    // Two formulas of one mass: "first;second".
    std::string a;
    stat_annotation_add(a, "C6H12O6");
    stat_annotation_add(a, "C7H16O5");
    EXPECT_EQ(a, "C6H12O6;C7H16O5");
    // A formula that would reach 80 characters: the ";" only.
    std::string full(70, 'C');
    stat_annotation_add(full, "C6H12O6");
    EXPECT_EQ(full, std::string(70, 'C') + ";");
    std::string fits(68, 'C');
    stat_annotation_add(fits, "H2O6");
    EXPECT_EQ(fits, std::string(68, 'C') + ";H2O6");
    // Marks of a mass search are cleared with their colours.
    PointDisplay d;
    d.selection_flags = {0x2000, 0x1000 | 0x2000, 0};
    d.selection_colours = {5, 6, 7};
    stat_clear_mass_marks(&d);
    EXPECT_EQ(d.selection_flags, (std::vector<int32_t>{0, 0x1000, 0}));
    EXPECT_EQ(d.selection_colours, (std::vector<int32_t>{0, 0, 7}));
}

TEST_F(StatCursorTest, MassCommandsWithoutABucketOrResults) {
    // No statistics plot under the last pointer position: no mass.
    double mass = 1, rt1 = 1, rt2 = 1;
    EXPECT_EQ(stat_mass_at_cursor(rec_, &mass, &rt1, &rt2), -1);
    EXPECT_EQ(mass, 0.0);
    stat_search_current_mass(nullptr, rec_, nullptr);
    EXPECT_TRUE(box_shown("No mass (bucket) found close to cursor"));
    EXPECT_EQ(s().command_state, 0);
    stat_mass_search_results(nullptr, rec_, nullptr);
    EXPECT_TRUE(box_shown("No search results available"));
}

// The file field of a form, -1 without one.
int file_field_of(const DialogRecord* d) {
    for (std::size_t i = 0; i < d->field_table.size(); ++i)
        if (d->field_table[i].type == kDialogFileSave) return static_cast<int>(i);
    return -1;
}

// A search for several masses over a base of 130 compounds of one mass:
// every result is written, the first 128 can be loaded; a search that
// finds nothing leaves no results to load.
TEST_F(StatCursorTest, SomeMassesWriteEveryResultAndKeep128) {
    const std::string base = dir_.file("base");
    std::string info;
    for (int k = 0; k < 130; ++k) {
        char name[8];
        std::snprintf(name, sizeof name, "c%03d", k);
        dir_.write("base/ref/" + std::string(name) + "/" + name + ".mol", "x\n");
        CompoundInfoRecord r{};
        std::memcpy(r.tag, kCompoundInfoTag, sizeof kCompoundInfoTag);
        r.count = 130;
        std::snprintf(r.name, sizeof r.name, "%s", name);
        std::snprintf(r.formula, sizeof r.formula, "C6H12O6");
        r.mass = 180.0634;
        info.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    dir_.write("base/vuvod.compound.info", info);
    forms_test::register_sbases(dir_, {base});
    // The spectra-base list of the base form.
    const FormDataServices saved = form_data_services();
    FormDataServices forms = saved;
    forms.vuvod_selection_load = vuvod_selection_load;
    forms.vuvod_selection_save = vuvod_selection_save;
    forms.vuvod_reg_list_sbases = vuvod_reg_list_sbases;
    form_data_services_register(forms);
    StatPlotRequest r;
    r.parent_x = {100.0, 181.0707, 300.0, 400.0, 500.0};  // [M+H]+ of 180.0634 at point 1
    r.parent_y.assign(5, 0.0);
    r.x_unit = 64;
    ViewerObject* load = plot(GrRect{40, 40, 600, 400}, 8, std::move(r));
    ASSERT_NE(load, nullptr);
    select_object_ptr(&s(), load);
    PointDisplay* d = stat_plot_record(load, 0);
    d->selection_flags[1] = 0x1000;
    const std::string file = dir_.file("results/masses.txt");  // its folder is made
    std::string preset;
    plat::script_push({plat::step_click(base.c_str()), plat::step_click("OK"),  // the base
                       plat::step_click("OK"),                                  // the mass-search settings
                       plat::step_click("Use marked loadings"), plat::step_click("OK"),
                       forms_test::check([&](DialogRecord* f) {
                           ASSERT_GE(file_field_of(f), 0);
                           preset = forms_test::text_of(f, file_field_of(f));
                           ButtonTextSet(f->controls[static_cast<std::size_t>(file_field_of(f))], file.c_str());
                       }),
                       plat::step_click("OK"), plat::step_close()});
    stat_search_some_masses(nullptr, rec_, nullptr);
    EXPECT_EQ(preset, "some_mass_search.txt");
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const auto count = [&](const std::string& part) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
    };
    EXPECT_EQ(count("Mass search for 181.07070"), 1);
    EXPECT_EQ(count(" 180.0634 C6H12O6"), 130);
    EXPECT_EQ(count("c129 "), 1);
    EXPECT_EQ(d->selection_flags[1] & 0x2000, 0x2000);
    EXPECT_LT(d->second_labels[1].size(), 80u);
    EXPECT_EQ(s().command_state, 0);
    int offered = 0;
    plat::script_push({plat::step_run([&](const plat::ScriptContext& c) {
                           offered = plat::list_count(plat::window_child_by_id(c.window, 100));
                       }),
                       plat::step_click("Cancel")});
    stat_mass_search_results(nullptr, rec_, nullptr);
    EXPECT_EQ(offered, 128);
    // Nothing at 100 m/z: "no molecules found", no results left.
    d->selection_flags[1] = 0;
    d->selection_flags[0] = 0x1000;
    plat::script_push({plat::step_click("Use marked loadings"), plat::step_click("OK"), plat::step_click("OK"),
                       plat::step_answer(plat::BoxResult::Yes), plat::step_close()});
    stat_search_some_masses(nullptr, rec_, nullptr);
    std::ifstream again(file);
    const std::string text((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("no molecules found"), std::string::npos) << text;
    stat_mass_search_results(nullptr, rec_, nullptr);
    EXPECT_TRUE(box_shown("No search results available"));
    form_data_services_register(saved);
}

// The bucket read-outs by the plot's units and the table.
TEST(StatBucketReadout, TextsByUnitsAndTable) {
    auto t = std::make_unique<BucketTable>();
    t->b = std::make_unique<BucketParams>();
    t->descriptors.resize(5);
    t->usedBucketIndex = {0, 1, 2, 3, 4, 5};
    double* v = t->descriptors[4].values;
    v[0] = 180.0634;
    v[1] = 180.0;
    v[2] = 180.1;
    v[3] = 3.25;
    v[4] = 3.0;
    v[5] = 3.5;
    PointPick pick;
    pick.index = 4;
    pick.parent_x = 180.0634;
    pick.parent_y = 3.25;
    struct Case {
        int dimension, format, x_unit, y_unit, flags;
        const char* text;
    };
    const Case cases[] = {
        {2, 0x2000, 64, 128, 0, "bucket:5, 3.2500 min, 180.06340 m/z"},
        {2, 0, 64, 128, 0, "bucket: 180.00 - 180.10 m/z, 3.00 - 3.50 min"},
        {2, 0, 4, 4, 0, "bucket: 180.00 - 180.10 ppm, 3.00 - 3.50 ppm"},
        {2, 0, 64, 128, 0x4000, "bucket: 3.25, 180.06"},
        {1, 0, 64, 0, 0x4000, "bucket: 180.06"},
        {1, 0, 4, 0, 0, "bucket: 180.00 - 180.10 ppm"},
        {1, 0, 64, 0, 0, "bucket: 180.00000 - 180.10000 m/z"},
        {1, 0, 128, 0, 0, "bucket: 180.00 - 180.10 min"},
        {1, 0, 4, 128, 0, "bucket: 180.00 - 180.10 ppm"},
        {2, 0, 4, 128, 0, ""},
    };
    for (const Case& c : cases) {
        t->b->dimension = c.dimension;
        t->b->format = c.format;
        PointDisplay d;
        d.x_unit = c.x_unit;
        d.y_unit = c.y_unit;
        d.word_5 = c.flags;
        EXPECT_EQ(stat_bucket_readout(t.get(), &d, pick), c.text) << c.x_unit << " " << c.format;
    }
    // One mass for the whole bucket.
    v[2] = v[1];
    PointDisplay d;
    d.x_unit = 64;
    t->b->dimension = 1;
    EXPECT_EQ(stat_bucket_readout(t.get(), &d, pick), "bucket: 180.00000 m/z");
    // No units: the axis read-outs; nothing picked: nothing.
    d.x_unit = 0;
    d.x_axis_code = 0;
    pick.x_axis_code = 4096;
    pick.y_axis_code = 2;
    EXPECT_EQ(stat_bucket_readout(t.get(), &d, pick), "5, 3");
    pick.index = -1;
    EXPECT_EQ(stat_bucket_readout(t.get(), &d, pick), "");
}

TEST(StatAxisReadout, TextsByQuantityCode) {
    EXPECT_EQ(stat_axis_readout(2, 7.9, 0, ""), "7");
    EXPECT_EQ(stat_axis_readout(1024, -2.5, 0, "scan"), "-2 scan");
    EXPECT_EQ(stat_axis_readout(8192, 0, 4, nullptr), "5");
    EXPECT_EQ(stat_axis_readout(16384, 0, 2, ""), "3 PC");
    EXPECT_EQ(stat_axis_readout(16384, 0, 2, "PC"), "3 PC");
    EXPECT_EQ(stat_axis_readout(32768, 12.345, 0, ""), "12.35 %");
    EXPECT_EQ(stat_axis_readout(32768, 12.345, 0, "var"), "12.35 var");
    EXPECT_EQ(stat_axis_readout(4, 1.0, 0, "x"), "");
}

}  // namespace
