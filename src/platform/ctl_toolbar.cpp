// Toolbar and tooltip windows.
#include "platform/ctl_toolbar.h"

#include <algorithm>
#include <vector>

#include "platform/ctl_images.h"
#include "platform/ctl_internal.h"

namespace plat {
namespace ctl {
namespace {

// Draws rows of image buttons, tracks the pointer over them and sends the parent a command when
// one is clicked; a small second window type shows the tip text. Positions come from layout(),
// which painting and hit testing share, so what is drawn is what can be hit. The hot and pressed
// indexes drive both the button frames and the click logic. The toolbar creates and destroys its
// tip window, which lives under the top-level window rather than inside the toolbar.
constexpr uint32_t kTipColour = 0xFFFFE1;

class Tip final : public Ctl {
public:
    bool can_take_focus() const override { return false; }
    int64_t on(Message& m) override {
        if (m.code == Msg::MouseMove || m.code == Msg::ButtonDown) {
            // The tip only hides itself and is not destroyed, so the toolbar may still hold the
            // handle of a hidden tip; show_tip() replaces such a one.
            window_show(w, false);
            return 0;
        }
        if (m.code == Msg::KeyDown) return 0;
        return Ctl::on(m);
    }
    void paint(Painter& p, int width, int height) override {
        fill(p, 0, 0, width, height, kTipColour);
        frame_rect(p, 0, 0, width, height, kCtlColourText);
        draw_text_at(p, font_of(w), 3, 2, window_text(w), kCtlColourText);
    }
};

class Toolbar final : public Ctl {
public:
    std::vector<ToolbarButton> buttons;
    Surface strip;
    int image_w = kToolbarImageSize;
    int image_h = kToolbarImageSize;
    int button_w = 0;
    int button_h = 0;
    // Button under the pointer, or -1. Disabled buttons count too, since they can show a tip.
    int hot = -1;
    // Button on which the left button went down, or -1. It stays set when the pointer slides off,
    // so that sliding back shows it pushed again.
    int pressed = -1;
    Window tip = nullptr;
    std::string tip_text;

    bool can_take_focus() const override { return false; }

    // A size of 0 means derived from the image: 20 x 20 images give buttons of 27 x 26.
    int bw() const { return button_w > 0 ? button_w : image_w + 7; }
    int bh() const { return button_h > 0 ? button_h : image_h + 6; }

    // One rectangle per button, in the same order, so an index is valid for both lists.
    std::vector<WinRect> layout() const {
        std::vector<WinRect> r;
        r.reserve(buttons.size());
        int x = 0, y = 2;
        for (const ToolbarButton& b : buttons) {
            const int width = b.separator ? kToolbarSeparatorWidth : bw();
            r.push_back(WinRect{x, y, width, bh()});
            x += width;
            // The button with the wrap bit is still placed in the current row; the next one starts
            // a new row. With a height of 26 the rows begin at y 2 and 36.
            if (b.state & kToolStateWrap) {
                x = 0;
                y += bh() + 8;
            }
        }
        return r;
    }

    int at(int x, int y) const {
        const auto r = layout();
        // Separators take up room but are never hit, so they get no tip, hot frame or click.
        for (size_t i = 0; i < r.size(); ++i)
            if (r[i].contains(x, y) && !buttons[i].separator) return static_cast<int>(i);
        return -1;
    }

    void hide_tip() {
        tip_text.clear();
        if (tip && window_valid(tip)) {
            // The member is cleared before the window is destroyed, so a nested call during the
            // destruction finds no tip to destroy again.
            Window t = tip;
            tip = nullptr;
            window_destroy(t);
        }
        tip = nullptr;
    }

