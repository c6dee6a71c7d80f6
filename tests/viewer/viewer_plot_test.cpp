// Plot, print and copy of a viewer window: devices, placement of the
// objects on the plot, legend lines, the window's plot parameters and the
// failure paths.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <filesystem>
#include <string>
#include <vector>

#include "common/emf_test_reader.h"
#include "data/peak_records.h"
#include "data/plot_params.h"
#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "display/window_lib.h"
#include "platform/clipboard.h"
#include "platform/metafile_writer.h"
#include "platform/print_setup.h"
#include "platform/script_queue.h"
#include "patterns/pattern.h"
#include "toolkit/WButtons.h"
#include "toolkit/WDialog.h"
#include "toolkit/WMenu.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer_menu.h"
#include "viewer/Viewer_menu_internal.h"
#include "viewer/model/Viewer_overlay.h"
#include "viewer/Viewer_plot.h"
#include "viewer/Viewer_window.h"
#include "viewer/viewer_test_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs a tool of the system with its arguments; false when it is missing
// or fails.
bool plot_test_run_tool(const std::string& tool, std::vector<std::string> args) {
    if (::access(tool.c_str(), X_OK) != 0) return false;
    args.insert(args.begin(), tool);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
using vexa_test::EmfFile;
using vexa_test::EmfRecord;

struct PlotTextAt {
    int x = 0, y = 0;  // plot coordinates, y up
    std::string text;
};

// Texts of a metafile with their reference points turned back to y up.
std::vector<PlotTextAt> plot_test_texts(const EmfFile& f, int page_h) {
    std::vector<PlotTextAt> out;
    for (const EmfRecord* r : f.of_type(plat::kEmrExtTextOutW))
        out.push_back({r->i32(36), page_h - r->i32(40), r->utf16(76, r->u32(44))});
    return out;
}

// Points of the MOVETOEX and LINETO records, y up.
std::vector<std::pair<int, int>> plot_test_points(const EmfFile& f, int page_h) {
    std::vector<std::pair<int, int>> out;
    for (const EmfRecord& r : f.records)
        if (r.type == plat::kEmrMoveToEx || r.type == plat::kEmrLineTo) out.push_back({r.i32(8), page_h - r.i32(12)});
    return out;
}

bool plot_params_same(const PlotParams& a, const PlotParams& b) {
    return a.x_offset == b.x_offset && a.y_offset == b.y_offset && a.plot_width == b.plot_width &&
           a.plot_height == b.plot_height && std::memcmp(a.layout_a, b.layout_a, sizeof a.layout_a) == 0 &&
           a.version == b.version && std::memcmp(a.layout_b, b.layout_b, sizeof a.layout_b) == 0 &&
           std::memcmp(a.layout_c, b.layout_c, sizeof a.layout_c) == 0 &&
           std::memcmp(a.partial_plots, b.partial_plots, sizeof a.partial_plots) == 0 &&
           std::memcmp(a.units, b.units, sizeof a.units) == 0 &&
           std::memcmp(a.layout_d, b.layout_d, sizeof a.layout_d) == 0 &&
           std::memcmp(a.factors, b.factors, sizeof a.factors) == 0 &&
           std::memcmp(a.values, b.values, sizeof a.values) == 0 && a.font_type == b.font_type &&
           std::memcmp(a.font_style, b.font_style, sizeof a.font_style) == 0 && a.font_size == b.font_size &&
           a.line_width == b.line_width && a.orientation == b.orientation &&
           std::memcmp(a.options, b.options, sizeof a.options) == 0 &&
           std::memcmp(a.text, b.text, sizeof a.text) == 0 && std::memcmp(a.title, b.title, sizeof a.title) == 0 &&
           a.extra == b.extra && a.status_text == b.status_text && a.output == b.output && a.frame == b.frame;
}

// A window's plot parameters unlike any default.
PlotParams plot_test_marked_params() {
    PlotParams p{};
    p.x_offset = 3;
    p.y_offset = 4;
    p.plot_width = 5;
    p.plot_height = 6;
    p.font_type = 2;
    p.font_size = 0.7f;
    p.orientation = 'l';
    std::memset(p.options, 'y', sizeof p.options);
    std::snprintf(p.title, sizeof p.title, "kept");
    p.output = 1;
    return p;
}

// What the after-draw hook saw: calls and the window's parameters then.
// Only calls made while the plot device is open count (a form's redraw of
// the window calls the hook too).
int g_plot_hook_calls = 0;
int g_plot_hook_page_h = 0;
PlotParams g_plot_hook_params{};
void plot_test_hook(ShellRecord* w) {
    if (!plot_device().dc) return;
    ++g_plot_hook_calls;
    g_plot_hook_params = shell_viewer_state(w)->plot_params;
    g_plot_hook_page_h = plot_device().page_height;
}

class PlotTest : public viewer_test::LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        old_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
        geometry_ = g_draw_geometry;
        g_plot_hook_calls = 0;
        plat::clipboard_store_clear();
    }
    void TearDown() override {
        plot_end_document();
        plot_device() = PlotDevice{};
        g_draw_geometry = geometry_;
        plat::clipboard_store_clear();
        fs::current_path(old_cwd_);
        LoaderTest::TearDown();
    }
    // Two 1D objects side by side on a drawing area of 800 x 600.
    static void two_objects(ShellRecord* w, const std::string& path) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        load(w, {path, path});
        ASSERT_EQ(s->object_count, 2);
        redraw_viewer(nullptr, w, nullptr);
        g_draw_geometry.inner_width = 800;
        g_draw_geometry.inner_height = 600;
        s->objects[0]->data_sets[0].rect = GrRect{0, 0, 400, 300};
        s->objects[1]->data_sets[0].rect = GrRect{400, 0, 400, 300};
        set_viewer_draw_hooks(w, nullptr, plot_test_hook);
    }
    static EmfFile read_emf(const std::string& path) {
        EmfFile f = vexa_test::emf_parse(vexa_test::read_bytes(path));
        EXPECT_EQ(f.error, "") << path;
        return f;
    }
    fs::path old_cwd_;
    DrawGeometry geometry_{};
};

