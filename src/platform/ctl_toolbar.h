#pragma once
// Toolbar: a row (or rows) of image buttons cut from one strip, and
// separators. A click on an enabled button sends the parent Msg::Command
// with p1 = the button's command, p2 = kCtlClicked, control = the toolbar.
// Flat buttons show a frame only under the pointer and while pressed. With
// kToolbarTooltips the pointer over a button shows its text in a tooltip
// (a button's text is shown nowhere else).
#include <span>
#include <string>
#include <string_view>

#include "platform/ctl_base.h"
#include "platform/surface.h"

namespace plat {

inline constexpr uint32_t kToolbarFlat = 0x100;
inline constexpr uint32_t kToolbarTooltips = 0x200;

inline constexpr uint32_t kToolStateEnabled = 0x1;
inline constexpr uint32_t kToolStateWrap = 0x2;  // the next position starts a new row

struct ToolbarButton {
    int image = 0;      // image index in the strip
    int command = 0;
    uint32_t state = kToolStateEnabled;
    bool separator = false;
    std::string text;   // tooltip
};

inline constexpr int kToolbarSeparatorWidth = 8;

Window toolbar_create(const CtlParams& params);
// The strip the images are cut from (left to right); pixels of
// kBitmapKeyColour show the button face.
void toolbar_images_set(Window toolbar, const Surface& strip, int image_width, int image_height);
// Button size (default: image size + 7 wide, + 6 high).
void toolbar_button_size_set(Window toolbar, int width, int height);
void toolbar_button_size(Window toolbar, int& width, int& height);
bool toolbar_buttons_add(Window toolbar, std::span<const ToolbarButton> buttons);
int toolbar_button_count(Window toolbar);
bool toolbar_button(Window toolbar, int index, ToolbarButton& button);
bool toolbar_button_text_set(Window toolbar, int index, std::string_view text);
bool toolbar_button_state_set(Window toolbar, int index, uint32_t state);
// By command; false when no button has it.
bool toolbar_command_enable(Window toolbar, int command, bool enable);
WinRect toolbar_button_rect(Window toolbar, int index);
int toolbar_button_at(Window toolbar, int x, int y);
int toolbar_rows(Window toolbar);
// The tooltip shown now: its text ("" when none) and window.
std::string toolbar_tip_text(Window toolbar);
Window toolbar_tip_window(Window toolbar);

}  // namespace plat
