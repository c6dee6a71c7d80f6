// The automatic 3D scan of a display cube, the axis scales of 3D objects and
// the recalculation command with scripted answers.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/gui_fixture.h"
#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "data/io_3d_fixture.h"
#include "display/contour_trace.h"
#include "display/display_types.h"
#include "display/plane_cache.h"
#include "forms/form_services.h"
#include "forms/forms_register.h"
#include "patterns/lib_3d_object.h"
#include "patterns/scan_3d.h"
#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/prompts.h"
#include "toolkit/w_gr_lib.h"

namespace {

// --- axis scales ---------------------------------------------------------------------

struct ScanTick {
    int pos;
    // Drop from the axis line to the tick's foot, positive for ticks that point down: -5 - (-11) =
    // 6.
    int length;
    bool operator==(const ScanTick&) const = default;
};

// The ticks of a scale: point pairs after the start point, before the end.
std::vector<ScanTick> scan_ticks(const AxisScale3D& s) {
    std::vector<ScanTick> out;
    // The condition i + 1 < point_count keeps the end point out of a pair. With four points only i
    // = 1 passes, and the pair is points 1 and 2.
    for (int i = 1; i + 1 < s.point_count; i += 2)
        out.push_back({static_cast<int>(s.x[i]), static_cast<int>(s.y[i] - s.y[i + 1])});
    return out;
}

// Copies the texts into strings, so that a comparison looks at their contents and not at array
// addresses. The axis name is included, because it sits in the same table after the numbers.
std::vector<std::string> scan_labels(const AxisScale3D& s) {
    std::vector<std::string> out;
    for (int i = 0; i < s.label_count; ++i) out.emplace_back(s.labels[i]);
    return out;
}

// Fixes the global font size class at 0 while a test runs, so that the expected pixel offsets
// don't depend on what ran before, and then puts the old value back.
class ScaleAxisTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_class_ = g_draw_geometry.font_size_class;
        g_draw_geometry.font_size_class = 0;
    }
    void TearDown() override { g_draw_geometry.font_size_class = old_class_; }
    const GrRect view_{0, 0, 300, 300};

private:
    int old_class_ = 0;
};

// The range of 9 covers 300 pixels, so a value v lies at (9.5 - v) x 300 / 9. That gives 16.67 for
// 9.00 and 91.67 for 6.75, which round to the major ticks 17 and 92. A minor step is a tenth of 75
// pixels, 7.5; its multiples are rounded with halves going up, hence offsets 8, 15, 23, 30 from
// the major tick.
TEST_F(ScaleAxisTest, PpmAxisFromNineAndAHalfDownToAHalf) {
    AxisScale3D s;
    scale_3d_axis(9.5f, 0.5f, view_, kScaleMetricsScreen, 1, 5, "1H", &s);
    // Start and end of the axis line.
    EXPECT_EQ(s.x[0], 0.0f);
    EXPECT_EQ(s.y[0], -5.0f);
    EXPECT_EQ(s.x[s.point_count - 1], 300.0f);
    EXPECT_EQ(s.y[s.point_count - 1], -5.0f);
    std::vector<int> majors, minors;
    for (const ScanTick& t : scan_ticks(s)) {
        ASSERT_LT(t.pos, 300);
        // Only two lengths may occur, 6 for a major and 3 for a minor tick; the split below relies
        // on this and would count a third length as minor.
        ASSERT_TRUE(t.length == 6 || t.length == 3) << t.length;
        (t.length == 6 ? majors : minors).push_back(t.pos);
    }
    EXPECT_EQ(majors, (std::vector<int>{17, 92, 167, 242}));
    // Two minor ticks before the first major one, nine per interval.
    std::vector<int> first_interval;
    for (int p : minors)
        if (p > 17 && p < 92) first_interval.push_back(p);
    EXPECT_EQ(first_interval, (std::vector<int>{25, 32, 40, 47, 55, 62, 70, 77, 85}));
    // The ticks before the first major one are stored going outwards from it, 17 - 8 = 9 and then
    // 17 - 15 = 2, so the positions in the table are not sorted.
    EXPECT_EQ(minors[0], 9);
    EXPECT_EQ(minors[1], 2);
    EXPECT_EQ(scan_labels(s), (std::vector<std::string>{"9.00", "6.75", "4.50", "2.25", "1H"}));
    // Labels one character left of their tick, below the ticks; the name lower.
    EXPECT_EQ(s.label_x[0], 17.0f - 8.0f);
    EXPECT_EQ(s.label_y[0], -29.0f);
    EXPECT_EQ(s.label_x[4], 300.0f);
    EXPECT_EQ(s.label_y[4], -29.0f - 18.0f);
}

