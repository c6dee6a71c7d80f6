/*
 * Turns the platform's message queue into event codes and into the button, key and wheel state
 * that interactive loops read. gr_wait_event takes one message at a time, notes the mouse data of
 * drawing areas in file-level variables, dispatches the message and returns when its mode is
 * satisfied. The button and wheel readers answer from those variables, so a loop that polls them
 * has to keep processing messages. The pointer functions ask the platform instead and convert
 * between its rows, which grow downward, and y, which grows upward.
 */
#include "toolkit/w_gr_events.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/script_queue.h"
#include "platform/sys_threads.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/w_gr_lib.h"

namespace {

int g_key_state = 0;
int g_wheel_steps = 0;
int g_pointer_x = -1;
int g_pointer_y = -1;
// Negative until mouse_buttons asks the platform for the first time; the count is then kept.
int g_mouse_buttons = -1;
int g_presses = 0;  // state bits of the buttons pressed, until taken

int pressed_bit(int64_t button) {
    switch (button) {
        case plat::kButtonLeft: return plat::kStateLeft;
        case plat::kButtonRight: return plat::kStateRight;
        default: return plat::kStateMiddle;
    }
}

bool is_mouse(plat::Msg code) {
    switch (code) {
        case plat::Msg::MouseMove:
        case plat::Msg::ButtonDown:
        case plat::Msg::ButtonUp:
        case plat::Msg::ButtonDouble:
        case plat::Msg::Wheel:
            return true;
        default:
            return false;
    }
}

int key_code(int64_t key) {
    switch (key) {
        case plat::kKeyReturn: return kEventReturn;
        case plat::kKeyEscape: return kEventEscape;
        case plat::kKeyLeft: return kEventLeft;
        case plat::kKeyRight: return kEventRight;
        case plat::kKeyDown: return kEventDown;
        case plat::kKeyUp: return kEventUp;
        case plat::kKeyInsert: return kEventInsert;
        case plat::kKeyDelete: return kEventDelete;
        default: return 0;
    }
}

// The blocking wait of the toolkit's loops: headless it plays the scripted
// input of the tests and never hangs when that runs out. With nothing
// scripted another thread may still post, so the headless wait first gives
// it a bounded time, once: a loop that already ran out of steps is given
// its ways out at once.
void take(plat::Message& m) {
    if (plat::script_steps_left() == 0 && !plat::backend_is_x11() && !plat::job_wait_active() &&
        !plat::script_ran_out_outside_modal()) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The peek leaves the message queued, so wait_message below still gets it.
        while (!plat::message_peek(m, false) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!plat::wait_message(m)) std::exit(0);
}

void dispatch(plat::Message& m) {
    plat::message_translate(m);
    plat::message_dispatch(m);
}

int mouse_buttons() {
    if (g_mouse_buttons < 0) g_mouse_buttons = plat::mouse_button_count();
    return g_mouse_buttons;
}

}  // namespace

int gr_wait_event(int mode) {
    g_wheel_steps = 0;
    int r = 0;
    bool mouse_seen = false;
    for (;;) {
        // A code set by the message before is returned here, ahead of the next take, which could
        // block.
        if (r > 0) return r;
        plat::Message peek;
        const bool waiting = plat::message_peek(peek, false);
        // Mode 1 does not stop at the first mouse message but empties the queue, so a burst of
        // moves is handled in one call.
        if (mode == 1 && !waiting && mouse_seen) break;
        if (mode == 2 && !waiting) break;
        plat::Message m;
        take(m);
        if (is_mouse(m.code)) {
            if (gr_is_graph_area(m.window)) {
                // A double click leaves the key state alone, but it still counts as a press below.
                if (m.code != plat::Msg::ButtonDouble) g_key_state = static_cast<int>(m.keys);
                // One step is 120 units: -240 gives -2, and less than a full step gives 0.
                if (m.code == plat::Msg::Wheel) g_wheel_steps = static_cast<int>(m.p1 / 120);
                if (m.code == plat::Msg::ButtonDown || m.code == plat::Msg::ButtonDouble) g_presses |= pressed_bit(m.p1);
            }
            mouse_seen = true;
            dispatch(m);
        } else if (m.code == plat::Msg::KeyDown) {
            // A key with a code of its own is returned without dispatch, so no window sees it. Any
            // other key goes on to its window and ends the wait with kEventNone in every mode.
            if (const int code = key_code(m.p1)) return code;
            dispatch(m);
            return kEventNone;
        } else {
            dispatch(m);
            if (m.code == plat::Msg::Char) {
                r = static_cast<int>(m.p1);
            } else if ((m.code == plat::Msg::Paint || m.code == plat::Msg::Size) && m.window &&
                       m.window == DrawAreaGet() && gr_is_graph_area(m.window)) {
                // The flag is used up by one Paint, which is then not reported as an expose; a
                // Size message is reported regardless.
                if (m.code == plat::Msg::Paint && gr_skip_next_paint()) {
                    gr_skip_next_paint_set(0);
                } else {
                    gr_update_geometry(&g_draw_geometry);
                    r = kEventExpose;
                }
            }
        }
        if (mode == 3) break;
    }
    return r > 0 ? r : kEventNone;
}

