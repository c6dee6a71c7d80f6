/*
 * Checks the questions the viewer asks about an object's peaks, fit records and multiplets, the
 * search for the peak nearest to a position, and the hand-over of the viewer's multiplet words to
 * data sets. A presence query needs two things at once: something stored in a data set and the
 * display switch that belongs to it. The first test therefore changes one of the two at a time on
 * the same object, and each step relies on the state left by the one before.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "data/shared_records.h"
#include "peaks/peak_queries.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_window.h"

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

    // The fit record counts only with the fit display switch on.
    data_set_fit_record(one.get(), 0)->entries.resize(1);
    EXPECT_EQ(object_has_fit_records(one.get()), 0);
    // The first flag shows the fit record and the second its values, and the record counts only
    // when the first is on.
    set_integral_display_flags(one.get(), 0, IntegralDisplayFlags{0, 1});
    EXPECT_EQ(object_has_fit_records(one.get()), 0);  // values alone do not show the record
    set_integral_display_flags(one.get(), 0, IntegralDisplayFlags{1, 0});
    EXPECT_EQ(object_has_fit_records(one.get()), 1);
    data_set_fit_record(one.get(), 0)->entries.clear();
    EXPECT_EQ(object_has_fit_records(one.get()), 0);  // switch on, empty record

    // Multiplets count only with word 0 of the data set's multiplet options.
    set_multiplet_count(one.get(), 0, 1);
    EXPECT_EQ(object_has_multiplets(one.get()), 0);
    // Words 1 and 2 are set while word 0 is still off, to show that neither can stand in for it.
    one->data_sets[0].multiplet_flags[1] = 1;
    one->data_sets[0].multiplet_flags[2] = 1;
    EXPECT_EQ(object_has_multiplets(one.get()), 0);
    one->data_sets[0].multiplet_flags[0] = 1;
    EXPECT_EQ(object_has_multiplets(one.get()), 1);
    // The switch stays on while the count drops to 0: a switch without any multiplets does not
    // make them present.
    set_multiplet_count(one.get(), 0, 0);
    EXPECT_EQ(object_has_multiplets(one.get()), 0);

    // A second data set with the switches answers for the object.
    ASSERT_NE(add_data_set(one.get(), kKind1D), nullptr);
    set_multiplet_count(one.get(), 1, 2);
    one->data_sets[1].multiplet_flags[0] = 1;
    EXPECT_EQ(object_has_multiplets(one.get()), 1);

    // The UV object gets a filled fit record and both switches, so its answers of 0 for fit
    // records can come only from the object kind.
    std::unique_ptr<ViewerObject> uv = new_object(kKindUv1D);
    ASSERT_NE(add_data_set(uv.get(), kKindUv1D), nullptr);
    data_set_fit_record(uv.get(), 0)->entries.resize(1);
    set_integral_display_flags(uv.get(), 0, IntegralDisplayFlags{1, 0});
    uv->data_sets[0].multiplet_flags[0] = 1;
    EXPECT_EQ(object_has_fit_records(uv.get()), 0);  // only 1D NMR objects
    EXPECT_EQ(object_has_multiplets(uv.get()), 0);

    std::unique_ptr<ViewerObject> two = new_object(kKind2D);
    ASSERT_NE(add_data_set(two.get(), kKind2D), nullptr);
    set_peak_count(two.get(), 0, 1);
    two->data_sets[0].peak_flags[0] = 1;
    EXPECT_EQ(object_has_peaks(two.get()), 1);
    EXPECT_EQ(object_has_multiplets(two.get()), 0);
    // A null object is a permitted argument and has nothing of any kind.
    EXPECT_EQ(object_has_peaks(nullptr), 0);
    EXPECT_EQ(object_has_fit_records(nullptr), 0);
    EXPECT_EQ(object_has_multiplets(nullptr), 0);

    set_integral_display_flags(one.get(), 0, IntegralDisplayFlags{});
    set_integral_display_flags(uv.get(), 0, IntegralDisplayFlags{});
    free_object(&one);
    free_object(&uv);
    free_object(&two);
}

TEST(PeakQueries, NearestPeakAlongW2) {
    // The list is deliberately out of order in w2, so the search cannot rely on sorted peaks. A
    // peak counts only when it is strictly less than 200 points away, and on a tie the lower index
    // wins, not the lower position.
    std::vector<PeakRecord> peaks(3);
    peaks[0].w2 = 100.0f;
    peaks[1].w2 = 350.0f;
    peaks[2].w2 = 290.0f;
    struct Case {
        float position;
        int expected;
    } cases[] = {
        {320.0f, 1},   // 30 from 350 and from 290: the first of the tie
        {600.0f, -1},  // 250 points from the nearest
        {549.0f, 1},   // 199 points
        {550.0f, -1},  // exactly 200: not below the range
        {100.0f, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearest_peak_index_w2(peaks.data(), 3, c.position), c.expected) << c.position;
    }
    // An empty list and a null array both give -1, the latter even when the count claims three
    // peaks.
    EXPECT_EQ(nearest_peak_index_w2(peaks.data(), 0, 100.0f), -1);
    EXPECT_EQ(nearest_peak_index_w2(nullptr, 3, 100.0f), -1);
}

TEST(PeakQueries, NewDataSetsTakeTheViewerMultipletWords) {
    auto state = std::make_unique<ViewerState>();
    state->multiplet_flags[0] = 1;
    state->multiplet_flags[1] = 0;
    state->multiplet_flags[2] = 1;
    std::unique_ptr<ViewerObject> o = new_object(kKind1D);  // with its first data set
    apply_display_options(state.get(), o.get());
    EXPECT_EQ(o->data_sets[0].multiplet_flags[0], 1);
    EXPECT_EQ(o->data_sets[0].multiplet_flags[1], 0);
    EXPECT_EQ(o->data_sets[0].multiplet_flags[2], 1);
    // A later change of the viewer's words leaves the data set's copy.
    state->multiplet_flags[0] = 0;
    // The second call to apply_display_options meets one data set that already has its words and
    // one that is new. Only the new one takes the viewer's current 0 in word 0; the first keeps
    // its 1, so options set for a data set survive later calls.
    ASSERT_NE(add_data_set(o.get(), kKind1D), nullptr);
    apply_display_options(state.get(), o.get());
    EXPECT_EQ(o->data_sets[0].multiplet_flags[0], 1);
    EXPECT_EQ(o->data_sets[1].multiplet_flags[0], 0);
    EXPECT_EQ(o->data_sets[1].multiplet_flags[2], 1);
    for (int i = 0; i < 2; ++i) set_integral_display_flags(o.get(), i, IntegralDisplayFlags{});
    free_object(&o);
}

}  // namespace
