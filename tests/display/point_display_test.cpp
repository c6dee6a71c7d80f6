/*
 * Exercises the point display through its C-style functions: layout, picking, editing, drawing,
 * and saving to and loading from a folder of files. Most layout and drawing tests build a
 * PdFixture, whose axes and rectangle give round pixel steps, and then compare pixels worked out
 * by hand. Drawing goes through a replaceable table of functions, so the draw tests install one
 * that records its calls in a global list and read that list afterwards. The file tests save a
 * display, compare the text byte by byte or alter it, and load it again. A display keeps pointers
 * to the caller's header, region, rectangle and state, so these must outlive it.
 */
#include "display/graph_lib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/peak_memory.h"
#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "toolkit/w_gr_lib.h"

namespace {

// A point-data header: axes W 100, E 100, SI 100, so value = point.
SpectrumHeader pd_point_header() {
    // Cleared as raw bytes first, so header fields that are not set below are zero and the tests
    // do not depend on stack contents.
    SpectrumHeader h;
    std::memset(&h, 0, sizeof h);
    h.DataTypeCode = 16384;
    for (int k = 0; k < 2; ++k) {
        h.width[k] = 100.0f;
        h.low_edge[k] = 100.0f;
        h.SI[k] = 100;
    }
    return h;
}

// Owns one display together with the header, region, rectangle and state it points to. The 100
// region points span 990 by 495 pixels, so one step is 990/99 = 10 pixels in x and 495/99 = 5 in
// y: value v lies at (v - 1) * 10 or (v - 1) * 5. Do not copy a fixture: the copy's display would
// still point into the first one, and both destructors would free it.
struct PdFixture {
    SpectrumHeader header = pd_point_header();
    Region region{1, 100, 1, 100};
    GrRect rect{0, 0, 990, 495};
    // Tests change these words after construction and the display sees the change, since it holds
    // the pointer. state[2] is the marker size, which also limits how far a pick may reach.
    int32_t state[8] = {0, 0, 10, 0, 1, 0, 0, 0};
    PointDisplay* d = nullptr;
    explicit PdFixture(std::vector<double> xs, std::vector<double> ys) {
        d = createPointDisplay(static_cast<int>(xs.size()), 1);
        PointDisplayInit in;
        in.header = &header;
        in.region = &region;
        in.rect = &rect;
        in.state = state;
        in.x = std::move(xs);
        in.y = std::move(ys);
        point_display_init(d, in);
    }
    // Runs before the members are destroyed, so the display is freed while the header, region and
    // state it points to still exist.
    ~PdFixture() { point_display_free(&d); }
};

TEST(PointDisplayLayout, PixelsInsideMeanBandAndLimitLines) {
    // The x values probe the region's edges. 50 gives (50 - 1) * 10 = 490; 0.5 still counts as
    // inside, but its pixel is held at 0 instead of -5; 100 lands on the right edge at 990; 100.5
    // is outside.
    PdFixture f({50, 0.5, 100, 100.5}, {20, 40, 20, 20});
    point_display_set_hline(f.d, 50);
    point_display_show_mean(f.d);
    point_display_layout(f.d);
    EXPECT_EQ(f.d->px[0], 490);
    EXPECT_EQ(f.d->py[0], 95);
    EXPECT_EQ(f.d->inside[1], 1);
    EXPECT_EQ(f.d->px[1], 0);
    EXPECT_EQ(f.d->inside[2], 1);
    EXPECT_EQ(f.d->px[2], 990);
    EXPECT_EQ(f.d->inside[3], 0);
    EXPECT_EQ(f.d->hline_inside, 1);
    // The line at 50 sits at (50 - 1) * 5 = 245.
    EXPECT_EQ(f.d->hline_pos, 245);
    // A limit line exactly on the last row counts as outside, although a point on the last column
    // counts as inside. Layout has to run again after the change, as it is what sets hline_inside
    // and hline_pos.
    point_display_set_hline(f.d, 100);
    point_display_layout(f.d);
    EXPECT_EQ(f.d->hline_inside, 0);

    PdFixture band({10, 20}, {20, 40});
    point_display_show_mean(band.d);
    point_display_layout(band.d);
    // The mean of 20 and 40 is 30, hence (30 - 1) * 5 = 145. The band's 25 pixels on either side
    // stand for 5 units of y.
    EXPECT_EQ(band.d->mean_py, 145);
    EXPECT_EQ(band.d->band_half, 25);
    EXPECT_EQ(band.d->mean_inside, 1);
}

TEST(PointDisplayLayout, BoxWhiskerHalfWidth) {
    PdFixture f({10, 20, 30, 40}, {10, 20, 30, 40});
    // No count is passed with the boxes, so the array must hold one entry for each of the
    // display's four points.
    std::vector<PointBox> boxes(4, PointBox{20, 30, 40, 10, 50, 5, 50});
    point_display_set_boxes(f.d, boxes.data());
    f.d->boxes_on = 1;
    point_display_layout(f.d);
    EXPECT_EQ(f.d->box_pixels[0].left, f.d->px[0] - 99);
    EXPECT_EQ(f.d->box_pixels[0].right, f.d->px[0] + 99);
    // The pixel array follows the field order of PointBox: index 1 belongs to the second value,
    // 30, which maps to 145.
    EXPECT_EQ(f.d->box_pixels[0].y[1], (30 - 1) * 5);
}

TEST(PointDisplayPick, NearestTiesMarkerLimitAndAlongX) {
    PdFixture f({50, 52}, {20, 20});
    point_display_layout(f.d);
    // Guards the premise of the tie: the points lie at 490 and 510, so x = 500 is exactly 10
    // pixels from both.
    ASSERT_EQ(f.d->px[1], 510);
    EXPECT_EQ(point_display_nearest(f.d, 500, 95), 0);  // tie: the first wins
    // With marker size 9 the nearest point, 10 pixels away, is out of reach. The pick then returns
    // 0 and leaves the text empty, even though point_display_nearest still names a point.
    f.state[2] = 9;
    PointPick pick;
    EXPECT_EQ(point_display_pick(f.d, 500, 95, &pick), 0);
    EXPECT_TRUE(pick.text.empty());

    f.state[2] = 10;
    PdFixture g({50, 50.5}, {20, 80});
    g.state[2] = 10;
    point_display_layout(g.d);
    ASSERT_EQ(g.d->px[1], 495);
    ASSERT_EQ(g.d->py[1], 395);
    // Seen from (494, 90), point 0 is off by 4 and 5 pixels, while point 1 is off by 1 in x but
    // 305 in y, so the distance in the plane favours point 0.
    EXPECT_EQ(point_display_nearest(g.d, 494, 90), 0);
    // This axis code makes the pick measure along x alone. Point 1 now wins with 1 pixel against
    // 4, and its 305 pixels in y do not count against the marker limit either.
    g.d->x_axis_code = 0x1000;
    ASSERT_EQ(point_display_pick(g.d, 494, 90, &pick), 1);
    EXPECT_EQ(pick.index, 1);
}

TEST(PointDisplayPick, TextIsLabelLinkOrLabel) {
    PdFixture f({50}, {20});
    f.d->labels = {"data/S12_a/1r"};
    std::strcpy(f.d->link_key, "S");
    // The link is cut out of the label: it starts at the key "S" and ends before "_a", which
    // leaves "S12".
    ASSERT_EQ(point_display_load_links(f.d), 0);
    EXPECT_EQ(f.d->links[0], "S12");
    point_display_layout(f.d);
    PointPick pick;
    // Mode 0 prefers the link and mode 1 shows the full label. Once the links are cleared, mode 0
    // falls back to the label, so a pick still has text.
    f.d->mode = 0;
    ASSERT_EQ(point_display_pick(f.d, 490, 95, &pick), 1);
    EXPECT_EQ(pick.text, "S12");
    f.d->mode = 1;
    ASSERT_EQ(point_display_pick(f.d, 490, 95, &pick), 1);
    EXPECT_EQ(pick.text, "data/S12_a/1r");
    f.d->links.clear();
    f.d->mode = 0;
    ASSERT_EQ(point_display_pick(f.d, 490, 95, &pick), 1);
    EXPECT_EQ(pick.text, "data/S12_a/1r");
}

TEST(PointDisplayEdit, MirrorSelectByNameAndMatchLink) {
    PdFixture f({1, 2}, {3, -4});
    point_display_mirror(f.d, 1);
    EXPECT_EQ(f.d->y[0], -3);
    // Mirroring negates y in place and leaves x alone, so a second call restores the original
    // values.
    point_display_mirror(f.d, 1);
    EXPECT_EQ(f.d->y, (std::vector<double>{3, -4}));
    EXPECT_EQ(f.d->x, (std::vector<double>{1, 2}));

    f.d->labels = {"/x/1r", "/d/a/1r"};
    // The name matches "/d/a/1r" although its case and its slashes differ. The flag and the colour
    // are written for the matching point, and the other point's flag stays 0.
    point_display_select_by_name(f.d, "\\D\\A\\1R", 7, 0x1000);
    EXPECT_EQ(f.d->selection_flags[0], 0);
    EXPECT_EQ(f.d->selection_flags[1], 0x1000);
    EXPECT_EQ(f.d->selection_colours[1], 7);

    PdFixture other({10, 20}, {10, 20});
    other.d->labels = {"q/S12_b", "/d/a/1r"};
    // The match returns pixel coordinates of the other display, so that display needs its layout
    // before it is searched.
    point_display_layout(other.d);
    int x = 0, y = 0;
    EXPECT_EQ(point_display_match_link(f.d, 1, other.d, &x, &y), 1);  // equal labels
    EXPECT_EQ(x, other.d->px[1]);
    // These labels differ as a whole, so the match has to come from the link: key "S" yields
    // "S12", which occurs inside "q/S12_b".
    f.d->labels[0] = "data/S12_a/1r";
    std::strcpy(f.d->link_key, "S");
    EXPECT_EQ(point_display_match_link(f.d, 0, other.d, &x, &y), 1);  // link substring
    EXPECT_EQ(x, other.d->px[0]);
}

TEST(PointDisplayCreate, ZeroPointsAndFreeClearsPointer) {
    testing::internal::CaptureStdout();
    // Zero points is reported on standard output but still gives a valid, empty display that must
    // be freed. A negative count gives null instead.
    PointDisplay* d = createPointDisplay(0, 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("createPointDisplay: npoints = 0 !"), std::string::npos);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->npoints, 0);
    // Free takes the address of the pointer and sets it to null, so the caller is not left with a
    // dangling pointer.
    point_display_free(&d);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(createPointDisplay(-1, 0), nullptr);
}