TEST_F(ScaleAxisTest, SmallRangesTakeADecadeAndEqualValuesNoScale) {
    AxisScale3D s;
    scale_3d_axis(0.35f, 0.30f, view_, kScaleMetricsScreen, 1, 5, "2", &s);
    EXPECT_EQ(scan_labels(s), (std::vector<std::string>{"0.34", "0.33", "0.32", "0.31", "2"}));
    // The same scale object is passed again while it still holds the ticks and labels of the first
    // call, so the zero counts also show that the call clears old contents.
    scale_3d_axis(4.0f, 4.0f, view_, kScaleMetricsScreen, 1, 5, "2", &s);
    EXPECT_EQ(s.point_count, 0);
    EXPECT_EQ(s.label_count, 0);
}

// The number shown is value x 10^e: -3.5 with e = -1 becomes -0.35. The rows with mode 0 have no
// decimals, those with modes 1 and 2 have two. 1234.5 must become 1235, whereas plain printf
// rounding to even would give 1234.
TEST(AxisScale3d, LabelTextsAndFullTables) {
    struct Case {
        float value;
        int e;
        int mode;
        const char* text;
    };
    const Case cases[] = {
        {9.0f, 0, 2, "9.00"},   {9.0f, 0, 1, "9.00"},    {0.04f, 0, 1, "0.04"}, {-3.5f, -1, 1, "-0.35"},
        {1234.5f, 0, 0, "1235"}, {3.0f, 2, 0, "300"},    {2.5f, 1, 1, "25.00"},
    };
    for (const Case& c : cases) {
        char text[kAxisScaleText];
        axis_scale_label_text(c.value, c.e, c.mode, text);
        EXPECT_STREQ(text, c.text) << c.value << " " << c.e << " " << c.mode;
    }
    char wide[kAxisScaleText];
    // Written out with two decimals, 1e30 needs 34 characters; the text is cut to 15 so that it
    // stays inside the buffer.
    axis_scale_label_text(1e30f, 0, 2, wide);
    EXPECT_EQ(std::strlen(wide), 15u);

    AxisScale3D s;
    // One label more than the table holds. The 65th replaces the last entry instead of being
    // dropped, so slot 63 reads "64", the text "63" is lost and slot 62 is untouched.
    for (int i = 0; i < 65; ++i) axis_scale_add_label(&s, static_cast<float>(i), 0, 0, 10.0f * i, -20.0f, 8.0f);
    EXPECT_EQ(s.label_count, 64);
    EXPECT_STREQ(s.labels[63], "64");
    EXPECT_STREQ(s.labels[62], "62");
    EXPECT_EQ(s.label_x[63], 640.0f - 8.0f);
    // Points behave the same way: 256 are offered, 255 are kept, and the last one (255) overwrites
    // slot 254.
    for (int i = 0; i < 256; ++i) axis_scale_add_point(&s, static_cast<float>(i), 0.0f);
    EXPECT_EQ(s.point_count, 255);
    EXPECT_EQ(s.x[254], 255.0f);
}

// A four-point scale: start, one tick (two points), end; two labels.
AxisScale3D scan_small_scale() {
    AxisScale3D s;
    axis_scale_add_point(&s, 0.0f, -5.0f);
    axis_scale_add_point(&s, 100.0f, -5.0f);
    axis_scale_add_point(&s, 100.0f, -11.0f);
    axis_scale_add_point(&s, 300.0f, -5.0f);
    axis_scale_add_label(&s, 9.0f, 0, 2, 100.0f, -29.0f, 8.0f);
    axis_scale_add_label(&s, 4.5f, 0, 2, 200.0f, -29.0f, 8.0f);
    return s;
}

