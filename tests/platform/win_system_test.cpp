// Window-system layer: classes, window tree and geometry, queue, painting,
// input routing, destruction.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/temp_dir.h"
#include "platform/png_write.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"

namespace {

using namespace plat;

// Messages seen by windows of the recording class.
std::vector<Message> g_seen;

// Stores a copy of each message except Create before handling it, so the record shows the message
// as it arrived. Paint is answered by a begin and end pair that draws nothing, which leaves the
// class background as the window's content.
int64_t record_proc(Window w, Message& m) {
    if (m.code != Msg::Create) g_seen.push_back(m);
    // The parameter 1 is a marker and is never followed as a pointer. The -1 makes window_create
    // fail with kErrCreateRefused.
    if (m.code == Msg::Create && m.ptr == reinterpret_cast<void*>(1)) return -1;  // refuse
    if (m.code == Msg::Paint) {
        paint_begin(w);
        paint_end(w);
        return 0;
    }
    return default_proc(w, m);
}

// The colour counts only at the first registration of a name; a later call with another one
// returns early and changes nothing.
void ensure_class(const char* name, uint32_t bg = 0x123456) {
    if (class_registered(name)) return;
    WindowClass wc;
    wc.name = name;
    wc.proc = record_proc;
    wc.has_background = true;
    wc.background = bg;
    // Two words make indexes 0 and 1 valid; the property test checks that 2 and -1 are turned
    // down.
    wc.extra_words = 2;
    ASSERT_TRUE(class_register(wc));
}

// The same parent argument has two meanings: with kStyleChild the window lies inside the parent,
// without it the window is a top-level one owned by the parent. A window is hidden unless
// kStyleVisible is given.
Window make(const char* cls, uint32_t style, int x, int y, int w, int h, Window parent = nullptr, int id = 0) {
    CreateParams p;
    p.class_name = cls;
    p.style = style;
    p.x = x;
    p.y = y;
    p.width = w;
    p.height = h;
    p.parent = parent;
    p.id = id;
    return window_create(p);
}

// A null window counts the message for all recorded windows.
int count(Msg code, Window w = nullptr) {
    int n = 0;
    for (const Message& m : g_seen)
        if (m.code == code && (!w || m.window == w)) ++n;
    return n;
}

class WinSystem : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_class("rec");
        g_seen.clear();
    }
    void TearDown() override {
        // An owner takes its owned windows with it, so a handle later in the list may already be
        // stale. window_destroy answers false for such a handle.
        for (Window w : toplevel_windows()) window_destroy(w);
        // Drains what the destruction left in the queue so the next test does not receive it. The
        // record is cleared afterwards because draining can add to it.
        run_until_idle();
        g_seen.clear();
    }
};

TEST_F(WinSystem, ClassRegistrationErrors) {
    WindowClass wc;
    // The name is already registered by SetUp, so this is the duplicate case. The two names after
    // it, one of 256 characters and an empty one, fail as invalid.
    wc.name = "rec";
    wc.proc = record_proc;
    EXPECT_FALSE(class_register(wc));
    EXPECT_EQ(last_error(), kErrClassExists);
    wc.name = std::string(256, 'x');
    EXPECT_FALSE(class_register(wc));
    EXPECT_EQ(last_error(), kErrInvalidClassName);
    wc.name = "";
    EXPECT_FALSE(class_register(wc));
    EXPECT_EQ(last_error(), kErrInvalidClassName);

    EXPECT_EQ(make("no such class", 0, 0, 0, 10, 10), nullptr);
    EXPECT_EQ(last_error(), kErrClassNotFound);

    CreateParams p;
    p.class_name = "rec";
    p.width = p.height = 10;
    p.param = reinterpret_cast<void*>(1);  // the procedure refuses
    EXPECT_EQ(window_create(p), nullptr);
    EXPECT_EQ(last_error(), kErrCreateRefused);
    // A refused window must leave nothing behind in the list of top-level windows.
    EXPECT_TRUE(toplevel_windows().empty());
}