// --- drawing, recorded -------------------------------------------------------

struct PdCall {
    std::string op;
    // What these hold depends on op: for "marker" they are code, x, y and size, for "fill" two
    // corners, for "text" just the position in a and b.
    int a = 0, b = 0, c = 0, d = 0;
    std::string text;
};
// Global because the recording lambdas are stored as plain function pointers and so cannot capture
// a list of their own.
std::vector<PdCall> g_pd_calls;
void pd_rec(const char* op, int a = 0, int b = 0, int c = 0, int d = 0, const char* t = "") {
    g_pd_calls.push_back(PdCall{op, a, b, c, d, t});
}
// The entries are matched by position, so their order must follow the members of PointDrawOps. The
// last five return fixed numbers that differ from each other, which lets a test tell from a
// recorded colour where it came from; 2 is the highlight colour looked for in the box test.
const PointDrawOps kPdRecordOps = {
    [](int c) { pd_rec("colour", c); },
    [](int w) { pd_rec("width", w); },
    [](int s) { pd_rec("style", s); },
    [](int x, int y) { pd_rec("move", x, y); },
    [](int x, int y) { pd_rec("line", x, y); },
    [](const char* t, int x, int y) { pd_rec("text", x, y, 0, 0, t); },
    [](int x1, int y1, int x2, int y2) { pd_rec("fill", x1, y1, x2, y2); },
    [](int code, int x, int y, int s) { pd_rec("marker", code, x, y, s); },
    [] { return 9; },
    [] { return 15; },
    [] { return 1; },
    [] { return 2; },
    [] { return 6; },
};
// Returns copies in call order, so the result stays valid after g_pd_calls is cleared for a second
// drawing.
std::vector<PdCall> pd_of(const char* op) {
    std::vector<PdCall> out;
    for (const PdCall& c : g_pd_calls)
        if (c.op == op) out.push_back(c);
    return out;
}

