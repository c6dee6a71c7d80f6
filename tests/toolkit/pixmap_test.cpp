#include <gtest/gtest.h>

#include "platform/surface.h"
#include "platform/win_system.h"
#include "toolkit/gr_test_window.h"
#include "toolkit/w_gr_lib.h"

namespace {

class Pixmap : public vexa_test::GrWindowTest {};

constexpr int kRed = 20;
constexpr int kBlue = 24;
constexpr int kPixmapBlack = 27;
constexpr uint32_t kRedRgb = 0xFF0000;
constexpr uint32_t kBlueRgb = 0x0000FF;

TEST_F(Pixmap, SlotsAreHandedOutFromTheTop) {
    const GrRect r{0, 0, 1, 1};
    EXPECT_EQ(gr_pixmap_create(&r, -1), 1023);
    EXPECT_EQ(gr_pixmap_create(&r, -1), 1022);
    EXPECT_EQ(gr_pixmap_free_slot(&r), 1021);
    for (int i = 1020; i >= 1; --i) ASSERT_EQ(gr_pixmap_create(&r, -1), i);
    EXPECT_EQ(gr_pixmap_create(&r, -1), 0);  // slot 0 only when all others are used
    EXPECT_EQ(gr_pixmap_create(&r, -1), -1);
    EXPECT_EQ(gr_pixmap_free_slot(&r), -1);
    EXPECT_EQ(gr_pixmap_free(500), 0);
    EXPECT_EQ(gr_pixmap_create(&r, -1), 500);
    gr_pixmaps_clear();
    for (int i = 0; i < kPixmapSlots; ++i) ASSERT_EQ(gr_pixmap_used(i), 0);
}

TEST_F(Pixmap, SlotNumbersOutsideTheTableAreRefused) {
    const GrRect r{0, 0, 4, 4};
    GrRect out{7, 7, 7, 7};
    for (int n : {1024, 5000}) {
        EXPECT_EQ(gr_pixmap_create(&r, n), -1);
        EXPECT_EQ(gr_pixmap_free(n), -1);
        EXPECT_EQ(gr_pixmap_delete(n), -1);
        EXPECT_EQ(gr_pixmap_restore(n), -1);
        EXPECT_EQ(gr_pixmap_restore_free(n), -1);
        EXPECT_EQ(gr_pixmap_copy(n, 1), -1);
        EXPECT_EQ(gr_pixmap_copy(1, n), -1);
        EXPECT_EQ(gr_copy_area(&r, &r, 0, n, 2), -1);
        EXPECT_EQ(gr_copy_area(&r, &r, n, 0, 4), -1);
        EXPECT_EQ(gr_copy_area(&r, &r, n, 1, 8), -1);
        gr_pixmap_rect(n, &out);
        gr_draw_to_pixmap(n);
        EXPECT_EQ(gr_drawing_slot(), -1);
    }
    EXPECT_EQ(gr_pixmap_free(-1), -1);
    EXPECT_EQ(gr_copy_area(&r, &r, -1, 0, 4), -1);
    EXPECT_EQ(out.x, 7);
    // Sizes that cannot be made leave the slot free.
    const GrRect bad{0, 0, -5, 3};
    EXPECT_EQ(gr_pixmap_create(&bad, 12), -1);
    EXPECT_EQ(gr_pixmap_used(12), 0);
    EXPECT_EQ(gr_pixmap_create(nullptr, 12), -1);
    // A free slot: drawing into it does nothing.
    gr_draw_to_pixmap(12);
    EXPECT_EQ(gr_drawing_slot(), -1);
}

TEST_F(Pixmap, SameSizeKeepsTheBitmap) {
    const GrRect a{10, 20, 30, 40};
    ASSERT_EQ(gr_pixmap_create(&a, 7), 7);
    const plat::Surface* first = gr_pixmap_surface(7);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width, 31);
    EXPECT_EQ(first->height, 41);
    const GrRect b{50, 60, 30, 40};
    ASSERT_EQ(gr_pixmap_create(&b, 7), 7);
    EXPECT_EQ(gr_pixmap_surface(7), first);
    GrRect got{};
    gr_pixmap_rect(7, &got);
    EXPECT_EQ(got.x, 50);
    EXPECT_EQ(got.y, 60);
    const GrRect c{50, 60, 31, 40};
    ASSERT_EQ(gr_pixmap_create(&c, 7), 7);
    EXPECT_EQ(gr_pixmap_surface(7)->width, 32);
    EXPECT_EQ(gr_pixmap_free(7), 0);
    EXPECT_EQ(gr_pixmap_surface(7), nullptr);
    gr_pixmap_rect(7, &got);
    EXPECT_EQ(got.w, 0);
}