TEST_F(WinSystem, GeometryOfMenuScrollBarsAndChildren) {
    Window top = make("rec", kStyleVisible, 100, 50, 400, 300);
    ASSERT_NE(top, nullptr);
    // The size given at creation is that of the whole window. With no menu or scroll bars the
    // client area is just as large, and the menu bar then takes its height from it.
    EXPECT_EQ(client_rect(top).height, 300);
    window_menu_set(top, menu_create());
    EXPECT_EQ(client_rect(top).width, 400);
    EXPECT_EQ(client_rect(top).height, 300 - kMenuBarHeight);
    // The client size change was reported.
    ASSERT_GT(count(Msg::Size, top), 0);
    // No queue was pumped since the menu was set, so the size message reached the procedure
    // directly. Its p2 is the new client height.
    EXPECT_EQ(g_seen.back().code, Msg::Size);
    EXPECT_EQ(g_seen.back().p2, 300 - kMenuBarHeight);

    Window child = make("rec", kStyleChild | kStyleVisible | kStyleHScroll | kStyleVScroll, 10, 20, 200, 100, top, 7);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(window_child_by_id(top, 7), child);
    EXPECT_EQ(window_toplevel(child), top);
    const WinRect cr = client_rect(child);
    EXPECT_EQ(cr.width, 200 - kScrollBarSize);
    EXPECT_EQ(cr.height, 100 - kScrollBarSize);
    const WinRect wr = window_rect(child);
    // A child's position counts from its parent's client area: 100 + 10 across, and down it starts
    // below the menu bar.
    EXPECT_EQ(wr.x, 110);
    EXPECT_EQ(wr.y, 50 + kMenuBarHeight + 20);
    int x = 0, y = 0;
    client_to_screen(child, x, y);
    EXPECT_EQ(x, wr.x);
    EXPECT_EQ(y, wr.y);
    EXPECT_EQ(window_from_point(wr.x + 5, wr.y + 5), child);
    // This point is outside the client area but inside the window, because the scroll bars belong
    // to the child.
    EXPECT_EQ(window_from_point(wr.x + cr.width + 2, wr.y + 5), child);  // on its scroll bar
    EXPECT_EQ(window_from_point(105, 50 + kMenuBarHeight + 5), top);
    EXPECT_EQ(window_from_point(99, 60), nullptr);

    // Drawing target: the child's client area in the top-level surface.
    DrawTarget t = window_draw_target(child);
    ASSERT_NE(t.surface, nullptr);
    // A top-level window and its children draw on one surface. The origin is relative to that
    // surface, so it is 10 here and not the screen's 110, and it includes the menu bar because the
    // surface covers the whole window.
    EXPECT_EQ(t.surface, window_draw_target(top).surface);
    EXPECT_EQ(t.surface->width, 400);
    EXPECT_EQ(t.origin_x, 10);
    EXPECT_EQ(t.origin_y, kMenuBarHeight + 20);
    EXPECT_EQ(t.clip.width, cr.width);
    // A child reaching out of its parent is clipped to it.
    window_move(child, 300, 200, 200, 100, true);
    t = window_draw_target(child);
    EXPECT_EQ(t.clip.x, 300);
    EXPECT_EQ(t.clip.right(), 400);
    EXPECT_EQ(t.clip.bottom(), 300);
}

TEST_F(WinSystem, PropertiesWordsAndZOrder) {
    Window a = make("rec", kStyleVisible, 0, 0, 50, 50);
    Window b = make("rec", kStyleVisible, 10, 10, 50, 50);
    // The front of the list is the topmost window, and a new window starts on top.
    EXPECT_EQ(toplevel_windows().front(), b);
    EXPECT_EQ(window_above(a), b);
    EXPECT_EQ(window_above(b), nullptr);
    window_to_top(a);
    EXPECT_EQ(window_above(b), a);
    // Both windows cover (20, 20): a spans 0 to 49 and b 10 to 59. Only the order on screen
    // decides which one is found.
    EXPECT_EQ(window_from_point(20, 20), a);

    int v = 0;
    EXPECT_TRUE(prop_set(a, "Callback", &v));
    EXPECT_EQ(prop_get(a, "Callback"), &v);
    // A longer name with the same beginning must not find the property; names match as a whole.
    EXPECT_EQ(prop_get(a, "CallbackData"), nullptr);
    EXPECT_EQ(prop_remove(a, "Callback"), &v);
    EXPECT_EQ(prop_get(a, "Callback"), nullptr);
    EXPECT_TRUE(window_word_set(a, 1, &v));
    EXPECT_EQ(window_word(a, 1), &v);
    EXPECT_FALSE(window_word_set(a, 2, &v));
    EXPECT_EQ(window_word(a, -1), nullptr);
}

