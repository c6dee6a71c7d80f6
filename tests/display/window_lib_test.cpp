/*
 * Checks the arithmetic that links data points, axis values and window pixels, and the two
 * calibration laws of mass spectra. The headers are built in memory: type and sub-type select the
 * unit of an axis, the unit selects the formula, and width, edge and point count feed it. The
 * pixel functions add a region and a rectangle on top of that. Many conversions are tested in both
 * directions, so a formula and its inverse have to change together. Some failures also write to
 * the log, which two of the tests capture.
 */
#include "display/window_lib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "data/data_log.h"
#include "data/fb_lib.h"
#include "data/region.h"
#include "toolkit/w_gr_lib.h"

namespace window_lib_cases {

// Axis entries per header index: width W, last-point value E, points SI.
struct Axis {
    float width;
    float edge;
    int32_t si;
};

// Entry k of the list goes to header index k, which the conversion functions address as axis k +
// 1. Everything not passed in stays zero, so an axis left out has no points. The list must not be
// longer than the arrays of the header; four entries are the most used here.
SpectrumHeader header(int32_t type, int32_t subtype, std::initializer_list<Axis> axes) {
    SpectrumHeader h;
    std::memset(&h, 0, sizeof h);
    h.DataTypeCode = type;
    h.subtype = subtype;
    int k = 0;
    for (const Axis& a : axes) {
        h.width[k] = a.width;
        h.low_edge[k] = a.edge;
        h.SI[k] = a.si;
        ++k;
    }
    return h;
}

// Axis 1 has its own unit, while axes 2 to 4 share one. Sub-type 3 gives -1 although sub-type 2 is
// known, so sub-types are compared as whole values and not tested bit by bit.
TEST(AxisUnits, UnitOfEveryDataTypeAndGenericSubType) {
    struct Case {
        int32_t type, subtype;
        int axis1, axes2to4;
    };
    const Case cases[] = {
        {1, 0, 4, 4},           {2, 0, 32, 32},          {4, 0, 64, 64},          {32, 0, 128, 4},
        {64, 0, 4, 4},          {512, 0, 1024, 1024},    {1024, 0, 128, 128},     {2048, 0, 32, 128},
        {4096, 0, 128, 64},     {16384, 0, 2, 2},        {0x80000, 0, 64, 64},    {0x100000, 0, 128, 64},
        {0x200000, 2, 4, 4},    {0x200000, 4, 4, 64},    {0x200000, 8, 4, 2},     {0x200000, 16, 4, 128},
        {0x200000, 32, 64, 64}, {0x200000, 64, 64, 4},   {0x200000, 128, 64, 2},  {0x200000, 256, 64, 128},
        {0x200000, 512, 128, 128}, {0x200000, 1024, 128, 4}, {0x200000, 2048, 128, 64}, {0x200000, 4096, 128, 2},
        {0x200000, 3, -1, -1},  {8, 0, -1, -1},          {0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        // No axis entries are passed: the unit follows from the two codes alone.
        const SpectrumHeader h = header(c.type, c.subtype, {});
        SCOPED_TRACE(testing::Message() << "type " << c.type << " sub-type " << c.subtype);
        EXPECT_EQ(axis_unit_code(&h, 1), c.axis1);
        for (int axis = 2; axis <= 4; ++axis) EXPECT_EQ(axis_unit_code(&h, axis), c.axes2to4);
        EXPECT_EQ(axis_unit_code(&h, 0), -1);
        EXPECT_EQ(axis_unit_code(&h, 5), -1);
    }
}

TEST(AxisUnits, PointsToValuesAndBack) {
    struct Case {
        const char* what;
        SpectrumHeader h;
        int axis;
        float point;
        float value;
    };
    const Axis ppm{10.0f, 0.0f, 1000};
    // With step s = W / SI, a ppm axis falls towards its last point: value = E + (SI - point) * s,
    // so point 500 of 1000 with W 10 and E 0 gives 5. The nm, minutes and m/z axes rise: value = E
    // - (SI - point) * s, so point 50 of 100 with W 100 and E 400 gives 350. An index axis with a
    // step of 1 gives point + 0.5, so 3 becomes 3.5.
    const Case cases[] = {
        {"ppm last point", header(64, 0, {ppm, ppm}), 1, 1000.0f, 0.0f},
        {"ppm middle", header(64, 0, {ppm, ppm}), 2, 500.0f, 5.0f},
        {"ppm first point", header(64, 0, {ppm, ppm}), 2, 1.0f, 9.99f},
        {"nm last point", header(2, 0, {{100.0f, 400.0f, 100}}), 1, 100.0f, 400.0f},
        {"nm middle", header(2, 0, {{100.0f, 400.0f, 100}}), 1, 50.0f, 350.0f},
        {"index", header(512, 0, {{1.0f, 1.0f, 8}}), 1, 3.0f, 3.5f},
        {"chromatogram rises", header(1024, 0, {{10.0f, 10.0f, 100}}), 1, 1.0f, 0.1f},
        {"chromatogram end", header(1024, 0, {{10.0f, 10.0f, 100}}), 1, 100.0f, 10.0f},
        // LC-NMR: minutes on axis 1 (header index 0), ppm on axis 2 (index 1).
        {"lc-nmr minutes", header(32, 0, {{20.0f, 20.0f, 10}, {10.0f, 0.0f, 100}}), 1, 5.0f, 10.0f},
        {"lc-nmr ppm", header(32, 0, {{20.0f, 20.0f, 10}, {10.0f, 0.0f, 100}}), 2, 1.0f, 9.9f},
        // Generic pair 4: ppm on axis 1, m/z on axis 2.
        {"generic ppm", header(0x200000, 4, {{10.0f, 0.0f, 100}, {1000.0f, 1100.0f, 1000}}), 1, 10.0f, 9.0f},
        {"generic m/z", header(0x200000, 4, {{10.0f, 0.0f, 100}, {1000.0f, 1100.0f, 1000}}), 2, 10.0f, 110.0f},
        // Axes 3 and 4 read header indexes 2 and 3.
        {"axis 3", header(64, 0, {ppm, ppm, {20.0f, 5.0f, 10}}), 3, 10.0f, 5.0f},
        {"axis 4", header(64, 0, {ppm, ppm, ppm, {4.0f, 1.0f, 4}}), 4, 1.0f, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float value = -1.0f;
        ASSERT_EQ(unit_point_to_value(&c.h, c.axis, c.point, &value), 0);
        EXPECT_NEAR(value, c.value, 1e-4);
        float point = -1.0f;
        // The way back starts from the expected value and not from the one just computed, so two
        // errors that cancel each other can't pass.
        ASSERT_EQ(unit_value_to_point(&c.h, c.axis, c.value, &point), 0);
        EXPECT_NEAR(point, c.point, 2e-3);
    }
}

TEST(AxisUnits, LinearParamsReadTheAxisEntries) {
    const SpectrumHeader h = header(64, 0, {{10.0f, 0.5f, 1000}, {8.0f, 1.0f, 16}});
    double e = 0, w = 0, s = 0;
    ASSERT_EQ(axis_linear_params(&h, 2, &e, &w, &s), 0);
    EXPECT_DOUBLE_EQ(e, 1.0);
    EXPECT_DOUBLE_EQ(w, 8.0);
    // The third result is the step between two points, W / SI = 8 / 16.
    EXPECT_DOUBLE_EQ(s, 0.5);
    EXPECT_EQ(axis_linear_params(&h, 0, &e, &w, &s), -1);
    EXPECT_EQ(axis_linear_params(&h, 5, &e, &w, &s), -1);
}

TEST(AxisUnits, WholePointsRoundHalfUp) {
    // On an index axis the point is value - 0.5.
    const SpectrumHeader h = header(512, 0, {{1.0f, 1.0f, 1000}});
    int32_t p = -1;
    ASSERT_EQ(unit_value_to_point_int(&h, 1, 500.0f, &p), 0);  // 499.5
    EXPECT_EQ(p, 500);
    ASSERT_EQ(unit_value_to_point_int(&h, 1, 499.99f, &p), 0);  // 499.49
    EXPECT_EQ(p, 499);
    // Rounding half up goes to the next lower whole number after adding 0.5: -0.8 + 0.5 = -0.3
    // gives -1, where cutting off the fraction would give 0.
    ASSERT_EQ(unit_value_to_point_int(&h, 1, -0.3f, &p), 0);  // -0.8
    EXPECT_EQ(p, -1);
}

TEST(AxisUnits, FailuresAndTheirMessages) {
    vexa_test::LoggedDir logged;
    const SpectrumHeader none = header(8, 0, {{10.0f, 0.0f, 100}});
    float v = 7.0f;
    EXPECT_EQ(unit_point_to_value(&none, 1, 5.0f, &v), -1);
    EXPECT_EQ(logged.log(), "");  // no message when converting a point

    int32_t p = 77;
    EXPECT_EQ(unit_value_to_point_int(&none, 1, 5.0f, &p), -1);
    // The starting value 77 shows that a failed conversion overwrites the result with 0 and does
    // not leave it untouched.
    EXPECT_EQ(p, 0);
    EXPECT_NE(logged.log().find("unknown data type"), std::string::npos);

    const SpectrumHeader ppm = header(64, 0, {{10.0f, 0.0f, 100}});
    // The log already holds the message from above, so silence is tested by comparing it with this
    // copy and not with an empty string.
    const std::string before = logged.log();
    p = 77;
    EXPECT_EQ(unit_value_to_point_int(&ppm, 5, 5.0f, &p), -1);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(unit_point_to_value(&ppm, 0, 5.0f, &v), -1);
    EXPECT_EQ(logged.log(), before);  // axis outside 1..4: silent

    // An axis without points has no step: refused, not divided by zero.
    const SpectrumHeader empty = header(64, 0, {{10.0f, 0.0f, 0}});
    EXPECT_EQ(unit_point_to_value(&empty, 1, 5.0f, &v), -1);
    float fp = 0;
    EXPECT_EQ(unit_value_to_point(&empty, 1, 5.0f, &fp), -1);
}

// The factors are the rectangle's width over the column span and its height over the row span.
// Rows 1 to 151 and columns 101 to 201 in 400 x 300 pixels give 400 / 100 = 4 and 300 / 150 = 2. A
// span of zero gives a factor of 1 and no division.
TEST(WindowScale, PixelsPerPointOfARegion) {
    const GrRect rect{10, 20, 400, 300};
    struct Case {
        Region region;
        float fx, fy;
    };
    const Case cases[] = {
        {{1, 1, 1, 401}, 1.0f, 1.0f},     // 1D region: one row
        {{1, 301, 1, 401}, 1.0f, 1.0f},   // 2D
        {{1, 151, 101, 201}, 4.0f, 2.0f},
        {{1, 1, 7, 7}, 1.0f, 1.0f},       // no w2 span
    };
    for (const Case& c : cases) {
        float fx = 0, fy = 0;
        window_scale_factors(&c.region, &rect, &fx, &fy);
        EXPECT_FLOAT_EQ(fx, c.fx);
        EXPECT_FLOAT_EQ(fy, c.fy);
    }
}

TEST(AxisUnits, GenericSubTypesAndNonFiniteFields) {
    vexa_test::LoggedDir logged;
    // Sub-type 4096: minutes on axis 1, point numbers on axis 2.
    const SpectrumHeader minutes = header(0x200000, 4096, {{10.0f, 10.0f, 10}, {100.0f, 100.0f, 100}});
    EXPECT_EQ(axis_unit_code(&minutes, 1), kUnitMinutes);
    EXPECT_EQ(axis_unit_code(&minutes, 2), kUnitPoint);
    float v = 0;
    // A point-number axis returns the point itself, 100 - (100 - 7) * 1 = 7, without the half
    // point that an index axis adds.
    ASSERT_EQ(unit_point_to_value(&minutes, 2, 7.0f, &v), 0);
    EXPECT_FLOAT_EQ(v, 7.0f);

    // Sub-type 3 has no unit: every conversion fails, the value-to-point one
    // with its message.
    const SpectrumHeader none = header(0x200000, 3, {{10.0f, 0.0f, 100}, {10.0f, 0.0f, 100}});
    float p = 0;
    EXPECT_EQ(unit_point_to_value(&none, 1, 5.0f, &v), -1);
    EXPECT_EQ(unit_value_to_point(&none, 2, 5.0f, &p), -1);
    EXPECT_NE(logged.log().find("unknown data type"), std::string::npos);

    // Header fields that are not finite: no value, no point.
    SpectrumHeader bad = header(64, 0, {{10.0f, 0.0f, 100}});
    bad.width[0] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(unit_point_to_value(&bad, 1, 5.0f, &v), -1);
    // The width is made valid again so that the NaN edge is the only reason left to fail.
    bad.width[0] = 10.0f;
    bad.low_edge[0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(unit_value_to_point(&bad, 1, 5.0f, &p), -1);
    int32_t px = 9;
    const Region r{1, 1, 1, 100};
    EXPECT_NE(value_to_pixel(&bad, &r, 1, 0, 2.0f, 5.0f, &px), 0);
    EXPECT_EQ(px, 0);
}

// Header of a 1D mass spectrum with a calibration block.
SpectrumHeader calibrated(int32_t si, MassCalibration c) {
    // Both header entries carry the same point count, so the result does not depend on which of
    // them a function reads.
    SpectrumHeader h = header(0x80000, 0, {{1.0f, 1.0f, si}, {1.0f, 1.0f, si}});
    h.dim_code = 1;
    mass_calibration_store(&h, c);
    return h;
}

TEST(MassCalibration, SquareRootLaw) {
    MassCalibration c{};
    c.k[1] = 1.0e12;  // A
    c.time_step = 1.0;
    SpectrumHeader h = calibrated(1000, c);
    // The header keeps the constants as 32-bit floats.
    EXPECT_NEAR(mass_root_point_to_value(&h, 10.0), 100.0, 1e-5);
    EXPECT_NEAR(mass_root_value_to_point(&h, 100.0), 10.0, 1e-6);

    c.k[1] = 0.0;  // A = 0 gives 0 both ways
    // calibrated() takes the constants by value and stores them in a new header, so each change to
    // c needs a new call before it has an effect.
    h = calibrated(1000, c);
    EXPECT_EQ(mass_root_point_to_value(&h, 10.0), 0.0);
    EXPECT_EQ(mass_root_value_to_point(&h, 100.0), 0.0);

    // With A != 0 the index of m/z 0 is (B - T0) / D, or 0 when negative.
    c.k[1] = 1.0e12;
    c.k[2] = 5.0;  // B
    c.time_offset = 2.0;
    h = calibrated(1000, c);
    // (5 - 2) / 1 = 3; with the offset 9 below, (5 - 9) / 1 is negative and becomes 0.
    EXPECT_NEAR(mass_root_value_to_point(&h, 0.0), 3.0, 1e-9);
    c.time_offset = 9.0;
    h = calibrated(1000, c);
    EXPECT_EQ(mass_root_value_to_point(&h, 0.0), 0.0);

    // A zero time step divides nothing.
    c.time_step = 0.0;
    h = calibrated(1000, c);
    EXPECT_EQ(mass_root_value_to_point(&h, 50.0), 0.0);
}

TEST(MassCalibration, ReciprocalLaw) {
    MassCalibration c{};
    c.mode = 0;
    c.k[0] = 1.0;
    c.k[1] = 1000.0;
    c.k[4] = 7.0;  // ignored while K0 is 1.0
    c.k[5] = 100.0;
    SpectrumHeader h = calibrated(101, c);
    // With these constants t = 100 - index and m = K1 / t: index 0 gives 1000 / 100 = 10, index 50
    // gives 1000 / 50 = 20.
    EXPECT_NEAR(mass_recip_point_to_value(&h, 0.0), 10.0, 1e-9);
    EXPECT_NEAR(mass_recip_point_to_value(&h, 50.0), 20.0, 1e-9);
    EXPECT_NEAR(mass_recip_value_to_point(&h, 20.0), 50.0, 1e-9);
    // m/z 0 is taken as 1e-6: t = 1e9, far beyond the axis but finite.
    EXPECT_NEAR(mass_recip_value_to_point(&h, 0.0), 101.0 - 1e9 - 1.0, 1.0);

    c.k[0] = 0.5;  // t0 = K4
    h = calibrated(101, c);
    // K4 = 7 is now added to the time: t = 100 + 7 at index 0.
    EXPECT_NEAR(mass_recip_point_to_value(&h, 0.0), 1000.0 / 107.0, 1e-9);

    // Zero divisors give 0: t + K2 = 0 in mode 0, m = K2 in mode 3, K5 = 0,
    // and a single point.
    c.k[0] = 1.0;
    c.k[2] = -100.0;  // index 0: t = 100
    h = calibrated(101, c);
    EXPECT_EQ(mass_recip_point_to_value(&h, 0.0), 0.0);
    c.mode = 3;
    c.k[2] = 20.0;
    h = calibrated(101, c);
    EXPECT_EQ(mass_recip_value_to_point(&h, 20.0), 0.0);
    c.mode = 0;
    c.k[2] = 0.0;
    c.k[5] = 0.0;
    h = calibrated(101, c);
    EXPECT_EQ(mass_recip_value_to_point(&h, 20.0), 0.0);
    // K5 is restored first, so that the single point is the only cause of the 0 that follows.
    c.k[5] = 100.0;
    h = calibrated(1, c);
    EXPECT_EQ(mass_recip_point_to_value(&h, 0.0), 0.0);
    c.mode = 7;  // unknown mode
    h = calibrated(101, c);
    EXPECT_EQ(mass_recip_point_to_value(&h, 3.0), 0.0);
}

TEST(PixelMapping, PointsPixelsAndValues) {
    const Region region{1, 1, 1, 501};
    const GrRect rect{0, 0, 1000, 300};
    float fx = 0, fy = 0;
    window_scale_factors(&region, &rect, &fx, &fy);
    EXPECT_FLOAT_EQ(fx, 2.0f);
    EXPECT_FLOAT_EQ(fy, 1.0f);
    int32_t px = 0, pt = 0;
    // The first point of the region lies on the left edge: (251 - 1) * 2 = 500.
    point_to_pixel(&region, &rect, kAlongX, 251, &px);
    EXPECT_EQ(px, 500);
    EXPECT_EQ(pixel_to_point(&region, &rect, kAlongX, 500, &pt), 251);
    EXPECT_EQ(pt, 251);
    // Rows grow upwards from the rectangle's lower edge.
    const Region rows{11, 111, 1, 501};
    const GrRect shifted{0, 50, 1000, 200};
    // 200 pixels over 100 rows give a factor of 2, and the lower edge is at 50 + 200 = 250, so row
    // 61 is at 250 - (61 - 11) * 2 = 150.
    point_to_pixel(&rows, &shifted, kAlongY, 61, &px);
    EXPECT_EQ(px, 150);
    EXPECT_EQ(pixel_to_point(&rows, &shifted, kAlongY, 150, nullptr), 61);

    // Values: ppm W 10, E 0, SI 1000; the region starts at point 101.
    const SpectrumHeader h = header(64, 0, {{10.0f, 0.0f, 1000}, {10.0f, 0.0f, 1000}});
    const Region shown{1, 1, 101, 600};
    float v = 0;
    // The arguments after the axis are the pixel, the origin and the factor: (410 - 10) / 2 = 200
    // points after point 101 is 301, and (1000 - 301) * 0.01 = 6.99 ppm.
    ASSERT_EQ(pixel_to_value(&h, &shown, 2, 410, 10, 2.0f, &v), 0);  // point 301
    EXPECT_NEAR(v, 6.99f, 1e-4);
    ASSERT_EQ(value_to_pixel(&h, &shown, 2, 10, 2.0f, 6.99f, &px), 0);
    EXPECT_EQ(px, 410);
    // Only the two axes of a window have pixels: axis 3 is refused although a header can describe
    // it, and the value is set to 0.
    EXPECT_EQ(pixel_to_value(&h, &shown, 3, 410, 10, 2.0f, &v), -1);
    EXPECT_EQ(v, 0.0f);
}

TEST(PixelMapping, RectangleContainsItsEdges) {
    const GrRect r{10, 20, 5, 3};
    int columns = 0;
    // Both edges belong to the rectangle, so x runs from 10 to 15 and y from 20 to 23.
    for (int x = 0; x < 30; ++x) columns += rect_contains_point(&r, x, 21);
    EXPECT_EQ(columns, 6);  // w + 1 columns
    EXPECT_EQ(rect_contains_point(&r, 10, 20), 1);
    EXPECT_EQ(rect_contains_point(&r, 15, 23), 1);
    EXPECT_EQ(rect_contains_point(&r, 16, 21), 0);
    EXPECT_EQ(rect_contains_point(&r, 12, 19), 0);
    EXPECT_EQ(rect_contains_point(&r, 12, 24), 0);
}

TEST(DefaultUnits, FillOnlyZeroUnits) {
    struct Case {
        int32_t type, subtype;
        int first, second;
    };
    // The first unit stays 0 for some types, such as 2 and 512, which get only a second one. The
    // defaults are not simply the axis units: type 16384 has the axis unit 2 but the default 2048.
    const Case cases[] = {
        {1, 0, 4, 4},      {64, 0x100000, 8, 4}, {2, 0, 0, 32},      {0x80000, 0, 0, 64},  {32, 0, 2, 4},
        {512, 0, 0, 1024}, {1024, 0, 0, 128},    {2048, 0, 32, 128}, {0x100000, 0, 128, 64},
        {16384, 0, 2048, 2048}, {0x200000, 4, 4, 64}, {0x200000, 4096, 128, 2}, {0x200000, 16384, 2048, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.subtype);
        const SpectrumHeader h = header(c.type, c.subtype, {});
        int u1 = 0, u2 = 0;
        display_default_units(&h, &u1, &u2);
        EXPECT_EQ(u1, c.first);
        EXPECT_EQ(u2, c.second);
    }
    const SpectrumHeader nmr = header(1, 0, {});
    // The two units are filled independently: the 16 is kept while the 0 beside it is replaced.
    int u1 = 16, u2 = 0;
    display_default_units(&nmr, &u1, &u2);
    EXPECT_EQ(u1, 16);  // set already
    EXPECT_EQ(u2, 4);
    const SpectrumHeader other = header(0x200000, 3, {});
    u1 = u2 = 0;
    display_default_units(&other, &u1, &u2);
    EXPECT_EQ(u1, 0);
    EXPECT_EQ(u2, 0);
}

}  // namespace window_lib_cases
