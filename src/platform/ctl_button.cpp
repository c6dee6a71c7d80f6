// Push buttons, check boxes, radio buttons and group boxes.
#include "platform/ctl_button.h"

#include <algorithm>
#include <vector>

#include "platform/ctl_internal.h"

namespace plat {
namespace ctl {
namespace {


// One control class draws and runs push buttons, check boxes, radio buttons and group boxes, told
// apart by style bits. Mouse and key messages reach on(), which tracks a press in pressed and
// away; a completed press goes to click(), which updates checked, repaints and then notifies the
// parent. paint() only reads that state. The exported functions at the end find the control from
// its window, and button_click() joins the same path as a user's click.
class Button final : public Ctl {
public:
    bool checked = false;
    bool pressed = false;
    bool away = false;  // pressed with the mouse, the pointer now outside
    ButtonDrawFn draw = nullptr;
    void* draw_data = nullptr;

    // Kinds are bits, so a style can carry several. click() and paint() both test group box, then
    // check box, then radio button, which keeps behaviour and looks in step.
    bool is(uint32_t kind) const { return (style & kind) != 0; }
    bool can_take_focus() const override { return !is(kButtonGroupBox); }

    void click() {
        if (is(kButtonGroupBox)) return;
        if (is(kButtonCheckBox)) {
            checked = !checked;
        } else if (is(kButtonRadio)) {
            checked = true;
            uncheck_group();
        }
        redraw();
        // Sent last, with the new state already stored: the parent's handler may query or destroy
        // the button, and no member is touched afterwards.
        command(kCtlClicked);
    }

    // Walks the siblings once, collecting the current run of radio buttons. A sibling that is not
    // a radio button, or a radio button with kCtlGroup, ends the run: if this button was in it the
    // walk stops, otherwise collecting starts afresh. With A(group) B C(group) D and B clicked,
    // the run is A, B when C ends it, so only A can be unchecked.
    void uncheck_group() {
        const Window parent = window_parent(w);
        if (!parent) return;
        std::vector<Button*> run;
        bool mine = false;
        for (Window c : window_children(parent)) {
            Button* b = as<Button>(c, kCtlButton);
            const bool radio = b && b->is(kButtonRadio);
            if (!radio || (b->style & kCtlGroup)) {
                if (mine) break;
                run.clear();
                if (!radio) continue;
            }
            run.push_back(b);
            if (b == this) mine = true;
        }
        if (!mine) return;
        for (Button* b : run)
            if (b != this && b->checked) {
                // Set directly, not through click(), so the buttons that lose their check send no
                // kCtlClicked.
                b->checked = false;
                b->redraw();
            }
    }

    int64_t on(Message& m) override {
        switch (m.code) {
            case Msg::ButtonDown:
            // The second press of a double click arrives as ButtonDouble; handled like a first
            // press, it makes two quick clicks toggle a check box twice.
            case Msg::ButtonDouble:
                if (m.p1 != kButtonLeft || is(kButtonGroupBox)) return 0;
                if (focus_get() != w) {
                    focus_set(w);
                    // Moving the focus notifies other code, which may destroy this button; without
                    // this test the lines below would work on a dead control.
                    if (!alive()) return 0;
                }
                pressed = true;
                away = false;
                redraw();
                return 0;
            case Msg::ButtonUp: {
                if (m.p1 != kButtonLeft || !pressed) return 0;
                // The press is cleared before click() because the notification sent there may
                // destroy the button. Releasing outside the client area ends the press without a
                // click.
                pressed = false;
                away = false;
                redraw();
                if (client().contains(m.x, m.y)) click();
                return 0;
            }
            case Msg::MouseMove:
                // A move that reports the left button as up drops the press without clicking, so a
                // release that never arrived here cannot leave the button stuck down.
                if (pressed && !(m.keys & kStateLeft)) {
                    pressed = false;
                    away = false;
                    redraw();
                } else if (pressed && away == client().contains(m.x, m.y)) {
                    // The pointer holds the button: it shows pushed only while over it.
                    away = !away;
                    // The condition holds only when away disagrees with the pointer: false while
                    // outside, or true while back inside. Moves that cross no edge therefore cause
                    // no repaint.
                    redraw();
                }
                return 0;
            case Msg::KeyDown:
                // Space only presses here; the click waits for KeyUp, so a repeating key does not
                // click again and again.
                if (m.p1 == kKeyCharacter && m.p2 == ' ' && !is(kButtonGroupBox)) {
                    pressed = true;
                    away = false;
                    redraw();
                    return 0;
                }
                return Ctl::on(m);
            case Msg::KeyUp:
                // Requiring pressed ignores a Space that went down elsewhere, or whose press was
                // cancelled by losing the focus. click() repaints, so no separate redraw is
                // needed.
                if (m.p1 == kKeyCharacter && m.p2 == ' ' && pressed) {
                    pressed = false;
                    click();
                }
                return 0;
            case Msg::KillFocus:
                pressed = false;
                away = false;
                return Ctl::on(m);
            default:
                return Ctl::on(m);
        }
    }