TEST_F(WinSystem, QueueAcrossThreadsQuitPeekAndTranslate) {
    Window w = make("rec", kStyleVisible, 0, 0, 50, 50);
    // Takes the messages left from creating the window, so that message_get below returns the
    // worker's.
    run_until_idle();
    std::thread poster([w] {
        Message m;
        m.code = Msg::User;
        m.p1 = 42;
        post(w, m);
    });
    Message got;
    // Called before the join, so the post may come before or during the call; either way it has to
    // be delivered.
    ASSERT_TRUE(message_get(got));
    poster.join();
    EXPECT_EQ(got.window, w);
    EXPECT_EQ(got.code, Msg::User);
    EXPECT_EQ(got.p1, 42);

    Message peeked;
    EXPECT_FALSE(message_peek(peeked, false));
    post_quit(3);
    // Peeking with false leaves the message in the queue. The quit is seen here and is still there
    // for message_get, which returns false for it and hands the exit code over in p1.
    EXPECT_TRUE(message_peek(peeked, false));
    EXPECT_EQ(peeked.code, Msg::Quit);
    EXPECT_FALSE(message_get(got));
    EXPECT_EQ(got.p1, 3);

    // A key that types a character queues it to be taken next.
    Message key;
    key.code = Msg::KeyDown;
    key.p1 = kKeyCharacter;
    key.p2 = 'A';
    key.window = w;
    Message other;
    other.code = Msg::User;
    // Posted before the key is translated, yet the Char comes out first. Translation therefore
    // puts the character ahead of what already waits, which keeps typed text in step with its
    // keys.
    post(w, other);
    EXPECT_TRUE(message_translate(key));
    ASSERT_TRUE(message_peek(got, true));
    EXPECT_EQ(got.code, Msg::Char);
    EXPECT_EQ(got.p1, 'A');
    // A key with no character in p2 types nothing, so translation reports false.
    key.p2 = 0;
    EXPECT_FALSE(message_translate(key));
    run_until_idle();
}

TEST_F(WinSystem, PaintRequestsEraseAndHiddenWindows) {
    Window w = make("rec", 0, 0, 0, 40, 30);
    run_until_idle();
    EXPECT_EQ(count(Msg::Paint, w), 0);  // hidden
    window_show(w, true);
    run_until_idle();
    EXPECT_EQ(count(Msg::Paint, w), 1);
    DrawTarget t = window_draw_target(w);
    EXPECT_EQ(t.surface->get(5, 5), 0x123456u);  // erased with the class background

    // A marked pixel tells the two kinds of repaint apart: it survives one without erasing and
    // would be lost to the class background in one with it.
    t.surface->set(5, 5, 0xFF0000);
    invalidate(w, false);
    EXPECT_TRUE(paint_pending(w));
    run_until_idle();
    EXPECT_EQ(count(Msg::Paint, w), 2);
    EXPECT_EQ(t.surface->get(5, 5), 0xFF0000u);  // not erased
    invalidate(w, true);
    // Withdraws the request made just before, so the paint count stays at 2.
    validate(w);
    run_until_idle();
    EXPECT_EQ(count(Msg::Paint, w), 2);
    // A minimized window holds its paint back. The request made meanwhile and the restore together
    // lead to a single paint, the third.
    window_minimize(w);
    invalidate(w, true);
    run_until_idle();
    EXPECT_EQ(count(Msg::Paint, w), 2);
    window_restore(w);
    run_until_idle();
    EXPECT_EQ(count(Msg::Paint, w), 3);
}

