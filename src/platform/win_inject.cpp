// Scripted input and the idle loop for tests.
#include "platform/win_inject.h"

#include "platform/win_backend.h"

namespace plat {

void inject_mouse_move(int sx, int sy, uint32_t modifiers) { detail::input_mouse_move(sx, sy, modifiers); }
void inject_button(int sx, int sy, MouseButton button, bool down, uint32_t modifiers) {
    detail::input_button(sx, sy, button, down, modifiers);
}
void inject_wheel(int sx, int sy, int delta, uint32_t modifiers) { detail::input_wheel(sx, sy, delta, modifiers); }

// The window supplies the origin and nothing more. The event is then routed by its screen
// position, so a window lying on top at that point, or one holding the pointer, receives it
// instead.
void inject_mouse_move_at(Window window, int x, int y, uint32_t modifiers) {
    client_to_screen(window, x, y);
    inject_mouse_move(x, y, modifiers);
}
void inject_button_at(Window window, int x, int y, MouseButton button, bool down, uint32_t modifiers) {
    client_to_screen(window, x, y);
    inject_button(x, y, button, down, modifiers);
}
void inject_wheel_at(Window window, int x, int y, int delta, uint32_t modifiers) {
    client_to_screen(window, x, y);
    inject_wheel(x, y, delta, modifiers);
}

void inject_key(Key key, int character, bool down, uint32_t modifiers) {
    detail::input_key(key, character, down, modifiers);
}
// Both halves are queued before either is dispatched; the Char that belongs to the key is made
// later, by message_translate.
void inject_key_press(Key key, int character, uint32_t modifiers) {
    detail::input_key(key, character, true, modifiers);
    detail::input_key(key, character, false, modifiers);
}
void inject_char(int character) { detail::input_char(character); }

bool inject_drop_files(Window window, const std::vector<std::string>& names) {
    return detail::input_drop(window, names);
}
bool inject_close(Window window) { return detail::input_close(window); }
bool inject_resize(Window window, int width, int height) { return detail::input_resize(window, width, height); }

// message_peek hands out posted messages first and pending paints after them. When neither is left
// it calls present_all, so a return of true follows a presentation of the windows.
bool run_until_idle() {
    Message m;
    while (message_peek(m, true)) {
        if (m.code == Msg::Quit) return false;
        // Done before the dispatch, so the Char is already at the front of the queue when the
        // key's handler runs, ahead of a KeyUp waiting there.
        message_translate(m);
        message_dispatch(m);
    }
    return true;
}

uint64_t native_window_id(Window window) { return detail::x11_native_id(detail::backend(), window); }

void headless_mouse_buttons_set(int count) { detail::headless_set(count, -1, -1); }
void headless_screen_size_set(int width, int height) { detail::headless_set(-1, width, height); }

}  // namespace plat