TEST(AxisScale3d, ScalesAreMappedOntoTheirAxesWithTickPairs) {
    const AxisScale3D s = scan_small_scale();
    struct Case {
        int axis;
        float x, y, z;  // of scale point 1 (100, -5)
    };
    // Axes 1 and 2 run along y and z with the tick offset turned outwards in x: scale point (100,
    // -5) gives x = 300 - (-5) = 305 and 100 on the axis itself. Axis 3 takes the scale's x and y
    // unchanged.
    for (const Case c : {Case{1, 305.0f, 100.0f, 0.0f}, Case{2, 305.0f, 0.0f, 100.0f}, Case{3, 100.0f, -5.0f, 0.0f}}) {
        SCOPED_TRACE(c.axis);
        auto o = std::make_unique<Object3D>();
        point_cloud_from_cube_box(o.get(), 300.0f);
        // New segments are appended at segment_end, so it must first stand right behind the box's
        // 24 segments.
        o->segment_end = o->contour_end;
        ASSERT_EQ(object3d_add_scale(o.get(), s, c.axis, 300.0f), 1);
        // Eight box corners plus the four scale points.
        EXPECT_EQ(o->point_count, 12);
        EXPECT_EQ(o->scale_points, 4);
        EXPECT_EQ(o->x[9], c.x);
        EXPECT_EQ(o->y[9], c.y);
        EXPECT_EQ(o->z[9], c.z);
        ASSERT_EQ(o->segment_end, 27);
        // The scale's points have the indices 8 to 11. Point 10 is the foot of the tick, so the
        // axis line goes on from 9 to 11 and not from 10; joining the points in plain sequence
        // would draw a slanted line.
        const int pairs[3][2] = {{8, 9}, {9, 10}, {9, 11}};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(o->segments[24 + k][0], pairs[k][0]);
            EXPECT_EQ(o->segments[24 + k][1], pairs[k][1]);
        }
        ASSERT_EQ(object3d_add_scale_labels(o.get(), s, c.axis, 300.0f), 1);
        // Each label also takes an entry in the common point table as its anchor, so two labels
        // raise the count from 12 to 14.
        EXPECT_EQ(o->point_count, 14);
        EXPECT_EQ(o->label_points, 2);
        EXPECT_STREQ(o->labels[0], "9.00");
        EXPECT_STREQ(o->labels[1], "4.50");
    }
}

TEST(AxisScale3d, NothingIsAddedWithoutRoom) {
    const AxisScale3D s = scan_small_scale();
    auto o = std::make_unique<Object3D>();
    // Four points are needed, and 32764 + 4 = 32768 goes one past the limit of 32767.
    o->point_count = 32767 - 3;
    EXPECT_EQ(object3d_add_scale(o.get(), s, 1, 300.0f), 0);
    o->point_count = 100;
    // Now the points fit but the segments don't: the three new ones would bring the end to 30719,
    // which is already refused. The refused call must leave both counts as they were.
    o->segment_end = 30719 - 3;
    EXPECT_EQ(object3d_add_scale(o.get(), s, 1, 300.0f), 0);
    EXPECT_EQ(o->point_count, 100);
    EXPECT_EQ(o->segment_end, 30719 - 3);
    // Two labels on top of 126 would make 128 and are refused; from 125 they reach 127, the
    // highest count accepted here.
    o->label_points = 126;
    EXPECT_EQ(object3d_add_scale_labels(o.get(), s, 1, 300.0f), 0);
    o->label_points = 125;
    EXPECT_EQ(object3d_add_scale_labels(o.get(), s, 1, 300.0f), 1);
    EXPECT_EQ(o->label_points, 127);
}

// --- scanning --------------------------------------------------------------------

// A display cube of n^3 points with a positive blob around p and a
// negative one around q (0-based), and its header and region.
struct ScanCube {
    int n;
    std::vector<std::int32_t> values;
    SpectrumHeader h{};
    CubeRegion region{};

