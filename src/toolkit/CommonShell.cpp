/*
 * Turns the window messages of the drawing area into calls of the callbacks held in its
 * ShellRecord. The window procedure finds the record in window word 0, tests it and the flags
 * expose_off and input_off, and passes on painting, mouse and scroll events. Scroll messages first
 * move the bar through ScrollBarSet and then tell the callback. The small functions at the end set
 * those flags and the bars of the drawing child.
 */
#include "toolkit/CommonShell.h"

#include "platform/ctl_tree.h"
#include "platform/win_system.h"
#include "toolkit/WShell.h"

namespace {

constexpr int kButtonMask = 0x13;

int button_bit(int64_t button) {
    switch (button) {
        case plat::kButtonLeft: return 0x1;
        case plat::kButtonRight: return 0x2;
        default: return 0x10;
    }
}

// Computes the new position from the bar's current state and the action in p1: line steps move by
// 1, page steps by one page, and thumb actions take the absolute position in p2. Without a
// callback the bar does not move.
void scroll(ShellRecord* rec, plat::Window win, plat::ScrollBar bar, const plat::Message& m) {
    const plat::ScrollInfo si = plat::scroll_info(win, bar);
    const ShellScrollCallback cb = bar == plat::kBarHorizontal ? rec->hscroll_callback : rec->vscroll_callback;
    if (!cb) return;
    int pos = si.position;
    switch (m.p1) {
        case plat::kScrollLineUp: pos -= 1; break;
        case plat::kScrollLineDown: pos += 1; break;
        case plat::kScrollPageUp: pos -= si.page; break;
        case plat::kScrollPageDown: pos += si.page; break;
        case plat::kScrollThumbPosition:
        case plat::kScrollThumbTrack: pos = static_cast<int>(m.p2); break;
        default: return;
    }
    // The last page must stay full: with range 0 to 100 and page 10, a page down from 85 gives 95,
    // which is brought back to 90.
    if (pos < si.minimum) pos = si.minimum;
    if (pos + si.page > si.maximum) pos = si.maximum - si.page;
    // Zeros for page and range leave those settings alone; only the position changes.
    ScrollBarSet(rec, bar, pos, 0, 0, 0);
    cb(rec, pos);
}

// A click reported by a tree control inside the drawing area reaches the
// button callback as a click of the area would: the position in the area's
// client coordinates, the press or release bit added to the state word.
void tree_click(ShellRecord* rec, plat::Window win, const plat::TreeNotify& n) {
    if (!rec || rec->input_off || !rec->button_callback) return;
    int x = n.x, y = n.y;
    plat::client_to_screen(n.control, x, y);
    plat::screen_to_client(win, x, y);
    // With keys 0, a left press becomes 0x1, so the callback gets 0x401 as state and 0x1 as
    // button; the release gives 0x801 and 0.
    const int keys = static_cast<int>(n.keys) | button_bit(n.button);
    if (n.released)
        rec->button_callback(rec, 0, x, y, keys | kButtonReleaseBit, 0, 0);
    else
        rec->button_callback(rec, n.double_click ? 1 : 0, x, y, keys | kButtonPressBit, keys & kButtonMask, 0);
}

}  // namespace

