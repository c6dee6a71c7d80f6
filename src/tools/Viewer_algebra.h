#pragma once
// The spectra-algebra tool. Not part of this build: its start logs "not available in
// this build" once and fails.

// Starts the tool window; returns what the window start returns
// (kNotAvailableInBuild here).
int algebra_start_tool(int argc, char** argv);

// --- menu-bar entries ---

struct MenuEntry;
// The "Algebra" menu of the menu bar: its entries, ended by a null-label
// record; null while its commands are not part of this build.
MenuEntry* algebra_menu(void);
