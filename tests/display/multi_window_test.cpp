/*
 * Checks how regions are clamped, zoomed, turned into axis values and carried from one data set to
 * another, up to the alignment of whole windows. The header builder and its axis lists supply
 * small data sets whose numbers can be worked out by hand. Most tests follow one path: points of
 * the source become axis values, the values become points of the target, and a failed mapping must
 * leave the target region as it was. Tests that change the interface mode or the registered
 * prompts put them back, since those are shared by the whole process.
 */
#include "display/multi_window.h"

#include <gtest/gtest.h>

#include <cstring>

#include "data/data_log.h"
#include "data/fb_lib.h"
#include "data/region.h"
#include "toolkit/err_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/w_gr_lib.h"

namespace {

// Values for one axis of a test header. For the NMR types point p has the value width + edge - p *
// width / si, so values fall as points rise. For types such as 2, 16384 and 0x80000 they rise
// instead and edge is the value of the last point: width 100, edge 400 and 100 points give
// 301..400.
struct Axis {
    float width;
    float edge;
    int32_t si;
    float sf = 400.0f;
};

// A header of the dimension code with axes per header index; stored step
// W / SI.
SpectrumHeader header(int32_t type, int32_t dim, std::initializer_list<Axis> axes, int32_t subtype = 0) {
    SpectrumHeader h;
    std::memset(&h, 0, sizeof h);
    h.DataTypeCode = type;
    h.dim_code = dim;
    h.subtype = subtype;
    int k = 0;
    for (const Axis& a : axes) {
        h.width[k] = a.width;
        h.low_edge[k] = a.edge;
        h.SI[k] = a.si;
        h.SF[k] = a.sf;
        // An axis without points gets step 0 instead of a division by zero.
        h.step[k] = a.si ? a.width / static_cast<float>(a.si) : 0.0f;
        ++k;
    }
    if (dim == 1) {  // 1D data sets keep axes 1 and 2 equal
        h.width[1] = h.width[0];
        h.low_edge[1] = h.low_edge[0];
        h.SI[1] = h.SI[0];
        h.SF[1] = h.SF[0];
        h.step[1] = h.step[0];
    }
    return h;
}

bool same(const Region& a, const Region& b) {
    return a.first_row == b.first_row && a.last_row == b.last_row && a.first_col == b.first_col &&
           a.last_col == b.last_col;
}

// Answers every yes/no question with a fixed answer and counts them.
struct YesNo {
    // Static because ask is a static function with no object to read from. Creating an object
    // resets both values, so two objects alive together would share the answer of the later one.
    static inline int answer = 0;
    static inline int asked = 0;
    static int ask(const char*) {
        ++asked;
        return answer;
    }
    // The table that was active earlier; the destructor registers it again, so a prompt set for
    // one block does not reach the next.
    PromptTable before;
    explicit YesNo(int a) {
        answer = a;
        asked = 0;
        // Starts zeroed, so the yes/no question is the sole prompt set while the object lives.
        PromptTable t{};
        t.ask_yes_no = ask;
        before = prompts_register(t);
    }
    ~YesNo() { prompts_register(before); }
};

TEST(Regions, FullNormalizeClamp) {
    const SpectrumHeader h1 = header(1, 1, {{10, 0, 1000}});
    const SpectrumHeader h2 = header(64, 2, {{10, 0, 100}, {10, 0, 200}});
    const SpectrumHeader h3 = header(64, 4, {{10, 0, 10}, {10, 0, 20}, {10, 0, 30}});
    Region r{5, 6, 7, 8};
    region_full(&h1, &r);
    EXPECT_TRUE(same(r, Region{1, 1, 1, 1000}));
    region_full(&h2, &r);
    EXPECT_TRUE(same(r, Region{1, 100, 1, 200}));
    // Recognizable numbers are put back first, because a header with dimension code 4 is expected
    // to leave the region alone.
    r = Region{5, 6, 7, 8};
    region_full(&h3, &r);
    EXPECT_TRUE(same(r, Region{5, 6, 7, 8}));

    r = Region{150, -3, 250, 0};
    // The bounds arrive reversed and out of range: 150 and -3 are put in order and cut to 1..100,
    // 250 and 0 to 1..200.
    region_normalize(&h2, &r);
    EXPECT_TRUE(same(r, Region{1, 100, 1, 200}));

    r = Region{150, -3, 250, 0};
    region_clamp(&h2, &r);
    EXPECT_TRUE(same(r, Region{1, 100, 1, 200}));
    r = Region{1, 1, 1200, 300};
    // In 1D the rows stay at 1..1 while the columns are put in order, and 1200 is cut to the 1000
    // points of the data.
    region_clamp(&h1, &r);
    EXPECT_TRUE(same(r, Region{1, 1, 300, 1000}));
}

TEST(Regions, ZoomStep) {
    SpectrumHeader h = header(64, 2, {{10, 0, 100}, {10, 0, 1000}});
    h.reduced_size[0] = 256;
    h.reduced_size[1] = 256;
    Region r{1, 100, 1, 1000};
    int rows = 0, cols = 0;
    // A step moves each bound by 5 percent of the axis size: 5 of 100 rows gives 6..95, 50 of 1000
    // columns gives 51..950. That leaves 90 rows, which are shown as they are, and 900 columns,
    // which exceed the 256 of the display.
    region_zoom_step(&h, &r, 1, &rows, &cols);
    EXPECT_TRUE(same(r, Region{6, 95, 51, 950}));
    EXPECT_EQ(rows, 90);
    EXPECT_EQ(cols, 256);  // limited by the display size
    region_zoom_step(&h, &r, 2, &rows, &cols);  // 950 < 1000 - 50 fails
    EXPECT_TRUE(same(r, Region{6, 95, 51, 950}));
    // Rows 10 apart are not enough to zoom in.
    r = Region{1, 11, 1, 1000};
    region_zoom_step(&h, &r, 1, &rows, &cols);
    // The columns would have room for another step, but one axis that is too short stops the zoom
    // for both.
    EXPECT_TRUE(same(r, Region{1, 11, 1, 1000}));
}

TEST(Regions, ValuesAndValuePairsRoundTrip) {
    const SpectrumHeader h = header(64, 2, {{10, 0, 100}, {20, -5, 200}});
    const Region r{11, 51, 21, 181};
    float v[4] = {};
    // Row 11 gives 10 - 11 * 0.1 = 8.9, and column 181 gives 20 - 5 - 181 * 0.1 = -3.1.
    ASSERT_EQ(region_to_values(&h, &r, v), 0);
    EXPECT_NEAR(v[0], 8.9f, 1e-4);
    EXPECT_NEAR(v[3], -3.1f, 1e-4);
    Region back{};
    ASSERT_EQ(region_from_values(&h, &back, v), 0);
    // Truncated: the float values may land just below the whole point.
    EXPECT_NEAR(back.first_row, 11, 1);
    EXPECT_NEAR(back.last_col, 181, 1);

    float c1[2] = {}, c2[2] = {};
    ASSERT_EQ(region_to_value_pair(&h, &r, c1, c2), 0);
    Region pair{};
    ASSERT_EQ(region_from_value_pair(&h, &pair, c1, c2), 0);
    EXPECT_TRUE(same(pair, r));

    // A type without units: -1 and the region untouched.
    SpectrumHeader none = h;
    none.DataTypeCode = 8;
    vexa_test::LoggedDir logged;
    Region keep{1, 2, 3, 4};
    EXPECT_EQ(region_from_value_pair(&none, &keep, c1, c2), -1);
    EXPECT_TRUE(same(keep, Region{1, 2, 3, 4}));
}

TEST(Regions, MapBetweenDatasetsRestoresOnFailure) {
    const SpectrumHeader src = header(64, 4, {{10, 0, 100}, {10, 0, 100}, {10, 0, 100}});
    const SpectrumHeader dst = header(64, 4, {{10, 2, 100}, {10, 0, 100}, {10, 0, 100}});
    MultiRegion s{};
    for (int k = 0; k < 6; ++k) s.first[k] = 10, s.last[k] = 90;
    MultiRegion t{};
    // Treats the structure as 18 consecutive integers and gives each its own number, so the byte
    // comparison below notices a single field left changed after the failure.
    for (int k = 0; k < 18; ++k) reinterpret_cast<int32_t*>(&t)[k] = 100 + k;
    const MultiRegion before = t;
    // Axis 1 of the target is 2 ppm higher: point 90 (1 ppm) lies outside.
    EXPECT_EQ(region_map_between_datasets(&src, &dst, &s, &t), -1);
    EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
    s.last[0] = 50;  // 5 ppm -> target point 70
    ASSERT_EQ(region_map_between_datasets(&src, &dst, &s, &t), 0);
    EXPECT_EQ(t.first[0], 30);
    EXPECT_EQ(t.last[0], 70);
    EXPECT_EQ(t.first[2], 10);
    EXPECT_EQ(t.extra[0], before.extra[0]);  // not interpreted
}

TEST(Regions, Align2dAsksAndRestores) {
    vexa_test::LoggedDir logged;
    const int old_mode = ui_mode;
    // 1D out of range: WINDOW ERROR 7, target restored.
    const SpectrumHeader a1 = header(1, 1, {{10, 0, 1000}});
    const SpectrumHeader b1 = header(1, 1, {{10, 5, 1000}});
    const Region src1{1, 1, 100, 900};
    Region dst1{1, 1, 7, 8};
    // The source range runs from 9 to 1 ppm, while the target ends at 5 ppm, so the lower bound
    // has no matching point.
    EXPECT_EQ(region_align_2d(&a1, &b1, &src1, &dst1), -1);
    EXPECT_TRUE(same(dst1, Region{1, 1, 7, 8}));
    EXPECT_NE(logged.log().find("Can't find ppm equivalent areas in these data sets,"), std::string::npos);

    // 2D: only w2 fits.
    const SpectrumHeader a2 = header(64, 2, {{10, 0, 100}, {10, 0, 100}});
    const SpectrumHeader b2 = header(64, 2, {{10, 8, 100}, {10, 0, 100}});
    const Region src2{10, 90, 10, 90};
    // Set to an interactive mode so that the question really reaches the registered prompt; the
    // batch mode further down bypasses it.
    ui_mode = 1;
    {
        YesNo yes(1);
        Region dst{5, 6, 7, 8};
        EXPECT_EQ(region_align_2d(&a2, &b2, &src2, &dst), 0);
        EXPECT_EQ(YesNo::asked, 1);
        // After a yes, the axis that does not fit is shown in full, 1..100, and the one that fits
        // keeps the mapped range 10..90.
        EXPECT_TRUE(same(dst, Region{1, 100, 10, 90}));
    }
    {
        YesNo no(0);
        Region dst{5, 6, 7, 8};
        EXPECT_EQ(region_align_2d(&a2, &b2, &src2, &dst), -1);
        EXPECT_TRUE(same(dst, Region{5, 6, 7, 8}));
    }
    ui_mode = 8;  // batch: the answer is no, nobody is asked
    {
        YesNo yes(1);
        Region dst{5, 6, 7, 8};
        EXPECT_EQ(region_align_2d(&a2, &b2, &src2, &dst), -1);
        EXPECT_EQ(YesNo::asked, 0);
        EXPECT_TRUE(same(dst, Region{5, 6, 7, 8}));
    }
    // Put back by hand. The checks in between are expectations that let the test go on, so this
    // line is reached even when one of them fails.
    ui_mode = old_mode;
    Region dst{5, 6, 7, 8};
    EXPECT_EQ(region_align_2d(&a1, &b2, &src2, &dst), -1);  // mixed dimensions
}

TEST(Predicates, SymmetricNarrowCompatible) {
    struct Case {
        float w1, w2, e1, e2;
        int symmetric;
    };
    // A width difference of 0.4 on 10 is accepted and 1 is not; an edge difference of 4 still
    // passes and 5 fails. The last case has the larger edge on the first axis, so the sign of the
    // difference must not matter.
    const Case cases[] = {{10, 10.4f, 0, 4, 1}, {10, 10.4f, 0, 5, 0}, {10, 11, 0, 0, 0}, {10, 10, 3, 0, 1}};
    for (const Case& c : cases) {
        const SpectrumHeader h = header(64, 2, {{c.w1, c.e1, 100}, {c.w2, c.e2, 100}});
        EXPECT_EQ(dataset_is_symmetric_2d(&h), c.symmetric) << c.w1 << " " << c.w2 << " " << c.e2;
    }
    // The functions under test take a pointer. These wrappers take the header by value, so a
    // temporary can be passed and has an address for the duration of the call.
    auto symmetric = [](SpectrumHeader h) { return dataset_is_symmetric_2d(&h); };
    auto narrow = [](SpectrumHeader h) { return dataset_narrow_2d(&h); };
    auto value_axis = [](SpectrumHeader h) { return dataset_has_value_axis(&h); };
    EXPECT_EQ(symmetric(header(1, 1, {{10, 0, 100}})), 0);
    EXPECT_EQ(narrow(header(64, 2, {{0.2f, 0, 64}, {10, 0, 1000}})), 1);
    EXPECT_EQ(narrow(header(64, 2, {{0.2f, 0, 64}, {0.25f, 0, 1000}})), 0);
    EXPECT_EQ(narrow(header(1, 2, {{0.2f, 0, 64}, {10, 0, 1000}})), 0);

    EXPECT_EQ(datatypes_compatible(2, 1), 0);
    EXPECT_EQ(datatypes_compatible(32, 2048), 1);
    EXPECT_EQ(datatypes_compatible(1, 64), 1);
    EXPECT_EQ(datatypes_compatible(4, 0x100000), 1);
    EXPECT_EQ(datatypes_compatible(0x200000, 0x200000), 1);
    EXPECT_EQ(datatypes_compatible(1024, 1), 0);

    EXPECT_EQ(value_axis(header(0x80000, 1, {{1, 1, 10}})), 1);
    EXPECT_EQ(value_axis(header(0x200000, 2, {{1, 1, 10}, {1, 1, 10}}, 64)), 1);
    // For this type the subtype decides: the same header with 64 has a value axis, with 2 it has
    // none.
    EXPECT_EQ(value_axis(header(0x200000, 2, {{1, 1, 10}, {1, 1, 10}}, 2)), 0);
}

TEST(Alignment, AxisRelation) {
    const SpectrumHeader a1 = header(1, 1, {{10, 0, 1000}});
    const SpectrumHeader b1 = header(1, 1, {{10, 2, 1000}});
    const SpectrumHeader sym = header(64, 2, {{10, 0, 100}, {10, 0, 100}});
    const SpectrumHeader hetero = header(64, 2, {{150, 0, 100}, {10, 0, 100}});
    EXPECT_EQ(dataset_axis_relation(&a1, &a1), 0);
    EXPECT_EQ(dataset_axis_relation(&sym, &hetero), 0);  // symmetric source
    EXPECT_EQ(dataset_axis_relation(&a1, &b1), 0);
    // Both axes of the symmetric data set have the width of the 1D one, so there is no single
    // matching axis, and the result is 2 instead of 0 or 1.
    EXPECT_EQ(dataset_axis_relation(&a1, &sym), 2);
    // 1D onto the 2D whose axis 2 is like it: 0; onto the swapped one: 1.
    const SpectrumHeader swapped = header(64, 2, {{10, 0, 100}, {150, 0, 100}});
    EXPECT_EQ(dataset_axis_relation(&a1, &hetero), 0);
    EXPECT_EQ(dataset_axis_relation(&a1, &swapped), 1);
    EXPECT_EQ(dataset_axis_relation(&hetero, &swapped), 1);
    EXPECT_EQ(dataset_axis_relation(&hetero, &hetero), 0);
}

TEST(Alignment, OneDimensionalNmr) {
    const SpectrumHeader a = header(1, 1, {{10, 0, 1000}});
    const SpectrumHeader b = header(1, 1, {{10, 2, 1000}});
    const Region src{1, 1, 100, 900};  // 9 .. 1 ppm
    Region dst{1, 1, 1, 1000};
    EXPECT_EQ(window_align_region(&a, &b, &src, &dst, nullptr, nullptr, 1), 1);
    EXPECT_TRUE(same(dst, Region{1, 1, 300, 1000}));  // 9 .. 2 ppm

    const GrRect src_rect{0, 0, 900, 400};
    GrRect dst_rect{5, 5, 5, 5};
    dst = Region{1, 1, 1, 1000};
    EXPECT_EQ(window_align_region(&a, &b, &src, &dst, &src_rect, &dst_rect, 1), 1);
    EXPECT_EQ(dst_rect.x, 0);
    EXPECT_EQ(dst_rect.y, 0);
    // The overlap of 9 to 2 ppm covers 7 of the 8 ppm shown in the source, and 900 * 7 / 8 = 787.5
    // becomes 788. Both ranges begin at 9 ppm, so x stays 0.
    EXPECT_EQ(dst_rect.w, 788);
    EXPECT_EQ(dst_rect.h, 400);

    // With itself: 1, nothing changed.
    Region self{1, 1, 17, 33};
    EXPECT_EQ(window_align_region(&a, &a, &src, &self, nullptr, nullptr, 1), 1);
    // The target keeps 17..33 although the source shows 100..900: for one and the same data set
    // nothing is aligned.
    EXPECT_TRUE(same(self, Region{1, 1, 17, 33}));

    // Wholly outside: 0 and a target extent of 0.
    const SpectrumHeader far = header(1, 1, {{10, 50, 1000}});
    dst = Region{1, 1, 1, 1000};
    dst_rect = GrRect{5, 5, 5, 5};
    EXPECT_EQ(window_align_region(&a, &far, &src, &dst, &src_rect, &dst_rect, 1), 0);
    // The width is set to 0 together with the result 0, so the old 5 does not survive.
    EXPECT_EQ(dst_rect.w, 0);
}

TEST(Alignment, IncompatibleAndThreeDimensional) {
    const SpectrumHeader uv = header(2, 1, {{100, 400, 100}});
    const SpectrumHeader nmr = header(1, 1, {{10, 0, 1000}});
    const Region src{1, 1, 10, 90};
    Region dst{1, 1, 3, 4};
    EXPECT_EQ(window_align_region(&uv, &nmr, &src, &dst, nullptr, nullptr, 1), 2);
    EXPECT_TRUE(same(dst, Region{1, 1, 3, 4}));
    const SpectrumHeader cube = header(64, 4, {{10, 0, 10}, {10, 0, 10}, {10, 0, 10}});
    EXPECT_EQ(window_align_region(&nmr, &cube, &src, &dst, nullptr, nullptr, 1), 2);
    EXPECT_TRUE(same(dst, Region{1, 1, 3, 4}));
}

TEST(Alignment, NarrowTwoDimensionalInHz) {
    // W1 0.2 ppm at 400 and 600 MHz: the rows share their Hz range.
    const SpectrumHeader a = header(64, 2, {{0.2f, -0.1f, 128, 400.0f}, {10, 0, 1000, 400.0f}});
    const SpectrumHeader b = header(64, 2, {{0.2f, -0.1f, 128, 600.0f}, {10, 0, 1000, 600.0f}});
    const Region src{33, 96, 1, 1000};
    Region dst{1, 128, 1, 1000};
    // Row 33 lies at 0.0484 ppm * 400 = 19.4 Hz, which at 600 MHz is 0.0323 ppm or about row 43;
    // row 96 moves to about 85. Aligned by ppm, the rows would have stayed 33 and 96.
    ASSERT_EQ(window_align_region(&a, &b, &src, &dst, nullptr, nullptr, 0), 1);
    auto hz = [](const SpectrumHeader& h, int point) {
        return (h.width[0] + h.low_edge[0] - point * h.step[0]) * h.SF[0];
    };
    // Rows are whole numbers, so the ranges can agree no better than to about one target row, here
    // 0.94 Hz.
    const float step_hz = b.step[0] * b.SF[0];
    EXPECT_NEAR(hz(b, dst.first_row), hz(a, src.first_row), step_hz);
    EXPECT_NEAR(hz(b, dst.last_row), hz(a, src.last_row), step_hz);
}

TEST(Alignment, OnePointRangesLeaveTheTarget) {
    // A one-point source range inside a rising target axis has no rectangle
    // scale: 0, target unchanged.
    const SpectrumHeader a = header(2, 1, {{100, 400, 100}});  // 301 .. 400 nm
    const SpectrumHeader b = header(2, 1, {{100, 420, 100}});  // 321 .. 420 nm
    const Region src{1, 1, 50, 50};
    const GrRect src_rect{0, 0, 900, 400};
    Region dst{1, 1, 7, 9};
    GrRect dst_rect{1, 2, 3, 4};
    EXPECT_EQ(window_align_region(&a, &b, &src, &dst, &src_rect, &dst_rect, 1), 0);
    EXPECT_TRUE(same(dst, Region{1, 1, 7, 9}));
    // The rectangle keeps its old width here, unlike the NMR case without any overlap, where the
    // width becomes 0.
    EXPECT_EQ(dst_rect.w, 3);
}

TEST(Alignment, PointDataIntersects) {
    const SpectrumHeader a = header(16384, 1, {{100, 100, 100}});  // 1 .. 100
    const SpectrumHeader b = header(16384, 1, {{100, 150, 100}});  // 51 .. 150
    const Region src{1, 1, 41, 80};
    Region dst{1, 1, 1, 100};
    ASSERT_EQ(window_align_region(&a, &b, &src, &dst, nullptr, nullptr, 0), 1);
    EXPECT_TRUE(same(dst, Region{1, 1, 1, 30}));  // values 51 .. 80
    const SpectrumHeader nmr = header(1, 1, {{10, 0, 1000}});
    EXPECT_EQ(window_align_region(&a, &nmr, &src, &dst, nullptr, nullptr, 0), 2);
}

TEST(Alignment, MassAxesByValue) {
    const SpectrumHeader a = header(0x80000, 1, {{100, 200, 100}});  // m/z 101 .. 200
    const SpectrumHeader b = header(0x80000, 1, {{100, 250, 100}});  // m/z 151 .. 250
    const Region src{1, 1, 11, 80};                                   // 111 .. 180
    const GrRect src_rect{0, 0, 700, 100};
    Region dst{1, 1, 1, 100};
    GrRect dst_rect{};
    ASSERT_EQ(window_align_region(&a, &b, &src, &dst, &src_rect, &dst_rect, 1), 1);
    EXPECT_TRUE(same(dst, Region{1, 1, 1, 30}));
    // The source covers 180 - 111 = 69 units in 700 pixels. The overlap starts at 151, so x is 700
    // * 40 / 69 = 405.8, cut to 405; it is 29 units long, which gives 294.
    EXPECT_EQ(dst_rect.x, 405);  // 40 of 69 m/z into the source rectangle
    EXPECT_EQ(dst_rect.w, 294);
    const Region outside{1, 1, 1, 40};  // 101 .. 140
    EXPECT_EQ(window_align_region(&a, &b, &outside, &dst, nullptr, nullptr, 1), 0);
}

TEST(Regions, MultiAxisCornersAndTransfer) {
    const SpectrumHeader src = header(64, 4, {{10, 0, 100}, {20, 0, 100}, {30, 0, 100}});
    const SpectrumHeader dst = header(64, 4, {{10, 0, 1000}, {20, 0, 1000}, {30, 0, 1000}});
    MultiRegion r{};
    for (int k = 0; k < 3; ++k) r.first[k] = 10, r.last[k] = 50;
    r.extra[2] = 77;
    float lo[4] = {}, hi[4] = {};
    // Point 10 of axis 1 is 10 - 10 * 0.1 = 9, and point 50 of axis 3 is 30 - 50 * 0.3 = 15. The
    // target has ten times the points over the same widths, so the numbers become 100 and 500,
    // written into the same structure.
    ASSERT_EQ(region_corner_values(&src, &r, lo, hi), 0);
    EXPECT_NEAR(lo[0], 9.0f, 1e-4);
    EXPECT_NEAR(hi[2], 15.0f, 1e-4);
    ASSERT_EQ(region_transfer_by_values(&r, &src, &dst), 0);
    EXPECT_EQ(r.first[0], 100);
    EXPECT_EQ(r.last[2], 500);
    EXPECT_EQ(r.extra[2], 77);
    MultiRegion same_header = r;
    ASSERT_EQ(region_transfer_by_values(&same_header, &dst, &dst), 0);
    EXPECT_EQ(std::memcmp(&same_header, &r, sizeof r), 0);
    SpectrumHeader none = dst;
    none.DataTypeCode = 8;
    vexa_test::LoggedDir logged;
    EXPECT_EQ(region_transfer_by_values(&r, &dst, &none), -1);
    // The structure is input and output at once, so a failed transfer must leave the bounds of the
    // earlier successful one in place.
    EXPECT_EQ(r.first[0], 100);
}

}  // namespace
