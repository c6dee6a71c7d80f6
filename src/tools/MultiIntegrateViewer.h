#pragma once
// The multi-integration tool. Not part of this build: its start logs "not available in
// this build" once and fails.

// Starts the tool window; returns what the window start returns
// (kNotAvailableInBuild here).
int multi_int_start_tool(int argc, char** argv);

// --- menu-bar entries ---

struct MenuEntry;
// The "Integration" menu of the menu bar: its entries, ended by a null-label
// record; null while its commands are not part of this build.
MenuEntry* multi_int_menu_integration(void);
// The "Options" menu of the menu bar: its entries, ended by a null-label
// record; null while its commands are not part of this build.
MenuEntry* multi_int_menu_options(void);
