// Molecule plots read through a recording table of the plot-device calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "chemistry/mol_plot_lib.h"
#include "display/plot_common.h"
#include "mol_draw_support.h"

namespace {

using namespace moldraw_test;

// One recorded device call. Only the fields that the operation uses are filled; the others keep
// their empty defaults.
struct PlotCall {
    std::string op;
    std::vector<int> v;
    std::string text;
    float f = 0.0f;
};

// The log is static because the recording lambdas capture nothing and have no object to write to.
// It therefore outlives a test, and has to be cleared before each plot that is checked on its own.
struct PlotLog {
    static inline std::vector<PlotCall> calls;
    static void add(const char* op, std::vector<int> v, const std::string& t = {}, float f = 0.0f) {
        calls.push_back({op, std::move(v), t, f});
    }
};

// Records every call; the character size and the unit conversions are the
// plot device's own (300 per inch without a device).
MolPlotOps plot_recorder() {
    // Static so that the set_char_height lambda can reach the real table without a capture.
    static const MolPlotOps real = mol_plot_ops_default();
    using L = PlotLog;
    MolPlotOps o = real;
    o.set_origin = [](int x, int y) { L::add("origin", {x, y}); };
    o.move_to = [](int x, int y) { L::add("move", {x, y}); };
    o.line_to = [](int x, int y) { L::add("line", {x, y}); };
    o.text = [](const char* t, int x, int y) { L::add("text", {x, y}, t); };
    o.text_here = [](const char* t) { L::add("text_here", {}, t); };
    o.circle_cm = [](int x, int y, float r) { L::add("circle_cm", {x, y}, {}, r); };
    // Keeps only the first centre with the count and radius, so it needs at least one circle.
    o.circles = [](const int32_t* xs, const int32_t* ys, int n, int r) { L::add("circles", {xs[0], ys[0], n, r}); };
    o.filled_circle = [](int x, int y, int r) { L::add("disc", {x, y, r}); };
    o.marker_cross = [](int x, int y, int s) { L::add("cross", {x, y, s}); };
    o.marker_plus = [](int x, int y, int s) { L::add("plus", {x, y, s}); };
    o.marker_asterisk = [](int x, int y, int s) { L::add("asterisk", {x, y, s}); };
    o.marker_triangle_up = [](int x, int y, int s) { L::add("triangle_up", {x, y, s}); };
    o.marker_triangle_down = [](int x, int y, int s) { L::add("triangle_down", {x, y, s}); };
    o.marker_diamond = [](int x, int y, int s) { L::add("diamond", {x, y, s}); };
    o.marker_square = [](int x, int y, int s) { L::add("square", {x, y, s}); };
    // The array holds n pairs of x and y, so 2 * n values are copied out during the call.
    o.fill_polygon = [](int n, int16_t* p) { L::add("polygon", std::vector<int>(p, p + 2 * n)); };
    o.set_colour = [](int c) { L::add("colour", {c}); };
    o.set_line_style = [](int s) { L::add("style", {s}); };
    o.reset_pen = [] { L::add("pen", {}); };
    o.set_line_width_f = [](float w) { L::add("width", {}, {}, w); };
    o.font_bold = [] { L::add("bold", {}); };
    // Also passed on to the real device, because later character sizes depend on the height set
    // here.
    o.set_char_height = [](float h) {
        L::add("height", {}, {}, h);
        real.set_char_height(h);
    };
    o.fill_mode = [](int m) { L::add("fill_mode", {m}); };
    o.text_box = [](int m, const GrRect* r) { L::add("text_box", {m, r->x, r->y, r->w, r->h}); };
    return o;
}

// Swaps the recording table in for each test and puts the former one back afterwards, so nothing
// here reaches other tests.
class MolPlotTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        vexa_test::GuiTest::SetUp();
        // A default device makes the unit conversions use 300 per inch, which the expected
        // coordinates rely on.
        plot_device() = PlotDevice{};
        before_ = mol_plot_ops_set(plot_recorder());
        PlotLog::calls.clear();
    }
    void TearDown() override {
        mol_plot_ops_set(before_);
        plot_device() = PlotDevice{};
        vexa_test::GuiTest::TearDown();
    }
    // Returns copies in the order of the calls, so a result stays valid after the log is cleared.
    static std::vector<PlotCall> calls(const std::string& op) {
        std::vector<PlotCall> out;
        for (const PlotCall& c : PlotLog::calls)
            if (c.op == op) out.push_back(c);
        return out;
    }
    // Lines as (x1, y1, x2, y2): each move followed by its lines.
    static std::vector<std::vector<int>> lines() {
        std::vector<std::vector<int>> out;
        int x = 0, y = 0;
        for (const PlotCall& c : PlotLog::calls) {
            if (c.op == "move") x = c.v[0], y = c.v[1];
            if (c.op != "line") continue;
            out.push_back({x, y, c.v[0], c.v[1]});
            // The end of a line becomes the start of the next one, so a run of lines after a
            // single move is read as a connected path.
            x = c.v[0], y = c.v[1];
        }
        return out;
    }
    static bool has_text(const std::string& op, const std::string& t, std::vector<int> at = {}) {
        for (const PlotCall& c : calls(op))
            if (c.text == t && (at.empty() || c.v == at)) return true;
        return false;
    }
    // Atoms at device (100, 100) and (300, 100) around the centre of rect_.
    BuiltMolecule pair(std::initializer_list<int> bits, float dx = 100, float dy = 0) {
        BuiltMolecule b;
        // dx and dy are half the distance between the atoms: the defaults put the second atom at
        // (100, 0), and dx 0 with dy 50 puts it at (-100, 100), plotted at (100, 200). Device y
        // grows in the same direction as molecule y.
        const int c = b.atom(-100, 0, 0, kC, "C1"), o = b.atom(-100 + 2 * dx, 2 * dy, 0, kN, "N2");
        b.bond(c, o, bits);
        return b;
    }
    // An odd width: the centre is (x + w/2, y + h/2) in integer halves.
    const GrRect rect_{0, 0, 401, 200};
    MolPlotOps before_{};
};

