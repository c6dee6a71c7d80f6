// Peak edits carried into the other spectra on screen.
#include "peaks/peak_propagation.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/fb_lib.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// Axis k of a header: points, width in ppm and low edge.
struct PpAxis {
    int si;
    float width;
    // The low edge is the end with the smallest shift. Positions in points count down from the
    // high edge, low + width, so a low edge of -0.5 with a width of 10 puts position 0 at 9.5 ppm.
    float low;
};

// Gives data set i the geometry and path that the propagation code compares. It returns void
// because the ASSERT macros need that, so a missing header ends this helper but not the calling
// test.
void pp_set_axes(ViewerObject* o, int i, std::vector<PpAxis> axes, const char* path) {
    SpectrumHeader* h = object_data_header(o, i);
    ASSERT_NE(h, nullptr);
    // The number of axes settles the dimension code, one axis for 1D and two for 2D, so each
    // caller must list the axes in header order.
    h->dim_code = axes.size() == 1 ? 1 : 2;
    h->DataTypeCode = kDataNmr;
    for (std::size_t k = 0; k < axes.size(); ++k) {
        h->SI[k] = axes[k].si;
        h->width[k] = axes[k].width;
        h->low_edge[k] = axes[k].low;
    }
    std::snprintf(h->path, sizeof h->path, "%s", path);
}

// A viewer holding one object per entry, each with one data set.
struct PpViewer {
    // The state owns the objects appended to it. The raw pointers that add() hands out are
    // therefore good only while this viewer lives.
    std::unique_ptr<ViewerState> state = new_viewer_state();
    ViewerObject* add(ObjectKind kind, std::vector<PpAxis> axes, const char* path) {
        ViewerObject* o = append_object(state.get(), kind);
        pp_set_axes(o, 0, std::move(axes), path);
        return o;
    }
    ~PpViewer() { free_viewer_state(&state); }
};

// Both masks start at -1, a value no row of the table expects, so an output that axis_relation
// leaves unset shows up as a failure.
std::vector<int> pp_masks(ViewerObject* a, ViewerObject* b) {
    int m1 = -1, m2 = -1;
    axis_relation(a, b, &m1, &m2);
    return {m1, m2};
}

TEST(PeakPropagation, AxisRelationTable) {
    // How to read the expected pairs: the first mask says which axes of the second object are
    // supplied by axis 0 of the first, the second mask the same for axis 1. Bit 1 stands for
    // target axis 0 and bit 2 for target axis 1. The single axis of a 1D object goes by the second
    // mask as a source and by bit 2 as a target, which matches its position being held in w2.
    PpViewer v;
    ViewerObject* one = v.add(kKind1D, {{16384, 10, 0}}, "/d/1/pdata/1/1r");
    ViewerObject* sym = v.add(kKind2D, {{1024, 10, 0}, {1024, 10, 0}}, "/d/2/pdata/1/2rr");
    ViewerObject* a_10_200 = v.add(kKind2D, {{512, 10, 0}, {1024, 200, 0}}, "/d/3/pdata/1/2rr");
    ViewerObject* b_200_10 = v.add(kKind2D, {{1024, 200, 0}, {512, 10, 0}}, "/d/4/pdata/1/2rr");
    ViewerObject* b_10_200 = v.add(kKind2D, {{512, 10, 0}, {1024, 200, 0}}, "/d/5/pdata/1/2rr");
    ViewerObject* one_wide = v.add(kKind1D, {{16384, 200, 0}}, "/d/6/pdata/1/1r");
    EXPECT_EQ(pp_masks(one, sym), (std::vector<int>{0, 3}));
    // Two 2D sets stay paired axis for axis here, although the second axes are 10 and 200 ppm
    // wide.
    EXPECT_EQ(pp_masks(sym, a_10_200), (std::vector<int>{1, 2}));
    // The 10 ppm axis is axis 0 in one set and axis 1 in the other, so the pairing crosses: mask 2
    // for the first axis, mask 1 for the second.
    EXPECT_EQ(pp_masks(a_10_200, b_200_10), (std::vector<int>{2, 1}));
    EXPECT_EQ(pp_masks(a_10_200, b_10_200), (std::vector<int>{1, 2}));
    EXPECT_EQ(pp_masks(a_10_200, sym), (std::vector<int>{3, 0}));
    EXPECT_EQ(pp_masks(b_200_10, sym), (std::vector<int>{0, 3}));
    EXPECT_EQ(pp_masks(sym, one), (std::vector<int>{0, 2}));
    EXPECT_EQ(pp_masks(a_10_200, one), (std::vector<int>{2, 0}));
    EXPECT_EQ(pp_masks(a_10_200, one_wide), (std::vector<int>{0, 2}));
}

