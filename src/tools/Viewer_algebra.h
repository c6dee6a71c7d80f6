#pragma once
// The spectra-algebra tool. Not part of this build: its start logs "not available in
// this build" once and fails.
#include <string>

// Starts the tool window; returns what the window start returns
// (kNotAvailableInBuild here).
int algebra_start_tool(int argc, char** argv);

// --- menu-bar entries ---

struct MenuEntry;
// The "Algebra" menu of the menu bar: its entries, ended by a null-label
// record; null while its commands are not part of this build.
MenuEntry* algebra_menu(void);

// --- sums of spectra ---
// Not part of this build yet: each logs "not available in this build" once
// (-1 / nothing written).

struct ViewerObject;
// Writes into the target's last data set the sum of every data set i of the
// source times factors[i]. 0, or -1.
int algebra_linear_combination(ViewerObject* source, ViewerObject* target, const float* factors, float* work);
// The count factors as text, each "%2.2f ".
void algebra_format_values(std::string* text, const float* factors, int count);
