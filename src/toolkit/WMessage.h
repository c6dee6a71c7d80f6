#pragma once
// Message boxes of the window system and the status lines of a shell.
//
// Boxes (the layer's message box, platform/msgbox_system.h) have an empty
// caption, disable their owner's top-level window while open and return
// when the user answers them.
#include "platform/win_types.h"

struct ShellRecord;

// Exclamation icon, one OK button.
void MessageWarningBox(plat::Window owner, const char* text);
// The same; disp_error shows its texts with it, owned by the top-level window.
void MessageWarningBox2(plat::Window owner, const char* text);
// Stop icon, one OK button.
void MessageErrorBox(plat::Window owner, const char* text);
// Question icon, Yes and No; true when the answer is No.
bool MessageYesNo(plat::Window owner, const char* text);

// When the last system error code is not 0: "text\n<system message>" in a
// MessageErrorBox owned by the window that has the focus; then, when the last
// common-dialog error code is not 0, "Common dialog error %x" in another one.
void SystemErrorShow(const char* text);

// The info line / message line of a shell, when the record has one.
void ShellInfoLineSet(ShellRecord* record, const char* text);
void ShellMessageLineSet(ShellRecord* record, const char* text);