TEST(PeakPropagation, MappingThroughTheShiftAxes) {
    PpViewer v;
    ViewerObject* one = v.add(kKind1D, {{16384, 10, -0.5f}}, "/d/1/pdata/1/1r");
    ViewerObject* cosy = v.add(kKind2D, {{1024, 10, -0.5f}, {1024, 10, -0.5f}}, "/d/2/pdata/1/2rr");
    ViewerObject* jres = v.add(kKind2D, {{256, 0.2f, -0.1f}, {8192, 10, -0.5f}}, "/d/3/pdata/1/2rr");
    ViewerObject* far = v.add(kKind2D, {{1024, 10, 5.0f}, {1024, 10, 5.0f}}, "/d/4/pdata/1/2rr");
    PeakRecord p;
    // The high edge is 9.5 ppm, so a peak at 3.5 ppm lies 6 ppm below it: 6 / (10 / 16384) =
    // 9830.4 points.
    p.w2 = static_cast<float>((9.5 - 3.5) / (10.0 / 16384));
    p.w3 = 3.0f;
    p.w4 = 4.0f;
    p.volume = 12.5;
    std::snprintf(p.name, sizeof p.name, "H3");
    PeakRecord m;
    // The one shift of the 1D peak lands on both axes of the COSY, at 6 / (10 / 1024) = 614.4
    // points each, on the diagonal. The other fields of the record travel unchanged.
    ASSERT_EQ(map_peak_to_data_set(one, 0, p, cosy, 0, &m), 1);
    EXPECT_NEAR(m.w1, 614.4, 1e-3);
    EXPECT_NEAR(m.w2, 614.4, 1e-3);
    EXPECT_EQ(m.w3, 3.0f);
    EXPECT_EQ(m.w4, 4.0f);
    EXPECT_EQ(m.volume, 12.5);
    EXPECT_STREQ(m.name, "H3");

    ASSERT_EQ(map_peak_to_data_set(one, 0, p, jres, 0, &m), 1);
    // The narrow axis runs from -0.1 to 0.1 ppm and cannot hold 3.5 ppm. The peak is put at shift
    // 0 there, 0.1 / (0.2 / 256) = 128 points, the middle of the axis.
    EXPECT_NEAR(m.w1, 0.1 / (0.2 / 256), 1e-3);
    EXPECT_NEAR(m.w2, 6.0 / (10.0 / 8192), 1e-2);
    // This set covers 5 to 15 ppm, so 3.5 ppm has no place in it and the mapping answers 0.
    EXPECT_EQ(map_peak_to_data_set(one, 0, p, far, 0, &m), 0);

    ViewerObject* a = v.add(kKind2D, {{512, 10, 0}, {1024, 200, 0}}, "/d/5/pdata/1/2rr");
    ViewerObject* b = v.add(kKind2D, {{1024, 200, 0}, {512, 10, 0}}, "/d/6/pdata/1/2rr");
    PeakRecord q;
    q.w1 = 307.2f;
    q.w2 = 409.6f;
    // The axes are swapped but keep their sizes, so the two positions change places without being
    // rescaled.
    ASSERT_EQ(map_peak_to_data_set(a, 0, q, b, 0, &m), 1);
    EXPECT_NEAR(m.w1, 409.6, 1e-3);
    EXPECT_NEAR(m.w2, 307.2, 1e-3);
}

