/*
 * Checks that free_fit_records zeroes the fields of a FitRecord and gives back the storage of its
 * entries, hence capacity 0 and not just an empty vector, and that a second call and a null
 * pointer do no harm.
 */
#include "viewer/Viewer_misc.h"

#include <gtest/gtest.h>

#include "data/peak_records.h"

namespace {

TEST(FreeFitRecords, ReleasesEntriesAndClearsTheRecord) {
    FitRecord fits;
    fits.count = 2;
    fits.valid = 1;
    fits.scale_factor = 2.5f;
    fits.largest_value = 9.0;
    fits.entries.resize(2);
    fits.entries[0].running.assign(100, 1.0);
    fits.entries[1].running.assign(7, 2.0);
    free_fit_records(&fits);
    EXPECT_EQ(fits.count, 0);
    EXPECT_EQ(fits.valid, 0);
    EXPECT_TRUE(fits.entries.empty());
    EXPECT_EQ(fits.entries.capacity(), 0u);
    EXPECT_EQ(fits.scale_factor, 0.0f);
    EXPECT_EQ(fits.largest_value, 0.0);
    free_fit_records(&fits);  // an empty record stays empty
    free_fit_records(nullptr);
    EXPECT_EQ(fits.count, 0);
}

}  // namespace
