// A peak edit carried into the other spectra of a window redraws each
// other object's overlay layer exactly once, and only when asked to.
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "data/fb_lib.h"
#include "peaks/peak_propagation.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using mouse_test::MouseWindowTest;

// The overlay redraws seen by the objects' hook: (object, window).
std::vector<std::pair<const ViewerObject*, const ShellRecord*>>& peak_edit_overlay_calls() {
    static std::vector<std::pair<const ViewerObject*, const ShellRecord*>> calls;
    return calls;
}
void peak_edit_overlay_hook(ShellRecord* shell, ViewerObject* o) { peak_edit_overlay_calls().push_back({o, shell}); }

struct PeakEditAxis {
    int si;
    float width;
    float low;
};

class PeakEditRedrawTest : public MouseWindowTest {
protected:
    void TearDown() override {
        peak_edit_overlay_calls().clear();
        MouseWindowTest::TearDown();
    }
    // An object of kind with one data set per path over the axes, with
    // both drawing layers and the counting overlay hook.
    ViewerObject* object(ObjectKind kind, std::vector<PeakEditAxis> axes, std::vector<const char*> paths, GrRect r) {
        ViewerObject* o = add(kind, static_cast<int>(paths.size()), r);
        for (int i = 0; i < o->data_set_count; ++i) {
            SpectrumHeader* h = object_data_header(o, i);
            h->dim_code = axes.size() == 1 ? 1 : 2;
            h->DataTypeCode = kDataNmr;
            for (std::size_t k = 0; k < axes.size(); ++k) {
                h->SI[k] = axes[k].si;
                h->width[k] = axes[k].width;
                h->low_edge[k] = axes[k].low;
            }
            std::snprintf(h->path, sizeof h->path, "%s", paths[static_cast<std::size_t>(i)]);
        }
        o->bgr_spec = gr_pixmap_create(&o->rect, -1);
        o->bgr_ppl = gr_pixmap_create(&o->rect, -1);
        EXPECT_GE(o->bgr_ppl, 0);
        o->overlay_hook = peak_edit_overlay_hook;
        return o;
    }
    // How often each object's overlay was redrawn, in the order given; every
    // redraw went to the tool window.
    std::vector<int> redraws(std::vector<const ViewerObject*> objects) const {
        std::vector<int> n(objects.size(), 0);
        for (const auto& [o, shell] : peak_edit_overlay_calls()) {
            EXPECT_EQ(shell, rec_);
            for (std::size_t k = 0; k < objects.size(); ++k) n[k] += objects[k] == o ? 1 : 0;
        }
        return n;
    }
};

TEST_F(PeakEditRedrawTest, EachOtherOverlayOnceWithRedraw) {
    ViewerObject* one = object(kKind1D, {{16384, 10, -0.5f}}, {"/d/1/pdata/1/1r"}, GrRect{0, 0, 500, 300});
    ViewerObject* cosy = object(kKind2D, {{1024, 10, -0.5f}, {1024, 10, -0.5f}}, {"/d/2/pdata/1/2rr"},
                                GrRect{500, 0, 500, 300});
    // Two data sets, both edited: still one redraw of their object.
    ViewerObject* pair = object(kKind1D, {{8192, 10, -0.5f}}, {"/d/3/pdata/1/1r", "/d/4/pdata/1/1r"},
                                GrRect{0, 300, 500, 300});
    // Far from the peak's shift: not edited, redrawn all the same.
    ViewerObject* far = object(kKind2D, {{1024, 10, 5.0f}, {1024, 10, 5.0f}}, {"/d/5/pdata/1/2rr"},
                               GrRect{500, 300, 500, 300});
    const std::vector<const ViewerObject*> all = {one, cosy, pair, far};
    PeakRecord p;
    p.w2 = static_cast<float>((9.5 - 3.5) / (10.0 / 16384));
    std::snprintf(p.name, sizeof p.name, "H3");
    set_peak_list(one, 0, {p});

    ASSERT_EQ(propagate_peak_edit(&s(), one, 0, &p, kPeakEditAdd, 0, kPeakTargetByPosition), 1);
    EXPECT_EQ(redraws(all), (std::vector<int>{0, 0, 0, 0}));
    ASSERT_EQ(peak_count(cosy, 0), 1);
    ASSERT_EQ(peak_count(pair, 1), 1);
    EXPECT_EQ(peak_count(far, 0), 0);

    // Removal with redraw: every other object once, the source not at all.
    ASSERT_EQ(propagate_peak_edit(&s(), one, 0, &p, kPeakEditRemove, 1, kPeakTargetByPosition), 1);
    EXPECT_EQ(peak_count(cosy, 0), 0);
    EXPECT_EQ(peak_count(pair, 0), 0);
    EXPECT_EQ(redraws(all), (std::vector<int>{0, 1, 1, 1}));

    // Nothing edited (no peak left to remove): the overlays are redrawn once
    // more each all the same.
    peak_edit_overlay_calls().clear();
    EXPECT_EQ(propagate_peak_edit(&s(), one, 0, &p, kPeakEditRemove, 1, kPeakTargetByPosition), 0);
    EXPECT_EQ(redraws(all), (std::vector<int>{0, 1, 1, 1}));
}

}  // namespace
