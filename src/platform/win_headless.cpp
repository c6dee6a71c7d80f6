// Headless display: no screen, a pointer that only moves when told, and a
// screen of 1280 x 1024 pixels.
#include <algorithm>

#include "platform/win_backend.h"

namespace plat::detail {
namespace {

struct HeadlessSettings {
    int buttons = 3;
    int screen_w = 1280;
    int screen_h = 1024;
};

// Kept outside the backend object, so values given to headless_set before a backend is made, or
// before it is replaced by another headless one, still apply.
HeadlessSettings& settings() {
    static HeadlessSettings s;
    return s;
}

class Headless final : public Backend {
public:
    const char* name() const override { return "headless"; }
    void screen_size(int& width, int& height) override {
        width = settings().screen_w;
        height = settings().screen_h;
    }
    void pointer_get(int& x, int& y) override {
        x = x_;
        y = y_;
    }
    void pointer_warp(int x, int y) override { pointer_moved(x, y); }
    void pointer_moved(int x, int y) override {
        // Keeps the pointer on the screen: with a width of 1280, x = 2000 becomes 1279. The upper
        // bound is at least 0, because headless_set takes no size below 1.
        x_ = std::clamp(x, 0, settings().screen_w - 1);
        y_ = std::clamp(y, 0, settings().screen_h - 1);
    }
    int mouse_buttons() override { return settings().buttons; }

private:
    int x_ = 0;
    int y_ = 0;
};

}  // namespace

std::unique_ptr<Backend> make_headless_backend() { return std::make_unique<Headless>(); }

// An out-of-range value leaves its setting alone, so a caller passes -1 for what should stay.
void headless_set(int buttons, int screen_w, int screen_h) {
    if (buttons >= 0) settings().buttons = buttons;
    if (screen_w > 0) settings().screen_w = screen_w;
    if (screen_h > 0) settings().screen_h = screen_h;
}

}  // namespace plat::detail