TEST_F(MolPlotTest, SingleBondHasAtomCirclesAndShortenedEnds) {
    BuiltMolecule b = pair({kBondCN, kBondSingle});
    mol_plot(rect_, b.m.get(), nullptr, nullptr);
    std::vector<std::vector<int>> circles;
    for (const PlotCall& c : calls("circle_cm")) {
        EXPECT_FLOAT_EQ(c.f, 0.05f);
        circles.push_back(c.v);
    }
    EXPECT_EQ(circles, (std::vector<std::vector<int>>{{100, 100}, {300, 100}}));
    // The line stops 20 units short of each atom: 100 + 20 and 300 - 20.
    EXPECT_EQ(lines(), (std::vector<std::vector<int>>{{120, 100, 280, 100}}));
    // Vertical bonds are shortened the same way.
    BuiltMolecule v = pair({kBondCN, kBondSingle}, 0, 50);
    // Without this the lines of the first plot would be counted again.
    PlotLog::calls.clear();
    mol_plot(rect_, v.m.get(), nullptr, nullptr);
    EXPECT_EQ(lines(), (std::vector<std::vector<int>>{{100, 120, 100, 180}}));
    EXPECT_EQ(calls("origin")[0].v, (std::vector<int>{0, 0}));
    EXPECT_EQ(calls("fill_mode")[0].v, (std::vector<int>{3}));
    EXPECT_EQ(calls("text_box").front().v[0], 1);
    // The text box is switched to 1 first and has to be back at 0 after the plot.
    EXPECT_EQ(calls("text_box").back().v[0], 0);
}

// A diagonal double bond: two lines 0.1 cm (11 units) either side of the
// shortened bond; no atom circles.
TEST_F(MolPlotTest, DoubleBondIsTwoParallelLines) {
    BuiltMolecule b = pair({kBondCN, kBondDouble}, 50, 50);  // (100, 100) -> (200, 200)
    mol_plot(rect_, b.m.get(), nullptr, nullptr);
    EXPECT_TRUE(calls("circle_cm").empty());
    const std::vector<std::vector<int>> l = lines();
    // Ends 20 units inside (14, 14), offsets of 11.8 units at 45 degrees
    // (8.34 each way), truncated once offset.
    EXPECT_EQ(l, (std::vector<std::vector<int>>{{105, 122, 177, 194}, {122, 105, 194, 177}}));
    // The starts are (105, 122) and (122, 105), so the gap is 17 * sqrt(2) = 24.04 against an
    // ideal 23.62. The tolerance of 1.5 covers the truncation to whole units.
    const double gap = std::hypot(l[0][0] - l[1][0], l[0][1] - l[1][1]);
    EXPECT_NEAR(gap, 2.0 * 0.1 * 300 / 2.54, 1.5);
}

