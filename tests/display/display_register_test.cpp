#include "display/display_register.h"

#include <gtest/gtest.h>

#include <cstring>

#include "data/fb_lib.h"
#include "data/services.h"

namespace {

int fake_filter(int32_t*, int, int, int, float) { return 42; }

TEST(DisplayRegister, FillsTheUnitSlotsAndKeepsTheOthers) {
    DataServices mine{};
    mine.lineshape_filter_row = fake_filter;
    const DataServices before = data_services_register(mine);
    display_register();

    SpectrumHeader h;
    std::memset(&h, 0, sizeof h);
    h.DataTypeCode = kDataNmr;
    h.SI[0] = 1000;
    h.width[0] = 10.0f;
    float v = 0, p = 0;
    EXPECT_EQ(data_unit_point_to_value(&h, 1, 500.0f, &v), 0);
    EXPECT_FLOAT_EQ(v, 5.0f);
    EXPECT_EQ(data_unit_value_to_point(&h, 1, 5.0f, &p), 0);
    EXPECT_FLOAT_EQ(p, 500.0f);
    EXPECT_EQ(data_lineshape_filter_row(nullptr, 0, 0, 0, 0.0f), 42);

    data_services_register(before);
}

}  // namespace