// The objects plot at their screen places: two objects side by side give
// two plots side by side, each trace inside its plot rectangle. (The
// clipboard picture, whose opening shows no form: a form's redraw lays the
// window out again.)
TEST_F(PlotTest, ObjectsPlotAtTheirScreenPlaces) {
    const std::string path = viewer_test::write_demo(dir_.path());
    std::vector<uint8_t> all, second;
    with_viewer([&](ShellRecord* w) {
        two_objects(w, path);
        ASSERT_EQ(viewer_plot(w, kAllObjects, kPlotToClipboard), 0);
        all = plat::clipboard_store_get("image/x-emf");
        ASSERT_EQ(viewer_plot(w, 1, kPlotToClipboard), 0);
        second = plat::clipboard_store_get("image/x-emf");
        set_viewer_draw_hooks(w, nullptr, nullptr);
    });
    const int H = g_plot_hook_page_h;
    ASSERT_GT(H, 0);
    for (const auto* bytes : {&all, &second}) {
        const EmfFile f = vexa_test::emf_parse(*bytes);
        ASSERT_EQ(f.error, "");
        int left = 0, right = 0;
        for (auto [x, y] : plot_test_points(f, H)) {
            if (x < 760) {
                ++left;
                EXPECT_TRUE(x >= 10 && y >= 10 && y <= 760) << x << "," << y;
            } else {
                ++right;
                EXPECT_TRUE(x <= 1510 && y >= 10 && y <= 760) << x << "," << y;
            }
        }
        EXPECT_GT(right, 100);
        if (bytes == &all) EXPECT_GT(left, 100);
        else EXPECT_EQ(left, 0);
    }
}

// The metafile name form offers "vexa.emf" first and then the stored name;
// the plot parameters of the plot are the picture's and the window's come
// back unchanged, as does the trace's scale.
TEST_F(PlotTest, MetafileNameAndTheWindowsParameters) {
    const std::string path = viewer_test::write_demo(dir_.path());
    with_viewer([&](ShellRecord* w) {
        two_objects(w, path);
        ViewerState* s = shell_viewer_state(w);
        g_draw_geometry.font_size_class = 1;
        const PlotParams before = plot_test_marked_params();
        s->plot_params = before;
        const float scale = object_1d_data(s->objects[0].get(), 0)->scale;
        plat::script_push(plat::step_click("OK"));
        ASSERT_EQ(viewer_plot(w, kAllObjects, kPlotToMetafileFile), 0);
        EXPECT_TRUE(plot_params_same(s->plot_params, before));
        const float after = object_1d_data(s->objects[0].get(), 0)->scale;
        EXPECT_EQ(std::memcmp(&scale, &after, sizeof scale), 0);
        // The hook once, while the picture's parameters were in place.
        EXPECT_EQ(g_plot_hook_calls, 1);
        const PlotParams& p = g_plot_hook_params;
        EXPECT_EQ(p.x_offset, 10);
        EXPECT_EQ(p.plot_width, 1500);
        EXPECT_EQ(p.options[kScaleFirstRuler], 'i');
        EXPECT_EQ(p.options[kScaleRowProjection], 'n');
        EXPECT_EQ(p.options[kScaleHeaderBlock], 'n');
        EXPECT_EQ(p.partial_plots[0], 1);
        EXPECT_EQ(p.orientation, 'p');
        EXPECT_EQ(p.title[0], '\0');
        char stored[64] = {};
        ASSERT_EQ(settings_load(kMetafileNameKey, "%s", stored), 0);
        EXPECT_STREQ(stored, "vexa.emf");
        const EmfFile f = read_emf("vexa.emf");
        bool courier = false;
        for (const EmfRecord* r : f.of_type(plat::kEmrExtCreateFontIndirectW))
            courier = courier || (r->utf16(40, 32) == "Courier New" && r->i32(12) == 59);
        EXPECT_TRUE(courier);
        EXPECT_GT(plot_test_points(f, g_plot_hook_page_h).size(), 200u);

        // The stored name is offered next.
        ASSERT_EQ(settings_save(kMetafileNameKey, "%s", "second.emf"), 0);
        plat::script_push(plat::step_click("OK"));
        ASSERT_EQ(viewer_plot(w, 1, kPlotToMetafileFile), 0);
        EXPECT_TRUE(plot_params_same(s->plot_params, before));
        EXPECT_EQ(g_plot_hook_calls, 2);
        EXPECT_EQ(read_emf("second.emf").error, "");
        set_viewer_draw_hooks(w, nullptr, nullptr);
    });
}

