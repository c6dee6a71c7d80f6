/*
 * Checks the table of service functions behind the vuvod_select_vuvod_spectra call: an empty slot
 * makes the call fail, a registered double receives it, and start-up fills the slot. The table
 * outlives a test, so each one keeps the old table that registering returns and puts it back at
 * the end.
 */
#include "vuvod/vuvod_services.h"

#include <gtest/gtest.h>

#include "vuvod/vuvod_register.h"

namespace {

int g_calls = 0;

// Returning maximum lets the test see that the caller's third argument arrived: 7 in, 7 out.
int select_double(char** list, char*, int maximum, int, int, const char*, const char*) {
    ++g_calls;
    list[0] = nullptr;
    return maximum;
}

TEST(VuvodServices, EmptySlotsFailAndDoublesAreCalledUntilTheOldTableIsBack) {
    const VuvodServices old = vuvod_services_register(VuvodServices{});
    // Any non-null pointer will do here; it shows that the failing call clears list[0].
    char* list[2] = {reinterpret_cast<char*>(&g_calls), nullptr};
    char buffer[8] = {};
    EXPECT_EQ(vuvod_select_vuvod_spectra(list, buffer, 1, 64, 1, "t", nullptr), -1);
    EXPECT_EQ(list[0], nullptr);

    VuvodServices doubles{};
    doubles.select_vuvod_spectra = &select_double;
    vuvod_services_register(doubles);
    EXPECT_EQ(vuvod_select_vuvod_spectra(list, buffer, 7, 64, 1, "t", nullptr), 7);
    EXPECT_EQ(g_calls, 1);
    vuvod_services_register(old);
}

TEST(VuvodServices, StartUpFillsTheSlotsThisBuildHolds) {
    const VuvodServices old = vuvod_services_register(VuvodServices{});
    vuvod_register_services();
    const VuvodServices now = vuvod_services_registered();
    EXPECT_NE(now.select_vuvod_spectra, nullptr);
    vuvod_services_register(old);
}

}  // namespace
