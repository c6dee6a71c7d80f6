#pragma once
// Controls of the window-system layer: what every control shares.
//
// Controls are window classes of the layer (win_system.h) whose procedures
// draw into the window surface with the rasteriser, so every backend shows
// the same pixels. Create them with ctl_create() or the creation call of the
// control's header; the classes are registered on first use (or with
// ctl_register_classes()).
//
// Notifications go to the parent window, sent at once (message_send):
// - Msg::Command with p1 = control id, p2 = a CtlCode, control = the sender
//   (button clicks, edit and combo box events, toolbar commands);
// - kMsgNotify with ptr = a CtlNotify (or a record derived from it, see the
//   control's header); the parent's return value answers "changing" codes
//   (non-zero vetoes the change).
// A parent may destroy the control from inside a notification.
//
// Threads: the GUI thread that created the control only.
#include <cstdint>
#include <string_view>

#include "platform/win_system.h"

namespace plat {

class Painter;
struct Box;

// --- class names -----------------------------------------------------------------
inline constexpr const char kCtlLabel[] = "LabelCtl";
inline constexpr const char kCtlEdit[] = "EditCtl";
inline constexpr const char kCtlButton[] = "ButtonCtl";
inline constexpr const char kCtlCombo[] = "ComboCtl";
inline constexpr const char kCtlComboList[] = "ComboListCtl";  // the dropped list (internal)
inline constexpr const char kCtlReportList[] = "ReportListCtl";
inline constexpr const char kCtlTree[] = "TreeCtl";
inline constexpr const char kCtlProgress[] = "ProgressCtl";
inline constexpr const char kCtlToolbar[] = "ToolbarCtl";
inline constexpr const char kCtlTip[] = "TipCtl";  // tooltip window (internal)

// Registers every control class once; true when they are registered.
bool ctl_register_classes();
// True for a window of one of the control classes.
bool ctl_is_control(Window window);

// --- messages --------------------------------------------------------------------
// Message numbers 0x7F00..0x7FFF are reserved for the controls.
inline constexpr Msg kMsgNotify = static_cast<Msg>(0x7F00);

enum CtlCode : int {
    kCtlClicked = 1,      // button, check box, radio button, toolbar button
    kCtlSetFocus = 2,     // edit, combo box: got the keyboard focus
    kCtlKillFocus = 3,    // edit, combo box: lost it
    kCtlEditChange = 4,   // edit, editable combo: the user changed the text
    kCtlDropDown = 5,     // combo box: the list opens / the arrow was pressed
    kCtlCloseUp = 6,      // combo box: the list closed
    kCtlSelChange = 7,    // combo box: the user chose another item
    // kMsgNotify codes
    kCtlListChanging = 100,  // ListNotify; non-zero return refuses the change
    kCtlListChanged = 101,   // ListNotify
    kCtlListClick = 102,     // ListNotify: a click on an item (item -1: none)
    kCtlTreeSelChanged = 110,  // TreeNotify
    kCtlTreeExpanded = 111,    // TreeNotify: after expanding or collapsing
    kCtlTreeChecked = 112,     // TreeNotify: the check box was toggled
    kCtlTreeDeleteItem = 113,  // TreeNotify: before the item is deleted
    kCtlTreeRightClick = 114,  // TreeNotify: item under the pointer (may be 0)
    kCtlTreeDoubleClick = 115, // TreeNotify
    kCtlTreeClick = 116,       // TreeNotify: a button press or release (kTreeClicksToParent)
};

struct CtlNotify {
    Window control = nullptr;
    int id = 0;
    int code = 0;
};

// --- creation --------------------------------------------------------------------
// Style bits shared by all controls; each control adds its own from 0x100 up.
inline constexpr uint32_t kCtlTabStop = 0x1;  // Tab stops here
inline constexpr uint32_t kCtlGroup = 0x2;    // starts a group (radio buttons)

struct CtlParams {
    Window parent = nullptr;  // required: controls are child windows
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int id = 0;
    std::string_view text;
    uint32_t style = 0;                       // kCtl* bits and the control's own
    uint32_t window_style = kStyleVisible;    // layer bits; kStyleChild is added
};

// Creates a control of the class; null on failure (last_error() tells why).
Window ctl_create(std::string_view class_name, const CtlParams& params);
// The control style bits given at creation (0 for other windows).
uint32_t ctl_style(Window control);
void ctl_style_set(Window control, uint32_t style);

// --- fonts and colours -------------------------------------------------------------
// A control draws with the fixed-pitch font of its window font metrics
// (average width x height cell, regular or bold face).
struct CtlFontSize {
    int cell_width = 8;
    int cell_height = 15;
    bool bold = false;
};
// The dialog font and the small font of multi-line fields.
inline constexpr CtlFontSize kDialogFontSize{8, 14, true};
inline constexpr CtlFontSize kSmallFontSize{7, 12, false};  // normal weight (400)
void ctl_font_set(Window control, CtlFontSize size);
CtlFontSize ctl_font(Window window);

inline constexpr uint32_t kCtlColourText = 0x000000;
inline constexpr uint32_t kCtlColourFace = kColourButtonFace;
inline constexpr uint32_t kCtlColourWindow = 0xFFFFFF;
inline constexpr uint32_t kCtlColourLight = 0xFFFFFF;
inline constexpr uint32_t kCtlColourShadow = 0x808080;
inline constexpr uint32_t kCtlColourDarkShadow = 0x404040;
inline constexpr uint32_t kCtlColourGreyText = 0x808080;
inline constexpr uint32_t kCtlColourHighlight = 0x000080;
inline constexpr uint32_t kCtlColourHighlightText = 0xFFFFFF;
inline constexpr uint32_t kCtlColourInactiveHighlight = 0xC0C0C0;

// Text and background colour of a label, button, check box, radio button or
// group box (default: kCtlColourText on kCtlColourFace).
void ctl_colours_set(Window control, uint32_t text_rgb, uint32_t background_rgb);

// --- pointer hook ------------------------------------------------------------------
// Called with the client position and state word of every pointer move the
// control receives, before the control handles it.
using CtlPointerHook = void (*)(Window control, int x, int y, uint32_t keys, void* data);
void ctl_pointer_hook_set(Window control, CtlPointerHook hook, void* data);

// --- keyboard navigation -----------------------------------------------------------
// Tab moves the focus to the next (Shift+Tab: previous) tab-stop control in
// creation order, skipping hidden and disabled ones, wrapping at the end.
// Its scope is the nearest ancestor marked as a tab scope, else the
// top-level window. Controls do this themselves on Tab; a modal loop can
// call ctl_dialog_navigate() before it dispatches.
void ctl_tab_scope_set(Window window, bool scope);
// Moves the focus from a window inside the scope; false when no tab stop
// can take it. An edit that takes the focus this way selects its text.
bool ctl_tab_move(Window from, bool backward);
// When message is a Tab key-down for a window inside scope: moves the focus
// and returns true (the message is then handled).
bool ctl_dialog_navigate(Window scope, const Message& message);

// --- drawing helpers (owner-drawn buttons) ----------------------------------------
inline constexpr int kCtlBorderWidth = 1;  // border of a control
inline constexpr int kCtlEdgeWidth = 2;    // three-dimensional edge

enum class CtlFrame {
    Raised,    // push button
    Pressed,   // pushed button
    Sunken,    // field edge
    Etched,    // group box
    RaisedThin,
    SunkenThin,
};
void ctl_draw_frame(Painter& painter, const Box& box, CtlFrame frame);
// Paints a decorated panel (face colour with a sunken edge one pixel inside)
// and then lets its children repaint. For the paint message of panel windows.
void ctl_paint_decorated(Window w);
// Dotted rectangle just inside box.
void ctl_draw_focus_rect(Painter& painter, const Box& box);
// A painter over the client area of a window (for drawing outside Paint).
Painter ctl_painter(Window window);

}  // namespace plat
