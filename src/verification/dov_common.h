#pragma once
// The structure-verification and ligand-screening tools. Not part of this
// build: their start logs "not available in this build" once and fails.

inline constexpr int kDovModeDov = 0;
inline constexpr int kDovModeZanthe = 1;
inline constexpr int kDovModeQuessa = 2;

// Starts the tool window of mode (kDovMode*); returns what the window start
// returns (kNotAvailableInBuild here).
int dov_start_tool(int argc, char** argv, int mode);

// --- menu-bar entries ---

struct MenuEntry;
// The "Options" menu of the menu bar: its entries, ended by a null-label
// record; null while its commands are not part of this build.
MenuEntry* dov_menu_options(void);
// The "Drug Discovery" menu of the menu bar: its entries, ended by a null-label
// record; null while its commands are not part of this build.
MenuEntry* dov_menu_drug_discovery(void);
// The "Zanthe" menu of the menu bar: its entries, ended by a null-label
// record; null while its commands are not part of this build.
MenuEntry* dov_menu_zanthe(void);
// The "Verify" menu of the menu bar: its entries, ended by a null-label
// record; null while its commands are not part of this build.
MenuEntry* dov_menu_verify(void);
