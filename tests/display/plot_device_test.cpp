/*
 * Drives the plot drawing functions against a metafile, a printer page, a PostScript file or the
 * clipboard, then reads the finished output back and compares it with the expected device
 * coordinates, pens, fonts and text. Drawing goes through the one global plot_device(), so a test
 * opens a target, draws, and closes it before looking at the bytes. Metafiles are parsed into
 * records, while the PDF page is rendered to pixels by an external tool. Plot coordinates grow
 * upwards and device coordinates downwards, hence the many H - y terms. The UI mode, clipboard and
 * printer availability are shared too and are put back after use.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/emf_test_reader.h"
#include "common/gui_fixture.h"
#include "data/fb_lib.h"
#include "display/graph_lib.h"
#include "display/plot_colours.h"
#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "platform/clipboard.h"
#include "platform/metafile_writer.h"
#include "platform/print_device.h"
#include "platform/print_setup.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A grey image rendered from the first page of a PDF at 300 per inch.
struct Grey {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    // Gives -1 outside the image, a value no pixel can have because pixels are unsigned bytes.
    int at(int x, int y) const { return (x >= 0 && y >= 0 && x < w && y < h) ? px[static_cast<size_t>(y) * w + x] : -1; }
};

// Runs pdftoppm, waits for it and loads the PGM it wrote. Smoothing is switched off so that thin
// lines stay dark instead of fading to grey. The folder of the prefix must exist and should hold
// no other .pgm file, since the name is found by listing it and the last match is taken. A missing
// tool, a failed run or a malformed image gives false.
bool render_pdf(const std::string& pdf, const std::string& prefix, Grey& out) {
    const char* tool = "/usr/bin/pdftoppm";
    if (::access(tool, X_OK) != 0) return false;
    char* argv[] = {const_cast<char*>(tool), const_cast<char*>("-r"), const_cast<char*>("300"), const_cast<char*>("-gray"),
                    const_cast<char*>("-aa"), const_cast<char*>("no"), const_cast<char*>("-aaVector"), const_cast<char*>("no"),
                    const_cast<char*>(pdf.c_str()), const_cast<char*>(prefix.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, tool, nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    std::string file;
    for (const auto& e : fs::directory_iterator(fs::path(prefix).parent_path()))
        if (e.path().extension() == ".pgm") file = e.path().string();
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> out.w >> out.h >> maxval;
    // A single whitespace byte separates the header from the pixels. Left unread, it would become
    // the first pixel and shift the whole image by one.
    in.get();
    if (magic != "P5" || out.w <= 0 || out.h <= 0) return false;
    out.px.resize(static_cast<size_t>(out.w) * out.h);
    in.read(reinterpret_cast<char*>(out.px.data()), static_cast<std::streamsize>(out.px.size()));
    // A file shorter than w times h bytes sets the stream's fail state, so a truncated image is
    // reported as false.
    return static_cast<bool>(in);
}
using vexa_test::EmfFile;
using vexa_test::EmfRecord;

class PlotMetafileTest : public vexa_test::GuiTest {
protected:
    // Ends an open document before the device is replaced by an empty one, then undoes the
    // switches a test may have flipped. This also runs after a failed ASSERT, so the next test
    // does not inherit a missing printer or a refusing clipboard.
    void TearDown() override {
        plot_end_document();
        plot_device() = PlotDevice{};
        plat::print_default_printer_set_available(true);
        plat::clipboard_set_refusing(false);
        plat::clipboard_store_clear();
        GuiTest::TearDown();
    }

    // Opens a metafile at name in the test folder; its page height.
    int open(const std::string& name = "plot.emf") {
        path_ = dir_.file(name);
        GrRect r{};
        EXPECT_EQ(plot_open_metafile(&r, path_.c_str()), 0);
        return plot_device().page_height;
    }
    // Closes first and reads the file afterwards, because the records are checked in their
    // finished form. Drawing calls after this have no metafile to go to.
    EmfFile close() {
        plot_close_metafile();
        EmfFile f = vexa_test::emf_parse(vexa_test::read_bytes(path_));
        EXPECT_EQ(f.error, "");
        return f;
    }
    // Points of the MOVETOEX / LINETO records, in order.
    static std::vector<std::pair<uint32_t, std::pair<int, int>>> moves(const EmfFile& f) {
        std::vector<std::pair<uint32_t, std::pair<int, int>>> out;
        // A record begins with its type and size, four bytes each, so the point's x is at byte 8
        // and its y at byte 12. Both are device coordinates.
        for (const EmfRecord& r : f.records)
            if (r.type == plat::kEmrMoveToEx || r.type == plat::kEmrLineTo) out.push_back({r.type, {r.i32(8), r.i32(12)}});
        return out;
    }
    std::string path_;
};

// Messages go to standard output without windows (UI mode 8).
struct MessagesToStdout {
    // Switches the mode before capturing. Google Test allows one capture of standard output at a
    // time, so two of these objects must not overlap.
    MessagesToStdout() : old(ui_mode) {
        ui_mode = 8;
        testing::internal::CaptureStdout();
    }
    ~MessagesToStdout() {
        // Ends the capture if take() was not called, for instance after an early return. The flag
        // is needed because a capture can be fetched only once.
        if (!taken) testing::internal::GetCapturedStdout();
        ui_mode = old;
    }
    std::string take() {
        taken = true;
        return testing::internal::GetCapturedStdout();
    }
    int old;
    bool taken = false;
};

TEST_F(PlotMetafileTest, OpeningTakesTheReferenceDevicesExtent) {
    for (bool printer : {true, false}) {
        SCOPED_TRACE(printer);
        plat::print_default_printer_set_available(printer);
        const std::string path = dir_.file(printer ? "a.emf" : "b.emf");
        GrRect r{};
        ASSERT_EQ(plot_open_metafile(&r, path.c_str()), 0);
        // With the printer as reference the extent is 5 x 300 = 1500. The screen's 5 x 96 = 480
        // falls under the lower limit, so 1000 is used.
        const int extent = printer ? 1500 : 1000;  // the screen: 5 x 96 is below 1000
        EXPECT_EQ(r.x, 10);
        EXPECT_EQ(r.y, 10);
        EXPECT_EQ(r.w, extent);
        EXPECT_EQ(r.h, extent);
        // A reference, not a copy, so the check after plot_close_metafile() sees the device as the
        // close left it.
        const PlotDevice& d = plot_device();
        EXPECT_EQ(d.is_metafile, 1);
        // One inch is 2.54 cm, so 1 cm is 300 / 2.54 = 118.1, cut to 118. The font height of 41
        // below follows in the same way from 0.35 cm: 41.3 becomes 41.
        EXPECT_EQ(plot_cm_to_dev_x(1.0f), 118);  // 300 per inch, whatever the reference
        EXPECT_EQ(plot_default_dpi(), 300);
        EXPECT_EQ(d.font.spec().face, "Times New Roman");
        EXPECT_EQ(d.font.spec().weight, 400);
        EXPECT_EQ(d.font.spec().height, 41);
        EXPECT_EQ(d.colour, 0u);
        plot_close_metafile();
        EXPECT_FALSE(d.dc);
        const EmfFile f = vexa_test::emf_parse(vexa_test::read_bytes(path));
        ASSERT_EQ(f.error, "");
        // Byte 72 of the metafile header holds the width of the reference device in pixels. In the
        // font record the height is at byte 12 and the face name starts at byte 40.
        EXPECT_EQ(f.header().i32(72), extent);
        const EmfRecord& lf = *f.of_type(plat::kEmrExtCreateFontIndirectW).at(0);
        EXPECT_EQ(lf.i32(12), 41);
        EXPECT_EQ(lf.utf16(40, 32), "Times New Roman");
    }
}

TEST_F(PlotMetafileTest, UncreatablePathOpensNothing) {
    for (const std::string& path : {dir_.file("missing/plot.emf"), std::string()}) {
        MessagesToStdout out;
        GrRect r{1, 2, 3, 4};
        EXPECT_EQ(plot_open_metafile(&r, path.c_str()), -1);
        EXPECT_EQ(out.take(), "Cannot create metafile\n");
        EXPECT_FALSE(plot_device().dc);
        EXPECT_EQ(plot_device().is_metafile, 0);
    }
    // Searches the whole test folder, so an empty or half-written metafile left behind by the
    // failed open would be noticed.
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
        EXPECT_EQ(e.path().filename().string().find(".emf"), std::string::npos) << e.path();
}

TEST_F(PlotMetafileTest, PenWidthsAndStyles) {
    open();
    PlotDevice& d = plot_device();
    plot_set_line_width(1);
    EXPECT_EQ(d.pen.width, 2);  // 300 per inch counts as high resolution
    struct Case {
        float w;
        int width;
    };
    // Widths are doubled at this resolution and then cut, not rounded: 1.3 gives 2.6 and so 2,
    // while 2.0 gives 4. Zero and negative widths both end as 0.
    for (const Case c : {Case{0.0f, 0}, Case{-3.0f, 0}, Case{1.3f, 2}, Case{2.0f, 4}}) {
        plot_set_line_width_f(c.w);
        EXPECT_EQ(d.pen_width, c.width) << c.w;
    }
    plot_set_line_width_level(0);
    EXPECT_EQ(d.pen_width, 0);
    plot_set_line_width_level(1);
    EXPECT_EQ(d.pen_width, 4);
    plot_set_line_style(1);
    plot_set_colour(9);
    // Width 3 is asked for while the style is dotted, and the pen gets width 0, since a wide GDI
    // pen of this kind would be drawn solid. The request is remembered: once the style is solid
    // again the pen is 3 x 2 = 6 wide.
    plot_set_line_width(3);
    EXPECT_EQ(d.pen.style, plat::PenStyle::Dotted);
    EXPECT_EQ(d.pen.width, 0);
    plot_set_line_style(7);  // unknown: solid
    EXPECT_EQ(d.pen.style, plat::PenStyle::Solid);
    EXPECT_EQ(d.pen.width, 6);
    const EmfFile f = close();
    const auto pens = f.of_type(plat::kEmrCreatePen);
    ASSERT_FALSE(pens.empty());
    // A pen record has its style at byte 12 and its width at byte 16.
    EXPECT_EQ(pens.back()->i32(16), 6);
    // Every pen made after the first deletes the one before.
    EXPECT_EQ(f.of_type(plat::kEmrDeleteObject).size() + 0, f.of_type(plat::kEmrCreatePen).size() +
                                                                 f.of_type(plat::kEmrCreateBrushIndirect).size() - 2);
}

TEST_F(PlotMetafileTest, LineWidthOnALowResolutionPrinter) {
    plat::PrintSetup s;
    s.file = dir_.file("low.pdf");
    s.dpi = 150;
    // The answer to the print setup is queued beforehand, so that it is there when
    // plot_start_printer() asks for it.
    plat::script_push(plat::step_print_setup(s));
    ASSERT_EQ(plot_start_printer(0), 0);
    plot_set_line_width(1);
    // At 150 per inch width 1 stays 1, whereas the metafile tests at 300 get 2.
    EXPECT_EQ(plot_device().pen.width, 1);
    plot_end_document();
}

TEST_F(PlotMetafileTest, PrinterPageShowsTheShapesAtTheirDevicePixels) {
    plat::PrintSetup s;
    s.file = dir_.file("shapes.pdf");
    // Must equal the 300 per inch render_pdf() uses, so that one image pixel is one device pixel
    // and the coordinates below can be looked up directly.
    s.dpi = 300;
    s.paper = plat::PaperKind::A5;
    plat::script_push(plat::step_print_setup(s));
    ASSERT_EQ(plot_start_printer_document(0), 0);
    const int H = plot_device().page_height;
    plot_rect(100, 100, 400, 300);
    const int16_t tri[6] = {500, 100, 700, 100, 600, 300};
    plot_fill_polygon(3, const_cast<int16_t*>(tri));
    plot_circle(1000, 200, 0.5f);  // radius 59
    plot_filled_circle(1200, 200, 20);
    const int mx[7] = {150, 250, 350, 450, 550, 650, 750};
    plot_marker_triangle_up(mx[0], 800, 20);
    plot_marker_triangle_down(mx[1], 800, 20);
    plot_marker_diamond(mx[2], 800, 20);
    plot_marker_square(mx[3], 800, 20);
    plot_marker_plus(mx[4], 800, 20);
    plot_marker_cross(mx[5], 800, 20);
    plot_marker_asterisk(mx[6], 800, 20);
    // The file has to be complete before it can be rendered.
    plot_end_document();
    fs::create_directory(dir_.file("img"));
    Grey g;
    if (!render_pdf(s.file, dir_.file("img/page"), g)) GTEST_SKIP() << "pdftoppm not available";
    // Equal heights confirm the one-to-one scale. Without that, the pixel checks that follow would
    // look in the wrong places.
    ASSERT_EQ(g.h, H);
    const auto ink = [&](int x, int y) { return g.at(x, H - y) < 128; };  // plot coordinates
    // Rectangle outline: corners and edges, not the inside.
    for (auto [x, y] : {std::pair{100, 100}, {400, 100}, {400, 300}, {100, 300}, {250, 100}, {100, 200}})
        EXPECT_TRUE(ink(x, y)) << x << "," << y;
    EXPECT_FALSE(ink(250, 200));
    // Filled polygon (black brush) inside and on its edges.
    EXPECT_TRUE(ink(600, 150));
    EXPECT_TRUE(ink(600, 100));
    // At height 280 the triangle spans only x = 590 to 610, so 520 lies outside it although it is
    // inside the bounding box.
    EXPECT_FALSE(ink(520, 280));
    // Circle outline at radius 59, hollow; the filled circle is filled.
    EXPECT_TRUE(ink(1000 + 59, 200) || ink(1000 + 58, 200));
    EXPECT_TRUE(ink(1000, 200 + 59) || ink(1000, 200 + 58));
    EXPECT_FALSE(ink(1000, 200));
    EXPECT_TRUE(ink(1200, 200));
    // Markers: a point of each stroke and an empty centre where the shape has none.
    EXPECT_TRUE(ink(mx[0] - 20, 780) && ink(mx[0] + 20, 780) && ink(mx[0], 820));
    EXPECT_TRUE(ink(mx[1] - 20, 820) && ink(mx[1], 780));
    EXPECT_TRUE(ink(mx[2], 780) && ink(mx[2] + 20, 800) && !ink(mx[2], 800));
    EXPECT_TRUE(ink(mx[3] - 20, 780) && ink(mx[3] + 20, 820) && !ink(mx[3], 800));
    EXPECT_TRUE(ink(mx[4], 780) && ink(mx[4], 820) && ink(mx[4] - 20, 800) && ink(mx[4] + 20, 800));
    // At height 810 the strokes of the cross are 10 to either side of the centre, so the middle is
    // blank there. A vertical stroke would darken it.
    EXPECT_TRUE(ink(mx[5] - 20, 780) && ink(mx[5] + 20, 820) && ink(mx[5], 800) && !ink(mx[5], 810));
    EXPECT_TRUE(ink(mx[6] - 20, 800) && ink(mx[6], 820) && ink(mx[6] - 20, 780) && ink(mx[6] + 20, 780));
    EXPECT_FALSE(ink(mx[6], 790) && ink(mx[6] + 10, 810));
}

TEST_F(PlotMetafileTest, FontsAndCharacterSize) {
    open();
    const PlotDevice& d = plot_device();
    plot_select_font(0);
    EXPECT_EQ(d.font.spec().face, "Courier New");
    EXPECT_EQ(d.font.spec().weight, 400);
    plot_select_font(4);
    EXPECT_EQ(d.font.spec().face, "Times New Roman");
    EXPECT_EQ(d.font.spec().weight, 700);
    EXPECT_TRUE(d.font.spec().italic);
    plot_select_font(9);  // keeps face and style
    EXPECT_EQ(d.font.spec().face, "Times New Roman");
    EXPECT_EQ(d.font.spec().weight, 700);
    plot_set_char_height(0.7f);
    // The width follows the height in the ratio 3 to 7: 0.7 cm gives 0.3 cm. A height of 0 selects
    // the default of 0.35 cm, and with it a width of 0.15 cm.
    EXPECT_NEAR(plot_char_height(), 0.7, 1e-6);
    EXPECT_NEAR(plot_char_width(), 0.3, 1e-6);
    EXPECT_EQ(d.font.spec().height, plot_cm_to_dev_y(0.7f));
    plot_set_char_height(0.0f);
    EXPECT_DOUBLE_EQ(plot_char_height(), 0.35);
    EXPECT_DOUBLE_EQ(plot_char_width(), 0.15);
    const EmfFile f = close();
    const auto fonts = f.of_type(plat::kEmrExtCreateFontIndirectW);
    // Record 0 is the font made on opening, 1 comes from plot_select_font(0) and 2 from
    // plot_select_font(4). In the last one byte 28 is the weight and byte 32 the italic flag.
    ASSERT_GE(fonts.size(), 3u);
    EXPECT_EQ(fonts[1]->utf16(40, 32), "Courier New");
    EXPECT_EQ(fonts[2]->i32(28), 700);
    EXPECT_EQ(fonts[2]->data[32], 1);
}

uint32_t rgb(int r, int g, int b) { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b); }

TEST_F(PlotMetafileTest, ColourIds) {
    gr_named_colours_set();
    plot_colours_init();  // interactive: the screen palette
    open();
    PlotDevice& d = plot_device();
    plot_set_colour(5);
    EXPECT_EQ(d.colour, gr_palette_rgb(g_named_colours.red) & 0xFFFFFFu);
    EXPECT_EQ(d.colour, rgb(255, 0, 0));
    plot_set_colour(9);
    const PlotRgb e9 = plot_colour_get_rgb(9);
    EXPECT_EQ(d.colour, rgb(e9.red, e9.green, e9.blue));
    for (int id : {1024, 300, -1}) {
        // Red is set first, so that the black found afterwards must come from the invalid id and
        // not from an earlier state.
        plot_set_colour(5);
        plot_set_colour(id);
        EXPECT_EQ(d.colour, 0u) << id;
        EXPECT_EQ(d.pen.rgb, 0u);
        EXPECT_EQ(d.brush.rgb, 0u);
    }
    const EmfFile f = close();
    EXPECT_EQ(f.of_type(plat::kEmrSetTextColor).back()->u32(8), 0u);

    ui_mode = 8;
    // The palette is filled for the mode in force at the call, so it is rebuilt after the mode
    // changes. The checks from here on need no open metafile, only the device's colour.
    plot_colours_init();
    plot_set_colour(5);
    EXPECT_EQ(d.colour, rgb(215, 0, 0));  // entry 138
    EXPECT_EQ(plot_text_colour_default(), 0);
    const PlotRgb e176 = plot_colour_get_rgb(176);
    EXPECT_EQ(d.colour, rgb(e176.red, e176.green, e176.blue));
    plot_colour_set_rgb(1, 2, 3, 256);  // outside: nothing changes
    plot_colour_set_rgb(1, 2, 3, -1);
    EXPECT_EQ(plot_colour_get_rgb(5).red, 215);
    // Mode and named colours are global and would otherwise carry over into the tests that follow.
    ui_mode = 1;
    gr_named_colours_set();
}

TEST_F(PlotMetafileTest, GeometryInDeviceUnits) {
    const int H = open();
    plot_set_origin(100, 200);
    plot_move_to_rel(0, 0);
    plot_line_to_rel(10, 10);
    int x = 0, y = 0;
    plat::print_current_position(plot_device().dc.get(), x, y);
    // The origin is added first and y is flipped afterwards: 100 + 10 = 110 across and 200 + 10 =
    // 210 up, which is H - 210 from the top.
    EXPECT_EQ(x, 110);
    EXPECT_EQ(y, H - 210);
    plot_set_origin(0, 0);
    plot_marker_plus(50, 50, 3);
    plot_circle(300, 300, 0.1f);
    const int16_t one[2] = {5, 5};
    plot_polyline_rel(1, one);
    plot_polygon(1, one, 1);
    plot_set_origin(5, 5);
    plot_label(0, 20, 30, "ab");  // relative
    plot_text_here("c");          // where "ab" ended
    plot_set_origin(0, 0);
    const EmfFile f = close();
    const auto texts = f.of_type(plat::kEmrExtTextOutW);
    ASSERT_EQ(texts.size(), 2u);
    // A text record keeps its reference point at bytes 36 and 40 and the offset of its string at
    // byte 48. Origin 5,5 plus 20,30 gives 25,35.
    EXPECT_EQ(texts[0]->i32(36), 25);
    EXPECT_EQ(texts[0]->i32(40), H - 35);
    EXPECT_GT(texts[1]->i32(36), 25);
    EXPECT_EQ(texts[1]->i32(40), H - 35);
    EXPECT_EQ(texts[1]->utf16(texts[1]->u32(48), 1), "c");
    const auto m = moves(f);
    ASSERT_GE(m.size(), 6u);
    const auto d = [H](int px, int py) { return std::pair<int, int>{px, H - py}; };
    // The plus: (50, 47)-(50, 54) and (47, 50)-(54, 50) in plot coordinates.
    const std::vector<std::pair<uint32_t, std::pair<int, int>>> plus = {
        {plat::kEmrMoveToEx, d(50, 47)}, {plat::kEmrLineTo, d(50, 54)},
        {plat::kEmrMoveToEx, d(47, 50)}, {plat::kEmrLineTo, d(54, 50)}};
    // Skips the move and line drawn first. Each stroke of the plus runs from 3 before the centre
    // to 4 past it, because LineTo leaves out its end pixel and the visible arms would otherwise
    // be unequal.
    EXPECT_EQ(std::vector(m.begin() + 2, m.begin() + 6), plus);
    const EmfRecord& e = *f.of_type(plat::kEmrEllipse).at(0);
    // 0.1 cm is 11.8 device units, cut to radius 11. The box is therefore 22 wide and starts at
    // 300 - 11 = 289.
    EXPECT_EQ(e.i32(16) - e.i32(8), 22);  // radius 11
    EXPECT_EQ(e.i32(8), 289);
    // One point: no polyline or polygon.
    EXPECT_TRUE(f.of_type(plat::kEmrPolyline16).empty());
    EXPECT_TRUE(f.of_type(plat::kEmrPolygon16).empty());
}

TEST_F(PlotMetafileTest, MarkersFollowTheirShapes) {
    const int H = open();
    plot_marker_triangle_up(100, 100, 5);
    plot_marker_cross(200, 200, 2);
    const EmfFile f = close();
    const auto m = moves(f);
    const auto d = [H](int px, int py) { return std::pair<int, int>{px, H - py}; };
    // The triangle returns to its first corner to close the outline. The second stroke of the
    // cross runs leftwards, so its extra pixel is on the left, at 197 rather than 198. Comparing
    // the complete list also rules out stray moves.
    const std::vector<std::pair<uint32_t, std::pair<int, int>>> want = {
        {plat::kEmrMoveToEx, d(95, 95)},   {plat::kEmrLineTo, d(105, 95)}, {plat::kEmrLineTo, d(100, 105)},
        {plat::kEmrLineTo, d(95, 95)},     {plat::kEmrMoveToEx, d(198, 198)}, {plat::kEmrLineTo, d(203, 203)},
        {plat::kEmrMoveToEx, d(202, 198)}, {plat::kEmrLineTo, d(197, 203)}};
    EXPECT_EQ(m, want);
}

TEST_F(PlotMetafileTest, LongPolylinesArriveInJoinedPieces) {
    const int H = open();
    std::vector<int16_t> pts;
    // Walks along 40 rows of 1000 points, which keeps both coordinates well within 16 bits. The
    // last point is 999,39.
    for (int i = 0; i < 40000; ++i) {
        pts.push_back(static_cast<int16_t>(i % 1000));
        pts.push_back(static_cast<int16_t>(i / 1000));
    }
    plot_polyline_rel(40000, pts.data());
    plot_fill_polygon(40000, pts.data());  // drawn whole
    const EmfFile f = close();
    const auto lines = f.of_type(plat::kEmrPolyline16);
    // The open polyline (3 pieces), then the closed outline of the polygon.
    ASSERT_GE(lines.size(), 3u);
    long total = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        // Byte 24 holds the number of points, and the points follow from byte 28 at four bytes
        // each.
        const uint32_t n = lines[i]->u32(24);
        EXPECT_LE(n, 16384u);
        total += n;
        if (i > 0) {  // starts where the piece before ended
            const uint32_t pn = lines[i - 1]->u32(24);
            EXPECT_EQ(lines[i]->i16(28), lines[i - 1]->i16(28 + 4 * (pn - 1)));
            EXPECT_EQ(lines[i]->i16(30), lines[i - 1]->i16(30 + 4 * (pn - 1)));
        }
    }
    // Neighbouring pieces share a point, so the two joints are counted twice. Without the shared
    // points there would be gaps in the line.
    EXPECT_EQ(total, 40000 + 2);
    EXPECT_EQ(lines[2]->i16(28 + 4 * (lines[2]->u32(24) - 1) + 2), H - 39);
    const auto polys = f.of_type(plat::kEmrPolygon16);
    ASSERT_EQ(polys.size(), 1u);
    EXPECT_EQ(polys[0]->u32(24), 40000u);
    EXPECT_EQ(pts[0], 0);  // the caller's array is unchanged
}

TEST_F(PlotMetafileTest, ClipboardGetsTheMetafileBytes) {
    GrRect r{};
    ASSERT_EQ(plot_open_clipboard_metafile(&r), 0);
    EXPECT_EQ(r.w, 1500);
    plot_line_to(100, 100);
    plot_text("x", 10, 10);
    plot_close_to_clipboard();
    EXPECT_FALSE(plot_device().dc);
    const std::vector<uint8_t> bytes = plat::clipboard_store_get("image/x-emf");
    const EmfFile f = vexa_test::emf_parse(bytes);
    EXPECT_EQ(f.error, "");
    EXPECT_EQ(f.of_type(plat::kEmrExtTextOutW).size(), 1u);

    // A refused clipboard: the message, and the metafile is released.
    plat::clipboard_store_clear();
    plat::clipboard_set_refusing(true);
    ASSERT_EQ(plot_open_clipboard_metafile(&r), 0);
    {
        // The inner scope restores the UI mode and ends the capture before the remaining checks
        // run.
        MessagesToStdout out;
        plot_close_to_clipboard();
        EXPECT_EQ(out.take(), "Unable to open the Clipboard\n");
    }
    EXPECT_FALSE(plot_device().dc);
    EXPECT_TRUE(plat::clipboard_store_get("image/x-emf").empty());
}

// Code that draws through the table reaches the plot device only if every entry here is the plot
// version, so a mixed-up entry would send part of a drawing elsewhere.
TEST_F(PlotMetafileTest, PlotSetOfTheDrawingOperations) {
    const DrawPrimitives p = plot_draw_primitives();
    EXPECT_EQ(p.move_to, &plot_move_to);
    EXPECT_EQ(p.line_to, &plot_line_to);
    EXPECT_EQ(p.set_colour, &plot_set_colour);
    EXPECT_EQ(p.set_line_width, &plot_set_line_width);
    EXPECT_EQ(p.set_line_style, &plot_set_line_style);
    EXPECT_EQ(p.draw_text, &plot_text);
    EXPECT_EQ(p.fill_rect, &plot_fill_rect);
    EXPECT_EQ(p.fill_polygon, &plot_fill_polygon);
    EXPECT_EQ(p.filled_circles, &plot_filled_circles);
    EXPECT_EQ(p.marker_cross, &plot_marker_cross);
    EXPECT_EQ(p.marker_plus, &plot_marker_plus);
    EXPECT_EQ(p.marker_asterisk, &plot_marker_asterisk);
}

// A point display on the plot device: characters of 0.35 cm at 300 per inch
// (41 device units) put labels a third of that, 13, off their point, and
// markers are three times the state's size.
TEST_F(PlotMetafileTest, PointDisplayTakesThePlotDevicesMetrics) {
    const int H = open();
    plot_set_char_height(0.35f);
    ASSERT_EQ(plot_cm_to_dev_y(0.35f), 41);
    SpectrumHeader header{};
    header.DataTypeCode = 16384;
    for (int k = 0; k < 2; ++k) {
        header.width[k] = 100.0f;
        header.low_edge[k] = 100.0f;
        header.SI[k] = 100;
    }
    // The region covers 99 steps from 1 to 100, so one step is 990 / 99 = 10 units across and 495
    // / 99 = 5 units up. The point at 50,20 lands at 49 x 10 = 490 and 19 x 5 = 95, as checked
    // after drawing.
    const Region region{1, 100, 1, 100};
    const GrRect rect{0, 0, 990, 495};
    int32_t state[8] = {1, 0, 4, 0, 1, 0, 0, 0};  // labels on, marker size 4
    PointDisplay* d = createPointDisplay(1, 1);
    ASSERT_NE(d, nullptr);
    PointDisplayInit in;
    in.header = &header;
    in.region = &region;
    in.rect = &rect;
    in.state = state;
    in.x = {50};
    in.y = {20};
    in.labels = {"lab"};
    in.markers = {kMarkerPlus};
    point_display_init(d, in);
    // An ellipse around the point that reaches past the left, right and
    // lower edges of the rectangle.
    d->ellipse_x[0] = 50;
    d->ellipse_y[0] = 20;
    d->ellipse_a[0] = 80;
    d->ellipse_b[0] = 30;
    d->ellipse_colour[0] = 3;
    point_display_set_display_mode(d, 6);
    // Has to come before the draw call, as it makes the display use the plot device's character
    // size and larger markers.
    point_display_set_plot_output(d, 1);
    point_display_draw(d);
    ASSERT_EQ(d->px[0], 490);
    ASSERT_EQ(d->py[0], 95);
    point_display_free(&d);
    const EmfFile f = close();
    const auto texts = f.of_type(plat::kEmrExtTextOutW);
    bool label_found = false;
    for (const EmfRecord* t : texts)
        if (t->utf16(t->u32(48), 3) == "lab") {
            label_found = true;
            EXPECT_EQ(t->i32(36), 490 + 13);
            EXPECT_EQ(t->i32(40), H - (95 + 13));
        }
    EXPECT_TRUE(label_found);
    // The plus of size 12: (490, 83)-(490, 108) and (478, 95)-(503, 95).
    const auto m = moves(f);
    const auto dev = [H](int px, int py) { return std::pair<int, int>{px, H - py}; };
    const std::vector<std::pair<uint32_t, std::pair<int, int>>> plus = {
        {plat::kEmrMoveToEx, dev(490, 83)}, {plat::kEmrLineTo, dev(490, 108)},
        {plat::kEmrMoveToEx, dev(478, 95)}, {plat::kEmrLineTo, dev(503, 95)}};
    bool plus_found = false;
    // The display draws other lines as well, so the four records are looked for at every position,
    // but they must be consecutive.
    for (std::size_t i = 0; i + 4 <= m.size() && !plus_found; ++i)
        plus_found = std::vector(m.begin() + static_cast<long>(i), m.begin() + static_cast<long>(i) + 4) == plus;
    EXPECT_TRUE(plus_found);
    // The ellipse is dotted and every vertex is clamped into the rectangle.
    bool dotted = false;
    for (const EmfRecord* p : f.of_type(plat::kEmrCreatePen)) dotted |= p->u32(12) == 2;  // the dot style
    EXPECT_TRUE(dotted);
    // Being inside the rectangle is not enough, because dropped vertices would pass as well.
    // Points exactly on the three crossed edges show that they were moved there.
    int on_left = 0, on_right = 0, on_bottom = 0;
    for (const auto& [type, at] : m) {
        const int px = at.first, py = H - at.second;
        EXPECT_TRUE(px >= 0 && px <= 990 && py >= 0 && py <= 495) << px << "," << py;
        on_left += px == 0;
        on_right += px == 990;
        on_bottom += py == 0;
    }
    EXPECT_GT(on_left, 0);
    EXPECT_GT(on_right, 0);
    EXPECT_GT(on_bottom, 0);
}

// A printer document written to a named PostScript file: the printer the
// plot form chose gives resolution and paper, the drawing lands in the file
// as one complete document, and the printer's own file is never made.
TEST_F(PlotMetafileTest, PrinterDocumentIntoANamedPostScriptFile) {
    plat::PrintSetup s;
    s.file = dir_.file("chosen.pdf");
    s.dpi = 150;
    s.paper = plat::PaperKind::A5;
    plat::script_push(plat::step_print_setup(s));
    ASSERT_EQ(plot_start_printer_document(0), 0);  // as the plot forms leave it
    const std::string path = dir_.file("spectrum.ps");
    // Called while the document started above is still open. It takes over that printer's
    // resolution and paper but sends the drawing to the named path.
    ASSERT_EQ(plot_start_printer(nullptr, path.c_str(), "w"), 0);
    EXPECT_EQ(plat::print_device_cap(plot_device().dc.get(), plat::DeviceCap::ResolutionX), 150);
    EXPECT_EQ(plot_device().page_height, plat::print_page_pixels_y(s));
    plot_set_origin(100, 100);
    // Brackets and backslash have a meaning in PostScript strings, so the file must hold them with
    // a backslash in front. The doubled backslash here is a single one in the text.
    plot_text(" sp (1)  A1 B\\2", 0, 0);
    plot_line_to(300, 400);
    EXPECT_FALSE(fs::exists(path));  // written when the document ends
    // Nothing is drawn after this, so the document must not gain an empty second page.
    plot_new_page();
    plot_end_document();
    const std::vector<uint8_t> bytes = vexa_test::read_bytes(path);
    const std::string ps(bytes.begin(), bytes.end());
    EXPECT_EQ(ps.rfind("%!PS-Adobe-3.0\n", 0), 0u);
    // Guards the next line, where a shorter file would make the subtraction wrap round and
    // substr() throw. The 16 is the length of the two closing lines, 10 + 6 characters.
    ASSERT_GT(ps.size(), 16u);
    EXPECT_EQ(ps.substr(ps.size() - 16), "%%Trailer\n%%EOF\n");
    EXPECT_NE(ps.find("%%Pages: 1\n"), std::string::npos);
    EXPECT_NE(ps.find("%%Page: 1 1\n"), std::string::npos);
    EXPECT_EQ(ps.find("%%Page: 2 2\n"), std::string::npos);  // the page ended is the last
    EXPECT_NE(ps.find("( sp \\(1\\)  A1 B\\\\2) t"), std::string::npos);
    EXPECT_NE(ps.find("%%DocumentMedia: A5 "), std::string::npos);
    EXPECT_FALSE(fs::exists(s.file));
    EXPECT_EQ(plot_device().dc, nullptr);
    EXPECT_TRUE(plat::print_journal().ended);
}

TEST_F(PlotMetafileTest, NamedPostScriptFileRefusals) {
    const std::string ok = dir_.file("ok.ps");
    // A null path, an empty path and a mode other than "w" are refused with -1, as is an open
    // metafile. A path that cannot be written gives -2 instead, so callers can tell the two apart.
    EXPECT_EQ(plot_start_printer(nullptr, nullptr, "w"), -1);
    EXPECT_EQ(plot_start_printer(nullptr, "", "w"), -1);
    EXPECT_EQ(plot_start_printer(nullptr, ok.c_str(), "a"), -1);
    open();  // a metafile is no printer
    EXPECT_EQ(plot_start_printer(nullptr, ok.c_str(), "w"), -1);
    // Without this the open metafile would cause the next refusal, and the -2 for the folder could
    // not be seen.
    plot_abandon_metafile();
    const std::string unwritable = dir_.file("no/such/folder/x.ps");
    EXPECT_EQ(plot_start_printer(nullptr, unwritable.c_str(), "w"), -2);
    EXPECT_EQ(plot_device().dc, nullptr);
    // A document given up before its end leaves nothing at its path.
    ASSERT_EQ(plot_start_printer(nullptr, ok.c_str(), "w"), 0);
    plot_text("x", 10, 10);
    // Replacing the device drops the unfinished document without plot_end_document() having been
    // called.
    plot_device() = PlotDevice{};
    EXPECT_FALSE(fs::exists(ok));
    std::size_t left = 0;
    // Looks for the name anywhere in a path, so a temporary file named after ok.ps would be
    // counted too.
    for (const auto& e : fs::directory_iterator(dir_.path())) left += e.path().string().find("ok.ps") != std::string::npos;
    EXPECT_EQ(left, 0u);
}

}  // namespace
