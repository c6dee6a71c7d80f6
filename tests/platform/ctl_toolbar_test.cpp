/*
 * Tests the toolbar, the progress bar, the built-in bitmaps and loading a picture from a PNG file.
 * The toolbar tests share make_toolbar, which loads the picture strip, cuts it into square images
 * and adds five buttons; they then find click positions through toolbar_button_rect instead of
 * fixed coordinates. Pixel checks compare a snapshot of the window with the strip or with the
 * control colours.
 */
#include <gtest/gtest.h>

#include <set>

#include "common/temp_dir.h"
#include "platform/ctl_images.h"
#include "platform/ctl_progress.h"
#include "platform/ctl_toolbar.h"
#include "platform/ctl_fixture.h"
#include "platform/png_write.h"

namespace {

using namespace plat;
using ctl_test::click;
using ctl_test::Host;

Window make_toolbar(Host& host) {
    Window tb = host.make(toolbar_create, 0, 0, 400, 62, 1, kToolbarFlat | kToolbarTooltips);
    Surface strip;
    EXPECT_TRUE(bitmap_resource(kToolbarStripId, strip));
    toolbar_images_set(tb, strip, kToolbarImageSize, kToolbarImageSize);
    // The values are image index, command id, state bits, separator flag and text. Button 0
    // carries the wrap bit, so the following ones start a second row. Button 2 is a separator,
    // button 3 starts disabled and button 4 has no text, which gives each test the case it needs.
    std::vector<ToolbarButton> b(5);
    b[0] = {9, 100, kToolStateEnabled | kToolStateWrap, false, "first"};
    b[1] = {7, 101, kToolStateEnabled, false, "second"};
    b[2] = {0, 0, kToolStateEnabled, true, ""};
    b[3] = {5, 102, 0, false, "disabled"};
    b[4] = {11, 103, kToolStateEnabled, false, ""};
    EXPECT_TRUE(toolbar_buttons_add(tb, b));
    run_until_idle();
    return tb;
}

TEST(CtlToolbar, LayoutWithSeparatorsAndWrap) {
    Host host;
    Window tb = make_toolbar(host);
    EXPECT_EQ(toolbar_button_count(tb), 5);
    EXPECT_EQ(toolbar_rows(tb), 2);
    int bw = 0, bh = 0;
    toolbar_button_size(tb, bw, bh);
    EXPECT_EQ(bw, 27);
    EXPECT_EQ(bh, 26);
    const WinRect r0 = toolbar_button_rect(tb, 0), r1 = toolbar_button_rect(tb, 1), r2 = toolbar_button_rect(tb, 2),
                  r3 = toolbar_button_rect(tb, 3);
    EXPECT_EQ(r1.x, 0);
    EXPECT_GT(r1.y, r0.bottom());
    EXPECT_EQ(r2.x, r1.right());
    EXPECT_EQ(r2.width, kToolbarSeparatorWidth);
    EXPECT_EQ(r3.x, r2.right());
    EXPECT_EQ(toolbar_button_at(tb, r2.x + 2, r2.y + 5), -1);  // separators take no clicks
    // The key colour of the strip shows the button face; the picture itself is drawn.
    const Surface shot = window_snapshot(tb);
    // Images start 3 pixels inside the button, so this is the image's pixel (1, 1), which holds
    // the key colour and must let the face show through.
    EXPECT_EQ(shot.get(r0.x + 4, r0.y + 4), kCtlColourFace);
    Surface strip;
    bitmap_resource(kToolbarStripId, strip);
    // Button 0 uses image 9, which begins at x = 9 * 20 = 180 in the strip. Its pixel (10, 10) is
    // therefore strip pixel (190, 10).
    EXPECT_EQ(shot.get(r0.x + 3 + 10, r0.y + 3 + 10), strip.get(9 * 20 + 10, 10));
}

TEST(CtlToolbar, ClicksSendTheCommandToTheParent) {
    Host host;
    Window tb = make_toolbar(host);
    const WinRect r1 = toolbar_button_rect(tb, 1), r3 = toolbar_button_rect(tb, 3);
    click(tb, r1.x + 5, r1.y + 5);
    click(tb, r3.x + 5, r3.y + 5);  // disabled
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].msg, Msg::Command);
    EXPECT_EQ(host.events[0].id, 101);
    EXPECT_EQ(host.events[0].code, kCtlClicked);
    EXPECT_EQ(host.events[0].control, tb);
    // Buttons are enabled by command id, not by their position in the toolbar.
    EXPECT_TRUE(toolbar_command_enable(tb, 102, true));
    click(tb, r3.x + 5, r3.y + 5);
    EXPECT_EQ(host.events.back().id, 102);
    // Pressed on one button, released on another: nothing.
    host.take();
    // Both buttons are enabled by now, so the silence comes from the press and release not
    // matching.
    inject_button_at(tb, r1.x + 5, r1.y + 5, kButtonLeft, true);
    inject_button_at(tb, r3.x + 5, r3.y + 5, kButtonLeft, false);
    run_until_idle();
    EXPECT_TRUE(host.events.empty());
}

TEST(CtlToolbar, TooltipShowsTheButtonText) {
    Host host;
    Window tb = make_toolbar(host);
    const WinRect r0 = toolbar_button_rect(tb, 0), r4 = toolbar_button_rect(tb, 4);
    inject_mouse_move_at(tb, r0.x + 5, r0.y + 5);
    run_until_idle();
    EXPECT_EQ(toolbar_tip_text(tb), "first");
    Window tip = toolbar_tip_window(tb);
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(window_visible(tip));
    EXPECT_EQ(window_text(tip), "first");
    inject_mouse_move_at(tb, r4.x + 5, r4.y + 5);  // a button without text
    run_until_idle();
    EXPECT_EQ(toolbar_tip_text(tb), "");
    toolbar_button_text_set(tb, 4, "now");
    // The pointer moves one pixel within the same button, which gives the toolbar a new move
    // message after the text was set.
    inject_mouse_move_at(tb, r4.x + 6, r4.y + 5);
    run_until_idle();
    EXPECT_EQ(toolbar_tip_text(tb), "now");
    inject_button_at(tb, r4.x + 6, r4.y + 5, kButtonLeft, true);
    run_until_idle();
    EXPECT_EQ(toolbar_tip_text(tb), "");
    EXPECT_EQ(focus_get(), host.window);  // a toolbar never takes the focus
}

