/*
 * Registers a table of service callbacks, checks that the data layer's calls reach it with their
 * results intact, and puts the previous table back so that later tests see the registration
 * unchanged.
 */
#include "data/services.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

int g_asked = 0;
// Writes one character only, relying on the caller's zero-filled buffer to end the string.
int answer_folder(char* folder, std::size_t size, int* store, int* ask) {
    ++g_asked;
    if (size > 0) folder[0] = 'x';
    *store = 1;
    *ask = 2;
    return 7;
}

TEST(DataServices, RegisteredSlotsAreCalledAndTheOldTableComesBack) {
    const DataServices before = data_services_registered();
    DataServices table = before;
    table.preference_folder = answer_folder;
    const DataServices old = data_services_register(table);
    EXPECT_EQ(old.preference_folder, before.preference_folder);

    char folder[4] = {};
    int store = 0, ask = 0;
    g_asked = 0;
    EXPECT_EQ(data_preference_folder(folder, sizeof folder, &store, &ask), 7);
    EXPECT_EQ(g_asked, 1);
    EXPECT_EQ(folder[0], 'x');
    EXPECT_EQ(store + ask, 3);
    EXPECT_EQ(data_services_registered().preference_folder, &answer_folder);

    data_services_register(before);
    EXPECT_EQ(data_services_registered().preference_folder, before.preference_folder);
}

}  // namespace
