// Peak marks and multiplet trees through a recording set of drawing
// operations: the segments, texts, circle batches and clips a call makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "data/region.h"
#include "display/display_types.h"
#include "data/multiplet_records.h"
#include "peaks/peak_draw.h"
#include "peaks/Viewer_peak.h"
#include "toolkit/w_gr_lib.h"

namespace {

// Runs the peak mark and multiplet tree drawing against callbacks that store every call in one
// shared DrawRec instead of painting. A move sets the recorded pen, a line turns the pen and its
// target into a segment, and texts, circle batches and clips are kept as they arrive. The tests
// build small envelopes, peaks and trees, draw them with a unit of 8, and compare the record with
// coordinates worked out by hand. The record outlives a single call, so the fixture clears it
// around each test, and a test that draws again clears it first unless it wants both results
// together.
struct DrawRecSegment {
    int x1, y1, x2, y2;
    bool operator==(const DrawRecSegment&) const = default;
    // Orders by start point and then by end point. Expected lists compared with sorted_segments()
    // have to be written in this order.
    bool operator<(const DrawRecSegment& o) const {
        return std::tie(x1, y1, x2, y2) < std::tie(o.x1, o.y1, o.x2, o.y2);
    }
};
struct DrawRecText {
    std::string text;
    int x, y;
    bool operator==(const DrawRecText&) const = default;
};
struct DrawRecCircles {
    std::vector<int32_t> xs, ys;
    int r;
    bool filled;
};

// What the recording operations saw.
struct DrawRec {
    // Where the last move or line ended. A reset puts it at 0, 0, so a line drawn without a move
    // before it would show up as a segment from the origin.
    int pen_x = 0, pen_y = 0;
    std::vector<DrawRecSegment> segments;
    std::vector<DrawRecText> texts;
    std::vector<DrawRecCircles> circles;
    std::vector<std::vector<int>> clips;
    // Counted apart from clips, so a test can see that a clip was set once and also lifted once.
    int clip_offs = 0;
    // One record for the whole process, because the drawing callbacks have no argument through
    // which a test could hand them its own.
    static DrawRec& get() {
        static DrawRec r;
        return r;
    }
    // Sorts a copy, so the drawing order in segments stays intact. The tree tests use it because
    // the order in which branches are drawn is not what they check.
    std::vector<DrawRecSegment> sorted_segments() const {
        std::vector<DrawRecSegment> s = segments;
        std::sort(s.begin(), s.end());
        return s;
    }
    // Needs text and position to match exactly but ignores the order. It cannot notice extra
    // texts, so the tests that care also check texts.size().
    bool has_text(const std::string& t, int x, int y) const {
        return std::find(texts.begin(), texts.end(), DrawRecText{t, x, y}) != texts.end();
    }
};

void rec_move(int x, int y) {
    DrawRec::get().pen_x = x;
    DrawRec::get().pen_y = y;
}
void rec_line(int x, int y) {
    DrawRec& r = DrawRec::get();
    r.segments.push_back({r.pen_x, r.pen_y, x, y});
    // The pen follows the line's end, so a chain of line calls gives connected segments without a
    // move between them.
    rec_move(x, y);
}
void rec_text(const char* t, int x, int y) { DrawRec::get().texts.push_back({t, x, y}); }
// Colours are dropped, so no expectation in these tests covers them.
void rec_colour(int) {}
void rec_circles(const int32_t* xs, const int32_t* ys, int n, int r) {
    // Copies the n coordinates during the call, so the record does not depend on the caller's
    // arrays. Each call adds one entry, which lets circles.size() count batches rather than marks.
    DrawRec::get().circles.push_back({{xs, xs + n}, {ys, ys + n}, r, false});
}
void rec_filled(const int32_t* xs, const int32_t* ys, int n, int r) {
    DrawRec::get().circles.push_back({{xs, xs + n}, {ys, ys + n}, r, true});
}
void rec_clip(int x1, int y1, int x2, int y2) { DrawRec::get().clips.push_back({x1, y1, x2, y2}); }
void rec_clip_off() { ++DrawRec::get().clip_offs; }

// Expected positions are mostly written in terms of this unit, for example a tick from 30 + 8 = 38
// to 30 + 24 = 54.
constexpr int kU = 8;

// The screen geometry (tick step 2u, radius 4 and 5, offsets 6) with u = 8.
PeakDrawOps recording_ops() {
    PeakDrawOps ops;
    ops.move_to = rec_move;
    ops.line_to = rec_line;
    ops.text = rec_text;
    ops.set_colour = rec_colour;
    ops.circles = rec_circles;
    ops.filled_circles = rec_filled;
    ops.clip = rec_clip;
    ops.clip_off = rec_clip_off;
    ops.unit = kU;
    ops.tick_step = 2 * kU;
    ops.circle_radius = 4;
    ops.plane_radius = 5;
    ops.label_offset = 6;
    // Sends the marks of a plane to filled_circles instead of circles. The plane test tells the
    // two apart by the filled flag.
    ops.filled_plane_marks = true;
    return ops;
}

class PeakDrawTest : public ::testing::Test {
protected:
    // The record is static and would otherwise carry the last test's calls into this one.
    void SetUp() override { DrawRec::get() = {}; }
    void TearDown() override { DrawRec::get() = {}; }
    static DrawRec& rec() { return DrawRec::get(); }
};

// Positions are in points: w2 runs along x, w1 along y and w3 across the planes. The 1D tests
// leave w1 at 0.
PeakRecord draw_test_peak(float w1, float w2, const char* name, double volume, float w3 = 0.0f) {
    PeakRecord p;
    p.w1 = w1;
    p.w2 = w2;
    p.w3 = w3;
    p.volume = volume;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

// An envelope of `columns` columns, all at `height` but the given ones.
TraceView draw_test_trace(int columns, int height, std::vector<std::pair<int, int>> at = {}) {
    TraceView t;
    t.columns = columns;
    // Four values belong to each column. The height goes into the second one, index 4 * c + 1, and
    // the other three stay 0.
    t.points.assign(static_cast<std::size_t>(4 * columns), 0);
    for (int c = 0; c < columns; ++c) t.points[static_cast<std::size_t>(4 * c + 1)] = static_cast<int16_t>(height);
    // Applied after the fill, so a given column replaces the common height. Columns count from 0
    // and must be below `columns`, since the index is not checked.
    for (auto [c, h] : at) t.points[static_cast<std::size_t>(4 * c + 1)] = static_cast<int16_t>(h);
    return t;
}

// Rectangle {0, 0, 200, 200} over points 1..101: 2 pixels and 1 column per point.
const GrRect kRect1d{0, 0, 200, 200};
// A point p lies at x = (p - 1) * 2 and in column p - 1, so point 51 is at x 100 over column 50.
const Region kRegion1d{1, 1, 1, 101};

TEST_F(PeakDrawTest, OneDimensionalTicksNamesAndValues) {
    // The peak at point 51 sits over column 50 with height 20, but its neighbour, column 51,
    // reaches 30. The expected tick starts from 30, so the highest of the nearby columns decides.
    const TraceView trace = draw_test_trace(101, 0, {{49, 15}, {50, 20}, {51, 30}});
    const std::vector<PeakRecord> peaks = {draw_test_peak(0, 51.0f, "A", 12.5), draw_test_peak(0, 1.0f, "first", 1),
                                           draw_test_peak(0, 101.0f, "last", 1)};
    const int32_t options[4] = {1, 1, 1, 0};
    draw_peak_marks_1d_with(recording_ops(), &kRegion1d, &kRect1d, &trace, peaks.data(), 3, nullptr, 5, options, 0);
    // The tick runs from 38 to 54. The peaks at points 1 and 101 lie exactly on the region's
    // bounds and get no tick.
    EXPECT_EQ(rec().segments, (std::vector<DrawRecSegment>{{100, 30 + kU, 100, 30 + 3 * kU}}));
    // The value stands at the tick's upper end, 54, and the name one unit above it at 62. The
    // value is the volume with three decimals.
    EXPECT_EQ(rec().texts, (std::vector<DrawRecText>{{"A", 100, 30 + 4 * kU}, {"12.500", 100, 30 + 3 * kU}}));
    EXPECT_EQ(rec().clips, (std::vector<std::vector<int>>{{0, 0, 200, 200}}));
    EXPECT_EQ(rec().clip_offs, 1);

    // With fitted peaks shown the values go, the names stay; a selection
    // byte 0 hides a peak.
    DrawRec::get() = {};
    const unsigned char selection[3] = {1, 0, 0};
    draw_peak_marks_1d_with(recording_ops(), &kRegion1d, &kRect1d, &trace, peaks.data(), 3, selection, 5, options,
                            2);
    EXPECT_EQ(rec().texts, (std::vector<DrawRecText>{{"A", 100, 30 + 4 * kU}}));
    DrawRec::get() = {};
    // Hides peak "A" as well, the only one that draws without a selection. This is the case that
    // shows the selection byte at work, since the other two peaks are already left out by their
    // positions.
    const unsigned char none[3] = {0, 0, 0};
    draw_peak_marks_1d_with(recording_ops(), &kRegion1d, &kRect1d, &trace, peaks.data(), 3, none, 5, options, 0);
    EXPECT_TRUE(rec().segments.empty());

    // Word 0 off draws nothing at all.
    DrawRec::get() = {};
    const int32_t off[4] = {0, 1, 1, 0};
    draw_peak_marks_1d_with(recording_ops(), &kRegion1d, &kRect1d, &trace, peaks.data(), 3, nullptr, 5, off, 0);
    EXPECT_TRUE(rec().segments.empty());
    // The clip is not even set, so an early return leaves nothing to undo.
    EXPECT_TRUE(rec().clips.empty());
}

TEST_F(PeakDrawTest, OneDimensionalTickStaysBelowTheTopAndInsideTheEnvelope) {
    const int32_t options[4] = {1, 0, 0, 0};
    // The highest a tick may reach: 200 - 24 = 176.
    const int top = 200 - 3 * kU;
    struct Case {
        const char* what;
        float w2;
        TraceView trace;
        DrawRecSegment tick;
    };
    // Heights come from the column and its two neighbours. "tall" would end at 190 + 8 + 16 = 214,
    // so it is held at 176 and only 8 long. Point 100.4 gives (100.4 - 1) * 2 = 198.8, rounded to
    // x 199. In "short envelope" columns 98 to 100 are past the 98 entries, so the base is 0 and
    // the 50 in column 97 does not count. In "first column" the 60 of column 0 wins over the 30 of
    // the peak's own column.
    const Case cases[] = {
        // The envelope above the top: the tick ends at the top.
        {"tall", 51.0f, draw_test_trace(101, 190), {100, top - kU, 100, top}},
        // Ticks at the envelope's ends read no entry past it.
        {"last column", 100.4f, draw_test_trace(101, 0, {{99, 40}, {100, 44}}), {199, 44 + kU, 199, 44 + 3 * kU}},
        {"short envelope", 100.0f, draw_test_trace(98, 0, {{97, 50}}), {198, 8, 198, 24}},
        {"first column", 2.0f, draw_test_trace(101, 0, {{0, 60}, {1, 30}}), {2, 60 + kU, 2, 60 + 3 * kU}},
        {"no trace", 51.0f, TraceView{}, {100, kU, 100, 3 * kU}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawRec::get() = {};
        // Name and value are switched off by the options, so the tick is the only thing compared.
        const PeakRecord p = draw_test_peak(0, c.w2, "", 0);
        draw_peak_marks_1d_with(recording_ops(), &kRegion1d, &kRect1d, &c.trace, &p, 1, nullptr, 1, options, 0);
        EXPECT_EQ(rec().segments, (std::vector<DrawRecSegment>{c.tick}));
    }
}

TEST_F(PeakDrawTest, TwoDimensionalMarksInOneBatch) {
    // Rows 1..101 and columns 1..201 in {10, 20, 200, 100}: 1 pixel per point.
    const Region region{1, 101, 1, 201};
    const GrRect rect{10, 20, 200, 100};
    // Positions are cut to whole points, not rounded: 31.9 becomes 31 and gives x = 10 + 30 = 40,
    // and row 51.7 becomes 51 and gives y = 20 + 50 = 70. The third peak lies on the first row of
    // the region and is left out.
    const std::vector<PeakRecord> peaks = {draw_test_peak(51.7f, 101.3f, "P1", 1234.56),
                                           draw_test_peak(11.2f, 31.9f, "P2", -2.0),
                                           draw_test_peak(1.0f, 50.0f, "edge", 1.0)};
    const int32_t options[4] = {1, 1, 1, 0};
    draw_peak_marks_2d_with(recording_ops(), &region, &rect, peaks.data(), 3, nullptr, 3, options);
    ASSERT_EQ(rec().circles.size(), 1u);
    EXPECT_EQ(rec().circles[0].xs, (std::vector<int32_t>{110, 40}));
    EXPECT_EQ(rec().circles[0].ys, (std::vector<int32_t>{70, 30}));
    EXPECT_EQ(rec().circles[0].r, 4);
    EXPECT_FALSE(rec().circles[0].filled);
    // The name goes 6 right and 6 up from the mark at 110, 70, the value 6 right and 6 down. The
    // value has one decimal here, against three in the 1D drawing.
    EXPECT_TRUE(rec().has_text("P1", 116, 76));
    EXPECT_TRUE(rec().has_text("1234.6", 116, 64));
    EXPECT_TRUE(rec().has_text("-2.0", 46, 24));
    // Two texts for each of the two marks, so the peak on the edge adds neither mark nor label.
    EXPECT_EQ(rec().texts.size(), 4u);
}

TEST_F(PeakDrawTest, PlaneMarksWithNeighbourSigns) {
    const Region region{1, 101, 1, 101};
    const GrRect rect{0, 0, 100, 100};
    struct Case {
        int index;
        float w3;
        const char* text;  // "" none, "o" a mark
    };
    // The plane position is cut to a whole number: 5.3 is in plane 5, while 4.9 counts as plane 4
    // and gets a minus. Two planes away shows nothing. Planes run from 0 to 9 here, so -1 next to
    // plane 0 and 10 next to plane 9 show nothing either.
    const Case cases[] = {{5, 5.3f, "o"}, {5, 6.0f, "+"}, {5, 4.9f, "-"}, {5, 7.0f, ""},
                          {0, -1.0f, ""}, {9, 10.0f, ""}, {9, 8.2f, "-"}};
    const int32_t options[4] = {2, 1, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.w3);
        DrawRec::get() = {};
        const PeakRecord p = draw_test_peak(41.0f, 21.0f, "N", 0, c.w3);
        draw_peak_marks_plane_with(recording_ops(), &region, &rect, &p, 1, 0, c.index, 10, nullptr, 2, options);
        const std::string t = c.text;
        if (t == "o") {
            ASSERT_EQ(rec().circles.size(), 1u);
            EXPECT_TRUE(rec().circles[0].filled);
            EXPECT_EQ(rec().circles[0].r, 5);
            EXPECT_EQ(rec().texts, (std::vector<DrawRecText>{{"N", 26, 46}}));
        } else if (t.empty()) {
            EXPECT_TRUE(rec().circles.empty());
            EXPECT_TRUE(rec().texts.empty());
        } else {
            EXPECT_TRUE(rec().circles.empty());
            // The sign is placed at the mark's position less the plane radius, 20 - 5 and 40 - 5.
            // The name keeps the place it has beside a circle.
            EXPECT_EQ(rec().texts, (std::vector<DrawRecText>{{t, 15, 35}, {"N", 26, 46}}));
        }
    }
    // Word 0 = 1 shows no neighbours.
    DrawRec::get() = {};
    const int32_t plain[4] = {1, 1, 0, 0};
    const PeakRecord next = draw_test_peak(41.0f, 21.0f, "N", 0, 6.0f);
    draw_peak_marks_plane_with(recording_ops(), &region, &rect, &next, 1, 0, 5, 10, nullptr, 2, plain);
    EXPECT_TRUE(rec().texts.empty());
}

TEST_F(PeakDrawTest, DrawingSetsOfScreenAndPlot) {
    const PeakDrawOps screen = peak_draw_ops(0);
    const PeakDrawOps plot = peak_draw_ops(1);
    EXPECT_EQ(screen.tick_step, 2 * screen.unit);
    EXPECT_NE(screen.clip, nullptr);
    EXPECT_EQ(screen.circle_radius, 4);
    EXPECT_EQ(screen.plane_radius, 5);
    EXPECT_EQ(screen.label_offset, 6);
    EXPECT_EQ(plot.tick_step, 3 * plot.unit);
    // The plot set has no clip operation, so code that draws with either set has to test clip
    // before calling it.
    EXPECT_EQ(plot.clip, nullptr);
    EXPECT_NE(plot.begin, nullptr);
    EXPECT_EQ(plot.circle_radius, 16);
    EXPECT_EQ(plot.plane_radius, 16);
    EXPECT_EQ(plot.label_offset, plot.unit / 3);
}

// --- multiplet trees ----------------------------------------------------------------

std::shared_ptr<std::vector<float>> draw_test_lines(std::vector<float> s) {
    // Copying a Multiplet copies this pointer, so the copies made while building lists and trees
    // share one vector of lines.
    return std::make_shared<std::vector<float>>(std::move(s));
}

// The centre is the mean of the lines, so s must not be empty.
Multiplet draw_test_leaf(std::vector<float> s, const char* name, const char* j_info) {
    Multiplet m;
    m.n_peaks = static_cast<int32_t>(s.size());
    float sum = 0;
    for (float v : s) sum += v;
    m.center = sum / static_cast<float>(s.size());
    // Moved only after the size and the sum have been taken from it.
    m.s = draw_test_lines(std::move(s));
    std::snprintf(m.name, sizeof m.name, "%s", name);
    std::snprintf(m.j_info, sizeof m.j_info, "%s", j_info);
    return m;
}

const MultipletKind& draw_test_doublet_kind() {
    // Static because each node keeps a plain pointer to it, which has to stay valid for as long as
    // the trees are used.
    static const MultipletKind k = [] {
        MultipletKind d;
        std::snprintf(d.name, sizeof d.name, "doublet");
        std::snprintf(d.short_name, sizeof d.short_name, "d");
        d.equal_couplings = 1;
        d.n_lines = 2;
        d.ratios = {1.0, 1.0};
        return d;
    }();
    return k;
}

// Needs at least one sub-multiplet. The depth is taken from the first one, so all of them should
// have the same depth.
Multiplet draw_test_node(std::vector<Multiplet> subs, const char* name, const char* j_info) {
    Multiplet m;
    m.depth = subs.front().depth + 1;
    m.description = &draw_test_doublet_kind();
    std::vector<float> lines;
    float sum = 0;
    for (const Multiplet& c : subs) {
        lines.insert(lines.end(), c.s->begin(), c.s->end());
        // The centre is the mean of the branch centres, not of all lines. The two agree only when
        // the branches balance out, as they do in these trees.
        sum += c.center;
    }
    m.center = sum / static_cast<float>(subs.size());
    m.n_peaks = static_cast<int32_t>(lines.size());
    m.s = draw_test_lines(std::move(lines));
    m.n_multiplet = static_cast<int32_t>(subs.size());
    // Last use of subs: the depth, the lines and the count have to be read before it is moved
    // away.
    m.sub = std::move(subs);
    std::snprintf(m.name, sizeof m.name, "%s", name);
    std::snprintf(m.j_info, sizeof m.j_info, "%s", j_info);
    return m;
}

TEST_F(PeakDrawTest, LeafAndNodeTrees) {
    const int32_t options[3] = {1, 1, 1};
    const Multiplet leaf = draw_test_leaf({100.0f, 110.0f}, "d", "7.00");
    multiplet_tree_draw(leaf, options, 20, 10, 8, 1, 1.0f, 0, rec_line, rec_move, rec_text, 1);
    EXPECT_EQ(rec().sorted_segments(), (std::vector<DrawRecSegment>{{99, 20, 99, 30},
                                                                    {99, 30, 104, 40},
                                                                    {104, 40, 104, 50},
                                                                    {109, 20, 109, 30},
                                                                    {109, 30, 104, 40}}));
    // The coupling text stands at the top of the stem, 50, and the name 8 above it.
    EXPECT_TRUE(rec().has_text("d", 104, 58));
    EXPECT_TRUE(rec().has_text("J = 7.00 Hz", 104, 50));
    EXPECT_EQ(rec().texts.size(), 2u);

    DrawRec::get() = {};
    const Multiplet dd = draw_test_node(
        {draw_test_leaf({100.0f, 110.0f}, "d", "7.00"), draw_test_leaf({120.0f, 130.0f}, "d", "7.00")}, "dd", "10.00");
    multiplet_tree_draw(dd, options, 20, 10, 8, 1, 1.0f, 0, rec_line, rec_move, rec_text, 1);
    const std::vector<DrawRecSegment> s = rec().sorted_segments();
    for (const DrawRecSegment& want : std::vector<DrawRecSegment>{
             {104, 50, 114, 60}, {124, 50, 114, 60}, {114, 60, 114, 70}, {104, 40, 104, 50}, {124, 40, 124, 50}})
        EXPECT_NE(std::find(s.begin(), s.end(), want), s.end()) << want.x1 << "," << want.y1;
    // Three segments join the two branches to the root, and each leaf brings its own five.
    EXPECT_EQ(s.size(), 3u + 2u * 5u);
    // Only the top of the tree is labelled.
    EXPECT_EQ(rec().texts, (std::vector<DrawRecText>{{"dd", 114, 78}, {"J = 10.00, 7.00 Hz", 114, 70}}));

    // Names and coupling texts follow their words; an empty coupling text is not written.
    DrawRec::get() = {};
    // The third word switches the coupling text. The record is not cleared between the two draws,
    // so both leave their "d" and neither adds a "J =" text.
    const int32_t names_only[3] = {1, 1, 0};
    multiplet_tree_draw(leaf, names_only, 20, 10, 8, 1, 1.0f, 0, rec_line, rec_move, rec_text, 1);
    const Multiplet bare = draw_test_leaf({100.0f, 110.0f}, "d", "");
    multiplet_tree_draw(bare, options, 20, 10, 8, 1, 1.0f, 0, rec_line, rec_move, rec_text, 1);
    EXPECT_EQ(rec().texts, (std::vector<DrawRecText>{{"d", 104, 58}, {"d", 104, 58}}));
}

// The root's stem of each tree draw_multiplet drew (the segment at x of
// the root's centre that ends highest).
DrawRecSegment draw_test_root_stem(int xc) {
    // The end of -1 lets a stem ending at 0 or higher win, and is returned unchanged when no
    // vertical segment stands at xc.
    DrawRecSegment best{0, 0, 0, -1};
    for (const DrawRecSegment& s : DrawRec::get().segments)
        if (s.x1 == xc && s.x2 == xc && s.y2 > best.y2) best = s;
    return best;
}

TEST_F(PeakDrawTest, TreesFitBelowTheTopMargin) {
    // Lines at 41 and 51 (columns 40 and 50, x 80 and 100), centre 46 (x 90).
    const std::vector<Multiplet> leaf = {draw_test_leaf({41.0f, 51.0f}, "d", "")};
    const int32_t options[3] = {1, 1, 0};
    TraceView tall = draw_test_trace(101, 190);
    tall.baseline = 10;
    struct Case {
        int margin;
        int stem_top;  // top of the rectangle minus the margin
    };
    // Without a margin the stem may end at 200 - 24 = 176. A margin of 20 keeps only two units of
    // its own, giving 200 - 20 - 16 = 164. The envelope of 190 would push the tree past both, so
    // it is moved down to end there.
    for (const Case& c : {Case{0, 200 - 3 * kU}, Case{20, 200 - 20 - 2 * kU}}) {
        SCOPED_TRACE(c.margin);
        DrawRec::get() = {};
        draw_multiplet_with(recording_ops(), &kRegion1d, &kRect1d, &tall, leaf.data(), 1, 2, options, c.margin);
        EXPECT_EQ(draw_test_root_stem(90), (DrawRecSegment{90, c.stem_top - 2 * kU, 90, c.stem_top}));
        EXPECT_TRUE(rec().has_text("d", 90, c.stem_top + kU));
    }

    // A low trace: the tree starts u above the zero line.
    DrawRec::get() = {};
    TraceView low = draw_test_trace(101, 0);
    low.baseline = 10;
    draw_multiplet_with(recording_ops(), &kRegion1d, &kRect1d, &low, leaf.data(), 1, 2, options, 0);
    // The tree starts at 18 and climbs 16 a level. The root's stem is the third level, from 50 to
    // 66.
    const int b = 10 + kU;
    EXPECT_EQ(draw_test_root_stem(90), (DrawRecSegment{90, b + 4 * kU, 90, b + 6 * kU}));

    // A depth-2 tree in a low window: step (top - u) / 7.
    DrawRec::get() = {};
    // Each level of nesting adds two steps to the three of a leaf, so depth 2 needs seven.
    const Multiplet ddd = draw_test_node(
        {draw_test_node({draw_test_leaf({21, 23}, "", ""), draw_test_leaf({31, 33}, "", "")}, "", ""),
         draw_test_node({draw_test_leaf({41, 43}, "", ""), draw_test_leaf({51, 53}, "", "")}, "", "")},
        "ddd", "");
    const GrRect low_rect{0, 0, 200, 60};
    const int top = 60 - 3 * kU;
    // The top is 60 - 24 = 36, so the step is (36 - 8) / 7 = 4. The usual 16 would need 112 and
    // not fit.
    const int h = (top - kU) / 7;
    draw_multiplet_with(recording_ops(), &kRegion1d, &low_rect, &low, &ddd, 1, 2, options, 0);
    // The leaf centres 22, 32, 42 and 52 average 37, which gives x = 36 * 2 = 72.
    const int xc = static_cast<int>((ddd.center - 1.0f) * 2.0f + 0.5f);
    const int base = top - 7 * h;
    EXPECT_EQ(draw_test_root_stem(xc), (DrawRecSegment{xc, base + 6 * h, xc, base + 7 * h}));
    EXPECT_TRUE(rec().has_text("ddd", xc, top + kU));
}

TEST_F(PeakDrawTest, MultipletsOnTheRegionEdgesAreDrawn) {
    // Unlike single peaks, lines exactly on the bounds count as inside. One line outside, at 0.5
    // or at 102, drops the whole multiplet although its other line is in the region.
    const std::vector<Multiplet> list = {draw_test_leaf({1.0f, 101.0f}, "edges", ""),
                                         draw_test_leaf({0.5f, 50.0f}, "left of it", ""),
                                         draw_test_leaf({60.0f, 102.0f}, "right of it", "")};
    const int32_t options[3] = {1, 1, 0};
    TraceView t = draw_test_trace(101, 0);
    draw_multiplet_with(recording_ops(), &kRegion1d, &kRect1d, &t, list.data(), 3, 2, options, 0);
    ASSERT_EQ(rec().texts.size(), 1u);
    EXPECT_EQ(rec().texts[0].text, "edges");
    // One clip for the whole call, not one for each multiplet.
    EXPECT_EQ(rec().clips, (std::vector<std::vector<int>>{{0, 0, 200, 200}}));
    EXPECT_EQ(rec().clip_offs, 1);
}

}  // namespace