class PointDisplayDraw : public ::testing::Test {
protected:
    void SetUp() override {
        g_pd_calls.clear();
        point_display_set_draw_ops(&kPdRecordOps);
    }
    // The table outlives a single test, so it is taken out again; otherwise later drawing would
    // still go to the recorder.
    void TearDown() override { point_display_set_draw_ops(nullptr); }
};

TEST_F(PointDisplayDraw, MarkersByModeAndSelectionMarks) {
    PdFixture f({50, 60, 70}, {20, 20, 20});
    f.d->markers = {64, 8, 3};
    f.d->display_mode = 6;
    // Two selection flags on one point give two marks: a square of size 10 + 2 = 12, recorded
    // after the three point markers, and a filled rectangle reaching 10 pixels each way from (490,
    // 95).
    f.d->selection_flags = {0x1000 | 0x2000, 0, 0};
    f.d->selection_colours = {4, 0, 0};
    point_display_draw(f.d);
    auto m = pd_of("marker");
    ASSERT_GE(m.size(), 4u);
    EXPECT_EQ(m[0].a, kMarkerTriangleUp);
    EXPECT_EQ(m[1].a, kMarkerDiamond);
    EXPECT_EQ(m[2].a, 0);  // other codes: circle outline
    EXPECT_EQ(m[3].a, kMarkerSquare);
    EXPECT_EQ(m[3].d, 12);
    auto fills = pd_of("fill");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].a, 490 - 10);
    EXPECT_EQ(fills[0].d, 95 + 10);

    g_pd_calls.clear();
    f.d->display_mode = 1;
    f.state[5] = 1;
    point_display_draw(f.d);
    m = pd_of("marker");
    EXPECT_EQ(m[0].a, -1);  // 64 outside mode 6: a (filled) circle
}