    void show_tip(int index, int x, int y) {
        if (!(style & kToolbarTooltips) || index < 0) {
            hide_tip();
            return;
        }
        const std::string& text = buttons[static_cast<size_t>(index)].text;
        if (text.empty()) {
            hide_tip();
            return;
        }
        // The same text already on screen stays where it is instead of being rebuilt at each
        // pointer move. A tip that hid itself fails the shown test and is made anew.
        if (tip && window_valid(tip) && window_shown(tip) && tip_text == text) return;
        hide_tip();
        // As a child of the top-level window the tip can reach beyond the toolbar's edges. A
        // toolbar that is itself top-level gets no tip.
        const Window top_window = window_toplevel(w);
        if (!top_window || top_window == w) return;
        const CellMetrics cm = cell_of(w);
        // Sized by the number of bytes times the cell width: 10 bytes at 8 pixels plus 8 make 88.
        const int width = static_cast<int>(text.size()) * cm.cell_width + 8;
        const int height = cm.cell_height + 5;
        int tx = x, ty = y + 20;
        // From toolbar to top-level coordinates by way of the screen, because the tip is placed in
        // the top-level window.
        client_to_screen(w, tx, ty);
        screen_to_client(top_window, tx, ty);
        const WinRect tc = client_rect(top_window);
        tx = std::clamp(tx, 0, std::max(0, tc.width - width));
        // No room below, so it moves above the pointer. With the pointer at 100 and height 18, ty
        // goes from 120 to 62, and the tip ends at 80, 20 above the pointer.
        if (ty + height > tc.height) ty = std::max(0, ty - 40 - height);
        CtlParams tp;
        tp.parent = top_window;
        tp.x = tx;
        tp.y = ty;
        tp.width = width;
        tp.height = height;
        tp.text = text;
        tp.window_style = 0;
        Window t = ctl_create(kCtlTip, tp);
        if (!t) return;
        // The size was computed from the toolbar's cells, so the tip must use the same font
        // metrics.
        window_font_metrics_set(t, window_font_metrics(w));
        window_raise(t);
        window_show(t, true);
        tip = t;
        tip_text = text;
    }

    // The tip is not a child of the toolbar, so it has to be removed explicitly when the toolbar
    // goes.
    void on_destroy() override { hide_tip(); }

    int64_t on(Message& m) override {
        switch (m.code) {
            case Msg::MouseMove: {
                const int i = at(m.x, m.y);
                if (i != hot) {
                    hot = i;
                    redraw();
                }
                // The left button is no longer down although no release arrived here, so it was
                // let go elsewhere; the press is dropped without a command.
                if (pressed >= 0 && !(m.keys & kStateLeft)) {
                    pressed = -1;
                    redraw();
                }
                // No tip appears while a button is held.
                if (pressed < 0) show_tip(i, m.x, m.y);
                return 0;
            }
            case Msg::MouseLeave:
                // The hot frame and the tip go with the pointer.
                if (hot != -1) {
                    hot = -1;
                    redraw();
                }
                hide_tip();
                return 0;
            case Msg::ButtonDown:
            case Msg::ButtonDouble: {
                hide_tip();
                if (m.p1 != kButtonLeft) return 0;
                const int i = at(m.x, m.y);
                // Disabled buttons cannot be pressed. A double click counts as a press too, so
                // fast repeated clicks each give a command.
                if (i >= 0 && (buttons[static_cast<size_t>(i)].state & kToolStateEnabled)) {
                    pressed = i;
                    redraw();
                }
                return 0;
            }
            case Msg::ButtonUp: {
                if (m.p1 != kButtonLeft || pressed < 0) return 0;
                const int i = at(m.x, m.y);
                const int was = pressed;
                // Reset before the command is sent, so the toolbar is already back at rest if the
                // parent's handler returns to it.
                pressed = -1;
                redraw();
                // Releasing elsewhere cancels the click, and so does a button disabled while it
                // was held.
                if (i == was && (buttons[static_cast<size_t>(i)].state & kToolStateEnabled)) {
                    Window parent = window_parent(w);
                    if (!parent) return 0;
                    Message c;
                    c.code = Msg::Command;
                    // The parent gets the button's own command number in p1, and the toolbar
                    // itself as the control.
                    c.p1 = buttons[static_cast<size_t>(i)].command;
                    c.p2 = kCtlClicked;
                    c.control = w;
                    // Comes last: the handler may destroy the toolbar, and no member is used after
                    // it.
                    message_send(parent, c);
                }
                return 0;
            }
            case Msg::KeyDown:
                return 0;
            default:
                return Ctl::on(m);
        }
    }

