#include "data/services.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

int g_rows = 0;
int count_rows(std::int32_t* row, int n, int threshold, int window, float) {
    g_rows += n;
    row[0] = threshold + window;
    return 7;
}

TEST(DataServices, RegisteredSlotsAreCalledAndTheOldTableComesBack) {
    const DataServices before = data_services_registered();
    DataServices table = before;
    table.lineshape_filter_row = count_rows;
    const DataServices old = data_services_register(table);
    EXPECT_EQ(old.lineshape_filter_row, before.lineshape_filter_row);

    std::int32_t row[3] = {};
    g_rows = 0;
    EXPECT_EQ(data_lineshape_filter_row(row, 3, 4, 5, 0.5f), 7);
    EXPECT_EQ(g_rows, 3);
    EXPECT_EQ(row[0], 9);
    EXPECT_EQ(data_services_registered().lineshape_filter_row, &count_rows);

    data_services_register(before);
    EXPECT_EQ(data_services_registered().lineshape_filter_row, before.lineshape_filter_row);
}

}  // namespace