// Plot rectangles of data sets: fractions of the drawing area mapped onto
// the parameters' rectangle; no screen width takes the whole rectangle.
TEST_F(PlotTest, DataSetRectangles) {
    const std::string path = viewer_test::write_demo(dir_.path());
    with_viewer([&](ShellRecord* w) {
        load(w, {path});
        ViewerState* s = shell_viewer_state(w);
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        g_draw_geometry.inner_width = 800;
        g_draw_geometry.inner_height = 600;
        s->plot_params.x_offset = s->plot_params.y_offset = 10;
        s->plot_params.plot_width = s->plot_params.plot_height = 1500;
        s->plot_params.options[kScaleFirstRuler] = 'y';
        s->plot_params.units[0] = 4;
        struct Case {
            GrRect screen, plot;
        };
        for (const Case& c : {Case{{0, 0, 400, 300}, {10, 10, 750, 750}}, Case{{400, 0, 400, 300}, {760, 10, 750, 750}},
                              Case{{0, 0, 399, 599}, {10, 10, 748, 1498}}, Case{{50, 60, 0, 300}, {10, 10, 1500, 1500}}}) {
            o->data_sets[0].rect = c.screen;
            PlotParams out{};
            plot_data_set_rect(w, o, &out, 0);
            EXPECT_EQ(out.x_offset, c.plot.x);
            EXPECT_EQ(out.y_offset, c.plot.y);
            EXPECT_EQ(out.plot_width, c.plot.w);
            EXPECT_EQ(out.plot_height, c.plot.h);
            EXPECT_EQ(out.options[kScaleFirstRuler], 'n');
            EXPECT_EQ(out.options[kScaleSecondRuler], 'n');
            EXPECT_EQ(out.units[0], 0);
            EXPECT_EQ(plot_device().origin_x, c.plot.x);
        }
    });
}

// Legend lines at 0.5 cm (character width 25, line height 59) in a
// 750-unit plot: a short label whole, a long one as "..." and its tail.
TEST_F(PlotTest, LegendLinesShowTheTailOfLongLabels) {
    GrRect r{};
    ASSERT_EQ(plot_open_metafile(&r, dir_.file("legend.emf").c_str()), 0);
    const int H = plot_device().page_height;
    plot_select_font(0);
    plot_set_char_height(0.5f);
    ASSERT_EQ(plot_cm_to_dev_x(static_cast<float>(plot_char_width())), 25);
    PlotParams p{};
    p.x_offset = 100;
    p.y_offset = 200;
    p.plot_width = p.plot_height = 750;
    const std::string short_label(20, 's');
    std::string long_label;
    for (int i = 0; i < 40; ++i) long_label.push_back(static_cast<char>('a' + i % 26));
    plot_text_line(&p, short_label.c_str(), 1);
    plot_text_line(&p, long_label.c_str(), 2);
    plot_text_line(&p, "", 3);
    plot_close_metafile();
    const std::vector<PlotTextAt> t = plot_test_texts(read_emf(dir_.file("legend.emf")), H);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].text, short_label);
    EXPECT_EQ(t[0].x, 125);
    EXPECT_EQ(t[0].y, 200 + 750 - 59);
    EXPECT_EQ(t[1].text, "...");
    EXPECT_EQ(t[1].x, 100);
    EXPECT_EQ(t[1].y, 200 + 750 - 2 * 59);
    EXPECT_EQ(t[2].text, long_label.substr(40 - 27));
    EXPECT_EQ(t[2].x, 175);
}

// Second legend and Info texts come before the label line; label mode 2
// takes the path; the lines stop where they no longer fit.
TEST_F(PlotTest, LegendOrderAndFit) {
    const std::string path = viewer_test::write_demo(dir_.path());
    with_viewer([&](ShellRecord* w) {
        load(w, {path});
        ViewerObject* o = shell_viewer_state(w)->objects[0].get();
        ASSERT_NE(o, nullptr);
        ASSERT_EQ(set_data_set_info_2(o, 0, "second text"), 0);
        o->title = 1;
        o->info = 0;
        o->data_sets[0].legend_mode = 1;
        std::snprintf(data_set_label(o, 0), kDataSetLabelSize, "the label");
        GrRect r{};
        ASSERT_EQ(plot_open_metafile(&r, "legend.emf"), 0);
        const int H = plot_device().page_height;
        plot_set_char_height(0.5f);
        PlotParams p{};
        p.x_offset = p.y_offset = 10;
        p.plot_width = p.plot_height = 750;
        reset_legend_lines(o);
        plot_legend_info(o, 0, &p);
        plot_legend_label(o, 0, &p);
        o->data_sets[0].legend_mode = 2;
        plot_legend_label(o, 0, &p);
        // A plot of two line heights takes no third line.
        p.plot_height = 2 * 59;
        plot_legend_label(o, 0, &p);
        plot_close_metafile();
        const std::vector<PlotTextAt> t = plot_test_texts(read_emf("legend.emf"), H);
        // The path is longer than the room: "..." and its tail.
        ASSERT_EQ(t.size(), 4u);
        EXPECT_EQ(t[0].text, "second text");
        EXPECT_EQ(t[0].y, 10 + 750 - 59);
        EXPECT_EQ(t[1].text, "the label");
        EXPECT_EQ(t[1].y, 10 + 750 - 2 * 59);
        EXPECT_EQ(t[2].text, "...");
        const std::string full = object_data_header(o, 0)->path;
        EXPECT_EQ(t[3].text, full.substr(full.size() - 27));
    });
}

