#pragma once
// Inside the window-system layer: the display backend interface and the
// entry points through which a backend delivers input. Not for toolkit code.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win_system.h"

namespace plat::detail {

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* name() const = 0;
    virtual void screen_size(int& width, int& height) = 0;
    virtual void pointer_get(int& x, int& y) = 0;
    virtual void pointer_warp(int x, int y) = 0;
    // The pointer moved by input the layer was given.
    virtual void pointer_moved(int x, int y) = 0;
    virtual int mouse_buttons() = 0;

    virtual void toplevel_created(Window) {}
    virtual void toplevel_destroyed(Window) {}
    virtual void toplevel_shown(Window, bool) {}
    virtual void toplevel_geometry(Window) {}
    virtual void toplevel_title(Window) {}
    virtual void toplevel_raise(Window) {}
    // Shows the pixels of a top-level window.
    virtual void present(Window) {}
    // Descriptor to wait on besides the queue, -1 for none.
    virtual int event_fd() { return -1; }
    // Turns waiting display events into input, without blocking.
    virtual void pump() {}
};

std::unique_ptr<Backend> make_headless_backend();
std::unique_ptr<Backend> make_x11_backend(const char* display_name);
// The X window of a top-level window, 0 when the backend is not X11.
uint64_t x11_native_id(Backend& backend, Window window);

Backend& backend();
// True while the display of the top-level window's pixels is held back.
bool present_held(Window window);
void headless_set(int buttons, int screen_w, int screen_h);

// Input, as a backend or the test injection delivers it. Positions are
// screen positions, or positions in a top-level window's outer rectangle
// for the *_in forms.
void input_mouse_move(int sx, int sy, uint32_t modifiers);
// The pointer left every top-level window of the display.
void input_pointer_left();
void input_button(int sx, int sy, MouseButton button, bool down, uint32_t modifiers);
void input_wheel(int sx, int sy, int delta, uint32_t modifiers);
void input_key(Key key, int character, bool down, uint32_t modifiers);
void input_char(int character);
bool input_drop(Window window, std::vector<std::string> names);
bool input_close(Window window);
bool input_resize(Window window, int width, int height);
// The display moved a top-level window (no Size message).
void input_moved(Window window, int x, int y);
// Focus came to a top-level window from the display.
void input_focus(Window window);

}  // namespace plat::detail
