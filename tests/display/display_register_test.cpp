#include "display/display_register.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "data/services.h"
#include "display/display_lib.h"

namespace {

int fake_filter(int32_t*, int, int, int, float) { return 42; }

TEST(DisplayRegister, FillsTheMarkerSlotAndKeepsTheOthers) {
    DataServices mine{};
    mine.lineshape_filter_row = fake_filter;
    const DataServices before = data_services_register(mine);
    display_register();

    EXPECT_EQ(data_services_registered().draw_point_markers, &draw_point_markers);
    EXPECT_EQ(data_lineshape_filter_row(nullptr, 0, 0, 0, 0.0f), 42);

    data_services_register(before);
}

}  // namespace