TEST_F(WinSystem, InputRoutingButtonsKeysWheelAndDisabledWindows) {
    Window top = make("rec", kStyleVisible, 200, 100, 300, 200);
    Window child = make("rec", kStyleChild | kStyleVisible, 50, 40, 100, 80, top);
    run_until_idle();
    g_seen.clear();
    // Input is given in screen coordinates. The window lies at (200, 100) and the child at (50,
    // 40) in it, so the press at (260, 145) arrives as (10, 5) in the child.
    inject_button(200 + 60, 100 + 45, kButtonLeft, true, kStateShift);
    inject_mouse_move(200 + 61, 100 + 46);
    inject_button(200 + 61, 100 + 46, kButtonLeft, false);
    run_until_idle();
    // Cursor requests accompany the pointer input and are not under test; without them exactly the
    // press, the move and the release remain.
    std::erase_if(g_seen, [](const Message& m) { return m.code == Msg::SetCursor; });
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].code, Msg::ButtonDown);
    EXPECT_EQ(g_seen[0].window, child);
    EXPECT_EQ(g_seen[0].x, 10);
    EXPECT_EQ(g_seen[0].y, 5);
    // A press already includes its own button in the state and a release no longer does. Shift was
    // passed with the press alone and does not stick to the later messages.
    EXPECT_EQ(g_seen[0].keys, kStateLeft | kStateShift);
    EXPECT_EQ(g_seen[1].keys, kStateLeft);
    EXPECT_EQ(g_seen[2].code, Msg::ButtonUp);
    EXPECT_EQ(g_seen[2].keys, 0u);
    int px = 0, py = 0;
    pointer_get(px, py);
    EXPECT_EQ(px, 261);
    EXPECT_EQ(py, 146);

    // Keys and wheel go to the focus window.
    focus_set(child);
    g_seen.clear();
    inject_key_press(kKeyReturn);
    // The point (0, 0) is outside the window, so the wheel can have reached the child only through
    // the focus.
    inject_wheel(0, 0, -240);
    run_until_idle();
    ASSERT_GE(g_seen.size(), 4u);
    EXPECT_EQ(g_seen[0].code, Msg::KeyDown);
    EXPECT_EQ(g_seen[0].window, child);
    EXPECT_EQ(g_seen[1].code, Msg::Char);  // translated
    EXPECT_EQ(g_seen[1].p1, 13);
    EXPECT_EQ(g_seen[2].code, Msg::KeyUp);
    EXPECT_EQ(g_seen[3].code, Msg::Wheel);
    EXPECT_EQ(g_seen[3].p1, -240);

    // A disabled top-level window takes no input.
    window_enable(top, false);
    g_seen.clear();
    inject_button(260, 145, kButtonLeft, true);
    inject_key_press(kKeyEscape);
    run_until_idle();
    EXPECT_EQ(count(Msg::ButtonDown), 0);
    EXPECT_EQ(count(Msg::KeyDown), 0);
    // Balances the press above, so no button counts as held in the tests that follow.
    inject_button(260, 145, kButtonLeft, false);
}

TEST_F(WinSystem, DestroyOrderOwnedWindowsAndStaleHandles) {
    Window owner = make("rec", kStyleVisible, 0, 0, 100, 100);
    Window child = make("rec", kStyleChild | kStyleVisible, 0, 0, 10, 10, owner);
    Window owned = make("rec", kStyleVisible, 10, 10, 50, 50, owner);
    EXPECT_EQ(window_owner(owned), owner);
    focus_set(child);
    g_seen.clear();
    EXPECT_TRUE(window_destroy(owner));
    std::vector<Window> order;
    for (const Message& m : g_seen)
        if (m.code == Msg::Destroy) order.push_back(m.window);
    // Owned windows go first, then the window itself, then its children. A procedure handling
    // Destroy can therefore still have live children, but its owned windows are already gone.
    EXPECT_EQ(order, (std::vector<Window>{owned, owner, child}));
    for (Window w : {owner, child, owned}) EXPECT_FALSE(window_valid(w));
    // The focus was on the destroyed child and is not passed on to another window.
    EXPECT_EQ(focus_get(), nullptr);
    EXPECT_FALSE(post(child, Message{}));
    EXPECT_EQ(last_error(), kErrInvalidWindow);
    EXPECT_FALSE(window_destroy(child));
    // A destroyed window's id is never handed out again.
    Window again = make("rec", 0, 0, 0, 10, 10);
    EXPECT_NE(again, owner);
    EXPECT_NE(again, child);
    EXPECT_NE(again, owned);
}