TEST_F(Pixmap, StoreAndRestoreAnArea) {
    gr_set_colour(kRed);
    gr_fill_rect(20, 20, 40, 40);
    const plat::Surface before = shot();
    // Rect {x, y, w, h}: w + 1 columns from x, h + 1 rows with top row
    // H - y - h - 1.
    const GrRect r{15, 15, 30, 30};
    const int slot = gr_store_area(&r, -1);
    ASSERT_EQ(slot, 1023);
    const plat::Surface* s = gr_pixmap_surface(slot);
    for (int y = 0; y < s->height; ++y)
        for (int x = 0; x < s->width; ++x)
            ASSERT_EQ(s->get(x, y), before.get(15 + x, 100 - 15 - 30 - 1 + y)) << x << "," << y;
    gr_set_colour(kBlue);
    gr_fill_rect(0, 0, 100, 100);
    EXPECT_EQ(gr_pixmap_restore_free(slot), 0);
    EXPECT_EQ(gr_pixmap_used(slot), 0);
    const plat::Surface after = shot();
    for (int row = 0; row < 100; ++row)
        for (int x = 0; x < 100; ++x) {
            const bool in = x >= 15 && x <= 45 && row >= 54 && row <= 84;
            ASSERT_EQ(after.get(x, row), in ? before.get(x, row) : kBlueRgb) << x << "," << row;
        }
    // Any other mode copies within the window.
    const GrRect from{15, 15, 4, 4}, to{60, 60, 4, 4};
    EXPECT_EQ(gr_copy_area(&from, &to, 0, 0, 0), 0);
    EXPECT_EQ(at_up(62, 62), before.get(17, 100 - 17));
}

TEST_F(Pixmap, SaveAreaRefusesAnAreaUnderAnotherWindow) {
    ToplevelSet(top_);
    const GrRect r{10, 10, 20, 20};
    const int saved = gr_save_area(&r);
    EXPECT_GE(saved, 0);
    EXPECT_EQ(gr_area_obscured(area_, &r, top_), 0);
    // A window above the tool window, over the lower left of the area.
    plat::CreateParams cp;
    cp.class_name = "GrTestArea";
    cp.style = plat::kStyleVisible;
    cp.x = 0;
    cp.y = 80;
    cp.width = 40;
    cp.height = 40;
    plat::Window over = plat::window_create(cp);
    ASSERT_NE(over, nullptr);
    plat::window_to_top(over);
    EXPECT_EQ(gr_area_obscured(area_, &r, top_), 1);
    EXPECT_EQ(gr_save_area(&r), -1);
    const GrRect upper{60, 60, 20, 20};  // screen rows 25..45 of the area
    EXPECT_EQ(gr_area_obscured(area_, &upper, top_), 0);
    plat::window_show(over, false);
    EXPECT_EQ(gr_area_obscured(area_, &r, top_), 0);
    plat::window_destroy(over);
    ToplevelSet(nullptr);
}