TEST(CtlToolbar, LeavingTheToolbarDropsTheHotFrameAndTheTip) {
    Host host;
    Window tb = make_toolbar(host);
    const WinRect r0 = toolbar_button_rect(tb, 0);
    inject_mouse_move_at(tb, r0.x + 5, r0.y + 5);
    run_until_idle();
    ASSERT_EQ(toolbar_tip_text(tb), "first");
    // The button's corner pixel belongs to the frame, so it shows whether the hot state is drawn.
    EXPECT_EQ(window_snapshot(tb).get(r0.x, r0.y), kCtlColourLight);  // hot frame
    inject_mouse_move_at(host.window, 300, 300);
    run_until_idle();
    EXPECT_EQ(toolbar_tip_text(tb), "");
    EXPECT_EQ(toolbar_tip_window(tb), nullptr);
    EXPECT_EQ(window_snapshot(tb).get(r0.x, r0.y), kCtlColourFace);
}

TEST(CtlProgress, PositionIsClampedAndFillsInProportion) {
    Host host;
    // Two of the 104 pixels at each end are not filled, which leaves 100, so with the default
    // range one step equals one pixel.
    Window bar = host.make(progress_create, 10, 10, 104, 20, 1);
    int lo = -1, hi = -1;
    progress_range(bar, lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    // The setter returns the previous position, here the initial 0. The later call with 250
    // returns 50 and stores the clamped 100.
    EXPECT_EQ(progress_pos_set(bar, 50), 0);
    EXPECT_EQ(progress_filled_width(bar), 50);
    run_until_idle();
    const Surface s = window_snapshot(bar);
    // At position 50 the filled pixels are 0 to 49 after the 2-pixel edge, so the colour changes
    // exactly between these two.
    EXPECT_NE(s.get(2 + 49, 10), s.get(2 + 50, 10));
    EXPECT_EQ(progress_pos_set(bar, 250), 50);
    EXPECT_EQ(progress_pos(bar), 100);
    EXPECT_EQ(progress_filled_width(bar), 100);
    progress_pos_set(bar, -5);
    EXPECT_EQ(progress_pos(bar), 0);
    progress_range_set(bar, 10, 20);
    progress_pos_set(bar, 15);
    // The fill is measured from the lower limit: (15 - 10) / (20 - 10) of 100 pixels is 50.
    EXPECT_EQ(progress_filled_width(bar), 50);
}

TEST(CtlImages, BuiltInBitmapsAreDistinctPictures) {
    Surface strip;
    ASSERT_TRUE(bitmap_resource(kToolbarStripId, strip));
    // Two hundred pictures of 20 pixels stand side by side: 200 * 20 = 4000.
    EXPECT_EQ(strip.width, 4000);
    EXPECT_EQ(strip.height, 20);
    std::set<std::vector<uint32_t>> seen;
    for (int i = 0; i < kToolbarImageCount; ++i) {
        std::vector<uint32_t> px;
        bool has_key = false, has_ink = false;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const uint32_t c = strip.get(i * 20 + x, y);
                px.push_back(c);
                (c == kBitmapKeyColour ? has_key : has_ink) = true;
            }
        // A picture needs both background and drawn pixels, so a blank or completely filled one
        // fails with its index.
        EXPECT_TRUE(has_key && has_ink) << i;
        // Equal pictures collapse into one set entry, so a final size of 200 proves that no two
        // are the same.
        seen.insert(px);
    }
    EXPECT_EQ(seen.size(), 200u);
    std::set<std::vector<uint32_t>> tree;
    for (int id = kTreeImageFirst; id <= kTreeImageLast; ++id) {
        Surface s;
        ASSERT_TRUE(bitmap_resource(id, s));
        EXPECT_EQ(s.width, 9);
        EXPECT_EQ(s.height, 9);
        tree.insert(s.pixels);
    }
    EXPECT_EQ(tree.size(), 8u);
    // The surface starts with a size so that the check can tell whether a failed lookup empties
    // it.
    Surface none(3, 3);
    EXPECT_FALSE(bitmap_resource(210, none));
    EXPECT_EQ(none.width, 0);
}

TEST(CtlImages, PngFallbackFile) {
    vexa_test::TempDir dir;
    Surface strip;
    bitmap_resource(kToolbarStripId, strip);
    const std::string path = dir.file("strip.png");
    // Success is reported as 0 here, unlike the bitmap functions, which return true.
    ASSERT_EQ(png_write(strip, path), 0);
    Surface back;
    ASSERT_TRUE(bitmap_load_png(path, back));
    EXPECT_EQ(back.width, strip.width);
    EXPECT_EQ(back.pixels, strip.pixels);
    std::string error;
    // The surface still holds the strip from the successful load, so a width of 0 afterwards shows
    // that failure clears the old picture.
    EXPECT_FALSE(bitmap_load_png(dir.file("missing.png"), back, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(back.width, 0);
    // This file exists but has no PNG content, so the load has to fail on the data rather than on
    // opening the file.
    dir.write("bad.png", "not a png");
    EXPECT_FALSE(bitmap_load_png(dir.file("bad.png"), back, &error));
}

}  // namespace