TEST_F(WinSystem, DroppedFilesGoToTheWindowThatAcceptsThem) {
    Window top = make("rec", kStyleVisible, 0, 0, 100, 100);
    Window child = make("rec", kStyleChild | kStyleVisible, 0, 0, 10, 10, top);
    // Nobody accepts files yet, so the drop is refused. Once the parent accepts them, the same
    // drop on the child is delivered to the parent.
    EXPECT_FALSE(inject_drop_files(child, {"a"}));
    window_accept_files(top, true);
    EXPECT_TRUE(inject_drop_files(child, {"a", "b"}));
    g_seen.clear();
    run_until_idle();
    ASSERT_EQ(count(Msg::DropFiles, top), 1);
    for (const Message& m : g_seen) {
        if (m.code != Msg::DropFiles) continue;
        EXPECT_EQ(*m.files, (std::vector<std::string>{"a", "b"}));
    }
}

TEST_F(WinSystem, SnapshotAndPngOfAChild) {
    Window top = make("rec", kStyleVisible, 0, 0, 60, 40);
    Window child = make("rec", kStyleChild | kStyleVisible, 10, 5, 20, 10, top);
    run_until_idle();
    DrawTarget t = window_draw_target(child);
    // Pixels are set in surface coordinates: (3, 2) in the child is (13, 7) on the surface. The
    // snapshot below counts from the child's own corner again.
    t.surface->set(t.origin_x + 3, t.origin_y + 2, 0x00FF00);
    const Surface snap = window_snapshot(child);
    ASSERT_EQ(snap.width, 20);
    ASSERT_EQ(snap.height, 10);
    EXPECT_EQ(snap.get(3, 2), 0x00FF00u);
    EXPECT_EQ(snap.get(0, 0), 0x123456u);

    vexa_test::TempDir dir;
    const std::string path = dir.file("child.png");
    ASSERT_TRUE(window_write_png(child, path.c_str()));
    Surface back;
    // 0 means the file was read. Comparing all pixels then shows that the picture survives writing
    // and reading unchanged.
    ASSERT_EQ(png_read(path, back), 0);
    EXPECT_EQ(back.pixels, snap.pixels);
    EXPECT_FALSE(window_write_png(nullptr, path.c_str()));
}

// Children that paint their whole client area in the colour of their first
// extra word, through the clip of their target.
int64_t solid_proc(Window w, Message& m) {
    // Paint is the only message recorded for this class, so counts of other messages leave its
    // windows out.
    if (m.code == Msg::Paint) {
        g_seen.push_back(m);
        const DrawTarget t = paint_begin(w);
        // The word holds the colour itself, cast to a pointer, and not the address of one.
        const auto rgb = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window_word(w, 0)));
        // Fills the whole clip rectangle in surface coordinates with no regard to siblings lying
        // on top. The test of siblings needs such a careless painter.
        for (int y = t.clip.y; y < t.clip.bottom(); ++y)
            for (int x = t.clip.x; x < t.clip.right(); ++x) t.surface->set(x, y, rgb);
        paint_end(w);
        return 0;
    }
    return default_proc(w, m);
}

Window solid(Window parent, int x, int y, int w, int h, uint32_t rgb) {
    if (!class_registered("solid")) {
        WindowClass wc;
        wc.name = "solid";
        wc.proc = solid_proc;
        wc.extra_words = 1;
        class_register(wc);
    }
    Window c = make("solid", kStyleChild | kStyleVisible, x, y, w, h, parent);
    // The word can be set only after creation, so a repaint is requested afterwards. The class has
    // no background, which leaves all its pixels to solid_proc.
    window_word_set(c, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(rgb)));
    invalidate(c, false);
    return c;
}

// Coordinates are those of the top-level surface, not of a child.
uint32_t pixel(Window top, int x, int y) { return window_draw_target(top).surface->get(x, y); }

