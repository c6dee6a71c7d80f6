// What an automatic pick redraws: the picked object's overlay alone, or
// every object when the list was copied into a same-name data set.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "peaks/peak_auto_pick.h"
#include "peaks/peak_lists.h"
#include "peaks/peak_pick_fixture.h"
#include "platform/win_system.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

// Spectrum-layer draws and overlay redraws seen per object.
struct PickRedrawCounts {
    std::vector<const ViewerObject*> drawn, overlaid;
    static PickRedrawCounts& get() {
        static PickRedrawCounts c;
        return c;
    }
};
void pick_redraw_draw(ShellRecord*, ViewerObject* o, int) { PickRedrawCounts::get().drawn.push_back(o); }
void pick_redraw_overlay(ShellRecord*, ViewerObject* o) { PickRedrawCounts::get().overlaid.push_back(o); }

int pick_redraw_count(const std::vector<const ViewerObject*>& seen, const ViewerObject* o) {
    int n = 0;
    for (const ViewerObject* s : seen) n += s == o ? 1 : 0;
    return n;
}

class PickRedrawTest : public mouse_test::MouseWindowTest {
protected:
    void TearDown() override {
        PickRedrawCounts::get() = {};
        MouseWindowTest::TearDown();
    }
    // A 1D NMR object over its own rectangle with a written 4096-point
    // trace of four lines, both drawing layers and the counting handlers.
    ViewerObject* traced_object(const std::string& name, GrRect r) {
        ViewerObject* o = add(kKind1D, 1, r);
        const std::vector<std::int32_t> p = peak_pick_test::trace_points(
            4096, {{501, 1.0e6}, {1001, 5.0e5}, {2001, 2.0e5}, {3001, 1.0e5}}, 3);
        SpectrumHeader h{};
        EXPECT_FALSE(peak_pick_test::write_trace(dir_.file(name), p, 400.0, 4000.0, 10.0, &h).empty());
        *object_data_header(o, 0) = h;
        o->bgr_spec = gr_pixmap_create(&o->rect, -1);
        o->bgr_ppl = gr_pixmap_create(&o->rect, -1);
        o->draw_handler = pick_redraw_draw;
        o->overlay_hook = pick_redraw_overlay;
        return o;
    }
};

TEST_F(PickRedrawTest, OnlyACopiedListRedrawsEveryObject) {
    ViewerObject* other = traced_object("a", GrRect{0, 0, 500, 300});
    ViewerObject* o = traced_object("b", GrRect{500, 0, 500, 300});
    *object_data_header(other, 0) = *object_data_header(o, 0);  // the same data set
    PeakPickSettings ps;
    ps.exclude_solvent = ps.exclude_reference = 0;
    const std::vector<std::int32_t> t(1, 50000);
    struct Case {
        plat::BoxResult answer;
        int other_peaks;
        std::vector<int> drawn, overlaid;  // of other, o
    };
    const Case cases[] = {
        {plat::BoxResult::No, 0, {0, 0}, {0, 1}},
        {plat::BoxResult::Yes, 4, {1, 1}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.other_peaks);
        PickRedrawCounts::get() = {};
        plat::script_push(plat::step_answer(c.answer));
        ASSERT_EQ(auto_pick_object(rec_, o, 0, 1, ps, t, {}), 0);
        EXPECT_EQ(shown().back().text, kPickSameNameQuestion);
        EXPECT_EQ(peak_count(o, 0), 4);
        EXPECT_EQ(peak_count(other, 0), c.other_peaks);
        const PickRedrawCounts& n = PickRedrawCounts::get();
        EXPECT_EQ((std::vector<int>{pick_redraw_count(n.drawn, other), pick_redraw_count(n.drawn, o)}), c.drawn);
        EXPECT_EQ((std::vector<int>{pick_redraw_count(n.overlaid, other), pick_redraw_count(n.overlaid, o)}),
                  c.overlaid);
    }
}

}  // namespace