// Character heights of pictures by the screen's font class; the clipboard
// store holds the metafile.
TEST_F(PlotTest, PictureFontsAndClipboard) {
    const std::string path = viewer_test::write_demo(dir_.path());
    with_viewer([&](ShellRecord* w) {
        two_objects(w, path);
        struct Case {
            int font_class, height;
        };
        for (const Case c : {Case{0, 35}, Case{1, 59}, Case{2, 106}}) {
            g_draw_geometry.font_size_class = c.font_class;
            plat::script_push(plat::step_click("OK"));
            ASSERT_EQ(viewer_plot(w, kAllObjects, kPlotToMetafileFile), 0);
            bool found = false;
            const EmfFile picture = read_emf("vexa.emf");
            for (const EmfRecord* r : picture.of_type(plat::kEmrExtCreateFontIndirectW))
                found = found || (r->utf16(40, 32) == "Courier New" && r->i32(12) == c.height);
            EXPECT_TRUE(found) << c.font_class;
        }
        g_draw_geometry.font_size_class = 1;
        ASSERT_EQ(viewer_plot(w, kAllObjects, kPlotToClipboard), 0);
        const std::vector<uint8_t> bytes = plat::clipboard_store_get("image/x-emf");
        const EmfFile f = vexa_test::emf_parse(bytes);
        ASSERT_EQ(f.error, "");
        bool found = false;
        for (const EmfRecord* r : f.of_type(plat::kEmrExtCreateFontIndirectW)) found = found || r->i32(12) == 70;
        EXPECT_TRUE(found);
        EXPECT_GT(plot_test_points(f, 1500).size(), 100u);
        set_viewer_draw_hooks(w, nullptr, nullptr);
    });
}

// Every failure returns -1, leaves no file and the window's parameters as
// they were.
TEST_F(PlotTest, FailuresLeaveNothing) {
    const std::string path = viewer_test::write_demo(dir_.path());
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        // No objects: no form, no file.
        EXPECT_EQ(viewer_plot(w, kAllObjects, kPlotToMetafileFile), -1);
        EXPECT_EQ(plat::script_steps_left(), 0u);
        two_objects(w, path);
        const PlotParams before = plot_test_marked_params();
        s->plot_params = before;
        // Cancelled name form.
        plat::script_push(plat::step_click("Cancel"));
        EXPECT_EQ(viewer_plot(w, kAllObjects, kPlotToMetafileFile), -1);
        EXPECT_TRUE(plot_params_same(s->plot_params, before));
        // A metafile in a missing folder.
        ASSERT_EQ(settings_save(kMetafileNameKey, "%s", "missing/x.emf"), 0);
        plat::script_push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)});
        EXPECT_EQ(viewer_plot(w, kAllObjects, kPlotToMetafileFile), -1);
        EXPECT_TRUE(plot_params_same(s->plot_params, before));
        EXPECT_FALSE(plot_device().dc);
        // Cancelled print set-up: the document is ended, nothing drawn.
        plat::script_push(plat::step_answer(plat::BoxResult::Cancel));
        EXPECT_EQ(viewer_plot(w, kAllObjects, kPlotToPrinter), -1);
        EXPECT_TRUE(plot_params_same(s->plot_params, before));
        EXPECT_FALSE(plot_device().dc);
        EXPECT_EQ(g_plot_hook_calls, 0);
        set_viewer_draw_hooks(w, nullptr, nullptr);
    });
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
        EXPECT_EQ(e.path().extension().string() == ".emf", false) << e.path();
}

// The statistics tool asks once, after the device is open, whether to put
// the properties on the plot.
TEST_F(PlotTest, StatisticsToolAsksForPropertiesOnce) {
    const std::string path = viewer_test::write_demo(dir_.path());
    with_viewer([&](ShellRecord* w) {
        two_objects(w, path);
        set_tool_id(kStatisticsToolId);
        const std::size_t boxes = shown().size();
        plat::script_push(plat::step_answer(plat::BoxResult::No));
        ASSERT_EQ(viewer_plot(w, kAllObjects, kPlotToClipboard), 0);
        int asked = 0;
        for (std::size_t k = boxes; k < shown().size(); ++k) asked += shown()[k].text == kPropertiesOnPlotQuestion;
        EXPECT_EQ(asked, 1);
        set_tool_id(0);
        set_viewer_draw_hooks(w, nullptr, nullptr);
    });
}