    // The region counts from 1 and includes its last point, so it covers the whole cube, while
    // blob() takes centres that count from 0.
    explicit ScanCube(int size) : n(size), values(static_cast<std::size_t>(size) * size * size, 0) {
        for (int k = 0; k < 3; ++k) {
            h.SI[k] = h.XDIM[k] = h.reduced_size[k] = size;
            h.low_edge[k] = 1.0f;
            h.step[k] = 0.5f;
            h.width[k] = 0.5f * static_cast<float>(size);
            region.first[k] = 1;
            region.last[k] = size;
            region.limit[k] = size;
        }
        h.dim_code = 4;
    }
    // Adds to what is there, so several blobs can share a cube. The value falls to height x
    // exp(-d2 / 4): with 10000 it is 3678 at distance 2 and 183 at distance 4. The third
    // coordinate runs fastest in the array.
    void blob(int c0, int c1, int c2, int height) {
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b)
                for (int e = 0; e < n; ++e) {
                    const double d2 = (a - c0) * (a - c0) + (b - c1) * (b - c1) + (e - c2) * (e - c2);
                    values[static_cast<std::size_t>((a * n + b) * n + e)] +=
                        static_cast<std::int32_t>(height * std::exp(-d2 / 4.0));
                }
    }
};

// The shared mark buffer and the capture switch for one scan.
class ScanTest : public ::testing::Test {
protected:
    // Contours reach the object only through the global capture store, so its switch goes on
    // before each scan. With two plane directions set to 'n', just the w2w3 planes are left to
    // scan; a test that wants others changes these flags.
    void SetUp() override {
        plane_cache_attach(block_);
        contour_capture_3d_store().on = 1;
        object_ = std::make_unique<Object3D>();
        point_cloud_from_cube_box(object_.get(), 300.0f);
        object_->scan_w1w2 = object_->scan_w1w3 = 'n';
    }
    void TearDown() override { contour_capture_3d_store().on = 0; }
    std::unique_ptr<Object3D> object_;

private:
    PlaneCacheBlock block_;
};

