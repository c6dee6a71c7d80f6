/*
 * Checks that registering the display code fills the marker slot of the shared services table and
 * leaves a preset slot alone, then restores the earlier table for later tests.
 */
#include "display/display_register.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "data/services.h"
#include "display/display_lib.h"

namespace {

int fake_folder(char*, std::size_t, int*, int*) { return 42; }

TEST(DisplayRegister, FillsTheMarkerSlotAndKeepsTheOthers) {
    DataServices mine{};
    mine.preference_folder = fake_folder;
    const DataServices before = data_services_register(mine);
    display_register();

    EXPECT_EQ(data_services_registered().draw_point_markers, &draw_point_markers);
    EXPECT_EQ(data_preference_folder(nullptr, 0, nullptr, nullptr), 42);

    data_services_register(before);
}

}  // namespace