// Print: the plot-parameter form (answered with a title) opens the printer
// document; the PDF page holds the title and the traces inside the plot
// rectangle that "morvena.pdef" gives; the parameters come back unchanged.
// A cancelled form ends the document with nothing drawn.
TEST_F(PlotTest, PrintThroughThePlotParameterForm) {
    const std::string path = viewer_test::write_demo(dir_.path());
    plat::PrintSetup setup;
    setup.file = dir_.file("page.pdf");
    setup.dpi = 300;
    PlotParams file_params{};
    plot_params_read(&file_params, nullptr, "none");
    file_params.x_offset = 300;
    file_params.y_offset = 300;
    file_params.plot_width = 1500;
    file_params.plot_height = 1200;
    file_params.font_size = 0.4f;
    file_params.line_width = 0.2f;
    ASSERT_EQ(plot_params_write(&file_params, nullptr, kPlotParamsFile), 0);
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        load(w, {path});
        ASSERT_EQ(s->object_count, 1);
        const PlotParams before = plot_test_marked_params();
        s->plot_params = before;
        set_viewer_draw_hooks(w, nullptr, plot_test_hook);
        const auto type_title = plat::step_run([](const plat::ScriptContext& c) {
            auto* d = static_cast<DialogRecord*>(c.record);
            ASSERT_NE(d, nullptr);
            ButtonTextSet(d->controls.at(9), "Series A");
        });
        plat::script_push({plat::step_print_setup(setup), type_title, plat::step_click("OK")});
        ASSERT_EQ(viewer_plot(w, kAllObjects, kPlotToPrinter), 0);
        EXPECT_TRUE(plot_params_same(s->plot_params, before));
        EXPECT_EQ(g_plot_hook_calls, 1);
        // The form cancelled: -1, the document ended.
        plat::PrintSetup cancelled = setup;
        cancelled.file = dir_.file("cancelled.pdf");
        plat::script_push({plat::step_print_setup(cancelled), plat::step_click("Cancel")});
        EXPECT_EQ(viewer_plot(w, kAllObjects, kPlotToPrinter), -1);
        EXPECT_FALSE(plot_device().dc);
        EXPECT_TRUE(plot_params_same(s->plot_params, before));
        EXPECT_EQ(g_plot_hook_calls, 1);
        set_viewer_draw_hooks(w, nullptr, nullptr);
    });
    ASSERT_TRUE(fs::exists(setup.file));
    const PlotParams& p = g_plot_hook_params;
    if (!plot_test_run_tool("/usr/bin/pdftotext", {setup.file, dir_.file("page.txt")}))
        GTEST_SKIP() << "pdftotext not available";
    std::ifstream in(dir_.file("page.txt"));
    std::stringstream text;
    text << in.rdbuf();
    const std::string page_text = text.str();
    EXPECT_NE(page_text.find("Series A"), std::string::npos);
    EXPECT_EQ(std::count(page_text.begin(), page_text.end(), '\f'), 1);
    // The trace's ink lies inside the plot rectangle (the legend and title
    // above it are text).
    fs::create_directory(dir_.file("img"));
    if (!plot_test_run_tool("/usr/bin/pdftoppm", {"-r", "300", "-gray", "-aa", "no", "-aaVector", "no", setup.file,
                                                  dir_.file("img/page")}))
        GTEST_SKIP() << "pdftoppm not available";
    std::string pgm;
    for (const auto& e : fs::directory_iterator(dir_.file("img"))) pgm = e.path().string();
    std::ifstream img(pgm, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    img >> magic >> w >> h >> maxval;
    img.get();
    ASSERT_EQ(magic, "P5");
    std::vector<uint8_t> px(static_cast<std::size_t>(w) * h);
    img.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
    int inside = 0, outside_below = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (px[static_cast<std::size_t>(y) * w + x] >= 128) continue;
            const int py = h - y;  // plot coordinates, y up
            if (x >= p.x_offset && x <= p.x_offset + p.plot_width && py >= p.y_offset &&
                py <= p.y_offset + p.plot_height)
                ++inside;
            else if (py < p.y_offset - 2)
                ++outside_below;
        }
    EXPECT_GT(inside, 200);
    EXPECT_EQ(outside_below, 0);
}

}  // namespace

namespace {

// Records of a metafile (a mark adds at least one).
int plot_test_record_count(const std::vector<uint8_t>& bytes) {
    const EmfFile f = vexa_test::emf_parse(bytes);
    EXPECT_EQ(f.error, "");
    return static_cast<int>(f.records.size());
}

// Marked ranges of a 1D NMR object add their marks to the plot.
TEST_F(PlotTest, MarkedRangesAddTheirMarks) {
    const std::string path = viewer_test::write_demo(dir_.path());
    with_viewer([&](ShellRecord* w) {
        load(w, {path});
        ViewerObject* o = shell_viewer_state(w)->objects[0].get();
        ASSERT_NE(o, nullptr);
        ASSERT_EQ(viewer_plot(w, kAllObjects, kPlotToClipboard), 0);
        const int plain = plot_test_record_count(plat::clipboard_store_get("image/x-emf"));
        const SpectrumHeader* h = object_data_header(o, 0);
        const Region* r = object_data_region(o, 0);
        const auto ppm = [&](double fraction) {
            const double p = r->first_col + fraction * (r->last_col - r->first_col);
            return static_cast<float>(h->width[0] + h->low_edge[0] - p * h->step[0]);
        };
        o->region_bars = {ppm(0.2), ppm(0.3), 0.0f, 0.0f, ppm(0.6), ppm(0.7), 0.0f, 0.0f};
        ASSERT_EQ(viewer_plot(w, kAllObjects, kPlotToClipboard), 0);
        EXPECT_GE(plot_test_record_count(plat::clipboard_store_get("image/x-emf")), plain + 2);
    });
}

}  // namespace

// The File-menu entries and view commands that print and copy.
TEST_F(PlotTest, PrintAndCopyEntries) {
    struct FileEntry {
        const char* label;
        int mnemonic;
        const char* help;
        MenuHandler handler;
    };
    const FileEntry file[] = {
        {"Print", 'P', " send the current viewer display to a printer", print_cb},
        {"Copy to clipboard", 'l', " copy the current viewer display to the clipboard", copy_to_clipboard_cb},
        {"Windows meta file", 'W', " write the current viewer display to a windows meta file", write_metafile_cb},
    };
    with_viewer([&](ShellRecord*) {
        for (const FileEntry& e : file) {
            const MenuEntry* found = nullptr;
            for (const MenuEntry& m : viewer_file_menu())
                if (m.label != nullptr && std::string(m.label) == e.label) found = &m;
            ASSERT_NE(found, nullptr) << e.label;
            EXPECT_EQ(found->mnemonic, e.mnemonic) << e.label;
            EXPECT_STREQ(found->help, e.help);
            EXPECT_EQ(found->handler, e.handler) << e.label;
        }
    });
    struct ViewEntry {
        const char* label;
        int icon;
        const char* help;
        MenuHandler handler;
    };
    const ViewEntry view[] = {{" print ", 48, "print", print_cb}, {" copy  ", 85, "copy (to clipboard)", copy_to_clipboard_cb}};
    const ToolButton* table = view_command_table();
    for (const ViewEntry& e : view) {
        const ToolButton* found = nullptr;
        for (int k = 0; k < kViewCommandCount && table[k].label != nullptr; ++k)
            if (std::string(table[k].label) == e.label) found = &table[k];
        ASSERT_NE(found, nullptr) << e.label;
        EXPECT_EQ(found->image, e.icon) << e.label;
        EXPECT_STREQ(found->help, e.help);
        EXPECT_EQ(found->flags, 0x401) << e.label;
        EXPECT_EQ(found->handler, e.handler) << e.label;
    }
}

