#pragma once
// The metabolite-profiling tool. Not part of this build: its start logs "not
// available in this build" once and fails.

// Starts the tool window; returns what the window start returns
// (kNotAvailableInBuild here).
int mv_start_tool(int argc, char** argv);

// --- menu-bar entries ---

struct MenuEntry;
// The "Profile" menu of the menu bar: its entries, ended by a null-label
// record; null while its commands are not part of this build.
MenuEntry* mv_profile_menu(void);