TEST_F(MolPlotTest, StereoBondsWedgeOnlyAndBackboneRings) {
    BuiltMolecule w = pair({kBondCN, kBondSingle, kBondStereoUp});
    mol_plot(rect_, w.m.get(), nullptr, nullptr);
    const std::vector<PlotCall> p = calls("polygon");
    ASSERT_EQ(p.size(), 1u);
    // The wedge has its point on atom 1 and its wide end across atom 2. It runs from centre to
    // centre, without the 20 unit gaps of a plain bond, and replaces the line.
    EXPECT_EQ(p[0].v, (std::vector<int>{100, 100, 301, 105, 299, 95}));
    EXPECT_TRUE(lines().empty());
    // In this plot the other two stereo kinds leave no line, polygon or atom circle at all;
    // simple_plot_mol does draw them, as SimplePlotDrawsEveryBondAndCentredNames checks.
    for (int stereo : {kBondStereoDown, kBondStereoEither}) {
        BuiltMolecule s = pair({kBondCN, kBondSingle, stereo});
        PlotLog::calls.clear();
        mol_plot(rect_, s.m.get(), nullptr, nullptr);
        EXPECT_TRUE(lines().empty()) << stereo;
        EXPECT_TRUE(calls("polygon").empty()) << stereo;
        EXPECT_TRUE(calls("circle_cm").empty()) << stereo;
    }

    // Backbone (attribute 2) without C-O: rings of 0.03, 0.055, 0.06 cm and
    // two lines turned by +-0.5 rad from atom 2 toward atom 1.
    BuiltMolecule bb = pair({kBondCN, kBondSingle, kBondBackbone});
    PlotLog::calls.clear();
    mol_plot(rect_, bb.m.get(), nullptr, nullptr);
    std::vector<float> radii;
    for (const PlotCall& c : calls("circle_cm")) radii.push_back(c.f);
    // The two atom circles of the plain bond come first, then the three rings once for each atom.
    EXPECT_EQ(radii, (std::vector<float>{0.05f, 0.05f, 0.03f, 0.055f, 0.06f, 0.03f, 0.055f, 0.06f}));
    // After the plain bond, both ends are moved by the same (-17, -9) or (-17, 9), so 100 becomes
    // 83 and 300 becomes 283, and the extra lines stay parallel to the bond.
    EXPECT_EQ(lines(), (std::vector<std::vector<int>>{{120, 100, 280, 100}, {83, 91, 283, 91}, {83, 109, 283, 109}}));
    BuiltMolecule co = pair({kBondCO, kBondSingle, kBondBackbone});
    PlotLog::calls.clear();
    mol_plot(rect_, co.m.get(), nullptr, nullptr);
    // With the C-O bit set only the two atom circles remain, although the backbone bit is set too.
    EXPECT_EQ(calls("circle_cm").size(), 2u);
}