TEST_F(PointDisplayDraw, MarkerCodesAndSelectionShapes) {
    // Marker codes 1..32 keep their shapes; selection marks come at size s + 2.
    PdFixture f({10, 20, 30, 40, 50, 60}, {20, 20, 20, 20, 20, 20});
    f.d->markers = {1, 2, 4, 8, 16, 32};
    f.d->display_mode = 6;
    f.d->selection_flags = {0x80, 0x200, 0, 0, 0, 0};
    f.d->selection_colours = {3, 3, 0, 0, 0, 0};
    point_display_draw(f.d);
    const auto m = pd_of("marker");
    ASSERT_EQ(m.size(), 8u);
    // The markers, then the selection marks drawn over them.
    const int shapes[] = {kMarkerTriangleDown, kMarkerCross,  kMarkerPlus,         kMarkerDiamond,
                          kMarkerAsterisk,     kMarkerSquare, kMarkerTriangleDown, kMarkerPlus};
    const int sizes[] = {10, 10, 10, 10, 10, 10, 12, 12};
    for (std::size_t i = 0; i < m.size(); ++i) {
        EXPECT_EQ(m[i].a, shapes[i]) << i;
        EXPECT_EQ(m[i].d, sizes[i]) << i;
    }
}

TEST_F(PointDisplayDraw, PlotDeviceMarkersAndClampedDashedEllipse) {
    PdFixture f({50}, {20});
    f.d->display_mode = 6;
    f.d->plot_output = 1;
    // Far wider than the region: its vertices are clamped into the rectangle.
    f.d->ellipse_x[0] = 50;
    f.d->ellipse_y[0] = 20;
    // Around x = 50 a half axis of 80 runs from -30 to 130, or from pixel -310 to 1290, well past
    // both sides of the 0 to 990 rectangle.
    f.d->ellipse_a[0] = 80;
    f.d->ellipse_b[0] = 10;
    f.d->ellipse_colour[0] = 3;
    point_display_draw(f.d);
    const auto m = pd_of("marker");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].d, 30);  // 3 x the state's size
    // Starts at the list size as "not found". Colour 3 is not among the numbers the recording
    // table returns, so it marks the ellipse.
    std::size_t at = g_pd_calls.size();
    for (std::size_t i = 0; i < g_pd_calls.size(); ++i)
        if (g_pd_calls[i].op == "colour" && g_pd_calls[i].a == 3) at = i;
    ASSERT_LT(at, g_pd_calls.size());
    ASSERT_GE(at, 1u);
    EXPECT_EQ(g_pd_calls[at - 1].op, "style");
    EXPECT_EQ(g_pd_calls[at - 1].a, 1);  // dashed
    int vertices = 0, at_left = 0, at_right = 0;
    // The next style call ends the dashed run, so vertices are counted up to there and later
    // drawing is left out.
    for (std::size_t i = at + 1; i < g_pd_calls.size() && g_pd_calls[i].op != "style"; ++i) {
        const PdCall& c = g_pd_calls[i];
        if (c.op != "move" && c.op != "line") continue;
        ++vertices;
        EXPECT_GE(c.a, 0);
        EXPECT_LE(c.a, 990);
        EXPECT_GE(c.b, 0);
        EXPECT_LE(c.b, 495);
        at_left += c.a == 0;
        at_right += c.a == 990;
    }
    // Clamping keeps the vertices and moves them onto the edge, whereas dropping them would leave
    // none at x = 0 or x = 990.
    EXPECT_GT(vertices, 8);
    EXPECT_GT(at_left, 0);
    EXPECT_GT(at_right, 0);
}

