// Display transforms, cursor read-outs and distance texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "data/fb_lib.h"
#include "data/region.h"
#include "display/cursor_lib.h"
#include "display/window_lib.h"

namespace {

// A header of one data type with the same W, E, SI (and stored step) on
// every axis.
SpectrumHeader readout_header(int type, int dim, float w = 10.0f, float e = 0.0f, int si = 1000, float s = 0.0f) {
    SpectrumHeader h{};
    h.DataTypeCode = type;
    h.dim_code = dim;
    for (int i = 0; i < 6; ++i) {
        h.width[i] = w;
        h.low_edge[i] = e;
        h.SI[i] = si;
        h.step[i] = s;
    }
    return h;
}

// Runs the transform once in its constructor and keeps the outputs. They start at 99, so a 0 found
// afterwards was really written by the call. The header goes in as a pointer because the transform
// may change its stored steps, which some tests then read.
struct ReadoutTransform {
    float y_origin = 99, x_origin = 99, y_step = 99, x_step = 99;
    int result = 0;
    ReadoutTransform(SpectrumHeader* h, Region region, GrRect rect) {
        result = display_axis_transform(h, &region, &rect, &y_origin, &x_origin, &y_step, &x_step);
    }
};

constexpr GrRect kReadoutWindow{0, 0, 1000, 300};

TEST(DisplayAxisTransform, OneDimensionalForms) {
    SpectrumHeader nmr = readout_header(kDataNmr, 1, 10.0f, 0.0f, 1000, 0.01f);
    nmr.step[1] = 0.5f;
    ReadoutTransform t(&nmr, Region{1, 1, 1, 1000}, kReadoutWindow);
    EXPECT_EQ(t.result, 0);
    // The first point shown is 1, so the origin is 0 + 10 - 1 * 0.01 = 9.99. 1000 points on 1000
    // pixels give one pixel per point, and the step per pixel stays 0.01.
    EXPECT_NEAR(t.x_origin, 9.99f, 1e-5);
    EXPECT_NEAR(t.x_step, 0.01f, 1e-7);
    EXPECT_EQ(t.y_origin, 0.0f);
    EXPECT_EQ(t.y_step, 0.0f);
    EXPECT_EQ(nmr.step[1], 0.0f);  // the 1D read-out clears the second step

    SpectrumHeader type1 = readout_header(kDataNmr1, 1, 10.0f, 0.0f, 1000, 0.01f);
    ReadoutTransform none(&type1, Region{1, 1, 1, 1000}, kReadoutWindow);
    for (float v : {none.y_origin, none.x_origin, none.y_step, none.x_step}) EXPECT_EQ(v, 0.0f);

    SpectrumHeader index = readout_header(kDataIndexAxis, 1);
    // Points 11 to 510 are 500 points on 1000 pixels, two pixels each. The origin is 11 - 1 = 10
    // and the step 1 / 2, negative because the value rises from left to right.
    ReadoutTransform idx(&index, Region{1, 1, 11, 510}, kReadoutWindow);
    EXPECT_EQ(idx.x_origin, 10.0f);
    EXPECT_FLOAT_EQ(idx.x_step, -0.5f);

    // Rising (UV): E - W + first * S, value per pixel -S / f with f = 2.
    SpectrumHeader uv = readout_header(kDataUv, 1, 100.0f, 400.0f, 500, 0.2f);
    ReadoutTransform r(&uv, Region{1, 1, 1, 500}, kReadoutWindow);
    EXPECT_NEAR(r.x_origin, 300.2f, 1e-4);
    EXPECT_NEAR(r.x_step, -0.1f, 1e-6);
}

TEST(DisplayAxisTransform, TwoDimensionalFormsUseTheWindowScaleFactors) {
    const Region region{1, 1000, 1, 500};
    float fx = 0, fy = 0;
    // The expected steps are built from the same scale factors that the transform has to use. The
    // region gives 1000 points to y and 500 to x, so swapped factors would show.
    window_scale_factors(&region, &kReadoutWindow, &fx, &fy);

    SpectrumHeader nmr = readout_header(kDataNmr, 2, 10.0f, 0.0f, 1000, 0.01f);
    ReadoutTransform t(&nmr, region, kReadoutWindow);
    EXPECT_NEAR(t.y_origin, 9.99f, 1e-5);
    EXPECT_NEAR(t.x_origin, 9.99f, 1e-5);
    EXPECT_FLOAT_EQ(t.y_step, 0.01f / fy);
    EXPECT_FLOAT_EQ(t.x_step, 0.01f / fx);

    // Generic sub-type 8: y falling with a negative step, x rising.
    SpectrumHeader generic = readout_header(kDataGenericPair, 2, 10.0f, 1.0f, 1000, 0.01f);
    dataset_set_subtype(&generic, 8);
    ReadoutTransform g(&generic, region, kReadoutWindow);
    // On y the origin is 1 + 10 - 0.01 = 10.99; on x, which rises, it is 1 - 10 + 0.01 = -8.99.
    EXPECT_NEAR(g.y_origin, 10.99f, 1e-5);
    EXPECT_FLOAT_EQ(g.y_step, -0.01f / fy);
    EXPECT_NEAR(g.x_origin, -8.99f, 1e-5);
    EXPECT_FLOAT_EQ(g.x_step, -0.01f / fx);

    for (int type : {77, kDataUv}) {
        SpectrumHeader other = readout_header(type, 2, 10.0f, 0.0f, 1000, 0.01f);
        ReadoutTransform o(&other, region, kReadoutWindow);
        // A type without a 2D form is no error: the result is 0 and the outputs are zero, while an
        // empty rectangle or a reversed region gives -1.
        EXPECT_EQ(o.result, 0) << type;
        for (float v : {o.y_origin, o.x_origin, o.y_step, o.x_step}) EXPECT_EQ(v, 0.0f) << type;
    }
}

TEST(DisplayAxisTransform, ZeroStepsAndDegenerateInput) {
    // A stored step of 0 becomes W / SI in the header.
    SpectrumHeader h = readout_header(kDataNmr, 1, 10.0f, 0.0f, 1000, 0.0f);
    ReadoutTransform t(&h, Region{1, 1, 1, 1000}, kReadoutWindow);
    EXPECT_FLOAT_EQ(h.step[0], 0.01f);
    EXPECT_NEAR(t.x_step, 0.01f, 1e-7);

    // SI 0 or W 0 leave the step 0; nothing divides by zero.
    SpectrumHeader no_size = readout_header(kDataNmr, 1, 10.0f, 0.0f, 0, 0.0f);
    ReadoutTransform z(&no_size, Region{1, 1, 1, 1000}, kReadoutWindow);
    EXPECT_EQ(no_size.step[0], 0.0f);
    EXPECT_EQ(z.x_step, 0.0f);

    // Empty rectangles and regions give all four 0.
    for (GrRect rect : {GrRect{0, 0, 0, 300}, GrRect{0, 0, 1000, -1}}) {
        SpectrumHeader e = readout_header(kDataNmr, 2, 10.0f, 0.0f, 1000, 0.01f);
        ReadoutTransform r(&e, Region{1, 1000, 1, 1000}, rect);
        EXPECT_EQ(r.result, -1);
        for (float v : {r.y_origin, r.x_origin, r.y_step, r.x_step}) EXPECT_EQ(v, 0.0f);
    }
    SpectrumHeader backwards = readout_header(kDataNmr, 1, 10.0f, 0.0f, 1000, 0.01f);
    EXPECT_EQ(ReadoutTransform(&backwards, Region{1, 1, 10, 5}, kReadoutWindow).result, -1);
}

TEST(DisplayAxisTransform, AxisPairSelectorOutOfRangeIsReset) {
    SpectrumHeader h{};
    for (auto [in, out] : {std::pair{-1, 0}, {9, 0}, {5, 5}, {8, 8}, {0, 0}}) {
        h.aux_int = in;
        display_check_axis_pair(&h);
        EXPECT_EQ(h.aux_int, out) << in;
    }
}

// The header is passed by value, because a read-out can write a computed step into it; the
// caller's copy stays as it was.
std::string readout(SpectrumHeader h, float x, float y, const CursorLabels* labels = nullptr, int scaled = 1) {
    char text[128];
    cursor_text(&h, text, sizeof text, x, y, labels, scaled);
    return text;
}

TEST(CursorText, TextsOfTheDataTypes) {
    SpectrumHeader nmr1d = readout_header(kDataNmr, 1);
    nmr1d.SF[0] = nmr1d.SF[1] = 400.0f;
    SpectrumHeader nmr2d = readout_header(kDataNmr, 2);
    SpectrumHeader plane3d = nmr2d;
    plane3d.aux_code = 4;
    plane3d.aux_int = 3;
    SpectrumHeader plane4d = nmr2d;
    plane4d.aux_code = 8;
    plane4d.aux_int = 5;
    SpectrumHeader trace = readout_header(kDataNmr, 64);
    SpectrumHeader lcms = readout_header(kDataLcMs, 2);
    lcms.SF[0] = 0.5f;
    SpectrumHeader generic = readout_header(kDataGenericPair, 2);
    dataset_set_subtype(&generic, 64);
    const CursorLabels labels{"a", "b", "c"};

    // In the first row 4.7 ppm times SF 400 is 1880 Hz, and (10 - 4.7) / 0.01 is point 530. In the
    // 2D rows the first axis takes y and the second x, 5 ppm being point 500 and 3 ppm point 700;
    // the aux fields change the axis names. An index of 2.7 is cut to 2 and picks the second
    // label. The scaled kDataLcMs row multiplies 2.0 by SF 0.5.
    const struct {
        SpectrumHeader h;
        float x, y;
        const CursorLabels* labels;
        int scaled;
        const char* text;
    } cases[] = {
        {nmr1d, 4.7f, 0.0f, nullptr, 1, " 4.7000 ppm, 1880.0 Hz, 530 point"},
        {nmr2d, 3.0f, 5.0f, nullptr, 1, "w1= 5.000/500, w2= 3.000/700"},
        {plane3d, 3.0f, 5.0f, nullptr, 1, "w1= 5.000/500, w3= 3.000/700"},
        {plane4d, 3.0f, 5.0f, nullptr, 1, "w3= 5.000/500, w4= 3.000/700"},
        {trace, 3.0f, 0.0f, nullptr, 1, "w =  3.0000 / 700"},
        {readout_header(kDataIndexAxis, 1), 2.7f, 0.0f, &labels, 1, "b"},
        {readout_header(kDataIndexAxis, 1), 2.7f, 0.0f, nullptr, 1, " 2"},
        {readout_header(kDataIndexAxis, 1), 4.2f, 0.0f, &labels, 1, ""},  // past the labels
        {lcms, 300.0f, 2.0f, nullptr, 1, "300.0000 m/z   1.00 min"},
        {lcms, 300.0f, 2.0f, nullptr, 0, "300.0000 m/z   2.00 min"},
        {generic, 1.5f, 2.25f, nullptr, 1, "1.5000 ppm 2.2500 m/z"},
        {readout_header(kDataChromatogram, 1), 2.5f, 0.0f, nullptr, 1, "  2.500 min"},
        {readout_header(kDataMs, 1), 123.4567f, 0.0f, nullptr, 1, "123.457 m/z"},
        {readout_header(77, 1), 1.0f, 1.0f, nullptr, 1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(readout(c.h, c.x, c.y, c.labels, c.scaled), c.text) << c.text;

    // Eight bytes hold seven characters and the terminator, so the longer text has to be cut
    // there.
    char small[8];
    cursor_text_full(&nmr1d, small, sizeof small, 4.7f, 0.0f, nullptr);
    EXPECT_STREQ(small, " 4.7000");
}

TEST(CursorText, ZeroOrNonFiniteStepsGivePointZero) {
    // The first read-out writes W / SI into a zero step.
    SpectrumHeader h = readout_header(kDataNmr, 1);
    h.SF[0] = 400.0f;
    char text[128];
    // Called directly and not through readout(), whose copy of the header would hide the step
    // written here: 10 / 1000 = 0.01.
    cursor_text_short(&h, text, sizeof text, 4.7f, 0.0f, nullptr);
    EXPECT_FLOAT_EQ(h.step[0], 0.01f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The resulting steps are zero, infinite, not a number, or so small that (10 - 4.7) / 1e-30 is
    // far beyond an int. The point number must then be 0 instead of the result of such a division
    // or conversion.
    const struct {
        float w;
        int si;
        float s;
    } cases[] = {{0.0f, 1000, 0.0f}, {10.0f, 0, 0.0f}, {nan, 1000, 0.0f}, {10.0f, 1000, inf},
                 {10.0f, 1000, 1e-30f}, {10.0f, 1000, nan}};
    for (const auto& c : cases) {
        SpectrumHeader z = readout_header(kDataNmr, 1, c.w, 0.0f, c.si, c.s);
        z.SF[0] = 400.0f;
        EXPECT_TRUE(readout(z, 4.7f, 0.0f).ends_with(" Hz, 0 point")) << c.w << " " << c.si << " " << c.s;
        SpectrumHeader z2 = readout_header(kDataNmr, 2, c.w, 0.0f, c.si, c.s);
        EXPECT_EQ(readout(z2, 3.0f, 5.0f), "w1= 5.000/0, w2= 3.000/0") << c.w << " " << c.si << " " << c.s;
    }
}

std::string distance(SpectrumHeader h, float x0, float y0, float x1, float y1) {
    char text[128];
    cursor_distance_text(&h, text, sizeof text, x0, y0, x1, y1);
    return text;
}

TEST(CursorText, DistanceTexts) {
    SpectrumHeader nmr2d = readout_header(kDataNmr, 2);
    // SF differs between the axes to show which one is used: the x difference of 0.3 ppm must be
    // multiplied by 500, giving 150 Hz, and not by 400, which would give 120.
    nmr2d.SF[0] = 400.0f;
    nmr2d.SF[1] = 500.0f;
    SpectrumHeader nmr1d = readout_header(kDataNmr, 1);
    nmr1d.SF[0] = nmr1d.SF[1] = 400.0f;
    SpectrumHeader generic = readout_header(kDataGenericPair, 2);
    dataset_set_subtype(&generic, 4);
    SpectrumHeader generic_nmr = nmr2d;
    generic_nmr.DataTypeCode = kDataGenericPair;
    dataset_set_subtype(&generic_nmr, 2);

    EXPECT_EQ(distance(nmr2d, 3.3f, 5.0f, 3.0f, 5.0f), "d= 0.300 ppm,  150.00 ( 0.0, 150.0) Hz");
    EXPECT_EQ(distance(generic_nmr, 3.3f, 5.0f, 3.0f, 5.0f), "d= 0.300 ppm,  150.00 ( 0.0, 150.0) Hz");
    // The x value rises here, unlike in the rows above, and the text still has no sign. The y
    // values 0 and 7 play no part in the 1D text; 0.3 * 400 = 120 Hz.
    EXPECT_EQ(distance(nmr1d, 4.0f, 0.0f, 4.3f, 7.0f), "d= 0.300 ppm, (120.0) Hz");
    EXPECT_EQ(distance(readout_header(kDataChromatogram, 1), 1.0f, 0.0f, 1.25f, 0.0f), "d= 0.250 min");
    EXPECT_EQ(distance(readout_header(kDataLcMs, 2), 100.0f, 1.0f, 101.5f, 3.0f), "d=1.500 m/z, 2.000 min");
    EXPECT_EQ(distance(readout_header(kDataMs, 1), 100.0f, 1.0f, 101.5f, 3.0f), "d= 1.500 m/z");
    // Sub-type 4 reads x as m/z and y as ppm, the reverse of sub-type 64 in the read-out test.
    EXPECT_EQ(distance(generic, 1.0f, 1.0f, 2.0f, 1.5f), "d=1.000 m/z, 0.5000 ppm");
    // The buffer in distance() is not initialised, so the call must write a terminator even for a
    // type without a distance text.
    EXPECT_EQ(distance(readout_header(kDataIndexAxis, 1), 1.0f, 1.0f, 2.0f, 1.5f), "");
}

}  // namespace