TEST_F(MolPlotTest, NamesNotesFrameAndTitle) {
    BuiltMolecule b = pair({kBondCN, kBondSingle});
    b->charges[1] = 1;
    char note[] = "3.1";
    b->atom_labels[0] = note;
    b->label_mode = 16;
    b->label_mask = 0x1;
    // One mark for each atom: the second atom is marked, and the check below expects its name to
    // be left out.
    std::uint8_t marks[2] = {0, 1};
    mol_plot(rect_, b.m.get(), marks, "ethanol");
    // The note and the name of atom 1 share one position, its centre at (100, 100) plus 20 each
    // way. Only the call order and the character height tell them apart.
    EXPECT_TRUE(has_text("text", "3.1", {120, 120}));
    EXPECT_TRUE(has_text("text", "C1", {120, 120}));
    for (const PlotCall& c : calls("text")) EXPECT_EQ(c.text.find("N2"), std::string::npos) << c.text;
    // The title starts 10 units in from the left and 120 units beyond the height of the rectangle.
    EXPECT_TRUE(has_text("text", "ethanol", {10, 200 + 120}));
    // Bold 0.16 cm for the notes, 0.1 cm for the names, bold default height for the title.
    std::vector<std::string> seq;
    // Bold, pen, height and text calls are gathered in one sequence because each text depends on
    // the settings made before it. Heights are cut to four characters to avoid comparing floats,
    // so 0.16 stays 0.16 and the default shows as 0.00.
    for (const PlotCall& c : PlotLog::calls) {
        if (c.op == "bold" || c.op == "pen") seq.push_back(c.op);
        if (c.op == "height") seq.push_back("height " + std::to_string(c.f).substr(0, 4));
        if (c.op == "text") seq.push_back(c.text);
    }
    EXPECT_EQ(seq, (std::vector<std::string>{"bold", "height 0.16", "3.1", "height 0.10", "pen", "C1", "bold",
                                             "height 0.00", "ethanol"}));

    // The frame of a point display: dashed, polygon in named colour 34.
    BuiltMolecule f;
    f.atom(10, 10, 0, 0);
    const float fp[13][2] = {{0, 0},   {44, 0}, {40, 4},  {40, -4}, {0, 22},   {4, 18}, {-4, 18},
                             {0, 0},   {4, 0},  {-4, 0},  {-44, 0}, {0, -22},  {0, 0}};
    // The loop variable is a reference, so comparing addresses picks out exactly the second point,
    // (44, 0); with a copy the test would never match. Its name is expected at x = 200 + 44 = 244.
    for (const auto& q : fp) f.atom(q[0], q[1], 0, 0, &q == &fp[1] ? "PC1" : "");
    for (const auto& [x, y] : {std::pair{44, 22}, std::pair{-44, 22}, std::pair{-44, -22}, std::pair{44, -22}})
        f.atom(float(x), float(y), 0, 0);
    // All atoms but the first count as extra: 13 points from the table and 4 corners.
    f->extra_count = 17;
    f->atom_mode = 50;
    f->marker_size = 6;
    f->point_marker[0] = 4;
    PlotLog::calls.clear();
    mol_plot(rect_, f.m.get(), nullptr, nullptr);
    // Only the one data atom gets a marker; the 17 extra atoms get none.
    EXPECT_EQ(calls("plus").size(), 1u);
    const std::vector<PlotCall> styles = calls("style");
    ASSERT_FALSE(styles.empty());
    EXPECT_EQ(styles[0].v[0], 2);
    const std::vector<PlotCall> poly = calls("polygon");
    ASSERT_EQ(poly.size(), 1u);
    // Four corners with x and y each.
    EXPECT_EQ(poly[0].v.size(), 8u);
    // The colour set last before the polygon is named colour 34.
    int last_colour = -1;
    for (const PlotCall& c : PlotLog::calls) {
        if (c.op == "colour") last_colour = c.v[0];
        // Stops at the polygon, so colours set after it cannot hide the one it was drawn with.
        if (c.op == "polygon") break;
    }
    EXPECT_EQ(last_colour, 34);
    EXPECT_TRUE(has_text("text", "PC1", {244, 100}));
}

