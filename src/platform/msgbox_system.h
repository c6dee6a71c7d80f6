#pragma once
// Message box of the window-system layer: a modal top-level window with a
// caption, an icon, the text and a row of buttons. The owner's top-level
// window is disabled while the box is open and enabled again afterwards
// (unless it was disabled before).
//
// GUI thread only.
#include <string_view>

#include "platform/win_types.h"

namespace plat {

enum class BoxIcon : int { None = 0, Exclamation = 1, Stop = 2, Question = 3 };
enum class BoxButtons : int { Ok = 0, YesNo = 1 };
// The button that ended a box. Cancel is what a close request of a dialog
// means; a yes/no box closed without an answer gives No, an OK box Ok.
enum class BoxResult : int { None = 0, Ok = 1, Cancel = 2, Yes = 3, No = 4 };

// Caption of the dialog engine's own error boxes.
inline constexpr const char kCaptionDialogError[] = "Dialog Error";

// Shows the box and returns when it is answered. The buttons are child
// windows whose control ids are the BoxResult values and whose texts are
// "OK", "Yes" and "No"; Enter takes the focused button (the first one at
// the start), ESC and the close box give Ok respectively No, Tab and the
// arrow keys move between the buttons. A null owner gives a box without
// owner. Every box is recorded for the script (script_records()).
BoxResult message_box(Window owner, std::string_view text, std::string_view caption, BoxIcon icon,
                      BoxButtons buttons);

// The window of the innermost open box, null when none is open.
Window message_box_window();

// Last error code of the layer's common dialogs (file and folder dialogs);
// 0 after a plain cancel. The dialogs set it, the error report reads it.
int common_dialog_error();
void common_dialog_error_set(int code);

}  // namespace plat