TEST_F(PointDisplayDraw, TitlesLabelsAndModes) {
    PdFixture f({50}, {20});
    std::strcpy(f.d->x_title, "PC1");
    std::strcpy(f.d->y_title, "PC2");
    f.d->labels = {"lab"};
    f.d->second_labels = {"second"};
    f.state[0] = 3;
    f.state[6] = 1;
    f.d->display_mode = 6;
    point_display_draw(f.d);
    auto t = pd_of("text");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].text, "second");
    // The label sits 6 pixels from its point in both directions: 490 + 6 and 95 + 6. The y title
    // is 20 below the top of the rectangle and the x title starts 32 before its right edge.
    EXPECT_EQ(t[0].a, 496);
    EXPECT_EQ(t[0].b, 101);
    EXPECT_EQ(t[1].text, "PC2");
    EXPECT_EQ(t[1].a, 5);
    EXPECT_EQ(t[1].b, 475);
    EXPECT_EQ(t[2].text, "PC1");
    EXPECT_EQ(t[2].a, 958);
    EXPECT_EQ(t[2].b, 5);
    // Drawing clears this word in the caller's state, which is why the test sets it again before
    // the second drawing.
    EXPECT_EQ(f.state[6], 0);

    g_pd_calls.clear();
    f.d->mode = 1;
    f.state[6] = 1;
    // The callback fills the string for point i, and its text takes the place of the second label.
    f.d->text_callback = [](PointDisplay*, int i, std::string& out) { out = "cb" + std::to_string(i); };
    point_display_draw(f.d);
    t = pd_of("text");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].text, "cb0");
}

TEST_F(PointDisplayDraw, BoxWhiskerExtensionOnlyAboveWhisker) {
    PdFixture f({10, 20, 30, 40}, {10, 20, 30, 40});
    std::vector<PointBox> boxes(4, PointBox{20, 30, 40, 10, 50, 10, 50});
    boxes[1].maximum = 60;
    point_display_set_boxes(f.d, boxes.data());
    f.d->boxes_on = 1;
    f.d->display_mode = 6;
    point_display_draw(f.d);
    // After the highlight colour only the dashed extension of point 1 is drawn.
    std::size_t at = 0;
    // Keeps the last match, so the lines gathered afterwards belong to the final highlight part of
    // the drawing.
    for (std::size_t i = 0; i < g_pd_calls.size(); ++i)
        if (g_pd_calls[i].op == "colour" && g_pd_calls[i].a == 2) at = i;
    ASSERT_GT(at, 0u);
    std::vector<PdCall> lines;
    for (std::size_t i = at; i < g_pd_calls.size(); ++i)
        if (g_pd_calls[i].op == "line") lines.push_back(g_pd_calls[i]);
    ASSERT_EQ(lines.size(), 2u);
    const PointBoxPixels& b = f.d->box_pixels[1];
    // The cap is narrower than the box by a sixth on each side. With edges at 190 - 99 and 190 +
    // 99 the width is 198, bb is 33, and the cap ends at pixel 256.
    const int bb = (b.right - b.left) / 6;
    EXPECT_EQ(lines[1].a, b.right - bb);
    EXPECT_EQ(lines[1].b, b.y[6]);
}

// --- the plot-object directory ------------------------------------------------

TEST(PointDisplayFile, SavesExactBytesAndLoadsBack) {
    vexa_test::TempDir dir;
    SpectrumHeader h = pd_point_header();
    // The two ranges differ on purpose: the last number comes back as last_col, so a swap of rows
    // and columns would show.
    Region region{1, 100, 1, 200};
    GrRect rect{0, 0, 100, 100};
    int32_t state[8] = {1, 0, 4, 0, 1, 0, 0, 0};
    PointDisplay* d = createPointDisplay(2, 1);
    PointDisplayInit in;
    in.header = &h;
    in.region = &region;
    in.rect = &rect;
    in.state = state;
    in.x_axis_code = in.y_axis_code = 16384;
    in.x_title = "PC1";
    in.axis_index_x = 1;
    in.axis_index_y = 2;
    in.x = {1.5, -2.25};
    in.y = {0.125, 3};
    in.parent_x = {10, 20};
    in.parent_y = {0, 0};
    in.markers = {1, 64};
    in.colours = {5, 7};
    in.labels = {"a/1r", ""};
    point_display_init(d, in);
    d->kind = 16384;
    d->word_1 = 3;
    d->unit_code = 9;
    d->display_mode = 6;
    d->vline_on = 1;
    d->vline_value = 2.5;
    const std::string target = dir.file("plot");
    ASSERT_EQ(point_display_save(target.c_str(), d), 0);
    // The format is read by line position, so an empty y title is stored as "null" to keep its
    // line. The limit lines share one line as switch and value pairs, horizontal first, followed
    // by the region and the eight state words.
    EXPECT_EQ(vexa_test::read_file(target + "/pdsp_file.npoints"),
              "$##050511\n2\n16384\n3\n0\n9\n0\n0\n6\n16384\n16384\n1\n2\nPC1\nnull\n0 0.000000 1 2.500000\n1 100 1 "
              "200\n1 0 4 0 1 0 0 0\n");
    EXPECT_EQ(vexa_test::read_file(target + "/pdsp_file.pdsp"),
              "X,Y\n1.500000 0.125000\n-2.250000 3.000000\nEND\nXparent,Yparent\n10.000000 0.000000\n20.000000 "
              "0.000000\nEND\nmarker\n1\n64\nEND\ncolor\n5\n7\nEND\nTEXTLINK:YES\na/1r\nnull\nEND\nQAVOTITLES:NO\nEND\n");
    EXPECT_EQ(vexa_test::read_file(target + "/pdsp_file.fb").size(), 4096u);

    SpectrumHeader back{};
    Region rback{};
    int32_t sback[8] = {};
    PointDisplay* e = point_display_load(target.c_str(), &back, &rback, sback);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->npoints, 2);
    EXPECT_EQ(e->word_1, 3);
    EXPECT_EQ(e->unit_code, 9);
    EXPECT_STREQ(e->x_title, "PC1");
    // The "null" placeholder turns back into an empty string, for titles as for labels.
    EXPECT_STREQ(e->y_title, "");
    EXPECT_EQ(e->vline_value, 2.5);
    EXPECT_EQ(rback.last_col, 200);
    EXPECT_EQ(sback[2], 4);
    EXPECT_EQ(e->x[1], -2.25);
    EXPECT_EQ(e->markers[1], 64);
    EXPECT_EQ(e->labels[0], "a/1r");
    EXPECT_EQ(e->labels[1], "");
    EXPECT_EQ(back.SI[0], 100);
    point_display_free(&e);
    point_display_free(&d);
}