TEST_F(ScanTest, PositiveAndNegativeLevelsOfTheW2W3PlanesFillTheLevelTables) {
    ScanCube c(12);
    c.blob(3, 4, 5, 10000);
    c.blob(8, 7, 6, -10000);
    ContourLevels levels;
    levels.words[0] = 17;
    levels.words[1] = 2000;
    levels.words[2] = -2000;
    testing::internal::CaptureStdout();
    // The rectangle is not square on purpose. The scan reports this on standard output, hence the
    // capture, but still returns 0 and draws into a cube of 300 pixels.
    ASSERT_EQ(auto_scan_3d(&c.h, &c.region, GrRect{0, 0, 400, 300}, object_.get(), c.values, &levels, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "NOTIFY TV: auto_scan_3d() gets illegal gw (400 300)\n");
    const Object3D& o = *object_;
    EXPECT_EQ(o.level_values[1], 2000);
    EXPECT_EQ(o.level_values[2], -2000);
    const int n1 = o.level_pairs[1], n2 = o.level_pairs[2];
    EXPECT_GT(n1, 0);
    EXPECT_GT(n2, 0);
    // The segment list is ordered: 24 box segments, then the positive contours, then the negative
    // ones. positive_end and contour_end are the borders between these parts.
    EXPECT_EQ(o.positive_end, 24 + n1);
    EXPECT_EQ(o.contour_end, 24 + n1 + n2);
    // Contour points inside the 300-pixel cube; the w2w3 planes sit at
    // y = i x 300 / 11.
    const int contour_points = o.point_count - o.scale_points - o.label_points;
    ASSERT_GT(contour_points, 8);
    // Twelve planes have eleven gaps between them.
    const float step = 300.0f / 11.0f;
    for (int k = 8; k < contour_points; ++k) {
        ASSERT_GE(o.x[k], 0.0f);
        ASSERT_LE(o.x[k], 300.0f);
        ASSERT_GE(o.z[k], 0.0f);
        ASSERT_LE(o.z[k], 300.0f);
        const float plane = o.y[k] / step;
        ASSERT_NEAR(plane, std::round(plane), 1e-3) << k;
    }
    // Positive contours lie around plane 3, negative ones around plane 8.
    EXPECT_NEAR(o.y[o.segments[24][0]] / step, 3.0f, 2.01f);
    // The first segment after positive_end belongs to a negative contour. A blob of 10000 stays
    // above 2000 up to a distance of about 2.5, so its contours occur at most two planes from the
    // centre, which explains the tolerance of 2.01.
    EXPECT_NEAR(o.y[o.segments[o.positive_end][0]] / step, 8.0f, 2.01f);
    // Scales after the contours: three axes, their pairs and labels.
    EXPECT_GT(o.scale_points, 0);
    EXPECT_GT(o.label_points, 3);
    EXPECT_GT(o.segment_end, o.contour_end);
    EXPECT_EQ(std::memcmp(o.cube_region, &c.region, sizeof o.cube_region), 0);
}

TEST_F(ScanTest, W1W2PlanesStoreThePlaneCoordinateInX) {
    ScanCube c(10);
    c.blob(4, 5, 2, 10000);
    // The fixture leaves this direction on. It has to be off here, or contours with arbitrary x
    // values would break the plane check below.
    object_->scan_w2w3 = 'n';
    object_->scan_w1w2 = 'y';
    ContourLevels levels;
    levels.words[0] = 17;
    levels.words[1] = 3000;
    ASSERT_EQ(auto_scan_3d(&c.h, &c.region, GrRect{0, 0, 300, 300}, object_.get(), c.values, &levels, 0), 0);
    ASSERT_GT(object_->level_pairs[1], 0);
    const float step = 300.0f / 9.0f;
    for (int k = 8; k < object_->point_count - object_->scale_points - object_->label_points; ++k) {
        const float plane = object_->x[k] / step;
        ASSERT_NEAR(plane, std::round(plane), 1e-3) << k;
        // At level 3000 the blob reaches about 2.2 points from its centre, so again at most two
        // planes to either side carry contours.
        ASSERT_NEAR(plane, 2.0f, 2.01f);  // around the blob's w3
    }
}

TEST_F(ScanTest, OverflowStopsTheScanWithoutScales) {
    vexa_test::TempDir t;
    // Declared after the directory, so it is destroyed before it.
    io3d_test::Session session(t);
    ScanCube c(32);
    const io3d_test::Dims d{{32, 32, 32}, {32, 32, 32}};
    // Noise crosses the 16 levels nearly everywhere, and with all three directions scanned the
    // vectors outgrow the object's tables.
    c.values = io3d_test::random_cube(d, 10000, 11);
    object_->scan_w1w2 = object_->scan_w1w3 = 'y';
    ContourLevels levels;
    levels.words[0] = 17;
    for (int k = 1; k <= 16; ++k) levels.words[k] = 500 * k;
    EXPECT_EQ(auto_scan_3d(&c.h, &c.region, GrRect{0, 0, 300, 300}, object_.get(), c.values, &levels, 0), 1);
    // The overflowing scan turns the capture switch off itself, before TearDown does.
    EXPECT_EQ(contour_capture_3d_store().on, 0);
    EXPECT_EQ(object_->scale_points, 0);
    EXPECT_EQ(object_->label_points, 0);
    EXPECT_LT(object_->point_count, 32768);
    // The contours found up to the overflow are kept: the object is nearly full, not emptied.
    EXPECT_GT(object_->point_count, 30000);
    EXPECT_EQ(object_->segment_end, object_->contour_end);
    // The log is closed before it is read, so that the message is in the file.
    log_close();
    const std::string log = vexa_test::read_file(t.file("vexalog.txt"));
    EXPECT_NE(log.find("Can't draw all vectors (internal limitation)"), std::string::npos) << log;
}

TEST(Scan3dColours, LevelEditorColoursAreBlueThenRed) {
    gr_named_colours_set();
    ContourColours colours;
    scan_3d_level_colours(&colours);
    EXPECT_EQ(colours.words[0], 17);
    for (int k = 1; k <= 17; ++k) EXPECT_EQ(colours.words[k], k <= 8 ? 24 : 20) << k;
}

// --- the command -----------------------------------------------------------------

class Recalc3dTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        vexa_test::GuiTest::SetUp();
        // The registered prompts and form services are saved before forms_register() replaces
        // them, so that TearDown can put them back.
        old_prompts_ = prompts_registered();
        old_services_ = form_data_services();
        forms_register();
        top_ = vexa_test::make_test_toplevel("Recalc3dTop");
        ToplevelSet(top_);
        plane_cache_attach(block_);
        gr_named_colours_set();
        object = std::make_unique<Object3D>();
        point_cloud_from_cube_box(object.get(), 300.0f);
        // Marks the object as a bare box, for which the command goes straight to the forms. A
        // computed object brings up a question first.
        object->origin = kObject3DBox;
        object->scan_w1w2 = object->scan_w1w3 = 'n';
        levels.words[0] = 17;
        levels.words[1] = 2000;
        levels.words[2] = -2000;
    }
    // The remaining windows are closed and their events handled while the toplevel and the forms'
    // services are still registered; the global state is restored only after that.
    void TearDown() override {
        if (fd >= 0) ::close(fd);
        vexa_test::GuiTest::TearDown();
        close_new_windows();
        plat::run_until_idle();
        ToplevelSet(nullptr);
        prompts_register(old_prompts_);
        form_data_services_register(old_services_);
    }
    // A 16^3 data set with a positive and a negative blob (noise instead
    // with noisy set).
    void write_data_set(bool with_file = true, bool noisy = false) {
        ScanCube c(16);
        c.blob(4, 5, 6, 10000);
        c.blob(11, 10, 9, -10000);
        if (noisy) c.values = io3d_test::random_cube({{16, 16, 16}, {16, 16, 16}}, 10000, 5);
        const io3d_test::Dims d{{16, 16, 16}, {8, 8, 8}};
        // The header's edges, widths and steps are taken over from the ScanCube. The region is
        // derived from the header afterwards.
        h = io3d_test::header_3d(dir_.file("3rrr"), d, 1);
        for (int k = 0; k < 3; ++k) {
            h.low_edge[k] = c.h.low_edge[k];
            h.width[k] = c.h.width[k];
            h.step[k] = c.h.step[k];
        }
        region = cube3d_whole_region(&h);
        // Without a file fd stays -1, and run() meets a header whose data can't be loaded.
        if (!with_file) return;
        io3d_test::write_data_set(&h, d, c.values, false);
        fd = ::open(h.path, O_RDONLY);
    }
    // Region, cube and the loaded flag are changed by the command, so the tests read the outcome
    // from these members after the call.
    void run(int load_anyway = 0) {
        recalc_3d_for_region(&h, &region, object.get(), GrRect{0, 0, 300, 300}, cube, &loaded, load_anyway, fd,
                             &levels);
    }

    SpectrumHeader h{};
    CubeRegion region{};
    std::unique_ptr<Object3D> object;
    ContourLevels levels;
    // Room for exactly the 16^3 points that write_data_set() produces; a larger data set needs a
    // larger cube.
    std::vector<std::int32_t> cube = std::vector<std::int32_t>(16 * 16 * 16, 0);
    int loaded = 0;
    int fd = -1;

