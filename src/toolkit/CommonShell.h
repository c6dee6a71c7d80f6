#pragma once
// The drawing area of a shell ("GraphArea" window) and its scroll bars.
//
// GUI thread only.
#include <cstdint>

#include "platform/win_types.h"

struct ShellRecord;
namespace plat {
struct Message;
}

// Event bits added to the key-and-button word of the button callback.
inline constexpr int kButtonPressBit = 0x400;
inline constexpr int kButtonReleaseBit = 0x800;
inline constexpr int kWheelBit = 0x1000;

void ShellExposeDisable(ShellRecord* record);
void ShellExposeEnable(ShellRecord* record);
// A null record is ignored.
void ShellInputDisable(ShellRecord* record);
void ShellInputEnable(ShellRecord* record);

// Sets bar 0 (horizontal) or 1 (vertical) of the drawing child and redraws
// it: the position always, the page when not 0, the range when minimum and
// maximum differ. Other bars are ignored.
void ScrollBarSet(ShellRecord* record, int bar, int position, int page, int minimum, int maximum);
// Enables both arrows of each chosen bar (1 horizontal, 2 vertical).
void ScrollBarsEnable(ShellRecord* record, int bits);
// Disables both arrows of each chosen bar (1 horizontal, 2 vertical).
void ScrollBarsDisable(ShellRecord* record, int bits);

// Window procedure of the "GraphArea" class.
int64_t GraphAreaProc(plat::Window window, plat::Message& message);
