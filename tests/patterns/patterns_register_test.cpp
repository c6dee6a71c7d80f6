/*
 * Checks that patterns_register adds its own service to the table already registered instead of
 * replacing the whole table.
 */
#include "patterns/patterns_register.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_log.h"
#include "data/services.h"
#include "patterns/plot_3d.h"

namespace {

int fake_preference_folder(char*, std::size_t, int*, int*) { return 42; }

TEST(PatternsRegister, FillsItsSlotsAndKeepsTheOthers) {
    vexa_test::LoggedDir t;
    DataServices mine{};
    mine.preference_folder = fake_preference_folder;
    // Registering returns the previous table, which is put back at the end because the
    // registration outlives this test.
    const DataServices old = data_services_register(mine);
    patterns_register();
    const DataServices now = data_services_registered();
    EXPECT_EQ(now.preference_folder, &fake_preference_folder);
    EXPECT_NE(now.peak_removal_statistics, nullptr);
    data_services_register(old);
}

}  // namespace