private:
    plat::Window top_ = nullptr;
    PromptTable old_prompts_{};
    FormDataServices old_services_{};
    PlaneCacheBlock block_;
};

TEST_F(Recalc3dTest, BoxObjectIsScannedCopiedAndStored) {
    write_data_set();
    // Answers are used up in the order they are queued, so they must follow the order in which the
    // forms and boxes appear.
    plat::script_push(plat::step_click("OK"));  // Calculation of 3D objects
    plat::script_push(plat::step_click("OK"));  // the level editor
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    run();
    ASSERT_EQ(loaded, 1);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "Store contours for usage with other commands (yes) ?");
    // The scan works in this shared object and the result is then copied to the caller's object,
    // which is why the two are compared.
    const Object3D* scan = scan_3d_object();
    EXPECT_EQ(object->origin, kObject3DComputed);
    EXPECT_EQ(object->point_count, scan->point_count);
    EXPECT_EQ(object->segment_end, scan->segment_end);
    EXPECT_GT(scan->level_pairs[1], 0);
    EXPECT_GT(scan->level_pairs[2], 0);
    EXPECT_EQ(object->level_pairs[1], 0);  // level tables stay in the scan object
    EXPECT_EQ(std::memcmp(object->segments, scan->segments, sizeof(std::int32_t) * 2 * scan->segment_end), 0);
    EXPECT_EQ(std::memcmp(object->labels, scan->labels, sizeof scan->labels), 0);

    const std::string stored = vexa_test::read_file(dir_.file("3rrr.3dobj"));
    ASSERT_EQ(stored.size(), 657876u);
    std::vector<std::int32_t> words(static_cast<std::size_t>(kCube3dObjectWords), 0);
    ASSERT_EQ(cube3d_load_contours(&h, words), 0);
    // Reading the file back into a fresh object checks the stored form itself. The level values
    // come back too, so they are part of the file although the caller's object goes without the
    // level tables.
    auto back = std::make_unique<Object3D>();
    ASSERT_EQ(object3d_from_words(back.get(), words), 0);
    EXPECT_EQ(back->point_count, scan->point_count);
    EXPECT_EQ(back->segment_end, scan->segment_end);
    EXPECT_EQ(std::memcmp(back->x, scan->x, sizeof scan->x), 0);
    EXPECT_EQ(std::memcmp(back->level_values, scan->level_values, sizeof scan->level_values), 0);
}

