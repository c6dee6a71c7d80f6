// Peak names, in-plane positions and the other-object peak test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "peaks/Viewer_peak.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// Checks how a peak gets its name and its coordinates, and how the viewer is asked whether an
// object other than the current one has peaks. The objects are appended to a bare viewer state,
// without a window, and peaks are set directly.
TEST(PeakNames, AtMost39CharactersAndCleanText) {
    PeakRecord p;
    set_peak_name(&p, std::string(60, 'a').c_str());
    EXPECT_EQ(std::strlen(p.name), 39u);
    // The tab ends the name: the rest of the text is dropped, not joined on.
    set_peak_name(&p, "H1\tx");
    EXPECT_STREQ(p.name, "H1");
    set_peak_name(&p, nullptr);
    EXPECT_STREQ(p.name, "");
}

TEST(PeakPositions, ByKindAndPlaneOrientation) {
    auto state = new_viewer_state();
    ViewerState* s = state.get();
    ViewerObject* two = append_object(s, kKind2D);
    PeakRecord p;
    set_peak_plane_position(two, &p, 3.0f, 4.0f);
    EXPECT_EQ((std::vector<float>{p.w1, p.w2, p.w3}), (std::vector<float>{3.0f, 4.0f, 0.0f}));

    ViewerObject* cube = append_object(s, kKind3D);
    DataSet3D* d = object_cube(cube, 0);
    ASSERT_NE(d, nullptr);
    struct Case {
        int plane;
        std::vector<float> w;
    };
    // The index of the shown plane goes to the axis across it, and 3 and 4 fill the other two in
    // order: plane 1 gives w1 = 3, w2 = 7, w3 = 4.
    for (const Case& c : {Case{0, {3, 4, 7}}, Case{1, {3, 7, 4}}, Case{2, {7, 3, 4}}}) {
        d->current_plane = c.plane;
        d->plane_index[c.plane] = 7;
        PeakRecord q;
        set_peak_plane_position(cube, &q, 3.0f, 4.0f);
        EXPECT_EQ((std::vector<float>{q.w1, q.w2, q.w3}), c.w) << c.plane;
    }
    // The cube itself shown, or a molecule: nothing changes.
    d->current_plane = kPlaneCube;
    PeakRecord q;
    set_peak_plane_position(cube, &q, 3.0f, 4.0f);
    EXPECT_EQ(q.w1, 0.0f);
}

TEST(PeakQueries, OtherObjectHasPeaks) {
    auto state = new_viewer_state();
    ViewerState* s = state.get();
    ViewerObject* a = append_object(s, kKind1D);
    ViewerObject* b = append_object(s, kKind1D);
    s->current = a;
    set_peak_list(a, 0, std::vector<PeakRecord>(2));
    EXPECT_EQ(other_object_has_peaks(s, 0), 0);  // only the current one
    set_peak_list(b, 0, std::vector<PeakRecord>(1));
    EXPECT_EQ(other_object_has_peaks(s, 0), 1);
    EXPECT_EQ(other_object_has_peaks(s, 1), 0);  // not shown
    // With 1 as second argument only peaks flagged as shown count, so the same list now gives 1.
    b->data_sets[0].peak_flags[0] = 1;
    EXPECT_EQ(other_object_has_peaks(s, 1), 1);
}

}  // namespace