int64_t GraphAreaProc(plat::Window win, plat::Message& m) {
    ShellRecord* rec = static_cast<ShellRecord*>(plat::window_word(win, 0));
    // Control notifications carry a code of the controls, outside the
    // window system's own messages.
    if (m.code == plat::kMsgNotify) {
        const auto* n = static_cast<const plat::CtlNotify*>(m.ptr);
        if (!n || n->code != plat::kCtlTreeClick) return plat::default_proc(win, m);
        tree_click(rec, win, *static_cast<const plat::TreeNotify*>(n));
        return 0;
    }
    switch (m.code) {
        case plat::Msg::Create:
            return 0;
        case plat::Msg::Paint:
            if (!rec) {
                plat::validate(win);
                return 0;
            }
            if (!rec->expose_off && rec->expose_callback) {
                plat::paint_begin(win);
                rec->expose_callback(win, rec, nullptr);
                plat::paint_end(win);
                return 0;
            }
            return plat::default_proc(win, m);
        case plat::Msg::ButtonDown:
            if (!rec || rec->input_off || !rec->button_callback) return plat::default_proc(win, m);
            rec->button_callback(rec, 0, m.x, m.y, static_cast<int>(m.keys) | kButtonPressBit,
                                 static_cast<int>(m.keys) & kButtonMask, 0);
            return 0;
        case plat::Msg::ButtonUp:
            if (!rec || rec->input_off || !rec->button_callback) return plat::default_proc(win, m);
            // The released button comes from p1 and is added to the state word, so the callback
            // can tell which one went up even if keys no longer holds it.
            rec->button_callback(rec, 0, m.x, m.y,
                                 static_cast<int>(m.keys) | button_bit(m.p1) | kButtonReleaseBit, 0, 0);
            return 0;
        case plat::Msg::MouseMove:
            if (!rec || rec->input_off || !rec->motion_callback) return plat::default_proc(win, m);
            rec->motion_callback(rec, m.x, m.y, static_cast<int>(m.keys));
            return 0;
        case plat::Msg::Wheel:
            if (!rec || rec->input_off || !rec->button_callback) return 0;
            // A p1 of 240 gives 2 steps and -120 gives -1; the division drops the fraction, so 60
            // gives 0 and the callback still runs.
            rec->button_callback(rec, 0, m.x, m.y, static_cast<int>(m.keys) | kWheelBit, 0,
                                 static_cast<int>(m.p1 / 120));
            return 0;
        case plat::Msg::HScroll:
            if (rec) scroll(rec, win, plat::kBarHorizontal, m);
            return 0;
        case plat::Msg::VScroll:
            if (rec) scroll(rec, win, plat::kBarVertical, m);
            return 0;
        default:
            return plat::default_proc(win, m);
    }
}

// These switches are plain flags, not counters: one enable undoes several disables.
void ShellExposeDisable(ShellRecord* record) {
    if (record) record->expose_off = 1;
}
void ShellExposeEnable(ShellRecord* record) {
    if (record) record->expose_off = 0;
}
// Stops clicks, motion, wheel and tree clicks; scroll messages still get through.
void ShellInputDisable(ShellRecord* record) {
    if (record) record->input_off = 1;
}
void ShellInputEnable(ShellRecord* record) {
    if (record) record->input_off = 0;
}

void ScrollBarSet(ShellRecord* record, int bar, int position, int page, int minimum, int maximum) {
    if (!record || (bar != 0 && bar != 1)) return;
    plat::ScrollInfo si;
    si.position = position;
    si.page = page;
    si.minimum = minimum;
    si.maximum = maximum;
    uint32_t what = plat::kScrollSetPosition;
    if (page != 0) what |= plat::kScrollSetPage;
    if (minimum != maximum) what |= plat::kScrollSetRange;
    plat::scroll_info_set(record->drawing_child, static_cast<plat::ScrollBar>(bar), si, what, true);
}

// The bits combine, so 3 means both bars; a bar whose bit is clear keeps its state. ScrollBarSet,
// by contrast, takes a bar index of 0 or 1.
void ScrollBarsEnable(ShellRecord* record, int bits) {
    if (!record) return;
    if (bits & 1) plat::scroll_arrows_enable(record->drawing_child, plat::kBarHorizontal, true);
    if (bits & 2) plat::scroll_arrows_enable(record->drawing_child, plat::kBarVertical, true);
}

void ScrollBarsDisable(ShellRecord* record, int bits) {
    if (!record) return;
    if (bits & 1) plat::scroll_arrows_enable(record->drawing_child, plat::kBarHorizontal, false);
    if (bits & 2) plat::scroll_arrows_enable(record->drawing_child, plat::kBarVertical, false);
}
