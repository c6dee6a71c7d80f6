// Plots of 3D objects, the 3D peak names and the automatic plane plots,
// through a recording double of the plot-device operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "data/io_3d_1.h"
#include "data/io_3d_fixture.h"
#include "data/plot_params.h"
#include "display/display_types.h"
#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "patterns/lib_3d_object.h"
#include "patterns/plot_3d.h"
#include "patterns/tlist_lib.h"
#include "platform/print_device.h"
#include "platform/print_setup.h"
#include "toolkit/WReport.h"
#include "toolkit/settings_store.h"

namespace {

using form_layout::cancel;
using form_layout::ok;
using form_layout::toggle;

// --- the recording double -------------------------------------------------------------

struct P3dCall {
    // One device call: op names the operation, v holds its whole-number arguments in order, text a
    // printed string or title, and f a character height.
    std::string op;
    std::vector<int> v;
    std::string text;
    float f = 0.0f;
    // All four fields are compared. Text calls are recorded with f at 0, so an expected call can
    // leave it out.
    bool operator==(const P3dCall&) const = default;
};
// Lets a failed comparison print the calls in readable form. The height f is not printed.
std::ostream& operator<<(std::ostream& os, const P3dCall& c) {
    os << c.op;
    for (int x : c.v) os << " " << x;
    if (!c.text.empty()) os << " '" << c.text << "'";
    return os;
}

// The device operations capture nothing, so they share this static list; SetUp empties it before
// each test.
std::vector<P3dCall>& p3d_calls() {
    static std::vector<P3dCall> calls;
    return calls;
}
// What start_document reports to the plot code; SetUp puts it back to 0.
int& p3d_start_result() {
    static int r = 0;
    return r;
}
void p3d_add(std::string op, std::vector<int> v = {}, std::string text = {}, float f = 0.0f) {
    p3d_calls().push_back({std::move(op), std::move(v), std::move(text), f});
}

// Builds a device whose operations note themselves in call order and draw nothing, so a test can
// compare positions, pens and pages as plain lists.
Plot3DDevice p3d_recorder() {
    Plot3DDevice d{};
    d.set_origin = [](int x, int y) { p3d_add("origin", {x, y}); };
    d.move_to = [](int x, int y) { p3d_add("move", {x, y}); };
    d.line_to = [](int x, int y) { p3d_add("line", {x, y}); };
    d.polyline_closed = [](int n, const int16_t* p) {
        std::vector<int> v;
        // n points arrive as 2n numbers, x and y in turn.
        for (int k = 0; k < 2 * n; ++k) v.push_back(p[k]);
        p3d_add("closed", v);
    };
    d.text = [](const char* t, int x, int y) { p3d_add("text", {x, y}, t); };
    d.select_font = [](int c) { p3d_add("font", {c}); };
    d.set_char_height = [](float h) { p3d_add("height", {}, {}, h); };
    // Not recorded, so width changes never come between the calls a test compares by position.
    d.set_line_width = [](float) {};
    d.pen_solid = [] { p3d_add("solid"); };
    d.pen_dotted = [] { p3d_add("dotted"); };
    d.flush = [] { p3d_add("flush"); };
    // 100 units per centimetre. The cast cuts off the fraction, and the small addition keeps a
    // product just below a whole number from losing a unit.
    d.cm_to_dev_x = [](float cm) { return static_cast<int>(cm * 100.0f + 0.001f); };
    d.cm_to_dev_y = [](float cm) { return static_cast<int>(cm * 100.0f + 0.001f); };
    d.start_document = [] {
        p3d_add("start");
        return p3d_start_result();
    };
    d.new_page = [] { p3d_add("page"); };
    // Besides noting the call, this ends the shared plot document, so its state does not stay
    // open.
    d.end_document = [] {
        p3d_add("end");
        plot_end_document();
    };
    d.contour = [](SpectrumHeader*, const Region*, int, const int32_t* data, int rows, int columns,
                   const ContourLevels* levels, const ContourColours*, PlotParams* p) {
        int nonzero = 0;
        // Counts the levels in use. Word 0 is left out, as the levels themselves start at word 1;
        // a count of 0 means a plot without contour lines.
        for (int k = 1; k < 32; ++k) nonzero += levels->words[k] != 0;
        // The tests read these by index: 0 and 1 are the plot's offsets, 2 the first data value,
        // which tells the plane, 3 and 4 rows and columns, 5 the number of levels. strnlen bounds
        // the title even if it fills its array without a terminator.
        p3d_add("contour", {p->x_offset, p->y_offset, data[0], rows, columns, nonzero},
                std::string(p->title, strnlen(p->title, sizeof p->title)));
        return 0;
    };
    d.peak_marks = [](const Region*, const GrRect* r, std::span<const UserPeak> peaks) {
        // The first entry is the head of the list and its number is a count of peaks: a plane with
        // two peaks records 2. An empty list records -1.
        p3d_add("marks", {r->x, r->y, peaks.empty() ? -1 : static_cast<int>(peaks[0].number)});
    };
    // A fixed time, printed in UTC as Tue Nov 14 22:13:20 2023 by the header block.
    d.now = [] { return static_cast<std::time_t>(1700000000); };
    return d;
}

// Returns copies in call order, so a result stays valid after the recorded calls are cleared.
std::vector<P3dCall> p3d_of(const std::string& op) {
    std::vector<P3dCall> out;
    for (const P3dCall& c : p3d_calls())
        if (c.op == op) out.push_back(c);
    return out;
}
std::vector<std::string> p3d_texts() {
    std::vector<std::string> out;
    for (const P3dCall& c : p3d_calls())
        if (c.op == "text") out.push_back(c.text);
    return out;
}

class Plot3DTest : public forms_test::FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        p3d_calls().clear();
        p3d_start_result() = 0;
        // The replaced device is kept so that TearDown can put it back.
        before_ = plot_3d_device_set(p3d_recorder());
        const char* tz = std::getenv("TZ");
        // The old value is copied at once, since the setenv below may invalidate the pointer from
        // getenv.
        old_tz_ = tz ? tz : "";
        // Tells a variable that was unset from one that was empty, so TearDown can restore either
        // state exactly.
        had_tz_ = tz != nullptr;
        // The header block prints local time, so the zone is fixed to make its date line the same
        // on every machine. tzset makes the change take effect.
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override {
        plot_3d_device_set(before_);
        // Document, print device and print journal are shared by the whole process, so each test
        // hands them back in their starting state.
        plot_end_document();
        plot_device() = PlotDevice{};
        plat::print_journal_reset();
        if (had_tz_) setenv("TZ", old_tz_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
        FormsTest::TearDown();
    }
    Plot3DDevice before_{};
    std::string old_tz_;
    bool had_tz_ = false;
};

// Options are single letters, with 'y' turning one on. The centre follows from offset plus half
// the size: 100 + 1001 / 2 = 600 and 200 + 1000 / 2 = 700, and the expected positions below are
// object coordinates added to it.
PlotParams p3d_params(char axis, char box, char dashed, char parameters) {
    PlotParams p{};
    p.x_offset = 100;
    p.y_offset = 200;
    p.plot_width = 1001;  // centre (600, 700): halves rounded down
    p.plot_height = 1000;
    p.options[kPlotOptAxis] = axis;
    p.options[kPlotOptBox] = box;
    p.options[kPlotOptDashed] = dashed;
    p.options[kPlotOptParameters] = parameters;
    std::strcpy(p.title, "cube");
    return p;
}

// A box of edge 100 with a positive square (level 1) and two separate
// negative pairs (level 2), then 4 scale points with 3 pairs and 2 labels.
std::unique_ptr<Object3D> p3d_object() {
    auto o = std::make_unique<Object3D>();
    // The box takes points 0 to 7 and segments 0 to 23, which is why the points below start at 8
    // and the pairs at 24.
    point_cloud_from_cube_box(o.get(), 100.0f);
    const float extra[10][2] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}, {30, 30},
                                {40, 30}, {50, 50}, {60, 50}, {70, 0}, {80, 0}};
    for (int k = 0; k < 10; ++k) {
        o->x[8 + k] = extra[k][0];
        o->y[8 + k] = extra[k][1];
    }
    // The first four pairs lead from point 8 round to 8 again and so form one chain. The last two
    // share no point with each other and give a chain each.
    const int pairs[][2] = {{8, 9}, {9, 10}, {10, 11}, {11, 8}, {12, 13}, {14, 15}};
    for (int k = 0; k < 6; ++k) {
        o->segments[24 + k][0] = pairs[k][0];
        o->segments[24 + k][1] = pairs[k][1];
    }
    o->level_values[1] = 1000;
    // The levels own consecutive segments after the box: four pairs for level 1 are segments 24 to
    // 27, two for level 2 are 28 and 29. That makes the end marks 28 for the positive levels and
    // 30 for all contours; counts and marks have to agree.
    o->level_pairs[1] = 4;
    o->level_values[2] = -1000;
    o->level_pairs[2] = 2;
    o->positive_end = 28;
    o->contour_end = 30;
    // Scale: points 16, 17 (a tick pair), 18, 19 (the labels' points).
    o->x[18] = 90;
    o->x[19] = 95;
    const int scale[3][2] = {{16, 17}, {17, 18}, {17, 19}};
    // Points 17 to 18 and 17 to 19 both start at point 17, so drawing the third pair needs a move
    // back.
    for (int k = 0; k < 3; ++k) {
        o->segments[30 + k][0] = scale[k][0];
        o->segments[30 + k][1] = scale[k][1];
    }
    // 30 contour and box pairs plus 3 scale pairs.
    o->segment_end = 33;
    o->point_count = 20;
    // The last four of the 20 points, 16 to 19, belong to the scale, and the last two of those
    // carry the labels.
    o->scale_points = 4;
    o->label_points = 2;
    std::strcpy(o->labels[0], "9.00");
    std::strcpy(o->labels[1], "1");
    return o;
}