    void draw_image(Painter& p, int index, int x, int y, bool enabled) {
        const int sx = index * image_w;
        // An index whose image does not fit wholly in the strip draws nothing. Index 25 at width
        // 20 starts at x 500 and needs a strip at least 520 wide.
        if (index < 0 || sx + image_w > strip.width) return;
        for (int yy = 0; yy < image_h && yy < strip.height; ++yy)
            for (int xx = 0; xx < image_w; ++xx) {
                const uint32_t c = strip.get(sx + xx, yy);
                if (c == kBitmapKeyColour) continue;
                if (!enabled) {
                    // Weighted brightness from 0 to 255. A disabled image becomes a one-colour
                    // silhouette: pure red gives 76 and is drawn, white gives 255 and is left out.
                    const int lum = static_cast<int>(((c >> 16) & 0xFF) * 3 + ((c >> 8) & 0xFF) * 6 + (c & 0xFF)) / 10;
                    if (lum > 200) continue;
                    p.set_pixel(x + xx, y + yy, kCtlColourShadow);
                } else {
                    p.set_pixel(x + xx, y + yy, c);
                }
            }
    }

    void paint(Painter& p, int width, int height) override {
        fill(p, 0, 0, width, height, kCtlColourFace);
        const auto r = layout();
        const bool flat = (style & kToolbarFlat) != 0;
        for (size_t i = 0; i < r.size(); ++i) {
            const ToolbarButton& b = buttons[i];
            const WinRect& rc = r[i];
            const Box box{rc.x, rc.y, rc.right(), rc.bottom()};
            if (b.separator) {
                const int cx = rc.x + rc.width / 2 - 1;
                fill(p, cx, rc.y + 1, 1, rc.height - 2, kCtlColourShadow);
                fill(p, cx + 1, rc.y + 1, 1, rc.height - 2, kCtlColourLight);
                continue;
            }
            const bool enabled = (b.state & kToolStateEnabled) != 0;
            // A held button shows pushed while the pointer is over it.
            const bool down = static_cast<int>(i) == pressed && hot == pressed;
            // A flat toolbar frames a button only when it is held, or when it is hot and enabled;
            // otherwise the buttons have a raised frame at rest.
            if (down) ctl_draw_frame(p, box, flat ? CtlFrame::SunkenThin : CtlFrame::Pressed);
            else if (!flat) ctl_draw_frame(p, box, CtlFrame::Raised);
            else if (static_cast<int>(i) == hot && enabled) ctl_draw_frame(p, box, CtlFrame::RaisedThin);
            // The image moves one pixel right and down with the pushed frame. It is centred
            // otherwise: a 27 wide button puts a 20 wide image at 3.
            const int off = down ? 1 : 0;
            draw_image(p, b.image, rc.x + (rc.width - image_w) / 2 + off, rc.y + (rc.height - image_h) / 2 + off,
                       enabled);
        }
    }
};

Toolbar* toolbar_of(Window w) { return as<Toolbar>(w, kCtlToolbar); }

}  // namespace

std::shared_ptr<Ctl> make_toolbar() { return std::make_shared<Toolbar>(); }
std::shared_ptr<Ctl> make_tip() { return std::make_shared<Tip>(); }

}  // namespace ctl

using ctl::toolbar_of;

Window toolbar_create(const CtlParams& params) { return ctl_create(kCtlToolbar, params); }

void toolbar_images_set(Window toolbar, const Surface& strip, int image_width, int image_height) {
    if (auto* t = toolbar_of(toolbar)) {
        t->strip = strip;
        t->image_w = std::max(1, image_width);
        t->image_h = std::max(1, image_height);
        t->redraw();
    }
}

void toolbar_button_size_set(Window toolbar, int width, int height) {
    if (auto* t = toolbar_of(toolbar)) {
        // Zero or a negative size returns to the size derived from the images.
        t->button_w = std::max(0, width);
        t->button_h = std::max(0, height);
        t->redraw();
    }
}

void toolbar_button_size(Window toolbar, int& width, int& height) {
    width = height = 0;
    if (auto* t = toolbar_of(toolbar)) {
        width = t->bw();
        height = t->bh();
    }
}

bool toolbar_buttons_add(Window toolbar, std::span<const ToolbarButton> buttons) {
    auto* t = toolbar_of(toolbar);
    if (!t) return false;
    t->buttons.insert(t->buttons.end(), buttons.begin(), buttons.end());
    t->redraw();
    return true;
}

int toolbar_button_count(Window toolbar) {
    auto* t = toolbar_of(toolbar);
    return t ? static_cast<int>(t->buttons.size()) : 0;
}

bool toolbar_button(Window toolbar, int index, ToolbarButton& button) {
    auto* t = toolbar_of(toolbar);
    if (!t || index < 0 || index >= static_cast<int>(t->buttons.size())) return false;
    button = t->buttons[static_cast<size_t>(index)];
    return true;
}

bool toolbar_button_text_set(Window toolbar, int index, std::string_view text) {
    auto* t = toolbar_of(toolbar);
    if (!t || index < 0 || index >= static_cast<int>(t->buttons.size())) return false;
    // No redraw, since the text is not painted on the button. A tip already showing keeps the old
    // text until the next pointer move compares them.
    t->buttons[static_cast<size_t>(index)].text = std::string(text);
    return true;
}

bool toolbar_button_state_set(Window toolbar, int index, uint32_t state) {
    auto* t = toolbar_of(toolbar);
    if (!t || index < 0 || index >= static_cast<int>(t->buttons.size())) return false;
    // Replaces all the bits, so a caller must pass the wrap bit again to keep the row break.
    t->buttons[static_cast<size_t>(index)].state = state;
    t->redraw();
    return true;
}

bool toolbar_command_enable(Window toolbar, int command, bool enable) {
    auto* t = toolbar_of(toolbar);
    if (!t) return false;
    bool found = false;
    for (ToolbarButton& b : t->buttons)
        if (!b.separator && b.command == command) {
            // Changes only the enabled bit, on each button that carries the command.
            b.state = enable ? (b.state | kToolStateEnabled) : (b.state & ~kToolStateEnabled);
            found = true;
        }
    if (found) t->redraw();
    return found;
}

WinRect toolbar_button_rect(Window toolbar, int index) {
    auto* t = toolbar_of(toolbar);
    if (!t || index < 0 || index >= static_cast<int>(t->buttons.size())) return {};
    return t->layout()[static_cast<size_t>(index)];
}

int toolbar_button_at(Window toolbar, int x, int y) {
    auto* t = toolbar_of(toolbar);
    return t ? t->at(x, y) : -1;
}

int toolbar_rows(Window toolbar) {
    auto* t = toolbar_of(toolbar);
    if (!t || t->buttons.empty()) return 0;
    int rows = 1;
    // The last button is left out, because a wrap there starts no further row: five buttons with
    // wraps at 1 and 4 make 2 rows.
    for (size_t i = 0; i + 1 < t->buttons.size(); ++i)
        if (t->buttons[i].state & kToolStateWrap) ++rows;
    return rows;
}

std::string toolbar_tip_text(Window toolbar) {
    auto* t = toolbar_of(toolbar);
    // A tip that hid itself still has a valid handle, so it must also be shown to count.
    if (!t || !t->tip || !window_valid(t->tip) || !window_shown(t->tip)) return {};
    return t->tip_text;
}

Window toolbar_tip_window(Window toolbar) {
    auto* t = toolbar_of(toolbar);
    // Unlike toolbar_tip_text, this also returns a tip that exists but is hidden.
    return (t && t->tip && window_valid(t->tip)) ? t->tip : nullptr;
}

}  // namespace plat