TEST(PointDisplayFile, BlanksNoLabelsAndRefusals) {
    vexa_test::TempDir dir;
    SpectrumHeader h = pd_point_header();
    Region region{1, 10, 1, 10};
    int32_t state[8] = {};
    PointDisplay* d = createPointDisplay(1, 0);
    d->header = &h;
    d->region = &region;
    d->state = state;
    std::strcpy(d->x_title, "a b\nc");
    const std::string target = dir.file("p2");
    ASSERT_EQ(point_display_save(target.c_str(), d), 0);
    const std::string pdsp = vexa_test::read_file(target + "/pdsp_file.pdsp");
    EXPECT_NE(pdsp.find("TEXTLINK:NO\nEND\n"), std::string::npos);
    SpectrumHeader back{};
    // Region and state are optional outputs; null is passed when the caller does not want them.
    PointDisplay* e = point_display_load(target.c_str(), &back, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    // The line break was saved as a blank, since a title spread over two lines would shift every
    // line after it.
    EXPECT_STREQ(e->x_title, "a b c");
    EXPECT_TRUE(e->labels.empty());
    point_display_free(&e);

    // Another version marker, a huge count, a missing .fb, a bad value.
    const std::string npoints = vexa_test::read_file(target + "/pdsp_file.npoints");
    auto write_npoints = [&](const std::string& text) {
        FILE* f = std::fopen((target + "/pdsp_file.npoints").c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
    };
    // The marker is 9 characters long, so substr(9) keeps everything from its line break on. With
    // the one-digit count, substr(12) below starts at the line after the count.
    write_npoints("$##040404" + npoints.substr(9));
    EXPECT_EQ(point_display_load(target.c_str(), &back, nullptr, nullptr), nullptr);
    write_npoints("$##050511\n16777217\n" + npoints.substr(12));
    EXPECT_EQ(point_display_load(target.c_str(), &back, nullptr, nullptr), nullptr);
    // Each file is put back before the next one is spoiled, so that every refusal has a single
    // cause.
    write_npoints(npoints);
    const std::string good_pdsp = pdsp;
    {
        FILE* f = std::fopen((target + "/pdsp_file.pdsp").c_str(), "w");
        std::fputs("X,Y\nabc def\nEND\n", f);
        std::fclose(f);
    }
    EXPECT_EQ(point_display_load(target.c_str(), &back, nullptr, nullptr), nullptr);
    {
        FILE* f = std::fopen((target + "/pdsp_file.pdsp").c_str(), "w");
        std::fputs(good_pdsp.c_str(), f);
        std::fclose(f);
    }
    std::remove((target + "/pdsp_file.fb").c_str());
    EXPECT_EQ(point_display_load(target.c_str(), &back, nullptr, nullptr), nullptr);

    // A folder that cannot be created.
    const std::string blocked = dir.write("file", "x") + "/sub";
    // The parent is a plain file, so creating a folder below it fails whatever the user's
    // permissions are.
    EXPECT_EQ(point_display_save(blocked.c_str(), d), -1);
    point_display_free(&d);
}

TEST(PointDisplayFile, CountBeyondWhatThePointFileHoldsIsRefusedBeforeAllocating) {
    vexa_test::TempDir dir;
    // 16777216 is the largest count that passes the plain limit, as 16777217 is refused above.
    // Here the refusal has to come from comparing the count with the empty point file.
    dir.write("pdsp_file.npoints", "$##050511\n16777216\n");
    dir.write("pdsp_file.pdsp", "");
    SpectrumHeader back{};
    // A non-null start value proves that the null checked below was returned by the load.
    PointDisplay* e = reinterpret_cast<PointDisplay*>(1);
    const long long peak =
        vexa_test::peak_rss_during([&] { e = point_display_load(dir.path().c_str(), &back, nullptr, nullptr); });
    EXPECT_EQ(e, nullptr);
    // A negative peak means there is no measurement to judge. One array of 16777216 doubles takes
    // 128 MiB, so allocating before the check would break the 64 MiB bound.
    if (peak >= 0) {
        EXPECT_LT(peak, 64ll << 20);
    }
}

TEST(PointDisplayFile, LongLabelReadWholeKeepsLaterLabels) {
    vexa_test::TempDir dir;
    SpectrumHeader h = pd_point_header();
    Region region{1, 10, 1, 10};
    int32_t state[8] = {};
    PointDisplay* d = createPointDisplay(2, 1);
    d->header = &h;
    d->region = &region;
    d->state = state;
    d->labels = {std::string(700, 'x'), "second"};
    const std::string target = dir.file("p3");
    ASSERT_EQ(point_display_save(target.c_str(), d), 0);
    SpectrumHeader back{};
    PointDisplay* e = point_display_load(target.c_str(), &back, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    // The label is cut to 509 characters, but its line must be read to the end: the other 191
    // characters would otherwise be taken as the second label.
    EXPECT_EQ(e->labels[0].size(), 509u);
    EXPECT_EQ(e->labels[1], "second");
    point_display_free(&e);
    point_display_free(&d);
}

}  // namespace

#include "common/gui_fixture.h"
#include "data/dump_lib.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"

namespace {

// Messages go to standard output (no interactive boxes).
class PointDisplayFileGui : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ui_mode = 0;
    }
    // A saved 2-point display with labels; the folder.
    std::string save_two(const char* name) {
        header_ = pd_point_header();
        PointDisplay* d = createPointDisplay(2, 1);
        d->header = &header_;
        d->region = &region_;
        d->state = state_;
        d->x = {1, 2};
        d->y = {3, 4};
        // Both labels are awkward on purpose: the first contains "null", and the second has two
        // control characters, each of which is saved as one blank.
        d->labels = {"annulled/1r", "two\r\nlines"};
        std::strcpy(d->y_title, std::string(39, 't').c_str());
        const std::string target = dir_.file(name);
        EXPECT_EQ(point_display_save(target.c_str(), d), 0);
        point_display_free(&d);
        return target;
    }
    SpectrumHeader header_{};
    Region region_{1, 10, 1, 10};
    int32_t state_[8] = {};
};

TEST_F(PointDisplayFileGui, LabelsTitlesAndHistory) {
    const std::string target = save_two("p");
    EXPECT_NE(vexa_test::read_file(target + "/pdsp_file.pdsp").find("TEXTLINK:YES\nannulled/1r\ntwo  lines\nEND\n"),
              std::string::npos);
    const std::string history = vexa_test::read_file(file_history_path());
    EXPECT_NE(history.find(target + "\t (Statistic plot)"), std::string::npos) << history;
    // A longer title line is cut to the field; "null" anywhere means no label.
    std::string npoints = vexa_test::read_file(target + "/pdsp_file.npoints");
    const std::size_t title = npoints.find(std::string(39, 't'));
    ASSERT_NE(title, std::string::npos);
    // Lengthens the title line to 42 characters. The load keeps the first 39, "uvw" and 36 of the
    // t's, and must still find the following lines in place.
    npoints.insert(title, "uvw");
    ASSERT_EQ(replace_file_atomically(target + "/pdsp_file.npoints", npoints), 0);
    SpectrumHeader back{};
    PointDisplay* e = point_display_load(target.c_str(), &back, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->y_title), "uvw" + std::string(36, 't'));
    EXPECT_EQ(e->labels, (std::vector<std::string>{"", "two  lines"}));
    point_display_free(&e);
}