TEST_F(Plot3DTest, AskedPlotAnsweredNoPlotsNothing) {
    const auto o = p3d_object();
    const PlotParams p = p3d_params('n', 'y', 'n', 'n');
    // The answer is queued first, because the question comes up inside the call. The final
    // argument 1 asks for it.
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    write_3d_plot_file(&p, o.get(), nullptr, 1);
    // Not even a document is started.
    EXPECT_TRUE(p3d_calls().empty());
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "Create 3D plot now (yes) ?");
}

TEST_F(Plot3DTest, BoxLevelChainsAndAxisNumbers) {
    const auto o = p3d_object();
    const PlotParams p = p3d_params('n', 'y', 'y', 'n');
    write_3d_plot_file(&p, o.get(), nullptr, 0);
    const std::vector<P3dCall> moves = p3d_of("move"), lines = p3d_of("line");
    // The 24 box pairs as single lines around the centre (600, 700).
    ASSERT_EQ(moves.size(), 24u);
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(moves[1].v, (std::vector<int>{600, 700}));   // pair 1 from point 4 (0, 0, 100)
    EXPECT_EQ(lines[2].v, (std::vector<int>{700, 800}));   // pair 2 to point 2 (100, 100)
    // Level 1: one chain, closed; level 2: two chains, dotted.
    const std::vector<P3dCall> chains = p3d_of("closed");
    ASSERT_EQ(chains.size(), 3u);
    // The square's four points, shifted by (600, 700), with the first repeated at the end to close
    // it.
    EXPECT_EQ(chains[0].v, (std::vector<int>{610, 710, 620, 710, 620, 720, 610, 720, 610, 710}));
    EXPECT_EQ(chains[1].v, (std::vector<int>{630, 730, 640, 730}));
    EXPECT_EQ(chains[2].v, (std::vector<int>{650, 750, 660, 750}));
    std::vector<std::string> pens;
    for (const P3dCall& c : p3d_calls())
        if (c.op == "solid" || c.op == "dotted" || c.op == "closed") pens.push_back(c.op);
    // The negative level switches to dotted because the dashed option is 'y', and its two chains
    // share that setting. The pen is solid again at the end, so later drawing is not dotted.
    EXPECT_EQ(pens, (std::vector<std::string>{"solid", "solid", "closed", "solid", "dotted", "closed", "closed",
                                              "solid"}));
    // Axis 'n': only the numbers, then the title of the header block.
    const std::vector<P3dCall> texts = p3d_of("text");
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], (P3dCall{"text", {700 - 100, 700 - 200}, "3"}));   // point 1 (100, 0)
    EXPECT_EQ(texts[1], (P3dCall{"text", {600 - 200, 800 - 100}, "1"}));   // point 3 (0, 100)
    EXPECT_EQ(texts[2], (P3dCall{"text", {700 + 100, 700 - 200}, "2"}));   // point 5 (100, 0)
    EXPECT_EQ(texts[3].text, "cube");
    EXPECT_TRUE(p3d_of("flush").empty());
}

