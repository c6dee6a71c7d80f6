#pragma once
// The multi-integration tool. Not part of this build: its start logs "not available in
// this build" once and fails.
#include <string>
#include <vector>

// Starts the tool window; returns what the window start returns
// (kNotAvailableInBuild here).
int multi_int_start_tool(int argc, char** argv);

// Tool number of the multi-integration tool.
inline constexpr int kMultiIntegrateToolId = 4;

// The sample names of the tool's spectra, the first for point 1 of its
// index data sets (the cursor read-out shows them). kNotAvailableInBuild
// here, names left empty.
int multi_int_sample_names(std::vector<std::string>* names);

// --- menu-bar entries ---

struct MenuEntry;
// The "Integration" menu of the menu bar: its entries, ended by a null-label
// record; null while its commands are not part of this build.
MenuEntry* multi_int_menu_integration(void);
// The "Options" menu of the menu bar: its entries, ended by a null-label
// record; null while its commands are not part of this build.
MenuEntry* multi_int_menu_options(void);