TEST_F(MolPlotTest, SimplePlotDrawsEveryBondAndCentredNames) {
    BuiltMolecule b;
    const int c1 = b.atom(-100, 0, 0, kC, "C1"), n2 = b.atom(100, 0, 0, kN, "N2");
    const int o3 = b.atom(-100, 80, 0, kO, "O3"), c4 = b.atom(100, 80, 0, kC, "C4");
    b.bond(c1, n2, {kBondSingle});                      // outside the drawing mask
    b.bond(c1, o3, {kBondCO, kBondSingle, kBondStereoDown});
    b.bond(o3, c4, {kBondCO, kBondSingle, kBondStereoEither});
    b.bond(n2, c4, {kBondCN, kBondSingle, kBondStereoUp});
    b->label_mask = 0x1;
    const GrRect r{10, 20, 300, 200};
    // simple_plot_mol prints its rectangle and sizes to standard output, and that text is checked
    // word for word below.
    testing::internal::CaptureStdout();
    simple_plot_mol(r, b.m.get(), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    const int fontx = plot_cm_to_dev_x(0.2f * 0.15f / 0.35f) / 2, fonty = plot_cm_to_dev_y(0.2f) / 2;
    EXPECT_EQ(out, "simple_plot_mol: gw = 10 20 300 200\nd = 11\nfontx = " + std::to_string(fontx) +
                       ", fonty = " + std::to_string(fonty) + "\n");
    // Centre (160, 120): C1 (60, 120), N2 (260, 120), O3 (60, 200), C4 (260, 200).
    // The bond outside the drawing mask is drawn, kept clear of both names
    // by the character height in device units (0.35 cm: 41).
    const std::vector<std::vector<int>> l = lines();
    // The gap of 41 units is taken off both ends: 60 + 41 = 101 and 260 - 41 = 219.
    EXPECT_NE(std::find(l.begin(), l.end(), std::vector<int>{101, 120, 219, 120}), l.end());
    // The hashed wedge C1-O3 as 8 strokes across the bond, the wavy bond
    // O3-C4 as 10 zigzag steps and the last segment (half-width 11).
    int strokes = 0, zigzag = 0;
    for (const auto& s : l) {
        const int x_min = std::min(s[0], s[2]), x_max = std::max(s[0], s[2]);
        const int y_min = std::min(s[1], s[3]), y_max = std::max(s[1], s[3]);
        // The bond C1-O3 is vertical at x = 60, so its strokes are level lines within 60 - 11 and
        // 60 + 11. The bond C1-N2 is level too, but starts at x = 101 and falls outside.
        if (s[1] == s[3] && x_min >= 49 && x_max <= 71 && y_min >= 120 && y_max <= 200) ++strokes;
        // The wavy bond stays within 11 units of y = 200. The limit on x_min keeps out the wide
        // strokes near O3, which begin further to the left.
        if (y_min >= 189 && y_max <= 211 && x_min >= 59) ++zigzag;
    }
    EXPECT_EQ(strokes, 8);
    EXPECT_EQ(zigzag, 11);
    const std::vector<PlotCall> wedge = calls("polygon");
    ASSERT_EQ(wedge.size(), 1u);
    EXPECT_EQ(wedge[0].v, (std::vector<int>{260, 120, 282, 200, 238, 200}));  // half-width 2d = 22
    // Names centred with moves by (fontx, fonty), marked or not.
    std::vector<std::string> names;
    // Starts at 1 because each name is checked against the call just before it, which must be its
    // own move.
    for (std::size_t k = 1; k < PlotLog::calls.size(); ++k) {
        const PlotCall& t = PlotLog::calls[k];
        if (t.op != "text_here") continue;
        names.push_back(t.text);
        const PlotCall& m = PlotLog::calls[k - 1];
        ASSERT_EQ(m.op, "move");
        const int i = t.text == "C1" ? c1 : t.text == "N2" ? n2 : t.text == "O3" ? o3 : c4;
        EXPECT_EQ(m.v, (std::vector<int>{b->screen_x[i] - fontx, b->screen_y[i] - fonty}));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"C1", "N2", "O3", "C4"}));
    std::vector<float> widths;
    for (const PlotCall& c : calls("width")) widths.push_back(c.f);
    // The width goes back to 0 after the drawing at 0.5.
    EXPECT_EQ(widths, (std::vector<float>{0.5f, 0.0f}));
}

// The plot path scales the view's molecule by plot width / view width for
// the plot and back; MOL molecules go through the line drawing.
TEST_F(MolPlotTest, PlotPathScalesForThePlotAndBack) {
    MoMolManager* m = mol_manager_new();
    ASSERT_NE(m, nullptr);
    BuiltMolecule b = pair({kBondCN, kBondSingle}, 30, 10);
    b->z[1] = 7.5f;
    const std::vector<float> before = {b->x[0], b->y[0], b->z[0], b->x[1], b->y[1], b->z[1]};
    // The manager only borrows the molecule, which b still owns.
    m->current = b.m.get();
    m->count = 1;
    m->view = GrRect{0, 0, 200, 100};
    // Only the MOL file type takes the line drawing; the SD type goes through mol_plot like a
    // protein.
    for (const auto& [type, simple] : {std::pair{kMolTypeMolFile, true}, std::pair{kMolTypeProtein, false},
                                      std::pair{kMolTypeSdFile, false}}) {
        m->file_type = type;
        b->type = type;
        PlotLog::calls.clear();
        testing::internal::CaptureStdout();
        mol_plot_view(m, GrRect{0, 0, 600, 300}, nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        // The text printed by simple_plot_mol shows which path was taken. The atom circles confirm
        // it from the other side, since this single bond has them only in mol_plot.
        EXPECT_EQ(out.find("simple_plot_mol:") != std::string::npos, simple) << type;
        EXPECT_EQ(calls("circle_cm").empty(), simple) << type;
        // Projected at three times the view size around (300, 150).
        EXPECT_EQ(b->screen_x[0], 300 - 300);
        EXPECT_EQ(b->screen_x[1], 300 + 3 * (-100 + 60));
        const std::vector<float> after = {b->x[0], b->y[0], b->z[0], b->x[1], b->y[1], b->z[1]};
        // Scaling up and back is done in floating point, so a small difference is allowed. The
        // three rounds work on the same molecule, and the sum of their errors has to stay within
        // it. z is scaled back as well.
        for (std::size_t k = 0; k < before.size(); ++k) EXPECT_NEAR(after[k], before[k], 1e-5) << k;
    }
    // Taken out before the manager is freed, because the molecule belongs to b.
    m->current = nullptr;
    mol_manager_free(&m);
}

}  // namespace
