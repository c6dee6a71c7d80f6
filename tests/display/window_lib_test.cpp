#include "display/window_lib.h"

#include <gtest/gtest.h>

#include <cstring>

#include "data/data_log.h"
#include "data/fb_lib.h"
#include "data/region.h"
#include "toolkit/w_gr_lib.h"

namespace {

// Axis entries per header index: width W, last-point value E, points SI.
struct Axis {
    float width;
    float edge;
    int32_t si;
};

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
    EXPECT_EQ(p, 0);
    EXPECT_NE(logged.log().find("unknown data type"), std::string::npos);

    const SpectrumHeader ppm = header(64, 0, {{10.0f, 0.0f, 100}});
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

}  // namespace
