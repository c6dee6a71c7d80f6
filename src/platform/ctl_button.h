#pragma once
// Buttons: push button (optionally the default button, or owner-drawn),
// check box, radio button and group box. The label is the window text.
//
// A left click (press and release on the button) or Space: a check box
// toggles, a radio button becomes checked and unchecks the other radio
// buttons of its group, and the parent gets Msg::Command kCtlClicked.
// A group is a run of radio buttons that are siblings next to each other in
// creation order; kCtlGroup on a radio button starts a new one. Group boxes
// take no input. Buttons take the focus when clicked.
#include "platform/ctl_base.h"

namespace plat {

inline constexpr uint32_t kButtonDefault = 0x100;  // push button drawn as the default one
inline constexpr uint32_t kButtonCheckBox = 0x200;
inline constexpr uint32_t kButtonRadio = 0x400;
inline constexpr uint32_t kButtonGroupBox = 0x800;
inline constexpr uint32_t kButtonOwnerDraw = 0x1000;  // push button drawn by its drawing callback

Window button_create(const CtlParams& params);

void button_check_set(Window button, bool checked);  // no notification, group unchanged
bool button_checked(Window button);
// Acts as a click of the user (state change and notification).
void button_click(Window button);
// Pressed: the left button or Space is held on it.
bool button_pressed(Window button);
void button_default_set(Window button, bool is_default);

struct ButtonDrawState {
    bool pressed = false;
    bool focused = false;
    bool disabled = false;
    bool checked = false;
    int width = 0;   // client size
    int height = 0;
};
// Draws an owner-drawn button at every paint; painter covers its client area.
using ButtonDrawFn = void (*)(Window button, Painter& painter, const ButtonDrawState& state, void* data);
void button_draw_set(Window button, ButtonDrawFn draw, void* data);

}  // namespace plat