TEST_F(Plot3DTest, NoBoxSolidNegativesScalesAndBoldLabels) {
    const auto o = p3d_object();
    const PlotParams p = p3d_params('y', 'n', 'n', 'n');
    write_3d_plot_file(&p, o.get(), nullptr, 0);
    // With the dashed option 'n' the negative level keeps the solid pen.
    EXPECT_TRUE(p3d_of("dotted").empty());
    EXPECT_EQ(p3d_of("closed").size(), 3u);  // the level pairs still start after the box pairs
    // Scale pairs: one move, a line, a move back to the tick point, a line.
    std::vector<P3dCall> lines;
    for (const P3dCall& c : p3d_calls())
        if (c.op == "move" || c.op == "line") lines.push_back(c);
    // Segment 17 to 18 starts where 16 to 17 ended, so no move is needed. The next one starts at
    // 17 again while the pen is at 18, hence the move back to 680.
    const std::vector<P3dCall> want = {{"move", {670, 700}}, {"line", {680, 700}}, {"line", {690, 700}},
                                       {"move", {680, 700}}, {"line", {695, 700}}};
    EXPECT_EQ(lines, want);
    // Labels bold and 0.16 cm high at their points, before the header block.
    std::vector<P3dCall> texts = p3d_of("text");
    // Two labels and the title; no axis numbers this time.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], (P3dCall{"text", {690, 700}, "9.00"}));
    EXPECT_EQ(texts[1], (P3dCall{"text", {695, 700}, "1"}));
    // Looks for the first label and then steps back: the call just before it must set the height
    // and the one before that the font.
    auto font_of_first_label = std::find_if(p3d_calls().begin(), p3d_calls().end(),
                                            [](const P3dCall& c) { return c.op == "text"; });
    ASSERT_NE(font_of_first_label, p3d_calls().begin());
    EXPECT_EQ(*(font_of_first_label - 2), (P3dCall{"font", {3}}));
    EXPECT_FLOAT_EQ((font_of_first_label - 1)->f, 0.16f);
}