TEST_F(WinSystem, HiddenAndDestroyedChildrenUncoverWhatLayUnder) {
    // On the surface a covers 10 to 49 and b 30 to 69 both ways, so they share 30 to 49. The
    // probes pick (35, 35) in both, (15, 15) in a alone and (60, 60) in b alone, while c lies far
    // from either.
    Window top = make("rec", kStyleVisible, 0, 0, 200, 150);
    Window a = solid(top, 10, 10, 40, 40, 0xFF0000);
    Window b = solid(top, 30, 30, 40, 40, 0x00FF00);  // over a
    Window c = solid(top, 120, 100, 20, 20, 0x0000FF);
    run_until_idle();
    ASSERT_EQ(pixel(top, 35, 35), 0x00FF00u);
    // Cleared once the first paints are done, so the counts below show only what hiding b caused.
    g_seen.clear();

    window_show(b, false);
    run_until_idle();
    EXPECT_EQ(pixel(top, 35, 35), 0xFF0000u);  // a shows again where b lay
    EXPECT_EQ(pixel(top, 60, 60), 0x123456u);  // the parent's background
    EXPECT_EQ(pixel(top, 15, 15), 0xFF0000u);
    EXPECT_EQ(pixel(top, 125, 105), 0x0000FFu);  // a distant sibling keeps its pixels
    EXPECT_EQ(count(Msg::Paint, c), 0);
    EXPECT_EQ(count(Msg::Paint, a), 1);

    window_show(b, true);
    run_until_idle();
    // This time the lower of the two goes. Its own part returns to the parent's background, while
    // the shared part keeps the colour of b.
    window_destroy(a);
    run_until_idle();
    EXPECT_EQ(pixel(top, 15, 15), 0x123456u);
    EXPECT_EQ(pixel(top, 35, 35), 0x00FF00u);
    EXPECT_EQ(pixel(top, 125, 105), 0x0000FFu);
    // Hiding a hidden child or destroying one never shown asks for nothing.
    window_show(a, false);
    // Created without kStyleVisible, so it never covered anything and its destruction has nothing
    // to uncover.
    Window hidden = make("solid", kStyleChild, 0, 0, 50, 50, top);
    run_until_idle();
    window_destroy(hidden);
    EXPECT_FALSE(paint_pending(top));
}

TEST_F(WinSystem, SiblingsAboveClipTheDrawingOfThoseBelow) {
    Window top = make("rec", kStyleVisible, 0, 0, 200, 150);
    Window a = solid(top, 10, 10, 60, 60, 0xFF0000);
    Window inner = solid(a, 15, 15, 30, 30, 0xFFFF00);  // 25..55 of the surface
    Window popup = solid(top, 30, 30, 20, 20, 0x00FF00);  // created last: on top
    run_until_idle();
    ASSERT_EQ(pixel(top, 35, 35), 0x00FF00u);
    EXPECT_EQ(window_from_point(35, 35), popup);
    g_seen.clear();

    // Repainting a window takes its children along but not a sibling above it. The probe (49, 49)
    // is the popup's last pixel, (27, 27) lies in inner beside the popup, and (60, 60) in a alone.
    invalidate(a, true);  // a and inner repaint, the popup does not
    run_until_idle();
    EXPECT_EQ(count(Msg::Paint, popup), 0);
    EXPECT_EQ(count(Msg::Paint, inner), 1);
    EXPECT_EQ(pixel(top, 35, 35), 0x00FF00u);
    EXPECT_EQ(pixel(top, 49, 49), 0x00FF00u);
    EXPECT_EQ(pixel(top, 27, 27), 0xFFFF00u);
    EXPECT_EQ(pixel(top, 60, 60), 0xFF0000u);

    // Drawing without ending the paint is put back before the next message.
    window_word_set(inner, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(0x000001)));
    paint_begin(inner);
    run_until_idle();
    EXPECT_EQ(pixel(top, 35, 35), 0x00FF00u);

    window_raise(a);
    // Children are listed from bottom to top, so the topmost is at the back. The list of top-level
    // windows runs the other way round.
    EXPECT_EQ(window_children(top).back(), a);
    run_until_idle();
    EXPECT_EQ(pixel(top, 35, 35), 0x000001u);
    EXPECT_EQ(pixel(top, 49, 49), 0x000001u);
    EXPECT_EQ(window_from_point(35, 35), inner);
}

