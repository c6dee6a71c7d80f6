#pragma once
// The preparation tool. Not part of this build: its start logs "not available in
// this build" once and fails.

// Starts the tool window; returns what the window start returns
// (kNotAvailableInBuild here).
int prep_start_tool(int argc, char** argv);

// --- menu-bar entries ---

struct MenuEntry;
// The "Preparation" menu of the menu bar: its entries, ended by a null-label
// record; null while its commands are not part of this build.
MenuEntry* preparation_menu(void);