TEST_F(Plot3DTest, HeaderBlockWithParameters) {
    auto o = std::make_unique<Object3D>();
    point_cloud_from_cube_box(o.get(), 300.0f);
    o->level_values[1] = 1000;
    // Level 2 stays 0 and gets no line in the block, yet level 3 keeps its own number.
    o->level_values[3] = -250;
    SpectrumHeader cube{};
    const int si[3] = {64, 128, 256}, reduced[3] = {64, 128, 128};
    for (int k = 0; k < 3; ++k) {
        cube.SI[k] = si[k];
        cube.reduced_size[k] = reduced[k];
        cube.width[k] = 10.0f + static_cast<float>(k);
        // For the first dimension this gives -0.0, which prints as -0.000 in the sw1 line.
        cube.low_edge[k] = -0.5f * static_cast<float>(k);
    }
    // Too long for the block: three dots and the last 22 characters are printed, 25 in all.
    const std::string long_path = "/data/nmr/projects/sample-0042/3/pdata/1";  // 40 characters
    ASSERT_EQ(long_path.size(), 40u);
    std::strcpy(cube.path, long_path.c_str());
    const PlotParams p = p3d_params('-', 'n', 'n', 'y');
    plot_3d_header_block(&cube, &p, o.get());
    const std::vector<std::string> want = {
        "cube",
        "date : Tue Nov 14 22:13:20 2023",
        "..." + long_path.substr(18),
        "w1-dimension   :     64 (    64)",
        "w2-dimension   :    128 (   128)",
        "w3-dimension   :    256 (   128)",
        "sw1, top end   : 10.000, -0.000",
        "sw2, back end  : 11.000, -0.500",
        "sw3, right end : 12.000, -1.000",
        "levels :",
        " 1.      1000",
        " 3.      -250",
        "polygon points :  8",
        "vectors        :  24",
    };
    EXPECT_EQ(p3d_texts(), want);
    // Title 0.3 cm above the area; the block from (w + 1 cm, h - 2 cm) down
    // in steps of 2.5 x 0.21 cm, two steps after the path.
    const std::vector<P3dCall> texts = p3d_of("text");
    // Positions are relative to the plot's origin, so the title stands at x = 0 and y = 1000 + 30.
    EXPECT_EQ(texts[0].v, (std::vector<int>{0, 1030}));
    // x = 1001 + 100 and y = 1000 - 200 in device units.
    EXPECT_EQ(texts[1].v, (std::vector<int>{1101, 800}));
    // One line step is 2.5 x 0.21 = 0.525 cm, cut to 52 units. It is cut before it is multiplied:
    // three steps are 156 units, where 1.575 cm converted at once would give 157.
    EXPECT_EQ(texts[2].v, (std::vector<int>{1101, 800 - 52}));
    EXPECT_EQ(texts[3].v, (std::vector<int>{1101, 800 - 3 * 52}));
    EXPECT_EQ(p3d_of("origin").front().v, (std::vector<int>{100, 200}));
    // Four corner marks of two lines each; the character height back to 0.
    EXPECT_EQ(p3d_of("line").size(), 8u);
    // Each corner mark is one move followed by two lines.
    EXPECT_EQ(p3d_of("move").size(), 4u);
    EXPECT_FLOAT_EQ(p3d_of("height").back().f, 0.0f);

    // A path of 30 characters is printed whole; Parameters 'n': the title only.
    std::strcpy(cube.path, long_path.substr(10).c_str());
    // The recorded calls would otherwise pile up, and the index 2 below would find the first path.
    p3d_calls().clear();
    plot_3d_header_block(&cube, &p, o.get());
    EXPECT_EQ(p3d_texts()[2], long_path.substr(10));
    p3d_calls().clear();
    const PlotParams plain = p3d_params('-', 'n', 'n', 'n');
    plot_3d_header_block(&cube, &plain, o.get());
    EXPECT_EQ(p3d_texts(), (std::vector<std::string>{"cube"}));
    // With the parameters switched off the corner marks are left out as well.
    EXPECT_TRUE(p3d_of("line").empty());
}

