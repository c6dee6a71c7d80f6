#pragma once
// The "Vexa-Tools" menu: each entry starts this program again as another
// tool (the option picks the tool), detached and without a handle, so the
// new tool opens its own window while this viewer goes on. The toolbar's
// " paste " command lives here too.
//
// GUI thread only.
#include "platform/win_types.h"

struct MenuEntry;

// One tool the menu starts.
struct ToolMenuItem {
    const char* label;
    int mnemonic;
    const char* help;
    const char* option;  // handed to the new process
};

// Mnemonic of the "Verification" cascade.
inline constexpr int kVerificationMnemonic = 'V';
// Mnemonic of the "Spectra bases" cascade (after the profiling tool's entry).
inline constexpr int kSpectraBasesMnemonic = 'S';
// Mnemonic of the "Match" cascade (after "Spectra bases").
inline constexpr int kMatchMnemonic = 'M';

// The menu's entries (null-label end record included): the "Verification"
// cascade with its two tools and the commands that run in this viewer, then
// the other tools, with the "Spectra bases" and "Match" cascades after the
// profiling tool. A command entry's
// argument is its ToolMenuItem (the handler's call data). Built once.
MenuEntry* tools_menu(void);

// Handler of every tool entry: starts "<installation>/viewer" with the
// option of the ToolMenuItem passed as call data and returns at once. No
// command state is claimed; a program that cannot start shows nothing.
void start_tool_cmd(plat::Window widget, void* window, void* call_data);

// The toolbar's " paste " command: shows "soon" and does nothing else.
void paste_file_name_cmd(plat::Window widget, void* window, void* call_data);