TEST(PeakPropagation, EditsByPositionAndByPath) {
    PpViewer v;
    ViewerObject* one = v.add(kKind1D, {{16384, 10, -0.5f}}, "/d/1/pdata/1/1r");
    ViewerObject* cosy = v.add(kKind2D, {{1024, 10, -0.5f}, {1024, 10, -0.5f}}, "/d/2/pdata/1/2rr");
    ViewerState* s = v.state.get();
    PeakRecord p;
    p.w2 = static_cast<float>((9.5 - 3.5) / (10.0 / 16384));
    std::memset(p.name, 'r', sizeof p.name);  // all 40 bytes travel
    set_peak_list(one, 0, {p});

    ASSERT_EQ(propagate_peak_edit(s, one, 0, &p, kPeakEditAdd, 0, kPeakTargetByPosition), 1);
    ASSERT_EQ(peak_count(cosy, 0), 1);
    EXPECT_NEAR(peak_list(cosy, 0)[0].w1, 614.4, 1e-3);
    EXPECT_EQ(cosy->data_sets[0].peaks_changed, 1);

    // Rename: the equal peak takes the name, one 0.01 points away does not.
    PeakRecord unnamed = peak_list(cosy, 0)[0];
    std::memset(unnamed.name, 0, sizeof unnamed.name);
    // The near miss comes first in the list and differs in w2 alone, so a rename that took the
    // first entry or compared loosely would be caught.
    PeakRecord off = unnamed;
    off.w2 += 0.01f;
    set_peak_list(cosy, 0, {off, unnamed});
    ASSERT_EQ(propagate_peak_edit(s, one, 0, &p, kPeakEditRename, 0, kPeakTargetByPosition), 1);
    EXPECT_EQ(peak_list(cosy, 0)[0].name[0], '\0');
    EXPECT_EQ(std::memcmp(peak_list(cosy, 0)[1].name, p.name, sizeof p.name), 0);

    ASSERT_EQ(propagate_peak_edit(s, one, 0, &p, kPeakEditRemove, 0, kPeakTargetByPosition), 1);
    ASSERT_EQ(peak_count(cosy, 0), 1);
    EXPECT_EQ(peak_list(cosy, 0)[0].w2, off.w2);

    // A target not covering the shift is left alone.
    pp_set_axes(cosy, 0, {{1024, 10, 5.0f}, {1024, 10, 5.0f}}, "/d/2/pdata/1/2rr");
    // The target now covers 5 to 15 ppm while the peak is still at 3.5 ppm, so no data set takes
    // the edit and the result is 0.
    EXPECT_EQ(propagate_peak_edit(s, one, 0, &p, kPeakEditAdd, 0, kPeakTargetByPosition), 0);
    EXPECT_EQ(peak_count(cosy, 0), 1);

    // By path: a second object showing the same data set takes the record as it is.
    ViewerObject* again = v.add(kKind1D, {{16384, 10, -0.5f}}, "/d/1/pdata/1/1r");
    PeakRecord q = p;
    q.w2 = 100.0f;
    ASSERT_EQ(propagate_peak_edit(s, one, 0, &q, kPeakEditAdd, 0, kPeakTargetByPath), 1);
    ASSERT_EQ(peak_count(again, 0), 1);
    EXPECT_EQ(peak_list(again, 0)[0].w2, 100.0f);
    EXPECT_EQ(peak_count(cosy, 0), 1);

    // Cleared first, so that the check after the copy shows that copying a whole list does not
    // mark the target as changed.
    again->data_sets[0].peaks_changed = 0;
    // No peak is passed, since this operation works on the whole list: the target's peak at 100 is
    // replaced by the source's own list.
    ASSERT_EQ(propagate_peak_edit(s, one, 0, nullptr, kPeakEditCopyList, 0, kPeakTargetByPath), 1);
    ASSERT_EQ(peak_count(again, 0), 1);
    EXPECT_EQ(peak_list(again, 0)[0].w2, p.w2);
    EXPECT_EQ(again->data_sets[0].peaks_changed, 0);

    // Both operations write their result to both ends. From {p} and {extra, p}, merging leaves two
    // peaks in each list and intersecting leaves one, so the lists are set afresh in every round.
    for (int op : {kPeakEditMerge, kPeakEditIntersect}) {
        PeakRecord extra = p;
        extra.w2 = 50.0f;
        set_peak_list(one, 0, {p});
        set_peak_list(again, 0, {extra, p});
        ASSERT_EQ(propagate_peak_edit(s, one, 0, nullptr, op, 0, kPeakTargetByPath), 1);
        ASSERT_EQ(peak_count(one, 0), peak_count(again, 0)) << op;
        EXPECT_EQ(peak_count(one, 0), op == kPeakEditMerge ? 2 : 1);
        for (int k = 0; k < peak_count(one, 0); ++k)
            EXPECT_EQ(peak_list(one, 0)[k].w2, peak_list(again, 0)[k].w2);
        // The lists must be equal in content but separate in storage, or a later edit of one
        // object would alter the other.
        EXPECT_NE(peak_list(one, 0), peak_list(again, 0));
    }
}

TEST(PeakPropagation, ShowNamesFollowsEditedDataSets) {
    PpViewer v;
    ViewerObject* one = v.add(kKind1D, {{16384, 10, -0.5f}}, "/d/1/pdata/1/1r");
    ViewerObject* other = v.add(kKind1D, {{16384, 10, -0.5f}}, "/d/9/pdata/1/1r");
    // The object already has its first data set, so this one gets index 1. Only this second set
    // shares the source's path, which separates a choice by data set from a choice by object.
    ASSERT_NE(add_data_set(other, kKind1D), nullptr);
    pp_set_axes(other, 1, {{16384, 10, -0.5f}}, "/d/1/pdata/1/1r");
    one->data_sets[0].peak_flags[1] = 1;
    PeakRecord p;
    p.w2 = 500.0f;
    ASSERT_EQ(propagate_peak_edit(v.state.get(), one, 0, &p, kPeakEditAdd, 0, kPeakTargetByPath), 1);
    EXPECT_EQ(peak_count(other, 0), 0);
    EXPECT_EQ(peak_count(other, 1), 1);
    EXPECT_EQ(other->data_sets[0].peak_flags[1], 0);
    EXPECT_EQ(other->data_sets[1].peak_flags[1], 1);
}

}  // namespace