TEST_F(Plot3DTest, PeakLabelsFromTheLastDownToTheFirst) {
    auto cloud = std::make_unique<Object3D>();
    // Points 1 and 2 take the names 0 and 1. Points 0 and 3 have no name here and must not be
    // labelled.
    cloud->point_count = 4;
    const float xs[4] = {0, 10.7f, -20.2f, 99}, ys[4] = {0, 5.9f, -3.5f, 99};
    for (int k = 0; k < 4; ++k) {
        cloud->x[k] = xs[k];
        cloud->y[k] = ys[k];
    }
    const std::vector<std::string> names = {"A12", "G7"};
    plot_3d_peak_labels(GrRect{50, 60, 400, 300}, cloud.get(), names, 4);
    const std::vector<P3dCall> texts = p3d_of("text");
    ASSERT_EQ(texts.size(), 2u);
    // The coordinates lose their fraction towards zero before half the area, 200 and 150, is
    // added: -20.2 gives -20 + 200 = 180, where cutting the sum would give 179.
    EXPECT_EQ(texts[0], (P3dCall{"text", {-20 + 200, -3 + 150}, "G7"}));
    EXPECT_EQ(texts[1], (P3dCall{"text", {10 + 200, 5 + 150}, "A12"}));
    // The area's corner becomes the origin, so the label positions do not contain 50 or 60.
    EXPECT_EQ(p3d_calls().front(), (P3dCall{"origin", {50, 60}}));
    EXPECT_EQ(p3d_of("font").front().v, (std::vector<int>{1}));
    EXPECT_FLOAT_EQ(p3d_of("height").front().f, 0.14f);
}