TEST_F(PointDisplayFileGui, BrokenFilesGiveNothing) {
    const std::string target = save_two("p");
    const std::string npoints = vexa_test::read_file(target + "/pdsp_file.npoints");
    const std::string pdsp = vexa_test::read_file(target + "/pdsp_file.pdsp");
    // The search starts at 10, just past the first line's break, and so finds the end of the count
    // line. The body keeps that break, so a new count can be put straight in front of it.
    const std::string body = npoints.substr(npoints.find('\n', 10));  // after the count line
    struct Case {
        std::string npoints, pdsp;  // empty pdsp: the file is missing
        std::string message;        // "" when none is shown
    };
    const Case cases[] = {
        {"$##040404" + npoints.substr(9), pdsp, "this object has an older format and cannot be used"},
        {"$##050511\n-1" + body, pdsp, "Error:\n Not enough memory  (-1 points)"},
        {"$##050511\n16777217" + body, pdsp, "Error:\n Not enough memory  (16777217 points)"},
        {npoints, "", "Error:\n Can't open  " + target + "/pdsp_file.pdsp"},
        // Blocks out of order, a block name missing, fewer lines than points.
        {npoints, "Xparent,Yparent\n0 0\n0 0\nEND\nX,Y\n1 3\n2 4\nEND\n", ""},
        {npoints, "1 3\n2 4\nEND\n", ""},
        {npoints, "X,Y\n1 3\nEND\n", ""},
    };
    // Both files are rewritten or removed in each round, so a case does not depend on the one
    // before it.
    for (const Case& c : cases) {
        ASSERT_EQ(replace_file_atomically(target + "/pdsp_file.npoints", c.npoints), 0);
        if (c.pdsp.empty()) {
            std::remove((target + "/pdsp_file.pdsp").c_str());
        } else {
            ASSERT_EQ(replace_file_atomically(target + "/pdsp_file.pdsp", c.pdsp), 0);
        }
        SpectrumHeader back{};
        testing::internal::CaptureStdout();
        EXPECT_EQ(point_display_load(target.c_str(), &back, nullptr, nullptr), nullptr) << c.pdsp;
        // Damage inside the point file is refused silently, while an old format, a bad count or a
        // missing file prints one message.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message.empty() ? "" : c.message + "\n") << c.pdsp;
    }
}