TEST_F(Recalc3dTest, OverflowedScanIsStillCopiedAndOfferedForStoring) {
    write_data_set(true, true);
    object->scan_w1w2 = object->scan_w1w3 = 'y';
    for (int k = 1; k <= 16; ++k) levels.words[k] = 400 * k;
    plat::script_push(plat::step_click("OK"));
    plat::script_push(plat::step_click("OK"));
    // The overflow brings up an error box between the level editor and the question about storing,
    // so this run needs four answers. shown() lists just the two boxes, not the two forms.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // 3D ERROR 1
    plat::script_push(plat::step_answer(plat::BoxResult::No));  // not stored
    run();
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_NE(shown()[0].text.find("Can't draw all vectors (internal limitation)"), std::string::npos);
    EXPECT_EQ(shown()[1].text, "Store contours for usage with other commands (yes) ?");
    EXPECT_EQ(object->origin, kObject3DComputed);
    EXPECT_GT(object->point_count, 30000);
    EXPECT_EQ(object->scale_points, 0);
    EXPECT_EQ(object->label_points, 0);
    EXPECT_EQ(object->segment_end, object->contour_end);
    EXPECT_EQ(contour_capture_3d_store().on, 0);
}

TEST_F(Recalc3dTest, ComputedObjectAsksAndNoLoadsItsStoredRegion) {
    write_data_set();
    object->origin = kObject3DComputed;
    CubeRegion stored = region;
    stored.first[0] = 3;
    stored.last[0] = 10;
    // The limit is the number of points in the range: 10 - 3 + 1 = 8.
    stored.limit[0] = 8;
    std::memcpy(object->cube_region, &stored, sizeof stored);
    const int points = object->point_count;
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    // After "no" the region kept in the object replaces the current one and the cube is loaded,
    // but nothing is scanned: the point count stays the same.
    run(1);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text,
              "A 3D object of this spectrum exists.\n\nUse the current region of interest\nto recalculate a new 3D "
              "display ? ");
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(std::memcmp(&region, &stored, sizeof stored), 0);
    EXPECT_EQ(object->point_count, points);
}

TEST_F(Recalc3dTest, CancelledFormsAndAnUnloadableCubeLeaveTheObject) {
    write_data_set();
    const int points = object->point_count;
    plat::script_push(plat::step_click("Cancel"));
    run();
    EXPECT_EQ(object->point_count, points);
    EXPECT_EQ(object->origin, kObject3DBox);
    // The second run gets past the first form and cancels in the level editor; this too must leave
    // the object a box and write no contour file.
    plat::script_push(plat::step_click("OK"));
    plat::script_push(plat::step_click("Cancel"));
    run();
    EXPECT_EQ(object->origin, kObject3DBox);
    EXPECT_FALSE(::access(dir_.file("3rrr.3dobj").c_str(), F_OK) == 0);
}

TEST_F(Recalc3dTest, UnloadableCubeEndsAfterTheBox) {
    write_data_set(false);
    // A marker value: the shared scan object must be reset to the bare box, 8 points and 24
    // segments, even though the loading fails and no scan follows.
    scan_3d_object()->point_count = 99;
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // the data file is missing
    run();
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(scan_3d_object()->point_count, 8);
    EXPECT_EQ(scan_3d_object()->contour_end, 24);
    EXPECT_EQ(object->origin, kObject3DBox);
}

}  // namespace