namespace {

using PlotSegment = std::pair<std::pair<int, int>, std::pair<int, int>>;

// Every LINETO of a metafile with the point before it, y up.
std::vector<PlotSegment> plot_test_segments(const EmfFile& f, int page_h) {
    std::vector<PlotSegment> out;
    std::pair<int, int> at{};
    for (const EmfRecord& r : f.records) {
        const std::pair<int, int> p{r.i32(8), page_h - r.i32(12)};
        if (r.type == plat::kEmrLineTo) out.push_back({at, p});
        if (r.type == plat::kEmrMoveToEx || r.type == plat::kEmrLineTo) at = p;
    }
    return out;
}

}  // namespace

// Peak ticks on a metafile stand over the plotted trace, as on the screen:
// the segments the peaks add are vertical, and their lower end lies above
// every trace point near them.
TEST_F(PlotTest, PeakTicksStandOverThePlottedTrace) {
    const std::string path = viewer_test::write_demo(dir_.path());
    std::vector<uint8_t> bare, marked;
    int peak_total = 0;
    with_viewer([&](ShellRecord* w) {
        load(w, {path});
        ViewerState* s = shell_viewer_state(w);
        ASSERT_EQ(s->object_count, 1);
        redraw_viewer(nullptr, w, nullptr);
        set_viewer_draw_hooks(w, nullptr, plot_test_hook);
        ViewerObject* o = s->objects[0].get();
        // Peaks at the three highest points of the shown region.
        const Region* r = object_data_region(o, 0);
        const int32_t* d = object_data_points(o, 0);
        std::vector<int> order;
        for (int k = r->first_col; k <= r->last_col; ++k) order.push_back(k);
        std::sort(order.begin(), order.end(), [&](int a, int b) { return d[a - 1] > d[b - 1]; });
        std::vector<PeakRecord> peaks;
        for (int k : order) {
            if (std::any_of(peaks.begin(), peaks.end(), [&](const PeakRecord& p) { return std::abs(p.w2 - k) < 50; }))
                continue;
            PeakRecord p{};
            p.w2 = static_cast<float>(k);
            peaks.push_back(p);
            if (peaks.size() == 3) break;
        }
        set_peak_list(o, 0, peaks);
        peak_total = peak_count(o, 0);
        // The line a quarter of the height high: no tick meets the top margin.
        object_1d_data(o, 0)->scale *= 4.0f;
        o->data_sets[0].peak_flags[0] = 0;  // peaks not shown
        ASSERT_EQ(viewer_plot(w, kAllObjects, kPlotToClipboard), 0);
        bare = plat::clipboard_store_get("image/x-emf");
        o->data_sets[0].peak_flags[0] = 1;
        ASSERT_EQ(viewer_plot(w, kAllObjects, kPlotToClipboard), 0);
        marked = plat::clipboard_store_get("image/x-emf");
        set_viewer_draw_hooks(w, nullptr, nullptr);
    });
    const int H = g_plot_hook_page_h;
    const std::vector<PlotSegment> before = plot_test_segments(vexa_test::emf_parse(bare), H);
    std::vector<PlotSegment> ticks = plot_test_segments(vexa_test::emf_parse(marked), H);
    // What the peaks added: the segments not in the bare picture.
    std::multiset<PlotSegment> left(before.begin(), before.end());
    std::erase_if(ticks, [&](const PlotSegment& s) {
        auto it = left.find(s);
        if (it == left.end()) return false;
        left.erase(it);
        return true;
    });
    ASSERT_EQ(ticks.size(), 3u) << "bare " << before.size() << " marked "
                                << plot_test_segments(vexa_test::emf_parse(marked), H).size() << " bytes " << bare.size()
                                << " " << marked.size() << " peaks " << peak_total;
    for (const auto& [a, b] : ticks) {
        EXPECT_EQ(a.first, b.first);  // vertical
        int trace_top = -1;
        for (const auto& [p, q] : before)
            for (const auto& pt : {p, q})
                if (std::abs(pt.first - a.first) <= 2) trace_top = std::max(trace_top, pt.second);
        ASSERT_GE(trace_top, 0);
        EXPECT_GT(std::min(a.second, b.second), trace_top) << "tick at x " << a.first;
    }
}

namespace {

// The plot rectangle of the first object's first data set while the
// picture is drawn (device units, y up).
GrRect g_plot_data_rect{};
void plot_rect_hook(ShellRecord* w) {
    plot_test_hook(w);
    if (!plot_device().dc) return;
    PlotParams opts{};
    plot_data_set_rect(w, shell_viewer_state(w)->objects[0].get(), &opts, 0);
    g_plot_data_rect = GrRect{opts.x_offset, opts.y_offset, opts.plot_width, opts.plot_height};
}

// The points of one EMF polygon record, y up.
std::vector<std::pair<int, int>> plot_test_polygon(const EmfRecord& r, int page_h) {
    std::vector<std::pair<int, int>> out;
    for (uint32_t k = 0; k < r.u32(24); ++k) out.push_back({r.i16(28 + 4 * k), page_h - r.i16(30 + 4 * k)});
    return out;
}

}  // namespace

