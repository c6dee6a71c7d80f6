// Peaks defined with the mouse on an MS trace: named by their masses and
// given their relative intensities when the loop ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peaks/peak_define.h"
#include "peaks/peak_lists.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

class MsDefineLoopTest : public mouse_test::MouseWindowTest {
protected:
    // An MS 1D object over {100, 100, 600, 400}: 1000 points from m/z 1 to
    // 1000 (m/z = point), point k holding 10 k, shown whole.
    ViewerObject* ms_trace() {
        ViewerObject* o = add(kKindMs1D, 1);
        auto* d = dynamic_cast<DataSetMS*>(o->data_sets[0].record.get());
        EXPECT_NE(d, nullptr);
        if (d == nullptr) return nullptr;
        SpectrumHeader* h = object_data_header(o, 0);
        h->DataTypeCode = kDataMs;
        h->dim_code = 1;
        for (int a = 0; a < 2; ++a) {
            h->SI[a] = 1000;
            h->width[a] = 1000.0f;
            h->low_edge[a] = 1000.0f;
            h->step[a] = 1.0f;
        }
        d->points.resize(1000);
        for (int k = 0; k < 1000; ++k) d->points[static_cast<std::size_t>(k)] = 10 * (k + 1);
        d->trace.data_set = h;
        d->trace.data = d->points.data();
        d->trace.loaded = 1;
        d->trace.rect[0] = o->rect.x;
        d->trace.rect[1] = o->rect.y;
        d->trace.rect[2] = o->rect.w;
        d->trace.rect[3] = o->rect.h;
        d->trace.first = 1;
        d->trace.last = 1000;
        d->trace.scale = 1.0f;
        d->trace.maximum = 10000.0f;
        d->trace.minimum = 0.0f;
        d->region = Region{1, 1, 1, 1000};
        return o;
    }
    void click(int x, int y) {
        move(x, y);
        press(x, y, plat::kButtonLeft);
        release(x, y, plat::kButtonLeft);
    }
};

TEST_F(MsDefineLoopTest, PeaksGetMassNamesAndRelativeIntensitiesAtTheEnd) {
    ViewerObject* o = ms_trace();
    ASSERT_NE(o, nullptr);
    click(172, 300);  // column 120.88: point 121
    click(460, 300);  // column 600.4: point 600
    move(300, 300);
    press(300, 300, plat::kButtonRight);
    define_peaks_interactively(rec_, o);
    plat::inject_button_at(area_, 300, height_ - 300, plat::kButtonRight, false);
    while (gr_wait_event(2) != kEventNone) {
    }

    ASSERT_EQ(peak_count(o, 0), 2);
    const PeakRecord* p = peak_list(o, 0);
    EXPECT_EQ(p[0].intensity, 1210.0);
    EXPECT_EQ(p[1].intensity, 6000.0);
    EXPECT_EQ(std::string(p[0].name).substr(0, 4), "120.");
    EXPECT_EQ(std::string(p[1].name).substr(0, 4), "600.");
    // Each peak's share of the largest, in percent.
    EXPECT_DOUBLE_EQ(p[0].volume, 100.0 * 1210.0 / 6000.0);
    EXPECT_DOUBLE_EQ(p[1].volume, 100.0);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
}

}  // namespace
