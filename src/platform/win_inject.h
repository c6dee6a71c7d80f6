#pragma once
// Scripted input for tests: events enter the layer as input from the
// display would (routed to the window under the pointer or with the focus,
// queued on its thread), and the loop can be run until it is idle.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/surface.h"
#include "platform/win_system.h"

namespace plat {

// Pointer input at a screen position; the layer keeps the button state, the
// modifiers (kStateShift, kStateControl) come with each event.
void inject_mouse_move(int screen_x, int screen_y, uint32_t modifiers = 0);
void inject_button(int screen_x, int screen_y, MouseButton button, bool down, uint32_t modifiers = 0);
// Wheel delta in units of 120 a notch; goes to the focus window.
void inject_wheel(int screen_x, int screen_y, int delta, uint32_t modifiers = 0);
// The same at a client position of a window.
void inject_mouse_move_at(Window window, int x, int y, uint32_t modifiers = 0);
void inject_button_at(Window window, int x, int y, MouseButton button, bool down, uint32_t modifiers = 0);
void inject_wheel_at(Window window, int x, int y, int delta, uint32_t modifiers = 0);

// Key input to the focus window (else the foreground window). character is
// what the key types (0 none); kKeyReturn types 13, kKeyEscape 27,
// kKeyBackspace 8 and kKeyTab 9 when character is 0.
void inject_key(Key key, int character, bool down, uint32_t modifiers = 0);
// Down and up.
void inject_key_press(Key key, int character = 0, uint32_t modifiers = 0);
void inject_char(int character);

// Drops the names on the window (or the nearest ancestor that accepts
// files); false when none accepts them.
bool inject_drop_files(Window window, const std::vector<std::string>& names);
// The user closes a top-level window (Msg::Close is queued).
bool inject_close(Window window);
// The user resizes a top-level window to an outer size.
bool inject_resize(Window window, int width, int height);

// Dispatches queued messages and pending paints until there are none; false
// when the quit message was met (it is taken out of the queue).
bool run_until_idle();

// The display's own id of a top-level window (the X window), 0 headless.
uint64_t native_window_id(Window window);

// Headless display settings.
void headless_mouse_buttons_set(int count);
void headless_screen_size_set(int width, int height);

}  // namespace plat