TEST_F(Pixmap, DrawingIntoASlotUsesItsOwnRows) {
    const GrRect r{10, 10, 20, 10};
    ASSERT_EQ(gr_pixmap_create(&r, 3), 3);
    gr_set_clip(0, 0, 5, 5);  // window clip, not in force in the pixmap
    gr_set_colour(kXorColour);
    gr_draw_to_pixmap(3);
    EXPECT_EQ(gr_drawing_slot(), 3);
    EXPECT_EQ(gr_window_height(), 10);
    EXPECT_EQ(gr_xor_on(), 1);  // XOR carried into the pixmap
    gr_pixmap_clear(nullptr, 3);
    gr_set_colour(kRed);
    gr_move_to(0, 0);  // row h - y = 10: the last row of the 11-row bitmap
    gr_line_to(20, 0);
    gr_fill_rect(2, 8, 4, 10);  // rows 0..1
    const plat::Surface* s = gr_pixmap_surface(3);
    EXPECT_EQ(s->get(0, 10), kRedRgb);
    EXPECT_EQ(s->get(19, 10), kRedRgb);
    EXPECT_EQ(s->get(2, 0), kRedRgb);
    EXPECT_EQ(s->get(3, 1), kRedRgb);
    EXPECT_EQ(s->get(5, 5), 0xFFFFFFu);  // cleared to the background
    EXPECT_TRUE(drawn().empty());         // nothing reached the window

    gr_draw_to_window();
    EXPECT_EQ(gr_drawing_slot(), -1);
    EXPECT_EQ(gr_window_height(), 100);
    gr_fill_rect(0, 0, 100, 100);
    // The window's clip is still in force.
    EXPECT_EQ(drawn().size(), 25u);
    gr_clip_off(0, 0, 0, 0);

    // Showing a pixmap while drawing into one returns to the window.
    gr_draw_to_pixmap(3);
    gr_pixmap_show(3);
    EXPECT_EQ(gr_drawing_slot(), -1);
    EXPECT_EQ(at_up(10, 11), kRedRgb);  // row 10 of the slot at y 11
}

TEST_F(Pixmap, ComposeCopiesTheFilteredSlotsIntoClearedSlotZero) {
    auto paint_slot = [&](int n, const GrRect& r, int colour) {
        ASSERT_EQ(gr_pixmap_create(&r, n), n);
        gr_draw_to_pixmap(n);
        gr_set_colour(colour);
        gr_fill_rect(-1, -1, r.w + 2, r.h + 2);
        gr_draw_to_window();
    };
    paint_slot(4, GrRect{10, 10, 9, 9}, kRed);
    paint_slot(5, GrRect{50, 60, 9, 4}, kBlue);
    const int32_t only5[] = {5, -1};
    ASSERT_EQ(gr_backing_store_compose(only5), 0);
    const plat::Surface* bs = gr_pixmap_surface(0);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->width, 101);
    EXPECT_EQ(bs->height, 101);
    // The clear leaves the outer columns and the last two rows as made.
    int blue = 0, other = 0;
    for (int y = 0; y < bs->height - 2; ++y)
        for (int x = 1; x < bs->width - 1; ++x) {
            const uint32_t p = bs->get(x, y);
            if (p == kBlueRgb) {
                ++blue;
                // Column x5 - x0, rows from (h0 + y0) - (y5 + h5).
                EXPECT_TRUE(x >= 50 && x <= 59 && y >= 100 - 64 && y <= 100 - 60) << x << "," << y;
            } else if (p != 0xFFFFFFu) {
                ++other;
            }
        }
    EXPECT_EQ(blue, 10 * 5);
    EXPECT_EQ(other, 0);
    // Without a filter every slot goes in, higher slots on top.
    paint_slot(6, GrRect{12, 12, 3, 3}, kPixmapBlack);
    ASSERT_EQ(gr_backing_store_compose(nullptr), 0);
    bs = gr_pixmap_surface(0);
    EXPECT_EQ(bs->get(10, 100 - 19), kRedRgb);
    EXPECT_EQ(bs->get(13, 100 - 14), 0u);
}