TEST_F(WinSystem, PointerLeaveAndCaptureWhileAButtonIsHeld) {
    Window top = make("rec", kStyleVisible, 0, 0, 200, 150);
    Window a = make("rec", kStyleChild | kStyleVisible, 10, 10, 40, 40, top);
    Window b = make("rec", kStyleChild | kStyleVisible, 100, 10, 40, 40, top);
    run_until_idle();
    inject_mouse_move_at(a, 5, 5);
    // A second move within the same window must not count as leaving it; only the step over to b
    // does.
    inject_mouse_move_at(a, 6, 5);
    inject_mouse_move_at(b, 5, 5);
    run_until_idle();
    EXPECT_EQ(count(Msg::MouseLeave, a), 1);
    EXPECT_EQ(count(Msg::MouseLeave, b), 0);
    inject_mouse_move(1000, 1000);  // off every window
    run_until_idle();
    EXPECT_EQ(count(Msg::MouseLeave, b), 1);
    // The pointer went from b straight off the window. The parent was never the window under it
    // and so is not told of a leave.
    EXPECT_EQ(count(Msg::MouseLeave, top), 0);

    // Pressed in a, moved and released over b: a gets it all, then leaves.
    g_seen.clear();
    // From the press to the release the pointer belongs to a, even over b. The leave for a is held
    // back until after the release, and b hears only of the move that follows.
    inject_button_at(a, 5, 5, kButtonLeft, true);
    inject_mouse_move_at(b, 5, 5);
    inject_button_at(b, 5, 5, kButtonLeft, false);
    inject_mouse_move_at(b, 6, 6);
    run_until_idle();
    std::vector<std::pair<Msg, Window>> seq;
    for (const Message& m : g_seen)
        if (m.code == Msg::MouseMove || m.code == Msg::ButtonUp || m.code == Msg::MouseLeave ||
            m.code == Msg::ButtonDown)
            seq.emplace_back(m.code, m.window);
    const std::vector<std::pair<Msg, Window>> want = {{Msg::ButtonDown, a},
                                                      {Msg::MouseMove, a},
                                                      {Msg::ButtonUp, a},
                                                      {Msg::MouseLeave, a},
                                                      {Msg::MouseMove, b}};
    EXPECT_EQ(seq, want);
    // The release at (5, 5) in b is (105, 15) on the surface. The client area of a starts at x 10,
    // which makes it 95 there.
    for (const Message& m : g_seen)
        if (m.code == Msg::ButtonUp) EXPECT_EQ(m.x, 95);  // a's client coordinates
    // A destroyed capture window lets the pointer go.
    inject_button_at(a, 5, 5, kButtonLeft, true);
    run_until_idle();
    // Destroyed with the button still down. If the capture outlived its window, the next move
    // would not reach b.
    window_destroy(a);
    g_seen.clear();
    inject_mouse_move_at(b, 7, 7);
    run_until_idle();
    EXPECT_EQ(count(Msg::MouseMove, b), 1);
    // The button has been held since the press in a; letting it go keeps the state from reaching
    // the next test.
    inject_button_at(b, 7, 7, kButtonLeft, false);
    run_until_idle();
}

