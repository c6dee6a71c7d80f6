#pragma once
// Match runs embedded in viewer objects (the buffers of match result
// panels).
//
// Not part of this build yet: no panel run can be allocated, so the release
// only ever sees none.
struct MatchRun;

// Frees the buffers of the run an object embeds.
void match_run_free_of_panel(MatchRun* run);

// --- menu-bar entries ---

struct MenuEntry;
// The "Match" menu of the menu bar: its entries, ended by a null-label
// record; null while its commands are not part of this build.
MenuEntry* match_menu(void);