// The displayed pattern and the integral curve of a 1D data set reach the
// picture: the pattern's bar filled over its ppm range, the curve rising
// over the points of its extent with its value, all inside the plot
// rectangle of the data set.
TEST_F(PlotTest, PatternsAndIntegralCurvesOnThePicture) {
    const std::string path = viewer_test::write_demo(dir_.path());
    Pattern templ{};
    std::snprintf(templ.name, sizeof templ.name, "bars");
    templ.dim = 1;
    templ.count = 1;
    const PatternPtr pattern(pattern_new(&templ));
    ASSERT_NE(pattern, nullptr);
    std::vector<uint8_t> bare, marked;
    int first = 0, n = 0, bar_a = 0, bar_b = 0;
    FitEntry e;
    with_viewer([&](ShellRecord* w) {
        load(w, {path});
        ViewerState* s = shell_viewer_state(w);
        ASSERT_EQ(s->object_count, 1);
        redraw_viewer(nullptr, w, nullptr);
        set_viewer_draw_hooks(w, nullptr, plot_rect_hook);
        ViewerObject* o = s->objects[0].get();
        ASSERT_EQ(viewer_plot(w, kAllObjects, kPlotToClipboard), 0);
        bare = plat::clipboard_store_get("image/x-emf");

        // A bar over 40 .. 45 % of the shown points.
        const Region* r = object_data_region(o, 0);
        const SpectrumHeader* h = object_data_header(o, 0);
        first = r->first_col;
        n = r->last_col - r->first_col + 1;
        bar_a = first + n * 40 / 100;
        bar_b = first + n * 45 / 100;
        const auto ppm = [&](int point) { return h->low_edge[0] + h->width[0] - static_cast<float>(point) * h->step[0]; };
        pattern->items[0].w2_high = ppm(bar_a);
        pattern->items[0].w2_low = ppm(bar_b);
        o->patterns = {pattern.get()};
        // The running sum over 30 points from 60 % of the shown ones.
        const TraceView* t = object_1d_data(o, 0);
        ASSERT_EQ(t->first, first);
        const int32_t* d = object_data_points(o, 0);
        e.first = first + n * 60 / 100;
        e.last = e.first + 29;
        e.points = 30;
        double sum = 0.0;
        for (int k = e.first; k <= e.last; ++k) e.running.push_back(sum += std::abs(d[k - 1]) + 1000.0);
        e.volume = sum;
        FitRecord* fits = data_set_fit_record(o, 0);
        fits->entries = {e};
        fits->count = 1;
        fits->valid = 1;
        set_integral_display_flags(o, 0, IntegralDisplayFlags{1, 1});
        ASSERT_EQ(viewer_plot(w, kAllObjects, kPlotToClipboard), 0);
        marked = plat::clipboard_store_get("image/x-emf");
        o->patterns.clear();
        set_viewer_draw_hooks(w, nullptr, nullptr);
    });
    const int H = g_plot_hook_page_h;
    const GrRect R = g_plot_data_rect;
    ASSERT_GT(R.w, 0);
    const EmfFile without = vexa_test::emf_parse(bare), with = vexa_test::emf_parse(marked);
    ASSERT_EQ(with.error, "");
    const auto inside_y = [&](int y) { return y >= R.y && y <= R.y + R.h; };

    // The bar: the one filled polygon the pattern adds, at the item's x.
    EXPECT_TRUE(without.of_type(plat::kEmrPolygon16).empty());
    const std::vector<const EmfRecord*> polygons = with.of_type(plat::kEmrPolygon16);
    ASSERT_EQ(polygons.size(), 1u);
    const auto corners = plot_test_polygon(*polygons[0], H);
    ASSERT_EQ(corners.size(), 4u);
    const auto [lo, hi] = std::minmax_element(corners.begin(), corners.end());
    const auto x_of = [&](double point) { return R.x + (point - first) * R.w / n; };
    EXPECT_NEAR(lo->first, x_of(bar_a), 2.0);
    EXPECT_NEAR(hi->first, x_of(bar_b), 2.0);
    for (const auto& [x, y] : corners) EXPECT_TRUE(inside_y(y)) << y;

    // The curve: the segments the picture gained besides the bar's outline,
    // one per running value after the first, from the extent's first point
    // to its last, rising.
    std::vector<PlotSegment> added = plot_test_segments(with, H);
    const std::vector<PlotSegment> before = plot_test_segments(without, H);
    std::multiset<PlotSegment> left(before.begin(), before.end());
    std::erase_if(added, [&](const PlotSegment& seg) {
        const bool on_bar = seg.first.first >= lo->first && seg.first.first <= hi->first &&
                            seg.second.first >= lo->first && seg.second.first <= hi->first;
        const auto it = left.find(seg);
        const bool earlier = it != left.end();
        if (earlier) left.erase(it);
        return earlier || on_bar;
    });
    ASSERT_EQ(added.size(), e.running.size() - 1);
    const double step = static_cast<double>(R.w) / (n - 1);
    EXPECT_NEAR(added.front().first.first, R.x + (e.first - first) * step, 1.0);
    EXPECT_NEAR(added.back().second.first, R.x + (e.last - first) * step, 1.0);
    for (const auto& [a, b] : added) {
        EXPECT_GE(b.second, a.second);
        EXPECT_TRUE(inside_y(a.second) && inside_y(b.second)) << a.second << " " << b.second;
    }
    EXPECT_GT(added.back().second.second, added.front().first.second);
    // Its value at the curve's end.
    char value[32];
    std::snprintf(value, sizeof value, "%-15.3f", e.volume);
    bool labelled = false;
    for (const PlotTextAt& t : plot_test_texts(with, H))
        labelled = labelled || (t.text == value && t.x == added.back().second.first);
    EXPECT_TRUE(labelled);
}

