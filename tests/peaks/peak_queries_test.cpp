#include <gtest/gtest.h>

#include <memory>

#include "peaks/peak_queries.h"
#include "viewer/Viewer_objects.h"

namespace {

TEST(PeakQueries, PresenceByKindAndSwitch) {
    std::unique_ptr<ViewerObject> one = new_object(kKind1D);
    ASSERT_NE(add_data_set(one.get(), kKind1D), nullptr);
    EXPECT_EQ(object_has_peaks(one.get()), 0);
    EXPECT_EQ(object_has_fit_records(one.get()), 0);
    EXPECT_EQ(object_has_multiplets(one.get()), 0);

    set_peak_count(one.get(), 0, 2);
    EXPECT_EQ(object_has_peaks(one.get()), 0);  // show-peaks word off
    one->data_sets[0].peak_flags[0] = 1;
    EXPECT_EQ(object_has_peaks(one.get()), 1);

    data_set_fit_record(one.get(), 0)->entries.resize(1);
    EXPECT_EQ(object_has_fit_records(one.get()), 1);
    set_multiplet_count(one.get(), 0, 1);
    EXPECT_EQ(object_has_multiplets(one.get()), 1);

    std::unique_ptr<ViewerObject> uv = new_object(kKindUv1D);
    ASSERT_NE(add_data_set(uv.get(), kKindUv1D), nullptr);
    data_set_fit_record(uv.get(), 0)->entries.resize(1);
    EXPECT_EQ(object_has_fit_records(uv.get()), 0);  // only 1D NMR objects

    std::unique_ptr<ViewerObject> two = new_object(kKind2D);
    ASSERT_NE(add_data_set(two.get(), kKind2D), nullptr);
    set_peak_count(two.get(), 0, 1);
    two->data_sets[0].peak_flags[0] = 1;
    EXPECT_EQ(object_has_peaks(two.get()), 1);
    EXPECT_EQ(object_has_multiplets(two.get()), 0);
    EXPECT_EQ(object_has_peaks(nullptr), 0);
    free_object(&one);
    free_object(&uv);
    free_object(&two);
}

}  // namespace