TEST_F(Pixmap, BitmapsMadeAfterFreedOnesHoldOnlyBlack) {
    // Freed bitmaps of other sizes may be reused: every new one still comes
    // black in full, at its own size, and is one of its own.
    auto paint_slot = [&](int n, const GrRect& r) {
        ASSERT_EQ(gr_pixmap_create(&r, n), n);
        gr_draw_to_pixmap(n);
        gr_set_colour(kRed);
        gr_fill_rect(-1, -1, r.w + 2, r.h + 2);
        gr_draw_to_window();
    };
    auto all_black = [](const plat::Surface* s) {
        if (s == nullptr) return false;
        for (uint32_t p : s->pixels)
            if (p != 0) return false;
        return s->pixels.size() == static_cast<size_t>(s->width) * static_cast<size_t>(s->height);
    };
    struct Case {
        GrRect freed, made;
    };
    for (const Case c : {Case{{0, 0, 40, 30}, {5, 5, 40, 30}}, Case{{0, 0, 40, 30}, {0, 0, 20, 10}},
                         Case{{0, 0, 20, 10}, {0, 0, 60, 50}}, Case{{0, 0, 30, 20}, {0, 0, 20, 30}}}) {
        paint_slot(9, c.freed);
        ASSERT_EQ(gr_pixmap_free(9), 0);
        ASSERT_EQ(gr_pixmap_create(&c.made, 10), 10);
        const plat::Surface* s = gr_pixmap_surface(10);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->width, c.made.w + 1);
        EXPECT_EQ(s->height, c.made.h + 1);
        EXPECT_TRUE(all_black(s));
        // A slot of another size takes over nothing of the first.
        ASSERT_EQ(gr_pixmap_create(&c.freed, 11), 11);
        EXPECT_NE(gr_pixmap_surface(11), s);
        EXPECT_TRUE(all_black(gr_pixmap_surface(11)));
        gr_pixmaps_clear();
    }
    // The backing store made again over a drawn one: its edges are black.
    ASSERT_EQ(gr_backing_store_compose(nullptr), 0);
    gr_draw_to_pixmap(0);
    gr_set_colour(kRed);
    gr_fill_rect(-1, -1, 103, 103);
    gr_draw_to_window();
    ASSERT_EQ(gr_backing_store_compose(nullptr), 0);
    const plat::Surface* bs = gr_pixmap_surface(0);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->get(0, 50), 0u);
    EXPECT_EQ(bs->get(50, bs->height - 1), 0u);
    EXPECT_EQ(bs->get(50, 50), 0xFFFFFFu);
}

TEST_F(Pixmap, BackingStoreRestoreChecksTheSize) {
    gr_set_colour(kRed);
    gr_fill_rect(0, 0, 50, 50);
    ASSERT_EQ(gr_backing_store_compose(nullptr), 0);
    const GrRect all{0, 0, 100, 100};
    ASSERT_EQ(gr_copy_area(&all, &all, 0, 0, 2), 0);  // window into slot 0
    gr_set_colour(kBlue);
    gr_fill_rect(0, 0, 100, 100);
    gr_skip_next_paint_set(0);
    EXPECT_EQ(gr_backing_store_restore(), 0);
    EXPECT_EQ(gr_skip_next_paint(), 1);
    EXPECT_EQ(at_up(10, 10), kRedRgb);
    EXPECT_EQ(at_up(80, 80), 0xFFFFFFu);

    // The drawing area grows: the store is discarded.
    plat::window_move(area_, kChildX, kChildY, 120, 100, false);
    gr_update_geometry(&g_draw_geometry);
    EXPECT_EQ(g_draw_geometry.width, 120);
    EXPECT_EQ(gr_backing_store_restore(), -1);
    EXPECT_EQ(gr_pixmap_used(0), 0);
    EXPECT_EQ(gr_skip_next_paint(), 0);
}

TEST_F(Pixmap, DoubleBufferedDrawing) {
    const GrRect part{10, 10, 20, 20};
    ASSERT_EQ(gr_buffer_begin(&part), 0);
    EXPECT_EQ(gr_drawing_slot(), 0);
    gr_set_colour(kRed);
    gr_fill_rect(12, 12, 20, 20);
    EXPECT_TRUE(drawn().empty());
    EXPECT_EQ(gr_buffer_end(1, nullptr), -1);  // any flag but 0
    EXPECT_EQ(gr_drawing_slot(), 0);
    EXPECT_TRUE(drawn().empty());
    EXPECT_EQ(gr_buffer_end(0, &part), 0);
    EXPECT_EQ(gr_drawing_slot(), -1);
    EXPECT_EQ(at_up(15, 15), kRedRgb);
    // Only the area of rect was copied; the rest of the window stays.
    EXPECT_EQ(at_up(50, 50), 0xFFFFFFu);
}

TEST_F(Pixmap, CopiesNeedAWindow) {
    const GrRect r{0, 0, 5, 5};
    ASSERT_EQ(gr_pixmap_create(&r, 9), 9);
    gr_detach_window(nullptr);
    EXPECT_EQ(gr_copy_area(&r, &r, 0, 9, 2), -1);
    EXPECT_EQ(gr_store_area(&r, 10), -1);
    EXPECT_EQ(gr_pixmap_used(10), 0);  // not kept when nothing was saved
    EXPECT_EQ(gr_copy_area(&r, &r, 9, 9, 8), 0);  // slot to slot needs none
    EXPECT_EQ(gr_buffer_end(0, nullptr), -1);
}

}  // namespace