TEST_F(WinSystem, ClicksOnTheScrollBarsBecomeScrollRequests) {
    // Client 200x150; vertical bar at x 200..215: arrows at y 0..15 and
    // 134..149, track between; horizontal bar at y 150..165.
    Window w = make("rec", kStyleVisible | kStyleVScroll | kStyleHScroll, 0, 0, 216, 166);
    // The flags say which fields are taken: here the range 0 to 800, the page of 100 and the
    // position 0. Later calls pass kScrollSetPosition alone, so the zeros in their other fields
    // leave range and page as they are.
    scroll_info_set(w, kBarVertical, ScrollInfo{0, 800, 100, 0}, kScrollSetRange | kScrollSetPage | kScrollSetPosition,
                    false);
    scroll_info_set(w, kBarHorizontal, ScrollInfo{0, 800, 100, 0},
                    kScrollSetRange | kScrollSetPage | kScrollSetPosition, false);
    run_until_idle();
    // Returns the code and position of each request, then empties the whole record. Anything to be
    // counted from the same actions has to be counted before this call.
    auto requests = [](Msg code) {
        std::vector<std::pair<int64_t, int64_t>> out;
        for (const Message& m : g_seen)
            if (m.code == code) out.emplace_back(m.p1, m.p2);
        g_seen.clear();
        return out;
    };
    auto press = [&](int x, int y) {
        inject_button_at(w, x, y, kButtonLeft, true);
        inject_button_at(w, x, y, kButtonLeft, false);
        run_until_idle();
    };
    using R = std::vector<std::pair<int64_t, int64_t>>;
    g_seen.clear();
    press(205, 5);
    press(205, 140);
    press(205, 100);  // track below the thumb
    // Each press gives its request followed by kScrollEnd. The position stays 0 throughout because
    // a request moves nothing by itself; the window's owner has to set the new position.
    EXPECT_EQ(requests(Msg::VScroll), (R{{kScrollLineUp, 0}, {kScrollEnd, 0}, {kScrollLineDown, 0}, {kScrollEnd, 0},
                                         {kScrollPageDown, 0}, {kScrollEnd, 0}}));
    EXPECT_EQ(count(Msg::ButtonDown, w), 0);  // the bar takes the press
    // Position 700 is almost the last one, which puts the thumb near the bottom of the track and y
    // 50 above it.
    scroll_info_set(w, kBarVertical, ScrollInfo{0, 0, 0, 700}, kScrollSetPosition, false);
    press(205, 50);  // track above the thumb
    EXPECT_EQ(requests(Msg::VScroll), (R{{kScrollPageUp, 700}, {kScrollEnd, 700}}));
    // This hits the arrow at the right end of the horizontal bar. Both bars use the same request
    // codes, so right is reported as line down.
    press(190, 155);
    EXPECT_EQ(requests(Msg::HScroll), (R{{kScrollLineDown, 0}, {kScrollEnd, 0}}));

    // Dragging the thumb (at y 16..29 for position 0) tracks the position
    // under it, clamped to maximum - page + 1, and ends with it.
    scroll_info_set(w, kBarVertical, ScrollInfo{0, 0, 0, 0}, kScrollSetPosition, false);
    g_seen.clear();
    inject_button_at(w, 205, 20, kButtonLeft, true);
    // The track from y 16 to 133 is 118 pixels long and the thumb 14, leaving 104 to travel over
    // positions 0 to 701. Moving by 52 is half of that, about 350; the tolerance allows for
    // rounding to pixels.
    inject_mouse_move_at(w, 205, 20 + 52);
    // Far outside the window, yet the drag goes on and stops at the last position, 800 - 100 + 1 =
    // 701.
    inject_mouse_move_at(w, 300, 500);
    inject_button_at(w, 300, 500, kButtonLeft, false);
    run_until_idle();
    // The bar keeps the moves of a drag to itself. Counted before requests() empties the record.
    EXPECT_EQ(count(Msg::MouseMove, w), 0);
    const R drag = requests(Msg::VScroll);
    ASSERT_EQ(drag.size(), 4u);
    EXPECT_EQ(drag[0].first, kScrollThumbTrack);
    EXPECT_NEAR(static_cast<double>(drag[0].second), 350.0, 3.0);
    EXPECT_EQ(drag[1], (std::pair<int64_t, int64_t>{kScrollThumbTrack, 701}));
    EXPECT_EQ(drag[2], (std::pair<int64_t, int64_t>{kScrollThumbPosition, 701}));
    EXPECT_EQ(drag[3].first, kScrollEnd);

    // Disabled arrows ask for nothing; clicks in the client area stay clicks.
    scroll_arrows_enable(w, kBarVertical, false);
    press(205, 5);
    // Only the end of the press is reported, with no line request before it.
    EXPECT_EQ(requests(Msg::VScroll), (R{{kScrollEnd, 0}}));
    press(50, 50);
    // Counted before the last check, whose call to requests() empties the record.
    EXPECT_EQ(count(Msg::ButtonDown, w), 1);
    EXPECT_TRUE(requests(Msg::VScroll).empty());
}

}  // namespace