    void paint(Painter& p, int width, int height) override {
        const bool down = pressed && !away;
        const bool enabled = enabled_tree(w);
        const Font* f = font_of(w);
        const CellMetrics cm = cell_of(w);
        const std::string text = window_text(w);
        const uint32_t text_colour = enabled ? text_rgb : kCtlColourGreyText;
        // Tested before the background fill, so the callback has to paint the whole area itself.
        // Without a callback the button falls through to the standard drawing.
        if (is(kButtonOwnerDraw) && draw) {
            ButtonDrawState s{down, focused, !enabled, checked, width, height};
            draw(w, p, s, draw_data);
            return;
        }
        fill(p, 0, 0, width, height, back_rgb);
        if (is(kButtonGroupBox)) {
            // The frame starts half a text line down so that the caption sits across its top edge.
            // The fill then clears the line behind the caption with two pixels to spare on each
            // side: for a 40-pixel text it covers 6 to 50, and the text 8 to 48.
            const int top = cm.cell_height / 2;
            ctl_draw_frame(p, Box{0, top, width, height}, CtlFrame::Etched);
            if (!text.empty() && f) {
                const int tw = font_text_width(*f, text);
                fill(p, 6, 0, tw + 4, cm.cell_height, back_rgb);
                draw_text_at(p, f, 8, 0, text, text_colour);
            }
            return;
        }
        if (is(kButtonCheckBox) || is(kButtonRadio)) {
            // At most 13 pixels, less in a small control, centred vertically: a height of 20 gives
            // size 13 and y 3.
            const int size = std::min({13, height, std::max(1, width)});
            const int y = (height - size) / 2;
            if (is(kButtonCheckBox)) {
                fill(p, 0, y, size, size, (enabled && !down) ? kCtlColourWindow : kCtlColourFace);
                ctl_draw_frame(p, Box{0, y, size, y + size}, CtlFrame::Sunken);
                if (checked) {
                    const uint32_t ink = enabled ? kCtlColourText : kCtlColourGreyText;
                    // A check mark of three-pixel strokes.
                    const int cx = 3, cy = y + size / 2 - 1;
                    // For size 13 the short stroke fills columns 3 to 5 going down and the long
                    // one columns 6 to 10 going up. The size - 2 limit keeps both off the right
                    // edge of a smaller box.
                    for (int i = 0; i < 3 && cx + i < size - 2; ++i) fill(p, cx + i, cy + i, 1, 3, ink);
                    for (int i = 0; i < 5 && cx + 3 + i < size - 2; ++i) fill(p, cx + 3 + i, cy + 1 - i, 1, 3, ink);
                }
            } else {
                p.set_pen(Pen{PenStyle::Solid, 1, kCtlColourShadow});
                p.set_brush((enabled && !down) ? kCtlColourWindow : kCtlColourFace);
                p.ellipse(Box{0, y, size, y + size});
                if (checked) {
                    p.set_pen(Pen{PenStyle::Solid, 1, enabled ? kCtlColourText : kCtlColourGreyText});
                    p.set_brush(enabled ? kCtlColourText : kCtlColourGreyText);
                    p.ellipse(Box{size / 2 - 2, y + size / 2 - 2, size / 2 + 2, y + size / 2 + 2});
                }
            }
            if (f && !text.empty()) draw_text_at(p, f, size + 4, (height - cm.cell_height) / 2, text, text_colour);
            if (focused && !text.empty() && f) {
                const int tw = font_text_width(*f, text);
                ctl_draw_focus_rect(p, Box{size + 2, (height - cm.cell_height) / 2 - 1, size + 6 + tw,
                                           (height + cm.cell_height) / 2 + 1});
            }
            return;
        }
        // Push button.
        Box frame{0, 0, width, height};
        // The dark outline takes one pixel on each side, so the raised or pressed frame moves in
        // by one to stay visible inside it.
        if (is(kButtonDefault) || focused) {
            frame_rect(p, 0, 0, width, height, kCtlColourDarkShadow);
            frame = Box{1, 1, width - 1, height - 1};
        }
        ctl_draw_frame(p, frame, down ? CtlFrame::Pressed : CtlFrame::Raised);
        const int shift = down ? 1 : 0;
        if (f && !text.empty()) {
            const int tw = font_text_width(*f, text);
            draw_text_at(p, f, (width - tw) / 2 + shift, (height - cm.cell_height) / 2 + shift, text, text_colour);
        }
        if (focused) ctl_draw_focus_rect(p, Box{4, 4, width - 4, height - 4});
    }
};

// The exported functions that take a button test this result for null, and then do nothing or
// return false.
Button* button_of(Window w) { return as<Button>(w, kCtlButton); }

}  // namespace

std::shared_ptr<Ctl> make_button() { return std::make_shared<Button>(); }

}  // namespace ctl

using ctl::button_of;

Window button_create(const CtlParams& params) { return ctl_create(kCtlButton, params); }

void button_check_set(Window button, bool checked) {
    // Radio buttons are not cleared here, so a caller that checks one must uncheck its neighbours
    // to keep a single choice.
    if (auto* b = button_of(button); b && b->checked != checked) {
        b->checked = checked;
        b->redraw();
    }
}

bool button_checked(Window button) {
    auto* b = button_of(button);
    return b && b->checked;
}

void button_click(Window button) {
    // c holds a shared reference until click() returns, so the object outlives a parent that
    // destroys the button while being notified.
    if (auto c = ctl::find(button); c && button_of(button)) static_cast<ctl::Button*>(c.get())->click();
}

bool button_pressed(Window button) {
    auto* b = button_of(button);
    // Stays true while a held mouse is dragged off the button, although paint() then shows it
    // raised.
    return b && b->pressed;
}

void button_default_set(Window button, bool is_default) {
    if (auto* b = button_of(button)) {
        // Changes this button's flag only; the caller must clear the previous default button.
        b->style = is_default ? (b->style | kButtonDefault) : (b->style & ~kButtonDefault);
        b->redraw();
    }
}

void button_draw_set(Window button, ButtonDrawFn draw, void* data) {
    if (auto* b = button_of(button)) {
        // The pointer is kept as given and handed back at every owner-drawn paint, so data must
        // stay valid until it is replaced or the button is gone.
        b->draw = draw;
        b->draw_data = data;
        b->redraw();
    }
}

}  // namespace plat
