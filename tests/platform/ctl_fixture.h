/*
 * Turns the messages that controls send to their parent into a list of Event values, and supplies
 * helpers that inject input. A control's message arrives in the static proc, which finds the
 * active Host through current(), records the event, runs the test's handler and returns the
 * answer. Because current() holds one pointer, one Host may be alive at a time. The click, key and
 * type helpers run the message loop before returning, so their effects can be checked directly
 * afterwards.
 */
#pragma once
// A top-level host window for control tests: it records the commands and
// notifications its controls send, and can refuse list changes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ctl_base.h"
#include "platform/ctl_listview.h"
#include "platform/ctl_tree.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"

namespace ctl_test {

// Values are copied out of the message, so an event can still be read after the sender's record is
// gone. The control handle may be stale by then if the window was destroyed.
struct Event {
    plat::Msg msg = plat::Msg::None;
    int id = 0;
    int code = 0;
    plat::Window control = nullptr;
    int item = -1;  // list notifications
    uint32_t old_state = 0;
    uint32_t new_state = 0;
    plat::TreeItem tree_item = nullptr;
    plat::TreeNotify tree;  // tree notifications: the whole record
};

class Host {
public:
    Host(int width = 500, int height = 400) {
        // Set before the window is created, since proc can already be called during window_create.
        current() = this;
        // The class stays registered after a Host is destroyed, so later hosts in the same process
        // reuse it.
        if (!plat::class_registered("CtlTestHost")) {
            plat::WindowClass wc;
            wc.name = "CtlTestHost";
            wc.proc = &Host::proc;
            wc.has_background = true;
            wc.background = plat::kColourButtonFace;
            plat::class_register(wc);
        }
        plat::CreateParams p;
        p.class_name = "CtlTestHost";
        p.title = "host";
        p.style = plat::kStyleVisible;
        p.x = 100;
        p.y = 100;
        p.width = width;
        p.height = height;
        window = plat::window_create(p);
        plat::run_until_idle();
    }
    ~Host() {
        // A test may already have destroyed the window. The pointer in current() is cleared
        // afterwards, so messages sent during destruction still find a live Host.
        if (plat::window_valid(window)) plat::window_destroy(window);
        current() = nullptr;
    }
    // A copy would destroy the same window a second time, and current() would still name the first
    // object.
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    plat::Window window = nullptr;
    std::vector<Event> events;
    // Answer to kCtlListChanging (non-zero refuses).
    std::function<int64_t(const plat::ListNotify&)> list_changing;
    std::function<void(const Event&)> on_event;

    std::vector<Event> take() {
        std::vector<Event> out;
        out.swap(events);
        return out;
    }
    std::vector<int> codes() const {
        std::vector<int> c;
        for (const Event& e : events) c.push_back(e.code);
        return c;
    }

    // Takes a control's create function, such as button_create, and fills in the parameters.
    // EXPECT is used because ASSERT cannot appear in a function that returns a value; a failed
    // creation is reported and null is returned.
    plat::Window make(plat::Window (*create)(const plat::CtlParams&), int x, int y, int w, int h, int id,
                      uint32_t style = 0, std::string_view text = {}) {
        plat::CtlParams p;
        p.parent = window;
        p.x = x;
        p.y = y;
        p.width = w;
        p.height = h;
        p.id = id;
        p.style = style;
        p.text = text;
        plat::Window c = create(p);
        EXPECT_NE(c, nullptr);
        plat::run_until_idle();
        return c;
    }

private:
    // A static inside a function gives the header one shared pointer without a separate definition
    // in a source file.
    static Host*& current() {
        static Host* h = nullptr;
        return h;
    }
    static int64_t proc(plat::Window w, plat::Message& m) {
        Host* h = current();
        if (h && (m.code == plat::Msg::Command || m.code == plat::kMsgNotify)) {
            Event e;
            e.msg = m.code;
            e.id = static_cast<int>(m.p1);
            e.code = static_cast<int>(m.p2);
            e.control = m.control;
            int64_t answer = 0;
            if (m.code == plat::kMsgNotify && m.ptr) {
                auto* n = static_cast<plat::CtlNotify*>(m.ptr);
                e.code = n->code;
                // The code range decides which record type the pointer is cast to, so a new
                // notification code must fall in the range that matches its record.
                if (n->code >= plat::kCtlListChanging && n->code <= plat::kCtlListClick) {
                    auto* ln = static_cast<plat::ListNotify*>(n);
                    e.item = ln->item;
                    e.old_state = ln->old_state;
                    e.new_state = ln->new_state;
                    if (n->code == plat::kCtlListChanging && h->list_changing) answer = h->list_changing(*ln);
                } else if (n->code >= plat::kCtlTreeSelChanged) {
                    e.tree_item = static_cast<plat::TreeNotify*>(n)->item;
                    e.tree = *static_cast<plat::TreeNotify*>(n);
                }
            }
            // The event is stored before the handler runs, and the handler receives the local
            // copy. It may therefore call take or destroy the control without invalidating its
            // argument.
            h->events.push_back(e);
            if (h->on_event) h->on_event(e);
            return answer;
        }
        return plat::default_proc(w, m);
    }
};

inline void click(plat::Window w, int x, int y, uint32_t mods = 0, plat::MouseButton b = plat::kButtonLeft) {
    plat::inject_button_at(w, x, y, b, true, mods);
    plat::inject_button_at(w, x, y, b, false, mods);
    plat::run_until_idle();
}

inline void key(plat::Key k, int ch = 0, uint32_t mods = 0) {
    plat::inject_key_press(k, ch, mods);
    plat::run_until_idle();
}

inline void type(std::string_view text) {
    // The cast keeps bytes above 127 from becoming negative character codes. The text is sent byte
    // by byte.
    for (char c : text) plat::inject_key_press(plat::kKeyCharacter, static_cast<unsigned char>(c));
    plat::run_until_idle();
}

}  // namespace ctl_test