TEST(PlaneQualifies, ByWhichPlanesTypeAndPeaks) {
    struct Case {
        // A plane without peaks is refused when just planes with peaks are wanted (which = 1) or
        // when peaks alone are plotted (type 2). In the remaining cases with which = 0 the peaks
        // do not matter.
        int which, type, peaks, want;
    } cases[] = {
        {1, 0, 1, 1}, {1, 2, 1, 1}, {1, 0, 0, 0}, {0, 2, 1, 1}, {0, 2, 0, 0},
        {0, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}, {0, 1, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plane_qualifies(c.which, c.type, c.peaks), c.want) << c.which << " " << c.type << " " << c.peaks;
}

// --- automatic plane plots ---------------------------------------------------------------

// A 16 x 8 x 8 cube in 4^3 tiles whose w2w3 plane p holds 100 p + (w2 w3 index).
class PlanePlotTest : public Plot3DTest {
protected:
    void SetUp() override {
        Plot3DTest::SetUp();
        const io3d_test::Dims d{{16, 8, 8}, {4, 4, 4}};
        cube_ = io3d_test::header_3d(dir_.file("3rrr"), d, 0);
        // With width 16 and step 1, w2w3 plane p lies at 16 - p ppm, as the plot titles expect:
        // plane 1 at 15.000 and plane 13 at 3.000.
        for (int k = 0; k < 3; ++k) {
            cube_.width[k] = 16.0f;
            cube_.step[k] = 1.0f;
        }
        std::vector<int32_t> values(16 * 8 * 8);
        // The index within a plane runs from 0 to 63, so the values of two planes never overlap
        // and the first value, 100 p, tells which plane was read.
        for (int i0 = 0; i0 < 16; ++i0)
            for (int i = 0; i < 64; ++i) values[static_cast<std::size_t>(i0 * 64 + i)] = 100 * (i0 + 1) + i;
        io3d_test::write_data_set(&cube_, d, values, false);
        fd_ = ::open(cube_.path, O_RDONLY);
        ASSERT_GE(fd_, 0);
        // The region covers the whole cube; tests lower last[] to plot fewer planes.
        for (int k = 0; k < 3; ++k) {
            region_.first[k] = 1;
            region_.last[k] = cube_.SI[k];
            region_.limit[k] = cube_.SI[k];
        }
        // The largest plane of this cube has 16 x 8 points; both buffers hold at least that many
        // values.
        plane_.assign(16 * 8 + 256, 0);
        work_.assign(16 * 8, 0);
        levels_.words[0] = 3;
        // Two levels in use, one positive and one negative.
        levels_.words[1] = 500;
        levels_.words[2] = -500;
        // 8.0 x 7.5 cm plots on the large landscape page, offsets 1 cm.
        params_.plot_width = 800;
        params_.plot_height = 750;
        params_.x_offset = 100;
        params_.y_offset = 100;
        params_.layout_b[1] = 3;
        params_.orientation = 'l';
        params_.options[kPlotOptAxis] = 'n';
    }
    void TearDown() override {
        if (fd_ >= 0) ::close(fd_);
        Plot3DTest::TearDown();
    }
    // Hands out pointers to the fixture's cube and region but a copy of the descriptor, so take a
    // new source after changing fd_.
    PlanePlotSource source() {
        PlanePlotSource s;
        s.cube = &cube_;
        s.region = &region_;
        s.fd = fd_;
        s.plane = plane_;
        s.read_buffer = work_;
        return s;
    }
    SpectrumHeader cube_{};
    CubeRegion region_{};
    int fd_ = -1;
    std::vector<int32_t> plane_, work_;
    ContourLevels levels_{};
    ContourColours colours_{};
    PlotParams params_{};
};

// Four columns and three rows: the thirteenth plane starts a new page at
// the top left, where the page title is written again.
TEST_F(PlanePlotTest, PlanesFillTheGridPageByPage) {
    const PlanePlotChoice choice;  // w2w3 planes, contours with peaks, all planes
    ASSERT_EQ(plot_planes_pages(source(), choice, &params_, &levels_, &colours_), 0);
    const std::vector<P3dCall> plots = p3d_of("contour");
    ASSERT_EQ(plots.size(), 16u);
    // The grid step is 850 across and 830 down. Filling starts in the top row, two rows above the
    // offset of 100, because y grows upwards.
    const int top = 100 + 2 * 830;
    EXPECT_EQ(plots[0].v[0], 100);
    EXPECT_EQ(plots[0].v[1], top);
    EXPECT_EQ(plots[1].v[0], 100 + 850);
    EXPECT_EQ(plots[3].v[0], 100 + 3 * 850);
    EXPECT_EQ(plots[4].v[0], 100);
    // The fifth plot begins the second row, one step lower.
    EXPECT_EQ(plots[4].v[1], top - 830);
    EXPECT_EQ(plots[11].v[1], 100);
    EXPECT_EQ(plots[12].v[0], 100);
    EXPECT_EQ(plots[12].v[1], top);
    // Each plot shows its own plane, whole, titled with its ppm.
    EXPECT_EQ(plots[0].v[2], 100);
    // The first value of plane 13 is 100 x 13, so the data move on with the titles.
    EXPECT_EQ(plots[12].v[2], 1300);
    EXPECT_EQ(plots[0].v[3], 8);
    EXPECT_EQ(plots[0].v[4], 8);
    EXPECT_EQ(plots[0].text, "w2w3-plane 1 (15.000 ppm)");
    EXPECT_EQ(plots[12].text, "w2w3-plane 13 ( 3.000 ppm)");
    // One new page, before the thirteenth plot; a page title on each page.
    std::vector<std::string> order;
    for (const P3dCall& c : p3d_calls())
        if (c.op == "start" || c.op == "page" || c.op == "end" || (c.op == "text" && c.text.rfind("planes of", 0) == 0))
            order.push_back(c.op);
    // One document for all pages: a second page does not start another.
    EXPECT_EQ(order, (std::vector<std::string>{"start", "text", "page", "text", "end"}));
    const std::vector<P3dCall> titles = p3d_of("text");
    // The page title stands above the top row, which ends at top + 830.
    EXPECT_EQ(titles[0].v, (std::vector<int>{100, top + 830 + 35}));
    // The plot parameters are restored.
    EXPECT_EQ(params_.x_offset, 100);
    EXPECT_EQ(params_.title[0], '\0');
    EXPECT_TRUE(p3d_of("marks").empty());
}

// Type 2 with all planes: only planes with peaks, without contour lines,
// with their marks. A plot larger than the page still gets one cell.
TEST_F(PlanePlotTest, PeaksOnlyPlotsPlanesWithPeaks) {
    std::vector<HypothesisEntry> list(4);
    // The head record holds the number of peaks; the records follow from index 1.
    list[0].number = 3;
    // Peaks belong to the plane of their w1 without its fraction: 3.2 and 3.7 both fall on plane
    // 3, where rounding would put 3.7 on plane 4.
    const float w1[3] = {3.2f, 3.7f, 9.0f};
    for (int k = 0; k < 3; ++k) {
        list[static_cast<std::size_t>(k + 1)].number = k + 1;
        list[static_cast<std::size_t>(k + 1)].w1 = w1[k];
        list[static_cast<std::size_t>(k + 1)].w2 = 4.0f;
        list[static_cast<std::size_t>(k + 1)].w3 = 5.0f;
        std::snprintf(list[static_cast<std::size_t>(k + 1)].name, 48, "P%d", k + 1);
    }
    // The peaks are handed over through the stored list, not as an argument, so the list must be
    // written before the plot.
    ASSERT_EQ(write_hlist(&cube_, list), 0);
    PlanePlotChoice choice;
    choice.plot_type = 2;
    params_.plot_width = 5000;  // wider and higher than the page
    params_.plot_height = 4000;
    ASSERT_EQ(plot_planes_pages(source(), choice, &params_, &levels_, &colours_), 0);
    const std::vector<P3dCall> plots = p3d_of("contour");
    ASSERT_EQ(plots.size(), 2u);
    EXPECT_EQ(plots[0].text, "w2w3-plane 3 (13.000 ppm)");
    EXPECT_EQ(plots[1].text, "w2w3-plane 9 ( 7.000 ppm)");
    EXPECT_EQ(plots[0].v[5], 0);  // no contour level left
    EXPECT_EQ(plots[0].v[0], 100);
    EXPECT_EQ(plots[1].v[0], 100);  // one column, one row: a new page
    EXPECT_EQ(p3d_of("page").size(), 1u);
    const std::vector<P3dCall> marks = p3d_of("marks");
    ASSERT_EQ(marks.size(), 2u);
    // Two peaks on plane 3 and one on plane 9: these are counts, not peak numbers.
    EXPECT_EQ(marks[0].v[2], 2);
    EXPECT_EQ(marks[1].v[2], 1);
}

// The progress observer captures nothing, so its texts gather in a static list.
std::vector<std::string>& p3d_progress() {
    static std::vector<std::string> texts;
    return texts;
}

// A pseudo 3D stack titles its w2w3 planes by data set; the progress names
// the planes or the data sets.
TEST_F(PlanePlotTest, StackPlanesAreTitledByDataSet) {
    p3d_progress().clear();
    show_progress_observer_set([](const char* text, int i, int) {
        // Each run of the progress display starts at index 0, so a run adds its text once. A null
        // text is stored as an empty string.
        if (i == 0) p3d_progress().push_back(text ? text : "");
    });
    PlanePlotChoice choice;
    // Adds the w1w2 planes to the default w2w3 planes. They lie along w3, so last[2] = 2 gives two
    // of them, while last[0] = 3 gives three w2w3 planes.
    choice.orientations[0] = 1;
    region_.last[0] = 3;
    region_.last[2] = 2;
    ASSERT_EQ(plot_planes_pages(source(), choice, &params_, &levels_, &colours_), 0);
    // Code 16 makes the same data a pseudo stack, where each w2w3 plane is a data set of its own.
    cube_.dim_code = 16;
    SpectrumHeader first{}, second{};
    std::strcpy(first.path, "/data/series/sample_a");
    std::strcpy(second.path, "/data/series/sample_b");
    // Two headers for three planes, so that the third plane has no entry and falls back to the
    // numbered title.
    SpectrumHeader* const stack[2] = {&first, &second};
    PlanePlotSource with_list = source();
    with_list.stack = stack;
    p3d_calls().clear();
    // Back to the w2w3 planes alone, so each following call adds one progress text.
    choice.orientations[0] = 0;
    ASSERT_EQ(plot_planes_pages(with_list, choice, &params_, &levels_, &colours_), 0);
    p3d_calls().clear();
    ASSERT_EQ(plot_planes_pages(source(), choice, &params_, &levels_, &colours_), 0);
    // Removed before the last plot below, which would add a fifth text; it also must not stay set
    // for other tests.
    show_progress_observer_set(nullptr);
    EXPECT_EQ(p3d_progress(), (std::vector<std::string>{"plotting 2 w1w2-planes", "plotting 3 w2w3-planes",
                                                       "plotting datasets", "plotting datasets"}));
    const std::vector<P3dCall> plain = p3d_of("contour");
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[0].text, "2D data set 1 ");
    p3d_calls().clear();
    ASSERT_EQ(plot_planes_pages(with_list, choice, &params_, &levels_, &colours_), 0);
    const std::vector<P3dCall> named = p3d_of("contour");
    ASSERT_EQ(named.size(), 3u);
    // Named by the last part of the data set's path.
    EXPECT_EQ(named[0].text, "dataset 1 = sample_a");
    EXPECT_EQ(named[1].text, "dataset 2 = sample_b");
    EXPECT_EQ(named[2].text, "2D data set 3 ");  // past the list
}