int gr_next_event() { return gr_wait_event(1); }

void gr_wait_key() {
    for (;;) {
        plat::Message peek;
        if (!plat::message_peek(peek, false) || peek.code == plat::Msg::Char) return;
        plat::Message m;
        take(m);
        dispatch(m);
    }
}

void gr_pointer_refresh() {
    int sx = 0, sy = 0;
    plat::pointer_get(sx, sy);
    const plat::Window area = DrawAreaGet();
    const plat::WinRect wr = plat::window_rect(area);
    const plat::WinRect cr = plat::client_rect(area);
    int x = sx - wr.x;
    // With a client height of 400, a pointer 100 rows below the window's top has y 300.
    int y = cr.height - (sy - wr.y);
    // The edges themselves count as inside. When either coordinate is outside, both become -1.
    if (!plat::window_valid(area) || x < 0 || x > cr.width || y < 0 || y > cr.height) {
        x = -1;
        y = -1;
    }
    g_pointer_x = x;
    g_pointer_y = y;
}

int gr_pointer_x() {
    gr_pointer_refresh();
    return g_pointer_x;
}

int gr_pointer_y() {
    gr_pointer_refresh();
    return g_pointer_y;
}

int gr_button1_down() { return (g_key_state & plat::kStateLeft) ? 1 : 0; }
int gr_button3_down() { return (g_key_state & plat::kStateRight) ? 1 : 0; }
int gr_button2_down() {
    // With fewer than three buttons, left together with Control or Shift stands for the middle
    // one; gr_button1_down is then true as well.
    if (mouse_buttons() >= 3) return (g_key_state & plat::kStateMiddle) ? 1 : 0;
    return ((g_key_state & plat::kStateLeft) && (g_key_state & (plat::kStateControl | plat::kStateShift))) ? 1 : 0;
}

int gr_take_button_presses(int mask) {
    const int taken = g_presses & mask;
    g_presses &= ~mask;
    return taken;
}

int gr_wheel_delta() {
    const int steps = g_wheel_steps;
    g_wheel_steps = 0;
    return steps;
}

void gr_wait_button1_up() {
    // At least one event is processed first, because g_key_state may be older than the press that
    // the caller is waiting on.
    do gr_next_event();
    while (gr_button1_down());
}
void gr_wait_button2_up() {
    do gr_next_event();
    while (gr_button2_down());
}
void gr_wait_button3_up() {
    do gr_next_event();
    while (gr_button3_down());
}

void gr_repost_pointer() {
    const plat::Window area = DrawAreaGet();
    if (!plat::window_valid(area)) return;
    int x = 0, y = 0;
    plat::pointer_get(x, y);
    plat::screen_to_client(area, x, y);
    plat::Message m;
    m.code = plat::Msg::MouseMove;
    m.x = x;
    m.y = y;
    m.keys = static_cast<uint32_t>(g_key_state);
    plat::post(area, m);
}

void gr_warp_pointer(int x, int y) {
    const plat::Window area = DrawAreaGet();
    if (!plat::window_valid(area)) return;
    // The reverse of gr_pointer_refresh: at height 400, y 300 becomes row 100.
    int cx = x, cy = plat::client_rect(area).height - y;
    plat::client_to_screen(area, cx, cy);
    plat::pointer_warp(cx, cy);
}

void gr_warp_pointer_to_rect(const GrRect* rect) {
    if (rect) gr_warp_pointer(rect->x + rect->w / 2, rect->y + rect->h / 2);
}

void gr_pointer_into_rect(const GrRect* rect) {
    // A null rect skips only the move. The waits below still run, and they process nothing for a
    // button that is already up.
    if (rect) {
        const int x = gr_pointer_x(), y = gr_pointer_y();
        if (x < rect->x || x > rect->x + rect->w || y < rect->y || y > rect->y + rect->h) gr_warp_pointer_to_rect(rect);
    }
    while (gr_button1_down()) gr_next_event();
    while (gr_button2_down()) gr_next_event();
    while (gr_button3_down()) gr_next_event();
}

// The window argument is not used; the message goes to the top-level window.
void gr_post_key(plat::Window, const char* text) {
    if (!text || !*text) return;
    plat::Message m;
    m.code = plat::Msg::Char;
    // Through unsigned char a character above 127 stays positive, and gr_wait_event reports
    // positive codes only.
    m.p1 = static_cast<unsigned char>(text[0]);
    if (const plat::Window top = ToplevelGet()) plat::post(top, m);
}

int gr_is_graph_area(plat::Window window) {
    return plat::window_valid(window) && plat::window_class_name(window) == "GraphArea" ? 1 : 0;
}

int gr_key_state() { return g_key_state; }