#include "display/graph_lib.h"
#include "statistics/stat_display_request.h"
#include "toolkit/l_gr_common.h"
#include "viewer/Viewer_tools.h"

namespace {

// What the screen drew: ruler texts and point labels.
std::vector<std::string>& screen_ruler_texts() {
    static std::vector<std::string> t;
    return t;
}
std::vector<std::string>& screen_point_texts() {
    static std::vector<std::string> t;
    return t;
}
ScaleDrawOps g_screen_scale_ops{};
void rec_scale_text(const char* t, int, int) { screen_ruler_texts().emplace_back(t ? t : ""); }
void rec_point_text(const char* t, int, int) { screen_point_texts().emplace_back(t ? t : ""); }
void no_move(int, int) {}
void no_colour(int) {}
void no_rect(int, int, int, int) {}
void no_marker(int, int, int, int) {}
int one() { return 8; }

bool is_label(const std::string& t) { return t.find("/d/s") != std::string::npos; }
bool is_number(const std::string& t) {
    return !t.empty() && t.find_first_not_of(" -+.0123456789e") == std::string::npos &&
           t.find_first_of("0123456789") != std::string::npos;
}

// A plot of five labelled points with an axes mode and a label mode.
std::unique_ptr<StatPlotRequest> axes_request(ShellRecord* w, int axes, int labels) {
    StatPlotRequest r;
    r.window = w;
    r.title = "plot";
    r.x_min = -0.5;
    r.x_max = 4.5;
    r.y_min = 0;
    r.y_max = 7;
    r.point_count = 5;
    for (int i = 0; i < 5; ++i) {
        r.x_values.push_back(i);
        r.y_values.push_back(i + 1);
        r.point_labels.push_back("/d/s" + std::to_string(i) + "/1r");
    }
    r.display_options = {axes, 5, 5, 1, 0, 0, 0, 0};  // grid asked for
    r.label_mode = labels;
    r.dimension = 2;
    r.object_kind = 0x4000;
    r.sub_kind = 2;
    r.unit_code = 9;  // labels follow the label mode
    r.display_option = 6;
    r.extra_flag = 1;
    return stat_display_request_new(std::move(r));
}

// Axes mode and label mode are two settings: on the screen and on paper
// the rulers follow the axes mode only, the point labels the label mode
// only ("show additional info": 1 names, 2 short names; 3 titles are the
// second labels, none here).
TEST_F(PlotTest, RulersFollowTheAxesModeAndLabelsTheLabelMode) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        for (int axes = 0; axes <= 3; ++axes) {
            for (int info = 0; info <= 3; ++info) {
                SCOPED_TRACE("axes " + std::to_string(axes) + " info " + std::to_string(info));
                while (s->object_count > 0) remove_object(s, s->objects[0].get());
                auto request = axes_request(w, axes, info);
                ViewerObject* o = create_tool_object(request.get());
                ASSERT_NE(o, nullptr);
                EXPECT_EQ(o->axes_mode, axes);
                const bool labelled = info == 1 || info == 2;
                // The screen.
                screen_ruler_texts().clear();
                screen_point_texts().clear();
                const ScaleDrawOps rec{no_move, no_move, rec_scale_text, rec_scale_text, no_rect, no_colour, one, one};
                g_screen_scale_ops = scale_set_draw_ops(kOutputScreen, rec);
                const PointDrawOps points{no_colour, no_colour, no_colour, no_move, no_move, rec_point_text,
                                          no_rect,   no_marker, one,       one,     one,     one,
                                          one};
                point_display_set_draw_ops(&points);
                redraw_viewer(nullptr, w, nullptr);
                point_display_set_draw_ops(nullptr);
                scale_set_draw_ops(kOutputScreen, g_screen_scale_ops);
                const auto& rulers = screen_ruler_texts();
                const auto& shown = screen_point_texts();
                // (Centred rulers on the screen follow the parents' ranges; this plot has none.)
                EXPECT_EQ(std::any_of(rulers.begin(), rulers.end(), is_number), axes == 1 || axes == 2)
                    << testing::PrintToString(rulers);
                EXPECT_EQ(std::count_if(shown.begin(), shown.end(), is_label), labelled ? 5 : 0)
                    << testing::PrintToString(shown);
                // Paper.
                ASSERT_EQ(viewer_plot(w, 0, kPlotToClipboard), 0);
                const EmfFile f = vexa_test::emf_parse(plat::clipboard_store_get("image/x-emf"));
                ASSERT_EQ(f.error, "");
                std::vector<std::string> texts;
                for (const EmfRecord* r : f.of_type(plat::kEmrExtTextOutW)) texts.push_back(r->utf16(76, r->u32(44)));
                EXPECT_EQ(std::any_of(texts.begin(), texts.end(), is_number), axes != 0)
                    << testing::PrintToString(texts);
                EXPECT_EQ(std::count_if(texts.begin(), texts.end(), is_label), labelled ? 5 : 0)
                    << testing::PrintToString(texts);
            }
        }
    });
}

}  // namespace
