// The crosshair of the current window, the positions of linked windows and
// marker boxes, read back from the headless window surface.
#include <gtest/gtest.h>

#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "display/multi_window.h"
#include "interactive_window_fixture.h"

namespace {

using vexa_test::PixelSet;

// The two crosshair lines in {100, 100, 400, 300} through (x, y): the
// rasteriser leaves out the end pixel of each line.
PixelSet crosshair_lines_at(int x, int y) {
    PixelSet out;
    // The window spans 100 to 500 in x and 100 to 400 in y. The loops cover 102 to 495 and 102 to
    // 395, so a small margin stays clear inside each edge, and the crossing point is held once
    // because the result is a set.
    for (int i = 102; i < 496; ++i) out.insert({i, y});
    for (int j = 102; j < 396; ++j) out.insert({x, j});
    return out;
}

class Crosshair : public vexa_test::InteractiveWindowTest {
protected:
    const GrRect window_{100, 100, 400, 300};
};

// With -1 as the slot argument the crosshair takes two pixmaps of its own. Each picture is
// compared with one taken before the start, so a stale line pixel or a lost background pixel fails
// the test.
TEST_F(Crosshair, StartMoveAndStopWithStripPixmaps) {
    const plat::Surface background = shot();
    const int slots_before = used_slots();
    crosshair_start(&window_, 300, 250, -1);
    plat::Surface now = shot();
    EXPECT_EQ(diff(background, now), crosshair_lines_at(300, 250));
    EXPECT_EQ(pixel(now, 300, 250), gr_palette_rgb(gr_foreground_colour()));
    EXPECT_EQ(gr_pointer_x(), 300);
    EXPECT_EQ(gr_pointer_y(), 250);
    const CrosshairState& st = crosshair_state();
    EXPECT_EQ(st.active, 1);
    EXPECT_EQ(used_slots(), slots_before + 2);
    EXPECT_GT(st.h_slot, 0);
    EXPECT_GT(st.v_slot, 0);
    // The limits follow from the rectangle: 100 + 2 = 102 and 100 + 400 - 4 = 496 in x, 100 + 3 =
    // 103 and 100 + 300 - 4 = 396 in y. The upper ones are the end pixels that the drawn lines
    // leave out.
    EXPECT_EQ(st.x_min, 102);
    EXPECT_EQ(st.x_max, 496);
    EXPECT_EQ(st.y_min, 103);
    EXPECT_EQ(st.y_max, 396);

    // The same position draws nothing.
    crosshair_move(&window_, 300, 250);
    EXPECT_EQ(shot().pixels, now.pixels);

    // The difference is taken against the clean background, not the last picture, so this also
    // shows that the move put back what lay under the lines at (300, 250).
    crosshair_move(&window_, 200, 150);
    EXPECT_EQ(diff(background, shot()), crosshair_lines_at(200, 150));

    crosshair_stop();
    EXPECT_EQ(shot().pixels, background.pixels);
    EXPECT_EQ(used_slots(), slots_before);
    EXPECT_EQ(crosshair_state().active, 0);
    EXPECT_EQ(crosshair_state().h_slot, -1);
    EXPECT_EQ(crosshair_state().common_slot, -1);
    crosshair_stop();  // inactive: nothing
    EXPECT_EQ(shot().pixels, background.pixels);
}

TEST_F(Crosshair, CommonSlotMakesNoStripPixmaps) {
    store_background();
    const plat::Surface background = shot();
    const int slots_before = used_slots();
    crosshair_start(&window_, 300, 250, 0);
    EXPECT_EQ(used_slots(), slots_before);
    EXPECT_EQ(diff(background, shot()), crosshair_lines_at(300, 250));
    crosshair_move(&window_, 120, 380);
    EXPECT_EQ(diff(background, shot()), crosshair_lines_at(120, 380));
    crosshair_erase();
    EXPECT_EQ(shot().pixels, background.pixels);
    // The redraw takes no coordinates: it must use the position (120, 380) that the state kept
    // through the erase.
    crosshair_redraw();
    EXPECT_EQ(diff(background, shot()), crosshair_lines_at(120, 380));
    crosshair_stop();
    EXPECT_EQ(shot().pixels, background.pixels);
    EXPECT_EQ(used_slots(), slots_before);
}

TEST_F(Crosshair, LinesOnlyStrictlyInsideTheWindow) {
    const plat::Surface background = shot();
    // On the lower edge only the vertical line, left of the window only the
    // horizontal one.
    crosshair_draw_lines(&window_, 300, 100);
    PixelSet vertical;
    for (int j = 102; j < 396; ++j) vertical.insert({300, j});
    EXPECT_EQ(diff(background, shot()), vertical);
    // These lines are drawn directly, without a crosshair_start before them, so the background has
    // to be painted again before the next comparison.
    paint_background();
    crosshair_draw_lines(&window_, 100, 250);
    PixelSet horizontal;
    for (int i = 102; i < 496; ++i) horizontal.insert({i, 250});
    EXPECT_EQ(diff(background, shot()), horizontal);
    paint_background();
    // An empty window gets no crosshair.
    const GrRect empty{100, 100, 0, 300};
    crosshair_start(&empty, 100, 200, -1);
    EXPECT_EQ(crosshair_state().active, 0);
    EXPECT_EQ(shot().pixels, background.pixels);
}

TEST_F(Crosshair, EverySlotTakenStillDrawsAndMoves) {
    const GrRect tiny{0, 0, 1, 1};
    // Fills the slots with 1 x 1 pixmaps so that the crosshair finds none free. The ASSERT stops
    // the test if one cannot be taken, since the checks below depend on it.
    for (int i = 0; i < kPixmapSlots; ++i) ASSERT_EQ(gr_pixmap_create(&tiny, i), i);
    const plat::Surface background = shot();
    crosshair_start(&window_, 300, 250, -1);
    EXPECT_EQ(crosshair_state().h_slot, -1);
    EXPECT_EQ(crosshair_state().v_slot, -1);
    EXPECT_EQ(diff(background, shot()), crosshair_lines_at(300, 250));
    crosshair_move(&window_, 200, 150);
    // With no strips saved, the check goes one way: each pixel of the new lines has to differ from
    // the background, and other changed pixels are accepted.
    const PixelSet changed = diff(background, shot());
    for (const auto& p : crosshair_lines_at(200, 150)) EXPECT_TRUE(changed.count(p)) << p.first << "," << p.second;
    crosshair_stop();
    EXPECT_EQ(crosshair_state().active, 0);
    // The stop may free only what the crosshair took; here it took nothing, so the slots filled
    // above must still be in use.
    EXPECT_EQ(used_slots(), kPixmapSlots);
}

TEST_F(Crosshair, LinkedWindowsStartEraseAndRemove) {
    const std::vector<GrRect> rects = {{100, 100, 400, 300}, {550, 100, 400, 300}, {550, 420, 400, 150}};
    std::vector<GrRect> h(3), v(3);
    // The caller keeps the strip rectangles and slot numbers between the calls, one entry per
    // window; -1 means that no slot is held. The four calls below get the same vectors, since the
    // later ones work on what the start left in them.
    std::vector<int> hs(3, -1), vs(3, -1);
    const std::vector<int> xs = {300, 700, 800}, ys = {250, 200, 420};
    const std::vector<uint8_t> linked = {1, 1, 0};
    const plat::Surface background = shot();
    const int slots_before = used_slots();
    crosshair_multi_window(rects.data(), h.data(), v.data(), hs.data(), vs.data(), xs.data(), ys.data(), 0, 3,
                           linked.data(), kLinkedStart);
    // Only window 1: the current one and the unlinked one are left alone.
    const PixelSet drawn = diff(background, shot());
    // An empty set would let the loop below pass without checking a single pixel.
    ASSERT_FALSE(drawn.empty());
    for (const auto& p : drawn) {
        // Window 0 ends at x = 500 and window 2 starts at y = 420, so x >= 550 with y <= 400 keeps
        // the drawing out of both.
        EXPECT_TRUE(p.first >= 550 && p.second >= 100 && p.second <= 400) << p.first << "," << p.second;
        EXPECT_TRUE(p.first == 700 || p.second == 200) << p.first << "," << p.second;
    }
    EXPECT_EQ(used_slots(), slots_before + 2);
    crosshair_multi_window(rects.data(), h.data(), v.data(), hs.data(), vs.data(), xs.data(), ys.data(), 0, 3,
                           linked.data(), kLinkedErase);
    EXPECT_EQ(shot().pixels, background.pixels);
    crosshair_multi_window(rects.data(), h.data(), v.data(), hs.data(), vs.data(), xs.data(), ys.data(), 0, 3,
                           linked.data(), kLinkedDraw);
    EXPECT_EQ(diff(background, shot()), drawn);
    crosshair_multi_window(rects.data(), h.data(), v.data(), hs.data(), vs.data(), xs.data(), ys.data(), 0, 3,
                           linked.data(), kLinkedRemove);
    EXPECT_EQ(shot().pixels, background.pixels);
    EXPECT_EQ(used_slots(), slots_before);
    EXPECT_EQ(hs[1], -1);
    EXPECT_EQ(vs[1], -1);
}

// A ppm axis of 10 ppm on 1000 points starting at 0 ppm: point p holds
// 10 - p / 100 ppm.
SpectrumHeader nmr_header(int dim) {
    SpectrumHeader h{};
    h.DataTypeCode = 64;
    h.dim_code = dim;
    for (int k = 0; k < 2; ++k) {
        h.SI[k] = 1000;
        h.width[k] = 10.0f;
        h.low_edge[k] = 0.0f;
        h.step[k] = 0.01f;
        h.SF[k] = 500.0f;
    }
    return h;
}

TEST_F(Crosshair, LinkedPositionsFollowTheRelation) {
    // Window 500 x 500 showing all 1000 points: 3 ppm is point 700, pixel
    // trunc(699 * 500 / 999) = 349; 7 ppm is point 300, pixel 149.
    SpectrumHeader two_d = nmr_header(2), one_d = nmr_header(1);
    one_d.SI[1] = 0;
    constexpr int kWindows = 7;
    std::vector<SpectrumHeader*> headers(kWindows, &two_d);
    headers[6] = &one_d;
    std::vector<Region> regions(kWindows, Region{1, 1000, 1, 1000});
    regions[6] = Region{1, 1, 1, 1000};
    std::vector<GrRect> rects(kWindows, GrRect{50, 20, 500, 500});
    // 1000 points have 999 gaps between them, hence 500 pixels over 999.
    std::vector<float> fx(kWindows, 500.0f / 999.0f), fy(kWindows, 500.0f / 999.0f);
    fy[6] = 1.0f;
    std::vector<float> y_steps(kWindows, 0.02f), x_steps(kWindows, 0.02f);
    // In the 1D window the y step is 0, so its y position is expected on the lower edge, 20, and
    // not at a place for 7 ppm.
    y_steps[6] = 0.0f;
    std::vector<int> x_max(kWindows, 550), y_max(kWindows, 520);
    const std::vector<uint8_t> linked = {1, 1, 1, 1, 1, 1, 1};
    const std::vector<uint8_t> relations = {0, 1, 2, 3, 4, 7, 0};
    std::vector<int> xs(kWindows, -9), ys(kWindows, -9);
    multi_window_positions(headers.data(), regions.data(), rects.data(), fx.data(), fy.data(), y_steps.data(),
                           x_steps.data(), xs.data(), ys.data(), x_max.data(), y_max.data(), linked.data(),
                           relations.data(), 3.0f, 7.0f, kWindows);
    const int at3 = 50 + 349, at7 = 50 + 149, at3_y = 20 + 349, at7_y = 20 + 149;
    // Relation 0 puts the x value 3 on x and the y value 7 on y, and 1 swaps them. Relations 2 and
    // 4 use 3 on both axes, 3 uses 7 on both, and 7 gives the same as 0. In pixels, 3 ppm lands on
    // x 399 or y 369, and 7 ppm on x 199 or y 169.
    const std::vector<int> want_x = {at3, at7, at3, at7, at3, at3, at3};
    const std::vector<int> want_y = {at7_y, at3_y, at3_y, at7_y, at3_y, at7_y, 20};
    for (int i = 0; i < kWindows; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(xs[i], want_x[i]);
        EXPECT_EQ(ys[i], want_y[i]);
    }
    // Values beyond the data are held at the window's edges; an unlinked
    // window is not touched.
    std::vector<uint8_t> some = {1, 0, 0, 0, 0, 0, 0};
    xs.assign(kWindows, -9);
    multi_window_positions(headers.data(), regions.data(), rects.data(), fx.data(), fy.data(), y_steps.data(),
                           x_steps.data(), xs.data(), ys.data(), x_max.data(), y_max.data(), some.data(),
                           relations.data(), 12.0f, -5.0f, kWindows);
    // 12 ppm would be point -200 and -5 ppm point 1500, both outside 1 to 1000, so x stops at 50
    // and y at 20 + 500 = 520.
    EXPECT_EQ(xs[0], 50);
    EXPECT_EQ(ys[0], 520);
    EXPECT_EQ(xs[1], -9);
}

TEST_F(Crosshair, LinkedSetupLimitsStepsAndRelations) {
    SpectrumHeader current = nmr_header(2), wide = nmr_header(2), one_d = nmr_header(1);
    wide.width[1] = 5.0f;
    std::vector<SpectrumHeader*> headers = {&current, &wide, &one_d};
    const std::vector<Region> regions = {{1, 1000, 1, 1000}, {1, 1000, 1, 1000}, {1, 1, 1, 1000}};
    const std::vector<GrRect> rects = {{0, 0, 500, 500}, {510, 0, 400, 250}, {510, 260, 400, 100}};
    const std::vector<uint8_t> linked = {1, 1, 0};
    std::vector<uint8_t> relations(3, 9);
    std::vector<float> fx(3, -1.0f), fy(3, -1.0f), y_steps(3, -1.0f), x_steps(3, -1.0f);
    std::vector<int> x_max(3, -1), y_max(3, -1), x_min(3, -1), y_min(3, -1);
    multi_window_setup(headers.data(), regions.data(), rects.data(), linked.data(), relations.data(), fx.data(),
                       fy.data(), y_steps.data(), x_steps.data(), x_max.data(), y_max.data(), x_min.data(),
                       y_min.data(), 0, 3);
    // The upper limits are the far edges, 510 + 400 = 910 and 0 + 250 = 250; the lower ones lie 5
    // pixels inside, 510 + 5 = 515 and 0 + 5 = 5.
    EXPECT_EQ((std::vector<int>{x_max[1], y_max[1], x_min[1], y_min[1]}), (std::vector<int>{910, 250, 515, 5}));
    EXPECT_FLOAT_EQ(fx[1], 400.0f / 999.0f);
    EXPECT_FLOAT_EQ(fy[1], 250.0f / 999.0f);
    EXPECT_NE(x_steps[1], 0.0f);
    EXPECT_NE(y_steps[1], 0.0f);
    EXPECT_EQ(relations[0], 0);  // the current window to itself
    EXPECT_EQ(relations[1], dataset_axis_relation(&current, &wide));
    // Unlinked: relation 0, nothing else set.
    EXPECT_EQ(relations[2], 0);
    EXPECT_EQ(x_max[2], -1);
    EXPECT_EQ(fx[2], -1.0f);
    // Without a current window every relation is 0.
    relations.assign(3, 9);
    multi_window_setup(headers.data(), regions.data(), rects.data(), linked.data(), relations.data(), fx.data(),
                       fy.data(), y_steps.data(), x_steps.data(), x_max.data(), y_max.data(), x_min.data(),
                       y_min.data(), -1, 3);
    EXPECT_EQ(relations, (std::vector<uint8_t>{0, 0, 0}));
}

TEST_F(Crosshair, MarkBoxClippedOnEverySideAndErasedFromTheSlot) {
    store_background();
    const plat::Surface background = shot();
    struct Case {
        const char* what;
        int x, y, w, h;
        int x1, y1, x2, y2;  // outline corners after clipping
    };
    // The box is centred on (x, y), then cut at the window: 10 x 10 at (102, 101) would reach from
    // 97 to 107 and from 96 to 106, so its low corner becomes (100, 100).
    const Case cases[] = {
        {"inside", 300, 250, 10, 8, 295, 246, 305, 254},
        {"lower left corner", 102, 101, 10, 10, 100, 100, 107, 106},
        {"upper right corner", 498, 399, 10, 10, 493, 394, 500, 400},
        {"taller and wider than the window", 300, 250, 1000, 1000, 100, 100, 500, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last argument selects the action: 2 draws the outline, and 1 further down takes it
        // away again with the picture stored in slot 0, which is why the background is stored
        // first.
        window_mark_box(&window_, c.x, c.y, c.w, c.h, 0, 2);
        const PixelSet drawn = diff(background, shot());
        ASSERT_FALSE(drawn.empty());
        int x1 = 100000, y1 = 100000, x2 = -1, y2 = -1;
        for (const auto& [x, y] : drawn) {
            x1 = std::min(x1, x);
            y1 = std::min(y1, y);
            x2 = std::max(x2, x);
            y2 = std::max(y2, y);
        }
        EXPECT_EQ(x1, c.x1);
        EXPECT_EQ(y1, c.y1);
        EXPECT_EQ(x2, c.x2);
        EXPECT_EQ(y2, c.y2);
        window_mark_box(&window_, c.x, c.y, c.w, c.h, 0, 1);
        EXPECT_EQ(shot().pixels, background.pixels);
    }
}

}  // namespace