TEST_F(PointDisplayFileGui, FolderOrHeaderThatCannotBeWritten) {
    PointDisplay* d = createPointDisplay(1, 0);
    d->region = &region_;
    d->state = state_;
    const std::string blocked = dir_.write("plain", "x") + "/sub";
    testing::internal::CaptureStdout();
    EXPECT_EQ(point_display_save(blocked.c_str(), d), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error:\n Can't create " + blocked + "\n");
    // A folder in the way of the header file.
    const std::string target = dir_.file("held");
    // The inner folder makes the obstacle non-empty, so it can neither be replaced by a file nor
    // removed as an empty folder. The save gets past creating the target and fails at the header.
    ASSERT_EQ(io_make_dirs((target + "/pdsp_file.fb/inner").c_str(), io_default_mode()), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(point_display_save(target.c_str(), d), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error:\n Can't store/create " + target + "/pdsp_file.fb\n");
    point_display_free(&d);
}

// Arrays moved in are cut or padded to the point count like the copies
// before: values with 0, labels with "", absent z left empty; a caller's
// lvalue init keeps its arrays.
TEST(PointDisplayInit, ArraysCutOrPaddedToThePointCount) {
    struct Case {
        std::vector<double> x;
        std::vector<std::string> labels;
        std::vector<double> want_x;
        std::vector<std::string> want_labels;
    };
    const Case cases[] = {
        {{1, 2, 3}, {"a", "b", "c"}, {1, 2, 3}, {"a", "b", "c"}},
        {{1}, {"a"}, {1, 0, 0}, {"a", "", ""}},
        {{1, 2, 3, 4, 5}, {"a", "b", "c", "d"}, {1, 2, 3}, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        PointDisplay* d = createPointDisplay(3, 1);
        ASSERT_NE(d, nullptr);
        PointDisplayInit in;
        in.x = c.x;
        in.y = c.x;
        in.labels = c.labels;
        in.second_labels = c.labels;
        // Passing an lvalue must copy, so the source arrays are compared right afterwards, still
        // at their full length.
        point_display_init(d, in);
        EXPECT_EQ(in.x, c.x);
        EXPECT_EQ(in.labels, c.labels);
        // The second call gives its arrays away and replaces what the first one stored. With three
        // points, {1} becomes {1, 0, 0} and five values are cut to {1, 2, 3}.
        point_display_init(d, std::move(in));
        EXPECT_EQ(d->x, c.want_x);
        EXPECT_EQ(d->y, c.want_x);
        EXPECT_TRUE(d->z.empty());
        EXPECT_EQ(d->labels, c.want_labels);
        EXPECT_EQ(d->second_labels, c.want_labels);
        point_display_free(&d);
    }
}

}  // namespace