// A plane that cannot be read ends the plot; the document is ended.
TEST_F(PlanePlotTest, UnreadablePlaneEndsThePlot) {
    ::close(fd_);
    // Makes every read fail and keeps TearDown from closing the descriptor twice.
    fd_ = -1;
    const PlanePlotChoice choice;
    // The failed read shows a box, and its answer has to be queued before the call.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // the read error
    EXPECT_EQ(plot_planes_pages(source(), choice, &params_, &levels_, &colours_), -1);
    EXPECT_TRUE(p3d_of("contour").empty());
    ASSERT_FALSE(p3d_calls().empty());
    // The document was started before the read failed, so it must still be ended.
    EXPECT_EQ(p3d_calls().back().op, "end");
}

// A fresh user gets only the w2w3 planes, contours with peaks, all planes;
// the choice is saved after the plot-parameter form, which reads and
// writes "morvena.planes".
TEST_F(PlanePlotTest, FreshUserDefaultsAndTheSavedChoice) {
    // Starts at -1 so that an entry the call does not fill in would show in the comparison below.
    int32_t options[5] = {-1, -1, -1, -1, -1};
    plat::PrintSetup printer;
    printer.file = dir_.file("plot.pdf");
    printer.dpi = 300;
    // Scripts are queued in the order in which the forms open: choice of planes, printer setup
    // with the plot parameters, then levels and pens.
    forms_test::push({forms_test::check([](DialogRecord* d) {
                          EXPECT_EQ(forms_test::title(d), "Select 2D planes for automatic plotting : ");
                          EXPECT_FALSE(plat::button_checked(d->controls[2]));
                          EXPECT_FALSE(plat::button_checked(d->controls[3]));
                          EXPECT_TRUE(plat::button_checked(d->controls[4]));
                          EXPECT_EQ(forms_test::checked_choice(d, 5), 0);
                          EXPECT_EQ(forms_test::checked_choice(d, 6), 0);
                      }),
                      toggle(3), ok()});
    forms_test::push({plat::step_print_setup(printer), forms_test::check([](DialogRecord* d) {
                          EXPECT_EQ(forms_test::title(d), "Edit plot parameters");
                          int32_t saved[5] = {};
                          // settings_load returns 0 on success, so a nonzero result here shows
                          // that the choice is not saved while this form is open.
                          EXPECT_NE(settings_load("auto_plot_planes", "%d %d %d %d %d", &saved[0], &saved[1],
                                                  &saved[2], &saved[3], &saved[4]),
                                    0);
                      }),
                      ok()});
    forms_test::push({ok()});  // levels and pens
    // Leaves two w2w3 planes; the w1w3 planes lie along w2 and remain eight.
    region_.last[0] = 2;
    ASSERT_EQ(plot_planes_auto({}, &cube_, &region_, fd_, nullptr, plane_, work_, &params_, &levels_, &colours_,
                               options),
              0);
    // The first three entries stand for w1w2, w1w3 and w2w3 planes: the toggle added w1w3 to the
    // default w2w3. The other two are the unchanged choices.
    EXPECT_EQ(std::vector<int32_t>(options, options + 5), (std::vector<int32_t>{0, 1, 1, 0, 0}));
    int32_t saved[5] = {};
    ASSERT_EQ(settings_load("auto_plot_planes", "%d %d %d %d %d", &saved[0], &saved[1], &saved[2], &saved[3],
                            &saved[4]),
              0);
    EXPECT_EQ(std::vector<int32_t>(saved, saved + 5), (std::vector<int32_t>{0, 1, 1, 0, 0}));
    EXPECT_TRUE(std::filesystem::exists("morvena.planes"));
    // 8 w1w3 planes of rows 1..2, then 2 w2w3 planes.
    const std::vector<P3dCall> plots = p3d_of("contour");
    ASSERT_EQ(plots.size(), 10u);
    // The w1w3 planes come first, so the last of the ten plots is the second w2w3 plane.
    EXPECT_EQ(plots[0].text.rfind("w1w3-plane 1", 0), 0u);
    EXPECT_EQ(plots[9].text.rfind("w2w3-plane 2", 0), 0u);
    EXPECT_EQ(params_.x_offset, 100);  // the caller's parameters stay
}

TEST_F(PlanePlotTest, CancelledFormPlotsNothingAndLargeTilesAreRefused) {
    int32_t options[5] = {};
    // One Cancel is enough, as no further form follows it and nothing is plotted.
    forms_test::push({cancel()});
    EXPECT_EQ(plot_planes_auto({}, &cube_, &region_, fd_, nullptr, plane_, work_, &params_, &levels_, &colours_,
                               options),
              -1);
    EXPECT_TRUE(p3d_calls().empty());
    // One 4-byte point above 4,194,304 bytes. The refusal comes before the first form, which is
    // why a single box answer is queued and no form script.
    cube_.submatrix_bytes = 4194304 + 4;
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(plot_planes_auto({}, &cube_, &region_, fd_, nullptr, plane_, work_, &params_, &levels_, &colours_,
                               options),
              -1);
    ASSERT_FALSE(shown().empty());
    EXPECT_NE(shown().back().text.find("Product of sub-cube dimensions is too large"), std::string::npos);
    EXPECT_TRUE(p3d_calls().empty());
}

}  // namespace
